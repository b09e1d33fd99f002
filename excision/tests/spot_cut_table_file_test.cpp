// The spot-cut table file: a table comes back as it was written, plates
// without identifiers get theirs, old files link by their two-word gel ids,
// a write that fails midway keeps the previous table, set names that would
// leave the data directory are refused, and damaged files fail with the
// stable file's code.
#include "excision/spot_cut_table_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/tests/analysis_fixture.h"
#include "excision/excision_install.h"
#include "excision/spot_cut_table.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_file_journal.h"
#include "testing/cut_tables.h"
#include "testing/file_text.h"
#include "testing/stable_graph.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/thrown_text.h"

namespace {

// Passing false reads the table as stored, without linking its columns to an experiment's gels. A
// file that cannot be read throws.
std::unique_ptr<CSpotCutTable> readBack(const std::string& path) { return CSpotCutTableIO(path).mReadTable(false); }

// The stable file's code a read of the file fails with; 0 when it reads.
int readFailure(const std::string& path) {
  // Only the stable file's exception becomes a code. Another kind of exception escapes and fails
  // the test, so damage has to be reported in the expected way.
  try {
    readBack(path);
  } catch (const CTLSFileException& e) {
    return e.code;
  }
  return 0;
}

TEST(SpotCutTableFile, ATableComesBackWithEveryFieldRequestAndPlate) {
  TempDir dir("cuts");
  const CSpotCutTable table = cut_tables::sample_table();
  const std::string path = dir.path("Spots 1.cut");
  CSpotCutTableIO(path).mWriteTable(table);
  std::unique_ptr<CSpotCutTable> back = readBack(path);
  cut_tables::expect_same_table(table, *back);
  // A table read without repairs must not count as changed. The next test shows the opposite case.
  EXPECT_FALSE(back->mIsModified());
  // Written again over itself, in place.
  CSpotCutTableIO(path).mWriteTable(*back);
  cut_tables::expect_same_table(table, *readBack(path));
  // A seed of the fuzz target's.
  std::filesystem::copy_file(path, gvtest::testOutputPath("cut_table_sample.cut"),
                             std::filesystem::copy_options::overwrite_existing);
}

TEST(SpotCutTableFile, PlatesWithoutIdentifiersGetThemAndMarkTheTable) {
  TempDir dir("cuts");
  CSpotCutTable table = cut_tables::sample_table(1, 1);
  // An id of 0 means the plate has none. The reader gives it one and marks the table modified,
  // since it now differs from the file, while the plate that had an id keeps it.
  table.mPlates()[1].m_id = 0;
  const std::string path = dir.path("t.cut");
  CSpotCutTableIO(path).mWriteTable(table);
  std::unique_ptr<CSpotCutTable> back = readBack(path);
  EXPECT_TRUE(back->mIsModified());
  EXPECT_EQ(back->mPlates()[0].mId(), table.mPlates()[0].mId());
  EXPECT_NE(back->mPlates()[1].mId(), 0);
}

// A write that fails at any step keeps the table the file held, whether
// the disk stays full from there on or one write fails; a new file that
// fails leaves none.
TEST(SpotCutTableFile, AFailedWriteKeepsThePreviousTable) {
  TempDir dir("cuts");
  const CSpotCutTable old = cut_tables::sample_table(2, 2);
  const CSpotCutTable replacement = cut_tables::sample_table(5, 4);
  // An upper bound for the loop below: if no write gets through within 400 steps, succeeded stays
  // false and the test fails instead of running on.
  constexpr int kMostSteps = 400;
  for (int failing : {-1, 1}) {
    SCOPED_TRACE(failing < 0 ? "disk full" : "one write failing");
    const std::string path = dir.path("kept.cut");
    CSpotCutTableIO(path).mWriteTable(old);
    const std::vector<uint8_t> oldBytes = read_file_bytes(path);
    int failures = 0;
    bool succeeded = false;
    // Each round lets one more step pass before the failure, so skip = 0 fails the first step,
    // skip = 1 the second, until a write completes. That way every step before completion is hit
    // once.
    for (int skip = 0; skip < kMostSteps && !succeeded; ++skip) {
      SCOPED_TRACE("failing from step " + std::to_string(skip));
      sfb_inject_write_failures(skip, failing);
      try {
        CSpotCutTableIO(path).mWriteTable(replacement);
        succeeded = true;
      } catch (const CTLSFileException&) {
        ++failures;
      }
      // The injection is global and may still be pending after a write that succeeded, so it is
      // switched off before the file is touched again.
      sfb_inject_write_failures(0, 0);
      if (succeeded) break;
      cut_tables::expect_same_table(old, *readBack(path));
      // Comparing the bytes is stricter than comparing the tables: it also catches a change to the
      // file that would still read as the old table.
      ASSERT_EQ(read_file_bytes(path), oldBytes);
    }
    EXPECT_TRUE(succeeded);
    // Without this count the test would also pass if the injection never took effect and the first
    // write went through.
    EXPECT_GT(failures, 3);
    cut_tables::expect_same_table(replacement, *readBack(path));
    // The second mode starts from a file of its own and not from the one just replaced.
    std::filesystem::remove(path);
  }

  const std::string fresh = dir.path("fresh.cut");
  // Two steps pass before all others fail, so the write has begun when it breaks off, and still no
  // file may remain.
  sfb_inject_write_failures(2, -1);
  EXPECT_THROW(CSpotCutTableIO(fresh).mWriteTable(old), CTLSFileException);
  sfb_inject_write_failures(0, 0);
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(SpotCutTableFile, DamagedFilesFailWithTheirCode) {
  TempDir dir("cuts");
  // Tables no program makes: a row short of a cell, no rows at all.
  CSpotCutTable shortRow = cut_tables::sample_table(2, 3);
  // The writer stores such a table without complaint. The shape is checked when the file is read,
  // which is why the failure is expected there.
  shortRow.m_rows[1].m_cells.pop_back();
  CSpotCutTableIO(dir.path("short-row.cut")).mWriteTable(shortRow);
  EXPECT_EQ(readFailure(dir.path("short-row.cut")), SFB_ERR_BAD_FILE_FORMAT);
  CSpotCutTableIO(dir.path("empty.cut")).mWriteTable(CSpotCutTable());
  EXPECT_EQ(readFailure(dir.path("empty.cut")), SFB_ERR_BAD_FILE_FORMAT);

  const std::string good = dir.path("good.cut");
  CSpotCutTableIO(good).mWriteTable(cut_tables::sample_table(2, 3));
  // The undamaged file must read, or the failures below would prove nothing about the patches.
  ASSERT_EQ(readFailure(good), 0);
  // Copies the bytes because a field inside a record set need not be aligned for a direct 32-bit
  // store.
  auto put32 = [](uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); };
  uint32_t firstCells = 0;
  struct Damage {
    const char* what;
    uint16_t type;
    // Patches a record set of that type (its file layout); true when done.
    std::function<bool(uint8_t*)> patch;
  };
  const Damage cases[] = {
      // Two rows sharing one array of cells.
      {"cells of two rows in one array", SCT_REC_ROW,
       [&](uint8_t* rows) {
         // Row records are 28 bytes apart and refer to their cells at offset 4. The first row's
         // reference is written over the second's, so both rows claim one array.
         std::memcpy(&firstCells, rows + 4, sizeof firstCells);
         put32(rows + 28 + 4, firstCells);
         return true;
       }},
      {"a cut nowhere", SCT_REC_EXCISION,
       [&](uint8_t* cut) {
         put32(cut, 0x7FC00000);
         return true;
       }},
      {"a plate name without its end", SCT_REC_PLATE,
       [&](uint8_t* plate) {
         // All 61 bytes of the name, from offset 18, are filled, which leaves no room for the
         // terminating zero.
         std::memset(plate + 18, 'A', 61);
         return true;
       }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    const std::string path = dir.path("damaged.cut");
    std::filesystem::copy_file(good, path, std::filesystem::copy_options::overwrite_existing);
    bool patched = false;
    patch_graph(path, kStableDataBlock, [&](uint16_t type, uint8_t* bytes, uint32_t) {
      // Only the first record set of the wanted type is patched. The flag is asserted afterwards,
      // since a type that never turned up would leave the file whole.
      if (type == d.type && !patched) patched = d.patch(bytes);
    });
    ASSERT_TRUE(patched);
    EXPECT_EQ(readFailure(path), SFB_ERR_BAD_FILE_FORMAT);
  }
  // A file cut short, and one that is not a stable file.
  std::vector<uint8_t> bytes = read_file_bytes(good);
  const std::string cut = dir.path("short.cut");
  ASSERT_TRUE(write_file_bytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)));
  // Where the reader notices a cut depends on the bytes that remain, so any failure code will do
  // here.
  EXPECT_NE(readFailure(cut), 0);
  EXPECT_NE(readFailure(dir.write("text.cut", "not a table")), 0);
}

TEST(SpotCutTableFile, SetNamesThatAreNoPlainFileNamesAreRefused) {
  struct Case {
    const char* name;
    bool allowed;
  };
  // Blanks and a colon are allowed. Either slash, a leading dot, two dots in a row even inside a
  // name, and an empty name are refused, so a name cannot lead out of the directory or hide the
  // file.
  const Case cases[] = {
      {"Spots 1", true}, {"Group A: up", true}, {"../x", false}, {"a/b", false},
      {".hidden", false}, {"", false},          {"x..y", false}, {"back\\slash", false},
  };
  for (const Case& c : cases) EXPECT_EQ(spot_cut_set_name_allowed(c.name), c.allowed) << c.name;
}

// Gives the experiment a temporary data directory, because a set's table file is found by joining
// that directory, the set's name and ".cut".
class SpotCutTableExperimentFile : public AnalysisSetTest {
 protected:
  MatchSet& experimentWithData() {
    MatchSet& set = mExperiment(3);
    set.m_dataDirectory = data_.root();
    return set;
  }
  TempDir data_{"cutdata"};
};

TEST_F(SpotCutTableExperimentFile, TheSetsFileLiesInTheDataDirectoryAndLinksOldColumns) {
  MatchSet& experiment = experimentWithData();
  GelSpots* gel = mGel(2);
  // The id has 2 in its upper 32 bits and 9 in its lower, the same two words the old column below
  // stores as [1] and [0].
  gel->m_gspId = 0x200000009;
  mAddMember(experiment, gel, {});
  CSpotCutTable table = cut_tables::sample_table(1, 2);
  // Written by an older program: the two words only.
  table.m_cols[1].m_gspId = 0;
  table.m_cols[1].m_gspId32[0] = 9;
  table.m_cols[1].m_gspId32[1] = 2;
  CSpotCutTableIO io(&experiment, "Spots 1");
  EXPECT_EQ(io.mPath(), data_.path("Spots 1.cut"));
  EXPECT_FALSE(spot_cut_table_file_exists(&experiment, "Spots 1"));
  io.mWriteTable(table);
  EXPECT_TRUE(spot_cut_table_file_exists(&experiment, "Spots 1"));
  EXPECT_FALSE(spot_cut_table_file_exists(&experiment, "Spots 2"));

  // With true the reader joins the two words, 2 * 2^32 + 9, finds the gel with that id among the
  // members, and fills in the column's id, member number and gel pointer. With false the column
  // keeps its 0 and a null pointer.
  std::unique_ptr<CSpotCutTable> linked = CSpotCutTableIO(&experiment, "Spots 1").mReadTable(true);
  EXPECT_EQ(linked->m_cols[1].m_gspId, 0x200000009);
  EXPECT_EQ(linked->m_cols[1].m_memberNumber, 1);
  EXPECT_EQ(linked->m_cols[1].m_gelSpots, gel);
  EXPECT_EQ(linked->m_cols[0].m_memberNumber, 0);
  std::unique_ptr<CSpotCutTable> unlinked = CSpotCutTableIO(&experiment, "Spots 1").mReadTable(false);
  EXPECT_EQ(unlinked->m_cols[1].m_gspId, 0);
  EXPECT_EQ(unlinked->m_cols[1].m_gelSpots, nullptr);

  // The name is refused in the constructor, before a path is used, so nothing appears beside the
  // data directory.
  EXPECT_EQ(thrown_text([&] { CSpotCutTableIO(&experiment, "../x"); }),
            "The cut list of the analysis set \"../x\" cannot be kept: the set's name is not allowed as a file name.");
  // The casts choose between the constructors for an experiment and for a workspace item, which a
  // bare nullptr could not do.
  EXPECT_EQ(thrown_text([] { CSpotCutTableIO(static_cast<MatchSet*>(nullptr), "Spots 1"); }), "HA");
  EXPECT_EQ(thrown_text([] { CSpotCutTableIO(static_cast<Wsitem*>(nullptr), "Spots 1"); }), "HA");
  EXPECT_FALSE(std::filesystem::exists(data_.root() + "/../x.cut"));
}

TEST_F(SpotCutTableExperimentFile, TheTableFilesOfTheDataDirectoryAreListed) {
  MatchSet& experiment = experimentWithData();
  // The list starts with an entry to show that the function appends and does not clear. A file
  // with another extension and a folder ending in .cut are both passed over.
  std::vector<std::string> names = {"kept"};
  data_.write("Spots.san", "");
  data_.mkdir("folder.cut");
  cut_table_list_files(names, &experiment);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  CSpotCutTableIO(&experiment, "b").mWriteTable(cut_tables::sample_table(1, 1));
  // Written as b then a but listed as a then b: the names are sorted among themselves and follow
  // what the list already held. A null experiment adds nothing.
  CSpotCutTableIO(&experiment, "a").mWriteTable(cut_tables::sample_table(1, 1));
  cut_table_list_files(names, &experiment);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.cut", "b.cut"}));
  cut_table_list_files(names, static_cast<MatchSet*>(nullptr));
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(SpotCutTableExperimentFile, RemappedGelIdsAreWrittenBack) {
  MatchSet& experiment = experimentWithData();
  const CSpotCutTable table = cut_tables::sample_table(1, 2);
  CSpotCutTableIO(&experiment, "Cut").mWriteTable(table);
  // The map goes from old id to new id. A column whose id is not in it keeps its own, and the
  // result is saved to the file, as reading it again shows.
  spot_cut_table_remap_gel_ids(&experiment, "Cut", {{table.m_cols[1].m_gspId, 77}});
  std::unique_ptr<CSpotCutTable> back = CSpotCutTableIO(&experiment, "Cut").mReadTable(false);
  EXPECT_EQ(back->m_cols[0].m_gspId, table.m_cols[0].m_gspId);
  EXPECT_EQ(back->m_cols[1].m_gspId, 77);
  // A set without a file: nothing made.
  spot_cut_table_remap_gel_ids(&experiment, "None", {{1, 2}});
  EXPECT_FALSE(spot_cut_table_file_exists(&experiment, "None"));
}

// The planner's answers to the experiment, as the start-up installs them:
// the sets with excised spots, which of them have tables, and a remap of
// gel ids reaching every set's table.
TEST_F(SpotCutTableExperimentFile, TheExperimentAsksThePlannerAboutItsTables) {
  MatchSet& experiment = experimentWithData();
  GelSpots* gel = mGel(3);
  mAddMember(experiment, gel, {{0, 0}, {1, 1}, {2, 2}});
  ArbitraryAnalysisSet* cut = manager(experiment).mCreateArbitrarySet();
  cut->mSetName("Cut: first");
  cut->mAddSpot(1);
  ArbitraryAnalysisSet* kept = manager(experiment).mCreateArbitrarySet();
  kept->mSetName("Kept");
  kept->mAddSpot(2);

  // Until this call the experiment has no planner to ask. The services are global, so the test
  // takes them out again at the end.
  excision_install_services();
  EXPECT_FALSE(experiment_excision_services().mHasExcisedSpots(gel));
  EXPECT_TRUE(experiment.mGetExcisedSetNames().empty());
  // Marks spot 1 as excised. Only the first set contains it, so that set alone is named, while the
  // one with spot 2 is left out.
  gel->set[1] |= kMsetExcisedBit;
  EXPECT_TRUE(experiment_excision_services().mHasExcisedSpots(gel));
  EXPECT_EQ(experiment.mGetExcisedSetNames(), std::vector<std::string>{"Cut: first"});
  // The excised set has no table yet; the other one's does not count.
  CSpotCutTable table = cut_tables::sample_table(1, 1);
  table.m_cols[0].m_gspId = gel->m_gspId;
  CSpotCutTableIO(&experiment, "Kept").mWriteTable(table);
  EXPECT_FALSE(experiment.mHasCutTables());
  CSpotCutTableIO(&experiment, "Cut: first").mWriteTable(table);
  EXPECT_TRUE(experiment.mHasCutTableFile("Cut: first"));
  EXPECT_TRUE(experiment.mHasCutTables());

  // The remap reaches the tables of both sets, also the one without excised spots, so no file
  // keeps the old id. The call by set name further down changes a single table, from 31 to 32.
  experiment_excision_services().mRemapCutTables(&experiment, {{gel->m_gspId, 31}});
  for (const char* name : {"Cut: first", "Kept"})
    EXPECT_EQ(CSpotCutTableIO(&experiment, name).mReadTable(false)->m_cols[0].m_gspId, 31) << name;
  experiment.mRemapCutTableGelIds("Kept", {{31, 32}});
  EXPECT_EQ(CSpotCutTableIO(&experiment, "Kept").mReadTable(false)->m_cols[0].m_gspId, 32);
  excision_uninstall_services();
  // Both files are still on the disk, but without the services the experiment answers that there
  // are no tables.
  EXPECT_FALSE(experiment.mHasCutTables());
}

}  // namespace
