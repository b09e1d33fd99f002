// Runs quantities/tests/pixel_ratio_reference.py (SciPy, NumPy) under
// Debian's system python3 on one case given as JSON, and reads back its
// lines of numbers.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "quantities/tests/normalization_reference.h"
#include "testing/python_runner.h"

namespace pixref {

using normref::Case;

struct Result {
  pyrun::RunStatus status = pyrun::kFailed;
  std::string why;
  std::vector<std::vector<double>> rows;
};

inline Result run(const std::string& mode, const std::vector<Case>& cases) {
  Result r;
  std::string output;
  r.status = pyrun::run(pyrun::source_file("quantities/tests/pixel_ratio_reference.py"), mode,
                        normref::json(cases), &output, &r.why);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    r.rows.push_back(std::move(row));
  }
  return r;
}

}  // namespace pixref

#define PIXREF_REQUIRE(result) NORMREF_REQUIRE(result)
