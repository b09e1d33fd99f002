/*
 * Carries a panel through its life: the controls are built on demand, a window is opened for the
 * record, events are dispatched, controls are refreshed, and resources are given back. A modeless
 * panel gets its events through a callback and deletes itself on a close request, while a modal
 * one loops over events and hands its result to the caller. Either way an event goes first to the
 * registered components and then, unless one of them stops it, to the panel's own handler.
 * Handlers may delete the panel they run in, so code that calls out holds a LiveScope and looks at
 * it before touching a member again. Refreshes asked for while a modeless event is being handled
 * wait in a queue until the outermost dispatch ends. Item notices and command hooks reach the
 * panel through free functions that carry it as their owner pointer.
 */
#include "panels/panel_base.h"

#include "panels/panel_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/exceptions.h"
#include "panels/list_frames.h"
#include "panels/panel_builder.h"
#include "panels/panel_component.h"
#include "panels/sliders_gauges.h"
#include "panels/text_editors.h"
#include "panels/text_lists.h"
#include "panels/text_fields.h"
#include "platform/message_queue.h"
#include "platform/session_end.h"
#include "platform/window.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/panels/panel_windows.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"

namespace {

// Shown when a modeless dispatch fails; a failure within a modal run shows kOperationIncomplete
// instead.
constexpr const char* kInternalError =
    "An internal software error has occurred!\nPlease report this to Tovalin Tech Support.\n\n"
    "The last command failed.\nYou should save and exit, then restart.";
constexpr const char* kOperationIncomplete = "Operation incomplete.";
constexpr const char* kSpareIdentsUsedUp = "The panel has no control idents left.";
constexpr const char* kUnknownDialog = "Unknown dialog";

// The file commands a panel can keep from running while it is open: open,
// save, save as, save all, close and close all, revert, rename or move,
// change version, exit, and the laboratory server's log in, log out and
// open experiment.
constexpr int32_t kFileCommands[] = {7502, 7503, 7511, 7512, 7513, 7520, 7521, 7530, 7531, 7532,
                                     7540, 7541, 7550, 7551, 7552, 7560, 7561, 7660, 7661, 7663};

// Control event types (the window layer's queue entries).
bool is_text_event(int32_t kind) { return kind >= CE_CHARACTER && kind <= CE_TEXT_COMMIT; }
// Events after which a component's state may have changed.
bool updates_components(int32_t kind) {
  // This set differs from the one for controls: a resize counts here but not in updates_modeless,
  // while a drag and CE_WINDOW_37 count there but not here.
  return kind == CE_ACTION || kind == CE_DOUBLE_CLICK || kind == CE_RESIZE || kind == CE_SCROLL ||
         kind == CE_PART || is_text_event(kind);
}
// Events after which a modeless panel updates its controls.
bool updates_modeless(int32_t kind) {
  // The kind tested is that of the event as the panel holds it after the handlers ran, since they
  // receive the event by reference.
  return kind == CE_ACTION || kind == CE_DOUBLE_CLICK || kind == CE_DRAG || kind == CE_WINDOW_37 ||
         kind == CE_SCROLL || kind == CE_PART || is_text_event(kind);
}
// Events after which a modal run updates its controls, for the rest of
// the run.
bool updates_modal(int32_t kind) { return updates_modeless(kind) || kind == CE_RIGHT_PRESS; }

// Something that calls into a panel and must not touch it once the panel
// was deleted meanwhile: the panel's destructor marks every such scope.
struct LiveScope;

// The panels' own state: the scopes that are calling into panels, and the
// panels that item notices closed and that wait for the notices to end.
struct PanelBaseState {
  // Points at scope objects that live in running functions. Each enters itself when constructed
  // and leaves when destroyed, so nothing here is owned.
  std::vector<LiveScope*> scopes;
  // Panels in this list are deleted by panel_delete_closed_panels. A panel deleted by another
  // route first takes itself out in its destructor, which prevents a second delete.
  std::vector<CPanel*> closed;
  // Set while nobody can answer a panel.
  PanelUnansweredNote unanswered = nullptr;
};
PanelBaseState g_base;

// While it lives, the end of the session is not asked but ends the
// program; as it was afterwards.
class SessionEndUnanswered {
 public:
  // The earlier setting is kept rather than assumed true: in a modal run started from another one,
  // the inner object saves false and restores false, and only the outer one brings back the
  // original value.
  SessionEndUnanswered() : queried_(plat::sessionEndQueried()) { plat::setSessionEndQueried(false); }
  ~SessionEndUnanswered() { plat::setSessionEndQueried(queried_); }
  SessionEndUnanswered(const SessionEndUnanswered&) = delete;
  SessionEndUnanswered& operator=(const SessionEndUnanswered&) = delete;

 private:
  bool queried_;
};

// Hold one across every call that may delete the panel, and test gone afterwards before using any
// member. Scopes nest: if three functions on the stack are inside the same panel, its destructor
// marks all three. The list stores the scope's address, which is why a scope cannot be copied.
struct LiveScope {
  CPanel* panel;
  bool gone = false;
  explicit LiveScope(CPanel* p) : panel(p) { g_base.scopes.push_back(this); }
  ~LiveScope() { std::erase(g_base.scopes, this); }
  LiveScope(const LiveScope&) = delete;
  LiveScope& operator=(const LiveScope&) = delete;
};

// Without a placement the alert gets no anchor window.
void panel_alert(const char* message, const char* detail, const PlacementDesc* placement) {
  app_commands().mAlert(ALERT_ERROR, message, detail, placement ? placement->mAnchorWindow() : nullptr);
}

// Shows a handler's failure; false for a cancellation, which ends the
// operation quietly.
bool show_failure(std::exception_ptr failure, const char* message, const PlacementDesc* placement) {
  // Rethrowing is the way to sort a stored exception by type. The clauses are tried from the top,
  // so a cancellation is picked out before the general CTLException clause, and whatever has no
  // text of its own ends in the last one.
  try {
    std::rethrow_exception(failure);
  } catch (const CTLCanceledException&) {
    return false;
  } catch (const CTLException& e) {
    panel_alert(message, e.text(), placement);
  } catch (...) {
    panel_alert(message, nullptr, placement);
  }
  return true;
}

// '%' of a name placed into an alert format stands for itself.
std::string format_literal(const char* text) {
  // The name "50% view" comes out as "50%% view". A null name gives an empty string.
  std::string out;
  for (const char* c = text ? text : ""; *c; ++c) {
    out += *c;
    if (*c == '%') out += '%';
  }
  return out;
}

// Null at any link of the chain gives null, so callers also use this as the test for whether the
// panel has a native window at present.
plat::Window* native_of(const pnl* p) {
  return p && p->window && p->window->win ? p->window->win->handle : nullptr;
}

bool element_box(const PlacementPanel* panel, int ident, Imgbox* out);

// The placement of an alert beside one element of a panel.
struct ElementAnchor : PlacementPanel {
  const pnl* record = nullptr;
};

// The cast holds only because this function is installed on an ElementAnchor and nothing else;
// installing it on a plain PlacementPanel would read past the object. False means the element, or
// the record, is not there, and out is then left untouched.
bool element_box(const PlacementPanel* panel, int ident, Imgbox* out) {
  const pnl* p = static_cast<const ElementAnchor*>(panel)->record;
  const pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return false;
  *out = e->rect;
  return true;
}

// Goes down the whole subtree, so hiding a container also reaches windows embedded in elements
// several levels below it.
void show_embedded_below(pel* e, bool show) {
  if (pel_has_window(e)) pel::mShowEmbedded(e, show);
  for (int i = 0; i < e->child_count; ++i) show_embedded_below(e->children[i], show);
}

}  // namespace

// Life cycle.

CPanel::CPanel() : m_record(panel_create()) {}

// The scopes are marked first, so that a function further up the stack sees the deletion whatever
// the following steps call. Resources are released while the record still exists, because ending
// the modal grab needs its window; the record is closed only after that.
CPanel::~CPanel() {
  for (LiveScope* s : g_base.scopes)
    if (s->panel == this) s->gone = true;
  std::erase(g_base.closed, this);
  // Components outliving the panel must not reach back into it.
  for (CPanelComponent* c : m_components) c->m_panel = nullptr;
  if (m_record) m_record->state |= PNL_CLOSING;
  mReleaseResources();
  if (m_record) panel_close(m_record);
  m_record = nullptr;
  // However many waits are open, mBeginWait pushed a single cursor for them, so a single pop
  // settles the account.
  if (m_waitCount > 0) gfx_pop_cursor();
}

// Both the end of a modal run and the destructor come through here. Each step is guarded by its
// own flag or pointer, so a second pass finds nothing left to do; a resource added here needs the
// same kind of guard.
void CPanel::mReleaseResources() {
  mEndModalGrab();
  mDetachItem();
  mLeaveModalState();
  if (m_cursorPushed) {
    gfx_pop_cursor();
    m_cursorPushed = false;
  }
  mClearCommandRestriction();
  if (m_fileCommandsBlocked) mUnblockFileCommands();
}

// The flag is cleared before the call, so a release reached again from inside it does nothing.
void CPanel::mEndModalGrab() {
  if (!m_modalGrab) return;
  m_modalGrab = false;
  skel_end_modal(m_record ? m_record->window : nullptr);
}

void CPanel::mBuildIfEmpty() {
  // Two or more entries in the map count as built. A panel opened a second time therefore keeps
  // its controls, and mBuildControls and mAfterBuild do not run again.
  if (!m_record || m_record->control_map.size() >= 2) return;
  mBuildControls();
  mAfterBuild();
}

// True means that a window was already there and has been raised; the callers then give up their
// own opening.
bool CPanel::mRaiseIfOpen() {
  // Opening again would make a second window for the same record.
  if (!m_record || !m_record->window) return false;
  mRaiseWindow();
  return true;
}

// A focus that waited for the editor's window is set first, then the panel, its components and
// finally the refreshes get their turn. Each of these calls may delete the panel, hence the test
// after each one.
void CPanel::mOpenedSteps() {
  LiveScope live(this);
  if (m_editorFocus) mFocusEditor(m_editorFocus);
  mAfterOpen();
  if (live.gone) return;
  mNotifyComponentsOpened();
  if (live.gone) return;
  mUpdateControls();
  if (live.gone) return;
  mUpdateComponents();
}

// The panel stays after this returns, and its events arrive through mEventCallback. The wait
// cursor covers building and opening; m_cursorPushed records it so that mReleaseResources can pop
// it if the panel is deleted in between.
void CPanel::mShow(uint32_t open_flags) {
  if (mRaiseIfOpen()) return;
  LiveScope live(this);
  m_openFlags = open_flags;
  gfx_push_cursor(SK_WaitCursor);
  m_cursorPushed = true;
  mBuildIfEmpty();
  // When the build deleted the panel, its destructor has already popped the wait cursor, so
  // leaving without a pop keeps the cursor stack balanced.
  if (live.gone || !m_record) return;
  if (open_flags & PANEL_OPEN_STYLE4) {
    m_record->state_a |= PNL_A_OPEN_200;
    // Open flag 0x200 is the palette's (panel_open_palette).
    m_record->options |= PNL_OPTION_PALETTE;
  }
  // Zero from panel_open means success. The panel passes itself as the callback's argument, which
  // mEventCallback casts back.
  bool opened = panel_open(m_record, mEventCallback, this, open_flags) == 0;
  if (opened) panel_settle(m_record);
  if (live.gone) return;
  gfx_pop_cursor();
  m_cursorPushed = false;
  if (!opened) return;
  mOpenedSteps();
  if (live.gone || !m_record || !m_record->window) return;
  // With a run mode set and events not turned off, the panel's cursor goes onto the cursor stack
  // and stays until mReleaseResources pops it. Otherwise it becomes the default of this one
  // window, and only if a cursor was chosen.
  if (!(open_flags & PNL_OPEN_RUN_MODES) || (open_flags & PNL_OPEN_NO_EVENTS)) {
    if (m_cursorId) gvrwin_set_default_cursor(m_record->window, m_cursorId);
  } else {
    gfx_push_cursor(m_cursorId);
    m_cursorPushed = true;
  }
}

// Follows the same path as mShow, but the parent window is entered in the record before the
// controls are built and the panel opens. The palette option and the panel's own cursor are not
// handled here.
void CPanel::mShowInWindow(Gvrwin* window, uint32_t open_flags) {
  if (!m_record || mRaiseIfOpen()) return;
  LiveScope live(this);
  m_record->parent_window = window;
  m_openFlags = open_flags;
  gfx_push_cursor(SK_WaitCursor);
  m_cursorPushed = true;
  mBuildIfEmpty();
  if (live.gone || !m_record) return;
  bool opened = panel_open(m_record, mEventCallback, this, open_flags) == 0;
  if (opened) panel_settle(m_record);
  if (live.gone) return;
  gfx_pop_cursor();
  m_cursorPushed = false;
  if (opened) mOpenedSteps();
}

void CPanel::mShowDefault(bool wide) { mShow(wide ? uint32_t{PANEL_OPEN_WIDE} | PNL_OPEN_MODELESS : uint32_t{PNL_OPEN_MODELESS}); }

void CPanel::mShowFlags4() { mShow(PANEL_OPEN_FLAGS4); }

// Returns only when the run is over. The loop fetches each event itself through panel_run_modal,
// so the panel is opened with no callback. Afterwards the window is closed but the object remains,
// unless a handler deleted it, in which case the answer is PANEL_RESULT_CLOSED.
int CPanel::mRunModal(uint32_t open_flags) {
  // A panel that is open already cannot start a run of its own.
  if (mRaiseIfOpen()) return PANEL_RESULT_CLOSED;
  LiveScope live(this);
  m_openFlags = open_flags;
  mBuildIfEmpty();
  if (live.gone || !m_record) return PANEL_RESULT_CLOSED;
  // With a note installed no window is opened and no loop entered: the panel's text is handed to
  // the note and the run counts as closed. The controls have been built by then, so an override of
  // the text can draw on them.
  if (g_base.unanswered) {
    std::string message, detail;
    mUnansweredText(&message, &detail);
    g_base.unanswered(message.c_str(), detail.empty() ? nullptr : detail.c_str());
    m_modalResult = PANEL_RESULT_CLOSED;
    return m_modalResult;
  }
  // The main window cannot answer the end of the session under a modal
  // panel: from its opening to its end, SIGTERM and SIGHUP end the program
  // at once, as before the event loop.
  const SessionEndUnanswered unanswered_session_end;
  if (panel_open(m_record, nullptr, nullptr, open_flags) == 0) {
    panel_settle(m_record);
    if (live.gone) return PANEL_RESULT_CLOSED;
    mOpenedSteps();
    if (live.gone) return PANEL_RESULT_CLOSED;
  }
  // From here on a close request or a closed item leaves the panel alive, because this function
  // goes on using it after the handlers return.
  m_runningModally = true;
  gfx_push_cursor(SK_NormCursor);

  int result = PANEL_GO_ON;
  bool update_mark = false;
  bool cancelled = false;
  // Alerts of the run are placed beside the element of the event; the
  // anchor outlives each event's placement, failures included.
  ElementAnchor anchor;
  anchor.element_box = element_box;
  while (result != PANEL_STOP && result != PANEL_END_MODAL) {
    PlacementDesc placement{};
    placement.mClear();
    try {
      // The refresh happens at the top of the next round rather than in the catch block, so that
      // an exception thrown by it is caught by the same try.
      if (cancelled) {
        // A cancelled operation only refreshes what it may have changed.
        cancelled = false;
        mUpdateComponents();
        if (live.gone) break;
        mUpdateControls();
        if (live.gone) break;
      }
      if (!m_record || panel_run_modal(m_record) != 0) {
        // The window went without a choice being made.
        m_modalResult = PANEL_RESULT_CLOSED;
        break;
      }
      // Handlers get this copy, so what they change in it, such as the escape mark, does not reach
      // the record's queue entry.
      ControlEvent event = m_record->frames[0];
      // An ident of zero or less names no single control, so alerts are centred on the window; an
      // event with ident 12 places them beside element 12.
      if (event.ident <= 0) {
        place_centre_on(&placement, m_record->window);
      } else {
        anchor.record = m_record;
        anchor.window = m_record->window;
        place_beside_element(&placement, &anchor, event.ident);
      }
      mPreEvent(event, placement);
      if (live.gone) break;
      bool updating = false;
      result = mDispatchToComponents(event, placement, &updating);
      // Only PANEL_STOP from the components keeps the event from the panel's own handler. Any
      // other answer is replaced by what that handler returns.
      if (live.gone || result == PANEL_STOP) break;
      result = mDispatchToSlot(event, placement);
      if (live.gone) break;
      if (updates_modal(event.kind)) update_mark = true;
      if (result == PANEL_STOP || result == PANEL_END_MODAL) break;
      if (updating) mUpdateComponents();
      if (live.gone) break;
      if (update_mark && !m_noAutoUpdate) mUpdateControls();
      if (live.gone) break;
    } catch (...) {
      if (live.gone) break;
      // A cancellation keeps the run going, while a failure that was shown ends it with whatever
      // m_modalResult holds at that moment.
      if (!show_failure(std::current_exception(), kOperationIncomplete, &placement)) {
        cancelled = true;
        continue;
      }
      break;
    }
  }
  // Pops the SK_NormCursor pushed before the loop. It belongs to this call and not to the panel,
  // so it has to go even when the panel was deleted.
  gfx_pop_cursor();
  // A handler may have deleted the panel; its result went with it.
  if (live.gone) return PANEL_RESULT_CLOSED;

  // The grab ends and the resources go while the window still exists, since skel_end_modal is
  // given that window; mClose comes last.
  mEndModalGrab();
  mReleaseResources();
  if (m_record && m_record->window && !(open_flags & PNL_OPEN_NO_EVENTS)) panel_release_modal(m_record);
  mClose();
  m_runningModally = false;
  return m_modalResult;
}

// Closes the window only. The record and its controls stay, so the panel can be opened again
// without a new build.
void CPanel::mClose() {
  if (!m_record) return;
  panel_close_window(m_record);
  // What the closed window queued is stale: a run that ended early must
  // not hand its leftovers to the next opening.
  m_record->queue_count = 0;
}

// In a modal run the request is only noted, and the loop ends on PANEL_END_MODAL. Otherwise the
// panel deletes itself here, so an override that calls this must not touch a member afterwards and
// has to pass the answer on.
int CPanel::mOnCloseRequest(ControlEvent& /*event*/, PlacementDesc& /*placement*/) {
  m_modalResult = PANEL_RESULT_CLOSED;
  if (m_record) m_record->state |= PNL_CLOSING;
  if (m_runningModally) return PANEL_END_MODAL;
  delete this;
  return PANEL_STOP;
}

// Works without opening a window: the controls are built if need be and then measured. Without a
// record or a root the size stays 0 by 0.
void CPanel::mGetMinimumSize(int* width, int* height) {
  *width = *height = 0;
  mBuildIfEmpty();
  if (!m_record || !m_record->root) return;
  m_record->mResetLayout();
  m_record->mComputeLayout();
  *width = m_record->panel_width;
  *height = m_record->panel_height;
}

// Components.

int32_t CPanel::mTakeSpareIdents(int32_t count) {
  // The room left is found by subtraction because adding first could overflow. With the next ident
  // at INT32_MAX - 5, a count of 5 still passes and a count of 6 throws. The block handed out runs
  // from the returned ident to that ident plus count - 1; a count of 0 reserves nothing.
  if (count < 0 || count > INT32_MAX - m_nextSpareIdent) throw CTLException(kSpareIdentsUsedUp);
  const int32_t first = m_nextSpareIdent;
  m_nextSpareIdent += count;
  return first;
}

// The list holds bare pointers and does not delete them; the destructor merely clears their way
// back. A component that dies before the panel must be taken out with mRemoveComponent, or the
// next walk would use a dead pointer.
void CPanel::mAddComponent(CPanelComponent* component) {
  if (component) m_components.push_back(component);
}

// Also clears m_claiming, which would otherwise go on pointing at a component that has left.
void CPanel::mRemoveComponent(CPanelComponent* component) {
  auto it = std::find(m_components.begin(), m_components.end(), component);
  if (it == m_components.end()) return;
  m_components.erase(it);
  if (m_claiming == component) m_claiming = nullptr;
}

// Offers the event to every component that claims it until one answers PANEL_STOP. Without a stop,
// the answer is that of the last component called. A deleted panel is reported as PANEL_STOP as
// well, so callers stop in both cases.
int CPanel::mDispatchToComponents(ControlEvent& event, PlacementDesc& placement, bool* updating) {
  LiveScope live(this);
  m_claiming = nullptr;
  int result = PANEL_GO_ON;
  // A handler may remove components (or add them); the walk goes over the
  // ones registered when the event came, as long as they stay registered.
  std::vector<CPanelComponent*> order = m_components;
  // Walks from the newest to the oldest: with A, B and C added in that order, C is asked first and
  // A last.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    CPanelComponent* c = *it;
    // A pointer from the copied list may belong to a component that is already destroyed. It is
    // therefore compared with the current list before anything is called on it.
    if (std::find(m_components.begin(), m_components.end(), c) == m_components.end()) continue;
    if (!c->mOwnsEvent(event)) continue;
    m_claiming = c;
    // Copied because the handler receives the event by reference; the test for a needed update
    // below goes by the kind that was dispatched, even if the handler changed it.
    int32_t kind = event.kind;
    switch (kind) {
      case CE_ACTION:
      case CE_DOUBLE_CLICK: result = c->mOnControlEvent(event, placement); break;
      case CE_RIGHT_PRESS: result = c->mOnRightButton(event, placement); break;
      case CE_DRAG: result = c->mOnDragEvent(event, placement); break;
      case CE_WINDOW_37: result = c->mOnEvent8(event, placement); break;
      case PANEL_EVENT_11: result = c->mOnEvent11(event, placement); break;
      case CE_RESIZE: result = c->mOnEvent14(event); break;
      case CE_SCROLL: result = c->mOnScrollBarEvent(event, placement); break;
      case CE_PART: result = c->mOnSliderEvent(event, placement); break;
      default:
        if (is_text_event(kind)) result = c->mOnTextEvent(event, placement);
        break;
    }
    if (live.gone) return PANEL_STOP;
    if (updating && updates_components(kind)) *updating = true;
    if (result == PANEL_STOP) return PANEL_STOP;
  }
  return result;
}

int CPanel::mNotifyComponentsOpened() { return mCallComponents(&CPanelComponent::mOnOpened); }

int CPanel::mUpdateComponents() { return mCallComponents(&CPanelComponent::mUpdate); }

// Calls the components in the order they were added, the reverse of event dispatch, and returns
// the last one's answer. The guard is shared by the opening and update calls, so an update asked
// for from within mOnOpened is skipped too.
int CPanel::mCallComponents(int (CPanelComponent::*call)()) {
  // A component that opens or updates the panel again from inside the
  // call is not called back.
  if (m_notificationGuard) return 0;
  LiveScope live(this);
  ++m_notificationGuard;
  int result = 0;
  std::vector<CPanelComponent*> order = m_components;
  for (CPanelComponent* c : order) {
    if (std::find(m_components.begin(), m_components.end(), c) == m_components.end()) continue;
    result = (c->*call)();
    // The guard counter is not lowered here, because it was a member of the panel that is now
    // gone.
    if (live.gone) return result;
  }
  --m_notificationGuard;
  return result;
}

// Dispatch.

int CPanel::mDispatchToSlot(ControlEvent& event, PlacementDesc& placement) {
  // Kinds without a case fall to the default, which serves the text events and lets the rest pass
  // with PANEL_GO_ON.
  switch (event.kind) {
    case CE_ACTION:
    case CE_DOUBLE_CLICK: return mOnControlEvent(event, placement);
    case CE_ESCAPE:
      // Marks the event so that an override of the close handler can tell Escape from the other
      // ways of closing.
      event.extra |= CE_FLAG_FROM_ESCAPE;
      return mOnCloseRequest(event, placement);
    case CE_NO_MEMORY:
    case CE_QUIT: return mOnCloseRequest(event, placement);
    case CE_RIGHT_PRESS: return mOnRightButton(event, placement);
    case CE_DRAG: return mOnDragEvent(event, placement);
    case CE_WINDOW_37: return mOnEvent8(event, placement);
    case PANEL_EVENT_11: return mOnEvent11(event, placement);
    case CE_RESIZE: return mOnEvent14(event, placement);
    case CE_SCROLL: return mOnScrollBarEvent(event, placement);
    case CE_PART: return mOnSliderEvent(event, placement);
    case CE_ACTIVE:
    case CE_INACTIVE:
    case CE_ENTER:
    case CE_LEAVE:
    case CE_WINDOW_35: return mOnOtherEvent(event, placement);
    default: return is_text_event(event.kind) ? mOnTextEvent(event, placement) : PANEL_GO_ON;
  }
}

// A callback for a record that is no longer this panel's is ignored.
int CPanel::mEventCallback(pnl* record, void* panel) {
  auto* self = static_cast<CPanel*>(panel);
  if (!self || !record || self->m_record != record) return PANEL_GO_ON;
  return self->mModelessDispatch();
}

int CPanel::mModelessDispatch() {
  LiveScope live(this);
  // While the depth is above zero, mRefreshControl queues its work instead of doing it under a
  // running handler.
  ++m_dispatchDepth;
  ControlEvent event = m_record->frames[0];
  PlacementDesc placement = mPlacementOverPanel();
  int result = PANEL_GO_ON;
  bool failed = false;
  bool updating = false;
  try {
    mPreEvent(event, placement);
    if (!live.gone) result = mDispatchToComponents(event, placement, &updating);
    if (!live.gone && result != PANEL_STOP) result = mDispatchToSlot(event, placement);
  } catch (...) {
    // A cancellation leaves failed at false, so the refreshes below still run and show what the
    // operation had changed before it stopped. A failure that was shown skips the ordinary ones.
    failed = show_failure(std::current_exception(), kInternalError, nullptr);
  }
  // A handler that deleted the panel answers 1; nothing here touches it.
  if (live.gone) return PANEL_STOP;
  // Whatever the handlers answered, this event is over: refreshes queued
  // meanwhile must not wait for an end that never comes.
  --m_dispatchDepth;
  try {
    // When queued refreshes ran, they have already updated components and controls, so the
    // ordinary updates are left out.
    if (mRunDeferred(live.gone)) return live.gone ? PANEL_STOP : result;
    if (failed || result == PANEL_STOP) return result;
    if (updating) mUpdateComponents();
    if (!live.gone && updates_modeless(event.kind) && !m_noAutoUpdate) mUpdateControls();
  } catch (...) {
    show_failure(std::current_exception(), kInternalError, nullptr);
  }
  return live.gone ? PANEL_STOP : result;
}

// The flag comes by reference because it can change during the calls made here; a copy would go on
// saying that the panel exists. True means that queued work was done, even if the panel went
// meanwhile.
bool CPanel::mRunDeferred(const bool& gone) {
  bool ran = false;
  // In an event handled inside another one the depth falls from 2 to 1, so the queue waits for the
  // outer event. Each entry is removed before it is processed, and the updates and the drawing
  // follow once for the whole queue.
  while (m_dispatchDepth == 0 && !m_deferred.empty()) {
    Deferred d = m_deferred.front();
    m_deferred.erase(m_deferred.begin());
    mRefreshControl(d.ident, false);
    ran = true;
  }
  if (!ran) return false;
  mUpdateComponents();
  if (gone) return true;
  mUpdateControls();
  if (gone) return true;
  if (m_record) {
    m_record->state &= ~PNL_REFRESH_DEFERRED;
    panel_draw_all(m_record);
  }
  return true;
}

// Refresh.

void CPanel::mQueueRefresh(int32_t ident, bool full) {
  m_deferred.push_back({ident, full});
  if (m_record) m_record->state |= PNL_REFRESH_DEFERRED;
}

// Without a window, or while the panel cannot draw, the request is dropped and not queued. A full
// refresh outside a dispatch goes through settling, mAfterOpen and the components' opening call
// again, so those must bear being run more than once.
void CPanel::mRefreshControl(int32_t ident, bool full) {
  if (!m_record || !m_record->window || (m_record->state & PNL_CANNOT_DRAW)) return;
  if (m_dispatchDepth > 0) {
    mQueueRefresh(ident, full);
  } else {
    panel_relayout_element(m_record, ident);
    if (full) {
      LiveScope live(this);
      panel_settle(m_record);
      if (live.gone) return;
      mAfterOpen();
      if (live.gone) return;
      mNotifyComponentsOpened();
      if (live.gone) return;
    }
  }
}

// Gives back the element's size after a new layout, or 0 by 0 for an unknown ident.
void CPanel::mRelayoutControl(int32_t ident, int* width, int* height) {
  *width = *height = 0;
  pel* e = mFind(ident);
  if (!e) return;
  // A member of a group sizes the others: all of them are measured again.
  if (pel_in_group(e)) m_record->mResetLayout();
  else pel_reset_layout(e);
  m_record->state &= ~PNL_LAID_OUT;
  panel_layout(m_record);
  *width = e->width;
  *height = e->height;
}

void CPanel::mRefitWindow() {
  if (!native_of(m_record)) return;
  panel_fit_to_window(m_record, m_record->window->win->width, m_record->window->win->height);
  // The size each element got from the fit becomes its new minimum, so the fitted sizes are the
  // starting point for later layouts.
  for (pel* e : m_record->mAllPels()) {
    e->min_width = e->width;
    e->min_height = e->height;
  }
}

// Controls.

pel* CPanel::mFind(int32_t ident) const { return m_record ? m_record->mFindPel(ident) : nullptr; }

void CPanel::mSetDefaultControl(int32_t ident) {
  if (m_record) m_record->default_ident = ident;
}

void CPanel::mSetCancelControl(int32_t ident) {
  if (m_record) m_record->cancel_ident = ident;
}

void CPanel::mSetPlacement(const PlacementDesc* placement) {
  if (!m_record) return;
  // The window layer's rule: a copy, or with none the centred placement.
  PlacementPanel set{};
  panel_set_placement(&set, placement);
  m_record->placement = set.placement;
}

PlacementDesc CPanel::mPlacementOverPanel() const {
  PlacementDesc d{};
  d.mClear();
  place_centre_on(&d, m_record ? m_record->window : nullptr);
  return d;
}

PlacementDesc CPanel::mGetPlacementAt(uint32_t alignment) const {
  PlacementDesc d{};
  d.mClear();
  place_align_to(&d, m_record ? m_record->window : nullptr, alignment);
  return d;
}

// The record keeps the title for a later opening; a window that is already there has to be given
// it separately.
void CPanel::mSetTitle(const char* text) {
  if (!m_record) return;
  panel_set_title(m_record, text);
  if (plat::Window* w = native_of(m_record)) plat::setTitle(w, text ? text : "");
}

void CPanel::mSetTitleFromCommand(int32_t code) { mSetTitle(mMakeTitle(code).c_str()); }

// A command named "Fit" with an item "Run 1" gives "Fit - Run 1". A code without menu text gives
// "Unknown dialog", to which the item's name is still added.
std::string CPanel::mMakeTitle(int32_t code) const {
  std::string title = kUnknownDialog;
  const char* label = fun_menu_text(code);
  if (label && *label) {
    char name[FUN_NAME_SIZE];
    fun_command_name(code, name, sizeof name);
    title = name;
  }
  if (m_item) title += " - " + panel_item_claims().mItemName(m_item);
  return title;
}

void CPanel::mRaiseWindow() {
  if (m_record) panel_raise(m_record);
}

void CPanel::mShowWindow(bool show) {
  if (m_record && m_record->window) m_record->window->mShowHide(show);
}

void CPanel::mGetWindowPosition(int* x, int* y) const {
  *x = *y = 0;
  if (!m_record || !m_record->window || !m_record->window->win) return;
  *x = m_record->window->win->screen_box.first.x;
  *y = m_record->window->win->screen_box.first.y;
}

// The position is stored for the record; a window that is open is not moved here. The frame's
// insets are taken off first: with insets of 4 and 20, the position 100, 100 is stored as 96, 80.
void CPanel::mSetWindowPosition(int x, int y) {
  if (!m_record) return;
  Imgbox insets{};
  gfx_frame_insets(&insets, PANEL_WINDOW_FLAGS);
  m_record->stored_position = {x - insets.first.x, y - insets.first.y};
  m_record->position_stored = true;
  m_record->state_a |= PNL_A_POSITION_STORED;
}

// The size becomes the record's minimum in any case; an open window is also resized at once.
void CPanel::mSetWindowSize(int width, int height) {
  if (!m_record) return;
  m_record->min_width = width;
  m_record->min_height = height;
  if (native_of(m_record)) m_record->window->mSetSize(width, height, true);
}

void CPanel::mSetChecked(int32_t ident, bool on) {
  if (mFind(ident)) panel_set_element_on(m_record, ident, on, true, true);
}

bool CPanel::mIsChecked(int32_t ident) const {
  const pel* e = mFind(ident);
  return e && (e->state & PEL_ON);
}

// An ident without an element is answered for the window alone, so the result is then true
// whenever the window itself is showing and no refresh is pending.
bool CPanel::mIsControlShown(int32_t ident) const {
  if (!m_record || !native_of(m_record) || !m_record->window->gc || !plat::isVisible(native_of(m_record)))
    return false;
  if (m_record->state & (PNL_CANNOT_DRAW | PNL_CLOSING | PNL_REFRESH_DEFERRED)) return false;
  const pel* e = mFind(ident);
  return !e || pel_is_visible_state(e->state);
}

void CPanel::mSelectControl(int32_t ident) {
  if (mFind(ident)) panel_element_key(m_record, ident);
}

void CPanel::mEnableControl(int32_t ident, bool on) {
  if (pel* e = mFind(ident)) pel_enable(m_record, e, on, true);
}

// False covers an unknown ident too, so it does not prove that a disabled control exists.
bool CPanel::mIsEnabled(int32_t ident) const {
  const pel* e = mFind(ident);
  return e && !(e->state & PEL_DISABLED);
}

void CPanel::mSetHighlight(int32_t ident, bool on) {
  // The highlighted look is the window layer's current mark.
  if (pel* e = mFind(ident)) pel_change_flags(m_record, e, on, false, PEL_CURRENT);
}

void CPanel::mHideControl(int32_t ident, bool hide) {
  pel* e = mFind(ident);
  if (!e) return;
  // Embedded windows are switched one by one, because the call for the element names only the
  // element itself.
  show_embedded_below(e, !hide);
  if (hide) panel_hide_element(m_record, ident, true);
  else panel_show_element(m_record, ident, true);
}

void CPanel::mCollapseControl(int32_t ident, bool collapse) {
  if (mFind(ident)) panel_collapse_element(m_record, ident, collapse, true);
}

// Works on the hover mark, where mSetHighlight works on the current one.
void CPanel::mSetControlFlag(int32_t ident, bool on) {
  if (pel* e = mFind(ident)) pel_change_flags(m_record, e, on, true, PEL_HOVER);
}

// Sets the pointer flag as well as disabling the root; mEnableInput has to undo both.
void CPanel::mDisableInput() {
  if (!m_record) return;
  m_record->state_a |= PNL_A_IGNORES_POINTER;
  pel_enable(m_record, m_record->root, false, true);
}

void CPanel::mEnableInput() {
  if (!m_record) return;
  m_record->state_a &= ~PNL_A_IGNORES_POINTER;
  pel_enable(m_record, m_record->root, true, true);
}

// Ident 0 takes the focus away from the text fields. Text fields, text inputs and editors each
// have their own way of taking it, and any other kind of control is ignored.
void CPanel::mSetFocus(int32_t ident, int how) {
  if (!m_record) return;
  if (ident == 0) {
    textfield_set_focus_pel(m_record, nullptr, how);
    return;
  }
  pel* e = mFind(ident);
  if (textfield_state(e)) textfield_set_focus_pel(m_record, e, how);
  else if (e && e->kind == PEL_TEXT_INPUT) panel_set_focus(m_record, e);
  else if (texteditor_record(e)) mFocusEditor(ident);
}

// An editor types into a window of its own, which exists once the panel is
// open: until then the focus waits for the opening.
void CPanel::mFocusEditor(int32_t ident) {
  pel* e = mFind(ident);
  // Asked for editor 12 before the opening, this keeps 12; mOpenedSteps then calls again, finds
  // the window, resets the field to 0 and sets the focus.
  m_editorFocus = e && e->embedded && e->embedded->win ? 0 : ident;
  if (!m_editorFocus) texteditor_focus(m_record, e);
}

// The answer without a focus is -1, because 0 is the ident of the root.
int32_t CPanel::mGetFocusIdent() const {
  return m_record && m_record->focus ? m_record->focus->ident : -1;
}

void CPanel::mReleasePress(bool knob_too) {
  if (!m_record) return;
  if (pel* e = m_record->pressed) {
    // The record forgets the element before it is redrawn, so the redraw finds nothing pressed any
    // more.
    m_record->pressed = nullptr;
    if (e->state & PEL_PRESSED) {
      e->state &= ~PEL_PRESSED;
      panel_redraw_pel(m_record, e);
    }
  }
  if (knob_too) panel_release_part(m_record);
}

// A gauge keeps its value in a record of its own; for other elements the fraction is stored as
// given, with no limit to the range 0 to 1.
void CPanel::mSetProgress(int32_t ident, float fraction) {
  pel* e = mFind(ident);
  if (!e) return;
  if (gauge_record(e)) {
    panel_set_gauge(m_record, ident, fraction);
    return;
  }
  e->fraction = fraction;
  panel_redraw_pel(m_record, e);
}

void CPanel::mSetProgressCount(int32_t ident, int done, int total) {
  // 3 of 4 gives 0.75. A total of zero or less gives 0 and avoids the division.
  mSetProgress(ident, total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f);
}

void CPanel::mScrollToControl(int32_t list_ident, int32_t element_ident) {
  if (m_record) panel_scroll_to_pel(m_record, list_ident, element_ident);
}

// Text lists answer with a line, other lists with a child row. 0 stands for the top, but also for
// an unknown ident or a list whose scroll bar is not shown.
int CPanel::mGetListScrollRow(int32_t ident) const {
  const pel* list = mFind(ident);
  if (!list || !list_scroll_bar_shown(list)) return 0;
  if (const TextListRecord* t = textlist_record(list)) return t->first_line;
  return list->first_row;
}

void CPanel::mScrollListTo(int32_t ident, int row) {
  pel* list = mFind(ident);
  if (!list) return;
  const TextListRecord* t = textlist_record(list);
  int count = t ? t->total_lines : list->child_count;
  // With 10 rows, 25 becomes 9 and -3 becomes 0. The inner max matters for an empty list: the
  // upper limit would be -1, below the lower one, which std::clamp does not allow.
  pnl_scroll_list_frame(m_record, list, std::clamp(row, 0, std::max(count - 1, 0)), true);
}

// Answers for these two kinds only; other elements give null even when they have an embedded
// window, as an editor does.
Gvrwin* CPanel::mGetControlWindow(int32_t ident) const {
  const pel* e = mFind(ident);
  return e && (e->kind == PEL_GRAPHICS_FRAME || e->kind == PEL_BUTTON_WINDOW) ? e->embedded : nullptr;
}

WindowGroup* CPanel::mGetControlObject(int32_t ident) const {
  Gvrwin* w = mGetControlWindow(ident);
  return w ? w->group : nullptr;
}

void CPanel::mRemoveControl(int32_t ident) {
  // The root is the panel itself, never one of its controls.
  if (ident == 0 || !mFind(ident)) return;
  PanelBuilder(this, ident, PanelBuilder::WithParent{}).mRemoveElement();
}

void CPanel::mRedrawControlWindow(int32_t ident) {
  if (Gvrwin* w = mGetControlWindow(ident)) skel_redraw_all(w);
}

// There is one relay per element, and a second call refills it. A null function takes the callback
// away but keeps the relay for later use.
void CPanel::mSetControlEventCallback(int32_t ident, handler_callback function, void* object, int32_t value) {
  pel* e = mFind(ident);
  if (!e || !pel_has_window(e)) return;
  Relay* relay = nullptr;
  for (auto& r : m_relays)
    if (r->element == e) relay = r.get();
  if (!relay) {
    // The relays are allocated one by one because the window layer keeps their addresses; stored
    // directly in the vector, they would move when it grows.
    m_relays.push_back(std::make_unique<Relay>());
    relay = m_relays.back().get();
    relay->element = e;
  }
  relay->function = function;
  relay->object = object;
  relay->value = value;
  pel_set_window_event_callback(e, function ? mRelayControlEvent : nullptr, relay, 0);
}

// Events for a control that is not active are passed over without reaching the callback. For the
// others a temporary entry is made, so the callback sees its own object and value and not the
// relay.
int CPanel::mRelayControlEvent(PanelEvent* event, HandlerEntry* entry) {
  auto* relay = static_cast<Relay*>(entry->owner);
  if (!relay || !relay->function || !pel_is_active(relay->element)) return HANDLER_GO_ON;
  HandlerEntry forwarded(relay->function, relay->object, relay->value, "panel control");
  return forwarded.mCall(event);
}

// Goes to the window layer directly, without a relay, so the check for an active control does not
// apply to drawing. An open window is exposed at once to show the new drawing.
void CPanel::mSetControlDrawCallback(int32_t ident, handler_callback function, void* object, int32_t value) {
  pel* e = mFind(ident);
  if (!e || !pel_has_window(e)) return;
  pel_set_window_draw_callback(e, function, object, value);
  if (native_of(m_record) && e->embedded) skel_expose_all(e->embedded);
}

void CPanel::mGetControlWindowSize(int32_t ident, int* width, int* height) const {
  const pel* e = mFind(ident);
  bool window = e && pel_has_window(e);
  *width = window ? e->window_width : 0;
  *height = window ? e->window_height : 0;
}

void CPanel::mSetControlWindowWidth(int32_t ident, int width) {
  pel* e = mFind(ident);
  // Only the stored width changes here. The field has 16 bits, so widths must stay at or below
  // 32767.
  if (e && pel_has_window(e)) e->window_width = static_cast<int16_t>(width);
}

void CPanel::mSetControlWindowHeight(int32_t ident, int height) {
  pel* e = mFind(ident);
  if (e && pel_has_window(e)) e->window_height = static_cast<int16_t>(height);
}

// For a window of 200 by 100, an origin of 10, 5 and a corner of 150, 140 give 210 by 140: the
// larger of corner and shifted size counts on each axis. The answer is 3 when the size changed and
// 0 when it did not or there is no such window.
int CPanel::mGrowControlWindow(int32_t ident, const Imgloc& origin, const Imgloc& corner) {
  pel* e = mFind(ident);
  if (!e || !pel_has_window(e)) return 0;
  int w = std::max<int>(corner.x, origin.x + e->window_width);
  int h = std::max<int>(corner.y, origin.y + e->window_height);
  if (w == e->window_width && h == e->window_height) return 0;
  e->window_width = static_cast<int16_t>(w);
  e->window_height = static_cast<int16_t>(h);
  return 3;
}

// On a panel 300 wide, a pointer at 280 gives -20, and a resize to 360 gives 60. If no user size
// is recorded, the size in the entry is used.
void CPanel::mGetPointerOffset(int* x, int* y) const {
  *x = *y = 0;
  if (!m_record) return;
  // A resize entry carries the window's size where others carry the
  // pointer: the offset is what the window gained over the panel. Entries
  // are handled after the window may have been sized again, so the size the
  // user gave it last counts.
  const ControlEvent& e = m_record->frames[0];
  if (e.kind == CE_RESIZE) {
    *x = (m_record->user_width > 0 ? m_record->user_width : e.width) - m_record->panel_width;
    *y = (m_record->user_height > 0 ? m_record->user_height : e.height) - m_record->panel_height;
    return;
  }
  *x = e.x - m_record->panel_width;
  *y = e.y - m_record->panel_height;
}

void CPanel::mLinkWindowEvents(CPanel* other) {
  if (!m_record || !m_record->window || !other || !other->m_record) return;
  gvrwin_link_panel(other->m_record, m_record->window);
}

// A null filter changes nothing, so a filter can be replaced here but not taken away.
void CPanel::mSetFocusFilter(panel_focus_filter filter, void* argument) {
  if (!m_record || !filter) return;
  m_record->focus_filter = filter;
  m_record->focus_filter_argument = argument;
  m_record->state_a |= PNL_A_FOCUS_FILTER;
}

void CPanel::mSetKeyFilter(panel_key_filter filter, void* argument) {
  if (!m_record || !filter) return;
  m_record->key_filter = filter;
  m_record->key_filter_argument = argument;
  m_record->state_a |= PNL_A_KEY_FILTER;
}

// Waits nest: only the first begin pushes the cursor, and only the matching last end pops it.
void CPanel::mBeginWait() {
  if (m_waitCount++ == 0) gfx_push_cursor(SK_WaitCursor);
}

void CPanel::mEndWait() {
  // An end without a begin would pop a cursor someone else pushed.
  if (m_waitCount <= 0) return;
  if (m_waitCount == 1) gfx_pop_cursor();
  --m_waitCount;
}

// Entering twice counts once. The state is left by mLeaveModalState, at the latest when
// mReleaseResources runs.
void CPanel::mEnterModalState() {
  if (m_modalStatePushed) return;
  fun_modal_state(1, true);
  m_modalStatePushed = true;
}

void CPanel::mLeaveModalState() {
  if (!m_modalStatePushed) return;
  fun_modal_state(0, false);
  m_modalStatePushed = false;
}

// Needs an open window, otherwise no timer is started. All timers of a panel share this one
// callback and are told apart by their id.
void CPanel::mStartTimer(uint32_t id, uint32_t milliseconds) {
  plat::Window* w = native_of(m_record);
  if (!w) return;
  m_record->timer_callback = mTimerCallback;
  m_record->timer_panel = this;
  plat::setTimer(w, id, milliseconds);
}

void CPanel::mStopTimer(uint32_t id) {
  if (plat::Window* w = native_of(m_record)) plat::killTimer(w, id);
}

// The newest component is called first and the panel last. Each gets every timer's id, so a
// handler has to check whether the id is its own.
void CPanel::mTimerCallback(void* owner, uint32_t timer_id) {
  auto* panel = static_cast<CPanel*>(owner);
  if (!panel) return;
  LiveScope live(panel);
  std::vector<CPanelComponent*> order = panel->m_components;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto& now = panel->m_components;
    if (std::find(now.begin(), now.end(), *it) == now.end()) continue;
    (*it)->mOnTimer(timer_id);
    if (live.gone) return;
  }
  panel->mOnTimer(timer_id);
}

// Workset item.

void CPanel::mAttachItem(Wsitem* item) {
  // Attaching the same item again keeps the claim and m_itemClosed as they are. A null item goes
  // on, and so serves to detach the present one.
  if (item == m_item && item) return;
  mDetachItem();
  m_itemClosed = false;
  // The item is kept only under a claim: a bare pointer would outlive it.
  if (item && panel_item_claims().mWatch(item, panel_item_notify, this)) m_item = item;
}

void CPanel::mDetachItem() {
  if (!m_item) return;
  Wsitem* item = m_item;
  // Cleared before the claim is released, so that anything called back during the release finds
  // the panel without an item.
  m_item = nullptr;
  panel_item_claims().mRelease(item, panel_item_notify, this);
}

// The panel's own handler comes first and may delete the panel. For a closed or destroyed item the
// panel is then marked and its deletion put off, and for a changed one only mOnItemChanged
// follows.
void panel_item_notify(int notice, Wsitem* item, void* owner) {
  auto* panel = static_cast<CPanel*>(owner);
  if (!panel) return;
  LiveScope live(panel);
  panel->mOnItemNotify(notice, item);
  if (live.gone) return;
  if (notice == PANEL_ITEM_DESTROYED || notice == PANEL_ITEM_CLOSED) {
    panel->m_itemClosed = true;
    // A destroyed item drops its claims itself and is gone after the walk.
    if (notice == PANEL_ITEM_DESTROYED && item == panel->m_item) panel->m_item = nullptr;
    if (panel->m_record) panel->m_record->state |= PNL_CLOSING;
    // mRunModal is still using the panel further up the stack, so it is marked but not queued for
    // deletion.
    if (panel->m_runningModally) return;
    // The walk that called here still reads the claim list, so the panel
    // goes once it is over.
    if (std::find(g_base.closed.begin(), g_base.closed.end(), panel) == g_base.closed.end())
      g_base.closed.push_back(panel);
    panel_item_claims().mAfterNotices(panel_delete_closed_panels);
  } else if (notice == PANEL_ITEM_CHANGED || notice == PANEL_ITEM_REDRAW) {
    panel->mOnItemChanged(item);
  }
}

void panel_delete_closed_panels() {
  // The list is read anew in each round, because a destructor takes its own panel out of the same
  // list and may cause others to enter or leave. Iterators held across the delete would not
  // survive that.
  while (!g_base.closed.empty()) {
    CPanel* panel = g_base.closed.front();
    g_base.closed.erase(g_base.closed.begin());
    delete panel;
  }
}

PanelClaimRecord panel_item_watch_record(CPanel* panel) { return {panel_item_notify, panel}; }

bool panel_is_watching_item(const Wsitem* item, const CPanel* panel) {
  return item && panel && panel_item_claims().mHasClaim(item, panel_item_notify, panel);
}

// Command exclusion.

void CPanel::mRestrictCommands(uint32_t mask, const int32_t* codes, int count, const char* window_name) {
  // The old restriction goes first, so its hook is not added twice and its codes do not linger
  // when this call brings none.
  mClearCommandRestriction();
  m_allowedMask = mask;
  if (codes && count > 0) m_allowedCodes.assign(codes, codes + count);
  // For a window named "Plot" the text reads "%s may not be used while the", then "Plot window is
  // open." on the next line. The %s stays in for the command's name, and doubling the signs in the
  // window's name keeps it the only placeholder.
  m_restrictionMessage =
      "%s may not be used while the\n" + format_literal(window_name) + " window is open.";
  fun_add_hook(panel_restrict_hook, this, FUN_HOOK_BEFORE, "panel restriction");
  m_restricted = true;
}

void CPanel::mClearCommandRestriction() {
  if (m_restricted) fun_remove_hook(panel_restrict_hook, this);
  m_restricted = false;
  m_allowedMask = 0;
  m_allowedCodes.clear();
  m_restrictionMessage.clear();
}

void CPanel::mBlockFileCommands() {
  // Takes away a hook that is already there, so blocking twice still leaves one for
  // mUnblockFileCommands to remove.
  mUnblockFileCommands();
  fun_add_hook(panel_function_code_hook, this, FUN_HOOK_BEFORE, "panel file commands");
  m_fileCommandsBlocked = true;
}

void CPanel::mUnblockFileCommands() {
  if (m_fileCommandsBlocked) fun_remove_hook(panel_function_code_hook, this);
  m_fileCommandsBlocked = false;
}

// The nonzero answer is what tells a refusal from the 0 with which the hooks let a command pass.
// The panel is raised so that the user sees which window stands in the way.
int CPanel::mRefuseCommand(CommandRecord* record) {
  fun_not_available(record, m_restrictionMessage.c_str(), nullptr);
  mRaiseWindow();
  return -1;
}

// Refuses whatever is not expressly allowed. A command passes if its origin is ungated, if it
// shares at least one flag with the mask, or if its code is listed: with mask 6, flags of 4 pass
// and flags of 1 need a listed code.
int panel_restrict_hook(CommandRecord* record, void* owner) {
  auto* panel = static_cast<CPanel*>(owner);
  if (!panel || !record || record->origin == FUN_ORIGIN_UNGATED) return 0;
  if (record->flags & panel->m_allowedMask) return 0;
  const auto& codes = panel->m_allowedCodes;
  if (std::find(codes.begin(), codes.end(), record->code) != codes.end()) return 0;
  return panel->mRefuseCommand(record);
}

// Works the other way round from panel_restrict_hook: the listed codes are refused and everything
// else passes.
int panel_function_code_hook(CommandRecord* record, void* owner) {
  auto* panel = static_cast<CPanel*>(owner);
  if (!panel || !record || record->origin == FUN_ORIGIN_UNGATED) return 0;
  if (std::find(std::begin(kFileCommands), std::end(kFileCommands), record->code) == std::end(kFileCommands))
    return 0;
  return panel->mRefuseCommand(record);
}

// The detail is cleared here, and mRunModal passes an empty one on as null.
void CPanel::mUnansweredText(std::string* message, std::string* detail) const {
  *message = m_record && m_record->title && !m_record->title->empty() ? *m_record->title : kUnknownDialog;
  detail->clear();
}

void panel_set_unanswered_note(PanelUnansweredNote note) { g_base.unanswered = note; }
PanelUnansweredNote panel_unanswered_note() { return g_base.unanswered; }

// Forgets the panels waiting for deletion without deleting them. The scopes are left alone, since
// each running one takes itself out when it ends.
void panel_base_reset() {
  g_base.closed.clear();
  g_base.unanswered = nullptr;
  panel_item_claims_reset();
  textfield_reset();
}
