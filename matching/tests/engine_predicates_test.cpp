// The robust predicates: their constants, exact signs against exact rational
// arithmetic in Python on a million nearly degenerate cases, and the
// degenerate configurations the mesh relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "foundation/address_poisoning.h"
#include "matching/engine/delaunay_mesh.h"
#include "matching/engine/robust_predicates.h"
#include "testing/python_runner.h"

namespace {

PredicateConstants predicates_made() {
  PredicateConstants c;
  initExactArithmetic(c);
  return c;
}

const std::string kPredicatesScript = pyrun::source_file("matching/tests/engine_reference.py");

// Cases for the reference: a kind byte and the coordinates as raw doubles.
struct PredicateCases {
  std::string bytes;
  std::string kinds;
  std::vector<double> values;  // as given, to evaluate here
  void add(char kind, std::initializer_list<double> xs) {
    bytes.push_back(kind);
    kinds.push_back(kind);
    for (double x : xs) {
      char raw[sizeof(double)];
      std::memcpy(raw, &x, sizeof x);
      bytes.append(raw, sizeof raw);
      values.push_back(x);
    }
  }
};

// Nearly collinear triples: a point computed on the line through two others
// (rounded), nudged by a few units in the last place, around offsets that
// leave no room for the low bits.
void predicates_add_orient(PredicateCases& cases, std::mt19937_64& rng, int n) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> nudge(-3, 3);
  const double offsets[] = {0.0, 1.0, 1e3, 1e6, 1e9, 1e15};
  for (int i = 0; i < n; ++i) {
    const double off = offsets[i % 6];
    const double scale = (i / 6) % 2 ? 1.0 : 1e-6 * (1.0 + off);
    const double ax = off + scale * unit(rng), ay = off + scale * unit(rng);
    const double bx = off + scale * unit(rng), by = off + scale * unit(rng);
    const double t = unit(rng) * 2.0;
    double cx = ax + t * (bx - ax), cy = ay + t * (by - ay);
    for (int k = nudge(rng); k > 0; --k) cx = std::nextafter(cx, HUGE_VAL);
    for (int k = nudge(rng); k < 0; ++k) cy = std::nextafter(cy, -HUGE_VAL);
    switch (i % 3) {
      case 0: cases.add('o', {ax, ay, bx, by, cx, cy}); break;
      case 1: cases.add('o', {cx, cy, ax, ay, bx, by}); break;
      default: cases.add('o', {bx, by, cx, cy, ax, ay}); break;
    }
  }
}

// Nearly co-circular quadruples: four points on a circle (rounded), nudged by
// a few units in the last place.
void predicates_add_circle(PredicateCases& cases, std::mt19937_64& rng, int n) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  std::uniform_int_distribution<int> nudge(-2, 2);
  const double offsets[] = {0.0, 1.0, 1e3, 1e5, 1e8};
  for (int i = 0; i < n; ++i) {
    const double off = offsets[i % 5];
    const double r = (i / 5) % 2 ? 1.0 : 1e-4 * (1.0 + off);
    const double cx = off + r * unit(rng), cy = off + r * unit(rng);
    double p[8];
    // Angles in counter-clockwise order for the first three.
    double t[4] = {angle(rng), angle(rng), angle(rng), angle(rng)};
    std::sort(t, t + 3);
    for (int k = 0; k < 4; ++k) {
      p[2 * k] = cx + r * std::cos(t[k]);
      p[2 * k + 1] = cy + r * std::sin(t[k]);
    }
    for (int k = nudge(rng); k != 0; k += k > 0 ? -1 : 1) p[6] = std::nextafter(p[6], k > 0 ? HUGE_VAL : -HUGE_VAL);
    for (int k = nudge(rng); k != 0; k += k > 0 ? -1 : 1) p[7] = std::nextafter(p[7], k > 0 ? HUGE_VAL : -HUGE_VAL);
    cases.add('i', {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]});
  }
}

// Cases that only the exact last stages settle: differences that round
// (magnitudes 2^-60 apart) and determinants of the size of the rounding
// errors' products. Orientation: b a multiple of a, c nearly on the line
// through the origin and a. In-circle: a, b, c integer points of a circle
// through the origin, d a tiny point next to the origin nearly on it.
void predicates_add_exact_stage(PredicateCases& cases, std::mt19937_64& rng, int n) {
  std::uniform_int_distribution<int> coord(512, 2048), mult(2, 5), nudge(-3, 3), yd(1, 1 << 20);
  const double s60 = std::ldexp(1.0, -60), s102 = std::ldexp(1.0, -102);
  // Integer points of the circle x^2 + y^2 = 50 x (centre (25, 0)).
  static const int kCircle[][2] = {{1, 7},   {5, 15},  {10, 20}, {18, 24}, {25, 25}, {32, 24},
                                   {40, 20}, {45, 15}, {49, 7},  {50, 0},  {49, -7}, {45, -15},
                                   {40, -20}, {32, -24}, {25, -25}, {18, -24}, {10, -20}, {5, -15},
                                   {1, -7}};
  constexpr int kCircleCount = sizeof kCircle / sizeof kCircle[0];
  std::uniform_int_distribution<int> pick(0, kCircleCount - 1);
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      const double ax = coord(rng), ay = coord(rng), m = mult(rng);
      const double cx = ax * s60, cy = ay * s60 + nudge(rng) * s102;
      if (i % 4 == 0) cases.add('o', {ax, ay, m * ax, m * ay, cx, cy});
      else cases.add('o', {cx, cy, m * ax, m * ay, ax, ay});
    } else {
      int k[3];
      do {
        k[0] = pick(rng), k[1] = pick(rng), k[2] = pick(rng);
      } while (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]);
      std::sort(k, k + 3);  // the table runs clockwise from (1, 7)
      const double scale = 16.0;
      const double ry = yd(rng) * std::ldexp(1.0, -50);
      double rx = ry * ry / (2 * 25 * scale);
      for (int j = nudge(rng); j != 0; j += j > 0 ? -1 : 1) rx = std::nextafter(rx, j > 0 ? HUGE_VAL : -HUGE_VAL);
      cases.add('i', {scale * kCircle[k[2]][0], scale * kCircle[k[2]][1], scale * kCircle[k[1]][0],
                      scale * kCircle[k[1]][1], scale * kCircle[k[0]][0], scale * kCircle[k[0]][1], rx,
                      i % 3 ? ry : -ry});
    }
  }
}

char predicates_sign(double v) { return v > 0 ? '+' : (v < 0 ? '-' : '0'); }

}  // namespace

TEST(EnginePredicates, ConstantsArePublished) {
  const PredicateConstants c = predicates_made();
  EXPECT_EQ(c.epsilon, 1.1102230246251565e-16);  // 2^-53
  EXPECT_EQ(c.splitter, 134217729.0);            // 2^27 + 1
  EXPECT_EQ(c.resulterrbound, 3.3306690738754706e-16);
  EXPECT_EQ(c.ccwerrboundA, 3.3306690738754716e-16);
  EXPECT_EQ(c.ccwerrboundB, 2.2204460492503146e-16);
  EXPECT_EQ(c.ccwerrboundC, 1.1093356479670487e-31);
  EXPECT_EQ(c.iccerrboundA, 1.1102230246251577e-15);
  EXPECT_EQ(c.iccerrboundB, 4.440892098500632e-16);
  EXPECT_EQ(c.iccerrboundC, 5.423418723394464e-31);
}

TEST(EnginePredicates, SignsEqualExactArithmetic) {
  std::mt19937_64 rng(20261215);
  PredicateCases cases;
  // The sanitized build takes a third of the cases, drawn the same way:
  // still thousands of exact zeros and of cases plain evaluation gets wrong.
  constexpr int kShare = GV_ADDRESS_SANITIZER ? 3 : 1;
  constexpr int kOrient = 450000 / kShare, kCircle = 450000 / kShare, kExactStage = 100000 / kShare;
  predicates_add_orient(cases, rng, kOrient);
  predicates_add_circle(cases, rng, kCircle);
  predicates_add_exact_stage(cases, rng, kExactStage);
  std::string expected, why;
  const pyrun::RunStatus st = pyrun::run(kPredicatesScript, "predicates", cases.bytes, &expected, &why);
  if (st == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(st, pyrun::kOk) << why;
  ASSERT_EQ(expected.size(), cases.kinds.size());

  const PredicateConstants k = predicates_made();
  const double* v = cases.values.data();
  int wrong = 0, zeros = 0;
  for (size_t i = 0; i < cases.kinds.size(); ++i) {
    double r;
    if (cases.kinds[i] == 'o') {
      r = orient2D(k, v[0], v[1], v[2], v[3], v[4], v[5]);
      v += 6;
    } else {
      r = inCircle(k, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      v += 8;
    }
    zeros += expected[i] == '0';
    if (predicates_sign(r) != expected[i] && ++wrong <= 10)
      ADD_FAILURE() << "case " << i << " (" << cases.kinds[i] << "): " << predicates_sign(r)
                    << ", exactly " << expected[i];
  }
  EXPECT_EQ(wrong, 0);
  // The cases must be hard: many exact zeros, and plain evaluation must go
  // wrong on some (else the test shows nothing).
  EXPECT_GT(zeros, 1000);
  int naive_wrong = 0;
  v = cases.values.data();
  for (size_t i = 0; i < cases.kinds.size(); ++i) {
    if (cases.kinds[i] == 'o') {
      naive_wrong += predicates_sign((v[0] - v[4]) * (v[3] - v[5]) - (v[1] - v[5]) * (v[2] - v[4])) != expected[i];
      v += 6;
    } else {
      v += 8;
    }
  }
  EXPECT_GT(naive_wrong, 10000);
}

TEST(EnginePredicates, DegenerateConfigurations) {
  const PredicateConstants k = predicates_made();
  // Collinear, also with large coordinates that differ only in the last bits.
  EXPECT_EQ(orient2D(k, 0.0, 0.0, 1.0, 1.0, 3.0, 3.0), 0.0);
  const double big = 9007199254740992.0;  // 2^53: the spacing is 2 here
  EXPECT_EQ(orient2D(k, big, big, big + 2, big + 2, big + 8, big + 8), 0.0);
  const double x0 = 1e15 + 0.125;
  EXPECT_EQ(orient2D(k, x0, x0, std::nextafter(x0, 2e15), std::nextafter(x0, 2e15), x0 + 1, x0 + 1), 0.0);
  EXPECT_GT(orient2D(k, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0), 0.0);
  EXPECT_LT(orient2D(k, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0), 0.0);

  // Co-circular: the corners of a square and the points (±3, ±4) of the
  // circle of radius 5, far from the origin.
  EXPECT_EQ(inCircle(k, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0), 0.0);
  const double o = 1e7;
  EXPECT_EQ(inCircle(k, o + 5, o, o + 3, o + 4, o - 4, o + 3, o - 3, o - 4), 0.0);
  // Inside, outside; swapping two of the first three reverses the sign.
  EXPECT_GT(inCircle(k, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.25, 0.25), 0.0);
  EXPECT_LT(inCircle(k, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 2.0, 2.0), 0.0);
  EXPECT_LT(inCircle(k, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.25, 0.25), 0.0);
  EXPECT_GT(inCircle(k, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 2.0), 0.0);
}

TEST(EnginePredicates, ExpansionRoutines) {
  const PredicateConstants k = predicates_made();
  // 1 + 2^-60 cannot be held by one double: the sum keeps both parts, and
  // adding its negation gives exactly zero (one zero component).
  const double e[2] = {0x1p-60, 1.0};
  const double f[2] = {-0x1p-60, -1.0};
  double h[4];
  EXPECT_EQ(expansionSumZeroElim(2, e, 2, f, h), 1);
  EXPECT_EQ(h[0], 0.0);
  const double one[1] = {1.0};
  ASSERT_EQ(expansionSumZeroElim(1, one, 1, &e[0], h), 2);
  EXPECT_EQ(h[0], 0x1p-60);
  EXPECT_EQ(h[1], 1.0);
  // (1 + 2^-60) * (1 + 2^-30) = 1 + 2^-30 + 2^-60 + 2^-90, exactly: less
  // the exact value it is nothing.
  double s[4];
  const int n = scaleExpansionZeroElim(k, 2, e, 1.0 + 0x1p-30, s);
  const double exact[3] = {-0x1p-90, -0x1p-60, -(1.0 + 0x1p-30)};
  double d[8];
  EXPECT_EQ(expansionSumZeroElim(n, s, 3, exact, d), 1);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(estimateExpansion(n, s), 1.0 + 0x1p-30);
}

TEST(EnginePredicates, MeshConstructionKeepsTheFloatingPointEnvironment) {
  std::fenv_t before, after;
  std::fegetenv(&before);
  DelaunayMesh mesh(FrameBox(0, 0, 10, 10), kEdgeModeNone, nullptr, 10);
  std::fegetenv(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(mesh.mPredicates().splitter, 134217729.0);
}
