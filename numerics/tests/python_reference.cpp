/*
 * Turns test cases into a JSON array, passes it to the reference script through pyrun::run, and
 * parses the text that comes back into one row of numbers per case. Rows match cases by position
 * only.
 */
#include "numerics/tests/python_reference.h"

#include "testing/python_runner.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace pyref {

namespace {

// Seventeen significant digits let a double survive the trip through text unchanged.
void write_number(std::ostream& out, double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  out << buffer;
}

}  // namespace

Result run(const std::string& mode, const std::vector<Case>& cases) {
  Result result;
  std::ostringstream out;
  out << "[";
  for (std::size_t c = 0; c < cases.size(); ++c) {
    out << (c ? ",{" : "{");
    // Shared by both loops, so a comma also separates the last array from the first scalar, as in
    // {"x":[0,1],"frac":0.5}.
    bool first = true;
    for (const auto& [key, values] : cases[c].arrays) {
      out << (first ? "" : ",") << '"' << key << "\":[";
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out << ",";
        write_number(out, values[i]);
      }
      out << "]";
      first = false;
    }
    for (const auto& [key, value] : cases[c].scalars) {
      out << (first ? "" : ",") << '"' << key << "\":";
      write_number(out, value);
      first = false;
    }
    out << "}";
  }
  out << "]\n";
  std::string text;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("numerics/tests/reference_fits.py"), mode, out.str(), &text, &result.reason);
  // A failed script still counts as available, with reason set; callers skip only when this is
  // false.
  result.available = status != pyrun::kUnavailable;
  if (status != pyrun::kOk) return result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    double v;
    while (fields >> v) row.push_back(v);
    result.rows.push_back(row);
  }
  // Lets callers index rows by case once reason is empty.
  if (result.rows.size() != cases.size()) result.reason = "reference script gave too few rows";
  return result;
}

}  // namespace pyref
