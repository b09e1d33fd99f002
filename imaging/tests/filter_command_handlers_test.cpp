// The filter and background commands run by code on a headless window, as
// the processing steps of a detection run them: the gel image made from the
// scan (5501), then speckles, smoothing, background and streaks on it; and
// the menus' commands on a scan, with their questions, dialogs, refusals
// and Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "imaging/background_subtraction.h"
#include "imaging/filter_command_handlers.h"
#include "imaging/filter_commands.h"
#include "imaging/image_filters.h"
#include "imaging/imaging_dialogs.h"
#include "imaging/imaging_install.h"
#include "imaging/tests/filter_reference.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "testing/test_output.h"
#include "window/commands/command_table.h"
#include "shell/context_check.h"
#include "window/services/app_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/program_answers.h"
#include "workset/services/scan_services.h"
#include "workset/tests/windowed_fixture.h"

namespace {

constexpr int kFcW = 120, kFcH = 100;

// Answers the commands' questions from a script and keeps what they show.
struct ScriptedDialogs : ImagingDialogs {
  std::vector<std::string> alerts, questions, choices, entries_asked, progress_titles;
  std::deque<bool> yes;
  std::deque<int> choose;
  std::deque<std::string> entries;  // none left: the entry is cancelled
  int stop_after = -1;              // counts of progress before Stop is pressed
  int counts = 0, last_done = 0, last_total = 0, open = 0;

  ScriptedDialogs() { imaging_set_dialogs(this); }
  ~ScriptedDialogs() override { imaging_set_dialogs(nullptr); }

  void mAlert(int, const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back(std::string(message) + "|" + (detail ? detail : ""));
  }
  bool mAskYesNo(const char* message, const char*, const PlacementDesc*) override {
    questions.push_back(message);
    if (yes.empty()) return false;
    const bool answer = yes.front();
    yes.pop_front();
    return answer;
  }
  int mChoose(const char* message, const char*, const char* const* names, int count, int,
              const PlacementDesc*) override {
    std::string shown = message;
    for (int i = 0; i < count; ++i) shown += std::string("|") + names[i];
    choices.push_back(shown);
    if (choose.empty()) return -1;
    const int c = choose.front();
    choose.pop_front();
    return c;
  }
  bool mEntry(const char* title, const char* label, const char* initial, int, const PlacementDesc*,
              std::string* answer) override {
    entries_asked.push_back(std::string(title) + "|" + label + "|" + initial);
    if (entries.empty()) return false;
    *answer = entries.front();
    entries.pop_front();
    return true;
  }
  void mProgressOpen(const char* title) override {
    progress_titles.push_back(title);
    ++open;
  }
  bool mProgressCount(int done, int total) override {
    last_done = done;
    last_total = total;
    return stop_after >= 0 && ++counts > stop_after;
  }
  void mProgressClose() override { --open; }
};

class FilterCommandRuns : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    // The windows' items and the menus' states as the program answers them.
    ws_install_program_answers();
    imaging_install_services();
    // The function table as the start-up builds it from the added commands.
    int count = 0;
    const SkelCommandHandler* rows = skel_added_command_handlers(&count);
    for (int i = 0; i < count; ++i) table_.push_back({rows[i].code, rows[i].handler, 0, rows[i].flags, 0});
    fun_table_register(table_.data(), int(table_.size()));
  }
  void TearDown() override {
    fun_table_register(nullptr, 0);
    // What the program's installers set goes back to the defaults.
    ctx_set_workset_services(nullptr);
    menu_set_services(nullptr);
    WindowedWorksetTest::TearDown();
    ws_set_imaging_services(nullptr);
  }

  // A 2-D gel scan of a synthetic gel of the depth, in the workset.
  WsScnFileItem* gelScan(int bits) {
    const filtertest::Gel gel = filtertest::small_gel(bits, 5, kFcW, kFcH);
    const int bytes = bits > 8 ? 2 : 1;
    std::unique_ptr<ScanImage> s(scn_new(kFcW, kFcH, bytes, 12.0f, 10.0f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (size_t i = 0; i < gel.pixels.size(); ++i) {
      if (bytes == 2) s->pix16[i] = gel.pixels[i];
      else s->pix8[i] = uint8_t(gel.pixels[i]);
    }
    s->h.qinf.scanner_maxpix = int16_t(bits == 16 ? -1 : int(gel.top));
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, "gel", 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }

  // The item's document window, as File > Open shows it: the tile that
  // shows the item, its document window holding the item's gel.
  Gvrwin* show(WsScnFileItem* item) {
    EXPECT_NE(item->mOpenWindow(), nullptr);
    Gvrwin* w = item->mFindWindow(false);
    EXPECT_NE(w, nullptr);
    return w;
  }

  int run(int32_t code, Gvrwin* w, const char* argument = nullptr) {
    return fun_exec_cmd(code, w, nullptr, FUN_ORIGIN_PROGRAM, argument, nullptr);
  }

  static std::vector<uint16_t> scanPixels(Wsitem* item) {
    ImageAccess access(item);
    ImageReadClaim claim(&access);
    const size_t n = size_t(kFcW) * kFcH;
    if (access.mIsSixteenBit()) {
      const auto* p = static_cast<const uint16_t*>(access.mPixels());
      return std::vector<uint16_t>(p, p + n);
    }
    const auto* p = static_cast<const uint8_t*>(access.mPixels());
    return std::vector<uint16_t>(p, p + n);
  }
  // A sheet of the stages side by side, for people to look at: each shown
  // from its lowest value to the value 98 % of its pixels lie below, so
  // that the background and the faint spots show beside the tall ones.
  static void writeSheet(const std::vector<std::vector<uint16_t>>& stages, const std::string& name) {
    constexpr int kZoom = 2;
    plat::Surface sheet(plat::PixelFormat::Rgb32, int(stages.size()) * (kFcW * kZoom + 4), kFcH * kZoom);
    for (size_t k = 0; k < stages.size(); ++k) {
      const std::vector<uint16_t>& p = stages[k];
      std::vector<uint16_t> sorted = p;
      std::sort(sorted.begin(), sorted.end());
      const double lo = sorted.front(), hi = sorted[sorted.size() * 98 / 100];
      const double range = std::max(1.0, hi - lo);
      for (int y = 0; y < kFcH * kZoom; ++y)
        for (int x = 0; x < kFcW * kZoom; ++x) {
          // Rows from the bottom, spots dark as on a stained gel.
          const uint16_t v = p[size_t(kFcH - 1 - y / kZoom) * kFcW + size_t(x / kZoom)];
          const auto l = uint8_t(255 - std::lround(255.0 * std::min(1.0, (v - lo) / range)));
          sheet.setRawPixel(int(k) * (kFcW * kZoom + 4) + x, y,
                            sheet.raw(plat::Color::rgb(l, l, l), plat::defaultPalette()));
        }
    }
    plat::writePng(gvtest::testOutputPath(name), sheet);
  }

  static std::vector<uint16_t> gelPixels(Wsitem* item) {
    GelImage* g = item->mGetGelImage();
    EXPECT_NE(g, nullptr);
    if (!g || g->mClaimPixels(false) != 0) return {};
    std::vector<uint16_t> p(g->pixels, g->pixels + size_t(g->h.nxpix) * size_t(g->h.nypix));
    g->mReleasePixels(false, false);
    return p;
  }

  ScriptedDialogs dialogs_;
  std::vector<FunctionTableEntry> table_;
};

// As a detection's processing steps run them: the gel image made from the
// scan, then each step on it by code with its argument text, no questions
// asked. Each step equals the same operation on a copy of the pixels.
TEST_F(FilterCommandRuns, TheProcessingStepsRunOnTheGelImageMadeFromTheScan) {
  WsScnFileItem* scan = gelScan(16);
  Gvrwin* w = show(scan);
  ASSERT_EQ(run(CMD_MAKE_GEL_IMAGE_BATCH, w), 0);
  Wsitem* gel = scan->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0);
  ASSERT_NE(gel, nullptr) << "5501 made no gel image";
  ASSERT_EQ(w->slots[w->current_slot].item, gel) << "the gel image is shown in the window";
  std::vector<uint16_t> expected = gelPixels(gel);
  ASSERT_EQ(expected.size(), size_t(kFcW) * kFcH);
  const uint32_t top = gim_table_mask(gel->mGetGelImage());
  const PixelBlock block{expected.data(), 2, kFcW, kFcH, top};
  ASSERT_TRUE(pixels_spots_high(block));

  struct Step {
    int32_t code;
    const char* argument;
    std::function<int()> same;
  };
  const Step steps[] = {
      {CMD_RUBY_SPECKLES, "(0.333333)", [&] { return remove_speckles(block, 0.333333, true, {}); }},
      {smooth_filter_command(IMAGE_FILTER_POWER_MEAN, 1), nullptr,
       [&] { return smooth_pixels(block, IMAGE_FILTER_POWER_MEAN, 1, kPowerMeanExponent, {}); }},
      {background_method_command(BKGD_METHOD_FLOATER), "(35)",
       [&] { return subtract_background(block, BKGD_METHOD_FLOATER, 35, true, {}); }},
      {CMD_REMOVE_VERT_STREAKS, "(20)", [&] { return remove_streaks(block, true, 20, true, {}); }},
      {CMD_REMOVE_HORIZ_STREAKS, "( 25 )", [&] { return remove_streaks(block, false, 25, true, {}); }},
  };
  std::vector<std::vector<uint16_t>> stages = {expected};
  for (const Step& s : steps) {
    ASSERT_EQ(s.same(), PIXOP_OK) << s.code;
    ASSERT_EQ(run(s.code, w, s.argument), 0) << s.code;
    EXPECT_EQ(gelPixels(gel), expected) << "after " << s.code;
    stages.push_back(expected);
  }
  writeSheet(stages, "imaging_processing_steps.png");
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_TRUE(dialogs_.alerts.empty());
  EXPECT_EQ(dialogs_.open, 0) << "every progress closed";
  EXPECT_EQ(dialogs_.progress_titles,
            (std::vector<std::string>{"Ruby Speckles", "PowerMean: 3x3", "Remove Bkgd: Floater",
                                      "Remove Vert. Streaks", "Remove Horiz. Streaks"}));
  EXPECT_EQ(dialogs_.last_done, dialogs_.last_total);
  EXPECT_TRUE(gel->mHasChanges(WS_MOD_DATA)) << "the gel image is marked changed";
}

// The redraws of a window, which draw the image anew from its pixels (an
// expose puts back what the window kept).
int g_redraws = 0;
int count_redraws(PanelEvent* event, HandlerEntry*) {
  if (event && event->type == PE_REDRAW) ++g_redraws;
  return HANDLER_GO_ON;
}

// A scan holds the data as scanned: it changes only after the user agrees,
// and its window then draws the filtered pixels.
TEST_F(FilterCommandRuns, AScanChangesOnlyAfterTheQuestion) {
  for (int bits : {16, 8}) {
    WsScnFileItem* scan = gelScan(bits);
    Gvrwin* w = show(scan);
    w->mAddDrawHandler(&count_redraws, nullptr, 0);
    const std::vector<uint16_t> before = scanPixels(scan);
    dialogs_.yes = {false};
    EXPECT_EQ(run(CMD_FILTER_MEDIAN_3X3, w), -1);
    EXPECT_EQ(scanPixels(scan), before);
    dialogs_.yes = {true};
    settle();
    g_redraws = 0;
    ASSERT_EQ(run(CMD_FILTER_MEDIAN_3X3, w), 0);
    settle();
    EXPECT_GT(g_redraws, 0) << "the window still shows the pixels before the filter";
    std::vector<uint16_t> median = before;
    std::vector<uint8_t> bytes(before.begin(), before.end());
    const uint32_t top = bits == 16 ? 65535 : 255;
    if (bits == 8) {
      ASSERT_EQ(smooth_pixels({bytes.data(), 1, kFcW, kFcH, top}, IMAGE_FILTER_MEDIAN, 1, 0, {}), PIXOP_OK);
      median.assign(bytes.begin(), bytes.end());
    } else {
      ASSERT_EQ(smooth_pixels({median.data(), 2, kFcW, kFcH, top}, IMAGE_FILTER_MEDIAN, 1, 0, {}), PIXOP_OK);
    }
    EXPECT_EQ(scanPixels(scan), median) << bits << " bits";
    EXPECT_EQ(dialogs_.questions, (std::vector<std::string>(2, kFilterModifyQuestion)));
    EXPECT_EQ(dialogs_.progress_titles.back(), "Median (3X3)");
    dialogs_.questions.clear();
  }
}

// The menus' filter dialogs: the size, and the power of the power mean.
TEST_F(FilterCommandRuns, TheMenusFilterDialogsAskTheSizeAndPower) {
  WsScnFileItem* scan = gelScan(16);
  Gvrwin* w = show(scan);
  std::vector<uint16_t> expected = scanPixels(scan);
  const PixelBlock block{expected.data(), 2, kFcW, kFcH, 65535};
  // Closing the size choice does nothing.
  EXPECT_EQ(run(CMD_MENU_MEDIAN, w), -1);
  EXPECT_EQ(dialogs_.choices, (std::vector<std::string>{"Median|3x3|5x5|7x7|9x9|Cancel"}));
  EXPECT_TRUE(dialogs_.questions.empty());
  // 5x5.
  dialogs_.choose = {1};
  dialogs_.yes = {true};
  ASSERT_EQ(run(CMD_MENU_MEDIAN, w), 0);
  ASSERT_EQ(smooth_pixels(block, IMAGE_FILTER_MEDIAN, 2, 0, {}), PIXOP_OK);
  EXPECT_EQ(scanPixels(scan), expected);
  EXPECT_EQ(dialogs_.progress_titles.back(), "Median (5X5)");
  // The power mean of power 2 over 7x7.
  dialogs_.choose = {2};
  dialogs_.entries = {"2"};
  dialogs_.yes = {true};
  ASSERT_EQ(run(CMD_MENU_POWER_MEAN, w), 0);
  ASSERT_EQ(smooth_pixels(block, IMAGE_FILTER_POWER_MEAN, 3, 2.0, {}), PIXOP_OK);
  EXPECT_EQ(scanPixels(scan), expected);
  EXPECT_EQ(dialogs_.entries_asked.back(),
            "Power Mean|Power (1 the arithmetic, 0 the geometric, -1 the harmonic mean):|1");
  EXPECT_TRUE(dialogs_.alerts.empty());
}

// Bad radii, thresholds and exponents are refused with the value named, and
// nothing changes; so is a background stopped half way.
TEST_F(FilterCommandRuns, RefusalsAndStopLeaveTheImage) {
  WsScnFileItem* scan = gelScan(16);
  Gvrwin* w = show(scan);
  ASSERT_EQ(run(CMD_MAKE_GEL_IMAGE_BATCH, w), 0);
  Wsitem* gel = scan->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0);
  ASSERT_NE(gel, nullptr);
  const std::vector<uint16_t> before = gelPixels(gel);
  struct Case {
    int32_t code;
    const char* argument;
    std::vector<std::string> entries;
    std::vector<int> choose;
    const char* alert;  // null: nothing shown
  };
  const Case cases[] = {
      {CMD_BKGD_FLOATER, "(0)", {}, {},
       "Unable to proceed|The radius (0) must be a whole number of pixels from 1 to 1000."},
      {CMD_BKGD_ROLLER, "(1000000000)", {}, {},
       "Unable to proceed|The radius (1000000000) must be a whole number of pixels from 1 to 1000."},
      {CMD_REMOVE_VERT_STREAKS, "(12.5)", {}, {},
       "Unable to proceed|The radius (12.5) must be a whole number of pixels from 1 to 1000."},
      {CMD_RUBY_SPECKLES, "(-0.2)", {}, {},
       "Unable to proceed|The speckle threshold (-0.2) must be a number above 0."},
      {CMD_RUBY_SPECKLES, "(abc)", {}, {},
       "Unable to proceed|The speckle threshold (abc) must be a number above 0."},
      {CMD_MENU_BKGD_FLOATING_BALL, nullptr, {"-4"}, {},
       "Unable to proceed|The radius (-4) must be a whole number of pixels from 1 to 1000."},
      {CMD_MENU_BKGD_BI_DISK, nullptr, {}, {}, nullptr},  // the radius entry cancelled
      {CMD_MENU_CONTRA_MEAN, nullptr, {"20"}, {0},
       "Unable to proceed|The exponent (20) must be a number from -10 to 10."},
  };
  for (const Case& c : cases) {
    dialogs_.alerts.clear();
    dialogs_.entries.assign(c.entries.begin(), c.entries.end());
    dialogs_.choose.assign(c.choose.begin(), c.choose.end());
    EXPECT_EQ(run(c.code, w, c.argument), -1) << c.code;
    if (c.alert) {
      EXPECT_EQ(dialogs_.alerts, (std::vector<std::string>{c.alert})) << c.code;
    } else {
      EXPECT_TRUE(dialogs_.alerts.empty()) << c.code;
    }
    EXPECT_EQ(gelPixels(gel), before) << c.code;
  }
  // The menu's background asks its radius: 12 runs.
  dialogs_.entries = {"12"};
  ASSERT_EQ(run(CMD_MENU_BKGD_ROLLER_BALL, w), 0);
  EXPECT_EQ(dialogs_.entries_asked.back(), "Remove Bkgd: Roller|Radius (pixels):|35");
  std::vector<uint16_t> rolled = before;
  const uint32_t top = gim_table_mask(gel->mGetGelImage());
  ASSERT_EQ(subtract_background({rolled.data(), 2, kFcW, kFcH, top}, BKGD_METHOD_ROLLER, 12, true, {}),
            PIXOP_OK);
  EXPECT_EQ(gelPixels(gel), rolled);
  // Stop after the first counts: nothing changes and nothing is shown.
  dialogs_.alerts.clear();
  dialogs_.stop_after = 2;
  EXPECT_EQ(run(CMD_BKGD_FLOATER, w, "(30)"), -1);
  EXPECT_EQ(gelPixels(gel), rolled);
  EXPECT_TRUE(dialogs_.alerts.empty());
  EXPECT_EQ(dialogs_.open, 0);
}

// ImageAccess's own filter, background and means, as the spot cutter's
// acquisition asks for them.
TEST_F(FilterCommandRuns, ImageAccessFiltersAndMeans) {
  WsScnFileItem* scan = gelScan(16);
  std::vector<uint16_t> expected = scanPixels(scan);
  double sum = 0;
  for (uint16_t v : expected) sum += v;
  const double mean = sum / double(expected.size());
  double deviation = 0;
  for (uint16_t v : expected) deviation += std::fabs(v - mean);
  ImageAccess access(scan);
  EXPECT_NEAR(access.mImageMean(), mean, 1e-9);
  EXPECT_EQ(access.mImageMeanDeviation(), int(std::lround(deviation / double(expected.size()))));
  EXPECT_FALSE(access.mIsBufferClaimed());

  const PixelBlock block{expected.data(), 2, kFcW, kFcH, access.mPixelRangeTop()};
  ASSERT_EQ(access.mApplyFilter(IMAGE_FILTER_POWER_MEAN, 4, "Filtering..."), 0);
  ASSERT_EQ(smooth_pixels(block, IMAGE_FILTER_POWER_MEAN, 4, kPowerMeanExponent, {}), PIXOP_OK);
  EXPECT_EQ(scanPixels(scan), expected);
  ASSERT_EQ(access.mSubtractBackground(BKGD_METHOD_FLOATER, 15, "Filtering..."), 0);
  ASSERT_EQ(subtract_background(block, BKGD_METHOD_FLOATER, 15, true, {}), PIXOP_OK);
  EXPECT_EQ(scanPixels(scan), expected);
  EXPECT_EQ(dialogs_.progress_titles, (std::vector<std::string>(2, "Filtering...")));
  // Bad requests and a stop leave the pixels.
  EXPECT_EQ(access.mApplyFilter(IMAGE_FILTER_MEDIAN, 7, "Filtering..."), PIXOP_BAD_ARGUMENT);
  EXPECT_EQ(access.mSubtractBackground(BKGD_METHOD_ROLLER, 0, "Filtering..."), PIXOP_BAD_ARGUMENT);
  dialogs_.stop_after = 0;
  EXPECT_EQ(access.mApplyFilter(IMAGE_FILTER_SPECKLES, 0.5, "Filtering..."), PIXOP_CANCELLED);
  EXPECT_EQ(scanPixels(scan), expected);
  EXPECT_FALSE(access.mIsBufferClaimed());
  // Without the image processing nothing is done.
  ws_set_imaging_services(nullptr);
  EXPECT_EQ(access.mApplyFilter(IMAGE_FILTER_MEDIAN, 1, "Filtering..."), -1);
  EXPECT_EQ(scanPixels(scan), expected);
}

// The Filter List's commands are greyed without an image and enabled with a
// scan or its gel image in front, as the program's menus answer; chosen
// there, each runs on the image in front.
TEST_F(FilterCommandRuns, TheFilterListIsEnabledWithAnImageInFront) {
  const uint32_t codes[] = {CMD_MENU_WEIGHTED_MEAN,     CMD_MENU_MEDIAN,           CMD_MENU_POWER_MEAN,
                            CMD_MENU_CONTRA_MEAN,       CMD_MENU_ADAPTIVE,         CMD_MENU_RUBY,
                            CMD_MENU_BKGD_FLOATING_BALL, CMD_MENU_BKGD_ROLLER_BALL, CMD_MENU_BKGD_BI_DISK,
                            CMD_MENU_BKGD_VERT_DISK,    CMD_MENU_BKGD_HORIZ_DISK};
  auto states = [&](uint32_t expected, const char* what) {
    for (uint32_t code : codes) {
      MenuItemDesc* item = skmenu_find_item(skmenu_main_bar(), code);
      ASSERT_NE(item, nullptr) << code;
      EXPECT_EQ(skmenu_item_shown_state(item), expected) << code << " " << what;
    }
  };
  states(MENU_STATE_DISABLED, "without an image");
  WsScnFileItem* scan = gelScan(16);
  show(scan);
  states(MENU_STATE_ENABLED, "with the scan in front");
  Gvrwin* front = gfx_current_image_window();
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(run(CMD_MAKE_GEL_IMAGE_BATCH, front), 0);
  states(MENU_STATE_ENABLED, "with its gel image in front");
  Wsitem* gel = scan->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0);
  ASSERT_NE(gel, nullptr);
  std::vector<uint16_t> expected = gelPixels(gel);
  // "Ruby" from the menu: speckles at the default sensitivity.
  ASSERT_EQ(fun_exec_cmd(CMD_MENU_RUBY, gfx_current_image_window(), nullptr, FUN_ORIGIN_MENU, nullptr, nullptr), 0);
  ASSERT_EQ(remove_speckles({expected.data(), 2, kFcW, kFcH, gim_table_mask(gel->mGetGelImage())},
                            kSpeckleSensitivityScale / kSpeckleDefaultSensitivity, true, {}),
            PIXOP_OK);
  EXPECT_EQ(gelPixels(gel), expected);
  EXPECT_TRUE(dialogs_.questions.empty()) << "a gel image changes without a question";
}

TEST(FilterArguments, TheArgumentTextsOfTheCommands) {
  struct Case {
    const char* text;
    bool ok, present;
    double value;
  };
  const Case cases[] = {
      {"(49)", true, true, 49},  {"(0.333333)", true, true, 0.333333}, {" ( 35 ) ", true, true, 35},
      {"12", true, true, 12},    {nullptr, false, false, 0},           {"  ", false, false, 0},
      {"(49", false, true, 0},   {"49)", false, true, 0},              {"(4 9)", false, true, 0},
      {"(nan)", false, true, 0}, {"(1e999)", false, true, 0},          {"()", false, true, 0},
  };
  for (const Case& c : cases) {
    double v = -1;
    bool present = !c.present;
    EXPECT_EQ(filter_argument(c.text, &v, &present), c.ok) << (c.text ? c.text : "null");
    EXPECT_EQ(present, c.present) << (c.text ? c.text : "null");
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
