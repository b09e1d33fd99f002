// What the window layer asks of security and the audit trail: the rights of
// the logged-on user in the regulated mode. The security subsystem registers
// its implementation at start-up. Until it does, the defaults fail closed:
// nobody has logged on and nobody belongs to a group, so a start in the
// regulated mode turns the mode off after telling the user (or ends at the
// logon) instead of running every user as an administrator. Outside the
// regulated mode nothing asks.
#pragma once
#include <cstdint>

// Command flag bits that carry rights (the other bits belong to the gate).
enum : uint32_t {
  CFR_GUEST_OK = 0x10,
  CFR_TECH_OK = 0x20,
  CFR_ADMIN_ONLY = 0x4000000,
  CFR_EVERYBODY = 0x8000000,
};

// Groups by index, most rights first; a user's level is the index of the
// first group he belongs to.
enum : int { LRS_ADMINISTRATOR = 0, LRS_USER = 1, LRS_TECH = 2, LRS_GUEST = 3 };

class SecurityServices {
 public:
  virtual ~SecurityServices() = default;
  // The logged-on user's level (0-3), -1 when he is in no group (or nobody
  // has logged on).
  virtual int mUserLevel(bool /*use_local_groups*/) { return -1; }
  virtual bool mUserInGroup(int group, bool use_local_groups) {
    return group >= 0 && group <= 3 && mUserLevel(use_local_groups) == group;
  }
  // Asked before every question for the administrator level: the level is
  // then read afresh, never taken from what an earlier question found.
  virtual void mRereadRights() {}
  // mode 3 at start-up, 1 for the re-logon after the inactivity time-out;
  // true when a user logged on. Without a logon dialog nobody can.
  virtual bool mSwitchUsers(void* /*session*/, int /*mode*/) { return false; }

  // The inactivity time-out of the regulated mode: its switch and its
  // length in minutes (regulated-mode preferences).
  virtual bool mTimeoutEnabled() { return false; }
  virtual int mTimeoutMinutes() { return 15; }
  // The event loop of the regulated mode starts (on) or ends: the time-out
  // may be watched while it runs.
  virtual void mWatchInactivity(bool /*on*/) {}
};

SecurityServices& app_security();
// Registers the security services; null returns to the defaults. The caller
// keeps ownership.
void app_set_security(SecurityServices* services);
// Back to the defaults.
void security_services_reset();

// The rights rule of commands: everybody for CFR_EVERYBODY, administrators
// only for CFR_ADMIN_ONLY, level <= 3 with CFR_GUEST_OK, <= 2 with
// CFR_TECH_OK, otherwise <= 1. A user without a level may run nothing but
// CFR_EVERYBODY commands.
bool cfr_allowed_for_level(uint32_t command_flags, int level);
bool cfr_command_allowed(uint32_t command_flags, bool use_local_groups);
bool cfr_user_has_level(int level, bool use_local_groups);
bool cfr_user_in_group(int group, bool use_local_groups);
bool cfr_switch_users(void* session, int mode);
