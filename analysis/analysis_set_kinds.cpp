#include "analysis/analysis_set_kinds.h"

#include <unordered_set>

#include "analysis/analysis_set_manager.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"

namespace {

constexpr int kMaxChainDepth = 64;

// The chain of experiments from top down to bottom (both included), found
// through the members' child experiments; empty when bottom is not below.
bool pathDown(MatchSet* top, MatchSet* bottom, std::vector<MatchSet*>& path,
              std::unordered_set<const MatchSet*>& seen) {
  if (!top || path.size() > std::size_t(kMaxChainDepth) || !seen.insert(top).second) return false;
  path.push_back(top);
  if (top == bottom) return true;
  for (int m = 1; m <= top->m_memberCount; ++m) {
    MatchSetMember* member = top->mGetMember(m);
    if (member && pathDown(member->m_childMset, bottom, path, seen)) return true;
  }
  path.pop_back();
  return false;
}

}  // namespace

int aset_map_spot_to_ancestor(MatchSet* from, MatchSet* to, int spot) {
  std::vector<MatchSet*> path;
  std::unordered_set<const MatchSet*> seen;
  if (!from || !to || !pathDown(to, from, path, seen)) return -1;
  // Climb from the bottom: in each parent the child is a member gel whose
  // gel is the child's master, and the parent's list (master, member)
  // maps that member's spot back to the parent's master.
  for (std::size_t level = path.size() - 1; level > 0 && spot >= 0; --level) {
    MatchSet* child = path[level];
    MatchSet* parent = path[level - 1];
    int member = 0;
    for (int m = 1; m <= parent->m_memberCount && !member; ++m) {
      MatchSetMember* candidate = parent->mGetMember(m);
      if (candidate && candidate->m_childMset == child) member = m;
    }
    SpotMatchList* list = member ? parent->mGetMatchList(0, member, false) : nullptr;
    spot = list ? list->mGetReverseMatch(spot) : -1;
  }
  return spot < 0 ? -1 : spot;
}

TransferredAnalysisSet::TransferredAnalysisSet(AnalysisSetManager* owner, bool makeSpotList)
    : AnalysisSet(owner, ASET_TRANSFERRED, SQ_OPERAND_ANALYSIS_SETS, std::string(), std::string(), makeSpotList) {}

TransferredAnalysisSet& TransferredAnalysisSet::operator=(const TransferredAnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSet::operator=(other);
  m_operandId = other.m_operandId;
  return *this;
}

AnalysisSet* TransferredAnalysisSet::mFindSource() const {
  AnalysisSetManager* manager = mGetManager();
  if (!manager) return nullptr;
  AnalysisSet* source = manager->mFindSetById(m_operandId, true);
  return source == this ? nullptr : source;
}

bool TransferredAnalysisSet::mResolveOperands(bool) { return mFindSource() != nullptr; }

bool TransferredAnalysisSet::mDependsOnGel(const GelSpots* gel) {
  AnalysisSet* source = mFindSource();
  return source && source->mDependsOnGel(gel);
}

void TransferredAnalysisSet::mEvaluate() {
  mEnsureSpotList();
  std::vector<int32_t> before = mCopySpots();
  mClearSpots();
  AnalysisSet* source = mResolveOperands(false) ? mFindSource() : nullptr;
  if (source && source->mHasSpotList()) {
    MatchSet* here = mGetMatchSet();
    MatchSet* there = source->mGetMatchSet();
    for (const int32_t* spot = source->mGetSpotListBegin(); spot != source->mGetSpotListEnd(); ++spot) {
      int mapped = aset_map_spot_to_ancestor(there, here, *spot);
      // Two source spots matched to one spot here give it once.
      if (mapped >= 0) mAddSpot(mapped);
    }
  }
  if (!mSameSpots(before, *this)) mSetModified(true);
}
