#include "foundation/stable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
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
#include "foundation/md5.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file_memory.h"
#include "platform/file_mapping.h"

namespace {

using namespace byte_order;

constexpr int kBannerAt = 2, kBannerWidth = 26;
constexpr int kStatusAt = 28, kStatusWidth = 4;
constexpr int kOrderAt = 32, kOrderWidth = 24;
constexpr int kMessageAt = 56, kMessageWidth = 80;
constexpr int kMessageChars = kMessageWidth - 2;
constexpr uint32_t kMaxEntries = 65535;  // indexes in the table are 16-bit
constexpr std::size_t kCopyPiece = 16 * 1024;
constexpr std::size_t kMovePiece = 128 * 1024;

const char kBanner2[] = "Stable File Version 2.0";
const char kBanner3[] = "Stable File V2.1(CFR)";

struct StatusCode {
  const char* code;
  int bits;
};
const StatusCode kStatusCodes[] = {{"  ", 0}, {"R ", 1}, {"S ", 2},
                                   {"RS", 3}, {"D ", 4}, {"RD", 5}};

int gInjectSkip = 0;
int gInjectCount = 0;

[[noreturn]] void fail(int code, const std::string& detail) {
  throw CTLSFileException(code, detail.empty() ? nullptr : detail.c_str());
}

// A header text field: the text with NULs and white space as spaces, padded
// with spaces, and CR LF in the last two bytes.
void putField(char* field, int width, const char* text) {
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
  int n = width - 2;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  return std::string(field, std::size_t(n));
}


long fileLength(FILE* f) {
  struct stat st;
  if (::fstat(fileno(f), &st) != 0) return -1;
  return long(st.st_size);
}

bool seekTo(FILE* f, long offset) { return std::fseek(f, offset, SEEK_SET) == 0; }

// A private copy beside path (same directory, so rename replaces atomically).
// Returns the open stream and its name, or null when the directory does not
// allow one (the caller then works on the file itself).
FILE* makeWorkFile(const std::string& path, std::string& name, const char* copy_from) {
  std::string pattern = path + ".sfb~XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return nullptr;
  name = buf.data();
  mode_t mode = 0666;
  struct stat st;
  if (copy_from && ::stat(copy_from, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd, mode);
  if (copy_from) {
    int in = ::open(copy_from, O_RDONLY);
    bool ok = in >= 0;
    if (ok) {
      char piece[1 << 16];
      for (;;) {
        ssize_t n = ::read(in, piece, sizeof piece);
        if (n == 0) break;
        if (n < 0 || ::write(fd, piece, std::size_t(n)) != n) {
          ok = false;
          break;
        }
      }
      int e = errno;
      ::close(in);
      errno = e;
    }
    if (!ok) {
      int e = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = e ? e : EIO;
      name.clear();
      return nullptr;
    }
    ::lseek(fd, 0, SEEK_SET);
  }
  FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    int e = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = e;
    name.clear();
  }
  return f;
}

std::string resolvedPath(const char* path) {
  char* real = ::realpath(path, nullptr);
  if (!real) return path;
  std::string r = real;
  std::free(real);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------

void sfb_inject_write_failures(int skip, int count) {
  gInjectSkip = skip;
  gInjectCount = count;
}

std::size_t sfb_fwrite(const void* data, std::size_t size, FILE* file) {
  if (gInjectCount != 0) {
    if (gInjectSkip > 0) {
      --gInjectSkip;
    } else {
      if (gInjectCount > 0) --gInjectCount;
      errno = ENOSPC;
      return 0;
    }
  }
  return std::fwrite(data, 1, size, file);
}

int sfb_errno_code(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return 13;
    case ENOMEM: return 10;
    case EACCES: return 5;
    case ENOSPC: return 4;
    case ENFILE:
    case EMFILE: return 16;
    default: return 17;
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

SFB_Handle::SFB_Handle() : m_uncaught(std::uncaught_exceptions()) {}

SFB_Handle::~SFB_Handle() {
  if (std::uncaught_exceptions() > m_uncaught && m_mode == 1 && !m_failed) m_failed = 17;
  try {
    mClose();
  } catch (...) {
    // A destructor cannot report; a failed close has kept the old file.
  }
  if (m_imageOwned) std::free(m_memImage);
  m_memImage = nullptr;
}

[[noreturn]] void SFB_Handle::mThrowErrno(int none_code) {
  int e = errno;
  int code = e ? sfb_errno_code(e) : none_code;
  fail(code, m_fileName);
}

void SFB_Handle::mMarkFailed(int code) {
  if (!m_failed) m_failed = code ? code : 17;
}

void SFB_Handle::mSetHeaderFields() {
  m_header[0] = char(0xAF);
  m_header[1] = char(0xAF);
  putField(m_header + kBannerAt, kBannerWidth, m_format == 3 ? kBanner3 : kBanner2);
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
  m_status |= bits;
  if (m_status != old) m_tableChanged = true;
  std::memcpy(m_header + kStatusAt, sfb_status_code(m_status), 2);
}

void SFB_Handle::mSetMessage(const char* text) {
  if (m_mode != 1) fail(5, m_fileName);
  putField(m_header + kMessageAt, kMessageWidth, text);
  std::string t = fieldText(m_header + kMessageAt, kMessageWidth);
  std::memcpy(m_message, t.c_str(), t.size() + 1);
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

int64_t SFB_Handle::mMessageNumber(const char* prefix) const {
  const char* rest = mMessageAfter(prefix);
  if (!rest) return 0;
  long long n = std::strtoll(rest, nullptr, 10);
  if (n == 0) return int64_t(std::time(nullptr));
  return n;
}

void SFB_Handle::mBlockText(std::string& text, int index) const {
  if (index < 0 || uint32_t(index) >= m_tableCount) return;
  const SFB_Entry& e = m_table[std::size_t(index)];
  static const char* const names[] = {"Unused", "Free", "Index", "Master"};
  char line[160];
  if (e.kind <= 3)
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

SFB_Handle* sfb_create(const char* path, int blocks, const char* message, bool regulated,
                       bool memory_only) {
  auto h = std::make_unique<SFB_Handle>();
  h->m_format = regulated ? 3 : 2;
  h->m_mode = 1;
  h->m_writable = 1;
  putField(h->m_header + kMessageAt, kMessageWidth, message);
  std::string t = fieldText(h->m_header + kMessageAt, kMessageWidth);
  std::memcpy(h->m_message, t.c_str(), t.size() + 1);
  if (memory_only) {
    h->m_memoryMode = true;
    h->mSetHeaderFields();
    return h.release();
  }
  if (!path) throw CTLException("HA");
  h->m_fileName = path;
  struct stat st;
  bool exists = ::stat(path, &st) == 0;
  std::string target = exists ? resolvedPath(path) : std::string(path);
  if (exists && ::access(path, W_OK) != 0) h->mThrowErrno(5);
  FILE* f = makeWorkFile(target, h->m_workName, nullptr);
  if (!f) {
    h->m_workName = path;
    f = std::fopen(path, "w+b");
    if (!f) h->mThrowErrno(17);
  } else {
    h->m_fileName = target;
  }
  h->m_file = f;
  try {
    h->mSetHeaderFields();
    uint32_t n = uint32_t(std::clamp(blocks, kSfbMinBlocks, int(kMaxEntries)));
    h->m_tableCount = n;
    h->m_table.assign(n, SFB_Entry{});
    uint32_t start = uint32_t(h->mDataStart());
    h->m_table[0] = SFB_Entry{SFB_KIND_MASTER, 0, 0, start, 0, 0, 1, {}};
    h->m_table[1] = SFB_Entry{SFB_KIND_FREE, 0, 0, start, 0, 1, 1, {}};
    h->m_tableChanged = true;
    h->mCommit();
  } catch (...) {
    std::fclose(h->m_file);
    h->m_file = nullptr;
    ::unlink(h->m_workName.c_str());
    h->m_mode = 0;
    throw;
  }
  return h.release();
}

SFB_Handle* sfb_open(const char* path, bool update, bool memory_only) {
  auto h = std::make_unique<SFB_Handle>();
  h->m_mode = update ? 1 : 0;
  if (memory_only) {
    h->m_memoryMode = true;
    h->m_writable = h->m_mode;
    return h.release();
  }
  if (!path) throw CTLException("HA");
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) fail(13, path);
  h->m_fileName = update ? resolvedPath(path) : std::string(path);
  h->mReadHeader();
  h->mReadBlockTable();
  return h.release();
}

void SFB_Handle::mReadHeader() {
  if (m_mode == 1) {
    m_writable = 1;
    if (::access(m_fileName.c_str(), W_OK) != 0) mThrowErrno(5);
    m_file = makeWorkFile(m_fileName, m_workName, m_fileName.c_str());
    if (!m_file) {
      m_workName = m_fileName;
      m_file = std::fopen(m_fileName.c_str(), "r+b");
    }
  } else {
    m_writable = ::access(m_fileName.c_str(), W_OK) == 0;
    m_workName = m_fileName;
    m_file = std::fopen(m_fileName.c_str(), "rb");
  }
  if (!m_file) mThrowErrno(17);
  try {
    errno = 0;
    std::size_t got = std::fread(m_header, 1, kSfbHeaderSize, m_file);
    bool oldFormat = (got >= 4 && std::memcmp(m_header, "#SF-", 4) == 0) ||
                     (got >= 12 && std::memcmp(m_header, "copyright = ", 12) == 0);
    if (oldFormat) {
      char first[129] = {};
      std::memcpy(first, m_header, std::min<std::size_t>(got, 128));
      fail(30, first);
    }
    if (got != std::size_t(kSfbHeaderSize)) mThrowErrno(1);
    if (std::memcmp(m_header + 2, kBanner3, sizeof kBanner3 - 1) == 0) m_format = 3;
    else if (std::memcmp(m_header + 2, kBanner2, sizeof kBanner2 - 1) == 0) m_format = 2;
    else fail(6, m_fileName);
    mParseStatus();
    if (std::memcmp(m_header + kOrderAt, "Intel", 5) == 0) m_byteOrder = SFB_ORDER_INTEL;
    else if (std::memcmp(m_header + kOrderAt, "Motorola", 8) == 0) m_byteOrder = SFB_ORDER_MOTOROLA;
    else fail(8, m_fileName);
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

// An open that failed closes and forgets its private copy.
void SFB_Handle::mAbandonOpen() {
  std::fclose(m_file);
  m_file = nullptr;
  if (m_workName != m_fileName) ::unlink(m_workName.c_str());
  m_mode = 0;
}

void SFB_Handle::mReadBlockTable() {
  try {
    bool swap = m_byteOrder == SFB_ORDER_MOTOROLA;
    uint8_t countBytes[4];
    errno = 0;
    if (!seekTo(m_file, kSfbHeaderSize) || std::fread(countBytes, 1, 4, m_file) != 4)
      mThrowErrno(1);
    uint32_t n = get32(countBytes, swap);
    if (n < 2 || n > kMaxEntries) fail(11, m_fileName);
    m_tableCount = n;
    long size = fileLength(m_file);
    if (size < mDataStart()) fail(1, m_fileName);
    std::size_t es = std::size_t(mEntrySize());
    std::vector<uint8_t> raw(es * n);
    errno = 0;
    if (std::fread(raw.data(), 1, raw.size(), m_file) != raw.size()) mThrowErrno(1);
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
      if (es == 36) std::memcpy(e.digest, p + 20, 16);
    }
    mCheckChain(size);
    if (swap) {
      m_byteOrder = SFB_ORDER_INTEL;
      putField(m_header + kOrderAt, kOrderWidth, "Intel Format");
      if (m_mode == 1) m_tableChanged = true;
    }
  } catch (...) {
    mAbandonOpen();
    throw;
  }
}

// A damaged table would make later writes scribble over other blocks, so the
// chain is checked whole before the file is used: every used entry once, in
// file order without gaps or overlaps, within the file.
void SFB_Handle::mCheckChain(long file_size) {
  const SFB_Entry& master = m_table[0];
  if (master.kind != SFB_KIND_MASTER || long(master.offset) != mDataStart())
    fail(11, m_fileName);
  if ((long long)master.offset + master.length > file_size) fail(1, m_fileName);
  uint32_t used = 0;
  for (uint32_t i = 1; i < m_tableCount; ++i)
    if (m_table[i].kind != SFB_KIND_UNUSED) ++used;
  std::vector<uint8_t> seen(m_tableCount, 0);
  uint32_t first = master.next;
  uint32_t cur = first;
  unsigned long long pos = master.offset;
  uint32_t visited = 0;
  do {
    if (cur == 0 || cur >= m_tableCount || seen[cur]) fail(11, m_fileName);
    const SFB_Entry& e = m_table[cur];
    if (e.kind == SFB_KIND_UNUSED || e.kind == SFB_KIND_MASTER || e.offset != pos)
      fail(11, m_fileName);
    if (e.next >= m_tableCount || m_table[e.next].prev != cur) fail(11, m_fileName);
    seen[cur] = 1;
    ++visited;
    pos += e.length;
    cur = e.next;
  } while (cur != first);
  if (visited != used || pos != (unsigned long long)master.offset + master.length)
    fail(11, m_fileName);
}

void SFB_Handle::mWriteBlockTable() {
  std::size_t es = std::size_t(mEntrySize());
  std::vector<uint8_t> raw(kSfbHeaderSize + 4 + es * m_tableCount, 0);
  std::memcpy(raw.data(), m_header, kSfbHeaderSize);
  put32(raw.data() + kSfbHeaderSize, m_tableCount);
  for (uint32_t i = 0; i < m_tableCount; ++i) {
    uint8_t* p = raw.data() + kSfbHeaderSize + 4 + es * i;
    const SFB_Entry& e = m_table[i];
    put16(p, e.kind);
    put16(p + 2, e.format);
    put32(p + 4, e.id);
    put32(p + 8, e.offset);
    put32(p + 12, e.length);
    put16(p + 16, e.prev);
    put16(p + 18, e.next);
    if (es == 36) std::memcpy(p + 20, e.digest, 16);
  }
  errno = 0;
  if (!seekTo(m_file, 0) || sfb_fwrite(raw.data(), raw.size(), m_file) != raw.size()) {
    int e = errno;
    mMarkFailed(sfb_errno_code(e ? e : EIO));
    errno = e;
    mThrowErrno(17);
  }
}

void SFB_Handle::mCommit() {
  if (!m_file) throw CTLException("HA");
  if (m_tableChanged) mWriteBlockTable();
  if (std::fflush(m_file) != 0) {
    int e = errno;
    mMarkFailed(sfb_errno_code(e));
    errno = e;
    mThrowErrno(17);
  }
  m_tableChanged = false;
}

void SFB_Handle::mFinishWorkFile(bool keep) {
  FILE* f = m_file;
  m_file = nullptr;
  bool copy = m_workName != m_fileName;
  if (!copy) {
    if (std::fclose(f) != 0 && keep) mThrowErrno(17);
    return;
  }
  bool ok = keep;
  int err = 0;
  if (ok && (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0)) {
    ok = false;
    err = errno;
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(m_workName.c_str(), m_fileName.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) ::unlink(m_workName.c_str());
  if (keep && !ok) {
    errno = err;
    mThrowErrno(17);
  }
}

void SFB_Handle::mClose() {
  if (m_file) {
    if (m_mode == 1 && !m_failed) {
      try {
        sfb_compact(this);
        mSetHeaderFields();
        mCommit();
      } catch (...) {
        mMarkFailed(17);
        mFinishWorkFile(false);
        mDropFileDictionary();
        m_mode = 0;
        throw;
      }
    }
    bool failed = m_mode == 1 && m_failed;
    mFinishWorkFile(m_mode == 1 && !m_failed);
    m_mode = 0;
    mDropFileDictionary();
    if (failed) fail(m_failed, m_fileName);
  }
  mDropFileDictionary();
}

void sfb_read_message(char* buffer, int size, const char* path) {
  if (!buffer || !path) throw CTLException("HA");
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) fail(13, path);
  auto h = std::make_unique<SFB_Handle>();
  h->m_fileName = path;
  h->mReadHeader();
  int n = std::min(size, 81) - 1;
  if (n < 0) n = 0;
  int len = int(std::strlen(h->m_message));
  if (len > n) len = n;
  std::memcpy(buffer, h->m_message, std::size_t(len));
  if (size > 0) buffer[len] = '\0';
}

// ---------------------------------------------------------------------------
// The block chain.

int SFB_Handle::mFindBlock(int kind, uint32_t id) const {
  if (kind == 0) return -1;
  for (uint32_t i = 1; i < m_tableCount; ++i)
    if (m_table[i].kind == kind && m_table[i].id == id) return int(i);
  return -1;
}

bool SFB_Handle::mHasBlock(int kind, uint32_t id, bool protect) const {
  if (protect && m_mode != 1) return false;
  return mFindBlock(kind, id) >= 0;
}

int SFB_Handle::mTakeUnusedEntry() const {
  for (uint32_t i = 1; i < m_tableCount; ++i)
    if (m_table[i].kind == SFB_KIND_UNUSED) return int(i);
  return -1;
}

void SFB_Handle::mLinkAfter(int after, int entry) {
  SFB_Entry& a = m_table[std::size_t(after)];
  SFB_Entry& e = m_table[std::size_t(entry)];
  e.prev = uint16_t(after);
  e.next = a.next;
  m_table[a.next].prev = uint16_t(entry);
  a.next = uint16_t(entry);
}

void SFB_Handle::mUnlink(int entry) {
  SFB_Entry& e = m_table[std::size_t(entry)];
  m_table[e.prev].next = e.next;
  m_table[e.next].prev = e.prev;
  if (m_table[0].next == entry) m_table[0].next = e.next;
  e = SFB_Entry{};
}

void SFB_Handle::mShorten(int entry, uint32_t length) {
  int tail = mTakeUnusedEntry();
  if (tail < 0) fail(25, m_fileName);
  SFB_Entry& e = m_table[std::size_t(entry)];
  m_table[std::size_t(tail)] =
      SFB_Entry{SFB_KIND_FREE, 0, 0, e.offset + length, e.length - length, 0, 0, {}};
  e.length = length;
  mLinkAfter(entry, tail);
  m_tableChanged = true;
}

int SFB_Handle::mAllocBlock(uint32_t size) {
  uint32_t first = m_table[0].next;
  uint32_t cur = first;
  do {
    SFB_Entry& e = m_table[cur];
    if (e.kind == SFB_KIND_FREE && e.length >= size) {
      if (e.length > size) mShorten(int(cur), size);
      m_tableChanged = true;
      return int(cur);
    }
    cur = e.next;
  } while (cur != first);

  uint32_t last = m_table[first].prev;
  SFB_Entry& l = m_table[last];
  bool lastFree = l.kind == SFB_KIND_FREE;
  uint64_t growth = lastFree ? uint64_t(size - l.length) : uint64_t(size);
  uint64_t end = uint64_t(m_table[0].offset) + m_table[0].length + growth;
  if (end > UINT32_MAX) fail(4, m_fileName);  // offsets in the table are 32-bit
  if (!m_memoryMode) {
    struct statvfs vs;
    std::string where = m_workName.empty() ? m_fileName : m_workName;
    if (::statvfs(where.c_str(), &vs) == 0 &&
        uint64_t(vs.f_bavail) * uint64_t(vs.f_frsize) < growth)
      fail(4, m_fileName);
  }
  m_table[0].length += uint32_t(growth);
  m_tableChanged = true;
  if (lastFree) {
    l.length = size;
    return int(last);
  }
  int n = mTakeUnusedEntry();
  if (n < 0) {
    m_table[0].length -= uint32_t(growth);
    fail(25, m_fileName);
  }
  m_table[std::size_t(n)] = SFB_Entry{SFB_KIND_FREE, 0, 0, l.offset + l.length, size, 0, 0, {}};
  mLinkAfter(int(last), n);
  return n;
}

void SFB_Handle::mFreeEntry(int index) {
  SFB_Entry* e = &m_table[std::size_t(index)];
  e->kind = SFB_KIND_FREE;
  e->id = 0;
  e->format = 0;
  std::memset(e->digest, 0, sizeof e->digest);
  m_tableChanged = true;
  int p = e->prev;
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
}

int SFB_Handle::mReserveBlock(int kind, uint32_t id, uint32_t size, int flags) {
  if (m_mode != 1) fail(5, m_fileName);
  int i = mFindBlock(kind, id);
  if (i >= 0) {
    if (flags & SFB_RESERVE_MUST_NOT_EXIST) fail(23, m_fileName);
    SFB_Entry& e = m_table[std::size_t(i)];
    if (e.length > size) {
      mShorten(i, size);
      return i;
    }
    if (e.length == size) return i;
    int n = mAllocBlock(size);
    if (!(flags & SFB_RESERVE_DISCARD) && m_file) {
      std::vector<char> piece(kCopyPiece);
      uint32_t from = m_table[std::size_t(i)].offset, to = m_table[std::size_t(n)].offset;
      uint32_t left = m_table[std::size_t(i)].length;
      for (uint32_t done = 0; done < left;) {
        std::size_t k = std::min<std::size_t>(kCopyPiece, left - done);
        errno = 0;
        if (!seekTo(m_file, long(from + done)) || std::fread(piece.data(), 1, k, m_file) != k)
          mThrowErrno(1);
        if (!seekTo(m_file, long(to + done)) || sfb_fwrite(piece.data(), k, m_file) != k) {
          mMarkFailed(sfb_errno_code(errno));
          mThrowErrno(17);
        }
        done += uint32_t(k);
      }
    }
    SFB_Entry& ne = m_table[std::size_t(n)];
    ne.kind = uint16_t(kind);
    ne.id = id;
    ne.format = SFB_ORDER_INTEL;
    std::memset(ne.digest, 0, sizeof ne.digest);
    mFreeEntry(i);
    return mFindBlock(kind, id);
  }
  if (flags & SFB_RESERVE_MUST_EXIST) fail(24, m_fileName);
  int n = mAllocBlock(size);
  SFB_Entry& ne = m_table[std::size_t(n)];
  ne.kind = uint16_t(kind);
  ne.id = id;
  ne.format = SFB_ORDER_INTEL;
  std::memset(ne.digest, 0, sizeof ne.digest);
  m_tableChanged = true;
  return n;
}

void SFB_Handle::mDeleteBlock(int kind, uint32_t id, bool required) {
  if (m_mode != 1) {
    if (required) fail(5, m_fileName);
    return;
  }
  int i = mFindBlock(kind, id);
  if (i < 0) {
    if (required) fail(24, m_fileName);
    return;
  }
  mFreeEntry(i);
}

SFB_LockedBlock* SFB_Handle::mLockBlock(int kind, uint32_t id, bool for_writing) {
  if (for_writing && m_mode != 1) fail(5, m_fileName);
  int i = mFindBlock(kind, id);
  if (i < 0) fail(24, m_fileName);
  if (!m_file) throw CTLException("HA");
  const SFB_Entry& e = m_table[std::size_t(i)];
  errno = 0;
  if (!seekTo(m_file, long(e.offset))) mThrowErrno(17);
  auto* b = static_cast<SFB_LockedBlock*>(sm_alloc(sizeof(SFB_LockedBlock), "HA"));
  *b = SFB_LockedBlock{m_file, e.offset, e.length, e.format, uint16_t(i)};
  return b;
}

void SFB_Handle::mUnlockBlock(SFB_LockedBlock* block, bool written) {
  if (!block) return;
  if (written) {
    m_tableChanged = true;
    if (block->entry < m_tableCount) m_table[block->entry].format = SFB_ORDER_INTEL;
  }
  sm_free(block, "HA");
}

// ---------------------------------------------------------------------------
// Compaction.

void sfb_compact(SFB_Handle* h) {
  if (!h || !h->m_file || h->m_mode != 1) return;
  auto& t = h->m_table;
  uint32_t first = t[0].next;
  uint32_t last = t[first].prev;
  uint64_t free = 0;
  uint32_t cur = first;
  do {
    if (t[cur].kind == SFB_KIND_FREE && cur != last) free += t[cur].length;
    cur = t[cur].next;
  } while (cur != first);

  if (4 * free > t[0].length) {
    uint32_t largest = 0;
    for (uint32_t i = 1; i < h->m_tableCount; ++i)
      if (t[i].kind >= SFB_KIND_FIRST_DATA || t[i].kind == SFB_KIND_INDEX)
        largest = std::max(largest, t[i].length);
    std::size_t bufSize = std::max<std::size_t>(1, std::min<std::size_t>(kMovePiece, largest));
    char* buffer = static_cast<char*>(sfb_scratch_alloc("block", "mover", bufSize));
    if (!buffer) throw CTLSFileException(10, h->m_fileName.c_str());
    try {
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
          continue;
        }
        uint32_t to = t[cur].offset, from = t[n].offset, len = t[n].length;
        for (uint32_t done = 0; done < len;) {
          std::size_t k = std::min<std::size_t>(bufSize, len - done);
          errno = 0;
          if (!seekTo(h->m_file, long(from + done)) ||
              std::fread(buffer, 1, k, h->m_file) != k)
            h->mThrowErrno(1);
          if (!seekTo(h->m_file, long(to + done)) || sfb_fwrite(buffer, k, h->m_file) != k) {
            h->mMarkFailed(sfb_errno_code(errno));
            h->mThrowErrno(17);
          }
          done += uint32_t(k);
        }
        uint32_t gap = t[cur].length;
        SFB_Entry& f = t[cur];
        SFB_Entry& d = t[n];
        f.kind = d.kind;
        f.format = d.format;
        f.id = d.id;
        f.length = d.length;
        std::memcpy(f.digest, d.digest, 16);
        d.kind = SFB_KIND_FREE;
        d.id = 0;
        d.format = SFB_ORDER_INTEL;
        d.offset = f.offset + f.length;
        d.length = gap;
        std::memset(d.digest, 0, 16);
        h->m_tableChanged = true;
        cur = n;
      }
    } catch (...) {
      sfb_scratch_free(buffer);
      throw;
    }
    sfb_scratch_free(buffer);
  }

  first = t[0].next;
  last = t[first].prev;
  if (t[last].kind == SFB_KIND_FREE && t[last].length > 0) {
    t[0].length -= t[last].length;
    t[last].length = 0;
    h->m_tableChanged = true;
    std::fflush(h->m_file);
    if (::ftruncate(fileno(h->m_file), off_t(t[last].offset)) != 0) {
      h->mMarkFailed(sfb_errno_code(errno));
      h->mThrowErrno(17);
    }
  }
}

// ---------------------------------------------------------------------------
// Digests and mapping.

namespace {

void blockDigest(SFB_Handle* h, const SFB_Entry& e, uint8_t digest[16]) {
  CMD5Checksum md5;
  std::vector<unsigned char> piece(64 * 1024);
  errno = 0;
  if (!seekTo(h->m_file, long(e.offset))) h->mThrowErrno(1);
  for (uint32_t done = 0; done < e.length;) {
    std::size_t k = std::min<std::size_t>(piece.size(), e.length - done);
    errno = 0;
    if (std::fread(piece.data(), 1, k, h->m_file) != k) h->mThrowErrno(1);
    md5.mUpdate(piece.data(), k);
    done += uint32_t(k);
  }
  md5.mFinal(digest, 16);
}

}  // namespace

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
    uint8_t d[16];
    blockDigest(this, m_table[i], d);
    if (std::memcmp(d, m_table[i].digest, 16) != 0) fail(31, m_fileName);
  }
}

std::string SFB_Handle::mChecksumText() {
  if (!m_file) throw CTLException("HA");
  auto start = std::chrono::steady_clock::now();
  std::string text;
  uint64_t bytes = 0;
  for (uint32_t i = 1; i < m_tableCount; ++i) {
    if (m_table[i].kind < SFB_KIND_FIRST_DATA) continue;
    uint8_t d[16];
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
  if (ms < 1) ms = 1;
  log_printf("Checksum calculation took %d ms for %d bytes: %.1g bytes/sec\n", int(ms),
             int(bytes), double(bytes) * 1000.0 / double(ms));
  return text;
}

void* SFB_Handle::mMapFile(std::size_t size, bool writable) {
  if (writable && m_file) std::fflush(m_file);
  void* view = plat::mapFile(m_workName.c_str(), size, writable);
  if (!view) throw CTLWin32ErrorException(errno);
  return view;
}

void SFB_Handle::mUnmap(void* view) {
  if (view && !plat::unmapFile(view)) throw CTLWin32ErrorException(errno);
}
