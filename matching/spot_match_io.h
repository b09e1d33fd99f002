// The spot-match records of an experiment file: the dictionary of the
// "SpotMatch" schema and the object graph rooted at the match list manager,
// written into and read from the experiment's open stable file.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/stable_file_io.h"
#include "matching/spot_match_list.h"

// The schema and its record types.
enum : uint16_t {
  SPOT_MATCH_FILE_TYPE = 1301,
  SPOT_MATCH_SCHEMA_VERSION = 1000,
  SPOT_MATCH_REC_MATCH = 1900,
  SPOT_MATCH_REC_LIST = 1920,
  SPOT_MATCH_REC_LIST_PTR = 1921,
  SPOT_MATCH_REC_LIST_VECTOR = 1922,
  SPOT_MATCH_REC_MANAGER = 1930,
};
// The experiment file's records of the spot matches, after its own 128 and 129.
constexpr int kSpotMatchDictionaryRecord = 130;
constexpr int kSpotMatchDataRecord = 131;

// The record types of the schema, in the order they are registered.
const Record* spot_match_record_type();
const Record* spot_match_list_record_type();
const Record* spot_match_list_ptr_record_type();
const Record* spot_match_list_vector_record_type();
const Record* spot_match_list_manager_record_type();

class SpotMatchIO final : public virtual CStableFileIO {
 public:
  // Borrows the experiment IO's open file (neither closed nor deleted here)
  // and reads into the manager's heap; throws CTLException "HA" when either
  // is missing.
  SpotMatchIO(CStableFileIO* experimentIO, SpotMatchListManager* manager);
  SpotMatchIO(const SpotMatchIO&) = delete;
  SpotMatchIO& operator=(const SpotMatchIO&) = delete;
  ~SpotMatchIO();

  void mRegisterRecordTypes() override;
  void* mAllocateRecords() override;
  bool mIsHeapType(int type) override;

  void mWriteObjects(int dictionaryRecord, int dataRecord);
  void mReadObjects(int dictionaryRecord, int dataRecord);
  // Rebases the records being read after a move of the manager's heap. The
  // root is the manager's own record, outside the heap, and stays put.
  void mOnHeapMoved(void* newBase, void* oldBase);

  // What the last read made outside the heap; the manager takes the objects
  // the graph names and the rest go with this object.
  std::vector<std::unique_ptr<SpotMatchList>> m_readLists;
  std::vector<std::unique_ptr<mm_vector<SpotMatchList*>>> m_readVectors;
  bool m_rootGiven = false;

 private:
  SpotMatchListManager* m_manager = nullptr;
};
