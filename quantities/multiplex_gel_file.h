// The multiplex gel file (".gmpg"): a stable file with the dictionary of the
// setup's record types in block 128 and the object graph below the setup in
// block 129. The stored records keep the 32-bit layouts the format has
// always had (sizes and field offsets pinned); they are written from and
// read into records of their own, and a read is checked whole before a
// setup is built from it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/flat_table.h"
#include "foundation/stable_file_io.h"

class MultiplexGelManager;

enum : uint16_t {
  MPG_DICTIONARY_TYPE = 14625,
  MPG_VERSION = 1000,
  MPG_RECORD_FLAGS = 0x10,
  MPG_REC_MANAGER = 1000,
  MPG_REC_MEMBER = 1010,
  MPG_REC_MEMBER_PTR = 1011,
  MPG_REC_MEMBER_LIST = 1012,
};
inline constexpr const char* kMpgFileDescription = "GELVARA Multiplex Gel Data";
inline constexpr const char* kMpgSchemaName = "Multiplex Gels";
constexpr int kMpgBlockTableEntries = 10;

const std::vector<StoredRecordLayout>& multiplex_file_layouts();

class MultiplexGelIO : public CStableFileIO {
 public:
  // The file at path, to be read (mReadSetup) or written (mWriteSetup).
  explicit MultiplexGelIO(const std::string& path);
  ~MultiplexGelIO();
  MultiplexGelIO(const MultiplexGelIO&) = delete;
  MultiplexGelIO& operator=(const MultiplexGelIO&) = delete;

  void mRegisterRecordTypes() override;
  void* mAllocateRecords() override;

  // Writes the dictionary and the graph of the setup to the open file.
  void mWriteSetup(const MultiplexGelManager& setup);
  // Reads the file at the path; the setup built from it, or a throw of the
  // stable-file code when the graph does not hold together.
  std::unique_ptr<MultiplexGelManager> mReadSetup();

  // A record set the read made.
  struct Block {
    int type;
    uint32_t bytes;
  };

 private:
  struct Free {
    void operator()(void* p) const;
  };
  std::vector<std::unique_ptr<void, Free>> m_blocks;
  FlatTable<const void*, Block, FlatAddressHash> m_blockTable;
};

// Writes a setup to path: the old file stays until the new one is whole, and
// is then kept as a time-stamped copy (the ten newest are kept). Throws on
// failure, with the old file in place.
void multiplex_write_file(const MultiplexGelManager& setup, const std::string& path, bool regulated);
// Reads a setup from path; throws on failure.
std::unique_ptr<MultiplexGelManager> multiplex_read_file(const std::string& path);
