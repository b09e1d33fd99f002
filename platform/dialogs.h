// The common dialogs: open files, save a file, choose a folder.
//
// Callers go through one interface. Headless tests script the answers (a
// queue, first in first out); a scripted answer always wins. Without one,
// the dialogs the window layer registers answer on a real display; under the
// headless backend they answer only while switched on (tests of those
// dialogs), and otherwise every dialog answers "cancelled".
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// A filter: a name shown to the user and its patterns ("*.gel;*.gvs").
struct FileFilter {
  std::string name;
  std::string patterns;
};

struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  int filterIndex = 0;            // the filter chosen when the dialog opens
  std::string initialDirectory;
  bool multiple = false;          // several files may be chosen
  bool promptCreate = false;      // ask before creating a file that is not there
  bool mustExist = false;         // the file and path must exist
};

struct SaveFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  int filterIndex = 0;
  std::string initialDirectory;
  std::string fileName;           // the name offered
};

struct FolderRequest {
  std::string title;              // none when blank
  std::string initialDirectory;   // preselected when the dialog opens
};

// What a dialog answered. For the open dialog, `directory` is the folder the
// files were chosen in and `names` the file names in it, in the order chosen;
// for the save dialog one name; for the folder dialog the folder alone.
struct DialogAnswer {
  bool ok = false;
  std::string directory;
  std::vector<std::string> names;
  int filterIndex = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual DialogAnswer openFiles(const OpenFileRequest& request) = 0;
  virtual DialogAnswer saveFile(const SaveFileRequest& request) = 0;
  virtual DialogAnswer chooseFolder(const FolderRequest& request) = 0;
};

// The dialogs in use; never null. installDialogs(nullptr) returns to the
// default.
Dialogs& dialogs();
void installDialogs(std::unique_ptr<Dialogs> impl);

// The dialogs the user sees, registered by the window layer at start-up; the
// caller keeps ownership, null removes them.
void registerInteractiveDialogs(Dialogs* impl);
Dialogs* interactiveDialogs();
// Lets the registered dialogs run under the headless backend (off by
// default, so that unscripted dialogs in tests cancel instead of waiting).
void setDialogsInteractive(bool on);

// Scripted answers, taken in order by whichever dialog runs next. A dialog
// that runs with the script empty goes to the registered dialogs where they
// may run, and otherwise answers "cancelled".
void scriptDialogAnswer(const DialogAnswer& answer);
void scriptDialogCancel();
void clearDialogScript();
size_t scriptedDialogAnswersLeft();

// What the dialogs were asked, for tests.
enum class DialogKind { Open, Save, Folder };
struct DialogRecord {
  DialogKind kind = DialogKind::Open;
  OpenFileRequest open;
  SaveFileRequest save;
  FolderRequest folder;
};
const std::vector<DialogRecord>& dialogRecords();
void clearDialogRecords();

}  // namespace plat
