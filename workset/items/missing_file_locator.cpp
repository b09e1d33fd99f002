/*
 * Finds the file a document refers to when it may have been moved, renamed or already opened. A
 * target is set first, as accepted kinds, a path and an optional identifier; mLocate then tries
 * the open items, the recorded path, an alternate path and the added directories, and only after
 * these asks the user. The automatic search walks the root directories, gathers candidates, sorts
 * them and keeps those that match. All questions go through the LocatorPrompts object, which can
 * be replaced, and the default one shares its progress panel through g_locator.
 */
#include "workset/items/missing_file_locator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/date_time.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/progress_panel.h"
#include "platform/dialogs.h"
#include "window/graphics/cursors.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/windows/event_polling.h"
#include "workset/items/item_flags.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"

namespace {

// The kinds each locate operation accepts. The second rows of the Gaussian
// tables accept nothing more; they give the open dialog the extensions of
// those subtypes.
constexpr int16_t kAnySubtype = 0;
// Subtype numbers are positions in the type table: scan 2 has the extension ".gsc" and scan 7
// ".sbk", Gaussian 2 has ".mgs" and Gaussian 3 ".sgs". A change of order in that table has to be
// followed here.
constexpr int16_t kGelScanSubtype = 2;
constexpr int16_t kSpotsSubtype = 2;
constexpr int16_t kMasterSpotsSubtype = 3;
constexpr int16_t kBackupScanSubtype = 7;
constexpr WsTypePair kScans[] = {{WS_KIND_SCAN, kAnySubtype}};
// Serves only as a filter of the file dialog, which so offers "*.gsc" for scans. The locate
// operations use kScans, so a scan of another subtype picked under "All files" is accepted as
// well.
constexpr WsTypePair kGelScans[] = {{WS_KIND_SCAN, kGelScanSubtype}};
constexpr WsTypePair kFilteredImages[] = {{WS_KIND_FILTERED, kAnySubtype}};
constexpr WsTypePair kGaussianImages[] = {{WS_KIND_GAUSSIAN, kAnySubtype}, {WS_KIND_GAUSSIAN, kSpotsSubtype}};
constexpr WsTypePair kMasterGaussianImages[] = {{WS_KIND_GAUSSIAN, kAnySubtype},
                                                {WS_KIND_GAUSSIAN, kMasterSpotsSubtype}};
constexpr WsTypePair kExperiments[] = {{WS_KIND_EXPERIMENT, kAnySubtype}};

// Takes the array by reference to keep its length. The result points into the table, which is why
// the tables are constants at file level: a locator keeps the pointer as long as it has the
// target.
template <std::size_t N>
constexpr LocatorKinds kinds_of(const WsTypePair (&table)[N]) {
  return {table, int(N)};
}

// The names of the kinds in messages, with their quotes.
const char* kind_name(int32_t kind) {
  // The name lands in "This is not a %s.", so a kind without its own entry still gives a full
  // sentence.
  switch (kind) {
    case WS_KIND_EXPERIMENT: return "'Experiment File'";
    case WS_KIND_SCAN: return "'Raw 2-D Image'";
    case WS_KIND_FILTERED: return "'Filtered Image'";
    case WS_KIND_GAUSSIAN: return "'Gaussian Image'";
    default: return "'File'";
  }
}

// An identifier kept as a low unsigned and a high signed half; both -1 is
// none.
constexpr uint32_t kNoIdLow = 0xFFFFFFFFu;
constexpr int32_t kNoIdHigh = -1;
constexpr int kIdHalfBits = 32;
// Identifier 0 means none and becomes the pair of -1 halves. Any other is cut in two: 0x500000007
// gives low 7 and high 5, which mSetTarget joins again. An identifier with all 64 bits set would
// read as none.
void split_id(uint64_t id, uint32_t* low, int32_t* high) {
  if (id == 0) {
    *low = kNoIdLow;
    *high = kNoIdHigh;
    return;
  }
  *low = uint32_t(id);
  *high = int32_t(uint32_t(id >> kIdHalfBits));
}

constexpr const char* kNotFoundMessage = "File not found";
// Takes the file's name first and its folder second.
constexpr const char* kNotFoundFormat =
    "File '%s' could not be found in\nfolder '%s'.\n\nIt may have been moved or renamed from outside this "
    "application.\nSelect automatic search (this may take several minutes)\nor search for the file manually.\n";
// Opens the mismatch question; mAskLoadMismatch puts the document's note, if it has one, between
// this and kLoadAnyway.
constexpr const char* kMismatchText = "The ID of file does not match what was expected.\n\n";
constexpr const char* kLoadAnyway = "Load file anyway?";
constexpr const char* kWrongKindFormat = "Could not read file.\n\nThis is not a %s.";
constexpr const char* kNoMatchMessage = "No compatible file found";
constexpr const char* kFoundMessage = "File found.";
constexpr const char* kFoundFormat = "Compatible file was found:\n'%s'\n\nDo you want to load this file?";
constexpr const char* kChooseMessage = "Select correct file";
constexpr const char* kChooseDetail =
    "All the files shown have the correct internal identifier.\nYou must specify which should be used.";
constexpr const char* kRemoveMessage = "Confirm delete member?";
constexpr const char* kSearchMessage = "Searching for file...";
constexpr const char* kSearchCounter = "Directories searched";

// The "File not found" alert's buttons and their icons.
constexpr const char* kAutomaticButton = "Automatic";
constexpr const char* kManualButton = "Manual";
constexpr const char* kSkipButton = "Skip";
constexpr const char* kRemoveButton = "Remove";
constexpr int kAutomaticIcon = 72;
constexpr int kManualIcon = 89;
constexpr int kSkipIcon = 448;
constexpr int kRemoveIcon = 436;

// The "Select correct file" list: rows shown and characters.
constexpr int kChoiceRows = 6;
constexpr int kChoiceWidth = 40;
// A directory remembered by the search, as long as the system's paths.
constexpr std::size_t kLastDirectoryMax = 260;
// Waiting window events handled each time the search enters a directory.
constexpr int kSearchPollEvents = 10;
// The shortest path the search considers is longer than a drive's root.
constexpr std::size_t kShortestPath = 3;

// Shared by all locators. The progress panel lives here because the start, each step and the end
// of a search are separate calls on the prompts.
struct LocatorState {
  ServiceSlot<LocatorPrompts> prompts;
  std::unique_ptr<CProgressIndicator> progress;  // only while a search runs
  // While this is not empty, neither the environment nor the drives are asked.
  std::vector<std::string> roots;                // set for tests
};
LocatorState g_locator;

// The first snprintf only measures. The text gets one character more for the closing zero that the
// second call writes, and the last resize takes it off again. A format with a single %s ignores b.
std::string format_one(const char* format, const std::string& a, const std::string& b = {}) {
  const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  std::string text(std::size_t(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
  text.resize(std::size_t(size));
  return text;
}

std::string folder_part(const std::string& path) {
  std::string directory, name;
  path_split_std(path, directory, name);
  return directory;
}

std::string name_part(const std::string& path) {
  std::string directory, name;
  path_split_std(path, directory, name);
  return name;
}

bool same_nocase(const std::string& a, const std::string& b) { return str_icmp(a.c_str(), b.c_str()) == 0; }

// stat follows links, so a link to a regular file counts as one; a path that cannot be read gives
// false.
bool is_regular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives the last extension with its point, so "a.b.gsc" gives ".gsc"; a name without a point gives
// an empty text.
std::string extension_of(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The roots of the automatic search: the set ones, those of the
// environment, or the mount points of the fixed drives.
std::vector<std::string> search_roots() {
  if (!g_locator.roots.empty()) return g_locator.roots;
  std::vector<std::string> roots;
  if (const char* env = std::getenv("GELVARA_LOCATOR_ROOTS"); env && *env) {
    std::string all = env;
    // Empty pieces are left out: "/data::/mnt" has 11 characters and gives "/data" and "/mnt",
    // after which start is 12 and the loop ends. A variable made only of colons gives no roots at
    // all, and the drives are not asked instead.
    for (std::size_t start = 0; start <= all.size();) {
      const std::size_t end = std::min(all.find(':', start), all.size());
      if (end > start) roots.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return roots;
  }
  drive_list_record* drives = drive_list(false, false);
  // The constructor calls this function, so making a locator can throw here.
  if (!drives) throw CTLException("The list of drives could not be read.");
  for (int i = 0; i < drives->count; ++i)
    if (drives->entries[i].kind == DRIVE_KIND_FIXED) roots.emplace_back(drives->entries[i].root);
  // The roots were copied into strings above, so the list can go.
  file_list_free(drives);
  return roots;
}

// The folders a desktop keeps deleted files in: ".Trash" and ".Trash-UID"
// at the top of a file system, and the user's ".local/share/Trash".
bool is_trash_folder(const std::string& path) {
  const std::string name = name_part(path);
  constexpr const char* kTrash = ".Trash";
  constexpr std::size_t kTrashLength = 6;
  if (same_nocase(name, kTrash)) return true;
  // Seven characters are compared, the hyphen among them: ".Trash-1000" is a trash folder,
  // ".Trashcan" is not.
  if (name.size() > kTrashLength && same_nocase(name.substr(0, kTrashLength + 1), ".Trash-")) return true;
  constexpr const char* kUserTrash = "/.local/share/Trash";
  const std::string user = kUserTrash;
  // The user's own trash folder is called plain "Trash", so the longer tail of the path is
  // compared; a folder of that name elsewhere is still searched.
  return path.size() >= user.size() && path.compare(path.size() - user.size(), user.size(), user) == 0;
}

// The Gaussian table gives "*.gsp;*.mgs". Kinds without an extension add nothing, and a pattern
// already in the text is not added twice.
std::string file_filter_patterns(LocatorKinds kinds) {
  std::string patterns;
  for (int i = 0; i < kinds.count; ++i) {
    const char* ext = ws_type_extension(kinds.entries[i].type, kinds.entries[i].subtype);
    if (!ext || !*ext) continue;
    const std::string pattern = std::string("*") + ext;
    if (patterns.find(pattern) != std::string::npos) continue;
    if (!patterns.empty()) patterns += ";";
    patterns += pattern;
  }
  return patterns;
}

}  // namespace

// ---------------------------------------------------------------------------
// The user's side

int LocatorPrompts::mAsk(const LocatorQuestion& q) {
  CAlertPanel alert(q.message.c_str(), ALERT_ICON_INFO, q.placement);
  alert.mSetDetail(q.detail.c_str());
  // Closing the alert is its cancel: it has no button of its own.
  alert.mShowCancel(false);
  // Skip and Remove may be missing, so a button's number does not tell its meaning; this list
  // does. With Remove but no Skip, Remove is button 2 and answers[2] is LOCATOR_REMOVE.
  std::vector<int> answers;
  auto add = [&](const char* name, int icon, int answer) {
    alert.mAddButton(name, icon, int(answers.size()), answers.empty());
    answers.push_back(answer);
  };
  add(kAutomaticButton, kAutomaticIcon, LOCATOR_AUTOMATIC);
  add(kManualButton, kManualIcon, LOCATOR_MANUAL);
  if (q.allow_skip) add(kSkipButton, kSkipIcon, LOCATOR_SKIP);
  if (q.allow_remove) add(kRemoveButton, kRemoveIcon, LOCATOR_REMOVE);
  const int chosen = alert.mRun();
  // A number that belongs to no button, as when the alert is closed, counts as cancel, and mLocate
  // then throws.
  return chosen >= 0 && chosen < int(answers.size()) ? answers[std::size_t(chosen)] : LOCATOR_CANCEL;
}

std::string LocatorPrompts::mChooseFile(const std::string& title, const std::string& folder, int32_t type) {
  plat::OpenFileRequest request;
  request.title = title;
  request.initialDirectory = folder;
  request.mustExist = true;
  const plat::FileFilter filters[] = {
      {"Gel Scan files", file_filter_patterns(kinds_of(kGelScans))},
      {"Filtered Image files", file_filter_patterns(kinds_of(kFilteredImages))},
      {"Gaussian Image files", file_filter_patterns(kinds_of(kGaussianImages))},
      {"Master Image files", file_filter_patterns(kinds_of(kMasterGaussianImages))},
      {"All files (*.*)", "*"},
  };
  // The place of the last filter, used both as the default and as the end of the loop below. A
  // filter added to the list has to move it.
  constexpr int kAllFilesFilter = 4;
  const int first = type == WS_KIND_SCAN       ? 0
                    : type == WS_KIND_FILTERED ? 1
                    : type == WS_KIND_GAUSSIAN ? 2
                                               : kAllFilesFilter;
  // The filter of the wanted kind goes first and the others follow in their order: for a Gaussian
  // image that is 2, 0, 1, 3, 4.
  request.filters.push_back(filters[first]);
  for (int i = 0; i <= kAllFilesFilter; ++i)
    if (i != first) request.filters.push_back(filters[i]);
  plat::DialogAnswer answer = plat::dialogs().openFiles(request);
  // Only one chosen file is taken.
  if (!answer.ok || answer.names.size() != 1 || answer.names[0].empty()) return {};
  // Without a directory the name is returned as the dialog gave it.
  return answer.directory.empty() ? answer.names[0] : path_join(answer.directory, answer.names[0]);
}

void LocatorPrompts::mRefuse(const std::string& message, const std::string& detail) {
  app_commands().mAlert(ALERT_ERROR, message.c_str(), detail.empty() ? nullptr : detail.c_str(), nullptr);
}

// Yes is answer 0 both for the hook and for the alert. Every other answer counts as no, so nothing
// is loaded or removed unless yes was chosen.
bool LocatorPrompts::mConfirm(const LocatorQuestion& q) {
  constexpr int kYes = 0;
  const char* detail = q.detail.empty() ? nullptr : q.detail.c_str();
  // The window layer's own question where the program set one up.
  if (auto ask = toolkit_dialog_hooks().ask_yes_no)
    return ask(q.message.c_str(), detail, q.placement ? q.placement->window : nullptr) == kYes;
  return alert_query_yes_no(q.message.c_str(), detail, kYes, q.placement) == kYes;
}

int LocatorPrompts::mChooseRow(const LocatorQuestion& q, const std::vector<std::string>& rows) {
  CAlertPanel alert(q.message.c_str(), ALERT_ICON_QUERY, q.placement);
  alert.mSetDetail(q.detail.c_str());
  alert.mSetChoiceList(rows, kChoiceRows, kChoiceWidth);
  // The search has put its busy cursor back by now: the list runs under
  // the arrow.
  const int chosen = alert.mRun();
  // A number past the rows becomes -1, a negative one passes through; mChooseMatch takes either as
  // no choice.
  return chosen < int(rows.size()) ? chosen : -1;
}

void LocatorPrompts::mSearchStarted(const PlacementDesc* placement) {
  auto panel = std::make_unique<CProgressIndicator>(false);
  panel->mSetText(kSearchMessage);
  panel->mSetCounterLabel(kSearchCounter);
  panel->mAddButton("Cancel");
  panel->mEnableAnimation();
  panel->mOpen(placement, false);
  // Stored only once it is open. If a step above throws, the local pointer destroys the panel and
  // the shared state keeps no half-made one.
  g_locator.progress = std::move(panel);
}

// Called when the walk comes to another directory; true asks it to stop. Without a panel there is
// no button to press, so the search runs on.
bool LocatorPrompts::mSearchEntered(const std::string&) {
  CProgressIndicator* panel = g_locator.progress.get();
  bool stop = false;
  if (panel) {
    panel->mIncrementCount();
    stop = panel->mAnimate() || panel->mChosen() >= 0;
  }
  // Pending window events are handled here, since the walk itself does not return to the event
  // loop. The choice was read before this, so a press handled now is noticed at the next
  // directory.
  skel_poll_events(kSearchPollEvents, 0);
  return stop;
}

// Does nothing without a panel, so it can be called however the search ended.
void LocatorPrompts::mSearchEnded() {
  if (g_locator.progress) g_locator.progress->mClose();
  g_locator.progress.reset();
}

LocatorPrompts& locator_prompts() { return g_locator.prompts.get(); }
void locator_set_prompts(LocatorPrompts* prompts) { g_locator.prompts.set(prompts); }
// An empty list gives the search back to the environment or the drives. A locator copies its roots
// when it is made, so a change here does not reach existing ones.
void locator_set_search_roots(const std::vector<std::string>& roots) { g_locator.roots = roots; }

// 0 stands for all failures alike: a kind without an identify hook, a path that is no regular
// file, a file of another kind, or a file without an identifier. The hook takes directory and name
// apart, so the path is split for it.
uint64_t locator_file_id(int32_t type, const std::string& path) {
  ws_identify_hook identify = type > 0 && type < WS_KIND_COUNT ? ws_type_identify_hook(type) : nullptr;
  if (!identify || !is_regular(path)) return 0;
  DetectResult r = identify(folder_part(path).c_str(), name_part(path).c_str());
  return r.type == type ? r.image_id : 0;
}

// Sorts by identifier, so files with the same one stand together. Among those a backup goes first,
// then the older file, and the path in any case of letters settles the rest. The user's list keeps
// this order.
bool locator_candidate_before(const LocatorCandidate& a, const LocatorCandidate& b) {
  if (a.identifier != b.identifier) return a.identifier < b.identifier;
  if (a.backup != b.backup) return a.backup;
  if (a.modified != b.modified) return a.modified < b.modified;
  return str_icmp(a.path.c_str(), b.path.c_str()) < 0;
}

// ---------------------------------------------------------------------------
// Set-up

MissingFileLocator::MissingFileLocator() : m_roots(search_roots()) {}

// Directories are compared as plain text, so the same folder written in two ways is kept twice.
// The order of adding is the order of searching, and m_own must grow together with m_directories,
// since both are read by the same index.
void MissingFileLocator::mAddSearchDirectory(const std::string& directory, bool own) {
  if (directory.empty()) return;
  const auto at = std::find(m_directories.begin(), m_directories.end(), directory);
  if (at != m_directories.end()) {
    // A directory the document owns stays its own, however it was added too.
    if (own) m_own[std::size_t(at - m_directories.begin())] = true;
    return;
  }
  m_directories.push_back(directory);
  m_own.push_back(own);
}

void MissingFileLocator::mSetTarget(LocatorKinds kinds, int32_t kind, const std::string& path, uint32_t low,
                                    int32_t high) {
  // Without kinds the whole earlier target stays in place.
  if (!kinds.entries || kinds.count == 0) return;
  m_kinds = kinds;
  m_kind = kind;
  m_targetPath = path;
  if (low == kNoIdLow && high == kNoIdHigh) {
    m_expectedId = -1;
    m_checkId = false;
  } else {
    // High 5 and low 7 give 0x500000007. The high half is made unsigned before the shift, so its
    // sign plays no part in the result.
    m_expectedId = int64_t((uint64_t(uint32_t(high)) << kIdHalfBits) | low);
    m_checkId = true;
  }
  // With an empty path the name of the former target is kept.
  if (!path.empty()) m_targetName = name_part(path);
}

// An entry with subtype 0 accepts each subtype of its kind, so for the Gaussian tables the first
// entry already decides. An entry with another subtype needs an exact match.
bool MissingFileLocator::mIsAcceptedKind(int32_t type, int16_t subtype) const {
  for (int i = 0; i < m_kinds.count; ++i)
    if (m_kinds.entries[i].type == type && (m_kinds.entries[i].subtype == kAnySubtype ||
                                             m_kinds.entries[i].subtype == subtype))
      return true;
  return false;
}

// Asks only the hook of the target's kind, so a file of another kind gives 0 even if it has an
// identifier of its own.
int64_t MissingFileLocator::mReadFileId(const std::string& path) const {
  return int64_t(locator_file_id(m_kind, path));
}

// Tells whether a file can stand for the target without a question. The hooks are asked only about
// regular files, and the kind comes from their answer, not from the extension, so a file with a
// misleading name is refused.
bool MissingFileLocator::mCheckFile(const std::string& path) const {
  if (!is_regular(path)) return false;
  const DetectResult r = ws_detect_file_type(folder_part(path).c_str(), name_part(path).c_str());
  if (!mIsAcceptedKind(r.type, r.subtype)) return false;
  return mIdMatches(int64_t(r.image_id));
}

Wsitem* MissingFileLocator::mFindOpenItemByPath(const Wsitem* root) const {
  // An empty path must stop here: it would equal the path of an item that has none.
  if (m_targetPath.empty() || !root) return nullptr;
  return ws_find(root, false, [&](const Wsitem* i) {
    // Temporary items are passed over, and the path has to be equal to the letter.
    return mIsAcceptedKind(i->mType(), i->mSubtype()) && !(i->mGetFlagWord() & WS_TEMPORARY) &&
           i->mGetFullPath() == m_targetPath;
  });
}

// A directory that was never added counts as the document's own. Only one added as not owned makes
// mLocate offer the file instead of taking it.
bool MissingFileLocator::mOwnDirectory(const std::string& directory) const {
  const auto at = std::find(m_directories.begin(), m_directories.end(), directory);
  return at == m_directories.end() || m_own[std::size_t(at - m_directories.begin())];
}

// ---------------------------------------------------------------------------
// The questions

bool MissingFileLocator::mAskLoadMismatch(const std::string& message) {
  // The message is the path of the file in question; true means that the user wants it despite its
  // identifier.
  LocatorQuestion q;
  q.message = message;
  q.detail = std::string(kMismatchText) + (m_hasNote ? m_note : std::string()) + kLoadAnyway;
  q.placement = m_placement;
  return locator_prompts().mConfirm(q);
}

void MissingFileLocator::mReportWrongKind(const std::string& message) {
  // Names the wanted kind, not the one found: for a scan the text ends with "This is not a 'Raw
  // 2-D Image'."
  locator_prompts().mRefuse(message, format_one(kWrongKindFormat, kind_name(m_kind)));
}

// ---------------------------------------------------------------------------
// Locating

std::string MissingFileLocator::mSearchDirectoriesFor(bool* own) const {
  // The first pass looks for the target's own name in each directory, in the order they were
  // added, and the first file that passes mCheckFile wins. All directories are tried this way
  // before a renamed file is considered in any of them.
  for (std::size_t d = 0; d < m_directories.size(); ++d) {
    const std::string candidate = path_join(m_directories[d], m_targetName);
    if (mCheckFile(candidate)) {
      *own = m_own[d];
      return candidate;
    }
  }
  // Without an identifier nothing would tie a file of another name to the target, so the search by
  // name is all there is.
  if (!m_checkId) return {};
  // A file renamed in its directory is still the one expected when it
  // carries the identifier: every file of the kind there is asked, in the
  // order of their names.
  for (std::size_t d = 0; d < m_directories.size(); ++d) {
    int count = 0;
    char** names = dir_list(m_directories[d].c_str(), nullptr, &count, LIST_FILES, nullptr);
    std::string found;
    // Stops at the first match by its condition and not by a return, so the list of names is freed
    // below in either case.
    for (int i = 0; i < count && found.empty(); ++i) {
      const DetectResult byName = ws_type_from_extension(extension_of(names[i]).c_str());
      // The extension is tested first to spare opening files of other kinds. The target's own name
      // already failed in the first pass.
      if (!mIsAcceptedKind(byName.type, byName.subtype) || m_targetName == names[i]) continue;
      const std::string candidate = path_join(m_directories[d], names[i]);
      if (mCheckFile(candidate)) found = candidate;
    }
    str_array_free(names, nullptr, count);
    if (!found.empty()) {
      *own = m_own[d];
      return found;
    }
  }
  return {};
}

// The short way of locating: only the added directories are tried, without the open items, the
// recorded path, the alert or the search. A kind other than scan, filtered or Gaussian is looked
// for as an experiment. A null placement keeps the one set before.
std::string MissingFileLocator::mFind(int32_t kind, uint64_t id, const std::string& path,
                                      const PlacementDesc* placement) {
  const LocatorKinds kinds = kind == WS_KIND_SCAN       ? kinds_of(kScans)
                             : kind == WS_KIND_FILTERED ? kinds_of(kFilteredImages)
                             : kind == WS_KIND_GAUSSIAN ? kinds_of(kGaussianImages)
                                                        : kinds_of(kExperiments);
  uint32_t low = 0;
  int32_t high = 0;
  split_id(id, &low, &high);
  mSetTarget(kinds, kind, path, low, high);
  if (placement) m_placement = placement;
  return mFromDirectories();
}

std::string MissingFileLocator::mFromDirectories() const {
  // Has a value from the start, though it is read only after a file was found.
  bool own = true;
  std::string found = mSearchDirectoriesFor(&own);
  if (found.empty() || own) return found;
  // A file of a directory the document does not own (the one it was
  // copied from) is never taken without the user's word.
  LocatorQuestion offer;
  offer.message = "'" + m_targetName + "' was not found in the experiment's folder; use '" + found + "'?";
  offer.detail = m_note + "The file belongs to another document: it is read from there, and what is saved " +
                 "goes to this document's own folder.";
  offer.placement = m_placement;
  // A refusal looks like nothing found, so mLocate goes on to its alert.
  return locator_prompts().mConfirm(offer) ? found : std::string();
}

// Accepts or refuses the file picked by hand. A wrong kind is reported and cannot be overruled,
// while another identifier can be accepted by the user. An empty result brings the alert of
// mLocate back.
std::string MissingFileLocator::mTakeChosenFile(const std::string& path) {
  const DetectResult r = ws_detect_file_type(folder_part(path).c_str(), name_part(path).c_str());
  if (!is_regular(path) || !mIsAcceptedKind(r.type, r.subtype)) {
    mReportWrongKind(path);
    return {};
  }
  if (mIdMatches(int64_t(r.image_id)) || mAskLoadMismatch(path)) return path;
  return {};
}

// Tries the cheap and certain places before asking. It returns the path, or an empty text when the
// user skipped or removed the file or when the file at the recorded path is of the wrong kind;
// m_skipped and m_removed tell these apart. Cancel leaves with CTLCanceledException.
std::string MissingFileLocator::mLocate(const PlacementDesc* placement) {
  if (placement) m_placement = placement;
  // Cleared first, so that the flags speak of this call when the locator is used again.
  m_skipped = m_removed = false;
  LocatorPrompts& prompts = locator_prompts();
  // An item already open.
  Wsitem* open = m_checkId ? ws_root_item()->mFindByImageIdInList(uint64_t(m_expectedId), m_kinds.entries,
                                                                   m_kinds.count, nullptr)
                           : mFindOpenItemByPath(ws_root_item());
  // The open item's path is returned without looking at the disk. Found by identifier, it may
  // differ from the recorded path.
  if (open) return open->mGetFullPath();

  // The recorded path, unless its directory is one the document does not
  // own: a file there is only offered, below.
  const std::string targetDirectory = folder_part(m_targetPath);
  if (!m_targetPath.empty() && file_exists(m_targetPath.c_str()) && mOwnDirectory(targetDirectory)) {
    const DetectResult r = ws_detect_file_type(targetDirectory.c_str(), m_targetName.c_str());
    // A file of the wrong kind under the recorded path ends the whole operation: neither the
    // directories nor the alert follow. If only the identifier differs and the user declines, the
    // search goes on below.
    if (!mIsAcceptedKind(r.type, r.subtype)) {
      mReportWrongKind(m_targetPath);
      return {};
    }
    // Another identifier is never taken silently, with or without a note.
    if (mIdMatches(int64_t(r.image_id)) || mAskLoadMismatch(m_targetPath)) return m_targetPath;
  }

  // Taken without a question, because mCheckFile has already compared kind and identifier.
  if (!m_alternatePath.empty() && mCheckFile(m_alternatePath)) return m_alternatePath;

  if (std::string found = mFromDirectories(); !found.empty()) return found;

  LocatorQuestion q;
  q.message = kNotFoundMessage;
  q.detail = format_one(kNotFoundFormat, m_targetName, targetDirectory);
  q.allow_skip = m_allowSkip;
  q.allow_remove = m_allowRemove;
  q.placement = m_placement;
  // The same alert returns until there is a file or a decision. A search without result, a closed
  // file dialog, a refused file and a declined removal all lead back to it.
  for (;;) {
    const int answer = prompts.mAsk(q);
    if (answer == LOCATOR_AUTOMATIC) {
      if (std::string found = mAutomaticSearch(); !found.empty()) return found;
    } else if (answer == LOCATOR_MANUAL) {
      // The dialog gets no folder to start in, only the kind, which selects its first filter.
      const std::string chosen = prompts.mChooseFile("Browse For " + m_targetName, std::string(), m_kind);
      if (!chosen.empty())
        if (std::string taken = mTakeChosenFile(chosen); !taken.empty()) return taken;
    } else if (answer == LOCATOR_SKIP && m_allowSkip) {
      m_skipped = true;
      return {};
    } else if (answer == LOCATOR_REMOVE && m_allowRemove) {
      LocatorQuestion confirm;
      confirm.message = kRemoveMessage;
      confirm.detail = m_targetPath;
      confirm.placement = m_placement;
      // Removing only sets the flag; taking the member out is left to the caller.
      if (prompts.mConfirm(confirm)) {
        m_removed = true;
        return {};
      }
    } else {
      // Reached by cancel, and also by a skip or removal that this locator does not allow.
      throw CTLCanceledException();
    }
  }
}

// Runs the search and puts its result to the user. An empty text means cancelled, nothing suitable
// or declined, and mLocate then asks again. The walk may throw, so the panel is ended on that way
// too before the exception passes on.
std::string MissingFileLocator::mAutomaticSearch() {
  LocatorPrompts& prompts = locator_prompts();
  prompts.mSearchStarted(m_placement);
  bool cancelled = false;
  try {
    cancelled = mSearchAll();
  } catch (...) {
    prompts.mSearchEnded();
    throw;
  }
  if (cancelled) {
    prompts.mSearchEnded();
    return {};
  }
  // Still under the progress panel, as the search without an identifier opens each candidate here.
  if (m_checkId) mCollectMatchesById();
  else mCollectMatchesWithId();
  // The panel has to be gone before the questions below appear.
  prompts.mSearchEnded();
  if (m_matches.empty()) {
    prompts.mRefuse(kNoMatchMessage, std::string());
    return {};
  }
  if (m_matches.size() == 1) {
    LocatorQuestion q;
    q.message = kFoundMessage;
    q.detail = format_one(kFoundFormat, m_matches[0].path);
    q.placement = m_placement;
    // Even a single match is taken only with the user's consent.
    return prompts.mConfirm(q) ? m_matches[0].path : std::string();
  }
  return mChooseMatch();
}

// One walk over a root: the locator, the root's file system, and whether
// the user stopped it.
struct MissingFileLocator::Walk {
  MissingFileLocator* locator;
  // Set from the root itself, so each root is held to its own file system.
  dev_t device;
  bool cancelled = false;

  // Decides whether the walk goes down into a directory. A path that cannot be read is left out,
  // and so are the trash folders, whose deleted files would otherwise be offered as matches.
  static bool enter(const char* path, void* context) {
    auto* walk = static_cast<Walk*>(context);
    struct stat st;
    // The walk stays on the root's file system: other mounts (the system's
    // own, the network's, removable ones) are not the drive's.
    if (::lstat(path, &st) != 0 || st.st_dev != walk->device) return false;
    return !is_trash_folder(path);
  }

  // A plain function, with the walk handed over as context. The false of mVisit becomes 1, which
  // stops the walk.
  static int visit(const char* path, void* context) {
    auto* walk = static_cast<Walk*>(context);
    return walk->locator->mVisit(path, walk) ? 0 : 1;
  }
};

// Looks at one path of the walk and gives false only when the user stopped the search. Unsuitable
// files are passed over with true.
bool MissingFileLocator::mVisit(const std::string& path, Walk* walk) {
  const std::string directory = folder_part(path), name = name_part(path);
  // The panel is told when the directory differs from that of the path before, not for every file.
  if (!same_nocase(directory, m_lastDirectory)) {
    if (locator_prompts().mSearchEntered(directory)) {
      walk->cancelled = true;
      return false;
    }
    m_lastDirectory = directory.substr(0, kLastDirectoryMax);
  }
  if (path.size() <= kShortestPath) return true;
  // The extension sorts out most files without opening them. A file of the right kind under a
  // foreign extension is therefore not found by the automatic search.
  const DetectResult byName = ws_type_from_extension(extension_of(name).c_str());
  if (!mIsAcceptedKind(byName.type, byName.subtype)) return true;
  if (m_checkId) {
    // With an identifier the name does not matter, so renamed files are gathered too. Each file
    // with any identifier becomes a candidate; the comparison with the wanted one comes in
    // mCollectMatchesById.
    if (const int64_t id = mReadFileId(path); id != 0) mAddCandidate(path, id);
  } else if (same_nocase(name, m_targetName)) {
    // Without one the name has to agree, in any case of letters. The 0 is a placeholder: the file
    // is opened later, in mCollectMatchesWithId.
    mAddCandidate(path, 0);
  }
  return true;
}

void MissingFileLocator::mAddCandidate(const std::string& path, int64_t id) {
  LocatorCandidate c;
  c.identifier = id;
  const int64_t modified = file_mtime(path.c_str());
  // A time that cannot be read, or one not after the epoch, is kept as 0 and sorts before the
  // others.
  c.modified = modified > 0 ? uint32_t(modified) : 0;
  // Only a scan can be a backup, told by the extension ".sbk".
  c.backup = m_kind == WS_KIND_SCAN && ws_type_extension_matches(WS_KIND_SCAN, kBackupScanSubtype, path.c_str());
  c.path = path;
  m_candidates.push_back(std::move(c));
}

// Walks the roots in turn and returns whether the user cancelled. The former lists are cleared
// first, because the alert can start a search again on the same locator and old matches would be
// offered twice.
bool MissingFileLocator::mSearchAll() {
  vgi_busy_cursor();
  m_candidates.clear();
  m_matches.clear();
  m_lastDirectory.clear();
  bool cancelled = false;
  for (const std::string& root : m_roots) {
    struct stat st;
    // A root that is missing or is no directory is passed over, so an unmounted drive does not end
    // the search.
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    Walk walk{this, st.st_dev};
    dir_walk_where(root.c_str(), &Walk::visit, &Walk::enter, &walk);
    // A Cancel ends the whole search, not only this root's walk.
    if (walk.cancelled) {
      cancelled = true;
      break;
    }
  }
  // Sorted here once; both collecting methods copy in this order. After a cancel the candidates
  // are not used.
  if (!cancelled) std::stable_sort(m_candidates.begin(), m_candidates.end(), locator_candidate_before);
  vgi_pop_cursor();
  return cancelled;
}

// Keeps the files with the wanted identifier, in sorted order. Several can remain, such as a copy
// in another folder, and then the user chooses.
void MissingFileLocator::mCollectMatchesById() {
  for (const LocatorCandidate& c : m_candidates)
    if (c.identifier == m_expectedId) m_matches.push_back(c);
}

// The candidates have only their name in common with the target. Reading the identifier now drops
// those the kind's hook does not recognise and those without one.
void MissingFileLocator::mCollectMatchesWithId() {
  for (const LocatorCandidate& c : m_candidates)
    if (mReadFileId(c.path) != 0) m_matches.push_back(c);
}

// Shows one row for each match and returns the path of the chosen one, or an empty text. Rows and
// m_matches run in the same order, so the row's number is the index.
std::string MissingFileLocator::mChooseMatch() {
  std::size_t width = 0;
  for (const LocatorCandidate& c : m_matches) width = std::max(width, name_part(c.path).size());
  std::vector<std::string> rows;
  for (const LocatorCandidate& c : m_matches) {
    const std::string date = tm_format(tm_time(c.modified), TM_DATE_DMY_NAME);
    const std::string name = name_part(c.path), directory = folder_part(c.path);
    // "%-*s  %9s  %s": the name padded to the width, the date to 9.
    constexpr std::size_t kDateWidth = 9;
    // The width is that of the longest name, so the difference cannot go below 0: beside
    // "long.gsc" with 8 characters, "a.gsc" gets 3 blanks and then the two between columns.
    std::string row = name + std::string(width - name.size(), ' ') + "  ";
    // Short dates are filled on the left, so a date of 8 characters gets one blank; a longer one
    // is shown whole and shifts its folder.
    if (date.size() < kDateWidth) row += std::string(kDateWidth - date.size(), ' ');
    row += date + "  " + directory;
    rows.push_back(std::move(row));
  }
  LocatorQuestion q;
  q.message = kChooseMessage;
  q.detail = kChooseDetail;
  q.placement = m_placement;
  const int chosen = locator_prompts().mChooseRow(q, rows);
  // Both ends are tested again because the prompts can be replaced by an object with its own
  // answers.
  return chosen < 0 || chosen >= int(m_matches.size()) ? std::string() : m_matches[std::size_t(chosen)].path;
}

// ---------------------------------------------------------------------------
// The operations of one kind

std::string MissingFileLocator::mLocateKind(LocatorKinds kinds, int32_t kind, const std::string& path, uint64_t id,
                                            const PlacementDesc* placement) {
  // The common way of all the operations below: the target is set anew and mLocate does the rest.
  // Identifier 0 means locating by path and name alone.
  uint32_t low = 0;
  int32_t high = 0;
  split_id(id, &low, &high);
  mSetTarget(kinds, kind, path, low, high);
  return mLocate(placement);
}

std::string MissingFileLocator::mLocateScan(const std::string& path, uint64_t id, const PlacementDesc* placement) {
  return mLocateKind(kinds_of(kScans), WS_KIND_SCAN, path, id, placement);
}
// Passes identifier 0, so no identifier is expected and open items are looked up by their path.
std::string MissingFileLocator::mLocateScanByPath(const std::string& path, const PlacementDesc* placement) {
  return mLocateKind(kinds_of(kScans), WS_KIND_SCAN, path, 0, placement);
}
std::string MissingFileLocator::mLocateFilteredImage(const std::string& path, uint64_t id,
                                                     const PlacementDesc* placement) {
  return mLocateKind(kinds_of(kFilteredImages), WS_KIND_FILTERED, path, id, placement);
}
std::string MissingFileLocator::mLocateFilteredImageByPath(const std::string& path, const PlacementDesc* placement) {
  return mLocateKind(kinds_of(kFilteredImages), WS_KIND_FILTERED, path, 0, placement);
}
std::string MissingFileLocator::mLocateGaussianImage(const std::string& path, uint64_t id, bool master,
                                                     const PlacementDesc* placement) {
  // The choice of table does not narrow what is accepted, as both begin with an entry for any
  // subtype of Gaussian.
  return mLocateKind(master ? kinds_of(kMasterGaussianImages) : kinds_of(kGaussianImages), WS_KIND_GAUSSIAN, path,
                     id, placement);
}
std::string MissingFileLocator::mLocateGaussianImageByPath(const std::string& path, const PlacementDesc* placement) {
  return mLocateKind(kinds_of(kGaussianImages), WS_KIND_GAUSSIAN, path, 0, placement);
}
std::string MissingFileLocator::mLocateExperiment(const std::string& path, uint64_t id,
                                                  const PlacementDesc* placement) {
  return mLocateKind(kinds_of(kExperiments), WS_KIND_EXPERIMENT, path, id, placement);
}

// ---------------------------------------------------------------------------
// Open items

namespace {

// Looks among the open items only; no file is read and no question asked.
Wsitem* open_by_id(LocatorKinds kinds, uint64_t id) {
  return ws_root_item()->mFindByImageIdInList(id, kinds.entries, kinds.count, nullptr);
}

// Borrows a locator for its comparison of kind, temporary flag and path. Both halves say that
// there is no identifier. Making the locator also gathers the search roots, so this can throw when
// the drives cannot be listed.
Wsitem* open_by_path(LocatorKinds kinds, int32_t kind, const std::string& path) {
  MissingFileLocator locator;
  locator.mSetTarget(kinds, kind, path, kNoIdLow, kNoIdHigh);
  return locator.mFindOpenItemByPath(ws_root_item());
}

}  // namespace

// The sFindOpen functions work without a locator of the caller's and give null when no open item
// fits.
Wsitem* MissingFileLocator::sFindOpenScan(uint64_t id) { return open_by_id(kinds_of(kScans), id); }
Wsitem* MissingFileLocator::sFindOpenFilteredImage(uint64_t id) { return open_by_id(kinds_of(kFilteredImages), id); }
Wsitem* MissingFileLocator::sFindOpenGaussianImage(uint64_t id) { return open_by_id(kinds_of(kGaussianImages), id); }
Wsitem* MissingFileLocator::sFindOpenExperiment(uint64_t id) { return open_by_id(kinds_of(kExperiments), id); }
Wsitem* MissingFileLocator::sFindOpenScanByPath(const std::string& path) {
  return open_by_path(kinds_of(kScans), WS_KIND_SCAN, path);
}
Wsitem* MissingFileLocator::sFindOpenFilteredImageByPath(const std::string& path) {
  return open_by_path(kinds_of(kFilteredImages), WS_KIND_FILTERED, path);
}
Wsitem* MissingFileLocator::sFindOpenGaussianImageByPath(const std::string& path) {
  return open_by_path(kinds_of(kGaussianImages), WS_KIND_GAUSSIAN, path);
}
