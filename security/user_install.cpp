#include "security/user_install.h"

void users_install_services() {}
