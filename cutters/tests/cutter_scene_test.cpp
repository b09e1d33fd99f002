// The simulated stage the stand-in cameras image: its file, replaced whole,
// and the image of what lies on the stage.
#include "testing/cutter_scene.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

using gvtest::CutterScene;
using gvtest::SceneExposure;
using gvtest::SceneObject;
using gvtest::SceneObjectKind;
using gvtest::SceneSensor;

// A small sensor keeps the renderings quick.
CutterScene smallScene() {
  // At 0.5 mm per pixel the 160 x 120 sensor sees 80 x 60 mm around (100, 80), so x runs from 60
  // to 140 and y from 50 to 110. The sensor's middle, pixel coordinate (80, 60), maps to that
  // centre, and the pixel numbers in the tests below are worked out from this.
  CutterScene s;
  s.sensors = {SceneSensor{"ICX205", "Stand-in camera", "A0001", 160, 120, 12}};
  s.mm_per_pixel = 0.5;
  s.centre_x_mm = 100;
  s.centre_y_mm = 80;
  // Without fall-off the empty stage has one level over the whole sensor, so tests can compare
  // single pixels with exact counts such as 700.
  s.falloff = 0;
  return s;
}

// Images are stored row by row. There is no bounds check, so the caller must pass the width the
// image was rendered with and stay inside it.
uint16_t at(const std::vector<uint16_t>& image, int width, int x, int y) {
  return image[size_t(y) * size_t(width) + size_t(x)];
}

// The centroid of the pixels darker than `below`, in sensor coordinates
// (pixel i's centre at i + 0.5).
gvtest::StagePoint darkCentroid(const std::vector<uint16_t>& image, int width, int height, uint16_t below) {
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (at(image, width, x, y) < below) {
        sx += x + 0.5;
        sy += y + 0.5;
        ++n;
      }
  // With no pixel below the threshold the answer is (-1, -1), a place off the sensor, so a
  // position check fails plainly and nothing is divided by zero.
  return {n ? sx / n : -1, n ? sy / n : -1};
}

// The round trip is judged by formatting twice and comparing the texts. An item the writer left
// out would be absent from both texts and pass that comparison, which is why selected fields are
// also checked on the parsed scene.
TEST(CutterScene, EveryItemSurvivesTheFile) {
  CutterScene s = smallScene();
  s.rotation_deg = 1.25;
  s.distortion_k1 = -0.01;
  s.light = gvtest::StageLight::Uv;
  // The second sensor has a 14 bit depth and a serial with spaces, which has to come back as one
  // value and not as three.
  s.sensors.push_back({"ICX285", "Second camera", "serial with spaces", 1392, 1040, 14});
  s.hot = {{3, 4, 2.5}};
  s.dead = {{5, 6, 0}};
  s.saturated = {{7, 8, 0}};
  SceneObject gel;
  gel.kind = SceneObjectKind::Gel;
  gel.seed = 42;
  gel.x_mm = 20;
  gel.y_mm = 30;
  gel.rotation_deg = 2;
  gel.mm_per_gel_pixel = 0.2;
  gel.gel_width = 100;
  gel.gel_height = 120;
  gel.spots = 12;
  SceneObject puck;
  puck.kind = SceneObjectKind::Puck;
  puck.x_mm = 50;
  puck.diameter_mm = 25;
  puck.height_mm = 3;
  SceneObject crossings;
  crossings.kind = SceneObjectKind::Crossings;
  crossings.x_mm = 15;
  crossings.y_mm = 25;
  crossings.columns = 22;
  crossings.rows = 18;
  crossings.line_mm = 0.6;
  crossings.rotation_deg = 0.5;
  crossings.row_pitch_mm = 11.2;
  // The pucks are built by copying, so the order matters: `puck` keeps a well of 0, this copy gets
  // a 6 mm well, and the next copy adds the hole through it.
  SceneObject calibration_puck = puck;
  calibration_puck.well_mm = 6;
  SceneObject holed_puck = calibration_puck;
  holed_puck.through_well = true;
  // The checks below go by index: 1, 2 and 4 are the pucks without a well, with a well and with a
  // through well, and 3 is the crossings.
  s.objects = {gel, puck, calibration_puck, crossings, holed_puck};
  s.faults = {{"readout_status", "4"}, {"never_completes", ""}};
  s.other_lines = {"robot_head 10 20"};

  const std::string text = gvtest::formatCutterScene(s);
  const CutterScene back = gvtest::parseCutterScene(text);
  EXPECT_EQ(gvtest::formatCutterScene(back), text);
  // The size is asserted and not merely expected, because the lines below index up to objects[4].
  ASSERT_EQ(back.objects.size(), 5u);
  EXPECT_EQ(back.objects[3].kind, SceneObjectKind::Crossings);
  // This is an exact comparison of doubles, so the text has to carry enough digits to give the
  // same 11.2 back.
  EXPECT_EQ(back.objects[3].row_pitch_mm, 11.2);
  ASSERT_EQ(back.sensors.size(), 2u);
  EXPECT_EQ(back.sensors[1].serial, "serial with spaces");
  EXPECT_EQ(back.fault("readout_status").value_or("-"), "4");
  EXPECT_TRUE(back.hasFault("never_completes"));
  EXPECT_FALSE(back.hasFault("name_unterminated"));
  EXPECT_EQ(back.other_lines, s.other_lines) << "what a reader does not know is kept for the next writer";
  EXPECT_EQ(back.objects[1].well_mm, 0);
  EXPECT_EQ(back.objects[2].well_mm, 6);
  EXPECT_FALSE(back.objects[2].through_well);
  EXPECT_TRUE(back.objects[4].through_well);
}

// The puck sits at the view's centre: 10 mm across is 20 pixels and its 4 mm well 8 pixels. A well
// size above 0 makes the disc bright; the pucks without one in the later tests are dark.
TEST(CutterScene, ACalibrationPuckIsABrightDiscWithADarkWell) {
  CutterScene s = smallScene();
  SceneObject puck;
  puck.kind = SceneObjectKind::Puck;
  puck.x_mm = 100;
  puck.y_mm = 80;
  puck.diameter_mm = 10;
  puck.well_mm = 4;
  s.objects = {puck};
  SceneExposure e;
  e.exposure_ms = 20;
  const std::vector<uint16_t> image = gvtest::renderCutterScene(s, e);
  // Looks up a stage position by the scene's own mapping and cuts the result down to a pixel
  // index. It reads `image`, so it goes on showing the first rendering after the scene is changed
  // below.
  auto seen = [&](double x_mm, double y_mm) {
    const gvtest::StagePoint p = gvtest::sceneStageToPixel(s, s.sensors[0], x_mm, y_mm);
    return image[std::size_t(p.y) * std::size_t(s.sensors[0].width) + std::size_t(p.x)];
  };
  // The stage beside the puck, the ring between the well and the rim, the well.
  const uint16_t stage = seen(100, 90), ring = seen(103.5, 80), well = seen(100, 80);
  // The ring sample is 3.5 mm from the centre, between the well's radius of 2 and the rim's 5. The
  // stage sample is 10 mm away, clear of the puck.
  EXPECT_GT(ring, stage * 1.4);
  EXPECT_LT(well, stage / 2);
  // Guards the two ratios above, which would mean little on an almost black image. White light for
  // 20 ms should give about 700 here.
  EXPECT_GT(stage, 300);

  // With its well a hole through it, the puck is dark and the well shows
  // the lit stage.
  s.objects[0].through_well = true;
  const std::vector<uint16_t> holed = gvtest::renderCutterScene(s, e);
  auto holed_seen = [&](double x_mm, double y_mm) {
    const gvtest::StagePoint p = gvtest::sceneStageToPixel(s, s.sensors[0], x_mm, y_mm);
    return holed[std::size_t(p.y) * std::size_t(s.sensors[0].width) + std::size_t(p.x)];
  };
  // Changing the puck must leave the stage beside it exactly as it was.
  EXPECT_EQ(holed_seen(100, 90), stage);
  EXPECT_LT(holed_seen(103.5, 80), stage / 2);
  // `seen` gives the stage level from the first rendering, so the light through the hole is held
  // to within 5 percent of it, about 35 counts of 700.
  EXPECT_NEAR(holed_seen(100, 80), seen(100, 90), stage * 0.05);
}

TEST(CutterScene, ALineItCannotReadIsNamed) {
  struct Case {
    const char* text;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"mapping 0.1 0 80\n", "line 1 (mapping): too few values"},
      {"# comment\nmapping 0 0 80 60\n", "line 2 (mapping): sizes must be positive"},
      {"light dim\n", "unknown light dim"},
      {"sensor \"ICX205 A 1 10 10 12\n", "unterminated quote"},
      {"sensor ICX205 A 1 10 10 17\n", "1 to 16 bits"},
      {"hot 1.5 2 3\n", "not a whole number: 1.5"},
      {"falloff lots\n", "not a number: lots"},
  };
  for (const Case& c : cases) {
    try {
      gvtest::parseCutterScene(c.text);
      // Reached when the parser accepted the text. The handler below takes std::runtime_error
      // alone, so an exception of an unrelated type is not mistaken for the expected refusal.
      ADD_FAILURE() << c.text << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(CutterScene, AWriterReplacesTheFileWhole) {
  TempDir dir("scene");
  const std::string path = dir.path("stage.scene");
  CutterScene first = smallScene();
  gvtest::writeCutterScene(path, first);
  // A reader that opened the old file keeps reading the old scene: the new
  // one is another file renamed over it, never the old one rewritten.
  const std::string held = dir.path("held.scene");
  // The hard link plays the reader with the old file open. Both names share one inode, so writing
  // in place would change `held` as well, while a rename moves just `path` to the new file.
  ASSERT_EQ(::link(path.c_str(), held.c_str()), 0);
  CutterScene second = first;
  second.light = gvtest::StageLight::Off;
  gvtest::writeCutterScene(path, second);
  EXPECT_EQ(read_file_text(held), gvtest::formatCutterScene(first));
  EXPECT_EQ(gvtest::readCutterScene(path).light, gvtest::StageLight::Off);
  // Two entries are expected, the scene and the link made above. A third would be a leftover of
  // the writing.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.root())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u) << "no temporary is left beside the scene";

  ScopedEnv env(gvtest::kStageSceneVariable, path);
  // Off can have come from the file alone, because the default scene checked below is lit White.
  EXPECT_EQ(gvtest::cutterSceneFromEnvironment().light, gvtest::StageLight::Off);
  ScopedEnv missing(gvtest::kStageSceneVariable, dir.path("none.scene"));
  EXPECT_EQ(gvtest::cutterSceneFromEnvironment().light, gvtest::StageLight::White) << "no file: the default scene";
}

// Light needs an open shutter, while dark current builds up with the shutter closed too. The cases
// separate the two by switching off one or the other.
TEST(CutterScene, TheEmptyStageShowsTheLightItGets) {
  struct Case {
    gvtest::StageLight light;
    bool shutter;
    double dark_per_s, temperature;
    double centre;  // the level at the sensor's centre
  };
  // bias 100, white 30 per ms, UV background 0.5 per ms, 20 ms.
  const std::vector<Case> cases = {
      {gvtest::StageLight::White, true, 0, 20, 100 + 600},
      {gvtest::StageLight::White, false, 0, 20, 100},
      {gvtest::StageLight::Off, true, 0, 20, 100},
      {gvtest::StageLight::Uv, true, 0, 20, 100 + 10},
      // Dark current: 100 per s at 0 degrees, doubling every 6 degrees.
      {gvtest::StageLight::Off, true, 100, 0, 102},
      {gvtest::StageLight::Off, false, 100, 12, 108},
      {gvtest::StageLight::Off, false, 100, -18, 100.25},
  };
  for (const Case& c : cases) {
    CutterScene s = smallScene();
    s.light = c.light;
    // Worked for 20 ms: a rate of 100 per s gives 2 counts at 0 degrees. At 12 degrees it has
    // doubled twice, giving 8. At -18 it has halved three times, giving 0.25.
    s.dark_per_s_at_0c = c.dark_per_s;
    SceneExposure e;
    e.exposure_ms = 20;
    e.shutter_open = c.shutter;
    e.temperature_c = c.temperature;
    const std::vector<uint16_t> image = gvtest::renderCutterScene(s, e);
    // Asserted first, since the lookup below would read outside a shorter image.
    ASSERT_EQ(image.size(), 160u * 120u);
    // Levels are rounded to the nearest count, so the expected 100.25 of the coldest case is seen
    // as 100.
    EXPECT_EQ(at(image, 160, 80, 60), uint16_t(std::round(c.centre))) << int(c.light) << " " << c.temperature;
  }
}

TEST(CutterScene, TheLightFallsOffTowardsTheCorners) {
  CutterScene s = smallScene();
  s.falloff = 0.25;
  // Without the bias the level is the light alone, and the fall-off can be checked as a plain
  // factor on 3000.
  s.bias = 0;
  SceneExposure e;
  e.exposure_ms = 100;  // 3000 at the centre
  const std::vector<uint16_t> image = gvtest::renderCutterScene(s, e);
  // Normalised squared radius of a pixel centre: ((x + 0.5 - 80)^2 + (y + 0.5 - 60)^2) / 100^2.
  struct Case {
    int x, y;
  };
  // The opposite corners (0, 0) and (159, 119) are equally far from the centre and must agree: 2 x
  // 0.986 squared radius units between them, and a factor of 1 - 0.25 x 0.986 gives 2260 at both.
  // A centre half a pixel off would break this symmetry.
  for (const Case& c : std::vector<Case>{{0, 0}, {159, 119}, {80, 0}, {0, 60}, {40, 30}}) {
    const double r2 = (std::pow(c.x + 0.5 - 80, 2) + std::pow(c.y + 0.5 - 60, 2)) / 10000;
    EXPECT_EQ(at(image, 160, c.x, c.y), uint16_t(std::round(3000 * (1 - 0.25 * r2)))) << c.x << "," << c.y;
  }
}

TEST(CutterScene, WhatLiesOnTheStageIsSeenWhereTheMappingPutsIt) {
  struct Case {
    double rotation, k1;
  };
  // Rotation and distortion are tried with both signs, and once together, since an error in sign
  // or in their order can hide when one of them is 0.
  for (const Case& c : std::vector<Case>{{0, 0}, {3, 0}, {-2, 0.02}, {0, -0.03}}) {
    CutterScene s = smallScene();
    s.rotation_deg = c.rotation;
    s.distortion_k1 = c.k1;
    SceneObject puck;
    puck.kind = SceneObjectKind::Puck;
    puck.x_mm = 115;  // 30 pixels right of the centre, 10 above
    puck.y_mm = 75;
    puck.diameter_mm = 4;
    s.objects = {puck};
    SceneExposure e;
    e.exposure_ms = 20;
    const std::vector<uint16_t> image = gvtest::renderCutterScene(s, e);
    // The stage is at 700 and a puck without a well far darker, so 300 separates them. The
    // centroid comes from the picture alone and is then compared with what the mapping function
    // says.
    const gvtest::StagePoint seen = darkCentroid(image, 160, 120, 300);
    const gvtest::StagePoint expected = gvtest::sceneStageToPixel(s, s.sensors[0], 115, 75);
    EXPECT_NEAR(seen.x, expected.x, 0.15) << c.rotation << " " << c.k1;
    EXPECT_NEAR(seen.y, expected.y, 0.15) << c.rotation << " " << c.k1;
    // Without rotation and distortion the place can be worked by hand: (115 - 100) / 0.5 = 30
    // right of 80, and (75 - 80) / 0.5 = -10 from 60.
    if (c.rotation == 0 && c.k1 == 0) {
      EXPECT_NEAR(expected.x, 110, 1e-9);
      EXPECT_NEAR(expected.y, 50, 1e-9);
    }
    // The two mapping functions must undo one another, also with rotation and distortion set.
    const gvtest::StagePoint back = gvtest::scenePixelToStage(s, s.sensors[0], expected.x, expected.y);
    EXPECT_NEAR(back.x, 115, 1e-6);
    EXPECT_NEAR(back.y, 75, 1e-6);
  }
}

TEST(CutterScene, APuckRaisedTowardsTheCameraIsSeenLarger) {
  CutterScene s = smallScene();
  s.camera_height_mm = 100;
  SceneObject puck;
  puck.kind = SceneObjectKind::Puck;
  puck.x_mm = 100;
  puck.y_mm = 80;
  puck.diameter_mm = 20;  // 40 pixels across on the stage
  SceneExposure e;
  e.exposure_ms = 20;
  // Puts the captured puck at the given height, replaces the scene's objects with it and counts
  // the dark pixels. It changes `s` and `puck`, so the calls are not independent of what was set
  // before.
  auto darkPixels = [&](double height) {
    puck.height_mm = height;
    s.objects = {puck};
    int n = 0;
    for (uint16_t v : gvtest::renderCutterScene(s, e)) n += v < 300;
    return n;
  };
  // Kept as doubles so that the ratio below is not a whole-number division. The area grows with
  // the square of the width, so 1.25 times as wide means 1.5625 times as many pixels.
  const double flat = darkPixels(0), raised = darkPixels(20);
  EXPECT_NEAR(flat, 3.14159 * 20 * 20, 40);
  // At 20 mm below a camera 100 mm up it is seen 100 / 80 times as wide.
  EXPECT_NEAR(raised / flat, 1.25 * 1.25, 0.03);
}

TEST(CutterScene, GridHolesAndGelsChangeTheLight) {
  CutterScene s = smallScene();
  s.mm_per_pixel = 0.25;  // 40 x 30 mm seen
  SceneObject grid;
  grid.kind = SceneObjectKind::Grid;
  // (85, 70) is the place of dot (0, 0). A dot 2 mm across covers 8 pixels at this scale.
  grid.x_mm = 85;
  grid.y_mm = 70;
  grid.columns = 4;
  grid.rows = 3;
  grid.diameter_mm = 2;
  s.objects = {grid};
  SceneExposure e;
  e.exposure_ms = 20;
  std::vector<uint16_t> image = gvtest::renderCutterScene(s, e);
  // Dot (1, 1) at stage (95, 80) is 20 pixels left of the centre.
  EXPECT_EQ(at(image, 160, 60, 60), 100) << "a dot of the template";
  // Pixel (80, 60) is stage x 100, midway between the dots at 95 and 105 and well outside their 1
  // mm radius.
  EXPECT_EQ(at(image, 160, 80, 60), 700) << "between the dots";

  // The hole is centred on dot (1, 1) and is smaller than it, so the same pixel that was dark
  // turns to the full stage level.
  SceneObject hole;
  hole.kind = SceneObjectKind::Hole;
  hole.x_mm = 95;
  hole.y_mm = 80;
  hole.diameter_mm = 1;
  s.objects.push_back(hole);
  image = gvtest::renderCutterScene(s, e);
  EXPECT_EQ(at(image, 160, 60, 60), 700) << "a hole lets the stage's light through";

  SceneObject gel;
  gel.kind = SceneObjectKind::Gel;
  // A gel is placed by its corner: 144 x 0.25 = 36 mm takes it from x 82 to 118, and 26 mm from y
  // 67 to 93. That leaves 2 mm, 8 pixels, of bare stage around it, where pixel (1, 1) lies.
  gel.x_mm = 82;
  gel.y_mm = 67;
  gel.mm_per_gel_pixel = 0.25;
  gel.gel_width = 144;
  gel.gel_height = 104;
  gel.spots = 30;
  s.objects = {gel};
  image = gvtest::renderCutterScene(s, e);
  EXPECT_LT(at(image, 160, 80, 60), 700) << "a gel absorbs some light";
  EXPECT_EQ(at(image, 160, 1, 1), 700) << "beside the gel";
  s.light = gvtest::StageLight::Uv;
  image = gvtest::renderCutterScene(s, e);
  // 110 is the bare stage under UV, the bias of 100 plus 0.5 per ms for 20 ms; the excess is the
  // gel's own light.
  EXPECT_GT(at(image, 160, 80, 60), 110) << "under UV the gel glows";
  EXPECT_EQ(at(image, 160, 1, 1), 110);
}

TEST(CutterScene, SensorDefectsBinningAndTheDepthShowInTheImage) {
  CutterScene s = smallScene();
  s.hot = {{10, 10, 5}};
  s.dead = {{20, 20, 0}};
  s.saturated = {{30, 30, 0}};
  SceneExposure e;
  e.exposure_ms = 20;
  std::vector<uint16_t> image = gvtest::renderCutterScene(s, e);
  // A hot pixel's third value is a rate per ms: 5 x 20 adds 100 to the 700 around it. The dead
  // pixel shows the bare bias, and the saturated one the top of the 12 bit range.
  EXPECT_EQ(at(image, 160, 10, 10), 800);
  EXPECT_EQ(at(image, 160, 20, 20), 100);
  EXPECT_EQ(at(image, 160, 30, 30), 4095);
  e.exposure_ms = 200;  // 6100: beyond 12 bits
  image = gvtest::renderCutterScene(s, e);
  EXPECT_EQ(at(image, 160, 80, 60), 4095);

  // A region binned 2 x 2 sums its bins: 20..219 x 40..139 of a large sensor.
  s.sensors = {SceneSensor{"ICX205", "Stand-in camera", "A0001", 1600, 1200, 16}};
  s.mm_per_pixel = 0.1;  // the whole sensor on the stage
  // (21, 41) is (1, 1) within the region, so it falls into bin (0, 0). The dead and saturated
  // pixels set earlier lie above row 40, outside the region.
  s.hot = {{21, 41, 5}};
  e.exposure_ms = 20;
  e.left = 20;
  e.top = 40;
  // The region is given in unbinned pixels, so 200 x 100 binned by 2 each way yields an image of
  // 100 x 50.
  e.width = 200;
  e.height = 100;
  e.bin_x = e.bin_y = 2;
  image = gvtest::renderCutterScene(s, e);
  ASSERT_EQ(image.size(), 100u * 50u);
  // The bias is summed with the light: four pixels of 700 make 2800, and the hot one adds 100.
  EXPECT_EQ(at(image, 100, 0, 0), 4 * 700 + 100);
  EXPECT_EQ(at(image, 100, 1, 0), 4 * 700);
}

TEST(CutterScene, NoiseIsTheSameForTheSameExposureOnly) {
  CutterScene s = smallScene();
  s.read_sigma = 4;
  SceneExposure e;
  e.exposure_ms = 20;
  const std::vector<uint16_t> a = gvtest::renderCutterScene(s, e), b = gvtest::renderCutterScene(s, e);
  EXPECT_EQ(a, b);
  // The frame number alone is changed, so the different noise must come from it.
  e.frame = 1;
  const std::vector<uint16_t> c = gvtest::renderCutterScene(s, e);
  EXPECT_NE(a, c);
  double sum = 0, sum2 = 0;
  for (uint16_t v : c) {
    sum += v;
    sum2 += double(v) * v;
  }
  const double n = double(c.size()), mean = sum / n;
  // The mean of 19200 pixels with a sigma of 4 scatters by about 0.03, so 0.2 leaves ample room
  // while a biased noise would still show.
  EXPECT_NEAR(mean, 700, 0.2);
  // Rounding to whole counts adds a variance of 1/12 to the read noise's 16, giving about 4.01.
  // Noise growing with the light level would make the spread larger than this.
  EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), std::sqrt(16 + 1.0 / 12), 0.1);
}

TEST(CutterScene, TheSensorCoolsTowardsItsSetpointWithinTheCoolersReach) {
  CutterScene s;  // ambient 20, 2 degrees a second, 40 degrees below ambient at most
  struct Case {
    double start, setpoint, seconds, expected;
  };
  // At 2 degrees a second, 5 s takes 20 to 10, and 60 s stops at the setpoint. A setpoint of -25
  // stops at 20 - 40 = -20. Warming goes at the same rate, from -10 to -6 in 2 s, and may pass the
  // ambient temperature.
  const std::vector<Case> cases = {
      {20, 0, 0, 20}, {20, 0, 5, 10}, {20, 0, 60, 0}, {20, -25, 60, -20}, {-10, 0, 2, -6}, {20, 25, 1, 22},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(gvtest::sceneSensorTemperature(s, c.start, c.setpoint, c.seconds), c.expected)
        << c.start << " " << c.setpoint << " " << c.seconds;
}

}  // namespace
