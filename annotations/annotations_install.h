// The annotations subsystem in the program's start-up: every experiment gets
// a spot annotation store whose file is saved with the experiment's
// companion files, and the identification service's server test of the
// preferences runs the service's client.
#pragma once

void annotations_install_services();
// Back to the services installed before (tests).
void annotations_uninstall_services();
