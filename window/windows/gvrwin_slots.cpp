// The item slots of windows: which record a slot number names, showing an
// item (with the window's claim on it and the item's pixel access), the
// display state of a slot, titles made from the items shown, and the claim
// callback that keeps a slot consistent when its item goes away.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "window/commands/command_handler.h"
#include "window/images/image_view.h"
#include "window/services/viewing_services.h"
#include "window/services/workset_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// Document windows waiting to be closed, and how they are closed.
struct SlotsState {
  // Windows in the order they were queued, each at most once. The pointers are not owned, so a
  // window that goes away by another route must be taken out with gvrwin_forget_queued_close.
  std::vector<Gvrwin*> close_queue;
  // Null means that gvrwin_run_queued_closes closes the windows with gfx_close_window.
  gvrwin_close_hook close_hook = nullptr;
};
SlotsState g_slots;

// The owner of the windows' passing holds: an item shown is held while its
// slot is rebuilt, so that it cannot vanish in between.
void slots_private_claim(int, Wsitem*, void*) {}

// A passing hold, given back when the scope ends (also on a throw).
class SlotsPassingHold {
 public:
  // The claim is made under slots_private_claim, not the windows' own callback, so giving it back
  // names a different claim from the one mPlaceClaim makes for the same item and window.
  SlotsPassingHold(Wsitem* item, Gvrwin* owner, const char* name)
      : item_(item), owner_(owner),
        held_(item && workset_services().mClaim(item, &slots_private_claim, owner,
                                                SLOT_CLAIM_HOLD, name) != 0) {}
  ~SlotsPassingHold() {
    if (held_) workset_services().mRelease(item_, &slots_private_claim, owner_);
  }
  // A copy would release the same claim twice.
  SlotsPassingHold(const SlotsPassingHold&) = delete;
  SlotsPassingHold& operator=(const SlotsPassingHold&) = delete;

 private:
  Wsitem* item_;
  Gvrwin* owner_;
  // False for a null item or a refused claim; the destructor then has nothing to release.
  bool held_;
};

// Deletes the access only when the slot made it itself. A borrowed one, set by mAssignImage, is
// just forgotten and stays with its owner. Both fields are cleared, so a second call does nothing.
void slots_free_access(SlotRecord& s) {
  if (s.access && !s.access_borrowed) workset_services().mDeleteAccess(s.access);
  s.access = nullptr;
  s.access_borrowed = false;
}

// "Red:", "Grn:" or "Blu:" and the title of a record, as the colour slot
// titles join them.
std::string slots_channel_part(const Gvrwin& w, const char* label, int record) {
  return std::string(label) + w.mItemTitle(w.slots[record].item);
}

}  // namespace

// Folds a slot number to the record that holds its data: pairs with red and the RGB number go to
// the red record, green-blue pairs to record 2, and unknown numbers to record 0. SLOT_CURRENT is
// replaced by current_slot first; if that is itself not below SLOT_CURRENT, record 0 is used.
int Gvrwin::mSlotIndex(int number) const {
  if (number == SLOT_CURRENT) {
    number = current_slot;
    if (number >= SLOT_CURRENT) return 0;
  }
  switch (number) {
    case SLOT_RED:
    case SLOT_GREEN:
    case SLOT_BLUE: return number;
    case SLOT_RED_GREEN:
    case SLOT_RED_BLUE:
    case SLOT_RGB:
    case SLOT_RED_GREEN_2:
    case SLOT_RED_BLUE_2: return 1;
    case SLOT_GREEN_BLUE:
    case SLOT_GREEN_BLUE_2: return 2;
    default: return 0;
  }
}

SlotRecord* Gvrwin::mGetSlot(int number) { return &slots[mSlotIndex(number)]; }

// The slot's own item wins if it fits, with subtype 0 matching any subtype; otherwise an item
// related to it is looked up. An empty slot gives null without a search.
Wsitem* Gvrwin::mGetSlotItem(int type, int subtype, int number) {
  Wsitem* item = mGetSlot(number)->item;
  if (!item) return nullptr;
  WorksetServices& ws = workset_services();
  if (ws.mItemType(item) == type && (subtype == 0 || ws.mItemSubtype(item) == subtype))
    return item;
  // Items flagged 1 are not the related images of a gel.
  return ws.mFindRelated(item, type, subtype, 0x1);
}

GelSpots* Gvrwin::mGetSlotGelSpots(int number) {
  Wsitem* item = mGetSlot(number)->item;
  WorksetServices& ws = workset_services();
  return item && ws.mItemType(item) == GVR_ITEM_GAUSSIAN ? ws.mGelSpots(item) : nullptr;
}

// Returns the lowest matching record, but also 0 when nothing matches. A caller that must know the
// difference has to compare slots[0].item with the item, as the claim callback does.
int Gvrwin::mSlotOfItem(const Wsitem* item) const {
  for (int i = 0; i < GVR_SLOT_RECORDS; ++i)
    if (slots[i].item == item) return i;
  return 0;
}

bool Gvrwin::mTypeHasFlags(uint32_t mask) const {
  constexpr int kLastType = 22;
  // The range is tested before mTypeFlags is asked, so types such as -1 or 23 simply have no
  // flags.
  if (type_ < 0 || type_ > kLastType) return false;
  return (mTypeFlags() & mask) != 0;
}

// Makes the lasting claim that ties the item to this window. If it is refused, the slot still
// shows the item but stays unwatched, and mUnwatchSlot will not try to release anything.
void Gvrwin::mPlaceClaim(SlotRecord& s, Wsitem* item, int claim_kind) {
  if (!item) return;
  WorksetServices& ws = workset_services();
  if (ws.mClaim(item, &gvrwin_item_claim_callback, this, claim_kind, "Gvrwin") == 0) return;
  s.watched = 1;
  // Only a holding claim counts as a view. The number is kept in one byte, and 0 means there is no
  // view to drop later.
  if (claim_kind == SLOT_CLAIM_HOLD) s.view_number = uint8_t(std::clamp(ws.mAddView(item), 0, 255));
}

// The record must be an element of this window's slots, since its index is worked out from its
// address. The old access must already be freed, because it is overwritten here. The state is
// merged without notifying, as it has just come from the item.
void Gvrwin::mTakeItemState(SlotRecord& s, Wsitem* item) {
  WorksetServices& ws = workset_services();
  s.access = ws.mNewAccess(item);
  s.access_borrowed = false;
  ImgState state;
  if (ws.mItemDisplayState(item, &state)) mSetImgState(state, false, int(&s - slots));
}

// Puts an item in a slot from scratch: the old content, the handlers and the display state go
// first. A null item leaves the slot empty.
void Gvrwin::mAssignItem(Wsitem* item, int claim_kind, int number) {
  const int index = mSlotIndex(number);
  {
    // The item may be the one already shown. Clearing the slot releases its claim, so this hold
    // has to last until mPlaceClaim has made the new one.
    SlotsPassingHold hold(item, this, "mAssignItem");
    mClearSlot(false, index);
    SlotRecord& s = slots[index];
    slots_free_access(s);
    s.item = item;
    if (item && workset_services().mIsImageKind(item)) mTakeItemState(s, item);
    mPlaceClaim(s, item, claim_kind);
  }
  // The number is stored as given, not as a record index: after SLOT_RGB the item sits in the red
  // record, but titles for SLOT_CURRENT still name all three colours.
  if (number != SLOT_CURRENT) current_slot = number;
}

// Swaps the item under a slot while keeping as much of the view as possible. Items with different
// parents get a full mAssignItem; with the same parent, the slot is cleared only if neither the
// old item nor one related to it has the new item's type and subtype. Unlike mAssignItem, the
// direct path leaves current_slot alone.
void Gvrwin::mInterchangeItem(Wsitem* item, int claim_kind, int number) {
  WorksetServices& ws = workset_services();
  const int index = mSlotIndex(number);
  SlotRecord& s = slots[index];
  Wsitem* old = s.item;
  if (old && item && ws.mParent(old) != ws.mParent(item)) {
    mAssignItem(item, claim_kind, number);
    return;
  }
  SlotsPassingHold hold_new(item, this, "mInterchangeItem");
  // Keeps the old item alive after its claim is released below; both holds end only after the new
  // claim is placed.
  SlotsPassingHold hold_old(old, this, "mInterchangeItem");
  Wsitem* same_kind = item ? mGetSlotItem(ws.mItemType(item), ws.mItemSubtype(item), index)
                           : nullptr;
  if (!same_kind) {
    mClearSlot(false, index);
  } else if (old) {
    // The view, the handlers and the display state stay: only the item
    // under them changes.
    if (s.watched) mUnwatchSlot(index);
    s.rendering.reset();
  }
  // mUnwatchSlot leaves the access in place, so it must be freed here before mTakeItemState makes
  // a new one. After mClearSlot it is already null and this does nothing.
  slots_free_access(s);
  s.item = item;
  if (item && ws.mIsImageKind(item)) {
    gvrwin_reset_view(this);
    mTakeItemState(s, item);
  }
  mPlaceClaim(s, item, claim_kind);
}

// Shows bare pixels without an item: no claim is made, and the access is marked as borrowed so
// that clearing the slot does not delete the caller's image.
void Gvrwin::mAssignImage(ImageAccess* image, int number) {
  const int index = mSlotIndex(number);
  mClearSlot(false, index);
  SlotRecord& s = slots[index];
  s.access = image;
  s.access_borrowed = image != nullptr;
  ImgState state;
  if (image && workset_services().mAccessDisplayState(image, &state))
    mSetImgState(state, false, index);
}

// Gives up the view and the claim but leaves the item, access and rendering in the slot.
int Gvrwin::mUnwatchSlot(int number) {
  SlotRecord& s = slots[mSlotIndex(number)];
  if (s.item && s.watched) {
    WorksetServices& ws = workset_services();
    Wsitem* item = s.item;
    const int view = s.view_number;
    // Cleared before the services are called, with the view number saved first, so that a call
    // back into this slot finds it already unwatched.
    s.watched = 0;
    s.view_number = 0;
    if (view) ws.mDropView(item, view);
    ws.mRelease(item, &gvrwin_item_claim_callback, this);
  }
  return 0;
}

void Gvrwin::mDropSlot(int number) {
  SlotRecord& s = slots[mSlotIndex(number)];
  // Must come before the item is cleared, because mUnwatchSlot needs the item to release its
  // claim.
  if (s.watched) mUnwatchSlot(number);
  slots_free_access(s);
  s.item = nullptr;
  s.watched = 0;
  s.view_number = 0;
  s.rendering.reset();
  // The title belongs to the whole window, and emptying it makes the next mSetTitle reach the
  // native window even if the text is the same.
  title_.clear();
}

// Works in two stages: the first call on a watched slot only releases the claim, and a second call
// finds it unwatched and empties it.
void Gvrwin::mUnwatchOrDropSlot(int number) {
  SlotRecord& s = slots[mSlotIndex(number)];
  if (s.watched)
    mUnwatchSlot(number);
  else
    mDropSlot(number);
}

// Empties one record, but the handlers, the image view panel and the context's view are those of
// the whole window, so clearing one colour slot affects them for the others too.
void Gvrwin::mClearSlot(bool redraw, int number) {
  const int index = mSlotIndex(number);
  mDropSlot(index);
  panel_remove_image_view(this);
  mClearAllHandlers(true);
  slots[index].state.mReset();
  gvrwin_reset_view(this);
  // The window must still answer commands after its handlers are cleared; the lookup prevents a
  // second copy if the handler is still there.
  if (!mFindEventHandler(skel_window_command_handler, nullptr)) {
    mPushEventHandler(skel_window_command_handler, nullptr, 0);
    mKeepEventHandler(skel_window_command_handler, nullptr, 1);
  }
  if (redraw && win) skel_redraw_all(this);
}

void Gvrwin::mDropRendering(int number) { slots[mSlotIndex(number)].rendering.reset(); }

// Merges the given state into the slot's own and returns whether anything counted as changed. Box
// changes are tracked apart from the rest, because the item's services are told through the last
// argument whether more than the boxes changed. If nothing changed, the cached rendering is kept.
bool Gvrwin::mSetImgState(const ImgState& given, bool notify, int number) {
  SlotRecord& s = slots[mSlotIndex(number)];
  ImgState& mine = s.state;
  bool boxes = mine.mMergeIn(given);
  boxes |= mine.mMergeOut(given);
  // This flag is copied without being counted, so a call that changes nothing else returns false
  // and keeps the rendering.
  mine.mCopyFlags(given, 0x8);
  bool later = mine.mMergeFractions(given);
  // The contrast limits are the fractions in pixel values: they travel
  // with them.
  if (later || mine.mincon != given.mincon || mine.maxcon != given.maxcon) {
    // Limits that come without set fractions are ignored, even if they differ from the slot's own.
    if (given.state & ImgState::FRACTIONS_SET) {
      later |= mine.mincon != given.mincon || mine.maxcon != given.maxcon;
      mine.mincon = given.mincon;
      mine.maxcon = given.maxcon;
    }
  }
  later |= mine.mMergeGamma(given);
  later |= mine.mMergeAspect(given);
  later |= mine.mMergeFlags(given, 0x7f00);
  if (!boxes && !later) return false;
  // The quiet flag is read from the merged state, not from the given one.
  if (notify && s.item && !(mine.state & SLOT_STATE_QUIET))
    workset_services().mTakeDisplayState(s.item, mine, this, later);
  if (s.item || s.access) s.rendering.reset();
  return true;
}

void Gvrwin::mResetSlotStates() {
  for (SlotRecord& s : slots) s.state.mReset();
}

std::string Gvrwin::mItemTitle(const Wsitem* item) const {
  if (!item) return "Unknown";
  WorksetServices& ws = workset_services();
  std::string title = ws.mItemTitle(item);
  if (title.empty()) title = "Unknown";
  const int view = slots[mSlotIndex(SLOT_CURRENT)].view_number;
  // Only a positive shared number is shown: a title "Gel" with number 2 becomes "Gel #2".
  if (const int shared = ws.mSharedViewNumber(item, view); shared > 0)
    title += " #" + std::to_string(shared);
  return title;
}

int Gvrwin::mSlotItemType(int number) const {
  if (number == SLOT_CURRENT) number = current_slot;
  // Indexes the records directly, without the folding of mSlotIndex, so a number beyond the array
  // gives type 0 rather than the type of its first colour.
  if (number < 0 || number >= int(std::size(slots)) || !slots[number].item) return 0;
  return workset_services().mItemType(slots[number].item);
}

bool Gvrwin::mCurrentItemIsImage() const {
  const int type = mSlotItemType(SLOT_CURRENT);
  // Relies on the image types having consecutive numbers from GVR_ITEM_SCAN to GVR_ITEM_GAUSSIAN.
  return type >= GVR_ITEM_SCAN && type <= GVR_ITEM_GAUSSIAN;
}

// Builds the title from the number itself, since mSlotIndex would reduce a combination to one
// record. Red "a" and green "b" give "Red:a + Grn:b".
std::string Gvrwin::mSlotTitle(int number) const {
  if (number == SLOT_CURRENT) number = current_slot;
  std::string t;
  switch (number) {
    case SLOT_GREY:
    case SLOT_RED:
    case SLOT_GREEN:
    case SLOT_BLUE: t = mItemTitle(slots[number].item); break;
    case SLOT_RED_BLUE:
    case SLOT_RED_BLUE_2:
      t = slots[1].item ? slots_channel_part(*this, "Red:", 1) : "Unknown";
      t += " + ";
      if (slots[3].item) t += slots_channel_part(*this, "Blu:", 3);
      break;
    case SLOT_GREEN_BLUE:
    case SLOT_GREEN_BLUE_2:
      t = slots_channel_part(*this, "Grn:", 2) + " + " + slots_channel_part(*this, "Blu:", 3);
      break;
    case SLOT_RGB:
      t = slots_channel_part(*this, "Red:", 1) + " + " + slots_channel_part(*this, "Grn:", 2) +
          " + " + slots_channel_part(*this, "Blu:", 3);
      break;
    case SLOT_RED_GREEN:
    case SLOT_RED_GREEN_2:
      t = slots_channel_part(*this, "Red:", 1) + " + " + slots_channel_part(*this, "Grn:", 2);
      break;
    default: t = "Unknown"; break;
  }
  if (t.size() > SLOT_TITLE_MAX) t.resize(SLOT_TITLE_MAX);
  return t;
}

void Gvrwin::mSetTitle(const char* text) {
  const std::string t = text ? text : "";
  // An empty stored title does not count as a match, so the text is sent on after mDropSlot has
  // cleared it.
  if (t == title_ && !title_.empty()) return;
  title_ = t;
  if (win) gfx_set_title(win, t.c_str());
}

void gvrwin_item_claim_callback(int event, Wsitem* item, void* owner) {
  auto* w = static_cast<Gvrwin*>(owner);
  if (!w) return;
  const int index = w->mSlotOfItem(item);
  SlotRecord& s = w->slots[index];
  switch (event) {
    case SLOT_ITEM_DESTROYED:
      // A claim of another kind of this window (none holds the item) has
      // nothing to let go.
      if (s.item != item) return;
      // Cleared first so that mClearSlot, through mDropSlot, does not try to release a claim on an
      // item that is being destroyed.
      s.watched = 0;
      s.view_number = 0;
      if (w->mType() != WT_DOCUMENT) {
        w->mClearSlot(true, index);
      } else {
        slots_free_access(s);
        s.rendering.reset();
        s.item = nullptr;
        // The item's destruction is walking its claims: closing the window
        // now would drop the other claims of its group under the walk.
        gvrwin_queue_close_document(w);
      }
      break;
    case SLOT_ITEM_CHANGED:
      if (!workset_services().mItemHasFlags(item, SLOT_ITEM_NO_UPDATE) && w->win)
        skel_redraw_all(w);
      break;
    case SLOT_ITEM_REDRAW:
      if (w->win) skel_expose_all(w);
      break;
    default: break;
  }
}

// The owner pointer is untyped; comparing the callback is what shows that it is a window and may
// be cast.
Gvrwin* gvrwin_of_claim(void (*callback)(int, Wsitem*, void*), void* owner) {
  return callback == &gvrwin_item_claim_callback ? static_cast<Gvrwin*>(owner) : nullptr;
}

void gvrwin_queue_close_document(Gvrwin* w) {
  if (!w || gvrwin_close_is_queued(w)) return;
  g_slots.close_queue.push_back(w);
}

bool gvrwin_close_is_queued(const Gvrwin* w) {
  const auto& q = g_slots.close_queue;
  return std::find(q.begin(), q.end(), w) != q.end();
}

void gvrwin_forget_queued_close(const Gvrwin* w) {
  auto& q = g_slots.close_queue;
  q.erase(std::remove(q.begin(), q.end(), w), q.end());
}

int gvrwin_run_queued_closes() {
  int closed = 0;
  while (!g_slots.close_queue.empty()) {
    Gvrwin* w = g_slots.close_queue.front();
    // Taken off the queue before it is closed, so the close can queue or forget windows without
    // disturbing the loop. Windows queued meanwhile are closed in the same run and counted.
    g_slots.close_queue.erase(g_slots.close_queue.begin());
    if (g_slots.close_hook)
      g_slots.close_hook(w);
    else
      gfx_close_window(w, false);
    ++closed;
  }
  return closed;
}

void gvrwin_set_close_document_hook(gvrwin_close_hook hook) { g_slots.close_hook = hook; }

void gvrwin_slots_reset() { reset_module_state(g_slots); }
