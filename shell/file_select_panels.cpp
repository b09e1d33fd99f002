/*
 * Wraps the open-file dialogs and the alert panel into calls that answer a single path, directory
 * or line index. The multi-directory panel shows one list for each group of names, and an event on
 * a row stores the group and name and closes the panel; its caller then joins the name to the
 * directory with the same index. The other choosers go through the entry points of file_select.h,
 * and take ownership of the list they get back. Save As runs through a replaceable service object
 * kept in the shared state.
 */
#include "shell/file_select_panels.h"

#include <algorithm>

#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/panel_builder.h"
#include "panels/wizard_panel.h"
#include "shell/install_paths.h"
#include "shell/file_select.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"

namespace {

constexpr int kFileSelectListFont = 0;

// The unnamed namespace keeps this type apart from the one of the same name in file_select.cpp.
struct FileSelectState {
  SaveAsServices fallback;
  SaveAsServices* save_as = nullptr;
};
FileSelectState g_fileselect;

// The lines of a text, split at CR and LF (a CR LF pair ends one line).
std::vector<std::string> fileselect_lines(const char* text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  std::string line;
  for (const char* c = text; *c; ++c) {
    // Blank lines are kept, so an index into the result counts them too: "a\r\n\nb" gives "a", ""
    // and "b". A break at the very end adds no empty line.
    if (*c == '\r' || *c == '\n') {
      lines.push_back(line);
      line.clear();
      if (*c == '\r' && c[1] == '\n') ++c;
    } else {
      line += *c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string fileselect_first_path(std::unique_ptr<OpenRequestList> list) {
  if (!list || list->requests.empty()) return {};
  const OpenRequest& r = list->requests.front();
  // A request's own directory goes before the one of the whole list. An empty path is the sign to
  // callers that nothing was chosen.
  const std::string& dir = r.directory.empty() ? list->directory : r.directory;
  return dir.empty() ? r.file_name : path_join(dir, r.file_name);
}

std::string fileselect_fixed_dir() { return install_paths().fixed_prm_dir; }

}  // namespace

// CSelectFileMultiPanel

CSelectFileMultiPanel::CSelectFileMultiPanel(const char* message, const std::vector<std::string>& labels,
                                             const std::vector<std::vector<std::string>>& groups,
                                             const PlacementDesc* placement)
    : CAlertPanel(message, ALERT_ICON_QUERY, placement), m_labels(labels), m_groups(groups) {
  // Missing labels become blank and extra ones are dropped, so that m_labels can be indexed by
  // group.
  m_labels.resize(m_groups.size());
}

// The lists go before the panel they registered with.
CSelectFileMultiPanel::~CSelectFileMultiPanel() { m_lists.clear(); }

CMultiSelectList* CSelectFileMultiPanel::mList(size_t group) const {
  return group < m_lists.size() ? m_lists[group].get() : nullptr;
}

int32_t CSelectFileMultiPanel::mLabelIdent(size_t group) const {
  return group < m_labelIdents.size() ? m_labelIdents[group] : 0;
}

void CSelectFileMultiPanel::mAddEntries(PanelBuilder& builder) {
  // Lists of an earlier build are destroyed first, because the new ones start again at the same
  // idents.
  m_lists.clear();
  m_labelIdents.assign(m_groups.size(), 0);
  m_lists.resize(m_groups.size());
  int32_t ident = FILE_SELECT_FIRST_IDENT;
  for (size_t g = 0; g < m_groups.size(); ++g) {
    const std::vector<std::string>& names = m_groups[g];
    // An empty group keeps its place with a null list and ident 0, so group numbers still match
    // the caller's.
    if (names.empty()) continue;
    m_labelIdents[g] = ident;
    builder.mAddPlainLabel(ident, ROW_NEW, m_labels[g].c_str());
    // This comes to the smaller of the two numbers: 3 names give 3 rows, 10 or 12 names give 10.
    int rows = static_cast<int>(names.size()) > FILE_SELECT_MAX_ROWS - 1 ? FILE_SELECT_MAX_ROWS
                                                                        : static_cast<int>(names.size());
    auto list = std::make_unique<CMultiSelectList>(this, ident + 1, rows, FILE_SELECT_LIST_CHARS, false, 0);
    list->mSetFont(kFileSelectListFont);
    for (const std::string& name : names) list->mAddRow(name.c_str(), 0);
    list->mBuildControls(builder, ROW_NEW);
    // The next label takes the first ident past this list's whole range:
    // its rows and the title idents it may take.
    ident = list->mNextIdent();
    m_lists[g] = std::move(list);
  }
}

int CSelectFileMultiPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  for (size_t g = 0; g < m_lists.size(); ++g) {
    CMultiSelectList* list = m_lists[g].get();
    if (!list || !list->mOwnsEvent(event)) continue;
    // The current row is asked first; only when there is none does the event's ident have to name
    // the row.
    int row = list->mCurrentRow();
    if (row < 0) {
      try {
        row = list->mRowIndex(event.ident);
      } catch (const CTLException&) {
        return PANEL_GO_ON;  // a click on the list's frames names no file
      }
    }
    m_chosenGroup = static_cast<int>(g);
    // The choice is stored before the panel closes, as file_select_from_directories reads it after
    // mRun returns.
    m_chosenName = list->mGetRowText(row);
    mSetModalResult(0);
    if (pnl* r = mGetRecord()) r->state |= PNL_CLOSING;
    if (mRunningModally()) return PANEL_END_MODAL;
    // A panel that is not modal owns itself and must have been created with new. No member may be
    // touched after this line.
    delete this;
    return PANEL_STOP;
  }
  return CAlertPanel::mOnControlEvent(event, placement);
}

// The wrappers.

std::string file_select_from_directories(const std::vector<std::string>& directories, const char* extension,
                                         const char* message, const std::vector<std::string>& labels,
                                         const PlacementDesc* placement) {
  std::vector<std::vector<std::string>> groups;
  for (const std::string& dir : directories) {
    int count = 0;
    char** names = dir_list_ext(dir.c_str(), extension ? extension : "", &count);
    std::vector<std::string> group;
    for (int i = 0; names && i < count; ++i)
      if (names[i]) group.emplace_back(names[i]);
    // The names were copied into strings above, so the array can go.
    str_array_free(names, nullptr, count);
    // A directory without matches still adds its empty group. With matches only in the second of
    // two directories the chosen group is 1, which picks directories[1] below.
    groups.push_back(std::move(group));
  }
  std::vector<std::string> shown = labels.empty() ? directories : labels;
  // The panel lives on the stack, so it has to end through the modal branch of mOnControlEvent and
  // not through its delete.
  CSelectFileMultiPanel panel(message, shown, groups, placement);
  panel.mRun();
  int g = panel.mChosenGroup();
  // The group stays -1 when no row was chosen, and must be tested before it is used as an index.
  if (g < 0 || panel.mGetChosenPath().empty()) return {};
  return path_join(directories[static_cast<size_t>(g)], panel.mGetChosenPath());
}

std::string file_select_directory(const PlacementDesc* placement, const std::string& initial, bool prompt_create) {
  // FSEL_PROMPT_CREATE can be left out of the mask when it is not wanted, because the base word
  // never carries it over from an earlier call.
  const uint32_t options = FSEL_FOLDER | (prompt_create ? uint32_t{FSEL_PROMPT_CREATE} : 0u);
  std::unique_ptr<OpenRequestList> chosen(
      file_select_for_application("Select Directory", nullptr, 0, 0, options,
                                  options | FSEL_CALLER_2 | FSEL_CALLER_4, placement,
                                  initial.empty() ? nullptr : initial.c_str()));
  if (!chosen || chosen->directory.empty()) throw CTLCanceledException();
  // A cut directory would name another one: a longer one is refused.
  if (chosen->directory.size() > FILE_SELECT_MAX_PATH) throw CTLCanceledException();
  return chosen->directory;
}

std::string file_select_one(FileFilterList* filters, const PlacementDesc*) {
  FileSelectRequest request;
  request.title = "Select File";
  request.filters = filters;
  // No option bits are set, so multiple selection follows the default; of several chosen files the
  // first is used and the rest are dropped with the list.
  std::string path = fileselect_first_path(std::unique_ptr<OpenRequestList>(file_select_request(request)));
  if (path.empty()) throw CTLCanceledException();
  return path;
}

std::string file_select_path(const char* title, const PlacementDesc*) {
  // The program's table is passed by name because null would mean no filters here. A cancel gives
  // an empty path, where file_select_one throws.
  return fileselect_first_path(std::unique_ptr<OpenRequestList>(file_select_with_filters(title, nullptr, 0, 0, 0, &file_select_program_filters())));
}

SaveAsServices& save_as_services() { return g_fileselect.save_as ? *g_fileselect.save_as : g_fileselect.fallback; }
// The object must outlive its use here, as only the pointer is kept.
void save_as_set_services(SaveAsServices* services) { g_fileselect.save_as = services; }

std::string file_choose_save_path(int32_t type, int16_t subtype, const char* title) {
  std::string directory, name;
  SaveAsServices& s = save_as_services();
  if (!s.mSaveAsDialog(type, subtype, title, &directory, &name)) return {};
  // The directory is put in front here, so mBuildFileName has to answer the file name without it.
  return path_join(directory, s.mBuildFileName(type, subtype, directory, name));
}

int alert_choose_line(const char* title, const char* message, const char* text, const PlacementDesc* placement) {
  std::vector<std::string> lines = fileselect_lines(text);
  // The title is shown only when there is no message.
  CAlertPanel alert(message ? message : title, ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(lines, std::min(static_cast<int>(lines.size()), FILE_SELECT_MAX_ROWS), 0);
  int chosen = alert.mRun();
  // With 12 lines, 10 rows are shown and the indexes 0 to 11 are valid. An empty or null text has
  // no valid index, so it ends as a cancel.
  if (chosen < 0 || chosen >= static_cast<int>(lines.size())) throw CTLCanceledException();
  return chosen;
}

// A function is handed over instead of a string, so the directory is read when it is called and
// not fixed at this moment.
void file_select_install() { wizard_set_picture_directory(&fileselect_fixed_dir); }
