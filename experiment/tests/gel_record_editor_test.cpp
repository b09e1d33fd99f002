// The gel record editor as a user drives it on the headless screen: opened
// on a strip or a gel scan, its choices of detection, isotope and
// calibration, the entries it refuses, the dates an application checks,
// the copy of another scan's record, the choice of the strip's record, and
// the commands it holds back while it is open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "experiment/tests/calstrip_fixture.h"
#include "foundation/date_time.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "shell/text_inputs.h"

namespace {

using namespace caltest;

const unsigned kDates = TM_DATE_DMY_NAME | TM_TIME_HM;
const std::vector<double> kCounts = {400, 1100, 2100};

class GelRecordEditing : public CalstripTest {
 protected:
  // The editor opened on the window by its command.
  GelRecordEditor* open(Gvrwin* w) {
    EXPECT_EQ(run(CAL_CMD_EDIT_GEL_RECORD, w), 0) << dialogs_.last() << (program_alerts().empty() ? "" : program_alerts().back());
    GelRecordEditor* e = GelRecordEditor::mOpenEditor();
    EXPECT_NE(e, nullptr);
    return e;
  }
  // Presses a button; true while the editor stays open.
  static bool press(GelRecordEditor* e, int32_t ident) {
    ptest::deliver(e->mGetRecord(), CE_ACTION, ident);
    return GelRecordEditor::mOpenEditor() == e;
  }
  // Types the text into the input and leaves it.
  static void type(GelRecordEditor* e, int32_t ident, const std::string& text) {
    panel_find_pel(e->mGetRecord(), ident)->mSetText(text.c_str());
    ptest::deliver(e->mGetRecord(), CE_TEXT_COMMIT, ident);
  }
  static std::string field(GelRecordEditor* e, int32_t ident) {
    char text[64] = {};
    shell_input_take(e, ident, text, int(sizeof text));
    return text;
  }
  static uint32_t date(const char* text) { return tm_parse(text, kDates); }
  // A 35S autoradiograph of a strip and its gel, a day's exposure.
  static ScnCalibInfo autoradiograph() {
    return gel_record(CAL_DETECT_AUTORAD, 5, date("20-Nov-2023 10:00"), date("20-Nov-2023 16:30"), 1.0f);
  }
  // A strip boxed and named "B2", whose record is in the folder.
  WsScnFileItem* namedStrip(const ScnCalibInfo& gel) {
    writeRecord("B2", keyword_record("B2", CAL_DETECT_AUTORAD, 5, kReferenceDate, kCounts));
    WsScnFileItem* strip = addStrip(StripShape{8, 3.0, 0.1, {0.35, 0.8, 1.4}}, gel);
    boxed(strip, 3, "B2");
    return strip;
  }
};

// On a strip with its data: the record named by the data, the detection
// and isotope of the record, the calibration fixed; Apply sets the strip's
// record, sets the data up and measures them, notes it in the audit trail
// and closes. While the editor is open other commands wait.
TEST_F(GelRecordEditing, OnAStripTheRecordIsAppliedAndTheStripMeasured) {
  WsScnFileItem* strip = namedStrip(autoradiograph());
  strip->mSetAuditTrail(audit.mNewTrail(strip));
  Gvrwin* w = show(strip);
  GelRecordEditor* e = open(w);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(pnl_find(e->mGetRecord(), GRE_NAME)->text, strip->mDisplayName().c_str());
  EXPECT_TRUE(e->mIsChecked(GRE_USER_CALSTRIP));
  EXPECT_STREQ(pnl_find(e->mGetRecord(), GRE_USER_CALSTRIP)->text, "User Batch");
  EXPECT_STREQ(e->mEdit().record_label, "B2");
  EXPECT_TRUE(e->mIsChecked(GRE_AUTORAD));
  EXPECT_TRUE(e->mIsChecked(GRE_FIRST_ISOTOPE + 4)) << "35S";
  EXPECT_FALSE(e->mIsEnabled(GRE_NO_CALIBRATION)) << "the strip has data";
  EXPECT_FALSE(e->mIsEnabled(GRE_DETECTION)) << "the record gives the detection";
  EXPECT_FALSE(e->mIsEnabled(GRE_COUNTS_GROUP)) << "a strip has no counts loaded";
  EXPECT_EQ(field(e, GRE_COUNTS), "250000");
  EXPECT_EQ(field(e, GRE_RUN_DATE), "20-Nov-2023 10:00");
  EXPECT_EQ(field(e, GRE_EXPOSURE_LENGTH), "1.00");

  // Other commands wait for the editor; those of the window layer it
  // names run.
  EXPECT_EQ(run(CAL_CMD_PLOT_CURVE, w), -1);
  EXPECT_FALSE(w->mFindDrawHandler(&calstrip_curve_draw, nullptr));
  for (int32_t code : kGreAllowedCommands) {
    CommandRecord r{};
    r.code = code;
    EXPECT_EQ(gel_record_command_filter(&r, nullptr), 0) << code;
  }

  type(e, GRE_EXPOSURE_LENGTH, "2.5");
  EXPECT_FALSE(press(e, GRE_APPLY)) << dialogs_.last();
  const ScnCalibInfo& applied = strip->mGetScanImage()->h.cal;
  EXPECT_EQ(applied.calfmt, CAL_TYPE_USER);
  EXPECT_FLOAT_EQ(applied.xpo_length, 2.5f);
  CalstripData* cal = strip->mGetCalstripData();
  EXPECT_STREQ(cal->calrec_name, "B2");
  EXPECT_FLOAT_EQ(cal->xpo_len, 2.5f);
  EXPECT_NE(cal->decay_fact, kCalNoDecayFactor) << "decay corrected";
  EXPECT_EQ(cal->cda_seg[2].avg_den, od_value(StripShape{}, 1.4)) << "measured";
  EXPECT_FLOAT_EQ(cal->cda_seg[2].known_qty, 2100.0f);
  ASSERT_NE(strip->mGetAuditTrail(), nullptr);
  const std::vector<std::string>& entries = wstest::fake(strip->mGetAuditTrail())->entries;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), "Calibrated Gel [204] / Batch record: B2.ucr");
  EXPECT_EQ(run(CAL_CMD_PLOT_CURVE, w), 0) << "the commands run again" << dialogs_.last();
}

// An entry out of range is refused and the field shows the stored value
// again; the limits themselves are taken.
TEST_F(GelRecordEditing, EntriesOutOfRangeAreRefusedAndTheFieldShowsTheStoredValue) {
  WsScnFileItem* gel = addGel(StripShape{}, autoradiograph());
  GelRecordEditor* e = open(show(gel));
  ASSERT_NE(e, nullptr);
  const char* kCountsRefused = "Counts must be positive and less than 10^9|";
  const char* kLengthRefused = "Exposure length must be positive and less than 1000.|";
  const char* kDateRefused = "Bad date format (dd-mmm-yy hh:mm)|";
  struct Entry {
    int32_t ident;
    const char* typed;
    const char* shown;     // the field afterwards
    const char* refusal;   // null when taken
  };
  const Entry entries[] = {
      {GRE_COUNTS, "0", "250000", kCountsRefused},
      {GRE_COUNTS, "1000000001", "250000", kCountsRefused},
      {GRE_COUNTS, "12 counts", "250000", kCountsRefused},
      {GRE_COUNTS, "1000000000", "1000000000", nullptr},
      {GRE_COUNTS, "1", "1", nullptr},
      {GRE_EXPOSURE_LENGTH, "0", "1.00", kLengthRefused},
      {GRE_EXPOSURE_LENGTH, "-3", "1.00", kLengthRefused},
      {GRE_EXPOSURE_LENGTH, "1000.5", "1.00", kLengthRefused},
      {GRE_EXPOSURE_LENGTH, "1000", "1000.00", nullptr},
      {GRE_RUN_DATE, "20-Nox-2023 10:00", "20-Nov-2023 10:00", kDateRefused},
      {GRE_RUN_DATE, "yesterday", "20-Nov-2023 10:00", kDateRefused},
      {GRE_RUN_DATE, "19-Nov-2023 08:15", "19-Nov-2023 08:15", nullptr},
      {GRE_EXPOSURE_START, "21-Nov-2023 07:05", "21-Nov-2023 07:05", nullptr},
  };
  for (const Entry& c : entries) {
    SCOPED_TRACE(std::string(c.typed));
    dialogs_.alerts.clear();
    type(e, c.ident, c.typed);
    EXPECT_EQ(field(e, c.ident), c.shown);
    if (c.refusal) {
      EXPECT_EQ(dialogs_.alerts, std::vector<std::string>{c.refusal});
    } else {
      EXPECT_TRUE(dialogs_.alerts.empty()) << dialogs_.last();
    }
  }
  EXPECT_EQ(gel->mGetScanImage()->h.cal.cnts_loaded, 250000) << "nothing applied yet";
  EXPECT_FALSE(press(e, GRE_CLOSE));
  EXPECT_EQ(gel->mGetScanImage()->h.cal.cnts_loaded, 250000) << "closed without applying";
}

// An exposure must not start before its gel was run: a minute before is
// refused and the scan keeps its record, the same minute is taken; a
// stained gel without a run date is dated now.
TEST_F(GelRecordEditing, ApplicationChecksTheDatesOfTheExposure) {
  struct DateCase {
    const char* name;
    int32_t detection;
    const char* run;
    const char* start;
    const char* refusal;
  };
  const DateCase cases[] = {
      {"gel a, exposed a minute before the run", GRE_AUTORAD, "20-Nov-2023 10:00", "20-Nov-2023 09:59",
       "The exposure cannot start before the gel run.|Exposure start date is before the gel run date."},
      {"gel b, exposed the same minute", GRE_FLUOR, "20-Nov-2023 10:00", "20-Nov-2023 10:00", nullptr},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name(c.name, 5);
    WsScnFileItem* gel = addGel(StripShape{}, gel_record(CAL_DETECT_AUTORAD, 3, date("01-Nov-2023 08:00"),
                                                        date("02-Nov-2023 08:00"), 1.0f), name.c_str());
    gel->mGetScanImage()->h.cal.calfmt = CAL_TYPE_NONE;
    const ScnCalibInfo before = gel->mGetScanImage()->h.cal;
    GelRecordEditor* e = open(show(gel));
    ASSERT_NE(e, nullptr);
    press(e, c.detection);
    type(e, GRE_RUN_DATE, c.run);
    type(e, GRE_EXPOSURE_START, c.start);
    dialogs_.alerts.clear();
    const bool open_after = press(e, GRE_APPLY);
    if (c.refusal) {
      EXPECT_TRUE(open_after);
      EXPECT_EQ(dialogs_.alerts, std::vector<std::string>{c.refusal});
      EXPECT_EQ(std::memcmp(&gel->mGetScanImage()->h.cal, &before, sizeof before), 0) << "the scan keeps its record";
      press(e, GRE_CLOSE);
    } else {
      EXPECT_FALSE(open_after) << dialogs_.last();
      EXPECT_EQ(gel->mGetScanImage()->h.cal.xpo_start_date, date(c.start));
      EXPECT_EQ(gel->mGetScanImage()->h.cal.dettyp, CAL_DETECT_FLUOR);
    }
    ws_delete_item(gel);
  }
  // Silver: no isotope, and a missing run date becomes the time of the
  // application.
  WsScnFileItem* gel = addGel(StripShape{}, gel_record(CAL_DETECT_SILVER, 0, 0, 0, 0));
  gel->mGetScanImage()->h.cal.calfmt = CAL_TYPE_NONE;
  GelRecordEditor* e = open(show(gel));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->mIsChecked(GRE_SILVER));
  EXPECT_FALSE(e->mIsEnabled(GRE_ISOTOPES));
  for (int32_t id = GRE_FIRST_ISOTOPE; id <= GRE_LAST_ISOTOPE; ++id) EXPECT_FALSE(e->mIsChecked(id));
  const uint32_t earliest = tm_now();
  EXPECT_FALSE(press(e, GRE_APPLY)) << dialogs_.last();
  EXPECT_GE(gel->mGetScanImage()->h.cal.gel_run_date, earliest);
  EXPECT_LE(gel->mGetScanImage()->h.cal.gel_run_date, tm_now());
  // Autoradiography without dates is refused.
  e = open(show(gel));
  ASSERT_NE(e, nullptr);
  e->mEdit().record.gel_run_date = 0;
  press(e, GRE_AUTORAD);
  EXPECT_TRUE(e->mIsEnabled(GRE_ISOTOPES));
  EXPECT_TRUE(e->mIsChecked(GRE_FIRST_ISOTOPE + 4)) << "35S when none was chosen";
  press(e, GRE_FIRST_ISOTOPE + 2);
  EXPECT_EQ(e->mEdit().record.isotop, 3);
  dialogs_.alerts.clear();
  EXPECT_TRUE(press(e, GRE_APPLY));
  EXPECT_EQ(dialogs_.last(), "Gel run date is required.|");
}

// A gel scan whose record names a user strip while none is loaded opens as
// uncalibrated; the copy offers every open scan of its kind and takes the
// chosen one's record into the editor.
TEST_F(GelRecordEditing, WithoutItsStripAGelOpensUncalibratedAndCopiesAnotherScansRecord) {
  WsScnFileItem* gel = addGel(StripShape{}, autoradiograph());
  WsScnFileItem* other = addGel(StripShape{}, gel_record(CAL_DETECT_FLUOR, 1, date("05-Oct-2023 09:00"),
                                                        date("06-Oct-2023 11:45"), 12.5f), "gel 7");
  other->mGetScanImage()->h.cal.cnts_loaded = 880000;
  other->mGetScanImage()->h.cal.calfmt = CAL_TYPE_NONE;
  GelRecordEditor* e = open(show(gel));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dialogs_.alerts, std::vector<std::string>{
                                 "The Calstrip is being set to 'None'\nbecause the calstrip file is not loaded.\n|"});
  EXPECT_TRUE(e->mIsChecked(GRE_NO_CALIBRATION));
  EXPECT_FALSE(e->mIsEnabled(GRE_RECORD_GROUP));
  EXPECT_FALSE(e->mIsEnabled(GRE_APPLY_BOTH)) << "a gel scan alone";
  dialogs_.alerts.clear();
  press(e, GRE_USER_CALSTRIP);
  EXPECT_EQ(dialogs_.last(), "There is no calstrip loaded.|");
  EXPECT_TRUE(e->mIsChecked(GRE_NO_CALIBRATION));

  dialogs_.choose = {1};
  press(e, GRE_COPY_FROM);
  ASSERT_EQ(dialogs_.choices.size(), 1u);
  EXPECT_EQ(dialogs_.choices[0],
            "Copy Calibration Information From|" + gel->mDisplayName() + "|" + other->mDisplayName());
  EXPECT_TRUE(e->mIsChecked(GRE_FLUOR));
  EXPECT_TRUE(e->mIsChecked(GRE_FIRST_ISOTOPE)) << "3H";
  EXPECT_EQ(field(e, GRE_COUNTS), "880000");
  EXPECT_EQ(field(e, GRE_EXPOSURE_START), "06-Oct-2023 11:45");
  EXPECT_EQ(field(e, GRE_EXPOSURE_LENGTH), "12.50");
  EXPECT_FALSE(press(e, GRE_APPLY)) << dialogs_.last();
  EXPECT_EQ(gel->mGetScanImage()->h.cal.cnts_loaded, 880000);
  // Cancelling the choice copies nothing.
  e = open(show(gel));
  ASSERT_NE(e, nullptr);
  press(e, GRE_COPY_FROM);
  EXPECT_EQ(field(e, GRE_COUNTS), "880000");
}

// On a strip without a record yet: the user calstrip chosen, the record
// picked from the parameter folder gives the detection and isotope, and
// Apply to Both calibrates the strip and its gel with it.
TEST_F(GelRecordEditing, TheStripsRecordIsChosenFromTheFolderAndAppliedToBothScans) {
  ScnCalibInfo none = autoradiograph();
  none.calfmt = CAL_TYPE_NONE;
  WsScnFileItem* strip = addStrip(StripShape{8, 3.0, 0.1, {0.35, 0.8, 1.4}}, none);
  boxed(strip, 3, "");
  strip->mGetCalstripData()->calfmt = CAL_TYPE_NONE;
  WsScnFileItem* gel = addGel(StripShape{}, none);
  GelRecordEditor* e = open(show(strip));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->mIsChecked(GRE_NO_CALIBRATION));
  press(e, GRE_USER_CALSTRIP);
  EXPECT_TRUE(e->mIsChecked(GRE_USER_CALSTRIP));
  EXPECT_TRUE(e->mIsEnabled(GRE_RECORD_GROUP));
  dialogs_.alerts.clear();
  press(e, GRE_CHOOSE_RECORD);
  EXPECT_EQ(dialogs_.last(), "There are no Calstrip records.|");
  EXPECT_TRUE(dialogs_.files_asked.empty());

  writeRecord("P32-0007", keyword_record("P32-0007", CAL_DETECT_FLUOR, 3, kReferenceDate, kCounts));
  writeRecord("unreadable_name_x", "");
  const std::string folder = install_paths().install_prm_dir;
  dialogs_.files = {folder + "/unreadable_name_x.ucr"};
  dialogs_.alerts.clear();
  press(e, GRE_CHOOSE_RECORD);
  EXPECT_EQ(dialogs_.files_asked, std::vector<std::string>{"Select Calibration Record|" + folder + "|.ucr"});
  EXPECT_EQ(dialogs_.last(),
            "The specified Calstrip Record,\n'unreadable_name_',"
            " can not be read.\n\nPlease select a different record.|");
  EXPECT_STREQ(e->mEdit().record_name, "");
  dialogs_.files = {folder + "/P32-0007.ucr"};
  press(e, GRE_CHOOSE_RECORD);
  EXPECT_STREQ(e->mEdit().record_name, "P32-0007");
  EXPECT_STREQ(e->mEdit().record_label, "P32-0007");
  EXPECT_TRUE(e->mIsChecked(GRE_FLUOR));
  EXPECT_TRUE(e->mIsChecked(GRE_FIRST_ISOTOPE + 2)) << "32P";
  EXPECT_TRUE(e->mIsEnabled(GRE_APPLY_BOTH));

  EXPECT_FALSE(press(e, GRE_APPLY_BOTH)) << dialogs_.last();
  for (WsScnFileItem* scan : {strip, gel}) {
    const ScnCalibInfo& r = scan->mGetScanImage()->h.cal;
    EXPECT_EQ(r.calfmt, CAL_TYPE_USER);
    EXPECT_EQ(r.dettyp, CAL_DETECT_FLUOR);
    EXPECT_EQ(r.isotop, 3);
  }
  CalstripData* cal = strip->mGetCalstripData();
  EXPECT_STREQ(cal->calrec_name, "P32-0007");
  EXPECT_EQ(cal->isotop, 3);
  EXPECT_FLOAT_EQ(cal->cda_seg[0].known_qty, 400.0f);
}

}  // namespace
