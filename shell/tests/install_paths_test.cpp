// Finding the installation, creating and seeding the parameter directories
// and settling the working paths, over a temporary installation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "shell/tests/prefs_fixture.h"

namespace {

using prefs_test::error_box_texts;
using prefs_test::PrefsFixture;
using prefs_test::set_mtime;

// ---- the installation directory ----

struct InstallCase {
  const char* what;
  // A variable set to nullopt is absent, which differs from one holding the empty string; the
  // fourth case covers the empty string separately.
  std::optional<std::string> lrs, zel_user, zel;
  // May hold "<probe>" and "<tmp>", which the test body replaces. A name without a separator is
  // looked up through PATH, while a name with separators gives the directory directly.
  std::string program;
  std::string path;  // $PATH; "<start>" and "<tmp>" are replaced
  // When false, `install` is not compared, so such a case leaves it empty.
  bool found;
  std::string install;  // "<start-parent>" and "<tmp>" are replaced
};

class InstallDirectory : public ::testing::TestWithParam<InstallCase> {};

// Replaces each occurrence of `from`. `from` must not be empty: find would match at every position
// and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not expanded again. With "a:a", "a" and "aa", the first hit at 0 gives "aa:a", the search goes
  // on at 2, hits at 3 and ends with "aa:aa".
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST_P(InstallDirectory, IsFoundAsTheVariablesAndTheProgramPathSay) {
  const InstallCase& c = GetParam();
  TempDir tmp("prefs_path");
  dir_current();
  const std::string start = dir_start();
  // With an empty start directory the probe below would be written into the root of the file
  // system, so the case stops here.
  ASSERT_FALSE(start.empty());
  // A program in the start directory, found through a "." entry of PATH.
  const std::string probe = "gv_prefs_probe_" + std::to_string(getpid());
  // The process id in the name keeps test processes that share a start directory from overwriting
  // or removing each other's probe.
  write_file_text(start + "/" + probe, "#!/bin/sh\n");
  tmp.write("bin/gvprog", "#!/bin/sh\n");
  // The same name in a second folder makes the order of the PATH entries matter: bin comes before
  // other, so the result has to come from bin.
  tmp.write("other/gvprog", "#!/bin/sh\n");
  // A directory with the program's name must not count as the program; the PATH cases put it ahead
  // of the real one or make it the only match.
  tmp.mkdir("dironly/gvprog");

  // These objects last until the end of the test body, so the variables hold their values during
  // the lookup below.
  ScopedEnv lrs("LRS_INSTALL", c.lrs), zel_user("ZEL_USER_INSTALL", c.zel_user), zel("ZEL_INSTALL", c.zel);
  ScopedEnv path("PATH", replace_all(replace_all(c.path, "<start>", start), "<tmp>", tmp.root()));
  std::string program = replace_all(replace_all(c.program, "<probe>", probe), "<tmp>", tmp.root());
  std::string install;
  bool found = prefs_find_install_paths(program.c_str(), &install);
  // The parent is what precedes the last slash: "/home/x/build" gives "/home/x". A start directory
  // such as "/work" leaves an empty string, which stands for the root and is set to "/" on the
  // next line.
  std::string start_parent = start.substr(0, start.rfind('/'));
  if (start_parent.empty()) start_parent = "/";
  // The probe lies in the start directory and not below the temporary folder, so it has to be
  // removed by hand; doing it before the checks keeps it from staying behind whatever they find.
  unlink((start + "/" + probe).c_str());

  EXPECT_EQ(found, c.found) << c.what;
  if (c.found) {
    EXPECT_EQ(install, replace_all(replace_all(c.install, "<start-parent>", start_parent), "<tmp>", tmp.root()))
        << c.what;
  }
}

// The variable cases pass "/x/y/bin/p" as the program, which alone would give "/x/y", so a
// variable that was passed over would show in the result. Without variables, the last two parts of
// the path are cut off: "/A/B/bin/prog" gives "/A/B", and "/bin/prog" leaves nothing before "/bin"
// and gives "/". The directories named here need not exist; the lookup still counts as found, even
// with the empty result for "/prog".
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirectory,
    ::testing::Values(
        InstallCase{"LRS_INSTALL wins over both others", "/opt/lrs", "/opt/zeluser", "/opt/zel", "/x/y/bin/p",
                    "", true, "/opt/lrs"},
        InstallCase{"ZEL_USER_INSTALL before ZEL_INSTALL", std::nullopt, "/opt/zeluser", "/opt/zel", "/x/y/bin/p",
                    "", true, "/opt/zeluser"},
        InstallCase{"ZEL_INSTALL alone", std::nullopt, std::nullopt, "/opt/zel", "/x/y/bin/p", "", true,
                    "/opt/zel"},
        InstallCase{"an empty variable counts as not set", "", std::nullopt, "/opt/zel", "/x/y/bin/p", "", true,
                    "/opt/zel"},
        InstallCase{"no variable: the parent of the program's folder", std::nullopt, std::nullopt, std::nullopt,
                    "/A/B/bin/prog", "", true, "/A/B"},
        InstallCase{"a drive path with backslashes", std::nullopt, std::nullopt, std::nullopt,
                    "C:\\A\\B\\bin\\prog.exe", "", true, "C:\\A\\B"},
        InstallCase{"two levels below the root installs from the root", std::nullopt, std::nullopt, std::nullopt,
                    "/bin/prog", "", true, "/"},
        InstallCase{"fewer than two separators give an empty directory", std::nullopt, std::nullopt,
                    std::nullopt, "/prog", "", true, ""},
        InstallCase{"through PATH: the first entry holding the program", std::nullopt, std::nullopt,
                    std::nullopt, "gvprog", "/nonexistent:<tmp>/dironly:<tmp>/bin:<tmp>/other", true, "<tmp>"},
        InstallCase{"through PATH: \".\" is the start directory", std::nullopt, std::nullopt, std::nullopt,
                    "<probe>", "/nonexistent:.:<tmp>/bin", true, "<start-parent>"},
        InstallCase{"through PATH: nowhere on it", std::nullopt, std::nullopt, std::nullopt, "gvprog",
                    "/nonexistent::<tmp>/dironly", false, ""}));

// ---- start-up ----

class StartUp : public PrefsFixture {};

// Runs a whole start without any preparation but two files in the installation, then checks the
// folders, their permissions and the working paths in turn.
TEST_F(StartUp, MakesTheFoldersAndSettlesTheWorkingPaths) {
  // These two files lie in the installation's own log and local folders; the end of the test
  // expects their contents below the shared folder, where the log and local paths point.
  tmp_.write("inst/log/readme.txt", "log notes\n");
  tmp_.write("inst/local/seq.dat", "7\n");
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0) << testing::PrintToString(error_box_texts());
  const InstallPaths& p = install_paths();
  EXPECT_EQ(p.install_dir, inst_);
  EXPECT_EQ(p.bin_dir, inst_ + "/bin");
  EXPECT_EQ(p.shared_folder, shared());
  EXPECT_EQ(p.user_folder, user());
  EXPECT_EQ(p.fixed_prm_dir, shared() + "/fixed.prm");
  EXPECT_EQ(p.install_prm_dir, shared() + "/install.prm");
  EXPECT_EQ(p.user_prm_dir, user() + "/lab1_gelvara.prm");
  EXPECT_EQ(p.qualified_user_name, "lab1_gelvara");
  for (const std::string* dir : {&p.fixed_prm_dir, &p.install_prm_dir, &p.user_prm_dir})
    EXPECT_TRUE(file_is_directory(dir->c_str())) << *dir;
  // The shared folder and its parameter directories are read by every
  // user, written by their owner only; the user's own is shut to others.
  struct stat st;
  // The last octal digit of the mode holds the rights of other users: 5 is read and search without
  // write, so 0755 passes and 0775 does too, while 0777 fails.
  for (const std::string* dir : {&p.shared_folder, &p.fixed_prm_dir, &p.install_prm_dir}) {
    // Stops the test on failure, because `st` would otherwise hold nothing or the values of the
    // directory before.
    ASSERT_EQ(stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07, 05u) << *dir;
  }
  ASSERT_EQ(stat(p.user_prm_dir.c_str(), &st), 0);
  // No rights at all for other users, as with mode 0700.
  EXPECT_EQ(st.st_mode & 07, 0u);

  const PathPrefs& w = user_preferences().paths;
  EXPECT_STREQ(w.home_path, folders_.home.c_str());
  EXPECT_STREQ(w.mset_path, folders_.documents.c_str());
  // The sample images are used where they are installed, while log, local and tmp go to the shared
  // folder, so running the program does not require writing those three into the installation.
  EXPECT_EQ(std::string(w.image_path), inst_ + "/Sample Images");
  EXPECT_EQ(std::string(w.log_path), shared() + "/log");
  EXPECT_EQ(std::string(w.local_path), shared() + "/local");
  EXPECT_EQ(std::string(w.tmp_path), shared() + "/tmp");
  // One bit for each path that was settled by default. All six paths were, so the flags must equal
  // the full set and nothing more.
  EXPECT_EQ(w.default_pathflag, PREFS_DEFAULT_HOME | PREFS_DEFAULT_MSET | PREFS_DEFAULT_IMAGE |
                                    PREFS_DEFAULT_LOCAL | PREFS_DEFAULT_TMP | PREFS_DEFAULT_LOG);
  EXPECT_EQ(read_file_text(shared() + "/log/readme.txt"), "log notes\n");
  EXPECT_EQ(read_file_text(shared() + "/local/seq.dat"), "7\n");
  EXPECT_TRUE(error_box_texts().empty());
}

// The stored file gives one path that exists, one marked "(default)" and one that names a missing
// folder. The first is kept; the other two are settled anew. The stored flag value 0 does not
// decide this: the bits for the two replaced paths are set afterwards.
TEST_F(StartUp, StoredPathsStayWhileTheyExistAndOthersGetTheirDefaults) {
  const std::string mine = tmp_.mkdir("my images");
  tmp_.write("config/The Larimont Vizezi/lab1_gelvara.cfg",
             "image path = " + mine + "\nmset path = (default)\nlog path = " + tmp_.path("gone") +
                 "\ndefault pathflag = 0\n#End.\n");
  // Without a documents folder the default of the mset path falls back to the installation's
  // Sample Experiments. A change to folders_ takes part in the start once use_folders() has been
  // called, which is why the call follows each change in these tests.
  folders_.documents.clear();
  use_folders();
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  const PathPrefs& w = user_preferences().paths;
  EXPECT_EQ(std::string(w.image_path), mine);
  EXPECT_EQ(std::string(w.mset_path), inst_ + "/Sample Experiments") << "no documents folder";
  EXPECT_EQ(std::string(w.log_path), shared() + "/log");
  EXPECT_FALSE(w.default_pathflag & PREFS_DEFAULT_IMAGE);
  EXPECT_TRUE(w.default_pathflag & PREFS_DEFAULT_MSET);
  EXPECT_TRUE(w.default_pathflag & PREFS_DEFAULT_LOG);
}

// Each missing or uncreatable path ends the start-up with its text.
struct FailureCase {
  const char* what;
  // Prepares the failure and stores the path that the message should name. It is a plain function
  // pointer, so the lambdas in the cases cannot capture anything and get what they need as
  // arguments.
  void (*arrange)(PrefsFixture* f, TempDir& tmp, SystemFolders& folders, std::string* path);
  // Used as the format of snprintf with one string argument, so it has to hold exactly one %s.
  const char* format;
};

// PrefsFixture already brings the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second base of that kind.
class StartUpFailure : public PrefsFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartUpFailure, ShowsItsTextAndEndsTheStart) {
  std::string path;
  // The preparation runs before use_folders(), since a case may change the folders as well as the
  // files.
  GetParam().arrange(this, tmp_, folders_, &path);
  use_folders();
  EXPECT_EQ(prefs_read_parameter_files(stderr, nullptr), -1);
  char expected[2048];
  std::snprintf(expected, sizeof expected, GetParam().format, path.c_str());
  // Comparing with a list of one text also checks that the start stops at the first failure and
  // does not show a second box.
  EXPECT_EQ(error_box_texts(), std::vector<std::string>{expected}) << GetParam().what;
  ASSERT_FALSE(plat::errorBoxes().empty());
  EXPECT_EQ(plat::errorBoxes()[0].title, "The Larimont Vizezi");
}

// Each case breaks a different step: the check for the bin folder, the search for the
// installation, and the making of a working folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    ::testing::Values(
        FailureCase{"no bin folder",
                    [](PrefsFixture*, TempDir& tmp, SystemFolders&, std::string* path) {
                      // rmdir removes a directory when it is empty, so nothing may be put into bin
                      // before this point.
                      rmdir(tmp.path("inst/bin").c_str());
                      *path = tmp.path("inst/bin");
                    },
                    "\nRequired path '%s' does not exist.\n"},
        FailureCase{"no installation at all",
                    [](PrefsFixture*, TempDir&, SystemFolders& f, std::string* path) {
                      // A bare name that is nowhere on PATH gives no installation directory, so
                      // the message names "bin" without anything in front of it.
                      f.program_path = "gv_prefs_no_such_program";
                      *path = "bin";
                    },
                    "\nRequired path '%s' does not exist.\n"},
        FailureCase{"a working folder cannot be made",
                    [](PrefsFixture*, TempDir& tmp, SystemFolders&, std::string* path) {
                      // A regular file already has the folder's name, so the folder cannot be
                      // made, whatever rights the account has.
                      tmp.write("inst/Sample Images", "a file where the folder belongs");
                      *path = tmp.path("inst/Sample Images");
                    },
                    "\nUnable to create path '%s'.\n"}));

// Where no administrator made the shared folder and this account may not
// make it, the installation keeps the shared settings; a shared folder that
// is there is used whatever the installation holds.
TEST_F(StartUp, SharedSettingsLiveInTheInstallationWhenTheSystemFolderCannotBeMade) {
  struct Case {
    const char* what;
    bool system_folder_possible;
    std::string expected;  // below the temporary folder
  };
  // The order matters. The first pass leaves a shared folder in the installation, so the second
  // one also shows that the system folder is preferred although that one exists.
  const Case cases[] = {
      {"the system folder cannot be made", false, "inst/The Larimont Vizezi"},
      {"the system folder can be made", true, "alluser/The Larimont Vizezi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A path below a regular file cannot be created even by an account with full rights, so the
    // first case also works when the tests run as root.
    folders_.shared_appdata = c.system_folder_possible ? tmp_.path("alluser") : tmp_.write("a file", "") + "/below";
    use_folders();
    ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0) << testing::PrintToString(error_box_texts());
    const InstallPaths& p = install_paths();
    EXPECT_EQ(p.shared_folder, tmp_.path(c.expected));
    EXPECT_EQ(p.fixed_prm_dir, tmp_.path(c.expected) + "/fixed.prm");
    EXPECT_EQ(std::string(user_preferences().paths.tmp_path), tmp_.path(c.expected) + "/tmp");
    EXPECT_TRUE(file_is_directory(p.install_prm_dir.c_str()));
    // Drops the settled paths, so that the next pass of the loop settles them anew.
    prefs_free_paths();
  }
}

// ---- seeding ----

class Seeding : public PrefsFixture {};

// Files under "fresh" are delivered by moving them: the source is gone afterwards, which is what
// makes the delivery happen once.
TEST_F(Seeding, FreshFilesAreMovedOnceAndReplaceTheSharedCopies) {
  tmp_.write("inst/fresh/install.prm/cutter.prm", "fresh settings\n");
  // The folder is spelt in capitals here and the file still arrives in "fixed.prm", so the
  // spelling of the source folder need not match in case.
  tmp_.write("inst/fresh/FIXED.PRM/colours.clr", "fresh colours\n");
  // Written after the fresh file, so it is not the older of the two; it is replaced all the same,
  // unlike the copies from the plain install.prm folder, where the times decide.
  tmp_.write("alluser/The Larimont Vizezi/install.prm/cutter.prm", "the site's old settings\n");
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  EXPECT_EQ(read_file_text(shared() + "/install.prm/cutter.prm"), "fresh settings\n");
  EXPECT_EQ(read_file_text(shared() + "/fixed.prm/colours.clr"), "fresh colours\n");
  EXPECT_FALSE(tmp_.exists("inst/fresh/install.prm/cutter.prm"));
  EXPECT_FALSE(tmp_.exists("inst/fresh/FIXED.PRM/colours.clr"));

  // The site changes its copy; a second start delivers nothing again.
  write_file_text(shared() + "/install.prm/cutter.prm", "changed by the site\n");
  prefs_free_paths();
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  EXPECT_EQ(read_file_text(shared() + "/install.prm/cutter.prm"), "changed by the site\n");
}

// Three files cover the three situations: a shared copy later than its source, one earlier than
// its source, and none at all.
TEST_F(Seeding, NewerSharedCopiesAreKeptAndOlderOnesReplaced) {
  std::string newer_src = tmp_.write("inst/install.prm/newer.prm", "from the installation\n");
  std::string older_src = tmp_.write("inst/install.prm/older.prm", "from the installation\n");
  std::string missing_src = tmp_.write("inst/Fixed.prm/missing.prm", "from the installation\n");
  std::string newer = tmp_.write("alluser/The Larimont Vizezi/install.prm/newer.prm", "edited at the site\n");
  std::string older = tmp_.write("alluser/The Larimont Vizezi/install.prm/older.prm", "an old copy\n");
  // The files were all written within moments, so their times are set apart explicitly. For
  // newer.prm the source is at -1000 and the shared copy at -10, so the copy stays; for older.prm
  // the values are swapped, so the source replaces it.
  set_mtime(newer_src, -1000);
  set_mtime(newer, -10);
  set_mtime(older_src, -10);
  set_mtime(older, -1000);
  set_mtime(missing_src, -500);
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  EXPECT_EQ(read_file_text(newer), "edited at the site\n");
  EXPECT_EQ(read_file_text(older), "from the installation\n");
  EXPECT_EQ(read_file_text(shared() + "/fixed.prm/missing.prm"), "from the installation\n");
  // A copy carries its source's time, so the next start sees them as equal
  // and an updated installation file as newer.
  EXPECT_EQ(file_mtime(older.c_str()), file_mtime(older_src.c_str()));
  EXPECT_TRUE(tmp_.exists("inst/install.prm/older.prm")) << "copies leave the installation as it was";
}

// Two folders in the installation may belong to one user, named "lab1" or "lab1_gelvara"; the
// files of both end up in the single directory with the qualified name.
TEST_F(Seeding, TheUsersOwnParameterFilesGoToTheUserParameterDirectory) {
  tmp_.write("inst/lab1.prm/fonts.prm", "by user name\n");
  tmp_.write("inst/lab1_gelvara.prm/match.prm", "by qualified name\n");
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  EXPECT_EQ(read_file_text(user() + "/lab1_gelvara.prm/fonts.prm"), "by user name\n");
  EXPECT_EQ(read_file_text(user() + "/lab1_gelvara.prm/match.prm"), "by qualified name\n");
}

TEST_F(Seeding, AnAccountWithoutNameCountsAsUser) {
  // A name made up of blanks counts as no name. The replacement "user" also goes into the
  // qualified name, giving "user_gelvara.prm".
  folders_.account = "  ";
  use_folders();
  ASSERT_EQ(prefs_read_parameter_files(stderr, nullptr), 0);
  EXPECT_EQ(install_paths().user_name, "user");
  EXPECT_EQ(install_paths().user_prm_dir, user() + "/user_gelvara.prm");
}

// ---- the system's folders ----

TEST(SystemFoldersOfLinux, ComeFromTheXdgDirectoriesAndTheHome) {
  TempDir tmp("prefs_xdg");
  ScopedEnv home("HOME", tmp.mkdir("home"));
  ScopedEnv config("XDG_CONFIG_HOME", tmp.mkdir("cfg"));
  // The list holds two entries separated by a colon, and the first is expected as the shared
  // folder. It is not created here, so the result does not depend on its existence.
  ScopedEnv data("XDG_DATA_DIRS", tmp.path("share") + ":/usr/share");
  // The reader has to skip the comment and the desktop entry, take off the quotes and put the home
  // directory in place of $HOME.
  tmp.write("cfg/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                  "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  SystemFolders f = prefs_system_folders();
  EXPECT_EQ(f.home, tmp.path("home"));
  EXPECT_EQ(f.user_appdata, tmp.path("cfg"));
  EXPECT_EQ(f.shared_appdata, tmp.path("share"));
  EXPECT_EQ(f.documents, tmp.path("home") + "/Dokumente");
  // The name depends on who runs the tests, so it is just required to be there.
  EXPECT_FALSE(f.account.empty());
  // Takes the part behind the last slash; without a slash, npos + 1 wraps to 0 and the whole
  // string is compared. The expected name is that of the test program, so renaming its target
  // means changing this line.
  EXPECT_EQ(f.program_path.substr(f.program_path.rfind('/') + 1), "gv_shell_tests");

  // Without the user directories (or naming the home itself), the documents
  // are the home; without XDG variables, the defaults.
  write_file_text(tmp.path("cfg/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  EXPECT_EQ(prefs_system_folders().documents, tmp.path("home"));
  // From here on both variables are absent, hiding the values set at the top of the test.
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt), no_data("XDG_DATA_DIRS", std::nullopt);
  EXPECT_EQ(prefs_system_folders().user_appdata, tmp.path("home") + "/.config");
  EXPECT_EQ(prefs_system_folders().shared_appdata, "/usr/local/share");
}

// Sets the two directories directly in the shared install_paths() object, without a start, so the
// lookup is tested alone. The names are passed without their ".clr" ending.
TEST(ParameterFiles, ColourFilesAreLookedForInTheUserThenTheFixedDirectory) {
  TempDir tmp("prefs_clr");
  InstallPaths& p = install_paths();
  p.user_prm_dir = tmp.mkdir("user");
  p.fixed_prm_dir = tmp.mkdir("fixed");
  tmp.write("user/mine.clr", "");
  tmp.write("fixed/standard.clr", "");
  EXPECT_TRUE(prefs_colour_file_exists("mine"));
  EXPECT_TRUE(prefs_colour_file_exists("standard"));
  EXPECT_FALSE(prefs_colour_file_exists("rainbow"));
  // An empty name and a null pointer are both accepted and count as a file that does not exist.
  EXPECT_FALSE(prefs_colour_file_exists(""));
  EXPECT_FALSE(prefs_colour_file_exists(nullptr));
  // This test has no fixture to clean up after it, and the global paths would otherwise go on
  // naming a temporary folder that is about to go.
  prefs_free_paths();
}

}  // namespace
