// The open, save and folder dialogs the user sees: panels of our own with a
// path input, the current folder's folders and files, the file types the
// caller offers, and the buttons. They answer plat::dialogs() once
// registered (at start-up), on a real display; headless tests switch them on
// with plat::setDialogsInteractive.
#pragma once
#include <string>
#include <vector>

#include "platform/dialogs.h"

struct pnl;

class PanelFileDialogs : public plat::Dialogs {
 public:
  plat::DialogAnswer openFiles(const plat::OpenFileRequest& request) override;
  plat::DialogAnswer saveFile(const plat::SaveFileRequest& request) override;
  plat::DialogAnswer chooseFolder(const plat::FolderRequest& request) override;
};

// Registers the panel dialogs with the platform layer (once; later calls do
// nothing).
void panel_file_dialogs_register();

// One line of the list: ".." first (except at the root), then the folders,
// then the files that match the chosen file type, each sorted by name
// without regard to case. Names beginning with '.' are left out.
struct FileDialogEntry {
  std::string name;
  bool folder = false;
};
// False, with the system's text of the error, when the folder cannot be read.
bool file_dialog_list(const std::string& directory, const std::string& patterns, bool folders_only,
                      std::vector<FileDialogEntry>* out, std::string* error);
// Whether a name matches one of the patterns ("*.gel;*.tif"); blank
// patterns take every name. Patterns are matched, never run.
bool file_dialog_matches(const std::string& patterns, const std::string& name);

// Element idents of the dialog panel.
enum : int {
  FDLG_CAPTION = 1,      // the folder chooser's title, hidden when blank
  FDLG_FOLDER_LABEL = 2,
  FDLG_FOLDER = 3,       // the current folder
  FDLG_LIST = 10,
  FDLG_ROW_FIRST = 11,   // FDLG_ROWS rows follow
  FDLG_PAGE_UP = 40,
  FDLG_PAGE_DOWN = 41,
  FDLG_PAGE_TEXT = 42,
  FDLG_NAME_LABEL = 50,
  FDLG_NAME = 51,        // the path input
  FDLG_TYPE_LABEL = 60,
  FDLG_TYPE = 61,        // the file type; a click takes the next one
  FDLG_MESSAGE = 70,
  FDLG_ACCEPT = 80,      // Open, Save or Select
  FDLG_CANCEL = 81,
};
constexpr int FDLG_ROWS = 12;

// The panel of the dialog that runs now, or null (tests find the elements
// through it).
pnl* panel_file_dialog_panel();
// Forgets the open dialog panel (a fresh start; it does not close it).
void panel_file_dialogs_reset();
