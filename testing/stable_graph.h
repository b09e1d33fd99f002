// The record sets of a stable file's graph block, rewritten in place, for
// the tests of damaged documents: each set's type and bytes (without its
// preamble) are handed to a patch that may change them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/stable_file.h"
#include "testing/file_text.h"

template <typename Patch>
void patch_graph(const std::string& path, int block, Patch patch) {
  uint32_t offset = 0, length = 0;
  {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    int index = h->mFindBlock(block, 0);
    ASSERT_GE(index, 0);
    offset = h->m_table[std::size_t(index)].offset;
    length = h->m_table[std::size_t(index)].length;
  }
  std::vector<uint8_t> bytes = read_file_bytes(path);
  ASSERT_LE(uint64_t(offset) + length, bytes.size());
  // After the block head, sets with short preambles: type, length with the
  // preamble, old address; type 0 ends them.
  for (uint32_t at = offset + 8; at + 8 <= offset + length;) {
    uint16_t type = uint16_t(bytes[at] | bytes[at + 1] << 8);
    uint16_t size = uint16_t(bytes[at + 2] | bytes[at + 3] << 8);
    if (type == 0) break;
    ASSERT_EQ(type & 0x8000, 0) << "a long preamble";
    ASSERT_GE(size, 8);
    patch(type, &bytes[at + 8], uint32_t(size - 8));
    at += size;
  }
  ASSERT_TRUE(write_file_bytes(path, bytes));
}
