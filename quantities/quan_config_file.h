// The graph configuration file (".gsqc"): a stable file with the dictionary
// of the configurations' record types in block 128 and the object graph
// below the manager in block 129. The stored records keep the 32-bit
// layouts the format has always had (sizes and field offsets pinned); they
// are written from and read into records of their own, and a read is
// checked whole before a manager is filled from it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_plain_records.h"

class SpotQuanConfigManager;
class MatchSet;

enum : uint16_t {
  SQC_DICTIONARY_TYPE = 1793,
  SQC_VERSION = 1000,
  SQC_RECORD_FLAGS = 0x10,
  SQC_REC_MANAGER = 1000,
  SQC_REC_CONFIG = 1010,
  SQC_REC_CONFIG_PTR = 1011,
  SQC_REC_CONFIG_LIST = 1012,
  SQC_REC_OPERAND = 1020,
  SQC_REC_OPERAND_PTR = 1021,
  SQC_REC_OPERAND_LIST = 1022,
};
inline constexpr const char* kSqcFileDescription = "GELVARA Quan Config Data";
inline constexpr const char* kSqcSchemaName = "Spot Quan Configs";
constexpr int kSqcBlockTableEntries = 50;
constexpr int kSqcBackupsKept = 10;

const std::vector<StoredRecordLayout>& quan_config_file_layouts();

class SpotQuanConfigIO : public CPlainRecordIO {
 public:
  // The file at path, to be read (mReadManager) or written (mWriteManager).
  explicit SpotQuanConfigIO(const std::string& path);
  ~SpotQuanConfigIO();
  SpotQuanConfigIO(const SpotQuanConfigIO&) = delete;
  SpotQuanConfigIO& operator=(const SpotQuanConfigIO&) = delete;

  void mRegisterRecordTypes() override;

  // Writes the dictionary and the graph of the manager to the open file.
  void mWriteManager(const SpotQuanConfigManager& manager);
  // Reads the file at the path into a new manager of the experiment, or
  // throws the stable-file code when the graph does not hold together.
  std::unique_ptr<SpotQuanConfigManager> mReadManager(MatchSet* experiment);
};

// Writes a manager to path: the old file stays until the new one is whole,
// and is then kept as a time-stamped copy (the ten newest are kept). Throws
// on failure, with the old file in place.
void quan_config_write_file(const SpotQuanConfigManager& manager, const std::string& path, bool regulated);
// Reads a manager of the experiment from path; throws on failure.
std::unique_ptr<SpotQuanConfigManager> quan_config_read_file(const std::string& path, MatchSet* experiment);
