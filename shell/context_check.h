// The command context check: what a command works on (the experiment, the
// image window, the item in its current slot, the master and the member)
// and whether that fits what the command needs. Command handlers call
// fun_check_context first with their requirement bits and return -1 when it
// answers null: the refusal has been shown by then.
//
// The experiments, spots and analysis sets belong to subsystems above the
// shell, and so do the workset's items; the check asks them through the
// small interfaces below, whose defaults answer as a program without those
// subsystems would (nothing loaded, no experiment). Commands of subsystems
// that do not exist yet are therefore refused with the context's text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/coordinates.h"
#include "window/windows/placement.h"

struct CommandRecord;
class Gvrwin;
class WindowGroup;
class Wsitem;
class MatchSet;
class GelSpots;
class GelImage;
class ScanImage;
class SpotMatchList;
struct CalstripData;

// Requirement bits of fun_check_context.
enum : uint32_t {
  CTX_MSET_LOADED = 0x1,
  CTX_IMAGE_LOADED = 0x2,
  CTX_SINGLE_WINDOW = 0x4,
  CTX_IMAGE_VIEW = 0x8,
  CTX_NOT_HIGHER_LEVEL = 0x10,
  CTX_HIGHER_LEVEL = 0x20,
  CTX_PRIMARY_MSET = 0x40,
  CTX_MASTER_SET = 0x100,
  CTX_MASTER_SHOWN = 0x200,
  CTX_MASTER_IMAGE = 0x400,
  CTX_MASTER_SPOTS = 0x800,
  CTX_NOT_MASTER_WINDOW = 0x1000,
  CTX_CALSTRIP = 0x10000,
  CTX_GEL_SCAN = 0x20000,
  CTX_FILTERED = 0x40000,
  CTX_FILTERED_AND_GAUSSIAN = 0x80000,
  CTX_SCAN_OR_FILTERED = 0x100000,
  CTX_MSET_IMAGE = 0x200000,
  CTX_NOT_MSET_IMAGE = 0x400000,
  CTX_CHOOSE_MEMBER = 0x800000,
  CTX_MEMBER_MATCHED = 0x1000000,
  CTX_ANALYSIS_SET = 0x4000000,
  CTX_ALL_MATCHED = 0x8000000,
  CTX_WINDOW_IMAGE = 0x10000000,
  CTX_GAUSSIAN_LOADED = 0x20000000,
  CTX_BOTH_LOADED = 0x40000000,
};

// The request argument bit of the Gaussian display commands that act on
// every window of the group.
constexpr int32_t CTX_ARG_ALL_WINDOWS = 0x10000000;

// Item kinds the check tells apart.
enum : int32_t {
  CTX_KIND_EXPERIMENT = 2,
  CTX_KIND_SCAN = 6,
  CTX_KIND_FILTERED = 7,
  CTX_KIND_GAUSSIAN = 8,
};
enum : int16_t {
  CTX_SUB_GEL_EXPERIMENT = 1,
  CTX_SUB_HL_EXPERIMENT = 2,
  CTX_SUB_GEL_SCAN = 2,
  CTX_SUB_CALSTRIP = 4,
  CTX_SUB_FILTERED = 1,
  CTX_SUB_GEL_GAUSSIAN = 1,
  CTX_SUB_MEMBER_GAUSSIAN = 2,
  CTX_SUB_MASTER_GAUSSIAN = 3,
};

// The tree level from which an experiment is a higher-level one.
constexpr int CTX_HIGHER_TREE_LEVEL = 2;

struct CommandContext {
  CommandRecord* request;
  int32_t funcode;
  MatchSet* top_mset;
  GelSpots* top_master_spots;
  Gvrwin* top_master_win;
  MatchSet* mset;
  GelSpots* master_spots;
  Gvrwin* master_win;
  Gvrwin* win;
  WindowGroup* group;
  Wsitem* item;
  ScanImage* calstrip_scan;
  ScanImage* gel_scan;
  CalstripData* calstrip_data;
  GelImage* gel_image;
  GelSpots* gel_spots;
  SpotMatchList* master_matches;
  int16_t member;
  PlacementDesc* placement;
  bool is_calstrip;
  bool is_gel_scan;
  bool is_filtered;
  bool is_gel_gaussian;
  bool is_mset_gaussian;
  bool is_member_gaussian;
  bool is_master_gaussian;
  bool in_mset;
};

// What a window's current slot holds besides its item.
struct SlotObjects {
  ScanImage* calstrip_scan = nullptr;
  ScanImage* gel_scan = nullptr;
  CalstripData* calstrip_data = nullptr;
  GelImage* gel_image = nullptr;
  GelSpots* gel_spots = nullptr;
};

// What the check asks of the workset and of the document windows' slots.
class ContextWorksetServices {
 public:
  virtual ~ContextWorksetServices() = default;
  // Items of a kind anywhere under the workset root; subtype 0 counts every
  // subtype.
  virtual int mCountItems(int32_t /*type*/, int16_t /*subtype*/) { return 0; }
  virtual int32_t mItemType(const Wsitem* item);
  virtual int16_t mItemSubtype(const Wsitem* item);
  // The nearest (or, outermost, the topmost) experiment item above the item.
  virtual Wsitem* mExperimentItemAbove(const Wsitem* /*item*/, bool /*outermost*/) {
    return nullptr;
  }
  // The parent; null for the root's children.
  virtual Wsitem* mParent(const Wsitem* /*item*/) { return nullptr; }
  // The window that shows the item, and the one that holds a watch on it.
  virtual Gvrwin* mItemWindow(const Wsitem* /*item*/) { return nullptr; }
  virtual Gvrwin* mFindWindow(const Wsitem* /*item*/) { return nullptr; }
  // The item of the window's current slot and the objects kept with it.
  virtual Wsitem* mSlotItem(Gvrwin* window);
  virtual SlotObjects mSlotObjects(Gvrwin* /*window*/) { return {}; }
  // Every open program window that shows items, in list order.
  virtual std::vector<Gvrwin*> mAllWindows() { return {}; }
  // Whether an item of the kind lies anywhere below the item.
  virtual bool mHasDescendant(const Wsitem* /*item*/, int32_t /*type*/) { return false; }
};

// What the check asks of the experiments.
class ExperimentContextServices {
 public:
  virtual ~ExperimentContextServices() = default;
  // The experiment a command works on; prefer_gel_level picks the gel-level
  // experiment of a member rather than the one above it.
  virtual MatchSet* mMsetOfRequest(CommandRecord* /*request*/, bool /*prefer_gel_level*/) {
    return nullptr;
  }
  virtual Wsitem* mMsetItem(MatchSet* /*mset*/) { return nullptr; }
  virtual int mTreeLevel(MatchSet* /*mset*/) { return 0; }
  virtual bool mHasMaster(MatchSet* /*mset*/) { return false; }
  virtual GelSpots* mMasterSpots(MatchSet* /*mset*/) { return nullptr; }
  // The member row chosen in the member dialog, or -1 on cancel.
  virtual int mSelectMemberDialog(MatchSet* /*mset*/, const char* /*title*/) { return -1; }
  // The gel spots of member number (row + 1); null when it has none.
  virtual GelSpots* mMemberSpots(MatchSet* /*mset*/, int /*member*/) { return nullptr; }
  virtual int mFindMemberByItem(MatchSet* /*mset*/, const Wsitem* /*item*/) { return -1; }
  virtual SpotMatchList* mMasterMatchList(MatchSet* /*mset*/, int /*member*/) { return nullptr; }
  virtual bool mAllMembersMatched(MatchSet* /*mset*/) { return false; }
  // The experiment an item belongs to (its nearest one).
  virtual MatchSet* mItemMatchSet(const Wsitem* /*item*/) { return nullptr; }
};

// What the check asks of the gel spots.
class SpotContextServices {
 public:
  virtual ~SpotContextServices() = default;
  virtual Wsitem* mSpotsItem(GelSpots* /*spots*/) { return nullptr; }
  virtual GelSpots* mItemGelSpots(const Wsitem* /*item*/) { return nullptr; }
  // The spot nearest a point (image coordinates) among those whose set word
  // has a bit of set_mask and whose centre lies within tolerance in x and
  // in y; -1 when none.
  virtual int mFindNearestSpot(GelSpots* /*spots*/, const Crdloc& /*point*/,
                               const Crdloc& /*tolerance*/, uint32_t /*set_mask*/) {
    return -1;
  }
  virtual Crdloc mSpotPosition(GelSpots* /*spots*/, int /*spot*/) { return {0, 0}; }
  // Half the spot's width and height around its centre.
  virtual Crdloc mSpotExtent(GelSpots* /*spots*/, int /*spot*/) { return {0, 0}; }
};

// What the check asks of the analysis sets.
class AnalysisContextServices {
 public:
  virtual ~AnalysisContextServices() = default;
  virtual bool mHasAnalysisSets(MatchSet* /*mset*/) { return false; }
};

ContextWorksetServices& ctx_workset_services();
ExperimentContextServices& ctx_experiment_services();
SpotContextServices& ctx_spot_services();
AnalysisContextServices& ctx_analysis_services();
// Null returns to the defaults; the caller keeps ownership.
void ctx_set_workset_services(ContextWorksetServices* services);
void ctx_set_experiment_services(ExperimentContextServices* services);
void ctx_set_spot_services(SpotContextServices* services);
void ctx_set_analysis_services(AnalysisContextServices* services);
// Back to the defaults and a cleared context.
void ctx_reset();

// The requirement bits a mask stands for, with every implied bit added.
uint32_t fun_context_implied_bits(uint32_t mask);

// The one context record, rewritten by every call; null when refused (the
// refusal shown) or for a null request.
CommandContext* fun_check_context(CommandRecord* request, uint32_t mask);
// The context as the last successful check left it.
CommandContext* fun_current_context();
int fun_context_alert(CommandContext* context, const char* text);
// format holds one "%s" for the command's name.
void fun_refuse(CommandRecord* request, const char* format, const char* detail);
// "<name> is only valid for\n<kinds>."
void fun_refuse_kind(const char* kinds, CommandRecord* request);
// The main-menu text of the code, or "This function", cut to size - 1.
void fun_menu_name(int32_t funcode, std::size_t size, char* buffer);
CommandContext* fun_check_gaussian_context(CommandRecord* request);

bool ws_is_mset_gaussian(const Wsitem* item);
Gvrwin* gvrwin_find_spots_window(MatchSet* mset, GelSpots* spots);
// Whether the window draws through the image view.
bool gvrwin_has_image_view(const Gvrwin* window);
