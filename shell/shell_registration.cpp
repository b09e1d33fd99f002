#include "shell/shell_registration.h"

#include "shell/item_kinds.h"
#include "shell/message_table.h"
#include "shell/open_entry.h"

namespace {

struct Registered {
  IdentityShellServices identity;
  ShellStartupServices startup;
};
Registered& registered() {
  static Registered r;
  return r;
}

}  // namespace

void ShellStartupServices::mRegisterItemKinds() { app_register_item_kinds(); }
bool ShellStartupServices::mRegisterMessages() { return app_register_messages(); }

void shell_install_services() {
  app_set_identity();
  app_set_shell(&registered().identity);
  app_set_startup(&registered().startup);
  open_entry_install();
}

void shell_uninstall_services() {
  open_entry_uninstall();
  app_set_startup(nullptr);
  app_set_shell(nullptr);
}
