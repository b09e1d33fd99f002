// The parameter files as an ordinary user meets them: the program runs in a
// child process that is not root (when the tests run as root the child drops
// to the unprivileged account 65534 with a home of its own) and finds the
// folders through the environment as a start does: the shared folder an
// administrator installed is read, never written; without one the start
// takes the built-in defaults; what the program writes goes to the user's
// own folders. A shared folder a root start made is readable by the others.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/file_utils.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "shell/tests/prefs_fixture.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs the check in a child process as an ordinary user; the check's
// failures are its exit status (the number of the first check that failed,
// 0 when all held). Skipped where no unprivileged account can be had.
int as_ordinary_user(const std::string& home, const std::function<int()>& check) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(100);
    }
    setenv("HOME", home.c_str(), 1);
    _exit(check());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Hands a folder (and what is below it) to the unprivileged account.
void give_to_nobody(const std::string& path) {
  if (geteuid() != 0) return;
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNoGroup), 0) << path;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path))
    ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNoGroup), 0) << e.path();
}

class OrdinaryUser : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(tmp_.root().c_str(), 0755);
    tmp_.write("inst/bin/gelvara", "");
    tmp_.write("inst/Fixed.prm/guide.ps", "%!PS\n");
    tmp_.mkdir("inst/Sample Images");
    tmp_.mkdir("share");
    home_ = tmp_.mkdir("home");
    give_to_nobody(home_);
  }
  void TearDown() override {
    prefs_free_paths();
    user_preferences().mSetDefaults();
  }
  std::string program() const { return tmp_.path("inst/bin/gelvara"); }
  std::string vendor() const { return tmp_.path("share/The Larimont Vizezi"); }

  TempDir tmp_{"ordinary_user"};
  std::string home_;
  ScopedEnv data_{"XDG_DATA_DIRS", tmp_.path("nothing here") + ":" + tmp_.path("share")};
  ScopedEnv config_{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv lrs_{"LRS_INSTALL", std::nullopt};
  ScopedEnv zel_user_{"ZEL_USER_INSTALL", std::nullopt};
  ScopedEnv zel_{"ZEL_INSTALL", std::nullopt};
};

}  // namespace

// No administrator installed the shared folder and the user may not make
// it: the start takes the built-in defaults and the installation's own
// parameter files, and keeps its working folders in the user's folder.
TEST_F(OrdinaryUser, WithoutASharedFolderStartsOnTheBuiltInDefaults) {
  ::chmod(tmp_.path("share").c_str(), 0755);
  const std::string inst = tmp_.path("inst"), home = home_;
  int failed = as_ordinary_user(home_, [&] {
    plat::clearErrorBoxes();
    if (prefs_read_parameter_files(nullptr, program().c_str()) != 0) return 1;
    const InstallPaths& p = install_paths();
    if (!p.shared_folder.empty()) return 2;
    if (p.fixed_prm_dir != inst + "/Fixed.prm") return 3;
    if (p.user_folder != home + "/.config/The Larimont Vizezi") return 4;
    if (std::string(user_preferences().paths.tmp_path) != p.user_folder + "/tmp") return 5;
    if (!file_is_directory(user_preferences().paths.tmp_path)) return 6;
    if (!plat::errorBoxes().empty()) return 7;
    // Saving the preferences writes the user's file and nothing shared.
    if (prefs_write_config_files(user_preferences(), false) != 0) return 8;
    if (!file_exists((p.user_folder + "/" + prefs_user_file_name()).c_str())) return 9;
    return plat::errorBoxes().empty() ? 0 : 10;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(file_exists(vendor().c_str()));
}

// An administrator's shared folder is read, its regulated-mode settings
// among them, and left as it is; the user's own settings go to their folder.
TEST_F(OrdinaryUser, ReadsTheAdministratorsSharedFolderWithoutWritingIt) {
  tmp_.write("share/The Larimont Vizezi/install.cfg", "inst name = Site Lab\n#End.\n");
  tmp_.write("share/The Larimont Vizezi/cfr_gelvara.cfg", "CFR mode = 1\n#End.\n");
  tmp_.write("share/The Larimont Vizezi/fixed.prm/colours.clr", "site colours\n");
  const std::string shared = vendor();
  const std::string before = read_file_text(shared + "/install.cfg");
  int failed = as_ordinary_user(home_, [&] {
    plat::clearErrorBoxes();
    if (prefs_read_parameter_files(nullptr, program().c_str()) != 0) return 1;
    const InstallPaths& p = install_paths();
    if (p.shared_folder != shared) return 2;
    if (p.fixed_prm_dir != shared + "/fixed.prm") return 3;
    if (std::string(user_preferences().app.inst_name ? user_preferences().app.inst_name : "") != "Site Lab") return 4;
    if (user_preferences().cfr.cfr_mode != 1) return 5;
    if (std::string(user_preferences().paths.log_path) != p.user_folder + "/log") return 6;
    if (prefs_write_config_files(user_preferences(), false) != 0) return 7;
    return plat::errorBoxes().empty() ? 0 : 8;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(read_file_text(shared + "/install.cfg"), before);
  EXPECT_FALSE(file_exists((shared + "/fixed.prm/guide.ps").c_str())) << "the user seeded the shared folder";
}

// A start of the account that may write the system's data folder (the
// administrator) makes the shared folder readable by every user, and opens
// up one an earlier start left to its group; another user then starts.
TEST_F(OrdinaryUser, ASharedFolderAnAdministratorMadeIsReadableByTheOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a root start to make the shared folder";
  ::mkdir(vendor().c_str(), 0770);
  ::chmod(vendor().c_str(), 0770);
  ASSERT_EQ(prefs_read_parameter_files(nullptr, program().c_str()), 0);
  for (const char* dir : {"", "/fixed.prm", "/install.prm"}) {
    struct stat st;
    ASSERT_EQ(::stat((vendor() + dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 05, 05u) << vendor() + dir;
  }
  EXPECT_EQ(read_file_text(vendor() + "/fixed.prm/guide.ps"), "%!PS\n") << "the administrator's start seeds it";
  prefs_free_paths();
  const std::string shared = vendor();
  int failed = as_ordinary_user(home_, [&] {
    if (prefs_read_parameter_files(nullptr, program().c_str()) != 0) return 1;
    return install_paths().shared_folder == shared ? 0 : 2;
  });
  EXPECT_EQ(failed, 0);
}

// Under a umask that lets the group write (002, common where a laboratory
// shares a group), the folders a start makes are still the user's alone,
// the configuration folder itself included; a shared folder the account
// makes (it may write the system's data folder) is readable by everybody
// and writable by nobody else.
TEST_F(OrdinaryUser, TheFoldersAStartMakesAreTheUsersAloneOrReadOnlyForTheOthers) {
  give_to_nobody(tmp_.path("share"));
  ScopedEnv data{"XDG_DATA_DIRS", tmp_.path("share")};
  const std::string home = home_, shared = vendor();
  int failed = as_ordinary_user(home_, [&] {
    ::umask(002);
    if (prefs_read_parameter_files(nullptr, program().c_str()) != 0) return 1;
    const InstallPaths& p = install_paths();
    if (p.shared_folder != shared) return 2;
    auto mode = [](const std::string& path) {
      struct stat st;
      return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01;
    };
    if (mode(home + "/.config") != 0700 || mode(p.user_folder) != 0700 || mode(p.user_prm_dir) != 0700) return 3;
    for (const std::string& dir : {shared, p.fixed_prm_dir, p.install_prm_dir})
      if (mode(dir) != 0755) return 4;
    // The account keeps its working folders beside the shared settings it
    // writes, and they are made as the shared folder is.
    for (const char* dir : {user_preferences().paths.tmp_path, user_preferences().paths.log_path})
      if (mode(dir) != 0755 || std::string(dir).rfind(shared, 0) != 0) return 5;
    return 0;
  });
  EXPECT_EQ(failed, 0) << "1: the start failed; 2: no shared folder; 3: a user's folder is not 0700; "
                          "4: a shared folder is not 0755; 5: a working folder";

  // Another user, who may not write the shared folder (root's now): the
  // working folders are in their own folder, and their own.
  if (geteuid() != 0) return;
  ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
  const std::string other = tmp_.mkdir("other home");
  give_to_nobody(other);
  failed = as_ordinary_user(other, [&] {
    ::umask(002);
    if (prefs_read_parameter_files(nullptr, program().c_str()) != 0) return 1;
    const InstallPaths& p = install_paths();
    for (const char* dir : {user_preferences().paths.tmp_path, user_preferences().paths.log_path})
      if (std::string(dir).rfind(p.user_folder, 0) != 0) return 2;
    struct stat st;
    for (const char* dir : {user_preferences().paths.tmp_path, user_preferences().paths.log_path})
      if (::stat(dir, &st) != 0 || (st.st_mode & 07777) != 0700) return 3;
    return 0;
  });
  EXPECT_EQ(failed, 0) << "1: the start failed; 2: a working folder outside the user's; 3: one not 0700";
}

// An installation shipped without a sample images folder, which the user
// may not write: the start does not insist on making one there; images
// are looked for in the user's documents.
TEST_F(OrdinaryUser, WithoutSampleImagesInTheInstallationImagesAreLookedForInTheDocuments) {
  const std::string inst = tmp_.path("inst");
  ASSERT_EQ(::rmdir(tmp_.path("inst/Sample Images").c_str()), 0);
  ::chmod(inst.c_str(), 0555);
  int failed = as_ordinary_user(home_, [&] {
    plat::clearErrorBoxes();
    if (prefs_read_parameter_files(nullptr, program().c_str()) != 0) return 1;
    if (std::string(user_preferences().paths.image_path) != prefs_system_folders().documents) return 2;
    if (!file_is_directory(user_preferences().paths.image_path)) return 3;
    return plat::errorBoxes().empty() ? 0 : 4;
  });
  ::chmod(inst.c_str(), 0755);
  EXPECT_EQ(failed, 0) << "1: the start failed; 2: another image path; 3: it is no folder; 4: an error box";
  EXPECT_FALSE(file_exists((inst + "/Sample Images").c_str()));
}
