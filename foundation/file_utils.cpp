/*
 * Implements path handling, file and directory operations and file replacement on POSIX calls.
 * Paths may use either separator; os_path turns backslashes into slashes before the system sees
 * them. Failures are mostly reported as return codes, often with errno, while the attribute
 * setters throw. A replacement has a fixed order: file_replace_open makes a temporary beside the
 * target, the caller writes to the stream, and file_replace_commit syncs and renames it, or
 * file_replace_abort drops it. A caller that renames later itself uses file_replace_finish instead
 * of the commit.
 */
#include "foundation/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_handles.h"
#include "foundation/mount_table.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "platform/stdio_file.h"

namespace {

constexpr std::size_t COPY_PIECE = 131072;

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_drive(const char* s) {
  // The order of the tests matters: an empty string fails on its first byte, so the second is not
  // read.
  return s && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool is_bare_drive(const char* s) { return is_drive(s) && s[2] == '\0'; }

bool is_unc(const char* s) { return s && is_sep(s[0]) && is_sep(s[1]); }

bool stat_os(const char* path, struct stat* st) {
  return path && ::stat(os_path(path).c_str(), st) == 0;
}

// The text of errno for the exceptions of the attribute setters.
[[noreturn]] void throw_errno_text(int code) {
  const char* text = code > 0 ? std::strerror(code) : nullptr;
  if (!text || !*text) throw CTLException("Unknown error");
  char cut[129];
  str_ncopy(cut, text, sizeof cut);
  throw CTLException(cut);
}

// Set by file_inject_replace_failures and used up in file_replace_finish, the skips before the
// failures.
int g_replace_failures = 0;
int g_replace_skips = 0;
// The temporaries of a replacement: "." + name + "." + six letters, the
// shape mkstemp gives them; a name taken is tried again this many times.
constexpr std::size_t kReplaceSuffixLength = 6;
constexpr int kReplaceNameAttempts = 100;

// False, with errno set as the system would, for a path beyond the limit.
bool path_fits(const char* path) {
  if (std::strlen(path) <= PATH_TEXT_MAX) return true;
  errno = ENAMETOOLONG;
  return false;
}

// A path starting with two separators keeps them as part of its first
// component (a server name); the root of a drive, or of the file system for
// "/name", keeps its separator.
void split_path(const std::string& path, std::string* directory, std::string* name) {
  const bool unc = is_unc(path.c_str());
  std::size_t last = path.find_last_of("\\/");
  // A last separator at index 0 or 1 is part of the server prefix, so "//srv" is not cut: it gives
  // the directory "//srv" and the name ".".
  if (last != std::string::npos && unc && last < 2) last = std::string::npos;
  if (last == std::string::npos) {
    *directory = unc ? path : ".";
    *name = unc ? "." : path;
    return;
  }
  *name = path.substr(last + 1);
  *directory = path.substr(0, last);
  // "/name" leaves an empty directory, which becomes "/", and "c:/x" leaves "c:", which becomes
  // "c:/"; "a/b" simply gives "a".
  if (!unc && (is_bare_drive(directory->c_str()) || directory->empty())) *directory += '/';
}

}  // namespace

// Null gives an empty string. Since each backslash is turned, a file whose name contains one
// cannot be reached through these functions.
std::string os_path(const char* path) {
  std::string text = path ? path : "";
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

bool file_read_bytes(const char* path, std::string* bytes) {
  if (!bytes) {
    errno = EINVAL;
    return false;
  }
  bytes->clear();
  unique_file file = file_open_stream(path, "rb");
  if (!file) return false;
  char piece[65536];
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file.get())) > 0) bytes->append(piece, n);
  // fread returns 0 both at the end and on an error. After an error the bytes read so far stay in
  // *bytes.
  return std::ferror(file.get()) == 0;
}

// ---------------------------------------------------------------- files

int file_open_fd(const char* path, int flags, int mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::open(os_path(path).c_str(), flags, mode);
}

int file_close_fd(int fd) { return ::close(fd); }

int file_read_all(int fd, void* buffer, int n) {
  char* at = static_cast<char*>(buffer);
  int got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, at + got, static_cast<std::size_t>(n - got));
    if (r < 0 && errno == EINTR) continue;
    // An end before n bytes gives 0 even when some arrived: with n 8 and 5 bytes left the result
    // is 0. For a positive n, only a result equal to n means the buffer is full.
    if (r <= 0) return static_cast<int>(r);
    got += static_cast<int>(r);
  }
  return n;
}

int file_set_size(FILE* file, int64_t size) {
  if (!file) {
    errno = EINVAL;
    return -1;
  }
  // Buffered output goes out first; written after the cut, it could make the file grow again.
  std::fflush(file);
  return ::ftruncate(fileno(file), static_cast<off_t>(size));
}

// Null means the file could not be read; an empty file still gives an allocated string. The memory
// comes from sm_alloc and passes to the caller.
char* file_read_text(const char* path) {
  std::string text;
  if (!file_read_bytes(path, &text)) return nullptr;
  // Bytes after a NUL would never be seen by the string functions.
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t size = text_expanded_length(text.c_str());
  char* result = static_cast<char*>(sm_alloc(size, "file_read_text"));
  text_expand_tabs(result, size, text.c_str());
  return result;
}

int file_copy(file_stat_record* status, const char* source, const char* target) {
  if (!source || !target) {
    errno = EINVAL;
    return FILE_ERR_SYSTEM;
  }
  struct stat src;
  if (!stat_os(source, &src)) return FILE_ERR_SYSTEM;
  // The record describes the source and is filled even when the copy is then refused because the
  // source is a directory.
  if (status) file_stat(source, status);
  if (S_ISDIR(src.st_mode)) return FILE_ERR_IS_DIRECTORY;

  // Opening the target truncates it; when it is the source itself that would
  // destroy the data, and the copy is already in place.
  struct stat dst;
  if (stat_os(target, &dst) && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return FILE_OK;

  unique_fd in(::open(os_path(source).c_str(), O_RDONLY));
  if (in.get() < 0) return FILE_ERR_SYSTEM;
  // From here the target's old content is gone, whatever the result. A new target gets 0666 less
  // the umask, not the source's mode.
  unique_fd out(::open(os_path(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (out.get() < 0) return FILE_ERR_SYSTEM;
  std::vector<char> buffer(COPY_PIECE);
  int result = FILE_OK;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = FILE_ERR_SYSTEM;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that fails or makes no progress is reported as a short write, whereas a failed
      // read is a system error.
      if (w <= 0) break;
      done += w;
    }
    if (done < n) {
      result = FILE_ERR_SHORT_WRITE;
      break;
    }
  }
  // Closing may change errno, so the value that belongs to the result is kept aside.
  int saved = errno;
  in.close();
  // Some file systems report a failed write only at the close, so a copy is not complete before
  // it. An earlier error keeps its own code.
  if (out.close() != 0 && result == FILE_OK) {
    saved = errno;
    result = FILE_ERR_SHORT_WRITE;
  }
  errno = saved;
  return result;
}

int file_copy_over(const char* target, const char* source, int replace) {
  struct stat st;
  if (stat_os(target, &st)) {
    // Bit 0 of replace is what permits an existing target.
    if (!(replace & 1)) return FILE_ERR_EXISTS;
  } else if (errno != ENOENT) {
    // Any error but ENOENT leaves open whether the target exists, so nothing is written.
    return FILE_ERR_SYSTEM;
  }
  return file_copy(nullptr, source, target);
}

int file_move(const char* target, const char* source, int replace) {
  if (!target || !source) {
    errno = EINVAL;
    return FILE_ERR_SYSTEM;
  }
  // Names compare exactly: a move that changes only the case of a name is a
  // real rename on this file system.
  if (os_path(target) == os_path(source)) return FILE_OK;
  struct stat st;
  if (!stat_os(source, &st)) return FILE_OK;
  if (stat_os(target, &st)) {
    if (!(replace & 1)) return FILE_ERR_EXISTS;
    // rename() replaces the target in one step, so the old target is not
    // deleted first: a failed rename then leaves it in place.
  } else if (errno != ENOENT) {
    return FILE_ERR_SYSTEM;
  }
  if (::rename(os_path(source).c_str(), os_path(target).c_str()) == 0) return FILE_OK;
  // rename cannot cross file systems. In that case alone the file is copied instead, and the
  // source stays until the copy has succeeded.
  if (errno != EXDEV) return FILE_ERR_SYSTEM;
  int result = file_copy(nullptr, source, target);
  if (result != FILE_OK) return result;
  ::unlink(os_path(source).c_str());
  return FILE_OK;
}

// The check follows links but unlink does not: for a link to a regular file, the link goes and the
// file stays.
int file_delete_regular(const char* path) {
  struct stat st;
  if (!stat_os(path, &st)) return -1;
  if (!S_ISREG(st.st_mode)) return -1;
  return ::unlink(os_path(path).c_str()) == 0 ? 0 : -1;
}

int file_stat(const char* path, file_stat_record* record) {
  struct stat st;
  if (!stat_os(path, &st)) return -1;
  if (record) {
    // Sixteen bits hold both the file type and the permission bits.
    record->mode = static_cast<uint16_t>(st.st_mode);
    record->owner = st.st_uid;
    record->group = st.st_gid;
    record->size = st.st_size;
    // Derived from the size, rounded up: 0 bytes give 0 blocks, 512 give 1 and 513 give 2. The
    // space really used on disk, as for a sparse file, may differ.
    record->blocks = (st.st_size + 511) / 512;
    record->block_size = 512;
    record->access_time = st.st_atime;
    record->modify_time = st.st_mtime;
    record->change_time = st.st_ctime;
  }
  return 0;
}

int64_t file_size(const char* path) {
  struct stat st;
  // 0 stands for an empty file as well as for one that cannot be examined; file_exists tells them
  // apart.
  return stat_os(path, &st) ? static_cast<int64_t>(st.st_size) : 0;
}

int64_t file_mtime(const char* path) {
  struct stat st;
  return stat_os(path, &st) ? static_cast<int64_t>(st.st_mtime) : 0;
}

bool file_is_directory(const char* path) {
  struct stat st;
  return stat_os(path, &st) && S_ISDIR(st.st_mode);
}

bool file_exists(const char* path) {
  if (!path) return false;
  if (!path_fits(path)) return false;
  std::string directory, name;
  split_path(path, &directory, &name);
  // "dir/" splits into "dir" and an empty name, so the question becomes "dir/.", which holds for a
  // directory but not for a plain file.
  if (name.empty()) name = ".";
  // The name is looked for in its own directory only, never along a search path.
  std::string full = os_path(directory.c_str());
  if (full.empty() || full.back() != '/') full += '/';
  full += os_path(name.c_str());
  struct stat st;
  return ::stat(full.c_str(), &st) == 0;
}

int file_attr_code(const char* path) {
  if (!path || !*path) return 0;
  struct stat st;
  if (!stat_os(path, &st)) return 6;
  // Read-only means no write permission for anyone. Only files report it: a
  // directory gives 6 whatever its bits, as callers ask it about files.
  bool read_only = (st.st_mode & 0222) == 0;
  if (read_only && !S_ISDIR(st.st_mode)) return 4;
  return 6;
}

// Tests bit 2 of the code: 6 gives true and 4 false. A path that cannot be examined has code 6 and
// so counts as writable; null or empty gives 0 and does not. Ownership is not considered.
bool file_is_writable(const char* path) { return (file_attr_code(path) & 2) != 0; }

void file_set_readonly(const char* path) {
  struct stat st;
  if (!stat_os(path, &st)) throw_errno_text(errno);
  // The mask clears the write bits of owner, group and others and keeps the rest: 0664 becomes
  // 0444.
  if (::chmod(os_path(path).c_str(), st.st_mode & 07555) != 0) throw_errno_text(errno);
}

void file_set_writable(const char* path) {
  struct stat st;
  if (!stat_os(path, &st)) throw_errno_text(errno);
  // Gives the write bit back to the owner alone, so 0664 made read-only and then writable ends as
  // 0644.
  if (::chmod(os_path(path).c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) throw_errno_text(errno);
}

// ---------------------------------------------------------------- paths

char* path_join(char* buffer, const char* directory, const char* name) {
  if (!buffer) return buffer;
  // Both parts are copied before buffer is written, so either may lie in it. The buffer needs
  // PATH_TEXT_MAX + 1 bytes; a longer result leaves it empty and returns null with ENAMETOOLONG.
  std::string joined = path_join(std::string(directory ? directory : ""), std::string(name ? name : ""));
  if (!path_fits(joined.c_str())) {
    buffer[0] = '\0';
    return nullptr;
  }
  std::memcpy(buffer, joined.c_str(), joined.size() + 1);
  return buffer;
}

std::string path_join(const std::string& directory, const std::string& name) {
  // Linux paths may be far longer than the 260 characters of the buffer form.
  std::string result;
  // A blank part is dropped and the other stands alone, so no separator is added that would turn a
  // bare name into an absolute path.
  if (str_blank(directory.c_str())) {
    result = name;
  } else if (str_blank(name.c_str())) {
    result = directory;
  } else {
    result = directory;
    // "a/" and "b" give "a/b". A separator at the start of name is not removed: "a" and "/b" give
    // "a//b".
    if (!is_sep(result.back())) result += '/';
    result += name;
  }
  return os_path(result.c_str());
}

void path_split(const char* path, char* directory, char* name) {
  if (!directory || !name) return;
  // Cleared before path is read, so path must not lie in either buffer. A path beyond the limit
  // leaves both empty.
  directory[0] = name[0] = '\0';
  if (!path_fits(path ? path : "")) return;
  std::string dir, base;
  split_path(path ? path : "", &dir, &base);
  // Both parts come from the path, and only a bare drive gains a separator.
  assert(dir.size() <= PATH_TEXT_MAX && base.size() <= PATH_TEXT_MAX);
  std::memcpy(directory, dir.c_str(), dir.size() + 1);
  std::memcpy(name, base.c_str(), base.size() + 1);
}

void path_split_std(const std::string& path, std::string& directory, std::string& name) {
  split_path(path, &directory, &name);
}

// Counts where components start, so repeated and trailing separators add nothing: "/a//b/" has
// depth 2.
int path_depth(const char* path) {
  if (!path) return 0;
  int depth = 0;
  bool in_component = false;
  for (const char* p = path; *p; ++p) {
    if (is_sep(*p)) {
      in_component = false;
    } else if (!in_component) {
      in_component = true;
      ++depth;
    }
  }
  return depth;
}

char* path_head(char* buffer, std::size_t size, const char* path, int n) {
  if (!buffer || size == 0) return buffer;
  if (!path) path = "";
  std::size_t end = std::strlen(path);
  int started = 0;
  bool in_component = false;
  for (std::size_t i = 0; path[i]; ++i) {
    if (is_sep(path[i])) {
      in_component = false;
    } else if (!in_component) {
      in_component = true;
      // The cut falls where component n + 1 begins, so the separator before it is kept: "a/b/c"
      // with n 2 gives "a/b/". A path with no more than n components is kept whole.
      if (++started == n + 1) {
        end = i;
        break;
      }
    }
  }
  std::size_t keep = end < size - 1 ? end : size - 1;
  std::memcpy(buffer, path, keep);
  buffer[keep] = '\0';
  return buffer;
}

char* path_copy_root(char* buffer, std::size_t size, const char* path) {
  if (!buffer || size == 0) return buffer;
  if (is_bare_drive(path)) {
    // "c:" alone would mean the drive's current directory, so the root is written as "c:/".
    std::snprintf(buffer, size, "%s/", path);
  } else {
    str_ncopy(buffer, path, size);
  }
  return buffer;
}

// Target needs as much room as source, with its NUL. The two may be the same buffer, since each
// byte is read before its place is written. The result tells whether anything was turned.
bool path_to_backslashes(char* target, const char* source) {
  if (!target || !source) return false;
  bool turned = false;
  std::size_t i = 0;
  for (; source[i]; ++i) {
    char c = source[i];
    if (c == '/') {
      c = '\\';
      turned = true;
    }
    target[i] = c;
  }
  target[i] = '\0';
  return turned;
}

char* path_tree_text(char* buffer, const char* path, std::size_t size) {
  if (!buffer || size == 0) return buffer;
  std::string text;
  int seen = 0;
  for (const char* p = path ? path : ""; *p; ++p) {
    // Each separator starts a line indented by the number seen so far: "a/b/c" gives "a", then "
    // b", then "  c". A doubled separator also adds a level.
    if (is_sep(*p)) {
      ++seen;
      text += '\n';
      text.append(static_cast<std::size_t>(seen), ' ');
    } else {
      text += *p;
    }
  }
  str_ncopy(buffer, text.c_str(), size);
  return buffer;
}

char* path_resolve_relative(const char* base, const char* relative) {
  std::string rel = relative ? relative : "";
  std::string result;
  std::size_t at = 0;
  int up = 0;
  // Counts leading "../" groups; a final ".." without a separator is not counted. For "../../x",
  // up is 2 and at is 6.
  while (rel.compare(at, 2, "..") == 0 && at + 2 < rel.size() && is_sep(rel[at + 2])) {
    ++up;
    at += 3;
  }
  if (up == 0) {
    // Not relative to a parent: an absolute path stands alone, anything else
    // lies below the base.
    if (is_sep(rel[0]) || is_drive(rel.c_str()) || str_blank(base))
      result = rel;
    else
      result = path_join(std::string(base), rel);
  } else {
    std::string b = base ? base : "";
    bool absolute = !b.empty() && is_sep(b[0]);
    std::string rest = rel.substr(at - 1);  // from the separator after the last ".."
    int beyond = 0;                         // ".." that climb above a relative base
    for (int i = 0; i < up; ++i) {
      while (!b.empty() && is_sep(b.back())) b.pop_back();
      // Nothing is left to climb: a drive or an absolute base stays at its root, so "/a" with
      // "../../x" gives "/x". A relative base counts the surplus: "a/b" with "../../../x" gives
      // "../x".
      if (b.empty() || (is_bare_drive(b.c_str()))) {
        if (!absolute && b.empty()) ++beyond;
        continue;
      }
      std::size_t cut = b.find_last_of("\\/");
      if (cut == std::string::npos)
        b.clear();
      else
        b.resize(cut);
    }
    if (!b.empty() || absolute) {
      result = b + rest;
    } else {
      for (int i = 0; i < beyond; ++i) result += "../";
      // rest starts with a separator, which would make this relative result absolute, so it is
      // dropped.
      result += rest.substr(1);
    }
  }
  char* text = nullptr;
  return sm_strdup(&text, result.c_str(), "path_resolve_relative");
}

bool path_is_drive_root(const char* path) {
  if (!path || !*path) return false;
  const char* p = path;
  while (is_sep(*p)) ++p;
  // A path made of separators alone is the root, however many there are.
  if (!*p) return true;
  if (is_drive(path) && is_sep(path[2]) && path[3] == '\0') return true;
  char resolved[PATH_MAX];
  if (!::realpath(os_path(path).c_str(), resolved)) return false;
  // Mount points count as roots too. The path is resolved first, so a link that leads to a mount
  // point is recognised as well.
  for (const mount_entry& entry : mount_table_read())
    if (entry.point == resolved) return true;
  return false;
}

// ---------------------------------------------------------------- directories

int dir_make(const char* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::mkdir(os_path(path).c_str(), 0777);
}

// Failure is 1 here, not the -1 of dir_make. A folder that already exists is a failure, because
// mkdir refuses it, and its mode is left alone.
int dir_create_with_mode(const char* path, unsigned mode) {
  if (!path) return 1;
  std::string p = os_path(path);
  if (::mkdir(p.c_str(), mode_t(mode)) != 0) return 1;
  // The umask may have taken bits away that the folder is meant to have.
  if (::chmod(p.c_str(), mode_t(mode)) != 0) return 1;
  return 0;
}

int dir_create_secure(const char* path) { return dir_create_with_mode(path, kDirOwnerOnlyMode); }

namespace {

// Every missing folder of the path, each made by `make` (0 on success).
template <typename Make>
int create_missing(const char* path, Make make) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  if (is_unc(path)) return dir_create_path_unc(path);
  std::string p = os_path(path);
  // The drive and the leading separator are stepped over, since neither is a folder to make. For
  // "/a/b" start is 1, and the prefixes tried are "/a" and "/a/b".
  std::size_t start = 0;
  if (is_drive(p.c_str())) start = 2;
  if (start < p.size() && p[start] == '/') ++start;
  // i runs up to the size itself, so that the end of the text closes the last component as a
  // separator would.
  for (std::size_t i = start; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    if (i == start || p[i - 1] == '/') continue;  // doubled separators
    std::string prefix = p.substr(0, i);
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0) {
      // A file where a directory belongs cannot be passed over as done.
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
      }
      continue;
    }
    if (errno != ENOENT) continue;
    int r = make(prefix.c_str());
    // Folders made before the failure stay.
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace

int dir_create_path(const char* path, bool secure) {
  return create_missing(path, [secure](const char* p) { return secure ? dir_create_secure(p) : dir_make(p); });
}

int dir_create_path_with_mode(const char* path, unsigned mode) {
  return create_missing(path, [mode](const char* p) { return dir_create_with_mode(p, mode); });
}

int dir_create_path_unc(const char* path) {
  if (!is_unc(path)) return -1;
  std::string p = path;
  std::size_t at = 2;
  while (at < p.size() && !is_sep(p[at])) ++at;  // the server
  // The server is no folder and is not made: "//srv/a/b" makes "//srv/a" and then "//srv/a/b", and
  // "//srv" alone makes nothing and gives 0.
  for (std::size_t i = at + 1; i <= p.size(); ++i) {
    if (i < p.size() && !is_sep(p[i])) continue;
    if (is_sep(p[i - 1])) continue;
    std::string prefix = p.substr(0, i);
    if (file_exists(prefix.c_str())) continue;
    int r = dir_make(prefix.c_str());
    if (r != 0) return r;
  }
  return 0;
}

int dir_delete_tree(const char* path) {
  if (!path) return -1;
  std::string top = os_path(path);
  // A link given in place of a directory goes as a link: what it points to
  // belongs to someone else.
  struct stat st;
  if (::lstat(top.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ::unlink(top.c_str()) == 0 ? 0 : 1;
  int result = 0;
  // Collected first and entered after the stream below is closed, so a deep tree does not hold one
  // open descriptor per level.
  std::vector<std::string> subdirectories;
  // Opened without following a link, so a directory swapped for one after the
  // check above is not entered either.
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // On success fdopendir takes the descriptor over and closing the stream closes it; on failure it
  // must be closed by hand below.
  if (unique_dir dir{fd >= 0 ? ::fdopendir(fd) : nullptr}) {
    while (dirent* entry = ::readdir(dir.get())) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      std::string full = path_join(top, entry->d_name);
      // A symbolic link inside is removed itself and never followed: what it
      // points to lies outside the tree.
      if (::lstat(full.c_str(), &st) != 0) {
        // A failure is remembered but the work goes on, so that as much as possible is removed.
        result = 1;
      } else if (S_ISDIR(st.st_mode)) {
        subdirectories.push_back(full);
      } else if (::unlink(full.c_str()) != 0) {
        result = 1;
      }
    }
  } else if (fd >= 0) {
    ::close(fd);
  }
  for (const std::string& sub : subdirectories)
    if (dir_delete_tree(sub.c_str()) != 0) result = 1;
  // A root or mount point is emptied but kept.
  if (!path_is_drive_root(path) && ::rmdir(top.c_str()) != 0) result = 1;
  return result;
}

// ---------------------------------------------------------------- errors

int errno_code() {
  int e = errno;
  // An errno the C library has no name for gives 0, just as no error does.
  if (e <= 0 || !strerrorname_np(e)) return 0;
  switch (e) {
    case ENOENT: return 1;
    case ENOMEM: return 3;
    case EACCES: return 4;
    case EEXIST: return 5;
    case EINVAL: return 6;
    case ENOSPC: return 7;
    case ENFILE: return 13;
    case EMFILE: return 14;
    // The offset keeps other errno values clear of the small codes: EPERM, itself 1, becomes 4097,
    // while 1 stands for ENOENT.
    default: return e + 0x1000;
  }
}

const char* errno_text(int number) {
  // The reverse of the switch in errno_code: the index is the code, the entry the errno. The two
  // must change together. A 0 marks a code without an errno, which reads "No error".
  static const int bound[18] = {0, ENOENT, 0, ENOMEM, EACCES, EEXIST, EINVAL, ENOSPC, 0,
                                0, 0,      0, 0, ENFILE, EMFILE, 0,      0,      0};
  if (number & 0x1000) return std::strerror(number & ~0x1000);
  if (number >= 1 && number <= 17) return bound[number] ? std::strerror(bound[number]) : "No error";
  int e = errno;
  return e > 0 ? std::strerror(e) : "";
}

// ---------------------------------------------------------------- safe replacement

FILE* file_replace_open(file_replace_state* state, const char* path) { return file_replace_open(state, path, {}); }

FILE* file_replace_open(file_replace_state* state, const char* path,
                        const std::function<bool(const std::string& path, const std::string& temporary)>& before) {
  if (!state || !path || !*path) {
    errno = EINVAL;
    return nullptr;
  }
  state->file = nullptr;
  state->path = os_path(path);
  // Replacing a link would cut it: the file it points to is the one renewed.
  struct stat lst;
  char resolved[PATH_MAX];
  if (::lstat(state->path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) &&
      ::realpath(state->path.c_str(), resolved))
    state->path = resolved;
  // The temporary goes into the target's own folder, because rename replaces in one step only
  // within a file system. For "/d/a.txt" the stem is "/d/.a.txt.".
  std::size_t slash = state->path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : state->path.substr(0, slash);
  if (directory.empty()) directory = "/";
  std::string name = slash == std::string::npos ? state->path : state->path.substr(slash + 1);
  const std::string stem = path_join(directory, "." + name + ".");
  int fd = -1;
  if (!before) {
    std::vector<char> pattern(stem.begin(), stem.end());
    for (const char c : std::string(kReplaceSuffixLength, 'X')) pattern.push_back(c);
    pattern.push_back('\0');
    fd = ::mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    state->temp_path = pattern.data();
  } else {
    // The same names mkstemp gives, chosen here so that they can be told
    // first.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    for (int attempt = 0; fd < 0; ++attempt) {
      if (attempt >= kReplaceNameAttempts) {
        errno = EEXIST;
        return nullptr;
      }
      std::string candidate = stem;
      for (std::size_t i = 0; i < kReplaceSuffixLength; ++i) candidate += kLetters[device() % (sizeof kLetters - 1)];
      // The name is announced before the file exists, so a caller can record it first and a crash
      // leaves no unknown temporary. A name already taken leads to another call with a new one;
      // false ends the attempt.
      if (!before(state->path, candidate)) return nullptr;
      fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      // Only a name clash is worth another try; any other error would come back.
      if (fd < 0 && errno != EEXIST) return nullptr;
      state->temp_path = candidate;
    }
  }
  ::fchmod(fd, plat::replacementFileMode(state->path));
  // The stream now owns the descriptor, so fclose closes both.
  state->file = ::fdopen(fd, "w");
  if (!state->file) {
    int saved = errno;
    ::close(fd);
    ::unlink(state->temp_path.c_str());
    errno = saved;
  }
  return state->file;
}

// "/a" syncs "/", and a bare "a" syncs the current directory.
int file_sync_folder_of(const char* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  const std::string p = os_path(path);
  const std::size_t slash = p.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int r = ::fsync(fd);
  ::close(fd);
  return r == 0 ? 0 : -1;
}

int file_keep_copy(const char* file, const char* copy) {
  if (!file || !copy) {
    errno = EINVAL;
    return -1;
  }
  const std::string from = os_path(file), to = os_path(copy);
  // The link shares the file's data. It keeps the old content when the file is later replaced by
  // rename, but a write in place would show in both.
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  // An existing copy is not overwritten, and a missing source or folder would defeat a copy too.
  // Other errors, such as a file system without links, lead on to copying.
  if (errno == EEXIST || errno == ENOENT) return -1;
  return file_copy(nullptr, from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

// Closes the stream whatever happens. On success the complete temporary waits under temp_path for
// a rename; on failure it is deleted. A second call finds no stream and gives EINVAL.
int file_replace_finish(file_replace_state* state) {
  if (!state || !state->file) {
    errno = EINVAL;
    return -1;
  }
  bool failed = std::fflush(state->file) != 0 || std::ferror(state->file) != 0;
  int saved = errno;
  if (!failed && g_replace_failures > 0) {
    if (g_replace_skips > 0) {
      --g_replace_skips;
    } else {
      --g_replace_failures;
      failed = true;
      saved = ENOSPC;
    }
  }
  // The data must reach the disk before a rename, or a crash could leave the target's name on an
  // incomplete file. EINVAL is let pass: fsync gives it for files that cannot be synced.
  if (!failed && ::fsync(fileno(state->file)) != 0 && errno != EINVAL) {
    failed = true;
    saved = errno;
  }
  if (std::fclose(state->file) != 0 && !failed) {
    failed = true;
    saved = errno;
  }
  state->file = nullptr;
  if (failed) {
    ::unlink(state->temp_path.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

int file_replace_commit(file_replace_state* state) {
  if (file_replace_finish(state) != 0) return -1;
  // One step puts the new file in place: whoever opens the path gets the old content or the new,
  // whole in either case.
  if (::rename(state->temp_path.c_str(), state->path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(state->temp_path.c_str());
    errno = saved;
    return -1;
  }
  // The new name is made durable as well.
  file_sync_folder_of(state->path.c_str());
  return 0;
}

// Also drops a temporary that file_replace_finish has completed but nobody has renamed, since
// temp_path stays set.
void file_replace_abort(file_replace_state* state) {
  if (!state) return;
  if (state->file) std::fclose(state->file);
  state->file = nullptr;
  if (!state->temp_path.empty()) ::unlink(state->temp_path.c_str());
}

// With count 1 and skip 2, the next two otherwise successful finishes pass and the third fails
// with ENOSPC.
void file_inject_replace_failures(int count, int skip) {
  g_replace_failures = count;
  g_replace_skips = skip;
}

std::string file_aside_path(const std::string& path, uint32_t time) {
  const tm_fields* f = tm_breakdown(time, true);
  char stamp[32];
  // Without a breakdown the plain number serves as the stamp: "a.dat" with time 5 becomes
  // "a.dat.5.unreadable".
  if (f)
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", int(f->year), int(f->month), int(f->day),
                  int(f->hour), int(f->minute), int(f->second));
  else
    std::snprintf(stamp, sizeof stamp, "%u", unsigned(time));
  return path + "." + stamp + ".unreadable";
}
