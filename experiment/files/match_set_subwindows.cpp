// The experiment's answers to the "Configure Sub-Windows" panel: its gels,
// the replicate groups that hold members, the sample classes of the
// members, the images that show them and the arrangement of the window.
#include <memory>
#include <string>
#include <vector>

#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "experiment/model/member_selection.h"
#include "panels/multi_select_list.h"
#include "viewing/subwindow_experiment.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// The replicate groups that hold a member in use, in the experiment's order.
std::vector<int16_t> mswin_used_groups(const MatchSet& set) {
  std::vector<int16_t> ids;
  // Empty groups are left out, so a group's place in this list can differ from its place in the
  // experiment: with ids 1, 4 and 7, and 4 empty, the list is 1, 7 and place 1 means id 7.
  for (int16_t id : set.mGetGroupIds())
    if (set.mCountMembersInGroup(id) > 0) ids.push_back(id);
  return ids;
}

// The item by which the sample database knows a member.
const Wsitem* mswin_sample_item(const MatchSet& set, int member) {
  // The gel spots item is preferred; the primary item stands in for members without one, and the
  // result can be null if that is missing too.
  if (Wsitem* spots = set.mGetMemberGspItem(member)) return spots;
  return set.mGetMemberPrimaryItem(member);
}

// The sample classes of the members in use, in the order they are first
// met, each with the gel spots items of its members.
struct MswinClass {
  std::string name;
  std::vector<Wsitem*> spots;
};
std::vector<MswinClass> mswin_classes(MatchSet& set) {
  std::vector<MswinClass> out;
  // Tested first because the sample database is used below without a check of its own.
  if (!set.mHasSampleClasses()) return out;
  for (int m = 1; m <= set.mUsedMemberCount(); ++m) {
    const Wsitem* item = mswin_sample_item(set, m);
    if (!item) continue;
    // A member can belong to several classes and is added to each. With member 1 in A and B and
    // member 2 in B, the result is A with the spots of 1, then B with those of 1 and 2.
    for (const ExperimentSampleClass& c : set.m_sampleDatabase->mGetClassesOfItem(item)) {
      MswinClass* found = nullptr;
      for (MswinClass& k : out)
        if (k.name == c.name) found = &k;
      if (!found) {
        out.push_back({c.name, {}});
        // This pointer lasts only until the next push_back, which may move the vector; it is
        // looked up anew for each class.
        found = &out.back();
      }
      // A class whose members have no gel spots item still appears in the list, with no spots.
      if (Wsitem* spots = set.mGetMemberGspItem(m)) found->spots.push_back(spots);
    }
  }
  return out;
}

// The member selection component as the sub-window panel reads it.
class MswinMemberSelection : public SubwindowMemberSelection {
 public:
  MswinMemberSelection(CPanel* panel, int32_t first_ident, MatchSet* set, int type)
      : set_(set), selection_(panel, first_ident, set, type) {}
  CPanelComponent& mComponent() override { return selection_; }
  int mType() const override { return selection_.mGetSelectionType(); }
  void mSetType(int type) override {
    // A type with nothing to list falls back to gels, so the panel does not end up with an empty
    // choice of groups or classes.
    if (type == MSEL_TYPE_GROUPS && selection_.mGroupIds().empty()) type = MSEL_TYPE_GELS;
    if (type == MSEL_TYPE_CLASSES && selection_.mClasses().empty()) type = MSEL_TYPE_GELS;
    selection_.mSetSelectionType(type);
  }
  // The list may be absent; it then counts as having no rows, none selected, and selecting does
  // nothing.
  int mRowCount() const override { return list() ? list()->mRowCount() : 0; }
  bool mIsRowSelected(int row) const override { return list() && list()->mIsSelected(row); }
  void mSelectRow(int row, bool on) override {
    if (list()) list()->mSetSelected(row, on);
  }
  // What comes back depends on the type: groups and single gels give the members' display items,
  // classes give gel spots items. Missing items are dropped, so the result can be shorter than the
  // selection.
  std::vector<Wsitem*> mSelectedItems() override {
    std::vector<Wsitem*> items;
    auto add = [&items](Wsitem* item) {
      if (item) items.push_back(item);
    };
    switch (selection_.mGetSelectionType()) {
      case MSEL_TYPE_GROUPS:
        // Ordered by group, then by member; a member that is in two selected groups comes twice.
        for (int16_t id : selection_.mSelectedGroups())
          for (int m = 1; m <= set_->mUsedMemberCount(); ++m)
            if (set_->mIsMemberInGroup(m, id)) add(mset_member_display_item(set_, m));
        break;
      case MSEL_TYPE_CLASSES: {
        const std::vector<MswinClass> classes = mswin_classes(*set_);
        // Selected classes are matched by name with the list made from the members, so the spots
        // follow the order of the selection.
        for (const ExperimentSampleClass* c : selection_.mSelectedClasses())
          for (const MswinClass& k : classes)
            if (k.name == c->name)
              for (Wsitem* spots : k.spots) add(spots);
        break;
      }
      default:
        for (int16_t m : selection_.mSelectedMembers()) add(mset_member_display_item(set_, m));
        break;
    }
    return items;
  }

 private:
  CMultiSelectList* list() const { return selection_.mList(); }

  // Not owned; the experiment must outlive this selection.
  MatchSet* set_;
  MatchSetMemberSelection selection_;
};

class MatchSetSubwindows : public SubwindowExperiment {
 public:
  // Finds the experiment an item stands for. An enclosing experiment item wins over the item
  // itself, even if that is an experiment too. Null comes back when there is none, when its match
  // set is missing, or when its tree level is 2 or higher.
  MatchSet* mLevelOneExperiment(Wsitem* item) override {
    if (!item) return nullptr;
    Wsitem* top = item->mType() == WS_KIND_EXPERIMENT ? item : nullptr;
    if (Wsitem* outer = item->mGetExperimentItem(true)) top = outer;
    MatchSet* set = top ? top->mGetMatchSet() : nullptr;
    return set && set->m_treelevel < 2 ? set : nullptr;
  }
  Wsitem* mItem(MatchSet* set) override { return set ? set->m_item : nullptr; }
  std::string mDisplayName(MatchSet* set) override {
    return set && set->m_item ? set->m_item->mDisplayName() : std::string();
  }
  Gvrwin* mDisplayWindow(MatchSet* set) override { return set ? set->mGetDisplayWindow(false) : nullptr; }
  int mMemberCount(MatchSet* set) override { return set ? set->mUsedMemberCount() : 0; }
  std::string mMemberName(MatchSet* set, int member) override {
    return set ? set->mGetMemberName(member) : std::string();
  }
  Wsitem* mMemberImage(MatchSet* set, int member) override { return mset_member_display_item(set, member); }
  Wsitem* mMasterSpots(MatchSet* set) override {
    // Member 0 is the master; its item is given only when its gel spots are there.
    return set && set->mGetMemberGelSpots(0) ? set->mGetMemberGspItem(0) : nullptr;
  }
  int mGroupCount(MatchSet* set) override { return set ? int(mswin_used_groups(*set).size()) : 0; }
  std::string mGroupName(MatchSet* set, int group) override {
    const std::vector<int16_t> ids = set ? mswin_used_groups(*set) : std::vector<int16_t>{};
    // The group is a place, counted from 0, in the list of groups in use, not a group id. The list
    // is made anew at each call, so a place holds only while the membership does not change.
    return group >= 0 && std::size_t(group) < ids.size() ? set->mGetGroupName(ids[std::size_t(group)]) : std::string();
  }
  bool mIsMemberInGroup(MatchSet* set, int member, int group) override {
    const std::vector<int16_t> ids = set ? mswin_used_groups(*set) : std::vector<int16_t>{};
    return group >= 0 && std::size_t(group) < ids.size() && set->mIsMemberInGroup(member, ids[std::size_t(group)]);
  }
  // Count, names and spots each come from a fresh mswin_classes list; its fixed order makes a
  // class number mean the same in all three as long as the experiment stays unchanged.
  int mClassCount(MatchSet* set) override { return set ? int(mswin_classes(*set).size()) : 0; }
  std::string mClassName(MatchSet* set, int sample_class) override {
    const std::vector<MswinClass> c = set ? mswin_classes(*set) : std::vector<MswinClass>{};
    return sample_class >= 0 && std::size_t(sample_class) < c.size() ? c[std::size_t(sample_class)].name
                                                                     : std::string();
  }
  std::vector<Wsitem*> mClassSpots(MatchSet* set, int sample_class) override {
    const std::vector<MswinClass> c = set ? mswin_classes(*set) : std::vector<MswinClass>{};
    return sample_class >= 0 && std::size_t(sample_class) < c.size() ? c[std::size_t(sample_class)].spots
                                                                     : std::vector<Wsitem*>{};
  }
  std::unique_ptr<SubwindowMemberSelection> mNewMemberSelection(CPanel* panel, int32_t first_ident, MatchSet* set,
                                                                 int type) override {
    if (!set) return nullptr;
    return std::make_unique<MswinMemberSelection>(panel, first_ident, set, type);
  }
  void mArrangeSubwindows(MatchSet* set, WindowGroup* group, int rows, int columns, const std::vector<Wsitem*>& items,
                          int claim_kind) override {
    // The experiment does the arranging itself; without one the request is dropped.
    if (set) set->mArrangeSubwindows(group, rows, columns, items, claim_kind);
  }
};

struct MswinInstalled {
  MatchSetSubwindows subwindows;
};
// Lives as long as the program, since the installer hands out a plain pointer to the object
// inside.
MswinInstalled g_mswin_installed;

}  // namespace

void match_set_window_install() { subwindow_set_experiment(&g_mswin_installed.subwindows); }
