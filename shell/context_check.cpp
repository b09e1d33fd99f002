/*
 * Decides whether a command may run on the window, image and experiment it was called for, and
 * fills one shared record with what it found. The caller's mask of requirement bits drives it: the
 * window and item are found first, then the mask is widened by the bits each requirement implies,
 * and the checks run from the general (what is loaded) to the particular (kind and matching of the
 * image). The first failed check shows an alert and ends the run. Knowledge of worksets,
 * experiments, spots and analysis sets comes from four replaceable services. Later checks read
 * fields that earlier steps fill, so the order matters.
 */
#include "shell/context_check.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/text_utils.h"
#include "window/commands/command_alerts.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/services/workset_services.h"
#include "window/startup/module_state.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"

namespace {

// The longest command name put into a refusal, and the part of it the
// member dialog's title keeps.
constexpr std::size_t kMenuNameSize = 256;
// Shorter than the name in a refusal, so that it fits in the 96-byte title that
// find_window_and_item builds around it.
constexpr std::size_t kMemberTitleNameSize = 32;

// Bits of a mask that stand for no requirement.
constexpr uint32_t kIgnoredBits = 0x2000 | 0x2000000 | 0x80000000;

// The loaded check's image kinds; subtype 0 counts every subtype.
struct ImageKind {
  // Compared with the type the workset services report for an item.
  int32_t type;
  int16_t subtype;
};
// The order is fixed: check_loaded reads the count of entry 0 for calstrips and of entry 1 for gel
// scans. New kinds belong at the end.
constexpr ImageKind kImageKinds[] = {
    {CTX_KIND_SCAN, CTX_SUB_CALSTRIP}, {CTX_KIND_SCAN, CTX_SUB_GEL_SCAN}, {CTX_KIND_SCAN, 0},
    {CTX_KIND_FILTERED, CTX_SUB_FILTERED}, {CTX_KIND_GAUSSIAN, CTX_SUB_GEL_GAUSSIAN},
};

constexpr const char* kLoadDetail =
    "Either use the 'Load' command from the 'File' menu to\nload images/Experiments from the "
    "disk or scan a new image.";
constexpr const char* kLoadMsetDetail =
    "Either use the 'Load' command from the 'File'\nmenu to load a Experiment from the disk or "
    "\nuse 'Create Experiment' from the 'Experiment' menu to\ncreate a new Experiment.";
constexpr const char* kOnlyGaussianOrFiltered = "%s only applies\n to Gaussian or Filtered images.";
constexpr const char* kNotMatched = "This Member is not matched to the Master.";

// The module's state: the registered services, the context record and the
// placement descriptor its refusals use.
struct ContextState {
  // The four services are reached only through the accessors below, so that a replacement
  // registered later takes effect at the next call.
  ServiceSlot<ContextWorksetServices> workset;
  ServiceSlot<ExperimentContextServices> experiments;
  ServiceSlot<SpotContextServices> spots;
  ServiceSlot<AnalysisContextServices> analysis;
  // The one record that every check refills; the pointers handed out by fun_check_context and
  // fun_current_context refer to it.
  CommandContext context{};
  // The record's placement field points here, so it must live as long as the record.
  PlacementDesc placement{};
  // Kept apart from the one above, so that fun_refuse can be called while a context is in use
  // without moving that context's alerts.
  PlacementDesc refuse_placement{};
};
ContextState g_ctx;

// Without a placement the alert has no window to be anchored to.
void show_alert(const PlacementDesc* placement, const char* text, const char* detail) {
  app_commands().mAlert(ALERT_ALERT, text, detail, placement ? placement->mAnchorWindow() : nullptr);
}

// The format is a printf format whose one argument is the command's menu name. It may hold at most
// one %s, and a percent sign meant as text must be doubled. The result is cut at 1023 characters.
std::string with_name(int32_t funcode, const char* format) {
  char name[kMenuNameSize];
  fun_menu_name(funcode, sizeof name, name);
  char text[1024];
  std::snprintf(text, sizeof text, format, name);
  return text;
}

// A refusal at the context's placement (which the member dialog may have
// moved to another window).
void refuse(const CommandContext& c, const char* format, const char* detail = nullptr) {
  show_alert(c.placement, with_name(c.funcode, format).c_str(), detail);
}

// Filled in two steps: Filtered Images first becomes part of a format that still holds the %s, and
// refuse then puts the command's name there. The kinds are thus part of a format themselves and
// must hold no percent sign.
void refuse_kind(const CommandContext& c, const char* kinds) {
  std::string format = std::string("%s is only valid for\n") + kinds + ".";
  refuse(c, format.c_str());
}

// No item is of no kind. Subtype 0 asks for the type alone, so it cannot be used to look for items
// whose subtype really is 0.
bool is_kind(const Wsitem* item, int32_t type, int16_t subtype) {
  if (!item) return false;
  ContextWorksetServices& ws = ctx_workset_services();
  return ws.mItemType(item) == type && (subtype == 0 || ws.mItemSubtype(item) == subtype);
}

// Overwrites all five object fields with those of the given window, whatever the record held
// before.
void take_slot_objects(CommandContext& c, Gvrwin* window) {
  SlotObjects o = ctx_workset_services().mSlotObjects(window);
  c.calstrip_scan = o.calstrip_scan;
  c.gel_scan = o.gel_scan;
  c.calstrip_data = o.calstrip_data;
  c.gel_image = o.gel_image;
  c.gel_spots = o.gel_spots;
}

// Turns the item's type and subtype into the flags that the later checks read, so it must run
// before them. A Gaussian image with the master's subtype, for instance, sets both
// is_mset_gaussian and is_master_gaussian.
void set_kind_flags(CommandContext& c) {
  ContextWorksetServices& ws = ctx_workset_services();
  const Wsitem* item = c.item;
  int16_t sub = item ? ws.mItemSubtype(item) : 0;
  bool scan = is_kind(item, CTX_KIND_SCAN, 0);
  bool gaussian = is_kind(item, CTX_KIND_GAUSSIAN, 0);
  c.is_calstrip = scan && sub == CTX_SUB_CALSTRIP;
  // A scan without a subtype counts as a gel scan, never as a calstrip.
  c.is_gel_scan = scan && (sub == CTX_SUB_GEL_SCAN || sub == 0);
  c.is_filtered = is_kind(item, CTX_KIND_FILTERED, 0);
  c.is_gel_gaussian = gaussian && sub == CTX_SUB_GEL_GAUSSIAN;
  c.is_mset_gaussian = gaussian && (sub == CTX_SUB_MEMBER_GAUSSIAN || sub == CTX_SUB_MASTER_GAUSSIAN);
  c.is_member_gaussian = gaussian && sub == CTX_SUB_MEMBER_GAUSSIAN;
  c.is_master_gaussian = gaussian && sub == CTX_SUB_MASTER_GAUSSIAN;
  // Goes by the item's place in the workset and not by its subtype, so it can differ from
  // is_mset_gaussian.
  c.in_mset = item && ws.mExperimentItemAbove(item, false) != nullptr;
}

// The outermost experiment above the current one: climbs while the parent
// is an experiment item.
MatchSet* primary_mset(MatchSet* mset) {
  if (!mset) return nullptr;
  ExperimentContextServices& ex = ctx_experiment_services();
  ContextWorksetServices& ws = ctx_workset_services();
  Wsitem* item = ex.mMsetItem(mset);
  if (!item) return mset;
  Wsitem* top = item;
  // Stops at the first parent of another type; an experiment further up, beyond such a parent, is
  // not found.
  for (Wsitem* p = ws.mParent(top); p && ws.mItemType(p) == CTX_KIND_EXPERIMENT; p = ws.mParent(p))
    top = p;
  if (top == item) return mset;
  MatchSet* found = ex.mItemMatchSet(top);
  return found ? found : mset;
}

int group_count(WindowGroup* group) { return group ? group->mCount() : 0; }

// Step 3: the window and the item the command works on. False when the user
// cancelled the member dialog.
bool find_window_and_item(CommandContext& c, uint32_t mask, Gvrwin** placement_window) {
  ContextWorksetServices& ws = ctx_workset_services();
  ExperimentContextServices& ex = ctx_experiment_services();
  SpotContextServices& sp = ctx_spot_services();
  Gvrwin* w = c.request->window;
  *placement_window = w;
  // A command called without a window can still pass the checks on what is loaded and on the
  // experiment.
  if (!w) return true;
  Wsitem* item = ws.mSlotItem(w);
  if (gvr_window_type_flags(w->mType()) & WTF_SHOWS_ITEMS) {
    c.win = w;
    c.group = w->mGetGroup();
    c.item = item;
    take_slot_objects(c, w);
    return true;
  }
  if (w->mType() != WT_DOCUMENT || !item) return true;
  c.group = w->mGetGroup();
  if (ws.mItemType(item) != CTX_KIND_EXPERIMENT) {
    // The window stage runs on the document's item without an image window,
    // so it refuses.
    c.item = item;
    return true;
  }
  // Tested on the mask as the caller gave it, since the implied bits are only added after this
  // step.
  if (mask & CTX_CHOOSE_MEMBER) {
    char name[kMemberTitleNameSize];
    fun_menu_name(c.funcode, sizeof name, name);
    char title[96];
    std::snprintf(title, sizeof title, "Select Member for '%s'", name);
    int row = ex.mSelectMemberDialog(c.mset, title);
    // A negative row means the user closed the dialog without a choice; the whole check then ends
    // without an alert.
    if (row < 0) return false;
    // The dialog counts its rows from 0 and the members count from 1, so row 0 is member 1. A
    // member without spots leaves item and window unset.
    if (GelSpots* spots = ex.mMemberSpots(c.mset, row + 1)) {
      c.item = sp.mSpotsItem(spots);
      c.win = ws.mItemWindow(c.item);
      c.gel_spots = spots;
      *placement_window = c.win;
    }
    return true;
  }
  // Without a choice by the user, a command called from the experiment's document works on the
  // master. Alerts stay at the document in this case, because the placement window is not changed.
  if (GelSpots* spots = ex.mMasterSpots(c.mset)) {
    c.item = sp.mSpotsItem(spots);
    c.win = ws.mFindWindow(c.item);
    c.gel_spots = spots;
  }
  return true;
}

// Step 6. False when refused.
bool check_loaded(const CommandContext& c, uint32_t mask) {
  if (!(mask & (CTX_MSET_LOADED | CTX_IMAGE_LOADED))) return true;
  ContextWorksetServices& ws = ctx_workset_services();
  // Starts at zero, and the counts are only taken when the mask asks for images.
  int counts[std::size(kImageKinds)] = {};
  bool images = false;
  if (mask & CTX_IMAGE_LOADED) {
    for (std::size_t i = 0; i < std::size(kImageKinds); ++i) {
      counts[i] = ws.mCountItems(kImageKinds[i].type, kImageKinds[i].subtype);
      images = images || counts[i] != 0;
    }
  }
  bool mset = (mask & CTX_MSET_LOADED) &&
              ws.mCountItems(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT) != 0;
  bool want_images = mask & CTX_IMAGE_LOADED, want_mset = mask & CTX_MSET_LOADED;
  if (want_images && !want_mset) {
    // The particular kinds are tested before the general one, so that the user reads what exactly
    // is missing even when other images are loaded.
    if ((mask & CTX_GEL_SCAN) && counts[1] == 0) {
      refuse(c, "%s applies only to 2-D Gel Scans\n and none are loaded.", kLoadDetail);
      return false;
    }
    if ((mask & CTX_CALSTRIP) && counts[0] == 0) {
      refuse(c, "%s applies only to 2-D Calstrip Scans\n and none are loaded.", kLoadDetail);
      return false;
    }
    if (!images) {
      refuse(c, "%s applies only to 2-D Scans or Filtered Images\n and none are loaded.",
             kLoadDetail);
      return false;
    }
    return true;
  }
  if (want_mset && !want_images) {
    if (!mset) {
      refuse(c, "%s applies only to Experiments and\n none are loaded.", kLoadMsetDetail);
      return false;
    }
    return true;
  }
  if (!images && !mset) {
    refuse(c, "%s applies only to 2-D images and none\n are loaded.", kLoadDetail);
    return false;
  }
  return true;
}

// Steps 1 and 2: a cleared record for the request, with the experiment it
// works on and the outermost one above that.
void start_context(CommandContext& c, CommandRecord* request, uint32_t mask_in) {
  // Drops everything the previous check found, so that no window or spots of an earlier command
  // can be taken for this one's.
  c = CommandContext{};
  c.request = request;
  c.funcode = request->code;
  // Looks at the caller's own bits. A mask with CTX_MASTER_IMAGE alone prefers the gel level; the
  // same mask with CTX_MEMBER_MATCHED added does not.
  const bool prefer_gel_level =
      (mask_in & CTX_MASTER_IMAGE) &&
      !(mask_in & (CTX_MEMBER_MATCHED | CTX_SCAN_OR_FILTERED | CTX_FILTERED_AND_GAUSSIAN));
  c.mset = ctx_experiment_services().mMsetOfRequest(request, prefer_gel_level);
  // Depends on the experiment found on the line before, and is null when there is none.
  c.top_mset = primary_mset(c.mset);
}

bool check_single_window(const CommandContext& c, uint32_t mask) {
  // Falls back to the request's group when no window was found. No group at all counts as 0
  // windows and passes.
  if ((mask & CTX_SINGLE_WINDOW) && group_count(c.group ? c.group : c.request->group) > 1) {
    refuse(c, "%s is only valid\n in single-window mode.",
           "Use the 'Configure Windows' function to change\nthe current window matrix.");
    return false;
  }
  return true;
}

// The level of the experiment and its master.
bool check_experiment_level(CommandContext& c, uint32_t mask) {
  ExperimentContextServices& ex = ctx_experiment_services();
  if ((mask & CTX_HIGHER_LEVEL) &&
      (!c.top_mset || ex.mTreeLevel(c.top_mset) < CTX_HIGHER_TREE_LEVEL)) {
    refuse(c, "%s is only valid\n in higher-level Experiments.");
    return false;
  }
  if ((mask & CTX_NOT_HIGHER_LEVEL) &&
      (!c.mset || ex.mTreeLevel(c.mset) >= CTX_HIGHER_TREE_LEVEL)) {
    refuse(c, "%s is not valid\n in higher-level Experiments.");
    return false;
  }
  // The two are the same only when no experiment item lies directly above the current one.
  if ((mask & CTX_PRIMARY_MSET) && (!c.mset || !c.top_mset || c.mset != c.top_mset)) {
    refuse(c,
           "%s is only valid\n on the primary Experiment.  Load only the\nExperiment you want "
           "to change.");
    return false;
  }
  if ((mask & CTX_MASTER_SET) && (!c.mset || !ex.mHasMaster(c.mset))) {
    fun_context_alert(&c,
                      "Please designate a Master for the current Experiment.\nUse the "
                      "'Experiment Tool' command in the 'Match' menu.");
    return false;
  }
  return true;
}

// The masters' spots and the windows that show them, of the experiment and
// of the one above it.
void find_master_windows(CommandContext& c) {
  ExperimentContextServices& ex = ctx_experiment_services();
  if (c.top_mset && ex.mHasMaster(c.top_mset)) {
    c.top_master_spots = ex.mMasterSpots(c.top_mset);
    c.top_master_win = gvrwin_find_spots_window(c.top_mset, c.top_master_spots);
  }
  if (c.mset && ex.mHasMaster(c.mset)) {
    c.master_spots = ex.mMasterSpots(c.mset);
    c.master_win = gvrwin_find_spots_window(c.mset, c.master_spots);
  }
}

// A Gaussian image of the experiment counts as the master shown when it
// lies below the outermost experiment.
bool check_master_shown(CommandContext& c, uint32_t mask) {
  if (!(mask & CTX_MASTER_SHOWN)) return true;
  bool shown = c.master_win != nullptr;
  if (!shown && ws_is_mset_gaussian(c.item) && c.top_mset) {
    Wsitem* above = ctx_workset_services().mExperimentItemAbove(c.item, false);
    // The first test keeps two missing items from counting as a match.
    shown = above && above == ctx_experiment_services().mMsetItem(c.top_mset);
  }
  if (!shown) {
    fun_context_alert(&c, "The Master of the current Experiment\n must be displayed.");
    return false;
  }
  return true;
}

bool check_analysis_sets(CommandContext& c, uint32_t mask) {
  // Without an experiment there can be no analysis set, so both cases give the same refusal.
  if ((mask & CTX_ANALYSIS_SET) && (!c.mset || !ctx_analysis_services().mHasAnalysisSets(c.mset))) {
    fun_context_alert(&c, "There is no Analysis Set selected\n for the current Experiment.");
    return false;
  }
  return true;
}

// The window stage: an image window with an item, its member and the
// objects of its slot.
bool check_window_image(CommandContext& c, uint32_t mask) {
  // Here the requests that find_window_and_item let through without a window are refused.
  if (!c.win || !c.win->gc) {
    fun_context_alert(&c, kCommandNeedsImage);
    return false;
  }
  if (!c.item) {
    fun_context_alert(&c, "There is no image assigned to this window.");
    return false;
  }
  ExperimentContextServices& ex = ctx_experiment_services();
  if (c.mset) {
    // Found afresh from the item, so that it also holds for an image window, where no member was
    // chosen. The match list depends on this number and must be fetched after it.
    c.member = static_cast<int16_t>(ex.mFindMemberByItem(c.mset, c.item));
    c.master_matches = ex.mMasterMatchList(c.mset, c.member);
  } else {
    // No member can have this number, which marks an image outside any experiment.
    c.member = -1;
    c.master_matches = nullptr;
  }
  if ((mask & CTX_GAUSSIAN_LOADED) && !c.gel_spots) {
    refuse(c, "%s requires that the Gaussian image is loaded.");
    return false;
  }
  if ((mask & CTX_BOTH_LOADED) && (!c.gel_image || !c.gel_spots)) {
    refuse(c, "%s requires that both the\nFiltered and Gaussian images be loaded.");
    return false;
  }
  // For a request from a document, c.win is the window of the member or master and its objects
  // have not been read yet. From here on the record holds what that window's slot holds.
  take_slot_objects(c, c.win);
  set_kind_flags(c);
  return true;
}

// The scan kinds: calstrips, gel scans, filtered images.
bool check_scan_kinds(const CommandContext& c, uint32_t mask) {
  // The two bits together mean either kind and not both, since no image can be a calstrip and a
  // gel scan at once. Tested one by one they would refuse every image.
  if ((mask & CTX_CALSTRIP) && (mask & CTX_GEL_SCAN)) {
    if (!c.is_calstrip && !c.is_gel_scan) {
      refuse_kind(c, "2-D Calstrips or Gel Scans");
      return false;
    }
  } else {
    if ((mask & CTX_CALSTRIP) && !c.is_calstrip) {
      refuse_kind(c, "2-D Calstrip Scans");
      return false;
    }
    if ((mask & CTX_GEL_SCAN) && !c.is_gel_scan) {
      refuse_kind(c, "2-D Gel Scans");
      return false;
    }
  }
  if ((mask & CTX_FILTERED) && !c.is_filtered) {
    refuse_kind(c, "Filtered Images");
    return false;
  }
  // The widest of the scan tests: any one of the three flags is enough.
  if ((mask & CTX_SCAN_OR_FILTERED) && !c.is_calstrip && !c.is_gel_scan && !c.is_filtered) {
    refuse_kind(c, "2-D Gel Scans or Filtered Images");
    return false;
  }
  return true;
}

// Filtered images with their Gaussian image, and Gaussian images, in or
// out of an experiment.
bool check_gaussian_kinds(CommandContext& c, uint32_t mask) {
  if (mask & CTX_FILTERED_AND_GAUSSIAN) {
    if (c.is_filtered) {
      // A filtered image passes only together with its spots; a Gaussian image passes by its kind
      // alone.
      if (!c.gel_spots) {
        fun_context_alert(&c, "Both the Filtered and Gaussian images be loaded.");
        return false;
      }
    } else if (!c.is_gel_gaussian && !c.is_mset_gaussian) {
      refuse_kind(c, "Filtered and Gaussian Images");
      return false;
    }
    // A master's Gaussian image has passed the test above as one of an experiment, so it has to be
    // taken out again unless the mask names the master.
    if (!(mask & CTX_MASTER_IMAGE) && c.is_master_gaussian) {
      refuse(c, kOnlyGaussianOrFiltered);
      return false;
    }
  }
  if ((mask & CTX_MSET_IMAGE) && !c.in_mset) {
    refuse_kind(c, "Experiment Gaussian images");
    return false;
  }
  if ((mask & CTX_NOT_MSET_IMAGE) && c.in_mset) {
    refuse(c, "%s does not apply to Experiment\n Gaussian or Filtered images.");
    return false;
  }
  return true;
}

// The member's match to the master, and the master image.
bool check_matching(CommandContext& c, uint32_t mask) {
  // Both bits together accept a matched member or the master itself, which has no match list of
  // its own to show.
  if ((mask & CTX_MEMBER_MATCHED) && (mask & CTX_MASTER_IMAGE)) {
    if (!c.master_matches && !c.is_master_gaussian) {
      fun_context_alert(&c, kNotMatched);
      return false;
    }
  } else {
    if (mask & CTX_MEMBER_MATCHED) {
      // The master gets the message about kinds and not the one about matching, as it cannot be
      // matched to itself. The first test keeps a window without spots from passing for a master
      // whose spots are missing too.
      if (c.gel_spots && c.gel_spots == c.master_spots) {
        refuse(c, kOnlyGaussianOrFiltered);
        return false;
      }
      if (!c.master_matches) {
        fun_context_alert(&c, kNotMatched);
        return false;
      }
    }
    // With CTX_FILTERED_AND_GAUSSIAN set, the master bit only widens what check_gaussian_kinds
    // accepts and demands nothing here.
    if ((mask & CTX_MASTER_IMAGE) && !(mask & CTX_FILTERED_AND_GAUSSIAN) && !c.is_master_gaussian) {
      refuse_kind(c, "the Experiment Master");
      return false;
    }
  }
  // Asked of the whole experiment, whichever member the window shows.
  if ((mask & CTX_ALL_MATCHED) && (!c.mset || !ctx_experiment_services().mAllMembersMatched(c.mset))) {
    refuse(c, "Unable to perform %s.", "Not all gels in the Experiment have been matched.");
    return false;
  }
  return true;
}

bool check_master_window(const CommandContext& c, uint32_t mask) {
  // The window is known to exist here, because check_window_image has run, so a master shown
  // nowhere cannot equal it.
  if ((mask & CTX_NOT_MASTER_WINDOW) && c.win == c.master_win) {
    refuse(c, kOnlyGaussianOrFiltered);
    return false;
  }
  if ((mask & CTX_MASTER_SPOTS) && c.gel_spots != c.master_spots) {
    refuse(c, "%s is only valid in\n the Experiment Master.");
    return false;
  }
  return true;
}

bool check_window_stage(CommandContext& c, uint32_t mask) {
  // The first check fills the member, the match list and the kind flags that the others read, so
  // it has to stay first. Evaluation stops at the first refusal, so the user sees one alert and
  // not several.
  if (!check_window_image(c, mask) || !check_scan_kinds(c, mask) || !check_gaussian_kinds(c, mask) ||
      !check_matching(c, mask) || !check_master_window(c, mask))
    return false;
  // Commands that draw on the image need the view the window shows it in.
  if ((mask & CTX_IMAGE_VIEW) && (gvr_window_type_flags(c.win->mType()) & WTF_SHOWS_ITEMS) &&
      !gvrwin_has_image_view(c.win))
    panel_init_image_view(c.win);
  return true;
}

}  // namespace

// These three are the standard answers, passed on to the window layer's own services; a registered
// replacement may override them.
int32_t ContextWorksetServices::mItemType(const Wsitem* item) {
  return workset_services().mItemType(item);
}
// Narrowed to the 16 bits that the subtype has in the record and in kImageKinds.
int16_t ContextWorksetServices::mItemSubtype(const Wsitem* item) {
  return static_cast<int16_t>(workset_services().mItemSubtype(item));
}
Wsitem* ContextWorksetServices::mSlotItem(Gvrwin* window) {
  // The cast is not checked at run time, so the current item must really be a workset item.
  return static_cast<Wsitem*>(app_commands().mCurrentItem(window));
}

ContextWorksetServices& ctx_workset_services() { return g_ctx.workset.get(); }
ExperimentContextServices& ctx_experiment_services() { return g_ctx.experiments.get(); }
SpotContextServices& ctx_spot_services() { return g_ctx.spots.get(); }
AnalysisContextServices& ctx_analysis_services() { return g_ctx.analysis.get(); }
void ctx_set_workset_services(ContextWorksetServices* s) { g_ctx.workset.set(s); }
void ctx_set_experiment_services(ExperimentContextServices* s) { g_ctx.experiments.set(s); }
void ctx_set_spot_services(SpotContextServices* s) { g_ctx.spots.set(s); }
void ctx_set_analysis_services(AnalysisContextServices* s) { g_ctx.analysis.set(s); }
void ctx_reset() { reset_module_state(g_ctx); }

// Makes the mask complete, so that a caller names only the requirement itself and not what it
// rests on. A mask of CTX_CALSTRIP and CTX_MASTER_SET, for example, gains 0x10000002 and 0x1. Bits
// are only added, apart from the ignored ones removed at the start.
uint32_t fun_context_implied_bits(uint32_t mask) {
  uint32_t m = mask & ~kIgnoredBits;
  // Works on the growing mask and not on the caller's, so a bit added by one step can set off a
  // later step but not an earlier one. Keep this in mind when moving lines.
  auto add_if = [&m](uint32_t bit, uint32_t added) {
    if (m & bit) m |= added;
  };
  for (uint32_t bit : {CTX_NOT_HIGHER_LEVEL, CTX_HIGHER_LEVEL, CTX_PRIMARY_MSET, CTX_MASTER_SET})
    add_if(bit, 0x1);
  add_if(CTX_MASTER_SHOWN, 0x10200101);
  add_if(CTX_ANALYSIS_SET, 0x101);
  add_if(CTX_CALSTRIP, 0x10000002);
  add_if(CTX_GEL_SCAN, 0x10000002);
  for (uint32_t bit : {CTX_FILTERED, CTX_SCAN_OR_FILTERED, CTX_FILTERED_AND_GAUSSIAN})
    add_if(bit, 0x10000003);
  add_if(CTX_MSET_IMAGE, 0x10000001);
  add_if(CTX_CHOOSE_MEMBER, 0x10200001);
  add_if(CTX_NOT_MSET_IMAGE, 0x10000002);
  add_if(CTX_MEMBER_MATCHED, 0x10200101);
  add_if(CTX_ALL_MATCHED, 0x10200101);
  if (m & CTX_MASTER_IMAGE) {
    m |= 0x10000001;
    // Added after the step for CTX_MSET_IMAGE has run; the bits that step would bring are the ones
    // already set on the line above.
    if (!(m & CTX_FILTERED_AND_GAUSSIAN)) m |= CTX_MSET_IMAGE;
  }
  add_if(CTX_NOT_MASTER_WINDOW, 0x10200001);
  add_if(CTX_MASTER_SPOTS, 0x10000501);
  add_if(CTX_IMAGE_VIEW, 0x10000000);
  return m;
}

// Gives the record of the latest check, whether it passed or was refused, in which case it may be
// filled only in part.
CommandContext* fun_current_context() { return &g_ctx.context; }

// The result points to the shared record and holds until the next check, so a caller that runs
// another check must first copy what it still needs. Null means that the command must not go on:
// there was no request, the user cancelled the member dialog, or a check failed and has shown its
// alert.
CommandContext* fun_check_context(CommandRecord* request, uint32_t mask_in) {
  if (!request) return nullptr;
  CommandContext& c = g_ctx.context;
  start_context(c, request, mask_in);
  Gvrwin* placement_window = nullptr;
  if (!find_window_and_item(c, mask_in, &placement_window)) return nullptr;
  // Set up before the first check that can refuse, because each refusal takes its window from the
  // record's placement. It comes after the member dialog, which can change the window.
  g_ctx.placement.mClear();
  g_ctx.placement.mCentreOn(placement_window);
  c.placement = &g_ctx.placement;

  // The steps above used the mask as given; from here on only the completed one counts.
  const uint32_t mask = fun_context_implied_bits(mask_in);
  if (!check_loaded(c, mask) || !check_single_window(c, mask) || !check_experiment_level(c, mask))
    return nullptr;
  find_master_windows(c);
  if (!check_master_shown(c, mask) || !check_analysis_sets(c, mask)) return nullptr;
  // A command that needs no image ends here, and the member number, match list and kind flags are
  // then not filled in.
  if (!(mask & CTX_WINDOW_IMAGE)) return &c;
  return check_window_stage(c, mask) ? &c : nullptr;
}

// Returns -1 whatever the context is; with a null one the alert has no anchor window.
int fun_context_alert(CommandContext* context, const char* text) {
  show_alert(context ? context->placement : nullptr, text, nullptr);
  return -1;
}

// For commands that refuse on their own, outside a check: it takes the name and the window from
// the request and leaves the shared record alone. A missing request gives code 0 and no window.
void fun_refuse(CommandRecord* request, const char* format, const char* detail) {
  g_ctx.refuse_placement.mClear();
  g_ctx.refuse_placement.mCentreOn(request ? request->window : nullptr);
  std::string text = with_name(request ? request->code : 0, format);
  show_alert(&g_ctx.refuse_placement, text.c_str(), detail);
}

void fun_refuse_kind(const char* kinds, CommandRecord* request) {
  char format[512];
  // The doubled percent sign leaves a %s in the result, which fun_refuse later fills with the
  // command's name. Gel Scans thus gives a format ending in Gel Scans and a full stop. As the
  // kinds become part of a format, they must hold no percent sign.
  std::snprintf(format, sizeof format, "%%s is only valid for\n%s.", kinds ? kinds : "");
  fun_refuse(request, format, nullptr);
}

void fun_menu_name(int32_t funcode, std::size_t size, char* buffer) {
  if (!buffer || size == 0) return;
  const char* text = fun_menu_text(funcode);
  // A command without menu text still gives a readable sentence in the refusals.
  str_ncopy(buffer, text ? text : "This function", size);
}

// Checks in two rounds. The first asks only that some image or experiment is loaded; then either
// all windows of the group are counted, or a second check looks at the one window.
CommandContext* fun_check_gaussian_context(CommandRecord* request) {
  CommandContext* c = fun_check_context(request, CTX_MSET_LOADED | CTX_IMAGE_LOADED);
  if (!c) return nullptr;
  ContextWorksetServices& ws = ctx_workset_services();
  if ((request->argument & CTX_ARG_ALL_WINDOWS) && c->group) {
    int gaussian = 0, displayed = 0;
    for (int i = 0; i < c->group->mCount(); ++i) {
      Gvrwin* w = c->group->mMember(i);
      if (!w) continue;
      Wsitem* item = ws.mSlotItem(w);
      // Windows with other images, or with a Gaussian image that has no spots, are left out and do
      // not hinder the command.
      if (!is_kind(item, CTX_KIND_GAUSSIAN, 0) || !ws.mSlotObjects(w).gel_spots) continue;
      ++gaussian;
      if (gvrwin_has_image_view(w)) ++displayed;
    }
    if (gaussian == 0) {
      show_alert(nullptr, "There are no Gaussian images\nin any of the windows.", nullptr);
      return nullptr;
    }
    // With three Gaussian images in the group and two of them drawn, the command is refused; it
    // goes on only when the numbers agree.
    if (displayed < gaussian) {
      show_alert(nullptr, "Not all of the Gaussian images\nare displayed.", nullptr);
      return nullptr;
    }
    return c;
  }
  // This refills the same record, so what the first round found is gone, and c must be taken anew
  // from the result.
  c = fun_check_context(request, CTX_IMAGE_VIEW);
  if (!c) return nullptr;
  if (c->gel_spots) return c;
  // A gel scan gets its own message, because there the command would work once the Gaussian image
  // is loaded.
  if (c->is_gel_scan || is_kind(c->item, CTX_KIND_SCAN, CTX_SUB_GEL_SCAN))
    fun_not_available(request,
                      "%s applies only to the darkest\nGel Scan and requires that its Gaussian "
                      "image\nbe loaded.",
                      nullptr);
  else
    fun_not_available(request, "%s applies only to\nGaussian and Filtered Images.", nullptr);
  return nullptr;
}

// Goes by the item's place below an experiment, unlike is_mset_gaussian in the record, which goes
// by subtype. It needs no context and can be asked of any item.
bool ws_is_mset_gaussian(const Wsitem* item) {
  return item && is_kind(item, CTX_KIND_GAUSSIAN, 0) &&
         ctx_workset_services().mExperimentItemAbove(item, false) != nullptr;
}

// Returns the first window, in the order of the services' list, that shows a Gaussian image with
// these spots. The experiment must agree as well.
Gvrwin* gvrwin_find_spots_window(MatchSet* mset, GelSpots* spots) {
  ContextWorksetServices& ws = ctx_workset_services();
  for (Gvrwin* w : ws.mAllWindows()) {
    Wsitem* item = ws.mSlotItem(w);
    if (!is_kind(item, CTX_KIND_GAUSSIAN, 0)) continue;
    if (ctx_spot_services().mItemGelSpots(item) != spots) continue;
    if (ctx_experiment_services().mItemMatchSet(item) != mset) continue;
    return w;
  }
  return nullptr;
}

// A window has a view when the image draw handler is among its draw handlers. While no such
// handler is registered, no window has one; check_window_stage uses the answer to avoid setting up
// a second view.
bool gvrwin_has_image_view(const Gvrwin* window) {
  if (!window || !g_image_draw_handler) return false;
  for (const HandlerEntry* e : window->mDrawHandlers())
    if (e && e->callback == g_image_draw_handler) return true;
  return false;
}
