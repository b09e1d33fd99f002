#include "shell/open_entry.h"

#include "foundation/drives_backups.h"
#include "foundation/text_utils.h"
#include "shell/preferences.h"
#include "shell/file_opening.h"
#include "window/startup/startup.h"

std::string open_entry_full_path(const std::string& name) { return skel_handover_path(name); }

void open_command_line_files(const std::vector<std::string>& names, bool) {
  std::vector<std::string> paths;
  for (const std::string& name : names)
    if (!name.empty()) paths.push_back(open_entry_full_path(name));
  if (paths.empty()) return;
  std::string folder = paths.front().substr(0, paths.front().find_last_of('/'));
  if (!folder.empty()) dir_set_current(folder.c_str());
  open_file_paths(paths, nullptr);
}

void open_entry_install() { skel_set_batch_opener(&open_command_line_files); }
void open_entry_uninstall() { skel_set_batch_opener(nullptr); }

// ---- the open-file dialog's entry points ----

namespace {

struct OpenEntryState {
  uint32_t remembered = 0;
  bool first_use = true;
  uint32_t default_multiple = FSEL_MULTIPLE;
  FileFilterList program{{{"Loadable Images and Experiments (*.gsc; *.1sc; *.gim; *.gsp; *.tif; *.gel; *.ms; *.hms)",
                           "*.gsc;*.1sc;*.gim;*.gsp;*.tif;*.gel;*.ms;*.hms"},
                          {"Raw Image files (*.gsc; *.1sc)", "*.gsc;*.1sc"},
                          {"Filtered Image files (*.gim)", "*.gim"},
                          {"Gaussian Image files (*.gsp)", "*.gsp"},
                          {"Experiments (*.ms; *.hms)", "*.ms;*.hms"},
                          {"All files (*.*)", "*"}},
                         0};
  FileFilterList text{{{"Text files", "*.txt"}}, 0};
};
OpenEntryState g_openentry;

// The first dialog of a run takes its multiple selection from "load
// immediately" and starts in the last folder used.
void openentry_first_use() {
  if (!g_openentry.first_use) return;
  g_openentry.first_use = false;
  g_openentry.default_multiple = user_preferences().app.load_immediately ? 0u : uint32_t{FSEL_MULTIPLE};
  file_select_goto_last_folder();
}

// The remembered word with the default multiple-selection bit, limited to
// the kept bits, and the caller's bits (within the mask) in place.
uint32_t openentry_word(uint32_t options, uint32_t mask) {
  uint32_t word = (g_openentry.remembered & ~FSEL_MULTIPLE) | g_openentry.default_multiple;
  word &= FSEL_KEPT_BITS;
  word |= FSEL_ALWAYS;
  word &= ~(FSEL_STANDARD_BUTTONS | FSEL_STANDARD_TEXTS | mask);
  word |= options & mask;
  return word;
}

int openentry_try_folder(const char* path) {
  if (!path || str_blank(path)) return -1;
  int result = dir_set_current(path);
  if (result == 0) skel_set_default_directory(path);
  return result;
}

}  // namespace

FileFilterList& file_select_program_filters() { return g_openentry.program; }
FileFilterList& file_select_text_filters() { return g_openentry.text; }

int file_select_goto_last_folder() {
  const PathPrefs& paths = user_preferences().paths;
  if (openentry_try_folder(paths.last_open_path) == 0) return 0;
  return openentry_try_folder(paths.image_path) == 0 ? 0 : -1;
}

OpenRequestList* file_select_with_filters(const char* title, uint32_t options, FileFilterList* filters) {
  openentry_first_use();
  uint32_t word = openentry_word(options, options);
  g_openentry.remembered = word & 0xFFFF;
  return skel_open_file_dialog(title, filters ? filters : &g_openentry.program, word);
}

OpenRequestList* file_select_for_application(const char* title, uint32_t options, uint32_t mask,
                                             const PlacementDesc* placement, const char* initial_dir) {
  openentry_first_use();
  uint32_t word = openentry_word(options, mask);
  g_openentry.remembered = (g_openentry.remembered & 0xFFFF0000u) | (word & 0xFFFF);
  if (word & FSEL_NO_DIALOG) return nullptr;
  if (word & FSEL_FOLDER) return skel_select_directory(title, placement, initial_dir);
  return skel_open_file_dialog(title, (word & FSEL_TEXT_FILES) ? &g_openentry.text : &g_openentry.program, word);
}

OpenRequestList* file_select_request(const FileSelectRequest& request) {
  return file_select_with_filters(request.title.c_str(), request.options, request.filters);
}

uint32_t file_select_remembered_options() { return g_openentry.remembered; }

void file_select_entry_reset() { g_openentry = OpenEntryState{}; }
