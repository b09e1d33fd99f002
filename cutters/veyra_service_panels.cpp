/*
 * Runs four modeless service panels for the cutter: grid accuracy, validation, bulb and puck
 * placement. A menu command goes through open_panel, which makes a cutter, hands it to the panel
 * and shows it, turning any exception into an alert. Control and text events then change the
 * panel's option members, and the start or apply button passes these with the cutter and its
 * camera steps to the run functions, which do the measuring. Text fields are built on the panels'
 * own character arrays, so the same memory serves the screen, the options and the reports. The
 * test files are opened in the constructors, so a panel that cannot write its results never
 * appears.
 */
#include "cutters/veyra_service_panels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/file_utils.h"
#include "panels/panel_builder.h"
#include "reports/report.h"
#include "shell/file_select.h"
#include "shell/install_paths.h"
#include "window/commands/command_table.h"
#include "window/dialogs/file_dialogs.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace {

constexpr int kTitledFrameKind = 0;
constexpr int kNoSizeGroup = 0;
constexpr int kNoMargin = 0;
constexpr int kCloseIcon = 478;
// Shared by the three radio buttons of the grid accuracy panel, which makes them one choice.
constexpr int kModeGroup = 3;
constexpr int kRawImageKind = 2;
// Field widths in characters, passed beside the buffer sizes; how much text is kept depends on the
// arrays, not on these.
constexpr int kNumberChars = 6, kFieldChars = 32, kPathChars = 60, kMakerChars = 12;
// The grid image's open dialog.
constexpr const char* kGridImageFilter = "Images";
constexpr const char* kGridImagePatterns = "*.scn;*.gsc;*.1sc;*.gim;*.tif;*.tiff";
constexpr const char* kAllFilesFilter = "All files (*.*)";
constexpr const char* kAllFilesPatterns = "*.*";

void alert(int kind, const char* message, const char* detail) {
  app_commands().mAlert(kind, message, detail, nullptr);
}

// A whole number from low up, else false.
bool parse_count(const char* text, int low, int* value) {
  // The whole text must be a number: an empty entry leaves end at text, and "12x" leaves it at the
  // x, so both are refused. On refusal *value stays as it was, which lets the panels keep their
  // last valid number.
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The limit keeps the later cast to int lossless. It also catches overflow, since strtol answers
  // an overlong number with LONG_MAX, which lies above the limit.
  constexpr long kMost = 999999;
  if (end == text || *end != '\0' || v < low || v > kMost) return false;
  *value = int(v);
  return true;
}

// The size comes from the array's type, so the write is bounded by the real buffer and cannot be
// given a wrong length.
template <std::size_t N>
void print_number(std::array<char, N>& buffer, int value) {
  std::snprintf(buffer.data(), N, "%d", value);
}

// Throws with the path in the message instead of returning an empty file, so callers can use the
// result unchecked. Mode "a" keeps the results of earlier sessions, "w" starts an empty file.
ServiceFile open_test_file(const std::string& path, const char* mode) {
  ServiceFile file(std::fopen(path.c_str(), mode));
  if (!file) throw CTLException(std::string(kVeyraTestFileFailedText) + path);
  return file;
}

// Opens a new panel modelessly; it deletes itself when closed.
template <class Panel>
int open_panel(CommandRecord*, const char* failure, std::unique_ptr<CVeyraSpotCutter> (*make)()) {
  // The cutter is made inside the try block, so a missing model, a missing calibration or a test
  // file that will not open all end in the same alert with the command's own failure text.
  try {
    auto panel = std::make_unique<Panel>(make());
    // The unique_ptr still owns the panel while it is being shown: if this throws, the panel and
    // its cutter are deleted. Only after it succeeds is the panel released to delete itself on
    // closing.
    panel->mShowDefault();
    panel.release();
    return 0;
  } catch (const CTLException& e) {
    alert(ALERT_ERROR, failure, e.text());
  } catch (...) {
    alert(ALERT_ERROR, failure, nullptr);
  }
  return -1;
}

}  // namespace

// Three outcomes matter to callers: null means the event was no commit and must be ignored, an
// empty string means a commit without a known element or text, and anything else is the text
// entered. An empty string still reaches parse_count, which refuses it.
const char* service_committed_text(CPanel* panel, const ControlEvent& event) {
  if (event.kind != CE_TEXT_COMMIT && event.kind != CE_TEXT_RETURN) return nullptr;
  const pel* e = panel->mGetRecord() ? panel->mGetRecord()->mFindPel(event.ident) : nullptr;
  if (!e) return "";
  // An input built on a buffer edits that buffer, its only copy of the
  // text: the element's own text stays unset.
  if (e->text_address) return e->text_address;
  return e->text ? e->text : "";
}

// Puts text into a control whichever way it was built, and does nothing before the panel has a
// record or when the element is unknown. The panels can therefore call it without checking first.
void service_show_text(CPanel* panel, int32_t ident, const char* text) {
  if (!panel->mGetRecord()) return;
  pel* e = panel_find_pel(panel->mGetRecord(), ident);
  if (!e) return;
  if (e->text_address) {
    // The panels mostly write their own buffer first and then pass that same buffer here. In that
    // case the text is already in place and only the refresh below is needed.
    if (e->text_address != text) {
      const std::size_t room = e->value > 0 ? std::size_t(e->value) : 0;
      // Longer text is cut to the room the element states: with a room of 4, "12345" is shown as
      // "1234". A room of zero or less gives an empty text.
      const std::size_t n = std::min(room, std::strlen(text));
      // memmove and not memcpy, because text may point into the same buffer at another position.
      std::memmove(e->text_address, text, n);
      e->text_address[n] = '\0';
    }
  } else {
    e->mSetText(text);
  }
  panel->mRefreshControl(ident, false);
}

// Makes the gel head model whatever model the user prefers; the validation panel uses sMakeCutter
// instead, which follows the preference.
std::unique_ptr<CVeyraSpotCutter> veyra_make_service_cutter() {
  std::unique_ptr<CSpotCutter> made =
      CSpotCutter::sNewCutter(CSpotCutterTypes::kModelStrenixGelHead, false, false);
  auto* veyra = dynamic_cast<CVeyraSpotCutter*>(made.get());
  // The cast is checked before made gives up ownership, so a cutter of another class is still
  // deleted when this throws. Releasing first would leak it.
  if (!veyra) throw CTLException(kVeyraNotVeyraText);
  made.release();
  return std::unique_ptr<CVeyraSpotCutter>(veyra);
}

// ---- grid accuracy ----

CVeyraGridAccuracyTest::CVeyraGridAccuracyTest(std::unique_ptr<CVeyraSpotCutter> cutter)
    : m_cutter(std::move(cutter)),
      m_camera(veyra_service_camera_for(*m_cutter)),
      m_path(path_join(install_paths().install_prm_dir, kVeyraGridTestFileName)) {
  // The initialisers above dereference the cutter, so this panel needs a real one, and m_cutter
  // must be declared before m_camera because members are initialised in declaration order.
  // Appending lets the results of several sessions gather in one file.
  m_file = open_test_file(m_path, "a");
  m_calibration = std::make_unique<CSpotCutterCalibration>(m_cutter.get());
  print_number(m_reps, m_options.repetitions);
}

// Defaulted here, where the cutter's class is complete, as deleting it through the owning member
// requires.
CVeyraGridAccuracyTest::~CVeyraGridAccuracyTest() = default;

// The input and the progress and path fields are built on member arrays, so those arrays must live
// as long as the panel. Each radio button is followed by the frame holding its options, which
// mUpdateControls enables or disables with the mode.
void CVeyraGridAccuracyTest::mBuildControls() {
  PanelBuilder root(this);
  root.mAddRadioButton(VGRID_TARGETING, ROW_NEW, "Targeting accuracy test", kModeGroup, kNoSizeGroup);
  PanelBuilder targeting = root.mAddFrame(VGRID_TARGETING_FRAME, ROW_NEW);
  targeting.mAddCheckBox(VGRID_WASH, ROW_NEW, "Move to wash station between cuts", kNoSizeGroup);
  targeting.mAddCheckBox(VGRID_LOWER, ROW_NEW, "Lower head at grid intersection", kNoSizeGroup);
  root.mAddRadioButton(VGRID_IMAGING, ROW_NEW, "Repetitive imaging test", kModeGroup, kNoSizeGroup);
  PanelBuilder imaging = root.mAddFrame(VGRID_IMAGING_FRAME, ROW_NEW);
  imaging.mAddLabel(VGRID_REPS_LABEL, ROW_NEW, "Repitions");
  imaging.mAddTextInput(VGRID_REPS, ROW_SAME, m_reps.data(), int(m_reps.size()), kNumberChars);
  imaging.mAddLabel(VGRID_PROGRESS_LABEL, ROW_NEW, "Progress");
  imaging.mAddTextField(VGRID_PROGRESS, ROW_SAME, m_progress.data(), int(m_progress.size()), kFieldChars, true,
                        false, false);
  root.mAddRadioButton(VGRID_ANALYSIS, ROW_NEW, "Grid image analysis", kModeGroup, kNoSizeGroup);
  PanelBuilder analysis = root.mAddFrame(VGRID_ANALYSIS_FRAME, ROW_NEW);
  analysis.mAddTextField(VGRID_IMAGE_PATH, ROW_NEW, m_imagePath.data(), int(m_imagePath.size()), kPathChars, true,
                         false, false);
  analysis.mAddToggleButton(VGRID_CHOOSE, ROW_SAME, "...", kNoSizeGroup);
  root.mAddApplyButton(VGRID_APPLY, ROW_NEW, kNoSizeGroup, kNoMargin);
  root.mAddDoneButton(VGRID_DONE, ROW_SAME, kNoSizeGroup, kNoMargin);
}

void CVeyraGridAccuracyTest::mUpdateControls() {
  // The mode is stored as the identifier of its radio button, so one comparison decides both the
  // check mark and the enabled frame. A new mode needs an entry in this list, a frame line below
  // and a case in mOnControlEvent.
  for (int32_t mode : {VGRID_IMAGING, VGRID_TARGETING, VGRID_ANALYSIS}) mSetChecked(mode, m_options.mode == mode);
  mEnableControl(VGRID_IMAGING_FRAME, m_options.mode == VGRID_IMAGING);
  mEnableControl(VGRID_TARGETING_FRAME, m_options.mode == VGRID_TARGETING);
  mEnableControl(VGRID_ANALYSIS_FRAME, m_options.mode == VGRID_ANALYSIS);
  // Rewrites the field from the option, so an entry that parse_count refused is replaced by the
  // last valid number at the next update.
  print_number(m_reps, m_options.repetitions);
  service_show_text(this, VGRID_REPS, m_reps.data());
  mSetChecked(VGRID_LOWER, m_options.lower);
  mSetChecked(VGRID_WASH, m_options.wash);
}

void CVeyraGridAccuracyTest::mAnalyseGridImage() {
  FileFilterList filters{{{kGridImageFilter, kGridImagePatterns}, {kAllFilesFilter, kAllFilesPatterns}}, 0};
  const std::unique_ptr<OpenRequestList> chosen(
      file_select_with_filters(kVeyraGridImageTitle, nullptr, 0, 0, FSEL_MUST_EXIST, &filters));
  // No list, a status of 1 and an empty list all leave the panel and the path shown before
  // untouched.
  if (!chosen || chosen->status == 1 || chosen->requests.empty()) return;
  const OpenRequest& request = chosen->requests.front();
  // A request may carry its own directory; when it has none, the directory of the whole selection
  // applies.
  const std::string directory = request.directory.empty() ? chosen->directory : request.directory;
  // This copy is for display and may be cut to the array's size. The image is opened below from
  // the full directory and file name, so a long path still works.
  std::snprintf(m_imagePath.data(), m_imagePath.size(), "%s", path_join(directory, request.file_name).c_str());
  service_show_text(this, VGRID_IMAGE_PATH, m_imagePath.data());
  // Opened as a workset item under the root; the crossings found are only
  // looked at in the debug log.
  Wsitem* item = m_cutter->mOpenImageFile(request.file_name, directory, 0);
  if (!item) return;
  try {
    const std::vector<CRealPoint> crossings = m_calibration->mFindGridCandidates(item);
    dbg_printf("grid image %s: %d crossings\n", m_imagePath.data(), int(crossings.size()));
  } catch (const CTLException& e) {
    alert(ALERT_ERROR, kVeyraCutterErrorText, e.text());
  }
  // Reached after a reported CTLException as well as after success, so the calibration lets go of
  // the image in both cases before another one is chosen.
  m_calibration->mReleaseImage();
}

int CVeyraGridAccuracyTest::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  const char* text = service_committed_text(this, event);
  // Zero is accepted as a number of repetitions; the panel sets no lower limit above it and leaves
  // the meaning of 0 to the run.
  if (text && event.ident == VGRID_REPS) parse_count(text, 0, &m_options.repetitions);
  return PANEL_GO_ON;
}

int CVeyraGridAccuracyTest::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case VGRID_IMAGING:
    case VGRID_TARGETING:
    // The three identifiers double as mode values, so the event's identifier is stored directly.
    case VGRID_ANALYSIS: m_options.mode = event.ident; break;
    case VGRID_CHOOSE: mAnalyseGridImage(); break;
    case VGRID_LOWER: m_options.lower = !m_options.lower; break;
    case VGRID_WASH: m_options.wash = !m_options.wash; break;
    case VGRID_APPLY:
      // The run reports its progress as text through this callback, which copies it into the
      // field's buffer, cut to fit, and refreshes that one control. It captures this, so it must
      // not be called once the panel is gone.
      veyra_run_grid_accuracy(*m_cutter, m_camera, m_options, m_file.get(), [this](const std::string& text) {
        std::snprintf(m_progress.data(), m_progress.size(), "%s", text.c_str());
        service_show_text(this, VGRID_PROGRESS, m_progress.data());
      });
      break;
    case VGRID_DONE: return CPanel::mOnCloseRequest(event, placement);
    // Events of other controls change no option, so they skip the update at the end.
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// ---- validation ----

CVeyraValidationTest::CVeyraValidationTest(std::unique_ptr<CVeyraSpotCutter> cutter)
    : m_cutter(std::move(cutter)) {
  // Unlike the other panels, this one can be opened without a cutter, because sMakeCutter returns
  // null for other models. The camera steps then stay unset, and the handlers must check m_cutter
  // before using either.
  if (m_cutter) m_camera = veyra_service_camera_for(*m_cutter);
  mSetTitle(kVeyraValidationTitle);
  print_number(m_points, m_options.points);
  print_number(m_reps, m_options.repetitions);
}

CVeyraValidationTest::~CVeyraValidationTest() = default;

std::unique_ptr<CVeyraSpotCutter> CVeyraValidationTest::sMakeCutter() {
  const int model = CSpotCutter::sGetPreferredModel();
  // The test relies on the Strenix models having consecutive numbers from the generic one to the
  // membrane head. A preferred model outside that range is no error: the null returned here still
  // opens the panel.
  if (model < CSpotCutterTypes::kModelStrenixGeneric || model > CSpotCutterTypes::kModelStrenixMembraneHead)
    return nullptr;
  std::unique_ptr<CSpotCutter> made = CSpotCutter::sNewCutter(model, false, false);
  auto* veyra = dynamic_cast<CVeyraSpotCutter*>(made.get());
  if (!veyra) throw CTLException(kVeyraNotStrenixText);
  // From here to the next line nothing owns the cutter, so no step that can throw may come between
  // them. The calibration check follows once the new owner can delete the cutter on refusal.
  made.release();
  std::unique_ptr<CVeyraSpotCutter> cutter(veyra);
  if (!cutter->mIsCalibrated()) throw CTLException(kVeyraNeedsCalibrationText);
  return cutter;
}

void CVeyraValidationTest::mBuildControls() {
  PanelBuilder root(this);
  root.mAddLabel(VVAL_TEXT_1, ROW_NEW, "Prepare the Grid Template/Parafilm validation target and place it on the gel tray.");
  root.mAddLabel(VVAL_TEXT_2, ROW_NEW, "Install the gel clips as far to the left and right as possible.");
  root.mAddLabel(VVAL_TEXT_3, ROW_NEW, "Install 4 x 384-well microtiter plates.");
  root.mAddLabel(VVAL_POINTS_LABEL, ROW_NEW, "Number of grid points to target");
  root.mAddTextInput(VVAL_POINTS, ROW_SAME, m_points.data(), int(m_points.size()), kNumberChars);
  root.mAddLabel(VVAL_REPS_LABEL, ROW_NEW, "Number of test repetitions");
  root.mAddTextInput(VVAL_REPS, ROW_SAME, m_reps.data(), int(m_reps.size()), kNumberChars);
  root.mAddCheckBox(VVAL_SAME, ROW_NEW, "Target same points with each repetition", kNoSizeGroup);
  root.mAddCheckBox(VVAL_NO_EJECT, ROW_NEW, "Do not eject into plates during test", kNoSizeGroup);
  root.mAddButton(VVAL_BEGIN, ROW_NEW, "Begin test", kNoSizeGroup);
  root.mAddCancelButton(VVAL_CANCEL, ROW_SAME, kNoSizeGroup, kNoMargin);
  root.mAddButton(VVAL_RAW, ROW_SAME, "Acquire raw", kNoSizeGroup);
}

// Both numbers are printed into the very buffers their inputs edit, so the calls that follow only
// refresh the controls. Refused entries are overwritten with the last valid values.
void CVeyraValidationTest::mUpdateControls() {
  print_number(m_points, m_options.points);
  print_number(m_reps, m_options.repetitions);
  service_show_text(this, VVAL_POINTS, m_points.data());
  service_show_text(this, VVAL_REPS, m_reps.data());
  mSetChecked(VVAL_SAME, m_options.same_points);
  mSetChecked(VVAL_NO_EJECT, m_options.no_eject);
}

int CVeyraValidationTest::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  const char* text = service_committed_text(this, event);
  if (!text) return PANEL_GO_ON;
  // Each field is parsed only for its own identifier, and a refused entry leaves its option
  // unchanged. Zero is accepted for both.
  if (event.ident == VVAL_POINTS) parse_count(text, 0, &m_options.points);
  if (event.ident == VVAL_REPS) parse_count(text, 0, &m_options.repetitions);
  return PANEL_GO_ON;
}

int CVeyraValidationTest::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case VVAL_SAME: m_options.same_points = !m_options.same_points; break;
    case VVAL_NO_EJECT: m_options.no_eject = !m_options.no_eject; break;
    case VVAL_RAW: {
      if (!m_cutter) break;
      // Counted before the image is taken, so the first image gets number 1 and a failed attempt
      // still uses up its number.
      ++m_raw;
      char name[32];
      std::snprintf(name, sizeof name, kVeyraRawImageFormat, m_raw);
      try {
        // veyra_save_log_image deletes the image item whether or not the copy succeeds, so nothing
        // is left to free here. It throws when no image was handed out, which ends in the alert
        // below, with m_rawPath still naming the last image saved.
        m_rawPath = veyra_save_log_image(m_cutter->mTakeCalibrationImage(name, kRawImageKind), name);
      } catch (const CTLException& e) {
        alert(ALERT_ERROR, kVeyraCutterErrorText, e.text());
      }
      break;
    }
    case VVAL_BEGIN: {
      if (!m_cutter) break;
      // The draws are seeded from the time at every start, so a repeated test does not depend on
      // the draws of the one before.
      CServiceDraws draws(CServiceDraws::sTimeSeed());
      // Only a run that returns true announces completion and closes the panel. Otherwise the
      // panel stays open with its settings, ready for another start.
      if (veyra_run_validation(*m_cutter, m_camera, draws, m_options)) {
        alert(ALERT_INFO, kVeyraTestCompletedText, nullptr);
        return CPanel::mOnCloseRequest(event, placement);
      }
      break;
    }
    case VVAL_CANCEL: return CPanel::mOnCloseRequest(event, placement);
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// ---- bulb test ----

CVeyraBulbTest::CVeyraBulbTest(std::unique_ptr<CVeyraSpotCutter> cutter)
    : m_cutter(std::move(cutter)),
      m_camera(veyra_service_camera_for(*m_cutter)),
      m_path(path_join(install_paths().install_prm_dir, kVeyraBulbTestFileName)) {
  // Opened for appending, so each Apply in this panel and in later sessions adds to the same file.
  m_file = open_test_file(m_path, "a");
}

CVeyraBulbTest::~CVeyraBulbTest() = default;

void CVeyraBulbTest::mBuildControls() {
  PanelBuilder root(this);
  root.mAddLabel(VBULB_LABEL, ROW_NEW, "Manufacturer");
  root.mAddTextInput(VBULB_MAKER, ROW_SAME, m_maker.data(), int(m_maker.size()), kMakerChars);
  root.mAddApplyButton(VBULB_APPLY, ROW_NEW, kNoSizeGroup, kNoMargin);
  root.mAddDoneButton(VBULB_DONE, ROW_SAME, kNoSizeGroup, kNoMargin);
}

int CVeyraBulbTest::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case VBULB_APPLY: {
      const pel* e = mGetRecord() ? mGetRecord()->mFindPel(VBULB_MAKER) : nullptr;
      // The input edits m_maker directly, so normally the name is already there. Only an element
      // with a text of its own needs this copy, which is cut to the array's size.
      if (e && e->text) std::snprintf(m_maker.data(), m_maker.size(), "%s", e->text);
      veyra_run_bulb_test(*m_cutter, m_camera, m_maker.data(), m_file.get());
      return PANEL_GO_ON;
    }
    case VBULB_DONE: return CPanel::mOnCloseRequest(event, placement);
    default: return PANEL_GO_ON;
  }
}

// ---- puck placement ----

CVeyraPuckPlacementTest::CVeyraPuckPlacementTest(std::unique_ptr<CVeyraSpotCutter> cutter)
    : m_cutter(std::move(cutter)), m_camera(veyra_service_camera_for(*m_cutter)), m_run(*m_cutter, m_camera) {
  // The run is built from references to the cutter and the camera steps, so both members must be
  // declared before m_run: they are then initialised first and destroyed last.
  mSetTitle(kVeyraPuckPanelTitle);
  std::snprintf(m_serial.data(), m_serial.size(), "%s", m_cutter->mReadStoredIdentifier().c_str());
  print_number(m_interval, m_options.interval);
  print_number(m_cycles, m_options.cycles);
  // Kept images and the test file go into the user's log folder.
  const std::string dir = user_log_directory();
  std::error_code ignored;
  // A failure here is not reported by itself: if the folder is really missing, opening the test
  // file below fails and throws with the path.
  std::filesystem::create_directories(dir, ignored);
  m_saveLabel = "Save image files (in " + dir + ")";
  // The name carries the serial and the time the panel was opened, so each opening gets its own
  // file. Every Start in the same panel writes on into that one file.
  m_path = path_join(dir, veyra_puck_test_file_name(m_serial.data(), std::time(nullptr)));
  m_file = open_test_file(m_path, "w");
}

CVeyraPuckPlacementTest::~CVeyraPuckPlacementTest() = default;

void CVeyraPuckPlacementTest::mBuildControls() {
  PanelBuilder root(this);
  root.mAddLabel(VPUCK_SERIAL_LABEL, ROW_NEW, "Cutter serial");
  root.mAddTextField(VPUCK_SERIAL, ROW_SAME, m_serial.data(), int(m_serial.size()), kFieldChars, true, false, false);
  PanelBuilder tests = root.mAddTitledFrame(VPUCK_TESTS, ROW_NEW, "Tests", kTitledFrameKind);
  tests.mAddCheckBox(VPUCK_STANDARD, ROW_NEW, "Standard placement method", kNoSizeGroup);
  PanelBuilder options = root.mAddTitledFrame(VPUCK_OPTIONS, ROW_NEW, "Options", kTitledFrameKind);
  options.mAddCheckBox(VPUCK_HOMING, ROW_NEW, "Test cycles between home heads", kNoSizeGroup);
  options.mAddTextInput(VPUCK_INTERVAL, ROW_SAME, m_interval.data(), int(m_interval.size()), kNumberChars);
  options.mAddCheckBox(VPUCK_SAVE_IMAGES, ROW_NEW, m_saveLabel.c_str(), kNoSizeGroup);
  options.mAddCheckBox(VPUCK_REPORT, ROW_NEW, "Create test report", kNoSizeGroup);
  root.mAddLabel(VPUCK_CYCLES_LABEL, ROW_NEW, "Total test cycles to perform");
  root.mAddTextInput(VPUCK_CYCLES, ROW_SAME, m_cycles.data(), int(m_cycles.size()), kNumberChars);
  root.mAddLabel(VPUCK_RUNNING_LABEL, ROW_NEW, "Running");
  root.mAddTextField(VPUCK_RUNNING, ROW_SAME, m_running.data(), int(m_running.size()), kFieldChars, true, false,
                     false);
  root.mAddLabel(VPUCK_REP_LABEL, ROW_NEW, "Current rep");
  root.mAddTextField(VPUCK_REP, ROW_SAME, m_rep.data(), int(m_rep.size()), kFieldChars, true, false, false);
  root.mAddButton(VPUCK_START, ROW_NEW, "Start", kNoSizeGroup);
  root.mAddButton(VPUCK_CLOSE, ROW_SAME, "Close", kNoSizeGroup, kNoMargin, kCloseIcon);
}

// The interval is deliberately not rewritten here, unlike the cycles: its typed text has to
// survive, even when invalid, until mStart judges it.
void CVeyraPuckPlacementTest::mUpdateControls() {
  mSetChecked(VPUCK_STANDARD, m_options.standard);
  mSetChecked(VPUCK_HOMING, m_options.homing);
  mSetChecked(VPUCK_SAVE_IMAGES, m_options.save_images);
  mSetChecked(VPUCK_REPORT, m_report_on);
  print_number(m_cycles, m_options.cycles);
  service_show_text(this, VPUCK_CYCLES, m_cycles.data());
}

int CVeyraPuckPlacementTest::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  const char* text = service_committed_text(this, event);
  if (!text) return PANEL_GO_ON;
  // The cycles are parsed at once and keep their last valid value, while the interval below is
  // only kept as text.
  if (event.ident == VPUCK_CYCLES) parse_count(text, 0, &m_options.cycles);
  // The field edits the interval's buffer itself; a text from elsewhere is
  // copied in.
  if (event.ident == VPUCK_INTERVAL && text != m_interval.data())
    std::snprintf(m_interval.data(), m_interval.size(), "%s", text);
  return PANEL_GO_ON;
}

// Checks the interval, runs the test and then builds the report from the results that m_run still
// holds. A refused interval or a failed run returns early, so no report is made from an incomplete
// test.
void CVeyraPuckPlacementTest::mStart() {
  // The interval is judged when the run starts: 0 and other invalid entries
  // are refused.
  if (m_options.homing && !veyra_parse_homing_interval(m_interval.data(), &m_options.interval)) {
    alert(ALERT_ERROR, kVeyraInvalidEntryText, "The homing interval must be a whole number of at least 1.");
    return;
  }
  // Set before the run starts, so the first cycle is already shown. The texts are cut to the field
  // buffers.
  m_run.show = [this](const std::string& test, const std::string& cycle) {
    std::snprintf(m_running.data(), m_running.size(), "%s", test.c_str());
    std::snprintf(m_rep.data(), m_rep.size(), "%s", cycle.c_str());
    service_show_text(this, VPUCK_RUNNING, m_running.data());
    service_show_text(this, VPUCK_REP, m_rep.data());
  };
  try {
    m_run.mRun(m_options, m_file.get());
  } catch (const CTLException& e) {
    alert(ALERT_ERROR, kVeyraCutterErrorText, e.text());
    return;
  }
  if (!m_report_on) return;
  char cycles[16];
  // parse_count allows at most 999999 cycles, six digits and a terminator, so the number fits.
  std::snprintf(cycles, sizeof cycles, "%d", m_options.cycles);
  // Given the interval as typed, not the parsed number; with homing off the report shows "n.a." in
  // its place.
  VeyraPuckReportText text =
      veyra_puck_report_text(m_run, m_serial.data(), m_options.homing, m_interval.data(), cycles, std::time(nullptr));
  if (!CReport::mOpen(new PuckPlaceReport(std::move(text)))) alert(ALERT_ERROR, kVeyraPrintFailedText, nullptr);
}

int CVeyraPuckPlacementTest::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case VPUCK_STANDARD: m_options.standard = !m_options.standard; break;
    case VPUCK_HOMING: m_options.homing = !m_options.homing; break;
    case VPUCK_SAVE_IMAGES: m_options.save_images = !m_options.save_images; break;
    case VPUCK_REPORT: m_report_on = !m_report_on; break;
    // Failures are reported inside mStart, so the panel stays open and its controls are updated
    // whatever the outcome.
    case VPUCK_START: mStart(); break;
    case VPUCK_CLOSE: return CPanel::mOnCloseRequest(event, placement);
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// ---- commands ----

int veyra_grid_test_command(CommandRecord* record) {
  return open_panel<CVeyraGridAccuracyTest>(record, kVeyraUnableToOpenText, &veyra_make_service_cutter);
}
// The one command with its own cutter maker, since validation follows the preferred model and
// demands a calibrated cutter.
int veyra_validation_command(CommandRecord* record) {
  return open_panel<CVeyraValidationTest>(record, kVeyraUnableToValidateText, &CVeyraValidationTest::sMakeCutter);
}
int veyra_bulb_test_command(CommandRecord* record) {
  return open_panel<CVeyraBulbTest>(record, kVeyraUnableToOpenText, &veyra_make_service_cutter);
}
int veyra_puck_test_command(CommandRecord* record) {
  return open_panel<CVeyraPuckPlacementTest>(record, kVeyraUnableToOpenText, &veyra_make_service_cutter);
}

// Binds the command numbers to the functions above; until this has run, these commands have no
// handler from here.
void veyra_service_install_commands() {
  skel_add_command_handler({CUTTER_CMD_VEYRA_PUCK_TEST, &veyra_puck_test_command, 0});
  skel_add_command_handler({CUTTER_CMD_VEYRA_GRID_TEST, &veyra_grid_test_command, 0});
  skel_add_command_handler({CUTTER_CMD_VEYRA_BULB_TEST, &veyra_bulb_test_command, 0});
  skel_add_command_handler({CUTTER_CMD_VEYRA_VALIDATION, &veyra_validation_command, 0});
}
