// The second cutter model (models 4 and 5): a gantry with a cutting head, a
// syringe pump on the head's liquid line, a wash station, a four-position
// plate carrier, a halogen and a UV lamp and a cooled camera, reached over
// its USB HID port (CVeyraHIDCommPort) through the command layer
// (CVeyraCommandLink). Model 4 carries the gel head (tips that punch gel
// plugs and move them with liquid), model 5 the membrane head (a pin that
// punches membrane pieces and pushes them out).
//
// A cutter that was connected never becomes simulated: a port that fails
// leaves it connected but without a port, and a run that loses the cutter
// asks to retry or cancel until the port opens again.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/comm_port.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/veyra_commands.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_option_components.h"
#include "cutters/veyra_setup_block.h"
#include "excision/micro_titer_plate.h"
#include "excision/veyra_plate_loading_panel.h"
#include "foundation/coordinates.h"

class CAlertPanel;
class CCameraControl;
class CVeyraSpotCutter;

// The carrier's four positions (VeyraCarrier: a plate in use is loaded)
// are stored in the order 4, 2, 3, 1.
// The carrier position (1 to 4) of a slot index (0 to 3).
int veyra_carrier_position(int slot);

// What the user answers at the manual placement of one calibration target.
enum class VeyraTargetAnswer { Back, Next, Done, Closed };

// What the puck placements of the calibration did.
enum : int { kVeyraPucksMeasured = 3, kVeyraPucksPlaced = 5 };
// The calibration targets lie 3 x 3 over the cutting area less this (mm).
constexpr float kVeyraPuckMarginMm = 40.0f;

// What the cutter asks of the user and of the system, replaceable (tests,
// and the panels that are not this file's).
struct VeyraCutterPrompts {
  // The port a connection opens (by default the HID port on the system's
  // hidraw devices); it is opened by the cutter.
  std::function<std::unique_ptr<CCommPort>()> make_port;
  // "Spot Cutter Needs Attention!" with one button "Ready": true for Ready,
  // false for any other way of closing it.
  std::function<bool(const std::string& message, Gvrwin* placement)> attention;
  // The connection retry panel during a run: true for "Retry", false for
  // "Cancel" (a run offers no simulation).
  std::function<bool(const std::string& failure)> retry;
  // The plate loading panel for the proposed carrier: true when the user
  // loaded the plates, false for Cancel.
  std::function<bool(const VeyraCarrier& proposed, Gvrwin* placement)> load_plates;
  // "Generate UV Lamp Profile?" with the number of passes (preset 1): false
  // when cancelled.
  std::function<bool(int& passes, Gvrwin* placement)> profile_passes;
  // A question with Yes and No: true for Yes.
  std::function<bool(const std::string& message, const std::string& detail, bool default_yes, Gvrwin* placement)>
      ask;
  // The camera positions (pixels) of the first `count` target points of
  // the calibration image; unset, the peaks the calibration's analysis
  // found in its last image of the cuts or pucks.
  std::function<std::vector<CRealPoint>(int count)> target_points;
  // "Place Calibration Target" for one target: the text, whether "< Back"
  // is offered and whether the last button is "Done" rather than "Next >";
  // by default an alert panel.
  std::function<VeyraTargetAnswer(const std::string& text, bool offer_back, bool last, Gvrwin* placement)>
      place_target;
};

// One calibration target: its centre in the camera image (pixels), that
// point on the stage (mm) and the reference position nearest to it (mm).
struct VeyraTargetRecord {
  CRealPoint image, stage, reference;
};

// The result of the last matching of targets to references: the mean of
// (reference - stage point), mm.
struct VeyraTargetMatch {
  bool valid = false;
  CRealPoint offset;
};

// Texts of the model.
constexpr const char* kVeyraPortNotOpenText = "Unable to open cutter comm port.";
constexpr const char* kVeyraAttentionTitle = "Spot Cutter Needs Attention!";
constexpr const char* kVeyraMainDoorText = "Please close the main door.";
constexpr const char* kVeyraBottleDoorText = "Please close the bottle door.";
constexpr const char* kVeyraInsertTrayText = "Please insert the gel tray.";
constexpr const char* kVeyraNotReadyText = "Spot cutter is not ready. Press pause button on cutter.";
constexpr const char* kVeyraWaterLowText = "Water supply bottle level is too low. Please fill it.";
constexpr const char* kVeyraWasteHighText = "Waste bottle level is too high. Please empty it.";
constexpr const char* kVeyraPausePressedText = "Pause button is pressed. Press it again to resume operation.";
constexpr const char* kVeyraBottleDoorOpenText = "Bottle door is open.  Please close it fully.";
constexpr const char* kVeyraTrayNotLatchedText = "Gel tray is not fully inserted. Push it until it latches.";
constexpr const char* kVeyraRinseNotEmptyText = "Unable to empty rinse station!";
constexpr const char* kVeyraVolumesText = "Wash + preload + eject volume exceeds syringe volume.";
constexpr const char* kVeyraLoadVolumeText = "Load volume exceeds eject volume.";
constexpr const char* kVeyraNoHydrationAreaText = "Hydration requested but area not set.";
constexpr const char* kVeyraHydrationOutsideText =
    "Hydration area lies outside the cutting area: nothing was hydrated.";
constexpr const char* kVeyraUvZeroText = "The UV light is not working (sensor reports zero).";
constexpr const char* kVeyraHalogenZeroText = "The halogen light is not working (sensor reports zero).";
constexpr const char* kVeyraPrimeFailedText = "Unable to prime pump!";
constexpr const char* kVeyraSetupBlockFailedFormat = "Unable to read the camera record from the cutter (%d).";
constexpr const char* kVeyraSetupBlockWriteFailedFormat = "Unable to store the camera record in the cutter (%d).";
constexpr const char* kVeyraFocusSimulatedText = "Unable to focus in simulation mode.";
constexpr const char* kVeyraNotInSimulationText = "This command is not available in simultation.";
constexpr const char* kVeyraGeneratingSpecificationText = "Generating Camera Specification File...";
constexpr const char* kVeyraInvalidSerialText = "Camera serial number is invalid.";
constexpr const char* kVeyraHalogenNotWorkingText = "Halogen lamp is not working. (Did you open and close the door?)";
constexpr const char* kVeyraReplaceLensText = "Replace the lens and UV filter assembly.";
constexpr const char* kVeyraApertureText =
    "Set the aperture to:\n 12 for the Navitar lens, or\n 11 for the Fujinon lens.\nRe-install the lens assembly and "
    "follow the lens focus procedure.";
constexpr const char* kVeyraProfileQuestion = "Generate UV Lamp Profile?";
constexpr const char* kVeyraProfileInstruction =
    "Enter the number of repetitions to perform,\nClose all the cutter doors and press 'OK' to proceed.";
constexpr const char* kVeyraProfileFileName = "UVLampProfile.txt";
constexpr const char* kVeyraProfileOpenFailedText = "Unable to open UV lamp profile log file.";
constexpr const char* kVeyraProfileSamplingText = "Sampling UV lamp intensity...";
constexpr const char* kVeyraProfileAddedText = "UV Lamp Profile(s) added to file:";
constexpr const char* kVeyraNoTargetsMatchedText = "No target centers matched.";
constexpr const char* kVeyraReproducibilityQuestion = "Test Positional Reproducibility?";
constexpr const char* kVeyraReproducibilityDetail =
    "Place Parafilm on stage in the corners and press 'Yes' to proceed.\n10 cuts will be made at the same location on "
    "each.";
constexpr const char* kVeyraReproducibilityTitle = "Test Positional Reproducibility";
constexpr const char* kVeyraAutoPositionTitle = "Auto-position Pucks";
constexpr const char* kVeyraRefineTitle = "Refine Puck Placement";
constexpr const char* kVeyraMissingA1Detail =
    "If you plan to use this type you should calibrate it now.\n\nDo you want to proceed without calibrating this "
    "type?";
constexpr const char* kVeyraAcquiringText = "Acquiring image. Do not open the door!";

class CVeyraSpotCutter : public CSpotCutterBase, public CVeyraOptionsCutter {
 public:
  // The syringe: plunger travel 0 (empty) to 14.22 mm (full) for 0.92 ml.
  static constexpr float kSyringeFullMm = 14.22f;
  static constexpr float kSyringeMl = 0.92f;
  static constexpr float kSyringeMmPerMl = kSyringeFullMm / kSyringeMl;
  // Plunger speeds, mm/s: filling and emptying, dispensing, drawing a plug.
  static constexpr float kFillSpeed = 7.725833f;
  static constexpr float kDispenseSpeed = 25.766666f;
  static constexpr float kAspirateSpeed = 2.5823333f;
  // Carrier offsets of positions 1, 3 and 4 from position 2 (mm).
  static constexpr float kCarrierDx = 92.0496f;
  static constexpr float kCarrierDy = 143.256f;
  // The wash positions of the membrane head lie this far apart in x.
  static constexpr float kWashStepMm = 16.0f;
  static constexpr unsigned kMillisecondsPerCut = 6000;
  static constexpr int kInitialHalogen = 75;

  // connect: open the port (unless simulated) at once; else mConnect does.
  CVeyraSpotCutter(int model, bool simulate_robot, bool simulate_camera, bool connect = true);
  ~CVeyraSpotCutter() override;

  // The model of the head on the cutter of the port (opened here and
  // closed again): 4 with the gel head (switch bit 9 set), 5 without; 5
  // when the port or the page fails and the preferences say 5, else 4.
  static int sDetectModel(std::unique_ptr<CCommPort> port);
  static int sDetectModel();

  VeyraCutterPrompts& mPrompts() { return m.prompts; }
  CVeyraCommandLink& mLink() { return *m.link; }
  CVeyraSpotCutterSettings& mVeyraSettings() { return m.settings; }
  bool mHasPort() { return m.link->mPort() != nullptr; }

  // ---- connection ----
  void mOpenPort() override;
  // Connects; a calibration made with another camera (or at another
  // setpoint) than the camera record says is discarded.
  void mConnect(bool simulate_robot, bool simulate_camera) override;
  void mClosePort();
  void mHandleRunError(const std::string& text) override;
  void mInitialize(bool recover) { m.link->mInitialize(recover); }

  // ---- moves ----
  void mMoveTo(const CRealPoint& position, bool raise_first, bool wait) override;
  void mMoveToOrigin(bool wait) override;
  void mMoveToHome(bool wait) override;
  void mMoveToStageCorner(bool wait) override;
  void mPenUp(bool wait) override;
  void mPenDown(bool) override {}
  CRealPoint mGetHeadPosition() override;
  CRealRect mGetStageArea() override { return mStageRect(); }

  // ---- checks ----
  void mCheckDoors(Gvrwin* placement) override;
  void mCheckReady() override;
  void mCheckVolumes(int material, int tip) override;
  bool mCheckBottles(const uint8_t* page);
  bool mPollBottles();
  void mEmptyRinseStation();

  // ---- syringe, pin, lamps ----
  void mFillSyringe(float a, int mode);
  // The five plunger moves (mm): -wash, -preload, half load, load, -eject.
  std::array<float, 5> mGetSyringeMoves(int material, int tip);
  void mEjectPinOut();
  void mEjectPinIn();
  void mLightOn(int light_option) override;
  void mLightOff(int light_option, bool no_wait) override;
  int mHalogenIntensity() const { return m.halogen; }
  void mSetHalogenIntensity(int intensity) { m.halogen = intensity; }

  // ---- cutting, washing, priming, hydrating ----
  bool mCutAndDeposit(const CutRequest& request) override;
  void mWash(Gvrwin* placement) override;
  CRealPoint mNextWashPosition();
  void mFinishRun(bool wash, Gvrwin* placement) override;
  void mPrimePump();
  void mRunPrimePump(Gvrwin* placement) override;
  void mResetPrimeTime() override;
  bool mIsHydrationEnabled() override;
  bool mHasHydration() override { return true; }
  void mResetHydrationTime() override;
  bool mHasHydrationArea() override;
  CRealRect mGetHydrationArea() override { return m.hydration_area; }
  void mSetHydrationArea(const CRealRect& area) override;
  bool mIsHydrationDue() override;
  void mHydrateIfDue() override { mHydrateIfDue(false); }
  void mHydrateIfDue(bool rethrow);
  // False, with the alert "Hydration requested but area not set.", without
  // an area.
  bool mHydrateStoredAreaIfSet();
  // "Hydrate now" of the option panel.
  void mHydrateStoredArea() override { mHydrateStoredAreaIfSet(); }
  void mHydrateArea(const CRealRect& area);

  // ---- plates ----
  void mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin* placement) override;
  bool mIsPlateLoaded(int plate_id) override;
  void mSetPlateList(const std::vector<CMicroTiterPlate>& plates) override;
  void mResetPlates() override;
  bool mSkipsPlateList() override { return !m.queue.empty(); }
  int mGetPlateCarrierPosition(int plate_id) override;
  int mGetCarrierIndex(int plate_id);
  const VeyraCarrier& mCarrier() const { return m.carrier; }

  // ---- positions ----
  CRealPoint mGetWellPosition(int plate_type, int carrier_position, int fill_order, int well) override;
  CRealPoint mGetDefaultWellA1Position(int plate_type) override;
  CRealPoint mGetDefaultWashPosition() override;
  void mSetDefaultPositions() override;
  CRealPoint mGetWashPosition() override { return m.settings.mWashOrigin; }
  void mSetWashPosition(const CRealPoint& position) override { m.settings.mWashOrigin = position; }
  CRealPoint mGetWellA1Position(int plate_type) override;
  void mSetWellA1Position(int plate_type, const CRealPoint& position) override;
  CRealPoint mGetWashStationOffset(int) override { return {}; }
  CRealPoint mGetWashStationPosition(int) override { return mGetWashPosition(); }
  float mGetDefaultEjectHeight() const;
  float mGetDefaultStageHeight() const;
  float mGetDefaultWashHeight() const;

  // ---- settings ----
  CSpotCutterSettings* mGetSettings() override { return &m.settings; }
  void mLoadSettings() override { m.settings.mReadSection(); }
  void mSaveSettings() override;
  float mGetGelThickness() override { return m.settings.mCalibTargetThickness; }
  int mGetLightOption() override { return m.settings.mLightOption; }
  void mSetLightOption(int option) override { m.settings.mLightOption = option; }
  unsigned mGetUVExposureTime() override { return unsigned(m.settings.mUVExposureMs); }
  void mSetUVExposureTime(unsigned ms) override { m.settings.mUVExposureMs = int(ms); }

  // ---- what the model answers ----
  bool mModelFlag7() override { return false; }
  bool mIsPumpFitted() override { return mModel() == kModelStrenixGelHead; }
  bool mUsesWellVolumes() override { return mModel() == kModelStrenixGelHead; }
  unsigned mGetMillisecondsPerCut() override { return kMillisecondsPerCut; }
  float mGetCutVolume(int material, int tip, bool include_plug) override;
  CutterFloatPair mGetViewSize() override;
  unsigned mGetMaxExposureTime() override;
  short mGetFocusTargetLevel() override;
  bool mSupportsTubes() override { return true; }
  bool mCanPlaceSeveralGels() override { return true; }
  CutterIntPair mGetCameraImageSize() override;
  std::string mReadStoredIdentifier() override { return m.link->mReadStoredIdentifier(); }
  void mGetMaterials(std::vector<int>& materials) override;
  bool mIsMaterialAllowed(int material) override;
  bool mRestrictsMaterials() override { return true; }
  bool mHasOperationOptions() override { return true; }
  bool mHasWashOptions() override { return true; }
  void mTrimImage(ImageAccess& image) override;
  void mApplyCameraSettings() override;
  void mDestroyCamera() override;
  void mConfirmSettingsChange() override {}
  void mStoreCameraSettings() override {}

  // ---- the camera ----
  void mOpenCamera() override;
  void mCreateCamera(bool show_progress) override;
  void mFocus() override;
  // "Acquiring image. Do not open the door!"
  void mOpenAcquireProgress() override;
  // Kinds 1 (strong filter), 2 (flat field, inverted) and 3 (flat field,
  // lens correction) under the halogen lamp, kept as scans in the model's
  // settings folder; other kinds give null.
  Wsitem* mAcquireCalibrationImage(const std::string& name, int kind) override;
  void mCameraSpecificationTest(Gvrwin* placement) override;
  void mLampProfileTest(Gvrwin* placement) override;
  // The camera record kept in the cutter's setup block (read at every
  // opening of the port; a simulated robot reads "badpix.dat" of the user's
  // log directory, when there is one), and storing it there.
  void mLoadCameraSpecification();
  void mStoreCameraSpecification();
  // "simulation" for a simulated camera; the camera's serial number.
  std::string mReadCameraSerial();
  // Whether the stored record is that of the camera at the setpoint in use
  // (always with a simulated robot or camera).
  bool mCheckCameraSpecification();
  // The camera control while a camera is created (null otherwise).
  CCameraControl* mCameraControl() override { return m.camera.get(); }
  const VeyraCameraRecord& mCameraRecord() const { return m.camera_record; }

  // ---- calibration moves and checks ----
  bool mHasFlatFieldCalibration() override;
  // The tip height panel, modal.
  void mSetTipHeight(Gvrwin* placement) override;
  void mLowerAtWashStation() override;
  void mLowerAtWellA1(int plate_type) override;
  // Zeroes the camera-to-robot offset and discards the calibration.
  void mClearCalibration() override;
  // All three A1 positions (96-well, 384-well, 96-tube) set.
  bool mAreWellA1PositionsSet() override;
  // Asks about each type without an A1 position; false unless the user
  // proceeds without every one of them.
  bool mCheckWellA1Positions(Gvrwin* placement) override;
  // Ten passes over the four corners of the cutting area less 10 mm.
  void mReproducibilityTest(Gvrwin* placement) override;

  // ---- the calibration steps (calibration_steps.cpp) ----
  // The doors checked, then the flat field of the empty lit stage, saved
  // undated.
  void mRunFlatFieldStep(Gvrwin* door_check);
  // The lens grid (30 x 20 crossings) of image "SC_CalibStep2", or
  // "SC_CalibStep2-<n>" for an image number of at least 1, saved undated.
  void mRunLensStep(Gvrwin* door_check, int image_number);
  // The nine calibration targets (3 x 3 over the cutting area less 40 mm),
  // the pucks placed on them by the cutter (automatic) or by the user; the
  // targets' stage positions (mm).
  std::vector<CRealPoint> mPlaceCalibrationTargets(bool automatic, Gvrwin* door_check);
  // The pucks of an image "SC_CalibStep3Auto" matched to the targets; with
  // place, dragged onto them and pressed (kVeyraPucksPlaced), else only
  // the offset measured (kVeyraPucksMeasured). Not exactly nine pucks: an
  // alert and CTLCanceledException.
  int mAutoPlacePucks(const std::vector<CRealPoint>& positions, bool place, Gvrwin* door_check);
  // The head over each target in turn for the user to centre a puck under
  // it, then the pucks pressed (kVeyraPucksPlaced; a panel closed otherwise
  // than by its buttons: the head home and CTLCanceledException).
  int mPromptTargetPlacement(const std::vector<CRealPoint>& positions, Gvrwin* door_check);
  // The pucks on the targets measured: the calibration points, dated when
  // they pass. A failure keeps a snapshot and asks to retry; No saves the
  // calibration undated and throws the failure on.
  void mRunRobotStep(const std::vector<CRealPoint>& positions, bool automatic, Gvrwin* door_check);
  // The grid template's crossings in an ordinary camera image (pixels),
  // the image kept as "SC_GridAccuracyTest" in the model folder.
  void mRunGridAccuracyImage(std::vector<CRealPoint>& candidates);
  // An image of the pucks on the targets measured against them and dated;
  // with save, the image kept under the name in the user's log folder.
  void mRunPuckPlacementImage(Gvrwin* door_check, bool save, const std::string& image_name);
  // "Measured offset: X=..  Y=.." after an automatic placement that only
  // measures (off by default).
  void mSetOffsetReport(bool on) { m.report_offset = on; }

  // ---- the pucks of the calibration ----
  // Records of the first `count` measured targets, farthest from their
  // centroid first.
  std::vector<VeyraTargetRecord> mOrderTargets(int count);
  // Maps each record to the stage and pairs it with its nearest reference;
  // the mean offset becomes the last match (kept, with the alert
  // kVeyraNoTargetsMatchedText, when nothing matched).
  void mMatchTargets(std::vector<VeyraTargetRecord>& records, const std::vector<CRealPoint>& references,
                     bool use_offset);
  const VeyraTargetMatch& mLastMatch() const { return m.match; }
  // The camera-to-robot offset from nine targets on their references.
  void mCalibrateCameraOffset(const std::vector<CRealPoint>& references);
  // Drags every puck more than 1 mm off to its reference and presses each
  // at the placement height (cancel: CTLCanceledException, the head home).
  void mAutoPositionPucks(const std::vector<VeyraTargetRecord>& records);
  void mSeatPucks(const std::vector<CRealPoint>& positions);
  // Presses the nine pucks of a 3 x 3 arrangement in a fixed order.
  void mRefinePuckPlacement(const std::vector<CRealPoint>& positions);
  void mPressPuck(const CRealPoint& position);

  // ---- the option panels' components (the caller owns them) ----
  CPanelComponent* mNewLightOptionsComponent(CPanel* panel, int first_ident) override;
  CPanelComponent* mNewOperationOptionsComponent(CPanel* panel, int first_ident) override;
  CPanelComponent* mNewWashOptionsComponent(CPanel* panel, int first_ident, CExcisionToolOptions* options) override;
  CPanelComponent* mNewWashPositionComponent(CPanel* panel, int first_ident) override;
  CPanelComponent* mNewWellA1PositionComponent(CPanel* panel, int first_ident) override;

 private:
  class Host;
  bool mInitGeometry(int model);
  void mApplyDefaults();
  bool mAttention(const char* message, Gvrwin* placement);
  VeyraStatusPage mReadPage();
  // Samples a lamp's sensor every 500 ms from 1000 ms on until done says
  // so or 10000 ms have passed; the last reading.
  // The halogen lamp at full intensity, warmed up and reading non-zero.
  void mHalogenTest();
  int mSampleLamp(bool uv, const std::function<bool(int previous, int latest, int count)>& done);
  void mLogLightReading(int reading, bool uv);
  void mRinseWetAndCut(const CutRequest& request, const std::array<float, 5>& syringe,
                       const CVeyraSpotCutterSettings::Heights& heights);
  void mCutFreeGel(const CutRequest& request);
  void mCutWiggle(const CutRequest& request);
  void mCutMembrane(const CutRequest& request);
  void mDeposit(const CutRequest& request, float eject_move);
  void mRunBatch(const std::function<void()>& commands);
  void mWaitMs(long ms, bool pump_events);
  bool mAsk(const char* message, const char* detail, bool default_yes, Gvrwin* placement);
  CRealPoint mCuttingCentre();

  struct State {
    explicit State(int model);
    ~State();
    CVeyraSpotCutterSettings settings;
    std::unique_ptr<Host> host;
    std::unique_ptr<CVeyraCommandLink> link;
    VeyraCutterPrompts prompts;
    int halogen = kInitialHalogen;
    std::vector<CMicroTiterPlate> queue;
    std::size_t cursor = 0, saved_cursor = 0;
    VeyraCarrier carrier, proposed;
    CRealRect hydration_area;
    VeyraCameraRecord camera_record;
    std::unique_ptr<CCameraControl> camera;
    VeyraTargetMatch match;
    bool report_offset = false;
  } m;
};

// A copy of the image saved as a scan named name in the user's log
// directory (made when missing), the item kept (it is read into memory and
// renamed); the path written.
std::string veyra_save_log_copy(Wsitem* item, const std::string& name);

// The default "Place Calibration Target" panel of one target, not run yet:
// "< Back" first when offered, then "Done" on the last target, else
// "Next >"; the button at index i (mButtons()) answers answers[i].
struct VeyraTargetPanel {
  std::unique_ptr<CAlertPanel> panel;
  std::vector<VeyraTargetAnswer> answers;
};
VeyraTargetPanel veyra_target_placement_panel(const std::string& text, bool offer_back, bool last);

// The cutters' creator for models 4 and 5 (null for other models), in the
// shape spot_cutter_set_creator takes.
std::unique_ptr<CSpotCutter> veyra_make_spot_cutter(int model, bool simulate_robot, bool simulate_camera,
                                                    bool connect);
