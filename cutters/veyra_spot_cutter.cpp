/*
 * Drives a gel or membrane spot cutter: it turns cut, wash, prime, hydrate, lamp, camera and
 * calibration requests into commands on a command link, and reads a status page back to decide
 * whether to go on. The link reaches this class through Host, while the settings, plate queue,
 * carrier, camera and prompts sit in the shared state `m`. A cut checks readiness first, then
 * records its moves as one batch and waits for the batch to finish. Trouble travels as exceptions:
 * a cancel by the user is CTLCanceledException, and a port failure closes the session until
 * mHandleRunError has reopened it.
 */
#include "cutters/veyra_spot_cutter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/cutter_clock.h"
#include "cutters/sbig_camera.h"
#include "cutters/veyra_camera.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/spot_cutter_option_components.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_option_components.h"
#include "cutters/veyra_status_page.h"
#include "cutters/veyra_survey_windows.h"
#include "foundation/debug_log.h"
#include "cutters/veyra_tip_height_panel.h"
#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "shell/install_paths.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/event_polling.h"
#include "workset/items/item_flags.h"
#include "workset/scans/image_access.h"

namespace {

// The geometry of both heads (mm).
const CRealRect kStageArea(306, 0, 590, 0);
// The arguments run top, left, right, bottom, so this area spans x 238 to 585 and y 0 to 300.
// mHydrateArea builds its rectangle in the same order.
const CRealRect kCuttingArea(300, 238, 585, 0);
// Width and height of kCuttingArea, 585 - 238 = 347 and 300 - 0 = 300. The two constants have to
// change together, as mMatchTargets scales image pixels with this size.
const CRealSize kCuttingAreaSize(347, 300);
constexpr float kCameraHeightMm = 385;
const CRealPoint kCameraCentre(413, 148);

// Carrier slots hold the positions 4, 2, 3 and 1.
constexpr int kSlotPositions[kVeyraCarrierPositions] = {4, 2, 3, 1};

// Default positions (mm) of the gel head and of the membrane head.
struct HeadDefaults {
  // The 96-tube plates take well_a1_96 too, see mGetDefaultWellA1Position.
  CRealPoint well_a1_96, well_a1_384, wash;
  float eject_height, stage_height, wash_height;
};
const HeadDefaults kGelHeadDefaults{{109.4f, 152.6f}, {107.1f, 151.2f}, {124.6f, 297.4f}, 24.2f, 32, 22.4f};
const HeadDefaults kMembraneHeadDefaults{{110, 151.6f}, {107.3f, 150.1f}, {150.8f, 296}, 20, 25.6f, 19};

// The model's other answers.
constexpr float kViewWidthMm = 37.9f, kViewHeightMm = 28.7f;
constexpr unsigned kMaxExposureMs = 300000;
constexpr short kFocusTargetLevel = 32000;
constexpr int kImageWidth = 1600, kImageHeight = 1200;
// Radii in mm of the punched plug, used by mGetCutVolume. A tip that is not kSmallTip counts as
// the larger one.
constexpr float kSmallTipRadius = 0.5f, kTipRadius = 0.75f;
constexpr int kSmallTip = 1, kLargeTip = 2;
constexpr float kPlugMlPerMm3 = 0.001f;
constexpr double kPi = 3.14159265358979323846;
constexpr int kDefaultLightOption = 1;
constexpr int kDefaultUVExposureMs = 30000;
constexpr float kDefaultTargetThickness = 1;

// Device states of the M-codes: on (valve to the supply) and off (valve to
// the tip); the pin out and in.
constexpr int kDeviceOn = 0, kDeviceOff = 1, kPinOut = 2, kPinIn = 3;

// Dwells (ms) and the lamp and rinse samplings (ms).
constexpr int kValveDwellMs = 20;
constexpr int kPlugDwellMs = 100;
constexpr int kPinDwellMs = 200;
constexpr int kPinCleanDwellMs = 500;
// The first reading comes after 1000 ms and the last at 10000 ms, which makes 19 readings at most.
// The rinse station shares the start and the step but gives up sooner.
constexpr long kSampleStartMs = 1000, kSampleStepMs = 500, kSampleEndMs = 10000;
constexpr long kDoorsOpenLampWaitMs = 8000;
// Counts equal pairs, not readings: three pairs in a row take four equal readings, so a lamp is
// steady after 2500 ms at the earliest.
constexpr int kSteadySamples = 3;
constexpr long kRinseGiveUpMs = 3000, kRinseDrainMoreMs = 2000, kRinseEventStepMs = 10;
// A single empty reading is not enough to stop the drain pump; the count starts again as soon as
// one reading says not empty.
constexpr int kRinseEmptyInARow = 2;
constexpr long kUsPerMs = 1000;
constexpr long kLightLogSeconds = 604800;  // a week
constexpr int kSecondsPerMinute = 60;

// Hydration: strips about 17 mm high, sprayed from 25.4 mm outside the
// area, the syringe's share per mm of strip width.
constexpr float kStripHeightMm = 17;
constexpr float kSprayMarginMm = 25.4f;
// The share is for one pass and a strip gets two. The cap takes effect from a width of 0.46 /
// 0.002 = 230 mm, so a strip uses at most 0.92 ml.
constexpr float kSprayMlPerMm = 0.002f, kSprayMaxMl = 0.46f;
// Fractions of the strip's height at which the two passes run, so that neighbouring passes lie
// half a strip apart, across strip borders as well.
constexpr float kStripFirstPass = 0.25f, kStripSecondPass = 0.75f;
constexpr int kPrimeCycles = 4;
constexpr float kPrimeWashLeftMm = 30;

// Answers of a Yes/No question.
constexpr int kYesAnswer = 0, kNoAnswer = 1;

// The types whose well A1 the check asks about, in its order.
struct A1Type {
  int plate_type;
  const char* missing_text;
};
constexpr A1Type kA1Types[] = {
    {CSpotCutterTypes::kPlate96Well, "Missing Well A1 position for 96-well MTPs."},
    {CSpotCutterTypes::kPlate384Well, "Missing Well A1 position for 384-well MTPs."},
    {CSpotCutterTypes::kPlate96Tube, "Missing Well A1 position for 96-Tubes."},
};

// The reproducibility test: ten passes over the corners of the cutting
// area less 10 mm on every side.
constexpr float kReproducibilityInsetMm = 10;
// Ten passes over four corners make 40 descents in mReproducibilityTest.
constexpr int kReproducibilityPasses = 10;

// The pucks: a puck more than 1 mm off its reference is dragged there;
// seating pushes each 10 mm towards the centre and back; the camera
// offset takes nine targets; refinement presses the nine pucks of a 3 x 3
// arrangement in this order, after a dwell of 500 ms five times, each
// press 0.2 mm less deep than the one before.
constexpr float kPuckDragThresholdMm = 1;
constexpr float kSeatPushMm = 10;
constexpr int kCameraOffsetTargets = 9;
// Indices into the positions given to mRefinePuckPlacement. The order names 0 to 8 once each,
// which is why that method insists on exactly nine positions.
constexpr int kRefineOrder[] = {2, 3, 8, 7, 4, 1, 0, 5, 6};
constexpr int kPressDwellMs = 500;
constexpr int kPressRepeats = 5;
constexpr float kPressStepMm = 0.2f;
constexpr const char* kVeyraRefineCountText = "Puck refinement needs the nine positions of a 3 x 3 arrangement.";

constexpr const char* kHydratingTitle = "Hydrating specified area";
constexpr const char* kPrimingTitle = "Priming Pump.";
constexpr const char* kRetryInstruction =
    "Is the spot cutter turned on?\nIs the cable securely attached to the spot cutter and the computer?\n\n"
    "If these appear in order, turn the cutter power off and on.\n\nClick 'Retry' when ready.";
constexpr const char* kCaptureFileName = "SC_VeyraCommands.txt";
// The camera: the cooling panel's gauge steps and the events let run
// between temperature readings and looks at an exposure; the halogen lamp's full and survey
// intensities and its warm-up; the focus target is a fifth of the survey's.
constexpr int kGaugeSteps = 1000;
constexpr int kPollEventsPerLook = 10;
// The pause between two temperature readings: the processor given away on a
// real clock (a sensor cools over minutes), under the millisecond the
// headless clock would move for.
constexpr long kCoolingLookPauseMicroseconds = 500;
constexpr int kFullHalogen = 100, kSurveyHalogen = 20;
constexpr long kHalogenWarmUpMs = 5000, kAfterLightImageMs = 1000;
// The survey's frames are named after the camera's serial number.
constexpr const char* kSurveyLightSuffix = " light";
constexpr const char* kSurveyDarkSuffix = " dark";
// Divides kVeyraTargetLevel in mFocus.
constexpr uint16_t kFocusTargetDivisor = 5;
constexpr size_t kVeyraSerialCharsMin = 4;
constexpr const char* kVeyraSimulatedSerial = "simulation";
constexpr const char* kVeyraSimulatedBlockFile = "badpix.dat";
// The lamp profile: characters of the passes entry, the dwell at each
// reading.
constexpr int kProfileEntryChars = 4;
constexpr int kProfileDwellMs = 3000;
// The calibration images of the setup wizard, and the filter of the first.
constexpr int kCalibrationFilteredImage = 1;
constexpr int kCalibrationFlatImage = 2;
constexpr int kCalibrationLensImage = 3;
constexpr int kCalibrationFilterKind = 2;

bool head_is_membrane(int model) { return model == CSpotCutterTypes::kModelStrenixMembraneHead; }
// A model that is not the membrane head, kModelNone included, gets the gel head's values.
const HeadDefaults& head_defaults(int model) {
  return head_is_membrane(model) ? kMembraneHeadDefaults : kGelHeadDefaults;
}

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return text;
}

int now_seconds() { return int(std::time(nullptr)); }

// Zero stands for "not set" in the stored positions, and one zero coordinate is enough: (109.4, 0)
// counts as unset.
bool point_set(const CRealPoint& p) { return p.m_x != 0 && p.m_y != 0; }

// Without an install directory the bare name comes back, so the file then lands in the current
// directory. A directory that already ends in a slash gets no second one.
std::string install_file(const char* name) {
  const std::string& dir = install_paths().install_dir;
  if (dir.empty()) return name;
  return dir + (dir.back() == '/' ? "" : "/") + name;
}

// Closes the progress panel however the work ends.
struct ProgressPanel {
  explicit ProgressPanel(const char* title) { app_commands().mProgressOpen(title); }
  ~ProgressPanel() { app_commands().mProgressClose(); }
  // A copy would close the panel a second time when it went out of scope.
  ProgressPanel(const ProgressPanel&) = delete;
  ProgressPanel& operator=(const ProgressPanel&) = delete;
  // A non-zero answer from the progress panel means the user cancelled. The exception unwinds
  // through the caller's ProgressPanel, which closes the panel on its way out.
  static void sCount(int done, int total) {
    if (app_commands().mProgressCount(done, total)) throw CTLCanceledException();
  }
};

// An acquisition lets the window layer run between its looks at the camera.
int acquisition_events(int, int, void*) {
  skel_poll_events(kPollEventsPerLook, 0);
  return 0;
}

// Offers "1" and takes up to four characters, so at most 9999 passes. Text that is not a number
// becomes 0 through atoi, which mLampProfileTest treats like a refusal. On a cancel `passes` keeps
// its former value.
bool default_profile_passes(int& passes, Gvrwin*) {
  char entry[kProfileEntryChars + 1] = "1";
  if (alert_prompt_text_kind(ALERT_KIND_QUERY, kVeyraProfileQuestion, kVeyraProfileInstruction, entry,
                             kProfileEntryChars, nullptr) != 0)
    return false;
  passes = std::atoi(entry);
  return true;
}

// There is one button; an answer other than it returns false, which mAttention turns into a
// cancel.
bool default_attention(const std::string& message, Gvrwin*) {
  const char* names[] = {"Ready"};
  return alert_query(kVeyraAttentionTitle, message.c_str(), names, 1, 0, nullptr) == 0;
}

// The failure text, if there is one, goes above the fixed instruction. True means that the user
// wants another attempt.
bool default_retry(const std::string& failure) {
  const char* names[] = {"Retry", "Cancel"};
  const std::string detail = failure.empty() ? kRetryInstruction : failure + "\n\n" + kRetryInstruction;
  return alert_query("Unable to communicate with the spot cutter.", detail.c_str(), names, 2, 0, nullptr) == 0;
}

}  // namespace

// Slot 0 is position 4 and slot 3 is position 1. A slot outside the table, such as the -1 of a
// plate that is not loaded, gives 0, which is no carrier position.
int veyra_carrier_position(int slot) {
  return slot >= 0 && slot < kVeyraCarrierPositions ? kSlotPositions[slot] : 0;
}

// ---- the command layer's view of the cutter ----

class CVeyraSpotCutter::Host : public CVeyraCutterHost {
 public:
  // Holds a plain reference. That is enough because the cutter keeps the host in its own state, so
  // the host does not outlive it.
  explicit Host(CVeyraSpotCutter& cutter) : c(cutter) {}
  bool mIsRobotSimulated() override { return c.mIsRobotSimulated(); }
  CRealRect mStageArea() override { return c.mStageRect(); }
  float mNormalSpeed() override { return c.m.settings.mSpeedNormal; }
  float mDragSpeed() override { return c.m.settings.mSpeedPuckDrag; }
  float mWiggleSpeed() override { return c.m.settings.mSpeedWiggle; }
  void mLogCommand(const std::string& text, const std::string& prefix) override { c.mLogCommand(text, prefix); }
  void mWaitMicroseconds(long microseconds) override { c.mWaitMicroseconds(microseconds); }
  // The head goes to the wash station and the plates, left of the cutting
  // area: its moves are held to the stage (the cuts to the cutting area).
  bool mIsInsideGelArea(const CRealPoint& position) override { return c.mIsOnStage(position, nullptr); }
  // Waits for the head to arrive, so the link can rely on the position afterwards.
  void mMoveToHome() override { c.mMoveToHome(true); }
  float mTransitHeight() override { return c.m.settings.mHeightTransit; }
  void mShowBusy(const char* text) override { app_commands().mProgressOpen(text); }
  void mCloseBusy() override { app_commands().mProgressClose(); }
  // An answer other than Ready counts as a refusal to resume.
  bool mAskResume(const char* message, const char* detail) override {
    const char* names[] = {"Ready", "Cancel"};
    return alert_query(message, detail, names, 2, 0, nullptr) == 0;
  }
  // Lets waiting events run and then gives the processor away for kVeyraPollMs; the sleep keeps
  // the link's waiting loop from spinning.
  void mPollEvents() override {
    skel_poll_events(1, 0);
    cutter_sleep_us(kVeyraPollMs * kUsPerMs);
  }

 private:
  CVeyraSpotCutter& c;
};

// ---- construction ----

CVeyraSpotCutter::State::State(int model) : settings(model) {}
// Defined here and not in the class, so that the members it destroys may be of types that are
// complete only at this point, such as Host.
CVeyraSpotCutter::State::~State() = default;

// The order matters: the link needs the host, connecting needs the prompts and the settings, and
// the defaults fill what loading left at zero. That is why connecting comes last.
CVeyraSpotCutter::CVeyraSpotCutter(int model, bool simulate_robot, bool simulate_camera, bool connect)
    : CSpotCutterBase(model, simulate_robot, simulate_camera), m(model) {
  m.host = std::make_unique<Host>(*this);
  m.link = std::make_unique<CVeyraCommandLink>(*m.host);
  // The questions and the port are function objects, so a caller can replace them with its own
  // after construction. They are filled before mConnect because opening a port goes through
  // make_port.
  m.prompts.make_port = [] { return std::make_unique<CVeyraHIDCommPort>(); };
  m.prompts.attention = default_attention;
  m.prompts.retry = default_retry;
  m.prompts.profile_passes = default_profile_passes;
  // Turns the panel's cancel into a false answer, so that mPromptPlateLoad can put its queue
  // cursor back before it throws a cancel of its own. Other exceptions pass through.
  m.prompts.load_plates = [this](const VeyraCarrier& proposed, Gvrwin* placement) {
    try {
      veyra_prompt_plate_load(this, proposed, placement);
    } catch (const CTLCanceledException&) {
      return false;
    }
    return true;
  };
  // Stored positions belong to one head. When the preferences name another model, the positions
  // start again from this head's defaults. An unknown model makes mInitGeometry false and leaves
  // both preferences and positions alone.
  if (mInitGeometry(model) && mModel() != mPreferences().mModel) {
    mSetDefaultPositions();
    mPreferences().mModel = mModel();
  }
  mLoadSettings();
  // Has to follow the loading, as it replaces just the values that are still zero.
  mApplyDefaults();
  // Opened for appending, so the capture grows from session to session with a dated line between
  // them. It is handed to the link before connecting, so the session opened below already has it.
  // A file that cannot be opened is passed over.
  if (!simulate_robot && skmenu_validation_enabled()) {
    if (FILE* capture = std::fopen(install_file(kCaptureFileName).c_str(), "a")) {
      std::fprintf(capture, "Connected on %s\n", now_text().c_str());
      m.link->mSetCaptureFile(capture);
    }
  }
  if (connect) mConnect(simulate_robot, simulate_camera);
}

// Both lamps are switched off while the port is still open, without waiting for them to go dark. A
// CTLException is swallowed because an exception leaving a destructor would end the program.
CVeyraSpotCutter::~CVeyraSpotCutter() {
  if (!mIsRobotSimulated() && mHasPort()) {
    try {
      mLightOff(kLightUV, true);
      mLightOff(kLightGel, true);
    } catch (const CTLException&) {
    }
  }
  mClosePort();
  m.link->mSetCaptureFile(nullptr);
}

// An unknown model is recorded as kModelNone and gets no geometry. The model is set last, once the
// areas and the camera placement stand.
bool CVeyraSpotCutter::mInitGeometry(int model) {
  if (model != kModelStrenixGelHead && model != kModelStrenixMembraneHead) {
    mSetModel(kModelNone);
    return false;
  }
  mSetGeometry(kStageArea, kCuttingArea, kCuttingAreaSize);
  mSetCameraPlacement(kCameraHeightMm, kCameraCentre);
  mSetModel(model);
  return true;
}

// Works on the stored settings in memory and takes zero as "not set". A value that the user has
// chosen is therefore kept, and nothing is written to the settings section here.
void CVeyraSpotCutter::mApplyDefaults() {
  CVeyraSpotCutterSettings& s = m.settings;
  if (!point_set(s.mMtp96Origin)) s.mMtp96Origin = mGetDefaultWellA1Position(kPlate96Well);
  if (!point_set(s.mMtp384Origin)) s.mMtp384Origin = mGetDefaultWellA1Position(kPlate384Well);
  if (!point_set(s.mWashOrigin)) s.mWashOrigin = mGetDefaultWashPosition();
  if (s.mLightOption == 0) s.mLightOption = kDefaultLightOption;
  if (s.mUVExposureMs == 0) s.mUVExposureMs = kDefaultUVExposureMs;
  if (s.mCalibTargetThickness == 0) s.mCalibTargetThickness = kDefaultTargetThickness;
}

// Needs no cutter object. The port is used if it opens; otherwise detection gets a null port and
// has just the model from the preferences to go by. A port opened here is closed here.
int CVeyraSpotCutter::sDetectModel(std::unique_ptr<CCommPort> port) {
  CSpotCutterMiscSettings preferences;
  preferences.mLoad();
  const bool open = port && port->mOpen() == kCommOk;
  const int model = veyra_detect_model(open ? port.get() : nullptr, preferences.mModel);
  if (open) port->mClose();
  return model;
}

int CVeyraSpotCutter::sDetectModel() { return sDetectModel(std::make_unique<CVeyraHIDCommPort>()); }

// ---- connection ----

void CVeyraSpotCutter::mClosePort() { m.link->mClosePort(); }

// Replaces any former session. After the session is open, both lamps are sent off and the camera
// record is read; mCheckCameraSpecification later compares the camera with that record.
void CVeyraSpotCutter::mOpenPort() {
  mClosePort();
  std::unique_ptr<CCommPort> port = m.prompts.make_port();
  // A maker that returns no port is treated like a port that fails to open.
  if (!port || port->mOpen() != kCommOk) throw CTLIOException(kVeyraPortNotOpenText);
  // A failed session closes the port; the cutter stays connected, so that a
  // run never goes on "cutting" with a simulated robot.
  m.link->mOpenSession(std::move(port), mModel());
  // A failure in these steps must not leave a half-prepared session behind, so the port is closed
  // before the error goes on to the caller.
  try {
    mLightOff(kLightGel, true);
    mLightOff(kLightUV, true);
    mLoadCameraSpecification();
  } catch (...) {
    mClosePort();
    throw;
  }
}

// The simulation flags are asked of the object after the base class has connected and not taken
// from the arguments, since mOpenCamera can mark the camera as simulated on the way. With both
// real, a camera that does not match the stored record makes an existing calibration void.
void CVeyraSpotCutter::mConnect(bool simulate_robot, bool simulate_camera) {
  CSpotCutterBase::mConnect(simulate_robot, simulate_camera);
  if (mIsRobotSimulated() || mIsCameraSimulated() || mCheckCameraSpecification()) return;
  // Only a calibration that counts has anything to discard.
  uint32_t calibrated_at = 0;
  if (mCalibration() && mCalibration()->mGetCalibrationTime(&calibrated_at)) mClearCalibration();
}

// Decodes the setup block into m.camera_record. The block starts as zeros and stays so when a
// simulated cutter has no file or when the port is not a CVeyraHIDCommPort; the zeros are then
// decoded like any other block.
void CVeyraSpotCutter::mLoadCameraSpecification() {
  uint8_t block[kVeyraSetupBlockBytes] = {};
  if (mIsRobotSimulated()) {
    // A simulated cutter holds the block a test left in the log directory.
    if (FILE* file = std::fopen((user_log_directory() + "/" + kVeyraSimulatedBlockFile).c_str(), "rb")) {
      // A file shorter than the block is dropped as a whole, so that a half-filled block is not
      // decoded.
      if (std::fread(block, 1, sizeof block, file) != sizeof block) std::fill(std::begin(block), std::end(block), 0);
      std::fclose(file);
    }
  } else {
    if (auto* port = dynamic_cast<CVeyraHIDCommPort*>(m.link->mPort())) {
      if (const int code = port->mReadSetupBlock(block); code != kCommOk) {
        char text[128];
        std::snprintf(text, sizeof text, kVeyraSetupBlockFailedFormat, code);
        throw CTLIOException(text);
      }
    }
  }
  m.camera_record = veyra_load_camera_record(block);
}

// Returns once the port is open again and the cutter is initialised, so the caller may go on. The
// other way out is a CTLCanceledException, when the user gives up. The failed port is closed
// before the first question, as the user may switch the power off and on meanwhile.
void CVeyraSpotCutter::mHandleRunError(const std::string& text) {
  mClosePort();
  std::string failure = text;
  for (;;) {
    if (!m.prompts.retry(failure)) throw CTLCanceledException();
    try {
      mOpenPort();
      mInitialize(false);
      // A cancel during the new attempt leaves the loop at once and does not lead to another retry
      // question.
      return;
    } catch (const CTLCanceledException&) {
      throw;
    } catch (const CTLException& e) {
      mClosePort();
      // The next question shows why this attempt failed, no longer the first error.
      failure = e.text();
    }
  }
}

// ---- moves ----

void CVeyraSpotCutter::mMoveTo(const CRealPoint& position, bool raise_first, bool wait) {
  m.link->mMoveTo(position, raise_first, wait);
}

void CVeyraSpotCutter::mMoveToOrigin(bool wait) { mMoveTo(CRealPoint(0, 0), true, wait); }

// Home is the stage's left top corner, x 0 and y 306 with kStageArea.
void CVeyraSpotCutter::mMoveToHome(bool wait) { mMoveToStageCorner(wait); }

void CVeyraSpotCutter::mMoveToStageCorner(bool wait) {
  mMoveTo(CRealPoint(mStageRect().m_left, mStageRect().m_top), true, wait);
}

// The argument plays no part: the head goes to the transit height either way.
void CVeyraSpotCutter::mPenUp(bool) { m.link->mSetZ(m.settings.mHeightTransit); }

// A simulated robot has no position to read, so the answer is a default point.
CRealPoint CVeyraSpotCutter::mGetHeadPosition() {
  if (mIsRobotSimulated()) return {};
  return m.link->mReadHeadPosition();
}

// ---- checks ----

VeyraStatusPage CVeyraSpotCutter::mReadPage() {
  // Each call fetches a new page. Callers that test several switches keep one copy, so that they
  // judge them at the same moment.
  uint8_t page[kVeyraStatusPageBytes];
  m.link->mReadStatusPage(page);
  return veyra_decode_status_page(page);
}

// Returns true or throws, never false. A message that the user does not confirm thereby ends the
// whole operation, and mCheckDoors can use the result as its "something was reported" flag.
bool CVeyraSpotCutter::mAttention(const char* message, Gvrwin* placement) {
  if (!m.prompts.attention(message, placement)) throw CTLCanceledException();
  return true;
}

// One page can lead to up to three messages. After any message a new page is read, and the loop
// ends with the first page that gives no cause for one. The switches differ in sense: a set bit is
// the trouble for the door and the tray, a clear bit for the bottle door.
void CVeyraSpotCutter::mCheckDoors(Gvrwin* placement) {
  if (mIsRobotSimulated()) return;
  for (bool reported = true; reported;) {
    const VeyraStatusPage page = mReadPage();
    reported = false;
    if (page.switches & kVeyraSwitchDoorOpen) reported = mAttention(kVeyraMainDoorText, placement);
    if (!(page.switches & kVeyraSwitchBottleDoorClosed)) reported = mAttention(kVeyraBottleDoorText, placement);
    if (page.switches & kVeyraSwitchTrayOut) reported = mAttention(kVeyraInsertTrayText, placement);
  }
}

// Deals with one problem per page and then reads again, so the state after the user's "Ready" is
// what counts. It returns only on a page without problems; a cancel or a failed drain leaves by
// exception. Mind the sense of each bit: bottle empty and tray out are bad when set, the others
// tested here are bad when clear.
void CVeyraSpotCutter::mCheckReady() {
  if (mIsRobotSimulated()) return;
  for (;;) {
    const VeyraStatusPage page = mReadPage();
    const uint16_t s = page.switches;
    if (!page.mReady()) {
      mAttention(kVeyraNotReadyText, nullptr);
    } else if (s & kVeyraSwitchBottleEmpty) {
      mAttention(kVeyraWaterLowText, nullptr);
    } else if (!(s & kVeyraSwitchWasteAcceptable)) {
      mAttention(kVeyraWasteHighText, nullptr);
    } else if (!(s & kVeyraSwitchRinseEmpty)) {
      // The one problem the cutter can solve without the user. It throws if the station does not
      // run empty, so this loop cannot repeat it for ever.
      mEmptyRinseStation();
    } else if (!(s & kVeyraSwitchNotPaused)) {
      mAttention(kVeyraPausePressedText, nullptr);
    } else if (!(s & kVeyraSwitchBottleDoorClosed)) {
      mAttention(kVeyraBottleDoorOpenText, nullptr);
    } else if (s & kVeyraSwitchTrayOut) {
      mAttention(kVeyraTrayNotLatchedText, nullptr);
    } else {
      return;
    }
  }
}

// True means that the given page showed nothing to do. False follows a confirmed message or a
// drained station; the page is out of date by then, so the caller has to read a new one and ask
// again.
bool CVeyraSpotCutter::mCheckBottles(const uint8_t* page) {
  const uint16_t s = veyra_decode_status_page(page).switches;
  if (s & kVeyraSwitchBottleEmpty) {
    mAttention(kVeyraWaterLowText, nullptr);
    return false;
  }
  if (!(s & kVeyraSwitchWasteAcceptable)) {
    mAttention(kVeyraWasteHighText, nullptr);
    return false;
  }
  if (s & kVeyraSwitchRinseEmpty) return true;
  mEmptyRinseStation();
  return false;
}

// Makes a single look with a new page; a simulated robot counts as in order.
bool CVeyraSpotCutter::mPollBottles() {
  if (mIsRobotSimulated()) return true;
  uint8_t page[kVeyraStatusPageBytes];
  m.link->mReadStatusPage(page);
  return mCheckBottles(page);
}

// Without events this is one plain wait. With events it runs towards a deadline on the cutter's
// clock in slices of at most 10 ms, so panels stay alive.
void CVeyraSpotCutter::mWaitMs(long ms, bool pump_events) {
  if (!pump_events) {
    mWaitMicroseconds(ms * kUsPerMs);
    return;
  }
  const uint64_t end = cutter_now_ms() + cutter_scaled_ms(double(ms));
  for (uint64_t now = cutter_now_ms(); now < end; now = cutter_now_ms()) {
    skel_poll_events(1, 0);
    // The last slice is cut to what is left: 25 ms to go means slices of about 10, 10 and 5 ms.
    // The subtraction is unsigned, and the loop condition keeps it above zero.
    cutter_sleep_us(long(std::min<uint64_t>(end - now, kRinseEventStepMs)) * kUsPerMs);
  }
}

// Runs the drain pump and looks at the switch at 1000, 1500, 2000, 2500 and 3000 ms. Two empty
// readings in a row, at 1500 ms at the earliest, end the looking, and the pump runs on for 2000 ms
// more. Nothing happens if the station is empty to begin with.
void CVeyraSpotCutter::mEmptyRinseStation() {
  if (mIsRobotSimulated()) return;
  if (mReadPage().switches & kVeyraSwitchRinseEmpty) return;
  m.link->mSendMCode(kVeyraDrainPump, kDeviceOn);
  bool empty = false;
  int in_a_row = 0;
  mWaitMs(kSampleStartMs, false);
  for (long waited = kSampleStartMs; waited <= kRinseGiveUpMs; waited += kSampleStepMs) {
    empty = mReadPage().switches & kVeyraSwitchRinseEmpty;
    in_a_row = empty ? in_a_row + 1 : 0;
    if (in_a_row >= kRinseEmptyInARow) {
      mWaitMs(kRinseDrainMoreMs, true);
      break;
    }
    mWaitMs(kSampleStepMs, false);
  }
  m.link->mSendMCode(kVeyraDrainPump, kDeviceOff);
  // Judged by a new reading after the pump has stopped, not by the loop's count, so both a timeout
  // and a station that filled again end here.
  if (!(mReadPage().switches & kVeyraSwitchRinseEmpty)) throw CTLException(kVeyraRinseNotEmptyText);
}

// One filling has to cover rinsing, wetting and ejecting, hence the sum against the syringe's
// size. The eject volume must be at least the load volume, or part of the drawn plug's liquid
// would stay in the tip. The membrane head uses no syringe for cutting and leaves after
// initialising.
void CVeyraSpotCutter::mCheckVolumes(int material, int tip) {
  mInitialize(false);
  if (mModel() != kModelStrenixGelHead) return;
  const CVeyraSpotCutterSettings& s = m.settings;
  const float wash = s.mGetWashVolume(material, tip), preload = s.mGetPreloadVolume(material, tip);
  const float eject = s.mGetEjectVolume(material, tip), load = s.mGetLoadVolume(material, tip);
  if (wash + preload + eject > kSyringeMl) throw CTLException(kVeyraVolumesText);
  if (eject < load) throw CTLException(kVeyraLoadVolumeText);
  // The cutting procedures count on a full syringe at their start: they begin with relative
  // dispensing moves.
  mFillSyringe(kSyringeFullMm, 0);
}

// ---- syringe, pin, lamps ----

void CVeyraSpotCutter::mFillSyringe(float a, int mode) {
  // Mode 0 turns the valve to the supply, moves the plunger and turns the valve back to the tip.
  // Mode 1 leaves it at the supply, mode 2 does not turn it there first. `a` is an absolute
  // plunger position, not a distance.
  constexpr int kNoTipValve = 1, kNoSupplyValve = 2;
  if (mode != kNoSupplyValve) m.link->mSendMCode(kVeyraSyringeValve, kDeviceOn);
  m.link->mSetA(a, kFillSpeed);
  m.link->mDwell(kValveDwellMs);
  if (mode != kNoTipValve) m.link->mSendMCode(kVeyraSyringeValve, kDeviceOff);
}

// Converts volumes to plunger distances in mm, in this order: wash, preload, half the load, the
// whole load, eject. Negative values push liquid out, positive ones draw it in. The cutting
// procedures address the entries by index, so the order is fixed.
std::array<float, 5> CVeyraSpotCutter::mGetSyringeMoves(int material, int tip) {
  const CVeyraSpotCutterSettings& s = m.settings;
  const float load = s.mGetLoadVolume(material, tip) * kSyringeMmPerMl;
  return {-s.mGetWashVolume(material, tip) * kSyringeMmPerMl, -s.mGetPreloadVolume(material, tip) * kSyringeMmPerMl,
          load / 2, load, -s.mGetEjectVolume(material, tip) * kSyringeMmPerMl};
}

// The dwell gives the pin time to travel before the next command moves the head.
void CVeyraSpotCutter::mEjectPinOut() {
  m.link->mSendMCode(kVeyraEjectionPin, kPinOut);
  m.link->mDwell(kPinDwellMs);
}

void CVeyraSpotCutter::mEjectPinIn() {
  m.link->mSendMCode(kVeyraEjectionPin, kPinIn);
  m.link->mDwell(kPinDwellMs);
}

// Reads one lamp until `done` is content or the time is up. `steady` counts how often in a row a
// non-zero reading equalled the one before: readings 0, 50, 50, 50, 50 give 0, 0, 1, 2, 3. The
// last reading is returned either way, so the caller cannot tell from it whether `done` was met.
int CVeyraSpotCutter::mSampleLamp(bool uv, const std::function<bool(int, int, int)>& done) {
  int previous = 0, latest = 0, steady = 0;
  mWaitMs(kSampleStartMs, true);
  for (long waited = kSampleStartMs; waited <= kSampleEndMs; waited += kSampleStepMs) {
    const VeyraStatusPage page = mReadPage();
    previous = latest;
    latest = uv ? page.uv_lux : page.halogen_lux;
    steady = latest != 0 && latest == previous ? steady + 1 : 0;
    if (done(previous, latest, steady)) break;
    mWaitMs(kSampleStepMs, true);
  }
  return latest;
}

// Returns when the lamp is usable. For UV the head first goes to the middle of the cutting area, x
// 411.5 and y 150, and the reading is taken there; at the end it goes home again. A simulated
// robot gets the lamp command and nothing more.
void CVeyraSpotCutter::mLightOn(int light_option) {
  const bool uv = light_option == kLightUV;
  if (uv) {
    m.link->mSendMCode(kVeyraUvLamp, kDeviceOn);
    if (!mIsRobotSimulated())
      mMoveTo(CRealPoint((kCuttingArea.m_left + kCuttingArea.m_right) / 2,
                         (kCuttingArea.m_bottom + kCuttingArea.m_top) / 2),
              true, true);
  } else {
    m.link->mSetHalogen(m.halogen);
  }
  if (mIsRobotSimulated()) return;
  const VeyraStatusPage page = mReadPage();
  if ((page.switches & kVeyraSwitchDoorOpen) || !(page.switches & kVeyraSwitchBottleDoorClosed)) {
    // With a door open no reading is taken, and a fixed wait of 8 seconds stands in for it.
    mWaitMs(kDoorsOpenLampWaitMs, true);
  } else {
    // Steady: the two latest readings equal and non-zero three times running.
    const int reading = mSampleLamp(uv, [](int, int, int steady) { return steady >= kSteadySamples; });
    // Zero is the one reading that counts as failure. A lamp that still varies when the sampling
    // ends is accepted and logged with its last value.
    if (reading == 0) throw CTLException(uv ? kVeyraUvZeroText : kVeyraHalogenZeroText);
    mLogLightReading(reading, uv);
  }
  if (uv) mMoveToHome(true);
}

// With `no_wait` the command is sent and that is all, which suits connecting and the destructor.
// Otherwise the method stays until the reading is zero or the sampling time is over; how it ended
// is not reported.
void CVeyraSpotCutter::mLightOff(int light_option, bool no_wait) {
  const bool uv = light_option == kLightUV;
  if (uv)
    m.link->mSendMCode(kVeyraUvLamp, kDeviceOff);
  else
    m.link->mSetHalogen(0);
  if (mIsRobotSimulated() || no_wait) return;
  const VeyraStatusPage page = mReadPage();
  if ((page.switches & kVeyraSwitchDoorOpen) || !(page.switches & kVeyraSwitchBottleDoorClosed)) return;
  mSampleLamp(uv, [](int, int latest, int) { return latest == 0; });
}

void CVeyraSpotCutter::mLogLightReading(int reading, bool uv) {
  // A reference, so that the assignment at the end changes the setting itself. Each lamp has its
  // own clock and its own file.
  int& clock = uv ? m.settings.mUVLightLogClock : m.settings.mWhiteLightLogClock;
  const int now = now_seconds();
  // At most one line a week for a lamp. A clock of 0 lies far enough back for the first reading to
  // be logged.
  if (long(clock) + kLightLogSeconds >= long(now)) return;
  const std::string name = install_file(uv ? "SC_UVLightLog.txt" : "SC_WhiteLightLog.txt");
  if (FILE* log = std::fopen(name.c_str(), "a")) {
    std::fprintf(log, "%s\t%d\n", now_text().c_str(), reading);
    std::fclose(log);
  }
  // Moves on even if the log could not be opened, so the next attempt comes a week later and not
  // with each lighting.
  clock = now;
  m.settings.mWriteSection();
}

// ---- cutting ----

void CVeyraSpotCutter::mRunBatch(const std::function<void()>& commands) {
  // Gathers what `commands` sends into one batch and returns when the cutter has carried it out.
  // If a command throws while the batch is being built, the batch is discarded, so that no half
  // procedure stays behind, and the error goes on.
  m.link->mBeginBatch();
  try {
    commands();
    m.link->mEndBatch();
  } catch (...) {
    m.link->mDiscardBatch();
    throw;
  }
  m.link->mWaitUntilDone(-1, true);
}

// Returns false, with nothing moved, for a spot outside the cutting area. Otherwise the material
// picks the procedure, and errors from it reach the caller after the busy mark is cleared.
bool CVeyraSpotCutter::mCutAndDeposit(const CutRequest& request) {
  // Names the base class's test on purpose: Host answers the same question with the whole stage,
  // which suits moves to the wash station and the plates but is too wide for a cut.
  if (!CSpotCutterBase::mIsInsideGelArea(request.position, nullptr)) return false;
  mLog("Begin mCutAndDeposit.\n");
  mMarkTime();
  mCheckReady();
  // Set after mCheckReady, so a cancel in there does not leave the cutter marked as busy.
  mSetBusy(true);
  try {
    switch (request.material) {
      case kMaterialFreeGel: mCutFreeGel(request); break;
      case kMaterialBackedGel:
      case kMaterialGlassGel: mCutWiggle(request); break;
      case kMaterialPVDF: mCutMembrane(request); break;
      default: break;
    }
  } catch (...) {
    mSetBusy(false);
    throw;
  }
  mSetBusy(false);
  mLog("End mCutAndDeposit.\n");
  skel_clear_msg();
  return true;
}

// The end of both gel procedures, called while their batch is open. The head is lifted to the
// transit height before it travels, since the move itself is told not to raise. `eject_move` is a
// relative plunger move and negative, as mGetSyringeMoves gives it.
void CVeyraSpotCutter::mDeposit(const CutRequest& r, float eject_move) {
  CVeyraCommandLink& link = *m.link;
  link.mSetZ(m.settings.mHeightTransit);
  mMoveTo(mGetWellPosition(r.plate_type, r.carrier_position, r.fill_order, r.well), false, true);
  link.mSetZ(m.settings.mGetEjectHeight(r.plate_type));
  link.mShiftA(eject_move, kDispenseSpeed);
  mPenUp(true);
}

// Rinses the tip at the wash station, wets the spot and cuts it: the
// start of both gel procedures.
void CVeyraSpotCutter::mRinseWetAndCut(const CutRequest& r, const std::array<float, 5>& sy,
                                       const CVeyraSpotCutterSettings::Heights& h) {
  // `sy` holds the moves of mGetSyringeMoves: entry 0 empties the wash volume at the station,
  // entry 1 wets the spot from the preload height.
  CVeyraCommandLink& link = *m.link;
  mMoveTo(mGetWashPosition(), false, true);
  link.mSetZ(m.settings.mHeightWash);
  link.mShiftA(sy[0], kDispenseSpeed);
  mMoveTo(r.position, false, true);
  link.mSetZ(h.preload);
  link.mShiftA(sy[1], kDispenseSpeed);
  // This descent is the cut itself, so it has its own speed setting.
  link.mSetZAtSpeed(h.load, m.settings.mLoadElevSpeed);
}

// Draws the plug in two halves, with a lift to the middle height and back between them. All moves
// are worked out before the batch opens.
void CVeyraSpotCutter::mCutFreeGel(const CutRequest& r) {
  const std::array<float, 5> sy = mGetSyringeMoves(r.material, r.tip);
  const CVeyraSpotCutterSettings::Heights h = m.settings.mGetHeights(r.material, r.tip);
  CVeyraCommandLink& link = *m.link;
  mRunBatch([&] {
    mRinseWetAndCut(r, sy, h);
    link.mSendMCode(kVeyraSyringeValve, kDeviceOn);
    // The refill stops short of full by the whole load, which leaves the plunger room to draw.
    // With a load of L it stands at full - L, and the two draws of L/2 bring it to full exactly.
    link.mSetA(kSyringeFullMm - sy[3], kFillSpeed);
    link.mDwell(kValveDwellMs);
    link.mSendMCode(kVeyraSyringeValve, kDeviceOff);
    link.mShiftA(sy[2], kAspirateSpeed);
    link.mDwell(kPlugDwellMs);
    link.mSetZ(h.midLoad);
    link.mSetZ(h.load);
    link.mShiftA(sy[2], kAspirateSpeed);
    link.mDwell(kPlugDwellMs);
    mDeposit(r, sy[4]);
  });
}

// For backed gels the plug is worked loose sideways: a cross along the axes, half the load drawn,
// a refill, a cross along the diagonals, and the other half drawn.
void CVeyraSpotCutter::mCutWiggle(const CutRequest& r) {
  const std::array<float, 5> sy = mGetSyringeMoves(r.material, r.tip);
  const CVeyraSpotCutterSettings::Heights h = m.settings.mGetHeights(r.material, r.tip);
  CVeyraCommandLink& link = *m.link;
  const float x = r.position.m_x, y = r.position.m_y, w = h.wiggleDistance;
  const int delay = m.settings.mWiggleDelay;
  // One stroke out to `a`, across to `b` and back to the spot. Ending at the centre matters,
  // because drawing follows at that place.
  auto figure = [&](CRealPoint a, CRealPoint b) {
    link.mWiggleTo(a);
    link.mWiggleTo(b);
    link.mWiggleTo(r.position);
    link.mDwell(delay);
  };
  mRunBatch([&] {
    mRinseWetAndCut(r, sy, h);
    figure({x + w, y}, {x - w, y});
    figure({x, y - w}, {x, y + w});
    link.mShiftA(sy[2], kAspirateSpeed);
    link.mSendMCode(kVeyraSyringeValve, kDeviceOn);
    // Just the second half of the load is still to come, so the refill leaves room for L/2, not
    // for L as in mCutFreeGel.
    link.mSetA(kSyringeFullMm - sy[2], kFillSpeed);
    link.mDwell(kValveDwellMs);
    link.mSendMCode(kVeyraSyringeValve, kDeviceOff);
    figure({x + w, y - w}, {x - w, y + w});
    figure({x - w, y - w}, {x + w, y + w});
    link.mShiftA(sy[2], kAspirateSpeed);
    link.mDwell(kPlugDwellMs);
    mDeposit(r, sy[4]);
  });
}

// Works with the ejection pin in place of the syringe: the pin is pushed out at the wash station
// to clear the tip, the spot is cut, and the pin pushes the piece out over the well.
void CVeyraSpotCutter::mCutMembrane(const CutRequest& r) {
  const CVeyraSpotCutterSettings::Heights h = m.settings.mGetHeights(r.material, r.tip);
  CVeyraCommandLink& link = *m.link;
  mRunBatch([&] {
    mMoveTo(mNextWashPosition(), false, true);
    link.mSetZ(m.settings.mHeightWash);
    mEjectPinOut();
    mPenUp(true);
    mEjectPinIn();
    // An extra half second after the pin has gone in, on top of the pin's own dwell, before the
    // head leaves the wash station.
    link.mDwell(kPinCleanDwellMs);
    mMoveTo(r.position, false, true);
    link.mSetZAtSpeed(h.load, m.settings.mLoadElevSpeed);
    link.mSetZ(m.settings.mHeightTransit);
    mMoveTo(mGetWellPosition(r.plate_type, r.carrier_position, r.fill_order, r.well), false, true);
    link.mSetZ(m.settings.mGetEjectHeight(r.plate_type));
    mEjectPinOut();
    // The head rises before the pin goes back in, so the pin stays out while the tip leaves the
    // well.
    link.mSetZ(m.settings.mHeightTransit);
    mEjectPinIn();
  });
}

// The link supplies the index, and the place moves along x by kWashStepMm for each step of it. Ask
// once per wash and keep the answer if it is needed again.
CRealPoint CVeyraSpotCutter::mNextWashPosition() {
  const CRealPoint wash = mGetWashPosition();
  return {wash.m_x + kWashStepMm * float(m.link->mNextWashIndex()), wash.m_y};
}

// The membrane head does the pin movement that starts mCutMembrane. The gel head fills the syringe
// and dispenses the wash volume of free gel with the large tip, whatever material is in use.
void CVeyraSpotCutter::mWash(Gvrwin*) {
  CVeyraCommandLink& link = *m.link;
  if (head_is_membrane(mModel())) {
    mMoveTo(mNextWashPosition(), false, true);
    link.mSetZ(m.settings.mHeightWash);
    mEjectPinOut();
    mPenUp(true);
    mEjectPinIn();
    return;
  }
  mFillSyringe(kSyringeFullMm, 0);
  mMoveTo(mGetWashPosition(), false, true);
  link.mSetZ(m.settings.mHeightWash);
  link.mShiftA(-m.settings.mGetWashVolume(kMaterialFreeGel, kLargeTip) * kSyringeMmPerMl, kDispenseSpeed);
}

// The gel head first empties its syringe at the wash station by moving the plunger to 0, so that
// it is not left filled after a run.
void CVeyraSpotCutter::mFinishRun(bool, Gvrwin*) {
  if (mModel() == kModelStrenixGelHead) {
    mMoveTo(mGetWashPosition(), false, true);
    m.link->mSetZ(m.settings.mHeightWash);
    m.link->mSetA(0, kDispenseSpeed);
  }
  mMoveToHome(true);
}

// ---- priming and hydration ----

void CVeyraSpotCutter::mPrimePump() {
  // Fills and empties the syringe four times. The gel head does so lowered into the wash station;
  // the membrane head stands 30 mm to its left at the stage's top edge, x 120.8 with the default
  // position, and is not lowered.
  CVeyraCommandLink& link = *m.link;
  mLog("Begin mPrimePump\n");
  mMarkTime();
  ProgressPanel panel(kPrimingTitle);
  if (head_is_membrane(mModel())) {
    mMoveTo(CRealPoint(mGetWashPosition().m_x - kPrimeWashLeftMm, mStageRect().m_top), true, true);
  } else {
    mMoveTo(mGetWashPosition(), true, true);
    link.mSetZ(m.settings.mHeightWash);
  }
  for (int i = 0; i < kPrimeCycles; ++i) {
    // Asked again before each cycle, as every cycle uses water and fills the waste.
    mCheckReady();
    ProgressPanel::sCount(i, kPrimeCycles);
    mFillSyringe(kSyringeFullMm, 0);
    link.mSetA(0, kFillSpeed);
    link.mWaitUntilDone(-1, true);
  }
  // Reached after the last cycle only. A cancelled or failed priming leaves the old time, so it
  // remains due.
  m.settings.mPrimeClock = now_seconds();
  mSaveSettings();
}

// The form for the user interface: a cancel is silent, other failures are shown, and the head goes
// home in the end.
void CVeyraSpotCutter::mRunPrimePump(Gvrwin* placement) {
  if (mModel() != kModelStrenixGelHead) return;
  try {
    mPrimePump();
  } catch (const CTLCanceledException&) {
  } catch (const CTLIOException& e) {
    // Offers to reconnect. If the user declines, its CTLCanceledException leaves this method, as
    // the handlers beside this one do not catch what a handler throws; the move home is then
    // skipped.
    mHandleRunError(e.text());
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kVeyraPrimeFailedText, e.text(), placement);
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, kVeyraPrimeFailedText, "Unknown error", placement);
  }
  // Best effort: the failure worth showing has been shown above.
  try {
    mMoveToHome(true);
  } catch (const CTLException&) {
  }
}

// A time of 0 lies so far back that priming is due at the next check.
void CVeyraSpotCutter::mResetPrimeTime() {
  m.settings.mPrimeClock = 0;
  mSaveSettings();
}

bool CVeyraSpotCutter::mIsHydrationEnabled() {
  return m.settings.mHydrationMode == CVeyraSpotCutterSettings::kHydrationOn;
}

void CVeyraSpotCutter::mResetHydrationTime() {
  m.settings.mHydrationClock = 0;
  mSaveSettings();
}

// An area without width or height counts as none.
bool CVeyraSpotCutter::mHasHydrationArea() {
  const CRealRect& a = m.hydration_area;
  return (a.m_right - a.m_left) * (a.m_top - a.m_bottom) > 0;
}

// A new area has not been sprayed yet, so its clock starts at 0 and hydration is due at once.
void CVeyraSpotCutter::mSetHydrationArea(const CRealRect& area) {
  m.hydration_area = area;
  mResetHydrationTime();
}

// Intervals are in minutes and clocks in seconds: a clock of 1000 with an interval of 30 is due
// once the time is past 2800. The sums are done in double, which keeps a large interval from
// overflowing an int.
bool CVeyraSpotCutter::mIsHydrationDue() {
  const CVeyraSpotCutterSettings& s = m.settings;
  const double now = double(now_seconds());
  const bool hydration = mIsHydrationEnabled() && mHasHydrationArea() &&
                         double(s.mHydrationClock) + double(s.mHydrationInterval) * kSecondsPerMinute < now;
  const bool prime = double(s.mPrimeClock) + double(s.mPrimeInterval) * kSecondsPerMinute < now;
  return hydration || prime;
}

// Hydration goes first and makes a separate priming needless, since it runs the pump and sets both
// clocks. Priming is left to the gel head. After either one the syringe is filled again, ready for
// the next cut.
void CVeyraSpotCutter::mHydrateIfDue(bool rethrow) {
  const CVeyraSpotCutterSettings& s = m.settings;
  const double now = double(now_seconds());
  try {
    const bool hydration_due = mIsHydrationEnabled() && mHasHydrationArea() &&
                               double(s.mHydrationClock) + double(s.mHydrationInterval) * kSecondsPerMinute < now;
    if (hydration_due && mHydrateStoredAreaIfSet()) {
      mFillSyringe(kSyringeFullMm, 0);
    } else if (mModel() == kModelStrenixGelHead &&
               double(s.mPrimeClock) + double(s.mPrimeInterval) * kSecondsPerMinute < now) {
      mPrimePump();
      mFillSyringe(kSyringeFullMm, 0);
    }
  } catch (...) {
    // The syringe is to be full again even after a failure. A second failure is ignored here, so
    // that the first one stays the error that is passed on.
    try {
      mFillSyringe(kSyringeFullMm, 0);
    } catch (const CTLException&) {
    }
    // Throws the first error again: the inner handler has ended by now, and this one is current
    // once more.
    if (rethrow) throw;
    // When the error is swallowed, the clock moves on, or the next check would run into the same
    // failure straight away.
    m.settings.mHydrationClock = now_seconds();
  }
}

bool CVeyraSpotCutter::mHydrateStoredAreaIfSet() {
  if (!mHasHydrationArea()) {
    app_commands().mAlert(ALERT_ALERT, kVeyraNoHydrationAreaText, "", nullptr);
    return false;
  }
  mHydrateArea(m.hydration_area);
  return true;
}

// Sprays the area strip by strip, two passes for each. An area 60 mm high gives 60 / 17, rounded
// to 4 strips of 15 mm, with passes 3.75 and 11.25 mm above each strip's lower edge.
void CVeyraSpotCutter::mHydrateArea(const CRealRect& area) {
  if (mIsRobotSimulated() && mIsHydrationEnabled()) return;
  CVeyraCommandLink& link = *m.link;
  // The cutting area less the spray margins on both sides, met with the area.
  const CRealRect cut = mGetCuttingArea().mNormalized();
  const CRealRect want = area.mNormalized();
  // Left and right lose 25.4 mm to the margin, so with the full cutting area x runs from 263.4 to
  // 559.6. This leaves room for the run-up on both sides without going past the area's edges.
  CRealRect r(std::min(cut.m_top, want.m_top), std::max(cut.m_left + kSprayMarginMm, want.m_left),
              std::min(cut.m_right - kSprayMarginMm, want.m_right), std::max(cut.m_bottom, want.m_bottom));
  if (r.m_right <= r.m_left || r.m_top <= r.m_bottom) {
    // Nothing to hydrate; saying so rather than counting it as done.
    app_commands().mAlert(ALERT_ALERT, kVeyraHydrationOutsideText, "", nullptr);
    return;
  }
  mLog("Begin mHydrateArea\n");
  mMarkTime();
  ProgressPanel panel(kHydratingTitle);
  const float height = r.m_top - r.m_bottom;
  // At least one strip, however low the area.
  const int strips = std::max(1, int(std::lround(height / kStripHeightMm)));
  const float h = height / float(strips);
  // Plunger distance for one pass. A width of 200 mm takes 0.4 ml; the full 296.2 mm would take
  // 0.59 ml and is held to 0.46 ml.
  const float d = std::min((r.m_right - r.m_left) * kSprayMlPerMm, kSprayMaxMl) * kSyringeMmPerMl;
  // The starting points of the passes lie outside the strip, so the head is already under way when
  // it crosses the strip's edge.
  const float outer_left = r.m_left - kSprayMarginMm, outer_right = r.m_right + kSprayMarginMm;
  mMoveTo(CRealPoint(r.m_left, r.m_bottom), true, true);
  link.mSetZ(m.settings.mHeightTransit);
  for (int i = 0; i < strips; ++i) {
    mCheckReady();
    // The user can cancel between strips, not within one, as a strip is sent as a single batch.
    ProgressPanel::sCount(i, strips);
    const float first = r.m_bottom + h * (float(i) + kStripFirstPass);
    const float second = r.m_bottom + h * (float(i) + kStripSecondPass);
    link.mBeginBatch();
    try {
      mFillSyringe(kSyringeFullMm, 0);
      mMoveTo(CRealPoint(outer_left, first), false, true);
      // Moves x and the plunger together, so the liquid is spread along the way. The first pass
      // takes the plunger from full to full - d, the way back to full - 2d, both counted from the
      // filling at the top of the batch.
      link.mMoveXA(r.m_right, kSyringeFullMm - d);
      mMoveTo(CRealPoint(outer_right, second), false, true);
      link.mMoveXA(r.m_left, kSyringeFullMm - 2 * d);
      mMoveTo(CRealPoint(outer_left, second), false, true);
      link.mEndBatch();
    } catch (...) {
      link.mDiscardBatch();
      throw;
    }
    link.mWaitUntilDone(-1, true);
  }
  mFillSyringe(kSyringeFullMm, 0);
  link.mWaitUntilDone(-1, true);
  // Spraying has pumped fresh water through the system, so the priming time is renewed along with
  // the hydration time.
  m.settings.mHydrationClock = m.settings.mPrimeClock = now_seconds();
  mSaveSettings();
}

// ---- plates ----

void CVeyraSpotCutter::mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin* placement) {
  // A plate that is on the carrier needs no question. Otherwise the method proposes a new loading,
  // shows it, and takes it over only if the user agrees.
  if (mIsPlateLoaded(int(plate.mId()))) return;
  mMoveToHome(true);
  // The proposal is built on a copy, so m.carrier keeps describing what is really loaded until the
  // user has confirmed.
  m.proposed = m.carrier;
  std::set<int64_t> wanted;
  // If the plate is the next one in the queue, the plates after it are offered as well, as many
  // different ones as the carrier has positions. The set drops repeated ids.
  if (m.cursor < m.queue.size() && m.queue[m.cursor].mId() == plate.mId()) {
    m.saved_cursor = m.cursor;
    for (std::size_t i = m.cursor; i < m.queue.size() && wanted.size() < std::size_t(kVeyraCarrierPositions); ++i)
      wanted.insert(m.queue[i].mId());
  }
  // A plate the queue does not hold next (or no queue at all) is still
  // proposed: else the panel would offer an empty carrier and the cut go
  // to a plate never loaded.
  if (wanted.empty()) wanted.insert(plate.mId());
  std::set<int64_t> kept;
  // Plates that are still wanted stay where they are, so the user does not have to move them; the
  // other slots become free.
  for (CAmbrovaPlate& slot : m.proposed) {
    if (slot.m_inUse && wanted.count(slot.mId())) {
      kept.insert(slot.mId());
    } else {
      slot.m_inUse = 0;
    }
  }
  // The set runs in ascending order of ids, so new plates fill the free slots in that order and
  // not in the order of the queue.
  for (int64_t id : wanted) {
    if (kept.count(id)) continue;
    auto queued =
        std::find_if(m.queue.begin(), m.queue.end(), [id](const CMicroTiterPlate& p) { return p.mId() == id; });
    auto free = std::find_if(m.proposed.begin(), m.proposed.end(), [](const CAmbrovaPlate& s) { return !s.m_inUse; });
    if (free == m.proposed.end()) continue;
    *free = CAmbrovaPlate(queued == m.queue.end() ? plate : *queued, 1);
    kept.insert(id);
  }
  while (m.cursor < m.queue.size() && kept.count(m.queue[m.cursor].mId())) ++m.cursor;
  // The cursor has already gone past the queued plates in the proposal. A refusal puts it back, so
  // the same plates are offered the next time.
  if (!m.prompts.load_plates(m.proposed, placement)) {
    m.cursor = m.saved_cursor;
    throw CTLCanceledException();
  }
  m.carrier = m.proposed;
}

bool CVeyraSpotCutter::mIsPlateLoaded(int plate_id) { return mGetCarrierIndex(plate_id) >= 0; }

// Gives the slot, which is not the carrier position; -1 means not loaded. Slots marked as not in
// use are passed over even if they still hold an old id.
int CVeyraSpotCutter::mGetCarrierIndex(int plate_id) {
  for (int slot = 0; slot < kVeyraCarrierPositions; ++slot) {
    const CAmbrovaPlate& s = m.carrier[std::size_t(slot)];
    if (s.m_inUse && int(s.mId()) == plate_id) return slot;
  }
  return -1;
}

// 0 if the plate is not loaded, by way of the -1 slot.
int CVeyraSpotCutter::mGetPlateCarrierPosition(int plate_id) {
  return veyra_carrier_position(mGetCarrierIndex(plate_id));
}

// Starts a new queue from its first plate. The carrier is left alone, so plates already on it are
// not asked for again.
void CVeyraSpotCutter::mSetPlateList(const std::vector<CMicroTiterPlate>& plates) {
  m.queue = plates;
  m.cursor = m.saved_cursor = 0;
}

void CVeyraSpotCutter::mResetPlates() {
  m.queue.clear();
  m.cursor = m.saved_cursor = 0;
  m.carrier = VeyraCarrier();
  m.proposed = VeyraCarrier();
}

// ---- positions ----

CRealPoint CVeyraSpotCutter::mGetWellPosition(int plate_type, int carrier_position, int fill_order, int well) {
  // The stored A1 belongs to carrier position 2, which gets no shift. Positions 1 and 3 lie one
  // kCarrierDx lower in x, positions 3 and 4 one kCarrierDy lower in y. Rows of the plate run
  // along x and columns along y.
  const CRealPoint a1 = mGetWellA1Position(plate_type);
  const MtpOffset offset = mtp_well_offset(plate_type, fill_order, well);
  CRealPoint p(a1.m_x + offset.row, a1.m_y + offset.column);
  if (carrier_position == 1 || carrier_position == 3) p.m_x -= kCarrierDx;
  if (carrier_position == 3 || carrier_position == 4) p.m_y -= kCarrierDy;
  return p;
}

// An unknown plate type gives a default point, as does mGetWellA1Position.
CRealPoint CVeyraSpotCutter::mGetDefaultWellA1Position(int plate_type) {
  const HeadDefaults& d = head_defaults(mModel());
  switch (plate_type) {
    case kPlate96Well:
    case kPlate96Tube: return d.well_a1_96;
    case kPlate384Well: return d.well_a1_384;
    default: return {};
  }
}

CRealPoint CVeyraSpotCutter::mGetDefaultWashPosition() { return head_defaults(mModel()).wash; }

// Changes the settings in memory; writing them is up to mSaveSettings.
void CVeyraSpotCutter::mSetDefaultPositions() {
  m.settings.mMtp96Origin = mGetDefaultWellA1Position(kPlate96Well);
  m.settings.mTube96Origin = mGetDefaultWellA1Position(kPlate96Tube);
  m.settings.mMtp384Origin = mGetDefaultWellA1Position(kPlate384Well);
  m.settings.mWashOrigin = mGetDefaultWashPosition();
}

CRealPoint CVeyraSpotCutter::mGetWellA1Position(int plate_type) {
  switch (plate_type) {
    case kPlate96Well: return m.settings.mMtp96Origin;
    case kPlate384Well: return m.settings.mMtp384Origin;
    case kPlate96Tube: return m.settings.mTube96Origin;
    default: return {};
  }
}

// An unknown plate type is ignored, and the change stays in memory until the settings are saved.
void CVeyraSpotCutter::mSetWellA1Position(int plate_type, const CRealPoint& position) {
  switch (plate_type) {
    case kPlate96Well: m.settings.mMtp96Origin = position; break;
    case kPlate384Well: m.settings.mMtp384Origin = position; break;
    case kPlate96Tube: m.settings.mTube96Origin = position; break;
    default: break;
  }
}

float CVeyraSpotCutter::mGetDefaultEjectHeight() const { return head_defaults(mModel()).eject_height; }
float CVeyraSpotCutter::mGetDefaultStageHeight() const { return head_defaults(mModel()).stage_height; }
float CVeyraSpotCutter::mGetDefaultWashHeight() const { return head_defaults(mModel()).wash_height; }

// ---- settings ----

void CVeyraSpotCutter::mSaveSettings() {
  // Two stores belong together here: the general preferences and the section of this model.
  mPreferences().mSave();
  m.settings.mWriteSection();
}

// ---- what the model answers ----

float CVeyraSpotCutter::mGetCutVolume(int material, int tip, bool include_plug) {
  // The membrane head adds no liquid, so its volume starts at 0.
  float volume = mModel() == kModelStrenixGelHead ? m.settings.mGetEjectVolume(material, tip) : 0;
  if (include_plug) {
    const float r = tip == kSmallTip ? kSmallTipRadius : kTipRadius;
    // A plug counts as a cylinder 1 mm high. The larger tip gives 3.14 x 0.75 x 0.75 = 1.77 mm3,
    // or about 0.0018 ml; the small one about 0.0008 ml.
    volume += float(kPi) * r * r * kPlugMlPerMm3;
  }
  return volume;
}

CutterFloatPair CVeyraSpotCutter::mGetViewSize() { return {kViewWidthMm, kViewHeightMm}; }
unsigned CVeyraSpotCutter::mGetMaxExposureTime() { return kMaxExposureMs; }
short CVeyraSpotCutter::mGetFocusTargetLevel() { return kFocusTargetLevel; }
CutterIntPair CVeyraSpotCutter::mGetCameraImageSize() { return {kImageWidth, kImageHeight}; }

void CVeyraSpotCutter::mGetMaterials(std::vector<int>& materials) {
  if (mModel() == kModelStrenixGelHead)
    materials = {kMaterialFreeGel, kMaterialBackedGel, kMaterialGlassGel};
  else
    materials = {kMaterialPVDF};
}

bool CVeyraSpotCutter::mIsMaterialAllowed(int material) {
  std::vector<int> materials;
  mGetMaterials(materials);
  return std::find(materials.begin(), materials.end(), material) != materials.end();
}

// ---- the camera image ----

// The camera sees the stage mirrored: every row is turned round.
void CVeyraSpotCutter::mTrimImage(ImageAccess& image) { sMirrorRows(image); }
void CVeyraSpotCutter::mApplyCameraSettings() {}

// ---- the camera ----

void CVeyraSpotCutter::mOpenCamera() {
  // A trial run: a local camera object is opened and closed again. The one used for images is made
  // by mCreateCamera.
  try {
    CSBIGCamera camera(mIsCameraSimulated(), m.settings.mSectionName());
    if (mIsCameraSimulated()) return;
    camera.mOpen();
    camera.mClose();
  } catch (const CTLException&) {
    // Marked, so that a retry may go on without the camera; the failure,
    // a missing library among them, still reaches the retry panel.
    mMarkCameraSimulated();
    throw;
  }
}

// The old camera is let go first; assigning alone would build the new one while the old still
// existed. With `cool` a real camera is cooled under a progress panel before the method returns.
void CVeyraSpotCutter::mCreateCamera(bool cool) {
  mDestroyCamera();
  m.camera = std::make_unique<CCameraControl>(
      std::make_unique<CSBIGCamera>(mIsCameraSimulated(), m.settings.mSectionName()), mIsCameraSimulated());
  mApplyCameraSettings();
  if (mIsCameraSimulated() || !cool) return;
  char title[64];
  std::snprintf(title, sizeof title, kVeyraCoolingFormat, int(kVeyraCoolingSetpoint));
  ProgressPanel panel(title);
  // Shared by the two callbacks: the progress callback notes that the user pressed cancel, and the
  // other one reports it to the cooling loop by returning false.
  bool cancelled = false;
  veyra_cool_camera(
      *m.camera,
      [&] {
        skel_poll_events(kPollEventsPerLook, 0);
        skel_usleep(kCoolingLookPauseMicroseconds);
        return !cancelled;
      },
      [&](double fraction) {
        cancelled = app_commands().mProgressCount(int(std::lround(fraction * kGaugeSteps)), kGaugeSteps);
      });
}

void CVeyraSpotCutter::mDestroyCamera() { m.camera.reset(); }

// Leaves the lamp at full intensity, so the caller has to turn it down or off. As in mLightOn, a
// last reading of zero is the failure; a simulated robot skips the readings.
void CVeyraSpotCutter::mHalogenTest() {
  m.link->mSetHalogen(kFullHalogen);
  mWaitMs(kHalogenWarmUpMs, true);
  if (mIsRobotSimulated()) return;
  const int reading = mSampleLamp(false, [](int, int, int steady) { return steady >= kSteadySamples; });
  if (reading == 0) throw CTLException(kVeyraHalogenZeroText);
}

// The head goes home and the lamp is tested before the camera is created, uncooled, for the time
// of the focusing.
void CVeyraSpotCutter::mFocus() {
  if (mIsCameraSimulated()) {
    app_commands().mAlert(ALERT_ALERT, kVeyraFocusSimulatedText, "", nullptr);
    return;
  }
  try {
    mMoveToHome(true);
    mHalogenTest();
    mCreateCamera(false);
    m.camera->mFocus(kVeyraTargetLevel / kFocusTargetDivisor, kVeyraLongestExposureMs);
    mDestroyCamera();
    m.link->mSetHalogen(0);
    mConfirmSettingsChange();
  } catch (...) {
    mDestroyCamera();
    throw;
  }
}

// Creates the camera for this one question and releases it again, whether the reading succeeds or
// throws. A simulated camera answers with a fixed text.
std::string CVeyraSpotCutter::mReadCameraSerial() {
  if (mIsCameraSimulated()) return kVeyraSimulatedSerial;
  try {
    mCreateCamera(false);
    std::string serial = m.camera->mGetSerialNumber();
    mDestroyCamera();
    return serial;
  } catch (...) {
    mDestroyCamera();
    throw;
  }
}

// Compares the connected camera with the record kept in the cutter. False makes mConnect discard
// the calibration. Anything simulated counts as matching.
bool CVeyraSpotCutter::mCheckCameraSpecification() {
  if (mIsRobotSimulated() || mIsCameraSimulated()) return true;
  const std::string serial = mReadCameraSerial();
  if (mIsCameraSimulated()) return true;
  if (serial.size() < kVeyraSerialCharsMin) {
    dbg_printf("Camera serial number is invalid.\n");
    return false;
  }
  // Both comparisons are made even if the first fails, so the log names each difference.
  bool same = true;
  if (serial != m.camera_record.serial) {
    dbg_printf("Serial number mimatch: camera reports %s ; saved serial %s\n", serial.c_str(),
                m.camera_record.serial.c_str());
    same = false;
  }
  if (m.camera_record.setpoint != kVeyraCoolingSetpoint) {
    dbg_printf("Setpoint mismatch: current setting %d ; saved %d\n", int(kVeyraCoolingSetpoint),
                int(m.camera_record.setpoint));
    same = false;
  }
  return same;
}

void CVeyraSpotCutter::mStoreCameraSpecification() {
  uint8_t block[kVeyraSetupBlockBytes] = {};
  veyra_store_camera_record(m.camera_record, block);
  if (mIsRobotSimulated()) return;
  // Loading passes over a port of another kind, but storing must not: the caller would take the
  // record as saved.
  auto* port = dynamic_cast<CVeyraHIDCommPort*>(m.link->mPort());
  if (!port) throw CTLIOException(kVeyraPortNotOpenText);
  if (const int code = port->mWriteSetupBlock(block); code != kCommOk) {
    char text[128];
    std::snprintf(text, sizeof text, kVeyraSetupBlockWriteFailedFormat, code);
    throw CTLIOException(text);
  }
}

// Takes a bright and a dark frame, surveys them for bad pixels, and stores the result in the
// cutter and in a report. The camera is released on both ways out of the exposure part.
void CVeyraSpotCutter::mCameraSpecificationTest(Gvrwin* placement) {
  if (mIsRobotSimulated() || mIsCameraSimulated()) {
    app_commands().mAlert(ALERT_ALERT, kVeyraNotInSimulationText, "", placement);
    return;
  }
  mCheckDoors(placement);
  std::unique_ptr<ImageAccess> light, dark;
  VeyraPixelSurvey survey;
  std::string serial;
  uint32_t light_ms = 0;
  try {
    // Cooling shows its own panel first.
    mCreateCamera(true);
    ProgressPanel panel(kVeyraGeneratingSpecificationText);
    serial = m.camera->mGetSerialNumber();
    // Checked before the long exposures, because the record, the frames and the report file are
    // all named by it.
    if (serial.size() < kVeyraSerialCharsMin) throw CTLException(kVeyraInvalidSerialText);
    mHalogenTest();
    // The test ran the lamp at full; the exposures need it at 20, and it gets its warm-up time
    // again after the change.
    m.link->mSetHalogen(kSurveyHalogen);
    mWaitMs(kHalogenWarmUpMs, true);
    m.camera->mSetExposureTime(CCameraControl::kInitialExposureMs);
    m.camera->mAutoExpose(kVeyraTargetLevel, kVeyraLongestExposureMs);
    light_ms = m.camera->mGetExposureTime();
    // Auto exposure that ends at the longest allowed time means that there was too little light to
    // reach the target level.
    if (light_ms >= kVeyraLongestExposureMs) {
      m.link->mSetHalogen(0);
      throw CTLException(kVeyraHalogenNotWorkingText);
    }
    light = m.camera->mAcquireImage(&acquisition_events, nullptr);
    m.link->mSetHalogen(0);
    // Gives the lamp a second to fade before the dark frame is taken.
    mWaitMs(kAfterLightImageMs, true);
    m.camera->mSetExposureTime(kVeyraDarkExposureMs);
    dark = m.camera->mAcquireDarkImage(&acquisition_events, nullptr);
    // Surveyed while the frames are the camera's own, before they become
    // items of the workset.
    survey = veyra_survey_images(*light, *dark, serial);
    veyra_show_survey_frame(*light, mGetSettingsFolder(), serial + kSurveyLightSuffix);
    veyra_show_survey_frame(*dark, mGetSettingsFolder(), serial + kSurveyDarkSuffix);
    mDestroyCamera();
  } catch (...) {
    mDestroyCamera();
    throw;
  }
  // The former record is replaced once the whole survey has succeeded; an exception above leaves
  // it as it was.
  m.camera_record = survey.record;
  mStoreCameraSpecification();
  const std::string path = path_join(mGetSettingsFolder(), veyra_bad_pixel_file_name(serial));
  // The report is an extra. If the file cannot be opened, the record is stored all the same and
  // the method goes on.
  if (FILE* report = std::fopen(path.c_str(), "w")) {
    const std::string text = veyra_bad_pixel_report(survey, light_ms);
    std::fwrite(text.data(), 1, text.size(), report);
    std::fclose(report);
  }
  // The frames are found again by folder and name, so these names have to equal those used when
  // the frames were shown.
  veyra_mark_survey_pixels(mGetSettingsFolder(), serial + kSurveyLightSuffix, survey.record);
  veyra_mark_survey_pixels(mGetSettingsFolder(), serial + kSurveyDarkSuffix, survey.record);
  app_commands().mAlert(ALERT_INFO, kVeyraReplaceLensText, kVeyraApertureText, placement);
}

void CVeyraSpotCutter::mOpenAcquireProgress() { mOpenAcquireProgressWith(kVeyraAcquiringText); }

// Kind 1 uses a filter, kind 2 is an inverted flat field, kind 3 a flat field with lens
// correction. Another kind returns null without taking an image.
Wsitem* CVeyraSpotCutter::mAcquireCalibrationImage(const std::string& name, int kind) {
  CutterAcquisition how;
  how.light_option = kLightGel;
  switch (kind) {
    case kCalibrationFilteredImage:
      how.filter_kind = kCalibrationFilterKind;
      break;
    case kCalibrationFlatImage:
      how.flat_field = how.invert = true;
      break;
    case kCalibrationLensImage:
      how.flat_field = how.lens_correction = true;
      break;
    default:
      return nullptr;
  }
  return mAcquireNamedImage(name, mGetSettingsFolder(), how, WS_NO_COLL_CHK);
}

// Moves the head across the cutting area under the UV lamp and appends one line of readings for
// each pass.
void CVeyraSpotCutter::mLampProfileTest(Gvrwin* placement) {
  int passes = 0;
  if (!m.prompts.profile_passes(passes, placement) || passes <= 0) return;
  const std::string path = path_join(mGetSettingsFolder(), kVeyraProfileFileName);
  // Opened before the lamp goes on, so a file that cannot be written is noticed at once. The smart
  // pointer closes it if an exception ends the sampling.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "a"), &std::fclose);
  if (!file) {
    app_commands().mAlert(ALERT_ERROR, kVeyraProfileOpenFailedText, path.c_str(), placement);
    return;
  }
  const CRealRect& area = kCuttingArea;
  {
    ProgressPanel panel(kVeyraProfileSamplingText);
    mLightOn(kLightUV);
    bool cancelled = false;
    for (int pass = 1; pass <= passes && !cancelled; ++pass) {
      std::vector<int> readings;
      for (int i = 0; i < kVeyraProfileReadings && !cancelled; ++i) {
        // Spreads the readings evenly with both ends included: the first lies at x 238 and the
        // last at x 585, hence the division by one less than their number.
        const float x = area.m_left + (area.m_right - area.m_left) * float(i) / float(kVeyraProfileReadings - 1);
        mMoveTo(CRealPoint(x, (area.m_top + area.m_bottom) / 2), true, false);
        m.link->mDwell(kProfileDwellMs);
        // The move is sent without waiting and the dwell after it, so this wait covers both and
        // the reading is taken with the head at rest.
        m.link->mWaitUntilDone(-1, true);
        readings.push_back(mReadPage().uv_lux);
        cancelled = app_commands().mProgressCount((pass - 1) * kVeyraProfileReadings + i + 1,
                                                  passes * kVeyraProfileReadings);
      }
      // Also written for a cancelled pass, with the readings made until then.
      const std::string line = veyra_lamp_profile_line(now_text(), pass, passes, readings);
      std::fwrite(line.data(), 1, line.size(), file.get());
    }
    mLightOff(kLightUV, false);
    mMoveToHome(true);
  }
  // Closed before the message, so the lines are in the file when the user reads that they were
  // added.
  file.reset();
  app_commands().mAlert(ALERT_INFO, kVeyraProfileAddedText, path.c_str(), placement);
}

// ---- calibration moves and checks ----

bool CVeyraSpotCutter::mAsk(const char* message, const char* detail, bool default_yes, Gvrwin* placement) {
  // A prompt set by the caller takes the place of the standard Yes/No panel.
  if (m.prompts.ask) return m.prompts.ask(message, detail, default_yes, placement);
  return alert_query_yes_no(message, detail, default_yes ? kYesAnswer : kNoAnswer, nullptr) == kYesAnswer;
}

CRealPoint CVeyraSpotCutter::mCuttingCentre() {
  const CRealRect area = mGetCuttingArea();
  return {(area.m_left + area.m_right) / 2, (area.m_top + area.m_bottom) / 2};
}

bool CVeyraSpotCutter::mHasFlatFieldCalibration() { return mCalibration() && mCalibration()->mHasFlatField(); }

void CVeyraSpotCutter::mSetTipHeight(Gvrwin*) {
  CTipHeightPanel panel(this);
  panel.mRunModal(0);
}

void CVeyraSpotCutter::mLowerAtWashStation() {
  mMoveTo(mGetWashPosition(), true, true);
  m.link->mSetZ(m.settings.mHeightWash);
}

void CVeyraSpotCutter::mLowerAtWellA1(int plate_type) {
  mMoveTo(mGetWellA1Position(plate_type), true, true);
  m.link->mSetZ(m.settings.mGetEjectHeight(plate_type));
}

// The section is read again first, so that writing it back changes the offset alone and does not
// store unsaved edits along with it.
void CVeyraSpotCutter::mClearCalibration() {
  m.settings.mReadSection();
  m.settings.mSetCameraRobotOffset(CRealPoint(0, 0));
  m.settings.mWriteSection();
  mClearStoredCalibration();
}

bool CVeyraSpotCutter::mAreWellA1PositionsSet() {
  return std::all_of(std::begin(kA1Types), std::end(kA1Types),
                     [this](const A1Type& type) { return point_set(mGetWellA1Position(type.plate_type)); });
}

// Asks once for each plate type without a position, with No as the default. The first No ends the
// check with false; going on past all of them gives true.
bool CVeyraSpotCutter::mCheckWellA1Positions(Gvrwin* placement) {
  for (const A1Type& type : kA1Types) {
    if (point_set(mGetWellA1Position(type.plate_type))) continue;
    if (!mAsk(type.missing_text, kVeyraMissingA1Detail, false, placement)) return false;
  }
  return true;
}

// Lowers the tip at the four corners again and again so that the marks can be compared. With the
// standard area the corners lie at x 248 and 575 and y 10 and 290.
void CVeyraSpotCutter::mReproducibilityTest(Gvrwin* placement) {
  if (!mAsk(kVeyraReproducibilityQuestion, kVeyraReproducibilityDetail, true, placement)) return;
  const CRealRect area = mGetCuttingArea();
  const float left = area.m_left + kReproducibilityInsetMm, right = area.m_right - kReproducibilityInsetMm;
  const float bottom = area.m_bottom + kReproducibilityInsetMm, top = area.m_top - kReproducibilityInsetMm;
  // Sorted with min and max, so the corners come out the same whichever way round the rectangle is
  // given.
  const CRealPoint corners[] = {{std::min(left, right), std::min(bottom, top)},
                                {std::min(left, right), std::max(bottom, top)},
                                {std::max(left, right), std::min(bottom, top)},
                                {std::max(left, right), std::max(bottom, top)}};
  const int material = head_is_membrane(mModel()) ? kMaterialPVDF : kMaterialFreeGel;
  const float load = m.settings.mGetHeights(material, kLargeTip).load;
  {
    ProgressPanel panel(kVeyraReproducibilityTitle);
    for (int pass = 0; pass < kReproducibilityPasses; ++pass) {
      for (const CRealPoint& corner : corners) {
        // Going by way of the wash station makes each approach to a corner start from the same
        // place.
        mMoveTo(mGetWashPosition(), true, true);
        mMoveTo(corner, true, true);
        m.link->mSetZ(load);
        m.link->mWaitUntilDone(-1, true);
      }
      // A cancel takes effect after a full pass; the head still goes home below.
      if (app_commands().mProgressCount(pass + 1, kReproducibilityPasses)) break;
    }
    mMoveToHome(true);
  }
}

// ---- the pucks of the calibration ----

std::vector<VeyraTargetRecord> CVeyraSpotCutter::mOrderTargets(int count) {
  // Gives the first `count` target points, the farthest from their common centre first. For a 3 x
  // 3 arrangement this means the four corners, then the middles of the sides, then the centre. A
  // negative count sets no limit.
  std::vector<CRealPoint> points;
  if (m.prompts.target_points)
    points = m.prompts.target_points(count);
  else if (mCalibration())
    points = mCalibration()->mPeaks();
  if (count >= 0 && points.size() > std::size_t(count)) points.resize(std::size_t(count));
  std::vector<VeyraTargetRecord> records(points.size());
  CRealPoint centroid;
  for (std::size_t i = 0; i < points.size(); ++i) {
    records[i].image = points[i];
    // Runs after the list has been shortened, so the centre is that of the points kept.
    centroid.m_x += points[i].m_x / float(points.size());
    centroid.m_y += points[i].m_y / float(points.size());
  }
  auto distance = [&centroid](const VeyraTargetRecord& r) {
    return std::hypot(r.image.m_x - centroid.m_x, r.image.m_y - centroid.m_y);
  };
  // A stable sort keeps targets at equal distance in the order in which they were found.
  std::stable_sort(records.begin(), records.end(),
                   [&distance](const VeyraTargetRecord& a, const VeyraTargetRecord& b) {
                     return distance(a) > distance(b);
                   });
  return records;
}

// Converts each target from image to stage coordinates, gives it the nearest reference, and leaves
// the mean of reference minus stage in m.match. Two targets may end up with the same reference, as
// references are not used up.
void CVeyraSpotCutter::mMatchTargets(std::vector<VeyraTargetRecord>& records, const std::vector<CRealPoint>& references,
                                     bool use_offset) {
  const CRealPoint offset = use_offset ? m.settings.mGetCameraRobotOffset() : CRealPoint(0, 0);
  const CRealRect area = mGetCuttingArea();
  // Until a calibration measured the pixel size the image spans the
  // cutting area.
  const CRealSize size = mGetCuttingAreaSize();
  const CSpotCutterCalibration* calibration = mCalibration();
  const bool measured = calibration && calibration->mPixelSizeX() != kCalibUnmeasuredPixelSize &&
                        calibration->mPixelSizeY() != kCalibUnmeasuredPixelSize;
  // Without a measured pixel size a pixel is 347 / 1600 = 0.217 mm wide and 300 / 1200 = 0.25 mm
  // high. Image point (800, 600) then falls on (411.5, 150), the centre of the cutting area.
  const float sx = measured ? calibration->mPixelSizeX() : size.m_width / float(kImageWidth);
  const float sy = measured ? calibration->mPixelSizeY() : size.m_height / float(kImageHeight);
  double sum_x = 0, sum_y = 0;
  int pairs = 0;
  for (VeyraTargetRecord& r : records) {
    r.stage = CRealPoint(area.m_left + sx * r.image.m_x - offset.m_x, area.m_bottom + sy * r.image.m_y - offset.m_y);
    double best = 0;
    bool found = false;
    for (const CRealPoint& ref : references) {
      const double d = double(ref.m_x - r.stage.m_x) * double(ref.m_x - r.stage.m_x) +
                       double(ref.m_y - r.stage.m_y) * double(ref.m_y - r.stage.m_y);
      // Compares squared distances, which gives the same order without a root. Of two equally near
      // references the first one stays.
      if (found && d >= best) continue;
      best = d;
      found = true;
      r.reference = ref;
    }
    if (!found) continue;
    sum_x += double(r.reference.m_x - r.stage.m_x);
    sum_y += double(r.reference.m_y - r.stage.m_y);
    ++pairs;
  }
  // Happens without targets or without references. m.match is not touched, so a caller that relies
  // on `valid` has to clear it beforehand, as mCalibrateCameraOffset does.
  if (pairs == 0) {
    app_commands().mAlert(ALERT_ALERT, kVeyraNoTargetsMatchedText, "", nullptr);
    return;
  }
  m.match.valid = true;
  m.match.offset = CRealPoint(float(sum_x / pairs), float(sum_y / pairs));
}

// Matches without the old offset, so the result is the full offset and not a correction to the
// former one. If nothing matches, the stored offset stays.
void CVeyraSpotCutter::mCalibrateCameraOffset(const std::vector<CRealPoint>& references) {
  std::vector<VeyraTargetRecord> records = mOrderTargets(kCameraOffsetTargets);
  m.match.valid = false;
  mMatchTargets(records, references, false);
  if (!m.match.valid) return;
  // The sign turns because mMatchTargets subtracts the offset. If the references lie on average
  // (2, -1) from the targets, (-2, 1) is stored, and subtracting it moves a target by the missing
  // (2, -1).
  m.settings.mSetCameraRobotOffset(CRealPoint(-m.match.offset.m_x, -m.match.offset.m_y));
  m.settings.mWriteSection();
}

// Expects records that mMatchTargets has filled. A puck that is too far off is dragged to its
// reference, and each puck is then pressed down there. A cancel is seen between two pucks and
// sends the head home before it is passed on.
void CVeyraSpotCutter::mAutoPositionPucks(const std::vector<VeyraTargetRecord>& records) {
  CVeyraCommandLink& link = *m.link;
  {
    ProgressPanel panel(kVeyraAutoPositionTitle);
    try {
      for (std::size_t i = 0; i < records.size(); ++i) {
        ProgressPanel::sCount(int(i), int(records.size()));
        const VeyraTargetRecord& r = records[i];
        const float off = std::hypot(r.stage.m_x - r.reference.m_x, r.stage.m_y - r.reference.m_y);
        // A puck off by 0.6 mm in both directions is 0.85 mm away and is only pressed; one off by
        // 0.8 mm in both is 1.13 mm away and is dragged.
        if (off > kPuckDragThresholdMm) {
          mMoveTo(r.stage, true, true);
          link.mSetZAtSpeed(m.settings.mHeightPuckDrag, m.settings.mPuckPlaceElevSpeed);
          link.mDragTo(r.reference);
        }
        mMoveTo(r.reference, true, true);
        link.mSetZAtSpeed(m.settings.mHeightPuckPlacement, m.settings.mPuckPlaceElevSpeed);
        link.mWaitUntilDone(-1, true);
      }
    } catch (const CTLCanceledException&) {
      mMoveToHome(true);
      throw;
    }
  }
  mMoveToHome(true);
  link.mWaitUntilDone(-1, true);
}

void CVeyraSpotCutter::mSeatPucks(const std::vector<CRealPoint>& positions) {
  CVeyraCommandLink& link = *m.link;
  const CRealPoint c = mCuttingCentre();
  for (const CRealPoint& p : positions) {
    // The push goes towards the centre in both directions. With the centre at (411.5, 150), a puck
    // at (300, 50) is pushed to (310, 60) and then back to (300, 50). A coordinate equal to the
    // centre's is pushed upwards.
    const CRealPoint d(p.m_x > c.m_x ? -kSeatPushMm : kSeatPushMm, p.m_y > c.m_y ? -kSeatPushMm : kSeatPushMm);
    mMoveTo(p, true, true);
    link.mSetZAtSpeed(m.settings.mHeightPuckDrag, m.settings.mPuckPlaceElevSpeed);
    link.mMoveXYAtSpeed(CRealPoint(p.m_x + d.m_x, p.m_y + d.m_y), m.settings.mSpeedPuckDrag, true);
    link.mMoveXYAtSpeed(p, m.settings.mSpeedPuckDrag, true);
    link.mSetZAtSpeed(m.settings.mHeightPuckPlacement, m.settings.mPuckPlaceElevSpeed);
  }
  mMoveToHome(true);
}

// Presses the nine pucks in the order of kRefineOrder, which indexes `positions` directly; the
// size check keeps these indices in range.
void CVeyraSpotCutter::mRefinePuckPlacement(const std::vector<CRealPoint>& positions) {
  if (positions.size() != std::size(kRefineOrder)) throw CTLException(kVeyraRefineCountText);
  {
    ProgressPanel panel(kVeyraRefineTitle);
    try {
      mInitialize(false);
      for (std::size_t i = 0; i < std::size(kRefineOrder); ++i) {
        ProgressPanel::sCount(int(i), int(std::size(kRefineOrder)));
        mPressPuck(positions[std::size_t(kRefineOrder[i])]);
      }
    } catch (const CTLCanceledException&) {
      // The head must not stay over the pucks after a cancel, so it goes home before the exception
      // moves on.
      mMoveToHome(true);
      throw;
    }
  }
  mMoveToHome(true);
}

// Sends the presses for one puck as a single batch, so a cancel in mRefinePuckPlacement takes
// effect before the next puck.
void CVeyraSpotCutter::mPressPuck(const CRealPoint& position) {
  CVeyraCommandLink& link = *m.link;
  const float placement = m.settings.mHeightPuckPlacement;
  mRunBatch([&] {
    mMoveTo(position, true, false);
    link.mDwell(kPressDwellMs);
    link.mSetZAtSpeed(placement, m.settings.mPuckPlaceElevSpeed);
    for (int i = 0; i < kPressRepeats; ++i) {
      // The heights set are the placement height less 0, 0.2, 0.4, 0.6 and 0.8 mm, and the tip
      // returns to the drag height after each. With a placement height of 10 they run 10, 9.8,
      // 9.6, 9.4, 9.2.
      link.mSetZAtSpeed(placement - kPressStepMm * float(i), m.settings.mPuckRefineElevSpeed);
      link.mSetZAtSpeed(m.settings.mHeightPuckDrag, m.settings.mPuckRefineElevSpeed);
    }
  });
}

CPanelComponent* CVeyraSpotCutter::mNewLightOptionsComponent(CPanel* panel, int first_ident) {
  return new CVeyraSpotCutterLightOptionsPanelComponent(panel, first_ident, this);
}
CPanelComponent* CVeyraSpotCutter::mNewOperationOptionsComponent(CPanel* panel, int first_ident) {
  return new CVeyraSpotCutterOperationOptionsPanelComponent(panel, first_ident, this);
}
CPanelComponent* CVeyraSpotCutter::mNewWashOptionsComponent(CPanel* panel, int first_ident,
                                                            CExcisionToolOptions* options) {
  return new CVeyraSpotCutterWashOptionsPanelComponent(panel, first_ident, this, options);
}
// Wash and well A1 positions share one component class; the last argument tells it which of the
// two it edits.
CPanelComponent* CVeyraSpotCutter::mNewWashPositionComponent(CPanel* panel, int first_ident) {
  return new CSpotCutterPositionPanelComponent(panel, first_ident, this,
                                               CSpotCutterPositionPanelComponent::kWashPosition);
}
CPanelComponent* CVeyraSpotCutter::mNewWellA1PositionComponent(CPanel* panel, int first_ident) {
  return new CSpotCutterPositionPanelComponent(panel, first_ident, this,
                                               CSpotCutterPositionPanelComponent::kWellA1Position);
}

// Null means that the model is not one of the two heads handled here, so a caller can try another
// maker. With `connect` set the constructor connects at once, and a failure there leaves as an
// exception.
std::unique_ptr<CSpotCutter> veyra_make_spot_cutter(int model, bool simulate_robot, bool simulate_camera,
                                                    bool connect) {
  if (model != CSpotCutterTypes::kModelStrenixGelHead && model != CSpotCutterTypes::kModelStrenixMembraneHead)
    return nullptr;
  return std::make_unique<CVeyraSpotCutter>(model, simulate_robot, simulate_camera, connect);
}
