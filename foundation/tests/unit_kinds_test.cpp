/*
 * Checks the fixed tables behind a unit kind: its long and short texts, its full scale and its
 * numbers in two other code sets, with the byte size of a pixel depth at the end. The tests walk
 * the kinds 0 to 11 and then step past the ends, because a number outside a table must still give
 * a defined answer. One code set folds several kinds together while the other reads each kind
 * back, so the two need different checks.
 */
#include "foundation/unit_kinds.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/name_tables.h"

TEST(UnitKinds, TextsAndFullScalesOfEveryKind) {
  struct Row {
    int kind;
    const char* longText;
    const char* shortText;
    double fullScale;
  };
  const Row rows[] = {
      {0, "No units", "units?", 1.0},
      {1, "Optical Density", "OD", 3.0},
      {2, "Photo Stimulated Luminescence", "PSL/mm^2", 100.0},
      {3, "Counts Per Minute", "CPM/mm^2", 100.0},
      {4, "Hitachi Luminescence", "HLU", 100.0},
      {5, "Reflective Density", "RD", 3.0},
      {6, "Intensity", "INT", 255.0},
      {7, "Uncalib. Optical Density", "ODu", 3.0},
      {8, "Uncalib. Reflected Density", "RDu", 3.0},
      {9, "Counts", "CNT", 255.0},
      {10, "Disintegrations per minute", "DPM", 100.0},
      {11, "User defined", "User", 100.0},
      {12, "Illegal unit", "Illegal unit", 1.0},
      {-1, "Illegal unit", "Illegal unit", 1.0},
  };
  for (const Row& r : rows) {
    // Room for the longest text, so nothing is cut here: "Photo Stimulated Luminescence" has 29
    // characters and takes 30 bytes with its terminator.
    char buffer[32];
    EXPECT_STREQ(unit_kind_text(buffer, sizeof buffer, r.kind, UNIT_TEXT_LONG), r.longText);
    EXPECT_STREQ(unit_kind_text(buffer, sizeof buffer, r.kind, 0), r.shortText);
    EXPECT_STREQ(unit_kind_name(r.kind, 2), r.shortText) << "any other form is the short one";
    EXPECT_EQ(unit_full_scale(r.kind), r.fullScale) << r.kind;
  }
}

TEST(UnitKinds, ShortBuffersGetATerminatedPrefix) {
  // The size counts the terminator: 5 bytes hold "Opti" and a zero, and the "x" behind them shows
  // that nothing is written past the size.
  char buffer[8] = "xxxxxxx";
  EXPECT_STREQ(unit_kind_text(buffer, 5, UNIT_OD, UNIT_TEXT_LONG), "Opti");
  EXPECT_EQ(buffer[5], 'x');
  EXPECT_STREQ(unit_kind_text(buffer, 1, UNIT_OD, UNIT_TEXT_LONG), "");
  // The call with size 1 left a zero here, so a fresh mark is needed to see that size 0 writes
  // nothing at all.
  buffer[0] = 'y';
  unit_kind_text(buffer, 0, UNIT_OD, UNIT_TEXT_LONG);
  EXPECT_EQ(buffer[0], 'y');
  EXPECT_EQ(unit_kind_text(nullptr, 10, UNIT_OD, 0), nullptr);
}

TEST(UnitKinds, CodeAIsTheScanUnitCode) {
  // Kind of each code A, and code A of each kind.
  for (int code = 0; code <= 8; ++code) EXPECT_EQ(unit_from_code9(code), code + 1) << code;
  // A code outside 0 to 8 reads as UNIT_OD, the same answer as code 0, so the result does not tell
  // that the code was unknown.
  for (int code : {9, 10, -1, 100}) EXPECT_EQ(unit_from_code9(code), UNIT_OD) << code;
  // Indexed by kind. Kinds 1 to 9 have the code one below them, so kind 3 gives 2 and 2 reads back
  // as 3.
  const int codeOfKind[] = {6, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 6};
  for (int kind = 0; kind <= 11; ++kind) EXPECT_EQ(unit_to_code9(kind), codeOfKind[kind]) << kind;
  EXPECT_EQ(unit_to_code9(12), 6);
  // Shared codes read back as one kind: 0, 7 and 11 as 7; 10 as 9.
  for (int kind : {UNIT_NONE, UNIT_OD_UNCALIBRATED, UNIT_USER})
    EXPECT_EQ(unit_from_code9(unit_to_code9(kind)), UNIT_OD_UNCALIBRATED) << kind;
  EXPECT_EQ(unit_from_code9(unit_to_code9(UNIT_DPM)), UNIT_COUNTS);
}

TEST(UnitKinds, CodeBRoundTripsAndNamesTheSameUnit) {
  const int codeOfKind[] = {0, 2, 3, 4, 5, 6, 7, 8, 10, 11, 1, 9};
  for (int kind = 0; kind <= 11; ++kind) {
    EXPECT_EQ(unit_to_code12(kind), codeOfKind[kind]) << kind;
    EXPECT_EQ(unit_from_code12(unit_to_code12(kind)), kind) << kind;
  }
  EXPECT_EQ(unit_to_code12(12), 0);
  // Code 11 is the proper code of UNIT_COUNTS, and unknown codes fall back to that same kind.
  EXPECT_EQ(unit_from_code12(11), UNIT_COUNTS);
  EXPECT_EQ(unit_from_code12(99), UNIT_COUNTS);
  EXPECT_EQ(unit_from_code12(-1), UNIT_COUNTS);
  // The code set's own short names say the same unit as the kind's.
  EXPECT_EQ(unit_short_name(unit_to_code12(UNIT_DPM)), "DPM");
  EXPECT_EQ(unit_short_name(unit_to_code12(UNIT_RD_UNCALIBRATED)), "RDu");
  EXPECT_EQ(unit_short_name(unit_to_code12(UNIT_COUNTS)), "CNT");
  EXPECT_EQ(unit_short_name(unit_to_code12(UNIT_INTENSITY)), "INT");
}

TEST(UnitKinds, BytesOfAPixelDepth) {
  EXPECT_EQ(pixel_depth_bytes(PIXEL_DEPTH_8), 1);
  EXPECT_EQ(pixel_depth_bytes(PIXEL_DEPTH_16), 2);
  EXPECT_EQ(pixel_depth_bytes(2), 0);
  EXPECT_EQ(pixel_depth_bytes(-1), 0);
}
