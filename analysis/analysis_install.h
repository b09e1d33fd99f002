// The analysis sets' part in the program's start-up: every experiment made
// from then on keeps its analysis sets in an AnalysisSetManager.
#pragma once

void analysis_install_services();
// Back to the state before the install (tests).
void analysis_uninstall_services();
