// "Graph Sets": the union of the drawn sets' spots in x order on the
// master (a hidden set, the set in its editor and, in set-only mode, the
// others are left out), and the refusal when the master is not shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/tests/analysis_fixture.h"

namespace {

using AnalysisSetGraphs = AnalysisSetTest;

TEST_F(AnalysisSetGraphs, DrawnSetsGiveTheirSpotsOnceInXOrder) {
  MatchSet& set = mExperiment(8);
  GelSpots* master = set.mGetGelSpots(0);
  // Spot i lies at x = 80 - 10 i.
  for (int i = 0; i < 8; ++i) master->xcrd[i] = float(80 - 10 * i);
  AnalysisSetManager& sets = manager(set);
  auto add = [&sets](std::vector<int32_t> list) {
    ArbitraryAnalysisSet* made = sets.mCreateArbitrarySet();
    for (int32_t spot : list) made->mAddSpot(spot);
    return made;
  };
  ArbitraryAnalysisSet* a = add({1, 3, 5});
  ArbitraryAnalysisSet* b = add({3, 6, 12});  // 12 is no spot of the master
  ArbitraryAnalysisSet* hidden = add({0});
  hidden->mSetDisplay(false);
  EXPECT_EQ(sets.mDrawnSetSpots(), (std::vector<int>{6, 5, 3, 1}));
  sets.m_editedSet = b;
  EXPECT_EQ(sets.mDrawnSetSpots(), (std::vector<int>{5, 3, 1}));
  sets.m_editedSet = nullptr;
  sets.m_onlySet = b;
  EXPECT_EQ(sets.mDrawnSetSpots(), (std::vector<int>{6, 3}));
  sets.m_onlySet = nullptr;
  (void)a;
  // No experiment window shows the master.
  alert_answers::answer_next(0);
  EXPECT_FALSE(sets.mGraphSets(nullptr));
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Unable to graph sets\nThe master needs to be displayed"});
}

}  // namespace
