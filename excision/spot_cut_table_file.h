// The spot-cut table file: "<analysis set>.cut" in the experiment's data
// directory, a stable file ("GELVARA Spot Cut Table") whose graph is the
// table with its rows, columns and cells, each cell's cut request with its
// cuts, and the table's plates.
//
// A write never loses the table it replaces: an existing file is rewritten
// in place through the stable file's rollback journal, a new one is written
// under a temporary name and renamed; a write that fails or is interrupted
// leaves the previous file. A read checks the graph whole (counts of at
// least 1, used within allocated, each row one cell per column, every array
// within its storage) and fails with the stable file's code otherwise.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/stable_plain_records.h"

class CSpotCutTable;
class MatchSet;
class Wsitem;

constexpr const char* kSpotCutFileDescription = "GELVARA Spot Cut Table";
constexpr const char* kSpotCutFileExtension = ".cut";
constexpr const char* kSpotCutSchemaName = "Spot Cuts";
constexpr uint16_t kSpotCutFileType = 17237;
constexpr uint16_t kSpotCutVersion = 1000;
constexpr int kSpotCutBlockTableEntries = 50;

// Record types of the file.
enum : uint16_t {
  SCT_REC_TABLE = 1000,
  SCT_REC_ROW = 1001,
  SCT_REC_COLUMN = 1002,
  SCT_REC_CELL = 1003,
  SCT_REC_REQUEST = 1010,
  SCT_REC_EXCISIONS = 1011,
  SCT_REC_EXCISION = 1012,
  SCT_REC_PLATES = 1020,
  SCT_REC_PLATE = 1021,
};

// Whether a set name may name a file of the data directory: a plain file
// name (no separator, no "..", not hidden), where ':' is allowed.
bool spot_cut_set_name_allowed(const std::string& name);

class CSpotCutTableIO : public CPlainRecordIO {
 public:
  // The table of the set of the experiment of item; an item that is
  // missing or holds no experiment throws CTLException "HA", a set name
  // that is no plain file name throws CTLException with a message.
  CSpotCutTableIO(Wsitem* item, const std::string& setName);
  // The table of the set of the experiment (its data directory).
  CSpotCutTableIO(MatchSet* experiment, const std::string& setName);
  // A file of that path (tests and the fuzz target).
  explicit CSpotCutTableIO(const std::string& path);
  ~CSpotCutTableIO();

  void mRegisterRecordTypes() override;
  const std::string& mPath() const { return m_path; }

  // Writes the table (the regulated format in the regulated mode); throws
  // CTLSFileException, the previous file kept, when it fails.
  void mWriteTable(const CSpotCutTable& table);
  // The stored table, linked to the experiment when link is set (and the
  // IO object has one); plates without identifiers get one and mark the
  // table modified.
  std::unique_ptr<CSpotCutTable> mReadTable(bool link);

 private:
  void mSetPath(const std::string& directory, const std::string& setName);
  void mWriteGraph(const CSpotCutTable& table);

  MatchSet* m_experiment = nullptr;
};

// Whether the set's table file is in the experiment's data directory.
bool spot_cut_table_file_exists(MatchSet* experiment, const std::string& setName);
// Reads the set's table, remaps its gel ids and writes it back; nothing for
// a set without a file.
void spot_cut_table_remap_gel_ids(MatchSet* experiment, const std::string& setName,
                                  const std::vector<std::pair<int64_t, int64_t>>& pairs);
// Appends the names of the ".cut" files of the experiment's data directory,
// in name order; nothing without an experiment.
void cut_table_list_files(std::vector<std::string>& names, Wsitem* item);
void cut_table_list_files(std::vector<std::string>& names, MatchSet* experiment);
