/*
 * Lets callers use the C-string file functions with string paths: the copying, deleting and
 * folder-making wrappers pass the result code to throw_result, which turns a failure into an
 * exception. The Base64 functions hold the whole file in memory, and writing goes through the
 * replacement functions. Versioned names and directory searches work on the file system directly
 * and return or append plain strings.
 */
#include "foundation/file_strings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "foundation/date_time.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_handles.h"
#include "foundation/string_utils.h"
#include "foundation/text_utils.h"

namespace {

// A failed system call (-1) throws the text of its errno; the program's own
// refusals (the target exists, the source is a directory, a short write) have
// no text of their own.
void throw_result(int result) {
  if (result == 0) return;
  if (result == -1) {
    // errno must still be the failing call's here. ENOENT becomes code 1 and is thrown as 1; EPERM
    // becomes 4097, lies outside 1 to 17 and is thrown as -1.
    int code = errno_code();
    if (code >= 1 && code <= 17) errno_throw(code);
    errno_throw(-1);
  }
  errno_throw(result);
}

}  // namespace

bool file_exists(const std::string& path) { return file_exists(path.c_str()); }

int64_t file_size(const std::string& path) { return file_size(path.c_str()); }

void file_copy_over_std(const std::string& source, const std::string& target, bool overwrite) {
  // file_copy_over takes the target first, so the arguments change places here.
  throw_result(file_copy_over(target.c_str(), source.c_str(), overwrite ? 1 : 0));
}

void dir_delete_tree_std(const std::string& directory) { throw_result(dir_delete_tree(directory.c_str())); }

void file_delete_std(const std::string& path) { throw_result(file_delete_regular(path.c_str())); }

void dir_create_path_std(const std::string& path, bool secure) {
  throw_result(dir_create_path(path.c_str(), secure));
}

std::string path_universal(const std::string& path) {
  // There are no mapped network drives here: a network share is reached
  // through its mount point, which already is the path to use.
  return path.substr(0, 1023);
}

std::string file_versioned_name(const std::string& directory, const std::string& base,
                                const std::string& extension, bool create_directory) {
  uint64_t ms = tm_now_ms();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  if (create_directory && !file_is_directory(directory.c_str())) dir_create_path_std(directory, false);
  // Numbers are not padded: 5123 ms gives "1970-1-1-0-0-5-123_v1". lstat makes a dangling link
  // count as taken. Nothing is created, so the name is free only at the moment of the check.
  for (int version = 1;; ++version) {
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%d-%d-%d-%d-%d-%d-%d_v%d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000), version);
    std::string path = path_join(directory, std::string(stamp) + "_" + base + "." + extension);
    struct stat st;
    if (::lstat(os_path(path.c_str()).c_str(), &st) != 0) return path;
  }
}

std::string file_read_base64(const std::string& path) {
  if (!file_exists(path)) throw CTLException("File not found: " + path);
  std::string bytes;
  if (!file_read_bytes(path.c_str(), &bytes)) throw CTLException("Unable to open file.\n" + path);
  std::string text;
  base64_encode(&text, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return text;
}

void file_write_base64(const std::string& text, const std::string& path) {
  unsigned char* bytes = nullptr;
  std::size_t length = 0;
  base64_decode(text, &bytes, &length);
  // Takes the decoded buffer over before anything below can throw.
  std::unique_ptr<unsigned char[]> owned(bytes);
  // The old file stays until the new content is complete on disk.
  file_replace_state state;
  FILE* file = file_replace_open(&state, path.c_str());
  if (!file) throw CTLException("Unable to write file: " + path);
  // Empty content skips the write but still goes through the commit, which leaves an empty file.
  if (length > 0 && std::fwrite(owned.get(), 1, length, file) != length) {
    file_replace_abort(&state);
    throw CTLException("Unable to write file: " + path);
  }
  // A failed commit has already removed the temporary, so no abort is needed here.
  if (file_replace_commit(&state) != 0) throw CTLException("Unable to write file: " + path);
}

void file_search(std::vector<std::string>& names, const std::string& directory, const std::string& pattern,
                 int kind, bool strip_extension) {
  std::string dir = directory.empty() ? "." : os_path(directory.c_str());
  unique_dir stream(::opendir(dir.c_str()));
  if (!stream) return;
  std::vector<std::string> found;
  while (dirent* entry = ::readdir(stream.get())) {
    std::string name = entry->d_name;
    // Besides "." and ".." this hides the temporaries of file_replace_open, whose names begin with
    // a dot.
    if (name[0] == '.') continue;
    if (!file_name_match(pattern.c_str(), name.c_str())) continue;
    struct stat st;
    // Links are followed, so a link to a directory counts as one; an entry that cannot be examined
    // counts as a file.
    bool is_dir = ::fstatat(dirfd(stream.get()), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    if (kind == 0 && is_dir) continue;
    if (kind == 1 && !is_dir) continue;
    // The pattern was matched against the full name. "a.b.c" becomes "a.b"; directories keep their
    // dots.
    if (!is_dir && strip_extension) {
      std::size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.resize(dot);
    }
    found.push_back(name);
  }
  stream.reset();
  // The system gives the entries in no particular order; callers show them.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    // Names that str_icmp finds equal are ordered by their bytes, so the result does not depend on
    // the reading order.
    int c = str_icmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  // Names already in the list stay in front, outside the sort.
  names.insert(names.end(), found.begin(), found.end());
}
