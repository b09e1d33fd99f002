// The wells of a 1536-well plate as volumes in an image's overlay tree:
// 32 rows of 48, circles and squares in turn (a checkerboard), the centres
// a pitch apart from the first at (first, first), each well `radius` from
// its centre to its edge.
#pragma once
#include "detection/lasso.h"
#include "foundation/coordinates.h"
#include "overlays/overlay.h"
#include "overlays/shape_overlays.h"
#include "overlays/volume_overlay.h"

constexpr int kPlateWellColumns = 48;
constexpr int kPlateWellRows = 32;
constexpr int kPlateWells = kPlateWellColumns * kPlateWellRows;

struct WellPlateGeometry {
  int pitch;
  int first;
  int radius;
};

// Well i, counted along the rows from the first; null when it could not be
// made.
inline CVolumeOverlay* bench_plate_well(CRootOverlay* root, int i, const WellPlateGeometry& plate) {
  const int x = plate.first + (i % kPlateWellColumns) * plate.pitch;
  const int y = plate.first + (i / kPlateWellColumns) * plate.pitch;
  const int r = plate.radius;
  if ((i + i / kPlateWellColumns) % 2 == 0) {
    CLasso circle;
    circle.mMakeCircle(CImagePoint(x, y), r);
    return createVolumeOverlay(root, nullptr, new CRoundOverlay(root, circle));
  }
  auto* square = new CRotatedRectOverlay(root, CImageRect(y + r, x - r, x + r, y - r));
  return createVolumeOverlay(root, nullptr, square);
}
