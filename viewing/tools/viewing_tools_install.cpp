#include "viewing/tools/viewing_tools_install.h"

#include "viewing/tools/normalization_regression_panel.h"
#include "viewing/tools/quantity_graph_commands.h"
#include "viewing/tools/scatter_plot_panel.h"

void viewing_tools_install_services() {
  scatter_plot_install();
  quantity_graph_commands_install();
  normalization_regression_install();
}
