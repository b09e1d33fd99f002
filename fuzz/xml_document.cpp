// XML documents: a document that reads as well-formed must be written back
// as well-formed XML that reads again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/xml_document.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  XMLDocument document;
  std::string error;
  if (!document.mParseText(reinterpret_cast<const char*>(data), size, true, &error)) return 0;
  document.mFindDescendant("item", true);
  document.mFindPath("a/b");
  XMLDocument copy(document);
  std::string text = copy.mWriteText(XML_DECL_PLAIN, XML_EOL_LF, true);
  XMLDocument again;
  if (!again.mParseText(text, &error)) {
    fuzz::fail(("a document read as well-formed is written back malformed: " + error).c_str());
  }
  return 0;
}
