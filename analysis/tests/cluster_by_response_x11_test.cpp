// "Cluster By Response..." as a user sees it on a real X server under a
// window manager as it opens, with the fit of all spots: the typical
// responses and the spots' profiles drawn as bars, before any choice.
// Screenshot: cluster_by_response_x11.png.
#include <string>

#include "analysis/cluster_by_response_panel.h"
#include "analysis/tests/cluster_experiment.h"
#include "panels/scroll_bars.h"
#include "panels/text_fields.h"
#include "testing/panel_run.h"
#include "testing/window_service_fakes.h"
#include "window/services/command_services.h"
#include "testing/panel_x11_fixture.h"

TEST_F(X11Test, ClusterByResponseOpensWithTheFitOfAllSpotsDrawn) {
  GV_SKIP_WITHOUT_X11();
  // The toolkit's parts as the program installs them.
  textfield_install_hooks();
  scrollbar_install_hooks();
  wtest::FakeCommands commands;
  app_set_commands(&commands);
  cluster_by_response_reset();
  cbrtest::ClusterItems items;
  qtest::QuantityExperiment q;
  std::string why;
  ASSERT_TRUE(q.mStartMemory(&why)) << why;
  MatchSet& set = cbrtest::cluster_experiment(q, items);

  auto* panel = new ClusterByResponsePanel(&set);
  panel->mShow(PNL_OPEN_MODELESS);
  serve(900);
  ASSERT_NE(panel->mModel(), nullptr);
  plat::Surface shot = screenshot("cluster_by_response_x11");
  // The plots' bars, one-pixel lines up to each member's value: nine plots
  // in view (four components, five of the 30 spots), of four members.
  const plat::Rect box = plat::clientScreenRect(panel->mGetRecord()->window->win->handle);
  const plat::Rgb bar = wtest::tagColor(201), paper = wtest::tagColor(202);
  int bars = 0, papers = 0;
  for (int y = std::max(0, box.top); y < std::min(shot.height(), box.bottom); ++y)
    for (int x = std::max(0, box.left); x < std::min(shot.width(), box.right); ++x) {
      const plat::Rgb c = shot.pixel(x, y, plat::defaultPalette());
      bars += c == bar;
      papers += c == paper;
    }
  EXPECT_GT(papers, 20000) << "the plots' paper";
  EXPECT_GT(bars, 800) << "the plots' bars";

  ptest::deliver(panel->mGetRecord(), CE_ACTION, CBR_DONE);
  serve(200);
  EXPECT_EQ(ClusterByResponsePanel::mOpenPanel(), nullptr);
  cluster_by_response_reset();
  app_set_commands(nullptr);
  q.mStopMemory();
}
