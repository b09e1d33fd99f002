// The analysis sets of older experiments, one ".ust" text file per set in
// the data directory: files written here for every set type, operator and
// operand type become sets whose fields the table below lists; spot lines
// by SSP number and by index (a negative and an out-of-range index passed
// over), comments, long lines and every line end; the
// gel names of the operands; and a file that cannot be read among others
// that can.
#include "analysis/legacy_set_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "analysis/tests/analysis_fixture.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "quantities/spot_quantity_operand.h"
#include "testing/file_text.h"

namespace {

class LegacySetFiles : public AnalysisSetTest {
 protected:
  // A master of 60 spots (spot 12 has SSP 12003, spot 30 SSP 23105) and
  // members liver, liver (second of the name), kidney and gel-7, in
  // replicate groups 1 "Control" and 2 "Treated".
  MatchSet& mLegacyExperiment() {
    MatchSet& set = mExperiment(kMasterSpots);
    set.m_dataDirectory = dir_.root();
    GelSpots* master = set.mGetGelSpots(0);
    master->sspnum[12] = 12003;
    master->sspnum[30] = 23105;
    const char* names[] = {"liver", "liver", "kidney", "gel-7"};
    for (int i = 0; i < 4; ++i) {
      GelSpots* gel = mGel(kMasterSpots);
      std::snprintf(gel->name, sizeof gel->name, "%s", names[i]);
      gel->mset_seq_num = int8_t(i == 1 ? 2 : 1);
      mAddMember(set, gel, {{0, 0}});
    }
    for (const char* group : {"Control", "Treated"}) {
      MatchSetGroup* g = set.mAddGroup();
      std::snprintf(g->m_name, sizeof g->m_name, "%s", group);
    }
    return set;
  }
  void mWrite(const std::string& name, const std::string& text) {
    ASSERT_TRUE(write_file_text(dir_.path(name), text)) << name;
  }

  // A set as one line of the table: kind, operand type, method, operands
  // (gels as gelN by member, groups as grpN), the kind's factors, spots.
  std::string mSummary(MatchSet& set, const AnalysisSet& s) const {
    auto operand = [&set](const AnalysisSetOperand& o) {
      std::string id = std::to_string(o.m_id);
      for (int m = 1; m <= set.mUsedMemberCount(); ++m)
        if (o.m_kind == SpotQuanTypes::SQ_OPERAND_GELS && o.m_id == set.mGetMemberGspId(m)) id = "gel" + std::to_string(m);
      if (o.m_kind == SpotQuanTypes::SQ_OPERAND_REPLICATES && spot_quan_is_replicate_group_id(o.m_id))
        id = "grp" + std::to_string(spot_quan_replicate_group_of_id(o.m_id));
      return std::to_string(o.m_kind) + ":" + id + ":" + o.mGetName();
    };
    char text[512];
    std::string out = s.mGetName() + "|";
    static const std::map<int32_t, const char*> kinds = {{ASET_ARBITRARY, "Arbitrary"},
                                                         {ASET_BOOLEAN, "Boolean"},
                                                         {ASET_MATCHING, "Matching"},
                                                         {ASET_QUALITATIVE, "Qualitative"},
                                                         {ASET_QUANTITATIVE, "Quantitative"},
                                                         {ASET_STATISTICAL, "Statistical"}};
    out += kinds.count(s.m_setType) ? kinds.at(s.m_setType) : "?";
    out += "|oprnd " + std::to_string(s.m_oprndType);
    if (auto* q = dynamic_cast<const QuantitativeAnalysisSet*>(&s)) {
      std::snprintf(text, sizeof text, "|m%d|%s|%s|up %g low %g|est %d/%d", q->m_method, operand(q->m_operandA).c_str(),
                    operand(q->m_operandB).c_str(), double(q->m_upperFactor), double(q->m_lowerFactor),
                    q->m_estimateMissing, q->m_estimateSaturated);
    } else if (auto* l = dynamic_cast<const QualitativeAnalysisSet*>(&s)) {
      std::snprintf(text, sizeof text, "|m%d|%s|%s|qualit %g|est %d/%d", l->m_method, operand(l->m_operandA).c_str(),
                    operand(l->m_operandB).c_str(), double(l->m_qualitFactor), l->m_estimateMissing,
                    l->m_estimateSaturated);
    } else if (auto* t = dynamic_cast<const StatisticalAnalysisSet*>(&s)) {
      std::snprintf(text, sizeof text, "|m%d|%s|%s|log %d signif %d|est %d/%d", t->m_method,
                    operand(t->m_operandA).c_str(), operand(t->m_operandB).c_str(), t->m_transform, t->m_significance,
                    t->m_estimateMissing, t->m_estimateSaturated);
    } else if (auto* a = dynamic_cast<const ArbitraryAnalysisSet*>(&s)) {
      std::snprintf(text, sizeof text, "|m%d|%s", a->m_method, operand(a->m_operand).c_str());
    } else if (auto* m = dynamic_cast<const MatchingAnalysisSet*>(&s)) {
      std::snprintf(text, sizeof text, "|m%d|%s", m->m_method, operand(m->m_operand).c_str());
    } else if (auto* b = dynamic_cast<const BooleanAnalysisSet*>(&s)) {
      std::string ids;
      for (int64_t id : b->mGetOperandIds()) {
        const AnalysisSet* o = manager(set).mFindSetById(id, false);
        ids += " " + (o ? o->mGetName() : std::to_string(id));
      }
      std::snprintf(text, sizeof text, "|m%d|sets%s", b->m_method, ids.c_str());
    }
    out += text;
    out += "|spots";
    for (int32_t spot : spots(s)) out += " " + std::to_string(spot);
    if (!s.mGetDescription().empty()) out += "|" + s.mGetDescription();
    return out;
  }

  std::vector<std::string> mSummaries(MatchSet& set) const {
    std::vector<std::string> out;
    for (int i = 0; i < manager(set).mGetSetCount(); ++i) out.push_back(mSummary(set, *manager(set).mGetSet(i)));
    return out;
  }

  static constexpr int kMasterSpots = 60;
  TempDir dir_{"legacy-sets"};
};

}  // namespace

// Every set type, operator and operand type of the older files, and the
// set each becomes. The quantitative operators are converted as the older
// program did: its files held the ratio A over B, so "> upper" becomes a
// lower limit on B and "< lower" an upper one.
TEST_F(LegacySetFiles, EveryKindOfOlderFileBecomesItsSet) {
  MatchSet& set = mLegacyExperiment();
  const std::string gels = "operand type = gels\nleft operand = liver\nright operand = liver (2)\n";
  const std::string folds = "fold bounds = -2 3\n";
  const std::string quan = "quan factors = 1.5 2.5 3 4 5 6\n";
  struct File {
    const char* name;
    std::string text;
  };
  const std::vector<File> files = {
      {"q1 above.ust", "set type = Quantitative\n" + gels + "operator = > upper\n" + folds},
      {"q2 below.ust", "set type = Quantitative\n" + gels + "operator = < lower\n" + folds},
      {"q3 between.ust", "set type = Quantitative\n" + gels + "operator = > lower and < upper\nbound factors = 0.5 4\n"},
      {"q4 outside.ust", "set type = Quantitative\n" + gels + "operator = < lower and > upper\n" + folds},
      {"q5 increased.ust", "set type = Quantitative\n" + gels + "operator = increased\n" + quan},
      {"q6 decreased.ust", "set type = Quantitative\n" + gels + "operator = decreased\n" + quan},
      {"q7 changed.ust", "set type = Quantitative\n" + gels + "operator = changed\n" + quan},
      {"q8 conserved.ust", "set type = Quantitative\n" + gels + "operator = conserved\n" + quan},
      // No operator: the larger fold is the upper factor; an operand type
      // of sets compares gels.
      {"q9 none.ust", "set type = Quantitative\noperand type = sets\noperator = none\nfold bounds = 0.5 -4\n"},
      {"r1 on.ust", "set type = Qualitative\noperand type = grps\nleft operand = 1\nright operand = 2\n"
                    "operator = ON\nqualit chg factor = 15\n"},
      {"r2 off.ust", "set type = qualitative\noperand type = gels\nleft operand = kidney\nright operand = spleen\n"
                     "operator = OFF\n"},
      {"r3 odd.ust", "set type = Qualitative\noperator = AND\n"},
      {"a1 picked.ust", "set type = Arbitrary\noperator = no spots\ndescription = spots picked by hand\n"
                        "* the spots, by index and by SSP number\n57;\n1203:\n23105:\n12999:\n57;\n999;\n-5;\n0;\n1203:4;\n"},
      {"a2 all.ust", "set type = Arbitrary\noperator = all spots\nleft operand = kidney\n"},
      {"a3 saturated.ust", "set type = Arbitrary\noperator = saturated spots\n"},
      {"a4 none.ust", "set type = Arbitrary\noperator = OR\n"},
      {"m1 matched.ust", "set type = Arbitrary\noperator = matched spots\n"},
      {"m2 unique.ust", "set type = Arbitrary\noperator = unique spots\nleft operand = gel-7\n"},
      {"m3 unmatched.ust", "set type = Arbitrary\noperator = unmatched spots\n"},
      {"b1 nor.ust", "set type = boolean\noperator = NOR\nleft operand = a1 picked\nright operand = M1 MATCHED\n"},
      {"b2 or.ust", "set type = Boolean\noperator = OR\nleft operand = a2 all\nright operand = no such set\n"},
      {"b3 not and.ust", "set type = Boolean\noperator = NOT AND\nleft operand = b1 nor\nright operand = a1 picked\n"},
      {"b4 and not.ust", "set type = Boolean\noperator = AND NOT\n"},
      {"b5 xor.ust", "set type = Boolean\noperator = XOR\n"},
      {"b6 or not.ust", "set type = Boolean\noperator = OR NOT\n"},
      {"b7 none.ust", "set type = Boolean\noperator = all spots\n"},
      {"s1 t.ust", "set type = Statistic\noperand type = gels\nleft operand = 1\nright operand = 2\n"
                   "operator = student-t test\nconf level = 99\n"},
      {"s2 log t.ust", "set type = Statistic\nleft operand = 2\nright operand = 1\noperator = log student-t test\n"},
      {"s3 mw.ust", "set type = Statistic\noperator = mann-whitney test\n"},
      {"s4 none.ust", "set type = Statistic\noperator = ON\n"},
      // Types that make no set, and one that is in no table.
      {"x1 annotation.ust", "set type = Annotation\n57;\n"},
      {"x2 transferred.ust", "set type = Transferred\n"},
      {"x3 odd.ust", "set type = Clustering\nleft operand = kidney\nright operand = liver-2\noperator = increased\n"},
  };
  for (const File& f : files) mWrite(f.name, f.text);
  std::string error;
  EXPECT_EQ(analysis_set_import_legacy(manager(set), error), 0);
  EXPECT_EQ(error, "");
  const std::string liver = "1:gel1:liver|1:gel2:liver";
  const std::vector<std::string> expected = {
      "a1 picked|Arbitrary|oprnd 1|m0|1:-1:|spots 57 12 30 0 4|spots picked by hand",
      "a2 all|Arbitrary|oprnd 1|m1|1:gel3:kidney|spots",
      "a3 saturated|Arbitrary|oprnd 1|m3|1:-1:|spots",
      "a4 none|Arbitrary|oprnd 1|m0|1:-1:|spots",
      "b1 nor|Boolean|oprnd 5|m0|sets a1 picked m1 matched|spots",
      "b2 or|Boolean|oprnd 5|m3|sets a2 all|spots",
      "b3 not and|Boolean|oprnd 5|m1|sets b1 nor a1 picked|spots",
      "b4 and not|Boolean|oprnd 5|m2|sets|spots",
      "b5 xor|Boolean|oprnd 5|m4|sets|spots",
      "b6 or not|Boolean|oprnd 5|m0|sets|spots",
      "b7 none|Boolean|oprnd 5|m3|sets|spots",
      "m1 matched|Matching|oprnd 1|m1|1:-1:|spots",
      "m2 unique|Matching|oprnd 1|m2|1:gel4:gel-7|spots",
      "m3 unmatched|Matching|oprnd 1|m3|1:-1:|spots",
      "q1 above|Quantitative|oprnd 1|m2|" + liver + "|up 2 low 0.333333|est 0/1|spots",
      "q2 below|Quantitative|oprnd 1|m1|" + liver + "|up 2 low 2|est 0/1|spots",
      "q3 between|Quantitative|oprnd 1|m3|" + liver + "|up 0.25 low 2|est 0/1|spots",
      "q4 outside|Quantitative|oprnd 1|m4|" + liver + "|up 2 low 0.333333|est 0/1|spots",
      "q5 increased|Quantitative|oprnd 1|m1|" + liver + "|up 1.5 low 2|est 0/1|spots",
      "q6 decreased|Quantitative|oprnd 1|m2|" + liver + "|up 2 low 0.4|est 0/1|spots",
      "q7 changed|Quantitative|oprnd 1|m4|" + liver + "|up 3 low 0.25|est 0/1|spots",
      "q8 conserved|Quantitative|oprnd 1|m3|" + liver + "|up 5 low 0.166667|est 0/1|spots",
      "q9 none|Quantitative|oprnd 1|m1|1:-1:|1:-1:|up 1 low 2|est 0/1|spots",
      "r1 on|Qualitative|oprnd 3|m1|3:grp1:Control|3:grp2:Treated|qualit 15|est 0/1|spots",
      "r2 off|Qualitative|oprnd 1|m0|1:gel3:kidney|1:-1:spleen|qualit 20|est 0/1|spots",
      "r3 odd|Qualitative|oprnd 1|m1|1:-1:|1:-1:|qualit 20|est 0/1|spots",
      "s1 t|Statistical|oprnd 3|m1|3:grp1:Control|3:grp2:Treated|log 0 signif 1|est 0/1|spots",
      "s2 log t|Statistical|oprnd 3|m1|3:grp2:Treated|3:grp1:Control|log 1 signif 1|est 0/1|spots",
      "s3 mw|Statistical|oprnd 3|m2|3:grp0:Unknown|3:grp0:Unknown|log 0 signif 1|est 0/1|spots",
      "s4 none|Statistical|oprnd 3|m1|3:grp0:Unknown|3:grp0:Unknown|log 0 signif 1|est 0/1|spots",
      "x3 odd|Quantitative|oprnd 1|m1|1:gel3:kidney|1:gel2:liver|up 2 low 2|est 0/1|spots",
  };
  std::vector<std::string> made = mSummaries(set);
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, expected);
  // The sets are read, not edited: nothing is marked for the next save.
  for (int i = 0; i < manager(set).mGetSetCount(); ++i) {
    EXPECT_FALSE(manager(set).mGetSet(i)->m_loading);
    EXPECT_FALSE(manager(set).mGetSet(i)->mIsModified());
  }
  EXPECT_FALSE(manager(set).mIsModified());
}

// The fields of one record: what the key lines set, with the older files'
// letter cases, long lines read in pieces (the rest of a line is passed
// over, never taken for a line of its own) and every line end.
TEST_F(LegacySetFiles, KeyLinesLongLinesAndLineEnds) {
  MatchSet& set = mLegacyExperiment();
  GelSpots& master = *set.mGetGelSpots(0);
  struct Case {
    std::vector<std::string> lines;
    int16_t setType, operandType, op;
    float low, high;
    std::string description;
  };
  const std::string long_text(150, 'd');
  for (const Case& c : {
           Case{{"SET TYPE = BOOLEAN", "Operator = nor  "}, LEGACY_BOOLEAN, LEGACY_GELS, LEGACY_OP_NOR, 0, 0, ""},
           Case{{"set type = Clustering", "operand type = rows"}, LEGACY_QUANTITATIVE, LEGACY_GELS, 0, 0, 0, ""},
           Case{{"fold bounds = -2 3"}, 0, 0, 0, 0.5f, 3, ""},
           Case{{"fold bounds = 0.5 -1"}, 0, 0, 0, 1, 1, ""},
           Case{{"fold bounds = 7"}, 0, 0, 0, 7, 0, ""},
           Case{{"bound factors = -2 0.25"}, 0, 0, 0, -2, 0.25f, ""},
           Case{{"description = " + long_text}, 0, 0, 0, 0, 0, std::string(kLegacyDescriptionChars, 'd')},
           Case{{"conf level = 95", "normalization type = total", "unknown key = 3"}, 0, 0, 0, 0, 0, ""},
       }) {
    SCOPED_TRACE(c.lines.front());
    LegacySetRecord r;
    for (const std::string& line : c.lines) aset_parse_legacy_line(r, line, master, nullptr);
    EXPECT_EQ(r.setType, c.setType);
    EXPECT_EQ(r.operandType, c.operandType);
    EXPECT_EQ(r.op, c.op);
    EXPECT_FLOAT_EQ(r.foldLow, c.low);
    EXPECT_FLOAT_EQ(r.foldHigh, c.high);
    EXPECT_EQ(r.description, c.description);
  }

  // A line of 200 characters whose tail looks like a key and a spot line:
  // read as its first 127 characters alone.
  const std::string tail = "set type = Boolean";
  const std::string longLine = "description = " + std::string(200 - 14 - tail.size(), 'x') + tail;
  mWrite("long.ust", longLine + "\n5;\n");
  mWrite("cr.ust", "set type = Arbitrary\roperator = all spots\r7;\r8;");
  mWrite("lfcr.ust", "set type = Arbitrary\n\roperator = saturated spots\n\r9;\n\r");
  mWrite("crlf.ust", "set type = Arbitrary\r\noperator = no spots\r\n10;\r\n\r\n11;\r\n");
  mWrite("A name of more than twenty-four.UST", "set type = Arbitrary\n");
  std::string error;
  ASSERT_EQ(analysis_set_import_legacy(manager(set), error), 0);
  std::vector<std::string> made = mSummaries(set);
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{
                      "A name of more than twen|Arbitrary|oprnd 1|m0|1:-1:|spots",
                      "crlf|Arbitrary|oprnd 1|m0|1:-1:|spots 10 11",
                      "cr|Arbitrary|oprnd 1|m1|1:-1:|spots 7 8",
                      "lfcr|Arbitrary|oprnd 1|m3|1:-1:|spots 9",
                      "long|Quantitative|oprnd 1|m1|1:-1:|1:-1:|up 0.01 low 2|est 0/1|spots 5|" +
                          std::string(kLegacyDescriptionChars, 'x'),
                  }));
}

// Names and descriptions are the program's texts whether the file and its
// name are UTF-8 or Windows-1252; a character the texts cannot hold refuses
// that file, naming its line, and the others are read.
TEST_F(LegacySetFiles, TextsAreReadInTheProgramsCharacters) {
  MatchSet& set = mLegacyExperiment();
  mWrite("M\xC3\xBCller.ust", "set type = Arbitrary\ndescription = 5 \xC2\xB5g per lane\n1;\n");
  mWrite("old.ust", "set type = Arbitrary\ndescription = 5 \xB5g per lane\n2;\n");
  mWrite("beta.ust", "set type = Arbitrary\r\ndescription = \xCE\xB2-actin\r\n3;\r\n");
  std::string error;
  EXPECT_EQ(analysis_set_import_legacy(manager(set), error), -1);
  EXPECT_EQ(error, "Unable to open Analysis Set beta\nLine 2 holds the character U+03B2, which the program cannot keep.\n");
  EXPECT_EQ(mSummaries(set), (std::vector<std::string>{"M\xFCller|Arbitrary|oprnd 1|m0|1:-1:|spots 1|5 \xB5g per lane",
                                                       "old|Arbitrary|oprnd 1|m0|1:-1:|spots 2|5 \xB5g per lane"}));
}

// A gel operand names a member by the name of its gel spots and the
// sequence number after it; a name that is no member's names none.
TEST_F(LegacySetFiles, GelOperandsNameMembersByNameAndSequenceNumber) {
  MatchSet& set = mLegacyExperiment();
  struct Case {
    const char* text;
    int member;
  };
  for (const Case& c : {Case{"liver", 1}, Case{"liver (2)", 2}, Case{"LIVER (2)", 2}, Case{"liver-2", 2},
                        Case{"livers2", 2}, Case{"liver (1)", 1}, Case{"liver (3)", 0}, Case{"kidney", 3},
                        Case{"gel-7", 4}, Case{"liver(2)", 0}, Case{"liver (123)", 0}, Case{"   ", 0},
                        Case{"", 0}, Case{"spleen", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(aset_legacy_member(set, c.text), c.member);
  }
}

// A file that cannot be read among others: each one is named in the
// message, the others still become sets, the Boolean sets find theirs.
TEST_F(LegacySetFiles, AFileThatCannotBeReadIsNamedAndTheOthersAreRead) {
  MatchSet& set = mLegacyExperiment();
  mWrite("first.ust", "set type = Arbitrary\n1;\n2;\n");
  ASSERT_EQ(::symlink(dir_.path("gone/away.ust").c_str(), dir_.path("broken.ust").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.path("gone/too.ust").c_str(), dir_.path("Missing.UST").c_str()), 0);
  mWrite("union.ust", "set type = Boolean\noperator = OR\nleft operand = first\nright operand = last\n");
  mWrite("last.ust", "set type = Arbitrary\n3;\n");
  mWrite("notes.txt", "set type = Arbitrary\n");
  // Spots shown in a set before are cleared.
  set.mGetGelSpots(0)->set[5] |= kLegacyShownSetBit;
  std::string error;
  EXPECT_EQ(analysis_set_import_legacy(manager(set), error), -1);
  EXPECT_EQ(error,
            "Unable to open Analysis Set broken\nSystem error: No such file or directory\n"
            "Unable to open Analysis Set Missing\nSystem error: No such file or directory\n");
  std::vector<std::string> made = mSummaries(set);
  EXPECT_EQ(made, (std::vector<std::string>{"first|Arbitrary|oprnd 1|m0|1:-1:|spots 1 2",
                                            "last|Arbitrary|oprnd 1|m0|1:-1:|spots 3",
                                            "union|Boolean|oprnd 5|m3|sets first last|spots"}));
  EXPECT_EQ(set.mGetGelSpots(0)->set[5] & kLegacyShownSetBit, 0u);
  // The union is worked out from the sets it names.
  manager(set).mEvaluateAll();
  EXPECT_EQ(spots(*manager(set).mGetSet(2)), (std::vector<int32_t>{1, 2, 3}));
}
