// Free disk space, the drives (the mounted file systems) with their kinds and
// volume names, the current directory, sorted directory listings, a walk over
// a directory tree, and the rotation of dated backup copies.
//
// Every text and array returned here lives in the small memory area under the
// default allocation tag and is freed by the caller with the function named.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum : int {
  DRIVE_KIND_OTHER = 2,
  DRIVE_KIND_FIXED = 4,
  DRIVE_KIND_REMOTE = 8,
};

enum : int {
  LIST_BOTH = 1,
  LIST_FILES = 2,
  LIST_DIRECTORIES = 3,
};

// What the system says a drive is.
enum : int16_t {
  DRIVE_TYPE_OTHER = 0,
  DRIVE_TYPE_REMOVABLE = 1,
  DRIVE_TYPE_FIXED = 2,
  DRIVE_TYPE_REMOTE = 3,
  DRIVE_TYPE_CDROM = 4,
};

// The drives have no letters of their own: they are lettered 'A', 'B', ... in
// the order of the mount table, at most 26 of them.
constexpr int DRIVE_MAX = 26;

struct drive_names_record {
  int32_t count = 0;
  char letters[DRIVE_MAX] = {};
  char* names[DRIVE_MAX] = {};  // volume name or a descriptive one; may be null
  char* roots[DRIVE_MAX] = {};  // the mount point of each drive
  int16_t types[DRIVE_MAX] = {};  // DRIVE_TYPE_...
};

struct drive_entry {
  char root[256];  // the mount point
  int16_t kind;
  uint32_t free_bytes;  // the low 32 bits of the free bytes
  int16_t index;        // in the drive-names record
  char letter;
  char volume[256];
  double free_bytes_total;  // all of the free bytes
};

struct drive_list_record {
  int32_t count;
  int32_t capacity;
  drive_entry* entries;
};

double disk_free_bytes(const char* path);
bool disk_free_space(const char* directory, double* free_bytes);
// For tests: every folder reports this many free bytes (< 0: the file
// system's own figure again).
void disk_inject_free_bytes(double bytes);

drive_names_record* drive_names(bool remote, bool removable);
void drive_names_free(drive_names_record* record);
drive_list_record* drive_list(bool remote, bool removable);
void file_list_free(drive_list_record* list);

// The current directory, as last asked of the system (a static text).
const char* dir_current();
// The directory that was current when it was first asked for ("" when none).
const char* dir_start();
int dir_set_current(const char* path);

// Sorted listing: filter 1 both kinds (names beginning with '.' included),
// 2 files, 3 directories; kinds (2 file, 3 directory) when asked for.
// The wildcard match of listings ('*' any run, letters without regard to
// case); "*.*" takes every name, extension or not.
bool file_name_match(const char* pattern, const char* name);

char** dir_list(const char* directory, int32_t** kinds, int* count, int filter, const char* pattern);
char** dir_list_ext(const char* directory, const char* extension, int* count);
char* dir_list_text(const char* directory, int filter, const char* pattern);
void str_array_free(char** names, int32_t* kinds, int count);

using dir_walk_function = int (*)(const char* path, void* context);
int dir_walk(const char* directory, dir_walk_function function, void* context);
// The same walk, entering a subdirectory only where enter (given its path)
// answers true; a null enter enters every one.
using dir_walk_enter_function = bool (*)(const char* path, void* context);
int dir_walk_where(const char* directory, dir_walk_function function, dir_walk_enter_function enter,
                   void* context);

// Keeps directory/name.extension under a time-stamped name beside it as
// well (its path in kept when one is asked for, empty when there was none or
// it could not be kept) and deletes all but the keep newest such copies. The
// file itself stays in place: a save replaces it only afterwards.
void file_backup_rotate(const char* directory, const char* name, const char* extension, int keep,
                        std::string* kept = nullptr);
// The two halves: the free time-stamped name for the next copy (empty when
// none is free), and the deletion of all but the keep newest copies.
std::string file_backup_name(const char* directory, const char* name, const char* extension);
void file_backup_prune(const char* directory, const char* name, const char* extension, int keep);
