// The excisions text file: its lines, byte for byte, for requests with and
// without plates; the fields a csv reader finds in texts holding quotes,
// tabs and line breaks; and a full disk that keeps the old file.
#include "excision/tools/excisions_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "foundation/coordinates.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"

namespace {

// Fills a request list over a simulated test cutter, writes it with excisions_text_write and
// checks what lands on disk. The first test compares the raw bytes, the second passes the text
// through a Python reader and compares fields, and the third writes to a full scratch disk.
// Positions in the list are tenths of a millimetre and come out in millimetres, so 1234 is written
// as 123.4.
const CRealRect kStage(2500, 0, 3000, 0);
// The first and last numbers bound y and the middle two x: here y runs from 10 to 2100 and x from
// 20 to 2700.
const CRealRect kCutting(2100, 20, 2700, 10);
const CRealSize kCuttingSize(250, 200);
constexpr int kModel = CSpotCutterTypes::kModelKarvosta25;
constexpr const char* kHeader = "\"mtp\"\t\"barcode\"\t\"well\"\t\"x(mm)\"\t\"y(mm)\"\t\"status\"\t\"spotnum\"\t\"Mr\"\t\"pI\"\r\n";

class ExcisionsText : public testing::Test {
 protected:
  ExcisionsText()
      : cutter_(kModel, true, true, kStage, kCutting, kCuttingSize),
        list_(&cutter_, CExcisionToolOptions()) {}

  // Plate 1 of the list, named and with a barcode.
  void add_plate() {
    CMicroTiterPlate plate(CSpotCutterTypes::kPlate96Well, 0);
    // Requests refer to the plate by this number; the name and barcode written on their lines are
    // looked up through it.
    plate.mSetPlateNumber(1);
    plate.mSetName("MTP_001");
    plate.mSetBarcode("BC-77");
    list_.mAddPlate(plate);
  }
  std::string write_and_read(const std::string& path) {
    // A failed write is reported with errno and the reading still goes on, since a fatal assertion
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(excisions_text_write(list_, path)) << errno;
    return read_file_text(path);
  }

  // Must stay declared before list_, which is given its address: members are built in this order
  // and destroyed in reverse.
  cutter_test::TestCutter cutter_;
  CExcisionRequestList list_;
  TempDir dir_{"excisions_text"};
};

TEST_F(ExcisionsText, LinesEndInCrLfAndRequestsWithoutPlateSayNotApplicable) {
  add_plate();
  CExcisionRequest& on_plate = list_.mAddPointRequest(CRealPoint(1234.0f, 567.0f));
  on_plate.mSetPlateNumber(1);
  on_plate.mSetWellNumber(0);
  on_plate.mSetSpotNumber("S12");
  on_plate.mSetSpotMrPI(45012.7f, 6.127f);
  // The status belongs to the excision, not the request, and a new point request already has one
  // to set it on.
  on_plate.mExcisions().front().m_status = EXCISION_CUT;
  // A box request is written at its centre; plate 3 is not in the list.
  CExcisionRequest& lost_plate = list_.mAddBoxRequest(CRealRect(300, 100, 200, 400));
  lost_plate.mSetPlateNumber(3);
  list_.mAddPointRequest(CRealPoint(10.0f, 20.0f));
  // Well 0 is written as A01, Mr with one decimal and pI with two, so 6.127 becomes 6.13. The
  // box's centre is x (100 + 200) / 2 = 150 and y (300 + 400) / 2 = 350, hence 15.0 and 35.0. A
  // plate number that is not in the list leaves name and barcode empty, while a request with no
  // plate says n.a. in both.
  EXPECT_EQ(write_and_read(dir_.path("cuts.xls")),
            std::string(kHeader) +
                "\"MTP_001\"\t\"BC-77\"\t\"A01\"\t123.4\t56.7\t\"Cut\"\t\"S12\"\t45012.7\t6.13\r\n"
                "\"\"\t\"\"\t\"n.a.\"\t15.0\t35.0\t\"Un-cut\"\t\"\"\t0.0\t0.00\r\n"
                "\"n.a.\"\t\"n.a.\"\t\"n.a.\"\t1.0\t2.0\t\"Un-cut\"\t\"\"\t0.0\t0.00\r\n");
}

TEST_F(ExcisionsText, ACsvReaderFindsTheSpotNumbersAsGiven) {
  if (!pyrun::python_available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  // What each spot number becomes: quotes kept, tabs and line breaks blanks.
  struct Case {
    const char* spot;
    const char* read;
  };
  // Characters are replaced one for one: the carriage return and line feed of "two\r\nlines" give
  // two blanks, and a tab at the end stays as a trailing blank.
  const std::vector<Case> cases = {
      {"plain", "plain"},        {"say \"7\"", "say \"7\""}, {"\"", "\""},       {"a\tb", "a b"},
      {"two\r\nlines", "two  lines"}, {"end\"\t", "end\" "},   {"", ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each request gets its own x, from 10.0 to 70.0 mm once written, so a row out of order shows
    // up even where the spot text would not tell.
    CExcisionRequest& r = list_.mAddPointRequest(CRealPoint(100.0f * float(i + 1), 50.0f));
    r.mSetSpotNumber(cases[i].spot);
  }
  const std::string path = dir_.path("spots.xls");
  const std::string text = write_and_read(path);
  std::string fields, why;
  ASSERT_EQ(pyrun::run(pyrun::source_file("testing/tab_text_fields.py"), "read", text, &fields, &why), pyrun::kOk)
      << why;
  std::istringstream rows(fields);
  std::string row;
  ASSERT_TRUE(std::getline(rows, row));
  // The literals are split after \x1f because a hex escape takes in every hex digit that follows:
  // joined to "barcode", it would swallow the b and the a.
  EXPECT_EQ(row, "mtp\x1f" "barcode\x1f" "well\x1f" "x(mm)\x1f" "y(mm)\x1f" "status\x1f" "spotnum\x1f" "Mr\x1f" "pI");
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(std::getline(rows, row)) << "row " << i;
    char x[16];
    std::snprintf(x, sizeof x, "%.1f", 10.0 * double(i + 1));
    EXPECT_EQ(row, std::string("n.a.\x1fn.a.\x1fn.a.\x1f") + x + "\x1f" "5.0\x1fUn-cut\x1f" + cases[i].read +
                       "\x1f" "0.0\x1f" "0.00")
        << "spot " << testing::PrintToString(std::string(cases[i].spot));
  }
  // Seven requests must give seven rows after the header; a line break left inside a spot number
  // would split one and leave a row over.
  EXPECT_FALSE(std::getline(rows, row)) << "one row a request";
}

TEST_F(ExcisionsText, AFullDiskKeepsTheOldFile) {
  const std::string folder = dir_.mkdir("small");
  constexpr std::size_t kKilobytes = 64;
  ScratchMount disk(folder, kKilobytes);
  // Where the small disk cannot be mounted the test is skipped with the reason, since the failure
  // it needs cannot be produced.
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string path = folder + "/cuts.xls";
  // The old file has to be in place before the disk is filled, or there would be no room for it.
  ASSERT_TRUE(write_file_text(path, "old\r\n"));
  // The spot numbers alone come to 50 x 200 = 10000 bytes, far more than the five bytes of the old
  // file.
  for (int i = 0; i < 50; ++i) list_.mAddPointRequest(CRealPoint(float(20 * i), 40.0f)).mSetSpotNumber(std::string(200, 's'));
  ASSERT_TRUE(disk.fill());
  EXPECT_FALSE(excisions_text_write(list_, path));
  EXPECT_EQ(read_file_text(path), "old\r\n");
}

}  // namespace
