// Opening an experiment: File > Open of the experiment file, the members
// found where they are, moved with the experiment, renamed or located by
// the user (with Skip and Remove), replaced gel spots, items open
// elsewhere, and data directories that may not be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "experiment/files/member_files.h"
#include "experiment/tests/mset_files_fixture.h"
#include "workset/gel_images/gel_image.h"
#include "shell/context_check.h"
#include "shell/file_opening.h"
#include "shell/item_kinds.h"
#include "window/dialogs/file_dialogs.h"
#include "testing/file_text.h"
#include "testing/scratch_mount.h"
#include "workset/workset_install.h"

namespace {

namespace fs = std::filesystem;
using msfiles::Layout;
using msfiles::Written;

class MsetOpen : public MsetFilesTest {
 protected:
  static MatchSet& experiment_of(Wsitem* item) { return *item->mGetMatchSet(); }
  static std::vector<std::string> member_names(const MatchSet& set) {
    std::vector<std::string> names;
    for (int n = 1; n <= set.m_memberCount; ++n) names.push_back(set.mGetMember(n)->m_name);
    return names;
  }
  static int match_count(const MatchSet& set, int member) {
    const SpotMatchList* list = set.mGetMatchList(0, member, false);
    if (!list) return -1;
    int n = 0;
    for (int s = 0; s < list->mGetCount(); ++s) n += list->mHasMatch(s) ? 1 : 0;
    return n;
  }
};

TEST_F(MsetOpen, FileOpenOpensTheExperimentWithItsMembers) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  open_through_shell({w.path});
  for (const wtest::Alert& a : commands.alerts) ADD_FAILURE() << a.message << "\n" << a.detail;

  Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
  ASSERT_NE(item, nullptr);
  MatchSet& set = experiment_of(item);
  EXPECT_EQ(item->mSubtype(), MSET_SUB_GELS);
  EXPECT_EQ(set.m_item, item);
  EXPECT_EQ(set.m_dataDirectory, w.dataDirectory);
  EXPECT_EQ(set.m_skippedMembers, 0);
  EXPECT_EQ(set.m_membersPrivate, 0);
  EXPECT_TRUE(locator_.asked.empty());
  ASSERT_EQ(set.m_memberCount, 3);
  for (int n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    MatchSetMember* m = set.mGetMember(n);
    ASSERT_NE(m->m_gspItem, nullptr);
    ASSERT_NE(m->m_gsp, nullptr);
    EXPECT_EQ(m->m_gsp->m_gspId, w.gelIds[std::size_t(n)]);
    EXPECT_EQ(m->m_spotCount, 12);
    EXPECT_EQ(m->m_gspItem->mGetExperimentItem(false), item);
    EXPECT_EQ(m->m_gspItem->mSubtype(), n == 0 ? GSP_SUB_MASTER : GSP_SUB_IN_EXPERIMENT);
    // A member keeps its file's own name and extension.
    EXPECT_EQ(m->m_gspItem->mGetFullPath(), w.gelFiles[std::size_t(n)]);
    if (n > 0) {
      EXPECT_EQ(match_count(set, n), 10);
    }
  }
  EXPECT_EQ(member_names(set), (std::vector<std::string>{"gel01 v1", "gel02 v1", "gel03 v1"}));
  // The item keys order the members for the window.
  EXPECT_TRUE(ws_item_key_less(set.mGetMember(1)->m_gspItem, set.mGetMember(2)->m_gspItem));
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));

  // Collecting for the window: one item per gel, the master first.
  WsItemList shown(false);
  item->mCollectFiles(shown, false, 1);
  ASSERT_EQ(shown.mSize(), 4);
  EXPECT_EQ(shown.mAt(0), set.mGetMember(0)->m_gspItem);
  EXPECT_EQ(shown.mAt(3), set.mGetMember(3)->m_gspItem);
}

TEST_F(MsetOpen, MembersThatMovedAreFoundWithoutAQuestion) {
  struct Case {
    const char* name;
    bool privateMembers;
    // How the files moved after the experiment was written.
    void (*move)(const Written& w, const std::string& root);
  };
  const Case cases[] = {
      // The whole experiment moved: private members are taken from the
      // data directory beside the new experiment file.
      {"experiment folder moved", true,
       [](const Written&, const std::string& root) { fs::rename(root + "/lab", root + "/archive"); }},
      // A member file renamed in its folder is the same file by its id.
      {"member renamed", false,
       [](const Written& w, const std::string&) { fs::rename(w.gelFiles[2], fs::path(w.gelFiles[2]).parent_path() / "gel02 run 7.gsp"); }},
      // Member files moved next to the experiment file.
      {"members beside the experiment", false,
       [](const Written& w, const std::string&) {
         for (std::size_t i = 1; i < w.gelFiles.size(); ++i)
           fs::rename(w.gelFiles[i], fs::path(w.path).parent_path() / fs::path(w.gelFiles[i]).filename());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("msetmoved");
    fs::create_directories(root.path("lab"));
    Layout layout;
    layout.privateMembers = c.privateMembers;
    const Written w = write_experiment(root.path("lab"), "serum", layout);
    c.move(w, root.root());
    const std::string path = fs::exists(w.path) ? w.path : root.path("archive/serum.ms");
    WsMsetFileItem* item = open(path);
    MatchSet& set = experiment_of(item);
    EXPECT_TRUE(locator_.asked.empty());
    for (int n = 0; n <= 3; ++n) {
      MatchSetMember* m = set.mGetMember(n);
      ASSERT_NE(m->m_gsp, nullptr) << n;
      EXPECT_EQ(m->m_gsp->m_gspId, w.gelIds[std::size_t(n)]) << n;
      // The experiment remembers where its members are now.
      EXPECT_TRUE(fs::exists(m->mGetGspPath())) << m->mGetGspPath();
    }
    ws_delete_item(item);
  }
}

TEST_F(MsetOpen, TheLocatorAsksForAMissingMemberAndItsFolderServesTheNext) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  const std::string elsewhere = dir_.mkdir("usb stick");
  for (int i : {1, 2}) fs::rename(w.gelFiles[std::size_t(i)], fs::path(elsewhere) / fs::path(w.gelFiles[std::size_t(i)]).filename());
  locator_.answers = {LOCATOR_MANUAL};
  locator_.files = {elsewhere + "/gel01.gsp"};
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  // Asked once: gel02 is then found in the folder the user went to.
  ASSERT_EQ(locator_.asked.size(), 1u);
  const LocatorQuestion& q = locator_.asked[0];
  EXPECT_EQ(q.message, "File not found");
  EXPECT_EQ(q.detail.substr(0, q.detail.find("\n\n")),
            "File 'gel01.gsp' could not be found in\nfolder '" + fs::path(w.gelFiles[1]).parent_path().string() + "'.");
  EXPECT_TRUE(q.allow_skip);
  EXPECT_TRUE(q.allow_remove);
  EXPECT_EQ(set.m_lastSearchFolder, elsewhere);
  EXPECT_TRUE(set.m_flags & MSET_LAYOUT_CHANGED);
  EXPECT_EQ(set.mGetMember(1)->mGetGspPath(), elsewhere + "/gel01.gsp");
  EXPECT_EQ(set.mGetMember(2)->mGetGspPath(), elsewhere + "/gel02.gsp");
  EXPECT_EQ(match_count(set, 1), 10);
  EXPECT_EQ(match_count(set, 2), 10);
}

TEST_F(MsetOpen, SkippedAndRemovedMembersAreSettled) {
  struct Case {
    const char* name;
    int answer;
    std::vector<std::string> names;
    int memberCount;
    int skipped;
  };
  const Case cases[] = {
      // The skipped member goes to the end and stays in the file.
      {"skip", LOCATOR_SKIP, {"gel01 v1", "gel03 v1", "gel02 v1"}, 3, 1},
      {"remove", LOCATOR_REMOVE, {"gel01 v1", "gel03 v1"}, 2, 0},
      // Closing the alert cancels the opening.
      {"cancel", LOCATOR_CANCEL, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("msetskip");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    // A saved layout, which a skip makes useless.
    {
      auto set = mset_load_file(w.path.c_str(), false);
      set->m_subwinSave = std::make_unique<std::vector<SubwinConfig>>(1);
      set->m_save_nrows = set->m_save_ncols = 2;
      MatchSetIO(set.get()).mWriteTo(w.path);
    }
    fs::remove(w.gelFiles[2]);
    locator_ = {};
    locator_.answers = {c.answer};
    locator_.confirms = {c.answer == LOCATOR_REMOVE};
    if (c.answer == LOCATOR_CANCEL) {
      EXPECT_EQ(open_failure(w.path), (std::pair<std::string, int>{"", -1}));
      EXPECT_EQ(ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0), nullptr);
      continue;
    }
    WsMsetFileItem* item = open(w.path);
    MatchSet& set = experiment_of(item);
    EXPECT_EQ(member_names(set), c.names);
    EXPECT_EQ(set.m_memberCount, c.memberCount);
    EXPECT_EQ(set.m_skippedMembers, c.skipped);
    EXPECT_EQ(set.mUsedMemberCount(), 2 + (c.answer == LOCATOR_CANCEL ? 1 : 0));
    for (int n = 1; n <= set.m_memberCount; ++n) EXPECT_EQ(set.mGetMember(n)->m_midx, n);
    // A skipped or removed member leaves the saved layout useless.
    EXPECT_EQ(set.m_subwinSave == nullptr, c.answer != LOCATOR_CANCEL);
    EXPECT_EQ(item->mHasChanges(WS_NEEDS_SAVING), c.answer == LOCATOR_REMOVE);
    if (c.answer == LOCATOR_SKIP) {
      // Its path and id are written back unchanged.
      MatchSetMember* skipped = set.mGetMember(3);
      EXPECT_EQ(skipped->m_gspItem, nullptr);
      EXPECT_EQ(skipped->mGetGspPath(), w.gelFiles[2]);
      EXPECT_EQ(int64_t(skipped->m_gspId), w.gelIds[2]);
    }
    ws_delete_item(item);
  }
}

TEST_F(MsetOpen, TheMastersLocatorOffersNeitherSkipNorRemove) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  fs::remove(w.gelFiles[0]);
  // Closed: the opening is cancelled.
  EXPECT_EQ(open_failure(w.path), (std::pair<std::string, int>{"", -1}));
  ASSERT_EQ(locator_.asked.size(), 1u);
  EXPECT_EQ(locator_.asked[0].message, "File not found");
  EXPECT_FALSE(locator_.asked[0].allow_skip);
  EXPECT_FALSE(locator_.asked[0].allow_remove);
  EXPECT_EQ(locator_.asked[0].detail.substr(0, 16), "File 'serum.sgs'");
  EXPECT_EQ(ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0), nullptr);
}

TEST_F(MsetOpen, AReplacedMemberLosesItsListsAndTheMasterItsSource) {
  struct Case {
    const char* name;
    bool source;  // the master was made from this member
    const char* warning;
  };
  const Case cases[] = {
      {"a member", false, "If you load this file the Experiment member 'gel02 v1' will be unmatched.\n\n"},
      {"the master's source", true,
       "This is the member the master was made from.\nIf you load this file you have to edit the Experiment\n"
       "and choose a new master.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("msetreplaced");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    if (c.source) {
      // The master records where it came from.
      auto master = std::unique_ptr<Wsitem>(gsp_item_open(GSP_SUB_MASTER, w.dataDirectory.c_str(), "serum.sgs"));
      master->mGetGelSpots()->from_gsp_id = w.gelIds[2];
      master->mSetFlags(WS_MOD_HDR);
      master->mSaveToFile();
    }
    // Another detection of the gel was saved under the member's name.
    const std::string dir = fs::path(w.gelFiles[2]).parent_path().string();
    fs::remove(w.gelFiles[2]);
    const int64_t newId = write_gel(dir, "gel02", 9, 555).second;
    locator_ = {};
    locator_.confirms = {true};
    WsMsetFileItem* item = open(w.path);
    MatchSet& set = experiment_of(item);
    // The file at the member's path is asked about, with what taking it
    // costs.
    EXPECT_TRUE(locator_.asked.empty());
    ASSERT_EQ(locator_.offered.size(), 1u);
    EXPECT_EQ(locator_.offered[0].message, w.gelFiles[2]);
    EXPECT_EQ(locator_.offered[0].detail,
              std::string("The ID of file does not match what was expected.\n\n") + c.warning + "Load file anyway?");
    EXPECT_EQ(set.mGetGelSpots(2)->m_gspId, newId);
    EXPECT_EQ(match_count(set, 2), -1);
    EXPECT_EQ(match_count(set, 1), 10);
    EXPECT_EQ(match_count(set, 3), 10);
    EXPECT_EQ(set.mGetGelSpots(0)->from_gsp_id, c.source ? kMsetMasterSourceReplaced : 0);
    ws_delete_item(item);
  }
}

TEST_F(MsetOpen, ItemsOpenElsewhereAreSettledFirst) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  // A member's gel spots open on their own: they must be closed first.
  {
    Wsitem* loose = gsp_item_open(GSP_SUB_OF_GEL, (dir_.root() + "/gels").c_str(), "gel01.gsp");
    loose->mAttachToRoot(false);
    const auto failed = open_failure(w.path);
    EXPECT_EQ(failed.first, "The Experiment cannot be opened until the following item is closed:\n- gel01 (Gaussian)\n");
    EXPECT_EQ(failed.second, WS_ERR_CANCELLED);
    Wsitem* second = gsp_item_open(GSP_SUB_OF_GEL, (dir_.root() + "/gels").c_str(), "gel02.gsp");
    second->mAttachToRoot(false);
    EXPECT_EQ(open_failure(w.path).first,
              "The Experiment cannot be opened until the following items are closed:\n- gel01 (Gaussian)\n- gel02 (Gaussian)\n");
    ws_delete_item(loose);
    ws_delete_item(second);
    // Nothing of the failed openings stays.
    EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_GAUSSIAN, 0), 0);
    EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_EXPERIMENT, 0), 0);
  }
  // Open in another experiment: shared, read-only when the user agrees.
  WsMsetFileItem* first = open(w.path);
  const std::string question =
      "Shared Experiment members found.|The following items are already open:\n- serum (Master)\n- gel01 (Gaussian)\n"
      "- gel02 (Gaussian)\n- gel03 (Gaussian)\nDo you want to open this Experiment read-only?";
  prompts_.answers = {false};
  EXPECT_EQ(open_failure(w.path).second, -1);
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0], question);
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_EXPERIMENT, 0), 1);
  prompts_.answers = {true};
  WsMsetFileItem* second = open(w.path);
  EXPECT_TRUE(second->mGetFlagWord() & WS_READONLY);
  EXPECT_FALSE(first->mGetFlagWord() & WS_READONLY);
  EXPECT_EQ(saved_text(second), kMsetLocked);
}

// An experiment file that is not there is refused for that reason, never
// called damaged.
TEST_F(MsetOpen, AMissingExperimentFileIsNotFoundRatherThanDamaged) {
  const auto failed = open_failure(dir_.path("none.ms"));
  EXPECT_EQ(failed.first, "File not found.");
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_EXPERIMENT, 0), 0);
}

TEST_F(MsetOpen, DataDirectoriesThatCannotBeUsedAreRefused) {
  // Missing.
  {
    TempDir root("msetnodata");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    fs::remove_all(w.dataDirectory);
    const auto failed = open_failure(w.path);
    EXPECT_EQ(failed.first, "\nMatchset Data directory does not exist!\n\n'" + w.dataDirectory + "'\n");
    EXPECT_EQ(failed.second, WS_ERR_GENERAL);
  }
  // The master's file read-only.
  {
    TempDir root("msetromaster");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    ASSERT_EQ(::chmod(w.gelFiles[0].c_str(), 0444), 0);
    EXPECT_EQ(open_failure(w.path), (std::pair<std::string, int>{"Experiment Master is read-only!\n", WS_ERR_GENERAL}));
    // A read-only experiment file opens read-only, and the data directory
    // is not asked.
    ASSERT_EQ(::chmod(w.path.c_str(), 0444), 0);
    WsMsetFileItem* item = open(w.path);
    EXPECT_TRUE(item->mGetFlagWord() & WS_READONLY);
    ws_delete_item(item);
  }
  // On a file system mounted read-only.
  {
    const std::string folder = dir_.mkdir("mounted");
    ScratchMount mount(folder, 1024);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    const Written w = write_experiment(folder, "serum", Layout{});
    ASSERT_TRUE(mount.makeReadOnly());
    // Nothing there may be written, the experiment file neither: it opens
    // read-only.
    WsMsetFileItem* item = open(w.path);
    EXPECT_TRUE(item->mGetFlagWord() & WS_READONLY);
    ws_delete_item(item);
  }
}

// The bytes of every file below a folder, by path.
std::map<std::string, std::string> files_below(const std::string& folder) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) all[e.path().string()] = read_file_text(e.path().string());
  return all;
}

// A copy of an experiment whose own member or master file is missing or
// empty, while the experiment it was copied from still holds one of the
// same id at the stored path: that file is only offered, and whatever the
// answer, the original stays as it was, byte for byte.
TEST_F(MsetOpen, ACopyTakesNoFileOfTheOriginalWithoutTheUsersWordAndNeverWritesIt) {
  struct Case {
    const char* name;
    int gel;       // 0 the master
    bool emptied;  // else deleted
    bool taken;    // the user's answer to the offer
  };
  const Case cases[] = {
      {"member emptied, taken", 2, true, true},
      {"member emptied, refused", 2, true, false},
      {"master deleted, taken", 0, false, true},
      {"master deleted, refused", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("msetcopy");
    Layout layout;
    layout.privateMembers = true;
    const Written w = write_experiment(root.mkdir("lab"), "serum", layout);
    fs::copy(root.path("lab"), root.path("copy"), fs::copy_options::recursive);
    const std::map<std::string, std::string> original = files_below(root.path("lab"));
    const std::string copyData = root.path("copy/") + fs::path(w.dataDirectory).filename().string();
    const std::string damaged = copyData + "/" + fs::path(w.gelFiles[std::size_t(c.gel)]).filename().string();
    if (c.emptied) write_file_text(damaged, "");
    else fs::remove(damaged);
    locator_ = msfiles::ScriptedLocator();
    locator_.confirms = {c.taken};
    commands.alerts.clear();

    const auto failure = open_failure(root.path("copy/serum.ms"));
    ASSERT_EQ(locator_.offered.size(), 1u);
    EXPECT_EQ(locator_.offered[0].message, "'" + fs::path(damaged).filename().string() +
                                               "' was not found in the experiment's folder; use '" +
                                               w.gelFiles[std::size_t(c.gel)] + "'?");
    if (c.emptied) {
      EXPECT_NE(locator_.offered[0].detail.find("'" + damaged + "' is damaged: the file is empty."), std::string::npos)
          << locator_.offered[0].detail;
      // The empty file is kept aside, not read again.
      EXPECT_FALSE(fs::exists(damaged));
    }
    // The master refused, the user is asked where it is, and closing that
    // alert cancels the opening.
    const bool cancelled = !c.taken && c.gel == 0;
    ASSERT_EQ(failure, (std::pair<std::string, int>{"", cancelled ? -1 : 0}));
    EXPECT_EQ(locator_.asked.size(), cancelled ? 1u : 0u);
    if (cancelled) {
      EXPECT_EQ(ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0), nullptr);
      EXPECT_TRUE(commands.alerts.empty());
    } else {
      WsMsetFileItem* item = static_cast<WsMsetFileItem*>(ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0));
      ASSERT_NE(item, nullptr);
      MatchSet& set = experiment_of(item);
      MatchSetMember* m = set.mGetMember(c.gel);
      if (c.taken) {
        ASSERT_NE(m->m_gspItem, nullptr);
        EXPECT_EQ(m->m_gsp->m_gspId, w.gelIds[std::size_t(c.gel)]);
        // The file is the copy's own now: its save goes to the copy.
        EXPECT_EQ(m->m_gspItem->mGetFullPath(), damaged);
        EXPECT_TRUE(item->mHasChanges(WS_NEEDS_SAVING));
      } else {
        // Refused: one message names the damaged file; the member is
        // skipped (kept last, without its file), the others open.
        EXPECT_EQ(set.m_skippedMembers, 1);
        EXPECT_EQ(set.m_members.back()->m_name, "gel02 v1");
        EXPECT_EQ(set.m_members.back()->m_gspItem, nullptr);
        for (int n = 0; n <= 2; ++n) EXPECT_NE(set.mGetMember(n)->m_gspItem, nullptr) << n;
        ASSERT_EQ(commands.alerts.size(), 1u);
        EXPECT_EQ(commands.alerts[0].message, "'" + damaged + "' is damaged: the file is empty.");
      }
      set.m_description = "edited in the copy";
      item->mMarkLightChange();
      EXPECT_EQ(saved_text(item), "");
      // Whatever the answer, the copy's save wrote nothing of the original.
      EXPECT_TRUE(files_below(root.path("lab")) == original);
      ws_delete_item(item);
      EXPECT_TRUE(files_below(root.path("lab")) == original);
      if (c.taken) {
        // The copy opens by itself now, the original gone.
        fs::remove_all(root.path("lab/") + fs::path(w.dataDirectory).filename().string());
        locator_ = msfiles::ScriptedLocator();
        WsMsetFileItem* again = open(root.path("copy/serum.ms"));
        EXPECT_TRUE(locator_.offered.empty());
        EXPECT_TRUE(locator_.asked.empty());
        EXPECT_EQ(experiment_of(again).mGetMember(c.gel)->m_gsp->m_gspId, w.gelIds[std::size_t(c.gel)]);
        ws_delete_item(again);
      }
    }
  }
}

// The data directory alone cannot be written while the experiment file
// can: the experiment is refused with the reason.
TEST_F(MsetOpen, AReadOnlyDataDirectoryBesideAWritableFileIsRefused) {
  const std::string folder = dir_.mkdir("lab");
  const std::string data = folder + "/" + mset_data_dir_name("serum.ms");
  fs::create_directories(data);
  // Permission bits hold back other users; the super-user only a file
  // system mounted read-only.
  std::unique_ptr<ScratchMount> mount;
  if (::geteuid() == 0) {
    mount = std::make_unique<ScratchMount>(data, 1024);
    if (!mount->mounted()) GTEST_SKIP() << mount->why();
  }
  const Written w = write_experiment(folder, "serum", Layout{});
  if (mount) ASSERT_TRUE(mount->makeReadOnly());
  else ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
  EXPECT_EQ(open_failure(w.path),
            (std::pair<std::string, int>{"Experiment Data directory is read-only!\n", WS_ERR_GENERAL}));
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_EXPERIMENT, 0), 0);
  if (!mount) ::chmod(data.c_str(), 0755);
}

// Members of different units of quantification: an interactive opening
// says so once, a quiet one says nothing.
TEST_F(MsetOpen, MixedUnitsOfQuantificationAreReported) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  for (int n = 1; n <= 3; ++n) {
    GspGelRecord* gel = set.mGetGelSpots(n)->gel;
    ASSERT_NE(gel, nullptr) << n;
    gel->quan_units = int16_t(n == 2 ? 2 : 1);
  }
  commands.alerts.clear();
  set.mCheckUnits(false);
  EXPECT_TRUE(commands.alerts.empty());
  set.mCheckUnits(true);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Inconsistent units of quantification.");
  EXPECT_EQ(commands.alerts[0].detail,
            "The members of this Experiment do not all have the same units\nof quantification.  This makes "
            "quantitative comparisons\nmeaningless.  You should remove the odd member(s).");
  ws_delete_item(item);
}

// The sample database learns of the opened item, and of the images of
// items that leave the experiment because they belong to no member.
TEST_F(MsetOpen, TheSampleDatabaseFollowsTheItemAndItsForeignItems) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  msfiles::CompanionNotes notes;
  msfiles::NotedStorage storage(&notes);
  experiment_set_companion_storage(&storage);
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  ASSERT_EQ(notes.noted, (std::vector<const Wsitem*>{item}));

  // A gel spots item below the experiment that no member holds.
  const std::string stray = write_gel(dir_.root(), "stray", 4, 77).first;
  Wsitem* foreign = gsp_item_open(GSP_SUB_OF_GEL, dir_.root().c_str(), "stray.gsp");
  ASSERT_NE(foreign, nullptr) << stray;
  foreign->mAttachTo(item, false);
  EXPECT_EQ(set.mRemoveForeignItems(), (std::vector<std::string>{"stray"}));
  EXPECT_EQ(notes.asked, (std::vector<const Wsitem*>{foreign}));
  EXPECT_EQ(notes.detached, (std::vector<int64_t>{1}));
  EXPECT_EQ(item->mCountByType(WS_KIND_GAUSSIAN, 0), 4);
  // Nothing more is foreign: the database is not asked again.
  EXPECT_TRUE(set.mRemoveForeignItems().empty());
  EXPECT_EQ(notes.detached.size(), 1u);
  ws_delete_item(item);
}

TEST_F(MsetOpen, AHigherLevelExperimentKeepsOthersOut) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  auto* higher = new WsMsetFileItem(MSET_SUB_HIGHER_LEVEL, dir_.root(), "study.hms");
  higher->mAttachToRoot(false);
  EXPECT_EQ(open_failure(w.path),
            (std::pair<std::string, int>{"No other matchsets may be open when a \nhigher-level Experiment is open.\n",
                                         WS_ERR_CANCELLED}));
  // Quietly (as a member of another experiment) it opens.
  ws_delete_item(open(w.path, MSET_OPEN_QUIET));
  ws_delete_item(higher);
  ws_delete_item(open(w.path));
}

TEST_F(MsetOpen, AnItemWithoutFileOpensAsNothing) {
  WsMsetFileItem item(MSET_SUB_GELS, "", "");
  item.mSetStorageKind(WS_STORE_FILE);
  EXPECT_EQ(item.mOpenData(), 0);
  EXPECT_EQ(item.mGetMatchSet(), nullptr);
  // The searches of the workset by id ask every item: one without its
  // experiment has none.
  EXPECT_EQ(item.mGetImageId(), 0u);
  // Stored in the laboratory database, it is not read from a file.
  item.mSetStorageKind(WS_STORE_DATABASE);
  EXPECT_EQ(item.mOpenData(), 1);
}

TEST_F(MsetOpen, FilesAreIdentifiedByTheirHeader) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  const DetectResult r = ws_detect_file_type(dir_.root().c_str(), "serum.ms");
  EXPECT_EQ(r.type, WS_KIND_EXPERIMENT);
  EXPECT_EQ(r.subtype, MSET_SUB_GELS);
  EXPECT_EQ(int64_t(r.image_id), 900003);
  // A gel spots file is not an experiment, nor is a blank path or a file of
  // text.
  EXPECT_EQ(mset_probe_callback(dir_.root().c_str(), "gels/gel01.gsp").type, 0);
  EXPECT_EQ(mset_probe_callback("", "").type, 0);
  dir_.write("notes.ms", "Tovalin MatchSet File - ID 12, but only text");
  EXPECT_EQ(mset_probe_callback(dir_.root().c_str(), "notes.ms").type, 0);
  EXPECT_EQ(ws_detect_file_type(dir_.root().c_str(), "gels/gel01.gsp").type, WS_KIND_GAUSSIAN);
}

}  // namespace

namespace {

class MsetMemberImages : public MsetOpen {
 protected:
  // A gel image file of 40 x 30 pixels; its path.
  std::string write_gim(const std::string& dir, const std::string& name) {
    auto image = std::make_unique<GelImage>(40, 30, 4.0f, 3.0f);
    EXPECT_EQ(image->mAllocPixels(), 0);
    for (int i = 0; i < 40 * 30; ++i) image->pixels[i] = uint16_t(100 + i % 700);
    auto* item = new WsGimFileItem(image.release(), GIM_SUB_FILTERED, name, 1, 1, 1, WS_CREATE_NEW);
    item->mAttachToRoot(false);
    item->mSetDirectory(dir);
    item->mBuildFileName(false);
    item->mSaveToFile();
    const std::string path = item->mGetFullPath();
    ws_delete_item(item);
    return path;
  }
};

TEST_F(MsetMemberImages, GelImagesAreFoundBesideTheirSpots) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  const std::string gels = dir_.root() + "/gels";
  // gel01: the name its spots give; gel02: two candidates, so none; gel03:
  // the one file of its version.
  write_gim(gels, "gel01");
  fs::copy_file(write_gim(gels, "gel02"), gels + "/gel02 v1 a.gim");
  fs::rename(gels + "/gel02.gim", gels + "/gel02 v1 b.gim");
  fs::rename(write_gim(gels, "gel03"), gels + "/gel03 v1.gim");
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  EXPECT_TRUE(locator_.asked.empty());
  EXPECT_TRUE(commands.alerts.empty());
  const struct {
    int member;
    const char* file;
  } expected[] = {{1, "gel01.gim"}, {2, nullptr}, {3, "gel03 v1.gim"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.member);
    MatchSetMember* m = set.mGetMember(e.member);
    if (!e.file) {
      EXPECT_EQ(m->m_gimItem, nullptr);
      continue;
    }
    ASSERT_NE(m->m_gimItem, nullptr);
    EXPECT_NE(m->m_gim, nullptr);
    EXPECT_EQ(m->m_gimItem->mGetFileName(), e.file);
    EXPECT_EQ(m->m_gimItem->mSubtype(), GIM_SUB_IN_EXPERIMENT);
    EXPECT_EQ(m->m_gimItem->mGetExperimentItem(false), item);
    // The spots' item sees the image of its gel.
    EXPECT_EQ(m->m_gspItem->mFindRelated(WS_KIND_FILTERED, 0, 0), m->m_gimItem);
  }
  // Collecting for the window with "show_gel_images": the image where
  // there is one, else the spots.
  shell.prefs["show_gel_scans"] = "0";
  shell.prefs["show_gel_images"] = "1";
  WsItemList shown(false);
  item->mCollectFiles(shown, false, 1);
  ASSERT_EQ(shown.mSize(), 4);
  EXPECT_EQ(shown.mAt(1), set.mGetMember(1)->m_gimItem);
  EXPECT_EQ(shown.mAt(2), set.mGetMember(2)->m_gspItem);
  WsItemList all(false);
  item->mCollectFiles(all, false, 0);
  EXPECT_EQ(all.mSize(), 6);
}

TEST_F(MsetMemberImages, AStoredImageOfAnotherNameIsAConflict) {
  const std::string gels = dir_.mkdir("gels");
  const std::string other = write_gim(gels, "other");
  Written w = write_experiment(dir_.root(), "serum", Layout{});
  {
    auto set = mset_load_file(w.path.c_str(), false);
    set->mGetMember(1)->mSetGimPath(other);
    // The stored image of gel02 is gone: the locator cannot find it.
    set->mGetMember(2)->mSetGimPath(gels + "/gone.gim");
    MatchSetIO(set.get()).mWriteTo(w.path);
  }
  EXPECT_EQ(open_failure(w.path),
            (std::pair<std::string, int>{"Name conflict detected in Member gel01 v1\n- gel01.gsp\n- other.gim\n\n"
                                         "Please rename the offending file(s) so the names agree.",
                                         WS_ERR_CANCELLED}));
  {
    auto set = mset_load_file(w.path.c_str(), false);
    set->mGetMember(1)->mSetGimPath("");
    MatchSetIO(set.get()).mWriteTo(w.path);
  }
  locator_ = {};
  locator_.answers = {LOCATOR_SKIP};
  WsMsetFileItem* item = open(w.path);
  // Asked for gel02's image, skipped: the member goes on without one,
  // and nothing else is said.
  ASSERT_EQ(locator_.asked.size(), 1u);
  EXPECT_EQ(locator_.asked[0].message, "File not found");
  EXPECT_EQ(locator_.asked[0].detail.substr(0, 16), "File 'gone.gim' ");
  EXPECT_TRUE(locator_.asked[0].allow_skip);
  EXPECT_FALSE(locator_.asked[0].allow_remove);
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_EQ(experiment_of(item).mGetMember(2)->m_gimItem, nullptr);
  EXPECT_NE(experiment_of(item).mGetMember(2)->m_gspItem, nullptr);
}

TEST_F(MsetMemberImages, PatternsMatchOneFileOnly) {
  for (const char* name : {"gel7 v2 left.gim", "gel7 v2 right.gim", "gel7 v3.gim", "gel8[1] v2.gim", "gel7 v2.txt"})
    dir_.write(name, "x");
  char found[64] = {};
  EXPECT_FALSE(mset_find_single_file(found, sizeof found, dir_.root(), "gel7*v2*.gim"));
  EXPECT_STREQ(found, "gel7 v2 left.gim");
  EXPECT_TRUE(mset_find_single_file(found, sizeof found, dir_.root(), "gel7*v3*.gim"));
  EXPECT_STREQ(found, "gel7 v3.gim");
  // Only '*' is special: brackets are the name's own.
  EXPECT_TRUE(mset_find_single_file(found, sizeof found, dir_.root(), "gel8[1]*.gim"));
  EXPECT_FALSE(mset_find_single_file(found, sizeof found, dir_.root(), "*.gsp"));
  EXPECT_FALSE(mset_find_single_file(found, sizeof found, dir_.path("missing"), "*"));
  auto spots = std::unique_ptr<Wsitem>(gsp_item_new(GSP_SUB_OF_GEL, "gel7", 1, 3, 1));
  char pattern[64];
  mset_version_pattern(pattern, sizeof pattern, WS_KIND_FILTERED, GIM_SUB_FILTERED, spots.get(), false);
  EXPECT_STREQ(pattern, "gel7*v3*.gim");
  mset_version_pattern(pattern, sizeof pattern, WS_KIND_SCAN, 2, spots.get(), true);
  EXPECT_STREQ(pattern, "gel7*3*.gsc");
}

}  // namespace

namespace {

// An experiment of experiments: each member is a gel experiment, whose
// master gel stands for it.
TEST_F(MsetOpen, AHigherLevelExperimentOpensItsMemberExperiments) {
  const Written a = write_experiment(dir_.mkdir("a"), "liver", Layout{});
  const Written b = write_experiment(dir_.mkdir("b"), "kidney", Layout{});
  const std::string data = dir_.mkdir(mset_data_dir_name("study.hms"));
  {
    MatchSet hl(false);
    hl.m_msetId = 777;
    hl.m_treelevel = 2;
    const auto master = write_gel(data, "study", 12, 9, GSP_SUB_MASTER);
    hl.m_master = std::make_unique<MatchSetMaster>(&hl);
    hl.m_master->mSetGspRef(master.first, uint64_t(master.second));
    for (const Written* child : {&a, &b}) {
      auto m = std::make_unique<MatchSetMember>(&hl, int(hl.m_members.size()) + 1);
      m->mSetChildPath(child->path, 0);
      hl.m_members.push_back(std::move(m));
    }
    hl.m_memberCount = 2;
    MatchSetIO(&hl).mWriteTo(dir_.path("study.hms"));
  }
  // The kidney experiment moved to another folder: it is known by its id.
  const std::string moved = dir_.mkdir("moved");
  fs::rename(b.path, moved + "/kidney.ms");
  fs::rename(b.dataDirectory, moved + "/" + mset_data_dir_name("kidney.ms"));
  locator_.answers = {LOCATOR_MANUAL};
  locator_.files = {moved + "/kidney.ms"};

  WsMsetFileItem* item = mset_open_item(MSET_SUB_HIGHER_LEVEL, dir_.root().c_str(), "study.hms", MSET_OPEN_INTERACTIVE);
  item->mAttachToRoot(false);
  item->mLoadData();
  MatchSet& set = experiment_of(item);
  EXPECT_EQ(item->mSubtype(), MSET_SUB_HIGHER_LEVEL);
  ASSERT_EQ(locator_.asked.size(), 1u);
  EXPECT_EQ(locator_.asked[0].message, "File not found");
  EXPECT_EQ(locator_.asked[0].detail.substr(0, 16), "File 'kidney.ms'");
  EXPECT_EQ(set.mGetMember(2)->m_childMsetPathname, moved + "/kidney.ms");
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    MatchSetMember* m = set.mGetMember(n);
    ASSERT_NE(m->m_childItem, nullptr);
    ASSERT_NE(m->m_childMset, nullptr);
    EXPECT_EQ(m->m_childItem->mGetParent(), item);
    EXPECT_EQ(m->m_childMset->m_memberCount, 3);
    // The member's gel is its experiment's master.
    EXPECT_EQ(m->m_gspItem, m->m_childMset->m_master->m_gspItem);
    EXPECT_EQ(m->m_gspItem->mSubtype(), GSP_SUB_MASTER);
  }
  WsItemList shown(false);
  item->mCollectFiles(shown, false, 1);
  ASSERT_EQ(shown.mSize(), 3);
  EXPECT_EQ(shown.mAt(2), set.mGetMember(2)->m_gspItem);
  WsItemList every(false);
  item->mCollectFiles(every, true, 1);
  EXPECT_EQ(every.mSize(), 1 + 4 + 4);
  // While it is open no other experiment may be.
  EXPECT_EQ(open_failure(a.path).second, WS_ERR_CANCELLED);
  // Saved, it opens again without asking.
  item->mSave();
  ws_delete_item(item);
  locator_ = {};
  WsMsetFileItem* again = mset_open_item(MSET_SUB_HIGHER_LEVEL, dir_.root().c_str(), "study.hms", MSET_OPEN_INTERACTIVE);
  EXPECT_TRUE(locator_.asked.empty());
  EXPECT_NE(experiment_of(again).mGetGelSpots(2), nullptr);
  ws_delete_item(again);
}

}  // namespace
