// gv_scatter as a user runs it on experiment files the test writes: the
// plotted points are the logs of the two gels' quantities (or their log
// mean and log ratio), spots without two usable quantities are left out,
// and the least-squares line agrees with scipy.stats.linregress and
// numpy.polyfit on the plotted values: 500 log-normal spots with B = 2 A
// times noise in both modes to 1e-9, 10,000 spots near 1e6 with 0.1 %
// spread (where sums of raw squares lose their digits) to 1e-6, two points
// exactly; no point and three at one x report "n/a". The tool is built
// with the benchmarks: without them the tests skip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/python_runner.h"
#include "testing/tool_run.h"
#include "viewing/tools/tests/scatter_fixture.h"

namespace {

struct ToolRow {
  int spot = 0, ssp = 0;
  double a = 0, b = 0, x = 0, y = 0;
};

struct ToolOutput {
  std::string header;
  std::vector<ToolRow> rows;
  std::vector<std::string> report;
  bool fitted = false;
  double slope = 0, intercept = 0, r = 0;
};

ToolOutput parse(const std::string& out) {
  ToolOutput t;
  std::istringstream in(out);
  std::string line;
  std::getline(in, t.header);
  while (std::getline(in, line) && !line.empty()) {
    ToolRow r;
    if (std::sscanf(line.c_str(), "%d,%d,%lf,%lf,%lf,%lf", &r.spot, &r.ssp, &r.a, &r.b, &r.x, &r.y) == 6)
      t.rows.push_back(r);
  }
  while (std::getline(in, line)) {
    if (std::sscanf(line.c_str(), "fit: slope=%lf intercept=%lf r=%lf", &t.slope, &t.intercept, &t.r) == 3)
      t.fitted = true;
    else
      t.report.push_back(line);
  }
  return t;
}

// linregress slope, intercept, r and polyfit slope, intercept of each case.
struct Reference {
  bool ran = false;
  std::string why;
  std::vector<std::vector<double>> rows;
};

Reference reference(const std::vector<const ToolOutput*>& cases) {
  std::ostringstream json;
  json.precision(17);
  json << "[";
  for (std::size_t c = 0; c < cases.size(); ++c) {
    json << (c ? "," : "") << "{\"x\":[";
    for (std::size_t i = 0; i < cases[c]->rows.size(); ++i) json << (i ? "," : "") << cases[c]->rows[i].x;
    json << "],\"y\":[";
    for (std::size_t i = 0; i < cases[c]->rows.size(); ++i) json << (i ? "," : "") << cases[c]->rows[i].y;
    json << "]}";
  }
  json << "]";
  Reference ref;
  std::string text;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("viewing/tools/tests/scatter_reference.py"), "fit", json.str(), &text, &ref.why);
  if (status == pyrun::kUnavailable) return ref;
  ref.ran = true;
  if (status != pyrun::kOk) return ref;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::vector<double> row;
    double v;
    while (values >> v) row.push_back(v);
    ref.rows.push_back(row);
  }
  ref.why.clear();
  return ref;
}

class ScatterTool : public ScatterTest {
 protected:
  void SetUp() override {
    tool = gvtest::buildTool("gv_scatter");
    if (tool.empty()) GTEST_SKIP() << "gv_scatter is built with the benchmarks (GELVARA_BENCH=ON), not in this build";
    ScatterTest::SetUp();
  }

  // Writes the experiment of two gels and runs the tool on it.
  ToolOutput run(const std::string& name, const gvtest::MemberQuantities& a, const gvtest::MemberQuantities& b,
                 bool ratio) {
    written = gvtest::writeQuantityExperiment(dir_.path(name), name, {a, b});
    std::vector<std::string> args = {written.path, "1", "2"};
    if (ratio) args.push_back("--ratio");
    const gvtest::ToolRun r = gvtest::runTool(tool, args);
    EXPECT_EQ(r.status, 0) << r.err;
    ToolOutput out = parse(r.out);
    EXPECT_EQ(out.header, "spot,ssp,a,b,x,y");
    return out;
  }

  std::string tool;
  gvtest::QuantityExperiment written;  // by the last run
};

// Log-normal quantities around a level, and B = factor A times log-normal
// noise.
void lognormal_pair(uint32_t seed, int n, double level, double spread, double factor, double noise,
                    gvtest::MemberQuantities* a, gvtest::MemberQuantities* b) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0, 1);
  for (int i = 0; i < n; ++i) {
    const double q = level * std::exp(spread * z(rng));
    a->values.push_back(float(q));
    b->values.push_back(float(factor * q * std::exp(noise * z(rng))));
  }
}

TEST_F(ScatterTool, FitsAgreeWithSciPyAndNumPy) {
  struct Case {
    const char* name;
    int spots;
    double level, spread, noise;
    bool ratio;
    double tolerance;
  } cases[] = {
      {"lognormal", 500, 1e5, 1.0, 0.15, false, 1e-9},
      {"lognormal_ma", 500, 1e5, 1.0, 0.15, true, 1e-9},
      // 0.1 % spread near 1e6: the logs agree to four digits.
      {"narrow", 10000, 1e6, 0.001, 0.001, false, 1e-6},
  };
  std::vector<ToolOutput> outputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gvtest::MemberQuantities a, b;
    lognormal_pair(uint32_t(c.spots + (c.ratio ? 1 : 0)), c.spots, c.level, c.spread, 2.0, c.noise, &a, &b);
    outputs.push_back(run(c.name, a, b, c.ratio));
    const ToolOutput& out = outputs.back();
    ASSERT_EQ(int(out.rows.size()), c.spots);
    ASSERT_TRUE(out.fitted);
    EXPECT_EQ(out.report.at(2), "Spot count = " + std::to_string(c.spots));
    for (const ToolRow& r : out.rows) {
      // The values read are the gels' own, and the points their logs.
      ASSERT_EQ(float(r.a), written.quantities[0][std::size_t(r.spot)]) << r.spot;
      ASSERT_EQ(float(r.b), written.quantities[1][std::size_t(r.spot)]) << r.spot;
      const double la = std::log10(r.a), lb = std::log10(r.b);
      ASSERT_NEAR(r.x, c.ratio ? (la + lb) / 2 : la, 1e-6) << r.spot;
      ASSERT_NEAR(r.y, c.ratio ? lb - la : lb, 1e-6) << r.spot;
    }
  }
  const Reference ref = reference({&outputs[0], &outputs[1], &outputs[2]});
  if (!ref.ran) GTEST_SKIP() << ref.why;
  ASSERT_TRUE(ref.why.empty()) << ref.why;
  ASSERT_EQ(ref.rows.size(), outputs.size());
  for (std::size_t c = 0; c < outputs.size(); ++c) {
    SCOPED_TRACE(cases[c].name);
    const ToolOutput& out = outputs[c];
    const std::vector<double>& want = ref.rows[c];
    ASSERT_EQ(want.size(), 5u);
    // Relative to the value itself, also for the ratio mode's slope and
    // correlation near 0.
    auto near = [&](double ours, double theirs) {
      EXPECT_LE(std::fabs(ours - theirs), cases[c].tolerance * std::fabs(theirs)) << ours << " against " << theirs;
    };
    near(out.slope, want[0]);
    near(out.intercept, want[1]);
    near(out.r, want[2]);
    near(out.slope, want[3]);
    near(out.intercept, want[4]);
    // The report shows the same fit to six decimals.
    char line[128];
    std::snprintf(line, sizeof line, "Corr coeff = %f", out.r);
    EXPECT_EQ(out.report.at(0), line);
    std::snprintf(line, sizeof line, "Slope = %f, Intercept = %f", out.slope, out.intercept);
    EXPECT_EQ(out.report.at(1), line);
  }
  // B = 2 A: the line lies log10 2 above the identity (in the MA plot at
  // log ratio log10 2).
  EXPECT_NEAR(outputs[0].slope, 1.0, 0.02);
  EXPECT_NEAR(outputs[0].intercept, std::log10(2.0), 0.1);
  EXPECT_NEAR(outputs[1].intercept + outputs[1].slope * 5, std::log10(2.0), 0.02);
}

TEST_F(ScatterTool, SpotsWithoutTwoUsableQuantitiesAreLeftOutAndFewPointsGiveNoLine) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;  // also the experiment's file name
    gvtest::MemberQuantities a, b;
    std::vector<int> plotted;
    std::vector<std::string> report;
  } cases[] = {
      // Two usable spots (0 and 5) among a zero, a negative, a NaN, an
      // infinite and an unmatched quantity: the line through them exactly.
      {"two_points",
       {{10, 0, 7, nan, 3, 1000}, {}},
       {{100, 4, -5, 8, inf, 1e5, 6}, {6}},
       {0, 5},
       {"Corr coeff = 1.000000", "Slope = 1.500000, Intercept = 0.500000", "Spot count = 2"}},
      {"no_point", {{0, 0, 0}, {}}, {{1, 2, 3}, {}}, {}, {"Corr coeff = n/a", "Slope = n/a, Intercept = n/a", "Spot count = 0"}},
      {"one_x",
       {{100, 100, 100}, {}},
       {{1, 10, 100}, {}},
       {0, 1, 2},
       {"Corr coeff = n/a", "Slope = n/a, Intercept = n/a", "Spot count = 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolOutput out = run(c.name, c.a, c.b, false);
    std::vector<int> plotted;
    for (const ToolRow& r : out.rows) plotted.push_back(r.spot);
    EXPECT_EQ(plotted, c.plotted);
    EXPECT_EQ(out.report, c.report);
    // The full-precision fit is printed exactly when the report has one.
    EXPECT_EQ(out.fitted, c.report.front() != "Corr coeff = n/a");
  }
  // Two points: the line through them.
  const ToolOutput two = run("exact", {{10, 1000}, {}}, {{100, 1e5}, {}}, false);
  ASSERT_TRUE(two.fitted);
  ASSERT_EQ(two.rows.size(), 2u);
  const ToolRow &p = two.rows[0], &q = two.rows[1];
  const double slope = (q.y - p.y) / (q.x - p.x);
  EXPECT_NEAR(two.slope, slope, 1e-12);
  EXPECT_NEAR(two.intercept, p.y - slope * p.x, 1e-12);
  EXPECT_DOUBLE_EQ(two.r, 1.0);
}

TEST_F(ScatterTool, RefusesWhatItCannotPlot) {
  const gvtest::QuantityExperiment e = gvtest::writeQuantityExperiment(dir_.path("two"), "two", {{{1, 2}, {}}, {{3, 4}, {}}});
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{e.path, "1"}, 2, "usage: gv_scatter"},
      {{e.path, "1", "x"}, 2, "not a member number: x"},
      {{e.path, "1", "3"}, 1, "no member gel 3"},
      {{dir_.path("none.ms"), "1", "2"}, 1, "none.ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const gvtest::ToolRun r = gvtest::runTool(tool, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace
