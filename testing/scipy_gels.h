// Gels made by testing/gel_generator_scipy.py (Debian's python3 with NumPy,
// SciPy and tifffile): spots that are not quite Gaussian on a background of
// another form than testing/synthetic_gels.h paints, so that the detection
// is never judged by the generator it was developed on alone; or by
// testing/gel_generator_tails.py: spots far from Gaussian (heavy flanks,
// flat tops) among lane streaks.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"

namespace gvtest {

constexpr const char* kScipyGelGenerator = "testing/gel_generator_scipy.py";
constexpr const char* kTailsGelGenerator = "testing/gel_generator_tails.py";

struct ScipyGelRequest {
  int width = 800, height = 1000;
  int spots = 240;
  uint64_t seed = 1;
  bool dark = false, correlated_noise = false, faint = false;  // the SciPy generator's forms
  const char* script = kScipyGelGenerator;
};

// Makes the gel into `gel` and writes its TIFF to tiff_path (left in place
// for the caller). kUnavailable (with the reason) without the packages.
inline pyrun::RunStatus makeScipyGel(const ScipyGelRequest& r, const std::string& tiff_path, SyntheticGel* gel,
                                     std::string* why) {
  TempDir dir("scipy_gel");
  const std::string raw = dir.path("pixels.raw");
  std::ostringstream in;
  in << "width " << r.width << "\nheight " << r.height << "\nspots " << r.spots << "\nseed " << r.seed
     << "\ntiff " << tiff_path << "\nraw " << raw << "\ndark " << (r.dark ? 1 : 0) << "\ncorrelated "
     << (r.correlated_noise ? 1 : 0) << "\nfaint " << (r.faint ? 1 : 0) << "\n";
  std::string out;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file(r.script), "gel", in.str(), &out, why);
  if (status != pyrun::kOk) return status;
  const std::vector<uint8_t> bytes = read_file_bytes(raw);
  const size_t n = size_t(r.width) * size_t(r.height);
  if (bytes.size() != 2 * n) {
    *why = "the generator wrote " + std::to_string(bytes.size()) + " bytes of pixels to " + raw;
    return pyrun::kFailed;
  }
  gel->width = r.width;
  gel->height = r.height;
  gel->bits = 16;
  gel->top = 65535;
  gel->dark_spots = r.dark;
  gel->pixels.resize(n);
  for (size_t i = 0; i < n; ++i) gel->pixels[i] = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  gel->spots.clear();
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    SyntheticSpot s;
    double sdx = 0, sdy = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &s.x, &s.y, &sdx, &sdy, &s.h, &s.painted_volume) != 6)
      continue;
    s.sx = sdx * std::sqrt(2.0);
    s.sy = sdy * std::sqrt(2.0);
    gel->spots.push_back(s);
  }
  if (gel->spots.empty() && r.spots > 0) {
    *why = "the generator's truth has no spots";
    return pyrun::kFailed;
  }
  return pyrun::kOk;
}

}  // namespace gvtest
