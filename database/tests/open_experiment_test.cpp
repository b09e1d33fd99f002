// Opening an experiment kept on the laboratory server, inside the program:
// a saved experiment of a master and three members is put on the loopback
// laboratory server (testing/lab_server.py as a real process, seeded from
// a folder tree), then downloaded and opened over both transports; the
// server's log shows what the client asked. A document whose name would
// lead out of the data directory is refused, a connection dropped in the
// middle of a document and the user's press of Stop give the lock back, and
// closing the experiment removes its local copy and nothing else. The
// checks of a server before other work show its status, or the socket's
// text when it cannot be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "database/adapter_options.h"
#include "database/images_panel.h"
#include "database/open_experiment.h"
#include "database/server_selection.h"
#include "experiment/creation/tests/saved_experiment_fixture.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/member_gel.h"
#include "detection/gsp_item.h"
#include "foundation/exceptions.h"
#include "foundation/tcp_socket.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "panels/progress_panel.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_pump.h"
#include "window/windows/panel_event.h"
#include "window/windows/gfxwin.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "testing/alert_keeper.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/menu_commands.h"
#include "testing/program_run.h"
#include "testing/lab_server.h"
#include "window/services/startup_services.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"

namespace fs = std::filesystem;

namespace {

using gvtest::joined;
using akeep::AlertKeeper;
using akeep::keep_answering;
using akeep::stop_expecting_none;

constexpr const char* kProject = "Proteomics";
constexpr const char* kExperiment = "Liver study";
constexpr const char* kFileName = "liver.ms";
// The experiment's key on the test server: the first experiment of its
// first project.
constexpr const char* kExperimentKey = "E1_1";

// The server's user, and the login the client gives.
constexpr const char* kTreeUser = "ann";
constexpr const char* kTreePassword = "s3cret";
constexpr const char* kTreeDatabase = "LabDB";
const std::string kServerUser = std::string(kTreeUser) + ":" + kTreePassword + ":" + kTreeDatabase;
void log_in() { DatabaseAdapter::sSetLogin(kTreeUser, kTreePassword, kTreeDatabase, ""); }

// The lines of the server's log.
std::vector<std::string> log_lines(const LabServerProcess& lab) { return lab.logLines(); }
int count_of(const std::vector<std::string>& lines, const std::string& line) {
  return int(std::count(lines.begin(), lines.end(), line));
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// The work, its program's exceptions told as failures with their texts.
std::function<int()> reporting(std::function<int()> work) {
  return [work] {
    try {
      return work();
    } catch (const CTLException& e) {
      ADD_FAILURE() << e.text();
      return -1;
    }
  };
}

// Whether the server holds the experiment locked, as its record says.
bool locked_on_server(WsServerAdapter& adapter, const std::string& experiment) {
  DBExperiment record;
  adapter.mGetExperimentInfo(&record, experiment, true);
  return record.mIsLocked();
}

class ServerExperiment : public gvtest::SavedExperimentTest {
 protected:
  // Inside the program: the saved experiment of three gels (a master made
  // of them, and the three members), put on the server as the program stores it (the experiment
  // file and the files of its data directory as the experiment's
  // documents), with the server's extra records.
  bool make_server_tree(const std::string& manifest) {
    if (!make_saved("liver", {files_[0], files_[1], files_[2]})) return false;
    const fs::path experiment = fs::path(tree_) / kProject / kExperiment;
    fs::create_directories(experiment);
    fs::copy_file(fs::path(lab_) / kFileName, experiment / kFileName);
    for (const auto& e : fs::directory_iterator(fs::path(lab_) / mset_data_dir_name(kFileName)))
      fs::copy_file(e.path(), experiment / e.path().filename());
    std::ofstream(experiment / ".server.xml") << manifest;
    // The client needs the whole experiment in the new place: the lab copy
    // goes.
    fs::remove_all(lab_);
    return true;
  }
  std::string server_file(const std::string& name) const {
    return (fs::path(tree_) / kProject / kExperiment / name).string();
  }
  // The client's settings: the server, the transport and the download
  // folder.
  void use_server(const LabServerProcess& lab, bool http) {
    log_in();
    StartupServices& shell = app_startup();
    shell.mSetPreference("db_server_host", "127.0.0.1");
    shell.mSetPreference("db_server_port", std::to_string(lab.portFor(http)));
    shell.mSetPreference("db_server_use_HTTP", http ? "1" : "0");
    shell.mSetPreference("db_server_req_URI", "/lab");
    shell.mSetPreference("tmp path", downloads_);
  }
  std::string local_folder() const {
    return downloads_ + "/" + DatabaseAdapter::sLocalFolderName(kExperimentKey);
  }
  // The user's own scan of a server scan's name, from another folder, open
  // in its window: a copy of the server's member2 as "member1.gsc".
  Wsitem* open_users_scan() {
    const std::string elsewhere = dir_.mkdir("elsewhere");
    fs::copy_file(server_file("member2.gsc"), elsewhere + "/member1.gsc");
    const DetectResult kind = ws_detect_file_type(elsewhere.c_str(), "member1.gsc");
    if (kind.type != WS_KIND_SCAN) return nullptr;
    Wsitem* scan = ws_open_file_of_type(kind.type, kind.subtype, elsewhere.c_str(), "member1.gsc");
    if (!scan) return nullptr;
    scan->mAttachToRoot(false);
    scan->mOpenWindow();
    return scan;
  }
  static bool experiment_open() { return ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0) != nullptr; }
  // From now on the alerts are answered with these buttons in turn.
  static std::shared_ptr<AlertKeeper> answering(std::vector<int> buttons) {
    auto keeper = std::make_shared<AlertKeeper>();
    keeper->answers = std::move(buttons);
    keep_answering(keeper);
    return keeper;
  }

  // The server's folder tree (read as the server answers).
  std::string tree_ = dir_.mkdir("tree");
  std::string downloads_ = dir_.mkdir("downloads");
};

// A sample with attributes, and a document whose name leads out of the
// data directory (its body the master's spots), listed twice.
constexpr const char* kManifest =
    "<experiment>"
    "<sample name=\"Liver\" pk=\"S7\"><attribute name=\"tissue\" value=\"liver\"/></sample>"
    "<gel pk=\"G1\" sample=\"S7\" document=\"master.gsc\"/>"
    "<gel pk=\"G2\" sample=\"S7\" document=\"member1.gsc\"/>"
    "<gel pk=\"G3\" sample=\"S7\" document=\"member2.gsc\"/>"
    "<document name=\"../x\" file=\"master.gsp\"/>"
    "<document name=\"../x\" file=\"master.gsp\"/>"
    "</experiment>";

struct Opened {
  bool opened = false;
  std::string folder;
  int gels = 0;
  uint32_t experimentFlags = 0;
  std::string experimentRefs;
  // Per gel of the experiment: its spots item's folder, file name, flags
  // and references.
  struct Gel {
    std::string directory, name, refs;
    uint32_t flags = 0;
  };
  std::vector<Gel> gelItems;
  std::vector<std::pair<std::string, std::string>> missing;
  std::string sampleAttribute;
  bool sameFiles = true;
  std::set<std::string> dataFiles;
  std::vector<std::string> logAfterOpen;
  bool serverLockedAfterOpen = false, serverLockedAfterClose = true;
  std::string checkedOutBy;
  std::set<std::string> folderAfterClose, downloadsAfterClose;
  std::vector<std::string> logAfterClose;
  bool outsideWritten = false;
};

}  // namespace

// Over the framed socket to view, over HTTP to change: the experiment
// downloads and opens, its gels are mirrors of their server documents, the
// refused document is listed with the missing ones and written nowhere,
// the server's sample reaches the sample database; closing gives the lock
// back and removes the local copy, unless documents are checked out to the
// user (their copies hold the user's work), and leaves what else is there.
TEST_F(ServerExperiment, OpensFromTheServerAsMirrorsAndClosingRemovesOnlyTheLocalCopy) {
  struct Road {
    bool http;
    bool change;
  };
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const Road roads[] = {{false, false}, {true, true}};
  std::vector<Opened> results;
  // The server's keys of the documents, by name.
  std::map<std::string, std::string> keys;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    for (const Road& road : roads) {
      LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
      if (!peer.ok()) return 2;
      use_server(peer, road.http);
      Opened seen;
      // What else the download folder holds stays as it is.
      fs::create_directories(local_folder());
      std::ofstream(local_folder() + "/notes.txt") << "the user's own";
      fs::create_directories(downloads_ + "/_other_E9_9");
      std::ofstream(downloads_ + "/_other_E9_9/other.ms") << "another experiment";

      auto keeper = std::make_shared<AlertKeeper>();
      keep_answering(keeper);
      std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
      WsMsetFileItem* item = db_open_experiment_checked(*adapter, kExperimentKey, road.change);
      MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
      seen.opened = experiment != nullptr;
      if (experiment) {
        seen.folder = item->mGetDirectory();
        seen.experimentFlags = item->mGetFlagWord();
        seen.experimentRefs = item->mGetDbRef1() + " " + item->mGetDbRef2();
        seen.gels = int(experiment->m_members.size()) + (experiment->m_master ? 1 : 0);
        std::vector<MatchSetMember*> gels{experiment->m_master.get()};
        for (const auto& m : experiment->m_members) gels.push_back(m.get());
        for (MatchSetMember* gel : gels) {
          Wsitem* spots = gel ? gel->m_gspItem : nullptr;
          if (!spots) continue;
          seen.gelItems.push_back(
              {spots->mGetDirectory(), spots->mGetFileName(), spots->mGetDbRef1() + " " + spots->mGetDbRef2(),
               spots->mGetFlagWord()});
        }
        seen.missing = experiment->m_missingMemberDocuments;
        if (SampleDatabase* samples = sample_database_of(experiment->m_sampleDatabase.get()))
          if (AnalysisSample* liver = samples->mFindSampleByName("Liver"))
            seen.sampleAttribute = liver->mHasAttributeValueText("tissue", "liver") ? "tissue=liver" : "other";
        const std::string data = seen.folder + "/" + mset_data_dir_name(kFileName);
        seen.dataFiles = names_in(data);
        for (const std::string& f : seen.dataFiles)
          seen.sameFiles = seen.sameFiles && read_file_text(data + "/" + f) == read_file_text(server_file(f));
        seen.sameFiles = seen.sameFiles && read_file_text(seen.folder + "/" + kFileName) ==
                                               read_file_text(server_file(kFileName));
      }
      seen.logAfterOpen = log_lines(peer);
      DBExperiment record;
      adapter->mGetExperimentInfo(&record, kExperimentKey, true);
      seen.serverLockedAfterOpen = record.mIsLocked();
      for (const DBDocument& d : record.documents) keys.emplace(d.name, d.pk);
      for (const DBDocument& d : record.documents)
        if (d.mIsCheckedOut()) seen.checkedOutBy = d.mGetClaimText();

      if (item) ws_close_item(item, false);
      seen.serverLockedAfterClose = locked_on_server(*adapter, kExperimentKey);
      seen.folderAfterClose = names_in(local_folder());
      seen.downloadsAfterClose = names_in(downloads_);
      seen.logAfterClose = log_lines(peer);
      seen.outsideWritten = fs::exists(downloads_ + "/x") || fs::exists(local_folder() + "/x");
      stop_expecting_none(*keeper);
      results.push_back(seen);
      // The next road starts from an empty download folder.
      fs::remove_all(local_folder());
    }
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_EQ(results.size(), 2u);
  for (std::size_t r = 0; r < results.size(); ++r) {
    const Opened& s = results[r];
    const bool change = roads[r].change;
    SCOPED_TRACE(roads[r].http ? "http, to change" : "framed, to view");
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.folder, local_folder());
    EXPECT_EQ(s.gels, 4);
    EXPECT_TRUE(s.experimentFlags & WS_IS_MIRROR);
    EXPECT_TRUE(s.experimentFlags & WS_CHECKED_OUT);
    EXPECT_EQ(s.experimentRefs, std::string(kExperimentKey) + " " + keys[kFileName]);
    ASSERT_EQ(s.gelItems.size(), 4u);
    const std::string data = local_folder() + "/" + mset_data_dir_name(kFileName);
    for (const Opened::Gel& g : s.gelItems) {
      SCOPED_TRACE(g.name);
      EXPECT_EQ(g.directory, data);
      EXPECT_TRUE(g.flags & WS_IS_MIRROR);
      EXPECT_EQ(bool(g.flags & WS_CHECKED_OUT), change);
      EXPECT_EQ(g.refs, std::string(kExperimentKey) + " " + keys[g.name]);
      EXPECT_FALSE(keys[g.name].empty());
    }
    // Every document but the experiment file is in the data directory, the
    // refused one nowhere; the files are the server's.
    // The server holds the experiment file, the data directory's files and
    // the refused document (by name).
    ASSERT_GT(keys.size(), 10u);
    EXPECT_EQ(s.dataFiles.size(), keys.size() - 2);
    EXPECT_EQ(s.dataFiles.count("x"), 0u);
    EXPECT_FALSE(s.outsideWritten);
    EXPECT_TRUE(s.sameFiles);
    // Listed under each of its two keys, the first first.
    const auto refused = std::find_if(s.missing.begin(), s.missing.end(), [](const auto& m) { return m.first == "../x"; });
    ASSERT_NE(refused, s.missing.end());
    EXPECT_EQ(refused->second, keys["../x"]);
    EXPECT_EQ(std::count_if(s.missing.begin(), s.missing.end(), [](const auto& m) { return m.first == "../x"; }), 2);
    EXPECT_EQ(s.sampleAttribute, "tissue=liver");
    // Locked once, each document fetched once, nothing given back yet.
    EXPECT_EQ(count_of(s.logAfterOpen, std::string("Lock Experiment ") + kExperimentKey), 1) << joined(s.logAfterOpen);
    EXPECT_EQ(count_of(s.logAfterOpen, std::string("Unlock Experiment ") + kExperimentKey), 0);
    EXPECT_EQ(std::count_if(s.logAfterOpen.begin(), s.logAfterOpen.end(),
                            [](const std::string& l) { return l.rfind("Get Document ", 0) == 0; }),
              int(keys.size()) - 1);
    EXPECT_TRUE(s.serverLockedAfterOpen);
    EXPECT_EQ(s.checkedOutBy.empty(), !change) << s.checkedOutBy;
    // Closed: unlocked; the local copy gone unless checked out; the user's
    // file and the other experiment's folder stay.
    EXPECT_EQ(count_of(s.logAfterClose, std::string("Unlock Experiment ") + kExperimentKey), 1)
        << joined(s.logAfterClose);
    EXPECT_FALSE(s.serverLockedAfterClose);
    EXPECT_EQ(s.downloadsAfterClose, (std::set<std::string>{DatabaseAdapter::sLocalFolderName(kExperimentKey),
                                                             "_other_E9_9"}));
    if (change) {
      EXPECT_EQ(s.folderAfterClose.count("notes.txt"), 1u);
      EXPECT_EQ(s.folderAfterClose.count(mset_data_dir_name(kFileName)), 1u);
    } else {
      EXPECT_EQ(s.folderAfterClose, std::set<std::string>{"notes.txt"});
    }
  }
}

// A connection that breaks in the middle of a document, over either
// transport, and the user's press of Stop on the progress panel: the open
// fails, no experiment is left open, the lock taken for the download goes
// back (the server's log ends with the unlock), and no broken file is left
// in the data directory.
TEST_F(ServerExperiment, ABrokenOrStoppedDownloadGivesTheLockBack) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Case {
    const char* name;
    bool http;
    bool stop;
  };
  const Case cases[] = {{"framed, dropped", false, false}, {"http, dropped", true, false}, {"framed, Stop", false, true}};
  struct Seen {
    std::string failure;
    bool canceled = false, leftOpen = true, serverLocked = true, brokenFile = false;
    std::vector<std::string> log;
  };
  std::vector<Seen> results;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    for (const Case& c : cases) {
      LabServerProcess peer({"--tree", tree_, "--user", kServerUser, "--fault", c.stop ? "none" : "dropdoc"});
      if (!peer.ok()) return 2;
      use_server(peer, c.http);
      Seen seen;
      auto keeper = std::make_shared<AlertKeeper>();
      keep_answering(keeper);
      if (c.stop)
        atest::when(
            [] {
              pnl* p = atest::top_panel();
              return p && pnl_find(p, PROGRESS_ID_FIRST_BUTTON);
            },
            [] { plat::headless::click(atest::middle_of(PROGRESS_ID_FIRST_BUTTON)); });
      std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
      try {
        db_open_experiment_checked(*adapter, kExperimentKey, false);
      } catch (const CTLCanceledException&) {
        seen.canceled = true;
      } catch (const CTLException& e) {
        seen.failure = e.text();
      }
      seen.leftOpen = experiment_open();
      seen.serverLocked = locked_on_server(*adapter, kExperimentKey);
      const std::string data = local_folder() + "/" + mset_data_dir_name(kFileName);
      for (const std::string& f : names_in(data))
        seen.brokenFile = seen.brokenFile || read_file_text(data + "/" + f) != read_file_text(server_file(f));
      seen.log = log_lines(peer);
      stop_expecting_none(*keeper);
      results.push_back(seen);
      fs::remove_all(local_folder());
    }
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t k = 0; k < results.size(); ++k) {
    const Seen& s = results[k];
    SCOPED_TRACE(cases[k].name);
    if (cases[k].stop) EXPECT_TRUE(s.canceled) << s.failure;
    else EXPECT_FALSE(s.failure.empty());
    EXPECT_FALSE(s.leftOpen);
    EXPECT_FALSE(s.serverLocked);
    EXPECT_FALSE(s.brokenFile);
    const std::string lock = std::string("Lock Experiment ") + kExperimentKey;
    const std::string unlock = std::string("Unlock Experiment ") + kExperimentKey;
    EXPECT_EQ(count_of(s.log, lock), 1) << joined(s.log);
    EXPECT_EQ(count_of(s.log, unlock), 1) << joined(s.log);
    // The unlock came after the last document asked for, before the check
    // of the test's own.
    const auto at = std::find(s.log.begin(), s.log.end(), unlock);
    ASSERT_NE(at, s.log.end());
    EXPECT_EQ(std::find_if(at, s.log.end(), [](const std::string& l) { return l.rfind("Get Document ", 0) == 0; }),
              s.log.end());
    EXPECT_GE(std::count_if(s.log.begin(), at, [](const std::string& l) { return l.rfind("Get Document ", 0) == 0; }),
              cases[k].stop ? 1 : 2);
  }
}

namespace {

bool images_panel_up() {
  pnl* p = atest::top_panel();
  return p && pnl_find(p, DBAdapterImagesPanel::kOpenFromDisk) && pnl_find(p, DBAdapterImagesPanel::kDone);
}
void pump() {
  WinEvent e{};
  for (int round = 0; round < 50; ++round) {
    gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
    plat::headless::pause(10);
  }
}
// A press of a control as its click reaches the panel.
void send_to(pnl* p, int32_t ident, int32_t kind) {
  PanelEvent e{};
  e.button = 1;
  panel_push_event(p, CE_ACTION, &e, kind, ident, 0);
  panel_sync_dispatch(p);
}
void press_on_top(int32_t ident) {
  send_to(atest::top_panel(), ident, PEL_BUTTON);
  pump();
}

}  // namespace

// File > Open Experiment from Server... as the user runs it, with the
// server enabled and its address in the preference file: the dialog
// starts with the project and experiment chosen last (the experiment list
// shows the project's experiments), changes allowed; Open opens the
// experiment with its window, in the download folder of the preferences,
// its gels checked out, and the choice is kept for the next time.
TEST_F(ServerExperiment, TheFileMenuOpensTheRememberedExperimentThroughTheDialog) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  std::string path, folder;
  bool enabled = false, opened = false, shown = false, checkedOut = true, rowChosen = false;
  std::vector<std::string> experiments, alerts;
  std::string title;
  DBNamePk keptProject, keptExperiment;
  // The server is the user's setting, in the preference file the program
  // starts with.
  START_LAB(peer, "--tree", tree_, "--user", kServerUser);
  const std::string settings = "enableDBServer_GVR = 1\ndb_server_host = 127.0.0.1\ndb_server_port = " +
                               std::to_string(peer.framedPort()) + "\ndb_server_use_HTTP = 0\ntmp path = " + downloads_ + "\n";
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    log_in();
    plat::Window* main = gfx_main_window()->handle;
    // The states as the bar shows them once the user looks.
    skel_update_menus();
    const gvtest::MenuEntry entry = gvtest::find_menu_command(plat::windowMenu(main), DB_CMD_OPEN_EXPERIMENT);
    if (!entry.item) return 3;
    path = entry.path;
    enabled = entry.item->enabled;

    auto keeper = std::make_shared<AlertKeeper>();
    using Dialog = DBAdapterOpenExperimentPanel;
    const int32_t pick = int32_t(Dialog::kProjectChooser) + SERVER_CHOICE_PICK;
    const int32_t firstExperiment = int32_t(Dialog::kExperimentChooser) + SERVER_EXPERIMENT_LIST + MSL_FIRST_ROW;
    constexpr int32_t kListRowsLooked = 8;
    constexpr int kSettleLooks = 5;
    const auto dialogUp = [] {
      pnl* p = atest::top_panel();
      return p && pnl_find(p, pick) && pnl_find(p, Dialog::kOpen);
    };
    // The project and experiment chosen last, as the options keep them:
    // the dialog starts with them, and Open (changes ticked, as the dialog
    // starts) opens the experiment.
    {
      DBAdapterOptions options;
      options.mSetSelectedProject(DBNamePk(kProject, "P1"));
      options.mSetSelectedExperiment(DBNamePk(kExperiment, kExperimentKey));
    }
    atest::when(dialogUp, [&, keeper] {
      pnl* dialog = atest::top_panel();
      title = dialog->title.value_or("");
      // The list's rows come after its titles.
      for (int32_t ident = firstExperiment; ident < firstExperiment + kListRowsLooked; ++ident)
        if (pel* row = pnl_find(dialog, ident); row && row->text && std::string(row->text).rfind(kExperiment, 0) == 0) {
          experiments.emplace_back(row->text);
          rowChosen = (row->state & PEL_ON) != 0;
        }
      keep_answering(keeper);
      // Once the dialog's window has settled.
      auto looks = std::make_shared<int>(0);
      atest::when([looks] { return ++*looks > kSettleLooks; },
                  [] { plat::headless::click(atest::middle_of(Dialog::kOpen)); });
    });
    plat::headless::menuCommand(main, entry.item->id);
    WinEvent e{};
    for (int round = 0; round < 2000 && !experiment_open(); ++round) {
      gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
      plat::headless::pause(10);
    }
    Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
    opened = item != nullptr;
    if (item) {
      folder = item->mGetDirectory();
      shown = item->mFindWindow(false) != nullptr;
      checkedOut = false;
      for (const auto& m : item->mGetMatchSet()->m_members)
        checkedOut = checkedOut || (m->m_gspItem && (m->m_gspItem->mGetFlagWord() & WS_CHECKED_OUT));
      ws_close_item(item, false);
    }
    keeper->stopped = true;
    alerts = keeper->shown;
    DBAdapterOptions options;
    keptProject = options.mValues().project;
    keptExperiment = options.mValues().experiment;
    return 0;
  }), settings);
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_EQ(path, "File>Open Experiment from Server...");
  EXPECT_TRUE(enabled);
  EXPECT_EQ(title, "Open Experiment from Corvistan");
  // The dialog kept its choice for the next time.
  EXPECT_EQ(keptProject.pk, "P1");
  EXPECT_EQ(keptExperiment.pk, kExperimentKey);
  // The list's row: name, status and key.
  EXPECT_EQ(experiments, (std::vector<std::string>{"Liver study\topen\tE1_1"}));
  // The remembered experiment's row is drawn chosen.
  EXPECT_TRUE(rowChosen);
  EXPECT_EQ(alerts, std::vector<std::string>{});
  EXPECT_TRUE(opened);
  EXPECT_TRUE(shown);
  EXPECT_EQ(folder, local_folder());
  EXPECT_TRUE(checkedOut);
}

// What the client refuses or puts off: an experiment another user holds
// locked (its alert), one with a pair that has no scan yet (the missing
// images panel instead, gone with Done; nothing locked or fetched), and
// one whose experiment document's name leads out of the download folder
// (refused before anything is locked or written).
TEST_F(ServerExperiment, RefusedExperimentsAreNeitherLockedNorFetched) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Case {
    const char* folder;
    const char* key;
    const char* manifest;
    const char* file;  // a file of the experiment, when it has one
    const char* alert;
    const char* failure;
    bool imagesPanel = false;  // the missing images panel comes up instead
  };
  const Case cases[] = {
      {"Muscle study", "E1_2", "<experiment locked_by=\"mira\"/>", kFileName,
       "Unable to open experiment.\nThis experiment is claimed by mira", ""},
      {"Nerve study", "E1_3", "<experiment><gel pk=\"G7\" sample=\"S1_3\"/></experiment>", "scan.tif", nullptr, "",
       true},
      {"Spleen study", "E1_4",
       "<experiment><gel pk=\"G8\" sample=\"S1_4\" document=\"s.gsc\"/>"
       "<document name=\"../spleen.ms\" file=\"body\" type=\"gelvara/ms\"/>"
       "<document name=\"s.gsc\" file=\"body\" type=\"gelvara/gsc\"/></experiment>",
       nullptr, nullptr, "The server's experiment document has a name that is no plain file name: ../spleen.ms"},
  };
  struct Seen {
    bool opened = false;
    std::string failure;
    std::vector<std::string> alerts, log;
    bool outside = false, imagesPanel = false, imagesPanelAfterDone = false;
  };
  std::vector<Seen> results;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    for (const Case& c : cases) {
      const fs::path folder = fs::path(tree_) / kProject / c.folder;
      fs::create_directories(folder);
      std::ofstream(folder / ".server.xml") << c.manifest;
      if (c.file) fs::copy_file(server_file(kFileName), folder / c.file);
    }
    LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
    if (!peer.ok()) return 2;
    use_server(peer, false);
    for (const Case& c : cases) {
      Seen seen;
      auto keeper = std::make_shared<AlertKeeper>();
      keep_answering(keeper);
      std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
      try {
        seen.opened = db_open_experiment_checked(*adapter, c.key, true) != nullptr;
      } catch (const CTLException& e) {
        seen.failure = e.text();
      }
      keeper->stopped = true;
      seen.alerts = keeper->shown;
      seen.imagesPanel = images_panel_up();
      if (seen.imagesPanel) press_on_top(DBAdapterImagesPanel::kDone);
      seen.imagesPanelAfterDone = images_panel_up();
      seen.outside = fs::exists(downloads_ + "/spleen.ms");
      for (const std::string& line : log_lines(peer))
        if (line.find(c.key) != std::string::npos) seen.log.push_back(line);
      results.push_back(seen);
    }
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t k = 0; k < results.size(); ++k) {
    const Seen& s = results[k];
    const Case& c = cases[k];
    SCOPED_TRACE(c.folder);
    EXPECT_FALSE(s.opened);
    EXPECT_FALSE(s.outside);
    EXPECT_EQ(s.failure, c.failure);
    EXPECT_EQ(s.alerts, c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
    EXPECT_EQ(s.imagesPanel, c.imagesPanel);
    EXPECT_FALSE(s.imagesPanelAfterDone);
    // The record was read; nothing was locked or fetched.
    EXPECT_EQ(s.log, std::vector<std::string>{std::string("Get Experiment Info ") + c.key});
  }
}

// The two checks before other work, inside the program: whether the
// server of the preferences answers "Get Status" (quietly when it does),
// and the status of a server given by hand, shown whole in "Server
// State"; a server that refuses the connection gives false, and each
// check's own alert carries the socket's text.
TEST_F(ServerExperiment, TheServerChecksShowTheStatusOrTheSocketsText) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Case {
    const char* fault;
    bool http;
  };
  const Case cases[] = {{"none", false}, {"none", true}, {"refused", false}, {"refused", true}};
  struct Seen {
    bool running = false, tested = false;
    std::vector<std::string> shown, noted;
    std::string status;
  };
  std::vector<Seen> results;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    for (const Case& c : cases) {
      LabServerProcess peer({"--user", kServerUser, "--fault", c.fault});
      if (!peer.ok()) return 2;
      use_server(peer, c.http);
      Seen seen;
      seen.status = "Server version: Corvistan test server 1.0\n\nServer host: 127.0.0.1\nServer port: " +
                    std::to_string(peer.framedPort()) + "\nThis host  : " + local_host_name() +
                    "\nThis port  : " + std::to_string(peer.httpPort()) + "\n\nServer is  : running\nLog level  : 3\n";
      std::vector<std::string>& noted = gvtest::program_run_detail::noted_alerts().texts;
      const std::size_t before = noted.size();
      auto keeper = std::make_shared<AlertKeeper>();
      keep_answering(keeper);
      seen.running = DatabaseAdapter::sCheckServerRunning(nullptr);
      seen.tested = DatabaseAdapter::sTestServer("127.0.0.1", peer.portFor(c.http), c.http, "/lab");
      keeper->stopped = true;
      seen.shown = keeper->shown;
      seen.noted.assign(noted.begin() + long(before), noted.end());
      results.push_back(seen);
    }
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t k = 0; k < results.size(); ++k) {
    const Seen& s = results[k];
    const bool refused = std::string(cases[k].fault) == "refused";
    SCOPED_TRACE(std::string(cases[k].fault) + (cases[k].http ? " http" : " framed"));
    EXPECT_EQ(s.running, !refused);
    EXPECT_EQ(s.tested, !refused);
    if (!refused) {
      EXPECT_EQ(s.shown, std::vector<std::string>{});
      EXPECT_EQ(s.noted, std::vector<std::string>{"Server State\n" + s.status});
      continue;
    }
    ASSERT_EQ(s.shown.size(), 1u);
    ASSERT_EQ(s.noted.size(), 1u);
    const std::string notRunning = "Corvistan is not running.\n", unable = "Unable to connect to specified server.\n";
    ASSERT_EQ(s.shown[0].substr(0, notRunning.size()), notRunning);
    ASSERT_EQ(s.noted[0].substr(0, unable.size()), unable);
    // The same socket's text under both.
    EXPECT_NE(s.shown[0].find("refused"), std::string::npos) << s.shown[0];
    EXPECT_EQ(s.shown[0].substr(notRunning.size()), s.noted[0].substr(unable.size()));
  }
}

namespace {

// The first file of the folder with the extension.
std::string first_with_extension(const std::string& folder, const std::string& extension) {
  for (const std::string& name : names_in(folder))
    if (fs::path(name).extension() == extension) return name;
  return {};
}

}  // namespace

// Documents the server gained after the experiment was saved: a scan joins
// as a new member whose scan is the checked-out item under the experiment's
// item, with the server's gel and sample keys; a filtered image is no
// member and is listed with the documents not opened, as is every
// document with a name of no plain file, once per server key.
TEST_F(ServerExperiment, AScanAddedOnTheServerJoinsAsAMemberAndAFilteredImageDoesNot) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Seen {
    bool opened = false;
    int members = 0;
    std::string newName, newScanPath, itemDirectory, itemRefs, gelKey, sampleKey, parentName;
    uint32_t itemFlags = 0;
    bool underExperiment = false, newFiltered = false;
    std::vector<std::pair<std::string, std::string>> missing;
    std::vector<std::string> alerts, log;
  } seen;
  std::map<std::string, std::string> keys;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    const fs::path folder = fs::path(tree_) / kProject / kExperiment;
    const std::string scan = first_with_extension(folder.string(), ".gsc");
    const std::string filtered = first_with_extension(folder.string(), ".gim");
    if (scan.empty() || filtered.empty()) {
      const std::set<std::string> files = names_in(folder.string());
      ADD_FAILURE() << "the experiment's files: " << joined(std::vector<std::string>(files.begin(), files.end()));
      return 3;
    }
    std::ofstream(folder / ".server.xml")
        << "<experiment><sample name=\"Liver\" pk=\"S7\"/>"
           "<gel pk=\"G1\" sample=\"S7\" document=\"master.gsc\"/>"
           "<gel pk=\"G2\" sample=\"S7\" document=\"member1.gsc\"/>"
           "<gel pk=\"G3\" sample=\"S7\" document=\"member2.gsc\"/>"
           "<gel pk=\"G9\" sample=\"S7\" document=\"added.gsc\"/>"
           "<document name=\"added.gsc\" file=\"" + scan + "\" type=\"gelvara/gsc\" gel_pk=\"G9\" sample_pk=\"S7\"/>"
           "<document name=\"added.gim\" file=\"" + filtered + "\" type=\"gelvara/gim\"/>"
           "<document name=\"../x\" file=\"" + scan + "\"/><document name=\"../x\" file=\"" + scan + "\"/>"
           "</experiment>";
    LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
    if (!peer.ok()) return 2;
    use_server(peer, false);
    auto keeper = answering({1});  // "No" to detecting the new member
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    WsMsetFileItem* item = db_open_experiment_checked(*adapter, kExperimentKey, false);
    MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
    seen.opened = experiment != nullptr;
    if (experiment) {
      seen.members = int(experiment->m_members.size());
      for (const auto& m : experiment->m_members) {
        seen.newFiltered = seen.newFiltered || (m->m_name == "added" && m->m_gimItem);
        if (m->m_name != "added") continue;
        seen.newName = m->m_name;
        seen.newScanPath = m->mGetScanPath();
        if (auto* s = m->m_scanItem) {
          seen.itemDirectory = s->mGetDirectory();
          seen.itemRefs = s->mGetServerExperimentKey() + " " + s->mGetServerDocumentKey();
          seen.gelKey = s->mGetServerGelKey();
          seen.sampleKey = s->mGetServerSampleKey();
          seen.itemFlags = s->mGetFlagWord();
          seen.underExperiment = s->mFindAncestor(WS_KIND_EXPERIMENT, 0) == item;
        }
      }
      seen.missing = experiment->m_missingMemberDocuments;
    }
    DBExperiment record;
    adapter->mGetExperimentInfo(&record, kExperimentKey, true);
    for (const DBDocument& d : record.documents) keys[d.name + (keys.count(d.name) ? "#2" : "")] = d.pk;
    seen.log = log_lines(peer);
    if (item) ws_close_item(item, false);
    keeper->stopped = true;
    seen.alerts = keeper->shown;
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(seen.members, 4);
  EXPECT_EQ(seen.newName, "added");
  const std::string data = local_folder() + "/" + mset_data_dir_name(kFileName);
  EXPECT_EQ(seen.newScanPath, data + "/added.gsc");
  EXPECT_EQ(seen.itemDirectory, data);
  EXPECT_EQ(seen.itemRefs, std::string(kExperimentKey) + " " + keys["added.gsc"]);
  EXPECT_EQ(seen.gelKey, "G9");
  EXPECT_EQ(seen.sampleKey, "S7");
  EXPECT_TRUE(seen.itemFlags & WS_IS_MIRROR);
  EXPECT_TRUE(seen.underExperiment);
  EXPECT_FALSE(seen.newFiltered);
  // The server's own record was asked before the member was checked out.
  EXPECT_EQ(count_of(seen.log, "Get Document Info " + keys["added.gsc"]), 1) << joined(seen.log);
  // The experiment's own files no item shows, then the added ones.
  EXPECT_EQ(seen.missing, (std::vector<std::pair<std::string, std::string>>{{"Default.sdx", keys["Default.sdx"]},
                                                                            {"liver.ms.glog", keys["liver.ms.glog"]},
                                                                            {"added.gim", keys["added.gim"]},
                                                                            {"../x", keys["../x"]},
                                                                            {"../x", keys["../x#2"]}}));
  ASSERT_EQ(seen.alerts.size(), 1u) << joined(seen.alerts);
  EXPECT_EQ(seen.alerts[0], "New member added to Experiment.\nadded.gsc\n\nProceed to detect spots and match?");
}

// An experiment the server gained while it runs, after the user opened
// another: a copy of the first under a name that sorts after it opens
// through the download as the project's second experiment, locked on the
// server while it is open and given back when it is closed.
TEST_F(ServerExperiment, AnExperimentAddedWhileTheServerRunsOpensWithItsLock) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  constexpr const char* kLaterExperiment = "Muscle study";
  constexpr const char* kLaterKey = "E1_2";
  struct Seen {
    bool first = false, later = false, lockedWhileOpen = false, lockedAfterClose = true;
    std::string refs;
    std::vector<std::string> log;
  } seen;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    auto keeper = answering({});
    if (!make_server_tree(kManifest)) return 1;
    LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
    if (!peer.ok()) return 2;
    use_server(peer, false);
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    if (WsMsetFileItem* first = db_open_experiment_checked(*adapter, kExperimentKey, false)) {
      seen.first = true;
      ws_close_item(first, false);
    }
    // Written whole under a hidden name, then put in place; its gels and
    // sample under keys of their own.
    const fs::path project = fs::path(tree_) / kProject;
    fs::copy(project / kExperiment, project / ".copy", fs::copy_options::recursive);
    std::ofstream(project / ".copy" / ".server.xml")
        << "<experiment><sample name=\"Muscle\" pk=\"S8\"/>"
           "<gel pk=\"G4\" sample=\"S8\" document=\"master.gsc\"/>"
           "<gel pk=\"G5\" sample=\"S8\" document=\"member1.gsc\"/>"
           "<gel pk=\"G6\" sample=\"S8\" document=\"member2.gsc\"/></experiment>";
    fs::rename(project / ".copy", project / kLaterExperiment);
    if (WsMsetFileItem* later = db_open_experiment_checked(*adapter, kLaterKey, true)) {
      seen.later = true;
      seen.refs = later->mGetDbRef1();
      seen.lockedWhileOpen = locked_on_server(*adapter, kLaterKey);
      ws_close_item(later, false);
    }
    seen.lockedAfterClose = locked_on_server(*adapter, kLaterKey);
    seen.log = log_lines(peer);
    stop_expecting_none(*keeper);
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_TRUE(seen.first);
  ASSERT_TRUE(seen.later) << joined(seen.log);
  EXPECT_EQ(seen.refs, kLaterKey);
  EXPECT_TRUE(seen.lockedWhileOpen);
  EXPECT_FALSE(seen.lockedAfterClose);
  EXPECT_EQ(count_of(seen.log, std::string("Lock Experiment ") + kLaterKey), 1) << joined(seen.log);
  EXPECT_EQ(count_of(seen.log, std::string("Unlock Experiment ") + kLaterKey), 1) << joined(seen.log);
}

// Yes to detecting a scan the server gained: the new member, whose
// checked-out scan no window shows, is detected and matched with the others.
TEST_F(ServerExperiment, YesToDetectingANewServerScanDetectsAndMatchesIt) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Seen {
    bool opened = false, found = false;
    int spotsAfter = 0;
    bool spotsItem = false, matched = false;
    std::vector<std::string> alerts;
  } seen;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    const fs::path folder = fs::path(tree_) / kProject / kExperiment;
    std::ofstream(folder / ".server.xml")
        << "<experiment><sample name=\"Liver\" pk=\"S7\"/>"
           "<gel pk=\"G9\" sample=\"S7\" document=\"added.gsc\"/>"
           "<document name=\"added.gsc\" file=\"member1.gsc\" type=\"gelvara/gsc\" gel_pk=\"G9\" "
           "sample_pk=\"S7\"/></experiment>";
    LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
    if (!peer.ok()) return 2;
    use_server(peer, false);
    auto keeper = answering({0});  // "Yes" to detecting the new member
    WsMsetFileItem* item = db_open_experiment_checked(*DatabaseAdapter::sCreate(true), kExperimentKey, true);
    if (MatchSet* experiment = item ? item->mGetMatchSet() : nullptr) {
      seen.opened = true;
      for (std::size_t i = 0; i < experiment->m_members.size(); ++i) {
        MatchSetMember* m = experiment->m_members[i].get();
        if (!m || m->m_name != "added") continue;
        seen.found = true;
        seen.spotsAfter = m->m_spotCount;
        seen.spotsItem = m->m_gspItem != nullptr || !m->mGetGspPath().empty();
        seen.matched = experiment->mHasMatches(int(i) + 1);
      }
    }
    // What the open asked, before the close asks about the unsaved spots.
    seen.alerts = keeper->shown;
    if (item) ws_close_item(item, false);
    keeper->stopped = true;
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_TRUE(seen.opened);
  ASSERT_TRUE(seen.found);
  ASSERT_EQ(seen.alerts.size(), 1u) << joined(seen.alerts);
  EXPECT_EQ(seen.alerts[0], "New member added to Experiment.\nadded.gsc\n\nProceed to detect spots and match?");
  EXPECT_GT(seen.spotsAfter, 0) << joined(seen.alerts);
  EXPECT_TRUE(seen.spotsItem);
  EXPECT_TRUE(seen.matched) << joined(seen.alerts);
}

// The scans of an experiment opened one by one (as for an experiment
// without an experiment document): the user's own scan that only shares a
// server scan's file name, open in its window, is neither taken for the
// server's scan nor tagged nor closed; the scans come down tagged with their
// gel and sample keys, a second pass finds them all open by their server
// keys and fetches nothing, the experiment counts its scans in the workset
// by their keys (not while only the user's same-named scan is open), and
// closing the experiment's gel image windows closes the server's scans.
TEST_F(ServerExperiment, ScansAreFoundByServerKeyAndASameNamedItemIsLeftAlone) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Seen {
    int fetchedFirst = -1, fetchedSecond = -1;
    std::string unrelatedKeys, memberKeys;
    bool allInBefore = true, allInAfterOpen = false, allInWithoutTheServersMember = true;
    bool serverScansAfterClose = true, unrelatedOpenAfterClose = false, unrelatedWindowAfterClose = false;
  } seen;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
    if (!peer.ok()) return 2;
    use_server(peer, false);
    Wsitem* unrelated = open_users_scan();
    if (!unrelated) return 3;
    auto keeper = std::make_shared<AlertKeeper>();
    keep_answering(keeper);
    DBExperiment record;
    DatabaseAdapter::sCreate(true)->mGetExperimentInfo(&record, kExperimentKey, true);
    seen.allInBefore = record.mAllScansInWorkset();
    auto fetches = [&] {
      const std::vector<std::string> lines = log_lines(peer);
      return int(std::count_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("Get Document ", 0) == 0; }));
    };
    const int before = fetches();
    db_open_experiment_images(record, false);
    seen.fetchedFirst = fetches() - before;
    db_open_experiment_images(record, false);
    seen.fetchedSecond = fetches() - before - seen.fetchedFirst;
    seen.allInAfterOpen = record.mAllScansInWorkset();
    auto* user = dynamic_cast<WsFileItem*>(unrelated);
    if (!user) return 5;
    seen.unrelatedKeys = user->mGetServerDocumentKey() + "|" + user->mGetServerGelKey();
    std::string key;
    for (const DBDocument& d : record.documents)
      if (d.name == "member1.gsc") key = d.pk;
    if (auto* member = dynamic_cast<WsFileItem*>(ws_root_item()->mFindByServerDocumentKey(key, nullptr)))
      seen.memberKeys = member->mGetServerDocumentKey() + "|" + member->mGetServerGelKey() + "|" +
                        member->mGetServerSampleKey() + "|" + member->mGetDirectory();
    // Closing the server's gel images closes the downloaded scans, and
    // only those.
    db_close_gel_image_windows(record, kDbCloseGelWindowsCode);
    seen.serverScansAfterClose = ws_root_item()->mFindByServerDocumentKey(key, nullptr) != nullptr;
    Wsitem* still = ws_root_item()->mFindByFileName("member1.gsc", nullptr);
    seen.unrelatedOpenAfterClose = still == unrelated;
    seen.unrelatedWindowAfterClose = still && ws_item_window(still) != nullptr;
    // The server's scans again but member1: the user's scan of its name
    // does not stand in for it.
    db_open_experiment_images(record, false);
    if (Wsitem* member = ws_root_item()->mFindByServerDocumentKey(key, nullptr)) ws_close_item(member, false);
    seen.allInWithoutTheServersMember = record.mAllScansInWorkset();
    stop_expecting_none(*keeper);
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  // The three scans of the manifest's gels, once.
  EXPECT_EQ(seen.fetchedFirst, 3);
  EXPECT_EQ(seen.fetchedSecond, 0);
  EXPECT_EQ(seen.unrelatedKeys, "|");
  EXPECT_FALSE(seen.allInBefore);
  EXPECT_TRUE(seen.allInAfterOpen);
  EXPECT_FALSE(seen.allInWithoutTheServersMember);
  EXPECT_FALSE(seen.serverScansAfterClose);
  EXPECT_TRUE(seen.unrelatedOpenAfterClose);
  EXPECT_TRUE(seen.unrelatedWindowAfterClose);
  ASSERT_FALSE(seen.memberKeys.empty());
  EXPECT_NE(seen.memberKeys.find("|G2|S7|" + local_folder()), std::string::npos) << seen.memberKeys;
}

// Yes to "Proceed with Auto-detect and Match?" for an experiment of three
// scans without an experiment document: the experiment made of them is the
// server experiment's, so while the user is logged in it and its members'
// files may be changed (not "Locked"), a change counts and saving writes it;
// the user's own scan of a same name, open beside it, stays locked while
// logged in.
TEST_F(ServerExperiment, AnExperimentMadeOfTheServersScansMayBeChangedAndSavedWhileLoggedIn) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  // The second experiment of the project, after "Liver study".
  constexpr const char* kScansKey = "E1_2";
  const std::vector<std::string> scanNames{"master.gsc", "member1.gsc", "member2.gsc"};
  struct Seen {
    bool made = false, experimentLocked = true, userScanLocked = false, changeCounted = false;
    std::vector<std::string> lockedItems;
    std::string savedName, dbState;
    std::vector<std::string> alerts;
    int members = 0;
  } seen;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    const fs::path serum = fs::path(tree_) / kProject / "Serum";
    fs::create_directories(serum);
    std::string manifest = "<experiment><sample name=\"Serum\" pk=\"S1\"/>";
    for (std::size_t i = 0; i < scanNames.size(); ++i) {
      fs::copy_file(server_file(scanNames[i]), serum / scanNames[i]);
      // Gel keys are the server's own: apart from the first experiment's.
      manifest += "<gel pk=\"G1" + std::to_string(i + 1) + "\" sample=\"S1\" document=\"" + scanNames[i] + "\"/>";
    }
    std::ofstream(serum / ".server.xml") << manifest << "</experiment>";
    LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
    if (!peer.ok()) return 2;
    use_server(peer, false);
    db_client_state().loggedIn = true;
    Wsitem* own = open_users_scan();
    if (!own) return 3;
    auto keeper = std::make_shared<AlertKeeper>();
    keep_answering(keeper);
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    db_open_experiment_checked(*adapter, kScansKey, true);
    keeper->stopped = true;
    seen.alerts = keeper->shown;
    auto* item = dynamic_cast<WsMsetFileItem*>(ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0));
    MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
    seen.made = experiment != nullptr;
    if (!experiment) return 0;
    seen.members = int(experiment->m_members.size());
    seen.experimentLocked = item->mCannotBeModified();
    seen.dbState = std::to_string(item->mGetDbState()) + " " + item->mGetDbRef1();
    ws_walk(item, false, [&](Wsitem* i) {
      auto* file = dynamic_cast<WsFileItem*>(i);
      if (file && file->mCannotBeModified()) seen.lockedItems.push_back(file->mGetFileName());
      return WsWalk::Continue;
    });
    seen.userScanLocked = dynamic_cast<WsFileItem*>(own) && dynamic_cast<WsFileItem*>(own)->mCannotBeModified();
    // The user renames a member: the change counts, and Save writes it.
    if (!experiment->m_members.empty() && experiment->m_members.back()) {
      experiment->m_members.back()->m_name = "renamed";
      experiment->mSetChanged(true, false);
    }
    seen.changeCounted = item->mHasChanges(WS_MOD_DATA);
    item->mSave();
    if (std::unique_ptr<MatchSet> saved = mset_load_file(item->mGetFullPath().c_str(), false))
      if (!saved->m_members.empty() && saved->m_members.back()) seen.savedName = saved->m_members.back()->m_name;
    ws_close_item(item, false);
    db_client_state().loggedIn = false;
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_TRUE(seen.made) << joined(run.alerts);
  // The question alone was asked.
  EXPECT_EQ(seen.alerts, std::vector<std::string>{"Proceed with Auto-detect and Match?\nThere are images in the "
                                                  "experiment ready for processing.\nWould you like to open the "
                                                  "Auto-Detect and Match dialog?"});
  EXPECT_EQ(seen.members, int(scanNames.size()));
  EXPECT_FALSE(seen.experimentLocked);
  EXPECT_EQ(seen.dbState, std::to_string(WS_STORE_DATABASE) + " " + kScansKey);
  EXPECT_TRUE(seen.lockedItems.empty()) << joined(seen.lockedItems);
  EXPECT_TRUE(seen.userScanLocked);
  EXPECT_TRUE(seen.changeCounted);
  EXPECT_EQ(seen.savedName, "renamed");
}

// The experiment made of the server's scans, saved, goes on the server as an
// experiment of its own: its file, its data files and the scans, which it
// keeps beside its file and not in its data folder. Opened from there, those
// raw scans are its members' own (each member's scan was made from one):
// each member's scan is the server's document, and nothing is offered as a
// new member.
TEST_F(ServerExperiment, AnExperimentsOwnScansKeptBesideItsFileAreNoNewMembers) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  constexpr const char* kScansKey = "E1_2";
  constexpr const char* kArchive = "Serum archive";
  constexpr const char* kArchiveKey = "E1_3";
  const std::vector<std::string> scanNames{"master.gsc", "member1.gsc", "member2.gsc"};
  struct Seen {
    bool made = false, opened = false;
    int members = 0;
    std::vector<std::string> scanKeys, alerts;
    std::set<std::string> documentKeys;
  } seen;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), reporting([&] {
    if (!make_server_tree(kManifest)) return 1;
    const fs::path project = fs::path(tree_) / kProject;
    std::string manifest = "<experiment><sample name=\"Serum\" pk=\"S1\"/>";
    for (std::size_t i = 0; i < scanNames.size(); ++i)
      manifest += "<gel pk=\"G1" + std::to_string(i + 1) + "\" sample=\"S1\" document=\"" + scanNames[i] + "\"/>";
    manifest += "</experiment>";
    fs::create_directories(project / "Serum");
    for (const std::string& name : scanNames) fs::copy_file(server_file(name), project / "Serum" / name);
    std::ofstream(project / "Serum" / ".server.xml") << manifest;
    LabServerProcess peer({"--tree", tree_, "--user", kServerUser});
    if (!peer.ok()) return 2;
    use_server(peer, false);
    db_client_state().loggedIn = true;
    auto made = std::make_shared<AlertKeeper>();
    keep_answering(made);
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    db_open_experiment_checked(*adapter, kScansKey, true);
    made->stopped = true;
    auto* item = dynamic_cast<WsMsetFileItem*>(ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0));
    seen.made = item != nullptr;
    if (!item) return 0;
    item->mSave();
    // Written whole under a hidden name, then put in place, as the journey's
    // server sees it: every file of the local folder in one folder.
    const fs::path local = fs::path(item->mGetFullPath()).parent_path();
    // Closed as logging out closes them: the experiment and the scans it was
    // made of.
    while (ws_root_item()->mChildCount() > 0) ws_close_item(ws_root_item()->mChildAt(0), false);
    const fs::path writing = project / ".archive";
    fs::create_directories(writing);
    for (const auto& f : fs::recursive_directory_iterator(local))
      if (f.is_regular_file())
        fs::copy_file(f.path(), writing / f.path().filename(), fs::copy_options::skip_existing);
    std::ofstream(writing / ".server.xml") << manifest;
    fs::rename(writing, project / kArchive);
    auto keeper = answering({1});  // "No" to any question
    WsMsetFileItem* archive = db_open_experiment_checked(*adapter, kArchiveKey, false);
    keeper->stopped = true;
    seen.alerts = keeper->shown;
    MatchSet* experiment = archive ? archive->mGetMatchSet() : nullptr;
    seen.opened = experiment != nullptr;
    if (experiment) {
      seen.members = int(experiment->m_members.size());
      for (const auto& m : experiment->m_members)
        seen.scanKeys.push_back(m && m->m_scanItem ? m->m_scanItem->mGetServerDocumentKey() : std::string());
    }
    DBExperiment record;
    adapter->mGetExperimentInfo(&record, kArchiveKey, true);
    for (const DBDocument& d : record.documents)
      if (fs::path(d.name).extension() == ".scn") seen.documentKeys.insert(d.pk);
    if (archive) ws_close_item(archive, false);
    while (ws_root_item()->mChildCount() > 0) ws_close_item(ws_root_item()->mChildAt(0), false);
    db_client_state().loggedIn = false;
    return 0;
  }));
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_TRUE(seen.made) << joined(run.alerts);
  ASSERT_TRUE(seen.opened) << joined(seen.alerts);
  EXPECT_TRUE(seen.alerts.empty()) << joined(seen.alerts);
  EXPECT_EQ(seen.members, int(scanNames.size()));
  // Every member's scan is the server's copy of the scan its detection
  // made; the raw scans it was made from stay its members' own.
  ASSERT_EQ(seen.documentKeys.size(), scanNames.size());
  EXPECT_EQ(std::set<std::string>(seen.scanKeys.begin(), seen.scanKeys.end()), seen.documentKeys)
      << joined(seen.scanKeys);
}
