// The distortion mesh display: the master's regular grid and a member's
// grid carried through its matches, drawn where SciPy's piecewise linear
// interpolation over the same pairs puts the bent lines (within a pixel,
// and nothing elsewhere); the display going on and off on the experiment
// window's gels and staying one per window; the refusal without gel spots;
// the settings read back and the properties panel's sliders, Default and
// Apply; and the clamp of hand-edited counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/display_settings.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "foundation/file_utils.h"
#include "matching/spot_match_list.h"
#include "panels/choosers.h"
#include "panels/sliders_gauges.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/window_test_util.h"
#include "viewing/tools/distortion_mesh_display.h"
#include "viewing/tools/viewing_tools_install.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

using gvmatch::SyntheticPair;
using gvmatch::TestSpot;

// The gels' frame and the master's image: 86 mm square, so 860 world units.
constexpr float kMdxFrame = 1000;
constexpr float kMdxImageMm = 86;
constexpr double kMdxImageWorld = kMdxImageMm * 10;
constexpr int kMdxSpots = 300;
// Within a pixel: the 3 x 3 pixels around a point on a line.
constexpr int kMdxNear = 1;
// How far a drawn pixel may lie from the lines, and from a node (its
// circle), in pixels.
constexpr double kMdxLineReach = 2.0;
constexpr double kMdxNodeReach = kMeshNodeRadiusCap + 2.0;

struct MdxPoint {
  double x, y;
};

double mdx_segment_distance(const MdxPoint& p, const MdxPoint& a, const MdxPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

class MeshDisplayTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    saved_paths_ = install_paths();
    install_paths().user_prm_dir = dir_.mkdir("user.prm");
    viewing_tools_install_services();
    skel_register_function_table();
    wtest::resetColors();
    wtest::ensureFonts();
  }
  void TearDown() override {
    install_paths() = saved_paths_;
    MatchingExperimentTest::TearDown();
  }

  std::string settings_path() const { return path_join(install_paths().user_prm_dir, DISPLAY_SETTINGS_FILE); }

  // A master, member 1 the master under the pair's bends matched by the
  // truth, member 2 of the same gel without a single match. Spots on the
  // image's corners keep every node inside the pairs' hull.
  void experiment() {
    make_experiment();
    SyntheticPair pair(kMdxSpots, 17, 0.05, 0.05, kMdxFrame, kMdxFrame);
    for (float x : {0.0f, float(kMdxImageWorld)})
      for (float y : {0.0f, float(kMdxImageWorld)}) {
        pair.truth.push_back(int(pair.b.size()));
        pair.a.push_back(TestSpot{x, y});
        pair.b.push_back(SyntheticPair::warp(TestSpot{x, y}));
      }
    master_ = add_master(pair.a, kMdxFrame, kMdxFrame);
    master_->img_size_x = master_->img_size_y = kMdxImageMm;
    member_ = add_member(pair.b, kMdxFrame, kMdxFrame);
    unmatched_ = add_member(pair.b, kMdxFrame, kMdxFrame);
    SpotMatchList* list = list_of(member_);
    for (std::size_t i = 0; i < pair.truth.size(); ++i)
      if (pair.truth[i] >= 0) list->mSetMatch(int(i), pair.truth[i], SPOT_MATCH_ENGINE, 1);
    list_of(unmatched_);
    show(3);
  }
  SpotMatchList* list_of(GelSpots* spots) {
    SpotMatchList* list = set_->mGetOrCreateMasterMatchList(spots, SPOT_MATCH_LIST_CREATE);
    EXPECT_NE(list, nullptr);
    if (list && list->mGetCount() < master_->totspots) list->mResize(master_->totspots);
    return list;
  }
  static CDistortionMeshEventHandler* display(Gvrwin* w) {
    return dynamic_cast<CDistortionMeshEventHandler*>(w->mFindEventHandlerObject(nullptr, MSWIN_CMD_SHOW_MESH));
  }
  // The regular grid's node: the centre of cell (r, c) of the image.
  static MdxPoint regular_node(int r, int c, int rows, int columns) {
    return {kMdxImageWorld / columns * (c + 0.5), kMdxImageWorld / rows * (r + 0.5)};
  }
  // SciPy's positions of the points on member 1, through the pairs the
  // mapper takes (valid spots on both sides, no manual match).
  std::vector<MdxPoint> scipy_nodes(const std::vector<MdxPoint>& queries, std::string* why, bool* missing) {
    SpotMatchList* list = set_->mGetMasterMatchList(1);
    std::ostringstream in;
    in.precision(9);
    for (int i = 0; i < master_->totspots; ++i) {
      const int j = list->mGetMatch(i);
      if (!master_->mIsValidSpot(i) || j < 0 || j >= member_->totspots || !member_->mIsValidSpot(j) ||
          list->mGetKind(i) == SPOT_MATCH_MANUAL)
        continue;
      in << "p " << master_->xcrd[i] << " " << master_->ycrd[i] << " " << member_->xcrd[j] << " "
         << member_->ycrd[j] << "\n";
    }
    for (const MdxPoint& q : queries) in << "q " << q.x << " " << q.y << "\n";
    std::string out;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("testing/scipy_linear_map.py"), "map", in.str(), &out, why);
    *missing = status == pyrun::kUnavailable;
    std::vector<MdxPoint> nodes;
    std::istringstream lines(out);
    std::string u, v;
    while (lines >> u >> v) nodes.push_back({std::stod(u), std::stod(v)});
    return nodes;
  }
  // Draws the display into a bitmap one pixel a world unit, and checks it
  // against the expected grid of nodes (row-major): every line between
  // neighbours is drawn within a pixel of where it goes, and no pixel of
  // the mesh's colour lies off the lines and the nodes' circles.
  void expect_grid(CDistortionMeshEventHandler* h, const std::vector<MdxPoint>& world_nodes, int rows, int columns,
                   plat::Rgb colour) {
    wtest::Canvas canvas{int(kMdxFrame), int(kMdxFrame)};
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    h->draw(nullptr, canvas.g, Imgbox{{0, 0}, {canvas.width - 1, canvas.height - 1}}, 1);
    std::vector<MdxPoint> nodes;
    for (const MdxPoint& n : world_nodes) {
      const CWindowPoint p(CRealPoint(float(n.x), float(n.y)), canvas.g->view);
      nodes.push_back({double(p.m_x), double(p.m_y)});
    }
    std::vector<std::pair<MdxPoint, MdxPoint>> lines;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const MdxPoint& n = nodes[std::size_t(r * columns + c)];
        if (c + 1 < columns) lines.push_back({n, nodes[std::size_t(r * columns + c + 1)]});
        if (r + 1 < rows) lines.push_back({n, nodes[std::size_t((r + 1) * columns + c)]});
      }
    auto near_colour = [&](int x, int y) {
      for (int dy = -kMdxNear; dy <= kMdxNear; ++dy)
        for (int dx = -kMdxNear; dx <= kMdxNear; ++dx)
          if (canvas.is(x + dx, y + dy, colour)) return true;
      return false;
    };
    int missed = 0, sampled = 0;
    for (const auto& [a, b] : lines)
      for (int k = 1; k < 10; ++k) {
        const double t = k / 10.0;
        ++sampled;
        if (!near_colour(int(std::lround(a.x + t * (b.x - a.x))), int(std::lround(a.y + t * (b.y - a.y))))) ++missed;
      }
    EXPECT_EQ(missed, 0) << "of " << sampled << " points on the lines";
    int stray = 0, drawn = 0;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.width; ++x) {
        if (!canvas.is(x, y, colour)) continue;
        ++drawn;
        const MdxPoint p{double(x), double(y)};
        const bool on_line = std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
          return mdx_segment_distance(p, l.first, l.second) <= kMdxLineReach;
        });
        const bool on_node = std::any_of(nodes.begin(), nodes.end(), [&](const MdxPoint& n) {
          return std::hypot(p.x - n.x, p.y - n.y) <= kMdxNodeReach;
        });
        if (!on_line && !on_node) ++stray;
      }
    EXPECT_GT(drawn, sampled);
    EXPECT_EQ(stray, 0) << "of " << drawn << " pixels in the mesh's colour";
  }
  // Pixels of the colour in a window as the screen shows it.
  static int shown(Gvrwin* w, plat::Rgb colour) {
    settle();
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) n += s.pixel(x, y, *gfx_palette()) == colour;
    return n;
  }

  GelSpots* master_ = nullptr;
  GelSpots* member_ = nullptr;
  GelSpots* unmatched_ = nullptr;

 private:
  InstallPaths saved_paths_;
};

// ---- the grids ----

// The master shows the regular grid of cell centres, member 1 that grid
// carried through its matches exactly where SciPy's LinearNDInterpolator
// over the same pairs puts it; the member without matches shows none.
TEST_F(MeshDisplayTest, TheMasterShowsTheRegularGridAndAMemberTheGridBentThroughItsMatches) {
  experiment();
  ASSERT_EQ(run(MSWIN_CMD_SHOW_MESH, 0), 0);
  CDistortionMeshEventHandler* on_master = display(tiles_[0]);
  CDistortionMeshEventHandler* on_member = display(tiles_[1]);
  CDistortionMeshEventHandler* on_unmatched = display(tiles_[2]);
  ASSERT_TRUE(on_master && on_member && on_unmatched);
  EXPECT_EQ(on_master->mMember(), 0);
  EXPECT_EQ(on_member->mMember(), 1);
  EXPECT_EQ(on_unmatched->mMember(), 2);
  EXPECT_EQ(on_member->mExperiment(), set_.get());
  EXPECT_EQ(on_unmatched->mMesh(), nullptr) << "a member without matches has no mesh";
  ASSERT_NE(on_master->mMesh(), nullptr);
  ASSERT_NE(on_member->mMesh(), nullptr);
  const int rows = kMeshCountDefault, columns = kMeshCountDefault;
  EXPECT_EQ(on_member->mMesh()->mRows(), rows);
  EXPECT_EQ(on_member->mMesh()->mColumns(), columns);
  EXPECT_EQ(on_member->mMesh()->mColor(), ColorSpec::mFromTag(kMeshColorTag));

  std::vector<MdxPoint> regular;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) regular.push_back(regular_node(r, c, rows, columns));
  const plat::Rgb colour = wtest::tagColor(kMeshColorTag);
  {
    SCOPED_TRACE("master");
    expect_grid(on_master, regular, rows, columns, colour);
  }
  std::string why;
  bool missing = false;
  const std::vector<MdxPoint> bent = scipy_nodes(regular, &why, &missing);
  if (missing) GTEST_SKIP() << why;
  ASSERT_EQ(bent.size(), regular.size()) << why;
  double moved = 0;
  for (std::size_t k = 0; k < bent.size(); ++k) {
    ASSERT_FALSE(std::isnan(bent[k].x)) << "node " << k << " outside the pairs' hull";
    const CRealPoint node = on_member->mMesh()->mGetNode(int(k) / columns, int(k) % columns);
    EXPECT_NEAR(node.m_x, bent[k].x, 2e-3) << "node " << k;
    EXPECT_NEAR(node.m_y, bent[k].y, 2e-3) << "node " << k;
    moved = std::max(moved, std::hypot(bent[k].x - regular[k].x, bent[k].y - regular[k].y));
  }
  EXPECT_GT(moved, 10) << "the member's grid should be bent well away from the master's";
  SCOPED_TRACE("member");
  expect_grid(on_member, bent, rows, columns, colour);
}

// On, again (still one display a window), off as the tool strip and the
// menu take it off (by its code), and on: what the gel windows draw follows.
TEST_F(MeshDisplayTest, TheDisplayGoesOnEveryGelWindowOnceAndComesOffAgain) {
  experiment();
  const plat::Rgb colour = wtest::tagColor(kMeshColorTag);
  std::vector<int> before;
  for (Gvrwin* t : tiles_) before.push_back(shown(t, colour));
  ASSERT_EQ(run(MSWIN_CMD_SHOW_MESH, 1), 0);
  std::vector<CDistortionMeshEventHandler*> first;
  for (Gvrwin* t : tiles_) first.push_back(display(t));
  ASSERT_EQ(run(MSWIN_CMD_SHOW_MESH, 2), 0);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(first[i], nullptr);
    EXPECT_EQ(display(tiles_[i]), first[i]) << "the window keeps its display";
    int handlers = 0;
    for (HandlerEntry* e : tiles_[i]->mDrawHandlers())
      if (e->owner == first[i]) ++handlers;
    EXPECT_EQ(handlers, 1);
  }
  EXPECT_GT(shown(tiles_[0], colour), before[0] + 500) << "the master's grid";
  EXPECT_GT(shown(tiles_[1], colour), before[1] + 500) << "the member's grid";
  EXPECT_EQ(shown(tiles_[2], colour), before[2]) << "no mesh without matches";
  for (Gvrwin* t : tiles_) {
    t->mRemoveHandlerObject(nullptr, MSWIN_CMD_SHOW_MESH);
    // What is left on the screen goes; the window's own drawing follows.
    vgi_clear(t->gc, TAG_FIXED_BLACK);
    skel_redraw_all(t);
  }
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    EXPECT_EQ(display(tiles_[i]), nullptr);
    EXPECT_EQ(shown(tiles_[i], colour), before[i]) << i;
  }
  ASSERT_EQ(run(MSWIN_CMD_SHOW_MESH, 0), 0);
  EXPECT_GT(shown(tiles_[1], colour), before[1] + 500);
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(MeshDisplayTest, WithoutGelSpotsInTheGroupTheCommandSaysSo) {
  experiment();
  Gvrwin* lone = window(0, 0, 300, 300, 0x1, WT_DOCUMENT);
  WindowGroup* g = lone->mTileGroup({{0, 0}, {300, 300}}, 1, 2, false, 0, WT_TILE);
  ASSERT_NE(g, nullptr);
  settle();
  CommandRecord c{};
  c.code = MSWIN_CMD_SHOW_MESH;
  c.window = g->mMember(0);
  c.group = g;
  EXPECT_EQ(cmd_show_distortion_mesh(&c), -1);
  EXPECT_EQ(alert_texts(), (std::vector<std::string>{"Unable to display distortion mesh. / There are no gelspots files open."}));
  EXPECT_EQ(display(g->mMember(0)), nullptr);
}

// ---- the settings ----

// Counts of a hand-edited section are kept to 5..40 before a grid is made
// (the mesh refuses fewer than two rows, and a huge count fails
// allocating); one that is no number leaves the default.
TEST_F(MeshDisplayTest, HandEditedCountsAreKeptInsideTheDialogsRange) {
  experiment();
  const struct {
    const char* stored;
    int count;
  } cases[] = {{"4", 5}, {"5", 5}, {"40", 40}, {"41", 40}, {"-1", 5}, {"abc", 10}, {"2000000000", 40}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stored);
    ASSERT_TRUE(write_file_text(settings_path(), std::string("[DistortionMesh]\nwidth = ") + k.stored +
                                                     "\nheight = " + k.stored + "\ncolor = 0\n"));
    const MeshDisplaySettings s = mesh_display_load_settings();
    EXPECT_EQ(s.rows, k.count);
    EXPECT_EQ(s.columns, k.count);
    CDistortionMeshEventHandler master(MSWIN_CMD_SHOW_MESH, set_.get(), 0);
    ASSERT_NE(master.mMesh(), nullptr);
    EXPECT_EQ(master.mMesh()->mRows(), k.count);
    EXPECT_EQ(master.mMesh()->mColumns(), k.count);
    CDistortionMeshEventHandler member(MSWIN_CMD_SHOW_MESH, set_.get(), 1);
    ASSERT_NE(member.mMesh(), nullptr);
    EXPECT_EQ(member.mMesh()->mRows(), k.count);
    CDistortionMeshPropertiesPanel panel(PlacementDesc{});
    EXPECT_EQ(panel.m_height, k.count);
    EXPECT_EQ(panel.m_width, k.count);
  }
  // Asked for directly, the mesh still refuses.
  EXPECT_EQ(mesh_display_clamp_count(1), kMeshCountMin);
  EXPECT_EQ(mesh_display_clamp_count(std::numeric_limits<int>::max()), kMeshCountMax);
}

TEST(MeshDisplaySliders, TheSlidersRunFromFortyAtSmallToFiveAtLarge) {
  const struct {
    float value;
    int count;
  } to_count[] = {{0.0f, 40}, {1.0f, 5}, {0.5f, 22}, {0.25f, 31}};
  for (const auto& k : to_count) EXPECT_EQ(mesh_display_count_of_slider(k.value), k.count) << k.value;
  const struct {
    int count;
    float value;
  } to_slider[] = {{40, 0.0f}, {5, 1.0f}, {10, 1.0f - 5.0f / 35}};
  for (const auto& k : to_slider) EXPECT_FLOAT_EQ(mesh_display_slider_of_count(k.count), k.value) << k.count;
}

// A panel that does what a user does once it shows, one step at a time:
// each step's event is sent once the one before was handled, and a slider
// is moved to its place after the panel has shown the counts again (as a
// hand on the knob would).
class ScriptedMeshProperties : public CDistortionMeshPropertiesPanel {
 public:
  struct Step {
    int32_t ident;
    float slider = -1;  // moved there first when not negative
  };
  explicit ScriptedMeshProperties(std::vector<Step> steps)
      : CDistortionMeshPropertiesPanel(PlacementDesc{}), steps_(std::move(steps)) {}
  void mAfterOpen() override {
    opened_height_slider = panel_get_slider_value(mGetRecord(), kHeightSlider);
    opened_width_slider = panel_get_slider_value(mGetRecord(), kWidthSlider);
    mNext();
  }
  void mUpdateControls() override {
    CDistortionMeshPropertiesPanel::mUpdateControls();
    if (pending_ >= 0 && mGetRecord()) panel_set_slider_value(mGetRecord(), pending_ident_, pending_);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override {
    if (const pel* swatch = event.ident == kApply ? mGetRecord()->mFindPel(kColorSwatch) : nullptr)
      swatch_at_apply = swatch->color[0];
    const int result = CDistortionMeshPropertiesPanel::mOnControlEvent(event, placement);
    if (event.ident == kColorChoose) colors_after_choosing.push_back(m_color);
    if (result == PANEL_GO_ON) mNext();
    return result;
  }
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override {
    const int result = CDistortionMeshPropertiesPanel::mOnSliderEvent(event, placement);
    mNext();
    return result;
  }
  bool mChooseColor() override {
    if (real_chooser) return CDistortionMeshPropertiesPanel::mChooseColor();
    m_color = ColorSpec::mFromTag(chosen_tag);
    return true;
  }
  int chosen_tag = 221;
  // The colour chooser itself, answered on the screen.
  bool real_chooser = false;
  ColorSpec swatch_at_apply{};
  std::vector<ColorSpec> colors_after_choosing;
  float opened_height_slider = -1, opened_width_slider = -1;

 private:
  void mNext() {
    pending_ = -1;
    if (next_ >= steps_.size()) return;
    const Step s = steps_[next_++];
    if (s.slider >= 0) {
      pending_ = s.slider;
      pending_ident_ = s.ident;
      panel_set_slider_value(mGetRecord(), s.ident, s.slider);
    }
    panel_push_event(mGetRecord(), s.slider >= 0 ? CE_PART : CE_ACTION, nullptr, 0, s.ident, 0);
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  float pending_ = -1;
  int32_t pending_ident_ = 0;
};

// Without the section the display is 10 x 10 in tag 207; the sliders and
// the chosen colour go into the section on Apply, Cancel keeps it, and
// Default with Apply writes 10, 10 and tag 207's colour; a stored 40 puts
// its slider at the small end.
TEST_F(MeshDisplayTest, ThePropertiesWriteTheSectionThatTheDisplayReadsBack) {
  {
    const MeshDisplaySettings none = mesh_display_load_settings();
    EXPECT_EQ(none.rows, 10);
    EXPECT_EQ(none.columns, 10);
    EXPECT_EQ(none.color, ColorSpec::mFromTag(kMeshColorTag));
  }
  using K = CDistortionMeshPropertiesPanel;
  {
    ScriptedMeshProperties p({{K::kHeightSlider, 0.0f}, {K::kWidthSlider, 1.0f}, {K::kColorChoose}, {K::kApply}});
    EXPECT_EQ(p.mRunModal(0), K::kApplied);
    EXPECT_NEAR(p.opened_height_slider, mesh_display_slider_of_count(10), 0.011);
  }
  DisplaySettings stored(kMeshDisplaySection, DISPLAY_KIND_MESH);
  ASSERT_TRUE(stored.mLoad());
  EXPECT_EQ(stored.m_height, 40);
  EXPECT_EQ(stored.m_width, 5);
  EXPECT_EQ(stored.m_colorSpec, ColorSpec::mFromTag(221));
  const MeshDisplaySettings back = mesh_display_load_settings();
  EXPECT_EQ(back.rows, 40);
  EXPECT_EQ(back.columns, 5);
  EXPECT_EQ(back.color, ColorSpec::mFromTag(221));
  {
    ScriptedMeshProperties p({{K::kWidthSlider, 0.5f}, {K::kCancel}});
    EXPECT_EQ(p.mRunModal(0), PANEL_RESULT_CLOSED);
    EXPECT_NEAR(p.opened_height_slider, 0.0f, 1e-6) << "a stored 40 sits at the small end";
    EXPECT_NEAR(p.opened_width_slider, 1.0f, 1e-6);
  }
  EXPECT_EQ(mesh_display_load_settings().columns, 5) << "Cancel wrote nothing";
  {
    ScriptedMeshProperties p({{K::kDefault}, {K::kApply}});
    EXPECT_EQ(p.mRunModal(0), K::kApplied);
  }
  DisplaySettings reset(kMeshDisplaySection, DISPLAY_KIND_MESH);
  ASSERT_TRUE(reset.mLoad());
  EXPECT_EQ(reset.m_width, 10);
  EXPECT_EQ(reset.m_height, 10);
  EXPECT_EQ(reset.m_colorSpec, ColorSpec::mFromTag(kMeshColorTag));
}

// The "..." beside the swatch opens the colour chooser; the swatch clicked
// there becomes the mesh's colour, shown in the swatch and stored on Apply.
TEST_F(MeshDisplayTest, TheColourComesFromTheColourChooser) {
  using K = CDistortionMeshPropertiesPanel;
  constexpr int kPick = 3;
  const int tag = COLOR_CHOOSER_TAGS[kPick];
  ASSERT_NE(tag, kMeshColorTag);
  // The chooser's swatch idents are the dialog's own numbers too: the
  // chooser is the open panel with the swatch and without the dialog's
  // Apply.
  auto chooser = []() -> pnl* {
    for (pnl* q : panel_live_panels())
      if (q->window && pnl_find(q, COLOR_CHOOSER_FIRST_IDENT + kPick) && !pnl_find(q, K::kApply)) return q;
    return nullptr;
  };
  ScriptedMeshProperties p({{K::kColorChoose}, {K::kApply}});
  bool chooser_shown = false;
  // Shown over the dialog once its own modal run has started.
  const int depth = gfx_cursor_depth();
  atest::when([&] { return chooser() != nullptr && gfx_cursor_depth() >= depth + 2; }, [&] {
    chooser_shown = true;
    plat::headless::click(atest::middle_in(chooser(), COLOR_CHOOSER_FIRST_IDENT + kPick));
  });
  p.real_chooser = true;
  EXPECT_EQ(p.mRunModal(0), K::kApplied);
  EXPECT_TRUE(chooser_shown);
  ASSERT_EQ(p.colors_after_choosing.size(), 1u);
  EXPECT_EQ(p.m_color, ColorSpec::mFromTag(tag));
  EXPECT_EQ(p.swatch_at_apply, ColorSpec::mFromTag(tag)) << "the swatch shows the chosen colour";
  EXPECT_EQ(mesh_display_load_settings().color, ColorSpec::mFromTag(tag));
}

// "Set Distortion Mesh Properties" on a gel window: the dialog's Apply
// stores the sliders' counts and the meshes on display are made anew with
// them (the display is switched on where it was not).
TEST_F(MeshDisplayTest, ApplyingThePropertiesRebuildsTheMeshesOnDisplay) {
  experiment();
  ASSERT_EQ(run(MSWIN_CMD_SHOW_MESH, 0), 0);
  tiles_[2]->mRemoveHandlerObject(nullptr, MSWIN_CMD_SHOW_MESH);
  ASSERT_NE(display(tiles_[1]), nullptr);
  ASSERT_EQ(display(tiles_[1])->mMesh()->mRows(), 10);
  using K = CDistortionMeshPropertiesPanel;
  bool opened = false;
  atest::once_running([&opened] {
    pnl* p = atest::top_panel();
    opened = p && pnl_find(p, K::kHeightSlider) && pnl_find(p, K::kApply);
    if (!opened) return;
    panel_set_slider_value(p, K::kHeightSlider, 0.0f);
    panel_push_event(p, CE_PART, nullptr, 0, K::kHeightSlider, 0);
    atest::when([] { return true; }, [] { plat::headless::click(atest::middle_of(K::kApply)); });
  });
  ASSERT_EQ(run(MSWIN_CMD_MESH_PROPERTIES, 1), 0);
  EXPECT_TRUE(opened) << "the dialog did not show";
  const MeshDisplaySettings stored = mesh_display_load_settings();
  EXPECT_EQ(stored.rows, 40);
  EXPECT_EQ(stored.columns, 10);
  for (int t : {0, 1}) {
    SCOPED_TRACE(t);
    ASSERT_NE(display(tiles_[std::size_t(t)]), nullptr);
    ASSERT_NE(display(tiles_[std::size_t(t)])->mMesh(), nullptr);
    EXPECT_EQ(display(tiles_[std::size_t(t)])->mMesh()->mRows(), 40);
    EXPECT_EQ(display(tiles_[std::size_t(t)])->mMesh()->mColumns(), 10);
  }
  ASSERT_NE(display(tiles_[2]), nullptr) << "Apply shows the display on every gel";
  EXPECT_EQ(display(tiles_[2])->mMesh(), nullptr);
}

}  // namespace
