// The text files laboratories write by hand or export from other programs:
// read as the program's texts (UTF-8 converted, other bytes kept as
// Windows-1252), then imported as a sample table and parsed as log lines
// holding chain heads. A UTF-8 file read must come back byte for byte, and
// what an import keeps must hold the program's own limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/text_encoding.h"
#include "foundation/text_files.h"
#include "fuzz/support/fuzz_support.h"
#include "quantities/sample_database.h"
#include "security/audit_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const TextFileRead read = text_from_file_bytes(bytes);
  const bool marked = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string body = marked ? bytes.substr(3) : bytes;
  std::string converted;
  const Utf8Conversion utf8 = utf8_to_cp1252_exact(body, &converted);
  if ((read.status == TextFileRead::kUnmappable) != (utf8 == Utf8Conversion::kUnmappable))
    fuzz::fail("a character Windows-1252 lacks was not told apart");
  if (read.status == TextFileRead::kRead && utf8 == Utf8Conversion::kConverted && cp1252_to_utf8(read.text) != body)
    fuzz::fail("a UTF-8 file does not come back byte for byte");
  if (read.status == TextFileRead::kRead && utf8 == Utf8Conversion::kNotUtf8 && read.text != bytes)
    fuzz::fail("a Windows-1252 file was changed");

  const std::string path = fuzz::writeInput("input.txt", data, size);
  SampleDatabase db;
  try {
    db.mImportLines(path, {});
  } catch (const CTLException&) {
    // Refused: what the earlier lines made stays, and must still hold.
  }
  for (AnalysisSample* s : *db.m_sampleList)
    if (!s || s->mGetName().empty() || s->mGetName().size() > kSdbSampleNameChars)
      fuzz::fail("a sample without a name, or a name beyond its limit");

  for (const AuditLoggedHead& h : audit_heads_from_text(bytes))
    if (h.document.empty() || h.document.find('\n') != std::string::npos)
      fuzz::fail("a note read without its document");
  return 0;
}
