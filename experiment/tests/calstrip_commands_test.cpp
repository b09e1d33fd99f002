// The strips' commands on the windows that show them, as a user runs them:
// boxing, removing and switching segments at the cursor, the figures and
// the plotted curve drawn over the strip, the strips of a gel in a grid of
// windows, the printed curve read back from its PDF file, and the gel image
// made through the strip's curve (5500, 5501) or refused with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "experiment/tests/calstrip_fixture.h"
#include "reports/tests/report_fixture.h"
#include "testing/test_output.h"
#include "window/windows/window_group.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"

namespace {

using namespace caltest;

constexpr int32_t kMakeCalibratedGelImage = 5500, kMakeCalibratedGelImageBatch = 5501;
const std::vector<double> kSteps = {0.35, 0.8, 1.4};
const std::vector<double> kCounts = {400, 1100, 2100};

class CalstripCommands : public CalstripTest {
 protected:
  // A strip of three boxes and its record "B2", the gel record applied.
  WsScnFileItem* recordedStrip(int bits = 8, const char* name = "gel12", int exposure = 1) {
    writeRecord("B2", keyword_record("B2", CAL_DETECT_SILVER, 0, kReferenceDate, kCounts));
    WsScnFileItem* strip = addStrip(StripShape{bits, 3.0, 0.1, kSteps}, silver(), name, exposure);
    CalstripData* cal = strip->mGetCalstripData();
    cal->calfmt = CAL_TYPE_USER;
    std::snprintf(cal->calrec_name, sizeof cal->calrec_name, "B2");
    return strip;
  }
  static ScnCalibInfo silver() { return gel_record(CAL_DETECT_SILVER, 0, kReferenceDate, 0, 0); }
  static bool has_overlay(Gvrwin* w, handler_callback draw) { return w->mFindDrawHandler(draw, nullptr) != nullptr; }
  static std::vector<int> numbers(const CalstripData* cal) {
    std::vector<int> out;
    for (int k = 0; k < cal->num_segs; ++k) out.push_back(cal->cda_seg[k].seg_num);
    return out;
  }
};

// Boxes drawn in any order become segments along the strip with the
// record's counts; a segment at the cursor is switched off and on, or
// removed, and the others take the numbers and counts of their new places.
TEST_F(CalstripCommands, SegmentsAreBoxedSwitchedAndRemovedAtTheCursor) {
  WsScnFileItem* strip = recordedStrip();
  ScanImage* scan = strip->mGetScanImage();
  CalstripData* cal = strip->mGetCalstripData();
  Gvrwin* w = show(strip);
  for (int k : {2, 0, 1}) {
    dialogs_.boxes.push_back(box_of(scan, k));
    const Crdloc at = box_of(scan, k).first;
    ASSERT_EQ(run(CAL_CMD_BOX_SEGMENT, w, &at), 0) << dialogs_.last();
  }
  EXPECT_TRUE(has_overlay(w, &calstrip_segments_draw)) << "the segments are shown";
  ASSERT_EQ(cal->num_segs, 3);
  EXPECT_EQ(numbers(cal), (std::vector<int>{1, 2, 3}));
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(cal->cda_seg[k].known_qty, float(kCounts[std::size_t(k)]));
  EXPECT_TRUE(strip->mFindDescendant(WS_KIND_CALSTRIP_DATA, 0)->mHasChanges(WS_MOD_DATA));

  // Switched off and on again at its middle.
  const Crdloc second = middle_of(scan, 1);
  ASSERT_EQ(run(CAL_CMD_TOGGLE_SEGMENT, w, &second), 0);
  EXPECT_TRUE(cal->cda_seg[1].flag & CAL_SEG_EXCLUDED);
  ASSERT_EQ(run(CAL_CMD_TOGGLE_SEGMENT, w, &second), 0);
  EXPECT_FALSE(cal->cda_seg[1].flag & CAL_SEG_EXCLUDED);

  // The first removed: the others move up and count as numbers 1 and 2.
  const Crdloc first = middle_of(scan, 0);
  ASSERT_EQ(run(CAL_CMD_REMOVE_SEGMENT, w, &first), 0);
  ASSERT_EQ(cal->num_segs, 2);
  EXPECT_FLOAT_EQ(cal->cda_seg[0].xl, box_of(scan, 1).first.x);
  EXPECT_FLOAT_EQ(cal->cda_seg[0].known_qty, float(kCounts[0]));
  EXPECT_FLOAT_EQ(cal->cda_seg[1].known_qty, float(kCounts[1]));

  // Between the boxes there is nothing to switch or remove; a box drag
  // given up adds nothing.
  const Crdloc between{(box_of(scan, 0).last.x + box_of(scan, 1).first.x) / 2, second.y};
  dialogs_.alerts.clear();
  EXPECT_EQ(run(CAL_CMD_REMOVE_SEGMENT, w, &between), -1);
  EXPECT_EQ(run(CAL_CMD_TOGGLE_SEGMENT, w, &between), -1);
  EXPECT_EQ(dialogs_.alerts, std::vector<std::string>(2, "The cursor is not in an active segment.|"));
  EXPECT_EQ(run(CAL_CMD_BOX_SEGMENT, w, &between), -1);
  EXPECT_EQ(cal->num_segs, 2);
}

// The segments' figures and the plotted curve go over the strip's window;
// a strip whose record is not named yet, or that has no segments, says so.
TEST_F(CalstripCommands, FiguresAndCurveAreShownOrRefusedWithTheReason) {
  WsScnFileItem* strip = recordedStrip();
  CalstripData* cal = strip->mGetCalstripData();
  Gvrwin* w = show(strip);
  dialogs_.alerts.clear();
  EXPECT_EQ(run(CAL_CMD_PLOT_CURVE, w), -1);
  EXPECT_EQ(dialogs_.alerts, std::vector<std::string>{"Unable to plot calibration curve|\n" + strip->mDisplayName() +
                                                       "\nUnable to claim calibration table.\nNo segments have been "
                                                       "defined."});
  EXPECT_FALSE(has_overlay(w, &calstrip_curve_draw));

  boxed(strip, 3, "B2");
  cal->calfmt = CAL_TYPE_NONE;
  dialogs_.alerts.clear();
  EXPECT_EQ(run(CAL_CMD_DISPLAY_SEGMENTS, w), -1);
  EXPECT_EQ(dialogs_.last(), "No calibration is specified.|Use the 'Gel Record' command to make changes.");
  // The measure takes the type from the gel record.
  ASSERT_EQ(calstrip_measure(cal, strip->mGetScanImage(), nullptr), 0) << dialogs_.last();
  // The levels are not saved with the data: the figures measure them again.
  for (CdaSegment& s : cal->cda_seg) s.avg_den = 0;
  ASSERT_EQ(run(CAL_CMD_DISPLAY_SEGMENTS, w), 0) << dialogs_.last();
  EXPECT_TRUE(has_overlay(w, &calstrip_segments_draw));
  EXPECT_EQ(cal->cda_seg[2].avg_den, od_value(StripShape{}, kSteps[2]));
  ASSERT_EQ(run(CAL_CMD_PLOT_CURVE, w), 0) << dialogs_.last();
  EXPECT_TRUE(has_overlay(w, &calstrip_curve_draw));
  EXPECT_EQ(calstrip_curve_claims(cal), 0) << "the plot holds the curve only while it draws";
  // A second plot adds no second overlay.
  ASSERT_EQ(run(CAL_CMD_PLOT_CURVE, w), 0);
  int overlays = 0;
  for (const HandlerEntry* e : w->mDrawHandlers()) overlays += e && e->callback == &calstrip_curve_draw;
  EXPECT_EQ(overlays, 1);
}

// The gel's strip takes the grid of windows in place of the gel and its
// strip side by side; another gel's strip stays out of it.
TEST_F(CalstripCommands, ConfigureShowsTheStripsOfTheGelInTheWindows) {
  WsScnFileItem* strip = recordedStrip();
  WsScnFileItem* gel = addGel(StripShape{8, 3.0, 0.1, kSteps}, silver());
  recordedStrip(8, "other gel");
  Gvrwin* w = show(gel);
  WindowGroup* group = w->mGetGroup();
  ASSERT_NE(group, nullptr);
  group->mRetile(1, 2);
  gel->mShowInWindow(group->mMember(0), 1, SLOT_CLAIM_HOLD);
  strip->mShowInWindow(group->mMember(1), 1, SLOT_CLAIM_HOLD);
  ASSERT_EQ(run(CAL_CMD_CONFIGURE_WINDOWS, group->mMember(1)), 0) << dialogs_.last();
  ASSERT_EQ(group->mCount(), 1);
  EXPECT_EQ(group->mMember(0)->mGetSlot(SLOT_CURRENT)->item, strip);
  // On the gel's own window the command asks for a strip's.
  group->mRetile(1, 2);
  gel->mShowInWindow(group->mMember(0), 1, SLOT_CLAIM_HOLD);
  program_alerts().clear();
  EXPECT_EQ(run(CAL_CMD_CONFIGURE_WINDOWS, group->mMember(0)), -1);
  ASSERT_EQ(program_alerts().size(), 1u);
  EXPECT_NE(program_alerts()[0].find("Calstrip"), std::string::npos) << program_alerts()[0];
}

bool have_pdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string pdf_text(const std::string& pdf) {
  std::string out;
  if (FILE* p = ::popen(("pdftotext -layout '" + pdf + "' -").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The printed page (kept as calstrip_curve_print.pdf): the report with the batch, the factor and the levels,
// the plotted curve and the strip with its segments' table; afterwards the
// window is put back as it was when the user says so.
TEST_F(CalstripCommands, PrintedCurveIsTheReportThePlotAndTheStrip) {
  reports_install_services();
  rtest::ScriptedPrinterDialogs printing;
  printer_set_dialogs(&printing);
  plat::overridePrinters({});
  printer_selection().settings.resolution = 150;
  // Kept for people to look at.
  printing.pdf = gvtest::testOutputPath("calstrip_curve_print.pdf");
  WsScnFileItem* strip = recordedStrip();
  CalstripData* cal = boxed(strip, 3, "B2");
  strip->mGetScanImage()->h.cal.calfmt = CAL_TYPE_USER;
  ASSERT_EQ(calstrip_measure(cal, strip->mGetScanImage(), nullptr), 0) << dialogs_.last();
  Gvrwin* w = show(strip);
  dialogs_.yes = {true};
  ASSERT_EQ(run(CAL_CMD_PRINT_CURVE, w), 0) << dialogs_.last();
  EXPECT_EQ(printing.prints, 1);
  EXPECT_EQ(dialogs_.questions, std::vector<std::string>{"Restore display ?"});
  EXPECT_FALSE(has_overlay(w, &calstrip_curve_draw)) << "the display is restored";
  EXPECT_EQ(calstrip_curve_claims(cal), 0);
  printer_set_dialogs(nullptr);
  plat::clearPrinterOverride();
  if (!have_pdftotext()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const std::string text = pdf_text(printing.pdf);
  for (const char* part : {"Calibration Strip Report", "Calstrip batch number", "B2", "Decay factor", "0.010000",
                           "Saturation density", "User Batch: B2", "Units: O.D. vs. DPM/mm^2", "Segment", "Counts",
                           "2100.0"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " is not on the page:\n" << text;
}

// The gel image of a gel scanned beside a strip reads its quantities per
// mm² through the strip's curve: each of its spots, a copy of one of the
// strip's boxes, has the box's counts times the factor. A strip whose
// curve cannot be built makes no gel image: the user is told why, the
// batch command only logs it.
TEST_F(CalstripCommands, GelImageOfAScanBesideAStripReadsThroughTheStripsCurve) {
  for (int bits : {8, 12}) {
    SCOPED_TRACE(bits);
    const StripShape strip_shape{bits, 3.0, 0.1, kSteps};
    WsScnFileItem* strip = recordedStrip(bits);
    CalstripData* cal = boxed(strip, 3, "B2");
    strip->mGetScanImage()->h.cal.calfmt = CAL_TYPE_USER;
    ASSERT_EQ(calstrip_measure(cal, strip->mGetScanImage(), nullptr), 0) << dialogs_.last();
    WsScnFileItem* gel = addGel(strip_shape, silver());
    Gvrwin* w = show(gel);
    ASSERT_EQ(run(kMakeCalibratedGelImageBatch, w), 0) << dialogs_.last();
    Wsitem* made = gel->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0);
    ASSERT_NE(made, nullptr);
    GelImage* g = made->mGetGelImage();
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->h.cal.calrec_name, "B2");
    EXPECT_STREQ(g->h.cal.units_text, "DPM");
    const double scale = g->h.hgt_to_den;
    ASSERT_GT(scale, 0);
    ASSERT_EQ(g->mClaimPixels(false), 0);
    for (int k = 0; k < 3; ++k) {
      const int x = box_left(k) + kBoxWidth / 2, y = (kBoxTop + kBoxBottom) / 2;
      const double q = double(cal->decay_fact) * kCounts[std::size_t(k)];
      EXPECT_NEAR(g->pixels[y * kStripWidth + x] / scale, q, 0.5 / scale) << "box " << k;
    }
    EXPECT_LE(g->pixels[5 * kStripWidth + 3], 1) << "the background is at the curve's foot";
    g->mReleasePixels(false, false);
    ws_delete_item(made);

    // Without segments the curve cannot be built.
    for (CdaSegment& s : cal->cda_seg) s.flag = 0;
    w = show(gel);
    program_alerts().clear();
    EXPECT_EQ(run(kMakeCalibratedGelImage, w), -1);
    EXPECT_EQ(program_alerts(), std::vector<std::string>{"Unable to make Gel Image.|\nUnable to claim calibration "
                                                          "table.\nNo segments have been defined." +
                                                          gel->mDisplayName() + "\n"});
    EXPECT_EQ(run(kMakeCalibratedGelImageBatch, w), -1);
    EXPECT_EQ(program_alerts().size(), 1u) << "the batch command asks nobody";
    EXPECT_EQ(gel->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0), nullptr) << "no gel image without the curve";
    ws_delete_item(gel);
    ws_delete_item(strip);
  }
}

}  // namespace
