// "Volume Report Options" over a shown scan's volumes: the built-in choices
// when no defaults are stored, the choices of Done saved and shown again by
// the next panel (whose regression buttons only show them), Cancel putting
// the regression kind and the background method back without saving, the
// image options following the two image boxes, and the curve refused
// without two Standards.
#include "overlays/volumes/volume_report_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "numerics/standard_curve.h"
#include "overlays/overlay_tools.h"
#include "overlays/overlay_visitors.h"
#include "overlays/overlay_window_handlers.h"
#include "overlays/report_viewer.h"
#include "reports/report_settings.h"
#include "shell/install_paths.h"
#include "testing/shown_volumes.h"
#include "testing/shown_scans.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/commands/keysyms.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

// The panel pressed through a script: a box or button is turned on or off
// as a click turns it, then its event handled; the test looks before each.
class ScriptedOptions : public CVolumeReportOptions {
 public:
  struct Step {
    int32_t ident;
    bool on = true;
  };
  ScriptedOptions(CVolumeReportManager* m, std::vector<Step> s) : CVolumeReportOptions(m), steps(std::move(s)) {}
  void mAfterOpen() override {
    CVolumeReportOptions::mAfterOpen();
    for (const Step& s : steps) panel_push_event(mGetRecord(), CE_ACTION, nullptr, 0, s.ident, 0);
  }
  void mPreEvent(ControlEvent& event, PlacementDesc&) override {
    if (next >= steps.size() || event.ident != steps[next].ident) return;
    if (before) before(event.ident);
    if (event.ident != VRO_DONE && event.ident != VRO_CANCEL && event.ident != VRO_SHOW_CURVE)
      mSetChecked(event.ident, steps[next].on);
    ++next;
  }
  std::vector<Step> steps;
  size_t next = 0;
  std::function<void(int32_t)> before;
};

class ReportOptions : public gvtest::ShownVolumesTest {
 protected:
  void SetUp() override {
    ShownVolumesTest::SetUp();
    saved = install_paths();
    install_paths().user_prm_dir = prm.root();
    install_paths().user_name = "lab1";
    volume_report_options_reset();
    show(std::vector<uint16_t>(size_t(40) * 30, 100), 40, 30);
  }
  void TearDown() override {
    volume_report_options_reset();
    install_paths() = saved;
    ShownVolumesTest::TearDown();
  }
  // The defaults stored; false when there are none.
  static bool stored(ReportSettingsEntry* record) {
    record->name = kVolumeReportDefaultsName;
    return loadReportDefaults(record);
  }
  std::vector<int32_t> checked(const CVolumeReportOptions& panel, const std::vector<int32_t>& idents) const {
    std::vector<int32_t> on;
    for (int32_t ident : idents)
      if (panel.mIsChecked(ident)) on.push_back(ident);
    return on;
  }
  TempDir prm{"vro"};
  InstallPaths saved;
};

std::vector<int32_t> every_box() {
  std::vector<int32_t> idents;
  for (int32_t i = VRO_FIRST_COLUMN; i < VRO_FIRST_COLUMN + kVroColumns; ++i) idents.push_back(i);
  for (int32_t i : {VRO_ALL, VRO_SELECTED, VRO_POINT_TO_POINT, VRO_LINEAR, VRO_CUBIC, VRO_QUADRATIC, VRO_LOGISTIC,
                    VRO_SPLINE, VRO_R_SQUARED, VRO_EQUATION, VRO_DISPLAY_IMAGE, VRO_PRINT_IMAGE, VRO_SHOW_OVERLAYS,
                    VRO_FIRST_PAGE_ONLY, VRO_GLOBAL, VRO_LOCAL})
    idents.push_back(i);
  return idents;
}

TEST_F(ReportOptions, WithoutStoredDefaultsTheBuiltInChoicesShowAndDoneStoresThem) {
  ReportSettingsEntry none;
  ASSERT_FALSE(stored(&none));
  ScriptedOptions panel(manager, {{VRO_DONE}});
  std::vector<int32_t> shown;
  panel.before = [&](int32_t) { shown = checked(panel, every_box()); };
  EXPECT_EQ(panel.mRunModal(kVroOpenFlags), 0);
  // Name, Volume, Adj. Vol., % Volume and Concentration; the image shown,
  // printed and with its overlays; all objects, Linear, Global.
  EXPECT_EQ(shown, (std::vector<int32_t>{2, 4, 5, 6, 7, VRO_ALL, VRO_LINEAR, VRO_DISPLAY_IMAGE, VRO_PRINT_IMAGE,
                                         VRO_SHOW_OVERLAYS, VRO_GLOBAL}));
  ReportSettingsEntry record;
  ASSERT_TRUE(stored(&record));
  EXPECT_EQ(record.data[VRO_DATA_COLUMNS], kVroDefaultColumns);
  EXPECT_EQ(record.data[VRO_DATA_OPTIONS], kVroDefaultOptions);
  EXPECT_EQ(record.data[VRO_DATA_FONT], 1);
  EXPECT_EQ(record.data[VRO_DATA_LINE_SPACING], 2);
  EXPECT_EQ(manager->mReportChoices().columns, uint32_t(kVroDefaultColumns));
  EXPECT_EQ(manager->mReportChoices().font, 2);
  EXPECT_FLOAT_EQ(manager->mReportChoices().lineSpacing, 1.0f);
}

TEST_F(ReportOptions, ChoicesOfDoneAreSavedAndTheNextPanelShowsThem) {
  ScriptedOptions first(manager, {{3},
                                  {2, false},
                                  {VRO_PRINT_IMAGE, false},
                                  {VRO_SELECTED},
                                  {VRO_LOCAL},
                                  {VRO_SPLINE},
                                  {VRO_R_SQUARED},
                                  {VRO_DONE}});
  EXPECT_EQ(first.mRunModal(kVroOpenFlags), 0);
  ReportSettingsEntry record;
  ASSERT_TRUE(stored(&record));
  // Name off, Type on.
  EXPECT_EQ(record.data[VRO_DATA_COLUMNS], kVroDefaultColumns - 1 + 2);
  EXPECT_EQ(record.data[VRO_DATA_OPTIONS], (1 << 0) | (1 << 2) | (1 << 5) | (1 << 11) | (1 << 13) | (1 << 18));
  EXPECT_TRUE(manager->mReportChoices().onlySelected);
  EXPECT_FALSE(manager->mReportChoices().printImage);
  EXPECT_TRUE(manager->mReportChoices().showRSquared);
  EXPECT_EQ(manager->mRegressionType(), CStandard::eCubicSpline);
  EXPECT_EQ(manager->mBackgroundMethod(), VOLUME_BACKGROUND_LOCAL);

  // The next panel shows Spline while the manager is back at Linear, which
  // it keeps until a regression button is pressed.
  manager->mSetRegressionType(CStandard::eLinear, true);
  ScriptedOptions second(manager, {{VRO_DONE}});
  std::vector<int32_t> shown;
  second.before = [&](int32_t) { shown = checked(second, every_box()); };
  EXPECT_EQ(second.mRunModal(kVroOpenFlags), 0);
  EXPECT_EQ(shown, (std::vector<int32_t>{3, 4, 5, 6, 7, VRO_SELECTED, VRO_SPLINE, VRO_R_SQUARED, VRO_DISPLAY_IMAGE,
                                         VRO_SHOW_OVERLAYS, VRO_LOCAL}));
  EXPECT_EQ(manager->mRegressionType(), CStandard::eLinear);
}

TEST_F(ReportOptions, CancelPutsTheKindAndTheBackgroundBackAndSavesNothing) {
  ScriptedOptions panel(manager, {{VRO_QUADRATIC}, {VRO_LOCAL}, {VRO_CANCEL}});
  int32_t kind_before_cancel = -1, background_before_cancel = -1;
  panel.before = [&](int32_t ident) {
    if (ident != VRO_CANCEL) return;
    kind_before_cancel = manager->mRegressionType();
    background_before_cancel = manager->mBackgroundMethod();
  };
  EXPECT_EQ(panel.mRunModal(kVroOpenFlags), PANEL_RESULT_CLOSED);
  EXPECT_EQ(kind_before_cancel, CStandard::eQuadratic);
  EXPECT_EQ(background_before_cancel, VOLUME_BACKGROUND_LOCAL);
  EXPECT_EQ(manager->mRegressionType(), CStandard::eLinear);
  EXPECT_EQ(manager->mBackgroundMethod(), VOLUME_BACKGROUND_GLOBAL);
  ReportSettingsEntry record;
  EXPECT_FALSE(stored(&record));
}

TEST_F(ReportOptions, TheOverlayAndFirstPageBoxesFollowTheImageBoxes) {
  struct Case {
    bool display, print, enabled;
  } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.display) + std::to_string(c.print));
    ScriptedOptions panel(manager, {{VRO_DISPLAY_IMAGE, c.display}, {VRO_PRINT_IMAGE, c.print}, {VRO_CANCEL}});
    bool overlays = !c.enabled, first_page = !c.enabled;
    panel.before = [&](int32_t ident) {
      if (ident != VRO_CANCEL) return;
      overlays = panel.mIsEnabled(VRO_SHOW_OVERLAYS);
      first_page = panel.mIsEnabled(VRO_FIRST_PAGE_ONLY);
    };
    panel.mRunModal(kVroOpenFlags);
    EXPECT_EQ(overlays, c.enabled);
    EXPECT_EQ(first_page, c.enabled);
  }
}

TEST_F(ReportOptions, TheCurveNeedsTwoStandards) {
  rectVolume(2, 2, 8, 8, VOLUME_TYPE_STANDARD, 1);
  ScriptedOptions panel(manager, {{VRO_SHOW_CURVE}, {VRO_CANCEL}});
  panel.mRunModal(kVroOpenFlags);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, kVroNoCurve);
  EXPECT_EQ(commands.alerts[0].detail, kVroNoCurveDetail);
}


// The report and curve commands refuse an image without volume overlays,
// and the curve one with fewer than two standards, before any panel opens.
TEST_F(ReportOptions, TheReportAndCurveCommandsRefuseWithoutOverlaysOrTwoStandards) {
  const auto run = [&](int32_t code, Gvrwin* on) {
    CommandRecord r{};
    r.code = code;
    r.window = on;
    r.origin = FUN_ORIGIN_MENU;
    commands.alerts.clear();
    return overlay_volume_report_command(&r);
  };
  Gvrwin* bare = gvtest::shown_item_window(gvtest::workset_scan(std::vector<uint16_t>(size_t(20) * 10, 7), 20, 10,
                                                                 kShownVolumesTop, "bare"));
  ASSERT_NE(bare, nullptr);
  settle();
  struct Case {
    int32_t code;
    const char* message;
  } cases[] = {{OVERLAY_CMD_VOLUME_REPORT, "Unable to print report."},
               {OVERLAY_CMD_REGRESSION_CURVE, "Unable to display report."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(run(c.code, bare), -1);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, c.message);
    EXPECT_EQ(commands.alerts[0].detail, "There are no volume overlays on this image.");
  }
  rectVolume(2, 2, 8, 8, VOLUME_TYPE_STANDARD, 1);
  EXPECT_EQ(run(OVERLAY_CMD_REGRESSION_CURVE, window), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to display report.");
  EXPECT_EQ(commands.alerts[0].detail,
            "There must be at least 2 standards among the volume objects\nin order to display the regression curve");
}


// BackSpace over a selected volume in the image window deletes it in one
// batch, so the volume left is relabelled once, and the open report is laid
// out again with it.
TEST_F(ReportOptions, DeletingASelectedVolumeRelabelsTheRestAndRefreshesTheOpenReport) {
  // Enough volumes for a report of several pages.
  constexpr int kStep = 4, kSide = 3;
  CVolumeOverlay* first = nullptr;
  for (int y = 0; y + kSide <= 30; y += kStep)
    for (int x = 0; x + kSide <= 40; x += kStep) {
      CVolumeOverlay* v = rectVolume(x, y, x + kSide - 1, y + kSide - 1);
      if (!first) first = v;
    }
  ASSERT_NE(first, nullptr);
  const size_t volumes = manager->mAllVolumes().size();
  ASSERT_TRUE(manager->mOpenViewer());
  ReportViewer* viewer = manager->mViewer();
  ASSERT_NE(viewer, nullptr);
  ASSERT_GT(viewer->mPageCount(), 1);
  ASSERT_TRUE(viewer->mOnKey(0xff57));  // End: a refresh shows page 1 again
  ASSERT_GT(viewer->mCurrentPage(), 1);
  ASSERT_TRUE(COverlayInstallHandlers(window, false));
  // The tools leave the volume made last selected.
  COverlayDeselectAll(root, window->gc, false);
  first->mShape()->mSelect(window->gc);
  PanelEvent e;
  skel_make_event(&e, window, nullptr, nullptr, PE_KEY_PRESS);
  e.keysym = XK_BackSpace;
  window->mDispatchToHandlers(&e);
  ASSERT_EQ(manager->mAllVolumes().size(), volumes - 1);
  EXPECT_EQ(manager->mAllVolumes().front()->mGetLabel(), "U1");
  EXPECT_EQ(manager->mViewer(), viewer);
  EXPECT_EQ(viewer->mCurrentPage(), 1);
  EXPECT_EQ(rpv_delete(viewer), 0);
}

}  // namespace
