// The analysis set editors at start-up: the factories of the kinds the
// library edits, and the mouse-button commands that pass spot picks to the
// running analysis set dialog.
#pragma once

void analysis_editors_install_services();
