// The second model's settings: the keys of each head's section with their
// defaults, reading over what the file lacks, and the heights derived from
// the stage height.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_cutter_settings.h"
#include "foundation/settings.h"

namespace veyra_settings_test {

using Settings = CVeyraSpotCutterSettings;
constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
constexpr int kMembraneHead = CSpotCutterTypes::kModelStrenixMembraneHead;

using VeyraSettings = cutter_test::CutterFolderTest;

// Writes the settings and loads the same section through a separate CSettingsSection, so the
// returned map holds the values as text from the settings file and not the members of the object
// that wrote them.
std::map<std::string, std::string> written_section(const Settings& settings) {
  settings.mWriteSection();
  CSettingsSection section(settings.mSectionName(), cutter_settings_file_path());
  EXPECT_TRUE(section.mLoad()) << settings.mSectionName();
  return section.mValues();
}

TEST_F(VeyraSettings, EachHeadWritesItsSectionWithItsDefaultsAndOnlyItsMaterials) {
  // Key, gel-head default, membrane-head default (nullopt: not in the section).
  struct Row {
    const char* key;
    std::optional<double> gel, membrane;
  };
  const std::vector<Row> rows = {
      {"kCalibTargetThick", 0.4318, 0.4318},
      {"kCameraRobotOffsetX", 0, 0},
      {"kCameraRobotOffsetY", 0, 0},
      {"kXYSkew", 0, 0},
      {"kHydrationMode", 1, 1},
      {"kHydrationInterval", 30, 30},
      {"kHydrationClock", 0, 0},
      {"kPrimeClock", 0, 0},
      {"kPrimeInterval", 720, 720},
      {"kWhiteLightLogClock", 0, 0},
      {"kUVLightLogClock", 0, 0},
      {"kWiggleDelay", 20, 20},
      {"kSpeedNormal", 762, 762},
      {"kSpeedPuckDrag", 3.81, 3.81},
      {"kSpeedWiggle", 190.5, 190.5},
      {"kLoadElevSpeed", 762, 76.2},
      {"kPuckPlaceElevSpeed", 38.1, 38.1},
      {"kPuckRefineElevSpeed", 0.381, 0.381},
      {"kHeightStage", 32, 25.6},
      {"kHeightTransit", 15, 9},
      {"kHeightWash", 22.4, 19},
      {"kHeightPuckDrag", 29, 22.6},
      {"kHeightPuckPlacement", 31.2, 24.7},
      {"kHeightEject96mtp", 24.2, 20},
      {"kHeightEject384mtp", 24.2, 20},
      {"kHeightEject96tube", 24.2, 20},
      {"kHeightPreloadFree10", 25, std::nullopt},
      {"kHeightLoadFree15", 36.5, std::nullopt},
      {"kHeightMidLoadBacked10", 18, std::nullopt},
      {"kWiggleDistanceBacked15", 0.8, std::nullopt},
      {"kHeightLoadGlass10", 33.5, std::nullopt},
      {"kWiggleDistanceGlass10", 0.6, std::nullopt},
      {"kVolumeLoadFree10", 0.016, std::nullopt},
      {"kVolumeLoadGlass15", 0.012, std::nullopt},
      {"kVolumeEjectBacked15", 0.05, std::nullopt},
      {"kVolumeWashFree15", 0.05, std::nullopt},
      {"kVolumePreloadGlass10", 0.01, std::nullopt},
      {"kHeightPreloadPVDF10", std::nullopt, 22},
      {"kHeightLoadPVDF15", std::nullopt, 34.6},
      {"kHeightMidLoadPVDF10", std::nullopt, 18},
      {"kVolumeWashPVDF15", std::nullopt, 0},
  };
  // The shared keys, the single keys and 8 keys for each of 6 or 2 records.
  for (const int model : {kGelHead, kMembraneHead}) {
    SCOPED_TRACE(model);
    const Settings settings(model);
    const std::map<std::string, std::string> keys = written_section(settings);
    // The section names are spelled out as literals, so a changed name in the settings class fails
    // here instead of quietly leading to a section with no stored values.
    const char* section = model == kMembraneHead ? "Veyra Membrane Head Options" : "Veyra Gel Head Options";
    EXPECT_STREQ(settings.mSectionName(), section);
    for (const Row& row : rows) {
      const std::optional<double>& expected = model == kMembraneHead ? row.membrane : row.gel;
      const auto found = keys.find(row.key);
      // A nullopt row demands that the key is absent. The continue also keeps the end iterator
      // from being dereferenced below.
      if (!expected) {
        EXPECT_EQ(found, keys.end()) << row.key;
        continue;
      }
      // This has to be an ASSERT, because the next line reads through the iterator.
      ASSERT_NE(found, keys.end()) << row.key;
      // The comparison is exact and in double, so the text in the file must be the short decimal.
      // A float 0.4318 widened to double and written with all its digits would not equal 0.4318.
      EXPECT_EQ(std::stod(found->second), *expected) << row.key << " = " << found->second;
    }
    // Three materials by two tips give the gel head 6 records; one material by two tips gives the
    // membrane head 2.
    const int records = model == kMembraneHead ? 2 : 6;
    int material_keys = 0;
    for (const auto& [key, value] : keys) {
      // Keys need at least two characters here: for a shorter one size() - 2 wraps round and
      // substr throws.
      const std::string tip = key.substr(key.size() - 2);
      for (const char* material : {"Free", "Backed", "Glass", "PVDF"}) {
        // A key belongs to a record when it names a material and ends in a tip number.
        // kHeightLoadFree15 counts, while kHeightStage and kHeightEject96mtp do not.
        if (key.find(material) != std::string::npos && (tip == "10" || tip == "15")) ++material_keys;
      }
    }
    // The eight keys of a record are four heights and distances (Preload, Load, MidLoad,
    // WiggleDistance) and four volumes (Load, Eject, Wash, Preload), so 48 are expected for the
    // gel head and 16 for the membrane head. The count catches a stray record that the sampled
    // rows above would miss.
    EXPECT_EQ(material_keys, 8 * records);
  }
}

TEST_F(VeyraSettings, ReadingKeepsWhatTheSectionLacksAndARoundTripKeepsEveryValue) {
  Settings written(kGelHead);
  written.mHydrationMode = Settings::kHydrationOn;
  written.mHydrationInterval = 42.5f;
  written.mPrimeClock = 1700000000;
  written.mSetCameraRobotOffset(CRealPoint(1.25f, -0.5f));
  // One plate's eject height is changed and the other's is left, so the 24.2 read back below shows
  // that the two are stored apart.
  written.mSetEjectHeight(CSpotCutterTypes::kPlate384Well, 21.5f);
  written.mSetHeights({14, 33, 20, 0.7f}, CSpotCutterTypes::kMaterialGlassGel, 2);
  written.mSetAllWashVolumes(0.12f);
  written.mTipDiameter = 2;  // a shared key
  written.mWriteSection();

  // A new object starts from the defaults, so the changed values checked below can have come only
  // from the file.
  Settings read(kGelHead);
  read.mReadSection();
  EXPECT_EQ(read.mHydrationMode, Settings::kHydrationOn);
  EXPECT_FLOAT_EQ(read.mHydrationInterval, 42.5f);
  EXPECT_EQ(read.mPrimeClock, 1700000000);
  EXPECT_TRUE(read.mHasCameraRobotOffset());
  EXPECT_FLOAT_EQ(read.mGetCameraRobotOffset().m_y, -0.5f);
  EXPECT_FLOAT_EQ(read.mGetEjectHeight(CSpotCutterTypes::kPlate384Well), 21.5f);
  EXPECT_FLOAT_EQ(read.mGetEjectHeight(CSpotCutterTypes::kPlate96Well), 24.2f);
  // A plate code of 0 yields height 0, not the height of one of the plates.
  EXPECT_FLOAT_EQ(read.mGetEjectHeight(0), 0);
  EXPECT_EQ(read.mGetHeights(CSpotCutterTypes::kMaterialGlassGel, 2), (Settings::Heights{14, 33, 20, 0.7f}));
  EXPECT_EQ(read.mTipDiameter, 2);
  // All eight records were set; the gel head's section holds six of them.
  for (const int material : {1, 2, 3}) {
    for (const int tip : {1, 2}) EXPECT_FLOAT_EQ(read.mGetWashVolume(material, tip), 0.12f);
  }
  EXPECT_FLOAT_EQ(written.mGetWashVolume(CSpotCutterTypes::kMaterialPVDF, 2), 0.12f);
  // The object that wrote still holds 0.12 for this record in memory, but the gel section has no
  // PVDF keys, so the reader keeps its default of 0.
  EXPECT_FLOAT_EQ(read.mGetWashVolume(CSpotCutterTypes::kMaterialPVDF, 2), 0);

  // The membrane head's section is another: nothing of the above in it.
  Settings membrane(kMembraneHead);
  membrane.mReadSection();
  EXPECT_EQ(membrane.mHydrationMode, Settings::kHydrationOff);
  EXPECT_FALSE(membrane.mHasCameraRobotOffset());

  // A section of two keys changes those two and keeps the rest.
  CSettingsSection partial(Settings::kGelHeadSection, cutter_settings_file_path());
  partial.mSetDouble("kHeightStage", 30);
  partial.mSetDouble("kVolumeLoadBacked15", 0.02);
  // The save must replace the stored section, not merge into it. The earlier write left
  // kSpeedNormal 762 there, and a merge would bring it back over the 500 set below.
  partial.mSave();
  Settings current(kGelHead);
  // 500 is neither the default nor a stored value, so it tells keeping the current value apart
  // from resetting to the default 762.
  current.mSpeedNormal = 500;
  current.mReadSection();
  EXPECT_FLOAT_EQ(current.mHeightStage, 30);
  // Tip 2 is the key ending in 15, so kVolumeLoadBacked15 changes this record and tip 1 stays at
  // 0.016.
  EXPECT_FLOAT_EQ(current.mGetLoadVolume(CSpotCutterTypes::kMaterialBackedGel, 2), 0.02f);
  EXPECT_FLOAT_EQ(current.mGetLoadVolume(CSpotCutterTypes::kMaterialBackedGel, 1), 0.016f);
  EXPECT_FLOAT_EQ(current.mSpeedNormal, 500);

  // Copies carry every value.
  Settings copy(kMembraneHead);
  // The target starts as a membrane head, so the assignment has to carry the head model too.
  // Otherwise a later write would go to the wrong section.
  copy = read;
  EXPECT_STREQ(copy.mSectionName(), Settings::kGelHeadSection);
  EXPECT_EQ(copy.mGetHeights(CSpotCutterTypes::kMaterialGlassGel, 2), read.mGetHeights(3, 2));
  EXPECT_EQ(copy.mPrimeClock, read.mPrimeClock);
}

TEST_F(VeyraSettings, RecordsOfMaterialsAndTipsOutsideTheRangeAreTheFreeGelsAndTipOne) {
  const Settings settings(kGelHead);
  // In range the index is (material - 1) * 2 + (tip - 1), so material 3 with tip 2 gives 5. Each
  // argument falls back to 1 separately: (0, 2) keeps its tip and gives 1, (2, 0) keeps its
  // material and gives 2, and (-1, 3) gives 0.
  struct Row {
    int material, tip, index;
  } rows[] = {{1, 1, 0}, {1, 2, 1}, {2, 1, 2}, {3, 2, 5}, {4, 1, 6}, {4, 2, 7}, {0, 2, 1}, {5, 1, 0}, {-1, 3, 0},
              {2, 0, 2}};
  for (const Row& row : rows) {
    EXPECT_EQ(Settings::mRecordIndex(row.material, row.tip), row.index) << row.material << " " << row.tip;
  }
}

TEST_F(VeyraSettings, DefaultHeightsFollowTheStageHeight) {
  struct Expected {
    int material;
    float preload, load, midLoad;
  };
  struct Row {
    int model;
    float stage, transit;
    std::vector<Expected> heights;
    float puck_drag, puck_placement;
  };
  // With the gel stage at 30, load is stage + 4.7, + 2 and - 1 for materials 1, 2 and 3, and
  // preload is the transit height. The membrane's preload is its stage height of 25, not its
  // transit of 9. Puck drag is 3 below the stage for both heads, and placement is 0.8 below for
  // gel and 0.9 for membrane.
  const Row rows[] = {
      {kGelHead, 30, 15, {{1, 15, 34.7f, 25.8f}, {2, 15, 32, 32}, {3, 15, 29, 29}}, 27, 29.2f},
      {kMembraneHead, 25, 9, {{4, 25, 32, 25}}, 22, 24.1f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    Settings settings(row.model);
    // Both stage heights differ from the defaults of 32 and 25.6, so puck heights left at their
    // defaults would not pass.
    settings.mHeightStage = row.stage;
    settings.mHeightTransit = row.transit;
    // The copy is taken after the inputs are set and before the heights are derived, so it can
    // show what the derivation must leave alone.
    const Settings before = settings;
    settings.mSetDefaultHeights();
    for (const Expected& expected : row.heights) {
      for (const int tip : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "material " << expected.material << " tip " << tip);
        const Settings::Heights heights = settings.mGetHeights(expected.material, tip);
        EXPECT_NEAR(heights.preload, expected.preload, 1e-4);
        EXPECT_NEAR(heights.load, expected.load, 1e-4);
        EXPECT_NEAR(heights.midLoad, expected.midLoad, 1e-4);
        // The wiggle distance is part of the record but does not depend on the stage, so it must
        // come through unchanged.
        EXPECT_EQ(heights.wiggleDistance, before.mGetHeights(expected.material, tip).wiggleDistance);
      }
    }
    EXPECT_NEAR(settings.mHeightPuckDrag, row.puck_drag, 1e-4);
    EXPECT_NEAR(settings.mHeightPuckPlacement, row.puck_placement, 1e-4);
    // The other head's records are left alone.
    const int other = row.model == kMembraneHead ? 1 : 4;
    EXPECT_EQ(settings.mGetHeights(other, 1), before.mGetHeights(other, 1));
  }
}

}  // namespace veyra_settings_test
