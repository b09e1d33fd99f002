#include "shell/shell_registration.h"

#include <cstdint>

#include "shell/file_opening.h"
#include "shell/file_select_panels.h"
#include "shell/help_engine.h"
#include "shell/item_kinds.h"
#include "shell/main_header.h"
#include "shell/message_table.h"
#include "shell/open_entry.h"
#include "shell/mouse_prefs.h"
#include "shell/prefs_dialog.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

namespace {

// The guides' "?" buttons and the panels' Help buttons open the topic's page.
class ShellGuideServices : public GuideServices {
 public:
  void mShowHelpTopic(int32_t code) override {
    if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(code);
  }
};

ShellGuideServices& shell_guide_services() {
  static ShellGuideServices services;
  return services;
}

}  // namespace

void ShellStartupServices::mRegisterItemKinds() { app_register_item_kinds(); }
bool ShellStartupServices::mRegisterMessages() { return app_register_messages(); }

void shell_install_services() {
  app_set_identity();
  // The header's services derive from the identity's and the start-up's
  // here, which derive from the preferences': one object fills each slot.
  header_install_services();
  open_entry_install();
  skel_add_command_handler({CMD_FILE_OPEN, &file_open_command, CFR_EVERYBODY});
  skel_add_command_handler({CMD_FILE_OPEN_FILE_SYSTEM, &file_open_command, CFR_EVERYBODY});
  skel_add_command_handler({CMD_FILE_REVERT, &file_revert_command, CFR_EVERYBODY});
  prefs_dialog_register_commands();
  mouse_prefs_register_commands();
  // The wizards' pictures lie in the fixed parameter directory.
  file_select_install();
  guide_set_services(&shell_guide_services());
}

void shell_uninstall_services() {
  open_entry_uninstall();
  app_set_startup(nullptr);
  app_set_shell(nullptr);
  guide_set_services(nullptr);
}
