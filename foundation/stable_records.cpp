/*
 * Writes a graph of linked records to a stream or memory image and reads it back into a program
 * whose record types may have changed since. A Dictionary describes the records, and analysis
 * gives it a packed file layout. Writer walks from the root twice, first to count bytes and then
 * to put out record sets, with pointers replaced by 32-bit ids and a statistics table at the end.
 * Reader takes the statistics first, then stores and converts the sets, pairing fields by ID, and
 * last turns ids into addresses. Dictionaries are stored by the same machinery, described by a
 * built-in bootstrap dictionary.
 */
#include "foundation/stable_records.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/named_heap.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file_memory.h"

// Between convertValue and translateSlot a pointer slot holds a 32-bit id, so it must have room
// for at least 4 bytes.
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "pointer slots are 4 or 8 bytes");

namespace {

using namespace byte_order;

// The width of a pointer in memory. In the file a pointer takes 4 bytes on either platform.
constexpr uint32_t kPtr = uint32_t(sizeof(void*));

// Element sizes of a built-in kind in the file and in memory. Flag value 1 marks a kind that
// counts as plain and 2 one that leads to text; analyseRecord merges them over the fields of a
// record.
struct KindInfo {
  const char* name;
  uint32_t fileSize;
  uint32_t memSize;
  uint16_t flags;
};

// Indexed by kind number, so the rows must stay in the order of the SF_ constants. An enum has
// size 0 here because its width comes from the field that uses it.
const KindInfo kKinds[SF_KINDS] = {
    {"(none)", 0, 0, 0},
    {"signed byte", 1, 1, 1},
    {"unsigned byte", 1, 1, 1},
    {"signed short", 2, 2, 1},
    {"unsigned short", 2, 2, 1},
    {"signed long", 4, 4, 1},
    {"unsigned long", 4, 4, 1},
    {"signed long_8", 8, 8, 1},
    {"unsigned long_8", 8, 8, 1},
    {"float", 4, 4, 1},
    {"double", 8, 8, 1},
    {"16 byte real", 16, 16, 1},
    {"complex", 8, 8, 1},
    {"complex double", 16, 16, 1},
    {"32 byte complex", 32, 32, 1},
    {"string", 4, kPtr, 3},
    {"string data", 1, 1, 1},
    {"pointer", 4, kPtr, 0},
    {"shared pointer", 4, kPtr, 0},
    {"offset", 4, 4, 0},
    {"shared offset", 4, 4, 0},
    {"enum", 0, 0, 0x40},
};

// Kinds whose file slot holds an id in place of the address in memory.
bool isPointerKind(int k) { return k == SF_string || k == SF_pointer || k == SF_shared_pointer; }

// File alignment is the element size, but at most 8, so a 16 byte real gets 8. A complex is two
// 4-byte numbers and needs 4 in spite of its 8 bytes. Size 0 gives 1, because alignUp divides by
// the result.
uint16_t kindAlign(int k) {
  if (k == SF_complex) return 4;
  uint32_t s = kKinds[k].fileSize;
  return uint16_t(s == 0 ? 1 : std::min<uint32_t>(s, 8));
}

// Rounds v up to a multiple of a, which must not be 0: for 13 and 4 it computes 16 / 4 * 4 = 16,
// and 16 stays 16 through 19 / 4 * 4.
uint32_t alignUp(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

// A string field leaves its record plain, so the second test is needed to reach the text. Writer
// and reader both pass over nested records for which this is false.
bool needsWalk(const Record* r) {
  return !(r->flags & SF_REC_PLAIN) || (r->flags & SF_REC_STRINGS);
}

bool gReadTrace = false;
bool gWriteTrace = false;

// Gives each built-in kind a Record with one field of that same kind, so a set of longs or strings
// runs through the same code as a set of program records. The records point to fields inside this
// object; a copy would still refer to the original's fields.
struct KindRecords {
  Field fields[SF_KINDS];
  Record records[SF_KINDS];
  KindRecords() {
    for (int k = 0; k < SF_KINDS; ++k) {
      const KindInfo& i = kKinds[k];
      Field& f = fields[k];
      f.type = uint16_t(k);
      f.ID = 1;
      f.count = 1;
      f.name = i.name;
      f.size = i.memSize;
      f.file_size = i.fileSize;
      Record& r = records[k];
      r.type = uint16_t(k);
      r.flags = uint16_t(i.flags | SF_REC_ANALYSED);
      r.version = 1;
      r.nfields = 1;
      r.fields = &f;
      r.size = i.memSize;
      r.name = i.name;
      r.file_size = i.fileSize;
      r.file_align = kindAlign(k);
      // With 4-byte pointers the two sizes agree for a pointer kind as well, yet its address must
      // still become an id, hence the extra test.
      r.same_layout = i.memSize == i.fileSize && !isPointerKind(k);
    }
  }
};

KindRecords& kindRecords() {
  static KindRecords k;
  return k;
}

// ---------------------------------------------------------------------------
// Analysis of a program dictionary: element sizes, flags and the file layout.

void analyseRecord(Dictionary* d, Record* r) {
  // Places the fields in ascending memory offset, so sortDictionary must have run. With 8-byte
  // pointers, a record of an unsigned byte at 0, an unsigned long at 4 and a pointer at 8 gets the
  // file offsets 0, 4 and 8 and ends at 12, where memory takes 16.
  if (r->flags & SF_REC_ANALYSED) return;
  // Stays set while nested records are analysed; meeting it again further down means that the
  // record contains itself.
  r->walking = 1;
  bool plain = true, strings = false, same = true;
  uint64_t cur = 0, covered = 0;
  uint16_t align = 1;
  for (uint16_t i = 0; i < r->nfields; ++i) {
    Field& f = r->fields[i];
    uint32_t fsize;
    uint16_t falign;
    bool fplain, fstrings, fsame;
    if (f.type >= SF_KINDS) {
      Record* sub = sf_find_record(d, f.type);
      // A field of unknown or self-containing type takes no room in the file. serialize skips it
      // by its zero file_size, and same turns false so that the record is not copied as a whole.
      if (!sub || sub->walking) {
        log_printf("Record type %1d is missing.\n", int(f.type));
        f.size = 0;
        f.file_size = 0;
        f.file_offset = uint32_t(cur);
        same = false;
        continue;
      }
      // The nested record has to be finished first, since its file size and alignment decide where
      // this field and the next ones land.
      analyseRecord(d, sub);
      f.size = sub->size;
      fsize = sub->file_size;
      falign = sub->file_align;
      fplain = sub->flags & SF_REC_PLAIN;
      fstrings = sub->flags & SF_REC_STRINGS;
      fsame = sub->same_layout;
    } else {
      // An enum becomes the unsigned kind of its declared width, with 4 bytes for anything but 1
      // or 2. The dictionary itself is changed, so a dictionary written after the analysis no
      // longer mentions SF_enum for this field.
      if (f.type == SF_enum) f.type = f.size == 1 ? SF_ubyte : f.size == 2 ? SF_ushort : SF_ulong;
      const KindInfo& k = kKinds[f.type];
      f.size = k.memSize;
      fsize = k.fileSize;
      falign = kindAlign(f.type);
      fplain = k.flags & 1;
      fstrings = k.flags & 2;
      fsame = k.memSize == k.fileSize && !isPointerKind(f.type);
    }
    uint32_t off = alignUp(cur, falign);
    f.file_offset = off;
    f.file_size = fsize;
    cur = uint64_t(off) + uint64_t(fsize) * f.count;
    // Sums the bytes that belong to fields. An unsigned byte at 0 and an unsigned long at 4 make a
    // size of 8 with 5 bytes covered, so that record is serialized and its 3 padding bytes go out
    // as zeros.
    covered += uint64_t(fsize) * f.count;
    align = std::max(align, falign);
    same = same && fsame && off == uint32_t(f.offset);
    plain = plain && fplain;
    strings = strings || fstrings;
  }
  r->file_size = alignUp(cur, align);
  r->file_align = align;
  // Only a record without padding goes out as its memory image: padding
  // would carry whatever memory held into the file.
  r->same_layout = same && r->file_size == r->size && covered == r->size;
  // The plain and strings bits are replaced by the computed ones, while other flags such as
  // SF_REC_CONSTRUCTED survive.
  r->flags = uint16_t((r->flags & ~(SF_REC_PLAIN | SF_REC_STRINGS)) | (plain ? SF_REC_PLAIN : 0) |
                      (strings ? SF_REC_STRINGS : 0) | SF_REC_ANALYSED);
  r->walking = 0;
}

// Orders records by type for the binary search in sf_find_record, and fields by offset for the
// layout. It works once per dictionary, so records added later stay unsorted unless SF_DICT_SORTED
// is cleared. The arrays are rearranged in place: a Record pointer taken earlier may afterwards
// refer to another record.
void sortDictionary(Dictionary* d) {
  if (d->flags & SF_DICT_SORTED) return;
  if (d->records)
    std::stable_sort(d->records, d->records + d->nrecs,
                     [](const Record& a, const Record& b) { return a.type < b.type; });
  for (uint16_t i = 0; d->records && i < d->nrecs; ++i) {
    Record& r = d->records[i];
    if (r.fields)
      std::stable_sort(r.fields, r.fields + r.nfields,
                       [](const Field& a, const Field& b) { return a.offset < b.offset; });
  }
  d->flags |= SF_DICT_SORTED;
}

// A dictionary read from a file describes the file layout; it is checked
// whole, since a damaged one would send the reader outside its records.
bool checkFileRecord(Dictionary* d, Record* r, int depth) {
  // Unlike analyseRecord this computes no new layout. The stored offsets are kept and tested
  // against the record size.
  if (r->flags & SF_REC_ANALYSED) return true;
  // walking catches a record nested in itself, and the depth limit bounds the recursion over a
  // long chain of different records.
  if (r->walking || depth > 64) return false;
  if (r->nfields && !r->fields) return false;
  r->walking = 1;
  bool plain = true, strings = false;
  uint16_t align = 1;
  for (uint16_t i = 0; i < r->nfields; ++i) {
    Field& f = r->fields[i];
    uint32_t esize;
    if (f.type >= SF_KINDS) {
      Record* sub = sf_find_record(d, f.type);
      if (!sub) {
        esize = 0;  // skipped when read
      } else {
        if (!checkFileRecord(d, sub, depth + 1)) {
          r->walking = 0;
          return false;
        }
        esize = sub->size;
        plain = plain && (sub->flags & SF_REC_PLAIN);
        strings = strings || (sub->flags & SF_REC_STRINGS);
        align = std::max(align, sub->file_align);
      }
    } else {
      // Must come before f.size is overwritten below, because the stored width picks the kind.
      if (f.type == SF_enum) f.type = f.size == 1 ? SF_ubyte : f.size == 2 ? SF_ushort : SF_ulong;
      esize = kKinds[f.type].fileSize;
      plain = plain && (kKinds[f.type].flags & 1);
      strings = strings || (kKinds[f.type].flags & 2);
      align = std::max(align, kindAlign(f.type));
    }
    // Computed in 64 bits so that a large count cannot wrap around. In a record of 16 bytes a
    // 4-byte field at offset 12 ends at 16 and passes with count 1; with count 2 it would reach 20
    // and the dictionary is refused.
    if (f.offset < 0 || uint64_t(f.offset) + uint64_t(esize) * f.count > r->size) {
      r->walking = 0;
      return false;
    }
    // In a file dictionary offset already means the position in the file, so both offsets are
    // equal. The reader steps through the elements of a built-in kind by file_size.
    f.size = esize;
    f.file_offset = uint32_t(f.offset);
    f.file_size = esize;
  }
  r->file_size = r->size;
  r->file_align = align;
  r->same_layout = 0;
  // Of the stored flags SF_REC_CONSTRUCTED alone is kept; the others are worked out again from the
  // fields.
  r->flags = uint16_t((r->flags & SF_REC_CONSTRUCTED) | (plain ? SF_REC_PLAIN : 0) |
                      (strings ? SF_REC_STRINGS : 0) | SF_REC_ANALYSED);
  r->walking = 0;
  return true;
}

// Checks a dictionary that came from a file and prepares it for lookup. After a false result it
// may be partly sorted or analysed and must not be used.
bool checkFileDictionary(Dictionary* d) {
  if (!d || (d->nrecs && !d->records)) return false;
  // The flags were stored along with the dictionary. A leftover sorted or analysed bit would make
  // sortDictionary or checkFileRecord return without doing its work.
  d->flags &= uint16_t(~SF_DICT_SORTED);
  for (uint16_t i = 0; i < d->nrecs; ++i) {
    d->records[i].flags &= uint16_t(~SF_REC_ANALYSED);
    d->records[i].walking = 0;
    // Such a record could not be reached, since sf_find_record answers types below SF_KINDS from
    // the built-in table.
    if (d->records[i].type < SF_KINDS) return false;
    if (d->records[i].nfields && !d->records[i].fields) return false;
  }
  sortDictionary(d);
  // After the sort equal types are neighbours, so one pass finds duplicates. A lookup by type
  // would otherwise be ambiguous.
  for (uint16_t i = 1; i < d->nrecs; ++i)
    if (d->records[i].type == d->records[i - 1].type) return false;
  for (uint16_t i = 0; i < d->nrecs; ++i)
    if (!checkFileRecord(d, &d->records[i], 0)) return false;
  d->flags |= SF_DICT_ANALYSED;
  // Keeps sf_check_dictionary from running analyseRecord, which would lay the fields out anew and
  // lose the positions the file was written with.
  d->file_layout = 1;
  return true;
}

// ---------------------------------------------------------------------------
// The bootstrap dictionary.

struct Bootstrap {
  // Descriptions of Field (type 100), Record (101) and Dictionary (102) themselves, in the
  // program's memory layout. They are what lets a dictionary be written as ordinary records.
  Field field[12];
  Field record[7];
  Field dictionary[6];
  Record records[3];
  Dictionary dict;
  // The same in the file layout.
  Field ffield[12];
  Field frecord[7];
  Field fdictionary[6];
  Record frecords[3];
  Dictionary fdict;

  // Describes the three structs as they lie in memory, derives the file layout and builds the
  // second dictionary from it. The IDs, the kinds and the order of the members in memory together
  // fix the format of stored dictionaries, which are read through fdict with no other description.
  // Changing any of them can make dictionaries already written unreadable.
  Bootstrap() {
    int i = 0;
    field[i++] = sf_field(1, SF_ushort, offsetof(Field, type), "type");
    field[i++] = sf_field(2, SF_ushort, offsetof(Field, ID), "ID");
    field[i++] = sf_field(3, SF_ulong, offsetof(Field, count), "count");
    field[i++] = sf_field(4, SF_slong, offsetof(Field, offset), "offset");
    field[i++] = sf_field(5, SF_string, offsetof(Field, name), "name");
    field[i] = sf_pointer_field(6, offsetof(Field, def), "default", SF_ubyte, 0, 0);
    field[i++].size = 1;
    field[i++] = sf_field(7, SF_ulong, offsetof(Field, size), "size");
    field[i++] = sf_field(8, SF_ushort, offsetof(Field, flags), "flags");
    field[i++] = sf_field(9, SF_ushort, offsetof(Field, pointer_type), "pointer type");
    field[i++] = sf_field(10, SF_ushort, offsetof(Field, alloc_used_id), "alloc used ID");
    field[i++] = sf_field(11, SF_ushort, offsetof(Field, alloc_avail_id), "alloc avail ID");
    field[i++] = sf_field(12, SF_ulong, offsetof(Field, alloc_count), "alloc count");
    i = 0;
    record[i++] = sf_field(1, SF_ushort, offsetof(Record, type), "type");
    record[i++] = sf_field(2, SF_ushort, offsetof(Record, flags), "flags");
    record[i++] = sf_field(3, SF_ushort, offsetof(Record, version), "version");
    record[i++] = sf_field(4, SF_ushort, offsetof(Record, nfields), "number of fields");
    record[i++] = sf_pointer_field(5, offsetof(Record, fields), "fields", 100, 4);
    record[i++] = sf_field(6, SF_ulong, offsetof(Record, size), "size");
    record[i++] = sf_field(7, SF_string, offsetof(Record, name), "name");
    i = 0;
    dictionary[i++] = sf_field(1, SF_ushort, offsetof(Dictionary, type), "type");
    dictionary[i++] = sf_field(2, SF_ushort, offsetof(Dictionary, flags), "flags");
    dictionary[i++] = sf_field(3, SF_ushort, offsetof(Dictionary, version), "version");
    dictionary[i++] = sf_field(4, SF_ushort, offsetof(Dictionary, nrecs), "nrecs");
    dictionary[i++] = sf_pointer_field(5, offsetof(Dictionary, records), "records", 101, 4);
    dictionary[i++] = sf_field(6, SF_string, offsetof(Dictionary, name), "name");
    records[0] = sf_record(100, "Field", sizeof(Field), field, 12);
    records[1] = sf_record(101, "Record", sizeof(Record), record, 7);
    records[2] = sf_record(102, "Dictionary", sizeof(Dictionary), dictionary, 6);
    dict.type = 0;
    dict.version = 1000;
    dict.nrecs = 3;
    dict.records = records;
    dict.name = "Bootstrap Dictionary";
    // Fills in file_offset and file_size, which the copies below turn into offset and size, so it
    // has to come before the copying.
    sf_check_dictionary(&dict);

    std::copy(std::begin(field), std::end(field), ffield);
    std::copy(std::begin(record), std::end(record), frecord);
    std::copy(std::begin(dictionary), std::end(dictionary), fdictionary);
    std::copy(std::begin(records), std::end(records), frecords);
    // The copied records still point to the field arrays of dict, which must keep their memory
    // offsets.
    frecords[0].fields = ffield;
    frecords[1].fields = frecord;
    frecords[2].fields = fdictionary;
    fdict = dict;
    fdict.records = frecords;
    for (Record& r : frecords) {
      for (uint16_t k = 0; k < r.nfields; ++k) {
        r.fields[k].offset = int32_t(r.fields[k].file_offset);
        r.fields[k].size = r.fields[k].file_size;
      }
      r.size = r.file_size;
      r.same_layout = 0;
    }
    fdict.file_layout = 1;
  }
};

Bootstrap& bootstrap() {
  static Bootstrap b;
  return b;
}

// A copy of a program dictionary in its file layout, for writing it.
struct FileImage {
  // dict points into records, and the records into fields. The vectors must not be resized once
  // makeFileImage has set those pointers, and the image has to outlive the write.
  Dictionary dict;
  std::vector<Record> records;
  std::vector<std::vector<Field>> fields;
};

// Needs an analysed dictionary, because file_offset and file_size come from there. A field at
// memory offset 16 with file offset 8 is stored with offset 8, so a reader learns positions in the
// file and not in the writer's memory. The program's own dictionary is left unchanged.
void makeFileImage(const Dictionary* d, FileImage& out) {
  out.dict = *d;
  out.records.assign(d->records, d->records + d->nrecs);
  out.fields.resize(d->nrecs);
  for (uint16_t i = 0; i < d->nrecs; ++i) {
    Record& r = out.records[i];
    out.fields[i].assign(r.fields, r.fields + r.nfields);
    for (Field& f : out.fields[i]) {
      f.offset = int32_t(f.file_offset);
      f.size = f.file_size;
    }
    r.fields = out.fields[i].data();
    r.size = r.file_size;
  }
  out.dict.records = out.records.data();
}

// ---------------------------------------------------------------------------
// Writing.


struct Stat {
  // singles counts sets of one record, multiples sets of several, and count the elements of both.
  // Sets of 1, 1 and 5 records give 2, 1 and 7.
  uint32_t singles = 0, multiples = 0, count = 0;
};

// Names one record set. The address alone would not do, because a struct and its first member
// share it; type and count keep such sets apart.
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
    std::size_t h = std::hash<const void*>()(k.address);
    return h ^ (std::size_t(k.type) * 0x9E3779B97F4A7C15ull) ^ (std::size_t(k.count) << 17);
  }
};

// Makes one block in two passes over the same records. The dream pass produces no output and
// yields the size. The real pass must meet the same sets in the same order, so the records must
// not change in between.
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
  std::unordered_map<const void*, uint32_t> ids;
  uint32_t nextId = 0x10000;
  // Sets put out in the current pass. A set is entered before its pointers are followed, which
  // ends cycles and keeps a shared set from being written twice.
  std::unordered_set<SetKey, SetKeyHash> written;
  std::map<int, Stat> stats;
  std::vector<uint8_t> scratch;

  // Resets what belongs to one pass. addressIds and setIds must be kept: the dream pass gives an
  // id to each set it reaches, so in the real pass a pointer that is not followed can already take
  // the id of a set that comes later in the block.
  void begin(bool dream) {
    dreaming = dream;
    bytes = 0;
    written.clear();
    stats.clear();
    out.clear();
    if (gWriteTrace)
      log_puts(dream ? "\n\n=============== dreaming ===============\n"
                     : "\n\n=============== writing ===============\n");
  }

  // Hands the gathered bytes to the stream. On failure errno is saved and restored around
  // mMarkFailed, which may change it, and EIO stands in if the stream left errno at 0.
  void flush() {
    if (dreaming || !file || out.empty()) return;
    errno = 0;
    if (sfb_fwrite(out.data(), out.size(), file) != out.size()) {
      int e = errno;
      handle->mMarkFailed(sfb_errno_code(e ? e : EIO));
      errno = e;
      handle->mThrowErrno(17);
    }
    out.clear();
  }

  // Adds n bytes to the block and counts them in either pass. The dream pass does not look at
  // data, so writeRecord can pass a scratch buffer it has not filled.
  void put(const void* data, std::size_t n) {
    if (!dreaming) {
      if (image) {
        // The image was sized by the dream pass; a real pass that grows beyond it ends here with
        // code 26.
        if (bytes + n > imageSize) throw CTLSFileException(26);
        std::memcpy(image + bytes, data, n);
      } else {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (n >= 64 * 1024) {  // large sets go straight to the stream
          // The bytes gathered earlier belong before this set and have to leave first.
          flush();
          errno = 0;
          if (sfb_fwrite(p, n, file) != n) {
            int e = errno;
            handle->mMarkFailed(sfb_errno_code(e ? e : EIO));
            errno = e;
            handle->mThrowErrno(17);
          }
        } else {
          out.insert(out.end(), p, p + n);
          if (out.size() >= 64 * 1024) flush();
        }
      }
    }
    bytes += n;
  }

  // Ids: one per record set. A pointer that is followed names its set by
  // (address, type, count); one that is not followed names the first set
  // made for its address, whichever comes first.
  struct Id {
    // claimed is set once a record set owns the id. Until then the id was given just to pointers
    // that are not followed, and the first set at that address takes it over.
    uint32_t id;
    bool claimed;
  };
  std::unordered_map<const void*, Id> addressIds;
  std::unordered_map<SetKey, uint32_t, SetKeyHash> setIds;

  // Ids rise in steps of 16 from 0x10000. When the sum wraps past 32 bits nextId drops below 16
  // and the write ends with code 3, so no id repeats and 0 stays free for the null pointer.
  uint32_t freshId() {
    uint32_t id = nextId;
    nextId += 16;
    if (nextId < 16) throw CTLSFileException(3);  // ids exhausted
    return id;
  }

  // Serves pointers that name no set of their own. If no set is written for the address, the id
  // matches nothing in the block and the reader turns the pointer into null.
  uint32_t idOf(const void* p) {
    auto it = addressIds.find(p);
    if (it != addressIds.end()) return it->second.id;
    uint32_t id = freshId();
    addressIds.emplace(p, Id{id, false});
    return id;
  }

  // Answers the same key with the same id in both passes. Suppose address A comes first as (A,
  // 100, 1) and gets 0x10000. When it comes again as (A, 200, 3) the address is already claimed,
  // so this set gets a fresh id such as 0x10010, while idOf(A) still answers 0x10000.
  uint32_t setId(const void* p, int type, uint32_t count) {
    SetKey key{p, type, count};
    auto s = setIds.find(key);
    if (s != setIds.end()) return s->second;
    uint32_t id;
    auto it = addressIds.find(p);
    if (it == addressIds.end()) {
      id = freshId();
      addressIds.emplace(p, Id{id, true});
    } else if (!it->second.claimed) {
      id = it->second.id;
      it->second.claimed = true;
    } else {
      id = freshId();
    }
    setIds.emplace(key, id);
    return id;
  }

  // Head of a set: type, length with the head included, and id. 65527 data bytes still fit the
  // 8-byte form, since 65527 + 8 = 65535 is the largest 16-bit length. From 65528 on the type
  // carries bit 0x8000 and the length takes 32 bits, here 65538 with the 10-byte head. Record
  // types must therefore stay below 0x8000.
  void preamble(int type, uint64_t length, uint32_t id) {
    uint8_t p[10];
    if (length + 8 < 65536) {
      put16(p, uint16_t(type));
      put16(p + 2, uint16_t(length + 8));
      put32(p + 4, id);
      put(p, 8);
    } else {
      if (length + 10 > UINT32_MAX) throw CTLSFileException(6);
      put16(p, uint16_t(type | 0x8000));
      put32(p + 2, uint32_t(length + 10));
      put32(p + 6, id);
      put(p, 10);
    }
  }

  // One record in its file layout.
  void serialize(Record* r, const uint8_t* mem, uint8_t* dst) {
    // The caller has to zero dst, because gaps between fields and fields of unknown type are not
    // written here.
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
        // The count is part of the key of the set, so it must come out as it does in walk;
        // otherwise the id would name a set that walk does not write. walk reports trouble with
        // the count, so this call stays quiet.
        if (f.type != SF_string && followed) n = elementCount(r, f, mem, true);
        for (uint32_t k = 0; k < f.count; ++k) {
          const char* p;
          std::memcpy(&p, mem + f.offset + uint64_t(k) * kPtr, sizeof p);
          uint32_t id = 0;
          if (p) {
            // The length includes the terminating zero, as in writeString, so both arrive at the
            // same key. Further down, a followed pointer with a count of 0 has no set and gets its
            // id from idOf.
            if (f.type == SF_string) id = setId(p, SF_string_data, uint32_t(std::strlen(p) + 1));
            else if (followed && n) id = setId(p, f.pointer_type, n);
            else id = idOf(p);
          }
          put32(dst + f.file_offset + 4 * k, id);
        }
      } else {
        std::memcpy(dst + f.file_offset, mem + f.offset, std::size_t(f.file_size) * f.count);
      }
    }
  }

  // Tells how many elements a pointer field of the record at mem refers to. If alloc_used_id is 4
  // and field 4 is an unsigned short holding 12, the answer is 12. Without a count field, or with
  // one of a kind not read below, the fixed alloc_count is used.
  uint32_t elementCount(Record* r, const Field& f, const uint8_t* mem, bool quiet = false) {
    if (!f.alloc_used_id) return f.alloc_count;
    Field* c = sf_find_field(r, f.alloc_used_id);
    if (!c) {
      if (!quiet) log_printf("Field %1d missing for rec %1d, field %1d.\n", int(f.alloc_used_id),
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

  // A text is one set of characters and counts as a multiple whatever its length: abc adds 1 to
  // multiples and 4 to count. readStatistics moves these multiples over to singles.
  void writeString(const char* s) {
    uint64_t n = std::strlen(s) + 1;
    if (!written.insert(SetKey{s, SF_string_data, uint32_t(n)}).second) return;
    Stat& st = stats[SF_string_data];
    st.multiples += 1;
    st.count += uint32_t(n);
    if (gWriteTrace && !dreaming) log_printf("sf_write_string:  '%.20s'.\n", s);
    preamble(SF_string_data, n, setId(s, SF_string_data, uint32_t(n)));
    put(s, std::size_t(n));
  }

  // Writes the sets a record points to, depth first, and enters nested records in place. The bytes
  // of the record itself have already gone out in writeRecord.
  void walk(Record* r, const uint8_t* mem) {
    for (uint16_t i = 0; i < r->nfields; ++i) {
      const Field& f = r->fields[i];
      if (f.type >= SF_KINDS) {
        Record* sub = sf_find_record(dict, f.type);
        if (!sub || !needsWalk(sub)) continue;
        for (uint32_t k = 0; k < f.count; ++k) walk(sub, mem + f.offset + uint64_t(k) * sub->size);
      } else if (f.type == SF_string) {
        for (uint32_t k = 0; k < f.count; ++k) {
          const char* s;
          std::memcpy(&s, mem + f.offset + uint64_t(k) * kPtr, sizeof s);
          if (s) writeString(s);
        }
      } else if ((f.type == SF_pointer || f.type == SF_shared_pointer) &&
                 !(f.flags & SF_FIELD_NO_FOLLOW)) {
        uint32_t n = elementCount(r, f, mem);
        // An empty array has no set, whatever its pointer holds.
        if (!n) continue;
        // Tested before the slots are read, so a missing record type ends the write with code 8
        // even if the pointers are null.
        if (!sf_find_record(dict, f.pointer_type)) {
          log_printf("%s: Missing record type: %1d in %s of %s.\n", dbg_default_tag,
                     int(f.pointer_type), f.name ? f.name : "", r->name ? r->name : "");
          throw CTLSFileException(8);
        }
        for (uint32_t k = 0; k < f.count; ++k) {
          const void* p;
          std::memcpy(&p, mem + f.offset + uint64_t(k) * kPtr, sizeof p);
          if (p) writeRecord(f.pointer_type, p, n);
        }
      }
    }
  }

  // Puts out count records at address as one set, followed by the sets they lead to. run calls it
  // with the root, which therefore comes first in the block.
  void writeRecord(int type, const void* address, uint32_t count) {
    Record* r = sf_find_record(dict, type);
    if (!r) throw CTLSFileException(8);
    if (!written.insert(SetKey{address, type, count}).second) return;
    Stat& st = stats[type];
    if (count == 1) st.singles += 1;
    else st.multiples += 1;
    st.count += count;
    uint32_t id = setId(address, type, count);
    if (gWriteTrace && !dreaming)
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
          // Removes what the previous record left, so that padding goes out as zeros.
          std::fill(scratch.begin(), scratch.end(), 0);
          serialize(r, mem + uint64_t(k) * r->size, scratch.data());
        }
        put(scratch.data(), r->file_size);
      }
    }
    // Has to wait until the whole set is out: a nested writeRecord reuses scratch, and its
    // preamble would otherwise land between the records of this set.
    if (needsWalk(r))
      for (uint32_t k = 0; k < count; ++k) walk(r, mem + uint64_t(k) * r->size);
  }

  // The whole block: head, record sets, end marker, statistics.
  void run(const void* root, uint32_t count, int type) {
    // The position of the table is not known yet, so 8 zero bytes hold its place. For one record
    // of 12 bytes without pointers the table starts at 8 head + 8 preamble + 12 + 8 end marker =
    // 36. With its single entry of 14 bytes the block ends at 50, and the head gets 36 and 1.
    uint8_t head[8] = {};
    put(head, 8);
    writeRecord(type, root, count);
    const uint8_t end[8] = {0, 0, 8, 0, 0, 0, 0, 0};
    put(end, 8);
    uint32_t tableAt = uint32_t(bytes);
    uint32_t n = 0;
    auto entry = [&](int t, const Stat& s) {
      uint8_t e[14];
      put16(e, uint16_t(t));
      put32(e + 2, s.singles);
      put32(e + 6, s.multiples);
      put32(e + 10, s.count);
      put(e, 14);
      ++n;
    };
    // Built-in kinds are not among dict->records, so they get a loop of their own. The dream pass
    // writes the table too, which puts it into the total size.
    for (int k = 0; k < SF_KINDS; ++k) {
      auto it = stats.find(k);
      if (it != stats.end() && it->second.count) entry(k, it->second);
    }
    for (uint16_t i = 0; i < dict->nrecs; ++i) {
      auto it = stats.find(dict->records[i].type);
      if (it != stats.end() && it->second.count) entry(it->first, it->second);
    }
    if (!dreaming) {
      put32(head, tableAt);
      put32(head + 4, n);
      if (image) {
        std::memcpy(image, head, 8);
      } else {
        flush();
        // The start is found by stepping back from the end, which is right once flush has emptied
        // the buffer. After the head is patched the stream returns to the end of the block.
        long endPos = std::ftell(file);
        long start = endPos - long(bytes);
        errno = 0;
        if (std::fseek(file, start, SEEK_SET) != 0 || sfb_fwrite(head, 8, file) != 8 ||
            std::fseek(file, endPos, SEEK_SET) != 0) {
          handle->mMarkFailed(sfb_errno_code(errno));
          handle->mThrowErrno(17);
        }
      }
    }
  }
};

// ---------------------------------------------------------------------------
// Reading.


}  // namespace

// A reading position in one block, over a stream or a memory image. pos, limit and windowAt count
// from the start of the block, and base is where that start lies in the stream. Neither stream nor
// image is owned, so they must outlive the context.
struct sf_reader_context {
  FILE* stream = nullptr;
  long base = 0;
  const uint8_t* image = nullptr;
  uint64_t limit = 0;
  bool swap = false;
  int error = 0;
  // The window: bytes [windowAt, windowAt + window.size()) of the block.
  std::vector<uint8_t> window;
  uint64_t windowAt = 0;
  uint64_t pos = 0;

  // Copies up to n bytes at the position; fewer at the end of the block or
  // on a failed read (error keeps its errno).
  std::size_t read(void* dst, std::size_t n) {
    // With a limit of 40000, a read of 8 bytes at 0 fills the window with 16384 bytes. A later
    // read of 20000 bytes at 16380 takes 4 from the window, and the remaining 19996 are enough to
    // go past it straight to dst.
    if (pos >= limit) return 0;
    n = std::size_t(std::min<uint64_t>(n, limit - pos));
    if (image) {
      std::memcpy(dst, image + pos, n);
      pos += n;
      return n;
    }
    uint8_t* d = static_cast<uint8_t*>(dst);
    std::size_t done = 0;
    while (done < n) {
      if (pos >= windowAt && pos < windowAt + window.size()) {
        std::size_t k = std::min<std::size_t>(n - done, std::size_t(windowAt + window.size() - pos));
        std::memcpy(d + done, window.data() + (pos - windowAt), k);
        done += k;
        pos += k;
        continue;
      }
      if (n - done >= 16 * 1024) {  // large sets go straight to their storage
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
      std::size_t want = std::size_t(std::min<uint64_t>(16 * 1024, limit - pos));
      window.resize(want);
      // The stream stands where the last window or direct read ended, which need not be pos.
      if (std::fseek(stream, base + long(pos), SEEK_SET) != 0) {
        error = errno;
        window.clear();
        break;
      }
      std::size_t k = std::fread(window.data(), 1, want, stream);
      // After a short read the window shrinks to what arrived, so the loop does not serve stale
      // bytes.
      window.resize(k);
      windowAt = pos;
      if (k == 0) {
        error = errno;
        break;
      }
    }
    return done;
  }
  void seek(uint64_t to) { pos = to; }
  // A jump beyond the block stops at its end and returns false; reads after that yield 0 bytes.
  bool skip(uint64_t n) {
    if (pos + n > limit) {
      pos = limit;
      return false;
    }
    pos += n;
    return true;
  }
};

sf_reader_context* sf_reader_open_stream(FILE* stream, long offset, uint32_t limit, bool swap) {
  auto* c = new sf_reader_context;
  c->stream = stream;
  c->base = offset;
  c->limit = limit;
  c->swap = swap;
  return c;
}

// swap stays false, so an image is read without exchanging bytes.
sf_reader_context* sf_reader_open_memory(const uint8_t* image, std::size_t size) {
  auto* c = new sf_reader_context;
  c->image = image;
  c->limit = size;
  return c;
}

void sf_reader_close(sf_reader_context* c) { delete c; }

int sf_reader_error(const sf_reader_context* c) { return c ? c->error : 0; }

namespace {

// Used if the caller of sf_read_segsub gives no allocator. A set may have size 0 in memory, and at
// least 1 byte is requested for it.
void* defaultAllocate(uint32_t bytes, int, sf_statistics*, void*) {
  return sm_alloc(bytes ? bytes : 1, "HA");
}

// Reads one block. readStatistics, readSets and translate have to run in this order: the first
// sizes the translation tables, the second fills them with pairs of old id and new address, and
// the last looks the ids up.
class Reader {
 public:
  sf_reader_context* ctx;
  Dictionary* fileDict;
  Dictionary* progDict;
  bool swap;
  // The callbacks get a pointer to this, and it ends with the reader, so they must not keep it
  // beyond the read.
  sf_statistics stats;
  std::vector<sf_stat_entry> entries;
  // Points into entries, so it has to be rebuilt whenever they are rearranged.
  std::unordered_map<int, sf_stat_entry*> byType;
  void* translations = nullptr;
  std::vector<uint8_t> scratch;
  // Program field of each file field, per file record type.
  std::unordered_map<const Record*, std::vector<Field*>> mappings;
  struct SetRef {
    int type;
    void* address;
    uint32_t count;
  };

  ~Reader() { sfb_scratch_free(translations); }

  const Record* lastMapped = nullptr;
  const std::vector<Field*>* lastMapping = nullptr;

  // Repeats the last answer without a lookup, which pays off since a set holds records of one type
  // in a row.
  const std::vector<Field*>& mapping(const Record* fr, Record* pr) {
    if (fr == lastMapped) return *lastMapping;
    lastMapped = fr;
    lastMapping = &mappingOf(fr, pr);
    return *lastMapping;
  }

  // Pairs the fields by ID, so a field may have moved or changed its kind between file and
  // program. The entry is null for a file field that the program does not have.
  const std::vector<Field*>& mappingOf(const Record* fr, Record* pr) {
    auto it = mappings.find(fr);
    if (it != mappings.end()) return it->second;
    std::vector<Field*> m(fr->nfields, nullptr);
    for (uint16_t i = 0; i < fr->nfields; ++i) m[i] = sf_find_field(pr, fr->fields[i].ID);
    return mappings.emplace(fr, std::move(m)).first->second;
  }

  static const Field* fileFieldFor(const Record* fr, int id) {
    for (uint16_t i = 0; i < fr->nfields; ++i)
      if (fr->fields[i].ID == id) return &fr->fields[i];
    return nullptr;
  }

  // Converts one element of file kind fk to program kind pk. A pair it cannot convert leaves dst
  // untouched, so the zero or default that convertRecord put there remains.
  void convertValue(int pk, uint8_t* dst, uint32_t psize, int fk, const uint8_t* src,
                    uint32_t fsize) {
    auto s16 = [&] { return int16_t(get16(src, swap)); };
    auto u16 = [&] { return get16(src, swap); };
    auto u32 = [&] { return get32(src, swap); };
    auto f32 = [&] {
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
        std::memcpy(dst, src, std::min(psize, fsize));
        return;
      case SF_complex:
      case SF_complex_double:
        // The two parts are decoded one by one. Exchanging the bytes of the whole value at once
        // would also swap the real with the imaginary part.
        if (fk == pk) {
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
        // Wider integers are cut to their low 16 bits, so 70000 becomes 4464. A float is rounded,
        // not truncated.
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
        // The stored kind decides how 16 bits are widened: 0xFFFE becomes -2 from a signed short
        // and 65534 from an unsigned one.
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
                     dbg_default_tag, fk, swap ? 2 : 1);
          return;
        }
        std::memcpy(dst, &v, 4);
        return;
      }
      case SF_slong_8: {
        uint64_t v;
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
        if (fk < 3 || fk > 9) {
          log_printf("%s(): Unsupported conversion. from_type %d  from_format %d.\n",
                     dbg_default_tag, fk, swap ? 2 : 1);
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
        if (!isPointerKind(fk)) return;
        // The stored 32-bit object id waits in the slot for the translation.
        uintptr_t v = u32();
        // Fills the whole slot. With 8-byte pointers the upper half is 0, which fits the test
        // against UINT32_MAX in translateSlot.
        std::memcpy(dst, &v, sizeof v);
        return;
      }
      default: return;
    }
  }

  // Copies the default into each element of the fields that have one, so def must point to f.size
  // bytes.
  void setDefaults(Record* pr, uint8_t* dst, bool cleared) {
    for (uint16_t i = 0; i < pr->nfields; ++i) {
      const Field& f = pr->fields[i];
      if (!f.def) continue;
      for (uint32_t k = 0; k < f.count; ++k)
        std::memcpy(dst + f.offset + uint64_t(k) * f.size, f.def, f.size);
    }
    (void)cleared;
  }

  // Builds one program record from one file record. Suppose the file has an unsigned long 7 under
  // ID 1, and the program an unsigned long_8 under ID 1 and a float with default 1.5 under ID 2:
  // the result is 7 and 1.5. A program field that is neither in the file nor has a default keeps
  // what the storage held before.
  void convertRecord(const Record* fr, const uint8_t* src, Record* pr, uint8_t* dst) {
    setDefaults(pr, dst, false);
    // Nested convertRecord calls below may add mappings, but an unordered_map keeps references to
    // its elements valid when it grows.
    const auto& m = mapping(fr, pr);
    for (uint16_t i = 0; i < fr->nfields; ++i) {
      const Field& ff = fr->fields[i];
      Field* pf = m[i];
      if (!pf) continue;
      // With 4 elements in the file and 2 in the program the last two are dropped. With 2 in the
      // file and 4 in the program, elements 2 and 3 keep the default or zero.
      uint32_t n = std::min(ff.count, pf->count);
      if (!pf->def) std::memset(dst + pf->offset, 0, std::size_t(pf->size) * pf->count);
      if (ff.type >= SF_KINDS) {
        const Record* fsub = sf_find_record(fileDict, ff.type);
        Record* psub = pf->type >= SF_KINDS ? sf_find_record(progDict, pf->type) : nullptr;
        if (!fsub || !psub) continue;
        for (uint32_t k = 0; k < n; ++k)
          convertRecord(fsub, src + ff.offset + uint64_t(k) * fsub->size, psub,
                        dst + pf->offset + uint64_t(k) * psub->size);
      } else if (pf->type < SF_KINDS) {
        for (uint32_t k = 0; k < n; ++k)
          convertValue(pf->type, dst + pf->offset + uint64_t(k) * pf->size, pf->size, ff.type,
                       src + ff.offset + uint64_t(k) * ff.file_size, ff.file_size);
      }
    }
  }

  // Whether the records can be read as they lie: the file layout of the
  // program's own type, in this byte order.
  bool sameLayout(const Record* fr, const Record* pr) const {
    if (fr == pr) return !swap && pr->same_layout;
    if (swap || !pr->same_layout || fr->size != pr->size || fr->nfields != pr->nfields)
      return false;
    for (uint16_t i = 0; i < fr->nfields; ++i) {
      const Field& a = fr->fields[i];
      const Field& b = pr->fields[i];
      // Comparing by position works because both dictionaries have their fields sorted by offset.
      // A nested record makes the answer false, and such sets go through convertRecord.
      if (a.ID != b.ID || a.type != b.type || a.count != b.count ||
          uint32_t(a.offset) != b.file_offset || a.type >= SF_KINDS)
        return false;
    }
    return true;
  }

  sf_stat_entry* entryFor(int type) {
    auto it = byType.find(type);
    return it == byType.end() ? nullptr : it->second;
  }

  // Finds the new address and count for an id among the sets of one type. Both tables must be
  // sorted by old_address, which translate does once the sets are stored. An id whose set has
  // another type is not found.
  bool lookup(int type, uint32_t id, void** address, uint32_t* count) {
    sf_stat_entry* e = entryFor(type);
    if (!e || !id) return false;
    auto s = std::lower_bound(e->single_table, e->single_table + e->singles_used, id,
                              [](const sf_single& a, uint32_t v) { return a.old_address < v; });
    if (s != e->single_table + e->singles_used && s->old_address == id) {
      *address = s->new_address;
      *count = 1;
      return true;
    }
    auto m = std::lower_bound(e->multiple_table, e->multiple_table + e->multiples_used, id,
                              [](const sf_multiple& a, uint32_t v) { return a.old_address < v; });
    if (m != e->multiple_table + e->multiples_used && m->old_address == id) {
      *address = m->new_address;
      *count = m->count;
      return true;
    }
    return false;
  }

  // Replaces the id in a slot by an address; a null or unknown id gives a null pointer and count
  // 0. A slot may pass through here once, because afterwards it holds an address that must not be
  // taken for an id.
  void translateSlot(uint8_t* slot, int type, uint32_t* count) {
    uintptr_t v;
    std::memcpy(&v, slot, sizeof v);
    void* address = nullptr;
    *count = 0;
    if (v && v <= UINT32_MAX && !lookup(type, uint32_t(v), &address, count) && gReadTrace)
      log_printf("Pointer not found %1x. rec = %1d, field = %1d\n", unsigned(v), type, 0);
    else if (gReadTrace && address)
      log_printf(" Translated oldptr = %8x to %8x for %1d elements.\n", unsigned(v),
                 unsigned(uintptr_t(address)), int(*count));
    std::memcpy(slot, &address, sizeof address);
  }

  // Works on a record already in program layout. A slot is taken for an id if the file field was
  // of a pointer kind too, since convertValue stores ids for no other. Fields that the file lacks
  // are passed over and keep their defaults.
  void translateRecord(const Record* fr, Record* pr, uint8_t* mem) {
    for (uint16_t i = 0; i < pr->nfields; ++i) {
      Field& pf = pr->fields[i];
      const Field* ff = fileFieldFor(fr, pf.ID);
      if (!ff) continue;
      uint32_t n = std::min(ff->count, pf.count);
      if (pf.type >= SF_KINDS) {
        Record* psub = sf_find_record(progDict, pf.type);
        const Record* fsub = ff->type >= SF_KINDS ? sf_find_record(fileDict, ff->type) : nullptr;
        if (!psub || !fsub || !needsWalk(psub)) continue;
        for (uint32_t k = 0; k < n; ++k)
          translateRecord(fsub, psub, mem + pf.offset + uint64_t(k) * psub->size);
      } else if (pf.type == SF_string && isPointerKind(ff->type)) {
        uint32_t c;
        for (uint32_t k = 0; k < n; ++k) translateSlot(mem + pf.offset + uint64_t(k) * kPtr, SF_string_data, &c);
      } else if ((pf.type == SF_pointer || pf.type == SF_shared_pointer) &&
                 isPointerKind(ff->type)) {
        for (uint32_t k = 0; k < n; ++k) {
          uint32_t c;
          translateSlot(mem + pf.offset + uint64_t(k) * kPtr, pf.pointer_type, &c);
          if (!(pf.flags & SF_FIELD_NO_COUNT)) {
            // Writes the number of elements found into the count fields of the same record, over
            // the values read from the file; a pointer that came out null sets them to 0. In an
            // array of pointers the last one decides.
            if (pf.alloc_used_id) sf_set_related(pf.alloc_used_id, pr, c, mem);
            if (pf.alloc_avail_id) sf_set_related(pf.alloc_avail_id, pr, c, mem);
          }
        }
      }
    }
  }

  // The tables of all types are sorted before the first pointer is translated, since a pointer can
  // lead to any type. Sorting stops at the used part, as the rest holds no ids.
  void translate() {
    for (sf_stat_entry& e : entries) {
      std::sort(e.single_table, e.single_table + e.singles_used,
                [](const sf_single& a, const sf_single& b) { return a.old_address < b.old_address; });
      std::sort(e.multiple_table, e.multiple_table + e.multiples_used,
                [](const sf_multiple& a, const sf_multiple& b) {
                  return a.old_address < b.old_address;
                });
    }
    for (sf_stat_entry& e : entries) {
      if (e.type == SF_string_data) continue;
      Record* pr = sf_find_record(progDict, e.type);
      const Record* fr = sf_find_record(fileDict, e.type);
      if (!pr || !fr || !needsWalk(pr)) continue;
      for (uint32_t i = 0; i < e.singles_used; ++i)
        translateRecord(fr, pr, static_cast<uint8_t*>(e.single_table[i].new_address));
      for (uint32_t i = 0; i < e.multiples_used; ++i)
        for (uint32_t k = 0; k < e.multiple_table[i].count; ++k)
          translateRecord(fr, pr,
                          static_cast<uint8_t*>(e.multiple_table[i].new_address) +
                              uint64_t(k) * pr->size);
    }
    if (gReadTrace) log_puts("Fixed references.\n");
  }

  int readStatistics(sf_stats_callback callback, void* user) {
    uint8_t head[8];
    if (ctx->read(head, 8) != 8) return 1;
    uint32_t at = get32(head, swap);
    uint32_t n = get32(head + 4, swap);
    if (n == 0) return 11;
    // A position below 16 cannot be right, since the head and the end marker take 8 bytes each.
    // The table must also end within the block.
    if (uint64_t(at) + uint64_t(n) * 14 > ctx->limit || at < 16) return 1;
    std::vector<uint8_t> raw(std::size_t(n) * 14);
    ctx->seek(at);
    if (ctx->read(raw.data(), raw.size()) != raw.size()) return 1;
    entries.assign(n, sf_stat_entry{});
    uint64_t sets = 0, tableBytes = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = raw.data() + 14 * i;
      sf_stat_entry& e = entries[i];
      e.type = get16(p, swap);
      e.singles = get32(p + 2, swap);
      e.multiples = get32(p + 6, swap);
      e.count = get32(p + 10, swap);
      Record* fr = sf_find_record(fileDict, e.type);
      if (!fr) {
        log_printf("\nUnknown record type %1d.\n", int(e.type));
        return 8;
      }
      if (byType.count(e.type)) return 11;
      e.plain = (fr->flags & SF_REC_PLAIN) && !(fr->flags & SF_REC_STRINGS);
      // readSets files each text as a single, so the room for them has to be counted there.
      if (e.type == SF_string_data) {
        e.singles += e.multiples;
        e.multiples = 0;
      }
      Record* pr = sf_find_record(progDict, e.type);
      // Sets of a type the program does not know are skipped and need no memory.
      e.memory = pr ? uint64_t(pr->size) * e.count : 0;
      sets += uint64_t(e.singles) + e.multiples;
      tableBytes += uint64_t(e.singles) * sizeof(sf_single) + uint64_t(e.multiples) * sizeof(sf_multiple);
      stats.memory_total += e.memory;
    }
    // Every set needs at least its preamble; more cannot be in the block.
    if (sets > ctx->limit / 8) return 11;
    stats.allocations = uint32_t(sets);
    stats.translation_bytes = tableBytes;
    stats.nentries = n;
    stats.entries = entries.data();
    for (auto& e : entries) byType[e.type] = &e;
    if (gReadTrace) {
      log_printf("Allocation stats:  total size = %1d, total allocations = %1d.\n",
                 int(stats.memory_total), int(stats.allocations));
      for (auto& e : entries)
        log_printf("Type = %4d:%16s, singles = %4d, multiples = %4d, count = %4d.\n", int(e.type),
                   sf_find_record(fileDict, e.type)->name ? sf_find_record(fileDict, e.type)->name : "",
                   int(e.singles), int(e.multiples), int(e.count));
    }
    // The callback sees the totals before the tables or any set get storage, and a nonzero answer
    // ends the read with code 9.
    if (callback && callback(&stats, user) != 0) return 9;
    if (gReadTrace) log_printf("Allocating %1d bytes for pointer translations.\n", int(tableBytes));
    translations = sfb_scratch_alloc("sfile", "translations", std::size_t(tableBytes));
    if (!translations) return 10;
    uint8_t* p = static_cast<uint8_t*>(translations);
    for (auto& e : entries) {
      e.single_table = reinterpret_cast<sf_single*>(p);
      p += std::size_t(e.singles) * sizeof(sf_single);
    }
    for (auto& e : entries) {
      e.multiple_table = reinterpret_cast<sf_multiple*>(p);
      p += std::size_t(e.multiples) * sizeof(sf_multiple);
    }
    // Puts the types with the most sets first. The table pointers move along with their entries,
    // but byType refers to places in the vector and is built again below.
    std::sort(entries.begin(), entries.end(), [](const sf_stat_entry& a, const sf_stat_entry& b) {
      return uint64_t(a.singles) + a.multiples > uint64_t(b.singles) + b.multiples;
    });
    byType.clear();
    for (auto& e : entries) byType[e.type] = &e;
    return 0;
  }

  // Goes through the sets in block order up to the end marker. For each type the program knows it
  // allocates storage, notes old id and new address for translate and fills the storage directly
  // or through convertRecord. Returns 0 or an error code.
  int readSets(sf_alloc_callback allocate, void* user, sf_result* result) {
    ctx->seek(8);
    int number = 0;
    for (;;) {
      uint8_t p[10];
      if (ctx->read(p, 8) != 8) return 1;
      int type = get16(p, swap);
      uint64_t length;
      uint32_t old;
      // Bit 0x8000 marks the long head. The 8 bytes already read then hold the type, the 32-bit
      // length and half of the id, so 2 more complete it.
      if (type & 0x8000) {
        if (ctx->read(p + 8, 2) != 2) return 1;
        type &= 0x7FFF;
        length = get32(p + 2, swap);
        old = get32(p + 6, swap);
        if (length < 10) return 6;
        length -= 10;
      } else {
        length = get16(p + 2, swap);
        old = get32(p + 4, swap);
        if (type == 0) return 0;  // end marker
        if (length < 8) return 6;
        length -= 8;
      }
      Record* fr = sf_find_record(fileDict, type);
      if (gReadTrace)
        log_printf("preamble %3d: len = %4u, oldptr = %8x, type = %4u, reserved = %1u", number,
                   unsigned(length), old, unsigned(type), 0u);
      ++number;
      if (!fr) {
        log_printf("\nUnknown record type %1d.\n", type);
        return 8;
      }
      if (gReadTrace) log_printf(", rec->name =  %s.\n", fr->name ? fr->name : "");
      // Built-in kinds are their own descriptors, with the memory size.
      uint32_t fsize = type < SF_KINDS ? fr->file_size : fr->size;
      uint64_t count;
      if (fsize == 0) {
        if (length) return 6;
        count = 1;
      } else {
        // With records of 12 bytes a length of 36 gives 3. A length of 40 would round up to 4 and
        // is refused by the remainder test.
        count = (length + fsize - 1) / fsize;
        if (length % fsize) {
          log_printf("Bad record size:  size = %1d, type = %1d.\n", int(length), type);
          return 6;
        }
      }
      // Tested before allocating, so a length that runs past the block does not ask for storage.
      if (length > ctx->limit - ctx->pos) return 1;
      Record* pr = sf_find_record(progDict, type);
      // The bytes of a type unknown to the program are passed over; pointers to such a set later
      // become null.
      if (!pr) {
        ctx->skip(length);
        continue;
      }
      uint64_t bytes = uint64_t(pr->size) * count;
      if (bytes > 0x40000000u) return 9;
      sf_stat_entry* e = entryFor(type);
      if (!e) return 11;
      bool single = count == 1 || type == SF_string_data;
      // The tables were sized from the statistics. One set more than announced would be written
      // past its table, so the read ends with code 11.
      if (single ? e->singles_used >= e->singles : e->multiples_used >= e->multiples) return 11;
      void* storage;
      try {
        storage = allocate(uint32_t(bytes), type, &stats, user);
      } catch (const CTLMemoryException&) {
        // An allocator may report failure by exception or by null, and both end in code 9.
        storage = nullptr;
      }
      if (!storage) return 9;
      // Storage for records marked SF_REC_CONSTRUCTED keeps what the allocator put there.
      if (!(pr->flags & SF_REC_CONSTRUCTED)) std::memset(storage, 0, std::size_t(bytes));
      if (single) e->single_table[e->singles_used++] = sf_single{old, storage};
      else e->multiple_table[e->multiples_used++] = sf_multiple{old, uint32_t(count), storage};
      // The first set stored becomes the result, which fits the writer putting the root first. The
      // copy in stats is what sf_shift_pointers adjusts.
      if (!result->address) {
        result->address = storage;
        result->count = uint32_t(count);
        result->type = uint16_t(type);
        stats.root = *result;
      }
      uint8_t* dst = static_cast<uint8_t*>(storage);
      if (sameLayout(fr, pr)) {
        if (ctx->read(dst, std::size_t(length)) != length) return 1;
        // A damaged text must still end within its storage.
        if (type == SF_string_data && length) dst[length - 1] = 0;
        continue;
      }
      scratch.resize(fsize);
      for (uint64_t k = 0; k < count; ++k) {
        if (ctx->read(scratch.data(), fsize) != fsize) return 1;
        convertRecord(fr, scratch.data(), pr, dst + k * pr->size);
      }
      if (type == SF_string_data && count) dst[count - 1] = 0;
    }
  }
};

}  // namespace

// Reads one block into program records. With both dictionaries null it reads a stored dictionary,
// using the bootstrap descriptions for either side. If the statistics are refused, the error code
// comes back with an empty result.
int sf_read_segsub(sf_reader_context* ctx, Dictionary* fileDict, Dictionary* progDict,
                   sf_alloc_callback allocate, void* user, sf_stats_callback statistics,
                   sf_result* result) {
  if (gReadTrace) log_puts("\nsf_read_segsub:\n");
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
  if (gReadTrace) log_printf("\nRead %1d records.\n", int(r.stats.allocations));
  // Runs even if readSets stopped early, so the sets stored up to then hold addresses or null in
  // place of raw ids.
  r.translate();
  *result = r.stats.root;
  return code;
}

// Serves an allocator that moves its storage while sets are being read. It shifts the root and the
// addresses noted so far; pointers inside the records still hold ids at that time and need no
// change. sf_read_segsub takes its result from the shifted root at the end.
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

// ---------------------------------------------------------------------------
// Public helpers.

Record* sf_kind_record(int kind) {
  if (kind < 0 || kind >= SF_KINDS) return nullptr;
  return &kindRecords().records[kind];
}

// Must run before a dictionary is used for reading or writing. Later calls find the flags set and
// do no work again, so calling it each time is cheap.
int sf_check_dictionary(Dictionary* d) {
  if (!d) return 0;
  sortDictionary(d);
  if (d->file_layout) return 0;
  for (uint16_t i = 0; i < d->nrecs; ++i) analyseRecord(d, &d->records[i]);
  d->flags |= SF_DICT_ANALYSED;
  return 0;
}

// Built-in kinds need no dictionary, so d may be null for them. A dictionary not yet marked as
// sorted is searched from the front, since a binary search could miss records in it.
Record* sf_find_record(Dictionary* d, int type) {
  if (type >= 0 && type < SF_KINDS) return sf_kind_record(type);
  if (!d || !d->records) return nullptr;
  Record* b = d->records;
  Record* e = d->records + d->nrecs;
  if (d->flags & SF_DICT_SORTED) {
    Record* r = std::lower_bound(b, e, type, [](const Record& a, int t) { return a.type < t; });
    return r != e && r->type == type ? r : nullptr;
  }
  for (Record* r = b; r != e; ++r)
    if (r->type == type) return r;
  return nullptr;
}

Field* sf_find_field(Record* r, int id) {
  if (!r || !r->fields) return nullptr;
  for (uint16_t i = 0; i < r->nfields; ++i)
    if (r->fields[i].ID == id) return &r->fields[i];
  return nullptr;
}

// Stores count in field id of the record that starts at data, in the width of that field. Higher
// bits are lost, so 300 in an unsigned byte becomes 44. An unknown id changes nothing.
void sf_set_related(int id, Record* r, uint32_t count, void* data) {
  Field* f = sf_find_field(r, id);
  if (!f) return;
  uint8_t* p = static_cast<uint8_t*>(data) + f->offset;
  switch (f->type) {
    case SF_sbyte:
    case SF_ubyte: *p = uint8_t(count); return;
    case SF_sshort:
    case SF_ushort: {
      uint16_t v = uint16_t(count);
      std::memcpy(p, &v, 2);
      return;
    }
    case SF_slong:
    case SF_ulong: std::memcpy(p, &count, 4); return;
    case SF_slong_8:
    case SF_ulong_8: {
      uint64_t v = count;
      std::memcpy(p, &v, 8);
      return;
    }
    default: log_puts("sf_set_related() for non integral type.\n");
  }
}

Dictionary* sf_bootstrap_dictionary() { return &bootstrap().dict; }
Dictionary* sf_bootstrap_file_dictionary() { return &bootstrap().fdict; }

void sf_set_read_trace(bool on) { gReadTrace = on; }
void sf_set_write_trace(bool on) { gWriteTrace = on; }
bool sf_read_trace() { return gReadTrace; }
bool sf_write_trace() { return gWriteTrace; }

// ---------------------------------------------------------------------------
// The handle's record blocks.

void SFB_Handle::mWriteRecords(int kind, uint32_t id, Dictionary* dictionary, const void* root,
                               uint32_t count, int root_type) {
  // The checks come before any output, so a refused call leaves blocks and image as they were.
  if (m_mode != 1) throw CTLSFileException(5, m_fileName.c_str());
  if (!dictionary || !root) throw CTLException("HA");
  sf_check_dictionary(dictionary);
  if (!sf_find_record(dictionary, root_type)) throw CTLSFileException(8, m_fileName.c_str());
  Writer w(this, dictionary);
  // The size must be known before the first real byte, both for the image and for reserving the
  // block. Writer keeps its ids from this pass, so the same object has to do the second one.
  w.begin(true);
  w.run(root, count, root_type);
  uint64_t total = w.bytes;
  if (total > UINT32_MAX) throw CTLSFileException(4, m_fileName.c_str());
  if (m_memoryMode) {
    auto* image = static_cast<uint8_t*>(std::malloc(std::size_t(total)));
    if (!image) throw CTLSFileException(10);
    w.image = image;
    w.imageSize = std::size_t(total);
    try {
      w.begin(false);
      w.run(root, count, root_type);
    } catch (...) {
      std::free(image);
      throw;
    }
    // The old image goes after the new one is complete, so a failed write leaves it in place. The
    // new one comes from malloc and has to be released with free.
    if (m_imageOwned) std::free(m_memImage);
    m_memImage = image;
    m_imageSize = std::size_t(total);
    m_imageOwned = true;
    return;
  }
  mReserveBlock(kind, id, uint32_t(total), SFB_RESERVE_DISCARD);
  SFB_LockedBlock* b = mLockBlock(kind, id, true);
  try {
    w.file = b->file;
    w.begin(false);
    w.run(root, count, root_type);
  } catch (const CTLSFileException& e) {
    // A half-written block must not remain: it is unlocked and deleted, and the handle is marked
    // as failed before the exception goes on.
    mUnlockBlock(b, false);
    mDeleteBlock(kind, id, false);
    mMarkFailed(e.code);
    throw;
  } catch (...) {
    mUnlockBlock(b, false);
    mDeleteBlock(kind, id, false);
    mMarkFailed(17);
    throw;
  }
  mUnlockBlock(b, true);
}

// Stores the dictionary as one record of type 102 with the records and fields it points to. What
// is written is a copy in file layout, which needs to last until mWriteRecords returns.
void SFB_Handle::mWriteDictionary(int kind, uint32_t id, Dictionary* dictionary) {
  if (!dictionary) throw CTLException("HA");
  sf_check_dictionary(dictionary);
  FileImage image;
  makeFileImage(dictionary, image);
  mWriteRecords(kind, id, sf_bootstrap_dictionary(), &image.dict, 1, 102);
}

// The dictionary read from a file: in a named heap of its own when the large
// memory manager runs, else in blocks of the small memory area.
struct SFDictionaryHolder {
  // mm_setup is given the addresses of this heap and of the holder, so a holder must not be moved
  // once it has allocated.
  mm_heap heap{};
  bool useHeap = false;
  bool failed = false;
  std::vector<void*> blocks;
  Dictionary* root = nullptr;

  // The dictionary ends with its holder, so pointers got from holderAcquire must not be used after
  // this.
  ~SFDictionaryHolder() {
    if (useHeap) mm_destroy(&heap);
    for (void* p : blocks) sm_free(p, "HA");
  }
};

namespace {

// Counts the heaps made for dictionaries, which gives them the different second names #1, #2 and
// so on.
int gDictionaryNumber = 0;

// mm_rebase for the descriptors' pointers to constant texts.
template <typename T>
void rebaseConst(const T*& pointer, void* new_base, void* old_base) {
  if (pointer)
    pointer = reinterpret_cast<const T*>(reinterpret_cast<const char*>(pointer) +
                                         (static_cast<char*>(new_base) - static_cast<char*>(old_base)));
}

// Given to mm_setup as the callback for a heap that changes its place. It works from the top down,
// reading the records through the shifted root and the fields through the shifted records, so the
// contents must already lie at new_base.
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

// Allocator for the sets of a dictionary. Without the large memory manager a set is a small block
// of its own, listed for the destructor. Otherwise the first call makes one heap for the whole
// dictionary and later calls allocate from it.
void* holderAllocate(uint32_t bytes, int, sf_statistics* stats, void* user) {
  auto* h = static_cast<SFDictionaryHolder*>(user);
  if (!qvm_is_setup()) {
    void* p = sm_alloc(bytes ? bytes : 1, "HA");
    h->blocks.push_back(p);
    return p;
  }
  if (!h->useHeap) {
    // The statistics give the need in advance. 20 sets with 3000 bytes in total ask for 3000 + 320
    // + 1024 = 4344, which leaves room beyond the records themselves.
    uint64_t size = stats->memory_total + uint64_t(stats->allocations) * 16 + 1024;
    char aux[16];
    std::snprintf(aux, sizeof aux, "#%1d", ++gDictionaryNumber);
    if (size > UINT32_MAX ||
        mm_setup(&h->heap, "Dictionary", aux, uint32_t(size), rebaseDictionary, h) != 0) {
      // Lets sf_dictionary_read tell a lack of memory from other causes of code 9 and report 10.
      h->failed = true;
      return nullptr;
    }
    h->heap.flags &= uint16_t(~MM_GROWABLE);
    h->useHeap = true;
  }
  void* p = mm_alloc(&h->heap, bytes ? bytes : 1, nullptr);
  if (!p) h->failed = true;
  return p;
}

// Makes the dictionary addressable again (its heap may come back elsewhere).
Dictionary* holderAcquire(SFDictionaryHolder* h) {
  // The root is read after mm_reclaim, because rebaseDictionary shifts it if the heap came back
  // elsewhere. A pointer from an earlier acquire may therefore be out of date.
  if (!h) return nullptr;
  if (h->useHeap && mm_reclaim(&h->heap) != 0) throw CTLSFileException(10);
  return h->root;
}

void holderRelease(SFDictionaryHolder* h) {
  if (h && h->useHeap) mm_release(&h->heap, 1);
}

}  // namespace

Dictionary* SFB_Handle::mFileDictionary() const { return holderAcquire(m_dictionary); }

void SFB_Handle::mDropFileDictionary() {
  delete m_dictionary;
  m_dictionary = nullptr;
}

// A reader over the memory image, or over block (kind, id) locked for it.
sf_reader_context* SFB_Handle::mOpenReader(int kind, uint32_t id, SFB_LockedBlock** block) {
  // An image needs no lock, so *block keeps the null that the callers below put there.
  if (m_memoryMode) return sf_reader_open_memory(m_memImage, m_imageSize);
  *block = mLockBlock(kind, id, false);
  return sf_reader_open_stream((*block)->file, long((*block)->offset), (*block)->length,
                               (*block)->format == SFB_ORDER_MOTOROLA);
}

// Reads a block into records of the given dictionary. The file side is described by the dictionary
// from mReadDictionary, or by the bootstrap one if there is none, so blocks of program records
// need mReadDictionary first.
void SFB_Handle::mReadRecords(int kind, uint32_t id, Dictionary* dictionary, sf_result* result,
                              sf_alloc_callback allocate, void* user_data,
                              sf_stats_callback statistics) {
  if (!result) throw CTLException("HA");
  Dictionary* program = dictionary ? dictionary : sf_bootstrap_dictionary();
  sf_check_dictionary(program);
  Dictionary* file = m_dictionary ? holderAcquire(m_dictionary) : sf_bootstrap_file_dictionary();
  SFB_LockedBlock* b = nullptr;
  sf_reader_context* ctx = mOpenReader(kind, id, &b);
  int code;
  try {
    code = sf_read_segsub(ctx, file, program, allocate, user_data, statistics, result);
  } catch (...) {
    sf_reader_close(ctx);
    mUnlockBlock(b, false);
    holderRelease(m_dictionary);
    throw;
  }
  // Taken before sf_reader_close deletes the context. Code 1 says that bytes were missing; if the
  // stream left an errno, the code made from it is more exact.
  int err = ctx->error;
  sf_reader_close(ctx);
  mUnlockBlock(b, false);
  holderRelease(m_dictionary);
  if (code == 1 && err) code = sfb_errno_code(err);
  if (code) throw CTLSFileException(code, m_fileName.empty() ? nullptr : m_fileName.c_str());
}

// Reads a dictionary into a holder of its own and checks it. On failure it returns null with the
// reason in *code, and the unique_ptr frees what was allocated. On success the heap has been
// released, so the dictionary must be acquired before use and the caller has to free the holder.
SFDictionaryHolder* sf_dictionary_read(sf_reader_context* ctx, int* code) {
  auto holder = std::make_unique<SFDictionaryHolder>();
  sf_result result;
  int c = sf_read_segsub(ctx, sf_bootstrap_file_dictionary(), sf_bootstrap_dictionary(),
                         holderAllocate, holder.get(), nullptr, &result);
  if (c == 9 && holder->failed) c = 10;
  if (!c) {
    holder->root = static_cast<Dictionary*>(result.address);
    // The root must be exactly one Dictionary, and its contents must pass the checks; anything
    // else gives code 22.
    if (result.type != 102 || result.count != 1 || !checkFileDictionary(holder->root)) c = 22;
  }
  *code = c;
  if (c) return nullptr;
  holderRelease(holder.get());
  return holder.release();
}

Dictionary* sf_dictionary_acquire(SFDictionaryHolder* holder) { return holderAcquire(holder); }
void sf_dictionary_release(SFDictionaryHolder* holder) { holderRelease(holder); }
void sf_dictionary_free(SFDictionaryHolder* holder) { delete holder; }

// The old dictionary goes first, so after a failure the handle has none and mReadRecords falls
// back to the bootstrap description.
void SFB_Handle::mReadDictionary(int kind, uint32_t id) {
  mDropFileDictionary();
  SFB_LockedBlock* b = nullptr;
  sf_reader_context* ctx = mOpenReader(kind, id, &b);
  int code = 0;
  SFDictionaryHolder* holder = nullptr;
  try {
    holder = sf_dictionary_read(ctx, &code);
  } catch (...) {
    sf_reader_close(ctx);
    mUnlockBlock(b, false);
    throw;
  }
  int err = ctx->error;
  sf_reader_close(ctx);
  mUnlockBlock(b, false);
  if (code == 1 && err) code = sfb_errno_code(err);
  if (code) throw CTLSFileException(code, m_fileName.empty() ? nullptr : m_fileName.c_str());
  m_dictionary = holder;
}
