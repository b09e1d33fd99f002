/*
 * Runs a small dialog as a blocking loop over a panel built from a static row table.
 * CModalPanel::mRun patches the table, creates and opens the panel, then alternates panel_run with
 * the subclass's mHandleEvent until that returns 1 or panel_run goes negative. A scope object
 * undoes the modal state and the window handler on each way out. The message dialog fills in its
 * texts through mPrepareDesc and checks a suppression flag before it runs at all. These flags live
 * in one static struct, so they outlast the dialog objects.
 */
#include "overlays/modal_panels.h"

#include <cstdint>
#include <iterator>

#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

// The modal-command state pushed while a dialog runs.
constexpr int kModalPush = 1;
constexpr int kModalPop = 2;

// Description types of the message dialog's elements.
constexpr int32_t kTypeLabel = 10;

struct ModalPanelsState {
  bool message_suppressed = false;
  bool volume_outside_suppressed = false;
};
ModalPanelsState g_modal;

// The owner stored with the handler is the CModalPanel pointer that mRun pushed, so it must be
// cast back to exactly that type.
int modal_filter_handler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry) return HANDLER_GO_ON;
  return static_cast<CModalPanel*>(entry->owner)->mFilterWindowEvent(event);
}

// The message dialog's description; its texts are set before each run.
panel_desc_row g_message_rows[] = {
    {CDontShowMeAnymoreDialog::kFrame, PD_TYPE, PDT_FRAME, nullptr},
    {CDontShowMeAnymoreDialog::kTitle, PD_TYPE, kTypeLabel, nullptr},
    {PD_SAME, PD_TEXT, 0, ""},
    {PD_SAME, PD_PARENT, CDontShowMeAnymoreDialog::kFrame, nullptr},
    {CDontShowMeAnymoreDialog::kMessage, PD_TYPE, kTypeLabel, nullptr},
    {PD_SAME, PD_TEXT, 0, "Test text"},
    {PD_SAME, PD_PARENT, CDontShowMeAnymoreDialog::kFrame, nullptr},
    {CDontShowMeAnymoreDialog::kDontShow, PD_TYPE, PDT_TOGGLE_BUTTON, nullptr},
    {PD_SAME, PD_TEXT, 0, "Don't show me this dialog anymore."},
    {PD_SAME, PD_PARENT, CDontShowMeAnymoreDialog::kFrame, nullptr},
    {CDontShowMeAnymoreDialog::kOk, PD_TYPE, PDT_PUSH_BUTTON, nullptr},
    {PD_SAME, PD_TEXT, 0, "OK"},
    {PD_SAME, PD_PARENT, CDontShowMeAnymoreDialog::kFrame, nullptr},
    {0, PD_END, 0, nullptr},
};
// The count includes the closing PD_END row. The table is shared by every message dialog, which is
// why both texts are set again before each run.
panel_desc g_message_desc{g_message_rows, static_cast<int32_t>(std::size(g_message_rows))};

// Ends what a run started, also when a subclass throws: the modal-command
// state goes, and a panel still open loses the handler that points here.
class RunScope {
 public:
  // Takes the address of the owner's panel pointer, so the destructor can null m_panel itself and
  // not just a copy.
  explicit RunScope(CModalPanel* owner, pnl** panel) : owner_(owner), panel_(panel) {}
  ~RunScope() {
    // Popped only after a push, since mAfterCreate may throw before the state was pushed.
    if (pushed_) fun_modal_state(kModalPop, false);
    // mHandleEvent may already have closed the panel, so liveness is tested before its window is
    // touched.
    if (*panel_ && panel_is_live(*panel_)) {
      if (handler_) gvrwin_remove_event_handler((*panel_)->window, modal_filter_handler, owner_);
      // After done() the subclass has closed the panel itself; a second close is left out.
      if (!done_) panel_close(*panel_);
    }
    *panel_ = nullptr;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  void pushed() { pushed_ = true; }
  void handler() { handler_ = true; }
  void done() { done_ = true; }

 private:
  CModalPanel* owner_;
  pnl** panel_;
  bool pushed_ = false, handler_ = false, done_ = false;
};

}  // namespace

CModalPanel::CModalPanel(panel_desc* description, int32_t placement_mode)
    : m_placementMode(placement_mode), m_description(description) {}

int CModalPanel::mRun() {
  int32_t extra = 0;
  mPrepareDesc(m_description, &extra);
  int32_t row = 0;
  m_panel = panel_create_from_desc(m_description, &row);
  if (!m_panel) {
    m_result = kResultNotCreated;
    return m_result;
  }
  RunScope scope(this, &m_panel);
  mAfterCreate(m_panel);
  fun_modal_state(kModalPush, true);
  scope.pushed();
  // The message dialog passes mode 0 and so opens with 0x08; only mode 1 gives 0x20.
  uint32_t flags = m_placementMode == kPlacementModeOwn ? kOpenFlagsOwnPlacement : kOpenFlagsPlain;
  if (panel_open(m_panel, nullptr, nullptr, flags) != 0) {
    // No window: nothing could ever end the loop.
    m_result = kResultNotCreated;
    return m_result;
  }
  // Pushed only after a successful open, because the handler hangs on the panel's window.
  gvrwin_push_event_handler(m_panel->window, modal_filter_handler, this, 0);
  scope.handler();
  mAfterOpen(m_panel);
  int handled = 0;
  for (;;) {
    // A window destroyed under the panel ends the run as if it had been closed.
    if (panel_run(m_panel, handled) < 0) break;
    // The result goes back into the next panel_run call; any value but 1 keeps the loop going.
    handled = mHandleEvent(m_panel);
    if (handled == 1) {
      scope.done();
      break;
    }
  }
  return m_result;
}

void CModalPanel::mPrepareDesc(panel_desc*, int32_t* extra) {
  if (extra) *extra = 0;
}

void CModalPanel::mAfterCreate(pnl*) {}

void CModalPanel::mAfterOpen(pnl*) {}

int CModalPanel::mFilterWindowEvent(PanelEvent*) { return HANDLER_GO_ON; }

CDontShowMeAnymoreDialog::CDontShowMeAnymoreDialog(const char* title, const char* message)
    : CModalPanel(&g_message_desc, 0), m_title(title), m_message(message) {}

int CDontShowMeAnymoreDialog::mRun() {
  // Asked through the virtual getter, so each class consults its own flag before any panel is
  // built.
  if (mDontShow()) return kResultSuppressed;
  CModalPanel::mRun();
  return kResultNotCreated;
}

void CDontShowMeAnymoreDialog::mPrepareDesc(panel_desc* description, int32_t* extra) {
  CModalPanel::mPrepareDesc(description, extra);
  panel_desc_set_text(description, kTitle, m_title ? m_title : "");
  panel_desc_set_text(description, kMessage, m_message ? m_message : "");
}

int CDontShowMeAnymoreDialog::mHandleEvent(pnl* panel) {
  const ControlEvent& e = panel->frames[0];
  if (e.kind == CE_ACTION && e.ident == kOk) {
    // Closing must come before the 1 is returned, as that value tells mRun to skip its own close.
    panel_close(panel);
    return 1;
  }
  if (e.kind == CE_ACTION && e.ident == kDontShow) {
    // Clicking it off again does not bring the dialog back.
    mSetDontShow(true);
    return 0;
  }
  if (e.kind == CE_QUIT) {
    panel_close(panel);
    return 1;
  }
  return 0;
}

void CDontShowMeAnymoreDialog::mSetDontShow(bool flag) { g_modal.message_suppressed = flag; }

bool CDontShowMeAnymoreDialog::mDontShow() const { return g_modal.message_suppressed; }

// A separate flag: silencing this warning leaves plain message dialogs visible, and the other way
// round.
void CVolumeOutsideDialog::mSetDontShow(bool flag) { g_modal.volume_outside_suppressed = flag; }

bool CVolumeOutsideDialog::mDontShow() const { return g_modal.volume_outside_suppressed; }

void modal_panels_reset() { g_modal = ModalPanelsState(); }
