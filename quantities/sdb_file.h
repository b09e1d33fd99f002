// The sample database file (".gsdb"): a stable file with the dictionary of
// the database's record types in block 128 and the object graph below the
// database in block 129.
//
// The stored records keep the 32-bit layouts the format has always had: the
// record types below are plain descriptions of those layouts (sizes and
// field offsets pinned), written from and read into records of their own,
// never from or into the components themselves. A read is checked whole
// before a database is built from it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/flat_table.h"
#include "foundation/named_heap.h"
#include "foundation/stable_file_io.h"
#include "foundation/stable_plain_records.h"

class SampleDatabase;

enum : uint16_t {
  SDB_DICTIONARY_TYPE = 29540,
  SDB_VERSION = 1000,
  SDB_RECORD_FLAGS = 0x10,
  SDB_REC_VALUE = 1000,
  SDB_REC_VALUE_PTR = 1001,
  SDB_REC_VALUE_LIST = 1002,
  SDB_REC_ATTRIBUTE = 1010,
  SDB_REC_ATTRIBUTE_PTR = 1011,
  SDB_REC_ATTRIBUTE_LIST = 1012,
  SDB_REC_PAIR = 1020,
  SDB_REC_PAIR_PTR = 1021,
  SDB_REC_PAIR_LIST = 1022,
  SDB_REC_SAMPLE = 1030,
  SDB_REC_SAMPLE_PTR = 1031,
  SDB_REC_SAMPLE_LIST = 1032,
  SDB_REC_IMAGE = 1060,
  SDB_REC_IMAGE_PTR = 1061,
  SDB_REC_IMAGE_LIST = 1062,
  SDB_REC_CLASS = 1070,
  SDB_REC_CLASS_PTR = 1071,
  SDB_REC_CLASS_LIST = 1072,
  SDB_REC_DATABASE = 1090,
  SDB_REC_CLASS_ID_LIST = 1106,
  SDB_REC_IMAGE_ID_LIST = 1105,
  SDB_REC_SAMPLE_ID_LIST = 1102,
  SDB_REC_ATTRIBUTE_ID_LIST = 1101,
};
constexpr int kSdbDictionaryBlock = 128;
constexpr int kSdbDataBlock = 129;
constexpr int kSdbBlockTableEntries = 50;
inline constexpr const char* kSdbFileDescription = "GELVARA Sample Database";
inline constexpr const char* kSdbSaveFailedText = "Unable to save sample database.";
inline constexpr const char* kSdbOpenFailedText = "Unable to open sample database.";
// What the experiment does without a damaged database file.
inline constexpr const char* kSdbDamagedWithout = "The Experiment opens without its sample database.";

// The file layout of one record type as the dictionary carries it.
using SdbFileLayout = StoredRecordLayout;
const std::vector<SdbFileLayout>& sdb_file_layouts();

class SampleDatabaseIO : public CPlainRecordIO {
 public:
  SampleDatabaseIO();
  ~SampleDatabaseIO();
  SampleDatabaseIO(const SampleDatabaseIO&) = delete;
  SampleDatabaseIO& operator=(const SampleDatabaseIO&) = delete;

  void mRegisterRecordTypes() override;

  // Writes the dictionary and the graph of the database to the open file.
  void mWriteDatabase(const SampleDatabase& database);
  // Reads the open file; the database built from it, or a throw of the
  // stable-file code when the graph does not hold together.
  std::unique_ptr<SampleDatabase> mReadDatabase();
};

// Writes a database to path (the old file stays until the new one is whole);
// throws on failure.
void sdb_write_file(const SampleDatabase& database, const std::string& path, bool regulated);
// Reads a database from path; throws on failure.
std::unique_ptr<SampleDatabase> sdb_read_file(const std::string& path);
