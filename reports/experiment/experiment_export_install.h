// The experiment exports the program starts with: the command handlers of
// the text exports (6021, 6022) and of the XML export.
#pragma once

void experiment_export_install_services();
