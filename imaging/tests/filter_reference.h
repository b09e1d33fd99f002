// Gels for the filter tests and the outside results to check the filters
// against: imaging/tests/scipy_filters.py under Debian's system python3
// (SciPy's ndimage and signal, scikit-image's rolling ball).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "testing/python_runner.h"
#include "testing/synthetic_gels.h"

namespace filtertest {

// A gel of a laboratory's depth: 16 bits, 12 bits (values to 4095) or
// 8 bits, its spots the higher values.
struct Gel {
  int width = 0, height = 0, bits = 16;
  uint32_t top = 65535;
  std::vector<uint16_t> pixels;  // 8-bit gels too, values to 255
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(pixels.begin(), pixels.end()); }
};

// A small crowded gel with streaks and noise, brought down to the depth.
inline Gel small_gel(int bits, uint64_t seed = 7, int width = 150, int height = 120) {
  gvtest::SyntheticGelOptions o;
  o.width = width;
  o.height = height;
  o.spot_count = 30;
  o.min_sigma = 2;
  o.max_sigma = 5;
  o.seed = seed;
  const gvtest::SyntheticGel g = gvtest::makeSyntheticGel(o);
  Gel gel;
  gel.width = width;
  gel.height = height;
  gel.bits = bits;
  gel.top = (1u << bits) - 1;
  const int shift = 16 - bits;
  gel.pixels.resize(g.pixels.size());
  for (size_t i = 0; i < g.pixels.size(); ++i) gel.pixels[i] = uint16_t(g.pixels[i] >> shift);
  return gel;
}

// One case of the reference script: its operation and parameters, then the
// gel.
inline std::string reference_case(const std::string& op, const std::vector<int>& params,
                                  const Gel& gel) {
  std::ostringstream s;
  s << op;
  for (int p : params) s << ' ' << p;
  s << ' ' << gel.width << ' ' << gel.height;
  for (uint16_t v : gel.pixels) s << ' ' << v;
  return s.str();
}

struct Reference {
  bool available = false;
  std::string why;
  std::vector<std::vector<int64_t>> results;  // one image a case
};

// Runs the cases; a failed script fails the test, a missing tool skips it
// (the caller checks `available`).
inline Reference run_reference(const std::vector<std::string>& cases) {
  std::string input;
  for (const std::string& c : cases) input += c + "\n";
  Reference r;
  std::string output;
  const pyrun::RunStatus status = pyrun::run(pyrun::source_file("imaging/tests/scipy_filters.py"),
                                             "filters", input, &output, &r.why);
  EXPECT_NE(status, pyrun::kFailed) << r.why;
  if (status != pyrun::kOk) return r;
  r.available = true;
  std::istringstream out(output);
  for (std::string line; std::getline(out, line);) {
    std::istringstream numbers(line);
    std::vector<int64_t> values;
    for (int64_t v; numbers >> v;) values.push_back(v);
    r.results.push_back(std::move(values));
  }
  EXPECT_EQ(r.results.size(), cases.size());
  r.results.resize(cases.size());
  return r;
}

// How a result compares with the reference over the pixels at least
// `margin` from every edge.
struct Agreement {
  size_t compared = 0, equal = 0, within_one = 0;
  int64_t worst = 0;
  double equal_fraction() const { return compared ? double(equal) / double(compared) : 0; }
  double within_one_fraction() const { return compared ? double(within_one) / double(compared) : 0; }
};

template <class T>
Agreement compare(const std::vector<T>& ours, const std::vector<int64_t>& theirs, int width,
                  int height, int margin) {
  Agreement a;
  if (theirs.size() != ours.size()) return a;
  for (int y = margin; y < height - margin; ++y)
    for (int x = margin; x < width - margin; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      const int64_t d = std::abs(int64_t(ours[i]) - theirs[i]);
      ++a.compared;
      a.equal += d == 0;
      a.within_one += d <= 1;
      a.worst = std::max(a.worst, d);
    }
  return a;
}

}  // namespace filtertest
