// The experiment's services to the layers below it: the matchers ask an
// experiment for its gels and match lists through it.
#pragma once

void experiment_install_services();
// The detection parameter sets find experiments' data directories and
// other experiments' sets (run by experiment_install_services).
void experiment_install_detection_services();
