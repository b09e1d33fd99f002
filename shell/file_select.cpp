/*
 * Turns a caller's option bits into one word and shows the dialog that word asks for, if any. The
 * word starts from the bits kept from the last call, takes the caller's changes, is stored again
 * and then picks the dialog. One shared state holds the word, both filter tables and the first-use
 * flag. The base word has to be built before the first dialog clears that flag, because the
 * setting for multiple selection is read only until then.
 */
#include "shell/file_select.h"

#include <string>

#include "foundation/drives_backups.h"
#include "foundation/text_utils.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "window/dialogs/file_dialogs.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"
#include "window/windows/window_group.h"

namespace {

struct FileSelectState {
  uint32_t remembered = 0;
  bool first_use = true;
  uint32_t default_multiple = FSEL_MULTIPLE;
  FileFilterList program{{{"Loadable Images and Experiments (*.gsc; *.1sc; *.gim; *.gsp; *.tif; "
                           "*.gel; *.ms; *.hms)",
                           "*.gsc;*.1sc;*.gim;*.gsp;*.tif;*.gel;*.ms;*.hms"},
                          {"Raw Image files (*.gsc; *.1sc)", "*.gsc;*.1sc"},
                          {"Filtered Image files (*.gim)", "*.gim"},
                          {"Gaussian Image files (*.gsp)", "*.gsp"},
                          {"Experiments (*.ms; *.hms)", "*.ms;*.hms"},
                          // Names without an extension are files too.
                          {"All files (*.*)", "*"}},
                         0};
  FileFilterList text{{{"Text files", "*.txt"}}, 0};
};
FileSelectState g_select;

// The remembered word with the default multiple-selection bit, limited to the
// bits it keeps, with the bit every entry point sets.
uint32_t fsel_base_word() {
  FileSelectState& s = g_select;
  if (s.first_use) s.default_multiple = gvr_config_flag("load immediately") ? 0u : uint32_t(FSEL_MULTIPLE);
  // Multiple selection comes from the default, not from the last call, so a caller that clears it
  // does so for one call. With 0x120 remembered and the default 0x1, 0x121 & 0xE98F gives 0x101:
  // FSEL_MUST_EXIST is not carried over.
  return (((s.remembered & ~FSEL_MULTIPLE) | s.default_multiple) & FSEL_KEPT_BITS) | FSEL_ALWAYS;
}

void fsel_first_use() {
  if (!g_select.first_use) return;
  g_select.first_use = false;
  file_select_goto_last_folder();
}

OpenRequestList* fsel_run(const char* title, uint32_t word, FileFilterList* filters) {
  fsel_first_use();
  // The dialog's own bits have the same values as the word's.
  return skel_open_file_dialog(title, filters, word & (FSEL_MULTIPLE | FSEL_PROMPT_CREATE |
                                                       FSEL_MUST_EXIST | FSEL_NONE));
}

int fsel_change_to(const std::string& folder) {
  if (str_blank(folder.c_str())) return -1;
  int r = dir_set_current(folder.c_str());
  // A failed change leaves the shell's default directory as it was.
  if (r == 0) skel_set_default_directory(folder);
  return r;
}

}  // namespace

int file_select_goto_last_folder() {
  // The answer speaks of this folder alone: when it is blank and "image path" works, the directory
  // has changed and the result is still -1.
  const int first = fsel_change_to(app_shell().mConfigString("last open path"));
  if (first == 0) return 0;
  fsel_change_to(app_shell().mConfigString("image path"));
  return first;
}

OpenRequestList* file_select_with_filters(const char* title, const char*, int, int,
                                          uint32_t bits, FileFilterList* filters) {
  uint32_t word = fsel_base_word();
  // The bits 0x2 and 0x4 last for one call unless the caller passes them again.
  word &= ~(FSEL_CALLER_2 | FSEL_CALLER_4 | bits);
  word |= bits;
  g_select.remembered = word & 0xffffu;
  return fsel_run(title, word, filters);
}

OpenRequestList* file_select_for_application(const char* title, const char*, int, int,
                                             uint32_t bits, uint32_t mask,
                                             const PlacementDesc* placement,
                                             const char* initial_dir) {
  uint32_t word = fsel_base_word();
  word = (word & ~mask) | (bits & mask);
  g_select.remembered = (g_select.remembered & 0xffff0000u) | (word & 0xffffu);
  // The word is already stored here, but FSEL_NONE is not a kept bit, so the next call can show a
  // dialog again.
  if (word & FSEL_NONE) return nullptr;
  if (word & FSEL_FOLDER) {
    fsel_first_use();
    return skel_select_directory(title, placement, initial_dir);
  }
  return fsel_run(title, word, (word & FSEL_TEXT) ? &g_select.text : &g_select.program);
}

OpenRequestList* file_select(const char* title, const char* text, int x, int y, uint32_t bits) {
  // With the bits in their own mask a caller can only switch options on, apart from 0x2 and 0x4.
  // From a base of 0x103, bits 0x400 give 0x501: 0x2 goes and the text table is used.
  return file_select_for_application(title, text, x, y, bits,
                                     bits | FSEL_CALLER_2 | FSEL_CALLER_4);
}

OpenRequestList* file_select_request(const FileSelectRequest& request) {
  // A null table has to be replaced here, since file_select_with_filters takes null as no filters.
  return file_select_with_filters(request.title.c_str(), request.text.c_str(), 0, 0, request.bits,
                                  request.filters ? request.filters : &g_select.program);
}

FileFilterList& file_select_program_filters() { return g_select.program; }
FileFilterList& file_select_text_filters() { return g_select.text; }

void file_select_remember_folder(const std::string& folder) {
  if (str_blank(folder.c_str())) return;
  UserPreferences& prefs = user_preferences();
  // The same folder again costs no write of the configuration files.
  if (prefs.paths.last_open_path && folder == prefs.paths.last_open_path) return;
  prefs_set_string(&prefs.paths.last_open_path, folder.c_str());
  if (!install_paths().user_folder.empty()) prefs_write_config_files(prefs, true);
}

uint32_t file_select_remembered_bits() { return g_select.remembered; }
void file_select_reset() { reset_module_state(g_select); }
