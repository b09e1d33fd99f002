// The user's account, groups and rights, and the logon of the regulated
// mode: what the window layer asks (SecurityServices), answered here.
#pragma once

void users_install_services();
