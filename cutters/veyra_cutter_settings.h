// What the second cutter model (the Veyra gel and membrane heads) remembers
// from one use to the next: heights, speeds, syringe volumes per material
// and tip, the hydration and priming schedules, the lamp-log clocks and the
// camera-to-robot offset, in one section of the cutters' settings file
// ("Veyra Membrane Head Options" for the membrane head of model 5, "Veyra
// Gel Head Options" for every other model).
//
// Lengths are millimetres, speeds mm/s, volumes ml, intervals minutes and
// clocks seconds since 1970. Z values count downwards from the top of
// travel (0 fully up).
#pragma once
#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "foundation/coordinates.h"
#include "foundation/settings.h"

class CVeyraSpotCutterSettings : public CSpotCutterSettings {
 public:
  static constexpr const char* kMembraneHeadSection = kSecondModelMembraneHeadSection;
  static constexpr const char* kGelHeadSection = kSecondModelGelHeadSection;

  // kHydrationMode.
  static constexpr int kHydrationOff = 1;
  static constexpr int kHydrationOn = 2;

  // One record per material (free, backed, glass, PVDF) and tip size (1, 2).
  static constexpr int kMaterialTipRecords = 8;
  // Plate types with an eject height (kPlate96Well .. kPlate96Tube).
  static constexpr int kEjectPlateTypes = 3;

  struct Heights {
    float preload = 0;
    float load = 0;
    float midLoad = 0;
    float wiggleDistance = 0;
    bool operator==(const Heights&) const = default;
  };
  struct Volumes {
    float preload = 0;
    float load = 0;
    float eject = 0;
    float wash = 0;
    bool operator==(const Volumes&) const = default;
  };

  // The model's defaults (model 5 differs in speeds and heights).
  explicit CVeyraSpotCutterSettings(int model);

  int mModel() const { return mModelNumber; }
  bool mIsMembraneHead() const { return mModelNumber == kModelStrenixMembraneHead; }
  const char* mSectionName() const { return mIsMembraneHead() ? kMembraneHeadSection : kGelHeadSection; }

  // Every key, the shared ones first; a missing key keeps the current value.
  // A gel-head section holds the free, backed and glass records, a
  // membrane-head section only the PVDF ones.
  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Reads the model's section of the settings file (a missing file or
  // section changes nothing).
  void mReadSection();
  // Writes every key into the model's section, keeping the file's other keys
  // and sections, and saves the file; throws CTLException when it cannot.
  void mWriteSection() const;

  // The record of a material and tip size: a material outside backed..PVDF
  // counts as free gel, a tip size other than 2 as 1.
  static int mRecordIndex(int material, int tip);
  Heights mGetHeights(int material, int tip) const { return mHeights[mRecordIndex(material, tip)]; }
  void mSetHeights(const Heights& heights, int material, int tip) { mHeights[mRecordIndex(material, tip)] = heights; }
  float mGetPreloadVolume(int material, int tip) const { return mVolumes[mRecordIndex(material, tip)].preload; }
  float mGetLoadVolume(int material, int tip) const { return mVolumes[mRecordIndex(material, tip)].load; }
  float mGetEjectVolume(int material, int tip) const { return mVolumes[mRecordIndex(material, tip)].eject; }
  float mGetWashVolume(int material, int tip) const { return mVolumes[mRecordIndex(material, tip)].wash; }
  const Volumes& mGetVolumes(int material, int tip) const { return mVolumes[mRecordIndex(material, tip)]; }
  void mSetVolumes(const Volumes& volumes, int material, int tip) { mVolumes[mRecordIndex(material, tip)] = volumes; }
  // The wash volume of all eight records.
  void mSetAllWashVolumes(float ml);

  // Plate types 1 to 3; 0 for any other (which setting ignores).
  float mGetEjectHeight(int plateType) const;
  void mSetEjectHeight(int plateType, float height);

  CRealPoint mGetCameraRobotOffset() const { return mCameraRobotOffset; }
  void mSetCameraRobotOffset(const CRealPoint& offset) { mCameraRobotOffset = offset; }
  // Either component is non-zero.
  bool mHasCameraRobotOffset() const { return mCameraRobotOffset.m_x != 0 || mCameraRobotOffset.m_y != 0; }

  // The cutting heights derived from the stage height h (and the transit
  // height t). The membrane head: PVDF preload h, load h + 7, mid-load h;
  // puck drag h - 3, placement h - 0.9. The gel head, both tips: free
  // preload t, load h + 4.7, mid-load h - 4.2; backed preload t, load and
  // mid-load h + 2; glass preload t, load and mid-load h - 1; puck drag
  // h - 3, placement h - 0.8. Wiggle distances stay.
  void mSetDefaultHeights();

  float mCalibTargetThickness;
  // kXYSkew is kept for the file; nothing reads it yet.
  float mXYSkew;
  int mHydrationMode;
  float mHydrationInterval;
  int mHydrationClock;
  int mPrimeClock;
  int mPrimeInterval;
  int mWhiteLightLogClock;
  int mUVLightLogClock;
  // Dwell after each wiggle figure, ms.
  int mWiggleDelay;
  float mSpeedNormal;
  float mSpeedPuckDrag;
  float mSpeedWiggle;
  float mLoadElevSpeed;
  float mPuckPlaceElevSpeed;
  float mPuckRefineElevSpeed;
  float mHeightStage;
  float mHeightTransit;
  float mHeightWash;
  float mHeightPuckDrag;
  float mHeightPuckPlacement;

 private:
  template <class Self, class Visitor>
  static void mVisitKeys(Self& self, Visitor&& visit);

  int mModelNumber;
  CRealPoint mCameraRobotOffset;
  float mEjectHeights[kEjectPlateTypes];
  Heights mHeights[kMaterialTipRecords];
  Volumes mVolumes[kMaterialTipRecords];
};
