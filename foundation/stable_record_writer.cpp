// Writing an object graph into a record block: one walk that lays the block
// out in memory, then one write of it into the reserved block or a memory
// image. Declarations: SFB_Handle::mWriteRecords and mWriteDictionary in
// stable_file.h; the record layer's types in stable_records.h.
//
// A set's object id is handed out when the set is written (depth first, the
// root first), and a pointer's slot is filled in when the walk reaches its
// target; a pointer that is not followed (or names no elements) takes the id
// of the set at its address, or a new one after every set's, in the order
// the pointers were laid out.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/flat_table.h"
#include "foundation/large_page_buffer.h"
#include "foundation/stable_dictionary.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"

#ifndef NDEBUG
#include <unordered_set>
#endif

namespace {

using namespace byte_order;
using namespace sf_detail;

// Object ids start above the addresses of small integers and advance in
// steps that leave room for the ids of elements inside a set.
constexpr uint32_t kFirstObjectId = 0x10000;
constexpr uint32_t kObjectIdStep = 16;

// The block in memory: a small first piece (most blocks fit in it), then
// pieces of a fixed larger size on large pages (the first touch of fresh
// 4 kB pages cost more than laying the records out), so that growing copies
// nothing and a slot laid out earlier can still be filled in.
class BlockBuffer {
 public:
  static constexpr std::size_t kFirstPiece = std::size_t(64) << 10;
  static constexpr std::size_t kPiece = std::size_t(4) << 20;

  BlockBuffer() = default;
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  ~BlockBuffer() {
    for (const LargePageMapping& m : m_pieces) large_page_unmap(m);
  }

  uint64_t size() const { return m_size; }

  void put(const void* data, std::size_t n) {
    if (!n) return;
    if (n <= std::size_t(m_end - m_at)) {
      std::memcpy(m_at, data, n);
      m_at += n;
      m_size += n;
      return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n) {
      if (m_at == m_end) next_piece();
      std::size_t k = std::min(n, std::size_t(m_end - m_at));
      std::memcpy(m_at, p, k);
      m_at += k;
      p += k;
      n -= k;
      m_size += k;
    }
  }

  // n bytes of the current piece to be filled in place, or null when it has
  // not that much room left.
  uint8_t* take(std::size_t n) {
    if (n > std::size_t(m_end - m_at)) return nullptr;
    uint8_t* p = m_at;
    m_at += n;
    m_size += n;
    return p;
  }

  // Rewrites 4 bytes laid out before.
  void patch32(uint64_t offset, uint32_t value) {
    assert(offset + 4 <= m_size && "a slot lies in what was laid out");
    uint8_t bytes[4];
    put32(bytes, value);
    std::size_t room;
    uint8_t* at = place(offset, &room);
    if (room >= 4) {
      std::memcpy(at, bytes, 4);
      return;
    }
    for (uint64_t i = 0; i < 4; ++i) *place(offset + i, &room) = bytes[i];
  }

  // Calls f(data, n) for each piece in order.
  template <class F>
  void each_piece(F f) const {
    uint64_t left = m_size;
    if (!left) return;
    const std::size_t first = std::size_t(std::min<uint64_t>(left, kFirstPiece));
    f(m_first.get(), first);
    left -= first;
    for (std::size_t i = 0; left; ++i) {
      const std::size_t k = std::size_t(std::min<uint64_t>(left, kPiece));
      f(static_cast<const uint8_t*>(m_pieces[i].start), k);
      left -= k;
    }
  }

 private:
  void next_piece() {
    if (!m_first) {
      m_first.reset(new (std::nothrow) uint8_t[kFirstPiece]);
      if (!m_first) throw CTLSFileException(SFB_ERR_NO_MEMORY);
      m_at = m_first.get();
      m_end = m_at + kFirstPiece;
      return;
    }
    m_pieces.reserve(m_pieces.size() + 1);
    LargePageMapping m = large_page_map(kPiece);
    if (!m.base) throw CTLSFileException(SFB_ERR_NO_MEMORY);
    m_pieces.push_back(m);
    m_at = static_cast<uint8_t*>(m.start);
    m_end = m_at + kPiece;
  }

  // The byte at an offset laid out before, and the room from there to the
  // end of its piece.
  uint8_t* place(uint64_t offset, std::size_t* room) {
    if (offset < kFirstPiece) {
      *room = std::size_t(kFirstPiece - offset);
      return m_first.get() + offset;
    }
    const uint64_t rest = offset - kFirstPiece;
    const std::size_t within = std::size_t(rest % kPiece);
    *room = kPiece - within;
    return static_cast<uint8_t*>(m_pieces[std::size_t(rest / kPiece)].start) + within;
  }

  std::unique_ptr<uint8_t[]> m_first;
  std::vector<LargePageMapping> m_pieces;
  uint8_t* m_at = nullptr;
  uint8_t* m_end = nullptr;
  uint64_t m_size = 0;
};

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

struct TypePlan;

// What the walk needs of one field, looked up once per write.
struct FieldPlan {
  const Field* field;
  // An embedded record's type (null when missing or without size).
  Record* sub = nullptr;
  TypePlan* subPlan = nullptr;
  // A followed pointer's target type (null when the dictionary lacks it).
  TypePlan* target = nullptr;
  // The field holding a pointer's element count, when it names one.
  const Field* used = nullptr;
  bool followed = false;
  // Whether the walk visits the field: a text, a followed pointer, or an
  // embedded record that has fields to visit.
  bool visited = false;
};

struct TypePlan {
  Record* record = nullptr;
  Stat stat;
  bool walked = false;
  bool planned = false;
  std::vector<FieldPlan> fields;
};

// Where the walk stands in one group of records: the records of a set that
// was written, or one embedded record.
struct WalkFrame {
  TypePlan* plan;
  const uint8_t* base;
  uint64_t fileBase;  // where record 0 lies in the block
  uint32_t records;
  uint32_t rec = 0;
  uint16_t field = 0;
  uint32_t elem = 0;
  uint32_t targets = 0;  // a pointer field's elements per target
};

class Writer {
 public:
  Writer(SFB_Handle* h, Dictionary* d) : handle(h), dict(d), plans(SF_KINDS + std::size_t(d->nrecs)) {
    tree = d->tree && treeDictionary();
  }

  SFB_Handle* handle;
  Dictionary* dict;
  BlockBuffer out;
  uint32_t nextId = kFirstObjectId;
  // One plan per built-in kind, then one per record of the dictionary.
  std::vector<TypePlan> plans;
  bool tree = false;
  // Without the tree promise: every record set written, by (address, type,
  // count), with its id; and the id each address was first named by.
  FlatTable<SetKey, uint32_t, SetKeyHash> sets;
  FlatTable<const void*, uint32_t, FlatAddressHash> addressIds;
  // Slots of pointers that are not followed (or name no elements), in the
  // order they were laid out; their ids come after every set's.
  struct LateSlot {
    uint64_t at;
    const void* address;
  };
  std::vector<LateSlot> late;
  std::vector<uint8_t> scratch;
  // The walk's own stack: a graph may be as deep as it is long.
  std::vector<WalkFrame> stack;
#ifndef NDEBUG
  std::unordered_set<const void*> treeAddresses;
#endif

  // A dictionary can keep the tree promise only when each of its pointers
  // is followed.
  bool treeDictionary() const {
    for (uint16_t i = 0; i < dict->nrecs; ++i) {
      const Record& r = dict->records[i];
      for (uint16_t k = 0; k < r.nfields; ++k) {
        const Field& f = r.fields[k];
        if (f.type == SF_shared_pointer || (isPointerKind(f.type) && (f.flags & SF_FIELD_NO_FOLLOW))) return false;
      }
    }
    return true;
  }

  TypePlan* planFor(int type) {
    Record* r = sf_find_record(dict, type);
    if (!r) return nullptr;
    std::size_t i = type >= 0 && type < SF_KINDS ? std::size_t(type) : SF_KINDS + std::size_t(r - dict->records);
    TypePlan& p = plans[i];
    if (!p.record) {
      p.record = r;
      p.walked = needsWalk(r);
    }
    return &p;
  }

  // The field plans of a type, made on its first use.
  TypePlan& planned(TypePlan& p) {
    if (p.planned) return p;
    p.planned = true;
    Record* r = p.record;
    p.fields.resize(r->nfields);
    for (uint16_t i = 0; i < r->nfields; ++i) {
      const Field& f = r->fields[i];
      FieldPlan& fp = p.fields[i];
      fp.field = &f;
      if (f.type >= SF_KINDS) {
        Record* sub = sf_find_record(dict, f.type);
        if (sub && f.file_size) {
          fp.sub = sub;
          fp.subPlan = planFor(f.type);
          fp.visited = needsWalk(sub);
        }
      } else if (f.type == SF_string) {
        fp.followed = true;
        fp.visited = true;
      } else if (isPointerKind(f.type)) {
        fp.followed = !(f.flags & SF_FIELD_NO_FOLLOW);
        fp.visited = fp.followed;
        if (f.alloc_used_id) fp.used = sf_find_field(r, f.alloc_used_id);
        if (fp.followed) fp.target = planFor(f.pointer_type);
      }
    }
    return p;
  }

  uint32_t freshId() {
    uint32_t id = nextId;
    nextId += kObjectIdStep;
    if (nextId < kObjectIdStep) throw CTLSFileException(SFB_ERR_SEGMENT_TABLE_FULL);
    return id;
  }

  // The id a new set takes: the one its address was named by, else a new
  // one.
  uint32_t newSetId(const void* p) {
    if (tree) {
#ifndef NDEBUG
      assert(treeAddresses.insert(p).second && "a tree's sets lie at addresses of their own");
#endif
      return freshId();
    }
    auto [known, added] = addressIds.insert(p, 0);
    if (added) *known = freshId();
    else return freshId();
    return *known;
  }

  // The set's id; *written is false when it was written before.
  uint32_t claim(const void* p, int type, uint32_t count, bool* written) {
    if (tree) {
      *written = true;
      return newSetId(p);
    }
    auto [id, added] = sets.insert(SetKey{p, type, count}, 0);
    *written = added;
    if (added) {
      // The address table is another table: id stays valid.
      *id = newSetId(p);
    }
    return *id;
  }

  void preamble(int type, uint64_t length, uint32_t id) {
    uint8_t p[kLongPreamble];
    if (length + kShortPreamble < kShortLengthLimit) {
      put16(p, uint16_t(type));
      put16(p + 2, uint16_t(length + kShortPreamble));
      put32(p + 4, id);
      out.put(p, kShortPreamble);
    } else {
      if (length + kLongPreamble > UINT32_MAX) throw CTLSFileException(SFB_ERR_UNRECOGNIZED_FORMAT);
      put16(p, uint16_t(type | kLongPreambleFlag));
      put32(p + 2, uint32_t(length + kLongPreamble));
      put32(p + 6, id);
      out.put(p, kLongPreamble);
    }
  }

  uint32_t elementCount(const TypePlan& p, const FieldPlan& fp, const uint8_t* mem, bool quiet = false) {
    const Field& f = *fp.field;
    if (!f.alloc_used_id) return f.alloc_count;
    const Field* c = fp.used;
    if (!c) {
      if (!quiet)
        log_printf("Field %1d missing for rec %1d, field %1d.\n", int(f.alloc_used_id),
                   int(p.record->type), int(f.ID));
      return f.alloc_count;
    }
    const uint8_t* v = mem + c->offset;
    switch (c->type) {
      case SF_sbyte:
      case SF_ubyte: return v[0];
      case SF_sshort:
      case SF_ushort: {
        uint16_t n;
        std::memcpy(&n, v, 2);
        return n;
      }
      case SF_slong:
      case SF_ulong: {
        uint32_t n;
        std::memcpy(&n, v, 4);
        return n;
      }
      case SF_slong_8:
      case SF_ulong_8: return f.alloc_count;
      default:
        if (!quiet) log_printf("Unrecognized alloc_used_id. %1d\n", int(f.alloc_used_id));
        return f.alloc_count;
    }
  }

  // One record in its file layout, to lie at block offset at. The slots of
  // followed pointers and texts stay zero until the walk reaches their
  // targets. Embedded records nest as deep as the dictionary's types do.
  void serialize(TypePlan& p, const uint8_t* mem, uint8_t* dst, uint64_t at) {
    planned(p);
    for (const FieldPlan& fp : p.fields) {
      const Field& f = *fp.field;
      if (f.type >= SF_KINDS) {
        if (!fp.sub) continue;
        for (uint32_t k = 0; k < f.count; ++k)
          serialize(*fp.subPlan, mem + f.offset + uint64_t(k) * fp.sub->size,
                    dst + f.file_offset + uint64_t(k) * fp.sub->file_size,
                    at + f.file_offset + uint64_t(k) * fp.sub->file_size);
      } else if (isPointerKind(f.type)) {
        uint32_t n = 0;
        if (f.type != SF_string && fp.followed) n = elementCount(p, fp, mem, true);
        const bool reached = f.type == SF_string || (fp.followed && n);
        for (uint32_t k = 0; k < f.count; ++k) {
          const void* q;
          std::memcpy(&q, mem + f.offset + uint64_t(k) * kPointerSlot, sizeof q);
          if (q && !reached) late.push_back(LateSlot{at + f.file_offset + kFilePointer * k, q});
        }
      } else {
        std::memcpy(dst + f.file_offset, mem + f.offset, std::size_t(f.file_size) * f.count);
      }
    }
  }

  void writeString(const char* s, uint64_t slot) {
    uint64_t n = std::strlen(s) + 1;
    bool written;
    uint32_t id = claim(s, SF_string_data, uint32_t(n), &written);
    out.patch32(slot, id);
    if (!written) return;
    Stat& st = plans[SF_string_data].stat;
    st.multiples += 1;
    st.count += uint32_t(n);
    if (sf_write_trace()) log_printf("sf_write_string:  '%.20s'.\n", s);
    preamble(SF_string_data, n, id);
    out.put(s, std::size_t(n));
  }

  // Writes one record set (its preamble and records) unless it was written
  // before; returns its id, and the frame to walk it in *walk (plan null
  // when there is nothing to walk).
  uint32_t writeSet(TypePlan& p, const void* address, uint32_t count, WalkFrame* walk) {
    walk->plan = nullptr;
    Record* r = p.record;
    bool written;
    uint32_t id = claim(address, r->type, count, &written);
    if (!written) return id;
    if (count == 1) p.stat.singles += 1;
    else p.stat.multiples += 1;
    p.stat.count += count;
    if (sf_write_trace())
      log_printf("\n%s: %4d:%-16s @ 0x%08x  %4d record%s.\n", dbg_default_tag, int(r->type),
                 r->name ? r->name : "", id, int(count), count == 1 ? "" : "s");
    preamble(r->type, uint64_t(count) * r->file_size, id);
    const uint64_t at = out.size();
    const uint8_t* mem = static_cast<const uint8_t*>(address);
    if (r->same_layout) {
      out.put(mem, std::size_t(count) * r->size);
    } else {
      if (scratch.size() < r->file_size) scratch.resize(r->file_size);
      for (uint32_t k = 0; k < count; ++k) {
        // Laid out in the block where it has room, else beside it and copied.
        uint8_t* inPlace = out.take(r->file_size);
        uint8_t* dst = inPlace ? inPlace : scratch.data();
        if (r->file_size) std::memset(dst, 0, r->file_size);
        serialize(p, mem + uint64_t(k) * r->size, dst, at + uint64_t(k) * r->file_size);
        if (!inPlace) out.put(scratch.data(), r->file_size);
      }
    }
    if (p.walked) *walk = WalkFrame{&planned(p), mem, at, count};
    return id;
  }

  // Whether a field of the walked record has elements to visit; a pointer
  // field gets its element count here.
  bool startField(WalkFrame& w, const FieldPlan& fp, const uint8_t* mem) {
    if (!fp.visited) return false;
    const Field& f = *fp.field;
    if (f.type >= SF_KINDS || f.type == SF_string) return true;
    w.targets = elementCount(*w.plan, fp, mem);
    if (!w.targets) return false;
    if (!fp.target) {
      log_printf("%s: Missing record type: %1d in %s of %s.\n", dbg_default_tag,
                 int(f.pointer_type), f.name ? f.name : "",
                 w.plan->record->name ? w.plan->record->name : "");
      throw CTLSFileException(SFB_ERR_UNKNOWN_RECORD_TYPE);
    }
    return true;
  }

  // Visits the fields of count records in depth-first order: a set that a
  // pointer reaches is written, and walked, before the next field.
  void walk(const WalkFrame& root) {
    assert(stack.empty());
    stack.push_back(root);
    while (!stack.empty()) {
      WalkFrame& w = stack.back();
      if (w.rec >= w.records) {
        stack.pop_back();
        continue;
      }
      if (w.field >= w.plan->fields.size()) {
        ++w.rec;
        w.field = 0;
        w.elem = 0;
        continue;
      }
      const FieldPlan& fp = w.plan->fields[w.field];
      const Field& f = *fp.field;
      const uint8_t* mem = w.base + uint64_t(w.rec) * w.plan->record->size;
      const uint64_t at = w.fileBase + uint64_t(w.rec) * w.plan->record->file_size;
      if ((w.elem == 0 && !startField(w, fp, mem)) || w.elem >= f.count) {
        ++w.field;
        w.elem = 0;
        continue;
      }
      uint32_t k = w.elem++;
      if (f.type >= SF_KINDS) {
        WalkFrame inner{&planned(*fp.subPlan), mem + f.offset + uint64_t(k) * fp.sub->size,
                        at + f.file_offset + uint64_t(k) * fp.sub->file_size, 1};
        stack.push_back(inner);
        continue;
      }
      const void* p;
      std::memcpy(&p, mem + f.offset + uint64_t(k) * kPointerSlot, sizeof p);
      if (!p) continue;
      const uint64_t slot = at + f.file_offset + kFilePointer * k;
      if (f.type == SF_string) {
        writeString(static_cast<const char*>(p), slot);
        continue;
      }
      WalkFrame next{};
      out.patch32(slot, writeSet(*fp.target, p, w.targets, &next));
      // w may move with the stack.
      if (next.plan) stack.push_back(next);
    }
  }

  // The ids of the pointers that named no set they reached.
  void fillLateSlots() {
    for (const LateSlot& s : late) {
      uint32_t id;
      if (tree) {
        id = freshId();
      } else {
        auto [known, added] = addressIds.insert(s.address, 0);
        if (added) *known = freshId();
        id = *known;
      }
      out.patch32(s.at, id);
    }
  }

  // The whole block: head, record sets, end marker, statistics.
  void run(const void* root, uint32_t count, int type) {
    if (sf_write_trace()) log_puts("\n\n=============== writing ===============\n");
    uint8_t head[kBlockHeadSize] = {};
    out.put(head, sizeof head);
    TypePlan* rootPlan = planFor(type);
    if (!rootPlan) throw CTLSFileException(SFB_ERR_UNKNOWN_RECORD_TYPE);
    WalkFrame first{};
    writeSet(*rootPlan, root, count, &first);
    if (first.plan) walk(first);
    fillLateSlots();
    const uint8_t end[kShortPreamble] = {0, 0, kShortPreamble, 0, 0, 0, 0, 0};
    out.put(end, sizeof end);
    uint32_t tableAt = uint32_t(out.size());
    uint32_t n = 0;
    auto entry = [&](int t, const Stat& s) {
      uint8_t e[kStatEntrySize];
      put16(e, uint16_t(t));
      put32(e + 2, s.singles);
      put32(e + 6, s.multiples);
      put32(e + 10, s.count);
      out.put(e, sizeof e);
      ++n;
    };
    for (int k = 0; k < SF_KINDS; ++k)
      if (plans[std::size_t(k)].stat.count) entry(k, plans[std::size_t(k)].stat);
    for (uint16_t i = 0; i < dict->nrecs; ++i) {
      const int t = dict->records[i].type;
      const TypePlan* p = planFor(t);
      if (p && p->stat.count) entry(t, p->stat);
    }
    out.patch32(0, tableAt);
    out.patch32(4, n);
  }

  void writeTo(FILE* file) {
    out.each_piece([&](const uint8_t* data, std::size_t n) {
      errno = 0;
      if (sfb_fwrite(data, n, file) != n) handle->mThrowWriteError();
    });
  }

  void copyTo(uint8_t* image) const {
    out.each_piece([&](const uint8_t* data, std::size_t n) {
      std::memcpy(image, data, n);
      image += n;
    });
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
  w.run(root, count, root_type);
  const uint64_t total = w.out.size();
  if (total > UINT32_MAX) throw CTLSFileException(SFB_ERR_DISK_FULL, m_fileName.c_str());
  if (m_memoryMode) {
    std::vector<uint8_t> image;
    try {
      image.resize(std::size_t(total));
    } catch (const std::bad_alloc&) {
      throw CTLSFileException(SFB_ERR_NO_MEMORY);
    }
    w.copyTo(image.data());
    mSetOwnedImage(std::move(image));
    return;
  }
  mReserveBlock(kind, id, uint32_t(total), SFB_RESERVE_DISCARD);
  SFB_BlockLock block(this, mLockBlock(kind, id, true));
  try {
    w.writeTo(block->file);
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
  block.unlock(true);
}

void SFB_Handle::mWriteDictionary(int kind, uint32_t id, Dictionary* dictionary) {
  if (!dictionary) throw CTLException("HA");
  sf_check_dictionary(dictionary);
  FileImage image;
  makeFileImage(dictionary, image);
  mWriteRecords(kind, id, sf_bootstrap_dictionary(), &image.dict, 1, kDictionaryType);
}
