// The program as an ordinary user of the machine starts it: a separate
// process under an account that is not root (when the tests run as root they
// hand it to nobody's account), with a home folder of its own that nothing
// has touched, the XDG folders in it, and the shared folders as an
// administrator leaves them (readable by all, writable by none).
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace gvtest {

// The account the program runs under: the test's own when that is not root,
// else nobody's.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  bool switched = false;  // the test runs as root and the program does not
};
Account ordinaryAccount();

// Empty when the account can read the file (and run it, with `run`), or
// which folder on the way it cannot enter or what it cannot read: the
// build folder must be open to the account the program runs under.
std::string openTo(const Account& account, const std::string& path, bool run);

// A fresh home of the account below a temporary folder, removed with it.
class FreshHome {
 public:
  FreshHome(const Account& account, const std::string& tag);
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;

  const Account& account() const { return account_; }
  const std::string& root() const { return root_; }  // the test's, not the account's
  const std::string& home() const { return home_; }
  const std::string& documents() const { return documents_; }
  const std::string& runtime() const { return runtime_; }

  // A file of the user's in their documents (or a path below them), as
  // the user would have it: owned by the account. Its full path.
  std::string give(const std::string& name, const std::string& bytes) const;
  // A folder of the user's below the documents.
  std::string folder(const std::string& name) const;
  // The user's preference file with these lines, as the program would have
  // written it after the user chose them; its full path.
  std::string preferences(const std::string& lines) const;
  // A file of the user's own parameters (a mouse configuration the user
  // saved), in the folder beside the preference file; its full path.
  std::string parameterFile(const std::string& name, const std::string& bytes) const;
  // The environment of a login of the account on the display: its home and
  // XDG folders, the shared folders (an empty one an administrator owns:
  // nothing installed there yet), a UTF-8 locale and the sanitizers'
  // options of the test run.
  std::vector<std::string> environment(const std::string& display) const;

 private:
  Account account_;
  TempDir dir_;
  std::string root_, home_, documents_, runtime_, shared_;
};

// A program started in the background under an account; killed when this
// goes, and when the test process dies.
class UserProcess {
 public:
  UserProcess() = default;
  ~UserProcess();
  UserProcess(const UserProcess&) = delete;
  UserProcess& operator=(const UserProcess&) = delete;

  // Starts the program with the arguments and the environment (nothing
  // else of the test's); standard output and error go to `output`. False
  // with the reason when it cannot start.
  bool start(const std::string& program, const std::vector<std::string>& args, const Account& account,
             const std::vector<std::string>& environment, const std::string& output, std::string* why);
  pid_t pid() const { return pid_; }
  bool running();
  // The wait status once it has ended within the seconds, else nothing.
  std::optional<int> waitExit(double seconds);
  // Ends it at once (SIGKILL) if it still runs.
  void kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// "exit status 0", "killed by signal 11", "still running".
std::string describeWaitStatus(const std::optional<int>& status);

}  // namespace gvtest
