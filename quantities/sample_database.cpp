/*
 * Keeps the samples, images, attributes and classes of a database in four lists of owned pointers
 * and finds them by id or name. Texts and list entries lie in one heap per database whose block
 * can move; mOnHeapMoved then shifts the pointers of all lists and of the components in them. A
 * component outside the lists is not reached, so creating and copying reserve room first and lock
 * the heap while a component is filled. On destruction the components go first, then the lists and
 * last the heap, because each needs the next to release its memory.
 */
#include "quantities/sample_database.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "foundation/exceptions.h"
#include "window/windows/event_polling.h"

namespace {

constexpr const char* kSdbHeapName = "SampleDatabase";
constexpr const char* kSdbHeapAuxFormat = "SDB%" PRIxPTR;
constexpr uint32_t kSdbInitialHeap = 4096;
constexpr const char* kSdbCopyTag = "Copy constr. SDB";
constexpr const char* kSdbTextFreeTag = "mm_string::mDelete";
constexpr const char* kSdbTextTag = "mm_string::mCopy";

// Holds the heap locked for one step; unlocked when the step ends or throws.
class HeapLock {
 public:
  // The tag is kept as a pointer and used again for the unlock, so it must outlive the lock.
  HeapLock(mm_heap* heap, const char* tag) : heap_(heap), tag_(tag) { mm_set_locked(heap_, 1, tag_); }
  ~HeapLock() { mm_set_locked(heap_, 0, tag_); }
  // A copy would unlock the heap a second time, so copying is ruled out.
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;

 private:
  mm_heap* heap_;
  const char* tag_;
};

// Id 0 stands for no component and finds nothing. The search is linear and skips null entries.
template <typename T>
T* find_by_id(const SdbListPtr<T*>& list, uint64_t id) {
  if (!list || !id) return nullptr;
  for (T* c : *list)
    if (c && c->m_ID == id) return c;
  return nullptr;
}

template <typename T>
T* find_by_name(const SdbListPtr<T*>& list, const std::string& name) {
  if (!list) return nullptr;
  for (T* c : *list) {
    if (!c) continue;
    const mm_string& s = c->m_name;
    // A missing buffer counts as an empty name, so searching for an empty text returns the first
    // unnamed component. Lengths are compared before the bytes, and memcmp is skipped for length
    // 0, where the buffer may be null. With duplicate names the first in the list wins.
    std::size_t length = s.m_buffer ? std::strlen(s.m_buffer) : 0;
    if (length == name.size() && (length == 0 || std::memcmp(s.m_buffer, name.data(), length) == 0)) return c;
  }
  return nullptr;
}

// Deletes the components but keeps the list and its block, which the caller drops afterwards. Each
// slot is nulled at once, so a heap move callback walking the list would skip components already
// deleted.
template <typename T>
void destroy_all(SdbListPtr<T*>& list) {
  if (!list) return;
  for (T*& c : *list) {
    delete c;
    c = nullptr;
  }
  list->m_count = 0;
}

// Measured by capacity, not by entries in use: room for 16 pointers of 8 bytes asks for the block
// size of 128 bytes.
template <typename T>
uint64_t list_block_size(const SdbListPtr<T>& list) {
  if (!list || !list->m_capacity) return 0;
  return mm_heap::sbm_block_size(uint32_t(list->m_capacity * sizeof(T)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts and lists.

template <typename T>
SdbListPtr<T> sdb_new_list(mm_heap* heap, uint32_t room) {
  if (!heap) throw CTLException("Null heap argument");
  // The plain allocation failure is turned into CTLMemoryException, the type the other memory
  // failures here use too.
  auto* list = new (std::nothrow) SdbList<T>(heap, room);
  if (!list) throw CTLMemoryException();
  return SdbListPtr<T>(list);
}
// The template body is defined in this source file, so other source files can link only against
// the element types instantiated here. A list of a new type needs its own line.
template SdbListPtr<uint64_t> sdb_new_list(mm_heap*, uint32_t);
template SdbListPtr<SampleAttrValuePair*> sdb_new_list(mm_heap*, uint32_t);
template SdbListPtr<AttributeValue*> sdb_new_list(mm_heap*, uint32_t);
template SdbListPtr<SampleAttribute*> sdb_new_list(mm_heap*, uint32_t);
template SdbListPtr<AnalysisSample*> sdb_new_list(mm_heap*, uint32_t);
template SdbListPtr<AnalysisImage*> sdb_new_list(mm_heap*, uint32_t);
template SdbListPtr<AnalysisClass*> sdb_new_list(mm_heap*, uint32_t);

// Replaces the text. The new buffer is allocated and filled before the old one is freed, so when
// memory runs out the old text is still in place. Throws for a string that was made without a
// heap.
void sdb_set_text(mm_string& s, const std::string& text) {
  if (!s.heap) throw CTLException("Null heap argument");
  // The size plus the final zero must fit 32 bits; a size of UINT32_MAX would wrap to 0 in the
  // allocation below.
  if (text.size() >= UINT32_MAX) throw CTLMemoryException();
  const std::string copy = text;  // text may lie in the heap that moves below
  char* buffer = static_cast<char*>(mm_alloc(s.heap, uint32_t(copy.size() + 1), kSdbTextTag));
  if (!buffer) throw CTLMemoryException("Not enough memory");
  std::memcpy(buffer, copy.c_str(), copy.size() + 1);
  // The old buffer is read from s only now, because the allocation above may have moved the heap
  // and shifted m_buffer with it.
  if (s.m_buffer) mm_free(s.heap, s.m_buffer, kSdbTextFreeTag);
  s.m_buffer = buffer;
  // The length leaves out the final zero: "abc" takes 4 bytes and has length 3.
  s.m_length = uint32_t(copy.size());
}

// Returns a copy of its own, which stays valid when the heap moves later. A missing buffer reads
// as an empty text.
std::string sdb_text(const mm_string& s) { return s.m_buffer ? std::string(s.m_buffer) : std::string(); }

// Block size of the text with its final zero, so "abc" counts as a block for 4 bytes. A missing
// buffer costs nothing, whereas an empty text that was set still has a block.
uint64_t sdb_text_size(const mm_string& s) {
  if (!s.m_buffer) return 0;
  return mm_heap::sbm_block_size(uint32_t(std::strlen(s.m_buffer) + 1));
}

// When the heap has no block any more the pointer is only forgotten. Pointer and length are
// cleared in each case, so a second call frees nothing.
void sdb_free_text(mm_string& s) {
  if (s.heap && s.heap->base && s.m_buffer) mm_free(s.heap, s.m_buffer, kSdbTextFreeTag);
  s.m_buffer = nullptr;
  s.m_length = 0;
}

// ---------------------------------------------------------------------------
// Component bases.

mm_heap* SampleDatabaseComponent::mHeap() const { return m_database ? m_database->mHeap() : nullptr; }

// The texts are tied to the heap of the database here. A component without a database gets a null
// heap, and setting a text on it throws.
SampleDatabaseNamedComponent::SampleDatabaseNamedComponent(SampleDatabase* database)
    : SampleDatabaseComponent(database), m_name(mHeap()), m_description(mHeap()) {}

// Frees into the database heap, so components have to be deleted before mm_destroy.
SampleDatabaseNamedComponent::~SampleDatabaseNamedComponent() {
  sdb_free_text(m_name);
  sdb_free_text(m_description);
}

void SampleDatabaseNamedComponent::mRebase(void* new_base, void* old_base) {
  mm_rebase(m_name.m_buffer, new_base, old_base);
  mm_rebase(m_description.m_buffer, new_base, old_base);
}

uint64_t SampleDatabaseNamedComponent::mHeapSize() const {
  return sdb_text_size(m_name) + sdb_text_size(m_description);
}

std::string SampleDatabaseNamedComponent::mGetName() const { return sdb_text(m_name); }
void SampleDatabaseNamedComponent::mSetName(const std::string& text) { sdb_set_text(m_name, text); }
std::string SampleDatabaseNamedComponent::mGetDescription() const { return sdb_text(m_description); }
void SampleDatabaseNamedComponent::mSetDescription(const std::string& text) { sdb_set_text(m_description, text); }

// Takes over the id as well, so references between components, which are stored as ids, still hold
// in a copied database.
void SampleDatabaseNamedComponent::mCopyNamedFrom(const SampleDatabaseNamedComponent& other) {
  m_ID = other.m_ID;
  if (other.m_name.m_buffer) sdb_set_text(m_name, sdb_text(other.m_name));
  if (other.m_description.m_buffer) sdb_set_text(m_description, sdb_text(other.m_description));
}

// ---------------------------------------------------------------------------
// Attribute values and pairs.

AttributeValue::AttributeValue(SampleDatabase* database) : SampleDatabaseComponent(database), m_value(mHeap()) {}

AttributeValue::AttributeValue(const AttributeValue& other, SampleDatabase* database)
    : SampleDatabaseComponent(database), m_value(mHeap()) {
  m_ID = other.m_ID;
  if (other.m_value.m_buffer) sdb_set_text(m_value, sdb_text(other.m_value));
}

// Allocates the text at once, while the value is still in no list. SampleAttribute::mAppendValue
// therefore reserves the room and locks the heap before calling it.
AttributeValue::AttributeValue(SampleDatabase* database, const std::string& text)
    : SampleDatabaseComponent(database), m_value(mHeap()) {
  sdb_set_text(m_value, text);
}

AttributeValue::~AttributeValue() { sdb_free_text(m_value); }

void AttributeValue::mRebase(void* new_base, void* old_base) { mm_rebase(m_value.m_buffer, new_base, old_base); }

uint64_t AttributeValue::mHeapSize() const { return sdb_text_size(m_value); }

void AttributeValue::mPrint(std::ostream& out) const {
  out << "AttributeValue id=0x" << std::hex << m_ID << std::dec << " value=\"" << sdb_text(m_value) << "\"\n";
}

// Ordered like strcmp and case-sensitive. A null pointer on either side counts as an empty text.
int AttributeValue::mCompare(const char* text) const {
  return std::strcmp(m_value.m_buffer ? m_value.m_buffer : "", text ? text : "");
}

std::string AttributeValue::mGetText() const { return sdb_text(m_value); }

void SampleAttrValuePair::mPrint(std::ostream& out) const {
  out << "SampleAttrValuePair id=0x" << std::hex << m_ID << " attribute=0x" << m_attrId << " value=0x" << m_valueId
      << std::dec << "\n";
}

// ---------------------------------------------------------------------------
// The database.

SampleDatabase::SampleDatabase() {
  // The heap comes first, since each list below is created in it.
  mSetupHeap(kSdbInitialHeap);
  m_attribList = sdb_new_list<SampleAttribute*>(&m_heap, 0);
  m_sampleList = sdb_new_list<AnalysisSample*>(&m_heap, 0);
  m_imageList = sdb_new_list<AnalysisImage*>(&m_heap, 0);
  m_classList = sdb_new_list<AnalysisClass*>(&m_heap, 0);
  m_sampleDBID = skel_unique_id();
}

void SampleDatabase::mSetupHeap(uint32_t size) {
  char aux[32];
  // The address makes the auxiliary name differ between databases alive at the same time: an
  // object at 0x1a2b gives "SDB1a2b". Even a 64-bit address needs only 20 characters with the
  // final zero.
  std::snprintf(aux, sizeof aux, kSdbHeapAuxFormat, reinterpret_cast<uintptr_t>(this));
  // The heap keeps this object's address for the move callback, so the database must stay at its
  // address; a copy sets up a heap of its own.
  if (mm_setup(&m_heap, kSdbHeapName, aux, size, &SampleDatabase::mOnHeapMoved, this) != 0)
    throw CTLMemoryException("Not enough memory");
}

// Copies the database with all its ids. The serials come along, so components created later in the
// copy continue after the copied ids and do not repeat them.
SampleDatabase::SampleDatabase(const SampleDatabase& other)
    : m_sampleDBID(other.m_sampleDBID),
      m_classIdSerial(other.m_classIdSerial),
      m_imageIdSerial(other.m_imageIdSerial),
      m_sampleIdSerial(other.m_sampleIdSerial),
      m_attributeIdSerial(other.m_attributeIdSerial),
      m_valueIdSerial(other.m_valueIdSerial),
      m_modified(other.m_modified) {
  // Starts with the size of the source heap, or with kSdbInitialHeap when that is 0, to spare the
  // copy most of the growing.
  mSetupHeap(other.m_heap.size ? other.m_heap.size : kSdbInitialHeap);
  try {
    // The lists are requested with the capacity of their sources, so that mAdopt finds room for
    // each copy and need not grow a list while that copy is still outside it.
    m_attribList = sdb_new_list<SampleAttribute*>(&m_heap, other.m_attribList->capacity());
    m_sampleList = sdb_new_list<AnalysisSample*>(&m_heap, other.m_sampleList->capacity());
    m_imageList = sdb_new_list<AnalysisImage*>(&m_heap, other.m_imageList->capacity());
    m_classList = sdb_new_list<AnalysisClass*>(&m_heap, other.m_classList->capacity());
    auto copy_list = [&](auto& to, const auto& from) {
      using T = std::remove_pointer_t<std::remove_reference_t<decltype((*from)[0])>>;
      for (T* c : *from) {
        if (!c) continue;
        // A reservation that cannot be made is no failure: the heap grows
        // on demand.
        (void)mm_reserve(&m_heap, uint32_t(std::min<uint64_t>(c->mHeapSize(), UINT32_MAX)), std::nothrow);
        std::unique_ptr<T> made;
        {
          // The copy's buffers are not yet reachable for mOnHeapMoved, so the heap must not move
          // until the component is complete.
          HeapLock lock(&m_heap, kSdbCopyTag);
          made = std::make_unique<T>(*c, this);
        }
        mAdopt(*to, std::move(made));
      }
    };
    copy_list(m_imageList, other.m_imageList);
    copy_list(m_sampleList, other.m_sampleList);
    copy_list(m_attribList, other.m_attribList);
    copy_list(m_classList, other.m_classList);
  } catch (...) {
    // The destructor does not run after a throwing constructor, so its steps are repeated here in
    // the same order.
    mDestroyComponents();
    m_attribList.reset();
    m_sampleList.reset();
    m_imageList.reset();
    m_classList.reset();
    mm_destroy(&m_heap);
    throw;
  }
}

// The order matters: components free their texts into the heap, and the lists have their blocks
// there, so the heap is destroyed last.
SampleDatabase::~SampleDatabase() {
  mDestroyComponents();
  m_attribList.reset();
  m_sampleList.reset();
  m_imageList.reset();
  m_classList.reset();
  mm_destroy(&m_heap);
}

void SampleDatabase::mDestroyComponents() {
  destroy_all(m_imageList);
  destroy_all(m_sampleList);
  destroy_all(m_attribList);
  destroy_all(m_classList);
}

// Callback registered in mSetupHeap; self is the database. It must cover every list whose
// components hold heap pointers.
void SampleDatabase::mOnHeapMoved(void* self, void* new_base, void* old_base) {
  auto* db = static_cast<SampleDatabase*>(self);
  ++db->m_heapMoves;
  auto rebase = [&](auto& list) {
    // The heap can move while a constructor is still creating the lists, when some of them are
    // null.
    if (!list) return;
    // Shifts the list's own data pointer first, because the loop reads the entries through it.
    list->mRebase(new_base, old_base);
    for (auto* c : *list)
      if (c) c->mRebase(new_base, old_base);
  };
  rebase(db->m_attribList);
  rebase(db->m_sampleList);
  rebase(db->m_imageList);
  rebase(db->m_classList);
}

template <typename T>
T* SampleDatabase::mAdopt(SdbList<T*>& list, std::unique_ptr<T> component) {
  // Room is made while the unique_ptr still owns the component, so a failure here deletes it and
  // leaves no leak.
  if (list.m_count >= list.m_capacity) list.mReserve(list.mGrownCapacity());
  T* c = component.release();
  list.mAppend(c);
  return c;
}
template AnalysisSample* SampleDatabase::mAdopt(SdbList<AnalysisSample*>&, std::unique_ptr<AnalysisSample>);
template AnalysisImage* SampleDatabase::mAdopt(SdbList<AnalysisImage*>&, std::unique_ptr<AnalysisImage>);
template AnalysisClass* SampleDatabase::mAdopt(SdbList<AnalysisClass*>&, std::unique_ptr<AnalysisClass>);
template SampleAttribute* SampleDatabase::mAdopt(SdbList<SampleAttribute*>&, std::unique_ptr<SampleAttribute>);

template <typename T>
T* SampleDatabase::mCreateNamed(SdbList<T*>& list, uint64_t& serial, const std::string& name,
                                std::unique_ptr<T> made) {
  // Taken before anything is reserved, so the size asked for and the name stored later come from
  // the same text.
  const std::string text = name;
  // The room for the entry and the name is had before the heap is locked,
  // so nothing moves while the component is put together.
  list.mCheckReserveAndLockHeap(uint32_t(std::min<std::size_t>(text.size() + 1, UINT32_MAX)));
  struct Unlock {
    SdbList<T*>& l;
    ~Unlock() { l.mUnlockHeap(); }
  } unlock{list};
  T* c = made.get();
  // The component enters the list before it gets its name, so from here on mOnHeapMoved reaches
  // it.
  list.mAppend(c);
  made.release();
  try {
    // The serial is raised before use. A creation that fails afterwards has used up its number,
    // and the id is not given out again.
    c->mSetId(++serial);
    c->mSetName(text);
  } catch (...) {
    // The new component is still the last entry, as nothing was appended since. It leaves the list
    // before the delete, so the list never holds a dangling pointer.
    list.mRemove(&list.m_data[list.m_count - 1]);
    delete c;
    throw;
  }
  return c;
}

// The sample belongs to the database; the returned pointer is only for use. The database is marked
// modified only after the creation has succeeded.
AnalysisSample* SampleDatabase::mCreateSample(const std::string& name) {
  AnalysisSample* s =
      mCreateNamed(*m_sampleList, m_sampleIdSerial, name, std::make_unique<AnalysisSample>(this, true));
  mSetModified();
  return s;
}

AnalysisClass* SampleDatabase::mCreateClass(const std::string& name) {
  AnalysisClass* c = mCreateNamed(*m_classList, m_classIdSerial, name, std::make_unique<AnalysisClass>(this, true));
  mSetModified();
  return c;
}

SampleAttribute* SampleDatabase::mCreateAttribute(const std::string& name) {
  SampleAttribute* a =
      mCreateNamed(*m_attribList, m_attributeIdSerial, name, std::make_unique<SampleAttribute>(this, true));
  mSetModified();
  return a;
}

// With mark_modified false an image can be added without the database counting as changed.
AnalysisImage* SampleDatabase::mCreateImage(const std::string& name, bool mark_modified) {
  AnalysisImage* i = mCreateNamed(*m_imageList, m_imageIdSerial, name, std::make_unique<AnalysisImage>(this));
  if (mark_modified) mSetModified();
  return i;
}

// One serial serves the values of all attributes, so a value id is unique across the database and
// not just within its attribute.
uint64_t SampleDatabase::mNextValueId() { return ++m_valueIdSerial; }

void SampleDatabase::mDeleteSample(uint64_t id) {
  if (!m_sampleList || !id) return;
  for (AnalysisSample*& s : *m_sampleList) {
    if (s && s->m_ID == id) {
      // Saved before mRemove, because s refers to the list slot and not to the sample. The loop
      // ends after the removal, as the list has changed.
      AnalysisSample* gone = s;
      m_sampleList->mRemove(&s);
      delete gone;
      return;
    }
  }
}

// Returns a snapshot of pointers that the database still owns: later additions do not appear in
// it, and a deleted component leaves its pointer dangling. An unknown kind gives an empty vector.
std::vector<SampleDatabaseComponent*> SampleDatabase::mGetList(uint64_t kind) const {
  std::vector<SampleDatabaseComponent*> out;
  auto take = [&](const auto& list) {
    for (auto* c : *list) out.push_back(c);
  };
  switch (kind) {
    case SDB_KIND_CLASS: take(m_classList); break;
    case SDB_KIND_IMAGE: take(m_imageList); break;
    case SDB_KIND_SAMPLE: take(m_sampleList); break;
    case SDB_KIND_ATTRIBUTE: take(m_attribList); break;
    default: break;
  }
  return out;
}

// The kind contained in the id selects the one list to search. Ids of other kinds, such as those
// of attribute values, give null.
SampleDatabaseComponent* SampleDatabase::mFindComponent(uint64_t id) const {
  switch (sdb_kind_of(id)) {
    case SDB_KIND_CLASS: return find_by_id(m_classList, id);
    case SDB_KIND_IMAGE: return find_by_id(m_imageList, id);
    case SDB_KIND_SAMPLE: return find_by_id(m_sampleList, id);
    case SDB_KIND_ATTRIBUTE: return find_by_id(m_attribList, id);
    default: return nullptr;
  }
}

// An id of another kind is turned away without a search, so any component id may be passed.
AnalysisSample* SampleDatabase::mFindSample(uint64_t id) const {
  return sdb_kind_of(id) == SDB_KIND_SAMPLE ? find_by_id(m_sampleList, id) : nullptr;
}
AnalysisClass* SampleDatabase::mFindClass(uint64_t id) const {
  return sdb_kind_of(id) == SDB_KIND_CLASS ? find_by_id(m_classList, id) : nullptr;
}
AnalysisImage* SampleDatabase::mFindImage(uint64_t id) const { return find_by_id(m_imageList, id); }
SampleAttribute* SampleDatabase::mFindAttribute(uint64_t id) const { return find_by_id(m_attribList, id); }

AnalysisSample* SampleDatabase::mFindSampleByName(const std::string& name) const {
  return find_by_name(m_sampleList, name);
}
AnalysisClass* SampleDatabase::mFindClassByName(const std::string& name) const {
  return find_by_name(m_classList, name);
}
SampleAttribute* SampleDatabase::mFindAttributeByName(const std::string& name) const {
  return find_by_name(m_attribList, name);
}

std::string SampleDatabase::mGetComponentName(uint64_t id) const {
  // The cast of a null result is null again, so an unknown id ends in the kSdbNotFound text.
  // Samples and classes have their own methods below with their own texts for this case.
  auto* c = dynamic_cast<SampleDatabaseNamedComponent*>(mFindComponent(id));
  return c ? c->mGetName() : std::string(kSdbNotFound);
}

std::string SampleDatabase::mGetSampleName(uint64_t id) const {
  AnalysisSample* s = mFindSample(id);
  return s ? s->mGetName() : std::string(kSdbSampleUndefined);
}

std::string SampleDatabase::mGetClassName(uint64_t id) const {
  AnalysisClass* c = mFindClass(id);
  return c ? c->mGetName() : std::string(kSdbClassUndefined);
}

// Covers the blocks of the four lists only; the heap room of the components is reported by their
// own mHeapSize.
uint64_t SampleDatabase::mListHeapSize() const {
  return list_block_size(m_attribList) + list_block_size(m_sampleList) + list_block_size(m_imageList) +
         list_block_size(m_classList);
}
