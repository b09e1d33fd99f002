/*
 * Keeps numbered blocks in one file: a text header, a table of entries, then a data area the
 * entries divide without gaps. Opening reads the header, then the table, and checks its chain;
 * blocks are then reserved, locked and read or written through one stdio stream, and closing an
 * update compacts the data, writes the table and ends the save. An update holds a file lock and a
 * journal, which takes old bytes before they are overwritten, so that a failed save can be undone.
 * The used entries form a ring in file order, headed by entry 0.
 */
#include "foundation/stable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include "foundation/byte_order.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_transaction.h"
#include "foundation/md5.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file_memory.h"
#include "platform/file_mapping.h"

namespace {

using namespace byte_order;

// The fields lie end to end: each starts where the one before it ends (2 + 26 = 28, 28 + 4 = 32,
// 32 + 24 = 56). A width includes the closing CR LF, so the message holds 78 characters of its 80
// bytes.
constexpr int kBannerAt = 2, kBannerWidth = 26;
constexpr int kStatusAt = 28, kStatusWidth = 4;
constexpr int kOrderAt = 32, kOrderWidth = 24;
constexpr int kMessageAt = 56, kMessageWidth = 80;
constexpr int kMessageChars = kMessageWidth - 2;
constexpr int kTableCountAt = kSfbHeaderSize;  // the 32-bit entry count
constexpr int kTableAt = kTableCountAt + 4;
constexpr uint32_t kMaxEntries = 65535;  // indexes in the table are 16-bit
constexpr std::size_t kCopyPiece = 16 * 1024;
constexpr std::size_t kMovePiece = 128 * 1024;
constexpr std::size_t kDigestPiece = 64 * 1024;
constexpr int kDigestSize = 16;
// What an old-format header is recognised by, and how much of it the
// refusal shows.
constexpr std::size_t kOldHeaderShown = 128;

const char kBanner2[] = "Stable File Version 2.0";
const char kBanner3[] = "Stable File V2.1(CFR)";
const char kOldTextMarker[] = "#SF-";
const char kOldCopyrightMarker[] = "copyright = ";

struct StatusCode {
  const char* code;
  int bits;
};
// The bits add up in the two-letter codes: "RS" is 1 + 2 and "RD" is 1 + 4. The same rows serve
// both directions of the conversion.
const StatusCode kStatusCodes[] = {{"  ", 0}, {"R ", 1}, {"S ", 2},
                                   {"RS", 3}, {"D ", 4}, {"RD", 5}};

[[noreturn]] void fail(int code, const std::string& detail) {
  throw CTLSFileException(code, detail.empty() ? nullptr : detail.c_str());
}

// A failure of the system's, with its error number.
[[noreturn]] void failErrno(int error_number, const std::string& detail) {
  throw CTLSFileException(sfb_errno_code(error_number), detail.empty() ? nullptr : detail.c_str(), error_number);
}

// A header text field: the text with NULs and white space as spaces, padded
// with spaces, and CR LF in the last two bytes.
void putField(char* field, int width, const char* text) {
  // A null text gives a field of spaces, and a text longer than the room is cut without an error.
  int room = width - 2;
  int i = 0;
  for (; text && text[i] && i < room; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    field[i] = std::isspace(c) ? ' ' : char(c);
  }
  for (; i < room; ++i) field[i] = ' ';
  field[room] = '\r';
  field[room + 1] = '\n';
}

std::string fieldText(const char* field, int width) {
  // Only trailing padding is dropped; spaces inside or in front of the text stay.
  int n = width - 2;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  return std::string(field, std::size_t(n));
}

long fileLength(FILE* f) {
  struct stat st;
  // The -1 of a failure compares as shorter than the data start in mReadBlockTable, so it is
  // refused there as a cut file; mCutShort tests for it.
  if (::fstat(fileno(f), &st) != 0) return -1;
  return long(st.st_size);
}

bool seekTo(FILE* f, long offset) { return std::fseek(f, offset, SEEK_SET) == 0; }

std::string resolvedPath(const char* path) {
  char* real = ::realpath(path, nullptr);
  // A path that cannot be resolved is used as it was given. Otherwise a link and its target yield
  // one name, and so lead to the same journal.
  if (!real) return path;
  std::string r = real;
  std::free(real);
  return r;
}

// The refusal of a file that a handle has open for update.
[[noreturn]] void failInUse(const std::string& path) {
  fail(SFB_ERR_PERMISSION, "already open for update: " + path);
}

// Takes the update lock of the file open at fd; false when another handle
// holds it.
bool lockForUpdate(int fd) {
  // The lock belongs to the open file description, so a second open conflicts even within one
  // process. LOCK_NB makes a held lock fail at once instead of waiting; only an interrupted call
  // is tried again.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return false;
  }
  return true;
}

// A stream of its own over the locked descriptor, so that closing the
// stream keeps the lock until the save is finished.
SFB_Stream streamOver(int fd) {
  // The duplicate shares the open file description and with it the lock, which lasts until the
  // last descriptor on it is closed. Hence m_lockFd can outlive the stream.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  FILE* f = ::fdopen(copy, "r+b");
  // No stream owns the copy when fdopen fails, so it has to be closed here.
  if (!f) ::close(copy);
  return SFB_Stream(f);
}

// A reader that finds the journal of a save that did not finish puts the old
// file back first, unless the save is still going on.
void recoverForReading(const std::string& path) {
  // Putting old bytes back means writing, so a reader needs write access once a journal is
  // present.
  SFB_Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) fail(SFB_ERR_PERMISSION, "unfinished save: " + path);
  // A held lock means that the save is still going on, and its journal must not be touched.
  if (!lockForUpdate(fd.get())) return;
  bool removed = false;
  // A journal another process's save still holds is left to it: the file
  // is read as it is.
  if (int e = SFB_Journal::recover(path, fd.get(), &removed); e && e != EBUSY) {
    errno = e;
    failErrno(e, path);
  }
  // Undoing a save that was creating the file takes the file away, which leaves nothing to read.
  if (removed) fail(SFB_ERR_FILE_NOT_FOUND, path);
}

}  // namespace

// Returns 0 or an errno value instead of throwing. A file that is gone may still have a journal,
// so ENOENT goes on to the recovery with descriptor -1; a lock held elsewhere gives EBUSY.
int sfb_resolve_journal(const std::string& path, SFB_Journal::Held held) {
  if (!SFB_Journal::exists(path)) return 0;
  SFB_Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd && errno != ENOENT) return errno;
  if (fd && !lockForUpdate(fd.get())) return EBUSY;
  bool removed = false;
  return SFB_Journal::recover(path, fd ? fd.get() : -1, &removed, held);
}

// ---------------------------------------------------------------------------

int sfb_errno_code(int e) {
  switch (e) {
    case 0: return SFB_ERR_NONE;
    case ENOENT: return SFB_ERR_FILE_NOT_FOUND;
    case ENOMEM: return SFB_ERR_NO_MEMORY;
    case EACCES: return SFB_ERR_PERMISSION;
    case ENOSPC: return SFB_ERR_DISK_FULL;
    case ENFILE:
    case EMFILE: return SFB_ERR_TOO_MANY_FILES;
    default: return SFB_ERR_UNRECOGNIZED;
  }
}

const char* sfb_status_code(int bits) {
  for (const auto& s : kStatusCodes)
    if (s.bits == bits) return s.code;
  return "  ";
}

int sfb_status_bits(const char* code) {
  for (const auto& s : kStatusCodes)
    if (code[0] == s.code[0] && code[1] == s.code[1]) return s.bits;
  return 0;
}

// The count of exceptions in flight is kept, not just whether there is one, so that a handle made
// while another exception unwinds can still be saved normally.
SFB_Handle::SFB_Handle() : m_uncaught(std::uncaught_exceptions()) {}

SFB_Handle::~SFB_Handle() {
  // More exceptions in flight than at construction means that a throw is destroying this handle.
  // Marking it failed makes mClose roll back instead of keeping a half-finished save.
  if (std::uncaught_exceptions() > m_uncaught && m_mode == SFB_MODE_UPDATE && !m_failed)
    m_failed = SFB_ERR_UNRECOGNIZED;
  try {
    mClose();
  } catch (...) {
    // A destructor cannot report; a failed close has kept the old file.
  }
}

// Callers set errno to 0 before a stdio call so that the two causes can be told apart here: a
// short fread with errno still 0 takes none_code, for instance SFB_ERR_END_OF_FILE, while a system
// error keeps its own number.
[[noreturn]] void SFB_Handle::mThrowErrno(int none_code) {
  int e = errno;
  if (!e) fail(none_code, m_fileName);
  failErrno(e, m_fileName);
}

// A failed write dooms the whole save: the handle is marked before the throw, so even if the
// caller catches the exception, mClose rolls back. A missing error number counts as EIO.
[[noreturn]] void SFB_Handle::mThrowWriteError() {
  int e = errno ? errno : EIO;
  mMarkFailed(sfb_errno_code(e));
  if (!m_failedErrno) m_failedErrno = e;
  errno = e;
  mThrowErrno(SFB_ERR_UNRECOGNIZED);
}

// The first failure is the one kept and reported at close. Code 0 is replaced because 0 in
// m_failed means that nothing went wrong.
void SFB_Handle::mMarkFailed(int code) {
  if (!m_failed) m_failed = code ? code : SFB_ERR_UNRECOGNIZED;
}

// Must run before the bytes in the range change, since the journal has to take their old contents.
// Read handles, memory handles and empty ranges need no journal entry.
void SFB_Handle::mProtect(uint64_t offset, uint64_t length) {
  if (m_mode != SFB_MODE_UPDATE || m_memoryMode || !length) return;
  if (!m_journal.protect(offset, length)) mThrowWriteError();
}

void SFB_Handle::mSetOwnedImage(std::vector<uint8_t> image) {
  // m_memImage points into m_imageStore, so the vector must not be resized or replaced without
  // setting the pointer and size again.
  m_imageStore = std::move(image);
  m_memImage = m_imageStore.data();
  m_imageSize = m_imageStore.size();
}

SFB_BlockLock::SFB_BlockLock(SFB_BlockLock&& other) noexcept
    : handle_(other.handle_), block_(other.block_) {
  // Emptying the source leaves one owner; otherwise both destructors would hand the same block
  // back.
  other.block_ = nullptr;
}

SFB_BlockLock& SFB_BlockLock::operator=(SFB_BlockLock&& other) noexcept {
  if (this != &other) {
    unlock(false);
    handle_ = other.handle_;
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

void SFB_BlockLock::unlock(bool written) {
  if (!block_) return;
  SFB_LockedBlock* b = block_;
  // Cleared before the handle is called, so a second unlock does nothing. mWriteRawBlock relies on
  // this when its error path unlocks again.
  block_ = nullptr;
  handle_->mUnlockBlock(b, written);
}

void SFB_Handle::mSetHeaderFields() {
  m_header[0] = char(0xAF);
  m_header[1] = char(0xAF);
  putField(m_header + kBannerAt, kBannerWidth, mIsCFR() ? kBanner3 : kBanner2);
  // The blank field supplies the CR LF; the two-letter code then fills the two places in front of
  // it.
  putField(m_header + kStatusAt, kStatusWidth, "");
  std::memcpy(m_header + kStatusAt, sfb_status_code(m_status), 2);
  char order[32];
  std::snprintf(order, sizeof order, "%s Format",
                m_byteOrder == SFB_ORDER_MOTOROLA ? "Motorola" : "Intel");
  putField(m_header + kOrderAt, kOrderWidth, order);
  putField(m_header + kMessageAt, kMessageWidth, m_message);
}

void SFB_Handle::mParseStatus() { m_status = sfb_status_bits(m_header + kStatusAt); }

void SFB_Handle::mSetStatus(int bits) {
  int old = m_status;
  // Bits are only added here, and setting one that is already there does not cause a rewrite of
  // the table.
  m_status |= bits;
  if (m_status != old) m_tableChanged = true;
  std::memcpy(m_header + kStatusAt, sfb_status_code(m_status), 2);
}

void SFB_Handle::mSetMessage(const char* text) {
  if (m_mode != SFB_MODE_UPDATE) fail(SFB_ERR_PERMISSION, m_fileName);
  putField(m_header + kMessageAt, kMessageWidth, text);
  // The message is read back from the field so that m_message equals what a later open will see:
  // at most 78 characters, white space turned into spaces and trailing spaces gone.
  std::string t = fieldText(m_header + kMessageAt, kMessageWidth);
  std::memcpy(m_message, t.c_str(), t.size() + 1);
  // The header is written together with the table, so a changed message needs the table flag.
  m_tableChanged = true;
}

bool SFB_Handle::mMessageStartsWith(const char* prefix) const {
  if (!prefix) throw CTLException("HA");
  return std::strncmp(m_message, prefix, std::strlen(prefix)) == 0;
}

const char* SFB_Handle::mMessageAfter(const char* prefix) const {
  if (!mMessageStartsWith(prefix)) return nullptr;
  return m_message + std::strlen(prefix);
}

// With prefix "T=", the message "T=42" gives 42. A message without the prefix gives 0, while "T=0"
// or "T=abc" gives the current time, because strtoll yields 0 for both.
int64_t SFB_Handle::mMessageNumber(const char* prefix) const {
  const char* rest = mMessageAfter(prefix);
  if (!rest) return 0;
  long long n = std::strtoll(rest, nullptr, 10);
  if (n == 0) return int64_t(std::time(nullptr));
  return n;
}

void SFB_Handle::mBlockText(std::string& text, int index) const {
  // An index outside the table adds nothing to the text.
  if (index < 0 || uint32_t(index) >= m_tableCount) return;
  const SFB_Entry& e = m_table[std::size_t(index)];
  static const char* const names[] = {"Unused", "Free", "Index", "Master"};
  char line[160];
  if (e.kind <= SFB_KIND_MASTER)
    std::snprintf(line, sizeof line,
                  "Block[%3d]: %-6s id %3d  fmt %2d  off %5d len %5d  prv %d  nxt %d\n", index,
                  names[e.kind], int(e.id), int(e.format), int(e.offset), int(e.length),
                  int(e.prev), int(e.next));
  else
    std::snprintf(line, sizeof line,
                  "Block[%3d]: (%4d) id %3d  fmt %2d  off %5d len %5d  prv %d  nxt %d\n", index,
                  int(e.kind), int(e.id), int(e.format), int(e.offset), int(e.length),
                  int(e.prev), int(e.next));
  text += line;
}

std::string SFB_Handle::mBannerText() const {
  std::string t = "Banner: \n";
  t += "  version " + fieldText(m_header + kBannerAt, kBannerWidth) + "\n";
  t += "  format " + fieldText(m_header + kOrderAt, kOrderWidth) + "\n";
  t += "  message " + fieldText(m_header + kMessageAt, kMessageWidth) + "\n";
  return t;
}

// ---------------------------------------------------------------------------
// Creating, opening, closing.

SFB_HandlePtr sfb_create(const char* path, int blocks, const char* message, bool regulated,
                         bool memory_only) {
  auto h = std::make_unique<SFB_Handle>();
  h->m_format = regulated ? SFB_FORMAT_CFR : SFB_FORMAT_2;
  h->m_mode = SFB_MODE_UPDATE;
  h->m_writable = 1;
  putField(h->m_header + kMessageAt, kMessageWidth, message);
  std::string t = fieldText(h->m_header + kMessageAt, kMessageWidth);
  std::memcpy(h->m_message, t.c_str(), t.size() + 1);
  if (memory_only) {
    // A memory handle has a header but no stream, lock, journal or table entries.
    h->m_memoryMode = true;
    h->mSetHeaderFields();
    return h;
  }
  if (!path) throw CTLException("HA");
  // A stale journal, or a file that a rollback removes, is met at most once
  // each.
  for (int attempt = 0; !h->m_lockFd; ++attempt) {
    // Passes 0, 1 and 2 may each hit a change made by someone else; after three passes without a
    // lock the call gives up instead of looping on.
    if (attempt > 2) fail(SFB_ERR_UNRECOGNIZED, path);
    struct stat st;
    if (::stat(path, &st) == 0) {
      // The file is replaced in place: its old contents go into the journal
      // before it is cut.
      h->m_fileName = resolvedPath(path);
      const char* name = h->m_fileName.c_str();
      if (::access(name, W_OK) != 0) h->mThrowErrno(SFB_ERR_PERMISSION);
      SFB_Descriptor fd(::open(name, O_RDWR | O_CLOEXEC));
      if (!fd) h->mThrowErrno(SFB_ERR_UNRECOGNIZED);
      if (!lockForUpdate(fd.get())) failInUse(h->m_fileName);
      bool removed = false;
      // An unfinished save must be undone first: the new journal has to record the last good
      // contents, not a half-written state.
      if (int e = SFB_Journal::recover(h->m_fileName, fd.get(), &removed)) {
        errno = e;
        h->mThrowErrno(SFB_ERR_UNRECOGNIZED);
      }
      // The rollback removed the file, so the next pass takes the branch for a new one.
      if (removed) continue;
      // The size is read again under the lock, because the recovery may have changed the length
      // that the journal is about to record.
      if (::fstat(fd.get(), &st) != 0) h->mThrowErrno(SFB_ERR_UNRECOGNIZED);
      h->m_journal.beginUpdate(h->m_fileName, fd.get(), uint64_t(st.st_size));
      h->m_lockFd = std::move(fd);
      try {
        // The journal must hold the whole old file before the truncation, which would otherwise
        // destroy the only copy.
        h->mProtect(0, uint64_t(st.st_size));
        if (!sfb_fault_point() || ::ftruncate(h->m_lockFd.get(), 0) != 0) h->mThrowWriteError();
      } catch (...) {
        h->mFinishSave(false);
        throw;
      }
    } else {
      // A new file: its journal comes first, so that a save that dies
      // leaves no file behind.
      h->m_fileName = path;
      if (!h->m_journal.beginCreate(h->m_fileName)) {
        if (errno != EEXIST) h->mThrowErrno(SFB_ERR_UNRECOGNIZED);
        bool removed = false;
        // A journal without its file is cleared away here. If the file has appeared meanwhile, the
        // next pass finds it with stat and deals with the journal under the lock.
        if (::stat(path, &st) != 0) SFB_Journal::recover(h->m_fileName, -1, &removed);
        continue;
      }
      // O_EXCL catches a file made by someone else since the stat. The journal is then withdrawn
      // and the next pass treats the path as an existing file.
      SFB_Descriptor fd(::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (!fd || !lockForUpdate(fd.get())) {
        // Saved because the rollback may change errno.
        int e = errno;
        h->m_journal.rollback();
        if (fd) failInUse(h->m_fileName);
        if (e == EEXIST) continue;
        errno = e;
        h->mThrowErrno(SFB_ERR_UNRECOGNIZED);
      }
      h->m_journal.attach(fd.get());
      h->m_lockFd = std::move(fd);
    }
  }
  try {
    h->m_file = streamOver(h->m_lockFd.get());
    if (!h->m_file) h->mThrowErrno(SFB_ERR_UNRECOGNIZED);
    h->mSetHeaderFields();
    // The count is clamped, not refused: 0 gives kSfbMinBlocks and 100000 gives 65535.
    uint32_t n = uint32_t(std::clamp(blocks, kSfbMinBlocks, int(kMaxEntries)));
    h->m_tableCount = n;
    h->m_table.assign(n, SFB_Entry{});
    uint32_t start = uint32_t(h->mDataStart());
    // Entry 0 describes the data area, still empty, and points at the first entry of the ring.
    // Entry 1 is a free place of length 0 that is its own neighbour on both sides; the first
    // allocation grows it.
    h->m_table[0] = SFB_Entry{SFB_KIND_MASTER, 0, 0, start, 0, 0, 1, {}};
    h->m_table[1] = SFB_Entry{SFB_KIND_FREE, 0, 0, start, 0, 1, 1, {}};
    h->m_tableChanged = true;
    h->mCommit();
  } catch (...) {
    h->mFinishSave(false);
    // Read mode keeps the destructor from treating the abandoned handle as a save.
    h->m_mode = SFB_MODE_READ;
    throw;
  }
  return h;
}

SFB_HandlePtr sfb_open(const char* path, bool update, bool memory_only) {
  auto h = std::make_unique<SFB_Handle>();
  h->m_mode = update ? SFB_MODE_UPDATE : SFB_MODE_READ;
  if (memory_only) {
    h->m_memoryMode = true;
    h->m_writable = h->m_mode;
    return h;
  }
  if (!path) throw CTLException("HA");
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) fail(SFB_ERR_FILE_NOT_FOUND, path);
  // An update uses the resolved name throughout, since its journal goes by it. A reader keeps the
  // name it was given and resolves it only to look for a journal.
  h->m_fileName = update ? resolvedPath(path) : std::string(path);
  h->mReadHeader();
  h->mReadBlockTable();
  return h;
}

// Opens the stream: for update on the locked file after any unfinished
// save has been rolled back.
void SFB_Handle::mOpenFile(bool update) {
  const char* name = m_fileName.c_str();
  if (!update) {
    m_writable = ::access(name, W_OK) == 0;
    if (SFB_Journal::exists(resolvedPath(name))) recoverForReading(resolvedPath(name));
    errno = 0;
    m_file.reset(std::fopen(name, "rb"));
    if (!m_file) mThrowErrno(SFB_ERR_UNRECOGNIZED);
    return;
  }
  m_writable = 1;
  if (::access(name, W_OK) != 0) mThrowErrno(SFB_ERR_PERMISSION);
  SFB_Descriptor fd(::open(name, O_RDWR | O_CLOEXEC));
  if (!fd) mThrowErrno(SFB_ERR_UNRECOGNIZED);
  if (!lockForUpdate(fd.get())) failInUse(m_fileName);
  bool removed = false;
  // The recovery comes before the size is taken and the stream opened, so that both see the
  // restored file.
  if (int e = SFB_Journal::recover(m_fileName, fd.get(), &removed)) {
    errno = e;
    mThrowErrno(SFB_ERR_UNRECOGNIZED);
  }
  if (removed) fail(SFB_ERR_FILE_NOT_FOUND, m_fileName);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) mThrowErrno(SFB_ERR_UNRECOGNIZED);
  m_file = streamOver(fd.get());
  if (!m_file) mThrowErrno(SFB_ERR_UNRECOGNIZED);
  // From here the old length is on record, and nothing has been written yet. Later writes must
  // pass through mProtect first.
  m_journal.beginUpdate(m_fileName, fd.get(), uint64_t(st.st_size));
  m_lockFd = std::move(fd);
}

void SFB_Handle::mReadHeader() {
  if (!m_file) mOpenFile(m_mode == SFB_MODE_UPDATE);
  try {
    errno = 0;
    if (!seekTo(mStream(), 0)) mThrowErrno(SFB_ERR_UNRECOGNIZED);
    std::size_t got = std::fread(m_header, 1, kSfbHeaderSize, mStream());
    auto startsWith = [&](const char* marker) {
      std::size_t n = std::strlen(marker);
      return got >= n && std::memcmp(m_header, marker, n) == 0;
    };
    // Tested before the length check, because an old-format file may be shorter than this header
    // and should still be reported as old. The lambda compares no more bytes than were read.
    if (startsWith(kOldTextMarker) || startsWith(kOldCopyrightMarker)) {
      // The buffer is zeroed and has one spare byte, so the shown text is terminated even when 128
      // bytes are copied.
      char first[kOldHeaderShown + 1] = {};
      std::memcpy(first, m_header, std::min(got, kOldHeaderShown));
      fail(SFB_ERR_OLD_FORMAT, first);
    }
    if (got != std::size_t(kSfbHeaderSize)) mThrowErrno(SFB_ERR_END_OF_FILE);
    if (std::memcmp(m_header + kBannerAt, kBanner3, sizeof kBanner3 - 1) == 0)
      m_format = SFB_FORMAT_CFR;
    else if (std::memcmp(m_header + kBannerAt, kBanner2, sizeof kBanner2 - 1) == 0)
      m_format = SFB_FORMAT_2;
    else
      fail(SFB_ERR_UNRECOGNIZED_FORMAT, m_fileName);
    mParseStatus();
    if (std::memcmp(m_header + kOrderAt, "Intel", 5) == 0) m_byteOrder = SFB_ORDER_INTEL;
    else if (std::memcmp(m_header + kOrderAt, "Motorola", 8) == 0) m_byteOrder = SFB_ORDER_MOTOROLA;
    else fail(SFB_ERR_UNKNOWN_RECORD_TYPE, m_fileName);
    std::string t = fieldText(m_header + kMessageAt, kMessageWidth);
    std::size_t n = std::min<std::size_t>(t.size(), kMessageChars);
    std::memcpy(m_message, t.data(), n);
    m_message[n] = '\0';
    m_headerEnd = kSfbHeaderSize;
  } catch (...) {
    mAbandonOpen();
    throw;
  }
}

// An open that failed has changed nothing: the stream and the lock go.
void SFB_Handle::mAbandonOpen() {
  m_file.reset();
  m_lockFd.reset();
  // In read mode, later calls that would change the file are refused.
  m_mode = SFB_MODE_READ;
}

void SFB_Handle::mReadBlockTable() {
  try {
    bool swap = m_byteOrder == SFB_ORDER_MOTOROLA;
    uint8_t countBytes[4];
    errno = 0;
    if (!seekTo(mStream(), kTableCountAt) || std::fread(countBytes, 1, 4, mStream()) != 4)
      mThrowErrno(SFB_ERR_END_OF_FILE);
    uint32_t n = get32(countBytes, swap);
    // The least table is entry 0 plus one entry for the ring; the upper limit keeps links within
    // 16 bits.
    if (n < 2 || n > kMaxEntries) fail(SFB_ERR_BAD_FILE_FORMAT, m_fileName);
    m_tableCount = n;
    // Comparing with the file's real length before the buffer is made keeps a damaged count from
    // asking for far more memory than the file could fill.
    if (fileLength(mStream()) < mDataStart()) fail(SFB_ERR_END_OF_FILE, m_fileName);
    std::size_t es = std::size_t(mEntrySize());
    std::vector<uint8_t> raw(es * n);
    errno = 0;
    if (std::fread(raw.data(), 1, raw.size(), mStream()) != raw.size())
      mThrowErrno(SFB_ERR_END_OF_FILE);
    m_table.assign(n, SFB_Entry{});
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = raw.data() + es * i;
      SFB_Entry& e = m_table[i];
      e.kind = get16(p, swap);
      e.format = get16(p + 2, swap);
      e.id = get32(p + 4, swap);
      e.offset = get32(p + 8, swap);
      e.length = get32(p + 12, swap);
      e.prev = get16(p + 16, swap);
      e.next = get16(p + 18, swap);
      if (es == kSfbEntrySize3) std::memcpy(e.digest, p + kSfbEntrySize2, kDigestSize);
    }
    mCheckChain();
    // The entries are in native order by now, and mWriteBlockTable writes no other, so the header
    // must say Intel as well. The blocks' own bytes are not converted: the format in each entry
    // still tells their order.
    if (swap) {
      m_byteOrder = SFB_ORDER_INTEL;
      putField(m_header + kOrderAt, kOrderWidth, "Intel Format");
      if (m_mode == SFB_MODE_UPDATE) m_tableChanged = true;
    }
  } catch (...) {
    mAbandonOpen();
    throw;
  }
}

// A damaged table would make later writes scribble over other blocks, so the
// chain is checked whole before the file is used: every used entry once, in
// file order without gaps or overlaps. Whether the blocks' bytes are all in
// the file is for the reader of each block to find out: one block cut short
// leaves the others readable.
void SFB_Handle::mCheckChain() {
  if (!mChainIsWhole()) fail(SFB_ERR_BAD_FILE_FORMAT, m_fileName);
}

// Walks the ring once with a running position. With the data at 1000 and length 300, blocks of 100
// and 200 must start at 1000 and 1100 and end at 1300. The seen marks stop a loop that misses the
// first entry, and the 64-bit position cannot wrap. Also used in assertions after changes to the
// table.
bool SFB_Handle::mChainIsWhole() const {
  if (m_tableCount < 2 || m_table.size() != m_tableCount) return false;
  const SFB_Entry& master = m_table[0];
  if (master.kind != SFB_KIND_MASTER || long(master.offset) != mDataStart()) return false;
  uint32_t used = 0;
  for (uint32_t i = 1; i < m_tableCount; ++i)
    if (m_table[i].kind != SFB_KIND_UNUSED) ++used;
  std::vector<uint8_t> seen(m_tableCount, 0);
  uint32_t first = master.next;
  uint32_t cur = first;
  unsigned long long pos = master.offset;
  uint32_t visited = 0;
  do {
    if (cur == 0 || cur >= m_tableCount || seen[cur]) return false;
    const SFB_Entry& e = m_table[cur];
    if (e.kind == SFB_KIND_UNUSED || e.kind == SFB_KIND_MASTER || e.offset != pos) return false;
    // Both directions must agree, since mUnlink and mLinkAfter follow prev as well as next.
    if (e.next >= m_tableCount || m_table[e.next].prev != cur) return false;
    seen[cur] = 1;
    ++visited;
    pos += e.length;
    cur = e.next;
  } while (cur != first);
  // Equal counts prove that no used entry lies outside the ring; equal ends prove that the total
  // length of entry 0 is right.
  return visited == used && pos == (unsigned long long)master.offset + master.length;
}

void SFB_Handle::mWriteBlockTable() {
  std::size_t es = std::size_t(mEntrySize());
  // Header, count and entries are put into one buffer and written from offset 0 in one call.
  // Unused entries are written too, so an entry keeps its index.
  std::vector<uint8_t> raw(kTableAt + es * m_tableCount, 0);
  std::memcpy(raw.data(), m_header, kSfbHeaderSize);
  put32(raw.data() + kTableCountAt, m_tableCount);
  for (uint32_t i = 0; i < m_tableCount; ++i) {
    uint8_t* p = raw.data() + kTableAt + es * i;
    const SFB_Entry& e = m_table[i];
    put16(p, e.kind);
    put16(p + 2, e.format);
    put32(p + 4, e.id);
    put32(p + 8, e.offset);
    put32(p + 12, e.length);
    put16(p + 16, e.prev);
    put16(p + 18, e.next);
    if (es == kSfbEntrySize3) std::memcpy(p + kSfbEntrySize2, e.digest, kDigestSize);
  }
  mProtect(0, raw.size());
  errno = 0;
  if (!seekTo(mStream(), 0) || sfb_fwrite(raw.data(), raw.size(), mStream()) != raw.size())
    mThrowWriteError();
}

void SFB_Handle::mCommit() {
  if (!m_file) throw CTLException("HA");
  if (m_tableChanged) mWriteBlockTable();
  errno = 0;
  if (!sfb_fault_point() || std::fflush(mStream()) != 0) mThrowWriteError();
  // Cleared only after the flush succeeded. The bytes are then with the system but not yet
  // durable; mFinishSave sees to that.
  m_tableChanged = false;
}

// Ends the use of the file. Keeping a save makes it durable: the file is
// synced, then its journal removed. Otherwise (or when that fails) the old
// file is put back. Read handles just close their stream.
void SFB_Handle::mFinishSave(bool keep) {
  // The lock descriptor marks a save in progress: without one there is no journal to commit or
  // roll back.
  if (!m_lockFd) {
    m_file.reset();
    return;
  }
  int err = 0;
  if (keep) {
    errno = 0;
    // Within a transaction the old bytes stay in the journal until the
    // transaction is committed; a temporary of the transaction needs none.
    FileTransaction* tx = file_transaction_active();
    const bool held = tx && !tx->isStaged(m_fileName);
    // The order matters: buffered bytes go to the system, fsync puts them on the disk, and only
    // then is the journal given up. Dropping the journal earlier could leave a crash with neither
    // the old nor the new contents. The && chain stops at the first failure.
    bool ok = sfb_fault_point() && std::fflush(mStream()) == 0 && sfb_fault_point() &&
              ::fsync(m_lockFd.get()) == 0 &&
              (held ? tx->hold(m_fileName) && m_journal.hold(tx->record(), tx->generation()) : m_journal.commit());
    if (!ok) {
      // Kept in a variable because closing and rolling back may overwrite errno before it is
      // reported.
      err = errno ? errno : EIO;
      keep = false;
    }
  }
  // Whatever the stream still buffers lies in ranges the journal keeps or
  // past the old end: the rollback after it undoes it.
  m_file.reset();
  if (!keep) m_journal.rollback();
  // The lock goes last, so no other handle can open the file while it is being put back.
  m_lockFd.reset();
  if (err) {
    errno = err;
    mThrowErrno(SFB_ERR_UNRECOGNIZED);
  }
}

// A second call finds no stream and has nothing to save. An update that is already marked failed
// skips the writing, rolls back and then throws the first failure, so the caller learns that the
// save was lost.
void SFB_Handle::mClose() {
  if (m_file) {
    const bool update = m_mode == SFB_MODE_UPDATE;
    if (update && !m_failed) {
      try {
        // Compaction changes offsets and entries, so it has to come before the commit that writes
        // the table.
        sfb_compact(this);
        mSetHeaderFields();
        mCommit();
      } catch (...) {
        mMarkFailed(SFB_ERR_UNRECOGNIZED);
        // Set before the cleanup, so that nothing after this point can take the handle for one
        // that may write.
        m_mode = SFB_MODE_READ;
        mDropFileDictionary();
        mFinishSave(false);
        throw;
      }
    }
    const bool failed = update && m_failed;
    m_mode = SFB_MODE_READ;
    mDropFileDictionary();
    mFinishSave(update && !failed);
    if (failed) throw CTLSFileException(m_failed, m_fileName.c_str(), m_failedErrno);
  }
  mDropFileDictionary();
}

// Reads the header alone, so the message can be had even when the block table is damaged.
void sfb_read_message(char* buffer, int size, const char* path) {
  if (!buffer || !path) throw CTLException("HA");
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) fail(SFB_ERR_FILE_NOT_FOUND, path);
  auto h = std::make_unique<SFB_Handle>();
  h->m_fileName = path;
  h->mReadHeader();
  constexpr int kMessageRoom = kMessageChars + 3;  // the 81 places of the message buffer
  // One place is kept for the terminator: size 10 gives at most 9 characters, and sizes above 81
  // count as 81. For size 0 the count is raised from -1 to 0 and the buffer is left untouched.
  int n = std::min(size, kMessageRoom) - 1;
  if (n < 0) n = 0;
  int len = int(std::strlen(h->m_message));
  if (len > n) len = n;
  std::memcpy(buffer, h->m_message, std::size_t(len));
  if (size > 0) buffer[len] = '\0';
}

// ---------------------------------------------------------------------------
// The block chain.

int SFB_Handle::mFindBlock(int kind, uint32_t id) const {
  // Kind 0 marks unused entries, which are not blocks. The search starts at 1 because entry 0 is
  // the head, so a found index is at least 1.
  if (kind == 0) return -1;
  for (uint32_t i = 1; i < m_tableCount; ++i)
    if (m_table[i].kind == kind && m_table[i].id == id) return int(i);
  return -1;
}

bool SFB_Handle::mHasBlock(int kind, uint32_t id, bool protect) const {
  // With protect set, the question is whether the block could be changed, so a read handle answers
  // no.
  if (protect && m_mode != SFB_MODE_UPDATE) return false;
  return mFindBlock(kind, id) >= 0;
}

// The entry is not set aside: the caller must fill it before asking again, or it gets the same
// one.
int SFB_Handle::mTakeUnusedEntry() const {
  for (uint32_t i = 1; i < m_tableCount; ++i)
    if (m_table[i].kind == SFB_KIND_UNUSED) return int(i);
  return -1;
}

// In the ring 1, 2, linking 5 after 1 gives 1, 5, 2. The old a.next is used twice before it is
// overwritten. Linking after the last entry makes the new one the last, as entry 0 still points at
// the first.
void SFB_Handle::mLinkAfter(int after, int entry) {
  SFB_Entry& a = m_table[std::size_t(after)];
  SFB_Entry& e = m_table[std::size_t(entry)];
  e.prev = uint16_t(after);
  e.next = a.next;
  m_table[a.next].prev = uint16_t(entry);
  a.next = uint16_t(entry);
}

// Only the links are mended. The caller must already have given the entry's length to a neighbour,
// or the chain has a gap.
void SFB_Handle::mUnlink(int entry) {
  SFB_Entry& e = m_table[std::size_t(entry)];
  m_table[e.prev].next = e.next;
  m_table[e.next].prev = e.prev;
  if (m_table[0].next == entry) m_table[0].next = e.next;
  e = SFB_Entry{};
}

// Splits an entry: 1000 with length 100, shortened to 30, leaves 1000/30 and a free 1030/70. The
// length must be below the present one. A full table fails before anything has changed.
void SFB_Handle::mShorten(int entry, uint32_t length) {
  int tail = mTakeUnusedEntry();
  if (tail < 0) fail(SFB_ERR_TABLE_FULL, m_fileName);
  SFB_Entry& e = m_table[std::size_t(entry)];
  m_table[std::size_t(tail)] =
      SFB_Entry{SFB_KIND_FREE, 0, 0, e.offset + length, e.length - length, 0, 0, {}};
  e.length = length;
  mLinkAfter(entry, tail);
  m_tableChanged = true;
  assert(mChainIsWhole());
}

// Takes the first free place that fits, or else grows the data area at its end. The returned entry
// is exactly size long but still marked free; the caller must give it a kind. With even set, a
// free place 1001/50 asked for 20 becomes a free byte at 1001, the result 1002/20 and a free
// 1022/29.
int SFB_Handle::mAllocBlock(uint32_t size, bool even) {
  // The byte left free in front of a place that starts on an odd offset.
  auto padding = [even](uint64_t offset) { return even ? uint32_t(offset % 2) : 0u; };
  uint32_t first = m_table[0].next;
  uint32_t cur = first;
  do {
    SFB_Entry& e = m_table[cur];
    const uint32_t pad = padding(e.offset);
    if (e.kind == SFB_KIND_FREE && uint64_t(e.length) >= uint64_t(size) + pad) {
      if (pad) {
        mShorten(int(cur), pad);
        cur = m_table[cur].next;
      }
      if (m_table[cur].length > size) mShorten(int(cur), size);
      m_tableChanged = true;
      assert(m_table[cur].length == size);
      return int(cur);
    }
    cur = e.next;
  } while (cur != first);

  uint32_t last = m_table[first].prev;
  SFB_Entry& l = m_table[last];
  bool lastFree = l.kind == SFB_KIND_FREE;
  const uint32_t pad = padding(lastFree ? uint64_t(l.offset) : uint64_t(l.offset) + l.length);
  const uint64_t need = uint64_t(size) + pad;
  // A free last entry is too short here, or the loop would have taken it, so the subtraction
  // cannot go below zero. With 40 bytes free at the end, a request for 100 grows the file by 60.
  uint64_t growth = lastFree ? need - l.length : need;
  uint64_t end = uint64_t(m_table[0].offset) + m_table[0].length + growth;
  if (end > UINT32_MAX) fail(SFB_ERR_DISK_FULL, m_fileName);  // offsets in the table are 32-bit
  if (!m_memoryMode) {
    struct statvfs vs;
    // The disk space is checked early so that a large block is refused before it is half written.
    // If statvfs itself fails, the check is skipped and the write decides.
    if (::statvfs(m_fileName.c_str(), &vs) == 0 &&
        uint64_t(vs.f_bavail) * uint64_t(vs.f_frsize) < growth)
      fail(SFB_ERR_DISK_FULL, m_fileName);
  }
  int n = int(last);
  if (!lastFree) {
    // The entry is found before the total length changes, so a full table leaves the chain as it
    // was.
    n = mTakeUnusedEntry();
    if (n < 0) fail(SFB_ERR_TABLE_FULL, m_fileName);
  }
  m_table[0].length += uint32_t(growth);
  m_tableChanged = true;
  if (lastFree) {
    l.length = uint32_t(need);
  } else {
    m_table[std::size_t(n)] = SFB_Entry{SFB_KIND_FREE, 0, 0, l.offset + l.length, uint32_t(need), 0, 0, {}};
    mLinkAfter(int(last), n);
  }
  assert(mChainIsWhole());
  if (pad) {
    // A full table leaves the grown place free at the end, as it may be.
    mShorten(n, pad);
    // The split left the padding byte in entry n; the wanted place is the one after it.
    n = m_table[std::size_t(n)].next;
  }
  return n;
}

// Joins the freed place with free neighbours: with 1000/50 and 1150/20 free, freeing 1050/100
// leaves the single place 1000/170. The entry at index may vanish in this, so callers must not use
// the index afterwards.
void SFB_Handle::mFreeEntry(int index) {
  SFB_Entry* e = &m_table[std::size_t(index)];
  e->kind = SFB_KIND_FREE;
  e->id = 0;
  e->format = 0;
  std::memset(e->digest, 0, sizeof e->digest);
  m_tableChanged = true;
  int p = e->prev;
  // The offset test keeps the ring's wrap-around out: the first entry's prev is the last one,
  // which does not lie in front of it.
  if (p != index && m_table[std::size_t(p)].kind == SFB_KIND_FREE &&
      m_table[std::size_t(p)].offset < e->offset) {
    m_table[std::size_t(p)].length += e->length;
    mUnlink(index);
    index = p;
    e = &m_table[std::size_t(index)];
  }
  int n = e->next;
  if (n != index && m_table[std::size_t(n)].kind == SFB_KIND_FREE &&
      m_table[std::size_t(n)].offset > e->offset) {
    e->length += m_table[std::size_t(n)].length;
    mUnlink(n);
  }
  assert(mChainIsWhole());
}

// Returns the entry of a block of exactly this size. An existing block that is large enough and
// suitably placed stays where it is; otherwise it moves to a new place, and unless
// SFB_RESERVE_DISCARD is given its old bytes move with it, up to the smaller of the two lengths.
int SFB_Handle::mReserveBlock(int kind, uint32_t id, uint32_t size, int flags) {
  if (m_mode != SFB_MODE_UPDATE) fail(SFB_ERR_PERMISSION, m_fileName);
  const bool even = flags & SFB_RESERVE_EVEN;
  int i = mFindBlock(kind, id);
  if (i >= 0) {
    if (flags & SFB_RESERVE_MUST_NOT_EXIST) fail(SFB_ERR_BLOCK_EXISTS, m_fileName);
    SFB_Entry& e = m_table[std::size_t(i)];
    const bool placed = !even || e.offset % 2 == 0;
    if (placed && e.length > size) {
      mShorten(i, size);
      return i;
    }
    if (placed && e.length == size) return i;
    int n = mAllocBlock(size, even);
    if (!(flags & SFB_RESERVE_DISCARD) && m_file) {
      std::vector<char> piece(kCopyPiece);
      uint32_t from = m_table[std::size_t(i)].offset, to = m_table[std::size_t(n)].offset;
      uint32_t left = std::min(m_table[std::size_t(i)].length, size);
      // The free place may hold bytes of a block freed during this same save, and a rollback needs
      // them back.
      mProtect(to, left);
      for (uint32_t done = 0; done < left;) {
        std::size_t k = std::min<std::size_t>(kCopyPiece, left - done);
        errno = 0;
        if (!seekTo(mStream(), long(from + done)) ||
            std::fread(piece.data(), 1, k, mStream()) != k)
          mThrowErrno(SFB_ERR_END_OF_FILE);
        // The seek is needed even where the position would be right: C requires one between
        // reading and writing on the same stream.
        if (!seekTo(mStream(), long(to + done)) || sfb_fwrite(piece.data(), k, mStream()) != k)
          mThrowWriteError();
        done += uint32_t(k);
      }
    }
    SFB_Entry& ne = m_table[std::size_t(n)];
    // The new place gets its kind before the old one is freed; while still marked free it could be
    // joined to the old one by mFreeEntry.
    ne.kind = uint16_t(kind);
    ne.id = id;
    ne.format = SFB_ORDER_INTEL;
    std::memset(ne.digest, 0, sizeof ne.digest);
    mFreeEntry(i);
    return mFindBlock(kind, id);
  }
  if (flags & SFB_RESERVE_MUST_EXIST) fail(SFB_ERR_BLOCK_NOT_FOUND, m_fileName);
  int n = mAllocBlock(size, even);
  SFB_Entry& ne = m_table[std::size_t(n)];
  ne.kind = uint16_t(kind);
  ne.id = id;
  ne.format = SFB_ORDER_INTEL;
  std::memset(ne.digest, 0, sizeof ne.digest);
  m_tableChanged = true;
  return n;
}

void SFB_Handle::mDeleteBlock(int kind, uint32_t id, bool required) {
  if (m_mode != SFB_MODE_UPDATE) {
    if (required) fail(SFB_ERR_PERMISSION, m_fileName);
    return;
  }
  int i = mFindBlock(kind, id);
  if (i < 0) {
    if (required) fail(SFB_ERR_BLOCK_NOT_FOUND, m_fileName);
    return;
  }
  mFreeEntry(i);
}

// Leaves the stream at the start of the block and returns a copy of its place and length.
// Reserving or deleting blocks while it is held can make that copy stale. It must go back through
// mUnlockBlock, which SFB_BlockLock does in its owner's stead.
SFB_LockedBlock* SFB_Handle::mLockBlock(int kind, uint32_t id, bool for_writing) {
  if (for_writing && m_mode != SFB_MODE_UPDATE) fail(SFB_ERR_PERMISSION, m_fileName);
  int i = mFindBlock(kind, id);
  if (i < 0) fail(SFB_ERR_BLOCK_NOT_FOUND, m_fileName);
  if (!m_file) throw CTLException("HA");
  const SFB_Entry& e = m_table[std::size_t(i)];
  // The whole block goes into the journal now, because the holder writes to the stream directly.
  if (for_writing) mProtect(e.offset, e.length);
  errno = 0;
  if (!seekTo(mStream(), long(e.offset))) mThrowErrno(SFB_ERR_UNRECOGNIZED);
  auto* b = static_cast<SFB_LockedBlock*>(sm_alloc(sizeof(SFB_LockedBlock), "HA"));
  if (!b) throw CTLSFileException(SFB_ERR_NO_MEMORY, m_fileName.c_str());
  *b = SFB_LockedBlock{mStream(), e.offset, e.length, e.format, uint16_t(i)};
  return b;
}

void SFB_Handle::mWriteRawBlock(int kind, uint32_t id, const void* bytes, uint32_t size, int flags) {
  SFB_BlockLock lock;
  try {
    mReserveBlock(kind, id, size, flags);
    // Locked after the reservation, since reserving can move the block to another offset.
    lock = SFB_BlockLock(this, mLockBlock(kind, id, true));
    errno = 0;
    if (!seekTo(lock->file, long(lock->offset)) || std::fwrite(bytes, 1, size, lock->file) != size)
      failErrno(errno ? errno : EIO, m_fileName);
    lock.unlock(true);
  } catch (...) {
    lock.unlock(false);
    try {
      if (mHasBlock(kind, id, false)) mDeleteBlock(kind, id, false);
    } catch (...) {
      // The failure that came first is the one to report.
    }
    throw;
  }
}

void SFB_Handle::mReadRawBlock(int kind, uint32_t id, void* bytes, std::size_t size) {
  SFB_BlockLock lock(this, mLockBlock(kind, id, false));
  // A request shorter than the block reads just its beginning; a longer one is refused before any
  // byte is read.
  if (lock->length < size) fail(SFB_ERR_END_OF_FILE, m_fileName);
  errno = 0;
  if (!seekTo(lock->file, long(lock->offset)) || std::fread(bytes, 1, size, lock->file) != size)
    mThrowErrno(SFB_ERR_END_OF_FILE);
}

void SFB_Handle::mUnlockBlock(SFB_LockedBlock* block, bool written) {
  if (!block) return;
  assert(block->entry < m_tableCount && "a locked block names an entry of the table");
  if (written) {
    m_tableChanged = true;
    // Blocks are written in Intel order, so one taken over from a Motorola file changes its mark
    // once it has been rewritten.
    if (block->entry < m_tableCount) m_table[block->entry].format = SFB_ORDER_INTEL;
  }
  sm_free(block, "HA");
}

// ---------------------------------------------------------------------------
// Compaction.

void sfb_compact(SFB_Handle* h) {
  // Two steps: if enough space is free, blocks slide down so that the gaps gather at the end; then
  // a free place at the end is cut off the file, whether or not blocks moved. Entry indexes can
  // pass to other blocks, so none may be kept across the call.
  if (!h || !h->m_file || h->m_mode != SFB_MODE_UPDATE) return;
  auto& t = h->m_table;
  uint32_t first = t[0].next;
  uint32_t last = t[first].prev;
  // The sum is 64-bit so that four times it cannot overflow. With 1000 bytes of data, 250 free
  // bytes still leave the file alone and 251 start the move.
  uint64_t free = 0;
  uint32_t cur = first;
  do {
    if (t[cur].kind == SFB_KIND_FREE && cur != last) free += t[cur].length;
    cur = t[cur].next;
  } while (cur != first);

  // More than a quarter of the data area free (a free tail not counted).
  if (4 * free > t[0].length) {
    uint32_t largest = 0;
    for (uint32_t i = 1; i < h->m_tableCount; ++i)
      if (t[i].kind >= SFB_KIND_FIRST_DATA || t[i].kind == SFB_KIND_INDEX)
        largest = std::max(largest, t[i].length);
    // No larger than the largest block needs, and at least 1, because a piece of 0 bytes would
    // never advance the copy.
    std::size_t bufSize = std::max<std::size_t>(1, std::min<std::size_t>(kMovePiece, largest));
    SFB_ScratchBlock block(sfb_scratch_alloc("block", "mover", bufSize));
    if (!block) throw CTLSFileException(SFB_ERR_NO_MEMORY, h->m_fileName.c_str());
    char* buffer = static_cast<char*>(block.get());
    FILE* f = h->mStream();
    cur = t[0].next;
    for (;;) {
      uint32_t n = t[cur].next;
      if (n == t[0].next) break;  // wrapped around
      if (t[cur].kind != SFB_KIND_FREE) {
        cur = n;
        continue;
      }
      if (t[n].kind == SFB_KIND_FREE) {
        t[cur].length += t[n].length;
        h->mUnlink(int(n));
        h->m_tableChanged = true;
        // cur stays put, so a run of free places grows into one gap before a block is moved over
        // it.
        continue;
      }
      // Blocks move by even distances only: one placed on an even offset
      // for a view in place stays there. An odd gap keeps its first byte.
      uint32_t gap = t[cur].length;
      const uint32_t pad = gap % 2;
      int rest = -1;
      if (pad) {
        rest = gap > pad ? h->mTakeUnusedEntry() : -1;
        // A gap of a single byte, or a table with no entry left for the split, leaves the next
        // block where it is.
        if (rest < 0) {
          cur = n;
          continue;
        }
      }
      uint32_t to = t[cur].offset + pad, from = t[n].offset, len = t[n].length;
      assert(to < from && "a block moves down into the free place before it");
      // Only the target range is overwritten, so it is all the journal needs, even where it
      // overlaps the source.
      h->mProtect(to, len);
      // Copied from the low end upwards: the target lies below the source, so a piece written at
      // to + done cannot reach bytes that are still to be read.
      for (uint32_t done = 0; done < len;) {
        std::size_t k = std::min<std::size_t>(bufSize, len - done);
        errno = 0;
        if (!seekTo(f, long(from + done)) || std::fread(buffer, 1, k, f) != k)
          h->mThrowErrno(SFB_ERR_END_OF_FILE);
        if (!seekTo(f, long(to + done)) || sfb_fwrite(buffer, k, f) != k) h->mThrowWriteError();
        done += uint32_t(k);
      }
      if (pad) {
        // The block keeps its entry; the byte before it and the place after
        // it stay free.
        t[cur].length = pad;
        t[n].offset = to;
        t[std::size_t(rest)] = SFB_Entry{SFB_KIND_FREE, 0, 0, to + len, gap - pad, 0, 0, {}};
        h->mLinkAfter(int(n), rest);
        h->m_tableChanged = true;
        cur = uint32_t(rest);
        continue;
      }
      // The two entries trade contents instead of links: a gap 1000/50 before a block 1050/200
      // becomes the block 1000/200 and the gap 1200/50. The gap then travels on to the next block.
      SFB_Entry& fe = t[cur];
      SFB_Entry& d = t[n];
      fe.kind = d.kind;
      fe.format = d.format;
      fe.id = d.id;
      fe.length = d.length;
      std::memcpy(fe.digest, d.digest, kDigestSize);
      d.kind = SFB_KIND_FREE;
      d.id = 0;
      d.format = SFB_ORDER_INTEL;
      // Uses the length just copied into fe, so it must follow that assignment; the old length
      // survives in gap.
      d.offset = fe.offset + fe.length;
      d.length = gap;
      std::memset(d.digest, 0, kDigestSize);
      h->m_tableChanged = true;
      cur = n;
    }
    assert(h->mChainIsWhole());
  }

  // Looked up again, since joining free places may have removed the entry that was last.
  first = t[0].next;
  last = t[first].prev;
  if (t[last].kind == SFB_KIND_FREE && t[last].length > 0) {
    t[0].length -= t[last].length;
    // The empty entry stays in the ring as the free end that mAllocBlock grows later.
    t[last].length = 0;
    h->m_tableChanged = true;
    errno = 0;
    // Bytes still buffered would otherwise be written after the cut and lengthen the file again;
    // fstat also needs them out to give the true size.
    if (std::fflush(h->mStream()) != 0) h->mThrowWriteError();
    long size = fileLength(h->mStream());
    if (size > long(t[last].offset)) h->mProtect(t[last].offset, uint64_t(size) - t[last].offset);
    if (!sfb_fault_point() || ::ftruncate(fileno(h->mStream()), off_t(t[last].offset)) != 0)
      h->mThrowWriteError();
  }
}

// ---------------------------------------------------------------------------
// Digests and mapping.

namespace {

void blockDigest(SFB_Handle* h, const SFB_Entry& e, uint8_t digest[kDigestSize]) {
  // Takes the bytes as stored, whatever their byte order. The piece size has no effect on the
  // result.
  CMD5Checksum md5;
  std::vector<unsigned char> piece(kDigestPiece);
  FILE* f = h->mStream();
  errno = 0;
  if (!seekTo(f, long(e.offset))) h->mThrowErrno(SFB_ERR_END_OF_FILE);
  for (uint32_t done = 0; done < e.length;) {
    std::size_t k = std::min<std::size_t>(piece.size(), e.length - done);
    errno = 0;
    if (std::fread(piece.data(), 1, k, f) != k) h->mThrowErrno(SFB_ERR_END_OF_FILE);
    md5.mUpdate(piece.data(), k);
    done += uint32_t(k);
  }
  md5.mFinal(digest, kDigestSize);
}

}  // namespace

// Run it after the last block has been written: a write through a lock leaves the stored digest as
// it is. Free places and the index are passed over. Only entries of the longer size carry the
// digest into the file.
void SFB_Handle::mComputeChecksums() {
  if (!m_file) throw CTLException("HA");
  for (uint32_t i = 1; i < m_tableCount; ++i) {
    if (m_table[i].kind < SFB_KIND_FIRST_DATA) continue;
    blockDigest(this, m_table[i], m_table[i].digest);
    m_tableChanged = true;
  }
}

void SFB_Handle::mVerifyChecksums() {
  if (!m_file) throw CTLException("HA");
  for (uint32_t i = 1; i < m_tableCount; ++i) {
    if (m_table[i].kind < SFB_KIND_FIRST_DATA) continue;
    uint8_t d[kDigestSize];
    blockDigest(this, m_table[i], d);
    // The first mismatch ends the check, so later blocks may not have been read.
    if (std::memcmp(d, m_table[i].digest, kDigestSize) != 0)
      fail(SFB_ERR_BAD_CHECKSUM, m_fileName);
  }
}

// Digests are computed afresh, 32 upper-case hex digits per block joined by "_". They come in
// table order, which need not be the order in the file.
std::string SFB_Handle::mChecksumText() {
  if (!m_file) throw CTLException("HA");
  auto start = std::chrono::steady_clock::now();
  std::string text;
  uint64_t bytes = 0;
  for (uint32_t i = 1; i < m_tableCount; ++i) {
    if (m_table[i].kind < SFB_KIND_FIRST_DATA) continue;
    uint8_t d[kDigestSize];
    blockDigest(this, m_table[i], d);
    bytes += m_table[i].length;
    if (!text.empty()) text += "_";
    char hex[3];
    for (uint8_t b : d) {
      std::snprintf(hex, sizeof hex, "%02X", b);
      text += hex;
    }
  }
  long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count());
  // A fast run can measure 0 ms, which would divide by zero below.
  if (ms < 1) ms = 1;
  log_printf("Checksum calculation took %d ms for %d bytes: %.1g bytes/sec\n", int(ms),
             int(bytes), double(bytes) * 1000.0 / double(ms));
  return text;
}

void* SFB_Handle::mMapFile(std::size_t size, bool writable) {
  if (writable && m_file) {
    // Writes through the view bypass mProtect, so the whole range goes into the journal
    // beforehand. The flush lets the view show what the stream still held.
    mProtect(0, size);
    if (std::fflush(mStream()) != 0) mThrowWriteError();
  }
  void* view = plat::mapFile(m_fileName.c_str(), size, writable);
  if (!view) {
    // Kept before the stat below, which may change errno.
    const int e = errno;
    // A view for reading past the end: the file was cut short.
    struct stat st;
    if (!writable && ::stat(m_fileName.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) < size)
      throw CTLSFileException(SFB_ERR_END_OF_FILE, m_fileName.c_str());
    throw CTLWin32ErrorException(e);
  }
  return view;
}

// Compares the furthest end of the used entries with the real size: an entry at 1000 of length 300
// needs 1300 bytes. Without a stream, or when the size cannot be had, the answer is false.
bool SFB_Handle::mCutShort() const {
  uint64_t end = uint64_t(mDataStart());
  for (uint32_t i = 1; i < m_tableCount && i < m_table.size(); ++i)
    if (m_table[i].kind != 0) end = std::max(end, uint64_t(m_table[i].offset) + m_table[i].length);
  if (m_memoryMode) return m_imageSize < end;
  if (!mStream()) return false;
  const long size = fileLength(mStream());
  return size >= 0 && uint64_t(size) < end;
}

void SFB_Handle::mUnmap(void* view) {
  // A null view is accepted and does nothing.
  if (view && !plat::unmapFile(view)) throw CTLWin32ErrorException(errno);
}
