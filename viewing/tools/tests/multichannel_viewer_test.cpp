// The multichannel viewer over real scan items in a headless panel: the
// display numbers of the shown channels, an image moved from one channel
// to another, the Grab tool taken off the mouse when no channel may move,
// the command over the open images, and the TIFF export as tifffile reads
// it, channel for channel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "matching/spot_match_list.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "foundation/image_state.h"
#include "platform/dialogs.h"
#include "reports/image_export_dialogs.h"
#include "reports/reports_install.h"
#include "shell/mouse_buttons.h"
#include "testing/alert_steps.h"
#include "testing/python_runner.h"
#include "viewing/tools/image_stack_tool.h"
#include "viewing/tools/multichannel_viewer.h"
#include "window/commands/command_table.h"
#include "window/images/image_view.h"
#include "window/images/rgb_mapper.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/windowed_fixture.h"

namespace {

// Eight combinations cover every on/off state of three channels. Single channels give 1, 2 and 3,
// none gives 0 and all three give 7 on either background; only the pairs depend on it, 4 to 6 on
// dark and 8 to 10 on light. Red with blue, for instance, is 5 on dark and 9 on light.
TEST(MultiChannelDisplay, TheShownChannelsAndTheBackgroundGiveTheSlotNumber) {
  struct Case {
    bool red, green, blue;
    int dark, light;
  } cases[] = {
      {false, false, false, 0, 0}, {true, false, false, 1, 1}, {false, true, false, 2, 2},
      {false, false, true, 3, 3},  {true, true, false, 4, 8},  {true, false, true, 5, 9},
      {false, true, true, 6, 10},  {true, true, true, 7, 7},
  };
  for (const Case& c : cases) {
    const bool shown[kMcvChannels] = {c.red, c.green, c.blue};
    SCOPED_TRACE(testing::Message() << c.red << c.green << c.blue);
    EXPECT_EQ(mcv_display_number(shown, true), c.dark);
    EXPECT_EQ(mcv_display_number(shown, false), c.light);
    // The Grab tool's combination never takes the light-background pairs.
    EXPECT_EQ(mcv_grab_combination(shown), c.dark);
  }
}

// Rows of a gel: every channel's gel has a pattern of its own, so a plane
// taken from the wrong gel fails.
int gel_value(int gel, int x, int y) { return ((gel + 2) * x + (3 - gel) * y) % 180 + 40; }

// Fixture for the viewer over scans made in memory. gel puts images in the workset, open creates
// the viewer that TearDown deletes, and exportPlanes with followsGel tells from a written TIFF
// which gel each colour plane came from.
class MultiChannelViewerTest : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    textfield_install_hooks();
    slider_gauge_install_hooks();
    reports_install_services();
    // Drops any dialog answers still queued, here and again in TearDown, so that an export takes
    // the answer its own test scripted.
    plat::clearDialogScript();
    folder = dir_.root() + "/exports";
    ::mkdir(folder.c_str(), 0755);
  }
  // The viewer goes first, while the workset, the command table and the report services it may use
  // are still there. A test whose viewer has already closed itself must set the pointer to null,
  // which makes the delete do nothing.
  void TearDown() override {
    delete viewer;
    viewer = nullptr;
    // The rows the tests put in the command table go with them.
    fun_commands_reset();
    reports_reset();
    plat::clearDialogScript();
    WindowedWorksetTest::TearDown();
  }

  // Makes a scan whose pixels follow gel_value for the pattern and attaches it to the workset
  // root. Values run from 40 to 219, so they fit a byte. The lighter argument sets only the
  // blackIsZero flag; the pixel values are the same either way.
  WsScnFileItem* gel(int pattern, const char* name, int nx = kWidth, int ny = kHeight, bool lighter = true) {
    // The size in millimetres is derived from the pixel count, so that the scan has kDpi in both
    // directions: 60 pixels at 300 dpi give 5.08 mm.
    const float mm = float(nx * 25.4 / kDpi), mm_y = float(ny * 25.4 / kDpi);
    std::unique_ptr<ScanImage> s(scn_new(nx, ny, 1, mm, mm_y));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(s->mAllocPixels(), 0);
    // y counts from the top of the picture while rows are stored bottom first, so y = 0 goes to
    // row ny - 1. The exported planes come top row first and can then be compared with
    // gel_value(pattern, x, y) directly.
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) s->pix8[std::size_t(ny - 1 - y) * nx + x] = uint8_t(gel_value(pattern, x, y));
    s->h.qinf.blackIsZero = lighter ? 1 : 0;
    s->mReleasePixels(true, true);
    // release gives up the unique_ptr's ownership, so from here the scan belongs to the item and
    // must not be freed by this function.
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    // The hold of the image's own window, which keeps it open while the
    // viewer's channels change.
    item->mAddClaim(&ownWindowNotice, this, WS_CLAIM_HOLD, "own window");
    return item;
  }
  // Keeps the viewer in the fixture's member so that TearDown deletes it, and lets pending events
  // run before the test looks at the image window.
  CMultiChannelViewer* open() {
    viewer = new CMultiChannelViewer(ws_root_item());
    viewer->mShow(PNL_OPEN_MODELESS);
    settle();
    return viewer;
  }

  // The three planes of the export of the whole picture at the scans'
  // resolution (one TIFF pixel a gel pixel), top row first.
  std::vector<std::vector<long>> exportPlanes() {
    CTIFFExport d(viewer->mImageWindow(), false);
    d.mSetMode(CTIFFExportTypes::MODE_VIEW);
    d.mSetZoom(CTIFFExportTypes::ZOOM_ENTIRE);
    d.mSetResolution(CTIFFExportTypes::RES_300, 0);
    d.mSetTransform(CTIFFExportTypes::TRANSFORM_CURRENT);
    const std::string path = folder + "/picture.tif";
    plat::DialogAnswer a;
    a.ok = true;
    a.directory = folder;
    a.names = {"picture.tif"};
    // The answer has to be queued before mExport runs, since the export asks for its file name
    // while it is running. Each call queues one answer for its one export.
    plat::scriptDialogAnswer(a);
    EXPECT_TRUE(d.mExport());
    std::string output, why;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("reports/tests/read_tiff_export.py"), "read", path, &output, &why);
    // A missing Python reader is no failure of the viewer. The reason is kept in unavailable and
    // the result is empty, so a caller must look at unavailable before it checks the number of
    // planes.
    if (status == pyrun::kUnavailable) {
      unavailable = why;
      return {};
    }
    EXPECT_EQ(status, pyrun::kOk) << why;
    std::istringstream in(output);
    int width = 0, height = 0, bits = 0, samples = 0, photometric = 0, map = 0;
    double xdpi = 0, ydpi = 0;
    in >> width >> height >> bits >> samples >> photometric >> xdpi >> ydpi >> map;
    // The eight header values must be read before the samples, as the loop below takes whatever is
    // left in the stream.
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    std::vector<std::vector<long>> planes(3);
    // Samples come interleaved by pixel, so the index modulo 3 picks the plane: values 0, 3 and 6
    // are red, 1, 4 and 7 green. The loop ends at the first failed read, normally the end of the
    // output.
    for (long v, i = 0; in >> v; ++i) planes[i % 3].push_back(v);
    return planes;
  }
  // Whether a plane (top row first) shows the gel of a pattern through one
  // monotonic display transform: equal gel values give equal levels, and
  // the order of the levels follows the order of the values one way.
  static bool followsGel(const std::vector<long>& plane, int pattern) {
    // Checked first, because the loops below index the plane for all 60 x 40 pixels.
    if (plane.size() != std::size_t(kWidth) * kHeight) return false;
    std::map<int, long> level_of;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // The first pixel with a given gel value fixes its level and later ones must agree. With
        // pattern 0 the pixels (3, 0) and (0, 2) both have value 46 and need one level; with
        // pattern 1 they have 49 and 44, which is how a plane from the wrong gel shows itself.
        const auto [it, added] = level_of.emplace(gel_value(pattern, x, y), plane[std::size_t(y) * kWidth + x]);
        if (!added && it->second != plane[std::size_t(y) * kWidth + x]) return false;
      }
    // The map is sorted by gel value, so comparing neighbours gives the direction of the
    // transform. Equal neighbours count neither way, which allows clipped ends.
    int rising = 0, falling = 0;
    for (auto it = level_of.begin(), next = std::next(it); next != level_of.end(); ++it, ++next) {
      rising += next->second > it->second;
      falling += next->second < it->second;
    }
    // True when exactly one direction occurs. A mixed order fails, and so does a constant plane,
    // where both counts are zero; an inverted display passes.
    return (rising == 0) != (falling == 0);
  }
  static int grabStandIn(CommandRecord*) { return 0; }
  static constexpr int32_t kGrab = 2116;
  // The hold that gel places needs a callback, but these tests have nothing to do when it is
  // called.
  static void ownWindowNotice(int, Wsitem*, void*) {}
  static bool flat(const std::vector<long>& plane) {
    for (long v : plane)
      if (v != plane.front()) return false;
    return true;
  }

  // Exports are compared pixel for pixel with these dimensions, and kDpi must agree with the
  // RES_300 chosen in exportPlanes, or the TIFF would be resampled.
  static constexpr int kWidth = 60, kHeight = 40, kDpi = 300;
  CMultiChannelViewer* viewer = nullptr;
  std::string folder, unavailable;
};

TEST_F(MultiChannelViewerTest, AnImageAssignedToAnotherChannelMovesThere) {
  WsScnFileItem* a = gel(0, "first gel");
  WsScnFileItem* b = gel(1, "second gel", 80, 50);  // sizes may differ
  open();
  ASSERT_TRUE(viewer->mImageWindow());
  viewer->mAssignChannelImage(a, 0, nullptr);
  viewer->mAssignChannelImage(b, 1, nullptr);
  Gvrwin* w = viewer->mImageWindow();
  // The second red-green slot is the light-background one, so this also pins the background a
  // newly opened viewer starts with.
  EXPECT_EQ(w->current_slot, SLOT_RED_GREEN_2);
  EXPECT_EQ(viewer->mChannelName(1), b->mDisplayName());
  EXPECT_TRUE(viewer->mIsEnabled(MCV_EXPORT_TIFF));

  // Green's image into red: green is empty, red shows it, alone.
  viewer->mAssignChannelImage(b, 0, nullptr);
  EXPECT_EQ(viewer->mChannelItem(0), b);
  EXPECT_EQ(viewer->mChannelItem(1), nullptr);
  EXPECT_EQ(viewer->mChannelName(0), b->mDisplayName());
  // EXPECT_STREQ fails on a null pointer, so an empty channel has to answer with an empty string.
  EXPECT_STREQ(viewer->mChannelName(1), "");
  EXPECT_FALSE(viewer->mShown(1));
  EXPECT_FALSE(viewer->mIsEnabled(MCV_DISPLAY_GREEN));
  EXPECT_EQ(w->current_slot, SLOT_RED);
  // The first gel was pushed out of red by the second. Its claim must go too, or its later notices
  // would still reach the viewer about an image it no longer shows.
  EXPECT_FALSE(a->mFindClaimOwner(&CMultiChannelViewer::mItemNotify, viewer)) << "the replaced image is still watched";

  viewer->mClearChannel(0, true);
  // With the last channel cleared the window falls back to the grey slot and there is nothing to
  // export.
  EXPECT_EQ(w->current_slot, SLOT_GREY);
  EXPECT_FALSE(viewer->mIsEnabled(MCV_EXPORT_TIFF));
}

TEST_F(MultiChannelViewerTest, SpotsShowLightOnADarkBackgroundAndDarkOnALightOne) {
  WsScnFileItem* lighter = gel(0, "light spots", kWidth, kHeight, true);
  WsScnFileItem* darker = gel(1, "dark spots", kWidth, kHeight, false);
  open();
  viewer->mAssignChannelImage(lighter, 0, nullptr);
  viewer->mAssignChannelImage(darker, 1, nullptr);
  // Exactly one of the two images is inverted on either background. Going from light to dark and
  // back to light shows that the inversion is undone as well as set.
  const struct {
    bool dark;
    bool invert_lighter, invert_darker;
  } cases[] = {{false, true, false}, {true, false, true}, {false, true, false}};
  Gvrwin* w = viewer->mImageWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dark ? "dark background" : "light background");
    // Setting the box and handing on its event are separate steps: the viewer reacts in
    // mOnControlEvent, so the box alone is not enough.
    viewer->mSetChecked(MCV_DARK_BACKGROUND, c.dark);
    ControlEvent toggle{};
    toggle.ident = MCV_DARK_BACKGROUND;
    PlacementDesc at{};
    viewer->mOnControlEvent(toggle, at);
    EXPECT_EQ((w->slots[SLOT_RED].state.state & ImgState::INVERTED) != 0, c.invert_lighter);
    EXPECT_EQ((w->slots[SLOT_GREEN].state.state & ImgState::INVERTED) != 0, c.invert_darker);
    EXPECT_EQ(w->current_slot, c.dark ? SLOT_RED_GREEN : SLOT_RED_GREEN_2);
  }
}

TEST_F(MultiChannelViewerTest, WithoutAMovableChannelGrabLeavesTheMouse) {
  WsScnFileItem* a = gel(0, "first gel");
  open();
  viewer->mAssignChannelImage(a, 0, nullptr);
  // Grab as the command table knows it (the view commands are not
  // installed here).
  static FunctionTableEntry grab[] = {{kGrab, &grabStandIn, 0, 0, 0}};
  fun_table_register(grab, 1);
  mouse_assign_command(0, kGrab);
  // Confirms that the mouse took the command. Otherwise the final check for 0 would pass without
  // the viewer having done anything.
  ASSERT_EQ(mouse_get_button_command(0), kGrab);
  viewer->mSetChecked(MCV_GRAB_RED, true);
  viewer->mUpdateControls();
  EXPECT_EQ(mouse_get_button_command(0), kGrab);
  // Red is the only channel with an image, so clearing its box leaves none to move and the update
  // sets the mouse command to 0.
  viewer->mSetChecked(MCV_GRAB_RED, false);
  viewer->mUpdateControls();
  EXPECT_EQ(mouse_get_button_command(0), 0);
}

// Compares two exports, before and after a move, so that both the channel order and the move are
// checked on the pixels written and not only on the viewer's state.
TEST_F(MultiChannelViewerTest, TheExportHoldsTheWindowsChannels) {
  WsScnFileItem* a = gel(0, "first gel");
  WsScnFileItem* b = gel(1, "second gel");
  WsScnFileItem* c = gel(2, "third gel");
  open();
  // On a dark background an empty channel stays black.
  viewer->mSetChecked(MCV_DARK_BACKGROUND, true);
  ControlEvent toggle{};
  toggle.ident = MCV_DARK_BACKGROUND;
  PlacementDesc at{};
  viewer->mOnControlEvent(toggle, at);
  ASSERT_TRUE(viewer->mDarkBackground());
  viewer->mAssignChannelImage(a, 0, nullptr);
  viewer->mAssignChannelImage(b, 1, nullptr);
  viewer->mAssignChannelImage(c, 2, nullptr);
  EXPECT_EQ(viewer->mImageWindow()->current_slot, SLOT_RGB);
  const std::vector<std::vector<long>> before = exportPlanes();
  // Must come before the size check, since without the Python reader exportPlanes returns no
  // planes.
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  ASSERT_EQ(before.size(), 3u);
  // The gels were assigned so that channel number and pattern number agree, which lets one index
  // serve both.
  for (int channel = 0; channel < kMcvChannels; ++channel)
    EXPECT_TRUE(followsGel(before[std::size_t(channel)], channel)) << "channel " << channel;

  // The second gel moved into red: red holds what green held, green is
  // black, blue is as it was.
  viewer->mAssignChannelImage(b, 0, nullptr);
  EXPECT_EQ(viewer->mImageWindow()->current_slot, SLOT_RED_BLUE);
  const std::vector<std::vector<long>> after = exportPlanes();
  ASSERT_EQ(after.size(), 3u);
  // Exact equality holds only if the gel gets the same display transform in red as it had in
  // green.
  EXPECT_EQ(after[0], before[1]);
  // flat alone would accept any constant level, so the value is checked for black too.
  EXPECT_TRUE(flat(after[1]) && after[1].front() == 0);
  EXPECT_EQ(after[2], before[2]);
}

// A known command without an image flag is refused, one with either flag passes, and so does a
// code the table lacks. The transform row has no flag and passes by its code alone.
TEST_F(MultiChannelViewerTest, TheImageAreaLetsOnlyTransformAndNonDocumentCommandsThrough) {
  // Codes of the test's own table rows, far from the program's.
  constexpr int32_t kPlain = 90001, kImage1 = 90002, kImage2 = 90003, kUnknown = 90004, kTransform = 2147;
  static FunctionTableEntry rows[] = {
      {kPlain, &grabStandIn, 0, 0, 0},
      {kImage1, &grabStandIn, 0, FUN_MOUSE_IMAGE1, 0},
      {kImage2, &grabStandIn, 0, FUN_MOUSE_IMAGE2, 0},
      {kTransform, &grabStandIn, 0, 0, 0},
  };
  fun_table_register(rows, 4);
  open();
  const struct {
    int32_t code;
    bool allowed;
  } cases[] = {{kPlain, false}, {kImage1, true}, {kImage2, true}, {kUnknown, true}, {kTransform, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The rule is tested twice, as a plain function and through the window's veto, where 0 lets
    // the command run and -1 stops it. The second shows that the viewer really installed the rule
    // on its image area.
    EXPECT_EQ(mcv_command_allowed(c.code), c.allowed);
    CommandRecord r{};
    r.code = c.code;
    r.window = viewer->mImageWindow();
    EXPECT_EQ(fun_window_veto(&r), c.allowed ? 0 : -1) << "the image area's own check";
  }
}

TEST_F(MultiChannelViewerTest, TheCommandShowsTheFirstThreeOpenImages) {
  EXPECT_EQ(cmd_multichannel_viewer(nullptr), -1) << "opened without images";
  const char* names[] = {"one", "two", "three", "four"};
  std::vector<Wsitem*> items;
  for (int i = 0; i < 4; ++i) items.push_back(gel(i % 3, names[i]));
  ASSERT_EQ(cmd_multichannel_viewer(nullptr), 0);
  settle();
  CMultiChannelViewer* shown = nullptr;
  // The command returns only a status, so the viewer is found through the claims it placed on its
  // images. The owner is passed as null because it is what the search is after; the first match
  // ends the inner loop and keeps later items from replacing it.
  for (Wsitem* item : items)
    for (int i = 0; item->mClaimAt(i) && !shown; ++i)
      if (item->mClaimMatches(i, &CMultiChannelViewer::mItemNotify, nullptr, WS_CLAIM_WATCH))
        shown = static_cast<CMultiChannelViewer*>(item->mClaimOwnerAt(i));
  ASSERT_TRUE(shown);
  viewer = shown;
  int filled = 0;
  for (int c = 0; c < kMcvChannels; ++c) filled += viewer->mChannelItem(c) != nullptr;
  EXPECT_EQ(filled, 3);
  EXPECT_EQ(viewer->mImageWindow()->current_slot, SLOT_RGB);
  // Four images are open and three channels exist, so the fourth must be the one left out.
  EXPECT_EQ(viewer->mChannelItem(0) != items[3] && viewer->mChannelItem(1) != items[3] &&
                viewer->mChannelItem(2) != items[3],
            true);
  // Destroying a channel's image closes the viewer.
  delete items[1];
  // The viewer closes through the deleted image, so the fixture must forget the pointer or
  // TearDown would delete it a second time.
  viewer = nullptr;
  // The close is queued, not done inside the item's destruction, so the queue has to run before
  // the claims are checked.
  gvrwin_run_queued_closes();
  // shown is stale here and serves only as an address to compare; it must not be dereferenced.
  EXPECT_FALSE(items[0]->mFindClaimOwner(&CMultiChannelViewer::mItemNotify, shown));
}

}  // namespace

namespace {

using gvmatch::TestSpot;

// Spots on a jittered grid, and the same moved by a shift.
std::vector<TestSpot> grid_spots(const Crdloc& shift) {
  // Gives 48 spots, row by row. Spot 9 is in column 1, row 1, with jitter 3 and 3, so it lies at
  // (403, 403) before the shift. The jitter stays under 5 against a step of 150, so neighbours
  // cannot be confused, and the shifted grids stay inside kFrame.
  constexpr int kColumns = 8, kRows = 6;
  constexpr float kStep = 150, kOrigin = 250;
  std::vector<TestSpot> spots;
  for (int i = 0; i < kColumns * kRows; ++i)
    spots.push_back({kOrigin + kStep * float(i % kColumns) + float((i * 7) % 5) + shift.x,
                     kOrigin + kStep * float(i / kColumns) + float((i * 3) % 4) + shift.y});
  return spots;
}

constexpr float kFrame = 1600;
// The members' shifts from the master.
const Crdloc kShifts[] = {{40, -25}, {-30, 20}};

// Fixture for the viewer over an experiment with known answers: two members are shifted copies of
// the master, so the shift between any two gels can be read from kShifts.
class ExperimentChannels : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    textfield_install_hooks();
    make_experiment();
    master_ = add_master(grid_spots({0, 0}), kFrame, kFrame);
    for (const Crdloc& d : kShifts) {
      GelSpots* gs = add_member(grid_spots(d), kFrame, kFrame);
      // All grids are built in the same order, so spot i of a member is spot i of the master and
      // matching equal indices is correct. The list is enlarged first where it is too short to
      // hold them.
      SpotMatchList* list = set_->mGetOrCreateMasterMatchList(gs, SPOT_MATCH_LIST_CREATE);
      ASSERT_NE(list, nullptr);
      if (list->mGetCount() < gs->totspots) list->mResize(gs->totspots);
      for (int i = 0; i < gs->totspots; ++i) list->mSetMatch(i, i, SPOT_MATCH_ENGINE, 1);
      members_.push_back(gs);
    }
    for (GelSpots* gs : {master_, members_[0], members_[1]})
      for (int i = 0; i < gs->totspots; ++i) gs->set[i] |= kStackValidSpot;
    show(3);
    viewer_ = new GvrMultiChannelViewer(item_);
    viewer_->mShow(PNL_OPEN_MODELESS);
    settle();
    ASSERT_NE(viewer_->mImageWindow(), nullptr);
  }
  // The viewer goes before the base fixture takes down the experiment it was opened on.
  void TearDown() override {
    delete viewer_;
    MatchingExperimentTest::TearDown();
  }
  // Member 0 is the master here, so member n is members_[n - 1] and its shift is kShifts[n - 1].
  Wsitem* member_item(int member) { return set_->mGetMemberGspItem(member); }
  // The window pixel of a spot in a channel's view.
  Imgloc pixel_of(const GelSpots* gs, int spot, int channel) {
    vgc* g = viewer_->mImageWindow()->gc;
    // The channels have separate views in one graphics context, so the channel must be selected
    // before its view is read. It stays selected afterwards. Channels count from 1 here, but from
    // 0 in mAssignChannelImage and mChannelItem.
    EXPECT_TRUE(vgi_select_rgb_channel(g, channel));
    return crd_real_to_pixel({gs->xcrd[spot], gs->ycrd[spot]}, g->view.window);
  }
  // Sends only the window pixel, not a gel position, so the handlers must work out for themselves
  // which channel's spot lies there.
  int pointer(int type, const Imgloc& at, uint32_t keys) {
    PanelEvent e{};
    e.type = type;
    e.window = viewer_->mImageWindow();
    e.gc = e.window->gc;
    e.x = at.x;
    e.y = at.y;
    e.state = keys;
    e.button = 1;
    return e.window->mDispatchToHandlers(&e);
  }
  Crdloc channel_centre(int channel) {
    vgc* g = viewer_->mImageWindow()->gc;
    EXPECT_TRUE(vgi_select_rgb_channel(g, channel));
    return view_centre(g);
  }

  GelSpots* master_ = nullptr;
  std::vector<GelSpots*> members_;
  GvrMultiChannelViewer* viewer_ = nullptr;
};

TEST_F(ExperimentChannels, AChannelPickedInTheChooserIsShownAndTheKindKept) {
  EXPECT_EQ(viewer_->mChannelItem(0), nullptr) << "the experiment's viewer starts with a channel";
  EXPECT_EQ(viewer_->mChosenKind().type, GVR_ITEM_GAUSSIAN) << "no scans or filtered images: Gaussian";
  const PlacementDesc at = viewer_->mPlacementOverPanel();
  // The click is arranged beforehand, because mChooseChannelImage returns only once the chooser
  // has been answered.
  atest::click_text_then(member_item(2)->mDisplayName().c_str());
  EXPECT_TRUE(viewer_->mChooseChannelImage(1, MCV_GREEN_NAME, at));
  EXPECT_EQ(viewer_->mChannelItem(1), member_item(2));
  EXPECT_EQ(viewer_->mChannelGelSpots(1), members_[1]);
  EXPECT_EQ(viewer_->mChosenKind().type, GVR_ITEM_GAUSSIAN);
  // Choosing the clear entry also counts as a choice: the call returns true although the channel
  // ends up empty.
  atest::click_text_then(kMcvClearChoice);
  EXPECT_TRUE(viewer_->mChooseChannelImage(1, MCV_GREEN_NAME, at));
  EXPECT_EQ(viewer_->mChannelItem(1), nullptr);
}

TEST_F(ExperimentChannels, AutoAlignCentresEachChannelOnTheCorrespondingPosition) {
  struct Case {
    const char* name;
    int first, second;        // members in red and green (-1: none)
    int blue;                 // member in blue (-1: none)
    bool moves;               // green follows red
  } cases[] = {
      {"two members", 1, 2, -1, true},
      {"the master and a member", 0, 2, -1, true},
      {"a single channel", 1, -1, -1, false},
      {"blue alone first", -1, -1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties what the previous case left, so each case starts from three free channels.
    for (int i = 0; i < kMcvChannels; ++i) viewer_->mClearChannel(i, i == kMcvChannels - 1);
    const int members[kMcvChannels] = {c.first, c.second, c.blue};
    for (int i = 0; i < kMcvChannels; ++i)
      if (members[i] >= 0) viewer_->mAssignChannelImage(member_item(members[i]), i, nullptr);
    if (!c.moves) {
      for (int i = 0; i < kMcvChannels; ++i)
        if (members[i] >= 0) {
          // Each channel is fitted on its own image, untouched.
          const Crdloc centre = channel_centre(i + 1);
          // A loose bound, within 400 of 800, since the fit depends on the window's shape; it only
          // shows that the view lies on the gel.
          EXPECT_NEAR(centre.x, kFrame / 2, kFrame / 4);
        }
      continue;
    }
    // Red is moved by hand; switching auto align on again aligns green.
    viewer_->mShiftChannel(RGB_CHANNEL_RED, 120, -80);
    ControlEvent e{};
    e.ident = MCV_AUTO_ALIGN;
    PlacementDesc at{};
    viewer_->mSetChecked(MCV_AUTO_ALIGN, true);
    viewer_->mOnControlEvent(e, at);
    const Crdloc red = channel_centre(RGB_CHANNEL_RED), green = channel_centre(RGB_CHANNEL_GREEN);
    const Crdloc from = c.first == 0 ? Crdloc{0, 0} : kShifts[c.first - 1];
    const Crdloc to = kShifts[c.second - 1];
    // Only the difference of the centres is compared, so the shift of red drops out. For members 1
    // and 2 it is (-30 - 40, 20 + 25) = (-70, 45); from the master to member 2 it is (-30, 20).
    EXPECT_NEAR(green.x - red.x, to.x - from.x, 1.0);
    EXPECT_NEAR(green.y - red.y, to.y - from.y, 1.0);
    // A "Grab" box switches auto align off: a hand-made shift stays.
    e.ident = MCV_GRAB_GREEN;
    viewer_->mOnControlEvent(e, at);
    EXPECT_FALSE(viewer_->mAutoAlign());
  }
}

TEST_F(ExperimentChannels, ControlClicksFlagTheHighlightedSpotOfItsChannel) {
  // Spot 5 of the second member loses its master partner.
  set_->mGetMasterMatchListForSpots(members_[1])->mClearMatch(5);
  // Without alignment each channel is fitted on its own gel, so that the
  // same spot of the two gels lies apart in the window.
  ControlEvent grab{};
  grab.ident = MCV_GRAB_RED;
  PlacementDesc nowhere{};
  // Sent before any image is assigned, so that neither assignment aligns the channels.
  viewer_->mOnControlEvent(grab, nowhere);
  ASSERT_FALSE(viewer_->mAutoAlign());
  viewer_->mAssignChannelImage(member_item(1), 0, nullptr);
  viewer_->mAssignChannelImage(member_item(2), 1, nullptr);
  constexpr uint32_t kControl = 0x4, kShift = 0x1;
  struct Step {
    const char* name;
    int member;  // whose spot the pointer is over
    int spot;
    uint32_t keys;
    uint32_t bits;
    int count;
  } steps[] = {
      {"a matched spot of red", 1, 3, kControl, kStackFlagged | kStackMatchedToMaster, 1},
      {"an unmatched spot of green", 2, 5, kControl, kStackFlagged, 2},
      {"without Control nothing", 2, 7, 0, 0, 2},
      {"shift unflags", 1, 3, kControl | kShift, kStackMatchedToMaster, 1},
  };
  // The steps build on each other and the counts run 1, 2, 2, 1. The last one unflags the spot of
  // the first, whose matched mark has to stay.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    GelSpots* gs = members_[std::size_t(s.member - 1)];
    // The member number doubles as the channel number: member 1 is in red, channel 1, and member 2
    // in green, channel 2.
    const Imgloc at = pixel_of(gs, s.spot, s.member);
    // The motion comes first because a press flags the spot highlighted by then, not one it looks
    // up itself.
    pointer(PE_MOTION, at, 0);
    EXPECT_EQ(viewer_->mHighlightedChannel(), s.member);
    EXPECT_EQ(viewer_->mHighlightedSpot(), s.spot);
    const int pressed = pointer(PE_BUTTON_PRESS, at, s.keys);
    if (s.keys & kControl) {
      EXPECT_EQ(pressed, HANDLER_STOP) << "the flagging press went on";
    }
    EXPECT_EQ(gs->set[s.spot] & (kStackFlagged | kStackMatchedToMaster), s.bits);
    // The count is read after a full redraw, here and again once green is hidden.
    skel_redraw_all(viewer_->mImageWindow());
    settle();
    EXPECT_EQ(viewer_->mFlaggedCount(), s.count);
    EXPECT_EQ(viewer_->mIsEnabled(MCV_CLEAR_FLAGS), s.count != 0);
  }
  // Hiding green takes its share of the count away.
  ControlEvent e{};
  e.ident = MCV_DISPLAY_GREEN;
  PlacementDesc at{};
  viewer_->mSetChecked(MCV_DISPLAY_GREEN, false);
  viewer_->mOnControlEvent(e, at);
  skel_redraw_all(viewer_->mImageWindow());
  settle();
  // Red's only flag was removed in the last step, so the one flag left was on spot 5 of green, and
  // hiding green brings the count to zero.
  EXPECT_EQ(viewer_->mFlaggedCount(), 0);
}

}  // namespace
