// The base of every wizard: a picture at the left, one step label per page
// over a common page area that shows one page at a time, and the buttons
// "< Back", "Next >", "Finish", "Cancel" and "Help". Each page is a
// component that builds its controls and answers the wizard's questions;
// the wizard keeps the pages visited, so that Back retraces them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_component.h"

// Offsets of the wizard's controls from its first ident; page i has its
// step label at WIZ_FIRST_PAGE + 2i and its page frame one after it.
enum : int32_t {
  WIZ_PICTURE_FRAME = 0,
  WIZ_PICTURE = 1,
  WIZ_PAGE_AREA = 2,
  WIZ_BUTTON_ROW = 3,
  WIZ_PAGE_GROUP = 4,
  WIZ_SEPARATOR = 5,
  WIZ_BACK = 6,  // also the buttons' size group
  WIZ_NEXT = 7,
  WIZ_FINISH = 8,
  WIZ_HELP = 9,
  WIZ_CANCEL = 10,
  WIZ_FIRST_PAGE = 12,
};
constexpr int32_t WIZ_IDENTS_PER_PAGE = 2;

// What a page's mNextPage answers to close the wizard.
constexpr int WIZ_CLOSE = -1;

constexpr const char* WIZ_NO_HELP = "Sorry, no help is available.";
constexpr const char* WIZ_CANCEL_QUESTION = "Are you sure you want to cancel the Wizard?";
constexpr const char* WIZ_UNEXPECTED_ERROR = "An unexpected error has occurred. The Wizard will be closed.";

// One page of a wizard: builds itself into its page frame (through the
// component's mBuildControls) and answers the wizard's questions.
class CWizardComponent : public CPanelComponent {
 public:
  using CPanelComponent::CPanelComponent;

  virtual bool mCanGoBack() { return true; }
  virtual bool mCanGoOn() { return true; }
  virtual bool mCanCancel() { return true; }
  virtual bool mIsFinalPage() { return false; }
  // The index of the page to go to from the current one; WIZ_CLOSE closes.
  virtual int mNextPage(int current, void* /*data*/) { return current + 1; }
  virtual void mOnEnter() {}
  virtual void mOnLeave() {}
  // False keeps the wizard open.
  virtual bool mOnFinish(void* /*data*/) { return true; }
  virtual void mShowHelp(void* data);
  // True when the wizard may close.
  virtual bool mOnCancel(void* data);
};

struct WizardPage {
  std::string title;
  int32_t label_ident = 0;
  int32_t frame_ident = 0;
  std::unique_ptr<CWizardComponent> component;  // may be null
};

class CWizardPanel : public CPanel {
 public:
  explicit CWizardPanel(int32_t first_ident);
  ~CWizardPanel() override;

  // Before the build. The page's component should take its idents past
  // the wizard's own (mPageIdentsEnd).
  void mAddPage(const char* title, std::unique_ptr<CWizardComponent> component);
  void mSetWizardTitle(const char* title) { m_title = title ? title : ""; }
  void mSetPictureName(const char* name) { m_pictureName = name ? name : ""; }
  void mShowCancelButton(bool on) { m_showCancel = on; }
  void mShowHelpButton(bool on) { m_showHelp = on; }
  void mSetData(void* data) { m_data = data; }
  // While busy every button and close request only beeps.
  void mSetBusy(bool busy) { m_busy = busy; }
  // The first ident past the step labels and page frames of this many pages.
  int32_t mPageIdentsEnd(int pages) const { return m_first + WIZ_FIRST_PAGE + WIZ_IDENTS_PER_PAGE * pages; }

  void mBuildControls() override;
  void mAfterOpen() override { mShowPage(); }
  void mUpdateControls() override { mUpdateButtons(); }
  // The pages' own controls: a page whose handler fails ends the wizard.
  int mDispatchToComponents(ControlEvent& event, PlacementDesc& placement, bool* updating) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  virtual void mOnCancel() {}
  virtual void mOnFinish() {}

  void mShowPage();
  void mUpdateButtons();
  int mFindPage(int32_t ident) const;
  // Moves on to the next page by index; 1 when the wizard went (an error
  // closed it), else 0.
  int mNextPage();
  // Cancels and closes: 6 when running modally, else deletes the wizard: 1.
  int mAbort();

  int mCurrentPage() const { return m_current; }
  const std::vector<int>& mHistory() const { return m_history; }
  int mPageCount() const { return static_cast<int>(m_pages.size()); }
  int32_t mFirstIdent() const { return m_first; }
  int32_t mNextFreeIdent() const { return m_nextFree; }

 protected:
  std::vector<WizardPage> m_pages;

 private:
  CWizardComponent* mPage() const;
  // Leaves the current page for the target, if it differs.
  void mGoTo(int target);
  // Marks the record closing; 6 when running modally, else deletes the
  // wizard and answers 1.
  int mEnd();
  // A page operation failed: the alert, then the wizard is cancelled and
  // closed as mEnd does.
  int mFail();

  int32_t m_first;
  std::string m_pictureName, m_title;
  bool m_showCancel = true, m_showHelp = false;
  int32_t m_nextFree = 0;
  bool m_busy = false;
  int m_current = 0;
  std::vector<int> m_history;
  void* m_data = nullptr;
  bool m_backHidden = false;
};

// Where the wizards' pictures lie: the shell names its fixed parameter
// directory at start-up. Without one the picture is looked for by its name
// alone.
void wizard_set_picture_directory(std::string (*directory)());
std::string wizard_picture_path(const std::string& name);
