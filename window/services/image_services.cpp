/*
 * Supplies the default image services on top of the render services, which provide the image size
 * and display state of an item or slot. Colour channels are addressed by their position in a list
 * of mapped channels that is read afresh for each request. The file also swaps slots between
 * windows and resets the graphics context of a view.
 */
#include "window/services/image_services.h"

#include <utility>
#include <vector>

#include "foundation/image_state.h"
#include "window/images/rgb_mapper.h"
#include "window/services/image_render_services.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

// The image services registered.
struct ImageServicesState {
  ServiceSlot<ImageServices> images;
};
ImageServicesState g_image_services;

}  // namespace

ImageServices& image_services() { return g_image_services.images.get(); }
void image_set_services(ImageServices* services) { g_image_services.images.set(services); }

Wsitem* gvrwin_slot_item(const Gvrwin* w) {
  if (!w || w->current_slot < 0 || w->current_slot > 3) return nullptr;
  return w->slots[w->current_slot].item;
}

bool ImageServices::mItemHeader(const Wsitem* item, ImageHeader* out) {
  const MemoryImage* image = item ? image_render_services().mMemoryImage(item) : nullptr;
  if (!image) return false;
  *out = {image->width, image->height, image->physical_width, image->physical_height};
  return true;
}

double ImageServices::mSlotAspect(const Gvrwin* w) {
  ImgState state;
  // Without an image the aspect is the neutral factor 1. The cast is needed because mSlotState
  // takes a non-const window.
  if (!w || !image_render_services().mSlotState(const_cast<Gvrwin*>(w), w->current_slot, &state))
    return 1;
  return state.aspect;
}

bool ImageServices::mAutoAllSame() { return gvr_config_flag("auto_all_same"); }

void ImageServices::mExchangeItems(Gvrwin* a, Gvrwin* b) {
  if (!a || !b) return;
  // A window without a current slot takes its images in the second one.
  if (a->current_slot < 0 || a->current_slot > 3) a->current_slot = 1;
  if (b->current_slot < 0 || b->current_slot > 3) b->current_slot = 1;
  // Swaps the whole slot records, not just their item pointers; the range checks above keep both
  // indices valid.
  std::swap(a->slots[a->current_slot], b->slots[b->current_slot]);
}

namespace {
// The channel number of the n-th mapped channel, 0 when there is none.
int mappedChannel(vgc* g, int n) {
  // Position n counts mapped channels only: with two mapped, 0 and 1 find one and 2 gives none. A
  // change of mapping can therefore move a channel to another n.
  std::vector<int> list;
  vgi_rgb_active_channels(g, &list, RGB_COMBINATION_ALL);
  return n >= 0 && n < int(list.size()) ? list[size_t(n)] : RGB_CHANNEL_NONE;
}
}  // namespace

int ImageServices::mChannelCount(vgc* g) {
  std::vector<int> list;
  vgi_rgb_active_channels(g, &list, RGB_COMBINATION_ALL);
  return int(list.size());
}

bool ImageServices::mSelectChannel(vgc* g, int n) {
  const int c = mappedChannel(g, n);
  return c != RGB_CHANNEL_NONE && vgi_select_rgb_channel(g, c);
}

void ImageServices::mSaveChannel(vgc* g, int n) {
  if (const int c = mappedChannel(g, n)) vgi_save_rgb_channel(g, c);
}

Crdloc gel_position_offset(const Gvrwin* a, const Gvrwin* b, const Crdloc& point) {
  // The same window twice gives zero without asking the services, so an implementation need not
  // handle that case.
  if (!a || !b || a == b) return {0, 0};
  return image_services().mGelPositionOffset(a, b, point);
}

void ImageView::mInit(vgc* g) {
  if (!g) return;
  // Only the view and the fields below are reset; the rest of the context, such as its kind, is
  // kept.
  crd_view_clear(&g->view);
  g->color = {252, {}, false};
  g->background = {252, {}, false};
  g->device_flags = 0;
  g->options = 0;
  g->mode = 0;
}

void ImageView::mFreeTables() { crd_view_free_tables(&gc.view); }

void image_services_reset() { reset_module_state(g_image_services); }
