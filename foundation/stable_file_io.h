// The base of the classes that save and read one kind of document as a
// stable file: the dictionary block (kind 128) and the object graph below one
// root (kind 129), optionally read into a named heap of the derived class.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file.h"
#include "foundation/stable_records.h"

struct mm_heap;

// The blocks of a document file: its dictionary and its object graph.
constexpr int kStableDictionaryBlock = 128;
constexpr int kStableDataBlock = 129;

// Storage of the small memory area, freed when it goes.
struct SmFree {
  void operator()(void* block) const;
};

// Where a stored record keeps its fields: the record layer would pack the
// stored fields together, while a format defined by its offsets keeps each
// field at its place in a record of its size.
struct StoredFieldPlace {
  uint16_t id;
  uint32_t offset;
};
struct StoredRecordLayout {
  uint16_t type;
  uint32_t size;
  std::vector<StoredFieldPlace> spots;
};

class CStableFileIO {
 public:
  CStableFileIO();
  explicit CStableFileIO(mm_heap* heap);
  CStableFileIO(const CStableFileIO&) = delete;
  CStableFileIO& operator=(const CStableFileIO&) = delete;
  // Virtual: a reader may be owned through its base or a derived type.
  virtual ~CStableFileIO();

  virtual void mRegisterRecordTypes() = 0;
  // Storage for the current record set (m_recordBytes of m_recordType).
  virtual void* mAllocateRecords() = 0;
  virtual bool mIsHeapType(int type);

  void mAddRecordType(const Record* descriptor);
  void mRegisterBuiltinTypes();
  // Gives the registered records their stored layouts (after the types are
  // registered). A layout whose record or field is missing, or whose field
  // would end past the record, throws CTLException(tag); with every_field,
  // so does a record with fields the layout does not place.
  void mPinLayouts(const std::vector<StoredRecordLayout>& layouts, const char* tag, bool every_field = false);

  void mOpen(const char* path, bool read_only, int expected_blocks, const char* message,
             bool regulated);
  void mSetHandle(SFB_Handle* handle);
  void mClose();
  void mSetStatusFlags(int bits);
  void mCommit();
  void mVerifyChecksums();
  void mWriteDictionary(int kind);
  void mWriteData(int kind, const void* root, int root_type);
  void mWrite(int dictionary_kind, int data_kind, const void* root, int root_type);
  void mReadDictionary(int kind);
  void mReadData(int kind);
  void mRead(int dictionary_kind, int data_kind);
  // Opens the file at m_path for reading, reads the dictionary and the
  // graph (blocks 128 and 129) and closes it, also when the read fails.
  void mReadFile();
  void mReserveHeap();
  void mOnHeapMoved(void* new_base, void* old_base);

  std::unique_ptr<Dictionary, SmFree> m_dictionary;
  // Whether mAllocateRecords hands out storage that is all zero bits
  // already, which the reader then does not clear again.
  bool m_allocatesCleared = false;
  uint32_t m_recordBytes = 0;
  int m_recordType = 0;
  sf_statistics* m_statistics = nullptr;
  // The handle in use: owned by m_ownedHandle, or lent by the caller.
  SFB_Handle* m_handle = nullptr;
  SFB_HandlePtr m_ownedHandle;
  bool m_handleLent = false;
  bool m_regulated = false;
  bool m_signed = false;
  bool m_reviewed = false;
  bool m_deleted = false;
  bool m_writable = false;
  sf_result m_result;
  std::unique_ptr<Record[], SmFree> m_recordTypes;
  int m_recordCapacity = 0;
  int m_recordCount = 0;
  bool m_readTrace = false;
  bool m_writeTrace = false;
  bool m_firstAllocation = true;
  mm_heap* m_heap = nullptr;
  bool m_savedMark = false;
  // The file mReadFile reads.
  std::string m_path;
  // Set: the dictionary is written as the types were registered, in that
  // order (a type added twice is listed twice), each type with the flags
  // it was given and its fields in the order of its descriptor. Clear: as
  // the record layer orders it (by type, fields by offset). The offsets and
  // sizes are the file layout's either way.
  bool m_registrationOrder = false;

 private:
  static void* allocate(uint32_t bytes, int type, sf_statistics* statistics, void* self);
  void mWriteRegisteredDictionary(int kind);

  // Each registration as it was made.
  struct RegisteredType {
    uint16_t type;
    uint16_t flags;
    std::vector<uint16_t> fieldIds;
  };
  std::vector<RegisteredType> m_registered;
};

// The record type of the cutters' two-point transform: no fields, size 0;
// type and flags, version and field count come from the caller.
Record* two_point_transform_type(uint16_t type, uint16_t flags, uint16_t version,
                                 uint16_t nfields);
