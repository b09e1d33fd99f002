// Server mode as the user meets it, against testing/lab_server.py on the
// headless screen: the login panel driven through right and wrong logins
// (each refusal shown, the panel back with what was typed), an empty port,
// Cancel; the remembered user and database without the password; logging
// out with and without the server's documents open; the status text; the
// check-outs of a subtree given up in one request.
#include "database/server_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/adapter_options.h"
#include "database/database_adapter.h"
#include "database/tests/lab_client_fixture.h"
#include "foundation/tcp_socket.h"
#include "panels/panel_base.h"
#include "testing/alert_keeper.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/lab_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_elements.h"
#include "window/services/app_services.h"
#include "window/services/startup_services.h"
#include "window/startup/layer_reset.h"
#include "window/windows/window_events.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

using Panel = DBAdapterLoginPanel;

constexpr const char* kWrongPasswordText = "Unable to 'Test Logon'. ' : FAILURE: INVALID USER NAME OR PASSWORD";

struct LoginShell : wtest::FakeShell {
  std::string parameters;
  std::string mUserParameterDir() override { return parameters; }
};

// The preferences as the program keeps them in memory.
struct LoginPreferences : StartupServices {
  LoginShell* shell = nullptr;
  void mSetPreference(const char* key, const std::string& value) override { shell->prefs[key] = value; }
};

// The current login, and adapters of the client for the workset.
struct ClientServices : labtest::LoginServices {
  std::unique_ptr<WsServerAdapter> mCreateAdapter(bool connect) override { return DatabaseAdapter::sCreate(connect); }
};

// What one login panel showed as it came up, and what the user typed into it.
struct Fields {
  std::string server, port, user, password, database;
  bool operator==(const Fields&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "{" << f.server << " " << f.port << " " << f.user << " [" << f.password << "] " << f.database << "}";
}
struct Attempt {
  // Typed over the panel's fields; the port only when given.
  std::string user, password, database;
  std::optional<std::string> port;
  bool cancel = false;
};
Attempt typed(const char* user, const char* password, const char* database) {
  return {user, password, database, std::nullopt, false};
}
Attempt typed_port(const char* user, const char* password, const char* database, const char* port) {
  return {user, password, database, std::string(port), false};
}
Attempt cancelled() { return {"", "", "", std::nullopt, true}; }

struct Script {
  std::vector<Attempt> attempts;
  std::size_t next = 0;
  std::vector<Fields> seen;
};

bool login_on_top() {
  // The panel running modally, not one of an earlier run that has not gone
  // yet.
  pnl* p = atest::top_panel();
  if (!p || !p->window || !p->window->win || p->window->win != gfx_modal_top()) return false;
  const pel* password = pnl_find(p, Panel::kPassword);
  return password && password->kind == PEL_TEXT_INPUT && (password->state & PEL_SECRET);
}

// What the field shows: the text of the panel's own buffer.
std::string text_of(pnl* p, int32_t ident) {
  const pel* e = pnl_find(p, ident);
  const char* text = e ? (e->text_address ? e->text_address : e->text) : nullptr;
  return text ? text : "";
}

// Presses the button: its event served at once, inside the panel's run.
void press(pnl* p, int32_t button) {
  panel_push_event(p, CE_ACTION, nullptr, 0, button, 0);
  panel_sync_dispatch(p);
}

// Each login panel in turn: notes its fields, types the attempt's and
// presses Done (or Cancel); the next attempt waits for the next panel.
void drive(const std::shared_ptr<Script>& script) {
  atest::when(login_on_top, [script] {
    pnl* p = atest::top_panel();
    script->seen.push_back({text_of(p, Panel::kServerName), text_of(p, Panel::kPort), text_of(p, Panel::kUser),
                            text_of(p, Panel::kPassword), text_of(p, Panel::kDatabase)});
    if (script->next >= script->attempts.size()) {
      ADD_FAILURE() << "one login panel more than the script's";
      press(p, Panel::kCancel);
      return;
    }
    const Attempt& a = script->attempts[script->next++];
    pnl_find(p, Panel::kUser)->mSetText(a.user.c_str());
    pnl_find(p, Panel::kPassword)->mSetText(a.password.c_str());
    pnl_find(p, Panel::kDatabase)->mSetText(a.database.c_str());
    if (a.port) pnl_find(p, Panel::kPort)->mSetText(a.port->c_str());
    press(p, a.cancel ? Panel::kCancel : Panel::kDone);
    if (script->next < script->attempts.size())
      atest::when([] { return !login_on_top(); }, [script] { drive(script); });
  });
}

std::size_t tally_rows(const std::string& path) {
  std::size_t rows = 0;
  for (char c : read_file_text(path)) rows += c == '\n';
  return rows;
}

class ServerLogin : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    shell_.parameters = dir_.path("prm");
    std::filesystem::create_directories(shell_.parameters);
    prefs_.shell = &shell_;
    app_set_shell(&shell_);
    app_set_startup(&prefs_);
    ws_set_database_services(&client_);
    db_client_state().mReset();
    db_options_reset();
    db_install_server_mode();
    write_file_text(seed_, labtest::kSeed);
  }
  void TearDown() override {
    ws_root_item()->mDeleteChildren();
    panel_base_reset();
    db_options_reset();
    db_client_state().mReset();
    app_set_database(nullptr);
    ws_set_database_services(nullptr);
    app_set_startup(nullptr);
    app_set_shell(nullptr);
    WindowTest::TearDown();
  }
  void use(const LabServerProcess& lab) {
    shell_.prefs["db_server_host"] = "127.0.0.1";
    shell_.prefs["db_server_port"] = std::to_string(lab.framedPort());
    shell_.prefs["db_server_use_HTTP"] = "0";
    shell_.prefs["tmp path"] = dir_.path("tmp");
  }
  // Runs the command with the login panels driven by the attempts and every
  // alert answered (by the answers given, else its first button); the
  // panels' fields as they came up.
  std::vector<Fields> run(int (*command)(CommandRecord*), std::vector<Attempt> attempts,
                          std::vector<int> answers = {}) {
    auto script = std::make_shared<Script>();
    script->attempts = std::move(attempts);
    if (!script->attempts.empty()) drive(script);
    auto keeper = std::make_shared<akeep::AlertKeeper>();
    keeper->answers = std::move(answers);
    akeep::keep_answering(keeper);
    command(nullptr);
    keeper->stopped = true;
    settle();
    EXPECT_EQ(script->next, script->attempts.size()) << "login panels left unanswered";
    shown_ = keeper->shown;
    return script->seen;
  }
  // The logins the server read since the mark, as "<command> <username>
  // <password>" ("***" for a given one).
  static std::vector<std::string> logins_since(const LabServerProcess& lab, std::size_t mark) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = lab.commandLines();
    for (std::size_t i = mark; i < lines.size(); ++i) out.push_back(lines[i]);
    return out;
  }
  static std::string line(const char* command, const char* database, const char* password) {
    return std::string(command) + "\t" + database + "\tann\tpassword=" + password + "\t" + local_host_name() + "\t";
  }
  Fields shown_fields(const LabServerProcess& lab, const std::string& user, const std::string& database) const {
    return {"127.0.0.1", std::to_string(lab.framedPort()), user, "", database};
  }
  WsFileItem* open_item(const char* name, uint32_t store) {
    auto* item = new WsFileItem(WS_KIND_SCAN, 0, dir_.path("items"), name, 0);
    item->mSetDbState(store);
    item->mAttachToRoot(false);
    return item;
  }
  void log_in_as_ann() {
    DatabaseAdapter::sSetLogin(labtest::kUser, labtest::kPassword, labtest::kDatabase, "");
    db_client_state().loggedIn = true;
  }

  // The in-program tests of this binary leave the window layer as the
  // program's end left it, which is no state to drive a modal panel in (its
  // scripted steps never come): each case starts from a fresh layer, before
  // the services of the fixture are installed.
  struct FreshLayer {
    FreshLayer() { skel_reset_window_layer(); }
  } fresh_;
  wtest::CommandFixture fx_;
  TempDir dir_{"serverlogin"};
  ScopedEnv log_{"GELVARA_LOG_DIR", dir_.path("logs")};
  std::string seed_ = dir_.path("seed.json");
  std::string tally_ = dir_.path(std::string("logs/") + kDbTallyFileName);
  LoginShell shell_;
  LoginPreferences prefs_;
  ClientServices client_;
  std::vector<std::string> shown_;
};

TEST_F(ServerLogin, EachRefusedLoginIsShownAndThePanelComesBackWithWhatWasTyped) {
  START_LAB(lab, "--seed", seed_);
  struct Case {
    const char* name;
    std::vector<Attempt> attempts;
    std::vector<std::string> alerts;
    bool loggedIn;
    // The logins the server read.
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"wrong password, then the right one",
       {typed("ann", "pw-kx93!", "LabDB"), typed("ann", labtest::kPassword, "LabDB")},
       {std::string("Login failed.\n") + kWrongPasswordText},
       true,
       {line("Test Logon", "LabDB", "***"), line("Test Logon", "LabDB", "***")}},
      {"unknown database, then Cancel",
       {typed("ann", labtest::kPassword, "labdb"), cancelled()},
       {"Login failed.\nUnable to 'Test Logon'. ' : FAILURE: UNKNOWN DATABASE labdb"},
       false,
       {line("Test Logon", "labdb", "***")}},
      {"empty port, then Cancel",
       {typed_port("ann", labtest::kPassword, "LabDB", ""), cancelled()},
       {"Login failed.\nServer port not specified in preferences."},
       false,
       {}},
      {"Cancel at once", {{"ann", labtest::kPassword, "LabDB", std::nullopt, true}}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use(lab);
    // A user of this computer who never logged in.
    db_client_state().mReset();
    std::filesystem::remove(DBAdapterOptions::sOptionsPath());
    db_options_reset();
    DatabaseAdapter::sSetLogin("before", "old secret", "OldDB", "ws0");
    const std::size_t mark = lab.commandLines().size();
    const std::vector<Fields> seen = run(&db_login_command, c.attempts);
    EXPECT_EQ(shown_, c.alerts);
    EXPECT_EQ(db_client_state().loggedIn, c.loggedIn);
    EXPECT_EQ(logins_since(lab, mark), c.sent);
    ASSERT_EQ(seen.size(), c.attempts.size());
    // The first panel: the server of the preferences, nothing remembered.
    EXPECT_EQ(seen[0], shown_fields(lab, "", ""));
    // A panel after a refusal: the name and database typed, no password,
    // the port as typed.
    if (seen.size() > 1) {
      const Attempt& first = c.attempts[0];
      Fields back = shown_fields(lab, first.user, first.database);
      if (first.port) back.port = *first.port;
      EXPECT_EQ(seen[1], back);
    }
    if (c.attempts.size() == 1) {
      // Cancel sends nothing and leaves the login values as they were.
      EXPECT_EQ(DatabaseAdapter::sGetUserName(), "before");
      EXPECT_EQ(db_client_state().password, "old secret");
    } else if (!c.loggedIn) {
      EXPECT_EQ(db_client_state().password, "") << "a refused password stays in memory";
    }
  }
}

TEST_F(ServerLogin, TheNextPanelShowsTheLastLoginsNameAndDatabaseButNeverItsPassword) {
  START_LAB(lab, "--seed", seed_);
  use(lab);
  run(&db_login_command, {typed("ann", labtest::kPassword, "LabDB")});
  ASSERT_TRUE(db_client_state().loggedIn);
  EXPECT_EQ(DatabaseAdapter::sGetWorkstation(), local_host_name());
  // While logged in the command does not ask again.
  run(&db_login_command, {});
  EXPECT_EQ(shown_, std::vector<std::string>{"Already logged in."});
  run(&db_logout_command, {});
  ASSERT_FALSE(db_client_state().loggedIn);
  const std::string file = read_file_text(DBAdapterOptions::sOptionsPath());
  EXPECT_NE(file.find("LabDB"), std::string::npos) << file;
  EXPECT_EQ(file.find(labtest::kPassword), std::string::npos) << file;
  // As at the next start: the options read from their file.
  db_options_reset();
  const std::vector<Fields> seen = run(&db_login_command, {cancelled()});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], shown_fields(lab, "ann", "LabDB"));
}

TEST_F(ServerLogin, ModifiedDocumentsKeepTheUserFromLoggingInOrOut) {
  WsFileItem* item = open_item("notes.scn", WS_STORE_FILE);
  item->mSetFlags(WS_MOD_DATA);
  run(&db_login_command, {});
  EXPECT_EQ(shown_, std::vector<std::string>{"Unable to login.\nThere are modified documents open."});
  EXPECT_FALSE(db_client_state().loggedIn);
  log_in_as_ann();
  run(&db_logout_command, {});
  EXPECT_EQ(shown_, std::vector<std::string>{"Unable to logout.\nThere are modified documents open."});
  EXPECT_TRUE(db_client_state().loggedIn);
  item->mClearFlags(WS_MOD_DATA, true);
  db_client_state().loggedIn = false;
  run(&db_logout_command, {});
  EXPECT_EQ(shown_, std::vector<std::string>{"Not logged in."});
}

TEST_F(ServerLogin, LoggingOutClosesTheServersDocumentsOnlyWhenTheUserAgrees) {
  constexpr int kYes = 0, kNo = 1;
  const std::string kQuestion = "Are you sure you want to logout?\nAll documents from the DB Server will be closed.";
  struct Case {
    const char* name;
    bool serverDocument;
    std::vector<int> answers;
    std::vector<std::string> alerts;
    bool loggedIn;
  };
  const std::vector<Case> cases = {
      {"no server documents: no question", false, {}, {}, false},
      {"No keeps everything open", true, {kNo}, {kQuestion}, true},
      {"Yes closes the server's documents", true, {kYes}, {kQuestion}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws_root_item()->mDeleteChildren();
    open_item("local.scn", WS_STORE_FILE);
    if (c.serverDocument) open_item("held.scn", WS_STORE_DATABASE);
    log_in_as_ann();
    const std::size_t rows = tally_rows(tally_);
    run(&db_logout_command, {}, c.answers);
    EXPECT_EQ(shown_, c.alerts);
    EXPECT_EQ(db_client_state().loggedIn, c.loggedIn);
    EXPECT_NE(ws_root_item()->mFindByFileName("local.scn", nullptr), nullptr);
    EXPECT_EQ(ws_root_item()->mFindByFileName("held.scn", nullptr) != nullptr, c.serverDocument && c.loggedIn);
    // Each departure from server mode writes one row (the header with the first).
    EXPECT_EQ(tally_rows(tally_), c.loggedIn ? rows : rows + (rows ? 1 : 2));
  }
}

TEST_F(ServerLogin, LogoutAndExitWithTheServerStoppedLeaveServerModeAndWriteTheirRow) {
  struct Case {
    const char* name;
    void (*leave)();
  };
  const Case cases[] = {
      {"logout", [] { db_logout_command(nullptr); }},
      {"shutdown after Exit", [] { app_database().mLeaveServerMode(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<LabServerProcess> lab;
    lab.emplace(std::vector<std::string>{"--seed", seed_});
    ASSERT_EQ(lab->ports.size(), 2u);
    use(*lab);
    log_in_as_ann();
    lab.reset();
    const std::size_t rows = tally_rows(tally_);
    c.leave();
    EXPECT_FALSE(db_client_state().loggedIn);
    EXPECT_EQ(tally_rows(tally_), rows + (rows ? 1 : 2));
  }
}

TEST_F(ServerLogin, ServerStateShowsTheStatusTextAndAfterLogoutSendsNoPassword) {
  struct Case {
    const char* fault;
    bool hasThis;
  };
  for (const Case& c : {Case{"none", true}, Case{"nothis", false}}) {
    SCOPED_TRACE(c.fault);
    START_LAB(lab, "--seed", seed_, "--fault", c.fault);
    use(lab);
    fx_.commands.alerts.clear();
    run(&db_login_command, {typed("ann", labtest::kPassword, "LabDB")});
    ASSERT_TRUE(db_client_state().loggedIn);
    run(&db_server_state_command, {});
    run(&db_logout_command, {});
    run(&db_server_state_command, {});
    const std::string status = "Server version: Corvistan test server 1.0\n\nServer host: 127.0.0.1\nServer port: " +
                               std::to_string(lab.framedPort()) + "\nThis host  : " +
                               (c.hasThis ? local_host_name() : "") + "\nThis port  : " +
                               (c.hasThis ? std::to_string(lab.httpPort()) : "") +
                               "\n\nServer is  : running\nLog level  : 3\n";
    ASSERT_EQ(fx_.commands.alerts.size(), 2u);
    for (const wtest::Alert& a : fx_.commands.alerts) {
      EXPECT_EQ(a.message, "Server State");
      EXPECT_EQ(a.detail, status);
    }
    EXPECT_EQ(logins_since(lab, 0), (std::vector<std::string>{line("Test Logon", "LabDB", "***"),
                                                               line("Get Status", "LabDB", "***"),
                                                               line("Get Status", "LabDB", "(empty)")}));
  }
  // No server: the reason.
  fx_.commands.alerts.clear();
  shell_.prefs["db_server_port"] = "";
  run(&db_server_state_command, {});
  ASSERT_EQ(fx_.commands.alerts.size(), 1u);
  EXPECT_EQ(fx_.commands.alerts[0].message, "Unable to connect to specified server.");
  EXPECT_EQ(fx_.commands.alerts[0].detail, "Server port not specified in preferences.");
}

TEST_F(ServerLogin, TheDisabledTestSaysSo) {
  EXPECT_EQ(disabled_test_command(nullptr), -1);
  run([](CommandRecord* r) { return disabled_test_command(r); }, {});
  EXPECT_EQ(shown_, std::vector<std::string>{"This test is disabled."});
}

TEST_F(ServerLogin, ASubtreesCheckOutsAreGivenUpInOneRequest) {
  START_LAB(lab, "--seed", seed_);
  use(lab);
  DatabaseAdapter::sSetLogin(labtest::kUser, labtest::kPassword, labtest::kDatabase, labtest::kStation);
  struct Scan {
    const char* name;
    const char* key;
    bool checkedOut;
  };
  std::vector<WsFileItem*> scans;
  for (const Scan& c : {Scan{"mine.scn", "D4", true}, Scan{"plain.scn", "D2", false}, Scan{"held.scn", "D5", true}}) {
    WsFileItem* item = open_item(c.name, WS_STORE_DATABASE);
    item->mSetServerExperimentKey("17");
    item->mSetServerDocumentKey(c.key);
    if (c.checkedOut) item->mSetFlags(WS_CHECKED_OUT);
    scans.push_back(item);
  }
  const std::size_t mark = lab.commandLines().size();
  // Nothing checked out below the plain item: nothing sent.
  scans[1]->mCancelServerCheckouts();
  EXPECT_EQ(lab.commandLines().size(), mark);
  ws_root_item()->mCancelServerCheckouts();
  const std::vector<std::string> sent = labtest::recorded_requests(lab);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(lab.commandLines().size(), mark + 1);
  EXPECT_EQ(sent.back(), labtest::request("Cancel Checkout",
                                          R"(documents(all="no"){document(pk="D4") document(pk="D5")})"));
  for (WsFileItem* item : scans) EXPECT_FALSE(item->mGetFlagWord() & WS_CHECKED_OUT) << item->mGetFileName();
  // The server agrees: neither document is held any more.
  auto adapter = DatabaseAdapter::sCreate(true);
  for (const char* key : {"D4", "D5"}) EXPECT_FALSE(adapter->mGetDocumentInfo(key).mIsCheckedOut()) << key;
}

}  // namespace
