// The excision planner in the program's start-up: the experiment's questions
// about excised spots and the spot-cut tables of its analysis sets.
#pragma once

void excision_install_services();
// Back to an experiment without the planner (tests).
void excision_uninstall_services();
