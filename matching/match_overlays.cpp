/*
 * Draws the landmark and unmatched-spot layers on an experiment's gel windows, compares the
 * matching of two related experiments, and runs the panel that removes, cancels or restores
 * unmatched spots. A command checks its context, installs a layer and redraws the window; the
 * layer's draw routine finds the spots through the member's match list and leaves its counts in
 * the layer's parameters. The panel instead works through the GSP_EDIT_SET flag: mCountUnmatched
 * sets it, the marks handler draws the flagged spots, and remove and cancel act on them. The flags
 * therefore have to be recounted after a change to the spots or a switch to or from restore.
 */
#include "matching/match_overlays.h"

#include <algorithm>
#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "foundation/exceptions.h"
#include "matching/match_comparison.h"
#include "matching/match_display_experiment.h"
#include "matching/match_symbols.h"
#include "matching/spot_match_list.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "shell/help_engine.h"
#include "shell/questions.h"
#include "viewing/match_symbols.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/fonts.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"
#include "workset/items/spot_marks.h"
#include "workset/items/wsitem.h"

namespace {

constexpr uint32_t kMovMarkContext = CTX_MEMBER_MATCHED | CTX_MASTER_SPOTS | CTX_MASTER_IMAGE | CTX_MASTER_SET;
constexpr uint32_t kMovRemoveContext = CTX_MASTER_SET | CTX_MSET_LOADED;
constexpr uint32_t kMovCompareContext = CTX_MEMBER_MATCHED | CTX_NOT_MASTER_WINDOW | CTX_MASTER_SPOTS |
                                        CTX_MASTER_IMAGE | CTX_MASTER_SET;
constexpr const char* kMovNotMatched = "This gel is not matched.";
// The modifier keys that pick the comparison's form.
constexpr uint32_t kMovKeyShift = 0x1, kMovKeyControl = 0x4, kMovKeyAlt = 0x8;
constexpr float kMovLandmarkTextSize = 0.4f;
// The audit event kind of spot edits and the command that quantifies them.
constexpr int kMovAuditSpotEdits = 401;
constexpr int32_t kMovQuantifyEditedSpots = 3025;
constexpr int16_t kMovDetectStatusEdited = 1;
constexpr int kMovListRows = 10;
constexpr int kMovListChars = 40;
constexpr int kMovNameChars = 34;
constexpr int kMovCountChars = 6;
constexpr int32_t kMovActionGroup = 1;
constexpr int32_t kMovButtonGroup = 1;
constexpr int kMovButtonMargin = 6;
// Spots that test positive for these flags are not counted as unmatched by the panel, while the
// unmatched layer has no such exclusion. The panel's count for a member can thus be lower than the
// total the layer reports.
constexpr uint32_t kMovPanelSpotMask = GSP_COMBINED | kGspProtectedMask;

const CGspSymbolFormat kMovUnmatchedFormat{GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE, MATCH_TAG_UNMATCHED};
// Drawn over the ellipse of kMovUnmatchedFormat, not in place of it, for spots flagged
// GSP_MANUALLY_UNMATCHED.
const CGspSymbolFormat kMovManualFormat{GSP_SYMBOL_CROSS, GSP_STYLE_THICK, MATCH_TAG_UNMATCHED};

// The panel's constructor enters itself here and its destructor clears the entry, but only if it
// still points to that same panel.
struct MovState {
  UnmatchedSpotsPanel* open_panel = nullptr;
};
MovState g_mov;

int mov_param(const SymbolFlags* r, int k) { return r->rest[k]; }

// Whether the spot's centre lies in the part of the gel the vgc shows.
bool mov_in_view(const GelSpots* gs, int j, const Crdbox& view) {
  float x = gs->xcrd[j], y = gs->ycrd[j];
  // The two corners of the view may come in either order, so each axis is sorted first. With
  // first.y = 500 and last.y = 100, a spot at y = 300 is inside. Spots exactly on the border count
  // as inside.
  return x >= std::min(view.first.x, view.last.x) && x <= std::max(view.first.x, view.last.x) &&
         y >= std::min(view.first.y, view.last.y) && y <= std::max(view.first.y, view.last.y);
}

// The landmark letter of master spot d: with a member, its own list; else
// the first member whose list gives it a valid partner.
bool mov_master_landmark(MatchSet* e, int member, int d) {
  // Separates "not a landmark" from "this member cannot tell". decided stays false when the member
  // has no spots, no list or no valid partner for d, and then the false result carries no
  // information.
  auto is_landmark_in = [&](int m, bool* decided) {
    GelSpots* spots = mset_member_spots(e, m);
    SpotMatchList* list = mset_master_list(e, m);
    *decided = false;
    if (!spots || !list || !spots->mIsValidSpot(list->mGetMatch(d))) return false;
    *decided = true;
    return list->mIsLandmark(d);
  };
  bool decided;
  if (member > 0) return is_landmark_in(member, &decided);
  // The first member that can decide settles the answer, even with a no. If member 1 has no
  // partner for d, member 2 has one that is no landmark and member 3 has a landmark, the result is
  // false and member 3 is not asked.
  for (int m = 1, n = mset_member_count(e); m <= n; ++m) {
    bool lm = is_landmark_in(m, &decided);
    if (decided) return lm;
  }
  return false;
}

void mov_title(Gvrwin* window, vgc* g, int tag, const char* text) { gvrwin_draw_text_line(window, g, tag, text, 1); }

// Gives "1 spot", but "0 spots" and "2 spots". It only appends an s, so the noun must form its
// plural that way.
std::string mov_plural(int n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

const char* mov_action_verb(int action) {
  switch (action) {
    case UNMATCHED_ACTION_CANCEL: return "cancel";
    case UNMATCHED_ACTION_RESTORE: return "restore";
    default: return "remove";
  }
}

const char* mov_action_done(int action) {
  switch (action) {
    case UNMATCHED_ACTION_CANCEL: return "canceled";
    case UNMATCHED_ACTION_RESTORE: return "restored";
    default: return "removed";
  }
}

// The windows of the experiment display's group that show gel spots: the
// gel windows, with the group of the master's window.
std::vector<Gvrwin*> mov_experiment_windows(MatchSet* e) {
  // The group can hold windows that do not belong to the experiment, so callers that need only its
  // gels must check with mset_member_of_window, as mInstallMarks does.
  std::vector<Gvrwin*> out;
  Gvrwin* master = mset_gel_window(e, 0);
  if (WindowGroup* g = master ? master->mGetGroup() : nullptr)
    for (int i = 0; i < g->mCount(); ++i)
      if (Gvrwin* w = g->mMember(i)) out.push_back(w);
  // Starts at 0 to take in the master's own window when it has no group. The search keeps out
  // windows the group already supplied, which would otherwise be refreshed twice.
  for (int m = 0, n = mset_member_count(e); m <= n; ++m)
    if (Gvrwin* w = mset_gel_window(e, m); w && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

}  // namespace

// ---- layers ----

SymbolFlags* match_install_layer(Gvrwin* window, MatchSet* experiment, uint32_t bit, int gel, int member) {
  // Gel 0 stands for the master and selects the master routine; other numbers select the member
  // routine. The bit is compared for equality, so a combination of layer bits finds no routine and
  // yields null.
  symflags_routine routine = nullptr;
  if (bit == kMatchLayerLandmarks) routine = gel == 0 ? draw_master_landmarks : draw_member_landmarks;
  if (bit == kMatchLayerUnmatched) routine = gel == 0 ? draw_master_unmatched : draw_member_unmatched;
  if (!routine) return nullptr;
  SymbolFlags* r = image_set_symbol_flags(window, bit, kMatchLayerCompanions, routine, 0);
  if (!r) return nullptr;
  r->experiment = experiment;
  r->rest[MLAYER_MEMBER] = member;
  r->rest[MLAYER_GEL] = gel;
  // The counts start at zero and are filled by the draw routine, so they mean nothing until the
  // window has been redrawn.
  r->rest[MLAYER_TOTAL] = r->rest[MLAYER_IN_WINDOW] = 0;
  return r;
}

// MLAYER_MEMBER decides whose landmarks appear: a positive member limits them to that member's
// list, and -1 lets the first member with a valid partner decide for each spot.
void draw_master_landmarks(Gvrwin* window, vgc* g, SymbolFlags* r, const Imgbox& pixels) {
  GelSpots* master = r ? mset_master_spots(r->experiment) : nullptr;
  if (!master || !g) return;
  vgi_set_font_by_size(g, 0, kMovLandmarkTextSize);
  int count = 0;
  match_for_valid_spots_in(master, match_area_of(g, &pixels), [&](int d) {
    if (!mov_master_landmark(r->experiment, mov_param(r, MLAYER_MEMBER), d)) return;
    const CRealPoint at = master->mGetSpotPosition(d);
    draw_landmark_symbol(g, at.m_x, at.m_y, static_cast<unsigned char>(spot_match_letter(d)));
    ++count;
  });
  // Both counts get the same number because only spots inside the drawn area are visited. The
  // unmatched routines walk the whole gel and can tell the two apart.
  r->rest[MLAYER_TOTAL] = r->rest[MLAYER_IN_WINDOW] = count;
  char text[64];
  std::snprintf(text, sizeof text, "Landmarks. Count = %d", count);
  mov_title(window, g, MATCH_TAG_LETTER, text);
}

// Works from the member's side: each valid member spot b is led back through the reverse match to
// its master spot c, and the landmark state is looked up under c.
void draw_member_landmarks(Gvrwin* window, vgc* g, SymbolFlags* r, const Imgbox& pixels) {
  if (!r || !g) return;
  int member = mov_param(r, MLAYER_GEL);
  GelSpots* spots = mset_member_spots(r->experiment, member);
  GelSpots* master = mset_master_spots(r->experiment);
  SpotMatchList* list = mset_master_list(r->experiment, member);
  if (!spots || !master || !list) return;
  vgi_set_font_by_size(g, 0, kMovLandmarkTextSize);
  int count = 0;
  match_for_valid_spots_in(spots, match_area_of(g, &pixels), [&](int b) {
    int c = list->mGetReverseMatch(b);
    // The validity test comes first, so a spot without a valid master partner is dropped before
    // its number is used to ask the list.
    if (!master->mIsValidSpot(c) || !list->mIsLandmark(c)) return;
    const CRealPoint at = spots->mGetSpotPosition(b);
    // The letter comes from the master spot, not from b, so that both partners carry the same
    // letter in the two windows.
    draw_landmark_symbol(g, at.m_x, at.m_y, static_cast<unsigned char>(spot_match_letter(c)));
    ++count;
  });
  r->rest[MLAYER_TOTAL] = r->rest[MLAYER_IN_WINDOW] = count;
  char text[64];
  std::snprintf(text, sizeof text, "Landmarks. Count = %d", count);
  mov_title(window, g, MATCH_TAG_LETTER, text);
}

void draw_member_unmatched(Gvrwin* window, vgc* g, SymbolFlags* r, const Imgbox&) {
  if (!r || !g) return;
  int member = mov_param(r, MLAYER_GEL);
  GelSpots* spots = mset_member_spots(r->experiment, member);
  GelSpots* master = mset_master_spots(r->experiment);
  SpotMatchList* list = mset_master_list(r->experiment, member);
  if (!spots || !master || !list) return;
  int total = 0, shown = 0;
  const Crdbox view = g->world_box;
  for (int j = 0; j < spots->totspots; ++j) {
    // A partner that exists but is no longer a valid master spot counts as no partner, so its
    // member spot is shown as unmatched.
    if (!spots->mIsValidSpot(j) || master->mIsValidSpot(list->mGetReverseMatch(j))) continue;
    // Counted before the view test, so the total covers the whole gel. With 40 unmatched spots of
    // which 12 are in view, total is 40 and shown is 12.
    ++total;
    if (!mov_in_view(spots, j, view)) continue;
    gsp_draw_spot_symbol(g, spots, j, kMovUnmatchedFormat);
    if (spots->mTestSpotFlags(j, GSP_MANUALLY_UNMATCHED)) gsp_draw_spot_symbol(g, spots, j, kMovManualFormat);
    ++shown;
  }
  r->rest[MLAYER_TOTAL] = total;
  r->rest[MLAYER_IN_WINDOW] = shown;
  mov_title(window, g, MATCH_TAG_UNMATCHED, "Unmatched spots.");
}

void draw_master_unmatched(Gvrwin* window, vgc* g, SymbolFlags* r, const Imgbox&) {
  GelSpots* master = r ? mset_master_spots(r->experiment) : nullptr;
  if (!master || !g) return;
  int total = 0, shown = 0;
  const Crdbox view = g->world_box;
  for (int i = 0; i < master->totspots; ++i) {
    if (!master->mIsValidSpot(i)) continue;
    int asked = 0;
    char symbol;
    // A spot is left out when some member matches it, and also when no member could be asked:
    // without any usable match list, every master spot would otherwise be marked as unmatched.
    if (master_spot_member_symbol(&asked, &symbol, r->experiment, master, i) || asked == 0) continue;
    ++total;
    if (!mov_in_view(master, i, view)) continue;
    gsp_draw_spot_symbol(g, master, i, kMovUnmatchedFormat);
    ++shown;
  }
  r->rest[MLAYER_TOTAL] = total;
  r->rest[MLAYER_IN_WINDOW] = shown;
  mov_title(window, g, MATCH_TAG_UNMATCHED, "Unmatched spots.");
}

// Stops at the first member with a valid partner for master spot i, so on success count is the
// number examined up to and including that one. If member 1 has no partner, member 2 has no list
// and member 3 matches, count is 2. Without a match it is the number of all usable members, and
// symbol is the spot's own letter. Both outputs may be null.
bool master_spot_member_symbol(int* count, char* symbol, MatchSet* e, const GelSpots* spots, int i) {
  int examined = 0;
  for (int m = 1, n = mset_member_count(e); m <= n; ++m) {
    GelSpots* member = mset_member_spots(e, m);
    SpotMatchList* list = mset_master_list(e, m);
    if (!member || !list) continue;
    // Members the spots were derived from are neither asked nor counted. A null spots argument
    // turns this exclusion off.
    if (spots && spots->mIsDerivedFrom(*member)) continue;
    ++examined;
    if (member->mIsValidSpot(list->mGetMatch(i))) {
      if (count) *count = examined;
      if (symbol) *symbol = list->mGetMatchSymbol(i);
      return true;
    }
  }
  if (count) *count = examined;
  if (symbol) *symbol = spot_match_letter(i);
  return false;
}

// ---- commands ----

int cmd_mark_landmarks(CommandRecord* request) {
  CommandContext* c = fun_check_context(request, kMovMarkContext);
  if (!c) return -1;
  MatchSet* e = c->mset;
  int member = mset_member_of_window(e, c->win);
  if (member < 0) return -1;
  // From the master window the landmarks of all members are wanted: the master layer gets -1 as
  // its member, and each member window in the group that has a match list gets its own layer.
  if (member == 0) {
    match_install_layer(c->win, e, kMatchLayerLandmarks, 0, -1);
    gvrwin_redraw_window(c->win, c->gel_spots);
    if (c->group)
      for (int k = 0; k < c->group->mCount(); ++k) {
        Gvrwin* w = c->group->mMember(k);
        // The command's own window is mapped to -1 because it has been drawn already. The test
        // below then drops it together with windows outside the experiment and any further master
        // window.
        int m = w == c->win ? -1 : mset_member_of_window(e, w);
        if (m <= 0 || !mset_master_list(e, m)) continue;
        match_install_layer(w, e, kMatchLayerLandmarks, m, m);
        gvrwin_redraw_window(w, mset_spots_of_window(e, w));
      }
    return 0;
  }
  if (!mset_master_list(e, member)) {
    app_commands().mAlert(ALERT_ERROR, kMovNotMatched, nullptr, c->win);
    return -1;
  }
  // From a member window the master's layer is narrowed to this member, so both windows show the
  // landmarks of the same match list. The master window may be closed; the member is still drawn.
  if (Gvrwin* mw = mset_gel_window(e, 0)) {
    match_install_layer(mw, e, kMatchLayerLandmarks, 0, member);
    gvrwin_redraw_window(mw, mset_master_spots(e));
  }
  match_install_layer(c->win, e, kMatchLayerLandmarks, member, member);
  gvrwin_redraw_window(c->win, c->gel_spots);
  return 0;
}

int cmd_mark_unmatched(CommandRecord* request) {
  CommandContext* c = fun_check_context(request, kMovMarkContext);
  if (!c) return -1;
  MatchSet* e = c->mset;
  int member = mset_member_of_window(e, c->win);
  if (member < 0) return -1;
  SymbolFlags* r = nullptr;
  if (member == 0) {
    r = match_install_layer(c->win, e, kMatchLayerUnmatched, 0, -1);
  } else {
    if (!mset_member_spots(e, member) || !mset_master_list(e, member)) {
      app_commands().mAlert(ALERT_ERROR, kMovNotMatched, nullptr, c->win);
      return -1;
    }
    if (Gvrwin* mw = mset_gel_window(e, 0)) {
      // The member is -1 here, unlike in cmd_mark_landmarks, because draw_master_unmatched does
      // not read it: a master spot is unmatched only when no member that could be asked matches
      // it.
      match_install_layer(mw, e, kMatchLayerUnmatched, 0, -1);
      gvrwin_redraw_window(mw, mset_master_spots(e));
    }
    r = match_install_layer(c->win, e, kMatchLayerUnmatched, member, member);
  }
  gvrwin_redraw_window(c->win, c->gel_spots);
  // Must follow the redraw, since installing the layer set both counts to zero and the draw
  // routine fills them in. The numbers are those of the window the command was given in.
  if (r) skel_msgf("Total unmatched spots = %d, in window = %d", r->rest[MLAYER_TOTAL], r->rest[MLAYER_IN_WINDOW]);
  return 0;
}

int cmd_remove_unmatched_spots(CommandRecord* request) {
  CommandContext* c = fun_check_context(request, kMovRemoveContext);
  if (!c) return -1;
  if (ctx_experiment_services().mTreeLevel(c->mset) >= CTX_HIGHER_TREE_LEVEL) {
    app_commands().mAlert(ALERT_ERROR, "Remove Unmatched Spots not valid\nin higher level Experiments.", nullptr,
                          c->win);
    return -1;
  }
  // A second request raises the panel that is already open. Two panels on the same gels would
  // overwrite each other's GSP_EDIT_SET flags.
  if (UnmatchedSpotsPanel* open = UnmatchedSpotsPanel::mOpen()) {
    open->mRaiseWindow();
    return 0;
  }
  auto* panel = new UnmatchedSpotsPanel(c->mset, request->code);
  panel->mShowDefault();
  return 0;
}

int cmd_match_comparison(CommandRecord* request) {
  CommandContext* c = fun_check_context(request, kMovCompareContext);
  if (!c) return -1;
  MatchSet* e = c->mset;
  if (!c->win) return -1;
  int member = mset_member_of_window(e, c->win);
  // The experiment of the same name and numbers beside this one, and in it
  // the same member (both share the master's and the members' gel spots).
  Wsitem* item = match_display_services().mExperimentItem(e);
  Wsitem* other_item = item ? item->mFindRelated(CTX_KIND_EXPERIMENT, 0, 0) : nullptr;
  MatchSet* other = other_item ? ctx_experiment_services().mItemMatchSet(other_item) : nullptr;
  GelSpots* spots = mset_member_spots(e, member);
  GelSpots* other_spots = mset_member_spots(other, member);
  if (!other || !spots || !other_spots) {
    app_commands().mAlert(ALERT_ERROR, "Item not found in other Experiment.", nullptr, c->win);
    return -1;
  }
  // Alt is tested before Control, so Alt with Control gives the report. Both forms use a temporary
  // comparison and return before the one shown in the windows is replaced; Shift only sets
  // m_alternate on the lasting one.
  uint32_t keys = gfx_modifier_state();
  if (keys & kMovKeyAlt) {
    MatchComparison(e, other, spots, other_spots).mReport(c->win);
    return 0;
  }
  if (keys & kMovKeyControl) {
    if (c->win && c->win->gc) MatchComparison(e, other, spots, other_spots).mDrawOffsetView(c->win, c->win->gc, 0);
    return 0;
  }
  Gvrwin* other_window = mset_gel_window(other, member);
  // A new comparison replaces the one the windows showed.
  match_comparison_remove_all(c->win);
  match_comparison_remove_all(other_window);
  auto* comparison = new MatchComparison(e, other, spots, other_spots);
  comparison->m_alternate = (keys & kMovKeyShift) != 0;
  match_comparison_install(c->win, comparison, 0);
  // Both windows share one comparison object, and the last argument tells the sides apart: 0 for
  // this experiment, 1 for the other. When both experiments show the member in the same window it
  // is installed there once, as side 0.
  if (other_window && other_window != c->win) match_comparison_install(other_window, comparison, 1);
  for (Gvrwin* w : {c->win, other_window})
    if (w) gvrwin_refresh_display(w);
  return 0;
}

// ---- the unmatched spots of a member ----

bool unmatched_spot_is_unmatched(MatchSet* e, int member, int j) {
  GelSpots* spots = mset_member_spots(e, member);
  GelSpots* master = mset_master_spots(e);
  SpotMatchList* list = mset_master_list(e, member);
  if (!spots || !master || !list || !spots->mIsValidSpot(j) || spots->mTestSpotFlags(j, kMovPanelSpotMask))
    return false;
  return !master->mIsValidSpot(list->mGetReverseMatch(j));
}

// The two flags count only as a pair, which is what mCancelMember sets. A spot with GSP_CANCELLED
// alone is not offered for restoring.
bool unmatched_spot_is_cancelled(const GelSpots* spots, int j) {
  return spots && spots->mTestSpotFlags(j, GSP_CANCELLED) && spots->mTestSpotFlags(j, GSP_MATCHED);
}

std::string unmatched_confirm_text(int action, int members) {
  return std::string("Confirm ") + mov_action_verb(action) + " spots in " + mov_plural(members, "member");
}

std::string unmatched_done_text(int action, int spots, int members) {
  return mov_plural(spots, "spot") + " " + mov_action_done(action) + " in " + mov_plural(members, "member");
}

UnmatchedSpotsPanel::UnmatchedSpotsPanel(MatchSet* experiment, int32_t command)
    : m_experiment(experiment), m_command(command) {
  if (Wsitem* item = match_display_services().mExperimentItem(experiment)) mAttachItem(item);
  // The count comes before the marks because the marks handler draws whatever carries GSP_EDIT_SET
  // at that moment.
  mCountUnmatched();
  mInstallMarks();
  g_mov.open_panel = this;
}

UnmatchedSpotsPanel::~UnmatchedSpotsPanel() {
  // The draw handlers hold a pointer to this panel, so they must be gone before it is. The flags
  // are cleared next so that the spots do not stay marked for editing after the panel has closed.
  mRemoveMarks();
  for (int m = 1, n = mset_member_count(m_experiment); m <= n; ++m)
    if (GelSpots* s = mset_member_spots(m_experiment, m)) s->mClearSetBits(GSP_EDIT_SET);
  m_list.reset();
  mDetachItem();
  if (g_mov.open_panel == this) g_mov.open_panel = nullptr;
}

UnmatchedSpotsPanel* UnmatchedSpotsPanel::mOpen() { return g_mov.open_panel; }

// Rebuilds both counts and the GSP_EDIT_SET flags from the current matches. Each member gets an
// entry, zero if it has no spots or no list, so member m is found at index m - 1.
void UnmatchedSpotsPanel::mCountUnmatched() {
  m_unmatched.clear();
  m_cancelled.clear();
  // In the constructor this is thrown before the panel is entered in g_mov, so mOpen does not
  // return a panel that failed to build.
  if (!mset_master_spots(m_experiment)) throw CTLException("HA");
  for (int m = 1, n = mset_member_count(m_experiment); m <= n; ++m) {
    GelSpots* spots = mset_member_spots(m_experiment, m);
    int unmatched = 0, cancelled = 0;
    if (spots) {
      spots->mClearSetBits(GSP_EDIT_SET);
      if (mset_master_list(m_experiment, m))
        for (int j = 0; j < spots->totspots; ++j) {
          if (unmatched_spot_is_cancelled(spots, j)) {
            ++cancelled;
            // Both kinds are counted whatever the action, but only the kind the action works on is
            // flagged. With 5 unmatched and 2 cancelled spots, restore flags the 2 and the other
            // actions flag the 5.
            if (m_action == UNMATCHED_ACTION_RESTORE) spots->mSetSpotFlags(j, GSP_EDIT_SET);
          } else if (unmatched_spot_is_unmatched(m_experiment, m, j)) {
            ++unmatched;
            if (m_action != UNMATCHED_ACTION_RESTORE) spots->mSetSpotFlags(j, GSP_EDIT_SET);
          }
        }
    }
    m_unmatched.push_back(unmatched);
    m_cancelled.push_back(cancelled);
  }
}

// Members are numbered from 1, the vector from 0. A number outside the counted members, such as
// the master's 0, gives 0.
int UnmatchedSpotsPanel::mUnmatchedCount(int m) const {
  return m >= 1 && m <= int(m_unmatched.size()) ? m_unmatched[size_t(m - 1)] : 0;
}

int UnmatchedSpotsPanel::mCancelledCount(int m) const {
  return m >= 1 && m <= int(m_cancelled.size()) ? m_cancelled[size_t(m - 1)] : 0;
}

void UnmatchedSpotsPanel::mBuildMemberList() {
  std::vector<std::pair<int, std::string>> rows;
  for (int m = 1, n = mset_member_count(m_experiment); m <= n; ++m) {
    // Members without a window get no row, so row and member numbers can differ. With members 1 to
    // 3 and no window for member 2, rows 0 and 1 carry the data 1 and 3; mApply reads the member
    // from that data.
    if (!mset_gel_window(m_experiment, m)) continue;
    int count = m_action == UNMATCHED_ACTION_RESTORE ? mCancelledCount(m) : mUnmatchedCount(m);
    rows.emplace_back(m, match_display_services().mGelName(m_experiment, m) + "\t" + std::to_string(count));
  }
  // The rows of a list on screen keep their places, selection and scroll;
  // only their texts change.
  if (m_list && m_list->mRowCount() == int(rows.size())) {
    for (int r = 0; r < int(rows.size()); ++r) {
      m_list->mSetRowText(r, rows[size_t(r)].second.c_str());
      m_list->mSetRowData(r, rows[size_t(r)].first);
    }
    if (m_list->mIsBuilt()) m_list->mRebuildRows();
    return;
  }
  m_list = std::make_unique<CMultiSelectList>(this, kList, kMovListRows, kMovListChars, true, 0);
  m_list->mSetFixedHeader(true);
  m_list->mSetHeaderRow(true);
  m_list->mSetFont(0);
  m_list->mAddColumn(kMovNameChars, "Name");
  m_list->mAddColumn(kMovCountChars, "Count");
  for (auto& [m, text] : rows) m_list->mAddRowWithData(text.c_str(), 0, m);
}

// The radio buttons use the action codes as their control idents. That lets mOnControlEvent pass
// the ident straight to mSetAction and mUpdateControls check the button whose ident equals
// m_action, so the codes must not collide with the panel's other idents.
void UnmatchedSpotsPanel::mBuildControls() {
  mSetTitleFromCommand(m_command);
  PanelBuilder root(this);
  PanelBuilder select = root.mAddTitledFrame(kSelectFrame, ROW_NEW, "Select Members", 0);
  PanelBuilder list_frame = select.mAddFrame(kListFrame, ROW_NEW);
  mBuildMemberList();
  m_list->mBuildControls(list_frame, ROW_NEW);
  PanelBuilder buttons = select.mAddFrame(kButtonFrame, ROW_NEW);
  buttons.mAddStyledButton(kSelectAll, ROW_NEW, "Select All", kMovButtonGroup, 0, 0);
  buttons.mAddStyledButton(kClearAll, ROW_SAME, "Clear All", kMovButtonGroup, 0, 0);
  PanelBuilder action = root.mAddTitledFrame(kActionFrame, ROW_NEW, "Action", 0);
  action.mAddRadioButton(UNMATCHED_ACTION_REMOVE, ROW_NEW, "Remove unmatched spots", kMovActionGroup, 0);
  action.mAddRadioButton(UNMATCHED_ACTION_CANCEL, ROW_NEW, "Cancel unmatched spots", kMovActionGroup, 0);
  action.mAddRadioButton(UNMATCHED_ACTION_RESTORE, ROW_NEW, "Restore unmatched spots", kMovActionGroup, 0);
  PanelBuilder end = root.mAddFrame(kApplyFrame, ROW_NEW);
  end.mAddApplyButton(kApply, ROW_NEW, kMovButtonGroup, kMovButtonMargin);
  end.mAddDoneButton(kDone, ROW_SAME, kMovButtonGroup, kMovButtonMargin);
  end.mAddHelpButton(kHelp, ROW_SAME, kMovButtonGroup, kMovButtonMargin);
}

void UnmatchedSpotsPanel::mAfterOpen() {
  if (m_list && m_list->mRowCount() < mset_member_count(m_experiment))
    app_commands().mAlert(ALERT_ALERT, "Not all members are currently displayed.",
                          "Only the displayed members can be modified.\nUse the 'Configure Sub-Windows' to display "
                          "all members.",
                          nullptr);
  // All rows start selected, and mUpdateControls has to follow so that Apply is enabled to suit.
  if (m_list) m_list->mSelectAll();
  mUpdateControls();
}

void UnmatchedSpotsPanel::mUpdateControls() {
  for (int a : {UNMATCHED_ACTION_REMOVE, UNMATCHED_ACTION_CANCEL, UNMATCHED_ACTION_RESTORE})
    mSetChecked(a, a == m_action);
  mEnableControl(kApply, m_list && m_list->mCountSelected() > 0);
  // Run again after each handled control event, so that windows opened since the last call get
  // their marks too. Windows that already have the handler are passed over.
  mInstallMarks();
}

void UnmatchedSpotsPanel::mRecount() {
  // The row texts are made from the counts, so the count has to be renewed first.
  mCountUnmatched();
  mBuildMemberList();
  for (Gvrwin* w : mov_experiment_windows(m_experiment)) gvrwin_refresh_display(w);
}

void UnmatchedSpotsPanel::mSetAction(int action) {
  // Remove and cancel work on the same flagged spots, so a change between them needs no recount.
  // Only a switch to or from restore changes which spots are flagged and which count the list
  // shows.
  bool recount = (action == UNMATCHED_ACTION_RESTORE) != (m_action == UNMATCHED_ACTION_RESTORE);
  // Set before mRecount, which reads it to choose the flags and the column of counts.
  m_action = action;
  if (recount) mRecount();
}

int UnmatchedSpotsPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case kSelectAll:
      if (m_list) m_list->mSelectAll();
      break;
    case kClearAll:
      if (m_list) m_list->mClearSelection();
      break;
    case UNMATCHED_ACTION_REMOVE:
    case UNMATCHED_ACTION_CANCEL:
    case UNMATCHED_ACTION_RESTORE: mSetAction(event.ident); break;
    case kApply: mApply(); break;
    case kDone:
      mClose();
      // Returns at once after mClose and so bypasses mUpdateControls below, which would work on
      // the controls of a closed panel.
      return PANEL_STOP;
    case kHelp:
      if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kUnmatchedPanelHelpTopic);
      break;
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

void UnmatchedSpotsPanel::mOnItemChanged(Wsitem*) { mRecount(); }

// Returns false only when the user declines, and nothing has been changed then. The closing
// message gives the spots really changed but the members selected, including those where nothing
// changed: 5 spots cancelled with 2 members selected reads "5 spots canceled in 2 members".
bool UnmatchedSpotsPanel::mApply() {
  std::vector<int> members;
  if (m_list)
    for (int row = 0; row < m_list->mRowCount(); ++row)
      if (m_list->mIsSelected(row)) members.push_back(int(m_list->mGetRowData(row)));
  int n = int(members.size());
  if (!shell_ask_yes_no(unmatched_confirm_text(m_action, n).c_str(), nullptr)) return false;
  int changed = 0;
  for (int m : members) {
    if (m_action == UNMATCHED_ACTION_CANCEL)
      changed += mCancelMember(m);
    else if (m_action == UNMATCHED_ACTION_RESTORE)
      changed += mRestoreMember(m);
    else
      changed += mRemoveMember(m);
  }
  // The flags and counts describe the state before the action. Without the recount, a cancelled
  // spot would stay flagged and marked in the windows.
  if (changed > 0) mRecount();
  m_lastMessage = unmatched_done_text(m_action, changed, n);
  skel_msg(m_lastMessage.c_str());
  return true;
}

void UnmatchedSpotsPanel::mAudit(int member, const std::string& text) {
  GelSpots* spots = mset_member_spots(m_experiment, member);
  if (spots && spots->item) spots->item->mAuditEntry(text.c_str(), kMovAuditSpotEdits, {std::to_string(m_command)});
}

// Needs the member's window as well as its spots, because the quantification command runs on that
// window. Without either, the member is skipped and adds 0 to the total.
int UnmatchedSpotsPanel::mRemoveMember(int m) {
  GelSpots* spots = mset_member_spots(m_experiment, m);
  Gvrwin* w = mset_gel_window(m_experiment, m);
  if (!spots || !w) return 0;
  int removed = 0;
  for (int j = 0; j < spots->totspots; ++j)
    if (spots->mTestSpotFlags(j, GSP_EDIT_SET) && gsp_remove_spot_with_lasso(spots->item, spots, j) == 0) ++removed;
  if (removed == 0) return 0;
  if (spots->gel) spots->gel->detect_status = kMovDetectStatusEdited;
  // Run once after all removals, not per spot, and only when at least one removal succeeded.
  fun_exec_cmd(kMovQuantifyEditedSpots, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  // No redraw is asked for here, since mApply ends with mRecount, which refreshes the experiment's
  // windows once for all members.
  spots->mSetChanged(true, kGspNoRedraw);
  mAudit(m, "Removed " + mov_plural(removed, "unmatched spot"));
  return removed;
}

// Keeps the spots and only changes their flags, which is what makes the action reversible:
// GSP_VALID is cleared, and the pair GSP_CANCELLED and GSP_MATCHED records that the spot was
// cancelled here.
int UnmatchedSpotsPanel::mCancelMember(int m) {
  GelSpots* spots = mset_member_spots(m_experiment, m);
  if (!spots) return 0;
  int cancelled = 0;
  for (int j = 0; j < spots->totspots; ++j) {
    if (!spots->mTestSpotFlags(j, GSP_EDIT_SET)) continue;
    spots->mSetSpotFlags(j, GSP_CANCELLED | GSP_MATCHED);
    spots->mClearSpotFlags(j, GSP_VALID);
    ++cancelled;
  }
  if (cancelled == 0) return 0;
  spots->mSetChanged(true, kGspNoRedraw);
  mAudit(m, "Cancelled " + mov_plural(cancelled, "unmatched spot"));
  return cancelled;
}

int UnmatchedSpotsPanel::mRestoreMember(int m) {
  GelSpots* spots = mset_member_spots(m_experiment, m);
  if (!spots) return 0;
  int restored = 0;
  for (int j = 0; j < spots->totspots; ++j) {
    // Tests the flag pair itself, not GSP_EDIT_SET, and then undoes exactly what mCancelMember
    // did: GSP_VALID comes back and the pair is cleared.
    if (!unmatched_spot_is_cancelled(spots, j)) continue;
    spots->mSetSpotFlags(j, GSP_VALID);
    spots->mClearSpotFlags(j, GSP_MATCHED | GSP_CANCELLED);
    ++restored;
  }
  if (restored == 0) return 0;
  spots->mSetChanged(true, kGspNoRedraw);
  mAudit(m, "Restored " + mov_plural(restored, "unmatched canceled spot"));
  return restored;
}

void UnmatchedSpotsPanel::mInstallMarks() {
  for (Gvrwin* w : mov_experiment_windows(m_experiment)) {
    if (mset_member_of_window(m_experiment, w) < 0) continue;
    // The handler is looked up together with this panel as its owner. Without the check, repeated
    // calls would add it again and the marks would be drawn several times.
    if (w->mFindDrawHandler(unmatched_marks_draw_handler, this)) continue;
    w->mAddDrawHandler(unmatched_marks_draw_handler, this, 0);
    gvrwin_refresh_display(w);
  }
}

// Searches all windows and their groups, not just those the experiment shows now, because a window
// may have left the display since its marks were installed and would keep a handler pointing to a
// destroyed panel. Only windows that really had the handler are refreshed.
void UnmatchedSpotsPanel::mRemoveMarks() {
  for (Gvrwin* w : gfx_window_list(false)) {
    std::vector<Gvrwin*> all{w};
    if (WindowGroup* g = w ? w->mGetGroup() : nullptr)
      for (int i = 0; i < g->mCount(); ++i) all.push_back(g->mMember(i));
    for (Gvrwin* x : all)
      if (x && x->mRemoveDrawHandler(unmatched_marks_draw_handler, this)) gvrwin_refresh_display(x);
  }
  for (Gvrwin* w : mov_experiment_windows(m_experiment))
    if (w->mRemoveDrawHandler(unmatched_marks_draw_handler, this)) gvrwin_refresh_display(w);
}

// Draws by flag alone and does not look at the matches, so the marks show the spots as of the last
// mCountUnmatched. Events other than redraw and expose are ignored.
int unmatched_marks_draw_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = entry ? static_cast<UnmatchedSpotsPanel*>(entry->owner) : nullptr;
  if (!event || !panel || !event->window || !event->gc) return 0;
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return 0;
  GelSpots* spots = mset_spots_of_window(panel->mExperiment(), event->window);
  if (!spots) return 0;
  for (int j = 0; j < spots->totspots; ++j)
    if (spots->mTestSpotFlags(j, GSP_EDIT_SET)) gsp_draw_spot_symbol(event->gc, spots, j, kMovUnmatchedFormat);
  return 0;
}
