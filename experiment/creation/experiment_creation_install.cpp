#include "experiment/creation/experiment_creation_install.h"

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_template_file.h"

namespace {

// The configuration reads a template into its template part only.
bool read_template_file(const std::string& path, ExperimentConfiguration& configuration) {
  return loadTemplate(configuration, path);
}

}  // namespace

void experiment_creation_install_services() { experiment_set_template_reader(&read_template_file); }
