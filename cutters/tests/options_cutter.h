// A cutter that keeps the light option, the UV exposure and the positions
// the option components edit, for their tests.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "cutters/spot_cutter_option_components.h"
#include "cutters/tests/test_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"

namespace cutter_test {

// The stage: x from 0 to 300 mm, y from 0 to 200.
inline const CRealRect kOptionsStage(200, 0, 300, 0);  // top, left, right, bottom

// A cutter that keeps the options and positions the components edit, as the
// models do: well A1 positions of plate types 1 to 3 only.
class OptionsCutter : public cutter_test::TestCutter {
 public:
  explicit OptionsCutter(unsigned longest)
      : TestCutter(CSpotCutterTypes::kModelStrenixGelHead, true, true, kOptionsStage, kOptionsStage, CRealSize()),
        longest_(longest) {}

  int light = LIGHT_OPTION_WHITE;
  unsigned uv_ms = 0;
  CRealPoint wash;
  std::map<int, CRealPoint> well_a1;
  std::vector<std::string> asked;
  const char* test_failure = nullptr;

  int mGetLightOption() override { return light; }
  void mSetLightOption(int option) override { light = option; }
  unsigned mGetUVExposureTime() override { return uv_ms; }
  void mSetUVExposureTime(unsigned ms) override { uv_ms = ms; }
  unsigned mGetMaxExposureTime() override { return longest_; }
  CRealPoint mGetWashPosition() override { return wash; }
  void mSetWashPosition(const CRealPoint& p) override { wash = p; }
  CRealPoint mGetWellA1Position(int type) override {
    return type >= 1 && type <= 3 ? well_a1[type] : CRealPoint();
  }
  void mSetWellA1Position(int type, const CRealPoint& p) override {
    if (type >= 1 && type <= 3) well_a1[type] = p;
  }
  void mLowerAtWashStation() override {
    asked.push_back("lower at wash");
    if (test_failure) throw CTLIOException(test_failure);
  }
  void mLowerAtWellA1(int type) override { asked.push_back("lower at A1 of " + std::to_string(type)); }
  void mMoveToHome(bool wait) override { asked.push_back(std::string("home ") + (wait ? "waiting" : "")); }

 private:
  unsigned longest_;
};

}  // namespace cutter_test
