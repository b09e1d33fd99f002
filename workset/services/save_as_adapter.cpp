// The item Save As dialog the shell's save-path chooser asks for: the
// workset's own dialog, and the kind's extension on a name typed without it.
#include "foundation/file_utils.h"
#include "shell/file_select_panels.h"
#include "workset/items/item_types.h"
#include "workset/saving/save_commands.h"
#include "workset/workset_install.h"

namespace {

class WsSaveAsServices : public SaveAsServices {
 public:
  // Both string pointers may be null. The dialog starts from the joined path only when a non-empty
  // directory comes with a name, otherwise from the bare name or nothing.
  bool mSaveAsDialog(int32_t type, int16_t subtype, const char* title, std::string* directory,
                     std::string* file_name) override {
    std::string start;
    if (directory && file_name && !directory->empty()) start = path_join(*directory, *file_name);
    else if (file_name) start = *file_name;
    std::string chosen = ws_save_as_dialog(start, title, 1, type, subtype);
    // An empty path means nothing was chosen: the caller's directory and name stay as they were.
    if (chosen.empty()) return false;
    std::string dir, name;
    path_split_std(chosen, dir, name);
    if (directory) *directory = dir;
    if (file_name) *file_name = name;
    return true;
  }
  std::string mBuildFileName(int32_t type, int16_t subtype, const std::string&,
                             const std::string& file_name) override {
    const char* extension = ws_type_extension(type, subtype);
    // A kind without an extension, or a name that already matches, passes unchanged. Otherwise the
    // extension is appended as it stands; no dot is added here.
    if (!extension || !*extension || ws_type_extension_matches(type, subtype, file_name.c_str()))
      return file_name;
    return file_name + extension;
  }
};

struct SaveAsAdapterState {
  WsSaveAsServices services;
};
SaveAsAdapterState g_save_as_adapter;

}  // namespace

void ws_register_save_as_services() { save_as_set_services(&g_save_as_adapter.services); }
