// The rollback journal of a stable file open for update. The handle works on
// the file itself; before any byte the file held when the save began is
// overwritten or cut off, its old contents go into "<file>-journal" beside
// it and the journal is synced. A clean close syncs the file and deletes the
// journal. A save that fails, or a process that dies, leaves the journal: the
// handle (or else the next open of the file) writes the old bytes back, cuts
// the file to its old length, or removes a file the save created.
//
// Journal layout (little-endian): a 28-byte head {"GVSFJNL1", u64 old file
// length, u32 flags (1 = the file did not exist), u32 0, u32 CRC-32 of the
// 24 bytes before it}, then records {u64 offset, u32 length, u32 CRC-32 of
// the 12 bytes before it and the data, data}. A record that is incomplete or
// fails its check ends the journal: it was being written when the process
// died, so the bytes it was to keep were not yet overwritten.
//
// A save that ends while a file transaction is active (file_transaction.h)
// keeps its journal: a record with the offset 2^64 - 1 marks it held, its
// data the transaction's generation (u64) and the path of its record. Such
// a journal is applied only when that record says the transaction was not
// committed, and removed when it was; while the transaction is live it is
// left alone (a later save of the file in the same transaction goes on
// with it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

// A file descriptor that closes itself.
class SFB_Descriptor {
 public:
  SFB_Descriptor() = default;
  explicit SFB_Descriptor(int fd) : fd_(fd) {}
  SFB_Descriptor(SFB_Descriptor&& other) noexcept : fd_(other.release()) {}
  SFB_Descriptor& operator=(SFB_Descriptor&& other) noexcept;
  SFB_Descriptor(const SFB_Descriptor&) = delete;
  SFB_Descriptor& operator=(const SFB_Descriptor&) = delete;
  ~SFB_Descriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; false (errno set) when close failed.
  bool reset();

 private:
  int fd_ = -1;
};

class SFB_Journal {
 public:
  static std::string pathFor(const std::string& file);

  SFB_Journal() = default;
  SFB_Journal(const SFB_Journal&) = delete;
  SFB_Journal& operator=(const SFB_Journal&) = delete;

  // A save of an existing file, open and locked at fd, that held size bytes.
  // The journal itself is made when the first old byte needs keeping.
  void beginUpdate(const std::string& file, int fd, uint64_t size);
  // A save that creates the file: the journal is made and synced before the
  // file exists. False (errno set) when it cannot be made; EEXIST when a
  // journal is there already.
  bool beginCreate(const std::string& file);
  // The created file is open and locked at fd.
  void attach(int fd) { fd_ = fd; }

  // Keeps the old contents of [offset, offset + length) before they are
  // overwritten; bytes beyond the old length need nothing. False (errno
  // set) when the journal could not be written.
  bool protect(uint64_t offset, uint64_t length);
  // The save is complete and the file synced: the journal goes.
  bool commit();
  // The save is complete and the file synced, but belongs to the transaction
  // of `record`: the journal is marked held by it and kept. False (errno
  // set) when the mark could not be written.
  bool hold(const std::string& record, uint64_t generation);
  // Undoes the save; the file stays open. False (errno set) when the journal
  // could not be applied: it is then left for the next open.
  bool rollback();
  // Whether the file was removed by a rollback (a save that created it).
  bool fileRemoved() const { return removed_; }
  bool active() const { return active_; }

  // What recover does with a held journal: ask its transaction's record,
  // or (the transaction's own recovery) apply it or drop it.
  enum class Held { Ask, RollBack, Keep };
  // Rolls back a journal left by a save that did not finish, for the file
  // open (and locked exclusively) at fd. 0 when there was none or it was
  // applied, else the errno of the failure (EBUSY: held by a live
  // transaction of another process); *removed tells whether the file was
  // removed. A journal held by this process's active transaction is left.
  static int recover(const std::string& file, int fd, bool* removed, Held held = Held::Ask);
  // The transaction that holds the journal beside file; false when none
  // does.
  static bool heldBy(const std::string& file, std::string* record, uint64_t* generation);
  // Whether a journal lies beside the file.
  static bool exists(const std::string& file);

 private:
  bool openJournal(uint32_t flags);
  bool appendRecord(uint64_t offset, uint64_t length);
  // Goes on with the journal an earlier save in the active transaction
  // kept.
  bool resume();
  void forget();

  std::string file_;
  std::string path_;
  int fd_ = -1;  // the data file (not owned)
  SFB_Descriptor journal_;
  uint64_t size_ = 0;
  uint64_t end_ = 0;  // where the next record goes
  bool newFile_ = false;
  bool active_ = false;
  bool removed_ = false;
  // The ranges already kept, start -> end, merged.
  std::map<uint64_t, uint64_t> kept_;
};

// Test seams for failed and interrupted saves. Every write, sync, cut and
// removal of the stable-file layer passes one fault point. The next `count`
// points after `skip` passed ones fail with ENOSPC (count < 0: all).
void sfb_inject_write_failures(int skip, int count);
// The process ends at once (_exit with kSfbCrashStatus, nothing flushed) at
// fault point number `point` (counted from 0 since this call; < 0: never),
// as if it were killed there. For a child process of a test.
void sfb_inject_crash(int point);
constexpr int kSfbCrashStatus = 86;
// The fault points passed since the last sfb_inject_crash.
int sfb_fault_points();
// False (errno = ENOSPC) when the operation must fail.
bool sfb_fault_point();
// fwrite for the stable-file layer, through a fault point.
std::size_t sfb_fwrite(const void* data, std::size_t size, FILE* file);
