// Files for the annotation import: every input is read both as lines of
// data and as a settings file. Lines are read whole, their fields split at
// the delimiter keep their positions (at most the columns that can carry
// entries, no field holding the delimiter or starting with a space), the
// SSP field addresses a number of the five-digit form or none; the whole
// input and each line read as an exported row give its parts back, the
// row written again from them; settings written again read back as they
// were read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "annotations/annotation_import.h"
#include "detection/gel_spots_numbers.h"
#include "fuzz/support/fuzz_support.h"

namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void check_fields(const std::string& line, char delimiter) {
  const std::vector<std::string> fields = annot_import_split(line, delimiter);
  if (fields.size() > std::size_t(kAimColumns)) fuzz::fail("more fields than columns");
  for (const std::string& f : fields) {
    if (f.find(delimiter) != std::string::npos) fuzz::fail("a field holds the delimiter");
    if (!f.empty() && f[0] == ' ') fuzz::fail("a field starts with a space");
  }
  if (fields.empty()) return;
  const int32_t number = annot_import_spot_field(fields[0]);
  if (number != kAimNoSpot && (number < 0 || number > kSspMaxNumber)) fuzz::fail("an SSP beyond the numbers");
}

// A row read as exported holds its parts: category, tab, SSP, tab and the
// text in quotes, with the line's CR, if any, after them.
void check_exported_row(const std::string& text) {
  AnnotExportedRow row;
  if (annot_import_exported_row(text, &row) != AnnotRowRead::kRow) return;
  const std::string written = row.category + "\t" + row.spot + "\t\"" + row.text + "\"";
  if (text != written && text != written + "\r") fuzz::fail("an exported row does not hold its parts");
  if (ssp_parse(row.spot.c_str()) < 0) fuzz::fail("an exported row's SSP does not read");
}

bool same(const AnnotImportSettings& a, const AnnotImportSettings& b) {
  return a.delimiter == b.delimiter && a.header == b.header && a.confirm == b.confirm && a.names == b.names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("import.txt", data, size);
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) fuzz::fail("the input could not be opened");
  std::string line;
  std::size_t read = 0, lines = 0;
  while (annot_read_line(file.get(), &line)) {
    read += line.size();
    ++lines;
    check_fields(line, kAimComma);
    check_fields(line, kAimTab);
    check_exported_row(line);
  }
  // Every byte is in a line but the line feeds that end them.
  if (read + lines < size || read + lines > size + 1) fuzz::fail("bytes lost between the lines");

  const std::string text(reinterpret_cast<const char*>(data), size);
  check_exported_row(text);
  AnnotImportSettings settings;
  annot_import_parse_settings(text, &settings);
  const std::string written = annot_import_settings_text(settings);
  AnnotImportSettings back;
  annot_import_parse_settings(written, &back);
  if (!same(settings, back)) fuzz::fail("settings written again read back otherwise");
  if (annot_import_settings_text(back) != written) fuzz::fail("settings written twice differ");
  return 0;
}
