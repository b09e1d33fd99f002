// Annotation files (".san"): the dictionary, the object graph of the
// category list and the checks before the store takes a category. What is
// read must hold together: its entries' texts end inside their blocks, and
// saved again the store reads back the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "annotations/annotation_file.h"
#include "annotations/spot_annotations.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "fuzz/annotation_store.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::AnnotExperiment& e = fuzz::annotExperiment();
  const std::string path = fuzz::writeInput("input.san", data, size);
  const std::string directory = fuzz::scratchDir();
  e.set.m_dataDirectory = directory;
  auto store = std::make_unique<CSpotAnnotStore>(&e.set);
  if (store->mLoad(directory) != 0) {
    if (store->mCount() != 0) fuzz::fail("a refused file left categories behind");
    return 0;
  }
  const std::string seen = fuzz::annotDump(*store);
  const std::string again = directory + "/again";
  if (!file_is_directory(again.c_str())) dir_make(again.c_str());
  try {
    store->mWriteFile(again + "/input.san");
  } catch (const CTLMemoryException&) {
    return 0;
  }
  auto back = std::make_unique<CSpotAnnotStore>(&e.set);
  if (back->mLoad(again) != 0) fuzz::fail("a saved file could not be read again");
  if (fuzz::annotDump(*back) != seen) fuzz::fail("categories read differ once saved again");
  return 0;
}
