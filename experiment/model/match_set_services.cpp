// The experiment's answers to the layers below it: the matchers' gels and
// pair lists, the matching commands' questions, the match display, the
// cross matching panel, the un-match tools' fold factor, the spot tools'
// view of the matches, the gel spots' questions and the command context
// check. Every answer goes to the MatchSet the question names.
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/spot_attribute_services.h"
#include "detection/spot_match_view.h"
#include "experiment/match_set.h"
#include "experiment/model/match_set_matching.h"
#include "experiment/numbering/match_set_numbering.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "matching/cross_match_services.h"
#include "matching/match_display_experiment.h"
#include "matching/matching_command_services.h"
#include "matching/matching_experiment.h"
#include "matching/pair_list_services.h"
#include "matching/spot_match_list.h"
#include "matching/unmatch_commands.h"
#include "shell/context_check.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kMsvExperimentExtension = ".ms";
constexpr const char* kMsvHigherExperimentExtension = ".hms";
// The probe's answers: a first-level and a higher-level experiment.
constexpr int kMsvFirstLevel = 1;
constexpr int kMsvHigherLevel = 2;

int msv_member_count(MatchSet* set) { return set ? set->mUsedMemberCount() : 0; }

// Gel 0 is the master and the members run from 1 up to and including the used count. With three
// used members 0 to 3 are passed on, and other numbers give null without asking the set.
GelSpots* msv_gel(MatchSet* set, int gel) {
  if (!set || gel < 0 || gel > set->mUsedMemberCount()) return nullptr;
  return set->mGetGelSpots(gel);
}

// The audit lines of the matching: the member that holds the spots, and a
// master spot's standard spot number.
void msv_add_member_line(WsAuditDetails& details, MatchSet* set, const GelSpots* spots) {
  // A missing set and spots that belong to no member are treated alike: the line is still added,
  // with an empty name between the quotes.
  const int member = set ? set->mFindMemberBySpots(spots) : -1;
  details.push_back("Member: '" + (member >= 0 ? set->mGetMemberName(member) : std::string()) + "'");
}

// The number table and the spot's range are checked first, because the text can only be asked for
// a spot that has an entry. Failing either check gives an empty string.
std::string msv_ssp_text(const GelSpots* spots, int spot) {
  if (!spots || !spots->sspnum || spot < 0 || spot >= spots->totspots) return {};
  return spots->mGetSspText(spot);
}

// One object serves two interfaces, so its address is registered twice at installation, once for
// each base class. As in the classes below, a null set is answered here with a neutral value and
// does not reach the experiment.
class MsvMatching : public MatchingExperimentServices, public MatchingPairListServices {
 public:
  int mMemberCount(MatchSet* set) override { return msv_member_count(set); }
  GelSpots* mGelSpots(MatchSet* set, int gel) override { return msv_gel(set, gel); }
  SpotMatchList* mGetMatchList(MatchSet* set, GelSpots* a, GelSpots* b) override {
    return set ? set->mGetMatchList(a, b) : nullptr;
  }
  SpotMatchList* mGetPairMatchList(MatchSet* set, GelSpots* a, GelSpots* b, int flags) override {
    return set ? set->mGetMatchListEx(a, b, flags) : nullptr;
  }
};

class MsvCommands : public MatchCommandServices {
 public:
  int mFindMemberByItem(MatchSet* set, const Wsitem* item) override {
    return set ? set->mFindMemberByItem(item) : -1;
  }
  GelSpots* mGetMemberGelSpots(MatchSet* set, int member) override { return msv_gel(set, member); }
  // The create flag picks between two calls: with it the list may be made on demand, without it
  // the set is only asked for the list it has.
  SpotMatchList* mFindOrCreateMasterMatchList(MatchSet* set, GelSpots* member, bool create) override {
    if (!set) return nullptr;
    return create ? set->mGetOrCreateMasterMatchList(member, SPOT_MATCH_LIST_CREATE)
                  : set->mGetMasterMatchListForSpots(member);
  }
  bool mMatchCopiedMember(MatchSet* set, GelSpots* member) override {
    return set && set->mMatchCopiedSpots(member);
  }
  bool mIsCopyOfMaster(MatchSet* set, int member) override { return set && set->mIsCopiedMember(member); }
  bool mMatchGel(MatchSet* set, GelSpots* member, bool extend, bool quiet) override {
    return set && set->matchGel(member, extend, quiet);
  }
  void mSetMatchingMethod(MatchSet* set, GelSpots* member, int method) override {
    if (set) set->mSetMatchingMethodOfSpots(member, method);
  }
  void mDefaultMatchingMethod(MatchSet* set, int method) override {
    if (set) set->mSetDefaultMatchingMethod(method);
  }
  int mMatchAllGels(MatchSet* set, bool extend, int method, bool quiet) override {
    if (!set) return 0;
    set->mMatchAllGels(extend, method, quiet);
    // The result is counted after the run from the members that then have matches, not taken from
    // the matching call. It therefore tells the state of the whole experiment and not which gels
    // this run changed.
    int matched = 0;
    for (int m = 1; m <= set->mUsedMemberCount(); ++m) matched += set->mHasMatches(m);
    return matched;
  }
  void mSetChanged(MatchSet* set, bool changed, bool notify) override {
    if (set) set->mSetChanged(changed, notify);
  }
  void mReserveMatchLists(MatchSet* set) override {
    if (set) set->mReserveMatchLists(0);
  }
  // A null set answers -1, not 0, so it does not look like a count of zero.
  int mCrossLandmarks(MatchSet* set, int minimum) override { return set ? set->cross_mtl(minimum) : -1; }
  void mRemoveCrossedLandmarkLists(MatchSet* set) override {
    if (set) set->mDropCrossLists();
  }
  std::string mMemberName(MatchSet* set, int member) override {
    return set ? set->mGetMemberSpotsName(member) : std::string();
  }
  Wsitem* mExperimentItem(MatchSet* set) override { return set ? set->m_item : nullptr; }
  CRealPoint mMapOffset(Gvrwin* from, Gvrwin* to, const CRealPoint& at) override {
    // The same window on both sides is settled before any gel is looked up.
    return from == to ? CRealPoint(0, 0) : mset_offset_between_windows(from, to, at);
  }
  void mAddMemberLine(WsAuditDetails& details, MatchSet* set, GelSpots* spots) override {
    msv_add_member_line(details, set, spots);
  }
  void mAddSspLine(WsAuditDetails& details, GelSpots* spots, int spot) override {
    mset_lines_add_ssp(details, spots, spot);
  }
  std::string mSspText(GelSpots* spots, int spot) override { return msv_ssp_text(spots, spot); }
  // Follows the same rule as the climb in the offset code: a set whose item leads back to itself
  // has no parent, so a caller going upwards reaches null at the top.
  MatchSet* mParentExperiment(MatchSet* set) override {
    MatchSet* above = set && set->m_item ? set->m_item->mGetExperimentMatchSet(false) : nullptr;
    return above == set ? nullptr : above;
  }
};

class MsvDisplay : public MatchDisplayServices {
 public:
  Wsitem* mExperimentItem(MatchSet* set) override { return set ? set->m_item : nullptr; }
  std::string mExperimentName(MatchSet* set) override {
    return set && set->m_item ? set->m_item->mName() : std::string();
  }
  Gvrwin* mGelWindow(MatchSet* set, int gel) override { return set ? set->mGetMemberSubwindow(gel) : nullptr; }
  std::string mGelName(MatchSet* set, int gel) override {
    return set ? set->mGetMemberImageName(gel) : std::string();
  }
};

class MsvCrossMatch : public CrossMatchExperimentServices {
 public:
  int mCountUsedGroups(MatchSet* set) override { return set ? set->mCountUsedGroups(false) : 0; }
  std::vector<int> mGetGroupIds(MatchSet* set) override {
    // The set keeps its group ids as 16-bit numbers while the interface wants int, so they are
    // copied one by one in the set's order.
    std::vector<int> ids;
    if (set)
      for (int16_t id : set->mGetGroupIds()) ids.push_back(id);
    return ids;
  }
  bool mIsMemberInGroup(MatchSet* set, int member, int group) override {
    return set && set->mIsMemberInGroup(member, group);
  }
  Wsitem* mExperimentItem(MatchSet* set) override { return set ? set->m_item : nullptr; }
  Wsitem* mGetMemberScanItem(MatchSet* set, int member) override {
    return set ? set->mGetMemberScanItem(member) : nullptr;
  }
  Gvrwin* mGetDisplayWindow(MatchSet* set, bool create) override {
    return set ? set->mGetDisplayWindow(create) : nullptr;
  }
  Gvrwin* mGetMemberSubwindow(MatchSet* set, int member) override {
    return set ? set->mGetMemberSubwindow(member) : nullptr;
  }
  void mSaveSubwinConfig(MatchSet* set) override {
    if (set) set->mSaveSubwinConfig();
  }
  void mRestoreSubwinConfig(MatchSet* set) override {
    // The display window is requested with create off, so restoring an arrangement does not itself
    // ask for a new window.
    if (set) set->mRestoreSubwinConfig(set->mGetDisplayWindow(false));
  }
};

// The fold change factor of the erratic-response finder is the
// experiment's stored one.
class MsvUnmatch : public UnmatchExperimentServices {
 public:
  float mFoldChangeFactor(MatchSet* set) override { return set ? set->m_err_fold : 0.0f; }
  void mSetFoldChangeFactor(MatchSet* set, float factor) override {
    // Setting the factor it already has returns early, so the experiment is not marked as changed
    // for nothing. A real change is stored first and then marks the set changed, with the notify
    // argument off.
    if (!set || set->m_err_fold == factor) return;
    set->m_err_fold = factor;
    set->mSetChanged(true, false);
  }
};

// The spot tools' view numbers members from 1 and keeps the master out of those numbers. It is the
// one service here with data of its own, the units text below.
class MsvMatchView : public GspMatchView {
 public:
  int mMemberCount(MatchSet* set) override { return msv_member_count(set); }
  GelSpots* mMemberSpots(MatchSet* set, int member) override {
    // Member 0 would be the master in msv_gel, so it is refused here before the shared range
    // check.
    return member >= 1 ? msv_gel(set, member) : nullptr;
  }
  SpotMatchList* mMemberMatchList(MatchSet* set, int member) override {
    return set ? set->mGetMasterMatchList(member) : nullptr;
  }
  int mMemberNumber(MatchSet* set, const GelSpots* spots) override {
    const int member = set ? set->mFindMemberBySpots(spots) : -1;
    // Both "not found" (-1) and the master (0) become 0, so a positive answer names a real member.
    return member > 0 ? member : 0;
  }
  // Without a set the level is that of a plain gel, unlike the context service further down, which
  // answers 0.
  int mTreeLevel(MatchSet* set) override { return set ? set->m_treelevel : kMsetGelTreeLevel; }
  const char* mQuantityUnits(MatchSet* set) override {
    // The text is kept in the object because the returned pointer must outlive this call. The next
    // call overwrites it, for whichever set it is made, so a caller that needs the text longer has
    // to copy it.
    m_units = set ? set->mGetQuanUnitsText() : std::string();
    return m_units.c_str();
  }
  int mGetMatch(SpotMatchList* list, int spot) override { return list ? list->mGetMatch(spot) : -1; }
  int mGetReverseMatch(SpotMatchList* list, int spot) override { return list ? list->mGetReverseMatch(spot) : -1; }
  char mGetMatchSymbol(SpotMatchList* list, int spot) override {
    // The symbol is only asked for when the spot has a match; a null list and an unmatched spot
    // both show as a blank.
    return list && list->mHasMatch(spot) ? list->mGetMatchSymbol(spot) : ' ';
  }
  int mDirectoryHoldsExperiment(const char* directory, const char* name) override {
    if (!directory || !name || !*name) return 0;
    // The first-level file is looked for first, so a directory holding both kinds under one name
    // answers 1. For the name "exp1" the files tried are "exp1.ms" and then "exp1.hms".
    if (file_exists(path_join(directory, std::string(name) + kMsvExperimentExtension))) return kMsvFirstLevel;
    if (file_exists(path_join(directory, std::string(name) + kMsvHigherExperimentExtension))) return kMsvHigherLevel;
    return 0;
  }

 private:
  // The text handed out last (the callers use it at once).
  std::string m_units;
};

class MsvGelSpots : public GspExperimentServices {
 public:
  bool mReserveMatchLists(MatchSet* set, int count) override {
    // With no set there is nothing to reserve, which counts as success.
    if (!set) return true;
    // Turns the library's exception into a plain false for the layer below, which learns of
    // failure through the return value. Exceptions of other types still pass through.
    try {
      set->mReserveMatchLists(count);
      return true;
    } catch (const CTLException&) {
      return false;
    }
  }
  bool mIsMasterGelSpots(MatchSet* set, const GelSpots* gs) override {
    // Identity is decided by address: the spots must be the very object the set holds as gel 0.
    return set && gs && set->mGetGelSpots(0) == gs;
  }
};

class MsvContext : public ExperimentContextServices {
 public:
  MatchSet* mMsetOfRequest(CommandRecord* request, bool preferGelLevel) override {
    return mset_from_window_context(request, preferGelLevel);
  }
  Wsitem* mMsetItem(MatchSet* set) override { return set ? set->m_item : nullptr; }
  int mTreeLevel(MatchSet* set) override { return set ? set->m_treelevel : 0; }
  bool mHasMaster(MatchSet* set) override { return set && set->m_master; }
  GelSpots* mMasterSpots(MatchSet* set) override { return set ? set->mGetGelSpots(0) : nullptr; }
  // The dialog lists the members whose gel spots are open; the check takes
  // the answer as a member number less one.
  int mSelectMemberDialog(MatchSet* set, const char* title) override {
    const int row = set ? set->mPickMember(title, &set->m_alertPlacement) : -1;
    // Covers a null set as well as a dialog that gave no row.
    if (row < 0) return -1;
    int listed = 0;
    for (int m = 1; m <= set->mUsedMemberCount(); ++m) {
      const MatchSetMember* member = set->mFindMember(m);
      // This test must agree with the one that fills the dialog's list; if the two differ, the
      // rows shift and another member is returned.
      if (!member || !member->m_gsp || !member->m_gsp->item) continue;
      // The counter goes up for each listed member whether or not it is the one wanted, so the
      // comparison uses the row number of the current member.
      if (listed++ == row) return m - 1;
    }
    return -1;
  }
  GelSpots* mMemberSpots(MatchSet* set, int member) override {
    return member >= 1 ? msv_gel(set, member) : nullptr;
  }
  int mFindMemberByItem(MatchSet* set, const Wsitem* item) override {
    return set ? set->mFindMemberByItem(item) : -1;
  }
  SpotMatchList* mMasterMatchList(MatchSet* set, int member) override {
    return set ? set->mGetMasterMatchList(member) : nullptr;
  }
  bool mAllMembersMatched(MatchSet* set) override { return set && set->mAllMembersMatched(); }
  MatchSet* mItemMatchSet(const Wsitem* item) override {
    return item ? item->mGetExperimentMatchSet(false) : nullptr;
  }
};

// The services the experiment installs, in one record.
struct MsvInstalled {
  MsvMatching matching;
  MsvCommands commands;
  MsvDisplay display;
  MsvCrossMatch crossMatch;
  MsvUnmatch unmatch;
  MsvMatchView matchView;
  MsvGelSpots gelSpots;
  MsvContext context;
};

// The record is made on the first call and lives until the program ends. The layers below are
// given addresses inside it, so it must not be a local or be rebuilt while they are installed.
MsvInstalled& msv_installed() {
  static MsvInstalled installed;
  return installed;
}

}  // namespace

// Hands each lower layer the address of its service object; nothing is copied or given away.
// Calling it again passes the same addresses.
void mset_install_matching_services() {
  MsvInstalled& s = msv_installed();
  matching_set_experiment_services(&s.matching);
  matching_set_pair_list_services(&s.matching);
  match_set_command_services(&s.commands);
  match_set_display_services(&s.display);
  cross_match_set_experiment_services(&s.crossMatch);
  unmatch_set_experiment_services(&s.unmatch);
  gsp_set_match_view(&s.matchView);
  gsp_set_experiment_services(&s.gelSpots);
  ctx_set_experiment_services(&s.context);
}

// Each setter called at installation is called here with null, so a service added there needs its
// line here too. The record itself stays, and a later installation uses it again.
void mset_uninstall_matching_services() {
  matching_set_experiment_services(nullptr);
  matching_set_pair_list_services(nullptr);
  match_set_command_services(nullptr);
  match_set_display_services(nullptr);
  cross_match_set_experiment_services(nullptr);
  unmatch_set_experiment_services(nullptr);
  gsp_set_match_view(nullptr);
  gsp_set_experiment_services(nullptr);
  ctx_set_experiment_services(nullptr);
}
