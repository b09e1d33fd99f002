// The popup scroll list and the choosers run modally: a picked row ends the
// run with its index, closing gives -2, a click beside the rows leaves a
// combo-box chooser open; the popup's size beside a control or at a
// placement; the colour chooser's marked swatch and its picked colour.
#include "panels/choosers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "panels/popup_scroll_list.h"
#include "panels/scroll_bars.h"
#include "panels/select_string_panel.h"
#include "window/graphics/text.h"
#include "window/panels/panel_lifecycle.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"

namespace {

using Entries = std::vector<std::pair<int32_t, int32_t>>;  // kind, ident

// A chooser that is given its entries once its window is up, as the user's
// clicks would come.
template <class Base>
class ScriptedChooser : public Base {
 public:
  using Base::Base;
  // Must be filled before the run starts, since mAfterOpen reads it once; an empty list leaves the
  // run without scripted input.
  Entries entries;
  // Stays false when a run answers without ever opening its window, which is how the popup without
  // a list is told from one that was shown and closed.
  bool opened = false;
  void mAfterOpen() override {
    opened = true;
    // The entries go in one after another in a single pass, so an entry meant to be ignored must
    // stand before the one that ends the run.
    for (auto [kind, ident] : entries) panel_push_event(this->mGetRecord(), kind, nullptr, 0, ident, 0);
  }
};

// The ident of a list row of the popups.
int32_t row_ident(int row) { return POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row; }

// A count of 0 gives an empty vector, which the callers use for the chooser without choices.
std::vector<std::string> chooser_choices(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("choice " + std::to_string(i));
  return v;
}

// A panel with one control of a known width for the choosers to hang from.
class ChooserHost : public CPanel {
 public:
  void mBuildControls() override {
    PanelBuilder b(this);
    pel* e = b.mAddButton(CONTROL, ROW_NEW, "Pick", 0);
    // Equal minimum and maximum pin the button's width whatever its caption needs; the test of the
    // popup's size divides WIDTH by the character width and relies on it.
    e->min_width = e->max_width = WIDTH;
  }
  static constexpr int32_t CONTROL = 20;
  static constexpr int WIDTH = 200;
};

class Choosers : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
  }
  void TearDown() override {
    // The panels are reset while the window fixture still stands; the base class's TearDown has to
    // come last.
    panel_base_reset();
    WindowTest::TearDown();
  }
};

TEST_F(Choosers, APopupWithoutAListAnswersAtOnceAndShowsNothing) {
  ScriptedChooser<CPopupScrollList> popup;
  PlacementDesc at{};
  at.mCentreOnScreen();
  // Default construction makes no list, so the run has nothing to offer and gives the same result
  // as a closed popup.
  EXPECT_EQ(popup.mRunAt(at, 0), PANEL_RESULT_CLOSED);
  EXPECT_FALSE(popup.opened);
  EXPECT_EQ(popup.mGetRecord()->root->child_count, 0);
  // A popup takes one list in its life: a second mCreateList throws, whether the first list came
  // from mCreateList or from the constructor.
  popup.mCreateList(4, 10);
  EXPECT_THROW(popup.mCreateList(4, 10), CTLException);
  CPopupScrollList with_list(3, 8);
  EXPECT_THROW(with_list.mCreateList(3, 8), CTLException);
}

TEST_F(Choosers, APickedRowEndsThePopupWithItsIndexAndClosingGivesMinusTwo) {
  struct Case {
    Entries entries;
    int result;
  };
  // The pick of row 0 is here because its result 0 must stay distinct from closing, which is
  // negative.
  const Case cases[] = {
      {{{CE_ACTION, row_ident(2)}}, 2},
      {{{CE_ACTION, row_ident(0)}}, 0},
      {{{CE_QUIT, -1}}, PANEL_RESULT_CLOSED},
      {{{CE_ESCAPE, -1}}, PANEL_RESULT_CLOSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    auto popup = std::make_unique<ScriptedChooser<CPopupScrollList>>(4, 12);
    for (int r = 0; r < 4; ++r) popup->mGetList()->mAddRow(("row " + std::to_string(r)).c_str(), 0);
    popup->entries = c.entries;
    PlacementDesc at{};
    at.mCentreOnScreen();
    EXPECT_EQ(popup->mRunAt(at, 0), c.result);
    EXPECT_TRUE(popup->opened);
    // The record is still readable after the run has ended, so style and list frame can be checked
    // here.
    EXPECT_TRUE(popup->mGetRecord()->options & POPUP_STYLE_FLAG);
    EXPECT_NE(pnl_find(popup->mGetRecord(), POPUP_LIST_FRAME_IDENT), nullptr);
  }
}

TEST_F(Choosers, TwelveChoicesBesideAControlGiveTenRowsAsWideAsTheControl) {
  ChooserHost host;
  host.mShow(PNL_OPEN_MODELESS);
  // The host has to be laid out before the choosers below take their width from its control.
  settle();
  int char_width = 0, char_height = 0;
  vgi_digit_size(&char_width, &char_height, CHOOSER_FONT);
  // Fatal on failure, because the width is a divisor in the loop below.
  ASSERT_GT(char_width, 0);
  struct Case {
    int choices;
    int rows;
  };
  // Visible rows are the number of choices held between 1 and 10: 12 is cut to 10, 9 stays 9, and
  // 0 is raised to 1.
  for (const Case& c : {Case{12, 10}, Case{10, 10}, Case{9, 9}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.choices);
    // Never run: list size and placement are already settled by the constructor.
    CComboBoxChooser chooser(chooser_choices(c.choices), &host, ChooserHost::CONTROL);
    CMultiSelectList* list = chooser.mGetList();
    EXPECT_EQ(list->mVisibleRows(), c.rows);
    EXPECT_EQ(list->mWidthChars(), ChooserHost::WIDTH / char_width);
    // The rows beyond the tenth are kept in the list though not visible: 12 choices give 12 rows.
    // No choices still give one row.
    EXPECT_EQ(list->mRowCount(), std::max(c.choices, 1));
    EXPECT_EQ(chooser.mGetRecord()->placement.kind, PLACE_BESIDE_ELEMENT);
  }
  host.mClose();
}

TEST_F(Choosers, AtAPlacementThePopupIsAsWideAsTheLongestChoice) {
  PlacementDesc at{};
  at.mCentreOnScreen();
  struct Case {
    std::vector<std::string> choices;
    int chars;
  };
  // The width is the longest text's length with a floor of 3: "bb" has 2 characters and gives 3,
  // "Normalized volume" has 17 and gives 17, and no choices give 3.
  const Case cases[] = {{{"a", "bb"}, 3}, {{"Gel 1", "Normalized volume"}, 17}, {{}, 3}};
  for (const Case& c : cases) {
    CComboBoxChooser chooser(c.choices, at);
    EXPECT_EQ(chooser.mGetList()->mWidthChars(), c.chars);
  }
}

TEST_F(Choosers, APickGivesTheChoiceOrThePairAndAClickBesideTheRowsLeavesThePopupOpen) {
  PlacementDesc at{};
  at.mCentreOnScreen();
  {
    ScriptedChooser<CComboBoxChooser> chooser(std::vector<std::string>{"Gel A", "Gel B", "Gel C"}, at);
    // The row frame belongs to the list but is no row: the popup stays.
    chooser.entries = {{CE_ACTION, POPUP_LIST_FIRST_IDENT + MSL_ROW_FRAME}, {CE_ACTION, row_ident(1)}};
    // Result 1 shows that the frame click came first and did not end the run; the second entry
    // did.
    EXPECT_EQ(chooser.mRunModal(0), 1);
    EXPECT_EQ(chooser.mGetSelectedText(), "Gel B");
  }
  {
    ScriptedChooser<CComboBoxChooser> chooser(std::vector<std::string>{"x"}, at);
    chooser.entries = {{CE_ACTION, POPUP_LIST_FIRST_IDENT + MSL_ROW_FRAME}, {CE_ESCAPE, -1}};
    EXPECT_EQ(chooser.mRunModal(0), PANEL_RESULT_CLOSED);
    // The text after a cancel is empty, just as after picking an empty row, so only the run's
    // result tells the two apart.
    EXPECT_EQ(chooser.mGetSelectedText(), "");
  }
  {
    // No choices: one empty row, whose pick gives 0 and an empty text.
    ScriptedChooser<CComboBoxChooser> chooser(std::vector<std::string>{}, at);
    chooser.entries = {{CE_ACTION, row_ident(0)}};
    EXPECT_EQ(chooser.mRunModal(64), 0);
    EXPECT_EQ(chooser.mGetSelectedText(), "");
  }
  {
    ChooserHost host;
    host.mShow(PNL_OPEN_MODELESS);
    settle();
    // Built from a row count and a width instead of choices, this chooser starts without rows, and
    // the caller fills it.
    ScriptedChooser<CComboBoxChooser> chooser(3, 12, &host, ChooserHost::CONTROL);
    for (const char* key : {"k0", "k1", "k2"}) {
      // Pairs and list rows must be added in step, because the picked row's index selects the
      // pair: row 2 answers "k2".
      chooser.m_pairs.push_back({key, std::string("text of ") + key});
      chooser.mGetList()->mAddRow(chooser.m_pairs.back().text.c_str(), 0);
    }
    chooser.entries = {{CE_ACTION, row_ident(2)}};
    EXPECT_EQ(chooser.mRunModal(0), 2);
    EXPECT_EQ(chooser.mGetSelectedPair().key, "k2");
    EXPECT_EQ(chooser.mGetSelectedPair().text, "text of k2");
    host.mClose();
  }
}

TEST_F(Choosers, TheStringChooserShowsItsTextsInOrderAndAnswersThePickedIndex) {
  // "labdb" stands at 0 and at 2, so a pick of row 2 must answer 2; a lookup by text would find 0.
  const std::vector<std::string> texts = {"labdb", "archive", "labdb", "<edit list>"};
  PlacementDesc at{};
  at.mCentreOnScreen();
  struct Case {
    Entries entries;
    int result;
  };
  const Case cases[] = {
      {{{CE_ACTION, row_ident(2)}}, 2},
      {{{CE_ACTION, row_ident(3)}}, 3},
      {{{CE_ESCAPE, -1}}, PANEL_RESULT_CLOSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // Three visible rows for four texts: the last one starts outside the window, yet its pick
    // still answers 3.
    ScriptedChooser<CSelectStringPanel> chooser(texts, 3, 32);
    CMultiSelectList* list = chooser.mGetList();
    // Fatal on failure, as the loop indexes texts by the list's row number.
    ASSERT_EQ(list->mRowCount(), int(texts.size()));
    for (int r = 0; r < list->mRowCount(); ++r) EXPECT_EQ(list->mGetRowText(r), texts[std::size_t(r)]);
    EXPECT_EQ(list->mVisibleRows(), 3);
    EXPECT_EQ(list->mWidthChars(), 32);
    chooser.entries = c.entries;
    EXPECT_EQ(chooser.mRunAt(at, 64), c.result);
  }
}

TEST_F(Choosers, TheColourChooserMarksTheNearestSwatchAndAnswersThePickedColour) {
  ColorSpec near_205 = ColorSpec::mFromTag(205);
  near_205.bytes[0] = 0;  // no palette index: found by its colour
  {
    ScriptedChooser<CColorChooser> chooser(near_205);
    // Before a pick the chosen colour holds 0xFF in its first byte, not the colour the chooser was
    // opened with; line for line the same holds after Escape below.
    EXPECT_EQ(chooser.mGetChosenColor().bytes[0], 0xFF);
    chooser.entries = {{CE_ACTION, COLOR_CHOOSER_FIRST_IDENT + 3}};
    // The fourth swatch is picked, yet the run answers 0: the result only says that a colour was
    // chosen, and mGetChosenColor tells which.
    EXPECT_EQ(chooser.mRunModal(0), 0);
    EXPECT_EQ(chooser.mGetChosenColor(), ColorSpec::mFromTag(222));
    // The mark belongs to the starting colour and does not move to the picked one.
    EXPECT_EQ(chooser.mMarkedTag(), 205);
    pnl* p = chooser.mGetRecord();
    for (int i = 0; i < COLOR_CHOOSER_COUNT; ++i) {
      pel* swatch = pnl_find(p, COLOR_CHOOSER_FIRST_IDENT + i);
      ASSERT_NE(swatch, nullptr);
      EXPECT_EQ(swatch->color[PEL_COLOR_BACKGROUND], ColorSpec::mFromTag(COLOR_CHOOSER_TAGS[i]));
      // i / 2 * 2 is the first swatch of the pair: 4 and 5 both compare with swatch 4.
      EXPECT_EQ(swatch->row, pnl_find(p, COLOR_CHOOSER_FIRST_IDENT + i / 2 * 2)->row);  // two to a row
      // Comparing the two conditions checks both ways: the marked swatch has border style 0, and
      // no other swatch has it.
      EXPECT_EQ(swatch->border_style == 0, COLOR_CHOOSER_TAGS[i] == 205) << i;
    }
  }
  {
    ScriptedChooser<CColorChooser> chooser(near_205);
    // Set after construction and still effective, so the flag has to be cleared before the run.
    chooser.m_match = false;
    chooser.entries = {{CE_ESCAPE, -1}};
    EXPECT_EQ(chooser.mRunModal(0), PANEL_RESULT_CLOSED);
    EXPECT_EQ(chooser.mMarkedTag(), COLOR_CHOOSER_NO_MARK);
    // Without a match no swatch loses its raised border, although the starting colour is the same
    // as above.
    for (int i = 0; i < COLOR_CHOOSER_COUNT; ++i)
      EXPECT_EQ(pnl_find(chooser.mGetRecord(), COLOR_CHOOSER_FIRST_IDENT + i)->border_style, PEL_BORDER_RAISED);
    EXPECT_EQ(chooser.mGetChosenColor().bytes[0], 0xFF);
  }
}

}  // namespace
