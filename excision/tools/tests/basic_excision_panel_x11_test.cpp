// The manual excision panel on a real X server: opened by its menu command
// with the cutter image shown, a second opening refused, a click of
// "Add/move cut" on the image placing a request where the user clicked, and
// Begin running the cuts into the plates the user takes in the "Cut Run"
// plate table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "excision/micro_titer_plate.h"
#include "excision/plate_table_panel.h"
#include "excision/tools/basic_excision_panel.h"
#include "excision/tools/tests/manual_excision_world.h"
#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "panels/panel_table.h"
#include "shell/mouse_buttons.h"
#include "testing/alert_steps.h"
#include "testing/clicking_alerts.h"
#include "testing/modal_answer.h"
#include "testing/panel_run.h"
#include "testing/recorded_alerts.h"
#include "testing/shown_scans.h"
#include "testing/window_fixture.h"
#include "testing/x11_desktop_fixture.h"
#include "testing/x11_driver.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "workset/items/wsitem.h"
#include "workset/tests/windowed_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

using namespace manual_excision_test;

constexpr uint32_t kCommandFlags = 0x230;

// The clicking answers, with the Excise menu's row of the panel's command.
struct ManualClickingAlerts : gvtest::ClickingAlerts {
  bool mMenuItem(int32_t code, MenuItemInfo* out) override {
    if (code != CMD_BASIC_EXCISION) return false;
    *out = MenuItemInfo{kMenuRow, 1, 0};
    return true;
  }
  static constexpr const char* kMenuRow = "Manual Excision Tool...";
};

class X11ManualExcision : public X11DesktopTest<wstest::WindowedWorksetTest>, public ManualExcisionWorld {
 protected:
  void SetUp() override {
    X11DesktopTest<wstest::WindowedWorksetTest>::SetUp();
    if (skipped()) return;
    set_up();
    app_set_commands(&commands_);
    set_up_excision();
    for (int32_t code : {int32_t(CMD_BASIC_EXCISION), int32_t(CMD_BASIC_EXCISION_ADD_CUT),
                         int32_t(CMD_BASIC_EXCISION_REMOVE_CUT), int32_t(CMD_BASIC_EXCISION_RUN),
                         int32_t(CMD_BASIC_EXCISION_DATA_AREA)})
      table_.push_back({code, &basic_excision_command, 0, kCommandFlags, 0});
    fun_table_register(table_.data(), int(table_.size()));
    mouse_reset();
  }
  void TearDown() override {
    if (!skipped()) {
      delete CBasicExcisionPanel::sOpenPanel();
      mouse_reset();
      fun_commands_reset();
      tear_down();
    }
    X11DesktopTest<wstest::WindowedWorksetTest>::TearDown();
  }
  int run(int32_t code) {
    CommandRecord r{};
    r.code = code;
    r.origin = FUN_ORIGIN_MENU;
    return basic_excision_command(&r);
  }
  // The panel opened by its command, the cutter image shown.
  CBasicExcisionPanel* open_with_image() {
    EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
    CBasicExcisionPanel* p = CBasicExcisionPanel::sOpenPanel();
    if (!p) return nullptr;
    serve(300);
    p->mSetCutterImage(
        gvtest::workset_item(gvtest::scan_of(kSide, kSide, 2, [](int, int) { return kBackground; }), "cutter image"),
        true);
    p->mSetSnapToPeak(false);
    p->mUpdateControls();
    serve(300);
    return p;
  }
  // Where a real point of the panel's image lies on the screen.
  static plat::Point at(CBasicExcisionPanel* p, float x, float y) {
    Gvrwin* w = p->mImageWindow();
    const Imgloc pixel = vgi_world_to_pixel(w->gc, x, y);
    return window_screen_point(w, pixel.x, pixel.y);
  }

  std::vector<FunctionTableEntry> table_;
  ManualClickingAlerts commands_;
};

TEST_F(X11ManualExcision, TheManualExcisionPanelPlacesARequestWhereTheUserClicks) {
  GV_SKIP_WITHOUT_X11();
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr) << testing::PrintToString(commands_.alerts);

  commands_.alerts.clear();
  EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
  EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), p);
  EXPECT_EQ(commands_.alerts, std::vector<std::string>{std::string(kBexDialogExistsText) + "|"});
  // The window is named as the menu row without its dots, then the cutter.
  gvtest::X11Driver user(xvfb.display());
  ASSERT_TRUE(user.ok()) << user.why();
  EXPECT_TRUE(user.window(R"(Manual Excision Tool \[connected to .*\])"))
      << testing::PrintToString(p->mGetRecord()->title.value_or(""));

  ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_ADD_CUT);
  ASSERT_EQ(mouse_get_button_command(0), CMD_BASIC_EXCISION_ADD_CUT);
  ASSERT_NE(p->mImageWindow(), nullptr);
  const plat::Point screen = at(p, 120, 80);
  user.click(screen.x, screen.y);
  serve(600);
  screenshot("manual_excision_panel");
  ASSERT_EQ(p->mRequests().mCountRequests(), 1) << testing::PrintToString(commands_.alerts);
  const CRealPoint placed = p->mRequests().mRequests()[0]->mGetPoint();
  EXPECT_NEAR(placed.m_x, 120, 1.5);
  EXPECT_NEAR(placed.m_y, 80, 1.5);
}

// Boxes drawn with the tools: "Add/move cut" makes a box request of a box
// larger than the cut diameter and a point at the centre of a smaller one;
// "Data area" keeps the part of its box that lies on the image.
TEST_F(X11ManualExcision, BoxesDrawnOnTheImageBecomeRequestsAndTheDataArea) {
  GV_SKIP_WITHOUT_X11();
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr) << testing::PrintToString(commands_.alerts);
  ASSERT_NE(p->mImageWindow(), nullptr);
  gvtest::X11Driver user(xvfb.display());
  ASSERT_TRUE(user.ok()) << user.why();
  auto draw = [&](int32_t tool, CRealPoint from, CRealPoint to) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, tool);
    const plat::Point a = at(p, from.m_x, from.m_y), b = at(p, to.m_x, to.m_y);
    user.drag(a.x, a.y, b.x, b.y);
    serve(600);
  };
  CExcisionRequestList& list = p->mRequests();
  draw(BEX_ADD_CUT, {60, 200}, {120, 160});
  ASSERT_EQ(list.mCountRequests(), 1) << testing::PrintToString(commands_.alerts);
  const CExcisionRequest& box = *list.mRequests()[0];
  EXPECT_TRUE(box.mIsBoxRequest());
  EXPECT_NEAR(box.mGetRect().m_left, 60, 2);
  EXPECT_NEAR(box.mGetRect().m_right, 120, 2);
  EXPECT_NEAR(box.mGetRect().m_top, 200, 2);
  EXPECT_NEAR(box.mGetRect().m_bottom, 160, 2);
  // 6 x 4 units, under the cut diameter of 10 both ways.
  draw(BEX_ADD_CUT, {200, 100}, {206, 96});
  ASSERT_EQ(list.mCountRequests(), 2);
  const CExcisionRequest& point = *list.mRequests()[1];
  EXPECT_FALSE(point.mIsBoxRequest());
  EXPECT_NEAR(point.mGetPoint().m_x, 203, 2);
  EXPECT_NEAR(point.mGetPoint().m_y, 98, 2);
  // The data area from inside the image to beyond its right edge.
  draw(BEX_DATA_AREA, {250, 120}, {kSide + 40, 60});
  const CRealRect area = p->mDataArea();
  EXPECT_NEAR(area.m_left, 250, 2);
  EXPECT_NEAR(area.m_bottom, 60, 2);
  EXPECT_NEAR(area.m_top, 120, 2);
  EXPECT_LE(area.m_right, kSide + 1);
  EXPECT_GE(area.m_right, kSide - 2);
  screenshot("manual_excision_boxes");
}

// A user answering the modal windows of a run on a thread of the test's
// own, with its own connection to the server: for each step the window of
// that title is waited for, then its points are clicked (each where the
// window lies then: a table that grows refits its window) and the key, if
// any, is pressed.
class RunUser {
 public:
  static constexpr double kWindowWaitSeconds = 30;
  static constexpr int kSettleMs = 300;
  struct Step {
    std::string title;
    std::vector<gvtest::ModalAnswer::Offset> clicks;
    std::string key;
  };
  RunUser(const std::string& display, std::vector<Step> steps)
      : steps_(std::move(steps)), thread_([this, display] { answer(display); }) {}
  ~RunUser() { join(); }
  RunUser(const RunUser&) = delete;
  RunUser& operator=(const RunUser&) = delete;
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // After join: the steps taken, all of them when every window came.
  std::size_t taken() const { return taken_; }

 private:
  void answer(const std::string& display) {
    gvtest::X11Driver driver(display);
    if (!driver.ok()) return;
    for (const Step& step : steps_) {
      const std::optional<gvtest::ScreenWindow> w = driver.waitForWindow(step.title, kWindowWaitSeconds);
      if (!w) return;
      driver.settle(kSettleMs);
      for (const gvtest::ModalAnswer::Offset& at : step.clicks) {
        const gvtest::ScreenBox box = driver.whereIs(*w);
        driver.click(box.x + at.x, box.y + at.y);
        driver.settle(kSettleMs);
      }
      if (!step.key.empty()) driver.key(step.key);
      driver.settle();
      ++taken_;
    }
  }

  std::vector<Step> steps_;
  std::size_t taken_ = 0;
  std::thread thread_;
};

// What the panel's test cutter was asked to do.
std::vector<std::string> robot_calls(CBasicExcisionPanel* p) {
  auto* cutter = dynamic_cast<VolumeCutter*>(p->mCutter());
  return cutter ? cutter->calls : std::vector<std::string>{};
}

constexpr const char* kCutRunTitle = "Plates for Cut Run";
// The alerts' windows bear the program's name.
constexpr const char* kAlertTitle = "Gelvara";

// Where the "Cut Run" table's controls lie in its window: a twin of the
// table of a run's three requests, with the plate it adds for them, then
// with a second plate added.
struct CutRunTableTwin {
  gvtest::ModalAnswer::Offset use_first, add, done, cancel, done_with_two;
};

// Begin pressed by the user: the "Cut Run" plate table comes up with a
// plate added for the three requests; Done cuts them into it, the first
// plate put out of use and a new one added cuts them into that one, and
// Cancel runs nothing and says nothing.
TEST_F(X11ManualExcision, BeginCutsTheRequestsIntoThePlatesTheUserTakesInTheCutRunTable) {
  GV_SKIP_WITHOUT_X11();
  gvtest::X11Driver driver(xvfb.display());
  ASSERT_TRUE(driver.ok()) << driver.why();
  constexpr int kRequests = 3;
  CutRunTableTwin twin;
  {
    CMicroTiterPlateTablePanel table("Cut Run");
    table.mSetRequirements(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, kRequests);
    table.mShow(PNL_OPEN_MODELESS);
    serve(600);
    pnl* record = table.mGetRecord();
    const pel* use = table.mTable()->mCellElement(0, MTPT_COL_USE);
    ASSERT_NE(use, nullptr);
    twin.use_first = gvtest::ModalAnswer::sOffsetOf(driver, record, use->ident, kCutRunTitle);
    twin.add = gvtest::ModalAnswer::sOffsetOf(driver, record, MTPT_ADD, kCutRunTitle);
    twin.done = gvtest::ModalAnswer::sOffsetOf(driver, record, MTPT_DONE, kCutRunTitle);
    twin.cancel = gvtest::ModalAnswer::sOffsetOf(driver, record, MTPT_CANCEL, kCutRunTitle);
    ASSERT_TRUE(table.mAddPlate(false, nullptr));
    serve(600);
    twin.done_with_two = gvtest::ModalAnswer::sOffsetOf(driver, table.mGetRecord(), MTPT_DONE, kCutRunTitle);
    table.mClose();
  }
  serve(300);
  ASSERT_TRUE(driver.waitForNoWindow(kCutRunTitle, 10));
  ASSERT_GE(twin.done.x, 0);
  ASSERT_GE(twin.done_with_two.x, 0);

  struct Case {
    const char* name;
    std::vector<gvtest::ModalAnswer::Offset> clicks;
    // The robot's calls, the plates the list holds after the run and the
    // plate and wells of the requests.
    std::vector<std::string> calls;
    std::vector<int> plates;
    int plate;
  };
  const std::vector<Case> cases = {
      {"Done", {twin.done}, {"plate 1", "cut 100,100 well 0", "cut 150,150 well 1", "cut 200,100 well 2", "home",
                            "finish 1"}, {1}, 1},
      {"a plate of the user's own",
       {twin.use_first, twin.add, twin.done_with_two},
       {"plate 2", "cut 100,100 well 0", "cut 150,150 well 1", "cut 200,100 well 2", "home", "finish 1"},
       {1, 2},
       2},
      {"Cancel", {twin.cancel}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr) << testing::PrintToString(commands_.alerts);
    p->mOptions().mSelectPlateType(MTP_TYPE_96_WELL);
    p->mOptions().mSetLoadingOrder(MTP_FILL_BY_ROWS);
    for (const CRealPoint& at : {CRealPoint(100, 100), CRealPoint(150, 150), CRealPoint(200, 100)})
      p->mRequests().mAddPointRequest(at);
    p->mUpdateControls();
    serve(300);
    ASSERT_TRUE(p->mIsEnabled(BEX_BEGIN));
    commands_.alerts.clear();

    std::vector<RunUser::Step> steps{{kCutRunTitle, c.clicks, ""}};
    // "Confirm cuts?" taken with its default answer: the camera gives no
    // confirmation image.
    if (!c.calls.empty()) steps.push_back({kAlertTitle, {}, "Return"});
    RunUser user(xvfb.display(), steps);
    const plat::Point begin = atest::middle_in(p->mGetRecord(), BEX_BEGIN);
    driver.click(begin.x, begin.y);
    // The program's command pump: the run queued by Begin.
    for (int turn = 0; turn < 40 && !fun_cmd_last() && !p->mIsRunning(); ++turn) serve(100);
    serve(300);
    fun_run_queue();
    user.join();
    serve(300);
    EXPECT_EQ(user.taken(), steps.size());
    EXPECT_EQ(robot_calls(p), c.calls);
    EXPECT_TRUE(commands_.alerts.empty()) << testing::PrintToString(commands_.alerts);
    std::vector<int> plates;
    for (const auto& plate : p->mRequests().mPlates()) plates.push_back(plate->mGetPlateNumber());
    EXPECT_EQ(plates, c.plates);
    for (const auto& r : p->mRequests().mRequests()) EXPECT_EQ(r->mGetPlateNumber(), c.plate);
    EXPECT_FALSE(p->mIsRunning());
    delete p;
    serve(300);
  }
}

// The colours the "Well overflow!" label shows on the screen: one colour
// is a label that says nothing.
std::set<uint32_t> label_colours(gvtest::X11Driver& driver, CBasicExcisionPanel* p) {
  const pel* e = pnl_find(p->mGetRecord(), BEX_OVERFLOW);
  if (!e) return {};
  const plat::Point from = window_screen_point(p->mGetRecord()->window, e->rect.first.x, e->rect.first.y);
  const plat::Point to = window_screen_point(p->mGetRecord()->window, e->rect.last.x, e->rect.last.y);
  // The panel's y grows upwards.
  const gvtest::ScreenBox box{std::min(from.x, to.x), std::min(from.y, to.y), std::abs(to.x - from.x) + 1,
                              std::abs(to.y - from.y) + 1};
  const plat::Surface shot = driver.screenshot(box);
  std::set<uint32_t> colours;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) colours.insert(shot.rawPixel(x, y));
  return colours;
}

// Without an overflow the label stays unseen: on opening, while the camera
// takes its picture (the panel's controls are disabled meanwhile, as while
// the simulated camera's file dialog is open) and after it; a well that
// would overflow shows it.
TEST_F(X11ManualExcision, WellOverflowIsSeenOnlyWhenAWellWouldOverflow) {
  GV_SKIP_WITHOUT_X11();
  constexpr float kLitre = 1e6f;
  gvtest::X11Driver driver(xvfb.display());
  ASSERT_TRUE(driver.ok()) << driver.why();
  std::set<uint32_t> during;
  CBasicExcisionPanel* p = nullptr;
  pictures = [&]() -> Wsitem* {
    serve(300);
    during = label_colours(driver, p);
    return gvtest::workset_item(gvtest::scan_of(kSide, kSide, 2, [](int, int) { return kBackground; }), "camera");
  };
  cut_volume = kLitre;
  ASSERT_EQ(run(CMD_BASIC_EXCISION), 0);
  p = CBasicExcisionPanel::sOpenPanel();
  ASSERT_NE(p, nullptr) << testing::PrintToString(commands_.alerts);
  serve(600);
  EXPECT_EQ(label_colours(driver, p).size(), 1u) << "on opening";
  p->mAcquireImage();
  serve(300);
  ASSERT_TRUE(p->mHasImage());
  EXPECT_EQ(during.size(), 1u) << "while the camera takes its picture";
  EXPECT_EQ(label_colours(driver, p).size(), 1u) << "after the picture";
  EXPECT_FALSE(p->mWellOverflow());

  // Cuts of a litre each overflow any well with the first request.
  p->mRequests().mAddPointRequest(CRealPoint(100, 100));
  p->mUpdateControls();
  serve(600);
  ASSERT_TRUE(p->mWellOverflow());
  EXPECT_GT(label_colours(driver, p).size(), 1u);
}

}  // namespace
