#include "experiment/match_set.h"

#include <gtest/gtest.h>

#include "matching/tests/match_memory_fixture.h"

namespace {

using MatchSetTest = MatchMemoryTest;

TEST_F(MatchSetTest, NewExperimentDefaults) {
  MatchSet set(false);
  EXPECT_EQ(set.m_treelevel, 1);
  EXPECT_EQ(set.m_selectedSpotAttribute, 1);
  EXPECT_FLOAT_EQ(set.m_desc_ver, 4.0f);
  EXPECT_FLOAT_EQ(set.m_norm_scale, 1.0f);
  EXPECT_EQ(set.m_msetId, 0);
  int64_t id = set.mGetId(false, false);
  EXPECT_NE(id, 0);
  EXPECT_EQ(set.mGetId(false, false), id);
}

}  // namespace
