// The image export dialogs over real gels in headless windows: TIFF files as
// tifffile reads them (size, depth, resolution, photometric tags and the raw
// values) for 8- and 16-bit gels, dark on light and light on dark, raw and
// displayed; JPEG files as djpeg decodes them; the dialog's presets and
// refusals; an unknown extent; a multichannel window; a read-only folder;
// and the event log's record byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/image_state.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "platform/dialogs.h"
#include "reports/event_log.h"
#include "reports/image_export_dialogs.h"
#include "reports/reports_install.h"
#include "reports/tests/report_fixture.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/scratch_mount.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/images/image_view.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/window_types.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/windowed_fixture.h"

namespace {

// Pixels of the gels: smooth, and different in every row and column, so
// that a flipped or shifted picture fails.
int gel_value(int x, int y, int bytes) { return (bytes == 2 ? 131 : 1) * ((3 * x + 2 * y) % 200 + 20); }

// What readTiff parsed from the script's output. The photometric default of -1 is no valid tag
// value, so a result that was never filled cannot pass for a file with tag 0.
struct TiffRead {
  int width = 0, height = 0, bits = 0, samples = 0, photometric = -1;
  double x_dpi = 0, y_dpi = 0;
  bool color_map = false;
  std::vector<long> values;  // top row first
};

// The fake commands with a message line to show the exports' notices on.
struct LineCommands : wstest::Commands {
  bool mMessageLineWindow() override { return true; }
};

// Fixture for exports run without a user: a test builds a gel with scanItem, shows it with show,
// scripts the file dialog with answer_save and then calls mExport. Notices and alerts end up in
// the message line and in lines, log records in log. A test that calls readTiff must look at
// unavailable before it compares anything.
class ImageExportDialogs : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    app_set_commands(&lines);
    textfield_install_hooks();
    slider_gauge_install_hooks();
    reports_install_services();
    eventlog_set_sink(&log);
    plat::clearDialogScript();
    // The flags belong to the process, not to the fixture. They are cleared here and again in
    // TearDown, because a failed ASSERT leaves a test before it could clear them itself.
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
    skel_msg_reset();
    skel_msg_set_available(true);
    folder = dir_.root() + "/exports";
    ::mkdir(folder.c_str(), 0755);
  }
  void TearDown() override {
    reports_reset();
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
    plat::clearDialogScript();
    skel_msg_reset();
    WindowedWorksetTest::TearDown();
  }

  // A scan item of nx x ny pixels whose extent gives the resolution (0: an
  // unknown extent).
  WsScnFileItem* scanItem(const std::string& name, int nx, int ny, int bytes, double dpi, bool lighter) {
    // Extents in millimetres.
    const float w = dpi > 0 ? float(nx * 25.4 / dpi) : 0.f, h = dpi > 0 ? float(ny * 25.4 / dpi) : 0.f;
    // 120 pixels at 600 dpi make an extent of 5.08 mm. A dpi of 0 leaves both extents 0, which the
    // dialog reports as unknown.
    std::unique_ptr<ScanImage> s(scn_new(nx, ny, bytes, w, h));
    EXPECT_EQ(s->mAllocPixels(), 0);
    // Rows are stored from the bottom.
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        // Values run from 20 to 219, which fits 8 bits. For 16 bits they are multiplied by 131 and
        // reach 28689, so both bytes of a pixel matter.
        const int v = gel_value(x, y, bytes);
        // Here y counts from the top of the picture: with 80 rows of 120 pixels, y = 0 goes to
        // stored row 79, which starts at index 9480.
        const std::size_t at = std::size_t(ny - 1 - y) * nx + x;
        if (bytes == 2) s->pix16[at] = uint16_t(v);
        else s->pix8[at] = uint8_t(v);
      }
    s->h.qinf.blackIsZero = lighter ? 1 : 0;
    s->mReleasePixels(true, true);
    // The item takes the scan over from the unique_ptr, which has guarded it until here.
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }
  // A window of the view's size showing the whole item.
  Gvrwin* show(Wsitem* item, int width = 200, int height = 150) {
    // The last coordinates are inclusive, hence the -1: a width of 200 runs from 100 to 299.
    Gvrwin* w = window(100, 100, 100 + width - 1, 100 + height - 1, 0x1, WT_TILE);
    settle();
    w->current_slot = SLOT_GREY;
    w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_CURRENT);
    EXPECT_TRUE(panel_setup_image_view(w));
    EXPECT_EQ(vgi_fit_image(w->gc, 1, 1.0), 0);
    settle();
    return w;
  }
  // Scripts the user's choice of a file and has to be called before the export that asks for it.
  // The path must contain a slash, or the whole of it would become both the folder and the name.
  static void answer_save(const std::string& path) {
    plat::DialogAnswer a;
    a.ok = true;
    a.directory = path.substr(0, path.find_last_of('/'));
    a.names = {path.substr(path.find_last_of('/') + 1)};
    plat::scriptDialogAnswer(a);
  }
  TiffRead readTiff(const std::string& path) {
    TiffRead r;
    std::string output, why;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("reports/tests/read_tiff_export.py"), "read", path, &output, &why);
    // A missing Python or module is no failure of the export: the reason goes to unavailable and
    // the caller skips. Any other trouble of the script fails the test below.
    if (status == pyrun::kUnavailable) {
      unavailable = why;
      return r;
    }
    EXPECT_EQ(status, pyrun::kOk) << why;
    std::istringstream in(output);
    // Read as an int because a stream takes just 0 and 1 for a bool. Another number would set the
    // fail state, and the pixel values after it would not be read.
    int map = 0;
    in >> r.width >> r.height >> r.bits >> r.samples >> r.photometric >> r.x_dpi >> r.y_dpi >> map;
    r.color_map = map != 0;
    for (long v; in >> v;) r.values.push_back(v);
    return r;
  }
  // The picture a raw export must give, in the file's order: top row first, each row from the
  // left.
  std::vector<long> expectedValues(int nx, int ny, int bytes) {
    std::vector<long> v;
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) v.push_back(gel_value(x, y, bytes));
    return v;
  }
  // The order of a directory_iterator is unspecified, so callers compare a list of one name or
  // just the count.
  std::vector<std::string> filesIn(const std::string& f) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(f)) names.push_back(e.path().filename().string());
    return names;
  }

  // A message line without a text gives an empty string, so a test for "nothing was said" can
  // compare with "".
  static std::string message() { return skel_msg_text() ? skel_msg_text() : ""; }

  LineCommands lines;
  rtest::SinkLog log;
  std::string folder;
  std::string unavailable;
};

TEST_F(ImageExportDialogs, TiffFilesReadWithTifffileAsTheChoicesSay) {
  // One row holds the choices made in the dialog and the file they must give. At 600 dpi the 120 x
  // 80 gel becomes 60 x 40 at 300 dpi, and at 72 dpi 14.4 x 9.6, rounded to 14 x 10. Photometric 0
  // means that zero is white, 1 that zero is black. Showing the gel inverted changes this tag for
  // a view but not for raw data.
  struct Case {
    const char* what;
    int bytes;
    bool lighter;
    int mode;
    int resolution;  // 0: the preset
    int transform;   // 0: the preset
    int depth;       // 0: the preset
    bool inverted;   // the window shows the gel inverted
    int width, height, bits, photometric;
    double dpi;
    bool raw_values;
  } cases[] = {
      {"8-bit raw, dark on light", 1, false, 102, 0, 0, 0, false, 120, 80, 8, 0, 600, true},
      {"16-bit raw, light on dark", 2, true, 102, 0, 0, 0, false, 120, 80, 16, 1, 600, true},
      {"16-bit raw, shown inverted", 2, false, 102, 0, 0, 0, true, 120, 80, 16, 0, 600, true},
      {"16-bit view at 300 dpi, linear 16 bit", 2, false, 104, 204, 301, 402, false, 60, 40, 16, 0, 300, false},
      {"8-bit view at 300 dpi, light on dark", 1, true, 104, 204, 0, 0, false, 60, 40, 8, 1, 300, false},
      {"8-bit view shown inverted", 1, true, 104, 204, 0, 0, true, 60, 40, 8, 0, 300, false},
      {"16-bit view at 72 dpi, current view", 2, true, 104, 0, 0, 0, false, 14, 10, 8, 1, 72, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 600 dpi: 120 x 80 pixels are 0.2 x 0.133 inches.
    WsScnFileItem* item = scanItem("gel", 120, 80, c.bytes, 600, c.lighter);
    Gvrwin* w = show(item);
    if (c.inverted) {
      // The state is copied, changed and set as a whole, before the dialog is made for the window.
      ImgState state = w->mGetSlot(SLOT_CURRENT)->state;
      state.state |= ImgState::INVERTED;
      w->mSetImgState(state, false, SLOT_CURRENT);
    }
    CTIFFExport d(w, false);
    d.mSetMode(c.mode);
    // The view exports take the whole image.
    d.mSetZoom(CTIFFExportTypes::ZOOM_ENTIRE);
    // A 0 in the table skips the setter, so the case also tests what the dialog presets for that
    // mode.
    if (c.resolution) d.mSetResolution(c.resolution, 0);
    if (c.transform) d.mSetTransform(c.transform);
    if (c.depth) d.mSetDepth(c.depth);
    // Each case writes to the same path, so from the second one on the export also has to replace
    // an existing file.
    const std::string path = folder + "/gel.tif";
    answer_save(path);
    ASSERT_TRUE(d.mExport());
    EXPECT_EQ(message(), path + " has been saved on disk.");
    const TiffRead r = readTiff(path);
    // The skip comes after the export and its notice were checked, so these count even without
    // tifffile.
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.samples, 1);
    EXPECT_EQ(r.photometric, c.photometric);
    // Compared with a tolerance because the resolution is worked out from extents kept as floats
    // in millimetres.
    EXPECT_NEAR(r.x_dpi, c.dpi, 0.01);
    EXPECT_NEAR(r.y_dpi, c.dpi, 0.01);
    // Raw data must come back value for value. A view has been scaled or transformed for display,
    // so just its number of pixels is compared.
    if (c.raw_values) EXPECT_EQ(r.values, expectedValues(120, 80, c.bytes));
    else EXPECT_EQ(r.values.size(), std::size_t(c.width) * c.height);
  }
}

TEST_F(ImageExportDialogs, TheViewWithOverlaysIsAPaletteTiffAndTheJpegTheViewsSize) {
  WsScnFileItem* item = scanItem("gel", 120, 80, 2, 600, false);
  Gvrwin* w = show(item, 301, 150);
  // The expected size is that of the window's drawing area, not of the gel, so the window must
  // really have got the width it was asked for.
  ASSERT_EQ(w->gc->pixel_width, 301);
  CTIFFExport t(w, false);
  t.mSetMode(CTIFFExportTypes::MODE_VIEW_OVERLAYS);
  const std::string tif = folder + "/view.tif";
  answer_save(tif);
  ASSERT_TRUE(t.mExport());
  const TiffRead r = readTiff(tif);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  EXPECT_EQ(r.width, 301);
  EXPECT_EQ(r.height, w->gc->pixel_height);
  // Photometric 3 is a palette image: the pixels are indices into the colour map that the next
  // line asks for.
  EXPECT_EQ(r.photometric, 3);
  EXPECT_TRUE(r.color_map);
  EXPECT_NEAR(r.x_dpi, 72, 0.01);

  // The TIFF half has been checked by now, so a missing djpeg skips just the JPEG half.
  if (command_output("command -v djpeg").empty()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) missing";
  CJPEGExport j(w, false);
  EXPECT_EQ(j.mDefaultFileName(), "gel.jpg");
  const std::string jpg = folder + "/view.jpg";
  answer_save(jpg);
  // Drops the record of the TIFF's file dialog, so the single record counted below is the JPEG's.
  plat::clearDialogRecords();
  ASSERT_TRUE(j.mExport());
  // The file is asked for under the export's title, with its name and kind.
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  const plat::SaveFileRequest& asked = plat::dialogRecords()[0].save;
  EXPECT_EQ(asked.title, "Export JPEG Image");
  EXPECT_EQ(asked.fileName, "gel.jpg");
  ASSERT_FALSE(asked.filters.empty());
  EXPECT_EQ(asked.filters[0].patterns, "*.jpg");
  // With -pnm djpeg writes a short text header of magic, width and height before the pixels. P6
  // stands for colour, where a greyscale JPEG would give P5.
  std::istringstream header(command_output("djpeg -pnm '" + jpg + "'"));
  std::string magic;
  int width = 0, height = 0;
  header >> magic >> width >> height;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(width, 301);
  EXPECT_EQ(height, w->gc->pixel_height);
}

TEST_F(ImageExportDialogs, TheCurrentZoomWritesTheVisiblePixelsTopRowFirst) {
  const int nx = 120, ny = 80;
  WsScnFileItem* item = scanItem("gel", nx, ny, 1, 600, false);
  Gvrwin* w = show(item);
  panel_zoom_to_box(w, Imgbox{{20, 10}, {59, 39}});
  settle();
  const Imgbox v = w->gc->view.visible_image;
  // Makes sure the zoom cuts something off on the left and on the right. If the whole gel were
  // visible, an export that ignored the zoom would pass too.
  ASSERT_GT(v.first.x, 0);
  ASSERT_LT(v.last.x, nx - 1) << "the zoom shows the whole width";
  // No zoom is set on the dialog, so its preset, the current view, is what gets tested.
  CTIFFExport d(w, false);
  d.mSetMode(CTIFFExportTypes::MODE_VIEW);
  // At the scan's resolution with the linear transform an 8-bit gel keeps its pixels unchanged,
  // which allows the exact comparison at the end.
  d.mSetResolution(CTIFFExportTypes::RES_SCAN, 0);
  d.mSetTransform(CTIFFExportTypes::TRANSFORM_LINEAR);
  const std::string path = folder + "/zoomed.tif";
  answer_save(path);
  ASSERT_TRUE(d.mExport());
  const TiffRead r = readTiff(path);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // The visible box may reach past the gel where the window shows an empty margin, so it is cut to
  // the gel's pixels.
  const int first_x = std::max(v.first.x, 0), last_x = std::min(v.last.x, nx - 1);
  const int first_y = std::max(v.first.y, 0), last_y = std::min(v.last.y, ny - 1);
  ASSERT_EQ(r.width, last_x - first_x + 1);
  ASSERT_EQ(r.height, last_y - first_y + 1);
  // Stored rows count from the bottom; the file's from the top.
  std::vector<long> want;
  // Goes from the highest stored row down to get the top row first. gel_value counts from the top,
  // so y is turned round: of 80 rows, stored row 39 is picture row 40.
  for (int y = last_y; y >= first_y; --y)
    for (int x = first_x; x <= last_x; ++x) want.push_back(gel_value(x, ny - 1 - y, 1));
  EXPECT_EQ(r.values, want);
}

TEST_F(ImageExportDialogs, TheDialogOffersOnlyWhatTheGelAllows) {
  // 50 dpi: below every fixed resolution.
  WsScnFileItem* coarse = scanItem("coarse", 100, 60, 2, 50, false);
  CTIFFExport d(show(coarse), false);
  d.mShow(PNL_OPEN_MODELESS);
  settle();
  EXPECT_EQ(d.mGetRecord()->title.value_or(""), "Export '" + coarse->mDisplayName() + "' As TIFF");
  EXPECT_TRUE(d.mIsChecked(TIFF_ID_RAW));
  EXPECT_FALSE(d.mIsEnabled(TIFF_ID_RESOLUTION_FRAME)) << "raw data have the scan's resolution";
  EXPECT_EQ(d.mDefaultFileName(), "coarse.tif");
  // Delivers the action a click on the control would cause, so the dialog's own handler sets the
  // presets and the enabled state.
  ptest::deliver(d.mGetRecord(), CE_ACTION, TIFF_ID_VIEW);
  EXPECT_TRUE(d.mIsChecked(TIFF_ID_RES_SCAN)) << "below 72 dpi the view starts at the scan's resolution";
  for (int32_t id : {TIFF_ID_RES_72, TIFF_ID_RES_150, TIFF_ID_RES_300}) EXPECT_FALSE(d.mIsEnabled(id)) << id;
  EXPECT_TRUE(d.mIsEnabled(TIFF_ID_RES_SPECIFIED));
  // 16 bits only with the linear transform.
  EXPECT_FALSE(d.mIsEnabled(TIFF_ID_DEPTH_16));
  ptest::deliver(d.mGetRecord(), CE_ACTION, TIFF_ID_LINEAR);
  EXPECT_TRUE(d.mIsEnabled(TIFF_ID_DEPTH_16));
  // Typed resolutions: 10 up to the scan's.
  struct Typed {
    const char* text;
    bool taken;
  } typed[] = {{"9", false}, {"50.5", false}, {"abc", false}, {"10", true}, {"50", true}, {"30", true}};
  // Both ends of the range count: 10 and 50 are taken, 9 and 50.5 are not. Text that is no number
  // is refused like a number out of range.
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.text);
    // A refused entry must leave the resolution that was in force, so the value is kept for
    // comparison.
    const double before = d.mSettings().mSpecifiedDpi();
    // Cleared in each round, so that the single alert belongs to this entry.
    lines.alerts.clear();
    EXPECT_EQ(d.mTakeTypedResolution(t.text), t.taken);
    if (t.taken) {
      EXPECT_EQ(d.mSettings().mSpecifiedDpi(), std::strtod(t.text, nullptr));
      EXPECT_TRUE(lines.alerts.empty());
    } else {
      EXPECT_EQ(d.mSettings().mSpecifiedDpi(), before);
      ASSERT_EQ(lines.alerts.size(), 1u);
      EXPECT_EQ(lines.alerts[0].message, "Unsupported resolution");
      EXPECT_EQ(lines.alerts[0].detail,
                "The resolution must be greater than 10 and less than\nthat of the scan file (50.0).");
    }
  }
  d.mSetResolution(CTIFFExportTypes::RES_SPECIFIED, 30);
  d.mSetZoom(CTIFFExportTypes::ZOOM_ENTIRE);
  // The setters are followed by an explicit computation before the size is read. The height
  // follows the same rule as the width: 60 pixels at 50 dpi are 1.2 inches, which makes 36 at 30
  // dpi.
  d.mComputeSize();
  EXPECT_EQ(d.mSettings().mWidth(), 60u);  // 2 inches at 30 dpi
  EXPECT_EQ(d.mSettings().mHeight(), 36u);
  d.mClose();

  // An 8-bit gel never offers 16 bits.
  WsScnFileItem* fine = scanItem("fine", 100, 60, 1, 600, false);
  CTIFFExport e(show(fine), false);
  e.mShow(PNL_OPEN_MODELESS);
  settle();
  ptest::deliver(e.mGetRecord(), CE_ACTION, TIFF_ID_VIEW);
  // At 600 dpi the scan is finer than the fixed choices, so the view starts at 72 dpi and not at
  // the scan's own resolution.
  EXPECT_TRUE(e.mIsChecked(TIFF_ID_RES_72));
  ptest::deliver(e.mGetRecord(), CE_ACTION, TIFF_ID_LINEAR);
  // The linear transform enabled this choice for the 16-bit gel above. Here the gel's own depth
  // keeps it disabled.
  EXPECT_FALSE(e.mIsEnabled(TIFF_ID_DEPTH_16));
  EXPECT_TRUE(e.mIsEnabled(TIFF_ID_RES_300));
  e.mClose();
}

TEST_F(ImageExportDialogs, AnUnknownExtentIsShownAsUnknownAndWrittenAt72Dpi) {
  WsScnFileItem* item = scanItem("flat", 90, 45, 1, 0, false);
  Gvrwin* w = show(item);
  CTIFFExport d(w, false);
  EXPECT_EQ(d.mScanDpiText(), "(unknown)");
  // The text admits that the resolution is unknown, while the calculations need a number and take
  // 72.
  EXPECT_EQ(d.mSettings().mScanDpi(), 72);
  d.mSetMode(CTIFFExportTypes::MODE_VIEW);
  d.mSetZoom(CTIFFExportTypes::ZOOM_ENTIRE);
  d.mComputeSize();
  // At the scan's (taken) resolution the view keeps the pixel counts.
  EXPECT_EQ(d.mSettings().mWidth(), 90u);
  EXPECT_EQ(d.mSettings().mHeight(), 45u);
  // The same dialog is switched back to raw data, so the choices made for the view must not reach
  // the file: all 90 x 45 values come back unchanged.
  d.mSetMode(CTIFFExportTypes::MODE_RAW);
  const std::string path = folder + "/flat.tif";
  answer_save(path);
  ASSERT_TRUE(d.mExport());
  const TiffRead r = readTiff(path);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  EXPECT_NEAR(r.x_dpi, 72, 0.01);
  EXPECT_NEAR(r.y_dpi, 72, 0.01);
  EXPECT_EQ(r.values, expectedValues(90, 45, 1));
}

TEST_F(ImageExportDialogs, AMultichannelWindowStartsAsAColourViewNamedAfterItsChannels) {
  Gvrwin* w = window(100, 100, 299, 249, 0x1 | 0x4000000, WT_TILE);
  settle();
  std::vector<WsScnFileItem*> items;
  // Indexed with slot - 1, so the order of the names must follow the numbers of the red, green and
  // blue slots.
  const char* names[] = {"red gel", "green gel", "blue gel"};
  for (int slot : {SLOT_RED, SLOT_GREEN, SLOT_BLUE}) {
    items.push_back(scanItem(names[slot - 1], 60, 40, 1, 300, true));
    w->mAssignItem(items.back(), SLOT_CLAIM_HOLD, slot);
  }
  w->current_slot = SLOT_RED;
  ASSERT_TRUE(panel_setup_image_view(w));
  ASSERT_EQ(vgi_fit_image(w->gc, 1, 1.0), 0);
  // Switched from the red slot to the combined one before the dialog is made, which then starts as
  // a colour export.
  w->current_slot = SLOT_RGB;
  CTIFFExport d(w, false);
  d.mShow(PNL_OPEN_MODELESS);
  settle();
  EXPECT_TRUE(d.mRgb());
  EXPECT_TRUE(d.mIsChecked(TIFF_ID_VIEW));
  EXPECT_TRUE(d.mIsChecked(TIFF_ID_DEPTH_RGB));
  // Raw data and the view with overlays are not offered for a combined picture, so the plain view
  // is checked from the start.
  EXPECT_FALSE(d.mIsEnabled(TIFF_ID_ANALYSIS_GROUP));
  EXPECT_FALSE(d.mIsEnabled(TIFF_ID_VIEW_OVERLAYS));
  EXPECT_EQ(d.mDefaultFileName(), "red gel + green gel + blue gel.tif");
  d.mSetResolution(CTIFFExportTypes::RES_72, 0);
  const std::string path = folder + "/colour.tif";
  answer_save(path);
  ASSERT_TRUE(d.mExport());
  d.mClose();
  const TiffRead r = readTiff(path);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  EXPECT_EQ(r.samples, 3);
  EXPECT_EQ(r.bits, 8);
  // Photometric 2 is RGB, which goes with the three samples per pixel above.
  EXPECT_EQ(r.photometric, 2);
  // 60 x 40 pixels at 300 dpi are 0.2 x 0.133 inches: 14 x 10 at 72.
  EXPECT_EQ(r.width, 14);
  EXPECT_EQ(r.height, 10);
}

TEST_F(ImageExportDialogs, AFolderThatCannotBeWrittenIsNamedAndKeepsItsFile) {
  const std::string locked = dir_.root() + "/locked";
  ::mkdir(locked.c_str(), 0755);
  ScratchMount mount(locked, 256);
  const std::string old_text = "the export of yesterday";
  const std::string path = locked + "/gel.tif";
  // Two ways to get a folder that refuses writing: a scratch mount made read-only or, failing
  // that, mode 0555. The second does not hold back root, so root without a mount skips the test.
  // Either way the old file has to be written first.
  if (mount.mounted()) {
    write_file_text(path, old_text);
    ASSERT_TRUE(mount.makeReadOnly());
  } else if (::geteuid() != 0) {
    write_file_text(path, old_text);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  } else {
    GTEST_SKIP() << mount.why();
  }
  app_flags_set(APP_CFR_MODE);
  WsScnFileItem* item = scanItem("gel", 40, 30, 2, 300, false);
  Gvrwin* w = show(item);
  // The TIFF's target already exists and the JPEG's does not, so replacing a file and making a new
  // one are both tried.
  for (bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG" : "TIFF");
    lines.alerts.clear();
    skel_msg_reset();
    skel_msg_set_available(true);
    const std::string target = jpeg ? locked + "/gel.jpg" : path;
    answer_save(target);
    // The file cannot be made: the dialog stays for another choice.
    if (jpeg) {
      CJPEGExport d(w, false);
      // False means that nothing was exported and the dialog may ask again. The reason has already
      // been shown as an alert that names the file.
      EXPECT_FALSE(d.mExport());
    } else {
      CTIFFExport d(w, false);
      EXPECT_FALSE(d.mExport());
    }
    ASSERT_FALSE(lines.alerts.empty());
    EXPECT_NE(lines.alerts[0].message.find(target), std::string::npos) << lines.alerts[0].message;
    EXPECT_EQ(message(), "") << "a failed export said it was saved";
  }
  // The regulated mode is on, so a successful export would have left a record here.
  EXPECT_TRUE(log.records.empty()) << "a failed export was recorded";
  EXPECT_EQ(read_file_text(path), old_text);
  // Nothing but the old file may remain, neither a half-written export nor a temporary one.
  EXPECT_EQ(filesIn(locked), std::vector<std::string>{"gel.tif"});
  // Gives the write permission back so that the temporary folder can be emptied afterwards.
  if (!mount.mounted()) ::chmod(locked.c_str(), 0755);
}

TEST_F(ImageExportDialogs, AFullDiskFailsTheExportNamingTheFileAndKeepsTheOldOne) {
  const std::string full = dir_.root() + "/full";
  ::mkdir(full.c_str(), 0755);
  ScratchMount mount(full, 16);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  const std::string path = full + "/gel.tif", old_text = "an older export";
  write_file_text(path, old_text);
  app_flags_set(APP_CFR_MODE);
  // 19 200 bytes of pixels do not fit beside the old file.
  WsScnFileItem* item = scanItem("gel", 120, 80, 2, 600, false);
  CTIFFExport d(show(item), false);
  answer_save(path);
  // Here the file can be begun and the failure comes while writing, which leaves mExport as an
  // exception instead of a false result.
  try {
    d.mExport();
    ADD_FAILURE() << "the export did not fail";
  } catch (const CTLException& e) {
    // Just the beginning is compared, because the text goes on after the line feed.
    EXPECT_EQ(std::string(e.text()).rfind("Unable to write " + path + "\n", 0), 0u) << e.text();
  }
  EXPECT_EQ(read_file_text(path), old_text);
  EXPECT_EQ(filesIn(full), std::vector<std::string>{"gel.tif"});
  // A JPEG that does not fit either: "JPEG export failed.", never "saved".
  write_file_text(full + "/filler", std::string(8192, 'x'));
  // A larger window and the highest quality make the JPEG big, while the filler file has taken up
  // more of the disk.
  CJPEGExport j(show(item, 300, 200), false);
  j.mSetQuality(100);
  answer_save(full + "/gel.jpg");
  // The JPEG export handles a failed write itself: it shows an alert and returns true, so the
  // result alone does not tell whether a file was made.
  EXPECT_TRUE(j.mExport());
  ASSERT_EQ(lines.alerts.size(), 1u);
  EXPECT_EQ(lines.alerts[0].message, "JPEG export failed.");
  EXPECT_EQ(lines.alerts[0].detail.rfind("Unable to write " + full + "/gel.jpg\n", 0), 0u) << lines.alerts[0].detail;
  // The two files are the old gel.tif and the filler.
  EXPECT_EQ(filesIn(full).size(), 2u) << "a partial JPEG was left";
  EXPECT_TRUE(log.records.empty());
  EXPECT_EQ(message(), "");
}

TEST_F(ImageExportDialogs, TheEventLogRecordsEachExportLineForLine) {
  WsScnFileItem* item = scanItem("gel 7", 120, 80, 2, 600, false);
  Gvrwin* w = show(item);
  const std::string tif = folder + "/gel 7.tif", jpg = folder + "/gel 7.jpg";
  // One dialog makes all three TIFF exports and keeps its choices from one to the next. The first
  // two are therefore both raw, and the switch to a view affects just the third.
  CTIFFExport t(w, false);
  answer_save(tif);
  ASSERT_TRUE(t.mExport());
  // The export itself succeeded, so the empty log is due to the modes and not to a failure.
  EXPECT_TRUE(log.records.empty()) << "neither the regulated nor the verbose mode is on";
  app_flags_set(APP_CFR_MODE);
  answer_save(tif);
  ASSERT_TRUE(t.mExport());
  t.mSetMode(CTIFFExportTypes::MODE_VIEW);
  t.mSetResolution(CTIFFExportTypes::RES_300, 0);
  t.mSetZoom(CTIFFExportTypes::ZOOM_ENTIRE);
  answer_save(tif);
  ASSERT_TRUE(t.mExport());
  CJPEGExport j(w, false);
  j.mSetQuality(80);
  answer_save(jpg);
  ASSERT_TRUE(j.mExport());
  const std::string name = item->mDisplayName();
  ASSERT_EQ(log.records.size(), 3u);
  for (const rtest::LogRecord& r : log.records) EXPECT_EQ(r.priority, rtest::kInfo);
  // The byte count is that of the pixels alone: 120 x 80 at 2 bytes are 19200, and the 8-bit view
  // below has 60 x 40 at 1 byte, 2400. The lines on resolution, transform, depth and zoom appear
  // for the view and not for raw data.
  EXPECT_EQ(log.records[0].message, "\nTIFF Export as Analysis of Raw Data\nImage: " + name +
                                        "\nPath To Export File: " + tif +
                                        "\nSize In Pixels: (120,80)\nImage Size: 19200 Bytes\n");
  EXPECT_EQ(log.records[1].message, "\nTIFF Export as Publishing\nImage: " + name + "\nPath To Export File: " + tif +
                                        "\nSize In Pixels: (60,40)\nImage Size: 2400 Bytes\nOverlays Excluded\n"
                                        "Resolution (dpi):  300.0\nTransform:  Current\nBit Depth:  8 bit\n"
                                        "Zoom:  Entire\n");
  EXPECT_EQ(log.records[2].message, "\nExport to JPEG Image\nImage: " + name + "\nPath To Export File: " + jpg +
                                        "\nOverlays:  Included\nQuality:  80\nTransform:  Current\nZoom:  Current\n");
}

TEST_F(ImageExportDialogs, TheCommandsRefuseAWindowWithoutAnImage) {
  // A window that was never given an item. Both commands must answer with -1 and one alert instead
  // of opening a dialog.
  Gvrwin* w = window(100, 100, 199, 199, 0x1, WT_TILE);
  settle();
  for (int32_t code : {int32_t(IMAGE_EXPORT_TIFF_CMD), int32_t(IMAGE_EXPORT_JPEG_CMD)}) {
    SCOPED_TRACE(code);
    lines.alerts.clear();
    CommandRecord r{};
    r.code = code;
    r.window = w;
    EXPECT_EQ(code == IMAGE_EXPORT_TIFF_CMD ? tiff_export_command(&r) : jpeg_export_command(&r), -1);
    ASSERT_EQ(lines.alerts.size(), 1u);
    EXPECT_EQ(lines.alerts[0].message, "No image in this window to export.");
  }
  // Units step by 1024, not 1000: 2400 / 1024 is 2.34, and 5 shifted left by 30 bits is exactly 5
  // of the largest unit tested.
  EXPECT_EQ(image_export_byte_size(5ull << 30), "5.00 Gb");
  EXPECT_EQ(image_export_byte_size(2400), "2.34 Kb");
}

}  // namespace
