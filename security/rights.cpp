/*
 * Turns the groups of an account into a rights level and answers questions about the current user
 * from it. The current user's level is looked up once and kept in shared state until the
 * local-groups flag changes or the cache is reset; questions about a named account or a single
 * group bypass that state. Whoever changes the current user must therefore reset the cache, or the
 * old user's level is still given.
 */
#include "security/rights.h"

#include "foundation/text_utils.h"
#include "security/current_user.h"
#include "security/identity.h"
#include "shell/config_files.h"
#include "shell/preferences.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"

namespace {

// The level found, and the local-groups flag it was found for.
struct RightsState {
  int level = CFR_LEVEL_UNKNOWN;
  bool local = false;
};
RightsState g_rights;

// Both kept markers, -1 and -2, come out as -1, so callers see one value for no level.
int public_level(int kept) { return kept >= LRS_ADMINISTRATOR ? kept : -1; }

}  // namespace

int cfr_account_level(const std::string& account, bool use_local_groups) {
  const std::vector<std::string> groups = account_group_names(account, use_local_groups);
  // The levels go from most rights to least, so the first match wins: an account in the groups of
  // levels 1 and 3 gets 1. Case does not count in the names.
  for (int level = LRS_ADMINISTRATOR; level <= LRS_GUEST; ++level)
    for (const std::string& name : groups)
      if (str_icmp(name.c_str(), cfr_group_name(level)) == 0) return level;
  return -1;
}

int cfr_user_level(bool use_local_groups) {
  RightsState& r = g_rights;
  if (r.local != use_local_groups) {
    r.level = CFR_LEVEL_UNKNOWN;
    r.local = use_local_groups;
  }
  if (r.level == CFR_LEVEL_UNKNOWN) {
    // Set before the lookup, so that a question asked during it gets -1 instead of starting
    // another, and an account in no group is not looked up each time.
    r.level = CFR_LEVEL_NONE;
    int found = cfr_account_level(security_current_user().account, use_local_groups);
    if (found >= LRS_ADMINISTRATOR) r.level = found;
  }
  return public_level(r.level);
}

bool cfr_current_user_in_group(int level, bool use_local_groups) {
  const char* name = cfr_group_name(level);
  return name && account_in_group(security_current_user().account, name, use_local_groups);
}

void cfr_reset_rights_cache() { g_rights = RightsState{}; }

std::string cfr_user_information_text(bool use_local_groups) {
  const CurrentUser& user = security_current_user();
  std::string text = "Username:\n" + user.account + "\n----------";
  text += "\nFull Name:\n" + (user.full_name.empty() ? user.account : user.full_name) + "\n----------";
  text += "\nGroup Membership:\n";
  // Local groups are this computer's; the name service's carry no qualifier.
  const std::string qualifier = use_local_groups ? workstation_name() + "\\" : std::string();
  bool any = false;
  for (int level = LRS_ADMINISTRATOR; level <= LRS_GUEST; ++level) {
    if (!cfr_current_user_in_group(level, use_local_groups)) continue;
    text += "Is a member of " + qualifier + cfr_group_name(level) + "\n";
    any = true;
  }
  if (!any) text += "\nIs not a member of any CFR groups.";
  return text;
}

int cfr_show_user_information(CommandRecord*) {
  const std::string text = cfr_user_information_text(user_preferences().cfr.use_local_groups != 0);
  app_commands().mAlert(ALERT_INFO, text.c_str(), nullptr, nullptr);
  return 0;
}
