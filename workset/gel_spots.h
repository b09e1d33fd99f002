// What the workset reads of a gel's spots (the Gaussian image of its fitted
// spots): the spot detection owns the class and fills in these fields; the
// workset's image access draws its pixels through mRenderImage.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"

class Wsitem;

class GelSpots {
 public:
  virtual ~GelSpots() = default;

  // Renders the Gaussian spots into a 16-bit buffer of nx x ny pixels,
  // rows from the bottom; the default leaves an empty image.
  virtual void mRenderImage(uint16_t* buffer, int nx, int ny);
  // The largest synthetic density (computed on first use by the owner).
  virtual double mGetSynimMaxDen() { return max_density; }
  // Marks the spots changed; redraw asks for the windows to be drawn again.
  virtual void mSetChanged(bool /*redraw*/) { ++changes; }

  int32_t nxpix = 0, nypix = 0;
  float img_size_x = 0, img_size_y = 0;  // millimetres
  float pixel_x = 0, pixel_y = 0;        // spacing in real coordinates
  double scale = 0;
  uint16_t scanner_maxpix = 0;
  uint16_t data_ceiling = 0;
  uint16_t max_pixel = 0;
  double max_qty = 0;
  double max_density = 0;
  // The header of the gel image the spots were found on.
  bool has_gel_header = false;
  int gel_unit_code = 0;  // code of the 0..11 set
  std::string gel_units_text;
  uint64_t image_id = 0;
  ImgState imgstate;
  uint8_t exposure = 1;
  Wsitem* item = nullptr;
  std::string description;
  int changes = 0;
  // The spot columns the marking tools read, one entry per spot, in real
  // coordinates, and the image frame the spots lie in.
  std::vector<float> spot_x, spot_y, spot_sigma_x, spot_sigma_y;
  Crdbox frame{};
  int mSpotCount() const { return int(spot_x.size()); }
};
