// The analysis set file (".gasd"): a stable file with the dictionary of
// the record types in block 128 and the object graph below the manager in
// block 129, beside the experiment in its data directory.
//
// The records keep the 32-bit layouts the format has always had: the
// record types below describe those layouts (sizes and field offsets
// pinned) and are written from and read into records of their own, never
// from or into the sets themselves. The dictionary lists the types in the
// order they are registered, the symbol format twice as the format always
// had it. A read is checked whole (record types, kinds, counts, texts)
// before the sets are built, in a manager of their own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_plain_records.h"

class AnalysisSetManager;
class MatchSet;

enum : uint16_t {
  ASIO_FILE_TYPE = 1042,
  ASIO_VERSION = 1000,
  ASIO_RECORD_FLAGS = 0x10,
  ASIO_REC_MANAGER = 1000,
  ASIO_REC_SPOT_LIST = 1010,
  ASIO_REC_SPOT_LIST_PTR = 1011,
  ASIO_REC_ID_LIST = 1020,
  ASIO_REC_ID_LIST_PTR = 1021,
  ASIO_REC_OPERAND = 1030,
  ASIO_REC_OPERAND_PTR = 1031,
  // Each kind: the set, a pointer to one, a vector of such pointers.
  ASIO_REC_ANNOTATION = 1050,
  ASIO_REC_ARBITRARY = 1060,
  ASIO_REC_BOOLEAN = 1070,
  ASIO_REC_CLUSTER = 1080,
  ASIO_REC_DEVIATION = 1090,
  ASIO_REC_MATCHING = 1100,
  ASIO_REC_MODIFICATION = 1110,
  ASIO_REC_QUALITATIVE = 1120,
  ASIO_REC_QUANTITATIVE = 1130,
  ASIO_REC_STATISTICAL = 1140,
  ASIO_REC_TRANSFERRED = 1150,
  ASIO_REC_TREND = 1160,
  ASIO_REC_PTR_OFFSET = 1,
  ASIO_REC_LIST_OFFSET = 2,
};
inline constexpr const char* kAsetFileDescription = "GELVARA Analysis Set Data";
inline constexpr const char* kAsetSchemaName = "Analysis Sets";
constexpr int kAsetBlockTableEntries = 50;
// The header's description holds at most this many characters.
constexpr int kAsetDescriptionLimit = 50;

// The set record type of a kind (1..12), 0 for any other.
uint16_t aset_record_type_of_kind(int32_t kind);
// The kind a set record type stands for, 0 for any other type.
int32_t aset_kind_of_record_type(int type);

// The file layout of the record types as the dictionary carries it.
const std::vector<StoredRecordLayout>& aset_file_layouts();

class AnalysisSetIO : public CPlainRecordIO {
 public:
  // The file at path; the types are registered at once.
  explicit AnalysisSetIO(const std::string& path);
  ~AnalysisSetIO();
  AnalysisSetIO(const AnalysisSetIO&) = delete;
  AnalysisSetIO& operator=(const AnalysisSetIO&) = delete;

  void mRegisterRecordTypes() override;

  // Writes the dictionary and the graph of the manager to the open file.
  void mWriteManager(const AnalysisSetManager& manager);
  // Reads the file at the path; a new manager of the experiment with the
  // sets read, or a throw of the stable-file code when the graph does not
  // hold together.
  std::unique_ptr<AnalysisSetManager> mReadManager(MatchSet* experiment);

 private:
  struct Types;
  std::unique_ptr<Types> m_types;
};

// Writes the sets of the manager to path, beside the old file, which stays
// until the new one is whole; with keepBackup the old file is kept as a
// time-stamped copy first (the newest ten stay). Throws on failure.
void aset_write_file(const AnalysisSetManager& manager, const std::string& path, bool keepBackup);
// A new manager of the experiment with the sets of the file at path;
// throws on failure.
std::unique_ptr<AnalysisSetManager> aset_read_file(const std::string& path, MatchSet* experiment);
// The name an unreadable file is moved aside to: the path, a dot and the
// time stamp, then ".unreadable".
std::string aset_aside_path(const std::string& path, uint32_t time);
