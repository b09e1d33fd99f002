/*
 * Runs six installers one after another, view commands first; it keeps no guard, so a second call
 * runs them all again.
 */
#include "viewing/viewing_install.h"

#include "viewing/cross_section_plot.h"
#include "viewing/density_readouts.h"
#include "viewing/density_traces.h"
#include "viewing/filter_wizard.h"
#include "viewing/scan_diagnostics.h"
#include "viewing/view_commands.h"

void viewing_install_services() {
  view_commands_install();
  density_readouts_install();
  scan_diagnostics_install();
  filter_wizard_install();
  density_traces_install();
  cross_section_install();
}
