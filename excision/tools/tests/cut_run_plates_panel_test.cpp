// The cut-run plates of a spot-cut table: its plates of the run's type with
// the wells earlier runs cut noted, the default names of new plates, names
// refused when another excised set's table has a plate of that name, and a
// table needing no well cancelled at once.
#include "excision/tools/cut_run_plates_panel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/tests/analysis_fixture.h"
#include "detection/gel_spots.h"
#include "excision/excision_install.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "panels/panel_table.h"
#include "shell/preferences.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/peer_server.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"
#include "workset/items/item_flags.h"
#include "window/services/shell_services.h"
#include "workset/items/wsitem.h"

namespace cut_run_plates_test {

// The fourth field stays 0; year, month, day and the time of day are what the callers vary. For
// 2006, 5, 22, 14, 30, 0 the default plate names print the result as 20060522143000.
tm_time local_time(int year, int month, int day, int hour, int minute, int second) {
  const tm_fields fields{year, month, day, 0, hour, minute, second};
  return tm_make(&fields, true);
}

// The plate comes back by value without a used well, so a caller may mark wells or flags on its
// own copy before handing it to a table.
CMicroTiterPlate plate(uint16_t number, const char* name, int32_t type = MTP_TYPE_96_WELL) {
  CMicroTiterPlate p(type, MTP_FILL_BY_ROWS);
  p.mSetPlateNumber(number);
  p.mSetName(name);
  return p;
}

// Two spots on one gel; each cell planned unless a status is given.
CSpotCutTable two_spot_table(int64_t gelId) {
  // Two rows by one column: the column is tied to a gel by its id, and rows 0 and 1 take master
  // spots 0 and 1, the two spots experiment() adds for its member.
  CSpotCutTable table(2, 1);
  table.m_cols[0].m_gspId = gelId;
  table.m_plateSize = MTP_TYPE_96_WELL;
  for (uint32_t r = 0; r < 2; ++r) {
    table.m_rows[r].m_masterSpot = int32_t(r);
    table.mCell(r, 0).m_status = SCT_ACTIVE | SCT_AUTO_SELECTED;
  }
  return table;
}

// The fixture builds its experiment on the first call of experiment(), not in SetUp. Until then
// gel_ is null, so a test that needs the gel's real id must call experiment() or excisedSet()
// before it builds a table.
class CutRunPlates : public AnalysisSetTest {
 protected:
  void SetUp() override {
    AnalysisSetTest::SetUp();
    excision_install_services();
  }
  void TearDown() override {
    // The experiment only borrows the item, which item_ owns, so the pointer is taken back before
    // the base fixture's TearDown runs.
    if (experiment_) experiment_->m_item = nullptr;
    excision_uninstall_services();
    AnalysisSetTest::TearDown();
  }
  // Later calls return the same experiment, so sets added in one step are still there in the next.
  // The first call also fills item_ and gel_.
  MatchSet& experiment() {
    if (experiment_) return *experiment_;
    experiment_ = &mExperiment(2);
    // Cut table files are written for this experiment, so its data directory is a temporary one.
    experiment_->m_dataDirectory = data_.root();
    // The item's name, "Exp1", is the middle part of the default plate names.
    item_ = std::make_unique<Wsitem>(WS_KIND_EXPERIMENT, 0, "Exp1", 1, 1, 1, 0);
    experiment_->m_item = item_.get();
    gel_ = mGel(2);
    mAddMember(*experiment_, gel_, {{0, 0}, {1, 1}});
    return *experiment_;
  }
  // A set whose spots are marked excised and whose table holds the plates.
  void excisedSet(const char* name, const std::vector<CMicroTiterPlate>& plates) {
    // Calling experiment() here, before gel_ is used below, is what makes gel_ valid.
    ArbitraryAnalysisSet* set = manager(experiment()).mCreateArbitrarySet();
    set->mSetName(name);
    set->mAddSpot(0);
    // The bit goes on the gel's spot 0, the same number as the one spot put into the set.
    gel_->set[0] |= kMsetExcisedBit;
    CSpotCutTable table = two_spot_table(gel_->m_gspId);
    for (const CMicroTiterPlate& p : plates) table.mAddPlate(&p);
    // The file is stored under the set's own name, which links the two. The table itself ends with
    // this method, so a panel can learn the plate names only from the file.
    CSpotCutTableIO(experiment_, name).mWriteTable(table);
  }

  TempDir data_{"cutruns"};
  std::unique_ptr<Wsitem> item_;
  MatchSet* experiment_ = nullptr;
  GelSpots* gel_ = nullptr;
};

TEST_F(CutRunPlates, DefaultNamesCarryTheNumberTheExperimentAndTheTime) {
  CSpotCutTable table = two_spot_table(1);
  CSpotCutTableMTPPanel panel("Set 1", &experiment(), &table);
  // The name clock is pinned, otherwise the expected names would change with the time of the run.
  panel.m_nameClock = local_time(2006, 5, 22, 14, 30, 0);
  // The number is padded to three digits. Try 0 adds no suffix, while try 3 adds "-3".
  EXPECT_EQ(panel.mDefaultPlateName(7, 0), "MTP_007_Exp1_20060522143000");
  EXPECT_EQ(panel.mDefaultPlateName(12, 3), "MTP_012_Exp1_20060522143000-3");
  // A long experiment name is shortened to 31 characters, and the time stamp after it stays whole:
  // 8 + 31 + 15 gives 54 characters.
  item_->mSetName(std::string(40, 'e'));
  EXPECT_EQ(panel.mDefaultPlateName(1, 0), "MTP_001_" + std::string(31, 'e') + "_20060522143000");

  // New plates take those names (the service is off).
  panel.mSetRequirements(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 100);
  // 100 wells do not fit on one plate of 96, so two entries are made, and the second takes number
  // 2 in its name.
  ASSERT_EQ(panel.mEntries().size(), 2u);
  EXPECT_EQ(std::string(panel.mEntries()[1].mGetName()), "MTP_002_" + std::string(31, 'e') + "_20060522143000");

  // Both the experiment and the table are required: the constructor throws for either one missing.
  EXPECT_EQ(thrown_text([&] { CSpotCutTableMTPPanel("Set 1", nullptr, &table); }), "HA");
  EXPECT_EQ(thrown_text([&] { CSpotCutTableMTPPanel("Set 1", &experiment(), nullptr); }), "HA");
}

TEST_F(CutRunPlates, NamesOfPlatesInOtherExcisedSetsTablesAreTaken) {
  excisedSet("Cut before", {plate(1, "Liver run"), plate(2, "Heart run")});
  CSpotCutTable table = two_spot_table(gel_->m_gspId);
  CSpotCutTableMTPPanel panel("Set 2", &experiment(), &table);
  // This plate is an entry of the panel alone, in no table file, so the cases below can tell the
  // two sources of names apart.
  panel.mAddEntry(CAmbrovaPlate(plate(1, "Own plate"), 1));
  struct Case {
    const char* name;
    bool taken;
  };
  // The panel's own entries are compared without regard to case, so "OWN PLATE" is taken, while
  // "heart run" is free beside the table's "Heart run". "Plate004" is refused although no plate
  // set up here bears it.
  const std::vector<Case> cases = {
      {"Heart run", true},   {"Liver run", true},  {"heart run", false},  // the tables compare exactly
      {"Own plate", true},   {"OWN PLATE", true},  {"Plate004", true},
      {"Kidney run", false},
  };
  for (const Case& c : cases) EXPECT_EQ(panel.mIsNameTaken(c.name), c.taken) << c.name;
}

TEST_F(CutRunPlates, LoadedPlatesNoteTheWellsEarlierRunsCut) {
  MatchSet& e = experiment();
  CSpotCutTable table = two_spot_table(gel_->m_gspId);
  // The cast lets the address of a temporary be passed. The temporary ends with this statement, so
  // the test relies on the table keeping its own copy.
  table.mAddPlate(&static_cast<const CMicroTiterPlate&>(plate(1, "Run plate")));
  const CMicroTiterPlate big = plate(2, "Big", MTP_TYPE_384_WELL);
  table.mAddPlate(&big);
  const tm_time cut = local_time(2006, 5, 22, 9, 0, 0);
  // Row 1 stands for master spot 1, whose SSP text the note must show. Plate number 1 and well 13
  // lead from this cell to the "Run plate" entry.
  CSpotCutCell& done = table.mCell(1, 0);
  done.m_status = SCT_ACTIVE | SCT_COMPLETED;
  done.m_mtp_number = 1;
  done.m_well_number = 13;
  done.m_cutRunSerial = 2;
  done.m_cutClock = cut;
  // Planned into a well but not cut: the well stays free.
  table.mCell(0, 0).m_mtp_number = 1;
  table.mCell(0, 0).m_well_number = 14;

  CSpotCutTableMTPPanel panel("Set 1", &e, &table);
  panel.mLoadPlates(MTP_TYPE_96_WELL);
  // The table holds two plates, but the one with 384 wells is left out because its type is not the
  // one asked for.
  ASSERT_EQ(panel.mEntries().size(), 1u);
  const CAmbrovaPlate& entry = panel.mEntries()[0];
  EXPECT_EQ(std::string(entry.mGetName()), "Run plate");
  EXPECT_EQ(entry.m_inUse, 1);
  EXPECT_EQ(entry.mCountUsedWells(), 1);
  EXPECT_TRUE(entry.mIsWellUsed(13));
  const std::string note = entry.mGetWellText(13);
  // The note is put together from three fields of the cut cell: the SSP text of its row's spot,
  // the run serial and the day of the cut clock, without the time.
  EXPECT_EQ(note, "SSP " + e.mGetGelSpots(0)->mGetSspText(1) + "  Run 2  Cut date 22-May-2006");
  EXPECT_EQ(CSpotCutTableMTPPanel::sWellNote("1203", 2, cut), "SSP 1203  Run 2  Cut date 22-May-2006");
  // 96 wells less the one that was cut. Well 14, only planned, still counts as available.
  EXPECT_EQ(panel.mWellsAvailable(), 95);

  // The same table read for the other type gives the plate numbered 2. No cell names that plate,
  // so none of its wells is used.
  CSpotCutTableMTPPanel big_only("Set 1", &e, &table);
  big_only.mLoadPlates(MTP_TYPE_384_WELL);
  ASSERT_EQ(big_only.mEntries().size(), 1u);
  EXPECT_EQ(big_only.mEntries()[0].mCountUsedWells(), 0);
}

TEST_F(CutRunPlates, ATableWithEveryCutPerformedNeedsNoWellAndCancels) {
  // experiment() has not been called yet, so gel_ is null and the id falls back to 1. The outcome
  // rests on the cells' status alone.
  CSpotCutTable table = two_spot_table(gel_ ? gel_->m_gspId : 1);
  for (uint32_t r = 0; r < 2; ++r) table.mCell(r, 0).m_status = SCT_ACTIVE | SCT_COMPLETED;
  // No click is queued here: with both cuts completed the call has to throw without waiting for a
  // button.
  EXPECT_THROW(spot_cut_table_choose_plates(table, &experiment(), "Set 1", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS),
               CTLCanceledException);
}


TEST_F(CutRunPlates, DoneCopiesThePanelsPlatesIntoTheTableAndCancelThrows) {
  MatchSet& e = experiment();
  CSpotCutTable table = two_spot_table(gel_->m_gspId);
  const CMicroTiterPlate kept = plate(1, "Kept", MTP_TYPE_96_WELL);
  table.mAddPlate(&kept);
  CMicroTiterPlate full = plate(2, "Full");
  // With its 96 wells used up, this plate has the right type but nothing to offer the run.
  for (int well = 0; well < full.mGetWellCount(); ++well) full.mSetWellUsed(well);
  table.mAddPlate(&full);
  const CMicroTiterPlate other = plate(3, "Other type", MTP_TYPE_384_WELL);
  table.mAddPlate(&other);

  // The click has to be queued before the call, which does not return until the panel is answered.
  atest::click_then(MTPT_CANCEL);
  EXPECT_THROW(spot_cut_table_choose_plates(table, &e, "Set 1", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS),
               CTLCanceledException);
  // Cancelling leaves the table's plates as they were.
  EXPECT_EQ(table.mPlates().size(), 3u);

  atest::click_then(MTPT_DONE);
  const std::vector<CMicroTiterPlate> chosen =
      spot_cut_table_choose_plates(table, &e, "Set 1", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  // The full plate is not chosen; the kept one has the wells the two cuts need.
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(std::string(chosen[0].mGetName()), "Kept");
  // The chosen plates are merged into the table and do not replace its list: "Full" and "Other
  // type" are still there though neither was chosen.
  EXPECT_EQ(table.mPlates().size(), 3u);

  // Ninety-seven cuts: a new plate beside the kept one, its name the default.
  CSpotCutTable large(97, 1);
  // 97 cuts are one more than the kept plate's 96 free wells, the smallest number that forces a
  // second plate.
  large.m_cols[0].m_gspId = gel_->m_gspId;
  for (uint32_t r = 0; r < 97; ++r) large.mCell(r, 0).m_status = SCT_ACTIVE | SCT_AUTO_SELECTED;
  large.mAddPlate(&kept);
  atest::click_then(MTPT_DONE);
  const std::vector<CMicroTiterPlate> two =
      spot_cut_table_choose_plates(large, &e, "Set 1", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  ASSERT_EQ(two.size(), 2u);
  ASSERT_EQ(large.mPlates().size(), 2u);
  // Number 1 belongs to the kept plate, so the new one gets 2.
  EXPECT_EQ(large.mPlates()[1].mGetPlateNumber(), 2);
  // Only the start of the name is compared, since the name clock is not pinned here and the time
  // stamp varies. rfind with position 0 tests for a prefix.
  EXPECT_EQ(std::string(large.mPlates()[1].mGetName()).rfind("MTP_002_Exp1_", 0), 0u);
}

// The preferences the identification service's link reads.
class ServicePrefs : public ShellServices {
 public:
  // Only this key is answered with "1", which turns the link on; other keys read as empty. The
  // tests on the plain fixture run without this shell, hence with the service off.
  std::string mConfigString(const char* key) override { return std::string(key) == "enableAmbrova" ? "1" : ""; }
};

constexpr const char* kPath = "/AmbrovaWebServices/Identifier.asmx";
constexpr const char* kNamespace = "http://example.invalid/ambrova";
// The same moment as the name clock set in the test below, so that plate P-21 collides with the
// panel's first default name.
constexpr const char* kClock = "20060522143000";

// The service's plates: one with two samples, one of another size, one
// without a free well, and one holding the first default name.
std::string service_plates() {
  // Eight rows of twelve samples fill all 96 wells, with ids from F101 to F812. The comma goes
  // before every sample but the first, as JSON allows none after the last.
  std::string full;
  for (int row = 1; row <= 8; ++row)
    for (int column = 1; column <= 12; ++column)
      full += std::string(full.empty() ? "" : ", ") + R"({"id": "F)" + std::to_string(row * 100 + column) +
              R"(", "name": "s", "row": )" + std::to_string(row) + R"(, "column": )" + std::to_string(column) +
              R"(, "spot": "1", "gel": "liver"})";
  return std::string(R"([
  {"id": "P-17", "name": "plate one", "barcode": "BC-0001", "rows": 8, "columns": 12,
   "samples": [{"id": "S1", "name": "101 spot", "row": 1, "column": 2, "spot": "101", "gel": "liver"},
               {"id": "S2", "name": "102 spot", "row": 8, "column": 12, "spot": "102", "gel": "liver"}]},
  {"id": "P-18", "name": "big plate", "barcode": "BC-0002", "rows": 16, "columns": 24},
  {"id": "P-20", "name": "full plate", "barcode": "", "rows": 8, "columns": 12, "samples": [)") +
         full + R"(]},
  {"id": "P-21", "name": "MTP_001_Exp1_)" + kClock + R"(", "barcode": "", "rows": 8, "columns": 12}])";
}

class CutRunPlatesWithService : public CutRunPlates {
 protected:
  void SetUp() override {
    CutRunPlates::SetUp();
    // The skip leaves SetUp with server_ still null. TearDown runs all the same and tests server_,
    // so preferences that were not saved are not written back.
    if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const std::string seed = home_.write(
        "seed.json", R"({"server": {"name": "Lab identification", "type": "Tovalin Ambrova"}, "plates": )" +
                         service_plates() + "}");
    server_ = std::make_unique<PeerServer>(
        std::vector<std::string>{"--seed", seed, "--namespace", kNamespace, "--path", kPath},
        "testing/ident_service.py");
    ASSERT_TRUE(server_->ok()) << "the identification service did not start";
    port_ = std::to_string(server_->port);
    ServerPrefs& server = user_preferences().server;
    // These preferences are shared by the whole program, so they are copied before the changes and
    // put back in TearDown.
    saved_ = server;
    // The values come from string members, which live as long as the fixture, so a pointer kept in
    // the preferences would stay valid until TearDown restores them.
    server.ambrv_server_host = host_.data();
    server.ambrv_server_port = port_.data();
    server.ambrv_http_request_uri = path_.data();
    server.ambrv_soap_namespace = namespace_.data();
    server.ambrv_soap_service_name = service_.data();
    server.ambrv_soap_argument_name = argument_.data();
    app_set_shell(&prefs_);
  }
  void TearDown() override {
    app_set_shell(nullptr);
    if (server_) user_preferences().server = saved_;
    CutRunPlates::TearDown();
  }
  // Types the name into the row's cell and lets the panel take it.
  static void rename(CMicroTiterPlateTablePanel& panel, int row, const char* name) {
    // The table is filled from the entries first, so that the row is there to type into;
    // mRenamePlate then works from the cell's text.
    panel.mFillTable();
    panel.mTable()->mSetCellText(row, MTPT_COL_NAME, name);
    panel.mRenamePlate(row);
  }

  TempDir home_{"service"};
  std::unique_ptr<PeerServer> server_;
  std::string port_;
  std::string host_ = "127.0.0.1", path_ = kPath, namespace_ = kNamespace, service_ = "ProcessRequest",
              argument_ = "request";
  ServerPrefs saved_{};
  ServicePrefs prefs_;
};

TEST_F(CutRunPlatesWithService, APlateTheServiceHoldsIsOfferedAndItsUsedWellsTaken) {
  CSpotCutTable table = two_spot_table(1);
  CSpotCutTableMTPPanel panel("Set 1", &experiment(), &table);
  panel.m_nameClock = local_time(2006, 5, 22, 14, 30, 0);
  // The first default name is the service's: the new plate takes the next try.
  panel.mSetRequirements(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 96);
  ASSERT_EQ(panel.mEntries().size(), 1u);
  // Try 0 gives the name P-21 already has at the service, so the panel moves on to try 1 and its
  // suffix "-1".
  EXPECT_EQ(std::string(panel.mEntries()[0].mGetName()), std::string("MTP_001_Exp1_") + kClock + "-1");
  EXPECT_TRUE(panel.mEntries()[0].m_sendToAmbrova);

  struct Case {
    const char* name;
    std::string alert;  // empty: the offer
    std::string stored;
  };
  // The cases share one panel and their order matters: the two refused names leave the default
  // name standing, and the accepted one comes last because it changes the entry.
  const std::vector<Case> cases = {
      {"big plate", CMicroTiterPlateTablePanel::kServiceOtherSize, "MTP_001_Exp1_20060522143000-1"},
      {"full plate", CMicroTiterPlateTablePanel::kServiceFull, "MTP_001_Exp1_20060522143000-1"},
      {"plate one", "", "plate one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages and offers are recorded apart, and both records are emptied so that a case sees
    // only its own.
    messages_.texts.clear();
    alert_answers::shown().clear();
    // An answer is queued for the offer alone; the refused names bring up a plain message.
    if (c.alert.empty()) alert_answers::answer_next(0);
    rename(panel, 0, c.name);
    if (c.alert.empty()) {
      EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"'plate one' found in Ambrova.\nIt has 94 wells available."});
    } else {
      EXPECT_EQ(messages_.texts, std::vector<std::string>{c.alert});
    }
    EXPECT_EQ(std::string(panel.mEntries()[0].mGetName()), c.stored);
  }
  const CAmbrovaPlate& taken = panel.mEntries()[0];
  EXPECT_EQ(std::string(taken.mGetBarcode()), "BC-0001");
  EXPECT_EQ(taken.mCountUsedWells(), 2);
  // The service counts rows and columns from 1 and the plate from 0, so sample S1 at row 1, column
  // 2 is the well at (0, 1).
  EXPECT_TRUE(taken.mIsWellUsed(taken.mWellIndexAt(0, 1)));
  EXPECT_EQ(panel.mWellsAvailable(), 94);
}

TEST_F(CutRunPlatesWithService, TheServicesUsedWellsReachTheEntriesAndTheTablesPlates) {
  CSpotCutTable table = two_spot_table(gel_ ? gel_->m_gspId : 1);
  struct Given {
    const char* name;
    bool sent;
  };
  // Sent and known; not sent; sent but unknown to the service.
  for (const Given& g : {Given{"plate one", true}, Given{"plate one", false}, Given{"unknown plate", true}}) {
    // The number is taken from the table's size before the plate is added, which gives 1, 2 and 3.
    CMicroTiterPlate p = plate(uint16_t(table.mPlates().size() + 1), g.name);
    p.m_sendToAmbrova = g.sent;
    table.mAddPlate(&p);
  }
  CSpotCutTableMTPPanel panel("Set 1", &experiment(), &table);
  panel.mLoadPlates(MTP_TYPE_96_WELL);
  // The plates are loaded beforehand because the sync has to reach both the panel's entries and
  // the table's own plates, which are checked separately below.
  panel.mSyncWithService();
  std::vector<int> entryWells, tableWells;
  for (const CAmbrovaPlate& e : panel.mEntries()) entryWells.push_back(e.mCountUsedWells());
  for (const CMicroTiterPlate& p : table.mPlates()) tableWells.push_back(p.mCountUsedWells());
  // The second plate has the name of a plate the service knows, yet gains no used well because it
  // is not marked as sent. The unknown third one stays empty too.
  EXPECT_EQ(entryWells, (std::vector<int>{2, 0, 0}));
  EXPECT_EQ(tableWells, (std::vector<int>{2, 0, 0}));
  EXPECT_EQ(panel.mWellsAvailable(), 94 + 96 + 96);
}

}  // namespace cut_run_plates_test
