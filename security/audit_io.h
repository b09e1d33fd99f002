// The records of an audit trail inside its document's stable file: the
// dictionary in block kind 126 and the object graph below the trail in
// block kind 127 (id 0), beside the document's own records.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/large_page_buffer.h"
#include "foundation/stable_file_io.h"
#include "security/audit_trail.h"

enum : uint16_t {
  AUDIT_FILE_TYPE = 0x6175,
  AUDIT_SCHEMA_VERSION = 1000,
  AUDIT_REC_TRAIL = 1000,
  AUDIT_REC_ENTRY = 1010,
  AUDIT_REC_ENTRY_PTR = 1011,
  AUDIT_REC_ENTRY_PTR_VECTOR = 1020,
  AUDIT_REC_STRING_POOL = 1030,
  AUDIT_REC_STRING_VECTOR = 1040,
  // Every record type of the schema is built by the reader as an object.
  AUDIT_REC_FLAGS = 0x10,
};
constexpr int kAuditDictionaryBlock = 126;
constexpr int kAuditDataBlock = 127;
constexpr uint32_t kAuditGraphId = 0;

class AuditTrailIO : public CStableFileIO {
 public:
  // On a document's open stable file, which stays the caller's.
  AuditTrailIO(SFB_Handle* file, AuditTrail* trail);
  // On the file another I/O object has open (experiment files).
  AuditTrailIO(CStableFileIO* other, AuditTrail* trail);
  AuditTrailIO(const AuditTrailIO&) = delete;
  AuditTrailIO& operator=(const AuditTrailIO&) = delete;
  ~AuditTrailIO();

  void mRegisterRecordTypes() override { mRegisterSchema(); }
  void* mAllocateRecords() override { return mCreateObject(); }
  bool mIsHeapType(int type) override;

  void mRegisterSchema();
  void* mCreateObject();
  void mWrite();
  // Replaces the trail's entries and pools with those of the file; on any
  // failure the trail is left empty and the failure thrown.
  void mRead();

 private:
  void mAdopt();
  void mDiscard();
  void mPinLayout();
  // Room in the trail's store for the single sets of one type that the
  // statistics announce (their number is bounded by the block's length).
  template <class T>
  void mReserveFor(AuditObjectStore<T>& store);

  AuditTrail* m_trail = nullptr;
  bool m_rootGiven = false;
  // The runs the read placed in the heap, in the order made, by their
  // offset from the heap's base (which may move).
  struct HeapRun {
    int64_t offset;
    int type;
    uint32_t bytes;
  };
  LargePageArray<HeapRun> m_heapRuns;
};

// The record types of the schema as registered (program layout), and the
// file layout the dictionary gives them.
const Record* audit_record_types(int* count);
