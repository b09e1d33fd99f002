// Installs the security subsystem's services at start-up: the audit trails
// of the workset's file items and the rights and logon of the regulated mode.
#pragma once

void security_install_services();
