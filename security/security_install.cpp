#include "security/security_install.h"

#include "security/audit_install.h"
#include "security/signature_panel.h"
#include "security/user_install.h"

void security_install_services() {
  audit_install_services();
  users_install_services();
  signature_install();
}
