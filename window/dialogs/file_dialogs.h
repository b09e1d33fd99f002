// File sets: the files chosen on the command line, in the open dialog or the
// folder chooser, each request already identified by its item type. Opening
// the requests is the workset's; detection and the open items are asked of
// the services registered below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialogs.h"

class Gvrwin;
struct PlacementDesc;

// The item type of a file that no detector recognised.
inline constexpr int kGenericFileType = 18;

struct OpenRequest {
  int item_type = 0;
  int subtype = 0;
  std::string type_name;
  std::string file_name;
  std::string description;  // generic files: the file name; else the item's text
  int32_t spare = 0;
  int status = -1;          // 0 when the file exists, else the errno of the query
  bool can_open = false;    // the type opens such a file in this application
  void* open_item = nullptr;  // the item already open for this path
  int open_state = 0;       // 0 not open, 1 open, 2 open in the default directory
};

struct OpenRequestList {
  int count = 0;
  int capacity = 0;  // grows by 8 requests
  std::vector<OpenRequest> requests;
  std::string directory;  // shared by every request
};

// What file sets ask of detection, the workset and the preferences.
class FileSetServices {
 public:
  virtual ~FileSetServices() = default;
  struct Detected {
    int item_type = kGenericFileType;
    int subtype = 0;
    std::string type_name = "File";
    std::string display_text;  // the item's own text; blank for generic files
  };
  // Detection of the program's own types from the file's contents.
  virtual Detected mDetect(const std::string& /*path*/) { return {}; }
  // The importers of other programs' formats, asked about generic files.
  virtual Detected mDetectForeign(const std::string& /*path*/) { return {}; }
  virtual bool mCanOpen(int /*item_type*/, int /*subtype*/) { return false; }
  virtual void* mFindOpenItem(const std::string& /*path*/) { return nullptr; }
  // The default directory has changed: write the preferences.
  virtual void mWritePreferences() {}
};

FileSetServices& fileset_services();
// Null returns to the defaults; the caller keeps ownership.
void fileset_set_services(FileSetServices* services);
// Back to the default services and the working folder as the default.
void fileset_reset();

// The current default directory (the process's working directory until set).
const std::string& skel_default_directory();
void skel_set_default_directory(const std::string& dir);

// Fills one request for dir/name and appends it to the list.
void skel_fileset_add_path(OpenRequestList* list, const std::string& dir,
                           const std::string& name);

// A set from a command line (is_command_line: split into names, with double
// quotes around names holding blanks) or from one name; null when no file was
// added. The caller deletes the set.
OpenRequestList* slf_fileset_from_cmd_line(const char* text, bool is_command_line);
// The splitting of a command line into names.
std::vector<std::string> slf_split_command_line(const char* text);

// The caller's filters and the one chosen last.
struct FileFilterList {
  std::vector<plat::FileFilter> filters;
  int last_index = 0;
};

enum : uint32_t {
  OFD_MULTIPLE = 0x1,
  OFD_PROMPT_CREATE = 0x10,
  OFD_MUST_EXIST = 0x20,
  OFD_NONE = 0x1000,  // returns null at once
};

// The open dialog: a set of the chosen files in the order chosen, or null on
// cancel.
OpenRequestList* skel_open_file_dialog(const char* title, FileFilterList* filters,
                                       uint32_t flags);

class CSelectDirectoryDlg {
 public:
  // path: the start folder on entry (blank: the working directory), the
  // chosen one on return. False when cancelled.
  static bool RunDialog(std::string& path, const char* title, Gvrwin* owner);
};

// The folder chooser: a set holding only the chosen directory, or null.
OpenRequestList* skel_select_directory(const char* title, const PlacementDesc* placement,
                                       const char* initial_dir);
