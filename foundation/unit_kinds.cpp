/*
 * Answers every question about a unit kind from one table indexed by the kind number, with a
 * stand-by row for numbers outside it. Writing a code reads the kind's row; reading one back goes
 * by arithmetic for code A and by a reverse table for code B. Nothing here changes at run time.
 */
#include "foundation/unit_kinds.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

struct UnitKind {
  const char* longText;
  const char* shortText;
  double fullScale;
  // Not unique: 6 and 8 each serve several kinds.
  int codeA;
  // Unique per kind; kKindOfCodeB is its inverse, so change both together.
  int codeB;
};

// Rows stand in the order of the UNIT_ constants, since the index is the kind.
const UnitKind kKinds[] = {
    {"No units", "units?", 1.0, 6, 0},
    {"Optical Density", "OD", 3.0, 0, 2},
    {"Photo Stimulated Luminescence", "PSL/mm^2", 100.0, 1, 3},
    {"Counts Per Minute", "CPM/mm^2", 100.0, 2, 4},
    {"Hitachi Luminescence", "HLU", 100.0, 3, 5},
    {"Reflective Density", "RD", 3.0, 4, 6},
    {"Intensity", "INT", 255.0, 5, 7},
    {"Uncalib. Optical Density", "ODu", 3.0, 6, 8},
    {"Uncalib. Reflected Density", "RDu", 3.0, 7, 10},
    {"Counts", "CNT", 255.0, 8, 11},
    {"Disintegrations per minute", "DPM", 100.0, 8, 1},
    {"User defined", "User", 100.0, 6, 9},
};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);
const UnitKind kIllegal = {"Illegal unit", "Illegal unit", 1.0, 6, 0};

const UnitKind& kindOf(int kind) { return kind >= 0 && kind < kKindCount ? kKinds[kind] : kIllegal; }

// The kind of each code B 0..11.
const int kKindOfCodeB[] = {UNIT_NONE,      UNIT_DPM,        UNIT_OD,
                            UNIT_PSL,       UNIT_CPM,        UNIT_HLU,
                            UNIT_RD,        UNIT_INTENSITY,  UNIT_OD_UNCALIBRATED,
                            UNIT_USER,      UNIT_RD_UNCALIBRATED, UNIT_COUNTS};
constexpr int kCodeACount = 9;

}  // namespace

const char* unit_kind_name(int kind, int form) {
  const UnitKind& k = kindOf(kind);
  return form == UNIT_TEXT_LONG ? k.longText : k.shortText;
}

char* unit_kind_text(char* target, int size, int kind, int form) {
  if (!target || size <= 0) return target;
  const char* text = unit_kind_name(kind, form);
  const size_t n = std::min(std::strlen(text), size_t(size - 1));
  std::memcpy(target, text, n);
  target[n] = '\0';
  return target;
}

double unit_full_scale(int kind) { return kindOf(kind).fullScale; }

int unit_to_code9(int kind) { return kindOf(kind).codeA; }
// Shared codes do not return to their kind: UNIT_USER writes 6, which reads as
// UNIT_OD_UNCALIBRATED, and UNIT_DPM writes 8, which reads as UNIT_COUNTS.
int unit_from_code9(int code) { return code >= 0 && code < kCodeACount ? code + 1 : UNIT_OD; }

int unit_to_code12(int kind) { return kindOf(kind).codeB; }
int unit_from_code12(int code) {
  // The bound follows the table's own size, so a longer table widens the accepted range.
  return code >= 0 && code < int(sizeof kKindOfCodeB / sizeof kKindOfCodeB[0]) ? kKindOfCodeB[code]
                                                                              : UNIT_COUNTS;
}

int pixel_depth_bytes(int code) { return code == PIXEL_DEPTH_8 ? 1 : code == PIXEL_DEPTH_16 ? 2 : 0; }
