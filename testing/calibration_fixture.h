// Calibrations of a known geometry for the tests of the calibration object
// and its file: the camera sees the stage mirrored in y (image rows grow
// downwards, stage y upwards), kPixelsPerMM pixels a millimetre, the stage
// origin at kOriginPixel; the grids hold every field a calibration stores.
#pragma once
#include <cmath>
#include <cstdint>

#include "cutters/spot_cutter_calibration.h"
#include "foundation/coordinates.h"

namespace cutter_test {

constexpr float kPixelsPerMM = 5;
constexpr float kOriginPixelX = 100, kOriginPixelY = 900;
// Calibration points every kPitchMM on the stage.
constexpr float kPitchMM = 40;

inline CRealPoint stage_to_pixel(const CRealPoint& mm) {
  return CRealPoint(kOriginPixelX + kPixelsPerMM * mm.m_x, kOriginPixelY - kPixelsPerMM * mm.m_y);
}
inline CRealPoint pixel_to_stage(const CRealPoint& px) {
  return CRealPoint((px.m_x - kOriginPixelX) / kPixelsPerMM, (kOriginPixelY - px.m_y) / kPixelsPerMM);
}

// A complete calibration of rows x columns calibration points, a 2 x 3
// flat field and a 3 x 4 lens grid.
inline void fill_calibration(SpotCutterCalibrationRecord& c, int rows = 3, int columns = 4) {
  c.m_flatFieldCells.clear();
  c.m_lensGrid.clear();
  c.m_calibGrid.clear();
  c.m_origin_xi = 1;
  c.m_origin_yi = 2;
  c.m_modelOrigin = CRealPoint(512.5f, 388.25f);
  c.m_reliable_center_xi = 2;
  c.m_reliable_center_yi = 1;
  c.m_flatFieldRows = 2;
  c.m_flatFieldCols = 3;
  c.m_flatFieldTarget = 41000;
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 3; ++k)
      c.m_flatFieldCells.push_back({CImagePoint(45 + 90 * k, 45 + 90 * r), uint16_t(30000 + 100 * r + k)});
  c.m_lensGridRows = 3;
  c.m_lensGridCols = 4;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) {
      const CRealPoint ideal(50.0f + 50 * k, 40.0f + 50 * r);
      c.m_lensGrid.push_back({int16_t(r), int16_t(k), CRealPoint(ideal.m_x + 0.25f * k, ideal.m_y - 0.5f * r),
                              ideal, true});
    }
  c.m_MMperPix.m_x = 1 / kPixelsPerMM;
  c.m_MMperPix.m_y = 1 / kPixelsPerMM;
  c.point_layout = kCalibLayoutFullGrid;
  c.m_calibGridRows = rows;
  c.m_calibGridCols = columns;
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < columns; ++k) {
      const CRealPoint mm(10 + kPitchMM * k, 150 - kPitchMM * r);
      const CRealPoint px = stage_to_pixel(mm);
      c.m_calibGrid.push_back({int16_t(r), int16_t(k), mm, px,
                               CRealPoint(px.m_x * c.m_MMperPix.m_x, px.m_y * c.m_MMperPix.m_y)});
    }
  c.m_avgTransform.m_offset.m_x = 1.5f;
  c.m_avgTransform.m_offset.m_y = -2.25f;
  c.m_avgTransform.m_cosval = std::cos(0.003);
  c.m_avgTransform.m_sinval = std::sin(0.003);
  c.m_avgTransform.m_weight = 12;
  c.m_cameraGain = 2;
  c.m_cameraExposure = 350;
}

}  // namespace cutter_test
