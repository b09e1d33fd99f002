/*
 * Carries out the commands that combine, un-combine, cancel and restore gel spots inside a dragged
 * box or at a click. Combining surveys the box, settles which spots take part, and then either
 * merges at once or leaves a pending combine whose target is named by the next combine command;
 * the shared g_cmb and a command hook join those two steps. Members of a combination carry the
 * target's number in comb_link, and the target links to itself, holds the summed quantity and is
 * the one left valid. Dissolving reverses this. Successful changes are followed by a redraw, an
 * audit entry or a message.
 */
#include "matching/spot_combine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "detection/gel_spots.h"
#include "detection/spot_details.h"
#include "detection/spot_dialogs.h"
#include "foundation/coordinate_systems.h"
#include "matching/match_display_experiment.h"
#include "matching/matching_tools_services.h"
#include "matching/spot_edit_dialogs.h"
#include "matching/unmatch_commands.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// The one pending combine of the program, shared by both steps and the hook. Starting another box
// replaces it.
PendingCombine g_cmb;

constexpr uint32_t kCmbContext = CTX_GAUSSIAN_LOADED | CTX_IMAGE_VIEW;
constexpr uint32_t kCmbValidOrCancelled = GSP_VALID | GSP_CANCELLED;  // 0xc00
constexpr const char* kCmbNoneCombined = "No spots have been combined.";
constexpr const char* kCmbFewer = "The box encloses fewer than 2 spots; can't combine";
constexpr const char* kCmbNoneCancelled = "No spots have been cancelled.";

std::string cmb_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string cmb_format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts longer text to 511 characters and its terminator, so a long message is
  // shortened, not written past the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

const char* cmb_plural(int n) { return n == 1 ? "" : "s"; }

// Compares the whole word: a spot that has further bits set beside GSP_NO_DATA does not count as
// removed.
bool cmb_removed(uint32_t word) { return word == GSP_NO_DATA; }

bool cmb_in_box(const GelSpots* gs, int j, const Crdbox& b) {
  // Edges count as inside here, whereas gsp_combine_target_in_box leaves them out.
  return gs->xcrd[j] >= b.first.x && gs->xcrd[j] <= b.last.x && gs->ycrd[j] >= b.first.y &&
         gs->ycrd[j] <= b.last.y;
}

Crdbox cmb_normalised(Crdbox b) {
  // A drag from (50, 80) to (10, 20) becomes (10, 20) - (50, 80). The walk through the x order
  // depends on this, as it stops at the first spot beyond last.x.
  if (b.first.x > b.last.x) std::swap(b.first.x, b.last.x);
  if (b.first.y > b.last.y) std::swap(b.first.y, b.last.y);
  return b;
}

// The spots whose centre lies in the box, through the x order.
template <class Visit>
void cmb_each_in_box(GelSpots* gs, const Crdbox& box, Visit visit) {
  if (!gs || !gs->xindex || gs->totspots <= 0) return;
  // The visitor may change set words, links and quantities, because the walk itself reads just the
  // coordinates and the x order. It must not disturb those two.
  for (int p = gsp_xindex_lookup(gs, box.first.x); p < gs->totspots; ++p) {
    const int j = gs->xindex[p];
    if (gs->xcrd[j] > box.last.x) break;
    if (cmb_in_box(gs, j, box)) visit(j);
  }
}

Crdbox cmb_spot_box(const GelSpots* gs, int i) {
  return Crdbox{{gs->xcrd[i], gs->ycrd[i]}, {gs->xcrd[i], gs->ycrd[i]}};
}

void cmb_widen(Crdbox* box, float x, float y) {
  if (!box) return;
  box->first.x = std::min(box->first.x, x);
  box->first.y = std::min(box->first.y, y);
  box->last.x = std::max(box->last.x, x);
  box->last.y = std::max(box->last.y, y);
}

PlacementDesc cmb_at(Gvrwin* w, float x, float y) {
  PlacementDesc p{};
  p.mClear();
  if (w) place_at_image_point(&p, w, x, y);
  return p;
}

PlacementDesc cmb_at_box_centre(Gvrwin* w, const Crdbox& b) {
  return cmb_at(w, (b.first.x + b.last.x) / 2, (b.first.y + b.last.y) / 2);
}

WsAuditDetails cmb_box_details(const Crdbox& b) {
  return {cmb_format("Box: (%.1f, %.1f) - (%.1f, %.1f)", double(b.first.x), double(b.first.y), double(b.last.x),
                     double(b.last.y))};
}

WsAuditDetails cmb_point_details(const GelSpots* gs, int i) {
  return {cmb_format("Spot: (%.1f, %.1f)", double(gs->xcrd[i]), double(gs->ycrd[i]))};
}

void cmb_audit(GelSpots* gs, int32_t code, const WsAuditDetails& details) {
  if (gs && gs->item) gs->item->mAuditCommand(code, kCmbAuditSpots, details);
}

void cmb_mark_item_changed(GelSpots* gs) {
  if (gs && gs->item) gs->item->mMarkChanged(false);
}

// The experiment's gel the spots are (-1: none).
int cmb_gel_of(MatchSet* e, const GelSpots* gs) {
  // Without master spots there is no lookup and the answer is -1, which cmb_unmatch takes as
  // nothing to do.
  return e && mset_master_spots(e) ? mset_find_member_by_spots(e, gs) : -1;
}

void cmb_unmatch(MatchSet* e, int gel, int j) {
  // Gel 0 is the master and positive numbers are members, so spots outside an experiment can be
  // combined and cancelled without touching matches.
  if (gel == 0) mset_unmatch_master_spot(e, j, true);
  else if (gel > 0) mset_unmatch_member_spot(e, gel, j, true);
}

// Other bits survive, the keep mark among them, so the callers clear that mark themselves before
// they cancel a keep spot.
void cmb_cancel_spot(GelSpots* gs, int j) { gs->set[j] = (gs->set[j] & ~(GSP_VALID | kCmbLowAndAutoBits)) | GSP_CANCELLED; }

void cmb_remove_hook() {
  // Guarded by the flag, so it can be called again when no hook is in place.
  if (g_cmb.hook_installed) fun_remove_hook(&combine_target_hook, nullptr);
  g_cmb.hook_installed = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Combinations

int gsp_dissolve_combination(GelSpots* gs, int i, Crdbox* box, bool cancel) {
  // The spot may be the target or any member, since all hold the same link. With target 7 and
  // members 3 and 9, a call on 9 frees the three spots and returns 3.
  if (!gs || i < 0 || i >= gs->totspots || !(gs->set[i] & GSP_COMBINED)) return 0;
  // Copied first, because the loop sets the links to 0, including that of spot i.
  const int16_t g = gs->comb_link[i];
  int n = 0;
  for (int j = 0; j < gs->totspots; ++j) {
    // A link of 0 is also what a spot outside every combination holds:
    // only combined spots belong.
    if (!(gs->set[j] & GSP_COMBINED) || gs->comb_link[j] != g) continue;
    gs->comb_link[j] = 0;
    // The target's quantity is the sum of the combination, so each spot goes back to its own
    // Gaussian quantity; otherwise the members would be counted twice.
    gs->bstdpm[j] = gsp_gaussian_quantity(gs, j);
    gs->set[j] &= ~GSP_COMBINED;
    // A cancelled spot is no longer valid, whichever it was before.
    if (cancel) gs->set[j] = (gs->set[j] & ~GSP_VALID) | GSP_CANCELLED;
    else gs->set[j] |= GSP_VALID;
    // The caller's box grows to take in each freed spot, so that a redraw also reaches members far
    // from where the user clicked or dragged.
    cmb_widen(box, gs->xcrd[j], gs->ycrd[j]);
    ++n;
  }
  gs->mSetChanged(true, kGspRedraw);
  return n;
}

bool gsp_combine_target_in_box(int i, const GelSpots* gs, const Crdbox& b) {
  if (!gs || i < 0 || i >= gs->totspots || !(gs->set[i] & GSP_COMBINED)) return false;
  const int t = gs->comb_link[i];
  // The link indexes the coordinate arrays below, so one outside the gel is answered with false.
  if (t < 0 || t >= gs->totspots) return false;
  return gs->xcrd[t] > b.first.x && gs->xcrd[t] < b.last.x && gs->ycrd[t] > b.first.y && gs->ycrd[t] < b.last.y;
}

void gsp_redraw_box_area(Gvrwin* window, const Crdbox& box) {
  GelSpots* gs = gsp_of_window(window);
  if (!gs) return;
  const Crdbox wide{{box.first.x - kCmbRedrawMargin, box.first.y - kCmbRedrawMargin},
                    {box.last.x + kCmbRedrawMargin, box.last.y + kCmbRedrawMargin}};
  std::vector<Gvrwin*> windows = ctx_workset_services().mAllWindows();
  // The given window is added if the workset does not list it, and the loop then redraws each
  // window showing these same spots, not just the one used.
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
  for (Gvrwin* w : windows) {
    if (!w || !w->gc || gsp_of_window(w) != gs) continue;
    Imgbox pixels;
    crd_real_to_box(wide, &pixels, w->gc->view.window);
    skel_redraw(w, w->gc, &pixels);
  }
}

void combine_spots_in_box(MatchSet* e, Gvrwin* window, const Crdbox& box, bool include, bool unkeep, int t,
                          GelSpots* gs) {
  if (!gs || t < 0 || t >= gs->totspots) return;
  const int gel = cmb_gel_of(e, gs);
  // Starts from the target's present quantity, which for an existing target is already a sum: 18
  // made of 10, 5 and 3 becomes 22 when a new spot of 4 joins. Hence the target's own members must
  // be skipped below.
  double sum = gs->bstdpm[t];
  bool absorbed = false;
  cmb_each_in_box(gs, box, [&](int j) {
    uint32_t& w = gs->set[j];
    if (j == t || cmb_removed(w) || (w & kCmbNeverAbsorbed)) return;
    // Members of the target's own combination are in it already.
    if ((w & GSP_COMBINED) && gs->comb_link[j] == t) return;
    // A keep spot joins only when un-keeping was agreed, and loses its mark first.
    if (w & kCmbKeep) {
      if (!unkeep) return;
      w &= ~kCmbKeep;
      if (window) skel_redraw_all(window);
    }
    if (w & GSP_COMBINED) {
      if (!include) return;
      // A spot taken from another combination changes that one's membership too, so
      // pmat_update_comb_set is run after the walk.
      absorbed = true;
    }
    sum += gs->bstdpm[j];
    gs->comb_link[j] = int16_t(t);
    // An absorbed spot stops being valid; from then on the target stands for it. Its own match is
    // therefore dissolved on the next line.
    w = (w | GSP_COMBINED) & ~(kCmbKeep | GSP_VALID | kCmbLowAndAutoBits);
    cmb_unmatch(e, gel, j);
  });
  gs->bstdpm[t] = float(sum);
  // The link to itself lets the target be found as a member of its own combination when that is
  // dissolved.
  gs->comb_link[t] = int16_t(t);
  gs->set[t] = (gs->set[t] | GSP_VALID | GSP_COMBINED) & ~kCmbLowAndAutoBits;
  gs->mSetChanged(true, kGspRedraw);
  if (absorbed) pmat_update_comb_set(gs);
}

int combine_target_hook(CommandRecord* command, void*) {
  // Only the asking command sets the flag. The quiet form leaves it alone and so starts a new box
  // instead of naming a target.
  if (command && command->code == CMB_CMD_COMBINE) g_cmb.waiting_for_target = true;
  return 0;
}

const PendingCombine& cmb_pending() { return g_cmb; }

void cmb_reset() {
  // The hook goes first, because the assignment would wipe the flag that says it is installed.
  cmb_remove_hook();
  g_cmb = PendingCombine{};
}

// ---------------------------------------------------------------------------
// Combine

namespace {

// What one command run carries through the helpers. The placement starts at the window centre and
// moves to the box or spot the dialogs are about.
struct CmbRun {
  CommandRecord* command;
  MatchSet* experiment;
  GelSpots* gs;
  Gvrwin* window;
  PlacementDesc placement;
  bool questions;  // 4650 asks; 4651 decides
};

int cmb_refuse(const char* text) {
  // Returns -1 so that callers can show the reason and give up in one statement.
  gsp_dialogs().mErrorMessage(text);
  return -1;
}

// Steps 9 and 10: the keep question, then the combination.
int cmb_finish(CmbRun& r, int target) {
  PendingCombine& p = g_cmb;
  GelSpots* gs = r.gs;
  // A negative value means the first step left the keep question open; 0 and 1 are answers already
  // given there.
  if (p.unkeep < 0) {
    // The question is about the spots other than the target.
    int keep = 0;
    cmb_each_in_box(gs, p.box, [&](int j) {
      if (j != target && !cmb_removed(gs->set[j]) && (gs->set[j] & kCmbKeep)) ++keep;
    });
    if (keep > 0) {
      const std::string q = cmb_format("The box encloses %d %s%s.\n%s\n", keep, "'keep' spot", cmb_plural(keep),
                                       "Do you want to un-keep the non-target spots?");
      const int answer = spot_edit_dialogs().mYesNo(q.c_str(), nullptr, &r.placement);
      if (answer == kSpotEditClosed) return cmb_refuse(kCmbNoneCombined);
      if (answer == kSpotEditYes) {
        p.unkeep = 1;
      } else {
        p.unkeep = 0;
        // Declined keep spots leave the count: 5 spots with 2 of them kept still make 3, but 3
        // spots with 2 kept leave 1 and the combine is refused.
        p.n -= keep;
        if (p.n < 2) return cmb_refuse(kCmbFewer);
      }
    }
  }
  // Comparing with 1 turns an undecided answer into no.
  combine_spots_in_box(r.experiment, r.window, p.box, p.include == 1, p.unkeep == 1, target, gs);
  gsp_redraw_box_area(r.window, p.box);
  gs->mSetChanged(true, kGspRedraw);
  cmb_audit(gs, r.command->code, cmb_box_details(p.box));
  return 0;
}

// Step 1: the click that names the target of a pending combine.
int cmb_second_step(CmbRun& r) {
  PendingCombine& p = g_cmb;
  // The pending state ends before the click is judged, so a miss does not leave the next combine
  // waiting for a target; it starts again with a new box.
  p.waiting_for_target = false;
  cmb_remove_hook();
  // Paints over the box outline that the first step drew on the window.
  gsp_redraw_box_area(r.window, p.box);
  const int t = gsp_spot_at_cursor(r.command, GSP_VALID, false);
  if (t < 0) return cmb_refuse("The cursor is too far from a spot; can't combine.");
  // A click on another gel has no place in the box of the first.
  if (r.gs != p.spots || !cmb_in_box(r.gs, t, p.box)) return cmb_refuse("The target spot is out of the box; can't combine.");
  r.placement = cmb_at_box_centre(r.window, p.box);
  return cmb_finish(r, t);
}

// Step 3: what the box holds; -1 after a refusal.
int cmb_survey(CmbRun& r, int* largest, int* target, int* database_spot) {
  PendingCombine& p = g_cmb;
  GelSpots* gs = r.gs;
  float largest_quantity = 0;
  const char* refusal = nullptr;
  cmb_each_in_box(gs, p.box, [&](int j) {
    const uint32_t w = gs->set[j];
    // The visitor cannot stop the walk, so once a refusal is noted the remaining spots are passed
    // over and the first reason found is the one shown.
    if (cmb_removed(w) || refusal) return;
    if (w & GSP_SATURATED) refusal = "Combine not allowed with saturated spot.";
    else if (w & GSP_LASSO) refusal = "Combine not allowed with lasso spot.";
    if (refusal) return;
    if (w & GSP_VALID) {
      ++p.valid_count;
      // The comparison is strict, so of equal quantities the first in x order is the largest.
      if (*largest < 0 || gs->bstdpm[j] > largest_quantity) {
        *largest = j;
        largest_quantity = gs->bstdpm[j];
      }
      if (w & GSP_COMBINED) {
        ++p.target_count;
        *target = j;
      }
    } else if ((w & GSP_COMBINED) && !gsp_combine_target_in_box(j, gs, p.box)) {
      ++p.outside_count;
    }
    if (w & kCmbKeep) {
      ++p.keep_count;
      // Holds the last keep spot visited, so it identifies the spot only when keep_count is 1.
      p.keep_spot = j;
    }
    if (w & kCmbDatabaseMask) {
      ++p.database_count;
      *database_spot = j;
    }
  });
  if (refusal) return cmb_refuse(refusal);
  return 0;
}

int cmb_first_step(CmbRun& r) {
  PendingCombine& p = g_cmb;
  Crdbox box{};
  if (gsp_dialogs().mRubberBand(r.window, r.command->real, &box) != GSP_BAND_BOX) {
    PlacementDesc centre{};
    centre.mClear();
    place_centre_on(&centre, r.window);
    gsp_dialogs().mAlert(ALERT_ALERT, "The combine box is too small; can't combine.", nullptr, &centre);
    return -1;
  }
  // Clears the counters the survey adds to. A box that was too small has returned by now, leaving
  // an earlier pending combine as it was.
  cmb_reset();
  p.box = cmb_normalised(box);
  p.spots = r.gs;
  r.placement = cmb_at_box_centre(r.window, p.box);
  int largest = -1, target = -1, database_spot = -1;
  if (cmb_survey(r, &largest, &target, &database_spot) < 0) return -1;
  if (p.database_count > 1) return cmb_refuse("The box encloses more than 1 database spot; can't combine");
  // Both kinds want to be the target, so they may share a box only when they are the same spot.
  if (p.database_count == 1 && p.target_count > 0 && target != database_spot)
    return cmb_refuse("The box encloses a DB spot and a combine target; can't combine");
  if (p.target_count > 1) return cmb_refuse("The box encloses more than 1 combine target; can't combine");
  // n is the number of spots the combination would have, target included: 2 valid spots and 3
  // taken from elsewhere make 5. Each later refusal to include a spot lowers it, and below 2
  // nothing is combined.
  p.n = p.valid_count;
  if (p.outside_count > 0) {
    const std::string q =
        cmb_format("%s %d already-combined spot%s.", "The box encloses", p.outside_count, cmb_plural(p.outside_count));
    const char* const buttons[] = {"Include In\nNew Combination", "Leave\nAs Is"};
    const int answer = spot_edit_dialogs().mQuery(q.c_str(), nullptr, buttons, 2, &r.placement);
    if (answer == 0) {
      p.include = 1;
      p.n += p.outside_count;
    } else if (answer == 1) {
      p.include = 0;
    } else {
      return cmb_refuse(kCmbNoneCombined);
    }
  }
  if (p.n < 2) return cmb_refuse(kCmbFewer);
  // An existing target is kept as the target whatever the other quantities are; the quiet form
  // does not ask about it.
  if (p.target_count == 1) {
    if (r.questions) {
      const std::string q = cmb_format("%s%s\n%s\n", "Do you want to combine the new spot", p.n == 2 ? "" : "s",
                                       "into the existing combine target?");
      if (spot_edit_dialogs().mYesNo(q.c_str(), nullptr, &r.placement) != kSpotEditYes)
        return cmb_refuse(kCmbNoneCombined);
    }
    gsp_dialogs().mMessage("Combine using previous combine target");
    return cmb_finish(r, target);
  }
  if (p.database_count == 1 && r.questions) {
    const int answer = spot_edit_dialogs().mYesNo("Do you want to use the database spot\nas the new combine target?",
                                                  nullptr, &r.placement);
    if (answer == kSpotEditYes) {
      gsp_dialogs().mMessage("Combine using database spot as combine target");
      return cmb_finish(r, database_spot);
    }
    // A plain No goes on to another target with one spot fewer, while closing the question
    // abandons the combine.
    if (answer != kSpotEditNo) return cmb_refuse(kCmbNoneCombined);
    if (--p.n < 2) return cmb_refuse(kCmbFewer);
  }
  // With several keep spots none is proposed as the target; cmb_finish then asks about un-keeping
  // them.
  if (p.keep_count == 1) {
    if (r.questions) {
      if (spot_edit_dialogs().mYesNo("Do you want to use the keep spot\nas the new combine target?", nullptr,
                                     &r.placement) != kSpotEditYes)
        return cmb_refuse(kCmbNoneCombined);
      gsp_dialogs().mMessage("Combine using keep spot as combine target");
      return cmb_finish(r, p.keep_spot);
    }
    // The quiet form makes the keep spot the target only if it is also the largest valid spot.
    // Otherwise it has to ask, since joining another target would cost the spot its mark.
    if (p.keep_spot == largest) {
      gsp_dialogs().mMessage("Combine using keep spot as combine target");
      return cmb_finish(r, p.keep_spot);
    }
    const int answer =
        spot_edit_dialogs().mYesNo("Do you want to un-keep and combine\nthe keep spot?", nullptr, &r.placement);
    if (answer == kSpotEditYes) {
      p.unkeep = 1;
    } else if (answer == kSpotEditNo) {
      p.unkeep = 0;
      p.n -= p.keep_count;
    } else {
      return cmb_refuse(kCmbNoneCombined);
    }
    if (p.n < 2) return cmb_refuse(kCmbFewer);
  }
  if (!r.questions) return cmb_finish(r, largest);
  gsp_dialogs().mMessage(cmb_format("COMBINE: %d valid spots in box. Select target spot.", p.valid_count).c_str());
  // The hook runs before commands and is added while this one is already running, so it first
  // fires on a later combine, which then goes to cmb_second_step.
  fun_add_hook(&combine_target_hook, nullptr, FUN_HOOK_BEFORE, "combine target");
  p.hook_installed = true;
  if (r.window && r.window->gc) {
    vgc* g = r.window->gc;
    // The previous drawing colour is put back so that later drawing in this window is unaffected.
    const vgc_color before = vgi_set_color(g, kCmbPendingBoxColour);
    vgi_world_rect_r(g, p.box);
    vgi_restore_color(g, before);
  }
  return 0;
}

// The context of the four commands: the gel spots of a workset item.
bool cmb_begin(CommandRecord* command, CmbRun* r) {
  CommandContext* c = fun_check_context(command, kCmbContext);
  if (!c || !c->gel_spots || !c->gel_spots->item) return false;
  *r = CmbRun{command, c->mset, c->gel_spots, c->win, PlacementDesc{}, command->code == CMB_CMD_COMBINE};
  r->placement.mClear();
  place_centre_on(&r->placement, r->window);
  return true;
}

}  // namespace

int cmd_combine(CommandRecord* command) {
  CmbRun r{};
  if (!command || !cmb_begin(command, &r)) return -1;
  // The flag was set by the hook just before this call, and only while a target is awaited; any
  // other case starts with a new box.
  if (g_cmb.waiting_for_target && command->code == CMB_CMD_COMBINE) return cmb_second_step(r);
  return cmb_first_step(r);
}

// ---------------------------------------------------------------------------
// Uncombine, restore, cancel

int cmd_uncombine(CommandRecord* command) {
  CmbRun r{};
  if (!command || !cmb_begin(command, &r)) return -1;
  GelSpots* gs = r.gs;
  Crdbox box{};
  const GspRubberBand band = gsp_dialogs().mRubberBand(r.window, command->real, &box);
  int count = 0;
  Crdbox area{};
  if (band == GSP_BAND_CLICK) {
    const int spot = gsp_spot_at_cursor(command, GSP_VALID, true);
    if (spot < 0) return -1;
    if (!(gs->set[spot] & GSP_COMBINED)) return cmb_refuse("This is not a combined spot.");
    area = cmb_spot_box(gs, spot);
    // The area begins as the clicked point and grows to cover the whole combination, for the
    // redraw at the end.
    count = gsp_dissolve_combination(gs, spot, &area, false);
    cmb_audit(gs, command->code, cmb_point_details(gs, spot));
  } else if (band == GSP_BAND_BOX) {
    box = cmb_normalised(box);
    area = box;
    cmb_each_in_box(gs, box, [&](int j) {
      const uint32_t w = gs->set[j];
      if (!(w & GSP_COMBINED)) return;
      // Either a target in the box or a member whose target lies inside it frees the whole
      // combination, members outside the box included. Spots freed earlier in the walk are no
      // longer combined, so none is counted twice.
      if ((w & GSP_VALID) || gsp_combine_target_in_box(j, gs, box)) count += gsp_dissolve_combination(gs, j, &area, false);
    });
    cmb_audit(gs, command->code, cmb_box_details(box));
  } else {
    return cmb_refuse("No spots un-combined.");
  }
  gs->mSetChanged(true, kGspRedraw);
  cmb_mark_item_changed(gs);
  gsp_redraw_box_area(r.window, area);
  gsp_dialogs().mMessage(cmb_format("%d spot%s un-combined.", count, cmb_plural(count)).c_str());
  return 0;
}

int cmd_restore_spots(CommandRecord* command) {
  CmbRun r{};
  if (!command || !cmb_begin(command, &r)) return -1;
  GelSpots* gs = r.gs;
  Crdbox box{};
  const GspRubberBand band = gsp_dialogs().mRubberBand(r.window, command->real, &box);
  // Swaps the two state bits and nothing more: a match or keep mark lost when the spot was
  // cancelled does not come back.
  auto restore = [gs](int j) { gs->set[j] = (gs->set[j] & ~GSP_CANCELLED) | GSP_VALID; };
  int count = 0;
  if (band == GSP_BAND_BOX) {
    box = cmb_normalised(box);
    cmb_each_in_box(gs, box, [&](int j) {
      if (cmb_removed(gs->set[j]) || !(gs->set[j] & GSP_CANCELLED)) return;
      restore(j);
      ++count;
    });
    gsp_redraw_box_area(r.window, box);
    cmb_audit(gs, command->code, cmb_box_details(box));
  } else if (band == GSP_BAND_CLICK) {
    // Valid spots are searched as well, so that a click on an active spot is answered with an
    // alert; the count then stays 0.
    const int spot = gsp_spot_at_cursor(command, kCmbValidOrCancelled, true);
    if (spot < 0) return -1;
    if (gs->set[spot] & GSP_CANCELLED) {
      restore(spot);
      gsp_redraw_box_area(r.window, cmb_spot_box(gs, spot));
      cmb_audit(gs, command->code, cmb_point_details(gs, spot));
      count = 1;
    } else {
      const PlacementDesc p = cmb_at(r.window, gs->xcrd[spot], gs->ycrd[spot]);
      gsp_dialogs().mAlert(ALERT_ALERT, "The spot selected is already active.", nullptr, &p);
    }
  } else {
    return cmb_refuse("No spots have been restored.");
  }
  gsp_dialogs().mMessage(cmb_format("%d spot%s restored.", count, cmb_plural(count)).c_str());
  gs->mSetChanged(true, kGspRedraw);
  cmb_mark_item_changed(gs);
  return 0;
}

namespace {

// "Remove Added Spot" on an added master spot, run at the spot.
void cmb_remove_added(CmbRun& r, int j) {
  // Works on a copy, so the caller's command keeps the point the user clicked while the removal
  // runs at the spot's own centre.
  CommandRecord at = *r.command;
  at.real = {r.gs->xcrd[j], r.gs->ycrd[j]};
  if (r.window && r.window->gc) vgi_warp_cursor(r.window->gc, at.real.x, at.real.y);
  matching_tools_services().mRemoveAddedSpot(&at);
}

int cmb_cancel_click(CmbRun& r, int* count) {
  GelSpots* gs = r.gs;
  const int d = gsp_spot_at_cursor(r.command, GSP_VALID, true);
  if (d < 0) return -1;
  const PlacementDesc p = cmb_at(r.window, gs->xcrd[d], gs->ycrd[d]);
  const int gel = cmb_gel_of(r.experiment, gs);
  // Added spots of the master are removed instead of cancelled, and those of a member gel are
  // refused. Outside an experiment an added spot is treated like any other.
  if ((gs->set[d] & GSP_ADDED) && gel >= 0) {
    if (gel > 0) {
      gsp_dialogs().mAlert(ALERT_ALERT, "This is an added spot.", nullptr, &p);
      return cmb_refuse(kCmbNoneCancelled);
    }
    if (spot_edit_dialogs().mYesNo("This is an added spot.", "Do you want to remove it ?", &p) != kSpotEditYes)
      return cmb_refuse(kCmbNoneCancelled);
    cmb_remove_added(r, d);
    *count = 0;
    return 0;
  }
  if (gs->set[d] & kCmbDatabaseMask) {
    std::string text = "This spot can not be cancelled.\nIt is marked: ";
    gsp_append_set_names(text, gs, d, kCmbDatabaseMask);
    gsp_dialogs().mAlert(ALERT_ALERT, text.c_str(), nullptr, &p);
    return cmb_refuse(kCmbNoneCancelled);
  }
  Crdbox area = cmb_spot_box(gs, d);
  bool combination = false;
  if (gs->set[d] & GSP_COMBINED) {
    if (spot_edit_dialogs().mYesNo("This spot is combined.", "Do you want to cancel it ?", &p) != kSpotEditYes)
      return cmb_refuse(kCmbNoneCancelled);
    *count = gsp_dissolve_combination(gs, d, &area, true);
    combination = true;
  }
  if (gs->set[d] & kCmbKeep) {
    if (spot_edit_dialogs().mYesNo("This is a 'keep' spot.", "Do you want to cancel it ?", &p) != kSpotEditYes)
      return cmb_refuse(kCmbNoneCancelled);
    gs->set[d] &= ~kCmbKeep;
    if (r.window) skel_redraw_all(r.window);
  }
  cmb_unmatch(r.experiment, gel, d);
  cmb_cancel_spot(gs, d);
  // The dissolved combination counted the spot already.
  if (!combination) *count = 1;
  cmb_audit(gs, r.command->code, cmb_point_details(gs, d));
  gsp_redraw_box_area(r.window, area);
  return 0;
}

// One of the box questions: the pressed button, -1 for Stop or a close.
int cmb_box_question(CmbRun& r, const std::string& text, const char* const* buttons, int count) {
  const int answer = spot_edit_dialogs().mQuery(text.c_str(), nullptr, buttons, count, &r.placement);
  // The last button is always Stop: with three buttons 0 and 1 are passed on, while 2 and a
  // negative answer give -1.
  return answer >= 0 && answer < count - 1 ? answer : -1;
}

int cmb_cancel_box(CmbRun& r, Crdbox box, int* count) {
  GelSpots* gs = r.gs;
  box = cmb_normalised(box);
  r.placement = cmb_at_box_centre(r.window, box);
  int members = 0, keeps = 0, databases = 0;
  // First pass: it only counts, so the questions can be asked before any spot is changed and a
  // Stop leaves the gel as it was.
  cmb_each_in_box(gs, box, [&](int j) {
    const uint32_t w = gs->set[j];
    if (cmb_removed(w)) return;
    if ((w & GSP_COMBINED) && !(w & GSP_VALID) && gsp_combine_target_in_box(j, gs, box)) ++members;
    if (w & kCmbKeep) ++keeps;
    if (w & kCmbDatabaseMask) ++databases;
  });
  bool cancel_combinations = false, cancel_keeps = false;
  if (members > 0) {
    const char* const buttons[] = {"Un-combine\nand\nCancel", "Leave as is", "Stop"};
    const int a = cmb_box_question(
        r, cmb_format("%s %d %s%s.\n", "The cancel box encloses", members, "combined spot", cmb_plural(members)),
        buttons, 3);
    if (a < 0) return cmb_refuse(kCmbNoneCancelled);
    cancel_combinations = a == 0;
  }
  if (keeps > 0) {
    const char* const buttons[] = {"Cancel\nKeep Spots", "Do Not\nCancel\nKeep Spots", "Stop"};
    const int a = cmb_box_question(
        r, cmb_format("%s %d 'keep' spot%s.\n", "The cancel box encloses", keeps, cmb_plural(keeps)), buttons, 3);
    if (a < 0) return -1;
    cancel_keeps = a == 0;
  }
  if (databases > 0) {
    const char* const buttons[] = {"Continue", "Stop"};
    const int a = cmb_box_question(r,
                                   cmb_format("%s %d database spot%s\n%s.", "The cancel box encloses", databases,
                                              cmb_plural(databases), "which will not be cancelled."),
                                   buttons, 2);
    if (a < 0) return cmb_refuse(kCmbNoneCancelled);
  }
  if (gsp_count_in_real_box(gs, box, GSP_VALID) == 0) {
    gsp_dialogs().mAlert(ALERT_ALERT, "There are no spots in the box.", nullptr, &r.placement);
    return cmb_refuse(kCmbNoneCancelled);
  }
  if (!gsp_confirm_in_box(r.window, r.window ? r.window->gc : nullptr, box, "cancel all crosshairs", &r.placement))
    return cmb_refuse(kCmbNoneCancelled);
  // Pushed after the last early return, so the pop at the end is always reached.
  vgi_busy_cursor();
  const int gel = cmb_gel_of(r.experiment, gs);
  Crdbox area = box;
  cmb_each_in_box(gs, box, [&](int j) {
    uint32_t& w = gs->set[j];
    if (cmb_removed(w) || (w & kCmbDatabaseMask)) return;
    if (w & GSP_ADDED) {
      // Added spots can be removed only in the master gel; elsewhere they are left alone, even
      // though the box encloses them.
      if (gel != 0) return;
      const PlacementDesc p = cmb_at(r.window, gs->xcrd[j], gs->ycrd[j]);
      if (spot_edit_dialogs().mYesNo("This is an added spot.", "Do you want to remove it ?", &p) == kSpotEditYes) {
        cmb_remove_added(r, j);
        ++*count;
      }
      return;
    }
    if (w & GSP_COMBINED) {
      // Agreed combinations are cancelled whole at the first of their spots met, so one of three
      // spots adds 3 to the count at once. A combined spot whose target is not inside the box
      // stays.
      if (cancel_combinations && gsp_combine_target_in_box(j, gs, box))
        *count += gsp_dissolve_combination(gs, j, &area, true);
      return;
    }
    if (w & kCmbKeep) {
      if (!cancel_keeps) return;
      w &= ~kCmbKeep;
    }
    // Also passes over members cancelled with their combination earlier in this walk, which are no
    // longer valid and have been counted.
    if (!(w & GSP_VALID)) return;
    cmb_unmatch(r.experiment, gel, j);
    cmb_cancel_spot(gs, j);
    ++*count;
  });
  gsp_redraw_box_area(r.window, area);
  vgi_pop_cursor();
  cmb_audit(gs, r.command->code, cmb_box_details(box));
  return 0;
}

}  // namespace

int cmd_cancel_spots(CommandRecord* command) {
  CmbRun r{};
  if (!command || !cmb_begin(command, &r)) return -1;
  Crdbox box{};
  const GspRubberBand band = gsp_dialogs().mRubberBand(r.window, command->real, &box);
  int count = 0;
  if (band == GSP_BAND_CANCELLED) return cmb_refuse(kCmbNoneCancelled);
  const int result = band == GSP_BAND_CLICK ? cmb_cancel_click(r, &count) : cmb_cancel_box(r, box, &count);
  // Refusals have shown their own message by now, so the total is reported only for a completed
  // run.
  if (result < 0) return -1;
  gsp_dialogs().mMessage(cmb_format("%d spot%s cancelled.", count, cmb_plural(count)).c_str());
  r.gs->mSetChanged(true, kGspRedraw);
  return 0;
}

void cmb_install_commands() {
  skel_add_command_handler({CMB_CMD_CANCEL_SPOTS, &cmd_cancel_spots, 0});
  skel_add_command_handler({CMB_CMD_RESTORE_SPOTS, &cmd_restore_spots, 0});
  // Both combine commands share one handler, which tells them apart by the command code.
  skel_add_command_handler({CMB_CMD_COMBINE, &cmd_combine, 0});
  skel_add_command_handler({CMB_CMD_COMBINE_QUIET, &cmd_combine, 0});
  skel_add_command_handler({CMB_CMD_UNCOMBINE, &cmd_uncombine, 0});
}
