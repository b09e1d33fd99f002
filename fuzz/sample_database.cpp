// Sample database files: the dictionary, the object graph below the
// database, and the checks before a database is built from it. Whatever
// reads must hold together and save again to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "quantities/sample_database.h"
#include "quantities/sdb_file.h"

namespace {

// Touches every text and list a database holds, and counts them.
uint64_t walk(const SampleDatabase& db) {
  uint64_t n = 0;
  for (AnalysisSample* s : *db.m_sampleList) {
    n += s->mGetName().size() + s->mGetIndividual().size() + s->mGetBarcode().size();
    n += uint64_t(s->mGetImageCount());
    std::vector<uint64_t> ids;
    s->mGetAttributeIds(ids);
    n += ids.size();
    if (s->m_attrValPairList)
      for (SampleAttrValuePair* p : *s->m_attrValPairList) n += db.mGetValueText(p->m_attrId, p->m_valueId).size();
  }
  for (SampleAttribute* a : *db.m_attribList)
    for (uint32_t i = 0; i < a->mValueCount(); ++i) n += a->mValueAt(i)->mGetText().size() + 1;
  for (AnalysisImage* i : *db.m_imageList) n += i->mGetName().size() + 1;
  for (AnalysisClass* c : *db.m_classList) {
    std::vector<uint64_t> ids;
    c->mCollectSampleIds(ids);
    n += ids.size() + c->mGetName().size();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string path = fuzz::writeInput("input.gsdb", data, size);
  std::unique_ptr<SampleDatabase> db;
  try {
    db = sdb_read_file(path);
  } catch (const CTLException&) {
    return 0;
  }
  if (!db) fuzz::fail("a read without a database");
  const uint64_t seen = walk(*db);
  const std::string again = fuzz::scratchDir() + "/again.gsdb";
  try {
    sdb_write_file(*db, again, false);
    std::unique_ptr<SampleDatabase> back = sdb_read_file(again);
    if (walk(*back) != seen || back->m_sampleList->size() != db->m_sampleList->size())
      fuzz::fail("a database read differs once saved again");
    // The copy holds the same.
    SampleDatabase copy(*db);
    if (walk(copy) != seen) fuzz::fail("the copy of a database read differs");
  } catch (const CTLMemoryException&) {
  }
  return 0;
}
