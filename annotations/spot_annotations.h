// The spot annotations of an experiment: named categories, each holding a
// text entry for annotated master spots. An entry is filed under the master
// spot's SSP number (its spot key) and remembers the spot's index in the
// master's gel spots, which is what the annotation file keeps; the keys are
// derived again from the indexes after a load.
//
// The store keeps the storage of its category list, of every entry list and
// every entry text in a named heap of its own, which may move when it grows:
// the store's move callback rebases every pointer into it. Categories and
// entries themselves are ordinary objects that their lists own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/annotation_store.h"
#include "foundation/named_heap.h"

class CSpotAnnotCategory;
class CSpotAnnotStore;
class GelSpots;
class MatchSet;
struct PlacementDesc;

// Entry kinds of a category (m_type).
enum : int32_t {
  ANNOT_KIND_TEXT = 0,
  ANNOT_KIND_RICH_TEXT = 1,
  ANNOT_KIND_LIST = 2,
  ANNOT_KIND_OPEN_URL = 3,
  ANNOT_KIND_OPEN_FILE = 4,
};

// Flags of categories and entries.
enum : uint8_t {
  ANNOT_CHANGED = 0x01,
  ANNOT_NOT_SAVED = 0x02,
  ANNOT_UNSAVED_OTHER = 0x08,
  ANNOT_CREATING = 0x10,
};
constexpr uint8_t kAnnotUnsavedBits = ANNOT_CHANGED | ANNOT_NOT_SAVED | ANNOT_UNSAVED_OTHER;

// The category texts with their terminators.
constexpr std::size_t kAnnotNameBytes = 25;
constexpr std::size_t kAnnotDescBytes = 81;
constexpr std::size_t kAnnotExtBytes = 8;
constexpr std::size_t kAnnotPathBytes = 261;
// Spot keys are SSP numbers: above 0 and below this.
constexpr int32_t kAnnotMaxSpotKey = 100000;
constexpr uint32_t kAnnotHeapBytes = 4096;
constexpr const char* kAnnotHeapAuxName = "annotations";
constexpr const char* kAnnotTag = "HA";
constexpr const char* kAnnotProteinCategory = "protname";
constexpr const char* kAnnotAmbrovaMarker = "(Ambrova)";
constexpr const char* kAnnotStandardFile = "annotcat.txt";
constexpr int kAnnotAuditCategory = 403;
constexpr int32_t kAnnotManagerCommand = 1570;
// Separates the values of a downloaded entry.
constexpr const char* kAnnotValueSeparator = "{/}";

// The alerts of the subsystem, through the window layer's alert service;
// kinds as ALERT_INFO, ALERT_ALERT and ALERT_ERROR of command_services.h.
void annot_alert(int kind, const char* message, const char* detail, const PlacementDesc* placement);

bool annot_is_from_ambrova(const char* name);
// The identification service's category of an index (0 to 14), or null.
const char* annot_ambrova_category_name(int index);
int32_t annot_ambrova_category_kind(int index);
const char* annot_kind_name(int32_t kind);

class CSpotAnnotation : public EditableAnnotation {
 public:
  // Throw CTLException("HA") without a store.
  CSpotAnnotation(CSpotAnnotStore* store, int32_t key, int32_t spotIndex);
  explicit CSpotAnnotation(CSpotAnnotStore* store);
  ~CSpotAnnotation() override;
  CSpotAnnotation(const CSpotAnnotation&) = delete;
  CSpotAnnotation& operator=(const CSpotAnnotation&) = delete;

  std::string mGetText() const override;
  void mSetText(const std::string& text) override;
  // A null text frees the copy; the changed flag is set either way.
  void mSetText(const char* text);
  void mFreeText();
  // Two blank or absent texts are equal.
  bool mTextDiffers(const char* text) const;
  // Double quotes made single; empty for a blank text.
  std::string mGetQuotedText() const;
  void mRebase(std::ptrdiff_t distance);
  // The text in the heap (may be null): valid until the next allocation.
  const char* mText() const { return m_text; }

  CSpotAnnotStore* m_store;
  char* m_text = nullptr;
  int32_t m_key = 0;
  int32_t m_spotnum = -1;
  uint8_t m_flags = 0;
};

class CSpotAnnotCategory : public EditableAnnotationCategory {
 public:
  CSpotAnnotCategory(CSpotAnnotStore* store, const char* name, uint8_t flags);
  CSpotAnnotCategory(CSpotAnnotStore* store, const char* name, const char* description, uint8_t flags);
  // The other's kind and texts, flags ANNOT_NOT_SAVED, no entries.
  CSpotAnnotCategory(CSpotAnnotStore* store, const CSpotAnnotCategory& other);
  explicit CSpotAnnotCategory(CSpotAnnotStore* store);
  ~CSpotAnnotCategory() override;
  CSpotAnnotCategory(const CSpotAnnotCategory&) = delete;
  CSpotAnnotCategory& operator=(const CSpotAnnotCategory&) = delete;

  // What the reports and the tools read.
  std::string mName() const override { return m_text.name; }
  bool mEntryText(int64_t spotKey, std::string* text) const override;
  std::string mLongestEntryText() const override;
  int mGetEntryCount() const override { return int(m_annotList->size()); }
  CSpotAnnotation* mFindAnnotation(int64_t key) override;
  const CSpotAnnotation* mFindAnnotation(int64_t key) const;
  // Appends an entry; callers that replace one find it first.
  void mSetAnnotation(int64_t key, int32_t spotIndex, const std::string& text) override;
  void mSetAnnotation(int32_t key, int32_t spotIndex, const char* text);
  void mRemoveAllAnnotations() override { mDeleteAllAnnotations(); }
  std::vector<int64_t> mGetEntryKeys() const override;

  void mAddAnnotationForSpot(int32_t key, const char* text);
  void mDeleteAnnotation(int32_t key);
  void mDeleteAllAnnotations();
  // The entry with the longest text (the first of equals), or null.
  CSpotAnnotation* mLongestEntry() const;
  void mClearFlags(uint8_t bits);
  bool mHasFlags(uint8_t bits) const;
  const char* mGetKindName() const { return annot_kind_name(m_type); }
  bool mHasLink() const;
  std::string mGetTitle(int nameWidth, int descWidth) const;
  // The category editor, modal; true when closed with Done.
  bool mEditDialog(const char* actionWord, const PlacementDesc* placement);
  void mTrimExtension();
  void mSetName(const char* name);
  void mSetDescription(const char* description);
  // Deletes the category's old-format file in the directory when there is
  // one.
  void mDeleteOldFile(const std::string& directory);

  int mCount() const { return int(m_annotList->size()); }
  CSpotAnnotation* mEntryAt(int i) const { return (*m_annotList)[uint32_t(i)]; }
  void mRebase(std::ptrdiff_t distance, void* newBase, void* oldBase);

  CSpotAnnotStore* m_store;
  // Entries in order of creation; the list owns them.
  std::unique_ptr<mm_vector<CSpotAnnotation*>> m_annotList;
  int32_t m_type = ANNOT_KIND_TEXT;
  struct Texts {
    char name[kAnnotNameBytes] = {};
    char desc[kAnnotDescBytes] = {};
    char opfile_ext[kAnnotExtBytes] = {};
    char opfile_path[kAnnotPathBytes] = {};
  } m_text;
  // Keywords read from a file; nothing here makes or edits them.
  std::vector<std::string> m_keywordList;
  bool m_hasKeywordList = false;
  // The old-format file while it is read.
  std::string m_oldFilePath;
  uint8_t m_flags = 0;

 public:
  // Takes the entry as the list's last (also when growing the list moves
  // the heap under its text).
  void mAppend(std::unique_ptr<CSpotAnnotation> entry);

 private:
  void mMakeList();
};

class CSpotAnnotStore : public EditableAnnotationStore {
  // A category enters itself in m_madeCategories while it lives.
  friend class CSpotAnnotCategory;

 public:
  // Needs the experiment and its master gel spots (else CTLException "HA");
  // "Unable to setup annot heap." when the heap cannot be made.
  explicit CSpotAnnotStore(MatchSet* matchSet);
  ~CSpotAnnotStore() override;
  CSpotAnnotStore(const CSpotAnnotStore&) = delete;
  CSpotAnnotStore& operator=(const CSpotAnnotStore&) = delete;

  // What the experiment, its reports and the tools ask.
  bool mHasCategories() const override { return m_categories && m_categories->size() > 0; }
  std::vector<std::string> mCategoryNames() const override;
  const ExperimentAnnotationCategory* mFindCategory(const std::string& name) const override;
  bool mHasAnnotationFor(int64_t spotKey) const override;
  int mLoad(const std::string& directory) override;
  void mDeleteFile(const std::string& directory) override;
  bool mChanged() const override { return mIsChanged(); }
  void mMarkSpots(GelSpots* master, uint32_t bit) override;
  CSpotAnnotCategory* mChooseCategory(const char* actionWord, const PlacementDesc* placement) override;
  CSpotAnnotCategory* mAddCategoryDialog(const PlacementDesc* placement) override;

  CSpotAnnotCategory* mFindCategory(const char* name) const;
  bool mContainsCategory(const CSpotAnnotCategory* category) const;
  CSpotAnnotCategory* mAddCategory(const char* name, uint8_t flags);
  CSpotAnnotCategory* mAddCategory(const char* name, const char* description, uint8_t flags);
  CSpotAnnotCategory* mAddCategoryCopy(const CSpotAnnotCategory& other);
  void mRemoveCategory(CSpotAnnotCategory* category);
  bool mDeleteCategory(CSpotAnnotCategory* category, const PlacementDesc* placement);
  void mDeleteCategoryAndFile(CSpotAnnotCategory* category);
  bool mEditCategoryDialog(CSpotAnnotCategory* category, const PlacementDesc* placement);
  void mCopyCategory(const char* fromName, const char* toName);
  CSpotAnnotCategory* mGetAmbrovaCategory(int index) const;
  CSpotAnnotCategory* mGetProteinNameCategory() const { return mFindCategory(kAnnotProteinCategory); }
  CSpotAnnotation* mGetProteinName(int32_t key) const;
  std::string mGetProteinNameText(int32_t key) const;
  int32_t mGetSpotIndex(int32_t key);
  void mRefreshSpotKeys();
  void mMarkAnnotatedSpots(CSpotAnnotCategory* category, bool clearFirst);
  bool mIsChanged() const;
  void mAddStandardCategories(const PlacementDesc* placement);
  bool mHasStandardCategories() const;
  void mSortCategories();
  void mFreeCategories();

  // The annotation file (annotation_file.cpp).
  std::string mGetFileName() const;
  void mUpdateFilePath();
  int mSave();
  int mLoadOldCategory(const std::string& directory, const char* name);
  void mWriteFile(const std::string& path);
  void mReadFile();
  const std::string& mFilePath() const { return m_filePath; }
  // The store's file could not be read: the next save keeps it aside.
  bool mLoadFailed() const { return m_loadFailed; }

  int mCount() const { return m_categories ? int(m_categories->size()) : 0; }
  CSpotAnnotCategory* mCategoryAt(int i) const { return (*m_categories)[uint32_t(i)]; }
  mm_heap* mHeap() { return &m_heap; }
  MatchSet* mExperiment() const { return m_experiment; }
  GelSpots* mMasterSpots() const { return m_master; }
  // Takes over categories read from a file, replacing the store's.
  void mAdoptCategories(std::vector<std::unique_ptr<CSpotAnnotCategory>> categories);

  bool m_changed = false;

 private:
  static void sOnHeapMoved(void* self, void* newBase, void* oldBase);
  void mOnHeapMoved(void* newBase, void* oldBase);
  void mBuildLookup();
  CSpotAnnotCategory* mAppendCategory(std::unique_ptr<CSpotAnnotCategory> category);

  MatchSet* m_experiment;
  GelSpots* m_master;
  mm_heap m_heap{};
  // The list owns its categories.
  std::unique_ptr<mm_vector<CSpotAnnotCategory*>> m_categories;
  // Every category made for this store, in its list or not: their lists
  // and texts live in the heap and move with it.
  std::vector<CSpotAnnotCategory*> m_madeCategories;
  std::unordered_map<int32_t, int32_t> m_sspLookup;
  bool m_lookupBuilt = false;
  std::string m_filePath;
  bool m_loadFailed = false;
};

// The experiment's store (made on first use), or null.
CSpotAnnotStore* annot_store_of(MatchSet* experiment);
