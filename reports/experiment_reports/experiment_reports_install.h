// The experiment reports the program starts with: the handlers of the
// Report menu's commands that are built.
#pragma once

void experiment_reports_install_services();
