// The experiment's log file (".glog"): whatever text a file gives, the log
// holds it, writes it again and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "experiment/match_set_log.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string path = fuzz::writeInput("input.ms.glog", data, size);
  MatchSetLog log;
  std::string text;
  try {
    MatchSetLogIO io(&log);
    text = io.mReadText(path.c_str());
  } catch (const CTLException&) {
    return 0;
  }
  log.mSetText(text.c_str());
  if (std::string(log.mText()) != text.substr(0, text.find('\0'))) fuzz::fail("the log does not hold the text read");
  MatchSetLogPlace place;
  place.data_directory = fuzz::scratchDir();
  place.item_file_name = "again.ms";
  try {
    if (log.mSave(place) != 0) return 0;
    MatchSetLog back;
    MatchSetLogIO io(&back);
    if (io.mReadText(log.mPath().c_str()) != std::string(log.mText())) fuzz::fail("a log read differs once saved again");
  } catch (const CTLMemoryException&) {
  }
  return 0;
}
