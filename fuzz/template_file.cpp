// Experiment template files: whatever a file holds, reading it never
// crashes, and a template that was read is written as a document that reads
// again; after one round of writing and reading the text no longer changes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_template_file.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ExperimentTemplate read;
  if (!loadTemplateText(read, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const std::string first = templateFileText(read);
  ExperimentTemplate again;
  if (!loadTemplateText(again, first)) fuzz::fail("a template that was read is written as a file that does not read");
  const std::string second = templateFileText(again);
  ExperimentTemplate third;
  if (!loadTemplateText(third, second) || templateFileText(third) != second)
    fuzz::fail("a template written and read again changes once more");
  return 0;
}
