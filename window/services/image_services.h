// What the image view asks of the subsystems above the window layer: the
// image headers of the workset items its windows show and their aspect, the
// exchange of two windows' items, the preferences of zooming and panning,
// the spot matching of an experiment and the per-channel views of colour
// windows. The workset, the shell and the experiment register their
// implementation at start-up; until then images are the in-memory images
// of the image display, the preferences have their factory values and two
// gels never lie apart.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/graphics/vgc.h"

class Gvrwin;
class Wsitem;

// The part of an image header the view needs: the pixel counts and the
// physical extent they cover, in centimetres (the view's world counts
// tenths of a millimetre: 100 world units a centimetre).
struct ImageHeader {
  int32_t width = 0, height = 0;
  float physical_width = 0, physical_height = 0;
};

class ImageServices {
 public:
  virtual ~ImageServices() = default;
  // The header of an item's image (scans, filtered images, Gaussian
  // images); false when it has none.
  virtual bool mItemHeader(const Wsitem* item, ImageHeader* out);
  // The aspect factor of the display state of a window's current slot.
  virtual double mSlotAspect(const Gvrwin* window);
  // The current slot's item is told that a view was attached to it.
  virtual void mViewAttached(Gvrwin* /*window*/) {}
  // Two windows exchange the items of their current slots (a window whose
  // partner had none is left with an empty slot).
  virtual void mExchangeItems(Gvrwin* a, Gvrwin* b);

  // Preferences: "percent zoom", "percent pan" (used when in [1, 100]),
  // "auto_imitate_zoom" and "auto_all_same".
  virtual float mPercentZoom() { return 0; }
  virtual float mPercentPan() { return 0; }
  virtual bool mAutoImitateZoom() { return false; }
  virtual bool mAutoAllSame();

  // The offset that the experiment's spot matching gives between the gels
  // of two windows at a real point.
  virtual Crdloc mGelPositionOffset(const Gvrwin* /*a*/, const Gvrwin* /*b*/,
                                    const Crdloc& /*point*/) {
    return {0, 0};
  }

  // Colour windows (vgc kind 1) keep one view per colour channel in their
  // channel mapper. The channels are counted from 0 over the mapped ones
  // (red, green, blue in this order); without a mapped channel the
  // context's own view is the only one.
  virtual int mChannelCount(vgc* g);
  virtual bool mSelectChannel(vgc* g, int channel);
  virtual void mSaveChannel(vgc* g, int channel);
};

ImageServices& image_services();
// Null returns to the defaults; the caller keeps ownership.
void image_set_services(ImageServices* services);
// Back to the defaults.
void image_services_reset();

// The item of a window's current slot, or null.
Wsitem* gvrwin_slot_item(const Gvrwin* window);

// The offset between the gels of two windows at a point; (0, 0) for the
// same window.
Crdloc gel_position_offset(const Gvrwin* a, const Gvrwin* b, const Crdloc& point);

// A graphics context held by value (the views of tools that draw into a
// window's picture).
struct ImageView {
  vgc gc;
  // View reset, colour and background tag 252, flags cleared.
  static void mInit(vgc* g);
  void mFreeTables();
};
