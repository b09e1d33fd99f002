// Saving an experiment through its item: the changed members, the
// experiment file and the companions (a failing companion leaves the
// experiment changed), the refusals, Save As with private members adopted
// and asked again only after the user's new choice, new versions, the saved
// layout and tool codes, and the removal of a mirror's local copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "detection/gel_spots_install.h"
#include "detection/gsp_display.h"
#include "experiment/tests/mset_files_fixture.h"
#include "foundation/stable_file_journal.h"
#include "testing/child_process.h"
#include "testing/file_text.h"
#include "testing/gel_tiff.h"
#include "testing/scratch_mount.h"
#include "workset/services/gel_spots_services.h"
#include "workset/saving/save_commands.h"

namespace {

namespace fs = std::filesystem;
using msfiles::Layout;
using msfiles::Written;

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

int matches_of(const MatchSet& set, int member) {
  const SpotMatchList* list = set.mGetMatchList(0, member, false);
  if (!list) return -1;
  int n = 0;
  for (int s = 0; s < list->mGetCount(); ++s) n += list->mHasMatch(s) ? 1 : 0;
  return n;
}

// A companion whose save fails until it is told otherwise.
struct FailingConfigs : ExperimentCompanionStorage {
  bool fail = true;
  int saves = 0;
  bool mHasQuanConfigs(const MatchSet&) override { return true; }
  int mSaveQuanConfigs(MatchSet&) override {
    ++saves;
    return fail ? WS_ERR_DISK_FULL : 0;
  }
};

class MsetSave : public MsetFilesTest {
 protected:
  static MatchSet& experiment_of(Wsitem* item) { return *item->mGetMatchSet(); }
  static plat::DialogAnswer chosen(const std::string& directory, const std::string& name) {
    plat::DialogAnswer a;
    a.ok = true;
    a.directory = directory;
    a.names = {name};
    return a;
  }
  std::unique_ptr<ScratchMount> mounted_;
};

TEST_F(MsetSave, SaveWritesTheChangedMembersAndTheFileAndMarksItSaved) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  const std::string untouched = bytes_of(w.gelFiles[3]);
  GelSpots* gel1 = set.mGetGelSpots(1);
  gel1->hgt[4] = 1234.5f;
  set.mGetMember(1)->m_gspItem->mMarkChanged(true);
  set.mSetDescription("serum run, spot 5 edited");
  EXPECT_TRUE(item->mHasChanges(WS_NEEDS_SAVING));

  // File > Save.
  item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, true);
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  EXPECT_EQ(set.m_flags & ~uint16_t(MSET_KEPT_BY_SAVE), 0);
  EXPECT_EQ(bytes_of(w.gelFiles[3]), untouched);
  std::unique_ptr<Wsitem> back(gsp_item_open(GSP_SUB_OF_GEL, (dir_.root() + "/gels").c_str(), "gel01.gsp"));
  EXPECT_FLOAT_EQ(back->mGetGelSpots()->hgt[4], 1234.5f);
  auto reread = mset_load_file(w.path.c_str(), false);
  EXPECT_EQ(reread->m_description, "serum run, spot 5 edited");
  EXPECT_EQ(reread->m_msetId, set.m_msetId);
  EXPECT_EQ(reread->m_memberCount, 3);
  EXPECT_EQ(reread->mGetMember(2)->mGetGspPath(), w.gelFiles[2]);
}

// A save killed at every point it writes, syncs or removes: the next open
// finds the experiment of before or of the save, its file and its member
// together, and nothing of the save left behind.
TEST_F(MsetSave, ASaveKilledAnywhereOpensAsTheOldOrTheNewExperiment) {
  // A kill is no power cut: the saves may run where syncs are free.
  const std::string root = dir_.mkdir("memory");
  ScratchMount memory(root, 16 * 1024);
  Layout layout;
  layout.privateMembers = true;
  layout.members = 2;
  const Written w = write_experiment(root, "serum", layout);
  const std::vector<std::string> files = names_in(w.dataDirectory);
  const std::string before = bytes_of(w.path);
  int olds = 0, news = 0;
  for (int point = 0;; ++point) {
    ASSERT_LT(point, 5000) << "the save never completed";
    SCOPED_TRACE(testing::Message() << "killed at point " << point);
    const int status = exit_status_in_child([&] {
      WsMsetFileItem* item = open(w.path);
      MatchSet& set = experiment_of(item);
      set.mSetDescription("saved");
      set.mGetGelSpots(1)->description = "saved";
      set.mGetMember(1)->m_gspItem->mMarkChanged(true);
      sfb_inject_crash(point);
      item->mSave();
      return 0;
    });
    ASSERT_TRUE(status == kSfbCrashStatus || status == 0) << status;
    WsMsetFileItem* item = open(w.path);
    MatchSet& set = experiment_of(item);
    const bool saved = set.m_description == "saved";
    EXPECT_EQ(set.mGetGelSpots(1)->description == "saved", saved);
    ws_delete_item(item);
    EXPECT_EQ(names_in(w.dataDirectory), files);
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"_serum Data", "serum.ms"}));
    (saved ? news : olds) += 1;
    if (status == 0) {
      EXPECT_TRUE(saved);
      break;
    }
    if (!saved) {
      EXPECT_EQ(bytes_of(w.path), before);
    }
  }
  EXPECT_GT(olds, 10);
  EXPECT_GE(news, 1);
}

// The temporaries and journals of saves of older versions, which knew no
// transaction, go when the experiment is opened; files of other names stay.
TEST_F(MsetSave, LeftoversOfOlderSavesGoAtTheNextOpen) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  const std::string data = w.dataDirectory;
  const std::vector<std::string> left = {dir_.root() + "/serum.ms.saving-Ab12Cd",
                                         dir_.root() + "/serum.ms.saving-Ab12Cd-journal",
                                         dir_.root() + "/.serum.ms.Xy12Zw",
                                         data + "/.replgrps.abc123",
                                         data + "/.serum.gasd.Q1w2E3",
                                         data + "/.serum.gasd.Q1w2E3-journal"};
  const std::vector<std::string> kept = {dir_.root() + "/.notes", dir_.root() + "/.other.txt.abcdef",
                                         data + "/keep.txt"};
  for (const std::string& f : left) ASSERT_TRUE(write_file_text(f, "left by a killed save"));
  for (const std::string& f : kept) ASSERT_TRUE(write_file_text(f, "the user's"));
  WsMsetFileItem* item = open(w.path);
  EXPECT_EQ(experiment_of(item).m_description, "serum run");
  ws_delete_item(item);
  for (const std::string& f : left) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(MsetSave, AFailingCompanionLeavesTheExperimentChanged) {
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  FailingConfigs configs;
  experiment_set_companion_storage(&configs);
  set.mSetDescription("changed");
  // The next save writes everything, the configurations too.
  set.m_flags |= MSET_NEW_FILE;
  const std::string before = bytes_of(w.path);
  try {
    item->mSave();
    ADD_FAILURE() << "saved";
  } catch (const CTLWorksetException& e) {
    EXPECT_EQ(std::string(e.text()), "Unable to save quantity configurations.\nThe Experiment has not been saved: its "
                                     "files in '" + w.dataDirectory + "' are as they were.\n");
    EXPECT_EQ(e.code, WS_ERR_DISK_FULL);
  }
  // The experiment file written before the companion is the old one again.
  EXPECT_EQ(bytes_of(w.path), before);
  // Nothing says saved: the marks and the item's changes stay, so that the
  // next save writes the companions again.
  EXPECT_TRUE(set.m_flags & MSET_NEW_FILE);
  EXPECT_TRUE(set.m_flags & MSET_CHANGED);
  EXPECT_TRUE(item->mHasChanges(WS_NEEDS_SAVING));
  configs.fail = false;
  item->mSave();
  EXPECT_EQ(configs.saves, 2);
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  EXPECT_FALSE(set.m_flags & (MSET_NEW_FILE | MSET_CHANGED));
}

TEST_F(MsetSave, SavesAreRefusedWithTheirReasons) {
  {
    TempDir root("msetlocked");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    WsMsetFileItem* item = open(w.path);
    item->mSetFlags(WS_READONLY);
    EXPECT_EQ(saved_text(item), "This Experiment is locked.");
    ws_delete_item(item);
  }
  {
    TempDir root("msetrofile");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    WsMsetFileItem* item = open(w.path);
    const std::string notes = w.dataDirectory + "/notes.txt";
    write_file_text(notes, "gel 3 was run twice\n");
    ASSERT_EQ(::chmod(notes.c_str(), 0444), 0);
    const std::string before = bytes_of(w.path);
    EXPECT_EQ(saved_text(item), "The file 'notes.txt' in the directory\n'" + w.dataDirectory +
                                    "' is Read Only.\nPlease make all the files in the directory writable\n"
                                    "and try saving again.\nThe Experiment has not been saved.\n");
    EXPECT_EQ(bytes_of(w.path), before);
    ws_delete_item(item);
  }
  {
    TempDir root("msetconvert");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    WsMsetFileItem* item = open(w.path);
    experiment_of(item).mGetMember(2)->m_gspItem->mSetFlags(WS_NAME_FMT);
    EXPECT_EQ(saved_text(item), "Member 'gel02 (Gaussian)' needs to be converted.\n"
                                "Open this file and save it before creating the Experiment.\n");
    ws_delete_item(item);
  }
  {
    // The data directory on a file system mounted read-only after opening.
    const Written w = [&] {
      const std::string data = dir_.mkdir("_serum Data");
      mounted_ = std::make_unique<ScratchMount>(data, 1024);
      return write_experiment(dir_.root(), "serum", Layout{});
    }();
    if (!mounted_->mounted()) GTEST_SKIP() << mounted_->why();
    WsMsetFileItem* item = open(w.path);
    ASSERT_TRUE(mounted_->makeReadOnly());
    const std::string before = bytes_of(w.path);
    EXPECT_EQ(saved_text(item), "The directory '" + w.dataDirectory + "' is Read Only.\n"
                                "Please make the directory writable and try saving again.\n"
                                "The Experiment has not been saved.\n");
    EXPECT_EQ(bytes_of(w.path), before);
    // Saving under a name whose data directory is there and may not be
    // written is refused before anything happens.
    EXPECT_FALSE(item->mMayOverwrite(w.path.c_str()));
    ASSERT_FALSE(commands.alerts.empty());
    EXPECT_EQ(commands.alerts.back().message,
              "Permission denied on folder.\nYou do not have permission to write the Data folder\n"
              "associated with the existing Experiment.");
    EXPECT_EQ(commands.alerts.back().detail, w.dataDirectory);
    ws_delete_item(item);
    mounted_.reset();
  }
}

TEST_F(MsetSave, SaveAsAdoptsPrivateMembersUnderNewIds) {
  Layout layout;
  layout.privateMembers = true;
  const Written w = write_experiment(dir_.mkdir("lab"), "serum", layout);
  // The user's files in the data directory go along; the companions are
  // written anew and another gel's spots stay behind.
  write_file_text(w.dataDirectory + "/notes.txt", "run 7\n");
  write_file_text(w.dataDirectory + "/README", "kept\n");
  write_file_text(w.dataDirectory + "/serum.gsdb", "samples\n");
  write_gel(w.dataDirectory, "stray", 4, 3);
  const std::string oldBytes = bytes_of(w.path);
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  const int64_t oldId = set.m_msetId;
  commands.menu[WS_CMD_SAVE_AS] = MenuItemInfo{"Save As...", 1, 0};

  const std::string target = dir_.mkdir("copy");
  plat::scriptDialogAnswer(chosen(target, "copy.ms"));
  item->mSaveAs("");
  EXPECT_EQ(item->mGetFullPath(), target + "/copy.ms");
  EXPECT_NE(set.m_msetId, oldId);
  EXPECT_EQ(set.m_dataDirectory, target + "/_copy Data");
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  const std::vector<std::string> audit = audit_entries(item);
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.back(), "Save As... [201] / Old file name: serum.ms / New file name: copy.ms");
  EXPECT_EQ(names_in(target + "/_copy Data"),
            (std::vector<std::string>{"README", "copy.sgs", "gel01.gsp", "gel02.gsp", "gel03.gsp", "notes.txt"}));
  std::vector<int64_t> newIds;
  for (int n = 0; n <= 3; ++n) {
    newIds.push_back(set.mGetMemberGspId(n));
    EXPECT_NE(newIds.back(), w.gelIds[std::size_t(n)]) << n;
  }
  // The old experiment is as it was.
  EXPECT_EQ(bytes_of(w.path), oldBytes);
  ws_delete_item(item);

  // Both open again, each with its own gels and their matches.
  for (const auto& [path, ids] : {std::pair{target + "/copy.ms", newIds}, std::pair{w.path, w.gelIds}}) {
    SCOPED_TRACE(path);
    WsMsetFileItem* again = open(path);
    MatchSet& s = experiment_of(again);
    EXPECT_TRUE(locator_.asked.empty());
    for (int n = 0; n <= 3; ++n) {
      EXPECT_EQ(s.mGetGelSpots(n)->m_gspId, ids[std::size_t(n)]) << n;
      if (n > 0) {
        EXPECT_EQ(matches_of(s, n), 10) << n;
      }
    }
    ws_delete_item(again);
  }
}

TEST_F(MsetSave, SaveAsTriesAgainOnlyAfterANewChoiceAndCancelPutsAllBack) {
  Layout layout;
  layout.privateMembers = true;
  const Written w = write_experiment(dir_.root(), "serum", layout);
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  const int64_t oldId = set.m_msetId;
  const uint32_t oldFlags = item->mGetFlagWord();
  // A file where the new data directory would go: it cannot be made.
  const std::string bad = dir_.mkdir("bad");
  write_file_text(bad + "/_copy Data", "in the way\n");
  plat::scriptDialogAnswer(chosen(bad, "copy.ms"));
  // The script ends: the second dialog is cancelled.
  EXPECT_THROW(item->mSaveAs(""), CTLCanceledException);
  EXPECT_EQ(plat::dialogRecords().size(), 2u);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to save.");
  EXPECT_EQ(commands.alerts[0].detail, "Error creating Experiment Data Directory '" + bad + "/_copy Data'.\n");
  // Everything as before.
  EXPECT_EQ(item->mGetFullPath(), w.path);
  EXPECT_EQ(item->mGetFlagWord(), oldFlags);
  EXPECT_EQ(set.m_msetId, oldId);
  EXPECT_EQ(set.m_dataDirectory, w.dataDirectory);
  for (int n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(set.mGetMemberGspId(n), w.gelIds[std::size_t(n)]);
    EXPECT_EQ(set.mGetMember(n)->m_gspItem->mGetFullPath(), w.gelFiles[std::size_t(n)]);
    if (n > 0) {
      EXPECT_EQ(matches_of(set, n), 10);
    }
  }
  EXPECT_EQ(set.mGetMember(0)->m_gspItem->mName(), "serum");
  EXPECT_EQ(names_in(bad), (std::vector<std::string>{"_copy Data"}));
  // And it still saves where it is.
  item->mSave();
  ws_delete_item(item);
  WsMsetFileItem* again = open(w.path);
  EXPECT_EQ(matches_of(experiment_of(again), 2), 10);
}

// Members adopted under new ids take the companions that name gels by id
// along (the sets' operands, the sample database's images, the
// multichannel setup), and an attempt given up takes them back.
TEST_F(MsetSave, NewGelIdsReachTheCompanionsAndAFailedAttemptTakesThemBack) {
  Layout layout;
  layout.privateMembers = true;
  const Written w = write_experiment(dir_.root(), "serum", layout);
  msfiles::CompanionNotes notes;
  msfiles::NotedStorage storage(&notes);
  experiment_set_companion_storage(&storage);
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  set.m_analysisSets = std::make_unique<msfiles::NotedSets>(&notes);
  set.m_multichannel = std::make_unique<msfiles::NotedSetup>(&notes);
  // The first place cannot take the data directory; the second can.
  const std::string bad = dir_.mkdir("bad");
  write_file_text(bad + "/_copy Data", "in the way\n");
  plat::scriptDialogAnswer(chosen(bad, "copy.ms"));
  plat::scriptDialogAnswer(chosen(dir_.mkdir("good"), "copy.ms"));
  item->mSaveAs("");
  ASSERT_EQ(item->mGetFullPath(), dir_.path("good/copy.ms"));

  constexpr std::size_t kMembers = 3;
  ASSERT_EQ(notes.sets.size(), 3 * kMembers);
  EXPECT_EQ(notes.setup, notes.sets);
  ASSERT_EQ(notes.samples.size(), 3 * kMembers);
  for (std::size_t k = 0; k < kMembers; ++k) {
    SCOPED_TRACE(k);
    const int n = int(k) + 1;
    const int64_t old = w.gelIds[k + 1];
    // The failed attempt: there and back again.
    EXPECT_EQ(notes.sets[k].first, old);
    EXPECT_NE(notes.sets[k].second, old);
    EXPECT_EQ(notes.sets[kMembers + k], std::make_pair(notes.sets[k].second, old));
    // The save that stays.
    EXPECT_EQ(notes.sets[2 * kMembers + k], std::make_pair(old, set.mGetMemberGspId(n)));
    for (std::size_t pass = 0; pass < 3; ++pass) {
      EXPECT_EQ(notes.samples[pass * kMembers + k].first, notes.sets[pass * kMembers + k].first);
      EXPECT_EQ(notes.samples[pass * kMembers + k].second, set.mGetMember(n)->m_gspItem);
    }
  }
  // The master's new id is the match lists' alone.
  for (const auto& [from, to] : notes.sets) EXPECT_NE(from, w.gelIds[0]);
  ws_delete_item(item);
}

TEST_F(MsetSave, ANewVersionTakesTheFirstFreeNumber) {
  ws_type_mark_experiment_versioned();
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  write_file_text(dir_.path("serum v2.ms"), "taken\n");
  write_file_text(dir_.path("serum v3.ms"), "taken\n");
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  const int64_t oldId = set.m_msetId;
  set.mSetDescription("after review");
  set.mSetChanged(true, false);
  // A signed experiment is never written again: Save makes a new version.
  item->mSetFlags(WS_CFR_SIGNED);
  item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, true);
  EXPECT_EQ(item->mVersion(), 4);
  EXPECT_EQ(item->mGetFullPath(), dir_.path("serum v4.ms"));
  EXPECT_EQ(set.m_dataDirectory, dir_.path("_serum v4 Data"));
  EXPECT_TRUE(fs::exists(dir_.path("_serum v4 Data/serum.sgs")));
  EXPECT_NE(set.m_msetId, oldId);
  EXPECT_EQ(bytes_of(dir_.path("serum v2.ms")), "taken\n");
  const std::vector<std::string> audit = audit_entries(item);
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.back(), "Save As New Version [201] / Old version: v1 / New version: v4");
  auto reread = mset_load_file(dir_.path("serum v4.ms").c_str(), false);
  EXPECT_EQ(reread->m_description, "after review");
  EXPECT_EQ(reread->m_msetId, set.m_msetId);
  // The members stay where they are and keep their matches.
  EXPECT_EQ(reread->mGetMember(1)->mGetGspPath(), w.gelFiles[1]);
  ws_delete_item(item);
  WsMsetFileItem* again = open(dir_.path("serum v4.ms"));
  EXPECT_EQ(matches_of(experiment_of(again), 3), 10);
}

TEST_F(MsetSave, TheLayoutAndToolCodesSurviveSaveAndReopening) {
  shell.prefs["save_subwin_config"] = "1";
  const Written w = write_experiment(dir_.root(), "serum", Layout{});
  WsMsetFileItem* item = open(w.path);
  MatchSet& set = experiment_of(item);
  set.m_subwinSave = std::make_unique<std::vector<SubwinConfig>>();
  for (int i = 0; i < 3; ++i) {
    SubwinConfig c;
    c.mSetDefault();
    c.m_wn = i;
    c.m_midx = int16_t(i);
    c.m_itemType = WS_KIND_GAUSSIAN;
    c.m_savemap.center = Crdloc{100.0f + float(i), 250.5f};
    c.m_savemap.scale = Crdscale{2.0f, 2.0f};
    set.m_subwinSave->push_back(c);
  }
  set.m_save_nrows = 1;
  set.m_save_ncols = 3;
  set.m_selectedDocTools = {4530, 4731, 6046};
  set.mMarkLayoutChanged(true);
  item->mSave();
  ws_delete_item(item);
  WsMsetFileItem* again = open(w.path);
  MatchSet& back = experiment_of(again);
  ASSERT_NE(back.m_subwinSave, nullptr);
  ASSERT_EQ(back.m_subwinSave->size(), 3u);
  EXPECT_EQ((*back.m_subwinSave)[2].m_midx, 2);
  EXPECT_EQ((*back.m_subwinSave)[2].m_itemType, WS_KIND_GAUSSIAN);
  EXPECT_FLOAT_EQ((*back.m_subwinSave)[1].m_savemap.center.x, 101.0f);
  EXPECT_EQ(back.m_save_ncols, 3);
  EXPECT_EQ(back.m_selectedDocTools, (std::vector<uint32_t>{4530, 4731, 6046}));
}

TEST_F(MsetSave, OnlyTheMirrorsOwnDataDirectoryIsRemovedWithIt) {
  struct Case {
    const char* name;
    // Where the experiment thinks its data directory is.
    std::string (*data)(const Written& w, const std::string& root);
    bool checkedOut;
    bool removed;
  };
  const Case cases[] = {
      {"its own", [](const Written& w, const std::string&) { return w.dataDirectory; }, false, true},
      {"checked out", [](const Written& w, const std::string&) { return w.dataDirectory; }, true, false},
      {"blank", [](const Written&, const std::string&) { return std::string(); }, false, false},
      {"another folder", [](const Written&, const std::string& root) { return root + "/shared"; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("msetmirror");
    const Written w = write_experiment(root.root(), "serum", Layout{});
    const std::string shared = root.mkdir("shared");
    write_file_text(shared + "/other.txt", "someone else's\n");
    write_file_text(w.dataDirectory + "/notes.txt", "mine\n");
    WsMsetFileItem* item = open(w.path);
    experiment_of(item).m_dataDirectory = c.data(w, root.root());
    item->mSetFlags(WS_IS_MIRROR | (c.checkedOut ? WS_CHECKED_OUT : 0u));
    // The program's own folder holds files too: a blank path must not
    // name it.
    const std::string here = fs::current_path().string();
    fs::current_path(shared);
    ws_delete_item(item);
    fs::current_path(here);
    EXPECT_TRUE(fs::exists(shared + "/other.txt"));
    EXPECT_EQ(fs::exists(w.dataDirectory), !c.removed);
    // The mirror's own file goes whenever it is not checked out.
    EXPECT_EQ(fs::exists(w.path), c.checkedOut);
  }
}

// Members drawn on the gel image beside their spots file keep it when
// they become the experiment's own, on each road that moves them into a
// data directory: the experiment opened again shows every member on the
// same picture, and the shared pictures stay where they were.
TEST_F(MsetSave, MembersMovedIntoTheDataDirectoryKeepTheirGelImages) {
  // The fixture's gel spots are of a 200 x 250 pixel gel image.
  constexpr int kWidth = 200, kHeight = 250, kBits = 16;
  struct Road {
    const char* name;
    bool privateMembers;
    bool saveAs;
  };
  const Road roads[] = {
      {"made private", false, false},
      {"saved as with private members", true, true},
  };
  // The spots' pixel counts, which the picture must have, come from the
  // detection's services.
  gsp_install_workset_services();
  struct Restore {
    ~Restore() { ws_set_gel_spots_services(nullptr); }
  } restore;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    Layout layout;
    layout.privateMembers = road.privateMembers;
    const Written w = write_experiment(dir_.mkdir(std::string("lab ") + road.name), "serum", layout);
    std::vector<std::string> pictures;
    for (std::size_t n = 1; n < w.gelFiles.size(); ++n) {
      const std::string tif = fs::path(w.gelFiles[n]).replace_extension(".tif").string();
      // Each gel's own picture: the spots shifted by the member's number.
      const int shift = int(n);
      auto value = [shift](int x, int y) { return long(gvtest::gelValue(x + shift, y, kWidth, kHeight)); };
      write_file_text(tif, gvtest::greyTiffBytes(kWidth, kHeight, kBits, gvtest::kTiffBlackIsZero, value));
      pictures.push_back(bytes_of(tif));
    }
    WsMsetFileItem* item = open(w.path);
    MatchSet& set = experiment_of(item);
    for (int n = 1; n <= layout.members; ++n) {
      auto* spots = dynamic_cast<WsGspFileItem*>(set.mGetMember(n)->m_gspItem);
      ASSERT_NE(spots, nullptr);
      ASSERT_NE(gsp_display_backdrop(spots), nullptr) << "member " << n << " is not drawn on its picture";
    }
    std::string path = w.path;
    if (road.saveAs) {
      commands.menu[WS_CMD_SAVE_AS] = MenuItemInfo{"Save As...", 1, 0};
      const std::string target = dir_.mkdir(std::string("copy ") + road.name);
      plat::scriptDialogAnswer(chosen(target, "copy.ms"));
      item->mSaveAs("");
      path = target + "/copy.ms";
    } else {
      item->mMakeMembersPrivate();
    }
    ws_delete_item(item);

    WsMsetFileItem* again = open(path);
    MatchSet& s = experiment_of(again);
    for (int n = 1; n <= layout.members; ++n) {
      SCOPED_TRACE(n);
      auto* spots = dynamic_cast<WsGspFileItem*>(s.mGetMember(n)->m_gspItem);
      ASSERT_NE(spots, nullptr);
      EXPECT_EQ(spots->mGetDirectory(), s.m_dataDirectory);
      const std::string picture = gsp_display_backdrop_file(spots);
      if (picture.empty()) {
        ADD_FAILURE() << "drawn on a plain background";
        continue;
      }
      EXPECT_EQ(fs::path(picture).parent_path().string(), s.m_dataDirectory);
      EXPECT_EQ(bytes_of(picture), pictures[std::size_t(n - 1)]);
      EXPECT_EQ(bytes_of(fs::path(w.gelFiles[std::size_t(n)]).replace_extension(".tif").string()),
                pictures[std::size_t(n - 1)])
          << "the shared picture stays";
    }
    ws_delete_item(again);
  }
}

}  // namespace
