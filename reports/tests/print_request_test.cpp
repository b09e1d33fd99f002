// Print requests: the set-up from a format descriptor and defaults, the
// output dialog driven as a user would, the stream of each destination and
// the notices afterwards.
#include "reports/print_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/drives_backups.h"
#include "panels/panel_builder.h"
#include "reports/tests/report_fixture.h"
#include "testing/panel_run.h"
#include "window/commands/message_line.h"
#include "window/panels/panel_elements.h"

namespace {

// Answers the printer chooser with a fixed index and records the names.
struct PickingDialogs : rtest::ScriptedPrinterDialogs {
  // The index the chooser answers with. A test sets it before delivering the printer button, and
  // it counts into the names as they were offered.
  int pick = -1;
  std::vector<std::string> offered;
  int mChooseFromList(CPanel*, int32_t, const std::vector<std::string>& names) override {
    offered = names;
    return pick;
  }
};

// Reports that a message line window exists. Alerts raised through the commands collect in the
// inherited list that alert_texts reads.
struct LineCommands : wtest::FakeCommands {
  bool mMessageLineWindow() override { return true; }
};

// Puts scripted dialogs and fake commands in place of the user, then lets each test set up a
// request and, where it needs one, drive a real panel over it by delivering control events. The
// panel edits the test's request in place, so results are read from the request as well as from
// the controls.
class PrintRequests : public rtest::ReportTest {
 protected:
  // The base set-up runs first, then this fixture's own dialogs and commands are installed over
  // it. The request state is reset because the last chosen printer is remembered outside any
  // single request and would otherwise carry over between tests.
  void SetUp() override {
    ReportTest::SetUp();
    printer_set_dialogs(&picking);
    app_set_commands(&line);
    skel_msg_set_available(true);
    printRequestReset();
  }
  void TearDown() override {
    skel_msg_reset();
    printRequestReset();
    ReportTest::TearDown();
  }
  // Only the format and the allowed mask are set; the other fields keep what a new PrintRequest
  // holds, and tests that need a fixed or limited choice assign it afterwards.
  static PrintRequest descriptor(uint8_t format, uint8_t allowed) {
    PrintRequest d;
    d.format = format;
    d.allowed = allowed;
    return d;
  }
  // Opens the dialog modeless, so control returns to the test, which then delivers events itself.
  // The fixture owns the panel: the returned pointer is valid only until the next call of show.
  CPrintRequestPanel* show(PrintRequest* r, const PrintRequest& d, const PrintRequestExtra* extras = nullptr,
                           int count = 0, PrintRequestCallback cb = nullptr, void* data = nullptr) {
    panel_ = std::make_unique<CPrintRequestPanel>(r, "Output", extras, count, cb, data, d, 0);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    return panel_.get();
  }
  // Types as a user would: the text goes straight into the field's buffer, then the event makes
  // the panel read it. The copy has no length limit, so the text must fit the field. A failed
  // assertion here leaves only this helper, not the calling test.
  void type(CPanel* p, int32_t ident, const char* text, int32_t kind = CE_TEXT_RETURN) {
    pel* e = p->mGetRecord()->mFindPel(ident);
    ASSERT_TRUE(e && e->text_address);
    std::strcpy(e->text_address, text);
    ptest::deliver(p->mGetRecord(), kind, ident);
  }
  // Alerts accumulate over a test, so the list is cleared before a step whose alerts are to be
  // compared exactly.
  std::vector<std::string> alert_texts() const {
    std::vector<std::string> out;
    for (const auto& a : line.alerts) out.push_back(a.message);
    return out;
  }

  PickingDialogs picking;
  LineCommands line;
  // Declared after the dialogs and commands, so it is destroyed before them.
  std::unique_ptr<CPrintRequestPanel> panel_;
};

// The mask keeps only the default's common bits: 10 & 2 gives 2, while 2 & 8 gives 0. A mask of 0
// sets no limit, so the default 8 passes through unchanged.
TEST_F(PrintRequests, SetUpCombinesDescriptorAndDefaults) {
  struct Case {
    uint8_t allowed, destination, expected;
  };
  // Printer, disk and floppy with a printer default; file and clipboard
  // with a file default; no default: the mask itself; a default outside the
  // mask: nothing.
  for (const Case& c : {Case{7, 1, 1}, Case{10, 2, 2}, Case{10, 0, 10}, Case{2, 8, 0}, Case{0, 8, 8}}) {
    PrintRequest d = descriptor(PRINT_FORMAT_TEXT, c.allowed), s, r;
    s.destination = c.destination;
    ASSERT_TRUE(printRequestSetUp(&r, d, s));
    EXPECT_EQ(r.destination, c.expected) << int(c.allowed) << "/" << int(c.destination);
    // The mask is carried over as it stands, even when no destination is left.
    EXPECT_EQ(r.allowed, c.allowed);
  }
  // A file allowed: the defaults' place, else data.out in the start folder.
  PrintRequest d = descriptor(PRINT_FORMAT_TEXT, PRINT_ALLOW_FILE), s, r;
  ASSERT_TRUE(printRequestSetUp(&r, d, s));
  EXPECT_EQ(r.file_name, "data.out");
  EXPECT_EQ(r.directory, dir_start());
  s.directory = "/srv/out";
  s.file_name = "gels.txt";
  // The same request is set up again, so the fallback place from the first call must be
  // overwritten.
  ASSERT_TRUE(printRequestSetUp(&r, d, s));
  EXPECT_EQ(r.directory, "/srv/out");
  EXPECT_EQ(r.file_name, "gels.txt");
}

// The choices are bits, 1 for commas and 2 for tabs, with 0x80 marking a fixed one. 3 & 1 leaves
// commas; 0x82 against 1, or 1 against 2, has no choice in common and ends as tabs.
TEST_F(PrintRequests, SeparatorChoiceEndsAsTabsOrCommas) {
  struct Case {
    uint8_t format_choice, default_choice;
    const char* separator;
  };
  // Nothing chosen anywhere, or a fixed choice that excludes the default:
  // tabs; commas where both allow them.
  for (const Case& c : {Case{0, 0, "\t"}, Case{0, 1, ","}, Case{0x82, 1, "\t"}, Case{3, 1, ","}, Case{1, 2, "\t"}}) {
    PrintRequest d = descriptor(PRINT_FORMAT_SPREADSHEET, PRINT_ALLOW_FILE), s, r;
    d.separator_choice = c.format_choice;
    s.separator_choice = c.default_choice;
    ASSERT_TRUE(printRequestSetUp(&r, d, s));
    // The set-up settles the choice; the separator and line end are read as text only after this
    // call.
    printRequestFinish(&r);
    EXPECT_EQ(r.separator, c.separator) << int(c.format_choice) << "/" << int(c.default_choice);
    EXPECT_EQ(r.line_end, "\r\n");
  }
}

TEST_F(PrintRequests, PrintingTakesCopiesOrientationAndPrinter) {
  // The second argument is the index of the default printer, here "colour".
  plat::overridePrinters({"laser-2", "colour"}, 1);
  // The last fallback: the first values that neither the descriptor nor the defaults decide come
  // from here, as the 4 copies in the second case.
  printer_selection().settings.copies = 4;
  printer_selection().settings.landscape = true;
  struct Case {
    int16_t format_copies, default_copies;
    uint8_t format_orientation, default_orientation;
    int16_t copies;
    uint8_t orientation;
  };
  // Copies fixed (-1) give one whatever the rest says; without any, the
  // printer's; a fixed portrait wins over a landscape default.
  for (const Case& c : {Case{-1, 5, 0, 0, 1, PRINT_LANDSCAPE}, Case{0, 0, 0, 0, 4, PRINT_LANDSCAPE},
                        Case{0, 9, 0x81, 2, 9, PRINT_PORTRAIT}, Case{2, 9, 3, 1, 2, PRINT_PORTRAIT}}) {
    // A descriptor's own count beats the default, so 2 against 9 gives 2, while 0 leaves the
    // default's 9. Orientation 3 allows both, and the default 1 then picks portrait.
    PrintRequest d = descriptor(PRINT_FORMAT_POSTSCRIPT, PRINT_ALLOW_PRINTER), s, r;
    d.copies = c.format_copies;
    s.copies = c.default_copies;
    d.orientation = c.format_orientation;
    s.orientation = c.default_orientation;
    ASSERT_TRUE(printRequestSetUp(&r, d, s));
    EXPECT_EQ(r.copies, c.copies);
    EXPECT_EQ(r.orientation, c.orientation);
    // Must stop the test on failure, since the next checks dereference the mode block.
    ASSERT_TRUE(r.mode);
    EXPECT_EQ(r.mode->settings.copies, c.copies) << "the block follows the request";
    EXPECT_EQ(r.mode->settings.landscape, c.orientation == PRINT_LANDSCAPE);
  }
  // The printer: the defaults', else the last chosen, else the default one.
  PrintRequest d = descriptor(PRINT_FORMAT_POSTSCRIPT, PRINT_ALLOW_PRINTER), s, r;
  ASSERT_TRUE(printRequestSetUp(&r, d, s));
  EXPECT_EQ(r.printer, "colour");
  r.printer = "laser-2";
  // Finishing is what records the printer. The requests set up above were never finished, so until
  // now the default printer was used.
  printRequestFinish(&r);
  EXPECT_EQ(printRequestLastPrinter(), "laser-2");
  PrintRequest again;
  ASSERT_TRUE(printRequestSetUp(&again, d, s));
  EXPECT_EQ(again.printer, "laser-2");
  // A printer named in the defaults outranks the remembered "laser-2".
  s.printer = "colour";
  ASSERT_TRUE(printRequestSetUp(&again, d, s));
  EXPECT_EQ(again.printer, "colour");
  // Printing without the printer allowed cannot be set up.
  PrintRequest no_printer;
  EXPECT_FALSE(printRequestSetUp(&no_printer, descriptor(PRINT_FORMAT_POSTSCRIPT, PRINT_ALLOW_FILE), s));
}

TEST_F(PrintRequests, PrinterDialogControlsFollowTheDescriptor) {
  plat::overridePrinters({"laser-2", "Colour", "archive"}, 0);
  PrintRequest d = descriptor(PRINT_FORMAT_POSTSCRIPT, PRINT_ALLOW_PRINTER), s, r;
  // Fixed greys both orientation buttons, yet the portrait one still shows as checked.
  d.orientation = PRINT_ORIENTATION_FIXED | PRINT_PORTRAIT;
  ASSERT_TRUE(printRequestSetUp(&r, d, s));
  CPrintRequestPanel* p = show(&r, d);
  EXPECT_FALSE(p->mIsEnabled(PRQ_ID_PORTRAIT));
  EXPECT_FALSE(p->mIsEnabled(PRQ_ID_LANDSCAPE));
  EXPECT_TRUE(p->mIsEnabled(PRQ_ID_COPIES));
  EXPECT_TRUE(p->mIsChecked(PRQ_ID_PORTRAIT));
  EXPECT_EQ(std::string(p->mGetRecord()->mFindPel(PRQ_ID_PRINTER_NAME)->text), "laser-2");
  // Copies: 1 to 100; anything else keeps the old value after the alert.
  for (const char* bad : {"0", "101", "many"}) {
    line.alerts.clear();
    // The refused text is also replaced in the field, so the buffer shows the request's old count
    // again.
    type(p, PRQ_ID_COPIES, bad);
    EXPECT_EQ(alert_texts(), std::vector<std::string>{"Copies from 1 to 100."}) << bad;
    EXPECT_EQ(r.copies, 1);
    EXPECT_STREQ(p->mGetRecord()->mFindPel(PRQ_ID_COPIES)->text_address, "1");
  }
  // Leaving by a commit event must apply the value just as the return event does.
  type(p, PRQ_ID_COPIES, "12", CE_TEXT_COMMIT);
  EXPECT_EQ(r.copies, 12);
  // Landscape from the printer's properties, against a fixed portrait.
  line.alerts.clear();
  // Scripts what the properties dialog will answer. The fixed orientation only disables the
  // panel's buttons: a landscape set here is still taken into the request, with a warning, and 3
  // copies replace the 12.
  picking.printer = "laser-2";
  picking.settings.landscape = true;
  picking.settings.copies = 3;
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_PROPERTIES);
  ASSERT_EQ(line.alerts.size(), 1u);
  EXPECT_EQ(line.alerts[0].message, "Orientation Changed");
  EXPECT_EQ(line.alerts[0].detail, "This report is intended to be printed in portrait format.\nSome parts may not fit.");
  EXPECT_EQ(r.orientation, PRINT_LANDSCAPE);
  EXPECT_EQ(r.copies, 3);
  EXPECT_TRUE(p->mIsChecked(PRQ_ID_LANDSCAPE));
  // The chooser offers the printers sorted ignoring case.
  picking.pick = 1;
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_PRINTER);
  // A plain byte order would put "Colour" before "archive". The PDF printer is offered besides the
  // three overridden ones.
  EXPECT_EQ(picking.offered, (std::vector<std::string>{"archive", "Colour", "laser-2", plat::kPdfPrinterName}));
  EXPECT_EQ(r.printer, "Colour");
  EXPECT_EQ(std::string(p->mGetRecord()->mFindPel(PRQ_ID_PRINTER_NAME)->text), "Colour");
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_OK);
  EXPECT_EQ(p->mModalResult(), 0);
}

TEST_F(PrintRequests, FixedCopiesAndOneOrientationDisableTheirControls) {
  PrintRequest d = descriptor(PRINT_FORMAT_POSTSCRIPT, PRINT_ALLOW_PRINTER), s, r;
  d.copies = PRINT_COPIES_FIXED;
  // One orientation without the fixed bit greys only the other button, unlike a fixed one, which
  // greys both.
  d.orientation = PRINT_LANDSCAPE;
  s.copies = 7;
  ASSERT_TRUE(printRequestSetUp(&r, d, s));
  EXPECT_EQ(r.copies, 1);
  CPrintRequestPanel* p = show(&r, d);
  EXPECT_FALSE(p->mIsEnabled(PRQ_ID_COPIES));
  EXPECT_FALSE(p->mIsEnabled(PRQ_ID_PORTRAIT));
  EXPECT_TRUE(p->mIsEnabled(PRQ_ID_LANDSCAPE));
}

TEST_F(PrintRequests, TextDialogChoosesSeparatorAndDestination) {
  PrintRequest d = descriptor(PRINT_FORMAT_TEXT, PRINT_ALLOW_FILE | PRINT_ALLOW_CLIPBOARD), s, r;
  s.destination = PRINT_DEST_FILE;
  ASSERT_TRUE(printRequestSetUp(&r, d, s));
  CPrintRequestPanel* p = show(&r, d);
  EXPECT_TRUE(p->mIsChecked(PRQ_ID_TABS));
  EXPECT_TRUE(p->mIsChecked(PRQ_ID_FILE));
  EXPECT_FALSE(p->mIsChecked(PRQ_ID_CLIPBOARD));
  EXPECT_EQ(p->mGetRecord()->mFindPel(PRQ_ID_PRINTER), nullptr) << "no printer group for text";
  // Each choice is written to the request at once, without waiting for OK.
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_COMMAS);
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_CLIPBOARD);
  EXPECT_EQ(r.separator_choice, PRINT_SEPARATOR_COMMAS);
  EXPECT_EQ(r.destination, PRINT_DEST_CLIPBOARD);
  EXPECT_FALSE(p->mIsChecked(PRQ_ID_FILE));
  // Escape and the close box leave the dialog open; Cancel ends it.
  ptest::deliver(p->mGetRecord(), CE_ESCAPE, 0);
  ptest::deliver(p->mGetRecord(), CE_QUIT, 0);
  EXPECT_NE(p->mModalResult(), -1);
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_CANCEL);
  EXPECT_EQ(p->mModalResult(), -1);
  // The end of the event loop ends it as cancelled.
  p->mSetModalResult(0);
  // The last argument tells the end of the loop from the close box, which sends the same event
  // kind. The result was set back to 0 above so that this event alone must produce the -1.
  ptest::deliver(p->mGetRecord(), CE_QUIT, 0, 0, CE_QUIT_LOOP);
  EXPECT_EQ(p->mModalResult(), -1);
  // A fixed separator greys the whole group.
  PrintRequest fixed = descriptor(PRINT_FORMAT_TEXT, PRINT_ALLOW_FILE);
  fixed.separator_choice = PRINT_CHOICE_FIXED | PRINT_SEPARATOR_TABS;
  PrintRequest r2;
  ASSERT_TRUE(printRequestSetUp(&r2, fixed, s));
  // The pointer must be taken anew, because show destroys the earlier panel.
  p = show(&r2, fixed);
  EXPECT_FALSE(p->mIsEnabled(PRQ_ID_COMMAS));
  EXPECT_FALSE(p->mIsEnabled(PRQ_ID_TABS));
  EXPECT_FALSE(p->mIsEnabled(PRQ_ID_CLIPBOARD)) << "the clipboard is not allowed";
}

// Records the order of callback calls. The log arrives through the data pointer, and a call
// without an event is stored with identifier 0.
struct CallbackLog {
  std::vector<std::pair<int, int32_t>> calls;
  static void record(int stage, CPanel*, const ControlEvent* event, void* data) {
    static_cast<CallbackLog*>(data)->calls.push_back({stage, event ? event->ident : 0});
  }
};

TEST_F(PrintRequests, CallerExtrasComeFirstAndTheirEventsReachTheCallback) {
  constexpr int32_t kExtraToggle = 500;
  PrintRequestExtra extra = [](PanelBuilder& b) { b.mAddCheckBox(kExtraToggle, ROW_NEW, "Matched only", 0); };
  PrintRequest d = descriptor(PRINT_FORMAT_SPREADSHEET, PRINT_ALLOW_FILE), s, r;
  ASSERT_TRUE(printRequestSetUp(&r, d, s));
  CallbackLog log;
  CPrintRequestPanel* p = show(&r, d, &extra, 1, &CallbackLog::record, &log);
  ASSERT_NE(p->mGetRecord()->mFindPel(kExtraToggle), nullptr);
  ASSERT_NE(p->mGetRecord()->mFindPel(PRQ_ID_EXTRAS_RULE), nullptr);
  ptest::deliver(p->mGetRecord(), CE_ACTION, kExtraToggle);
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_TABS);
  ptest::deliver(p->mGetRecord(), CE_ACTION, PRQ_ID_SEPARATOR_FRAME);
  // The tabs button and the separator frame are the panel's own controls, so their events stay
  // inside it; only the built stage and the caller's toggle are reported.
  EXPECT_EQ(log.calls, (std::vector<std::pair<int, int32_t>>{{PRQ_CALLBACK_BUILT, 0}, {PRQ_CALLBACK_EVENT, kExtraToggle}}));
  // The out-of-memory close ends the dialog without a request.
  ptest::deliver(p->mGetRecord(), CE_NO_MEMORY, 0);
  EXPECT_EQ(p->mModalResult(), -1);
}

TEST_F(PrintRequests, DialogRefusesUnknownFormatsAndSkipsItForPlainFiles) {
  PrintRequest s;
  EXPECT_EQ(printRequestDialogBasic("Export", descriptor(9, PRINT_ALLOW_FILE), s, 0, nullptr), nullptr);
  EXPECT_EQ(printRequestDialogBasic("Export", descriptor(0, PRINT_ALLOW_FILE), s, 0, nullptr), nullptr);
  // Images and binary files that may go to a file show no dialog.
  for (uint8_t format : {PRINT_FORMAT_BINARY, PRINT_FORMAT_TIFF, PRINT_FORMAT_JPEG}) {
    // No events are scripted: the call must return a ready request by itself, and the handle takes
    // ownership of it.
    PrintRequestHandle r(printRequestDialogBasic("Export", descriptor(format, PRINT_ALLOW_FILE), s, 0, nullptr));
    ASSERT_TRUE(r) << int(format);
    EXPECT_EQ(r->destination, PRINT_DEST_FILE);
    EXPECT_EQ(r->format, format);
  }
}

TEST_F(PrintRequests, FloppyAndDiskFilesAreWrittenThroughTheSaveDialog) {
  const std::string old_text = "the old contents\n";
  for (uint8_t destination : {PRINT_DEST_FILE, PRINT_DEST_FLOPPY}) {
    const std::string path = dir.path("spots " + std::to_string(destination) + ".txt");
    { std::ofstream(path) << old_text; }
    PrintRequestHandle r(printRequestNew());
    r->destination = destination;
    r->format = PRINT_FORMAT_TEXT;
    r->separator_choice = PRINT_SEPARATOR_COMMAS;
    r->file_name = "data.out";
    // The answer must be scripted before the stream is opened, because opening asks for the place.
    // The chosen path then replaces "data.out" and is split into directory and name in the
    // request.
    answer_save(path);
    OutputStreamHandle stream(printRequestOpenStream(r.get(), "Basic Export Experiment", nullptr));
    ASSERT_TRUE(stream) << int(destination);
    EXPECT_EQ(stream->kind, STREAM_FILE);
    EXPECT_EQ(r->directory, dir.root());
    EXPECT_EQ(r->file_name, "spots " + std::to_string(destination) + ".txt");
    // Opening also finishes the request: the test never calls printRequestFinish, yet the
    // separator is ready for the write below.
    EXPECT_EQ(r->separator, ",");
    {
      // The writer works on the stream's raw pointer, so its scope ends before the stream is
      // freed.
      CFileDest out(stream.get());
      ASSERT_TRUE(out.mWrite(("a" + r->separator + "b" + r->line_end).c_str()));
    }
    // Until the stream ends the old file stays whole.
    EXPECT_EQ(read_file_text(path), old_text);
    // Ending the stream puts the new contents in place. Releasing the handle first keeps it from
    // freeing the stream a second time.
    EXPECT_EQ(stream_free(stream.release(), false), 0);
    EXPECT_EQ(read_file_text(path), "a,b\r\n");
  }
  // A cancelled Save As and an unknown destination open nothing.
  PrintRequestHandle r(printRequestNew());
  r->destination = PRINT_DEST_FILE;
  plat::scriptDialogCancel();
  EXPECT_EQ(printRequestOpenStream(r.get(), "x", nullptr), nullptr);
  // The code 5 matches no destination, so no stream results.
  r->destination = 5;
  EXPECT_EQ(printRequestOpenStream(r.get(), "x", nullptr), nullptr);
  EXPECT_EQ(printRequestOpenStream(nullptr, "x", nullptr), nullptr);
  r->destination = PRINT_DEST_CLIPBOARD;
  OutputStreamHandle clip(printRequestOpenStream(r.get(), "x", nullptr));
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->clipboard);
  EXPECT_EQ(printRequestFilters(PRINT_FORMAT_SPREADSHEET),
            (std::vector<std::pair<std::string, std::string>>{{"Spreadsheet File", ".xls"}, {"Text File", ".txt"}}));
  // A format without filters of its own falls back to the generic pair.
  EXPECT_EQ(printRequestFilters(42), (std::vector<std::pair<std::string, std::string>>{{"Generic File", ".dat"}}));
}

TEST_F(PrintRequests, NotifySaysWhereTheOutputWent) {
  struct Case {
    int destination;
    const char* name;
    const char* text;
  };
  for (const Case& c : {Case{1, nullptr, "The report has been sent to the printer."},
                        Case{2, "Cut list", "Cut list has been saved on disk."},
                        Case{3, nullptr, "The report has been saved on floppy."},
                        Case{8, nullptr, "The report has been saved to the clipboard."}}) {
    // Cleared for each case so that a text left by the one before cannot satisfy the check.
    skel_msg_reset();
    skel_msg_set_available(true);
    printRequestNotify(c.destination, false, c.name, nullptr);
    ASSERT_NE(skel_msg_text(), nullptr) << c.destination;
    EXPECT_STREQ(skel_msg_text(), c.text);
  }
  skel_msg_reset();
  skel_msg_set_available(true);
  printRequestNotify(5, false, nullptr, nullptr);
  EXPECT_EQ(skel_msg_text(), nullptr);
  // A cancelled output is reported by an alert, and its text leaves the destination out.
  printRequestNotify(2, true, nullptr, nullptr);
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"The report has been cancelled."});
}

}  // namespace
