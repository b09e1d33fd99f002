// The experiments of a master and one member that the warping tests share:
// gel spots, scans and filtered images of synthetic gels, the warping
// progress panel and its Cancel, and the alerts shown.
#pragma once
#include "matching/tools/member_warper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/unit_kinds.h"
#include "matching/engine/engine_tuning.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/spot_match_list.h"
#include "numerics/thin_plate_spline.h"
#include "panels/progress_panel.h"
#include "panels/sliders_gauges.h"
#include "shell/context_check.h"
#include "testing/alert_answers.h"
#include "testing/scipy_tps.h"
#include "testing/synthetic_gel_masters.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/test_output.h"
#include "viewing/distortion_mesh.h"
#include "viewing/mesh_warp.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/gel_spots_services.h"
#include "workset/tests/windowed_fixture.h"

namespace warptest {

// Two gels and which spot of the member each master spot became (-1: none).
struct GelPair {
  std::vector<synth::Spot> master, member;
  std::vector<int> partner;
  int width = 0, height = 0;
};

inline GelPair from_synthetic(const gvmatch::SyntheticPair& p, int width, int height) {
  GelPair g;
  for (const gvmatch::TestSpot& s : p.a) g.master.push_back({s.x, s.y, s.hgt});
  for (const gvmatch::TestSpot& s : p.b) g.member.push_back({s.x, s.y, s.hgt});
  g.partner = p.truth;
  g.width = width, g.height = height;
  return g;
}

inline GelPair from_synth(const synth::Pair& p) {
  GelPair g{p.master, p.member, p.partner, int(synth::kFrameWidth), int(synth::kFrameHeight)};
  return g;
}

// The warping progress panel while it is open.
inline pnl* warping_panel() {
  for (pnl* p : panel_live_panels()) {
    const pel* m = p->window ? pnl_find(p, PROGRESS_ID_MESSAGE) : nullptr;
    if (m && m->text && std::strncmp(m->text, "Warping", 7) == 0 && pnl_find(p, PROGRESS_ID_GAUGE)) return p;
  }
  return nullptr;
}

inline std::string warping_text() {
  pnl* p = warping_panel();
  return p ? pnl_find(p, PROGRESS_ID_MESSAGE)->text : "";
}

inline void click_cancel() {
  pnl* p = warping_panel();
  ASSERT_NE(p, nullptr);
  const pel* e = pnl_find(p, PROGRESS_ID_FIRST_BUTTON);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->text, "Cancel");
  plat::headless::click(
      window_screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2, (e->rect.first.y + e->rect.last.y) / 2));
}

// Scripted steps that note every new value of the warping gauge (and the
// panel's text) while the work polls for Cancel.
struct GaugeSteps {
  std::vector<float> values;
  std::string text;
};
inline std::shared_ptr<GaugeSteps> watch_gauge(int polls) {
  auto steps = std::make_shared<GaugeSteps>();
  for (int i = 0; i < polls; ++i)
    plat::headless::call([steps] {
      pnl* p = warping_panel();
      if (!p) return;
      steps->text = warping_text();
      const float f = gauge_record(pnl_find(p, PROGRESS_ID_GAUGE))->fraction;
      if (f > 0 && (steps->values.empty() || steps->values.back() != f)) steps->values.push_back(f);
    });
  return steps;
}

// Answers the next alert with OK, noting "message\ndetail" in the shown
// alerts. The warping panel holds a cursor of its own while it is open, so
// the alert's run has started once the depth is one beyond that.
inline void answer_alert() {
  const int depth = gfx_cursor_depth();
  atest::when(
      [depth] {
        pnl* p = atest::top_panel();
        const int held = warping_panel() ? 1 : 0;
        return p && p != warping_panel() && pnl_find(p, ALERT_ID_MESSAGE) && gfx_cursor_depth() > depth + held;
      },
      [] {
        pnl* p = atest::top_panel();
        const pel* m = pnl_find(p, ALERT_ID_MESSAGE);
        const pel* d = pnl_find(p, ALERT_ID_DETAIL);
        std::string text = m && m->text ? m->text : "";
        if (d && d->text && *d->text) text += std::string("\n") + d->text;
        alert_answers::shown().push_back(text);
        plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON));
      });
}

inline std::vector<float> fractions(int shown, int total) {
  std::vector<float> v;
  for (int k = 1; k <= shown; ++k) v.push_back(float(k) / float(total));
  return v;
}

class MemberWarping : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    slider_gauge_install_hooks();
    gsp_install_item_hooks();
    gsp_install_workset_services();
    alert_answers::shown().clear();
    vessa_reset_tuning();
  }
  void afterWindowsClose() override {
    member_warp_progress_reset();
    set_.reset();
    for (auto& item : items_) ws_delete_item(item.release());
    items_.clear();
  }
  void TearDown() override {
    WindowedWorksetTest::TearDown();
    ws_set_gel_spots_claim_callback(nullptr);
    ws_set_gel_spots_services(nullptr);
    ctx_reset();
    vessa_reset_tuning();
  }

  // A gel spots item of the spots over a frame of nx x ny pixels of one
  // world unit (0.1 mm).
  WsGspFileItem* spots_item(const std::string& name, const std::vector<synth::Spot>& spots, int nx, int ny) {
    auto* item = static_cast<WsGspFileItem*>(gsp_item_new(GSP_SUB_IN_EXPERIMENT, name.c_str(), 1, 1, 1));
    items_.emplace_back(item);
    GelSpots* gs = item->mGetGelSpots();
    EXPECT_NE(gs, nullptr);
    const int n = int(spots.size());
    EXPECT_GE(gs->mAllocSpotArrays(std::max(n, 1), 0), std::max(n, 1));
    gs->img_size_x = float(nx) * 0.1f, gs->img_size_y = float(ny) * 0.1f;
    gs->gim_nxpix = uint32_t(nx), gs->gim_nypix = uint32_t(ny);
    gs->xinc = gs->yinc = 1;
    gs->fstx = gs->fsty = 0.5f;
    gs->lasx = float(nx) - 0.5f, gs->lasy = float(ny) - 0.5f;
    gs->totspots = int16_t(n);
    for (int i = 0; i < n; ++i) {
      const synth::Spot& s = spots[std::size_t(i)];
      gs->xcrd[i] = gs->orig_xcrd[i] = float(s.x);
      gs->ycrd[i] = gs->orig_ycrd[i] = float(s.y);
      gs->xsig[i] = gs->ysig[i] = 2.5f;
      gs->hgt[i] = float(s.height);
      gs->bstdpm[i] = float(M_PI * 2.5 * 2.5 * s.height);
      gs->set[i] = GSP_VALID;
    }
    gs->mNewGspId(true, false);
    if (n > 0) {
      gsp_build_xindex(gs);
      gsp_build_yindex(gs);
    }
    return item;
  }

  // A scan of the member's spots: dark on light for 8 bits, light on dark
  // (fluorescence) for 16.
  WsScnFileItem* scan_item(const std::string& name, const std::vector<synth::Spot>& spots, int nx, int ny, int bytes) {
    std::unique_ptr<ScanImage> s(scn_new(nx, ny, bytes, float(nx) * 0.1f, float(ny) * 0.1f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    std::vector<double> v = render(spots, nx, ny, bytes == 1 ? 60000.0 : 30000.0);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (bytes == 1) s->pix8[i] = uint8_t(std::clamp(235 - v[i] / 300, 0.0, 255.0));
      else s->pix16[i] = uint16_t(std::clamp(900 + v[i], 0.0, 65535.0));
    }
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    items_.emplace_back(item);
    return item;
  }
  WsScnFileItem* blank_scan(const std::string& name, int nx, int ny, int bytes) {
    return scan_item(name, {}, nx, ny, bytes);
  }
  // A filtered image whose pixels are those of a 16-bit scan.
  WsGimFileItem* gel_image_item(const std::string& name, Wsitem* scan) {
    const ScanImage* s = scan->mGetScanImage();
    auto* g = new GelImage(s->h.nxpix, s->h.nypix, s->h.img_size_x, s->h.img_size_y);
    EXPECT_EQ(g->mAllocPixels(), 0);
    ImageAccess pixels(scan);
    pixels.mClaimBuffer(ACCESS_READ);
    EXPECT_TRUE(pixels.mIsSixteenBit());
    std::memcpy(g->pixels, pixels.mPixels(), std::size_t(s->h.nxpix) * s->h.nypix * 2);
    pixels.mReleaseBuffer(false);
    g->mReleasePixels(true, false);
    auto* item = new WsGimFileItem(g, GIM_SUB_IN_EXPERIMENT, name, 1, 1, 1, 0);
    items_.emplace_back(item);
    return item;
  }
  // Gaussian spots of the heights over the frame, pixel centres at whole
  // numbers (world = pixel + 0.5).
  static std::vector<double> render(const std::vector<synth::Spot>& spots, int nx, int ny, double peak) {
    std::vector<double> v(std::size_t(nx) * std::size_t(ny), 0.0);
    double top = 1;
    for (const synth::Spot& s : spots) top = std::max(top, s.height);
    for (const synth::Spot& s : spots) {
      const double cx = s.x - 0.5, cy = s.y - 0.5, h = peak * (0.2 + 0.8 * s.height / top);
      for (int y = std::max(0, int(cy) - 8); y <= std::min(ny - 1, int(cy) + 8); ++y)
        for (int x = std::max(0, int(cx) - 8); x <= std::min(nx - 1, int(cx) + 8); ++x)
          v[std::size_t(y) * nx + x] += h * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 8.0);
    }
    return v;
  }

  // The experiment of the pair; the member's list holds the true pairs when
  // asked (else the caller fills it).
  // With oneGel the member's scan and filtered image are named as its gel
  // spots, so that they are one gel's items once in the workset.
  MatchSet& experiment(const GelPair& pair, bool truePairs, int scanBytes = 0, bool filtered = false,
                       bool oneGel = false) {
    master_ = spots_item("master", pair.master, pair.width, pair.height);
    member_ = spots_item("member", pair.member, pair.width, pair.height);
    set_ = std::make_unique<MatchSet>(false);
    set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
    set_->m_master->mSetGspItem(master_);
    MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
    m->mSetGspItem(member_);
    if (scanBytes) {
      m->mSetScanItem(scan_item(oneGel ? "member" : "member scan", pair.member, pair.width, pair.height, scanBytes));
      if (filtered) m->mSetGimItem(gel_image_item(oneGel ? "member" : "member filtered", m->m_scanItem));
    }
    list_ = set_->m_matchLists->mGetList(set_->mGetMasterGspId(), set_->mGetMemberGspId(1), SPOT_MATCH_LIST_CREATE);
    set_->mReserveMatchLists(0);
    if (truePairs)
      for (std::size_t i = 0; i < pair.partner.size(); ++i)
        if (pair.partner[i] >= 0) list_->mSetMatch(int(i), pair.partner[i], SPOT_MATCH_AUTOMATIC, 1);
    return *set_;
  }

  // The fixture's items become the workset's, each gel's under its gel and
  // version nodes.
  void intoWorkset() {
    for (auto& item : items_) item.release()->mAttachToRoot(false);
    items_.clear();
  }

  // The member's spots through the warper's mesh warp, as the warp must
  // move them: into the mesh image's pixels, unrounded, and back.
  static synth::Point mapped(const MemberWarper& w, double x, double y) {
    const ImageAccess* image = w.mSourceMesh()->mImage();
    const CRealPoint o = image->mOrigin();
    const double sx = image->mPixelWidth(), sy = image->mPixelHeight();
    double u = 0, v = 0;
    EXPECT_TRUE(w.mMeshWarp()->mMapPoint((x - o.m_x) / sx, (y - o.m_y) / sy, &u, &v));
    return {o.m_x + u * sx, o.m_y + v * sy};
  }

  // The control pairs (member position -> master position) of the warp.
  std::vector<std::pair<synth::Point, synth::Point>> controls(const MemberWarper& w) const {
    std::vector<std::pair<synth::Point, synth::Point>> out;
    const GelSpots* a = master_->mGetGelSpots();
    const GelSpots* b = member_->mGetGelSpots();
    for (int i : w.mControlPoints()) {
      const int j = list_->mGetReverseMatch(i);
      out.push_back({{b->xcrd[i], b->ycrd[i]}, {a->xcrd[j], a->ycrd[j]}});
    }
    return out;
  }

  std::vector<std::unique_ptr<Wsitem>> items_;
  std::unique_ptr<MatchSet> set_;
  WsGspFileItem* master_ = nullptr;
  WsGspFileItem* member_ = nullptr;
  SpotMatchList* list_ = nullptr;
};
}  // namespace warptest
