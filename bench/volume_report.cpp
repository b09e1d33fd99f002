// The volume report of a 1536-well plate (48 x 32 wells, circles and squares
// in turn, one well in 64 a Standard whose concentration follows its
// adjusted volume, so that a linear curve is fitted and every Unknown gets a
// concentration), the default columns shown and no image on the pages:
//
// - Its screen pages: the report paginated on the viewer's graphics
//   (700 x 819 on a 1280 x 1024 screen, an off-screen RGB window) and every
//   page drawn there, as the report viewer does page after page. Beside it,
//   in the same iteration and on the same window, a CTableReport of the same
//   cells (the index as row headers, the column titles as headers and each
//   cell the text the page shows) formatted for the screen and every one of
//   its pages built and drawn. The counter "ratio_table_report" is our time
//   over the table report's; the target is at most 1.5.
// - Its export: tab-separated text to a file through the output stream (an
//   existing file replaced: written, synced, put in place) as the output
//   dialog's request sends it. Beside it Python's csv.writer (Debian's
//   python3, best of five, measured once after the runs) writes the same
//   rows, read back from our file, to a file it syncs; "ratio_csv_writer" is
//   our time over its (0 when python3 is missing). The target is at most 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/python_timing.h"
#include "bench/report_bench.h"
#include "bench/well_plate.h"
#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "numerics/standard_curve.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report.h"
#include "overlays/volumes/volume_report_manager.h"
#include "platform/dialogs.h"
#include "reports/print_request.h"
#include "reports/table_reports.h"
#include "window/graphics/vgc.h"
#include "window/services/report_table.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/workset_install.h"

namespace {

// A 1536-well plate of wells 20 pixels apart, 8 in radius, on a scan just
// large enough.
constexpr int kWells = kPlateWells;
constexpr WellPlateGeometry kPlate{20, 12, 8};
constexpr int kScanWidth = 2 * kPlate.first + (kPlateWellColumns - 1) * kPlate.pitch;
constexpr int kScanHeight = 2 * kPlate.first + (kPlateWellRows - 1) * kPlate.pitch;
constexpr float kCmPerPixel = 0.01f;
// The pixels rise across the plate, with noise, so that the wells differ.
constexpr int kBaseLevel = 1000;
constexpr int kRiseAcross = 20;
constexpr int kRiseDown = 7;
constexpr int kNoise = 255;
// Every 64th well is a Standard, its concentration its adjusted volume
// scaled, within 2%.
constexpr int kStandardEvery = 64;
constexpr double kConcentrationPerVolume = 1e-5;
constexpr double kConcentrationSpread = 0.02;
// The smallest pool the large memory manager accepts.
constexpr std::size_t kPool = 104857600;
// The report viewer's graphics on a 1280 x 1024 screen: 700 wide (its
// report's width), four fifths of the screen high.
constexpr int kViewerWidth = 700;
constexpr int kViewerHeight = 1024 * 4 / 5;
constexpr uint32_t kOffscreenWindow = GFX_OPEN_OFFSCREEN | GFX_OPEN_RGB_CONTEXT;
constexpr const char* kIndexFormat = "%3d";

using benchreports::scratch;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Plate {
  Wsitem* item = nullptr;
  CVolumeReportManager* manager = nullptr;
  std::unique_ptr<Gvrwin> window;  // the viewer's graphics
};

Plate& plate() {
  static Plate* made = [] {
    benchreports::set_up();
    const char* tmp = std::getenv("TMPDIR");
    if (!qvm_is_setup() && qvm_setup(kPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
      fail("no large memory pool");
    ws_install_services();
    auto* p = new Plate;
    ImageAccess access(1, UNIT_COUNTS, CImageSize(kScanWidth, kScanHeight),
                       CRealSize(kScanWidth * kCmPerPixel, kScanHeight * kCmPerPixel));
    access.mClaimBuffer(ACCESS_WRITE);
    std::mt19937 rng(1536);
    std::uniform_int_distribution<int> noise(0, kNoise);
    for (int y = 0; y < kScanHeight; ++y) {
      auto* row = static_cast<uint16_t*>(access.mRow(y));
      for (int x = 0; x < kScanWidth; ++x) row[x] = uint16_t(kBaseLevel + kRiseAcross * x + kRiseDown * y + noise(rng));
    }
    access.mReleaseBuffer(true);
    p->item = access.mMakeItem(nullptr, false);
    CRootOverlay* root = p->item ? COverlayFindRoot(p->item) : nullptr;
    p->manager = root ? root->mGetContainer()->mGetManager() : nullptr;
    if (!p->manager) fail("no volume report manager");
    {
      VolumeManagerBatch batch(p->manager);
      for (int i = 0; i < kWells; ++i) {
        CVolumeOverlay* v = bench_plate_well(root, i, kPlate);
        if (!v) fail("a well was not made");
        if (i % kStandardEvery == 0) v->mSetType(VOLUME_TYPE_STANDARD);
      }
    }
    p->manager->mSetRegressionType(CStandard::eLinear, false);
    p->manager->mRecompute();
    std::uniform_real_distribution<double> spread(1 - kConcentrationSpread, 1 + kConcentrationSpread);
    for (CVolumeOverlay* v : p->manager->mStandards())
      v->mSetConcentration(v->mGetAdjustedVolume() * kConcentrationPerVolume * spread(rng));
    p->manager->mInvalidate(false);
    p->manager->mRecompute();
    if (p->manager->mStandardCount() != kWells / kStandardEvery) fail("the Standards are not all there");
    for (CVolumeOverlay* v : p->manager->mUnknowns())
      if (v->mGetConcentration() < 0) fail("an Unknown has no concentration");
    // The cells alone: no image at the head of the pages.
    p->manager->mSetImageOptions(false, false, false, false);
    Imgbox box{{0, 0}, {kViewerWidth - 1, kViewerHeight - 1}};
    p->window = std::make_unique<Gvrwin>("volume report", &box, kOffscreenWindow, 0);
    return p;
  }();
  return *made;
}

// The cells of the report's pages as a table: the index as row headers, the
// shown columns' titles as column headers, and each cell the page's text.
std::unique_ptr<CTableReport> same_cells(CVolumeReportManager& m) {
  std::vector<int> shown;
  for (int c = 0; c < int(m.mColumns().size()); ++c)
    if (m.mColumns()[size_t(c)].shown) shown.push_back(c);
  const std::list<CVolumeOverlay*>& volumes = m.mAllVolumes();
  auto t = std::make_unique<ReportTable>(int(volumes.size()), int(shown.size()));
  t->m_title = " Volume Report";
  t->m_has_column_headers = t->m_has_row_headers = true;
  t->m_row_header_title = "Index";
  for (size_t j = 0; j < shown.size(); ++j) t->mSetColumnHeader(int(j), m.mColumns()[size_t(shown[j])].title);
  int i = 0;
  for (CVolumeOverlay* v : volumes) {
    char index[16];
    std::snprintf(index, sizeof index, kIndexFormat, i + 1);
    t->mSetRowHeader(i, index);
    for (size_t j = 0; j < shown.size(); ++j) {
      const int c = shown[j];
      t->mSetCell(i, int(j), volume_report_page_text(volume_report_cell(m, v, c), c, m.mColumns()[size_t(c)].width));
    }
    ++i;
  }
  return std::make_unique<CTableReport>(std::move(t), nullptr);
}

void BM_ScreenPagesOf1536Wells(benchmark::State& state) {
  Plate& p = plate();
  vgc* g = p.window->gc;
  p.manager->mPaginate(g);
  std::unique_ptr<CTableReport> table = same_cells(*p.manager);
  table->m_drawing_window = p.window.get();
  double ours = 0, theirs = 0;
  int pages = 0, table_pages = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pages = p.manager->mPaginate(g);
    for (int page = 1; page <= pages; ++page) p.manager->mDrawPage(g, page);
    const auto t1 = std::chrono::steady_clock::now();
    if (table->mFormat() != 0) fail("the table report has no graphics");
    table_pages = table->mPageCount();
    for (int page = 1; page <= table_pages; ++page) {
      table->mSetCurrentPage(table->mPage(page));
      table->mDrawPage();
    }
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  table->m_drawing_window = nullptr;
  const double n = double(state.iterations());
  state.counters["pages"] = pages;
  state.counters["column_pages"] = p.manager->mColumnPages();
  state.counters["table_pages"] = table_pages;
  state.counters["volume_report_ms"] = ours / n * 1e3;
  state.counters["table_report_ms"] = theirs / n * 1e3;
  state.counters["ratio_table_report"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ScreenPagesOf1536Wells)->Unit(benchmark::kMillisecond);

void BM_TabExportOf1536Wells(benchmark::State& state) {
  Plate& p = plate();
  const std::string path = scratch("gv_bench_volume_report_export.txt");
  const plat::DialogAnswer answer = benchreports::save_answer(path);
  // One request a run, as the output dialog gives it.
  const auto export_once = [&] {
    PrintRequestHandle request(printRequestNew());
    request->destination = PRINT_DEST_FILE;
    request->format = PRINT_FORMAT_TEXT;
    request->separator_choice = PRINT_SEPARATOR_TABS;
    printRequestFinish(request.get());
    plat::scriptDialogAnswer(answer);
    const auto start = std::chrono::steady_clock::now();
    if (p.manager->mExportTo(request.get()) != 0) fail("the export was not written");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  export_once();  // the file exists: every run replaces it
  double wall = 0;
  for (auto _ : state) wall += export_once();
  // The same rows, as Python reads them from our file, written by csv.writer.
  static const double python = bench_python_csv_writer_seconds("volume_report_csv", path, "'\\t'");
  std::remove(path.c_str());
  state.counters["lines"] = double(kWells);
  state.counters["python_csv_writer_ms"] = python * 1e3;
  state.counters["ratio_csv_writer"] = python > 0 ? wall / double(state.iterations()) / python : 0;
}
BENCHMARK(BM_TabExportOf1536Wells)->Unit(benchmark::kMillisecond);

}  // namespace
