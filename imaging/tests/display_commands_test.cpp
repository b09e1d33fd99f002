// The commands that change what an image window shows: the Transform
// panel's limits, gamma, inverted display, Auto and Full Range redraw the
// window through the new state and Cancel gives the old one back; bad
// entries are refused by name and change nothing; Invert Data turns the
// scan's values over and the picture with them, keeping its contrast; both
// commands are in the program's function table and run from a command.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/display_commands.h"
#include "imaging/display_transforms.h"
#include "imaging/tests/scan_window_fixture.h"
#include "imaging/transform_panel.h"
#include "panels/text_fields.h"
#include "platform/png_writer.h"
#include "testing/alert_answers.h"
#include "testing/test_output.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/window_types.h"
#include "workset/items/item_flags.h"
#include "workset/scans/image_access.h"

namespace {

using imagingtest::kScanWinH;
using imagingtest::kScanWinW;

// The alerts the commands show, and the item of each window's slot.
struct DisplayCommandAnswers : CommandServices {
  std::vector<std::string> alerts;
  void mAlert(int, const char* message, const char*, Gvrwin*) override { alerts.push_back(message ? message : ""); }
  void* mCurrentItem(Gvrwin* w) override { return w ? w->mGetSlot(SLOT_CURRENT)->item : nullptr; }
};

class DisplayCommands : public imagingtest::ScanWindowTest {
 protected:
  void SetUp() override {
    ScanWindowTest::SetUp();
    // The program's text inputs draw the fields' texts.
    textfield_install_hooks();
    app_set_commands(&answers_);
    item_ = rampItem();
    w_ = showAtOneToOne(item_);
  }
  void TearDown() override {
    app_set_commands(nullptr);
    ScanWindowTest::TearDown();
  }

  // What the window shows through the transform of its slot state, drawn
  // as the image processing draws a scan whose value 0 is white.
  std::vector<int> expectedGreys() {
    const ImgState& state = w_->slots[0].state;
    std::unique_ptr<CTransform> t = transform_make(state, w_->slots[0].access->mPixelRangeTop(), TRANSFORM_GRAY_BUFFER);
    t->mSetNegative(!(state.state & ImgState::INVERTED));
    const std::vector<uint16_t> v = values();
    std::vector<int> greys;
    for (int y = kScanWinH - 1; y >= 0; --y)
      for (int x = 0; x < kScanWinW; ++x) greys.push_back(t->mLevel(v[std::size_t(y * kScanWinW + x)]));
    return greys;
  }

  // The scan's values, rows from the bottom.
  std::vector<uint16_t> values() {
    ImageAccess* access = w_->slots[0].access;
    ImageReadClaim claim(access);
    const auto* p = static_cast<const uint16_t*>(access->mPixels());
    return std::vector<uint16_t>(p, p + kScanWinW * kScanWinH);
  }

  DisplayCommandAnswers answers_;
  WsScnFileItem* item_ = nullptr;
  Gvrwin* w_ = nullptr;
  PlacementDesc here_{};
};

TEST_F(DisplayCommands, TheTransformPanelRedrawsTheWindowThroughItsValues) {
  const std::vector<int> before = shownGreys(w_);
  CTransformPanel panel(w_);
  EXPECT_EQ(panel.mRangeTop(), 65535u);

  panel.mSetFields("5000", "20000", "1.00");
  ASSERT_TRUE(panel.mApply(here_));
  float low = 0, high = 0;
  transform_limits(w_->slots[0].state, 65535, &low, &high);
  EXPECT_EQ(low, 5000);
  EXPECT_EQ(high, 20000);
  std::vector<int> shown = shownGreys(w_);
  EXPECT_EQ(shown, expectedGreys());
  EXPECT_NE(shown, before);
  // Values above the high limit are the darkest: a new scan holds densities.
  EXPECT_EQ(shown[0], 0) << "top row, value 21300 and more";

  // Gamma bends the ramp and keeps its ends.
  panel.mSetFields("5000", "20000", "2.5");
  ASSERT_TRUE(panel.mApply(here_));
  EXPECT_FLOAT_EQ(w_->slots[0].state.gamma, 2.5f);
  EXPECT_EQ(shownGreys(w_), expectedGreys());

  // Inverted display: every grey turned over.
  panel.mSetInvert(true);
  ASSERT_TRUE(panel.mApply(here_));
  EXPECT_TRUE(w_->slots[0].state.state & ImgState::INVERTED);
  std::vector<int> inverted = shownGreys(w_);
  EXPECT_EQ(inverted, expectedGreys());
  panel.mSetInvert(false);
  ASSERT_TRUE(panel.mApply(here_));
  const std::vector<int> plain = shownGreys(w_);
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(inverted[i], 255 - plain[i]) << i;

  // Full Range: the ramp's 1000..28250 take a part of 0..65535 only.
  ASSERT_TRUE(panel.mFullRange(here_));
  EXPECT_STREQ(panel.mLowText(), "0");
  EXPECT_STREQ(panel.mHighText(), "65535");
  EXPECT_EQ(shownGreys(w_), expectedGreys());

  // Auto: the limits of the visible image, inside the ramp's values.
  ASSERT_TRUE(panel.mAuto(here_));
  EXPECT_GT(std::atof(panel.mLowText()), 999);
  EXPECT_LT(std::atof(panel.mHighText()), 28251);
  EXPECT_EQ(shownGreys(w_), expectedGreys());

  // The item keeps what the window shows, for Save.
  EXPECT_NEAR(item_->mGetScanImage()->h.imgstate.low_frac, w_->slots[0].state.low_frac, 1e-6);

  // Cancel: the state of the opening.
  panel.mRestore();
  EXPECT_EQ(shownGreys(w_), before);
  EXPECT_TRUE(answers_.alerts.empty());
}

TEST_F(DisplayCommands, BadEntriesAreRefusedByNameAndChangeNothing) {
  const std::vector<int> before = shownGreys(w_);
  const ImgState state = w_->slots[0].state;
  CTransformPanel panel(w_);
  const struct {
    const char *low, *high, *gamma, *alert;
  } cases[] = {
      {"20000", "5000", "1", "The low limit must lie below the high limit."},
      {"7000", "7000", "1", "The low limit must lie below the high limit."},
      {"-1", "5000", "1", "The contrast limits are out of range."},
      {"0", "70000", "1", "The contrast limits are out of range."},
      {"dark", "5000", "1", "The contrast limits are out of range."},
      {"0", "5000", "9", "Gamma is out of range."},
      {"0", "5000", "", "Gamma is out of range."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.low) + " " + c.high + " " + c.gamma);
    answers_.alerts.clear();
    panel.mSetFields(c.low, c.high, c.gamma);
    EXPECT_FALSE(panel.mApply(here_));
    ASSERT_EQ(answers_.alerts.size(), 1u);
    EXPECT_EQ(answers_.alerts[0], c.alert);
    EXPECT_EQ(w_->slots[0].state.low_frac, state.low_frac);
    EXPECT_EQ(w_->slots[0].state.gamma, state.gamma);
  }
  EXPECT_EQ(shownGreys(w_), before);
}

TEST_F(DisplayCommands, InvertDataTurnsTheValuesAndThePictureOver) {
  CTransformPanel(w_).mFullRange(here_);
  const std::vector<int> before = shownGreys(w_);
  const std::vector<uint16_t> was = values();
  ASSERT_EQ(image_invert_data(item_), 0);
  const std::vector<uint16_t> turned = values();
  for (std::size_t i = 0; i < was.size(); ++i) ASSERT_EQ(turned[i], 65535 - was[i]) << i;
  EXPECT_TRUE(item_->mHasChanges(WS_MOD_DATA)) << "Save keeps the new values";
  // The range turned with the values: the same contrast shows the negative.
  const std::vector<int> after = shownGreys(w_);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], 255 - before[i], 1) << i;
  // Twice is the image as it was.
  ASSERT_EQ(image_invert_data(item_), 0);
  EXPECT_EQ(values(), was);
  EXPECT_EQ(shownGreys(w_), before);
  EXPECT_EQ(image_invert_data(nullptr), -1);
}

TEST_F(DisplayCommands, BothCommandsRunFromTheFunctionTable) {
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  bool transform = false, invert = false;
  for (int i = 0; i < count; ++i) {
    transform |= rows[i].code == IMG_CMD_TRANSFORM && rows[i].handler == &cmd_transform;
    invert |= rows[i].code == IMG_CMD_INVERT_DATA && rows[i].handler == &cmd_invert_data;
  }
  EXPECT_TRUE(transform);
  EXPECT_TRUE(invert);

  // Commands find their image in the image windows of documents.
  Gvrwin* tile = showAtOneToOne(item_, WT_TILE);
  CommandRecord record{};
  record.code = IMG_CMD_INVERT_DATA;
  record.window = tile;
  const uint16_t first = values()[0];
  // No keeps the values; Yes turns them.
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_EQ(cmd_invert_data(&record), -1);
  EXPECT_EQ(values()[0], first);
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_EQ(cmd_invert_data(&record), 0);
  EXPECT_EQ(values()[0], 65535 - first);
  ASSERT_GE(alert_answers::shown().size(), 2u);
  EXPECT_EQ(alert_answers::shown().back().substr(0, 22), "Invert the data of 'ra");

  // The panel from its command: Full Range, then OK.
  record.code = IMG_CMD_TRANSFORM;
  // Once the panel's modal run has started (it pushes its cursor).
  const int depth = gfx_cursor_depth();
  atest::when(
      [depth] {
        pnl* p = atest::top_panel();
        return gfx_cursor_depth() > depth && p && pnl_find(p, TRANSFORM_OK);
      },
      [] {
        pnl* p = atest::top_panel();
        settle();
        plat::writePng(gvtest::testOutputPath("transform_panel.png"),
                       plat::headless::windowPixels(p->window->win->handle, true));
        plat::headless::click(atest::middle_of(TRANSFORM_FULL_RANGE));
        plat::headless::click(atest::middle_of(TRANSFORM_OK));
      });
  EXPECT_EQ(cmd_transform(&record), 0);
  float low = 0, high = 0;
  transform_limits(tile->slots[0].state, 65535, &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 65535);
  EXPECT_TRUE(answers_.alerts.empty()) << (answers_.alerts.empty() ? "" : answers_.alerts[0]);
}

}  // namespace
