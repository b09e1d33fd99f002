#include "experiment/creation/experiment_creation_install.h"

#include "experiment/creation/batch_experiments.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_edit_panel.h"
#include "experiment/creation/experiment_hl_wizard.h"
#include "experiment/creation/experiment_summary.h"
#include "experiment/creation/experiment_template_file.h"
#include "experiment/creation/experiment_wizard.h"
#include "experiment/creation/wizard_gel_pages.h"
#include "experiment/creation/wizard_processing_pages.h"

namespace {

// The configuration reads a template into its template part only.
bool read_template_file(const std::string& path, ExperimentConfiguration& configuration) {
  return loadTemplate(configuration, path);
}

}  // namespace

void experiment_creation_install_services() {
  experiment_set_template_reader(&read_template_file);
  // File > New Experiment... and the wizard's ten pages.
  experiment_gel_pages_install();
  experiment_processing_pages_install();
  experiment_wizard_install_commands();
  // Compare Experiments... (5001) and Configure Experiment... (5002).
  experiment_hl_install_commands();
  experiment_edit_install_commands();
  // "Experiment Summary..." (5100).
  experiment_summary_install_commands();
  // File > Batch Experiments...
  batch_experiments_install_commands();
}
