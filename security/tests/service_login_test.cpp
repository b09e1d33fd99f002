// The identification service's login panel and its file: defaults without
// a file, the password kept only when asked and then sealed for the user,
// older files' plain passwords read and sealed at the next Done, and names
// cut to the field.
#include "security/service_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/install_paths.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"

namespace {

class AmbrovaLogin : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_paths().user_prm_dir = tmp_.mkdir("lab1_gelvara.prm");
    install_paths().user_folder = tmp_.mkdir("settings");
  }
  void TearDown() override {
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
  // Shows a panel, types, ticks and presses Done.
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
  std::string base64_decoded(const std::string& text) const {
    const std::string in = tmp_.write("b64", text + "\n");
    return command_output("base64 -d " + in);
  }

  TempDir tmp_{"ambrova_login"};
};

TEST_F(AmbrovaLogin, WithoutAFileTheDefaultsShow) {
  CAmbrovaLoginPanel panel;
  EXPECT_STREQ(panel.mUserName(), "username");
  EXPECT_STREQ(panel.mPassword(), "");
  EXPECT_FALSE(panel.mSavePassword());
  panel.mShowDefault();
  EXPECT_FALSE(panel_element_is_on(panel.mGetRecord(), AMBROVA_LOGIN_SAVE));
}

TEST_F(AmbrovaLogin, APasswordIsKeptOnlyWhenAskedAndThenSealed) {
  done("alice", "pw one", false);
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(base64_decoded(l[0]), "alice");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "y");
  {
    CAmbrovaLoginPanel next;
    EXPECT_STREQ(next.mUserName(), "alice");
    EXPECT_STREQ(next.mPassword(), "");
  }

  done("alice", "pw two", true);
  l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1].rfind(AMBROVA_SEALED_MARKER, 0), 0u) << l[1];
  EXPECT_EQ(read_file_text(file()).find("pw two"), std::string::npos);
  EXPECT_EQ(base64_decoded(l[1].substr(6)).find("pw two"), std::string::npos);
  EXPECT_EQ(l[2], "n");
  struct stat st;
  ASSERT_EQ(::stat(tmp_.path("settings/ambrvauth.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the key is the user's alone";
  {
    CAmbrovaLoginPanel next;
    EXPECT_STREQ(next.mPassword(), "pw two");
    EXPECT_TRUE(next.mSavePassword());
  }
  // Another key (another user's, a lost one) opens nothing.
  ASSERT_EQ(::unlink(tmp_.path("settings/ambrvauth.key").c_str()), 0);
  CAmbrovaLoginPanel other;
  EXPECT_STREQ(other.mPassword(), "");
  EXPECT_STREQ(other.mUserName(), "alice");
}

TEST_F(AmbrovaLogin, AnOlderFilesPlainPasswordIsReadAndSealedAtTheNextDone) {
  write_file_text(file(), "Ym9i\nb2xkIHNlY3JldA==\nn\n");  // "bob", "old secret"
  {
    CAmbrovaLoginPanel panel;
    EXPECT_STREQ(panel.mUserName(), "bob");
    EXPECT_STREQ(panel.mPassword(), "old secret");
    EXPECT_TRUE(panel.mSavePassword());
  }
  done("bob", "old secret", true);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1].rfind(AMBROVA_SEALED_MARKER, 0), 0u) << l[1];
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

}  // namespace
