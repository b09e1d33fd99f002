// The Secure Mode's settings and password: the yescrypt form and the legacy
// rotated one, the settings file in the fixed parameter directory (read and
// written under the identities 1 and 2 only, written only when changed),
// and the switch with its prompts and its growing waits after wrong entries.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/settings.h"
#include "platform/debug_output.h"
#include "security/secure_mode.h"
#include "security/security_settings.h"
#include "security/tests/secure_mode_fakes.h"
#include "shell/install_paths.h"
#include "testing/as_ordinary_user.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"

namespace {

using gvtest::as_ordinary_user;

// Keeps each alert as "message|detail". A null part becomes empty, so an alert without a detail
// ends in the bar.
struct RecordedAlerts : CommandServices {
  std::vector<std::string> alerts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    alerts.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
  }
};

// Points the fixed parameter directory at a temporary one and puts the recorded alerts and
// scripted prompts in place of the real ones. The live settings, the application's identity, the
// flags and the growing wait are shared by the whole process, so they are reset around each test.
class SecureMode : public ::testing::Test {
 protected:
  void SetUp() override {
    install_paths().fixed_prm_dir = fixed_;
    app_set_commands(&alerts_);
    secure_mode_set_prompts(&prompts_);
    app_flags_reset();
    plat::clearErrorBoxes();
  }
  // The alerts and prompts are members of the fixture and must not stay registered once it is
  // gone. The live settings are reset as well, or the next test would start with this one's
  // password and mode.
  void TearDown() override {
    secure_mode_reset();
    security_settings_reset();
    app_set_commands(nullptr);
    app_flags_reset();
    prefs_free_paths();
    plat::clearErrorBoxes();
  }
  std::string file() const { return fixed_ + "/SECURITY.PRM"; }
  // Writes the password exactly as given, so a test can plant a legacy value or an empty one. A
  // null mode leaves the mode key out of the file altogether.
  void write_settings(const std::string& password, const char* mode) const {
    std::string text = "[USER_SECURITY_SETTINGS]\nSECURITY_PASSWORD = " + password + "\n";
    if (mode) text += std::string("GMP_GLP_MODE = ") + mode + "\n";
    write_file_text(file(), text);
  }
  // Loads the file anew through a section of its own, so the result is what is on disk and not
  // what the live settings hold.
  std::string stored_password() const {
    CSettingsSection s(SECURITY_SETTINGS_SECTION, file());
    EXPECT_TRUE(s.mLoad());
    std::string v;
    s.mGetString(SECURITY_PASSWORD_KEY, v);
    return v;
  }

  TempDir tmp_{"secure_mode"};
  // Must stay below tmp_: members are initialized in the order of their declaration, and this one
  // calls into tmp_.
  std::string fixed_ = tmp_.mkdir("fixed.prm");
  RecordedAlerts alerts_;
  stest::ScriptedPrompts prompts_;
};

TEST_F(SecureMode, TheHashTakesTheWholeEntryAndNoPrefixOfIt) {
  const std::string password = "correct horse battery staple";
  CSecuritySettings s;
  ASSERT_TRUE(s.mSetPassword(password.c_str()));
  EXPECT_EQ(s.mStoredPassword().rfind("$y$", 0), 0u) << s.mStoredPassword();
  EXPECT_EQ(s.mStoredPassword().find(password), std::string::npos);
  EXPECT_TRUE(s.mMatches(password.c_str()));
  // The first entry is the password's first eleven characters, "correct hor", which would match if
  // only that much of an entry counted. The others are one character too long, differ in the case
  // of one letter, or are empty.
  const std::string refused[] = {password.substr(0, 11), password + "x", "Correct horse battery staple", ""};
  for (const std::string& typed : refused) EXPECT_FALSE(s.mMatches(typed.c_str())) << typed;

  // Each hash has a salt of its own.
  CSecuritySettings other;
  ASSERT_TRUE(other.mSetPassword(password.c_str()));
  EXPECT_NE(other.mStoredPassword(), s.mStoredPassword());

  // The longest password counts to its last character; longer ones and
  // blank ones are refused and change nothing.
  const std::string longest(SECURE_PASSWORD_MAX, 'k');
  ASSERT_TRUE(s.mSetPassword(longest.c_str()));
  EXPECT_TRUE(s.mMatches(longest.c_str()));
  // One character short must fail. Were the last character ignored by the hash, this entry would
  // match too.
  EXPECT_FALSE(s.mMatches(longest.substr(0, SECURE_PASSWORD_MAX - 1).c_str()));
  const std::string stored = s.mStoredPassword();
  for (const std::string& bad : {longest + "k", std::string("   \t"), std::string()})
    EXPECT_FALSE(s.mSetPassword(bad.c_str())) << bad.size();
  // The refused calls must leave the earlier hash in place, since a caller that ignores the result
  // would otherwise lose the password.
  EXPECT_EQ(s.mStoredPassword(), stored);
}

// crypt(3) of Debian's Python reads our hashes as its own.
TEST_F(SecureMode, PythonsCryptAgreesWithTheHash) {
  // The import runs on its own first: "yes" is printed only if it succeeds, so a missing
  // interpreter or module skips the test instead of failing it.
  if (command_output("/usr/bin/python3 -W ignore -c 'import crypt' 2>/dev/null && echo yes") != "yes\n")
    GTEST_SKIP() << "python3 with the crypt module is not installed";
  CSecuritySettings s;
  ASSERT_TRUE(s.mSetPassword("zebra 42!"));
  // Holds the path of the file, not the hash. The hash contains $ signs, which the shell would
  // expand inside the double quotes of the command below.
  const std::string hash = tmp_.write("hash", s.mStoredPassword());
  // Given a whole hash as its salt argument, crypt takes the method and salt from it and returns
  // the same string only for the right password. The second entry lacks the final "!" and must
  // give another string.
  const std::string script =
      "import crypt,sys; h=open(sys.argv[1]).read(); "
      "print(crypt.crypt('zebra 42!', h) == h, crypt.crypt('zebra 42', h) == h)";
  EXPECT_EQ(command_output("/usr/bin/python3 -W ignore -c \"" + script + "\" " + hash), "True False\n");
}

TEST_F(SecureMode, LegacyValuesAreReadRotatedBackAndWrittenHashed) {
  security_settings_set_application(SECURE_MODE_APP_DEFAULT);
  struct Case {
    const char* stored;
    const char* right;
    const char* wrong;
  };
  // A stored value is the password with its letters moved by 13 places: "nop" stands for "abc".
  // Upper and lower case stay apart, and digits, blanks and signs are unchanged. The stored text
  // typed as it stands must not match, as the first and third cases check.
  const Case cases[] = {{"nop", "abc", "nop"}, {"NOP", "ABC", "abc"}, {"Uryyb 12!", "Hello 12!", "Uryyb 12!"}};
  for (const Case& c : cases) {
    write_settings(c.stored, "1");
    security_settings_reset();
    // The identity is set again after the reset and before the read, because the read depends on
    // it.
    security_settings_set_application(SECURE_MODE_APP_DEFAULT);
    ASSERT_EQ(security_settings_read_at_startup(), 0) << c.stored;
    const CSecuritySettings& live = security_settings();
    EXPECT_TRUE(live.mGetMode());
    EXPECT_TRUE(live.mMatches(c.right)) << c.stored;
    EXPECT_FALSE(live.mMatches(c.wrong)) << c.stored;
    // No setting was edited here, yet the store must write: a legacy value in the file is replaced
    // by its hash.
    security_settings_store();
    const std::string rewritten = stored_password();
    EXPECT_EQ(rewritten.rfind("$y$", 0), 0u) << rewritten;
    EXPECT_EQ(rewritten, live.mStoredPassword());
    EXPECT_TRUE(security_hash_matches(rewritten, c.right));
  }
  EXPECT_EQ(security_rotate13("abc XYZ 09-"), "nop KLM 09-");
}

TEST_F(SecureMode, OnlyTheIdentitiesOneAndTwoReadTheFileAndTurnTheModeOn) {
  write_settings("", "1");
  // The read returns 0 for the other identities too; they simply leave the mode off. The reset in
  // each round keeps the mode read for 1 or 2 from showing up under 4, 256 or 512.
  for (int application : {1, 2, 4, 256, 512}) {
    security_settings_reset();
    app_flags_reset();
    security_settings_set_application(application);
    ASSERT_EQ(security_settings_read_at_startup(), 0);
    security_settings_set_mode_flag();
    const bool offered = application == 1 || application == 2;
    EXPECT_EQ(security_settings().mGetMode(), offered) << application;
    EXPECT_EQ(app_flags_test(APP_SECURE_MODE), offered) << application;
  }
  // A file without the mode key leaves the mode as it was.
  write_settings("", nullptr);
  security_settings_set_application(1);
  // The mode is switched on by hand first, because it is off after a reset and a read that wrongly
  // cleared it could not be told apart otherwise.
  security_settings().mSetMode(true);
  ASSERT_EQ(security_settings_read_at_startup(), 0);
  EXPECT_TRUE(security_settings().mGetMode());
}

TEST_F(SecureMode, TheFileIsWrittenOnlyWhenItsContentChangesAndOnlyForItsIdentities) {
  // Other products never write it, whatever the settings hold.
  security_settings_set_application(512);
  ASSERT_TRUE(security_settings().mSetPassword("secret"));
  security_settings().mSetMode(true);
  security_settings_store();
  EXPECT_FALSE(tmp_.exists("fixed.prm/SECURITY.PRM"));

  security_settings_reset();
  security_settings_set_application(1);
  // Fresh settings hold no password and no mode, which is the same as having no file, so none is
  // created.
  security_settings_store();
  EXPECT_FALSE(tmp_.exists("fixed.prm/SECURITY.PRM")) << "nothing to store";
  ASSERT_TRUE(security_settings().mSetPassword("secret"));
  security_settings().mSetMode(true);
  security_settings_store();
  EXPECT_TRUE(security_settings().mMatches("secret"));
  EXPECT_EQ(stored_password(), security_settings().mStoredPassword());
  {
    CSettingsSection s(SECURITY_SETTINGS_SECTION, file());
    // The default of -1 differs from both modes, so a missing key cannot pass for a stored one.
    s.mLoad();
    EXPECT_EQ(s.mGetInt(SECURITY_MODE_KEY, -1), 1);
  }
  // An account that may not write the fixed directory: unchanged settings
  // apply, changed ones fail with the file's name.
  ::chmod(file().c_str(), 0444);
  ::chmod(fixed_.c_str(), 0555);
  ::chmod(tmp_.root().c_str(), 0755);
  const std::string before = read_file_text(file());
  // Runs under an ordinary account because root is not held back by the permission bits. The modes
  // set above still let that account reach and read the file. The function returns an empty string
  // when all goes well, otherwise the step that went wrong.
  const std::string failed = as_ordinary_user([] {
    security_settings_reset();
    security_settings_set_application(1);
    if (security_settings_read_at_startup() != 0) return std::string("a file that may only be read is read");
    if (!security_settings().mGetMode()) return std::string("the mode was read");
    try {
      // The settings equal the file just read, so nothing is written and the read-only directory
      // does not matter.
      security_settings_store();
    } catch (const CTLException& e) {
      return std::string("unchanged settings fail: ") + e.text();
    }
    // Now the mode differs from the file, so the store has to write and must throw, naming
    // SECURITY.PRM.
    security_settings().mSetMode(false);
    try {
      security_settings_store();
    } catch (const CTLException& e) {
      if (std::string(e.text()).find("SECURITY.PRM") != std::string::npos) return std::string();
      return std::string("the error names no file: ") + e.text();
    }
    return std::string("a changed file that cannot be written fails the apply");
  });
  EXPECT_EQ(failed, "");
  // The failed store must leave the old file whole, neither emptied nor half written.
  EXPECT_EQ(read_file_text(file()), before);
}

TEST_F(SecureMode, TheFirstSwitchSetsAPasswordAskedForTwice) {
  CSecuritySettings edited;
  SecureModeSession session;
  // Blank entries are asked again; two different entries refuse.
  prompts_.entries = {std::string("  "), std::string("elevenchars"), std::string("elevenchar")};
  EXPECT_FALSE(secure_mode_switch(session, edited, true));
  EXPECT_FALSE(edited.mGetMode());
  EXPECT_FALSE(edited.mPasswordIsSet());
  EXPECT_FALSE(session.verified);
  const std::vector<std::string> asked = {
      std::string(SECURE_SET_MESSAGE) + "|" + SECURE_SET_DETAIL, std::string(SECURE_SET_MESSAGE) + "|" + SECURE_SET_DETAIL,
      std::string(SECURE_CONFIRM_MESSAGE) + "|" + SECURE_CONFIRM_DETAIL};
  EXPECT_EQ(prompts_.asked, asked);
  const std::vector<std::string> said = {std::string(SECURE_REQUIRED) + "|",
                                         std::string(SECURE_MISMATCH_MESSAGE) + "|" + SECURE_MISMATCH_DETAIL};
  EXPECT_EQ(alerts_.alerts, said);

  // Cancelling either prompt changes nothing.
  for (int cancelled_at : {0, 1}) {
    prompts_.entries = {std::string("abc"), std::string("abc")};
    // In round 0 the first prompt is cancelled and the second entry is left over; in round 1 the
    // confirmation is cancelled. The script is filled anew each time, so the leftover does no
    // harm.
    prompts_.entries[cancelled_at] = std::nullopt;
    EXPECT_FALSE(secure_mode_switch(session, edited, true));
    EXPECT_FALSE(edited.mGetMode());
    EXPECT_FALSE(edited.mPasswordIsSet());
  }

  // A password longer than eleven characters; once set, the rest of the
  // opening asks for nothing.
  prompts_.asked.clear();
  prompts_.entries = {std::string("a much longer password"), std::string("a much longer password")};
  EXPECT_TRUE(secure_mode_switch(session, edited, true));
  EXPECT_TRUE(edited.mGetMode());
  EXPECT_TRUE(edited.mMatches("a much longer password"));
  EXPECT_TRUE(session.verified);
  // The script is empty by now, so any prompt would count as cancelled and make the switch return
  // false. Both switches pass because the session is verified, and the count stays at the two
  // prompts of the first one.
  EXPECT_TRUE(secure_mode_switch(session, edited, false));
  EXPECT_TRUE(secure_mode_switch(session, edited, true));
  EXPECT_EQ(prompts_.asked.size(), 2u);
}

TEST_F(SecureMode, ALaterChangeNeedsThePasswordAndWrongEntriesWaitLongerEachTime) {
  ASSERT_TRUE(security_settings().mSetPassword("right one"));
  security_settings().mSetMode(true);
  // A copy, as a dialog would edit it: the switch changes the mode here and leaves the live
  // settings alone.
  CSecuritySettings edited = security_settings();
  SecureModeSession session;
  prompts_.entries = {std::string("wrong"), std::string("right"), std::string("right on")};
  // Each call asks once and fails, and the wait doubles: 1000, 2000, then 4000 ms. The last two
  // entries are beginnings of "right one", so a partial match would show here.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(secure_mode_switch(session, edited, false));
  EXPECT_TRUE(edited.mGetMode()) << "the mode stays as it was";
  EXPECT_EQ(prompts_.waits, (std::vector<uint32_t>{1000, 2000, 4000}));
  EXPECT_EQ(alerts_.alerts.size(), 3u);
  EXPECT_EQ(alerts_.alerts.front(), std::string(SECURE_WRONG_MESSAGE) + "|" + SECURE_WRONG_DETAIL);
  EXPECT_EQ(prompts_.asked.front(), std::string(SECURE_CHECK_MESSAGE) + "|" + SECURE_CHANGE_REASON);

  // A cancelled prompt leaves the mode; the right entry changes it, ends
  // the waits and serves the rest of the opening.
  prompts_.entries = {std::nullopt};
  EXPECT_FALSE(secure_mode_switch(session, edited, false));
  EXPECT_TRUE(edited.mGetMode());
  prompts_.entries = {std::string("right one")};
  EXPECT_TRUE(secure_mode_switch(session, edited, false));
  EXPECT_FALSE(edited.mGetMode());
  // Neither the cancelled prompt nor the right entry added a wait. The right entry also sets the
  // next delay back to the first one, so a later slip starts small again.
  EXPECT_EQ(prompts_.waits.size(), 3u);
  EXPECT_EQ(secure_mode_next_delay(), SECURE_FIRST_DELAY_MS);
  EXPECT_TRUE(secure_mode_switch(session, edited, true));
  // Three wrong entries, one cancelled and one right make five prompts; the switch back on added
  // none.
  EXPECT_EQ(prompts_.asked.size(), 5u);
  // The waits stop growing.
  SecureModeSession later;
  prompts_.entries.assign(9, std::string("nope"));
  // The new session is not verified, so every round asks. The growing delay is not part of a
  // session, as secure_mode_next_delay takes none, and it ends at SECURE_LONGEST_DELAY_MS however
  // many wrong entries follow.
  for (int i = 0; i < 9; ++i) secure_mode_check_password(later, SECURE_CHANGE_REASON);
  EXPECT_EQ(prompts_.waits.back(), SECURE_LONGEST_DELAY_MS);
}

}  // namespace
