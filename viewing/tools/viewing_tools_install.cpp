/*
 * Runs the install step of nine viewing tools one after another, so that a single start-up call
 * sets them all up. It keeps no state and checks no result; another tool joins by adding its call
 * to the list.
 */
#include "viewing/tools/viewing_tools_install.h"

#include "viewing/tools/distortion_mesh_display.h"
#include "viewing/tools/group_review_tool.h"
#include "viewing/tools/image_stack_tool.h"
#include "viewing/tools/multichannel_viewer.h"
#include "viewing/tools/normalization_regression_panel.h"
#include "viewing/tools/quantity_graph_commands.h"
#include "viewing/tools/scatter_plot_panel.h"
#include "viewing/tools/spot_info_panels.h"
#include "viewing/tools/spot_review_tool.h"

void viewing_tools_install_services() {
  scatter_plot_install();
  quantity_graph_commands_install();
  normalization_regression_install();
  group_review_install();
  spot_info_install();
  spot_review_install();
  distortion_mesh_display_install();
  image_stack_install();
  multichannel_viewer_install();
}
