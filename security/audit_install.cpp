#include "security/audit_install.h"

void audit_install_services() {}
