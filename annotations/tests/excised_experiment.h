// An experiment whose spots were cut, for the synchronisation's tests: two
// member gels with their images and spots (spots far enough apart that a
// cut reaches one), the analysis sets "Cut A" and "Cut B" and their ".cut"
// tables written by the cut-table writer (three plates marked to be sent,
// one not), and testing/ident_service.py on the loopback address.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "annotations/ambrova_export.h"
#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/tests/annotation_fixture.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "detection/gsp_item.h"
#include "excision/excision_install.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "testing/file_text.h"
#include "testing/ident_service.h"
#include "testing/peer_server.h"
#include "testing/python_runner.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace excised_experiment {

constexpr int kMemberSpots = 8;
constexpr int64_t kGelA = 123, kGelB = 124;
constexpr int64_t kTableA = 55, kTableB = 66;
constexpr uint32_t kCutA = 1700000100u, kCutB = 1700086400u;

// What the progress panel would show.
struct Panel : AmbrovaExportProgress {
  void mSetSendProgress(int index, int count) override {
    meter += std::to_string(index) + "/" + std::to_string(count) + " ";
  }
  void mUpdateControls() override {
    ++refreshed;
    if (cancelOnUpdate) cancelled = true;
  }
  bool cancelOnUpdate = false;
  void mRedrawStatus() override { statuses.push_back(sendStatus); }
  std::string meter;
  int refreshed = 0;
  std::vector<std::string> statuses;
};

// One excised cell of a table to write.
struct Cut {
  int row, column;
  uint16_t plate;
  int wellRow, wellColumn;
};

class ExcisedExperiment : public AnnotationTest {
 protected:
  void SetUp() override {
    AnnotationTest::SetUp();
    excision_install_services();
    addGel("gelA", kGelA, 64, 48);
    addGel("gelB", kGelB, 40, 30);
    for (const char* name : {"Cut A", "Cut B"}) {
      ArbitraryAnalysisSet* set = manager(*experiment_).mCreateArbitrarySet();
      set->mSetName(name);
      for (int spot : {3, 5, 7}) set->mAddSpot(spot);
    }
    for (GelSpots* gs : members_)
      for (int spot : {3, 5, 7}) gs->set[spot] |= kMsetExcisedBit;
    item.experiment = experiment_;
    ambrova_forget_credentials();
    ambrova_set_timeout_ms(identsvc::kTimeoutMs);
    writeTables();
  }
  void TearDown() override {
    ambrova_set_timeout_ms(0);
    excision_uninstall_services();
    // The gel items go before the memory manager does, after the
    // experiment that refers to their gels.
    experiments_.clear();
    gelItems_.clear();
    AnnotationTest::TearDown();
  }

  // A member gel with its gel image and gel spots items beside each other
  // under a gel item, its spots far enough apart that a cut reaches one.
  void addGel(const std::string& name, int64_t id, int width, int height) {
    // The gel spots item owns its gel spots, as a detection's does.
    GelSpots* gs = gsp_create();
    EXPECT_GE(gs->mAllocSpotArrays(kMemberSpots, kGspOptionNoGelRecord), 0);
    gs->totspots = kMemberSpots;
    for (int i = 0; i < kMemberSpots; ++i) gs->set[i] = GSP_VALID;
    gs->m_gspId = id;
    gs->fstx = gs->fsty = 0;
    gs->lasx = 1200;
    gs->lasy = 800;
    for (int i = 0; i < kMemberSpots; ++i) {
      gs->xcrd[i] = 100.f + 150.f * float(i);
      gs->ycrd[i] = 200.f + 10.f * float(i);
      gs->xsig[i] = 3;
      gs->ysig[i] = 4;
      gs->hgt[i] = 40.f + float(i);
      gs->bstdpm[i] = 1000.f + float(i);
    }
    auto gel = std::make_unique<Wsitem>(WS_KIND_GEL, 0, name, 1, 1, 1, 0);
    auto* image = new GelImage(width, height, float(width) / 10, float(height) / 10);
    EXPECT_GE(image->mAllocPixels(), 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image->pixels[y * width + x] = uint16_t(x * y * 16);
    auto* gim = new WsGimFileItem(image, GIM_SUB_OF_SCAN, name, 1, 1, 1, WS_CREATE_NEW);
    gim->mAppendTo(gel.get());
    auto* spotsItem = new WsGspFileItem(gs, GSP_SUB_OF_GEL, name, 1, 1, 1);
    spotsItem->mAppendTo(gel.get());
    gs->item = spotsItem;
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < kMemberSpots; ++i) pairs.emplace_back(i, i);
    const int number = mAddMember(*experiment_, gs, pairs);
    MatchSetMember* member = experiment_->mFindMember(number);
    member->m_gim = image;
    member->m_gimItem = gim;
    member->m_gspItem = spotsItem;
    gelItems_.push_back(std::move(gel));
    members_.push_back(gs);
  }

  static CMicroTiterPlate plate(uint16_t number, const char* name, int32_t type, int32_t order, int64_t id,
                                bool send) {
    CMicroTiterPlate p(type, order);
    p.mSetPlateNumber(number);
    p.mSetName(name);
    p.mSetBarcode((std::string("BC-") + name).c_str());
    p.m_id = id;
    p.m_sendToAmbrova = send;
    return p;
  }
  // rows: the master spots; columns: the two member gels.
  static CSpotCutTable table(int64_t id, const std::vector<int>& rows, float tipRadius,
                             const std::vector<CMicroTiterPlate>& plates, const std::vector<Cut>& cuts,
                             uint32_t clock, const std::vector<int64_t>& gels) {
    CSpotCutTable t(uint32_t(rows.size()), uint32_t(gels.size()));
    t.m_id = id;
    t.m_tipRadiusMM = tipRadius;
    for (std::size_t r = 0; r < rows.size(); ++r) t.m_rows[r].m_masterSpot = rows[r];
    for (std::size_t c = 0; c < gels.size(); ++c) t.m_cols[c].m_gspId = gels[c];
    for (const CMicroTiterPlate& p : plates) t.mAddPlate(&p);
    uint32_t tick = 0;
    for (const Cut& cut : cuts) {
      CSpotCutCell& cell = t.mCell(uint32_t(cut.row), uint32_t(cut.column));
      cell.m_status = SCT_ACTIVE | SCT_COMPLETED;
      cell.m_cutRunSerial = 1;
      // Columns first, rows within: the first cell of column 0 is the oldest.
      cell.m_cutClock = clock + tick++ + uint32_t(cut.column) * 1000;
      const CMicroTiterPlate* p = t.mFindPlate(cut.plate);
      cell.mSetPlateNumber(cut.plate);
      cell.mSetWellNumber(uint16_t(p->mWellIndexAt(cut.wellRow, cut.wellColumn)));
    }
    return t;
  }
  // Run A: a 96-well plate filled by columns, so that B1 comes before A2
  // in the fill order; a spot of both gels in B1; a 384-well plate; a
  // planned cell that was never cut. Run B: spot 7 of gel A cut again, and
  // a plate not marked to be sent.
  void writeTables() {
    CSpotCutTable a = table(
        kTableA, {7, 3, 5}, 0.75f,
        {plate(1, "PA-96", MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS, 9001, true),
         plate(2, "PA-384", MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS, 9002, true)},
        {{0, 0, 1, 0, 1}, {1, 0, 1, 1, 0}, {1, 1, 1, 1, 0}, {2, 1, 2, 1, 6}}, kCutA, {kGelA, kGelB});
    CSpotCutCell& planned = a.mCell(2, 0);
    planned.m_status = SCT_ACTIVE | SCT_SELECTED;
    planned.mSetPlateNumber(1);
    planned.mSetWellNumber(0);
    CSpotCutTable b = table(kTableB, {7}, 0.5f,
                            {plate(1, "PB-96", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 9003, true),
                             plate(2, "PB-kept", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 9004, false)},
                            {{0, 0, 1, 0, 0}, {0, 1, 2, 0, 0}}, kCutB, {kGelA, kGelB});
    CSpotCutTableIO(&item, "Cut A").mWriteTable(a);
    CSpotCutTableIO(&item, "Cut B").mWriteTable(b);
    tablesBefore_ = tableBytes();
  }
  std::string tableBytes() const {
    return read_file_text(dir_.path("Cut A.cut")) + "|" + read_file_text(dir_.path("Cut B.cut"));
  }
  // The send times the tables on disk hold, cell by cell.
  std::vector<uint32_t> sendTimes() {
    std::vector<uint32_t> times;
    for (const char* name : {"Cut A", "Cut B"}) {
      std::unique_ptr<CSpotCutTable> t = CSpotCutTableIO(&item, name).mReadTable(false);
      for (uint32_t r = 0; r < t->mRowCount(); ++r)
        for (uint32_t c = 0; c < t->mColumnCount(); ++c) times.push_back(t->mCell(r, c).m_sendAMBClock);
    }
    return times;
  }

  // The service with the plates given (JSON), logged in.
  bool connect(const std::string& plates = "[]", std::vector<std::string> more = {}) {
    const std::string seed =
        dir_.write("seed.json", R"({"server": {"type": "Tovalin Ambrova"}, "plates": )" + plates + "}");
    server_ = identsvc::start(seed, more);
    return identsvc::login(client_, *server_);
  }
  // One send step as the progress panel runs it: its message, empty when
  // the service took the document.
  std::string send() {
    CAmbrovaSynchLog synch(&item);
    synch.mBeginSynch();
    const std::string message = ambrova_send_excision_data(&item, client_, synch, &panel);
    EXPECT_TRUE(synch.mSave());
    return message;
  }
  // The rows of the n-th document the service kept, as Python reads it.
  std::vector<std::string> upload(int n = 1) const {
    std::string out, why;
    const pyrun::RunStatus status = pyrun::run(pyrun::source_file("annotations/tests/export_document_rows.py"),
                                               "rows", server_->recorded(uploadName(n)), &out, &why);
    EXPECT_EQ(status, pyrun::kOk) << why;
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }
  static std::vector<std::string> starting(const std::vector<std::string>& rows, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& row : rows)
      if (row.rfind(prefix, 0) == 0) out.push_back(row);
    return out;
  }
  static std::string uploadName(int n) { return "upload-" + std::to_string(n) + ".xml"; }
  bool uploaded(int n = 1) const { return !server_->recorded(uploadName(n)).empty(); }
  // "<ssp> (<gel>)", the name of an excised sample and of a held one.
  std::string sampleName(int spot, const char* gel) const {
    return ssp_format(kSspBase + spot) + " (" + gel + ")";
  }

  ExperimentItem item;
  CAmbrovaInterface client_;
  std::unique_ptr<PeerServer> server_;
  Panel panel;
  std::vector<std::unique_ptr<Wsitem>> gelItems_;
  std::vector<GelSpots*> members_;
  std::string tablesBefore_;
};

}  // namespace excised_experiment
