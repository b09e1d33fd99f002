/*
 * Checks the tables that turn numeric codes into display names and, for isotopes and servers,
 * names back into codes. Codes on both sides of a table's range are tried, since they must give a
 * fallback instead of reading outside it. The fallback differs by table: a word such as "Unknown",
 * an empty string, a null pointer or code 0.
 */
#include "foundation/name_tables.h"
#include "foundation/server_names.h"

#include <gtest/gtest.h>

#include <string>

TEST(NameTables, StainsAndBatchesFallBackToUnknown) {
  EXPECT_EQ(stain_name(0), "Unknown");
  EXPECT_EQ(stain_name(4), "COOMASS");
  EXPECT_EQ(stain_name(6), "SYBER");
  EXPECT_EQ(stain_name(7), "Unknown");
  EXPECT_EQ(stain_name(-1), "Unknown");
  EXPECT_EQ(batch_type_name(1), "ZEL Triplet");
  EXPECT_EQ(batch_type_name(2), "User Batch");
  EXPECT_EQ(batch_type_name(3), "Unknown");
}

TEST(NameTables, IsotopesByCodeAndByName) {
  EXPECT_EQ(isotope_name(3), "32P");
  EXPECT_EQ(isotope_name(7), "Unknown");
  // The half-life comes back as a pointer, so that the 0.0 stored for code 0 can be told from a
  // code with no entry, which gives null. The assertion keeps the next line from dereferencing
  // null.
  ASSERT_NE(isotope_half_life(1), nullptr);
  EXPECT_FLOAT_EQ(*isotope_half_life(1), 4562.5f);
  EXPECT_FLOAT_EQ(*isotope_half_life(2), 2091450.0f);
  EXPECT_FLOAT_EQ(*isotope_half_life(0), 0.0f);
  EXPECT_EQ(isotope_half_life(7), nullptr);
  EXPECT_EQ(isotope_half_life(-1), nullptr);

  // The name has to stand at the start of the text; whatever follows is ignored. A bare "33" or
  // the reversed "p32" gives 0.
  struct Case {
    const char* text;
    int code;
  } cases[] = {{"32P labelled gel", 3}, {"33", 0}, {"125I", 6}, {"3H", 1}, {"35S", 5},
               {"14C-glucose", 2},      {"", 0},   {"p32", 0}};
  for (const Case& c : cases) EXPECT_EQ(isotope_code(c.text), c.code) << c.text;
}

TEST(NameTables, UnitsAndQuantityKinds) {
  EXPECT_FLOAT_EQ(unit_scale(1), 100.0f);
  EXPECT_FLOAT_EQ(unit_scale(2), 1.0f);
  EXPECT_FLOAT_EQ(unit_scale(11), 100.0f);
  EXPECT_FLOAT_EQ(unit_scale(12), 1.0f);
  EXPECT_EQ(unit_name(1), "DPM/mm2");
  EXPECT_EQ(unit_area_name(2), "OD*Area");
  EXPECT_EQ(unit_name(9), "");
  // Code 9 has an empty name but still gets the area suffix, while code 12 gives an empty string
  // for both.
  EXPECT_EQ(unit_area_name(9), "*Area");
  EXPECT_EQ(unit_short_name(8), "ODu");
  EXPECT_EQ(unit_name(12), "");
  EXPECT_EQ(unit_area_name(12), "");

  EXPECT_EQ(quantity_kind_name(0), "Un-norm");
  EXPECT_EQ(quantity_kind_name(2), "%");
  // With 0x10 added to a kind the name gets the "(comp)" prefix; 0x17 fails just as plain 7 does.
  EXPECT_EQ(quantity_kind_name(0x13), "(comp)Norm");
  EXPECT_EQ(quantity_kind_name(0x16), "(comp)M");
  EXPECT_EQ(quantity_kind_name(0x17), "Unknown");
  EXPECT_EQ(quantity_kind_name(7), "Unknown");
}

// Two spellings lead to code 4, but the code gives back only one of them. Otherwise the match is
// exact: a different case or a trailing blank gives 0.
TEST(ServerNames, BothSpellingsOfOneServerAreRead) {
  EXPECT_EQ(server_type_name(4), "Tovalin ambrova");
  EXPECT_EQ(server_type_code("Tovalin ambrova"), 4);
  EXPECT_EQ(server_type_code("Tovalin Ambrova"), 4);
  EXPECT_EQ(server_type_name(5), "Unknown Server Type");
  EXPECT_EQ(server_type_name(11), "OtherServer");
  EXPECT_EQ(server_type_code("sequest"), 0);
  EXPECT_EQ(server_type_code("Sequest"), 9);
  EXPECT_EQ(server_type_code(""), 0);
  EXPECT_EQ(server_type_code("Sequest "), 0);
}

TEST(ServerNames, PlateAndGelTypes) {
  EXPECT_EQ(plate_type_name(1), "Microtiter Plate");
  EXPECT_EQ(plate_type_name(2), "Target Plate");
  EXPECT_EQ(plate_type_name(3), "Unknown Plate Type");
  EXPECT_EQ(gel_type_name(0), "Unknown Gel Type");
  EXPECT_EQ(gel_type_name(2), "2D Gel");
}
