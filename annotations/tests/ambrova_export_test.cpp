// The send step against testing/ident_service.py, a real service on the
// loopback address, with two cut runs written by the cut-table writer (three
// plates marked to be sent, one not): the document the service kept, read
// by Python's xml.etree (element order, number formats, ids, well order, a
// spot cut twice, every image decoded and read by djpeg at its gel's size);
// the plate check (wells held with the same sample left out, another sample
// refused, the check skipped); and the failures of the service, which leave
// the cut tables on disk as they were.
#include "annotations/ambrova_export.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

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
#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/tests/annotation_fixture.h"
#include "annotations/tests/excised_experiment.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "detection/gsp_item.h"
#include "excision/excision_install.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "testing/file_text.h"
#include "testing/ident_service.h"
#include "testing/peer_server.h"
#include "testing/python_runner.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

using namespace excised_experiment;

class AmbrovaExport : public ExcisedExperiment {};

TEST_F(AmbrovaExport, TheServiceKeepsTheDocumentInItsOrderAndFormats) {
  // Master spot 3 has Mr and pI; spot 5 an Mr without a pI, as spot 7 has
  // neither.
  GelSpots* master = experiment_->mGetGelSpots(0);
  master->Mr[3] = 42.3f;
  master->pI[3] = 5.1f;
  master->Mr[5] = 30.0f;
  ASSERT_TRUE(connect());
  ASSERT_EQ(send(), "");
  const std::vector<std::string> rows = upload();
  ASSERT_FALSE(rows.empty());
  const std::string setA = aset_manager_of(experiment_)->mFindSetByName("Cut A", 0)->mGetSetIdText();
  const std::string setB = aset_manager_of(experiment_)->mFindSetByName("Cut B", 0)->mGetSetIdText();
  EXPECT_EQ(rows[0].substr(rows[0].rfind('|') + 1), "name,description,path,user,gels,plates,spot_sets,gel_samples");
  // The account running the program and the experiment's absolute path.
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(rows[0].rfind("experiment " + experiment_->mGetIdText() + "|liver||/", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("|" + std::string(account->pw_name) + "|name,"), std::string::npos) << rows[0];

  const std::string gelChildren = "name,type,width,height,units,image,gel_spots";
  EXPECT_EQ(starting(rows, "gel "),
            (std::vector<std::string>{"gel 123|gelA|2D Gel|120.000000|80.000000|mm|image/jpeg|" + gelChildren,
                                      "gel 124|gelB|2D Gel|120.000000|80.000000|mm|image/jpeg|" + gelChildren}));
  EXPECT_EQ(starting(rows, "image "), (std::vector<std::string>{"image 123 64x48", "image 124 40x30"}));

  // Spot i sits at (100 + 150 i, 200 + 10 i) with sigmas 3 and 4, height
  // 40 + i and quantity 1000 + i; spot 7 of gel A is cut in both runs.
  auto spot = [&](int64_t gel, int i) {
    const int member = experiment_->mFindMemberBySpots(members_[gel == kGelA ? 0 : 1]);
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, "%.2f|%.2f|0.30|0.40|%.3f|%.2f|%.2f", 10 + 15.0 * i, 20 + 1.0 * i,
                  40.0 + i, 1000.0 + i, double(experiment_->mGetSpotQuantity(member, i, false)));
    char id[32];
    std::snprintf(id, sizeof id, "%lld_%05d", static_cast<long long>(gel), i);
    const std::string children = "|name,x_center,y_center,x_size,y_size,height,quantity_raw,quantity_norm";
    return "gel_spot " + std::to_string(gel) + " " + id + "|" + ssp_format(kSspBase + i) + "|" + numbers +
           (i == 3 ? "|42.3|5.10" + children + ",mr,pi" : "|-|-" + children);
  };
  EXPECT_EQ(starting(rows, "gel_spot "), (std::vector<std::string>{spot(kGelA, 7), spot(kGelA, 3), spot(kGelA, 7),
                                                                   spot(kGelB, 3), spot(kGelB, 5)}));

  const std::string plateChildren = "|name,type,barcode,wells";
  EXPECT_EQ(starting(rows, "plate "),
            (std::vector<std::string>{"plate 9001|PA-96|Microtiter Plate_12_8|BC-PA-96" + plateChildren,
                                      "plate 9002|PA-384|Microtiter Plate_24_16|BC-PA-384" + plateChildren,
                                      "plate 9003|PB-96|Microtiter Plate_12_8|BC-PB-96" + plateChildren}));
  // A2 (row 0, column 1) before B1, whose two cells make one well.
  EXPECT_EQ(starting(rows, "well "), (std::vector<std::string>{"well PA-96 1,2", "well PA-96 2,1",
                                                               "well PA-384 2,7", "well PB-96 1,1"}));
  const std::string sampleChildren =
      "|name,gel_spot_id,cut_run_name,spot_set_id,sample_id,cut,excision_datetime";
  auto sample = [&](int64_t table, int64_t gel, int i, const char* gelName, const char* run, const std::string& set,
                    const char* tip, const char* date) {
    char id[32];
    std::snprintf(id, sizeof id, "%lld_%05d", static_cast<long long>(gel), i);
    return "sample " + std::to_string(table) + "_" + id + "|" + sampleName(i, gelName) + "|" + id + "|" + run +
           "|" + set + "||0|1|" + tip + "|" + date + sampleChildren;
  };
  EXPECT_EQ(starting(rows, "sample "),
            (std::vector<std::string>{
                sample(kTableA, kGelA, 7, "gelA", "Cut A", setA, "1.50", "2023-11-14T22:15:00Z"),
                sample(kTableA, kGelA, 3, "gelA", "Cut A", setA, "1.50", "2023-11-14T22:15:00Z"),
                sample(kTableA, kGelB, 3, "gelB", "Cut A", setA, "1.50", "2023-11-14T22:15:00Z"),
                sample(kTableA, kGelB, 5, "gelB", "Cut A", setA, "1.50", "2023-11-14T22:15:00Z"),
                sample(kTableB, kGelA, 7, "gelA", "Cut B", setB, "1.00", "2023-11-15T22:13:20Z")}));
  ASSERT_EQ(starting(rows, "sample ")[0].substr(0, 20), "sample 55_123_00007|");
  const std::vector<std::string> sets = starting(rows, "spot_set ");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].rfind("spot_set " + setA + "|Cut A|", 0), 0u) << sets[0];
  EXPECT_EQ(sets[1].rfind("spot_set " + setB + "|Cut B|", 0), 0u) << sets[1];
}

TEST_F(AmbrovaExport, SendTimesReachTheFilesOnlyAfterTheServiceAnswered) {
  ASSERT_TRUE(connect());
  EXPECT_EQ(sendTimes(), std::vector<uint32_t>(8, 0));
  ASSERT_EQ(send(), "");
  ASSERT_TRUE(uploaded());
  // Run A: rows 7, 3, 5 by gels A, B; the planned cell (5, A) was not sent.
  // Run B: spot 7 on gel A sent, on gel B its plate is not marked.
  const std::vector<uint32_t> times = sendTimes();
  const std::vector<bool> sent = {true, false, true, true, false, true, true, false};
  ASSERT_EQ(times.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(times[i] != 0, sent[i]) << i;
  std::unique_ptr<CSpotCutTable> a = CSpotCutTableIO(&item, "Cut A").mReadTable(false);
  for (const CMicroTiterPlate& p : a->mPlates()) EXPECT_NE(p.m_lastUploadClock, 0u) << p.mGetName();
  EXPECT_EQ(panel.platesTotal, 3);
  EXPECT_EQ(panel.platesDone, 3);
  EXPECT_EQ(panel.platesSent, 3);
  EXPECT_EQ(panel.wellsSent, 4);
  EXPECT_EQ(panel.statuses, (std::vector<std::string>{"PA-96 Cut A", "PA-384 Cut A", "PB-96 Cut B"}));
}

// The plate check: what the service holds in a well against the cells cut
// into it.
TEST_F(AmbrovaExport, ThePlateCheckLeavesOutHeldWellsAndRefusesOtherSamples) {
  struct Case {
    const char* what;
    // The sample the service holds in PA-96 B1 (row 2, column 1 from 1).
    int spot;
    const char* gel;
    bool skipCheck;
    std::string message;
    std::vector<std::string> wells;
  };
  const std::string taken = std::string(kAmbrovaExportUnsent) + "\n" + kAmbrovaWellTaken +
                            "Plate: PA-96 row 1 column 0\nExisting sample: " + sampleName(9, "gelC") + "\n";
  const std::vector<Case> cases = {
      {"the same sample", 3, "gelA", false, "", {"well PA-96 1,2", "well PA-96 2,1"}},
      {"another sample", 9, "gelC", false, taken, {}},
      {"another sample, unchecked", 9, "gelC", true, "", {"well PA-96 1,2", "well PA-96 2,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string held = R"([{"id": "9001", "name": "PA-96", "rows": 8, "columns": 12, "samples": [)"
                             R"({"id": "s1", "name": "held", "row": 2, "column": 1, "spot": ")" +
                             ssp_format(kSspBase + c.spot) + R"(", "gel": ")" + c.gel + R"("}]}])";
    ASSERT_TRUE(connect(held));
    writeTables();
    panel = Panel{};
    panel.skipServerCheck = c.skipCheck;
    EXPECT_EQ(send(), c.message);
    if (c.message.empty()) {
      const std::vector<std::string> rows = upload();
      std::vector<std::string> wells;
      for (const std::string& row : starting(rows, "well PA-96")) wells.push_back(row);
      EXPECT_EQ(wells, c.wells);
      // The held cell is not counted, and is not sent again.
      const std::vector<std::string> samples = starting(rows, "sample 55_");
      EXPECT_EQ(samples.size(), c.skipCheck ? 4u : 3u);
      EXPECT_EQ(panel.wellsSent, 4);
    } else {
      EXPECT_FALSE(uploaded());
      EXPECT_EQ(tableBytes(), tablesBefore_);
    }
  }
}

// The faults of the service in the send step: the message names the
// client's error, the log has it, and the cut tables are untouched.
TEST_F(AmbrovaExport, AFailedSendLeavesTheCutTablesAsTheyWere) {
  for (const std::string fault : {"refused", "silence", "shortbody", "malformed"}) {
    SCOPED_TRACE(fault);
    const bool refused = fault == "refused";
    ASSERT_TRUE(connect("[]", refused ? std::vector<std::string>{}
                                      : std::vector<std::string>{"--fault", fault, "--fault-on",
                                                                 "IMPORT_2DGEL_SAMPLES"}));
    // A service gone after the login refuses the connection.
    if (refused) server_.reset();
    panel = Panel{};
    const std::string message = send();
    EXPECT_EQ(message.rfind(std::string(kAmbrovaExportUnsent) + "\n", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string(kAmbrovaExportUnsent).size() + 1) << message;
    EXPECT_EQ(tableBytes(), tablesBefore_);
    const std::string log = read_file_text(dir_.path(kAmbrovaSynchLogFile));
    EXPECT_NE(log.find(message.substr(std::string(kAmbrovaExportUnsent).size() + 1)), std::string::npos) << log;
  }
}

// Runs that send nothing: Cancel pressed while the document is built, and
// a gel image that cannot be written as a JPEG. The tables stay as they
// were and no export document reaches the service.
TEST_F(AmbrovaExport, CancelAndAnUnwritableImageSendNothing) {
  ASSERT_TRUE(connect());
  panel.cancelOnUpdate = true;
  EXPECT_EQ(send(), "");
  EXPECT_TRUE(panel.cancelled);
  EXPECT_FALSE(uploaded());
  EXPECT_EQ(tableBytes(), tablesBefore_);
  EXPECT_EQ(server_->recorded("log.txt").find("IMPORT_2DGEL_SAMPLES"), std::string::npos);

  // Gel B's image loses its pixels: its JPEG is never written.
  GelImage* image = experiment_->mGetMemberGelImage(experiment_->mFindMemberBySpots(members_[1]));
  ASSERT_NE(image, nullptr);
  image->mFreePixels();
  panel = Panel{};
  const std::string message = send();
  EXPECT_EQ(message.rfind(std::string(kAmbrovaExportUnsent) + "\n" + kAmbrovaJpegMissing + "Gel: gelB\nFile: ", 0),
            0u)
      << message;
  EXPECT_NE(message.find(".jpg"), std::string::npos) << message;
  EXPECT_FALSE(uploaded());
  EXPECT_EQ(tableBytes(), tablesBefore_);
  EXPECT_EQ(server_->recorded("log.txt").find("IMPORT_2DGEL_SAMPLES"), std::string::npos);
  EXPECT_NE(read_file_text(dir_.path(kAmbrovaSynchLogFile)).find("Gel: gelB"), std::string::npos);
}

// An experiment without cut tables still tells the service about itself.
TEST_F(AmbrovaExport, AnExperimentWithoutCutTablesSendsEmptyContainers) {
  for (const char* name : {"Cut A.cut", "Cut B.cut"}) std::remove(dir_.path(name).c_str());
  ASSERT_TRUE(connect());
  ASSERT_EQ(send(), "");
  const std::vector<std::string> rows = upload();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(rows[0].rfind('|') + 1), "name,description,path,user,gels,plates,spot_sets,gel_samples");
  EXPECT_EQ(panel.platesTotal, 0);
}

// The samples of the described gels, with their attribute values, and the
// sample id each excised sample of such a gel names.
TEST_F(AmbrovaExport, TheGelsSamplesGoWithTheirAttributes) {
  auto database = std::make_unique<SampleDatabase>();
  SampleAttribute* tissue = database->mCreateAttribute("Tissue");
  const uint64_t lobe = tissue->mAddValue("left lobe");
  AnalysisSample* sample = database->mCreateSample("Patient 1");
  sample->mAddAttributeId(tissue->m_ID);
  sample->mSetValue(tissue->m_ID, lobe);
  AnalysisImage* image = database->mCreateImage("gelA", false);
  sample->mAddImageId(image->m_ID);
  database->mBindImage(image->m_ID, members_[0]->item);
  const std::string id = std::to_string(sample->m_ID);
  experiment_->mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::move(database)));
  ASSERT_TRUE(connect());
  ASSERT_EQ(send(), "");
  const std::vector<std::string> rows = upload();
  EXPECT_EQ(starting(rows, "gel_sample "), std::vector<std::string>{"gel_sample " + id + "|Patient 1||Tissue=left lobe"});
  // Gel A's excised samples name the sample, gel B's none.
  for (const std::string& row : starting(rows, "sample ")) {
    const bool gelA = row.find("_123_") != std::string::npos;
    EXPECT_NE(row.find(gelA ? "|" + id + "|" : "||0|"), std::string::npos) << row;
  }
}

}  // namespace
