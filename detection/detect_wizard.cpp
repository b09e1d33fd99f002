/*
 * Edits a set of detection parameters in a panel and hands it on: to a detection in a gel's
 * window, to the program's current set, or to the panel of an experiment that waits for it. m_set
 * holds the last accepted values, while the text buffers and boxes hold what the user sees;
 * mShowSet writes the set out to them and mTakeFields brings them back. Picks take the fields
 * first, alter a copy from an example on the gel and show that copy. A zero function code marks a
 * gel's wizard, another code an experiment's, whose owner must be registered before the start.
 */
#include "detection/detect_wizard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "detection/detect_picks.h"
#include "detection/detect_pipeline.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_dialogs.h"
#include "foundation/xml_document.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/services/security_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kDwzTitle = "Spot Detection Wizard";
constexpr const char* kDwzNotRunning = "The Spot Detection Wizard must be running.";
constexpr const char* kDwzRunning = "The Spot Detection Wizard is already running.";
constexpr const char* kDwzCannotStart = "Unable to start the Spot Detection Wizard.";
constexpr const char* kDwzCannotDetect = "Unable to detect spots.";
constexpr const char* kDwzNeedsGel = "Detect Spots needs a gel: a scan, gel image or gel spots window.";
constexpr const char* kDwzFileType = "Detection Parameters (*.sdx)";
constexpr const char* kDwzFilePattern = "*.sdx";
constexpr const char* kDwzUnnamed = "parameters";
// The mouse row the pick buttons set.
constexpr int kDwzPickRow = 0;
constexpr int kDwzRadioSize = 1;
constexpr int kDwzFieldChars = 8;
constexpr int kDwzNameChars = 24;
constexpr int kDwzButtonGroup = 3;
constexpr int kDwzButtonMargin = 4;
constexpr int kDwzStatusWidth = 380;
constexpr uint32_t kDwzPickFlags = uint32_t{CFR_EVERYBODY} | FUN_MOUSE_IMAGE1;
// Radio groups.
enum : int32_t { DWZ_FILTERS = 1, DWZ_KERNELS = 2, DWZ_METHODS = 3, DWZ_POLARITIES = 4 };
// A smallest spot is kept a little below the example's own size.
constexpr double kDwzSmallSpotMargin = 0.9;
// A faint spot's sensitivity gets a little room above the least that finds it.
constexpr double kDwzFaintMargin = 1.1;
// Image coordinates count tenths of a millimetre.
constexpr double kDwzMmPerUnit = 0.1;

const char* const kDwzPolarityLabels[] = {"Automatic", "Light spots", "Dark spots"};
// Controls and values are converted by offset alone, DWZ_FILTER_FIRST + k standing for
// IMAGE_FILTER_FIRST_SMOOTHING + k, so both runs must be equally long. An entry added on one side
// only stops the build here.
static_assert(DWZ_FILTER_LAST - DWZ_FILTER_FIRST == IMAGE_FILTER_LAST_SMOOTHING - IMAGE_FILTER_FIRST_SMOOTHING);
static_assert(DWZ_KERNEL_LAST - DWZ_KERNEL_FIRST == IMAGE_KERNEL_LAST - IMAGE_KERNEL_FIRST);
static_assert(DWZ_METHOD_LAST - DWZ_METHOD_FIRST == BKGD_METHOD_LAST - BKGD_METHOD_FIRST);
static_assert(std::size(kDwzPolarityLabels) == DWZ_POLARITY_DARK - DWZ_POLARITY_AUTO + 1);

// The wizard of the program, the set the gel's road kept, and the
// experiment panels waiting for a result.
struct DwzState {
  // Set by the wizard's constructors and cleared by its destructor; code elsewhere tests it to
  // keep to one wizard.
  CDetectWizard* open = nullptr;
  DetectionParameters current;
  std::string current_name;
  // Keyed by function code. The pointers are borrowed, so an owner has to withdraw through
  // det_set_wizard_owner before it is destroyed.
  std::map<int32_t, DetWizardOwner*> owners;
  std::string folder;  // where Load and Save started last
  // Leaves open and owners alone: the destructor clears the one, and the other changes through
  // det_set_wizard_owner.
  void reset() {
    current = DetectionParameters();
    current_name.clear();
    folder.clear();
  }
};
DwzState g_dwz;

// The format must take exactly one double; a result longer than 63 characters is cut.
std::string dwz_text(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void dwz_copy(char* buffer, std::size_t size, const std::string& text) {
  // snprintf ends the text with a null even when it does not fit, so a long name is cut to size -
  // 1 characters and cannot overrun the field's buffer.
  std::snprintf(buffer, size, "%s", text.c_str());
}

// A gel a detection can run on: a scan, a gel image or gel spots.
bool dwz_shows_gel(Gvrwin* window) {
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  if (!item) return false;
  const int kind = item->mType();
  return kind == WS_KIND_SCAN || kind == WS_KIND_FILTERED || kind == WS_KIND_GAUSSIAN;
}

// The window a command for the gel works on: the window itself when it
// shows the gel, else (a document's own window) its selected member, or
// the first that shows one.
Gvrwin* dwz_gel_window(Gvrwin* window) {
  // Falls back on the window it was given, null included, so a caller still has to ask
  // dwz_shows_gel about the result, as cmd_detect_spots does.
  if (!window || dwz_shows_gel(window)) return window;
  WindowGroup* group = window->mGetGroup();
  if (!group) return window;
  // The selected member wins over an earlier one in the group. A null selection simply fails the
  // test.
  if (Gvrwin* selected = group->mSelectedMember(false); dwz_shows_gel(selected)) return selected;
  for (int i = 0; i < group->mCount(); ++i)
    if (dwz_shows_gel(group->mMember(i))) return group->mMember(i);
  return window;
}

// The gel spots of the window's gel, or null.
GelSpots* dwz_gel_spots(Gvrwin* window) {
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  if (!item) return nullptr;
  // Spots related to a scan or gel image count too, so mDetect asks before replacing them even
  // when the window does not show them.
  Wsitem* spots = item->mType() == WS_KIND_GAUSSIAN ? item : item->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  return spots ? spots->mGetGelSpots() : nullptr;
}

// Spots someone placed, removed or marked by hand, which a new detection
// would lose.
bool dwz_has_hand_edits(const GelSpots* gs) {
  // Without a flag array there is nothing to tell a hand edit by, so the answer is no.
  if (!gs || !gs->set) return false;
  for (int i = 0; i < gs->totspots; ++i) {
    const uint32_t s = gs->set[i];
    if (s & (GSP_ADDED | GSP_MANUALLY_PLACED | kGspProtectedMask)) return true;
    // Here the combination counts: no data and unfit, with the valid flag clear. A spot with
    // GSP_NO_DATA that is still valid is not taken for an edit.
    if ((s & GSP_NO_DATA) && !(s & GSP_VALID) && (s & GSP_UNFIT)) return true;
  }
  return false;
}

std::vector<plat::FileFilter> dwz_filters() { return {{kDwzFileType, kDwzFilePattern}}; }

// The file a dialog chose ("" when cancelled); its folder is where the next
// Load or Save starts.
std::string dwz_chosen_path(const plat::DialogAnswer& a) {
  // Leaving before the assignment keeps the old folder when the dialog is cancelled or names
  // nothing.
  if (!a.ok || a.names.empty() || a.names[0].empty()) return "";
  g_dwz.folder = a.directory;
  // Directory "a/b" and name "x.sdx" give "a/b/x.sdx"; without a directory the name is used as it
  // is. Further chosen names are ignored.
  return a.directory.empty() ? a.names[0] : a.directory + "/" + a.names[0];
}

}  // namespace

void det_set_wizard_owner(int32_t function_code, DetWizardOwner* owner) {
  // Null removes the key instead of being stored under it: start_detect_wizard counts keys, and a
  // stored null would pass for a waiting panel.
  if (owner) g_dwz.owners[function_code] = owner;
  else g_dwz.owners.erase(function_code);
}

// The reference follows g_dwz and changes with the next OK in a gel's wizard; a caller that needs
// steady values copies the set.
const DetectionParameters& det_current_parameters() { return g_dwz.current; }
const std::string& det_current_parameter_name() { return g_dwz.current_name; }

CDetectWizard::CDetectWizard(Gvrwin* window) : m_set(g_dwz.current), m_name(g_dwz.current_name) {
  // The panel is not open yet, so this fills just the text buffers; mAfterOpen repeats it for the
  // boxes.
  mShowSet(m_set, m_name);
  mSetWindow(window);
  g_dwz.open = this;
}

// The code chooses the owner that mFinish hands the result to. It also obliges the destructor to
// give that owner its input back when no result was handed over.
CDetectWizard::CDetectWizard(MatchSet* experiment, std::vector<int> members, int32_t function_code,
                             const DetectionParameters& set, const std::string& name)
    : m_experiment(experiment), m_members(std::move(members)), m_code(function_code), m_set(set), m_name(name) {
  mShowSet(m_set, m_name);
  g_dwz.open = this;
}

CDetectWizard::~CDetectWizard() {
  // The window's hook names this wizard as its owner, so it has to go before the object does.
  mForgetWindow();
  // Without a result the waiting panel only takes input again.
  if (m_code && !m_handedBack)
    if (auto it = g_dwz.owners.find(m_code); it != g_dwz.owners.end() && it->second) it->second->mEnableInput();
  if (g_dwz.open == this) g_dwz.open = nullptr;
}

CDetectWizard* CDetectWizard::mOpenWizard() { return g_dwz.open; }

int CDetectWizard::mMenuState(void* /*owner*/, int funcode) {
  // Tested as a range, so the four pick codes have to stay consecutive; det_install_wizard and
  // mOnControlEvent count on the same.
  return funcode >= DET_CMD_PICK_FAINT && funcode <= DET_CMD_PICK_BACKGROUND ? int(MENU_STATE_ENABLED) : 0;
}

bool CDetectWizard::mWindowAlive() const { return det_window_alive(m_window); }

void CDetectWizard::mInstallOnWindow() {
  if (mWindowAlive()) m_window->mSetMenuStateHook(&CDetectWizard::mMenuState, this);
}

void CDetectWizard::mForgetWindow() {
  // The window must be known to live before it is asked for anything. The owner test then leaves a
  // hook alone that another object has installed since.
  if (mWindowAlive() && m_window->mMenuStateOwner() == this) m_window->mSetMenuStateHook(nullptr, nullptr);
  m_window = nullptr;
}

void CDetectWizard::mSetWindow(Gvrwin* window) {
  if (window == m_window) return;
  // The old window is released before the new one is taken, so the wizard's hook does not stay
  // behind on a window it no longer serves.
  mForgetWindow();
  m_window = window;
  mInstallOnWindow();
}

void CDetectWizard::mBuildControls() {
  mSetTitle(kDwzTitle);
  PanelBuilder b(this);
  b.mAddLabel(DWZ_NAME_LABEL, ROW_NEW, "Parameter set:");
  b.mAddTextInput(DWZ_NAME, ROW_SAME, m_nameText, sizeof m_nameText, kDwzNameChars);

  PanelBuilder prep = b.mAddTitledFrame(DWZ_PREP_FRAME, ROW_NEW, "Image processing", TITLED_FRAME_ETCHED);
  prep.mAddCheckBox(DWZ_SPECKLE, ROW_NEW, "Remove speckles, sensitivity", 0);
  prep.mAddTextInput(DWZ_SPECKLE_VALUE, ROW_SAME, m_speckleText, sizeof m_speckleText, kDwzFieldChars);
  prep.mAddCheckBox(DWZ_SMOOTH, ROW_NEW, "Smooth the image", 0);
  // The first button of a run opens a new row and the rest follow on it. A shared group number
  // ties the run together, separately for filters, kernels, methods and polarities.
  for (int k = 0; k <= DWZ_FILTER_LAST - DWZ_FILTER_FIRST; ++k)
    prep.mAddRadioButton(DWZ_FILTER_FIRST + k, k == 0 ? ROW_NEW : ROW_SAME, smooth_filter_name(IMAGE_FILTER_FIRST_SMOOTHING + k), DWZ_FILTERS,
                         kDwzRadioSize);
  for (int k = 0; k <= DWZ_KERNEL_LAST - DWZ_KERNEL_FIRST; ++k)
    prep.mAddRadioButton(DWZ_KERNEL_FIRST + k, k == 0 ? ROW_NEW : ROW_SAME, kernel_size_name(IMAGE_KERNEL_FIRST + k), DWZ_KERNELS,
                         kDwzRadioSize);
  prep.mAddCheckBox(DWZ_BACKGROUND, ROW_NEW, "Subtract the background", 0);
  for (int k = 0; k <= DWZ_METHOD_LAST - DWZ_METHOD_FIRST; ++k)
    prep.mAddRadioButton(DWZ_METHOD_FIRST + k, k == 0 ? ROW_NEW : ROW_SAME, background_method_name(BKGD_METHOD_FIRST + k), DWZ_METHODS,
                         kDwzRadioSize);
  prep.mAddLabel(DWZ_RADIUS_LABEL, ROW_SAME, "radius");
  prep.mAddTextInput(DWZ_RADIUS, ROW_SAME, m_radiusText, sizeof m_radiusText, kDwzFieldChars);
  prep.mAddCheckBox(DWZ_VSTREAK, ROW_NEW, "Remove vertical streaks, radius", 0);
  prep.mAddTextInput(DWZ_VSTREAK_RADIUS, ROW_SAME, m_vstreakText, sizeof m_vstreakText, kDwzFieldChars);
  prep.mAddCheckBox(DWZ_HSTREAK, ROW_NEW, "Remove horizontal streaks, radius", 0);
  prep.mAddTextInput(DWZ_HSTREAK_RADIUS, ROW_SAME, m_hstreakText, sizeof m_hstreakText, kDwzFieldChars);

  PanelBuilder detect = b.mAddTitledFrame(DWZ_DETECT_FRAME, ROW_NEW, "Spot detection", TITLED_FRAME_ETCHED);
  detect.mAddLabel(DWZ_SENSITIVITY_LABEL, ROW_NEW, "Sensitivity");
  detect.mAddTextInput(DWZ_SENSITIVITY, ROW_SAME, m_sensitivityText, sizeof m_sensitivityText, kDwzFieldChars);
  detect.mAddLabel(DWZ_SIZE_SCALE_LABEL, ROW_SAME, "Size scale");
  detect.mAddTextInput(DWZ_SIZE_SCALE, ROW_SAME, m_sizeScaleText, sizeof m_sizeScaleText, kDwzFieldChars);
  detect.mAddLabel(DWZ_MIN_PEAK_LABEL, ROW_NEW, "Minimum peak");
  detect.mAddTextInput(DWZ_MIN_PEAK, ROW_SAME, m_minPeakText, sizeof m_minPeakText, kDwzFieldChars);
  detect.mAddLabel(DWZ_MIN_DIAMETER_LABEL, ROW_SAME, "Minimum diameter (mm)");
  detect.mAddTextInput(DWZ_MIN_DIAMETER, ROW_SAME, m_minDiameterText, sizeof m_minDiameterText, kDwzFieldChars);
  for (int k = 0; k <= DWZ_POLARITY_DARK - DWZ_POLARITY_AUTO; ++k)
    detect.mAddRadioButton(DWZ_POLARITY_AUTO + k, k == 0 ? ROW_NEW : ROW_SAME, kDwzPolarityLabels[k],
                           DWZ_POLARITIES, kDwzRadioSize);

  PanelBuilder picks = b.mAddTitledFrame(DWZ_PICK_FRAME, ROW_NEW, "Take from the gel", TITLED_FRAME_ETCHED);
  picks.mAddButton(DWZ_PICK_FAINT, ROW_NEW, "Faint spot", kDwzButtonGroup);
  picks.mAddButton(DWZ_PICK_SMALL, ROW_SAME, "Small spot", kDwzButtonGroup);
  picks.mAddButton(DWZ_PICK_LARGE, ROW_SAME, "Large spot", kDwzButtonGroup);
  picks.mAddButton(DWZ_PICK_BACKGROUND, ROW_SAME, "Background", kDwzButtonGroup);

  pel* status = b.mAddValueLabel(DWZ_STATUS, ROW_NEW, "", 0);
  status->fixed_width = kDwzStatusWidth;

  PanelBuilder buttons = b.mAddFrame(DWZ_BUTTON_FRAME, ROW_NEW);
  buttons.mAddButton(DWZ_LOAD, ROW_NEW, "Load...", kDwzButtonGroup, kDwzButtonMargin);
  buttons.mAddButton(DWZ_SAVE, ROW_SAME, "Save...", kDwzButtonGroup, kDwzButtonMargin);
  buttons.mAddButton(DWZ_DETECT, ROW_SAME, "Detect", kDwzButtonGroup, kDwzButtonMargin);
  buttons.mAddButton(DWZ_OK, ROW_SAME, "OK", kDwzButtonGroup, kDwzButtonMargin);
  buttons.mAddCancelButton(DWZ_CANCEL, ROW_SAME, kDwzButtonGroup, kDwzButtonMargin);
  // Names the Cancel button as the panel's cancelling control, which adding the button above does
  // not do by itself.
  mSetCancelControl(DWZ_CANCEL);
}

void CDetectWizard::mAfterOpen() {
  // Repeated now that the record is open, so that the check boxes and radio buttons catch up with
  // the set.
  mShowSet(m_set, m_name);
  // Detect works on a gel's window; an experiment's wizard has none.
  mEnableControl(DWZ_DETECT, m_window != nullptr);
}

void CDetectWizard::mShowSet(const DetectionParameters& set, const std::string& name) {
  // The constructors and mAfterOpen pass m_set and m_name themselves; the assignments are then to
  // the same object and change nothing.
  m_set = set;
  m_name = name;
  dwz_copy(m_nameText, sizeof m_nameText, name);
  dwz_copy(m_speckleText, sizeof m_speckleText, dwz_text("%g", set.speckle_sensitivity));
  dwz_copy(m_radiusText, sizeof m_radiusText, std::to_string(set.background_radius));
  dwz_copy(m_vstreakText, sizeof m_vstreakText, std::to_string(set.vertical_streak_radius));
  dwz_copy(m_hstreakText, sizeof m_hstreakText, std::to_string(set.horizontal_streak_radius));
  dwz_copy(m_sensitivityText, sizeof m_sensitivityText, dwz_text("%g", set.sensitivity));
  dwz_copy(m_sizeScaleText, sizeof m_sizeScaleText, std::to_string(set.size_scale));
  dwz_copy(m_minPeakText, sizeof m_minPeakText, dwz_text("%g", set.min_peak));
  dwz_copy(m_minDiameterText, sizeof m_minDiameterText, dwz_text("%g", set.min_spot_diam_mm));
  pnl* record = mGetRecord();
  // On a closed panel the work ends with the members and text buffers, since there are no boxes to
  // set.
  if (!record || !panel_is_open(record)) return;
  // Only the boxes whose state differs are drawn again.
  auto show = [this](int32_t ident, bool on) {
    if (mIsChecked(ident) != on) mSetChecked(ident, on);
  };
  show(DWZ_SPECKLE, set.enable_speckle_filter);
  show(DWZ_SMOOTH, set.enable_image_smoothing);
  show(DWZ_BACKGROUND, set.enable_background_subtraction);
  show(DWZ_VSTREAK, set.enable_vertial_streak_removal);
  show(DWZ_HSTREAK, set.enable_horizontal_streak_removal);
  // An unknown filter must not be turned into an identifier, because the sum would address a
  // control outside the run; in that case the buttons stay as they are. The kernel, method and
  // polarity below follow the same rule.
  if (set.smooth_filter >= IMAGE_FILTER_FIRST_SMOOTHING && set.smooth_filter <= IMAGE_FILTER_LAST_SMOOTHING)
    show(DWZ_FILTER_FIRST + set.smooth_filter - IMAGE_FILTER_FIRST_SMOOTHING, true);
  if (set.smooth_kernel_size >= IMAGE_KERNEL_FIRST && set.smooth_kernel_size <= IMAGE_KERNEL_LAST)
    show(DWZ_KERNEL_FIRST + set.smooth_kernel_size - IMAGE_KERNEL_FIRST, true);
  if (set.background_method >= BKGD_METHOD_FIRST && set.background_method <= BKGD_METHOD_LAST)
    show(DWZ_METHOD_FIRST + set.background_method - BKGD_METHOD_FIRST, true);
  // Unlike the three above, the first value is not subtracted, so this relies on DET_POLARITY_AUTO
  // being zero.
  if (set.polarity >= DET_POLARITY_AUTO && set.polarity <= DET_POLARITY_DARK)
    show(DWZ_POLARITY_AUTO + set.polarity, true);
  // The buffers were rewritten directly, so these fields are redrawn without comparing old and new
  // text.
  for (int32_t ident : {DWZ_NAME, DWZ_SPECKLE_VALUE, DWZ_RADIUS, DWZ_VSTREAK_RADIUS, DWZ_HSTREAK_RADIUS,
                        DWZ_SENSITIVITY, DWZ_SIZE_SCALE, DWZ_MIN_PEAK, DWZ_MIN_DIAMETER})
    panel_redraw_element(record, ident);
}

// Gathers the controls into one element and reads that into a copy of m_set. *set is written only
// when the whole element is accepted, so a caller's set survives a refusal unchanged.
bool CDetectWizard::mReadFields(DetectionParameters* set, std::string* error) const {
  // The fields go through the file's own reading, so that a value the
  // panel takes is one a file could hold, refused in the same words.
  XMLDocNode element(kDetParamsElement);
  // The boxes can be asked only on an open panel. On a closed one the flags come from m_set, and
  // no attribute is written for the radio choices.
  const bool open = mGetRecord() && panel_is_open(mGetRecord());
  auto flag = [&](const char* key, int32_t ident, bool now) {
    element.mSetAttribute(key, open ? mIsChecked(ident) : now);
  };
  flag("enable_speckle_filter", DWZ_SPECKLE, m_set.enable_speckle_filter);
  flag("enable_image_smoothing", DWZ_SMOOTH, m_set.enable_image_smoothing);
  flag("enable_background_subtraction", DWZ_BACKGROUND, m_set.enable_background_subtraction);
  flag("enable_vertial_streak_removal", DWZ_VSTREAK, m_set.enable_vertial_streak_removal);
  flag("enable_horizontal_streak_removal", DWZ_HSTREAK, m_set.enable_horizontal_streak_removal);
  auto choice = [&](const char* key, int32_t first, int32_t last, int value_of_first) {
    // The value follows from the button's place: the third button of a run gives value_of_first +
    // 2.
    for (int32_t ident = first; open && ident <= last; ++ident)
      if (mIsChecked(ident)) element.mSetAttribute(key, value_of_first + (ident - first), "%d");
  };
  choice("smooth_filter", DWZ_FILTER_FIRST, DWZ_FILTER_LAST, IMAGE_FILTER_FIRST_SMOOTHING);
  choice("smooth_kernel_size", DWZ_KERNEL_FIRST, DWZ_KERNEL_LAST, IMAGE_KERNEL_FIRST);
  choice("background_method", DWZ_METHOD_FIRST, DWZ_METHOD_LAST, BKGD_METHOD_FIRST);
  // Polarity is written by name, not by number, so the button's offset goes through
  // det_polarity_name.
  for (int32_t ident = DWZ_POLARITY_AUTO; open && ident <= DWZ_POLARITY_DARK; ++ident)
    if (mIsChecked(ident)) element.mSetAttribute("polarity", std::string(det_polarity_name(ident - DWZ_POLARITY_AUTO)));
  element.mSetAttribute("speckle_sensitivity", std::string(m_speckleText));
  element.mSetAttribute("background_radius", std::string(m_radiusText));
  element.mSetAttribute("vertical_streak_radius", std::string(m_vstreakText));
  element.mSetAttribute("horizontal_streak_radius", std::string(m_hstreakText));
  element.mSetAttribute("sensitivity", std::string(m_sensitivityText));
  element.mSetAttribute("size_scale", std::string(m_sizeScaleText));
  element.mSetAttribute("min_peak", std::string(m_minPeakText));
  element.mSetAttribute("min_spot_diam_mm", std::string(m_minDiameterText));
  // Starting from m_set carries over whatever the set holds that has no control on the panel.
  DetectionParameters read = m_set;
  if (!read.mReadNode(element, error)) return false;
  *set = read;
  return true;
}

void CDetectWizard::mSetStatus(const std::string& text) {
  // Kept in the member as well, so the last message stays available when there is no element to
  // show it.
  m_status = text;
  pnl* record = mGetRecord();
  if (pel* line = record ? panel_find_pel(record, DWZ_STATUS) : nullptr) line->mSetText(text.c_str());
  if (record && panel_is_open(record)) panel_redraw_element(record, DWZ_STATUS);
}

void CDetectWizard::mRefuse(const std::string& message, const std::string& detail) {
  // The status line has room for one text and takes the detail when there is one, as that says
  // what went wrong; the alert shows both.
  mSetStatus(detail.empty() ? message : detail);
  gsp_dialogs().mAlert(ALERT_ALERT, message.c_str(), detail.empty() ? nullptr : detail.c_str(), nullptr);
}

bool CDetectWizard::mTakeFields() {
  std::string error;
  DetectionParameters read;
  // mRefuse has told the user by the time this returns false, so callers just stop. m_set and
  // m_name then still hold the last accepted values.
  if (!mReadFields(&read, &error)) {
    mRefuse(kDwzCannotDetect, error);
    return false;
  }
  m_set = read;
  m_name = m_nameText;
  return true;
}

// The fields are checked before the question about hand edits, so nobody is asked to give up spots
// for a set that would be refused. Answering no runs nothing, but the values just taken stay in
// m_set.
bool CDetectWizard::mDetect() {
  if (!mWindowAlive()) {
    mRefuse(kDwzCannotDetect, "The wizard has no gel: choose Detect Spots in the gel's window.");
    return false;
  }
  if (!mTakeFields()) return false;
  if (dwz_has_hand_edits(dwz_gel_spots(m_window)) &&
      !gsp_dialogs().mAskYesNo("Replace the existing Gel Spots?", "Spots added, removed or marked by hand are lost.",
                               nullptr))
    return false;
  const DetPipelineResult r = det_run_pipeline(m_window, m_set);
  // The pipeline's message names the failing step or field, so it is passed on as the detail.
  if (r.status != DET_PIPELINE_DONE) {
    mRefuse(kDwzCannotDetect, r.message);
    return false;
  }
  std::string text = std::to_string(r.valid_spots) + (r.valid_spots == 1 ? " spot detected." : " spots detected.");
  if (!r.processed) text += " The gel image was detected as it is: its scan is not open.";
  mSetStatus(text);
  gsp_dialogs().mMessage(text.c_str());
  return true;
}

bool CDetectWizard::mLoadFile(const std::string& path) {
  // Loading into a copy leaves the panel's set alone when the file cannot be used at all.
  DetectionParameters loaded = m_set;
  std::string error;
  const DetParamsLoad how = loaded.mLoadFile(path, &error);
  // A loaded file is shown under the name taken from its path. A damaged one is shown too, with an
  // empty name so that its values do not pass for the file's, and the call still returns false.
  if (how == DET_PARAMS_LOADED || how == DET_PARAMS_DAMAGED) mShowSet(loaded, how == DET_PARAMS_LOADED ? det_params_name_of(path) : "");
  if (how != DET_PARAMS_LOADED) {
    // The fields show the defaults in place of a damaged file's.
    if (how == DET_PARAMS_DAMAGED) error += " The default parameters are used.";
    mRefuse("Unable to load the detection parameters.", error);
    return false;
  }
  // m_name is already the file's name here, set by mShowSet.
  mSetStatus("Loaded " + m_name + ".");
  return true;
}

bool CDetectWizard::mSaveFile(const std::string& path) {
  std::string error;
  DetectionParameters read;
  // Uses mReadFields and not mTakeFields, so that a refusal speaks of saving and m_set stays as it
  // was until the file has been written.
  if (!mReadFields(&read, &error)) {
    mRefuse("Unable to save the detection parameters.", error);
    return false;
  }
  if (!read.mSaveFile(path, &error)) {
    mRefuse("Unable to save the detection parameters.", error);
    return false;
  }
  // The set takes the name of the file it was saved as, replacing whatever the name field held.
  mShowSet(read, det_params_name_of(path));
  mSetStatus("Saved " + path + ".");
  return true;
}

// Returns true when the panel may close. The result goes to g_dwz for a gel's wizard and otherwise
// to the owner registered under the code.
bool CDetectWizard::mFinish() {
  if (!mTakeFields()) return false;
  if (!m_code) {
    // The gel's road keeps the set for its next detection.
    g_dwz.current = m_set;
    g_dwz.current_name = m_name;
    m_handedBack = true;
    return true;
  }
  // Has to follow mTakeFields, which copies the typed name into m_name. A gel's wizard has
  // returned by now and may leave the name empty.
  if (m_name.empty()) {
    mRefuse("Please name the parameter set.", "The experiment keeps its detection parameters by name.");
    return false;
  }
  auto it = g_dwz.owners.find(m_code);
  DetWizardOwner* owner = it == g_dwz.owners.end() ? nullptr : it->second;
  // Set before the owner is called, so that the destructor does not treat the wizard as cancelled
  // and call mEnableInput. It is set as well when the owner has withdrawn meanwhile; the wizard
  // then closes without handing anything over.
  m_handedBack = true;
  if (!owner) return true;
  if (m_code == DET_WIZARD_FOR_NEW_EXPERIMENT) {
    // The two owners are served in opposite order: the new-experiment one is raised and then given
    // the set, the edit panel gets the set first and is raised afterwards.
    owner->mRaise();
    owner->mOnDetectionParameters(m_set, m_name);
  } else {
    owner->mOnDetectionParameters(m_set, m_name);
    owner->mRaise();
    // The follow-up argument is put on the record that fun_cmd_last gives straight after a
    // successful queueing, so no other command may be queued between the two calls.
    if (fun_queue_cmd(DET_WIZARD_FOR_EXPERIMENT_EDIT, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr) == 0)
      if (CommandRecord* follow = fun_cmd_last()) follow->argument = kDetWizardEditFollowUp;
  }
  return true;
}

// The destructor acts on this flag: with a function code and no result handed back, it lets the
// waiting panel take input again.
void CDetectWizard::mCancel() { m_handedBack = false; }

int CDetectWizard::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t id = event.ident;
  switch (id) {
    case DWZ_PICK_FAINT:
    case DWZ_PICK_SMALL:
    case DWZ_PICK_LARGE:
    case DWZ_PICK_BACKGROUND: {
      // A button's distance from DWZ_PICK_FAINT is its command's distance from DET_CMD_PICK_FAINT,
      // so buttons and commands must keep the same order.
      const int32_t code = DET_CMD_PICK_FAINT + (id - DWZ_PICK_FAINT);
      // Nothing is measured yet. The command is put on the mouse, and cmd_detect_wizard_pick does
      // the work when it arrives with a point.
      mouse_set_button_command(kDwzPickRow, code, skmenu_item_text(uint32_t(code), ""), 0, nullptr);
      mSetStatus(id == DWZ_PICK_BACKGROUND ? "Drag a box over background on the gel."
                                           : "Click the example spot on the gel.");
      break;
    }
    case DWZ_LOAD: {
      plat::OpenFileRequest request;
      request.title = "Load Detection Parameters";
      request.filters = dwz_filters();
      request.initialDirectory = g_dwz.folder;
      request.mustExist = true;
      // An empty path means the dialog was cancelled, which is no error and leaves the status line
      // alone.
      if (const std::string path = dwz_chosen_path(plat::dialogs().openFiles(request)); !path.empty()) mLoadFile(path);
      break;
    }
    case DWZ_SAVE: {
      plat::SaveFileRequest request;
      request.title = "Save Detection Parameters";
      request.filters = dwz_filters();
      request.initialDirectory = g_dwz.folder;
      // Suggests the name as typed, not m_name, which may be older; an empty field suggests
      // kDwzUnnamed.
      request.fileName = std::string(m_nameText[0] ? m_nameText : kDwzUnnamed) + kDetParamsExtension;
      std::string path = dwz_chosen_path(plat::dialogs().saveFile(request));
      // A cancelled dialog has to end here, before the extension is added, or the empty path would
      // go on to mSaveFile as an extension alone.
      if (path.empty()) break;
      // A name typed without the extension gets it.
      if (det_params_name_of(path) == path.substr(path.find_last_of('/') + 1)) path += kDetParamsExtension;
      mSaveFile(path);
      break;
    }
    case DWZ_DETECT: mDetect(); break;
    case DWZ_OK:
      // A refused OK leaves the panel open, so the user can correct the field or the name.
      if (mFinish()) return mOnCloseRequest(event, placement);
      break;
    case DWZ_CANCEL:
      mCancel();
      return mOnCloseRequest(event, placement);
    default: break;
  }
  return PANEL_GO_ON;
}

// Return in the name field does not start a detection, and the window test spares an experiment's
// wizard, which has no gel, an alert at each Return.
int CDetectWizard::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // Return in a field detects, as the panel's main button would.
  if (event.kind == CE_TEXT_RETURN && event.ident != DWZ_NAME && m_window) mDetect();
  return PANEL_GO_ON;
}

// Tries the set as it stands and searches for a sensitivity only when that misses the spot, so a
// pick does not lower a setting that already works.
bool CDetectWizard::mPickFaintSpot(const Crdloc& at) {
  std::unique_ptr<ImageAccess> pixels = det_window_pixels(m_window);
  CRealPoint local;
  std::unique_ptr<ImageAccess> square = pixels ? det_example_square(*pixels, {at.x, at.y}, &local) : nullptr;
  if (!square || !mTakeFields()) {
    // Alerts just for a click outside the image; when the fields were refused, mTakeFields has
    // shown its own message. The order of the outer test means the fields are not read at all
    // without a square.
    if (!square) mRefuse("Unable to take the faint spot.", "Click inside the gel's image.");
    return false;
  }
  if (det_peak_analysis_finds(*square, local, m_set)) {
    mSetStatus("The faint spot is found at the sensitivity as it is.");
    return true;
  }
  const double least = det_faint_spot_sensitivity(*square, local, m_set);
  // Zero is the search's answer for a spot that even the highest sensitivity misses, so it must
  // not be taken as a setting.
  if (least <= 0) {
    mRefuse("Unable to take the faint spot.", "No spot is found at the cursor, even at the highest sensitivity.");
    return false;
  }
  DetectionParameters set = m_set;
  // A least sensitivity of 0.5 becomes 0.55; the minimum keeps the added margin from passing the
  // largest value allowed.
  set.sensitivity = float(std::min(kDetMaxSensitivity, least * kDwzFaintMargin));
  // The name goes in as a temporary string made from the buffer, so mShowSet can rewrite that
  // buffer without losing it.
  mShowSet(set, m_nameText);
  mSetStatus("Sensitivity " + dwz_text("%.3g", set.sensitivity) + " finds the faint spot.");
  return true;
}

// Gives the fitted widths twice: in pixels, which the size scale needs, and in image units, from
// which the smallest diameter is worked out. The outputs are meant for use only after a true
// return.
bool CDetectWizard::mExampleWidths(const Crdloc& at, const char* refusal, CRealPoint* sigma_pixels,
                                   CRealPoint* sigma_units) {
  std::unique_ptr<ImageAccess> pixels = det_window_pixels(m_window);
  CRealPoint local;
  std::unique_ptr<ImageAccess> square = pixels ? det_example_square(*pixels, {at.x, at.y}, &local) : nullptr;
  if (!square || !det_example_widths(*square, local, sigma_pixels) || !mTakeFields()) {
    mRefuse(refusal, "No spot fits at the cursor.");
    return false;
  }
  // Mapping pixels (0, 0) and (1, 1) gives the units per pixel on each axis. The absolute value
  // allows for an axis that runs the other way: at 0.5 units a pixel, a width of 4 pixels becomes
  // 2 units.
  const CRealPoint origin = pixels->mPixelToRealF(CRealPoint(0, 0)), one = pixels->mPixelToRealF(CRealPoint(1, 1));
  *sigma_units = CRealPoint(sigma_pixels->m_x * std::fabs(one.m_x - origin.m_x),
                            sigma_pixels->m_y * std::fabs(one.m_y - origin.m_y));
  return true;
}

bool CDetectWizard::mPickSmallSpot(const Crdloc& at) {
  CRealPoint pixels, units;
  if (!mExampleWidths(at, "Unable to take the small spot.", &pixels, &units)) return false;
  // The diameter between the 1/e points of the narrower width.
  DetectionParameters set = m_set;
  // The narrower width sets the limit, so that a long thin example is not judged by its length.
  const double narrow = std::min(units.m_x, units.m_y);
  // A narrow width of 10 units is 1 mm, so the diameter is 2 mm and the margin brings it to 1.8
  // mm, a little below the example itself. The clamp keeps the result within what the set accepts.
  set.min_spot_diam_mm = float(std::clamp(2 * narrow * kDwzMmPerUnit * kDwzSmallSpotMargin, 0.0, kDetMaxSpotDiameterMm));
  mShowSet(set, m_nameText);
  mSetStatus("Spots down to " + dwz_text("%.2f", set.min_spot_diam_mm) + " mm across are kept.");
  return true;
}

bool CDetectWizard::mPickLargeSpot(const Crdloc& at) {
  CRealPoint pixels, units;
  if (!mExampleWidths(at, "Unable to take the large spot.", &pixels, &units)) return false;
  // The slope window of the line peaks spans the wider width.
  DetectionParameters set = m_set;
  // Taken in pixels and not in units: widths of 3.6 and 5.2 pixels give a size scale of 5, which
  // is then held between the allowed limits.
  set.size_scale = std::clamp(int(std::lround(std::max(pixels.m_x, pixels.m_y))), kDetMinSizeScale, kDetMaxSizeScale);
  mShowSet(set, m_nameText);
  mSetStatus("Size scale " + std::to_string(set.size_scale) + " follows the large spot.");
  return true;
}

bool CDetectWizard::mPickBackground(const Crdbox& box) {
  std::unique_ptr<ImageAccess> pixels = det_window_pixels(m_window);
  // Both failures end the pick, but the alert below is for absent pixels alone, since refused
  // fields have been reported already.
  if (!pixels || !mTakeFields()) {
    if (!pixels) mRefuse("Unable to take the background.", "The window shows no gel.");
    return false;
  }
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  pixels->mRealToPixel(box.first.x, box.first.y, &c0, &r0);
  pixels->mRealToPixel(box.last.x, box.last.y, &c1, &r1);
  // The box may have been drawn in any direction, hence the absolute values, and both end pixels
  // count, hence the 1. Columns 10 to 49 and rows 20 to 79 give sides of 40 and 60, so side is 40.
  const int side = std::min(std::abs(c1 - c0), std::abs(r1 - r0)) + 1;
  // The ball that fits into the region of background follows its hollows.
  DetectionParameters set = m_set;
  // The pipeline uses the radius only when the subtraction is on, so picking a background switches
  // it on too.
  set.enable_background_subtraction = true;
  // Half the shorter side, rounded down: a side of 40 gives a radius of 20, before the clamp to
  // the allowed range.
  set.background_radius = std::clamp(side / 2, BKGD_RADIUS_MIN, BKGD_RADIUS_MAX);
  mShowSet(set, m_nameText);
  mSetStatus("Background radius " + std::to_string(set.background_radius) + " fits the region.");
  return true;
}

// The caller registers its owner through det_set_wizard_owner first and gets false when no wizard
// was started. With a null set the wizard begins with default parameters, and the name is dropped
// along with the set.
bool start_detect_wizard(MatchSet* experiment, const std::vector<int>& members, int32_t function_code,
                         const DetectionParameters* set, const std::string& name) {
  if (g_dwz.open) {
    gsp_dialogs().mAlert(ALERT_ALERT, kDwzRunning, nullptr, nullptr);
    g_dwz.open->mRaiseWindow();
    return false;
  }
  const char* why = nullptr;
  // The first reason that applies is the one shown; the later tests are not reached.
  if (function_code != DET_WIZARD_FOR_NEW_EXPERIMENT && function_code != DET_WIZARD_FOR_EXPERIMENT_EDIT)
    why = "It hands its result only to the new-experiment wizard or the experiment's edit panel.";
  else if (!g_dwz.owners.count(function_code))
    why = "No panel waits for its result.";
  else if (!experiment || members.empty())
    why = "No gel of the experiment needs spot detection.";
  if (why) {
    gsp_dialogs().mAlert(ALERT_ALERT, kDwzCannotStart, why, nullptr);
    return false;
  }
  // The pointer need not be kept here, as the constructor records the wizard in g_dwz.open.
  auto* wizard = new CDetectWizard(experiment, members, function_code, set ? *set : DetectionParameters(),
                                   set ? name : std::string());
  wizard->mShowDefault();
  return true;
}

int cmd_detect_spots(CommandRecord* record) {
  // For a document's window this finds the member that shows the gel, so the wizard is tied to
  // that member and not to the frame around it.
  Gvrwin* window = dwz_gel_window(record ? record->window : nullptr);
  if (!dwz_shows_gel(window)) {
    gsp_dialogs().mAlert(ALERT_ALERT, kDwzNeedsGel, nullptr, nullptr);
    return -1;
  }
  if (CDetectWizard* open = g_dwz.open) {
    // An experiment's wizard keeps to its experiment.
    if (open->mFunctionCode() != 0) {
      gsp_dialogs().mAlert(ALERT_ALERT, kDwzRunning, nullptr, nullptr);
      open->mRaiseWindow();
      return -1;
    }
    // The open wizard moves to the new gel with its fields untouched, so settings worked out on
    // one gel can be tried on the next.
    open->mSetWindow(window);
    open->mRaiseWindow();
    return 0;
  }
  auto* wizard = new CDetectWizard(window);
  wizard->mShowDefault();
  return 0;
}

// A pick chosen from a menu passes through here twice: first without a point, which puts the
// command on the mouse, and then with the click that gives the example.
int cmd_detect_wizard_pick(CommandRecord* record) {
  CDetectWizard* wizard = g_dwz.open;
  if (!wizard || !record) {
    gsp_dialogs().mAlert(ALERT_ALERT, kDwzNotRunning, nullptr, nullptr);
    return -1;
  }
  // From a menu the pick waits for its click on the gel.
  if (record->origin == FUN_ORIGIN_MENU || !record->has_point) {
    // Returns 0 because arming the mouse is all that was asked so far; the wizard is not changed.
    mouse_set_button_command(kDwzPickRow, record->code, skmenu_item_text(uint32_t(record->code), ""), 0, nullptr);
    return 0;
  }
  // The example comes from the gel that was clicked.
  if (record->window && dwz_shows_gel(record->window)) wizard->mSetWindow(record->window);
  bool taken = false;
  // The three spot picks are done with the clicked point alone. Background, the remaining
  // installed code, takes the default branch and needs a box dragged from that point.
  switch (record->code) {
    case DET_CMD_PICK_FAINT: taken = wizard->mPickFaintSpot(record->real); break;
    case DET_CMD_PICK_SMALL: taken = wizard->mPickSmallSpot(record->real); break;
    case DET_CMD_PICK_LARGE: taken = wizard->mPickLargeSpot(record->real); break;
    default: {
      Crdbox box{};
      // Anything but a completed box is refused here, so mPickBackground does not see the empty
      // box it was initialised with.
      if (gsp_dialogs().mRubberBand(record->window, record->real, &box) != GSP_BAND_BOX) {
        gsp_dialogs().mAlert(ALERT_ALERT, "Unable to take the background.", "Drag a box over a region of background.",
                             nullptr);
        return -1;
      }
      taken = wizard->mPickBackground(box);
    }
  }
  // The wizard has already explained a failed pick; the -1 tells the command's caller alone.
  return taken ? 0 : -1;
}

void det_install_wizard() {
  skel_add_command_handler({DET_CMD_DETECT_SPOTS, &cmd_detect_spots, CFR_EVERYBODY});
  // The picks share one handler, which tells them apart by record->code.
  for (int32_t code = DET_CMD_PICK_FAINT; code <= DET_CMD_PICK_BACKGROUND; ++code)
    skel_add_command_handler({code, &cmd_detect_wizard_pick, kDwzPickFlags});
}

void det_wizard_reset() {
  // The delete comes first because the destructor still uses g_dwz: it may look up an owner to
  // give its input back, and it clears the open pointer. The registered owners outlast the reset.
  delete g_dwz.open;
  g_dwz.reset();
}
