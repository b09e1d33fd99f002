// The export options, print and page-setup panels: their controls, what
// "Done", "Print", "OK" and "Cancel" leave in the exporter, the request and
// the printer selection.
#include <gtest/gtest.h>

#include <cstring>

#include "reports/print_dialogs.h"
#include "reports/tests/report_fixture.h"
#include "testing/panel_run.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// Each test opens a panel on an exporter, print request or printer selection it owns, feeds
// control actions to the panel's record, and then reads what the panel left in that object. Panels
// open modeless, so the test body keeps running and plays the user. Closing choices are delivered
// last, since the results are checked after them.
class ReportDialogs : public rtest::ReportTest {
 protected:
  // Takes and returns the caller's own pointer type, so a panel can be created inside the call;
  // settle() runs before the first look at its controls.
  template <class Panel>
  Panel* show(Panel* p) {
    p->mShow(PNL_OPEN_MODELESS);
    settle();
    return p;
  }
  static std::string text(CPanel* p, int32_t ident) {
    pel* e = p->mGetRecord()->mFindPel(ident);
    return e && e->text ? e->text : "<none>";
  }
};

TEST_F(ReportDialogs, ExportOptionsSetTheSeparatorDestinationAndSelection) {
  CReportExporter e;
  e.mSetSeparator(kExportComma);
  // "Done" with nothing chosen keeps the separator and the file.
  auto* p = show(new CExportOptionsPanel(&e, false, nullptr));
  EXPECT_EQ(p->mGetRecord()->title.value_or(""), "Export Options");
  EXPECT_EQ(text(p, EXPORT_ID_TAB), "Tab Delimited");
  EXPECT_EQ(text(p, EXPORT_ID_CLIPBOARD), "Clipboard");
  EXPECT_FALSE(p->mIsEnabled(EXPORT_ID_SELECTION_ONLY)) << "no selection to export";
  // Neither separator is preselected although the exporter already holds the comma, so "Done" has
  // no choice to apply and the comma must survive.
  EXPECT_FALSE(p->mIsChecked(EXPORT_ID_TAB) || p->mIsChecked(EXPORT_ID_COMMA));
  ptest::deliver(p->mGetRecord(), CE_ACTION, EXPORT_ID_DONE);
  EXPECT_TRUE(e.m_requested);
  EXPECT_EQ(e.m_field_separator, kExportComma);
  EXPECT_EQ(e.m_destination_kind, STREAM_FILE);
  // Tab, clipboard, selection only.
  p = show(new CExportOptionsPanel(&e, true, nullptr));
  EXPECT_TRUE(p->mIsEnabled(EXPORT_ID_SELECTION_ONLY));
  // Radio buttons as clicks leave them.
  ptest::deliver(p->mGetRecord(), CE_ACTION, EXPORT_ID_TAB);
  ptest::deliver(p->mGetRecord(), CE_ACTION, EXPORT_ID_CLIPBOARD);
  p->mSetChecked(EXPORT_ID_SELECTION_ONLY, true);
  ptest::deliver(p->mGetRecord(), CE_ACTION, EXPORT_ID_DONE);
  EXPECT_EQ(e.m_field_separator, kExportTab);
  EXPECT_EQ(e.m_destination_kind, STREAM_CLIPBOARD);
  EXPECT_TRUE(e.m_selection_only);
  // Cancel asks for nothing.
  p = show(new CExportOptionsPanel(&e, true, nullptr));
  ptest::deliver(p->mGetRecord(), CE_ACTION, EXPORT_ID_CANCEL);
  // The exporter is the one both "Done" runs used, so an earlier request must not outlive a
  // cancel; without a request mOpen() refuses.
  EXPECT_FALSE(e.m_requested);
  EXPECT_FALSE(e.mOpen());
}

TEST_F(ReportDialogs, ThePrintDialogAnswersPrinterRangeAndCopies) {
  plat::overridePrinters({"laser-2", "colour"}, 0);
  PrintDialogRequest r;
  r.printer = "colour";
  r.max_page = 12;
  r.from = 1, r.to = 12;
  r.settings.copies = 1;
  CPrintDialogPanel p(&r);
  show(&p);
  // The PDF printer comes before the overridden ones, and the button idents follow this order:
  // "colour" is index 2, hence PRINTER_FIRST + 2, and "laser-2" is PRINTER_FIRST + 1.
  EXPECT_EQ(p.mPrinters(), (std::vector<std::string>{plat::kPdfPrinterName, "laser-2", "colour"}));
  EXPECT_TRUE(p.mIsChecked(PRINT_ID_PRINTER_FIRST + 2));
  EXPECT_TRUE(p.mIsChecked(PRINT_ID_ALL));
  EXPECT_TRUE(p.mIsChecked(PRINT_ID_COLLATE));
  ptest::deliver(p.mGetRecord(), CE_ACTION, PRINT_ID_PRINTER_FIRST + 1);
  ptest::deliver(p.mGetRecord(), CE_ACTION, PRINT_ID_PAGES);
  p.mSetChecked(PRINT_ID_COLLATE, false);
  pel* from = p.mGetRecord()->mFindPel(PRINT_ID_FROM);
  pel* to = p.mGetRecord()->mFindPel(PRINT_ID_TO);
  pel* copies = p.mGetRecord()->mFindPel(PRINT_ID_COPIES);
  // Elements are tested before their text addresses, and the assertion ends the test before strcpy
  // could write through a null pointer.
  ASSERT_TRUE(from && to && copies && from->text_address && to->text_address && copies->text_address);
  // Typed into the inputs, which edit the panel's own buffers.
  std::strcpy(from->text_address, "3");
  std::strcpy(to->text_address, "5");
  std::strcpy(copies->text_address, "5000");
  ptest::deliver(p.mGetRecord(), CE_ACTION, PRINT_ID_PRINT);
  EXPECT_EQ(p.mModalResult(), 0);
  EXPECT_EQ(r.printer, "laser-2");
  EXPECT_FALSE(r.all);
  EXPECT_EQ(r.from, 3);
  EXPECT_EQ(r.to, 5);
  // The 5000 typed above is over the limit and comes back as kMaxPrintCopies, while the page range
  // 3 to 5 lies within the 12 pages and is kept.
  EXPECT_EQ(r.settings.copies, kMaxPrintCopies);
  EXPECT_FALSE(r.settings.collate);
  // The panel is a local object, so it can still be acted on after "Print"; the cancel turns its
  // result from 0 to -1.
  ptest::deliver(p.mGetRecord(), CE_ACTION, PRINT_ID_CANCEL);
  EXPECT_EQ(p.mModalResult(), -1);
}

TEST_F(ReportDialogs, PageSetupChoosesPrinterPaperOrientationAndResolution) {
  PrinterSelection s;
  s.name = plat::kPdfPrinterName;
  CPageSetupPanel p(&s);
  show(&p);
  EXPECT_EQ(p.mGetRecord()->title.value_or(""), "Page Setup");
  EXPECT_TRUE(p.mIsChecked(PRINT_ID_PAPER_FIRST + PAPER_LETTER));
  EXPECT_TRUE(p.mIsChecked(PRINT_ID_PORTRAIT));
  // The selection is the test's own, so the 150 dpi that the fixture puts in the shared printer
  // selection does not show here.
  EXPECT_TRUE(p.mIsChecked(PRINT_ID_RESOLUTION_FIRST + 1));  // 300 dpi
  // What clicks on the radio buttons queue.
  for (int32_t id : {int32_t(PRINT_ID_PAPER_FIRST + 2), int32_t(PRINT_ID_LANDSCAPE), int32_t(PRINT_ID_RESOLUTION_FIRST + 2)})
    ptest::deliver(p.mGetRecord(), CE_ACTION, id);
  // Landscape and portrait exclude each other: choosing one has to clear the other.
  EXPECT_FALSE(p.mIsChecked(PRINT_ID_PORTRAIT));
  ptest::deliver(p.mGetRecord(), CE_ACTION, PRINT_ID_OK);
  EXPECT_EQ(p.mModalResult(), 0);
  EXPECT_EQ(report_paper_kinds()[size_t(s.settings.paper)].name, std::string("A4"));
  EXPECT_TRUE(s.settings.landscape);
  EXPECT_EQ(s.settings.resolution, 600);
  const plat::PrinterCaps c = printer_caps(s.settings);
  EXPECT_EQ(c.dpiX, 600);
  // A4 is 210 by 297 mm, so only a page turned on its side is wider than high.
  EXPECT_GT(c.physicalWidth, c.physicalHeight);
}

}  // namespace
