// The experiment summary on experiments written as the program writes them
// and opened through their item: the correlations agree with
// scipy.stats.pearsonr and the coefficients of variation with NumPy (both
// standard deviations), quantities near 1e6 that differ by 1 keep their
// spread, the cell texts byte for byte, match rates over no spots, the
// differences after a change, and the panel's tables, totals and report.
#include "experiment/experiment_services.h"
#include "experiment/creation/experiment_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "matching/spot_match_list.h"
#include "panels/panel_table.h"
#include "panels/scroll_bars.h"
#include "shell/preferences.h"
#include "testing/panel_fixture.h"
#include "testing/python_runner.h"
#include "testing/quantity_experiments.h"
#include "testing/temp_dir.h"
#include "window/services/report_table.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kSpots = 60;
constexpr int kMembers = 6;

// Members are numbered from 1, and gel 0 is the master. The fixture owns the directories, the item
// list and the saved preferences, so a test only opens experiments and changes settings, and
// TearDown undoes both.
class SummaryTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // A pool that is still set up is shut down first, so that this test's pool lies in its own
    // scratch directory.
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    // A failed assertion returns from SetUp here, before setUp_ is set, so TearDown then skips
    // everything that relies on the pool, the hooks or the saved preferences.
    ASSERT_EQ(why, nullptr) << why;
    ws_reset_state();
    gsp_install_item_hooks();
    mset_install_item_hooks();
    scrollbar_install_hooks();
    savedPrefs_ = user_preferences().gel;
    setUp_ = true;
  }
  void TearDown() override {
    if (setUp_) {
      // The panel goes before the items, because the match set it shows was obtained from one of
      // them. With no panel open this deletes a null pointer, which does nothing.
      delete ExperimentSummaryPanel::mOpenPanel();
      panel_base_reset();
      for (Wsitem* item : items_) ws_delete_item(item);
      items_.clear();
      // The tests switch use_unbiased_stddev in the shared preferences, so without this the last
      // choice would carry over into the next test.
      user_preferences().gel = savedPrefs_;
      ws_reset_state();
      if (qvm_is_setup()) qvm_shutdown();
    }
    PanelTest::TearDown();
  }

  // Writes the experiment to dir_, opens it through its item and returns the item's match set. The
  // caller must not delete the result, as the item stays in items_ until TearDown. A failed open
  // is recorded as a failure and gives nullptr, so callers assert on the result before using it.
  MatchSet* open(const std::string& name, const std::vector<gvtest::MemberQuantities>& members) {
    const gvtest::QuantityExperiment e = gvtest::writeQuantityExperiment(dir_.path(name), name, members);
    std::string dir, file;
    path_split_std(e.path, dir, file);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, dir.c_str(), file.c_str(), MSET_OPEN_QUIET);
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    item->mAttachToRoot(false);
    item->mLoadData();
    items_.push_back(item);
    return item->mGetMatchSet();
  }

  // A click on the panel's element as its window hands it on.
  static void click(ExperimentSummaryPanel* panel, int32_t ident) {
    ControlEvent event{};
    event.kind = CE_ACTION;
    event.ident = ident;
    PlacementDesc where{};
    // The same event goes first to the components, such as the tables, and then to the panel's own
    // handler. A test of a click needs both steps in this order.
    panel->mDispatchToComponents(event, where, nullptr);
    panel->mOnControlEvent(event, where);
  }

  // Members 1-3 in "Control", 4-6 in "Treated".
  static void two_groups(MatchSet* set) {
    const char* names[] = {"Control", "Treated"};
    for (int g = 0; g < 2; ++g) {
      MatchSetGroup* group = set->mAddGroup();
      std::snprintf(group->m_name, sizeof group->m_name, "%s", names[g]);
      // Group 0 takes members 1 to 3 and group 1 takes 1 + 3 = 4 to 3 + 3 = 6, so the set must
      // have at least six members.
      for (int m = 1 + 3 * g; m <= 3 + 3 * g; ++m) set->mSetMemberReplGroup(m, group->m_id);
    }
  }

  // Each gel's normalised quantity of every master spot (NaN where it has
  // no valid partner), read through the experiment's own lookups.
  static std::vector<std::vector<double>> gel_quantities(const MatchSet* set) {
    // Element [m][i] belongs to gel m and master spot i. As each row is indexed by master spot,
    // two gels can be compared position by position, and member numbers serve directly as indices
    // in the oracle's pairs and sets.
    std::vector<std::vector<double>> out;
    const GelSpots* master = set->mGetGelSpots(0);
    for (int m = 0; m <= set->mUsedMemberCount(); ++m) {
      std::vector<double> q(std::size_t(master->totspots), std::nan(""));
      for (int i = 0; i < master->totspots; ++i) {
        // The master's spots stand for themselves if valid, while a member's go through the match
        // lookup. A negative index means no spot, and the NaN set above remains.
        const int j = m == 0 ? (master->mIsValidSpot(i) ? i : -1) : set->mMemberSpotOfMasterSpot(m, i);
        if (j >= 0) q[std::size_t(i)] = set->mGetSpotQuantity(m, j, false);
      }
      out.push_back(q);
    }
    return out;
  }

  static constexpr std::size_t kPool = 104857600;
  TempDir scratch_{"summary_vm"};
  TempDir dir_{"summary"};
  std::vector<Wsitem*> items_;
  GelDisplayPrefs savedPrefs_{};
  // True only once SetUp has run to its end.
  bool setUp_ = false;
};

// Six members of one seeded set of spots: a gain per member, log-normal
// noise per spot, two spots of each member unmatched and two quantities 0
// (a partner without a usable quantity).
std::vector<gvtest::MemberQuantities> seeded_members(uint32_t seed) {
  // The fixed seed makes runs repeatable with one standard library. Another library may draw
  // different values from normal_distribution, which does no harm as long as expectations are
  // computed from the experiment and not written down as numbers.
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0, 1);
  std::vector<double> base;
  for (int i = 0; i < kSpots; ++i) base.push_back(1e4 * std::exp(z(rng)));
  std::vector<gvtest::MemberQuantities> members(kMembers);
  for (int m = 0; m < kMembers; ++m) {
    // One draw per member and then one per spot. Adding or reordering draws changes all later
    // quantities of the same seed.
    const double gain = std::exp(0.3 * z(rng));
    for (int i = 0; i < kSpots; ++i) members[std::size_t(m)].values.push_back(float(base[std::size_t(i)] * gain * std::exp(0.2 * z(rng))));
    // Index 0 loses spots 3 and 20, index 4 loses 31 and 64 % 60 = 4. The two indices differ for
    // each of the six members, so each one loses exactly two spots.
    members[std::size_t(m)].unmatched = {(m * 7 + 3) % kSpots, (m * 11 + 20) % kSpots};
  }
  // Indices here count from 0, so these are members 2 and 4 of the experiment. Their spots 5 and
  // 10 are not in the unmatched lists, which keeps this case apart from a missing partner.
  members[1].values[5] = 0;
  members[3].values[10] = 0;
  return members;
}

// The reference figures, with three outcomes: ran false means Python was unavailable and why may
// tell the reason, ran true with a text in why means the script failed, and ran true with why
// empty means r and cv can be used.
struct Oracle {
  bool ran = false;
  std::string why;
  // One correlation per requested pair, in the order of the pairs. cv likewise follows the order
  // of the sets.
  std::vector<double> r;
  struct Cv {
    int count = 0;
    double unbiased = 0, biased = 0;
  };
  std::vector<Cv> cv;
};

// Sends the gels, pairs and sets to the script as JSON and reads its answer back as words: "r"
// with one value, or another kind with a count, the unbiased and the biased coefficient.
Oracle oracle(const std::vector<std::vector<double>>& gels, const std::vector<std::pair<int, int>>& pairs,
              const std::vector<std::vector<int>>& sets) {
  std::ostringstream json;
  // Seventeen significant digits are enough to give back the same double after reading, so the
  // script works on the very values the test holds.
  json.precision(17);
  json << "{\"gels\":[";
  for (std::size_t g = 0; g < gels.size(); ++g) {
    json << (g ? "," : "") << "[";
    for (std::size_t i = 0; i < gels[g].size(); ++i) {
      json << (i ? "," : "");
      // JSON has no NaN, so a spot without a quantity is sent as null.
      if (std::isnan(gels[g][i]))
        json << "null";
      else
        json << gels[g][i];
    }
    json << "]";
  }
  json << "],\"pairs\":[";
  for (std::size_t p = 0; p < pairs.size(); ++p) json << (p ? "," : "") << "[" << pairs[p].first << "," << pairs[p].second << "]";
  json << "],\"sets\":[";
  for (std::size_t s = 0; s < sets.size(); ++s) {
    json << (s ? "," : "") << "[";
    for (std::size_t k = 0; k < sets[s].size(); ++k) json << (k ? "," : "") << sets[s][k];
    json << "]";
  }
  json << "]}";
  Oracle o;
  std::string text;
  const pyrun::RunStatus status = pyrun::run(pyrun::source_file("experiment/creation/tests/summary_reference.py"),
                                             "figures", json.str(), &text, &o.why);
  // ran stays false here, which lets the callers skip instead of fail.
  if (status == pyrun::kUnavailable) return o;
  o.ran = true;
  if (status != pyrun::kOk) return o;
  std::istringstream in(text);
  std::string kind;
  while (in >> kind) {
    if (kind == "r") {
      // Read as a word first, because stream extraction into a double cannot be relied on to
      // accept "nan".
      std::string v;
      in >> v;
      o.r.push_back(v == "nan" ? std::nan("") : std::stod(v));
    } else {
      Oracle::Cv c;
      std::string u, b;
      in >> c.count >> u >> b;
      c.unbiased = u == "nan" ? std::nan("") : std::stod(u);
      c.biased = b == "nan" ? std::nan("") : std::stod(b);
      o.cv.push_back(c);
    }
  }
  // Callers take an empty why as success, so anything the run left there must go.
  o.why.clear();
  return o;
}

TEST_F(SummaryTest, FiguresAgreeWithSciPyAndNumPy) {
  MatchSet* set = open("serum", seeded_members(7));
  ASSERT_NE(set, nullptr);
  two_groups(set);
  const std::vector<std::vector<double>> gels = gel_quantities(set);
  std::vector<std::pair<int, int>> pairs;
  // Six pairs with reference 0 come first, then six with reference 2. The lookup further down
  // depends on this order: reference 2 with member 3 is o.r[6 + 3 - 1], the ninth value.
  for (int ref : {0, 2})
    for (int m = 1; m <= kMembers; ++m) pairs.push_back({ref, m});
  const std::vector<std::vector<int>> sets = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3, 4, 5, 6}};
  const Oracle o = oracle(gels, pairs, sets);
  if (!o.ran) GTEST_SKIP() << o.why;
  ASSERT_TRUE(o.why.empty()) << o.why;
  ASSERT_EQ(o.r.size(), pairs.size());
  ASSERT_EQ(o.cv.size(), sets.size());

  for (bool unbiased : {true, false}) {
    SCOPED_TRACE(unbiased ? "ddof=1" : "ddof=0");
    // Set before the model is built and computed, so that its figures follow this choice of
    // divisor.
    user_preferences().gel.use_unbiased_stddev = unbiased;
    ExperimentSummaryModel model(set);
    model.mSetDefaultReference();
    EXPECT_EQ(model.mReference(), 0);
    EXPECT_EQ(model.mReferenceName(), set->mGetMemberName(0));
    for (int ref : {0, 2}) {
      model.mSetReference(ref);
      model.mCompute(false);
      ASSERT_EQ(model.mMembers().size(), std::size_t(kMembers));
      for (int m = 1; m <= kMembers; ++m) {
        const double expected = o.r[std::size_t((ref == 0 ? 0 : kMembers) + m - 1)];
        const double r = model.mMembers()[std::size_t(m - 1)].correlation;
        SCOPED_TRACE("reference " + std::to_string(ref) + " member " + std::to_string(m));
        // The summary shows no negative correlation: a value below 0 is expected as "no value",
        // just like an undefined one.
        if (expected < 0 || std::isnan(expected))
          EXPECT_EQ(r, kSummaryNoReal);
        else
          EXPECT_NEAR(r, expected, 1e-6);
      }
    }
    // The groups' rows and the totals are the consensus of their members.
    ASSERT_EQ(model.mGroups().size(), 2u);
    // The first two sets are the groups in the order two_groups adds them, so s also indexes
    // mGroups(). The third set has all members and is compared with the totals below.
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const double want = unbiased ? o.cv[s].unbiased : o.cv[s].biased;
      const SummaryConsensus c = model.mConsensusStatistics(sets[s]);
      EXPECT_EQ(c.count, o.cv[s].count) << s;
      EXPECT_NEAR(c.meanCV, want, 1e-6 * want) << s;
      if (s < 2) {
        EXPECT_EQ(model.mGroups()[s].matchedToAll, o.cv[s].count);
        EXPECT_DOUBLE_EQ(model.mGroups()[s].meanCV, c.meanCV);
      }
    }
    EXPECT_EQ(model.mMatchedToAll(), o.cv[2].count);
    EXPECT_NEAR(model.mMeanCV(), unbiased ? o.cv[2].unbiased : o.cv[2].biased, 1e-6 * o.cv[2].biased);
    // Spots and matched spots are those the experiment counts itself.
    for (int m = 1; m <= kMembers; ++m) {
      const SummaryMemberFigures& f = model.mMembers()[std::size_t(m - 1)];
      EXPECT_EQ(f.spots, kSpots);
      EXPECT_EQ(f.matched, set->mCountMatchedSpots(m));
      // The rate is cut to a whole percent, not rounded: 58 matched of 60 spots is 96.67 and gives
      // 96. The expectation uses float arithmetic, as a double could fall on the other side of a
      // whole number.
      EXPECT_EQ(f.rate1, int(float(f.matched) / float(kSpots) * 100.0f));
    }
  }
}

// Three members of quantities 1e6, 1e6 + 1 and 1e6 + 2 at every spot:
// the sums of raw squares in single precision lose the spread altogether,
// the deviations about the mean keep it.
TEST_F(SummaryTest, LargeCloseQuantitiesKeepTheirSpread) {
  std::vector<gvtest::MemberQuantities> members(3);
  // Every spot of a member has the same quantity, so all spots have the same coefficient of
  // variation and spot 0 alone is enough to work out the expected mean below.
  for (int m = 0; m < 3; ++m) members[std::size_t(m)].values.assign(kSpots, float(1e6 + m));
  MatchSet* set = open("close", members);
  ASSERT_NE(set, nullptr);
  const std::vector<std::vector<double>> gels = gel_quantities(set);
  // The one-pass form of the same three values in floats.
  float sum = 0, squares = 0;
  for (int m = 1; m <= 3; ++m) {
    const float q = float(gels[std::size_t(m)][0]);
    sum += q;
    squares += q * q;
  }
  // For the quantities as written, the true sum of squared deviations is 1 + 0 + 1 = 2, but floats
  // near 1e12 are 65536 apart, so the squares cannot hold it. The check below confirms that this
  // data really defeats the one-pass form; otherwise the test would prove nothing about the model.
  const float onePass = squares - sum * sum / 3;
  double mean = 0, exact = 0;
  for (int m = 1; m <= 3; ++m) mean += gels[std::size_t(m)][0] / 3;
  for (int m = 1; m <= 3; ++m) exact += (gels[std::size_t(m)][0] - mean) * (gels[std::size_t(m)][0] - mean);
  EXPECT_GT(std::fabs(double(onePass) - exact), 1000 * exact) << onePass << " against " << exact;

  const Oracle o = oracle(gels, {}, {{1, 2, 3}});
  for (bool unbiased : {true, false}) {
    user_preferences().gel.use_unbiased_stddev = unbiased;
    ExperimentSummaryModel model(set);
    model.mCompute(false);
    // With deviations of -1, 0 and 1 about 1000001 this is sqrt(2 / 2) / 1000001 * 100, about
    // 0.0001 percent, or about 0.0000816 with the divisor 3.
    const double want = std::sqrt(exact / (unbiased ? 2 : 3)) / mean * 100;
    EXPECT_EQ(model.mMatchedToAll(), kSpots);
    EXPECT_NEAR(model.mMeanCV(), want, 1e-9 * want) << unbiased;
    if (o.ran && o.why.empty()) {
      EXPECT_NEAR(model.mMeanCV(), unbiased ? o.cv[0].unbiased : o.cv[0].biased, 1e-6 * want) << unbiased;
    }
  }
  // The skip comes last so that the comparison with the directly computed value runs even without
  // Python.
  if (!o.ran) GTEST_SKIP() << o.why;
}

TEST(SummaryCellText, FiguresDifferencesAndCutTexts) {
  struct Count {
    int value, diff, width;
    bool percent;
    const char* text;
  };
  // A cell is a blank and the value padded to the width, then, if there is a difference, another
  // blank and the signed difference padded to the same width. The width is a minimum: 123456 in a
  // width of 4 is written in full and makes the cell longer.
  const Count counts[] = {
      {kSummaryNoValue, kSummaryNoValue, 4, false, " N/A"},
      {kSummaryNoValue, kSummaryNoValue, 3, true, " N/A"},
      {123, kSummaryNoValue, 4, false, "  123"},
      {57, 3, 3, true, "  57%  +3%"},
      {1500, -12, 4, false, " 1500  -12"},
      {0, 0, 4, false, "    0   +0"},
      {100, -100, 3, true, " 100% -100%"},
      {123456, 2, 4, false, " 123456   +2"},
  };
  for (const Count& c : counts) EXPECT_EQ(formatCountCell(c.value, c.diff, c.width, c.percent), c.text) << c.text;
  struct Real {
    double value, diff;
    int precision;
    const char* text;
  };
  // Rounding up means towards the larger number, so -0.125 becomes -0.12 while +0.125 becomes
  // +0.13. Both are exact in binary, so they are true halves.
  const Real reals[] = {
      {kSummaryNoReal, kSummaryNoReal, 3, " N/A"},
      {0.98765, kSummaryNoReal, 3, " 0.988"},
      {40.824829, -0.125, 2, " 40.82 -0.12"},
      // Half a unit of the last decimal rounds up.
      {1.5, 0.125, 2, " 1.50 +0.13"},
      {0.5, 0.0, 3, " 0.500 +0.000"},
  };
  for (const Real& r : reals) EXPECT_EQ(formatRealCell(r.value, r.diff, r.precision, false), r.text) << r.text;
  EXPECT_EQ(formatRealCell(12.5, 1.0, 1, true), " 12.5% +1.0%");

  struct Cut {
    const char* text;
    int size;
    bool ellipsis;
    const char* kept;
  };
  // The size counts a terminator, so 18 keeps 17 characters. A longer text keeps its first 14,
  // loses trailing blanks down to at least one character, and gets "...": "A rather long " becomes
  // "A rather long...". Without the ellipsis the text is simply cut, here to 13 characters with
  // its blanks kept.
  const Cut cuts[] = {
      {"Short", 18, true, "Short"},
      {"exactly 17 chars.", 18, true, "exactly 17 chars."},
      {"exactly 18 chars..", 18, true, "exactly 18 cha..."},
      {"A rather long member name", 18, true, "A rather long..."},
      {"x                    tail", 18, true, "x..."},
      {"                     tail", 18, true, " ..."},
      {" 123456789 +123456789", 14, false, " 123456789 +1"},
  };
  for (const Cut& c : cuts) EXPECT_EQ(summary_cut_text(c.text, c.size, c.ellipsis), c.kept) << c.text;
}

TEST_F(SummaryTest, RatesOverNoSpotsAndDifferencesAfterAChange) {
  MatchSet* set = open("rates", seeded_members(11));
  ASSERT_NE(set, nullptr);
  // Member 3 keeps no valid spot.
  GelSpots* three = set->mGetGelSpots(3);
  // Only the valid bit is cleared; the spots stay in the gel, so totspots is unchanged while the
  // summary must count 0.
  for (int i = 0; i < three->totspots; ++i) three->set[i] &= ~kMsetSpotValidBit;
  ExperimentSummaryModel model(set);
  model.mCompute(false);
  const SummaryMemberFigures& f3 = model.mMembers()[2];
  EXPECT_EQ(f3.spots, 0);
  EXPECT_EQ(f3.matched, 0);
  // The first rate divides by the member's own spots, here none, and has no value. The second
  // divides by the master's, which are still valid, so no matches give a real 0 percent.
  EXPECT_EQ(formatCountCell(f3.rate1, f3.rate1Diff, 3, true), " N/A");
  EXPECT_EQ(formatCountCell(f3.rate2, f3.rate2Diff, 3, true), "   0%");
  // No differences at first.
  for (const SummaryMemberFigures& f : model.mMembers()) EXPECT_EQ(f.matchedDiff, kSummaryNoValue);

  // One match fewer in member 1; with differences kept the change shows.
  const int before = model.mMembers()[0].matched;
  // Clears just the first match found, so the expected difference is exactly -1.
  SpotMatchList* list = set->mGetMasterMatchList(1);
  for (int i = 0; i < kSpots; ++i)
    if (set->mMemberSpotOfMasterSpot(1, i) >= 0) {
      list->mClearMatch(i);
      break;
    }
  // Passing true sets the new figures against those of the previous mCompute, so the earlier call
  // is needed as the baseline.
  model.mCompute(true);
  const SummaryMemberFigures& f1 = model.mMembers()[0];
  EXPECT_EQ(f1.matched, before - 1);
  EXPECT_EQ(f1.matchedDiff, -1);
  EXPECT_EQ(f1.spotsDiff, 0);
  // The three blanks fit a count of two digits: a leading blank and two of padding in a width of
  // 4. Other values of kSpots may need other blanks.
  EXPECT_EQ(formatCountCell(f1.matched, f1.matchedDiff, 4, false), "   " + std::to_string(before - 1) + "   -1");
  // A figure without value has no difference.
  EXPECT_EQ(model.mMembers()[2].rate1Diff, kSummaryNoValue);

  // The master without valid spots: no second rate anywhere.
  GelSpots* master = set->mGetGelSpots(0);
  for (int i = 0; i < master->totspots; ++i) master->set[i] &= ~kMsetSpotValidBit;
  model.mCompute(false);
  for (const SummaryMemberFigures& f : model.mMembers()) EXPECT_EQ(f.rate2, kSummaryNoValue);
}

TEST_F(SummaryTest, PanelShowsTablesTotalsAndReport) {
  MatchSet* set = open("panel", seeded_members(5));
  ASSERT_NE(set, nullptr);
  two_groups(set);
  // Member 6 leaves its group: a group of two and an unassigned row of one.
  set->mSetMemberReplGroup(6, -1);
  ASSERT_EQ(experiment_summary_open(set), 0);
  ExperimentSummaryPanel* panel = ExperimentSummaryPanel::mOpenPanel();
  ASSERT_NE(panel, nullptr);
  settle();
  // A second request raises the open one.
  EXPECT_EQ(experiment_summary_open(set), 0);
  EXPECT_EQ(ExperimentSummaryPanel::mOpenPanel(), panel);

  CPanelTable& members = *panel->mMemberTable();
  EXPECT_STREQ(members.mGetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS), "Gel Name");
  EXPECT_STREQ(members.mGetCellText(TABLE_HEADER_ROW, 3), "Match Rate 1");
  EXPECT_EQ(std::string(members.mGetCellText(0, TABLE_ROW_HEADERS)), " " + set->mGetMemberName(1));
  EXPECT_STREQ(members.mGetCellText(0, 0), "Control");
  EXPECT_STREQ(members.mGetCellText(5, 0), "not assigned");
  EXPECT_EQ(std::string(members.mGetCellText(0, 1)), "   " + std::to_string(kSpots));
  // These two columns carry the bare text, without the leading blank that formatCountCell and
  // formatRealCell put before "N/A".
  EXPECT_STREQ(members.mGetCellText(0, 6), "N/A");
  EXPECT_STREQ(members.mGetCellText(0, 7), "N/A");

  CPanelTable& groups = *panel->mGroupTable();
  ASSERT_EQ(groups.mRowCount(), 3);
  EXPECT_STREQ(groups.mGetCellText(0, TABLE_ROW_HEADERS), "Control");
  EXPECT_STREQ(groups.mGetCellText(1, TABLE_ROW_HEADERS), "Treated");
  EXPECT_STREQ(groups.mGetCellText(2, TABLE_ROW_HEADERS), "all not assigned");
  EXPECT_STREQ(groups.mGetCellText(1, 0), "    2");
  EXPECT_STREQ(groups.mGetCellText(2, 0), "    1");
  // One member: neither figure.
  EXPECT_STREQ(groups.mGetCellText(2, 1), " N/A");
  EXPECT_STREQ(groups.mGetCellText(2, 2), " N/A");
  // The totals cover all six members, including member 6, which is in no group.
  const SummaryConsensus all = panel->mModel().mConsensusStatistics({1, 2, 3, 4, 5, 6});
  char cv[32];
  std::snprintf(cv, sizeof cv, " %.2f", all.meanCV);
  EXPECT_EQ(panel->mCVText(), cv);
  EXPECT_EQ(panel->mMatchedText(), "   " + std::to_string(all.count));

  // A click on a member's name makes it the reference.
  pel* name = members.mCellElement(1, TABLE_ROW_HEADERS);
  ASSERT_NE(name, nullptr);
  click(panel, name->ident);
  EXPECT_EQ(panel->mModel().mReference(), 2);
  EXPECT_EQ(panel->mModel().mReferenceName(), summary_cut_text(set->mGetMemberName(2), kSummaryReferenceNameSize, true));
  EXPECT_NEAR(panel->mModel().mMembers()[1].correlation, 1.0, 1e-12);

  // After a change the open summary shows it against what it showed.
  // The matching panel and the normalisation tool ask for it through the
  // experiment's services, which the summary's start-up installs.
  set->mGetMasterMatchList(2)->mClearMatch(0);
  experiment_summary_install_commands();
  experiment_creation_services().mRefreshSummary();
  // The services are shared by the whole program, so they are taken out again once the refresh is
  // done and do not reach later tests.
  experiment_set_creation_services(nullptr);
  EXPECT_EQ(panel->mModel().mMembers()[1].matchedDiff, -1);
  EXPECT_NE(std::string(members.mGetCellText(1, 2)).find("  -1"), std::string::npos) << members.mGetCellText(1, 2);

  const std::unique_ptr<ReportTable> report = panel->mMakeReportTable();
  EXPECT_EQ(report->m_title, "Experiment Summary Report - " + set->m_item->mName());
  EXPECT_EQ(report->mRows(), kMembers);
  // The report has the plain member name, while the table's row header above puts a blank before
  // it.
  EXPECT_EQ(report->mGetRowHeader(0), set->mGetMemberName(1));
  EXPECT_EQ(report->mGetColumnHeader(5), "Corr Coeff");
  EXPECT_EQ(report->mGetCell(0, 1), members.mGetCellText(0, 1));
}

// More members than fit between the member table's first ident and the
// group table's: the member table numbers its cells elsewhere, the group
// table's cells are the group table's, and a click on the last member's
// name reaches the member table.
TEST_F(SummaryTest, TheMemberTableOfManyMembersLeavesTheGroupTablesIdentsAlone) {
  constexpr int kManyMembers = 300;
  std::vector<gvtest::MemberQuantities> members(kManyMembers);
  for (int m = 0; m < kManyMembers; ++m)
    for (int i = 0; i < 4; ++i) members[std::size_t(m)].values.push_back(float(1000 * (i + 1) + m));
  MatchSet* set = open("many", members);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->mUsedMemberCount(), kManyMembers);
  ASSERT_EQ(experiment_summary_open(set), 0);
  ExperimentSummaryPanel* panel = ExperimentSummaryPanel::mOpenPanel();
  ASSERT_NE(panel, nullptr);
  settle();
  CPanelTable& table = *panel->mMemberTable();
  CPanelTable& groups = *panel->mGroupTable();
  ASSERT_EQ(table.mRowCount(), kManyMembers);
  pel* groupCell = groups.mCellElement(0, TABLE_ROW_HEADERS);
  ASSERT_NE(groupCell, nullptr);
  EXPECT_FALSE(table.mOwnsControl(groupCell->ident));
  // Looking the ident up in the whole panel must return this very cell. If a member cell had the
  // same ident, the lookup could find that one instead.
  EXPECT_EQ(pnl_find(panel->mGetRecord(), groupCell->ident), groupCell);
  pel* last = table.mCellElement(kManyMembers - 1, TABLE_ROW_HEADERS);
  ASSERT_NE(last, nullptr);
  EXPECT_FALSE(groups.mOwnsControl(last->ident));
  EXPECT_EQ(pnl_find(panel->mGetRecord(), last->ident), last);
  // The last row has index 299 and stands for member 300, so the click must arrive with its row
  // number intact, even at the far end of the ident range.
  click(panel, last->ident);
  EXPECT_EQ(panel->mModel().mReference(), kManyMembers);
}

}  // namespace
