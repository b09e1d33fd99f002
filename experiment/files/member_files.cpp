// Loading the files of an experiment's members and locating the ones that
// moved.
#include "experiment/files/member_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_encoding.h"
#include "window/services/command_services.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/missing_file_locator.h"
#include "workset/items/open_errors.h"
#include "workset/items/tree_walk.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

constexpr const char* kMemberTag = "MatchSet";
// Members of a higher-level experiment are experiments of this level.
constexpr int16_t kMsetHigherLevel = 2;
constexpr std::size_t kPatternSize = 600;

// Whether the member's files are the experiment's own, kept in its data
// directory: the master's always, the members' when they are private.
bool owned_by_experiment(const MatchSet& set, int number) {
  return !set.m_dataDirectory.empty() && (number == 0 || set.m_membersPrivate);
}

// A file of the experiment's own read from outside its data directory (from
// the experiment it was copied from, or one the user chose): it is read
// whole and becomes a new file of the data directory at the next save, so
// that the file it came from is never written.
void adopt_into_data_directory(Wsitem* item, const std::string& data) {
  item->mReadIntoMemory();
  item->mSetDirectory(data);
  item->mMarkUnsaved(false);
}

// Why a file of the kind cannot even be identified; empty when it is not
// there or is one of the kind (of whatever id).
std::string header_damage(const std::string& path, int32_t type) {
  if (path.empty() || !file_exists(path.c_str()) || file_is_directory(path.c_str())) return {};
  std::string dir, name;
  path_split_std(path, dir, name);
  const DetectResult r = ws_detect_file_type(dir.c_str(), name.c_str());
  if (r.type == type && r.image_id != 0) return {};
  std::error_code ec;
  return std::filesystem::file_size(path, ec) == 0 && !ec ? "the file is empty" : "its header cannot be read";
}


std::string folder_of(const std::string& path) {
  std::string dir, name;
  path_split_std(path, dir, name);
  return dir;
}

std::string name_of(const std::string& path) {
  std::string dir, name;
  path_split_std(path, dir, name);
  return name;
}

[[noreturn]] void internal_error() { throw CTLException(kMemberTag); }

// The item of a kind already open for a path (any subtype), or null.
Wsitem* open_item_by_path(int32_t type, const std::string& path) {
  if (path.empty()) return nullptr;
  return ws_find(ws_root_item(), false, [&](const Wsitem* i) {
    return i->mType() == type && !(i->mGetFlagWord() & WS_TEMPORARY) && i->mGetFullPath() == path;
  });
}

// The item of a kind already open with a data id, or null.
Wsitem* open_item_by_id(int32_t type, uint64_t id) {
  if (int64_t(id) <= 0) return nullptr;
  return ws_root_item()->mFindByImageId(id, type, nullptr);
}

// The stored ids of a member's files: those of the loaded data first.
uint64_t stored_gsp_id(const MatchSetMember& m) { return m.m_gsp ? uint64_t(m.m_gsp->m_gspId) : m.m_gspId; }
uint64_t stored_gim_id(const MatchSetMember& m) { return m.m_gim ? uint64_t(m.m_gim->h.m_gimId) : m.m_gimId; }
uint64_t stored_scan_id(const MatchSetMember& m) { return m.m_scan ? uint64_t(m.m_scan->h.m_scnId) : m.m_scnId; }

// A member item's subtype; the file keeps its own name and extension.
void set_member_subtype(Wsitem* item, int16_t subtype, bool useOriginal) {
  const std::string file = item->mGetFileName();
  if (useOriginal) item->mSetFlags(WS_USE_ORIG);
  item->mSetSubtype(subtype);
  if (item->mGetFileName() != file) item->mSetFileName(file);
}

int16_t subtype_of_file(int32_t type, const std::string& name) {
  WsTypePair kind = ws_type_from_file_name(name);
  return kind.type == type ? kind.subtype : 0;
}

// '*' matches any run of characters.
bool star_match(const char* pattern, const char* text) {
  if (!*pattern) return !*text;
  if (*pattern == '*') {
    while (*pattern == '*') ++pattern;
    if (!*pattern) return true;
    for (; *text; ++text)
      if (star_match(pattern, text)) return true;
    return false;
  }
  return *text == *pattern && star_match(pattern + 1, text + 1);
}

// The name the file item of a kind derived from the gel spots item would
// have, when that file is in the directory.
std::string related_name(int32_t type, int16_t subtype, const Wsitem* spots, const std::string& directory) {
  std::unique_ptr<WsFileItem> related = mset_related_file_item(type, subtype, spots);
  const std::string name = related ? related->mGetFileName() : std::string();
  if (!name.empty() && file_exists(path_join(directory, name).c_str())) return name;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

bool mset_file_has_id(const std::string& path, int64_t id) {
  if (path.empty() || !file_exists(path.c_str()) || file_is_directory(path.c_str())) return false;
  if (id == 0) return true;
  const std::string dir = folder_of(path), name = name_of(path);
  return int64_t(ws_detect_file_type(dir.c_str(), name.c_str()).image_id) == id;
}

namespace {

// The names of the regular files of a directory (as far as it can be read).
std::vector<std::string> regular_files_of(const std::string& directory) {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) names.push_back(it->path().filename().string());
  }
  return names;
}

// mset_find_single_file over names read before.
bool single_match(char* output, std::size_t size, const std::vector<std::string>& names, const std::string& pattern) {
  std::vector<std::string> matches;
  for (const std::string& name : names)
    if (star_match(pattern.c_str(), name.c_str())) matches.push_back(name);
  std::sort(matches.begin(), matches.end());
  if (!matches.empty() && output && size > matches.front().size()) std::snprintf(output, size, "%s", matches.front().c_str());
  return matches.size() == 1;
}

}  // namespace

bool mset_find_single_file(char* output, std::size_t size, const std::string& directory, const std::string& pattern) {
  return single_match(output, size, regular_files_of(directory), pattern);
}

void mset_version_pattern(char* output, std::size_t size, int32_t type, int16_t subtype, const Wsitem* spotsItem,
                          bool plain) {
  if (!output || size == 0) return;
  const char* ext = ws_type_extension(type, subtype);
  const std::string name = spotsItem ? text_to_utf8(spotsItem->mName()) : std::string();
  const int version = spotsItem ? spotsItem->mVersion() : 1;
  std::snprintf(output, size, plain ? "%s*%d*%s" : "%s*v%d*%s", name.c_str(), version, ext ? ext : "");
}

std::unique_ptr<WsFileItem> mset_related_file_item(int32_t type, int16_t subtype, const Wsitem* parent) {
  return std::make_unique<WsFileItem>(type, subtype, parent, 0u);
}

// ---------------------------------------------------------------------------
// Loading a member

namespace {
// Reads the pixels of a member's gel image (or scan); a file of the
// experiment's own that cannot be read is set aside and the member goes on
// without it.
void load_member_image(MatchSet& set, int number, bool scan);
}  // namespace

int MatchSet::mLoadMember(int number, bool interactive, bool locate) {
  MatchSetMember* m = mGetMember(number);
  if (!m_item || !m) internal_error();
  try {
    if (!m->m_childMsetPathname.empty()) {
      mOpenChildExperiment(number);
      MatchSet* child = m->m_childMset;
      if (!child) internal_error();
      if (!child->m_master || !child->m_master->m_gspItem) {
        const std::string text = "Child MatchSet '" + m->m_childMsetPathname + "' has no Master image.\n" +
                                 "Open it directly and create the Master image.\n";
        throw CTLWorksetException(text.c_str(), WS_ERR_GENERAL);
      }
      m->mSetGspItem(child->m_master->m_gspItem);
    } else {
      const bool hasSpots = !m->mGetGspPath().empty();
      if (hasSpots) {
        const int r = mOpenMemberSpots(number, interactive, locate);
        if (r != MSET_LOCATE_FOUND) return r;
        if (!m->m_gspItem) internal_error();
      } else if (m->mGetScanPath().empty()) {
        throw CTLWorksetException("Internal error.", WS_ERR_GENERAL);
      }
      if (!hasSpots || (number != 0 && m_treelevel < kMsetHigherLevel)) {
        if (hasSpots) mOpenMemberGelImage(number, true);
        // Without gel spots the scan is the member.
        mOpenMemberScan(number, hasSpots);
        mCheckMemberNames(m);
      }
    }
    if ((m->m_childItem || !m->mGetGspPath().empty()) && !m->m_gsp) internal_error();
    if (m_treelevel < kMsetHigherLevel && number != 0) {
      if (m->m_scanItem && m->m_scan) load_member_image(*this, number, true);
      if (m->m_gimItem && m->m_gim) load_member_image(*this, number, false);
      if (m->m_gspItem) m->m_gspItem->mLoadData();
    }
    return MSET_LOCATE_FOUND;
  } catch (...) {
    mReleaseMember(number);
    throw;
  }
}

void MatchSet::mReleaseMember(int number) {
  MatchSetMember* m = mGetMember(number);
  if (!m) return;
  Wsitem* child = m->m_childItem;
  // The gel spots of a member experiment are its master's: they go with it.
  auto inChild = [child](const Wsitem* item) {
    for (const Wsitem* p = item; p && child; p = p->mGetParent())
      if (p == child) return true;
    return false;
  };
  Wsitem* spots = m->m_gspItem;
  Wsitem* image = m->m_gimItem;
  Wsitem* scan = m->m_scanItem;
  // The member keeps its paths and ids: it is written back as it was read.
  m->m_gspItem = nullptr;
  m->m_gsp = nullptr;
  if (spots && !inChild(spots)) ws_delete_item(spots);
  m->m_gimItem = nullptr;
  m->m_gim = nullptr;
  if (image) ws_delete_item(image);
  m->m_scanItem = nullptr;
  m->m_scan = nullptr;
  if (scan) ws_delete_item(scan);
  m->m_childItem = nullptr;
  m->m_childMset = nullptr;
  if (child) ws_delete_item(child);
  mMembersChanged();
}

// ---------------------------------------------------------------------------
// Gel spots

int MatchSet::mOpenMemberSpots(int number, bool interactive, bool locate) {
  MatchSetMember* m = mGetMember(number);
  if (!m) internal_error();
  const int r = mOpenMemberSpotsItem(number, interactive, locate);
  if (r != MSET_LOCATE_FOUND) return r;
  WsGspFileItem* item = m->m_gspItem;
  if (!item || !item->mGetGelSpots()) internal_error();
  const bool master = number == 0 || m_treelevel >= kMsetHigherLevel;
  set_member_subtype(item, master ? GSP_SUB_MASTER : GSP_SUB_IN_EXPERIMENT, !master);
  item->mAttachTo(m_item, false);
  // Files of the first format versions are written again at the next save.
  if (m_desc_ver < 2.0f) item->mSetFlags(WS_MOD_DATA);
  item->mSetItemKey(number);
  return MSET_LOCATE_FOUND;
}

int MatchSet::mOpenMemberSpotsItem(int number, bool interactive, bool locate) {
  MatchSetMember* m = mGetMember(number);
  if (!m || m->mGetGspPath().empty()) internal_error();
  const uint64_t stored = stored_gsp_id(*m);
  const bool owned = owned_by_experiment(*this, number);
  if (locate) {
    // Members of the old descriptors carry no id: they are looked for by
    // name.
    if ((number != 0 && !m_membersPrivate) || stored == 0) {
      const int r = mLocateMemberSpots(number, interactive);
      if (r != MSET_LOCATE_FOUND) return r;
    } else {
      const std::string inDataDir =
          m_dataDirectory.empty() ? std::string() : mset_data_file_path(m_dataDirectory, m->mGetGspPath());
      if (!inDataDir.empty() && mset_file_has_id(inDataDir, int64_t(stored))) {
        m->mSetGspPath(inDataDir);
      } else {
        const std::string damage = header_damage(inDataDir, WS_KIND_GAUSSIAN);
        const int r = damage.empty() ? mLocateMemberSpotsById(number) : mSettleDamagedSpots(number, inDataDir, damage);
        if (r != MSET_LOCATE_FOUND) return r;
      }
    }
  }
  const std::string path = m->mGetGspPath();
  const bool master = number == 0 || m_treelevel >= kMsetHigherLevel;
  const uint16_t options = master ? uint16_t(kGspOptionNoGelRecord) : uint16_t(0);
  std::unique_ptr<Wsitem> item;
  try {
    item.reset(gsp_item_open_with(subtype_of_file(WS_KIND_GAUSSIAN, name_of(path)), folder_of(path).c_str(),
                                  name_of(path).c_str(), options));
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException& e) {
    // A file of the experiment's own that cannot be read is set aside; a
    // copy of it elsewhere may stand in.
    if (!owned || !locate || stored == 0 || folder_of(path) != m_dataDirectory) throw;
    const int r = mSettleDamagedSpots(number, path, e.text());
    return r != MSET_LOCATE_FOUND ? r : mOpenMemberSpotsItem(number, interactive, false);
  }
  auto* spots = dynamic_cast<WsGspFileItem*>(item.get());
  if (!spots || !spots->mGetGelSpots()) internal_error();
  // A file that replaced the one the lists were made for takes none of
  // them: they go while the member still carries the old id.
  if (stored != 0 && stored != uint64_t(spots->mGetGelSpots()->m_gspId)) {
    mDropMemberMatchLists(number);
    GelSpots* masterSpots = number != 0 ? mGetGelSpots(0) : nullptr;
    if (masterSpots && uint64_t(masterSpots->from_gsp_id) == stored) mSetMasterSourceId(kMsetMasterSourceReplaced);
  }
  if (owned && folder_of(path) != m_dataDirectory) {
    adopt_into_data_directory(spots, m_dataDirectory);
    m->mSetGspPath(spots->mGetFullPath());
    m_flags |= MSET_LAYOUT_CHANGED;
  }
  item.release();
  m->mSetGspItem(spots);
  return MSET_LOCATE_FOUND;
}

namespace {

// The file of the member's gel image (scan) derived from its gel spots item:
// the related item's default names, then exactly one file of the version
// patterns; empty when none. first gets the first candidate's name.
std::string derived_image_file(const Wsitem* spots, bool scan, std::string* first) {
  const std::string dir = spots->mGetDirectory();
  struct Try {
    int16_t subtype;
    bool plain;
  };
  const int32_t type = scan ? WS_KIND_SCAN : WS_KIND_FILTERED;
  const std::vector<int16_t> related = scan ? std::vector<int16_t>{2} : std::vector<int16_t>{2, 0};
  const std::vector<Try> patterns = scan ? std::vector<Try>{{2, false}, {2, true}}
                                         : std::vector<Try>{{2, false}, {0, false}, {2, true}, {0, true}};
  for (int16_t subtype : related) {
    if (first->empty()) {
      std::unique_ptr<WsFileItem> item = mset_related_file_item(type, subtype, spots);
      *first = item->mGetFileName();
    }
    if (std::string name = related_name(type, subtype, spots, dir); !name.empty()) return path_join(dir, name);
  }
  // The folder is read once for all the patterns: it may hold the files of
  // hundreds of members, each of which comes here.
  const std::vector<std::string> names = regular_files_of(dir);
  for (const Try& t : patterns) {
    char pattern[kPatternSize], name[kPatternSize] = {};
    mset_version_pattern(pattern, sizeof pattern, type, t.subtype, spots, t.plain);
    if (single_match(name, sizeof name, names, pattern)) return path_join(dir, name);
  }
  return {};
}

}  // namespace

namespace {

// The folders the locator searches for a member's file, in their order. A
// file of the experiment's own is looked for in its data directory first;
// the folder its stored path names is another experiment's (the one this
// was copied from) unless it is the data directory.
void add_member_folders(MissingFileLocator& locator, const MatchSet& set, int number, const std::string& stored,
                        bool spotsFolder, const MatchSetMember* m) {
  const bool owned = owned_by_experiment(set, number);
  if (owned) locator.mAddSearchDirectory(set.m_dataDirectory);
  if (!stored.empty()) locator.mAddSearchDirectory(folder_of(stored), !owned || folder_of(stored) == set.m_dataDirectory);
  if (set.m_item) locator.mAddSearchDirectory(set.m_item->mGetDirectory());
  locator.mAddSearchDirectory(set.m_dataDirectory);
  // Where the user found the last file; for a file of the experiment's
  // own that is another experiment's folder, offered only.
  locator.mAddSearchDirectory(set.m_lastSearchFolder, !owned);
  if (spotsFolder && m && m->m_gspItem) locator.mAddSearchDirectory(m->m_gspItem->mGetDirectory());
}

// The folders a file of the experiment's own is looked for by its id in:
// the data directory, and the folder its stored path names (another
// experiment's unless it is the data directory).
void add_id_folders(MissingFileLocator& locator, const MatchSet& set, const std::string& stored) {
  locator.mAddSearchDirectory(set.m_dataDirectory);
  if (!stored.empty()) locator.mAddSearchDirectory(folder_of(stored), folder_of(stored) == set.m_dataDirectory);
}

std::string member_warning(const char* format, const std::string& name) {
  std::vector<char> text(std::strlen(format) + name.size() + 1);
  std::snprintf(text.data(), text.size(), format, name.c_str());
  return text.data();
}

// The warning of the gel spots locator: the master's source first.
std::string spots_warning(const MatchSet& set, const MatchSetMember& m, uint64_t id, const char* format) {
  GelSpots* master = set.mGetGelSpots(0);
  if (master && id != 0 && uint64_t(master->from_gsp_id) == id) return kMsetMasterSourceWarning;
  return member_warning(format, m.m_name);
}

// What the gel spots locator answered; a file found elsewhere becomes the
// member's path, and its folder the next place to look.
int settle_located_spots(MatchSet& set, MatchSetMember& m, const MissingFileLocator& locator,
                         const std::string& found, const std::string& stored) {
  if (found.empty()) {
    if (locator.mWasSkipped()) return MSET_LOCATE_SKIP;
    if (locator.mWasRemoved()) return MSET_LOCATE_REMOVE;
    return MSET_LOCATE_NOT_FOUND;
  }
  if (found != stored) {
    set.m_flags |= MSET_LAYOUT_CHANGED;
    m.mSetGspPath(found);
    if (folder_of(found) != folder_of(stored) && folder_of(found) != set.m_dataDirectory)
      set.m_lastSearchFolder = folder_of(found);
  }
  return MSET_LOCATE_FOUND;
}

}  // namespace

int MatchSet::mLocateMemberSpots(int number, bool interactive) {
  MatchSetMember* m = mGetMember(number);
  if (!m) internal_error();
  const uint64_t id = stored_gsp_id(*m);
  const std::string path = m->mGetGspPath();
  if (id == 0 && path.empty()) internal_error();
  if (Wsitem* open = id ? open_item_by_id(WS_KIND_GAUSSIAN, id) : open_item_by_path(WS_KIND_GAUSSIAN, path)) {
    if (id) m->mRefreshGspRef(open);
    else m->mSetGspPath(path);
    return MSET_LOCATE_FOUND;
  }
  MissingFileLocator locator;
  add_member_folders(locator, *this, number, path, false, m);
  const bool offer = number != 0 && interactive;
  locator.mAllowSkip(offer);
  locator.mAllowRemove(offer);
  locator.mSetMismatchNote(spots_warning(*this, *m, id, kMsetUnmatchedWarningFormat));
  const std::string found = id ? locator.mLocateGaussianImage(path, id, number == 0, &m_alertPlacement)
                               : locator.mLocateGaussianImageByPath(path, &m_alertPlacement);
  return settle_located_spots(*this, *m, locator, found, path);
}

int MatchSet::mLocateMemberSpotsById(int number) {
  MatchSetMember* m = mGetMember(number);
  if (!m) internal_error();
  const uint64_t id = stored_gsp_id(*m);
  if (id == 0) internal_error();
  const std::string path = m->mGetGspPath();
  if (Wsitem* open = open_item_by_id(WS_KIND_GAUSSIAN, id)) {
    m->mRefreshGspRef(open);
    return MSET_LOCATE_FOUND;
  }
  MissingFileLocator locator;
  add_id_folders(locator, *this, path);
  locator.mAllowSkip(number != 0);
  locator.mAllowRemove(number != 0);
  locator.mSetMismatchNote(spots_warning(*this, *m, id, kMsetMatchingDeletedWarningFormat));
  const std::string found = locator.mLocateGaussianImage(path, id, number == 0, &m_alertPlacement);
  return settle_located_spots(*this, *m, locator, found, path);
}

int MatchSet::mSettleDamagedSpots(int number, const std::string& path, const std::string& reason) {
  MatchSetMember* m = mGetMember(number);
  if (!m) internal_error();
  std::string detail;
  bool moved = false;
  const std::string message = mset_damaged_text(path, reason, "", &detail, &moved);
  // Another copy of the same file may stand in (the experiment's folder, or
  // with the user's word the one it was copied from); nothing else is asked.
  MissingFileLocator locator;
  add_id_folders(locator, *this, m->mGetGspPath());
  locator.mSetMismatchNote(message + "\n" + detail + "\n\n");
  const std::string found = locator.mFind(WS_KIND_GAUSSIAN, stored_gsp_id(*m), path, &m_alertPlacement);
  if (!found.empty()) return settle_located_spots(*this, *m, locator, found, path);
  if (number == 0) throw CTLWorksetException((message + "\n" + detail + "\n").c_str(), WS_ERR_GENERAL);
  app_commands().mAlert(ALERT_ERROR, message.c_str(),
                        (detail + "\nThe member '" + m->m_name + "' is left out of the Experiment.").c_str(),
                        m_alertPlacement.window);
  return MSET_LOCATE_SKIP;
}

// ---------------------------------------------------------------------------
// Gel images and scans

namespace {

// A member's gel image or scan: its kind and what the member keeps of it.
// The two are found, located and opened alike.
struct MemberImage {
  MatchSetMember& m;
  bool scan;

  int32_t type() const { return scan ? WS_KIND_SCAN : WS_KIND_FILTERED; }
  std::string path() const { return scan ? m.mGetScanPath() : m.mGetGimPath(); }
  uint64_t id() const { return scan ? stored_scan_id(m) : stored_gim_id(m); }
  Wsitem* item() const { return scan ? static_cast<Wsitem*>(m.m_scanItem) : static_cast<Wsitem*>(m.m_gimItem); }
  void set_path(const std::string& p) const { scan ? m.mSetScanPath(p) : m.mSetGimPath(p); }
  void set_ref(const std::string& p, uint64_t i) const { scan ? m.mSetScanRef(p, i) : m.mSetGimRef(p, i); }
  void refresh(Wsitem* from) const { scan ? m.mRefreshScanRef(from) : m.mRefreshGimRef(from); }
  // Links the item (or the item's data, once it was read).
  void link(Wsitem* i) const {
    if (scan) m.mSetScanItem(static_cast<WsScnFileItem*>(i));
    else m.mSetGimItem(static_cast<WsGimFileItem*>(i));
  }
  std::unique_ptr<Wsitem> make(const std::string& p) const {
    const int16_t subtype = subtype_of_file(type(), name_of(p));
    if (scan) return std::make_unique<WsScnFileItem>(subtype, folder_of(p), name_of(p));
    auto item = std::make_unique<WsGimFileItem>(subtype, folder_of(p), name_of(p), 0u);
    set_member_subtype(item.get(), GIM_SUB_IN_EXPERIMENT, true);
    return item;
  }
};

// A gel image or scan of the experiment's own that cannot be read (why):
// named in one message and set aside. The member opens without it and
// keeps the file's path and id, so that the experiment still says which it
// was.
void drop_damaged_image(const MemberImage& image, const std::string& path, const std::string& why) {
  Wsitem* item = image.item();
  if (image.scan) {
    image.m.m_scanItem = nullptr;
    image.m.m_scan = nullptr;
  } else {
    image.m.m_gimItem = nullptr;
    image.m.m_gim = nullptr;
  }
  if (item) ws_delete_item(item);
  mset_report_damaged(path, why, "The member '" + image.m.m_name + "' opens without it.");
}

// Reads what a member's image item holds; false when it was a file of the
// experiment's own that cannot be read (dropped).
bool read_member_image(const MatchSet& set, int number, const MemberImage& image,
                       const std::function<void(Wsitem*)>& read) {
  Wsitem* item = image.item();
  const bool owned = owned_by_experiment(set, number) && folder_of(item->mGetFullPath()) == set.m_dataDirectory;
  // The reader's own reason goes into the one message of the file.
  std::unique_ptr<WsOpenErrorCapture> capture(owned ? new WsOpenErrorCapture : nullptr);
  try {
    read(item);
    return true;
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException& e) {
    if (!owned) throw;
    const std::string why = capture->reason().empty() ? std::string(e.text()) : capture->reason();
    capture.reset();
    drop_damaged_image(image, item->mGetFullPath(), why);
    return false;
  }
}

void load_member_image(MatchSet& set, int number, bool scan) {
  MatchSetMember* m = set.mGetMember(number);
  if (!m) internal_error();
  read_member_image(set, number, {*m, scan}, [](Wsitem* item) { item->mLoadData(); });
}

bool locate_member_image(MatchSet& set, int number, const MemberImage& image) {
  const uint64_t id = image.id();
  const std::string path = image.path();
  if (id == 0 && path.empty()) return false;
  if (Wsitem* open = id ? open_item_by_id(image.type(), id) : open_item_by_path(image.type(), path)) {
    if (id) image.refresh(open);
    else image.set_path(path);
    return true;
  }
  MissingFileLocator locator;
  add_member_folders(locator, set, number, path, true, &image.m);
  // A member goes on without its gel image or scan where the user skips
  // it (one that cannot go without fails as not found).
  locator.mAllowSkip(true);
  const PlacementDesc* placement = &set.m_alertPlacement;
  const std::string found = image.scan ? (id ? locator.mLocateScan(path, id, placement)
                                             : locator.mLocateScanByPath(path, placement))
                                       : (id ? locator.mLocateFilteredImage(path, id, placement)
                                             : locator.mLocateFilteredImageByPath(path, placement));
  if (found.empty()) return false;
  if (found != path) {
    if (id) image.set_ref(found, uint64_t(locator_file_id(image.type(), found)));
    else image.set_path(found);
    set.m_flags |= MSET_LAYOUT_CHANGED;
  }
  return true;
}

// Finds a member's gel image or scan file; empty when none. first gets the
// name the user is told of when nothing was found; *damaged is set when the
// experiment's own file was there but could not be read (it was reported).
std::string find_member_image(MatchSet& set, int number, const MemberImage& image, std::string* first,
                              bool* damaged) {
  const std::string stored = image.path();
  if (!stored.empty()) {
    *first = name_of(stored);
    if (set.m_membersPrivate && !set.m_dataDirectory.empty()) {
      const std::string inDataDir = mset_data_file_path(set.m_dataDirectory, stored);
      if (mset_file_has_id(inDataDir, int64_t(image.id()))) {
        image.set_path(inDataDir);
        return inDataDir;
      }
      if (const std::string why = header_damage(inDataDir, image.type()); !why.empty()) {
        drop_damaged_image(image, inDataDir, why);
        *damaged = true;
        return {};
      }
    }
    return locate_member_image(set, number, image) ? image.path() : std::string();
  }
  if (!image.m.m_gspItem) return {};
  return derived_image_file(image.m.m_gspItem, image.scan, first);
}

bool open_member_image_item(MatchSet& set, int number, bool quiet, const MemberImage& image) {
  try {
    std::string first;
    bool damaged = false;
    const std::string path = find_member_image(set, number, image, &first, &damaged);
    if (path.empty()) {
      if (quiet || damaged) return false;
      throw CTLWorksetException(("File not found: " + first + "\n").c_str(), WS_ERR_GENERAL);
    }
    image.link(image.make(path).release());
    return true;
  } catch (const CTLCanceledException&) {
    throw;
  } catch (...) {
    if (quiet) return false;
    throw;
  }
}

// Places a member's new image item under the experiment, reads it and
// links its data.
void open_member_image(MatchSet& set, int number, bool optional, const MemberImage& image) {
  const bool made = open_member_image_item(set, number, optional, image);
  Wsitem* item = image.item();
  if (!made || !item) {
    if (!optional) internal_error();
    return;
  }
  item->mSetDbState(WS_STORE_FILE);
  item->mSetStorageKind(WS_STORE_FILE);
  item->mAttachTo(set.m_item, false);
  item->mSetItemKey(number);
  if (!read_member_image(set, number, image, [](Wsitem* i) { i->mOpenFromStorage(); })) return;
  // A file of the experiment's own found elsewhere becomes its own.
  if (owned_by_experiment(set, number) && item->mGetDirectory() != set.m_dataDirectory) {
    adopt_into_data_directory(item, set.m_dataDirectory);
    image.set_path(item->mGetFullPath());
    set.m_flags |= MSET_LAYOUT_CHANGED;
  }
  image.link(item);
}

MatchSetMember& need_member(MatchSet& set, int number) {
  MatchSetMember* m = set.mGetMember(number);
  if (!m) internal_error();
  return *m;
}

}  // namespace

bool MatchSet::mLocateMemberGelImage(int number) {
  return locate_member_image(*this, number, {need_member(*this, number), false});
}

bool MatchSet::mLocateMemberScan(int number) {
  return locate_member_image(*this, number, {need_member(*this, number), true});
}

bool MatchSet::mOpenMemberGelImageItem(int number, bool quiet) {
  return open_member_image_item(*this, number, quiet, {need_member(*this, number), false});
}

bool MatchSet::mOpenMemberScanItem(int number, bool quiet) {
  return open_member_image_item(*this, number, quiet, {need_member(*this, number), true});
}

void MatchSet::mOpenMemberGelImage(int number, bool optional) {
  MatchSetMember& m = need_member(*this, number);
  if (!m.m_gspItem) internal_error();
  open_member_image(*this, number, optional, {m, false});
}

void MatchSet::mOpenMemberScan(int number, bool optional) {
  MatchSetMember& m = need_member(*this, number);
  open_member_image(*this, number, optional, {m, true});
  m.mSetScanInfo(m.m_scan);
}

void MatchSet::mCheckMemberNames(const MatchSetMember* m) const {
  if (!m || !m->m_gspItem) return;
  const std::string spots = m->m_gspItem->mName();
  const bool scanDiffers = m->m_scanItem && m->m_scanItem->mName() != spots;
  const bool imageDiffers = m->m_gimItem && m->m_gimItem->mName() != spots;
  if (!scanDiffers && !imageDiffers) return;
  std::string text = "Name conflict detected in Member " + m->m_name + "\n";
  text += "- " + name_of(const_cast<MatchSetMember*>(m)->mGetGspPath()) + "\n";
  if (m->m_scanItem) text += "- " + m->m_scanItem->mGetFileName() + "\n";
  if (m->m_gimItem) text += "- " + m->m_gimItem->mGetFileName() + "\n";
  text += "\nPlease rename the offending file(s) so the names agree.";
  throw CTLWorksetException(text.c_str(), WS_ERR_CANCELLED);
}

// ---------------------------------------------------------------------------
// Child experiments

int MatchSet::mLocateChildExperiment(int number) {
  MatchSetMember* m = mGetMember(number);
  if (!m) internal_error();
  const uint64_t id = m->m_childMset ? uint64_t(m->m_childMset->m_msetId) : m->m_childMsetId;
  if (id == 0) internal_error();
  if (Wsitem* open = open_item_by_id(WS_KIND_EXPERIMENT, id)) {
    m->mSetChildPath(open->mGetFullPath(), id);
    return MSET_LOCATE_FOUND;
  }
  const std::string path = m->m_childMsetPathname;
  MissingFileLocator locator;
  if (!path.empty()) locator.mAddSearchDirectory(folder_of(path));
  if (m_item) locator.mAddSearchDirectory(m_item->mGetDirectory());
  locator.mAddSearchDirectory(m_dataDirectory);
  locator.mAddSearchDirectory(m_lastSearchFolder);
  const std::string found = locator.mLocateExperiment(path, id, &m_alertPlacement);
  if (found.empty()) return MSET_LOCATE_NOT_FOUND;
  m->mSetChildPath(found, id);
  m_lastSearchFolder = folder_of(found);
  m_flags |= MSET_LAYOUT_CHANGED;
  return MSET_LOCATE_FOUND;
}

void MatchSet::mOpenChildExperiment(int number) {
  MatchSetMember* m = mGetMember(number);
  if (m_treelevel < kMsetHigherLevel || number == 0 || !m || m->m_childMsetPathname.empty() || !m_item)
    internal_error();
  if (!file_exists(m->m_childMsetPathname.c_str())) {
    if (m_item->mGetFlagWord() & WS_DATA_FMT) {
      const std::string text = "Could not find Experiment member:\n'" + m->m_childMsetPathname + "'\n" +
                               "Old format higher level matchsets are not supported.\n";
      throw CTLWorksetException(text.c_str(), WS_ERR_CANCELLED);
    }
    if (mLocateChildExperiment(number) != MSET_LOCATE_FOUND) throw CTLCanceledException();
  }
  const std::string path = m->m_childMsetPathname;
  const int32_t mode = m_treelevel == kMsetHigherLevel ? MSET_OPEN_INTERACTIVE : MSET_OPEN_CHILD;
  WsMsetFileItem* child = mset_open_item(subtype_of_file(WS_KIND_EXPERIMENT, name_of(path)), folder_of(path).c_str(),
                                         name_of(path).c_str(), mode);
  if (child->mGetFlagWord() & WS_CFR_SIGNED)
    app_commands().mAlert(ALERT_ALERT, ("'" + child->mName() + "' is signed.").c_str(),
                          "Signed Experiment members are not supported.\n"
                          "It is not possible to save any changes to this Experiment.",
                          m_alertPlacement.window);
  child->mAttachTo(m_item, false);
  try {
    child->mLoadData();
  } catch (...) {
    ws_delete_item(child);
    throw;
  }
  m->mRefreshChildRef(child);
  m->mSetChildItem(child);
}
