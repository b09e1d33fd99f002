// Items in document windows: showing an item in a window's current slot,
// opening a document window for a file item, and laying a document's images
// out over the sub-windows of its window.
#include <algorithm>
#include <vector>

#include "foundation/exceptions.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"
#include "workset/items/file_item.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kItemWindowsTag = "HA";

// How a file item's window view is prepared when it is shown.
enum : int { SHOW_DRAW_HANDLER = 0, SHOW_PREPARE_VIEW = 1, SHOW_RESET_VIEW = 2 };

// The owner of the passing hold on an item being shown.
void item_windows_show_claim(int, Wsitem*, void*) {}
int g_item_windows_token = 0;

class ItemWindowsHold {
 public:
  explicit ItemWindowsHold(Wsitem* item) : item_(item) {
    item_->mAddClaim(&item_windows_show_claim, &g_item_windows_token, SLOT_CLAIM_HOLD,
                     "mShowInWindow");
  }
  ~ItemWindowsHold() { item_->mReleaseClaim(&item_windows_show_claim, &g_item_windows_token); }
  ItemWindowsHold(const ItemWindowsHold&) = delete;
  ItemWindowsHold& operator=(const ItemWindowsHold&) = delete;

 private:
  Wsitem* item_;
};

bool item_windows_has_image_kind(int32_t type) {
  switch (type) {
    case WS_KIND_SCAN:
    case WS_KIND_FILTERED:
    case WS_KIND_GAUSSIAN:
    case WS_KIND_TIFF_IMAGE:
    case WS_KIND_TOVALIN_IMAGE: return true;
    default: return false;
  }
}

}  // namespace

// The file documents below an item (itself included), without temporary
// ones, in workset order.
std::vector<Wsitem*> item_windows_images(Wsitem* top) {
  std::vector<Wsitem*> out;
  ws_walk(top, true, [&](Wsitem* i) {
    if (i->mGetFlagWord() & WS_TEMPORARY) return WsWalk::Prune;
    if (i->mHasTypeFlag(TF_FILE)) out.push_back(i);
    return WsWalk::Continue;
  });
  std::stable_sort(out.begin(), out.end(), ws_item_key_less);
  return out;
}

void Wsitem::mShowInWindow(Gvrwin* window, int raise, int claim_kind) {
  if (!window) return;
  window->mAssignItem(this, claim_kind, SLOT_CURRENT);
  if (raise == 1) gvrwin_raise(window);
  mArrangeWindow(window);
  if (window->group && window->group->mCount() > 0) window->mActivateGroupMember(0);
}

void Wsitem::mArrangeWindow(Gvrwin* window) {
  Gvrwin* w = window ? window : mFindWindow(false);
  WindowGroup* group = w ? w->group : nullptr;
  if (!group) return;
  const std::vector<Wsitem*> images = item_windows_images(this);
  int rows = 1, columns = 1;
  gfx_grid_shape(std::max<int>(1, int(images.size())), &rows, &columns);
  if (rows != group->rows || columns != group->columns) group->mRetile(rows, columns);
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* member = group->mMember(i);
    if (!member) continue;
    if (std::size_t(i) < images.size())
      images[std::size_t(i)]->mShowInWindow(member, SHOW_PREPARE_VIEW, SLOT_CLAIM_HOLD);
    else
      member->mClearSlot(true, SLOT_CURRENT);
  }
}

void WsFileItem::mShowInWindow(Gvrwin* window, int mode, int claim_kind) {
  ItemWindowsHold hold(this);
  if (!mHasTypeFlag(TF_FILE)) {
    if (window && window->mType() != WT_DOCUMENT) window->mClearSlot(false, SLOT_CURRENT);
    mAssignToWindow(window, claim_kind);
    return;
  }
  mAssignToWindow(window, claim_kind);
  if (!window) return;
  Gvrwin* doc = window->mGetDocumentWindow();
  if (doc && doc != window && !doc->mGetSlot(SLOT_CURRENT)->item)
    if (Wsitem* top = mGetTopItem()) doc->mAssignItem(top, SLOT_CLAIM_HOLD, SLOT_CURRENT);
  switch (mode) {
    case SHOW_PREPARE_VIEW: panel_init_image_view(window); break;
    case SHOW_RESET_VIEW:
      panel_reset_image_view(window);
      panel_redisplay(window);
      break;
    default: panel_setup_image_view(window); break;
  }
}

void WsFileItem::mAssignToWindow(Gvrwin* window, int claim_kind) {
  if (!window) throw CTLException(kItemWindowsTag);
  window->mAssignItem(this, claim_kind, SLOT_CURRENT);
}

// Another item of this one's kind, name and numbers.
Wsitem* WsFileItem::mFindSameItemWithNumbers() const {
  Wsitem* other = mFindSameNameItem();
  return other && other->mGetNumbersText() == mGetNumbersText() ? other : nullptr;
}

Gvrwin* WsFileItem::mOpenWindow() {
  if (ws_item_window(this)) return nullptr;
  Wsitem* other = mFindSameItemWithNumbers();
  if (!mHasTypeFlag(TF_FILE)) {
    if (other) {
      // A shown one would have to close its document first, with the
      // questions that asks: until then it stays and nothing opens.
      if (ws_item_window(other)) return nullptr;
      ws_delete_item(other);
    }
    Gvrwin* doc = gvrwin_new_document(mDisplayName().c_str(), nullptr);
    mShowInWindow(doc, SHOW_PREPARE_VIEW, SLOT_CLAIM_HOLD);
    return doc;
  }
  if (other) {
    if (Gvrwin* w = ws_item_window(other)) {
      // The new copy takes the old one's place in its window.
      w->mInterchangeItem(this, SLOT_CLAIM_HOLD, SLOT_CURRENT);
      if (vgc* g = panel_setup_image_view(w)) vgi_fit_image(g, 1, 0);
      panel_redisplay(w);
      gvrwin_raise(w);
      ws_delete_item(other);
      return w->mGetDocumentWindow();
    }
    ws_delete_item(other);
  }
  if (!item_windows_has_image_kind(m_type)) return nullptr;
  Wsitem* top = mGetTopItem();
  if (!top) return nullptr;
  Gvrwin* shown = top->mFindWindow(false);
  if (!shown) {
    Gvrwin* doc = gvrwin_new_document(top->mDisplayName().c_str(), nullptr);
    top->mShowInWindow(doc, 1, SLOT_CLAIM_HOLD);
    return doc;
  }
  if (Gvrwin* mine = mFindWindow(false); mine && mine->mGetDocumentWindow() == shown) return shown;
  top->mShowInWindow(shown, 2, SLOT_CLAIM_HOLD);
  return shown;
}
