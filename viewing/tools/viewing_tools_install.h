// The viewing tools above the experiment, its quantities and its analysis
// sets: their commands, for the program's start-up list.
#pragma once

void viewing_tools_install_services();
