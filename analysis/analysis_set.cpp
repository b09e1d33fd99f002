/*
 * Keeps the part of an analysis set that is common to its kinds and keeps its heap pointers valid.
 * A set registers with its manager before it allocates, so that a move of the manager's heap
 * reaches it through mRebase, and it ends either by freeing its blocks or, when the manager goes
 * first, by forgetting them in mDetachFromManager. The spot list, the bitmap and the count of
 * spots past the bitmap describe one membership and must change together. Texts are replaced by
 * allocating first and freeing second, so a failed allocation leaves the old value. Setters record
 * changes through mSetModified, which ignores them while the set is loading.
 */
#include "analysis/analysis_set.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "panels/alert_panel.h"

namespace {

constexpr const char* kTextTag = "AnalysisSet text";
constexpr const char* kListTag = "AnalysisSet spot list";
constexpr const char* kOperandNameTag = "AnalysisSetOperand";

// Short names of the kinds 1..12, in kind order.
constexpr const char* kShortNames[] = {"Annot", "Arbit", "Booln", "Clust", "Devia", "Match",
                                       "Modif", "Quali", "Quant", "Stati", "Trans", "Trend"};

// Must agree with heapCopy: the terminator is counted, so a text of 3 characters asks for a block
// of 4 bytes, and a null text takes no room because an empty text is never allocated.
uint32_t textRoom(const mm_string& text) {
  return text.m_buffer ? mm_heap::sbm_block_size(text.m_length + 1) : 0;
}

// A heap copy of text, or null for an empty text; throws when the heap
// cannot hold it.
char* heapCopy(mm_heap* heap, const std::string& text, const char* tag) {
  if (text.empty()) return nullptr;
  // Tested after the empty case, so an empty text can be stored even in a field without a heap.
  if (!heap) throw CTLException("Null heap argument");
  // The terminator needs one byte more, and at UINT32_MAX characters the 32-bit size passed to
  // mm_alloc would wrap to 0.
  if (text.size() >= UINT32_MAX) throw CTLException(kAsetHeapTag);
  char* copy = static_cast<char*>(mm_alloc(heap, uint32_t(text.size() + 1), tag));
  if (!copy) throw CTLException(kAsetHeapTag);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The block is given back only while its heap still has storage, but the field is emptied in
// either case, so a second call does nothing. The heap pointer stays, which lets the same field
// take a new text.
void freeText(mm_string& text, const char* tag) {
  if (text.heap && text.heap->base && text.m_buffer) mm_free(text.heap, text.m_buffer, tag);
  text.m_buffer = nullptr;
  text.m_length = 0;
}

void freeList(std::unique_ptr<SpotNumberMvec>& list) {
  if (!list) return;
  if (list->m_heap && list->m_heap->base && list->m_data) mm_free(list->m_heap, list->m_data, kListTag);
  list.reset();
}

}  // namespace

std::string aset_text(const mm_string& text) { return text.m_buffer ? std::string(text.m_buffer) : std::string(); }

const char* aset_type_short_name(int32_t setType) {
  // Kinds count from 1 and the table from 0: kind 4 reads entry 3, "Clust". ASET_NONE is below the
  // range and gives "N/A".
  if (setType < ASET_ANNOTATION || setType > ASET_TREND) return "N/A";
  return kShortNames[setType - ASET_ANNOTATION];
}

// ---------------------------------------------------------------------------

AnalysisHeapLock::AnalysisHeapLock(mm_heap* heap, const char* tag)
    : m_heap(heap), m_wasLocked(heap && (heap->flags & MM_LOCKED)), m_tag(tag) {
  if (m_heap) mm_set_locked(m_heap, 1, m_tag);
}

AnalysisHeapLock::~AnalysisHeapLock() {
  // Only the lock that found the heap unlocked opens it again, so an inner lock can end without
  // opening the heap under an outer one.
  if (m_heap && !m_wasLocked) mm_set_locked(m_heap, 0, m_tag);
}

// ---------------------------------------------------------------------------

AnalysisSetOperand::AnalysisSetOperand(mm_heap* heap) : m_mmName(heap) {}

AnalysisSetOperand::AnalysisSetOperand(mm_heap* heap, int32_t kind, int64_t id)
    : SpotQuanOperand(kind, id), m_mmName(heap) {}

AnalysisSetOperand::~AnalysisSetOperand() { freeText(m_mmName, kOperandNameTag); }

void AnalysisSetOperand::mUseHeap(mm_heap* heap) {
  // With the same heap the name survives. With another heap the text is dropped and not carried
  // over, so a caller that wants to keep it has to read it first and set it again.
  if (heap == m_mmName.heap) return;
  freeText(m_mmName, kOperandNameTag);
  m_mmName = mm_string(heap);
}

uint32_t AnalysisSetOperand::mCopyRoom(const AnalysisSetOperand& other) { return textRoom(other.m_mmName); }

AnalysisSetOperand& AnalysisSetOperand::operator=(const AnalysisSetOperand& other) {
  if (this == &other) return *this;
  // A copy in ordinary memory, because the allocation in mSetName may move the heap that other's
  // buffer lies in. The new name goes into this operand's own heap, whichever heap other uses.
  std::string name = other.mGetName();
  SpotQuanOperand::operator=(other);
  mSetName(std::move(name));
  return *this;
}

std::string AnalysisSetOperand::mGetName() const { return aset_text(m_mmName); }

void AnalysisSetOperand::mSetName(std::string name) {
  // Made before the old name is freed, so an exception here leaves the operand with its old name.
  char* copy = heapCopy(m_mmName.heap, name, kOperandNameTag);
  freeText(m_mmName, kOperandNameTag);
  m_mmName.m_buffer = copy;
  m_mmName.m_length = uint32_t(name.size());
}

// ---------------------------------------------------------------------------

AnalysisSet::AnalysisSet(AnalysisSetManager* owner, int32_t setType, int32_t operandType, const std::string& name,
                         const std::string& description, bool makeSpotList)
    : m_setType(setType), m_oprndType(operandType) {
  if (!owner) throw CTLException(kAsetHeapTag);
  mm_heap* heap = owner->mGetHeap();
  m_name.heap = heap;
  m_description.heap = heap;
  m_symbolFormat.m_symbol = kAsetDefaultSymbol;
  m_symbolFormat.m_style = kAsetDefaultStyle;
  m_symbolFormat.m_color = kAsetDefaultColorTag;
  // From here on a heap move rebases this set's pointers.
  m_owner = owner;
  owner->mRegisterLiveSet(this);
  try {
    mStoreText(m_name, name);
    mStoreText(m_description, description);
    if (makeSpotList) mEnsureSpotList();
  } catch (...) {
    // A constructor that throws does not get its destructor run, so the texts and the registration
    // are undone by hand. The spot list needs no such step: it is made last, and if making it
    // fails m_spotList is still null.
    freeText(m_name, kTextTag);
    freeText(m_description, kTextTag);
    owner->mUnregisterLiveSet(this);
    throw;
  }
}

// Frees into the manager's heap, so the manager must still exist here unless mDetachFromManager
// has run. After that call the texts have no heap, the list is gone and m_owner is null, and each
// step below does nothing.
AnalysisSet::~AnalysisSet() {
  freeText(m_name, kTextTag);
  freeText(m_description, kTextTag);
  freeList(m_spotList);
  if (m_owner) m_owner->mUnregisterLiveSet(this);
}

void AnalysisSet::mDetachFromManager() {
  // The heap goes with the manager; nothing of it may be touched again.
  mDetachKindData();
  // A fresh mm_string drops the heap pointer along with the buffer, so a later freeText has no
  // heap to reach for.
  m_name = mm_string();
  m_description = mm_string();
  if (m_spotList) {
    // Emptied before the reset, so that destroying the list object finds no elements to give back
    // to the heap.
    m_spotList->m_data = nullptr;
    m_spotList->m_count = m_spotList->m_capacity = 0;
    m_spotList->m_heap = nullptr;
    m_spotList.reset();
  }
  m_bitmap.clear();
  m_spotsPastBitmap = 0;
  m_owner = nullptr;
}

// Works in three stages: reserve the room, build the new blocks in pending, then replace the old
// ones. The target joins the manager of other, which may differ from its own, and other must still
// have a manager.
AnalysisSet& AnalysisSet::operator=(const AnalysisSet& other) {
  if (this == &other) return *this;
  AnalysisSetManager* owner = other.m_owner;
  if (!owner) throw CTLException(kAsetHeapTag);
  mm_heap* heap = owner->mGetHeap();

  // Room for everything the copy allocates, reserved before the lock: a
  // locked heap cannot grow, so growth has to happen now or not at all.
  uint32_t room = textRoom(other.m_name) + textRoom(other.m_description) + mKindCopyRoom(other);
  // A list of 3 spots adds the block size for 12 bytes. An empty list adds nothing.
  if (other.m_spotList && other.m_spotList->m_count)
    room += mm_heap::sbm_block_size(other.m_spotList->m_count * uint32_t(sizeof(int32_t)));
  if (room) {
    if (!heap) throw CTLException("Null heap argument");
    mm_reserve(heap, room);  // may move the heap; every live set is rebased
  }
  // The blocks in pending are not known to mRebase, so the heap must not move while they are held
  // there. pending is declared after the lock and is therefore destroyed before the heap is
  // unlocked.
  AnalysisHeapLock lock(heap, kAsetCopyLockTag);

  // Everything new is made first; this set changes only once it all exists.
  struct Pending {
    mm_heap* heap = nullptr;
    char* name = nullptr;
    char* description = nullptr;
    std::unique_ptr<SpotNumberMvec> list;
    // Frees what is still held when an allocation throws. On success the pointers have been handed
    // to the set and are null here, so nothing is freed.
    ~Pending() {
      if (name) mm_free(heap, name, kTextTag);
      if (description) mm_free(heap, description, kTextTag);
      freeList(list);
    }
  } pending;
  pending.heap = heap;
  pending.name = heapCopy(heap, aset_text(other.m_name), kTextTag);
  pending.description = heapCopy(heap, aset_text(other.m_description), kTextTag);
  if (other.m_spotList) {
    uint32_t count = other.m_spotList->m_count;
    pending.list = std::make_unique<SpotNumberMvec>(heap, count);
    if (count) std::memcpy(pending.list->m_data, other.m_spotList->m_data, count * sizeof(int32_t));
    pending.list->m_count = count;
  }

  // Changing the manager does not misdirect the frees below: freeText and freeList take the heap
  // from the field itself, which is still the old one, and not from m_owner.
  if (owner != m_owner) {
    if (m_owner) m_owner->mUnregisterLiveSet(this);
    owner->mRegisterLiveSet(this);
  }
  freeText(m_name, kTextTag);
  freeText(m_description, kTextTag);
  freeList(m_spotList);
  m_owner = owner;
  m_name = mm_string(heap);
  m_name.m_buffer = std::exchange(pending.name, nullptr);
  // Measured on the copy, since aset_text reads the source only up to its first zero byte.
  m_name.m_length = m_name.m_buffer ? uint32_t(std::strlen(m_name.m_buffer)) : 0;
  m_description = mm_string(heap);
  m_description.m_buffer = std::exchange(pending.description, nullptr);
  m_description.m_length = m_description.m_buffer ? uint32_t(std::strlen(m_description.m_buffer)) : 0;
  m_spotList = std::move(pending.list);
  m_bitmap = other.m_bitmap;
  m_spotsPastBitmap = other.m_spotsPastBitmap;

  m_setType = other.m_setType;
  m_setId = other.m_setId;
  m_oprndType = other.m_oprndType;
  m_createDate = other.m_createDate;
  m_normEnabled = other.m_normEnabled;
  m_estimateMissing = other.m_estimateMissing;
  m_estimateSaturated = other.m_estimateSaturated;
  m_filterEnabled = other.m_filterEnabled;
  m_inclQualit = other.m_inclQualit;
  m_qualitFactor = other.m_qualitFactor;
  m_quanUnits = other.m_quanUnits;
  m_normBasis = other.m_normBasis;
  m_normUnits = other.m_normUnits;
  m_display = other.m_display;
  m_symbolFormat = other.m_symbolFormat;
  m_sortRank = other.m_sortRank;
  m_saveInDBServer = other.m_saveInDBServer;
  std::copy(std::begin(other.m_spotSetPK), std::end(other.m_spotSetPK), std::begin(m_spotSetPK));
  // Assigned directly, because mSetModified would ignore the value while this set is still
  // loading. m_working is not copied: it belongs to the object and not to its content.
  m_modified = other.m_modified;
  m_evaluated = false;
  m_loading = false;
  m_flaggedSpots = false;
  return *this;
}

// Each pointer keeps its distance from the base: a text 64 bytes past the old base is found 64
// bytes past the new one. The bitmap lies in ordinary memory and needs no change.
void AnalysisSet::mRebase(void* newBase, void* oldBase) {
  mm_rebase(m_name.m_buffer, newBase, oldBase);
  mm_rebase(m_description.m_buffer, newBase, oldBase);
  if (m_spotList) m_spotList->mRebase(newBase, oldBase);
}

// ---------------------------------------------------------------------------

MatchSet* AnalysisSet::mGetMatchSet() const { return m_owner ? m_owner->mGetMatchSet() : nullptr; }

mm_heap* AnalysisSet::mHeap() const { return m_owner ? m_owner->mGetHeap() : nullptr; }

std::string AnalysisSet::mGetName() const { return aset_text(m_name); }

std::string AnalysisSet::mGetDescription() const { return aset_text(m_description); }

// Leaves the modified flag alone, so the constructor can use it for the first texts; the public
// setters raise the flag themselves.
void AnalysisSet::mStoreText(mm_string& field, const std::string& text) {
  // The new text is made before the old one goes: a failure keeps the old.
  char* copy = heapCopy(field.heap, text, kTextTag);
  freeText(field, kTextTag);
  field.m_buffer = copy;
  field.m_length = uint32_t(text.size());
}

void AnalysisSet::mSetName(const std::string& text) {
  // Setting the value a set already has is no change and must not mark it modified. The operand
  // type, display and server setters follow the same rule.
  if (text == mGetName()) return;
  mStoreText(m_name, text);
  mSetModified(true);
}

void AnalysisSet::mSetDescription(const std::string& text) {
  if (text == mGetDescription()) return;
  mStoreText(m_description, text);
  mSetModified(true);
}

void AnalysisSet::mSetOperandType(int32_t type) {
  if (type == m_oprndType) return;
  m_oprndType = type;
  mSetModified(true);
}

void AnalysisSet::mSetDisplay(bool on) {
  if (uint8_t(on) == m_display) return;
  m_display = on;
  mSetModified(true);
}

void AnalysisSet::mSetSaveInDBServer(bool on) {
  if (uint8_t(on) == m_saveInDBServer) return;
  m_saveInDBServer = on;
  mSetModified(true);
}

bool AnalysisSet::mSetModified(bool on) {
  // While loading, the flag can be neither raised nor cleared. m_loading starts as true, so
  // changes to a new set go unrecorded until it is cleared. The result is the flag now in force,
  // which may differ from the one asked for.
  if (!m_loading) m_modified = on;
  return m_modified;
}

void AnalysisSet::mAssignNewId() {
  // Needs a manager, so it must not be called on a detached set.
  m_setId = m_owner->mDrawSetId(this);
  mSetModified(true);
}

void AnalysisSet::mStampCreateDate() {
  m_createDate = tm_now();
  mSetModified(true);
}

void AnalysisSet::mSetSymbolFormat(int steps) {
  // Starts from the defaults on each call, so steps counts from the default mark and not from the
  // current one: asking for 3 steps twice gives the same mark as asking once.
  m_symbolFormat = CGspSymbolFormat();
  m_symbolFormat.m_symbol = kAsetDefaultSymbol;
  m_symbolFormat.m_style = kAsetDefaultStyle;
  m_symbolFormat.m_color = kAsetDefaultColorTag;
  m_symbolFormat.mAdvance(steps);
  mSetModified(true);
}

void AnalysisSet::mQuerySymbolFormat(const PlacementDesc& placement) {
  if (!m_symbolFormat.mQuery(placement)) return;
  mSetModified(true);
  // mSetModified reaches only this set, so the manager's own flag is raised here as well.
  if (m_owner) m_owner->m_modified = true;
}

// ---------------------------------------------------------------------------
// The spot list.

SpotNumberMvec& AnalysisSet::mRequireSpotList() const {
  if (!m_spotList) throw CTLException(kAsetHeapTag);
  return *m_spotList;
}

// Points into the movable heap. Fetch it again after anything that may allocate there, such as
// mAddSpot.
const int32_t* AnalysisSet::mGetSpotListBegin() const { return mRequireSpotList().m_data; }

const int32_t* AnalysisSet::mGetSpotListEnd() const {
  SpotNumberMvec& list = mRequireSpotList();
  return list.m_data + list.m_count;
}

// A set without a list counts as 0 spots, whereas the begin and end getters throw for it.
uint32_t AnalysisSet::mGetSpotCount() const { return m_spotList ? m_spotList->m_count : 0; }

bool AnalysisSet::mBitmapHas(int32_t spot) const {
  // Spot 130 is bit 2 of word 2. A word past the end means the spot is absent. Negative spots must
  // be sorted out by the caller, as the cast would turn them into huge indexes.
  std::size_t word = std::size_t(spot) / 64;
  return word < m_bitmap.size() && (m_bitmap[word] >> (spot % 64) & 1u);
}

void AnalysisSet::mBitmapSet(int32_t spot, bool on) {
  if (spot < 0) return;
  if (spot >= kAsetBitmapSpots) {
    // Counts without testing membership, so call it only when the spot really enters or leaves the
    // list. mAddSpot and mRemoveSpot ask mContainsSpot first for this reason.
    m_spotsPastBitmap += on ? 1 : -1;
    return;
  }
  std::size_t word = std::size_t(spot) / 64;
  if (word >= m_bitmap.size()) {
    if (!on) return;
    // Grows just far enough: spot 200 in an empty bitmap needs word 3, which makes four words, the
    // new ones zero.
    m_bitmap.resize(word + 1, 0);
  }
  uint64_t bit = uint64_t(1) << (spot % 64);
  m_bitmap[word] = on ? (m_bitmap[word] | bit) : (m_bitmap[word] & ~bit);
}

bool AnalysisSet::mContainsSpot(int32_t spot) const {
  SpotNumberMvec& list = mRequireSpotList();
  if (spot < 0) return false;
  if (spot < kAsetBitmapSpots) return mBitmapHas(spot);
  // With a count of 0 the list is not searched at all. The first spot looked up this way is 32768.
  return m_spotsPastBitmap && std::find(list.begin(), list.end(), spot) != list.end();
}

// Like the other spot list changes here, this does not mark the set modified; that is left to the
// caller.
bool AnalysisSet::mAddSpot(int32_t spot) {
  SpotNumberMvec& list = mRequireSpotList();
  if (spot < 0 || mContainsSpot(spot)) return false;
  // The bitmap word first: a failed append then leaves only a bit that
  // the list does not hold, which is cleared below.
  mBitmapSet(spot, true);
  try {
    list.mAppend(spot);
  } catch (...) {
    mBitmapSet(spot, false);
    throw;
  }
  return true;
}

bool AnalysisSet::mRemoveSpot(int32_t spot) {
  SpotNumberMvec& list = mRequireSpotList();
  if (!mContainsSpot(spot)) return false;
  // Membership was confirmed above, so the search finds an element as long as the bitmap and the
  // list agree.
  const int32_t* at = std::find(list.begin(), list.end(), spot);
  list.mRemove(at);
  mBitmapSet(spot, false);
  return true;
}

void AnalysisSet::mClearSpots() {
  // The elements' memory is kept, so filling the list again can reuse it.
  if (m_spotList) m_spotList->m_count = 0;
  m_bitmap.clear();
  m_spotsPastBitmap = 0;
}

void AnalysisSet::mEnsureSpotList() {
  if (m_spotList) return;
  m_spotList = std::make_unique<SpotNumberMvec>(mHeap(), 0);
  m_bitmap.clear();
  m_spotsPastBitmap = 0;
}

// The list's elements must lie in the owner's heap, since mRebase shifts them with it. A null list
// leaves the set without one.
void AnalysisSet::mAdoptSpotList(std::unique_ptr<SpotNumberMvec> list) {
  freeList(m_spotList);
  m_bitmap.clear();
  m_spotsPastBitmap = 0;
  m_spotList = std::move(list);
  if (!m_spotList) return;
  SpotNumberMvec& spots = *m_spotList;
  uint32_t kept = 0;
  // Packs the list in place; kept never passes i, so no unread element is overwritten. From 7, -1,
  // 3, 7, 40000, 40000 the result is 7, 3, 40000: the second 7 is found in the bitmap, the second
  // 40000 among the elements kept so far, and m_spotsPastBitmap ends at 1.
  for (uint32_t i = 0; i < spots.m_count; ++i) {
    int32_t spot = spots.m_data[i];
    bool seen = spot < 0 ||
                (spot < kAsetBitmapSpots ? mBitmapHas(spot)
                                         : std::find(spots.m_data, spots.m_data + kept, spot) != spots.m_data + kept);
    if (seen) continue;
    mBitmapSet(spot, true);
    spots.m_data[kept++] = spot;
  }
  spots.m_count = kept;
}

// The copy is in ordinary memory, so it stays valid when the heap moves or the list is refilled,
// and can later be handed to mSameSpots.
std::vector<int32_t> AnalysisSet::mCopySpots() const {
  if (!m_spotList) return {};
  return std::vector<int32_t>(m_spotList->m_data, m_spotList->m_data + m_spotList->m_count);
}

bool AnalysisSet::mSameSpots(const std::vector<int32_t>& before, const AnalysisSet& set) {
  // Having no list counts as the same as having an empty one.
  if (!set.m_spotList) return before.empty();
  return before.size() == set.m_spotList->m_count &&
         std::equal(before.begin(), before.end(), set.m_spotList->m_data);
}

// ---------------------------------------------------------------------------
// The spots in the experiment.

bool AnalysisSet::mHasFlaggedMemberSpots() {
  // Only a yes is remembered; a no is worked out again on each call.
  if (m_flaggedSpots) return true;
  SpotNumberMvec& list = mRequireSpotList();
  MatchSet* mset = mGetMatchSet();
  if (!mset) return false;
  GelSpots* master = mset->mGetGelSpots(0);
  for (int32_t spot : list) {
    // Without a master gel there is no upper bound to test, and only negative indexes are skipped.
    if (spot < 0 || (master && spot >= master->totspots)) continue;
    for (int m = 1; m <= mset->m_memberCount; ++m) {
      GelSpots* gel = mset->mGetGelSpots(m);
      if (!gel) continue;
      int mapped = mset->mMemberSpotOfMasterSpot(m, spot);
      if (gel->mTestSpotFlags(mapped, kAsetExcisedSpotBit)) {
        // Once seen the answer is kept until the set is copied or rebuilt.
        m_flaggedSpots = true;
        return true;
      }
    }
  }
  return false;
}

double AnalysisSet::mSumMemberQuantities(int member, int* count) const {
  // Cleared before the early returns, so the caller can tell a sum of 0 over matched spots from no
  // matched spots at all. With three listed spots, one of them unmatched and the others measuring
  // 100 and 50, the result is 150 with a count of 2.
  if (count) *count = 0;
  MatchSet* mset = mGetMatchSet();
  if (!mset || !m_spotList) return 0;
  GelSpots* master = mset->mGetGelSpots(0);
  GelSpots* gel = member > 0 ? mset->mGetGelSpots(member) : nullptr;
  // A member without a match list to the master has no matched spot.
  if (!master || !gel || !mset->mGetMatchList(0, member, false)) return 0;
  double sum = 0;
  int matched = 0;
  for (int32_t spot : *m_spotList) {
    if (spot < 0 || spot >= master->totspots) continue;
    int mapped = mset->mMemberSpotOfMasterSpot(member, spot);
    if (mapped < 0) continue;
    ++matched;
    sum += gel->mGetSpotQuantity(mapped);
  }
  if (count) *count = matched;
  return sum;
}

void AnalysisSet::mFlagMasterSpots(uint32_t bits) {
  SpotNumberMvec& list = mRequireSpotList();
  MatchSet* mset = mGetMatchSet();
  GelSpots* master = mset ? mset->mGetGelSpots(0) : nullptr;
  if (!master) return;
  // Cleared first, so the bits show this set alone and not its spots added to those of an earlier
  // call.
  master->mClearSetBits(bits);
  // mSetSpotFlags ignores indexes outside the master's spots.
  for (int32_t spot : list) master->mSetSpotFlags(spot, bits);
}

bool AnalysisSet::mOperandHasGels(SpotQuanOperand& operand) const {
  MatchSet* mset = mGetMatchSet();
  if (!mset) return false;
  // Resolves against this experiment alone and updates the members kept in the operand, so the
  // operand changes although the set does not.
  operand.mResolveMembers({mset});
  return operand.mGetMembers() && !operand.mGetMembers()->empty();
}

// ---------------------------------------------------------------------------
// Texts.

std::string AnalysisSet::mGetTypeShortName() const { return aset_type_short_name(m_setType); }

std::string AnalysisSet::mGetOperandTypeName() const { return spot_quan_kind_name(m_oprndType); }

std::string AnalysisSet::mGetEstimateMissingText() const {
  // For both gel operand kinds the text is empty, not "off"; the saturated text below does the
  // same.
  if (m_oprndType == SQ_OPERAND_GELS || m_oprndType == SQ_OPERAND_GELS_2) return {};
  return std::string("Estimate missing spots: ") + (m_estimateMissing ? "on" : "off");
}

std::string AnalysisSet::mGetEstimateSaturatedText() const {
  if (m_oprndType == SQ_OPERAND_GELS || m_oprndType == SQ_OPERAND_GELS_2) return {};
  return std::string("Estimate saturated spots: ") + (m_estimateSaturated ? "on" : "off");
}

std::string AnalysisSet::mGetQualitFactorText(bool force) const {
  // force gives the text even when the criterion is switched off. A factor of 10 reads "Min. fold
  // over background: 10".
  if (!m_inclQualit && !force) return {};
  std::ostringstream text;
  text << "Min. fold over background: " << m_qualitFactor;
  return text.str();
}

std::pair<std::string, std::string> AnalysisSet::mUnresolvedOperandsText(const std::vector<std::string>& missing) const {
  std::string detail;
  for (const std::string& text : missing) {
    // The break goes before each text but the first, so the detail has no trailing blank line and
    // stays empty when nothing is missing.
    if (!detail.empty()) detail += '\n';
    detail += text;
  }
  return {"Unable to resolve operands in Analysis Set '" + mGetName() + "'.", detail};
}

void AnalysisSet::mReportUnresolvedOperands(const std::vector<std::string>& missing) const {
  auto [message, detail] = mUnresolvedOperandsText(missing);
  MatchSet* mset = mGetMatchSet();
  // An empty detail is passed as null, and so is the placement when the set has no experiment.
  alert_message(message.c_str(), detail.empty() ? nullptr : detail.c_str(), mset ? &mset->m_alertPlacement : nullptr);
}
