#include "reports/experiment/experiment_export_install.h"

#include "reports/experiment/experiment_text_export.h"
#include "reports/experiment/experiment_xml_export.h"

void experiment_export_install_services() {
  // File > Export: "Basic Export Experiment..." and "Export (Text) Experiment...".
  experiment_text_export_install_commands();
  // File > Export: "Export (XML) Experiment...".
  experiment_xml_export_install_commands();
}
