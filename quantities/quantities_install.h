// What samples and quantities give the program at start-up: the
// experiments' sample databases and their files, and their multichannel
// setups with the ".gmpg" file.
#pragma once

void quantities_install_services();
// Back to the services before the install (tests).
void quantities_uninstall_services();
