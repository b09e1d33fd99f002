// The spot cutters in the program's start-up: the cutter settings behind
// the preferences' Spot Cutter tab, and the cutter answers of the window
// layer (app_set_cutter, spot_cutter_calibrated), the cutters' creator and
// the setup command.
#pragma once

void cutters_install_services();
// Back to a program without cutters (tests).
void cutters_uninstall_services();
