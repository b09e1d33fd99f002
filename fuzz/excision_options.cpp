// The excision tool options file ("SC_ExcisionToolOptions.xml"): whatever a
// file holds, the options read from it are written as a well-formed
// document, and once written they read back and write again unchanged.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "excision/excision_tool_options.h"
#include "foundation/xml_document.h"
#include "fuzz/support/fuzz_support.h"
#include "shell/install_paths.h"
#include "testing/file_text.h"

namespace {

// The file the options write, after reading what is there.
std::string read_and_save() {
  CExcisionToolOptions options;
  if (!options.mSave()) fuzz::fail("the options could not be saved");
  return read_file_text(CExcisionToolOptions::sFilePath());
}

// A damaged input is kept aside by the save; the next inputs need room for
// theirs.
void remove_kept_files() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::scratchDir(), ignored))
    if (entry.path().extension() == ".unreadable") std::filesystem::remove(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  install_paths().user_prm_dir = fuzz::scratchDir();
  fuzz::writeInput(kExcisionOptionsFileName, data, size);
  const std::string first = read_and_save();
  XMLDocument document;
  if (!document.mParseText(first)) fuzz::fail("the options are written as a malformed document");
  // A file without lists gets the default lists on the next read, so the
  // text settles after one more round.
  const std::string second = read_and_save();
  if (read_and_save() != second) fuzz::fail("options read back are written differently");
  remove_kept_files();
  return 0;
}
