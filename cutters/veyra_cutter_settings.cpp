/*
 * Holds the second cutter model's settings: it fills them with per-head defaults, derives cutting
 * heights from the stage height, and moves them to and from the head's section of the settings
 * file. One list of keys, mVisitKeys, serves both directions: mRead runs it with a Reader that
 * overwrites fields, mWrite with a Writer that stores them. The model number given to the
 * constructor picks the default heights, the section name and the material records that go to the
 * file. The constructor reads no file, so stored values arrive only through mRead or mReadSection.
 */
#include "cutters/veyra_cutter_settings.h"

#include <charconv>
#include <string>

#include "foundation/coordinates.h"
#include "foundation/settings.h"

namespace {

using Settings = CVeyraSpotCutterSettings;

// The gel head's defaults; the membrane head's where it differs.
constexpr float kDefaultCalibTargetThickness = 0.4318f;
constexpr int kDefaultHydrationInterval = 30;
// In minutes: 720, so twelve hours.
constexpr int kDefaultPrimeInterval = 12 * 60;
constexpr int kDefaultWiggleDelayMs = 20;
constexpr float kDefaultSpeedNormal = 762;
constexpr float kDefaultSpeedPuckDrag = 3.81f;
constexpr float kDefaultSpeedWiggle = 190.5f;
constexpr float kDefaultLoadElevSpeed = 762;
// The one speed default that depends on the head, a tenth of the gel head's.
constexpr float kMembraneLoadElevSpeed = 76.2f;
constexpr float kDefaultPuckPlaceElevSpeed = 38.1f;
constexpr float kDefaultPuckRefineElevSpeed = 0.381f;

struct HeadHeights {
  float stage, transit, wash, puckDrag, puckPlacement, eject;
};
// Z counts downwards, so a smaller value is higher: the gel head travels at 15, which is 17 mm
// above its stage at 32.
constexpr HeadHeights kGelHeadHeights = {32, 15, 22.4f, 29, 31.2f, 24.2f};
constexpr HeadHeights kMembraneHeadHeights = {25.6f, 9, 19, 22.6f, 24.7f, 20};

// Indexed as Settings::mRecordIndex: free 10, free 15, backed 10, backed 15,
// glass 10, glass 15, PVDF 10, PVDF 15.
constexpr Settings::Heights kDefaultHeights[Settings::kMaterialTipRecords] = {
    {25, 36.5f, 18, 0},    {25, 36.5f, 18, 0},    {25, 36.5f, 18, 0.6f}, {25, 36.5f, 18, 0.8f},
    {25, 33.5f, 18, 0.6f}, {25, 33.5f, 18, 0.8f}, {22, 34.6f, 18, 0},    {22, 34.6f, 18, 0}};
// Same row order as the heights, with columns preload, load, eject and wash. Among the gel
// materials only the load volume changes with the tip: 0.016 for size 1, 0.012 for size 2.
constexpr Settings::Volumes kDefaultVolumes[Settings::kMaterialTipRecords] = {
    {0.01f, 0.016f, 0.05f, 0.05f}, {0.01f, 0.012f, 0.05f, 0.05f}, {0.01f, 0.016f, 0.05f, 0.05f},
    {0.01f, 0.012f, 0.05f, 0.05f}, {0.01f, 0.016f, 0.05f, 0.05f}, {0.01f, 0.012f, 0.05f, 0.05f},
    {0, 0, 0, 0},                  {0, 0, 0, 0}};

// Key suffixes: materials free..PVDF, tip sizes 1 and 2, plate types 1..3.
constexpr const char* kMaterialNames[] = {"Free", "Backed", "Glass", "PVDF"};
constexpr const char* kTipCodes[] = {"10", "15"};
// Indexed by plate type minus 1, in step with mEjectHeights. The names are part of the stored
// keys, so changing one orphans the value already in a file.
constexpr const char* kEjectPlateNames[Settings::kEjectPlateTypes] = {"96mtp", "384mtp", "96tube"};
// Both the highest tip number and the number of records per material in mRecordIndex.
constexpr int kTipSizes = 2;

// mSetDefaultHeights' offsets from the stage height.
constexpr float kMembraneLoadOffset = 7;
// Negative offsets lie above the stage and positive ones below it, because Z grows downwards.
constexpr float kPuckDragOffset = -3;
constexpr float kMembranePuckPlacementOffset = -0.9f;
constexpr float kGelPuckPlacementOffset = -0.8f;
constexpr float kFreeLoadOffset = 4.7f;
constexpr float kFreeMidLoadOffset = -4.2f;
constexpr float kBackedLoadOffset = 2;
constexpr float kGlassLoadOffset = -1;

constexpr int kFloatTextMax = 32;

// A key read with the current value as default, and written.
struct Reader {
  const CSettingsSection& section;
  void operator()(const std::string& key, float& value) const {
    // Widening a float to double and narrowing it again is exact, so a missing key leaves the
    // field unchanged.
    value = float(section.mGetDouble(key, double(value)));
  }
  void operator()(const std::string& key, int& value) const { section.mGetInt(key, value, value); }
};
struct Writer {
  CSettingsSection& section;
  // The shortest text that reads back as the same float ("38.1", not the
  // double nearest to it).
  void operator()(const std::string& key, float value) const {
    char text[kFloatTextMax];
    const std::to_chars_result end = std::to_chars(text, text + kFloatTextMax, value);
    // to_chars writes no terminating null, so the string is built from the range up to end.ptr.
    section.mSetString(key, std::string(text, end.ptr));
  }
  void operator()(const std::string& key, int value) const { section.mSetInt(key, value); }
};

// The materials a head's section holds: free to glass, or PVDF alone.
struct MaterialRange {
  int first, last;
};
MaterialRange head_materials(bool membrane) {
  if (membrane) return {Settings::kMaterialPVDF, Settings::kMaterialPVDF};
  return {Settings::kMaterialFreeGel, Settings::kMaterialGlassGel};
}

// Both numbers count from 1: material 2 with tip 2 gives "Backed15".
std::string record_suffix(int material, int tip) {
  return std::string(kMaterialNames[material - 1]) + kTipCodes[tip - 1];
}

}  // namespace

// The load speed tests the parameter and not mIsMembraneHead(), because members are initialised in
// declaration order and mModelNumber is declared after the speeds.
Settings::CVeyraSpotCutterSettings(int model)
    : mCalibTargetThickness(kDefaultCalibTargetThickness),
      mXYSkew(0),
      mHydrationMode(kHydrationOff),
      mHydrationInterval(kDefaultHydrationInterval),
      mHydrationClock(0),
      mPrimeClock(0),
      mPrimeInterval(kDefaultPrimeInterval),
      mWhiteLightLogClock(0),
      mUVLightLogClock(0),
      mWiggleDelay(kDefaultWiggleDelayMs),
      mSpeedNormal(kDefaultSpeedNormal),
      mSpeedPuckDrag(kDefaultSpeedPuckDrag),
      mSpeedWiggle(kDefaultSpeedWiggle),
      mLoadElevSpeed(model == kModelStrenixMembraneHead ? kMembraneLoadElevSpeed : kDefaultLoadElevSpeed),
      mPuckPlaceElevSpeed(kDefaultPuckPlaceElevSpeed),
      mPuckRefineElevSpeed(kDefaultPuckRefineElevSpeed),
      mModelNumber(model) {
  const HeadHeights& head = mIsMembraneHead() ? kMembraneHeadHeights : kGelHeadHeights;
  mHeightStage = head.stage;
  mHeightTransit = head.transit;
  mHeightWash = head.wash;
  mHeightPuckDrag = head.puckDrag;
  mHeightPuckPlacement = head.puckPlacement;
  for (float& eject : mEjectHeights) eject = head.eject;
  // All eight records are filled for either head, so those its section does not store still hold
  // defined values.
  for (int i = 0; i < kMaterialTipRecords; ++i) {
    mHeights[i] = kDefaultHeights[i];
    mVolumes[i] = kDefaultVolumes[i];
  }
}

// Tip sizes sit side by side within a material: PVDF (4) with tip 2 gives 2 * 3 + 1 = 7, the last
// record. The two corrections keep every result within 0 to 7, so callers index the arrays without
// checks of their own.
int Settings::mRecordIndex(int material, int tip) {
  if (material < kMaterialBackedGel || material > kMaterialPVDF) material = kMaterialFreeGel;
  if (tip != kTipSizes) tip = 1;
  return kTipSizes * (material - 1) + (tip - 1);
}

void Settings::mSetAllWashVolumes(float ml) {
  for (Volumes& volumes : mVolumes) volumes.wash = ml;
}

float Settings::mGetEjectHeight(int plateType) const {
  if (plateType < kPlate96Well || plateType > kPlate96Tube) return 0;
  return mEjectHeights[plateType - kPlate96Well];
}

void Settings::mSetEjectHeight(int plateType, float height) {
  if (plateType < kPlate96Well || plateType > kPlate96Tube) return;
  mEjectHeights[plateType - kPlate96Well] = height;
}

// Set mHeightStage and mHeightTransit first, as everything here follows from them. The results are
// not all the constructor's defaults: with h = 32 the free gel load becomes 36.7, where the table
// has 36.5. Transit, wash and eject heights stay as they are, and so do the records of the other
// head's materials.
void Settings::mSetDefaultHeights() {
  const float h = mHeightStage;
  const float t = mHeightTransit;
  mHeightPuckDrag = h + kPuckDragOffset;
  for (int tip = 1; tip <= kTipSizes; ++tip) {
    if (mIsMembraneHead()) {
      Heights& pvdf = mHeights[mRecordIndex(kMaterialPVDF, tip)];
      pvdf.preload = h;
      pvdf.load = h + kMembraneLoadOffset;
      pvdf.midLoad = h;
      continue;
    }
    Heights& free = mHeights[mRecordIndex(kMaterialFreeGel, tip)];
    free.preload = t;
    free.load = h + kFreeLoadOffset;
    free.midLoad = h + kFreeMidLoadOffset;
    Heights& backed = mHeights[mRecordIndex(kMaterialBackedGel, tip)];
    backed.preload = t;
    backed.load = backed.midLoad = h + kBackedLoadOffset;
    Heights& glass = mHeights[mRecordIndex(kMaterialGlassGel, tip)];
    glass.preload = t;
    glass.load = glass.midLoad = h + kGlassLoadOffset;
  }
  mHeightPuckPlacement = h + (mIsMembraneHead() ? kMembranePuckPlacementOffset : kGelPuckPlacementOffset);
}

// Every key of the section with its field, for reading and writing alike:
// visit(key, field) for float and int fields.
template <class Self, class Visitor>
void Settings::mVisitKeys(Self& self, Visitor&& visit) {
  // The field's type selects the visitor's float or int overload, and Self is const when writing.
  // The key strings are the file format: after a rename, the old entry is no longer found and the
  // field keeps its current value.
  visit("kCalibTargetThick", self.mCalibTargetThickness);
  visit("kCameraRobotOffsetX", self.mCameraRobotOffset.m_x);
  visit("kCameraRobotOffsetY", self.mCameraRobotOffset.m_y);
  visit("kXYSkew", self.mXYSkew);
  visit("kHydrationMode", self.mHydrationMode);
  visit("kHydrationInterval", self.mHydrationInterval);
  visit("kHydrationClock", self.mHydrationClock);
  visit("kPrimeClock", self.mPrimeClock);
  visit("kPrimeInterval", self.mPrimeInterval);
  visit("kWhiteLightLogClock", self.mWhiteLightLogClock);
  visit("kUVLightLogClock", self.mUVLightLogClock);
  visit("kWiggleDelay", self.mWiggleDelay);
  visit("kSpeedNormal", self.mSpeedNormal);
  visit("kSpeedPuckDrag", self.mSpeedPuckDrag);
  visit("kSpeedWiggle", self.mSpeedWiggle);
  visit("kLoadElevSpeed", self.mLoadElevSpeed);
  visit("kPuckPlaceElevSpeed", self.mPuckPlaceElevSpeed);
  visit("kPuckRefineElevSpeed", self.mPuckRefineElevSpeed);
  visit("kHeightStage", self.mHeightStage);
  visit("kHeightTransit", self.mHeightTransit);
  visit("kHeightWash", self.mHeightWash);
  visit("kHeightPuckDrag", self.mHeightPuckDrag);
  visit("kHeightPuckPlacement", self.mHeightPuckPlacement);
  for (int i = 0; i < kEjectPlateTypes; ++i)
    visit(std::string("kHeightEject") + kEjectPlateNames[i], self.mEjectHeights[i]);
  // Depends on the model number, which is not itself a key, so an object must be built for the
  // right model before it is read.
  const MaterialRange materials = head_materials(self.mIsMembraneHead());
  for (int material = materials.first; material <= materials.last; ++material) {
    for (int tip = 1; tip <= kTipSizes; ++tip) {
      // Gives keys such as "kHeightPreloadBacked15".
      const std::string suffix = record_suffix(material, tip);
      auto& heights = self.mHeights[mRecordIndex(material, tip)];
      visit("kHeightPreload" + suffix, heights.preload);
      visit("kHeightLoad" + suffix, heights.load);
      visit("kHeightMidLoad" + suffix, heights.midLoad);
      visit("kWiggleDistance" + suffix, heights.wiggleDistance);
      auto& volumes = self.mVolumes[mRecordIndex(material, tip)];
      visit("kVolumePreload" + suffix, volumes.preload);
      visit("kVolumeLoad" + suffix, volumes.load);
      visit("kVolumeEject" + suffix, volumes.eject);
      visit("kVolumeWash" + suffix, volumes.wash);
    }
  }
}

void Settings::mRead(const CSettingsSection& section) {
  CSpotCutterSettings::mRead(section);
  mVisitKeys(*this, Reader{section});
}

void Settings::mWrite(CSettingsSection& section) const {
  CSpotCutterSettings::mWrite(section);
  mVisitKeys(*this, Writer{section});
}

void Settings::mReadSection() {
  // Without a file, or when the load fails, the fields keep what they held, which is the defaults
  // on a new object.
  if (!cutter_settings_file_exists()) return;
  CSettingsSection section(mSectionName(), cutter_settings_file_path());
  if (section.mLoad()) mRead(section);
}

void Settings::mWriteSection() const {
  CSettingsSection section(mSectionName(), cutter_settings_file_path());
  // Loading first brings in the keys that mWrite does not set, so saving keeps them. The result is
  // not tested, so the settings are written even when there was nothing to load.
  section.mLoad();
  mWrite(section);
  section.mSave();
}
