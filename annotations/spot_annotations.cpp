#include "annotations/spot_annotations.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "annotations/link_templates.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "platform/stdio_file.h"
#include "shell/install_paths.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "workset/items/item_names.h"
#include "workset/items/wsitem.h"

namespace {

struct AmbrovaCategory {
  const char* name;
  int32_t kind;
};
// The identification service's categories, by index.
constexpr AmbrovaCategory kAmbrovaCategories[] = {
    {"Accession(Ambrova)", ANNOT_KIND_OPEN_URL}, {"Comments(Ambrova)", ANNOT_KIND_TEXT},
    {"Coverage(Ambrova)", ANNOT_KIND_TEXT},      {"Description(Ambrova)", ANNOT_KIND_TEXT},
    {"Entry(Ambrova)", ANNOT_KIND_TEXT},         {"HitId(Ambrova)", ANNOT_KIND_OPEN_URL},
    {"Mw(Ambrova)", ANNOT_KIND_TEXT},            {"Norm Score(Ambrova)", ANNOT_KIND_TEXT},
    {"Peptide Count(Ambrova)", ANNOT_KIND_TEXT}, {"pI(Ambrova)", ANNOT_KIND_TEXT},
    {"Score(Ambrova)", ANNOT_KIND_TEXT},         {"Sequence(Ambrova)", ANNOT_KIND_TEXT},
    {"Taxonomy(Ambrova)", ANNOT_KIND_TEXT},      {"Ion Intensity(Ambrova)", ANNOT_KIND_TEXT},
    {"Ion Score(Ambrova)", ANNOT_KIND_TEXT},
};
constexpr int kAmbrovaCategoryCount = int(sizeof kAmbrovaCategories / sizeof kAmbrovaCategories[0]);
constexpr std::size_t kMarkerBuffer = 256;
// Bits of the master's set words: annotated, and the other mark cleared with it.
constexpr uint32_t kAnnotatedBits = 0x280000;
constexpr uint32_t kAnnotatedBit = 0x80000;
constexpr int kChooseRows = 6;
constexpr int kChooseWidth = 40;
constexpr int kStandardLineBytes = 1024;
constexpr std::size_t kStandardShortestLine = 5;
constexpr std::size_t kItemNameChars = 60;
constexpr const char* kAuditText = "Spot Annotations";

std::string formatted(const char* format, const char* value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value ? value : "");
  return text;
}

bool is_blank(const char* text) { return !text || str_blank(text); }

// The first token of a standard-category line, and its description.
bool parse_standard_line(const char* line, std::string* name, std::string* description) {
  if (std::strlen(line) < kStandardShortestLine) return false;
  const char* slash = std::strchr(line, '/');
  description->clear();
  if (slash) {
    std::string rest(slash + 1);
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    *description = rest.substr(0, kAnnotDescBytes - 1);
  }
  const char* p = line;
  while (*p && std::strchr("/\r\n", *p)) ++p;
  const char* end = p;
  while (*end && !std::strchr("/\r\n", *end)) ++end;
  *name = std::string(p, end);
  char reason[256];
  return !name->empty() && name->size() <= kItemNameChars && ws_validate_item_name(name->c_str(), reason, sizeof reason);
}

std::string standard_file_path() { return path_join(install_paths().fixed_prm_dir, kAnnotStandardFile); }

}  // namespace

void annot_alert(int kind, const char* message, const char* detail, const PlacementDesc* placement) {
  app_commands().mAlert(kind, message, detail, placement ? placement->window : nullptr);
}

bool annot_is_from_ambrova(const char* name) {
  if (!name) return false;
  char lower[kMarkerBuffer], marker[kMarkerBuffer];
  str_lower_copy(lower, sizeof lower, name);
  str_lower_copy(marker, sizeof marker, kAnnotAmbrovaMarker);
  return std::strstr(lower, marker) != nullptr;
}

const char* annot_ambrova_category_name(int index) {
  return index >= 0 && index < kAmbrovaCategoryCount ? kAmbrovaCategories[index].name : nullptr;
}

int32_t annot_ambrova_category_kind(int index) {
  return index == 0 || index == 5 ? ANNOT_KIND_OPEN_URL : ANNOT_KIND_TEXT;
}

const char* annot_kind_name(int32_t kind) {
  switch (kind) {
    case ANNOT_KIND_TEXT: return "text";
    case ANNOT_KIND_RICH_TEXT: return "richText";
    case ANNOT_KIND_LIST: return "listAnnot";
    case ANNOT_KIND_OPEN_URL: return "openURL";
    case ANNOT_KIND_OPEN_FILE: return "openFile";
    default: return "Unknown";
  }
}

// ---------------------------------------------------------------------------
// Entries.

CSpotAnnotation::CSpotAnnotation(CSpotAnnotStore* store, int32_t key, int32_t spotIndex)
    : m_store(store), m_key(key), m_spotnum(spotIndex) {
  if (!store) throw CTLException(kAnnotTag);
}

CSpotAnnotation::CSpotAnnotation(CSpotAnnotStore* store) : m_store(store) {
  if (!store) throw CTLException(kAnnotTag);
}

CSpotAnnotation::~CSpotAnnotation() {
  if (m_text) mm_free(m_store->mHeap(), m_text, kAnnotTag);
}

std::string CSpotAnnotation::mGetText() const { return m_text ? m_text : ""; }

void CSpotAnnotation::mSetText(const std::string& text) { mSetText(text.c_str()); }

void CSpotAnnotation::mSetText(const char* text) {
  m_flags |= ANNOT_CHANGED;
  if (!text) {
    mFreeText();
    return;
  }
  // A source in the same heap could move under the copy: it is copied out
  // first.
  const mm_heap* heap = m_store->mHeap();
  std::string copy;
  if (heap->base && text >= heap->base && text < heap->base + heap->size) {
    copy = text;
    text = copy.c_str();
  }
  char* made = mm_strdup(m_store->mHeap(), m_text, text, kAnnotTag);
  if (!made) throw CTLException(kAnnotTag);
  m_text = made;
}

void CSpotAnnotation::mFreeText() {
  if (m_text) m_text = static_cast<char*>(mm_free(m_store->mHeap(), m_text, kAnnotTag));
  m_flags |= ANNOT_CHANGED;
}

bool CSpotAnnotation::mTextDiffers(const char* text) const {
  if (is_blank(m_text) && is_blank(text)) return false;
  return std::strcmp(m_text ? m_text : "", text ? text : "") != 0;
}

std::string CSpotAnnotation::mGetQuotedText() const {
  if (is_blank(m_text)) return {};
  std::string out(m_text);
  std::replace(out.begin(), out.end(), '"', '\'');
  return out;
}

void CSpotAnnotation::mRebase(std::ptrdiff_t distance) {
  if (m_text) m_text += distance;
}

// ---------------------------------------------------------------------------
// Categories.

void CSpotAnnotCategory::mMakeList() {
  if (!m_store) throw CTLException(kAnnotTag);
  m_annotList = std::make_unique<mm_vector<CSpotAnnotation*>>(m_store->mHeap(), 0);
  m_store->m_madeCategories.push_back(this);
}

CSpotAnnotCategory::CSpotAnnotCategory(CSpotAnnotStore* store, const char* name, uint8_t flags)
    : m_store(store), m_flags(flags) {
  mMakeList();
  mSetName(name);
}

CSpotAnnotCategory::CSpotAnnotCategory(CSpotAnnotStore* store, const char* name, const char* description,
                                       uint8_t flags)
    : CSpotAnnotCategory(store, name, flags) {
  mSetDescription(description);
}

CSpotAnnotCategory::CSpotAnnotCategory(CSpotAnnotStore* store, const CSpotAnnotCategory& other)
    : m_store(store), m_type(other.m_type), m_text(other.m_text), m_flags(ANNOT_NOT_SAVED) {
  mMakeList();
}

CSpotAnnotCategory::CSpotAnnotCategory(CSpotAnnotStore* store) : m_store(store) { mMakeList(); }

CSpotAnnotCategory::~CSpotAnnotCategory() {
  for (CSpotAnnotation* entry : *m_annotList) delete entry;
  if (m_annotList->m_data) mm_free(m_store->mHeap(), m_annotList->m_data, kAnnotTag);
  auto& made = m_store->m_madeCategories;
  made.erase(std::remove(made.begin(), made.end(), this), made.end());
}

void CSpotAnnotCategory::mSetName(const char* name) { str_ncopy(m_text.name, name ? name : "", sizeof m_text.name); }

void CSpotAnnotCategory::mSetDescription(const char* description) {
  str_ncopy(m_text.desc, description ? description : "", sizeof m_text.desc);
}

CSpotAnnotation* CSpotAnnotCategory::mFindAnnotation(int64_t key) {
  for (CSpotAnnotation* entry : *m_annotList)
    if (entry->m_key == key) return entry;
  return nullptr;
}

const CSpotAnnotation* CSpotAnnotCategory::mFindAnnotation(int64_t key) const {
  return const_cast<CSpotAnnotCategory*>(this)->mFindAnnotation(key);
}

bool CSpotAnnotCategory::mEntryText(int64_t spotKey, std::string* text) const {
  const CSpotAnnotation* entry = mFindAnnotation(spotKey);
  if (!entry) return false;
  if (text) *text = entry->mGetText();
  return true;
}

CSpotAnnotation* CSpotAnnotCategory::mLongestEntry() const {
  CSpotAnnotation* longest = nullptr;
  std::size_t length = 0;
  for (CSpotAnnotation* entry : *m_annotList) {
    const std::size_t n = entry->m_text ? std::strlen(entry->m_text) : 0;
    if (n > length) {
      length = n;
      longest = entry;
    }
  }
  return longest;
}

std::string CSpotAnnotCategory::mLongestEntryText() const {
  const CSpotAnnotation* entry = mLongestEntry();
  return entry ? entry->mGetText() : std::string();
}

void CSpotAnnotCategory::mAppend(std::unique_ptr<CSpotAnnotation> entry) {
  // Growing the list may move the heap; the entry's text moves with it,
  // but the entry is not in the list yet when the heap's owner rebases.
  const char* before = m_store->mHeap()->base;
  m_annotList->mAppend(entry.get());
  const char* after = m_store->mHeap()->base;
  if (after != before) entry->mRebase(after - before);
  entry.release();
  m_flags |= ANNOT_CHANGED;
}

void CSpotAnnotCategory::mSetAnnotation(int32_t key, int32_t spotIndex, const char* text) {
  auto entry = std::make_unique<CSpotAnnotation>(m_store, key, spotIndex);
  if (text) entry->mSetText(text);
  mAppend(std::move(entry));
}

void CSpotAnnotCategory::mSetAnnotation(int64_t key, int32_t spotIndex, const std::string& text) {
  // Spot keys are SSP numbers; no spot has a key beyond 32 bits.
  if (key < INT32_MIN || key > INT32_MAX) return;
  mSetAnnotation(int32_t(key), spotIndex, text.c_str());
}

std::vector<int64_t> CSpotAnnotCategory::mGetEntryKeys() const {
  std::vector<int64_t> keys;
  keys.reserve(m_annotList->size());
  for (const CSpotAnnotation* entry : *m_annotList) keys.push_back(entry->m_key);
  return keys;
}

void CSpotAnnotCategory::mAddAnnotationForSpot(int32_t key, const char* text) {
  mSetAnnotation(key, m_store->mGetSpotIndex(key), text);
}

void CSpotAnnotCategory::mDeleteAnnotation(int32_t key) {
  for (CSpotAnnotation*& entry : *m_annotList) {
    if (entry->m_key != key) continue;
    CSpotAnnotation* gone = entry;
    m_annotList->mRemove(&entry);
    delete gone;
    m_flags |= ANNOT_CHANGED;
    return;
  }
}

void CSpotAnnotCategory::mDeleteAllAnnotations() {
  for (CSpotAnnotation* entry : *m_annotList) delete entry;
  m_annotList->m_count = 0;
  m_flags |= ANNOT_CHANGED;
}

void CSpotAnnotCategory::mClearFlags(uint8_t bits) {
  m_flags &= uint8_t(~bits);
  for (CSpotAnnotation* entry : *m_annotList) entry->m_flags &= uint8_t(~bits);
}

bool CSpotAnnotCategory::mHasFlags(uint8_t bits) const {
  if (m_flags & bits) return true;
  for (const CSpotAnnotation* entry : *m_annotList)
    if (entry->m_flags & bits) return true;
  return false;
}

bool CSpotAnnotCategory::mHasLink() const {
  return m_type == ANNOT_KIND_OPEN_URL && annot_has_link_template(m_text.name);
}

std::string CSpotAnnotCategory::mGetTitle(int nameWidth, int descWidth) const {
  char text[512];
  if (nameWidth > 0) {
    const int namePrecision = std::min(nameWidth, int(kAnnotNameBytes - 1));
    if (descWidth > 0)
      std::snprintf(text, sizeof text, "%-*.*s %-*.*s", nameWidth, namePrecision, m_text.name, descWidth,
                    std::min(descWidth, int(kAnnotDescBytes - 1)), m_text.desc);
    else
      std::snprintf(text, sizeof text, "%-*.*s %s", nameWidth, namePrecision, m_text.name, m_text.desc);
    return text;
  }
  if (descWidth > 0) std::snprintf(text, sizeof text, "%s/%.*s", m_text.name, descWidth, m_text.desc);
  else std::snprintf(text, sizeof text, "%s/%s", m_text.name, m_text.desc);
  return text;
}

void CSpotAnnotCategory::mTrimExtension() {
  const char* p = m_text.opfile_ext;
  while (*p == '.') ++p;
  std::memmove(m_text.opfile_ext, p, std::strlen(p) + 1);
}

void CSpotAnnotCategory::mRebase(std::ptrdiff_t distance, void* newBase, void* oldBase) {
  m_annotList->mRebase(newBase, oldBase);
  for (CSpotAnnotation* entry : *m_annotList) entry->mRebase(distance);
}

// ---------------------------------------------------------------------------
// The store.

CSpotAnnotStore::CSpotAnnotStore(MatchSet* matchSet) : m_experiment(matchSet) {
  m_master = matchSet ? matchSet->mGetGelSpots(0) : nullptr;
  if (!m_master) throw CTLException(kAnnotTag);
  const std::string name = matchSet->m_item ? matchSet->m_item->mName() : std::string(kAnnotHeapAuxName);
  if (mm_setup(&m_heap, name.c_str(), kAnnotHeapAuxName, kAnnotHeapBytes, &CSpotAnnotStore::sOnHeapMoved, this) != 0)
    throw CTLException("Unable to setup annot heap.");
  try {
    m_categories = std::make_unique<mm_vector<CSpotAnnotCategory*>>(&m_heap, 0);
  } catch (...) {
    mm_destroy(&m_heap);
    throw;
  }
}

CSpotAnnotStore::~CSpotAnnotStore() {
  mFreeCategories();
  m_categories.reset();
  mm_destroy(&m_heap);
}

void CSpotAnnotStore::sOnHeapMoved(void* self, void* newBase, void* oldBase) {
  static_cast<CSpotAnnotStore*>(self)->mOnHeapMoved(newBase, oldBase);
}

void CSpotAnnotStore::mOnHeapMoved(void* newBase, void* oldBase) {
  const std::ptrdiff_t distance = static_cast<char*>(newBase) - static_cast<char*>(oldBase);
  if (m_categories) m_categories->mRebase(newBase, oldBase);
  // Every category of the store, also those not (or not yet) in its list:
  // one being read, or being added while the list grows.
  for (CSpotAnnotCategory* category : m_madeCategories) category->mRebase(distance, newBase, oldBase);
}

void CSpotAnnotStore::mFreeCategories() {
  if (!m_categories) return;
  for (CSpotAnnotCategory* category : *m_categories) delete category;
  m_categories->m_count = 0;
}

void CSpotAnnotStore::mAdoptCategories(std::vector<std::unique_ptr<CSpotAnnotCategory>> categories) {
  mFreeCategories();
  m_categories->mReserve(uint32_t(categories.size()));
  for (auto& category : categories) {
    m_categories->mAppend(category.get());
    category.release();
  }
}

std::vector<std::string> CSpotAnnotStore::mCategoryNames() const {
  std::vector<std::string> names;
  for (const CSpotAnnotCategory* category : *m_categories) names.push_back(category->m_text.name);
  return names;
}

CSpotAnnotCategory* CSpotAnnotStore::mFindCategory(const char* name) const {
  if (!name) return nullptr;
  for (CSpotAnnotCategory* category : *m_categories)
    if (str_icmp(category->m_text.name, name) == 0) return category;
  return nullptr;
}

const ExperimentAnnotationCategory* CSpotAnnotStore::mFindCategory(const std::string& name) const {
  return mFindCategory(name.c_str());
}

bool CSpotAnnotStore::mContainsCategory(const CSpotAnnotCategory* category) const {
  return category && std::find(m_categories->begin(), m_categories->end(), category) != m_categories->end();
}

bool CSpotAnnotStore::mHasAnnotationFor(int64_t spotKey) const {
  for (const CSpotAnnotCategory* category : *m_categories)
    if (category->mFindAnnotation(spotKey)) return true;
  return false;
}

void CSpotAnnotStore::mSortCategories() {
  std::stable_sort(m_categories->begin(), m_categories->end(), [](const CSpotAnnotCategory* a, const CSpotAnnotCategory* b) {
    return str_icmp(a->m_text.name, b->m_text.name) < 0;
  });
}

CSpotAnnotCategory* CSpotAnnotStore::mAppendCategory(std::unique_ptr<CSpotAnnotCategory> category) {
  CSpotAnnotCategory* made = category.get();
  m_categories->mAppend(made);
  category.release();
  mSortCategories();
  m_changed = true;
  return made;
}

CSpotAnnotCategory* CSpotAnnotStore::mAddCategory(const char* name, uint8_t flags) {
  return mAppendCategory(std::make_unique<CSpotAnnotCategory>(this, name, flags));
}

CSpotAnnotCategory* CSpotAnnotStore::mAddCategory(const char* name, const char* description, uint8_t flags) {
  return mAppendCategory(std::make_unique<CSpotAnnotCategory>(this, name, description, flags));
}

CSpotAnnotCategory* CSpotAnnotStore::mAddCategoryCopy(const CSpotAnnotCategory& other) {
  return mAppendCategory(std::make_unique<CSpotAnnotCategory>(this, other));
}

void CSpotAnnotStore::mRemoveCategory(CSpotAnnotCategory* category) {
  for (CSpotAnnotCategory*& slot : *m_categories) {
    if (slot != category) continue;
    m_categories->mRemove(&slot);
    delete category;
    m_changed = true;
    return;
  }
}

bool CSpotAnnotStore::mDeleteCategory(CSpotAnnotCategory* category, const PlacementDesc* placement) {
  if (!mContainsCategory(category)) return false;
  const std::string message = formatted("Delete category '%s'?\n", category->mGetTitle(0, 0).c_str());
  const int entries = category->mGetEntryCount();
  char detail[256];
  if (entries == 0)
    std::snprintf(detail, sizeof detail, "There are no annotation entries in this category.\n\nThis can not be undone!");
  else if (entries == 1)
    std::snprintf(detail, sizeof detail, "There is 1 annotation entry in this category.\n\nThis can not be undone!");
  else
    std::snprintf(detail, sizeof detail, "There are %d annotation entries in this category.\n\nThis can not be undone!",
                  entries);
  if (alert_query_yes_no(message.c_str(), detail, 0, placement) != 0) return false;
  mDeleteCategoryAndFile(category);
  return true;
}

void CSpotAnnotStore::mDeleteCategoryAndFile(CSpotAnnotCategory* category) {
  if (!mContainsCategory(category)) return;
  category->mDeleteOldFile(m_experiment->m_dataDirectory);
  mRemoveCategory(category);
}

CSpotAnnotCategory* CSpotAnnotStore::mAddCategoryDialog(const PlacementDesc* placement) {
  auto category = std::make_unique<CSpotAnnotCategory>(this, "", ANNOT_CREATING);
  category->mEditDialog("Add", placement);
  // Done always leaves a name, which clears the mark.
  if (category->m_flags & ANNOT_CREATING) return nullptr;
  const std::string name = category->m_text.name;
  CSpotAnnotCategory* added = mAppendCategory(std::move(category));
  if (Wsitem* item = m_experiment->m_item)
    item->mAuditEntry(kAuditText, kAnnotAuditCategory, {"Add new Category: " + name});
  return added;
}

bool CSpotAnnotStore::mEditCategoryDialog(CSpotAnnotCategory* category, const PlacementDesc* placement) {
  if (!mContainsCategory(category)) return false;
  const bool done = category->mEditDialog("Edit", placement);
  if (done && m_experiment->m_item)
    m_experiment->m_item->mAuditCommand(kAnnotManagerCommand, kAnnotAuditCategory,
                                        {std::string("Edit Category: ") + category->m_text.name});
  mSortCategories();
  return done;
}

CSpotAnnotCategory* CSpotAnnotStore::mChooseCategory(const char* actionWord, const PlacementDesc* placement) {
  const bool action = actionWord && *actionWord;
  if (mCount() == 0) {
    const std::string message = action ? formatted("No annotations to %s", actionWord) : "No annotations to select";
    annot_alert(ALERT_ALERT, message.c_str(), nullptr, placement);
    return nullptr;
  }
  if (mCount() == 1) return mCategoryAt(0);
  const std::string message =
      action ? formatted("Select annotation category to %s", actionWord) : "Select annotation category";
  CAlertPanel alert(message.c_str(), ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(mCategoryNames(), kChooseRows, kChooseWidth);
  const int chosen = alert.mRun();
  if (chosen < 0 || chosen >= mCount()) return nullptr;
  return mCategoryAt(chosen);
}

void CSpotAnnotStore::mCopyCategory(const char* fromName, const char* toName) {
  CSpotAnnotCategory* from = mFindCategory(fromName);
  if (!from || mFindCategory(toName)) return;
  CSpotAnnotCategory* to = mAddCategory(toName, 0);
  // Indexes, since adding entries may move the heap under the source's.
  for (int i = 0; i < from->mCount(); ++i) {
    const CSpotAnnotation* entry = from->mEntryAt(i);
    to->mSetAnnotation(entry->m_key, entry->m_spotnum, entry->mGetText().c_str());
  }
}

CSpotAnnotCategory* CSpotAnnotStore::mGetAmbrovaCategory(int index) const {
  const char* name = annot_ambrova_category_name(index);
  return name ? mFindCategory(name) : nullptr;
}

CSpotAnnotation* CSpotAnnotStore::mGetProteinName(int32_t key) const {
  CSpotAnnotCategory* category = mGetProteinNameCategory();
  return category ? category->mFindAnnotation(key) : nullptr;
}

std::string CSpotAnnotStore::mGetProteinNameText(int32_t key) const {
  const CSpotAnnotation* entry = mGetProteinName(key);
  return entry ? entry->mGetText() : "unknown";
}

void CSpotAnnotStore::mBuildLookup() {
  m_sspLookup.clear();
  if (m_master->sspnum)
    for (int i = 0; i < m_master->totspots; ++i) {
      const int32_t ssp = m_master->sspnum[i];
      if (ssp > 0 && ssp < kAnnotMaxSpotKey) m_sspLookup.emplace(ssp, i);
    }
  m_lookupBuilt = true;
}

int32_t CSpotAnnotStore::mGetSpotIndex(int32_t key) {
  if (key < 0 || key > kAnnotMaxSpotKey) return -1;
  if (!m_lookupBuilt) mBuildLookup();
  auto found = m_sspLookup.find(key);
  return found == m_sspLookup.end() ? -1 : found->second;
}

void CSpotAnnotStore::mRefreshSpotKeys() {
  for (CSpotAnnotCategory* category : *m_categories)
    for (CSpotAnnotation* entry : *category->m_annotList)
      if (entry->m_spotnum >= 0 && entry->m_spotnum < m_master->totspots)
        entry->m_key = m_master->sspnum ? m_master->sspnum[entry->m_spotnum] : 0;
}

void CSpotAnnotStore::mMarkAnnotatedSpots(CSpotAnnotCategory* category, bool clearFirst) {
  if (clearFirst) m_master->mClearSetBits(kAnnotatedBits);
  if (!category) return;
  mBuildLookup();
  for (const CSpotAnnotation* entry : *category->m_annotList) {
    const int32_t index = mGetSpotIndex(entry->m_key);
    if (index >= 0 && index < m_master->totspots) m_master->mSetSpotFlags(index, kAnnotatedBit);
  }
  m_sspLookup.clear();
  m_lookupBuilt = false;
}

void CSpotAnnotStore::mMarkSpots(GelSpots* master, uint32_t bit) {
  if (master != m_master) return;
  mBuildLookup();
  for (const CSpotAnnotCategory* category : *m_categories)
    for (const CSpotAnnotation* entry : *category->m_annotList) {
      const int32_t index = mGetSpotIndex(entry->m_key);
      if (index >= 0 && index < m_master->totspots) m_master->mSetSpotFlags(index, bit);
    }
  m_sspLookup.clear();
  m_lookupBuilt = false;
}

bool CSpotAnnotStore::mIsChanged() const {
  if (m_changed) return true;
  for (const CSpotAnnotCategory* category : *m_categories)
    if (category->mHasFlags(kAnnotUnsavedBits)) return true;
  return false;
}

void CSpotAnnotStore::mAddStandardCategories(const PlacementDesc* placement) {
  plat::StdioFile file = plat::openStdio(standard_file_path().c_str(), "r");
  if (!file) {
    const std::string detail = alert_system_error_detail("Error reading 'fixed.prm/annotcat.txt'", std::strerror(errno));
    annot_alert(ALERT_ALERT, "Unable to add annotation categories.", detail.c_str(), placement);
    return;
  }
  char line[kStandardLineBytes];
  while (std::fgets(line, sizeof line, file.get())) {
    std::string name, description;
    if (!parse_standard_line(line, &name, &description)) continue;
    // The category keeps 24 characters of the name: that is the name looked
    // for, or a long line would add one more category each time.
    const std::string kept = name.substr(0, kAnnotNameBytes - 1);
    if (mFindCategory(kept.c_str())) continue;
    mAddCategory(kept.c_str(), description.c_str(), ANNOT_NOT_SAVED);
    skel_msgf("Added category '%s'", kept.c_str());
  }
  if (Wsitem* item = m_experiment->m_item)
    item->mAuditEntry(kAuditText, kAnnotAuditCategory, {"Add standard spot categories"});
  skel_msg("Standard annotation categories added");
}

bool CSpotAnnotStore::mHasStandardCategories() const {
  plat::StdioFile file = plat::openStdio(standard_file_path().c_str(), "r");
  if (!file) return false;
  char line[kStandardLineBytes];
  while (std::fgets(line, sizeof line, file.get())) {
    std::string name, description;
    if (!parse_standard_line(line, &name, &description)) continue;
    if (!mFindCategory(name.substr(0, kAnnotNameBytes - 1).c_str())) return false;
  }
  return true;
}

CSpotAnnotStore* annot_store_of(MatchSet* experiment) {
  return experiment ? dynamic_cast<CSpotAnnotStore*>(experiment->mGetAnnotationStore()) : nullptr;
}
