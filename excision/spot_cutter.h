// The spot-cutting robot as the excision tools see it: the operation table
// every cutter model fills (moves, cuts, washes, lights, images of the
// stage and the conversions between image and stage millimetres), the
// cutter enumerations, and the queries that create a cutter for one
// answer. The models and their common behaviour live in cutters/, which
// registers the creator (spot_cutter_set_creator); without it no cutter can
// be made.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class CCameraControl;
class CExcisionToolOptions;
class CMicroTiterPlate;
class CPanel;
class CPanelComponent;
class CSpotCutterSettings;
class Gvrwin;
class ImageAccess;
class Wsitem;
struct vgc;

// The cutter enumerations, shared by the cutters, their settings and their
// panels.
class CSpotCutterTypes {
 public:
  // Model numbers (the preference "kMiscCutterModel").
  enum : int {
    kModelNone = 0,
    kModelKarvosta25 = 1,
    kModelKarvostaPlus30 = 2,
    kModelStrenixGeneric = 3,
    kModelStrenixGelHead = 4,
    kModelStrenixMembraneHead = 5,
  };
  // Light options of an exposure.
  enum : int { kLightGel = 1, kLightMembrane = 2, kLightUV = 3 };
  // Plate types (the microtiter plate's).
  enum : int { kPlate96Well = 1, kPlate384Well = 2, kPlate96Tube = 3 };
  // Gel material codes.
  enum : int { kMaterialOther = 0, kMaterialFreeGel = 1, kMaterialBackedGel = 2, kMaterialGlassGel = 3,
               kMaterialPVDF = 4 };

 protected:
  CSpotCutterTypes() = default;
  ~CSpotCutterTypes() = default;
};

// What one cut-and-deposit asks for, in the order the models read it.
struct CutRequest {
  CRealPoint position;
  int material = 0;
  int tip = 0;
  int plate_type = 0;
  int carrier_position = 0;
  int fill_order = 0;
  int well = 0;
  int unused_flag = 0;  // the cut-list run passes 1; no model reads it
  bool wash_first = false;
  Gvrwin* placement = nullptr;
};

// Camera image sizes and view sizes come in pairs.
struct CutterIntPair {
  int first = 0, second = 0;
};
struct CutterFloatPair {
  float first = 0, second = 0;
};

// The operation table. Positions are stage millimetres; a placement is the
// window an alert is placed on (null: centred). Slots keep their order.
class CSpotCutter : public virtual CSpotCutterTypes {
 public:
  virtual ~CSpotCutter() = default;

  virtual void mConnect(bool simulate_robot, bool simulate_camera) = 0;
  virtual bool mIsCalibrated() = 0;
  // Seconds since 1970, or nothing.
  virtual bool mGetCalibrationTime(uint32_t* seconds) = 0;
  virtual std::string mGetCalibrationStatus() = 0;
  virtual bool mHasFlatFieldCalibration() = 0;
  virtual void mFocus() = 0;
  virtual bool mModelFlag7() = 0;
  virtual void mSetTipHeight(Gvrwin* placement) = 0;
  virtual void mLowerAtWashStation() = 0;
  virtual void mLowerAtWellA1(int plate_type) = 0;
  virtual void mClearCalibration() = 0;
  virtual bool mIsPumpFitted() = 0;
  virtual bool mUsesWellVolumes() = 0;
  virtual void mRunPrimePump(Gvrwin* placement) = 0;
  virtual void mResetPrimeTime() = 0;
  virtual bool mIsHydrationEnabled() = 0;
  virtual bool mHasHydration() = 0;
  virtual void mResetHydrationTime() = 0;
  virtual bool mHasHydrationArea() = 0;
  virtual CRealRect mGetHydrationArea() = 0;
  virtual void mSetHydrationArea(const CRealRect& area) = 0;
  virtual bool mIsHydrationDue() = 0;
  virtual void mHydrateIfDue() = 0;
  virtual void mCheckDoors(Gvrwin* placement) = 0;
  virtual void mFinishRun(bool wash, Gvrwin* placement) = 0;
  virtual void mCheckVolumes(int material, int tip) = 0;
  virtual bool mCheckCalibrationStorage(Gvrwin* placement) = 0;
  virtual void mCheckReady() = 0;
  virtual bool mCutAndDeposit(const CutRequest& request) = 0;
  virtual void mWash(Gvrwin* placement) = 0;
  virtual void mLightOn(int light_option) = 0;
  virtual void mLightOff(int light_option, bool no_wait) = 0;
  virtual void mMoveTo(const CRealPoint& position, bool raise_first, bool wait) = 0;
  virtual void mMoveToOrigin(bool wait) = 0;
  virtual void mMoveToHome(bool wait) = 0;
  virtual void mMoveToStageCorner(bool wait) = 0;
  virtual void mPenUp(bool wait) = 0;
  virtual void mPenDown(bool wait) = 0;
  virtual bool mModelFlag39() = 0;
  virtual unsigned mGetMillisecondsPerCut() = 0;
  virtual float mGetCutVolume(int material, int tip, bool include_plug) = 0;
  virtual CutterFloatPair mGetViewSize() = 0;
  virtual Wsitem* mAcquireImage(int light_option, bool flat_field, bool lens_correction, int filter_kind, bool invert,
                                bool subtract_background) = 0;
  virtual Wsitem* mAcquireStandardImage(int light_option) = 0;
  virtual Wsitem* mAcquireImageWithLightOption() = 0;
  virtual Wsitem* mAcquireRawImage(int light_option) = 0;
  virtual void mTrimImage(ImageAccess& image) = 0;
  virtual unsigned mGetMaxExposureTime() = 0;
  virtual Wsitem* mOpenImageFile(const std::string& name, const std::string& directory, int flags) = 0;
  virtual Wsitem* mSelectImageFile() = 0;
  virtual void mAcquireCalibrationImage4(const std::string& name) = 0;
  virtual Wsitem* mOpenImageFileCopy(std::string name, std::string directory, int flags) = 0;
  virtual unsigned mGetExposureTime() = 0;
  virtual void mSetExposureTime(unsigned ms) = 0;
  virtual void mCameraSpecificationTest(Gvrwin* placement) = 0;
  virtual void mLampProfileTest(Gvrwin* placement) = 0;
  virtual void mReproducibilityTest(Gvrwin* placement) = 0;
  virtual void mRepairBadPixels(ImageAccess& image) = 0;
  virtual bool mSupportsTubes() = 0;
  virtual void mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin* placement) = 0;
  virtual bool mIsPlateLoaded(int plate_id) = 0;
  virtual void mShowImagePlatePanel(CPanel* owner, int first, int second, int third) = 0;
  virtual void mClosePlateImageWindow() = 0;
  virtual void mRaisePlateImageWindow() = 0;
  virtual void mPlacePlateImageWindow(Gvrwin* rectangle_source) = 0;
  virtual void mForgetImagePlatePanel() = 0;
  virtual void mSetPlateList(const std::vector<CMicroTiterPlate>& plates) = 0;
  virtual void mResetPlates() = 0;
  virtual bool mSkipsPlateList() = 0;
  virtual int mGetPlateCarrierPosition(int plate_id) = 0;
  virtual bool mAreWellA1PositionsSet() = 0;
  virtual bool mCheckWellA1Positions(Gvrwin* placement) = 0;
  virtual void mLoadSettings() = 0;
  virtual void mSaveSettings() = 0;
  virtual void mStoreCameraSettings() = 0;
  virtual void mSetDefaultPositions() = 0;
  virtual CRealPoint mGetDefaultWellA1Position(int plate_type) = 0;
  virtual CRealPoint mGetDefaultWashPosition() = 0;
  virtual void mSetFilterInstalled(bool installed) = 0;
  virtual bool mIsFilterInstalled() = 0;
  virtual float mGetGelThickness() = 0;
  virtual int mGetLightOption() = 0;
  virtual void mSetLightOption(int light_option) = 0;
  virtual CRealPoint mGetWashPosition() = 0;
  virtual void mSetWashPosition(const CRealPoint& position) = 0;
  virtual bool mIsWellA1PositionSet(int plate_type) = 0;
  virtual CRealPoint mGetWellA1Position(int plate_type) = 0;
  virtual void mSetWellA1Position(int plate_type, const CRealPoint& position) = 0;
  virtual unsigned mGetUVExposureTime() = 0;
  virtual void mSetUVExposureTime(unsigned ms) = 0;
  virtual bool mCanPlaceSeveralGels() = 0;
  virtual bool mImageIsCuttingArea() = 0;
  virtual CRealRect mGetCuttingArea() = 0;
  virtual CRealRect mGetStageArea() = 0;
  virtual CRealSize mGetCuttingAreaSize() = 0;
  virtual CutterIntPair mGetCameraImageSize() = 0;
  virtual float mGetCameraHeight() = 0;
  virtual CRealPoint mGetCameraCenter() = 0;
  virtual std::string mReadStoredIdentifier() = 0;
  virtual CRealPoint mGetWashStationOffset(int station) = 0;
  virtual CRealPoint mGetWashStationPosition(int station) = 0;
  virtual CRealPoint mGetWellPosition(int plate_type, int carrier_position, int fill_order, int well) = 0;
  virtual void mGetMaterials(std::vector<int>& materials) = 0;
  virtual bool mIsMaterialAllowed(int material) = 0;
  virtual bool mRestrictsMaterials() = 0;
  virtual CutterFloatPair mGetPixelSize() = 0;
  virtual CPanelComponent* mNewLightOptionsComponent(CPanel* panel, int first_ident) = 0;
  virtual bool mHasOperationOptions() = 0;
  virtual CPanelComponent* mNewOperationOptionsComponent(CPanel* panel, int first_ident) = 0;
  virtual bool mHasWashOptions() = 0;
  virtual CPanelComponent* mNewWashOptionsComponent(CPanel* panel, int first_ident,
                                                    CExcisionToolOptions* options) = 0;
  virtual CPanelComponent* mNewWashPositionComponent(CPanel* panel, int first_ident) = 0;
  virtual CPanelComponent* mNewWellA1PositionComponent(CPanel* panel, int first_ident) = 0;
  virtual void mHandleRunError(const std::string& text) = 0;
  virtual void mLog(const std::string& text) = 0;
  virtual void mOpenPort() = 0;
  virtual void mOpenCamera() = 0;
  // The model settings (their class is the cutters', cutters/).
  virtual CSpotCutterSettings* mGetSettings() = 0;
  virtual void mApplyCameraSettings() = 0;
  virtual void mConfirmSettingsChange() = 0;
  virtual short mGetFocusTargetLevel() = 0;
  virtual Wsitem* mAcquireCalibrationImage(const std::string& name, int kind) = 0;
  virtual void mCreateCamera(bool show_progress) = 0;
  virtual void mDestroyCamera() = 0;
  virtual void mRepairPixel(ImageAccess& image, const Imgloc& pixel) = 0;
  virtual CRealPoint mGetHeadPosition() = 0;
  virtual void mWaitMicroseconds(long microseconds) = 0;
  virtual void mOpenAcquireProgress() = 0;

  // ---- class functions ----

  // "Karvosta (25 cm)" ... "Unknown cutter model".
  static const char* sGetModelName(int model);
  // The model of the cutter preferences (0 for none).
  static int sGetPreferredModel();
  // The tip radius of a cut when none is chosen (mm).
  static constexpr float sGetDefaultTipRadius() { return 0.75f; }
  // A new cutter of the preferences' model (the Strenix family as model 3,
  // its head detected), connected as sNewCutter connects it; throws
  // CTLException "Cutter model is not set in preferences." without a model
  // in the preferences or without the cutters. The caller owns the cutter.
  static std::unique_ptr<CSpotCutter> sCreateFromPreferences(bool simulate_robot, bool simulate_camera);
  // A new cutter of a model (1 to 5, else "Unknown cutter model."), its
  // port and camera opened unless simulated. While that fails the user is
  // asked to retry, to go on simulated (both flags set for this cutter
  // only) or to cancel (CTLCanceledException); with both simulated the
  // failure reaches the caller. A progress panel shows the first attempt
  // unless both are simulated.
  static std::unique_ptr<CSpotCutter> sNewCutter(int model, bool simulate_robot, bool simulate_camera);

  // One answer of a temporary cutter of the preferences' model, made with
  // the robot and the camera simulated.
  static CRealRect sGetCuttingAreaOfModel();
  static float sGetCutVolumeOfModel(int material, int tip, bool include_plug);
  static bool sIsWellA1PositionSetOfModel(int plate_type);
  // The duration text of the cuts at the model's time per cut.
  static std::string sGetRunDurationText(int cuts);
  // Whether an image of this physical size (mm) does not fit strictly
  // inside the model's cutting area; message (when given) then tells why.
  static bool sExceedsCuttingArea(const CRealSize& physical_size, const std::string& image_name,
                                  std::string* message);
  // Shows the stage image at the cutters' scale (15/28 world units a
  // pixel) with the point at the window's centre, and redraws the window.
  static void sCenterView(Gvrwin* window, vgc* graphics, const Crdloc& point);
};

// The failure texts of a cutter that cannot be made.
constexpr const char* kCutterModelNotSetText = "Cutter model is not set in preferences.";
constexpr const char* kUnknownCutterModelText = "Unknown cutter model.";

// The cutters' creator: one attempt at a new cutter of the model, its port
// and camera opened unless simulated (model 3: the Strenix cutter whose
// head is to be detected); null for a model it does not know. Null returns
// to none.
using SpotCutterCreator =
    std::function<std::unique_ptr<CSpotCutter>(int model, bool simulate_robot, bool simulate_camera)>;
void spot_cutter_set_creator(SpotCutterCreator creator);

// The cutter preferences the excision tools read: the model, and whether
// the classic excision tool replaces the wizard ("kMiscClassicUI").
int spot_cutter_preferred_model();
bool spot_cutter_classic_ui();
