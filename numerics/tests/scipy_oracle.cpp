/*
 * Sends a command and its JSON input to the Python script, reads the printed words back as
 * doubles, and builds the JSON arrays for such inputs.
 */
#include "numerics/tests/scipy_oracle.h"

#include "testing/python_runner.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace oracle {

Status run(const std::string& command, const std::string& json, std::vector<double>& out, std::string& why) {
  out.clear();
  std::string text;
  const pyrun::RunStatus status = pyrun::run(pyrun::source_file("numerics/tests/scipy_oracle.py"), command, json, &text, &why);
  // Kept apart from a failure so that ORACLE_OR_SKIP can skip the test instead of failing it.
  if (status == pyrun::kUnavailable) return kUnavailable;
  if (status != pyrun::kOk) return kFailed;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(std::strtod(word.c_str(), nullptr));
  return kOk;
}

std::string array(const std::vector<double>& values) {
  std::ostringstream s;
  // 17 significant digits bring a double back unchanged, so both sides fit the same data.
  s.precision(17);
  s << '[';
  for (size_t i = 0; i < values.size(); ++i) s << (i ? "," : "") << values[i];
  s << ']';
  return s.str();
}

// Pairs are counted by x; y must be at least as long.
std::string points(const std::vector<double>& x, const std::vector<double>& y) {
  std::ostringstream s;
  s.precision(17);
  s << '[';
  for (size_t i = 0; i < x.size(); ++i) s << (i ? "," : "") << '[' << x[i] << ',' << y[i] << ']';
  s << ']';
  return s.str();
}

}  // namespace oracle
