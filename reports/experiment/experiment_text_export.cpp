#include "reports/experiment/experiment_text_export.h"

#include "window/services/app_services.h"

int cmd_basic_export(CommandRecord*) { return -1; }
int cmd_export_text(CommandRecord*) { return -1; }

void experiment_text_export_install_commands() {
  skel_add_command_handler({kCmdBasicExport, &cmd_basic_export, 0});
  skel_add_command_handler({kCmdExportText, &cmd_export_text, 0});
}
