// Runs Debian's system python3 on numerics/tests/reference_fits.py and reads
// its results back: one vector of numbers per case.
#pragma once
#include <string>
#include <vector>

namespace pyref {

// Every case's numbers as a JSON object of named arrays and scalars.
struct Case {
  std::vector<std::pair<std::string, std::vector<double>>> arrays;
  std::vector<std::pair<std::string, double>> scalars;
};

// Result of one run: ok false with a reason when the tool is missing (the
// caller skips) ; a failing script fails the test through the reason too.
struct Result {
  bool available = false;
  std::string reason;
  std::vector<std::vector<double>> rows;
};

Result run(const std::string& mode, const std::vector<Case>& cases);

}  // namespace pyref
