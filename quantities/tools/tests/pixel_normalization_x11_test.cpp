// The pixel-based normalisation as a user sees it on a real X server under
// a window manager, on an experiment of two DIGE gels (a Cy2 standard, Cy3
// and Cy5 each) whose spots carry quantities and pixel volumes.
// The gels of the experiment have no image items: the panels' name fields
// stay empty. Screenshots: pixel_normalization_panel (the panel with its mean CVs and
// the set to export), pixel_normalization_copy_question (the question of
// "Copy spots to Cy3 and Cy5" naming the channels it changes),
// pixel_normalization_log_ratios (the log-ratio panel that "Average
// Ratios" opens, on the first sample channel).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "analysis/analysis_set_kinds.h"
#include "analysis/analysis_set_manager.h"
#include "panels/alert_panel.h"
#include "panels/scroll_bars.h"
#include "panels/text_fields.h"
#include "quantities/multiplex_gel_tools.h"
#include "quantities/ratio_histogram.h"
#include "quantities/tools/pixel_normalization_panel.h"
#include "quantities/tools/tests/dige_experiment.h"
#include "testing/panel_x11_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

using dtest::member_of;
using gvtest::kDigeCy3;
using gvtest::kDigeStandard;

// As many spots as a gel of a DIGE run holds: enough for the log-ratio
// histogram's fit.
constexpr int kSpots = 1200;

// The experiment the tests of the panel use, made here on the X server's
// window layer instead of the headless one its fixture starts.
struct DigeScene : dtest::DigeExperimentTest {
  void TestBody() override {}
  bool start() {
    alert_install_hooks();
    if (qvm_is_setup()) qvm_shutdown();
    return qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr) == nullptr;
  }
  // The experiment and its gels go before the memory they live in, also
  // when the test ends early.
  ~DigeScene() override {
    images_.clear();
    set_.reset();
    gels_.clear();
    if (qvm_is_setup()) qvm_shutdown();
  }
};

// Quantities and pixel volumes as two DIGE gels give them: the sample
// channels near their standard, Cy3 a quarter above it.
void fill(DigeScene& scene, int spots) {
  std::mt19937 rng(21);
  std::lognormal_distribution<float> volume(9, 0.8f), ratio(0.0f, 0.2f);
  for (int i = 0; i < spots; ++i)
    for (int g = 0; g < dtest::kGels; ++g) {
      const float v = volume(rng);
      for (int c = 0; c < gvtest::kDigeChannels; ++c) {
        const int m = member_of(g, c);
        const float own = c == kDigeStandard ? v : v * ratio(rng) * (c == kDigeCy3 ? 1.25f : 1.0f);
        scene.spots(m)->pixel_ratio[scene.spot_of(m, i)] = own;
        scene.spots(m)->bstdpm[scene.spot_of(m, i)] = own / 1000;
      }
    }
}

}  // namespace

TEST_F(X11Test, PixelBasedNormalizationPanelItsCopyQuestionAndTheLogRatios) {
  GV_SKIP_WITHOUT_X11();
  scrollbar_install_hooks();
  textfield_install_hooks();
  DigeScene scene;
  ASSERT_TRUE(scene.start());
  MatchSet& set = scene.make_dige(kSpots);
  fill(scene, kSpots);
  auto sets = std::make_unique<AnalysisSetManager>(&set);
  ArbitraryAnalysisSet* picked = sets->mCreateArbitrarySet();
  picked->mSetName("Liver, both dyes");
  for (int i = 0; i < 40; ++i) picked->mAddSpot(i);
  const int64_t setId = picked->m_setId;
  set.m_analysisSets = std::move(sets);

  {
    auto panel = std::make_unique<DIGETestPanel>(&set);
    panel->mSetExportSet(setId);
    panel->mShow(PNL_OPEN_MODELESS);
    panel->mUpdateControls();
    serve(800);
    const plat::Surface s = screenshot("pixel_normalization_panel");
    EXPECT_GT(s.width(), 0);
    const std::string cy3 = panel->mFieldText(PBN_CY3_CV);
    EXPECT_NE(cy3.find("(" + std::to_string(kSpots) + " spots)"), std::string::npos) << cy3;
    EXPECT_EQ(std::string(panel->mFieldText(PBN_SET)), "Liver, both dyes");
    const pnl* r = panel->mGetRecord();
    ASSERT_NE(r, nullptr);
    // Every control lies inside the panel's window.
    for (const pel* e : r->mAllPels()) {
      EXPECT_LE(e->rect.last.x, r->panel_width) << e->ident;
      EXPECT_GE(e->rect.first.x, 0) << e->ident;
    }
  }

  {
    // The question as the copy asks it, shown without its run.
    const auto targets = scene.manager_->mSampleChannels();
    ASSERT_EQ(targets.size(), 4u);
    auto alert = std::make_unique<CAlertPanel>(kMpgCopyTitle, alert_kind_icon(ALERT_KIND_ALERT), nullptr);
    alert->mSetDetail(scene.manager_->mCopyQuestion(targets).c_str());
    alert->mAddButton("Yes", alert_button_icon("Yes"), 0, false);
    alert->mAddButton("No", alert_button_icon("No"), 1, true);
    alert->mShowCancel(false);
    alert->mShow(PNL_OPEN_MODELESS);
    serve(600);
    screenshot("pixel_normalization_copy_question");
    alert->mClose();
  }

  {
    auto ratios = std::make_unique<DIGERatioNormPanel>(&set);
    ratios->mShow(PNL_OPEN_MODELESS);
    ratios->mSetCurrentGel(member_of(0, kDigeCy3));
    serve(800);
    screenshot("pixel_normalization_log_ratios");
    EXPECT_NEAR(std::pow(10.0, double(ratios->mMean())), 1.25, 0.05);
    ratios->mClose();
  }
}
