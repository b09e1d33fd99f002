// The first cutter model: the Karvosta robots (models 1 and 2), an XY
// plotter on a light box with a spinning tip on its pen carriage, reached
// over a serial line. The pen and the carriage take plotter instructions
// ("PU;", "PD;", "PA%05d,%05d;", "OA;", "OH;"), the tip, the ejector and the
// light three-byte device commands (0xA5 0x9E and the command). A line
// that fails is a CTLIOException ("Unable to write to cutter.", "Unable to
// read from cutter."), so that a run tells a lost cable from a refused spot;
// a position reply whose fields are no numbers is a read failure.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutters/comm_port.h"
#include "cutters/krel_cutter_settings.h"
#include "cutters/robot_port_settings.h"
#include "cutters/spot_cutter_base.h"

class CCameraControl;

// The robot's texts.
constexpr const char* kCutterWriteFailedText = "Unable to write to cutter.";
constexpr const char* kCutterReadFailedText = "Unable to read from cutter.";
constexpr const char* kCutterOriginText = "Movement area origin not 0,0\nPlease power cycle the cutter and try again.";
constexpr const char* kCutterMissedPositionText = "Unable to achieve specified position";
constexpr const char* kCutterUnableToProceedText = "Unable to proceed";
constexpr const char* kCutterRunErrorText = "Run error - stopping.";
constexpr const char* kCutterNotBuiltText = "It is not part of this build of the program.";
constexpr const char* kCutterFocusSimulatedText = "Unable to focus in simulation mode.";
constexpr const char* kCutterFocusFailedText = "Unable to perform focus.";

class CKrelSpotCutter : public CSpotCutterBase {
 public:
  // The plotter's speed the waits after a move assume (mm per second), and
  // the shortest of those waits.
  static constexpr double kHeadSpeedMmPerS = 52.4;
  static constexpr long kShortestMoveWaitMs = 250;
  static constexpr long kFirstMoveWaitMs = 7000;
  static constexpr long kSimulatedMoveWaitMs = 500;
  static constexpr long kReplyTimeoutMs = 10000;
  static constexpr int kOpeningWriteTimeoutMs = 1000;
  static constexpr int kWriteTimeoutMs = 10000;
  static constexpr long kWarmUpMs = 5000;
  static constexpr unsigned kMillisecondsPerCut = 12000;
  // A reply's bytes at most.
  static constexpr int kReplyBytes = 256;
  // Pattern kinds: 5 cuts in place.
  static constexpr int kPatternInPlace = 5;

  CKrelSpotCutter(int model, bool simulate_robot, bool simulate_camera);
  ~CKrelSpotCutter() override;

  // ---- the robot's commands ----
  // Logs the command and, for a real robot, writes its bytes.
  void mWrite(const std::string& bytes);
  // One CR-ended reply without its terminator.
  std::string mReadReply();
  void mPenUp(bool wait) override;
  void mPenDown(bool wait) override;
  void mSpinOn(bool wait);
  void mSpinOff(bool wait);
  void mEject(bool wait);
  void mDeviceCommand85();
  void mDeviceCommand86();
  void mLightOn(int light_option) override;
  void mLightOff(int light_option, bool no_wait) override;
  CRealPoint mGetHeadPosition() override;
  CRealRect mGetStageArea() override;

  // ---- moving, cutting and washing ----
  void mMoveTo(const CRealPoint& position, bool raise_first, bool wait) override;
  bool mVerifyPosition(const CRealPoint& position, Gvrwin* placement);
  void mMoveToOrigin(bool wait) override;
  void mMoveToHome(bool wait) override;
  bool mCutAndDeposit(const CutRequest& request) override;
  void mWash(Gvrwin* placement) override;
  bool mWashAtStation(int station, Gvrwin* placement);
  void mFinishRun(bool wash, Gvrwin* placement) override;
  void mLowerAtWashStation() override;
  // The "Set Cutting Tip Height" panel over the centre of the cutting
  // area (krel_setup_wizard.cpp); refused for a simulated robot.
  void mSetTipHeight(Gvrwin* placement) override;
  void mLowerAtWellA1(int plate_type) override;
  void mRunCalibrationCuts(const std::vector<CRealPoint>& points);
  // ---- the calibration steps (calibration_steps.cpp), in their order ----
  // The flat field of the empty lit stage (the exposure searched first
  // unless the camera is simulated), saved undated.
  void mRunFlatFieldStep();
  // The lens grid of the crossing template (22 x 18 crossings on model 1,
  // 26 x 20 on model 2), saved undated.
  void mRunLensStep();
  // Cuts 5 x 5 holes over the cutting area (none for a simulated robot),
  // images them and ties camera to stage; saved dated. A failure shows
  // its alert, saves undated and is thrown on.
  void mRunRobotStep();
  // The offsets of a pattern kind (mm), as the last pattern cut built them.
  std::vector<CRealPoint> mBuildCutPattern() const;

  // ---- positions ----
  CRealPoint mGetWashStationOffset(int station) override;
  CRealPoint mGetWashStationPosition(int station) override;
  CRealPoint mGetWellPosition(int plate_type, int carrier_position, int fill_order, int well) override;
  CRealPoint mGetDefaultWellA1Position(int plate_type) override;
  CRealPoint mGetDefaultWashPosition() override;
  void mSetDefaultPositions() override;
  bool mAreWellA1PositionsSet() override;
  bool mCheckWellA1Positions(Gvrwin* placement) override;
  CRealPoint mGetWellA1Position(int plate_type) override;
  void mSetWellA1Position(int plate_type, const CRealPoint& position) override;
  CRealPoint mGetWashPosition() override { return m.settings.mWashOrigin; }
  void mSetWashPosition(const CRealPoint& position) override { m.settings.mWashOrigin = position; }

  // ---- settings ----
  CSpotCutterSettings* mGetSettings() override { return &m.settings; }
  CKrelSpotCutterSettings& mKrelSettings() { return m.settings; }
  void mLoadSettings() override { m.settings.mLoad(); }
  void mSaveSettings() override;
  void mApplyDefaultSettings();
  int mGetLightOption() override { return m.settings.mLightOption; }
  void mSetLightOption(int option) override { m.settings.mLightOption = option; }
  unsigned mGetUVExposureTime() override { return unsigned(m.settings.mUVExposureMs); }
  void mSetUVExposureTime(unsigned ms) override { m.settings.mUVExposureMs = int(ms); }
  bool mIsFilterInstalled() override { return m.settings.mFilterInstalled; }
  void mSetFilterInstalled(bool installed) override { m.settings.mFilterInstalled = installed; }
  // Copies the port number between the robot line and another port's
  // settings (false without robot line settings).
  void mSetPortNumber(const CSerialPortSettings& settings);
  bool mGetPortNumber(CSerialPortSettings& settings) const;

  // ---- plates and runs ----
  void mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin* placement) override;
  bool mIsPlateLoaded(int plate_id) override { return m.loaded_plate == plate_id; }
  void mResetPlates() override { m.loaded_plate = kNoPlate; }
  void mHandleRunError(const std::string& text) override;

  // ---- the port and the camera ----
  void mOpenPort() override;
  void mOpenCamera() override;
  void mCreateCamera(bool show_progress) override;
  void mDestroyCamera() override;
  // The camera sees the stage mirrored left to right; of its columns the
  // cutting area's width is kept (the image's height spanning 210 mm), from
  // the settings' left margin on.
  void mTrimImage(ImageAccess& image) override;
  bool mIsPortOpen() const { return m.port != nullptr; }

  // ---- what the model answers ----
  unsigned mGetMillisecondsPerCut() override { return kMillisecondsPerCut; }
  unsigned mGetMaxExposureTime() override;
  short mGetFocusTargetLevel() override;
  CutterFloatPair mGetViewSize() override;
  float mGetGelThickness() override { return 0; }
  CutterIntPair mGetCameraImageSize() override;
  float mGetCutVolume(int material, int tip, bool include_plug) override;
  void mGetMaterials(std::vector<int>& materials) override;
  bool mIsMaterialAllowed(int material) override;
  bool mRestrictsMaterials() override { return false; }
  bool mImageIsCuttingArea() override { return false; }
  bool mCanPlaceSeveralGels() override { return false; }
  bool mSupportsTubes() override { return false; }
  bool mSkipsPlateList() override { return true; }
  bool mHasOperationOptions() override { return true; }
  bool mHasWashOptions() override { return true; }
  bool mModelFlag7() override { return true; }
  bool mModelFlag39() override { return true; }
  bool mIsPumpFitted() override { return false; }
  bool mUsesWellVolumes() override { return false; }
  void mCheckVolumes(int, int) override {}
  void mCheckReady() override {}
  void mClearCalibration() override { mClearStoredCalibration(); }

  // ---- the stage images ----
  // The focus run under the light from home; a failure is shown as
  // "Unable to perform focus." with its text, the light off again.
  void mFocus() override;
  // Kinds 1 (raw), 2 (flat field, inverted, background subtracted) and 3
  // (flat field, lens correction, background subtracted), kept as scans in
  // the model's settings folder; other kinds give null.
  Wsitem* mAcquireCalibrationImage(const std::string& name, int kind) override;
  CCameraControl* mCameraControl() override { return m.camera.get(); }

  // ---- the option panels ----
  CPanelComponent* mNewLightOptionsComponent(CPanel* panel, int first_ident) override;
  CPanelComponent* mNewOperationOptionsComponent(CPanel* panel, int first_ident) override;
  CPanelComponent* mNewWashOptionsComponent(CPanel* panel, int first_ident, CExcisionToolOptions* options) override;
  CPanelComponent* mNewWashPositionComponent(CPanel* panel, int first_ident) override;
  CPanelComponent* mNewWellA1PositionComponent(CPanel* panel, int first_ident) override;

 protected:
  // Every wait of the robot: a sleep on the cutters' clock, or one that
  // keeps the windows alive (the first move's).
  virtual void mPause(long milliseconds, bool keep_alive);
  // A new line knows nothing of the head until its first move.
  void mForgetHeadPosition() { m.position_known = false; }

 private:
  static constexpr int kNoPlate = -1;
  void mSetModelGeometry(int model);
  void mSendDevice(uint8_t command, long wait_ms);
  // The reply's first count fields as numbers; a field that is not a number
  // (or a missing one among the first required) is a read failure.
  std::vector<long> mReadNumbers(const char* command, std::size_t count, std::size_t required);
  [[noreturn]] void mFailRead(const std::string& received);
  void mMoveChecked(const CRealPoint& position, bool raise_first);
  void mCut(const CRealPoint& position);
  void mCutWithPattern(const CRealPoint& position);
  // Lifts the tip after a cut, stopping the spin before or after as set.
  void mLiftAfterCut(bool spinning);
  void mLowerAndRaise();
  void mDepositInWell(const CutRequest& request);
  void mClosePort();

  struct State {
    std::unique_ptr<CSerialPort> port;
    std::unique_ptr<CSpotCutterRobotPortSettings> port_settings;
    CKrelSpotCutterSettings settings;
    std::vector<CRealPoint> cut_pattern;
    // The plate on the stage, by its id as the cut runs ask for it (a
    // plate's id is wider than 16 bits).
    int loaded_plate = kNoPlate;
    std::unique_ptr<CCameraControl> camera;
    // The plotter's steps (mm per unit) and the movement area of the robot.
    float step_x = 0, step_y = 0;
    float left_offset = 0, bottom_offset = 0;
    CRealPoint last_position;
    bool position_known = false;
    // Station 2 to 4 lie at (d, 0), (0, -e), (d, -e) from station 1.
    float wash_dx = 0, wash_dy = 0;
    CRealPoint default_well_a1, default_wash;
  } m;
};

// Forgets that the process warmed a robot's light up (tests).
void krel_spot_cutter_reset();
