/*
 * Turns an analysis set's operands and method into a list of master spot indexes, and copies,
 * rebases and describes those operands. OperandAnalysisSet holds what the kinds with gel or
 * replicate operands share, while a Boolean set keeps a list of the ids of other sets and looks
 * each one up through the manager when needed. Evaluation makes sure a spot list exists, empties
 * it when the operands do not resolve, and otherwise tests master spots against the members or
 * combines the operands' lists. Operand data lives in the manager's mm heap, so the base class
 * copy must run before operands are copied, and a moved heap needs mRebase.
 */
#include "analysis/operand_sets.h"

#include <algorithm>
#include <cstring>

#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"

namespace {

constexpr const char* kIdListTag = "BooleanAnalysisSet ids";
inline constexpr const char* kCurrentSetText = "This analysis set is the current set.";
inline constexpr const char* kSelectedSetText = "This analysis set is already selected.";
inline constexpr const char* kUsesCurrentSetText = "This analysis set uses the current set.";

// A method's text from a table indexed by the method's number less first;
// "<unknown>" outside it.
template <std::size_t N>
std::string methodText(int32_t method, int32_t first, const char* const (&names)[N]) {
  // The subtraction comes after the lower bound test, so the index is not negative. With four
  // names, first + 3 is the last method that has a text.
  if (method < first || method - first >= int32_t(N)) return kAsetUnknownText;
  return names[method - first];
}

// The label of operand i of a Boolean set: A, B ... Z, then AA, AB ...
std::string operandLetters(int index) {
  // Works like base 26 without a zero digit, last letter first, which is why 1 is subtracted after
  // each division. Index 27 gives 27 % 26 = 1, so B, then 27 / 26 - 1 = 0, so A in front, then -1
  // ends the loop: AB.
  std::string letters;
  for (int i = index; i >= 0; i = i / 26 - 1) letters.insert(letters.begin(), char('A' + i % 26));
  return letters;
}

// The id array belongs to the list's mm heap and is given back there before the list object goes.
// A list without a heap, or whose heap has no base, is dropped without touching the array.
void freeIds(std::unique_ptr<AnalysisSetIdMvec>& list) {
  if (!list) return;
  if (list->m_heap && list->m_heap->base && list->m_data) mm_free(list->m_heap, list->m_data, kIdListTag);
  list.reset();
}

// The master's gel spots of the set's experiment, or null.
GelSpots* masterSpots(const AnalysisSet& set) {
  // Member 0 of a match set is the master; the other members count from 1.
  MatchSet* mset = set.mGetMatchSet();
  return mset ? mset->mGetGelSpots(0) : nullptr;
}

// Whether master spot i has a valid partner in member k.
bool matchedIn(const MatchSet& mset, int member, int spot) { return mset.mMemberSpotOfMasterSpot(member, spot) >= 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Kinds with gel operands.

OperandAnalysisSet::OperandAnalysisSet(AnalysisSetManager* owner, int32_t setType, int32_t operandType,
                                       bool makeSpotList)
    : AnalysisSet(owner, setType, operandType, std::string(), std::string(), makeSpotList) {}

// Reuses the non-const overload so that the operands are named in one place; the cast changes
// nothing in the set.
std::vector<const AnalysisSetOperand*> OperandAnalysisSet::mOperands() const {
  std::vector<AnalysisSetOperand*> operands = const_cast<OperandAnalysisSet*>(this)->mOperands();
  return std::vector<const AnalysisSetOperand*>(operands.begin(), operands.end());
}

int OperandAnalysisSet::mGetOperandCount() const { return mOperandsInUse(); }

std::string OperandAnalysisSet::mGetOperandText(int index) const {
  if (index < 0 || index >= mOperandsInUse()) return kAsetUnknownText;
  return mOperands()[std::size_t(index)]->mGetName();
}

// An operand in use fails when its kind is none or it has no gels. All failures are gathered
// before reporting, so one report names them all, and an operand without a name appears as the
// unknown text. A set with no operands in use resolves.
bool OperandAnalysisSet::mResolveOperands(bool report) {
  std::vector<std::string> missing;
  std::vector<AnalysisSetOperand*> operands = mOperands();
  for (int i = 0; i < mOperandsInUse() && i < int(operands.size()); ++i) {
    AnalysisSetOperand& operand = *operands[std::size_t(i)];
    if (operand.m_kind != SQ_OPERAND_NONE && mOperandHasGels(operand)) continue;
    std::string name = operand.mGetName();
    missing.push_back(name.empty() ? kAsetUnknownText : name);
  }
  if (!missing.empty() && report) mReportUnresolvedOperands(missing);
  return missing.empty();
}

// With no operands in use there is nothing to search, so mDependsWithoutOperands decides.
// Otherwise one operand that has gels and holds this gel is enough.
bool OperandAnalysisSet::mDependsOnGel(const GelSpots* gel) {
  if (mOperandsInUse() == 0) return mDependsWithoutOperands();
  std::vector<AnalysisSetOperand*> operands = mOperands();
  for (int i = 0; i < mOperandsInUse() && i < int(operands.size()); ++i) {
    AnalysisSetOperand& operand = *operands[std::size_t(i)];
    if (mOperandHasGels(operand) && operand.mHasMemberGel(gel)) return true;
  }
  return false;
}

// Takes every operand, in use or not, because an idle one can also hold pointers into the heap
// that moved.
void OperandAnalysisSet::mRebase(void* newBase, void* oldBase) {
  AnalysisSet::mRebase(newBase, oldBase);
  for (AnalysisSetOperand* operand : mOperands()) operand->mRebase(newBase, oldBase);
}

// Follows a gel or replicate whose id has changed. The members held were gathered under the old
// id, so they are cleared with it, and the set is marked modified only if an operand really
// referred to oldId.
void OperandAnalysisSet::mRemapOperandIds(int64_t oldId, int64_t newId) {
  bool changed = false;
  std::vector<AnalysisSetOperand*> operands = mOperands();
  for (int i = 0; i < mOperandsInUse() && i < int(operands.size()); ++i) {
    AnalysisSetOperand& operand = *operands[std::size_t(i)];
    if (operand.m_kind == SQ_OPERAND_NONE || operand.m_id != oldId) continue;
    operand.m_id = newId;
    operand.mClearMembers();
    changed = true;
  }
  if (changed) mSetModified(true);
}

void OperandAnalysisSet::mClearOperandMembers() {
  for (AnalysisSetOperand* operand : mOperands()) operand->mClearMembers();
}

// Adds up the heap room for all operands of the other set, not just those in use, because
// mCopyOperands copies them all. A set of another kind needs no room here.
uint32_t OperandAnalysisSet::mKindCopyRoom(const AnalysisSet& other) const {
  auto* from = dynamic_cast<const OperandAnalysisSet*>(&other);
  if (!from) return 0;
  uint32_t room = 0;
  for (const AnalysisSetOperand* operand : from->mOperands()) room += AnalysisSetOperand::mCopyRoom(*operand);
  return room;
}

// Call it after AnalysisSet::operator=, since mHeap() must already answer the heap the copies are
// to live in. Each operand is given that heap before it is assigned, so its copied data is
// allocated there.
void OperandAnalysisSet::mCopyOperands(const OperandAnalysisSet& other) {
  m_method = other.m_method;
  std::vector<AnalysisSetOperand*> mine = mOperands();
  std::vector<const AnalysisSetOperand*> theirs = other.mOperands();
  for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    // The base copy followed the other set's manager; so do the operands.
    mine[i]->mUseHeap(mHeap());
    *mine[i] = *theirs[i];
  }
}

// Lets go of the heap without clearing the operands' members one by one.
void OperandAnalysisSet::mDetachKindData() {
  for (AnalysisSetOperand* operand : mOperands()) operand->mForgetHeap();
}

// Appends to the lines already present. Operands beyond the given labels are left out, so a kind
// must pass one label for each operand it wants shown.
void OperandAnalysisSet::mDescribe(std::vector<std::string>& lines, const char* typeText,
                                   const std::vector<std::string>& operandLabels) const {
  lines.push_back("Name: " + mGetName());
  lines.push_back(std::string("Type: ") + typeText);
  lines.push_back("Method: " + mGetMethodName());
  for (int i = 0; i < mOperandsInUse() && i < int(operandLabels.size()); ++i)
    lines.push_back(operandLabels[std::size_t(i)] + mGetOperandText(i));
}

// Because member 0 is the master, 0 can stand for "not found", and callers test for it. If the
// same gel is a member twice, the lower number is answered.
int OperandAnalysisSet::mMemberOfGel(int64_t id) const {
  MatchSet* mset = mGetMatchSet();
  if (!mset) return 0;
  for (int m = 1; m <= mset->mUsedMemberCount(); ++m)
    if (mset->mGetMemberGspId(m) == id) return m;
  return 0;
}

// ---------------------------------------------------------------------------
// Arbitrary sets.

ArbitraryAnalysisSet::ArbitraryAnalysisSet(AnalysisSetManager* owner, bool makeSpotList)
    : OperandAnalysisSet(owner, ASET_ARBITRARY, SQ_OPERAND_GELS, makeSpotList), m_operand(owner->mGetHeap()) {}

// The base part goes first because it settles the manager, and with it the heap that mCopyOperands
// uses.
ArbitraryAnalysisSet& ArbitraryAnalysisSet::operator=(const ArbitraryAnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSet::operator=(other);
  mCopyOperands(other);
  return *this;
}

std::string ArbitraryAnalysisSet::mGetMethodName() const {
  // The order of the texts must follow the method constants, counted up from ARBIT_NO_SPOTS.
  static const char* const names[] = {"No spots", "All spots in member", "Import list of SSPs from file",
                                      "Saturated spots"};
  return methodText(m_method, ARBIT_NO_SPOTS, names);
}

void ArbitraryAnalysisSet::mGetDescriptionText(std::vector<std::string>& lines) const {
  mDescribe(lines, "Arbitrary Analysis Set", {"Operand: "});
}

// Unresolved operands empty the list, but a missing master or an unknown method leaves it as it
// was. Two methods rebuild the list from the matches; the others only prune what it holds. The
// pruning walks a copy, because mRemoveSpot changes the list being read.
void ArbitraryAnalysisSet::mEvaluate() {
  mEnsureSpotList();
  if (!mResolveOperands(false)) {
    mClearSpots();
    return;
  }
  MatchSet* mset = mGetMatchSet();
  GelSpots* master = masterSpots(*this);
  if (!mset || !master || m_method < ARBIT_NO_SPOTS || m_method > ARBIT_SATURATED) return;
  const int count = master->totspots;
  if (m_method == ARBIT_ALL_IN_MEMBER) {
    mClearSpots();
    // Without an operand the member is 0, so the test below returns with the list already empty.
    const int member = m_operand.m_kind == SQ_OPERAND_NONE ? 0 : mMemberOfGel(m_operand.m_id);
    // The match list between master and member has to be there before single spots are looked up
    // in it.
    if (!member || !mset->mGetGelSpots(member) || !mset->mGetMatchList(0, member, false)) return;
    for (int spot = 0; spot < count; ++spot)
      if (matchedIn(*mset, member, spot)) mAddSpot(spot);
    return;
  }
  if (m_method == ARBIT_SATURATED) {
    mClearSpots();
    for (int spot = 0; spot < count; ++spot) {
      if (!master->mIsValidSpot(spot)) continue;
      // Saturation in one member is enough. The break keeps the spot from being added once more
      // for each further member in which it is saturated. Members without a gel or a match list
      // are passed over.
      for (int m = 1; m <= mset->mUsedMemberCount(); ++m) {
        GelSpots* gel = mset->mGetGelSpots(m);
        if (!gel || !mset->mGetMatchList(0, m, false)) continue;
        int partner = mset->mMemberSpotOfMasterSpot(m, spot);
        if (partner >= 0 && gel->mIsSpotSaturated(partner)) {
          mAddSpot(spot);
          break;
        }
      }
    }
    return;
  }
  // Picked or imported: the list is the set's own, less what is no longer
  // a master spot in use.
  for (int32_t spot : mCopySpots())
    if (spot >= count || !master->mIsValidSpot(spot)) mRemoveSpot(spot);
}

// ---------------------------------------------------------------------------
// Matching sets.

MatchingAnalysisSet::MatchingAnalysisSet(AnalysisSetManager* owner, bool makeSpotList)
    : OperandAnalysisSet(owner, ASET_MATCHING, SQ_OPERAND_GELS, makeSpotList), m_operand(owner->mGetHeap()) {}

// Besides the operand, the number of members that may lack a spot is part of the method and has to
// be copied too.
MatchingAnalysisSet& MatchingAnalysisSet::operator=(const MatchingAnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSet::operator=(other);
  mCopyOperands(other);
  m_unMatchCount = other.m_unMatchCount;
  return *this;
}

std::string MatchingAnalysisSet::mGetMethodName() const {
  switch (m_method) {
    case MATCH_IN_EVERY_MEMBER: return "Spots matched to every member";
    case MATCH_UNIQUE_TO_MEMBER: return "Spots unique to member";
    case MATCH_UNMATCHED_AT_MOST:
      // Shows the stored count, which mEvaluate lowers when the match set has too few members for
      // it.
      return "Spots unmatched in no more than " + std::to_string(m_unMatchCount) + " members";
    default: return kAsetUnknownText;
  }
}

void MatchingAnalysisSet::mGetDescriptionText(std::vector<std::string>& lines) const {
  mDescribe(lines, "Matching Analysis Set", {"Operand: "});
}

// Counts, for each valid master spot, the members in which it has a partner, or looks for partners
// outside one chosen member. Unresolved operands empty the list, while a missing match set or
// master leaves it unchanged, since it is cleared only after that test.
void MatchingAnalysisSet::mEvaluate() {
  mEnsureSpotList();
  if (!mResolveOperands(false)) {
    mClearSpots();
    return;
  }
  MatchSet* mset = mGetMatchSet();
  const int members = mset ? mset->mUsedMemberCount() : 0;
  // N counts members that may lack the spot: at most all but one.
  if (m_unMatchCount >= members) m_unMatchCount = members - 1;
  GelSpots* master = masterSpots(*this);
  if (!mset || !master) return;
  mClearSpots();
  const int count = master->totspots;
  auto matchedCount = [&](int spot) {
    int j = 0;
    for (int m = 1; m <= members; ++m) j += matchedIn(*mset, m, spot) ? 1 : 0;
    return j;
  };
  if (m_method == MATCH_IN_EVERY_MEMBER || m_method == MATCH_UNMATCHED_AT_MOST) {
    // With 6 members and 2 allowed to lack the spot, 4 matches are needed, so spots matched in 4,
    // 5 or 6 members are kept. A stored 9 is first lowered to 5, which asks for at least one
    // match.
    const int needed = m_method == MATCH_IN_EVERY_MEMBER ? members : members - m_unMatchCount;
    for (int spot = 0; spot < count; ++spot)
      if (master->mIsValidSpot(spot) && (m_method == MATCH_IN_EVERY_MEMBER ? matchedCount(spot) == needed
                                                                          : matchedCount(spot) >= needed))
        mAddSpot(spot);
    return;
  }
  if (m_method != MATCH_UNIQUE_TO_MEMBER) return;
  const int chosen = mMemberOfGel(m_operand.m_id);
  GelSpots* gel = chosen ? mset->mGetGelSpots(chosen) : nullptr;
  // The list was cleared above, so a chosen gel that is no member, or has no match list, gives an
  // empty result.
  if (!gel || !mset->mGetMatchList(0, chosen, false)) return;
  for (int spot = 0; spot < count; ++spot) {
    if (!master->mIsValidSpot(spot) || !matchedIn(*mset, chosen, spot)) continue;
    bool elsewhere = false;
    // A member that shares the chosen member's gel object does not count as elsewhere; otherwise a
    // gel entered twice would rule out all its own spots. The search ends at the first partner
    // found.
    for (int m = 1; m <= members && !elsewhere; ++m)
      elsewhere = m != chosen && mset->mGetGelSpots(m) != gel && matchedIn(*mset, m, spot);
    if (!elsewhere) mAddSpot(spot);
  }
}

// ---------------------------------------------------------------------------
// Kinds that compare two operands.

ComparisonAnalysisSet::ComparisonAnalysisSet(AnalysisSetManager* owner, int32_t setType, int32_t operandType,
                                             bool makeSpotList)
    : OperandAnalysisSet(owner, setType, operandType, makeSpotList),
      m_operandA(owner->mGetHeap()),
      m_operandB(owner->mGetHeap()) {}

QualitativeAnalysisSet::QualitativeAnalysisSet(AnalysisSetManager* owner, bool makeSpotList)
    : ComparisonAnalysisSet(owner, ASET_QUALITATIVE, SQ_OPERAND_GELS, makeSpotList) {
  // A new set starts with the second method, spots on in B.
  m_method = QUALIT_ON_IN_B;
}

QualitativeAnalysisSet& QualitativeAnalysisSet::operator=(const QualitativeAnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSet::operator=(other);
  mCopyOperands(other);
  return *this;
}

std::string QualitativeAnalysisSet::mGetMethodName() const {
  static const char* const names[] = {"On in A", "On in B"};
  return methodText(m_method, QUALIT_ON_IN_A, names);
}

QuantitativeAnalysisSet::QuantitativeAnalysisSet(AnalysisSetManager* owner, bool makeSpotList)
    : ComparisonAnalysisSet(owner, ASET_QUANTITATIVE, SQ_OPERAND_GELS, makeSpotList) {}

// The limits and the qualitative options are copied one by one, so a setting added to the class is
// lost on copying unless it is added here as well.
QuantitativeAnalysisSet& QuantitativeAnalysisSet::operator=(const QuantitativeAnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSet::operator=(other);
  mCopyOperands(other);
  m_upperFactor = other.m_upperFactor;
  m_lowerFactor = other.m_lowerFactor;
  m_inclQualit = other.m_inclQualit;
  m_qualitFactor = other.m_qualitFactor;
  return *this;
}

std::string QuantitativeAnalysisSet::mGetMethodName() const {
  // The texts follow the method constants, counted up from QUANT_ABOVE.
  static const char* const names[] = {"Above upper limit", "Below lower limit", "Between limits", "Outside limits"};
  return methodText(m_method, QUANT_ABOVE, names);
}


StatisticalAnalysisSet::StatisticalAnalysisSet(AnalysisSetManager* owner, bool makeSpotList)
    : ComparisonAnalysisSet(owner, ASET_STATISTICAL, SQ_OPERAND_REPLICATES, makeSpotList) {
  m_method = STAT_T_TEST;
}

// Carries over the test's options and the partial least squares values along with the operands. As
// each field is named, a new option needs its own line here.
StatisticalAnalysisSet& StatisticalAnalysisSet::operator=(const StatisticalAnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSet::operator=(other);
  mCopyOperands(other);
  m_significance = other.m_significance;
  m_transform = other.m_transform;
  m_estimateSpots = other.m_estimateSpots;
  m_preFilter = other.m_preFilter;
  m_useConvergence = other.m_useConvergence;
  m_useJackknife = other.m_useJackknife;
  m_scaleSpots = other.m_scaleSpots;
  m_signifCutoffFrac = other.m_signifCutoffFrac;
  m_interactive = other.m_interactive;
  m_plsValues = other.m_plsValues;
  m_plsCutoff = other.m_plsCutoff;
  return *this;
}



// ---------------------------------------------------------------------------
// Boolean sets.

BooleanAnalysisSet::BooleanAnalysisSet(AnalysisSetManager* owner, bool makeSpotList)
    : AnalysisSet(owner, ASET_BOOLEAN, SQ_OPERAND_ANALYSIS_SETS, std::string(), std::string(), makeSpotList) {
  // Without a spot list the id list stays null. The methods below therefore read a null list as no
  // operands, and mAddOperandSet makes one on demand.
  if (makeSpotList) m_operandIdList = std::make_unique<AnalysisSetIdMvec>(mHeap(), 0);
}

BooleanAnalysisSet::~BooleanAnalysisSet() { freeIds(m_operandIdList); }

// Drops the list object but leaves its array in the heap. The pointer, counts and heap are cleared
// first, so that destroying the object finds nothing to release.
void BooleanAnalysisSet::mDetachKindData() {
  if (!m_operandIdList) return;
  m_operandIdList->m_data = nullptr;
  m_operandIdList->m_count = m_operandIdList->m_capacity = 0;
  m_operandIdList->m_heap = nullptr;
  m_operandIdList.reset();
}

// The room is that of one heap block for the packed ids: 3 operands ask for a block that holds 24
// bytes. An empty list needs none.
uint32_t BooleanAnalysisSet::mKindCopyRoom(const AnalysisSet& other) const {
  auto* from = dynamic_cast<const BooleanAnalysisSet*>(&other);
  if (!from || !from->m_operandIdList || !from->m_operandIdList->m_count) return 0;
  return mm_heap::sbm_block_size(from->m_operandIdList->m_count * uint32_t(sizeof(int64_t)));
}

// The base part is copied first because the new id list is allocated from mHeap(). That list is
// complete before the old one is freed, and a null list in the other set becomes a null list here.
BooleanAnalysisSet& BooleanAnalysisSet::operator=(const BooleanAnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSet::operator=(other);
  m_method = other.m_method;
  std::unique_ptr<AnalysisSetIdMvec> ids;
  if (other.m_operandIdList) {
    uint32_t count = other.m_operandIdList->m_count;
    ids = std::make_unique<AnalysisSetIdMvec>(mHeap(), count);
    if (count) std::memcpy(ids->m_data, other.m_operandIdList->m_data, count * sizeof(int64_t));
    ids->m_count = count;
  }
  freeIds(m_operandIdList);
  m_operandIdList = std::move(ids);
  m_legacyOperandNames[0] = other.m_legacyOperandNames[0];
  m_legacyOperandNames[1] = other.m_legacyOperandNames[1];
  return *this;
}

// Answers a copy, so a caller can walk the ids while the set's own list changes.
std::vector<int64_t> BooleanAnalysisSet::mGetOperandIds() const {
  if (!m_operandIdList) return {};
  return std::vector<int64_t>(m_operandIdList->begin(), m_operandIdList->end());
}

// Takes ownership of the list and frees the former one. Null leaves the set without operands, and
// the modified mark is not touched.
void BooleanAnalysisSet::mAdoptOperandIds(std::unique_ptr<AnalysisSetIdMvec> list) {
  freeIds(m_operandIdList);
  m_operandIdList = std::move(list);
}

int BooleanAnalysisSet::mGetOperandCount() const { return m_operandIdList ? int(m_operandIdList->m_count) : 0; }

// The set is looked up by id each time instead of being kept as a pointer, so a deleted operand
// shows up as null. The same answer covers an index out of range and a set without a manager.
AnalysisSet* BooleanAnalysisSet::mOperandSet(int index) const {
  AnalysisSetManager* manager = mGetManager();
  if (!manager || index < 0 || index >= mGetOperandCount()) return nullptr;
  return manager->mFindSetById(m_operandIdList->m_data[index], false);
}

std::string BooleanAnalysisSet::mGetOperandText(int index) const {
  AnalysisSet* set = mOperandSet(index);
  return set ? set->mGetName() : kAsetUnknownText;
}

// Needs at least two operands, all of them found. More than two are accepted only for intersection
// and union, whose result does not depend on the operands' order. Nothing is reported, whatever
// the argument says.
bool BooleanAnalysisSet::mResolveOperands(bool) {
  const int count = mGetOperandCount();
  if (count < 2) return false;
  for (int i = 0; i < count; ++i)
    if (!mOperandSet(i)) return false;
  return count == 2 || m_method == BOOL_INTERSECTION || m_method == BOOL_UNION;
}

bool BooleanAnalysisSet::mDependsOnGel(const GelSpots* gel) {
  // Sets that use each other in a ring would ask each other for ever.
  if (m_asking) return false;
  // A nested call that comes back to this set answers false, and the outer call goes on with its
  // remaining operands. The mark must be taken off before returning, or later questions would all
  // get false.
  m_asking = true;
  bool depends = false;
  for (int i = 0; i < mGetOperandCount() && !depends; ++i)
    if (AnalysisSet* set = mOperandSet(i)) depends = set->mDependsOnGel(gel);
  m_asking = false;
  return depends;
}

bool BooleanAnalysisSet::mHasOperandSet(int64_t setId) const {
  if (!m_operandIdList) return false;
  return std::find(m_operandIdList->begin(), m_operandIdList->end(), setId) != m_operandIdList->end();
}

// An operand that cannot be found does not hold the answer back, so true does not mean that the
// operands resolve; mResolveOperands tells that.
bool BooleanAnalysisSet::mOperandsEvaluated() const {
  for (int i = 0; i < mGetOperandCount(); ++i)
    if (AnalysisSet* set = mOperandSet(i); set && !set->m_evaluated) return false;
  return true;
}

std::string BooleanAnalysisSet::mGetMethodName() const {
  // The texts follow the method constants, counted up from BOOL_INTERSECTION.
  static const char* const names[] = {"Intersection", "Not in A but in B", "In A but not B", "Union",
                                      "In only A or only B"};
  return methodText(m_method, BOOL_INTERSECTION, names);
}

void BooleanAnalysisSet::mRebase(void* newBase, void* oldBase) {
  AnalysisSet::mRebase(newBase, oldBase);
  // The id array lies in the same heap as the set's other data, so its pointer has to move along.
  if (m_operandIdList) m_operandIdList->mRebase(newBase, oldBase);
}

void BooleanAnalysisSet::mGetDescriptionText(std::vector<std::string>& lines) const {
  lines.push_back("Name: " + mGetName());
  lines.push_back("Type: Boolean Analysis Set");
  lines.push_back("Method: " + mGetMethodName());
  for (int i = 0; i < mGetOperandCount(); ++i)
    lines.push_back("Operand " + operandLetters(i) + ": " + mGetOperandText(i));
}

// Combines the operands' spot lists as they stand and does not evaluate the operands, so they have
// to be evaluated first; mOperandsEvaluated answers whether they are. A missing master leaves the
// old list in place.
void BooleanAnalysisSet::mEvaluate() {
  mEnsureSpotList();
  if (!mResolveOperands(false)) {
    mClearSpots();
    return;
  }
  GelSpots* master = masterSpots(*this);
  if (!master) return;
  mClearSpots();
  const int count = std::max<int>(master->totspots, 0);
  // One byte for each master spot, holding 0 or 1: acc is the result so far and op the operand
  // being combined.
  std::vector<uint8_t> acc(std::size_t(count), 0), op(std::size_t(count), 0);
  // Spots outside the master's range are skipped, which keeps a list made for a larger master from
  // writing past the flags. A spot listed twice sets the same flag.
  auto mark = [count](const AnalysisSet& set, std::vector<uint8_t>& flags) {
    for (const int32_t* spot = set.mGetSpotListBegin(); spot != set.mGetSpotListEnd(); ++spot)
      if (*spot >= 0 && *spot < count) flags[std::size_t(*spot)] = 1;
  };
  AnalysisSet* first = mOperandSet(0);
  if (!first) return;
  mark(*first, acc);
  // Folds the operands in from left to right. With A holding spots 1 and 2, and B holding 2 and 3,
  // intersection gives 2, not A but B gives 3, A but not B gives 1, union gives 1, 2 and 3, and
  // the last method gives 1 and 3.
  for (int k = 1; k < mGetOperandCount(); ++k) {
    AnalysisSet* set = mOperandSet(k);
    if (!set) {
      mClearSpots();
      return;
    }
    // mark only sets flags, so those of the previous operand must be wiped first.
    std::fill(op.begin(), op.end(), uint8_t(0));
    mark(*set, op);
    for (std::size_t i = 0; i < acc.size(); ++i) {
      switch (m_method) {
        case BOOL_INTERSECTION: acc[i] = acc[i] & op[i]; break;
        // The logical not yields 0 or 1, which keeps the flags in that range.
        case BOOL_NOT_A_BUT_B: acc[i] = op[i] & !acc[i]; break;
        case BOOL_A_BUT_NOT_B: acc[i] = acc[i] & !op[i]; break;
        case BOOL_UNION: acc[i] = acc[i] | op[i]; break;
        case BOOL_ONLY_A_OR_ONLY_B: acc[i] = acc[i] ^ op[i]; break;
        default: acc[i] = 0; break;
      }
    }
  }
  // Walking the flags adds each spot once, in ascending order.
  for (std::size_t i = 0; i < acc.size(); ++i)
    if (acc[i]) mAddSpot(int32_t(i));
}

// Refuses the set itself, a set already listed and a set that would close a ring, each with its
// own message at the given placement. Only a successful addition marks this set modified.
bool BooleanAnalysisSet::mAddOperandSet(int64_t setId, const PlacementDesc* placement) {
  if (setId == m_setId) {
    alert_message(kCurrentSetText, nullptr, placement);
    return false;
  }
  if (mHasOperandSet(setId)) {
    alert_message(kSelectedSetText, nullptr, placement);
    return false;
  }
  // Asks whether the new set already reaches this one through its operands. If it did, each would
  // need the other's result first.
  if (mSetUsesSet(setId, m_setId)) {
    alert_message(kUsesCurrentSetText, nullptr, placement);
    return false;
  }
  if (!m_operandIdList) m_operandIdList = std::make_unique<AnalysisSetIdMvec>(mHeap(), 0);
  m_operandIdList->mAppend(setId);
  mSetModified(true);
  return true;
}

// An id that is not listed answers false and leaves the set unmodified.
bool BooleanAnalysisSet::mRemoveOperandSet(int64_t setId) {
  if (!m_operandIdList) return false;
  const int64_t* at = std::find(m_operandIdList->begin(), m_operandIdList->end(), setId);
  if (at == m_operandIdList->end()) return false;
  m_operandIdList->mRemove(at);
  mSetModified(true);
  return true;
}

// Answers whether setId reaches usedId through operands, directly or over other Boolean sets. If
// set 7 uses 8 and 8 uses 5, asking for 7 and 5 visits 7, queues 8, then finds 5 among the
// operands of 8. Equal ids are not checked at the start, which is why mAddOperandSet compares them
// itself. A usedId of 0 or below answers false.
bool BooleanAnalysisSet::mSetUsesSet(int64_t setId, int64_t usedId) const {
  AnalysisSetManager* manager = mGetManager();
  if (!manager || usedId <= 0) return false;
  // Depth first over the Boolean sets reachable from setId; each set is
  // visited once, so sets that already use each other in a ring end too.
  std::vector<int64_t> pending = {setId}, seen;
  while (!pending.empty()) {
    const int64_t id = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    auto* set = dynamic_cast<BooleanAnalysisSet*>(manager->mFindSetById(id, false));
    // Ids that are not found and sets of other kinds have no set operands to follow, and the
    // operands of this set are not followed either.
    if (!set || set == this) continue;
    for (int64_t operand : set->mGetOperandIds()) {
      if (operand == usedId) return true;
      pending.push_back(operand);
    }
  }
  return false;
}
