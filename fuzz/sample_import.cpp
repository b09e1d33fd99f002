// Sample attributes imported from a text file: whatever a file gives, the
// database holds samples of names at most 40 characters, and saved as a
// sample database file it reads back with as many samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "quantities/sample_database.h"
#include "quantities/sdb_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string path = fuzz::writeInput("samples.txt", data, size);
  SampleDatabase db;
  try {
    db.mImportLines(path, {});
  } catch (const CTLException&) {
    return 0;
  }
  for (AnalysisSample* s : *db.m_sampleList)
    if (s->mGetName().size() > kSdbSampleNameChars) fuzz::fail("a sample name longer than its field");
  const std::string again = fuzz::scratchDir() + "/again.gsdb";
  try {
    sdb_write_file(db, again, false);
    std::unique_ptr<SampleDatabase> back = sdb_read_file(again);
    if (back->m_sampleList->size() != db.m_sampleList->size()) fuzz::fail("an imported database differs once saved");
  } catch (const CTLMemoryException&) {
  }
  return 0;
}
