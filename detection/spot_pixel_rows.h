// A gel's spots in the pixels of the image they were found on, and their
// CSV fields, as the command-line tools print them: the centre of pixel i
// at i + 0.5, y counted from the top row, widths (the 1/e distances of the
// spot's model) in pixels, the height in image values and the volume
// pi h sigma_x sigma_y. One place, so that every tool and the tests that
// judge their output read the same numbers.
#pragma once
#include <cmath>
#include <cstdio>
#include <string>

#include "detection/gel_spots.h"

// Where pixel (0, 0)'s centre lies in the spots' coordinates, the step from
// one pixel centre to the next, and the image's row count. Coordinates grow
// upwards: row 0 of the frame is the image's bottom row.
struct SpotPixelFrame {
  double x0 = 0, y0 = 0;
  double step_x = 1, step_y = 1;
  int rows = 0;
};

struct SpotInPixels {
  double x = 0, y = 0;
  double sigma_x = 0, sigma_y = 0;
  double height = 0, volume = 0;
};

// The frame the gel spots carry of the gel image they were detected on.
inline SpotPixelFrame gsp_pixel_frame(const GelSpots& gs) {
  SpotPixelFrame f;
  f.x0 = gs.fstx, f.y0 = gs.fsty;
  f.step_x = gs.xinc > 0 ? gs.xinc : 1, f.step_y = gs.yinc > 0 ? gs.yinc : 1;
  f.rows = int(gs.gim_nypix);
  return f;
}

inline SpotInPixels gsp_spot_in_pixels(const GelSpots& gs, int i, const SpotPixelFrame& f) {
  SpotInPixels s;
  s.x = (gs.xcrd[i] - f.x0) / f.step_x + 0.5;
  s.y = f.rows - ((gs.ycrd[i] - f.y0) / f.step_y + 0.5);
  s.sigma_x = gs.xsig[i] / f.step_x;
  s.sigma_y = gs.ysig[i] / f.step_y;
  s.height = gs.hgt[i];
  s.volume = M_PI * s.height * s.sigma_x * s.sigma_y;
  return s;
}

// "x,y,sigma_x,sigma_y,height,volume" with three decimals; the widths times
// width_scale (1 / sqrt(2) gives standard deviations).
inline std::string spot_pixel_fields(const SpotInPixels& s, double width_scale = 1.0) {
  char line[256];
  std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", s.x, s.y, s.sigma_x * width_scale,
                s.sigma_y * width_scale, s.height, s.volume);
  return line;
}
