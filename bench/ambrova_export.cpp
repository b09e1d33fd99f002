// The export document of the identification service for 20 gels of
// 1000 x 1250 pixels with 384 excised wells each (one 384-well plate a gel,
// the plate check skipped, nothing sent), beside writing the 20 gels' JPEG
// images alone (quality 50, as the export writes them). "ratio_wall" is
// the document's mean time over the images', "ratio_best_wall" its best
// run over theirs. Target: at most 2x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "annotations/ambrova_export.h"
#include "annotations/ambrova_interface.h"
#include "annotations/annotations_install.h"
#include "bench/panel_bench.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "excision/excision_install.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/xml_document.h"
#include "matching/spot_match_list.h"
#include "reports/external_viewer.h"
#include "window/services/command_services.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/scans/image_access.h"

namespace {

// The fixture builds one match set in memory, with a master and its member gels, and writes a cut
// table for it. The benchmark then runs two timed halves in each iteration: building the export
// document from that fixture, and saving the same gel images as JPEG files. Services have to be
// installed before the fixture is built, and the fixture is built once, outside the timed loop.
// Both halves read the same images, so their times can be compared as a ratio.
constexpr int kGels = 20;
constexpr int kWells = 384;
constexpr int kWidth = 1000, kHeight = 1250;
constexpr std::size_t kPool = 1073741824;
// Names both the spot set and the cut table written for it, so the two sides share one constant.
constexpr const char* kRun = "Cut";

// Swallows alerts, so a message raised during a run cannot interrupt the timing.
struct Silent : CommandServices {
  void mAlert(int, const char*, const char*, Gvrwin*) override {}
};

// Stands in for the experiment's file item. It hands out a match set it does not own, null until
// the fixture assigns it, and drops audit records.
class BenchItem : public WsFileItem {
 public:
  BenchItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "bench", 1, 1, 1, 0) {}
  MatchSet* mGetMatchSet() const override { return experiment; }
  void mAuditCommand(int32_t, int, const WsAuditDetails&) override {}
  MatchSet* experiment = nullptr;
};

// Sets the pool up only if nobody has yet, and aborts on a nonzero result. There is no teardown,
// so a later instance finds the pool ready.
struct LargeMemory {
  LargeMemory() {
    if (!qvm_is_setup() && qvm_setup(kPool, nullptr, nullptr, nullptr, nullptr, nullptr)) std::abort();
  }
};

// Lays spots out 24 to a row: spot 25 lands at x = 60, y = 60. With 384 spots the last is at 940,
// 620, inside the image. The count is narrowed to int16_t, so it must stay at or below 32767.
GelSpots* spots_of(int count) {
  GelSpots* gs = gsp_create();
  if (gs->mAllocSpotArrays(count, kGspOptionNoGelRecord) < 0) std::abort();
  gs->totspots = int16_t(count);
  gs->lasx = kWidth;
  gs->lasy = kHeight;
  for (int i = 0; i < count; ++i) {
    gs->set[i] = GSP_VALID;
    // A grid 40 units apart: a cut of 0.5 mm reaches one spot.
    gs->xcrd[i] = 20.f + 40.f * float(i % 24);
    gs->ycrd[i] = 20.f + 40.f * float(i / 24);
    gs->xsig[i] = gs->ysig[i] = 3;
    gs->hgt[i] = 50;
    gs->bstdpm[i] = 1000;
  }
  return gs;
}

// An experiment of kGels member gels, each with its gel image of a
// gradient, and one cut run whose table puts every spot of gel g into
// well r of plate g + 1.
struct Experiment {
  Experiment() {
    excision_install_services();
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    // The master set gets a plain pointer; the spots stay owned by the member `master`, which is
    // declared before `set` and so outlives it.
    set.m_master->m_gsp = master.get();
    set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
    set.m_item = &item;
    set.m_dataDirectory = folder.mPath();
    item.experiment = &set;
    for (int i = 0; i < kWells; ++i) master->set[i] = GSP_VALID;
    for (int g = 0; g < kGels; ++g) addGel(g);
    ArbitraryAnalysisSet* cut = aset_manager_of(&set)->mCreateArbitrarySet();
    cut->mSetName(kRun);
    for (int i = 0; i < kWells; ++i) cut->mAddSpot(i);
    CSpotCutTable table(kWells, kGels);
    table.m_id = 1;
    table.m_tipRadiusMM = 0.5f;
    for (int g = 0; g < kGels; ++g) {
      CMicroTiterPlate plate(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS);
      // Plate numbers start at 1 while gel indexes start at 0. The cells below use the same g + 1,
      // which ties each column to its plate.
      plate.mSetPlateNumber(uint16_t(g + 1));
      plate.mSetName(("Plate " + std::to_string(g)).c_str());
      plate.m_id = 100 + g;
      plate.m_sendToAmbrova = true;
      table.mAddPlate(&plate);
      table.m_cols[std::size_t(g)].m_gspId = gels[std::size_t(g)]->m_gspId;
    }
    for (int r = 0; r < kWells; ++r) {
      table.m_rows[std::size_t(r)].m_masterSpot = r;
      for (int g = 0; g < kGels; ++g) {
        CSpotCutCell& cell = table.mCell(uint32_t(r), uint32_t(g));
        cell.m_status = SCT_ACTIVE | SCT_COMPLETED;
        cell.m_cutRunSerial = 1;
        cell.m_cutClock = 1700000000u;
        cell.mSetPlateNumber(uint16_t(g + 1));
        // Wells count from 0 and equal the row, so spot 383 goes into well 383 of every plate.
        cell.mSetWellNumber(uint16_t(r));
      }
    }
    // The table is a local of this constructor, so the run has to be written out here to outlast
    // it.
    CSpotCutTableIO(&item, kRun).mWriteTable(table);
  }
  ~Experiment() { excision_uninstall_services(); }

  void addGel(int g) {
    const std::string name = "gel" + std::to_string(g);
    GelSpots* gs = spots_of(kWells);
    gs->m_gspId = 5000 + g;
    // Adds the excised mark to the valid flag already set, keeping both.
    for (int i = 0; i < kWells; ++i) gs->set[i] |= kMsetExcisedBit;
    auto gel = std::make_unique<Wsitem>(WS_KIND_GEL, 0, name, 1, 1, 1, 0);
    auto* image = new GelImage(kWidth, kHeight, kWidth / 10.f, kHeight / 10.f);
    if (image->mAllocPixels() < 0) std::abort();
    // The largest value is 999 * 37 + 1249 * 11 = 50702, so the mask never wraps and the gradient
    // has no jumps from overflow.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) image->pixels[y * kWidth + x] = uint16_t((x * 37 + y * 11) & 0xFFFF);
    auto* gim = new WsGimFileItem(image, GIM_SUB_OF_SCAN, name, 1, 1, 1, WS_CREATE_NEW);
    gim->mAppendTo(gel.get());
    auto* spotsItem = new WsGspFileItem(gs, GSP_SUB_OF_GEL, name, 1, 1, 1);
    spotsItem->mAppendTo(gel.get());
    gs->item = spotsItem;
    auto member = std::make_unique<MatchSetMember>(&set);
    member->m_gsp = gs;
    member->m_gim = image;
    member->m_gimItem = gim;
    member->m_gspItem = spotsItem;
    // The member has been moved away, so its index is taken from what the append returns.
    const int number = set.mAppendMember(std::move(member))->m_midx;
    SpotMatchList* list = set.mGetMatchList(0, number, true);
    list->mResize(kWells);
    // Gels and master come from the same grid, so spot i matches spot i.
    for (int i = 0; i < kWells; ++i) list->mSetMatchBySymbol(i, i, 'a');
    gels.push_back(gs);
    gimItems.push_back(gim);
    items.push_back(std::move(gel));
  }

  // Declared first so that the pool is set up before any other member is constructed.
  LargeMemory memory;
  PrivateFolder folder{"ambrova-bench"};
  GelSpotsPtr master{spots_of(kWells)};
  MatchSet set{false};
  BenchItem item;
  std::vector<GelSpots*> gels;
  std::vector<Wsitem*> gimItems;
  std::vector<std::unique_ptr<Wsitem>> items;
};

// Skips the server check and leaves the progress callbacks empty, so no display work enters the
// timing.
struct Unchecked : AmbrovaExportProgress {
  Unchecked() { skipServerCheck = true; }
  void mSetSendProgress(int, int) override {}
  void mUpdateControls() override {}
  void mRedrawStatus() override {}
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExportDocumentBesideItsJpegs(benchmark::State& state) {
  panelbench::set_up();
  Silent silent;
  app_set_commands(&silent);
  annotations_install_services();
  Experiment e;
  CAmbrovaInterface client;
  double document = 0, jpegs = 0;
  // Infinity makes the first run always become the best one.
  double best_document = std::numeric_limits<double>::infinity(), best_jpegs = best_document;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The inner block ends before the clock is read, so destroying the exporter and the request
    // counts towards the document's time, as does summing the text.
    auto start = std::chrono::steady_clock::now();
    {
      AmbrovaExporter exporter(&e.item);
      Unchecked panel;
      exporter.mCollectCutRuns();
      XMLDocument request;
      XMLDocNode* command = CAmbrovaInterface::mNewRequest(request, AMBROVA_IMPORT_2DGEL_SAMPLES);
      const AmbrovaExportSummary summary = exporter.ambrova_export_experiment(*command, client, &panel);
      // Guards against timing an incomplete export: 20 gels of 384 wells must give 7680 wells and
      // 20 gel names.
      if (summary.wellCount != kGels * kWells || summary.gelNames.size() != std::size_t(kGels))
        state.SkipWithError("not every well was described");
      // Reset in each run, so the counter reports the last document's size and not a sum.
      bytes = 0;
      request.mForEachElement([&](XMLDocNode& node) { bytes += node.text.size(); });
    }
    const double run_document = seconds_since(start);
    start = std::chrono::steady_clock::now();
    {
      PrivateFolder folder("ambrova-jpegs");
      for (int g = 0; g < kGels; ++g)
        ImageAccess(e.gimItems[std::size_t(g)])
            .mSaveAsJpeg(folder.mFile(std::to_string(g) + ".jpg").c_str(), kAmbrovaJpegQuality);
    }
    const double run_jpegs = seconds_since(start);
    document += run_document, jpegs += run_jpegs;
    // The two minima are kept separately and may come from different runs.
    best_document = std::min(best_document, run_document), best_jpegs = std::min(best_jpegs, run_jpegs);
  }
  annotations_uninstall_services();
  app_set_commands(nullptr);
  const double runs = double(state.iterations());
  state.counters["wells"] = kGels * kWells;
  state.counters["text_bytes"] = double(bytes);
  state.counters["document_ms"] = document / runs * 1e3;
  state.counters["jpegs_ms"] = jpegs / runs * 1e3;
  // Both totals cover the same number of runs, so their quotient equals the ratio of the means: 6
  // s against 4 s gives 1.5.
  state.counters["ratio_wall"] = jpegs > 0 ? document / jpegs : 0;
  state.counters["ratio_best_wall"] = best_jpegs > 0 ? best_document / best_jpegs : 0;
}
// Turns a CTLException into a skipped benchmark carrying its text; other exception types still
// propagate.
void BM_ExportDocumentBesideItsJpegsChecked(benchmark::State& state) {
  try {
    BM_ExportDocumentBesideItsJpegs(state);
  } catch (const CTLException& failure) {
    state.SkipWithError(failure.text());
  }
}
// The library's own time spans both halves of an iteration, so the document's cost has to be read
// from the counters.
BENCHMARK(BM_ExportDocumentBesideItsJpegsChecked)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
