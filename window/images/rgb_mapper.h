// The channel views of a colour window: a window that shows up to three gel
// images as the red, green and blue channels of one picture keeps one view
// (image system and window system) per channel, since the images need be
// neither aligned nor of one resolution. The view operations of the image
// view run channel by channel through the mapper: select a channel, work on
// the context's single view, save it back.
//
// Only contexts of kind 1 (colour window) and 6 (printer page of a colour
// window) have a mapper; it is made on first use and deleted with the
// context (vgi_free).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "window/graphics/vgc.h"

class Gvrwin;

// Channel numbers: the number of the window slot that holds the channel's
// image.
enum : int32_t {
  RGB_CHANNEL_NONE = 0,
  RGB_CHANNEL_RED = 1,
  RGB_CHANNEL_GREEN = 2,
  RGB_CHANNEL_BLUE = 3,
};

// Channel combinations: which channels scrolling and grabbing move.
enum : int32_t {
  RGB_COMBINATION_NONE = 0,
  RGB_COMBINATION_RED = 1,
  RGB_COMBINATION_GREEN = 2,
  RGB_COMBINATION_BLUE = 3,
  RGB_COMBINATION_RED_GREEN = 4,
  RGB_COMBINATION_RED_BLUE = 5,
  RGB_COMBINATION_GREEN_BLUE = 6,
  RGB_COMBINATION_ALL = 7,
};

// Whether a channel (1-3) belongs to a combination (0-7).
bool rgb_channel_in_combination(int channel, int combination);

// One channel's stored view. The view never keeps selection tables.
struct ChannelMapPair {
  ChannelMapPair(int32_t number) : channel(number) {}
  ChannelMapPair(ChannelMapPair&&) = default;
  ChannelMapPair& operator=(ChannelMapPair&&) = default;
  virtual ~ChannelMapPair();

  int32_t channel;
  std::unique_ptr<crd_view> view;  // absent until the channel is first saved
  // The world rectangle of the centres of the drawable's corner pixels, as
  // the context had it when the view was saved.
  Crdbox world_box{};
};

class CRGBMapper {
 public:
  CRGBMapper();
  virtual ~CRGBMapper();
  CRGBMapper(const CRGBMapper&) = delete;
  CRGBMapper& operator=(const CRGBMapper&) = delete;

  // Stores a copy of the view (whose selection tables are dropped) and the
  // rectangle as the channel; a channel number other than 1-3 is ignored.
  void mSaveChannel(crd_view* view, const Crdbox& world_box, int channel);
  // Makes the channel's stored view the context's view; false (and a note in
  // the debug log) for an unmapped channel. The drawing state derived from
  // the view is not recomputed.
  bool mSelectChannel(vgc* g, int channel);
  void mClearChannel(int channel);
  void mClearAll();
  bool mMapped(int channel) const;

  int32_t combination = RGB_COMBINATION_NONE;
  int32_t current_channel = RGB_CHANNEL_NONE;

 private:
  ChannelMapPair* entry(int channel);
  const ChannelMapPair* entry(int channel) const;
  // Red, green and blue, in this order; never changes in length.
  std::vector<ChannelMapPair> entries_;
};

// Copies a view without its selection tables; the source's tables are
// dropped first, the destination's freed.
void crd_view_assign(crd_view* destination, crd_view* source);

// The context's mapper, made on first use; null for a null context or one
// of a kind other than 1 and 6.
CRGBMapper* vgi_get_rgb_mapper(vgc* g);
// Deletes the context's mapper and every stored view.
void vgi_free_rgb_mapper(vgc* g);

void vgi_save_rgb_channel(vgc* g, int channel);
// True without a mapper, so that callers work on the single view of other
// kinds.
bool vgi_select_rgb_channel(vgc* g, int channel);
void vgi_clear_rgb_channel(vgc* g, int channel);
bool vgi_rgb_channel_mapped(vgc* g, int channel);
void vgi_set_rgb_combination(vgc* g, int combination);
int vgi_get_rgb_combination(vgc* g);
void vgi_set_rgb_current_channel(vgc* g, int channel);
// Empties the list and appends 1, 2, 3 for each channel that belongs to the
// combination and is mapped.
void vgi_rgb_active_channels(vgc* g, std::vector<int>* list, int combination);

// The channel-by-channel view operations of colour windows.
// Fits a colour window: centred per channel when the current channel has
// no view yet, else the union of the channels' images.
int vgi_fit_rgb(vgc* g);
// Gives every channel one scale and centres each on its own image; the
// current view is first saved as channel c.
int vgi_fit_rgb_channels_centred(vgc* g, int channel);
// Fills the window with the union of the channels' images (a 1 % margin),
// one square scale for all.
int vgi_fit_rgb_image(vgc* g);
// Makes a box of the destination show what the source shows, per channel
// mapped in the destination.
int vgi_copy_rgb_mapping(vgc* destination, vgc* source, const CWindowRect* box);
// A new pixel size: every channel keeps its centre, all take the largest x
// and y scales that keep what each showed.
int vgi_resize_rgb(vgc* g, const Imgres& size);
// A printer page of a colour window takes the image system of each channel
// mapped in the window.
void vgi_copy_window_rgb_mappings(vgc* printer, Gvrwin* window);
