// The cut list export: the lines a table's cuts make (which cells, the
// twelve fields, quoted texts and bare numbers), texts holding quotes, tabs
// and line breaks that Python's csv module reads back as the same fields,
// and a full disk that leaves the old file and shows no completion.
#include "excision/cut_list_export.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "reports/output_streams.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"

namespace {

const std::string kHeader =
    "\"SSP\"\t\"Gel\"\t\"Quan.\"\t\"Qual.\"\t\"MTP\"\t\"Barcode\"\t\"Well#\"\t\"Run\"\t\"Status\"\t\"Cut "
    "Date\"\t\"Mr\"\t\"pI\"\n";

// Spots are keyed by master spot number; an unknown number gives an empty CutListSpot. Gel names
// count from 1, so column 0 reads "gel 1".
class FixedSource : public CutListSource {
 public:
  CutListSpot mSpot(int32_t masterSpot) const override {
    auto it = spots.find(masterSpot);
    return it == spots.end() ? CutListSpot{} : it->second;
  }
  std::string mGelName(uint32_t column) const override { return "gel " + std::to_string(column + 1); }
  std::map<int32_t, CutListSpot> spots;
};

// Two spots on two gels, two plates: 1 "P1" (barcode "BC-1") and 2 "A".
CSpotCutTable two_by_two() {
  CSpotCutTable table(2, 2);
  // These numbers are the keys the tests use in source.spots, which is how a row gets its SSP, Mr
  // and pI.
  table.m_rows[0].m_masterSpot = 4;
  table.m_rows[1].m_masterSpot = 9;
  CMicroTiterPlate one(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS), two(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  one.mSetPlateNumber(1);
  one.mSetName("P1");
  one.mSetBarcode("BC-1");
  two.mSetPlateNumber(2);
  two.mSetName("A");
  table.mAddPlate(&one);
  table.mAddPlate(&two);
  return table;
}

// Wells count from 0 along the rows of the plate: on a 96-well plate 13 is row 1, column 1 and
// exports as B02, and 95 exports as H12.
void put(CSpotCutTable& t, uint32_t row, uint32_t col, uint32_t status, uint16_t plate, uint16_t well) {
  CSpotCutCell& c = t.mCell(row, col);
  c.m_status = status;
  c.m_mtp_number = plate;
  c.m_well_number = well;
}

class CutListExport : public ::testing::Test {
 protected:
  wtest::CommandFixture services;
  std::vector<wtest::Alert>& alerts = services.commands.alerts;

  // Writes to the same path on each call and returns the whole file, so a test compares the
  // complete output, header included. Plate 0 means no filter by plate.
  std::string run(const CSpotCutTable& table, uint16_t plate, bool* ok) {
    const std::string path = dir.path("cuts.txt");
    *ok = cut_list_export_to_stream(table, source, plate, dst_open(STREAM_FILE, path.c_str(), "Cut List", nullptr),
                                    "\t", "\n", nullptr);
    return read_file_text(path);
  }
  // Searches the alerts gathered so far, so a test with several exports must clear them in
  // between.
  bool completed() const {
    for (const wtest::Alert& a : alerts)
      if (a.message == kCutListCompletedText) return true;
    return false;
  }

  TempDir dir{"cutlist"};
  FixedSource source;
};

// fill is a plain function pointer, so the lambdas below cannot capture; lines holds the rows in
// the order the export must write them.
struct ListCase {
  const char* what;
  void (*fill)(CSpotCutTable&);
  uint16_t plate;
  std::vector<std::string> lines;  // after the header
};

TEST_F(CutListExport, CellsWithACutAndAPlateMakeOneLineEach) {
  source.spots[4] = {"104", 31.5f, 6.25f};
  source.spots[9] = {"209", 0, 0};
  const ListCase cases[] = {
      {"no cut with a plate: the header alone",
       [](CSpotCutTable& t) {
         // Neither cell makes a line: the first has a status but plate 0, the second has a plate
         // but is cancelled.
         put(t, 0, 0, SCT_ACTIVE | SCT_SELECTED, 0, 0);
         put(t, 1, 1, SCT_ACTIVE | SCT_CANCELLED, 1, 3);
       },
       0,
       {}},
      {"a completed cut never dated, 12.5 bare, plate (2) A",
       [](CSpotCutTable& t) {
         // In the expected line each status flag adds a space and its name, the quantity has four
         // decimals, and a cut without a date shows two dashes.
         put(t, 0, 1, SCT_ACTIVE | SCT_COMPLETED, 2, 13);
         t.mCell(0, 1).m_quantity = 12.5f;
         t.mCell(0, 1).m_quality = 7;
         t.mCell(0, 1).m_cutRunSerial = 3;
       },
       0,
       {"\"104\"\t\"gel 2\"\t12.5000\t7\t\"(2) A\"\t\"\"\t\"B02\"\t3\t\" Active Completed\"\t\"--\"\t31.5000\t6.2500"}},
      {"columns first, rows within them; the plate's barcode",
       [](CSpotCutTable& t) {
         // The cells are filled as (1,0), (0,1), (0,0) and must come out as (0,0), (1,0), (0,1),
         // so the order of filling does not count.
         put(t, 1, 0, SCT_AUTO_SELECTED, 1, 0);
         put(t, 0, 1, SCT_RECUT, 1, 1);
         put(t, 0, 0, SCT_IN_PROGRESS, 1, 2);
       },
       0,
       {"\"104\"\t\"gel 1\"\t0.0000\t0\t\"(1) P1\"\t\"BC-1\"\t\"A03\"\t0\t\" In progress\"\t\"--\"\t31.5000\t6.2500",
        "\"209\"\t\"gel 1\"\t0.0000\t0\t\"(1) P1\"\t\"BC-1\"\t\"A01\"\t0\t\" Auto-selected\"\t\"--\"\t0.0000\t0.0000",
        "\"104\"\t\"gel 2\"\t0.0000\t0\t\"(1) P1\"\t\"BC-1\"\t\"A02\"\t0\t\" Re-cut\"\t\"--\"\t31.5000\t6.2500"}},
      {"one plate's cuts only",
       [](CSpotCutTable& t) {
         put(t, 1, 0, SCT_SELECTED, 1, 0);
         put(t, 1, 1, SCT_SELECTED, 2, 95);
       },
       2,
       {"\"209\"\t\"gel 2\"\t0.0000\t0\t\"(2) A\"\t\"\"\t\"H12\"\t0\t\" Selected\"\t\"--\"\t0.0000\t0.0000"}},
      {"a plate number the table lacks keeps its line whole",
       [](CSpotCutTable& t) { put(t, 0, 0, SCT_SELECTED, 7, 0); },
       0,
       {"\"104\"\t\"gel 1\"\t0.0000\t0\t\"(7) \"\t\"\"\t\"\"\t0\t\" Selected\"\t\"--\"\t31.5000\t6.2500"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    CSpotCutTable table = two_by_two();
    c.fill(table);
    bool ok = false;
    const std::string text = run(table, c.plate, &ok);
    EXPECT_TRUE(ok);
    std::string want = kHeader;
    for (const std::string& line : c.lines) want += line + "\n";
    EXPECT_EQ(text, want);
    EXPECT_TRUE(completed());
  }
  EXPECT_EQ(cut_list_plate_file_name(2, "A"), "(2) A");
}

TEST_F(CutListExport, QuotesTabsAndLineBreaksReadBackAsTheSameFields) {
  // The export turns the tab and the line break into spaces and keeps the quotes, as the expected
  // fields[0] shows.
  source.spots[4] = {"12\"b\"\t7\nx", 0, 0};
  CSpotCutTable table = two_by_two();
  put(table, 0, 0, SCT_SELECTED, 1, 0);
  table.mPlates()[0].mSetName("tab\there \"q\"");
  bool ok = false;
  const std::string text = run(table, 0, &ok);
  ASSERT_TRUE(ok);
  std::string output, why;
  // The reference script's output has its fields split by 0x1f; when the script cannot be run the
  // test is skipped, not failed.
  if (pyrun::run(pyrun::source_file("reports/experiment/tests/export_reference.py"), "tab", text, &output, &why) !=
      pyrun::kOk)
    GTEST_SKIP() << why;
  const std::size_t header = output.find('\n');
  ASSERT_NE(header, std::string::npos);
  const std::string row = output.substr(header + 1);
  std::vector<std::string> fields;
  std::size_t from = 0;
  // Walks the first data row: a field ends at 0x1f, the last one at the line break, which stops
  // the loop. A row without a closing line break would lose its last field and fail the count of
  // 12.
  for (std::size_t unit; (unit = row.find_first_of("\x1f\n", from)) != std::string::npos; from = unit + 1) {
    fields.push_back(row.substr(from, unit - from));
    if (row[unit] == '\n') break;
  }
  ASSERT_EQ(fields.size(), 12u) << output;
  EXPECT_EQ(fields[0], "12\"b\" 7 x");
  EXPECT_EQ(fields[4], "(1) tab here \"q\"");
  EXPECT_EQ(row.substr(row.find('\n') + 1), "") << "one line only";
}

TEST_F(CutListExport, AFullDiskKeepsTheOldFileAndShowsNoCompletion) {
  const std::string folder = dir.path("disk");
  // Writing this file makes the folder exist before the mount goes over it.
  dir.write("disk/.keep", "");
  ScratchMount mount(folder, 64);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  const std::string path = folder + "/cuts.txt";
  // The old list must be in place before fill takes up the remaining space, or it could not be
  // written.
  ASSERT_TRUE(write_file_text(path, "the old list\n"));
  ASSERT_TRUE(mount.fill());

  CSpotCutTable table(400, 1);
  CMicroTiterPlate plate(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS);
  plate.mSetPlateNumber(1);
  table.mAddPlate(&plate);
  // The plate has wells 0 to 383, so rows 384 to 399 wrap round to wells 0 to 15.
  for (uint32_t r = 0; r < table.mRowCount(); ++r) put(table, r, 0, SCT_SELECTED, 1, uint16_t(r % 384));
  const bool ok = cut_list_export_to_stream(table, source, 0, dst_open(STREAM_FILE, path.c_str(), "Cut List", nullptr),
                                            "\t", "\n", nullptr);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(completed());
  ASSERT_FALSE(alerts.empty());
  const wtest::Alert& failure = alerts.back();
  EXPECT_NE((failure.message + failure.detail).find(path), std::string::npos) << failure.message << " | " << failure.detail;
  EXPECT_EQ(read_file_text(path), "the old list\n");
}

}  // namespace
