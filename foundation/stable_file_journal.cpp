#include "foundation/stable_file_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/file_transaction.h"

namespace {

using namespace byte_order;

constexpr char kMagic[8] = {'G', 'V', 'S', 'F', 'J', 'N', 'L', '1'};
constexpr std::size_t kHeadSize = 28;
constexpr std::size_t kRecordHeadSize = 16;
constexpr uint32_t kFlagNewFile = 1;
// Old contents are kept in records of at most this many bytes, so that
// protecting a large block needs no buffer of its size.
constexpr uint64_t kMaxRecord = 1u << 20;
// The offset of the record that marks a journal held by a transaction, and
// the most its data (the generation and the record's path) may take.
constexpr uint64_t kHoldOffset = ~uint64_t(0);
constexpr uint32_t kMaxHoldData = 8 + 4096;

// The fault points of the tests: one record, reset by each injection.
struct FaultSeam {
  int skip = 0;
  int count = 0;
  int crashAt = -1;
  int passed = 0;
};
FaultSeam gFaults;

void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t crcOf(const uint8_t* data, std::size_t n, uint32_t crc = 0) {
  return uint32_t(::crc32(crc, data, uInt(n)));
}

// Whole reads and writes at an offset (the descriptor's position is shared
// with the handle's stream and stays untouched). An end of file before the
// whole is done counts as EIO.
template <typename Data, typename Transfer>
bool transferAt(int fd, Data* data, std::size_t n, uint64_t offset, Transfer transfer) {
  while (n > 0) {
    ssize_t k = transfer(fd, data, n, off_t(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = EIO;
      return false;
    }
    data += k;
    n -= std::size_t(k);
    offset += uint64_t(k);
  }
  return true;
}

bool readAt(int fd, uint8_t* data, std::size_t n, uint64_t offset) {
  return transferAt(fd, data, n, offset, ::pread);
}

bool writeAt(int fd, const uint8_t* data, std::size_t n, uint64_t offset) {
  return sfb_fault_point() && transferAt(fd, data, n, offset, ::pwrite);
}

bool syncData(int fd) { return sfb_fault_point() && ::fdatasync(fd) == 0; }

bool removeFile(const std::string& path) {
  return sfb_fault_point() && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

// Makes the creation or removal of a name in the file's directory durable.
bool syncDirectory(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0                ? std::string("/")
                                                      : file.substr(0, slash);
  SFB_Descriptor d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return false;
  return sfb_fault_point() && ::fsync(d.get()) == 0;
}

// The head of a journal: the old length and flags.
struct Head {
  uint64_t size = 0;
  uint32_t flags = 0;
};

void encodeHead(uint8_t* p, const Head& h) {
  std::memcpy(p, kMagic, sizeof kMagic);
  put64(p + 8, h.size);
  put32(p + 16, h.flags);
  put32(p + 20, 0);
  put32(p + 24, crcOf(p, 24));
}

bool decodeHead(const uint8_t* p, Head* h) {
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || get32(p + 24, false) != crcOf(p, 24))
    return false;
  h->size = get64(p + 8, false);
  h->flags = get32(p + 16, false);
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The record's path as the hold mark keeps it: relative to the file's
// folder when the record lies in that folder or above it (a copied
// experiment then finds its own record), else as it is.
std::string markedRecordPath(const std::string& file, const std::string& record) {
  const std::string recordFolder = folderOf(record);
  std::string folder = folderOf(file);
  std::string up;
  for (int depth = 0; depth < 4; ++depth) {
    if (folder == recordFolder) return up + record.substr(recordFolder.size() + (recordFolder == "/" ? 0 : 1));
    if (folder == "/" || folder == ".") break;
    folder = folderOf(folder);
    up += "../";
  }
  return record;
}

std::string resolvedRecordPath(const std::string& file, const std::string& marked) {
  if (!marked.empty() && marked[0] == '/') return marked;
  return std::filesystem::path(folderOf(file) + "/" + marked).lexically_normal().string();
}

// One pass over a journal's records: each record of old bytes goes to
// `kept` (false there stops the pass with that failure), a hold mark to
// *holdRecord and *holdGeneration. *end is where the valid records end.
// False when the head is not whole.
template <typename Kept>
bool scanJournal(int j, Head* head, Kept kept, std::string* holdRecord, uint64_t* holdGeneration, uint64_t* end,
                 int* failure) {
  uint8_t headBytes[kHeadSize];
  *failure = 0;
  if (!readAt(j, headBytes, sizeof headBytes, 0) || !decodeHead(headBytes, head)) return false;
  uint64_t at = kHeadSize;
  std::vector<uint8_t> data;
  for (;;) {
    uint8_t rh[kRecordHeadSize];
    if (!readAt(j, rh, sizeof rh, at)) break;
    const uint64_t offset = get64(rh, false);
    const uint32_t length = get32(rh + 8, false);
    const bool mark = offset == kHoldOffset;
    if (mark ? (length < 8 || length > kMaxHoldData) : (length > kMaxRecord || offset + length > head->size)) break;
    data.resize(length);
    if (!readAt(j, data.data(), length, at + kRecordHeadSize)) break;
    if (crcOf(data.data(), length, crcOf(rh, 12)) != get32(rh + 12, false)) break;
    if (mark) {
      if (holdGeneration) *holdGeneration = get64(data.data(), false);
      if (holdRecord) holdRecord->assign(reinterpret_cast<const char*>(data.data()) + 8, length - 8);
    } else if (!kept(offset, data)) {
      *failure = errno ? errno : EIO;
      break;
    }
    at += kRecordHeadSize + length;
  }
  *end = at;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

SFB_Descriptor& SFB_Descriptor::operator=(SFB_Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

bool SFB_Descriptor::reset() {
  if (fd_ < 0) return true;
  int fd = release();
  return ::close(fd) == 0;
}

void sfb_inject_write_failures(int skip, int count) {
  gFaults.skip = skip;
  gFaults.count = count;
}

void sfb_inject_crash(int point) {
  gFaults.crashAt = point;
  gFaults.passed = 0;
}

int sfb_fault_points() { return gFaults.passed; }

bool sfb_fault_point() {
  if (gFaults.crashAt >= 0 && gFaults.passed == gFaults.crashAt) ::_exit(kSfbCrashStatus);
  ++gFaults.passed;
  if (gFaults.count == 0) return true;
  if (gFaults.skip > 0) {
    --gFaults.skip;
    return true;
  }
  if (gFaults.count > 0) --gFaults.count;
  errno = ENOSPC;
  return false;
}

std::size_t sfb_fwrite(const void* data, std::size_t size, FILE* file) {
  if (!sfb_fault_point()) return 0;
  return std::fwrite(data, 1, size, file);
}

// ---------------------------------------------------------------------------

std::string SFB_Journal::pathFor(const std::string& file) { return file + "-journal"; }

bool SFB_Journal::exists(const std::string& file) {
  struct stat st;
  return ::lstat(pathFor(file).c_str(), &st) == 0;
}

void SFB_Journal::beginUpdate(const std::string& file, int fd, uint64_t size) {
  forget();
  file_ = file;
  path_ = pathFor(file);
  fd_ = fd;
  size_ = size;
  newFile_ = false;
  // A second save of the file in the same transaction: the journal already
  // keeps the bytes the first one overwrote.
  std::string record;
  uint64_t generation = 0;
  if (heldBy(file, &record, &generation) && file_transaction_state(record, generation) == FileTxState::Active)
    resume();
}

bool SFB_Journal::resume() {
  SFB_Descriptor j(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
  if (!j) return false;
  Head head;
  uint64_t end = 0;
  int failure = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  auto note = [&](uint64_t offset, const std::vector<uint8_t>& data) {
    ranges.emplace_back(offset, offset + data.size());
    return true;
  };
  if (!scanJournal(j.get(), &head, note, nullptr, nullptr, &end, &failure)) return false;
  size_ = head.size;
  newFile_ = (head.flags & kFlagNewFile) != 0;
  std::sort(ranges.begin(), ranges.end());
  for (auto [a, b] : ranges) {
    if (!kept_.empty() && std::prev(kept_.end())->second >= a) {
      auto last = std::prev(kept_.end());
      last->second = std::max(last->second, b);
    } else {
      kept_.emplace(a, b);
    }
  }
  journal_ = std::move(j);
  end_ = end;
  active_ = true;
  return true;
}

bool SFB_Journal::beginCreate(const std::string& file) {
  forget();
  file_ = file;
  path_ = pathFor(file);
  size_ = 0;
  newFile_ = true;
  return openJournal(kFlagNewFile);
}

void SFB_Journal::forget() {
  journal_.reset();
  kept_.clear();
  active_ = false;
  removed_ = false;
  end_ = 0;
}

bool SFB_Journal::openJournal(uint32_t flags) {
  // The journal holds the file's old bytes: it is no more readable than the
  // file itself.
  mode_t mode = 0666;
  struct stat st;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) mode = st.st_mode & 0666;
  if (!sfb_fault_point()) return false;
  SFB_Descriptor j(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!j) return false;
  uint8_t head[kHeadSize];
  encodeHead(head, Head{size_, flags});
  if (!writeAt(j.get(), head, sizeof head, 0) || !syncData(j.get()) || !syncDirectory(file_)) {
    int e = errno;
    j.reset();
    ::unlink(path_.c_str());
    errno = e;
    return false;
  }
  journal_ = std::move(j);
  end_ = kHeadSize;
  active_ = true;
  return true;
}

bool SFB_Journal::appendRecord(uint64_t offset, uint64_t length) {
  std::vector<uint8_t> record(kRecordHeadSize + std::size_t(length));
  if (!readAt(fd_, record.data() + kRecordHeadSize, std::size_t(length), offset)) return false;
  put64(record.data(), offset);
  put32(record.data() + 8, uint32_t(length));
  uint32_t crc = crcOf(record.data(), 12);
  put32(record.data() + 12, crcOf(record.data() + kRecordHeadSize, std::size_t(length), crc));
  if (!writeAt(journal_.get(), record.data(), record.size(), end_)) return false;
  end_ += record.size();
  return true;
}

bool SFB_Journal::protect(uint64_t offset, uint64_t length) {
  assert(fd_ >= 0 || newFile_);
  const uint64_t end = std::min(offset + length, size_);
  if (offset >= end) return true;
  // The parts of [offset, end) not kept yet.
  std::vector<std::pair<uint64_t, uint64_t>> gaps;
  uint64_t at = offset;
  auto it = kept_.upper_bound(at);
  if (it != kept_.begin()) {
    auto before = std::prev(it);
    if (before->second > at) at = before->second;
  }
  for (; at < end; ++it) {
    uint64_t next = it == kept_.end() ? end : std::min(it->first, end);
    if (next > at) gaps.emplace_back(at, next);
    if (it == kept_.end()) break;
    at = std::max(at, it->second);
  }
  if (gaps.empty()) return true;
  if (!active_ && !openJournal(newFile_ ? kFlagNewFile : 0)) return false;
  for (auto [from, to] : gaps)
    for (uint64_t p = from; p < to; p += kMaxRecord)
      if (!appendRecord(p, std::min(kMaxRecord, to - p))) return false;
  if (!syncData(journal_.get())) return false;
  for (auto [from, to] : gaps) {
    // Merge with the neighbours.
    uint64_t a = from, b = to;
    auto n = kept_.lower_bound(a);
    if (n != kept_.begin() && std::prev(n)->second >= a) {
      --n;
      a = n->first;
      b = std::max(b, n->second);
      n = kept_.erase(n);
    }
    while (n != kept_.end() && n->first <= b) {
      b = std::max(b, n->second);
      n = kept_.erase(n);
    }
    kept_.emplace(a, b);
  }
  return true;
}

bool SFB_Journal::commit() {
  if (!active_) return true;
  // Removing the journal is the moment the save is made; until then a
  // rollback can still put the old file back.
  if (!removeFile(path_)) return false;
  journal_.reset();
  active_ = false;
  kept_.clear();
  // Only the durability of the removal is left to the system from here.
  syncDirectory(file_);
  return true;
}

bool SFB_Journal::hold(const std::string& record, uint64_t generation) {
  // A save that overwrote nothing still needs the old length kept.
  if (!active_ && !openJournal(newFile_ ? kFlagNewFile : 0)) return false;
  const std::string marked = markedRecordPath(file_, record);
  if (marked.size() + 8 > kMaxHoldData) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::vector<uint8_t> mark(kRecordHeadSize + 8 + marked.size());
  put64(mark.data(), kHoldOffset);
  put32(mark.data() + 8, uint32_t(8 + marked.size()));
  put64(mark.data() + kRecordHeadSize, generation);
  std::memcpy(mark.data() + kRecordHeadSize + 8, marked.data(), marked.size());
  put32(mark.data() + 12, crcOf(mark.data() + kRecordHeadSize, 8 + marked.size(), crcOf(mark.data(), 12)));
  if (!writeAt(journal_.get(), mark.data(), mark.size(), end_) || !syncData(journal_.get())) return false;
  journal_.reset();
  active_ = false;
  kept_.clear();
  return true;
}

bool SFB_Journal::heldBy(const std::string& file, std::string* record, uint64_t* generation) {
  SFB_Descriptor j(::open(pathFor(file).c_str(), O_RDONLY | O_CLOEXEC));
  if (!j) return false;
  Head head;
  uint64_t end = 0;
  int failure = 0;
  std::string marked;
  uint64_t gen = 0;
  auto ignore = [](uint64_t, const std::vector<uint8_t>&) { return true; };
  if (!scanJournal(j.get(), &head, ignore, &marked, &gen, &end, &failure) || marked.empty()) return false;
  if (record) *record = resolvedRecordPath(file, marked);
  if (generation) *generation = gen;
  return true;
}

bool SFB_Journal::rollback() {
  if (!active_) {
    // Nothing old was overwritten: only what grew past the old end goes.
    kept_.clear();
    if (fd_ < 0) return true;
    return sfb_fault_point() && ::ftruncate(fd_, off_t(size_)) == 0 && syncData(fd_);
  }
  journal_.reset();
  active_ = false;
  kept_.clear();
  int e = recover(file_, fd_, &removed_);
  errno = e;
  return e == 0;
}

int SFB_Journal::recover(const std::string& file, int fd, bool* removed, Held held) {
  *removed = false;
  const std::string path = pathFor(file);
  SFB_Descriptor j(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!j) return errno == ENOENT ? 0 : errno;
  Head head;
  uint64_t end = 0;
  int failure = 0;
  std::string marked;
  uint64_t generation = 0;
  auto ignore = [](uint64_t, const std::vector<uint8_t>&) { return true; };
  // A journal without a complete head was being made: the file is untouched.
  if (!scanJournal(j.get(), &head, ignore, &marked, &generation, &end, &failure)) {
    j.reset();
    return removeFile(path) ? 0 : errno;
  }
  if (!marked.empty()) {
    if (held == Held::Ask) {
      switch (file_transaction_state(resolvedRecordPath(file, marked), generation)) {
        case FileTxState::Active: return 0;
        case FileTxState::InProgress: return EBUSY;
        case FileTxState::Committed: held = Held::Keep; break;
        default: held = Held::RollBack; break;
      }
    }
    if (held == Held::Keep) {
      // The save was committed: the file is the new one.
      j.reset();
      return removeFile(path) && syncDirectory(file) ? 0 : errno;
    }
  }
  auto apply = [fd](uint64_t offset, const std::vector<uint8_t>& data) {
    return fd < 0 || writeAt(fd, data.data(), data.size(), offset);
  };
  scanJournal(j.get(), &head, apply, nullptr, nullptr, &end, &failure);
  if (failure) return failure;
  j.reset();
  if (head.flags & kFlagNewFile) {
    // Remove the file only when it is the one the save made.
    struct stat a, b;
    if (fd >= 0 && ::fstat(fd, &a) == 0 && ::stat(file.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      if (!removeFile(file)) return errno;
      *removed = true;
    }
  } else if (fd >= 0) {
    if (!sfb_fault_point() || ::ftruncate(fd, off_t(head.size)) != 0 || !syncData(fd)) return errno;
  }
  if (!removeFile(path) || !syncDirectory(file)) return errno;
  return 0;
}
