#include "security/current_user.h"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace {

// The GECOS field's first comma-separated part is the full name.
std::string gecos_full_name(const char* gecos) {
  if (!gecos) return {};
  std::string name(gecos);
  const std::size_t comma = name.find(',');
  if (comma != std::string::npos) name.resize(comma);
  return name;
}

CurrentUser process_user() {
  CurrentUser user;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    user.account = found->pw_name ? found->pw_name : "";
    user.full_name = gecos_full_name(found->pw_gecos);
  }
  if (user.account.empty()) user.account = std::to_string(getuid());
  return user;
}

struct CurrentUserState {
  std::optional<CurrentUser> user;
};

CurrentUserState& state() {
  static CurrentUserState s;
  return s;
}

}  // namespace

const CurrentUser& security_current_user() {
  CurrentUserState& s = state();
  if (!s.user) s.user = process_user();
  return *s.user;
}

void security_set_current_user(const CurrentUser& user) { state().user = user; }

void security_current_user_reset() { state() = CurrentUserState{}; }

std::string security_user_label(const CurrentUser& user) {
  if (user.full_name.empty() || user.full_name == user.account) return user.account;
  return user.full_name + " (" + user.account + ")";
}
