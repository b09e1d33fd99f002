// Rights by user group in the regulated mode: the user's level is the most
// rights of the four groups (administrator 0, user 1, technician 2, guest 3)
// he belongs to, found from the groups of the account that logged on.
//
// The level is kept between questions, but read again after every
// successful logon prompt and before every question for the administrator
// level: a user taken out of the administrators' group loses the
// regulated-mode settings at once, not at the next start.
#pragma once
#include <string>

// Rights levels kept: not determined yet, being determined or in no group.
enum : int { CFR_LEVEL_UNKNOWN = -1, CFR_LEVEL_NONE = -2 };
// The command "Show User Information".
constexpr int CMD_SHOW_USER_INFORMATION = 7652;

// The current user's level, 0 to 3, or -1 when he is in no group. Found on
// the first question and again after a change of the local-groups flag or
// cfr_reset_rights_cache.
int cfr_user_level(bool use_local_groups);
// The level of any account, read now (-1 when in no group).
int cfr_account_level(const std::string& account, bool use_local_groups);
// Whether the current user belongs to the group of a level (false outside
// 0 to 3), read now.
bool cfr_current_user_in_group(int level, bool use_local_groups);
void cfr_reset_rights_cache();

// The text of "Show User Information": the account, the full name and the
// groups of the levels the user belongs to.
std::string cfr_user_information_text(bool use_local_groups);
// The command: the text in an information alert.
int cfr_show_user_information(struct CommandRecord* record);
