/*
 * Settles where and how a report is put out: it builds a request from what a format allows and a
 * caller prefers, lets the user change it in a panel and opens the matching stream.
 * printRequestSetUp merges the two descriptions, CPrintRequestPanel edits the result in place, and
 * printRequestFinish derives the separator and line end. Orientation and copies are held twice, in
 * the request and in its mode block, and write_block and read_block carry them across.
 * printRequestOpenStream asks for a file name only when the output goes to a file. The last
 * printer is shared by all requests.
 */
#include "reports/print_request.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <strings.h>

#include "foundation/debug_log.h"
#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "platform/printing.h"
#include "reports/print_dialogs.h"
#include "reports/printers.h"
#include "shell/help_engine.h"
#include "window/commands/message_line.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"

namespace {

// What the dialogs remember for the whole run, never on disk.
struct PrintRequestState {
  // Set by printRequestFinish and used by printRequestSetUp when the defaults name no printer.
  std::string last_printer;
  void reset() { *this = PrintRequestState(); }
};
PrintRequestState& state() {
  static PrintRequestState s;
  return s;
}

constexpr const char* kDefaultFileName = "data.out";
constexpr const char* kDefaultDocument = "The report";
constexpr const char* kAllocationTag = "HA";
constexpr const char* kLineEnd = "\r\n";
// Masks a combined choice down to its low four bits, so that flags above them do not end up in the
// request.
constexpr uint8_t kLowBits = 0x0f;

// As in the other dialogs, a group number must not be 0, or report_select_clicked_radio would
// ignore the click.
enum : int { RADIO_ORIENTATION = 1, RADIO_SEPARATOR = 2, RADIO_DESTINATION = 3 };
constexpr int kButtonGroup = 7;

bool is_text_format(uint8_t format) { return format == PRINT_FORMAT_TEXT || format == PRINT_FORMAT_SPREADSHEET; }
bool allows_file(uint8_t allowed) { return allowed & (PRINT_ALLOW_FILE | PRINT_ALLOW_FLOPPY); }

// Empty when no listed printer is marked as the default.
std::string default_printer_name() {
  for (const plat::PrinterInfo& p : plat::listPrinters())
    if (p.isDefault) return p.name;
  return {};
}

void alert(int kind, const char* message, const char* detail = nullptr) {
  app_commands().mAlert(kind, message, detail, nullptr);
}

// The orientation and copies the mode block says.
uint8_t block_orientation(const PrinterModeBlock& m) { return m.settings.landscape ? PRINT_LANDSCAPE : PRINT_PORTRAIT; }

// Carries the request's orientation and copies into the mode block, which is what the printer and
// the settings panel are given. Without a block there is nothing to do. It has to follow each
// change of the request that the block should show; read_block goes the other way.
void write_block(PrintRequest* r) {
  if (!r->mode) return;
  r->mode->settings.landscape = r->orientation == PRINT_LANDSCAPE;
  r->mode->settings.copies = std::max<int>(r->copies, PRINT_COPIES_MIN);
}

// The block read back into the request; with a format descriptor, a change
// against a fixed orientation is pointed out (and taken all the same).
void read_block(PrintRequest* r, const PrintRequest* format) {
  if (!r->mode) return;
  const uint8_t previous = r->orientation;
  const uint8_t now = block_orientation(*r->mode);
  // The alert needs three things at once: the orientation changed, the format fixes one, and the
  // new one is not that one. If a format fixed to landscape comes back from the settings as
  // portrait, the user is told so; changing back to landscape is silent.
  if (format && now != previous && (format->orientation & PRINT_ORIENTATION_FIXED) &&
      (format->orientation & kLowBits) != now) {
    char text[160];
    std::snprintf(text, sizeof text, "This report is intended to be printed in %s format.\nSome parts may not fit.",
                  (format->orientation & PRINT_LANDSCAPE) ? "landscape" : "portrait");
    alert(ALERT_ALERT, "Orientation Changed", text);
  }
  r->orientation = now;
  // The block counts copies in an int and the request in 16 bits, so the clamp has to come before
  // the cast.
  r->copies = int16_t(std::clamp<int>(r->mode->settings.copies, PRINT_COPIES_MIN, INT16_MAX));
}

std::string join_path(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : path_join(directory, name);
}

}  // namespace

// ---- the record ----

PrintRequest* printRequestNew() { return new (std::nothrow) PrintRequest(); }

// Returns null so that a caller can free a request and clear its pointer in one assignment. A null
// request is allowed.
PrintRequest* printRequestFree(PrintRequest* request) {
  delete request;
  return nullptr;
}

// Merges what a format allows (d) with what a caller prefers (s), as bit sets in which 0 means
// nothing stated. With d = 3, s = 2 gives 2 and s = 0 gives 3; with d = 0, s is taken whole. If
// both are stated but share no bit the result is 0, and the callers that need a choice put their
// own default there.
uint8_t printRequestCombine(uint8_t d, uint8_t s) {
  if (d == 0) return s;
  if (s != 0) return d & s;
  return d;
}

void printRequestFillModeBlock(PrintRequest* request) {
  // The selection always holds settings: those of the default printer until
  // a dialog chooses another.
  PrinterModeBlock block;
  // The whole block is replaced and only the dither is carried over. Orientation and copies
  // therefore become those of the printer selection, and a caller that wants to keep the request's
  // own has to run write_block afterwards.
  block.settings = printer_selection().settings;
  if (request->mode) block.dither = request->mode->dither;
  request->mode = block;
}

// Fills r from the format descriptor d and the caller's defaults s. The printer part has to come
// before the format part, because PostScript takes its fallback orientation and copies from the
// mode block made there.
bool printRequestSetUp(PrintRequest* r, const PrintRequest& d, const PrintRequest& s) {
  // A preferred destination survives only if the format allows it; without a preference the
  // allowed bits themselves are stored.
  r->destination = printRequestCombine(d.allowed, s.destination) & kLowBits;
  r->allowed = d.allowed;
  if (d.allowed & PRINT_ALLOW_PRINTER) {
    // The caller's printer goes first, then the last one used in this run, then the system's
    // default. The name stays empty if none of them exists.
    if (!s.printer.empty())
      r->printer = s.printer;
    else if (!state().last_printer.empty())
      r->printer = state().last_printer;
    else
      r->printer = default_printer_name();
    printRequestFillModeBlock(r);
  }
  if (allows_file(d.allowed)) {
    r->directory = !s.directory.empty() ? s.directory : std::string(dir_start());
    r->file_name = !s.file_name.empty() ? s.file_name : kDefaultFileName;
  }
  r->format = d.format;
  if (r->format == PRINT_FORMAT_POSTSCRIPT) {
    // The block exists only if the format allows the printer, so a PostScript format without that
    // permission is refused here.
    if (!r->mode) {
      dbg_printf("Printing error:  PS format but printer not enabled.\n");
      return false;
    }
    const uint8_t block = block_orientation(*r->mode);
    // The caller's orientation is tried first, else the one in the block. If the format shares no
    // bit with it, portrait is used: a format that allows only portrait, with landscape preferred,
    // combines to 0 and ends as portrait.
    uint8_t o = printRequestCombine(d.orientation, s.orientation ? s.orientation : block) & kLowBits;
    r->orientation = o ? o : uint8_t(PRINT_PORTRAIT);
    // The first count that is not 0 wins, in the order format, defaults, block. With 0 in the
    // format, 3 in the defaults and 1 in the block, the request gets 3 copies.
    int copies = d.copies != 0 ? d.copies : s.copies != 0 ? s.copies : r->mode->settings.copies;
    r->copies = int16_t(std::clamp<int>(copies, PRINT_COPIES_MIN, INT16_MAX));
    // From here on the block agrees with the request again.
    write_block(r);
  } else {
    // Without a common choice tabs are used. Both bits may stay set when the format allows both
    // and the caller prefers none; printRequestFinish then takes tabs, because it tests for commas
    // alone.
    uint8_t c = printRequestCombine(d.separator_choice, s.separator_choice) & kLowBits;
    r->separator_choice = c ? c : uint8_t(PRINT_SEPARATOR_TABS);
  }
  return true;
}

// Runs when the dialog is accepted and again when the stream is opened, so it must give the same
// result when repeated. A cancelled dialog does not get here, and so does not change the
// remembered printer.
void printRequestFinish(PrintRequest* r) {
  if (!r) return;
  if (is_text_format(r->format)) {
    r->line_end = kLineEnd;
    r->separator = r->separator_choice == PRINT_SEPARATOR_COMMAS ? "," : "\t";
  }
  if (!r->printer.empty()) state().last_printer = r->printer;
  // A block without a dither gets the coarse one; a dither already chosen is left alone.
  if (r->mode && r->mode->dither == PRINT_DITHER_NONE) r->mode->dither = PRINT_DITHER_COARSE;
}

const std::string& printRequestLastPrinter() { return state().last_printer; }
void printRequestReset() { state().reset(); }

// ---- the printer chooser ----

std::string printRequestChoosePrinter(CPanel* panel, int32_t anchor) {
  std::vector<std::string> names;
  for (const plat::PrinterInfo& p : plat::listPrinters()) names.push_back(p.name);
  if (names.empty()) {
    alert(ALERT_ALERT, "No printers are installed.");
    return {};
  }
  // The sort comes before the chooser, since the index it returns is looked up in this same
  // vector. Upper and lower case sort together.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  const int chosen = printer_dialogs().mChooseFromList(panel, anchor, names);
  // A cancelled list or an index out of range gives an empty name, which mChoosePrinter takes as
  // no change.
  return chosen >= 0 && chosen < int(names.size()) ? names[size_t(chosen)] : std::string();
}

// ---- the dialog ----

CPrintRequestPanel::CPrintRequestPanel(PrintRequest* request, const char* title, const PrintRequestExtra* extras,
                                       int extra_count, PrintRequestCallback callback, void* data,
                                       const PrintRequest& format, int32_t help_topic)
    : m_request(request),
      m_title(title ? title : ""),
      m_callback(callback),
      m_data(data),
      m_format(format),
      m_help_topic(help_topic) {
  // A null array counts as no extras, whatever the count says.
  for (int i = 0; extras && i < extra_count; ++i) m_extras.push_back(extras[i]);
}

void CPrintRequestPanel::mBuildControls() {
  PanelBuilder root(this);
  root.mAddFrame(PRQ_ID_HEAD, ROW_NEW);
  // The extras add their controls to the root frame, above the rule and the format's own controls.
  // An empty function is skipped.
  for (const PrintRequestExtra& extra : m_extras)
    if (extra) extra(root);
  if (!m_extras.empty()) root.mAddHorizontalSeparator(PRQ_ID_EXTRAS_RULE, ROW_NEW, 0, 0);
  const uint8_t format = m_format.format;
  // PostScript gets printer, orientation and copies, the text formats get separator and
  // destination. Other formats show only the extras and the answer buttons.
  if (format == PRINT_FORMAT_POSTSCRIPT) {
    PanelBuilder printer = root.mAddFrame(PRQ_ID_PRINTER_GROUP, ROW_NEW);
    printer.mAddButton(PRQ_ID_PRINTER, ROW_NEW, "Printer", 0);
    printer.mAddValueLabel(PRQ_ID_PRINTER_NAME, ROW_SAME, m_printer_text, 0);
    // The name is filled in only after the build and can change while the panel is open, so the
    // label's width is set in characters and not taken from the text.
    PanelBuilder(printer, PRQ_ID_PRINTER_NAME).mSetWidthInChars(kPrinterNameChars);
    printer.mAddButton(PRQ_ID_PROPERTIES, ROW_SAME, "Properties", 0);
    root.mAddLabel(PRQ_ID_ORIENTATION_LABEL, ROW_NEW, "Orientation");
    PanelBuilder orientation = root.mAddFrame(PRQ_ID_ORIENTATION, ROW_SAME);
    orientation.mAddRadioButton(PRQ_ID_PORTRAIT, ROW_NEW, "Portrait", RADIO_ORIENTATION, 0);
    orientation.mAddRadioButton(PRQ_ID_LANDSCAPE, ROW_SAME, "Landscape", RADIO_ORIENTATION, 0);
    root.mAddLabel(PRQ_ID_COPIES_LABEL, ROW_NEW, "Copies");
    root.mAddTextInput(PRQ_ID_COPIES, ROW_SAME, m_copies_text, sizeof m_copies_text, kCopiesChars);
  } else if (is_text_format(format)) {
    PanelBuilder separators = root.mAddFrame(PRQ_ID_SEPARATOR_FRAME, ROW_NEW);
    separators.mAddLabel(PRQ_ID_SEPARATOR_LABEL, ROW_NEW, "Field Separators");
    PanelBuilder choice = separators.mAddFrame(PRQ_ID_SEPARATORS, ROW_NEW);
    choice.mAddRadioButton(PRQ_ID_COMMAS, ROW_NEW, "Commas (1-2-3 format)", RADIO_SEPARATOR, 0);
    choice.mAddRadioButton(PRQ_ID_TABS, ROW_NEW, "Tabs (Excel format)", RADIO_SEPARATOR, 0);
    PanelBuilder destination = root.mAddFrame(PRQ_ID_DESTINATION_FRAME, ROW_NEW);
    destination.mAddLabel(PRQ_ID_DESTINATION_LABEL, ROW_NEW, "Export Destination");
    destination.mAddRadioButton(PRQ_ID_FILE, ROW_NEW, "File", RADIO_DESTINATION, 0);
    destination.mAddRadioButton(PRQ_ID_CLIPBOARD, ROW_SAME, "Clipboard", RADIO_DESTINATION, 0);
  }
  root.mAddButton(PRQ_ID_OK, ROW_NEW, "OK", kButtonGroup);
  root.mAddButton(PRQ_ID_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  root.mAddButton(PRQ_ID_HELP, ROW_SAME, "Help", kButtonGroup);
  // Only a default control is set. "Cancel" works through its own event in mOnControlEvent.
  mSetDefaultControl(PRQ_ID_OK);
}

// Turns off what the format does not permit, then shows the request, then calls the callback. The
// callback comes last so that it finds a complete panel and its changes are not overwritten by the
// filling.
void CPrintRequestPanel::mAfterBuild() {
  mSetTitle(m_title.c_str());
  const PrintRequest& d = m_format;
  if (d.format == PRINT_FORMAT_POSTSCRIPT) {
    // A fixed orientation turns off the whole group, label included. Otherwise the bits are the
    // set of allowed orientations, and 0 sets no limit.
    if (d.orientation & PRINT_ORIENTATION_FIXED) {
      for (int32_t id : {PRQ_ID_ORIENTATION_LABEL, PRQ_ID_ORIENTATION, PRQ_ID_PORTRAIT, PRQ_ID_LANDSCAPE})
        mEnableControl(id, false);
    } else if (d.orientation != 0) {
      if (!(d.orientation & PRINT_PORTRAIT)) mEnableControl(PRQ_ID_PORTRAIT, false);
      if (!(d.orientation & PRINT_LANDSCAPE)) mEnableControl(PRQ_ID_LANDSCAPE, false);
    }
    if (d.copies == PRINT_COPIES_FIXED) mEnableControl(PRQ_ID_COPIES, false);
  } else if (is_text_format(d.format)) {
    // The separators follow the same scheme as the orientation: a fixed choice, a set of allowed
    // ones, or 0 for no limit.
    if (d.separator_choice & PRINT_CHOICE_FIXED) {
      for (int32_t id : {PRQ_ID_SEPARATOR_LABEL, PRQ_ID_SEPARATORS, PRQ_ID_COMMAS, PRQ_ID_TABS})
        mEnableControl(id, false);
    } else if (d.separator_choice != 0) {
      if (!(d.separator_choice & PRINT_SEPARATOR_COMMAS)) mEnableControl(PRQ_ID_COMMAS, false);
      if (!(d.separator_choice & PRINT_SEPARATOR_TABS)) mEnableControl(PRQ_ID_TABS, false);
    }
    // Only the destinations the output allows can be chosen.
    if (!allows_file(d.allowed)) mEnableControl(PRQ_ID_FILE, false);
    if (!(d.allowed & PRINT_ALLOW_CLIPBOARD)) mEnableControl(PRQ_ID_CLIPBOARD, false);
  }
  mFillControls();
  // There is no event yet, so the callback gets null for it and has to go by the code.
  if (m_callback) m_callback(PRQ_CALLBACK_BUILT, this, nullptr, m_data);
}

// Copies the request into the controls, never the other way. It runs after the build and after
// each nested dialog, since those change the request behind the controls. Without a request or a
// built record it does nothing.
void CPrintRequestPanel::mFillControls() {
  if (!m_request || !mGetRecord()) return;
  const PrintRequest& r = *m_request;
  if (r.allowed & PRINT_ALLOW_PRINTER) {
    std::snprintf(m_printer_text, sizeof m_printer_text, "%s", r.printer.c_str());
    if (pel* e = mGetRecord()->mFindPel(PRQ_ID_PRINTER_NAME)) {
      e->mSetText(m_printer_text);
      mRefreshControl(PRQ_ID_PRINTER_GROUP, false);
    }
  }
  if (r.format == PRINT_FORMAT_POSTSCRIPT) {
    mSetChecked(PRQ_ID_PORTRAIT, r.orientation & PRINT_PORTRAIT);
    mSetChecked(PRQ_ID_LANDSCAPE, r.orientation & PRINT_LANDSCAPE);
    std::snprintf(m_copies_text, sizeof m_copies_text, "%d", int(r.copies));
    mRefreshControl(PRQ_ID_COPIES, false);
  } else if (is_text_format(r.format)) {
    mSetChecked(PRQ_ID_COMMAS, r.separator_choice & PRINT_SEPARATOR_COMMAS);
    mSetChecked(PRQ_ID_TABS, r.separator_choice & PRINT_SEPARATOR_TABS);
    // A floppy destination shows as "File", as there is no button of its own for it.
    mSetChecked(PRQ_ID_FILE, r.destination & (PRINT_ALLOW_FILE | PRINT_ALLOW_FLOPPY));
    mSetChecked(PRQ_ID_CLIPBOARD, r.destination & PRINT_ALLOW_CLIPBOARD);
  }
}

void CPrintRequestPanel::mChoosePrinter() {
  std::string chosen = printRequestChoosePrinter(this, PRQ_ID_PRINTER_NAME);
  // Nothing was chosen, so printer and block stay as they are.
  if (chosen.empty()) return;
  m_request->printer = chosen;
  // The order matters: the new block starts with the settings of the printer selection, and
  // write_block then puts the orientation and copies from this panel back into it. The other way
  // round they would be lost.
  printRequestFillModeBlock(m_request);
  write_block(m_request);
}

void CPrintRequestPanel::mRunProperties() {
  // Brings the block up to date first, so that the settings panel opens with the orientation
  // chosen here.
  write_block(m_request);
  if (!m_request->mode) printRequestFillModeBlock(m_request);
  // Our own settings panel over the printer's options, on a copy: a
  // cancelled panel leaves the block as it was.
  PrinterSelection edited{m_request->printer, m_request->mode->settings};
  if (!printer_dialogs().mPageSetup(nullptr, &edited)) return;
  // The name is empty when no printer was checked in the page setup; the old printer then stays.
  if (!edited.name.empty()) m_request->printer = edited.name;
  m_request->mode->settings = edited.settings;
  // Takes the new orientation and copies into the request. The format goes along so that a
  // departure from a fixed orientation is pointed out.
  read_block(m_request, &m_format);
}

// Takes the typed count into the request if it is a number within the limits; otherwise the
// request keeps its old count.
void CPrintRequestPanel::mTypedCopies() {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(m_copies_text, &end, 10);
  // strtol reports an overflow through errno, hence the reset above; text without digits leaves
  // end at the start.
  const bool number = end != m_copies_text && errno == 0;
  if (number && value >= PRINT_COPIES_MIN && value <= PRINT_COPIES_MAX)
    m_request->copies = int16_t(value);
  else
    alert(ALERT_ALERT, "Copies from 1 to 100.");
  // The field is rewritten from the request in either case. With 2 copies in the request, typing
  // "abc" raises the alert and the field shows 2 again, while "12x" is read as 12 and shown so.
  std::snprintf(m_copies_text, sizeof m_copies_text, "%d", int(m_request->copies));
  mRefreshControl(PRQ_ID_COPIES, false);
}

int CPrintRequestPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // The clicked radio button is turned on first; the cases below then store its meaning directly
  // in the request. "OK" therefore has nothing left to collect, and "Cancel" relies on
  // printRequestDialog to drop the whole request.
  report_select_clicked_radio(this, event);
  PrintRequest& r = *m_request;
  switch (event.ident) {
    case PRQ_ID_PRINTER:
      mChoosePrinter();
      mFillControls();
      return PANEL_GO_ON;
    case PRQ_ID_PROPERTIES:
      mRunProperties();
      mFillControls();
      return PANEL_GO_ON;
    // Leaves the switch instead of returning, so the ident range below decides whether the
    // callback sees the event as well.
    case PRQ_ID_TO_FILE: r.destination = mIsChecked(PRQ_ID_TO_FILE) ? PRINT_DEST_FILE : PRINT_DEST_PRINTER; break;
    case PRQ_ID_COMMAS: r.separator_choice = PRINT_SEPARATOR_COMMAS; return PANEL_GO_ON;
    case PRQ_ID_TABS: r.separator_choice = PRINT_SEPARATOR_TABS; return PANEL_GO_ON;
    case PRQ_ID_FILE: r.destination = PRINT_DEST_FILE; return PANEL_GO_ON;
    case PRQ_ID_CLIPBOARD: r.destination = PRINT_DEST_CLIPBOARD; return PANEL_GO_ON;
    case PRQ_ID_PORTRAIT: r.orientation = PRINT_PORTRAIT; return PANEL_GO_ON;
    case PRQ_ID_LANDSCAPE: r.orientation = PRINT_LANDSCAPE; return PANEL_GO_ON;
    case PRQ_ID_OK:
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case PRQ_ID_CANCEL:
      mSetModalResult(-1);
      return PANEL_END_MODAL;
    case PRQ_ID_HELP:
      if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(m_help_topic);
      return PANEL_GO_ON;
    default: break;
  }
  // Idents in the dialog's own range stop here. Those outside it belong to the extras and go to
  // the callback, which cannot end the panel by a return value, as none is taken.
  if (event.ident >= PRQ_ID_FIRST && event.ident <= PRQ_ID_LAST) return PANEL_GO_ON;
  if (m_callback) m_callback(PRQ_CALLBACK_EVENT, this, &event, m_data);
  return PANEL_GO_ON;
}

int CPrintRequestPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // Acts only once an entry is completed with return or commit. Other text events are passed over,
  // so a half-typed count raises no alert.
  const bool typed = event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT;
  if (!typed) return PANEL_GO_ON;
  if (event.ident == PRQ_ID_COPIES) {
    mTypedCopies();
    return PANEL_GO_ON;
  }
  if (event.ident >= PRQ_ID_FIRST && event.ident <= PRQ_ID_LAST) return PANEL_GO_ON;
  if (m_callback) m_callback(PRQ_CALLBACK_EVENT, this, &event, m_data);
  return PANEL_GO_ON;
}

int CPrintRequestPanel::mOnCloseRequest(ControlEvent& event, PlacementDesc& /*placement*/) {
  // Only "OK", "Cancel" and the close of a panel that ran out of memory end
  // the dialog; Escape and the close box do not. The end of the event loop
  // (the program is going) ends it too, as cancelled: the loop would
  // otherwise never be left.
  const bool loop_ends = event.kind == CE_QUIT && event.extra == CE_QUIT_LOOP;
  if (event.kind != CE_NO_MEMORY && !loop_ends) return PANEL_GO_ON;
  // Only the lack of memory is reported; a program that is ending closes the panel silently.
  if (!loop_ends) skel_out_of_memory(kAllocationTag);
  mSetModalResult(-1);
  return PANEL_END_MODAL;
}

// ---- running the dialog ----

PrintRequest* printRequestDialog(const char* title, const PrintRequestExtra* extras, int extra_count,
                                 PrintRequestCallback callback, void* data, const PrintRequest& format,
                                 const PrintRequest& defaults, int32_t help_topic, const PlacementDesc* placement) {
  // The check relies on PostScript having the lowest format code and XML the highest.
  if (format.format < PRINT_FORMAT_POSTSCRIPT || format.format > PRINT_FORMAT_XML) {
    dbg_printf("%s(): Unknown format 0x%x\n", dbg_default_tag, unsigned(format.format));
    return nullptr;
  }
  // The handle owns the request until the release at the end, so the early returns below also free
  // it.
  PrintRequestHandle request(printRequestNew());
  if (!request) {
    skel_out_of_memory(kAllocationTag);
    return nullptr;
  }
  if (!printRequestSetUp(request.get(), format, defaults)) return nullptr;
  // Binary, TIFF and JPEG output to a file has nothing to ask when there are no extras, so the
  // panel is skipped, and with it the callback. The file name is asked for later, in
  // printRequestOpenStream.
  const bool plain = extra_count <= 0 && allows_file(format.allowed) &&
                     (format.format == PRINT_FORMAT_BINARY || format.format == PRINT_FORMAT_TIFF ||
                      format.format == PRINT_FORMAT_JPEG);
  if (!plain) {
    CPrintRequestPanel panel(request.get(), title, extras, extra_count, callback, data, format, help_topic);
    if (placement) panel.mSetPlacement(placement);
    // A cancelled panel gives null to the caller, the same as a failure.
    if (panel.mRunModal(PNL_OPEN_PLAIN) != 0) return nullptr;
  }
  printRequestFinish(request.get());
  // The caller now owns the request and ends it with printRequestFree.
  return request.release();
}

PrintRequest* printRequestDialogBasic(const char* title, const PrintRequest& format, const PrintRequest& defaults,
                                      int32_t help_topic, const PlacementDesc* placement) {
  return printRequestDialog(title, nullptr, 0, nullptr, nullptr, format, defaults, help_topic, placement);
}

// Takes the arguments as one record, with at most one extra. A missing format or missing defaults
// are replaced by an empty request.
PrintRequest* printRequestCreate(const PrintRequestCreateArgs& a) {
  static const PrintRequest kEmpty;
  return printRequestDialog(a.title, a.extra, a.extra ? 1 : 0, a.callback, a.data, a.format ? *a.format : kEmpty,
                            a.defaults ? *a.defaults : kEmpty, a.help_topic, a.placement);
}

// ---- the stream ----

std::vector<std::pair<std::string, std::string>> printRequestFilters(uint8_t format) {
  // The extensions carry their dot but no star; printRequestOpenStream makes the pattern, so
  // ".txt" becomes "*.txt". An unknown format gets the generic entry, so the list is never empty.
  switch (format) {
    case PRINT_FORMAT_POSTSCRIPT: return {{"PostScript File", ".ps"}};
    case PRINT_FORMAT_TEXT: return {{"Text File", ".txt"}};
    case PRINT_FORMAT_BINARY: return {{"Binary File", ".bin"}};
    case PRINT_FORMAT_TIFF: return {{"Tiff Image", ".tif"}};
    case PRINT_FORMAT_SPREADSHEET: return {{"Spreadsheet File", ".xls"}, {"Text File", ".txt"}};
    case PRINT_FORMAT_JPEG: return {{"JPEG Image", ".jpg"}};
    case PRINT_FORMAT_XML: return {{"XML File", ".xml"}};
    default: return {{"Generic File", ".dat"}};
  }
}

// Opens the output the request describes. The stream belongs to the caller, who ends it with
// stream_free or stream_discard; null means that the save dialog was cancelled, the opening failed
// or the destination is none of those below.
OutputStream* printRequestOpenStream(PrintRequest* r, const char* document_name, const PlacementDesc* /*placement*/) {
  if (!r) return nullptr;
  OutputStream* stream = nullptr;
  switch (r->destination) {
    case PRINT_DEST_PRINTER: {
      if (!r->mode) printRequestFillModeBlock(r);
      // The caller may have changed the request since the dialog, so the block is brought up to
      // date before the printer reads it.
      write_block(r);
      // The printer has to go through dst_open_win, since dst_open gives null for this kind.
      stream = dst_open_win(STREAM_PRINTER, nullptr, document_name, r->printer.c_str(), &r->mode->settings);
      if (stream && stream->printer) stream->printer->setJobOptions(printer_job_options(r->mode->settings));
      break;
    }
    case PRINT_DEST_FILE:
    case PRINT_DEST_FLOPPY: {
      // A floppy-disk file is a file like any other here.
      plat::SaveFileRequest ask;
      ask.title = document_name && *document_name ? document_name : kDefaultDocument;
      ask.initialDirectory = r->directory;
      ask.fileName = r->file_name;
      for (const auto& [name, extension] : printRequestFilters(r->format))
        ask.filters.push_back({name, "*" + extension});
      plat::DialogAnswer answer = plat::dialogs().saveFile(ask);
      // Cancelling returns before anything in the request has changed.
      if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return nullptr;
      const std::string path = join_path(answer.directory, answer.names[0]);
      // The chosen place goes back into the request, so the next save from it starts in the same
      // directory with the same name.
      path_split_std(path, r->directory, r->file_name);
      stream = dst_open(STREAM_FILE, path.c_str(), document_name, nullptr);
      break;
    }
    case PRINT_DEST_CLIPBOARD: stream = dst_open(STREAM_CLIPBOARD, nullptr, document_name, nullptr); break;
    default: return nullptr;
  }
  printRequestFinish(r);
  return stream;
}

// Tells the user how the output ended. A cancellation is shown as an alert whatever the
// destination; a success goes to the message line, and an unknown destination says nothing. A name
// too long for the buffer is cut by snprintf.
void printRequestNotify(int destination, bool cancelled, const char* document_name, const PlacementDesc* /*placement*/) {
  const char* name = document_name ? document_name : kDefaultDocument;
  char text[600];
  if (cancelled) {
    std::snprintf(text, sizeof text, "%s has been cancelled.", name);
    alert(ALERT_INFO, text);
    return;
  }
  // The format comes only from the literals below, and each must hold exactly one %s, for the
  // name.
  const char* format = nullptr;
  switch (destination) {
    case PRINT_DEST_PRINTER: format = "%s has been sent to the printer."; break;
    case PRINT_DEST_FILE: format = "%s has been saved on disk."; break;
    case PRINT_DEST_FLOPPY: format = "%s has been saved on floppy."; break;
    case PRINT_DEST_CLIPBOARD: format = "%s has been saved to the clipboard."; break;
    default: return;
  }
  std::snprintf(text, sizeof text, format, name);
  skel_msg(text);
}
