/*
 * Runs the matching commands on an experiment's gels: match runs over one member or over all of
 * them, and a click cycle in which spots are paired by hand. A handler has its context checked
 * against a mask before it touches any gel. The click cycle rests on shared state: a MatchMarker
 * held by a draw-handler entry of a gel window, and one pending flag that goes with a pre-command
 * hook. A master click must come first, since it places the markers and installs the hook; a
 * member click then reads the master spot from its own window's marker.
 */
#include "matching/matching_commands.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/text_utils.h"
#include "matching/match_symbols.h"
#include "matching/colony_match.h"
#include "matching/matching_command_services.h"
#include "matching/matching_experiment.h"
#include "matching/neighbour_matcher.h"
#include "matching/propagation_matcher.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "viewing/match_symbols.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "workset/items/spot_marks.h"

namespace {

// Context requirements of the handlers.
constexpr uint32_t kMcmdMatchMask = CTX_MASTER_SET | CTX_MSET_IMAGE | CTX_NOT_MASTER_WINDOW;  // 0x201100
constexpr uint32_t kMcmdMatchAllMask = CTX_MASTER_IMAGE;                                     // 0x400
constexpr uint32_t kMcmdShowMatchMask =
    CTX_MSET_IMAGE | CTX_MASTER_SHOWN | CTX_MASTER_SET | CTX_IMAGE_VIEW;  // 0x200308
// The same context as for "Show Match" but without CTX_MASTER_SHOWN, the 0x200 by which the two
// values differ.
constexpr uint32_t kMcmdManualMask = CTX_MSET_IMAGE | CTX_MASTER_SET | CTX_IMAGE_VIEW;  // 0x200108

// Landmarks a member needs for the neighbour, propagation and colony
// matches, and for the crossing of 4524.
constexpr int kMcmdMinLandmarks = 2;
// The mark's sizes: the circle of a spot without a partner, the share of a
// digit's width that makes the radius, the square's half-size in radii,
// and the text sizes.
constexpr float kMcmdNoPartnerRadius = 20;
constexpr float kMcmdDigitShare = 0.6f;
// Counted in radii, so the square grows with the digit: a digit 5 wide gives a radius of 3, a
// half-size of 9 and a square 18 across.
constexpr float kMcmdSquareRadii = 3;
constexpr float kMcmdSymbolTextSize = 0.4f;
constexpr float kMcmdSspTextSize = 0.2f;
constexpr int kMcmdSquareLineWidth = 2;
constexpr int kMcmdSspGapPixels = 2;
// Colour tags of the mark.
constexpr int kMcmdTagMark = 220;
constexpr int kMcmdTagPartner = 219;
constexpr int kMcmdTagManualLetter = 225;
constexpr int kMcmdTagSspBackground = 202;
constexpr int kMcmdTagSspText = 201;

constexpr const char* kMcmdUnableToMatch = "Unable to match gels.";
constexpr const char* kMcmdLandmarkDetail =
    "You must landmark at least two spots\nwhich are present in all members.";

// The pending landmarking cycle: whether its hook is installed.
struct McmdState {
  bool pending = false;
  void reset() { pending = false; }
};

McmdState& mcmd_state() {
  // One state serves the whole program, so there is one pending cycle at a time, whatever group
  // its windows belong to.
  static McmdState state;
  return state;
}

bool mcmd_quiet(const CommandRecord* command) { return command->argument == kMcmdQuiet; }

void mcmd_alert(int kind, const char* text, const char* detail, Gvrwin* window) {
  app_commands().mAlert(kind, text, detail, window);
}

bool mcmd_no_auto_match() { return user_preferences().gel.no_auto_match; }

// The windows of the group that show a Gaussian item of the experiment.
std::vector<Gvrwin*> mcmd_gel_windows(WindowGroup* group, MatchSet* experiment) {
  std::vector<Gvrwin*> out;
  // No group gives an empty list, so the callers' loops do nothing. Otherwise the list keeps the
  // group's window order, on which match_marker_goto_next relies.
  if (!group) return out;
  ContextWorksetServices& ws = ctx_workset_services();
  MatchCommandServices& mc = match_command_services();
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* w = group->mMember(i);
    Wsitem* item = w ? ws.mSlotItem(w) : nullptr;
    if (!item || ws.mItemType(item) != CTX_KIND_GAUSSIAN) continue;
    // Groups can show gels of other experiments too; a negative index drops those.
    if (mc.mFindMemberByItem(experiment, item) < 0) continue;
    out.push_back(w);
  }
  return out;
}

// Takes the window's marker away; false when it had none. A removal by
// name sends the entry no removal event, so the marker goes here.
bool mcmd_drop_marker(Gvrwin* w) {
  HandlerEntry* e = gvrwin_find_draw_handler(w, &match_marker_callback, nullptr);
  if (!e) return false;
  // Takes the marker over while the entry can still be read, because the entry must not be used
  // after its removal. The marker is deleted on return.
  std::unique_ptr<MatchMarker> marker(static_cast<MatchMarker*>(e->owner));
  gvrwin_remove_draw_handler(w, &match_marker_callback, nullptr);
  return true;
}

// Pass false for expose only when mcmd_mark_all follows: it repaints the same windows and so wipes
// the old marks as it shows the new ones.
void mcmd_remove_markers(WindowGroup* group, MatchSet* experiment, bool expose) {
  for (Gvrwin* w : mcmd_gel_windows(group, experiment))
    if (mcmd_drop_marker(w) && expose) skel_expose_all(w);
}

void mcmd_install_hook(MatchMarker* marker) {
  mcmd_state().pending = true;
  // Taking the hook out before adding it keeps it single when a second master spot is clicked
  // within one cycle.
  fun_remove_hook(&match_marker_hook, nullptr);
  fun_add_hook(&match_marker_hook, marker, FUN_HOOK_BEFORE, "match_marker_hook");
}

void mcmd_remove_hook() {
  fun_remove_hook(&match_marker_hook, nullptr);
  mcmd_state().pending = false;
}

// Marks the master spot in the master window and in every other gel window
// of the group, each at the master position carried into its gel.
void mcmd_mark_all(CommandContext* c, int master_spot, int32_t code, Gvrwin* master_window) {
  MatchCommandServices& mc = match_command_services();
  GelSpots* master = c->master_spots;
  const CRealPoint at(master->xcrd[master_spot], master->ycrd[master_spot]);
  const std::string ssp = mc.mSspText(master, master_spot);
  std::vector<Gvrwin*> windows = mcmd_gel_windows(c->group, c->mset);
  for (Gvrwin* w : windows) {
    MatchMarker* m = match_marker_place(w, c, master_spot, code);
    if (!m) continue;
    // The master position and dx, dy are kept apart. Their sum is the predicted place in this
    // window, to which match_marker_goto_next moves the cursor: 100, 50 with an offset of 4, -3
    // gives 104, 47.
    m->master_x = at.m_x, m->master_y = at.m_y;
    m->command = code;
    if (w == master_window) {
      m->dx = m->dy = 0;
      // Only the master window's marker gets the SSP text, so only there does mDraw put a label
      // under the square.
      str_ncopy(m->ssp, ssp.c_str(), sizeof m->ssp);
    } else {
      const CRealPoint d = mc.mMapOffset(master_window, w, at);
      m->dx = d.m_x, m->dy = d.m_y;
    }
  }
  for (Gvrwin* w : windows) skel_expose_all(w);
}

void mcmd_landmark_refusal(const CommandRecord* command) {
  if (!mcmd_quiet(command)) mcmd_alert(ALERT_ALERT, kMcmdUnableToMatch, kMcmdLandmarkDetail, command->window);
}

// Landmarks of the list whose member spot is valid.
int mcmd_count_landmarks(const SpotMatchList* list, const GelSpots* master, const GelSpots* member) {
  if (!list || !master || !member) return 0;
  int n = 0;
  for (int i = 0; i < master->totspots; ++i) {
    if (!list->mIsLandmark(i) || !master->mIsValidSpot(i)) continue;
    // Adds 1 or 0. Three landmarks of which one points to an invalid member spot count as 2, which
    // just meets kMcmdMinLandmarks.
    n += member->mIsValidSpot(list->mGetMatch(i));
  }
  return n;
}

void mcmd_audit(MatchSet* experiment, int32_t code, const WsAuditDetails& details) {
  // An experiment without an item has nowhere to keep the audit line, and the entry is dropped
  // without a message.
  if (Wsitem* item = match_command_services().mExperimentItem(experiment))
    item->mAuditCommand(code, kMatchAuditExperiment, details);
}

void mcmd_audit_member(CommandContext* c, int32_t code) {
  WsAuditDetails details;
  match_command_services().mAddMemberLine(details, c->mset, c->gel_spots);
  mcmd_audit(c->mset, code, details);
}

// Runs the experiment's quiet match of all gels from the master window once
// every member has a method.
void mcmd_auto_match_all(CommandContext* c) {
  // Must come before the command below, which runs with MATCH_METHOD_OWN and so depends on the
  // method stored for each member.
  match_command_services().mDefaultMatchingMethod(c->mset, MATCH_METHOD_CLASSIC);
  fun_exec_at_centre(MCMD_MATCH_ALL_QUIET, kMcmdQuiet, c->master_win);
}

// The click tools and "Show Match" work on the gel windows of one group of
// an experiment that has its item.
bool mcmd_in_gel_group(CommandContext* c) {
  // The item is asked for here because the audit entries of the click tools are written to it.
  if (c->group && c->master_spots && match_command_services().mExperimentItem(c->mset)) return true;
  fun_refuse(c->request, "%s works in the gel windows\nof an Experiment's window group.", nullptr);
  return false;
}

// Depends on the font selected in g at the time of the call, so a radius has to be measured again
// after a font change. Gives 0 without a graphics context.
float mcmd_digit_radius(const vgc* g) { return g ? kMcmdDigitShare * g->font.world_width : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Matching one member

int cmd_match(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kMcmdMatchMask);
  if (!c) return -1;
  MatchCommandServices& mc = match_command_services();
  const int32_t code = command->code;
  const bool quiet = mcmd_quiet(command);
  MatchSet* experiment = c->mset;
  GelSpots* master = c->master_spots;
  GelSpots* member = c->gel_spots;
  SpotMatchList* list = mc.mFindOrCreateMasterMatchList(experiment, member, true);
  if (!master || !member || !list) return -1;
  // A member handled as a copy skips the landmark test and the whole switch, but still gets the
  // change mark, the symbols and the count at the end.
  if (!mc.mMatchCopiedMember(experiment, member)) {
    // These three methods work outwards from pairs already known, so they are refused before the
    // busy cursor goes up. The other codes run without this test.
    const bool needs_landmarks =
        code == MCMD_NEIGHBOR_MATCH_GEL || code == MCMD_PROPAGATE_MATCH_GEL || code == MCMD_COLONY_MATCH;
    if (needs_landmarks && mcmd_count_landmarks(list, master, member) < kMcmdMinLandmarks) {
      mcmd_landmark_refusal(command);
      return -1;
    }
    switch (code) {
      case MCMD_AUTO_MATCH_GEL:
        if (!mc.mMatchGel(experiment, member, false, quiet)) return -1;
        break;
      case MCMD_CLASSIC_MATCH_GEL:
        // The method is stored first because mMatchGel takes none as an argument.
        mc.mSetMatchingMethod(experiment, member, MATCH_METHOD_CLASSIC);
        if (!mc.mMatchGel(experiment, member, false, quiet)) return -1;
        mcmd_audit_member(c, code);
        break;
      case MCMD_EXTEND_MATCH_GEL:
        if (!mc.mMatchGel(experiment, member, true, quiet)) return -1;
        break;
      case MCMD_NEIGHBOR_MATCH_GEL: {
        skel_msg("begin neighbor match...please wait");
        vgi_busy_cursor();
        NeighbourMatcher matcher;
        matcher.mMatchGelPair(master, member, list, -1, -1, kMcmdNeighbourMask, kSpotMatchScoreNeighbour);
        vgi_pop_cursor();
        matcher.mReleaseScratch();
        break;
      }
      case MCMD_PROPAGATE_MATCH_GEL:
        skel_msg("begin propagation match...please wait");
        vgi_busy_cursor();
        {
          // The inner block ends the matcher's life before the busy cursor is taken down.
          PropagationMatcher propagation(experiment);
          propagation.mPropagatePair(master, member, list);
        }
        vgi_pop_cursor();
        break;
      case MCMD_COLONY_MATCH:
        vgi_busy_cursor();
        colony_match(master, member, list);
        vgi_pop_cursor();
        mcmd_audit_member(c, code);
        break;
      default:
        return -1;
    }
  }
  mc.mSetChanged(experiment, true, true);
  fun_queue_cmd(MCMD_SHOW_SYMBOLS, command->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  if (!quiet) {
    // Counted from the member's side, so matched can't exceed valid. With four valid spots whose
    // partners are -1, 2, 7 and 3, and a master of 7 spots all valid, the result is 2: -1 is no
    // partner and 7 lies past the last index, 6.
    int valid = 0, matched = 0;
    for (int j = 0; j < member->totspots; ++j) {
      if (!member->mIsValidSpot(j)) continue;
      ++valid;
      const int i = list->mGetReverseMatch(j);
      // The range test stands before mIsValidSpot so that an index outside the master's spots
      // never reaches it.
      matched += i >= 0 && i < master->totspots && master->mIsValidSpot(i);
    }
    char text[128];
    std::snprintf(text, sizeof text, "Match complete.\nvalid spots = %d; matched spots = %d", valid, matched);
    mcmd_alert(ALERT_INFO, text, nullptr, command->window);
  }
  // Takes away the "please wait" line that the neighbour and propagation cases put up.
  skel_clear_msg();
  return 0;
}

// ---------------------------------------------------------------------------
// Matching every member

int cmd_match_all(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kMcmdMatchAllMask);
  if (!c) return -1;
  MatchCommandServices& mc = match_command_services();
  MatchSet* experiment = c->mset;
  const int members = matching_experiment_services().mMemberCount(experiment);
  // Starts at the full count, and only full_match_all can replace it. If that returns 5 for 6
  // members, neither the symbols nor the completion message follow.
  int matched = members;
  switch (command->code) {
    case MCMD_MATCH_ALL_QUIET:
      // Runs each member by its own stored method; mcmd_auto_match_all sees to it that one is set
      // before it issues this code.
      mc.mMatchAllGels(experiment, false, MATCH_METHOD_OWN, true);
      break;
    case MCMD_CLASSIC_MATCH_ALL:
      mc.mMatchAllGels(experiment, false, MATCH_METHOD_CLASSIC, false);
      if (Wsitem* item = mc.mExperimentItem(experiment)) item->mAuditCommand(command->code, kMatchAuditExperiment, {});
      break;
    case MCMD_EXTEND_MATCH_ALL:
      mc.mMatchAllGels(experiment, true, MATCH_METHOD_OWN, true);
      break;
    case MCMD_CROSSMATCH_ALL:
      break;
    case MCMD_FULL_MATCH_ALL:
      matched = full_match_all(command, c);
      break;
    default:
      return -1;
  }
  if (matched == members) {
    fun_queue_cmd(MCMD_SHOW_SYMBOLS, command->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    skel_msg("Match is complete.");
  } else {
    skel_clear_msg();
  }
  return 0;
}

// Works in stages that build on each other: landmarks are crossed between the members, propagation
// runs over all pairs, the gels are cross-matched, and last each member is matched to the master.
// The crossed landmark lists are temporary and are removed on both ways out.
int full_match_all(CommandRecord* command, CommandContext* c) {
  MatchCommandServices& mc = match_command_services();
  MatchingExperimentServices& gels = matching_experiment_services();
  MatchSet* experiment = c->mset;
  if (mc.mCrossLandmarks(experiment, kMcmdMinLandmarks) == -1) {
    mcmd_alert(ALERT_ALERT, kMcmdUnableToMatch, kMcmdLandmarkDetail, command->window);
    // The lists are removed after a refusal too, so that none made before the -1 stays in the
    // experiment.
    mc.mRemoveCrossedLandmarkLists(experiment);
    return 0;
  }
  skel_msg("matching all gels, please wait");
  // From here to vgi_pop_cursor there is no return. An added early exit would have to restore the
  // cursor and remove the crossed lists itself.
  vgi_busy_cursor();
  {
    PropagationMatcher propagation(experiment);
    propagation.mPropagateAllPairs();
  }
  const int members = gels.mMemberCount(experiment);
  int count = 0;
  if (cmd_match_all_gels_cross(command) == 0) {
    NeighbourMatcher neighbours;
    PropagationMatcher propagation(experiment);
    // Index 0 is the master and the members run from 1 up to and including the member count: with
    // 5 members, m goes from 1 to 5.
    GelSpots* master = gels.mGelSpots(experiment, 0);
    for (int m = 1; m <= members; ++m) {
      skel_msgf("matching %s.", mc.mMemberName(experiment, m).c_str());
      GelSpots* member = gels.mGelSpots(experiment, m);
      if (mc.mIsCopyOfMaster(experiment, m)) {
        mc.mMatchCopiedMember(experiment, member);
        // A copy counts as matched without needing landmarks or a matcher pass.
        ++count;
        continue;
      }
      SpotMatchList* list = mc.mFindOrCreateMasterMatchList(experiment, member, false);
      // A member with fewer than two usable landmarks is passed over and not counted. The total
      // then falls short of the member count, and cmd_match_all leaves out its completion message.
      if (!list || !master || mcmd_count_landmarks(list, master, member) <= 1) continue;
      // Propagation goes first, and the three neighbour passes then work on the same list, each
      // starting from the pairs the one before it left there.
      propagation.mPropagatePair(master, member, list);
      for (int pass = 0; pass < 3; ++pass)
        neighbours.mMatchGelPair(master, member, list, -1, -1, kMcmdNeighbourMask, kSpotMatchScoreNeighbour);
      ++count;
    }
    neighbours.mReleaseScratch();
  } else {
    mc.mSetChanged(experiment, true, true);
    count = members;
  }
  // With no member matched, the experiment is not marked as changed.
  if (count > 0) mc.mSetChanged(experiment, true, true);
  mc.mRemoveCrossedLandmarkLists(experiment);
  vgi_pop_cursor();
  return count;
}

// ---------------------------------------------------------------------------
// The marker

MatchMarker* match_marker_of(Gvrwin* window) {
  HandlerEntry* e = gvrwin_find_draw_handler(window, &match_marker_callback, nullptr);
  // The entry owns the marker; callers only borrow the pointer, which dies when the marker is
  // dropped or the entry gets PE_REMOVED.
  return e ? static_cast<MatchMarker*>(e->owner) : nullptr;
}

MatchMarker* match_marker_place(Gvrwin* window, CommandContext* context, int master_spot, int32_t code) {
  if (!window || !context) return nullptr;
  ContextWorksetServices& ws = ctx_workset_services();
  MatchCommandServices& mc = match_command_services();
  Wsitem* item = ws.mSlotItem(window);
  if (!item) return nullptr;
  // A marker already in the window is filled again, so repeated calls never stack two marks.
  MatchMarker* m = match_marker_of(window);
  if (!m) {
    auto made = std::make_unique<MatchMarker>();
    gvrwin_add_draw_handler(window, &match_marker_callback, made.get(), 0);
    // Ownership passes to the handler entry only once it is registered. From then on PE_REMOVED or
    // mcmd_drop_marker must delete the marker.
    m = made.release();
  }
  m->experiment = context->mset;
  m->member = int16_t(mc.mFindMemberByItem(context->mset, item));
  m->master_window = context->master_win;
  m->master_spots = context->master_spots;
  // Every code but "Manual Match" gets the landmark symbol, "Show Match" included. This symbol is
  // what a member click later stores with the pair.
  m->symbol = code == MCMD_MANUAL_MATCH ? kSpotMatchManualSymbol : kSpotMatchLandmarkSymbol;
  m->command = code;
  m->master_spot = master_spot;
  // Needed for a marker used again, which would otherwise keep the partner of the previous master
  // spot.
  m->partner = -1;
  GelSpots* spots = nullptr;
  int partner = -1;
  if (window == context->master_win) {
    spots = context->master_spots;
    // In the master window the spot counts as its own partner, so the mark there is the square and
    // not the circle.
    partner = master_spot;
  } else if ((spots = ws.mSlotObjects(window).gel_spots)) {
    if (SpotMatchList* list = mc.mFindOrCreateMasterMatchList(context->mset, spots, false))
      partner = list->mGetMatch(master_spot);
  }
  if (spots && partner >= 0 && spots->mIsValidSpot(partner)) {
    m->partner = partner;
    m->x = spots->xcrd[partner], m->y = spots->ycrd[partner];
    m->radius = mcmd_digit_radius(window->gc);
  } else if (m->master_spots && master_spot >= 0 && master_spot < m->master_spots->totspots) {
    // Without a partner the master's own coordinates are stored and mDraw adds dx and dy: 120, 80
    // with an offset of 5, -2 puts the circle at 125, 78.
    m->x = m->master_spots->xcrd[master_spot], m->y = m->master_spots->ycrd[master_spot];
    m->radius = kMcmdNoPartnerRadius;
  }
  return m;
}

void MatchMarker::mDraw(Gvrwin* /*window*/, vgc* g) {
  if (!experiment || !g) return;
  MatchCommandServices& mc = match_command_services();
  GelSpots* spots = mc.mGetMemberGelSpots(experiment, member);
  char shown = symbol;
  // A member's partner is looked up at each drawing, so the mark turns from circle to square as
  // soon as a pair is stored. The master's marker, member 0, keeps what match_marker_place gave
  // it.
  if (member != 0 && spots) {
    if (SpotMatchList* list = mc.mFindOrCreateMasterMatchList(experiment, spots, false)) {
      const int j = list->mGetMatch(master_spot);
      if (j >= 0 && spots->mIsValidSpot(j)) {
        partner = j;
        x = spots->xcrd[j], y = spots->ycrd[j];
        radius = mcmd_digit_radius(g);
        // A stored pair shows the symbol of its own match, which may differ from the one this
        // cycle would set.
        shown = list->mGetMatchSymbol(master_spot);
      } else {
        partner = -1;
      }
    }
  }
  if (partner < 0) {
    vgi_set_color(g, kMcmdTagMark);
    vgi_world_circle(g, x + dx, y + dy, radius);
    return;
  }
  vgi_set_color(g, kMcmdTagPartner);
  vgi_set_font_by_size(g, 0, kMcmdSymbolTextSize);
  // "Show Match" leaves the letter out and draws only the square and, in the master window, the
  // SSP label.
  if (command != MCMD_SHOW_MATCH) {
    const CRealPoint at(x, y);
    // The cast keeps a letter above 127 from becoming a negative label where char is signed.
    const int label = static_cast<unsigned char>(spot_match_letter(master_spot));
    if (shown == kSpotMatchLandmarkSymbol)
      draw_landmark_symbol(g, x, y, label);
    else if (shown == kSpotMatchManualSymbol)
      draw_manual_match_symbol(g, x, y, label, kMcmdTagManualLetter);
    else
      gsp_draw_symbol_letter(g, at, shown, kMcmdTagPartner);
  }
  // Measured again because the symbol font has been selected since the radius was last set.
  radius = mcmd_digit_radius(g);
  const float h = kMcmdSquareRadii * radius;
  // The call hands back the former width, which is restored after the square so that later drawing
  // keeps its own.
  const int width = vgi_set_line_width(g, kMcmdSquareLineWidth);
  vgi_set_color(g, kMcmdTagMark);
  vgi_world_rect(g, x - h, y - h, x + h, y + h);
  vgi_set_line_width(g, width);
  if (!str_blank(ssp)) {
    char text[32];
    // The SSP holds at most 16 characters, so with "SSP " and the terminator 21 of the 32 bytes
    // are used.
    std::snprintf(text, sizeof text, "SSP %s", ssp);
    vgi_set_font_by_size(g, 0, kMcmdSspTextSize);
    const double w = vgi_world_text_width(g, text);
    const double th = vgi_world_text_height(g, text);
    // The height of one pixel in world units, or 0 without a scale. At 4 points per unit it is
    // 0.25 and the gap 0.5; with y = 50, h = 9 and a text height of 2, bottom becomes 50 - 9.5 - 2
    // = 38.5.
    const double pixel = g->points_per_world_y > 0 ? 1.0 / g->points_per_world_y : 0;
    const double left = x - w / 2, bottom = y - (kMcmdSspGapPixels * pixel + h) - th;
    vgi_set_color(g, kMcmdTagSspBackground);
    // The background goes down before the text, which it would otherwise cover.
    vgi_world_fill_rect(g, left, bottom, left + w, bottom + th);
    vgi_set_color(g, kMcmdTagSspText);
    vgi_world_text(g, left, bottom, text);
  }
}

int match_marker_callback(PanelEvent* event, HandlerEntry* entry) {
  auto* marker = static_cast<MatchMarker*>(entry->owner);
  if (!event || !marker) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      marker->mDraw(event->window, event->gc);
      break;
    case PE_REMOVED:
      delete marker;
      // Cleared after the delete so that a later event on this entry stops at the null test above.
      entry->owner = nullptr;
      break;
    default:
      break;
  }
  // Returned in every case, so the window's other handlers still get the event.
  return HANDLER_GO_ON;
}

// Returns the window it moved to, or the given window when it can't move: no marker, no group,
// fewer than two gel windows, or a next window without a marker. cmd_manual_match compares the
// result with the master window to learn whether the round is over.
Gvrwin* match_marker_goto_next(Gvrwin* window, bool same_level) {
  if (!window) return nullptr;
  MatchMarker* mine = match_marker_of(window);
  WindowGroup* group = window->mGetGroup();
  if (!mine || !group) return window;
  MatchSet* experiment = mine->experiment;
  MatchCommandServices& mc = match_command_services();
  if (!same_level)
    if (MatchSet* parent = mc.mParentExperiment(experiment)) experiment = parent;
  std::vector<Gvrwin*> windows = mcmd_gel_windows(group, experiment);
  auto at = std::find(windows.begin(), windows.end(), window);
  if (at == windows.end() || windows.size() < 2) return window;
  const std::size_t pos = std::size_t(at - windows.begin());
  // Wraps from the last window to the first: in a list of three, position 2 goes to (2 + 1) % 3 =
  // 0.
  Gvrwin* next = windows[(pos + 1) % windows.size()];
  MatchMarker* theirs = match_marker_of(next);
  if (!theirs) return window;
  if (vgc* g = next->gc) {
    const Crdbox& box = g->world_box;
    // The corners of the world box may come in either order, and std::clamp needs its lower bound
    // first.
    const double lo_x = std::min(box.first.x, box.last.x), hi_x = std::max(box.first.x, box.last.x);
    const double lo_y = std::min(box.first.y, box.last.y), hi_y = std::max(box.first.y, box.last.y);
    // Keeps the cursor inside the visible part of a zoomed gel: a target of 130 in a view from 0
    // to 100 lands on 100.
    const double tx = std::clamp(double(theirs->master_x + theirs->dx), lo_x, hi_x);
    const double ty = std::clamp(double(theirs->master_y + theirs->dy), lo_y, hi_y);
    vgi_warp_cursor(g, tx, ty);
  }
  if (next->win) gfx_activate_window(next->win, false);
  return next;
}

int match_marker_hook(CommandRecord* command, void* /*user*/) {
  if (!command) return 0;
  const int32_t code = command->code;
  // The click tools need this test of their own, because their table flags, 0x100000, share no bit
  // with kMcmdKeepsMarksFlags.
  if (code >= MCMD_MANUAL_MATCH && code <= MCMD_LANDMARK_PROPAGATE) return 0;
  // "Show Match" passes here through its table flags: 0x11 & 0x3 leaves 0x1.
  if (command->flags & kMcmdKeepsMarksFlags) return 0;
  // The marks go from every window of the command's group; a command of
  // no group (a menu command without a window) takes them from every
  // window, so that no mark outlives its cycle.
  WindowGroup* group = command->group ? command->group : command->window ? command->window->mGetGroup() : nullptr;
  mcmd_remove_hook();
  std::vector<Gvrwin*> windows;
  if (group) {
    for (int i = 0; i < group->mCount(); ++i) windows.push_back(group->mMember(i));
  } else {
    windows = ctx_workset_services().mAllWindows();
  }
  for (Gvrwin* w : windows)
    if (w && mcmd_drop_marker(w)) skel_expose_all(w);
  return 0;
}

bool match_marker_cycle_pending() { return mcmd_state().pending; }

// ---------------------------------------------------------------------------
// "Show Match"

int cmd_show_match(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kMcmdShowMatchMask);
  if (!c) return -1;
  MatchCommandServices& mc = match_command_services();
  if (!mcmd_in_gel_group(c)) return -1;
  int spot = gsp_spot_at_cursor(command, GSP_VALID, true);
  if (spot < 0) return -1;
  // The marks are kept by master spot, so a click in a member window is first carried back through
  // the reverse match.
  if (c->win != c->master_win) {
    if (!c->item) return -1;
    SpotMatchList* list = mc.mFindOrCreateMasterMatchList(c->mset, c->gel_spots, false);
    const int master_spot = list ? list->mGetReverseMatch(spot) : -1;
    if (master_spot < 0) {
      mcmd_alert(ALERT_ALERT, "Spot is not matched.", nullptr, command->window);
      return 0;
    }
    spot = master_spot;
  }
  // Not exposed here, since mcmd_mark_all repaints these windows right after.
  if (match_marker_of(c->win)) mcmd_remove_markers(c->group, c->mset, false);
  // No hook is installed, so showing a match doesn't start a landmarking cycle.
  mcmd_mark_all(c, spot, MCMD_SHOW_MATCH, c->master_win);
  return 0;
}

// ---------------------------------------------------------------------------
// The landmark and manual-match click tool

int cmd_manual_match(CommandRecord* command) {
  // Being assigned to a mouse button or released from it is no click on a spot, so both origins
  // are dealt with before the context check.
  if (command->origin == MOUSE_ORIGIN_ASSIGNED) {
    fun_queue_cmd(MCMD_SHOW_SYMBOLS, command->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    return 0;
  }
  if (command->origin == MOUSE_ORIGIN_UNASSIGNED) return 0;
  CommandContext* c = fun_check_context(command, kMcmdManualMask);
  if (!c) return -1;
  MatchCommandServices& mc = match_command_services();
  if (!mcmd_in_gel_group(c)) return -1;
  const int32_t code = command->code;
  const int spot = gsp_spot_at_cursor(command, GSP_VALID, true);
  if (spot < 0) return -1;
  Gvrwin* window = c->win;
  GelSpots* spots = c->gel_spots;

  if (window == c->master_win) {
    if (window->mDrawHandlers().size() == 1)
      fun_exec_at_centre(MCMD_MARK_LANDMARKS, -1, window);
    if (MatchMarker* marker = match_marker_of(window)) {
      // Marks left by "Show Match" belong to no cycle: a click on such a spot starts one instead
      // of ending it.
      if (marker->master_spot == spot && code != MCMD_SHOW_MATCH && marker->command != MCMD_SHOW_MATCH) {
        // The marked spot clicked again ends the cycle.
        if (!mcmd_no_auto_match() && code != MCMD_MANUAL_MATCH) mcmd_auto_match_all(c);
        // The markers are looked up anew, so windows whose marker has gone by now are simply
        // passed over.
        mcmd_remove_markers(c->group, c->mset, true);
        mcmd_remove_hook();
        return 0;
      }
      mcmd_remove_markers(c->group, c->mset, false);
    }
    mc.mReserveMatchLists(c->mset);
    // The markers must stand before the cursor moves, because match_marker_goto_next needs one in
    // this window and one in the next.
    mcmd_mark_all(c, spot, code, window);
    match_marker_goto_next(window, true);
    mcmd_install_hook(match_marker_of(window));
    return 0;
  }

  MatchMarker* marker = match_marker_of(window);
  if (!marker) {
    mcmd_alert(ALERT_ALERT, "Mark Experiment Master first.", nullptr, command->window);
    return -1;
  }
  // The cycle's kind is fixed by the master click. A landmark marker refuses "Manual Match", and a
  // manual marker refuses "Landmark", so the pair isn't stored under the wrong symbol.
  if (marker->symbol == kSpotMatchLandmarkSymbol && code == MCMD_MANUAL_MATCH) {
    mcmd_alert(ALERT_ALERT, "Manual match expected, no match made", nullptr, command->window);
    return -1;
  }
  if (marker->symbol == kSpotMatchManualSymbol && code == MCMD_LANDMARK) {
    mcmd_alert(ALERT_ALERT, "Landmark expected, no match made", nullptr, command->window);
    return -1;
  }
  SpotMatchList* list = mc.mFindOrCreateMasterMatchList(c->mset, spots, true);
  if (!list) return -1;
  const int master_spot = marker->master_spot;
  // Pairs are one to one, so the former partners on both sides are released before the new pair is
  // stored. If master 4 has member 9 and master 7 has member 12, pairing 4 with 12 frees 9 and 7.
  if (const int old = list->mGetMatch(master_spot); old >= 0) {
    list->mClearReverseMatch(old);
    gvrwin_redraw_spot_area(window, spots, old);
  }
  if (const int old = list->mGetReverseMatch(spot); old >= 0) {
    list->mClearMatch(old);
    gvrwin_redraw_spot_area(c->master_win, c->master_spots, old);
    skel_msg("Previous match replaced");
  }
  list->mSetMatchBySymbol(master_spot, spot, marker->symbol);
  WsAuditDetails details;
  mc.mAddSspLine(details, c->master_spots, master_spot);
  mc.mAddMemberLine(details, c->mset, spots);
  mcmd_audit(c->mset, code, details);
  // A match made by hand overrides an earlier unmatching by hand, so the spot's flag for that
  // goes.
  spots->mClearSpotFlags(spot, GSP_MANUALLY_UNMATCHED);
  skel_expose_all(window);
  if (code == MCMD_LANDMARK_PROPAGATE) {
    PropagationMatcher propagation(c->mset);
    // Runs after the pair is in the list, since the propagation sets out from it. The result is
    // the number of further pairs made.
    const int made = propagation.mPropagateFrom(list, c->master_spots, master_spot, spots, spot, c->master_win, window);
    skel_msgf("%d neighbor matches made", made);
  }
  mc.mSetChanged(c->mset, true, true);
  Gvrwin* next = match_marker_goto_next(window, false);
  // Arriving at the master window means every window of the round has had its turn. Any other
  // result, including no move at all, leaves the cycle pending for the next click.
  if (next == c->master_win) {
    mcmd_remove_markers(c->group, c->mset, true);
    // Manual matches don't start the automatic match; landmarks do, unless the user's preference
    // forbids it.
    if (!mcmd_no_auto_match() && code != MCMD_MANUAL_MATCH) mcmd_auto_match_all(c);
    mcmd_remove_hook();
    if (!mcmd_no_auto_match()) fun_exec_at_centre(MCMD_SHOW_SYMBOLS, 0, c->master_win);
  }
  return 0;
}

// ---------------------------------------------------------------------------

void match_install_commands() {
  // The third column holds the table flags. Codes 4662 and 4680 are only issued by the handlers
  // here and get no row.
  const SkelCommandHandler rows[] = {
      {MCMD_AUTO_MATCH_GEL, &cmd_match, 0},
      {MCMD_CLASSIC_MATCH_GEL, &cmd_match, 0},
      {MCMD_EXTEND_MATCH_GEL, &cmd_match, 0},
      {MCMD_NEIGHBOR_MATCH_GEL, &cmd_match, 0},
      {MCMD_PROPAGATE_MATCH_GEL, &cmd_match, 0},
      {MCMD_COLONY_MATCH, &cmd_match, 0},
      {MCMD_MATCH_ALL_QUIET, &cmd_match_all, 0},
      {MCMD_CLASSIC_MATCH_ALL, &cmd_match_all, 0},
      {MCMD_EXTEND_MATCH_ALL, &cmd_match_all, 0},
      {MCMD_CROSSMATCH_ALL, &cmd_match_all, 0},
      {MCMD_FULL_MATCH_ALL, &cmd_match_all, 0},
      {MCMD_MANUAL_MATCH, &cmd_manual_match, kMcmdClickToolFlags},
      {MCMD_LANDMARK, &cmd_manual_match, kMcmdClickToolFlags},
      {MCMD_LANDMARK_PROPAGATE, &cmd_manual_match, kMcmdClickToolFlags},
      {MCMD_SHOW_MATCH, &cmd_show_match, kMcmdShowMatchFlags},
  };
  for (const SkelCommandHandler& row : rows) skel_add_command_handler(row);
}

void match_commands_reset() {
  // Only the hook and the flag go; markers still standing in windows are not touched.
  fun_remove_hook(&match_marker_hook, nullptr);
  mcmd_state().reset();
}
