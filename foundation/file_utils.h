// Plain functions over the file system on zero-terminated paths: copying,
// moving, deleting, status and attributes, path editing, whole directory paths
// and trees, and the program's numbering of file-system errors.
//
// Results are 0 for success and negative for failure: -1 a system call failed
// (errno tells which), -2 the target exists and replacing was not allowed,
// -3 the source is a directory, -5 a write was short.
//
// Both '\' and '/' separate path components on input; '/' is written. Paths
// handed to the system have their '\' turned into '/' first.
#pragma once
#include <climits>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// One limit for every path: the system's. A path of up to PATH_TEXT_MAX
// characters works in every function here, buffer forms included (their
// buffers hold PATH_BUFFER_SIZE); a longer one is refused with ENAMETOOLONG,
// the system's own answer, and never cut. The string forms that only edit
// text take any length, as the system refuses the result when it is used.
constexpr std::size_t PATH_BUFFER_SIZE = PATH_MAX;
constexpr std::size_t PATH_TEXT_MAX = PATH_BUFFER_SIZE - 1;

enum : int {
  FILE_OK = 0,
  FILE_ERR_SYSTEM = -1,
  FILE_ERR_EXISTS = -2,
  FILE_ERR_IS_DIRECTORY = -3,
  FILE_ERR_SHORT_WRITE = -5,
};

struct file_stat_record {
  uint16_t mode = 0;        // file type and permission bits
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t size = 0;         // bytes
  int64_t blocks = 0;       // 512-byte blocks, rounded up
  int32_t block_size = 512;
  int64_t access_time = 0;  // seconds since 1970
  int64_t modify_time = 0;
  int64_t change_time = 0;
};

// The path as the system wants it: every '\' turned into '/'.
std::string os_path(const char* path);

// The whole file, bytes as they are; false (errno set) when it cannot be
// opened or read.
bool file_read_bytes(const char* path, std::string* bytes);

// Files.
int file_open_fd(const char* path, int flags, int mode = 0666);
int file_close_fd(int fd);
int file_read_all(int fd, void* buffer, int n);
int file_set_size(FILE* file, int64_t size);
char* file_read_text(const char* path);
int file_copy(file_stat_record* status, const char* source, const char* target);
int file_copy_over(const char* target, const char* source, int replace);
int file_move(const char* target, const char* source, int replace);
int file_delete_regular(const char* path);
int file_stat(const char* path, file_stat_record* record);
int64_t file_size(const char* path);
int64_t file_mtime(const char* path);
bool file_is_directory(const char* path);
bool file_exists(const char* path);
int file_attr_code(const char* path);
bool file_is_writable(const char* path);
void file_set_readonly(const char* path);
void file_set_writable(const char* path);

// Paths.
// buffer holds PATH_BUFFER_SIZE; a result longer than PATH_TEXT_MAX gives null
// (errno ENAMETOOLONG) and an empty buffer.
char* path_join(char* buffer, const char* directory, const char* name);
std::string path_join(const std::string& directory, const std::string& name);
// directory and name are buffers of PATH_BUFFER_SIZE; a path longer than
// PATH_TEXT_MAX leaves both empty (errno ENAMETOOLONG).
void path_split(const char* path, char* directory, char* name);
void path_split_std(const std::string& path, std::string& directory, std::string& name);
int path_depth(const char* path);
char* path_head(char* buffer, std::size_t size, const char* path, int n);
char* path_copy_root(char* buffer, std::size_t size, const char* path);
bool path_to_backslashes(char* target, const char* source);
char* path_tree_text(char* buffer, const char* path, std::size_t size);
char* path_resolve_relative(const char* base, const char* relative);
// True for the root of a file system: "/", a drive root such as "C:\", or a
// mount point of the mount table.
bool path_is_drive_root(const char* path);

// Directories.
int dir_make(const char* path);
// The user's own folders (settings, state, logs): the owner's alone.
constexpr unsigned kDirOwnerOnlyMode = 0700;
// A new folder of exactly that mode, whatever the umask: 0, else 1 (errno
// set; an existing folder is a failure too).
int dir_create_with_mode(const char* path, unsigned mode);
// dir_create_with_mode(path, kDirOwnerOnlyMode).
int dir_create_secure(const char* path);
// Every missing folder of the path: secure, each by dir_create_secure, else
// by dir_make (the umask's mode). 0 when the whole path is there.
int dir_create_path(const char* path, bool secure);
// Every missing folder of the path by dir_create_with_mode.
int dir_create_path_with_mode(const char* path, unsigned mode);
int dir_create_path_unc(const char* path);
// Symbolic links are removed as links and never followed, also when the path
// itself is one.
int dir_delete_tree(const char* path);

// Errors.
int errno_code();
const char* errno_text(int number);

// Writing a file without risking its previous version: the new content goes
// into a temporary file beside it, which replaces the file only once all of it
// has been written and flushed. Until then, and after any failure, the file on
// disk is the old one.
struct file_replace_state {
  FILE* file = nullptr;
  std::string path;       // the file being replaced (symbolic links resolved)
  std::string temp_path;  // the temporary beside it
};
// Opens the temporary; null (errno set) when it cannot be created.
FILE* file_replace_open(file_replace_state* state, const char* path);
// The same, telling `before` the temporary's name (and the resolved path)
// before the temporary exists, so that it can be noted where a later
// recovery finds it; false from before stops with its errno.
FILE* file_replace_open(file_replace_state* state, const char* path,
                        const std::function<bool(const std::string& path, const std::string& temporary)>& before);
// Flushes, closes and moves the temporary into place; 0, or -1 (errno set)
// with the temporary removed and the old file untouched.
int file_replace_commit(file_replace_state* state);
// Flushes, syncs and closes the temporary but leaves it beside the file (a
// transaction puts it in place later); 0, or -1 (errno set) with the
// temporary removed.
int file_replace_finish(file_replace_state* state);
// Closes and removes the temporary; the old file stays.
void file_replace_abort(file_replace_state* state);
// For tests: the next count commits (or finishes) after skip more fail as
// if the disk were full.
void file_inject_replace_failures(int count, int skip = 0);

// Gives file a second name, copy (a hard link; a copy of its bytes where
// the file system has no links), so that replacing file later keeps the old
// contents there. 0, or -1 (errno set; EEXIST when copy exists).
int file_keep_copy(const char* file, const char* copy);
// Makes the entries of the folder that holds path durable; 0 or -1.
int file_sync_folder_of(const char* path);

// The name a file that cannot be read is kept under, so that a save never
// writes over the only copy: the path, a dot, the local time stamp
// YYYYMMDD-hhmmss of time, then ".unreadable".
std::string file_aside_path(const std::string& path, uint32_t time);
