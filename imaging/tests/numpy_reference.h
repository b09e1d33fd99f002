// Runs imaging/tests/numpy_reference.py under Debian's system python3: one
// line of integers a case in, one line of integers a case out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace npref {

using Line = std::vector<int64_t>;

// A test fails on `failed` and skips when the reference is not available.
struct Result {
  bool available = false;
  bool failed = false;
  std::string reason;  // why it is unavailable, or why the script failed
  std::vector<Line> lines;
};

Result run(const std::string& mode, const std::vector<Line>& cases);

// An image as a case: width, height, then the values.
template <class T>
void append_image(Line* line, const std::vector<T>& pixels, int width, int height) {
  line->push_back(width);
  line->push_back(height);
  line->insert(line->end(), pixels.begin(), pixels.end());
}

}  // namespace npref
