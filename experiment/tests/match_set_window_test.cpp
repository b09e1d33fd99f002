// The experiment window on the headless screen, with an experiment of real
// gels in the workset (a scan, a gel image and gel spots each, made in the
// forms laboratories store them): the grid it opens in, the gels the
// display preferences choose, the recorded layout put back or dropped and
// kept across tools that rearrange the window, the tool strip and its
// toggles, the layout and tools through the experiment file, paging the
// members, centring and showing the match at a master spot, and the menu
// commands that reach them. A picture of the grid is left in the test
// output.
#include "experiment/files/match_set_window.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "detection/spot_attributes.h"
#include "detection/spot_crosshairs.h"
#include "detection/tests/gel_window_fixture.h"
#include "experiment/match_set.h"
#include "experiment/match_set_io.h"
#include "matching/match_display_tools.h"
#include "matching/matching_commands.h"
#include "overlays/document_window_tools.h"
#include "overlays/overlays_install.h"
#include "platform/png_writer.h"
#include "security/audit_install.h"
#include "shell/item_list.h"
#include "testing/synthetic_gels.h"
#include "testing/test_output.h"
#include "viewing/configure_subwindows.h"
#include "viewing/subwindow_experiment.h"
#include "viewing/view_commands.h"
#include "viewing/viewing_install.h"
#include "window/graphics/color_table.h"
#include "window/images/image_view.h"
#include "window/skmenu/skmenu.h"
#include "workset/items/item_commands.h"
#include "workset/services/program_answers.h"

namespace mswtest {

using gvtest::GelForm;

static_assert(std::bit_cast<uint32_t>(kMswinExactScale) == 0x3F892492u);

// The experiment item as far as the window needs it: it holds the
// experiment and hands its window operations to it.
class ExperimentItem : public WsFileItem {
 public:
  ExperimentItem(MatchSet* set, const char* name) : WsFileItem(WS_KIND_EXPERIMENT, 1, name, 1, 1, 1, 0), set_(set) {}
  MatchSet* mGetMatchSet() const override { return set_; }
  void mExperimentViewHook(Gvrwin* document) override { mset_show_next_members(set_, document); }
  void mUpdateWindowTools() override { mset_configure_subwindows(set_); }
  void mCollectFiles(WsItemList& list, bool recurse, int display) override {
    mset_collect_files(set_, list, recurse, display != 0);
  }
  void forget() { set_ = nullptr; }

 private:
  MatchSet* set_;
};

// The program's command services, with the alerts written down.
struct WindowCommands : WsProgramCommands {
  std::vector<std::string> alerts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    alerts.push_back(std::string(message ? message : "") + (detail ? std::string("|") + detail : ""));
  }
};

// "Show Match" as the tests see it run.
struct ShownMatch {
  Gvrwin* window;
  Crdloc real;
};
std::vector<ShownMatch> g_shown_matches;
int record_show_match(CommandRecord* r) {
  g_shown_matches.push_back({r->window, r->real});
  return 0;
}

constexpr int kGelWidth = 240, kGelHeight = 300;
constexpr float kMmPerPixel = 0.1f;

struct GelItems {
  WsScnFileItem* scan = nullptr;
  WsGimFileItem* gim = nullptr;
  WsGspFileItem* gsp = nullptr;
};

// The item a window's current slot shows.
Wsitem* shown(Gvrwin* w) { return w ? w->mGetSlot(SLOT_CURRENT)->item : nullptr; }

class ExperimentWindow : public gwtest::GelWindowTest {
 protected:
  void SetUp() override {
    GelWindowTest::SetUp();
    // The items' audit trails are the real ones: this program has them
    // (the workset's stand-in is a class of the same name).
    audit_install_services();
    app_set_commands(&commands);
    // The program's defaults.
    shell.prefs = {{kMswinPrefAutoAllSame, "1"},
                   {kMswinPrefSaveLayout, "1"},
                   {kMswinPrefShowScans, "1"},
                   {kMswinPrefShowImages, "0"}};
    // The tool strip's buttons find their commands in the program's menus.
    skmenu_init(skmenu_main_bar());
    viewing_install_services();
    overlays_install_services();
    match_set_window_install();
    build_function_table({{MCMD_SHOW_MATCH, &record_show_match, 0, 0, 0}});
    g_shown_matches.clear();
  }
  void TearDown() override {
    if (ConfigureMsetSubwindows* p = ConfigureMsetSubwindows::mOpenPanel()) p->mClose();
    close_experiments();
    sets_.clear();
    subwindow_set_experiment(nullptr);
    ws_set_subwindow_configurator(nullptr);
    document_tool_set_services(nullptr);
    GelWindowTest::TearDown();
  }

  // Closes every window; an experiment's last window closes its items,
  // which then no longer hand anything to their experiment.
  void close_experiments() {
    for (ExperimentItem* item : items_) item->forget();
    items_.clear();
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
  }

  // A gel of the generator in a laboratory's form: the scan as stored, the
  // gel image as positive 16-bit values, gel spots fitted at the spots.
  GelItems add_gel(Wsitem* parent, const std::string& name, GelForm form, uint64_t seed) {
    const gvtest::SyntheticGel made =
        gvtest::makeSyntheticGel(gvtest::syntheticGelAtDensity(kGelWidth, kGelHeight, 1500, seed));
    const gvtest::SyntheticGel stored = gvtest::convertSyntheticGel(made, form);
    auto* node = new Wsitem(WS_KIND_GEL, 0, name, 1, 1, 1, 0);
    node->mAppendTo(parent);
    GelItems g;
    const bool eight = stored.bits == 8;
    std::unique_ptr<ScanImage> s(scn_new(kGelWidth, kGelHeight, eight ? 1 : 2, kGelWidth * kMmPerPixel,
                                         kGelHeight * kMmPerPixel));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (std::size_t i = 0; i < stored.pixels.size(); ++i) {
      if (eight)
        s->pix8[i] = uint8_t(stored.pixels[i]);
      else
        s->pix16[i] = stored.pixels[i];
    }
    s->mReleasePixels(true, true);
    g.scan = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    g.scan->mAppendTo(node);
    auto* picture = new GelImage(kGelWidth, kGelHeight, kGelWidth * kMmPerPixel, kGelHeight * kMmPerPixel);
    g.gim = new WsGimFileItem(picture, GIM_SUB_OF_SCAN, name, 1, 1, 1, WS_CREATE_NEW);
    g.gim->mAppendTo(node);
    g.gim->mBuildFileName(true);
    EXPECT_EQ(picture->mAllocPixels(), 0);
    picture->mClaimPixels(false);
    std::copy(made.pixels.begin(), made.pixels.end(), picture->pixels);
    picture->mReleasePixels(true, false);
    g.gsp = gsp_item_from_detection(g.gim);
    if (!g.gsp) return g;
    GelSpots* gs = g.gsp->mGetGelSpots();
    const int n = int(made.spots.size());
    if (gs->mAllocSpotArrays(n, 0) < 0) return g;
    gs->totspots = int16_t(n);
    CRealPoint origin, one;
    picture->mPixelToReal(0, 0, &origin.m_x, &origin.m_y);
    picture->mPixelToReal(1, 1, &one.m_x, &one.m_y);
    for (int i = 0; i < n; ++i) {
      const gvtest::SyntheticSpot& sp = made.spots[std::size_t(i)];
      gs->xcrd[i] = gs->orig_xcrd[i] = float(origin.m_x + sp.x * (one.m_x - origin.m_x));
      gs->ycrd[i] = gs->orig_ycrd[i] = float(origin.m_y + sp.y * (one.m_y - origin.m_y));
      gs->set[i] = GSP_NORMAL | GSP_VALID | GSP_NO_DATA | GSP_UNFIT;
      gs->match_link[i] = kGspMatchLinkFill;
      gs->match_code[i] = kGspMatchCodeFill;
      gs->comb_link[i] = -1;
    }
    EXPECT_EQ(gsp_fit_gaussians(g.gim, gs, nullptr, GSP_FIT_PENDING), n);
    gsp_build_xindex(gs);
    return g;
  }

  static void link(MatchSetMember& m, const GelItems& g, int number) {
    m.mSetScanItem(g.scan);
    m.mSetGimItem(g.gim);
    m.mSetGspItem(g.gsp);
    for (Wsitem* item : {static_cast<Wsitem*>(g.scan), static_cast<Wsitem*>(g.gim), static_cast<Wsitem*>(g.gsp)})
      if (item) item->mSetItemKey(number);
  }

  // An experiment of a master and members, the gels in the forms given
  // (the master first). Named against their order, so that only the item
  // keys put the gels in member order.
  MatchSet& make(const std::vector<GelForm>& forms, const char* name = "Liver study") {
    sets_.push_back(std::make_unique<MatchSet>(false));
    MatchSet& set = *sets_.back();
    auto* item = new ExperimentItem(&set, name);
    item->mAttachToRoot(false);
    items_.push_back(item);
    set.m_item = item;
    gels_.clear();
    for (std::size_t n = 0; n < forms.size(); ++n) {
      const std::string gel_name = std::string(name) + " gel " + char('Z' - n);
      gels_.push_back(add_gel(item, gel_name, forms[n], 11 + n));
      if (n == 0) {
        set.m_master = std::make_unique<MatchSetMaster>(&set);
        link(*set.m_master, gels_.back(), 0);
        set.m_master->m_name = gel_name;
      } else {
        MatchSetMember* m = set.mAppendMember(std::make_unique<MatchSetMember>(&set));
        link(*m, gels_.back(), int(n));
        m->m_name = gel_name;
      }
    }
    return set;
  }
  // A master (16-bit, bright spots) and four members as scanners give them.
  MatchSet& make_five() {
    return make({GelForm::Bits16, GelForm::Bits8, GelForm::Bits12In16, GelForm::Dark16, GelForm::Dark8});
  }

  // Every window painted: a grid of gels sends more than one round of
  // events.
  static void settle_all() {
    for (int round = 0; round < 16; ++round) settle();
  }
  static WindowGroup* group_of(MatchSet& set) {
    Gvrwin* w = set.mGetDisplayWindow(false);
    return w ? w->mGetGroup() : nullptr;
  }
  static Gvrwin* sub(MatchSet& set, int i) {
    WindowGroup* g = group_of(set);
    return g ? g->mMember(i) : nullptr;
  }
  // What each sub-window shows, as member number and item kind ("1/6"),
  // "-" for nothing.
  static std::vector<std::string> layout(MatchSet& set) {
    std::vector<std::string> out;
    WindowGroup* g = group_of(set);
    for (int i = 0; g && i < g->mCount(); ++i) {
      Wsitem* item = shown(g->mMember(i));
      out.push_back(item ? std::to_string(set.mFindMemberByItem(item)) + "/" + std::to_string(item->mType()) : "-");
    }
    return out;
  }
  static std::vector<CDocumentWindowTool> tools_of(Gvrwin* w) {
    CDocumentWindowToolVec v;
    if (w) w->mGetDocumentTools(&v);
    return v.tools;
  }

  WindowCommands commands;
  // Keeps an experiment's items when a test closes its window (closing the
  // last window of a document closes the document).
  wstest::Claimant keeper{"test"};
  std::vector<std::unique_ptr<MatchSet>> sets_;
  std::vector<ExperimentItem*> items_;
  std::vector<GelItems> gels_;
};

using Layout = std::vector<std::string>;

// ---- opening ----

TEST_F(ExperimentWindow, AMasterAndFourMembersOpenInTwoRowsOfThreeWithTheLastEmpty) {
  MatchSet& set = make_five();
  Gvrwin* first = set.mShowWindow(nullptr, kMswinClaimKind);
  settle_all();
  Gvrwin* doc = set.mGetDisplayWindow(false);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(shown(doc), set.m_item);
  WindowGroup* g = doc->mGetGroup();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->rows, 2);
  EXPECT_EQ(g->columns, 3);
  EXPECT_EQ(first, g->mMember(0));
  // The gels by their item keys, though their names sort the other way;
  // scans first, as show_gel_scans asks.
  EXPECT_EQ(layout(set), (Layout{"0/6", "1/6", "2/6", "3/6", "4/6", "-"}));
  EXPECT_TRUE(set.m_flags & MSET_LAYOUT_CHANGED);
  // Each gel's sub-window is found through the gel spots beside its scan.
  for (int n = 0; n <= 4; ++n) EXPECT_EQ(set.mGetMemberSubwindow(n), g->mMember(n)) << n;
  EXPECT_EQ(set.mGetMemberSubwindow(5), nullptr);
  // The grid as the user sees it: every gel drawn, the last tile empty.
  const plat::Surface screen = plat::headless::windowPixels(doc->win->handle, true);
  plat::writePng(gvtest::testOutputPath("experiment_window_grid.png"), screen, *gfx_palette());
  for (int i = 0; i < g->mCount(); ++i) {
    const plat::Surface tile = plat::headless::windowPixels(g->mMember(i)->win->handle);
    std::set<uint32_t> values;
    for (int y = 0; y < tile.height(); y += 3)
      for (int x = 0; x < tile.width(); x += 3) values.insert(tile.rawPixel(x, y));
    if (i < 5)
      EXPECT_GT(values.size(), 8u) << "tile " << i << " shows no gel";
    else
      EXPECT_LE(values.size(), 2u) << "the empty tile shows something";
  }
  // Shown again, the window stays the experiment's and keeps its tools.
  Gvrwin* again = set.mShowWindow(nullptr, kMswinClaimKind);
  EXPECT_EQ(again, doc->mGetGroup()->mMember(0));
  EXPECT_EQ(set.mGetDisplayWindow(false), doc);
  EXPECT_EQ(tools_of(doc).size(), mset_window_tools().tools.size());
}

TEST_F(ExperimentWindow, AClosedWindowIsForgottenAndANewOneTakesTheItemsName) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Bits8});
  set.mShowWindow(nullptr, kMswinClaimKind);
  Gvrwin* doc = set.mGetDisplayWindow(false);
  ASSERT_NE(doc, nullptr);
  keeper.hold(set.m_item);
  gfx_close_window(doc, false);
  gvrwin_run_queued_closes();
  EXPECT_EQ(set.mGetDisplayWindow(false), nullptr);
  EXPECT_EQ(set.m_alertPlacement.window, nullptr);
  EXPECT_EQ(set.mGetMemberSubwindow(0), nullptr);
  set.mRedrawMemberSubwindows();
  Gvrwin* again = set.mGetDisplayWindow(true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(plat::title(again->win->handle), set.m_item->mDisplayName());
}

TEST_F(ExperimentWindow, TheDisplayPreferencesChooseWhichItemShowsAGel) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Bits8, GelForm::Dark16, GelForm::Bits12In16});
  // Member 2 has no gel spots, member 3 nothing but its gel image.
  set.mFindMember(2)->mSetGspItem(nullptr);
  set.mFindMember(3)->mSetScanItem(nullptr);
  set.mFindMember(3)->mSetGspItem(nullptr);
  const struct {
    const char* scans;
    const char* images;
    Layout kinds;  // master, 1, 2, 3
  } cases[] = {
      {"1", "0", {"0/6", "1/6", "2/6", "3/7"}},
      {"0", "0", {"0/8", "1/8", "2/6", "3/7"}},
      {"0", "1", {"0/7", "1/7", "2/6", "3/7"}},
      {"1", "1", {"0/6", "1/6", "2/6", "3/7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scans) + c.images);
    shell.prefs[kMswinPrefShowScans] = c.scans;
    shell.prefs[kMswinPrefShowImages] = c.images;
    WsItemList list;
    mset_collect_files(&set, list, false, true);
    Layout kinds;
    for (Wsitem* item : list.mItems())
      kinds.push_back(std::to_string(set.mFindMemberByItem(item)) + "/" + std::to_string(item->mType()));
    EXPECT_EQ(kinds, c.kinds);
  }
  // Without display every item of every gel.
  WsItemList all;
  mset_collect_files(&set, all, false, false);
  EXPECT_EQ(all.mSize(), 3 + 3 + 2 + 1);
  // A member without any item adds nothing.
  MatchSetMember* m3 = set.mFindMember(3);
  m3->mSetGimItem(nullptr);
  WsItemList shown_items;
  mset_collect_files(&set, shown_items, false, true);
  EXPECT_EQ(shown_items.mSize(), 3);
}

TEST_F(ExperimentWindow, AnExperimentOfExperimentsShowsEachByItsMasterOrEverything) {
  MatchSet& inner = make({GelForm::Bits16, GelForm::Bits8, GelForm::Dark8}, "Inner");
  gels_.front().gsp->mSetSubtype(GSP_SUB_MASTER);
  Wsitem* inner_item = inner.m_item;
  sets_.push_back(std::make_unique<MatchSet>(false));
  MatchSet& outer = *sets_.back();
  outer.m_treelevel = 2;
  MatchSetMember* m = outer.mAppendMember(std::make_unique<MatchSetMember>(&outer));
  m->mSetChildItem(inner_item);
  ASSERT_EQ(m->m_childMset, &inner);
  WsItemList masters;
  mset_collect_files(&outer, masters, false, true);
  ASSERT_EQ(masters.mSize(), 1);
  EXPECT_EQ(masters[0], inner.mGetMemberGspItem(0));
  WsItemList every;
  mset_collect_files(&outer, every, true, true);
  ASSERT_EQ(every.mSize(), 3);
  EXPECT_EQ(every[2], inner.mGetMemberScanItem(2));
}

// ---- the recorded layout ----

struct RecordedEntry {
  int wn, member, kind;
};

class RecordedLayout : public ExperimentWindow {
 protected:
  // A 1 x 2 layout: member 3's gel image zoomed and shown the other way
  // round, member 1's gel spots without a view of their own; an entry
  // outside the grid and one of a member that is gone.
  void record(MatchSet& set, const std::vector<RecordedEntry>& entries, int rows = 1, int columns = 2) {
    set.m_subwinSave = std::make_unique<std::vector<SubwinConfig>>();
    for (const RecordedEntry& e : entries) {
      SubwinConfig c;
      c.mSetDefault();
      c.m_wn = e.wn;
      c.m_midx = int16_t(e.member);
      c.m_itemType = e.kind;
      set.m_subwinSave->push_back(c);
    }
    set.m_save_nrows = rows;
    set.m_save_ncols = columns;
  }
  Crdloc spot_of(MatchSet& set, int member, int spot) {
    GelSpots* gs = set.mGetMemberGelSpots(member);
    return {gs->xcrd[spot], gs->ycrd[spot]};
  }
};

TEST_F(RecordedLayout, IsPutBackOnlyForExperimentsOfGelsWithThePreferenceAndThenGone) {
  const struct {
    const char* save_pref;
    int16_t level;
    bool put_back;
  } cases[] = {{"1", 1, true}, {"0", 1, false}, {"1", 2, false}, {"", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.save_pref) + " level " + std::to_string(c.level));
    close_experiments();
    MatchSet& set = make({GelForm::Bits16, GelForm::Bits8, GelForm::Dark16, GelForm::Dark8});
    set.m_treelevel = c.level;
    shell.prefs[kMswinPrefSaveLayout] = c.save_pref;
    record(set, {{1, 9, WS_KIND_GAUSSIAN}, {0, 3, WS_KIND_FILTERED}, {1, 1, WS_KIND_GAUSSIAN}, {5, 2, WS_KIND_SCAN}});
    SubwinConfig& zoomed = (*set.m_subwinSave)[1];
    zoomed.m_savemap = {spot_of(set, 3, 0), {0.05f, 0.05f}};
    zoomed.m_imgstate.state |= ImgState::INVERTED;
    set.mShowWindow(nullptr, kMswinClaimKind);
    // Whether put back or not, the experiment holds no recorded layout:
    // a tool started later records the window as it is.
    EXPECT_EQ(set.m_subwinSave, nullptr);
    EXPECT_EQ(set.m_save_nrows, 0);
    if (!c.put_back) {
      EXPECT_EQ(layout(set), (Layout{"0/6", "1/6", "2/6", "3/6"}));
      continue;
    }
    ASSERT_EQ(layout(set), (Layout{"3/7", "1/8"}));
    Gvrwin* a = sub(set, 0);
    EXPECT_FLOAT_EQ(view_pixel_size(a->gc).x, 0.05f);
    EXPECT_NEAR(view_centre(a->gc).x, spot_of(set, 3, 0).x, 0.05);
    EXPECT_NEAR(view_centre(a->gc).y, spot_of(set, 3, 0).y, 0.05);
    EXPECT_TRUE(a->mGetSlot(SLOT_CURRENT)->state.state & ImgState::INVERTED);
    // No saved view: the whole image.
    Gvrwin* b = sub(set, 1);
    const Crdbox& box = b->gc->world_box;
    EXPECT_LE(std::min(box.first.x, box.last.x), 0.5f);
    EXPECT_GE(std::max(box.first.x, box.last.x), kGelWidth * kMmPerPixel - 0.5f);
    // Putting back again finds nothing.
    EXPECT_FALSE(set.mRestoreSubwinConfig(nullptr));
  }
}

TEST_F(RecordedLayout, OldKindsAndDamagedValuesFallBackToWhatCanBeShown) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Bits8});
  set.mShowWindow(nullptr, kMswinClaimKind);
  const struct {
    const char* name;
    float version;
    int kind;
    int rows, columns;
    float scale;
    Layout shown;
    int grid_windows;
  } cases[] = {
      {"kind 16 before 4.0 is gel spots", 3.0f, kMswinOldGelSpotsKind, 1, 1, 0.05f, {"1/8"}, 1},
      {"kind 16 from 4.0 on is unknown", 4.0f, kMswinOldGelSpotsKind, 1, 1, 0.05f, {"1/7"}, 1},
      {"unknown kind", 4.0f, 99, 1, 1, 0.05f, {"1/7"}, 1},
      {"a grid past its limits", 4.0f, WS_KIND_SCAN, 1000, -3, 0.05f, {"1/6"}, 15},
      {"no scale", 4.0f, WS_KIND_SCAN, 1, 1, std::nanf(""), {"1/6"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set.m_desc_ver = c.version;
    record(set, {{0, 1, c.kind}}, c.rows, c.columns);
    (*set.m_subwinSave)[0].m_savemap = {spot_of(set, 1, 1), {c.scale, c.scale}};
    (*set.m_subwinSave)[0].m_imgstate.gamma = std::nanf("");
    (*set.m_subwinSave)[0].m_imgstate.state |= ImgState::GAMMA_SET;
    ASSERT_TRUE(set.mRestoreSubwinConfig(nullptr));
    Layout first = layout(set);
    first.resize(1);
    EXPECT_EQ(first, c.shown);
    EXPECT_EQ(group_of(set)->mCount(), c.grid_windows);
    const Crdscale s = view_pixel_size(sub(set, 0)->gc);
    EXPECT_TRUE(std::isfinite(s.x) && s.x > 0);
    EXPECT_TRUE(std::isfinite(sub(set, 0)->mGetSlot(SLOT_CURRENT)->state.gamma));
  }
}

TEST_F(RecordedLayout, ASecondRearrangingToolKeepsTheFirstToolsRecord) {
  MatchSet& set = make_five();
  set.mShowWindow(nullptr, kMswinClaimKind);
  // The user zooms member 2 before the first tool starts.
  Gvrwin* two = sub(set, 2);
  ASSERT_EQ(fun_exec_cmd(VCMD_ZOOM_IN, two, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  const Crdscale zoom = view_pixel_size(two->gc);
  const Crdloc centre = view_centre(two->gc);
  // The first tool records the window and shows the master beside member 1.
  set.mSaveSubwinConfig();
  ASSERT_NE(set.m_subwinSave, nullptr);
  EXPECT_EQ(set.m_subwinSave->size(), 5u);
  set.mArrangeSubwindows(group_of(set), 1, 2, {set.mGetMemberGspItem(0), set.mGetMemberGspItem(1)}, kMswinClaimKind);
  // The second records nothing over it and arranges its own grid.
  set.mSaveSubwinConfig();
  EXPECT_EQ(set.m_save_nrows, 2);
  EXPECT_EQ(set.m_save_ncols, 3);
  EXPECT_EQ(set.m_subwinSave->size(), 5u);
  set.mArrangeSubwindows(group_of(set), 1, 1, {set.mGetMemberGimItem(4)}, kMswinClaimKind);
  EXPECT_EQ(layout(set), (Layout{"4/7"}));
  // Closing, the second puts the user's window back with member 2's view.
  EXPECT_TRUE(set.mRestoreSubwinConfig(nullptr));
  EXPECT_EQ(layout(set), (Layout{"0/6", "1/6", "2/6", "3/6", "4/6", "-"}));
  EXPECT_FLOAT_EQ(view_pixel_size(sub(set, 2)->gc).x, zoom.x);
  EXPECT_NEAR(view_centre(sub(set, 2)->gc).x, centre.x, 0.1);
  EXPECT_NEAR(view_centre(sub(set, 2)->gc).y, centre.y, 0.1);
  // The first finds nothing left and leaves the window alone.
  EXPECT_FALSE(set.mRestoreSubwinConfig(nullptr));
  EXPECT_EQ(layout(set).size(), 6u);
}

TEST_F(RecordedLayout, SavingRecordsTheWindowAsItIsOrDropsTheLayoutAsThePreferenceSays) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Bits8, GelForm::Dark8});
  set.mShowWindow(nullptr, kMswinClaimKind);
  shell.prefs[kMswinPrefSaveLayout] = "0";
  record(set, {{0, 1, WS_KIND_SCAN}});
  set.mUpdateSubwinConfig();
  EXPECT_EQ(set.m_subwinSave, nullptr);
  EXPECT_EQ(set.m_save_ncols, 0);
  shell.prefs[kMswinPrefSaveLayout] = "1";
  set.m_skippedMembers = 1;
  set.mUpdateSubwinConfig();
  EXPECT_EQ(set.m_subwinSave, nullptr);
  set.m_skippedMembers = 0;
  set.mUpdateSubwinConfig();
  ASSERT_NE(set.m_subwinSave, nullptr);
  EXPECT_EQ(set.m_subwinSave->size(), 3u);
  EXPECT_EQ(set.m_save_nrows, 1);
  EXPECT_EQ(set.m_save_ncols, 3);
  const SubwinConfig& last = set.m_subwinSave->back();
  EXPECT_EQ(last.m_wn, 2);
  EXPECT_EQ(last.m_midx, 2);
  EXPECT_EQ(last.m_itemType, WS_KIND_SCAN);
  EXPECT_FLOAT_EQ(last.m_savemap.scale.x, view_pixel_size(sub(set, 2)->gc).x);
  // The window moves on after the save: the next save writes it as it is
  // then, and so does a tool that starts later, whose close brings back
  // the window it found.
  set.mArrangeSubwindows(group_of(set), 1, 2, {set.mGetMemberGimItem(2), set.mGetMemberGimItem(1)}, kMswinClaimKind);
  set.mUpdateSubwinConfig();
  ASSERT_NE(set.m_subwinSave, nullptr);
  ASSERT_EQ(set.m_subwinSave->size(), 2u);
  EXPECT_EQ((*set.m_subwinSave)[0].m_midx, 2);
  EXPECT_EQ(set.m_save_ncols, 2);
  set.mArrangeSubwindows(group_of(set), 1, 1, {set.mGetMemberScanItem(0)}, kMswinClaimKind);
  set.mSaveSubwinConfig();
  set.mArrangeSubwindows(group_of(set), 1, 2, {set.mGetMemberGspItem(1), set.mGetMemberGspItem(2)}, kMswinClaimKind);
  EXPECT_TRUE(set.mRestoreSubwinConfig(nullptr));
  EXPECT_EQ(layout(set), (Layout{"0/6"}));
  // A tool's record is what a save during the tool writes.
  set.mSaveSubwinConfig();
  set.mArrangeSubwindows(group_of(set), 1, 2, {set.mGetMemberGspItem(1), set.mGetMemberGspItem(2)}, kMswinClaimKind);
  set.mUpdateSubwinConfig();
  ASSERT_EQ(set.m_subwinSave->size(), 1u);
  EXPECT_EQ((*set.m_subwinSave)[0].m_midx, 0);
  EXPECT_TRUE(set.mRestoreSubwinConfig(nullptr));
  EXPECT_EQ(layout(set), (Layout{"0/6"}));
}

// ---- the tool strip ----

TEST_F(ExperimentWindow, TheToolStripHasTheExperimentsToolsAndTheTogglesLeftOn) {
  const struct {
    int kind, code, properties;
    const char* label;
    const char* properties_label = nullptr;
  } expected[] = {
      {0, 7572, 0, "Configure Sub-Windows..."},
      {0, 2042, 0, "All Entire Images"},
      {2, 2039, 0, "Zoom Box"},
      {2, 2116, 0, "Grab"},
      {0, 2051, 0, "All Zoom In"},
      {0, 2053, 0, "All Zoom Out"},
      {5, 0, 0, nullptr},
      {1, 3502, 3503, "Show Crosshairs", "Crosshairs Properties"},
      {1, 3512, 3513, "Show Ellipses", "Ellipses Properties"},
      {1, 4662, 4663, "Show Symbols", "Match Symbols Properties"},
      {1, 4671, 0, "Show Offsets"},
      {1, 4740, 4741, "Show Distortion Mesh", "Set Distortion Mesh Properties"},
      {1, 1584, 1585, "Draw Analysis Sets", "Analysis Sets Properties"},
      {1, 1526, 1527, "Show Spot Attributes", "Spot Attributes Properties"},
      {5, 0, 0, nullptr},
      {0, 333, 0, "Image Colors..."},
      {5, 0, 0, nullptr},
      {3, 0, 0, nullptr},
      {4, 0, 0, nullptr},
  };
  // The spot overlays go on gel spots.
  shell.prefs[kMswinPrefShowScans] = "0";
  MatchSet& set = make({GelForm::Bits16, GelForm::Dark16});
  // Kept from the file in another order, with codes that are no toggle.
  set.m_selectedDocTools = {CMD_SHOW_OFFSETS, GSP_CMD_SHOW_CROSSHAIRS, WS_CMD_CONFIGURE_SUBWINDOWS, 9999};
  set.mShowWindow(nullptr, kMswinClaimKind);
  Gvrwin* doc = set.mGetDisplayWindow(false);
  const std::vector<CDocumentWindowTool> tools = tools_of(doc);
  ASSERT_EQ(tools.size(), std::size(expected));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tools[i].kind, expected[i].kind);
    EXPECT_EQ(tools[i].function_code, expected[i].code);
    EXPECT_EQ(tools[i].properties_code, expected[i].properties);
    if (expected[i].label) {
      EXPECT_NE(tools[i].menu_item, nullptr) << expected[i].code;
      if (tools[i].menu_item) {
        EXPECT_STREQ(tools[i].menu_item->label, expected[i].label);
      }
    }
    if (expected[i].properties_label) {
      const MenuItemDesc* properties = skmenu_find_item(skmenu_main_menu(), uint32_t(expected[i].properties));
      EXPECT_NE(properties, nullptr) << expected[i].properties;
      if (properties) {
        EXPECT_STREQ(properties->label, expected[i].properties_label);
      }
    }
  }
  // Crosshairs went on over the gels; Show Offsets has nothing to show here
  // and went off again, so only the crosshairs are kept.
  EXPECT_TRUE(doc->mIsDocumentToolActive(GSP_CMD_SHOW_CROSSHAIRS));
  EXPECT_FALSE(doc->mIsDocumentToolActive(CMD_SHOW_OFFSETS));
  set.mRecordWindowTools();
  EXPECT_EQ(set.m_selectedDocTools, (std::vector<uint32_t>{GSP_CMD_SHOW_CROSSHAIRS}));
  // Installed without activation the recorded toggles show as on, in
  // tool order when recorded again.
  set.m_selectedDocTools = {GSP_CMD_SHOW_SPOT_ATTRIBUTES, GSP_CMD_SHOW_ELLIPSES};
  set.mInstallWindowTools(doc, false);
  set.mRecordWindowTools();
  EXPECT_EQ(set.m_selectedDocTools, (std::vector<uint32_t>{GSP_CMD_SHOW_ELLIPSES, GSP_CMD_SHOW_SPOT_ATTRIBUTES}));
}

TEST_F(ExperimentWindow, LayoutAndToolsComeBackThroughTheExperimentFile) {
  MatchSet& set = make_five();
  set.mShowWindow(nullptr, kMswinClaimKind);
  Gvrwin* doc = set.mGetDisplayWindow(false);
  // The user's window: master and member 3 side by side, member 3 zoomed,
  // the ellipses on.
  set.mArrangeSubwindows(group_of(set), 1, 2, {set.mGetMemberGimItem(0), set.mGetMemberGspItem(3)}, kMswinClaimKind);
  ASSERT_EQ(fun_exec_cmd(VCMD_ZOOM_IN, sub(set, 1), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  ASSERT_EQ(fun_exec_cmd(GSP_CMD_SHOW_ELLIPSES, sub(set, 1), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  ASSERT_TRUE(doc->mIsDocumentToolActive(GSP_CMD_SHOW_ELLIPSES));
  const Crdscale zoom = view_pixel_size(sub(set, 1)->gc);
  set.mUpdateSubwinConfig();
  set.mRecordWindowTools();
  const std::string path = pool.path("layout.ms");
  {
    MatchSetIO io(&set);
    io.mWriteTo(path);
  }
  std::unique_ptr<MatchSet> back = mset_load_file(path.c_str(), false);
  ASSERT_NE(back->m_subwinSave, nullptr);
  ASSERT_EQ(back->m_subwinSave->size(), 2u);
  EXPECT_EQ(back->m_save_nrows, 1);
  EXPECT_EQ(back->m_save_ncols, 2);
  for (std::size_t i = 0; i < 2; ++i) {
    const SubwinConfig& a = (*set.m_subwinSave)[i];
    const SubwinConfig& b = (*back->m_subwinSave)[i];
    EXPECT_EQ(b.m_wn, a.m_wn);
    EXPECT_EQ(b.m_midx, a.m_midx);
    EXPECT_EQ(b.m_itemType, a.m_itemType);
    EXPECT_EQ(std::memcmp(&b.m_savemap, &a.m_savemap, sizeof a.m_savemap), 0);
    EXPECT_EQ(std::memcmp(&b.m_imgstate, &a.m_imgstate, sizeof a.m_imgstate), 0);
  }
  EXPECT_EQ(back->m_selectedDocTools, (std::vector<uint32_t>{GSP_CMD_SHOW_ELLIPSES}));
  // Reopened: the experiment's gels with what the file kept.
  keeper.hold(set.m_item);
  gfx_close_window(doc, false);
  gvrwin_run_queued_closes();
  set.mDiscardSubwinConfig();
  set.m_subwinSave = std::move(back->m_subwinSave);
  set.m_save_nrows = back->m_save_nrows;
  set.m_save_ncols = back->m_save_ncols;
  set.m_selectedDocTools = back->m_selectedDocTools;
  set.mShowWindow(nullptr, kMswinClaimKind);
  EXPECT_EQ(layout(set), (Layout{"0/7", "3/8"}));
  EXPECT_FLOAT_EQ(view_pixel_size(sub(set, 1)->gc).x, zoom.x);
  EXPECT_TRUE(set.mGetDisplayWindow(false)->mIsDocumentToolActive(GSP_CMD_SHOW_ELLIPSES));
  EXPECT_EQ(set.m_subwinSave, nullptr);
}

// ---- paging ----

TEST_F(ExperimentWindow, PagingThreeMembersTwoAtATimeKeepsTheMasterUpperLeft) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Bits8, GelForm::Dark16, GelForm::Bits12In16});
  set.mShowWindow(nullptr, kMswinClaimKind);
  Gvrwin* doc = set.mGetDisplayWindow(false);
  // The second member's sub-window shows gel images.
  set.mArrangeSubwindows(group_of(set), 1, 3,
                         {set.mGetMemberScanItem(0), set.mGetMemberGimItem(1), set.mGetMemberScanItem(2)},
                         kMswinClaimKind);
  ASSERT_EQ(fun_exec_cmd(VCMD_ZOOM_IN, sub(set, 0), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  const Crdscale master_view = view_pixel_size(sub(set, 0)->gc);
  // Through "Auto-assign", as the user pages.
  ASSERT_EQ(fun_exec_cmd(WS_CMD_AUTO_ASSIGN, doc, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  EXPECT_EQ(layout(set), (Layout{"0/6", "3/7", "2/6"}));
  // The members took the master's view.
  EXPECT_FLOAT_EQ(view_pixel_size(sub(set, 1)->gc).x, master_view.x);
  mset_show_next_members(&set, doc);
  EXPECT_EQ(layout(set), (Layout{"0/6", "1/7", "2/6"}));
  mset_show_next_members(&set, doc);
  EXPECT_EQ(layout(set), (Layout{"0/6", "3/7", "2/6"}));
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(ExperimentWindow, PagingWithoutTheMasterKeepsTheUpperLeftViewAndPassesEmptyWindows) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Bits8, GelForm::Dark16, GelForm::Bits12In16, GelForm::Dark8});
  set.mShowWindow(nullptr, kMswinClaimKind);
  Gvrwin* doc = set.mGetDisplayWindow(false);
  set.mArrangeSubwindows(group_of(set), 1, 3, {set.mGetMemberGspItem(1), nullptr, set.mGetMemberScanItem(2)},
                         kMswinClaimKind);
  ASSERT_EQ(fun_exec_cmd(VCMD_ZOOM_IN, sub(set, 0), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  const Crdbox before = sub(set, 0)->gc->world_box;
  mset_show_next_members(&set, doc);
  // Member 3 upper left, member 4 passed over with the empty window.
  EXPECT_EQ(layout(set), (Layout{"3/8", "-", "2/6"}));
  const Crdbox after = sub(set, 0)->gc->world_box;
  EXPECT_NEAR((after.first.x + after.last.x) / 2, (before.first.x + before.last.x) / 2, 0.1);
  EXPECT_NEAR(std::fabs(after.last.x - after.first.x), std::fabs(before.last.x - before.first.x), 0.2);
  // Nothing upper left: the user is told, nothing moves.
  set.mArrangeSubwindows(group_of(set), 1, 2, {nullptr, set.mGetMemberScanItem(1)}, kMswinClaimKind);
  mset_show_next_members(&set, doc);
  EXPECT_EQ(commands.alerts, (std::vector<std::string>{kMswinAssignUpperLeft}));
  EXPECT_EQ(layout(set), (Layout{"-", "1/6"}));
}

// ---- at a master spot ----

TEST_F(ExperimentWindow, CentringExactlyGivesEverySubwindowTheFixedScale) {
  MatchSet& set = make_five();
  set.mShowWindow(nullptr, kMswinClaimKind);
  GelSpots* master = set.mGetMemberGelSpots(0);
  const Crdloc spot{master->xcrd[3], master->ycrd[3]};
  EXPECT_EQ(set.mCenterImages(3, true), 0);
  WindowGroup* g = group_of(set);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::bit_cast<uint32_t>(view_pixel_size(g->mMember(i)->gc).x), 0x3F892492u);
    EXPECT_EQ(std::bit_cast<uint32_t>(view_pixel_size(g->mMember(i)->gc).y), 0x3F892492u);
  }
  EXPECT_NEAR(view_centre(g->mMember(0)->gc).x, spot.x, kMswinExactScale);
  EXPECT_NEAR(view_centre(g->mMember(0)->gc).y, spot.y, kMswinExactScale);
  // "At Cursor": the master centred at its scale, the others following,
  // whether the command carries the view (auto_all_same) or the centring.
  const int spots[] = {7, 11};
  for (const char* all_same : {"1", "0"}) {
    SCOPED_TRACE(all_same);
    shell.prefs[kMswinPrefAutoAllSame] = all_same;
    ASSERT_EQ(fun_exec_cmd(VCMD_ALL_ENTIRE_IMAGES, g->mMember(0), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
    const Crdscale whole = view_pixel_size(g->mMember(0)->gc);
    const int k = spots[all_same[0] - '0'];
    const Crdloc other{master->xcrd[k], master->ycrd[k]};
    EXPECT_EQ(set.mCenterImages(k, false), 0);
    EXPECT_FLOAT_EQ(view_pixel_size(g->mMember(0)->gc).x, whole.x);
    for (int i : {0, 4}) {
      EXPECT_NEAR(view_centre(g->mMember(i)->gc).x, other.x, whole.x) << i;
      EXPECT_NEAR(view_centre(g->mMember(i)->gc).y, other.y, whole.y) << i;
    }
  }
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(ExperimentWindow, ShowMatchRunsAtTheMasterSpotInTheMastersSubwindow) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Dark8});
  set.mShowWindow(nullptr, kMswinClaimKind);
  GelSpots* master = set.mGetMemberGelSpots(0);
  EXPECT_EQ(set.mShowMatchOfMasterSpot(2), 0);
  ASSERT_EQ(g_shown_matches.size(), 1u);
  EXPECT_EQ(g_shown_matches[0].window, set.mGetMemberSubwindow(0));
  const Crdscale px = view_pixel_size(set.mGetMemberSubwindow(0)->gc);
  EXPECT_NEAR(g_shown_matches[0].real.x, master->xcrd[2], px.x);
  EXPECT_NEAR(g_shown_matches[0].real.y, master->ycrd[2], px.y);
  // A spot the master has not, nothing runs.
  EXPECT_EQ(set.mShowMatchOfMasterSpot(master->totspots), -1);
  EXPECT_EQ(set.mShowMatchOfMasterSpot(-1), -1);
  EXPECT_EQ(g_shown_matches.size(), 1u);
}

TEST_F(ExperimentWindow, WithoutTheMasterShownCentringSaysSoAndNothingMoves) {
  MatchSet& set = make({GelForm::Bits16, GelForm::Bits8, GelForm::Dark16});
  set.mShowWindow(nullptr, kMswinClaimKind);
  set.mArrangeSubwindows(group_of(set), 1, 2, {set.mGetMemberScanItem(1), set.mGetMemberScanItem(2)}, kMswinClaimKind);
  const Crdscale before = view_pixel_size(sub(set, 0)->gc);
  EXPECT_EQ(set.mCenterImages(0, true), -1);
  EXPECT_EQ(set.mShowMatchOfMasterSpot(0), -1);
  EXPECT_EQ(commands.alerts, (std::vector<std::string>{std::string(kMswinCenterFailed) + "|" + kMswinCenterFailedDetail}));
  EXPECT_FLOAT_EQ(view_pixel_size(sub(set, 0)->gc).x, before.x);
  EXPECT_TRUE(g_shown_matches.empty());
}

// ---- the sub-window panel ----

TEST_F(ExperimentWindow, ConfigureSubWindowsOpensTheExperimentsPanelWhichKeepsTheTools) {
  MatchSet& set = make_five();
  set.mShowWindow(nullptr, kMswinClaimKind);
  Gvrwin* doc = set.mGetDisplayWindow(false);
  ASSERT_EQ(fun_exec_cmd(WS_CMD_CONFIGURE_SUBWINDOWS, sub(set, 0), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  ConfigureMsetSubwindows* panel = ConfigureMsetSubwindows::mOpenPanel();
  ASSERT_NE(panel, nullptr);
  // Members 2 and 4 beside the master.
  panel->mSelectRow(1, true);
  panel->mSelectRow(3, true);
  panel->mSelectionChanged();
  EXPECT_EQ(panel->mRows(), 1);
  EXPECT_EQ(panel->mColumns(), 3);
  panel->mApply();
  EXPECT_EQ(layout(set), (Layout{"0/8", "2/6", "4/6"}));
  EXPECT_EQ(tools_of(doc).size(), mset_window_tools().tools.size());
  panel->mClose();
  settle();
  // Asked again for the experiment's item, the experiment opens the panel itself.
  mset_configure_subwindows(&set);
  EXPECT_NE(ConfigureMsetSubwindows::mOpenPanel(), nullptr);
}

// ---- spot edits ----

namespace {
// Counts the redraws a window's draw handlers see.
int g_spot_edit_redraws = 0;
int count_spot_edit_redraws(PanelEvent* e, HandlerEntry*) {
  if (e && e->type == PE_REDRAW) ++g_spot_edit_redraws;
  return HANDLER_GO_ON;
}
}  // namespace

// Remove spot and Add spot from a mouse button in a member's sub-window
// that shows the gel's gel image or its gel spots: the sub-window is drawn
// again and the experiment window's title says the experiment is modified.
TEST_F(ExperimentWindow, ASpotEditRedrawsTheMembersSubwindowAndTheTitleSaysModified) {
  const struct {
    const char* name;
    Wsitem* (MatchSet::*shown)(int) const;
  } cases[] = {
      {"gel image", &MatchSet::mGetMemberGimItem},
      {"gel spots", &MatchSet::mGetMemberGspItem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSet& set = make({GelForm::Bits16, GelForm::Bits8});
    set.mShowWindow(nullptr, kMswinClaimKind);
    set.mArrangeSubwindows(group_of(set), 1, 2, {(set.*c.shown)(0), (set.*c.shown)(1)}, kMswinClaimKind);
    settle_all();
    Gvrwin* doc = set.mGetDisplayWindow(false);
    Gvrwin* member = sub(set, 1);
    ASSERT_NE(member, nullptr);
    GelSpots* gs = set.mGetMemberGelSpots(1);
    const int count = gs->mCountValidSpots();
    const Crdloc spot{gs->xcrd[5], gs->ycrd[5]};
    for (int32_t code : {int32_t(GSP_CMD_REMOVE_SPOT), int32_t(GSP_CMD_ADD_SPOT)}) {
      SCOPED_TRACE(code);
      member->mAddDrawHandler(&count_spot_edit_redraws, nullptr, 0);
      g_spot_edit_redraws = 0;
      const Imgloc at = vgi_world_to_pixel(member->gc, spot.x, spot.y);
      ASSERT_EQ(fun_exec_cmd(code, member, &at, FUN_ORIGIN_MOUSE, nullptr, nullptr), 0);
      settle_all();
      EXPECT_GE(g_spot_edit_redraws, 1);
      member->mRemoveDrawHandler(&count_spot_edit_redraws, nullptr);
      // The experiment's own title, whichever tile is in front.
      EXPECT_EQ(plat::title(doc->win->handle), "Liver study (Experiment, Modified)");
    }
    EXPECT_EQ(gs->mCountValidSpots(), count);
    EXPECT_TRUE(commands.alerts.empty()) << commands.alerts.front();
    close_experiments();
  }
}

// F5 over a member shows the crosshairs over every gel of the window, the
// scans the window shows by default included (their gel spots lie beside
// them), and a second F5 takes them off again.
TEST_F(ExperimentWindow, FiveOverAMemberTogglesTheCrosshairsOverEveryGel) {
  MatchSet& set = make_five();
  set.mShowWindow(nullptr, kMswinClaimKind);
  settle_all();
  Gvrwin* doc = set.mGetDisplayWindow(false);
  Gvrwin* member = sub(set, 1);
  ASSERT_EQ(shown(member)->mType(), WS_KIND_SCAN);
  ASSERT_FALSE(doc->mIsDocumentToolActive(GSP_CMD_SHOW_CROSSHAIRS));
  const auto crossed = [&] {
    int n = 0;
    for (int i = 0; i < group_of(set)->mCount(); ++i)
      n += sub(set, i)->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_CROSSHAIRS) != nullptr;
    return n;
  };
  plat::headless::click(screen_point(member, 40, 40));
  settle_all();
  plat::headless::key(plat::vk::F1 + 4);
  settle_all();
  EXPECT_TRUE(doc->mIsDocumentToolActive(GSP_CMD_SHOW_CROSSHAIRS));
  EXPECT_EQ(crossed(), 5);  // the master and four members; the sixth window is empty
  plat::headless::key(plat::vk::F1 + 4);
  settle_all();
  EXPECT_FALSE(doc->mIsDocumentToolActive(GSP_CMD_SHOW_CROSSHAIRS));
  EXPECT_EQ(crossed(), 0);
}

}  // namespace mswtest
