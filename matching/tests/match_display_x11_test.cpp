// The match symbols, offsets and highlight frames as a user sees them: a
// synthetic gel pair in two windows under a real X server, kept as
// screenshots in the build's test output.
#include <gtest/gtest.h>

#include <memory>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "foundation/large_memory.h"
#include "matching/tests/gel_pair_experiment.h"
#include "matching/match_display_tools.h"
#include "matching/match_symbols.h"
#include "matching/spot_match_list.h"
#include "shell/preferences.h"
#include "testing/panel_x11_fixture.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/temp_dir.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"

namespace {

// Shows a synthetic matched gel pair in two real X11 windows and checks the counts and highlight
// frames of the match tools. Positions go from the synthetic pair into two GelSpots, known and
// deliberately wrong pairs go into the experiment's match list, and the tools reach that list
// through the experiment's token. The large memory manager must be up before the gels and lists
// are made, and goes down after they are destroyed. Gel extent and window size share the two
// constants here.
constexpr int kX11GelWidth = 420, kX11GelHeight = 320;

// The gel under the marks: its spots as grey ellipses on black.
int x11_gel_background(PanelEvent* e, HandlerEntry* entry) {
  // The owner is the GelSpots pointer given to mAddDrawHandler, so the gel has to outlive the
  // window that holds this handler.
  auto* gs = entry ? static_cast<GelSpots*>(entry->owner) : nullptr;
  if (!e || !gs || !e->gc || (e->type != PE_REDRAW && e->type != PE_EXPOSE)) return 0;
  vgi_clear(e->gc, TAG_FIXED_BLACK);
  const CGspSymbolFormat spot{GSP_SYMBOL_ELLIPSE, GSP_STYLE_FILLED, TAG_MEDIUM_BG};
  for (int j = 0; j < gs->totspots; ++j)
    if (gs->mIsValidSpot(j)) gsp_draw_spot_symbol(e->gc, gs, j, spot);
  return 0;
}

// Copies the spots into a new gel with all of them valid, and widens both sigmas by half. The x
// index is built last, once every coordinate is in place.
GelSpotsPtr x11_gel(const std::vector<gvmatch::TestSpot>& spots, const char* name) {
  GelSpotsPtr g(gsp_create());
  EXPECT_GE(g->mAllocSpotArrays(int(spots.size()), 0), int(spots.size()));
  // The count is stored in 16 bits, so a list may hold at most 32767 spots; the arrays may have
  // been allocated larger than asked.
  g->totspots = int16_t(spots.size());
  g->lasx = kX11GelWidth;
  g->lasy = kX11GelHeight;
  g->xinc = g->yinc = 1;
  snprintf(g->name, sizeof g->name, "%s", name);
  for (size_t i = 0; i < spots.size(); ++i) {
    g->xcrd[i] = spots[i].x;
    g->ycrd[i] = spots[i].y;
    g->xsig[i] = spots[i].xsig * 1.5f;
    g->ysig[i] = spots[i].ysig * 1.5f;
    g->hgt[i] = spots[i].hgt;
    g->set[i] = GSP_VALID;
  }
  gsp_build_xindex(g.get());
  return g;
}

TEST_F(X11Test, MatchSymbolsOffsetsAndTheHighlightOverASyntheticPair) {
  GV_SKIP_WITHOUT_X11();
  TempDir scratch{"match_x11"};
  // The manager is shared by the whole process and an earlier test may have left it running.
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(std::size_t(104857600), scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  GelDisplayPrefs saved = user_preferences().gel;
  user_preferences().gel.highlight_matches = true;
  user_preferences().gel.show_landmark_symbol = true;
  {
    // The member is the master under a smooth warp, scaled to the window.
    gvmatch::SyntheticPair p(200, 7, 0.1, 0.1, 500, 400, 14);
    // Both gels get the same scale and shift, so x 250 becomes 220 in either and the warp between
    // them only shrinks. The order of the spots is unchanged, which keeps the indices in truth
    // right.
    for (auto* side : {&p.a, &p.b})
      for (gvmatch::TestSpot& s : *side) s.x = s.x * 0.8f + 20, s.y = s.y * 0.8f + 20;
    GelSpotsPtr master = x11_gel(p.a, "synthetic master"), member = x11_gel(p.b, "synthetic member");
    GelPairExperiment exp(master.get(), member.get(), "synthetic pair");
    exp.mInstall();
    SpotMatchList* list = exp.mMasterList();
    ASSERT_NE(list, nullptr);
    int matched = 0, wrong = 0;
    for (int i = 0; i < master->totspots; ++i) {
      int j = p.truth[size_t(i)];
      // A negative truth means the spot has no partner in the member. Spots 8, 17, 26 and so on
      // are skipped on purpose.
      if (j < 0 || i % 9 == 8) continue;  // some left unmatched
      if (i % 13 == 5 && i + 1 < master->totspots && p.truth[size_t(i + 1)] >= 0) {
        // A wrong partner: its offset line stands out in red.
        j = p.truth[size_t(i + 1)];
        ++wrong;
      }
      // A wrong pair takes the partner of the next master spot: spot 5 gets the partner of 6, so 6
      // finds it taken here and stays unmatched.
      if (list->mHasReverseMatch(j)) continue;
      // The index decides the kind: 10 is a landmark, 13 is manual, 21 and 22 are automatic. Of
      // the automatic ones, 21 leaves remainder 1 by 4 and gets the extension score, 22 the
      // neighbour score.
      int kind = i % 10 == 0 ? SPOT_MATCH_LANDMARK : i % 10 == 3 ? SPOT_MATCH_MANUAL : SPOT_MATCH_AUTOMATIC;
      int score = kind == SPOT_MATCH_AUTOMATIC ? (i % 4 == 1 ? kSpotMatchScoreExtension : kSpotMatchScoreNeighbour)
                                               : kSpotMatchScoreFixed;
      list->mSetMatch(i, j, kind, score);
      ++matched;
    }
    ASSERT_GT(wrong, 0);
    // The corners are inclusive, hence the -1: the master covers x 20 to 439 and the member starts
    // at 460.
    Imgbox mbox{{20, 300}, {20 + kX11GelWidth - 1, 300 + kX11GelHeight - 1}};
    Imgbox sbox{{460, 300}, {460 + kX11GelWidth - 1, 300 + kX11GelHeight - 1}};
    auto master_window = std::make_unique<Gvrwin>("master", &mbox, 0x1, 13);
    auto member_window = std::make_unique<Gvrwin>("member", &sbox, 0x1, 13);
    Gvrwin* mw = master_window.get();
    Gvrwin* sw = member_window.get();
    serve(300);
    mw->mAddDrawHandler(x11_gel_background, master.get(), 0);
    sw->mAddDrawHandler(x11_gel_background, member.get(), 0);
    exp.mSetWindow(0, mw);
    exp.mSetWindow(1, sw);
    auto* symbols_master = new CMatchSymbolsEventHandler(exp.mToken(), 0);
    auto* symbols_member = new CMatchSymbolsEventHandler(exp.mToken(), 1);
    auto* offsets = new CMatchOffsetsEventHandler(exp.mToken(), 1);
    mw->mInstallEventHandler(symbols_master, false, nullptr, nullptr);
    sw->mInstallEventHandler(symbols_member, false, nullptr, nullptr);
    sw->mInstallEventHandler(offsets, false, nullptr, nullptr);
    skel_redraw(mw, mw->gc, nullptr);
    skel_redraw(sw, sw->gc, nullptr);
    serve(600);
    screenshot("match_symbols_and_offsets");
    EXPECT_EQ(symbols_member->mMatchedCount(), matched);
    // Every spot was created valid, so matched and unmatched together must give the full spot
    // count.
    EXPECT_EQ(symbols_member->mMatchedCount() + symbols_member->mUnmatchedCount(), member->totspots);
    EXPECT_GE(offsets->mOutliersDrawn(), 1);
    // The pointer over a matched member spot frames both spots of the pair.
    int j = list->mGetMatch(2) >= 0 ? list->mGetMatch(2) : list->mGetMatch(4);
    // Spot 4 is the fallback when spot 2 has no partner. With neither matched, j would be no index
    // into the member's arrays.
    ASSERT_GE(j, 0);
    CWindowPoint at(CRealPoint(member->xcrd[j], member->ycrd[j]), sw->gc->view);
    // The handler is called directly with a window position, so the test does not depend on where
    // the real pointer is.
    symbols_member->motion(sw, sw->gc, {at.m_x, at.m_y});
    EXPECT_TRUE(symbols_master->mFrameShown());
    EXPECT_TRUE(symbols_member->mFrameShown());
    skel_redraw(mw, mw->gc, nullptr);
    skel_redraw(sw, sw->gc, nullptr);
    serve(400);
    screenshot("match_highlight_frames");
    // The windows and their tools go before the gels and the experiment.
    master_window.reset();
    member_window.reset();
  }
  user_preferences().gel = saved;
  // The gels and the experiment ended with the block above; their match lists live in this memory
  // and must be gone first.
  qvm_shutdown();
}

}  // namespace
