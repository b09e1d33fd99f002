// The world of the manual excision panel's tests: the cutters installed,
// the first model preferred and made as a test cutter (calibrated or not,
// with the cut volume and the camera's pictures a test gives), and the excision tool options saved
// with the 1.0 mm tip and single cuts. Call set_up_excision() after the
// cutter world's set_up().
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/cutters_install.h"
#include "cutters/tests/test_cutter.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"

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

  // What a run asked of the robot, in order: "home", "plate <n>",
  // "cut <x>,<y> well <w>" (stage position), "error <text>" and
  // "finish <wash>". The cut numbered fail_cut (1-based) loses the line.
  std::vector<std::string> calls;
  int cuts = 0;
  int fail_cut = 0;
  // Called after each cut with its number.
  std::function<void(int)> after_cut;
  void mMoveToHome(bool) override { calls.push_back("home"); }
  void mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin*) override {
    calls.push_back("plate " + std::to_string(plate.mGetPlateNumber()));
  }
  bool mCutAndDeposit(const CutRequest& r) override {
    if (++cuts == fail_cut) throw CTLIOException("Serial line lost.");
    char text[64];
    std::snprintf(text, sizeof text, "cut %.0f,%.0f well %d", r.position.m_x, r.position.m_y, r.well);
    calls.push_back(text);
    if (after_cut) after_cut(cuts);
    return true;
  }
  void mHandleRunError(const std::string& text) override { calls.push_back("error " + text); }
  void mFinishRun(bool wash, Gvrwin*) override { calls.push_back(std::string("finish ") + (wash ? "1" : "0")); }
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
