// The calibration strips as a user sees them on a real X server under a
// window manager: the gel record editor on a strip of a 35S autoradiograph,
// on its gel scan after copying another gel's record, and on a silver-
// stained gel without calibration; the strip with its segments' figures and
// the plotted curve. Screenshots: gel_record_editor_strip.png,
// gel_record_editor_copied.png, gel_record_editor_silver.png,
// calstrip_curve_plotted.png.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "experiment/tests/calstrip_fixture.h"
#include "panels/text_fields.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"

namespace {

using namespace caltest;

// Pixels of the colour inside a window's area of the screenshot.
int count_in(const plat::Surface& shot, const Imgbox& box, const plat::Rgb& colour) {
  const int hs = shot.height();
  int n = 0;
  for (int y = std::max(0, hs - box.last.y - 1); y < std::min(hs, hs - box.first.y); ++y)
    for (int x = std::max(0, box.first.x); x <= std::min(shot.width() - 1, box.last.x); ++x)
      n += shot.pixel(x, y, plat::defaultPalette()) == colour;
  return n;
}

}  // namespace

TEST_F(X11Test, GelRecordEditorAndThePlottedCalibrationCurve) {
  GV_SKIP_WITHOUT_X11();
  TempDir home("calstrip_x11");
  wstest::WorksetEnv env;
  env.install();
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(std::size_t(104857600), home.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  ws_install_services();
  textfield_install_hooks();
  {
    CalstripCommandsInstalled commands(home.mkdir("install.prm"));
    ScriptedCalDialogs dialogs;
    const std::vector<double> od = {0.25, 0.45, 0.7, 1.0, 1.35, 1.75, 2.2};
    const std::vector<double> counts = {600, 1300, 2300, 3600, 5300, 7400, 9900};
    wstest::write_file(install_paths().install_prm_dir + "/S35-0312.ucr",
                    keyword_record("S35-0312", CAL_DETECT_AUTORAD, 5, kReferenceDate, counts));
    const ScnCalibInfo exposure =
        gel_record(CAL_DETECT_AUTORAD, 5, kReferenceDate + 4 * kDay, kReferenceDate + 4 * kDay + 7200, 3.0f);
    const StripShape strip_shape{12, 3.0, 0.08, od};
    auto* strip = new WsScnFileItem(make_strip(strip_shape).release(), SCN_SUB_CALSTRIP, "gel 31", 1, 1, 1);
    strip->mAttachToRoot(false);
    strip->mGetScanImage()->h.cal = exposure;
    new WsCdaDataItem(strip);
    CalstripData* cal = strip->mGetCalstripData();
    cal->calfmt = CAL_TYPE_USER;
    std::snprintf(cal->calrec_name, sizeof cal->calrec_name, "S35-0312");
    for (int k = 0; k < int(od.size()); ++k)
      calstrip_add_segment(cal, strip->mGetScanImage(), box_of(strip->mGetScanImage(), k));
    calstrip_order_segments(cal);
    ASSERT_EQ(calstrip_measure(cal, strip->mGetScanImage(), nullptr), 0) << dialogs.last();

    ASSERT_NE(strip->mOpenWindow(), nullptr);
    Gvrwin* w = strip->mFindWindow(false);
    ASSERT_NE(w, nullptr);
    if (Gvrwin* doc = w->mGetDocumentWindow()) doc->mSetScreenRect(Imgbox{{20, 300}, {979, 739}});
    serve(400);

    // The editor on the strip: user calstrip, its record, 35S.
    ASSERT_EQ(fun_exec_cmd(CAL_CMD_EDIT_GEL_RECORD, w, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0)
        << dialogs.last();
    GelRecordEditor* e = GelRecordEditor::mOpenEditor();
    ASSERT_NE(e, nullptr);
    serve(500);
    const plat::Surface editor = screenshot("gel_record_editor_strip");
    // Opened over the strip's window, the editor shows its face, not black.
    const Imgbox client = e->mGetRecord()->window->win->screen_box;
    const int face = count_in(editor, client, plat::Rgb{212, 208, 200});
    EXPECT_GT(face, (client.last.x - client.first.x) * (client.last.y - client.first.y) / 3)
        << "the editor's face on the screen";
    EXPECT_TRUE(e->mIsChecked(GRE_USER_CALSTRIP));
    ptest::deliver(e->mGetRecord(), CE_ACTION, GRE_CLOSE);
    ASSERT_EQ(GelRecordEditor::mOpenEditor(), nullptr);

    // The figures of the segments and the plotted curve over the strip.
    ASSERT_EQ(fun_exec_cmd(CAL_CMD_DISPLAY_SEGMENTS, w, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0)
        << dialogs.last();
    ASSERT_EQ(fun_exec_cmd(CAL_CMD_PLOT_CURVE, w, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0) << dialogs.last();
    serve(500);
    const plat::Surface plotted = screenshot("calstrip_curve_plotted");
    const Imgbox area = w->win->screen_box;
    EXPECT_GT(count_in(plotted, area, wtest::tagColor(kCalPaperTag)), 20000) << "the plot's paper";
    EXPECT_GT(count_in(plotted, area, wtest::tagColor(kCalSegmentTag)), 200) << "the segments and their points";

    // A gel scan beside it and another gel: the record copied from the
    // other gel, seen before it is applied.
    auto* gel = new WsScnFileItem(make_strip(strip_shape).release(), SCN_SUB_RAW_2D, "gel 31", 1, 1, 1);
    gel->mAttachToRoot(false);
    gel->mGetScanImage()->h.cal = exposure;
    auto* other = new WsScnFileItem(make_strip(strip_shape).release(), SCN_SUB_RAW_2D, "gel 29", 1, 1, 1);
    other->mAttachToRoot(false);
    other->mGetScanImage()->h.cal =
        gel_record(CAL_DETECT_FLUOR, 1, kReferenceDate - 30 * kDay, kReferenceDate - 29 * kDay, 21.5f);
    other->mGetScanImage()->h.cal.cnts_loaded = 1250000;
    ASSERT_NE(gel->mOpenWindow(), nullptr);
    Gvrwin* gw = gel->mFindWindow(false);
    ASSERT_NE(gw, nullptr);
    serve(300);
    ASSERT_EQ(fun_exec_cmd(CAL_CMD_EDIT_GEL_RECORD, gw, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0)
        << dialogs.last();
    e = GelRecordEditor::mOpenEditor();
    ASSERT_NE(e, nullptr);
    dialogs.choose = {1};
    ptest::deliver(e->mGetRecord(), CE_ACTION, GRE_COPY_FROM);
    serve(500);
    screenshot("gel_record_editor_copied");
    EXPECT_TRUE(e->mIsChecked(GRE_FLUOR));
    ptest::deliver(e->mGetRecord(), CE_ACTION, GRE_CLOSE);

    // A silver-stained gel: no isotope, no calibration.
    auto* silver = new WsScnFileItem(make_strip(StripShape{}).release(), SCN_SUB_RAW_2D, "silver gel", 1, 1, 1);
    silver->mAttachToRoot(false);
    silver->mGetScanImage()->h.cal = gel_record(CAL_DETECT_SILVER, 0, kReferenceDate, 0, 0);
    silver->mGetScanImage()->h.cal.calfmt = CAL_TYPE_NONE;
    ASSERT_NE(silver->mOpenWindow(), nullptr);
    Gvrwin* sw = silver->mFindWindow(false);
    serve(300);
    ASSERT_EQ(fun_exec_cmd(CAL_CMD_EDIT_GEL_RECORD, sw, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0)
        << dialogs.last();
    e = GelRecordEditor::mOpenEditor();
    ASSERT_NE(e, nullptr);
    serve(500);
    screenshot("gel_record_editor_silver");
    EXPECT_FALSE(e->mIsEnabled(GRE_ISOTOPES));
    ptest::deliver(e->mGetRecord(), CE_ACTION, GRE_CLOSE);
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
  }
  env.uninstall();
  qvm_shutdown();
  image_render_set_services(nullptr);
  image_set_services(nullptr);
  workset_set_services(nullptr);
  app_set_commands(nullptr);
}
