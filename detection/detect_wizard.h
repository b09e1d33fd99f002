// The spot detection wizard: the panel that holds a detection parameter
// set while the user shapes it on a gel. It shows every field of the set
// and its name, loads and saves ".sdx" files, detects with it on the gel's
// window (Detect), and hands it back (OK) to whoever started it: the gel's
// own road (command 3008 "Detect Spots", the set kept for the next
// detection) or an experiment panel waiting on function code 5000 or 5002.
// While it is open, the picks 3041-3044 take an example from the gel: a
// click on a faint spot sets the sensitivity, on a small spot the smallest
// spot diameter, on a large spot the size scale; a box dragged over
// background sets the background radius.
//
// One wizard is open at a time; it lives until OK, Cancel or its close box.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "detection/detection_parameters.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class Gvrwin;
class ImageAccess;
class MatchSet;
struct CommandRecord;

enum : int32_t {
  DET_CMD_DETECT_SPOTS = 3008,
  DET_CMD_PICK_FAINT = 3041,
  DET_CMD_PICK_SMALL = 3042,
  DET_CMD_PICK_LARGE = 3043,
  DET_CMD_PICK_BACKGROUND = 3044,
  // The experiment panels that wait for a wizard's result.
  DET_WIZARD_FOR_NEW_EXPERIMENT = 5000,
  DET_WIZARD_FOR_EXPERIMENT_EDIT = 5002,
};
// The edit panel's follow-up command carries this in its argument.
constexpr int32_t kDetWizardEditFollowUp = 1;

// Control idents, in the order they are built.
enum : int32_t {
  DWZ_NAME_LABEL = 101,
  DWZ_NAME = 102,
  DWZ_PREP_FRAME = 110,
  DWZ_SPECKLE = 111,
  DWZ_SPECKLE_VALUE = 112,
  DWZ_SMOOTH = 113,
  DWZ_FILTER_FIRST = 114,  // to 118: the five filters, Median first
  DWZ_FILTER_LAST = 118,
  DWZ_KERNEL_FIRST = 120,  // to 123: 3x3 to 9x9
  DWZ_KERNEL_LAST = 123,
  DWZ_BACKGROUND = 125,
  DWZ_METHOD_FIRST = 126,  // to 128: Floater, Roller, Bi-Disk
  DWZ_METHOD_LAST = 128,
  DWZ_RADIUS_LABEL = 129,
  DWZ_RADIUS = 130,
  DWZ_VSTREAK = 131,
  DWZ_VSTREAK_RADIUS = 132,
  DWZ_HSTREAK = 133,
  DWZ_HSTREAK_RADIUS = 134,
  DWZ_DETECT_FRAME = 140,
  DWZ_SENSITIVITY_LABEL = 141,
  DWZ_SENSITIVITY = 142,
  DWZ_SIZE_SCALE_LABEL = 143,
  DWZ_SIZE_SCALE = 144,
  DWZ_MIN_PEAK_LABEL = 145,
  DWZ_MIN_PEAK = 146,
  DWZ_MIN_DIAMETER_LABEL = 147,
  DWZ_MIN_DIAMETER = 148,
  DWZ_POLARITY_AUTO = 150,  // to 152: automatic, light, dark (the polarity's value order)
  DWZ_POLARITY_DARK = 152,
  DWZ_PICK_FRAME = 160,
  DWZ_PICK_FAINT = 161,
  DWZ_PICK_SMALL = 162,
  DWZ_PICK_LARGE = 163,
  DWZ_PICK_BACKGROUND = 164,
  DWZ_BUTTON_FRAME = 170,
  DWZ_LOAD = 171,
  DWZ_SAVE = 172,
  DWZ_DETECT = 173,
  DWZ_OK = 174,
  DWZ_CANCEL = 175,
  DWZ_STATUS = 180,
};
constexpr int DWZ_TEXT_SIZE = 32;
constexpr int DWZ_NAME_SIZE = 64;

// What an experiment panel waiting for the wizard answers; the experiment
// model registers one per function code.
class DetWizardOwner {
 public:
  virtual ~DetWizardOwner() = default;
  // The wizard ended with a set and its name.
  virtual void mOnDetectionParameters(const DetectionParameters& set, const std::string& name) = 0;
  // The wizard ended without a result: the panel takes input again.
  virtual void mEnableInput() = 0;
  virtual void mRaise() {}
};
// Null removes the owner of the code; the caller keeps ownership.
void det_set_wizard_owner(int32_t function_code, DetWizardOwner* owner);

class CDetectWizard : public CPanel {
 public:
  // On a gel's window: the set and name the gel's road kept last.
  explicit CDetectWizard(Gvrwin* window);
  // For an experiment's members, handing its result back by the code.
  CDetectWizard(MatchSet* experiment, std::vector<int> members, int32_t function_code,
                const DetectionParameters& set, const std::string& name);
  ~CDetectWizard() override;

  // The open wizard, or null.
  static CDetectWizard* mOpenWizard();

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The set as the fields show it: false with *error naming the field that
  // does not read, the set left as it was.
  bool mReadFields(DetectionParameters* set, std::string* error) const;
  // Shows a set and its name in the fields.
  void mShowSet(const DetectionParameters& set, const std::string& name);

  // The buttons' work, also for the picks: each reports through the
  // wizard's status line and the spot tools' alerts.
  bool mDetect();
  bool mLoadFile(const std::string& path);
  bool mSaveFile(const std::string& path);
  // OK: the set handed back; false (the wizard stays) when a field does
  // not read or, for an experiment, the set has no name.
  bool mFinish();
  void mCancel();

  // The window the wizard works on (null once it closed).
  Gvrwin* mWindow() const { return m_window; }
  // Takes a new gel window (a later Detect Spots from another gel).
  void mSetWindow(Gvrwin* window);
  // The function code its result goes back by; 0 on a gel's road.
  int32_t mFunctionCode() const { return m_code; }
  const DetectionParameters& mSet() const { return m_set; }
  const std::string& mName() const { return m_name; }
  const std::string& mStatus() const { return m_status; }

  // The picks: the example at the point (real coordinates of the window)
  // changes the set; false with the status saying why not.
  bool mPickFaintSpot(const Crdloc& at);
  bool mPickSmallSpot(const Crdloc& at);
  bool mPickLargeSpot(const Crdloc& at);
  bool mPickBackground(const Crdbox& box);

  static int mMenuState(void* owner, int funcode);

 private:
  void mSetStatus(const std::string& text);
  void mRefuse(const std::string& message, const std::string& detail = "");
  void mForgetWindow();
  bool mWindowAlive() const;
  // The set the fields hold, shown as refused when they do not read.
  bool mTakeFields();
  void mInstallOnWindow();
  // The widths of the example spot at the point, in pixels and in image
  // units; false after the refusal.
  bool mExampleWidths(const Crdloc& at, const char* refusal, CRealPoint* sigma_pixels, CRealPoint* sigma_units);

  Gvrwin* m_window = nullptr;
  [[maybe_unused]] MatchSet* m_experiment = nullptr;
  std::vector<int> m_members;
  int32_t m_code = 0;
  DetectionParameters m_set;
  std::string m_name;
  std::string m_status;
  bool m_handedBack = false;
  char m_nameText[DWZ_NAME_SIZE] = {};
  char m_speckleText[DWZ_TEXT_SIZE] = {};
  char m_radiusText[DWZ_TEXT_SIZE] = {};
  char m_vstreakText[DWZ_TEXT_SIZE] = {};
  char m_hstreakText[DWZ_TEXT_SIZE] = {};
  char m_sensitivityText[DWZ_TEXT_SIZE] = {};
  char m_sizeScaleText[DWZ_TEXT_SIZE] = {};
  char m_minPeakText[DWZ_TEXT_SIZE] = {};
  char m_minDiameterText[DWZ_TEXT_SIZE] = {};
};

// Opens the wizard for an experiment's members (the list that needs
// detection), starting from the set and name given (none: the defaults and
// no name). False after its refusal: already running, nothing registered
// to take its result, or no member to detect.
bool start_detect_wizard(MatchSet* experiment, const std::vector<int>& members, int32_t function_code,
                         const DetectionParameters* set, const std::string& name);

// The set and name the gel's road last handed back (the defaults at first).
const DetectionParameters& det_current_parameters();
const std::string& det_current_parameter_name();

// 3008 "Detect Spots": opens the wizard on the command's gel window, or
// brings the open one to it.
int cmd_detect_spots(CommandRecord* record);
// 3041-3044: a pick at the command's point; without the wizard it says so.
int cmd_detect_wizard_pick(CommandRecord* record);
void det_install_wizard();
// Closes the wizard and forgets the kept set (tests).
void det_wizard_reset();
