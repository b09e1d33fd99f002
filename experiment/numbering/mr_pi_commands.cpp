// Entering and removing an Mr/pI standard at the cursor, with the checks
// that keep the standards in sequence along the gel.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "detection/spot_attributes.h"
#include "detection/spot_dialogs.h"
#include "experiment/match_set.h"
#include "experiment/numbering/match_set_numbering.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/numbering_commands.h"
#include "foundation/text_utils.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"

namespace {

// These numbers tie each entry to its text: mAskMrPi adds the entries under them and reads them
// back by them.
constexpr int kMpcEntryMr = 1, kMpcEntryPi = 2;
constexpr int kMpcEntryLength = 8;
// Both upper limits are inclusive: 1000 and 14 still pass the entry checks.
constexpr float kMpcMaxMr = 1000;
constexpr float kMpcMaxPi = 14;
constexpr const char* kMpcTitle = "Enter Mr and pI";
constexpr const char* kMpcNoChanges = "No changes have been made.";
constexpr const char* kMpcAcidBaseText =
    "The orientation of the pH Gradient in this image is acid-base.\n"
    "pI should be strictly increasing from left to right of gel.\n\n";
constexpr const char* kMpcBaseAcidText =
    "The orientation of the pH Gradient in this image is base-acid.\n"
    "pI should be strictly decreasing from left to right of gel.\n\n";
// The two values written to the master's pH_orient when the user agrees to turn the gradient
// round.
constexpr int8_t kMpcAcidBase = 0, kMpcBaseAcid = 1;

// Holds the dialogs in force: while installed is null the fallback asks. The slot does not own
// what installed points to.
struct NumberingDialogsSlot {
  NumberingDialogs fallback;
  NumberingDialogs* installed = nullptr;
};

// The slot is built on first use, so it does not depend on the order in which static objects of
// other files are set up.
NumberingDialogsSlot& mpc_dialogs_slot() {
  static NumberingDialogsSlot slot;
  return slot;
}

void mpc_alert(const char* message, const char* detail, const PlacementDesc* placement) {
  numbering_dialogs().mAlert(ALERT_ALERT, message, detail, placement);
}

// The master spot a click tool works on: the valid spot at the cursor, or
// its partner on the master when the window shows a member. -1 after the
// refusal was shown.
struct MpcTarget {
  MatchSet* set = nullptr;
  GelSpots* master = nullptr;
  int spot = -1;
  PlacementDesc placement{};
};

// Fills out only on success, so a false leaves the caller's target as it was. The clicked spot is
// an index into the gel shown; out->spot is an index into the master.
bool mpc_find_target(CommandRecord* record, CommandContext* c, MpcTarget* out) {
  const int spot = gsp_spot_at_cursor(record, GSP_VALID, true);
  if (spot < 0) return false;
  GelSpots* shown = gsp_of_window(record->window);
  MatchSet* set = c->mset;
  GelSpots* master = c->master_spots;
  if (!set || !master || !shown) return false;
  int target = spot;
  if (shown != master) {
    // The reverse match leads from a member's spot to the master's spot, so from here target and
    // spot may index different gels.
    const SpotMatchList* list = set->mGetMasterMatchList(set->mFindMemberBySpots(shown));
    target = list ? list->mGetReverseMatch(spot) : -1;
    if (!master->mIsValidSpot(target)) {
      mpc_alert("Spot is not matched to the master.", nullptr, c->placement);
      return false;
    }
  }
  out->set = set;
  out->master = master;
  out->spot = target;
  // A copy, so that moving it to the spot leaves the placement of the context alone. The
  // coordinates are read from shown with spot, not target, because the alert belongs beside the
  // place that was clicked.
  out->placement = *c->placement;
  // The entry alert opens beside the spot in the window it was clicked in.
  if (record->window) out->placement.mAtImagePoint(record->window, {shown->xcrd[spot], shown->ycrd[spot]});
  return true;
}

// The start shared by both click tools: the mouse-button notices, the
// check, the spot and the switch of the labels to Mr and pI.
bool mpc_start(CommandRecord* record, MpcTarget* target, int* result) {
  *result = 0;
  // Putting the tool on a button touches no spot: the label switch is queued, and the false return
  // with result 0 ends the command as a success.
  if (record->origin == MOUSE_ORIGIN_ASSIGNED) {
    fun_queue_cmd(GSP_CMD_DISPLAY_MRPI, record->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    return false;
  }
  if (record->origin == MOUSE_ORIGIN_UNASSIGNED) return false;
  *result = -1;
  // From here on a false return means failure, because the result now holds -1.
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET);
  if (!c || !mpc_find_target(record, c, target)) return false;
  // The labels switch only after a spot was found, so a refused click does not change what the
  // window shows.
  fun_exec_cmd(GSP_CMD_DISPLAY_MRPI, record->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  return true;
}

// A number as "%f" reads it; infinities and NaN are no numbers.
bool mpc_read(const std::string& text, float* value) {
  // Only the start of the text has to be a number: "45 kD" reads as 45. The finite test is needed
  // because "%f" also accepts "inf" and "nan".
  return std::sscanf(text.c_str(), "%f", value) == 1 && std::isfinite(*value);
}

// Asks until the answers pass the entry checks; false for Cancel.
bool mpc_ask_values(const MpcTarget& t, float* mr, float* pi) {
  // The prefilled texts carry one decimal, so confirming them unedited hands back the rounded
  // value: 45.26 is offered, and then stored, as 45.3.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(t.master->mGetSpotMr(t.spot)));
  std::string mr_text = text;
  std::snprintf(text, sizeof text, "%.1f", double(t.master->mGetSpotPi(t.spot)));
  std::string pi_text = text;
  // Both texts live outside the loop, so after a refusal the alert opens again with what the user
  // typed rather than with the stored values.
  for (;;) {
    if (!numbering_dialogs().mAskMrPi(kMpcTitle, &mr_text, &pi_text, &t.placement)) return false;
    const char* refusal = nullptr;
    // The order of the tests matters: the range tests look at mr and pi, which hold the new input
    // only once both reads succeeded. 0 passes on purpose and means "no standard for this value"
    // to cmd_enter_mr_pi.
    if (str_blank(mr_text.c_str()) || str_blank(pi_text.c_str()))
      refusal = "2 input values are required.";
    else if (!mpc_read(mr_text, mr) || !mpc_read(pi_text, pi))
      refusal = "Please enter numerical values.";
    else if (*mr < 0 || *mr > kMpcMaxMr)
      refusal = "Mr out of range (0.0 - 1000.0).";
    else if (*pi < 0 || *pi > kMpcMaxPi)
      refusal = "pI out of range (0.0 - 14.0).";
    if (!refusal) return true;
    mpc_alert(refusal, nullptr, &t.placement);
  }
}

// Mr rises with y: another standard of smaller Mr must lie lower (smaller
// y), one of larger Mr higher.
bool mpc_check_mr(const MpcTarget& t, float mr) {
  const GelSpots& gs = *t.master;
  const float y = gs.ycrd[t.spot];
  for (int j = 0; j < gs.totspots; ++j) {
    // The spot itself is left out, so a standard can be given a new value without clashing with
    // its old one.
    if (j == t.spot || !gs.mTestSpotFlags(j, kMrpiMrStandard)) continue;
    const float other = gs.mGetSpotMr(j);
    // Two standards of equal Mr would give the interpolation no line between them.
    if (other == mr) {
      mpc_alert("Mr value already assigned.", kMpcNoChanges, &t.placement);
      return false;
    }
    // Example: 50 is entered at y 300. A standard of 30 at y 200 fits; one of 30 at y 320 is
    // refused, and so is one of 80 at y 250. Equal y is refused too, since two different Mr cannot
    // share a height.
    if ((other < mr && gs.ycrd[j] >= y) || (other > mr && gs.ycrd[j] <= y)) {
      mpc_alert("Mr value out of sequence.",
                "Mr should be strictly decreasing from top to bottom of gel.\n\nNo changes have been made.",
                &t.placement);
      return false;
    }
  }
  return true;
}

// pI follows the gel's orientation along x. A second standard against it
// may turn the orientation round, once the user agrees.
bool mpc_check_pi(const MpcTarget& t, float pi) {
  GelSpots& gs = *t.master;
  const float x = gs.xcrd[t.spot];
  const bool acid_base = gs.mIsAcidBase();
  int others = 0;
  // The others are counted before the comparison starts, because the first conflict found is
  // handled differently when it is with the only other standard.
  for (int j = 0; j < gs.totspots; ++j) others += j != t.spot && gs.mTestSpotFlags(j, kMrpiPiStandard);
  for (int j = 0; j < gs.totspots; ++j) {
    if (j == t.spot || !gs.mTestSpotFlags(j, kMrpiPiStandard)) continue;
    const float other = gs.mGetSpotPi(j), xj = gs.xcrd[j];
    if (other == pi) {
      mpc_alert("pI value already assigned.", kMpcNoChanges, &t.placement);
      return false;
    }
    // Example for acid-base: 5 is entered at x 100 while a standard of 7 stands at x 60. The
    // larger pI lies to the left, so the pair is against the orientation.
    const bool against = acid_base ? (other < pi && xj >= x) || (other > pi && xj <= x)
                                   : (other < pi && xj <= x) || (other > pi && xj >= x);
    if (!against) continue;
    const std::string why = acid_base ? kMpcAcidBaseText : kMpcBaseAcidText;
    // Two or more other standards already fix the direction between them, so turning the gradient
    // round would put those out of sequence; only a single one leaves the choice open.
    if (others != 1) {
      mpc_alert("pI value out of sequence.", (why + kMpcNoChanges).c_str(), &t.placement);
      return false;
    }
    if (!numbering_dialogs().mAskYesNo("pI value out of sequence.",
                                       (why + "Do you want to continue and change the orientation?").c_str(),
                                       &t.placement))
      return false;
    // This changes the master before the new pI is stored. The caller must therefore run this
    // check last, with no refusal after it.
    gs.pH_orient = acid_base ? kMpcBaseAcid : kMpcAcidBase;
    return true;
  }
  return true;
}

// After a change of the standards: every spot's Mr and pI again, and every
// member's sub-window redrawn.
void mpc_recalculate(MatchSet* set, GelSpots* master) {
  // Expects the callers to have stored the values and set or cleared the marks, since the
  // calculation starts from the marked standards. The redraw waits until the new values are there.
  master->mSetChanged(true, kGspNoRedraw);
  vgi_busy_cursor();
  skel_msg("...calculating Mr & pI values, please wait");
  mrpi_calculate(master);
  vgi_pop_cursor();
  set->mRedrawMemberSubwindows();
}

// The entry goes to the item of member 0, the master, even when the click was in a member's
// window; without an item no entry is made.
void mpc_audit(const MpcTarget& t, int32_t code, const WsAuditDetails& details) {
  if (Wsitem* item = t.set->mGetMemberGspItem(0)) item->mAuditCommand(code, kNumAuditCategory, details);
}

}  // namespace

void NumberingDialogs::mAlert(int kind, const char* message, const char* detail, const PlacementDesc* placement) {
  gsp_dialogs().mAlert(kind, message, detail, placement);
}

bool NumberingDialogs::mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement) {
  return gsp_dialogs().mAskYesNo(message, detail, placement);
}

bool NumberingDialogs::mAskMrPi(const char* title, std::string* mr, std::string* pi,
                                const PlacementDesc* placement) {
  CAlertPanel alert;
  alert.mSetMessage(title, alert_kind_icon(ALERT_KIND_QUERY));
  alert.mAddEntry(kMpcEntryMr, "Mr", mr->c_str(), kMpcEntryLength, 0);
  alert.mAddEntry(kMpcEntryPi, "pI", pi->c_str(), kMpcEntryLength, 0);
  alert.mAddButton("OK", ALERT_ICON_DONE, 0, true);
  alert.mSetPlacement(placement);
  // Any answer but 0, the OK button, counts as Cancel and leaves both texts as they came in.
  if (alert.mRunModal(ALERT_OPEN_PLAIN) != 0) return false;
  // The texts are copied into the caller's strings while the alert still exists. A null becomes an
  // empty text, which the entry checks refuse.
  const char* a = alert.mGetEntryText(kMpcEntryMr);
  const char* b = alert.mGetEntryText(kMpcEntryPi);
  *mr = a ? a : "";
  *pi = b ? b : "";
  return true;
}

NumberingDialogs& numbering_dialogs() {
  NumberingDialogsSlot& slot = mpc_dialogs_slot();
  return slot.installed ? *slot.installed : slot.fallback;
}

// Only the pointer is kept, so the object has to live until another one, or null, is installed.
void numbering_set_dialogs(NumberingDialogs* dialogs) { mpc_dialogs_slot().installed = dialogs; }

int cmd_enter_mr_pi(CommandRecord* record) {
  MpcTarget t;
  int result = 0;
  if (!mpc_start(record, &t, &result)) return result;
  float mr = 0, pi = 0;
  if (!mpc_ask_values(t, &mr, &pi)) return -1;
  // The Mr check has to come before the pI check: the latter may turn the orientation of the
  // master round, which a later refusal would not undo. A value of 0 sets no standard and needs no
  // check.
  if (mr > 0 && !mpc_check_mr(t, mr)) return -1;
  if (pi > 0 && !mpc_check_pi(t, pi)) return -1;
  GelSpots* gs = t.master;
  // Both marks go first and come back only for values above 0. Entering Mr 45 and pI 0 thus leaves
  // the spot an Mr standard and takes away an earlier pI mark.
  gs->mClearSpotFlags(t.spot, kMrpiStandards);
  if (gs->Mr) gs->Mr[t.spot] = mr;
  if (gs->pI) gs->pI[t.spot] = pi;
  if (mr > 0) gs->mSetSpotFlags(t.spot, kMrpiMrStandard);
  if (pi > 0) gs->mSetSpotFlags(t.spot, kMrpiPiStandard);
  // Must follow the marks: the calculation passes over standards, so an unmarked spot would have
  // its entered values replaced.
  mpc_recalculate(t.set, gs);
  WsAuditDetails details;
  mset_lines_add_ssp(details, gs, t.spot);
  std::ostringstream values;
  values << "Mr: " << mr << " pI: " << pi;
  details.push_back(values.str());
  mpc_audit(t, record->code, details);
  skel_msgf("Spot %s  Mr = %.1f  pI = %.2f", gs->mGetSspText(t.spot).c_str(), double(mr), double(pi));
  return 0;
}

int cmd_remove_mr_pi(CommandRecord* record) {
  MpcTarget t;
  int result = 0;
  if (!mpc_start(record, &t, &result)) return result;
  GelSpots* gs = t.master;
  if (!gs->mTestSpotFlags(t.spot, kMrpiStandards)) {
    skel_error_msg("This is not a Mr & pI spot");
    return -1;
  }
  // Values and marks both go before the calculation, which then treats the spot like the others
  // and gives it values from the remaining standards.
  if (gs->Mr) gs->Mr[t.spot] = 0;
  if (gs->pI) gs->pI[t.spot] = 0;
  gs->mClearSpotFlags(t.spot, kMrpiStandards);
  mpc_recalculate(t.set, gs);
  WsAuditDetails details;
  mset_lines_add_ssp(details, gs, t.spot);
  mpc_audit(t, record->code, details);
  skel_msgf("Spot %s removed from Mr & pI set", gs->mGetSspText(t.spot).c_str());
  return 0;
}
