// The services of experiment creation that the program starts with: the
// reader of template files behind ExperimentConfiguration::mLoadTemplate,
// the new-experiment wizard's pages and its command (5000).
#pragma once

void experiment_creation_install_services();
