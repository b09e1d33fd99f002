// What the window layer asks of the regulated mode's users, answered by the
// rights, the logon prompts and the time-out of this subsystem.
#pragma once
#include "window/services/security_services.h"

class UserSecurityServices : public SecurityServices {
 public:
  int mUserLevel(bool use_local_groups) override;
  bool mUserInGroup(int group, bool use_local_groups) override;
  void mRereadRights() override;
  // session: the caller's LoginRecord, or null.
  bool mSwitchUsers(void* session, int mode) override;
  bool mTimeoutEnabled() override;
  int mTimeoutMinutes() override;
  void mWatchInactivity(bool on) override;
};
