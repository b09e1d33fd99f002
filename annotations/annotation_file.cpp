/*
 * Moves the annotation categories between the store's memory and two file formats: a stable file
 * read and written as a graph of records, and plain text files that are only read. Saving fills
 * temporary records that point at the live texts and hands the root list to the writer. Loading
 * checks the whole record graph first, then copies it into new categories, and the store adopts
 * them last. The text files are used only when the experiment has no stable file. The store's
 * load-failed and changed marks carry over from loading to the next save, where they decide
 * whether the replaced file is kept.
 */
#include "annotations/annotation_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "annotations/spot_annotations.h"
#include "experiment/match_set.h"
#include "foundation/document_save.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "window/services/command_services.h"
#include "platform/stdio_file.h"
#include "window/commands/app_flags.h"
#include "window/commands/message_line.h"
#include "workset/items/wsitem.h"

namespace {

// ---- the stored records, in memory ----

struct EntryRec {
  // When writing this points at the live text in the store's heap, when reading at a text block of
  // the file's records; the record owns neither. Null stands for an entry without text.
  char* m_text;
  int32_t m_spotnum;
};
// The lists hold pointers rather than entries, so the pointer itself needs a record type of its
// own.
struct EntryPtrRec {
  EntryRec* p;
};
using EntryListRec = StoredListRec<EntryPtrRec>;
// A keyword's bytes with their count, which the pointer's set needs.
struct KeywordPtrRec {
  uint8_t* p;
  // Counts the terminating zero, so "abc" is stored with length 4.
  uint32_t length;
};
using KeywordListRec = StoredListRec<KeywordPtrRec>;
// The text arrays are copied to and from the category with memcpy and the size of these fields, so
// their sizes must stay equal to those of the category's own text fields.
struct CategoryRec {
  EntryListRec* m_annotList;
  char name[kAnnotNameBytes];
  char desc[kAnnotDescBytes];
  int32_t m_type;
  char opfile_ext[kAnnotExtBytes];
  char opfile_path[kAnnotPathBytes];
  KeywordListRec* m_keywordList;
};
struct CategoryPtrRec {
  CategoryRec* p;
};
using CategoryListRec = StoredListRec<CategoryPtrRec>;

// Takes the offset from the struct itself, so a member may move in memory without the field ids
// stored with it changing.
#define ANNOT_FIELD(id, kind, type, member, name, count) sf_field(id, kind, int32_t(offsetof(type, member)), name, count)

// The descriptions of the records above. The record list is built from pointers to the field
// arrays of this same object, so an instance must not be copied or moved once it is constructed.
struct AnnotTypes {
  Field entry[2] = {ANNOT_FIELD(1, SF_string, EntryRec, m_text, "m_text", 1),
                    ANNOT_FIELD(3, SF_slong, EntryRec, m_spotnum, "m_spotnum", 1)};
  Field entryPtr[1] = {sf_pointer_field(1, 0, "CSpotAnnotationPtr pointer", ANNOT_REC_ENTRY, 0, kStoredOneRecord)};
  std::array<Field, 3> entryList = stored_list_fields(ANNOT_REC_ENTRY_PTR);
  Field category[7] = {
      sf_pointer_field(1, int32_t(offsetof(CategoryRec, m_annotList)), "m_annotList", ANNOT_REC_ENTRY_LIST, 0,
                       kStoredOneRecord),
      ANNOT_FIELD(2, SF_sbyte, CategoryRec, name, "m_text.name", kAnnotNameBytes),
      ANNOT_FIELD(3, SF_sbyte, CategoryRec, desc, "m_text.desc", kAnnotDescBytes),
      ANNOT_FIELD(4, SF_enum, CategoryRec, m_type, "m_type", 1),
      ANNOT_FIELD(5, SF_sbyte, CategoryRec, opfile_ext, "m_text.opfile_ext", kAnnotExtBytes),
      ANNOT_FIELD(6, SF_sbyte, CategoryRec, opfile_path, "m_text.opfile_path", kAnnotPathBytes),
      sf_pointer_field(7, int32_t(offsetof(CategoryRec, m_keywordList)), "m_keywordList", ANNOT_REC_KEYWORD_LIST, 0,
                       kStoredOneRecord)};
  Field categoryPtr[1] = {
      sf_pointer_field(1, 0, "CSpotAnnotCategPtr pointer", ANNOT_REC_CATEGORY, 0, kStoredOneRecord)};
  std::array<Field, 3> categoryList = stored_list_fields(ANNOT_REC_CATEGORY_PTR);
  Field keywordPtr[2] = {sf_pointer_field(1, int32_t(offsetof(KeywordPtrRec, p)), "CSpotAnnotKeywordPtr pointer",
                                          SF_ubyte, 2),
                         ANNOT_FIELD(2, SF_ulong, KeywordPtrRec, length, "length", 1)};
  std::array<Field, 3> keywordList = stored_list_fields(ANNOT_REC_KEYWORD_PTR);
  std::vector<Record> records;
  AnnotTypes() {
    auto add = [&](uint16_t type, const char* name, uint32_t size, Field* fields, uint16_t n) {
      records.push_back(sf_record(type, name, size, fields, n, kAnnotRecordVersion));
    };
    // In the order the file registers them.
    add(ANNOT_REC_ENTRY, "CSpotAnnotation", sizeof(EntryRec), entry, 2);
    add(ANNOT_REC_ENTRY_PTR, "CSpotAnnotationPtr", sizeof(EntryPtrRec), entryPtr, 1);
    add(ANNOT_REC_ENTRY_LIST, "AnnotList", sizeof(EntryListRec), entryList.data(), 3);
    add(ANNOT_REC_CATEGORY, "CSpotAnnotCategory", sizeof(CategoryRec), category, 7);
    add(ANNOT_REC_CATEGORY_PTR, "CSpotAnnotCategoryPtr", sizeof(CategoryPtrRec), categoryPtr, 1);
    add(ANNOT_REC_CATEGORY_LIST, "AnnotCategList", sizeof(CategoryListRec), categoryList.data(), 3);
    add(ANNOT_REC_KEYWORD_PTR, "CSpotAnnotKeywordPtr", sizeof(KeywordPtrRec), keywordPtr, 2);
    add(ANNOT_REC_KEYWORD_LIST, "AnnotKeywordList", sizeof(KeywordListRec), keywordList.data(), 3);
  }
};

#undef ANNOT_FIELD

// One shared instance, built on first use and kept until the program ends, so the record addresses
// handed to each IO object's dictionary stay valid.
AnnotTypes& annot_types() {
  static AnnotTypes types;
  return types;
}

// A text of the file, ended within its block, with its length; null stays
// null.
const char* read_text(StoredBlockTable& blocks, const char* text, std::size_t* length) {
  *length = 0;
  if (!text) return nullptr;
  // The pointer must lead to a known block of string data, and the search for the terminator stops
  // at the block's end, so a text without one is reported as damage instead of being read past its
  // block.
  const StoredBlock* b = blocks.find(text);
  const void* end = b && b->type == SF_string_data ? std::memchr(text, 0, b->bytes) : nullptr;
  if (!end) stored_graph_damaged();
  *length = std::size_t(static_cast<const char*>(end) - text);
  return text;
}

// A category as the file gives it, checked whole.
struct ReadEntry {
  int32_t spotnum;
  const char* text;  // in the records read, or null
  std::size_t length;
};
struct ReadCategory {
  const CategoryRec* record;
  std::vector<ReadEntry> entries;
  bool hasKeywords = false;
  std::vector<std::string> keywords;
};

// The store heap's block for that many bytes (a request beyond any heap
// stays one).
uint64_t heap_block(uint64_t bytes) { return mm_heap::sbm_block_size(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX))); }

// A fixed text field, ended within its bytes.
template <std::size_t N>
void check_field(const char (&in)[N]) {
  // A field filled to its last byte without a zero would run on into the next member when used as
  // a string, so it counts as damage.
  if (!std::memchr(in, 0, N)) stored_graph_damaged();
}

// Turns a null pointer into the damaged-file failure, for places where the graph must have a
// record.
template <typename T>
const T& needed(const T* record) {
  if (!record) stored_graph_damaged();
  return *record;
}

}  // namespace

bool annot_is_annotation_file(const char* name) {
  if (!name) return false;
  const std::size_t n = std::strlen(name), ext = std::strlen(kAnnotFileExtension);
  // The strict comparison refuses a bare ".san": its 4 characters are not more than the
  // extension's 4, while "a.san" has 5 and passes.
  return n > ext && std::strcmp(name + n - ext, kAnnotFileExtension) == 0;
}

// ---------------------------------------------------------------------------
// The IO object.

CSpotAnnotIO::CSpotAnnotIO(CSpotAnnotStore* store, const std::string& path) : m_store(store) {
  if (!store || str_blank(path.c_str())) throw CTLException(kAnnotTag);
  m_path = path;
  // Called from the constructor, so this class's own version runs, even for an object of a class
  // derived from it.
  mRegisterRecordTypes();
}

CSpotAnnotIO::~CSpotAnnotIO() = default;

void CSpotAnnotIO::mRegisterRecordTypes() {
  m_dictionary->type = kAnnotDictionaryType;
  m_dictionary->version = kAnnotDictionaryVersion;
  m_dictionary->flags = 0;
  m_dictionary->name = kAnnotDictionaryName;
  // Each record and text written has one owner: the writer needs no table
  // of the sets it has met.
  m_dictionary->tree = 1;
  for (const Record& r : annot_types().records) mAddRecordType(&r);
  mRegisterBuiltinTypes();
}

// Builds one record for each category and entry, links them by pointers and writes the graph from
// its root list. The outer vectors get their full size before any address is taken, because
// growing one later would leave the links pointing at freed memory.
void CSpotAnnotIO::mWriteStore() {
  // The records of every category and entry, kept in place while the graph
  // is written; they point at the texts in the heap, which nothing moves
  // while the file is written.
  const int n = m_store->mCount();
  // Zeroed records, so that a category without a keyword list keeps a null pointer there.
  std::vector<CategoryRec> categories(std::size_t(n), CategoryRec{});
  std::vector<CategoryPtrRec> categoryPointers(static_cast<std::size_t>(n));
  std::vector<EntryListRec> entryLists(static_cast<std::size_t>(n));
  std::vector<std::vector<EntryRec>> entries(static_cast<std::size_t>(n));
  std::vector<std::vector<EntryPtrRec>> entryPointers(static_cast<std::size_t>(n));
  std::vector<KeywordListRec> keywordLists(static_cast<std::size_t>(n));
  std::vector<std::vector<KeywordPtrRec>> keywordPointers(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const CSpotAnnotCategory& c = *m_store->mCategoryAt(i);
    CategoryRec& r = categories[std::size_t(i)];
    std::memcpy(r.name, c.m_text.name, sizeof r.name);
    std::memcpy(r.desc, c.m_text.desc, sizeof r.desc);
    std::memcpy(r.opfile_ext, c.m_text.opfile_ext, sizeof r.opfile_ext);
    std::memcpy(r.opfile_path, c.m_text.opfile_path, sizeof r.opfile_path);
    r.m_type = c.m_type;
    const int k = c.mCount();
    auto& es = entries[std::size_t(i)];
    auto& ps = entryPointers[std::size_t(i)];
    // Sized before the loop takes the address of each element; appending one by one could move the
    // entries already linked.
    es.resize(std::size_t(k));
    ps.resize(std::size_t(k));
    for (int j = 0; j < k; ++j) {
      const CSpotAnnotation* e = c.mEntryAt(j);
      es[std::size_t(j)] = EntryRec{e->m_text, e->m_spotnum};
      ps[std::size_t(j)].p = &es[std::size_t(j)];
    }
    // An empty category still gets a list record, with a null element pointer and zero counts.
    entryLists[std::size_t(i)] = {k ? ps.data() : nullptr, k, k};
    r.m_annotList = &entryLists[std::size_t(i)];
    // A missing keyword list and an empty one are different states: the first stays a null
    // pointer, the second becomes a list of no elements, and reading restores the difference.
    if (c.m_hasKeywordList) {
      auto& kp = keywordPointers[std::size_t(i)];
      // The loop must go by reference, since the records keep pointers into the category's own
      // strings and those of a copy would be gone after each pass. The vector may grow here
      // because its address is taken only after the loop.
      for (const std::string& word : c.m_keywordList)
        kp.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(word.c_str())), uint32_t(word.size() + 1)});
      const int32_t words = int32_t(kp.size());
      keywordLists[std::size_t(i)] = {words ? kp.data() : nullptr, words, words};
      r.m_keywordList = &keywordLists[std::size_t(i)];
    }
    categoryPointers[std::size_t(i)].p = &r;
  }
  // The root and everything it links to are local to this method, so the graph has to be written
  // before it returns.
  CategoryListRec root{n ? categoryPointers.data() : nullptr, n, n};
  mWrite(kStableDictionaryBlock, kStableDataBlock, &root, ANNOT_REC_CATEGORY_LIST);
}

// Works in three passes: check the graph and add up the heap space, build the categories outside
// the store, then hand them over. A failure in the first two passes throws with the store's
// categories not yet replaced.
void CSpotAnnotIO::mReadStore() {
  mDropRecords();
  mReadFile();
  // The file's result has to be exactly one category list; another type, a null address or a
  // different count is damage.
  if (m_result.type != ANNOT_REC_CATEGORY_LIST || !m_result.address || m_result.count != 1) stored_graph_damaged();
  StoredBlockTable& blocks = mBlocks();
  StoredGraphChecker check(blocks);
  // The whole graph is checked before the store's heap takes any of it.
  const auto& root = needed(check.record(static_cast<const CategoryListRec*>(m_result.address), ANNOT_REC_CATEGORY_LIST));
  std::vector<ReadCategory> checked;
  uint64_t heapBytes = 0;
  for (const CategoryPtrRec& cp : check.elements(&root, ANNOT_REC_CATEGORY_PTR)) {
    ReadCategory& c = checked.emplace_back();
    // A null category pointer in the list is refused, while a null entry list or keyword list
    // inside a category is accepted below.
    c.record = &needed(check.record(cp.p, ANNOT_REC_CATEGORY));
    const CategoryRec& r = *c.record;
    check_field(r.name);
    check_field(r.desc);
    check_field(r.opfile_ext);
    check_field(r.opfile_path);
    if (r.m_annotList) {
      const EntryListRec& list = needed(check.record(r.m_annotList, ANNOT_REC_ENTRY_LIST));
      const auto pointers = check.elements(&list, ANNOT_REC_ENTRY_PTR);
      c.entries.reserve(pointers.size());
      for (const EntryPtrRec& ep : pointers) {
        const EntryRec& e = needed(check.record(ep.p, ANNOT_REC_ENTRY));
        ReadEntry& entry = c.entries.emplace_back(ReadEntry{e.m_spotnum, nullptr, 0});
        entry.text = read_text(blocks, e.m_text, &entry.length);
        // Counts the block the heap would use for the text with its terminator, not the bare
        // length. A null text takes no space.
        if (entry.text) heapBytes += heap_block(uint64_t(entry.length) + 1);
      }
      // The category's list of entry pointers also lives in the store's heap and is counted as one
      // block.
      heapBytes += heap_block(uint64_t(pointers.size()) * sizeof(CSpotAnnotation*));
    }
    if (r.m_keywordList) {
      const KeywordListRec& list = needed(check.record(r.m_keywordList, ANNOT_REC_KEYWORD_LIST));
      c.hasKeywords = true;
      for (const KeywordPtrRec& kp : check.elements(&list, ANNOT_REC_KEYWORD_PTR)) {
        std::string word;
        // A null pointer gives an empty keyword, which keeps its place in the list. A keyword
        // needs no terminator: its text ends at the first zero or at the end of its block.
        if (kp.p) {
          const StoredBlock* b = blocks.find(kp.p);
          if (!b || b->type != SF_ubyte || b->bytes == 0) stored_graph_damaged();
          word.assign(reinterpret_cast<const char*>(kp.p), strnlen(reinterpret_cast<const char*>(kp.p), b->bytes));
        }
        c.keywords.push_back(word);
      }
    }
  }
  // The heap grows once for every text and list, rather than by steps that
  // each move what was read before.
  if (heapBytes <= UINT32_MAX) mm_reserve(m_store->mHeap(), uint32_t(heapBytes), std::nothrow);
  // The new categories are owned here until all are complete, so an exception on the way frees
  // them and none reaches the store.
  std::vector<std::unique_ptr<CSpotAnnotCategory>> read;
  read.reserve(checked.size());
  std::vector<uint32_t> sizes;
  std::vector<char*> texts;
  for (const ReadCategory& c : checked) {
    const CategoryRec& r = *c.record;
    auto category = std::make_unique<CSpotAnnotCategory>(m_store);
    std::memcpy(category->m_text.name, r.name, sizeof r.name);
    std::memcpy(category->m_text.desc, r.desc, sizeof r.desc);
    std::memcpy(category->m_text.opfile_ext, r.opfile_ext, sizeof r.opfile_ext);
    std::memcpy(category->m_text.opfile_path, r.opfile_path, sizeof r.opfile_path);
    category->m_type = r.m_type;
    // Room for all entries up front, so the list need not grow while they are appended.
    category->m_annotList->mReserve(uint32_t(c.entries.size()));
    sizes.clear();
    for (const ReadEntry& e : c.entries) {
      // Entries without text are appended too, which keeps entry i of the category in step with
      // entry i of the checked list.
      category->mAppend(std::make_unique<CSpotAnnotation>(m_store, 0, e.spotnum));
      if (e.text) sizes.push_back(uint32_t(e.length + 1));
    }
    // The texts come from the heap as one run of blocks, each freed with
    // its entry; nothing moves the heap from there until they are copied.
    texts.resize(sizes.size());
    // A nonzero result means the run could not be allocated; the exception then discards the
    // categories built so far.
    if (!sizes.empty() && mm_alloc_run(m_store->mHeap(), uint32_t(sizes.size()), sizes.data(), texts.data(), kAnnotTag))
      throw CTLException(kAnnotTag);
    // Counts texts, not entries. With the texts "ab", null and "c" the sizes are 3 and 2: the
    // first entry takes block 0, the second none, the third block 1.
    std::size_t next = 0;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const ReadEntry& e = c.entries[i];
      CSpotAnnotation* entry = category->mEntryAt(int(i));
      // Set before the skip for null texts, so that an entry without text also starts with no
      // flags.
      entry->m_flags = 0;
      if (!e.text) continue;
      char* text = texts[next++];
      std::memcpy(text, e.text, e.length);
      text[e.length] = '\0';
      // From here the entry owns the block.
      entry->m_text = text;
    }
    category->m_hasKeywordList = c.hasKeywords;
    category->m_keywordList = c.keywords;
    category->m_flags = 0;
    read.push_back(std::move(category));
  }
  // The checked list still points into these records, so they may go only now that every text and
  // field has been copied.
  mDropRecords();
  m_store->mAdoptCategories(std::move(read));
}

// ---------------------------------------------------------------------------
// The store's file.

std::string CSpotAnnotStore::mGetFileName() const {
  const std::string name = m_experiment->m_item ? m_experiment->m_item->mName() : std::string();
  return name + kAnnotFileExtension;
}

void CSpotAnnotStore::mUpdateFilePath() {
  m_filePath = path_join(m_experiment->m_dataDirectory, mGetFileName());
}

void CSpotAnnotStore::mReadFile() {
  CSpotAnnotIO io(this, m_filePath);
  io.mReadStore();
}

namespace {

// The text of a failure with the file named in it.
std::string naming_file(const char* text, const std::string& path) {
  std::string out = text ? text : "";
  // The path is added on a line of its own only when the message does not already contain it.
  if (out.find(path) == std::string::npos) out += (out.empty() ? "" : "\n") + path;
  return out;
}

// Refuses an empty name, a leading dot and both kinds of slash, so that a category name joined to
// a directory cannot lead to a file outside it.
bool name_has_old_file(const char* name) {
  return name && *name && *name != '.' && !std::strchr(name, '/') && !std::strchr(name, '\\');
}

}  // namespace

// The stable file has precedence: when it exists the old files are not looked at, even if reading
// it fails. Returns 0, or -1 after a failure.
int CSpotAnnotStore::mLoad(const std::string& directory) {
  m_filePath = path_join(directory, mGetFileName());
  m_loadFailed = false;
  if (file_exists(m_filePath.c_str())) {
    try {
      mReadFile();
    } catch (const CTLException& e) {
      // After a failed read the store is left without categories, and the mark makes the next save
      // put the unreadable file aside before its name is used again.
      mFreeCategories();
      m_loadFailed = true;
      annot_alert(ALERT_ERROR, kAnnotLoadFailed, naming_file(e.text(), m_filePath).c_str(), nullptr);
      return -1;
    }
  } else {
    int count = 0;
    char** names = dir_list_ext(directory.c_str(), "ant", &count);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) files.emplace_back(names[i]);
    str_array_free(names, nullptr, count);
    // Fixes the order in which the categories are added, ignoring case, so it does not depend on
    // the order of the directory listing.
    std::stable_sort(files.begin(), files.end(),
                     [](const std::string& a, const std::string& b) { return str_icmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& file : files) {
      // Only the extension goes: "pI 4.5.ant" holds the category "pI 4.5".
      const std::string name = file.substr(0, file.size() - std::strlen(kAnnotOldExtension));
      if (!name_has_old_file(name.c_str())) continue;
      // Only an exception while reading gives -1 and ends the load. A duplicate name or an
      // unreadable old file is reported and the loop goes on.
      if (mLoadOldCategory(directory, name.c_str()) == -1) return -1;
    }
  }
  skel_clear_msg();
  // Adding categories while loading is no change by the user, so the mark is cleared once all are
  // in.
  m_changed = false;
  mRefreshSpotKeys();
  return 0;
}

int CSpotAnnotStore::mLoadOldCategory(const std::string& directory, const char* name) {
  // The category already present wins; the result is 0 so that the remaining files are still
  // loaded.
  if (mFindCategory(name)) {
    char text[256];
    std::snprintf(text, sizeof text, "Category %s already loaded", name);
    annot_alert(ALERT_ALERT, text, nullptr, nullptr);
    return 0;
  }
  skel_msgf("Loading %s", name);
  CSpotAnnotCategory* category = mAddCategory(name, 0);
  try {
    // The file of its own name: a longer name than a category keeps reads
    // from the file it was listed under.
    category->m_oldFilePath = path_join(directory, std::string(name) + kAnnotOldExtension);
    annot_read_old_file(category, directory);
    // The explicit path serves this one read. Once it is cleared, the old file's path is again
    // derived from the category's name.
    category->m_oldFilePath.clear();
  } catch (...) {
    // Removes the half-filled category, so a failed read leaves no partial entries in the store.
    mRemoveCategory(category);
    return -1;
  }
  return 0;
}

void CSpotAnnotStore::mDeleteFile(const std::string& directory) {
  const std::string path = path_join(directory, mGetFileName());
  if (file_exists(path.c_str()) && !file_is_directory(path.c_str())) file_delete_regular(path.c_str());
}

// Writes a complete file at the given path, which during a save is the temporary and not the final
// name. The IO object is closed before the file handle it works on.
void CSpotAnnotStore::mWriteFile(const std::string& path) {
  if (!m_categories) throw CTLException(kAnnotTag);
  CSpotAnnotIO io(this, path);
  SFB_HandlePtr handle =
      sfb_create(path.c_str(), kAnnotBlockTableEntries, kAnnotFileDescription, app_flags_test(APP_CFR_MODE), false);
  io.mSetHandle(handle.get());
  io.mWriteStore();
  io.mClose();
  handle->mClose();
}

int CSpotAnnotStore::mSave() {
  // The path is worked out again for each save, since the item's name or the data directory may
  // differ from those at load time.
  mUpdateFilePath();
  try {
    std::string directory, name;
    path_split_std(m_filePath, directory, name);
    const std::string folder = path_join(directory, kAnnotBackupFolder);
    // The file replaced stays in "backup" under a second name: one that
    // could not be read under a time-stamped name of its own, never written
    // over; the previous file after the set of categories changed, in place
    // of the one kept there before.
    DocumentCopies copies;
    // With neither mark set no name function is given, so an ordinary save asks for no copy in the
    // backup folder.
    if (m_loadFailed || m_changed)
      copies.name = [&]() -> std::string {
        if (!file_is_directory(folder.c_str()) && dir_make(folder.c_str()) != 0)
          throw CTLSFileException(sfb_errno_code(errno), folder.c_str(), errno);
        // Tested before the changed case: when both marks are set, the unreadable file gets its
        // time-stamped name and the regular backup copy is left alone.
        if (m_loadFailed) {
          std::string aside, asideName;
          path_split_std(file_aside_path(m_filePath, uint32_t(std::time(nullptr))), aside, asideName);
          return path_join(folder, asideName);
        }
        const std::string kept = path_join(folder, name);
        // Frees the name for the new copy, so the folder holds one regular copy of the file at a
        // time.
        if (file_exists(kept.c_str())) file_delete_regular(kept.c_str());
        return kept;
      };
    // Within an experiment's save the new file takes its place at the
    // transaction's commit, with the experiment's other files.
    document_save(m_filePath, [&](const std::string& temporary) { mWriteFile(temporary); }, copies);
  } catch (const CTLException& e) {
    // The unsaved flags and both marks stay as they were, so a later save tries again with the
    // same treatment of the old file.
    annot_alert(ALERT_ERROR, kAnnotSaveFailed, naming_file(e.text(), m_filePath).c_str(), nullptr);
    return -1;
  }
  // Reached only when the save went through without an exception; clearing the flags earlier would
  // lose track of unsaved work.
  for (CSpotAnnotCategory* category : *m_categories) category->mClearFlags(kAnnotUnsavedBits);
  m_changed = false;
  m_loadFailed = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Old-format files.

std::string annot_old_file_path(const CSpotAnnotCategory& category, const std::string& directory) {
  // A path set while loading comes first, because the category's name field may hold a shortened
  // form of the file's name.
  if (!category.m_oldFilePath.empty()) return category.m_oldFilePath;
  if (!name_has_old_file(category.m_text.name)) return {};
  return path_join(directory, std::string(category.m_text.name) + kAnnotOldExtension);
}

void CSpotAnnotCategory::mDeleteOldFile(const std::string& directory) {
  const std::string path = annot_old_file_path(*this, directory);
  if (!path.empty() && file_exists(path.c_str()) && !file_is_directory(path.c_str())) file_delete_regular(path.c_str());
}

namespace {

// The whole file, or the reason it cannot be had.
bool load_old_file(const std::string& path, std::string* content, std::string* reason) {
  char text[PATH_BUFFER_SIZE + 64];
  plat::StdioFile f = plat::openStdio(path, "rb");
  if (!f) {
    std::snprintf(text, sizeof text, "Unable to open '%s'", path.c_str());
    *reason = text;
    return false;
  }
  const int64_t size = file_size(path.c_str());
  // Covers both an empty file and a size that could not be had as a positive number, before the
  // size is used to allocate the buffer.
  if (size < 1) {
    std::snprintf(text, sizeof text, "Empty annotation file '%s'", path.c_str());
    *reason = text;
    return false;
  }
  content->resize(std::size_t(size));
  if (std::fread(content->data(), 1, content->size(), f.get()) != content->size()) {
    std::snprintf(text, sizeof text, "Unable to read '%s'", path.c_str());
    *reason = text;
    return false;
  }
  // Records are separated by '|', so content without a single one is not in this format.
  if (content->find('|') == std::string::npos) {
    std::snprintf(text, sizeof text, "Incorrect format '%s'", path.c_str());
    *reason = text;
    return false;
  }
  return true;
}

// Only this many leading characters of a record are searched for ':' and ';'. A key of ten digits
// still has its ':' seen, at index 10; separators further on belong to the text.
constexpr std::size_t kOldScanChars = 11;

// The number written in text, when it has 32 bits.
bool old_number(const std::string& text, int32_t* value) {
  // strtoll sets errno only on failure, so an older value has to be cleared for the test below to
  // mean anything.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  // The explicit limits are needed where long long is wider than 32 bits: 3000000000 parses
  // without a range error but does not fit. Text without digits gives 0, which the caller refuses
  // as a key.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  return true;
}

}  // namespace

// Splits the content at '|' and sorts each record by its start: a name, a description, or an entry
// of the form key:index;text. Records that are none of these are passed over without a message.
void annot_parse_old_content(CSpotAnnotCategory* category, const std::string& content) {
  std::size_t at = 0;
  while (at <= content.size()) {
    std::size_t end = content.find('|', at);
    // The last record may lack its '|'; the end of the content closes it, and the next start then
    // lies past the size, which ends the loop.
    if (end == std::string::npos) end = content.size();
    std::size_t start = at;
    while (start < end && static_cast<signed char>(content[start]) <= 32) ++start;
    const std::string record = content.substr(start, end - start);
    at = end + 1;
    // The name record is skipped because the category was already named after its file.
    if (record.empty() || record.rfind("Nam = ", 0) == 0) continue;
    if (record.rfind("Des = ", 0) == 0) {
      // The prefix takes 6 characters, and the cut at one less than the field's size leaves room
      // for the terminator.
      category->mSetDescription(record.substr(6, kAnnotDescBytes - 1).c_str());
      continue;
    }
    int32_t key = 0, index = -1;
    bool haveKey = false, fits = true;
    std::size_t from = 0, textStart = 0;
    // For "12:7;kinase" the ':' at 2 gives key 12, the ';' at 4 gives index 7, and the text starts
    // at 5. For "12:kinase" the index stays -1 and the text starts at 3.
    for (std::size_t i = 0; i < record.size() && i < kOldScanChars; ++i) {
      if (record[i] != ':' && record[i] != ';') continue;
      int32_t number = 0;
      // A key or an index beyond 32 bits is no spot's.
      if (!old_number(record.substr(from, i - from), &number)) fits = false;
      if (record[i] == ':') {
        key = number;
        haveKey = true;
      } else {
        index = number;
      }
      from = textStart = i + 1;
    }
    // An entry needs a positive key that was followed by ':'; a number out of range anywhere in
    // the searched part drops the whole record.
    if (!fits || !haveKey || key <= 0) continue;
    category->mSetAnnotation(key, index, record.substr(textStart).c_str());
  }
}

void annot_read_old_file(CSpotAnnotCategory* category, const std::string& directory) {
  const std::string path = annot_old_file_path(*category, directory);
  // A name that cannot stand for a file is no error: the category stays as it is and nothing is
  // reported.
  if (path.empty()) return;
  std::string content, reason;
  if (!load_old_file(path, &content, &reason)) {
    annot_alert(ALERT_ERROR, kAnnotOldReadFailed, reason.c_str(), nullptr);
  } else {
    annot_parse_old_content(category, content);
  }
  // Setting entries and the description from the file is not an edit, so the flags are cleared,
  // also after a file that could not be read.
  category->mClearFlags(ANNOT_CHANGED | ANNOT_NOT_SAVED);
}
