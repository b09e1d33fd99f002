// Who runs the program, on which machine and in which groups: the account
// of the process (from the password database), the host name, the user's
// folders and the groups of an account, local ones (this computer's group
// file) or every group the name service knows (files, and a directory
// service where one is set up).
//
// Accounts carry no domain here: the name service qualifies nothing, so a
// qualified name is the account name alone.
#pragma once
#include <string>
#include <vector>

// The process's account name: the password database entry of the real user,
// else the account the settings folders were set up for, else "user".
std::string user_account_name();
// The full name of an account: the first comma-separated part of its GECOS
// field; the account name when that is empty or the account is unknown.
std::string account_full_name(const std::string& account);
// The full name of the process's account, empty when the account has none.
std::string user_full_name();
// The computer's host name; empty when it cannot be read.
std::string workstation_name();
// Whether the account is one of this computer's own (in its password file)
// rather than one of a directory service.
bool user_is_local_account(const std::string& account);

// The user's folders, as the settings set-up finds them (XDG folders).
std::string user_app_data_path();
std::string common_app_data_path();
std::string user_documents_path();

// Where the groups come from; tests put a fake in its place.
class GroupSource {
 public:
  virtual ~GroupSource() = default;
  // The names of the groups the account belongs to, its primary group
  // included: with local_groups only those of this computer's group file.
  // Empty for an unknown account.
  virtual std::vector<std::string> mGroupsOf(const std::string& account, bool local_groups) = 0;
  // Every group known: this computer's group file, or the name service.
  virtual std::vector<std::string> mAllGroups(bool local_groups) = 0;
  // Whether the name service knows the account (the password database).
  virtual bool mAccountKnown(const std::string& account);
};
// The system's groups unless a test set a source; null returns to them.
GroupSource& group_source();
void set_group_source(GroupSource* source);
// The group file that stands for this computer's groups ("" /etc/group).
void set_local_group_file(const std::string& path);

// Whether the account is one the name service knows: a name typed that is
// none may be anything, a password typed into the wrong field among them.
bool account_known(const std::string& account);

// The groups of an account, in the source's order.
std::vector<std::string> account_group_names(const std::string& account, bool local_groups);
// Whether the account belongs to the group, the case not minded.
bool account_in_group(const std::string& account, const char* group, bool local_groups);

// The groups a computer or the name service knows, read on the first
// question and kept while the local-groups flag stays the same.
class GroupDirectory {
 public:
  const std::vector<std::string>& mListGroups(bool local_groups);
  // The case not minded.
  bool mGroupExists(const char* group, bool local_groups);

 private:
  std::vector<std::string> m_groups;
  bool m_local = false;
  bool m_read = false;
};

// Back to the system's groups and group file.
void identity_reset();
