/*
 * Reports mounted drives and free space, tracks the current directory, lists and walks
 * directories, and keeps dated backups of a file. Drive queries start from the mount table:
 * list_drives filters and classifies the mounts, drive_names adds letters and labels, and
 * drive_list turns that record into entries with free space. Listings and walks both rest on
 * dir_list, whose arrays go back through str_array_free. A backup rotation first gives the current
 * file a second, dated name and then prunes the oldest dated names, finding them through dir_list
 * as well. The current and starting directories live in static buffers that dir_current fills.
 */
#include "foundation/drives_backups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_handles.h"
#include "foundation/file_utils.h"
#include "foundation/mount_table.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"

namespace {

constexpr double DEFAULT_FREE_BYTES = 1073741824.0;
// This layout must stay in step with the shape in parse_backup_stamp: a stamp of another form
// would not be recognised, and its backups would never be pruned.
constexpr unsigned BACKUP_STAMP_FLAGS = TM_DATE_YMD | TM_TIME_HMS;

// The list must end with a null pointer, which is what stops the loop. The comparison is exact, so
// "fuse" does not match "fuse.sshfs".
bool in_list(const std::string& text, const char* const* list) {
  for (; *list; ++list)
    if (text == *list) return true;
  return false;
}

const char* const kPseudoTypes[] = {
    "proc",     "sysfs",      "devtmpfs",  "devpts",   "cgroup",      "cgroup2",  "securityfs",
    "pstore",   "debugfs",    "tracefs",   "mqueue",   "hugetlbfs",   "configfs", "fusectl",
    "bpf",      "binfmt_misc", "autofs",   "efivarfs", "rpc_pipefs",  "nsfs",     "ramfs",
    "selinuxfs", "tmpfs",     "squashfs",  "fuse.portal", "fuse.gvfsd-fuse", nullptr};
const char* const kRemoteTypes[] = {"nfs",  "nfs4",      "cifs",       "smb3",           "smbfs",
                                    "sshfs", "fuse.sshfs", "afs",      "ceph",           "9p",
                                    "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs2", "fuse.rclone",
                                    nullptr};

bool starts_with(const std::string& text, const char* prefix) {
  // A text shorter than the prefix compares unequal, so no length check is needed.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A block device whose kernel entry says it can be taken out.
bool device_removable(const std::string& source) {
  if (!starts_with(source, "/dev/")) return false;
  char resolved[PATH_MAX];
  // Resolving links first turns a name such as one under /dev/disk into the kernel's device name,
  // which is what /sys/block uses. If that fails, the source is tried as it stands.
  std::string device = ::realpath(source.c_str(), resolved) ? resolved : source;
  std::string name = device.substr(device.rfind('/') + 1);
  // A partition's flag sits with its whole disk: sdb1 -> sdb, mmcblk0p1 -> mmcblk0.
  for (int attempt = 0; attempt < 2 && !name.empty(); ++attempt) {
    std::string flag = "/sys/block/" + name + "/removable";
    // The first entry that opens decides. A whole disk such as sdb is answered in the first round;
    // sdb1 has no entry of its own there and is answered in the second, as sdb.
    if (unique_file f = file_open_stream(flag.c_str(), "r")) return std::fgetc(f.get()) == '1';
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
    // The p is a separator only after a digit: mmcblk0p1 has become mmcblk0p and loses it, while
    // sdp1 has become sdp and keeps it, since there the p is part of the disk's name.
    if (!name.empty() && name.back() == 'p' && name.size() > 1 &&
        std::isdigit(static_cast<unsigned char>(name[name.size() - 2])))
      name.pop_back();
  }
  return false;
}

struct drive_info {
  std::string root;
  std::string source;
  int16_t type;
};

// The drives are the mounted file systems that hold files for people: the
// kernel's own file systems, memory file systems, packaged images and mounts of
// single files are left out.
std::vector<drive_info> list_drives() {
  std::vector<drive_info> drives;
  for (const mount_entry& entry : mount_table_read()) {
    const std::string& point = entry.point;
    // The root is always a drive, whatever holds it.
    if (point != "/" && in_list(entry.type, kPseudoTypes)) continue;
    // Of the mounts below /run, only those under /run/media/ are kept, since removable media are
    // mounted there.
    if (starts_with(point, "/proc") || starts_with(point, "/sys") || starts_with(point, "/dev") ||
        (starts_with(point, "/run") && !starts_with(point, "/run/media/")))
      continue;
    struct stat st;
    if (::stat(point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // The order of these tests matters. Remote types come first so that fuse.sshfs is remote
    // rather than caught by the general fuse test, and the mount point is looked at before that
    // test so that a fuse file system under /media/ counts as removable. What matches nothing
    // stays fixed.
    int16_t type = DRIVE_TYPE_FIXED;
    if (in_list(entry.type, kRemoteTypes))
      type = DRIVE_TYPE_REMOTE;
    else if (entry.type == "iso9660" || entry.type == "udf")
      type = DRIVE_TYPE_CDROM;
    else if (starts_with(point, "/media/") || starts_with(point, "/run/media/") ||
             device_removable(entry.source))
      type = DRIVE_TYPE_REMOVABLE;
    else if (starts_with(entry.type, "fuse"))
      type = DRIVE_TYPE_OTHER;
    drives.push_back({point, entry.source, type});
    // Callers use the position in this list as an index into arrays of DRIVE_MAX slots, so the
    // list must not grow past that.
    if (drives.size() == DRIVE_MAX) break;
  }
  return drives;
}

// The label udev publishes for the drive's device; "" when it has none, null
// when the drive cannot be reached.
bool volume_name(const drive_info& drive, std::string* name) {
  struct statvfs vfs;
  // The call serves only to find out whether the drive answers; its figures are not used.
  if (::statvfs(drive.root.c_str(), &vfs) != 0) return false;
  name->clear();
  if (drive.type == DRIVE_TYPE_REMOTE) {
    *name = drive.source;
    // A remote drive has no local device to look up, so its source stands in for the label.
    return true;
  }
  char device[PATH_MAX];
  // From here on a failure means only that no label is known, so the result is true with an empty
  // name.
  if (!::realpath(drive.source.c_str(), device)) return true;
  unique_dir labels(::opendir("/dev/disk/by-label"));
  if (!labels) return true;
  while (dirent* entry = ::readdir(labels.get())) {
    if (entry->d_name[0] == '.') continue;
    std::string link = std::string("/dev/disk/by-label/") + entry->d_name;
    char target[PATH_MAX];
    // Each entry in the label directory is a link named after the label. The one that resolves to
    // the same device as the drive's source gives the name.
    if (!::realpath(link.c_str(), target) || std::strcmp(target, device) != 0) continue;
    // udev writes unusual bytes of a label as \xHH.
    const char* p = entry->d_name;
    while (*p) {
      unsigned value;
      // An escape takes four characters and yields one byte: MY\x20DISK becomes "MY DISK". A
      // backslash that starts no such escape is copied unchanged.
      if (p[0] == '\\' && p[1] == 'x' && std::sscanf(p + 2, "%2x", &value) == 1) {
        *name += static_cast<char>(value);
        p += 4;
      } else {
        *name += *p++;
      }
    }
    break;
  }
  return true;
}

// The copy belongs to the caller, who gives it back with sm_free under the same tag.
char* sm_text(const std::string& text) {
  char* copy = nullptr;
  return sm_strdup(&copy, text.c_str(), dbg_default_tag);
}

char g_current[PATH_MAX] = "";
char g_start[PATH_MAX] = "";
bool g_have_start = false;

bool parse_backup_stamp(const std::string& stamp) {
  // yyyy-mm-dd hh:mm:ss exactly, as the rotation writes it.
  static const char shape[] = "dddd-dd-dd dd:dd:dd";
  // The length is checked first, so the loop can index shape by the same position and the fixed
  // offsets below lie inside the stamp.
  if (stamp.size() != sizeof shape - 1) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
    if (shape[i] == 'd' ? !digit : stamp[i] != shape[i]) return false;
  }
  // The shape puts the month at offset 5, the day at 8, the hour at 11, the minute at 14 and the
  // second at 17. Each atoi stops at the separator after its two digits. A second of 60 is
  // accepted, as a leap second would need.
  int month = std::atoi(stamp.c_str() + 5), day = std::atoi(stamp.c_str() + 8);
  int hour = std::atoi(stamp.c_str() + 11), minute = std::atoi(stamp.c_str() + 14);
  int second = std::atoi(stamp.c_str() + 17);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 &&
         second < 61;
}

}  // namespace

// ---------------------------------------------------------------- free space

namespace {

// The figure tests put in place of the file system's answer.
struct FreeSpaceSeam {
  // A negative figure means none is injected; zero is a valid figure and stands for a full disk.
  double injected = -1;
};
FreeSpaceSeam g_free_space;

}  // namespace

void disk_inject_free_bytes(double bytes) { g_free_space.injected = bytes; }

// The directory must exist even when a figure is injected, because statvfs is asked first. With a
// null free_bytes the call only tells whether the file system can be reached. The count is of
// blocks open to ordinary users, multiplied as doubles so that large disks do not overflow.
bool disk_free_space(const char* directory, double* free_bytes) {
  struct statvfs vfs;
  if (!directory || ::statvfs(os_path(directory).c_str(), &vfs) != 0) return false;
  if (free_bytes)
    *free_bytes = g_free_space.injected >= 0 ? g_free_space.injected
                                             : static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
  return true;
}

double disk_free_bytes(const char* path) {
  // A one-character path such as "/" or "." names a directory here, not half
  // of a drive letter, so only an empty path goes without asking.
  if (!path || !*path) return DEFAULT_FREE_BYTES;
  // A path that starts with two slashes of either kind names a network share, and gets the default
  // without being looked up.
  if ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'))
    return DEFAULT_FREE_BYTES;
  // A file that is about to be written does not exist yet: ask about the
  // nearest directory above it that does.
  std::string at = os_path(path);
  struct stat st;
  // With only /data present, /data/new/a.txt is cut to /data/new and then to /data, where the loop
  // ends. A relative name with no slash left falls back to the current directory, and a slash in
  // first place leaves the root, so the search comes to an end.
  while (::stat(at.c_str(), &st) != 0) {
    std::size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) {
      at = ".";
      break;
    }
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  double bytes;
  if (disk_free_space(at.c_str(), &bytes)) return bytes;
  dbg_printf("disk_free_bytes(): %s: %s\n", path, std::strerror(errno));
  return DEFAULT_FREE_BYTES;
}

// ---------------------------------------------------------------- drives

drive_names_record* drive_names(bool remote, bool removable) {
  auto* record = static_cast<drive_names_record*>(sm_calloc(1, sizeof(drive_names_record), dbg_default_tag));
  std::vector<drive_info> drives = list_drives();
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const drive_info& drive = drives[i];
    record->letters[i] = static_cast<char>('A' + i);
    record->roots[i] = sm_text(drive.root);
    record->types[i] = drive.type;
    bool selected = drive.type == DRIVE_TYPE_FIXED || (drive.type == DRIVE_TYPE_REMOTE && remote) ||
                    ((drive.type == DRIVE_TYPE_REMOVABLE || drive.type == DRIVE_TYPE_CDROM) && removable);
    std::string name;
    if (selected) {
      // A drive that cannot be reached keeps a null name, which sets it apart from a drive with an
      // empty label.
      if (volume_name(drive, &name)) record->names[i] = sm_text(name);
    } else if (drive.type == DRIVE_TYPE_REMOTE) {
      record->names[i] = sm_text("network");
    } else if (drive.type == DRIVE_TYPE_REMOVABLE) {
      record->names[i] = sm_text("removable");
    } else if (drive.type == DRIVE_TYPE_CDROM) {
      record->names[i] = sm_text("CD-ROM");
    }
  }
  record->count = static_cast<int32_t>(drives.size());
  return record;
}

void drive_names_free(drive_names_record* record) {
  if (!record) return;
  // The loop runs over all slots rather than up to count, so unused slots pass the null pointers
  // left by the zeroed allocation.
  for (int i = 0; i < DRIVE_MAX; ++i) {
    sm_free(record->names[i], dbg_default_tag);
    sm_free(record->roots[i], dbg_default_tag);
  }
  sm_free(record, dbg_default_tag);
}

drive_list_record* drive_list(bool remote, bool removable) {
  drive_names_record* names = drive_names(remote, removable);
  auto* list = static_cast<drive_list_record*>(sm_calloc(1, sizeof(drive_list_record), dbg_default_tag));
  for (int i = 0; i < names->count; ++i) {
    // The call may move the array and also counts the new entry, which is why the entry is then
    // found at count - 1.
    void* grown = sm_realloc_list(list->entries, &list->capacity, &list->count, sizeof(drive_entry), 10,
                                  dbg_default_tag);
    if (!grown) {
      drive_names_free(names);
      file_list_free(list);
      return nullptr;
    }
    list->entries = static_cast<drive_entry*>(grown);
    drive_entry& entry = list->entries[list->count - 1];
    str_ncopy(entry.root, names->roots[i], sizeof entry.root);
    int16_t type = names->types[i];
    entry.kind = type == DRIVE_TYPE_FIXED    ? DRIVE_KIND_FIXED
                 : type == DRIVE_TYPE_REMOTE ? DRIVE_KIND_REMOTE
                                             : DRIVE_KIND_OTHER;
    entry.index = static_cast<int16_t>(i);
    entry.letter = names->letters[i];
    if (type == DRIVE_TYPE_FIXED) {
      double bytes = 0;
      if (disk_free_space(entry.root, &bytes)) {
        entry.free_bytes_total = bytes;
        // This field holds only the low 32 bits: 5 GiB free, 5368709120 bytes, is stored as
        // 1073741824. The full figure is in free_bytes_total.
        entry.free_bytes = static_cast<uint32_t>(static_cast<uint64_t>(bytes) & 0xFFFFFFFFu);
      }
      str_ncopy(entry.volume, names->names[i], sizeof entry.volume);
    }
  }
  drive_names_free(names);
  return list;
}

// The entries hold their texts in place, so the array and the record are the only blocks to
// release.
void file_list_free(drive_list_record* list) {
  if (!list) return;
  sm_free(list->entries, dbg_default_tag);
  sm_free(list, dbg_default_tag);
}

// ---------------------------------------------------------------- current directory

const char* dir_current() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer)) {
    str_ncopy(g_current, buffer, sizeof g_current);
    if (!g_have_start) {
      str_ncopy(g_start, buffer, sizeof g_start);
      g_have_start = true;
    }
  }
  return g_current;
}

const char* dir_start() { return g_have_start ? g_start : ""; }

int dir_set_current(const char* path) {
  // Null forgets both remembered directories without changing the process's own, so the next
  // dir_current records a new start.
  if (!path) {
    g_current[0] = '\0';
    g_start[0] = '\0';
    g_have_start = false;
    return 0;
  }
  if (str_blank(path) || std::strcmp(path, ".") == 0) {
    dir_current();
    return 0;
  }
  // The start must be recorded before chdir, or the new directory would be taken for it.
  if (!g_have_start) dir_current();
  int result = ::chdir(os_path(path).c_str()) == 0 ? 0 : -1;
  // dir_current may change errno, and the caller needs the value chdir left.
  int saved = errno;
  dir_current();
  errno = saved;
  return result;
}

// ---------------------------------------------------------------- listings

bool file_name_match(const char* pattern, const char* name) {
  // "*.*" means every name here, including names without a dot, which a literal match would leave
  // out.
  if (!pattern || std::strcmp(pattern, "*.*") == 0) return true;
  return wildcard_match(pattern, name);
}

// Returns a sorted array of count names, which the caller frees with str_array_free together with
// the kinds. Null with a count of 0 stands alike for a directory that cannot be opened, for no
// matching names and for lack of memory. The pattern applies to directories as well as files.
char** dir_list(const char* directory, int32_t** kinds, int* count, int filter, const char* pattern) {
  if (count) *count = 0;
  if (kinds) *kinds = nullptr;
  if (!directory) return nullptr;
  std::string dir = os_path(directory);
  if (dir.empty()) dir = ".";
  unique_dir stream(::opendir(dir.c_str()));
  if (!stream) return nullptr;
  std::vector<std::pair<std::string, int32_t>> found;
  while (dirent* entry = ::readdir(stream.get())) {
    const char* name = entry->d_name;
    // Names with a leading dot, among them "." and "..", appear only with LIST_BOTH, so callers of
    // that filter must skip those two themselves before descending.
    if (name[0] == '.' && filter != LIST_BOTH) continue;
    struct stat st;
    // Flag 0 follows links, so a link to a directory counts as a directory. A link whose target is
    // missing fails the call and is listed as a file.
    int32_t kind = (::fstatat(dirfd(stream.get()), name, &st, 0) == 0 && S_ISDIR(st.st_mode)) ? LIST_DIRECTORIES
                                                                                         : LIST_FILES;
    if (filter != LIST_BOTH && filter != kind) continue;
    if (pattern && !file_name_match(pattern, name)) continue;
    found.emplace_back(name, kind);
  }
  stream.reset();
  if (found.empty()) return nullptr;
  // Names that differ only in case both exist here; they keep a fixed order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    int c = str_icmp(a.first.c_str(), b.first.c_str());
    return c != 0 ? c < 0 : a.first < b.first;
  });
  char** names = nullptr;
  int32_t* kind_array = nullptr;
  std::size_t made = 0;
  try {
    names = static_cast<char**>(sm_calloc(found.size(), sizeof(char*), dbg_default_tag));
    if (kinds) kind_array = static_cast<int32_t*>(sm_calloc(found.size(), sizeof(int32_t), dbg_default_tag));
    for (; made < found.size(); ++made) {
      names[made] = sm_text(found[made].first);
      if (kind_array) kind_array[made] = found[made].second;
    }
  } catch (const CTLMemoryException&) {
    // A listing that does not fit is no listing; what was built goes back.
    str_array_free(names, kind_array, static_cast<int>(made));
    return nullptr;
  }
  if (kinds) *kinds = kind_array;
  if (count) *count = static_cast<int>(found.size());
  return names;
}

// The extension brings its own dot: ".txt" gives "*.txt", while "txt" gives "*txt" and would also
// match "mytxt". A blank extension lists everything, directories and dot names included.
char** dir_list_ext(const char* directory, const char* extension, int* count) {
  if (str_blank(extension)) return dir_list(directory, nullptr, count, LIST_BOTH, nullptr);
  std::string pattern = std::string("*") + extension;
  return dir_list(directory, nullptr, count, LIST_FILES, pattern.c_str());
}

char* dir_list_text(const char* directory, int filter, const char* pattern) {
  int count = 0;
  char** names = dir_list(directory, nullptr, &count, filter, pattern);
  if (!names) return nullptr;
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += names[i];
    // Only a listing of directories alone is marked; with LIST_BOTH the two kinds look the same in
    // the text.
    if (filter == LIST_DIRECTORIES) text += '/';
    text += '\n';
  }
  // The names go back before sm_text, whose allocation can throw.
  str_array_free(names, nullptr, count);
  return sm_text(text);
}

void str_array_free(char** names, int32_t* kinds, int count) {
  if (names) {
    for (int i = 0; i < count; ++i) sm_free(names[i], dbg_default_tag);
    sm_free(names, dbg_default_tag);
  }
  sm_free(kinds, dbg_default_tag);
}

int dir_walk(const char* directory, dir_walk_function function, void* context) {
  return dir_walk_where(directory, function, nullptr, context);
}

// Walks depth first in the order of dir_list and passes files, not directories, to function. A
// nonzero result stops the walk at every level and is returned. A null enter admits every
// directory. dir_list has closed its stream before the recursion starts, so a deep tree does not
// hold one open directory per level. A directory that cannot be listed counts as empty.
int dir_walk_where(const char* directory, dir_walk_function function, dir_walk_enter_function enter,
                   void* context) {
  int count = 0;
  char** names = dir_list(directory, nullptr, &count, LIST_BOTH, nullptr);
  int result = 0;
  for (int i = 0; i < count && result == 0; ++i) {
    if (!std::strcmp(names[i], ".") || !std::strcmp(names[i], "..")) continue;
    std::string full = path_join(std::string(directory), std::string(names[i]));
    struct stat st;
    // lstat looks at the link itself, so links are told apart from real directories here although
    // dir_list does not distinguish them.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!enter || enter(full.c_str(), context)) result = dir_walk_where(full.c_str(), function, enter, context);
    } else if (S_ISLNK(st.st_mode)) {
      // A link to a directory is not followed: it may lead back up the tree.
      struct stat target;
      if (::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
      if (function) result = function(full.c_str(), context);
    } else if (function) {
      result = function(full.c_str(), context);
    }
  }
  str_array_free(names, nullptr, count);
  return result;
}

// ---------------------------------------------------------------- backups

namespace {

std::string backup_extension(const char* extension) {
  std::string ext = extension ? extension : "";
  // Callers add the dot themselves, so ".gasd" and "gasd" must give the same name.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

}  // namespace

std::string file_backup_name(const char* directory, const char* name, const char* extension) {
  if (!name) return {};
  const std::string dir = directory ? directory : "";
  const std::string ext = backup_extension(extension);
  // Two saves within one second would give the same dated name and the
  // second would overwrite the first backup: the later copy moves on by a
  // second, which keeps the order of the generations.
  tm_time now = tm_now();
  std::string dated;
  // If the name for 10:00:00 is taken, 10:00:01 is tried, and so on for 60 names in all. When all
  // are taken the result is empty, which callers must treat as no copy.
  for (int attempt = 0; attempt < 60; ++attempt, ++now) {
    dated = path_join(dir, std::string(name) + "_" + tm_format(now, BACKUP_STAMP_FLAGS) + "." + ext);
    if (!file_exists(dated.c_str())) return dated;
  }
  return {};
}

void file_backup_prune(const char* directory, const char* name, const char* extension, int keep) {
  // A keep of zero or less deletes nothing; it does not mean that no backups are kept.
  if (!name || keep <= 0) return;
  const std::string dir = directory ? directory : "";
  const std::string ext = backup_extension(extension);
  std::string prefix = std::string(name) + "_";
  std::string suffix = "." + ext;
  std::string pattern = prefix + "*" + suffix;
  int count = 0;
  char** names = dir_list(dir.empty() ? "." : dir.c_str(), nullptr, &count, LIST_FILES, pattern.c_str());
  // Only names that carry a stamp written here are backups; another document
  // whose name merely begins the same way is never deleted.
  std::vector<std::pair<std::string, std::string>> backups;  // stamp, name
  for (int i = 0; i < count; ++i) {
    std::string file = names[i];
    // The literal comparison confirms what the wildcard pattern let through. The size test makes
    // sure that prefix and suffix do not overlap: with "set_" and ".gasd", 4 and 5 characters, a
    // name needs at least 10.
    if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string stamp = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (parse_backup_stamp(stamp)) backups.emplace_back(stamp, file);
  }
  str_array_free(names, nullptr, count);
  if (static_cast<int>(backups.size()) <= keep) return;
  // The stamps have fixed width, so their text order is their time order.
  std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The newest come first, so with 5 backups and a keep of 3 the entries at 3 and 4, the two
  // oldest, are deleted.
  for (std::size_t i = static_cast<std::size_t>(keep); i < backups.size(); ++i)
    file_delete_regular(path_join(dir, backups[i].second).c_str());
}

// The copy is made before pruning so that it counts among those kept: with a keep of 3 and three
// backups present, the fourth is added and the oldest goes. Pruning runs even when there was no
// file to copy or the copy failed. kept stays empty unless a copy was made.
void file_backup_rotate(const char* directory, const char* name, const char* extension, int keep,
                        std::string* kept) {
  if (kept) kept->clear();
  if (!name) return;
  const std::string current =
      path_join(std::string(directory ? directory : ""), std::string(name) + "." + backup_extension(extension));
  if (file_exists(current.c_str())) {
    const std::string dated = file_backup_name(directory, name, extension);
    // The file itself stays where it is: the copy is a second name of it.
    if (dated.empty() || file_keep_copy(current.c_str(), dated.c_str()) != 0)
      dbg_printf("file_backup_rotate(): %s not kept as %s: %s\n", current.c_str(), dated.c_str(),
                 std::strerror(errno));
    else if (kept)
      *kept = dated;
  }
  file_backup_prune(directory, name, extension, keep);
}
