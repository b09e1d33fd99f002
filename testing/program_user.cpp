/*
 * Starts a program in a child process under a chosen account and prepares the folders, files and
 * environment it runs with. The `switched` flag of an Account decides whether become and chownAll
 * act at all, so one path serves tests run as root and tests that are not. FreshHome builds its
 * tree through makeFolders and hands out the variables that UserProcess::start passes to execve.
 * The child's pid stays in `pid_` until running() or kill() reaps it and moves its wait status to
 * `status_`, which describeWaitStatus puts into words.
 */
#include "testing/program_user.h"

#include <pwd.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace gvtest {

namespace {

// nobody and nogroup: an account that owns nothing on the machine.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
// What a child reports through its exit status when it could not become
// the account or run the program.
constexpr int kCannotSwitch = 126;
constexpr int kCannotRun = 127;

// Makes the calling process the account's, for good.
bool become(const Account& a) {
  if (!a.switched) return true;
  // The groups go first because setuid gives up the right to change them. As root, setuid replaces
  // the real, effective and saved ids, so there is no way back.
  return setgroups(0, nullptr) == 0 && setgid(a.gid) == 0 && setuid(a.uid) == 0;
}

// Changes the owner of this one path, not of what lies below it.
void chownAll(const Account& a, const std::string& path) {
  if (!a.switched) return;
  if (::chown(path.c_str(), a.uid, a.gid) != 0) throw std::runtime_error("cannot give " + path + " to the test's account");
}

// Makes the folders of a path below `base` that are missing, each owned by
// the account.
void makeFolders(const Account& a, const std::string& base, const std::string& relative) {
  std::filesystem::path at = base;
  // With base "/t" and relative "home/Documents" this makes /t/home, then /t/home/Documents. A
  // folder already there keeps its owner, and an empty relative path makes nothing.
  for (const auto& part : std::filesystem::path(relative)) {
    at /= part;
    if (std::filesystem::is_directory(at)) continue;
    std::filesystem::create_directory(at);
    chownAll(a, at.string());
  }
}

// A file of the account's with these bytes.
void writeOwned(const Account& a, const std::string& full, const std::string& bytes) {
  {
    // The inner block closes the stream before the file changes owner.
    std::ofstream out(full, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
  }
  chownAll(a, full);
}

}  // namespace

Account ordinaryAccount() {
  if (geteuid() != 0) return {geteuid(), getegid(), false};
  return {kNobody, kNoGroup, true};
}

// The check runs in a forked child because become cannot be undone in the test process. The child
// sends its answer through a pipe, and an empty answer means the path is open.
std::string openTo(const Account& account, const std::string& path, bool run) {
  // Each folder on the way, then the file: the first the account cannot
  // pass, with its mode.
  std::vector<std::string> steps;
  std::filesystem::path at;
  // "/a/b" gives the steps "/", "/a" and "/a/b".
  for (const auto& part : std::filesystem::path(path)) {
    at /= part;
    steps.push_back(at.string());
  }
  int fds[2];
  if (pipe(fds) != 0) return "no pipe to check " + path;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string answer;
    if (!become(account)) {
      answer = "cannot switch to uid " + std::to_string(account.uid);
    } else {
      for (size_t i = 0; i < steps.size() && answer.empty(); ++i) {
        bool last = i + 1 == steps.size();
        // Passing through a folder needs only search permission, so a folder that cannot be listed
        // still passes. The last step needs read, and execute too with `run`.
        int mode = last ? (R_OK | (run ? X_OK : 0)) : X_OK;
        // access judges by the real uid, which become has changed along with the effective one.
        if (access(steps[i].c_str(), mode) != 0) {
          struct stat st{};
          ::stat(steps[i].c_str(), &st);
          char octal[8];
          std::snprintf(octal, sizeof octal, "%04o", unsigned(st.st_mode & 07777));
          answer = steps[i] + " (mode " + octal + ", owner uid " + std::to_string(st.st_uid) + ") is not open to uid " +
                   std::to_string(account.uid) + (last ? (run ? " to read and run" : " to read") : " to enter");
        }
      }
    }
    ssize_t ignored = write(fds[1], answer.data(), answer.size());
    (void)ignored;
    // _exit skips the exit handlers and static destructors the child inherited from the test
    // process.
    _exit(0);
  }
  // The parent's copy of the write end must go, or the read loop below would never see the end of
  // the pipe. After a failed fork this also makes that loop end at once.
  close(fds[1]);
  std::string answer;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) answer.append(buf, size_t(n));
  close(fds[0]);
  if (pid < 0) return "cannot fork to check " + path;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answer;
}

FreshHome::FreshHome(const Account& account, const std::string& tag) : account_(account), dir_(tag) {
  root_ = dir_.root();
  // The account passes through the test's folder to its own.
  ::chmod(root_.c_str(), 0755);
  // The shared folders, as an administrator leaves them: open to all, the
  // program's own folder not installed.
  shared_ = root_ + "/share";
  // Made without makeFolders, so it stays the test's own and a switched account can read it but
  // not write to it.
  std::filesystem::create_directory(shared_);
  ::chmod(shared_.c_str(), 0755);
  makeFolders(account_, root_, "home/Documents");
  home_ = root_ + "/home";
  documents_ = home_ + "/Documents";
  for (const char* xdg : {".config", ".local/share", ".local/state", ".cache", ".run"})
    makeFolders(account_, home_, xdg);
  runtime_ = home_ + "/.run";
  ::chmod(runtime_.c_str(), 0700);
}

std::string FreshHome::give(const std::string& name, const std::string& bytes) const {
  std::filesystem::path full = std::filesystem::path(documents_) / name;
  // For "a/b.txt" this makes the folder "a" below the documents; a plain name has an empty parent
  // and needs none.
  makeFolders(account_, documents_, std::filesystem::path(name).parent_path().string());
  writeOwned(account_, full.string(), bytes);
  return full.string();
}

namespace {

// The folder of the user's settings, and the stem the program gives the
// user's files in it.
constexpr const char* kSettingsFolder = ".config/The Larimont Vizezi";
// An account with no entry in the user database gets the stem "user_gelvara".
std::string userStem(const Account& account) {
  const passwd* pw = getpwuid(account.uid);
  const std::string user = pw && pw->pw_name && *pw->pw_name ? pw->pw_name : "user";
  return user + "_gelvara";
}

}  // namespace

std::string FreshHome::preferences(const std::string& lines) const {
  makeFolders(account_, home_, kSettingsFolder);
  const std::string full = home_ + "/" + kSettingsFolder + "/" + userStem(account_) + ".cfg";
  {
    std::ofstream out(full, std::ios::binary);
    // The end marker follows `lines` directly, so they must bring their own last newline: "x\n"
    // becomes "x\n#End.\n".
    out << lines << "#End.\n";
    if (!out) throw std::runtime_error("cannot write " + full);
  }
  chownAll(account_, full);
  return full;
}

std::string FreshHome::parameterFile(const std::string& name, const std::string& bytes) const {
  const std::string folder = std::string(kSettingsFolder) + "/" + userStem(account_) + ".prm";
  makeFolders(account_, home_, folder);
  const std::string full = home_ + "/" + folder + "/" + name;
  writeOwned(account_, full, bytes);
  return full;
}

std::string FreshHome::folder(const std::string& name) const {
  makeFolders(account_, documents_, name);
  return documents_ + "/" + name;
}

std::vector<std::string> FreshHome::environment(const std::string& display) const {
  std::vector<std::string> env = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "DISPLAY=" + display,
      "GELVARA_BACKEND=x11",
      "HOME=" + home_,
      "XDG_CONFIG_HOME=" + home_ + "/.config",
      "XDG_DATA_HOME=" + home_ + "/.local/share",
      "XDG_STATE_HOME=" + home_ + "/.local/state",
      "XDG_CACHE_HOME=" + home_ + "/.cache",
      "XDG_RUNTIME_DIR=" + runtime_,
      "XDG_DATA_DIRS=" + shared_,
      "XDG_CONFIG_DIRS=" + shared_,
      "LANG=C.UTF-8",
  };
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "FONTCONFIG_FILE"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  return env;
}

// True means only that the fork worked. A failed switch of account, chdir or execve shows later,
// as exit status 126 or 127 from waitExit. An earlier program is killed first and its status
// forgotten.
bool UserProcess::start(const std::string& program, const std::vector<std::string>& args, const Account& account,
                        const std::vector<std::string>& environment, const std::string& output, std::string* why) {
  kill();
  status_.reset();
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  // The pointers are taken once `argv_text` is complete, since a later insertion could move the
  // strings. execve needs both arrays to end with a null pointer.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Opened before the fork with the test's rights, so the account itself needs none on the file.
  // The copies dup2 makes on 1 and 2 do not inherit O_CLOEXEC and survive execve; this descriptor
  // does not.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    *why = "cannot write " + output + ": " + strerror(errno);
    return false;
  }
  std::string home;
  for (const std::string& e : environment)
    if (e.rfind("HOME=", 0) == 0) home = e.substr(5);
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out, 1);
    dup2(out, 2);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (!become(account)) _exit(kCannotSwitch);
    // After the switch: a change of account clears the signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Entered after the switch, so the account itself must be able to pass into its home.
    if (!home.empty() && chdir(home.c_str()) != 0) _exit(kCannotRun);
    execve(argv[0], argv.data(), envp.data());
    _exit(kCannotRun);
  }
  ::close(out);
  // `pid_` is -1 here, so running() and kill() treat the object as having no child.
  if (pid_ < 0) {
    *why = std::string("cannot fork: ") + strerror(errno);
    return false;
  }
  return true;
}

UserProcess::~UserProcess() { kill(); }

// Asks without blocking and reaps a child that has ended. Clearing `pid_` then keeps later calls
// from touching a pid the system may have given to another process.
bool UserProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = status;
    pid_ = -1;
    return false;
  }
  return r == 0;
}

// Polls every 40 ms, so it can return slightly after the limit; with 0 seconds it still reports a
// child that has already ended. The result is also empty when nothing was started.
std::optional<int> UserProcess::waitExit(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return status_;
}

void UserProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Waiting here leaves no zombie. The status is normally signal 9, but a child that had already
  // ended keeps its own exit status.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  pid_ = -1;
}

// On Linux a wait status of 256 reads "exit status 1", and 11 reads "killed by signal 11".
std::string describeWaitStatus(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  if (WIFEXITED(*status)) {
    int code = WEXITSTATUS(*status);
    if (code == kCannotSwitch) return "exit status 126 (could not switch to the ordinary account)";
    if (code == kCannotRun) return "exit status 127 (the program could not be run)";
    return "exit status " + std::to_string(code);
  }
  return "wait status " + std::to_string(*status);
}

}  // namespace gvtest
