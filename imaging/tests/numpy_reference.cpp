/*
 * Writes the cases as lines of text to the input of the Python script and parses each line it
 * prints back into integers.
 */
#include "imaging/tests/numpy_reference.h"

#include <sstream>

#include "testing/python_runner.h"

namespace npref {

Result run(const std::string& mode, const std::vector<Line>& cases) {
  std::ostringstream in;
  for (const Line& c : cases) {
    for (size_t i = 0; i < c.size(); ++i) in << (i ? " " : "") << c[i];
    in << '\n';
  }
  Result r;
  std::string output;
  const std::string script = std::string(GV_SOURCE_DIR) + "/imaging/tests/numpy_reference.py";
  const pyrun::RunStatus status = pyrun::run(script, mode, in.str(), &output, &r.reason);
  if (status != pyrun::kOk) {
    // Both early returns leave `available` false; only kFailed also sets `failed`, so callers have
    // to test `failed` first.
    r.failed = status == pyrun::kFailed;
    return r;
  }
  r.available = true;
  std::istringstream out(output);
  for (std::string text; std::getline(out, text);) {
    std::istringstream numbers(text);
    Line line;
    for (int64_t v; numbers >> v;) line.push_back(v);
    r.lines.push_back(line);
  }
  return r;
}

}  // namespace npref
