// The normalisation tool and its two reviews as a user sees them on a real X
// server under a window manager, over four members of 300 spots whose
// quantities scatter around twice, three and four times the reference's.
// Screenshots: normalization_tool_x11.png (the valid spot totals, a
// saturated member highlighted), normalization_ratios_x11.png (the log-ratio
// histogram) and normalization_regression_x11.png (the scatter plot with its
// fitted curve).
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "experiment/match_set_quantities.h"
#include "panels/alert_panel.h"
#include "panels/histogram_plot.h"
#include "panels/scroll_bars.h"
#include "panels/text_fields.h"
#include "quantities/normalization_panel.h"
#include "quantities/normalization_review.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/panel_run.h"
#include "testing/window_service_fakes.h"
#include "viewing/tools/normalization_regression_panel.h"
#include "window/services/command_services.h"
#include "testing/panel_x11_fixture.h"

namespace {

constexpr int kMembers = 4;
constexpr int kSpots = 300;

// Pixels of a colour tag inside a window's box on the screen shot.
int count_in(const plat::Surface& s, const plat::Rect& box, int tag) {
  const plat::Rgb c = wtest::tagColor(tag);
  int n = 0;
  for (int y = std::max(0, box.top); y < std::min(s.height(), box.bottom); ++y)
    for (int x = std::max(0, box.left); x < std::min(s.width(), box.right); ++x)
      n += s.pixel(x, y, plat::defaultPalette()) == c;
  return n;
}

plat::Rect screen_box(CPanel* p) { return plat::clientScreenRect(p->mGetRecord()->window->win->handle); }

}  // namespace

TEST_F(X11Test, NormalizationToolAndItsReviews) {
  GV_SKIP_WITHOUT_X11();
  // The toolkit's parts as the program installs them.
  textfield_install_hooks();
  scrollbar_install_hooks();
  wtest::FakeCommands commands;  // the saturated-spot warning is recorded, not shown
  app_set_commands(&commands);
  normalization_panel_reset();
  normalization_regression_install();
  // The items outlive the experiment that refers to them.
  std::vector<std::unique_ptr<WsGspFileItem>> items;
  qtest::AuditedItem item;
  qtest::QuantityExperiment q;
  std::string why;
  ASSERT_TRUE(q.mStartMemory(&why)) << why;
  MatchSet& set = q.make(kMembers, kSpots);
  std::mt19937 rng(11);
  std::lognormal_distribution<double> size(6.0, 1.2);
  std::normal_distribution<double> noise(0.0, 0.08);
  std::vector<double> sizes(kSpots);
  for (double& v : sizes) v = size(rng);
  for (int m = 1; m <= kMembers; ++m) {
    for (int i = 0; i < kSpots; ++i)
      q.spots(m)->bstdpm[q.spot_of(m, i)] = float(sizes[std::size_t(i)] * m * std::pow(10.0, m > 1 ? noise(rng) : 0.0));
    items.push_back(std::make_unique<WsGspFileItem>(nullptr, int16_t(1), "gel " + std::to_string(m), 1, 1, 1));
    set.mFindMember(m)->m_gspItem = items.back().get();
  }
  q.spots(3)->set[q.spot_of(3, 17)] |= GSP_SATURATED;
  set.m_item = &item;

  auto* tool = new NormalizationPanel(&set);
  tool->mShow(PNL_OPEN_MODELESS);
  ptest::deliver(tool->mGetRecord(), CE_ACTION, NORM_ENABLE);  // the valid spot totals
  serve(900);
  plat::Surface shot = screenshot("normalization_tool_x11");
  EXPECT_EQ(tool->mModel().mGetMethod(), MSET_NORM_VALID_SPOTS);
  // Member 3's valid spot total, and only it, stands out.
  EXPECT_GT(count_in(shot, screen_box(tool), kNormSaturatedColour), 300);

  ptest::deliver(tool->mGetRecord(), CE_ACTION, NORM_BY_LOG_RATIOS);
  NormalizationMemberReview* ratios = tool->mOpenRatiosReview();
  serve(900);
  shot = screenshot("normalization_ratios_x11");
  // The histogram's bars, spread over several bins around log10(1/2).
  EXPECT_GT(count_in(shot, screen_box(ratios), HistogramPlot::kBarColour), 2000);
  ptest::deliver(ratios->mGetRecord(), CE_ACTION, NREV_DONE);
  serve(300);
  EXPECT_EQ(tool->mReview(), nullptr);

  ptest::deliver(tool->mGetRecord(), CE_ACTION, NORM_BY_REGRESSION);
  auto* regression = static_cast<NormalizationRegressionPanel*>(tool->mOpenRegressionReview());
  ASSERT_NE(regression, nullptr);
  serve(900);
  shot = screenshot("normalization_regression_x11");
  EXPECT_NE(regression->mPlot(), nullptr);
  EXPECT_NE(regression->mCurve(), nullptr);
  // The plot gives way on a screen too low for its full height: the whole
  // panel, Done with it, is in its window, and the window is no taller than
  // the screen.
  EXPECT_LE(regression->mGetRecord()->panel_height, regression->mGetRecord()->window->win->height);
  EXPECT_LE(regression->mGetRecord()->window->win->height, shot.height());
  ptest::deliver(regression->mGetRecord(), CE_ACTION, NREG_DONE);
  serve(200);

  delete tool;
  serve(200);
  normalization_panel_reset();
  app_set_commands(nullptr);
  set.m_item = nullptr;
  q.mStopMemory();
}
