// What the sub-window grid dialog asks of the workset, and the Configure
// Sub-Windows step of documents that runs it.
#include <algorithm>
#include <vector>

#include "shell/subwin_grid_dialog.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/items/item_flags.h"
#include "workset/items/tree_walk.h"
#include "workset/workset_install.h"
#include "workset/items/wsitem.h"

namespace {

// How a file is shown in a sub-window (the file items' show modes): with
// its view prepared, or with its draw handler only.
constexpr int kSubwinShowDrawHandler = 0;
constexpr int kSubwinShowPrepareView = 1;

class WorksetSubwinGrid : public SubwinGridServices {
 public:
  // The document itself is not one of its parts: "All" stands for it.
  std::vector<Wsitem*> mParts(Wsitem* document) override {
    std::vector<Wsitem*> parts;
    if (!document) return parts;
    if (document->mType() != WS_KIND_EXPERIMENT) {
      parts = item_windows_images(document);
    } else {
      ws_walk(document, true, [&](Wsitem* i) {
        if (i->mGetFlagWord() & WS_TEMPORARY) return WsWalk::Prune;
        if (i->mType() == WS_KIND_EXPERIMENT) parts.push_back(i);
        return WsWalk::Continue;
      });
      std::stable_sort(parts.begin(), parts.end(), ws_item_key_less);
    }
    parts.erase(std::remove(parts.begin(), parts.end(), document), parts.end());
    return parts;
  }
  std::string mPartLabel(Wsitem* part) override {
    if (!part) return {};
    return part->mType() == WS_KIND_EXPERIMENT ? part->mName() : std::string(part->mTypeName());
  }
  std::vector<Wsitem*> mFiles(Wsitem* item) override {
    return item ? item_windows_images(item) : std::vector<Wsitem*>{};
  }
  std::string mDisplayName(Wsitem* item) override { return item ? item->mDisplayName() : std::string(); }
  void mShowInWindow(Wsitem* file, Gvrwin* window, bool display) override {
    if (!file || !window) return;
    file->mShowInWindow(window, display ? kSubwinShowPrepareView : kSubwinShowDrawHandler, SLOT_CLAIM_HOLD);
    if (!display) window->mRedrawHandlers();
  }
  void mClearWindow(Gvrwin* window) override {
    if (window) window->mClearSlot(true, SLOT_CURRENT);
  }
};

WorksetSubwinGrid& workset_subwin_grid() {
  static WorksetSubwinGrid s;
  return s;
}

}  // namespace

void ws_register_subwin_grid() { subwin_grid_set_services(&workset_subwin_grid()); }

void Wsitem::mUpdateWindowTools() {
  Gvrwin* window = mFindWindow(false);
  WindowGroup* group = window ? window->group : nullptr;
  if (!group) return;
  SubwinGridDialog dialog(this);
  dialog.mCollectItems();
  dialog.mBuild(group);
  if (!dialog.mRun()) return;
  dialog.mApply(group);
  mMarkLightChange();
}
