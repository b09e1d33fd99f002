/*
 * Answers questions about accounts, their groups and the host from the password and group
 * databases. Account look-ups run through find_account, which owns the growing buffer that the
 * reentrant calls need. Group questions go through group_source(), which picks the source held in
 * g_identity or else the built-in SystemGroups. With local_groups set, SystemGroups reads a group
 * file directly; otherwise it asks the name service. GroupDirectory keeps the last list it read,
 * while account_group_names asks the source again on each call.
 */
#include "security/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "foundation/text_utils.h"
#include "platform/stdio_file.h"
#include "shell/install_paths.h"

namespace {

constexpr const char* kSystemGroupFile = "/etc/group";
constexpr const char* kSystemPasswordFile = "/etc/passwd";
constexpr const char* kBlankUser = "user";
// The buffers of the reentrant look-ups start at the size the system
// suggests and double while it answers ERANGE, up to this.
constexpr std::size_t kLookupBufferStart = 16384;
// 16 MiB. From 16384 the doubling reaches it in ten steps, and the loops' <= still tries this size
// before giving up.
constexpr std::size_t kLookupBufferMax = std::size_t(1) << 24;
// getgrouplist is asked again with a larger list while the account has more
// groups than it holds, up to this many.
constexpr int kGroupListStart = 64;
constexpr int kGroupListMax = 65536;

struct IdentityState {
  // Not owned; null selects the built-in SystemGroups.
  GroupSource* source = nullptr;
  std::string local_group_file;
};
IdentityState g_identity;

// sysconf answers -1 when the system suggests no size, hence the fallback.
std::size_t start_size(int name) {
  long size = sysconf(name);
  return size > 0 ? std::size_t(size) : kLookupBufferStart;
}

// One password database entry with the buffer its strings live in.
struct AccountEntry {
  // Its string pointers lead into buffer, so they hold only while that storage lives. Moving the
  // struct keeps the storage; a copy's pointers would still lead into the original's buffer.
  passwd entry{};
  std::vector<char> buffer;
};

// Lookup has the shape of getpwuid_r without its key, which the callers' lambdas capture, so one
// retry loop serves look-ups by number and by name.
template <class Lookup>
std::optional<AccountEntry> find_account(Lookup lookup) {
  AccountEntry a;
  for (std::size_t size = start_size(_SC_GETPW_R_SIZE_MAX); size <= kLookupBufferMax; size *= 2) {
    a.buffer.assign(size, '\0');
    passwd* found = nullptr;
    int rc = lookup(&a.entry, a.buffer.data(), a.buffer.size(), &found);
    if (rc == ERANGE) continue;
    // A result of 0 with a null found means there is no such entry. Errors other than ERANGE end
    // the same way, so callers cannot tell an unknown account from a failed look-up.
    if (rc != 0 || !found) return std::nullopt;
    // Returned by move: the vector hands over its storage, and the pointers in entry stay valid.
    return a;
  }
  return std::nullopt;
}

std::optional<AccountEntry> account_by_uid(uid_t uid) {
  return find_account([uid](passwd* e, char* b, std::size_t n, passwd** f) { return getpwuid_r(uid, e, b, n, f); });
}

std::optional<AccountEntry> account_by_name(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return find_account(
      [&name](passwd* e, char* b, std::size_t n, passwd** f) { return getpwnam_r(name.c_str(), e, b, n, f); });
}

std::optional<std::string> group_name_of(gid_t gid) {
  std::vector<char> buffer;
  for (std::size_t size = start_size(_SC_GETGR_R_SIZE_MAX); size <= kLookupBufferMax; size *= 2) {
    buffer.assign(size, '\0');
    group entry{};
    group* found = nullptr;
    int rc = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) continue;
    if (rc != 0 || !found || !found->gr_name) return std::nullopt;
    // Copied out, because gr_name points into the local buffer.
    return std::string(found->gr_name);
  }
  return std::nullopt;
}

// The GECOS field's first comma-separated part is the full name.
std::string gecos_full_name(const char* gecos) {
  if (!gecos) return {};
  std::string name(gecos);
  const std::size_t comma = name.find(',');
  if (comma != std::string::npos) name.resize(comma);
  return name;
}

std::string local_group_file() {
  return g_identity.local_group_file.empty() ? kSystemGroupFile : g_identity.local_group_file;
}

// The member list ends with a null pointer, and a null list counts as empty. Names are compared
// exactly here, unlike the group names in account_in_group.
bool listed(char* const* members, const std::string& account) {
  for (char* const* m = members; m && *m; ++m)
    if (account == *m) return true;
  return false;
}

}  // namespace

// A source that overrides only the two group methods still gets its accounts from the real
// password database.
bool GroupSource::mAccountKnown(const std::string& account) { return account_by_name(account).has_value(); }

namespace {

class SystemGroups : public GroupSource {
 public:
  // Both ways start from the password entry, because they need the account's primary group number.
  // An unknown account therefore ends here, even if some group file lists its name.
  std::vector<std::string> mGroupsOf(const std::string& account, bool local_groups) override {
    std::optional<AccountEntry> a = account_by_name(account);
    if (!a) return {};
    const gid_t primary = a->entry.pw_gid;
    std::vector<std::string> names;
    if (local_groups) {
      plat::StdioFile f = plat::openStdio(local_group_file(), "r");
      if (!f) return {};
      // A group's member list usually leaves out accounts that have it as their primary group, so
      // the number is compared as well. fgetgrent reuses its storage on the next call, so each
      // name is copied at once.
      while (group* g = fgetgrent(f.get()))
        if (g->gr_name && (g->gr_gid == primary || listed(g->gr_mem, account))) names.emplace_back(g->gr_name);
      return names;
    }
    std::vector<gid_t> gids(kGroupListStart);
    int count = static_cast<int>(gids.size());
    while (getgrouplist(account.c_str(), primary, gids.data(), &count) < 0) {
      // count now holds the number needed.
      if (count <= static_cast<int>(gids.size()) || count > kGroupListMax) return {};
      gids.resize(std::size_t(count));
    }
    // count may be below the vector's size, so it bounds the loop. A group number without a name
    // is left out, and the result can be shorter than count.
    for (int i = 0; i < count; ++i)
      if (std::optional<std::string> name = group_name_of(gids[std::size_t(i)])) names.push_back(*name);
    return names;
  }

  std::vector<std::string> mAllGroups(bool local_groups) override {
    std::vector<std::string> names;
    if (local_groups) {
      plat::StdioFile f = plat::openStdio(local_group_file(), "r");
      if (!f) return {};
      while (group* g = fgetgrent(f.get()))
        if (g->gr_name) names.emplace_back(g->gr_name);
      return names;
    }
    // getgrent walks a position shared by the whole process: setgrent starts it at the first
    // entry, and endgrent closes it after the walk.
    setgrent();
    while (group* g = getgrent())
      if (g->gr_name) names.emplace_back(g->gr_name);
    endgrent();
    return names;
  }
};

}  // namespace

std::string user_account_name() {
  if (std::optional<AccountEntry> a = account_by_uid(getuid()); a && a->entry.pw_name && *a->entry.pw_name)
    return a->entry.pw_name;
  const std::string& set_up = install_paths().user_name;
  return set_up.empty() ? kBlankUser : set_up;
}

std::string account_full_name(const std::string& account) {
  std::optional<AccountEntry> a = account_by_name(account);
  std::string full = a ? gecos_full_name(a->entry.pw_gecos) : std::string();
  return full.empty() ? account : full;
}

// Unlike account_full_name, this does not fall back to the account name, so a caller can see that
// there is no full name.
std::string user_full_name() {
  std::optional<AccountEntry> a = account_by_uid(getuid());
  return a ? gecos_full_name(a->entry.pw_gecos) : std::string();
}

std::string workstation_name() {
  // HOST_NAME_MAX leaves out the terminating zero; a name that fills the
  // buffer may have been cut without one.
  char name[HOST_NAME_MAX + 2] = {};
  // The last byte is withheld from the call and keeps its initial zero, so the text ends even when
  // the name fills the rest.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Reads the password file itself, because getpwnam_r would also find accounts that come from a
// directory service.
bool user_is_local_account(const std::string& account) {
  plat::StdioFile f = plat::openStdio(kSystemPasswordFile, "r");
  if (!f || account.empty()) return false;
  while (passwd* p = fgetpwent(f.get()))
    if (p->pw_name && account == p->pw_name) return true;
  return false;
}

std::string user_app_data_path() { return prefs_system_folders().user_appdata; }
std::string common_app_data_path() { return prefs_system_folders().shared_appdata; }
std::string user_documents_path() { return prefs_system_folders().documents; }

GroupSource& group_source() {
  // Built on the first call and kept until the program ends, so the returned reference does not
  // dangle.
  static SystemGroups system;
  return g_identity.source ? *g_identity.source : system;
}

// The caller keeps ownership, and the source must live until another one, null or identity_reset
// takes its place.
void set_group_source(GroupSource* source) { g_identity.source = source; }
void set_local_group_file(const std::string& path) { g_identity.local_group_file = path; }

// An empty name is refused before the source is asked, so a source need not handle it here.
bool account_known(const std::string& account) { return !account.empty() && group_source().mAccountKnown(account); }

std::vector<std::string> account_group_names(const std::string& account, bool local_groups) {
  return group_source().mGroupsOf(account, local_groups);
}

bool account_in_group(const std::string& account, const char* group, bool local_groups) {
  if (!group) return false;
  for (const std::string& name : account_group_names(account, local_groups))
    if (str_icmp(name.c_str(), group) == 0) return true;
  return false;
}

// The flag is the cache's only key: asking with true, true, false reads twice. A source set in
// between is not noticed until the flag changes. The reference is to the member itself, so a call
// with the other flag replaces the list a caller still holds.
const std::vector<std::string>& GroupDirectory::mListGroups(bool local_groups) {
  if (!m_read || m_local != local_groups) {
    m_groups = group_source().mAllGroups(local_groups);
    m_local = local_groups;
    m_read = true;
  }
  return m_groups;
}

bool GroupDirectory::mGroupExists(const char* group, bool local_groups) {
  if (!group) return false;
  for (const std::string& name : mListGroups(local_groups))
    if (str_icmp(name.c_str(), group) == 0) return true;
  return false;
}

// Drops the source pointer without deleting it. Lists already read by a GroupDirectory stay as
// they are.
void identity_reset() { g_identity = IdentityState{}; }
