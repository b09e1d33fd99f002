// The record types a stable file's dictionary should describe, checked
// against the dictionary a file holds: each type's name, size, version and
// fields (their offsets and kinds).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/stable_records.h"

struct ExpectedStoredRecord {
  uint16_t type;
  const char* name;
  uint32_t size;
  std::map<uint16_t, std::pair<int32_t, uint16_t>> fields;  // id: offset, kind
};

inline void expect_stored_records(Dictionary* d, const std::vector<ExpectedStoredRecord>& expected, uint16_t version) {
  ASSERT_NE(d, nullptr);
  for (const ExpectedStoredRecord& e : expected) {
    SCOPED_TRACE(e.name);
    Record* r = sf_find_record(d, e.type);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, e.name);
    EXPECT_EQ(r->size, e.size);
    EXPECT_EQ(r->version, version);
    ASSERT_EQ(r->nfields, e.fields.size());
    for (uint16_t k = 0; k < r->nfields; ++k) {
      const Field& f = r->fields[k];
      auto it = e.fields.find(f.ID);
      ASSERT_NE(it, e.fields.end()) << "field " << f.ID;
      EXPECT_EQ(f.offset, it->second.first) << f.ID;
      EXPECT_EQ(f.type, it->second.second) << f.ID;
      EXPECT_EQ(f.count, 1u);
    }
  }
}
