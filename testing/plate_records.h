// A stable file whose object graph is one stored microtiter plate, as the
// spot-cut table file stores its plates (type 1021, version 1000): written
// from a plate and read back into a plate, for the tests and the fuzz target.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file_io.h"
#include "foundation/stable_records.h"

namespace plate_records {

constexpr uint16_t kPlateRecordType = 1021;
constexpr uint16_t kPlateRecordVersion = 1000;
constexpr uint16_t kDocumentType = 77;

class PlateFileIO : public CStableFileIO {
 public:
  PlateFileIO() { mRegisterRecordTypes(); }
  ~PlateFileIO() {
    for (void* p : m_blocks) std::free(p);
  }
  void mRegisterRecordTypes() override {
    m_dictionary->type = kDocumentType;
    m_dictionary->version = kPlateRecordVersion;
    m_dictionary->name = "Plates";
    static const Record plate = CMicroTiterPlate::sRecordType(kPlateRecordType, kPlateRecordVersion);
    mAddRecordType(&plate);
  }
  void* mAllocateRecords() override {
    void* p = std::calloc(1, m_recordBytes ? m_recordBytes : 1);
    if (p) m_blocks.push_back(p);
    return p;
  }

 private:
  std::vector<void*> m_blocks;
};

// Replaces a file of that path.
inline void write_plate_file(const std::string& path, const MtpStoredPlate& record) {
  ::unlink(path.c_str());
  PlateFileIO io;
  io.mOpen(path.c_str(), false, 2, "Plates", false);
  io.mWrite(kStableDictionaryBlock, kStableDataBlock, &record, kPlateRecordType);
  io.mClose();
}

inline void write_plate_file(const std::string& path, const CMicroTiterPlate& plate) {
  write_plate_file(path, plate.mToRecord());
}

// The plate of the file; CTLException when the file or its record is not
// one, or when the graph's root is not a plate.
inline CMicroTiterPlate read_plate_file(const std::string& path) {
  PlateFileIO io;
  io.m_path = path;
  io.mReadFile();
  if (io.m_result.type != kPlateRecordType || io.m_result.count != 1 || !io.m_result.address)
    throw CTLException("The file holds no microtiter plate.");
  CMicroTiterPlate plate;
  plate.mFromRecord(*static_cast<const MtpStoredPlate*>(io.m_result.address));
  return plate;
}

}  // namespace plate_records
