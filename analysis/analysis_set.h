// Analysis sets: named lists of master spots of one experiment, chosen by a
// rule (the kind) from operands such as member gels, replicate groups or
// other sets. AnalysisSet holds what every kind keeps (identity, texts,
// options, the spot list, the mark symbol), the flags its manager relies
// on, and the operations every kind implements.
//
// The set object lives on the ordinary heap; its texts and the elements of
// its spot list live in the manager's movable heap "analysis sets", and are
// rebased by mRebase when that heap moves. Beside the list the set keeps a
// membership bitmap in ordinary memory, so membership tests and appends do
// not search the list.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detection/spot_formats.h"
#include "foundation/named_heap.h"
#include "numerics/critical_values.h"
#include "quantities/spot_quantity_operand.h"

class AnalysisSetManager;
class CPanel;
class GelSpots;
class MatchSet;
struct LegacySetRecord;
struct PlacementDesc;

// Significance index 0..3 of the statistical kinds: confidence 90, 95, 98
// and 99 % (the significance kinds of the critical-value tables).
enum AsetSignificance : int32_t { STAT_SIGNIF_90 = 0, STAT_SIGNIF_95 = 1, STAT_SIGNIF_98 = 2, STAT_SIGNIF_99 = 3 };

// Set kinds (m_setType).
enum AnalysisSetType : int32_t {
  ASET_NONE = 0,
  ASET_ANNOTATION = 1,
  ASET_ARBITRARY = 2,
  ASET_BOOLEAN = 3,
  ASET_CLUSTER = 4,
  ASET_DEVIATION = 5,
  ASET_MATCHING = 6,
  ASET_MODIFICATION = 7,
  ASET_QUALITATIVE = 8,
  ASET_QUANTITATIVE = 9,
  ASET_STATISTICAL = 10,
  ASET_TRANSFERRED = 11,
  ASET_TREND = 12,
};

// The master spot indexes of a set, in the manager's heap.
using SpotNumberMvec = mm_vector<int32_t>;

// The allocation tag failures of this module carry.
inline constexpr const char* kAsetHeapTag = "HA";
// The tag of the heap lock held while a set is copied.
inline constexpr const char* kAsetCopyLockTag = "AnalysisSet";
// A new set's option and mark values.
constexpr float kAsetDefaultQualitFactor = 10.0f;
constexpr int32_t kAsetDefaultSymbol = 2;  // first word of the symbol format
constexpr int32_t kAsetDefaultStyle = 2;   // second word
constexpr int32_t kAsetDefaultColorTag = 223;
// Flag-word bit of a spot the spot cutter excised.
constexpr uint32_t kAsetExcisedSpotBit = 0x40000000;
// Spot indexes a gel can hold (its spot count is 16-bit); the membership
// bitmap covers them, anything above is looked up in the list.
constexpr int32_t kAsetBitmapSpots = 32768;

// Locks a heap for a scope and puts its previous lock state back.
class AnalysisHeapLock {
 public:
  AnalysisHeapLock(mm_heap* heap, const char* tag);
  ~AnalysisHeapLock();
  AnalysisHeapLock(const AnalysisHeapLock&) = delete;
  AnalysisHeapLock& operator=(const AnalysisHeapLock&) = delete;

 private:
  mm_heap* m_heap;
  bool m_wasLocked;
  const char* m_tag;
};

// The persisted form of one operand of a set: its display name lives in
// the manager's heap, so the set that holds the operand rebases it with its
// own pointers (mRebase) when that heap moves.
class AnalysisSetOperand : public SpotQuanOperand {
 public:
  explicit AnalysisSetOperand(mm_heap* heap);
  AnalysisSetOperand(mm_heap* heap, int32_t kind, int64_t id);
  AnalysisSetOperand(const AnalysisSetOperand&) = delete;
  AnalysisSetOperand& operator=(const AnalysisSetOperand& other);
  ~AnalysisSetOperand() override;

  std::string mGetName() const override;
  void mSetName(std::string name) override;
  void mRebase(void* newBase, void* oldBase) { mm_rebase(m_mmName.m_buffer, newBase, oldBase); }
  // The operand's set moves to another manager's heap: the name goes from
  // the old heap and is kept in the new one from then on.
  void mUseHeap(mm_heap* heap);
  // The heap went with its manager: the name is forgotten, never freed.
  void mForgetHeap() { m_mmName = mm_string(); }
  // Heap room a copy of the other operand's name takes.
  static uint32_t mCopyRoom(const AnalysisSetOperand& other);

  mm_string m_mmName;
};

class AnalysisSet : public virtual CStatEnums, public virtual SpotQuanTypes {
 public:
  AnalysisSet(AnalysisSetManager* owner, int32_t setType, int32_t operandType, const std::string& name,
              const std::string& description, bool makeSpotList);
  AnalysisSet(const AnalysisSet&) = delete;
  // Copies every stored field and the modified flag; clears the evaluated
  // and loading flags and the flagged-spots cache. The heap room the copy
  // needs is reserved before the heap is locked, so either the whole copy
  // is made or a CTLException is thrown with this set unchanged.
  AnalysisSet& operator=(const AnalysisSet& other);
  virtual ~AnalysisSet();

  // ---- the operations every kind implements ----
  virtual int mGetOperandCount() const = 0;
  virtual std::string mGetOperandText(int index) const = 0;
  virtual bool mResolveOperands(bool report) = 0;
  virtual bool mDependsOnGel(const GelSpots* gel) = 0;
  virtual bool mHasOperandSet(int64_t /*setId*/) const { return false; }
  virtual bool mOperandsEvaluated() const { return true; }
  virtual std::string mGetMethodName() const = 0;
  // Fills the set from a record of an older set file (legacy_set_files.h).
  virtual void mInitFromLegacy(const LegacySetRecord& /*record*/) {}
  virtual void mRebase(void* newBase, void* oldBase);
  virtual void mRemapOperandIds(int64_t oldId, int64_t newId) = 0;
  virtual void mGetDescriptionText(std::vector<std::string>& lines) const = 0;
  virtual void mEvaluate() = 0;
  // Why the last evaluation left the set invalid, naming what stopped it;
  // empty when nothing did or the kind keeps no reason.
  virtual std::string mFailureReason() const { return {}; }
  // Drops the operands' cached member gels (the experiment's members
  // changed); the next resolution works them out again.
  virtual void mClearOperandMembers() {}
  // Heap room the kind's own data takes in a copy of other.
  virtual uint32_t mKindCopyRoom(const AnalysisSet& /*other*/) const { return 0; }

  // ---- identity and texts ----
  AnalysisSetManager* mGetManager() const { return m_owner; }
  MatchSet* mGetMatchSet() const;
  std::string mGetName() const;
  std::string mGetDescription() const;
  void mSetName(const std::string& text);
  void mSetDescription(const std::string& text);
  void mSetOperandType(int32_t type);
  void mSetDisplay(bool on);
  void mSetSaveInDBServer(bool on);
  bool mSetModified(bool on);
  bool mIsModified() const { return m_modified; }
  // A new id, drawn again while any set of the experiment tree holds it.
  void mAssignNewId();
  void mStampCreateDate();
  void mSetSymbolFormat(int steps);
  void mQuerySymbolFormat(const PlacementDesc& placement);
  // Puts the set's symbol swatch on a panel control; a click edits it.
  void mAttachSymbolSwatch(CPanel* panel, int32_t control);

  // ---- the spot list ----
  bool mHasSpotList() const { return m_spotList != nullptr; }
  const int32_t* mGetSpotListBegin() const;
  const int32_t* mGetSpotListEnd() const;
  uint32_t mGetSpotCount() const;
  bool mContainsSpot(int32_t spot) const;
  // Appends a master spot index unless present; negative indexes are
  // refused (false).
  bool mAddSpot(int32_t spot);
  bool mRemoveSpot(int32_t spot);
  void mClearSpots();
  // Makes an empty list in the owner's heap when the set has none.
  void mEnsureSpotList();
  // Takes over a list read from a file: duplicates after the first and
  // negative indexes are dropped.
  void mAdoptSpotList(std::unique_ptr<SpotNumberMvec> list);

  // ---- the spots in the experiment ----
  bool mHasFlaggedMemberSpots();
  double mSumMemberQuantities(int member, int* count) const;
  void mFlagMasterSpots(uint32_t bits);
  bool mOperandHasGels(SpotQuanOperand& operand) const;

  // ---- texts ----
  std::string mGetTypeShortName() const;
  std::string mGetOperandTypeName() const;
  // m_setId as signed decimal text.
  std::string mGetSetIdText() const { return std::to_string(m_setId); }
  std::string mGetEstimateMissingText() const;
  std::string mGetEstimateSaturatedText() const;
  std::string mGetQualitFactorText(bool force) const;
  // "Unable to resolve operands in Analysis Set '<name>'." and, one a line,
  // the texts of the operands that were not found.
  std::pair<std::string, std::string> mUnresolvedOperandsText(const std::vector<std::string>& missing) const;
  // Shows that alert beside the experiment's window.
  void mReportUnresolvedOperands(const std::vector<std::string>& missing) const;

  // ---- stored fields ----
  int32_t m_setType = ASET_NONE;
  int64_t m_setId = 0;
  int32_t m_oprndType = SQ_OPERAND_NONE;
  mm_string m_name;
  mm_string m_description;
  uint32_t m_createDate = 0;
  uint8_t m_normEnabled = 0;
  uint8_t m_estimateMissing = 0;
  uint8_t m_estimateSaturated = 0;
  uint8_t m_filterEnabled = 0;
  uint8_t m_inclQualit = 0;
  float m_qualitFactor = kAsetDefaultQualitFactor;
  int32_t m_quanUnits = 0;
  int32_t m_normBasis = 0;
  int16_t m_normUnits = 0;
  std::unique_ptr<SpotNumberMvec> m_spotList;
  uint8_t m_display = 1;
  CGspSymbolFormat m_symbolFormat;
  int16_t m_sortRank = 0;
  uint8_t m_saveInDBServer = 0;
  int64_t m_spotSetPK[3] = {0, 0, 0};

  // ---- run-time state ----
  bool m_modified = false;
  bool m_loading = true;
  bool m_evaluated = false;
  bool m_flaggedSpots = false;
  // The set is the working copy of an open editor: the manager never saves,
  // lists, finds or evaluates it; only its editor does.
  bool m_working = false;

 protected:
  // Throws the allocation tag when the set has no spot list.
  SpotNumberMvec& mRequireSpotList() const;
  mm_heap* mHeap() const;
  // Whether two spot lists hold the same indexes in the same order.
  static bool mSameSpots(const std::vector<int32_t>& before, const AnalysisSet& set);
  std::vector<int32_t> mCopySpots() const;
  // The manager goes before the set: the kind forgets its own pointers
  // into the manager's heap (the base forgets its own after it).
  virtual void mDetachKindData() {}

 private:
  friend class AnalysisSetManager;
  // The manager goes before the set: forget every pointer into its heap.
  void mDetachFromManager();
  void mStoreText(mm_string& field, const std::string& text);
  bool mBitmapHas(int32_t spot) const;
  void mBitmapSet(int32_t spot, bool on);

  AnalysisSetManager* m_owner = nullptr;
  std::vector<uint64_t> m_bitmap;
  // How many listed spots lie past the bitmap (looked up in the list).
  uint32_t m_spotsPastBitmap = 0;
};

// The text of an mm_string ("" when it has none).
std::string aset_text(const mm_string& text);
// The short name of a kind ("N/A" outside 1..12).
const char* aset_type_short_name(int32_t setType);
