#include "excision/tools/excision_tools_install.h"

#include "excision/tools/analysis_set_excision_tool.h"
#include "excision/tools/analysis_set_excision_wizard.h"
#include "excision/tools/basic_excision_panel.h"
#include "excision/tools/cut_list_tool.h"
#include "window/services/app_services.h"

void excision_tools_install_commands() {
  basic_excision_install();
  skel_add_command_handler({kAsetExcisionCommand, &analysis_set_excision_command, 0});
  skel_add_command_handler({kAsetSetBoundsCommand, &analysis_set_excision_command, 0});
  // "Position data area" (1592) stays with the gel placement's own handler
  // (excision_install.cpp), which reaches the same manager.
  for (int32_t code : {CMD_CUT_LIST_OPEN, CMD_CUT_LIST_RUN_STEP, CMD_CUT_LIST_IDLE})
    skel_add_command_handler({code, &cut_list_command, kCutListCommandFlags});
}
