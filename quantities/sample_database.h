// The sample database of an experiment: its biological samples, the gel
// images of each sample, the sample attributes with their value texts and
// the sample classes made of attribute=value conditions.
//
// Components refer to each other by 64-bit identifier, never by pointer. The
// top four bits of an identifier give the component kind, the lower 60 bits
// a number that a counter per kind hands out once. Every text and the
// storage of every list lie in one named movable heap of the database; the
// component objects and list headers are ordinary objects. When the heap
// moves, the database's move callback rebases every pointer into it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/named_heap.h"
#include "window/graphics/color_table.h"

class GelSpots;
class SampleDatabase;
class Wsitem;
class WsItemList;
struct PlacementDesc;
class CPanel;

// ---- identifiers ----

constexpr uint64_t SDB_KIND_MASK = 0xF000000000000000ull;
constexpr int SDB_KIND_SHIFT = 60;
enum : uint64_t {
  SDB_KIND_PAIR = 0x0ull << SDB_KIND_SHIFT,      // attribute-value pair (0x0)
  SDB_KIND_CLASS = 0x1ull << SDB_KIND_SHIFT,     // AnalysisClass (0x1)
  SDB_KIND_IMAGE = 0x2ull << SDB_KIND_SHIFT,     // AnalysisImage (0x2)
  SDB_KIND_SAMPLE = 0x3ull << SDB_KIND_SHIFT,    // AnalysisSample (0x3)
  SDB_KIND_ATTRIBUTE = 0x4ull << SDB_KIND_SHIFT, // SampleAttribute (0x4)
  SDB_KIND_VALUE = 0x5ull << SDB_KIND_SHIFT,     // AttributeValue (0x5)
};

// The number with the kind bits of a kind put in place of its top four bits.
constexpr uint64_t sdb_make_id(uint64_t kind, uint64_t number) {
  return (number & ~SDB_KIND_MASK) | (kind & SDB_KIND_MASK);
}
constexpr uint64_t sdb_kind_of(uint64_t id) { return id & SDB_KIND_MASK; }

// Texts of the database.
inline constexpr const char* kSdbNoName = "NO NAME";
inline constexpr const char* kSdbNotFound = "NOT FOUND";
inline constexpr const char* kSdbSampleUndefined = "SAMPLE UNDEFINED";
inline constexpr const char* kSdbClassUndefined = "CLASS UNDEFINED";
// The colour tag new samples and classes take.
constexpr int kSdbDefaultColourTag = 201;

// ---- lists in the database heap ----

// A list whose storage lies in the database heap. Pointer lists hold
// pointer-sized elements; identifier lists 64-bit identifiers.
template <typename T>
using SdbList = mm_vector<T>;
using SdbIdList = SdbList<uint64_t>;

// Owned list headers; the storage is given back to the heap when they go.
struct SdbListFree {
  template <typename T>
  void operator()(mm_vector<T>* list) const {
    if (!list) return;
    if (list->m_data && list->m_heap && list->m_heap->base)
      mm_free(list->m_heap, list->m_data, "mm_vector::~mm_vector");
    delete list;
  }
};
template <typename T>
using SdbListPtr = std::unique_ptr<SdbList<T>, SdbListFree>;
template <typename T>
SdbListPtr<T> sdb_new_list(mm_heap* heap, uint32_t room);

// ---- component bases ----

class SampleDatabaseComponent {
 public:
  explicit SampleDatabaseComponent(SampleDatabase* database) : m_database(database) {}
  SampleDatabaseComponent(const SampleDatabaseComponent&) = delete;
  SampleDatabaseComponent& operator=(const SampleDatabaseComponent&) = delete;
  // 0
  virtual ~SampleDatabaseComponent() = default;
  // 1: stores the number with the kind bits of the class.
  virtual void mSetId(uint64_t number) = 0;
  // 2: copies the descriptive fields of a component of the same class.
  virtual void mAssignFrom(const SampleDatabaseComponent& /*other*/) {}
  // 3, 4: the references a sample keeps by identifier.
  virtual void mAddReference(uint64_t /*id*/) {}
  virtual bool mRemoveReference(uint64_t /*id*/) { return false; }
  // 5: moves every pointer into the heap after the heap moved.
  virtual void mRebase(void* /*new_base*/, void* /*old_base*/) {}
  // 6: the heap bytes the component's texts and lists take.
  virtual uint64_t mHeapSize() const { return 0; }
  // 7: one line about the component, then one line per list entry.
  virtual void mPrint(std::ostream& out) const = 0;

  SampleDatabase* mDatabase() const { return m_database; }
  mm_heap* mHeap() const;

  SampleDatabase* m_database;
  uint64_t m_ID = 0;
};

class SampleDatabaseNamedComponent : public SampleDatabaseComponent {
 public:
  explicit SampleDatabaseNamedComponent(SampleDatabase* database);
  ~SampleDatabaseNamedComponent() override;
  void mRebase(void* new_base, void* old_base) override;
  uint64_t mHeapSize() const override;
  // 8 - 11
  virtual std::string mGetName() const;
  virtual void mSetName(const std::string& text);
  virtual std::string mGetDescription() const;
  virtual void mSetDescription(const std::string& text);

  mm_string m_name;
  mm_string m_description;

 protected:
  // The copy's texts in the new database's heap.
  void mCopyNamedFrom(const SampleDatabaseNamedComponent& other);
};

// ---- attribute values and pairs ----

class AttributeValue : public SampleDatabaseComponent {
 public:
  explicit AttributeValue(SampleDatabase* database);
  AttributeValue(const AttributeValue& other, SampleDatabase* database);
  AttributeValue(SampleDatabase* database, const std::string& text);
  ~AttributeValue() override;
  void mSetId(uint64_t number) override { m_ID = sdb_make_id(SDB_KIND_VALUE, number); }
  void mRebase(void* new_base, void* old_base) override;
  uint64_t mHeapSize() const override;
  void mPrint(std::ostream& out) const override;
  // Byte-wise comparison of the value's text (empty when none) with text.
  int mCompare(const char* text) const;
  std::string mGetText() const;

  mm_string m_value;
};

class SampleAttrValuePair : public SampleDatabaseComponent {
 public:
  explicit SampleAttrValuePair(SampleDatabase* database) : SampleDatabaseComponent(database) {}
  SampleAttrValuePair(SampleDatabase* database, uint64_t attribute_id, uint64_t value_id)
      : SampleDatabaseComponent(database), m_attrId(attribute_id), m_valueId(value_id) {}
  SampleAttrValuePair(const SampleAttrValuePair& other, SampleDatabase* database)
      : SampleDatabaseComponent(database), m_attrId(other.m_attrId), m_valueId(other.m_valueId) {
    m_ID = other.m_ID;
  }
  void mSetId(uint64_t number) override { m_ID = sdb_make_id(SDB_KIND_PAIR, number); }
  void mPrint(std::ostream& out) const override;

  uint64_t m_attrId = 0;
  uint64_t m_valueId = 0;
};

using SdbPairList = SdbList<SampleAttrValuePair*>;
using SdbValueList = SdbList<AttributeValue*>;

// ---- the four named kinds ----

class AnalysisSample : public SampleDatabaseNamedComponent {
 public:
  // with_lists false: the file reader supplies the lists.
  AnalysisSample(SampleDatabase* database, bool with_lists);
  AnalysisSample(const AnalysisSample& other, SampleDatabase* database);
  ~AnalysisSample() override;
  void mSetId(uint64_t number) override { m_ID = sdb_make_id(SDB_KIND_SAMPLE, number); }
  void mAssignFrom(const SampleDatabaseComponent& other) override;
  void mAddReference(uint64_t id) override;
  bool mRemoveReference(uint64_t id) override;
  void mRebase(void* new_base, void* old_base) override;
  uint64_t mHeapSize() const override;
  void mPrint(std::ostream& out) const override;

  std::string mGetIndividual() const;
  void mSetIndividual(const std::string& text);
  std::string mGetBarcode() const;
  void mSetBarcode(const std::string& text);
  std::string mGetSymbolType() const;
  void mSetSymbolType(const std::string& text);
  std::string mGetLineStyle() const;
  void mSetLineStyle(const std::string& text);
  void mSetDate(const std::string& text);

  void mAddImageId(uint64_t id);
  void mAddAttributeId(uint64_t id);
  void mRemoveImageId(uint64_t id);
  void mRemoveAttributeId(uint64_t id);
  void mClearImageIds();
  bool mHasImageId(uint64_t id) const;
  bool mHasAttributeId(uint64_t id) const;
  int mGetImageCount() const;
  uint64_t mGetImageId(int index) const;
  void mGetImageIds(std::vector<uint64_t>& out) const;
  void mGetAttributeIds(std::vector<uint64_t>& out) const;
  bool mHasImageOfItem(const Wsitem* item) const;

  bool mSetValue(uint64_t attribute_id, uint64_t value_id);
  bool mRemoveValue(uint64_t attribute_id);
  bool mMeetsCondition(const SampleAttrValuePair& condition) const;
  // The pair of the attribute, or null.
  const SampleAttrValuePair* mFindPair(uint64_t attribute_id) const;
  std::string mGetValueText(uint64_t attribute_id) const;
  bool mHasAttributeValueText(const std::string& name, const std::string& value) const;
  void mSetAttributeValueText(const std::string& name, const std::string& value);

  mm_string m_indiv;
  mm_string m_barcode;
  uint32_t m_acqDate = 0;
  ColorSpec m_rgbColor;
  mm_string m_symbolType;
  mm_string m_lineStyle;
  uint64_t m_pairedSampleID = 0;
  SdbListPtr<uint64_t> m_attrIdList;
  SdbListPtr<SampleAttrValuePair*> m_attrValPairList;
  SdbListPtr<uint64_t> m_imageIdList;

 private:
  void mFreeOwn();
};

class AnalysisImage : public SampleDatabaseNamedComponent {
 public:
  explicit AnalysisImage(SampleDatabase* database);
  AnalysisImage(const AnalysisImage& other, SampleDatabase* database);
  ~AnalysisImage() override;
  void mSetId(uint64_t number) override { m_ID = sdb_make_id(SDB_KIND_IMAGE, number); }
  void mAssignFrom(const SampleDatabaseComponent& other) override;
  void mPrint(std::ostream& out) const override;

  bool mMatchesItem(const Wsitem* item) const;
  void mBindScan(Wsitem* item);
  void mBindFiltered(Wsitem* item);
  void mBindGelSpots(Wsitem* item);
  void mBindItem(Wsitem* item);
  GelSpots* mGetGelSpots() const;
  Wsitem* mScanItem() const { return m_scanItem; }
  Wsitem* mFilteredItem() const { return m_filteredItem; }
  Wsitem* mGelSpotsItem() const { return m_gelSpotsItem; }

  uint64_t m_scnId64 = 0;
  uint64_t m_gimId64 = 0;
  uint64_t m_gspId64 = 0;

 private:
  static void mItemEvent(int notice, Wsitem* item, void* user);
  void mBindPlace(Wsitem*& place, uint64_t& id, Wsitem* item);

  Wsitem* m_scanItem = nullptr;
  Wsitem* m_filteredItem = nullptr;
  Wsitem* m_gelSpotsItem = nullptr;
};

class AnalysisClass : public SampleDatabaseNamedComponent {
 public:
  AnalysisClass(SampleDatabase* database, bool with_list);
  AnalysisClass(const AnalysisClass& other, SampleDatabase* database);
  ~AnalysisClass() override;
  void mSetId(uint64_t number) override { m_ID = sdb_make_id(SDB_KIND_CLASS, number); }
  void mAssignFrom(const SampleDatabaseComponent& other) override;
  void mRebase(void* new_base, void* old_base) override;
  uint64_t mHeapSize() const override;
  void mPrint(std::ostream& out) const override;

  std::string mGetSymbolType() const;
  void mSetSymbolType(const std::string& text);
  std::string mGetLineStyle() const;
  void mSetLineStyle(const std::string& text);
  // The class owns the pair from then on (also when the append fails).
  void mAddPair(std::unique_ptr<SampleAttrValuePair> pair);
  bool mContainsSample(const AnalysisSample& sample) const;
  bool mIsDefinedBy(const SampleAttrValuePair& pair) const;
  bool mHoldsItem(const Wsitem* item) const;
  void mCollectSampleIds(std::vector<uint64_t>& out) const;
  void mCollectGelSpots(std::vector<GelSpots*>* out) const;

  ColorSpec m_rgbColor;
  mm_string m_symbolType;
  mm_string m_lineStyle;
  SdbListPtr<SampleAttrValuePair*> m_attrValPairList;
};

class SampleAttribute : public SampleDatabaseNamedComponent {
 public:
  SampleAttribute(SampleDatabase* database, bool with_list);
  SampleAttribute(const SampleAttribute& other, SampleDatabase* database);
  ~SampleAttribute() override;
  void mSetId(uint64_t number) override { m_ID = sdb_make_id(SDB_KIND_ATTRIBUTE, number); }
  void mAssignFrom(const SampleDatabaseComponent& other) override;
  void mRebase(void* new_base, void* old_base) override;
  uint64_t mHeapSize() const override;
  void mPrint(std::ostream& out) const override;

  uint64_t mFindValueId(const std::string& text) const;
  bool mHasValue(const std::string& text) const;
  uint64_t mAddValue(const std::string& text);
  // Appends a new value of that text without looking for one first (the
  // caller knows the attribute lacks it); its identifier.
  uint64_t mAppendValue(const std::string& text);
  std::string mGetValueText(uint64_t value_id) const;
  // The values in list order.
  uint32_t mValueCount() const { return m_valueList ? m_valueList->size() : 0; }
  const AttributeValue* mValueAt(uint32_t index) const;

  SdbListPtr<AttributeValue*> m_valueList;
};

// ---- the database ----

// What an import made: the samples it created and the attribute columns
// of its header.
struct SampleImportCounts {
  int samples = 0;
  int attributes = 0;
};

class SampleDatabase {
 public:
  SampleDatabase();
  SampleDatabase(const SampleDatabase& other);
  SampleDatabase& operator=(const SampleDatabase&) = delete;
  virtual ~SampleDatabase();

  // Components by identifier, by name and by list.
  static uint64_t mKindOfId(uint64_t id) { return sdb_kind_of(id); }
  // The list of a kind as the elements' common base; null for other kinds.
  std::vector<SampleDatabaseComponent*> mGetList(uint64_t kind) const;
  SampleDatabaseComponent* mFindComponent(uint64_t id) const;
  AnalysisSample* mFindSample(uint64_t id) const;
  AnalysisClass* mFindClass(uint64_t id) const;
  AnalysisImage* mFindImage(uint64_t id) const;
  SampleAttribute* mFindAttribute(uint64_t id) const;
  AnalysisSample* mFindSampleByName(const std::string& name) const;
  AnalysisClass* mFindClassByName(const std::string& name) const;
  SampleAttribute* mFindAttributeByName(const std::string& name) const;
  std::string mGetComponentName(uint64_t id) const;
  std::string mGetSampleName(uint64_t id) const;
  std::string mGetClassName(uint64_t id) const;

  // Creation and deletion.
  AnalysisSample* mCreateSample(const std::string& name);
  AnalysisClass* mCreateClass(const std::string& name);
  SampleAttribute* mCreateAttribute(const std::string& name);
  AnalysisImage* mCreateImage(const std::string& name, bool mark_modified);
  uint64_t mNextValueId();
  void mDeleteSample(uint64_t id);
  bool mIsModified() const { return m_modified != 0; }
  void mSetModified() { m_modified = 1; }
  void mClearModified() { m_modified = 0; }

  // Relations between samples, images, classes, attributes and items.
  static void mCollectSampleItems(WsItemList& out, Wsitem* item);
  static void mCollectImageItems(WsItemList& out, Wsitem* item);
  AnalysisImage* mGetImageOfItem(const Wsitem* item) const;
  AnalysisSample* mGetSampleOfImage(uint64_t image_id) const;
  AnalysisSample* mGetSampleOfItem(const Wsitem* item) const;
  void mGetSamplesOfItem(std::vector<AnalysisSample*>& out, Wsitem* item) const;
  void mGetSamplesOfClass(std::vector<AnalysisSample*>& out, uint64_t class_id) const;
  void mGetClassesHoldingItems(std::vector<AnalysisClass*>& out, const std::vector<Wsitem*>& items) const;
  void mGetClassesOfItem(std::vector<AnalysisClass*>& out, Wsitem* item);
  void mCollectGelSpotsOfSample(std::vector<GelSpots*>* out, uint64_t sample_id) const;
  void mCollectGelSpotsOfClass(std::vector<GelSpots*>* out, uint64_t class_id) const;
  void mAddSampleReference(uint64_t reference_id, uint64_t sample_id);
  bool mRemoveSampleReference(uint64_t reference_id, uint64_t sample_id);
  void mBindImage(uint64_t image_id, Wsitem* item);
  void mBindItems(Wsitem* item);
  AnalysisImage* mCreateImageForItem(Wsitem* item, bool mark_modified);
  // The image of the old gel spots id takes the item's identifiers and is
  // bound to it; false when no image has that id.
  bool mReplaceImageItem(uint64_t old_gel_spots_id, Wsitem* item);
  void mDetachImages(const std::vector<AnalysisImage*>& images);
  void mForgetImages();
  bool mArePaired(uint64_t a, uint64_t b) const;
  void mPairSamples(uint64_t a, uint64_t b);
  void mUnpairSamples(uint64_t a, uint64_t b);
  void mCreateAttributeClasses();
  void mCollectAttributeIds(std::vector<uint64_t>& out, const std::vector<Wsitem*>& items, bool missing) const;
  void mShareAttributes(const std::vector<Wsitem*>& items);
  uint64_t mGetValueIdOfItem(Wsitem* item, uint64_t attribute_id) const;
  void mGetSampleAttributes(std::vector<std::pair<std::string, std::string>>& out,
                            const std::string& sample_name) const;
  std::string mGetValueText(uint64_t attribute_id, uint64_t value_id) const;
  AnalysisClass* mFindClassOfPair(const SampleAttrValuePair& pair) const;
  // The choosers; CTLCanceledException when the user gets nothing to choose
  // or cancels.
  uint64_t mChooseSample(Wsitem* item, const PlacementDesc* placement);
  uint64_t mChooseClass(Wsitem* item, CPanel* panel, int control_ident);

  // Import from a delimited text file (sample_import.cpp). The header
  // names the layout and the attribute columns; each further line gives
  // [gel,] sample and values. mImportFile shows the counts at the
  // placement; both throw CTLException with the texts the user sees.
  // Nothing is undone after a failure: sdb_import_file imports into a copy.
  void mImportFile(const std::string& path, const std::vector<Wsitem*>& items, const PlacementDesc* placement);
  SampleImportCounts mImportLines(const std::string& path, const std::vector<Wsitem*>& items);
  std::vector<std::string> mReadImportHeader(const std::string& path) const;
  // One data line against the attribute columns (0: a column without a
  // name, whose values are not read); false when it cannot be imported.
  bool mImportLine(const std::string& line, const std::vector<uint64_t>& attribute_ids, bool has_image_column,
                   const std::vector<Wsitem*>& items, int* new_samples);
  // The cells of a text: split at tab, comma, LF and CR (with tabsOnly,
  // at tab, LF and CR: a file whose header holds a tab keeps the commas of
  // its values, such as "2,5"), blanks at the start of a cell dropped. An
  // empty cell keeps its place, so the values after it stay in their
  // columns; a text of no more than blanks and separators has no cell.
  static std::vector<std::string> mSplitLine(const std::string& text, bool tabsOnly = false);

  // The file beside the experiment (sdb_file.cpp): 0, or -1 after a failure
  // that was reported to the user. Whatever the database holds is written,
  // attributes and classes without samples too; only a database of nothing
  // makes no new file.
  int mSave(const std::string& directory, const std::string& base_name);
  // No samples, gel images, attributes or classes.
  bool mHoldsNothing() const {
    auto none = [](const auto& list) { return !list || list->size() == 0; };
    return none(m_sampleList) && none(m_imageList) && none(m_attribList) && none(m_classList);
  }

  mm_heap* mHeap() { return &m_heap; }
  const mm_heap* mHeap() const { return &m_heap; }
  // Bytes the heap gives the four lists' storage.
  uint64_t mListHeapSize() const;

  // Persisted state.
  uint64_t m_sampleDBID = 0;
  SdbListPtr<SampleAttribute*> m_attribList;
  SdbListPtr<AnalysisSample*> m_sampleList;
  SdbListPtr<AnalysisImage*> m_imageList;
  SdbListPtr<AnalysisClass*> m_classList;
  uint64_t m_classIdSerial = 1;
  uint64_t m_imageIdSerial = 1;
  uint64_t m_sampleIdSerial = 1;
  uint64_t m_attributeIdSerial = 1;
  uint64_t m_valueIdSerial = 1;

  // Times the heap moved (for tests of the rebasing).
  uint32_t mHeapMoves() const { return m_heapMoves; }

  // Appends an owned component to a list of the database (the file reader
  // and the copy use it); the list takes it even when growing fails.
  template <typename T>
  T* mAdopt(SdbList<T*>& list, std::unique_ptr<T> component);

 private:
  friend class SdbReader;
  static void mOnHeapMoved(void* self, void* new_base, void* old_base);
  void mSetupHeap(uint32_t size);
  void mDestroyComponents();
  template <typename T>
  T* mCreateNamed(SdbList<T*>& list, uint64_t& serial, const std::string& name, std::unique_ptr<T> made);

  mm_heap m_heap{};
  uint8_t m_modified = 0;
  uint32_t m_heapMoves = 0;
};

// Stores text (copied first: it may lie in the heap) in s; the old text stays
// when the heap cannot give the room (CTLMemoryException).
void sdb_set_text(mm_string& s, const std::string& text);
std::string sdb_text(const mm_string& s);
// Gives the text back to the heap.
void sdb_free_text(mm_string& s);
// The heap block size of a text (its length plus one byte), 0 for none.
uint64_t sdb_text_size(const mm_string& s);

// ---- import from text files ----

inline constexpr const char* kSdbImportOpenFailed = "Unable to open file.";
inline constexpr const char* kSdbImportWrongFormat = "Wrong format.";
inline constexpr const char* kSdbImportNoSamples = "Can't find samples.";
inline constexpr const char* kSdbImportLineFailed = "Can't import line ";
inline constexpr const char* kSdbImportCountDetail = "Count does not include samples or attributes that did not change.";
// Longest line an import reads; a longer one is refused, not split.
constexpr std::size_t kSdbImportLineChars = 4095;
// Sample names are cut to this many characters.
constexpr std::size_t kSdbSampleNameChars = 40;
// "3 Samples and 1 attribute were imported."
std::string sdb_import_message(const SampleImportCounts& counts);
// A copy of the database with the file imported into it, so a file that
// fails part-way leaves the database as it was; throws what mImportFile
// throws.
std::unique_ptr<SampleDatabase> sdb_import_file(const SampleDatabase& database, const std::string& path,
                                                const std::vector<Wsitem*>& items, const PlacementDesc* placement);

// ---- the file ----

inline constexpr const char* kSdbExtension = ".gsdb";
// The database read from directory/base_name.gsdb; a new empty one when
// there is no file; null after a failure, which was reported to the user
// (an unreadable file is first moved aside under a time-stamped name).
std::unique_ptr<SampleDatabase> sdb_open(const std::string& directory, const std::string& base_name);
bool sdb_is_database_file(const std::string& name);
std::string sdb_file_path(const std::string& directory, const std::string& base_name);
