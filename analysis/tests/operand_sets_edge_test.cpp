// The worked cases of the arbitrary, Boolean, matching and qualitative
// sets: the Boolean methods on small lists and the sets that use each
// other, SSP list lines and files, the presence rule of the qualitative
// kind, and the member counts of the matching kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/operand_sets.h"
#include "analysis/tests/analysis_fixture.h"
#include "testing/file_text.h"
#include "testing/plain_ssp_numbering.h"

namespace {

// Builds small experiments by hand and checks which master spots each kind of set selects, what
// its description says and which alerts it raises. The helpers create sets through the
// experiment's manager, and sets refer to other sets, gels and replicate groups by id, so ids are
// collected first and handed on. Changing a method or factor does not touch a set's spot list; the
// tests evaluate again before reading it. Where an alert is expected, its answer is queued before
// the call that raises it, and the shown texts are compared afterwards.
class OperandSetsEdgeTest : public AnalysisSetTest {
 protected:
  // Spots are added in the order given, and the set keeps that order, so a test can tell a picked
  // list from a sorted one.
  ArbitraryAnalysisSet& mPicked(MatchSet& set, const char* name, const std::vector<int32_t>& list) {
    ArbitraryAnalysisSet* made = manager(set).mCreateArbitrarySet();
    made->mSetName(name);
    for (int32_t spot : list) made->mAddSpot(spot);
    return *made;
  }
  // An operand that is refused fails the test here, so a later wrong spot list is not blamed on
  // the method. EXPECT is used because an ASSERT can only stand in a function returning void.
  BooleanAnalysisSet& mBoolean(MatchSet& set, const char* name, const std::vector<int64_t>& ids, int method) {
    BooleanAnalysisSet* made = manager(set).mCreateBooleanSet();
    made->mSetName(name);
    made->m_method = method;
    for (int64_t id : ids) EXPECT_TRUE(made->mAddOperandSet(id, nullptr));
    return *made;
  }
};

// ---------------------------------------------------------------------------
// Boolean sets.

TEST_F(OperandSetsEdgeTest, BooleanMethodsOnTwoSmallLists) {
  MatchSet& set = mExperiment(10);
  const int64_t a = mPicked(set, "A", {1, 2, 3}).m_setId, b = mPicked(set, "B", {2, 3, 4}).m_setId;
  // The name serves twice, as the name of the set and as the text expected from mGetMethodName.
  // With A = 1 2 3 and B = 2 3 4, the shared spots are 2 and 3, A alone leaves 1 and B alone
  // leaves 4. Method 7 is no Boolean method: it must select nothing and be called "<unknown>".
  struct Case {
    int method;
    const char* name;
    std::vector<int32_t> spots;
  } cases[] = {{BooleanAnalysisSet::BOOL_INTERSECTION, "Intersection", {2, 3}},
               {BooleanAnalysisSet::BOOL_NOT_A_BUT_B, "Not in A but in B", {4}},
               {BooleanAnalysisSet::BOOL_A_BUT_NOT_B, "In A but not B", {1}},
               {BooleanAnalysisSet::BOOL_UNION, "Union", {1, 2, 3, 4}},
               {BooleanAnalysisSet::BOOL_ONLY_A_OR_ONLY_B, "In only A or only B", {1, 4}},
               {7, "<unknown>", {}}};
  for (const Case& c : cases) {
    BooleanAnalysisSet& s = mBoolean(set, c.name, {a, b}, c.method);
    s.mEvaluate();
    EXPECT_EQ(spots(s), c.spots) << c.name;
    EXPECT_EQ(s.mGetMethodName(), c.name);
  }
}

TEST_F(OperandSetsEdgeTest, BooleanOverThreeSetsOnlyIntersectsOrUnites) {
  MatchSet& set = mExperiment(10);
  const int64_t a = mPicked(set, "A", {1, 2, 3}).m_setId, b = mPicked(set, "B", {2, 3, 4}).m_setId,
                c = mPicked(set, "C", {3, 8}).m_setId;
  // "A but not B" has a meaning for two operands only. With three, the operands do not resolve and
  // the evaluation leaves an empty list.
  BooleanAnalysisSet& s = mBoolean(set, "ABC", {a, b, c}, BooleanAnalysisSet::BOOL_A_BUT_NOT_B);
  EXPECT_FALSE(s.mResolveOperands(false));
  s.mEvaluate();
  EXPECT_TRUE(spots(s).empty());
  s.m_method = BooleanAnalysisSet::BOOL_UNION;
  s.mEvaluate();
  EXPECT_EQ(spots(s), (std::vector<int32_t>{1, 2, 3, 4, 8}));
  // Spot 3 is the only one in 1 2 3, in 2 3 4 and in 3 8. The same set is reused, so the
  // evaluation must also replace the five spots of the union.
  s.m_method = BooleanAnalysisSet::BOOL_INTERSECTION;
  s.mEvaluate();
  EXPECT_EQ(spots(s), (std::vector<int32_t>{3}));

  // A deleted operand empties the set and names nothing.
  manager(set).mDeleteSet(manager(set).mFindSetById(b, false), false);
  // A and C still share spot 3, so an empty result shows that the deleted operand is not simply
  // passed over. Its id stays in the operand list, which is why the description keeps three
  // operand lines.
  s.mEvaluate();
  EXPECT_TRUE(spots(s).empty());
  std::vector<std::string> lines;
  s.mGetDescriptionText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Name: ABC", "Type: Boolean Analysis Set", "Method: Intersection",
                                             "Operand A: A", "Operand B: <unknown>", "Operand C: C"}));
}

// A set may not take as operand a set that uses it, directly or through
// other sets: the two would wait for each other for ever.
TEST_F(OperandSetsEdgeTest, BooleanRefusesSetsThatUseIt) {
  MatchSet& set = mExperiment(10);
  const int64_t a = mPicked(set, "A", {1, 2, 3}).m_setId, b = mPicked(set, "B", {2, 3, 4}).m_setId;
  // P uses A, Q uses P and B, and R uses B and Q. R therefore uses P only by way of Q, which makes
  // it the indirect case below.
  BooleanAnalysisSet& p = mBoolean(set, "P", {a}, BooleanAnalysisSet::BOOL_UNION);
  BooleanAnalysisSet& q = mBoolean(set, "Q", {p.m_setId, b}, BooleanAnalysisSet::BOOL_UNION);
  BooleanAnalysisSet& r = mBoolean(set, "R", {b, q.m_setId}, BooleanAnalysisSet::BOOL_UNION);
  // The four refusals in turn: P itself, an operand P already has, a set that uses P directly, and
  // one that uses it through another set.
  struct Case {
    int64_t id;
    const char* alert;
  } cases[] = {{p.m_setId, "This analysis set is the current set."},
               {a, "This analysis set is already selected."},
               {q.m_setId, "This analysis set uses the current set."},
               {r.m_setId, "This analysis set uses the current set."}};
  for (const Case& c : cases) {
    // Clearing the shown alerts first lets the comparison below demand exactly one alert from this
    // case.
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    EXPECT_FALSE(p.mAddOperandSet(c.id, nullptr));
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{c.alert});
  }
  // A refusal must leave the operand list as it was, with no partly added id.
  EXPECT_EQ(p.mGetOperandIds(), std::vector<int64_t>{a});
  // A set that does not use P is taken, and the sets evaluate in order.
  EXPECT_TRUE(p.mAddOperandSet(b, nullptr));
  // Spot 1 reaches R only through A, P and Q. If R were worked out before Q, or Q before P, it
  // would be missing from R's list.
  manager(set).mEvaluateAll();
  EXPECT_EQ(spots(p), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(spots(r), (std::vector<int32_t>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------
// SSP lists.

TEST(SspListLine, NumbersOfLines) {
  const std::string longLine(300, '7');
  struct Case {
    std::string line;
    int32_t ssp;
  } cases[] = {{"1203\n", 12003},   {"12345\r\n", 12345}, {"17", 17},        {"123", 1023},
               {"7", 7},            {"1234567", -1},      {"12045", -1},     {"SSP 2305 x", 23005},
               {"no digit", -1},    {"", -1},             {longLine, -1},    {"99999999999999999999999", -1},
               {"0000", 0},         {"-12", 12}};
  for (const Case& c : cases) EXPECT_EQ(aset_ssp_of_line(c.line), c.ssp) << '"' << c.line << '"';
}

// Adds a master with known SSP numbers and list files on disk, so an import can be followed from
// the text of a line to the index of a spot.
class SspImportTest : public OperandSetsEdgeTest {
 protected:
  // A master whose spot i carries SSP numbers[i].
  MatchSet& mNumbered(const std::vector<int32_t>& numbers) {
    MatchSet& set = mExperiment(int(numbers.size()));
    plain_ssp_numbers(*set.mGetGelSpots(0), numbers);
    return set;
  }
  std::string mFile(const std::string& text) {
    // The counter gives each list a file of its own, list1.txt, list2.txt and so on, so no case
    // can read the text of an earlier one.
    const std::string path = scratch_.path("list" + std::to_string(++files_) + ".txt");
    EXPECT_TRUE(write_file_text(path, text));
    return path;
  }
  int files_ = 0;
};

TEST_F(SspImportTest, ListsImportOrSayWhichLinesFailed) {
  MatchSet& set = mNumbered({12003, 12345, 17, 1023, 40005, 23105});
  const std::string tooLong = std::string(300, '1');
  std::string thirteen;
  // These give 91000 to 91012, none of them a number on the master. One more than the alert lists:
  // twelve lines are shown and "..." stands for the rest.
  for (int i = 0; i < 13; ++i) thirteen += "9" + std::to_string(1000 + i) + "\n";
  std::string twelveListed;
  for (int i = 0; i < 12; ++i) twelveListed += "- 9" + std::to_string(1000 + i) + "\n";
  // The cases share one set and depend on their order. "One spot" leaves the list at 4, and the
  // failing cases after it expect to find that 4 untouched, even where another line of the file is
  // valid: one bad line refuses the whole file. A number given twice is counted once, and an empty
  // line at the end is no error, although aset_ssp_of_line returns -1 for an empty text.
  struct Case {
    const char* what;
    std::string text;
    bool imported;
    std::vector<int32_t> spots;  // the list after the import
    std::string alert;
  } cases[] = {
      {"four, five and widened digits", "1203\n12345\n17\n", true, {0, 1, 2}, "Imported 3 spots"},
      {"CRLF and an empty last line", "123\r\n1203\r\n1203\r\n\r\n", true, {0, 3}, "Imported 2 spots"},
      {"one spot", "4005\n", true, {4}, "Imported 1 spot"},
      {"a line that names no spot", "1203\n55555\n", false, {4}, "Unable to import this file.\nInvailid SSP entries found:\n- 55555\n"},
      {"seven digits", "1234567\n17\n", false, {4}, "Unable to import this file.\nInvailid SSP entries found:\n- 1234567\n"},
      {"a line of 300 characters", tooLong + "\n17\n", false, {4},
       "Unable to import this file.\nInvailid SSP entries found:\n- " + tooLong.substr(0, kSspListLineChars) + "\n"},
      {"13 invalid lines", thirteen, false, {4}, "Unable to import this file.\nInvailid SSP entries found:\n" + twelveListed + "...\n"},
      // The lines are shown as the program's texts, whichever encoding
      // the list was written in.
      {"a UTF-8 name", "M\xC3\xBCller\n1203\n", false, {4}, "Unable to import this file.\nInvailid SSP entries found:\n- M\xFCller\n"},
      {"a Windows-1252 name", "M\xFCller\n", false, {4}, "Unable to import this file.\nInvailid SSP entries found:\n- M\xFCller\n"},
      {"a character the texts cannot hold", "1203\r\n\xCE\xB2 17\r\n", false, {4},
       "Unable to import this file.\nLine 2 holds the character U+03B2, which the program cannot keep."},
  };
  ArbitraryAnalysisSet& s = mPicked(set, "Imported", {});
  for (const Case& c : cases) {
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    // The path is read, while the second argument is the name the user sees. The files are really
    // list1.txt and onwards, yet the description checked after the loop says 'list.txt'.
    EXPECT_EQ(s.mImportSspFile(mFile(c.text), "list.txt", nullptr), c.imported) << c.what;
    EXPECT_EQ(spots(s), c.spots) << c.what;
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{c.alert}) << c.what;
  }
  EXPECT_EQ(s.mGetDescription(), "Imported 'list.txt'");

  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  // For a file that cannot be opened the alert gives the full path, not the short name.
  const std::string missing = scratch_.path("none.txt");
  EXPECT_FALSE(s.mImportSspFile(missing, "none.txt", nullptr));
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Unable to open import file.\n" + missing});
}

TEST_F(SspImportTest, AMasterWithoutNumberingMatchesNoLine) {
  MatchSet& set = mExperiment(4);
  // The set starts with spot 2 so that the failed import can be seen to keep the old list instead
  // of emptying it.
  ArbitraryAnalysisSet& s = mPicked(set, "Imported", {2});
  alert_answers::answer_next(0);
  EXPECT_FALSE(s.mImportSspFile(mFile("1203\n"), "list.txt", nullptr));
  EXPECT_EQ(spots(s), std::vector<int32_t>{2});
  // The shown alerts are not cleared in this test, so only the last one is compared.
  EXPECT_EQ(alert_answers::shown().back(), "Unable to import this file.\nInvailid SSP entries found:\n- 1203\n");
}

// ---------------------------------------------------------------------------
// Qualitative sets.

class QualitativeEdgeTest : public OperandSetsEdgeTest {
 protected:
  // Members of the given quantities (a negative one: unmatched) and group,
  // with background 1 each.
  MatchSet& mMembers(const std::vector<std::vector<float>>& values, const std::vector<int>& groups) {
    // The first row sets the number of spots for the master and all members. Rows must not be
    // empty or shorter than the first, and groups needs an entry for each row, because both are
    // indexed without a check.
    const int n = int(values.front().size());
    MatchSet& set = mExperiment(n);
    for (std::size_t k = 0; k < values.size(); ++k) {
      GelSpotsPtr gel(gsp_create());
      EXPECT_GE(gel->mAllocSpotArrays(n, 0), 0);
      gel->totspots = int16_t(n);
      // Gel operands find their member by this id, so it must differ between gels, also between
      // those of two experiments made in one test.
      gel->m_gspId = ++lastId_;
      // With a background of 1 a spot's quantity is also its fold over background: 10.0 is
      // tenfold.
      gel->gel->min_detect_spot = 1.0f;
      std::vector<std::pair<int, int>> pairs;
      for (int i = 0; i < n; ++i) {
        gel->set[i] = GSP_VALID;
        // An unmatched spot still exists on the gel as a valid spot of quantity 0; what makes it
        // missing is that it gets no pair.
        gel->bstdpm[i] = std::max(values[k][std::size_t(i)], 0.0f);
        if (values[k][std::size_t(i)] >= 0) pairs.push_back({i, i});
      }
      // The fixture's list takes over the gel before the experiment is given a plain pointer to
      // it, so the gel lives on after this function returns.
      gels_.push_back(std::move(gel));
      const int number = mAddMember(set, gels_.back().get(), pairs);
      set.mFindMember(number)->m_replGroup = int16_t(groups[k]);
    }
    return set;
  }
  // The operand type has to be given to the set and to both operands. The operand names are fixed
  // texts for the description, whatever the ids refer to. The factor is left at its default, which
  // the replicate group test reads back as 10.
  QualitativeAnalysisSet& mQualit(MatchSet& set, int32_t type, int64_t a, int64_t b, int method) {
    QualitativeAnalysisSet* s = manager(set).mCreateQualitativeSet();
    s->mSetName("Q");
    s->mSetOperandType(type);
    s->m_operandA.m_kind = s->m_operandB.m_kind = type;
    s->m_operandA.m_id = a;
    s->m_operandB.m_id = b;
    s->m_operandA.mSetName("Control");
    s->m_operandB.mSetName("Treated");
    s->m_method = method;
    return *s;
  }
};

TEST_F(QualitativeEdgeTest, GelOperandsAtTheFold) {
  // Spot 0 is 10 x background in A and missing from B; spot 1 is just
  // under; spot 2 is missing from both; spot 3 is only in B.
  MatchSet& set = mMembers({{10.0f, 9.99f, -1, -1}, {-1, -1, -1, 40.0f}}, {0, 0});
  const int64_t a = set.mGetGelSpots(1)->m_gspId, b = set.mGetGelSpots(2)->m_gspId;
  QualitativeAnalysisSet& s = mQualit(set, SpotQuanTypes::SQ_OPERAND_GELS, a, b, QualitativeAnalysisSet::QUALIT_ON_IN_A);
  // The limit itself counts as present: spot 0 at 10.0 over a background of 1 is taken, spot 1 at
  // 9.99 is not.
  s.m_qualitFactor = 10.0f;
  s.mEvaluate();
  EXPECT_EQ(spots(s), std::vector<int32_t>{0});
  s.m_method = QualitativeAnalysisSet::QUALIT_ON_IN_B;
  s.mEvaluate();
  EXPECT_EQ(spots(s), std::vector<int32_t>{3});
  // With missing spots estimated a gel operand never counts as present.
  s.m_estimateMissing = 1;
  s.mEvaluate();
  EXPECT_TRUE(spots(s).empty());
  // Method 5 is not a qualitative method. Estimation is switched off again with it, because it
  // alone would already empty the list and hide what the method does.
  s.m_method = 5;
  s.m_estimateMissing = 0;
  s.mEvaluate();
  EXPECT_TRUE(spots(s).empty());
  EXPECT_EQ(s.mGetMethodName(), "<unknown>");
  std::vector<std::string> lines;
  s.m_method = QualitativeAnalysisSet::QUALIT_ON_IN_B;
  s.m_qualitFactor = 2.5f;
  s.mGetDescriptionText(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Name: Q", "Type: Qualitative Analysis Set", "Compare: Gels",
                                             "Operand A: Control", "Operand B: Treated", "Method: On in B",
                                             "Min. fold over background: 2.5"}));
}

TEST_F(QualitativeEdgeTest, PresenceRuleOfReplicateGroups) {
  // Groups of four: B (group 2) lacks every spot; A holds spot 0 in all
  // four gels, spot 1 in three, spot 2 in two.
  MatchSet& set = mMembers({{50, 50, 50}, {50, 50, -1}, {50, 50, 50}, {50, -1, -1},
                            {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}},
                           {1, 1, 1, 1, 2, 2, 2, 2});
  QualitativeAnalysisSet& s = mQualit(set, SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(1),
                                      spot_quan_replicate_group_id(2), QualitativeAnalysisSet::QUALIT_ON_IN_A);
  // All values are 50 times the background, so only the number of gels decides. With missing spots
  // estimated, three gels of four are enough and two are not; without, all four must hold the
  // spot.
  struct Case {
    int estimateMissing;
    std::vector<int32_t> spots;
  } cases[] = {{1, {0, 1}}, {0, {0}}};
  for (const Case& c : cases) {
    s.m_estimateMissing = uint8_t(c.estimateMissing);
    s.mEvaluate();
    EXPECT_EQ(spots(s), c.spots) << "estimate missing " << c.estimateMissing;
  }
  // The last case left estimation off, hence "off" in the text. For replicate groups the two
  // estimate lines come before "Compare"; the description for gel operands above has none.
  std::vector<std::string> lines;
  s.mGetDescriptionText(lines);
  EXPECT_EQ(lines[2], "Estimate missing spots: off");
  EXPECT_EQ(lines[3], "Estimate saturated spots: off");
  EXPECT_EQ(lines[4], "Compare: Replicate Gels");
  EXPECT_EQ(lines.back(), "Min. fold over background: 10");
}

// An experiment over two gel-level experiments gives a table of two rows
// per spot: a qualitative set selects nothing there.
TEST_F(QualitativeEdgeTest, NothingInAHigherLevelExperiment) {
  std::vector<MatchSet*> children;
  // In each child spot 0 is present in group 1 only and spot 1 in both groups, so "on in A" must
  // select spot 0 alone.
  for (int c = 0; c < 2; ++c) children.push_back(&mMembers({{50, 50}, {-1, 50}}, {1, 2}));
  for (MatchSet* child : children) {
    QualitativeAnalysisSet& below = mQualit(*child, SpotQuanTypes::SQ_OPERAND_REPLICATES,
                                            spot_quan_replicate_group_id(1), spot_quan_replicate_group_id(2),
                                            QualitativeAnalysisSet::QUALIT_ON_IN_A);
    // Shows that the same kind of set does select a spot in the children, so the empty list of the
    // parent cannot come from the data.
    below.mEvaluate();
    ASSERT_EQ(spots(below), std::vector<int32_t>{0}) << "each experiment below selects spot 0";
  }
  MatchSet& parent = mExperiment(2);
  parent.m_treelevel = 2;
  // A member of the parent is a child's master gel, passed together with the child experiment it
  // belongs to.
  for (MatchSet* child : children) mAddMember(parent, child->mGetGelSpots(0), {{0, 0}, {1, 1}}, child);
  QualitativeAnalysisSet& above = mQualit(parent, SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(1),
                                          spot_quan_replicate_group_id(2), QualitativeAnalysisSet::QUALIT_ON_IN_A);
  // The operands must resolve first; otherwise the empty list below would only show that they were
  // not found.
  ASSERT_TRUE(above.mResolveOperands(false));
  above.mEvaluate();
  EXPECT_TRUE(spots(above).empty());
}

// ---------------------------------------------------------------------------
// Matching and arbitrary sets.

TEST_F(OperandSetsEdgeTest, MatchingCountsOfFiveMembers) {
  // Spot k is matched in the first k members (spot 5: in all five, spot 1
  // only in member 1); spot 6 only in member 2; spot 7 is not valid on the master.
  MatchSet& set = mExperiment(8);
  // Every member still pairs spot 7, so its absence from all results is due to the master alone.
  set.mGetGelSpots(0)->set[7] = 0;
  for (int m = 1; m <= 5; ++m) {
    std::vector<std::pair<int, int>> pairs;
    // Member m matches the spots from m to 5: member 1 has 1 to 5 and member 5 only spot 5. Spot 0
    // is never paired.
    for (int spot = 0; spot <= 5; ++spot)
      if (spot >= m) pairs.push_back({spot, spot});
    if (m == 2) pairs.push_back({6, 6});
    pairs.push_back({7, 7});
    mAddMember(set, mGel(8), pairs);
  }
  MatchingAnalysisSet& s = mAdd<MatchingAnalysisSet>(set);
  // n is the number of members a spot may be missing from. At 0 this equals "in every member". At
  // 4 of five members one match is enough, so spots 1 and 6 come in and spot 0, missing from all
  // five, stays out. A limit of 7 would let spot 0 in if it were taken literally.
  struct Case {
    int method, n;
    std::vector<int32_t> spots;
  } cases[] = {{MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER, 0, {5}},
               {MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST, 0, {5}},
               {MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST, 4, {1, 2, 3, 4, 5, 6}},
               {MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST, 7, {1, 2, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    s.m_method = c.method;
    s.m_unMatchCount = c.n;
    s.mEvaluate();
    EXPECT_EQ(spots(s), c.spots) << c.method << " " << c.n;
  }
  // The evaluation lowered the 7 of the last case to 4, one less than the number of members, and
  // wrote it back into the set.
  EXPECT_EQ(s.m_unMatchCount, 4);
  s.m_method = MatchingAnalysisSet::MATCH_UNIQUE_TO_MEMBER;
  s.m_operand.m_kind = SpotQuanTypes::SQ_OPERAND_GELS;
  for (int m = 1; m <= 5; ++m) {
    s.m_operand.m_id = set.mGetGelSpots(m)->m_gspId;
    // The one operand is pointed at each member in turn, so what it held for the previous id is
    // cleared before the evaluation.
    s.m_operand.mClearMembers();
    s.mEvaluate();
    // Spots 2 to 5 are shared by at least members 1 and 2, which leaves spot 1 to member 1, spot 6
    // to member 2 and nothing to the others.
    const std::vector<int32_t> unique = m == 1 ? std::vector<int32_t>{1} : m == 2 ? std::vector<int32_t>{6} : std::vector<int32_t>{};
    EXPECT_EQ(spots(s), unique) << "member " << m;
  }
}

TEST_F(OperandSetsEdgeTest, WithoutMembersEveryValidSpotIsMatchedEverywhere) {
  MatchSet& set = mExperiment(4);
  set.mGetGelSpots(0)->set[2] = 0;
  MatchingAnalysisSet& s = mAdd<MatchingAnalysisSet>(set);
  // With no member there is none a spot could be missing from, so the condition holds for all
  // spots but the invalid spot 2.
  s.m_method = MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER;
  s.mEvaluate();
  EXPECT_EQ(spots(s), (std::vector<int32_t>{0, 1, 3}));
}

TEST_F(OperandSetsEdgeTest, SaturatedSpotsAreListedOnce) {
  MatchSet& set = mExperiment(4);
  for (int m = 0; m < 3; ++m) {
    GelSpots* gel = mGel(4);
    // Spot 1 is saturated in all three gels and spot 3 in the last one only: one gel is enough,
    // and three do not list a spot three times.
    gel->set[1] |= GSP_SATURATED;
    if (m == 2) gel->set[3] |= GSP_SATURATED;
    mAddMember(set, gel, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  }
  ArbitraryAnalysisSet& s = mAdd<ArbitraryAnalysisSet>(set);
  s.m_method = ArbitraryAnalysisSet::ARBIT_SATURATED;
  s.mEvaluate();
  EXPECT_EQ(spots(s), (std::vector<int32_t>{1, 3}));
  // Picked spots that are no longer master spots in use go at the next
  // evaluation.
  s.m_method = ArbitraryAnalysisSet::ARBIT_NO_SPOTS;
  // The new spot goes behind the evaluated ones, giving 1 3 0. Taking spot 3 out of use then
  // leaves 1 0: the order of adding is kept, not sorted.
  s.mAddSpot(0);
  set.mGetGelSpots(0)->set[3] = 0;
  s.mEvaluate();
  EXPECT_EQ(spots(s), (std::vector<int32_t>{1, 0}));
}

}  // namespace
