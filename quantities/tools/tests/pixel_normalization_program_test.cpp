// The pixel-based normalisation inside the program on the headless
// screen, as a laboratory meets it: two DIGE gels of three 16-bit channels
// each (a Cy2 pooled standard, Cy3, Cy5), made into an experiment by the
// pipeline, opened with its window, given its multichannel setup, and the
// panel opened from the Analyze menu; then its tools one after the other:
// the copy (with its question), the y adjustment, the refit, the lost
// spots put back, the pixel ratios, the new filtered images, the mean CVs,
// the export and the average ratios on the log-ratio panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "quantities/multiplex_gel_tools.h"
#include "quantities/multiplex_gels.h"
#include "quantities/pixel_ratios.h"
#include "quantities/ratio_histogram.h"
#include "quantities/tools/pixel_normalization_panel.h"
#include "testing/alert_steps.h"
#include "testing/dige_gels.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/program_run.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "window/windows/event_pump.h"
#include "window/windows/native_windows.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

using gvtest::kDigeChannels;
using gvtest::kDigeCy3;
using gvtest::kDigeCy5;
using gvtest::kDigeStandard;

constexpr int kGels = 2;

int member(int gel, int channel) { return gel * kDigeChannels + channel + 1; }

void settle() {
  WinEvent e{};
  for (int round = 0; round < 4 || plat::headless::pendingInput() > 0; ++round)
    gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
}

// The item of the menu bar's popup titled `title` with the label, or null.
const plat::Menu::Item* menu_item(const std::string& title, const std::string& label) {
  plat::Menu* bar = plat::windowMenu(gvtest::program_run_detail::main_native());
  for (int i = 0; bar && i < bar->count(); ++i) {
    std::string text = bar->item(i).text;
    std::erase(text, '&');
    if (text != title || !bar->item(i).popup) continue;
    plat::Menu* popup = bar->item(i).popup;
    for (int k = 0; k < popup->count(); ++k)
      if (popup->item(k).text == label) return &popup->item(k);
  }
  return nullptr;
}

// The median pixel value of the image.
int median_of(ImageAccess& image) {
  ImageReadClaim claim(&image);
  const CImageSize n = image.mPixelCounts();
  std::vector<int> values;
  for (int y = 0; y < int(n.m_height); ++y)
    for (int x = 0; x < int(n.m_width); ++x) {
      const void* row = image.mRow(y);
      values.push_back(image.mIsSixteenBit() ? static_cast<const uint16_t*>(row)[x] : static_cast<const uint8_t*>(row)[x]);
    }
  if (values.empty()) return -1;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Once the entry alert runs: Return takes its defaults.
void take_defaults() { atest::key_once_running(plat::vk::Return); }

class PixelNormalizationInProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    gvtest::DigeGelOptions options;
    options.width = 260, options.height = 300;
    options.spots = 45;
    options.shift_y[kDigeCy5] = 2;
    layout_ = gvtest::makeDigeSpots(options);
    const std::vector<gvtest::DigeSpot>& layout = layout_;
    for (int g = 0; g < kGels; ++g) {
      options.seed = 11 + uint64_t(g);
      const gvtest::DigeGel gel = gvtest::makeDigeGel(options, layout);
      for (int c = 0; c < kDigeChannels; ++c) {
        files_.push_back(dir_.path("g" + std::to_string(g + 1) + " " + gvtest::digeChannelName(c) + ".tif"));
        ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gel.channel[c], files_.back()));
      }
    }
    lab_ = dir_.mkdir("lab");
  }

  TempDir dir_;
  std::vector<gvtest::DigeSpot> layout_;
  std::vector<std::string> files_;
  std::string lab_;
};

}  // namespace

TEST_F(PixelNormalizationInProgram, TheAnalyzeMenuOpensThePanelAndItsToolsWorkOnTheExperiment) {
  struct Seen {
    bool enabled = false;
    bool opened = false;
    std::string copyDetail;
    int copied = 0;           // sample channels holding their standard's spots
    int moved = 0;            // Cy5 spots the adjustment moved
    double cy5Shift = 0;      // their mean shift, rows of the file (down)
    int refitted = 0;         // spots of the lower half fitted again
    int refittedAbove = 0;    // and of the upper half
    int withRatios = 0;       // sample spots with a pixel ratio
    int newImages = 0;        // members holding a new gel image
    std::vector<int> scanMedian, imageMedian;
    std::string cy3Cv, cy5Cv, bothCv;
    std::string exported;
    std::string ratioTitle, firstReview, review;
    float averageRatio = -1;
  } seen;
  const std::string exportPath = dir_.path("ratios.txt");
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    ExperimentRunRequest request;
    request.images = files_;
    request.directory = lab_;
    request.name = "dige";
    const ExperimentRunResult made = experiment_run(request, files_);
    if (!made.saved) return 1;
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, lab_.c_str(), "dige.ms", MSET_OPEN_QUIET);
    if (!item) return 2;
    item->mAttachToRoot(false);
    item->mLoadData();
    MatchSet& set = *item->mGetMatchSet();
    set.mShowWindow(nullptr, kMswinClaimKind);
    settle();
    if (set.m_memberCount != kGels * kDigeChannels) return 3;

    // The setup: the gels' channels, each gel's Cy2 its standard.
    auto setup = std::make_unique<MultiplexGelManager>();
    setup->mSetExperiment(&set);
    std::vector<int64_t> standards;
    for (int g = 0; g < kGels; ++g) {
      std::vector<int64_t> ids;
      for (int c = 0; c < kDigeChannels; ++c) ids.push_back(set.mGetMemberGspId(g * kDigeChannels + c + 1));
      setup->mAssignToGel(ids, "gel " + std::to_string(g + 1));
      standards.push_back(ids[kDigeStandard]);
    }
    if (!setup->mAssignStandards(standards, nullptr)) return 4;
    MultiplexGelManager* manager = setup.get();
    set.m_multichannel = std::move(setup);
  
    // Analyze > Pixel Based Normalization...
    const plat::Menu::Item* entry = menu_item("Analyze", "Pixel Based Normalization...");
    if (!entry) return 5;
    seen.enabled = entry->enabled;
    plat::headless::menuCommand(gvtest::program_run_detail::main_native(), entry->id);
    settle();
    DIGETestPanel* panel = DIGETestPanel::mOpenPanelOf(&set);
    seen.opened = panel != nullptr;
    if (!panel) return 6;
    auto press = [&](int32_t ident) {
      ptest::deliver(panel->mGetRecord(), CE_ACTION, ident);
      settle();
    };

    // Copy: the question names the channels, Yes gives them the standard's
    // spots.
    atest::Shown asked;
    atest::note_then(&asked, [] { plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + 0)); });
    press(PBN_COPY_SPOTS);
    seen.copyDetail = asked.detail;
    for (int g = 0; g < kGels; ++g)
      for (int c : {kDigeCy3, kDigeCy5}) {
        const GelSpots* gs = set.mGetMemberGelSpots(member(g, c));
        const GelSpots* from = set.mGetMemberGelSpots(member(g, kDigeStandard));
        seen.copied += gs && from && gs->totspots == from->totspots &&
                       std::equal(gs->ycrd, gs->ycrd + gs->totspots, from->ycrd);
      }

    // Adjust Y over the whole gel: Cy5 lies 2 rows lower. The program's
    // rows count from the gel's bottom (the file's last row is its row 0).
    std::vector<std::vector<float>> before;
    for (int g = 0; g < kGels; ++g) {
      const GelSpots* gs = set.mGetMemberGelSpots(member(g, kDigeCy5));
      before.emplace_back(gs->ycrd, gs->ycrd + gs->totspots);
    }
    atest::once_running([] {
      pnl* p = atest::top_panel();
      if (pel* area = pnl_find(p, ALERT_ID_FIRST_ENTRY + 1)) std::strcpy(area->text_address, "100");
      plat::headless::key(plat::vk::Return);
    });
    press(PBN_ADJUST_Y);
    double shift = 0;
    PixelRatioImages images(&set);
    for (int g = 0; g < kGels; ++g) {
      const GelSpots* gs = set.mGetMemberGelSpots(member(g, kDigeCy5));
      ImageAccess* image = images.mImage(member(g, kDigeCy5), PIXEL_SOURCE_FILTERED);
      if (!image) return 9;
      auto row = [image, gs](int i, float y) { return image->mRealToPixelF(CRealPoint(gs->xcrd[i], y)).m_y; };
      for (int i = 0; i < gs->totspots; ++i)
        if (gs->ycrd[i] != before[std::size_t(g)][std::size_t(i)]) {
          ++seen.moved;
          shift -= row(i, gs->ycrd[i]) - row(i, before[std::size_t(g)][std::size_t(i)]);
        }
    }
    if (seen.moved) seen.cy5Shift = shift / seen.moved;

    // Fit Cy3 and Cy5 over the lower half (its default).
    std::vector<std::vector<float>> sigmas;
    for (int m = 1; m <= set.m_memberCount; ++m) {
      const GelSpots* gs = set.mGetMemberGelSpots(m);
      sigmas.emplace_back(gs->xsig, gs->xsig + gs->totspots);
    }
    take_defaults();
    press(PBN_FIT);
    // Only spots of the gel's lower half are fitted again (rows of the
    // program's frame count from the bottom).
    for (int m = 1; m <= set.m_memberCount; ++m) {
      const GelSpots* gs = set.mGetMemberGelSpots(m);
      ImageAccess* image = images.mImage(m, PIXEL_SOURCE_FILTERED);
      if (!image) return 11;
      const double half = image->mPixelCounts().m_height / 2.0;
      for (int i = 0; i < gs->totspots; ++i) {
        if (gs->xsig[i] == sigmas[std::size_t(m - 1)][std::size_t(i)]) continue;
        const double row = image->mRealToPixelF(CRealPoint(gs->xcrd[i], gs->ycrd[i])).m_y;
        (row < half ? seen.refitted : seen.refittedAbove)++;
      }
    }
    // A lost spot comes back.
    GelSpots* lost = set.mGetMemberGelSpots(member(1, kDigeCy3));
    int lostSpot = -1;
    for (int i = 0; i < lost->totspots && lostSpot < 0; ++i)
      if (lost->mIsValidSpot(i) && set.mMasterSpotOfMemberSpot(member(1, kDigeCy3), i) >= 0) lostSpot = i;
    if (lostSpot >= 0) lost->set[lostSpot] &= ~GSP_VALID;
    press(PBN_ADD_MISSING);
    if (lostSpot < 0 || !lost->mIsValidSpot(lostSpot) || !(lost->set[lostSpot] & kMpgAddedBack)) return 7;

    // Pixel ratios with the dialog's defaults, and the switch on.
    take_defaults();
    press(PBN_CALCULATE_RATIOS);
    for (int g = 0; g < kGels; ++g)
      for (int c : {kDigeCy3, kDigeCy5}) {
        const GelSpots* gs = set.mGetMemberGelSpots(member(g, c));
        for (int i = 0; i < gs->totspots; ++i) seen.withRatios += gs->mIsValidSpot(i) && gs->pixel_ratio[i] > 0;
      }
    panel->mSetChecked(PBN_USE_PIXEL_NORMALIZATION, true);
    press(PBN_USE_PIXEL_NORMALIZATION);

    // New filtered images: made from the scans, smoothed, background off.
    for (int m = 1; m <= set.m_memberCount; ++m)
      if (Wsitem* gim = set.mGetMemberGimItem(m); !gim || gim->mHasChanges(WS_NEEDS_SAVING)) return 10;
    press(PBN_GENERATE);
    PixelRatioImages remade(&set);
    for (int m = 1; m <= set.m_memberCount; ++m) {
      Wsitem* gim = set.mGetMemberGimItem(m);
      ImageAccess* scan = remade.mImage(m, PIXEL_SOURCE_RAW);
      ImageAccess* image = remade.mImage(m, PIXEL_SOURCE_FILTERED);
      if (!gim || !scan || !image || !gim->mHasChanges(WS_NEEDS_SAVING)) continue;
      seen.scanMedian.push_back(median_of(*scan));
      seen.imageMedian.push_back(median_of(*image));
      ++seen.newImages;
    }

    // The mean CVs as the panel shows them.
    panel->mUpdateControls();
    seen.cy3Cv = panel->mFieldText(PBN_CY3_CV);
    seen.cy5Cv = panel->mFieldText(PBN_CY5_CV);
    seen.bothCv = panel->mFieldText(PBN_BOTH_CV);

    // The factors exported.
    panel->mSetExportMethod(PBN_EXPORT_FACTORS);
    plat::DialogAnswer answer;
    answer.ok = true;
    answer.directory = std::filesystem::path(exportPath).parent_path();
    answer.names = {std::filesystem::path(exportPath).filename()};
    plat::scriptDialogAnswer(answer);
    press(PBN_EXPORT);
    seen.exported = read_file_text(exportPath);

    // Average Ratios: the log-ratio panel, on the pooled standard first;
    // its gel chooser moves it to the first sample channel, whose fit
    // becomes that channel's average ratio.
    auto review = [] {
      pnl* top = atest::top_panel();
      pel* field = top ? pnl_find(top, RATIO_REVIEW) : nullptr;
      return std::string(field && field->text_address ? field->text_address : "");
    };
    atest::once_running([&seen, review] {
      pnl* top = atest::top_panel();
      seen.ratioTitle = top && top->title ? *top->title : "";
      seen.firstReview = review();
      plat::headless::click(atest::middle_of(RATIO_REVIEW_PICK));
      atest::click_then(POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + member(0, kDigeCy3) - 1, [&seen, review] {
        atest::when([&seen, review] { return review() != seen.firstReview; },
                    [&seen, review] {
                      seen.review = review();
                      plat::headless::click(atest::middle_of(RATIO_DONE));
                    });
      });
    });
    manager->mResetAverageRatios(set.m_memberCount + 1, 1.0f);
    press(PBN_AVERAGE_RATIOS);
    seen.averageRatio = manager->mGetAverageRatio(int16_t(member(0, kDigeCy3)));

    press(PBN_DONE);
    if (DIGETestPanel::mOpenPanelOf(&set)) return 8;
    ws_close_item(item, false);
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  EXPECT_EQ(run.result, 0);
  std::string alerts;
  for (const std::string& a : run.alerts) alerts += a + "\n";
  EXPECT_EQ(alerts, "");

  EXPECT_TRUE(seen.enabled);
  EXPECT_TRUE(seen.opened);
  for (const char* line : {"- g1 Cy3 v1 (from g1 Cy2 v1)", "- g1 Cy5 v1 (from g1 Cy2 v1)",
                           "- g2 Cy3 v1 (from g2 Cy2 v1)", "- g2 Cy5 v1 (from g2 Cy2 v1)"})
    EXPECT_NE(seen.copyDetail.find(line), std::string::npos) << seen.copyDetail;
  EXPECT_EQ(seen.copied, 4);
  EXPECT_GT(seen.moved, 30);
  EXPECT_NEAR(seen.cy5Shift, 2.0, 0.25);
  EXPECT_GT(seen.refitted, 4 * 10);
  EXPECT_EQ(seen.refittedAbove, 0);
  EXPECT_GT(seen.withRatios, 4 * 30);
  EXPECT_EQ(seen.newImages, kGels * kDigeChannels);
  // The background is taken off the new images: the scans' median is the
  // background itself.
  for (std::size_t k = 0; k < seen.scanMedian.size(); ++k) {
    EXPECT_GT(seen.scanMedian[k], 80) << k;
    EXPECT_LT(seen.imageMedian[k], seen.scanMedian[k] / 4) << k;
  }
  for (const std::string& cv : {seen.cy3Cv, seen.cy5Cv, seen.bothCv})
    EXPECT_NE(cv.find(" spots)"), std::string::npos) << cv;
  EXPECT_EQ(seen.exported.substr(0, seen.exported.find("\r\n")), "g1 Cy2\tg1 Cy3\tg1 Cy5\tg2 Cy2\tg2 Cy3\tg2 Cy5");
  EXPECT_EQ(seen.ratioTitle, kRatioPanelTitle);
  EXPECT_EQ(seen.firstReview, "g1 Cy2");
  EXPECT_EQ(seen.review, "g1 Cy3");
  EXPECT_GT(seen.averageRatio, 0.2f);
  EXPECT_NE(seen.averageRatio, 1.0f) << "the fit stored";
}
