// The spot centre test dialog over a scan shown in a document window: it
// opens once, serves its window with a draw and an event handler, runs the
// peak analysis with its settings, follows the mouse from spot to spot,
// offers its two mouse tools and goes with Done or with its image item.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>

#include "detection/lasso.h"
#include "detection/lasso_tracing.h"
#include "detection/peak_analysis.h"
#include "detection/spot_center_panel.h"
#include "foundation/coordinate_systems.h"
#include "panels/text_fields.h"
#include "shell/mouse_buttons.h"
#include "testing/panel_run.h"
#include "testing/pixel_images.h"
#include "window/commands/command_table.h"
#include "window/startup/startup.h"
#include "window/windows/event_routing.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/windowed_fixture.h"

namespace {

// Spots of the test gel: centre (pixels), width, height.
struct CentreTestSpot {
  double x, y, s, h;
};
constexpr CentreTestSpot kCentreTestSpots[] = {{30.5, 30.5, 5, 20000}, {70.5, 46.5, 6, 15000}};

// Counts the redraws the window's draw handlers see.
int g_centre_test_redraws = 0;
int centre_test_count_redraws(PanelEvent* e, HandlerEntry*) {
  if (e && e->type == PE_REDRAW) ++g_centre_test_redraws;
  return HANDLER_GO_ON;
}

class SpotCenterDialog : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    textfield_install_hooks();
    spot_center_install();
    skel_register_function_table();
    mouse_reset();
    g_centre_test_redraws = 0;
  }
  void TearDown() override {
    spot_center_reset();
    mouse_reset();
    WindowedWorksetTest::TearDown();
  }

  // A 16-bit scan of the test spots on a flat background, shown in a
  // document window; the member window that shows it.
  Gvrwin* showGel(const std::string& name, int nx = 100, int ny = 80) {
    std::unique_ptr<ScanImage> s(scn_new(nx, ny, 2, nx * 0.1f, ny * 0.1f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        double v = 100;
        for (const CentreTestSpot& t : kCentreTestSpots) v += gvtest::gaussian_at(x, y, t.x, t.y, t.s, t.h);
        s->pix16[y * nx + x] = uint16_t(std::lround(v));
      }
    s->mReleasePixels(true, true);
    item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    Gvrwin* doc = item->mOpenWindow();
    EXPECT_NE(doc, nullptr);
    settle();
    return doc && doc->group ? doc->group->mMember(0) : nullptr;
  }

  // The dialog opened by its command over a new gel; null when it did not
  // open.
  CSpotCenterPanel* openOnGel(Gvrwin** shown) {
    *shown = showGel("centre gel");
    if (!*shown || run(CMD_SPOT_CENTER, *shown) != 0) return nullptr;
    return CSpotCenterPanel::mOpenDialog();
  }
  static int run(int32_t code, Gvrwin* w, Imgloc point = {0, 0}) {
    CommandRecord c{};
    c.code = code;
    c.window = w;
    c.x = point.x;
    c.y = point.y;
    c.has_point = true;
    return spot_center_command(&c);
  }
  // A control event as the toolkit hands it to the dialog.
  static void press(CSpotCenterPanel* d, int32_t ident, int32_t kind = CE_ACTION) {
    ptest::deliver(d->mGetRecord(), kind, ident);
  }
  static void check(CSpotCenterPanel* d, int32_t ident, bool on) {
    d->mSetChecked(ident, on);
    press(d, ident);
  }
  // The window pixel over an image pixel position (pixel centres at whole
  // numbers), through the window's view.
  static Imgloc windowPoint(const Gvrwin* w, double px, double py) {
    const crd_system& im = w->gc->view.image;
    const Crdloc world{float(im.origin_x + (px - im.reference_x) * im.size_x),
                       float(im.origin_y + (py - im.reference_y) * im.size_y)};
    return crd_real_to_pixel(world, w->gc->view.window);
  }
  // The native windows titled as the dialog.
  static int dialogWindows() {
    const std::string tree = plat::headless::windowTree();
    int n = 0;
    for (std::size_t at = tree.find("Spot Center Test"); at != std::string::npos;
         at = tree.find("Spot Center Test", at + 1))
      ++n;
    return n;
  }
  // The window's pixels of a colour tag within r of a window point.
  static int tagPixelsNear(const Gvrwin* w, int tag, Imgloc at, int r) {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const plat::Rgb colour = wtest::tagColor(tag);
    int n = 0;
    for (int y = at.y - r; y <= at.y + r; ++y)
      for (int x = at.x - r; x <= at.x + r; ++x)
        n += x >= 0 && y >= 0 && x < s.width() && y < s.height() &&
             s.pixel(x, s.height() - 1 - y, *gfx_palette()) == colour;
    return n;
  }
  std::vector<std::string> alertTexts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message);
    return out;
  }

  WsScnFileItem* item = nullptr;
};

TEST_F(SpotCenterDialog, OpensOnceAndClosesWithItsItem) {
  Gvrwin* bare = window(10, 10, 110, 110);
  EXPECT_EQ(run(CMD_SPOT_CENTER, bare), -1);
  EXPECT_EQ(CSpotCenterPanel::mOpenDialog(), nullptr);

  Gvrwin* w = showGel("centre gel");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(run(CMD_SPOT_CENTER, w), 0);
  CSpotCenterPanel* d = CSpotCenterPanel::mOpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mWindow(), w);
  EXPECT_EQ(d->mItem(), item);
  ASSERT_NE(d->mGetRecord(), nullptr);
  EXPECT_TRUE(panel_is_open(d->mGetRecord()));
  EXPECT_NE(w->mFindDrawHandler(&CSpotCenterPanel::mDrawHandler, d), nullptr);
  EXPECT_NE(w->mFindEventHandler(&CSpotCenterPanel::mEventHandler, d), nullptr);
  EXPECT_EQ(d->mSensitivity(), 10.0f);
  EXPECT_EQ(d->mSizeScale(), 3);
  EXPECT_EQ(d->mLineWidthKind(), 1);
  EXPECT_TRUE(d->mLayerOn(SCP_SPOT_CENTERS));
  EXPECT_FALSE(d->mLayerOn(SCP_SPOT_EDGES));
  EXPECT_TRUE(d->mIsChecked(SCP_WIDTH_1 + 1));
  EXPECT_EQ(dialogWindows(), 1);

  // Opening again raises the same dialog; its mouse tools reach it through
  // the window; another window is not served.
  for (int32_t code : {CMD_SPOT_CENTER, CMD_SPOT_CENTER_PEAK_TEST, CMD_SPOT_CENTER_LASSO_TEST}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(run(code, w, {40, 40}), 0);
    EXPECT_EQ(CSpotCenterPanel::mOpenDialog(), d);
    EXPECT_EQ(dialogWindows(), 1);
  }
  EXPECT_EQ(alertTexts(), (std::vector<std::string>{"An image is required.", "The cursor is too far from a spot center"}));
  WsScnFileItem* first = item;
  Gvrwin* other = showGel("other gel");
  commands.alerts.clear();
  EXPECT_EQ(run(CMD_SPOT_CENTER_LASSO_TEST, other, {5, 5}), -1);
  EXPECT_EQ(alertTexts(), (std::vector<std::string>{"The Spot Center Dialog must be running."}));
  EXPECT_EQ(CSpotCenterPanel::mFindForWindow(w), d);

  // The item goes: so does the dialog, with its handlers.
  ws_delete_item(first);
  gvrwin_run_queued_closes();
  EXPECT_EQ(CSpotCenterPanel::mOpenDialog(), nullptr);
  settle();
  EXPECT_EQ(dialogWindows(), 0);
  for (Gvrwin* open : gfx_window_list(false)) {
    EXPECT_EQ(open->mFindDrawHandler(&CSpotCenterPanel::mDrawHandler, nullptr), nullptr);
    EXPECT_EQ(open->mFindEventHandler(&CSpotCenterPanel::mEventHandler, nullptr), nullptr);
  }
}

TEST_F(SpotCenterDialog, TestFindsTheSpotsAndTheLayersFollowTheMouse) {
  Gvrwin* w = nullptr;
  CSpotCenterPanel* d = openOnGel(&w);
  ASSERT_NE(d, nullptr);
  check(d, SCP_CALCULATE_LASSOS, true);
  EXPECT_TRUE(d->mCalculatesLassos());
  press(d, SCP_TEST);
  PeakAnalysis& engine = d->mEngine();
  ASSERT_GE(engine.mSpotCount(), 2u);
  // Every spot of the test gel is found, with a lasso round it.
  for (const CentreTestSpot& t : kCentreTestSpots) {
    SCOPED_TRACE(t.x);
    CRealPoint at = d->mImage().mPixelToRealF(CRealPoint(float(t.x), float(t.y)));
    const PeakAnalysisSpot* spot = engine.mFindNearestSpot(at, nullptr);
    ASSERT_NE(spot, nullptr);
    ASSERT_NE(spot->mLasso(), nullptr);
    EXPECT_FALSE(spot->mLasso()->mIsEmpty());
    EXPECT_TRUE(spot->mLasso()->mContainsPixel(int(t.x), int(t.y)));
  }

  // The centres are drawn on their spots.
  skel_redraw_all(w);
  settle();
  for (const CentreTestSpot& t : kCentreTestSpots) {
    SCOPED_TRACE(t.x);
    EXPECT_GT(tagPixelsNear(w, TAG_PURPLE_OVLY, windowPoint(w, t.x - 0.5, t.y - 0.5), 4), 0);
  }

  // Before any motion the spot layers draw every spot; a move from one spot
  // to the other redraws once per change of the nearest spot.
  check(d, SCP_SPOT_EDGES, true);
  EXPECT_EQ(d->mSpotUnderMouse(), nullptr);
  w->mAddDrawHandler(&centre_test_count_redraws, nullptr, 0);
  g_centre_test_redraws = 0;
  d->mMouseMoved(windowPoint(w, 30, 30));
  settle();
  const PeakAnalysisSpot* over_a = d->mSpotUnderMouse();
  ASSERT_NE(over_a, nullptr);
  EXPECT_EQ(over_a, engine.mFindNearestSpot(d->mImage().mPixelToRealF(CRealPoint(30, 30)), nullptr));
  const int after_first = g_centre_test_redraws;
  EXPECT_GE(after_first, 1);
  d->mMouseMoved(windowPoint(w, 31, 30));
  settle();
  EXPECT_EQ(d->mSpotUnderMouse(), over_a);
  EXPECT_EQ(g_centre_test_redraws, after_first) << "the same spot: no redraw";
  d->mMouseMoved(windowPoint(w, 70, 46));
  settle();
  EXPECT_NE(d->mSpotUnderMouse(), over_a);
  EXPECT_GT(g_centre_test_redraws, after_first);
  // Without a layer that follows the mouse, no spot is under it.
  check(d, SCP_SPOT_EDGES, false);
  d->mMouseMoved(windowPoint(w, 30, 30));
  EXPECT_EQ(d->mSpotUnderMouse(), nullptr);
  w->mRemoveDrawHandler(&centre_test_count_redraws, nullptr);

  // Done closes the dialog and takes its handlers off the window.
  press(d, SCP_DONE);
  EXPECT_EQ(CSpotCenterPanel::mOpenDialog(), nullptr);
  EXPECT_EQ(w->mFindDrawHandler(&CSpotCenterPanel::mDrawHandler, nullptr), nullptr);
  EXPECT_EQ(w->mFindEventHandler(&CSpotCenterPanel::mEventHandler, nullptr), nullptr);
}

TEST_F(SpotCenterDialog, SettingsAndMouseTools) {
  Gvrwin* w = nullptr;
  CSpotCenterPanel* d = openOnGel(&w);
  ASSERT_NE(d, nullptr);
  struct Entry {
    int32_t ident;
    const char* text;
    float sensitivity;
    int size_scale;
    const char* shown;
  } entries[] = {
      {SCP_SENSITIVITY, "12.25", 12.25f, 3, "12.2"},
      {SCP_SENSITIVITY, "abc", 12.25f, 3, "12.2"},  // not a number: kept
      {SCP_SIZE_SCALE, "5", 12.25f, 5, "5"},
      {SCP_SIZE_SCALE, "900", 12.25f, 255, "255"},  // the engine keeps a byte
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.text);
    pel* field = pnl_find(d->mGetRecord(), e.ident);
    ASSERT_NE(field, nullptr);
    char* text = field->text_address;
    ASSERT_NE(text, nullptr);
    std::strcpy(text, e.text);
    press(d, e.ident, CE_TEXT_RETURN);
    EXPECT_EQ(d->mSensitivity(), e.sensitivity);
    EXPECT_EQ(d->mSizeScale(), e.size_scale);
    EXPECT_STREQ(text, e.shown);
  }
  d->mSetChecked(SCP_WIDTH_1 + 3, true);
  press(d, SCP_WIDTH_1 + 3);
  EXPECT_EQ(d->mLineWidthKind(), 3);

  // The tool buttons put their commands on the first mouse-button row.
  press(d, SCP_PROCESS_PEAK);
  EXPECT_EQ(mouse_row(0).code, CMD_SPOT_CENTER_PEAK_TEST);
  press(d, SCP_LASSO_SPOT);
  EXPECT_EQ(mouse_row(0).code, CMD_SPOT_CENTER_LASSO_TEST);
  EXPECT_EQ(mouse_row(0).label, "Spot Center Lasso Test");

  // The lasso tool draws the outline of the spot under the click in light
  // yellow, and keeps nothing.
  d->mSetChecked(SCP_WIDTH_1 + 1, true);
  press(d, SCP_WIDTH_1 + 1);
  std::strcpy(pnl_find(d->mGetRecord(), SCP_SIZE_SCALE)->text_address, "3");
  press(d, SCP_SIZE_SCALE, CE_TEXT_RETURN);
  press(d, SCP_TEST);
  ASSERT_GE(d->mEngine().mSpotCount(), 2u);
  const CRealPoint a = d->mImage().mPixelToRealF(CRealPoint(30, 30));
  const Imgloc click = windowPoint(w, 30, 30);
  settle();
  const plat::Rgb yellow = wtest::tagColor(LASSO_SPOT_AT_TAG);
  // The yellow pixels of the window and their box (window pixels, y up).
  auto yellow_pixels = [&](Imgbox* box) {
    plat::Surface s = plat::headless::windowPixels(w->win->handle);
    int n = 0;
    *box = Imgbox{{s.width(), s.height()}, {-1, -1}};
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x)
        if (s.pixel(x, y, *gfx_palette()) == yellow) {
          ++n;
          const int up = s.height() - 1 - y;
          box->first = {std::min(box->first.x, x), std::min(box->first.y, up)};
          box->last = {std::max(box->last.x, x), std::max(box->last.y, up)};
        }
    return n;
  };
  Imgbox box{};
  ASSERT_EQ(yellow_pixels(&box), 0);
  EXPECT_EQ(run(CMD_SPOT_CENTER_LASSO_TEST, w, click), 0);
  EXPECT_GT(yellow_pixels(&box), 10);
  // Round the clicked spot.
  EXPECT_LT(box.first.x, click.x);
  EXPECT_GT(box.last.x, click.x);
  EXPECT_LT(box.first.y, click.y);
  EXPECT_GT(box.last.y, click.y);
  const PeakAnalysisSpot* spot = d->mEngine().mFindNearestSpot(a, nullptr);
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot->mLasso(), nullptr) << "nothing stored";
  EXPECT_EQ(run(CMD_SPOT_CENTER_PEAK_TEST, w, click), 0);
}


TEST_F(SpotCenterDialog, TestLassosAreTracedOnEveryRedrawAndLassosOnlyDrawn) {
  Gvrwin* w = nullptr;
  CSpotCenterPanel* d = openOnGel(&w);
  ASSERT_NE(d, nullptr);
  press(d, SCP_TEST);
  PeakAnalysis& engine = d->mEngine();
  ASSERT_GE(engine.mSpotCount(), 2u);
  auto traced = [&] {
    int n = 0;
    for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it) n += (*it)->mLasso() != nullptr;
    return n;
  };
  check(d, SCP_SPOT_LASSOS, true);
  settle();
  EXPECT_EQ(traced(), 0) << "the stored lassos are only drawn";
  check(d, SCP_SPOT_TEST_LASSOS, true);
  settle();
  EXPECT_EQ(traced(), int(engine.mSpotCount())) << "every drawn spot traced";
  // Each redraw traces again, to the same outline.
  const CLasso* before = (*engine.mSpotsBegin())->mLasso();
  const CLasso first(*before);
  skel_redraw_all(w);
  settle();
  const CLasso* after = (*engine.mSpotsBegin())->mLasso();
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(*after == first);
  EXPECT_GT(tagPixelsNear(w, LASSO_TEST_TAG, windowPoint(w, 50, 40), 400), 20) << "drawn in their colour";
}

}  // namespace
