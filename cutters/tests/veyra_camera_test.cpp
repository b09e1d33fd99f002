// The second model's camera work over the driver's stand-in: cooling to the
// setpoint, the survey of a light and a dark frame of a stage scene with
// planted defective pixels, its report, and the names of its files.
#include "cutters/veyra_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/sbig_camera.h"
#include "cutters/tests/camera_fixture.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "testing/cutter_scene.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"

namespace {

// The smallest pool the large memory manager accepts: the images live there.
constexpr std::size_t kImagePool = 104857600;

class VeyraCamera : public cutter_test::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  }
  void TearDown() override {
    qvm_shutdown();
    CameraTest::TearDown();
  }
  // The converter units the sensor reads as these whole degrees.
  static uint16_t units_of(int16_t degrees) {
    for (uint16_t units = 1; units < kCameraSimThermistorUnits; ++units) {
      int16_t read = 0;
      if (CSBIGCamera::mUnitsDegrees(units, read) && read == degrees) return units;
    }
    ADD_FAILURE() << "no reading of " << degrees << " degrees";
    return 0;
  }
  // Exposures pass on the window layer's clock: each look lets a
  // millisecond go by.
  static int time_passes(int, int, void*) {
    plat::headless::advance(1);
    return 0;
  }

  TempDir pool_{"veyra_camera"};
  std::string scene_path_ = pool_.path("stage.scene");
  ScopedEnv scene_env_{gvtest::kStageSceneVariable, scene_path_};
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
};

TEST_F(VeyraCamera, CoolingEndsWithinOneDegreeOfTheSetpoint) {
  constexpr int kPatience = 3;  // readings before the test cancels
  struct Case {
    int16_t degrees;
    bool cooled;
  };
  for (const Case& c : std::vector<Case>{{-2, false}, {-1, true}, {0, true}, {1, true}, {2, false}}) {
    setup_.sensorUnits = units_of(c.degrees);
    apply();
    CCameraControl control(std::make_unique<CSBIGCamera>(false), false);
    int looks = 0;
    std::vector<double> gauge;
    auto cool = [&] {
      veyra_cool_camera(
          control, [&] { return looks++ < kPatience; }, [&](double f) { gauge.push_back(f); });
    };
    if (c.cooled) {
      cool();
      EXPECT_EQ(gauge.size(), 1u) << c.degrees;
    } else {
      EXPECT_THROW(cool(), CTLCanceledException) << c.degrees;
      EXPECT_EQ(gauge.size(), size_t(kPatience)) << c.degrees;
    }
    // The gauge is the distance from the setpoint within the camera's range.
    const double span = CSBIGCamera::kHighestSetpoint - CSBIGCamera::kLowestSetpoint;
    for (double f : gauge) EXPECT_DOUBLE_EQ(f, 1 - std::abs(c.degrees) / span) << c.degrees;
  }
  // Regulation to 0 degrees was asked for.
  const std::vector<std::string> heard = sbig_record();
  EXPECT_NE(std::find(heard.begin(), heard.end(),
                      "CC_SET_TEMPERATURE_REGULATION 1 " + std::to_string(CSBIGCamera::mSetpointUnits(0))),
            heard.end())
      << testing::PrintToString(heard);
}

TEST(VeyraCoolingGauge, EmptyOrExceededRangesStayWithinTheGauge) {
  struct Case {
    int16_t degrees, high, low;
    double fraction;
  };
  for (const Case& c : std::vector<Case>{{5, 25, -25, 0.9}, {-5, 25, -25, 0.9}, {7, 3, 3, 1}, {0, 3, 3, 1},
                                         {60, 25, -25, 0}, {10, -25, 25, 0.8}}) {
    EXPECT_DOUBLE_EQ(veyra_cooling_fraction(c.degrees, c.high, c.low), c.fraction)
        << c.degrees << " in " << c.high << ".." << c.low;
  }
}

TEST_F(VeyraCamera, TheSurveyFindsExactlyTheScenesDefectivePixels) {
  // A lit stage filling the view evenly, a 16-bit sensor, no noise: the
  // light frame reads bias + 30 per ms, the dark frame the bias and the hot
  // pixels' charge.
  gvtest::CutterScene scene;
  scene.falloff = 0;
  scene.sensors[0].bits = 16;
  constexpr uint32_t kLightMs = 1000;
  auto hot = [&](int x, int y, double dark_value) {
    scene.hot.push_back({x, y, (dark_value - scene.bias) / kVeyraDarkExposureMs});
  };
  hot(10, 20, kVeyraHotThreshold);                  // no outlier
  hot(900, 5, kVeyraHotThreshold + 1);              // hot
  hot(30, 1100, kVeyraSaturationThreshold);         // hot
  hot(1500, 7, kVeyraSaturationThreshold + 1);      // saturated
  scene.saturated.push_back({400, 400, 0});         // saturated
  scene.dead.push_back({1599, 0, 0});
  scene.dead.push_back({0, 1199, 0});
  gvtest::writeCutterScene(scene_path_, scene);

  CCameraControl control(std::make_unique<CSBIGCamera>(false), false);
  control.mSetExposureTime(kLightMs);
  std::unique_ptr<ImageAccess> light = control.mAcquireImage(&time_passes, nullptr);
  control.mSetExposureTime(kVeyraDarkExposureMs);
  std::unique_ptr<ImageAccess> dark = control.mAcquireDarkImage(&time_passes, nullptr);
  const VeyraPixelSurvey survey = veyra_survey_images(*light, *dark, control.mGetSerialNumber());

  using Pixels = std::vector<VeyraPixel>;
  EXPECT_EQ(survey.record.serial, "SIM0042");
  EXPECT_EQ(survey.record.setpoint, kVeyraCoolingSetpoint);
  EXPECT_EQ(survey.record.dark, (Pixels{{1599, 0}, {0, 1199}}));
  EXPECT_EQ(survey.record.hot, (Pixels{{900, 5}, {30, 1100}}));
  EXPECT_EQ(survey.record.saturated, (Pixels{{1500, 7}, {400, 400}}));
  const uint16_t bias = uint16_t(scene.bias);
  EXPECT_EQ(survey.light_outliers, (std::vector<VeyraOutlier>{{1599, 0, bias}, {0, 1199, bias}}));
  EXPECT_EQ(survey.dark_outliers, (std::vector<VeyraOutlier>{{900, 5, 32001},
                                                             {30, 1100, 62258},
                                                             {1500, 7, 62259},
                                                             {400, 400, kVeyraMaxPixelValue}}));
}

TEST(VeyraSurvey, ThresholdsAndTheReport) {
  // 3 x 2 frames: light pixels at and below the dark threshold, dark ones
  // at the hot threshold and both sides of saturation, out of row order.
  const uint16_t light[] = {24000, 23999, 30000, 30000, 0, 30000};
  const uint16_t dark[] = {62259, 100, 32000, 62258, 32001, 100};
  const VeyraPixelSurvey s = veyra_survey_pixels(light, dark, 3, 2, "CAM-1");
  EXPECT_EQ(veyra_bad_pixel_report(s, 850),
            "Bad pixel map - camera CAM-1\n"
            "Target pixval\t32000\n"
            "max pixval\t65535\n"
            "Light exposure time\t850 ms\n"
            "Dark exposure time\t10000 ms\n"
            "light\tthresh\t24000\tcount\t2\tavg\t23000\n"
            "dark\tthresh\t32000\tcount\t2\tavg\t31453\n"
            "satur\tthresh\t62258\tcount\t1\n"
            "\nlight image outliers\n1\t0\t23999\n1\t1\t0\n"
            "\ndark image outliers\n1\t1\t32001\n0\t1\t62258\n0\t0\t62259\n"
            "\nDark pixels\n1\t0\n1\t1\n"
            "\nHot pixels\n1\t1\n0\t1\n"
            "\nSaturated pixels\n0\t0\n");
}

TEST(VeyraCameraFiles, TheSerialNumberKeepsOnlyNameCharacters) {
  struct Case {
    const char* serial;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{"SIM0042", "badpix_SIM0042.txt"},
                                         {"ab-12_Z", "badpix_ab-12_Z.txt"},
                                         {"../etc/x y", "badpix_etcxy.txt"},
                                         {"C:\\cam*?.1", "badpix_Ccam1.txt"},
                                         {"\xc3\xa9t\xc3\xa9", "badpix_t.txt"},
                                         {"", "badpix_.txt"}}) {
    EXPECT_EQ(veyra_bad_pixel_file_name(c.serial), c.name) << c.serial;
  }
}

TEST(VeyraCameraFiles, AProfileLineHoldsItsPassAndReadings) {
  std::vector<int> readings;
  for (int i = 0; i < kVeyraProfileReadings; ++i) readings.push_back(100 + i);
  const std::string line = veyra_lamp_profile_line("2026-12-21 03:00:00", 2, 3, readings);
  EXPECT_EQ(line.rfind("2026-12-21 03:00:00\t2 of 3\t100\t101\t", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 8), "118\t119\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2 + kVeyraProfileReadings - 1);
}

}  // namespace
