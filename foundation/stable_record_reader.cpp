// Reading a record block into fresh storage: the statistics, the record
// sets converted field by field from the file's layout to the program's, and
// the translation of stored pointers; and the dictionary read from a file.
// Declarations: stable_records.h (the reader and sf_read_segsub) and
// SFB_Handle::mReadRecords, mReadDictionary in stable_file.h.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/flat_table.h"
#include "foundation/large_memory.h"
#include "foundation/named_heap.h"
#include "foundation/small_memory.h"
#include "foundation/stable_dictionary.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_file_memory.h"

namespace {

// The reader's window over a stream; a read at least this long goes
// straight to its storage.
constexpr std::size_t kWindowSize = 16 * 1024;
// A record set larger than this is refused rather than allocated.
constexpr uint64_t kMaxSetBytes = 0x40000000u;

}  // namespace

// A bounded view of one block, over a stream or a memory image, with a window so that small reads
// seldom reach the stream. pos, windowAt and limit count from the start of the block, not of the
// file; base is added only when seeking. No read passes limit, whatever follows the block in the
// file.
struct sf_reader_context {
  // Borrowed, as image is: deleting the context closes or frees neither.
  FILE* stream = nullptr;
  long base = 0;
  const uint8_t* image = nullptr;
  uint64_t limit = 0;
  bool swap = false;
  // The errno kept from a failed seek or an empty read. Callers use it to tell a broken stream
  // from a block that is merely short.
  int error = 0;
  // The window: bytes [windowAt, windowAt + window.size()) of the block.
  std::vector<uint8_t> window;
  uint64_t windowAt = 0;
  uint64_t pos = 0;

  // Whether the n bytes at the position lie in the window and the block.
  bool inWindow(std::size_t n) const {
    // The order of the tests keeps the unsigned subtractions from wrapping: pos is known to lie
    // between the window's start and end before the remainder is taken. The last test stops the
    // window from serving bytes once pos has been moved past limit.
    return !image && pos >= windowAt && pos - windowAt <= window.size() && n <= window.size() - (pos - windowAt) &&
           n <= limit - std::min(limit, pos);
  }

  // Copies up to n bytes at the position; fewer at the end of the block or
  // on a failed read (error keeps its errno).
  std::size_t read(void* dst, std::size_t n) {
    // Most reads are a preamble or a record within the window: that test
    // and copy are inlined where the reader calls, the rest is not.
    if (inWindow(n)) {
      std::memcpy(dst, window.data() + (pos - windowAt), n);
      pos += n;
      return n;
    }
    return refill(dst, n);
  }

  // A read beyond the window (or from a memory image).
  [[gnu::noinline]] std::size_t refill(void* dst, std::size_t n) {
    if (pos >= limit) return 0;
    // With limit 100 and pos 90, a request for 20 bytes is cut to 10.
    n = std::size_t(std::min<uint64_t>(n, limit - pos));
    if (image) {
      std::memcpy(dst, image + pos, n);
      pos += n;
      return n;
    }
    uint8_t* d = static_cast<uint8_t*>(dst);
    std::size_t done = 0;
    // Drains the window first, then reads a long remainder straight into dst or loads the next
    // window. In a long block with a full window at 0, pos 16000 and n 1000, the first pass copies
    // 384 bytes, the second loads the window from 16384 and the third copies the other 616.
    while (done < n) {
      if (pos >= windowAt && pos < windowAt + window.size()) {
        std::size_t k = std::min<std::size_t>(n - done, std::size_t(windowAt + window.size() - pos));
        std::memcpy(d + done, window.data() + (pos - windowAt), k);
        done += k;
        pos += k;
        continue;
      }
      if (n - done >= kWindowSize) {
        // The stream's own position is not relied on, because seek, skip and copies from the
        // window move pos without moving the stream.
        if (std::fseek(stream, base + long(pos), SEEK_SET) != 0) {
          error = errno;
          break;
        }
        std::size_t k = std::fread(d + done, 1, n - done, stream);
        done += k;
        pos += k;
        window.clear();
        if (k == 0) {
          error = errno;
          break;
        }
        continue;
      }
      // The window ends at limit at the latest, so it holds bytes of this block alone.
      std::size_t want = std::size_t(std::min<uint64_t>(kWindowSize, limit - pos));
      window.resize(want);
      if (std::fseek(stream, base + long(pos), SEEK_SET) != 0) {
        error = errno;
        window.clear();
        break;
      }
      std::size_t k = std::fread(window.data(), 1, want, stream);
      // Shrunk to what arrived, so that bytes the stream did not deliver are not served.
      window.resize(k);
      windowAt = pos;
      if (k == 0) {
        error = errno;
        break;
      }
    }
    return done;
  }
  // The next n bytes where they lie in the window, or copied into spare
  // (of at least n bytes) when they do not; null on a short read.
  const uint8_t* view(std::size_t n, uint8_t* spare) {
    if (inWindow(n)) {
      // Points into the window without copying, so the bytes hold only until the next read.
      // readSets converts one record before it asks for the next.
      const uint8_t* at = window.data() + (pos - windowAt);
      pos += n;
      return at;
    }
    return refill(spare, n) == n ? spare : nullptr;
  }
  // Needs no range check, since a read past limit returns 0 bytes. The window is kept, so going
  // back into it costs no new read.
  void seek(uint64_t to) { pos = to; }
  bool skip(uint64_t n) {
    if (pos + n > limit) {
      // Parks the position at the end, so the next read comes up short.
      pos = limit;
      return false;
    }
    pos += n;
    return true;
  }
};

sf_reader sf_reader_open_stream(FILE* stream, long offset, uint32_t limit, bool swap) {
  sf_reader c(new sf_reader_context);
  c->stream = stream;
  c->base = offset;
  c->limit = limit;
  c->swap = swap;
  return c;
}

// swap stays false, so an image is read without reversing bytes.
sf_reader sf_reader_open_memory(const uint8_t* image, std::size_t size) {
  sf_reader c(new sf_reader_context);
  c->image = image;
  c->limit = size;
  return c;
}

void sf_reader_closer::operator()(sf_reader_context* c) const { delete c; }

int sf_reader_error(const sf_reader_context* c) { return c ? c->error : 0; }

namespace {

using namespace byte_order;
using namespace sf_detail;

void* defaultAllocate(uint32_t bytes, int, sf_statistics*, void*) {
  // An empty set still asks for a byte, because readSets takes a null result for a refusal.
  return sm_alloc(bytes ? bytes : 1, "HA");
}

// Carries one read through three steps in a fixed order. readStatistics sizes the translation
// tables, readSets allocates and converts each set and enters its old id and new address there,
// and translate replaces the ids waiting in pointer slots by addresses. A pointer may name a set
// that comes later in the file, so no slot is resolved until the sets are in.
class Reader {
 public:
  // Asked once: a read is traced whole or not at all.
  const bool trace = sf_read_trace();
  sf_reader_context* ctx;
  // Both dictionaries are borrowed. Plans and set types keep pointers into them, so neither may
  // move or be freed during the read.
  Dictionary* fileDict;
  Dictionary* progDict;
  bool swap;
  sf_statistics stats;
  std::vector<sf_stat_entry> entries;
  std::unordered_map<int, sf_stat_entry*> byType;
  // One block for all translation tables: the singles of every type first, then the multiples of
  // every type.
  SFB_ScratchBlock translations;
  std::vector<uint8_t> scratch;
  // How the records of one file type are read as one program type, worked
  // out once per pair: one file type may be read as different program types
  // (embedded in one record, stored alone in another set).
  struct PairPlan;
  // One field that both types have, matched by its id. convertRecord tries the ways in this order:
  // embedded record, whole copy, ids, and last value by value.
  struct ConvertStep {
    const Field* file;
    Field* program;
    uint32_t elements;  // min(file count, program count)
    // An embedded record read as an embedded record.
    const Record* fileSub = nullptr;
    PairPlan* sub = nullptr;
    // Values whose stored bytes are the program's (same kind and size, no
    // swap): copied as one piece.
    bool copy = false;
    // Pointers or texts stored as 32-bit object ids, each put in its slot
    // for the translation.
    bool ids = false;
  };
  // A program field whose slots hold ids after the conversion, or an embedded record that contains
  // such fields.
  struct SlotStep {
    Field* program;
    uint32_t elements;
    PairPlan* sub = nullptr;  // an embedded record with pointers
    bool text = false;        // an SF_string field: looks up type 16
    int type = 0;             // the pointer type looked up
    // Null when the statistics do not list the type; lookup then fails and the slot becomes null.
    sf_stat_entry* target = nullptr;
    // Where in the target's singles the next id is looked for first: a
    // field's pointers mostly name sets in the order they were written.
    uint32_t nextSingle = 0;
  };
  struct PairPlan {
    const Record* file;
    Record* program;
    std::vector<const Field*> defaults;
    std::vector<ConvertStep> converts;
    std::vector<SlotStep> slots;
    bool slotsPlanned = false;
  };
  struct TypePair {
    const Record* file;
    const Record* program;
    bool operator==(const TypePair& o) const { return file == o.file && program == o.program; }
  };
  struct TypePairHash {
    std::size_t operator()(const TypePair& p) const {
      return std::hash<const void*>()(p.file) * 31 + std::hash<const void*>()(p.program);
    }
  };
  // Node-based, so that a plan keeps its address while others are added.
  std::unordered_map<TypePair, PairPlan, TypePairHash> plans;

  // The kinds whose stored bytes can serve as the program's when size and byte order agree.
  // Pointers and SF_string are left out, because the file holds 32-bit ids where the program has
  // full pointers.
  static bool copiedAsStored(int kind) {
    switch (kind) {
      case SF_sbyte:
      case SF_ubyte:
      case SF_sshort:
      case SF_ushort:
      case SF_slong:
      case SF_ulong:
      case SF_slong_8:
      case SF_ulong_8:
      case SF_float:
      case SF_double:
      case SF_real_16:
      case SF_complex:
      case SF_complex_double:
      case SF_complex_32:
      case SF_string_data:
      case SF_offset:
      case SF_shared_offset: return true;
      default: return false;
    }
  }

  PairPlan& planFor(const Record* fr, Record* pr) {
    auto [it, added] = plans.try_emplace(TypePair{fr, pr});
    PairPlan& p = it->second;
    // A pair met again is returned as it stands, even while an outer call is still filling it, so
    // planning embedded records comes to an end.
    if (!added) return p;
    p.file = fr;
    p.program = pr;
    // Gathered from the program's type alone, so a field that the file never had still gets its
    // default.
    for (uint16_t i = 0; i < pr->nfields; ++i)
      if (pr->fields[i].def) p.defaults.push_back(&pr->fields[i]);
    for (uint16_t i = 0; i < fr->nfields; ++i) {
      const Field& ff = fr->fields[i];
      // A damaged dictionary may give two of its fields one id: only the
      // first fills the program's field, the one the pointer translation
      // reads, so a number is never left in a pointer's place.
      if (fileFieldFor(fr, ff.ID) != &ff) continue;
      Field* pf = sf_find_field(pr, ff.ID);
      if (!pf) continue;
      assert(pf >= pr->fields && pf < pr->fields + pr->nfields &&
             "a file field maps to a field of the program type being read");
      // A file array of 4 read into a program array of 3 converts 3 elements and drops the last.
      ConvertStep c{&ff, pf, std::min(ff.count, pf->count)};
      if (ff.type >= SF_KINDS) {
        const Record* fsub = sf_find_record(fileDict, ff.type);
        // If either side is no known record, sub stays null and convertRecord leaves the field at
        // its default or zero.
        Record* psub = pf->type >= SF_KINDS ? sf_find_record(progDict, pf->type) : nullptr;
        if (fsub && psub) {
          c.fileSub = fsub;
          c.sub = &planFor(fsub, psub);
        }
      } else {
        // One memcpy can cover the whole array only when the elements lie equally far apart on
        // both sides, hence the test of the sizes.
        c.copy = !swap && pf->type == ff.type && copiedAsStored(pf->type) && pf->size == ff.file_size &&
                 pf->size > 0;
        // convertRecord writes a full uintptr_t per element, so the slot must be at least that
        // wide.
        c.ids = (pf->type == SF_string || pf->type == SF_pointer || pf->type == SF_shared_pointer) &&
                isPointerKind(ff.type) && pf->size >= sizeof(uintptr_t);
      }
      p.converts.push_back(c);
    }
    return p;
  }

  // The pointer slots of the pair, looked up once the statistics are known.
  PairPlan& slotsOf(PairPlan& p) {
    if (p.slotsPlanned) return p;
    // Set before the fields are walked, so a pair reached again from inside its own planning
    // returns at once.
    p.slotsPlanned = true;
    const Record* fr = p.file;
    Record* pr = p.program;
    for (uint16_t i = 0; i < pr->nfields; ++i) {
      Field& pf = pr->fields[i];
      const Field* ff = fileFieldFor(fr, pf.ID);
      // A pointer the file lacks gets no step. It holds its default or null, and translating it as
      // an id would overwrite a default address with null.
      if (!ff) continue;
      SlotStep step{&pf, std::min(ff->count, pf.count)};
      if (pf.type >= SF_KINDS) {
        Record* psub = sf_find_record(progDict, pf.type);
        const Record* fsub = ff->type >= SF_KINDS ? sf_find_record(fileDict, ff->type) : nullptr;
        if (!psub || !fsub || !needsWalk(psub)) continue;
        step.sub = &slotsOf(planFor(fsub, psub));
      } else if (pf.type == SF_string && isPointerKind(ff->type)) {
        step.text = true;
        step.type = SF_string_data;
        step.target = entryFor(SF_string_data);
      } else if ((pf.type == SF_pointer || pf.type == SF_shared_pointer) && isPointerKind(ff->type)) {
        step.type = pf.pointer_type;
        step.target = entryFor(pf.pointer_type);
      } else {
        continue;
      }
      p.slots.push_back(step);
    }
    return p;
  }

  static const Field* fileFieldFor(const Record* fr, int id) {
    for (uint16_t i = 0; i < fr->nfields; ++i)
      if (fr->fields[i].ID == id) return &fr->fields[i];
    return nullptr;
  }

  // Converts one value from file kind fk to program kind pk. A pair of kinds without a rule leaves
  // dst untouched, so the field keeps the default or zero that convertRecord put there; many such
  // pairs are also logged.
  void convertValue(int pk, uint8_t* dst, uint32_t psize, int fk, const uint8_t* src,
                    uint32_t fsize) {
    auto s16 = [&] { return int16_t(get16(src, swap)); };
    auto u16 = [&] { return get16(src, swap); };
    auto u32 = [&] { return get32(src, swap); };
    auto f32 = [&] {
      // Put in order as an integer first; the bits become a float only once they are in the
      // program's byte order.
      uint32_t v = u32();
      float f;
      std::memcpy(&f, &v, 4);
      return f;
    };
    bool from16 = fk == SF_sshort || fk == SF_ushort;
    bool from32 = fk == SF_slong || fk == SF_ulong || fk == SF_offset || fk == SF_shared_offset;
    bool from64 = fk == SF_slong_8 || fk == SF_ulong_8;
    switch (pk) {
      case SF_none:
      case SF_sbyte:
      case SF_ubyte:
      case SF_string_data:
      case SF_real_16:
      case SF_complex_32:
      case SF_offset:
      case SF_shared_offset:
        // Raw bytes, cut to the shorter side and not swapped.
        std::memcpy(dst, src, std::min(psize, fsize));
        return;
      case SF_complex:
      case SF_complex_double:
        if (fk == pk) {
          // The two parts are swapped one by one: reversing all 8 bytes of an SF_complex at once
          // would also exchange the parts.
          uint32_t part = pk == SF_complex ? 4 : 8;
          for (uint32_t i = 0; i < 2; ++i) {
            if (part == 4) {
              uint32_t v = get32(src + 4 * i, swap);
              std::memcpy(dst + 4 * i, &v, 4);
            } else {
              uint64_t v = get64(src + 8 * i, swap);
              std::memcpy(dst + 8 * i, &v, 8);
            }
          }
        } else {
          std::memcpy(dst, src, std::min(psize, fsize));
        }
        return;
      case SF_sshort:
      case SF_ushort: {
        uint16_t v;
        // Wider integers keep their low 16 bits, so 70000 becomes 4464. Floats are rounded by
        // lrint rather than cut, so 2.7 becomes 3.
        if (from16) v = u16();
        else if (from32) v = uint16_t(u32());
        else if (fk == SF_float) v = uint16_t(int32_t(std::lrint(f32())));
        else {
          log_puts("Unsupported conversion in sfx_short().\n");
          return;
        }
        std::memcpy(dst, &v, 2);
        return;
      }
      case SF_slong: {
        uint32_t v;
        // Widening keeps the sign: stored bits 0xFFFF give -1 as SF_sshort and 65535 as SF_ushort.
        if (fk == SF_sshort) v = uint32_t(int32_t(s16()));
        else if (fk == SF_ushort) v = u16();
        else if (from32) v = u32();
        else {
          log_puts("Unsupported conversion in sfx_ulong().\n");
          return;
        }
        std::memcpy(dst, &v, 4);
        return;
      }
      case SF_ulong: {
        uint32_t v;
        if (fk == SF_ubyte) v = src[0];
        else if (from16) v = u16();
        else if (from32) v = u32();
        else if (fk == SF_float) v = uint32_t(std::llrint(f32()));
        else {
          log_printf("%s(): Unsupported conversion. from_type %d  from_format %d.\n",
                     dbg_default_tag, fk, swap ? SFB_ORDER_MOTOROLA : SFB_ORDER_INTEL);
          return;
        }
        std::memcpy(dst, &v, 4);
        return;
      }
      case SF_slong_8: {
        uint64_t v;
        // The signed cast comes before the widening: 0xFFFFFFFF gives -1 as SF_slong, but
        // 4294967295 as SF_ulong.
        if (fk == SF_slong) v = uint64_t(int64_t(int32_t(u32())));
        else if (fk == SF_ulong) v = u32();
        else if (from64) v = get64(src, swap);
        else if (from16) return;
        else {
          log_puts("Unsupported conversion in sfx_ulong().\n");
          return;
        }
        std::memcpy(dst, &v, 8);
        return;
      }
      case SF_ulong_8: {
        uint64_t v;
        if (fk < SF_sshort || fk > SF_float) {
          log_printf("%s(): Unsupported conversion. from_type %d  from_format %d.\n",
                     dbg_default_tag, fk, swap ? SFB_ORDER_MOTOROLA : SFB_ORDER_INTEL);
          return;
        }
        if (fk == SF_slong || fk == SF_ulong) v = u32();
        else if (from64) v = get64(src, swap);
        else return;
        std::memcpy(dst, &v, 8);
        return;
      }
      case SF_float: {
        float v;
        if (fk == SF_sshort) v = float(s16());
        else if (fk == SF_ushort) v = float(u16());
        else if (fk == SF_float) v = f32();
        else {
          log_puts("Unsupported conversion in sfx_float().\n");
          return;
        }
        std::memcpy(dst, &v, 4);
        return;
      }
      case SF_double: {
        if (fk != SF_double) {
          log_puts("Unsupported conversion in sfx_double().\n");
          return;
        }
        uint64_t v = get64(src, swap);
        std::memcpy(dst, &v, 8);
        return;
      }
      case SF_string:
      case SF_pointer:
      case SF_shared_pointer: {
        // A plain number in the file must not end up where the program expects an address.
        if (!isPointerKind(fk)) return;
        // The stored 32-bit object id waits in the slot for the translation.
        uintptr_t v = u32();
        std::memcpy(dst, &v, sizeof v);
        return;
      }
      default: return;
    }
  }

  // cleared: the record's storage is all zero bits already.
  void convertRecord(PairPlan& p, const uint8_t* src, uint8_t* dst, bool cleared) {
    // Defaults go in first, so file values overwrite them and gaps keep them. For a program array
    // of 4 with a default and a file array of 2, elements 0 and 1 come from the file and 2 and 3
    // keep the default.
    for (const Field* f : p.defaults)
      for (uint32_t k = 0; k < f->count; ++k) std::memcpy(dst + f->offset + uint64_t(k) * f->size, f->def, f->size);
    for (const ConvertStep& c : p.converts) {
      const Field& ff = *c.file;
      const Field* pf = c.program;
      // Needed where the storage was not cleared, as for types flagged SF_REC_CONSTRUCTED:
      // elements beyond the file's count would otherwise keep what was there before. A field with
      // a default is left out, or the wipe would undo the loop above.
      if (!pf->def && !cleared) std::memset(dst + pf->offset, 0, std::size_t(pf->size) * pf->count);
      if (ff.type >= SF_KINDS) {
        if (!c.sub) continue;
        // A default written over the embedded record means its bytes are no longer zero, so
        // cleared is passed down as false in that case.
        for (uint32_t k = 0; k < c.elements; ++k)
          convertRecord(*c.sub, src + ff.offset + uint64_t(k) * c.fileSub->size,
                        dst + pf->offset + uint64_t(k) * c.sub->program->size, cleared && !pf->def);
      } else if (c.copy) {
        std::memcpy(dst + pf->offset, src + ff.offset, std::size_t(pf->size) * c.elements);
      } else if (c.ids) {
        for (uint32_t k = 0; k < c.elements; ++k) {
          // The steps differ on the two sides: ids lie file_size apart in the file, slots pf->size
          // apart in memory.
          const uintptr_t v = get32(src + ff.offset + uint64_t(k) * ff.file_size, swap);
          std::memcpy(dst + pf->offset + uint64_t(k) * pf->size, &v, sizeof v);
        }
      } else if (pf->type < SF_KINDS) {
        for (uint32_t k = 0; k < c.elements; ++k)
          convertValue(pf->type, dst + pf->offset + uint64_t(k) * pf->size, pf->size, ff.type,
                       src + ff.offset + uint64_t(k) * ff.file_size, ff.file_size);
      }
    }
  }

  // Whether the records can be read as they lie: the file layout of the
  // program's own type, in this byte order.
  bool sameLayout(const Record* fr, const Record* pr) const {
    // A descriptor shared by both sides leaves no second layout to compare; only the byte order
    // and its own flag matter.
    if (fr == pr) return !swap && pr->same_layout;
    if (swap || !pr->same_layout || fr->size != pr->size || fr->nfields != pr->nfields)
      return false;
    for (uint16_t i = 0; i < fr->nfields; ++i) {
      const Field& a = fr->fields[i];
      const Field& b = pr->fields[i];
      // Fields are compared by position, so the same fields in another order do not pass. Embedded
      // records are turned down even when they look equal, since their inner fields are not
      // compared here.
      if (a.ID != b.ID || a.type != b.type || a.count != b.count ||
          uint32_t(a.offset) != b.file_offset || a.type >= SF_KINDS)
        return false;
    }
    return true;
  }

  // What the reading of a set needs of its type, looked up once per type.
  struct SetType {
    Record* file = nullptr;
    Record* program = nullptr;
    sf_stat_entry* entry = nullptr;
    // Null when either dictionary lacks the type; readSets refuses or skips such a set before it
    // would use the plan.
    PairPlan* plan = nullptr;
    bool sameLayout = false;
  };
  std::vector<SetType> setTypes;
  FlatTable<int64_t, uint32_t, FlatIntegerHash> setTypeIndex;

  // The two types met last, by their index in setTypes: the sets of a
  // block mostly alternate between two types (a record and its text).
  int recentType[2] = {-1, -1};
  uint32_t recentIndex[2] = {0, 0};

  // Looks among the two recent types, then in the index, and only then in the dictionaries. The
  // reference points into setTypes and holds only until the next call, which may grow the vector.
  const SetType& setType(int type) {
    if (type == recentType[0]) return setTypes[recentIndex[0]];
    // Brings the older of the two to the front, where a miss overwrites it and the more recent one
    // survives. After sets of types 131 and 16, a set of type 40 leaves 40 and 16.
    std::swap(recentType[0], recentType[1]);
    std::swap(recentIndex[0], recentIndex[1]);
    if (type == recentType[0]) return setTypes[recentIndex[0]];
    recentType[0] = type;
    recentIndex[0] = uint32_t(setTypes.size());
    auto [index, added] = setTypeIndex.insert(type, uint32_t(setTypes.size()));
    if (!added) {
      // The type was known and had only dropped out of the recent pair, so its real index replaces
      // the one assumed above.
      recentIndex[0] = *index;
      return setTypes[*index];
    }
    SetType t;
    t.file = sf_find_record(fileDict, type);
    t.program = sf_find_record(progDict, type);
    t.entry = entryFor(type);
    if (t.file && t.program) {
      t.sameLayout = sameLayout(t.file, t.program);
      t.plan = &planFor(t.file, t.program);
    }
    setTypes.push_back(t);
    return setTypes.back();
  }

  sf_stat_entry* entryFor(int type) {
    auto it = byType.find(type);
    return it == byType.end() ? nullptr : it->second;
  }

  bool lookup(sf_stat_entry* e, uint32_t id, void** address, uint32_t* count, uint32_t* nextSingle) {
    // Id 0 is not looked up, so a stored null comes out as null.
    if (!e || !id) return false;
    sf_single* end = e->single_table + e->singles_used;
    // Tries the single after the last hit before searching by halves, which relies on translate
    // having sorted the table. With ids 10, 20 and 30 and a last hit on 10, id 20 is found without
    // a search.
    sf_single* s = *nextSingle < e->singles_used ? e->single_table + *nextSingle : end;
    if (s == end || s->old_address != id)
      s = std::lower_bound(e->single_table, end, id, [](const sf_single& a, uint32_t v) { return a.old_address < v; });
    if (s != end && s->old_address == id) {
      *address = s->new_address;
      *count = 1;
      *nextSingle = uint32_t(s - e->single_table) + 1;
      return true;
    }
    // Sets of several records are tried after the singles, and a hit here leaves nextSingle as it
    // was.
    auto m = std::lower_bound(e->multiple_table, e->multiple_table + e->multiples_used, id,
                              [](const sf_multiple& a, uint32_t v) { return a.old_address < v; });
    if (m != e->multiple_table + e->multiples_used && m->old_address == id) {
      *address = m->new_address;
      *count = m->count;
      return true;
    }
    return false;
  }

  void translateSlot(uint8_t* slot, SlotStep& step, uint32_t* count) {
    uintptr_t v;
    std::memcpy(&v, slot, sizeof v);
    void* address = nullptr;
    *count = 0;
    // lookup must stand before trace in this condition, or nothing would be translated with
    // tracing off. When the id is not found, address stays null and that null replaces the id in
    // the slot.
    if (v && v <= UINT32_MAX && !lookup(step.target, uint32_t(v), &address, count, &step.nextSingle) &&
        trace)
      log_printf("Pointer not found %1x. rec = %1d, field = %1d\n", unsigned(v), step.type, 0);
    else if (trace && address)
      log_printf(" Translated oldptr = %8x to %8x for %1d elements.\n", unsigned(v),
                 unsigned(uintptr_t(address)), int(*count));
    std::memcpy(slot, &address, sizeof address);
  }

  // Turns the ids of one converted record into addresses, embedded records included. It must run
  // once per record: a second pass would take the addresses for ids and lose them.
  void translateRecord(PairPlan& p, uint8_t* mem) {
    Record* pr = p.program;
    for (SlotStep& step : p.slots) {
      Field& pf = *step.program;
      if (step.sub) {
        for (uint32_t k = 0; k < step.elements; ++k)
          translateRecord(*step.sub, mem + pf.offset + uint64_t(k) * step.sub->program->size);
      } else if (step.text) {
        uint32_t c;
        for (uint32_t k = 0; k < step.elements; ++k) translateSlot(mem + pf.offset + uint64_t(k) * kPointerSlot, step, &c);
      } else {
        for (uint32_t k = 0; k < step.elements; ++k) {
          uint32_t c;
          translateSlot(mem + pf.offset + uint64_t(k) * kPointerSlot, step, &c);
          if (!(pf.flags & SF_FIELD_NO_COUNT)) {
            // c is the number of records in the set that was found: 5 for an array of five, 1 for
            // a single, 0 for a null or unknown id. It goes to the fields named by the two ids;
            // with SF_FIELD_NO_COUNT no count is passed on and the converted numbers stay.
            if (pf.alloc_used_id) sf_set_related(pf.alloc_used_id, pr, c, mem);
            if (pf.alloc_avail_id) sf_set_related(pf.alloc_avail_id, pr, c, mem);
          }
        }
      }
    }
  }

  void translate() {
    // Every table is put in id order before the first record is walked, because lookup searches by
    // halves and a pointer may name a set of another type.
    for (sf_stat_entry& e : entries) {
      auto singles = [](const sf_single& a, const sf_single& b) { return a.old_address < b.old_address; };
      auto multiples = [](const sf_multiple& a, const sf_multiple& b) { return a.old_address < b.old_address; };
      // The sets of a type come mostly in the order of their ids.
      if (!std::is_sorted(e.single_table, e.single_table + e.singles_used, singles))
        std::sort(e.single_table, e.single_table + e.singles_used, singles);
      if (!std::is_sorted(e.multiple_table, e.multiple_table + e.multiples_used, multiples))
        std::sort(e.multiple_table, e.multiple_table + e.multiples_used, multiples);
    }
    for (sf_stat_entry& e : entries) {
      // A text is bytes without pointers; it is only ever the target of a slot.
      if (e.type == SF_string_data) continue;
      Record* pr = sf_find_record(progDict, e.type);
      const Record* fr = sf_find_record(fileDict, e.type);
      if (!pr || !fr || !needsWalk(pr)) continue;
      PairPlan& plan = slotsOf(planFor(fr, pr));
      for (uint32_t i = 0; i < e.singles_used; ++i)
        translateRecord(plan, static_cast<uint8_t*>(e.single_table[i].new_address));
      for (uint32_t i = 0; i < e.multiples_used; ++i)
        for (uint32_t k = 0; k < e.multiple_table[i].count; ++k)
          translateRecord(plan, static_cast<uint8_t*>(e.multiple_table[i].new_address) + uint64_t(k) * pr->size);
    }
    if (trace) log_puts("Fixed references.\n");
  }

  // Loads the table of counts per type, whose offset and length stand in the block's head, and
  // carves the translation tables out of one scratch block. The counts fix the room in those
  // tables, and readSets holds each type to them.
  int readStatistics(sf_stats_callback callback, void* user) {
    uint8_t head[kBlockHeadSize];
    if (ctx->read(head, kBlockHeadSize) != kBlockHeadSize) return SFB_ERR_END_OF_FILE;
    uint32_t at = get32(head, swap);
    uint32_t n = get32(head + 4, swap);
    if (n == 0) return SFB_ERR_BAD_FILE_FORMAT;
    // Computed in 64 bits, so a huge n cannot wrap and pass. The check also limits the vector
    // below to the size of the block.
    if (uint64_t(at) + uint64_t(n) * kStatEntrySize > ctx->limit || at < kFirstTableOffset)
      return SFB_ERR_END_OF_FILE;
    std::vector<uint8_t> raw(std::size_t(n) * kStatEntrySize);
    ctx->seek(at);
    if (ctx->read(raw.data(), raw.size()) != raw.size()) return SFB_ERR_END_OF_FILE;
    entries.assign(n, sf_stat_entry{});
    uint64_t sets = 0, tableBytes = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = raw.data() + kStatEntrySize * i;
      sf_stat_entry& e = entries[i];
      e.type = get16(p, swap);
      e.singles = get32(p + 2, swap);
      e.multiples = get32(p + 6, swap);
      e.count = get32(p + 10, swap);
      Record* fr = sf_find_record(fileDict, e.type);
      if (!fr) {
        log_printf("\nUnknown record type %1d.\n", int(e.type));
        return SFB_ERR_UNKNOWN_RECORD_TYPE;
      }
      if (byType.count(e.type)) return SFB_ERR_BAD_FILE_FORMAT;
      e.plain = (fr->flags & SF_REC_PLAIN) && !(fr->flags & SF_REC_STRINGS);
      if (e.type == SF_string_data) {
        // readSets enters a text as a single however long it is, so the room for multiples is
        // added to the singles.
        e.singles += e.multiples;
        e.multiples = 0;
      }
      Record* pr = sf_find_record(progDict, e.type);
      // A type the program lacks adds no memory, as readSets passes over its sets without
      // allocating.
      e.memory = pr ? uint64_t(pr->size) * e.count : 0;
      sets += uint64_t(e.singles) + e.multiples;
      tableBytes += uint64_t(e.singles) * sizeof(sf_single) + uint64_t(e.multiples) * sizeof(sf_multiple);
      stats.memory_total += e.memory;
    }
    // Every set needs at least its preamble; more cannot be in the block.
    if (sets > ctx->limit / kShortPreamble) return SFB_ERR_BAD_FILE_FORMAT;
    stats.allocations = uint32_t(sets);
    stats.translation_bytes = tableBytes;
    stats.nentries = n;
    stats.entries = entries.data();
    for (auto& e : entries) byType[e.type] = &e;
    if (trace) {
      log_printf("Allocation stats:  total size = %1d, total allocations = %1d.\n",
                 int(stats.memory_total), int(stats.allocations));
      for (auto& e : entries)
        log_printf("Type = %4d:%16s, singles = %4d, multiples = %4d, count = %4d.\n", int(e.type),
                   sf_find_record(fileDict, e.type)->name ? sf_find_record(fileDict, e.type)->name : "",
                   int(e.singles), int(e.multiples), int(e.count));
    }
    // The callback sees the totals before any record storage is asked for, and a nonzero answer
    // ends the read.
    if (callback && callback(&stats, user) != 0) return SFB_ERR_ALLOCATION_REFUSED;
    if (trace) log_printf("Allocating %1d bytes for pointer translations.\n", int(tableBytes));
    // With no sets at all this still asks for one byte, so null means that memory ran out.
    translations.reset(sfb_scratch_alloc("sfile", "translations", std::size_t(tableBytes)));
    if (!translations) return SFB_ERR_NO_MEMORY;
    uint8_t* p = static_cast<uint8_t*>(translations.get());
    // The places follow from the counts: two types with 3 and 2 singles get slots 0 to 2 and 3 to
    // 4, and the multiples start after the fifth slot.
    for (auto& e : entries) {
      e.single_table = reinterpret_cast<sf_single*>(p);
      p += std::size_t(e.singles) * sizeof(sf_single);
    }
    for (auto& e : entries) {
      e.multiple_table = reinterpret_cast<sf_multiple*>(p);
      p += std::size_t(e.multiples) * sizeof(sf_multiple);
    }
    // Puts the types with the most sets first. Each entry takes its table pointers along, so
    // sorting after the carving is sound.
    std::sort(entries.begin(), entries.end(), [](const sf_stat_entry& a, const sf_stat_entry& b) {
      return uint64_t(a.singles) + a.multiples > uint64_t(b.singles) + b.multiples;
    });
    // The sort moved the entries, so the pointers by type are made anew. setType and slotsOf keep
    // pointers obtained here, so entries must not grow or change order from now on.
    byType.clear();
    for (auto& e : entries) byType[e.type] = &e;
    return SFB_ERR_NONE;
  }

  // Goes from the end of the block's head to the end marker, one set at a time. Type, length and
  // room in the tables are checked before storage is asked for. A failure returns at once and
  // leaves the sets entered so far in the tables.
  int readSets(sf_alloc_callback allocate, void* user, sf_result* result) {
    ctx->seek(kBlockHeadSize);
    int number = 0;
    for (;;) {
      uint8_t p[kLongPreamble];
      if (ctx->read(p, kShortPreamble) != kShortPreamble) return SFB_ERR_END_OF_FILE;
      int type = get16(p, swap);
      uint64_t length;
      uint32_t old;
      // The flag bit in the type announces the longer preamble, whose length field has 32 bits
      // instead of 16. The extra bytes are read only then.
      if (type & kLongPreambleFlag) {
        if (ctx->read(p + kShortPreamble, kLongPreamble - kShortPreamble) !=
            kLongPreamble - kShortPreamble)
          return SFB_ERR_END_OF_FILE;
        type &= ~kLongPreambleFlag;
        length = get32(p + 2, swap);
        old = get32(p + 6, swap);
        // The stored length includes the preamble, so a smaller value would wrap in the
        // subtraction below.
        if (length < kLongPreamble) return SFB_ERR_UNRECOGNIZED_FORMAT;
        length -= kLongPreamble;
      } else {
        length = get16(p + 2, swap);
        old = get32(p + 4, swap);
        // Tested before the length, so the marker's own length field does not matter.
        if (type == SF_none) return SFB_ERR_NONE;  // end marker
        if (length < kShortPreamble) return SFB_ERR_UNRECOGNIZED_FORMAT;
        length -= kShortPreamble;
      }
      const SetType& st = setType(type);
      Record* fr = st.file;
      if (trace)
        log_printf("preamble %3d: len = %4u, oldptr = %8x, type = %4u, reserved = %1u", number,
                   unsigned(length), old, unsigned(type), 0u);
      ++number;
      if (!fr) {
        log_printf("\nUnknown record type %1d.\n", type);
        return SFB_ERR_UNKNOWN_RECORD_TYPE;
      }
      if (trace) log_printf(", rec->name =  %s.\n", fr->name ? fr->name : "");
      // Built-in kinds are their own descriptors, with the memory size.
      uint32_t fsize = type < SF_KINDS ? fr->file_size : fr->size;
      uint64_t count;
      // A type without a size in the file can only be one record of no bytes; this also keeps zero
      // out of the division.
      if (fsize == 0) {
        if (length) return SFB_ERR_UNRECOGNIZED_FORMAT;
        count = 1;
      } else {
        // One division gives both: a length that is no whole number of
        // records is refused.
        count = length / fsize;
        if (count * fsize != length) {
          log_printf("Bad record size:  size = %1d, type = %1d.\n", int(length), type);
          return SFB_ERR_UNRECOGNIZED_FORMAT;
        }
      }
      // Checked before allocating, so a set cannot obtain storage for bytes that the block does
      // not hold.
      if (ctx->pos > ctx->limit || length > ctx->limit - ctx->pos) return SFB_ERR_END_OF_FILE;
      Record* pr = st.program;
      if (!pr) {
        // The program has no such type, so the bytes are passed over. Nothing is entered in the
        // tables, and pointers to this set come out null.
        ctx->skip(length);
        continue;
      }
      uint64_t bytes = uint64_t(pr->size) * count;
      // A text has room for its terminator even when the file gave it none.
      if (type == SF_string_data && bytes == 0) bytes = 1;
      // The limit of 1 GiB also keeps the cast to uint32_t in the allocate call exact.
      if (bytes > kMaxSetBytes) return SFB_ERR_ALLOCATION_REFUSED;
      sf_stat_entry* e = st.entry;
      if (!e) return SFB_ERR_BAD_FILE_FORMAT;
      bool single = count == 1 || type == SF_string_data;
      // The tables have just the room that the statistics claimed; one set more would be written
      // over the next type's part.
      if (single ? e->singles_used >= e->singles : e->multiples_used >= e->multiples)
        return SFB_ERR_BAD_FILE_FORMAT;
      void* storage;
      // Reset for each set, so the allocator has to say anew that this storage is zeroed;
      // otherwise it is wiped below.
      stats.storage_cleared = false;
      try {
        storage = allocate(uint32_t(bytes), type, &stats, user);
      } catch (const CTLMemoryException&) {
        storage = nullptr;
      }
      if (!storage) return SFB_ERR_ALLOCATION_REFUSED;
      // Records flagged SF_REC_CONSTRUCTED keep what the allocator put in their storage, apart
      // from the fields converted below.
      const bool cleared = !(pr->flags & SF_REC_CONSTRUCTED);
      if (cleared && !stats.storage_cleared) std::memset(storage, 0, std::size_t(bytes));
      // One entry stands for the whole set, so a stored pointer is matched to the start of an
      // array and not to an element within it.
      if (single) e->single_table[e->singles_used++] = sf_single{old, storage};
      else e->multiple_table[e->multiples_used++] = sf_multiple{old, uint32_t(count), storage};
      // The first set that gets storage is the root. The copy in stats is the one that
      // sf_shift_pointers corrects, and sf_read_segsub returns that copy at the end.
      if (!result->address) {
        result->address = storage;
        result->count = uint32_t(count);
        result->type = uint16_t(type);
        stats.root = *result;
      }
      uint8_t* dst = static_cast<uint8_t*>(storage);
      if (st.sameLayout) {
        if (ctx->read(dst, std::size_t(length)) != length) return SFB_ERR_END_OF_FILE;
        // A damaged text must still end within its storage.
        if (type == SF_string_data) dst[bytes - 1] = 0;
        continue;
      }
      // A record of no length holds no element: its file size, which the
      // file's dictionary gives, is then no bound on what the scratch may take.
      if (count > 0) {
        // Spare room for view, needed when a record crosses the edge of the window; it grows but
        // is not shrunk between sets.
        if (scratch.size() < fsize) scratch.resize(fsize);
        for (uint64_t k = 0; k < count; ++k) {
          const uint8_t* src = ctx->view(fsize, scratch.data());
          if (!src) return SFB_ERR_END_OF_FILE;
          convertRecord(*st.plan, src, dst + k * pr->size, cleared);
        }
      }
      if (type == SF_string_data) dst[bytes - 1] = 0;
    }
  }
};

}  // namespace

// Reads one record block: statistics, sets, then pointers, with the bootstrap dictionaries in
// place of null ones. Errors in the data come back as the code. Of the exceptions the callbacks
// may throw, only a CTLMemoryException from allocate is turned into a code.
int sf_read_segsub(sf_reader_context* ctx, Dictionary* fileDict, Dictionary* progDict,
                   sf_alloc_callback allocate, void* user, sf_stats_callback statistics,
                   sf_result* result) {
  if (sf_read_trace()) log_puts("\nsf_read_segsub:\n");
  if (!progDict) progDict = sf_bootstrap_dictionary();
  sf_check_dictionary(progDict);
  if (!fileDict) fileDict = sf_bootstrap_file_dictionary();
  *result = sf_result{};
  Reader r;
  r.ctx = ctx;
  r.fileDict = fileDict;
  r.progDict = progDict;
  r.swap = ctx->swap;
  int code = r.readStatistics(statistics, user);
  if (code) return code;
  code = r.readSets(allocate ? allocate : defaultAllocate, user, result);
  if (sf_read_trace()) log_printf("\nRead %1d records.\n", int(r.stats.allocations));
  // Also reached when readSets has failed: the sets entered so far are walked, and ids of sets
  // that were not reached become null.
  r.translate();
  *result = r.stats.root;
  return code;
}

// Corrects the root and the new address of each set read so far, after the storage has moved from
// old_base to new_base. Slots that still hold ids need no change, so this suits a move between two
// allocations of a read.
void sf_shift_pointers(sf_statistics* s, void* new_base, void* old_base) {
  if (!s) return;
  mm_rebase(s->root.address, new_base, old_base);
  for (uint32_t i = 0; i < s->nentries; ++i) {
    sf_stat_entry& e = s->entries[i];
    for (uint32_t k = 0; k < e.singles_used; ++k)
      mm_rebase(e.single_table[k].new_address, new_base, old_base);
    for (uint32_t k = 0; k < e.multiples_used; ++k)
      mm_rebase(e.multiple_table[k].new_address, new_base, old_base);
  }
}

uint64_t sf_heap_reserve(const sf_statistics* s) {
  constexpr uint64_t kPerAllocation = 16, kSlack = 1024;
  // For 1000 bytes in 10 allocations this gives 1000 + 160 + 1024 = 2184.
  return s->memory_total + uint64_t(s->allocations) * kPerAllocation + kSlack;
}

// The dictionary read from a file: in a named heap of its own when the large
// memory manager runs, else in blocks of the small memory area.
struct SFDictionaryHolder {
  mm_heap heap{};
  // Set only once mm_setup has succeeded, so the destructor does not destroy a heap that was not
  // made.
  bool useHeap = false;
  // Tells a lack of memory in holderAllocate apart from other refusals; sf_dictionary_read then
  // reports SFB_ERR_NO_MEMORY.
  bool failed = false;
  std::vector<void*> blocks;
  // Points into the heap or one of the blocks and is not freed by itself. Null while the
  // dictionary is still being read.
  Dictionary* root = nullptr;

  SFDictionaryHolder() = default;
  // The heap is set up with this holder's address as the argument for rebaseDictionary, so a
  // holder must stay where it was made.
  SFDictionaryHolder(const SFDictionaryHolder&) = delete;
  SFDictionaryHolder& operator=(const SFDictionaryHolder&) = delete;
  ~SFDictionaryHolder() {
    if (useHeap) mm_destroy(&heap);
    for (void* p : blocks) sm_free(p, "HA");
  }
};

void sf_dictionary_deleter::operator()(SFDictionaryHolder* holder) const { delete holder; }

namespace {

// Numbers the dictionary heaps of the program run ("#1", "#2", ...).
int gDictionaryNumber = 0;

// mm_rebase for the descriptors' pointers to constant texts.
template <typename T>
void rebaseConst(const T*& pointer, void* new_base, void* old_base) {
  // When the heap goes from 0x1000 to 0x5000, a name at 0x1040 is then found at 0x5040. Null stays
  // null.
  if (pointer)
    pointer = reinterpret_cast<const T*>(reinterpret_cast<const char*>(pointer) +
                                         (static_cast<char*>(new_base) - static_cast<char*>(old_base)));
}

// Corrects the tree from the root down, with its bytes already at new_base. Each pointer is mended
// before it is followed, because the old address no longer leads to the data.
void rebaseDictionary(void* user, void* new_base, void* old_base) {
  auto* h = static_cast<SFDictionaryHolder*>(user);
  mm_rebase(h->root, new_base, old_base);
  Dictionary* d = h->root;
  if (!d) return;
  mm_rebase(d->records, new_base, old_base);
  rebaseConst(d->name, new_base, old_base);
  for (uint16_t i = 0; d->records && i < d->nrecs; ++i) {
    Record& r = d->records[i];
    mm_rebase(r.fields, new_base, old_base);
    rebaseConst(r.name, new_base, old_base);
    for (uint16_t k = 0; r.fields && k < r.nfields; ++k) {
      rebaseConst(r.fields[k].name, new_base, old_base);
      rebaseConst(r.fields[k].def, new_base, old_base);
    }
  }
}

// The allocator for reading a dictionary, with the holder as user. The first call that finds the
// manager running makes the heap, sized from the totals that readStatistics has put in stats by
// then.
void* holderAllocate(uint32_t bytes, int, sf_statistics* stats, void* user) {
  auto* h = static_cast<SFDictionaryHolder*>(user);
  if (!qvm_is_setup()) {
    void* p = sm_alloc(bytes ? bytes : 1, "HA");
    h->blocks.push_back(p);
    return p;
  }
  if (!h->useHeap) {
    uint64_t size = sf_heap_reserve(stats);
    char aux[16];
    std::snprintf(aux, sizeof aux, "#%1d", ++gDictionaryNumber);
    // A size beyond 32 bits is refused, since the cast in the call would cut it short.
    if (size > UINT32_MAX ||
        mm_setup(&h->heap, "Dictionary", aux, uint32_t(size), rebaseDictionary, h) != 0) {
      h->failed = true;
      return nullptr;
    }
    // The heap is to hold the sets within the size reserved for them. If it moved while growing,
    // rebaseDictionary would not correct the reader's translation tables, and they would keep old
    // addresses.
    h->heap.flags &= uint16_t(~MM_GROWABLE);
    h->useHeap = true;
  }
  void* p = mm_alloc(&h->heap, bytes ? bytes : 1, nullptr);
  if (!p) h->failed = true;
  return p;
}

// Makes the dictionary addressable again (its heap may come back elsewhere).
Dictionary* holderAcquire(SFDictionaryHolder* h) {
  if (!h) return nullptr;
  // Throws instead of returning null, so that a heap that cannot come back is not mistaken for a
  // missing dictionary.
  if (h->useHeap && mm_reclaim(&h->heap) != 0) throw CTLSFileException(SFB_ERR_NO_MEMORY);
  return h->root;
}

void holderRelease(SFDictionaryHolder* h) {
  // Null holders and those made of blocks have nothing to release, so callers need not tell the
  // cases apart.
  if (h && h->useHeap) mm_release(&h->heap, 1);
}

// The file's dictionary addressable for the length of one read.
class DictionaryUse {
 public:
  // If holderAcquire throws, the object was never complete and its destructor does not run, so
  // nothing is released that was not acquired.
  explicit DictionaryUse(SFDictionaryHolder* h) : holder_(h), dictionary_(holderAcquire(h)) {}
  ~DictionaryUse() { holderRelease(holder_); }
  DictionaryUse(const DictionaryUse&) = delete;
  DictionaryUse& operator=(const DictionaryUse&) = delete;
  Dictionary* get() const { return dictionary_; }

 private:
  SFDictionaryHolder* holder_;
  Dictionary* dictionary_;
};

// A reader's code 1 (short data) names the failed read's errno when there
// was one.
int withReadError(int code, const sf_reader_context* ctx) {
  int err = sf_reader_error(ctx);
  return code == SFB_ERR_END_OF_FILE && err ? sfb_errno_code(err) : code;
}

}  // namespace

// The heap is still in use when this returns; no DictionaryUse releases it here.
Dictionary* SFB_Handle::mFileDictionary() const { return holderAcquire(m_dictionary.get()); }

void SFB_Handle::mDropFileDictionary() { m_dictionary.reset(); }

// A reader over the memory image, or over block (kind, id) locked for it.
sf_reader SFB_Handle::mOpenReader(int kind, uint32_t id, SFB_BlockLock& block) {
  // In memory mode the one image serves for any kind and id, and block stays empty.
  if (m_memoryMode) return sf_reader_open_memory(m_memImage, m_imageSize);
  // The lock belongs to the caller and must outlive the reader, which goes on reading from the
  // block's file.
  block = SFB_BlockLock(this, mLockBlock(kind, id, false));
  return sf_reader_open_stream(block->file, long(block->offset), block->length,
                               block->format == SFB_ORDER_MOTOROLA);
}

void SFB_Handle::mReadRecords(int kind, uint32_t id, Dictionary* dictionary, sf_result* result,
                              sf_alloc_callback allocate, void* user_data,
                              sf_stats_callback statistics) {
  if (!result) throw CTLException("HA");
  Dictionary* program = dictionary ? dictionary : sf_bootstrap_dictionary();
  sf_check_dictionary(program);
  // Holds the dictionary's heap until the method is left, also when the read throws.
  DictionaryUse use(m_dictionary.get());
  Dictionary* file = m_dictionary ? use.get() : sf_bootstrap_file_dictionary();
  SFB_BlockLock block;
  sf_reader reader = mOpenReader(kind, id, block);
  int code = sf_read_segsub(reader.get(), file, program, allocate, user_data, statistics, result);
  code = withReadError(code, reader.get());
  if (code) throw CTLSFileException(code, m_fileName.empty() ? nullptr : m_fileName.c_str());
}

// A dictionary is stored as ordinary records, so sf_read_segsub reads it too, with the bootstrap
// dictionaries describing it and holderAllocate giving the storage. On a failure code the holder
// goes out of scope and frees what was read.
sf_dictionary sf_dictionary_read(sf_reader_context* ctx, int* code) {
  sf_dictionary holder(new SFDictionaryHolder);
  sf_result result;
  int c = sf_read_segsub(ctx, sf_bootstrap_file_dictionary(), sf_bootstrap_dictionary(),
                         holderAllocate, holder.get(), nullptr, &result);
  if (c == SFB_ERR_ALLOCATION_REFUSED && holder->failed) c = SFB_ERR_NO_MEMORY;
  if (!c) {
    holder->root = static_cast<Dictionary*>(result.address);
    // The type and count are tested first, so checkFileDictionary looks into the record only if it
    // is one dictionary.
    if (result.type != kDictionaryType || result.count != 1 || !checkFileDictionary(holder->root))
      c = SFB_ERR_BAD_DICTIONARY;
  }
  *code = c;
  if (c) return nullptr;
  // Ends the use that began when the heap was set up. From here on the tree may move, so it is
  // reached through sf_dictionary_acquire.
  holderRelease(holder.get());
  return holder;
}

// The pointer holds only until the matching sf_dictionary_release.
Dictionary* sf_dictionary_acquire(SFDictionaryHolder* holder) { return holderAcquire(holder); }
void sf_dictionary_release(SFDictionaryHolder* holder) { holderRelease(holder); }

void SFB_Handle::mReadDictionary(int kind, uint32_t id) {
  // The old dictionary goes before the new one is read, so after a failure the handle has none and
  // mReadRecords falls back to the bootstrap one.
  mDropFileDictionary();
  SFB_BlockLock block;
  sf_reader reader = mOpenReader(kind, id, block);
  int code = 0;
  sf_dictionary holder = sf_dictionary_read(reader.get(), &code);
  code = withReadError(code, reader.get());
  if (code) throw CTLSFileException(code, m_fileName.empty() ? nullptr : m_fileName.c_str());
  m_dictionary = std::move(holder);
}
