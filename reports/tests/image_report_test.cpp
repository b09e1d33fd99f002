// The image report: the facts table of a scan, a filtered gel image and a
// Gaussian spot image text for text, the way descriptions and histories are
// cut into rows, the acquisition values, and the command that opens the
// report on the image of a window.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/text_utils.h"
#include "reports/image_report.h"
#include "reports/report_cells.h"
#include "reports/tests/image_report_fixture.h"

namespace {

// A row as its non-empty entries by column.
using Cells = std::map<int, std::string>;

// Empty columns are dropped so that expectations list only what is filled in. A row with no text
// at all still yields an empty entry, which keeps blank history lines and the row numbers in the
// comparison.
std::vector<Cells> cells_of(const std::vector<ImageReportRow>& rows) {
  std::vector<Cells> out;
  for (const ImageReportRow& r : rows) {
    Cells c;
    for (int k = 0; k < kImageReportColumns; ++k)
      if (!r[size_t(k)].empty()) c[k] = r[size_t(k)];
    out.push_back(c);
  }
  return out;
}

// Used for failure messages only: a row prints as its columns and texts, such as c0="Filename"
// c2="gel7.gsc", and a blank row as an empty line.
std::string show(const std::vector<Cells>& rows) {
  std::string s;
  for (const Cells& r : rows) {
    for (const auto& [k, v] : r) s += "c" + std::to_string(k) + "=\"" + v + "\" ";
    s += "\n";
  }
  return s;
}

// The whole table is compared at once, so a missing, extra or reordered row fails, as does a text
// in an unexpected column.
void expect_rows(const std::vector<ImageReportRow>& actual, const std::vector<Cells>& expected) {
  EXPECT_EQ(cells_of(actual), expected) << "actual:\n" << show(cells_of(actual)) << "expected:\n" << show(expected);
}

// In the rows a separator is an ordinary text in column 0; only the laid-out page turns it into a
// rule.
const Cells kSeparator = {{0, "LINE SEPARATOR"}};

// Tests that need documents and windows use this class. Those of the pure text functions are in a
// suite of another name, because googletest does not allow TEST and TEST_F to share one.
class ImageReport : public irtest::ImageDocumentsTest {};

TEST_F(ImageReport, AScanShowsItsFactsHistoryAndAcquisitionValues) {
  WsScnFileItem* item = scanItem("gel7");
  item->mSetDescription("Wide gel\r\nTwo runs\rpooled");
  item->mSetDirectory("/data/gels");
  // A carriage return, with or without a line feed, starts a new description row, and only the
  // first row has the label. In the history the empty line stays as a blank row and the tab shows
  // as '@'. Filter names keep the place of their slot: slots 0 and 3 are filled, so the second
  // name opens the next row in column 3.
  expect_rows(image_report_rows(item),
              {{{0, "Description"}, {2, "Wide gel"}},
               {{2, "Two runs"}},
               {{2, "pooled"}},
               {{0, "Directory"}, {2, "/data/gels"}},
               {{0, "Filename"}, {2, "gel7.gsc"}},
               kSeparator,
               {{0, "Image Date"}, {2, "12-Mar-2024 10:15"}},
               {{0, "Imager"}, {2, "Vantor 9000"}, {5, "Pixel size(um)"}, {7, "X: 75.0, Y: 75.0"}},
               {{0, "Image Area(mm)"}, {2, "X: 150.0, Y: 75.0"}, {5, "Data Range"}, {7, "2.50 OD"}},
               {{0, "Image Pixels"}, {2, "X: 1999, Y: 1000"}, {5, "Memory Size"}, {7, "1.91 Mb"}},
               {{0, "Image History"}},
               {{0, "Scanned"}},
               {},
               {{0, "Cropped@once"}},
               kSeparator,
               {{0, "Acquisition Parameters"}},
               {{1, "Exposure Time"}, {3, "1.500 seconds"}},
               {{1, "Light Mode:"}, {3, "reflective"}},
               {{1, "PMT Voltage:"}, {3, "80%"}},
               {{1, "Filter Names:"}, {3, "F-510"}},
               {{3, "F-620"}},
               kSeparator});
}

TEST_F(ImageReport, AFilteredImageRoundsItsPixelSizeUpAndAGaussianImageShowsItsSpots) {
  WsGimFileItem* gel = gelImageItem("gel8");
  // 150 mm over 1999 pixels is 75.04 um, which this kind of image rounds up to 75.1, whereas the
  // exact 75.0 of the other side stays as it is.
  expect_rows(image_report_rows(gel),
              {{{0, "Description"}, {2, "N/A"}},
               {{0, "Imager"}, {2, "Vantor 9000"}},
               {{0, "Pixel size(um)"}, {2, "X: 75.1, Y: 75.0"}},
               {{0, "Image Area(mm)"}, {2, "X: 150.0, Y: 75.0"}},
               {{0, "Data Range"}, {2, "0.0 - 1.25 OD"}},
               {{0, "Image Pixels"}, {2, "X: 1999, Y: 1000"}},
               {{0, "Memory Size"}, {2, "3.81 Mb"}}});

  WsGspFileItem* spots = gelSpotsItem("gel9");
  // Kept in a variable because the second comparison reuses it with two rows altered. No scan
  // named gel9 exists yet, so the parameter set is unknown at first.
  std::vector<Cells> expected = {{{0, "Description"}, {2, "N/A"}},
                                 {{0, "Image Area(mm)"}, {3, "X: 150.0, Y: 75.0"}},
                                 {{0, "Pixel size(um)"}, {3, "X: 75.0, Y: 75.5"}},
                                 {{0, "Data Range"}, {3, "0.0 - 1.50 ppm"}},
                                 {{0, "Total Spot Count"}, {3, "3"}},
                                 {{0, "Valid Spot Count"}, {3, "2"}},
                                 {{0, "Memory Size"}, {3, "47.36 Kb"}},
                                 {{0, "Detect Log"}, {3, "gel7.log"}},
                                 {{0, "Detect parameter set"}, {3, "<unknown>"}},
                                 // pi x 10 x 4 and 20 x pi x 2500; the valid quantities' range.
                                 {{0, "Detectable spot range"}, {3, "125.7 - 157079.6"}},
                                 {{0, "Valid spot range"}, {3, "3.4 - 8.6"}}};
  expect_rows(image_report_rows(spots), expected);

  // The scan of the same gel names the detection parameters; a blank log
  // reads as unknown.
  scanItem("gel9");
  // Rows 7 and 8 are the detect log and the parameter set. They change in opposite directions, the
  // log becoming unknown while the new scan supplies the set's name, and all the other rows must
  // stay as they were.
  spots->mGetGelSpots()->ad_log_filename = "  ";
  expected[7][3] = "<unknown>";
  expected[8][3] = "Standard gels";
  expect_rows(image_report_rows(spots), expected);
}

TEST_F(ImageReport, DataThatAreNotLoadedLeaveOnlyTheDocumentRows) {
  WsScnFileItem* scan = new WsScnFileItem(SCN_SUB_RAW_2D, ":", "");
  scan->mAttachToRoot(false);
  // With the image taken away, the facts and the acquisition block vanish together with their
  // headings, and the two separators end up next to each other. The file name row keeps its label
  // without a value.
  scan->mSetScanImage(nullptr);
  expect_rows(image_report_rows(scan), {{{0, "Description"}, {2, "N/A"}},
                                        {{0, "Directory"}, {2, "N/A"}},
                                        {{0, "Filename"}},
                                        kSeparator,
                                        kSeparator});
  EXPECT_TRUE(image_report_rows(nullptr).empty());
}

TEST_F(ImageReport, AcquisitionValuesAreNamedOrFallBackToTheExtraPairs) {
  // Some voltages have a name and the rest read as a percentage. The fraction is dropped before
  // the name is looked up: 563.9 is still Medium, which rounding to 564 would miss.
  struct Case {
    float pmt;
    const char* shown;
  } cases[] = {{1000, "80%"}, {563, "Medium"}, {563.9f, "Medium"}, {438, "Low (High Sample Intensity)"},
               {1250.5f, "Highest (Lowest Sample Intensity)"}, {689, "55%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pmt);
    WsScnFileItem* item = scanItem("pmt");
    ScanImage* scan = item->mGetScanImage();
    scan->h.params.pmt_voltage = c.pmt;
    // Without this flag a report lacking the voltage row would pass, since the comparison inside
    // the loop would never run.
    bool found = false;
    for (const ImageReportRow& r : image_report_rows(item))
      if (r[1] == "PMT Voltage:") {
        found = true;
        EXPECT_EQ(r[3], c.shown);
      }
    EXPECT_TRUE(found);
    ws_delete_item(item);
  }
  // Names 2, 3 and 5 take c5, c7 and the second row's c5.
  WsScnFileItem* item = scanItem("names");
  ScnParams p{};
  char a[] = "L1", b[] = "L2", c[] = "L3", e[] = "L5";
  // Slot 3 is left empty on purpose. The name in slot 4 still lands in column 5 of the second row,
  // so a gap keeps its place and later names do not move up.
  p.laser_id[0] = a, p.laser_id[1] = b, p.laser_id[2] = c, p.laser_id[4] = e;
  scn_set_params(item->mGetScanImage(), p);
  std::vector<ImageReportRow> rows = image_report_rows(item);
  std::vector<Cells> cells = cells_of(rows);
  ASSERT_GE(cells.size(), 3u);
  // Rows are counted from the end, where the last one is the closing separator; the laser names
  // fill the two rows before it.
  EXPECT_EQ(cells[cells.size() - 3], (Cells{{1, "Laser IDs:"}, {3, "L1"}, {5, "L2"}, {7, "L3"}}));
  EXPECT_EQ(cells[cells.size() - 2], (Cells{{5, "L5"}}));

  // Without any value the report says so.
  scn_set_params(item->mGetScanImage(), ScnParams{});
  cells = cells_of(image_report_rows(item));
  EXPECT_EQ(cells[cells.size() - 2], (Cells{{0, "NO ACQUISITION PARAMETERS AVAILABLE"}}));
  EXPECT_EQ(cells[cells.size() - 3], (Cells{{0, "Acquisition Parameters"}}));
}

TEST(ImageReportTexts, DescriptionsAndHistoriesAreCutAtTheirLineEnds) {
  using Lines = std::vector<std::string>;
  // The two splitters differ on line feeds. "one\n\rtwo" breaks once for both, but the description
  // keeps the line feed as text, while the history takes the pair as a single end. In "x\r\r\ny"
  // the history gets a blank line, whereas the description keeps the first carriage return in its
  // text. An end at the very end of a history adds no empty line, and an empty text has no lines
  // at all.
  struct Case {
    const char* text;
    Lines description, history;
  } cases[] = {
      {"a\r\nb\rc", {"a", "b", "c"}, {"a", "b", "c"}},
      // A line feed alone ends a history line but no description line.
      {"a\nb", {"a\nb"}, {"a", "b"}},
      {"\r\nsecond", {"", "second"}, {"", "second"}},
      {"one\n\rtwo\n\nthree\n", {"one\n", "two\n\nthree\n"}, {"one", "two", "", "three"}},
      {"x\r\r\ny", {"x\r", "y"}, {"x", "", "y"}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(image_description_lines(c.text), c.description);
    EXPECT_EQ(image_history_lines(c.text), c.history);
  }
  // History lines keep 1024 characters and show control characters as '@'.
  const Lines long_line = image_history_lines(std::string(1500, 'h') + "\nend\x01\x7f");
  // Two lines, not three: the 476 characters beyond the limit are dropped rather than wrapped onto
  // another line.
  ASSERT_EQ(long_line.size(), 2u);
  EXPECT_EQ(long_line[0], std::string(1024, 'h'));
  EXPECT_EQ(long_line[1], "end@@");
}

TEST(ImageReportTexts, PixelSizesRoundToTenthsAndNoPixelsReadNotAvailable) {
  // Millimetres times 1000 over the pixel count: 150,000 / 1999 = 75.04, which is 75.0 to the
  // nearest tenth and 75.1 rounded up. A count of zero is answered with a text in both modes
  // instead of being divided by.
  EXPECT_EQ(image_pixel_size_text(150, 1999, false), "75.0");
  EXPECT_EQ(image_pixel_size_text(150, 1999, true), "75.1");
  EXPECT_EQ(image_pixel_size_text(20, 1000, false), "20.0");
  EXPECT_EQ(image_pixel_size_text(20, 0, false), "n/a");
  EXPECT_EQ(image_pixel_size_text(20, 0, true), "n/a");
  EXPECT_DOUBLE_EQ(image_pixel_size_um(30, 1000, false), 30.0);
}

TEST_F(ImageReport, TheCommandOpensTheReportOfTheWindowsImage) {
  // No window, and a window without an image, are refused.
  EXPECT_EQ(run(&cmd_image_report, kImageReportCommand, nullptr), -1);
  Gvrwin* empty = window(100, 100, 199, 199, 0x1, WT_TILE);
  settle();
  EXPECT_EQ(run(&cmd_image_report, kImageReportCommand, empty), -1);
  ASSERT_EQ(commands.alerts.size(), 2u);
  for (const auto& a : commands.alerts) EXPECT_NE(a.message.find(" requires an image."), std::string::npos);
  EXPECT_TRUE(CReport::mOpenReports().empty());

  WsScnFileItem* item = scanItem("gel7");
  Gvrwin* w = imageWindow(item);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(run(&cmd_image_report, kImageReportCommand, w), 0);
  settle();
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  auto* report = dynamic_cast<CScanReport*>(CReport::mOpenReports().back());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->mGetTitle(), "Image Report For: " + item->mDisplayName());
  // The help flag is masked out, so the test holds whether or not the report has help; the other
  // flags must match exactly.
  EXPECT_EQ(report->m_flags & ~REPORT_HAS_HELP,
            REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_HIDE_EXPORT | REPORT_HIDE_REFORMAT);
  EXPECT_EQ(cells_of(report->mRows()), cells_of(image_report_rows(item)));

  // The first page holds the image over the top row and the texts of the
  // facts in their columns; separators are rules.
  CReportPage* page = report->mCurrentPage();
  ASSERT_NE(page, nullptr);
  int images = 0, rules = 0;
  std::map<std::pair<int32_t, int32_t>, std::string> texts;
  // Images and texts are sorted out first, so a text cell with a border does not count as a rule.
  // Texts with a negative index are left out of the map because they belong to no row and column.
  for (const auto& cell : page->m_cells) {
    if (dynamic_cast<CReportImageCell*>(cell.get())) ++images;
    else if (auto* t = dynamic_cast<CReportTextCell*>(cell.get())) {
      int32_t row = 0, column = 0;
      CReport::mSplitCellIndex(cell->m_index, &row, &column);
      if (cell->m_index >= 0) texts[{row, column}] = t->mGetText();
    } else if (cell->m_flags & REPORT_CELL_BORDER) ++rules;
  }
  EXPECT_EQ(images, 1);
  EXPECT_GE(rules, 1);
  // Page rows lie one below the fact rows because the image takes row 0. The pixel size, in fact
  // row 5 after the description, directory, file name, separator and date, is thus found at page
  // row 6.
  EXPECT_EQ(texts[std::make_pair(1, 0)], "Description");
  EXPECT_EQ(texts[std::make_pair(6, 7)], "X: 75.0, Y: 75.0");

  // A new description re-formats the open report.
  item->mSetDescription("Re-run");
  // The open report hears of the change through its claim on the item, so the notice has to follow
  // the new description. The same report pointer is read afterwards, which shows that the report
  // was refilled and not replaced.
  item->mNotifyClaims(REPORT_ITEM_CHANGED, false);
  settle();
  EXPECT_EQ(report->mRows()[0][2], "Re-run");
}

}  // namespace
