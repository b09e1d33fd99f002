// The fixed ways the program asks for files: one file, a directory, a path
// to save an item kind under, one of the configuration files that lie in
// several directories (the multi-directory panel), or one line of a list of
// choices. Cancel throws CTLCanceledException where the caller needs a value
// and answers null or empty where that makes sense.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "window/dialogs/file_dialogs.h"

// The first ident of the panel's group labels and lists; each list takes
// its own range of idents (its frames and one per row) and the next label
// follows it.
constexpr int32_t FILE_SELECT_FIRST_IDENT = 315;
// A group with more names than this shows that many rows and scrolls.
constexpr int FILE_SELECT_MAX_ROWS = 10;
constexpr int FILE_SELECT_LIST_CHARS = 40;
// The longest directory the directory chooser answers.
constexpr std::size_t FILE_SELECT_MAX_PATH = 260;

class CSelectFileMultiPanel : public CAlertPanel {
 public:
  CSelectFileMultiPanel(const char* message, const std::vector<std::string>& labels,
                        const std::vector<std::vector<std::string>>& groups, const PlacementDesc* placement = nullptr);
  ~CSelectFileMultiPanel() override;

  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  void mAddEntries(PanelBuilder& builder) override;
  bool mHasEntries() override { return true; }

  std::string mGetChosenPath() const { return m_chosenName; }
  int mChosenGroup() const { return m_chosenGroup; }
  // The list of each group with names, in order (null for an empty group);
  // the label's ident of each group (0 for an empty group).
  CMultiSelectList* mList(size_t group) const;
  int32_t mLabelIdent(size_t group) const;

 private:
  std::vector<std::string> m_labels;
  std::vector<std::vector<std::string>> m_groups;
  std::vector<std::unique_ptr<CMultiSelectList>> m_lists;  // one per group, null when empty
  std::vector<int32_t> m_labelIdents;
  int m_chosenGroup = -1;
  std::string m_chosenName;
};

// The files with the extension in each directory, one group a directory
// (under its label: the directory itself, or the caller's label); the full
// path of the chosen file, or empty when the user chose none.
std::string file_select_from_directories(const std::vector<std::string>& directories, const char* extension,
                                         const char* message, const std::vector<std::string>& labels = {},
                                         const PlacementDesc* placement = nullptr);
// "Select Directory" from the initial directory (the working one when
// empty); throws CTLCanceledException on cancel.
std::string file_select_directory(const PlacementDesc* placement, const std::string& initial, bool prompt_create);
// "Select File" with the caller's filters (the program's when null); the
// full path of the first file; throws CTLCanceledException on cancel.
std::string file_select_one(FileFilterList* filters, const PlacementDesc* placement);
// The full path of the first file chosen; empty when none.
std::string file_select_path(const char* title, const PlacementDesc* placement);

// The item's Save As dialog, which belongs to the workset: the directory
// and file name the user chose, and the file name the item kind's naming
// rules build from them. By default every dialog is cancelled.
class SaveAsServices {
 public:
  virtual ~SaveAsServices() = default;
  // False when cancelled.
  virtual bool mSaveAsDialog(int32_t /*type*/, int16_t /*subtype*/, const char* /*title*/,
                             std::string* /*directory*/, std::string* /*file_name*/) {
    return false;
  }
  // The name a temporary item of the kind builds from the chosen ones.
  virtual std::string mBuildFileName(int32_t /*type*/, int16_t /*subtype*/, const std::string& /*directory*/,
                                     const std::string& file_name) {
    return file_name;
  }
};
SaveAsServices& save_as_services();
// Null returns to the default; the caller keeps ownership.
void save_as_set_services(SaveAsServices* services);
// The path to save an item of the kind under; empty when cancelled.
std::string file_choose_save_path(int32_t type, int16_t subtype, const char* title);

// An alert whose choice list holds the lines of the text (split at CR and
// LF); the chosen line's index; throws CTLCanceledException on cancel.
int alert_choose_line(const char* title, const char* message, const char* text,
                      const PlacementDesc* placement = nullptr);

// Names the fixed parameter directory as the wizards' picture folder.
void file_select_install();
