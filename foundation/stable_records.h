// Typed records in stable-file blocks. A document is an object graph of plain
// structures; a dictionary describes every structure field by field, and the
// record layer writes the graph below a root into one block and reads it back
// into fresh storage, converting each field from the layout it had when it
// was written and translating every stored pointer.
//
// In memory the descriptors and the structures they describe hold native
// (64-bit) pointers. In the file every pointer is 32 bits wide: record sets
// are named by 32-bit object ids that the writer hands out (the same id for
// every reference to one address), pointers inside records hold those ids,
// and each structure is stored in its file layout, the fields in offset order
// at their natural 32-bit alignment. The dictionary stored in the file
// describes that file layout, so files read the same whatever the layout of
// the program that wrote them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/stable_file.h"

enum SF_kind : uint16_t {
  SF_none = 0,
  SF_sbyte = 1,
  SF_ubyte = 2,
  SF_sshort = 3,
  SF_ushort = 4,
  SF_slong = 5,
  SF_ulong = 6,
  SF_slong_8 = 7,
  SF_ulong_8 = 8,
  SF_float = 9,
  SF_double = 10,
  SF_real_16 = 11,
  SF_complex = 12,
  SF_complex_double = 13,
  SF_complex_32 = 14,
  SF_string = 15,
  SF_string_data = 16,
  SF_pointer = 17,
  SF_shared_pointer = 18,
  SF_offset = 19,
  SF_shared_offset = 20,
  SF_enum = 21,
  SF_KINDS = 22,
};

enum : uint16_t {
  SF_FIELD_NO_FOLLOW = 1,  // the pointer is not followed when writing
  SF_FIELD_NO_COUNT = 2,   // the element count is not stored on reading
};

enum : uint16_t {
  SF_REC_PLAIN = 1,
  SF_REC_STRINGS = 2,
  SF_REC_ANALYSED = 4,
  SF_REC_CONSTRUCTED = 0x10,
  SF_REC_SIZED_KIND = 0x40,
};

enum : uint16_t { SF_DICT_SORTED = 1, SF_DICT_ANALYSED = 2 };

// One field of a record type (36 bytes in the file).
struct Field {
  uint16_t type = 0;  // field kind, or record type of an embedded record
  uint16_t ID = 0;
  uint32_t count = 1;
  int32_t offset = 0;
  const char* name = nullptr;
  const void* def = nullptr;  // one element's default value; null: zero
  uint32_t size = 0;          // element size, filled in by the analysis
  uint16_t flags = 0;
  uint16_t pointer_type = 0;
  uint16_t alloc_used_id = 0;
  uint16_t alloc_avail_id = 0;
  uint32_t alloc_count = 0;
  // In memory only: the field's offset and element size in the file layout.
  uint32_t file_offset = 0;
  uint32_t file_size = 0;
};

// One record type (20 bytes in the file).
struct Record {
  uint16_t type = 0;
  uint16_t flags = 0;
  uint16_t version = 0;
  uint16_t nfields = 0;
  Field* fields = nullptr;
  uint32_t size = 0;
  const char* name = nullptr;
  // In memory only: the size and alignment of a record in the file layout,
  // and whether that layout is the memory image itself.
  uint32_t file_size = 0;
  uint16_t file_align = 0;
  uint8_t same_layout = 0;
  uint8_t walking = 0;  // analysis in progress (catches self-embedding types)
};

// A dictionary of record types (16 bytes in the file).
struct Dictionary {
  uint16_t type = 0;
  uint16_t flags = 0;
  uint16_t version = 0;
  uint16_t nrecs = 0;
  Record* records = nullptr;
  const char* name = nullptr;
  // In memory only: set for a dictionary read from a file, whose offsets and
  // sizes are those of the file layout.
  uint8_t file_layout = 0;
  // In memory only: set by a format whose graphs are trees: every pointer is
  // followed and is the only one to its target, and no two sets share an
  // address. The writer then needs no table of the sets it has met; what it
  // writes is the same.
  uint8_t tree = 0;
};

// The root of a read: the first record set.
struct sf_result {
  void* address = nullptr;
  uint32_t count = 0;
  uint16_t type = 0;
};

// Pointer translation entries of the reader.
struct sf_single {
  uint32_t old_address;
  void* new_address;
};
struct sf_multiple {
  uint32_t old_address;
  uint32_t count;
  void* new_address;
};

// One statistics entry of a record block, with what the reader derives.
struct sf_stat_entry {
  uint16_t type = 0;
  uint32_t singles = 0;
  uint32_t multiples = 0;
  uint32_t count = 0;
  uint8_t plain = 0;
  uint64_t memory = 0;
  sf_single* single_table = nullptr;
  uint32_t singles_used = 0;
  sf_multiple* multiple_table = nullptr;
  uint32_t multiples_used = 0;
};

struct sf_statistics {
  uint32_t nentries = 0;
  sf_stat_entry* entries = nullptr;
  uint64_t memory_total = 0;
  uint32_t allocations = 0;
  uint64_t translation_bytes = 0;
  sf_result root;
  // Set by an allocation callback whose storage for the set just allocated
  // is all zero bits already; the reader clears it before each call.
  bool storage_cleared = false;
};

// Builders for static field tables.
constexpr Field sf_field(uint16_t id, uint16_t kind, int32_t offset, const char* name,
                         uint32_t count = 1, const void* def = nullptr, uint32_t size = 0) {
  Field f;
  f.type = kind;
  f.ID = id;
  f.count = count;
  f.offset = offset;
  f.name = name;
  f.def = def;
  f.size = size;
  return f;
}
// A pointer to alloc_count (or, with an alloc used id, that field's value)
// elements of pointer_type.
constexpr Field sf_pointer_field(uint16_t id, int32_t offset, const char* name,
                                 uint16_t pointer_type, uint16_t alloc_used_id,
                                 uint32_t alloc_count = 0, uint16_t flags = 0,
                                 uint16_t alloc_avail_id = 0, uint32_t count = 1) {
  Field f;
  f.type = SF_pointer;
  f.ID = id;
  f.count = count;
  f.offset = offset;
  f.name = name;
  f.flags = flags;
  f.pointer_type = pointer_type;
  f.alloc_used_id = alloc_used_id;
  f.alloc_avail_id = alloc_avail_id;
  f.alloc_count = alloc_count;
  return f;
}
constexpr Record sf_record(uint16_t type, const char* name, uint32_t size, Field* fields,
                           uint16_t nfields, uint16_t version = 1000, uint16_t flags = 0) {
  Record r;
  r.type = type;
  r.flags = flags;
  r.version = version;
  r.nfields = nfields;
  r.fields = fields;
  r.size = size;
  r.name = name;
  return r;
}

int sf_check_dictionary(Dictionary* dictionary);
Record* sf_find_record(Dictionary* dictionary, int type);
Field* sf_find_field(Record* record, int id);
void sf_set_related(int field_id, Record* record, uint32_t count, void* data);
// The built-in descriptor of a field kind (null above 21).
Record* sf_kind_record(int kind);
// The dictionary that describes dictionaries (in memory layout), and the
// same in the file layout, with which every dictionary block is read.
Dictionary* sf_bootstrap_dictionary();
Dictionary* sf_bootstrap_file_dictionary();

// Process-wide trace switches of the record layer (set by the IO objects for
// one read or write).
void sf_set_read_trace(bool on);
void sf_set_write_trace(bool on);
bool sf_read_trace();
bool sf_write_trace();

// The reader over one record block (also used for the old text-header
// files). The source is a stream positioned at the block (limit bytes long)
// or a memory image.
sf_reader sf_reader_open_stream(FILE* stream, long offset, uint32_t limit, bool swap);
sf_reader sf_reader_open_memory(const uint8_t* image, std::size_t size);
// The errno of the reader's last failed read or seek (0: none).
int sf_reader_error(const sf_reader_context* context);
// Reads every record set of the block with the file's dictionary (the layout
// of the block) into memory laid out by the program's dictionary. Returns 0
// or a stable-file code; storage already handed out belongs to the caller.
int sf_read_segsub(sf_reader_context* context, Dictionary* file_dictionary,
                   Dictionary* program_dictionary, sf_alloc_callback allocate, void* user_data,
                   sf_stats_callback statistics, sf_result* result);

// A dictionary block read through a reader into storage of its own (a named
// heap while the large memory manager runs). Null with the code on failure.
sf_dictionary sf_dictionary_read(sf_reader_context* context, int* code);
// The dictionary, addressable until the release (its heap may move between).
Dictionary* sf_dictionary_acquire(SFDictionaryHolder* holder);
void sf_dictionary_release(SFDictionaryHolder* holder);

// Adds the move distance of a heap to the root and to the new addresses of
// the translation entries of every type (see CStableFileIO::mOnHeapMoved).
void sf_shift_pointers(sf_statistics* statistics, void* new_base, void* old_base);

// The heap room a read needs before its first record set is allocated
// (memory total + 16 per allocation + 1024).
uint64_t sf_heap_reserve(const sf_statistics* statistics);
