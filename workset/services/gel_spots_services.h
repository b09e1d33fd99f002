// What the workset reads and changes of a gel's spots. The spot detection
// owns the gel spots object; the workset knows it only by pointer and
// reaches it through these services, which the detection fills in at
// start-up. Until then a Gaussian image has no spots: it renders empty,
// its maxima are 0 and changes go nowhere.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"

class GelSpots;
class Wsitem;
struct ImgState;

// The geometry and units of the Gaussian image of a gel's spots.
struct WsGaussianImage {
  int32_t nxpix = 0, nypix = 0;
  float img_size_x = 0, img_size_y = 0;  // millimetres
  float pixel_x = 0, pixel_y = 0;        // pixel step in real coordinates
  float height_to_density = 0;           // 0: unknown
  bool has_gel_record = false;
  int unit_code = 0;  // quantity unit code 0..11 of the gel record
  std::string units_text;
  uint64_t id = 0;
};

// One spot as the spot marks draw it, in real coordinates.
struct WsSpotPlace {
  float x = 0, y = 0;
  float sigma_x = 0, sigma_y = 0;
};

class WsGelSpotsServices {
 public:
  virtual ~WsGelSpotsServices() = default;
  // The workset item that owns the spots; null for spots of no item.
  virtual Wsitem* mItem(const GelSpots* /*spots*/) { return nullptr; }
  virtual bool mGaussianImage(const GelSpots* /*spots*/, WsGaussianImage* /*out*/) { return false; }
  // Renders the spots into nx x ny 16-bit pixels, rows from the bottom.
  virtual void mRenderImage(GelSpots* spots, uint16_t* pixels, int nx, int ny);
  // The largest value of the rendered image (computed on first use).
  virtual double mSynimMaxDen(GelSpots* /*spots*/) { return 0; }
  // The optical density at the largest pixel value, and the pixel value
  // it belongs to.
  virtual double mMaxQuantity(const GelSpots* /*spots*/) { return 0; }
  virtual void mSetMaxQuantity(GelSpots* /*spots*/, double /*value*/) {}
  virtual int mPixelAtMaxQuantity(const GelSpots* /*spots*/) { return 0; }
  virtual void mSetPixelAtMaxQuantity(GelSpots* /*spots*/, int /*value*/) {}
  // The stored maximum density of the gel image.
  virtual int mDataCeiling(const GelSpots* /*spots*/) { return 0; }
  virtual void mSetDataCeiling(GelSpots* /*spots*/, int /*value*/) {}
  virtual std::string mDescription(const GelSpots* /*spots*/) { return ""; }
  virtual void mSetDescription(GelSpots* /*spots*/, const char* /*text*/) {}
  virtual ImgState* mImgState(GelSpots* /*spots*/) { return nullptr; }
  // Marks the spots changed (stamps them and marks their item).
  virtual void mSetChanged(GelSpots* /*spots*/) {}
  virtual int mSpotCount(const GelSpots* /*spots*/) { return 0; }
  virtual bool mSpotAt(const GelSpots* /*spots*/, int /*index*/, WsSpotPlace* /*out*/) { return false; }
  // The frame of first and last pixel centres; false when it is not known.
  virtual bool mFrame(const GelSpots* /*spots*/, Crdbox* /*out*/) { return false; }
};

WsGelSpotsServices& ws_gel_spots_services();
// Null returns to the defaults; the caller keeps ownership.
void ws_set_gel_spots_services(WsGelSpotsServices* services);
