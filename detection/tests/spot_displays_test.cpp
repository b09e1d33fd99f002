// The spot display tools: crosshairs, ellipses and spot attribute labels
// drawn where their spots are, in their colours; the colour preferences;
// the label texts of each kind, in and out of an experiment; the handler
// objects installed once per window and removed with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detection/lasso.h"
#include "detection/spot_attribute_services.h"
#include "detection/spot_attributes.h"
#include "detection/spot_attributes_panel.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_display_tools.h"
#include "detection/spot_formats.h"
#include "detection/spot_match_view.h"
#include "detection/tests/spot_tools_fixture.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_services.h"
#include "foundation/exceptions.h"
#include "shell/context_check.h"
#include "panels/choosers.h"
#include "panels/panel_base.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "testing/window_service_fakes.h"
#include "window/windows/window_types.h"
#include "testing/alert_steps.h"
#include "testing/memory_display_settings.h"
#include "testing/temp_dir.h"
#include "platform/png_writer.h"
#include "testing/window_test_util.h"
#include "window/commands/command_table.h"
#include "window/graphics/color_table.h"
#include "window/services/workset_services.h"
#include "window/windows/event_handler.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/file_item.h"
#include "workset/items/item_types.h"

using sptest::Spot;

namespace {

// A workset item that hands out a plain pointer to gel spots. It owns nothing: the test's
// GelSpotsPtr keeps the spots alive, and setting the pointer to null makes an item without gel
// spots.
class SdtGaussianItem : public WsFileItem {
 public:
  SdtGaussianItem() : WsFileItem(WS_KIND_GAUSSIAN, 1, "gel 1", 1, 1, 1, 0) {}
  GelSpots* mGetGelSpots() const override { return spots; }
  void mSetGelSpots(GelSpots* gs) override { spots = gs; }
  GelSpots* spots = nullptr;
};

// An experiment of a master and one member, the member's spot j matched to
// master spot reverse[j].
int g_sdt_experiment_tag, g_sdt_list_tag;
// The addresses of two static ints serve as distinct, non-null handles. The fakes compare them or
// pass them on but never dereference them, so no real experiment or match list is needed.
MatchSet* const kSdtExperiment = reinterpret_cast<MatchSet*>(&g_sdt_experiment_tag);
SpotMatchList* const kSdtList = reinterpret_cast<SpotMatchList*>(&g_sdt_list_tag);

// The command check finds one experiment loaded.
struct SdtWorkset : ContextWorksetServices {
  int mCountItems(int32_t type, int16_t) override { return type == CTX_KIND_EXPERIMENT ? 1 : 0; }
};

// One object stands in for the experiment behind four service interfaces, with a small workset
// beside it. The constructor installs it globally and the destructor sets the services back to
// null, so two of these must not live at the same time: the end of one would uninstall the other.
struct SdtExperiment : GspAttributeExperiment, GspMatchView, ExperimentContextServices, GspExperimentServices {
  SdtWorkset workset;
  GelSpots* master = nullptr;
  GelSpots* member = nullptr;
  Wsitem* in_experiment = nullptr;
  std::map<int, int> reverse;
  int selected = GSP_ATTR_QUANTITY;
  std::string category;
  Gvrwin* master_window = nullptr;
  std::map<int, float> quantities;

  SdtExperiment() {
    gsp_set_attribute_experiment(this);
    gsp_set_match_view(this);
    ctx_set_experiment_services(this);
    ctx_set_workset_services(&workset);
    gsp_set_experiment_services(this);
  }
  ~SdtExperiment() override {
    gsp_set_attribute_experiment(nullptr);
    gsp_set_match_view(nullptr);
    ctx_set_experiment_services(nullptr);
    ctx_set_workset_services(nullptr);
    gsp_set_experiment_services(nullptr);
  }
  // The attribute's experiment.
  int mSelectedSpotAttribute(MatchSet*) override { return selected; }
  void mSetSelectedSpotAttribute(MatchSet*, int kind) override { selected = kind; }
  std::string mSelectedCategory(MatchSet*) override { return category; }
  void mSetSelectedCategory(MatchSet*, const std::string& name) override { category = name; }
  Gvrwin* mMemberSubwindow(MatchSet*, int n) override { return n == 0 ? master_window : nullptr; }
  // Only member 1 has quantities. Looking up a spot that the test did not fill in inserts it with
  // 0, while another member number gives -1.
  float mSpotQuantity(MatchSet*, int m, int spot) override { return m == 1 ? quantities[spot] : -1; }
  // The quantity title joins this with the quantity units below: "PPM" and "OD" give "PPM OD spot
  // quan."
  std::string mNormUnitsText(MatchSet*) override { return "PPM"; }
  int redraws = 0;
  void mRedrawMemberSubwindows(MatchSet*) override { ++redraws; }
  // The match view.
  int mMemberNumber(MatchSet*, const GelSpots* s) override { return s == member ? 1 : 0; }
  SpotMatchList* mMemberMatchList(MatchSet*, int m) override { return m == 1 ? kSdtList : nullptr; }
  // An unknown list gives -1 just as an unmatched spot does, so a label drawn with the wrong list
  // stays empty instead of showing a wrong number.
  int mGetReverseMatch(SpotMatchList* list, int j) override {
    auto it = reverse.find(j);
    return list == kSdtList && it != reverse.end() ? it->second : -1;
  }
  const char* mQuantityUnits(MatchSet*) override { return "OD"; }
  // The command check.
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return kSdtExperiment; }
  int mTreeLevel(MatchSet*) override { return 1; }
  bool mHasMaster(MatchSet*) override { return true; }
  GelSpots* mMasterSpots(MatchSet*) override { return master; }
  // The gel spots' experiment.
  MatchSet* mExperimentOfItem(Wsitem* item) override { return item && item == in_experiment ? kSdtExperiment : nullptr; }
};

// Colour preferences are global, so the fixture saves them, starts each test with all three not
// set, which makes the default tags apply, and puts the old values back afterwards. The saved
// filled_ellipses flag is put back too, since a test turns it on.
class SpotDisplays : public sptest::SpotToolsTest {
 protected:
  void SetUp() override {
    SpotToolsTest::SetUp();
    const GelDisplayPrefs& g = user_preferences().gel;
    saved_[0] = g.xhair_fit_color;
    saved_[1] = g.xhair_unfit_color;
    saved_[2] = g.ellipse_color;
    saved_filled_ = g.filled_ellipses;
    set_colours(kGspColorNotSet, kGspColorNotSet, kGspColorNotSet);
  }
  void TearDown() override {
    set_colours(uint32_t(saved_[0]), uint32_t(saved_[1]), uint32_t(saved_[2]));
    user_preferences().gel.filled_ellipses = saved_filled_;
    SpotToolsTest::TearDown();
  }
  static void set_colours(uint32_t fit, uint32_t unfit, uint32_t ellipse) {
    user_preferences().gel.xhair_fit_color = int32_t(fit);
    user_preferences().gel.xhair_unfit_color = int32_t(unfit);
    user_preferences().gel.ellipse_color = int32_t(ellipse);
  }
  // A colour preference holding the colour of a tag.
  static uint32_t colour_of(int tag) {
    const ColorSpec c = ColorSpec::mFromTag(tag);
    // The first byte goes to the top of the word. Red, green and blue are bytes 1 to 3, as the
    // value 0x00FA03BE in the palette test shows.
    return (uint32_t(c.bytes[0]) << 24) | (uint32_t(c.bytes[1]) << 16) | (uint32_t(c.bytes[2]) << 8) | c.bytes[3];
  }
  static Imgbox bounds(const wtest::Canvas& c, int tag) {
    Imgbox b{{-1, -1}, {-1, -1}};
    c.bounds(wtest::tagColor(tag), &b);
    return b;
  }
  // A document window of two tiles, the first showing the item.
  static WindowGroup* two_tiles(Wsitem* item) {
    // The result is null unless exactly two tiles were made. The second tile keeps no item, which
    // lets the tests check that a tool leaves a tile without spots alone.
    Gvrwin* doc = gvrwin_new_document("gels", nullptr);
    WindowGroup* group = doc->mTileGroup({{0, 0}, {401, 201}}, 1, 2, false, 0, WT_TILE);
    if (!group || group->mCount() != 2) return nullptr;
    group->mMember(0)->slots[0].item = item;
    group->mMember(0)->current_slot = 0;
    return group;
  }
  // The number of handler objects on a window.
  static int objects_on(const Gvrwin* w) {
    int n = 0;
    // Handler objects are recognised by the shared dispatch callback together with an owner; draw
    // handlers that are plain functions are not counted.
    for (HandlerEntry* e : w->mDrawHandlers()) n += e->callback == CSkelEventHandler_dispatch_draw && e->owner;
    return n;
  }
  sptest::Dialogs dialogs;

 private:
  int32_t saved_[3] = {};
  bool saved_filled_ = false;
};

// ---------------------------------------------------------------------------
// Crosshairs and ellipses

TEST_F(SpotDisplays, CrosshairsTakeTheFitColourTheUnfitColourAndTheFlagCross) {
  struct Case {
    uint32_t set;
    int plus;  // tag at the centre's arm
    int cross; // tag on the diagonal, 0 for none
  };
  // The two marks are independent: UNFIT picks the colour of the plus, the manual flag adds the
  // diagonal cross, and MATCHED picks the cross's colour. The third case sets all three at once.
  const Case cases[] = {
      {GSP_VALID, GSP_XHAIR_FIT_DEFAULT, 0},
      {GSP_VALID | GSP_UNFIT, GSP_XHAIR_UNFIT_DEFAULT, 0},
      {GSP_VALID | GSP_UNFIT | GSP_MANUALLY_FLAGGED | GSP_MATCHED, GSP_XHAIR_UNFIT_DEFAULT, GSP_FLAG_MATCHED_COLOR},
      {GSP_VALID | GSP_MANUALLY_FLAGGED, GSP_XHAIR_FIT_DEFAULT, GSP_FLAG_UNMATCHED_COLOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    GelSpotsPtr gs = sptest::make_spots({{40, 40, 2, 2, 100, 0, c.set}});
    wtest::Canvas canvas(80, 80);
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    // With neither a window nor a view box the drawing works on the canvas alone.
    ASSERT_EQ(gsp_draw_crosshairs(gs.get(), nullptr, canvas.g, nullptr), 0);
    // The plus's arm, away from the X's diagonals.
    EXPECT_TRUE(canvas.is(40, 34, wtest::tagColor(c.plus)));
    EXPECT_TRUE(canvas.is(35, 40, wtest::tagColor(c.plus)));
    if (c.cross)
      EXPECT_TRUE(canvas.is(36, 36, wtest::tagColor(c.cross)));
    else
      EXPECT_TRUE(canvas.is(36, 36, wtest::tagColor(TAG_FIXED_BLACK)));
    // A single spot's crosshair is the same mark.
    wtest::Canvas one(80, 80);
    vgi_clear(one.g, TAG_FIXED_BLACK);
    gsp_draw_spot_crosshair(gs.get(), one.g, 0);
    // Equal pixel counts in the plus colour compare the size of the two marks without fixing their
    // exact shape.
    EXPECT_EQ(one.count(wtest::tagColor(c.plus)), canvas.count(wtest::tagColor(c.plus)));
  }
}

TEST_F(SpotDisplays, InvalidSpotsShowNoMarkAndSpotsWithoutOrderNoCrosshairs) {
  // Spot 0 is cancelled and spot 1 is valid but lies outside the 80 x 80 canvas, so neither may
  // leave a pixel.
  GelSpotsPtr gs = sptest::make_spots({{40, 40, 2, 2, 100, 0, GSP_CANCELLED}, {90, 90}});
  wtest::Canvas canvas(80, 80);
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  gsp_draw_crosshairs(gs.get(), nullptr, canvas.g, nullptr);
  gsp_draw_ellipses(gs.get(), nullptr, canvas.g, nullptr);
  gsp_draw_spot_crosshair(gs.get(), canvas.g, 0);
  // There are two spots, so index 7 is out of range and must be ignored.
  gsp_draw_spot_crosshair(gs.get(), canvas.g, 7);
  EXPECT_EQ(canvas.count(wtest::tagColor(TAG_FIXED_BLACK)), 80 * 80);
  GelSpotsPtr unordered = sptest::make_spots({{40, 40}});
  // Without the x index crosshairs report -1, whereas ellipses return 0; both leave the canvas
  // black. Callers therefore can't read the 0 from ellipses as proof that something was drawn.
  unordered->xindex = nullptr;
  EXPECT_EQ(gsp_draw_crosshairs(unordered.get(), nullptr, canvas.g, nullptr), -1);
  EXPECT_EQ(gsp_draw_ellipses(unordered.get(), nullptr, canvas.g, nullptr), 0);
  EXPECT_EQ(canvas.count(wtest::tagColor(TAG_FIXED_BLACK)), 80 * 80);
}

TEST_F(SpotDisplays, ColourPreferencesTurnIntoTheNearestPaletteTags) {
  // With nothing set, the numbers are the default tags of each kind.
  EXPECT_EQ(gsp_crosshair_fit_color(), 220);
  EXPECT_EQ(gsp_crosshair_unfit_color(), 222);
  EXPECT_EQ(gsp_ellipse_color(), 220);
  set_colours(colour_of(TAG_BLUE_OVLY), colour_of(TAG_PURPLE_OVLY), colour_of(TAG_GREEN_OVLY));
  EXPECT_EQ(gsp_crosshair_fit_color(), TAG_BLUE_OVLY);
  EXPECT_EQ(gsp_crosshair_unfit_color(), TAG_PURPLE_OVLY);
  EXPECT_EQ(gsp_ellipse_color(), TAG_GREEN_OVLY);
  // A colour near no tag exactly: the nearest by channel distance, found
  // here by trying every tag.
  const int r = 250, g = 3, b = 190;
  int nearest = 0, best = 1 << 30;
  for (int tag = COLOR_TAG_FIRST; tag <= COLOR_TAG_LAST; ++tag) {
    const plat::Rgb c = wtest::tagColor(tag);
    const int d = std::abs(c.r - r) + std::abs(c.g - g) + std::abs(c.b - b);
    // The strict comparison keeps the lowest tag when two are equally near, so the palette search
    // has to settle ties the same way.
    if (d < best) best = d, nearest = tag;
  }
  // 0x00FA03BE unpacks to 0xFA = 250, 0x03 = 3 and 0xBE = 190, the r, g and b searched for above.
  EXPECT_EQ(gsp_preference_color_tag(0x00FA03BE, 220), nearest);
  GelSpotsPtr gs = sptest::make_spots({{40, 40}});
  wtest::Canvas canvas(80, 80);
  gsp_draw_crosshairs(gs.get(), nullptr, canvas.g, nullptr);
  gsp_draw_ellipses(gs.get(), nullptr, canvas.g, nullptr);
  // The preferences set before the search are still in force: blue for the crosshairs, green for
  // the ellipses.
  EXPECT_GT(canvas.count(wtest::tagColor(TAG_BLUE_OVLY)), 0);
  EXPECT_GT(canvas.count(wtest::tagColor(TAG_GREEN_OVLY)), 0);
}

TEST_F(SpotDisplays, EllipsesFollowTheWidthsOrTheLassoAndReachInFromOutside) {
  // Spot 0 has widths 10 x 5; spot 1 a 9 x 9 lasso; spot 2 lies 150 units
  // right of the view with widths that reach 160 units into it.
  GelSpotsPtr gs = sptest::make_spots({{40, 60, 10, 5}, {100, 40, 2, 2}, {350, 100, 100, 10}});
  CLasso lasso;
  // The order is y end, x start, x end, y start, with the ends exclusive: x runs from 96 to 104
  // and y from 36 to 44, which is 9 x 9 around the spot at (100,40).
  lasso.mSetRect(CImageRect(45, 96, 105, 36));
  gs->mSetLasso(1, &lasso);
  // Turned on to show that it has no influence here: the centre of spot 0 must stay free of
  // yellow.
  user_preferences().gel.filled_ellipses = true;
  wtest::Canvas canvas(200, 160);
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  ASSERT_EQ(gsp_draw_ellipses(gs.get(), nullptr, canvas.g, nullptr), 0);
  const plat::Rgb yellow = wtest::tagColor(GSP_ELLIPSE_DEFAULT);
  // Half-axes 1.6 x 10 and 1.6 x 5, outline only whatever filled_ellipses says.
  EXPECT_TRUE(canvas.is(40 - 16, 60, yellow) || canvas.is(40 - 15, 60, yellow));
  EXPECT_TRUE(canvas.is(40, 60 + 8, yellow) || canvas.is(40, 60 + 7, yellow));
  EXPECT_FALSE(canvas.is(40, 60, yellow));
  // The lasso's box, not an ellipse of widths 2.
  EXPECT_TRUE(canvas.is(96, 40, yellow));
  EXPECT_TRUE(canvas.is(100, 36, yellow));
  // An ellipse from the widths of 2 would have half-axes of 3.2 and cross this row near x = 97 and
  // 103. Finding both of those without the lasso's left edge would mean that the widths were used.
  EXPECT_FALSE(canvas.is(100 - 3, 40, yellow) && canvas.is(100 + 3, 40, yellow) && !canvas.is(96, 38, yellow));
  // The far spot's outline reaches x = 350 - 160 = 190 on its row.
  EXPECT_TRUE(canvas.is(190, 100, yellow) || canvas.is(191, 100, yellow));
  // With the view box given, only spots near it are visited; the far spot
  // lies outside its margin of 204 when the box is the left 40 columns.
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  const Imgbox left{{0, 0}, {39, 159}};
  // The box ends at x = 39, and with the margin the search reaches 39 + 204 = 243. The spot at 350
  // is passed over, while the lasso spot at 100 is still drawn although its centre is outside the
  // box.
  gsp_draw_ellipses(gs.get(), nullptr, canvas.g, &left);
  EXPECT_FALSE(canvas.is(190, 100, yellow));
  EXPECT_TRUE(canvas.is(96, 40, yellow));
}

TEST_F(SpotDisplays, CrosshairHandlersInstallOncePerWindowAndRefuseWithoutSpots) {
  SdtGaussianItem item;
  GelSpotsPtr gs = sptest::make_spots({{40, 40}});
  item.spots = gs.get();
  WindowGroup* group = two_tiles(&item);
  ASSERT_NE(group, nullptr);
  Gvrwin* shown = group->mMember(0);
  CommandRecord r{};
  r.window = shown;
  // With a group in the record the command works on the group's windows, so the empty second tile
  // is met as well and must be skipped without an alert.
  r.group = group;
  for (int code : {GSP_CMD_SHOW_CROSSHAIRS, GSP_CMD_SHOW_ELLIPSES}) {
    SCOPED_TRACE(code);
    r.code = code;
    auto run = code == GSP_CMD_SHOW_CROSSHAIRS ? &cmd_crosshairs : &cmd_ellipses;
    EXPECT_EQ(run(&r), 0);
    // The second run must find the object already installed. A duplicate would show up in the
    // count of handler objects after the loop.
    EXPECT_EQ(run(&r), 0);
    CSkelEventHandler* h = shown->mFindEventHandlerObject(kGspDisplayToolOwner, code);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, code == GSP_CMD_SHOW_CROSSHAIRS ? "Spot crosshairs" : "Spot ellipses");
    // The tile without an item gets no tool, although it belongs to the same group.
    EXPECT_EQ(group->mMember(1)->mFindEventHandlerObject(kGspDisplayToolOwner, code), nullptr);
    // Crosshairs watch their item; ellipses do not.
    EXPECT_EQ(h->watched_item, code == GSP_CMD_SHOW_CROSSHAIRS ? &item : nullptr);
    // Outside group mode a window without gel spots refuses quietly.
    CommandRecord alone{};
    // No group is set here, so the command has just this one window. It answers -1, and the check
    // after the loop confirms that no alert was shown.
    alone.code = code;
    alone.window = group->mMember(1);
    EXPECT_EQ(run(&alone), -1);
  }
  EXPECT_EQ(objects_on(shown), 2) << "one crosshairs and one ellipses object";
  EXPECT_TRUE(dialogs.alerts.empty());
  // Removing the handler objects from the window deletes them.
  shown->mRemoveHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_CROSSHAIRS);
  EXPECT_EQ(shown->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_CROSSHAIRS), nullptr);
  EXPECT_NE(shown->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_ELLIPSES), nullptr);
  // A group without gel spots: the alerts of each tool.
  shown->slots[0].item = nullptr;
  r.code = GSP_CMD_SHOW_CROSSHAIRS;
  EXPECT_EQ(cmd_crosshairs(&r), -1);
  r.code = GSP_CMD_SHOW_ELLIPSES;
  EXPECT_EQ(cmd_ellipses(&r), -1);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Unable to display crosshairs.|There are no gelspots files open.",
                                                      "Unable to display ellipses.|There are no gelspots files open."}));
  // An item without gel spots cannot carry a tool.
  SdtGaussianItem empty;
  EXPECT_THROW(CSpotCrosshairsEventHandler(GSP_CMD_SHOW_CROSSHAIRS, &empty), CTLException);
  EXPECT_THROW(CEllipsesEventHandler(GSP_CMD_SHOW_ELLIPSES, &empty), CTLException);
  // The item and its spots are locals of this test, so the windows that refer to them are closed
  // before they go.
  gfx_close_all_windows();
  gfx_close_all_groups();
}

// The texts of the files below a folder that hold a key.
std::vector<std::string> sdt_files_with(const std::string& root, const std::string& key) {
  // Whole file texts are collected, not paths, so the caller can go on to search them for the
  // stored value.
  std::vector<std::string> texts;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(key) != std::string::npos) texts.push_back(text.str());
  }
  return texts;
}

TEST_F(SpotDisplays, AChosenColourIsStoredWrittenToThePreferenceFilesAndDrawnAtOnce) {
  TempDir tmp;
  tmp.mkdir("inst/bin");
  tmp.write("inst/Fixed.prm/standard.clr", "colours\n");
  // All folders point into the temporary directory, so the preference files are read and written
  // there and not in the real user's folders.
  SystemFolders folders;
  folders.program_path = tmp.path("inst/bin/gelvara");
  folders.account = "lab1";
  folders.shared_appdata = tmp.path("alluser");
  folders.user_appdata = tmp.path("config");
  folders.documents = tmp.mkdir("docs");
  folders.home = tmp.mkdir("home");
  prefs_set_system_folders(&folders);
  prefs_free_paths();
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  // Set again after the parameter files are read, so that the starting point does not depend on
  // what the files brought in.
  set_colours(kGspColorNotSet, kGspColorNotSet, kGspColorNotSet);
  // No file may hold the key yet; only then does finding it later prove that the choice was
  // written.
  ASSERT_TRUE(sdt_files_with(tmp.path(""), "xhair_fit_color").empty());
  struct Case {
    int32_t code;
    int32_t* preference;
    int (*colour)();
  };
  const Case cases[] = {
      {GSP_CMD_CROSSHAIRS_PROPERTIES, &user_preferences().gel.xhair_fit_color, &gsp_crosshair_fit_color},
      {GSP_CMD_ELLIPSES_PROPERTIES, &user_preferences().gel.ellipse_color, &gsp_ellipse_color},
  };
  // The chooser's last swatch: purple (225).
  const int swatch = COLOR_CHOOSER_COUNT - 1;
  const int tag = COLOR_CHOOSER_TAGS[swatch];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CommandRecord r{};
    r.code = c.code;
    // The click is arranged before the command runs, because the command does not return until its
    // chooser has closed.
    atest::click_then(COLOR_CHOOSER_FIRST_IDENT + swatch);
    EXPECT_EQ(c.code == GSP_CMD_CROSSHAIRS_PROPERTIES ? cmd_crosshairs(&r) : cmd_ellipses(&r), 0);
    EXPECT_EQ(uint32_t(*c.preference), colour_of(tag));
    // The stored value is a packed colour, not a tag. Reading it back goes through the
    // nearest-colour search, which must return the very tag that was clicked.
    EXPECT_EQ(c.colour(), tag);
  }
  EXPECT_EQ(uint32_t(user_preferences().gel.xhair_unfit_color), kGspColorNotSet) << "no chooser of its own";
  const auto files = sdt_files_with(tmp.path(""), "xhair_fit_color");
  ASSERT_FALSE(files.empty());
  // The file holds the packed colour as a signed decimal number, hence the cast before the
  // conversion to text.
  EXPECT_NE(files.front().find(std::to_string(int32_t(colour_of(tag)))), std::string::npos);
  // A closed chooser changes nothing.
  CommandRecord r{};
  r.code = GSP_CMD_CROSSHAIRS_PROPERTIES;
  // Escape closes the chooser: the command then returns a nonzero value and the earlier choice
  // must survive.
  atest::key_once_running(plat::vk::Escape);
  EXPECT_NE(cmd_crosshairs(&r), 0);
  EXPECT_EQ(uint32_t(user_preferences().gel.xhair_fit_color), colour_of(tag));
  // The folders structure is a local variable, so the preferences must let go of it before the
  // test ends.
  prefs_set_system_folders(nullptr);
  prefs_free_paths();
}

// Item watches kept so that a test can announce the item's end.
struct SdtWatches : WorksetServices {
  struct Watch {
    Wsitem* item;
    ws_watch_callback cb;
    void* user;
  };
  std::vector<Watch> watches;
  SdtWatches() { workset_set_services(this); }
  ~SdtWatches() override { workset_set_services(nullptr); }
  void mWatch(Wsitem* item, ws_watch_callback cb, void* user) override { watches.push_back({item, cb, user}); }
  void mUnwatch(Wsitem* item, ws_watch_callback cb, void* user) override {
    // A watch is identified by item, callback and user pointer together, so removing one leaves
    // other watches on the same item in place.
    std::erase_if(watches, [&](const Watch& w) { return w.item == item && w.cb == cb && w.user == user; });
  }
  void mEnd(Wsitem* item) {
    // The callbacks may call mUnwatch, which erases from the list, so the loop runs over a copy.
    // Walking the live list would break its iterators.
    const std::vector<Watch> now = watches;
    for (const Watch& w : now)
      if (w.item == item) w.cb(1, item, w.user);
  }
};

TEST_F(SpotDisplays, CrosshairsGoWithTheirItemAndEllipsesStay) {
  SdtWatches watches;
  SdtGaussianItem item;
  GelSpotsPtr gs = sptest::make_spots({{40, 40}});
  item.spots = gs.get();
  WindowGroup* group = two_tiles(&item);
  ASSERT_NE(group, nullptr);
  Gvrwin* shown = group->mMember(0);
  CommandRecord r{};
  r.window = shown;
  r.code = GSP_CMD_SHOW_CROSSHAIRS;
  ASSERT_EQ(cmd_crosshairs(&r), 0);
  r.code = GSP_CMD_SHOW_ELLIPSES;
  ASSERT_EQ(cmd_ellipses(&r), 0);
  ASSERT_EQ(watches.watches.size(), 1u) << "only the crosshairs watch the item";
  // Announcing the item's end makes the crosshairs tool remove itself from the window. The
  // ellipses tool has no watch, hears nothing and stays.
  watches.mEnd(&item);
  EXPECT_EQ(shown->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_CROSSHAIRS), nullptr);
  EXPECT_NE(shown->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_ELLIPSES), nullptr);
  EXPECT_TRUE(watches.watches.empty()) << "the removed tool stopped watching";
  gfx_close_all_windows();
  gfx_close_all_groups();
}

// ---------------------------------------------------------------------------
// Spot attribute labels

TEST_F(SpotDisplays, LabelTextsOfAGelOutsideAnExperiment) {
  // The columns after the position are the two widths, the height, the quantity and the set word.
  // Spots 0 to 2 exercise the quantity texts, 3 and 4 the marker texts.
  GelSpotsPtr gs = sptest::make_spots({{10, 10, 2, 2, 100, 0.5f},
                                       {20, 20, 2, 2, 100, 12.4f},
                                       {30, 30, 2, 2, 100, 9000, GSP_VALID | GSP_SATURATED},
                                       {40, 40, 2, 2, 100, 1, GSP_VALID | GSP_PI_MARKER | GSP_REFERENCE_SSP},
                                       {50, 50, 2, 2, 100, 1, GSP_VALID | GSP_MR_MARKER | GSP_PI_MARKER}});
  gs->qual[1] = 87;
  gs->sspnum[3] = 4102;
  gs->Mr[3] = 55;
  gs->pI[3] = 6.2f;
  gs->Mr[4] = 31.25f;
  gs->pI[4] = 5.5f;
  CSpotAttribute a(nullptr);
  struct Case {
    int kind;
    std::vector<std::string> texts;
  };
  // 0.5 keeps two decimals while 12.4 is rounded to "12", and a saturated spot shows a word
  // instead of its 9000. The SSP texts fit two digits for the thousands followed by at least two
  // for the rest: 4102 gives "04" and "102", and R marks a reference SSP. Spot 3 is a pI marker
  // only, so its Mr of 55 shows as 0.0.
  const Case cases[] = {
      {GSP_ATTR_QUANTITY, {"0.50", "12", "SATUR.", "1", "1"}},
      {GSP_ATTR_QUALITY, {"50", "87", "50", "50", "50"}},
      {GSP_ATTR_SSP, {"0000", "0000", "0000", "04102R", "0000"}},
      {GSP_ATTR_MR_PI, {"", "", "", "(0.0, 6.20)", "(31.2, 5.50)"}},
  };
  for (const Case& c : cases) {
    a.mSetKind(c.kind, "");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.mLabelText(gs.get(), i, nullptr, nullptr, nullptr), c.texts[size_t(i)]);
  }
  // Without an experiment there are no categories: annotations fall back.
  a.mSetKind(GSP_ATTR_ANNOTATION, "Identified");
  EXPECT_EQ(a.mKind(), GSP_ATTR_QUANTITY);
  EXPECT_EQ(a.mTitle(), "Spot Quantity");
  gs->gel->quan_units = 2;
  a.mSetQuantityTitle(nullptr, gs.get());
  // The first part comes from the gel's own normalisation units, so it is asked for here and not
  // written out; the rest is fixed text.
  EXPECT_EQ(a.mTitle(), gsp_norm_units_name(gs.get()) + " OD*Area spot quan.");
  EXPECT_FLOAT_EQ(gsp_attribute_quantity(nullptr, gs.get(), 1), 12.4f);
}

TEST_F(SpotDisplays, EachKindHasItsEntryItsPresetAndTheMasterFlag) {
  struct Case {
    int kind;
    const char* entry;
    const char* title;
    CGspTextFormat preset;
    bool skips_master;
  };
  CGspTextFormat q, l, s, d, m, n;
  q.mSetQuantityPreset();
  l.mSetQualityPreset();
  s.mSetDefault();
  d.mSetDsnPreset();
  m.mSetMrPiPreset();
  n.mSetAnnotationPreset();
  // The entry strings are the keys under which formats are saved. They are compared letter by
  // letter because a changed key would no longer find a user's saved format.
  const Case cases[] = {
      {GSP_ATTR_QUANTITY, "SpotQuantityTextFormat", "Spot Quantity", q, true},
      {GSP_ATTR_QUALITY, "SpotQualityTextFormat", "Spot Quality", l, true},
      {GSP_ATTR_SSP, "SpotSSPNumberTextFormat", "SSP numbers", s, false},
      {GSP_ATTR_DSN, "SpotDSNTextFormat", "DSN numbers", d, false},
      {GSP_ATTR_MR_PI, "SpotMrpITextFormat", "Mr,pI", m, false},
      {GSP_ATTR_ANNOTATION, "SpotAnnotaionTextFormat", "Annotations", n, false},
  };
  // Starts without entries, so the first lookup of each kind has to give the preset.
  MemoryDisplaySettings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_STREQ(gsp_attribute_format_entry(c.kind), c.entry);
    EXPECT_EQ(gsp_attribute_format(c.kind), c.preset);
    // Without an experiment the annotation kind falls back to quantities, so its title and flag
    // can't be read this way.
    if (c.kind == GSP_ATTR_ANNOTATION) continue;
    CSpotAttribute a(nullptr);
    a.mSetKind(c.kind, "");
    EXPECT_EQ(a.mTitle(), c.title);
    EXPECT_EQ(a.mSkipsMaster(), c.skips_master);
    // A saved entry wins over the preset.
    CGspTextFormat saved(GSP_BKGD_OPAQUE, GSP_OUTLINE_SOLID, GSP_FONT_LARGE, GSP_COLOR_GREEN, GSP_COLOR_BLUE);
    settings.texts[c.entry] = saved;
    // The format is looked up when the attribute is set up, so an entry saved later takes effect
    // only after this call.
    a.mSetup();
    EXPECT_EQ(a.mFormat(), saved);
  }
}

TEST_F(SpotDisplays, LabelsSitUpRightOfTheirSpotsWithTheTitleOnTheFirstLine) {
  // The second spot is cancelled but also has an SSP number. If its label were drawn it would
  // start near (25,35), outside both counted areas, and land in "elsewhere".
  GelSpotsPtr gs = sptest::make_spots({{100, 30}, {20, 30, 2, 2, 100, 0, GSP_CANCELLED}});
  gs->sspnum[0] = 7;
  gs->sspnum[1] = 8;
  CSpotAttribute a(nullptr);
  a.mSetKind(GSP_ATTR_SSP, "");
  wtest::Canvas canvas(200, 120);
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  a.mDraw(nullptr, canvas.g, canvas.g->drawable_box, gs.get());
  // SSP labels are red text without a box, from 5 pixels right of and
  // above the spot.
  ASSERT_EQ(a.mFormat().m_bkgd, GSP_BKGD_TRANSPARENT);
  // Text is anti-aliased: any strongly red pixel counts.
  auto reddish = [&canvas](int x, int y) {
    const plat::Rgb p = canvas.at(x, y);
    return p.r > 128 && p.g < 90 && p.b < 90;
  };
  int beside = 0, elsewhere = 0, title = 0;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 120; ++y) {
      if (!reddish(x, y)) continue;
      // The label area starts 5 pixels right of and above the spot at (100,30), at (105,35). The
      // title is looked for separately in the top left, above y = 95.
      if (x >= 105 && x < 140 && y >= 35 && y < 60)
        ++beside;
      else if (x < 100 && y > 95)
        ++title;
      else
        ++elsewhere;
    }
  EXPECT_GT(beside, 0);
  EXPECT_GT(title, 0) << "the title on the first text line";
  EXPECT_EQ(elsewhere, 0) << "nothing for the cancelled spot";
  EXPECT_EQ(a.mTitle(), "SSP numbers");
  // Mr,pI labels draw the spot's ellipse in the text colour first.
  gs->set[0] |= GSP_MR_MARKER;
  a.mSetKind(GSP_ATTR_MR_PI, "");
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  a.mDraw(nullptr, canvas.g, canvas.g->drawable_box, gs.get());
  // The ring of the spot's symbol crosses the row of its centre left of it.
  int ring = 0;
  // The scan stays left of the centre because the label's own text, in the same colour, lies to
  // the right.
  for (int x = 85; x < 100; ++x) ring += canvas.is(x, 30, wtest::tagColor(a.mFormat().m_textColor));
  EXPECT_GT(ring, 0);
}

TEST_F(SpotDisplays, InAnExperimentMembersShowTheirMasterPartnersNumbers) {
  SdtExperiment ex;
  GelSpotsPtr master = sptest::make_spots({{10, 10}, {20, 20, 2, 2, 100, 0, GSP_CANCELLED}, {30, 30}});
  GelSpotsPtr member = sptest::make_spots({{12, 12}, {22, 22}, {32, 32}, {42, 42}});
  master->sspnum[0] = 1101;
  master->sspnum[2] = 2003;
  master->set[2] |= GSP_MR_MARKER;
  master->Mr[2] = 40;
  ex.master = master.get();
  ex.member = member.get();
  ex.reverse = {{0, 0}, {1, 1}, {2, 2}};  // member spot 3 unmatched, 1 to a cancelled spot
  ex.quantities = {{0, 0.25f}, {3, 99.6f}};
  CSpotAttribute a(kSdtExperiment);
  a.mSetKind(GSP_ATTR_SSP, "");
  // Spot 0 takes 1101 from its partner and spot 2 takes 2003, shown as "02" and "03". Spot 1 leads
  // to a cancelled master spot and spot 3 to none, and both stay empty.
  const std::vector<std::string> ssp{"01101", "", "0203", ""};
  for (int j = 0; j < 4; ++j)
    EXPECT_EQ(a.mLabelText(member.get(), j, kSdtExperiment, master.get(), kSdtList), ssp[size_t(j)]) << j;
  // The master's own spots need no match list, as no partner has to be looked up.
  EXPECT_EQ(a.mLabelText(master.get(), 2, kSdtExperiment, master.get(), nullptr), "0203");
  EXPECT_EQ(a.mLabelText(member.get(), 0, kSdtExperiment, master.get(), nullptr), "") << "no list";
  a.mSetKind(GSP_ATTR_MR_PI, "");
  // The marker flag and the value of 40 are those of the master partner; the member spot carries
  // neither.
  EXPECT_EQ(a.mLabelText(member.get(), 2, kSdtExperiment, master.get(), kSdtList), "(40.0, 0.00)");
  EXPECT_EQ(a.mLabelText(member.get(), 0, kSdtExperiment, master.get(), kSdtList), "") << "not a marker";
  a.mSetKind(GSP_ATTR_QUANTITY, "");
  EXPECT_EQ(a.mLabelText(member.get(), 0, kSdtExperiment, master.get(), kSdtList), "0.25");
  // Quantities come from the experiment for the member's own spot number, so spot 3 has one
  // although it is unmatched. 99.6 is rounded to "100".
  EXPECT_EQ(a.mLabelText(member.get(), 3, kSdtExperiment, master.get(), kSdtList), "100");
  EXPECT_EQ(gsp_attribute_quantity(kSdtExperiment, master.get(), 0), 0);
  a.mSetQuantityTitle(kSdtExperiment, member.get());
  EXPECT_EQ(a.mTitle(), "PPM OD spot quan.");
  // The master gets a plain title without units.
  a.mSetQuantityTitle(kSdtExperiment, master.get());
  EXPECT_EQ(a.mTitle(), "spot quantitation");
}

TEST_F(SpotDisplays, TheMasterSubWindowShowsNoQuantitiesButItsNumbers) {
  SdtExperiment ex;
  GelSpotsPtr master = sptest::make_spots({{100, 30}});
  master->sspnum[0] = 3301;
  ex.master = master.get();
  SdtGaussianItem item;
  item.spots = master.get();
  master->item = &item;
  ex.in_experiment = &item;
  Gvrwin* doc = gvrwin_new_document("master", nullptr);
  // Registers the window as the one of member 0, which is how the drawing recognises the master's
  // sub-window.
  ex.master_window = doc;
  CSpotAttribute a(kSdtExperiment);
  for (int kind : {GSP_ATTR_QUANTITY, GSP_ATTR_QUALITY, GSP_ATTR_SSP}) {
    SCOPED_TRACE(kind);
    // The experiment's choice is taken at the next draw.
    ex.selected = kind;
    wtest::Canvas canvas(200, 120);
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    a.mDraw(doc, canvas.g, canvas.g->drawable_box, master.get());
    EXPECT_EQ(a.mKind(), kind);
    // A single pixel that is no longer black counts as drawn, whatever the label's colour or
    // place.
    const bool drawn = canvas.count(wtest::tagColor(TAG_FIXED_BLACK)) < 200 * 120;
    EXPECT_EQ(drawn, kind == GSP_ATTR_SSP);
    // In another window of the master its quantities show (as 0).
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    a.mDraw(nullptr, canvas.g, canvas.g->drawable_box, master.get());
    EXPECT_LT(canvas.count(wtest::tagColor(TAG_FIXED_BLACK)), 200 * 120);
  }
  // The item was declared after the master and so is destroyed first. Without this line the master
  // would still point to it when it is freed.
  master->item = nullptr;
  gfx_close_all_windows();
}

// Annotations of a category drawn by the annotations' own display.
struct SdtAnnotations : GspAnnotationServices {
  struct Display : GspAnnotDisplay {
    explicit Display(std::string name) : category(std::move(name)) {}
    std::string category;
    // Points to the counter in SdtAnnotations, since the display belongs to the label and may be
    // gone when the count is read.
    int* draws = nullptr;
    void mDraw(Gvrwin*, vgc*, const Imgbox&) override { ++*draws; }
  };
  int draws = 0;
  SdtAnnotations() { gsp_set_annotation_services(this); }
  ~SdtAnnotations() override { gsp_set_annotation_services(nullptr); }
  bool mHasAnnotations(MatchSet*) override { return true; }
  // Exactly one category exists, so that another name can stand for one that has been removed.
  bool mHasCategory(MatchSet*, const std::string& name) override { return name == "Identified"; }
  std::unique_ptr<GspAnnotDisplay> mMakeCategoryDisplay(MatchSet*, const std::string& name) override {
    auto d = std::make_unique<Display>(name);
    d->draws = &draws;
    return d;
  }
};

TEST_F(SpotDisplays, AnnotationsDrawThroughTheCategoryDisplayWithTheLabelFormat) {
  SdtExperiment ex;
  SdtAnnotations annotations;
  GelSpotsPtr gs = sptest::make_spots({{50, 50}});
  CSpotAttribute a(kSdtExperiment);
  a.mSetKind(GSP_ATTR_ANNOTATION, "Identified");
  ASSERT_EQ(a.mKind(), GSP_ATTR_ANNOTATION);
  ASSERT_NE(a.mAnnotationDisplay(), nullptr);
  // The category display takes over the label's format and draws texts without symbols, as the
  // label has no use for the annotation's own marks.
  EXPECT_EQ(a.mAnnotationDisplay()->m_format, a.mFormat());
  EXPECT_FALSE(a.mAnnotationDisplay()->m_drawSymbols);
  EXPECT_TRUE(a.mAnnotationDisplay()->m_drawTexts);
  EXPECT_EQ(static_cast<SdtAnnotations::Display*>(a.mAnnotationDisplay())->category, "Identified");
  wtest::Canvas canvas(100, 100);
  a.mDraw(nullptr, canvas.g, canvas.g->drawable_box, gs.get());
  EXPECT_EQ(annotations.draws, 1);
  // A category the experiment does not have: quantities, and the
  // experiment's choice follows.
  ex.selected = GSP_ATTR_ANNOTATION;
  a.mSetKind(GSP_ATTR_ANNOTATION, "Gone");
  EXPECT_EQ(a.mKind(), GSP_ATTR_QUANTITY);
  EXPECT_EQ(a.mAnnotationDisplay(), nullptr);
  EXPECT_EQ(ex.selected, GSP_ATTR_QUANTITY);
}

TEST_F(SpotDisplays, ShowSpotAttributesInstallsOneHandlerPerWindowAndNewFormatsReachIt) {
  SdtExperiment ex;
  MemoryDisplaySettings settings;
  SdtGaussianItem item;
  GelSpotsPtr gs = sptest::make_spots({{40, 40}});
  item.spots = gs.get();
  WindowGroup* group = two_tiles(&item);
  ASSERT_NE(group, nullptr);
  Gvrwin* shown = group->mMember(0);
  CommandRecord r{};
  r.code = GSP_CMD_SHOW_SPOT_ATTRIBUTES;
  r.window = shown;
  r.group = group;
  // The command reads the wanted kind through the record's data pointer, so the request must
  // outlive the call.
  GspAttributeRequest ssp;
  ssp.kind = GSP_ATTR_SSP;
  r.data = &ssp;
  EXPECT_EQ(cmd_show_spot_attributes(&r), 0);
  auto* h = dynamic_cast<CSpotAttributesEventHandler*>(
      shown->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_SPOT_ATTRIBUTES));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "Spot Attributes");
  EXPECT_EQ(h->mAttribute().mKind(), GSP_ATTR_SSP) << "outside the experiment the handler keeps the kind";
  // Again with quality: still one handler, now showing qualities.
  GspAttributeRequest quality;
  quality.kind = GSP_ATTR_QUALITY;
  r.data = &quality;
  EXPECT_EQ(cmd_show_spot_attributes(&r), 0);
  EXPECT_EQ(objects_on(shown), 1);
  // The same object is kept and changed in place, so the pointer taken after the first run is
  // still valid here.
  EXPECT_EQ(shown->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_SPOT_ATTRIBUTES), h);
  EXPECT_EQ(h->mAttribute().mKind(), GSP_ATTR_QUALITY);
  // A format saved for the kind reaches the open display.
  CGspTextFormat green(GSP_BKGD_OPAQUE, GSP_OUTLINE_NONE, GSP_FONT_SMALL, GSP_COLOR_GREEN, GSP_COLOR_BLACK);
  settings.texts["SpotQualityTextFormat"] = green;
  // The refresh reaches open displays through the current image group, so this has to hold before
  // it is called.
  ASSERT_EQ(gfx_current_image_group(), group);
  gsp_refresh_attribute_displays();
  EXPECT_EQ(h->mAttribute().mFormat(), green);
  // A group without gel spots.
  shown->slots[0].item = nullptr;
  // This deletes the object behind h, which must not be used from here on.
  shown->mRemoveHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_SPOT_ATTRIBUTES);
  // Unlike crosshairs and ellipses, this command returns 0 even when it raises the alert, so
  // callers can't tell from the result that nothing was shown.
  EXPECT_EQ(cmd_show_spot_attributes(&r), 0);
  EXPECT_EQ(dialogs.alerts,
            (std::vector<std::string>{"Unable to display spot attributes.|There are no gelspots files open."}));
  SdtGaussianItem none;
  EXPECT_THROW(CSpotAttributesEventHandler(&none, GSP_CMD_SHOW_SPOT_ATTRIBUTES, nullptr), CTLException);
  gfx_close_all_windows();
  gfx_close_all_groups();
}

TEST_F(SpotDisplays, DsnsNeedTheMastersGrid) {
  SdtExperiment ex;
  GelSpotsPtr master = sptest::make_spots({{40, 40}});
  ex.master = master.get();
  Gvrwin* doc = gvrwin_new_document("master", nullptr);
  CommandRecord r{};
  r.code = GSP_CMD_DISPLAY_DSNS;
  r.window = doc;
  // There is a master but no DSN grid, so the command stops with a request to assign one.
  EXPECT_EQ(cmd_display_dsns(&r), -1);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Unable to display DSNs|Please assign the DSN grid."}));
  gfx_close_all_windows();
}

// The properties panel with its clicks made once it is open.
class SdtClickingPanel : public CSpotAttributesPropertiesPanel {
 public:
  SdtClickingPanel(MatchSet* e, std::vector<int32_t> c)
      : CSpotAttributesPropertiesPanel(e, centred()), clicks(std::move(c)) {}
  static PlacementDesc centred() {
    PlacementDesc p{};
    p.mClear();
    p.mCentreOnScreen();
    return p;
  }
  // The events are queued in order as soon as the panel exists, and the modal loop then works
  // through them. The list has to end with a click that closes the panel, or the loop would go on
  // waiting.
  void mAfterOpen() override {
    for (int32_t id : clicks) panel_push_event(mGetRecord(), CE_ACTION, nullptr, 0, id, 0);
  }
  std::vector<int32_t> clicks;
};

TEST_F(SpotDisplays, ThePropertiesPanelMakesTheChoiceTheExperimentsAndRefusesAnnotationsWithoutACategory) {
  wtest::CommandFixture fx;
  SdtExperiment ex;
  ex.selected = GSP_ATTR_SSP;
  {
    // A radio button's ident is the base plus the attribute kind, so the click list can be written
    // in terms of kinds.
    SdtClickingPanel panel(kSdtExperiment, {GSP_ATTR_PANEL_RADIO + GSP_ATTR_QUALITY, GSP_ATTR_PANEL_APPLY});
    EXPECT_EQ(panel.mChosenKind(), GSP_ATTR_SSP) << "preselected from the experiment";
    EXPECT_EQ(panel.mRunModal(8), 0);
    EXPECT_FALSE(panel.mIsEnabled(GSP_ATTR_PANEL_RADIO + GSP_ATTR_DSN)) << "no DSN grid";
    EXPECT_FALSE(panel.mIsEnabled(GSP_ATTR_PANEL_RADIO + GSP_ATTR_ANNOTATION)) << "no annotations";
  }
  EXPECT_EQ(ex.selected, GSP_ATTR_QUALITY);
  SdtAnnotations annotations;
  {
    // Apply is refused with an alert while no category is chosen, and the panel stays open. The
    // Cancel after it is what ends the modal run, with the closed result.
    SdtClickingPanel panel(kSdtExperiment, {GSP_ATTR_PANEL_RADIO + GSP_ATTR_ANNOTATION, GSP_ATTR_PANEL_APPLY,
                                            GSP_ATTR_PANEL_CANCEL});
    EXPECT_EQ(panel.mRunModal(8), PANEL_RESULT_CLOSED);
    EXPECT_TRUE(panel.mIsEnabled(GSP_ATTR_PANEL_CATEGORY));
  }
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Please select an annotation category"}));
  EXPECT_EQ(ex.selected, GSP_ATTR_QUALITY) << "cancelled";
  // With a category the experiment takes both.
  ex.category = "Identified";
  {
    SdtClickingPanel panel(kSdtExperiment, {GSP_ATTR_PANEL_RADIO + GSP_ATTR_ANNOTATION, GSP_ATTR_PANEL_APPLY});
    EXPECT_STREQ(panel.mCategoryText(), "Identified");
    // The same clicks as before, now without Cancel: with a category present Apply is accepted and
    // closes the panel itself.
    EXPECT_EQ(panel.mRunModal(8), 0);
  }
  EXPECT_EQ(ex.selected, GSP_ATTR_ANNOTATION);
  EXPECT_EQ(ex.category, "Identified");
  panel_base_reset();
}

TEST_F(SpotDisplays, ChoosingAKindRunsTheDisplayWithItAndRedrawsTheMembersWhenItChanged) {
  wtest::CommandFixture fx;
  SdtExperiment ex;
  SdtGaussianItem item;
  GelSpotsPtr gs = sptest::make_spots({{40, 40}});
  item.spots = gs.get();
  WindowGroup* group = two_tiles(&item);
  ASSERT_NE(group, nullptr);
  Gvrwin* shown = group->mMember(0);
  // The gel belongs to the experiment, which holds the kind.
  ex.in_experiment = &item;
  gs->item = &item;
  FunctionTableEntry rows[] = {{GSP_CMD_SHOW_SPOT_ATTRIBUTES, &cmd_show_spot_attributes, 0, 0, 0}};
  // The commands below run the display command by its code through the function table, so the code
  // has to be registered first.
  fun_table_register(rows, 1);
  struct Case {
    int (*command)(CommandRecord*);
    int kind;
  };
  // The experiment starts out with quantity, so quantity comes last. In this order each of the
  // four commands changes the kind, which is why four redraws are expected.
  const Case cases[] = {{&cmd_show_quality, GSP_ATTR_QUALITY},
                        {&cmd_display_ssps, GSP_ATTR_SSP},
                        {&cmd_display_mrpi, GSP_ATTR_MR_PI},
                        {&cmd_show_quantity, GSP_ATTR_QUANTITY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CommandRecord r{};
    r.window = shown;
    r.group = group;
    EXPECT_EQ(c.command(&r), 0);
    auto* h = dynamic_cast<CSpotAttributesEventHandler*>(
        shown->mFindEventHandlerObject(kGspDisplayToolOwner, GSP_CMD_SHOW_SPOT_ATTRIBUTES));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ex.selected, c.kind);
    wtest::Canvas canvas(100, 100);
    // The handler takes the experiment's kind while drawing, so one draw is needed before its kind
    // can be checked.
    h->draw(shown, canvas.g, canvas.g->drawable_box, 1);
    EXPECT_EQ(h->mAttribute().mKind(), c.kind) << "taken from the experiment as it draws";
  }
  EXPECT_EQ(objects_on(shown), 1);
  EXPECT_EQ(ex.selected, GSP_ATTR_QUANTITY);
  EXPECT_EQ(ex.redraws, 4);
  CommandRecord again{};
  again.window = shown;
  // Quantity is already selected, so the command succeeds but must not redraw the members again.
  EXPECT_EQ(cmd_show_quantity(&again), 0);
  EXPECT_EQ(ex.redraws, 4) << "the kind did not change";
  // The registered rows are a local array, so the table is emptied before the array goes out of
  // scope.
  fun_table_register(nullptr, 0);
  fun_commands_reset();
  gfx_close_all_windows();
  gfx_close_all_groups();
}

}  // namespace
