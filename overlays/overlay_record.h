// The description of one overlay that an image's file keeps (record type
// 1000): every kind fills the common part through COverlay::mDescribe and
// adds its type code and geometry. Fields a kind does not use stay zero.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct GspLassoRecord;
struct OverTextRunArray;
struct OverVolumeData;

// Type codes of the records.
enum : uint32_t {
  OVERLAY_TYPE_COMPOSITE = 0,
  OVERLAY_TYPE_LINE = 1,
  OVERLAY_TYPE_TEXT = 2,
  OVERLAY_TYPE_ROTATED_RECT = 3,
  OVERLAY_TYPE_VOLUME = 4,
  OVERLAY_TYPE_FREE_HAND = 5,  // contours too
  OVERLAY_TYPE_ROUND = 6,
  OVERLAY_TYPE_ROUND_OLD = 7,  // read only
  OVERLAY_TYPE_RECT_WELL_FRAME = 8,
  OVERLAY_TYPE_MATRIX = 9,
  OVERLAY_TYPE_LINE_WELL_FRAME = 10,
  OVERLAY_TYPE_AUTO_RENAME_TEMPLATE = 11,
};

struct OverlaySave {
  uint32_t eType = 0;
  uint32_t color = 0;
  Imgbox where{};  // first (left, bottom), last (right, top)
  uint16_t parentIndex = 0;
  Imgloc start{};
  Imgloc end{};
  uint8_t startArrow = 0;
  uint8_t endArrow = 0;
  double rotationAngle = 0;
  uint32_t orientation = 0;
  OverTextRunArray* runs = nullptr;
  uint32_t alignment = 0;
  uint32_t bkgColor = 0;
  uint8_t bTransparentBkg = 0;
  OverVolumeData* volumeDataPtr = nullptr;
  GspLassoRecord* lassoPtr = nullptr;
};
