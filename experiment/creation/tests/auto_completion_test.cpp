// The automatic completion steps on real experiments: spots added to the
// master from every member and from the consensus of every group, with the
// other members matched to them afterwards, the status lines and the log;
// a member that fails alone; normalisation that succeeds and that fails;
// and the automatic analysis sets, their fields, order, log and audit.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/match_set_log.h"
#include "matching/tools/master_spot_adder.h"
#include "matching/tools/member_spot_adder.h"
#include "matching/tools/tests/adder_fixture.h"
#include "quantities/spot_quantity_operand.h"

namespace {

using addtest::TestSpot;

constexpr int32_t kCode = 5000;
constexpr int kGrid = 100;
constexpr float kShiftX = 7, kShiftY = -4;

class AutoCompletionTest : public addtest::AdderTest {
 protected:
  void TearDown() override {
    processor_.reset();
    AdderTest::TearDown();
  }

  // The status panel over every member, as the pipeline opens it.
  ExperimentStatusPanel& panel() {
    std::vector<int16_t> all;
    for (int m = 1; m <= set_->mUsedMemberCount(); ++m) all.push_back(int16_t(m));
    processor_->openStatusPanel(set_.get(), all, "Processing Experiment - 'Serum run'");
    return *processor_->mStatusPanel();
  }
  const ExperimentStatusLine& line(int member) {
    ExperimentStatusPanel* p = processor_->mStatusPanel();
    return *p->mLine(p->mLineIndex(int16_t(member)));
  }

  // The log's lines without their indentation, blank lines left out.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(set_->m_log ? set_->m_log->mText() : "");
    for (std::string l; std::getline(in, l);) {
      const std::size_t first = l.find_first_not_of(' ');
      if (first != std::string::npos) out.push_back(l.substr(first));
    }
    return out;
  }
  std::string log_text() const { return set_->m_log ? set_->m_log->mText() : ""; }

  // A master lacking every 12th spot of the generator's gel A and members
  // made from A under warps of their own (a tenth dropped and a tenth
  // added each), matched by the point-pattern driver.
  void synthetic(int members, uint32_t seed = 23) {
    make_experiment();
    for (int v = 0; v < members; ++v) pairs_.emplace_back(500, seed, 0.1, 0.1, 1000, 1000, 14, uint32_t(v));
    const std::vector<TestSpot>& a = pairs_[0].a;
    std::vector<TestSpot> kept;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i % 12 == 5)
        missing_.push_back(int(i));
      else
        kept.push_back(a[i]);
    }
    master_ = master(addtest::with_quantities(kept));
    for (int v = 0; v < members; ++v) member(addtest::with_quantities(pairs_[std::size_t(v)].b));
    match_all();
    show();
  }
  // The spot of member v (1..n) that spot i of gel A became, -1 when dropped.
  int truth(int v, int i) const { return pairs_[std::size_t(v - 1)].truth[std::size_t(i)]; }
  // Master spots from `first` on within 1.5 units of gel A's spot i.
  std::vector<int> added_near(int i, int first) const {
    const TestSpot& s = pairs_[0].a[std::size_t(i)];
    std::vector<int> near;
    for (int m = first; m < master_->totspots; ++m)
      if (std::hypot(master_->xcrd[m] - s.x, master_->ycrd[m] - s.y) < 1.5) near.push_back(m);
    return near;
  }
  // For the missing spots that at least `present` of the members have:
  // how many got exactly one master spot, and how many more than one.
  struct Placed {
    int candidates = 0, once = 0, twice = 0;
  };
  Placed placed(int present, int first, const std::vector<int>& members) const {
    Placed p;
    for (int d : missing_) {
      int in = 0;
      for (int v : members) in += truth(v, d) >= 0;
      if (in < present) continue;
      ++p.candidates;
      const std::size_t near = added_near(d, first).size();
      p.once += near == 1;
      p.twice += near > 1;
    }
    return p;
  }
  // The share of the added master spots a member truly has that its
  // matching finds.
  double matched_share(int v, int first) const {
    SpotMatchList* list = set_->mGetMasterMatchList(v);
    int have = 0, found = 0;
    for (int d : missing_) {
      if (truth(v, d) < 0) continue;
      const std::vector<int> near = added_near(d, first);
      if (near.size() != 1) continue;
      ++have;
      found += list && list->mGetMatch(near[0]) == truth(v, d);
    }
    return have ? double(found) / have : 0;
  }

  // The grid experiment of the adder's tests: a master grid and members
  // with the grid moved and two extra spots each, matched spot for spot;
  // members listed in `unmatched` get no match list at all.
  void grid(int members, const std::vector<int>& unmatched = {}) {
    make_experiment();
    master_ = master(msmtest::grid_spots(kGrid));
    for (int v = 1; v <= members; ++v) {
      std::vector<TestSpot> b = msmtest::grid_spots(kGrid, kShiftX, kShiftY);
      b.push_back({120 + kShiftX, 120 + kShiftY, 100});
      b.push_back({200 + kShiftX, 280 + kShiftY, 100});
      for (TestSpot& s : b) s.set = GSP_VALID;
      member(b);
      if (std::find(unmatched.begin(), unmatched.end(), v) != unmatched.end()) continue;
      SpotMatchList* list = master_list(v);
      for (int i = 0; i < kGrid; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    }
    show();
  }

  std::unique_ptr<ExperimentProcessor> processor_ = std::make_unique<ExperimentProcessor>();
  GelSpots* master_ = nullptr;
  std::vector<gvmatch::SyntheticPair> pairs_;
  std::vector<int> missing_;
};

TEST_F(AutoCompletionTest, EveryMemberAddsTheSpotsTheMasterLacksOnceAndAllEndMatchedToThem) {
  synthetic(3);
  panel();
  const int before = master_->totspots;
  EXPECT_TRUE(processor_->autoAddSpotsByMember(*set_, kCode));

  // A missing spot that any member has comes into the master once: the
  // later members knew the spots the earlier ones had added.
  const Placed p = placed(1, before, {1, 2, 3});
  ASSERT_GT(p.candidates, 35);
  EXPECT_GE(double(p.once) / p.candidates, 0.95) << p.once << " of " << p.candidates;
  EXPECT_EQ(p.twice, 0);
  // Every member is matched to the spots added, its own and the others'.
  for (int v = 1; v <= 3; ++v) EXPECT_GE(matched_share(v, before), 0.9) << "member " << v;

  int total = 0;
  for (int v = 1; v <= 3; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(line(v).mState(), EXP_LINE_DONE);
    const std::string command = line(v).mCommandText();
    ASSERT_EQ(command.rfind("Added ", 0), 0u) << command;
    total += std::stoi(command.substr(6));
  }
  EXPECT_EQ(total, master_->totspots - before);

  std::vector<std::string> titles;
  for (const std::string& l : log_lines())
    if (l == "Auto add spots to master" || l.rfind("Member : ", 0) == 0) titles.push_back(l);
  EXPECT_EQ(titles, (std::vector<std::string>{"Auto add spots to master", "Member : member 1", "Auto add spots to master",
                                              "Member : member 2", "Auto add spots to master", "Member : member 3"}));
  EXPECT_NE(log_text().find("Spots added: "), std::string::npos);
}

// The same seeded experiment, once matched again in full after every
// member's add (each member's add sees every earlier one), once with the
// one update of the member before its add and of all at the end: the same
// spots come in from the same members.
TEST_F(AutoCompletionTest, OneUpdateAtTheEndAddsWhatAFullUpdateAfterEveryMemberAdds) {
  synthetic(3, 41);
  std::vector<int> reference;
  for (int m = 1; m <= 3; ++m) {
    MasterSpotAdder adder(set_.get(), kCode);
    adder.mSetupByMember(m);
    adder.mSelectSpots();
    int added = 0, refused = 0;
    if (adder.mAddSpots(nullptr, &added, &refused, true)) set_->mMatchAllGels(true, kMasterAddOwnMethods, true);
    reference.push_back(added);
  }
  const int referenceTotal = master_->totspots;
  ASSERT_GT(reference[0], 20);
  ASSERT_GT(reference[1] + reference[2], 0) << "the later members add spots of their own";
  // The first experiment stays alive beside the second, as its item does.
  std::unique_ptr<MatchSet> first = std::move(set_);
  pairs_.clear();
  missing_.clear();
  synthetic(3, 41);
  panel();
  EXPECT_TRUE(processor_->autoAddSpotsByMember(*set_, kCode));
  std::vector<int> got;
  for (int m = 1; m <= 3; ++m) got.push_back(std::stoi(line(m).mCommandText().substr(6)));
  EXPECT_EQ(got, reference);
  EXPECT_EQ(master_->totspots, referenceTotal);
  processor_->closeStatusPanel();
  set_->m_displayWindow = nullptr;
  first->m_displayWindow = nullptr;
}

TEST_F(AutoCompletionTest, AMemberThatCannotAddFailsAloneAndTheOthersGoOn) {
  grid(3, {2});
  panel();
  EXPECT_FALSE(processor_->autoAddSpotsByMember(*set_, kCode));
  EXPECT_EQ(line(1).mState(), EXP_LINE_DONE);
  EXPECT_EQ(line(1).mCommandText(), "Added 2 spots");
  EXPECT_EQ(line(2).mState(), EXP_LINE_FAILED);
  EXPECT_EQ(line(2).mCommandText(), "Added 0 spots");
  EXPECT_EQ(line(3).mState(), EXP_LINE_DONE);
  const std::string log = log_text();
  EXPECT_NE(log.find("Unable to auto add spots from member 'member 2'\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Member : member 2"), std::string::npos) << log;
  // Member 3's extra spots lie where member 1's were added.
  EXPECT_NE(log.find("Member : member 3\n Spots added: 0\n Spots not added: 2 (to close to other spots)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(master_->totspots, kGrid + 2);
}

TEST_F(AutoCompletionTest, EachGroupAddsItsConsensusAndAGroupOfOneAddsNothing) {
  synthetic(4);
  MatchSetGroup* controls = set_->mAddGroup();
  std::snprintf(controls->m_name, sizeof controls->m_name, "Serum controls");
  MatchSetGroup* single = set_->mAddGroup();
  std::snprintf(single->m_name, sizeof single->m_name, "Single");
  for (int v = 1; v <= 3; ++v) set_->mSetMemberReplGroup(v, controls->m_id);
  set_->mSetMemberReplGroup(4, single->m_id);
  panel();
  const int before = master_->totspots;
  EXPECT_TRUE(processor_->autoAddSpotsByGroup(*set_, 0, kCode));

  // Present in all three gels of the group.
  const Placed p = placed(3, before, {1, 2, 3});
  ASSERT_GT(p.candidates, 20);
  EXPECT_GE(double(p.once) / p.candidates, 0.95) << p.once << " of " << p.candidates;
  EXPECT_EQ(p.twice, 0);
  for (int v = 1; v <= 4; ++v) EXPECT_GE(matched_share(v, before), 0.9) << "member " << v;

  EXPECT_EQ(line(1).mCommandText(), "Added " + std::to_string(master_->totspots - before) + " spots");
  EXPECT_EQ(line(2).mCommandText(), "");
  EXPECT_EQ(line(3).mCommandText(), "");
  EXPECT_EQ(line(4).mCommandText(), "Added 0 spots");
  for (int v = 1; v <= 4; ++v) EXPECT_EQ(line(v).mState(), EXP_LINE_DONE) << v;
  const std::string log = log_text();
  EXPECT_NE(log.find("Auto add spots to master\n Group : Serum controls\n Spots added: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Group : Single"), std::string::npos) << log;
}

TEST_F(AutoCompletionTest, MoreMissingGelsThanAGroupHasStillNeedTheSpotInOneMember) {
  synthetic(3, 31);
  MatchSetGroup* g = set_->mAddGroup();
  std::snprintf(g->m_name, sizeof g->m_name, "All");
  for (int v = 1; v <= 3; ++v) set_->mSetMemberReplGroup(v, g->m_id);
  const int before = master_->totspots;
  EXPECT_TRUE(processor_->autoAddSpotsByGroup(*set_, 7, kCode));
  // A spot in one gel of the three is enough.
  const Placed one = placed(1, before, {1, 2, 3});
  ASSERT_GT(one.candidates, 35);
  EXPECT_GE(double(one.once) / one.candidates, 0.9) << one.once << " of " << one.candidates;
  EXPECT_EQ(one.twice, 0);
}

TEST_F(AutoCompletionTest, NormalisationAppliesTheMethodOrLeavesTheExperimentAsItWas) {
  grid(2);
  EXPECT_TRUE(ExperimentProcessor::autoNormalize(*set_, EXP_NORM_TOTAL_VALID, false));
  EXPECT_EQ(set_->m_norm_method, EXP_NORM_TOTAL_VALID);
  std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Automatically normalize Experiment");
  EXPECT_EQ(lines.back(), std::string("Method: '") + set_->mGetNormMethodName() + "'");
  EXPECT_GT(set_->mGetMemberNormDenom(1), 0);

  // The member the master holds is no member here: no pairs to fit.
  EXPECT_FALSE(ExperimentProcessor::autoNormalize(*set_, EXP_NORM_LOCAL_REGRESSION, false));
  EXPECT_EQ(set_->m_norm_method, EXP_NORM_TOTAL_VALID);
  const std::string log = log_text();
  EXPECT_NE(log.find("Unable to normalize MatchSet\nNot enough spots matched to Member "), std::string::npos) << log;
}

TEST_F(AutoCompletionTest, NormalisingAnExperimentWithoutMembersIsAReportedFailure) {
  make_experiment();
  EXPECT_FALSE(ExperimentProcessor::autoNormalize(*set_, EXP_NORM_TOTAL_VALID, false));
  EXPECT_NE(log_text().find("Unable to normalize MatchSet\n"), std::string::npos);
}

class AutoAnalysisTest : public AutoCompletionTest {
 protected:
  void SetUp() override {
    AutoCompletionTest::SetUp();
    analysis_install_services();
  }
  void TearDown() override {
    AutoCompletionTest::TearDown();
    analysis_uninstall_services();
  }
  // The grid experiment with groups of the sizes given, in order; the
  // names are long enough to be cut in the set names.
  void groups(const std::vector<int>& sizes) {
    int total = 0;
    for (int s : sizes) total += s;
    grid(total);
    int next = 1;
    for (std::size_t g = 0; g < sizes.size(); ++g) {
      MatchSetGroup* group = set_->mAddGroup();
      std::snprintf(group->m_name, sizeof group->m_name, "%s", kNames[g]);
      for (int k = 0; k < sizes[g]; ++k) set_->mSetMemberReplGroup(next++, group->m_id);
    }
    // Spot quantities that differ between the groups.
    for (int m = 1; m <= total; ++m) {
      GelSpots* gs = set_->mGetGelSpots(m);
      for (int i = 0; i < gs->totspots; ++i) gs->bstdpm[i] = float(100 + (i % 7) * 20 * (m > sizes[0] ? 3 : 1) + m);
    }
  }
  static constexpr const char* kNames[] = {"Control samples", "Treated x", "Third group"};
};

struct AnalysisCase {
  const char* what;
  std::vector<int> sizes;
  bool quantitative, students, unite, intersect;
  std::vector<std::string> names;
};
const AnalysisCase kAnalysisCases[] = {
    {"both kinds and both Boolean sets",
     {2, 2},
     true,
     true,
     true,
     true,
     {"Quant Control sa vs Treated x", "T-Test Control sa vs Treated x", "Union of all auto sets",
      "Intersection of all auto sets"}},
    {"a group of one has no t-test and leaves one set", {2, 1}, true, true, true, true,
     {"Quant Control sa vs Treated x"}},
    {"quantitative alone never combines", {2, 2, 2}, true, false, true, true,
     {"Quant Control sa vs Treated x", "Quant Control sa vs Third grou"}},
    {"the t-test alone", {2, 2}, false, true, true, false, {"T-Test Control sa vs Treated x"}},
    {"only the intersection", {2, 2}, true, true, false, true,
     {"Quant Control sa vs Treated x", "T-Test Control sa vs Treated x", "Intersection of all auto sets"}},
    {"one group with members", {3}, true, true, true, true, {}},
};

class AutoAnalysisCases : public AutoAnalysisTest, public testing::WithParamInterface<AnalysisCase> {};

TEST_P(AutoAnalysisCases, TheSetsComeInOrderWithTheirFieldsLogLinesAndAuditEntries) {
  const AnalysisCase& k = GetParam();
  {
    groups(k.sizes);
    ExperimentConfiguration c(false);
    *c.experiment = *set_;
    c.quantitative = k.quantitative;
    c.students_test = k.students;
    c.union_analysis = k.unite;
    c.intersect_analysis = k.intersect;
    c.significance = EXP_SIGNIFICANCE_98;
    c.fold_change = 2.0f;
    item_->audits.clear();
    processor_->autoAnalysis(*set_, c, kCode);

    AnalysisSetManager* sets = aset_manager_of(set_.get());
    std::vector<std::string> names;
    for (int i = 0; sets && i < sets->mGetSetCount(); ++i) names.push_back(sets->mGetSet(i)->mGetName());
    EXPECT_EQ(names, k.names);
    if (k.names.empty()) {
      EXPECT_EQ(log_text().find("Automatic analysis:"), std::string::npos);
      return;
    }

    // The log: the heading, then three lines a set.
    std::vector<std::string> lines = log_lines();
    const auto head = std::find(lines.begin(), lines.end(), "Automatic analysis:");
    ASSERT_NE(head, lines.end());
    std::vector<std::string> got(head + 1, lines.end()), want;
    for (int i = 0; i < sets->mGetSetCount(); ++i) {
      AnalysisSet* s = sets->mGetSet(i);
      const char* title = s->m_setType == ASET_QUANTITATIVE  ? "Added quantitative analysis set"
                          : s->m_setType == ASET_STATISTICAL ? "Added statistical analysis set"
                          : s->mGetName()[0] == 'U'          ? "Added union Analysis Set"
                                                             : "Added intersection Analysis Set";
      want.insert(want.end(), {title, "Name: " + s->mGetName(), "Spots: " + std::to_string(s->mGetSpotCount())});
      // One audit entry a set, on the experiment's item.
      std::vector<std::string> description;
      s->mGetDescriptionText(description);
      std::string audit = std::to_string(kCode) + "/403 | Automatic Analysis";
      for (const std::string& d : description) audit += " | " + d;
      ASSERT_LT(std::size_t(i), item_->audits.size());
      EXPECT_EQ(item_->audits[std::size_t(i)], audit);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(item_->audits.size(), std::size_t(sets->mGetSetCount()));

    // The persistent fields.
    const std::vector<int16_t> ids = set_->mGetGroupIds();
    std::vector<int64_t> comparisons;
    for (int i = 0; i < sets->mGetSetCount(); ++i) {
      AnalysisSet* s = sets->mGetSet(i);
      if (auto* q = dynamic_cast<QuantitativeAnalysisSet*>(s)) {
        EXPECT_EQ(q->m_oprndType, SpotQuanTypes::SQ_OPERAND_REPLICATES);
        EXPECT_EQ(q->m_operandA.m_kind, SpotQuanTypes::SQ_OPERAND_REPLICATES);
        EXPECT_EQ(q->m_operandA.m_id, 0x5245504D0000LL + ids[0]);
        EXPECT_EQ(q->m_operandA.mGetName(), "Control samples");
        EXPECT_EQ(q->m_operandB.m_kind, SpotQuanTypes::SQ_OPERAND_REPLICATES);
        EXPECT_EQ(q->m_method, QuantitativeAnalysisSet::QUANT_OUTSIDE);
        EXPECT_EQ(q->m_upperFactor, 2.0f);
        EXPECT_EQ(q->m_lowerFactor, 0.5f);
        comparisons.push_back(q->m_setId);
      } else if (auto* t = dynamic_cast<StatisticalAnalysisSet*>(s)) {
        EXPECT_EQ(t->m_oprndType, SpotQuanTypes::SQ_OPERAND_REPLICATES);
        EXPECT_EQ(t->m_operandA.m_id, 0x5245504D0000LL + ids[0]);
        EXPECT_EQ(t->m_operandB.m_id, 0x5245504D0000LL + ids[1]);
        EXPECT_EQ(t->m_operandB.mGetName(), "Treated x");
        EXPECT_EQ(t->m_significance, EXP_SIGNIFICANCE_98);
        comparisons.push_back(t->m_setId);
      } else if (auto* b = dynamic_cast<BooleanAnalysisSet*>(s)) {
        EXPECT_EQ(b->m_method, b->mGetName()[0] == 'U' ? BooleanAnalysisSet::BOOL_UNION
                                                       : BooleanAnalysisSet::BOOL_INTERSECTION);
        EXPECT_EQ(b->mGetOperandIds(), comparisons);
      }
      // Each set its own mark, by its place among the sets made.
      for (int j = 0; j < i; ++j)
        EXPECT_FALSE(sets->mGetSet(j)->m_symbolFormat == s->m_symbolFormat) << j << " and " << i;
    }
  }
}


INSTANTIATE_TEST_SUITE_P(Configurations, AutoAnalysisCases, testing::ValuesIn(kAnalysisCases),
                         [](const testing::TestParamInfo<AnalysisCase>& info) { return std::to_string(info.index); });

}  // namespace
