// The stable file: the binary container every document is saved in. A
// 136-byte header that reads as text, a fixed block table, and data blocks
// named by kind and id that can be replaced, resized and deleted in place.
//
// A handle for update works on the file itself, holds an exclusive advisory
// lock on it (a second handle for update is refused), and keeps the old
// contents of whatever it overwrites in a rollback journal beside the file
// (stable_file_journal.h), so that a save that fails or is interrupted
// leaves the previous file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file_errors.h"
#include "foundation/stable_file_journal.h"

struct Dictionary;
struct sf_statistics;
struct sf_result;
struct SFDictionaryHolder;
struct sf_reader_context;

// A dictionary read from a file, freed with its storage.
struct sf_dictionary_deleter {
  void operator()(SFDictionaryHolder* holder) const;
};
using sf_dictionary = std::unique_ptr<SFDictionaryHolder, sf_dictionary_deleter>;
// The reader over one record block, closed when it goes.
struct sf_reader_closer {
  void operator()(sf_reader_context* context) const;
};
using sf_reader = std::unique_ptr<sf_reader_context, sf_reader_closer>;

// Storage for one record set while reading (bytes, type, statistics, user
// data); null refuses.
using sf_alloc_callback = void* (*)(uint32_t bytes, int type, sf_statistics* statistics,
                                    void* user_data);
// Sees the statistics before any record is read; non-zero refuses.
using sf_stats_callback = int (*)(sf_statistics* statistics, void* user_data);

enum : uint16_t {
  SFB_KIND_UNUSED = 0,
  SFB_KIND_FREE = 1,
  SFB_KIND_INDEX = 2,
  SFB_KIND_MASTER = 3,
  SFB_KIND_FIRST_DATA = 126,
};

enum : int { SFB_ORDER_INTEL = 1, SFB_ORDER_MOTOROLA = 2 };

enum : int { SFB_MODE_READ = 0, SFB_MODE_UPDATE = 1 };

enum : int {
  SFB_FORMAT_OLD_TEXT = 1,  // "#SF-1.0", read through sf_open_read
  SFB_FORMAT_2 = 2,         // "Stable File Version 2.0"
  SFB_FORMAT_CFR = 3,       // "Stable File V2.1(CFR)", with block digests
};

enum : int {
  SFB_RESERVE_MUST_EXIST = 1,
  SFB_RESERVE_MUST_NOT_EXIST = 2,
  SFB_RESERVE_DISCARD = 4,
  // The block starts on an even offset, so that 16-bit values in it can be
  // used in place through a view of the file.
  SFB_RESERVE_EVEN = 8,
};

enum : int { SFB_STATUS_REVIEWED = 1, SFB_STATUS_SIGNED = 2, SFB_STATUS_DELETED = 4 };

constexpr int kSfbHeaderSize = 136;
constexpr int kSfbMinBlocks = 200;
// The largest block a stable file can hold: offsets and lengths in its
// table are 32-bit.
constexpr uint64_t kSfbMaxBlockBytes = UINT32_MAX;
// Block-table entries in the file: format 2, and format 3 with its digest.
constexpr int kSfbEntrySize2 = 20;
constexpr int kSfbEntrySize3 = 36;

// One block-table entry, always in the 36-byte form in memory.
struct SFB_Entry {
  uint16_t kind;
  uint16_t format;
  uint32_t id;
  uint32_t offset;
  uint32_t length;
  uint16_t prev;
  uint16_t next;
  uint8_t digest[16];
};
static_assert(sizeof(SFB_Entry) == 36, "block table entries are 36 bytes");

struct SFB_LockedBlock {
  FILE* file;
  uint32_t offset;
  uint32_t length;
  uint16_t format;
  uint16_t entry;
};

class SFB_Handle;

// A locked block that is unlocked (as not written, unless unlock(true) came
// first) when it goes.
class SFB_BlockLock {
 public:
  SFB_BlockLock() = default;
  SFB_BlockLock(SFB_Handle* handle, SFB_LockedBlock* block) : handle_(handle), block_(block) {}
  SFB_BlockLock(SFB_BlockLock&& other) noexcept;
  SFB_BlockLock& operator=(SFB_BlockLock&& other) noexcept;
  SFB_BlockLock(const SFB_BlockLock&) = delete;
  SFB_BlockLock& operator=(const SFB_BlockLock&) = delete;
  ~SFB_BlockLock() { unlock(false); }
  SFB_LockedBlock* get() const { return block_; }
  SFB_LockedBlock* operator->() const { return block_; }
  void unlock(bool written);

 private:
  SFB_Handle* handle_ = nullptr;
  SFB_LockedBlock* block_ = nullptr;
};

struct SFB_StreamCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using SFB_Stream = std::unique_ptr<FILE, SFB_StreamCloser>;

class SFB_Handle {
 public:
  SFB_Handle();
  SFB_Handle(const SFB_Handle&) = delete;
  SFB_Handle& operator=(const SFB_Handle&) = delete;
  virtual ~SFB_Handle();

  void mClose();

  bool mIsCFR() const { return m_format == SFB_FORMAT_CFR; }
  bool mIsSigned() const { return mIsCFR() && (m_status & SFB_STATUS_SIGNED); }
  bool mIsReviewed() const { return m_status & SFB_STATUS_REVIEWED; }
  bool mIsDeleted() const { return m_status & SFB_STATUS_DELETED; }
  void mSetStatus(int bits);
  void mSetMessage(const char* text);
  // The message text: the header field without its padding.
  const char* mMessage() const { return m_message; }
  bool mMessageStartsWith(const char* prefix) const;
  const char* mMessageAfter(const char* prefix) const;
  int64_t mMessageNumber(const char* prefix) const;
  void mBlockText(std::string& text, int index) const;
  std::string mBannerText() const;

  int mFindBlock(int kind, uint32_t id) const;
  bool mHasBlock(int kind, uint32_t id, bool protect) const;
  int mReserveBlock(int kind, uint32_t id, uint32_t size, int flags);
  // A free place of the size (on an even offset when asked), the file
  // grown when none is free.
  int mAllocBlock(uint32_t size, bool even = false);
  void mDeleteBlock(int kind, uint32_t id, bool required);
  // A block may run past the end of the file (cut short, or reserved
  // longer than it was written): reading beyond the end comes up short.
  SFB_LockedBlock* mLockBlock(int kind, uint32_t id, bool for_writing);
  void mUnlockBlock(SFB_LockedBlock* block, bool written);
  // A block of raw bytes written whole, made to its size first with the
  // flags of mReserveBlock; a failure deletes the block and throws with the
  // system's reason.
  void mWriteRawBlock(int kind, uint32_t id, const void* bytes, uint32_t size, int flags);
  // The first size bytes of a block; a shorter block is the end of file.
  void mReadRawBlock(int kind, uint32_t id, void* bytes, std::size_t size);
  void mCommit();
  void mComputeChecksums();
  void mVerifyChecksums();
  std::string mChecksumText();
  // A writable view keeps the old contents of the mapped range in the
  // journal first: writes through it bypass the handle.
  void* mMapFile(std::size_t size, bool writable);
  void mUnmap(void* view);
  // Whether the file ends before the blocks its table lists: it was cut
  // short, so a read that ran out of bytes says nothing of a single block.
  bool mCutShort() const;

  // Record blocks (stable_record_writer.cpp, stable_record_reader.cpp).
  void mWriteRecords(int kind, uint32_t id, Dictionary* dictionary, const void* root,
                     uint32_t count, int root_type);
  void mWriteDictionary(int kind, uint32_t id, Dictionary* dictionary);
  void mReadRecords(int kind, uint32_t id, Dictionary* dictionary, sf_result* result,
                    sf_alloc_callback allocate, void* user_data, sf_stats_callback statistics);
  void mReadDictionary(int kind, uint32_t id);
  // The dictionary read by mReadDictionary, or null.
  Dictionary* mFileDictionary() const;
  void mDropFileDictionary();
  sf_reader mOpenReader(int kind, uint32_t id, SFB_BlockLock& block);

  // Steps of opening (public for sfb_open and the tests of damaged files).
  void mReadHeader();
  void mReadBlockTable();
  void mWriteBlockTable();

  // Throws the stable-file code of errno (none_code when errno is 0).
  [[noreturn]] void mThrowErrno(int none_code = SFB_ERR_END_OF_FILE);
  // A write to the file failed (errno set; EIO when it is not): the save is
  // abandoned and the failure thrown.
  [[noreturn]] void mThrowWriteError();
  // Called by writers of blocks when they failed: the save is abandoned.
  void mMarkFailed(int code);
  // Keeps the old contents of a range of the file before it is written.
  void mProtect(uint64_t offset, uint64_t length);
  // The memory image becomes this one, owned by the handle.
  void mSetOwnedImage(std::vector<uint8_t> image);

  int32_t m_format = 0;
  int32_t m_byteOrder = SFB_ORDER_INTEL;
  int32_t m_mode = SFB_MODE_READ;
  int32_t m_writable = 0;
  int32_t m_status = 0;
  char m_header[kSfbHeaderSize] = {};
  char m_message[79] = {};
  uint32_t m_tableCount = 0;
  std::vector<SFB_Entry> m_table;
  long m_headerEnd = kSfbHeaderSize;
  bool m_tableChanged = false;
  // The memory image: owned (m_imageStore) or lent by the caller.
  uint8_t* m_memImage = nullptr;
  std::size_t m_imageSize = 0;
  std::vector<uint8_t> m_imageStore;
  bool m_memoryMode = false;
  std::string m_fileName;
  SFB_Stream m_file;
  // In update mode: the descriptor that holds the lock (the stream works on
  // a duplicate of it), and the journal of the save.
  SFB_Descriptor m_lockFd;
  SFB_Journal m_journal;
  sf_dictionary m_dictionary;
  // Non-zero after a failed write: the stable-file code of the failure.
  int m_failed = 0;
  // The system's error number of that failure, 0 when none is known.
  int m_failedErrno = 0;
  // Uncaught exceptions when the handle was made: a handle deleted while an
  // exception unwinds the save abandons it instead of committing.
  int m_uncaught = 0;

  FILE* mStream() const { return m_file.get(); }
  // Entry size of the table in the file.
  int mEntrySize() const { return m_format == SFB_FORMAT_CFR ? kSfbEntrySize3 : kSfbEntrySize2; }
  long mDataStart() const { return kSfbHeaderSize + 4 + long(m_tableCount) * mEntrySize(); }
  void mFreeEntry(int index);
  int mTakeUnusedEntry() const;
  void mLinkAfter(int after, int entry);
  void mUnlink(int entry);
  void mShorten(int entry, uint32_t length);
  void mCheckChain();
  // Whether the chain of blocks is whole (every used entry once, in file
  // order without gaps); for the assertions after each change.
  bool mChainIsWhole() const;
  void mSetHeaderFields();
  void mParseStatus();
  void mOpenFile(bool update);
  void mFinishSave(bool keep);
  void mAbandonOpen();
};

// New handles, owned by the caller. Opening or creating a file that another
// handle has open for update fails with code 5.
using SFB_HandlePtr = std::unique_ptr<SFB_Handle>;
[[nodiscard]] SFB_HandlePtr sfb_create(const char* path, int blocks, const char* message,
                                       bool regulated, bool memory_only);
[[nodiscard]] SFB_HandlePtr sfb_open(const char* path, bool update, bool memory_only);
void sfb_compact(SFB_Handle* handle);
void sfb_read_message(char* buffer, int size, const char* path);
int sfb_errno_code(int error_number);
// Settles the journal a save left beside the file at path (the file locked
// for it), a held one as `held` says. 0 when there was none or it was
// settled; EBUSY when the file is open for update elsewhere.
int sfb_resolve_journal(const std::string& path, SFB_Journal::Held held);

// The status code written for a set of status bits ("  " when none fits) and
// the bits a code reads as.
const char* sfb_status_code(int bits);
int sfb_status_bits(const char* code);

