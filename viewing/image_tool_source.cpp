/*
 * Checks whether a command can run an image tool and returns a record of what the tool works on,
 * or null. The short overload passes the command's own window to the long one, which tests the
 * window, then the cursor, then the kind of the current item, and alerts on the first of these
 * that fails. The record holds a watch claim on its item. The item's destroyed event arrives in
 * watch, which empties the pointers; otherwise the destructor gives the claim back.
 */
#include "viewing/image_tool_source.h"

#include <memory>

#include "foundation/coordinates.h"
#include "shell/context_check.h"
#include "shell/item_list.h"
#include "window/commands/command_alerts.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kCursorNotInImageArea = "The cursor is not in the image area.";
constexpr const char* kWrongKind = "%s is only valid for\nScans or Filtered Images.";
constexpr const char* kWatchName = "image tool";

bool point_in_range(const CommandRecord& record, const Imgbox& range) {
  return record.has_point && record.x >= range.first.x && record.x <= range.last.x && record.y >= range.first.y &&
         record.y <= range.last.y;
}

}  // namespace

ImageToolSource::~ImageToolSource() {
  // After a destroyed event item is null and the claim already released, so it is not released
  // twice.
  if (item && watching_) item->mReleaseClaim(&ImageToolSource::watch, this);
}

void ImageToolSource::mWatch() {
  if (!item || watching_) return;
  // A result of 0 leaves watching_ false, and the destructor then releases nothing.
  watching_ = item->mAddClaim(&ImageToolSource::watch, this, WS_CLAIM_WATCH, kWatchName) != 0;
}

void ImageToolSource::watch(int event, Wsitem* item, void* owner) {
  auto* s = static_cast<ImageToolSource*>(owner);
  if (event != WS_EVENT_DESTROYED || !s || item != s->item) return;
  // The release goes through s->item, so it has to come before that pointer is cleared.
  s->item->mReleaseClaim(&ImageToolSource::watch, s);
  s->watching_ = false;
  s->item = nullptr;
  s->scan = nullptr;
  s->gel_image = nullptr;
  s->gel_spots = nullptr;
}

bool ImageToolSource::mStillShown() const {
  if (!item || !window) return false;
  const SlotRecord* slot = window->mGetSlot(SLOT_CURRENT);
  return slot && slot->item == item;
}

std::unique_ptr<ImageToolSource> image_tool_source(CommandRecord* record, bool check_cursor,
                                                   bool allow_gel_spots) {
  return image_tool_source(record, record ? record->window : nullptr, check_cursor, allow_gel_spots);
}

std::unique_ptr<ImageToolSource> image_tool_source(CommandRecord* record, Gvrwin* window, bool check_cursor,
                                                   bool allow_gel_spots) {
  if (!record) return nullptr;
  // An image window without a vgc skips the view test here and leaves without an alert at the null
  // check below.
  if (!window || !window->mCurrentItemIsImage() || (window->gc && !gvrwin_has_image_view(window))) {
    fun_refuse(record, kCommandNeedsImage, nullptr);
    return nullptr;
  }
  vgc* g = window->gc;
  if (!g) return nullptr;
  if (check_cursor && !point_in_range(*record, g->view.visible_window)) {
    fun_refuse(record, kCursorNotInImageArea, nullptr);
    return nullptr;
  }
  const int type = window->mSlotItemType(SLOT_CURRENT);
  const SlotRecord* slot = window->mGetSlot(SLOT_CURRENT);
  const bool kind_ok =
      type == GVR_ITEM_SCAN || type == GVR_ITEM_FILTERED || (allow_gel_spots && type == GVR_ITEM_GAUSSIAN);
  if (!kind_ok || !slot || !slot->item) {
    fun_refuse(record, kWrongKind, nullptr);
    return nullptr;
  }
  auto source = std::make_unique<ImageToolSource>();
  source->window = window;
  source->item = slot->item;
  source->scan = source->item->mGetScanImage();
  source->gel_image = source->item->mGetGelImage();
  // A scan or filtered image finds the gel spots beside it.
  source->gel_spots = window->mGetSlotGelSpots(SLOT_CURRENT);
  if (!source->gel_spots)
    if (Wsitem* beside = window->mGetSlotItem(GVR_ITEM_GAUSSIAN, 0, SLOT_CURRENT))
      source->gel_spots = beside->mGetGelSpots();
  // This must follow the assignment of item, because mWatch does nothing while item is null.
  source->mWatch();
  return source;
}
