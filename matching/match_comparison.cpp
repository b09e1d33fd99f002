/*
 * Compares the match lists of one gel in two experiments and shows the result as counts, as marks
 * over the gel or as offset vectors; separately, it marks master spots by which of two members
 * they are matched in. The lists are fetched through the experiment services at each count or
 * draw, so a redraw follows changes in the matches. Both overlays live as draw handlers: the
 * entry's owner points to their data, redraw events draw from it and a removal event releases it.
 * Windows share a comparison by its reference count, while an A-B record belongs to a single
 * entry.
 */
#include "matching/match_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "foundation/small_memory.h"
#include "matching/match_display_experiment.h"
#include "matching/match_symbols.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"
#include "window/commands/message_line.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/fonts.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMcmpAbTag = "gvr_ab_compare";
// The draw handler's flag: the overlay on gel spots B.
constexpr int kMcmpWhichB = 1;

// Both marks are outlined ellipses and differ in colour alone. A spot can get both, and then the
// "different" one is drawn over the "unmatched" one.
const CGspSymbolFormat kMcmpUnmatchedFormat{GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE, MATCH_TAG_UNMATCHED};
const CGspSymbolFormat kMcmpDifferentFormat{GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE, MATCH_TAG_ADDED};

// The grid's extent in one axis: the gel's image size (pixels times step),
// else the far edge of its frame; positions are measured from 0.
double mcmp_gel_extent(uint32_t pixels, float step, float last) {
  // 1000 pixels at a step of 0.5 give an extent of 500. Without a usable image size the far edge
  // stands in, and a negative edge becomes 0, which mcmp_cell_index answers with cell 0.
  if (pixels > 0 && step > 0) return double(pixels) * step;
  return std::max(0.0, double(last));
}

// Gives an index from 0 to 9, so that index + 1 is still inside the 11-cell grid. With cells of
// 50, position 120 gives 2, while position 500 would give 10 and is held at 9. The negated tests
// also send a NaN to cell 0 before it can reach the conversion to int.
int mcmp_cell_index(double position, double size) {
  if (!(size > 0) || !(position > 0)) return 0;
  int k = int(std::floor(position / size));
  return k >= kMatchGridCells - 1 ? kMatchGridLastIndex : k;
}

}  // namespace

// Only keeps the pointers: the experiments and gel spots must outlive the comparison. The
// reference count starts at 0, so no handler deletes the object until an overlay has been
// installed and taken off again.
MatchComparison::MatchComparison(MatchSet* a, MatchSet* b, GelSpots* spots_a, GelSpots* spots_b)
    : m_experimentA(a), m_experimentB(b), m_spotsA(spots_a), m_spotsB(spots_b) {}

// Null when the experiment has no master or the gel is missing; callers test for it. Nothing is
// cached, so a replaced list is picked up at the next call.
SpotMatchList* MatchComparison::mListA() const {
  GelSpots* master = mset_master_spots(m_experimentA);
  return master && m_spotsA ? matching_experiment_services().mGetMatchList(m_experimentA, master, m_spotsA)
                            : nullptr;
}

SpotMatchList* MatchComparison::mListB() const {
  GelSpots* master = mset_master_spots(m_experimentB);
  return master && m_spotsB ? matching_experiment_services().mGetMatchList(m_experimentB, master, m_spotsB)
                            : nullptr;
}

// Walks experiment A's master and asks both lists with the same spot number, which is only
// meaningful because the experiments share the master. A missing list answers -1 for each spot, so
// the other list's matches then all count as additional.
MatchComparisonCounts MatchComparison::mCount() const {
  MatchComparisonCounts n;
  GelSpots* master = mset_master_spots(m_experimentA);
  SpotMatchList* la = mListA();
  SpotMatchList* lb = mListB();
  if (!master) return n;
  for (int i = 0; i < master->totspots; ++i) {
    int a = la ? la->mGetMatch(i) : -1;
    int b = lb ? lb->mGetMatch(i) : -1;
    // Both lists number the same member's spots, so equal numbers mean the same partner. Partners
    // 9 and 9 count as equal, 9 and 11 as different, 9 and -1 as only in A; a master spot matched
    // in neither enters no count.
    if (a >= 0 && b >= 0)
      ++(a == b ? n.equal : n.different);
    else if (a >= 0)
      ++n.only_a;
    else if (b >= 0)
      ++n.only_b;
  }
  return n;
}

std::string MatchComparison::mReportText() const {
  MatchComparisonCounts n = mCount();
  std::string na = match_display_services().mExperimentName(m_experimentA);
  std::string nb = match_display_services().mExperimentName(m_experimentB);
  char text[512];
  // snprintf stops at the buffer's size, so very long experiment names shorten the text instead of
  // overrunning it.
  std::snprintf(text, sizeof text,
                "Match comparison between\n'%s' and '%s':\nequal matches = %d\ndifferent matches = %d\n"
                "additional matches in A = %d\nadditional matches in B = %d",
                na.c_str(), nb.c_str(), n.equal, n.different, n.only_a, n.only_b);
  return text;
}

void MatchComparison::mReport(Gvrwin* centre_on) const {
  app_commands().mAlert(ALERT_INFO, mReportText().c_str(), nullptr, centre_on);
  skel_msg("");
}

// p is the list being shown and s the one it is compared with; m_alternate swaps the two, and the
// title names the experiment of p. The first loop runs over member spots through the reverse
// matches, the second over master spots, because a differing partner can only be seen from the
// master's side.
MatchComparison::OverlayMarks MatchComparison::mDraw(Gvrwin* window, vgc* g, int which) const {
  OverlayMarks marks;
  SpotMatchList* p = m_alternate ? mListB() : mListA();
  SpotMatchList* s = m_alternate ? mListA() : mListB();
  GelSpots* gel = which == kMcmpWhichB ? m_spotsB : m_spotsA;
  GelSpots* master = mset_master_spots(m_experimentA);
  if (!g || !p || !gel) return marks;
  vgi_set_font_by_size(g, 0, kMatchSymbolTextSize);
  for (int j = 0; j < gel->totspots; ++j) {
    if (!p->mHasReverseMatch(j)) continue;
    gsp_draw_symbol_letter(g, {gel->xcrd[j], gel->ycrd[j]}, p->mGetReverseMatchSymbol(j), MATCH_TAG_LETTER);
    ++marks.letters;
    // With no second list each matched spot is marked here, and the loop over the master below is
    // skipped.
    if (!s || !s->mHasReverseMatch(j)) {
      gsp_draw_spot_symbol(g, gel, j, kMcmpUnmatchedFormat);
      ++marks.unmatched;
    }
  }
  if (master && s)
    for (int i = 0; i < master->totspots; ++i) {
      int a = p->mGetMatch(i), b = s->mGetMatch(i);
      if (a < 0 || b < 0 || a == b) continue;
      // The mark goes on the partner in the shown list. If master spot 5 has partner 12 in A and
      // 14 in B, spot 12 is marked, and after the swap spot 14.
      gsp_draw_spot_symbol(g, gel, a, kMcmpDifferentFormat);
      ++marks.different;
    }
  marks.title = match_display_services().mExperimentName(m_alternate ? m_experimentB : m_experimentA);
  match_draw_first_text_line(window, g, MATCH_TAG_LETTER, marks.title);
  return marks;
}

// Works in passes that depend on each other: the mean offset first, then the vectors measured
// against it, then the grid sums over all vectors, and last the judgement of each vector against
// the finished grid.
std::vector<MatchOffsetVector> MatchComparison::mOffsetVectors(int which) const {
  std::vector<MatchOffsetVector> out;
  SpotMatchList* list = mListA();
  GelSpots* master = mset_master_spots(m_experimentA);
  GelSpots* gel = which == kMcmpWhichB ? m_spotsB : m_spotsA;
  if (!list || !master || !gel) return out;
  std::vector<int> order;
  // The index array is used only if it covers each spot of the gel; otherwise spots are taken by
  // number. The choice sets the order of the result.
  if (gel->xindex && gel->xindex_count == gel->totspots)
    order.assign(gel->xindex, gel->xindex + gel->totspots);
  else
    for (int j = 0; j < gel->totspots; ++j) order.push_back(j);
  // Both ends of a pair must be valid spots. Both loops below go through this lambda, so the mean
  // is taken over exactly the pairs that get a vector.
  auto partner = [&](int j) {
    if (!gel->mIsValidSpot(j)) return -1;
    int i = list->mGetReverseMatch(j);
    return master->mIsValidSpot(i) ? i : -1;
  };
  double sx = 0, sy = 0;
  int n = 0;
  for (int j : order)
    if (int i = partner(j); i >= 0) sx += gel->xcrd[j] - master->xcrd[i], sy += gel->ycrd[j] - master->ycrd[i], ++n;
  // Without pairs the mean is 0, which avoids a division by zero; the result is then empty anyway.
  const double mx = n ? sx / n : 0, my = n ? sy / n : 0;
  for (int j : order) {
    int i = partner(j);
    if (i < 0) continue;
    MatchOffsetVector v{};
    v.x1 = gel->xcrd[j];
    v.y1 = gel->ycrd[j];
    // The vector runs from the member spot to where its master partner would lie under the mean
    // offset, so a plain shift between the gels leaves no length. Member x 110, master x 100 and a
    // mean of 8 give x2 = 108 and dx = -2.
    v.x2 = master->xcrd[i] + mx;
    v.y2 = master->ycrd[i] + my;
    v.dx = v.x2 - v.x1;
    v.dy = v.y2 - v.y1;
    v.length = std::sqrt(v.dx * v.dx + v.dy * v.dy);
    v.angle = std::atan2(v.dy, v.dx);
    v.member_spot = j;
    out.push_back(v);
  }
  // The grid spans the gel's own image, ten cells a side plus the row and
  // column beyond that the neighbours of the last cells reach.
  const double cw = kMatchGridCellFraction * mcmp_gel_extent(gel->gim_nxpix, gel->xinc, gel->lasx);
  const double ch = kMatchGridCellFraction * mcmp_gel_extent(gel->gim_nypix, gel->yinc, gel->lasy);
  struct Cell {
    double sdx = 0, sdy = 0, slen = 0, mean_length = 0, mean_angle = 0;
    int count = 0;
  };
  std::vector<Cell> grid(size_t(kMatchGridCells * kMatchGridCells));
  auto cell = [&](int c, int r) -> Cell& { return grid[size_t(c * kMatchGridCells + r)]; };
  // Names the four cells a vector belongs to: its own and the next one in each axis. With cells of
  // 50, x = 120 lies in columns 2 and 3. Summing and judging must use the same four, so that a
  // cell being judged against has at least the vector itself in it.
  auto corners = [&](const MatchOffsetVector& v, int out_cr[4][2]) {
    int c = mcmp_cell_index(v.x1, cw), r = mcmp_cell_index(v.y1, ch);
    int k = 0;
    for (int dc = 0; dc <= 1; ++dc)
      for (int dr = 0; dr <= 1; ++dr) out_cr[k][0] = c + dc, out_cr[k][1] = r + dr, ++k;
  };
  for (const MatchOffsetVector& v : out) {
    int cr[4][2];
    corners(v, cr);
    for (auto& x : cr) {
      Cell& c = cell(x[0], x[1]);
      c.sdx += v.dx;
      c.sdy += v.dy;
      c.slen += v.length;
      ++c.count;
    }
  }
  for (Cell& c : grid)
    if (c.count) {
      // The length is the mean of the lengths, so vectors pointing opposite ways do not cancel out
      // in it.
      c.mean_length = c.slen / c.count;
      // The direction comes from the summed components, not from averaged angles: 3.1 and -3.1
      // point almost the same way, yet their average would be 0, the opposite direction.
      c.mean_angle = std::atan2(c.sdy / c.count, c.sdx / c.count);
    }
  for (MatchOffsetVector& v : out) {
    int cr[4][2];
    corners(v, cr);
    int agree = 0;
    for (auto& x : cr) {
      const Cell& c = cell(x[0], x[1]);
      // Tested before the division below, which would otherwise divide by zero.
      if (!(c.mean_length > 0)) {
        // A cell whose vectors all have no length: only a vector of no
        // length agrees with it.
        agree += v.length == 0;
        continue;
      }
      // The two limits are reciprocal, so too short and too long are treated alike. Against a mean
      // of 10 a length of 7 fails at 0.7, while 7.2 and 14 pass.
      double ratio = v.length / c.mean_length;
      double d = std::fabs(v.angle - c.mean_angle);
      if (ratio >= kMatchAgreeLengthLow && ratio <= kMatchAgreeLengthHigh &&
          (d < kMatchAgreeAngle || kMatchAgreeHalfTurn - d < kMatchAgreeAngle))
        ++agree;
    }
    // One of the four cells may disagree. A vector alone in its cells equals their means and so
    // counts as consistent.
    v.consistent = agree >= kMatchAgreeCellsNeeded;
  }
  return out;
}

// Draws straight into the vgc without installing a handler, so the view is not repeated on a
// redraw. The answer counts the inconsistent vectors, not the lines drawn.
int MatchComparison::mDrawOffsetView(Gvrwin*, vgc* g, int which) const {
  if (!g) return 0;
  std::vector<MatchOffsetVector> vectors = mOffsetVectors(which);
  CVgc v(g);
  v.mSetFontBySize(0, kMatchOffsetTextSize);
  int inconsistent = 0;
  for (const MatchOffsetVector& x : vectors) {
    v.mSetColor(x.consistent ? MATCH_TAG_LETTER : MATCH_TAG_UNMATCHED);
    v.mWorldLine(CRealPoint(float(x.x1), float(x.y1)), CRealPoint(float(x.x2), float(x.y2)), 0);
    inconsistent += !x.consistent;
  }
  return inconsistent;
}

int match_comparison_draw_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* c = entry ? static_cast<MatchComparison*>(entry->owner) : nullptr;
  if (!event || !c) return 0;
  if (event->type == PE_REMOVED) {
    // The owner is cleared before the reference is given up, so the entry never points at a
    // deleted comparison.
    entry->owner = nullptr;
    if (--c->m_references <= 0) delete c;
    return 0;
  }
  if ((event->type == PE_REDRAW || event->type == PE_EXPOSE) && event->gc)
    c->mDraw(event->window, event->gc, entry->user);
  return 0;
}

// The comparison must come from new, since the handler or match_comparison_remove deletes it with
// the last reference.
void match_comparison_install(Gvrwin* window, MatchComparison* comparison, int which) {
  if (!window || !comparison) return;
  // An overlay already on this window only changes the gel it draws; a second reference would
  // never be given back, as the window holds one entry.
  if (HandlerEntry* e = window->mFindDrawHandler(match_comparison_draw_handler, comparison)) {
    e->user = which;
    return;
  }
  ++comparison->m_references;
  window->mAddDrawHandler(match_comparison_draw_handler, comparison, which);
}

void match_comparison_remove(Gvrwin* window, MatchComparison* comparison) {
  // The search comes first so that a reference is dropped only where one was taken. After this
  // call the comparison may be gone, and the caller must not use it again.
  if (!window || !comparison || !window->mFindDrawHandler(match_comparison_draw_handler, comparison)) return;
  // A plain removal sends no notice: the reference goes here.
  window->mRemoveDrawHandler(match_comparison_draw_handler, comparison);
  if (--comparison->m_references <= 0) delete comparison;
}

void match_comparison_remove_all(Gvrwin* window) {
  while (HandlerEntry* e = window ? window->mFindDrawHandler(match_comparison_draw_handler, nullptr) : nullptr) {
    auto* c = static_cast<MatchComparison*>(e->owner);
    // match_comparison_remove returns at once on a null comparison, so an entry without owner is
    // taken off here; otherwise the loop would keep finding it.
    if (!c) {
      window->mRemoveDrawHandler(match_comparison_draw_handler, nullptr);
      continue;
    }
    match_comparison_remove(window, c);
  }
}

// ---- the A-B overlay ----

int ab_compare_tag(const AbCompareRecord& r, int i) {
  // The answer serves as both test and colour: 0 means "draw nothing". A match counts only if the
  // partner is a valid spot of its member, so a pair whose spot was invalidated reads as
  // unmatched.
  SpotMatchList* la = mset_master_list(r.experiment, r.member_a);
  SpotMatchList* lb = mset_master_list(r.experiment, r.member_b);
  if (!r.spots_a || !r.spots_b || !r.master || !la || !lb) return 0;
  bool in_a = r.spots_a->mIsValidSpot(la->mGetMatch(i));
  bool in_b = r.spots_b->mIsValidSpot(lb->mGetMatch(i));
  if (in_a && in_b) return MATCH_TAG_LETTER;
  if (in_a) return MATCH_TAG_UNMATCHED;
  if (in_b) return MATCH_TAG_ADDED;
  return 0;
}

int ab_compare_draw(PanelEvent* event, HandlerEntry* entry) {
  auto* r = entry ? static_cast<AbCompareRecord*>(entry->owner) : nullptr;
  if (!event || !r) return 0;
  if (event->type == PE_REMOVED) {
    // The entry owns the record, and this is where it is freed, under the tag it was allocated
    // with.
    sm_free(r, kMcmpAbTag);
    entry->owner = nullptr;
    return 0;
  }
  if ((event->type != PE_REDRAW && event->type != PE_EXPOSE) || !event->gc || !r->master) return 0;
  vgc* g = event->gc;
  for (int i = 0; i < r->master->totspots; ++i)
    if (int tag = ab_compare_tag(*r, i))
      gsp_draw_spot_symbol(g, r->master, i, CGspSymbolFormat{GSP_SYMBOL_ELLIPSE, GSP_STYLE_FILLED, tag});
  Wsitem* ia = r->spots_a ? r->spots_a->item : nullptr;
  Wsitem* ib = r->spots_b ? r->spots_b->item : nullptr;
  if (ia || ib) {
    std::string na = match_display_services().mGelName(r->experiment, r->member_a);
    std::string nb = match_display_services().mGelName(r->experiment, r->member_b);
    // The three lines are the legend: each is written in the colour ab_compare_tag gives to the
    // spots it describes.
    gvrwin_draw_text_line(event->window, g, MATCH_TAG_UNMATCHED, na.c_str(), 1);
    gvrwin_draw_text_line(event->window, g, MATCH_TAG_ADDED, nb.c_str(), 2);
    gvrwin_draw_text_line(event->window, g, MATCH_TAG_LETTER, "In Both", 3);
  }
  return 0;
}

int ab_compare_install(MatchSet* experiment, int member_a, int member_b) {
  Gvrwin* w = mset_gel_window(experiment, 0);
  if (!w) return -1;
  while (w->mFindDrawHandler(ab_compare_draw, nullptr) && w->mPopDrawHandler()) {
  }
  // The record outlives this call: it becomes the handler's owner and ab_compare_draw frees it on
  // removal.
  auto* r = static_cast<AbCompareRecord*>(sm_calloc(1, sizeof(AbCompareRecord), kMcmpAbTag));
  if (!r) return -1;
  *r = {mset_member_spots(experiment, member_a), mset_member_spots(experiment, member_b),
        mset_master_spots(experiment), w, experiment, member_a, member_b};
  w->mSetDrawHandler(ab_compare_draw, r, 0, 1, true);
  // Shows the overlay at once; a window without a vgc gets it at its next redraw.
  if (w->gc) skel_expose(w, w->gc, nullptr);
  return 0;
}

int cmd_ab_compare(CommandRecord* request) {
  CommandContext* c = fun_check_context(request, CTX_ALL_MATCHED | CTX_MASTER_SET | CTX_MSET_LOADED);
  if (!c) return -1;
  MatchSet* e = c->mset;
  if (!e || mset_member_count(e) < 2) {
    fun_refuse(request, "%s requires\n at least two members.", nullptr);
    return -1;
  }
  int a = 1, b = 2;
  if (mset_member_count(e) == 2) {
    skel_msg("Comparing the two members.");
  } else {
    ExperimentContextServices& ex = ctx_experiment_services();
    int row = ex.mSelectMemberDialog(e, "Select Member A");
    if (row < 0) return -1;
    // Dialog rows count from 0 and members from 1, as gel 0 is the master: row 0 is member 1. A
    // negative row ends the command with nothing installed.
    a = row + 1;
    for (;;) {
      row = ex.mSelectMemberDialog(e, "Select Member B");
      if (row < 0) return -1;
      b = row + 1;
      // Compares the gel spots, not the numbers, so two members that hold the same spots are
      // refused as well. After the alert only member B is asked for again.
      if (mset_member_spots(e, b) != mset_member_spots(e, a)) break;
      app_commands().mAlert(ALERT_ERROR, "A and B must be different.", nullptr, c->win);
    }
  }
  return ab_compare_install(e, a, b);
}
