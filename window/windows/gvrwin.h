// Program windows: a native window record, a graphics context, a window
// type, four document slots and the three handler vectors (event handlers
// as a stack, draw handlers painted bottom up, post-draw handlers).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "window/windows/document_tools.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_list.h"

struct gfxwin;
struct vgc;
class Wsitem;
class WindowGroup;
class CSkelEventHandler;
class CDetectWizard;
class ImageAccess;
class GelSpots;

// Window flag word.
enum : uint32_t {
  GVR_DRAGGING = 0x1,
  GVR_NEEDS_DRAW = 0x2,
  GVR_HIGHLIGHTED = 0x10,
  GVR_INACTIVE = 0x20,
  GVR_MODAL = 0x100,
  GVR_SINGLE_VIEW = 0x200,
  GVR_NO_FOCUS_DISPATCH = 0x1000,
  GVR_SKIP_RESIZE_DRAW = 0x2000,
  GVR_CLEAR_ONLY = 0x4000,
  GVR_GROUPED = 0x8000,
};

// A cached picture of a slot, made by whoever draws it; it goes whenever
// the slot's display state changes.
class SlotRendering {
 public:
  virtual ~SlotRendering() = default;
};

// The workset's item kinds of images, as a slot's item type gives them.
enum : int { GVR_ITEM_SCAN = 6, GVR_ITEM_FILTERED = 7, GVR_ITEM_GAUSSIAN = 8 };

// Slot numbers: the four records (grey, red, green, blue), the channel
// pairs and triplet kept on the red or green record, and the number that
// stands for the window's current slot number.
enum : int {
  SLOT_GREY = 0,
  SLOT_RED = 1,
  SLOT_GREEN = 2,
  SLOT_BLUE = 3,
  SLOT_RED_GREEN = 4,
  SLOT_RED_BLUE = 5,
  SLOT_GREEN_BLUE = 6,
  SLOT_RGB = 7,
  SLOT_RED_GREEN_2 = 8,
  SLOT_RED_BLUE_2 = 9,
  SLOT_GREEN_BLUE_2 = 10,
  SLOT_CURRENT = 11,
};
constexpr int GVR_SLOT_RECORDS = 4;

// Claim kinds of a slot on its item: a watch, or a hold that also keeps
// the item alive and gives the window a view number of the item.
enum : int { SLOT_CLAIM_WATCH = 1, SLOT_CLAIM_HOLD = 2 };
// Events of the item claim callback.
enum : int { SLOT_ITEM_DESTROYED = 1, SLOT_ITEM_CHANGED = 2, SLOT_ITEM_REDRAW = 5 };
// The item flag that keeps a changed item from redrawing its windows.
constexpr uint32_t SLOT_ITEM_NO_UPDATE = 0x20;
// The slot state flag that keeps the item from hearing of state changes.
constexpr uint32_t SLOT_STATE_QUIET = 0x10000;
// The titles' longest text.
constexpr std::size_t SLOT_TITLE_MAX = 127;

// One item slot of a window: the item shown and the window's claim on it,
// the pixel access of the item (owned while the item is shown, or a
// borrowed one shown without an item), the cached rendering and the
// display state.
struct SlotRecord {
  Wsitem* item = nullptr;
  uint8_t watched = 0;
  uint8_t view_number = 0;
  ImageAccess* access = nullptr;
  bool access_borrowed = false;
  std::unique_ptr<SlotRendering> rendering;
  ImgState state;
};

class Gvrwin {
 public:
  // A top-level window over a screen box (y up); null box: a default box.
  Gvrwin(const char* title, const Imgbox* screen_box, uint32_t creation_flags, int type);
  // A child window over a box in the parent.
  Gvrwin(Gvrwin* parent, const Imgbox& box, uint32_t creation_flags, int type);
  virtual ~Gvrwin();
  Gvrwin(const Gvrwin&) = delete;
  Gvrwin& operator=(const Gvrwin&) = delete;

  void mInitFields(uint32_t creation_flags);
  // A child window draws through a palette context; this one's becomes a
  // true-colour context (an image area that lays channels over one
  // another). Nothing for a window that has one.
  void mUseTrueColourContext();
  bool mSetType(int type);
  int mType() const { return type_; }
  uint32_t mTypeFlags() const;
  int mSetTypeFromFlags(int a, int b, int c);
  int mScrollMode() const;
  void mShowHide(bool show);
  int mSetScreenRect(const Imgbox& box);
  int mSetSize(int width, int height, bool keep_bottom_left);
  // True when any slot record holds an item: the grey record (where a
  // window's current slot puts a one-channel image) as well as the colours.
  bool mHasItem() const;
  // A text on a filled box whose lower-left corner is at the given point,
  // in the context's font.
  void mDrawLabel(vgc* g, const Imgloc& corner, const char* text, int background_tag, int text_tag);
  // A caption on the window's first text line (at the top left of the
  // context's drawable box) in a colour tag; the window's text line count
  // then covers it.
  void mDrawFirstTextLine(vgc* g, int colour_tag, const char* text);

  // Event handlers (a stack: the last entry sees events first).
  HandlerEntry* mPushEventHandler(handler_callback cb, void* owner, int32_t user);
  HandlerEntry* mFindEventHandler(handler_callback cb, const void* owner);
  void mKeepEventHandler(handler_callback cb, const void* owner, int32_t value);
  bool mPopEventHandler();
  bool mRemoveEventHandler(handler_callback cb, const void* owner);
  void mClearEventHandlers(bool stop_at_kept);
  // Draw handlers (called bottom up).
  HandlerEntry* mAddDrawHandler(handler_callback cb, void* owner, int32_t user);
  HandlerEntry* mFindDrawHandler(handler_callback cb, const void* owner);
  void mKeepDrawHandler(handler_callback cb, const void* owner, int32_t value);
  bool mPopDrawHandler();
  bool mRemoveDrawHandler(handler_callback cb, const void* owner);
  // 0 all, 1 stop at a kept top entry, 2 also stop when one entry is left.
  void mClearDrawHandlers(int mode);
  void mRemoveDrawHandlersFrom(handler_callback cb, bool including);
  int mSetDrawHandler(handler_callback cb, void* owner, int32_t user, int keep, bool no_redraw);
  void mRedrawHandlers();
  // Post-draw handlers.
  HandlerEntry* mAddPostDrawHandler(handler_callback cb, void* owner, int32_t user);
  HandlerEntry* mFindPostDrawHandler(handler_callback cb, const void* owner);
  bool mRemovePostDrawHandler(handler_callback cb, const void* owner);
  void mClearPostDrawHandlers(bool stop_at_kept);
  void mClearAllHandlers(bool keep);
  void mSendRemoval(HandlerEntry* entry);

  int mDispatchToHandlers(PanelEvent* e);
  int mDispatchDraw(PanelEvent* e, handler_callback selector, int mask);

  // Handler objects.
  void mInstallEventHandler(CSkelEventHandler* object, bool draw_only, void** owner_out,
                            int* ident_out);
  CSkelEventHandler* mFindEventHandlerObject(const void* owner, int ident);
  void mRemoveEventHandlerObject(const void* owner, int ident);
  void mRemoveDrawHandlerObject(const void* owner, int ident);
  void mRemoveHandlerObject(const void* owner, int ident);
  void mRedrawHandlerObjects(int mode, const void* owner, int ident, const Imgbox* rect);

  // Window groups.
  WindowGroup* mCreateGroup(const Imgbox& rect, bool adjust_owner, uint32_t member_flags,
                            int member_type);
  WindowGroup* mTileGroup(const Imgbox& rect, int rows, int columns, bool adjust_owner,
                          uint32_t member_flags, int member_type);
  void mDropGroup();
  WindowGroup* mGetGroup() const;
  int mGroupCount() const;
  Gvrwin* mGroupMember(int index) const;
  void mActivateGroupMember(int index);
  void mSelectGroupMember(int index, bool select);
  Gvrwin* mFindGroupMemberShowing(int item_type, int subtype) const;

  // Item slots. Numbers map to records as the SLOT_ names say; 11 is the
  // current slot number (followed once).
  SlotRecord* mGetSlot(int number);
  int mSlotIndex(int number) const;
  // The slot's item when it has the type (and subtype, 0: any), else the
  // item of that kind related to it; null when none.
  Wsitem* mGetSlotItem(int type, int subtype, int number);
  // The gel spots of the slot's item when it is a Gaussian spot image, else
  // null.
  GelSpots* mGetSlotGelSpots(int number);
  // The first record (0..3) that holds the item; 0 when none does.
  int mSlotOfItem(const Wsitem* item) const;
  bool mTypeHasFlags(uint32_t mask) const;
  void mAssignItem(Wsitem* item, int claim_kind, int number);
  void mInterchangeItem(Wsitem* item, int claim_kind, int number);
  // Shows a borrowed access object in the slot without an item.
  void mAssignImage(ImageAccess* image, int number);
  int mUnwatchSlot(int number);
  void mDropSlot(int number);
  void mUnwatchOrDropSlot(int number);
  void mClearSlot(bool redraw, int number);
  // Drops the slot's cached picture, so that the next drawing is made from
  // the item's pixels again (they changed under the same item).
  void mDropRendering(int number);
  // True when a part changed.
  bool mSetImgState(const ImgState& state, bool notify, int number);
  void mResetSlotStates();
  // Titles: an item's text (with " #n" for a shared view), a slot number's
  // (channel names for the colour numbers), and the native title set only
  // when it changes.
  std::string mItemTitle(const Wsitem* item) const;
  std::string mSlotTitle(int number) const;
  // The item type of the slot's item (SLOT_CURRENT: the current slot's); 0
  // when the slot is empty or there is no such slot.
  int mSlotItemType(int number) const;
  // Whether the current slot shows an image: a scan, a filtered gel image
  // or a Gaussian spot image (the workset's item kinds 6 to 8).
  bool mCurrentItemIsImage() const;
  void mSetTitle(const char* text);
  const std::string& mTitle() const { return title_; }

  // Document windows.
  bool mUpdateTitle();
  // The document-window tools (document_tools.h): the tool records, the
  // strip that shows them along the top edge and the area left to the
  // content.
  bool mHasDocumentTools() const;
  void mAddDocumentTool(const CDocumentWindowTool& record);
  int mGetDocumentTools(CDocumentWindowToolVec* out) const;
  void mSetDocumentTools(const CDocumentWindowToolVec& tools, bool activate);
  int mActivateDocumentTools();
  bool mIsDocumentToolActive(int32_t code) const;
  Imgbox mLayoutToolStrip(const Imgbox& area);
  Gvrwin* mGetDocumentWindow(uint32_t* type_flags = nullptr) const;

  // The menu-state function of a tool (a detection wizard) asked first by
  // the menu states of some image commands.
  using MenuStateHook = int (*)(void* owner, int funcode);
  void mSetMenuStateHook(MenuStateHook hook, CDetectWizard* owner);
  bool mHasMenuStateHook() const { return menu_hook_ != nullptr; }
  // Throws CTLException without a hook.
  int mMenuStateFromHook(int funcode) const;
  CDetectWizard* mMenuStateOwner() const { return menu_owner_; }

  // The image view's drawing as the only draw handler, and the removal of
  // every layer drawn above it.
  void mUseImageDrawHandler();
  void mDropImageView(bool expose);

  Gvrwin* mParent() const;
  // The program windows below this one, depth first.
  WindowListPtr mChildWindowList() const;

  // The image view: centres the view on a real point (image_view.cpp).
  void mCenterViewOn(const Crdloc& point);
  const std::vector<HandlerEntry*>& mEventHandlers() const { return event_; }
  const std::vector<HandlerEntry*>& mDrawHandlers() const { return draw_; }
  const std::vector<HandlerEntry*>& mPostDrawHandlers() const { return post_draw_; }

  gfxwin* win = nullptr;
  vgc* gc = nullptr;
  uint32_t flags = 0;
  uint32_t creation_flags = 0;
  int32_t current_slot = 0;
  SlotRecord slots[GVR_SLOT_RECORDS]{};
  WindowGroup* group = nullptr;  // owned (type 7) or belonged to
  int32_t group_id = -1;
  int32_t text_line = 0;
  int32_t detach_flag = 0;
  // The cursor shown when nothing else decides, and the one that wins over
  // everything (gvrwin_apply_cursor).
  int32_t default_cursor = GVR_CURSOR_UNSET;
  int32_t cursor_override = GVR_CURSOR_UNSET;

  // The image view's ring of previous views {centre x, centre y, pixel size
  // x, pixel size y} and its write position (-1 until the first push fills
  // it); and a word that, when set, keeps the view from moving the document
  // window's scroll bars.
  float view_history[8][4]{};
  int32_t view_history_pos = -1;
  int32_t keep_scrollbars = 0;

  // The document tools' manager with its strip window; it goes first when
  // the window is deleted, while the window's group is still whole.
  std::unique_ptr<DocumentToolsHolder> document_tools;

 private:
  void build(gfxwin* parent_win, const Imgbox& box, const char* title);
  HandlerEntry* add(std::vector<HandlerEntry*>& v, handler_callback cb, void* owner, int32_t user);
  bool pop(std::vector<HandlerEntry*>& v);
  bool remove(std::vector<HandlerEntry*>& v, handler_callback cb, const void* owner);
  void mPlaceClaim(SlotRecord& slot, Wsitem* item, int claim_kind);
  void mTakeItemState(SlotRecord& slot, Wsitem* item);
  int type_ = 0;
  std::string title_;
  MenuStateHook menu_hook_ = nullptr;
  CDetectWizard* menu_owner_ = nullptr;
  std::vector<HandlerEntry*> event_, draw_, post_draw_;
};

// The image view's draw handler (the image view registers it).
extern handler_callback g_image_draw_handler;

// The program windows of every native window below w, depth first.
int gfx_count_descendants(const gfxwin* w);
void gfx_collect_descendants(std::vector<Gvrwin*>* list, const gfxwin* w);

// A program window whose native window is destroyed under it (with its
// parent): its context goes first, then it forgets the record.
void gvrwin_native_gone(Gvrwin* w);

// The program window of a native window record (null for foreign ones).
Gvrwin* gvrwin_of(const gfxwin* w);

// Text line n (1 the first) in a window's text area, top left, in a colour
// tag; line 0 takes the next free line. The window, when given, counts the
// lines drawn.
void gvrwin_draw_text_line(Gvrwin* window, vgc* g, int colour_tag, const char* text, int line);

void gvrwin_set_dragging(Gvrwin* w, bool on);

// Null-safe wrappers.
HandlerEntry* gvrwin_push_event_handler(Gvrwin* w, handler_callback cb, void* owner, int32_t user);
HandlerEntry* gvrwin_find_event_handler(Gvrwin* w, handler_callback cb, const void* owner);
bool gvrwin_remove_event_handler(Gvrwin* w, handler_callback cb, const void* owner);
bool gvrwin_pop_event_handler(Gvrwin* w);
HandlerEntry* gvrwin_add_draw_handler(Gvrwin* w, handler_callback cb, void* owner, int32_t user);
HandlerEntry* gvrwin_find_draw_handler(Gvrwin* w, handler_callback cb, const void* owner);
bool gvrwin_pop_draw_handler(Gvrwin* w);
bool gvrwin_remove_draw_handler(Gvrwin* w, handler_callback cb, const void* owner);
void gvrwin_remove_draw_handlers_from(Gvrwin* w, handler_callback cb, bool including);
HandlerEntry* gvrwin_add_post_draw_handler(Gvrwin* w, handler_callback cb, void* owner,
                                           int32_t user);
HandlerEntry* gvrwin_find_post_draw_handler(Gvrwin* w, handler_callback cb, const void* owner);

// The callback of every window claim on a slot item (the owner is the
// window). A destroyed item empties the slot of a plain window; a document
// window forgets it and its close is queued, as the item's destruction is
// still walking its claims.
void gvrwin_item_claim_callback(int event, Wsitem* item, void* window);
// The window of a claim whose callback is the window claim callback.
Gvrwin* gvrwin_of_claim(void (*callback)(int, Wsitem*, void*), void* owner);
// Document windows whose item went away, closed once the event loop runs
// again (or when asked); a window deleted meanwhile is forgotten.
void gvrwin_queue_close_document(Gvrwin* window);
int gvrwin_run_queued_closes();
bool gvrwin_close_is_queued(const Gvrwin* window);
void gvrwin_forget_queued_close(const Gvrwin* window);
// How a queued document window is closed (null: gfx_close_window).
using gvrwin_close_hook = void (*)(Gvrwin* window);
void gvrwin_set_close_document_hook(gvrwin_close_hook hook);
void gvrwin_slots_reset();

// The position of the draw handler that last answered 3 in a draw pass.
extern int g_image_layer_mark;
