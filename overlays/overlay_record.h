// The description of one overlay that an image's file keeps (record type
// 1000): every kind fills the common part through COverlay::mDescribe and
// adds its type code and geometry. Fields a kind does not use stay zero.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

struct GspLassoRecord;
struct OverlaySave;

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

// Face codes of a saved text run.
enum : int32_t {
  TEXT_RUN_FACE_COURIER_NEW = 0,
  TEXT_RUN_FACE_TIMES_NEW_ROMAN = 1,
  TEXT_RUN_FACE_SYMBOL = 2,
  TEXT_RUN_FACE_ARIAL = 3,  // the default face
  TEXT_RUN_FACE_NAMED = 4,  // the face named by fontFace
};
// Script codes of a saved text run (those of the text editor and the text
// defaults files).
enum : int32_t {
  TEXT_RUN_SCRIPT_NORMAL = 0,
  TEXT_RUN_SCRIPT_SUPERSCRIPT = 1,
  TEXT_RUN_SCRIPT_SUBSCRIPT = 2,
};

// One style run of a text overlay as its record keeps it: the text and its
// format, sizes in points, the colour 0x00BBGGRR.
struct OverTextRun {
  std::string string;
  int32_t font = TEXT_RUN_FACE_ARIAL;
  std::string fontFace;  // for TEXT_RUN_FACE_NAMED; empty: no name
  int32_t fontSize = 0;
  uint32_t color = 0;
  int32_t scriptStyle = TEXT_RUN_SCRIPT_NORMAL;
  uint8_t isBold = 0;
  uint8_t isItalic = 0;
  uint8_t isUnderlined = 0;
  bool operator==(const OverTextRun&) const = default;
};

// The runs of a text record, in text order.
struct OverTextRunArray {
  std::vector<OverTextRun> items;
};

// The data of a volume: its statistics as last measured, its type (the
// file's codes, 0 Unknown, 1 Standard, 2 Background), its label and the
// description of its label text overlay (written only; a read leaves it
// null, the label overlay being one of the volume's own records).
struct OverVolumeData {
  double sumTotal = 0;
  double sumBorders = 0;
  uint32_t numPixels = 0;
  uint32_t numPixelsBorders = 0;
  double minPixelValue = 0;
  double maxPixelValue = 0;
  double stdDeviation = 0;
  double concentration = -1;  // -1: none
  uint32_t type = 0;
  uint8_t hasUserLabel = 0;
  std::string string;  // the label text
  std::unique_ptr<OverlaySave> overlaySave;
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
  // Text records only; a text record without an array is damaged, one
  // with an empty array describes an empty text.
  std::unique_ptr<OverTextRunArray> runs;
  uint32_t alignment = 0;
  uint32_t bkgColor = 0;
  uint8_t bTransparentBkg = 0;
  // Volume records only; a volume record without it is refused.
  std::unique_ptr<OverVolumeData> volumeData;
  GspLassoRecord* lassoPtr = nullptr;
};
