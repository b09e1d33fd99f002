// A synchronisation run whose service asks for a login: the progress
// panel's send step meets the service's refusal, the login panel comes up
// with the user's saved login (the name from the login file, the password
// from the desktop's keyring: a real gnome-keyring-daemon in a session bus
// of the test's own), and the run goes on with what the panel gives (a
// kept password the service refuses brings the panel again), or ends at
// Cancel with the error logged, nothing sent and the set-up panel queued
// again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "annotations/ambrova_synch_log.h"
#include "annotations/ambrova_synch_panels.h"
#include "annotations/tests/excised_experiment.h"
#include "security/service_login.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "testing/alert_steps.h"
#include "testing/command_output.h"
#include "testing/keyring_session.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/queued_commands.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_elements.h"

namespace {

using namespace excised_experiment;

// Set in the child that runs inside the test's own session bus.
constexpr const char* kKeyringChildVariable = "GV_SYNCH_KEYRING_CHILD";
constexpr const char* kKeyringChildFilter = "AmbrovaSynchLoginChild.*";
constexpr const char* kUser = "lab";
constexpr const char* kPassword = "s3cret-Bench";
constexpr const char* kStalePassword = "old-Bench";
// hashlib.pbkdf2_hmac("sha256", kPassword, salt, 1000) of the seed's user.
constexpr const char* kUserEntry =
    R"({"name": "lab", "salt": "67656c766172612d6c61622d73616c74", "iterations": 1000,)"
    R"( "hash": "183cea214a3572826f6a6b4abd67b8f54d4a82e5cc7f48226639d393b0b1120d"})";
constexpr uint32_t kCommandFlags = 0;
// What the client says when the service refused a login the panel gave.
constexpr const char* kRefused = "Invalid user name or password.";

// The real Secret Service of a session of the test's own.
TEST(AmbrovaSynchLoginKeyring, WrongCredentialsBringTheLoginPanelWithTheKeptPassword) {
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  gvtest::expectPassesInKeyringSession(kKeyringChildVariable, kKeyringChildFilter);
}

class AmbrovaSynchLoginChild : public ExcisedExperiment {
 protected:
  void SetUp() override {
    ExcisedExperiment::SetUp();
    savedPaths_ = install_paths();
    install_paths().user_prm_dir = home_.mkdir("lab_gelvara.prm");
    install_paths().user_folder = home_.mkdir("settings");
    ambrova_set_password_keeper(nullptr);
    savedPrefs_ = user_preferences().server;
    table_ = {gvtest::recorded_command_row(kAmbrovaSynchSetupCommand, kCommandFlags),
              gvtest::recorded_command_row(kAmbrovaSynchLogCommand, kCommandFlags),
              {kAmbrovaSynchContinueCommand, &ambrova_continue_synch, 0, kCommandFlags, 0}};
    fun_table_register(table_.data(), int(table_.size()));
    gvtest::recorded_commands().clear();
  }
  void TearDown() override {
    delete CAmbrovaSynchProgressPanel::sOpenPanel();
    ambrova_password_keeper().clear(ambrova_secret_attributes(kUser));
    ambrova_forget_credentials();
    user_preferences().server = savedPrefs_;
    gvtest::take_queued_commands();
    fun_commands_reset();
    install_paths() = savedPaths_;
    ExcisedExperiment::TearDown();
  }

  // The service with its one user, as the preferences name it.
  void startService() {
    const std::string seed = dir_.write(
        "seed.json", std::string(R"({"server": {"type": "Tovalin Ambrova"}, "users": [)") + kUserEntry + "]}");
    server_ = identsvc::start(seed);
    ASSERT_TRUE(server_->ok()) << "the identification service did not start";
    port_ = std::to_string(server_->port);
    ServerPrefs& prefs = user_preferences().server;
    prefs.ambrv_server_host = host_.data();
    prefs.ambrv_server_port = port_.data();
    prefs.ambrv_http_request_uri = path_.data();
    prefs.ambrv_soap_namespace = namespace_.data();
    prefs.ambrv_soap_service_name = service_.data();
    prefs.ambrv_soap_argument_name = argument_.data();
  }
  // The login a user saved with "Save password": the name in the login
  // file, the password in the keyring.
  void saveLogin(const std::string& password) {
    ASSERT_TRUE(ambrova_password_keeper().available()) << "no Secret Service in the session";
    ASSERT_TRUE(ambrova_password_keeper().store(ambrova_secret_attributes(kUser), password));
    write_file_text(ambrova_login_path(), command_output("printf %s lab | base64 -w0") + "\n" + AMBROVA_KEPT_MARKER + "\nn\n");
  }

  // How many login panels came.
  int panels_ = 0;
  // Each login panel in turn: Done with what it shows (an empty answer),
  // Done with that password typed, or Cancel (nothing).
  void answerLogins(std::vector<std::optional<std::string>> answers) {
    answers_ = std::move(answers);
    panels_ = 0;
    armNext();
  }
  void armNext() {
    // A login panel up; a later one comes after the refusal of the answer
    // before it is said.
    const int refused = countOf(kRefused);
    const bool first = panels_ == 0;
    auto loginUp = [this, refused, first] {
      pnl* p = atest::top_panel();
      // Laid out, so that a click finds its button.
      const pel* done = p ? pnl_find(p, AMBROVA_LOGIN_DONE) : nullptr;
      return done && done->rect.last.x > done->rect.first.x && (first || countOf(kRefused) > refused);
    };
    atest::when(loginUp, [this] {
      pnl* p = atest::top_panel();
      const std::size_t n = std::size_t(panels_++);
      if (n >= answers_.size() || !answers_[n]) {
        ptest::deliver(p, CE_ACTION, AMBROVA_LOGIN_CANCEL);
        return;
      }
      if (!answers_[n]->empty()) {
        pnl_find(p, AMBROVA_LOGIN_PASSWORD)->mSetText(answers_[n]->c_str());
        ptest::deliver(p, CE_TEXT_COMMIT, AMBROVA_LOGIN_PASSWORD);
      }
      ptest::deliver(p, CE_ACTION, AMBROVA_LOGIN_DONE);
      if (n + 1 < answers_.size()) armNext();
    });
  }
  // A send-only run as 1611 starts it, its steps run from the queue.
  void runSend() {
    auto panel = std::make_unique<CAmbrovaSynchProgressPanel>(&item, kAmbrovaSendFlag, 0);
    panel->mShowDefault(false);
    panel.release();
    fun_run_queue();
  }
  int countOf(const std::string& text) const {
    int n = 0;
    for (const std::string& t : messages_.texts) n += t == text;
    return n;
  }

  TempDir home_{"synch_login_home"};
  ScopedEnv homeEnv_{"HOME", home_.root()};
  InstallPaths savedPaths_;
  ServerPrefs savedPrefs_{};
  std::vector<FunctionTableEntry> table_;
  std::vector<std::optional<std::string>> answers_;
  std::string host_ = "127.0.0.1", port_, path_ = identsvc::kPath, namespace_ = identsvc::kNamespace,
              service_ = identsvc::kService, argument_ = "request";
};

TEST_F(AmbrovaSynchLoginChild, TheSavedLoginIsOfferedAndTheRunGoesOnWithWhatThePanelGives) {
  if (!std::getenv(kKeyringChildVariable)) GTEST_SKIP() << "runs in the session bus of AmbrovaSynchLoginKeyring";
  const struct {
    const char* what;
    std::string kept;
    std::vector<std::optional<std::string>> answers;
    int refusals;
    bool sent;
  } cases[] = {
      // The kept password is old: refused, the panel again, the right one typed.
      {"stale", kStalePassword, {"", kPassword}, 1, true},
      // The kept password is right: one panel, Done as it came (the name
      // and password it offers are the saved ones, or the service would
      // refuse them).
      {"kept", kPassword, {""}, 0, true},
      // Cancel: the run ends before anything is sent.
      {"cancel", kPassword, {std::nullopt}, 0, false},
  };
  startService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ambrova_forget_credentials();
    std::filesystem::remove(dir_.path(kAmbrovaSynchLogFile));
    messages_.texts.clear();
    gvtest::recorded_commands().clear();
    const int uploadsBefore = uploaded(1) + uploaded(2);
    saveLogin(c.kept);
    answerLogins(c.answers);
    runSend();
    EXPECT_EQ(panels_, int(c.answers.size()));
    EXPECT_EQ(countOf(kRefused), c.refusals);
    EXPECT_EQ(uploaded(1) + uploaded(2), uploadsBefore + (c.sent ? 1 : 0));
    EXPECT_EQ(gvtest::recorded_commands(),
              std::vector<int32_t>{c.sent ? kAmbrovaSynchLogCommand : kAmbrovaSynchSetupCommand});
    const std::string logged = read_file_text(dir_.path(kAmbrovaSynchLogFile));
    EXPECT_EQ(logged.find(kAmbrovaLoginFailed) != std::string::npos, !c.sent) << logged;
    EXPECT_EQ(CAmbrovaSynchProgressPanel::sOpenPanel(), nullptr);
  }
  // The password went to the service alone: no file of the run holds it.
  EXPECT_NE(server_->recorded("log.txt").find("user=lab password=*** IMPORT_2DGEL_SAMPLES"), std::string::npos)
      << server_->recorded("log.txt");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.root())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file_text(entry.path().string()).find(kPassword), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
