// An experiment of a master and members made of test gels, shown in
// document windows whose slots the command context check reads, for the
// un-match and spot edit commands' tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots_install.h"
#include "detection/tests/spot_tools_fixture.h"
#include "matching/match_display_experiment.h"
#include "matching/matching_command_services.h"
#include "matching/matching_experiment.h"
#include "matching/spot_combine.h"
#include "matching/spot_edit_dialogs.h"
#include "matching/spot_match_list.h"
#include "matching/unmatch_commands.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_types.h"
#include "workset/items/file_item.h"

namespace unmtest {

// A Gaussian item that keeps its audit entries.
class GaussianItem : public WsFileItem {
 public:
  // The item does not own the gel in spots; Experiment keeps it in gels.
  GaussianItem(int16_t subtype, const char* name) : WsFileItem(WS_KIND_GAUSSIAN, subtype, name, 1, 1, 1, 0) {}
  GelSpots* mGetGelSpots() const override { return spots; }
  void mSetGelSpots(GelSpots* gs) override { spots = gs; }
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    // An entry is code, slash, category, then a colon and the first detail if there is one. Code
    // 4504, category 401 and detail "x" give "4504/401:x"; further details are dropped.
    audits.push_back(std::to_string(code) + "/" + std::to_string(category) + (details.empty() ? "" : ":" + details[0]));
  }
  void mMarkChanged(bool) override { ++changes; }
  GelSpots* spots = nullptr;
  std::vector<std::string> audits;
  int changes = 0;
};

// Answers the button questions from a script; a missing answer closes.
struct EditDialogs : SpotEditDialogs {
  std::vector<std::string> asked;
  // Used up from the front, so a test pushes the answers in the order the questions will come.
  std::vector<int> answers;
  // The object registers itself for its lifetime; the destructor passes null so that no pointer to
  // it stays behind.
  EditDialogs() { spot_set_edit_dialogs(this); }
  ~EditDialogs() override { spot_set_edit_dialogs(nullptr); }
  int mQuery(const char* message, const char*, const char* const* buttons, int count, const PlacementDesc*) override {
    std::string text = message;
    // Button captions follow the message in brackets: "Remove?" with Yes and No is kept as
    // "Remove?[Yes][No]".
    for (int k = 0; k < count; ++k) text += std::string("[") + buttons[k] + "]";
    asked.push_back(text);
    return next();
  }
  int mYesNo(const char* message, const char* detail, const PlacementDesc*) override {
    // A null detail adds nothing; otherwise it follows the message after a bar.
    asked.push_back(std::string(message) + (detail ? std::string("|") + detail : ""));
    return next();
  }
  int next() {
    if (answers.empty()) return kSpotEditClosed;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

// Gel 0 the master, 1..n the members, each in a window of its own.
class Experiment : public MatchingExperimentServices,
                   public ExperimentContextServices,
                   public ContextWorksetServices,
                   public MatchCommandServices {
 public:
  // This object's own address serves as the experiment's identity. It is only good for comparing
  // and handing back; nothing may read it as a MatchSet.
  MatchSet* token() { return reinterpret_cast<MatchSet*>(this); }
  // Destroyed windows first, then gels, then the items the gels point to.
  std::vector<std::unique_ptr<GaussianItem>> items;
  std::vector<GelSpotsPtr> gels;
  std::vector<std::unique_ptr<Gvrwin>> windows;
  // Made by the first call of list(); until then mGetMatchList() answers null.
  std::unique_ptr<SpotMatchListManager> manager;
  GaussianItem experiment_item{0, "experiment"};
  int changed = 0;

  // Gel 0 first.
  void add_gel(const std::vector<sptest::Spot>& spots) {
    // The index decides the role, so the master has to be added before any member. Gel, item and
    // window of one call share this index, and the lookups below depend on that.
    const int n = int(gels.size());
    gels.push_back(sptest::make_spots(spots));
    GelSpots* gs = gels.back().get();
    // Distinct idents, 1000 for the master, 1001 for member 1, because match lists are found by
    // the pair of idents.
    gs->m_gspId = 1000 + n;
    std::snprintf(gs->name, sizeof gs->name, "gel %d", n);
    items.push_back(std::make_unique<GaussianItem>(n == 0 ? CTX_SUB_MASTER_GAUSSIAN : CTX_SUB_MEMBER_GAUSSIAN, gs->name));
    // Gel and item point to each other: mSlotObjects() goes from item to gel, while commands
    // holding a gel reach its item.
    items.back()->spots = gs;
    gs->item = items.back().get();
    Imgbox frame{{10, 10}, {400, 400}};
    windows.push_back(std::make_unique<Gvrwin>(gs->name, &frame, 0x1, WT_TILE));
    windows.back()->slots[0].item = items.back().get();
    windows.back()->current_slot = 0;
  }
  // Asks for the list with the create flag, master ident first. Gel 0 and the member must have
  // been added already.
  SpotMatchList* list(int member) {
    if (!manager) manager = std::make_unique<SpotMatchListManager>(100);
    return manager->mGetList(gels[0]->m_gspId, gels[std::size_t(member)]->m_gspId, SPOT_MATCH_LIST_CREATE);
  }
  // Not called by the constructor or by UnmatchTest::make(); a test calls it once its experiment
  // is to answer the services.
  void install() {
    matching_set_experiment_services(this);
    ctx_set_experiment_services(this);
    ctx_set_workset_services(this);
    match_set_command_services(this);
  }
  // The services were given this object's address, so the registrations must end before its
  // members go.
  ~Experiment() override {
    matching_set_experiment_services(nullptr);
    match_set_command_services(nullptr);
    ctx_reset();
  }
  // The result doubles as the member number, 0 being the master. The experiment's own item is not
  // in the vector and gives -1.
  int index_of(const Wsitem* item) const {
    for (std::size_t k = 0; k < items.size(); ++k)
      if (items[k].get() == item) return int(k);
    return -1;
  }
  // Makes the record of a command issued in the window of the given gel, which must exist. The
  // point is passed as real coordinates, not pixels.
  CommandRecord at(int gel, int32_t code, float x, float y) {
    CommandRecord c{};
    c.code = code;
    c.window = windows[std::size_t(gel)].get();
    c.gc = c.window->gc;
    c.real = {x, y};
    c.has_point = true;
    return c;
  }

  // ---- the experiment's gels and lists ----
  int mMemberCount(MatchSet* e) override { return e == token() ? int(gels.size()) - 1 : 0; }
  GelSpots* mGelSpots(MatchSet* e, int gel) override {
    return e == token() && gel >= 0 && gel < int(gels.size()) ? gels[std::size_t(gel)].get() : nullptr;
  }
  SpotMatchList* mGetMatchList(MatchSet* e, GelSpots* a, GelSpots* b) override {
    if (e != token() || !manager || !a || !b) return nullptr;
    // Looks up only, in contrast to list(), so a command under test sees a pair without a list as
    // such.
    return manager->mGetList(a->m_gspId, b->m_gspId, SPOT_MATCH_LIST_LOOKUP);
  }
  // ---- the context check ----
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return token(); }
  Wsitem* mMsetItem(MatchSet*) override { return &experiment_item; }
  int mTreeLevel(MatchSet*) override { return 1; }
  bool mHasMaster(MatchSet*) override { return true; }
  GelSpots* mMasterSpots(MatchSet*) override { return gels[0].get(); }
  int mFindMemberByItem(MatchSet*, const Wsitem* item) override { return index_of(item); }
  SpotMatchList* mMasterMatchList(MatchSet* e, int member) override {
    // The master has no list against itself, hence null for member 0 and for an item not found.
    return member > 0 ? mset_master_list(e, member) : nullptr;
  }
  int mCountItems(int32_t type, int16_t) override { return type == CTX_KIND_EXPERIMENT ? 1 : int(items.size()); }
  MatchSet* mItemMatchSet(const Wsitem* item) override { return index_of(item) >= 0 ? token() : nullptr; }
  int32_t mItemType(const Wsitem* i) override { return i ? i->mType() : 0; }
  int16_t mItemSubtype(const Wsitem* i) override { return i ? i->mSubtype() : 0; }
  Wsitem* mExperimentItemAbove(const Wsitem* item, bool) override {
    return index_of(item) >= 0 ? &experiment_item : nullptr;
  }
  // Finds the item by the window's position in the vector and does not read the window's slots.
  Wsitem* mSlotItem(Gvrwin* w) override {
    for (std::size_t k = 0; k < windows.size(); ++k)
      if (windows[k].get() == w) return items[k].get();
    return nullptr;
  }
  SlotObjects mSlotObjects(Gvrwin* w) override {
    SlotObjects o;
    // The cast holds because mSlotItem() returns only entries of items, all of them GaussianItem.
    if (Wsitem* item = mSlotItem(w)) o.gel_spots = static_cast<GaussianItem*>(item)->spots;
    return o;
  }
  std::vector<Gvrwin*> mAllWindows() override {
    std::vector<Gvrwin*> all;
    for (auto& w : windows) all.push_back(w.get());
    return all;
  }
  // ---- the matching commands' questions ----
  void mSetChanged(MatchSet*, bool, bool) override { ++changed; }
  Wsitem* mExperimentItem(MatchSet*) override { return &experiment_item; }
  void mAddMemberLine(WsAuditDetails& d, MatchSet*, GelSpots* spots) override {
    d.push_back(std::string("member ") + (spots ? spots->name : ""));
  }
};

class UnmatchTest : public sptest::SpotToolsTest {
 protected:
  void SetUp() override {
    SpotToolsTest::SetUp();
    gsp_install_workset_services();
  }
  // The commands' state is reset while the experiment's gels and windows still exist; the base
  // fixture is taken down last.
  void TearDown() override {
    cmb_reset();
    unm_reset_state();
    fun_commands_reset();
    experiment.reset();
    SpotToolsTest::TearDown();
  }
  // On a second call the new experiment is built before the old one is destroyed, and the old
  // destructor clears the services. Call install() on the result, after this returns.
  Experiment& make() {
    experiment = std::make_unique<Experiment>();
    return *experiment;
  }
  std::unique_ptr<Experiment> experiment;
  sptest::Dialogs dialogs;
  EditDialogs edits;
};

}  // namespace unmtest
