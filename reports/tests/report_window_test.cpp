// The report window: its tools and what they do, navigation by buttons, keys
// and typed numbers, the preview, selection and copying, the item the report
// watches, the ways mOpen gives a report up, and the commands of other
// subsystems that now open report windows. Screenshots of the window and its
// preview go to the test output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "platform/system.h"
#include "reports/report_panel.h"
#include "reports/tests/report_fixture.h"
#include "testing/panel_run.h"
#include "testing/test_output.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_elements.h"
#include "window/services/app_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_events.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kItemKind = 6;

class ReportWindow : public rtest::ReportTest {
 protected:
  CTableReport* open_table(int rows, int columns, Wsitem* item = nullptr) {
    auto t = rtest::numbered_table(rows, columns, "Spot Volumes");
    t->m_has_column_headers = true;
    t->m_has_row_headers = true;
    t->m_row_header_title = "Spot";
    for (int j = 0; j < columns; ++j) t->mSetColumnHeader(j, "Gel " + std::to_string(j + 1));
    for (int i = 0; i < rows; ++i) t->mSetRowHeader(i, "SSP " + std::to_string(1000 + i));
    return static_cast<CTableReport*>(open(new CTableReport(std::move(t), item)));
  }
  static pnl* record(CReport* r) { return r->m_window->mGetRecord(); }
  static plat::Surface shot(CReport* r, const std::string& name) {
    settle();
    plat::Surface s = plat::headless::windowPixels(record(r)->window->win->handle);
    plat::writePng(gvtest::testOutputPath(name), s);
    return s;
  }
  // Pixels of the drawing area of a colour (by its tag's colour).
  static int count_colour(CReport* r, int tag) {
    Gvrwin* w = r->m_drawing_window;
    plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const plat::Rgb want = wtest::tagColor(tag);
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) n += s.pixel(x, y, plat::defaultPalette()) == want;
    return n;
  }
  static int send(CReport* r, PanelEvent e) {
    HandlerEntry entry(report_event_callback, r->m_window, 0);
    e.window = r->m_drawing_window;
    return report_event_callback(&e, &entry);
  }
  static PanelEvent key(uint32_t keysym, uint32_t state = 0) {
    PanelEvent e{};
    e.type = PE_KEY_PRESS;
    e.keysym = keysym;
    e.state = state;
    return e;
  }
  static PanelEvent click(int x, int y, int button = 1) {
    PanelEvent e{};
    e.type = PE_BUTTON_PRESS;
    e.button = int16_t(button);
    e.x = x;
    e.y = y;
    return e;
  }
};

TEST_F(ReportWindow, ATableReportOpensWithItsToolsAndDrawsItsFirstPage) {
  CTableReport* r = open_table(60, 4);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->m_window, nullptr);
  ASSERT_NE(r->m_drawing_window, nullptr);
  EXPECT_EQ(record(r)->title.value_or(""), "Spot Volumes");
  ASSERT_GT(r->mPageCount(), 1);
  EXPECT_EQ(r->mCurrentPage()->m_number, 1);
  EXPECT_STREQ(r->m_page_number_text, "1");
  EXPECT_EQ(std::string(r->m_page_count_text), "of " + std::to_string(r->mPageCount()));
  // Table reports hide "Reformat Report"; without a help topic there is no help.
  EXPECT_FALSE(r->m_window->mIsControlShown(REPORT_ID_REFORMAT));
  EXPECT_FALSE(r->m_window->mIsControlShown(REPORT_ID_HELP));
  EXPECT_TRUE(r->m_window->mIsControlShown(REPORT_ID_EXPORT));
  EXPECT_FALSE(r->m_window->mIsEnabled(REPORT_ID_PRINT_CURRENT));
  EXPECT_FALSE(r->m_window->mIsEnabled(REPORT_ID_PREVIOUS_PAGE));
  EXPECT_TRUE(r->m_window->mIsEnabled(REPORT_ID_NEXT_PAGE));
  EXPECT_EQ(std::string(record(r)->mFindPel(REPORT_ID_EXPORT)->message), "Export To Spreadsheet");
  // The page: white, with the table's texts and borders in black; the title,
  // date and page number are not shown on the screen.
  shot(r, "report_window_headless.png");
  EXPECT_GT(count_colour(r, REPORT_TAG_PAGE), 100000);
  EXPECT_GT(count_colour(r, TAG_FIXED_BLACK), 2000);
  EXPECT_GT(count_colour(r, REPORT_TAG_HEADING), 2000);
  bool title = false;
  for (auto& c : r->mCurrentPage()->m_cells)
    if (auto* t = dynamic_cast<CReportTextCell*>(c.get()); t && t->m_text == "Spot Volumes") title = !t->mIsShown();
  EXPECT_TRUE(title) << "the title cell is made, and not shown on the screen";
  // The close box closes the window, which deletes the report.
  ptest::deliver(record(r), CE_QUIT, 0);
  settle();
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

TEST_F(ReportWindow, ButtonsKeysAndTypedNumbersMoveThroughThePages) {
  CTableReport* r = open_table(200, 3);
  const int32_t last = r->mPageCount();
  ASSERT_GE(last, 4);
  ptest::deliver(record(r), CE_ACTION, REPORT_ID_NEXT_PAGE);
  EXPECT_EQ(r->mCurrentPage()->m_number, 2);
  EXPECT_STREQ(r->m_page_number_text, "2");
  EXPECT_EQ(send(r, key(0xFF57)), HANDLER_STOP);  // End
  EXPECT_EQ(r->mCurrentPage()->m_number, last);
  EXPECT_FALSE(r->m_window->mIsEnabled(REPORT_ID_NEXT_PAGE));
  EXPECT_EQ(send(r, key(0xFF55)), HANDLER_STOP);  // Page Up
  EXPECT_EQ(r->mCurrentPage()->m_number, last - 1);
  EXPECT_EQ(send(r, key(0xFF50)), HANDLER_STOP);  // Home
  EXPECT_EQ(r->mCurrentPage()->m_number, 1);
  EXPECT_EQ(send(r, key('q')), HANDLER_GO_ON) << "other keys pass on";
  std::snprintf(r->m_page_number_text, sizeof r->m_page_number_text, "3");
  ptest::deliver(record(r), CE_TEXT_RETURN, REPORT_ID_PAGE_NUMBER);
  EXPECT_EQ(r->mCurrentPage()->m_number, 3);
  // The page shown keeps its cells only: the others hold none.
  int built = 0;
  for (int32_t n = 1; n <= last; ++n) built += r->mPage(n)->m_built;
  EXPECT_EQ(built, 1);
}

TEST_F(ReportWindow, APreviewShowsThePaperAndPrintsItsCurrentPage) {
  CTableReport* r = open_table(150, 6);
  ptest::deliver(record(r), CE_ACTION, REPORT_ID_PREVIEW);
  settle();
  ASSERT_EQ(r->mCurrentMode(), REPORT_MODE_PREVIEW);
  EXPECT_TRUE(r->m_window->mIsChecked(REPORT_ID_PREVIEW));
  EXPECT_TRUE(r->m_window->mIsEnabled(REPORT_ID_PRINT_CURRENT));
  const int32_t pages = r->mPageCount();
  EXPECT_EQ(r->mCountPrintPages(), pages);
  EXPECT_EQ(r->mCurrentMode(), REPORT_MODE_PREVIEW);
  shot(r, "report_preview_headless.png");
  // The desk around the paper, the paper with the page on it.
  EXPECT_GT(count_colour(r, REPORT_TAG_DESK), 1000);
  EXPECT_GT(count_colour(r, REPORT_TAG_PAGE), 50000);
  // Printing the current page prints page 2 of the pages the dialog offers.
  ptest::deliver(record(r), CE_ACTION, REPORT_ID_NEXT_PAGE);
  dialogs.pdf = dir.path("current page.pdf");
  ptest::deliver(record(r), CE_ACTION, REPORT_ID_PRINT_CURRENT);
  EXPECT_EQ(dialogs.asked.from, 2);
  EXPECT_EQ(dialogs.asked.to, 2);
  EXPECT_EQ(dialogs.asked.max_page, pages);
  EXPECT_TRUE(std::ifstream(dialogs.pdf).good());
  EXPECT_EQ(r->mCurrentMode(), REPORT_MODE_PREVIEW);
  ptest::deliver(record(r), CE_ACTION, REPORT_ID_PREVIEW);
  EXPECT_EQ(r->mCurrentMode(), REPORT_MODE_SCREEN);
  EXPECT_FALSE(r->m_window->mIsChecked(REPORT_ID_PREVIEW));
}

TEST_F(ReportWindow, ARowClickSelectsTheRowAndCtrlCCopiesItsCells) {
  auto* band = new rtest::BandReport;
  band->rows = {40, 40, 40};
  band->columns = {100, 100};
  band->m_flags |= REPORT_SELECT_ROW;
  CReport* r = open(band);
  ASSERT_NE(r, nullptr);
  const CWindowRect row1 = r->mRowExtent(REPORT_BODY_ROWS, 1);
  EXPECT_EQ(send(r, click(10, (row1.m_top + row1.m_bottom) / 2)), HANDLER_STOP);
  ASSERT_EQ(r->m_selection.size(), 2u);
  EXPECT_EQ(r->m_selection[0], CReport::mMakeCellIndex(1, 0));
  // The export was last set to a file; the copy still goes to the clipboard.
  r->m_exporter.m_destination_kind = STREAM_FILE;
  plat::setClipboardText("");
  EXPECT_EQ(send(r, key('c', GFX_CONTROL)), HANDLER_STOP);
  EXPECT_EQ(plat::clipboardText(), "1:0\t1:1");
  EXPECT_EQ(r->m_exporter.m_destination_kind, STREAM_FILE);
  EXPECT_FALSE(r->m_exporter.m_selection_only);
  // A click on nothing clears the selection; the right button on a cell
  // selects that cell first.
  EXPECT_EQ(send(r, click(10, 5)), HANDLER_STOP);
  EXPECT_TRUE(r->m_selection.empty());
  const CWindowRect cell = r->mCellRect(REPORT_BODY_ROWS, 2, REPORT_BODY_COLUMNS, 1);
  send(r, click(cell.m_left + 5, cell.m_bottom + 5, 3));
  EXPECT_EQ(r->m_selection, std::vector<ReportCellIndex>{CReport::mMakeCellIndex(2, 1)});
  // No selection: Ctrl+C passes on.
  send(r, click(10, 5));
  EXPECT_EQ(send(r, key('c', GFX_CONTROL)), HANDLER_GO_ON);
}

// A report deleted while a change notice or its item's destruction is on
// the way must not be touched again.
TEST_F(ReportWindow, TheItemsChangeReformatsAndItsDestructionClosesTheWindow) {
  auto* item = new Wsitem(kItemKind, 0, "gel 12", 1, 1, 1, 0);
  CTableReport* r = open_table(20, 2, item);
  ASSERT_EQ(item->mClaimCount(), 1);
  r->mSetCurrentPage(nullptr);
  item->mNotifyClaims(REPORT_ITEM_CHANGED, false);
  EXPECT_NE(r->mCurrentPage(), nullptr) << "a change formats the report again";
  r->m_flags |= REPORT_FROZEN;
  r->mSetCurrentPage(nullptr);
  item->mNotifyClaims(REPORT_ITEM_CHANGED, false);
  EXPECT_EQ(r->mCurrentPage(), nullptr) << "a frozen report stays as it is";
  delete item;
  settle();
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

struct OptionsReport : CTableReport {
  int answer = 0;
  bool throws = false;
  explicit OptionsReport(Wsitem* item) : CTableReport(rtest::numbered_table(2, 2, "options"), item) {}
  int mRunOptionsDialog() override {
    if (throws) throw CTLException("the options panel failed");
    return answer;
  }
};

TEST_F(ReportWindow, AReportThatDoesNotOpenIsDeletedWithItsClaim) {
  auto* item = new Wsitem(kItemKind, 0, "gel 3", 1, 1, 1, 0);
  auto* cancelled = new OptionsReport(item);
  cancelled->answer = 1;
  EXPECT_EQ(CReport::mOpen(cancelled), nullptr);
  EXPECT_TRUE(CReport::mOpenReports().empty());
  EXPECT_EQ(item->mClaimCount(), 0);
  // An exception of the options panel passes on; nothing stays behind.
  auto* failing = new OptionsReport(item);
  failing->throws = true;
  EXPECT_THROW(CReport::mOpen(failing), CTLException);
  EXPECT_TRUE(CReport::mOpenReports().empty());
  EXPECT_EQ(item->mClaimCount(), 0);
  EXPECT_EQ(CReport::mOpen(nullptr), nullptr);
  // One report of a kind per item: the second raises the first.
  auto* first = new OptionsReport(item);
  first->m_flags |= REPORT_UNIQUE_PER_ITEM;
  first->answer = 1;  // never asked: unique reports run no options panel
  ASSERT_EQ(open(first), first);
  auto* second = new OptionsReport(item);
  second->m_flags |= REPORT_UNIQUE_PER_ITEM;
  EXPECT_EQ(CReport::mOpen(second), nullptr);
  EXPECT_EQ(CReport::mOpenReports(), std::vector<CReport*>{first});
  EXPECT_EQ(item->mClaimCount(), 1);
  delete item;
  settle();
}

// The window's first settling serves events; its item destroyed then takes
// the window and the report along, and the opening touches neither again.
TEST_F(ReportWindow, AReportWhoseItemGoesWhileItsWindowOpensIsNotTouchedAgain) {
  auto* item = new Wsitem(kItemKind, 0, "gel 5", 1, 1, 1, 0);
  auto* report = new CTableReport(rtest::numbered_table(4, 2, "going"), item);
  plat::headless::call([item] { delete item; });
  EXPECT_EQ(CReport::mOpen(report), nullptr);
  settle();
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

// The menu report and the keyboard layout's Print go to report windows;
// "Page Setup..." is a command of the reports.
TEST_F(ReportWindow, TheProgramsTablesAndTextsOpenAsReports) {
  ReportTable menu(3, 2);
  menu.mSetCell(0, 0, "**** Main Menu ****");
  ASSERT_TRUE(menu_services().mShowTableReport("Menu Commands", menu));
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  auto* table = dynamic_cast<CTableReport*>(CReport::mOpenReports()[0]);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->mGetTitle(), "Menu Commands");
  EXPECT_EQ(table->mTable().mCell(0, 0), "**** Main Menu ****");
  ASSERT_TRUE(guide_services().mShowTextReport("Keyboard Layout", "F1  Help\r\nF2  Zoom\r\n", 0));
  auto* text = dynamic_cast<CTextReport*>(CReport::mOpenReports().at(1));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->m_font, 0);
  EXPECT_EQ(text->m_lines, (std::vector<std::string>{"F1  Help", "F2  Zoom", ""}));
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  bool page_setup = false;
  for (int i = 0; i < count; ++i) page_setup |= rows[i].code == 135 && rows[i].handler == &cmd_page_setup;
  EXPECT_TRUE(page_setup);
}

// What a panel table answers: its size, its texts and which headers it has.
struct PanelTableLike {
  bool header = true, row_headers = true;
  int mRowCount() const { return 2; }
  int mColumnCount() const { return 3; }
  bool mHasHeaderRow() const { return header; }
  bool mHasRowHeaders() const { return row_headers; }
  const char* mGetCellText(int row, int column) const {
    static std::string text;
    text = std::to_string(row) + "/" + std::to_string(column);
    return row == 1 && column == 2 ? nullptr : text.c_str();
  }
};

TEST(ReportTableFromPanelTable, TakesTheSizeTextsAndHeaders) {
  ReportTable t;
  t.mFillFromPanelTable(PanelTableLike{});
  EXPECT_EQ(t.mRows(), 2);
  EXPECT_EQ(t.mColumns(), 3);
  EXPECT_EQ(t.mGetCell(0, 1), "0/1");
  EXPECT_EQ(t.mGetCell(1, 2), "") << "a cell without text";
  EXPECT_TRUE(t.m_has_column_headers);
  EXPECT_EQ(t.mGetColumnHeader(2), "-2/2");
  EXPECT_TRUE(t.m_has_row_headers);
  EXPECT_EQ(t.mGetRowHeaderTitle(), "-2/-2");
  EXPECT_EQ(t.mGetRowHeader(1), "1/-2");
  EXPECT_EQ(t.mGetCell(5, 0), "");
  t.mSetCell(-1, 0, "ignored");
  PanelTableLike plain;
  plain.header = plain.row_headers = false;
  t.mFillFromPanelTable(plain);
  EXPECT_FALSE(t.m_has_column_headers || t.m_has_row_headers);
  EXPECT_EQ(t.mGetColumnHeader(0), "");
}

}  // namespace
