// Runs numerics/tests/scipy_oracle.py with Debian's system python3 on a JSON
// input and reads back the numbers it writes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oracle {

enum Status { kOk, kUnavailable, kFailed };

// The numbers of one command; otherwise the reason (SciPy missing, or the
// script failing) in why.
Status run(const std::string& command, const std::string& json, std::vector<double>& out,
           std::string& why);

// JSON fragments for the inputs.
std::string array(const std::vector<double>& values);
std::string points(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace oracle

// Skips the current test when SciPy is missing; fails it when the script fails.
#define ORACLE_OR_SKIP(command, json, out)                                \
  do {                                                                    \
    std::string why_;                                                     \
    const oracle::Status status_ = oracle::run(command, json, out, why_); \
    if (status_ == oracle::kUnavailable) GTEST_SKIP() << why_;            \
    ASSERT_EQ(status_, oracle::kOk) << why_;                              \
  } while (0)
