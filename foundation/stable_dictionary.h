// What the dictionary code (stable_dictionary.cpp) shares with the record
// writer (stable_record_writer.cpp) and reader (stable_record_reader.cpp).
// Not for other callers: the record layer's interface is stable_records.h.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/stable_records.h"

namespace sf_detail {

// Width of a pointer slot in memory; in the file every pointer is 32 bits.
constexpr uint32_t kPointerSlot = uint32_t(sizeof(void*));
constexpr uint32_t kFilePointer = 4;

// The record types of the bootstrap dictionary.
constexpr uint16_t kFieldType = 100;
constexpr uint16_t kRecordType = 101;
constexpr uint16_t kDictionaryType = 102;

// Record block layout.
constexpr uint32_t kBlockHeadSize = 8;      // statistics offset, entry count
constexpr uint32_t kShortPreamble = 8;      // type, length + 8, old address
constexpr uint32_t kLongPreamble = 10;      // type | flag, length + 10, old address
constexpr uint16_t kLongPreambleFlag = 0x8000;
constexpr uint32_t kShortLengthLimit = 65536;  // lengths below it fit the short preamble
constexpr uint32_t kStatEntrySize = 14;     // type, singles, multiples, count
// The first byte offset at which a statistics table can lie: after the head
// and the end marker.
constexpr uint32_t kFirstTableOffset = kBlockHeadSize + kShortPreamble;

// The kind flags of the built-in descriptors.
constexpr uint16_t kKindPlain = 1;
constexpr uint16_t kKindStrings = 2;

struct KindInfo {
  const char* name;
  uint32_t fileSize;
  uint32_t memSize;
  uint16_t flags;
};
extern const KindInfo kKinds[SF_KINDS];

inline bool isPointerKind(int k) {
  return k == SF_string || k == SF_pointer || k == SF_shared_pointer;
}
uint16_t kindAlign(int k);
inline bool needsWalk(const Record* r) {
  return !(r->flags & SF_REC_PLAIN) || (r->flags & SF_REC_STRINGS);
}
// A field of enum kind stored as the unsigned kind of its size.
uint16_t enumKind(uint32_t size);

// A copy of a program dictionary in its file layout, for writing it.
struct FileImage {
  Dictionary dict;
  std::vector<Record> records;
  std::vector<std::vector<Field>> fields;
};
void makeFileImage(const Dictionary* d, FileImage& out);

// Checks a dictionary read from a file and marks it as describing the file
// layout; false when it would send the reader outside its records.
bool checkFileDictionary(Dictionary* d);

}  // namespace sf_detail
