/*
 * Carries out saves of several files through a record written ahead of the work. A transaction is
 * created with its record and registered in g_tx; while it is open, entries are appended and
 * synced one by one. Commit and rollback both end in finish, which walks the entries in one
 * direction or the other and deletes the record last. Recovery parses the record back into entries
 * and runs the same finish, so each step there must tolerate having been done before.
 */
#include "foundation/file_transaction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "foundation/debug_log.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_journal.h"

namespace {

constexpr const char* kRecordSuffix = "-transaction";
constexpr const char* kHeadWord = "GVTX1";
constexpr char kStaged = 'S', kHeld = 'H', kCopy = 'L', kRemove = 'R', kCommit = 'C', kHead = 'G';
// A record longer than this is no record of ours.
constexpr std::size_t kMaxRecordBytes = 16u << 20;

// The process's active transaction: one record, one reset.
struct TransactionState {
  FileTransaction* active = nullptr;
};
TransactionState g_tx;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "/x/y" gives "/x", "/x" gives "/" and a bare "x" gives ".".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A newline would end the record's line and a tab would split target from temporary, yet file
// names may contain both.
std::string escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// A path as the record keeps it: relative to the record's folder when it
// lies inside it.
std::string relativeTo(const std::string& folder, const std::string& path) {
  // The slash belongs to the prefix: with folder "/d", "/d/x" becomes "x" but "/dx/a" stays whole.
  const std::string prefix = folder == "/" ? folder : folder + "/";
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
  return path;
}

std::string absoluteFrom(const std::string& folder, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return folder == "/" ? folder + path : folder + "/" + path;
}

uint32_t crcOf(const std::string& text) {
  return uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
}

// parseRecord counts on this layout: digits at 0 to 7, a space at 8, the body from 9 up to the
// newline.
std::string lineOf(const std::string& body) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x ", unsigned(crcOf(body)));
  return crc + body + "\n";
}

// Syncing a file does not secure its name; a creation, rename or removal lasts through a crash
// only once the folder is synced.
bool syncFolderOf(const std::string& path) {
  SFB_Descriptor d(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return d && sfb_fault_point() && ::fsync(d.get()) == 0;
}

bool writeWhole(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    if (!sfb_fault_point()) return false;
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller to report.
      if (k == 0) errno = EIO;
      return false;
    }
    p += k;
    n -= std::size_t(k);
  }
  // fdatasync is enough for appended lines: it also flushes the new file size, without which they
  // could not be read back.
  return sfb_fault_point() && ::fdatasync(fd) == 0;
}

// A file already gone counts as removed, so an interrupted finish can be repeated.
bool removePath(const std::string& path) {
  return sfb_fault_point() && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

uint64_t newGeneration() {
  std::random_device device;
  const uint64_t clock = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t g = (uint64_t(device()) << 32) ^ uint64_t(device()) ^ clock ^ (uint64_t(::getpid()) << 48);
  // Zero is kept out because it is what ParsedRecord holds before a head has been read.
  return g ? g : 1;
}

// What a record holds: its generation, its entries and whether it was
// committed.
struct ParsedRecord {
  bool valid = false;
  uint64_t generation = 0;
  bool committed = false;
  struct Entry {
    char kind;
    std::string path, temporary;
  };
  std::vector<Entry> entries;
};

ParsedRecord parseRecord(int fd, const std::string& folder) {
  ParsedRecord r;
  std::string bytes;
  char buffer[8192];
  for (;;) {
    // Reading by position leaves the descriptor's own offset alone and starts at the first byte
    // wherever that offset stands.
    ssize_t k = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    bytes.append(buffer, std::size_t(k));
    if (bytes.size() > kMaxRecordBytes) return r;
  }
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    // Ten is eight digits, the space and one byte of body, so body[0] below exists.
    if (line.size() < 10 || line[8] != ' ') break;
    const std::string body = line.substr(9);
    // The check's digits outlive the parse that points into them.
    const std::string digits = line.substr(0, 8);
    char* stop = nullptr;
    const unsigned long crc = std::strtoul(digits.c_str(), &stop, 16);
    if (!stop || *stop || crc != crcOf(body)) break;
    // The first line must be a whole head. Until it has passed, the record stays invalid, whatever
    // follows.
    if (first) {
      const std::string prefix = std::string(1, kHead) + " " + kHeadWord + " ";
      if (body.compare(0, prefix.size(), prefix) != 0) return r;
      char* last = nullptr;
      const uint64_t generation = std::strtoull(body.c_str() + prefix.size(), &last, 16);
      if (!last || *last) return r;
      r.valid = true;
      r.generation = generation;
      continue;
    }
    const char kind = body[0];
    if (kind == kCommit) {
      r.committed = true;
      // The commit ends the reading; lines after it would be ignored.
      break;
    }
    if (body.size() < 3 || body[1] != ' ') break;
    std::string rest = body.substr(2), temporary;
    if (const std::size_t tab = rest.find('\t'); tab != std::string::npos) {
      temporary = absoluteFrom(folder, unescaped(rest.substr(tab + 1)));
      rest.erase(tab);
    }
    r.entries.push_back({kind, absoluteFrom(folder, unescaped(rest)), temporary});
  }
  return r;
}

// realpath needs existing files. If either is missing, just an exact match of the text counts.
bool samePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char ra[PATH_MAX], rb[PATH_MAX];
  return ::realpath(a.c_str(), ra) && ::realpath(b.c_str(), rb) && std::strcmp(ra, rb) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string FileTransaction::recordFor(const std::string& mainFile) { return os_path(mainFile.c_str()) + kRecordSuffix; }

std::unique_ptr<FileTransaction> FileTransaction::begin(const std::string& record) {
  if (g_tx.active) {
    errno = EBUSY;
    return nullptr;
  }
  std::unique_ptr<FileTransaction> tx(new FileTransaction());
  tx->record_ = os_path(record.c_str());
  tx->folder_ = folderOf(tx->record_);
  tx->generation_ = newGeneration();
  if (!sfb_fault_point()) return nullptr;
  SFB_Descriptor fd(::open(tx->record_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) return nullptr;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::unlink(tx->record_.c_str());
    errno = e;
    return nullptr;
  }
  char head[64];
  std::snprintf(head, sizeof head, "%c %s %" PRIx64, kHead, kHeadWord, tx->generation_);
  // Both the head and the record's name in its folder must be durable before any file is touched,
  // or a crash could leave changes that no record explains.
  if (!writeWhole(fd.get(), lineOf(head)) || !syncFolderOf(tx->record_)) {
    const int e = errno;
    fd.reset();
    ::unlink(tx->record_.c_str());
    errno = e;
    return nullptr;
  }
  tx->fd_ = fd.release();
  g_tx.active = tx.get();
  return tx;
}

FileTransaction::~FileTransaction() {
  if (!done_) rollback();
  if (fd_ >= 0) ::close(fd_);
  if (g_tx.active == this) g_tx.active = nullptr;
}

bool FileTransaction::append(char kind, const std::string& path, const std::string& temporary) {
  if (done_ || fd_ < 0) {
    errno = EINVAL;
    return false;
  }
  std::string body(1, kind);
  if (!path.empty()) body += " " + escaped(relativeTo(folder_, os_path(path.c_str())));
  if (!temporary.empty()) body += "\t" + escaped(relativeTo(folder_, os_path(temporary.c_str())));
  if (!writeWhole(fd_, lineOf(body))) return false;
  // An entry joins the list that finish walks only after its line is synced. The commit line names
  // no file and is left out.
  if (kind != kCommit) entries_.push_back({kind, os_path(path.c_str()), os_path(temporary.c_str())});
  return true;
}

bool FileTransaction::stage(const std::string& target, const std::string& temporary) {
  return append(kStaged, target, temporary);
}

bool FileTransaction::isStaged(const std::string& path) const {
  for (const Entry& e : entries_)
    if (e.kind == kStaged && samePath(e.temporary, path)) return true;
  return false;
}

// Holding the same file again succeeds without a second line.
bool FileTransaction::hold(const std::string& file) {
  for (const Entry& e : entries_)
    if (e.kind == kHeld && samePath(e.path, file)) return true;
  return append(kHeld, file);
}

bool FileTransaction::keepCopy(const std::string& file, const std::string& copy) {
  // The line comes before the copy: a crash between them leaves an entry for a missing file, which
  // rollback accepts, while the reverse order could leave a copy nobody knows of.
  return append(kCopy, copy) && sfb_fault_point() && file_keep_copy(file.c_str(), copy.c_str()) == 0;
}

bool FileTransaction::removeAtCommit(const std::string& file) { return append(kRemove, file); }

void FileTransaction::afterCommit(std::function<void()> step) { after_.push_back(std::move(step)); }

bool FileTransaction::commit() {
  if (done_) {
    errno = EINVAL;
    return false;
  }
  if (!append(kCommit, {})) {
    // The rollback makes system calls of its own, so the errno of the failed commit line is put
    // back afterwards.
    const int e = errno;
    rollback();
    errno = e;
    return false;
  }
  committed_ = true;
  // Failures in here are logged but do not change the result: the commit line is durable, and the
  // record stays for a later recovery.
  finish(true);
  // What follows a commit is tidying: a failure there costs no data.
  for (const std::function<void()>& step : after_) {
    try {
      step();
    } catch (const std::exception& e) {
      dbg_printf("%s(): %s\n", "FileTransaction::commit", e.what());
    }
  }
  after_.clear();
  return true;
}

void FileTransaction::rollback() {
  if (done_) return;
  finish(false);
}

void FileTransaction::finish(bool forward) {
  // From here append refuses new entries and a second rollback returns at once.
  done_ = true;
  if (g_tx.active == this) g_tx.active = nullptr;
  int failed = 0;
  std::vector<std::string> folders;
  auto note = [&](bool ok, const char* what, const std::string& path) {
    if (ok) return;
    failed = errno ? errno : EIO;
    dbg_printf("FileTransaction: %s %s: %s\n", what, path.c_str(), std::strerror(failed));
  };
  for (const Entry& e : entries_) {
    switch (e.kind) {
      case kStaged:
        if (forward) {
          struct stat st;
          // A missing temporary means an earlier, interrupted pass has already renamed it, so it
          // is passed over without an error.
          if (::lstat(e.temporary.c_str(), &st) == 0) {
            note(sfb_fault_point() && ::rename(e.temporary.c_str(), e.path.c_str()) == 0, "rename", e.temporary);
            folders.push_back(e.path);
          }
        } else {
          note(removePath(e.temporary), "remove", e.temporary);
          // A temporary may have been written as a stable file and left a journal of its own.
          note(removePath(SFB_Journal::pathFor(e.temporary)), "remove", e.temporary);
        }
        break;
      case kHeld: {
        const int r = sfb_resolve_journal(e.path, forward ? SFB_Journal::Held::Keep : SFB_Journal::Held::RollBack);
        // The result is an error number, while note reads errno.
        errno = r;
        note(r == 0, forward ? "keep" : "roll back", e.path);
        break;
      }
      case kCopy:
        if (!forward) note(removePath(e.path), "remove", e.path);
        break;
      case kRemove:
        if (forward) note(removePath(e.path), "remove", e.path);
        break;
      // A parsed record may hold kinds that are not handled here; they are passed over.
      default: break;
    }
  }
  // The renames must be durable before the record goes; otherwise a crash could keep the record's
  // removal and lose a rename.
  for (const std::string& f : folders) syncFolderOf(f);
  if (!failed) {
    // The record goes last: until then a recovery can finish the work.
    if (removePath(record_)) syncFolderOf(record_);
  }
  // Closing also gives up the lock, so it waits until the record has been dealt with.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------------------

FileTransaction* file_transaction_active() { return g_tx.active; }

FileTxState file_transaction_state(const std::string& record, uint64_t generation) {
  const std::string path = os_path(record.c_str());
  // Checked before the lock: flock belongs to the open file, so this process's own transaction
  // would otherwise look like another's save.
  if (g_tx.active && g_tx.active->generation() == generation && samePath(g_tx.active->record(), path))
    return FileTxState::Active;
  SFB_Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return FileTxState::Missing;
  // A shared lock lets several readers ask at once and is refused while a save or a recovery holds
  // the exclusive one.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return FileTxState::InProgress;
  const ParsedRecord r = parseRecord(fd.get(), folderOf(path));
  // A different generation means the record belongs to another save and says nothing about the one
  // asked for.
  if (!r.valid || r.generation != generation) return FileTxState::Missing;
  return r.committed ? FileTxState::Committed : FileTxState::Abandoned;
}

int file_transaction_recover(const std::string& record) {
  const std::string path = os_path(record.c_str());
  if (g_tx.active && samePath(g_tx.active->record(), path)) return EBUSY;
  SFB_Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? 0 : errno;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return EBUSY;
  const ParsedRecord parsed = parseRecord(fd.get(), folderOf(path));
  if (!parsed.valid) {
    // A record whose head never became whole: nothing was done under it.
    fd.reset();
    if (!removePath(path)) return errno;
    syncFolderOf(path);
    return 0;
  }
  std::unique_ptr<FileTransaction> tx(new FileTransaction());
  tx->record_ = path;
  tx->folder_ = folderOf(path);
  tx->generation_ = parsed.generation;
  // The descriptor carries the exclusive lock, which therefore lasts until finish closes it.
  tx->fd_ = fd.release();
  for (const ParsedRecord::Entry& e : parsed.entries) tx->entries_.push_back({e.kind, e.path, e.temporary});
  tx->committed_ = parsed.committed;
  tx->finish(parsed.committed);
  errno = 0;
  // finish returns nothing; it deletes the record only when no step failed, so a record still
  // present means unfinished work.
  return file_exists(path.c_str()) ? EIO : 0;
}

// Takes no lock, so it can also read the record of a save in progress.
std::vector<std::string> file_transaction_files(const std::string& record) {
  std::vector<std::string> files;
  const std::string path = os_path(record.c_str());
  SFB_Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return files;
  for (const ParsedRecord::Entry& e : parseRecord(fd.get(), folderOf(path)).entries) {
    files.push_back(e.path);
    if (!e.temporary.empty()) files.push_back(e.temporary);
  }
  return files;
}
