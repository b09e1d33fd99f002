// The documents named on the command line and handed over by a later start:
// each set opens as one batch, so that its failures come in one alert.
#pragma once
#include <string>
#include <vector>

class Gvrwin;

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

// The file operations (saves, reverts) under way on a document window: the
// window must not be closed or given other documents meanwhile. Each returns
// the new count; leaving never goes below 0.
int gvrwin_enter_file_operation(Gvrwin* window);
int gvrwin_leave_file_operation(Gvrwin* window);
int gvrwin_file_operation_count(const Gvrwin* window);
// Counts one file operation on a window for as long as it lives.
class FileOperationScope {
 public:
  explicit FileOperationScope(Gvrwin* window) : window_(window) { gvrwin_enter_file_operation(window_); }
  ~FileOperationScope() { gvrwin_leave_file_operation(window_); }
  FileOperationScope(const FileOperationScope&) = delete;
  FileOperationScope& operator=(const FileOperationScope&) = delete;

 private:
  Gvrwin* window_;
};
void open_entry_reset();
