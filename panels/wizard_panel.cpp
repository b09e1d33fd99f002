#include "panels/wizard_panel.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"

namespace {

// The layout of a wizard.
constexpr int kWizPageMinWidth = 400, kWizPageMinHeight = 200;
constexpr int kWizSeparatorMargin = 10;
constexpr uint8_t kWizAlignButtonRow = 20;
constexpr int kWizButtonRowRightMargin = 20, kWizButtonRowBottomMargin = 5;
constexpr int kWizButtonMargin = 15, kWizButtonMinWidth = 80, kWizButtonTopMargin = 5;
constexpr int kWizBackRightMargin = 10, kWizNextRightMargin = 20;
// Margin slots of an element: left, right, top, bottom.
constexpr int kMarginRight = 1, kMarginTop = 2, kMarginBottom = 3;

struct WizardModuleState {
  std::string (*picture_directory)() = nullptr;
};
WizardModuleState g_wizard;

// Whether a page operation's failure is the user's cancellation.
bool wizard_failure_cancelled(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CTLCanceledException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Runs a page operation and answers what it gave, or nothing when it
// failed: the wizard's own failure, which the caller handles. The user's
// cancellation goes on to whoever runs the wizard, which ends it quietly.
template <class Operation>
auto wizard_run_page(Operation&& operation) -> std::optional<decltype(operation())> {
  try {
    return operation();
  } catch (const CTLCanceledException&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

void wizard_set_picture_directory(std::string (*directory)()) { g_wizard.picture_directory = directory; }

std::string wizard_picture_path(const std::string& name) {
  std::string dir = g_wizard.picture_directory ? g_wizard.picture_directory() : std::string();
  return dir.empty() ? name : path_join(dir, name);
}

// CWizardComponent

void CWizardComponent::mShowHelp(void*) { alert_show(WIZ_NO_HELP, nullptr, nullptr); }

bool CWizardComponent::mOnCancel(void*) { return alert_query_yes_no(WIZ_CANCEL_QUESTION, nullptr, 1, nullptr) == 0; }

// CWizardPanel

CWizardPanel::CWizardPanel(int32_t first_ident) : m_first(first_ident) { mEnterModalState(); }

CWizardPanel::~CWizardPanel() {
  // The pages' components go before the panel they registered with.
  m_pages.clear();
  mLeaveModalState();
}

void CWizardPanel::mAddPage(const char* title, std::unique_ptr<CWizardComponent> component) {
  WizardPage page;
  page.title = title ? title : "";
  page.component = std::move(component);
  m_pages.push_back(std::move(page));
}

CWizardComponent* CWizardPanel::mPage() const {
  if (m_current < 0 || m_current >= mPageCount()) return nullptr;
  return m_pages[static_cast<size_t>(m_current)].component.get();
}

int CWizardPanel::mFindPage(int32_t ident) const {
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i].component && m_pages[i].component->mFirstIdent() == ident) return static_cast<int>(i);
  return -1;
}

void CWizardPanel::mBuildControls() {
  const int32_t f = m_first;
  for (size_t i = 0; i < m_pages.size(); ++i) {
    m_pages[i].label_ident = f + WIZ_FIRST_PAGE + WIZ_IDENTS_PER_PAGE * static_cast<int32_t>(i);
    m_pages[i].frame_ident = m_pages[i].label_ident + 1;
  }
  m_nextFree = mPageIdentsEnd(mPageCount());

  PanelBuilder root(this);
  PanelBuilder picture = root.mAddFrame(f + WIZ_PICTURE_FRAME, ROW_NEW);
  picture.mAddJpegImage(f + WIZ_PICTURE, ROW_NEW, wizard_picture_path(m_pictureName).c_str());

  PanelBuilder area = root.mAddFrame(f + WIZ_PAGE_AREA, ROW_SAME);
  area.mElement()->min_width = kWizPageMinWidth;
  area.mElement()->min_height = kWizPageMinHeight;
  area.mElement()->margin[kMarginBottom] = 0;
  for (size_t i = 0; i < m_pages.size(); ++i) {
    // The step labels share one place: the current page's title shows.
    pel* label = area.mAddGroupLabel(m_pages[i].label_ident, i == 0 ? ROW_NEW : ROW_SAME, m_pages[i].title.c_str(),
                                     f + WIZ_PAGE_AREA, m_pages[i].frame_ident);
    label->link_target = m_pages[i].frame_ident;
    // Sharing one place, only the current page's title may draw there.
    if (static_cast<int>(i) != m_current) label->state |= PEL_HIDDEN;
  }
  // Every page takes the size of the largest, so the wizard keeps its size,
  // and with it its place, from page to page: only the current page's frame
  // takes room, so the pages are measured while all of them still do.
  std::vector<pel*> frames;
  int page_width = 0, page_height = 0;
  for (size_t i = 0; i < m_pages.size(); ++i) {
    PanelBuilder page = area.mAddPageFrame(m_pages[i].frame_ident, i == 0 ? ROW_NEW : ROW_SAME, f + WIZ_PAGE_GROUP);
    pel* frame = page.mElement();
    frame->border = 0;
    frame->style = 0;
    frame->border_style = 0;
    if (m_pages[i].component) m_pages[i].component->mBuildControls(page, ROW_NEW);
    int width = 0, height = 0;
    page.mMeasure(&width, &height);
    page_width = std::max(page_width, width);
    page_height = std::max(page_height, height);
    frames.push_back(frame);
  }
  for (pel* frame : frames) {
    frame->min_width = page_width;
    frame->min_height = page_height;
  }

  pel* separator = root.mAddHorizontalSeparator(f + WIZ_SEPARATOR, ROW_NEW, 0, kWizSeparatorMargin);
  separator->margin[kMarginTop] = 0;

  PanelBuilder buttons = root.mAddFrame(f + WIZ_BUTTON_ROW, ROW_NEW);
  buttons.mElement()->align[0] = kWizAlignButtonRow;
  buttons.mElement()->margin[kMarginRight] = kWizButtonRowRightMargin;
  buttons.mElement()->margin[kMarginBottom] = kWizButtonRowBottomMargin;
  const int32_t size_group = f + WIZ_BACK;
  auto add = [&](int32_t offset, int row, const char* text) {
    pel* b = buttons.mAddButton(f + offset, row, text, size_group, kWizButtonMargin);
    b->min_width = kWizButtonMinWidth;
    b->margin[kMarginTop] = kWizButtonTopMargin;
    return b;
  };
  add(WIZ_BACK, ROW_NEW, "< Back")->margin[kMarginRight] = kWizBackRightMargin;
  pel* next = add(WIZ_NEXT, ROW_SAME, "Next >");
  pel* finish = add(WIZ_FINISH, ROW_SAME, "Finish");
  next->margin[kMarginRight] = finish->margin[kMarginRight] = kWizNextRightMargin;
  // Next and Finish share one place: only one of them shows. The group
  // takes Next's ident, which no page's group can have.
  next->slot_group = finish->slot_group = f + WIZ_NEXT;
  if (m_showCancel) add(WIZ_CANCEL, ROW_SAME, "Cancel");
  if (m_showHelp) add(WIZ_HELP, ROW_SAME, "Help");

  mSetTitle(m_title.c_str());
  // Only the current page's frame takes room.
  mGetRecord()->mResolveLinks();
  if (m_current >= 0 && m_current < mPageCount())
    pel_select_in_radio_group(mGetRecord(), pnl_find(mGetRecord(), m_pages[static_cast<size_t>(m_current)].label_ident));
}

int CWizardPanel::mEnd() {
  if (pnl* r = mGetRecord()) r->state |= PNL_CLOSING;
  if (mRunningModally()) return PANEL_END_MODAL;
  delete this;
  return PANEL_STOP;
}

int CWizardPanel::mAbort() {
  mSetModalResult(PANEL_RESULT_CLOSED);
  mOnCancel();
  return mEnd();
}

int CWizardPanel::mFail() {
  alert_show(WIZ_UNEXPECTED_ERROR, nullptr, nullptr);
  return mAbort();
}

void CWizardPanel::mShowPage() {
  try {
    if (CWizardComponent* page = mPage()) {
      page->mOnEnter();
      page->mUpdate();
    }
  } catch (...) {
    // The window has only just opened: a modal run has not started yet and
    // whoever opened the wizard still holds it, so it is closed, not
    // deleted; a modal run then ends without a choice. A cancelled first
    // page closes it without the alert.
    if (!wizard_failure_cancelled(std::current_exception())) alert_show(WIZ_UNEXPECTED_ERROR, nullptr, nullptr);
    mOnCancel();
    if (pnl* r = mGetRecord()) r->state |= PNL_CLOSING;
    mClose();
  }
}

void CWizardPanel::mUpdateButtons() {
  const int32_t f = m_first;
  CWizardComponent* page = mPage();
  const bool back = page ? page->mCanGoBack() : true;
  const bool on = page ? page->mCanGoOn() : true;
  const bool cancel = page ? page->mCanCancel() : true;
  const bool final_page = page ? page->mIsFinalPage() : false;
  const bool last = m_current >= mPageCount() - 1;
  if (last || final_page) {
    mHideControl(f + WIZ_NEXT, true);
    mHideControl(f + WIZ_FINISH, false);
    mEnableControl(f + WIZ_FINISH, on);
    if (final_page && on) {
      mHideControl(f + WIZ_BACK, true);
      mHideControl(f + WIZ_CANCEL, true);
      m_backHidden = true;
      mRefreshControl(f + WIZ_BUTTON_ROW, true);
      return;
    }
  } else {
    mHideControl(f + WIZ_NEXT, false);
    mEnableControl(f + WIZ_NEXT, on);
    mHideControl(f + WIZ_FINISH, true);
  }
  if (!m_backHidden) mEnableControl(f + WIZ_BACK, m_current != 0 && back);
  mEnableControl(f + WIZ_CANCEL, cancel);
}

void CWizardPanel::mGoTo(int target) {
  if (target == m_current) return;
  if (CWizardComponent* page = mPage()) page->mOnLeave();
  mHideControl(m_pages[static_cast<size_t>(m_current)].label_ident, true);
  m_current = target;
  mHideControl(m_pages[static_cast<size_t>(target)].label_ident, false);
  mSetChecked(m_pages[static_cast<size_t>(target)].label_ident, true);
  if (CWizardComponent* page = mPage()) {
    page->mOnEnter();
    page->mUpdate();
  }
}

int CWizardPanel::mNextPage() {
  if (m_current + 1 >= mPageCount()) return 0;
  const std::optional<bool> moved = wizard_run_page([this] {
    m_history.push_back(m_current);
    mGoTo(m_current + 1);
    return true;
  });
  if (!moved) return mFail() == PANEL_STOP ? 1 : 0;
  return 0;
}

int CWizardPanel::mDispatchToComponents(ControlEvent& event, PlacementDesc& placement, bool* updating) {
  if (const std::optional<int> result =
          wizard_run_page([&] { return CPanel::mDispatchToComponents(event, placement, updating); }))
    return *result;
  // A modeless wizard is gone now. A modal run ends on a component's 1
  // (the panel's own slot is not asked), and the window goes with it.
  mFail();
  return PANEL_STOP;
}

int CWizardPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t offset = event.ident - m_first;
  const bool button = offset >= WIZ_BACK && offset <= WIZ_CANCEL;
  if (m_busy) {
    if (button) panel_beep(mGetRecord());
    return PANEL_GO_ON;
  }
  if (mClaimingComponent()) return PANEL_GO_ON;
  CWizardComponent* page = mPage();
  const std::optional<int> result = wizard_run_page([&]() -> int {
    int target = m_current;
    switch (offset) {
      case WIZ_BACK:
        if (!m_history.empty()) {
          target = m_history.back();
          m_history.pop_back();
        }
        break;
      case WIZ_NEXT: {
        int next = page ? page->mNextPage(m_current, m_data) : m_current + 1;
        if (next == WIZ_CLOSE) return mEnd();
        target = std::clamp(next, 0, std::max(0, mPageCount() - 1));
        if (target != m_current) m_history.push_back(m_current);
        break;
      }
      case WIZ_FINISH:
        if (page && !page->mOnFinish(m_data)) return PANEL_GO_ON;
        mOnFinish();
        return mEnd();
      case WIZ_HELP:
        if (page) page->mShowHelp(m_data);
        else alert_show(WIZ_NO_HELP, nullptr, nullptr);
        return PANEL_GO_ON;
      case WIZ_CANCEL: {
        bool yes = page ? page->mOnCancel(m_data)
                        : alert_query_yes_no(WIZ_CANCEL_QUESTION, nullptr, 1, nullptr) == 0;
        if (!yes) return PANEL_GO_ON;
        mSetModalResult(PANEL_RESULT_CLOSED);
        mOnCancel();
        return mEnd();
      }
      default:
        return PANEL_GO_ON;
    }
    mGoTo(target);
    return PANEL_GO_ON;
  });
  if (result) return *result;
  // Inside a modal run the run ends; the window goes with it.
  return mFail();
}

int CWizardPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  if (m_busy) {
    panel_beep(mGetRecord());
    return PANEL_GO_ON;
  }
  CWizardComponent* page = mPage();
  const std::optional<bool> yes = wizard_run_page([&] {
    return page ? page->mOnCancel(m_data) : alert_query_yes_no(WIZ_CANCEL_QUESTION, nullptr, 1, nullptr) == 0;
  });
  if (!yes) return mFail();
  if (!*yes) return PANEL_GO_ON;
  mSetModalResult(PANEL_RESULT_CLOSED);
  return mEnd();
}
