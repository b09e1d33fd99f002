/*
 * Provides the match tools that sit on gel windows as event handlers: a highlight that follows the
 * pointer across windows, symbols at matched and unmatched spots, and lines for the offsets of a
 * member's pairs. A command makes one handler for each window of the group that shows a gel of the
 * experiment. Handlers in different windows find each other by owner and ident. The highlight is
 * passed around as a master spot number, which each window turns into its own spot, and lists are
 * looked up again at each draw.
 */
#include "matching/match_display_tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "matching/match_display_experiment.h"
#include "matching/match_symbols.h"
#include "matching/match_symbols_panel.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"
#include "shell/preferences.h"
#include "viewing/match_symbols.h"
#include "window/commands/command_table.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/fonts.h"
#include "window/graphics/vgc.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

// The draw mode a full redraw gives (counts are refreshed on it and on overlays).
constexpr int kMdtModeExpose = 0;
// The mode of the frame's expose through the handler objects.
constexpr int kMdtExposeHandlers = 6;
// The requirement of both commands: an experiment with a master.
constexpr uint32_t kMdtContextMask = CTX_MSET_LOADED | CTX_MASTER_SET;
constexpr char kMdtReplacedSymbol = '$';

const CGspSymbolFormat kMdtUnmatchedFormat{GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE, MATCH_TAG_UNMATCHED};
// Drawn over the ellipse of the same colour, so a spot unmatched by hand shows both shapes.
const CGspSymbolFormat kMdtManuallyUnmatchedFormat{GSP_SYMBOL_CROSS, GSP_STYLE_THICK, MATCH_TAG_UNMATCHED};

// The windows the tool's frame moves in: the window's group, else the
// experiment's gel windows.
std::vector<Gvrwin*> mdt_sibling_windows(Gvrwin* window, MatchSet* experiment) {
  // A group, where there is one, replaces the experiment's windows and is not added to them.
  std::vector<Gvrwin*> out;
  if (WindowGroup* g = window ? window->mGetGroup() : nullptr) {
    for (int i = 0; i < g->mCount(); ++i)
      if (Gvrwin* w = g->mMember(i)) out.push_back(w);
  } else {
    for (int m = 0, n = mset_member_count(experiment); m <= n; ++m)
      if (Gvrwin* w = mset_gel_window(experiment, m)) out.push_back(w);
  }
  // The window itself is part of the result even if neither source names it, so the handler that
  // starts a highlight also gets it.
  if (window && std::find(out.begin(), out.end(), window) == out.end()) out.push_back(window);
  return out;
}

// The symbols' drawing area: the redraw box in gel units widened by the
// text size so that letters cut by the box edge are drawn whole.
Crdbox mdt_symbol_area(vgc* g, const Imgbox& pixels) {
  // The box's corners may come in either order, hence the min and max before widening. The lower
  // limit keeps a margin when the font reports little or no size.
  Crdbox a = match_area_of(g, &pixels);
  float wx = std::max(g->font.world_width, kMatchSymbolAreaMinimum);
  float wy = std::max(g->font.world_height, kMatchSymbolAreaMinimum);
  return {{std::min(a.first.x, a.last.x) - wx, std::min(a.first.y, a.last.y) - wy},
          {std::max(a.first.x, a.last.x) + wx, std::max(a.first.y, a.last.y) + wy}};
}

CRealPoint mdt_spot_at(const GelSpots* gs, int j) { return {gs->xcrd[j], gs->ycrd[j]}; }

// The letter colour of an automatic match by its rank.
int mdt_letter_tag(int score) {
  if (score == kSpotMatchScoreExtension) return MATCH_TAG_ADDED;
  if (score == 20) return MATCH_TAG_MANUAL;
  return MATCH_TAG_LETTER;
}

void mdt_draw_matched_symbol(vgc* g, const GelSpots* master, int i, char c, const CRealPoint& at, int letter_tag) {
  // i is the master spot number in both kinds of window, so the letter made from it labels the two
  // ends of a landmark or manual pair alike.
  if (c == kSpotMatchLandmarkSymbol) {
    draw_landmark_symbol(g, at.m_x, at.m_y, static_cast<unsigned char>(spot_match_letter(i)));
  } else if (c == kSpotMatchManualSymbol) {
    const int label = static_cast<unsigned char>(spot_match_letter(i));
    if (master->mTestSpotFlags(i, GSP_ADDED)) draw_manual_match_symbol_alt(g, at.m_x, at.m_y, label);
    else draw_manual_match_symbol(g, at.m_x, at.m_y, label, MATCH_TAG_MANUAL);
  } else {
    // isalpha and ispunct are defined only for unsigned char values and EOF, so a negative char
    // must be converted first. A digit, a space or a control character is drawn as the replacement
    // sign.
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalpha(u) || std::ispunct(u))) c = kMdtReplacedSymbol;
    gsp_draw_symbol_letter(g, at, c, letter_tag);
  }
}

}  // namespace

// ---- the highlight ----

CShowMatchEventHandler::CShowMatchEventHandler(const char* name, int funcode, MatchSet* experiment, int member)
    : CSkelEventHandler(nullptr, funcode, name), m_experiment(experiment), m_member(int16_t(member)) {
  // The master is checked here once, so a handler that exists has master spots. Without an
  // experiment the helper answers null and the same exception is thrown.
  m_masterSpots = mset_master_spots(experiment);
  if (!experiment || !m_masterSpots) throw CTLException("The Experiment has no Master spots.");
  watched_item = match_display_services().mExperimentItem(experiment);
}

int CShowMatchEventHandler::draw(Gvrwin* window, vgc* g, const Imgbox&, int) {
  if (user_preferences().gel.highlight_matches) mDrawFrame(window, g);
  return 0;
}

// Finds the valid spot under the pointer in this window's gel, turns it into a master number and
// hands that to the handlers of all sibling windows, this one included. A member spot without
// partner becomes -1 and clears the highlight everywhere.
int CShowMatchEventHandler::motion(Gvrwin* window, vgc* g, const Imgloc& point) {
  if (!user_preferences().gel.highlight_matches || !window || !g) return HANDLER_GO_ON;
  GelSpots* spots = m_member == 0 ? m_masterSpots : mset_member_spots(m_experiment, m_member);
  if (!spots) return HANDLER_GO_ON;
  CRealPoint at(CWindowPoint(point.x, point.y), g->view);
  int a = spots->mFindSpotNear(at, GSP_VALID);
  if (a >= 0 && m_member != 0) a = mset_master_spot_of_member(m_experiment, a, m_member);
  // Most movements stay on the same spot; returning here saves looking up the windows and
  // redrawing the frames.
  if (a == m_highlighted) return HANDLER_GO_ON;
  for (Gvrwin* w : mdt_sibling_windows(window, m_experiment))
    if (auto* h = dynamic_cast<CShowMatchEventHandler*>(w->mFindEventHandlerObject(owner, ident)))
      h->mSetHighlight(w, a);
  return HANDLER_GO_ON;
}

// Takes a master spot number, or a negative one to clear. The old box is measured before the new
// frame overwrites it, and both are then redrawn together. The state is set even without a vgc, so
// a later draw shows the frame.
void CShowMatchEventHandler::mSetHighlight(Gvrwin* window, int a) {
  m_highlighted = -1;
  Imgbox old{}, now{};
  bool had = false, has = false;
  vgc* g = window ? window->gc : nullptr;
  if (m_frameShown) {
    m_frameShown = false;
    if (g) {
      CWindowRect r(m_frameBox, g->view);
      old = {{r.m_left, r.m_bottom}, {r.m_right, r.m_top}};
      had = true;
    }
  }
  if (a >= 0) {
    m_highlighted = a;
    int here = mset_member_spot_of_master(m_experiment, a, m_member);
    bool boxed = false;
    CRealPoint centre;
    if (here < 0) {
      if (mset_gel_window(m_experiment, 0)) {
        // The spot has no partner here, so the frame goes where it would be expected: the master
        // position moved by the mean offset of the member's pairs. A master spot at (100, 50) with
        // offset (8, -3) is framed at (108, 47). In the master window this branch is not reached
        // for a spot, since it is its own partner.
        CRealPoint offset = mset_map_offset(m_experiment, m_member);
        CRealPoint c = m_masterSpots->mGetSpotPosition(a);
        centre = {c.m_x + offset.m_x, c.m_y + offset.m_y};
        boxed = true;
      }
      m_frameUnmatched = true;
    } else {
      GelSpots* spots = m_member == 0 ? m_masterSpots : mset_member_spots(m_experiment, m_member);
      if (spots) {
        centre = spots->mGetSpotPosition(here);
        boxed = true;
      }
      m_frameUnmatched = false;
    }
    if (boxed) {
      m_frameBox = CRealRect(centre.m_y + kShowMatchFrameHalf, centre.m_x - kShowMatchFrameHalf,
                             centre.m_x + kShowMatchFrameHalf, centre.m_y - kShowMatchFrameHalf);
      m_frameShown = true;
      if (g) {
        CWindowRect r(m_frameBox, g->view);
        now = {{r.m_left, r.m_bottom}, {r.m_right, r.m_top}};
        has = true;
      }
    }
  }
  if (!window || !(had || has)) return;
  Imgbox u = had ? old : now;
  // One box around both frames lets a single redraw erase the old and draw the new.
  if (had && has) {
    u.first.x = std::min(old.first.x, now.first.x);
    u.first.y = std::min(old.first.y, now.first.y);
    u.last.x = std::max(old.last.x, now.last.x);
    u.last.y = std::max(old.last.y, now.last.y);
  }
  u.first.x = std::min(u.first.x, u.last.x);
  u.first.y = std::min(u.first.y, u.last.y);
  window->mRedrawHandlerObjects(kMdtExposeHandlers, owner, ident, &u);
}

void CShowMatchEventHandler::mDrawFrame(Gvrwin*, vgc* g) {
  if (!m_frameShown || !g) return;
  CVgc v(g);
  v.mSetColor(m_frameUnmatched ? MATCH_TAG_FRAME_UNMATCHED : MATCH_TAG_FRAME_MATCHED);
  CWindowRect r(m_frameBox, g->view);
  // The sides are put in order first, because the steps in the loop move inward only if top is the
  // larger y and right the larger x. Sides 10 and 50 become 11 and 49, then 12 and 48, then 13 and
  // 47, which makes a thick frame of four rectangles.
  r = CWindowRect(std::max(r.m_top, r.m_bottom), std::min(r.m_left, r.m_right), std::max(r.m_left, r.m_right),
                  std::min(r.m_top, r.m_bottom));
  for (int k = 0; k < 4; ++k) {
    v.mRect(r, 2);
    r = CWindowRect(r.m_top - 1, r.m_left + 1, r.m_right - 1, r.m_bottom + 1);
  }
}

// ---- the symbols ----

CMatchSymbolsEventHandler::CMatchSymbolsEventHandler(MatchSet* experiment, int member)
    : CShowMatchEventHandler("Match symbols", CMD_SHOW_SYMBOLS, experiment, member) {}

int CMatchSymbolsEventHandler::draw(Gvrwin* window, vgc* g, const Imgbox& area, int mode) {
  if (!g) return 0;
  // The frame is drawn before the symbols, so letters stay on top of it.
  if (user_preferences().gel.highlight_matches) mDrawFrame(window, g);
  if (m_member != 0)
    mDrawMemberSymbols(window, g, area, mode);
  else
    mDrawMasterSymbols(window, g, area, mode);
  return 0;
}

// A redraw counts what it draws; an expose of a part counts the area of
// the last redraw again (a match changed since shows in the title).
Crdbox CMatchSymbolsEventHandler::mCountArea(const Crdbox& drawn, int mode) {
  // Negative counts mean "not counted yet". match_symbols_select_member sets them so, which makes
  // the next draw take a fresh area whatever its mode.
  if (mode != kMdtModeExpose || !m_countAreaSet || m_matched < 0 || m_unmatched < 0) {
    m_countArea = drawn;
    m_countAreaSet = true;
  }
  return m_countArea;
}

void CMatchSymbolsEventHandler::mDrawTitle(Gvrwin* window, vgc* g) {
  char text[96];
  std::snprintf(text, sizeof text, "Match symbols (matched:%d unmatched:%d)", m_matched, m_unmatched);
  m_title = text;
  match_draw_first_text_line(window, g, MATCH_TAG_LETTER, m_title);
}

// Counts and drawing are separate passes because their areas can differ: a partial expose draws a
// small box while the title keeps the totals of a larger one. Both passes use the same partner
// test, so a spot counted as unmatched is also drawn as such.
void CMatchSymbolsEventHandler::mDrawMemberSymbols(Gvrwin* window, vgc* g, const Imgbox& pixels, int mode) {
  GelSpots* spots = mset_member_spots(m_experiment, m_member);
  SpotMatchList* list = mset_master_list(m_experiment, m_member);
  GelSpots* master = m_masterSpots;
  if (!spots || !list || !master) return;
  vgi_set_font_by_size(g, 0, kMatchSymbolTextSize);
  Crdbox area = mdt_symbol_area(g, pixels);
  auto partner = [&](int j) {
    int i = list->mGetReverseMatch(j);
    return i >= 0 && master->mIsValidSpot(i) ? i : -1;
  };
  {
    int matched = 0, unmatched = 0;
    match_for_valid_spots_in(spots, mCountArea(area, mode), [&](int j) { ++(partner(j) >= 0 ? matched : unmatched); });
    m_matched = matched;
    m_unmatched = unmatched;
  }
  match_for_valid_spots_in(spots, area, [&](int j) {
    int i = partner(j);
    if (i < 0) {
      gsp_draw_spot_symbol(g, spots, j, kMdtUnmatchedFormat);
      if (spots->mTestSpotFlags(j, GSP_MANUALLY_UNMATCHED))
        gsp_draw_spot_symbol(g, spots, j, kMdtManuallyUnmatchedFormat);
      return;
    }
    // Symbol and score are kept by master spot, so they are asked with i, while the drawing
    // position is that of the member spot j.
    mdt_draw_matched_symbol(g, master, i, list->mGetMatchSymbol(i), mdt_spot_at(spots, j),
                            mdt_letter_tag(list->mGetScore(i)));
  });
  mDrawTitle(window, g);
}

void CMatchSymbolsEventHandler::mDrawMasterSymbols(Gvrwin* window, vgc* g, const Imgbox& pixels, int mode) {
  GelSpots* master = m_masterSpots;
  if (!master) return;
  vgi_set_font_by_size(g, 0, kMatchSymbolTextSize);
  Crdbox area = mdt_symbol_area(g, pixels);
  bool selected = m_selectedSpots && m_selectedList;
  // Decides whether master spot i is matched, and writes a symbol on either path, so callers need
  // not set one. With a member selected only its list counts; otherwise a match in one member is
  // enough.
  auto judge = [&](int i, char* symbol) {
    if (selected) {
      *symbol = m_selectedList->mGetMatchSymbol(i);
      return m_selectedSpots->mIsValidSpot(m_selectedList->mGetMatch(i));
    }
    int asked = 0;
    bool matched = match_symbols_any_member(m_experiment, &asked, symbol, i);
    // With no member that could be asked, the spot passes as matched; otherwise an experiment
    // without members would show its whole master as unmatched.
    return matched || asked == 0;
  };
  {
    int matched = 0, unmatched = 0;
    match_for_valid_spots_in(master, mCountArea(area, mode), [&](int i) {
      char c;
      ++(judge(i, &c) ? matched : unmatched);
    });
    m_matched = matched;
    m_unmatched = unmatched;
  }
  match_for_valid_spots_in(master, area, [&](int i) {
    char c = 0;
    if (!judge(i, &c)) {
      gsp_draw_spot_symbol(g, master, i, kMdtUnmatchedFormat);
      return;
    }
    // The letters have one colour here: the colour by score is used only in member windows, where
    // one known list supplies it.
    mdt_draw_matched_symbol(g, master, i, c, mdt_spot_at(master, i), MATCH_TAG_LETTER);
  });
  mDrawTitle(window, g);
}

// Chooses the member the master window is judged against; below 1 goes back to judging by all
// members. The pointers are fetched again even for the same member, but the answer is true only
// for a different one, so the caller exposes the window only then.
bool CMatchSymbolsEventHandler::match_symbols_select_member(int member) {
  if (member < 1) {
    m_selectedSpots = nullptr;
    m_selectedList = nullptr;
    return false;
  }
  m_selectedSpots = mset_member_spots(m_experiment, member);
  m_selectedList = mset_master_list(m_experiment, member);
  m_matched = m_unmatched = -1;
  bool changed = member != m_selectedMember;
  m_selectedMember = member;
  return changed;
}

// When the pointer enters a gel window of the experiment, the master window's tool is told to show
// the matches of that member. It is found by the owner and ident of this handler; without it
// nothing happens.
int CMatchSymbolsEventHandler::crossing(Gvrwin* window, vgc*, bool entered) {
  if (!entered || !window) return HANDLER_GO_ON;
  int m = mset_member_of_window(m_experiment, window);
  if (m < 0) return HANDLER_GO_ON;
  Gvrwin* master_window = mset_gel_window(m_experiment, 0);
  if (!master_window) return HANDLER_GO_ON;
  auto* h = dynamic_cast<CMatchSymbolsEventHandler*>(master_window->mFindEventHandlerObject(owner, ident));
  if (h && h->match_symbols_select_member(m) && master_window->gc)
    skel_expose(master_window, master_window->gc, nullptr);
  return HANDLER_GO_ON;
}

// Stops at the first member with a valid partner, so asked is the full number of usable members
// only when the answer is false. With no match the symbol stays the spot's own letter.
bool match_symbols_any_member(MatchSet* experiment, int* asked, char* symbol, int i) {
  if (symbol) *symbol = spot_match_letter(i);
  int count = 0;
  bool matched = false;
  GelSpots* master = mset_master_spots(experiment);
  for (int m = 1, n = mset_member_count(experiment); m <= n && !matched; ++m) {
    GelSpots* spots = mset_member_spots(experiment, m);
    SpotMatchList* list = mset_master_list(experiment, m);
    if (!spots || !list) continue;
    // A member the master is derived from is not asked and not counted. If no other is left, asked
    // is 0, which the master's drawing takes as matched.
    if (master && master->mIsDerivedFrom(*spots)) continue;
    ++count;
    int j = list->mGetMatch(i);
    if (j >= 0 && j < spots->totspots && spots->mIsValidSpot(j)) {
      if (symbol) *symbol = list->mGetMatchSymbol(i);
      matched = true;
    }
  }
  if (asked) *asked = count;
  return matched;
}

// ---- the offsets ----

std::vector<MatchOffsetPair> match_offset_pairs(MatchSet* experiment, int member, CRealPoint* mean) {
  std::vector<MatchOffsetPair> pairs;
  if (mean) *mean = {0, 0};
  GelSpots* spots = mset_member_spots(experiment, member);
  SpotMatchList* list = mset_master_list(experiment, member);
  GelSpots* master = mset_master_spots(experiment);
  if (!spots || !list || !master) return pairs;
  struct Cell {
    double sx = 0, sy = 0, mx = 0, my = 0, devx = 0, devy = 0;
    int n = 0;
  };
  Cell cells[kMatchOffsetCells][kMatchOffsetCells];
  const float w = (spots->lasx - spots->fstx) * kMatchOffsetCellFraction;
  const float h = (spots->lasy - spots->fsty) * kMatchOffsetCellFraction;
  // Positions on the frame's far edge (and beyond) belong to the last cell.
  auto cell_of = [&](int j) -> Cell& {
    // A frame without width or height puts all pairs into cell 0 of that axis instead of dividing
    // by zero.
    int c = w > 0 ? int(std::floor((spots->xcrd[j] - spots->fstx) / w)) : 0;
    int r = h > 0 ? int(std::floor((spots->ycrd[j] - spots->fsty) / h)) : 0;
    return cells[std::clamp(c, 0, kMatchOffsetCells - 1)][std::clamp(r, 0, kMatchOffsetCells - 1)];
  };
  double gx = 0, gy = 0;
  for (int j = 0; j < spots->totspots; ++j) {
    if (!spots->mIsValidSpot(j)) continue;
    int i = list->mGetReverseMatch(j);
    if (!master->mIsValidSpot(i)) continue;
    MatchOffsetPair p{j, i, spots->xcrd[j] - master->xcrd[i], spots->ycrd[j] - master->ycrd[i], false};
    gx += p.dx;
    gy += p.dy;
    Cell& c = cell_of(j);
    c.sx += p.dx;
    c.sy += p.dy;
    ++c.n;
    pairs.push_back(p);
  }
  // Nothing to average: the mean stays at the 0 set above, and the divisions below are avoided.
  if (pairs.empty()) return pairs;
  if (mean) *mean = {float(gx / double(pairs.size())), float(gy / double(pairs.size()))};
  for (auto& column : cells)
    for (Cell& c : column)
      if (c.n) c.mx = c.sx / c.n, c.my = c.sy / c.n;
  // The deviations are summed and divided once, so that a pair exactly
  // three deviations off is not an outlier by a rounding of each term.
  for (const MatchOffsetPair& p : pairs) {
    Cell& c = cell_of(p.member_spot);
    c.devx += std::fabs(p.dx - c.mx);
    c.devy += std::fabs(p.dy - c.my);
  }
  for (auto& column : cells)
    for (Cell& c : column)
      if (c.n) c.devx /= c.n, c.devy /= c.n;
  for (MatchOffsetPair& p : pairs) {
    const Cell& c = cell_of(p.member_spot);
    // Nine pairs with dx 0 and one with 10 have the mean 1 and the mean deviation (9 + 9) / 10 =
    // 1.8, so the limit is 5.4 and the last pair, 9 off, is an outlier. Five with 0 and one with 6
    // give a limit of 5, which the last pair only reaches. Either axis alone is enough.
    p.outlier = std::fabs(p.dx - c.mx) > kMatchOffsetOutlierDeviations * c.devx ||
                std::fabs(p.dy - c.my) > kMatchOffsetOutlierDeviations * c.devy;
  }
  return pairs;
}

CMatchOffsetsEventHandler::CMatchOffsetsEventHandler(MatchSet* experiment, int member)
    : CShowMatchEventHandler("Match offsets", CMD_SHOW_OFFSETS, experiment, member) {}

// The pairs and their mean are worked out over the whole gel, not the redraw box, so a line keeps
// its colour and end point whichever part is redrawn. The master window has no list of its own and
// shows the highlight frame only.
int CMatchOffsetsEventHandler::draw(Gvrwin* window, vgc* g, const Imgbox& pixels, int) {
  if (!g) return 0;
  if (user_preferences().gel.highlight_matches) mDrawFrame(window, g);
  m_lines = m_outliers = 0;
  if (m_member == 0) return 0;
  GelSpots* spots = mset_member_spots(m_experiment, m_member);
  if (!spots || !mset_master_list(m_experiment, m_member)) return 0;
  CVgc v(g);
  v.mSetColor(MATCH_TAG_LETTER);
  v.mSetFontBySize(0, kMatchOffsetTextSize);
  Crdbox a = match_area_of(g, &pixels);
  // The margin brings in spots just outside the box whose lines reach into it.
  Crdbox area{{std::min(a.first.x, a.last.x) - kMatchOffsetAreaMargin,
               std::min(a.first.y, a.last.y) - kMatchOffsetAreaMargin},
              {std::max(a.first.x, a.last.x) + kMatchOffsetAreaMargin,
               std::max(a.first.y, a.last.y) + kMatchOffsetAreaMargin}};
  CRealPoint mean;
  std::vector<MatchOffsetPair> pairs = match_offset_pairs(m_experiment, m_member, &mean);
  // Maps a member spot to its pair, null for a spot without one. The pointers go into pairs, which
  // must not grow or be reordered while they are used.
  std::vector<const MatchOffsetPair*> by_spot(size_t(std::max<int>(spots->totspots, 0)), nullptr);
  for (const MatchOffsetPair& p : pairs) by_spot[size_t(p.member_spot)] = &p;
  match_for_valid_spots_in(spots, area, [&](int j) {
    const MatchOffsetPair* p = by_spot[size_t(j)];
    if (!p) return;
    v.mSetColor(p->outlier ? MATCH_TAG_UNMATCHED : MATCH_TAG_LETTER);
    // Taking the pair's offset off gives the master position, and the mean then moves it into this
    // gel. Member x 112, master x 100 and a mean of 8 draw a line from 112 to 108, the pair's
    // departure from the common shift.
    CRealPoint to(spots->xcrd[j] - p->dx + mean.m_x, spots->ycrd[j] - p->dy + mean.m_y);
    v.mWorldLine(mdt_spot_at(spots, j), to, 0);
    ++m_lines;
    m_outliers += p->outlier;
  });
  return 0;
}

// ---- the commands ----

namespace {

// Installs a tool made by make on every window of the command's group that
// shows gel spots of the experiment.
template <class Make>
int mdt_install_on_group(CommandRecord* request, Make make) {
  // The check yields -1 when the requirement is not met. Having no group, or no window of the
  // experiment in it, still answers 0 with nothing installed.
  CommandContext* c = fun_check_context(request, kMdtContextMask);
  if (!c) return -1;
  MatchSet* experiment = c->mset;
  if (!experiment) return 0;
  if (!c->group) return 0;
  for (int i = 0; i < c->group->mCount(); ++i) {
    Gvrwin* w = c->group->mMember(i);
    if (!w) continue;
    int m = mset_member_of_window(experiment, w);
    if (m < 0) continue;
    // Each window gets a handler of its own, because it carries the member number, the frame and
    // the counts of that window.
    w->mInstallEventHandler(make(experiment, m), false, nullptr, nullptr);
  }
  return 0;
}

}  // namespace

int cmd_show_symbols(CommandRecord* request) {
  if (request && request->code == CMD_MATCH_SYMBOLS_PROPERTIES) return cmd_match_symbols_properties(request);
  return mdt_install_on_group(request, [](MatchSet* e, int m) { return new CMatchSymbolsEventHandler(e, m); });
}

int cmd_show_offsets(CommandRecord* request) {
  return mdt_install_on_group(request, [](MatchSet* e, int m) { return new CMatchOffsetsEventHandler(e, m); });
}
