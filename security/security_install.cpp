#include "security/security_install.h"

#include "security/audit_install.h"
#include "security/audit_overlays.h"
#include "security/audit_report.h"
#include "security/security_prefs_page.h"
#include "security/signature_panel.h"
#include "security/user_install.h"

void security_install_services() {
  audit_install_services();
  // The overlays' entries and what their details say of an overlay.
  audit_install_overlay_services();
  users_install_services();
  signature_install();
  audit_report_install();
  // The Security tab of the Preferences dialog and the Secure Mode settings.
  cfr_prefs_install();
}
