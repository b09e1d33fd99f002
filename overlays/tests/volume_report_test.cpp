// The volume report: its export read back by Python's csv module (labels
// with quotes, commas and line breaks, the number cells, "N/A", the rows of
// selected volumes, the locations), an export onto a full disk, the cell
// texts of a page, and the pagination over column and row pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "overlays/overlay_data_item.h"
#include "overlays/overlay_mask.h"
#include "overlays/overlay_record.h"
#include "overlays/report_viewer.h"
#include "panels/panel_base.h"
#include "overlays/shape_overlays.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report.h"
#include "overlays/volumes/volume_report_manager.h"
#include "reports/event_log.h"
#include "reports/print_request.h"
#include "reports/tests/report_fixture.h"
#include "testing/file_text.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "foundation/unit_kinds.h"
#include "platform/headless.h"
#include "window/commands/app_flags.h"
#include "window/graphics/graphics_startup.h"
#include "window/startup/layer_reset.h"
#include "window/windows/native_windows.h"
#include "window/graphics/text.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "workset/items/workset_state.h"
#include "workset/scans/image_access.h"
#include "workset/tests/scan_fixture.h"

namespace {

constexpr float kCmPerPixel = 0.0125f;  // 0.125 mm pixels
constexpr int kWidth = 120, kHeight = 90;
// Carries the characters that can break a delimited file: quotes, a comma, a line break and a tab.
constexpr const char* kOddLabel = "Spot \"A\", lane 2\nsecond\tline";
// What the reader must give back: the line break and the tab have each become one blank, while the
// quotes and the comma survive in both separator modes.
constexpr const char* kOddLabelCell = "Spot \"A\", lane 2 second line";

// Pads to at least 15 characters with ten decimals, so 12.5 gives two blanks and then
// "12.5000000000". The buffer has room for the largest double, which needs 309 digits before the
// point.
std::string fixed(double v) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%15.10f", v);
  return buffer;
}

// For a string of blanks the search returns npos; the min turns that into the string's size, so
// substr gives an empty string instead of throwing.
std::string without_leading_blanks(const std::string& s) { return s.substr(std::min(s.find_first_not_of(' '), s.size())); }

// Gives each test a fresh image item with a known gradient, its root overlay and the report
// manager found through that root. Volumes are added through rect() or labelled(), choices are set
// on the manager, and exportTo() runs the export without a user. Log lines and alerts land in the
// log and commands members, where the tests count them.
class VolumeReport : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    eventlog_set_sink(&log);
    app_set_commands(&commands);
    app_flags_set(APP_DEVELOPER);
    skel_msg_reset();
    skel_msg_set_available(true);
    plat::clearDialogScript();
    // 120 by 90 pixels of 0.0125 cm make an image of 1.5 by 1.125 cm; expected_row() relies on the
    // same scale, as 0.125 mm.
    ImageAccess access(1, UNIT_COUNTS, CImageSize(kWidth, kHeight), CRealSize(kWidth * kCmPerPixel, kHeight * kCmPerPixel));
    // The rows are written between this claim and the release below, and the item is made after
    // the release, from the finished pixels.
    access.mClaimBuffer(ACCESS_WRITE);
    // The value rises along both axes, so volumes at different places measure differently. It runs
    // from 1000 at (0, 0) to 1000 + 37 * 119 + 11 * 89 = 6382, well inside 16 bits.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) static_cast<uint16_t*>(access.mRow(y))[x] = uint16_t(1000 + 37 * x + 11 * y);
    access.mReleaseBuffer(true);
    item = access.mMakeItem(nullptr, false);
    ASSERT_NE(item, nullptr);
    root = COverlayFindRoot(item);
    ASSERT_NE(root, nullptr);
    manager = root->mGetContainer()->mGetManager();
    ASSERT_NE(manager, nullptr);
  }
  // The sink and the command services point at members of this fixture, so they are unhooked
  // before the members are destroyed. The report state is reset before the workset that holds the
  // image item.
  void TearDown() override {
    eventlog_set_sink(nullptr);
    app_set_commands(nullptr);
    app_flags_clear(APP_DEVELOPER);
    skel_msg_reset();
    plat::clearDialogScript();
    volume_reports_reset_state();
    ws_reset_state();
    ScanTest::TearDown();
  }

  // Takes left, bottom, right, top, but CImageRect wants top, left, right, bottom. The edges are
  // inclusive: rect(5, 5, 14, 14) covers 10 by 10 pixels.
  CVolumeOverlay* rect(int left, int bottom, int right, int top, int32_t type = VOLUME_TYPE_UNKNOWN) {
    CVolumeOverlay* v = createVolumeOverlay(root, nullptr, new CRotatedRectOverlay(root, CImageRect(top, left, right, bottom)));
    if (v) v->mSetType(type);
    return v;
  }
  // A volume whose label is the user's own, as one read from a file.
  CVolumeOverlay* labelled(const std::string& label, int left, int bottom, int right, int top) {
    // The label comes in through the data record, with hasUserLabel set, so that mHasUserLabel()
    // holds for this volume. The shape is built with the volume as its parent before
    // mAdoptChildren() runs, since the volume has no shape to adopt until then.
    OverVolumeData data;
    data.hasUserLabel = 1;
    data.string = label;
    auto* v = new CVolumeOverlay(root, data);
    new CRotatedRectOverlay(v, CImageRect(top, left, right, bottom));
    v->mAdoptChildren(false);
    return v;
  }
  void showAllColumns() {
    for (VolumeReportColumn& c : manager->mColumns()) c.shown = 1;
  }
  // The export as the output dialog would send it to the file.
  int exportTo(const std::string& path, uint8_t separator) {
    // The request is filled in and finished before use, and the answer to the save dialog is
    // prepared before mExportTo(), which asks for the file while it runs. Returns the export's own
    // result: 0 when written, -1 when not.
    PrintRequestHandle r(printRequestNew());
    r->destination = PRINT_DEST_FILE;
    r->format = PRINT_FORMAT_TEXT;
    r->separator_choice = separator;
    printRequestFinish(r.get());
    rtest::answer_save(path);
    return manager->mExportTo(r.get());
  }
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const rtest::LogRecord& r : log.records) out.push_back(r.message);
    return out;
  }

  rtest::SinkLog log;
  wtest::FakeCommands commands;
  TempDir dir{"volume-report"};
  // Set by SetUp() and not owned here; these three pointers are stale once ws_reset_state() has
  // run.
  Wsitem* item = nullptr;
  CRootOverlay* root = nullptr;
  CVolumeReportManager* manager = nullptr;
};

// Every shown cell of a volume as Python's reader gives it back.
std::vector<std::string> expected_row(CVolumeOverlay* v, int index, CVolumeReportManager& m, bool commas) {
  // The reader mode used for commas drops the blanks after a separator, so the padding of fixed()
  // is stripped there; with tabs the padding is part of the cell and must match.
  const auto num = [commas](double x) { return commas ? without_leading_blanks(fixed(x)) : fixed(x); };
  const CImageRect b = v->mGetMask()->mGetBounds();
  // Millimetres per pixel. Bounds from 70 to 80 give a centre of (70 + 5) * 0.125 = 9.375 mm and,
  // with both edges counted, a width of 11 * 0.125 = 1.375 mm.
  const double mm = 0.125;
  const int type = v->mGetType();
  // A standard's percentage is its share of the standards' total, an unknown's its share of the
  // unknowns' total. A background volume also picks the second total here, but its cell is "N/A"
  // and the total goes unused.
  const double total = type == VOLUME_TYPE_STANDARD ? m.mTotalStandards() : m.mTotalUnknowns();
  // A negative concentration means that none could be worked out, and the cell then reads "N/A".
  const double c = v->mGetConcentration();
  // The order is that of the report's columns after the index, so a new or moved column must be
  // matched here. A volume with a user label is expected to carry kOddLabel, the one such label
  // these tests use.
  return {std::to_string(index),
          v->mHasUserLabel() ? kOddLabelCell : v->mGetLabel(),
          volume_type_name(type),
          num(v->mGetVolume()),
          num(v->mGetAdjustedVolume()),
          type == VOLUME_TYPE_BACKGROUND ? "N/A" : num(100.0 * v->mGetAdjustedVolume() / total),
          c < 0 ? "N/A" : num(c),
          num(v->mGetArea()),
          num(v->mGetMeanValue()),
          num(v->mGetStandardDeviation()),
          num(v->mGetMinimum()),
          num(v->mGetMaximum()),
          num(v->mGetDensity()),
          num(v->mGetMeanBackground()),
          std::to_string(v->mGetPixelCount()),
          // The centre of the box, as the page shows it.
          num((b.m_left + (b.m_right - b.m_left) / 2) * mm),
          num((b.m_bottom + (b.m_top - b.m_bottom) / 2) * mm),
          num((b.m_right - b.m_left + 1) * mm),
          num((b.m_top - b.m_bottom + 1) * mm)};
}

// Runs the same five volumes through both separators, comparing the parsed rows with values asked
// from the volumes themselves. The two passes also differ in regression kind, which covers a
// report with concentrations and one without.
TEST_F(VolumeReport, ExportReadBackByPythonsCsvModule) {
  struct Case {
    uint8_t separator;
    const char* mode;
    int32_t regression;  // cubic through two standards fits nothing: no concentrations
  };
  CVolumeOverlay* s1 = rect(5, 5, 14, 14, VOLUME_TYPE_STANDARD);
  CVolumeOverlay* s2 = rect(20, 5, 39, 24, VOLUME_TYPE_STANDARD);
  // Two standards with different concentrations are just enough for a straight line, which passes
  // through both points exactly; hence the R-squared of 1.0 expected below.
  s1->mSetConcentration(1);
  s2->mSetConcentration(4);
  rect(50, 40, 61, 57);
  labelled(kOddLabel, 70, 10, 80, 30);
  rect(0, 0, 3, 3, VOLUME_TYPE_BACKGROUND);  // the darkest corner: adjusted volumes stay positive
  showAllColumns();
  manager->mSetShowRSquared(true);
  manager->mSetShowEquation(true);
  for (const Case& c : {Case{PRINT_SEPARATOR_COMMAS, "comma_blank", CStandard::eLinear},
                        Case{PRINT_SEPARATOR_TABS, "tab", CStandard::eCubic}}) {
    SCOPED_TRACE(c.mode);
    // The log is emptied for each pass, so the check for one record at the end counts this export
    // alone.
    log.records.clear();
    manager->mSetRegressionType(c.regression, true);
    const std::string path = dir.path(std::string("report-") + c.mode + ".txt");
    ASSERT_EQ(exportTo(path, c.separator), 0);
    const std::string text = read_file_text(path);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    std::string why;
    const auto rows = rtest::python_rows(c.mode, text, &why);
    // No rows means that the Python reader gave no result; the test is then skipped with the
    // reason instead of failing.
    if (rows.empty()) GTEST_SKIP() << why;
    const bool commas = c.separator == PRINT_SEPARATOR_COMMAS;
    const size_t volumes = manager->mAllVolumes().size();
    // Four heading lines (gel name, titles, units, an empty one), one line per volume, then an
    // empty line, R-squared and the equation: 4 + 5 + 3 = 12 for the volumes made above.
    ASSERT_EQ(rows.size(), 4 + volumes + 3);
    EXPECT_EQ(rows[0], std::vector<std::string>{"Gel name : " + item->mDisplayName()});
    ASSERT_EQ(rows[1].size(), size_t(VRC_COUNT) + 1);
    EXPECT_EQ(rows[1][0], "Index");
    EXPECT_EQ(rows[1][1], "Name");
    EXPECT_EQ(rows[1][15], "X location");
    EXPECT_EQ(rows[2][15], "mm");
    EXPECT_EQ(rows[3], std::vector<std::string>{""});
    int index = 0;
    for (CVolumeOverlay* v : manager->mAllVolumes()) {
      EXPECT_EQ(rows[4 + size_t(index)], expected_row(v, index + 1, *manager, commas)) << v->mGetLabel();
      ++index;
    }
    EXPECT_EQ(rows[4 + volumes], std::vector<std::string>{""});
    if (c.regression == CStandard::eLinear) {
      // rfind with position 0 tests for a prefix, so the digits after "1.0" are left open.
      EXPECT_EQ(rows[5 + volumes][0].rfind("R-Squared = 1.0", 0), 0u) << rows[5 + volumes][0];
      for (CVolumeOverlay* v : manager->mUnknowns()) EXPECT_GE(v->mGetConcentration(), 0);
    } else {
      EXPECT_EQ(rows[5 + volumes], std::vector<std::string>{"R-Squared = UNDEFINED"});
      for (CVolumeOverlay* v : manager->mUnknowns()) EXPECT_LT(v->mGetConcentration(), 0) << "shown as N/A";
    }
    EXPECT_NE(text.substr(text.size() - 2), "\r\n") << "the equation line has no line end";
    EXPECT_EQ(logged().size(), 1u);
    if (!logged().empty()) {
      EXPECT_NE(logged()[0].find("Volume Report Exported"), std::string::npos);
    }
  }
}

// An unselected volume keeps its place as an empty line, but the index counts just the volumes
// written: the third volume appears as number 2 and still has its label U3.
TEST_F(VolumeReport, SelectedObjectsLeaveEmptyLinesForTheOthers) {
  CVolumeOverlay* a = rect(5, 5, 14, 14);
  rect(20, 5, 29, 14);
  CVolumeOverlay* c = rect(40, 5, 49, 14);
  // Starts from nothing selected, whatever making the volumes left behind, so the two selections
  // below are the whole selection.
  for (CVolumeOverlay* v : manager->mAllVolumes()) v->mShape()->mDeselect();
  a->mShape()->mSelect(nullptr);
  c->mShape()->mSelect(nullptr);
  manager->mSetOnlySelected(true);
  const std::string path = dir.path("selected.txt");
  ASSERT_EQ(exportTo(path, PRINT_SEPARATOR_TABS), 0);
  std::string why;
  const auto rows = rtest::python_rows("tab", read_file_text(path), &why);
  if (rows.empty()) GTEST_SKIP() << why;
  // Guards the access to rows[6]: four heading lines and three volume lines.
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[4][0], "1");
  EXPECT_EQ(rows[4][1], "U1");
  EXPECT_EQ(rows[5], std::vector<std::string>{""});
  EXPECT_EQ(rows[6][0], "2");
  EXPECT_EQ(rows[6][1], "U3");
}

TEST_F(VolumeReport, AnExportCancelledOrNotWrittenKeepsTheOldFileAndSaysNothing) {
  // The output dialog cancelled (nobody answers it here): nothing at all.
  rect(5, 5, 14, 14);
  // A handler that does nothing receives the note about the unanswered dialog, which is expected
  // here; it is removed right after so that later dialogs are not muted.
  panel_set_unanswered_note([](const char*, const char*) {});
  EXPECT_EQ(manager->mExport(), -1);
  panel_set_unanswered_note(nullptr);
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(skel_msg_text(), nullptr);

  const std::string folder = dir.path("full");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ScratchMount disk(folder, 16);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string path = folder + "/report.txt";
  const std::string old_text = "the report of yesterday\r\n";
  // The old report must be on the disk before the filler takes the remaining room; it is what the
  // failed export has to leave untouched.
  ASSERT_TRUE(write_file_text(path, old_text));
  // Fill the disk: the export opens its temporary, and no write reaches it.
  {
    std::FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'x');
    // The flush after each block matters: fwrite alone may just fill the stream's buffer and
    // report success on a full disk. The filler file stays in place, so the disk is still full
    // during the export.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  for (int i = 0; i < 30; ++i) rect(3 * i + 5, 10, 3 * i + 7, 12);
  showAllColumns();
  EXPECT_EQ(exportTo(path, PRINT_SEPARATOR_COMMAS), -1);
  EXPECT_EQ(read_file_text(path), old_text);
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(skel_msg_text(), nullptr) << "no notice of a saved report";
  ASSERT_EQ(commands.alerts.size(), 1u) << "the stream's own alert, naming the file";
  EXPECT_NE((commands.alerts[0].message + commands.alerts[0].detail).find("report.txt"), std::string::npos);
}

// Rows a row page holds, page by page.
std::vector<int> rows_per_page(const CVolumeReportManager& m) {
  // A page's count is the next page's start minus its own, and the last page runs to the end of
  // the volumes: starts 0, 12, 24 with 30 volumes give 12, 12, 6.
  std::vector<int> out;
  const std::vector<int>& starts = m.mRowPageStarts();
  for (size_t i = 0; i < starts.size(); ++i)
    out.push_back((i + 1 < starts.size() ? starts[i + 1] : int(m.mAllVolumes().size())) - starts[i]);
  return out;
}

// Checks the page layout against widths worked out again from the font, then compares row counts
// between layouts that differ in one choice at a time, so the test does not depend on the size of
// the font.
TEST_F(VolumeReport, PagesRunAcrossTheColumnsThenDownTheRows) {
  wtest::ensureFonts();
  for (int i = 0; i < 30; ++i) rect(3 * i + 5, 10, 3 * i + 7, 12);
  // Both canvases have the same height; the width decides how many column pages are needed.
  wtest::Canvas narrow(420, 300), wide(1400, 300);
  struct Layout {
    bool image, first_only, r_squared, equation;
  };
  // Sets each of the four choices on every call, so that no layout inherits one from the layout
  // before it.
  const auto paginate = [&](wtest::Canvas& cv, const Layout& l) {
    manager->mSetImageOptions(l.image, l.image, false, l.first_only);
    manager->mSetShowRSquared(l.r_squared);
    manager->mSetShowEquation(l.equation);
    return manager->mPaginate(cv.g);
  };

  // Every column on a narrow page: the columns fill each column page in
  // order, the next column not fitting, and pages run across first.
  showAllColumns();
  const int pages = paginate(narrow, {false, false, false, false});
  const int across = manager->mColumnPages(), down = manager->mRowPages();
  ASSERT_GT(across, 1);
  ASSERT_GT(down, 1);
  EXPECT_EQ(pages, across * down);
  // The unit of column width is one "A" plus one pixel. With an "A" 7 pixels wide, the unit is 8
  // and the usable width on the narrow canvas is 419 - 28 - 4 = 387 pixels.
  const int a = vgi_text_width(narrow.g, "A"), cw = a + 1;
  const int usable = (narrow.width - 1) - 4 * a - 4;
  // Column pages count from 1, so entry 0 stays unused. Each page starts with five units already
  // taken, before its first column.
  std::vector<int> used(size_t(across) + 1, 5 * cw);
  int last_page = 1;
  for (const VolumeReportColumn& c : manager->mColumns()) {
    // Together these two checks keep the columns in order: a column is on the page of the one
    // before it or on the very next page.
    ASSERT_GE(c.page, last_page) << c.title;
    ASSERT_LE(c.page, last_page + 1) << c.title;
    if (c.page > last_page) {
      // A new page may start only when the column would have overrun the current one, so a layout
      // that breaks too early fails here.
      EXPECT_GT(used[size_t(last_page)] + cw * c.width, usable) << c.title << " would have fitted";
    }
    last_page = c.page;
    used[size_t(c.page)] += cw * c.width;
    EXPECT_LE(used[size_t(c.page)], usable) << c.title;
  }
  // Column pages count from 1 and row pages from 0. With three pages across, page 5 has column
  // page 4 % 3 + 1 = 2 and row page 4 / 3 = 1.
  for (int p = 1; p <= pages; ++p) {
    EXPECT_EQ(manager->mPageColumnPage(p), (p - 1) % across + 1) << p;
    EXPECT_EQ(manager->mPageRowPage(p), (p - 1) / across) << p;
  }

  // The default columns fit a wide page. The image takes rows from the
  // first row of pages, and with "first page only" the other pages of that
  // row keep its height empty, so their rows line up.
  for (VolumeReportColumn& c : manager->mColumns()) c.shown = 0;
  for (int i : {VRC_NAME, VRC_VOLUME, VRC_CONCENTRATION}) manager->mColumns()[size_t(i)].shown = 1;
  paginate(wide, {false, false, false, false});
  EXPECT_EQ(manager->mColumnPages(), 1);
  const std::vector<int> plain = rows_per_page(*manager);
  // With three row pages or more, the second is not the short last one, so its count can be
  // compared as that of a full page.
  ASSERT_GE(plain.size(), 3u);
  paginate(wide, {true, false, false, false});
  const std::vector<int> with_image = rows_per_page(*manager);
  EXPECT_LT(with_image[0], plain[0]);
  EXPECT_EQ(with_image[1], plain[1]);
  paginate(wide, {true, true, false, false});
  EXPECT_EQ(rows_per_page(*manager), with_image);
  // R-squared takes a row and a gap row, the equation one row more.
  paginate(wide, {false, false, true, false});
  EXPECT_EQ(rows_per_page(*manager)[0], plain[0] - 2);
  paginate(wide, {false, false, true, true});
  EXPECT_EQ(rows_per_page(*manager)[0], plain[0] - 3);

  // Which pages get the image, and which only its height.
  showAllColumns();
  paginate(narrow, {true, true, false, false});
  // Goes one page past the first row of pages, to cover the first page of the second row, which
  // has neither the image nor its gap.
  for (int p = 1; p <= manager->mColumnPages() + 1; ++p) {
    EXPECT_EQ(manager->mPageShowsImage(narrow.g, p), p == 1) << p;
    EXPECT_EQ(manager->mPageKeepsImageGap(narrow.g, p), p != 1 && p <= manager->mColumnPages()) << p;
  }
  paginate(narrow, {true, false, false, false});
  for (int p = 1; p <= manager->mColumnPages() + 1; ++p) {
    EXPECT_EQ(manager->mPageShowsImage(narrow.g, p), p <= manager->mColumnPages()) << p;
    EXPECT_FALSE(manager->mPageKeepsImageGap(narrow.g, p)) << p;
  }
  // Every page draws.
  for (int p = 1; p <= manager->mPageCount(); ++p) manager->mDrawPage(narrow.g, p);
}

// Follows one viewer through opening, a refresh after new volumes and closing by the user, then a
// second one that is still open when its image item goes. The claim count on the item shows
// whether the viewer holds it.
TEST_F(VolumeReport, TheViewerFollowsTheManagersRefreshesAndGoesWithIt) {
  plat::headless::install({1000, 800});
  wtest::resetColors();
  wtest::ensureFonts();
  skel_init_graphics();
  for (int i = 0; i < 30; ++i) rect(3 * i + 5, 10, 3 * i + 7, 12);
  ReportViewerDesc desc;
  manager->mFillViewerDesc(&desc);
  EXPECT_EQ(desc.title, " Volume Report");
  EXPECT_EQ(desc.print_name, "volume report printing");
  EXPECT_NE(desc.reformat, nullptr) << "the viewer's Reformat runs the report options";
  // Taken before opening, as the baseline for the one extra claim of the open viewer and for its
  // return after closing.
  const int claims = item->mClaimCount();
  ASSERT_TRUE(manager->mOpenViewer());
  ReportViewer* viewer = manager->mViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(item->mClaimCount(), claims + 1) << "the open viewer claims the image item";
  EXPECT_GT(viewer->mPageCount(), 1);
  EXPECT_EQ(viewer->mPageCount(), manager->mPageCount());
  // Moves away from page 1; otherwise the later check that the refresh went back to page 1 would
  // prove nothing.
  ASSERT_TRUE(viewer->mOnKey(0xff57));  // End
  // New volumes: the manager's refresh lays the report out again, from
  // page 1.
  const int before = viewer->mPageCount();
  for (int i = 0; i < 30; ++i) rect(3 * i + 5, 40, 3 * i + 7, 42);
  // The layout is marked out of date first, then mRefresh() lays it out again and returns the new
  // page count, which the viewer must share.
  manager->mInvalidate(false);
  EXPECT_EQ(manager->mRefresh(), viewer->mPageCount());
  EXPECT_GT(viewer->mPageCount(), before);
  EXPECT_EQ(viewer->mPageCount(), manager->mPageCount());
  EXPECT_EQ(viewer->mCurrentPage(), 1);
  // Closed by the user: the claim goes with it.
  EXPECT_EQ(rpv_delete(viewer), 0);
  EXPECT_EQ(manager->mViewer(), nullptr);
  EXPECT_EQ(item->mClaimCount(), claims);
  // Opened again, then the image item goes, and its manager closes the
  // viewer.
  ASSERT_TRUE(manager->mOpenViewer());
  // Destroys the item with the viewer still open. The fixture's item, root and manager must not be
  // used after this; TearDown() resets the workset a second time without touching them.
  ws_reset_state();
  gfx_close_all_windows();
  skel_reset_window_layer();
}

TEST_F(VolumeReport, PageCellTexts) {
  struct Case {
    VolumeReportCell::Kind kind;
    double number;
    int column, width;
    const char* text;
  };
  // Fills in the number, the text and the integer whatever the kind, so a case passes only if the
  // kind picks the right field, or none for "N/A" and the absent cell.
  const auto cell = [](VolumeReportCell::Kind k, double v) {
    VolumeReportCell c;
    c.kind = k;
    c.number = v;
    c.text = "U1";
    c.integer = 42;
    return c;
  };
  // Values are rounded where decimals are dropped: 1234.56789012 becomes 1234.5679, not 1234.5678,
  // and the percentage 12.3456 becomes 12.35. A text cell gets a blank on each side.
  for (const Case& c : {
           Case{VolumeReportCell::kNumber, 0.000123456, VRC_MEAN, 10, "0.000123456"},  // cut after 11 characters
           Case{VolumeReportCell::kNumber, 1234.56789012, VRC_VOLUME, 10, "1234.567890"},
           Case{VolumeReportCell::kNumber, 1234.56789012, VRC_AREA, 9, "1234.5679"},  // one digit fewer
           Case{VolumeReportCell::kNumber, 12.3456, VRC_ADJUSTED_PERCENT, 10, "12.35"},
           Case{VolumeReportCell::kNotAvailable, 0, VRC_CONCENTRATION, 13, "N/A"},
           Case{VolumeReportCell::kText, 0, VRC_NAME, 6, " U1 "},
           Case{VolumeReportCell::kInteger, 0, VRC_PIXELS, 10, "42"},
           Case{VolumeReportCell::kAbsent, 0, VRC_X_LOCATION, 12, ""},
       })
    EXPECT_EQ(volume_report_page_text(cell(c.kind, c.number), c.column, c.width), c.text) << c.column;
  // The width is the label's length plus two, no less than 6 and no more than 255: length 1 gives
  // 6, 20 gives 22, and 300 stops at 255.
  EXPECT_EQ(volume_report_name_width(1), 6);
  EXPECT_EQ(volume_report_name_width(20), 22);
  EXPECT_EQ(volume_report_name_width(300), 255) << "not the length modulo 256";
  // Carriage return, line feed and tab each turn into one blank, so "\r\n" leaves two. Quotes are
  // doubled for commas, where the reader undoes it, and left as they are for tabs.
  EXPECT_EQ(volume_report_export_text("a \"b\"\r\nc\td", kVolumeReportCommas), "a \"\"b\"\"  c d");
  EXPECT_EQ(volume_report_export_text("a \"b\"\nc", kVolumeReportTabs), "a \"b\" c");
}

}  // namespace
