// The world of the manual excision panel's tests: the cutters installed,
// the first model preferred and made as a test cutter (calibrated or not,
// with the cut volume and the camera's pictures a test gives), and the excision tool options saved
// with the 1.0 mm tip and single cuts. Call set_up_excision() after the
// cutter world's set_up().
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "cutters/cutters_install.h"
#include "cutters/tests/test_cutter.h"
#include "excision/excision_tool_options.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"

namespace manual_excision_test {

inline const CRealRect kStage(2500, 0, 3000, 0);
inline const CRealRect kCutting(2100, 20, 2700, 10);
inline const CRealSize kCuttingSize(250, 200);
constexpr int kModel = CSpotCutterTypes::kModelKarvosta25;
// The cutter image: 300 x 300 pixels of 0.1 mm, one stage unit each.
constexpr int kSide = 300;
constexpr int kBackground = 100;

// A test cutter whose cuts fill a well by a volume the test sets.
class VolumeCutter : public cutter_test::TestCutter {
 public:
  using TestCutter::TestCutter;
  float volume = 0;
  // What the camera takes: the test's item, or none.
  std::function<Wsitem*()> camera;
  float mGetCutVolume(int, int, bool) override { return volume; }
  Wsitem* mAcquireImageWithLightOption() override { return camera ? camera() : nullptr; }
};

struct ManualExcisionWorld : cutter_test::CutterWorld {
  void set_up_excision() {
    cutters_install_services();
    prefer_model(kModel);
    spot_cutter_set_creator([this](int model, bool robot, bool camera) -> std::unique_ptr<CSpotCutter> {
      auto c = std::make_unique<VolumeCutter>(model, robot, camera, kStage, kCutting, kCuttingSize);
      if (calibrated) c->mSetCalibration(std::make_unique<cutter_test::OffsetCalibration>());
      c->volume = cut_volume;
      c->camera = pictures;
      made.push_back(c.get());
      return c;
    });
    // The 1.0 mm tip without multiple cuts: requests are found within 10
    // units of their centres and hit within 5 of their points.
    CExcisionToolOptions options;
    options.mLoadFile();
    options.mSetTipChoice(CExcisionToolOptions::kTip10);
    options.mSetMultipleCuts(false);
    ASSERT_TRUE(options.mSave());
  }

  bool calibrated = true;
  float cut_volume = 0;
  std::function<Wsitem*()> pictures;
  std::vector<cutter_test::TestCutter*> made;
};

}  // namespace manual_excision_test
