// An output destination that keeps what is written in a string, for the
// tests that read what a report or an export wrote.
#pragma once
#include <cstddef>
#include <string>

#include "reports/output_streams.h"

namespace gvtest {

struct TextDestination : CDestination {
  std::string text;
  bool mWriteBytes(const char* t, std::size_t n) override {
    text.append(t, n);
    return true;
  }
};

}  // namespace gvtest
