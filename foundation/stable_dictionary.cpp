// Dictionaries of record types: the built-in kinds, the analysis of a
// program's dictionary (element sizes, flags, file layout), the check of a
// dictionary read from a file, and the bootstrap dictionary that describes
// dictionaries. Declarations: stable_records.h (public) and
// stable_dictionary.h (shared with the record writer and reader).
#include "foundation/stable_dictionary.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "foundation/debug_log.h"

namespace sf_detail {

// Indexed by the kind number, so the rows must stay in the order of the SF_ constants. An enum has
// no size of its own; its field supplies one, and enumKind then picks an integer kind.
const KindInfo kKinds[SF_KINDS] = {
    {"(none)", 0, 0, 0},
    {"signed byte", 1, 1, kKindPlain},
    {"unsigned byte", 1, 1, kKindPlain},
    {"signed short", 2, 2, kKindPlain},
    {"unsigned short", 2, 2, kKindPlain},
    {"signed long", 4, 4, kKindPlain},
    {"unsigned long", 4, 4, kKindPlain},
    {"signed long_8", 8, 8, kKindPlain},
    {"unsigned long_8", 8, 8, kKindPlain},
    {"float", 4, 4, kKindPlain},
    {"double", 8, 8, kKindPlain},
    {"16 byte real", 16, 16, kKindPlain},
    {"complex", 8, 8, kKindPlain},
    {"complex double", 16, 16, kKindPlain},
    {"32 byte complex", 32, 32, kKindPlain},
    {"string", kFilePointer, kPointerSlot, kKindPlain | kKindStrings},
    {"string data", 1, 1, kKindPlain},
    {"pointer", kFilePointer, kPointerSlot, 0},
    {"shared pointer", kFilePointer, kPointerSlot, 0},
    {"offset", 4, 4, 0},
    {"shared offset", 4, 4, 0},
    {"enum", 0, 0, SF_REC_SIZED_KIND},
};

uint16_t kindAlign(int k) {
  // A complex is two floats: aligned as one.
  if (k == SF_complex) return 4;
  // The alignment is the file size, at most 8, so a 16 byte real is aligned to 8. A size of 0
  // gives 1, which keeps alignUp from dividing by zero.
  uint32_t s = kKinds[k].fileSize;
  return uint16_t(s == 0 ? 1 : std::min<uint32_t>(s, 8));
}

// Every size other than 1 and 2 becomes an unsigned long, 0 included.
uint16_t enumKind(uint32_t size) { return size == 1 ? SF_ubyte : size == 2 ? SF_ushort : SF_ulong; }

}  // namespace sf_detail

namespace {

using namespace sf_detail;

constexpr uint16_t kBootstrapVersion = 1000;

// Rounds v up to a multiple of a, which must not be 0: v = 5 and a = 4 give 8 / 4 * 4 = 8, and v =
// 8 stays 8.
uint32_t alignUp(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

// The trace switches of the record layer (process-wide, set for one read or
// write at a time).
struct TraceSwitches {
  bool read = false;
  bool write = false;
};
TraceSwitches gTrace;

// Wraps each built-in kind in a record with a single field, so that a kind can be looked up like
// any record type. The records point into the fields array of the same object, so a copy would
// still refer to the original.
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
      // Marked as analysed because the layout is filled in right here.
      r.flags = uint16_t(i.flags | SF_REC_ANALYSED);
      r.version = 1;
      r.nfields = 1;
      r.fields = &f;
      r.size = i.memSize;
      r.name = i.name;
      r.file_size = i.fileSize;
      r.file_align = kindAlign(k);
      r.same_layout = i.memSize == i.fileSize && !isPointerKind(k);
    }
  }
};

KindRecords& kindRecords() {
  // Built on the first call, so it can be used from static initialisers too.
  static KindRecords k;
  return k;
}

// ---------------------------------------------------------------------------
// Analysis of a program dictionary: element sizes, flags and the file layout.

void analyseRecord(Dictionary* d, Record* r) {
  // Works depth first: embedded records are analysed before their sizes are used, and the flag
  // makes a record that is embedded several times cost one pass. Fields must already be in offset
  // order, which sf_check_dictionary sees to by sorting first.
  if (r->flags & SF_REC_ANALYSED) return;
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
      // A record still being walked contains itself, directly or through others. It is treated
      // like a missing one, which ends the recursion; the field gets size 0 and takes no space in
      // the file.
      if (!sub || sub->walking) {
        log_printf("Record type %1d is missing.\n", int(f.type));
        f.size = 0;
        f.file_size = 0;
        f.file_offset = uint32_t(cur);
        same = false;
        continue;
      }
      analyseRecord(d, sub);
      f.size = sub->size;
      fsize = sub->file_size;
      falign = sub->file_align;
      fplain = sub->flags & SF_REC_PLAIN;
      fstrings = sub->flags & SF_REC_STRINGS;
      fsame = sub->same_layout;
    } else {
      // The enum is replaced by an integer kind for good. This has to come before the next lines,
      // because they overwrite the size it is chosen by.
      if (f.type == SF_enum) f.type = enumKind(f.size);
      const KindInfo& k = kKinds[f.type];
      f.size = k.memSize;
      fsize = k.fileSize;
      falign = kindAlign(f.type);
      fplain = k.flags & kKindPlain;
      fstrings = k.flags & kKindStrings;
      fsame = k.memSize == k.fileSize && !isPointerKind(f.type);
    }
    // Lays the fields out one after another, each at its own alignment. An unsigned byte, an
    // unsigned long and an unsigned short land at 0, 4 and 8; cur ends at 10 and the record is
    // rounded up to 12. covered is only 7, so this record has padding and is not same_layout.
    uint32_t off = alignUp(cur, falign);
    f.file_offset = off;
    f.file_size = fsize;
    cur = uint64_t(off) + uint64_t(fsize) * f.count;
    covered += uint64_t(fsize) * f.count;
    align = std::max(align, falign);
    // Stays true only while each field has the same place and form in memory as in the file.
    same = same && fsame && off == uint32_t(f.offset);
    plain = plain && fplain;
    strings = strings || fstrings;
  }
  r->file_size = alignUp(cur, align);
  r->file_align = align;
  // Only a record without padding goes out as its memory image: padding
  // would carry whatever memory held into the file.
  r->same_layout = same && r->file_size == r->size && covered == r->size;
  // Recomputes the plain and strings flags from the fields and keeps the other flags as the
  // program set them.
  r->flags = uint16_t((r->flags & ~(SF_REC_PLAIN | SF_REC_STRINGS)) | (plain ? SF_REC_PLAIN : 0) |
                      (strings ? SF_REC_STRINGS : 0) | SF_REC_ANALYSED);
  r->walking = 0;
}

void sortDictionary(Dictionary* d) {
  // The flag turns later calls into no-ops, so code that reorders or replaces records must clear
  // it, as checkFileDictionary does. Sorting moves the Record objects, so pointers to them taken
  // earlier may then name another type.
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

// Two null texts are equal; a null and an empty text are not.
bool sameText(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Two descriptions of one type read from a file (fields in offset order).
bool sameRecordType(const Record& a, const Record& b) {
  if (a.flags != b.flags || a.version != b.version || a.nfields != b.nfields || a.size != b.size ||
      !sameText(a.name, b.name))
    return false;
  // Both records have the same number of fields at this point, so one index serves both. The
  // caller has made sure that neither lacks its field array.
  for (uint16_t k = 0; k < a.nfields; ++k) {
    const Field& f = a.fields[k];
    const Field& g = b.fields[k];
    if (f.type != g.type || f.ID != g.ID || f.count != g.count || f.offset != g.offset || f.size != g.size ||
        f.flags != g.flags || f.pointer_type != g.pointer_type || f.alloc_used_id != g.alloc_used_id ||
        f.alloc_avail_id != g.alloc_avail_id || f.alloc_count != g.alloc_count || !sameText(f.name, g.name))
      return false;
  }
  return true;
}

// A dictionary read from a file describes the file layout; it is checked
// whole, since a damaged one would send the reader outside its records.
bool checkFileRecord(Dictionary* d, Record* r, int depth) {
  if (r->flags & SF_REC_ANALYSED) return true;
  // A record that contains itself is refused here, unlike in analyseRecord, and so is nesting
  // deeper than 64, which bounds the recursion on data from a file. The walking mark is left
  // alone, as it belongs to the outer call.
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
      if (f.type == SF_enum) f.type = enumKind(f.size);
      esize = kKinds[f.type].fileSize;
      plain = plain && (kKinds[f.type].flags & kKindPlain);
      strings = strings || (kKinds[f.type].flags & kKindStrings);
      align = std::max(align, kindAlign(f.type));
    }
    // The sum is made in 64 bits, where the largest size, count and offset cannot wrap. In a
    // record of 12 bytes, three unsigned shorts at offset 8 end at 14 and are refused, while two
    // end at 12 and pass.
    if (f.offset < 0 || uint64_t(f.offset) + uint64_t(esize) * f.count > r->size) {
      r->walking = 0;
      return false;
    }
    f.size = esize;
    // In a dictionary from a file the offsets already are file offsets, so both views get the same
    // numbers.
    f.file_offset = uint32_t(f.offset);
    f.file_size = esize;
  }
  r->file_size = r->size;
  r->file_align = align;
  r->same_layout = 0;
  // Of the flags found in the file only SF_REC_CONSTRUCTED is kept; the others are worked out from
  // the fields.
  r->flags = uint16_t((r->flags & SF_REC_CONSTRUCTED) | (plain ? SF_REC_PLAIN : 0) |
                      (strings ? SF_REC_STRINGS : 0) | SF_REC_ANALYSED);
  r->walking = 0;
  return true;
}

}  // namespace

bool sf_detail::checkFileDictionary(Dictionary* d) {
  if (!d || (d->nrecs && !d->records)) return false;
  // The sorted, analysed and walking marks as read are dropped, since they would make the sort or
  // the checks below skip their work.
  d->flags &= uint16_t(~SF_DICT_SORTED);
  for (uint16_t i = 0; i < d->nrecs; ++i) {
    d->records[i].flags &= uint16_t(~SF_REC_ANALYSED);
    d->records[i].walking = 0;
    // Numbers below SF_KINDS belong to the built-in kinds. sf_find_record answers those from its
    // own table, so a record listed under one could not be found.
    if (d->records[i].type < SF_KINDS) return false;
    if (d->records[i].nfields && !d->records[i].fields) return false;
  }
  sortDictionary(d);
  // A type listed twice alike is one type (some writers add a type once
  // for each record that embeds it); listed twice differently, the file
  // does not say which one its records have.
  for (uint16_t i = 1; i < d->nrecs;) {
    // Sorting has put equal types side by side. After a removal i stays where it is, so types 130,
    // 130, 130, 140 shrink in two rounds to 130, 140.
    if (d->records[i].type != d->records[i - 1].type) {
      ++i;
      continue;
    }
    // Compared before checkFileRecord runs, because that rewrites the flags and the field sizes.
    if (!sameRecordType(d->records[i], d->records[i - 1])) return false;
    std::copy(d->records + i + 1, d->records + d->nrecs, d->records + i);
    --d->nrecs;
  }
  for (uint16_t i = 0; i < d->nrecs; ++i)
    if (!checkFileRecord(d, &d->records[i], 0)) return false;
  d->flags |= SF_DICT_ANALYSED;
  // Tells sf_check_dictionary to leave the layout alone, as analysing it again would compute new
  // file offsets.
  d->file_layout = 1;
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// The bootstrap dictionary.

struct Bootstrap {
  // Field, Record and Dictionary are described here in their own terms, once with memory offsets
  // and once with file offsets. The descriptions point into this object, so it must stay where it
  // was built.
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
    record[i++] = sf_pointer_field(5, offsetof(Record, fields), "fields", kFieldType, 4);
    record[i++] = sf_field(6, SF_ulong, offsetof(Record, size), "size");
    record[i++] = sf_field(7, SF_string, offsetof(Record, name), "name");
    i = 0;
    dictionary[i++] = sf_field(1, SF_ushort, offsetof(Dictionary, type), "type");
    dictionary[i++] = sf_field(2, SF_ushort, offsetof(Dictionary, flags), "flags");
    dictionary[i++] = sf_field(3, SF_ushort, offsetof(Dictionary, version), "version");
    dictionary[i++] = sf_field(4, SF_ushort, offsetof(Dictionary, nrecs), "nrecs");
    dictionary[i++] = sf_pointer_field(5, offsetof(Dictionary, records), "records", kRecordType, 4);
    dictionary[i++] = sf_field(6, SF_string, offsetof(Dictionary, name), "name");
    // The last argument must equal the length of the array before it, since the analysis walks
    // that many fields.
    records[0] = sf_record(kFieldType, "Field", sizeof(Field), field, 12);
    records[1] = sf_record(kRecordType, "Record", sizeof(Record), record, 7);
    records[2] = sf_record(kDictionaryType, "Dictionary", sizeof(Dictionary), dictionary, 6);
    dict.type = 0;
    dict.version = kBootstrapVersion;
    dict.nrecs = 3;
    dict.records = records;
    dict.name = "Bootstrap Dictionary";
    // Fills in the file offsets and sizes that the second set is made from, so the copying has to
    // come after it.
    sf_check_dictionary(&dict);

    std::copy(std::begin(field), std::end(field), ffield);
    std::copy(std::begin(record), std::end(record), frecord);
    std::copy(std::begin(dictionary), std::end(dictionary), fdictionary);
    std::copy(std::begin(records), std::end(records), frecords);
    // Without new field pointers the loop below would overwrite the memory offsets of the first
    // set. The fixed indexes rely on the type numbers rising from Field through Record to
    // Dictionary, so that sorting keeps this order.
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
  // Built on first use and kept until the program ends, so the pointers handed out stay valid.
  static Bootstrap b;
  return b;
}

}  // namespace

void sf_detail::makeFileImage(const Dictionary* d, FileImage& out) {
  // The source must have been analysed, since its file offsets and sizes become the offsets and
  // sizes of the copy. The source itself is not changed.
  out.dict = *d;
  out.records.assign(d->records, d->records + d->nrecs);
  // Sized before the loop so that the inner vectors stay put while records point into them.
  out.fields.resize(d->nrecs);
  for (uint16_t i = 0; i < d->nrecs; ++i) {
    Record& r = out.records[i];
    // r.fields still points to the source's fields here; it is moved to the copy only after the
    // loop.
    out.fields[i].assign(r.fields, r.fields + r.nfields);
    for (Field& f : out.fields[i]) {
      f.offset = int32_t(f.file_offset);
      f.size = f.file_size;
    }
    // The records point into the vectors of out, so the image is valid only as long as out keeps
    // them.
    r.fields = out.fields[i].data();
    r.size = r.file_size;
  }
  out.dict.records = out.records.data();
}


// ---------------------------------------------------------------------------
// Public helpers.

Record* sf_kind_record(int kind) {
  if (kind < 0 || kind >= SF_KINDS) return nullptr;
  return &kindRecords().records[kind];
}

int sf_check_dictionary(Dictionary* d) {
  if (!d) return 0;
  sortDictionary(d);
  // A dictionary in file layout is only sorted; its offsets are already final.
  if (d->file_layout) return 0;
  for (uint16_t i = 0; i < d->nrecs; ++i) analyseRecord(d, &d->records[i]);
  d->flags |= SF_DICT_ANALYSED;
  return 0;
}

Record* sf_find_record(Dictionary* d, int type) {
  // Built-in kinds are answered first, so they are found even without a dictionary.
  if (type >= 0 && type < SF_KINDS) return sf_kind_record(type);
  if (!d || !d->records) return nullptr;
  Record* b = d->records;
  Record* e = d->records + d->nrecs;
  // The binary search is valid only on records sorted by type. An unsorted dictionary is searched
  // from the front.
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
  // Fields are ordered by offset and not by ID, so each one has to be looked at.
  for (uint16_t i = 0; i < r->nfields; ++i)
    if (r->fields[i].ID == id) return &r->fields[i];
  return nullptr;
}

void sf_set_related(int id, Record* r, uint32_t count, void* data) {
  Field* f = sf_find_field(r, id);
  if (!f) return;
  // Writes count into the field with this ID inside the record at data, in the width of the
  // field's kind. Narrow fields keep the low bits only: 300 in a byte becomes 44. Without such a
  // field nothing is written.
  uint8_t* p = static_cast<uint8_t*>(data) + f->offset;
  switch (f->type) {
    case SF_sbyte:
    case SF_ubyte: *p = uint8_t(count); return;
    case SF_sshort:
    case SF_ushort: {
      uint16_t v = uint16_t(count);
      // Copied bytewise because p need not be aligned for the type.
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

// Both dictionaries belong to one shared object, so a change made through either pointer is seen
// by all later callers.
Dictionary* sf_bootstrap_dictionary() { return &bootstrap().dict; }
Dictionary* sf_bootstrap_file_dictionary() { return &bootstrap().fdict; }

void sf_set_read_trace(bool on) { gTrace.read = on; }
void sf_set_write_trace(bool on) { gTrace.write = on; }
bool sf_read_trace() { return gTrace.read; }
bool sf_write_trace() { return gTrace.write; }
