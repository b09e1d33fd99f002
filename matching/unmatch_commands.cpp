/*
 * Removes matches between an experiment's master gel and its members, marks spots by how they are
 * matched, and moves the cursor from a spot to its partner in another window. The matches are read
 * and cleared through one list per member, from the master spot's side or the member spot's side;
 * gel 0 stands for the master and members count from 1. The finders rewrite one shared bit in the
 * spots' set words, and a set command (mark, graph, cancel or restore) then runs on that set, so
 * the finder has to come first. Commands check their context before they touch the gels. Fold
 * change factors and the windows and spot of the last jump outlive a command in g_unm.
 */
#include "matching/unmatch_commands.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "detection/marked_sets.h"
#include "detection/spot_dialogs.h"
#include "detection/spot_thresholds.h"
#include "matching/match_display_experiment.h"
#include "matching/matching_command_services.h"
#include "matching/matching_experiment.h"
#include "matching/matching_tools_services.h"
#include "matching/spot_edit_dialogs.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

namespace {

// Kept from one command to the next: the fold change factor of each experiment, the window to
// return to from the master, and the last jump's target. unm_reset_state puts a fresh state in its
// place.
UnmatchState g_unm;

// The slot is a local static, so it is built on first use and can be asked for during the start-up
// of other files, whatever order their globals are built in.
ServiceSlot<UnmatchExperimentServices>& unm_slot() {
  static ServiceSlot<UnmatchExperimentServices> slot;
  return slot;
}

// The display names of sets 19 to 21 are kept by the gel spots from set 19 on.
constexpr int kUnmFirstNamedSet = 19;
constexpr int kUnmAuditMatches = kMatchAuditExperiment;  // 402

// The context each command needs.
constexpr uint32_t kUnmMemberMatched = CTX_MEMBER_MATCHED | CTX_GAUSSIAN_LOADED;
constexpr uint32_t kUnmExperimentGaussian = CTX_MSET_IMAGE | CTX_GAUSSIAN_LOADED | CTX_IMAGE_VIEW;
constexpr uint32_t kUnmMasterOrMatched = CTX_MASTER_IMAGE | CTX_MEMBER_MATCHED | CTX_GAUSSIAN_LOADED;
constexpr uint32_t kUnmMasterFirstLevel = CTX_MASTER_IMAGE | CTX_NOT_HIGHER_LEVEL | CTX_GAUSSIAN_LOADED;
constexpr uint32_t kUnmMaster = CTX_MASTER_IMAGE | CTX_GAUSSIAN_LOADED;

// Where the go-to-match command goes.
enum UnmGotoMode : int { UNM_GOTO_NEXT = 0, UNM_GOTO_PREVIOUS = 1, UNM_GOTO_MASTER = 2 };

// Declared apart from the definition to carry the attribute, which makes the compiler check the
// arguments from the second on against the format, as it does for printf.
std::string unm_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string unm_format(const char* format, ...) {
  // vsnprintf cuts longer text to 511 characters and a terminator, so a long gel name shortens the
  // message and cannot overrun the buffer.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Guards the per-spot arrays: valid indices run from 0 to totspots - 1, and a null gel has none.
bool unm_spot_ok(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

// Gel 0 is the master; any other number is taken as a member's.
GelSpots* unm_gel(MatchSet* e, int gel) { return gel == 0 ? mset_master_spots(e) : mset_member_spots(e, gel); }

void unm_mark_changed(MatchSet* e) { match_command_services().mSetChanged(e, true, true); }

void unm_redraw_gel(MatchSet* e, int gel) {
  if (Gvrwin* w = mset_gel_window(e, gel)) skel_redraw_all(w);
}

// The command services are asked first and the display services only when those know no item; the
// result may still be null, and unm_audit then writes nothing.
Wsitem* unm_experiment_item(MatchSet* e) {
  if (Wsitem* item = match_command_services().mExperimentItem(e)) return item;
  return match_display_services().mExperimentItem(e);
}

// An audit entry of a match change on the experiment's item.
void unm_audit(MatchSet* e, int32_t code, const WsAuditDetails& details) {
  if (Wsitem* item = unm_experiment_item(e)) item->mAuditCommand(code, kUnmAuditMatches, details);
}

WsAuditDetails unm_spot_lines(MatchSet* e, GelSpots* ssp_spots, int ssp_spot, GelSpots* member_spots) {
  WsAuditDetails details;
  match_command_services().mAddSspLine(details, ssp_spots, ssp_spot);
  match_command_services().mAddMemberLine(details, e, member_spots);
  return details;
}

// Where a question about a spot appears: at the spot's image point, or centred on the window when
// there is no window or the index is out of range.
PlacementDesc unm_at_spot(Gvrwin* w, const GelSpots* gs, int i) {
  PlacementDesc p{};
  p.mClear();
  if (w && unm_spot_ok(gs, i)) place_at_image_point(&p, w, gs->xcrd[i], gs->ycrd[i]);
  else place_centre_on(&p, w);
  return p;
}

// A set command run on this command's record with the finders' set.
int unm_run_set_command(CommandRecord* command, int (*handler)(CommandRecord*)) {
  // The set handler reads the set from the argument, so a copy carries the finders' set and the
  // caller's record keeps its own argument. The rest of the record, the code included, passes on
  // unchanged.
  CommandRecord copy = *command;
  copy.argument = kUnmFinderSet;
  return handler(&copy);
}

void unm_warp_to_spot(Gvrwin* w, const GelSpots* gs, int i) {
  if (w && w->gc && unm_spot_ok(gs, i)) vgi_warp_cursor(w->gc, gs->xcrd[i], gs->ycrd[i]);
}

}  // namespace

// ---------------------------------------------------------------------------
// The experiment's fold change factor

float UnmatchExperimentServices::mFoldChangeFactor(MatchSet* e) {
  // 0 means that no factor was stored for the experiment; find_erratic_responses then offers the
  // default. A stored factor is greater than zero when it comes from that prompt.
  auto it = g_unm.fold_factors.find(e);
  return it == g_unm.fold_factors.end() ? 0.0f : it->second;
}

void UnmatchExperimentServices::mSetFoldChangeFactor(MatchSet* e, float factor) { g_unm.fold_factors[e] = factor; }

UnmatchExperimentServices& unmatch_experiment_services() { return unm_slot().get(); }
void unmatch_set_experiment_services(UnmatchExperimentServices* services) { unm_slot().set(services); }

const UnmatchState& unm_state() { return g_unm; }
void unm_reset_state() { g_unm = UnmatchState{}; }

// ---------------------------------------------------------------------------
// The experiment's matches

bool mset_has_fixed_match(MatchSet* e, int i) {
  // One manual or landmark match in one member is enough. Members without a master list are passed
  // over.
  for (int m = 1, n = mset_member_count(e); m <= n; ++m) {
    SpotMatchList* list = mset_master_list(e, m);
    if (list && list->mHasMatch(i) && list->mIsManualOrLandmark(i)) return true;
  }
  return false;
}

// Clears master spot i in the list of every member that has it matched, automatic matches
// included. With redraw, only the windows of the members that lost a match are redrawn; the
// master's window is left to the caller.
bool mset_unmatch_master_spot(MatchSet* e, int i, bool redraw) {
  bool touched = false;
  for (int m = 1, n = mset_member_count(e); m <= n; ++m) {
    SpotMatchList* list = mset_master_list(e, m);
    if (!list || !list->mHasMatch(i)) continue;
    list->mClearMatch(i);
    touched = true;
    if (redraw) unm_redraw_gel(e, m);
  }
  // Once after the loop, and only when a match went, so that a spot without matches does not leave
  // the experiment marked as changed.
  if (touched) unm_mark_changed(e);
  return touched;
}

// Clears one pair from the member's side; the master spot keeps its matches in other members.
// Member 0, the master, has no list of its own here and gives false.
bool mset_unmatch_member_spot(MatchSet* e, int member, int j, bool redraw) {
  SpotMatchList* list = member > 0 ? mset_master_list(e, member) : nullptr;
  if (!list || !list->mHasReverseMatch(j)) return false;
  list->mClearReverseMatch(j);
  unm_mark_changed(e);
  if (redraw) unm_redraw_gel(e, member);
  return true;
}

int mset_remove_auto_matches(MatchSet* e, int member) {
  SpotMatchList* list = member > 0 ? mset_master_list(e, member) : nullptr;
  GelSpots* master = mset_master_spots(e);
  if (!list || !master) return 0;
  int n = 0;
  // Walks the master's spots because the manual and landmark marks are asked for by master spot.
  // Those matches stay; the count returned is of the automatic ones cleared.
  for (int i = 0; i < master->totspots; ++i) {
    if (!list->mHasMatch(i) || list->mIsManualOrLandmark(i)) continue;
    list->mClearMatch(i);
    ++n;
  }
  unm_mark_changed(e);
  return n;
}

int mset_remove_all_matches(MatchSet* e, int member) {
  SpotMatchList* list = member > 0 ? mset_master_list(e, member) : nullptr;
  GelSpots* spots = mset_member_spots(e, member);
  if (!list || !spots) return 0;
  int n = 0;
  // Walks the member's spots, not the master's, because the manually-unmatched flag to be dropped
  // sits in the member's set words.
  for (int j = 0; j < spots->totspots; ++j) {
    if (list->mHasReverseMatch(j)) {
      list->mClearReverseMatch(j);
      ++n;
    }
    // Done for unmatched spots too: unm_unmatch_in_member sets this flag on a spot at the moment
    // it loses its match, so the flagged spots are mostly found among those.
    spots->set[j] &= ~GSP_MANUALLY_UNMATCHED;
  }
  unm_mark_changed(e);
  return n;
}

// ---------------------------------------------------------------------------
// The finders

void unm_name_finder_set(GelSpots* gs, const char* name) {
  // The name array starts at set 19, so sets 19, 20 and 21 use entries 0, 1 and 2. The finder set
  // must lie in that range. A null name is stored as an empty one.
  if (gs) gs->set_display_name[kUnmFinderSet - kUnmFirstNamedSet] = name ? name : "";
}

int unm_mark_unmatched_master(MatchSet* e) {
  GelSpots* master = mset_master_spots(e);
  if (!master) return 0;
  const int members = mset_member_count(e);
  int found = 0;
  for (int i = 0; i < master->totspots; ++i) {
    uint32_t& w = master->set[i];
    // Cleared before the validity test, so that a mark left by an earlier finder also goes from
    // spots that are no longer valid. The other finders keep the same order.
    w &= ~kUnmFinderBit;
    if (!(w & GSP_VALID)) continue;
    bool partner = false;
    for (int m = 1; m <= members && !partner; ++m) {
      GelSpots* spots = mset_member_spots(e, m);
      // A member from which the master is derived does not count as a partner: a spot matched only
      // there is still marked as unmatched.
      if (!spots || master->mIsDerivedFrom(*spots)) continue;
      partner = mset_member_spot_of_master(e, i, m) >= 0;
    }
    if (!partner) {
      w |= kUnmFinderBit;
      ++found;
    }
  }
  return found;
}

// The member's counterpart: a valid spot is marked when no master spot is found for it. Matches to
// other members play no part.
int unm_mark_unmatched_member(MatchSet* e, int member) {
  GelSpots* spots = mset_member_spots(e, member);
  if (!spots) return 0;
  int found = 0;
  for (int j = 0; j < spots->totspots; ++j) {
    uint32_t& w = spots->set[j];
    w &= ~kUnmFinderBit;
    if ((w & GSP_VALID) && mset_master_spot_of_member(e, j, member) < 0) {
      w |= kUnmFinderBit;
      ++found;
    }
  }
  return found;
}

// Marks master spots whose matched quantities stray from their mean by more than the factor, on
// either side. A spot has to be matched in each member that has both a list and spots; the
// remaining members are ignored.
int unm_mark_erratic(MatchSet* e, float factor) {
  GelSpots* master = mset_master_spots(e);
  if (!master) return 0;
  const int members = mset_member_count(e);
  int found = 0;
  for (int i = 0; i < master->totspots; ++i) {
    uint32_t& w = master->set[i];
    w &= ~kUnmFinderBit;
    if (!gsp_is_counted(w) || members == 0) continue;
    int count = 0;
    // Starting from the two ends of the range lets the first quantity replace both low and high.
    double sum = 0, low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    bool unmatched = false;
    for (int m = 1; m <= members && !unmatched; ++m) {
      SpotMatchList* list = mset_master_list(e, m);
      GelSpots* spots = mset_member_spots(e, m);
      if (!list || !spots) continue;
      const int j = list->mGetMatch(i);
      if (j < 0) {
        // A single missing match rules the spot out, whatever its other quantities; such spots are
        // the partial finder's concern.
        unmatched = true;
        break;
      }
      // A partner that is not counted adds no quantity, but unlike a missing match it does not
      // rule the spot out.
      if (!unm_spot_ok(spots, j) || !gsp_is_counted(spots->set[j])) continue;
      const double q = spots->bstdpm[j];
      ++count;
      sum += q;
      if (q < low) low = q;
      if (q > high) high = q;
    }
    // The count can be 0 when no partner was counted; leaving here also keeps the mean from
    // dividing by zero.
    if (unmatched || count == 0) continue;
    const double mean = sum / count;
    // With factor 3 and quantities 5, 10 and 75 the mean is 30, and 30 / 3 = 10 lies above the
    // lowest, so the spot is marked. With 10, 20 and 60 the mean is again 30, but the limits 10
    // and 90 hold all three, so it is not.
    if (mean / factor > low || mean * factor < high) {
      w |= kUnmFinderBit;
      ++found;
    }
  }
  return found;
}

int unm_mark_partial(MatchSet* e) {
  GelSpots* master = mset_master_spots(e);
  if (!master) return 0;
  const int members = mset_member_count(e);
  int found = 0;
  for (int i = 0; i < master->totspots; ++i) {
    uint32_t& w = master->set[i];
    w &= ~kUnmFinderBit;
    if (!(w & GSP_VALID)) continue;
    int matched = 0;
    for (int m = 1; m <= members; ++m)
      if (mset_member_spot_of_master(e, i, m) >= 0) ++matched;
    // Of four members, one to three matches mark the spot; none or all four do not. With a single
    // member nothing can be marked.
    if (matched > 0 && matched < members) {
      w |= kUnmFinderBit;
      ++found;
    }
  }
  return found;
}

// Returns 0 once the set is marked, even if it is empty, and -1 when the prompt is left or its
// answer refused. The callers run their set command only after 0.
int find_erratic_responses(CommandContext* c) {
  if (!c) return -1;
  MatchSet* e = c->mset;
  GelSpots* master = mset_master_spots(e);
  if (!master) return -1;
  UnmatchExperimentServices& s = unmatch_experiment_services();
  float factor = s.mFoldChangeFactor(e);
  if (factor == 0) factor = kUnmDefaultFoldChange;
  std::string answer;
  if (!gsp_dialogs().mPromptText("Enter fold change factor (e.g. 3.0):", unm_format("%f", double(factor)).c_str(),
                                 kUnmFoldPromptLength, c->placement, &answer))
    return -1;
  float value = 0;
  // Reads a leading number and ignores what follows, so "3.0x" gives 3; text without a number, or
  // an empty answer, is refused.
  if (std::sscanf(answer.c_str(), "%f", &value) != 1) {
    gsp_dialogs().mAlert(ALERT_ALERT, "Input value is required.", nullptr, c->placement);
    return -1;
  }
  // Not-a-number is no more greater than zero than a negative value.
  if (!(value > 0)) {
    gsp_dialogs().mAlert(ALERT_ALERT, "The value must be greater than zero.", nullptr, c->placement);
    return -1;
  }
  // Stored only after both checks, so a refused answer leaves the earlier factor in place. The
  // next prompt for this experiment starts from the new one.
  s.mSetFoldChangeFactor(e, value);
  unm_name_finder_set(master, kUnmSetErratic);
  gsp_dialogs().mMessage("...finding erratic responses, please wait");
  vgi_busy_cursor();
  unm_mark_erratic(e, value);
  gsp_dialogs().mMessage("");
  vgi_pop_cursor();
  return 0;
}

int find_partial_matches(CommandContext* c) {
  if (!c) return -1;
  MatchSet* e = c->mset;
  GelSpots* master = mset_master_spots(e);
  if (!master) return -1;
  gsp_dialogs().mMessage("...finding partial matches, please wait");
  vgi_busy_cursor();
  unm_name_finder_set(master, kUnmSetPartial);
  // Members without a list are reported one by one, but the search still goes ahead.
  for (int m = 1, n = mset_member_count(e); m <= n; ++m)
    if (!mset_master_list(e, m))
      gsp_dialogs().mErrorMessage(
          unm_format("Gel %s is not matched", match_display_services().mGelName(e, m).c_str()).c_str());
  unm_mark_partial(e);
  vgi_pop_cursor();
  gsp_dialogs().mMessage("");
  return 0;
}

// ---------------------------------------------------------------------------
// Un-matching a member or a spot

namespace {

// Shared by the two remove commands: all takes every match with the landmarks, otherwise manual
// matches and landmarks stay. Both ask first, and any answer but yes returns -1 with the matches
// untouched.
int unm_remove_member_matches(CommandRecord* command, bool all) {
  CommandContext* c = fun_check_context(command, kUnmMemberMatched);
  if (!c) return -1;
  MatchSet* e = c->mset;
  const int member = mset_find_member_by_spots(e, c->gel_spots);
  Gvrwin* window = c->win;
  PlacementDesc* placement = c->placement;
  // The master itself is member 0, so it is refused here along with gels that are not in the
  // experiment.
  if (member < 1 || !mset_master_list(e, member)) {
    gsp_dialogs().mAlert(ALERT_ALERT, "This Member is not matched to the Master.", nullptr, placement);
    return -1;
  }
  if (all) {
    if (spot_edit_dialogs().mYesNo("REMOVE ALL MATCHES AND LANDMARKS. Proceed ?", nullptr, placement) !=
        kSpotEditYes) {
      gsp_dialogs().mMessage("No matches removed");
      return -1;
    }
    mset_remove_all_matches(e, member);
  } else {
    if (spot_edit_dialogs().mYesNo("Confirm un-match all auto matches?", nullptr, placement) != kSpotEditYes)
      return -1;
    mset_remove_auto_matches(e, member);
  }
  WsAuditDetails details;
  match_command_services().mAddMemberLine(details, e, c->gel_spots);
  unm_audit(e, command->code, details);
  if (window) skel_redraw_all(window);
  return 0;
}

// "Manual Unmatch" in the master window: 0, or -1 when refused.
int unm_unmatch_in_master(CommandRecord* command, MatchSet* e, GelSpots* gs, int spot, Gvrwin* window) {
  const PlacementDesc p = unm_at_spot(window, gs, spot);
  // For an added spot the first question is whether to remove the spot itself. Yes hands over to
  // the tool that removes it and leaves at once, since gs and spot may not be used after that; no
  // goes on to the ordinary un-match.
  if (gs->set[spot] & GSP_ADDED) {
    const int answer = spot_edit_dialogs().mYesNo("This is an added spot. Remove it ?", nullptr, &p);
    if (answer == kSpotEditYes) {
      matching_tools_services().mRemoveAddedSpot(command);
      return 0;
    }
    // Neither yes nor no: the command ends without a change and without counting as refused.
    if (answer != kSpotEditNo) return 0;
  }
  // One fixed match in any member admits the spot, and the un-match below then clears it in all
  // members, automatic matches included.
  if (!mset_has_fixed_match(e, spot)) {
    gsp_dialogs().mAlert(ALERT_ALERT, "Un-match may not be performed.",
                         "This command applies only to Landmark or Manual Match spots.", &p);
    return -1;
  }
  mset_unmatch_master_spot(e, spot, true);
  unm_audit(e, command->code, unm_spot_lines(e, gs, spot, gs));
  if (!user_preferences().gel.no_auto_match) fun_exec_at_centre(UNM_CMD_EXTEND_MATCH_ALL, kUnmQuiet, window);
  return 0;
}

int unm_unmatch_in_member(CommandRecord* command, MatchSet* e, GelSpots* gs, int spot, Gvrwin* window) {
  const PlacementDesc p = unm_at_spot(window, gs, spot);
  const int member = mset_find_member_by_spots(e, gs);
  SpotMatchList* list = member > 0 ? mset_master_list(e, member) : nullptr;
  GelSpots* master = mset_master_spots(e);
  if (!list || !master) {
    gsp_dialogs().mAlert(ALERT_ALERT, "This gel is not matched.", nullptr, &p);
    return -1;
  }
  // The master spot is read before the match is cleared, because the landmark test and the audit
  // entry below still need it.
  const int m = list->mGetReverseMatch(spot);
  if (m < 0) {
    gsp_dialogs().mAlert(ALERT_ALERT, "This spot is not matched.", nullptr, &p);
    return -1;
  }
  if (unm_spot_ok(master, m) && (master->set[m] & GSP_ADDED)) {
    const std::string question =
        unm_format("%s\n%s\n", "This spot is matched to an added spot.", "Do you want to un-match it anyway ?");
    if (spot_edit_dialogs().mYesNo(question.c_str(), nullptr, &p) != kSpotEditYes) return 0;
  }
  // Asked now, since the list can no longer tell once the match is gone; the answer also decides
  // on the automatic match at the end.
  const bool landmark = list->mIsLandmark(m);
  if (!landmark) {
    // Both un-match commands arrive here. The landmark command accepts nothing but a landmark;
    // manual un-match takes any matched spot.
    if (command->code == UNM_CMD_UNLANDMARK) {
      gsp_dialogs().mAlert(ALERT_ALERT, "This is not a landmark spot.", nullptr, &p);
      return -1;
    }
    // Only a spot that loses an automatic match is flagged; manual matches and landmarks are not.
    // mset_remove_all_matches takes the flag off again.
    if (!list->mIsManualOrLandmark(m)) gs->set[spot] |= GSP_MANUALLY_UNMATCHED;
  }
  mset_unmatch_member_spot(e, member, spot, true);
  unm_audit(e, command->code, unm_spot_lines(e, master, m, gs));
  // Losing a landmark starts a new automatic match of the gel, unless the preference turns that
  // off; losing any other match does not.
  if (!user_preferences().gel.no_auto_match && landmark)
    fun_exec_at_centre(UNM_CMD_AUTO_MATCH_GEL, kUnmQuiet, window);
  return 0;
}

}  // namespace

int cmd_remove_auto_matches(CommandRecord* command) { return unm_remove_member_matches(command, false); }

int cmd_remove_all_matches(CommandRecord* command) { return unm_remove_member_matches(command, true); }

int cmd_manual_unmatch(CommandRecord* command) {
  if (!command) return -1;
  // The handler is also called when the tool is put on a mouse button or taken off it. Putting it
  // on queues the command that shows the symbols; neither call un-matches anything.
  if (command->origin == MOUSE_ORIGIN_ASSIGNED) {
    fun_queue_cmd(UNM_CMD_SHOW_SYMBOLS, command->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    return 0;
  }
  if (command->origin == MOUSE_ORIGIN_UNASSIGNED) return 0;
  CommandContext* c = fun_check_context(command, kUnmExperimentGaussian);
  if (!c) return -1;
  MatchSet* e = c->mset;
  GelSpots* gs = c->gel_spots;
  Gvrwin* window = c->win;
  const int spot = gsp_spot_at_cursor(command, GSP_VALID, true);
  if (spot < 0) return -1;
  // The gel under the command decides the reach: in the master a spot loses its matches in all
  // members, in a member only its one pair.
  const bool in_master = gs == mset_master_spots(e);
  const int r = in_master ? unm_unmatch_in_master(command, e, gs, spot, window)
                          : unm_unmatch_in_member(command, e, gs, spot, window);
  if (r < 0) return -1;
  if (window) skel_expose_all(window);
  return 0;
}

// ---------------------------------------------------------------------------
// Cancelling and restoring unmatched spots

int cmd_cancel_unmatched(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kUnmMasterOrMatched);
  if (!c) return -1;
  // The set command checks the context again: keep what it would overwrite.
  MatchSet* e = c->mset;
  GelSpots* gs = c->gel_spots;
  gsp_dialogs().mMessage("...finding unmatched spots, please wait");
  unm_name_finder_set(gs, kUnmSetUnmatched);
  int count = 0;
  if (gs->totspots > 0) {
    const int member = mset_find_member_by_spots(e, gs);
    // Member 0 means the gel is the master, whose spots need a partner in some member; a member's
    // spots need one in the master.
    const int found = member == 0 ? unm_mark_unmatched_master(e) : unm_mark_unmatched_member(e, member);
    if (found > 0) {
      unm_run_set_command(command, &cmd_cancel_set);
      for (int i = 0; i < gs->totspots; ++i) {
        uint32_t& w = gs->set[i];
        // The finder marked valid spots only and cleared its bit on the rest, so a spot that is
        // now cancelled and carries the bit was cancelled by the call above.
        if ((w & GSP_CANCELLED) && (w & kUnmFinderBit)) {
          // A lasting mark, apart from the finder bit that the next search rewrites. It lets
          // cmd_restore_unmatched tell these spots from those cancelled for other reasons.
          w |= kUnmCancelledUnmatched;
          ++count;
        }
      }
      gs->mSetChanged(true, kGspRedraw);
    }
  }
  gsp_dialogs().mMessage(unm_format("Unmatched spots cancelled = %d", count).c_str());
  return 0;
}

int cmd_restore_unmatched(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kUnmExperimentGaussian);
  if (!c) return -1;
  GelSpots* gs = c->gel_spots;
  gsp_dialogs().mMessage("...finding unmatched spots, please wait");
  unm_name_finder_set(gs, kUnmSetUnmatched);
  int found = 0;
  for (int i = 0; i < gs->totspots; ++i) {
    uint32_t& w = gs->set[i];
    w &= ~kUnmFinderBit;
    // Both bits are needed, so spots cancelled in other ways stay cancelled.
    if ((w & GSP_CANCELLED) && (w & kUnmCancelledUnmatched)) {
      w |= kUnmFinderBit;
      ++found;
    }
  }
  int count = 0;
  if (found > 0) {
    unm_run_set_command(command, &cmd_restore_set);
    for (int i = 0; i < gs->totspots; ++i) {
      uint32_t& w = gs->set[i];
      // Only spots that did become valid again lose the mark and are counted; one that is still
      // cancelled keeps it and is found by the next restore.
      if ((w & GSP_VALID) && (w & kUnmFinderBit)) {
        w &= ~kUnmCancelledUnmatched;
        ++count;
      }
    }
    gs->mSetChanged(true, kGspRedraw);
  }
  gsp_dialogs().mMessage(unm_format("Unmatched spots restored = %d", count).c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// The finders' set commands

int cmd_mark_erratic(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kUnmMasterFirstLevel);
  if (!c || find_erratic_responses(c) < 0) return -1;
  return unm_run_set_command(command, &cmd_mark_set);
}

int cmd_graph_erratic(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kUnmMasterFirstLevel);
  if (!c) return -1;
  // Comes before the prompt, so the window's tools are popped even if the prompt is then left.
  unmatch_experiment_services().mPopWindowTools(command);
  if (find_erratic_responses(c) < 0) return -1;
  return unm_run_set_command(command, &cmd_graph_set);
}

int cmd_mark_partial(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kUnmMaster);
  if (!c || find_partial_matches(c) < 0) return -1;
  return unm_run_set_command(command, &cmd_mark_set);
}

int cmd_graph_partial(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kUnmMasterFirstLevel);
  if (!c || find_partial_matches(c) < 0) return -1;
  return unm_run_set_command(command, &cmd_graph_set);
}

// ---------------------------------------------------------------------------
// From a spot to its partner in another window

namespace {

// The windows of the group, and the position of w among them (-1: none).
std::vector<Gvrwin*> unm_group_windows(Gvrwin* w, int* position) {
  std::vector<Gvrwin*> list;
  *position = -1;
  WindowGroup* group = w ? w->mGetGroup() : nullptr;
  for (int k = 0, n = group ? group->mCount() : 0; k < n; ++k)
    if (Gvrwin* member = group->mMember(k)) {
      // The position counts within the returned list, not the group, because empty group places
      // are left out.
      if (member == w) *position = int(list.size());
      list.push_back(member);
    }
  return list;
}

// The next (step 1) or previous (step -1) window of the group, cyclically,
// that shows a gel of the experiment; null when there is none but w.
Gvrwin* unm_step_window(MatchSet* e, Gvrwin* w, int step) {
  int position = -1;
  const std::vector<Gvrwin*> list = unm_group_windows(w, &position);
  const int n = int(list.size());
  if (position < 0) return nullptr;
  // Starts at 1 and stops at n - 1, so every other window is tried once and w itself never.
  for (int k = 1; k < n; ++k) {
    // The remainder of a negative number is negative in C++, hence the added n. Of 4 windows, one
    // step back from position 0 gives -1, then 3, the last window.
    Gvrwin* candidate = list[std::size_t(((position + step * k) % n + n) % n)];
    // 0 is the master's window and is a target like any member's; only windows outside the
    // experiment are passed over.
    if (mset_member_of_window(e, candidate) >= 0) return candidate;
  }
  return nullptr;
}

// Compares pointers and never reads through wanted, so it can be asked about a window that has
// since closed.
bool unm_in_group(Gvrwin* w, Gvrwin* wanted) {
  int position = -1;
  for (Gvrwin* member : unm_group_windows(w, &position))
    if (member == wanted) return true;
  return false;
}

Gvrwin* unm_goto_target(MatchSet* e, Gvrwin* w, int mode) {
  switch (mode) {
    case UNM_GOTO_NEXT: return unm_step_window(e, w, 1);
    case UNM_GOTO_PREVIOUS: {
      Gvrwin* previous = unm_step_window(e, w, -1);
      // With no other gel in the group, previous stays in w, whereas next gives null and the
      // command ends quietly.
      return previous ? previous : w;
    }
    default: break;
  }
  Gvrwin* master = mset_gel_window(e, 0);
  // The master mode works both ways: from another window it remembers that window and goes to the
  // master, and from the master it goes back to the remembered one.
  if (w != master) {
    g_unm.remembered_window = w;
    return master;
  }
  // A window closed since it was remembered is no longer in the group.
  Gvrwin* back = g_unm.remembered_window;
  return back && unm_in_group(w, back) ? back : nullptr;
}

}  // namespace

int cmd_goto_match(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kUnmMasterOrMatched);
  if (!c || !c->mset) return -1;
  MatchSet* e = c->mset;
  Gvrwin* w = c->win;
  GelSpots* gs = c->gel_spots;
  const int spot = gsp_spot_at_cursor(command, GSP_VALID, false);
  if (spot < 0) return -1;
  // The cursor is first set exactly on the spot it was near, and it stays there when no target
  // window or partner turns up.
  unm_warp_to_spot(w, gs, spot);
  // The table gives the three codes the argument 0; the code then says where.
  const int mode = command->argument ? command->argument : command->code - UNM_CMD_GOTO_NEXT;
  Gvrwin* target = unm_goto_target(e, w, mode);
  if (!target) return 0;
  const int from = mset_find_member_by_spots(e, gs);
  const int to = mset_member_of_window(e, target);
  if (from < 0 || to < 0) return 0;
  // The master needs no list, but a member at either end must have one.
  if ((from > 0 && !mset_master_list(e, from)) || (to > 0 && !mset_master_list(e, to))) return 0;
  // The way always leads through the master: from member 1 to member 3, the spot's master spot is
  // looked up first, and then that master spot's partner in member 3. A gap in either step means
  // not matched.
  const int master_spot = mset_master_spot_of_member(e, spot, from);
  const int partner = master_spot >= 0 ? mset_member_spot_of_master(e, master_spot, to) : -1;
  if (partner < 0) {
    gsp_dialogs().mErrorMessage("This spot is not matched");
    return -1;
  }
  GelSpots* target_spots = unm_gel(e, to);
  unm_warp_to_spot(target, target_spots, partner);
  // Recorded only after a completed jump, so a failed one leaves the previous target in place.
  g_unm.last_target_window = target;
  g_unm.last_target_spot = partner;
  return 0;
}

void unm_install_commands() {
  skel_add_command_handler({UNM_CMD_CANCEL_UNMATCHED, &cmd_cancel_unmatched, 0});
  skel_add_command_handler({UNM_CMD_GRAPH_ERRATIC, &cmd_graph_erratic, kUnmGraphFlags});
  skel_add_command_handler({UNM_CMD_GRAPH_PARTIAL, &cmd_graph_partial, kUnmGraphFlags});
  skel_add_command_handler({UNM_CMD_MARK_ERRATIC, &cmd_mark_erratic, kUnmMarkFlags});
  skel_add_command_handler({UNM_CMD_MARK_PARTIAL, &cmd_mark_partial, kUnmMarkFlags});
  // One handler serves all three. It takes the mode as the distance from the first code, so the
  // codes must follow one another in this order to give 0, 1 and 2.
  for (int32_t code : {UNM_CMD_GOTO_NEXT, UNM_CMD_GOTO_PREVIOUS, UNM_CMD_GOTO_MASTER})
    skel_add_command_handler({code, &cmd_goto_match, kUnmMarkFlags});
  skel_add_command_handler({UNM_CMD_REMOVE_ALL_MATCHES, &cmd_remove_all_matches, 0});
  skel_add_command_handler({UNM_CMD_RESTORE_UNMATCHED, &cmd_restore_unmatched, 0});
  skel_add_command_handler({UNM_CMD_REMOVE_AUTO_MATCHES, &cmd_remove_auto_matches, 0});
  for (int32_t code : {UNM_CMD_MANUAL_UNMATCH, UNM_CMD_UNLANDMARK})
    skel_add_command_handler({code, &cmd_manual_unmatch, kUnmClickToolFlags});
}
