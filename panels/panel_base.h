// The base class of every dialog, tool panel, wizard and popup: it owns one
// panel record, opens it modelessly or runs it modally, and hands the
// record's control events to its components and then to its own virtual
// operations. It also carries the everyday control operations, timers, a
// nested wait cursor, the attachment of one workset item and the exclusion
// of commands while the panel is open.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "panels/panel_item_claims.h"
#include "window/panels/panel_desc.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

class CPanelComponent;
class Gvrwin;
class WindowGroup;
struct CommandRecord;

// What handlers answer: go on, stop (the panel may be gone; nothing may
// touch it), end the modal run.
enum : int { PANEL_GO_ON = 0, PANEL_STOP = 1, PANEL_END_MODAL = 6 };
// The modal result of a panel closed without a choice (Escape, close box,
// Cancel).
constexpr int PANEL_RESULT_CLOSED = -2;

// Open flags the panel class gives meaning to beside the window layer's
// (PNL_OPEN_MODELESS 2, the pointer-grabbing PNL_OPEN_RUN_MODES, and
// PNL_OPEN_NO_EVENTS for a panel without an event loop of its own).
enum : uint32_t {
  PANEL_OPEN_FLAGS4 = 0x4,
  PANEL_OPEN_STYLE4 = 0x200,
  PANEL_OPEN_WIDE = 0x400000,
};

// The window layer's control event 11, which has a slot of its own.
constexpr int32_t PANEL_EVENT_11 = 11;
// State flag C of a refresh that is running.
constexpr uint32_t PNL_REFRESHING = 0x100;
using panel_focus_filter = bool (*)(pnl* p, pel* from, pel* to, void* argument);
using panel_key_filter = int (*)(pnl* p, PanelEvent* e, void* argument);
// A control event of type 3 that came from Escape.
constexpr uint32_t CE_FLAG_FROM_ESCAPE = 0x1000;

// A claim record as the workset keeps it for a watching panel.
struct PanelClaimRecord {
  ws_watch_callback callback;
  void* owner;
};

// Fixed control idents stay below this; the idents from it on are handed
// out by CPanel::mTakeSpareIdents.
constexpr int32_t kPanelFirstSpareIdent = int32_t{1} << 30;

class CPanel {
 public:
  CPanel();
  // Closes and frees the record; a panel deleted inside one of its own
  // handlers is noticed by the dispatch that called the handler.
  virtual ~CPanel();
  CPanel(const CPanel&) = delete;
  CPanel& operator=(const CPanel&) = delete;

  // The 21 operations in their declared order (the destructor first).
  virtual void mBuildControls() = 0;
  virtual void mAfterBuild() {}
  virtual void mAfterOpen() {}
  virtual void mUpdateControls() {}
  virtual void mPreEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) {}
  virtual int mOnControlEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnTextEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  // The default close: result -2; ends a modal run, deletes a modeless panel.
  virtual int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement);
  virtual int mOnEvent14(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnSliderEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnScrollBarEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnOtherEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnEvent11(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnEvent8(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnUnroutedEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnDragEvent(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual int mOnRightButton(ControlEvent& /*event*/, PlacementDesc& /*placement*/) { return 0; }
  virtual void mOnItemChanged(Wsitem* /*item*/) {}
  virtual void mOnItemNotify(int /*notice*/, Wsitem* /*item*/) {}
  virtual void mOnTimer(uint32_t /*timer_id*/) {}
  // What the panel asks, for a process that nobody answers (see
  // panel_set_unanswered_note): its title; an alert gives its message and
  // detail.
  virtual void mUnansweredText(std::string* message, std::string* detail) const;

  // Life cycle.
  void mReleaseResources();
  void mShow(uint32_t open_flags);
  void mShowInWindow(Gvrwin* window, uint32_t open_flags);
  void mShowDefault(bool wide = false);
  void mShowFlags4();
  int mRunModal(uint32_t open_flags);
  void mClose();
  void mGetMinimumSize(int* width, int* height);

  // Components.
  // The first of `count` idents above every fixed control ident, for a
  // component that outgrows its own range (a list of very many rows);
  // never handed out twice by the panel. Throws CTLException when the
  // idents run out.
  int32_t mTakeSpareIdents(int32_t count);
  void mAddComponent(CPanelComponent* component);
  void mRemoveComponent(CPanelComponent* component);
  // A panel that answers for the failures of its components (a wizard for
  // its pages) takes the walk in hand around the base one.
  virtual int mDispatchToComponents(ControlEvent& event, PlacementDesc& placement, bool* updating);
  int mNotifyComponentsOpened();
  int mUpdateComponents();
  const std::vector<CPanelComponent*>& mComponents() const { return m_components; }
  CPanelComponent* mClaimingComponent() const { return m_claiming; }

  // Refresh.
  void mRefreshControl(int32_t ident, bool full);
  // Queues a refresh for the end of the outermost event (state flag C 0x200).
  void mQueueRefresh(int32_t ident, bool full);
  void mRelayoutControl(int32_t ident, int* width, int* height);
  void mRefitWindow();

  // Controls.
  void mSetDefaultControl(int32_t ident);
  void mSetCancelControl(int32_t ident);
  void mSetPlacement(const PlacementDesc* placement);
  PlacementDesc mPlacementOverPanel() const;
  PlacementDesc mGetPlacementAt(uint32_t alignment) const;
  void mSetTitle(const char* text);
  void mSetTitleFromCommand(int32_t code);
  std::string mMakeTitle(int32_t code) const;
  void mRaiseWindow();
  void mShowWindow(bool show);
  void mGetWindowPosition(int* x, int* y) const;
  void mSetWindowPosition(int x, int y);
  void mSetWindowSize(int width, int height);
  void mSetChecked(int32_t ident, bool on);
  bool mIsChecked(int32_t ident) const;
  bool mIsControlShown(int32_t ident) const;
  void mSelectControl(int32_t ident);
  void mEnableControl(int32_t ident, bool on);
  bool mIsEnabled(int32_t ident) const;
  void mSetHighlight(int32_t ident, bool on);
  void mHideControl(int32_t ident, bool hide);
  void mCollapseControl(int32_t ident, bool collapse);
  void mSetControlFlag(int32_t ident, bool on);
  void mDisableInput();
  void mEnableInput();
  void mSetFocus(int32_t ident, int how);
  int32_t mGetFocusIdent() const;
  void mReleasePress(bool knob_too);
  void mSetProgress(int32_t ident, float fraction);
  void mSetProgressCount(int32_t ident, int done, int total);
  // Lists whose rows scroll (list frames and text lists).
  void mScrollToControl(int32_t list_ident, int32_t element_ident);
  int mGetListScrollRow(int32_t ident) const;
  void mScrollListTo(int32_t ident, int row);
  Gvrwin* mGetControlWindow(int32_t ident) const;
  WindowGroup* mGetControlObject(int32_t ident) const;
  void mRedrawControlWindow(int32_t ident);
  // Removes the element of the ident with everything under it and redraws
  // the area it took.
  void mRemoveControl(int32_t ident);
  // The callbacks of an embedded window; events reach the callback only
  // while its element takes input.
  void mSetControlEventCallback(int32_t ident, handler_callback function, void* object, int32_t value);
  void mSetControlDrawCallback(int32_t ident, handler_callback function, void* object, int32_t value);
  // The requested size of an embedded window (0 by 0 for other kinds).
  void mGetControlWindowSize(int32_t ident, int* width, int* height) const;
  void mSetControlWindowWidth(int32_t ident, int width);
  void mSetControlWindowHeight(int32_t ident, int height);
  // Grows the requested size to take in the box; 3 when it changed, else 0.
  int mGrowControlWindow(int32_t ident, const Imgloc& origin, const Imgloc& corner);
  void mGetPointerOffset(int* x, int* y) const;
  void mLinkWindowEvents(CPanel* other);
  // A null filter changes nothing.
  void mSetFocusFilter(panel_focus_filter filter, void* argument);
  void mSetKeyFilter(panel_key_filter filter, void* argument);
  void mSetCursorId(int32_t id) { m_cursorId = id; }
  void mBeginWait();
  void mEndWait();
  void mEnterModalState();
  void mLeaveModalState();
  // Only while the panel is shown. The ids of the window layer's own
  // timers (PANEL_CARET_TIMER and the others of panel_input.h) never
  // reach the panel.
  void mStartTimer(uint32_t id, uint32_t milliseconds);
  void mStopTimer(uint32_t id);

  // Workset item.
  void mAttachItem(Wsitem* item);
  void mDetachItem();
  Wsitem* mAttachedItem() const { return m_item; }
  bool mItemClosed() const { return m_itemClosed; }

  // Command exclusion.
  void mRestrictCommands(uint32_t mask, const int32_t* codes, int count, const char* window_name);
  void mClearCommandRestriction();
  void mBlockFileCommands();
  void mUnblockFileCommands();

  // State.
  pnl* mGetRecord() const { return m_record; }
  int mDispatchDepth() const { return m_dispatchDepth; }
  bool mRunningModally() const { return m_runningModally; }
  int mModalResult() const { return m_modalResult; }
  void mSetModalResult(int result) { m_modalResult = result; }
  uint32_t mOpenFlags() const { return m_openFlags; }
  int mWaitCount() const { return m_waitCount; }
  const std::string& mRestrictionMessage() const { return m_restrictionMessage; }
  size_t mDeferredCount() const { return m_deferred.size(); }

  // The record's event callback of a modeless panel (the argument is the
  // panel), the timer callback, and the item and command hooks.
  static int mEventCallback(pnl* record, void* panel);
  static void mTimerCallback(void* panel, uint32_t timer_id);

 protected:
  friend void panel_item_notify(int notice, Wsitem* item, void* panel);
  friend int panel_restrict_hook(CommandRecord* record, void* panel);
  friend int panel_function_code_hook(CommandRecord* record, void* panel);

  // Derived panels set it when they update their controls themselves.
  bool m_noAutoUpdate = false;
  bool m_modalGrab = false;

 private:
  void mFocusEditor(int32_t ident);
  struct Deferred {
    int32_t ident;
    bool full;
  };
  void mBuildIfEmpty();
  int mDispatchToSlot(ControlEvent& event, PlacementDesc& placement);
  int mModelessDispatch();
  // Runs the refreshes queued during the outermost event; gone turns true
  // when a handler deleted the panel meanwhile.
  bool mRunDeferred(const bool& gone);
  int mRefuseCommand(CommandRecord* record);
  int mCallComponents(int (CPanelComponent::*call)());
  static int mRelayControlEvent(PanelEvent* event, HandlerEntry* entry);
  bool mRaiseIfOpen();
  void mOpenedSteps();
  void mEndModalGrab();
  pel* mFind(int32_t ident) const;

  pnl* m_record = nullptr;
  int32_t m_nextSpareIdent = kPanelFirstSpareIdent;
  uint32_t m_openFlags = 0;
  bool m_runningModally = false;
  bool m_modalStatePushed = false;
  Wsitem* m_item = nullptr;
  bool m_itemClosed = false;
  uint32_t m_allowedMask = 0;
  std::vector<int32_t> m_allowedCodes;
  std::string m_restrictionMessage;
  bool m_restricted = false;
  bool m_fileCommandsBlocked = false;
  bool m_cursorPushed = false;
  int32_t m_cursorId = 0;
  // The text editor that takes the focus once the panel is open, or 0.
  int32_t m_editorFocus = 0;
  int m_waitCount = 0;
  int m_dispatchDepth = 0;
  int m_notificationGuard = 0;
  int m_modalResult = 0;
  std::vector<CPanelComponent*> m_components;
  CPanelComponent* m_claiming = nullptr;
  std::vector<Deferred> m_deferred;
  // The event callbacks of embedded windows, behind the relay that asks
  // whether the element takes input.
  struct Relay {
    pel* element;
    handler_callback function;
    void* object;
    int32_t value;
  };
  std::vector<std::unique_ptr<Relay>> m_relays;
};

// The claim callback of a panel's attached item.
void panel_item_notify(int notice, Wsitem* item, void* panel);
PanelClaimRecord panel_item_watch_record(CPanel* panel);
bool panel_is_watching_item(const Wsitem* item, const CPanel* panel);
// The pre-command hooks of a panel that restricts commands: 0 lets the
// command run, -1 refuses it.
int panel_restrict_hook(CommandRecord* record, void* panel);
int panel_function_code_hook(CommandRecord* record, void* panel);
// Deletes the panels that item notices closed, once the notices are over.
void panel_delete_closed_panels();
// Back to a fresh start: the panels waiting for deletion are forgotten, the
// item claims back to their defaults.
void panel_base_reset();

// A process that nobody gives input to (a command-line tool that runs the
// program on the headless screen) must never wait for a panel: while a note
// is set, a modal run ends at once with PANEL_RESULT_CLOSED, as if the panel
// had been closed, and the note is given what the panel asked. Null (the
// start) runs panels again.
using PanelUnansweredNote = void (*)(const char* message, const char* detail);
void panel_set_unanswered_note(PanelUnansweredNote note);
PanelUnansweredNote panel_unanswered_note();
