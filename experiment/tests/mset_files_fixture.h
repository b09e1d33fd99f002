// Experiments on disk as the program writes them, for the tests of opening
// and saving: gel spots files written through their items, an experiment
// file written by its I/O class, its data directory, and the user's
// answers to the locator and the questions scripted.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/files/mset_prompts.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "foundation/file_utils.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "platform/dialogs.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/missing_file_locator.h"
#include "workset/scans/scan_item.h"
#include "security/audit_install.h"
#include "shell/context_check.h"
#include "shell/file_opening.h"
#include "shell/item_kinds.h"
#include "security/audit_trail.h"
#include "testing/gel_spots_files.h"
#include "testing/scripted_locator.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/dialogs/file_dialogs.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "workset/items/workset_state.h"
#include "workset/services/audit_services.h"
#include "workset/workset_install.h"

namespace msfiles {

using ScriptedLocator = ::ScriptedLocator;

// Yes/No answers in order ("message|detail" noted); No when none is left.
struct ScriptedPrompts : MsetPrompts {
  std::vector<bool> answers;
  std::vector<std::string> asked;
  bool mAskYesNo(const char* message, const char* detail, const PlacementDesc*) override {
    asked.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

// The shape of an experiment written for a test.
struct Layout {
  int members = 3;
  int spots = 12;
  // Member files in the data directory (the experiment owns them).
  bool privateMembers = false;
  // Matches per list between the master and each member.
  int matches = 10;
};

// What was written: the experiment file, its data directory, and each
// gel's file and id (0 the master).
struct Written {
  std::string path;
  std::string dataDirectory;
  std::vector<std::string> gelFiles;
  std::vector<int64_t> gelIds;
};

// What the experiment tells its companions of its gels: new ids, the item
// opened, the image entries of items that left it.
struct CompanionNotes {
  std::vector<std::pair<int64_t, int64_t>> sets, setup;
  std::vector<std::pair<int64_t, const Wsitem*>> samples;
  std::vector<const Wsitem*> noted, asked;
  std::vector<int64_t> detached;
};

struct NotedSets : ExperimentAnalysisSets {
  explicit NotedSets(CompanionNotes* n) : notes(n) {}
  void mRemapOperands(int64_t oldId, int64_t newId) override { notes->sets.push_back({oldId, newId}); }
  CompanionNotes* notes;
};

struct NotedSetup : ExperimentMultichannel {
  explicit NotedSetup(CompanionNotes* n) : notes(n) {}
  void mReplaceGspId(int64_t oldId, int64_t newId) override { notes->setup.push_back({oldId, newId}); }
  CompanionNotes* notes;
};

// Each item asked for has one image entry, numbered from 1 in the order
// asked.
struct NotedSamples : ExperimentSampleDatabase {
  explicit NotedSamples(CompanionNotes* n) : notes(n) {}
  void mNoteExperimentItem(Wsitem* item) override { notes->noted.push_back(item); }
  bool mReplaceImageItem(int64_t oldId, Wsitem* item) override {
    notes->samples.push_back({oldId, item});
    return true;
  }
  std::vector<int64_t> mImageEntriesOf(Wsitem* item) const override {
    notes->asked.push_back(item);
    return {int64_t(notes->asked.size())};
  }
  bool mDetachImageEntries(const std::vector<int64_t>& ids) override {
    notes->detached.insert(notes->detached.end(), ids.begin(), ids.end());
    return true;
  }
  CompanionNotes* notes;
};

// Gives every experiment opened the noting sample database.
struct NotedStorage : ExperimentCompanionStorage {
  explicit NotedStorage(CompanionNotes* n) : notes(n) {}
  std::unique_ptr<ExperimentSampleDatabase> mReadSampleDatabase(const std::string&, const std::string&) override {
    return std::make_unique<NotedSamples>(notes);
  }
  CompanionNotes* notes;
};

}  // namespace msfiles

class MsetFilesTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    app_set_shell(&shell);
    app_set_commands(&commands);
    audit_install_services();
    gsp_install_item_hooks();
    scn_install_item_hooks();
    gim_install_item_hooks();
    mset_install_item_hooks();
    locator_set_prompts(&locator_);
    mset_set_prompts(&prompts_);
    plat::clearDialogScript();
    plat::clearDialogRecords();
  }
  void TearDown() override {
    plat::clearDialogScript();
    locator_set_prompts(nullptr);
    mset_set_prompts(nullptr);
    experiment_set_companion_storage(nullptr);
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    app_set_shell(nullptr);
    app_set_commands(nullptr);
    ws_set_audit_services(nullptr);
    MatchMemoryTest::TearDown();
  }

  // The shell's own road, as File > Open and the command line take it: the
  // request list, the kind's identify and open hooks, the item placed under
  // the root and its data loaded. The shell's services are the defaults
  // again afterwards.
  void open_through_shell(const std::vector<std::string>& paths) {
    with_shell_services([&] { open_file_paths(paths, nullptr); });
  }
  void with_shell_services(const std::function<void()>& run) {
    ws_register_shell_adapters();
    document_show_set_services(nullptr);
    run();
    file_open_set_services(nullptr);
    fileset_set_services(nullptr);
    ctx_set_workset_services(nullptr);
    item_kind_set_services(nullptr);
    revert_set_services(nullptr);
  }

  // File > Open with the names chosen in the dialog's folder.
  void open_from_dialog(const std::string& folder, const std::vector<std::string>& names) {
    plat::DialogAnswer answer;
    answer.ok = true;
    answer.directory = folder;
    answer.names = names;
    plat::scriptDialogAnswer(answer);
    CommandRecord open{};
    open.code = CMD_FILE_OPEN;
    with_shell_services([&] { file_open_command(&open); });
  }

  // A gel spots file of n spots written by its item; its path and id.
  std::pair<std::string, int64_t> write_gel(const std::string& dir, const std::string& name, int n, uint32_t seed,
                                            int16_t subtype = GSP_SUB_OF_GEL,
                                            const std::function<void(GelSpots&)>& edit = {}) {
    // A small gel image keeps the spots' own image quick to make.
    return write_gel_spots_file(dir, name, n, seed, subtype, [&edit](GelSpots& gs) {
      gs.gim_nxpix = 200;
      gs.gim_nypix = 250;
      if (edit) edit(gs);
    });
  }

  // An experiment "name.ms" in dir with its data directory, its master
  // there and its members in dir/gels (or the data directory).
  msfiles::Written write_experiment(const std::string& dir, const std::string& name, const msfiles::Layout& layout) {
    msfiles::Written w;
    w.dataDirectory = dir + "/" + mset_data_dir_name(name + ".ms");
    std::filesystem::create_directories(w.dataDirectory);
    const std::string gels = layout.privateMembers ? w.dataDirectory : dir + "/gels";
    std::filesystem::create_directories(gels);
    MatchSet set(false);
    set.m_msetId = 900000 + int64_t(layout.members);
    set.m_description = "serum run";
    set.m_membersPrivate = layout.privateMembers ? 1 : 0;
    auto master = write_gel(w.dataDirectory, name, layout.spots, 7, GSP_SUB_MASTER);
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->mSetGspRef(master.first, uint64_t(master.second));
    set.m_master->m_name = name + " v1";
    w.gelFiles.push_back(master.first);
    w.gelIds.push_back(master.second);
    for (int i = 1; i <= layout.members; ++i) {
      char gel[32];
      std::snprintf(gel, sizeof gel, "gel%02d", i);
      auto made = write_gel(gels, gel, layout.spots, uint32_t(100 + i));
      auto m = std::make_unique<MatchSetMember>(&set, i);
      m->mSetGspRef(made.first, uint64_t(made.second));
      m->m_name = std::string(gel) + " v1";
      set.m_members.push_back(std::move(m));
      w.gelFiles.push_back(made.first);
      w.gelIds.push_back(made.second);
      SpotMatchList* list = set.m_matchLists->mGetList(master.second, made.second, SPOT_MATCH_LIST_CREATE);
      list->mResize(layout.spots);
      for (int s = 0; s < layout.matches && s < layout.spots; ++s)
        list->mSetMatch(s, (s + i) % layout.spots, SPOT_MATCH_AUTOMATIC, 50);
    }
    set.m_memberCount = int16_t(layout.members);
    w.path = dir + "/" + name + ".ms";
    MatchSetIO io(&set);
    io.mWriteTo(w.path);
    return w;
  }

  // Opens an experiment file the way File > Open does, without windows:
  // the item in the workset with its data loaded, or the failure.
  WsMsetFileItem* open(const std::string& path, int32_t mode = MSET_OPEN_INTERACTIVE) {
    std::string dir, name;
    path_split_std(path, dir, name);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, dir.c_str(), name.c_str(), mode);
    item->mAttachToRoot(false);
    item->mLoadData();
    return item;
  }

  // The text and code of what opening throws (code -1: a cancel; none: "").
  std::pair<std::string, int> open_failure(const std::string& path) {
    try {
      open(path);
    } catch (const CTLCanceledException&) {
      return {"", -1};
    } catch (const CTLWorksetException& e) {
      return {e.text(), e.code};
    } catch (const CTLException& e) {
      return {e.text(), -2};
    }
    return {"", 0};
  }

  static std::string saved_text(WsMsetFileItem* item) {
    try {
      item->mSave();
    } catch (const CTLException& e) {
      return e.text();
    }
    return {};
  }

  // The entries of an item's audit trail: "description [category] / detail".
  static std::vector<std::string> audit_entries(const Wsitem* item) {
    std::vector<std::string> out;
    const AuditTrail* t = item ? item->mGetAuditTrail() : nullptr;
    for (uint32_t i = 0; t && i < t->mEntryCount(); ++i) {
      const AuditTrailEntry* e = t->mEntry(i);
      std::string text = e->mGetDescription() + " [" + std::to_string(e->m_filter) + "]";
      for (uint32_t d = 0; d < e->mDetailCount(); ++d) text += " / " + e->mGetDetailLine(d);
      out.push_back(text);
    }
    return out;
  }

  wtest::FakeShell shell;
  wtest::FakeCommands commands;
  msfiles::ScriptedLocator locator_;
  msfiles::ScriptedPrompts prompts_;
  TempDir dir_{"msetfiles"};
};
