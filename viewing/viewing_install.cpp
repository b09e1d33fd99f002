#include "viewing/viewing_install.h"

#include "viewing/cross_section_plot.h"
#include "viewing/density_traces.h"
#include "viewing/view_commands.h"

void viewing_install_services() {
  view_commands_install();
  density_traces_install();
  cross_section_install();
}
