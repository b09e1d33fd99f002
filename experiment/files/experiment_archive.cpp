/*
 * Packs an experiment's files into a ZIP, or unpacks one and opens the experiment in it, through a
 * panel that exists at most once at a time. A command first raises any open panel; otherwise it
 * makes a new one, which registers itself in the shared state, then fills it from the experiment
 * or from the chosen ZIP before showing it. Both ways meet in the entry list, whose first entry
 * must be the experiment's own file. The button handlers check the typed fields, then run the ZIP
 * work under a progress panel held in the same shared state. The panel deletes itself when done.
 */
#include "experiment/files/experiment_archive.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "detection/gsp_item.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/zip_archive.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/progress_panel.h"
#include "shell/context_check.h"
#include "shell/file_opening.h"
#include "shell/file_select.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/dialogs/file_dialogs.h"
#include "window/menus/guide_panels.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_names.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_item.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kAepButtonGroup = 3;
constexpr int32_t kAepLabelGroup = 2;
constexpr int32_t kAepButtonFrame = 120;
constexpr int kAepButtonMargin = 10;
// The file list: rows shown, its width, and the columns' widths.
constexpr int kAepListRows = 15;
constexpr int kAepListChars = 80;
constexpr int kAepNameColumnChars = 50;
constexpr int kAepFolderColumnChars = 40;
constexpr int kAepBlankIcon = 303;
// The progress panel's line of the current file.
constexpr int kAepProgressLineChars = 50;
// The id under which open_progress adds the line and archive_progress_callback rewrites it; both
// must use the same one.
constexpr int kAepProgressLine = 0;
constexpr const char* kAepZipExtension = ".zip";
constexpr const char* kAepBrowseTitle = "Select Directory";
constexpr uint32_t kAepSelectBits = FSEL_MUST_EXIST;

// The one open panel and the progress panel of its archive or restore.
struct ArchivePanelState {
  // Set by the panel's constructor and cleared by its destructor, so a panel may be deleted
  // anywhere without leaving a stale pointer here.
  ArchiveExperimentPanel* open = nullptr;
  std::unique_ptr<CProgressIndicator> progress;
  void reset() {
    // The panel's destructor reads this same state and clears the pointer, so the state must still
    // be intact here; with no panel open the delete does nothing.
    delete open;
    open = nullptr;
    closeProgress();
  }
  void closeProgress() {
    // Without a progress panel this does nothing, so callers may close without asking first.
    if (progress) progress->mClose();
    progress.reset();
  }
};

// Built at the first call, so its state does not depend on the order in which files set up their
// globals.
ArchivePanelState& aep_state() {
  static ArchivePanelState s;
  return s;
}

// Cuts text that is too long instead of overrunning the buffer, and always writes the terminator:
// with size 65 at most 64 bytes of text are kept. The size must be at least 1, since size - 1 is
// turned into an unsigned count.
void copy_field(char* buffer, int size, const std::string& text) {
  const std::size_t n = std::min(text.size(), std::size_t(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string trimmed(const char* text) {
  std::string s(text ? text : "");
  // The character arrives as unsigned because isspace is undefined for negative values, which
  // bytes above 127 would give where char is signed.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

bool ends_with_ignoring_case(const std::string& text, const std::string& tail) {
  // Text equal to the tail does not count, as no name would be left before it: "gel.ZIP" passes
  // for ".zip", but ".zip" alone fails and mArchive turns it into ".zip.zip".
  if (text.size() <= tail.size()) return false;
  return std::equal(tail.rbegin(), tail.rend(), text.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

std::string slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string file_part(const std::string& path) {
  std::string directory, name;
  path_split_std(path, directory, name);
  return name;
}

// A new progress panel in place of any open one: its title, the line of
// the current file and a Cancel button.
void open_progress(const std::string& title) {
  ArchivePanelState& s = aep_state();
  s.closeProgress();
  s.progress = std::make_unique<CProgressIndicator>(true);
  s.progress->mSetText(title.c_str());
  s.progress->mAddLineWithId(kAepProgressLine, kAepProgressLineChars);
  s.progress->mAddButton("Cancel");
  s.progress->mOpen(nullptr, false);
}

// The ZIP functions' progress: the file at hand shown, the gauge set and the
// panel's events run; true once Cancel was pressed.
bool archive_progress_callback(int index, int count, const char* name, void*) {
  CProgressIndicator* p = aep_state().progress.get();
  // Without a progress panel there is nothing to cancel, so the work goes on.
  if (!p) return false;
  p->mSetLineText(kAepProgressLine, name);
  return p->mSetCount(index, count);
}

// Runs the ZIP work under a new progress panel, which is closed after it.
// A cancel (after its clean-up) and a failure are shown; true when the work
// went through.
bool run_with_progress(const std::string& title, const std::function<void()>& work,
                       const std::function<void()>& after_cancel, const char* canceled,
                       const PlacementDesc* placement) {
  open_progress(title);
  try {
    // The ZIP work runs right here, inside the call; its callback keeps the progress panel alive.
    // Cancel and failure come back as exceptions, and each handler closes the progress panel
    // before showing its alert, so the two never stand on screen together.
    work();
  } catch (const CTLCanceledException&) {
    aep_state().closeProgress();
    // Runs once the ZIP work has unwound, and before the alert, so the leftovers are gone by the
    // time the user reads the message.
    after_cancel();
    alert_show(canceled, nullptr, placement);
    return false;
  } catch (const CTLException& e) {
    aep_state().closeProgress();
    alert_show(e.text(), nullptr, placement);
    return false;
  }
  aep_state().closeProgress();
  return true;
}

void add_entry(std::vector<ArchiveEntry>& entries, const Wsitem* item, const std::string& folder, int32_t type,
               int16_t subtype) {
  // A missing item or one without a file name adds nothing, so callers can pass a member's items
  // without testing them.
  if (!item) return;
  const std::string name = item->mGetFileName();
  if (name.empty()) return;
  entries.push_back(ArchiveEntry{name, folder, type, subtype});
}

// Whether the file of a workset kind that archives carry only when its
// member is loaded: scans, filtered and Gaussian images.
bool member_file_kind(int32_t type) {
  return type == WS_KIND_SCAN || type == WS_KIND_FILTERED || type == WS_KIND_GAUSSIAN;
}

}  // namespace

ArchiveEntry ArchiveEntry::sFromPath(const std::string& path) {
  ArchiveEntry e;
  // Slashes are unified first, so one search finds the last folder: "data\a.x" becomes "data/a.x"
  // and splits into the folder "data/" and the name "a.x". Without a slash the whole path is the
  // name. The folder keeps its closing slash here, while the entries made by mCollectFiles have
  // none.
  const std::string p = slashed(path);
  const std::size_t slash = p.rfind('/');
  e.name = slash == std::string::npos ? p : p.substr(slash + 1);
  e.folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  // The kind that claims the extension (from the last point).
  const std::size_t dot = e.name.rfind('.');
  const DetectResult kind = dot == std::string::npos ? DetectResult{} : ws_type_from_extension(e.name.c_str() + dot);
  // Type 0 means that no kind claims the extension; such a file is listed as a generic one, with
  // subtype 0.
  e.type = kind.type != 0 ? kind.type : int32_t(WS_KIND_GENERIC_FILE);
  e.subtype = kind.type != 0 ? kind.subtype : int16_t(0);
  return e;
}

ArchiveExperimentPanel* ArchiveExperimentPanel::mOpenPanel() { return aep_state().open; }

ArchiveExperimentPanel::ArchiveExperimentPanel(Mode mode, int32_t command) : m_mode(mode), m_command(command) {
  mEnterModalState();
  // Registered before it is shown, so a command given while the first questions or the file dialog
  // are up finds this panel instead of making a second one.
  aep_state().open = this;
}

ArchiveExperimentPanel::~ArchiveExperimentPanel() {
  // The list was built with a pointer to this panel, so it goes while the panel is still whole.
  m_list.reset();
  // Only mCollectFiles attaches an item; a restore panel, or one whose checks failed, has none to
  // detach.
  if (m_item) mDetachItem();
  mLeaveModalState();
  if (aep_state().open == this) aep_state().open = nullptr;
}

// The steps run from refusal to change: the tree level and skipped members are settled before
// anything is written. An answer other than 0 stops the archiving, but members already made
// private stay so even if the later save is declined.
bool ArchiveExperimentPanel::mCheckArchivable(MatchSet* experiment) {
  if (!experiment || !experiment->m_item) return false;
  if (experiment->m_treelevel > kMsetGelTreeLevel) {
    alert_show(kAepHigherLevel, nullptr, nullptr);
    return false;
  }
  if (experiment->m_skippedMembers != 0 && alert_yes_no(kAepSkippedText, kAepSkippedDetail, 1, nullptr) != 0)
    return false;
  auto* item = dynamic_cast<WsMsetFileItem*>(experiment->m_item);
  // Turns an exception of either step into an alert and false, so none leaves the command handler
  // through here.
  const auto save = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const CTLException& e) {
      alert_error(kAepUnableToSave, e.text(), nullptr);
      return false;
    } catch (const std::exception&) {
      alert_error(kAepUnableToSave, nullptr, nullptr);
      return false;
    }
    return true;
  };
  if (item && !experiment->m_membersPrivate) {
    if (alert_yes_no(kAepSharedText, kAepSharedDetail, 0, nullptr) != 0) return false;
    if (!save([item] { item->mMakeMembersPrivate(); })) return false;
  }
  // Asked after the members were made private, so changes left by that step are saved too and the
  // archive gets the current file from disk.
  if (experiment->m_item->mHasChanges(WS_NEEDS_SAVING)) {
    if (alert_yes_no(kAepModifiedText, kAepModifiedDetail, 0, nullptr) != 0) return false;
    Wsitem* it = experiment->m_item;
    if (!save([it] { it->mSave(); })) return false;
  }
  return true;
}

void ArchiveExperimentPanel::mCollectFiles(MatchSet* experiment) {
  Wsitem* item = experiment->m_item;
  // Attached for as long as the panel lives; m_item makes the destructor undo it.
  m_item = item;
  mAttachItem(item);
  m_titleName = item->mName();
  m_baseFolder = item->mGetDirectory();
  copy_field(m_name, kAepNameBytes, item->mName() + kAepZipExtension);
  copy_field(m_directory, kAepDirectoryBytes, m_baseFolder);
  m_windowTitle = kAepArchiveTitle + m_titleName;

  std::string data = experiment->m_dataDirectory;
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  const std::string dataName = file_part(data);
  m_entries.clear();
  // The experiment file must come first, with an empty folder: mTakeArchive knows an archive by
  // its first entry, and mRestore checks and opens that one.
  add_entry(m_entries, item, "", WS_KIND_EXPERIMENT, 1);
  if (experiment->m_master) add_entry(m_entries, experiment->m_master->m_gspItem, dataName, WS_KIND_GAUSSIAN, 3);
  for (int n = 1; n <= experiment->mUsedMemberCount(); ++n) {
    MatchSetMember* m = experiment->mGetMember(n);
    // Members are numbered from 1, and a number in use may still have no member behind it.
    if (!m) continue;
    add_entry(m_entries, m->m_scanItem, dataName, WS_KIND_SCAN, 2);
    add_entry(m_entries, m->m_gimItem, dataName, WS_KIND_FILTERED, 1);
    add_entry(m_entries, m->m_gspItem, dataName, WS_KIND_GAUSSIAN, 1);
  }

  // The other documents of the data folder; the items' own files are in
  // already, and images of members not loaded stay out.
  std::set<std::string> itemFiles;
  ws_walk(item, true, [&](Wsitem* i) {
    const std::string path = i->mGetFullPath();
    if (!path.empty()) itemFiles.insert(path);
    return WsWalk::Continue;
  });
  std::vector<std::string> names;
  std::error_code ec;
  // The error code forms keep a missing or unreadable folder from throwing; the loop just ends
  // with the names found so far. Subfolders are not entered, as only regular files are taken.
  for (fs::directory_iterator it(os_path(data.c_str()), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  // A directory is read in no defined order, so the names are sorted, ignoring case, to give a
  // steady list and archive.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  for (const std::string& name : names) {
    // Compared as text, so the joined path must be spelled as the item's full path is.
    if (itemFiles.count(path_join(data, name))) continue;
    if (member_file_kind(ws_type_from_file_name(name).type)) continue;
    m_entries.push_back(ArchiveEntry{name, dataName, WS_KIND_GENERIC_FILE, 0});
  }
}

bool ArchiveExperimentPanel::mSelectArchive() {
  FileFilterList filters;
  filters.filters = {{"Archive files (*.zip)", "*.zip"}, {"All files (*.*)", "*"}};
  std::unique_ptr<OpenRequestList> chosen(
      file_select_with_filters(kAepSelectArchive, nullptr, 0, 0, kAepSelectBits, &filters));
  if (!chosen || chosen->status || chosen->requests.empty()) return false;
  const OpenRequest& r = chosen->requests.front();
  // A request may carry its own folder; if it has none, the folder of the whole choice applies.
  return mTakeArchive(path_join(r.directory.empty() ? chosen->directory : r.directory, r.file_name));
}

bool ArchiveExperimentPanel::mTakeArchive(const std::string& path) {
  if (!file_exists(path.c_str()) || file_is_directory(path.c_str())) {
    alert_show(kAepArchiveNotFound, path.c_str(), nullptr);
    return false;
  }
  // Read into a local list, so a failed read or a wrong archive leaves the panel's entries and
  // fields as they were.
  std::vector<ArchiveEntry> entries;
  try {
    for (const std::string& name : archive_list(path)) entries.push_back(ArchiveEntry::sFromPath(name));
  } catch (const CTLException& e) {
    alert_show(e.text(), nullptr, nullptr);
    return false;
  }
  if (entries.empty() || entries.front().type != WS_KIND_EXPERIMENT) {
    alert_show(kAepNotAnArchive, nullptr, nullptr);
    return false;
  }
  m_entries = std::move(entries);
  std::string folder, name;
  path_split_std(path, folder, name);
  // The archive's own folder is offered as the place to restore to.
  copy_field(m_directory, kAepDirectoryBytes, folder);
  m_archivePath = path;
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "gel.v2.zip" gives the title "gel.v2".
  m_titleName = dot == std::string::npos ? name : name.substr(0, dot);
  m_windowTitle = kAepRestoreTitle + m_titleName;
  return true;
}

void ArchiveExperimentPanel::mBuildFileList() {
  m_list = std::make_unique<CMultiSelectList>(this, AEP_FILE_LIST, kAepListRows, kAepListChars, false,
                                              kAepBlankIcon);
  m_list->mSetHeaderRow(true);
  m_list->mAddColumn(kAepNameColumnChars, "Filename");
  m_list->mAddColumn(kAepFolderColumnChars, "Path");
  // The tab parts the two columns, in the order they were added above.
  for (const ArchiveEntry& e : m_entries)
    m_list->mAddRow((e.name + "\t" + e.folder).c_str(), ws_type_icon(e.type, e.subtype));
}

void ArchiveExperimentPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder list = b.mAddFrame(AEP_LIST_FRAME, ROW_NEW);
  mBuildFileList();
  m_list->mBuildControls(list, ROW_NEW);
  PanelBuilder f = b.mAddFrame(AEP_OPTIONS_FRAME, ROW_NEW);
  if (m_mode == ARCHIVE) {
    f.mAddValueLabel(AEP_NAME_LABEL, ROW_NEW, "Name:", kAepLabelGroup);
    f.mAddTextInput(AEP_NAME, ROW_SAME, m_name, kAepNameBytes, kAepNameShownChars);
  }
  f.mAddValueLabel(AEP_DIRECTORY_LABEL, ROW_NEW, "Directory:", kAepLabelGroup);
  f.mAddTextInput(AEP_DIRECTORY, ROW_SAME, m_directory, kAepDirectoryBytes, kAepDirectoryShownChars);
  f.mAddButton(AEP_BROWSE, ROW_SAME, "Browse", 0);
  PanelBuilder buttons = b.mAddFrame(kAepButtonFrame, ROW_NEW);
  if (m_mode == ARCHIVE) buttons.mAddButton(AEP_ARCHIVE, ROW_SAME, "Archive", kAepButtonGroup, kAepButtonMargin);
  else buttons.mAddButton(AEP_RESTORE, ROW_SAME, "Restore", kAepButtonGroup, kAepButtonMargin);
  buttons.mAddCancelButton(AEP_CANCEL, ROW_SAME, kAepButtonGroup, kAepButtonMargin);
  buttons.mAddHelpButton(AEP_HELP, ROW_SAME, kAepButtonGroup, kAepButtonMargin);
}

void ArchiveExperimentPanel::mAfterBuild() {
  mSetTitle(m_windowTitle.c_str());
  mSetCancelControl(AEP_CANCEL);
}

void ArchiveExperimentPanel::mUpdateControls() {
  // The name field is built in archive mode only, so there is nothing to refresh in a restore
  // panel.
  if (m_mode == ARCHIVE) mRefreshControl(AEP_NAME, false);
  mRefreshControl(AEP_DIRECTORY, false);
}

// Both ways need a folder that exists, so a missing one can be made on the spot. The last test
// also catches a path that exists but is a plain file. The field itself is not changed by the
// trimming, so callers trim it again.
bool ArchiveExperimentPanel::mCheckDirectory(const PlacementDesc* placement) {
  const std::string directory = trimmed(m_directory);
  if (directory.empty()) {
    alert_show(kAepNoDirectory, nullptr, placement);
    return false;
  }
  if (!file_exists(directory.c_str())) {
    const std::string detail = directory + "\n\n" + kAepCreateDirectoryQuestion;
    if (alert_yes_no(kAepDirectoryNotFound, detail.c_str(), 1, placement) != 0) return false;
    if (dir_create_path(directory.c_str(), false) != 0) {
      const std::string why = std::string(errno_text(errno_code())) + "\n" + directory;
      alert_error(kAepUnableToCreateDirectory, why.c_str(), placement);
      return false;
    }
  }
  if (!file_is_directory(directory.c_str())) {
    alert_show(kAepInvalidDirectory, nullptr, placement);
    return false;
  }
  return true;
}

bool ArchiveExperimentPanel::mArchive(const PlacementDesc* placement) {
  std::string name = trimmed(m_name);
  if (name.empty()) {
    alert_show(kAepNoName, nullptr, placement);
    return false;
  }
  if (!ends_with_ignoring_case(name, kAepZipExtension)) {
    name += kAepZipExtension;
    // The field shows the added extension, cut if it does not fit, while the path below is built
    // from the full local name.
    copy_field(m_name, kAepNameBytes, name);
    mUpdateControls();
  }
  if (!ws_check_item_name(name.c_str(), placement ? placement->window : nullptr)) return false;
  if (!mCheckDirectory(placement)) return false;
  const std::string path = path_join(trimmed(m_directory), name);
  // An existing file is refused rather than replaced, so the clean-up after a cancel can only
  // delete what this run has written.
  if (file_exists(path.c_str())) {
    const std::string message = std::string(kAepArchiveExists) + "\n(" + path + ")\n";
    alert_show(message.c_str(), kAepArchiveExistsDetail, placement);
    return false;
  }
  std::vector<std::string> relative;
  // Paths relative to m_baseFolder, the experiment's folder: an entry "a.x" in "data" becomes
  // "data/a.x", and the experiment file is its bare name.
  for (const ArchiveEntry& e : m_entries) relative.push_back(e.folder.empty() ? e.name : e.folder + "/" + e.name);

  const bool done = run_with_progress(
      "Archiving '" + m_titleName + "'",
      [&] { archive_create(path, m_baseFolder, relative, &archive_progress_callback, nullptr); },
      // A cancelled archive keeps what was added so far: it goes.
      [&] { file_delete_regular(path.c_str()); }, kAepArchiveCanceled, placement);
  // A cancel or a failure was already shown and closes the panel as well; only a bad field returns
  // false and leaves it open for another try.
  if (!done) return true;
  const std::string message = kAepArchived + m_titleName;
  alert_info(message.c_str(), (path + "\n").c_str(), placement);
  return true;
}

bool ArchiveExperimentPanel::mRestore(const PlacementDesc* placement) {
  if (!mCheckDirectory(placement) || m_entries.empty()) return false;
  const std::string directory = trimmed(m_directory);
  const ArchiveEntry& first = m_entries.front();
  // Where the experiment file will land; of all entries only this one is looked up before
  // unpacking.
  const std::string target = path_join(path_join(directory, first.folder), first.name);
  if (file_exists(target.c_str())) {
    const std::string detail =
        "'" + first.name + "' exists already.\n(" + target + ")\nDo you want to replace it?";
    const char* buttons[] = {"Replace", "Cancel"};
    if (alert_query(kAepConfirmOverwrite, detail.c_str(), buttons, 2, 1, placement) != 0) return false;
    std::string folder, name;
    path_split_std(target, folder, name);
    // The file on disk is identified by its image id, not its path, and searched for among the
    // loaded items, so a file that is in use under the same id is not replaced beneath them.
    const DetectResult found = ws_detect_file_type(folder.c_str(), name.c_str());
    Wsitem* root = ws_root_item();
    if (found.type != 0 && found.image_id != 0 && root && root->mFindByImageId(found.image_id, found.type, nullptr)) {
      const std::string loaded = "'" + first.name + "' is currently loaded.\n(" + target + ")\n";
      alert_show(kAepUnableToOverwrite, loaded.c_str(), placement);
      return false;
    }
  }
  // The panel hides while the progress panel is up, which is why the alerts after it get no
  // placement.
  mShowWindow(false);
  const bool done = run_with_progress(
      "Restoring archive '" + m_titleName + "'",
      [&] { archive_extract(m_archivePath, directory, &archive_progress_callback, nullptr); }, [] {},
      kAepRestoreCanceled, nullptr);
  if (!done) return true;
  const std::string restored = path_join(directory, first.name);
  if (file_exists(restored.c_str())) open_file_path(restored);
  return true;
}

void ArchiveExperimentPanel::mBrowse(const PlacementDesc* placement) {
  std::unique_ptr<OpenRequestList> chosen(skel_select_directory(kAepBrowseTitle, placement, m_directory));
  // A dismissed dialog leaves the typed folder untouched.
  if (!chosen || chosen->status || chosen->directory.empty()) return;
  copy_field(m_directory, kAepDirectoryBytes, chosen->directory);
  mUpdateControls();
}

int ArchiveExperimentPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case AEP_BROWSE:
      mBrowse(&placement);
      return PANEL_GO_ON;
    case AEP_ARCHIVE:
    case AEP_RESTORE:
      // False means something in the fields or an answer stopped the work, so the panel stays for
      // another try.
      if (!(event.ident == AEP_ARCHIVE ? mArchive(&placement) : mRestore(&placement))) return PANEL_GO_ON;
      // The panel was made with new and owns itself; after this no member may be touched, and
      // PANEL_STOP tells the caller that it is gone.
      delete this;
      return PANEL_STOP;
    case AEP_CANCEL:
      delete this;
      return PANEL_STOP;
    case AEP_HELP:
      guide_services().mShowHelpTopic(kAepHelpTopic);
      return PANEL_GO_ON;
    default:
      return PANEL_GO_ON;
  }
}

int archive_experiment_command(CommandRecord* record) {
  // The context is checked before the open panel is looked for, so without an experiment the
  // command fails even if a panel is up.
  CommandContext* c = fun_check_context(record, 0);
  if (!c || !c->mset) return -1;
  if (ArchiveExperimentPanel* open = ArchiveExperimentPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  auto* panel = new ArchiveExperimentPanel(ArchiveExperimentPanel::ARCHIVE, record ? record->code : kAepCmdArchive);
  if (!panel->mCheckArchivable(c->mset)) {
    // Never shown, so it must be deleted here; its destructor also frees the place for the next
    // command.
    delete panel;
    return -1;
  }
  panel->mCollectFiles(c->mset);
  panel->mShowDefault(true);
  return 0;
}

int restore_experiment_command(CommandRecord* record) {
  if (ArchiveExperimentPanel* open = ArchiveExperimentPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  auto* panel = new ArchiveExperimentPanel(ArchiveExperimentPanel::RESTORE, record ? record->code : kAepCmdRestore);
  // The ZIP is chosen and read before the panel appears, so the list is complete when its controls
  // are built.
  if (!panel->mSelectArchive()) {
    delete panel;
    return -1;
  }
  panel->mShowDefault(true);
  return 0;
}

void experiment_archive_install() {
  skel_add_command_handler({kAepCmdArchive, &archive_experiment_command, 0});
  skel_add_command_handler({kAepCmdRestore, &restore_experiment_command, 0});
}

void experiment_archive_reset() { aep_state().reset(); }
