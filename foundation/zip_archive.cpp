#include "foundation/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <utime.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "foundation/exceptions.h"

namespace fs = std::filesystem;

namespace {

// Stored names always use '/'; callers may still hand in '\'.
std::string storedName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// A name that is absolute or climbs out of the destination is never written.
bool safeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

struct ZipWriter {
  zipFile zf = nullptr;
  ~ZipWriter() {
    if (zf) zipClose(zf, nullptr);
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
  }
  return info;
}

void addFile(zipFile zf, const std::string& full, const std::string& name) {
  const std::string fail = "Unable to add file: " + full;
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(full.c_str(), "rb"), std::fclose);
  if (!in) throw CTLException(fail);
  zip_fileinfo info = fileInfoOf(full);
  if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 1) != ZIP_OK)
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
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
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

std::string currentName(unzFile uf, unz_file_info64* info) {
  char name[4096];
  if (unzGetCurrentFileInfo64(uf, info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
    throw CTLException("Unable to access index of archive.");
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

// Writes the current entry to path; false when the entry cannot be read whole
// (a damaged archive fails its CRC check on close).
bool writeEntry(unzFile uf, const std::string& path) {
  if (unzOpenCurrentFile(uf) != UNZ_OK) return false;
  FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr;
  char buf[65536];
  int n = 0;
  while (ok && (n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0)
    ok = std::fwrite(buf, 1, static_cast<std::size_t>(n), out) == static_cast<std::size_t>(n);
  if (n < 0) ok = false;
  if (out && std::fclose(out) != 0) ok = false;
  if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  return ok;
}

}  // namespace

void archive_create(const std::string& archive_path, const std::string& base_directory,
                    const std::vector<std::string>& names, archive_progress progress, void* user) {
  ZipWriter w;
  w.zf = zipOpen64(archive_path.c_str(), APPEND_STATUS_CREATE);
  if (!w.zf) throw CTLException("Unable to create archive: " + archive_path);
  const int count = static_cast<int>(names.size());
  for (int k = 0; k < count; ++k) {
    const std::string& name = names[static_cast<std::size_t>(k)];
    if (progress && progress(k, count, name.c_str(), user)) throw CTLCanceledException();
    addFile(w.zf, base_directory + "/" + name, storedName(name));
  }
  int rc = zipClose(w.zf, nullptr);
  w.zf = nullptr;
  if (rc != ZIP_OK) throw CTLException("Unable to create archive: " + archive_path);
}

void archive_extract(const std::string& archive_path, const std::string& destination,
                     archive_progress progress, void* user) {
  std::error_code ec;
  fs::path dest = fs::absolute(destination, ec);
  if (ec || chdir(dest.c_str()) != 0) throw CTLException("Unable to restore " + destination);
  // The archive path may be relative to the directory the caller was in.
  fs::path archive = fs::absolute(archive_path, ec);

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
      fs::create_directories(target.parent_path(), ec);
      if (!writeEntry(r.uf, target.string())) throw CTLException("Unable to restore " + name);
      setTime(target.string(), info);
    }
    entries.emplace_back(name, isDir);
  }

  // Every entry read back whole: now move them into place.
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
