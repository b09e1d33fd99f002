/*
 * Checks how an operand, a kind paired with an id, becomes a list of gel spots, and how its names,
 * series colours and copies behave. The plain tests work on operands alone; the fixture tests
 * build small experiments with mMake, resolve an operand against them and read the outcome back as
 * gel ids. The fixture owns the gels and the experiments, while members hold bare pointers to the
 * gels. An operand that has a list keeps it until it is cleared, so the order of resolving and
 * clearing decides what a test sees.
 */
#include "quantities/spot_quantity_operand.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/tests/match_memory_fixture.h"

namespace {

// An experiment of member gels whose ids and replicate groups the test
// chooses; a null entry is a member whose gel spots are not loaded.
class OperandExperiment : public MatchMemoryTest {
 protected:
  struct Gel {
    int64_t id;
    int16_t group;
    // When false, the member is still appended with its group set, but its m_gsp is not assigned.
    bool loaded = true;
  };

  // The reference stays good across later calls: sets_ may move its pointers as it grows, but not
  // the experiments they own. Tests rely on this when they hold two experiments at once.
  MatchSet& mMake(const std::vector<Gel>& gels) {
    auto set = std::make_unique<MatchSet>(false);
    for (const Gel& gel : gels) {
      auto member = std::make_unique<MatchSetMember>(set.get());
      member->m_replGroup = gel.group;
      if (gel.loaded) {
        GelSpotsPtr spots(gsp_create());
        spots->m_gspId = gel.id;
        // The bare pointer is taken before ownership moves to gels_; the gel spots themselves stay
        // where they are.
        member->m_gsp = spots.get();
        gels_.push_back(std::move(spots));
      }
      set->mAppendMember(std::move(member));
    }
    sets_.push_back(std::move(set));
    return *sets_.back();
  }

  // An operand without a list and one with an empty list both give an empty vector, so a test that
  // must tell them apart asks mIsResolved.
  static std::vector<int64_t> ids(const SpotQuanOperand& operand) {
    std::vector<int64_t> out;
    if (operand.mGetMembers())
      for (const GelSpots* g : *operand.mGetMembers()) out.push_back(g->m_gspId);
    return out;
  }

  void TearDown() override {
    // Members refer to the gels; the experiments go first.
    sets_.clear();
    gels_.clear();
    MatchMemoryTest::TearDown();
  }

  std::vector<GelSpotsPtr> gels_;
  std::vector<std::unique_ptr<MatchSet>> sets_;
};

TEST(SpotQuanOperandTexts, KindNamesAndSeriesColours) {
  // Kinds 1 to 6 share their texts in pairs and 7 stands alone; 0, 8 and -1 get the fallback text.
  struct Case {
    int32_t kind;
    const char* text;
  } cases[] = {{0, "Unkown"}, {1, "Gels"},           {2, "Gels"},          {3, "Replicate Gels"},
               {4, "Replicate Gels"}, {5, "Analysis Sets"}, {6, "Analysis Sets"}, {7, "Classes"},
               {8, "Unkown"}, {-1, "Unkown"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(spot_quan_kind_name(c.kind), c.text) << c.kind;
    EXPECT_STREQ(SpotQuanOperand(c.kind, 0).mGetKindName(), c.text) << c.kind;
  }
  // The tags repeat every seven indices: 0, 7 and 14 all give 231.
  struct Colour {
    int n;
    int tag;
  } colours[] = {{0, 231}, {1, 228}, {2, 230}, {3, 229}, {4, 232}, {5, 227}, {6, 233}, {7, 231}, {14, 231},
                 // taken as unsigned: -1 is 4294967295, which is 3 mod 7
                 {-1, 229}};
  for (const Colour& c : colours) EXPECT_EQ(spot_quan_series_color(c.n), c.tag) << c.n;
}

TEST(SpotQuanOperandTexts, ReplicateGroupIds) {
  // The low 16 bits carry the group number and the bits above must match exactly. A foreign id
  // gives number 0, just as group 0 does, so only the is-group check tells the two apart.
  struct Case {
    uint64_t id;
    bool group;
    int number;
  } cases[] = {
      {0x00005245504D0007ull, true, 7},   {0x00005245504D0000ull, true, 0},  {0x00005245504DFFFFull, true, 0xFFFF},
      {0x00005246504D0007ull, false, 0},  // another high half: a sample id
      {0x00015245504D0007ull, false, 0},  {0x00005245504E0007ull, false, 0},
      {0x3000000000000002ull, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spot_quan_is_replicate_group_id(int64_t(c.id)), c.group) << std::hex << c.id;
    EXPECT_EQ(spot_quan_replicate_group_of_id(int64_t(c.id)), c.number) << std::hex << c.id;
  }
  EXPECT_EQ(uint64_t(spot_quan_replicate_group_id(7)), 0x00005245504D0007ull);
}

TEST(SpotQuanOperandTexts, Construction) {
  SpotQuanOperand plain;
  EXPECT_EQ(plain.m_kind, 0);
  EXPECT_EQ(plain.m_id, 0);
  EXPECT_EQ(plain.mGetName(), "");
  EXPECT_EQ(plain.m_color, ColorSpec::mFromTag(201));
  EXPECT_FALSE(plain.mIsResolved());

  GelSpotsPtr unnamed(gsp_create());
  unnamed->m_gspId = -42;
  // Building from gel spots sets kind 1, keeps the signed id and resolves to that gel at once,
  // with no experiment involved.
  SpotQuanOperand fromGel(unnamed.get());
  EXPECT_EQ(fromGel.m_kind, 1);
  EXPECT_EQ(fromGel.m_id, -42);
  EXPECT_EQ(fromGel.mGetName(), "<unknown>");
  EXPECT_TRUE(fromGel.mHasMemberGel(unnamed.get()));

  std::snprintf(unnamed->name, sizeof(unnamed->name), "%s", "gel A");
  EXPECT_EQ(SpotQuanOperand(unnamed.get()).mGetName(), "gel A");
}

TEST(SpotQuanOperandTexts, AssignmentCopiesOrDropsTheList) {
  GelSpotsPtr a(gsp_create()), b(gsp_create());
  SpotQuanOperand source(a.get());
  SpotQuanOperand target(b.get());
  target = source;
  ASSERT_TRUE(target.mIsResolved());
  EXPECT_NE(target.mGetMembers(), source.mGetMembers());  // its own list
  EXPECT_TRUE(target.mHasMemberGel(a.get()));
  EXPECT_FALSE(target.mHasMemberGel(b.get()));

  // Assigning an unresolved operand has to drop the old list; otherwise the target would carry id
  // 9 with the gels of its former id.
  target = SpotQuanOperand(3, 9);
  EXPECT_FALSE(target.mIsResolved());
  EXPECT_EQ(target.m_kind, 3);
  EXPECT_EQ(target.m_id, 9);

  SpotQuanOperand& self = source;
  // An assignment that released its list before copying from the source would lose gel a here.
  source = self;
  EXPECT_TRUE(source.mHasMemberGel(a.get()));
}

TEST(SpotQuanOperandTexts, ConfigOperandKeepsItsNameApart) {
  QuanConfigOperand config(3, 5);
  config.mSetName("group five");
  EXPECT_EQ(config.mGetName(), "group five");
  // The name set on a config operand is read through mGetName, and the m_name field stays empty.
  EXPECT_EQ(config.m_name, "");

  QuanConfigOperand copy(config);
  EXPECT_EQ(copy.mGetName(), "group five");
  config.mSetName("changed");
  EXPECT_EQ(copy.mGetName(), "group five");

  SpotQuanOperand plain(1, 77);
  plain.mSetName("gel 77");
  // Assigning a plain operand takes over its name as well, again without filling m_name.
  copy = plain;
  EXPECT_EQ(copy.m_id, 77);
  EXPECT_EQ(copy.mGetName(), "gel 77");
  EXPECT_EQ(copy.m_name, "");

  QuanConfigOperand other;
  other = config;
  EXPECT_EQ(other.mGetName(), "changed");
}

TEST_F(OperandExperiment, GelOperandsResolveByIdOnceEach) {
  // Member numbers start at 1, so the two gels with id 10 in the first experiment are members 1
  // and 3.
  MatchSet& first = mMake({{10, 1}, {11, 1}, {10, 2}});
  MatchSet& second = mMake({{10, 3}});
  SpotQuanOperand gels(1, 10);
  gels.mResolveMembers({&first, &second, &first});
  // The same id in two experiments gives both gels; the first experiment
  // listed twice adds nothing more.
  ASSERT_EQ(ids(gels).size(), 3u);
  EXPECT_EQ(gels.mGetMembers()->at(0), first.mGetGelSpots(1));
  EXPECT_EQ(gels.mGetMembers()->at(1), first.mGetGelSpots(3));
  EXPECT_EQ(gels.mGetMembers()->at(2), second.mGetGelSpots(1));
}

TEST_F(OperandExperiment, FirstResolutionIsKeptUntilCleared) {
  MatchSet& first = mMake({{10, 1}});
  MatchSet& second = mMake({{20, 1}, {21, 1}});
  SpotQuanOperand group(3, spot_quan_replicate_group_id(1));
  group.mResolveMembers({&first});
  // The list from the first call is still there, so this call changes nothing; a fresh resolution
  // would have given 20 and 21.
  group.mResolveMembers({&second});
  EXPECT_EQ(ids(group), (std::vector<int64_t>{10}));
  group.mClearMembers();
  group.mResolveMembers({&second});
  EXPECT_EQ(ids(group), (std::vector<int64_t>{20, 21}));
}

TEST_F(OperandExperiment, ReplicateGroupsAndWhatResolvesToNothing) {
  // Members 1, 3 and 4 are in group 7, the last of them unloaded. Member 5 has group 0, so the
  // empty result for the group 0 id below is not for want of a member with that number.
  MatchSet& set = mMake({{1, 7}, {2, 3}, {3, 7}, {4, 7, false}, {5, 0}});
  SpotQuanOperand group7(3, int64_t(0x00005245504D0007ull));
  group7.mResolveMembers({&set});
  // The unloaded member of group 7 adds no entry (never a null one).
  EXPECT_EQ(ids(group7), (std::vector<int64_t>{1, 3}));
  SpotQuanOperand group7b(4, int64_t(0x00005245504D0007ull));
  group7b.mResolveMembers({&set});
  EXPECT_EQ(ids(group7b), ids(group7));

  struct Case {
    int32_t kind;
    uint64_t id;
  } empty[] = {
      {3, 0x00005246504D0007ull},  // a sample id: no sample database holds it
      {3, 0x00005245504D0000ull},  // group 0
      {5, 1}, {6, 1}, {0, 1}, {9, 1}, {1, 99},
      {7, 0x3000000000000002ull},  // not a class id
  };
  for (const Case& c : empty) {
    SpotQuanOperand operand(c.kind, int64_t(c.id));
    operand.mResolveMembers({&set});
    // Finding nothing still leaves a list, an empty one. The assertion also guards the dereference
    // on the next line.
    ASSERT_TRUE(operand.mIsResolved()) << c.kind;
    EXPECT_TRUE(operand.mGetMembers()->empty()) << c.kind << " " << std::hex << c.id;
  }
}

TEST_F(OperandExperiment, SkippedMembersAreNotRead) {
  MatchSet& set = mMake({{1, 2}, {2, 2}});
  // Skipped members count from the end: with one of two skipped, gel 2 is left out although its
  // group matches.
  set.m_skippedMembers = 1;
  SpotQuanOperand group(3, spot_quan_replicate_group_id(2));
  group.mResolveMembers({&set});
  EXPECT_EQ(ids(group), (std::vector<int64_t>{1}));
}

}  // namespace
