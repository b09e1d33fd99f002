// The shell's registration at start-up: the product identity, the item
// kinds and the message table, as the window layer asks for them, and the
// opener of files named on the command line or by a later start.
#pragma once
#include "shell/product_identity.h"
#include "window/services/startup_services.h"

// Start-up steps of the shell that the window layer runs.
class ShellStartupServices : public PrefsStartupServices {
 public:
  void mRegisterItemKinds() override;
  bool mRegisterMessages() override;
};

// The installer added with skel_add_service_installer: sets the identity
// and registers the services above.
void shell_install_services();
// Back to the defaults (tests).
void shell_uninstall_services();
