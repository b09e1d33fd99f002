// A second-model cutter for the option components' tests: the options
// cutter with the second model's settings, a hydration area to set, and a
// hydration that fails as the test asks.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cutters/tests/options_cutter.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_option_components.h"

namespace cutter_test {

class VeyraOptionsCutter : public OptionsCutter, public CVeyraOptionsCutter {
 public:
  explicit VeyraOptionsCutter(int model) : OptionsCutter(300000), veyra_settings(model) {}

  CVeyraSpotCutterSettings veyra_settings;
  bool has_area = false;
  // Run by the hydration; it throws what the test wants.
  std::function<void()> hydration = [] {};
  std::vector<std::string> run_errors;

  CSpotCutterSettings* mGetSettings() override { return &veyra_settings; }
  bool mHasHydrationArea() override { return has_area; }
  void mHydrateStoredArea() override {
    asked.push_back("hydrate");
    hydration();
  }
  void mHandleRunError(const std::string& text) override { run_errors.push_back(text); }
};

}  // namespace cutter_test
