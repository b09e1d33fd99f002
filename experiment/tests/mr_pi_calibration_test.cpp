// Mr and pI of every master spot from the standards: against NumPy's
// interpolation on crowded and sparse gels of both pH orientations, the
// end cases the walks meet, and the positions of given values that the
// Mr/pI grid draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/tests/numbering_fixture.h"
#include "detection/gel_spots_numbers.h"
#include "platform/debug_output.h"
#include "shell/preferences.h"
#include "testing/python_runner.h"
#include "window/services/command_services.h"

namespace {

using numtest::Spot;

// Marks spot i as a standard of the kind with the value.
void mark(GelSpots* gs, int i, uint32_t kind, float value) {
  gs->set[i] |= kind;
  (kind == kMrpiMrStandard ? gs->Mr : gs->pI)[i] = value;
}

// The spot indices in ascending order of a coordinate.
std::vector<int> order_by(const GelSpots* gs, const float* column) {
  std::vector<int> out(size_t(gs->totspots));
  std::iota(out.begin(), out.end(), 0);
  std::stable_sort(out.begin(), out.end(), [column](int a, int b) { return column[a] < column[b]; });
  return out;
}

// One value a line from the reference script, for the queries in order.
std::vector<double> run_reference(const std::string& input, std::string* why) {
  std::string output;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("experiment/tests/numpy_interp.py"), "interp", input, &output, why);
  if (status != pyrun::kOk) return {};
  std::vector<double> values;
  std::istringstream in(output);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

class MrPiCalibration : public numtest::NumberingTest {};

TEST_F(MrPiCalibration, BetweenTheStandardsMrAndPiFollowNumpyInterpBeyondThemTheEndLines) {
  if (!pyrun::python_available()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  struct Case {
    const char* name;
    int spots;
    float width, height;
    uint32_t seed;
    int8_t orientation;
    int mr_standards, pi_standards;
  };
  const Case cases[] = {
      {"crowded acid-base gel", 3000, 2000, 2500, 11, 0, 7, 5},
      {"sparse base-acid gel", 240, 900, 1300, 12, 1, 3, 2},
      {"two Mr standards only", 800, 1500, 1500, 13, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GelSpots* gs = gel(numtest::crowded_spots(c.spots, c.width, c.height, c.seed), c.width, c.height);
    gs->pH_orient = c.orientation;
    // Standards spread over the gel: Mr rises with y; pI rises with x on an
    // acid-base gel and falls on a base-acid one. Their values are uneven,
    // as a ladder of marker proteins is.
    const std::vector<int> by_y = order_by(gs, gs->ycrd), by_x = order_by(gs, gs->xcrd);
    const float ladder[] = {8.5f, 14.4f, 21.5f, 31, 45, 66.2f, 97.4f, 116, 200};
    const float strip[] = {3.6f, 4.45f, 5.2f, 6.85f, 8.1f, 9.3f};
    std::vector<int> mr_spots, pi_spots;
    for (int k = 0; k < c.mr_standards; ++k) {
      const int s = by_y[size_t((k + 1) * (c.spots - 1) / (c.mr_standards + 1))];
      mark(gs, s, kMrpiMrStandard, ladder[k]);
      mr_spots.push_back(s);
    }
    for (int k = 0; k < c.pi_standards; ++k) {
      const int s = by_x[size_t((k + 1) * (c.spots - 1) / (c.pi_standards + 1))];
      mark(gs, s, kMrpiPiStandard, c.orientation == 0 ? strip[k] : strip[c.pi_standards - 1 - k]);
      pi_spots.push_back(s);
    }
    // Values from an earlier calculation that must not survive.
    for (int i = 0; i < gs->totspots; i += 5)
      if (!(gs->set[i] & kMrpiStandards)) gs->Mr[i] = 999, gs->pI[i] = 3;
    EXPECT_EQ(mrpi_calculate(gs), 0);

    const float y_first = gs->ycrd[mr_spots.front()], y_last = gs->ycrd[mr_spots.back()];
    const float x_first = gs->xcrd[pi_spots.front()], x_last = gs->xcrd[pi_spots.back()];
    std::ostringstream mr_input, pi_input;
    mr_input.precision(12);
    pi_input.precision(12);
    for (int s : mr_spots) mr_input << "s " << gs->ycrd[s] << ' ' << std::log10(double(gs->Mr[s])) << '\n';
    for (int s : pi_spots) pi_input << "s " << gs->xcrd[s] << ' ' << gs->pI[s] << '\n';
    std::vector<int> mr_queries, pi_queries;
    int pi_outside = 0;
    for (int i = 0; i < gs->totspots; ++i) {
      if (!(gs->set[i] & kMrpiMrStandard)) {
        const float y = gs->ycrd[i];
        mr_input << (y > y_first && y < y_last ? "q " : "e ") << y << '\n';
        mr_queries.push_back(i);
      }
      if (!(gs->set[i] & kMrpiPiStandard)) {
        const float x = gs->xcrd[i];
        if (x > x_first && x < x_last) {
          pi_input << "q " << x << '\n';
          pi_queries.push_back(i);
        } else {
          EXPECT_EQ(gs->pI[i], kMrpiUnknownPi) << "spot " << i << " beyond the pI standards";
          ++pi_outside;
        }
      }
    }
    EXPECT_GT(pi_outside, 0) << "the case has spots beyond the outermost pI standards";
    std::string why;
    const std::vector<double> mr_ref = run_reference(mr_input.str(), &why);
    if (mr_ref.empty() && why.find("missing") != std::string::npos) GTEST_SKIP() << why;
    ASSERT_EQ(mr_ref.size(), mr_queries.size()) << why;
    const std::vector<double> pi_ref = run_reference(pi_input.str(), &why);
    ASSERT_EQ(pi_ref.size(), pi_queries.size()) << why;
    double worst_mr = 0, worst_pi = 0;
    for (size_t q = 0; q < mr_queries.size(); ++q) {
      const float mr = gs->Mr[mr_queries[q]];
      ASSERT_GT(mr, 0) << "spot " << mr_queries[q];
      worst_mr = std::max(worst_mr, std::abs(std::log10(double(mr)) - mr_ref[q]));
    }
    for (size_t q = 0; q < pi_queries.size(); ++q)
      worst_pi = std::max(worst_pi, std::abs(double(gs->pI[pi_queries[q]]) - pi_ref[q]));
    EXPECT_LT(worst_mr, 1e-5) << "log10 Mr";
    EXPECT_LT(worst_pi, 1e-5);
    // The standards keep their values.
    for (int k = 0; k < c.mr_standards; ++k) EXPECT_EQ(gs->Mr[mr_spots[size_t(k)]], ladder[k]);
    RecordProperty(std::string(c.name) + ": worst log10 Mr difference", std::to_string(worst_mr));
    RecordProperty(std::string(c.name) + ": worst pI difference", std::to_string(worst_pi));
  }
}

TEST_F(MrPiCalibration, EndCasesOfTheWalks) {
  // Spots on a column (x 100..) and a row, standards marked per case; the
  // Mr and pI every spot ends with.
  struct Standard {
    int spot;
    uint32_t kind;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Spot> spots;
    std::vector<Standard> standards;
    std::vector<float> mr, pi;
  };
  const std::vector<Spot> column = {{100, 100}, {200, 200}, {300, 300}, {400, 400}};
  const Case cases[] = {
      {"no standards: every value unknown", column, {}, {0, 0, 0, 0}, {-1, -1, -1, -1}},
      {"one standard of each: the others unknown",
       column,
       {{1, kMrpiMrStandard, 20}, {2, kMrpiPiStandard, 6}},
       {0, 20, 0, 0},
       {-1, -1, 6, -1}},
      {"an Mr mark without an Mr is no standard",
       column,
       {{0, kMrpiPiStandard, 4}, {3, kMrpiPiStandard, 7}, {1, kMrpiMrStandard, 0}},
       {0, 0, 0, 0},
       {4, 5, 6, 7}},
      // Spot 0 lies at the first standard's y and comes before it in the
      // walk: no stretch and no extrapolation takes it. Spot 2, at the same
      // y after it, lies on the stretch to the next standard.
      {"a spot at the first standard's y before it",
       {{50, 200}, {60, 200}, {70, 200}, {80, 400}, {90, 100}},
       {{1, kMrpiMrStandard, 10}, {3, kMrpiMrStandard, 100}},
       {0, 10, 10, 100, 3.16228f},
       {-1, -1, -1, -1, -1}},
      // Two standards at one y (as a file may hold them) make no stretch
      // and no lower extrapolation: no division by zero, no NaN.
      {"two standards at one y",
       {{10, 100}, {20, 100}, {30, 200}, {40, 300}, {50, 50}},
       {{0, kMrpiMrStandard, 10}, {1, kMrpiMrStandard, 20}, {3, kMrpiMrStandard, 80}},
       {10, 20, 40, 80, 0},
       {-1, -1, -1, -1, -1}},
      // A pI mark with a negative value is no standard: the spot is
      // computed like any other.
      {"marks without a usable value",
       {{100, 100}, {200, 200}, {300, 300}},
       {{0, kMrpiPiStandard, 4}, {1, kMrpiPiStandard, -1}, {2, kMrpiPiStandard, 8}},
       {0, 0, 0},
       {4, 6, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GelSpots* gs = gel(c.spots, 1000, 1000);
    // Values of an earlier calculation, which none may keep.
    for (int i = 0; i < gs->totspots; ++i) gs->Mr[i] = 77, gs->pI[i] = 3;
    for (const Standard& s : c.standards) mark(gs, s.spot, s.kind, s.value);
    mrpi_calculate(gs);
    for (size_t i = 0; i < c.mr.size(); ++i) {
      EXPECT_NEAR(gs->Mr[i], c.mr[i], 1e-4 * std::max(1.0f, c.mr[i])) << "Mr of spot " << i;
      EXPECT_NEAR(gs->pI[i], c.pi[i], 1e-5) << "pI of spot " << i;
    }
  }
  EXPECT_EQ(mrpi_calculate(nullptr), 0);
  GelSpots* empty = gel({}, 1000, 1000);
  EXPECT_EQ(mrpi_calculate(empty), 0);
}

TEST_F(MrPiCalibration, ALineWithoutSlopeAnswersItsFirstPointQuietly) {
  struct Recorded : CommandServices {
    int alerts = 0;
    void mAlert(int, const char*, const char*, Gvrwin*) override { ++alerts; }
  } recorded;
  app_set_commands(&recorded);
  plat::startDebugCapture();
  EXPECT_EQ(mrpi_log_interp(20, 150, 20, 300, 25), 150);
  EXPECT_EQ(mrpi_linear_interp(40, 6, 90, 6, 7), 40);
  const std::string log = plat::debugCaptured();
  plat::stopDebugCapture();
  app_set_commands(nullptr);
  EXPECT_EQ(recorded.alerts, 0) << "no alert, also when drawing";
  EXPECT_NE(log.find("slope denominator zero."), std::string::npos) << log;
  // A line with a slope: where log10 Mr reaches the value.
  EXPECT_NEAR(mrpi_log_interp(10, 100, 100, 300, std::sqrt(1000.0f)), 200, 1e-3);
  EXPECT_NEAR(mrpi_linear_interp(40, 4, 90, 9, 6.5f), 65, 1e-4);
}

TEST_F(MrPiCalibration, TheGridFindsWhereValuesLieInBothOrientations) {
  // Valid spots on a diagonal; Mr 10 at y 100 up to 1000 at y 900 through
  // the log line, pI from 4 to 8 along x.
  std::vector<Spot> spots;
  for (int k = 0; k <= 8; ++k) spots.push_back({100.0f + 100 * float(k), 100.0f + 100 * float(k)});
  spots.push_back({500, 500, GSP_CANCELLED});  // not valid: never taken
  for (int8_t orientation : {int8_t(0), int8_t(1)}) {
    SCOPED_TRACE(orientation == 0 ? "acid-base" : "base-acid");
    GelSpots* gs = gel(spots, 1000, 1000);
    gs->pH_orient = orientation;
    mark(gs, 0, kMrpiMrStandard, 10);
    mark(gs, 8, kMrpiMrStandard, 1000);
    mark(gs, 0, kMrpiPiStandard, orientation == 0 ? 4 : 8);
    mark(gs, 8, kMrpiPiStandard, orientation == 0 ? 8 : 4);
    gs->Mr[9] = 55;
    gs->pI[9] = 5.5f;
    mrpi_calculate(gs);
    gs->Mr[9] = 55;  // a cancelled spot's value is passed over by the grid
    gs->pI[9] = 5.5f;
    struct Mr {
      float mr, y;
    };
    const Mr mrs[] = {{10, 100}, {100, 500}, {50, 379.588f}, {1000, 900}, {5, -1}, {2000, 1000}};
    for (const Mr& m : mrs) EXPECT_NEAR(gsp_y_of_mr(gs, m.mr), m.y, 1e-2) << "Mr " << m.mr;
    struct Pi {
      float pi, x;
    };
    // Before the first spot's pI in the gel's direction: -1; past the last:
    // the far edge.
    const bool acid_base = orientation == 0;
    const Pi pis[] = {{6, 500}, {5, acid_base ? 300.0f : 700.0f}, {2, acid_base ? -1.0f : 1000.0f},
                      {13, acid_base ? 1000.0f : -1.0f}};
    for (const Pi& p : pis) EXPECT_NEAR(gsp_x_of_pi(gs, p.pi), p.x, 1e-2) << "pI " << p.pi;
  }
  // Without values, and with spots whose Mr is unknown after the first.
  GelSpots* bare = gel(spots, 1000, 1000);
  EXPECT_EQ(gsp_y_of_mr(bare, 50), -1);
  EXPECT_EQ(gsp_x_of_pi(bare, 6), -1);
  bare->Mr[0] = 20;
  bare->Mr[4] = 80;  // spots 1-3 have no Mr and take no part
  const float y = gsp_y_of_mr(bare, 40);
  EXPECT_TRUE(std::isfinite(y));
  EXPECT_NEAR(y, 300, 1e-2);
}

TEST_F(MrPiCalibration, StandardsCountedAndTheGradientOfAGelOrOfThePreference) {
  GelSpots* gs = gel({{10, 10}, {20, 20}, {30, 30}, {40, 40}}, 100, 100);
  EXPECT_FALSE(gs->mHasMrPiStandard(kMrpiStandards));
  mark(gs, 0, kMrpiMrStandard, 20);
  mark(gs, 1, kMrpiMrStandard, 0);  // a mark without an Mr is no standard
  mark(gs, 2, kMrpiPiStandard, 5);
  EXPECT_TRUE(gs->mHasMrPiStandard(kMrpiMrStandard));
  EXPECT_TRUE(gs->mHasMrPiStandard(kMrpiPiStandard));
  EXPECT_FALSE(gs->mHasMrPiStandard(0));
  EXPECT_EQ(gs->mCountMrStandards(), 1);
  gs->pH_orient = 1;
  EXPECT_FALSE(gs->mIsAcidBase());
  // Without gel spots the preference decides; an empty one is acid-base.
  char*& gradient = user_preferences().gel.ph_gradient;
  const std::string saved = gradient ? gradient : "";
  const std::pair<const char*, bool> cases[] = {
      {"acid-base", true}, {"Acid to base", true}, {"base-acid", false}, {"", true}, {"neutral", false}};
  for (const auto& [text, acid_base] : cases) {
    prefs_set_string(&gradient, text);
    EXPECT_EQ(gsp_is_acid_base(nullptr), acid_base) << '"' << text << '"';
  }
  prefs_set_string(&gradient, saved.c_str());
}

}  // namespace
