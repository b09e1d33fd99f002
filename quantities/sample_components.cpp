// Samples, classes and attributes of the sample database.
#include <algorithm>
#include <ostream>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "quantities/sample_database.h"
#include "window/services/samples_services.h"

namespace {

// The date layout of a sample's acquisition date: day, month and year, with
// an optional time (the parser's flags).
constexpr unsigned kSampleDateFlags = 0x8201;

// Appends to a list in the heap: the room is had first, and the heap stays
// locked while the entry goes in.
template <typename T>
void append_locked(SdbList<T>& list, T value, uint32_t extra_text = 0) {
  // May move the heap, so it comes before the guard below. If it throws, the guard does not exist
  // yet and no unlock is attempted.
  list.mCheckReserveAndLockHeap(extra_text);
  struct Unlock {
    SdbList<T>& l;
    ~Unlock() { l.mUnlockHeap(); }
  } unlock{list};
  list.mAppend(value);
}

// A missing source list gives a missing copy, not an empty one. The ids are copied unchanged, so
// they keep pointing at the same components when the whole database is copied.
template <typename T>
SdbListPtr<T> copy_ids(const SdbListPtr<T>& from, mm_heap* heap) {
  if (!from) return nullptr;
  SdbListPtr<T> list = sdb_new_list<T>(heap, from->capacity());
  for (T v : *from) list->mAppend(v);
  return list;
}

// Deep copy: each entry is built anew with its type's copy constructor and bound to db, whose heap
// also holds the new list. Null entries are dropped, so the copy can be shorter than the source.
template <typename T>
SdbListPtr<T*> copy_owned(const SdbListPtr<T*>& from, SampleDatabase* db) {
  if (!from) return nullptr;
  SdbListPtr<T*> list = sdb_new_list<T*>(db->mHeap(), from->capacity());
  try {
    for (T* c : *from) {
      if (!c) continue;
      auto made = std::make_unique<T>(*c, db);
      // The unique_ptr gives up ownership only after the append, so a throwing append still frees
      // this copy.
      list->mAppend(made.get());
      made.release();
    }
  } catch (...) {
    // The list holds plain pointers and does not own what they point at, so the copies already
    // appended have to be deleted here before the list goes.
    for (T* c : *list) delete c;
    throw;
  }
  return list;
}

// Counterpart of copy_owned for lists that own their entries. Each slot is nulled right after its
// delete and the count set to 0 before the list is let go, so no slot keeps a dangling pointer. A
// missing list is fine, which also makes a second call harmless.
template <typename T>
void delete_owned(SdbListPtr<T*>& list) {
  if (!list) return;
  for (T*& c : *list) {
    delete c;
    c = nullptr;
  }
  list->m_count = 0;
  list.reset();
}

// Size of the list's block in the heap, counted by capacity and not by entries in use: a capacity
// of 8 ids asks for the block size of 64 bytes. Without a list or capacity there is no block and
// the result is 0.
template <typename T>
uint64_t list_bytes(const SdbListPtr<T>& list) {
  if (!list || !list->capacity()) return 0;
  return mm_heap::sbm_block_size(uint32_t(list->capacity() * sizeof(T)));
}

template <typename T>
void rebase_list(SdbListPtr<T>& list, void* new_base, void* old_base) {
  if (list) list->mRebase(new_base, old_base);
}

bool list_has(const SdbListPtr<uint64_t>& list, uint64_t id) {
  if (!list) return false;
  return std::find(list->begin(), list->end(), id) != list->end();
}

// Removes the first match only. That is enough because the add methods refuse an id that is
// already in the list. An unknown id leaves the list as it was.
void list_remove(SdbListPtr<uint64_t>& list, uint64_t id) {
  if (!list) return;
  uint64_t* at = std::find(list->begin(), list->end(), id);
  if (at != list->end()) list->mRemove(at);
}

void free_text(mm_string& s) { sdb_free_text(s); }

ColorSpec default_colour() { return ColorSpec::mFromTag(kSdbDefaultColourTag); }

// Snaps a colour to the closest entry of the current palette. The mAssignFrom methods use it,
// while the copy constructors take the colour over exactly.
ColorSpec nearest_named_colour(const ColorSpec& colour) {
  return ColorSpec::mFromTag(palette_find_nearest_color(skel_current_colors(), colour));
}

void print_text(std::ostream& out, const char* label, const mm_string& s) {
  out << " " << label << "=\"" << sdb_text(s) << "\"";
}

// Switches back to decimal after the id, because the stream would otherwise print the caller's
// later numbers in hex.
void print_head(std::ostream& out, const char* kind, const SampleDatabaseNamedComponent& c) {
  out << kind << " id=0x" << std::hex << c.m_ID << std::dec;
  print_text(out, "name", c.m_name);
  print_text(out, "description", c.m_description);
}

}  // namespace

// ---------------------------------------------------------------------------
// AnalysisSample

AnalysisSample::AnalysisSample(SampleDatabase* database, bool with_lists)
    : SampleDatabaseNamedComponent(database),
      m_indiv(mHeap()),
      m_barcode(mHeap()),
      m_rgbColor(default_colour()),
      m_symbolType(mHeap()),
      m_lineStyle(mHeap()) {
  // Without lists the three pointers stay null. The readers take null as empty and the add methods
  // create a list on first use, so both forms behave alike for callers.
  if (with_lists) {
    m_attrIdList = sdb_new_list<uint64_t>(mHeap(), 0);
    m_attrValPairList = sdb_new_list<SampleAttrValuePair*>(mHeap(), 0);
    m_imageIdList = sdb_new_list<uint64_t>(mHeap(), 0);
  }
}

// Copies the sample, its id included, into another database's heap. Texts the source lacks stay
// missing. The new object is in no database list yet, so a heap move would not correct its
// buffers; the copy constructor of SampleDatabase therefore keeps the heap locked around this
// call.
AnalysisSample::AnalysisSample(const AnalysisSample& other, SampleDatabase* database)
    : SampleDatabaseNamedComponent(database),
      m_indiv(mHeap()),
      m_barcode(mHeap()),
      m_acqDate(other.m_acqDate),
      m_rgbColor(other.m_rgbColor),
      m_symbolType(mHeap()),
      m_lineStyle(mHeap()),
      m_pairedSampleID(other.m_pairedSampleID) {
  try {
    mCopyNamedFrom(other);
    if (other.m_indiv.m_buffer) sdb_set_text(m_indiv, sdb_text(other.m_indiv));
    if (other.m_barcode.m_buffer) sdb_set_text(m_barcode, sdb_text(other.m_barcode));
    if (other.m_symbolType.m_buffer) sdb_set_text(m_symbolType, sdb_text(other.m_symbolType));
    if (other.m_lineStyle.m_buffer) sdb_set_text(m_lineStyle, sdb_text(other.m_lineStyle));
    m_attrIdList = copy_ids(other.m_attrIdList, mHeap());
    m_attrValPairList = copy_owned(other.m_attrValPairList, database);
    m_imageIdList = copy_ids(other.m_imageIdList, mHeap());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so texts and pairs
    // copied so far are released here. Name and description are released by the base class
    // destructor, which does run.
    mFreeOwn();
    throw;
  }
}

AnalysisSample::~AnalysisSample() { mFreeOwn(); }

// Shared by the destructor and the failing copy constructor. Pairs are owned and must be deleted
// one by one; the id lists hold plain numbers and are just dropped. Needs the database heap to
// exist still.
void AnalysisSample::mFreeOwn() {
  delete_owned(m_attrValPairList);
  m_attrIdList.reset();
  m_imageIdList.reset();
  for (mm_string* s : {&m_indiv, &m_barcode, &m_symbolType, &m_lineStyle}) free_text(*s);
}

// Takes over the descriptive fields only. The id, the paired sample, the references and the
// attribute values stay those of this sample. A component of another type, or the sample itself,
// is ignored without notice.
void AnalysisSample::mAssignFrom(const SampleDatabaseComponent& other) {
  auto* o = dynamic_cast<const AnalysisSample*>(&other);
  if (!o || o == this) return;
  mSetName(o->mGetName());
  mSetDescription(o->mGetDescription());
  mSetIndividual(o->mGetIndividual());
  mSetBarcode(o->mGetBarcode());
  m_acqDate = o->m_acqDate;
  mSetSymbolType(o->mGetSymbolType());
  mSetLineStyle(o->mGetLineStyle());
  m_rgbColor = nearest_named_colour(o->m_rgbColor);
}

// The kind encoded in the id decides which list receives it. Ids that are neither images nor
// attributes are ignored.
void AnalysisSample::mAddReference(uint64_t id) {
  switch (sdb_kind_of(id)) {
    case SDB_KIND_IMAGE: mAddImageId(id); break;
    case SDB_KIND_ATTRIBUTE: mAddAttributeId(id); break;
    default: break;
  }
}

bool AnalysisSample::mRemoveReference(uint64_t id) {
  switch (sdb_kind_of(id)) {
    case SDB_KIND_IMAGE: mRemoveImageId(id); break;
    case SDB_KIND_ATTRIBUTE: mRemoveAttributeId(id); break;
    default: break;
  }
  // True for every id, also when the id was not in the list or is of another kind.
  return true;
}

// Called after the heap block has moved from old_base to new_base. Every pointer this sample holds
// into the heap must be shifted here, so a new text or list member has to be added to this method
// as well as to mFreeOwn and mHeapSize.
void AnalysisSample::mRebase(void* new_base, void* old_base) {
  SampleDatabaseNamedComponent::mRebase(new_base, old_base);
  for (mm_string* s : {&m_indiv, &m_barcode, &m_symbolType, &m_lineStyle}) mm_rebase(s->m_buffer, new_base, old_base);
  rebase_list(m_attrIdList, new_base, old_base);
  rebase_list(m_attrValPairList, new_base, old_base);
  rebase_list(m_imageIdList, new_base, old_base);
}

// Heap room that a copy of this sample takes up. The copy constructor of SampleDatabase reserves
// this amount before it locks the heap, so a member left out here makes that reservation too
// small.
uint64_t AnalysisSample::mHeapSize() const {
  return SampleDatabaseNamedComponent::mHeapSize() + sdb_text_size(m_indiv) + sdb_text_size(m_barcode) +
         sdb_text_size(m_symbolType) + sdb_text_size(m_lineStyle) + list_bytes(m_attrIdList) +
         list_bytes(m_attrValPairList) + list_bytes(m_imageIdList);
}

void AnalysisSample::mPrint(std::ostream& out) const {
  print_head(out, "AnalysisSample", *this);
  print_text(out, "individual", m_indiv);
  print_text(out, "barcode", m_barcode);
  out << " date=" << m_acqDate << " paired=0x" << std::hex << m_pairedSampleID << std::dec << "\n";
  if (m_imageIdList)
    for (uint64_t id : *m_imageIdList) out << "  image 0x" << std::hex << id << std::dec << "\n";
  if (m_attrIdList)
    for (uint64_t id : *m_attrIdList) out << "  attribute 0x" << std::hex << id << std::dec << "\n";
  if (m_attrValPairList)
    for (const SampleAttrValuePair* p : *m_attrValPairList) {
      out << "  ";
      p->mPrint(out);
    }
}

std::string AnalysisSample::mGetIndividual() const { return sdb_text(m_indiv); }
void AnalysisSample::mSetIndividual(const std::string& text) { sdb_set_text(m_indiv, text); }
std::string AnalysisSample::mGetBarcode() const { return sdb_text(m_barcode); }
void AnalysisSample::mSetBarcode(const std::string& text) { sdb_set_text(m_barcode, text); }
std::string AnalysisSample::mGetSymbolType() const { return sdb_text(m_symbolType); }
void AnalysisSample::mSetSymbolType(const std::string& text) { sdb_set_text(m_symbolType, text); }
std::string AnalysisSample::mGetLineStyle() const { return sdb_text(m_lineStyle); }
void AnalysisSample::mSetLineStyle(const std::string& text) { sdb_set_text(m_lineStyle, text); }
// Only the parsed date is kept, not the text.
void AnalysisSample::mSetDate(const std::string& text) { m_acqDate = tm_parse(text.c_str(), kSampleDateFlags); }

// The list is made on first use, and an id already present is not added again, so the list stays a
// set in the order of addition.
void AnalysisSample::mAddImageId(uint64_t id) {
  if (!m_imageIdList) m_imageIdList = sdb_new_list<uint64_t>(mHeap(), 0);
  if (!list_has(m_imageIdList, id)) append_locked(*m_imageIdList, id);
}

void AnalysisSample::mAddAttributeId(uint64_t id) {
  if (!m_attrIdList) m_attrIdList = sdb_new_list<uint64_t>(mHeap(), 0);
  if (!list_has(m_attrIdList, id)) append_locked(*m_attrIdList, id);
}

void AnalysisSample::mRemoveImageId(uint64_t id) { list_remove(m_imageIdList, id); }
void AnalysisSample::mRemoveAttributeId(uint64_t id) { list_remove(m_attrIdList, id); }
// Resets the count only; the block stays with the list for later additions.
void AnalysisSample::mClearImageIds() {
  if (m_imageIdList) m_imageIdList->m_count = 0;
}
bool AnalysisSample::mHasImageId(uint64_t id) const { return list_has(m_imageIdList, id); }
bool AnalysisSample::mHasAttributeId(uint64_t id) const { return list_has(m_attrIdList, id); }
int AnalysisSample::mGetImageCount() const { return m_imageIdList ? int(m_imageIdList->size()) : 0; }
// Returns 0 for an index outside the list. As the id lookups of the database find nothing for 0,
// callers can pass the result straight on.
uint64_t AnalysisSample::mGetImageId(int index) const {
  if (!m_imageIdList || index < 0 || uint32_t(index) >= m_imageIdList->size()) return 0;
  return (*m_imageIdList)[uint32_t(index)];
}
// Appends to out without clearing it, so the ids of several samples can be gathered in one vector.
void AnalysisSample::mGetImageIds(std::vector<uint64_t>& out) const {
  if (m_imageIdList) out.insert(out.end(), m_imageIdList->begin(), m_imageIdList->end());
}
void AnalysisSample::mGetAttributeIds(std::vector<uint64_t>& out) const {
  if (m_attrIdList) out.insert(out.end(), m_attrIdList->begin(), m_attrIdList->end());
}

// Resolves each id through the database and lets the image decide whether it matches. Ids for
// which no image is found are skipped, and without a database the answer is false.
bool AnalysisSample::mHasImageOfItem(const Wsitem* item) const {
  if (!m_imageIdList || !m_database) return false;
  for (uint64_t id : *m_imageIdList) {
    AnalysisImage* image = m_database->mFindImage(id);
    if (image && image->mMatchesItem(item)) return true;
  }
  return false;
}

// The first pair of the attribute counts. mSetValue looks here before it adds, so it never creates
// a second pair for the same attribute.
const SampleAttrValuePair* AnalysisSample::mFindPair(uint64_t attribute_id) const {
  if (!m_attrValPairList) return nullptr;
  for (const SampleAttrValuePair* p : *m_attrValPairList)
    if (p && p->m_attrId == attribute_id) return p;
  return nullptr;
}

// True when a pair was added, false when an existing one was changed. On a sample without values,
// setting attribute A to value 5 returns true; setting A to 7 then returns false and leaves one
// pair holding 7.
bool AnalysisSample::mSetValue(uint64_t attribute_id, uint64_t value_id) {
  if (auto* p = const_cast<SampleAttrValuePair*>(mFindPair(attribute_id))) {
    p->m_valueId = value_id;
    return false;
  }
  if (!m_attrValPairList) m_attrValPairList = sdb_new_list<SampleAttrValuePair*>(mHeap(), 0);
  auto pair = std::make_unique<SampleAttrValuePair>(m_database, attribute_id, value_id);
  // If the append throws, the unique_ptr still owns the pair and frees it; ownership passes to the
  // list on the next line.
  append_locked(*m_attrValPairList, pair.get());
  pair.release();
  return true;
}

bool AnalysisSample::mRemoveValue(uint64_t attribute_id) {
  if (!m_attrValPairList) return false;
  for (SampleAttrValuePair*& p : *m_attrValPairList) {
    if (p && p->m_attrId == attribute_id) {
      // The pointer is saved first because p refers to the slot itself, which no longer belongs to
      // this pair after mRemove. The loop must end here too, since the list has changed under it.
      SampleAttrValuePair* gone = p;
      m_attrValPairList->mRemove(&p);
      delete gone;
      return true;
    }
  }
  return false;
}

// A condition with value id 0 accepts whatever value the sample has for the attribute, but the
// sample must have one. With a sample value of 3, the conditions 0 and 3 are met and 7 is not.
bool AnalysisSample::mMeetsCondition(const SampleAttrValuePair& condition) const {
  const SampleAttrValuePair* p = mFindPair(condition.m_attrId);
  return p && (condition.m_valueId == 0 || p->m_valueId == condition.m_valueId);
}

std::string AnalysisSample::mGetValueText(uint64_t attribute_id) const {
  const SampleAttrValuePair* p = mFindPair(attribute_id);
  if (!p || !m_database) return {};
  return m_database->mGetValueText(attribute_id, p->m_valueId);
}

// Compares texts and not ids, resolving the name and value of each pair through the database. Both
// must match exactly.
bool AnalysisSample::mHasAttributeValueText(const std::string& name, const std::string& value) const {
  if (!m_attrValPairList || !m_database) return false;
  for (const SampleAttrValuePair* p : *m_attrValPairList)
    if (p && m_database->mGetComponentName(p->m_attrId) == name &&
        m_database->mGetValueText(p->m_attrId, p->m_valueId) == value)
      return true;
  return false;
}

// Works by text: attribute and value are looked up by name and created when missing, then stored
// as ids through mSetValue, which replaces an earlier value of that attribute. Does nothing
// without a database.
void AnalysisSample::mSetAttributeValueText(const std::string& name, const std::string& value) {
  if (!m_database) return;
  SampleAttribute* attribute = m_database->mFindAttributeByName(name);
  if (!attribute) {
    attribute = m_database->mCreateAttribute(name);
    m_database->mAddSampleReference(attribute->m_ID, m_ID);
  }
  uint64_t value_id = attribute->mAddValue(value);
  mSetValue(attribute->m_ID, value_id);
}

// ---------------------------------------------------------------------------
// AnalysisClass

AnalysisClass::AnalysisClass(SampleDatabase* database, bool with_list)
    : SampleDatabaseNamedComponent(database), m_rgbColor(default_colour()), m_symbolType(mHeap()), m_lineStyle(mHeap()) {
  if (with_list) {
    m_attrValPairList = sdb_new_list<SampleAttrValuePair*>(mHeap(), 0);
  }
}

// Same scheme as the copy of a sample. The pairs are copied last and copy_owned cleans up after
// itself, so on failure only the two texts are left to release.
AnalysisClass::AnalysisClass(const AnalysisClass& other, SampleDatabase* database)
    : SampleDatabaseNamedComponent(database), m_rgbColor(other.m_rgbColor), m_symbolType(mHeap()), m_lineStyle(mHeap()) {
  try {
    mCopyNamedFrom(other);
    if (other.m_symbolType.m_buffer) sdb_set_text(m_symbolType, sdb_text(other.m_symbolType));
    if (other.m_lineStyle.m_buffer) sdb_set_text(m_lineStyle, sdb_text(other.m_lineStyle));
    m_attrValPairList = copy_owned(other.m_attrValPairList, database);
  } catch (...) {
    free_text(m_symbolType);
    free_text(m_lineStyle);
    throw;
  }
}

AnalysisClass::~AnalysisClass() {
  delete_owned(m_attrValPairList);
  free_text(m_symbolType);
  free_text(m_lineStyle);
}

// The conditions of this class stay as they are; only name, description and appearance are taken
// over.
void AnalysisClass::mAssignFrom(const SampleDatabaseComponent& other) {
  auto* o = dynamic_cast<const AnalysisClass*>(&other);
  if (!o || o == this) return;
  mSetName(o->mGetName());
  mSetDescription(o->mGetDescription());
  mSetSymbolType(o->mGetSymbolType());
  mSetLineStyle(o->mGetLineStyle());
  m_rgbColor = nearest_named_colour(o->m_rgbColor);
}

void AnalysisClass::mRebase(void* new_base, void* old_base) {
  SampleDatabaseNamedComponent::mRebase(new_base, old_base);
  mm_rebase(m_symbolType.m_buffer, new_base, old_base);
  mm_rebase(m_lineStyle.m_buffer, new_base, old_base);
  rebase_list(m_attrValPairList, new_base, old_base);
}

uint64_t AnalysisClass::mHeapSize() const {
  return SampleDatabaseNamedComponent::mHeapSize() + sdb_text_size(m_symbolType) + sdb_text_size(m_lineStyle) +
         list_bytes(m_attrValPairList);
}

void AnalysisClass::mPrint(std::ostream& out) const {
  print_head(out, "AnalysisClass", *this);
  out << "\n";
  if (m_attrValPairList)
    for (const SampleAttrValuePair* p : *m_attrValPairList) {
      out << "  ";
      p->mPrint(out);
    }
}

std::string AnalysisClass::mGetSymbolType() const { return sdb_text(m_symbolType); }
void AnalysisClass::mSetSymbolType(const std::string& text) { sdb_set_text(m_symbolType, text); }
std::string AnalysisClass::mGetLineStyle() const { return sdb_text(m_lineStyle); }
void AnalysisClass::mSetLineStyle(const std::string& text) { sdb_set_text(m_lineStyle, text); }

// Takes ownership of the pair, which is released to the list only once the append has succeeded. A
// null pair is ignored, and repeated conditions are not filtered out.
void AnalysisClass::mAddPair(std::unique_ptr<SampleAttrValuePair> pair) {
  if (!pair) return;
  if (!m_attrValPairList) m_attrValPairList = sdb_new_list<SampleAttrValuePair*>(mHeap(), 0);
  append_locked(*m_attrValPairList, pair.get());
  pair.release();
}

// All conditions must hold, and for each the sample needs both the attribute reference and a
// fitting value. With conditions A = any (value id 0) and B = 7, a sample with A = 3 and B = 7
// belongs and one with B = 8 does not. A class without conditions contains every sample.
bool AnalysisClass::mContainsSample(const AnalysisSample& sample) const {
  if (!m_attrValPairList) return true;
  for (const SampleAttrValuePair* p : *m_attrValPairList) {
    if (!p) continue;
    if (!sample.mHasAttributeId(p->m_attrId) || !sample.mMeetsCondition(*p)) return false;
  }
  return true;
}

bool AnalysisClass::mIsDefinedBy(const SampleAttrValuePair& pair) const {
  if (!m_attrValPairList || m_attrValPairList->size() != 1) return false;
  const SampleAttrValuePair* q = (*m_attrValPairList)[0];
  if (!q) return false;
  // Equal ids settle the question, but 0 is excluded because two pairs without an id would
  // otherwise count as the same. After that attribute and value decide.
  if (q->m_ID != 0 && q->m_ID == pair.m_ID) return true;
  return q->m_attrId == pair.m_attrId && q->m_valueId == pair.m_valueId;
}

// Only the first sample found for the item is tested, even when the item belongs to several.
bool AnalysisClass::mHoldsItem(const Wsitem* item) const {
  if (!m_database) return false;
  std::vector<AnalysisSample*> samples;
  m_database->mGetSamplesOfItem(samples, const_cast<Wsitem*>(item));
  return !samples.empty() && mContainsSample(*samples.front());
}

// Clears out first, so it holds no stale ids even when there is no database.
void AnalysisClass::mCollectSampleIds(std::vector<uint64_t>& out) const {
  out.clear();
  if (!m_database) return;
  for (AnalysisSample* s : *m_database->m_sampleList)
    if (s && mContainsSample(*s)) out.push_back(s->m_ID);
}

// A class without a condition list yields no gel spots here, although mContainsSample accepts
// every sample for it. An existing but empty list does collect from all samples.
void AnalysisClass::mCollectGelSpots(std::vector<GelSpots*>* out) const {
  if (!out || !m_attrValPairList || !m_database) return;
  for (AnalysisSample* s : *m_database->m_sampleList)
    if (s && mContainsSample(*s)) m_database->mCollectGelSpotsOfSample(out, s->m_ID);
}

// ---------------------------------------------------------------------------
// SampleAttribute

SampleAttribute::SampleAttribute(SampleDatabase* database, bool with_list) : SampleDatabaseNamedComponent(database) {
  if (with_list) {
    m_valueList = sdb_new_list<AttributeValue*>(mHeap(), 0);
  }
}

// The values keep their ids, which the pairs of samples and classes refer to. No cleanup is needed
// on failure: copy_owned is the last step and frees its own copies, and the base class releases
// the texts.
SampleAttribute::SampleAttribute(const SampleAttribute& other, SampleDatabase* database)
    : SampleDatabaseNamedComponent(database) {
  mCopyNamedFrom(other);
  m_valueList = copy_owned(other.m_valueList, database);
}

SampleAttribute::~SampleAttribute() { delete_owned(m_valueList); }

// Only name and description are taken over; the values of this attribute stay.
void SampleAttribute::mAssignFrom(const SampleDatabaseComponent& other) {
  auto* o = dynamic_cast<const SampleAttribute*>(&other);
  if (!o || o == this) return;
  mSetName(o->mGetName());
  mSetDescription(o->mGetDescription());
}

void SampleAttribute::mRebase(void* new_base, void* old_base) {
  SampleDatabaseNamedComponent::mRebase(new_base, old_base);
  // The list has to be shifted before the loop below, which reads its entries from the moved
  // block.
  rebase_list(m_valueList, new_base, old_base);
  if (m_valueList)
    for (AttributeValue* v : *m_valueList)
      if (v) v->mRebase(new_base, old_base);
}

// Includes the text of each value, since copying the attribute copies those into the heap as well.
uint64_t SampleAttribute::mHeapSize() const {
  uint64_t size = SampleDatabaseNamedComponent::mHeapSize() + list_bytes(m_valueList);
  if (m_valueList)
    for (const AttributeValue* v : *m_valueList)
      if (v) size += v->mHeapSize();
  return size;
}

void SampleAttribute::mPrint(std::ostream& out) const {
  print_head(out, "SampleAttribute", *this);
  out << "\n";
  if (m_valueList)
    for (const AttributeValue* v : *m_valueList) {
      out << "  ";
      v->mPrint(out);
    }
}

// Exact, case-sensitive search. The result 0 means not found, which mHasValue and mAddValue rely
// on.
uint64_t SampleAttribute::mFindValueId(const std::string& text) const {
  if (!m_valueList) return 0;
  for (const AttributeValue* v : *m_valueList)
    if (v && v->mCompare(text.c_str()) == 0) return v->m_ID;
  return 0;
}

bool SampleAttribute::mHasValue(const std::string& text) const { return mFindValueId(text) != 0; }

// Returns the existing id for a text already present, so repeated calls do not multiply values;
// mAppendValue adds without looking.
uint64_t SampleAttribute::mAddValue(const std::string& text) {
  if (uint64_t id = mFindValueId(text)) return id;
  return mAppendValue(text);
}

// Reserves room for the list entry and the text with its final zero before locking, so "abc" asks
// for 4 extra bytes. Needs a database, which supplies the value id.
uint64_t SampleAttribute::mAppendValue(const std::string& text) {
  if (!m_valueList) m_valueList = sdb_new_list<AttributeValue*>(mHeap(), 0);
  const std::string copy = text;
  // Values keep their creation order.
  m_valueList->mCheckReserveAndLockHeap(uint32_t(std::min<std::size_t>(copy.size() + 1, UINT32_MAX)));
  uint64_t id;
  {
    struct Unlock {
      SdbValueList& l;
      ~Unlock() { l.mUnlockHeap(); }
    } unlock{*m_valueList};
    // Built under the lock because the value is not in the list yet: if the heap moved now,
    // mRebase would not reach its text buffer.
    auto value = std::make_unique<AttributeValue>(m_database, copy);
    value->mSetId(m_database->mNextValueId());
    id = value->m_ID;
    m_valueList->mAppend(value.get());
    value.release();
  }
  m_database->mSetModified();
  return id;
}

// An unknown id gives the kSdbNotFound text, so the result alone cannot tell it from a value with
// that same text.
std::string SampleAttribute::mGetValueText(uint64_t value_id) const {
  if (m_valueList)
    for (const AttributeValue* v : *m_valueList)
      if (v && v->m_ID == value_id) return v->mGetText();
  return kSdbNotFound;
}

// Null beyond the last value. The attribute keeps ownership of the result.
const AttributeValue* SampleAttribute::mValueAt(uint32_t index) const {
  if (!m_valueList || index >= m_valueList->size()) return nullptr;
  return (*m_valueList)[index];
}
