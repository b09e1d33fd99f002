// The puck placement report printed to the "PDF file" printer and read back
// with pdftotext: its title, the run's particulars, a line per puck (a puck
// never found shows "--") and the average and largest error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "cutters/veyra_puck_placement.h"
#include "reports/tests/report_fixture.h"
#include "testing/command_output.h"
#include "testing/test_output.h"

namespace {

// Fills a VeyraPuckReportText by hand for a 3 x 3 grid of pucks, opens it as a PuckPlaceReport and
// prints it to a PDF file. The text extracted from that file is then checked twice: once for the
// presence of each heading and particular, and once puck by puck for the order and content of the
// lines. Both loops over the grid must use the same formulas, since the second rebuilds what the
// first put in.
class PuckPlaceReportPrint : public rtest::ReportTest {};

TEST_F(PuckPlaceReportPrint, TheReportPrintsItsParticularsAndOneLinePerPuck) {
  VeyraPuckReportText text;
  text.date = "21-Dec-2026";
  text.time = " 06:15";
  text.serial = "VY00123";
  text.cycles_home = "n.a.";
  text.total_cycles = "15";
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 3; ++col) {
      const bool found = !(row == 2 && col == 2);
      // The error names its puck, so row 1, column 2 gives cycle "3" and error "12.50", and the
      // text can be searched for it later.
      text.lines.push_back({std::to_string(row), std::to_string(col), found ? std::to_string(col + 1) : "--",
                            found ? std::to_string(10 * row + col) + ".50" : "--"});
    }
  text.average = "22.50";
  text.maximum = "33.50";
  CReport* r = CReport::mOpen(new PuckPlaceReport(std::move(text)));
  ASSERT_NE(r, nullptr);
  settle();
  EXPECT_EQ(r->mGetTitle(), "Puck Placement Error Report");
  dialogs.pdf = gvtest::testOutputPath("puck_place_report.pdf");
  // A file left by an earlier run could otherwise be read in place of this one.
  std::remove(dialogs.pdf.c_str());
  ASSERT_TRUE(r->mPrintAllPages());
  EXPECT_EQ(dialogs.asked.max_page, 1);
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const std::string page = command_output("pdftotext -layout '" + dialogs.pdf + "' -");
  const char* expected[] = {"Puck Placement Error Report", "21-Dec-2026", "06:15", "VY00123", "n.a.", "15",
                            "Row", "Column", "Cycle#", "Error(um)", "Average error", "22.50", "Maximum error",
                            "33.50"};
  for (const char* e : expected) EXPECT_NE(page.find(e), std::string::npos) << e << "\n" << page;
  // Each puck's line in order, row by row; the centre one without results.
  size_t at = page.find("Error(um)");
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 3; ++col) {
      const bool found = !(row == 2 && col == 2);
      const std::string error = found ? std::to_string(10 * row + col) + ".50" : "--";
      // Each search starts at the previous match, so a puck printed out of order is not found.
      at = page.find(error, at);
      ASSERT_NE(at, std::string::npos) << row << " " << col << "\n" << page;
      // With no line break before the match, rfind gives npos and adding 1 wraps to 0, the start
      // of the text.
      const size_t line_start = page.rfind('\n', at) + 1;
      const std::string line = page.substr(line_start, page.find('\n', at) - line_start);
      char r_text[8], c_text[8], cycle[8], err[16];
      // Each width is one less than its array, leaving room for the terminating zero.
      ASSERT_EQ(std::sscanf(line.c_str(), "%7s %7s %7s %15s", r_text, c_text, cycle, err), 4) << line;
      EXPECT_EQ(std::string(r_text), std::to_string(row)) << line;
      EXPECT_EQ(std::string(c_text), std::to_string(col)) << line;
      EXPECT_EQ(std::string(cycle), found ? std::to_string(col + 1) : "--") << line;
      EXPECT_EQ(std::string(err), error) << line;
    }
}

}  // namespace
