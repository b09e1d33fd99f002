// The Synthetic Gel Generator panel in a workset: Done makes a scan named
// after the settings, saved where the user says, with its XML truth beside
// it; the refusals; the seeds; and the spots of a modest gel found by the
// detection service within the detection targets.
#include "detection/synthetic_gel_panel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "detection/spot_dialogs.h"
#include "foundation/large_memory.h"
#include "platform/dialogs.h"
#include "testing/detected_spots.h"
#include "testing/synthetic_gels.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/tests/workset_fixture.h"

namespace {

struct SgpAlerts : GspDialogs {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char* detail, const PlacementDesc*) override {
    texts.push_back(std::string(message ? message : "") + (detail && *detail ? std::string("|") + detail : ""));
  }
};

// Progress that counts, and presses its button once the count reaches
// stop_at.
struct SgpProgressCommands : wtest::FakeCommands {
  std::vector<std::string> opened;
  int counts = 0, closes = 0, stop_at = -1;
  void mProgressOpen(const char* title) override { opened.push_back(title); }
  bool mProgressCount(int done, int) override {
    ++counts;
    return done == stop_at;
  }
  void mProgressClose() override { ++closes; }
};

class SyntheticGelPanel : public wstest::WorksetTest {
 protected:
  static constexpr std::size_t kSgpPool = 104857600;
  void SetUp() override {
    WorksetTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kSgpPool, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    app_set_commands(&progress);
    gsp_set_dialogs(&alerts);
    plat::clearDialogScript();
  }
  void TearDown() override {
    plat::clearDialogScript();
    gsp_set_dialogs(nullptr);
    panel.reset();
    WorksetTest::TearDown();
    qvm_shutdown();
  }
  // The save dialog answers with a file in the scratch folder.
  void answerSave(const std::string& name) {
    plat::DialogAnswer answer;
    answer.ok = true;
    answer.directory = dir.root();
    answer.names = {name};
    plat::scriptDialogAnswer(answer);
  }
  // A modest gel: 600 x 600 pixels of 3.33 units, spots 3 to 5 pixels wide.
  void modestGel() {
    panel->mSetText(SYNTH_GEL_WIDTH, "600");
    panel->mSetText(SYNTH_GEL_HEIGHT, "600");
    panel->mSetText(SYNTH_GEL_COUNT, "60");
    panel->mSetText(SYNTH_GEL_HEIGHT_MIN, "300");
    panel->mSetText(SYNTH_GEL_SIGMA_MIN, "10");
    panel->mSetText(SYNTH_GEL_SIGMA_MAX, "16");
    panel->mSetText(SYNTH_GEL_RATIO_MAX, "1.4");
    panel->mSetOption(SYNTH_GEL_SIGMA_FOLLOWS_Y, false);
  }

  wstest::Scratch pool, dir;
  SgpProgressCommands progress;
  SgpAlerts alerts;
  std::unique_ptr<CSyntheticGelGeneratorPanel> panel = std::make_unique<CSyntheticGelGeneratorPanel>();
  PlacementDesc here{};
};

TEST_F(SyntheticGelPanel, StartsWithItsInitialValues) {
  const std::pair<int32_t, const char*> texts[] = {
      {SYNTH_GEL_WIDTH, "2000"},   {SYNTH_GEL_HEIGHT, "2000"},  {SYNTH_GEL_COUNT, "500"},
      {SYNTH_GEL_HEIGHT_MIN, "20"}, {SYNTH_GEL_HEIGHT_MAX, "20000"}, {SYNTH_GEL_SIGMA_MIN, "6"},
      {SYNTH_GEL_SIGMA_MAX, "18"}, {SYNTH_GEL_RATIO_MIN, "1.0"},  {SYNTH_GEL_RATIO_MAX, "3.0"},
      {SYNTH_GEL_BACKGROUND_MAGNITUDE, "10000"}, {SYNTH_GEL_STREAKS_MAGNITUDE, "20000"},
      {SYNTH_GEL_NOISE_MAGNITUDE, "100"}};
  for (const auto& [ident, text] : texts) EXPECT_STREQ(panel->mText(ident), text) << ident;
  EXPECT_TRUE(panel->mOption(SYNTH_GEL_SIGMA_FOLLOWS_Y));
  EXPECT_TRUE(panel->mOption(SYNTH_GEL_BACKGROUND));
  EXPECT_FALSE(panel->mOption(SYNTH_GEL_STREAKS));
  EXPECT_TRUE(panel->mOption(SYNTH_GEL_NOISE));
  EXPECT_FALSE(panel->mOption(SYNTH_GEL_SHOT_NOISE));
  EXPECT_EQ(panel->mGelName(), "cnt500_h20000_s18_bg10000_ns100");
  EXPECT_FALSE(panel->mSeed().has_value());
  // Texts keep at most 8 characters.
  panel->mSetText(SYNTH_GEL_COUNT, "1234567890");
  EXPECT_STREQ(panel->mText(SYNTH_GEL_COUNT), "12345678");
}

TEST_F(SyntheticGelPanel, DoneMakesTheNamedScanAndItsXmlBesideIt) {
  modestGel();
  panel->mSetSeed(42u);
  plat::clearDialogRecords();
  answerSave(panel->mGelName() + ".scn");
  Wsitem* item = panel->mGenerate(here);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(alerts.texts.empty()) << alerts.texts.front();
  EXPECT_EQ(progress.opened, std::vector<std::string>{"Build image"});
  EXPECT_EQ(progress.counts, 60);
  EXPECT_EQ(progress.closes, 1);
  // The save dialog proposes the gel's name.
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  EXPECT_EQ(plat::dialogRecords()[0].save.fileName.rfind("cnt60_h20000_s16_bg10000_ns100", 0), 0u)
      << plat::dialogRecords()[0].save.fileName;
  EXPECT_EQ(item->mName(), "cnt60_h20000_s16_bg10000_ns100");
  EXPECT_FALSE(item->mIsUnsaved());
  EXPECT_TRUE(std::filesystem::exists(item->mGetFullPath())) << item->mGetFullPath();
  // The scan: 16 bits, 600 x 600, 200 mm square, its scanner named.
  ImageAccess* image = panel->mImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->mItem(), item);
  EXPECT_TRUE(image->mIsSixteenBit());
  EXPECT_EQ(image->mPixelCounts().m_width, 600u);
  EXPECT_FLOAT_EQ(image->mImageSizeCm().m_height, 20.0f);
  EXPECT_EQ(image->mScannerName(), "SyntheticGelGenerator");
  // The XML file: an XML file item's name in the scan's folder.
  const std::string xml = panel->mXmlPath();
  ASSERT_FALSE(xml.empty());
  EXPECT_EQ(std::filesystem::path(xml).parent_path(), std::filesystem::path(item->mGetFullPath()).parent_path());
  EXPECT_EQ(std::filesystem::path(xml).extension(), ".xml");
  SynthGelTruth truth;
  std::string error;
  ASSERT_TRUE(synth_gel_read_truth_file(xml, &truth, &error)) << error;
  EXPECT_EQ(truth.spots.size(), 60u);
  EXPECT_EQ(truth.width_px, 600);
  EXPECT_EQ(truth.backgrounds.size(), 2u);
  EXPECT_TRUE(truth.streaks.empty());
  // The pixels hold the painted spots: the brightest spot's centre is
  // brighter than its own height less the noise.
  const SynthGelObject& tall = *std::max_element(truth.spots.begin(), truth.spots.end(),
                                                 [](const SynthGelObject& a, const SynthGelObject& b) { return a.h < b.h; });
  ImageReadClaim claim(image);
  const int ci = int(tall.x / panel->mFrame().dx), cj = int(tall.y / panel->mFrame().dy);
  EXPECT_GT(static_cast<const uint16_t*>(image->mRow(cj))[ci], 0.8 * tall.h);
}

TEST_F(SyntheticGelPanel, RefusesZeroSizesAndCountsAndReportsBadOnes) {
  panel->mSetText(SYNTH_GEL_WIDTH, "0");
  EXPECT_EQ(panel->mGenerate(here), nullptr);
  panel->mSetText(SYNTH_GEL_WIDTH, "300");
  panel->mSetText(SYNTH_GEL_HEIGHT, "x");
  EXPECT_EQ(panel->mGenerate(here), nullptr);
  panel->mSetText(SYNTH_GEL_HEIGHT, "300");
  panel->mSetText(SYNTH_GEL_COUNT, "0");
  EXPECT_EQ(panel->mGenerate(here), nullptr);
  // A canvas of a few rows leaves no spot area: refused instead of drawing
  // for ever.
  panel->mSetText(SYNTH_GEL_COUNT, "5");
  panel->mSetText(SYNTH_GEL_HEIGHT, "10");
  EXPECT_EQ(panel->mGenerate(here), nullptr);
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"Canvas size may not be 0", "Canvas size may not be 0",
                                                    "Number of spots may not be 0",
                                                    "The canvas leaves no room for spots."}));
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 0u);
  // A negative size fails in the image's creation.
  panel->mSetText(SYNTH_GEL_HEIGHT, "-5");
  EXPECT_THROW(panel->mGenerate(here), CTLException);
}

TEST_F(SyntheticGelPanel, AStoppedOrUnsavedGelWritesNoXml) {
  modestGel();
  progress.stop_at = 10;
  EXPECT_EQ(panel->mGenerate(here), nullptr);
  EXPECT_EQ(progress.counts, 10);
  EXPECT_EQ(progress.closes, 1);
  EXPECT_EQ(panel->mImage(), nullptr);
  // The save cancelled: the item stays in the workset, unsaved, no XML.
  progress.stop_at = -1;
  plat::scriptDialogCancel();
  Wsitem* item = panel->mGenerate(here);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->mIsUnsaved());
  EXPECT_TRUE(panel->mXmlPath().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(SyntheticGelPanel, AnXmlFileThatCannotBeMadeIsNamedInTheAlert) {
  modestGel();
  panel->mSetSeed(7u);
  std::filesystem::create_directories(dir.path("a"));
  std::filesystem::create_directories(dir.path("b"));
  answerSave("a/gel.scn");
  ASSERT_NE(panel->mGenerate(here), nullptr);
  const std::string first = panel->mXmlPath();
  ASSERT_FALSE(first.empty());
  // The same scan name in another folder, where a folder takes the XML
  // file's name.
  const std::string blocked = dir.path("b/" + std::filesystem::path(first).filename().string());
  std::filesystem::create_directory(blocked);
  answerSave("b/gel.scn");
  Wsitem* second = panel->mGenerate(here);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->mIsUnsaved());  // the scan stays saved
  EXPECT_TRUE(std::filesystem::exists(second->mGetFullPath()));
  EXPECT_TRUE(panel->mXmlPath().empty());
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(alerts.texts[0], "Unable to create xml file.|" + blocked);
}

TEST_F(SyntheticGelPanel, TheTimeSeedRepeatsWithinASecondAGivenSeedDoesNot) {
  modestGel();
  panel->mSetOption(SYNTH_GEL_BACKGROUND, false);
  auto pixels_of = [&]() {
    plat::scriptDialogCancel();
    EXPECT_NE(panel->mGenerate(here), nullptr);
    ImageReadClaim claim(panel->mImage());
    const auto* p = static_cast<const uint16_t*>(panel->mImage()->mPixels());
    return std::vector<uint16_t>(p, p + 600 * 600);
  };
  // Time seeds: two runs in the same second make the same gel.
  std::vector<uint16_t> a, b;
  uint32_t sa = 0, sb = 1;
  for (int tries = 0; tries < 5 && sa != sb; ++tries) {
    a = pixels_of();
    sa = panel->mLastSeed();
    b = pixels_of();
    sb = panel->mLastSeed();
  }
  ASSERT_EQ(sa, sb);
  EXPECT_EQ(a, b);
  // Seeds given: different gels, and a seed again gives its gel again.
  panel->mSetSeed(sa + 1);
  const std::vector<uint16_t> c = pixels_of();
  EXPECT_NE(a, c);
  panel->mSetSeed(sa);
  EXPECT_EQ(pixels_of(), a);
}

// The detection service on a modest generated gel, against the truth read
// back from its XML file: F >= 0.95 one to one within 3 pixels, median
// centre error <= 0.5 pixel, median volume error <= 10 %.
TEST_F(SyntheticGelPanel, TheDetectionServiceFindsTheSpotsOfAModestGel) {
  modestGel();
  for (uint32_t seed : {11u, 12u}) {
    SCOPED_TRACE(seed);
    panel->mSetSeed(seed);
    answerSave("detect" + std::to_string(seed) + ".scn");
    ASSERT_NE(panel->mGenerate(here), nullptr);
    SynthGelTruth truth;
    std::string error;
    ASSERT_TRUE(synth_gel_read_truth_file(panel->mXmlPath(), &truth, &error)) << error;
    const SynthGelFrame& f = panel->mFrame();
    std::vector<gvtest::SyntheticSpot> expected;
    for (const SynthGelObject& o : truth.spots)
      expected.push_back({o.x / f.dx, o.y / f.dy, o.sx / f.dx, o.sy / f.dy, o.h});

    ImageAccess* image = panel->mImage();
    GelSpotsPtr gs(gsp_create());
    ASSERT_NE(gs, nullptr);
    ASSERT_GT(det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), gs.get()), 0);
    gsp_free_fit_buffers();
    const std::vector<gvtest::DetectedSpot> found = gvtest::detectedSpotsInPixels(*gs, *image);
    const gvtest::DetectionScore score = gvtest::scoreDetection(expected, found, 3.0);
    EXPECT_GE(score.f_measure, 0.95) << "precision " << score.precision << ", recall " << score.recall << ", "
                                     << score.detected << " found of " << score.truth;
    EXPECT_LE(score.median_centre_error, 0.5);
    EXPECT_LE(score.median_volume_error, 0.10);
  }
}

}  // namespace
