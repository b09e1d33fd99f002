/*
 * Enters seven report commands in the application's command dispatch, pairing a command id with
 * its handler and the CFR_TECH_OK flag. No report is made here: a handler gets control later, when
 * its command is dispatched.
 */
#include "reports/experiment_reports/experiment_reports_install.h"

#include "reports/experiment_reports/analysis_set_report.h"
#include "reports/experiment_reports/quantity_table_report.h"
#include "reports/experiment_reports/member_report.h"
#include "reports/experiment_reports/quantity_graph_report.h"
#include "reports/experiment_reports/sample_report.h"
#include "reports/experiment_reports/scatter_plot_report.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

void experiment_reports_install_services() {
  // Printing a report changes no data: the technicians of a regulated
  // laboratory may run them.
  skel_add_command_handler({kCmdQuantityTableReport, &cmd_quantity_table_report, CFR_TECH_OK});
  skel_add_command_handler({kCmdAnalysisSetReport, &cmd_analysis_set_report, CFR_TECH_OK});
  skel_add_command_handler({kCmdQuantityGraphReport, &cmd_quantity_graph_report, CFR_TECH_OK});
  skel_add_command_handler({kCmdMemberReport, &cmd_member_report, CFR_TECH_OK});
  skel_add_command_handler({kCmdScatterPlotReport, &cmd_scatter_plot_report, CFR_TECH_OK});
  skel_add_command_handler({kCmdSampleReport, &cmd_sample_report, CFR_TECH_OK});
  // The class report has no header named after it among the includes above; its handler is
  // declared through one of them.
  skel_add_command_handler({kCmdClassReport, &cmd_class_report, CFR_TECH_OK});
}
