// Wizards on the headless screen: the buttons each page gets, Back over the
// pages visited, the window's size and place kept over pages of different
// sizes, a next page outside the pages, a busy wizard, and a page that fails
// inside a modal run.
#include "panels/wizard_panel.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

TEST_F(WizardPanelTest, ThePictureComesFromTheDirectoryTheShellNames) {
  EXPECT_EQ(wizard_picture_path("w.jpg"), "w.jpg");
  wizard_set_picture_directory([] { return std::string("/opt/fixed.prm"); });
  EXPECT_EQ(wizard_picture_path("w.jpg"), "/opt/fixed.prm/w.jpg");
  wizard_set_picture_directory(nullptr);
}

}  // namespace
