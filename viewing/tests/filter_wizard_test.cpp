// The filter wizard over a scan shown in a document window: the filter its
// answers choose, OK running that filter on the window, Cancel, the
// histogram range of the image, the refusals of its command, and the
// wizard going with its image window.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/filter_commands.h"
#include "platform/headless.h"
#include "testing/panel_run.h"
#include "testing/shown_scans.h"
#include "viewing/filter_wizard.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/services/app_services.h"
#include "window/windows/gvrwin.h"
#include "workset/tests/windowed_fixture.h"

namespace {

// The filter commands the wizard queued, by code and window.
struct QueuedFilter {
  int32_t code;
  Gvrwin* window;
  int32_t origin;
};
std::vector<QueuedFilter> g_filters_run;
int note_filter(CommandRecord* r) {
  g_filters_run.push_back({r->code, r->window, r->origin});
  return 0;
}

class FilterWizard : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    g_filters_run.clear();
    filter_wizard_install();
    int count = 0;
    const SkelCommandHandler* rows = skel_added_command_handlers(&count);
    for (int i = 0; i < count; ++i) table_.push_back({rows[i].code, rows[i].handler, 0, rows[i].flags, 0});
    // The filters themselves are the image processing's; here they are noted.
    for (int size = IMAGE_KERNEL_FIRST; size <= IMAGE_KERNEL_LAST; ++size)
      for (int filter = IMAGE_FILTER_FIRST_SMOOTHING; filter <= IMAGE_FILTER_LAST_SMOOTHING; ++filter)
        if (int32_t code = filter_code_lookup(filter, size)) table_.push_back({code, &note_filter, 0, 0, 0});
    fun_table_register(table_.data(), int(table_.size()));
  }
  void TearDown() override {
    fun_table_register(nullptr, 0);
    WindowedWorksetTest::TearDown();
  }
  // A 16-bit scan of a ramp shown in a window; the window.
  Gvrwin* show() {
    std::vector<uint16_t> ramp(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) ramp[std::size_t(y * kWidth + x)] = uint16_t(1000 + 300 * x + 7 * y);
    Gvrwin* w = gvtest::shown_item_window(gvtest::workset_scan(ramp, kWidth, kHeight, kTop));
    settle();
    return w;
  }
  // The wizard opened by its command on the window.
  CFilterWizard* open(Gvrwin* w) {
    CommandRecord c{};
    c.code = CMD_FILTER_WIZARD;
    c.window = w;
    if (cmd_filter_wizard(&c) != 0) return nullptr;
    settle();
    return find_open();
  }
  // The open wizard, found through the handler it keeps on its window.
  CFilterWizard* find_open() const {
    for (Gvrwin* w : shown_)
      if (HandlerEntry* e = w ? w->mFindDrawHandler(&CFilterWizard::mWindowHandler, nullptr) : nullptr)
        return static_cast<CFilterWizard*>(e->owner);
    return nullptr;
  }
  // The native windows titled as the wizard of the scan.
  static int wizardWindows() {
    const std::string tree = plat::headless::windowTree();
    int n = 0;
    for (std::size_t at = tree.find(kWizardTitle); at != std::string::npos; at = tree.find(kWizardTitle, at + 1)) ++n;
    return n;
  }
  static void press(CFilterWizard* d, int32_t ident) {
    ptest::deliver(d->mGetRecord(), CE_ACTION, ident);
  }
  static void check(CFilterWizard* d, int32_t ident, bool on) {
    d->mSetChecked(ident, on);
    press(d, ident);
  }
  Gvrwin* track(Gvrwin* w) {
    shown_.push_back(w);
    return w;
  }

  static constexpr const char* kWizardTitle = "Filter Wizard for scan";
  static constexpr int kWidth = 60, kHeight = 40;
  static constexpr uint32_t kTop = 65535;
  std::vector<FunctionTableEntry> table_;
  std::vector<Gvrwin*> shown_;
};

TEST(FilterWizardAnswers, TheAnswersChooseTheirFilter) {
  struct Case {
    int shape;
    bool pepper, salt;
    int size;
    int32_t code;
    const char* name;
  } cases[] = {
      {FWZ_SHAPE_OUTLIER, true, true, 1, 4101, "Median (3X3)"},
      {FWZ_SHAPE_GAUSSIAN, true, false, 3, 4123, "Contra Harmonic Mean (7X7)"},
      {FWZ_SHAPE_GAUSSIAN, false, true, 2, 4118, "Power Mean (5X5)"},
      {FWZ_SHAPE_UNIFORM, true, true, 4, 4096, "Weighted Mean (9X9)"},
      {FWZ_SHAPE_GAUSSIAN_OUTLIER, false, false, 1, 4093, "Weighted Mean (3X3)"},
      {FWZ_SHAPE_GAUSSIAN, true, true, 4, 4104, "Median (9X9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int noise = filter_wizard_noise_class(c.shape, c.pepper, c.salt);
    EXPECT_EQ(filter_code_lookup(noise, c.size), c.code);
    EXPECT_STREQ(image_filter_name(c.code), c.name);
  }
}

TEST_F(FilterWizard, OkRunsTheChosenFilterOnTheWindowAndCancelRunsNothing) {
  Gvrwin* w = track(show());
  ASSERT_NE(w, nullptr);
  CFilterWizard* d = open(w);
  ASSERT_NE(d, nullptr) << commands.alerts.size();
  // As it opens: Outlier, 3x3, pepper and salt.
  EXPECT_EQ(d->mFilterCode(), CMD_FILTER_MEDIAN_3X3);
  EXPECT_STREQ(d->mFilterName(), "Median (3X3)");
  EXPECT_TRUE(d->mIsChecked(FWZ_OUTLIER));
  EXPECT_TRUE(d->mIsChecked(FWZ_SIZE_3X3));
  EXPECT_EQ(wizardWindows(), 1) << plat::headless::windowTree();
  // The histogram shows the range between the clip values of the ramp.
  EXPECT_GT(d->mLowFraction(), 1000.0f / kTop);
  EXPECT_LT(d->mHighFraction(), (1000.0f + 300 * (kWidth - 1) + 7 * (kHeight - 1)) / kTop);
  EXPECT_LT(d->mLowFraction(), d->mHighFraction());
  // Gaussian, pepper only, 7x7.
  press(d, FWZ_GAUSSIAN);
  check(d, FWZ_SALT, false);
  press(d, FWZ_SIZE_3X3 + 2);
  EXPECT_EQ(d->mFilterCode(), 4123);
  EXPECT_STREQ(d->mFilterName(), "Contra Harmonic Mean (7X7)");
  press(d, FWZ_OK);
  EXPECT_EQ(find_open(), nullptr) << "OK closes the wizard";
  settle();
  EXPECT_EQ(wizardWindows(), 0);
  fun_run_queue();
  ASSERT_EQ(g_filters_run.size(), 1u);
  EXPECT_EQ(g_filters_run[0].code, 4123);
  EXPECT_EQ(g_filters_run[0].window, w);
  EXPECT_EQ(g_filters_run[0].origin, FUN_ORIGIN_PROGRAM);
  // Cancel: nothing runs.
  d = open(w);
  ASSERT_NE(d, nullptr);
  press(d, FWZ_CANCEL);
  EXPECT_EQ(find_open(), nullptr);
  fun_run_queue();
  EXPECT_EQ(g_filters_run.size(), 1u);
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(FilterWizard, ClosingTheImageWindowClosesTheWizard) {
  Gvrwin* w = track(show());
  ASSERT_NE(w, nullptr);
  ASSERT_NE(open(w), nullptr);
  ASSERT_EQ(wizardWindows(), 1);
  Gvrwin* doc = w->mGetDocumentWindow();
  ASSERT_NE(doc, nullptr);
  shown_.clear();
  gvrwin_queue_close_document(doc);
  EXPECT_EQ(gvrwin_run_queued_closes(), 1);
  settle();
  EXPECT_EQ(wizardWindows(), 0) << plat::headless::windowTree();
}

TEST_F(FilterWizard, TheCommandRefusesWindowsWithoutAnImage) {
  CommandRecord c{};
  c.code = CMD_FILTER_WIZARD;
  EXPECT_EQ(cmd_filter_wizard(&c), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message.rfind("This command requires an image.", 0), 0u);
}

}  // namespace
