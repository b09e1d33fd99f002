// The records of a strip batch's activities in both file forms, the names
// a gel record may give them, and the segments of a strip: their slots,
// places, numbers, count order and the counts the record gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/tests/calstrip_fixture.h"
#include "foundation/date_time.h"

namespace {

using namespace caltest;

class CalstripRecords : public CalstripTest {};

// The same batch written in the keyword form and as a table reads as the
// same record; what a file leaves out keeps its default.
TEST_F(CalstripRecords, BothFileFormsReadAsTheSameRecord) {
  const unsigned kDateFlags = TM_DATE_DMY_NAME | TM_TIME_HM;
  const uint32_t when = tm_parse("03-Oct-2023 14:30", kDateFlags);
  ASSERT_NE(when, 0u);
  const std::vector<double> values = {120.5, 260, 515.25, 1040, 2090, 4200};
  const std::string keywords = writeRecord("S35-0312", keyword_record("S35-0312", CAL_DETECT_AUTORAD, 5, when, values));
  const std::string table = writeRecord("S35-0312t",
                                        "# Batch S35-0312, counted by the supplier\n"
                                        "#\n"
                                        "\n"
                                        "S35-0312 35S 03-Oct-2023 14:30 6\n"
                                        "# segment activity\n"
                                        "1 120.5\n2 260\n3 515.25\n"
                                        "x\n"
                                        "4 1040\n5 2090\n6 4200\n"
                                        "25 9999\n0 9999\n");
  CalstripRecord a, b;
  ASSERT_EQ(calstrip_read_record_file(keywords.c_str(), &a), 0);
  ASSERT_EQ(calstrip_read_record_file(table.c_str(), &b), 0);
  for (const CalstripRecord* r : {&a, &b}) {
    SCOPED_TRACE(r == &a ? "keyword form" : "table form");
    EXPECT_STREQ(r->name, "S35-0312");
    EXPECT_EQ(r->isotope, 5);
    EXPECT_EQ(uint32_t(r->count_date), when);
    EXPECT_EQ(r->segment_count, 6);
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(r->values[k], float(values[std::size_t(k)])) << k;
    for (int k = 6; k < kCdaSegments; ++k) EXPECT_EQ(r->values[k], 0.0f) << k;
    EXPECT_EQ(r->units, kCalUnitsDpm);
    EXPECT_STREQ(r->units_text, "DPM");
  }
  // Only the keyword form carries these.
  EXPECT_EQ(a.detection, CAL_DETECT_AUTORAD);
  EXPECT_FLOAT_EQ(a.file_version, 1.5f);
  EXPECT_STREQ(a.description, "35S strip, 24 steps");
  EXPECT_EQ(b.detection, 0);

  // A unit of its own; more values than a strip has segments; an isotope
  // the table does not know.
  std::vector<double> many(30, 7.0);
  const std::string own = writeRecord("own", keyword_record("own", CAL_DETECT_FLUOR, 1, when, many, "nCi"));
  CalstripRecord c;
  ASSERT_EQ(calstrip_read_record_file(own.c_str(), &c), 0);
  EXPECT_EQ(c.units, kCalUnitsText);
  EXPECT_STREQ(c.units_text, "nCi");
  EXPECT_EQ(c.segment_count, kCdaSegments);
  EXPECT_FLOAT_EQ(c.values[kCdaSegments - 1], 7.0f);
  const std::string odd = writeRecord("odd", "#\nB2 99Tc 03-Oct-2023 14:30 2\n1 5\n2 6\n");
  ASSERT_EQ(calstrip_read_record_file(odd.c_str(), &c), 0);
  EXPECT_EQ(c.isotope, 0);
  EXPECT_FLOAT_EQ(c.values[1], 6.0f);
  EXPECT_EQ(calstrip_read_record_file((install_paths().install_prm_dir + "/none.ucr").c_str(), &c), -1);
}

// A record's name comes from a gel record, which any file may carry: only
// a plain name of the parameter folder is looked up.
TEST_F(CalstripRecords, OnlyPlainNamesOfTheParameterFolderAreRecords) {
  struct NameCase {
    const char* name;
    bool taken;
  };
  const NameCase cases[] = {
      {"S35-0312", true},          {"sixteen_chars_16", true}, {"seventeen_chars17", false},
      {"../install.prm/x", false}, {"a/b", false},             {"a\\b", false},
      {".hidden", false},          {".", false},               {"..", false},
      {"", false},                 {"   ", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    EXPECT_EQ(calstrip_record_path(c.name, &path), c.taken);
    if (c.taken) {
      EXPECT_EQ(path, install_paths().install_prm_dir + "/" + c.name + ".ucr");
    }
  }
  // A strip whose data name a record outside the folder reads nothing.
  writeRecord("x", keyword_record("x", CAL_DETECT_SILVER, 0, kReferenceDate, {1, 2}));
  WsScnFileItem* strip = addStrip(StripShape{8, 3.0, 0.1, {0.5}}, gel_record(CAL_DETECT_SILVER, 0, 0, 0, 0));
  CalstripData* cal = boxed(strip, 1, "../install.prm/x");
  EXPECT_EQ(calstrip_load_record(cal, nullptr), -1);
  EXPECT_EQ(dialogs_.last(), "Unable to proceed.|Error reading calrec file: ../install.prm/x");
}

class CalstripSegments : public CalstripTest {};

// Boxes fill the 24 slots; a box drawn over others replaces them; the
// order follows the strip from left to right, numbered 1, 2, 3 for a user
// strip and from 23 down, leaving out the multiples of 4, for the triplet.
TEST_F(CalstripSegments, BoxesFillTheSlotsReplaceWhatTheyCoverAndAreNumberedAlongTheStrip) {
  WsScnFileItem* strip = addStrip(StripShape{8, 3.0, 0.1, {0.4, 0.8, 1.2}}, gel_record(CAL_DETECT_SILVER, 0, 0, 0, 0));
  ScanImage* scan = strip->mGetScanImage();
  CalstripData* cal = strip->mGetCalstripData();
  // Added right to left: the order puts them left to right.
  for (int k : {2, 0, 1}) EXPECT_GE(calstrip_add_segment(cal, scan, box_of(scan, k)), 0);
  EXPECT_EQ(cal->modified, 1);
  calstrip_order_segments(cal);
  ASSERT_EQ(cal->num_segs, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(cal->cda_seg[k].xl, box_of(scan, k).first.x);
    EXPECT_EQ(cal->cda_seg[k].seg_num, k + 1);
    EXPECT_EQ(cal->cda_seg[k].avg_den, od_value(StripShape{}, 0.4 * (k + 1))) << "measured when added";
  }
  // A box over the first two replaces both.
  Crdbox wide = box_of(scan, 0);
  wide.last = box_of(scan, 1).last;
  EXPECT_EQ(calstrip_add_segment(cal, scan, wide), 0);
  calstrip_order_segments(cal);
  ASSERT_EQ(cal->num_segs, 2);
  EXPECT_FLOAT_EQ(cal->cda_seg[1].xl, box_of(scan, 2).first.x);
  // Narrow boxes side by side fill the slots; the 25th has none.
  CalstripData full{};
  for (int k = 0; k < kCdaSegments; ++k) {
    const float x = 1.0f + 3.0f * float(k);
    EXPECT_EQ(calstrip_add_segment(&full, scan, Crdbox{{x, 20}, {x + 2, 40}}), k);
  }
  EXPECT_EQ(calstrip_add_segment(&full, scan, Crdbox{{100, 20}, {101, 40}}), -1);
  full.calfmt = CAL_TYPE_TRIPLET;
  calstrip_order_segments(&full);
  EXPECT_EQ(full.num_segs, kCdaSegments);
  const int triplet[] = {23, 22, 21, 19, 18, 17, 15, 14, 13, 11, 10, 9, 7, 6, 5, 3, 2, 1};
  for (int k = 0; k < int(std::size(triplet)); ++k) EXPECT_EQ(full.cda_seg[k].seg_num, triplet[k]) << k;
}

// The count order: ascending counts, equal counts in their order along the
// strip; the record gives each segment the value of its number and
// switches off the segments it has no value for.
TEST_F(CalstripSegments, TheRecordGivesTheCountsAndTheCountOrderFollowsThem) {
  WsScnFileItem* strip =
      addStrip(StripShape{8, 3.0, 0.1, {0.4, 0.8, 1.2, 1.6, 2.0}}, gel_record(CAL_DETECT_SILVER, 0, 0, 0, 0));
  writeRecord("B4", keyword_record("B4", CAL_DETECT_SILVER, 0, kReferenceDate, {300, 100, 200, 100}));
  CalstripData* cal = boxed(strip, 5, "B4");
  ASSERT_EQ(calstrip_check_type(cal, nullptr), 0) << dialogs_.last();
  const float counts[] = {300, 100, 200, 100};
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(cal->cda_seg[k].known_qty, counts[k]);
  EXPECT_TRUE(cal->cda_seg[4].flag & CAL_SEG_EXCLUDED) << "the record has four values";
  EXPECT_FALSE(cal->cda_seg[3].flag & CAL_SEG_EXCLUDED);
  // The switched-off fifth, without counts, comes first.
  const int16_t order[] = {4, 1, 3, 2, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(cal->index[k], order[k]) << k;

  struct TypeCase {
    int16_t type;
    const char* record;
    int result;
    const char* alert;
  };
  const TypeCase cases[] = {
      {CAL_TYPE_NONE, "B4", -1, "No calibration is specified.|Use the 'Gel Record' command to make changes."},
      {CAL_TYPE_USER, "", -1, "Please specify a Calstrip Record first.|Use the 'Gel Record' command to make changes."},
      {CAL_TYPE_USER, "missing", -1, nullptr},
      {CAL_TYPE_TRIPLET, "", 0, ""},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.type);
    cal->calfmt = c.type;
    std::snprintf(cal->calrec_name, sizeof cal->calrec_name, "%s", c.record);
    dialogs_.alerts.clear();
    EXPECT_EQ(calstrip_check_type(cal, nullptr), c.result);
    const std::string alert = c.alert ? c.alert
                                      : "Unable to proceed.|Error reading calrec file: " +
                                            install_paths().install_prm_dir + "/missing.ucr";
    if (alert.empty()) {
      EXPECT_TRUE(dialogs_.alerts.empty());
    } else {
      EXPECT_EQ(dialogs_.alerts, std::vector<std::string>{alert});
    }
  }
  EXPECT_STREQ(cal->units_text, "DPM") << "the triplet counts in DPM";
}

}  // namespace
