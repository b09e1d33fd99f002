#include "numerics/rolling_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numerics/tests/synthetic.h"
#include "platform/debug_output.h"

namespace {

using Line = std::vector<uint16_t>;

Line background(const Line& p, int radius, int flags, int ceiling = 0) {
  Line out(p.size(), 7);
  calc_disk_bkgd_s(out.data(), p.data(), static_cast<int>(p.size()), ceiling, radius, flags);
  return out;
}

TEST(RollingDiskTest, TrivialLines) {
  const Line flat(100, 1234);
  for (int flags : {0x0, 0x1, 0x11, 0x41, 0x47, 0x121}) {
    Line bg = background(flat, 20, flags);
    for (std::size_t i = 0; i < flat.size(); ++i) {
      // 0x100 blanks radius/4 samples at each end when nothing fills them.
      if ((flags & 0x100) && (i < 5 || i >= 95) && !(flags & 6)) continue;
      ASSERT_EQ(bg[i], 1234) << "flags " << flags << " at " << i;
    }
  }
  Line ramp(30);
  for (int i = 0; i < 30; ++i) ramp[i] = static_cast<uint16_t>(500 - 3 * i);
  EXPECT_EQ(background(ramp, 1, 0x47), ramp);

  // Shorter than twice the radius: the minimum, everywhere with gap filling.
  Line shortLine = {9, 4, 6, 4, 8};
  EXPECT_EQ(background(shortLine, 3, 0x41), (Line{65535, 4, 65535, 65535, 65535}));
  EXPECT_EQ(background(shortLine, 3, 0x47), Line(5, 4));

  Line untouched = {1, 2};
  calc_disk_bkgd_s(nullptr, untouched.data(), 2, 0, 5, 1);
  calc_disk_bkgd_s(untouched.data(), untouched.data(), 0, 0, 5, 1);
  EXPECT_EQ(untouched, (Line{1, 2}));
}

TEST(RollingDiskTest, DiskStaysUnderTheProfile) {
  Line p = synth::line16(400, {{3000, 100, 6}, {1500, 130, 4}, {800, 300, 15}}, 2000, 0.05, 40, 3);
  Line top = background(p, 30, 0x0);
  Line contacts = background(p, 30, 0x1);
  int contactCount = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    ASSERT_LE(top[i], p[i]) << i;
    if (contacts[i] != 65535) {
      ASSERT_EQ(contacts[i], p[i]) << i;
      // At a contact the disk top touches the profile.
      EXPECT_EQ(top[i], p[i]) << i;
      ++contactCount;
    }
  }
  EXPECT_GT(contactCount, 5);

  Line capped = background(p, 30, 0x0, 2500);
  for (std::size_t i = 0; i < p.size(); ++i)
    EXPECT_EQ(capped[i], top[i] >= 2500 ? 65535 : top[i]) << i;
}

TEST(RollingDiskTest, RemovesNarrowPeaksFromACurvedNoisyBackground) {
  // A disk touches the profile from below where the profile is locally
  // lowest, so contacts sit on the noise minima of a gently curved
  // background; peaks much narrower than the disk stay above it.
  auto truth = [](int x) { return 2000 + 0.0008 * (x - 150) * (x - 150); };
  std::vector<double> peaks =
      synth::line(400, {{3000, 100, 5}, {1500, 130, 4}, {2500, 260, 6}}, 0, 0, 3.0, 21);
  Line p(400);
  for (int x = 0; x < 400; ++x) p[x] = static_cast<uint16_t>(std::lround(truth(x) + peaks[x]));
  for (int flags : {0x0, 0x41 | 0x6, 0x121 | 0x2}) {
    Line bg = background(p, 60, flags);
    // Noise of 3 counts; the background follows its lower side. Beyond the
    // last contact (near x = 330) gap filling extends the line flat.
    double worst = 0;
    for (int x = 20; x < 330; ++x) worst = std::max(worst, std::fabs(bg[x] - truth(x)));
    EXPECT_LT(worst, 15.0) << "flags " << flags;
    for (int x = 0; x < 400; ++x) ASSERT_LE(bg[x], p[x]) << "flags " << flags << " at " << x;
  }
}

TEST(RollingDiskTest, ContactFilters) {
  // Blanked ends: radius 40 gives 10 samples at each end.
  Line p = synth::line16(200, {{500, 100, 5}}, 1000, 0, 0);
  Line blanked = background(p, 40, 0x101);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(blanked[i], 65535);
    EXPECT_EQ(blanked[199 - i], 65535);
  }
  EXPECT_EQ(blanked[10], 1000);

  // A cliff: the contact points on the step rise faster than one count per
  // sample, so the higher of each such pair goes.
  Line cliff(200, 1000);
  for (int i = 100; i < 200; ++i) cliff[i] = 1600;
  Line raw = background(cliff, 20, 0x1);
  Line steep = background(cliff, 20, 0x11);
  int before = 0, after = 0;
  for (int i = 0; i < 200; ++i) {
    before += raw[i] != 65535;
    after += steep[i] != 65535;
    if (steep[i] != 65535) {
      EXPECT_EQ(steep[i], raw[i]);
    }
  }
  EXPECT_LT(after, before);
  EXPECT_EQ(steep[99], 1000);
  EXPECT_EQ(steep[100], 65535);

  // Isolated contacts: two deep notches in a rising line make lone contacts.
  Line notched(300);
  for (int i = 0; i < 300; ++i) notched[i] = static_cast<uint16_t>(5000 + (i % 50 == 25 ? -3000 : 20 * (i % 50)));
  testing::internal::CaptureStdout();
  Line isolated = background(notched, 40, 0x81);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("avgdist = "), std::string::npos);
  Line kept = background(notched, 40, 0x1);
  int dropped = 0;
  for (int i = 0; i < 300; ++i)
    if (kept[i] != 65535 && isolated[i] == 65535) ++dropped;
  EXPECT_EQ(printed.find("dropped point at ") != std::string::npos, dropped > 0);
}

TEST(RollingDiskTest, RadiusAboveTheLimitIsReported) {
  Line p(2500, 300);
  for (int i = 0; i < 2500; ++i) p[i] = static_cast<uint16_t>(300 + (i % 97));
  plat::startDebugCapture();
  Line bg = background(p, 1200, 0x47);
  const std::string out = plat::debugCaptured();
  plat::stopDebugCapture();
  EXPECT_NE(out.find("calc_disk_bkgd_s(): radius too large (1200)"), std::string::npos) << out;
  for (int i = 0; i < 2500; ++i) ASSERT_LE(bg[i], p[i]);
}

TEST(RollingDiskTest, GapFilling) {
  Line s = {65535, 10, 65535, 65535, 16, 65535};
  EXPECT_EQ(fill_gaps_s(s.data(), 6, 0), 0);
  EXPECT_EQ(s, (Line{65535, 10, 12, 14, 16, 65535}));
  EXPECT_EQ(fill_gaps_s(s.data(), 6, 1), 0);
  EXPECT_EQ(s, (Line{10, 10, 12, 14, 16, 16}));
  Line empty(4, 65535);
  EXPECT_EQ(fill_gaps_s(empty.data(), 4, 1), -1);
  EXPECT_EQ(empty, Line(4, 0));

  // 8-bit ends follow the slope towards the midpoint, clamped to 0..255.
  std::vector<uint8_t> b = {255, 255, 20, 255, 40, 255, 60, 255, 255};
  EXPECT_EQ(fill_gaps_b(b.data(), 9, 1), 0);
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 10, 20, 30, 40, 50, 60, 70, 80}));
  std::vector<uint8_t> steep = {255, 255, 100, 255, 250};
  fill_gaps_b(steep.data(), 5, 1);
  EXPECT_EQ(steep[0], 0);  // 100 - 2 * 75 would be below 0
  std::vector<uint8_t> none(3, 255);
  EXPECT_EQ(fill_gaps_b(none.data(), 3, 1), -1);
}

TEST(RollingDiskTest, Smoothing121InPlace) {
  Line s = {4, 8, 0, 10, 3};
  smooth121_s(s.data(), s.data(), 5);
  EXPECT_EQ(s, (Line{6, 5, 4, 5, 6}));
  std::vector<uint8_t> b = {255, 255, 1};
  smooth121_b(b.data(), b.data(), 3);
  EXPECT_EQ(b, (std::vector<uint8_t>{255, 191, 128}));
  Line one = {9};
  smooth121_s(one.data(), one.data(), 1);
  EXPECT_EQ(one[0], 9);
}

TEST(RollingDiskTest, EightBitLines) {
  std::vector<uint8_t> flat(80, 77), out(80);
  calc_disk_bkgd_b(out.data(), flat.data(), 80, 0, 10, 0x3);
  EXPECT_EQ(out, flat);
  std::vector<uint8_t> p(120);
  out.resize(120);
  std::vector<double> v = synth::line(120, {{150, 60, 3}}, 40, 0.3);
  for (int i = 0; i < 120; ++i) p[i] = static_cast<uint8_t>(std::lround(v[i]));
  calc_disk_bkgd_b(out.data(), p.data(), 120, 0, 30, 0x0);
  for (int i = 0; i < 120; ++i) ASSERT_LE(out[i], p[i]) << i;
  calc_disk_bkgd_b(out.data(), p.data(), 120, 0, 30, 0x13);
  for (int i = 0; i < 120; ++i) {
    ASSERT_LE(out[i], p[i]) << i;
    EXPECT_NEAR(out[i], 40 + 0.3 * i, 3) << i;
  }
  // A radius beyond the line needs no special case.
  calc_disk_bkgd_b(out.data(), p.data(), 120, 0, 5000, 0x3);
  for (int i = 0; i < 120; ++i) ASSERT_LE(out[i], p[i]) << i;
}

}  // namespace
