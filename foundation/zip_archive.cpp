#include "foundation/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <utime.h>
#include <zip.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>

#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_handles.h"
#include "foundation/file_utils.h"

namespace fs = std::filesystem;

namespace {

// General purpose flag: the entry's name is UTF-8.
constexpr uLong ZIP_FLAG_UTF8_NAME = 0x0800;
// Version made by: Unix attributes (the high byte 3), format version 2.0.
// Readers convert the names of MS-DOS archives from the OEM code page even
// where they are marked UTF-8, so the archive says where it comes from.
constexpr uLong ZIP_MADE_BY_UNIX = (3u << 8) | 20u;
// Unix attributes sit in the high 16 bits of the external attributes.
constexpr int ZIP_UNIX_MODE_SHIFT = 16;

struct ArchiveState {
  uint64_t restore_limit = ZIP_RESTORE_LIMIT_DEFAULT;
  void reset() { *this = ArchiveState{}; }
};
ArchiveState g_state;

// Stored names always use '/'; callers may still hand in '\'.
std::string storedName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// Names on disk are UTF-8 here; one with any other byte than ASCII is marked
// as such, so that other programs show it as it is. Bytes that are no UTF-8
// are stored as they are, unmarked.
bool nameNeedsUtf8Flag(const std::string& name) {
  bool wide = false;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[i]);
    std::size_t extra = 0;
    if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
    else if ((lead & 0xF0) == 0xE0) extra = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) extra = 3;
    else if (lead >= 0x80) return false;
    if (i + extra >= name.size() && extra > 0) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    wide = wide || extra > 0;
    i += extra + 1;
  }
  return wide;
}

// A name that is absolute or climbs out of the destination is never written.
bool safeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
  if (name.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// minizip writes through the stream of a safe replacement: the archive
// appears under its name only once it is complete on disk, and a failed
// creation (a full disk) leaves no broken archive behind.
voidpf ZCALLBACK openReplacement(voidpf opaque, const void*, int) { return opaque; }
int ZCALLBACK flushReplacement(voidpf, voidpf stream) { return std::fflush(static_cast<FILE*>(stream)); }

struct ZipWriter {
  zipFile zf = nullptr;
  file_replace_state replacement;
  ~ZipWriter() {
    if (zf) zipClose(zf, nullptr);
    file_replace_abort(&replacement);
  }
  bool open(const std::string& path) {
    FILE* file = file_replace_open(&replacement, path.c_str());
    if (!file) return false;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = openReplacement;
    io.zclose_file = flushReplacement;
    io.opaque = file;
    zf = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    return zf != nullptr;
  }
  // Writes the central directory and puts the archive in place.
  bool commit() {
    int rc = zipClose(zf, nullptr);
    zf = nullptr;
    if (rc != ZIP_OK) return false;
    if (file_replace_commit(&replacement) != 0) return false;
    replacement.temp_path.clear();  // renamed into place: nothing left to remove
    return true;
  }
};

struct ZipReader {
  unzFile uf = nullptr;
  ~ZipReader() {
    if (uf) unzClose(uf);
  }
};

zip_fileinfo fileInfoOf(const std::string& path) {
  zip_fileinfo info{};
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    info.tmz_date.tm_sec = tm.tm_sec;
    info.tmz_date.tm_min = tm.tm_min;
    info.tmz_date.tm_hour = tm.tm_hour;
    info.tmz_date.tm_mday = tm.tm_mday;
    info.tmz_date.tm_mon = tm.tm_mon;
    info.tmz_date.tm_year = tm.tm_year + 1900;
    info.external_fa = static_cast<uLong>(st.st_mode & 0xFFFF) << ZIP_UNIX_MODE_SHIFT;
  }
  return info;
}

void addFile(zipFile zf, const std::string& full, const std::string& name) {
  const std::string fail = "Unable to add file: " + full;
  unique_file in = file_open_stream(full.c_str(), "rb");
  if (!in) throw CTLException(fail);
  zip_fileinfo info = fileInfoOf(full);
  const uLong flags = nameNeedsUtf8Flag(name) ? ZIP_FLAG_UTF8_NAME : 0;
  if (zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                              0, ZIP_MADE_BY_UNIX, flags, 1) != ZIP_OK)
    throw CTLException(fail);
  char buf[65536];
  std::size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in.get())) > 0)
    ok = zipWriteInFileInZip(zf, buf, static_cast<unsigned>(n)) == ZIP_OK;
  if (std::ferror(in.get())) ok = false;
  if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
  if (!ok) throw CTLException(fail);
}

// minizip refuses to open an archive without entries, which is only its
// end-of-directory record; such an archive is valid and lists nothing.
bool emptyArchive(const std::string& path) {
  unique_file f = file_open_stream(path.c_str(), "rb");
  if (!f) return false;
  unsigned char rec[22];
  if (std::fread(rec, 1, sizeof rec, f.get()) != sizeof rec) return false;
  static const unsigned char kEnd[4] = {'P', 'K', 5, 6};
  if (std::memcmp(rec, kEnd, 4) != 0) return false;
  for (int i = 4; i < 20; ++i)
    if (rec[i] != 0) return false;
  return true;
}

// False for an empty archive; throws when the archive cannot be read.
bool openArchive(ZipReader& r, const std::string& path, unz_global_info64* global) {
  r.uf = unzOpen64(path.c_str());
  if (!r.uf) {
    if (emptyArchive(path)) return false;
    throw CTLException("Unable to open archive.");
  }
  if (unzGetGlobalInfo64(r.uf, global) != UNZ_OK) throw CTLException("Unable to read index of archive.");
  return true;
}

// A name may be as long as its 16-bit length field allows: the buffer is made
// to fit, since minizip leaves a name that fills its buffer unterminated.
std::string currentName(unzFile uf, unz_file_info64* info) {
  if (unzGetCurrentFileInfo64(uf, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    throw CTLException("Unable to access index of archive.");
  std::string name(info->size_filename, '\0');
  if (!name.empty() &&
      unzGetCurrentFileInfo64(uf, info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
    throw CTLException("Unable to access index of archive.");
  assert(name.size() == info->size_filename);
  return name;
}

void setTime(const std::string& path, const unz_file_info64& info) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
  tm.tm_min = static_cast<int>(info.tmu_date.tm_min);
  tm.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
  tm.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
  tm.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
  tm.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return;
  struct utimbuf times{t, t};
  utime(path.c_str(), &times);
}

// Whether an entry of size bytes may be unpacked into directory after
// unpacked bytes of the same archive: within the restore limit and the free
// space of the disk.
bool roomForEntry(const fs::path& directory, uint64_t unpacked, uint64_t size) {
  if (size > g_state.restore_limit || unpacked > g_state.restore_limit - size) return false;
  double free_bytes = 0;
  if (disk_free_space(directory.c_str(), &free_bytes) && static_cast<double>(size) > free_bytes) return false;
  return true;
}

// Writes the current entry to path; false when the entry cannot be read whole
// (a damaged archive fails its CRC check on close) or gives more than the
// size it declared.
bool writeEntry(unzFile uf, const std::string& path, uint64_t declared) {
  if (unzOpenCurrentFile(uf) != UNZ_OK) return false;
  unique_file out = file_open_stream(path.c_str(), "wb");
  bool ok = out != nullptr;
  char buf[65536];
  int n = 0;
  uint64_t written = 0;
  while (ok && (n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0) {
    written += static_cast<uint64_t>(n);
    ok = written <= declared &&
         std::fwrite(buf, 1, static_cast<std::size_t>(n), out.get()) == static_cast<std::size_t>(n);
  }
  if (n < 0) ok = false;
  if (out && std::fclose(out.release()) != 0) ok = false;
  if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  return ok && written == declared;
}

// Whether the folders of an entry's path below the destination pass a
// symbolic link: a rename into place would write through it, so such an
// entry is never restored.
bool passesLink(const fs::path& destination, const std::string& name) {
  fs::path at = destination;
  const fs::path relative(name);
  std::error_code ec;
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    if (std::next(it) == relative.end()) break;
    at /= *it;
    if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
  }
  return false;
}

}  // namespace

void archive_set_restore_limit(uint64_t bytes) { g_state.restore_limit = bytes; }

uint64_t archive_restore_limit() { return g_state.restore_limit; }

void archive_reset_settings() { g_state.reset(); }

void archive_create(const std::string& archive_path, const std::string& base_directory,
                    const std::vector<std::string>& names, archive_progress progress, void* user) {
  const std::string cannotCreate = "Unable to create archive: " + archive_path;
  ZipWriter w;
  if (!w.open(archive_path)) throw CTLException(cannotCreate);
  const int count = static_cast<int>(names.size());
  for (int k = 0; k < count; ++k) {
    const std::string& name = names[static_cast<std::size_t>(k)];
    if (progress && progress(k, count, name.c_str(), user)) {
      // A cancelled archive is kept, closed, with the files added so far.
      if (!w.commit()) throw CTLException(cannotCreate);
      throw CTLCanceledException();
    }
    addFile(w.zf, os_path((base_directory + "/" + name).c_str()), storedName(name));
  }
  if (!w.commit()) throw CTLException(cannotCreate);
}

void archive_extract(const std::string& archive_path, const std::string& destination,
                     archive_progress progress, void* user) {
  std::error_code ec;
  // The archive path may be relative to the directory the caller was in, so
  // it is made absolute before the destination becomes the current one.
  fs::path archive = fs::absolute(os_path(archive_path.c_str()), ec);
  if (ec) throw CTLException("Unable to open archive.");
  fs::path dest = fs::absolute(os_path(destination.c_str()), ec);
  if (ec || chdir(dest.c_str()) != 0) throw CTLException("Unable to restore " + destination);

  ZipReader r;
  unz_global_info64 global{};
  if (!openArchive(r, archive.string(), &global)) return;

  fs::path staging = dest / (".restore-" + std::to_string(getpid()));
  fs::remove_all(staging, ec);
  struct StagingGuard {
    fs::path p;
    ~StagingGuard() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } guard{staging};
  if (!fs::create_directories(staging, ec)) throw CTLException("Unable to restore " + destination);

  std::vector<std::pair<std::string, bool>> entries;  // name, is directory
  uint64_t unpacked = 0;
  const int count = static_cast<int>(global.number_entry);
  for (int i = 0; i < count; ++i) {
    int rc = i == 0 ? unzGoToFirstFile(r.uf) : unzGoToNextFile(r.uf);
    if (rc != UNZ_OK) throw CTLException("Unable to access index of archive.");
    unz_file_info64 info{};
    std::string name = storedName(currentName(r.uf, &info));
    if (progress && progress(i, count, name.c_str(), user)) throw CTLCanceledException();
    if (!safeEntryName(name)) throw CTLException("Unable to restore " + name);
    bool isDir = name.back() == '/';
    fs::path target = staging / name;
    if (isDir) {
      fs::create_directories(target, ec);
    } else {
      // A small archive may unpack to far more than the disk holds.
      if (!roomForEntry(staging, unpacked, info.uncompressed_size)) throw CTLException("Unable to restore " + name);
      fs::create_directories(target.parent_path(), ec);
      if (!writeEntry(r.uf, target.string(), info.uncompressed_size)) throw CTLException("Unable to restore " + name);
      unpacked += info.uncompressed_size;
      setTime(target.string(), info);
    }
    entries.emplace_back(name, isDir);
  }

  // Every entry read back whole; none may reach through a link in the
  // destination, so a refusal leaves the destination as it was.
  for (const auto& [name, isDir] : entries)
    if (passesLink(dest, isDir ? name + "." : name)) throw CTLException("Unable to restore " + name);
  // Now move them into place.
  for (const auto& [name, isDir] : entries) {
    fs::path target = dest / name;
    if (isDir) {
      fs::create_directories(target, ec);
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    fs::rename(staging / name, target, ec);
    if (ec) throw CTLException("Unable to restore " + name);
  }
}

std::vector<std::string> archive_list(const std::string& archive_path) {
  ZipReader r;
  unz_global_info64 global{};
  std::vector<std::string> names;
  if (!openArchive(r, archive_path, &global)) return names;
  for (uint64_t i = 0; i < global.number_entry; ++i) {
    int rc = i == 0 ? unzGoToFirstFile(r.uf) : unzGoToNextFile(r.uf);
    if (rc != UNZ_OK) throw CTLException("Unable to access index of archive.");
    unz_file_info64 info{};
    names.push_back(currentName(r.uf, &info));
  }
  return names;
}
