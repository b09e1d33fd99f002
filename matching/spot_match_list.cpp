/*
 * Keeps spot matches as paired halves in one entry array per gel pair, and owns the lists in a
 * manager with a heap of its own. Setting a match first undoes the pairs that either spot was in,
 * then writes both halves and stamps the edit time. The list objects lie outside the heap while
 * their entries and names lie inside, so a heap move calls back into the manager, which shifts
 * those pointers. Lists have to be deleted before the heap is destroyed. A read replaces the lists
 * in two stages: the reader owns what it loads until the checks pass, then the manager takes it
 * over.
 */
#include "matching/spot_match_list.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file_errors.h"
#include "matching/spot_match_io.h"

namespace {

constexpr const char* kSmlAllocTag = "HA";
constexpr const char* kSmlHeapName = "SpotMatchListManager";
constexpr const char* kSmlHeapError = "Unable to setup SpotMatchListManager heap.";
// The letters of automatic, propagated and engine matches.
constexpr char kSmlLetters[] = "abcdefghjklmnpqrstuvwyz";
// The array size counts the terminating zero, so one is taken off.
constexpr int kSmlLetterCount = int(sizeof kSmlLetters) - 1;
// Room the vector keeps beyond its lists before a list is added.
constexpr uint32_t kSmlVectorSpare = 3;

// The heap gets this function together with the manager's address in mSetupHeap; self is that
// address.
void sml_heap_moved(void* self, void* newBase, void* oldBase) {
  static_cast<SpotMatchListManager*>(self)->mOnHeapMoved(newBase, oldBase);
}

bool sml_has_gel(const SpotMatchList& list, int64_t id) {
  return list.m_gspIdA == id || list.m_gspIdB == id;
}
// Compares the whole value, not single bits: removing flags 1 leaves a list with flags 5 in place.
bool sml_has_flags(const SpotMatchList& list, int64_t flags) { return list.m_flags == flags; }

}  // namespace

// ---------------------------------------------------------------------------
// Entries and symbols.

void SpotMatch::mResetForward() {
  m_spotInB = -1;
  m_aggrInB = -1;
  m_score = kSpotMatchNoScore;
  m_status = SPOT_MATCH_NONE;
}

void SpotMatch::mResetReverse() {
  m_spotInA = -1;
  m_aggrInA = -1;
}

char spot_match_letter(int n) {
  // The remainder takes the sign of n, so a negative one is lifted into range: 25 gives 2 and 'c',
  // while -1 gives -1, then 22 and 'z'.
  int k = n % kSmlLetterCount;
  return kSmlLetters[k < 0 ? k + kSmlLetterCount : k];
}

// The index matters for the letter kinds alone; unmatched spots and unknown kinds end in the
// default.
char spot_match_symbol(int spot, int kind) {
  if (spot < 0) return kSpotMatchNoSpotSymbol;
  switch (kind) {
    case SPOT_MATCH_MANUAL: return kSpotMatchManualSymbol;
    case SPOT_MATCH_LANDMARK: return kSpotMatchLandmarkSymbol;
    case SPOT_MATCH_AUTOMATIC:
    case SPOT_MATCH_PROPAGATED:
    case SPOT_MATCH_ENGINE: return spot_match_letter(spot);
    default: return kSpotMatchUnmatchedSymbol;
  }
}

// ---------------------------------------------------------------------------
// One list.

SpotMatchList::SpotMatchList(SpotMatchListManager* owner) : m_owner(owner) {
  if (!owner) throw CTLException(kSmlAllocTag);
  m_matchSettingsName = mm_string(owner->mHeap());
}

SpotMatchList::SpotMatchList(SpotMatchListManager* owner, int64_t gspIdA, int64_t gspIdB,
                             int16_t flags)
    : SpotMatchList(owner) {
  // The delegated constructor has finished by now, so a throw further down still runs the
  // destructor, which finds m_matches null.
  m_gspIdA = gspIdA;
  m_gspIdB = gspIdB;
  m_flags = flags;
  // A reserve of 10 gives 1000 entries and one of 50000 gives 32767, which still fits the 16-bit
  // count.
  const int count = int(std::clamp<uint32_t>(owner->mGetReserveCount(), kMinEntries, kMaxEntries));
  void* entries = mm_calloc(owner->mHeap(), uint32_t(count), sizeof(SpotMatch), kSmlAllocTag);
  if (!entries) throw CTLException(kSmlAllocTag);
  m_matches = static_cast<SpotMatch*>(entries);
  m_reserveCount = int16_t(count);
  // Zeroed memory is not an empty list: 0 is a valid spot index, so the partners have to be set to
  // -1.
  for (int i = 0; i < count; ++i) m_matches[i].mReset();
}

SpotMatchList::~SpotMatchList() {
  // Entries and name go back to the owner's heap, which must therefore still exist here.
  if (m_owner) {
    mm_free(m_owner->mHeap(), m_matches, kSmlAllocTag);
    m_matchSettingsName.mDelete();
  }
  m_matches = nullptr;
  m_reserveCount = 0;
}

void SpotMatchList::mForgetStorage() {
  m_matches = nullptr;
  m_reserveCount = 0;
  m_matchSettingsName.m_buffer = nullptr;
  m_matchSettingsName.m_length = 0;
}

void SpotMatchList::mStamp() { m_last_edit_clock = tm_now(); }

bool SpotMatchList::mIsFixed(int i) const {
  const int kind = mGetKind(i);
  return kind == SPOT_MATCH_LANDMARK || kind == SPOT_MATCH_MANUAL || kind == SPOT_MATCH_ENGINE;
}

bool SpotMatchList::mIsManualOrLandmark(int i) const {
  const int kind = mGetKind(i);
  return kind == SPOT_MATCH_LANDMARK || kind == SPOT_MATCH_MANUAL;
}

void SpotMatchList::mSetMatch(int i, int j, int kind, int score) {
  if (!mInRange(i) || !mInRange(j)) return;
  // Setting a pair that already exists skips the clearing and just rewrites kind and score.
  // Otherwise both old pairs go: with 1-2 and 3-4 matched, setting 1-4 frees gel-B spot 2 and
  // gel-A spot 3 before 1-4 is written.
  if (m_matches[i].m_spotInB != j || m_matches[j].m_spotInA != i) {
    if (m_matches[i].m_spotInB != -1) mClearMatch(i);
    // Read after the first clearing, which may have freed spot j already.
    const int d = m_matches[j].m_spotInA;
    if (d != -1) mClearMatch(d);
  }
  SpotMatch& forward = m_matches[i];
  forward.m_spotInB = int16_t(j);
  forward.m_aggrInB = -1;
  forward.m_score = int16_t(score);
  forward.m_status = SpotMatchKind(kind);
  m_matches[j].m_spotInA = int16_t(i);
  m_matches[j].m_aggrInA = -1;
  mStamp();
}

void SpotMatchList::mSetMatchBySymbol(int i, int j, char symbol) {
  if (symbol == kSpotMatchManualSymbol)
    mSetMatch(i, j, SPOT_MATCH_MANUAL, kSpotMatchScoreFixed);
  else if (symbol == kSpotMatchLandmarkSymbol)
    mSetMatch(i, j, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
  else
    mSetMatch(i, j, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
}

// The partner is read before the forward half is reset, since that reset erases the only direct
// way to it. The edit time is stamped even if spot i had no match.
void SpotMatchList::mClearMatch(int i) {
  if (!mInRange(i)) return;
  const int k = m_matches[i].m_spotInB;
  if (mInRange(k)) m_matches[k].mResetReverse();
  m_matches[i].mResetForward();
  mStamp();
}

// Kind and score are kept with the gel-A spot, so it is entry k that loses them, while entry j
// loses just its link back.
void SpotMatchList::mClearReverseMatch(int j) {
  if (!mInRange(j)) return;
  const int k = m_matches[j].m_spotInA;
  if (mInRange(k)) m_matches[k].mResetForward();
  m_matches[j].mResetReverse();
  mStamp();
}

void SpotMatchList::mResize(int n) {
  n = std::min(n, kMaxEntries);
  if (n <= m_reserveCount) return;
  if (!m_owner) throw CTLException(kSmlAllocTag);
  // The result goes into a local first, so a failed allocation leaves m_matches and the count
  // untouched.
  void* grown =
      mm_realloc(m_owner->mHeap(), m_matches, uint32_t(n) * uint32_t(sizeof(SpotMatch)), kSmlAllocTag);
  if (!grown) throw CTLException(kSmlAllocTag);
  m_matches = static_cast<SpotMatch*>(grown);
  // Old entries keep their matches; the added ones hold undefined bytes until they are reset.
  for (int i = m_reserveCount; i < n; ++i) m_matches[i].mReset();
  m_reserveCount = int16_t(n);
}

char SpotMatchList::mGetMatchSymbol(int i) const {
  if (!mInRange(i)) return kSpotMatchNoSpotSymbol;
  return spot_match_symbol(i, m_matches[i].m_status);
}

char SpotMatchList::mGetReverseMatchSymbol(int j) const {
  // The letter comes from the gel-A index, so both partners show the same symbol: an automatic
  // match of 4 with 9 gives 'e' on either gel. An unmatched gel-B spot gives 'U', whereas an
  // unmatched gel-A spot gives '?'.
  const int k = mGetReverseMatch(j);
  if (!mInRange(k)) return kSpotMatchNoSpotSymbol;
  return spot_match_symbol(k, m_matches[k].m_status);
}

void SpotMatchList::mSetMatchSettingsName(const char* text) { m_matchSettingsName.mCopy(text); }

// ---------------------------------------------------------------------------
// The manager.

SpotMatchListManager::SpotMatchListManager(uint32_t reserve) {
  mSetupHeap(reserve);
  m_reserveCount = reserve;
  try {
    mMakeEmptyVector();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the heap has to be destroyed
    // here.
    mm_destroy(&m_heap);
    throw;
  }
}

SpotMatchListManager::~SpotMatchListManager() {
  // Reader, lists and vector go first because they may refer to storage in the heap that is
  // destroyed last.
  m_io.reset();
  mDeleteLists();
  delete m_matchLists;
  m_matchLists = nullptr;
  mm_destroy(&m_heap);
}

void SpotMatchListManager::mSetupHeap(uint32_t reserve) {
  // Computed in 64 bits so that a large reserve is refused instead of wrapping round: 10 spots
  // need 8416 bytes, while 14000000 would need over 4294967295.
  const uint64_t size = uint64_t(reserve) * kHeapBytesPerSpot + kHeapBaseBytes;
  // The heap's second name is the manager's identity, so that every
  // manager's heap has a name of its own.
  char identity[2 * sizeof(uintptr_t) + 1];
  std::snprintf(identity, sizeof identity, "%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
  if (size > UINT32_MAX ||
      mm_setup(&m_heap, kSmlHeapName, identity, uint32_t(size), sml_heap_moved, this) != 0)
    throw CTLException(kSmlHeapError);
}

void SpotMatchListManager::mMakeEmptyVector() {
  auto* vector = new (std::nothrow) mm_vector<SpotMatchList*>(&m_heap, 0);
  if (!vector) throw CTLException(kSmlAllocTag);
  m_matchLists = vector;
}

void SpotMatchListManager::mDeleteLists() {
  if (!m_matchLists) return;
  for (SpotMatchList* list : *m_matchLists) delete list;
  m_matchLists->m_count = 0;
}

SpotMatchList* SpotMatchListManager::mGetList(int64_t gspIdA, int64_t gspIdB, int flags) {
  if (!m_matchLists) throw CTLException(kSmlAllocTag);
  // An existing list is returned whatever its flags are; the flags passed in are stored just in a
  // new list.
  for (SpotMatchList* list : *m_matchLists)
    if (list->m_gspIdA == gspIdA && list->m_gspIdB == gspIdB) return list;
  if (!(flags & SPOT_MATCH_LIST_CREATE)) return nullptr;
  m_matchLists->mReserve(m_matchLists->size() + kSmlVectorSpare);
  // The local pointer owns the list until it has been appended, so a throw from mAppend does not
  // leak it.
  auto list = std::make_unique<SpotMatchList>(this, gspIdA, gspIdB, int16_t(flags));
  m_matchLists->mAppend(list.get());
  return list.release();
}

void SpotMatchListManager::mResizeAll(uint32_t reserve) {
  // The uncapped figure is kept for lists created later, even if there is no vector yet or a list
  // below fails to grow.
  m_reserveCount = reserve;
  const int n = int(std::min<uint32_t>(reserve, SpotMatchList::kMaxEntries));
  if (!m_matchLists) return;
  // Growing a list may move the heap, and the list vector with it: the
  // vector is read anew for every list.
  for (uint32_t i = 0; m_matchLists && i < m_matchLists->size(); ++i) (*m_matchLists)[i]->mResize(n);
}

void SpotMatchListManager::mRemoveListsIf(bool (*doomed)(const SpotMatchList&, int64_t),
                                          int64_t value) {
  if (!m_matchLists) return;
  // Survivors move down in place and keep their order. Since kept does not exceed i, no unread
  // pointer is overwritten: of lists A, B, C with B doomed, C moves to slot 1 and the count
  // becomes 2.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m_matchLists->size(); ++i) {
    SpotMatchList* list = (*m_matchLists)[i];
    if (doomed(*list, value))
      delete list;
    else
      (*m_matchLists)[kept++] = list;
  }
  m_matchLists->m_count = kept;
}

void SpotMatchListManager::mRemoveGel(int64_t gspId) { mRemoveListsIf(sml_has_gel, gspId); }

void SpotMatchListManager::mRemoveByFlags(int flags) { mRemoveListsIf(sml_has_flags, flags); }

// Changes the ids in place, so list pointers held elsewhere stay valid; the result tells whether
// some list named the old id.
bool SpotMatchListManager::mRenameGel(int64_t oldId, int64_t newId) {
  bool changed = false;
  if (!m_matchLists) return false;
  for (SpotMatchList* list : *m_matchLists) {
    if (list->m_gspIdA == oldId) {
      list->m_gspIdA = newId;
      changed = true;
    } else if (list->m_gspIdB == oldId) {
      list->m_gspIdB = newId;
      changed = true;
    }
  }
  return changed;
}

int SpotMatchListManager::mOnHeapMoved(void* newBase, void* oldBase) {
  if (!m_reading && m_matchLists) {
    // The vector comes first because the loop reads the list pointers through its storage.
    m_matchLists->mRebase(newBase, oldBase);
    for (SpotMatchList* list : *m_matchLists) {
      mm_rebase(list->m_matches, newBase, oldBase);
      mm_rebase(list->m_matchSettingsName.m_buffer, newBase, oldBase);
    }
  }
  if (m_io) m_io->mOnHeapMoved(newBase, oldBase);
  return 0;
}

void SpotMatchListManager::mWrite(CStableFileIO* experimentIO, int dictionaryRecord,
                                  int dataRecord) {
  // The writer is a member, not a local, so that mOnHeapMoved can reach it while it works.
  m_io = std::make_unique<SpotMatchIO>(experimentIO, this);
  try {
    m_io->mWriteObjects(dictionaryRecord, dataRecord);
  } catch (...) {
    m_io.reset();
    throw;
  }
  m_io.reset();
}

void SpotMatchListManager::mRead(CStableFileIO* experimentIO, int dictionaryRecord,
                                 int dataRecord) {
  m_io = std::make_unique<SpotMatchIO>(experimentIO, this);
  // The lists read replace these; the vector is read anew.
  mDeleteLists();
  delete m_matchLists;
  m_matchLists = nullptr;
  m_reading = true;
  try {
    m_io->mReadObjects(dictionaryRecord, dataRecord);
    // The stored ids are addresses from here on, so a heap move must again shift the manager's own
    // pointers.
    m_reading = false;
    mAdoptReadLists();
  } catch (...) {
    m_reading = false;
    mDiscardRead();
    throw;
  }
  m_io.reset();
}

void SpotMatchListManager::mAdoptReadLists() {
  if (!m_io->m_rootGiven || m_io->m_result.type != SPOT_MATCH_REC_MANAGER)
    throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT);
  // Everything is checked before the manager takes anything: until then
  // the objects read belong to the reader and go with it on failure.
  std::unique_ptr<mm_vector<SpotMatchList*>>* vector = nullptr;
  // Looks for the reader's owner of the vector the root names; if there is none, the manager gets
  // an empty vector below.
  for (auto& v : m_io->m_readVectors)
    if (v.get() == m_matchLists) vector = &v;
  if (vector) {
    mm_vector<SpotMatchList*>& lists = **vector;
    // A count without storage would make the loop below read through null.
    if (!lists.m_data) lists.m_count = 0;
    // The storage read holds exactly the lists stored.
    lists.m_capacity = lists.m_count;
  }
  // Points at the reader's own smart pointers, so that ownership can be released after all checks.
  std::vector<std::unique_ptr<SpotMatchList>*> taken;
  std::unordered_set<const void*> seen;
  // Two lists sharing an address would free it twice. Null is let through, as several lists may
  // lack a name or entries.
  auto claim = [&seen](const void* p) {
    if (p && !seen.insert(p).second) throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT);
  };
  const uint32_t stored_count = vector ? (*vector)->size() : 0;
  for (uint32_t i = 0; i < stored_count; ++i) {
    SpotMatchList* stored = (**vector)[i];
    std::unique_ptr<SpotMatchList>* found = nullptr;
    // The stored pointer is compared with the lists actually read before it is followed.
    for (auto& l : m_io->m_readLists)
      if (l.get() == stored) found = &l;
    // A missing or repeated list: the stored vector is damaged.
    if (!found) throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT);
    claim(stored);
    SpotMatchList& list = **found;
    if (list.m_reserveCount < 0) throw CTLSFileException(SFB_ERR_BAD_FILE_FORMAT);
    // With a count of 0, mInRange turns down any index, so the null array is not touched.
    if (!list.m_matches) list.m_reserveCount = 0;
    claim(list.m_matches);
    claim(list.m_matchSettingsName.m_buffer);
    taken.push_back(found);
  }
  for (auto* owned : taken) {
    SpotMatchList& list = **owned;
    list.m_owner = this;
    list.m_matchSettingsName.heap = &m_heap;
    const char* name = list.m_matchSettingsName.m_buffer;
    list.m_matchSettingsName.m_length = name ? uint32_t(std::strlen(name)) : 0;
    // A link whose partner does not link back would let later edits break
    // other pairs: such halves are cleared.
    SpotMatch* e = list.m_matches;
    // If entry 2 names partner 7 but entry 7 links back to 5, the forward half of 2 is cleared.
    // One pass is enough, because a reset touches halves without a mutual partner and so cannot
    // break a pair already accepted.
    for (int i = 0; i < list.m_reserveCount; ++i) {
      const int j = e[i].m_spotInB;
      if (j != -1 && (!list.mInRange(j) || e[j].m_spotInA != i)) e[i].mResetForward();
      const int k = e[i].m_spotInA;
      if (k != -1 && (!list.mInRange(k) || e[k].m_spotInB != i)) e[i].mResetReverse();
    }
  }
  if (vector) {
    m_matchLists = vector->release();
  } else {
    m_matchLists = nullptr;
    mMakeEmptyVector();
  }
  for (auto* owned : taken) (void)owned->release();  // now held by the vector
  // Lists the vector does not name may share storage with those it names.
  for (auto& l : m_io->m_readLists)
    if (l) l->mForgetStorage();
}

void SpotMatchListManager::mDiscardRead() {
  // Records of a failed read may still hold stored ids instead of
  // addresses: nothing of them is freed one by one, the heap goes whole.
  m_matchLists = nullptr;
  for (auto& l : m_io->m_readLists)
    if (l) l->mForgetStorage();
  m_io.reset();
  mm_destroy(&m_heap);
  // The manager stays usable after the failure, with an empty heap and vector, before mRead passes
  // the exception on.
  mSetupHeap(m_reserveCount);
  mMakeEmptyVector();
}
