// The comparison of one gel's matches in two experiments: the report's text
// and counts, the overlay's marks, the offset vectors against their grid;
// and the colours of the A-B overlay.
#include "matching/match_comparison.h"

#include <gtest/gtest.h>

#include <cmath>

#include "detection/gel_spots.h"
#include "matching/tests/match_display_fixture.h"

using gvmatch::TestSpot;
using mdtest::MatchDisplayTest;

namespace {

class MatchComparisonTest : public MatchDisplayTest {
 protected:
  // The same master and member in two experiments: spots 0..5 on a row.
  void SetUp() override {
    MatchDisplayTest::SetUp();
    std::vector<TestSpot> m, s;
    for (int i = 0; i < 6; ++i) {
      m.push_back({40.f + 60 * i, 150});
      s.push_back({44.f + 60 * i, 152});
    }
    a = pair(gel(m, "master a"), gel(s, "member a"), "Experiment A");
    b = pair(gel(m, "master b"), gel(s, "member b"), "Experiment B");
    la = a->mMasterList();
    lb = b->mMasterList();
  }
  MatchComparison comparison() const {
    return MatchComparison(a->mToken(), b->mToken(), a->mGelSpots(a->mToken(), 1), b->mGelSpots(b->mToken(), 1));
  }
  GelPairExperiment *a = nullptr, *b = nullptr;
  SpotMatchList *la = nullptr, *lb = nullptr;
};

TEST_F(MatchComparisonTest, TheReportCountsEqualDifferentAndAdditionalMatches) {
  // 0, 1 equal; 2 different; 3 only in A; 4 only in B; 5 in neither.
  for (int i : {0, 1}) la->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 3), lb->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 3);
  la->mSetMatch(2, 2, SPOT_MATCH_AUTOMATIC, 3);
  lb->mSetMatch(2, 5, SPOT_MATCH_AUTOMATIC, 3);
  la->mSetMatch(3, 3, SPOT_MATCH_MANUAL, 0);
  lb->mSetMatch(4, 4, SPOT_MATCH_LANDMARK, 0);
  MatchComparison c = comparison();
  MatchComparisonCounts n = c.mCount();
  EXPECT_EQ(n.equal, 2);
  EXPECT_EQ(n.different, 1);
  EXPECT_EQ(n.only_a, 1);
  EXPECT_EQ(n.only_b, 1);
  EXPECT_EQ(c.mReportText(),
            "Match comparison between\n'Experiment A' and 'Experiment B':\nequal matches = 2\n"
            "different matches = 1\nadditional matches in A = 1\nadditional matches in B = 1");
  c.mReport(nullptr);
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(alerts.texts[0], c.mReportText());
}

TEST_F(MatchComparisonTest, TheOverlayMarksWhatTheOtherSideLacksOrHasElsewhere) {
  Gvrwin* w = window(10, 10, 10 + kWidth - 1, 10 + kHeight - 1);
  for (int i : {0, 1}) la->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 3), lb->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 3);
  // Identical lists: letters only.
  MatchComparison same = comparison();
  MatchComparison::OverlayMarks marks = same.mDraw(w, canvas->g, 0);
  EXPECT_EQ(marks.letters, 2);
  EXPECT_EQ(marks.unmatched + marks.different, 0);
  EXPECT_EQ(mdtest::ink_count(*canvas, MATCH_TAG_UNMATCHED) + mdtest::ink_count(*canvas, MATCH_TAG_ADDED), 0);
  EXPECT_EQ(marks.title, "Experiment A");
  // Master 2 matched to member 2 in A and member 5 in B; master 3 only in A.
  la->mSetMatch(2, 2, SPOT_MATCH_AUTOMATIC, 3);
  lb->mSetMatch(2, 5, SPOT_MATCH_AUTOMATIC, 3);
  la->mSetMatch(3, 3, SPOT_MATCH_AUTOMATIC, 3);
  clear();
  MatchComparison c = comparison();
  marks = c.mDraw(w, canvas->g, 0);
  EXPECT_EQ(marks.letters, 4);
  EXPECT_EQ(marks.unmatched, 2);  // member 2 and 3 have no partner in B
  EXPECT_EQ(marks.different, 1);
  EXPECT_GT(ink(MATCH_TAG_ADDED, 164, 152, 10), 0) << "circled at the primary side's partner";
  EXPECT_EQ(ink(MATCH_TAG_ADDED, 344, 152, 10), 0);
  // Shift: B is the primary side; its letters and its name.
  c.m_alternate = true;
  clear();
  marks = c.mDraw(w, canvas->g, 0);
  EXPECT_EQ(marks.title, "Experiment B");
  EXPECT_EQ(marks.letters, 3);
  EXPECT_EQ(marks.unmatched, 1);  // member 5 has no partner in A
  EXPECT_GT(ink(MATCH_TAG_ADDED, 344, 152, 10), 0);
}

TEST_F(MatchComparisonTest, DrawHandlersShareTheComparisonUntilTheLastGoes) {
  Gvrwin* w1 = window(10, 10, 200, 200);
  Gvrwin* w2 = window(300, 10, 500, 200);
  auto* c = new MatchComparison(a->mToken(), b->mToken(), a->mGelSpots(a->mToken(), 1), b->mGelSpots(b->mToken(), 1));
  match_comparison_install(w1, c, 0);
  match_comparison_install(w2, c, 1);
  match_comparison_install(w2, c, 1);
  EXPECT_EQ(c->m_references, 2);
  match_comparison_remove(w1, c);
  EXPECT_EQ(c->m_references, 1);
  // Popped with the window's tools: the notice deletes it (the sanitizers watch).
  w2->mClearDrawHandlers(0);
  // A new comparison replaces what a window showed.
  auto* first = new MatchComparison(a->mToken(), b->mToken(), nullptr, nullptr);
  auto* second = new MatchComparison(a->mToken(), b->mToken(), nullptr, nullptr);
  match_comparison_install(w1, first, 0);
  match_comparison_install(w1, second, 0);
  match_comparison_remove_all(w1);
  EXPECT_EQ(w1->mFindDrawHandler(match_comparison_draw_handler, nullptr), nullptr);
}

// Offset vectors on a gel of its own size: cells are a tenth of the image.
class MatchOffsetGridTest : public MatchDisplayTest {
 protected:
  // Clusters of 3 x 3 spots around (cx, cy) with one offset each.
  void cluster(std::vector<TestSpot>* m, std::vector<TestSpot>* s, float cx, float cy, float dx, float dy) {
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j) {
        m->push_back({cx + 30.f * float(i), cy + 30.f * float(j)});
        s->push_back({cx + 30.f * float(i) + dx, cy + 30.f * float(j) + dy});
      }
  }
  MatchComparison make(const std::vector<TestSpot>& m, const std::vector<TestSpot>& s, float size) {
    GelSpots* master = gel(m, "grid master", size, size);
    GelSpots* member = gel(s, "grid member", size, size);
    GelPairExperiment* e = pair(master, member, "grid");
    SpotMatchList* l = e->mMasterList();
    for (int i = 0; i < master->totspots; ++i) l->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 3);
    return MatchComparison(e->mToken(), e->mToken(), member, member);
  }
};

TEST_F(MatchOffsetGridTest, FarClustersOfABigGelKeepCellsOfTheirOwn) {
  // A 10,000-unit gel: with cells taken from a 522 x 829 image every spot
  // past x = 470 would share the last cells, and the two opposite clusters
  // would disagree with their mixed means.
  std::vector<TestSpot> m, s;
  cluster(&m, &s, 2500, 2500, 40, 0);
  cluster(&m, &s, 8500, 8500, -40, 0);
  MatchComparison c = make(m, s, 10000);
  std::vector<MatchOffsetVector> v = c.mOffsetVectors(0);
  ASSERT_EQ(v.size(), 18u);
  for (const MatchOffsetVector& x : v) EXPECT_TRUE(x.consistent) << x.member_spot;
  // Vectors run from the member spot to the partner moved by the mean offset
  // (0 here), so their direction is the reverse of the spots' offset.
  EXPECT_NEAR(v.front().dx, -40, 1e-3);
}

TEST_F(MatchOffsetGridTest, AgreementByLengthRatioAndAngleWithThreeCellsOfFour) {
  // Two clusters moved apart keep the mean offset near 0, so the vectors of
  // the first run against its offset.
  std::vector<TestSpot> m, s;
  cluster(&m, &s, 150, 150, 20, 0);
  cluster(&m, &s, 750, 750, -20, 0);
  // One spot moved twice as far: its length ratio is out of 0.714..1.4.
  s[4].x += 20;
  // Opposite directions agree by the 3.142 rule: a spot moved the other way.
  s[8].x -= 40;
  MatchComparison c = make(m, s, 1000);
  std::vector<MatchOffsetVector> v = c.mOffsetVectors(0);
  ASSERT_EQ(v.size(), 18u);
  for (const MatchOffsetVector& x : v) {
    SCOPED_TRACE(x.member_spot);
    double d = std::fabs(x.angle - v[0].angle);
    if (x.member_spot == 8) {
      EXPECT_GT(d, 2.742);
    }
    EXPECT_EQ(x.consistent, x.member_spot != 4);
  }
  Gvrwin* w = window(10, 10, 10 + kWidth - 1, 10 + kHeight - 1);
  EXPECT_EQ(c.mDrawOffsetView(w, canvas->g, 0), 1);
}

// ---- A-B ----

TEST_F(MatchComparisonTest, AbColoursByTheMembersThatMatchAMasterSpot) {
  // One experiment with two members is two lists of one master; the pair
  // experiment has one member, so the record names member 1 of two pairs'
  // master lists through a member each.
  la->mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);
  la->mSetMatch(1, 1, SPOT_MATCH_AUTOMATIC, 3);
  AbCompareRecord r{a->mGelSpots(a->mToken(), 1), a->mGelSpots(a->mToken(), 1), a->mGelSpots(a->mToken(), 0),
                    nullptr, a->mToken(), 1, 1};
  EXPECT_EQ(ab_compare_tag(r, 0), MATCH_TAG_LETTER);
  EXPECT_EQ(ab_compare_tag(r, 2), 0);
  a->mGelSpots(a->mToken(), 1)->set[1] = GSP_CANCELLED;
  EXPECT_EQ(ab_compare_tag(r, 1), 0) << "a partner that is not valid does not count";
}

}  // namespace
