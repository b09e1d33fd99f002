// Runs quantities/tests/normalization_reference.py (R, statsmodels, NumPy)
// under Debian's system python3 on cases given as JSON, and reads back one
// row of numbers per case.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/python_runner.h"

namespace normref {

// A JSON object of named arrays of numbers.
using Case = std::vector<std::pair<std::string, std::vector<double>>>;

inline std::string json(const std::vector<Case>& cases) {
  std::string out = "[";
  char number[32];
  for (std::size_t c = 0; c < cases.size(); ++c) {
    out += c ? ",{" : "{";
    for (std::size_t k = 0; k < cases[c].size(); ++k) {
      out += (k ? ",\"" : "\"") + cases[c][k].first + "\":[";
      const std::vector<double>& values = cases[c][k].second;
      for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(number, sizeof number, "%s%.17g", i ? "," : "", values[i]);
        out += number;
      }
      out += "]";
    }
    out += "}";
  }
  return out + "]";
}

struct Result {
  pyrun::RunStatus status = pyrun::kFailed;
  std::string why;
  std::vector<std::vector<double>> rows;
};

inline Result run(const std::string& mode, const std::vector<Case>& cases) {
  Result r;
  std::string output;
  r.status = pyrun::run(pyrun::source_file("quantities/tests/normalization_reference.py"), mode, json(cases), &output,
                        &r.why);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    r.rows.push_back(std::move(row));
  }
  return r;
}

}  // namespace normref

// Skips the test when the tool is missing, fails it when the script fails.
#define NORMREF_REQUIRE(result)                                              \
  do {                                                                       \
    if ((result).status == pyrun::kUnavailable) GTEST_SKIP() << (result).why; \
    ASSERT_EQ((result).status, pyrun::kOk) << (result).why;                  \
  } while (0)
