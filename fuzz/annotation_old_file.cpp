// The older per-category annotation files (".ant"): "|"-separated records
// of "Nam = ", "Des = " and key:index;text. Every entry read has a key above
// 0 and a text, and the category saved as an annotation file reads back the
// same.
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
  const std::string directory = fuzz::scratchDir() + "/old";
  if (!file_is_directory(directory.c_str())) dir_make(directory.c_str());
  e.set.m_dataDirectory = directory;
  auto store = std::make_unique<CSpotAnnotStore>(&e.set);
  CSpotAnnotCategory* category = store->mAddCategory("old", 0);
  if (!category) fuzz::fail("no category");
  annot_parse_old_content(category, std::string(reinterpret_cast<const char*>(data), size));
  for (int i = 0; i < category->mCount(); ++i) {
    const CSpotAnnotation* entry = category->mEntryAt(i);
    if (entry->m_key <= 0) fuzz::fail("an entry without a key was kept");
    if (!entry->mText()) fuzz::fail("an entry without a text");
  }
  // Read from its file, an entry's key is its master spot's.
  store->mRefreshSpotKeys();
  const std::string seen = fuzz::annotDump(*store);
  try {
    store->mWriteFile(directory + "/input.san");
  } catch (const CTLMemoryException&) {
    return 0;
  }
  auto back = std::make_unique<CSpotAnnotStore>(&e.set);
  if (back->mLoad(directory) != 0) fuzz::fail("a saved file could not be read again");
  if (fuzz::annotDump(*back) != seen) fuzz::fail("the old category differs once saved as an annotation file");
  file_delete_regular((directory + "/input.san").c_str());
  return 0;
}
