// The analysis set editors at start-up: the factories of the kinds the
// library edits, the mouse-button commands that pass spot picks to the
// running analysis set dialog, the manager window's and the marks'
// commands, and the experiment's saving of flagged spots as a set.
#pragma once

void analysis_editors_install_services();
