// The spot-to-spot matches between two gels and the manager that keeps the
// match lists of one experiment.
//
// A list's entry i carries two unrelated halves: the forward half says which
// spot of gel B spot i of gel A is matched to (with the kind and rank of the
// match), the reverse half which spot of gel A spot i of gel B is matched to.
// Both directions are answered from the one array without search, and every
// setting and clearing operation keeps the two halves inverse.
//
// The entry arrays and the settings names lie in the manager's movable heap;
// a pointer into an entry array is valid only until the next allocation in
// that heap, so holders fetch entries through the list.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/named_heap.h"

class CStableFileIO;
class SpotMatchIO;
class SpotMatchListManager;

// The kind of a match (the stored m_status). Kinds 2, 3 and 6 are fixed:
// matchers that improve a list keep them. No writer uses 4.
enum SpotMatchKind : int32_t {
  SPOT_MATCH_NONE = 0,
  SPOT_MATCH_AUTOMATIC = 1,
  SPOT_MATCH_MANUAL = 2,
  SPOT_MATCH_LANDMARK = 3,
  SPOT_MATCH_PROPAGATED = 5,
  SPOT_MATCH_ENGINE = 6,
};

// The rank of an unmatched spot (lower ranks are stronger matches).
constexpr int16_t kSpotMatchNoScore = 999;
// The ranks the writers give.
constexpr int16_t kSpotMatchScoreFixed = 0;       // manual and landmark matches
constexpr int16_t kSpotMatchScoreAutomatic = 1;   // matching by a symbol letter, copies
constexpr int16_t kSpotMatchScoreNeighbour = 3;   // the neighbour-list matcher
constexpr int16_t kSpotMatchScoreEngine = 1;      // primary pairs of the point-pattern engine
constexpr int16_t kSpotMatchScoreExtension = 10;  // its extension pairs
constexpr int16_t kSpotMatchScoreOldFile = 9999;  // matches taken over from old experiments

// The symbols of matches on the gels.
constexpr char kSpotMatchManualSymbol = '*';
constexpr char kSpotMatchLandmarkSymbol = '+';
constexpr char kSpotMatchUnmatchedSymbol = '?';
constexpr char kSpotMatchNoSpotSymbol = 'U';

// Creation flags of SpotMatchListManager::mGetList.
enum : int16_t {
  SPOT_MATCH_LIST_LOOKUP = 0,
  SPOT_MATCH_LIST_CREATE = 1,            // bit 0: create the list when it is missing
  SPOT_MATCH_LIST_CROSSED_LANDMARKS = 5, // member-to-member lists of crossed landmarks
};

// One entry of a list (stable-file record 1900, 16 bytes; bytes 6 and 7 unused).
struct SpotMatch {
  int16_t m_spotInB;     // forward half: the gel-B partner of gel-A spot i, or -1
  int16_t m_aggrInB;     // stored; every list operation sets it to -1
  int16_t m_score;       // rank of the match of gel-A spot i
  SpotMatchKind m_status;
  int16_t m_spotInA;     // reverse half: the gel-A partner of gel-B spot i, or -1
  int16_t m_aggrInA;     // stored; every list operation sets it to -1

  void mResetForward();
  void mResetReverse();
  void mReset() {
    mResetForward();
    mResetReverse();
  }
};
static_assert(sizeof(SpotMatch) == 16, "a match entry is 16 bytes in memory and on file");

// The letter of matched spot n (n modulo 23; i, o and x are not used).
char spot_match_letter(int n);
// The symbol of a gel-A spot by its index and the kind of its match.
char spot_match_symbol(int spot, int kind);

// The matches between gel A and gel B (stable-file record 1920). The data
// members are the record's and lie in one standard-layout object so the
// stable file can describe them; the object itself is outside the heap.
class SpotMatchList {
 public:
  // Spot indices are signed 16-bit: a list holds at most this many entries.
  static constexpr int kMaxEntries = 32767;
  // A new list has at least this many entries, whatever the gels hold.
  static constexpr int kMinEntries = 1000;

  // A new, empty list sized for the owner's reserve; throws CTLException
  // "HA" without an owner or when the entries cannot be had.
  SpotMatchList(SpotMatchListManager* owner, int64_t gspIdA, int64_t gspIdB, int16_t flags);
  // A list without entries, which the stable-file reader fills.
  explicit SpotMatchList(SpotMatchListManager* owner);
  SpotMatchList(const SpotMatchList&) = delete;
  SpotMatchList& operator=(const SpotMatchList&) = delete;
  ~SpotMatchList();

  int mGetCount() const { return m_reserveCount; }
  int mGetMatch(int i) const { return mInRange(i) ? m_matches[i].m_spotInB : -1; }
  int mGetReverseMatch(int j) const { return mInRange(j) ? m_matches[j].m_spotInA : -1; }
  bool mHasMatch(int i) const { return mGetMatch(i) != -1; }
  bool mHasReverseMatch(int j) const { return mGetReverseMatch(j) != -1; }
  int mGetScore(int i) const { return mInRange(i) ? m_matches[i].m_score : kSpotMatchNoScore; }
  // The kind of the match of gel-A spot i (none outside the list).
  int mGetKind(int i) const { return mInRange(i) ? m_matches[i].m_status : SPOT_MATCH_NONE; }
  bool mIsFixed(int i) const;
  bool mIsLandmark(int i) const { return mGetKind(i) == SPOT_MATCH_LANDMARK; }
  bool mIsManualOrLandmark(int i) const;

  // Matches gel-A spot i with gel-B spot j, first clearing the other pairs
  // either spot was in; nothing happens unless both lie in the list.
  void mSetMatch(int i, int j, int kind, int score);
  // '*' a manual match, '+' a landmark, any other character an automatic one.
  void mSetMatchBySymbol(int i, int j, char symbol);
  void mClearMatch(int i);
  void mClearReverseMatch(int j);
  // Grows the list to n entries (never shrinks, at most kMaxEntries); throws
  // CTLException "HA" when the heap cannot supply them, leaving the list as it was.
  void mResize(int n);

  char mGetMatchSymbol(int i) const;
  char mGetReverseMatchSymbol(int j) const;
  void mSetMatchSettingsName(const char* text);
  const char* mGetMatchSettingsName() const {
    return m_matchSettingsName.m_buffer ? m_matchSettingsName.m_buffer : "";
  }

  bool mInRange(int i) const { return i >= 0 && i < m_reserveCount; }

  // Not stored: the manager whose heap holds the entries and the name.
  SpotMatchListManager* m_owner = nullptr;
  int64_t m_gspIdA = 0;
  int64_t m_gspIdB = 0;
  int16_t m_reserveCount = 0;  // the entry count (the file's name for it)
  SpotMatch* m_matches = nullptr;
  int16_t m_flags = 0;
  mm_string m_matchSettingsName;
  uint32_t m_last_edit_clock = 0;  // seconds since 1970 of the last change of a match

 private:
  friend class SpotMatchListManager;
  void mStamp();
  // Drops the heap pointers without freeing them (after the heap went).
  void mForgetStorage();
};

// The persisted part of the manager (record 1930, the root of the records).
struct SpotMatchListManagerRecord {
  uint32_t m_reserveCount = 0;  // the spot count new lists are sized for
  mm_vector<SpotMatchList*>* m_matchLists = nullptr;  // in creation order
};

// The match lists of one experiment, found by the ordered pair of gel spots
// ids. (A, B) and (B, A) are two lists.
class SpotMatchListManager : private SpotMatchListManagerRecord {
 public:
  // Heap room: 320 bytes per reserved spot (the entries of 20 lists) and a base.
  static constexpr uint32_t kHeapBytesPerSpot = 320;
  static constexpr uint32_t kHeapBaseBytes = 5216;

  // Throws CTLException "Unable to setup SpotMatchListManager heap." when the
  // heap cannot be made, "HA" when the list vector cannot.
  explicit SpotMatchListManager(uint32_t reserve);
  SpotMatchListManager(const SpotMatchListManager&) = delete;
  SpotMatchListManager& operator=(const SpotMatchListManager&) = delete;
  ~SpotMatchListManager();

  SpotMatchList* mGetList(int64_t gspIdA, int64_t gspIdB, int flags);
  void mResizeAll(uint32_t reserve);
  void mRemoveGel(int64_t gspId);
  void mRemoveByFlags(int flags);
  bool mRenameGel(int64_t oldId, int64_t newId);
  // Writes the dictionary and the object graph into the experiment's open
  // stable file (records 130 and 131).
  void mWrite(CStableFileIO* experimentIO, int dictionaryRecord, int dataRecord);
  // Reads them back, replacing the lists this manager holds. A damaged file
  // throws CTLSFileException and leaves the manager empty.
  void mRead(CStableFileIO* experimentIO, int dictionaryRecord, int dataRecord);
  int mOnHeapMoved(void* newBase, void* oldBase);

  uint32_t mGetReserveCount() const { return m_reserveCount; }
  int mGetListCount() const { return m_matchLists ? int(m_matchLists->size()) : 0; }
  SpotMatchList* mGetListAt(int index) const {
    return index >= 0 && index < mGetListCount() ? (*m_matchLists)[uint32_t(index)] : nullptr;
  }
  mm_heap* mHeap() { return &m_heap; }
  // The record the stable file writes and reads as the root.
  SpotMatchListManagerRecord* mRecord() { return this; }

 private:
  friend class SpotMatchIO;
  void mSetupHeap(uint32_t reserve);
  void mMakeEmptyVector();
  void mDeleteLists();
  void mRemoveListsIf(bool (*doomed)(const SpotMatchList&, int64_t), int64_t value);
  // After a read: takes the lists that the vector read names, and checks
  // what a damaged file could have broken.
  void mAdoptReadLists();
  // After a failed read: everything of the read goes with a fresh heap.
  void mDiscardRead();

  mm_heap m_heap;
  std::unique_ptr<SpotMatchIO> m_io;
  // While records are read the lists and the vector hold stored ids, not
  // addresses, until the read translates them; a heap move then rebases
  // only the reader's records.
  bool m_reading = false;
};
