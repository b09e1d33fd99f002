// The stable file: the binary container every document is saved in. A
// 136-byte header that reads as text, a fixed block table, and data blocks
// named by kind and id that can be replaced, resized and deleted in place.
//
// Saving never damages the previous file: a handle that may change its file
// works on a private copy beside it (same directory, so the final rename is
// atomic) and only a successful close puts the copy in place. A handle on
// which a write failed discards the copy, leaving the old file as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Dictionary;
struct sf_statistics;
struct sf_result;
struct SFDictionaryHolder;
struct sf_reader_context;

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

enum : int {
  SFB_RESERVE_MUST_EXIST = 1,
  SFB_RESERVE_MUST_NOT_EXIST = 2,
  SFB_RESERVE_DISCARD = 4,
};

enum : int { SFB_STATUS_REVIEWED = 1, SFB_STATUS_SIGNED = 2, SFB_STATUS_DELETED = 4 };

constexpr int kSfbHeaderSize = 136;
constexpr int kSfbMinBlocks = 200;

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

class SFB_Handle {
 public:
  SFB_Handle();
  SFB_Handle(const SFB_Handle&) = delete;
  SFB_Handle& operator=(const SFB_Handle&) = delete;
  virtual ~SFB_Handle();

  void mClose();

  bool mIsCFR() const { return m_format == 3; }
  bool mIsSigned() const { return m_format == 3 && (m_status & SFB_STATUS_SIGNED); }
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
  int mAllocBlock(uint32_t size);
  void mDeleteBlock(int kind, uint32_t id, bool required);
  SFB_LockedBlock* mLockBlock(int kind, uint32_t id, bool for_writing);
  void mUnlockBlock(SFB_LockedBlock* block, bool written);
  void mCommit();
  void mComputeChecksums();
  void mVerifyChecksums();
  std::string mChecksumText();
  void* mMapFile(std::size_t size, bool writable);
  void mUnmap(void* view);

  // Record blocks (stable_records.cpp).
  void mWriteRecords(int kind, uint32_t id, Dictionary* dictionary, const void* root,
                     uint32_t count, int root_type);
  void mWriteDictionary(int kind, uint32_t id, Dictionary* dictionary);
  void mReadRecords(int kind, uint32_t id, Dictionary* dictionary, sf_result* result,
                    sf_alloc_callback allocate, void* user_data, sf_stats_callback statistics);
  void mReadDictionary(int kind, uint32_t id);
  // The dictionary read by mReadDictionary, or null.
  Dictionary* mFileDictionary() const;
  void mDropFileDictionary();
  sf_reader_context* mOpenReader(int kind, uint32_t id, SFB_LockedBlock** block);

  // Steps of opening (public for sfb_open and the tests of damaged files).
  void mReadHeader();
  void mReadBlockTable();
  void mWriteBlockTable();

  // Throws the stable-file code of an errno value (1 when errno is 0 and
  // none_code is not given). A failing write marks the handle as failed.
  [[noreturn]] void mThrowErrno(int none_code = 1);
  // Called by writers of blocks when they failed: the save is abandoned.
  void mMarkFailed(int code);

  int32_t m_format = 0;
  int32_t m_byteOrder = SFB_ORDER_INTEL;
  int32_t m_mode = 0;
  int32_t m_writable = 0;
  int32_t m_status = 0;
  char m_header[kSfbHeaderSize] = {};
  char m_message[79] = {};
  uint32_t m_tableCount = 0;
  std::vector<SFB_Entry> m_table;
  long m_headerEnd = kSfbHeaderSize;
  bool m_tableChanged = false;
  uint8_t* m_memImage = nullptr;
  std::size_t m_imageSize = 0;
  bool m_imageOwned = false;
  bool m_memoryMode = false;
  std::string m_fileName;
  // The file actually open: the private copy of m_fileName while the handle
  // may change the file, else m_fileName itself.
  std::string m_workName;
  FILE* m_file = nullptr;
  SFDictionaryHolder* m_dictionary = nullptr;
  // Non-zero after a failed write: the stable-file code of the failure.
  int m_failed = 0;
  // Uncaught exceptions when the handle was made: a handle deleted while an
  // exception unwinds the save abandons it instead of committing.
  int m_uncaught = 0;

  // Entry size of the table in the file (20 or 36).
  int mEntrySize() const { return m_format == 3 ? 36 : 20; }
  long mDataStart() const { return kSfbHeaderSize + 4 + long(m_tableCount) * mEntrySize(); }
  void mFreeEntry(int index);
  int mTakeUnusedEntry() const;
  void mLinkAfter(int after, int entry);
  void mUnlink(int entry);
  void mShorten(int entry, uint32_t length);
  void mCheckChain(long file_size);
  void mSetHeaderFields();
  void mParseStatus();
  void mFinishWorkFile(bool keep);
  void mAbandonOpen();
};

SFB_Handle* sfb_create(const char* path, int blocks, const char* message, bool regulated,
                       bool memory_only);
SFB_Handle* sfb_open(const char* path, bool update, bool memory_only);
void sfb_compact(SFB_Handle* handle);
void sfb_read_message(char* buffer, int size, const char* path);
int sfb_errno_code(int error_number);

// The status code written for a set of status bits ("  " when none fits) and
// the bits a code reads as.
const char* sfb_status_code(int bits);
int sfb_status_bits(const char* code);

// Seam for tests of failed saves: the next `count` writes after `skip`
// successful ones fail with ENOSPC (count < 0: all).
void sfb_inject_write_failures(int skip, int count);
// fwrite for the stable-file layer: every write goes through here so that the
// injection above can fail it (errno set, nothing written).
std::size_t sfb_fwrite(const void* data, std::size_t size, FILE* file);
