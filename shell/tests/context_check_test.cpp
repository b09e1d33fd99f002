// The command context check over a stand-in workset: the implied bits, the
// first failing check's text with the command's menu name, what the window
// stage reads from the window and its slot, and the member dialog.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/headless.h"
#include "shell/context_check.h"
#include "shell/file_opening.h"
#include "shell/menu_states.h"
#include "shell/open_entry.h"
#include "window/commands/command_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/graphics_startup.h"
#include "window/services/command_services.h"
#include "window/startup/layer_reset.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// The one code for which ContextCommands has a menu text. SetUp puts it in the record, so the
// expected texts carry "Find Spots" unless a test changes the code.
constexpr int32_t kFindSpots = 1234;
// A code that mMenuItem answers with false, for the fallback name in the alert texts.
constexpr int32_t kNoMenuItem = 4321;

// Expected detail line of the refusals given when no suitable image is loaded.
constexpr const char* kLoadDetail =
    "Either use the 'Load' command from the 'File' menu to\nload images/Experiments from the "
    "disk or scan a new image.";
// Expected text when the mask needs the window stage but the record has no window.
constexpr const char* kNeedsImage =
    "This command requires an image. If no image is open,\nplease open one. If an image is "
    "already open, click on the\nimage window to bring it to the front.";

// One recorded alert; where is the window it was to be centred on, null if there was none.
struct ContextAlert {
  std::string text, detail;
  Gvrwin* where;
};

// Menu texts and alerts of the window layer's command services.
class ContextCommands : public CommandServices {
 public:
  bool mMenuItem(int32_t code, MenuItemInfo* out) override {
    if (code != kFindSpots) return false;
    *out = {"Find Spots", 1, MENU_IMMEDIATE};
    return true;
  }
  void mAlert(int, const char* message, const char* detail, Gvrwin* centre) override {
    // A std::string must not be built from a null pointer, so null is stored as empty. An expected
    // detail of "" therefore matches a null detail as well as an empty one.
    alerts.push_back({message ? message : "", detail ? detail : "", centre});
  }
  std::vector<ContextAlert> alerts;
};

// Stand-ins for the workset's items, the experiments and the spots.
struct FakeItem {
  // item() fills type, subtype and parent by position, so these three must stay first and in this
  // order.
  int32_t type = 0;
  int16_t subtype = 0;
  FakeItem* parent = nullptr;
  GelSpots* spots = nullptr;
  MatchSet* mset = nullptr;  // the experiment an experiment item stands for
  // The Wsitem pointer is only a handle: the fakes turn it back with of() before they read a
  // field.
  Wsitem* as_item() { return reinterpret_cast<Wsitem*>(this); }
  static const FakeItem* of(const Wsitem* item) { return reinterpret_cast<const FakeItem*>(item); }
};

// Made-up addresses that are compared but never dereferenced here. Each kind has its own range, so
// spots_id(1) is 0x1001 and mset_id(1) is 0x2001, and a mix-up of kinds shows as a mismatch.
GelSpots* spots_id(int n) { return reinterpret_cast<GelSpots*>(static_cast<uintptr_t>(0x1000 + n)); }
MatchSet* mset_id(int n) { return reinterpret_cast<MatchSet*>(static_cast<uintptr_t>(0x2000 + n)); }
GelImage* image_id(int n) { return reinterpret_cast<GelImage*>(static_cast<uintptr_t>(0x3000 + n)); }

// The tests fill this by position, as in {e, 1, spots, {}, false, false}: item, tree level,
// master, members, matched, analysis. A new field in the middle would shift these values.
struct FakeMset {
  FakeItem* item = nullptr;
  int tree_level = 1;
  GelSpots* master = nullptr;
  std::map<int, GelSpots*> members;
  bool matched = false;
  bool analysis = false;
};

// One object plays all four services, so a test describes its workset once and every query answers
// from the same maps. Items hang together by their parent pointers, while shown and slots tell
// what each window holds. The fixture's helpers keep these in step; a test that changes one map by
// hand changes just that answer.
class FakeWorld : public ContextWorksetServices,
                  public ExperimentContextServices,
                  public SpotContextServices,
                  public AnalysisContextServices {
 public:
  std::vector<FakeItem*> items;
  std::map<Gvrwin*, FakeItem*> shown;
  std::map<Gvrwin*, SlotObjects> slots;
  std::map<MatchSet*, FakeMset> msets;
  MatchSet* current = nullptr;
  int member_row = -1;
  std::string member_title;
  std::vector<Gvrwin*> windows;

  // ContextWorksetServices
  int mCountItems(int32_t type, int16_t subtype) override {
    int n = 0;
    // A subtype of 0 counts items of the type whatever their subtype; otherwise both must match.
    for (FakeItem* i : items) n += i->type == type && (subtype == 0 || i->subtype == subtype);
    return n;
  }
  int32_t mItemType(const Wsitem* item) override { return item ? FakeItem::of(item)->type : 0; }
  int16_t mItemSubtype(const Wsitem* item) override {
    return item ? FakeItem::of(item)->subtype : 0;
  }
  // The walk starts at the parent, so an experiment is not found above itself. For an image in a
  // gel-level experiment inside a higher-level one, the nearest is the gel-level experiment and
  // the outermost the higher-level one.
  Wsitem* mExperimentItemAbove(const Wsitem* item, bool outermost) override {
    FakeItem* found = nullptr;
    for (FakeItem* p = FakeItem::of(item)->parent; p; p = p->parent)
      if (p->type == CTX_KIND_EXPERIMENT) {
        found = p;
        if (!outermost) break;
      }
    return found ? found->as_item() : nullptr;
  }
  Wsitem* mParent(const Wsitem* item) override {
    FakeItem* p = FakeItem::of(item)->parent;
    return p ? p->as_item() : nullptr;
  }
  // Both window queries give the same answer here: the window that shows the item, or null if it
  // is not on display.
  Gvrwin* mItemWindow(const Wsitem* item) override { return window_of(item); }
  Gvrwin* mFindWindow(const Wsitem* item) override { return window_of(item); }
  Wsitem* mSlotItem(Gvrwin* w) override {
    // Uses find because shown[w] would add a null entry for a window without an item, and
    // window_of calls as_item on every entry.
    auto it = shown.find(w);
    return it == shown.end() ? nullptr : it->second->as_item();
  }
  SlotObjects mSlotObjects(Gvrwin* w) override {
    // A window without an entry gets a default SlotObjects, as if nothing were loaded in it.
    auto it = slots.find(w);
    return it == slots.end() ? SlotObjects{} : it->second;
  }
  std::vector<Gvrwin*> mAllWindows() override { return windows; }
  bool mHasDescendant(const Wsitem* item, int32_t type) override {
    // Climbs from every item towards the root instead of searching downwards, since items know
    // only their parent. The item itself does not count as its own descendant.
    for (FakeItem* i : items)
      for (FakeItem* p = i->parent; p; p = p->parent)
        if (p->as_item() == item && i->type == type) return true;
    return false;
  }

  // ExperimentContextServices
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return current; }
  // The set must already be in msets with its item filled in, because the subscript would
  // otherwise make an entry whose item is null.
  Wsitem* mMsetItem(MatchSet* m) override { return msets[m].item->as_item(); }
  int mTreeLevel(MatchSet* m) override { return msets[m].tree_level; }
  bool mHasMaster(MatchSet* m) override { return msets[m].master != nullptr; }
  GelSpots* mMasterSpots(MatchSet* m) override { return msets[m].master; }
  int mSelectMemberDialog(MatchSet*, const char* title) override {
    // Keeps the title for the test to compare, then answers with the row set beforehand; -1 plays
    // the part of Cancel.
    member_title = title;
    return member_row;
  }
  GelSpots* mMemberSpots(MatchSet* m, int member) override {
    auto& members = msets[m].members;
    // Asks count first so that a query for an unknown member gives null and adds nothing to the
    // map.
    return members.count(member) ? members[member] : nullptr;
  }
  int mFindMemberByItem(MatchSet*, const Wsitem*) override { return 1; }
  // The list is a non-null marker without contents. It hangs on the same flag as
  // mAllMembersMatched, so in this fake a set is matched as a whole or not at all.
  SpotMatchList* mMasterMatchList(MatchSet* m, int) override {
    return msets[m].matched ? reinterpret_cast<SpotMatchList*>(0x4000) : nullptr;
  }
  bool mAllMembersMatched(MatchSet* m) override { return msets[m].matched; }
  MatchSet* mItemMatchSet(const Wsitem* item) override {
    // Unlike mExperimentItemAbove this starts at the item itself, so an experiment item gives its
    // own set and an image that of the nearest experiment around it.
    for (const FakeItem* p = FakeItem::of(item); p; p = p->parent)
      if (p->type == CTX_KIND_EXPERIMENT) return p->mset;
    return nullptr;
  }

  // SpotContextServices
  Wsitem* mSpotsItem(GelSpots* spots) override {
    // Only Gaussian items qualify, so another kind of item holding the same spots is passed over.
    for (FakeItem* i : items)
      if (i->spots == spots && i->type == CTX_KIND_GAUSSIAN) return i->as_item();
    return nullptr;
  }
  GelSpots* mItemGelSpots(const Wsitem* item) override { return FakeItem::of(item)->spots; }

  // AnalysisContextServices
  bool mHasAnalysisSets(MatchSet* m) override { return msets[m].analysis; }

 private:
  Gvrwin* window_of(const Wsitem* item) {
    // The map is ordered by window address, so an item shown in two windows would yield either of
    // them; the tests show an item in one window at a time when they depend on the answer.
    for (auto& [w, i] : shown)
      if (i->as_item() == item) return w;
    return nullptr;
  }
};

// Sets up a headless platform and the fake services, then offers helpers that build items, windows
// and whole experiments. A test builds its workset, points record_ at a window, calls check with a
// mask and compares the returned context and the recorded alerts. The members are public to the
// table rows, whose setup functions get the fixture as an argument.
class ContextCheck : public ::testing::Test {
 public:
  void SetUp() override {
    plat::headless::install({1000, 800});
    plat::pinFontConfiguration();
    // Fonts that are ready from an earlier SetUp in the same process are not initialised again.
    if (!gfx_fonts_ready()) initialize_fonts();
    skel_init_graphics();
    // The layers are given the addresses of commands_ and world_. Assigning a new FakeWorld to
    // world_ later keeps its address, so these registrations still point at it.
    app_set_commands(&commands_);
    ctx_set_workset_services(&world_);
    ctx_set_experiment_services(&world_);
    ctx_set_spot_services(&world_);
    ctx_set_analysis_services(&world_);
    record_ = CommandRecord{};
    record_.code = kFindSpots;
  }
  void TearDown() override {
    // The windows are deleted before the window layer is reset, and the items last. Neither list
    // is emptied here, so a caller that goes on using the fixture must clear both, or the next
    // TearDown deletes the same objects again.
    for (Gvrwin* w : windows_) delete w;
    ctx_reset();
    app_set_commands(nullptr);
    skel_reset_window_layer();
    for (FakeItem* i : world_.items) delete i;
  }

  FakeItem* item(int32_t type, int16_t subtype, FakeItem* parent = nullptr) {
    // The item belongs to world_.items and is deleted in TearDown. Being in that list also makes
    // it count as loaded.
    FakeItem* i = new FakeItem{type, subtype, parent};
    world_.items.push_back(i);
    return i;
  }
  Gvrwin* window(int type, FakeItem* shows, SlotObjects objects = {}) {
    Imgbox b{{10, 10}, {200, 200}};
    Gvrwin* w = new Gvrwin("test", &b, 0x1, type);
    windows_.push_back(w);
    // Only a window that shows something gets an entry in shown. A null item thus gives a window
    // with nothing assigned, though its slot objects are still recorded below.
    if (shows) world_.shown[w] = shows;
    world_.slots[w] = objects;
    world_.windows.push_back(w);
    return w;
  }
  // An experiment with a master Gaussian image shown in its own window.
  MatchSet* experiment_with_master(int16_t experiment_subtype = CTX_SUB_GEL_EXPERIMENT) {
    MatchSet* m = mset_id(1);
    FakeItem* e = item(CTX_KIND_EXPERIMENT, experiment_subtype);
    e->mset = m;
    // The master lies below the experiment item and carries the same spots id as the set's master
    // and the window's slot, so all three ways of finding it agree.
    FakeItem* master = item(CTX_KIND_GAUSSIAN, CTX_SUB_MASTER_GAUSSIAN, e);
    master->spots = spots_id(1);
    world_.msets[m] = {e, 1, spots_id(1), {}, false, false};
    // Makes the new set the answer to mMsetOfRequest; without it there would be no current
    // experiment.
    world_.current = m;
    master_window_ = window(WT_TILE, master, {nullptr, nullptr, nullptr, nullptr, spots_id(1)});
    return m;
  }

  // The window of the master of an experiment, matched or not.
  Gvrwin* master_window(bool matched) {
    experiment_with_master();
    // The helper above starts unmatched, so the flag is set after it.
    world_.msets[mset_id(1)].matched = matched;
    return master_window_;
  }
  // The window of a member Gaussian image of an experiment with a master,
  // not matched to it.
  Gvrwin* unmatched_member_window() {
    experiment_with_master();
    // The member has its own spots id, which tells it from the master. The set's matched flag
    // stays false, so it has no match list.
    FakeItem* member = item(CTX_KIND_GAUSSIAN, CTX_SUB_MEMBER_GAUSSIAN, world_.msets[mset_id(1)].item);
    member->spots = spots_id(2);
    return window(WT_TILE, member, {nullptr, nullptr, nullptr, nullptr, spots_id(2)});
  }

  CommandContext* check(uint32_t mask) { return fun_check_context(&record_, mask); }
  std::string only_alert() {
    // With no alert or several, the count is returned as text, such as "<0 alerts>", so a failed
    // comparison says what happened.
    if (commands_.alerts.size() != 1) return "<" + std::to_string(commands_.alerts.size()) + " alerts>";
    return commands_.alerts[0].text;
  }

  ContextCommands commands_;
  FakeWorld world_;
  CommandRecord record_{};
  std::vector<Gvrwin*> windows_;
  Gvrwin* master_window_ = nullptr;
};

// Compares the whole resulting mask, so a bit too many fails as surely as one missing. For 0x200
// the result 0x10200301 is the bit itself with the window stage 0x10000000, the experiment image
// 0x200000, a master 0x100 and an experiment 0x1. The order of the steps shows in 0x800: it adds
// 0x400, but too late for the experiment image that 0x400 alone brings along.
TEST(ContextImpliedBits, EachBitAddsWhatTheLaterChecksNeedInOrder) {
  struct Case {
    uint32_t mask, implied;
    const char* why;
  };
  const Case cases[] = {
      {0x2000, 0x0, "a bit without a requirement is dropped"},
      {0x80000000 | 0x2000000, 0x0, "so are the other two"},
      {0x20000000, 0x20000000, "the window-stage tests alone start no window stage"},
      {0x10, 0x11, "experiment level tests need an experiment"},
      {0x200, 0x10200301, "the master shown: window stage, experiment image, a master"},
      {0x4000000, 0x4000101, "analysis sets need a master"},
      {0x10000, 0x10010002, "scans need images and the window"},
      {0x40000, 0x10040003, "filtered needs both loaded checks"},
      {0x400, 0x10200401, "the master image is an experiment image"},
      {0x400 | 0x80000, 0x10080403, "but not with filtered-and-Gaussian"},
      {0x800, 0x10000d01, "master spots imply the master image, but after its own step"},
      {0x1000000, 0x11200101, "matched members: the experiment image added late"},
      {0x800000, 0x10a00001, "choosing a member"},
      {0x1000, 0x10201001, "not the master window"},
      {0x8, 0x10000008, "the image view needs the window stage"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fun_context_implied_bits(c.mask), c.implied) << std::hex << c.mask << ": " << c.why;
}

TEST_F(ContextCheck, NullRequestLeavesTheRecordAlone) {
  FakeItem* scan = item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN);
  record_.window = window(WT_TILE, scan);
  // Fills the shared context first, so that the test below can tell whether the null request left
  // it as it was.
  ASSERT_NE(check(CTX_GEL_SCAN), nullptr);
  EXPECT_EQ(fun_check_context(nullptr, CTX_GEL_SCAN), nullptr);
  EXPECT_EQ(fun_current_context()->item, scan->as_item());
  EXPECT_TRUE(commands_.alerts.empty());
}

// Each row builds a workset and asks with one mask: the first failing check
// speaks, with the command's menu name put in.
TEST_F(ContextCheck, FirstFailingCheckRefusesWithItsText) {
  struct Case {
    const char* name;
    uint32_t mask;
    // A plain function pointer, which the lambdas convert to because they capture nothing; they
    // reach the fixture through their argument instead.
    void (*setup)(ContextCheck*);
    const char* text;  // null: the check passes without an alert
    const char* detail;
  };
  // Creating the scan also loads it, so this one item serves both the loaded check and the window.
  auto gel_scan_tile = [](ContextCheck* t) {
    t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN));
  };
  const Case cases[] = {
      {"a scan command with no scan loaded", CTX_GEL_SCAN, [](ContextCheck*) {},
       "Find Spots applies only to 2-D Gel Scans\n and none are loaded.", kLoadDetail},
      {"a calstrip command with only a gel scan", CTX_CALSTRIP,
       [](ContextCheck* t) { t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN); },
       "Find Spots applies only to 2-D Calstrip Scans\n and none are loaded.", kLoadDetail},
      {"an image command with nothing loaded", CTX_IMAGE_LOADED, [](ContextCheck*) {},
       "Find Spots applies only to 2-D Scans or Filtered Images\n and none are loaded.", kLoadDetail},
      {"filtered images imply both loaded checks", CTX_FILTERED, [](ContextCheck*) {},
       "Find Spots applies only to 2-D images and none\n are loaded.", kLoadDetail},
      {"a higher-level experiment alone is no experiment", CTX_MSET_LOADED,
       [](ContextCheck* t) { t->item(CTX_KIND_EXPERIMENT, CTX_SUB_HL_EXPERIMENT); },
       "Find Spots applies only to Experiments and\n none are loaded.",
       "Either use the 'Load' command from the 'File'\nmenu to load a Experiment from the disk or "
       "\nuse 'Create Experiment' from the 'Experiment' menu to\ncreate a new Experiment."},
      {"a loaded image without the window stage passes", CTX_IMAGE_LOADED,
       [](ContextCheck* t) { t->item(CTX_KIND_FILTERED, CTX_SUB_FILTERED); }, nullptr, nullptr},
      {"a bit without a requirement passes anywhere", 0x2000, [](ContextCheck*) {}, nullptr,
       nullptr},
      {"a Gaussian-data test alone needs no window", CTX_GAUSSIAN_LOADED, [](ContextCheck*) {},
       nullptr, nullptr},
      {"a scan loaded but the command has no window", CTX_GEL_SCAN,
       [](ContextCheck* t) { t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN); }, kNeedsImage, ""},
      {"an image window with nothing assigned", CTX_GEL_SCAN,
       [](ContextCheck* t) {
         // The scan gets the command past the loaded check, and the window without an item then
         // draws the refusal.
         t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN);
         t->record_.window = t->window(WT_TILE, nullptr);
       },
       "There is no image assigned to this window.", ""},
      {"a gel scan command on a filtered image", CTX_GEL_SCAN,
       [](ContextCheck* t) {
         // A gel scan is loaded but not the one on display, so the refusal comes from the kind of
         // the shown image and not from the loaded check.
         t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN);
         t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_FILTERED, CTX_SUB_FILTERED));
       },
       "Find Spots is only valid for\n2-D Gel Scans.", ""},
      {"a scan of subtype 0 is a gel scan", CTX_GEL_SCAN,
       [](ContextCheck* t) {
         t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN);
         t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_SCAN, 0));
       },
       nullptr, nullptr},
      {"either scan kind", CTX_GEL_SCAN | CTX_CALSTRIP,
       [](ContextCheck* t) {
         // One scan of each kind is loaded because the mask asks for both; the window then shows
         // neither, and the text names the two kinds together.
         t->item(CTX_KIND_SCAN, CTX_SUB_CALSTRIP);
         t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN);
         t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_GAUSSIAN, CTX_SUB_GEL_GAUSSIAN));
       },
       "Find Spots is only valid for\n2-D Calstrips or Gel Scans.", ""},
      {"a Gaussian command without spot data in the slot", CTX_GAUSSIAN_LOADED | CTX_GEL_SCAN,
       gel_scan_tile, "Find Spots requires that the Gaussian image is loaded.", ""},
      {"both images asked for, only the spots there", CTX_BOTH_LOADED | CTX_GEL_SCAN,
       [](ContextCheck* t) {
         // Only the last of the slot objects, the spots, is filled. The gel image before it stays
         // null, so one of the two images is missing.
         t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN),
                                       {nullptr, nullptr, nullptr, nullptr, spots_id(7)});
       },
       "Find Spots requires that both the\nFiltered and Gaussian images be loaded.", ""},
      {"filtered and Gaussian on a filtered image without spots", CTX_FILTERED_AND_GAUSSIAN,
       [](ContextCheck* t) {
         // The slot objects are left empty, so the shown filtered image has no spots beside it.
         // This refusal's text does not carry the command's name.
         t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_FILTERED, CTX_SUB_FILTERED));
       },
       "Both the Filtered and Gaussian images be loaded.", ""},
      {"an experiment image command outside an experiment", CTX_MSET_IMAGE,
       [](ContextCheck* t) {
         // An experiment is loaded, but the shown Gaussian image has no parent and so lies outside
         // it.
         t->item(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT);
         t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_GAUSSIAN, CTX_SUB_GEL_GAUSSIAN));
       },
       "Find Spots is only valid for\nExperiment Gaussian images.", ""},
      {"a plain image command inside an experiment", CTX_NOT_MSET_IMAGE,
       [](ContextCheck* t) {
         // The parent e is what puts the filtered image inside the experiment.
         FakeItem* e = t->item(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT);
         t->record_.window = t->window(WT_TILE, t->item(CTX_KIND_FILTERED, CTX_SUB_FILTERED, e));
       },
       "Find Spots does not apply to Experiment\n Gaussian or Filtered images.", ""},
      {"a more-window command in a window group of one", CTX_SINGLE_WINDOW, [](ContextCheck*) {},
       nullptr, nullptr},
      {"a master command with an experiment without master", CTX_MASTER_SET,
       [](ContextCheck* t) {
         MatchSet* m = mset_id(2);
         FakeItem* e = t->item(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT);
         e->mset = m;
         // The null third value is the missing master; the set is otherwise a normal gel-level one
         // and the current experiment.
         t->world_.msets[m] = FakeMset{e, 1, nullptr, {}, false, false};
         t->world_.current = m;
       },
       "Please designate a Master for the current Experiment.\nUse the 'Experiment Tool' command "
       "in the 'Match' menu.",
       ""},
      {"a gel-level command in a higher-level experiment", CTX_NOT_HIGHER_LEVEL,
       [](ContextCheck* t) {
         t->experiment_with_master();
         // The helper makes a level 1 set; raising it to 2 turns it into a higher-level one for
         // the check.
         t->world_.msets[mset_id(1)].tree_level = 2;
       },
       "Find Spots is not valid\n in higher-level Experiments.", ""},
      {"a command on an experiment inside another", CTX_PRIMARY_MSET,
       [](ContextCheck* t) {
         FakeItem* outer = t->item(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT);
         outer->mset = mset_id(3);
         t->world_.msets[mset_id(3)] = FakeMset{outer, 1, nullptr, {}, false, false};
         FakeItem* inner = t->item(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT, outer);
         inner->mset = mset_id(2);
         t->world_.msets[mset_id(2)] = FakeMset{inner, 1, nullptr, {}, false, false};
         // The inner experiment is made current. It has the outer one above it, which is why it
         // does not count as primary.
         t->world_.current = mset_id(2);
       },
       "Find Spots is only valid\n on the primary Experiment.  Load only the\nExperiment you want "
       "to change.",
       ""},
      {"a master command while the master is not shown", CTX_MASTER_SHOWN,
       [](ContextCheck* t) {
         t->experiment_with_master();
         // The window itself stays in place with its slot; only the link from item to window goes,
         // so looking up the master's window gives null.
         t->world_.shown.erase(t->master_window_);
       },
       "The Master of the current Experiment\n must be displayed.", ""},
      {"a higher-level command on a gel-level experiment", CTX_HIGHER_LEVEL,
       [](ContextCheck* t) { t->experiment_with_master(); },
       "Find Spots is only valid\n in higher-level Experiments.", ""},
      {"an analysis command without analysis sets", CTX_ANALYSIS_SET,
       [](ContextCheck* t) { t->experiment_with_master(); },
       "There is no Analysis Set selected\n for the current Experiment.", ""},
      {"master spots alone imply the master image", CTX_MASTER_SPOTS,
       [](ContextCheck* t) { t->record_.window = t->unmatched_member_window(); },
       "Find Spots is only valid for\nthe Experiment Master.", ""},
      {"a matched-member command in the master's own window", CTX_MEMBER_MATCHED,
       [](ContextCheck* t) { t->record_.window = t->master_window(false); },
       "Find Spots only applies\n to Gaussian or Filtered images.", ""},
      {"a matched-member command on an unmatched member", CTX_MEMBER_MATCHED,
       [](ContextCheck* t) { t->record_.window = t->unmatched_member_window(); },
       "This Member is not matched to the Master.", ""},
      {"an all-matched command before matching", CTX_ALL_MATCHED,
       [](ContextCheck* t) { t->record_.window = t->master_window(false); },
       "Unable to perform Find Spots.", "Not all gels in the Experiment have been matched."},
      {"a command on the master's window that must not be", CTX_NOT_MASTER_WINDOW,
       [](ContextCheck* t) { t->record_.window = t->master_window(true); },
       "Find Spots only applies\n to Gaussian or Filtered images.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh world inside one test, so the fixture's steps are run by hand.
    // TearDown deletes the items and windows while world_ and windows_ still list them; only then
    // are both emptied, so that nothing is deleted twice. The framework's own TearDown clears up
    // after the last row.
    TearDown();
    world_ = FakeWorld{};
    master_window_ = nullptr;
    windows_.clear();
    // SetUp does not empty the alerts, so those of the row before would otherwise be counted.
    commands_.alerts.clear();
    SetUp();
    c.setup(this);
    CommandContext* got = check(c.mask);
    // A row without a text expects a context and no alert; its detail is not looked at.
    if (!c.text) {
      EXPECT_NE(got, nullptr);
      EXPECT_TRUE(commands_.alerts.empty()) << only_alert();
      continue;
    }
    EXPECT_EQ(got, nullptr);
    // Stops the test unless there is exactly one alert, as the lines below read the first entry.
    ASSERT_EQ(commands_.alerts.size(), 1u);
    EXPECT_EQ(commands_.alerts[0].text, c.text);
    EXPECT_EQ(commands_.alerts[0].detail, c.detail);
    // In rows whose setup gives the command no window both sides are null, since SetUp resets the
    // record.
    EXPECT_EQ(commands_.alerts[0].where, record_.window) << "centred on the command's window";
  }
}

TEST_F(ContextCheck, ACommandWithoutMenuItemIsThisFunction) {
  // No menu text exists for this code, so the alert has to fall back to "This function".
  record_.code = kNoMenuItem;
  EXPECT_EQ(check(CTX_GEL_SCAN), nullptr);
  EXPECT_EQ(only_alert(), "This function applies only to 2-D Gel Scans\n and none are loaded.");
  // Five characters leave room for four and the closing zero, so "Find Spots" is cut to "Find".
  char small[5];
  fun_menu_name(kFindSpots, sizeof small, small);
  EXPECT_STREQ(small, "Find");
}

TEST_F(ContextCheck, TheWindowStageFillsTheItemKindAndSlotObjects) {
  FakeItem* e = item(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT);
  FakeItem* filtered = item(CTX_KIND_FILTERED, CTX_SUB_FILTERED, e);
  // The last two slot objects are the gel image and the spots; the context must hand on these very
  // pointers.
  record_.window =
      window(WT_TILE, filtered, {nullptr, nullptr, nullptr, image_id(1), spots_id(3)});
  CommandContext* c = check(CTX_FILTERED_AND_GAUSSIAN);
  ASSERT_NE(c, nullptr) << only_alert();
  EXPECT_EQ(c->item, filtered->as_item());
  EXPECT_EQ(c->win, record_.window);
  EXPECT_EQ(c->gel_image, image_id(1));
  EXPECT_EQ(c->gel_spots, spots_id(3));
  EXPECT_TRUE(c->is_filtered);
  EXPECT_TRUE(c->in_mset);
  EXPECT_FALSE(c->is_gel_scan || c->is_calstrip || c->is_mset_gaussian);
  // The image has an experiment above it, yet world_.current was never set, so there is no set in
  // which to look up a member.
  EXPECT_EQ(c->member, -1) << "no current experiment";
  EXPECT_EQ(c->placement->mAnchorWindow(), record_.window);
}

TEST_F(ContextCheck, AnExperimentDocumentWindowWorksOnTheMaster) {
  experiment_with_master();
  world_.msets[mset_id(1)].matched = true;
  FakeItem* e = world_.msets[mset_id(1)].item;
  // The window shows the experiment item itself, not an image. The context must then move from
  // this window to the one showing the master.
  record_.window = window(WT_DOCUMENT, e);
  CommandContext* c = check(CTX_MASTER_IMAGE);
  ASSERT_NE(c, nullptr) << only_alert();
  EXPECT_EQ(c->win, master_window_);
  EXPECT_EQ(c->gel_spots, spots_id(1));
  EXPECT_TRUE(c->is_master_gaussian);
  EXPECT_EQ(c->master_win, master_window_);
}

TEST_F(ContextCheck, TheMemberDialogChoosesTheItemAndCancelIsSilent) {
  experiment_with_master();
  world_.msets[mset_id(1)].matched = true;
  FakeItem* e = world_.msets[mset_id(1)].item;
  FakeItem* member = item(CTX_KIND_GAUSSIAN, CTX_SUB_MEMBER_GAUSSIAN, e);
  member->spots = spots_id(2);
  // Members are keyed by number. The dialog answer 1 used below leads to member 2, so the row is
  // one less than the number.
  world_.msets[mset_id(1)].members[2] = spots_id(2);
  Gvrwin* member_window =
      window(WT_TILE, member, {nullptr, nullptr, nullptr, nullptr, spots_id(2)});
  record_.window = window(WT_DOCUMENT, e);

  // The fake dialog returns -1 for Cancel, but records its title first, so the title can be
  // checked after a cancelled run.
  world_.member_row = -1;
  EXPECT_EQ(check(CTX_CHOOSE_MEMBER), nullptr);
  EXPECT_TRUE(commands_.alerts.empty()) << "cancel ends the check without an alert";
  EXPECT_EQ(world_.member_title, "Select Member for 'Find Spots'");

  world_.member_row = 1;
  CommandContext* c = check(CTX_CHOOSE_MEMBER);
  ASSERT_NE(c, nullptr) << only_alert();
  EXPECT_EQ(c->item, member->as_item());
  // The record still names the document window; the context must hold the window that shows the
  // chosen member.
  EXPECT_EQ(c->win, member_window);
  EXPECT_TRUE(c->is_member_gaussian);

  // A refusal after the dialog is centred on the chosen member's window.
  world_.msets[mset_id(1)].matched = false;
  // member_row is still 1, so the dialog picks the member again before the matched check refuses.
  EXPECT_EQ(check(CTX_CHOOSE_MEMBER | CTX_ALL_MATCHED), nullptr);
  // The list was never cleared in this test, so one alert also shows that the two earlier runs
  // added none.
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].where, member_window);
}

TEST_F(ContextCheck, RefusalsOutsideTheCheckNameTheCommand) {
  // These functions are called without a check before them and take the window and command from
  // the record alone, so an empty window does not matter.
  record_.window = window(WT_TILE, nullptr);
  fun_refuse_kind("Gel Images", &record_);
  fun_refuse(&record_, "Unable to run %s.", "Because.");
  ASSERT_EQ(commands_.alerts.size(), 2u);
  EXPECT_EQ(commands_.alerts[0].text, "Find Spots is only valid for\nGel Images.");
  EXPECT_EQ(commands_.alerts[0].detail, "");
  EXPECT_EQ(commands_.alerts[1].text, "Unable to run Find Spots.");
  EXPECT_EQ(commands_.alerts[1].detail, "Because.");
  EXPECT_EQ(commands_.alerts[1].where, record_.window);
}

TEST_F(ContextCheck, GaussianContextNeedsSpotDataOrNamesTheImageKind) {
  // The scan's slot has no spots, so the Gaussian image counts as not loaded and the text names
  // the kind of the shown image.
  FakeItem* scan = item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN);
  record_.window = window(WT_TILE, scan);
  EXPECT_EQ(fun_check_gaussian_context(&record_), nullptr);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].text,
            "'Find Spots' applies only to the darkest\nGel Scan and requires that its Gaussian "
            "image\nbe loaded.");

  commands_.alerts.clear();
  FakeItem* gaussian = item(CTX_KIND_GAUSSIAN, CTX_SUB_GEL_GAUSSIAN);
  record_.window = window(WT_TILE, gaussian, {nullptr, nullptr, nullptr, nullptr, spots_id(4)});
  CommandContext* c = fun_check_gaussian_context(&record_);
  ASSERT_NE(c, nullptr) << only_alert();
  EXPECT_EQ(c->gel_spots, spots_id(4));
}

// The revert command's refusals come before its question; the question's
// Cancel reverts nothing.
TEST_F(ContextCheck, RevertRefusesWhatItCannotRevert) {
  struct FakeRevert : RevertServices {
    bool is_new = false, changed = false, answer = false;
    // operations starts at -1, a value no count can have, until a revert stores the window's
    // count.
    int reverted = 0, told = 0, operations = -1;
    bool mIsNew(Wsitem*) override { return is_new; }
    bool mHasChanges(Wsitem*) override { return changed; }
    bool mAskRevert(Gvrwin*, const std::string&) override { return answer; }
    Wsitem* mRevert(Wsitem* item, Gvrwin* w) override {
      // Read in the middle of the revert, as the count is expected back at 0 by the time the
      // command returns.
      operations = gvrwin_file_operation_count(w);
      return ++reverted, item;
    }
    void mAfterRevert(Wsitem*) override { ++told; }
  } revert;
  revert_set_services(&revert);
  FakeItem* hl = item(CTX_KIND_EXPERIMENT, CTX_SUB_HL_EXPERIMENT);
  // The image is two levels down, in a gel-level experiment inside the higher-level one, so
  // looking at the nearest experiment alone would not find the reason to refuse.
  FakeItem* member = item(CTX_KIND_GAUSSIAN, CTX_SUB_MEMBER_GAUSSIAN,
                          item(CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT, hl));
  FakeItem* scan = item(CTX_KIND_SCAN, CTX_SUB_GEL_SCAN);
  struct Case {
    const char* name;
    FakeItem* shows;
    bool is_new, changed, answer;
    int result;
    const char* text;
    int reverted;
  };
  // Each refused row sets the later conditions so that they would let the revert through, which
  // leaves its own condition as the only cause. A new file and an unneeded revert give 0 like a
  // success, while an empty window, a higher-level experiment and Cancel give -1.
  const Case cases[] = {
      {"an empty window", nullptr, false, true, true, -1, "Unable to revert.", 0},
      {"inside a higher-level experiment", member, false, true, true, -1,
       "Revert is not available for higher-level matchsets.", 0},
      {"a new file", scan, true, true, true, 0, "Unable to revert a new file.", 0},
      {"no changes", scan, false, false, true, 0, "Revert is not needed.\nNo changes have been made.",
       0},
      {"cancelled", scan, false, true, false, -1, nullptr, 0},
      {"reverted", scan, false, true, true, 0, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands_.alerts.clear();
    revert.is_new = c.is_new;
    revert.changed = c.changed;
    revert.answer = c.answer;
    revert.reverted = revert.told = 0;
    record_.window = window(WT_TILE, c.shows);
    EXPECT_EQ(file_revert_command(&record_), c.result);
    if (c.text) {
      ASSERT_EQ(commands_.alerts.size(), 1u);
      EXPECT_EQ(commands_.alerts[0].text, c.text);
    } else {
      EXPECT_TRUE(commands_.alerts.empty()) << only_alert();
    }
    EXPECT_EQ(revert.reverted, c.reverted);
    // Those who use the item hear of the revert; the window counts the
    // operation while it runs and not after.
    EXPECT_EQ(revert.told, c.reverted);
    // operations is not reset between rows, so it is read only where a revert took place.
    if (c.reverted) {
      EXPECT_EQ(revert.operations, 1);
    }
    EXPECT_EQ(gvrwin_file_operation_count(record_.window), 0);
  }
  // The services object is local to this test, so the layer must let go of it before it is
  // destroyed.
  revert_set_services(nullptr);
}

}  // namespace

namespace {

// The menu states of the experiment and Gaussian commands follow what the
// active document window shows.
TEST_F(ContextCheck, MenuStatesFollowTheDocumentOfTheCurrentImageGroup) {
  using State = uint32_t (*)(uint32_t);
  struct Case {
    const char* name;
    int32_t type;
    int16_t subtype;
    bool gaussian_below;
    // has_gaussian, has_mset, has_gel_mset, has_hl_mset, mset_gaussian
    uint32_t states[5];
  };
  constexpr uint32_t E = MENU_STATE_ENABLED, D = MENU_STATE_DISABLED;
  // The states are listed in the order of the functions in the array below. A higher-level
  // experiment without a Gaussian image, for instance, enables only the second, fourth and fifth.
  const Case cases[] = {
      {"a gel-level experiment", CTX_KIND_EXPERIMENT, CTX_SUB_GEL_EXPERIMENT, true, {E, E, E, D, E}},
      {"a higher-level experiment", CTX_KIND_EXPERIMENT, CTX_SUB_HL_EXPERIMENT, false, {D, E, D, E, E}},
      {"a gel scan with its Gaussian image", CTX_KIND_SCAN, CTX_SUB_GEL_SCAN, true, {E, D, D, D, D}},
      {"a filtered image alone", CTX_KIND_FILTERED, CTX_SUB_FILTERED, false, {D, D, D, D, D}},
  };
  const State states[] = {&cmd_state_has_gaussian, &cmd_state_has_mset, &cmd_state_has_gel_mset,
                          &cmd_state_has_hl_mset, &cmd_state_mset_gaussian};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gvrwin* document = gvrwin_new_document("Doc", nullptr);
    // The new document must have become the current image group, or the state tests would look at
    // another window.
    ASSERT_EQ(gfx_current_image_group(), document->mGetGroup());
    // Items of earlier rows stay loaded. The last row still expects every state disabled, which
    // shows that the shown document decides and not what else is in the workset.
    FakeItem* shown = item(c.type, c.subtype);
    if (c.gaussian_below) item(CTX_KIND_GAUSSIAN, CTX_SUB_GEL_GAUSSIAN, shown);
    world_.shown[document] = shown;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(states[i](1), c.states[i]) << "state test " << i;
    // The next document comes to the front; the layer's reset closes them.
    world_.shown.erase(document);
  }
}

}  // namespace
