// The printed image over 8- and 16-bit gels in headless windows, printed to
// the "PDF file" printer and read back with pdfinfo and pdftotext: fitted on
// one page, tiled at the physical size, the header and footer texts, an
// image without a physical extent, the options stored as defaults by the
// report window's controls, and the commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/image_state.h"
#include "panels/text_fields.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "platform/printing.h"
#include "reports/printed_image_report.h"
#include "reports/printers.h"
#include "reports/report_panel.h"
#include "reports/report_settings.h"
#include "reports/reports_install.h"
#include "reports/tests/report_fixture.h"
#include "shell/install_paths.h"
#include "testing/command_output.h"
#include "testing/panel_run.h"
#include "testing/test_output.h"
#include "window/services/app_services.h"
#include "window/commands/command_table.h"
#include "window/images/image_view.h"
#include "window/windows/window_types.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/windowed_fixture.h"

namespace {

constexpr int kResolution = 150;
constexpr int kPaperA5 = 4;

bool have_poppler() { return !command_output("command -v pdfinfo && command -v pdftotext").empty(); }

int pdf_pages(const std::string& pdf) {
  const std::string info = command_output("pdfinfo '" + pdf + "'");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string pdf_text(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  return command_output("pdftotext -layout -f " + p + " -l " + p + " '" + pdf + "' -");
}

// A gel's look and acquisition.
struct Gel {
  const char* name;
  int bytes;
  int nx, ny;
  float width_mm, height_mm;  // 0: no physical extent
  float exposure = 0;
  float maxcon = 0, low = 0, high = 1, gamma = 1;
};

class PrintedImage : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    textfield_install_hooks();
    reports_install_services();
    app_set_commands(&commands);
    eventlog_set_sink(&log);
    printer_set_dialogs(&dialogs);
    plat::clearDialogScript();
    plat::overridePrinters({});
    printer_selection().settings.resolution = kResolution;
    saved_prm_ = install_paths().user_prm_dir;
    install_paths().user_prm_dir = dir_.root();
  }
  void TearDown() override {
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    install_paths().user_prm_dir = saved_prm_;
    reports_reset();
    app_set_commands(nullptr);
    plat::clearPrinterOverride();
    plat::clearDialogScript();
    WindowedWorksetTest::TearDown();
  }

  WsScnFileItem* gelItem(const Gel& g) {
    std::unique_ptr<ScanImage> s(scn_new(g.nx, g.ny, g.bytes, g.width_mm, g.height_mm));
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int y = 0; y < g.ny; ++y)
      for (int x = 0; x < g.nx; ++x) {
        const int v = (3 * x + 2 * y) % 200 + 20;
        if (g.bytes == 2) s->pix16[size_t(y) * g.nx + x] = uint16_t(v * 300);
        else s->pix8[size_t(y) * g.nx + x] = uint8_t(v);
      }
    s->mReleasePixels(true, true);
    s->h.params.exposure_time = g.exposure;
    s->h.imgstate.maxcon = g.maxcon;
    s->h.imgstate.low_frac = g.low;
    s->h.imgstate.high_frac = g.high;
    s->h.imgstate.gamma = g.gamma;
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, g.name, 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }
  Gvrwin* show(Wsitem* item) {
    Gvrwin* w = window(100, 100, 299, 249, 0x1, WT_TILE);
    settle();
    w->current_slot = SLOT_GREY;
    w->mAssignItem(item, SLOT_CLAIM_HOLD, SLOT_CURRENT);
    EXPECT_TRUE(panel_setup_image_view(w));
    EXPECT_EQ(vgi_fit_image(w->gc, 1, 1.0), 0);
    settle();
    return w;
  }
  static void storeOptions(uint32_t options) {
    ReportSettingsEntry e;
    e.name = kPrintImageDefaultsName;
    e.data = {int32_t(options), 0, 0, 0, 0, 0};
    ASSERT_TRUE(saveReportDefaults(e));
  }
  // A report of the window laid out for the printer's paper (the preview's
  // formatting), left in that mode.
  std::unique_ptr<CPrintImageReport> laidOut(Gvrwin* w) {
    auto r = std::make_unique<CPrintImageReport>(w);
    r->m_drawing_window = w;
    r->mPushMode(REPORT_MODE_PREVIEW);
    EXPECT_EQ(r->mFormat(), 0);
    return r;
  }
  // Prints the window's image with the command and gives the PDF's path.
  std::string printed(Gvrwin* w, const std::string& name) {
    dialogs.pdf = gvtest::testOutputPath(name);
    std::remove(dialogs.pdf.c_str());
    CommandRecord record{};
    record.code = kPrintImageCommand;
    record.window = w;
    EXPECT_EQ(print_image_command(&record), 0);
    EXPECT_TRUE(CReport::mOpenReports().empty()) << "the printed report stays behind";
    return dialogs.pdf;
  }

  wtest::FakeCommands commands;
  rtest::SinkLog log;
  rtest::ScriptedPrinterDialogs dialogs;
  std::string saved_prm_;
};

// The stored defaults as they come: the image fitted on one page under its
// name, without footers.
TEST_F(PrintedImage, AFittedGelPrintsOnePageUnderItsName) {
  for (int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    const std::string name = bytes == 2 ? "gel sixteen" : "gel eight";
    Wsitem* item = gelItem({name.c_str(), bytes, 300, 400, 150, 200});
    Gvrwin* w = show(item);
    storeOptions(kPrintImageDefaultOptions);
    const std::string pdf = printed(w, "printed_image_fitted_" + std::to_string(bytes * 8) + ".pdf");
    EXPECT_EQ(dialogs.asked.max_page, 1);
    if (!have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    EXPECT_EQ(pdf_pages(pdf), 1);
    const std::string text = pdf_text(pdf, 1);
    EXPECT_NE(text.find(item->mDisplayName()), std::string::npos) << text;
    EXPECT_EQ(text.find("File:"), std::string::npos) << text;
    EXPECT_EQ(text.find("page 1"), std::string::npos) << text;
  }
}

// The acquisition rows and the page text: three footer rows, the file line,
// the contrast and exposure line, and the page text last.
TEST_F(PrintedImage, TheFootersCarryTheAcquisitionAndThePage) {
  struct Case {
    Gel gel;
    const char* contrast;
    const char* exposure;
  } cases[] = {
      // The contrast fractions of the depth's top value, rounded half up.
      {{"dark16", 2, 300, 400, 150, 200, 1.5f, 0, 0.25f, 0.75f, 1.25f}, "Low=16384 High=49151 Gamma=1.2",
       "Exposure = 1.50 secs"},
      {{"dark8", 1, 300, 400, 150, 200, 0, 0, 0.5f, 1, 2}, "Low=128 High=255 Gamma=2.0", "Exposure: N/A"},
      // The display state's own top value.
      {{"light8", 1, 300, 400, 150, 200, 1e-7f, 200, 0.25f, 0.5f, 1}, "Low=50 High=100 Gamma=1.0", "Exposure: N/A"},
  };
  storeOptions(PRINT_IMAGE_FIT | PRINT_IMAGE_ACQUISITION | PRINT_IMAGE_PAGE | PRINT_IMAGE_TIME);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gel.name);
    Wsitem* item = gelItem(c.gel);
    Gvrwin* w = show(item);
    {
      std::unique_ptr<CPrintImageReport> r = laidOut(w);
      EXPECT_EQ(r->m_dimensions.mCount(REPORT_FOOTER_ROWS), 3);
      EXPECT_EQ(r->m_dimensions.mCount(REPORT_HEADER_ROWS), 0);
      EXPECT_EQ(r->mContrastLine(), c.contrast);
      EXPECT_EQ(r->mExposureLine(), c.exposure);
      EXPECT_EQ(r->mFileLine(), "File: " + item->mGetFileName());
      EXPECT_EQ(r->mFont(), 2);
    }
    const std::string pdf = printed(w, std::string("printed_image_footers_") + c.gel.name + ".pdf");
    if (!have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    EXPECT_EQ(pdf_pages(pdf), 1);
    const std::string text = pdf_text(pdf, 1);
    EXPECT_NE(text.find("File: " + item->mGetFileName()), std::string::npos) << text;
    EXPECT_NE(text.find(c.contrast), std::string::npos) << text;
    EXPECT_NE(text.find(c.exposure), std::string::npos) << text;
    EXPECT_NE(text.find("Printed: "), std::string::npos) << text;
    EXPECT_NE(text.find("page 1 of 1"), std::string::npos) << text;
    // The lines in their rows, top to bottom.
    EXPECT_LT(text.find("File: "), text.find(c.contrast));
    EXPECT_LT(text.find(c.contrast), text.find("page 1 of 1"));
  }
}

// At the physical size the image is cut into tiles of the page's body:
// pages down from the heights, across from the widths, rounded up.
TEST_F(PrintedImage, TheActualSizeTilesTheGelOverPages) {
  struct Case {
    int bytes;
    double heights, widths;  // of the image in body heights and widths
    int down, across;
  } cases[] = {
      {1, 1.5, 0.9, 2, 1},
      {2, 2.5, 1.2, 3, 2},
      {2, 0.5, 0.5, 1, 1},
  };
  storeOptions(PRINT_IMAGE_NAME | PRINT_IMAGE_PAGE);
  double body_w = 0, body_h = 0;
  {
    Gvrwin* probe = show(gelItem({"probe", 1, 100, 100, 50, 50}));
    std::unique_ptr<CPrintImageReport> r = laidOut(probe);
    body_w = r->mTileWidth() / 10;
    body_h = r->mTileHeight() / 10;
  }
  // Letter paper less its margins, and less the header and footer rows down.
  EXPECT_GT(body_w, 150);
  EXPECT_LT(body_w, 215.9);
  EXPECT_GT(body_h, 200);
  EXPECT_LT(body_h, 279.4);
  for (const Case& c : cases) {
    const std::string name = "tiles" + std::to_string(c.bytes * 8) + "_" + std::to_string(c.down) + "x" +
                             std::to_string(c.across);
    SCOPED_TRACE(name);
    Wsitem* item = gelItem({name.c_str(), c.bytes, 300, 400, float(c.widths * body_w), float(c.heights * body_h)});
    Gvrwin* w = show(item);
    {
      std::unique_ptr<CPrintImageReport> r = laidOut(w);
      EXPECT_EQ(r->m_dimensions.mCount(REPORT_BODY_ROWS), c.down);
      EXPECT_EQ(r->m_dimensions.mCount(REPORT_BODY_COLUMNS), c.across);
      EXPECT_FALSE(r->mFittedForUnknownSize());
    }
    const std::string pdf = printed(w, "printed_image_" + name + ".pdf");
    const int pages = c.down * c.across;
    EXPECT_EQ(dialogs.asked.max_page, pages);
    if (!have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    EXPECT_EQ(pdf_pages(pdf), pages);
    for (int p = 1; p <= pages; ++p) {
      const std::string text = pdf_text(pdf, p);
      EXPECT_NE(text.find(item->mDisplayName()), std::string::npos) << p << ":\n" << text;
      EXPECT_NE(text.find("page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos)
          << text;
    }
  }
}

// An image without a physical extent has no actual size to tile by: it is
// printed fitted on one page, and the footer says so.
TEST_F(PrintedImage, AGelWithoutAnExtentPrintsFittedAndSaysSo) {
  for (int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    const std::string name = "no extent " + std::to_string(bytes * 8);
    Wsitem* item = gelItem({name.c_str(), bytes, 300, 400, 0, 0});
    Gvrwin* w = show(item);
    storeOptions(PRINT_IMAGE_NAME);
    {
      std::unique_ptr<CPrintImageReport> r = laidOut(w);
      EXPECT_TRUE(r->mFittedForUnknownSize());
      EXPECT_EQ(r->m_dimensions.mCount(REPORT_BODY_ROWS), 1);
      EXPECT_EQ(r->m_dimensions.mCount(REPORT_BODY_COLUMNS), 1);
      EXPECT_EQ(r->m_dimensions.mCount(REPORT_FOOTER_ROWS), 1);
    }
    const std::string pdf = printed(w, "printed_image_no_extent_" + std::to_string(bytes * 8) + ".pdf");
    if (!have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    EXPECT_EQ(pdf_pages(pdf), 1);
    const std::string text = pdf_text(pdf, 1);
    EXPECT_NE(text.find(kPrintImageUnknownSize), std::string::npos) << text;
    EXPECT_NE(text.find(name), std::string::npos) << text;
  }
  // Fitted by choice, it needs no such line.
  storeOptions(PRINT_IMAGE_FIT);
  std::unique_ptr<CPrintImageReport> r = laidOut(show(gelItem({"fitted", 1, 30, 40, 0, 0})));
  EXPECT_FALSE(r->mFittedForUnknownSize());
  EXPECT_EQ(r->m_dimensions.mCount(REPORT_FOOTER_ROWS), 0);
}

// A file line longer than its row is cut to what fits; a page narrower than
// six inches takes the small font.
TEST_F(PrintedImage, ALongFileLineIsCutAndASmallPageTakesTheSmallFont) {
  storeOptions(PRINT_IMAGE_FIT | PRINT_IMAGE_ACQUISITION);
  const std::string longest(180, 'g');
  Wsitem* item = gelItem({longest.c_str(), 2, 60, 80, 30, 40});
  Gvrwin* w = show(item);
  const std::string pdf = printed(w, "printed_image_long_name.pdf");
  if (have_poppler()) {
    const std::string text = pdf_text(pdf, 1);
    const size_t at = text.find("File: ggggggggggggggggggggggggggggggggggggggggggggggggggggggggg");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("File: " + item->mGetFileName()), std::string::npos) << "the whole line was printed";
  }
  printer_selection().settings.paper = kPaperA5;
  std::unique_ptr<CPrintImageReport> r = laidOut(w);
  EXPECT_EQ(r->mFont(), 0);
}

// The options set in the report window are stored at once: a new report
// starts with them.
TEST_F(PrintedImage, TheSettingsWindowStoresTheOptionsAtOnce) {
  storeOptions(kPrintImageDefaultOptions);
  Wsitem* item = gelItem({"settings", 1, 60, 80, 30, 40});
  Gvrwin* w = show(item);
  CommandRecord record{};
  record.code = kPrintImageSettingsCommand;
  record.window = w;
  ASSERT_EQ(print_image_settings_command(&record), 0);
  settle();
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  auto* r = dynamic_cast<CPrintImageReport*>(CReport::mOpenReports().front());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mCurrentMode(), REPORT_MODE_PREVIEW);
  EXPECT_EQ(r->mGetTitle(), "Print Settings For: " + item->mDisplayName());
  pnl* p = r->m_window->mGetRecord();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(r->m_window->mIsChecked(PIR_ID_FIT));
  EXPECT_TRUE(r->m_window->mIsChecked(PIR_ID_FILE_NAME));
  EXPECT_FALSE(r->m_window->mIsChecked(PIR_ID_ACTUAL_SIZE));
  plat::writePng(gvtest::testOutputPath("printed_image_settings.png"), plat::headless::windowPixels(p->window->win->handle));
  r->m_window->mSetChecked(PIR_ID_ACTUAL_SIZE, true);
  ptest::deliver(p, CE_ACTION, PIR_ID_ACTUAL_SIZE);
  r->m_window->mSetChecked(PIR_ID_PAGE_NUMBER, true);
  ptest::deliver(p, CE_ACTION, PIR_ID_PAGE_NUMBER);
  EXPECT_EQ(r->mOptions(), PRINT_IMAGE_NAME | PRINT_IMAGE_PAGE);
  CPrintImageReport next(w);
  EXPECT_EQ(next.mOptions(), PRINT_IMAGE_NAME | PRINT_IMAGE_PAGE);
  // A second "Print Settings..." for the same image shows the first window.
  ASSERT_EQ(print_image_settings_command(&record), -1);
  EXPECT_EQ(CReport::mOpenReports().size(), 2u);  // the open one and `next`
}

// Nothing to print and a print that never begins.
TEST_F(PrintedImage, NothingToPrintAndACancelledPrintAnswerMinusOne) {
  EXPECT_EQ(printReportNow(nullptr, nullptr), -1);
  CommandRecord record{};
  record.code = kPrintImageCommand;
  EXPECT_EQ(print_image_command(&record), -1);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "No image in this window to print.");
  Gvrwin* w = show(gelItem({"cancelled", 1, 60, 80, 30, 40}));
  dialogs.accept = false;
  EXPECT_EQ(printReportNow(new CPrintImageReport(w), w), -1);
  EXPECT_TRUE(CReport::mOpenReports().empty());
  // The job title is the image's name.
  std::string job;
  CPrintImageReport r(w);
  r.mGetJobTitle(&job);
  EXPECT_EQ(job, gvrwin_slot_item(w)->mDisplayName());
}

// The reports' services hand both commands to the program's function table.
TEST_F(PrintedImage, BothCommandsAreAddedWithTheReportsServices) {
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  auto handler = [&](int32_t code) -> fun_handler {
    for (int i = 0; i < count; ++i)
      if (rows[i].code == code) return rows[i].handler;
    return nullptr;
  };
  EXPECT_EQ(handler(kPrintImageCommand), &print_image_command);
  EXPECT_EQ(handler(kPrintImageSettingsCommand), &print_image_settings_command);
}

}  // namespace
