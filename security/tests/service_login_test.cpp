// The identification service's login panel and its file: defaults without
// a file, the password kept only when asked and then in the keeper (a fake
// here, a real gnome-keyring-daemon in a session bus of the test's own
// below), never in the file; "Save password" disabled without a keeper;
// older files' plain passwords read and left out at the next Done; names
// cut to the field.
#include "security/service_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/install_paths.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/keyring_session.h"
#include "testing/panel_run.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"

namespace {

// Set in the child that runs inside the test's own session bus.
constexpr const char* kKeyringChildVariable = "GV_LOGIN_KEYRING_CHILD";
constexpr const char* kKeyringChildFilter = "AmbrovaLoginKeyringChild.*";

// Passwords by the attributes that pick them.
struct FakeKeeper : plat::SecretKeeper {
  bool available() override { return answers; }
  bool store(const plat::SecretAttributes& a, const std::string& secret) override {
    if (!answers) return false;
    kept[key(a)] = secret;
    return true;
  }
  bool lookup(const plat::SecretAttributes& a, std::string* secret) override {
    auto it = kept.find(key(a));
    if (!answers || it == kept.end()) return false;
    *secret = it->second;
    return true;
  }
  void clear(const plat::SecretAttributes& a) override { kept.erase(key(a)); }
  static std::string key(const plat::SecretAttributes& a) {
    std::string k;
    for (const auto& [name, value] : a) k += name + "=" + value + ";";
    return k;
  }
  static std::string of(const std::string& user) { return key(ambrova_secret_attributes(user)); }

  bool answers = true;
  std::map<std::string, std::string> kept;
};

class AmbrovaLogin : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_paths().user_prm_dir = tmp_.mkdir("lab1_gelvara.prm");
    install_paths().user_folder = tmp_.mkdir("settings");
    ambrova_set_password_keeper(&keeper_);
  }
  void TearDown() override {
    ambrova_set_password_keeper(nullptr);
    prefs_free_paths();
    panel_base_reset();
    WindowTest::TearDown();
  }
  std::string file() const { return tmp_.path("lab1_gelvara.prm/ambrvauth"); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_file_text(file()));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  mode_t file_mode() const {
    struct stat st {};
    EXPECT_EQ(::stat(file().c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Shows a panel, types, ticks (when it can) and presses Done.
  static void done(const std::string& user, const std::string& password, bool save) {
    CAmbrovaLoginPanel panel;
    panel.mShowDefault();
    pnl* p = panel.mGetRecord();
    panel_find_pel(p, AMBROVA_LOGIN_USER)->mSetText(user.c_str());
    ptest::deliver(p, CE_TEXT_COMMIT, AMBROVA_LOGIN_USER);
    panel_find_pel(p, AMBROVA_LOGIN_PASSWORD)->mSetText(password.c_str());
    ptest::deliver(p, CE_TEXT_COMMIT, AMBROVA_LOGIN_PASSWORD);
    panel_set_element_on(p, AMBROVA_LOGIN_SAVE, save, false, false);
    ptest::deliver(p, CE_ACTION, AMBROVA_LOGIN_SAVE);
    ptest::deliver(p, CE_ACTION, AMBROVA_LOGIN_DONE);
    EXPECT_EQ(panel.mResult(), AMBROVA_LOGIN_OK);
  }
  static bool save_enabled(CAmbrovaLoginPanel& panel) {
    return !(panel_find_pel(panel.mGetRecord(), AMBROVA_LOGIN_SAVE)->state & PEL_DISABLED);
  }
  std::string base64_decoded(const std::string& text) const {
    const std::string in = tmp_.write("b64", text + "\n");
    return command_output("base64 -d " + in);
  }
  // The file holds the name and the marker, and no trace of the password.
  void expect_kept_file(const std::string& user, const std::string& password) {
    const std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(base64_decoded(l[0]), user);
    EXPECT_EQ(l[1], AMBROVA_KEPT_MARKER);
    EXPECT_EQ(l[2], "n");
    EXPECT_EQ(read_file_text(file()).find(password), std::string::npos);
    EXPECT_EQ(file_mode(), 0600u);
  }

  TempDir tmp_{"ambrova_login"};
  FakeKeeper keeper_;
};

TEST_F(AmbrovaLogin, WithoutAFileTheDefaultsShow) {
  CAmbrovaLoginPanel panel;
  EXPECT_STREQ(panel.mUserName(), "username");
  EXPECT_STREQ(panel.mPassword(), "");
  EXPECT_FALSE(panel.mSavePassword());
  panel.mShowDefault();
  EXPECT_FALSE(panel_element_is_on(panel.mGetRecord(), AMBROVA_LOGIN_SAVE));
  EXPECT_TRUE(save_enabled(panel));
}

TEST_F(AmbrovaLogin, APasswordIsKeptOnlyWhenAskedAndThenInTheKeeper) {
  done("alice", "pw one", false);
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(base64_decoded(l[0]), "alice");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "y");
  EXPECT_EQ(file_mode(), 0600u);
  EXPECT_TRUE(keeper_.kept.empty());
  {
    CAmbrovaLoginPanel next;
    EXPECT_STREQ(next.mUserName(), "alice");
    EXPECT_STREQ(next.mPassword(), "");
  }

  done("alice", "pw two", true);
  expect_kept_file("alice", "pw two");
  EXPECT_EQ(keeper_.kept[FakeKeeper::of("alice")], "pw two");
  {
    CAmbrovaLoginPanel next;
    next.mShowDefault();
    EXPECT_STREQ(next.mPassword(), "pw two");
    EXPECT_TRUE(next.mSavePassword());
    EXPECT_TRUE(panel_element_is_on(next.mGetRecord(), AMBROVA_LOGIN_SAVE));
  }
  // A keyring that lost the item (another session, a new keyring) gives none.
  keeper_.kept.clear();
  {
    CAmbrovaLoginPanel lost;
    EXPECT_STREQ(lost.mPassword(), "");
    EXPECT_STREQ(lost.mUserName(), "alice");
  }

  // A new name takes the password; the old name's goes, and so does the
  // password once "Save password" is taken back.
  done("alice", "pw two", true);
  done("alice2", "pw three", true);
  EXPECT_EQ(keeper_.kept.size(), 1u);
  EXPECT_EQ(keeper_.kept[FakeKeeper::of("alice2")], "pw three");
  done("alice2", "pw three", false);
  EXPECT_TRUE(keeper_.kept.empty());
  EXPECT_EQ(lines()[1], "");
}

TEST_F(AmbrovaLogin, WithoutAKeeperNoPasswordIsWrittenAndSaveIsDisabled) {
  keeper_.answers = false;
  write_file_text(file(), "Ym9i\nb2xkIHNlY3JldA==\nn\n");  // "bob", "old secret"
  ::chmod(file().c_str(), 0644);
  {
    CAmbrovaLoginPanel panel;
    panel.mShowDefault();
    // The older file's password is still offered for this login.
    EXPECT_STREQ(panel.mPassword(), "old secret");
    EXPECT_FALSE(panel.mSavePassword());
    EXPECT_FALSE(save_enabled(panel));
    EXPECT_FALSE(panel_element_is_on(panel.mGetRecord(), AMBROVA_LOGIN_SAVE));
  }
  done("bob", "old secret", true);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(base64_decoded(l[0]), "bob");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "y");
  EXPECT_EQ(file_mode(), 0600u);
  EXPECT_TRUE(keeper_.kept.empty());
  // A marker whose keyring does not answer gives no password either.
  write_file_text(file(), std::string("Ym9i\n") + AMBROVA_KEPT_MARKER + "\nn\n");
  CAmbrovaLoginPanel marked;
  EXPECT_STREQ(marked.mPassword(), "");
}

TEST_F(AmbrovaLogin, OutsideADesktopSessionTheSecretServiceKeepsNothing) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ambrova_set_password_keeper(nullptr);
  EXPECT_FALSE(ambrova_password_keeper().available());
  done("dave", "no keyring", true);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "y");
  EXPECT_EQ(file_mode(), 0600u);
  CAmbrovaLoginPanel next;
  next.mShowDefault();
  EXPECT_FALSE(save_enabled(next));
  EXPECT_STREQ(next.mPassword(), "");
}

TEST_F(AmbrovaLogin, AnOlderFilesPlainPasswordIsReadAndMovedToTheKeeperAtTheNextDone) {
  write_file_text(file(), "Ym9i\nb2xkIHNlY3JldA==\nn\n");  // "bob", "old secret"
  ::chmod(file().c_str(), 0644);
  {
    CAmbrovaLoginPanel panel;
    EXPECT_STREQ(panel.mUserName(), "bob");
    EXPECT_STREQ(panel.mPassword(), "old secret");
    EXPECT_TRUE(panel.mSavePassword());
  }
  done("bob", "old secret", true);
  expect_kept_file("bob", "b2xkIHNlY3JldA==");
  EXPECT_EQ(keeper_.kept[FakeKeeper::of("bob")], "old secret");
  CAmbrovaLoginPanel again;
  EXPECT_STREQ(again.mPassword(), "old secret");
}

TEST_F(AmbrovaLogin, NamesAndPasswordsAreCutTo39Characters) {
  const std::string longer(50, 'n');
  write_file_text(file(), command_output("printf %s " + longer + " | base64 -w0") + "\n" +
                              command_output("printf %s " + std::string(45, 'p') + " | base64 -w0") + "\nn\n");
  CAmbrovaLoginPanel panel;
  EXPECT_EQ(std::string(panel.mUserName()), longer.substr(0, 39));
  EXPECT_EQ(std::string(panel.mPassword()), std::string(39, 'p'));
}

// The real Secret Service: this binary runs again inside a session bus of
// its own, where a gnome-keyring-daemon has created and unlocked a login
// keyring under a folder of the test.
TEST(AmbrovaLoginKeyring, AKeptPasswordComesBackFromAGnomeKeyring) {
  gvtest::expectPassesInKeyringSession(kKeyringChildVariable, kKeyringChildFilter);
}

class AmbrovaLoginKeyringChild : public AmbrovaLogin {
 protected:
  void SetUp() override {
    AmbrovaLogin::SetUp();
    ambrova_set_password_keeper(nullptr);
  }
};

TEST_F(AmbrovaLoginKeyringChild, StoredReadBackAndForgotten) {
  if (!std::getenv(kKeyringChildVariable)) GTEST_SKIP() << "runs in the session bus of AmbrovaLoginKeyring";
  plat::SecretKeeper& keeper = ambrova_password_keeper();
  ASSERT_TRUE(keeper.available());
  {
    CAmbrovaLoginPanel panel;
    panel.mShowDefault();
    EXPECT_TRUE(save_enabled(panel));
  }
  done("carol", "real secret", true);
  expect_kept_file("carol", "real secret");
  std::string stored;
  EXPECT_TRUE(keeper.lookup(ambrova_secret_attributes("carol"), &stored));
  EXPECT_EQ(stored, "real secret");
  {
    CAmbrovaLoginPanel next;
    EXPECT_STREQ(next.mPassword(), "real secret");
    EXPECT_TRUE(next.mSavePassword());
  }
  done("carol", "real secret", false);
  EXPECT_FALSE(keeper.lookup(ambrova_secret_attributes("carol"), &stored));
  EXPECT_EQ(lines()[1], "");
}

}  // namespace
