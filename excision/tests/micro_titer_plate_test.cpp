// The plate record: how a row and a column become a well index and back for
// each kind and fill order, the bounded texts, the well map that a change of
// kind empties, copies that keep their own map, and wells off the map
// refused rather than written, and the stored record that a damaged file
// cannot turn into a plate that writes past its wells.
#include "excision/micro_titer_plate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/exceptions.h"
#include "testing/plate_records.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"

namespace {

// Row, column and index count from 0 while the name counts from 1, so row 1, column 1 is "B02".
struct IndexCase {
  int32_t type, order;
  int row, column, index;
  const char* name;
  // Millimetres from A1.
  float rowMm, columnMm;
};

TEST(MicroTiterPlate, RowsAndColumnsMakeWellIndexesAndBack) {
  // By rows the index is row * columns + column, by columns it is column * rows + row. On 96 wells
  // 1 * 12 + 1 and 1 * 8 + 5 both give 13, so one index names B02 or F02 depending on the order.
  // Wells are 9 mm apart on 96 and 4.5 mm on 384, as 23 * 4.5 = 103.5.
  const IndexCase cases[] = {
      {MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 1, 1, 13, "B02", 9.0f, 9.0f},
      {MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS, 5, 1, 13, "F02", 45.0f, 9.0f},
      {MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 7, 11, 95, "H12", 63.0f, 99.0f},
      {MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS, 0, 1, 8, "A02", 0.0f, 9.0f},
      {MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 0, 0, 0, "A01", 0.0f, 0.0f},
      {MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS, 15, 23, 383, "P24", 67.5f, 103.5f},
      {MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS, 0, 1, 16, "A02", 0.0f, 4.5f},
      // The tube rack is the 96-well plate in every count, name and offset.
      {MTP_TYPE_96_TUBE, MTP_FILL_BY_ROWS, 1, 1, 13, "B02", 9.0f, 9.0f},
      {MTP_TYPE_96_TUBE, MTP_FILL_BY_COLUMNS, 5, 1, 13, "F02", 45.0f, 9.0f},
      {MTP_TYPE_96_TUBE, MTP_FILL_BY_ROWS, 7, 11, 95, "H12", 63.0f, 99.0f},
      // Every order but by rows counts by columns.
      {MTP_TYPE_96_WELL, 7, 5, 1, 13, "F02", 45.0f, 9.0f},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " order " + std::to_string(c.order));
    CMicroTiterPlate plate(c.type, c.order);
    EXPECT_EQ(plate.mWellIndexAt(c.row, c.column), c.index);
    EXPECT_EQ(plate.mGetWellRow(c.index), c.row);
    EXPECT_EQ(plate.mGetWellColumn(c.index), c.column);
    EXPECT_EQ(plate.mGetWellName(c.index, 0), c.name);
    // The name is the row and column parts put together. The 0 passed to mGetWellName above asks
    // for no separator between them.
    EXPECT_EQ(mtp_row_name(c.row) + mtp_column_name(c.column), c.name);
    const MtpOffset offset = mtp_well_offset(c.type, c.order, c.index);
    EXPECT_FLOAT_EQ(offset.row, c.rowMm);
    EXPECT_FLOAT_EQ(offset.column, c.columnMm);
  }
}

TEST(MicroTiterPlate, NoOffsetForAWellOffThePlate) {
  struct Case {
    int32_t type;
    int index;
  };
  // 96 and 384 are one past the last well, and an unknown type has no wells at all. 65536 has zero
  // in its low 16 bits, so an index cut to 16 bits would wrongly pass as well 0.
  const Case cases[] = {{MTP_TYPE_96_WELL, 96}, {MTP_TYPE_384_WELL, 384}, {MTP_TYPE_96_TUBE, -1},
                        {MTP_TYPE_UNKNOWN, 0},  {MTP_TYPE_96_WELL, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " well " + std::to_string(c.index));
    EXPECT_THROW(mtp_well_offset(c.type, MTP_FILL_BY_ROWS, c.index), CTLException);
  }
  // These two functions get no plate type, so their limits are those of the largest plate, 16 rows
  // and 24 columns. Beyond them they give the first name and do not throw.
  EXPECT_EQ(mtp_row_name(16), "A");
  EXPECT_EQ(mtp_column_name(24), "01");
  EXPECT_EQ(mtp_column_name(-1), "01");
}

TEST(MicroTiterPlate, PositionsBeyondAnyPlateBecomeTheFirstWell) {
  for (int32_t type : {MTP_TYPE_96_WELL, MTP_TYPE_384_WELL, MTP_TYPE_96_TUBE})
    for (int32_t order : {MTP_FILL_BY_ROWS, MTP_FILL_BY_COLUMNS}) {
      CMicroTiterPlate plate(type, order);
      // Row 17 and column 30 are beyond even the 384-well plate. The result 0 is also the index of
      // A01, so a caller cannot tell from it that the position was bad and has to check
      // beforehand.
      EXPECT_EQ(plate.mWellIndexAt(17, 30), 0);
      EXPECT_EQ(plate.mWellIndexAt(-1, -1), 0);
    }
  EXPECT_EQ(mtp_well_name(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 0, ','), "A,01");
  // An index off the plate gives an empty name here, whereas mtp_well_offset throws for the same
  // index.
  EXPECT_EQ(mtp_well_name(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 96, 0), "");
}

TEST(MicroTiterPlate, KindsCountsAndNames) {
  EXPECT_EQ(mtp_type_well_count(MTP_TYPE_384_WELL), 384);
  EXPECT_EQ(mtp_type_well_count(MTP_TYPE_96_TUBE), 96);
  EXPECT_EQ(mtp_type_well_count(7), 0);
  // The second argument chooses between the long text and the short one.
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
  // Too long a text is cut silently, the name to 60 characters and the barcode to 24, with no
  // error for the caller.
  EXPECT_EQ(std::string(plate.mGetName()), std::string(60, 'n'));
  EXPECT_EQ(std::string(plate.mGetBarcode()), std::string(24, 'b'));
}

TEST(MicroTiterPlate, AChangeOfKindEmptiesThePlateAndTheSameKindKeepsEverything) {
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  EXPECT_NE(plate.mId(), 0);
  plate.mSetWellUsed(5);
  // With an unchanged type the call does nothing, and the new fill order is ignored as well. To
  // change the order alone, this call is not enough.
  plate.mSetType(MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(plate.mGetFillOrder(), MTP_FILL_BY_ROWS);
  EXPECT_TRUE(plate.mIsWellUsed(5));
  // A new type takes the new order along and gets a fresh map of its own length. Well 5, marked
  // above, is free again.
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
  // Equality does not look at the used wells: the two plates differ in well 1 and still compare
  // equal. The flag set below does count.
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
  // The low 16 bits of 65539 are 3, a real well, so a shortened index would free the wrong one.
  EXPECT_THROW(plate.mFreeWell(65536 + 3), CTLException);
  EXPECT_EQ(plate.mCountUsedWells(), 0);
  // A plate made without a type has no map, so even well 0 is off it. Counting is still allowed
  // and gives 0.
  CMicroTiterPlate none;
  EXPECT_THROW(none.mSetWellUsed(0), CTLException);
  EXPECT_EQ(none.mCountUsedWells(), 0);
}

TEST(MicroTiterPlate, ABlankNameBecomesTheNumberedDefault) {
  struct Case {
    const char* name;
    uint16_t number;
    const char* expected;
  };
  // A name of spaces counts as blank. The number is filled with zeros to three digits, but a
  // longer one is not cut: 7 gives "Plate007" and 1234 gives "Plate1234".
  const Case cases[] = {{"  ", 7, "Plate007"}, {"", 1, "Plate001"}, {"Run 1", 7, "Run 1"}, {"", 1234, "Plate1234"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "' number " + std::to_string(c.number));
    CMicroTiterPlate plate;
    plate.mSetName(c.name);
    // The default is filled in when the number is set, so the name has to be set first. A name
    // that is not blank stays, and the number is stored either way.
    plate.mSetPlateNumber(c.number);
    EXPECT_STREQ(plate.mGetName(), c.expected);
    EXPECT_EQ(plate.mGetPlateNumber(), c.number);
  }
}

TEST(MicroTiterPlate, FreeWellsAreTakenInIndexOrderUntilNoneIsLeft) {
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS);
  // With false the well is looked up but not marked, so asking twice gives the same well. With
  // true it is marked as used and the next call moves on.
  EXPECT_EQ(plate.mTakeFreeWell(false), 0);
  EXPECT_EQ(plate.mTakeFreeWell(false), 0);
  EXPECT_EQ(plate.mTakeFreeWell(true), 0);
  EXPECT_EQ(plate.mTakeFreeWell(true), 1);
  plate.mSetWellUsed(2);
  EXPECT_EQ(plate.mTakeFreeWell(true), 3);
  // Wells 0 to 3 are used by now and this marks 4 to 94, which leaves 95 as the last free one.
  for (int i = 4; i < 95; ++i) plate.mSetWellUsed(i);
  EXPECT_TRUE(plate.mHasFreeWell());
  EXPECT_EQ(plate.mTakeFreeWell(true), 95);
  EXPECT_FALSE(plate.mHasFreeWell());
  EXPECT_EQ(thrown_text([&] { plate.mTakeFreeWell(true); }), "No well available.");
  EXPECT_EQ(plate.mCountUsedWells(), 96);
  // The search starts from the lowest index again, so a well freed in the middle is found although
  // 95 was the last one taken.
  plate.mFreeWell(40);
  EXPECT_EQ(plate.mTakeFreeWell(false), 40);

  CMicroTiterPlate none;
  EXPECT_FALSE(none.mHasFreeWell());
  EXPECT_THROW(none.mTakeFreeWell(false), CTLException);
}

TEST(MicroTiterPlate, WellMapsAreCopiedOnlyBetweenPlatesOfOneType) {
  CMicroTiterPlate source(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  source.mSetName("Source");
  source.mSetBarcode("BC-1");
  source.mSetWellUsed(7);
  CMicroTiterPlate tubes(MTP_TYPE_96_TUBE, MTP_FILL_BY_ROWS);
  // Same geometry is weaker than same type: rack and plate agree in their well layout, but the
  // well map is copied only when the types are equal.
  EXPECT_TRUE(tubes.mSameGeometry(source));
  tubes.mUpdateFrom(source);
  // Names follow; the wells of a rack are not a plate's.
  EXPECT_STREQ(tubes.mGetName(), "Source");
  EXPECT_STREQ(tubes.mGetBarcode(), "BC-1");
  EXPECT_EQ(tubes.mCountUsedWells(), 0);

  // The fill order may differ, because the map is copied by index and not by position. Index 7 is
  // A08 on the source filled by rows and H01 on this plate filled by columns.
  CMicroTiterPlate emptied(MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS);
  emptied.mFreeWellMap();
  EXPECT_EQ(emptied.mWellMapLength(), 0u);
  emptied.mCopyWellMap(source);
  EXPECT_EQ(emptied.mWellMapLength(), 96u);
  EXPECT_TRUE(emptied.mIsWellUsed(7));
  EXPECT_EQ(emptied.mCountUsedWells(), 1);
  // A plate without a map gives nothing away.
  CMicroTiterPlate mapless(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  mapless.mFreeWellMap();
  // A source without a map leaves the target's map alone, so this copy cannot be used to empty a
  // plate.
  emptied.mCopyWellMap(mapless);
  EXPECT_TRUE(emptied.mIsWellUsed(7));

  EXPECT_FALSE(CMicroTiterPlate(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS).mSameGeometry(source));
}

TEST(MicroTiterPlate, ClearingLeavesAnEmptyPlate) {
  CMicroTiterPlate plate(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS);
  plate.mSetName("Run");
  plate.mSetBarcode("X");
  plate.mSetPlateNumber(3);
  plate.mSetPlateKey("PK-1");
  plate.m_sendToAmbrova = true;
  plate.m_lastUploadClock = 99;
  plate.m_carriedValue = 4;
  plate.m_carriedText = "carried";
  // The copy is made before the plate is cleared, to show that the carried members and the key
  // follow a copy.
  CMicroTiterPlate copy = plate;
  EXPECT_EQ(copy.m_carriedValue, 4);
  EXPECT_EQ(copy.m_carriedText, "carried");
  EXPECT_EQ(copy.mGetPlateKey(), "PK-1");
  plate.mClear();
  // The id goes back to 0, while a plate newly made with a type has one that is not 0. The type
  // becomes unknown too, so the plate has no wells until mSetType gives it a kind.
  EXPECT_EQ(plate.mId(), 0);
  EXPECT_EQ(plate.mGetPlateNumber(), 0);
  EXPECT_STREQ(plate.mGetName(), "");
  EXPECT_STREQ(plate.mGetBarcode(), "");
  EXPECT_EQ(plate.mGetType(), MTP_TYPE_UNKNOWN);
  EXPECT_EQ(plate.mGetFillOrder(), 0);
  EXPECT_EQ(plate.mGetPlateKey(), "");
  EXPECT_FALSE(plate.m_sendToAmbrova);
  EXPECT_EQ(plate.m_lastUploadClock, 0u);
  EXPECT_EQ(plate.m_carriedValue, 0);
  EXPECT_EQ(plate.m_carriedText, "");
  EXPECT_EQ(plate.mWellMapLength(), 0u);
}

TEST(MicroTiterPlate, AKeyTheRecordCannotCarryIsRefusedWhenSet) {
  CMicroTiterPlate plate;
  plate.mSetPlateKey(std::string(kMtpMaxKeyLength, 'k'));
  EXPECT_THROW(plate.mSetPlateKey(std::string(kMtpMaxKeyLength + 1, 'x')), CTLException);
  // The length 5 is passed explicitly, since a string made from the literal alone would end at the
  // zero after "ab". A key with a zero inside would come back shortened from a zero-ended text
  // field.
  EXPECT_THROW(plate.mSetPlateKey(std::string("ab\0cd", 5)), CTLException);
  // Both refused calls left the earlier key in place.
  EXPECT_EQ(plate.mGetPlateKey(), std::string(kMtpMaxKeyLength, 'k'));
}

TEST(StoredPlate, EveryStoredMemberSurvivesTheFile) {
  TempDir dir("plates");
  CMicroTiterPlate plate(MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS);
  // Name, barcode and key are at their full lengths of 60, 24 and kMtpMaxKeyLength, so a field one
  // byte short in the record would show up.
  plate.mSetName(std::string(60, 'n').c_str());
  plate.mSetBarcode(std::string(24, 'b').c_str());
  plate.mSetPlateNumber(12);
  const std::string key = "KEY-0123456789A";
  ASSERT_EQ(key.size(), kMtpMaxKeyLength);
  plate.mSetPlateKey(key);
  plate.m_sendToAmbrova = true;
  // Larger than 2147483647, the highest signed 32-bit value, so it survives only if it is handled
  // as unsigned all the way.
  plate.m_lastUploadClock = 4000000000u;
  plate.mSetWellUsed(0);
  // The first and the last well together show that the whole map is written and read.
  plate.mSetWellUsed(383);
  plate.m_carriedValue = 5;
  const std::string path = dir.path("plate.sf");
  plate_records::write_plate_file(path, plate);

  const CMicroTiterPlate back = plate_records::read_plate_file(path);
  EXPECT_EQ(back.mId(), plate.mId());
  EXPECT_EQ(back.mGetPlateNumber(), 12);
  EXPECT_STREQ(back.mGetName(), plate.mGetName());
  EXPECT_STREQ(back.mGetBarcode(), plate.mGetBarcode());
  EXPECT_EQ(back.mGetType(), MTP_TYPE_384_WELL);
  EXPECT_EQ(back.mGetFillOrder(), MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(back.mGetPlateKey(), key);
  EXPECT_TRUE(back.m_sendToAmbrova);
  EXPECT_EQ(back.m_lastUploadClock, 4000000000u);
  EXPECT_EQ(back.mWellMapLength(), 384u);
  EXPECT_TRUE(back.mIsWellUsed(0));
  EXPECT_TRUE(back.mIsWellUsed(383));
  EXPECT_EQ(back.mCountUsedWells(), 2);
  // Not stored.
  EXPECT_EQ(back.m_carriedValue, 0);

  // A plate without wells stays without.
  CMicroTiterPlate empty;
  plate_records::write_plate_file(dir.path("empty.sf"), empty);
  EXPECT_EQ(plate_records::read_plate_file(dir.path("empty.sf")).mWellMapLength(), 0u);
}

// A view of the key field as raw bytes, so that the tests can write the text and the length at
// their offsets inside it.
unsigned char* keyBytes(MtpStoredPlate& r) { return reinterpret_cast<unsigned char*>(r.m_platePK); }

// A record of a good 96-well plate with one change.
struct Damage {
  const char* what;
  // Applied to a new record for each case, so the damages do not add up.
  std::function<void(MtpStoredPlate&)> apply;
};

TEST(StoredPlate, DamagedRecordsAreRefusedAndLeaveThePlate) {
  CMicroTiterPlate good(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  good.mSetName("Good");
  good.mSetPlateKey("PK");
  // The first three cases leave no zero byte to end the text. In the key cases the length
  // disagrees with the text: "PK" has 2 characters, not 5. In the map cases the stored type, the
  // counted length and the pointer no longer fit together, as with 96 wells against a type of 384.
  const Damage cases[] = {
      {"name without its end", [](MtpStoredPlate& r) { std::memset(r.m_name, 'n', sizeof r.m_name); }},
      {"barcode without its end", [](MtpStoredPlate& r) { std::memset(r.m_barcode, 'b', sizeof r.m_barcode); }},
      {"key without its end",
       [](MtpStoredPlate& r) { std::memset(keyBytes(r) + kMtpKeyTextOffset, 'k', kMtpKeyLengthOffset - kMtpKeyTextOffset); }},
      {"key length above the limit",
       [](MtpStoredPlate& r) {
         const uint32_t length = kMtpMaxKeyLength + 1;
         std::memcpy(keyBytes(r) + kMtpKeyLengthOffset, &length, sizeof length);
       }},
      {"key length not the key's",
       [](MtpStoredPlate& r) {
         const uint32_t length = 5;
         std::memcpy(keyBytes(r) + kMtpKeyLengthOffset, &length, sizeof length);
       }},
      {"well map shorter than the plate", [](MtpStoredPlate& r) { r.m_alloc_map_len = 50; }},
      {"well map of another type", [](MtpStoredPlate& r) { r.m_size = MTP_TYPE_384_WELL; }},
      {"well map of an unknown type", [](MtpStoredPlate& r) { r.m_size = 9; }},
      {"well map counted but missing", [](MtpStoredPlate& r) { r.m_alloc_map = nullptr; }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    MtpStoredPlate record = good.mToRecord();
    c.apply(record);
    // The target differs from the record in type, name and map length. A load that copied some
    // members before it found the damage would show in the checks below.
    CMicroTiterPlate plate(MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS);
    plate.mSetName("Kept");
    EXPECT_THROW(plate.mFromRecord(record), CTLException);
    EXPECT_STREQ(plate.mGetName(), "Kept");
    EXPECT_EQ(plate.mWellMapLength(), 384u);
  }
  // The bytes before the key text carry nothing, and go back as they came.
  MtpStoredPlate record = good.mToRecord();
  std::memset(keyBytes(record), 0xA5, kMtpKeyTextOffset);
  CMicroTiterPlate plate;
  plate.mFromRecord(record);
  EXPECT_EQ(plate.mGetPlateKey(), "PK");
  // The record is made from a copy of the plate, so the unused bytes have to survive the copying
  // as well. The whole key field is compared, not just its text.
  MtpStoredPlate again = CMicroTiterPlate(plate).mToRecord();
  EXPECT_EQ(std::memcmp(keyBytes(again), keyBytes(record), sizeof record.m_platePK), 0);
}

TEST(StoredPlate, AWellMapOfTheWrongSizeInAFileIsRefused) {
  // 50 bytes of wells for a 96-well plate, as a damaged file holds them.
  TempDir dir("plates");
  // A 384-well plate supplies the map, so the 50 bytes counted below really exist in memory when
  // the file is written. The mismatch with the 96-well type then comes up on reading.
  CMicroTiterPlate plate(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS);
  MtpStoredPlate record = plate.mToRecord();
  record.m_size = MTP_TYPE_96_WELL;
  record.m_alloc_map_len = 50;
  const std::string path = dir.path("short.sf");
  plate_records::write_plate_file(path, record);
  EXPECT_THROW(plate_records::read_plate_file(path), CTLException);
}

TEST(AmbrovaPlate, TheFirstLabelOfAWellStays) {
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetWellUsed(3);
  // Built from an ordinary plate and an in-use flag. The used wells come along, while the labels
  // are added afterwards.
  CAmbrovaPlate labelled(plate, 1);
  labelled.mAddWellLabel(3, "From Ambrova");
  labelled.mAddWellLabel(3, "second");
  EXPECT_EQ(labelled.mWellLabels().at(3), "From Ambrova");
  EXPECT_TRUE(labelled.mIsWellUsed(3));
  EXPECT_EQ(labelled.m_inUse, 1);
}

TEST(AmbrovaPlate, EntriesAreMadeNotInUseAndCopiesAndUpdatesCarryFlagAndTexts) {
  const CAmbrovaPlate empty;
  EXPECT_EQ(empty.m_inUse, 0);
  EXPECT_EQ(empty.mGetType(), MTP_TYPE_UNKNOWN);
  // A well without a label gives an empty text and not an error, even on a plate that has no
  // wells.
  EXPECT_EQ(empty.mGetWellText(0), "");

  const CAmbrovaPlate typed(MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(typed.m_inUse, 0);
  EXPECT_EQ(typed.mGetWellCount(), 384);
  EXPECT_EQ(typed.mGetFillOrder(), MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(typed.mCountFreeWells(), 384);

  CAmbrovaPlate source(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS);
  source.mSetName("Fetched");
  source.mSetBarcode("BC-77");
  source.mSetWellUsed(300);
  source.m_inUse = 1;
  source.mAddWellLabel(300, "gel 2 spot 14");

  CAmbrovaPlate assigned;
  assigned = source;
  EXPECT_EQ(assigned.m_inUse, 1);
  EXPECT_EQ(assigned.mGetWellText(300), "gel 2 spot 14");
  EXPECT_EQ(assigned.mGetWellText(301), "");
  EXPECT_TRUE(assigned.mIsWellUsed(300));

  // An update takes name, barcode, wells, flag and texts, and keeps the
  // entry's own type and order.
  CAmbrovaPlate row(MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS);
  // This label is there to be lost: the update replaces all texts with the source's and does not
  // merge them, so well 5 has no text afterwards.
  row.mAddWellLabel(5, "replaced");
  row.mUpdateFrom(source);
  EXPECT_STREQ(row.mGetName(), "Fetched");
  EXPECT_STREQ(row.mGetBarcode(), "BC-77");
  EXPECT_TRUE(row.mIsWellUsed(300));
  EXPECT_EQ(row.mGetFillOrder(), MTP_FILL_BY_COLUMNS);
  EXPECT_EQ(row.m_inUse, 1);
  EXPECT_EQ(row.mWellLabels(), source.mWellLabels());
  // Updating an entry from itself must keep its texts; clearing them before copying would lose
  // them.
  row.mUpdateFrom(row);
  EXPECT_EQ(row.mGetWellText(300), "gel 2 spot 14");
}

}  // namespace
