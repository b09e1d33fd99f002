// The plate record: how a row and a column become a well index and back for
// each kind and fill order, the bounded texts, the well map that a change of
// kind empties, copies that keep their own map, and wells off the map
// refused rather than written.
#include "excision/micro_titer_plate.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/exceptions.h"

namespace {

struct IndexCase {
  int32_t type, order;
  int row, column, index;
  const char* name;
};

TEST(MicroTiterPlate, RowsAndColumnsMakeWellIndexesAndBack) {
  const IndexCase cases[] = {
      {MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 1, 1, 13, "B02"},
      {MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS, 5, 1, 13, "F02"},
      {MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 7, 11, 95, "H12"},
      {MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS, 0, 1, 8, "A02"},
      {MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS, 15, 23, 383, "P24"},
      {MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS, 0, 1, 16, "A02"},
      {MTP_TYPE_96_TUBE, MTP_FILL_BY_COLUMNS, 5, 1, 13, "F02"},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " order " + std::to_string(c.order));
    CMicroTiterPlate plate(c.type, c.order);
    EXPECT_EQ(plate.mWellIndexAt(c.row, c.column), c.index);
    EXPECT_EQ(plate.mGetWellRow(c.index), c.row);
    EXPECT_EQ(plate.mGetWellColumn(c.index), c.column);
    EXPECT_EQ(plate.mGetWellName(c.index, 0), c.name);
  }
}

TEST(MicroTiterPlate, PositionsBeyondAnyPlateBecomeTheFirstWell) {
  for (int32_t type : {MTP_TYPE_96_WELL, MTP_TYPE_384_WELL, MTP_TYPE_96_TUBE})
    for (int32_t order : {MTP_FILL_BY_ROWS, MTP_FILL_BY_COLUMNS}) {
      CMicroTiterPlate plate(type, order);
      EXPECT_EQ(plate.mWellIndexAt(17, 30), 0);
      EXPECT_EQ(plate.mWellIndexAt(-1, -1), 0);
    }
  EXPECT_EQ(mtp_well_name(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 0, ','), "A,01");
  EXPECT_EQ(mtp_well_name(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 96, 0), "");
}

TEST(MicroTiterPlate, KindsCountsAndNames) {
  EXPECT_EQ(mtp_type_well_count(MTP_TYPE_384_WELL), 384);
  EXPECT_EQ(mtp_type_well_count(MTP_TYPE_96_TUBE), 96);
  EXPECT_EQ(mtp_type_well_count(7), 0);
  EXPECT_STREQ(mtp_type_name(MTP_TYPE_96_WELL, false), "96 well MTP");
  EXPECT_STREQ(mtp_type_name(MTP_TYPE_96_TUBE, true), "96tube");
  EXPECT_STREQ(mtp_type_name(0, true), "unknown");
  EXPECT_STREQ(mtp_fill_order_name(MTP_FILL_BY_COLUMNS), "(A1, B1, ...)");
  EXPECT_STREQ(mtp_fill_order_name(5), "unknown");
}

TEST(MicroTiterPlate, TextsAreCutToTheirFields) {
  CMicroTiterPlate plate;
  plate.mSetName(std::string(70, 'n').c_str());
  plate.mSetBarcode(std::string(30, 'b').c_str());
  EXPECT_EQ(std::string(plate.mGetName()), std::string(60, 'n'));
  EXPECT_EQ(std::string(plate.mGetBarcode()), std::string(24, 'b'));
}

TEST(MicroTiterPlate, AChangeOfKindEmptiesThePlateAndTheSameKindKeepsEverything) {
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  EXPECT_NE(plate.mId(), 0);
  plate.mSetWellUsed(5);
  plate.mSetType(MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(plate.mGetFillOrder(), MTP_FILL_BY_ROWS);
  EXPECT_TRUE(plate.mIsWellUsed(5));
  plate.mSetType(MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(plate.mGetFillOrder(), MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(plate.mWellMapLength(), 384u);
  EXPECT_EQ(plate.mCountUsedWells(), 0);
  EXPECT_EQ(plate.mCountFreeWells(), 384);
}

TEST(MicroTiterPlate, CopiesKeepTheirOwnWells) {
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetName("P1");
  plate.mSetWellUsed(0);
  CMicroTiterPlate copy = plate;
  copy.mSetWellUsed(1);
  EXPECT_EQ(plate.mCountUsedWells(), 1);
  EXPECT_EQ(copy.mCountUsedWells(), 2);
  EXPECT_TRUE(copy.mEquals(plate));
  copy.m_sendToAmbrova = true;
  EXPECT_FALSE(copy.mEquals(plate));
}

TEST(MicroTiterPlate, WellsOffTheMapAreRefused) {
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  EXPECT_THROW(plate.mSetWellUsed(96), CTLException);
  EXPECT_THROW(plate.mIsWellUsed(-1), CTLException);
  // Not well 0 by its low 16 bits.
  EXPECT_THROW(plate.mSetWellUsed(65536), CTLException);
  EXPECT_THROW(plate.mFreeWell(65536 + 3), CTLException);
  EXPECT_EQ(plate.mCountUsedWells(), 0);
  CMicroTiterPlate none;
  EXPECT_THROW(none.mSetWellUsed(0), CTLException);
  EXPECT_EQ(none.mCountUsedWells(), 0);
}

TEST(AmbrovaPlate, TheFirstLabelOfAWellStays) {
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetWellUsed(3);
  CAmbrovaPlate labelled(plate, 1);
  labelled.mAddWellLabel(3, "From Ambrova");
  labelled.mAddWellLabel(3, "second");
  EXPECT_EQ(labelled.mWellLabels().at(3), "From Ambrova");
  EXPECT_TRUE(labelled.mIsWellUsed(3));
  EXPECT_EQ(labelled.m_inUse, 1);
}

}  // namespace
