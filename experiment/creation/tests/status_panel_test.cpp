// The status panel of experiment processing on the headless screen: its
// rows, the state colours, the texts it cuts, the scrolling to the row being
// worked on, and the cancel request with its confirmation.
#include "experiment/creation/experiment_status_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "foundation/large_memory.h"
#include "panels/list_frames.h"
#include "panels/panel_base.h"
#include "panels/scroll_bars.h"
#include "panels/text_fields.h"
#include "testing/alert_answers.h"
#include "testing/panel_fixture.h"
#include "testing/temp_dir.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_elements.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr const char* kTitle = "Processing Serum run";

// Looks the expected colour up by its tag through ColorSpec, so the cases below name tags and hold
// no literal RGB values.
plat::Rgb tag_rgb(int tag) {
  const ColorSpec c = ColorSpec::mFromTag(tag);
  return {c.mRed(), c.mGreen(), c.mBlue()};
}

class StatusPanelTest : public PanelTest {
 protected:
  // First argument of qvm_setup; 104857600 is 100 * 1024 * 1024.
  static constexpr std::size_t kPool = 104857600;
  // How many pixels left of an element's right edge shown_colour() takes its sample.
  static constexpr int kBesideEdge = 5;

  void SetUp() override {
    PanelTest::SetUp();
    // A setup still standing from earlier code is shut down first, so that this one starts afresh
    // on the test's own scratch folder. A null result means success. When the assertion fails,
    // gtest skips the test body but still runs TearDown, which copes because resetting an empty
    // pointer does nothing.
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    set_ = std::make_unique<MatchSet>(false);
    // The list of shown alerts is shared between tests, and the cancel tests compare it whole, so
    // entries left by an earlier test would fail them.
    alert_answers::shown().clear();
    // The list's scroll bar and the message line draw through these, as in
    // the program.
    scrollbar_install_hooks();
    textfield_install_hooks();
  }
  void TearDown() override {
    // The panel was built over set_.get(), so it goes before the set, and both go before the
    // memory they were created under is shut down.
    panel_.reset();
    set_.reset();
    panel_base_reset();
    qvm_shutdown();
    PanelTest::TearDown();
  }

  // An experiment of n members named "gel 1" .. "gel n".
  void members(int n) {
    for (int i = 0; i < n; ++i) {
      // The set takes ownership; the returned pointer serves only to name the member. Names count
      // from 1 like the member numbers passed to the panel, so member 3 is "gel 3".
      MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
      m->m_name = "gel " + std::to_string(i + 1);
    }
  }
  // The panel over the listed members, shown as processing shows it.
  ExperimentStatusPanel& open(const std::vector<int16_t>& listed) {
    // panel_ owns the panel, so the returned reference holds until the next open() or TearDown.
    panel_ = std::make_unique<ExperimentStatusPanel>(set_.get(), listed, kTitle);
    panel_->mShowDefault();
    settle();
    return *panel_;
  }
  // Callers that read the result directly, as shown_colour() does, need an ident that exists in
  // the panel; only text_of() accepts a missing one.
  pel* element(int32_t ident) const { return pnl_find(panel_->mGetRecord(), ident); }
  // The ident of one cell. The name cell of row 2 is kEspFirstRowIdent + 2 * kEspRowIdentStep +
  // kEspRowNameCell; rows count from 0, unlike member numbers.
  static int32_t cell(int row, int32_t which) { return kEspFirstRowIdent + kEspRowIdentStep * row + which; }
  std::string text_of(int32_t ident) const {
    // A missing element and an element without text both read as an empty string.
    const pel* e = element(ident);
    return e && e->text ? e->text : "";
  }
  // The background shown in an element: beside its right edge, clear of
  // its text, which starts at the left.
  plat::Rgb shown_colour(int32_t ident) const {
    // Settles before taking the pixels, so that a state set just before the call is on the screen.
    // The sample lies halfway down the element: with y from 100 to 119 it is row 109.
    settle();
    const pel* e = element(ident);
    plat::Surface s = pixels(panel_->mGetRecord());
    return at(s, e->rect.last.x - kBesideEdge, (e->rect.first.y + e->rect.last.y) / 2);
  }
  void click(int32_t ident) {
    // Presses through the headless screen's input instead of calling the panel, so the element's
    // own handling of the press is part of the test.
    plat::headless::click(atest::middle_of(ident));
    settle();
  }

  TempDir scratch_{"status_panel"};
  // Declared before panel_, so it outlives the panel even when only the destructors run: members
  // are destroyed in reverse order.
  std::unique_ptr<MatchSet> set_;
  std::unique_ptr<ExperimentStatusPanel> panel_;
};

TEST_F(StatusPanelTest, ListsTheGelsInTheGivenOrderWithTheImageAreaAndTheTitle) {
  members(3);
  // An order that is neither rising nor falling, so rows sorted by member number would not pass.
  ExperimentStatusPanel& p = open({3, 1, 2});
  ASSERT_EQ(p.mLineCount(), 3);
  const char* names[] = {"gel 3", "gel 1", "gel 2"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(p.mLine(k)->mBaseIdent(), kEspFirstRowIdent + kEspRowIdentStep * k);
    EXPECT_EQ(p.mLine(k)->mGelName(), names[k]);
    EXPECT_EQ(text_of(cell(k, kEspRowNameCell)), names[k]);
    EXPECT_EQ(text_of(cell(k, kEspRowStateCell)), "");
    EXPECT_EQ(text_of(cell(k, kEspRowCommandCell)), "");
  }
  // An index just past either end gives null instead of a row.
  EXPECT_EQ(p.mLine(3), nullptr);
  EXPECT_EQ(p.mLine(-1), nullptr);
  EXPECT_EQ(text_of(ESP_HEADER_STATUS), "Status");
  EXPECT_EQ(text_of(ESP_HEADER_NAME), "Gel Name");
  EXPECT_EQ(text_of(ESP_HEADER_COMMAND), "Command");
  EXPECT_EQ(text_of(ESP_CANCEL), "Cancel");
  EXPECT_EQ(p.mGetRecord()->title.value_or(""), kTitle);
  EXPECT_EQ(element(ESP_MESSAGE)->font, kEspMessageFont);
  // A column is as wide as its header in every row.
  for (int32_t which : {kEspRowStateCell, kEspRowNameCell, kEspRowCommandCell}) {
    // Works only while the header idents follow one another in the same order as the cell idents:
    // the offset is 0 for the state column, and the others are counted from there.
    const pel* header = element(ESP_HEADER_STATUS + which - kEspRowStateCell);
    const pel* row_cell = element(cell(2, which));
    EXPECT_EQ(header->rect.last.x - header->rect.first.x, row_cell->rect.last.x - row_cell->rect.first.x) << which;
  }
  // The steps work in the image area once the panel is open.
  Gvrwin* image = p.mImageWindow();
  ASSERT_NE(image, nullptr);
  int width = 0, height = 0;
  p.mGetControlWindowSize(ESP_IMAGE, &width, &height);
  EXPECT_EQ(width, kEspImageSize);
  EXPECT_EQ(height, kEspImageSize);
}

TEST_F(StatusPanelTest, EachStateShowsItsTextOnItsColourAndOthersShowTheList) {
  members(2);
  ExperimentStatusPanel& p = open({1, 2});
  // Taken from row 1, which gets no state in this test, so it is the list's plain background.
  const plat::Rgb list_colour = shown_colour(cell(1, kEspRowStateCell));
  struct Case {
    int state;
    const char* text;
    int tag;  // 0: the list's own background
  };
  // States without a text, such as 1, 5 and -3, are kept as given but show nothing. EXP_LINE_NONE
  // and -3 each follow a failed state, so they also show that the earlier text and colour are
  // taken away again.
  const Case cases[] = {
      {EXP_LINE_WORKING, "Working", 204}, {EXP_LINE_DONE, "Done", 206}, {EXP_LINE_FAILED, "Failed", 205},
      {EXP_LINE_NONE, "", 0},             {1, "", 0},                    {5, "", 0},
      {EXP_LINE_FAILED, "Failed", 205},   {-3, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The 1 is a member number; with {1, 2} listed it is row 0, which the checks below read.
    p.mSetLineState(1, c.state);
    EXPECT_EQ(p.mLine(0)->mState(), c.state);
    EXPECT_EQ(p.mLine(0)->mStateText(), c.text);
    EXPECT_EQ(text_of(cell(0, kEspRowStateCell)), c.text);
    const plat::Rgb want = c.tag ? tag_rgb(c.tag) : list_colour;
    const plat::Rgb got = shown_colour(cell(0, kEspRowStateCell));
    EXPECT_EQ(std::vector<int>({got.r, got.g, got.b}), std::vector<int>({want.r, want.g, want.b}));
  }
  // The other row was not touched.
  EXPECT_EQ(p.mLine(1)->mState(), EXP_LINE_NONE);
  EXPECT_EQ(text_of(cell(1, kEspRowStateCell)), "");
}

TEST_F(StatusPanelTest, UpdatesOfAnUnlistedMemberGoToTheFirstRow) {
  members(4);
  ExperimentStatusPanel& p = open({2, 4});
  // With {2, 4} listed, member 2 is row 0 and member 4 is row 1. Member 3 is not listed and 0 is
  // no member number, so both fall back to row 0.
  EXPECT_EQ(p.mLineIndex(2), 0);
  EXPECT_EQ(p.mLineIndex(4), 1);
  EXPECT_EQ(p.mLineIndex(3), 0);
  EXPECT_EQ(p.mLineIndex(0), 0);
  p.mSetLineState(4, EXP_LINE_DONE);
  // Lands on row 0 and must leave the "Done" set on row 1 just before.
  p.mSetLineState(3, EXP_LINE_FAILED);
  p.mSetLineCommand(0, "Matching");
  EXPECT_EQ(p.mLine(0)->mStateText(), "Failed");
  EXPECT_EQ(p.mLine(0)->mCommandText(), "Matching");
  EXPECT_EQ(p.mLine(1)->mStateText(), "Done");
  EXPECT_EQ(p.mLine(1)->mCommandText(), "");
}

TEST_F(StatusPanelTest, AnEmptyListTakesUpdatesWithoutRows) {
  ExperimentStatusPanel& p = open({});
  EXPECT_EQ(p.mLineCount(), 0);
  // The fallback index is 0 even though there is no row 0, so the updates below have to cope with
  // a row that does not exist. The message does not depend on rows and is still kept.
  EXPECT_EQ(p.mLineIndex(1), 0);
  p.mSetLineState(1, EXP_LINE_DONE);
  p.mSetLineCommand(1, "Detecting");
  p.mSetMessage("Nothing to do");
  EXPECT_EQ(p.mMessage(), "Nothing to do");
}

TEST_F(StatusPanelTest, CommandAndMessageTextsAreCutWithoutAnEllipsis) {
  members(1);
  ExperimentStatusPanel& p = open({1});
  // Longer than both limits: the command keeps the first 29 characters and the message the first
  // 79.
  const std::string long_text(120, 'x');
  struct Case {
    const char* text;
    std::string command, message;
  };
  // Texts exactly at a limit come back uncut, which fixes the boundary on both sides. The
  // message-length text is still too long for a command and is cut there to 29. A null text counts
  // as an empty one.
  const std::string exact_command(kEspCommandChars, 'c'), exact_message(kEspMessageChars, 'm');
  const Case cases[] = {
      {long_text.c_str(), long_text.substr(0, 29), long_text.substr(0, 79)},
      {exact_command.c_str(), exact_command, exact_command},
      {exact_message.c_str(), exact_message.substr(0, 29), exact_message},
      {"Detecting spots", "Detecting spots", "Detecting spots"},
      {"", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    p.mSetLineCommand(1, c.text);
    p.mSetMessage(c.text);
    EXPECT_EQ(p.mLine(0)->mCommandText(), c.command);
    EXPECT_EQ(text_of(cell(0, kEspRowCommandCell)), c.command);
    EXPECT_EQ(p.mMessage(), c.message);
    // What the message line shows is the cut text too.
    const TextEditState* line = textfield_state(element(ESP_MESSAGE));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line->buffer), c.message);
  }
}

TEST_F(StatusPanelTest, ALongListScrollsToTheRowBeingUpdated) {
  constexpr int kGels = 40;
  members(kGels);
  std::vector<int16_t> listed;
  // Member i sits in row i - 1, which is why the steps below pass s.row + 1.
  for (int i = 1; i <= kGels; ++i) listed.push_back(int16_t(i));
  ExperimentStatusPanel& p = open(listed);
  const pel* list = element(ESP_LIST);
  ASSERT_TRUE(list_scroll_bar_shown(list));
  EXPECT_EQ(p.mGetListScrollRow(ESP_LIST), 0);
  // Reads the list's first and last visible row, both inclusive, afresh at each call, so it
  // follows the scrolling.
  auto shown = [&](int row) { return list->first_row <= row && row <= list->last_row; };
  struct Step {
    int row;
    bool by_state;
  };
  // The jumps go down, to the last row, back up, to the last row again and to the first. Row 39 is
  // reached once by a command and once by a state, since either kind of update has to scroll.
  for (Step s : {Step{20, true}, Step{39, false}, Step{3, true}, Step{kGels - 1, true}, Step{0, false}}) {
    SCOPED_TRACE(s.row);
    if (s.by_state) p.mSetLineState(int16_t(s.row + 1), EXP_LINE_WORKING);
    else p.mSetLineCommand(int16_t(s.row + 1), "Matching");
    settle();
    EXPECT_TRUE(shown(s.row)) << list->first_row << ".." << list->last_row;
    // The visible part stays full at both ends: scrolling to row 39 leaves no blank rows below it.
    EXPECT_EQ(list->last_row - list->first_row + 1, kEspVisibleRows);
  }
}

// Cancel only notes the request; the step that asks gets the confirmation.
TEST_F(StatusPanelTest, CancelIsConfirmedWhenAStepAsksAndNoLetsProcessingGoOn) {
  members(2);
  ExperimentStatusPanel& p = open({1, 2});
  // Nothing asked for: no question.
  EXPECT_FALSE(p.mCancelRequested());
  EXPECT_TRUE(alert_answers::shown().empty());

  click(ESP_CANCEL);
  EXPECT_TRUE(p.mCancelPending());
  // The answer has to be queued before the call, because the question is put inside
  // mCancelRequested().
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_FALSE(p.mCancelRequested());
  EXPECT_FALSE(p.mCancelPending());
  // The No above dropped the request, so this call asks nothing; the single alert in the list
  // shows it.
  EXPECT_FALSE(p.mCancelRequested());
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Confirm cancel"});

  // Pressed again, it asks again; Yes keeps the request.
  click(ESP_CANCEL);
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_TRUE(p.mCancelRequested());
  // After Yes the request stays pending, whereas No cleared it. Confirming does not close the
  // panel either.
  EXPECT_TRUE(p.mCancelPending());
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{"Confirm cancel", "Confirm cancel"}));
  ASSERT_TRUE(panel_is_live(p.mGetRecord()));
}

TEST_F(StatusPanelTest, TheCloseBoxAsksToCancelAndThePanelStaysOpen) {
  members(1);
  ExperimentStatusPanel& p = open({1});
  struct Case {
    int answer;
    bool requested;
  };
  // Both answers go to the same panel, No first: it must leave no request behind, and the Yes
  // after it leaves the one that the end of the test confirms.
  for (Case c : {Case{alert_answers::NO, false}, Case{alert_answers::YES, true}}) {
    SCOPED_TRACE(c.answer);
    alert_answers::shown().clear();
    alert_answers::answer_next(c.answer);
    // Closes through the window's handle, as a user's click on the close box would, and not
    // through the panel's own methods.
    plat::headless::close(p.mGetRecord()->window->win->handle);
    settle();
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Do you want to cancel this process?"});
    EXPECT_EQ(p.mCancelPending(), c.requested);
    ASSERT_TRUE(panel_is_live(p.mGetRecord()));
    ASSERT_NE(p.mImageWindow(), nullptr);
  }
  // The request from the close box is confirmed like one from Cancel.
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::YES);
  // The close box has already asked its own question, yet the step that asks puts "Confirm cancel"
  // all the same.
  EXPECT_TRUE(p.mCancelRequested());
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Confirm cancel"});
}

}  // namespace
