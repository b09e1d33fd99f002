// Items destroyed while the tools of image windows, item lists and panels
// claim them: every claimant hears it once, nobody is left pointing at a
// destroyed item, and a panel that closes with its item may let go of other
// items on its way out.
#include <algorithm>

#include "testing/window_fixture.h"
#include "window/windows/event_handler.h"
#include "workset/tests/workset_fixture.h"
#include "panels/panel_base.h"
#include "workset/workset_install.h"

namespace {

using wstest::attached;
using wstest::Claimant;
using wstest::document;
using Log = std::vector<std::string>;

auto* kTools = reinterpret_cast<CDocumentWindowToolManager*>(uintptr_t(0x5100));

// A modeless panel attached to items: it closes itself when one of them
// goes, giving up its claims on the others.
struct Panel {
  std::vector<Wsitem*> items;
  Log* log;
  std::string name;

  static void callback(int event, Wsitem* item, void* owner) {
    auto* p = static_cast<Panel*>(owner);
    p->log->push_back(p->name + ":" + std::to_string(event));
    if (event == WS_EVENT_DESTROYED) p->close(item);
  }
  void hold(Wsitem* item) {
    item->mAddClaim(&callback, this, WS_CLAIM_HOLD, "panel");
    items.push_back(item);
  }
  void close(Wsitem* gone) {
    for (Wsitem* i : items)
      if (i != gone) i->mReleaseClaim(&callback, this);
    log->push_back(name + " closed");
    delete this;
  }
};

class Claimants : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    ws_install_services();
  }
  void TearDown() override {
    uninstall();
    workset_set_services(nullptr);
    WindowTest::TearDown();
  }
  // A crosshairs tool on a window, watching an item through the window
  // layer's services.
  static CCrosshairsEventHandler* tool(Gvrwin* w, Wsitem* item, int ident) {
    auto* t = new CCrosshairsEventHandler(kTools, ident);
    t->mWatchItem(item);
    w->mInstallEventHandler(t, false, nullptr, nullptr);
    return t;
  }
  static long count(const Log& log, const std::string& line) {
    return std::count(log.begin(), log.end(), line);
  }
};

TEST_F(Claimants, ItemsGoWhileWindowsListsAndPanelsClaimThem) {
  WsFileItem* fa = attached(WS_KIND_FILTERED, "A");
  WsFileItem* sa = attached(WS_KIND_SCAN, "A");
  WsFileItem* fb = attached(WS_KIND_FILTERED, "B");
  auto* exp = new WsFileItem(WS_KIND_EXPERIMENT, 1, "Study", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  WsFileItem* member = document(WS_KIND_SCAN, "M");
  member->mAttachTo(exp, false);

  Gvrwin* w1 = window(10, 10, 200, 200);
  Gvrwin* w2 = window(210, 10, 400, 200);
  Gvrwin* w3 = window(410, 10, 600, 200);
  tool(w1, sa, 1);
  tool(w1, fa, 2);
  tool(w2, fb, 1);
  tool(w3, member, 1);
  ASSERT_EQ(sa->mClaimCount(), 1);

  Log log;
  auto* p1 = new Panel{{}, &log, "p1"};
  p1->hold(fa);
  p1->hold(fb);
  auto* p2 = new Panel{{}, &log, "p2"};
  p2->hold(member);

  WsItemList holes(true), dense(false);
  std::vector<Wsitem*> everything;
  ws_walk(ws_root_item(), false, [&](Wsitem* i) {
    everything.push_back(i);
    return WsWalk::Continue;
  });
  std::vector<Claimant> tallies;
  tallies.reserve(everything.size());
  for (Wsitem* i : everything) {
    holes.mAdd(i);
    dense.mAdd(i);
    tallies.emplace_back(i->mName() + std::to_string(i->mType()), &log);
  }
  for (std::size_t k = 0; k < everything.size(); ++k) tallies[k].watch(everything[k]);

  // Gel A goes: the panel on its image closes and gives up its hold on B's
  // image, whose group then goes as well, after A's.
  Wsitem* group_a = fa->mGetTopItem();
  ws_delete_item(group_a);
  EXPECT_EQ(count(log, "p1:1"), 1);
  EXPECT_EQ(count(log, "p1 closed"), 1);
  EXPECT_TRUE(w1->mDrawHandlers().empty());
  EXPECT_TRUE(w1->mEventHandlers().empty());
  EXPECT_TRUE(w2->mDrawHandlers().empty());
  EXPECT_EQ(w3->mDrawHandlers().size(), 1u);
  for (const char* gone : {"A4", "A7", "A6", "B4", "B7"}) EXPECT_EQ(count(log, std::string(gone) + ":1"), 1) << gone;
  EXPECT_EQ(holes.mSize(), int(everything.size()));
  std::vector<std::string> left;
  dense.mNamesTo(left);
  EXPECT_EQ(left, (std::vector<std::string>{"A (Gel)", "B (Gel)", "Study (Experiment)", "M (Scan)", "M (Scan)"}));

  ws_destroy_root();
  EXPECT_EQ(count(log, "p2 closed"), 1);
  EXPECT_TRUE(w3->mDrawHandlers().empty());
  EXPECT_TRUE(dense.mEmpty());
  EXPECT_EQ(holes.mCountItems(), 0);
  for (Claimant& t : tallies) EXPECT_EQ(count(log, t.name + ":1"), 1) << t.name;
}

TEST_F(Claimants, WindowTitlesAndWatchesGoThroughTheWorkset) {
  WsFileItem* scan = attached(WS_KIND_SCAN, "gel", 2);
  EXPECT_EQ(workset_services().mItemType(scan), WS_KIND_SCAN);
  scan->mSetFlagWord(WS_MOD_DATA);
  EXPECT_EQ(workset_services().mItemTitle(scan), "gel v2 (Scan, Modified)");
  Log log;
  Claimant c{"c", &log};
  workset_services().mWatch(scan, &Claimant::callback, &c);
  EXPECT_EQ(scan->mClaimCount(), 1);
  scan->mMarkLightChange();
  workset_services().mUnwatch(scan, &Claimant::callback, &c);
  EXPECT_EQ(scan->mClaimCount(), 0);
  EXPECT_EQ(log, (Log{"c:2"}));
}

}  // namespace

namespace {

// A modeless toolkit panel attached to a workset item.
class ItemPanel : public CPanel {
 public:
  explicit ItemPanel(bool* deleted) : deleted_(deleted) {}
  ~ItemPanel() override { *deleted_ = true; }
  void mBuildControls() override {}

 private:
  bool* deleted_;
};

}  // namespace

// The toolkit's panels watch items through the workset: the title names the
// item, and a modeless panel goes with its item once the claim walk is over.
TEST_F(Claimants, AToolkitPanelWatchesItsItemAndGoesWithIt) {
  WsFileItem* scan = attached(WS_KIND_SCAN, "gel");
  bool deleted = false;
  auto* panel = new ItemPanel(&deleted);
  panel->mShowDefault();
  panel->mAttachItem(scan);
  ASSERT_EQ(panel->mAttachedItem(), scan);
  EXPECT_TRUE(panel_is_watching_item(scan, panel));
  EXPECT_EQ(panel->mMakeTitle(0), "Unknown dialog - gel");

  ws_delete_item(scan->mGetTopItem());
  EXPECT_TRUE(deleted);
}

TEST_F(Claimants, AToolkitPanelDetachedLeavesNoClaim) {
  WsFileItem* scan = attached(WS_KIND_SCAN, "gel");
  bool deleted = false;
  auto* panel = new ItemPanel(&deleted);
  panel->mAttachItem(scan);
  int claims = scan->mClaimCount();
  panel->mDetachItem();
  EXPECT_EQ(scan->mClaimCount(), claims - 1);
  delete panel;
  ws_delete_item(scan->mGetTopItem());
}
