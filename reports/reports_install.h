// The reports' part in the program's start-up: the report services of the
// window layer (the event log, report windows on tables and texts), the
// printers behind the print preview and the "Page Setup..." command.
#pragma once

// Registers them; run by the window layer's start-up as a service installer
// (skel_add_service_installer), after the subsystems below the reports.
void reports_install_services();
// Back to a program without reports: the services, the printer selection,
// the dialogs and the event log's sink to their defaults.
void reports_reset();
