// The second model's status page from any 64 bytes: every field written
// back gives the same bytes, and any message code has a row of the table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cutters/veyra_status_page.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// The bytes of the page that carry no field.
constexpr int kUnusedFirst = 40, kUnusedEnd = 58;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint8_t page[kVeyraStatusPageBytes] = {};
  std::memcpy(page, data, size < sizeof page ? size : sizeof page);
  const VeyraStatusPage fields = veyra_decode_status_page(page);
  uint8_t again[kVeyraStatusPageBytes];
  veyra_encode_status_page(fields, again);
  std::memset(page + kUnusedFirst, 0, kUnusedEnd - kUnusedFirst);
  if (std::memcmp(page, again, sizeof page) != 0) fuzz::fail("the fields written back differ");
  if (veyra_page_is_all_zero(page) != veyra_page_is_all_zero(again)) fuzz::fail("all-zero test differs");
  const VeyraMessage& row = veyra_message_row(fields.message);
  if (!row.text || row.code < 0 || row.code >= kVeyraMessageRows) fuzz::fail("a code without its row");
  if (fields.message > 0 && fields.message < kVeyraMessageRows && row.code != fields.message)
    fuzz::fail("a code given another row");
  return 0;
}
