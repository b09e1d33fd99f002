#include "excision/tools/excision_tools_install.h"

#include "excision/tools/analysis_set_excision_tool.h"
#include "excision/tools/analysis_set_excision_wizard.h"
#include "excision/tools/basic_excision_panel.h"
#include "window/services/app_services.h"

void excision_tools_install_commands() {
  basic_excision_install();
  skel_add_command_handler({kAsetExcisionCommand, &analysis_set_excision_command, 0});
  skel_add_command_handler({kAsetSetBoundsCommand, &analysis_set_excision_command, 0});
}
