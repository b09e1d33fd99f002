// The documents named on the command line and handed over by a later start:
// each set opens as one batch, so that its failures come in one alert.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "window/dialogs/file_dialogs.h"

// Opens the documents a command line names (the program's own name already
// left out). Relative names are taken from the working directory; the
// folder of the set becomes the current directory. Nothing happens for an
// empty set.
void open_command_line_files(const std::vector<std::string>& names, bool at_startup);
// The full path of a name given on a command line.
std::string open_entry_full_path(const std::string& name);

// Makes the window layer hand every batch of files to the shell, and back.
void open_entry_install();
void open_entry_uninstall();

// ---- the open-file dialog's entry points ----
// They keep the dialog's option bits from one use to the next and start the
// first dialog of a run in the last folder used; each answers the chosen
// files (or folder) as a request list the caller deletes, or null.
struct PlacementDesc;

// Option bits of the open-file dialog.
enum : uint32_t {
  FSEL_MULTIPLE = 0x1,
  FSEL_STANDARD_BUTTONS = 0x2,  // the callers' two standard buttons
  FSEL_STANDARD_TEXTS = 0x4,
  FSEL_PROMPT_CREATE = 0x10,
  FSEL_MUST_EXIST = 0x20,
  FSEL_ALWAYS = 0x100,  // set by every entry point
  FSEL_FOLDER = 0x200,
  FSEL_TEXT_FILES = 0x400,
  FSEL_NO_DIALOG = 0x1000,
  FSEL_KEPT_BITS = 0xE98F,
};

// A request record of file_select_request.
struct FileSelectRequest {
  uint32_t options = 0;
  FileFilterList* filters = nullptr;  // null: the program's table
  std::string title;
};

// The program's filter table and the text table.
FileFilterList& file_select_program_filters();
FileFilterList& file_select_text_filters();
OpenRequestList* file_select_with_filters(const char* title, uint32_t options, FileFilterList* filters);
OpenRequestList* file_select_for_application(const char* title, uint32_t options, uint32_t mask,
                                             const PlacementDesc* placement, const char* initial_dir = nullptr);
OpenRequestList* file_select_request(const FileSelectRequest& request);
// Makes "last open path" current (else "image path"); the first change's
// result, or -1 when neither could be made current.
int file_select_goto_last_folder();
// The option word kept from the last dialog.
uint32_t file_select_remembered_options();
void file_select_entry_reset();
