// Wizards on the headless screen: the buttons each page gets, Back over the
// pages visited, the window's size and place kept over pages of different
// sizes, a next page outside the pages, a busy wizard, and a page that fails
// inside a modal run or, modeless, in a handler of its own controls.
#include "panels/wizard_panel.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "platform/message.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/panel_run.h"
#include "window/panels/panel_element_state.h"

namespace {

using atest::key_once_running;
using atest::once_running;

constexpr int32_t kWizFirst = 100;

// A page that answers what the test sets and counts what it is told.
class WizTestPage : public CWizardComponent {
 public:
  WizTestPage(CPanel* panel, int32_t first) : CWizardComponent(panel, first) { m_lastIdent = first + 1; }
  void mBuildControls(PanelBuilder& builder, int row_mode) override {
    builder.mAddLabel(m_firstIdent, row_mode, text.c_str());
  }
  bool mIsFinalPage() override { return final_page; }
  bool mCanGoOn() override { return go_on; }
  int mNextPage(int current, void* data) override {
    if (fail_next) throw std::runtime_error("the page failed");
    return next < -1 ? CWizardComponent::mNextPage(current, data) : next;
  }
  void mOnEnter() override {
    if (fail_enter) throw std::runtime_error("the page cannot start");
    ++entered;
  }
  void mOnLeave() override { ++left; }
  std::string text = "A page of the wizard";
  bool final_page = false, go_on = true, fail_next = false, fail_enter = false;
  int next = -2;  // below -1: the default
  int entered = 0, left = 0;
};

class WizTestWizard : public CWizardPanel {
 public:
  // Page i's text is texts[i] where given.
  explicit WizTestWizard(int pages, const std::vector<std::string>& texts = {}) : CWizardPanel(kWizFirst) {
    mSetWizardTitle("Test Wizard");
    mSetPictureName("wizard.jpg");
    for (int i = 0; i < pages; ++i) {
      auto page = std::make_unique<WizTestPage>(this, mPageIdentsEnd(pages) + 2 * i);
      if (size_t(i) < texts.size()) page->text = texts[size_t(i)];
      this->pages.push_back(page.get());
      mAddPage(("Step " + std::to_string(i + 1)).c_str(), std::move(page));
    }
  }
  void mOnCancel() override { ++cancelled; }
  void mOnFinish() override { ++finished; }
  std::vector<WizTestPage*> pages;
  int cancelled = 0, finished = 0;
};

class WizardPanelTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
  }
  void TearDown() override {
    delete wizard_;
    PanelTest::TearDown();
  }
  // A wizard shown modelessly; the fixture deletes it unless it went.
  WizTestWizard* show(int pages, const std::vector<std::string>& texts = {}) {
    wizard_ = new WizTestWizard(pages, texts);
    wizard_->mShowDefault();
    settle();
    return wizard_;
  }
  int press(int32_t offset) {
    int answer = ptest::deliver(wizard_->mGetRecord(), CE_ACTION, kWizFirst + offset);
    settle();
    return answer;
  }
  bool hidden(int32_t offset) const {
    const pel* e = pnl_find(wizard_->mGetRecord(), kWizFirst + offset);
    return !e || (e->state & PEL_HIDDEN);
  }
  bool enabled(int32_t offset) const { return wizard_->mIsEnabled(kWizFirst + offset); }
  bool page_shown(int page) const {
    const pel* e = pnl_find(wizard_->mGetRecord(), kWizFirst + WIZ_FIRST_PAGE + 2 * page + 1);
    return e && !(e->state & (PEL_COLLAPSED | PEL_HIDDEN));
  }

  WizTestWizard* wizard_ = nullptr;
};

// Back is disabled on the first page; Next then Back returns to it with the
// history empty again; only the current page's frame takes room.
TEST_F(WizardPanelTest, BackRetracesThePagesVisitedAndIsDisabledOnTheFirst) {
  WizTestWizard* w = show(3);
  EXPECT_EQ(w->mCurrentPage(), 0);
  EXPECT_FALSE(enabled(WIZ_BACK));
  EXPECT_TRUE(enabled(WIZ_NEXT));
  EXPECT_TRUE(hidden(WIZ_FINISH));
  EXPECT_TRUE(page_shown(0));
  EXPECT_FALSE(page_shown(1));

  press(WIZ_NEXT);
  EXPECT_EQ(w->mCurrentPage(), 1);
  EXPECT_EQ(w->mHistory(), std::vector<int>{0});
  EXPECT_TRUE(enabled(WIZ_BACK));
  EXPECT_TRUE(page_shown(1));
  EXPECT_FALSE(page_shown(0));
  EXPECT_FALSE(hidden(WIZ_FIRST_PAGE + 2)) << "the second page's title";
  EXPECT_TRUE(hidden(WIZ_FIRST_PAGE)) << "the first page's title";
  EXPECT_EQ(w->pages[0]->left, 1);
  EXPECT_EQ(w->pages[1]->entered, 1);

  press(WIZ_BACK);
  EXPECT_EQ(w->mCurrentPage(), 0);
  EXPECT_TRUE(w->mHistory().empty());
  EXPECT_FALSE(enabled(WIZ_BACK));
  EXPECT_TRUE(page_shown(0));
}

// Pages of different sizes: the window keeps the size and place it opened
// at over Next and Back, every page as large as the largest.
TEST_F(WizardPanelTest, TheWindowKeepsItsSizeAndPlaceFromPageToPage) {
  const std::string wide(120, 'W');
  show(3, {"Short", wide, "A tall page\nof\nseveral\nlines\nof\ntext"});
  const std::string opened = ptest::window_box(wizard_->mGetRecord());
  press(WIZ_NEXT);
  EXPECT_EQ(ptest::window_box(wizard_->mGetRecord()), opened) << "on the wide page";
  press(WIZ_NEXT);
  EXPECT_EQ(ptest::window_box(wizard_->mGetRecord()), opened) << "on the tall page";
  press(WIZ_BACK);
  press(WIZ_BACK);
  EXPECT_EQ(ptest::window_box(wizard_->mGetRecord()), opened) << "back on the first page";
}

// A next page past the pages lands on the last, whose Finish replaces
// Next; Back returns to the page that was left.
TEST_F(WizardPanelTest, ANextPageOutsideThePagesIsClampedToTheLast) {
  WizTestWizard* w = show(3);
  w->pages[0]->next = 5;
  press(WIZ_NEXT);
  EXPECT_EQ(w->mCurrentPage(), 2);
  EXPECT_TRUE(hidden(WIZ_NEXT));
  EXPECT_FALSE(hidden(WIZ_FINISH));
  press(WIZ_BACK);
  EXPECT_EQ(w->mCurrentPage(), 0);
  EXPECT_TRUE(w->mHistory().empty());
}

// One page shows Finish and no Next; a final page that may go on shows
// only Finish, and Finish ends the wizard through its finish operation.
TEST_F(WizardPanelTest, OnePageShowsFinishOnlyAndAFinalPageHidesBackAndCancel) {
  WizTestWizard* w = show(1);
  EXPECT_TRUE(hidden(WIZ_NEXT));
  EXPECT_FALSE(hidden(WIZ_FINISH));
  EXPECT_FALSE(hidden(WIZ_BACK));
  EXPECT_FALSE(hidden(WIZ_CANCEL));
  delete wizard_;

  w = wizard_ = new WizTestWizard(2);
  w->pages[0]->final_page = true;
  w->mShowDefault();
  settle();
  EXPECT_TRUE(hidden(WIZ_NEXT));
  EXPECT_TRUE(hidden(WIZ_BACK));
  EXPECT_TRUE(hidden(WIZ_CANCEL));
  EXPECT_FALSE(hidden(WIZ_FINISH));
  EXPECT_TRUE(enabled(WIZ_FINISH));
  pnl* record = w->mGetRecord();
  press(WIZ_FINISH);
  EXPECT_FALSE(panel_is_live(record)) << "a modeless wizard deletes itself on Finish";
  wizard_ = nullptr;
}

// While busy, every button and Escape only beep.
TEST_F(WizardPanelTest, ABusyWizardBeepsOnEveryButtonAndOnEscape) {
  WizTestWizard* w = show(3);
  w->mSetBusy(true);
  int beeps = plat::headless::beepCount();
  for (int32_t b : {WIZ_BACK, WIZ_NEXT, WIZ_FINISH, WIZ_HELP, WIZ_CANCEL}) {
    EXPECT_EQ(press(b), PANEL_GO_ON);
    EXPECT_EQ(plat::headless::beepCount(), ++beeps) << "button " << b;
  }
  ptest::deliver(w->mGetRecord(), CE_ESCAPE, 0);
  EXPECT_EQ(plat::headless::beepCount(), ++beeps) << "Escape";
  EXPECT_EQ(w->mCurrentPage(), 0);
  EXPECT_EQ(w->cancelled, 0);
}

// A Next page that fails inside a modal run shows the alert, cancels and
// ends the run; the wizard is left for its owner to delete.
TEST_F(WizardPanelTest, ANextPageThatFailsInAModalRunEndsTheRun) {
  WizTestWizard w(3);
  w.pages[0]->fail_next = true;
  std::string shown;
  once_running([&] {
    // The error alert comes up over the wizard: noted, then answered.
    once_running([&] {
      if (pel* m = pnl_find(atest::top_panel(), ALERT_ID_MESSAGE)) shown = m->text ? m->text : "";
      plat::headless::key(plat::vk::Return);
    });
    plat::headless::click(atest::middle_of(kWizFirst + WIZ_NEXT));
  });
  EXPECT_EQ(w.mRunModal(0), PANEL_RESULT_CLOSED);
  EXPECT_EQ(shown, WIZ_UNEXPECTED_ERROR);
  EXPECT_EQ(w.cancelled, 1);
  EXPECT_EQ(w.mCurrentPage(), 0);
  plat::headless::runUntilIdle();
}

// A first page that fails as the window opens closes the window before the
// run begins: the run ends without a choice and the wizard is still its
// owner's to delete.
TEST_F(WizardPanelTest, AFirstPageThatFailsAsItOpensEndsTheRunUnchosen) {
  WizTestWizard w(2);
  w.pages[0]->fail_enter = true;
  std::string shown;
  once_running([&] {
    if (pel* m = pnl_find(atest::top_panel(), ALERT_ID_MESSAGE)) shown = m->text ? m->text : "";
    plat::headless::key(plat::vk::Return);
  });
  EXPECT_EQ(w.mRunModal(0), PANEL_RESULT_CLOSED);
  EXPECT_EQ(shown, WIZ_UNEXPECTED_ERROR);
  EXPECT_EQ(w.cancelled, 1);
  plat::headless::runUntilIdle();
}

// Cancel asks first; Yes ends the modal run through the cancel operation.
TEST_F(WizardPanelTest, CancelAsksAndEndsTheRunOnYes) {
  WizTestWizard w(2);
  once_running([&] {
    atest::click_then(ALERT_ID_FIRST_BUTTON);  // Yes
    plat::headless::click(atest::middle_of(kWizFirst + WIZ_CANCEL));
  });
  EXPECT_EQ(w.mRunModal(0), PANEL_RESULT_CLOSED);
  EXPECT_EQ(w.cancelled, 1);
  plat::headless::runUntilIdle();
}

// A page with a button and a text field of its own, whose handlers (and
// whose choice of the next page) run what the test gives.
class WizOwnControlsPage : public CWizardComponent {
 public:
  WizOwnControlsPage(CPanel* panel, int32_t first) : CWizardComponent(panel, first) { m_lastIdent = first + 1; }
  void mBuildControls(PanelBuilder& builder, int row_mode) override {
    builder.mAddButton(mButton(), row_mode, "Look Up", 0);
    builder.mAddTextField(mField(), ROW_NEW, field, int(sizeof field), kFieldChars, true, false, false);
  }
  int mOnControlEvent(ControlEvent&, PlacementDesc&) override {
    if (on_press) on_press();
    return PANEL_GO_ON;
  }
  int mOnTextEvent(ControlEvent&, PlacementDesc&) override {
    if (on_text) on_text();
    return PANEL_GO_ON;
  }
  int mNextPage(int current, void* data) override {
    if (on_next) on_next();
    return CWizardComponent::mNextPage(current, data);
  }
  void mOnEnter() override {
    if (on_enter) on_enter();
  }
  int32_t mButton() const { return m_firstIdent; }
  int32_t mField() const { return m_firstIdent + 1; }

  static constexpr int kFieldChars = 12;
  char field[kFieldChars + 1] = "";
  std::function<void()> on_press, on_text, on_next, on_enter;
};

// Two such pages; it may delete itself, so what it is told is counted
// outside it.
class WizOwnControlsWizard : public CWizardPanel {
 public:
  explicit WizOwnControlsWizard(int* cancelled) : CWizardPanel(kWizFirst), cancelled_(cancelled) {
    constexpr int kPages = 2;
    for (int i = 0; i < kPages; ++i) {
      auto page = std::make_unique<WizOwnControlsPage>(this, mPageIdentsEnd(kPages) + 2 * i);
      pages.push_back(page.get());
      mAddPage(("Step " + std::to_string(i + 1)).c_str(), std::move(page));
    }
  }
  void mOnCancel() override { ++*cancelled_; }
  std::vector<WizOwnControlsPage*> pages;

 private:
  int* cancelled_;
};

// The failures a page's operation may end in: the program's own
// exceptions as well as any other.
struct PageFailure {
  const char* name;
  std::function<void()> raise;
};
const PageFailure kPageFailures[] = {
    {"a CTLException", [] { throw CTLException("The plate is not in the database."); }},
    {"a CTLIOException", [] { throw CTLIOException("The port is closed."); }},
    {"a standard exception", [] { throw std::runtime_error("the page failed"); }},
    {"a thrown number", [] { throw 7; }},
};

// Where the failure comes from: the page's own button or field, or its
// choice of the next page when Next is pressed.
enum class FailingHandler { kOwnButton, kOwnField, kNext };
struct FailingPlace {
  const char* name;
  FailingHandler handler;
};
const FailingPlace kFailingPlaces[] = {
    {"its own button", FailingHandler::kOwnButton},
    {"its own text field", FailingHandler::kOwnField},
    {"its next page", FailingHandler::kNext},
};

void fail_in(WizOwnControlsPage* page, FailingHandler handler, const std::function<void()>& raise) {
  switch (handler) {
    case FailingHandler::kOwnButton: page->on_press = raise; break;
    case FailingHandler::kOwnField: page->on_text = raise; break;
    case FailingHandler::kNext: page->on_next = raise; break;
  }
}

// The event that makes the handler run, as the window layer hands it.
std::pair<int32_t, int32_t> event_for(const WizOwnControlsPage* page, FailingHandler handler) {
  switch (handler) {
    case FailingHandler::kOwnButton: return {CE_ACTION, page->mButton()};
    case FailingHandler::kOwnField: return {CE_TEXT_COMMIT, page->mField()};
    case FailingHandler::kNext: break;
  }
  return {CE_ACTION, kWizFirst + WIZ_NEXT};
}

// What the panels asked while nobody could answer them.
std::vector<std::string> g_unanswered;
void note_unanswered(const char* message, const char*) { g_unanswered.emplace_back(message ? message : ""); }

class WizardPageFailureTest : public WizardPanelTest {
 protected:
  // A modeless wizard of such pages whose first page's handler raises.
  static WizOwnControlsWizard* show_failing(int* cancelled, FailingHandler handler,
                                            const std::function<void()>& raise) {
    auto* w = new WizOwnControlsWizard(cancelled);
    fail_in(w->pages[0], handler, raise);
    w->mShowDefault();
    settle();
    return w;
  }

  // Hands the first page the event of its failing handler with nobody to
  // answer the alerts; what they asked.
  static std::vector<std::string> run_failing_handler(WizOwnControlsWizard* w, FailingHandler handler) {
    const auto [kind, ident] = event_for(w->pages[0], handler);
    g_unanswered.clear();
    panel_set_unanswered_note(note_unanswered);
    ptest::deliver(w->mGetRecord(), kind, ident);
    panel_set_unanswered_note(nullptr);
    return g_unanswered;
  }
};

// A modeless wizard whose page fails in a handler of its own controls, or
// in its choice of the next page, with any kind of exception: the wizard's
// own alert, the cancel operation, and the wizard gone.
TEST_F(WizardPageFailureTest, APageFailingInAnyOfItsHandlersEndsAModelessWizard) {
  for (const FailingPlace& place : kFailingPlaces) {
    for (const PageFailure& failure : kPageFailures) {
      SCOPED_TRACE(std::string(failure.name) + " from " + place.name);
      int cancelled = 0;
      WizOwnControlsWizard* w = show_failing(&cancelled, place.handler, failure.raise);
      pnl* record = w->mGetRecord();
      EXPECT_EQ(run_failing_handler(w, place.handler), std::vector<std::string>{WIZ_UNEXPECTED_ERROR});
      EXPECT_EQ(cancelled, 1);
      EXPECT_FALSE(panel_is_live(record)) << "the wizard stayed open";
      if (panel_is_live(record)) delete w;
      settle();
    }
  }
}

// The same failures inside a modal run: the wizard's alert, the cancel
// operation, and the run ends without a choice.
TEST_F(WizardPageFailureTest, APageFailingInItsButtonOrNextPageEndsAModalRun) {
  for (FailingHandler handler : {FailingHandler::kOwnButton, FailingHandler::kNext}) {
    for (const PageFailure& failure : kPageFailures) {
      SCOPED_TRACE(std::string(failure.name) + (handler == FailingHandler::kNext ? " from Next" : " from a button"));
      int cancelled = 0;
      WizOwnControlsWizard w(&cancelled);
      fail_in(w.pages[0], handler, failure.raise);
      const int32_t ident = event_for(w.pages[0], handler).second;
      std::string shown;
      once_running([&] {
        once_running([&] {
          if (pel* m = pnl_find(atest::top_panel(), ALERT_ID_MESSAGE)) shown = m->text ? m->text : "";
          plat::headless::key(plat::vk::Return);
        });
        plat::headless::click(atest::middle_of(ident));
      });
      EXPECT_EQ(w.mRunModal(0), PANEL_RESULT_CLOSED);
      EXPECT_EQ(shown, WIZ_UNEXPECTED_ERROR);
      EXPECT_EQ(cancelled, 1);
      EXPECT_EQ(w.mCurrentPage(), 0);
      plat::headless::runUntilIdle();
    }
  }
}

// A cancellation is the user's: a page's handler that ends in one leaves
// the wizard open and quiet on the same page, and it goes on as before.
TEST_F(WizardPageFailureTest, APageHandlerThatIsCancelledKeepsTheWizardOpen) {
  for (const FailingPlace& place : kFailingPlaces) {
    SCOPED_TRACE(place.name);
    int cancelled = 0;
    WizOwnControlsWizard* w = show_failing(&cancelled, place.handler, [] { throw CTLCanceledException(); });
    pnl* record = w->mGetRecord();
    EXPECT_EQ(run_failing_handler(w, place.handler), std::vector<std::string>{});
    ASSERT_TRUE(panel_is_live(record));
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(w->mCurrentPage(), 0);
    w->pages[0]->on_next = nullptr;
    ptest::deliver(record, CE_ACTION, kWizFirst + WIZ_NEXT);
    settle();
    EXPECT_EQ(w->mCurrentPage(), 1) << "Next after the cancellation";
    delete w;
    settle();
  }
}

// A first page that fails as the wizard opens closes its window through
// the cancel operation, the program's own exceptions as well; a
// cancellation closes it without the alert.
TEST_F(WizardPageFailureTest, AFirstPageFailingAsItOpensClosesTheWizard) {
  const struct {
    const char* name;
    std::function<void()> raise;
    std::vector<std::string> alerts;
  } cases[] = {
      {"a CTLException", [] { throw CTLException("The cutter is not connected."); }, {WIZ_UNEXPECTED_ERROR}},
      {"a standard exception", [] { throw std::runtime_error("the page cannot start"); }, {WIZ_UNEXPECTED_ERROR}},
      {"a cancellation", [] { throw CTLCanceledException(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int cancelled = 0;
    WizOwnControlsWizard w(&cancelled);
    w.pages[0]->on_enter = c.raise;
    g_unanswered.clear();
    panel_set_unanswered_note(note_unanswered);
    w.mShowDefault();
    panel_set_unanswered_note(nullptr);
    settle();
    EXPECT_EQ(g_unanswered, c.alerts);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(w.mGetRecord() && w.mGetRecord()->window) << "the wizard's window stayed open";
  }
}

TEST_F(WizardPanelTest, ThePictureComesFromTheDirectoryTheShellNames) {
  EXPECT_EQ(wizard_picture_path("w.jpg"), "w.jpg");
  wizard_set_picture_directory([] { return std::string("/opt/fixed.prm"); });
  EXPECT_EQ(wizard_picture_path("w.jpg"), "/opt/fixed.prm/w.jpg");
  wizard_set_picture_directory(nullptr);
}

}  // namespace
