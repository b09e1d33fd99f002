// The link template file ("link_table.urt"): lines of quoted or blank-
// separated tokens, older lines joined into the new form. Every field read
// ends inside its 256 bytes, a built URL carries the entry only encoded,
// and the file written again gives as many templates.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "annotations/link_templates.h"
#include "foundation/file_utils.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr const char* kEntry = "a&b\"<x> y";
constexpr const char* kEncodedEntry = "a%26b%22%3Cx%3E%20y";

void check(const AnnotLinkTemplate& t) {
  for (const char* field : {t.catname, t.linkname, t.linkurl, t.arg_prefix, t.arg_postfix, t.hidearg})
    if (!std::memchr(field, 0, kLinkFieldBytes)) fuzz::fail("a field without its end");
  const std::string url = t.mBuildUrl(kEntry);
  if (std::strstr(t.linkurl, "%s") && url.find(kEncodedEntry) == std::string::npos)
    fuzz::fail("the entry is not in the URL encoded");
  const std::string anchor = t.mBuildAnchor(kEntry);
  if (anchor.find("\"<x>") != std::string::npos) fuzz::fail("the anchor holds the entry unescaped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("input.urt", data, size);
  AnnotLinkTemplateStore store;
  if (!store.mReadFile(path)) fuzz::fail("an existing file could not be opened");
  for (const AnnotLinkTemplate& t : store.m_templates) check(t);
  const std::string again = fuzz::scratchDir() + "/again.urt";
  if (!store.mWriteFile(again, true)) fuzz::fail("the templates could not be written");
  AnnotLinkTemplateStore back;
  if (!back.mReadFile(again)) fuzz::fail("the written file could not be opened");
  if (back.m_templates.size() != store.m_templates.size()) fuzz::fail("a template was lost once written");
  for (const AnnotLinkTemplate& t : back.m_templates) check(t);
  return 0;
}
