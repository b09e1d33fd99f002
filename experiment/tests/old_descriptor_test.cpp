// Experiments of the first versions, directories with a text descriptor:
// the tag table, the level the identify hook reads, the match lists rebuilt
// from the members' own spot links, and the conversion when saved.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "experiment/files/old_descriptor.h"
#include "experiment/tests/mset_files_fixture.h"

namespace {

namespace fs = std::filesystem;

class OldDescriptor : public MsetFilesTest {
 protected:
  // An old experiment directory: a master of 30 spots and two members
  // whose spots carry their master spot and match code.
  std::string write_old(const std::string& name, const std::string& extra = "") {
    const std::string dir = dir_.mkdir(name);
    masterId_ = write_gel(dir, "master", 30, 1).second;
    write_gel(dir, "g1", 12, 2, GSP_SUB_OF_GEL, [](GelSpots& gs) {
      const struct {
        int16_t master;
        int8_t code;
      } links[] = {{0, '+'}, {1, '*'}, {2, 'A'}, {3, ' '}, {4, int8_t(0x80 | 'A')},
                   // Beyond the master's spots, and below its first one.
                   {500, 'A'}, {-7, 'A'}};
      for (std::size_t j = 0; j < std::size(links); ++j) {
        gs.match_link[j] = links[j].master;
        gs.match_code[j] = links[j].code;
      }
    });
    write_gel(dir, "g2", 12, 3, GSP_SUB_OF_GEL, [](GelSpots& gs) {
      for (int j = 0; j < 4; ++j) gs.match_link[j] = int16_t(j);
    });
    write_file_text(dir + "/descript", "Ver = 3.0\r\nDes = Liver lysates\r\n\r\nLvl = 1\r\nRef = master.gsp\r\n"
                                       "Gel = g1.gsp\nGsp = g2.gsp\n" + extra);
    write_file_text(dir + "/comments", "Kept at -80\n");
    return dir;
  }
  int64_t masterId_ = 0;
};

TEST_F(OldDescriptor, TagsAreReadInTheirOrderAndUnknownOnesReported) {
  MatchSet set(false);
  const std::string text =
      "# written by hand\n"
      "Ver = 2.5\r\n"
      "Des = first text\n"
      "Nam = Liver, two gels\n"
      "Lvl = 1\n"
      "Ref = master.gsp\n"
      "Ref = second master.gsp\n"
      "CMset = ignored\n"
      "Gel = g1.gsp\n"
      "Gsp = sub/g2.gsp\n"
      "Std = std.gsp\n"
      "HMem = ../child/descript\n"
      "HMemAP = /lab/other/descript\n"
      "RefGel = x\nTyp = y\n"
      "MatMset = " + std::string(80, 'M') + "\n"
      "Title = Liver study\nRsrchr = A. Researcher\nInstit = Lab 4\n"
      "NormBasis = 2\nNormScale = 100.5\nNormUnits = 3\n"
      "NormText = ppm of total spot volume\n"
      "NormUserSet = Housekeeping\n"
      "QuanUnits = 9\nQuanText = counts\nQuanMode = 1\n"
      "Bogus = 1\n"
      "x\n\n\r\n";
  EXPECT_EQ(parseExperimentDescriptor(set, text.c_str(), "/lab/exp"), 0);
  EXPECT_FLOAT_EQ(set.m_desc_ver, 2.5f);
  EXPECT_EQ(set.m_description, "Liver, two gels");
  EXPECT_EQ(set.m_treelevel, 1);
  ASSERT_NE(set.m_master, nullptr);
  EXPECT_EQ(set.m_master->mGetGspPath(), "/lab/exp/master.gsp");
  ASSERT_EQ(set.m_memberCount, 4);
  EXPECT_EQ(set.mGetMember(1)->mGetGspPath(), "/lab/exp/g1.gsp");
  EXPECT_EQ(set.mGetMember(2)->mGetGspPath(), "/lab/exp/sub/g2.gsp");
  EXPECT_EQ(set.mGetMember(3)->m_childMsetPathname, "/lab/child");
  EXPECT_EQ(set.mGetMember(4)->m_childMsetPathname, "/lab/other");
  EXPECT_EQ(std::string(set.m_matched_to_name), std::string(66, 'M'));
  EXPECT_EQ(set.m_report_title, "Liver study");
  EXPECT_EQ(set.m_researcher, "A. Researcher");
  EXPECT_EQ(set.m_institution, "Lab 4");
  EXPECT_EQ(set.m_norm_basis, 2);
  EXPECT_FLOAT_EQ(set.m_norm_scale, 100.5f);
  EXPECT_EQ(set.m_norm_units, 3);
  EXPECT_EQ(std::string(set.m_norm_units_text), "ppm of total spo");
  EXPECT_EQ(std::string(set.m_norm_anlset_name), "Housekeeping");
  EXPECT_EQ(set.m_quan_units, 9);
  EXPECT_EQ(std::string(set.m_quan_units_text), "counts");
  // One alert, for the one tag not in the table; "x" is too short a line.
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Experiment descriptor contains unknown tag:");
  EXPECT_EQ(commands.alerts[0].detail, "Bogus = 1");
}

TEST_F(OldDescriptor, TheLevelIsReadFromEitherDescriptor) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    int level;
  };
  const Case cases[] = {
      {"gels", "descript", "Ver = 3.0\nLvl = 1\n", 1},
      {"higher", "descript", "Lvl = 2\nLvl = 1\n", 2},
      {"older name", "descriptor", "Des = x\r\nLvl = 3\r\n", 3},
      {"no level", "descript", "Des = x\n", -1},
      {"no descriptor", "notes", "Lvl = 1\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write(std::string(c.name) + "/" + c.file, c.text);
    EXPECT_EQ(mset_descriptor_level(dir_.path(c.name)), c.level);
    const DetectResult r = mset_probe_callback(dir_.root().c_str(), c.name);
    EXPECT_EQ(r.type, c.level > 0 ? WS_KIND_EXPERIMENT : 0);
    if (c.level > 0) {
      EXPECT_EQ(r.subtype, c.level == 1 ? MSET_SUB_GELS : MSET_SUB_HIGHER_LEVEL);
    }
  }
  EXPECT_EQ(mset_descriptor_level(dir_.write("plain.txt", "Lvl = 1\n")), -1);
  // Without a descriptor the directory is no experiment.
  try {
    mset_load_file(dir_.path("no descriptor").c_str(), false);
    ADD_FAILURE() << "read";
  } catch (const CTLWorksetException& e) {
    EXPECT_EQ(std::string(e.text()), "Experiment descriptor not found: " + dir_.path("no descriptor") + "\n");
    EXPECT_EQ(e.code, WS_ERR_GENERAL);
  }
}

TEST_F(OldDescriptor, AnOldExperimentOpensWithItsListsRebuilt) {
  const std::string dir = write_old("exp7");
  EXPECT_EQ(ws_detect_file_type(dir_.root().c_str(), "exp7").type, WS_KIND_EXPERIMENT);
  // Read without an item: the descriptor alone, no member opened.
  EXPECT_EQ(mset_load_file(dir.c_str(), false)->m_memberCount, 2);

  WsMsetFileItem* item = open(dir);
  MatchSet& set = *item->mGetMatchSet();
  EXPECT_TRUE(item->mGetFlagWord() & WS_DATA_FMT);
  EXPECT_EQ(set.m_dataDirectory, dir);
  EXPECT_EQ(set.m_membersPrivate, 1);
  // Format 3.0: the comments join the description.
  EXPECT_EQ(set.m_description, "Liver lysates\nKept at -80");
  EXPECT_TRUE(set.m_comments.empty());
  EXPECT_TRUE(item->mGetFlagWord() & WS_MOD_LIGHT);
  // The master remembers the spots it was, under a new id.
  GelSpots* master = set.mGetGelSpots(0);
  EXPECT_EQ(master->from_gsp_id, masterId_);
  EXPECT_NE(master->m_gspId, masterId_);

  const SpotMatchList* list = set.mGetMatchList(0, 1, false);
  ASSERT_NE(list, nullptr);
  EXPECT_GE(list->mGetCount(), 1200);
  const struct {
    int master, member, kind, score;
  } expected[] = {
      {0, 0, SPOT_MATCH_LANDMARK, 0},   {1, 1, SPOT_MATCH_MANUAL, 0},   {2, 2, SPOT_MATCH_AUTOMATIC, 9999},
      {3, 3, SPOT_MATCH_NONE, 0},       {4, 4, SPOT_MATCH_AUTOMATIC, 9999},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.master);
    EXPECT_EQ(list->mGetMatch(e.master), e.member);
    EXPECT_EQ(list->mGetKind(e.master), e.kind);
    EXPECT_EQ(list->mGetScore(e.master), e.score);
  }
  // The code's top bit is gone; the links the master cannot hold were
  // passed over.
  EXPECT_EQ(set.mGetGelSpots(1)->match_code[4], 'A');
  EXPECT_EQ(list->mGetReverseMatch(5), -1);
  EXPECT_EQ(list->mGetReverseMatch(6), -1);
  EXPECT_EQ(set.mGetMember(1)->m_matchingMethod, MEMBER_MATCHED_CLASSIC);
  // Links with blank codes only: not matched.
  EXPECT_EQ(set.mGetMember(2)->m_matchingMethod, MEMBER_NOT_MATCHED);
}

// Named on the command line, or chosen in the Open dialog (the folder, or
// its descriptor inside it, where the dialog takes the user), an old
// experiment's directory opens as an experiment file does. Another folder
// is refused by its name, and nothing of it is opened.
TEST_F(OldDescriptor, OldDirectoriesOpenThroughTheShellAndOtherFoldersAreRefused) {
  const std::string dir = write_old("exp7");
  const std::string plain = dir_.mkdir("scans");
  dir_.write("scans/notes", "Lvl = 1\n");
  struct Road {
    const char* name;
    std::function<void()> open;
    bool plainFolderToo;
  };
  const Road roads[] = {
      {"command line", [&] { open_through_shell({dir, plain}); }, true},
      {"dialog, the folder", [&] { open_from_dialog(dir_.root(), {"exp7", "scans"}); }, true},
      {"dialog, its descriptor", [&] { open_from_dialog(dir, {"descript"}); }, false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    commands.alerts.clear();
    road.open();
    Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mGetFullPath(), dir);
    MatchSet& set = *item->mGetMatchSet();
    EXPECT_TRUE(item->mGetFlagWord() & WS_DATA_FMT);
    EXPECT_EQ(set.m_dataDirectory, dir);
    ASSERT_EQ(set.m_memberCount, 2);
    for (int n = 0; n <= 2; ++n) EXPECT_NE(set.mGetGelSpots(n), nullptr) << n;
    EXPECT_NE(set.mGetMatchList(0, 1, false), nullptr);
    EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_EXPERIMENT, 0), 1);
    if (!road.plainFolderToo) {
      EXPECT_TRUE(commands.alerts.empty());
    } else {
      // One alert for the batch, naming the folder that is no experiment.
      ASSERT_EQ(commands.alerts.size(), 1u);
      EXPECT_EQ(commands.alerts[0].message, "Unable to open file.");
      EXPECT_NE(commands.alerts[0].detail.find("scans"), std::string::npos) << commands.alerts[0].detail;
    }
    ws_delete_item(item);
  }
  // The command line's refusal says why.
  commands.alerts.clear();
  open_through_shell({plain});
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].detail, "Unable to open scans.\n" + std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_EXPERIMENT, 0), 0);
}

TEST_F(OldDescriptor, SavingConvertsOnlyWhenTheUserAgrees) {
  const std::string dir = write_old("exp7");
  WsMsetFileItem* item = open(dir);
  const std::string question =
      "Experiment 'exp7 is in the old format.|The Experiment and its members will be converted to the new file "
      "format.\nOnce converted they may not be opened with older versions of Gelvara.\nContinue?";
  prompts_.answers = {false};
  EXPECT_THROW(item->mSave(), CTLCanceledException);
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0], question);
  EXPECT_FALSE(fs::exists(dir_.path("exp7.ms")));
  EXPECT_TRUE(fs::exists(dir + "/descript"));
  EXPECT_TRUE(item->mGetFlagWord() & WS_DATA_FMT);

  // Another experiment's data where the converted one's would go is
  // refused, not replaced.
  const std::string taken = dir_.write("_exp7 Data/other.txt", "theirs\n");
  prompts_.answers = {true};
  try {
    item->mSave();
    ADD_FAILURE() << "saved";
  } catch (const CTLWorksetException& e) {
    EXPECT_EQ(std::string(e.text()), "'" + dir_.path("_exp7 Data") + "' already exists.");
  }
  EXPECT_EQ(read_file_text(taken), "theirs\n");
  EXPECT_TRUE(fs::exists(dir + "/descript"));

  // An empty folder there is no one's.
  fs::remove(taken);
  prompts_.answers = {true};
  item->mSave();
  EXPECT_FALSE(item->mGetFlagWord() & WS_FORMAT_BITS);
  EXPECT_EQ(item->mGetFileName(), "exp7.ms");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(dir_.path("_exp7 Data/g1.gsp")));
  EXPECT_TRUE(fs::exists(dir_.path("exp7.ms")));
  const int64_t source = item->mGetMatchSet()->mGetGelSpots(0)->from_gsp_id;
  ws_delete_item(item);

  WsMsetFileItem* again = open(dir_.path("exp7.ms"));
  MatchSet& set = *again->mGetMatchSet();
  EXPECT_FALSE(again->mGetFlagWord() & WS_DATA_FMT);
  EXPECT_EQ(set.m_dataDirectory, dir_.path("_exp7 Data"));
  EXPECT_EQ(set.m_description, "Liver lysates\nKept at -80");
  EXPECT_EQ(set.mGetGelSpots(0)->from_gsp_id, source);
  const SpotMatchList* list = set.mGetMatchList(0, 1, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->mGetKind(0), SPOT_MATCH_LANDMARK);
  EXPECT_EQ(list->mGetMatch(2), 2);
  EXPECT_TRUE(locator_.asked.empty());
}

TEST_F(OldDescriptor, AnExperimentWithSkippedMembersIsNotConverted) {
  const std::string dir = write_old("exp7");
  fs::remove(dir + "/g2.gsp");
  locator_.answers = {LOCATOR_SKIP};
  WsMsetFileItem* item = open(dir);
  EXPECT_EQ(item->mGetMatchSet()->m_skippedMembers, 1);
  EXPECT_EQ(saved_text(item),
            "You trying to convert a Experiment with skipped members.\n"
            "This is not allowed. Please load all its members and try again.\nExperiment is not saved.\n");
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_TRUE(fs::exists(dir + "/descript"));
}

}  // namespace
