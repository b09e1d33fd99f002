// Writing an object graph into a record block: a dry pass that counts the
// bytes, then the writing pass into the reserved block or a memory image.
// Declarations: SFB_Handle::mWriteRecords and mWriteDictionary in
// stable_file.h; the record layer's types in stable_records.h.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/flat_table.h"
#include "foundation/stable_dictionary.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"

namespace {

using namespace byte_order;
using namespace sf_detail;

// Small pieces are gathered and written in chunks of this size; a piece at
// least as large goes to the stream directly.
constexpr std::size_t kWriteChunk = 64 * 1024;
// Object ids start above the addresses of small integers and advance in
// steps that leave room for the ids of elements inside a set.
constexpr uint32_t kFirstObjectId = 0x10000;
constexpr uint32_t kObjectIdStep = 16;

struct Stat {
  uint32_t singles = 0, multiples = 0, count = 0;
};

struct SetKey {
  const void* address;
  int type;
  uint32_t count;
  bool operator==(const SetKey& o) const {
    return address == o.address && type == o.type && count == o.count;
  }
};

struct SetKeyHash {
  std::size_t operator()(const SetKey& k) const {
    return std::size_t(flat_mix64(uint64_t(reinterpret_cast<uintptr_t>(k.address)) ^
                             (uint64_t(uint32_t(k.type)) << 32 | k.count) * 0x9E3779B97F4A7C15ull));
  }
};

// Where the walk stands in one group of records: the records of a set that
// was written, or one embedded record.
struct WalkFrame {
  Record* record;
  const uint8_t* base;
  uint32_t records;
  uint32_t rec = 0;
  uint16_t field = 0;
  uint32_t elem = 0;
  uint32_t targets = 0;  // a pointer field's elements per target
};

class Writer {
 public:
  Writer(SFB_Handle* h, Dictionary* d) : handle(h), dict(d) {}

  SFB_Handle* handle;
  Dictionary* dict;
  bool dreaming = true;
  uint64_t bytes = 0;
  FILE* file = nullptr;
  uint8_t* image = nullptr;
  std::size_t imageSize = 0;
  std::vector<uint8_t> out;
  uint32_t nextId = kFirstObjectId;
  // Every record set met, by (address, type, count): its id (0 until it
  // gets one) and the pass that wrote it. One table serves both, so a set
  // costs one probe where it is named and one where it is written.
  struct SetEntry {
    uint32_t id;
    uint32_t pass;
  };
  FlatTable<SetKey, SetEntry, SetKeyHash> sets;
  // The pass under way (dreaming, then writing, per save).
  uint32_t pass = 0;
  std::map<int, Stat> stats;
  std::vector<uint8_t> scratch;
  // The walk's own stack: a graph may be as deep as it is long.
  std::vector<WalkFrame> stack;

  void begin(bool dream) {
    dreaming = dream;
    bytes = 0;
    ++pass;
    stats.clear();
    out.clear();
    if (sf_write_trace())
      log_puts(dream ? "\n\n=============== dreaming ===============\n"
                     : "\n\n=============== writing ===============\n");
  }

  void writeOut(const void* data, std::size_t n) {
    errno = 0;
    if (sfb_fwrite(data, n, file) != n) handle->mThrowWriteError();
  }

  void flush() {
    if (dreaming || !file || out.empty()) return;
    writeOut(out.data(), out.size());
    out.clear();
  }

  void put(const void* data, std::size_t n) {
    if (!dreaming) {
      if (image) {
        if (bytes + n > imageSize) throw CTLSFileException(SFB_ERR_IMAGE_FULL);
        std::memcpy(image + bytes, data, n);
      } else {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (n >= kWriteChunk) {
          flush();
          writeOut(p, n);
        } else {
          out.insert(out.end(), p, p + n);
          if (out.size() >= kWriteChunk) flush();
        }
      }
    }
    bytes += n;
  }

  // Ids: one per record set. A pointer that is followed names its set by
  // (address, type, count); one that is not followed names the first set
  // made for its address, whichever comes first.
  struct Id {
    uint32_t id;
    bool claimed;
  };
  FlatTable<const void*, Id, FlatAddressHash> addressIds;

  uint32_t freshId() {
    uint32_t id = nextId;
    nextId += kObjectIdStep;
    if (nextId < kObjectIdStep) throw CTLSFileException(SFB_ERR_SEGMENT_TABLE_FULL);
    return id;
  }

  uint32_t idOf(const void* p) {
    auto [known, added] = addressIds.insert(p, Id{0, false});
    if (added) known->id = freshId();
    return known->id;
  }

  // The id a new set takes: the one its address was named by, unless a set
  // of the address has claimed it already.
  uint32_t newSetId(const void* p) {
    auto [it, added] = addressIds.insert(p, Id{0, true});
    if (added) return it->id = freshId();
    if (!it->claimed) {
      it->claimed = true;
      return it->id;
    }
    return freshId();
  }

  SetEntry* setEntry(const void* p, int type, uint32_t count) {
    SetEntry* e = sets.insert(SetKey{p, type, count}, SetEntry{0, 0}).first;
    if (!e->id) {
      // The address table is another table: e stays valid.
      e->id = newSetId(p);
    }
    return e;
  }

  uint32_t setId(const void* p, int type, uint32_t count) { return setEntry(p, type, count)->id; }

  // The set's id, or 0 when this pass wrote it already.
  uint32_t claimForWriting(const void* p, int type, uint32_t count) {
    SetEntry* e = setEntry(p, type, count);
    if (e->pass == pass) return 0;
    e->pass = pass;
    return e->id;
  }

  void preamble(int type, uint64_t length, uint32_t id) {
    uint8_t p[kLongPreamble];
    if (length + kShortPreamble < kShortLengthLimit) {
      put16(p, uint16_t(type));
      put16(p + 2, uint16_t(length + kShortPreamble));
      put32(p + 4, id);
      put(p, kShortPreamble);
    } else {
      if (length + kLongPreamble > UINT32_MAX) throw CTLSFileException(SFB_ERR_UNRECOGNIZED_FORMAT);
      put16(p, uint16_t(type | kLongPreambleFlag));
      put32(p + 2, uint32_t(length + kLongPreamble));
      put32(p + 6, id);
      put(p, kLongPreamble);
    }
  }

  // One record in its file layout. Embedded records nest as deep as the
  // dictionary's types do, not as the data.
  void serialize(Record* r, const uint8_t* mem, uint8_t* dst) {
    for (uint16_t i = 0; i < r->nfields; ++i) {
      const Field& f = r->fields[i];
      if (f.type >= SF_KINDS) {
        Record* sub = sf_find_record(dict, f.type);
        if (!sub || !f.file_size) continue;
        for (uint32_t k = 0; k < f.count; ++k)
          serialize(sub, mem + f.offset + uint64_t(k) * sub->size,
                    dst + f.file_offset + uint64_t(k) * sub->file_size);
      } else if (isPointerKind(f.type)) {
        bool followed = f.type == SF_string || !(f.flags & SF_FIELD_NO_FOLLOW);
        uint32_t n = 0;
        if (f.type != SF_string && followed) n = elementCount(r, f, mem, true);
        for (uint32_t k = 0; k < f.count; ++k) {
          const char* p;
          std::memcpy(&p, mem + f.offset + uint64_t(k) * kPointerSlot, sizeof p);
          uint32_t id = 0;
          if (p) {
            if (f.type == SF_string) id = setId(p, SF_string_data, uint32_t(std::strlen(p) + 1));
            else if (followed && n) id = setId(p, f.pointer_type, n);
            else id = idOf(p);
          }
          put32(dst + f.file_offset + kFilePointer * k, id);
        }
      } else {
        std::memcpy(dst + f.file_offset, mem + f.offset, std::size_t(f.file_size) * f.count);
      }
    }
  }

  uint32_t elementCount(Record* r, const Field& f, const uint8_t* mem, bool quiet = false) {
    if (!f.alloc_used_id) return f.alloc_count;
    Field* c = sf_find_field(r, f.alloc_used_id);
    if (!c) {
      if (!quiet)
        log_printf("Field %1d missing for rec %1d, field %1d.\n", int(f.alloc_used_id),
                   int(r->type), int(f.ID));
      return f.alloc_count;
    }
    const uint8_t* p = mem + c->offset;
    switch (c->type) {
      case SF_sbyte:
      case SF_ubyte: return p[0];
      case SF_sshort:
      case SF_ushort: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
      }
      case SF_slong:
      case SF_ulong: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
      }
      case SF_slong_8:
      case SF_ulong_8: return f.alloc_count;
      default:
        if (!quiet) log_printf("Unrecognized alloc_used_id. %1d\n", int(f.alloc_used_id));
        return f.alloc_count;
    }
  }

  void writeString(const char* s) {
    uint64_t n = std::strlen(s) + 1;
    uint32_t id = claimForWriting(s, SF_string_data, uint32_t(n));
    if (!id) return;
    Stat& st = stats[SF_string_data];
    st.multiples += 1;
    st.count += uint32_t(n);
    if (sf_write_trace() && !dreaming) log_printf("sf_write_string:  '%.20s'.\n", s);
    preamble(SF_string_data, n, id);
    put(s, std::size_t(n));
  }

  // Writes one record set (its preamble and records) unless it was written
  // before; returns its type to walk, or null.
  Record* writeSet(int type, const void* address, uint32_t count) {
    Record* r = sf_find_record(dict, type);
    if (!r) throw CTLSFileException(SFB_ERR_UNKNOWN_RECORD_TYPE);
    uint32_t id = claimForWriting(address, type, count);
    if (!id) return nullptr;
    Stat& st = stats[type];
    if (count == 1) st.singles += 1;
    else st.multiples += 1;
    st.count += count;
    if (sf_write_trace() && !dreaming)
      log_printf("\n%s: %4d:%-16s @ 0x%08x  %4d record%s.\n", dbg_default_tag, type,
                 r->name ? r->name : "", id, int(count), count == 1 ? "" : "s");
    preamble(type, uint64_t(count) * r->file_size, id);
    const uint8_t* mem = static_cast<const uint8_t*>(address);
    if (r->same_layout) {
      put(mem, std::size_t(count) * r->size);
    } else {
      scratch.resize(r->file_size);
      for (uint32_t k = 0; k < count; ++k) {
        if (!dreaming) {
          std::fill(scratch.begin(), scratch.end(), 0);
          serialize(r, mem + uint64_t(k) * r->size, scratch.data());
        }
        put(scratch.data(), r->file_size);
      }
    }
    return needsWalk(r) ? r : nullptr;
  }

  // Whether a field of the walked record has elements to visit; a pointer
  // field gets its element count here.
  bool startField(WalkFrame& w, const Field& f, const uint8_t* mem) {
    if (f.type >= SF_KINDS) {
      // A type the analysis found missing (or embedding itself) has no size.
      Record* sub = sf_find_record(dict, f.type);
      return sub && f.file_size && needsWalk(sub);
    }
    if (f.type == SF_string) return true;
    if ((f.type != SF_pointer && f.type != SF_shared_pointer) || (f.flags & SF_FIELD_NO_FOLLOW))
      return false;
    w.targets = elementCount(w.record, f, mem);
    if (!w.targets) return false;
    if (!sf_find_record(dict, f.pointer_type)) {
      log_printf("%s: Missing record type: %1d in %s of %s.\n", dbg_default_tag,
                 int(f.pointer_type), f.name ? f.name : "",
                 w.record->name ? w.record->name : "");
      throw CTLSFileException(SFB_ERR_UNKNOWN_RECORD_TYPE);
    }
    return true;
  }

  // Visits the fields of count records in depth-first order: a set that a
  // pointer reaches is written, and walked, before the next field.
  void walk(Record* r, const uint8_t* base, uint32_t count) {
    assert(stack.empty());
    stack.push_back(WalkFrame{r, base, count});
    while (!stack.empty()) {
      WalkFrame& w = stack.back();
      if (w.rec >= w.records) {
        stack.pop_back();
        continue;
      }
      if (w.field >= w.record->nfields) {
        ++w.rec;
        w.field = 0;
        w.elem = 0;
        continue;
      }
      const Field& f = w.record->fields[w.field];
      const uint8_t* mem = w.base + uint64_t(w.rec) * w.record->size;
      if ((w.elem == 0 && !startField(w, f, mem)) || w.elem >= f.count) {
        ++w.field;
        w.elem = 0;
        continue;
      }
      uint32_t k = w.elem++;
      if (f.type >= SF_KINDS) {
        Record* sub = sf_find_record(dict, f.type);
        stack.push_back(WalkFrame{sub, mem + f.offset + uint64_t(k) * sub->size, 1});
        continue;
      }
      const void* p;
      std::memcpy(&p, mem + f.offset + uint64_t(k) * kPointerSlot, sizeof p);
      if (!p) continue;
      if (f.type == SF_string) {
        writeString(static_cast<const char*>(p));
        continue;
      }
      uint32_t n = w.targets;
      if (Record* target = writeSet(f.pointer_type, p, n))
        stack.push_back(WalkFrame{target, static_cast<const uint8_t*>(p), n});
    }
  }

  // The whole block: head, record sets, end marker, statistics.
  void run(const void* root, uint32_t count, int type) {
    uint8_t head[kBlockHeadSize] = {};
    put(head, sizeof head);
    if (Record* r = writeSet(type, root, count)) walk(r, static_cast<const uint8_t*>(root), count);
    const uint8_t end[kShortPreamble] = {0, 0, kShortPreamble, 0, 0, 0, 0, 0};
    put(end, sizeof end);
    uint32_t tableAt = uint32_t(bytes);
    uint32_t n = 0;
    auto entry = [&](int t, const Stat& s) {
      uint8_t e[kStatEntrySize];
      put16(e, uint16_t(t));
      put32(e + 2, s.singles);
      put32(e + 6, s.multiples);
      put32(e + 10, s.count);
      put(e, sizeof e);
      ++n;
    };
    for (int k = 0; k < SF_KINDS; ++k) {
      auto it = stats.find(k);
      if (it != stats.end() && it->second.count) entry(k, it->second);
    }
    for (uint16_t i = 0; i < dict->nrecs; ++i) {
      auto it = stats.find(dict->records[i].type);
      if (it != stats.end() && it->second.count) entry(it->first, it->second);
    }
    if (dreaming) return;
    put32(head, tableAt);
    put32(head + 4, n);
    if (image) {
      std::memcpy(image, head, sizeof head);
      return;
    }
    flush();
    long endPos = std::ftell(file);
    long start = endPos - long(bytes);
    errno = 0;
    if (std::fseek(file, start, SEEK_SET) != 0 || sfb_fwrite(head, sizeof head, file) != sizeof head ||
        std::fseek(file, endPos, SEEK_SET) != 0)
      handle->mThrowWriteError();
  }
};

}  // namespace

void SFB_Handle::mWriteRecords(int kind, uint32_t id, Dictionary* dictionary, const void* root,
                               uint32_t count, int root_type) {
  if (m_mode != SFB_MODE_UPDATE) throw CTLSFileException(SFB_ERR_PERMISSION, m_fileName.c_str());
  if (!dictionary || !root) throw CTLException("HA");
  sf_check_dictionary(dictionary);
  if (!sf_find_record(dictionary, root_type))
    throw CTLSFileException(SFB_ERR_UNKNOWN_RECORD_TYPE, m_fileName.c_str());
  Writer w(this, dictionary);
  w.begin(true);
  w.run(root, count, root_type);
  const uint64_t total = w.bytes;
  if (total > UINT32_MAX) throw CTLSFileException(SFB_ERR_DISK_FULL, m_fileName.c_str());
  if (m_memoryMode) {
    std::vector<uint8_t> image;
    try {
      image.resize(std::size_t(total));
    } catch (const std::bad_alloc&) {
      throw CTLSFileException(SFB_ERR_NO_MEMORY);
    }
    w.image = image.data();
    w.imageSize = image.size();
    w.begin(false);
    w.run(root, count, root_type);
    assert(w.bytes == total && "the writing pass writes what the dry pass counted");
    mSetOwnedImage(std::move(image));
    return;
  }
  mReserveBlock(kind, id, uint32_t(total), SFB_RESERVE_DISCARD);
  SFB_BlockLock block(this, mLockBlock(kind, id, true));
  try {
    w.file = block->file;
    w.begin(false);
    w.run(root, count, root_type);
  } catch (const CTLSFileException& e) {
    block.unlock(false);
    mDeleteBlock(kind, id, false);
    mMarkFailed(e.code);
    throw;
  } catch (...) {
    block.unlock(false);
    mDeleteBlock(kind, id, false);
    mMarkFailed(SFB_ERR_UNRECOGNIZED);
    throw;
  }
  assert(w.bytes == total && "the writing pass writes what the dry pass counted");
  block.unlock(true);
}

void SFB_Handle::mWriteDictionary(int kind, uint32_t id, Dictionary* dictionary) {
  if (!dictionary) throw CTLException("HA");
  sf_check_dictionary(dictionary);
  FileImage image;
  makeFileImage(dictionary, image);
  mWriteRecords(kind, id, sf_bootstrap_dictionary(), &image.dict, 1, kDictionaryType);
}
