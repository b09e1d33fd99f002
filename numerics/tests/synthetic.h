// Reproducible synthetic profiles for the numerics tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace synth {

struct Peak {
  double height, centre, width;  // h exp(-((x - c) / w)^2)
};

inline double gaussians(double x, const std::vector<Peak>& peaks) {
  double y = 0.0;
  for (const Peak& p : peaks) {
    const double t = (x - p.centre) / p.width;
    y += p.height * std::exp(-t * t);
  }
  return y;
}

// Normal noise from a fixed seed, independent of the library's distributions.
class Noise {
 public:
  explicit Noise(uint32_t seed) : m_engine(seed) {}
  double operator()(double sigma) {
    const double u1 = (m_engine() + 1.0) / 4294967297.0;
    const double u2 = (m_engine() + 1.0) / 4294967297.0;
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937 m_engine;
};

// Samples x = 0..n-1 of the peaks over offset + slope * x, plus noise.
inline std::vector<double> line(int n, const std::vector<Peak>& peaks, double offset = 0.0,
                                double slope = 0.0, double sigma = 0.0, uint32_t seed = 1) {
  Noise noise(seed);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int x = 0; x < n; ++x) v[x] = gaussians(x, peaks) + offset + slope * x + noise(sigma);
  return v;
}

inline std::vector<uint16_t> line16(int n, const std::vector<Peak>& peaks, double offset = 0.0,
                                    double slope = 0.0, double sigma = 0.0, uint32_t seed = 1) {
  std::vector<double> v = line(n, peaks, offset, slope, sigma, seed);
  std::vector<uint16_t> s(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double r = std::round(v[i]);
    s[i] = static_cast<uint16_t>(r < 0 ? 0 : r > 65535 ? 65535 : r);
  }
  return s;
}

}  // namespace synth
