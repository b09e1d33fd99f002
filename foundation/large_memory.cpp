/*
 * Hands out named memory blocks from one reserved address range and moves released blocks to a
 * scratch file when room runs short. Each block has a descriptor in one of five circular lists,
 * one for each state, and its address is the range's base plus the offset of its extent.
 * Allocation puts a block in the locked list, release in the unlocked one; make_room then writes
 * out or discards the oldest released blocks, and reclaiming locks a block again, perhaps at
 * another address. All state is in the global g, which has no lock of its own, so calls must not
 * overlap. qvm_setup comes first, and qvm_shutdown ends the life of all blocks and handles.
 */
#include "foundation/large_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/address_poisoning.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "foundation/text_utils.h"
#include "platform/vm.h"

namespace {

constexpr int kChunk = 32;
constexpr std::size_t kPiece = 256 * 1024;
// The smallest range setup accepts, 100 MB. A pool_size below it is refused without an attempt to
// reserve.
constexpr std::size_t kMinimumReserve = 104857600;
constexpr std::size_t kReserveStep = 10485760;
// Bytes of scratch file managed at first; make_room extends the pool when a block finds no place.
constexpr long kInitialDiskPool = 32768;
// The lists are indexed by block state, so this must cover each QVB_ state.
constexpr int kLists = 5;

void default_warning(const char*, const char*, const char*) {}

// Does not return. As it is also the default for plain errors, a program that sets no callbacks
// ends at the first one reported.
void default_fatal(const char* message, const char* name, const char* auxname) {
  dbg_printf("\n\n%s\n%s, %s\n", message ? message : "", name ? name : "", auxname ? auxname : "");
  std::exit(2);
}

struct QvmState {
  qvb* lists[kLists] = {};
  // Bytes for each state, except QVB_FREE, which counts descriptors.
  long totals[kLists] = {};
  char* base = nullptr;
  // The size of the range really reserved, which vmRelease needs; mempool.size may be smaller
  // through rounding to pages.
  std::size_t reserved = 0;
  int fd = -1;
  std::string path;
  qvm_callback warning = default_warning;
  qvm_callback error = default_fatal;
  qvm_callback fatal = default_fatal;
  qvm_callback status = default_warning;
  genalloc mempool;
  genalloc diskpool;
  int code = 0;
  std::size_t page = 0;
  bool setup = false;
};

QvmState g;

// Indexed by the QVM_ error codes, so the order of the texts must follow the codes.
const char* const kTexts[] = {
    "no error",
    "Available memory has been exhausted.\n\nAll unsaved work on loaded images will be lost.\n"
    "You will have to use fewer or smaller images\nto perform the last attempted operation.\n\n"
    "The program will terminate now.\n",
    "Available disk has been exhausted and\nthe memory manager is unable to function.\n\n"
    "All unsaved work on loaded images will be lost.\nYou will have to free more space on disk\n"
    "to perform the last attempted operation.\n\nThe program will terminate now.\n",
    "invalid reclaim handle.",
    "invalid block name.",
    "duplicate block name.",
    "invalid pointer.",
    "release on suballocated block.",
    "The disk has reported a seek failure and\nthe memory manager is unable to function.\n\n"
    "You should correct this problem before continuing\nto use your system.\n\n"
    "All unsaved work on loaded images will be lost.\n\nThe program will terminate now.\n",
    "The disk has reported a read failure and\nthe memory manager is unable to function.\n\n"
    "You should correct this problem before continuing\nto use your system.\n\n"
    "All unsaved work on loaded images will be lost.\n\nThe program will terminate now.\n",
    "The disk has reported a write failure and\nthe memory manager is unable to function.\n\n"
    "You should correct this problem before continuing\nto use your system.\n\n"
    "All unsaved work on loaded images will be lost.\n\nThe program will terminate now.\n",
    "memory corrupted",
    "reallocate call on suballocated block",
    "Virtual memory has been exhausted.\n\nPossible actions:\n\n"
    "Use fewer or smaller images possibly by cropping them\n"
    "closer to the data or by using Reduce File Size.\n\nClose other programs.\n\n"
    "Erase unused files on the drive where the system keeps\nits paging file.\n\n"
    "Increase the virtual memory allotment in the system\ncontrol panel.\n",
};
// kSeverity is declared with this length: a text added without a severity gets 0 there, and
// qvm_report_error then stays silent about that code.
constexpr int kCodes = sizeof kTexts / sizeof kTexts[0];

// Codes 12 and 13 leave the block and the manager intact, so they are errors
// the user should see but that need not end the program.
const int kSeverity[kCodes] = {0, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 2, 2};

bool blank(const char* s) { return !s || !*s; }

// Names are cut to 40 characters plus the terminator; matches compares the same 40, so a longer
// name still finds its block.
void copy_name(char* to, const char* from, const char* fallback) {
  const char* s = blank(from) ? fallback : from;
  std::size_t n = std::min<std::size_t>(std::strlen(s), 40);
  std::memcpy(to, s, n);
  to[n] = '\0';
}

// Null for a block that is on disk or discarded. The result holds until the block is moved, paged
// out or freed.
char* address_of(const qvb* d) { return d->mem ? g.base + d->mem->offset : nullptr; }

// --- descriptor lists ------------------------------------------------------

// The descriptor moved in last becomes the head, so the head's predecessor
// is the one that has been in the list longest.
void list_push(qvb* d, uint8_t state) {
  qvb*& head = g.lists[state];
  if (!head) {
    // A single descriptor is its own neighbour. With the lists closed to rings, head->prev reaches
    // the oldest entry without a walk.
    d->prev = d->next = d;
  } else {
    d->next = head;
    d->prev = head->prev;
    head->prev->next = d;
    head->prev = d;
  }
  head = d;
  d->state = state;
  // list_remove subtracts the same amount, so a descriptor's size must not change while it is in a
  // list unless the total is corrected too, as qvm_realloc does.
  g.totals[state] += state == QVB_FREE ? 1 : static_cast<long>(d->size);
}

// Finds the list through d->state, so d must really be in the list its state names.
void list_remove(qvb* d) {
  qvb*& head = g.lists[d->state];
  if (d->next == d) {
    head = nullptr;
  } else {
    d->prev->next = d->next;
    d->next->prev = d->prev;
    if (head == d) head = d->next;
  }
  d->prev = d->next = nullptr;
  g.totals[d->state] -= d->state == QVB_FREE ? 1 : static_cast<long>(d->size);
}

void list_move(qvb* d, uint8_t state) {
  list_remove(d);
  list_push(d, state);
}

// Goes from the newest entry to the oldest, so the most recently moved of several matches is
// found.
template <typename F>
qvb* list_find(uint8_t state, F&& pred) {
  qvb* head = g.lists[state];
  if (!head) return nullptr;
  qvb* d = head;
  do {
    if (pred(d)) return d;
    d = d->next;
  } while (d != head);
  return nullptr;
}

qvb* find_at(uint8_t state, const void* address) {
  // Blocks without memory have a null address, and a null argument would otherwise match one of
  // them.
  if (!address) return nullptr;
  // Only the start of a block matches; an address inside it is not found.
  return list_find(state, [&](qvb* d) { return address_of(d) == address; });
}

void clear_descriptor(qvb* d) {
  // The chunk mark outlives the block: release_storage finds the allocations to free by it.
  uint8_t chunk = d->flags & QVB_CHUNK_START;
  qvb* prev = d->prev;
  qvb* next = d->next;
  *d = qvb{};
  d->flags = chunk;
  d->prev = prev;
  d->next = next;
}

// Returns a descriptor that is in no list; the caller must push it into one or give it back, as
// release_storage frees only chunks it can reach through the lists.
qvb* take_descriptor() {
  if (!g.lists[QVB_FREE]) {
    qvb* chunk = nullptr;
    try {
      chunk = static_cast<qvb*>(sm_calloc(kChunk, sizeof(qvb), "qvm_alloc"));
    } catch (const CTLException&) {
      return nullptr;
    }
    for (int i = 0; i < kChunk; ++i) {
      new (&chunk[i]) qvb{};
      list_push(&chunk[i], QVB_FREE);
    }
    // Set after the loop, as constructing the descriptor resets its flags. The first descriptor's
    // address is also that of the allocation.
    chunk[0].flags = QVB_CHUNK_START;
  }
  qvb* d = g.lists[QVB_FREE];
  list_remove(d);
  return d;
}

// The descriptor must already be out of its list, because list_push overwrites its links.
void return_descriptor(qvb* d) {
  clear_descriptor(d);
  list_push(d, QVB_FREE);
}

// --- memory and disk -------------------------------------------------------

// A block's owner may have poisoned parts of it (a named heap's free
// blocks); the memory's next owner must not inherit that.
void drop_memory(qvb* d) {
  if (!d->mem) return;
  asan_unpoison(g.base + d->mem->offset, static_cast<std::size_t>(d->mem->length));
  plat::vmDecommit(g.base + d->mem->offset, static_cast<std::size_t>(d->mem->length));
  // Freed last: the calls above still read the offset and length from the extent.
  genalloc_free(&g.mempool, d->mem);
  d->mem = nullptr;
}

// Must be called when the memory's contents change, since make_room takes an existing copy as
// current and does not write again.
void drop_disk_copy(qvb* d) {
  if (!d->disk) return;
  genalloc_free(&g.diskpool, d->disk);
  d->disk = nullptr;
}

// Positioned I/O has no separate seek; an offset the file cannot take is the
// seek failure.
bool offset_error(int e) { return e == EINVAL || e == EOVERFLOW || e == ESPIPE; }

// Moves size bytes between memory and the scratch file at offset in pieces,
// through pread or pwrite; 0, or failure (the seek failure for an offset the
// file cannot take).
template <typename Byte, typename Transfer>
int transfer(Byte* at, std::size_t size, long offset, Transfer io, int failure) {
  // Without an open scratch file, as after close_scratch, each transfer fails at once.
  if (g.fd < 0) return failure;
  while (size > 0) {
    std::size_t piece = std::min(size, kPiece);
    ssize_t n = io(g.fd, at, piece, offset);
    // An interrupted call moved nothing and is repeated with the same piece.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && offset_error(errno)) return QVM_SEEK_FAILURE;
    // Zero bytes, such as a read at the end of the file, count as failure; going on would loop
    // forever.
    if (n <= 0) return failure;
    // A short transfer is no error: the loop goes on from where it stopped.
    at += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

int write_out(const char* from, std::size_t size, long offset) {
  return transfer(from, size, offset, ::pwrite, QVM_WRITE_FAILURE);
}

int read_in(char* to, std::size_t size, long offset) {
  return transfer(to, size, offset, ::pread, QVM_READ_FAILURE);
}

long largest_free() { return g.mempool.maxfree ? g.mempool.maxfree->length : 0; }

// Pages out unlocked blocks, oldest release first: until an extent of size
// bytes is free (size 0: all of them), or, when forced, exactly one more.
// Returns the number paged out, -1 when a disk failure stopped it.
int make_room(std::size_t size, bool force) {
  int paged = 0;
  bool shown = false;
  int result = 0;
  for (;;) {
    // A forced call ends after one block, whatever room that makes. Free space in total is not
    // enough for the other case: a single extent must hold the whole size.
    bool need = force ? paged == 0 : (size == 0 || largest_free() < static_cast<long>(size));
    if (!need) break;
    qvb* head = g.lists[QVB_UNLOCKED];
    if (!head) {
      // Only a request for a definite size fails when no unlocked block is left; the other two
      // uses just return the count, which may be 0.
      if (size != 0 && !force) {
        g.code = QVM_NO_MEMORY;
        result = -1;
      }
      break;
    }
    // The head was released last, so its predecessor was released first.
    qvb* d = head->prev;
    // The contents are given up without a write; a later reclaim returns null and the owner has to
    // produce them again.
    if (d->flags & QVB_DISCARDABLE) {
      list_move(d, QVB_DISCARDED);
    } else {
      // A block read back earlier and released clean still has its copy in the file, so its memory
      // can go without another write.
      if (!d->disk) {
        genalloc_map* extent = nullptr;
        long want = static_cast<long>(d->size);
        // When the disk pool has no fitting extent it is extended by the block's size and asked
        // once more.
        if (genalloc_alloc(&g.diskpool, &extent, want) != 0 &&
            (genalloc_extend(&g.diskpool, want) != 0 ||
             genalloc_alloc(&g.diskpool, &extent, want) != 0)) {
          g.code = QVM_NO_DISK;
          result = -1;
          break;
        }
        if (!shown) {
          g.status("Reorganizing memory.  Please wait.", nullptr, nullptr);
          shown = true;
        }
        // Written whole, poisoned parts included; the memory goes after this.
        asan_unpoison(address_of(d), d->size);
        if (write_out(address_of(d), d->size, extent->offset) != 0) {
          // The block stays unlocked with its memory intact; only the disk extent is returned.
          genalloc_free(&g.diskpool, extent);
          g.code = QVM_NO_DISK;
          result = -1;
          break;
        }
        d->disk = extent;
      }
      list_move(d, QVB_ON_DISK);
    }
    // Follows the write, which needed the memory. From here the block has only its disk copy, or
    // nothing when discarded.
    drop_memory(d);
    ++paged;
  }
  if (shown) g.status("", nullptr, nullptr);
  return result < 0 ? -1 : paged;
}

// A large block lies on whole large pages where the pool has the room: its
// extent takes the rest of the last large page. The pages of
// a block that grows are first touched at its old end, and a large page can
// back them only when the whole of it is committed (the pool is reserved
// for large pages); else each 4 kB page there costs a fault of its own.
constexpr std::size_t kAlignedEndsFrom = std::size_t(4) << 20;

// The length that lets an extent end on a large page. With 2 MB pages and a base on such a
// boundary, offset 0 and size 5 MB give 6 MB, while offset 1 MB already ends at 6 MB and stays at
// 5 MB. Smaller blocks keep their own size.
long aligned_length(long offset, std::size_t size) {
  const std::size_t large = plat::vmLargePageSize();
  if (!large || size < kAlignedEndsFrom) return static_cast<long>(size);
  const uintptr_t start = reinterpret_cast<uintptr_t>(g.base) + static_cast<uintptr_t>(offset);
  const uintptr_t end = (start + size + large - 1) / large * large;
  return static_cast<long>(end - start);
}

// Lengthens an extent to end on a large page when that room is free; the
// extent stays as it is otherwise.
void align_end(genalloc_map* extent, std::size_t size) {
  const long length = aligned_length(extent->offset, size);
  if (length > extent->length) (void)genalloc_resize(&g.mempool, extent, length);
}

// Finds and commits an extent of size bytes for d; 0 or -1 with the code set.
int get_memory(qvb* d, std::size_t size, genalloc_map** slot) {
  *slot = nullptr;
  // Locked blocks cannot be moved out, so a request larger than all the rest is refused before
  // anything is paged out for it.
  if (g.mempool.size - g.totals[QVB_LOCKED] < static_cast<long>(size)) {
    g.code = QVM_NO_MEMORY;
    return -1;
  }
  // A zero-byte request still needs an extent; make_room takes 0 to mean
  // "page out everything".
  int room = make_room(std::max<std::size_t>(size, 1), false);
  genalloc_map* extent = nullptr;
  // A large block starts on a large page where one is free: else the large
  // page it starts in is shared with whatever lies before it.
  const std::size_t large = plat::vmLargePageSize();
  if (large && size >= kAlignedEndsFrom)
    (void)genalloc_alloc_aligned(&g.mempool, &extent, static_cast<long>(size), static_cast<long>(large),
                                 static_cast<long>(reinterpret_cast<uintptr_t>(g.base) % large));
  // An aligned place is a preference only: without one, any free extent that fits is taken.
  if (!extent && genalloc_alloc(&g.mempool, &extent, static_cast<long>(size)) != 0) {
    // When no room could be made the code says why; only an extent missing
    // after room was made means the books are wrong.
    if (room < 0) return -1;
    g.fatal("QVM: consistency error in memspace.", d->name, d->auxname);
    g.code = QVM_NO_MEMORY;
    return -1;
  }
  align_end(extent, size);
  // Address space can be free while the system has no memory to back it. Each failure pages out
  // one more block, whose decommit may let the next attempt succeed. The extent's whole length is
  // committed, including what align_end added.
  while (!plat::vmCommit(g.base + extent->offset, static_cast<std::size_t>(extent->length))) {
    int paged = make_room(size, true);
    if (paged <= 0) {
      // 0 means that nothing was left to page out; after -1 make_room has already set the code.
      if (paged == 0) g.code = QVM_NO_VIRTUAL_MEMORY;
      genalloc_free(&g.mempool, extent);
      return -1;
    }
  }
  *slot = extent;
  return 0;
}

void close_scratch() {
  // The name goes while the lock is still held.
  if (!g.path.empty()) unlink(g.path.c_str());
  if (g.fd >= 0) {
    close(g.fd);
    g.fd = -1;
  }
}

// Leaves stale pointers in g, so callers assign a fresh QvmState afterwards. It also serves a
// setup that failed halfway, where base may still be null.
void release_storage() {
  std::vector<qvb*> chunks;
  for (int s = 0; s < kLists; ++s) {
    qvb* head = g.lists[s];
    if (!head) continue;
    qvb* d = head;
    do {
      if (d->mem) asan_unpoison(g.base + d->mem->offset, static_cast<std::size_t>(d->mem->length));
      // Chunks are collected first and freed after the walk, because the rings run through
      // descriptors of different chunks.
      if (d->flags & QVB_CHUNK_START) chunks.push_back(d);
      d = d->next;
    } while (d != head);
  }
  for (qvb* c : chunks) sm_free(c, "qvm_shutdown");
  genalloc_release(&g.mempool);
  genalloc_release(&g.diskpool);
  if (g.base) plat::vmRelease(g.base, g.reserved);
}

// Kept outside g, so a text returned by qvm_setup survives the reset of g; the next call of
// message overwrites it.
char g_message[1024];

const char* message(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_message, sizeof g_message, format, args);
  va_end(args);
  return g_message;
}

// Takes the given directory, else TMPDIR, else /tmp. Backslashes become slashes and trailing
// slashes go, so "\work\" gives "/work"; a lone "/" stays.
std::string scratch_directory(const char* directory) {
  std::string dir = blank(directory) ? "" : directory;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = blank(tmp) ? "/tmp" : tmp;
  }
  std::replace(dir.begin(), dir.end(), '\\', '/');
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The scratch files of processes are named for their process number.
constexpr const char* kScratchPrefix = "qvmwork.";
// INT32_MAX has ten digits; the limit also keeps atoll within its range.
constexpr std::size_t kPidDigitsMax = 10;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
// Closes the file on each way out of the loop body below, which also gives up the lock taken
// there.
struct ScratchDescriptor {
  int fd;
  ~ScratchDescriptor() {
    if (fd >= 0) close(fd);
  }
};

// A process killed while it worked leaves its scratch file behind. Files of
// this user whose process is gone are removed; a file whose owner still
// holds its lock stays (a live process, perhaps on another machine that
// shares the folder, or one that took the number of a dead one).
void remove_abandoned_scratch_files(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return;
  const std::size_t prefix = std::strlen(kScratchPrefix);
  while (const dirent* e = readdir(d.get())) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix, kScratchPrefix) != 0) continue;
    const std::string digits = name.substr(prefix);
    if (digits.empty() || digits.size() > kPidDigitsMax ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const long long pid = std::atoll(digits.c_str());
    // The own number is left to qvm_setup, which removes that name itself. 0 must not reach kill,
    // where it means the whole process group.
    if (pid <= 0 || pid == getpid() || pid > INT32_MAX) continue;
    // Signal 0 sends nothing and only tests for the process. Any error but ESRCH, such as EPERM
    // for another user's process, leaves the file in place.
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = dir + "/" + name;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on something
    // like a FIFO.
    ScratchDescriptor f{open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat st;
    // The checks use the opened descriptor, so they describe the file that was opened, whatever
    // happens to the name meanwhile.
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (flock(f.fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
  }
}

}  // namespace

// Allocating, reallocating and reclaiming reset the code to QVM_OK at their start, so it should be
// read before the next such call.
int qvm_error_code() { return g.code; }
void qvm_set_error_code(int code) { g.code = code; }

const char* qvm_error_text(int code) {
  return code >= 0 && code < kCodes ? kTexts[code] : "unknown error";
}

// An unknown code has severity 0, so qvm_report_error shows nothing for it.
int qvm_error_severity(int code) { return code >= 0 && code < kCodes ? kSeverity[code] : 0; }

// Returns null on success, otherwise a text to show. Steps that fail after the first pool exists
// undo the earlier ones and reset g, so that setup can be tried again.
const char* qvm_setup(std::size_t pool_size, const char* directory, qvm_callback warning,
                      qvm_callback error, qvm_callback fatal, qvm_callback status) {
  if (g.setup) return "Large memory manager: already set up.";
  g = QvmState{};
  g.page = plat::vmPageSize();
  g.warning = warning ? warning : default_warning;
  g.fatal = fatal ? fatal : default_fatal;
  // A missing error callback falls back to the fatal one, and a missing status callback to the
  // warning one.
  g.error = error ? error : g.fatal;
  g.status = status ? status : g.warning;

  long page = static_cast<long>(g.page);
  // Rounded down to whole pages: with 4096-byte pages, 1000000 bytes become 999424.
  g.mempool.size = static_cast<long>(pool_size / g.page * g.page);
  g.mempool.minfrag = g.mempool.atomsize = page;
  if (genalloc_init(&g.mempool) != 0)
    return message("%s; genalloc_init: mempool.size = %ld", "Insufficient memory", g.mempool.size);
  g.diskpool.size = kInitialDiskPool;
  g.diskpool.minfrag = g.diskpool.atomsize = page;
  if (genalloc_init(&g.diskpool) != 0) {
    release_storage();
    g = QvmState{};
    return message("%s; genalloc_init: diskpool.size = %ld", "Insufficient memory",
                   kInitialDiskPool);
  }

  std::size_t request = pool_size;
  void* range = nullptr;
  // Asks for 10 MB less after each refusal, so a wish for 500 MB may end as 490 MB or, at the
  // least, 100 MB.
  while (request >= kMinimumReserve) {
    range = plat::vmReserve(request);
    if (range) break;
    request -= kReserveStep;
  }
  if (!range) {
    release_storage();
    g = QvmState{};
    return message("%s:VirtualAlloc failed to reserve %1zu bytes of address space.\n",
                   "Insufficient memory", pool_size);
  }
  g.base = static_cast<char*>(range);
  g.reserved = request;
  plat::vmAdviseLargePages(range, request);
  if (request < pool_size) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%s", fmt_byte_size(static_cast<uint32_t>(pool_size)));
    error_box_printf("Unable to allocate requested %s, allocated %s", wanted,
                     fmt_byte_size(static_cast<uint32_t>(request)));
    // Extents past the reservation would be committed over whatever else is
    // mapped there, so the pool shrinks to what was reserved.
    long size = static_cast<long>(request / g.page * g.page);
    // The pool is still one single free extent here, so its size, that extent's length and the
    // free total are all there is to correct.
    g.mempool.size = size;
    g.mempool.maps->length = size;
    g.mempool.totfree = size;
  }

  char pid[24];
  std::snprintf(pid, sizeof pid, "%1d", static_cast<int>(getpid()));
  const std::string scratch = scratch_directory(directory);
  remove_abandoned_scratch_files(scratch);
  g.path = scratch + "/" + kScratchPrefix + pid;
  // A dead process with the same number may have left this name, and O_EXCL would then make the
  // open fail.
  unlink(g.path.c_str());
  // Exclusive creation without following links: the scratch directory is
  // usually shared, and the file holds image data.
  g.fd = open(g.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
              S_IRUSR | S_IWUSR);
  if (g.fd < 0) {
    // Copied because the reset of g below clears the path the message needs.
    std::string path = g.path;
    g.path.clear();
    release_storage();
    g = QvmState{};
    return message("%s <%s>", "Unable to open scratch file.", path.c_str());
  }
  // Held while the process lives: the sign that the file is in use.
  flock(g.fd, LOCK_EX | LOCK_NB);
  for (long& t : g.totals) t = 0;
  // Set last, so after any failure above the other functions still treat the manager as not set
  // up.
  g.setup = true;
  return nullptr;
}

// The scratch file goes first, then memory and descriptors; addresses and handles still held by
// callers are invalid afterwards.
void qvm_shutdown() {
  if (!g.setup) return;
  close_scratch();
  release_storage();
  g = QvmState{};
}

bool qvm_is_setup() { return g.setup; }
const char* qvm_scratch_path() { return g.path.c_str(); }

// Returns the address of a new locked block, or null with the code set. The names are for reports
// and for lookups by name; duplicates are not refused.
void* qvm_alloc(const char* name, const char* auxname, std::size_t size) {
  g.code = QVM_OK;
  if (!g.setup) {
    g.code = QVM_NO_MEMORY;
    return nullptr;
  }
  // Until it is pushed below, the descriptor is in no list, so make_room cannot pick it while its
  // memory is being found.
  qvb* d = take_descriptor();
  if (!d) {
    g.code = QVM_NO_MEMORY;
    return nullptr;
  }
  d->size = size;
  d->suballocated = 0;
  copy_name(d->name, name, "noname");
  copy_name(d->auxname, auxname, "noauxname");
  genalloc_map* extent = nullptr;
  if (get_memory(d, size, &extent) != 0) {
    return_descriptor(d);
    return nullptr;
  }
  d->mem = extent;
  list_push(d, QVB_LOCKED);
  return address_of(d);
}

void* qvm_alloc_or_report(const char* name, const char* auxname, std::size_t size) {
  void* p = qvm_alloc(name, auxname, size);
  if (!p) qvm_report_error(name, auxname);
  return p;
}

// Resizes in place when the neighbouring room allows, otherwise moves the block, so callers must
// use the returned address. On failure the old block stays valid at its old address and size.
void* qvm_realloc(void* address, std::size_t new_size) {
  g.code = QVM_OK;
  qvb* d = g.setup ? find_at(QVB_LOCKED, address) : nullptr;
  if (!d) {
    g.code = QVM_BAD_POINTER;
    return nullptr;
  }
  if (d->suballocated) {
    g.code = QVM_REALLOC_SUBALLOCATED;
    return nullptr;
  }
  // The copy in the scratch file has the old size and contents.
  drop_disk_copy(d);
  long old_length = d->mem->length;
  const long wanted = new_size > d->size ? aligned_length(d->mem->offset, new_size) : static_cast<long>(new_size);
  // A growing block first tries for an end on a large page, then for the plain size, and only then
  // moves. A shrinking one has wanted equal to new_size and goes straight to the second call.
  if ((wanted != static_cast<long>(new_size) && genalloc_resize(&g.mempool, d->mem, wanted) == 0) ||
      genalloc_resize(&g.mempool, d->mem, static_cast<long>(new_size)) == 0) {
    long length = d->mem->length;
    char* start = g.base + d->mem->offset;
    if (length > old_length &&
        !plat::vmCommit(start + old_length, static_cast<std::size_t>(length - old_length))) {
      // The added pages could not be committed, so the extent returns to its old length, which is
      // still committed.
      genalloc_resize(&g.mempool, d->mem, old_length);
      g.code = QVM_NO_VIRTUAL_MEMORY;
      return nullptr;
    }
    if (length < old_length) {
      asan_unpoison(start + length, static_cast<std::size_t>(old_length - length));
      plat::vmDecommit(start + length, static_cast<std::size_t>(old_length - length));
    }
  } else {
    genalloc_map* extent = nullptr;
    // The old extent is held until the copy is done, so a move needs room for both at once.
    if (get_memory(d, new_size, &extent) != 0) {
      if (g.code == QVM_OK) g.code = QVM_NO_MEMORY;
      return nullptr;
    }
    // The block's poisoned parts stay poisoned at its new place.
    std::size_t kept = std::min(d->size, new_size);
    asan_poison_map poisoned;
    poisoned.take(address_of(d), kept);
    std::memcpy(g.base + extent->offset, address_of(d), kept);
    poisoned.lay_over(g.base + extent->offset);
    drop_memory(d);
    d->mem = extent;
  }
  // The block stays in the locked list, so the total is corrected here by the difference. From 100
  // to 250 bytes it grows by 150.
  g.totals[QVB_LOCKED] += static_cast<long>(new_size) - static_cast<long>(d->size);
  d->size = new_size;
  return address_of(d);
}

void* qvm_realloc_or_report(void* address, std::size_t new_size) {
  qvb* d = g.setup ? find_at(QVB_LOCKED, address) : nullptr;
  std::string name = d ? d->name : "";
  std::string auxname = d ? d->auxname : "";
  void* p = qvm_realloc(address, new_size);
  if (!p) qvm_report_error(d ? name.c_str() : nullptr, d ? auxname.c_str() : nullptr);
  return p;
}

// Unlocks a block and returns the handle for qvb_reclaim; the address must no longer be used,
// because the block may be paged out at any later request. A nonzero dirty says the contents
// changed: the disk copy is dropped and the block must be written before its memory goes.
qvb* qvm_release(void* address, int dirty) {
  qvb* d = g.setup ? find_at(QVB_LOCKED, address) : nullptr;
  if (!d) {
    g.code = QVM_BAD_POINTER;
    g.error("QVM error:  Release on unallocated pointer.", nullptr, nullptr);
    return nullptr;
  }
  if (d->suballocated) g.error("QVM error:  Release on suballocated block.", d->name, d->auxname);
  if (dirty) {
    d->flags &= static_cast<uint8_t>(~QVB_DISCARDABLE);
    drop_disk_copy(d);
  }
  list_move(d, QVB_UNLOCKED);
  return d;
}

// Locks a released block again and returns its address, which may differ from the one before.
void* qvb_reclaim(qvb* d) {
  g.code = QVM_OK;
  if (!g.setup || !d || d->state == QVB_FREE || d->state > QVB_DISCARDED) {
    g.fatal("QVM error:  Attempt to reclaim invalid handle.", d ? d->name : nullptr,
            d ? d->auxname : nullptr);
    return nullptr;
  }
  switch (d->state) {
    case QVB_LOCKED:
      // Locks are not counted: reclaiming a locked block changes nothing, and one release unlocks
      // it.
      return address_of(d);
    case QVB_DISCARDED:
      // The code stays QVM_OK, which tells a discarded block from a failure. The descriptor
      // remains until qvb_free.
      return nullptr;
    case QVB_ON_DISK: {
      genalloc_map* extent = nullptr;
      if (get_memory(d, d->size, &extent) != 0) return nullptr;
      d->mem = extent;
      // The disk copy is kept after reading, so a clean release lets the block go out again
      // without a write. If the read fails, the block stays in the disk list.
      if (int code = read_in(address_of(d), d->size, d->disk->offset); code != 0) {
        drop_memory(d);
        g.code = code;
        return nullptr;
      }
      break;
    }
    // An unlocked block still has its memory in place and only changes lists.
    default:
      break;
  }
  list_move(d, QVB_LOCKED);
  return address_of(d);
}

void* qvb_reclaim_or_report(qvb* d) {
  void* p = qvb_reclaim(d);
  // For a discarded block the code is QVM_OK with severity 0, so no message appears.
  if (!p && d && d->state != QVB_FREE) qvm_report_error(d->name, d->auxname);
  return p;
}

int qvb_free(qvb* d) {
  if (!d) return -1;
  if (d->state == QVB_FREE || d->state > QVB_DISCARDED) {
    g.error("QVM error:  consistency error in free.", d->name, d->auxname);
    return -1;
  }
  // First, while state and size are intact: both are needed to correct the totals, and
  // return_descriptor clears them.
  list_remove(d);
  drop_disk_copy(d);
  drop_memory(d);
  return_descriptor(d);
  return 0;
}

int qvm_free(void* address) {
  if (g.setup) {
    if (qvb* d = find_at(QVB_LOCKED, address)) return qvb_free(d);
    // An unlocked block is freed as well, but reported as an error with the result -1.
    if (qvb* d = find_at(QVB_UNLOCKED, address)) {
      char name[41], auxname[41];
      // Freeing clears the descriptor, so the names are saved for the report. It comes last, as
      // the callback may end the program.
      std::memcpy(name, d->name, sizeof name);
      std::memcpy(auxname, d->auxname, sizeof auxname);
      qvb_free(d);
      g.error("QVM error:  Free on unlocked pointer.", name, auxname);
      return -1;
    }
  }
  g.error("QVM error:  Free on unallocated pointer.", nullptr, nullptr);
  return -1;
}

namespace {
bool matches(const qvb* d, const char* name, const char* auxname) {
  return (blank(name) || std::strncmp(d->name, name, 40) == 0) &&
         (blank(auxname) || std::strncmp(d->auxname, auxname, 40) == 0);
}
// Locked blocks come first and those on disk last, so a match in memory is preferred to one that
// must be read. Discarded blocks are not searched.
const uint8_t kSearchOrder[] = {QVB_LOCKED, QVB_UNLOCKED, QVB_ON_DISK};
}  // namespace

// A blank name or auxname matches everything; with both blank, all locked, unlocked and paged-out
// blocks are freed. Returns the number freed.
int qvm_free_by_name(const char* name, const char* auxname) {
  if (!g.setup) return 0;
  std::vector<qvb*> found;
  for (uint8_t s : kSearchOrder) {
    qvb* head = g.lists[s];
    if (!head) continue;
    qvb* d = head;
    do {
      if (matches(d, name, auxname)) found.push_back(d);
      d = d->next;
    } while (d != head);
  }
  // Freed after the search, since freeing takes descriptors out of the rings being walked.
  for (qvb* d : found) qvb_free(d);
  return static_cast<int>(found.size());
}

void* qvm_find_and_lock(const char* name, const char* auxname) {
  if (!g.setup) return nullptr;
  for (uint8_t s : kSearchOrder)
    if (qvb* d = list_find(s, [&](qvb* b) { return matches(b, name, auxname); }))
      return qvb_reclaim_or_report(d);
  return nullptr;
}

qvb* qvb_handle(void* address) {
  if (qvb* d = g.setup ? find_at(QVB_LOCKED, address) : nullptr) return d;
  g.fatal("QVM error: reference to unallocated buffer.", nullptr, nullptr);
  return nullptr;
}

// Takes effect when make_room next needs the block's memory. A release with dirty set clears the
// mark, so it has to be set after such a release.
void qvb_set_discardable(qvb* d, int on) {
  if (!d) return;
  if (on)
    d->flags |= QVB_DISCARDABLE;
  else
    d->flags &= static_cast<uint8_t>(~QVB_DISCARDABLE);
}

int qvb_is_discardable(const qvb* d) { return d && (d->flags & QVB_DISCARDABLE) ? 1 : 0; }

// Cuts pieces from the front of a locked block, one after another; they cannot be freed singly and
// live as long as the block. qvm_realloc refuses a block cut up this way.
void* qvb_suballoc(qvb* d, std::size_t size) {
  if (!d || d->state != QVB_LOCKED) {
    g.error("QVM error: Suballocation on unlocked block.", d ? d->name : nullptr,
            d ? d->auxname : nullptr);
    return nullptr;
  }
  std::size_t n = qvm_round8(size);
  // Comparing n with the size first keeps the subtraction from wrapping. With size 100 and 96
  // used, a request for 5 rounds to 8, and 96 > 92 refuses it.
  if (n > d->size || d->suballocated > d->size - n) {
    g.error("QVM error: Suballocation outside available space.", d->name, d->auxname);
    return nullptr;
  }
  char* p = address_of(d) + d->suballocated;
  d->suballocated += n;
  return p;
}

// The next multiple of 8: 13 becomes 16, and 16 stays 16.
std::size_t qvm_round8(std::size_t size) { return (size + 7) & ~static_cast<std::size_t>(7); }

// Turns the current code into a callback chosen by its severity; QVM_OK produces nothing.
void qvm_report_error(const char* name, const char* auxname) {
  int severity = qvm_error_severity(g.code);
  if (severity == 0) return;
  char text[1024];
  std::snprintf(text, sizeof text, "Large Memory Manager:\n\n%s", qvm_error_text(g.code));
  switch (severity) {
    case 1:
      g.warning(text, name, auxname);
      break;
    case 2:
      g.error(text, name, auxname);
      break;
    default:
      // The program ends after a fatal report; a scratch file left behind
      // would only hold pages nobody can claim again.
      close_scratch();
      g.fatal(text, name, auxname);
      break;
  }
}

namespace {

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

void stats_section(std::string& out, const char* title, uint8_t state) {
  out += title;
  qvb* head = g.lists[state];
  if (!head) return;
  qvb* d = head;
  do {
    char offset[24], size[24];
    // For blocks in memory the offset is within the pool, for paged-out ones within the scratch
    // file.
    const genalloc_map* extent = d->mem ? d->mem : d->disk;
    std::snprintf(offset, sizeof offset, "%1ld", extent ? extent->offset : 0L);
    std::snprintf(size, sizeof size, "%1zu", d->size);
    append(out, "%-15.15s   %-15.15s   %-10.10s  %-10.10s\n", d->name, d->auxname, offset, size);
    d = d->next;
  } while (d != head);
}

// Paged-out blocks show their disk extent under Map and 0 under Buffer.
void dump_list(FILE* stream, const char* title, uint8_t state) {
  std::fputs(title, stream);
  qvb* head = g.lists[state];
  if (!head) return;
  qvb* d = head;
  do {
    std::fprintf(stream, "Type: %1d %s; %s;\n", d->state, d->name, d->auxname);
    std::fprintf(stream, "Qv: %8lX  Prev: %8lX  Next: %8lX\n", reinterpret_cast<unsigned long>(d),
                 reinterpret_cast<unsigned long>(d->prev),
                 reinterpret_cast<unsigned long>(d->next));
    std::fprintf(stream, "Map: %8lX  Buffer: %1ld  Usize: %1zu\n\n",
                 reinterpret_cast<unsigned long>(d->mem ? d->mem : d->disk),
                 reinterpret_cast<long>(address_of(d)), d->size);
    d = d->next;
  } while (d != head);
}

}  // namespace

// Text beyond size - 1 characters is cut, and the result is terminated in any case. Discarded
// blocks are not listed.
void qvm_stats_text(char* buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  std::string out = "\nVirtual Memory\n";
  append(out, "Size %7ld,  Active %7ld,  Inactive %7ld,  Disk %7ld\n\n", g.mempool.size,
         g.totals[QVB_LOCKED], g.totals[QVB_UNLOCKED], g.totals[QVB_ON_DISK]);
  append(out, "%-15.15s   %-15.15s   %-10.10s  %-10.10s\n", "Name", "Auxname", "Offset", "Size");
  stats_section(out, "\nActive Blocks\n", QVB_LOCKED);
  stats_section(out, "\nInactive Blocks\n", QVB_UNLOCKED);
  stats_section(out, "\nDisk Blocks\n", QVB_ON_DISK);
  std::size_t n = std::min(out.size(), size - 1);
  std::memcpy(buffer, out.data(), n);
  buffer[n] = '\0';
}

int qvm_dump(FILE* stream, const char* name, const char* auxname) {
  // No open scratch file means the manager is not set up or has been closed.
  if (g.fd < 0) return -1;
  if (name && auxname) std::fprintf(stream, "\nActive Call:  %s, %s\n", name, auxname);
  std::fputs("\nQVM's perspective.\n", stream);
  // Spare counts unused descriptors, while the other three figures are bytes.
  std::fprintf(stream, "Spare = %1ld;  Disk = %1ld\n", g.totals[QVB_FREE], g.totals[QVB_ON_DISK]);
  std::fprintf(stream, "Unlock = %1ld;  Lock = %1ld\n", g.totals[QVB_UNLOCKED],
               g.totals[QVB_LOCKED]);
  dump_list(stream, "\nDisk Qbufs\n", QVB_ON_DISK);
  dump_list(stream, "\nUnlocked Qbufs\n", QVB_UNLOCKED);
  dump_list(stream, "\nLocked Qbufs\n", QVB_LOCKED);
  std::fputs("\n\nGenalloc's memory.\n", stream);
  genalloc_dump(stream, &g.mempool);
  std::fputs("\n\nGenalloc's disk.\n", stream);
  genalloc_dump(stream, &g.diskpool);
  return 0;
}

qvm_totals qvm_get_totals() {
  return {g.totals[QVB_FREE], g.totals[QVB_ON_DISK], g.totals[QVB_UNLOCKED],
          g.totals[QVB_LOCKED], g.totals[QVB_DISCARDED]};
}

// May be less than the size asked for, after rounding to pages or a smaller reservation.
long qvm_pool_size() { return g.mempool.size; }
