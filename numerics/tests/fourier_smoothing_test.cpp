#include "numerics/fourier_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "numerics/band_finding.h"
#include "numerics/tests/python_reference.h"
#include "numerics/tests/synthetic.h"
#include "testing/temp_dir.h"

namespace {

int g_fatal_calls = 0;
void record_fatal(const char*, const char*, const char*) { ++g_fatal_calls; }
void quiet(const char*, const char*, const char*) {}

constexpr std::size_t kPool = 100u << 20;  // the manager's smallest reservation

// The large memory manager over a scratch file of the test's own; the
// smoothing's blocks are freed before the manager goes.
class FourierTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
  void start() {
    g_fatal_calls = 0;
    ASSERT_EQ(qvm_setup(kPool, scratch_.root().c_str(), quiet, record_fatal, record_fatal, quiet), nullptr);
  }
  void stop() {
    fourier_release();
    qvm_shutdown();
    EXPECT_EQ(g_fatal_calls, 0);
  }
  static std::vector<uint16_t> smooth(const std::vector<uint16_t>& in, double x) {
    std::vector<uint16_t> out(in.size());
    fourier_smooth_s(out.data(), in.data(), static_cast<int>(in.size()), x);
    return out;
  }
  // The manager's scratch file goes in a folder of the test's own.
  TempDir scratch_{"fourier"};
};

TEST_F(FourierTest, TransformMatchesTheDefinition) {
  const int n = 32;
  std::vector<float> re(n), im(n);
  synth::Noise noise(4);
  for (int k = 0; k < n; ++k) {
    re[k] = static_cast<float>(noise(10));
    im[k] = static_cast<float>(noise(10));
  }
  const std::vector<float> re0 = re, im0 = im;
  ASSERT_EQ(fft_f(re.data(), im.data(), n, 0), 0);
  for (int j = 0; j < n; ++j) {
    std::complex<double> sum = 0;
    for (int k = 0; k < n; ++k)
      sum += std::complex<double>(re0[k], im0[k]) * std::polar(1.0, -2 * M_PI * j * k / n);
    EXPECT_NEAR(re[j], sum.real(), 1e-3) << j;
    EXPECT_NEAR(im[j], sum.imag(), 1e-3) << j;
  }
  ASSERT_EQ(fft_f(re.data(), im.data(), n, 1), 0);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(re[k], re0[k], 1e-4) << k;
    EXPECT_NEAR(im[k], im0[k], 1e-4) << k;
  }
  const std::vector<float> before = re;
  EXPECT_EQ(fft_f(re.data(), im.data(), 24, 0), -1);
  EXPECT_EQ(re, before);
}

TEST_F(FourierTest, SpecialStrengthsAndLines) {
  std::vector<uint16_t> line = synth::line16(100, {{3000, 40, 3}}, 1000, 2, 50, 8);
  EXPECT_EQ(smooth(line, 0), line);
  const std::vector<uint16_t> flat(77, 4321);
  EXPECT_EQ(smooth(flat, 5), flat);
  EXPECT_EQ(smooth(flat, 500), flat);

  // x >= n keeps only the mean of the padded line. Padding of 100 samples to
  // 128: from the last sample back towards the first in steps of
  // trunc(first - last) / 29.
  std::vector<uint16_t> ramp(100);
  for (int k = 0; k < 100; ++k) ramp[k] = static_cast<uint16_t>(100 + 10 * k);
  const int step = (100 - 1090) / 29;
  double sum = 0;
  for (int k = 0; k < 100; ++k) sum += ramp[k];
  for (int k = 1; k <= 28; ++k) sum += 1090 + k * step;
  const std::vector<uint16_t> mean = smooth(ramp, 128);
  for (uint16_t v : mean) EXPECT_EQ(v, std::lround(sum / 128));

  // In place, 8-bit, clamped: a spike of 255 in zeros rings below 0.
  std::vector<uint8_t> spike(64, 0);
  spike[32] = 255;
  fourier_smooth_b(spike.data(), spike.data(), 64, 20);
  EXPECT_LT(spike[32], 255);
  EXPECT_GT(spike[32], 0);
  EXPECT_EQ(*std::min_element(spike.begin(), spike.end()), 0);
}

TEST_F(FourierTest, AgreesWithNumpyAcrossLengths) {
  struct Row {
    int len;
    double x;
  } rows[] = {{64, 8}, {100, 12}, {257, 30}, {100, 3}, {1000, 100}, {64, 8}};
  std::vector<pyref::Case> cases;
  std::vector<std::vector<uint16_t>> ours;
  for (std::size_t c = 0; c < std::size(rows); ++c) {
    // Different lengths in turn rebuild the table and the work buffer.
    std::vector<uint16_t> in =
        synth::line16(rows[c].len, {{20000, rows[c].len / 3.0, 4}}, 5000, 3, 300, 30 + static_cast<uint32_t>(c % 5));
    ours.push_back(smooth(in, rows[c].x));
    std::vector<double> samples(in.begin(), in.end());
    cases.push_back({{{"samples", samples}}, {{"x", rows[c].x}, {"maximum", 65535}}});
  }
  EXPECT_EQ(ours[0], ours[5]);
  pyref::Result ref = pyref::run("fourier", cases);
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_TRUE(ref.reason.empty()) << ref.reason;
  for (std::size_t c = 0; c < ours.size(); ++c) {
    ASSERT_EQ(ref.rows[c].size(), ours[c].size());
    int worst = 0;
    for (std::size_t k = 0; k < ours[c].size(); ++k)
      worst = std::max(worst, std::abs(ours[c][k] - static_cast<int>(ref.rows[c][k])));
    // Single-precision transform of values near 25000.
    EXPECT_LE(worst, 2) << "case " << c;
  }
}

TEST_F(FourierTest, BlocksSurvivePagingAndAbsentManager) {
  std::vector<uint16_t> in = synth::line16(4096, {{9000, 2000, 40}}, 100, 0, 20, 2);
  const std::vector<uint16_t> first = smooth(in, 50);
  // Crowd the pool so the released table and buffer go to the scratch file.
  void* crowd = qvm_alloc("crowd", "test", kPool - (16u << 10));
  ASSERT_NE(crowd, nullptr);
  EXPECT_GT(qvm_get_totals().disk, 0);
  qvm_free(crowd);
  EXPECT_EQ(smooth(in, 50), first);

  // Without the manager the line passes through unchanged.
  fourier_release();
  qvm_shutdown();
  EXPECT_EQ(smooth(in, 50), in);
  start();
}

TEST_F(FourierTest, BandFinderSmoothsNoisyLines) {
  const std::vector<uint16_t> p =
      synth::line16(400, {{20000, 100, 8}, {15000, 250, 8}}, 3000, 0, 1500, 12);
  BandFindParams params;
  BandFindOptions o;
  o.scale = 0.3f;
  o.flags = BAND_SCALE_BY_RANGE;
  FoundBands* raw = find_bands_by_slope(p.data(), 400, params, o);
  params.smoothing = 25;
  FoundBands* smooth = find_bands_by_slope(p.data(), 400, params, o);
  EXPECT_GT(raw->count, 2);
  ASSERT_EQ(smooth->count, 2);
  EXPECT_NEAR(smooth->bands[0].peak, 100, 3);
  EXPECT_NEAR(smooth->bands[1].peak, 250, 3);
  free_found_bands(raw);
  free_found_bands(smooth);
}

}  // namespace
