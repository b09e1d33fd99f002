/*
 * Keeps one stored view per colour channel and runs fitting, resizing and copying over them. The
 * context has a single working view, so an operation selects a channel (its stored view is copied
 * into the context), changes the context and saves it back; changes not saved are lost at the next
 * select. Operations that need a common size go through the channels twice, first to measure and
 * then to apply. After such a loop the context holds the view of the channel selected last.
 */
#include "window/images/rgb_mapper.h"

#include <algorithm>
#include <array>

#include "foundation/debug_log.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr std::array<int32_t, 3> kChannels{RGB_CHANNEL_RED, RGB_CHANNEL_GREEN, RGB_CHANNEL_BLUE};

// The margin the centred fit leaves on each side, a fraction of the union's
// width and height.
constexpr float kCentredMargin = 0.0025f;
// The union fit fills the window up to 1 / 1.01 of it.
constexpr double kUnionMargin = 1.01;

bool hasMapper(int32_t kind) { return kind == VGC_WINDOW_RGB || kind == VGC_PRINTER_RGB; }

// Looks without creating, unlike vgi_get_rgb_mapper, so asking whether a source has channels does
// not give it an empty mapper.
CRGBMapper* existingMapper(const vgc* g) {
  return g && hasMapper(g->kind) ? static_cast<CRGBMapper*>(g->rgb_mapper) : nullptr;
}

// Returns a list of its own, so saving channels inside a loop does not change which ones the loop
// visits.
std::vector<int> mappedChannels(vgc* g) {
  std::vector<int> list;
  vgi_rgb_active_channels(g, &list, RGB_COMBINATION_ALL);
  return list;
}

// The world rectangle of the centres of the image's corner pixels.
Crdbox imageCentres(const crd_system& image) {
  Crdbox r;
  crd_box_to_real(&r, {{0, 0}, {image.width - 1, image.height - 1}}, image);
  return {{std::min(r.first.x, r.last.x), std::min(r.first.y, r.last.y)},
          {std::max(r.first.x, r.last.x), std::max(r.first.y, r.last.y)}};
}

Imgbox normalised(const Imgbox& b) {
  return {{std::min(b.first.x, b.last.x), std::min(b.first.y, b.last.y)},
          {std::max(b.first.x, b.last.x), std::max(b.first.y, b.last.y)}};
}

}  // namespace

// Channel 2, for instance, is in combinations 2, 4, 6 and 7. A channel outside 1 to 3 is in none.
bool rgb_channel_in_combination(int channel, int combination) {
  switch (channel) {
    case RGB_CHANNEL_RED:
      return combination == RGB_COMBINATION_RED || combination == RGB_COMBINATION_RED_GREEN ||
             combination == RGB_COMBINATION_RED_BLUE || combination == RGB_COMBINATION_ALL;
    case RGB_CHANNEL_GREEN:
      return combination == RGB_COMBINATION_GREEN || combination == RGB_COMBINATION_RED_GREEN ||
             combination == RGB_COMBINATION_GREEN_BLUE || combination == RGB_COMBINATION_ALL;
    case RGB_CHANNEL_BLUE:
      return combination == RGB_COMBINATION_BLUE || combination == RGB_COMBINATION_RED_BLUE ||
             combination == RGB_COMBINATION_GREEN_BLUE || combination == RGB_COMBINATION_ALL;
    default: return false;
  }
}

ChannelMapPair::~ChannelMapPair() {
  // The tables are released before the unique_ptr deletes the view; a moved-from pair has a null
  // view and releases nothing.
  if (view) crd_view_free_tables(view.get());
}

CRGBMapper::CRGBMapper() {
  entries_.reserve(kChannels.size());
  for (int32_t c : kChannels) entries_.emplace_back(c);
}

CRGBMapper::~CRGBMapper() = default;

ChannelMapPair* CRGBMapper::entry(int channel) {
  for (ChannelMapPair& e : entries_)
    if (e.channel == channel) return &e;
  return nullptr;
}

const ChannelMapPair* CRGBMapper::entry(int channel) const {
  return const_cast<CRGBMapper*>(this)->entry(channel);
}

void CRGBMapper::mSaveChannel(crd_view* view, const Crdbox& world_box, int channel) {
  ChannelMapPair* e = entry(channel);
  if (!e || !view) return;
  if (!e->view) e->view = std::make_unique<crd_view>();
  // This drops the selection tables of the caller's view too, so a context loses its own on each
  // save.
  crd_view_assign(e->view.get(), view);
  e->world_box = world_box;
}

bool CRGBMapper::mSelectChannel(vgc* g, int channel) {
  ChannelMapPair* e = entry(channel);
  // On failure the context is left untouched, so a caller that skips the channel still has the
  // view selected before.
  if (!g || !e || !e->view) {
    dbg_printf("Unsuccessfully attempted to set RGB Channel: %d\n", channel);
    return false;
  }
  crd_view_free_tables(&g->view);
  crd_view_assign(&g->view, e->view.get());
  g->world_box = e->world_box;
  return true;
}

void CRGBMapper::mClearChannel(int channel) {
  if (ChannelMapPair* e = entry(channel)) {
    // The tables go first, since reset() leaves nothing to reach them by. The pair itself stays,
    // unmapped, and can be saved to again.
    if (e->view) crd_view_free_tables(e->view.get());
    e->view.reset();
  }
}

void CRGBMapper::mClearAll() {
  for (int32_t c : kChannels) mClearChannel(c);
}

bool CRGBMapper::mMapped(int channel) const {
  const ChannelMapPair* e = entry(channel);
  return e && e->view;
}

void crd_view_assign(crd_view* destination, crd_view* source) {
  if (!destination || !source) return;
  crd_view_free_tables(source);
  if (destination != source) crd_view_free_tables(destination);
  crd_view_copy(destination, *source);
}

CRGBMapper* vgi_get_rgb_mapper(vgc* g) {
  if (!g || !hasMapper(g->kind)) return nullptr;
  // Even a query such as vgi_rgb_channel_mapped creates the mapper on a context of the right kind.
  if (!g->rgb_mapper) g->rgb_mapper = new CRGBMapper;
  return static_cast<CRGBMapper*>(g->rgb_mapper);
}

void vgi_free_rgb_mapper(vgc* g) {
  if (!g || !g->rgb_mapper) return;
  // Only the kinds with a mapper ever get one.
  delete static_cast<CRGBMapper*>(g->rgb_mapper);
  g->rgb_mapper = nullptr;
}

void vgi_save_rgb_channel(vgc* g, int channel) {
  if (CRGBMapper* m = vgi_get_rgb_mapper(g)) m->mSaveChannel(&g->view, g->world_box, channel);
}

bool vgi_select_rgb_channel(vgc* g, int channel) {
  CRGBMapper* m = vgi_get_rgb_mapper(g);
  return m ? m->mSelectChannel(g, channel) : true;
}

void vgi_clear_rgb_channel(vgc* g, int channel) {
  if (CRGBMapper* m = vgi_get_rgb_mapper(g)) m->mClearChannel(channel);
}

bool vgi_rgb_channel_mapped(vgc* g, int channel) {
  const CRGBMapper* m = vgi_get_rgb_mapper(g);
  return m && m->mMapped(channel);
}

void vgi_set_rgb_combination(vgc* g, int combination) {
  if (CRGBMapper* m = vgi_get_rgb_mapper(g)) m->combination = combination;
}

int vgi_get_rgb_combination(vgc* g) {
  const CRGBMapper* m = vgi_get_rgb_mapper(g);
  return m ? m->combination : RGB_COMBINATION_NONE;
}

void vgi_set_rgb_current_channel(vgc* g, int channel) {
  if (CRGBMapper* m = vgi_get_rgb_mapper(g)) m->current_channel = channel;
}

void vgi_rgb_active_channels(vgc* g, std::vector<int>* list, int combination) {
  if (!list) return;
  list->clear();
  const CRGBMapper* m = vgi_get_rgb_mapper(g);
  if (!m) return;
  for (int32_t c : kChannels)
    if (rgb_channel_in_combination(c, combination) && m->mMapped(c)) list->push_back(c);
}

// ---- channel-by-channel view operations ----

int vgi_fit_rgb(vgc* g) {
  const CRGBMapper* m = vgi_get_rgb_mapper(g);
  if (!m) return -1;
  const int c = m->current_channel;
  // The centred fit maps the current channel by saving the context's view to it, so a repeated
  // call takes the union fit until the channel is cleared. Channel 0 goes straight to the union
  // fit.
  if (c >= RGB_CHANNEL_RED && c <= RGB_CHANNEL_BLUE && !m->mMapped(c))
    return vgi_fit_rgb_channels_centred(g, c);
  return vgi_fit_rgb_image(g);
}

int vgi_fit_rgb_channels_centred(vgc* g, int channel) {
  if (!vgi_get_rgb_mapper(g)) return -1;
  // Has to come before the list is made, or a new channel would be missing from it, and before the
  // first select overwrites the context's view.
  vgi_save_rgb_channel(g, channel);
  const std::vector<int> channels = mappedChannels(g);
  // The union starts as the world origin.
  Crdbox u{{0, 0}, {0, 0}};
  for (int c : channels) {
    if (!vgi_select_rgb_channel(g, c)) continue;
    const Crdbox r = imageCentres(g->view.image);
    // With the origin in the union, a lone image spanning x 100 to 300 gives a width of 300, not
    // 200.
    u.first.x = std::min(u.first.x, r.first.x);
    u.first.y = std::min(u.first.y, r.first.y);
    u.last.x = std::max(u.last.x, r.last.x);
    u.last.y = std::max(u.last.y, r.last.y);
  }
  const float uw = u.last.x - u.first.x, uh = u.last.y - u.first.y;
  if (uw == 0 && uh == 0) return -1;
  u.first.x -= kCentredMargin * uw;
  u.last.x += kCentredMargin * uw;
  u.first.y -= kCentredMargin * uh;
  u.last.y += kCentredMargin * uh;
  // Sharing one half size gives the channels one scale. Images spanning 0 to 100 and 0 to 200 make
  // a union 200 wide, widened by 0.5 on each side, so hw is 100.5 and the first image is fitted to
  // -50.5 to 150.5 about its centre 50.
  const float hw = 0.5f * (u.last.x - u.first.x), hh = 0.5f * (u.last.y - u.first.y);
  int result = 0;
  for (int c : channels) {
    if (!vgi_select_rgb_channel(g, c)) continue;
    const Crdbox r = imageCentres(g->view.image);
    const float cx = 0.5f * (r.first.x + r.last.x), cy = 0.5f * (r.first.y + r.last.y);
    if (vgi_fit_rect(g, {{cx - hw, cy - hh}, {cx + hw, cy + hh}}, 0, 1) != 0) result = -1;
    vgi_save_rgb_channel(g, c);
  }
  return result;
}

int vgi_fit_rgb_image(vgc* g) {
  if (!vgi_get_rgb_mapper(g)) return -1;
  const std::vector<int> channels = mappedChannels(g);
  Imgbox u{};
  bool any = false;
  for (int c : channels) {
    if (!vgi_select_rgb_channel(g, c)) continue;
    const crd_system& im = g->view.image;
    Imgbox b;
    // Each channel has an image system of its own, so the boxes are compared in window pixels, as
    // the channels are shown now.
    crd_box_convert(&b, g->view.window, {{0, 0}, {im.width - 1, im.height - 1}}, im);
    b = normalised(b);
    if (!any) {
      // The first box is taken whole; a union started from zeros would pull in window pixel 0, 0.
      u = b;
      any = true;
    } else {
      u.first.x = std::min(u.first.x, b.first.x);
      u.first.y = std::min(u.first.y, b.first.y);
      u.last.x = std::max(u.last.x, b.last.x);
      u.last.y = std::max(u.last.y, b.last.y);
    }
  }
  if (!any) return -1;
  // Back to the image pixels of the channel selected last.
  Imgbox ib;
  crd_box_convert(&ib, g->view.image, u, g->view.window);
  ib = normalised(ib);
  const double nx = ib.last.x - ib.first.x + 1, ny = ib.last.y - ib.first.y + 1;
  const int W = g->view.window.width, H = g->view.window.height;
  if (W <= 0 || H <= 0) return -1;
  const double gx = nx * g->view.image.size_x * kUnionMargin / W;
  const double gy = ny * g->view.image.size_y * kUnionMargin / H;
  // World units per window pixel; the larger value lets both sides fit. 1000 image pixels of size
  // 0.1 in a window 500 wide give 1000 * 0.1 * 1.01 / 500 = 0.202.
  const float s = float(std::max(gx, gy));
  const Imgloc p{u.first.x + (u.last.x - u.first.x) / 2, u.first.y + (u.last.y - u.first.y) / 2};
  int result = 0;
  for (int c : channels) {
    if (!vgi_select_rgb_channel(g, c)) continue;
    // The centre is the world point this channel's own view shows at p, so points that coincide
    // there on screen stay together. It must be read before the scale changes.
    const Crdloc centre = crd_pixel_to_real(p, g->view.window);
    if (vgi_set_scale_center(g, {s, s}, centre, 1) != 0) result = -1;
    vgi_save_rgb_channel(g, c);
  }
  return result;
}

int vgi_copy_rgb_mapping(vgc* destination, vgc* source, const CWindowRect* box) {
  if (!destination || !source) return -1;
  const bool source_channels = existingMapper(source) != nullptr;
  for (int c : mappedChannels(destination)) {
    // A source without a mapper lends its single view to each channel; one with a mapper is passed
    // over for channels it lacks.
    if (source_channels && !vgi_select_rgb_channel(source, c)) continue;
    if (!vgi_select_rgb_channel(destination, c)) continue;
    vgi_copy_single_mapping(destination, source, box);
    vgi_save_rgb_channel(destination, c);
  }
  return 0;
}

int vgi_resize_rgb(vgc* g, const Imgres& size) {
  if (!g || size.x <= 0 || size.y <= 0) return 0;
  const std::vector<int> channels = mappedChannels(g);
  if (channels.empty()) return vgi_resize_single(g, size);
  float sx = 0, sy = 0;
  for (int c : channels) {
    if (!vgi_select_rgb_channel(g, c)) continue;
    Crdscale scale;
    Crdloc centre;
    // All channels are measured before the second loop changes any. If two need x scales of 0.1
    // and 0.2, both end with 0.2.
    vgi_fit_image_transform(g->view, size, &scale, &centre);
    sx = std::max(sx, scale.x);
    sy = std::max(sy, scale.y);
  }
  for (int c : channels) {
    if (!vgi_select_rgb_channel(g, c)) continue;
    // Read before the new pixel size is set, because that changes the view the centre comes from.
    const Crdloc centre = view_centre(g);
    vgi_set_view_pixel_size(g, size);
    vgi_set_scale_center(g, {sx, sy}, centre, 0);
    vgi_save_rgb_channel(g, c);
  }
  return 0;
}

void vgi_copy_window_rgb_mappings(vgc* printer, Gvrwin* window) {
  if (!printer || printer->kind != VGC_PRINTER_RGB || !window || !window->gc) return;
  const int32_t slot = window->current_slot;
  for (int c : mappedChannels(window->gc)) {
    // Channel numbers are slot numbers, and panel_image_scale is given only the window, so the
    // slot is switched for each call and put back after the loop.
    window->current_slot = c;
    crd_system image;
    if (panel_image_scale(window, &image) != 0) continue;
    vgi_set_image_system(printer, image);
    vgi_save_rgb_channel(printer, c);
  }
  window->current_slot = slot;
}
