// The entry points through which commands ask the user for files to open:
// they choose the filter table, keep the dialog's option bits from one use to
// the next and start the first dialog of a run in the folder used last.
#pragma once
#include <cstdint>
#include <string>

struct FileFilterList;
struct OpenRequestList;
struct PlacementDesc;

// Option bits of the open-file dialogs (the low ones are the dialog's own).
enum : uint32_t {
  FSEL_MULTIPLE = 0x1,
  FSEL_CALLER_2 = 0x2,
  FSEL_CALLER_4 = 0x4,
  FSEL_PROMPT_CREATE = 0x10,
  FSEL_MUST_EXIST = 0x20,
  FSEL_ALWAYS = 0x100,  // set by every entry point
  FSEL_FOLDER = 0x200,  // choose a folder instead of files
  FSEL_TEXT = 0x400,    // the text-file filter
  FSEL_NONE = 0x1000,   // no dialog at all: nothing is returned
};
// The bits a remembered word keeps.
constexpr uint32_t FSEL_KEPT_BITS = 0xE98F;

// The dialog with the caller's filter table (null: no filters); the chosen
// files, or null when cancelled. Text and position are the caller's hints.
OpenRequestList* file_select_with_filters(const char* title, const char* text, int x, int y,
                                          uint32_t bits, FileFilterList* filters);
// The dialog with the program's filter table, the text table (FSEL_TEXT) or
// the folder chooser (FSEL_FOLDER); only the caller's bits inside mask
// replace the remembered ones. The folder chooser takes the placement and
// starts in initial_dir (blank: the working directory).
OpenRequestList* file_select_for_application(const char* title, const char* text, int x, int y,
                                             uint32_t bits, uint32_t mask,
                                             const PlacementDesc* placement = nullptr,
                                             const char* initial_dir = nullptr);
// The same with the mask made of the caller's bits and the bits 0x2 and 0x4.
OpenRequestList* file_select(const char* title, const char* text, int x, int y, uint32_t bits);
// A request record: the option bits, the filter table (null: the program's)
// and the texts.
struct FileSelectRequest {
  uint32_t bits = 0;
  FileFilterList* filters = nullptr;
  std::string title, text;
};
// The dialog for a request record (file_select_with_filters).
OpenRequestList* file_select_request(const FileSelectRequest& request);

// The program's filter table and the text table.
FileFilterList& file_select_program_filters();
FileFilterList& file_select_text_filters();

// Makes the preference "last open path" the current directory, else "image
// path"; the result of the first change, or -1 when both are blank.
int file_select_goto_last_folder();

// A folder chosen in an open-file dialog becomes the preference "last open
// path"; the preferences are written quietly once the installation's folders
// are known (before that there is no file of the user's to write).
void file_select_remember_folder(const std::string& folder);

// The remembered option word, and a fresh start (the first use of a run).
uint32_t file_select_remembered_bits();
void file_select_reset();
