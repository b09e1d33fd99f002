// Panel components: ident ranges, the order in which they see a panel's
// events, their registration for as long as they live, and the calls after
// opening and updating.
#include "panels/panel_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "testing/panel_run.h"
#include "testing/window_service_fakes.h"
#include "testing/window_fixture.h"

namespace {

std::vector<std::string> g_log;

class Panel : public CPanel {
 public:
  int updates = 0;
  void mBuildControls() override {
    pnl* p = mGetRecord();
    for (int32_t ident : {12, 16, 30}) p->mAddPushButton(p->root, ident, "B");
  }
  void mUpdateControls() override { ++updates; }
  int mOnControlEvent(ControlEvent& e, PlacementDesc&) override {
    g_log.push_back("panel " + std::to_string(e.ident));
    return 0;
  }
  int mOnRightButton(ControlEvent& e, PlacementDesc&) override {
    g_log.push_back("panel right " + std::to_string(e.ident));
    return 0;
  }
};

class Part : public CPanelComponent {
 public:
  std::string name;
  int answer = 0;
  int opened = 0, updated = 0;
  CPanelComponent* victim = nullptr;  // deleted by this part's handler
  Part(CPanel* panel, const char* n, int32_t first, int32_t last) : CPanelComponent(panel, first), name(n) {
    m_lastIdent = last;
  }
  void mBuildControls(PanelBuilder&, int) override {}
  int mOnOpened() override {
    g_log.push_back(name + " opened");
    ++opened;
    return 0;
  }
  int mUpdate() override {
    ++updated;
    // Updating again from inside an update is refused, not recursed.
    return mGetPanel()->mUpdateComponents();
  }
  int mOnControlEvent(ControlEvent& e, PlacementDesc&) override {
    g_log.push_back(name + " " + std::to_string(e.ident));
    if (victim) {
      delete victim;
      victim = nullptr;
    }
    return answer;
  }
  int mOnRightButton(ControlEvent& e, PlacementDesc&) override {
    g_log.push_back(name + " right " + std::to_string(e.ident));
    return 0;
  }
};

TEST(PanelComponentRange, OwnsItsInclusiveRangeAndNamesTheNextIdent) {
  Panel panel;
  Part part(&panel, "a", 500, 620);
  struct Case {
    int32_t ident;
    bool owns;
  };
  for (const Case& c : {Case{499, false}, Case{500, true}, Case{560, true}, Case{620, true}, Case{621, false}}) {
    SCOPED_TRACE(c.ident);
    EXPECT_EQ(part.mOwnsControl(c.ident), c.owns);
    ControlEvent e{};
    e.ident = c.ident;
    EXPECT_EQ(part.mOwnsEvent(e), c.owns);
  }
  EXPECT_EQ(part.mNextIdent(), 621);
  Part single(&panel, "b", 40, 40);
  EXPECT_EQ(single.mNextIdent(), 41);
}

TEST(PanelComponentRange, ComponentsRegisterForAsLongAsTheyLive) {
  Panel panel;
  auto* a = new Part(&panel, "a", 10, 19);
  {
    Part b(&panel, "b", 20, 29);
    EXPECT_EQ(panel.mComponents(), (std::vector<CPanelComponent*>{a, &b}));
  }
  EXPECT_EQ(panel.mComponents(), std::vector<CPanelComponent*>{a});
  delete a;
  EXPECT_TRUE(panel.mComponents().empty());
}

// A component that outlives its panel leaves nothing behind to reach.
TEST(PanelComponentRange, AComponentOutlivingItsPanelDoesNotReachBack) {
  auto* panel = new Panel;
  Part part(panel, "a", 10, 19);
  delete panel;
  EXPECT_EQ(part.mGetPanel(), nullptr);
}

class Components : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  Panel* panel = nullptr;
  void SetUp() override {
    WindowTest::SetUp();
    g_log.clear();
    panel = new Panel;
  }
  void TearDown() override {
    delete panel;
    panel_base_reset();
    WindowTest::TearDown();
  }
  void show() {
    panel->mShow(PNL_OPEN_MODELESS);
    settle();
    g_log.clear();
  }
  int deliver(int32_t kind, int32_t ident) { return ptest::deliver(panel->mGetRecord(), kind, ident); }
};

// Every component whose range holds the ident sees the event, the last
// registered first, then the panel; a component that answers 1 stops it.
TEST_F(Components, ClaimingComponentsSeeTheEventLastRegisteredFirstUnlessOneStopsIt) {
  Part a(panel, "a", 10, 19);
  Part b(panel, "b", 15, 25);
  show();
  struct Case {
    int32_t ident;
    int b_answer;
    std::vector<std::string> seen;
    CPanelComponent* claiming;
  };
  const Case cases[] = {
      {16, 0, {"b 16", "a 16", "panel 16"}, &a},
      {16, 1, {"b 16"}, &b},
      {12, 1, {"a 12", "panel 12"}, &a},
      {30, 0, {"panel 30"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    g_log.clear();
    b.answer = c.b_answer;
    deliver(CE_ACTION, c.ident);
    EXPECT_EQ(g_log, c.seen);
    EXPECT_EQ(panel->mClaimingComponent(), c.claiming);
  }
}

// A component removed by another's handler during the walk is not called.
TEST_F(Components, AComponentDeletedDuringTheWalkIsSkipped) {
  auto* a = new Part(panel, "a", 10, 19);
  Part b(panel, "b", 10, 19);
  b.victim = a;
  show();
  deliver(CE_ACTION, 12);
  EXPECT_EQ(g_log, (std::vector<std::string>{"b 12", "panel 12"}));
  EXPECT_EQ(panel->mComponents(), std::vector<CPanelComponent*>{&b});
}

// Opening tells the components in registration order; events that change
// what a component shows update the components once, others do not.
TEST_F(Components, OpeningAndChangingEventsReachTheComponents) {
  Part a(panel, "a", 10, 19);
  Part b(panel, "b", 20, 29);
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  EXPECT_EQ(g_log, (std::vector<std::string>{"a opened", "b opened"}));
  EXPECT_EQ(a.updated, 1);
  a.updated = b.updated = 0;
  deliver(CE_ACTION, 12);
  EXPECT_EQ(a.updated, 1);
  EXPECT_EQ(b.updated, 1);
  deliver(CE_RIGHT_PRESS, 12);  // a right press changes nothing in a modeless panel
  deliver(CE_ACTION, 30);       // no component handled it
  EXPECT_EQ(a.updated, 1);
  EXPECT_EQ(panel->mNotifyComponentsOpened(), 0);
  EXPECT_EQ(a.opened, 2);
}

}  // namespace
