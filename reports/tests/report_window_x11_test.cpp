// A report window and its print preview on a real X server under a window
// manager. Screenshots: report_window_x11.png (a table report's first page
// with its tools), report_preview_x11.png (the same page in the preview).
#include <string>

#include "panels/text_fields.h"
#include "platform/printing.h"
#include "reports/report_panel.h"
#include "reports/reports_install.h"
#include "reports/table_reports.h"
#include "reports/tests/report_fixture.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"

namespace {

// The reports' services for one test, and every report gone afterwards.
struct ReportsScope {
  ReportsScope() {
    textfield_install_hooks();
    reports_install_services();
    plat::overridePrinters({});
  }
  ~ReportsScope() {
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    reports_reset();
    plat::clearPrinterOverride();
  }
};

// Pixels of the page's white and of its black text and borders.
void count_page(const plat::Surface& s, int* white, int* black) {
  *white = *black = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      plat::Rgb c = s.pixel(x, y, plat::defaultPalette());
      *white += c == wtest::tagColor(REPORT_TAG_PAGE);
      *black += c == wtest::tagColor(REPORT_TAG_TEXT);
    }
}

}  // namespace

TEST_F(X11Test, ReportWindowAndItsPreview) {
  GV_SKIP_WITHOUT_X11();
  ReportsScope scope;
  auto table = rtest::numbered_table(80, 5, "Spot Volumes");
  table->m_has_column_headers = true;
  for (int j = 0; j < 5; ++j) table->mSetColumnHeader(j, "Gel " + std::to_string(j + 1));
  CReport* r = CReport::mOpen(new CTableReport(std::move(table), nullptr));
  ASSERT_NE(r, nullptr);
  serve(800);
  int white = 0, black = 0;
  count_page(screenshot("report_window_x11"), &white, &black);
  EXPECT_GT(white, 100000);
  EXPECT_GT(black, 2000);
  ptest::deliver(r->m_window->mGetRecord(), CE_ACTION, REPORT_ID_PREVIEW);
  serve(600);
  ASSERT_EQ(r->mCurrentMode(), REPORT_MODE_PREVIEW);
  int paper = 0, text = 0;
  count_page(screenshot("report_preview_x11"), &paper, &text);
  EXPECT_GT(paper, 50000);
  EXPECT_GT(text, 500);
  EXPECT_LT(paper, white) << "the desk shows around the paper";
}
