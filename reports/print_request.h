// Print requests: how the outputs outside the report framework (the use
// tally, the volume and cut-list exports, the printed quick guide, the
// experiment exports) say where their output goes and in which form, the
// modal output dialog that lets the user change it, and the opening of the
// output stream the request names.
//
// One record serves three roles: the request itself, the format descriptor
// through which a caller says what its output allows, and the defaults
// record that gives the starting values.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reports/output_streams.h"
#include "panels/panel_base.h"
#include "reports/printer_settings.h"

class PanelBuilder;

// Destinations of a request (the stream kinds of output_streams.h, and the
// floppy-disk file, which is written as a disk file).
enum : uint8_t {
  PRINT_DEST_PRINTER = 1,
  PRINT_DEST_FILE = 2,
  PRINT_DEST_FLOPPY = 3,
  PRINT_DEST_CLIPBOARD = 8,
};
// The mask of allowed destinations.
enum : uint8_t {
  PRINT_ALLOW_PRINTER = 0x1,
  PRINT_ALLOW_FILE = 0x2,
  PRINT_ALLOW_FLOPPY = 0x4,
  PRINT_ALLOW_CLIPBOARD = 0x8,
};
// Output formats 1 to 7.
enum : uint8_t {
  PRINT_FORMAT_POSTSCRIPT = 1,
  PRINT_FORMAT_TEXT = 2,
  PRINT_FORMAT_BINARY = 3,
  PRINT_FORMAT_TIFF = 4,
  PRINT_FORMAT_SPREADSHEET = 5,
  PRINT_FORMAT_JPEG = 6,
  PRINT_FORMAT_XML = 7,
};
// Orientation: 1 portrait, 2 landscape. In a format descriptor the low bits
// name the allowed orientations and 0x80 fixes the document's.
enum : uint8_t { PRINT_PORTRAIT = 1, PRINT_LANDSCAPE = 2, PRINT_ORIENTATION_FIXED = 0x80 };
// Separator choice: 1 commas, 2 tabs. In a format descriptor the low bits
// name the allowed choices and 0x80 disables the choice.
enum : uint8_t { PRINT_SEPARATOR_COMMAS = 1, PRINT_SEPARATOR_TABS = 2, PRINT_CHOICE_FIXED = 0x80 };
// Copies -1 in a format descriptor: copies cannot be chosen.
constexpr int16_t PRINT_COPIES_FIXED = -1;
constexpr int16_t PRINT_COPIES_MIN = 1;
constexpr int16_t PRINT_COPIES_MAX = 100;

// Dither types of the printer's mode block.
enum : int16_t { PRINT_DITHER_NONE = 1, PRINT_DITHER_COARSE = 2 };

// The printer's settings as a request carries them: our own option block
// over the CUPS destination (paper, orientation, copies, collation and
// resolution, which become the job's options), owned by the request.
struct PrinterModeBlock {
  PrinterSettings settings;
  int16_t dither = 0;
  bool operator==(const PrinterModeBlock&) const = default;
};

struct PrintRequest {
  uint8_t destination = 0;  // PRINT_DEST_...
  uint8_t allowed = 0;      // PRINT_ALLOW_...
  std::string directory;
  std::string file_name;
  std::string printer;
  std::optional<PrinterModeBlock> mode;
  uint8_t format = 0;  // PRINT_FORMAT_...
  int16_t copies = 0;
  uint8_t orientation = 0;
  std::string line_end;
  std::string separator;
  uint8_t separator_choice = 0;
};

// The idents of the output dialog. 10026 is a caller's own toggle that,
// when it has this ident, switches between the file (on) and the printer.
enum : int32_t {
  PRQ_ID_HEAD = 10000,
  PRQ_ID_PRINTER = 10020,
  PRQ_ID_PRINTER_NAME = 10023,
  PRQ_ID_PROPERTIES = 10024,
  PRQ_ID_PRINTER_GROUP = 10025,
  PRQ_ID_TO_FILE = 10026,
  PRQ_ID_SEPARATOR_FRAME = 10031,
  PRQ_ID_DESTINATION_FRAME = 10032,
  PRQ_ID_DESTINATION_LABEL = 10033,
  PRQ_ID_SEPARATORS = 10050,
  PRQ_ID_SEPARATOR_LABEL = 10051,
  PRQ_ID_COMMAS = 10052,
  PRQ_ID_TABS = 10054,
  PRQ_ID_FILE = 10060,
  PRQ_ID_CLIPBOARD = 10061,
  PRQ_ID_ORIENTATION = 10070,
  PRQ_ID_ORIENTATION_LABEL = 10071,
  PRQ_ID_PORTRAIT = 10072,
  PRQ_ID_LANDSCAPE = 10073,
  PRQ_ID_COPIES_LABEL = 10091,
  PRQ_ID_COPIES = 10092,
  PRQ_ID_EXTRAS_RULE = 10100,
  PRQ_ID_OK = 10200,
  PRQ_ID_CANCEL = 10201,
  PRQ_ID_HELP = 10202,
  // Events of idents from the head to Help are the dialog's own.
  PRQ_ID_FIRST = PRQ_ID_HEAD,
  PRQ_ID_LAST = PRQ_ID_HELP,
};
constexpr int kPrinterNameChars = 24;
constexpr int kCopiesChars = 7;

// The callback's stages: once the dialog is built, before it opens (the
// panel's mAfterBuild); and
// for each activation or text event of a control of the caller's extras.
enum : int { PRQ_CALLBACK_BUILT = 0, PRQ_CALLBACK_EVENT = 1 };
// event is null at PRQ_CALLBACK_BUILT.
using PrintRequestCallback = void (*)(int stage, CPanel* dialog, const ControlEvent* event, void* data);
// The caller's own controls: each adds its controls to the dialog's root,
// in order, before the dialog's own groups.
using PrintRequestExtra = std::function<void(PanelBuilder& root)>;

PrintRequest* printRequestNew();
// Frees the request with what it owns; null.
PrintRequest* printRequestFree(PrintRequest* request);
struct PrintRequestFree {
  void operator()(PrintRequest* r) const { printRequestFree(r); }
};
using PrintRequestHandle = std::unique_ptr<PrintRequest, PrintRequestFree>;

// The combination of a descriptor value d and a defaults value s: s when d
// is 0, d AND s when both are set, else d.
uint8_t printRequestCombine(uint8_t d, uint8_t s);
// Sets a request up from a format descriptor and a defaults record, before
// the dialog: false (with a diagnostics line) when printing is asked for
// without printer settings.
bool printRequestSetUp(PrintRequest* request, const PrintRequest& format, const PrintRequest& defaults);
// Line end and separator for the text formats, the remembered printer, the
// dither type.
void printRequestFinish(PrintRequest* request);

// The output dialog: a new request, or null when cancelled, when the format
// is unknown or the set-up failed. Formats 3, 4 and 6 that allow a file and
// have no extras take the request without showing the dialog.
PrintRequest* printRequestDialog(const char* title, const PrintRequestExtra* extras, int extra_count,
                                 PrintRequestCallback callback, void* data, const PrintRequest& format,
                                 const PrintRequest& defaults, int32_t help_topic, const PlacementDesc* placement);
PrintRequest* printRequestDialogBasic(const char* title, const PrintRequest& format, const PrintRequest& defaults,
                                      int32_t help_topic, const PlacementDesc* placement);

struct PrintRequestCreateArgs {
  const char* title = nullptr;
  const PrintRequestExtra* extra = nullptr;  // one extra, or null
  PrintRequestCallback callback = nullptr;
  void* data = nullptr;
  const PrintRequest* format = nullptr;
  const PrintRequest* defaults = nullptr;
  int32_t help_topic = 0;
  const PlacementDesc* placement = nullptr;
};
PrintRequest* printRequestCreate(const PrintRequestCreateArgs& args);

// The stream of the request's destination: the printer (the mode block as
// the job's settings), a disk file (floppy too) chosen in the Save As
// dialog (which replaces the request's directory and file name), or the
// clipboard. Null for a null request, a cancelled Save As or an unknown
// destination. Files are written through a temporary that replaces the
// old file only when all of it was written.
OutputStream* printRequestOpenStream(PrintRequest* request, const char* document_name,
                                     const PlacementDesc* placement);
// The Save As filters of a format: its own first, for the spreadsheet the
// text file as a second.
std::vector<std::pair<std::string, std::string>> printRequestFilters(uint8_t format);

// Tells the user where the output went (document name null: "The report").
void printRequestNotify(int destination, bool cancelled, const char* document_name, const PlacementDesc* placement);

// The printer last chosen in a dialog (empty at start-up), and a fresh
// start.
const std::string& printRequestLastPrinter();
void printRequestReset();

// The dialog's panel. The caller owns the request, which is set up before
// the panel opens and changed as the user chooses; "OK" ends the run with
// 0, "Cancel" and the out-of-memory close with -1.
class CPrintRequestPanel : public CPanel {
 public:
  CPrintRequestPanel(PrintRequest* request, const char* title, const PrintRequestExtra* extras, int extra_count,
                     PrintRequestCallback callback, void* data, const PrintRequest& format, int32_t help_topic);
  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  // Shows the request in the controls.
  void mFillControls();
  PrintRequest* mRequest() const { return m_request; }

 private:
  void mChoosePrinter();
  void mRunProperties();
  void mTypedCopies();

  PrintRequest* m_request;
  std::string m_title;
  std::vector<PrintRequestExtra> m_extras;
  PrintRequestCallback m_callback;
  void* m_data;
  PrintRequest m_format;
  int32_t m_help_topic;
  char m_printer_text[kPrinterNameChars + 1] = {};
  char m_copies_text[kCopiesChars + 1] = {};
};

// The printer chooser of the "Printer" button: the printers sorted ignoring
// case, offered beside the anchor control; the chosen name, or empty (after
// "No printers are installed." when there are none).
std::string printRequestChoosePrinter(CPanel* panel, int32_t anchor);
// Fills the request's mode block from the printer selection: at the set-up
// and for each printer chosen.
void printRequestFillModeBlock(PrintRequest* request);
