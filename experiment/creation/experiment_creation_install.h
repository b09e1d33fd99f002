// The services of experiment creation that the program starts with: the
// reader of template files behind ExperimentConfiguration::mLoadTemplate.
#pragma once

void experiment_creation_install_services();
