#include "app/program_services.h"

#include <cstring>
#include <stdexcept>

#include "analysis/analysis_install.h"
#include "analysis/editors/analysis_editors_install.h"
#include "annotations/annotations_install.h"
#include "cutters/cutters_install.h"
#include "cutters/field_service_password.h"
#include "database/database_install.h"
#include "detection/detection_install.h"
#include "excision/excision_install.h"
#include "excision/tools/excision_tools_install.h"
#include "experiment/creation/experiment_creation_install.h"
#include "experiment/experiment_install.h"
#include "experiment/numbering/calstrip_commands.h"
#include "imaging/imaging_install.h"
#include "matching/matching_install.h"
#include "matching/tools/matching_tools_install.h"
#include "overlays/overlays_install.h"
#include "overlays/text_edit_panel.h"
#include "overlays/text_editing.h"
#include "panels/alert_panel.h"
#include "quantities/quantities_install.h"
#include "quantities/tools/quantities_tools_install.h"
#include "quantities/sample_import_panel.h"
#include "reports/experiment/experiment_export_install.h"
#include "reports/experiment_reports/experiment_reports_install.h"
#include "panels/input_utilities.h"
#include "panels/progress_panel.h"
#include "panels/scroll_bars.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "reports/reports_install.h"
#include "security/security_install.h"
#include "viewing/tools/viewing_tools_install.h"
#include "viewing/viewing_install.h"
#include "shell/main_header.h"
#include "shell/preferences.h"
#include "shell/shell_registration.h"
#include "workset/services/program_answers.h"
#include "workset/workset_install.h"

ProgramServices::ProgramServices()
    : entries_{
          // The shell below the workset: the workset's services take the
          // shell's where both give one.
          {"preferences", &prefs_install_services},
          // The toolkit's scroll bars and text lists answer the window
          // layer's part hooks.
          {"scroll bars", &scrollbar_install_hooks},
          // The toolkit's text inputs and fields answer the window layer's
          // text hooks.
          {"text fields", &textfield_install_hooks},
          // The window layer's alerts become the toolkit's alert panels.
          {"alerts", &alert_install_hooks},
          // Sliders and gauges, and the progress panel behind the window
          // layer's progress stand-ins.
          {"sliders and gauges", &slider_gauge_install_hooks},
          {"progress", &progress_install_hooks},
          {"shell", &shell_install_services},
          {"workset", &ws_install_services},
          // What the menus, the command paths and the guides ask about the
          // windows in front, their items and the mouse buttons, answered
          // from the real windows, workset and shell.
          {"program answers", &ws_install_program_answers},
          // The toolkit's queue of synthetic panel events, served by the
          // layer's loops.
          {"panel events", &panels_install_services},
          // The image processing above the workset: the scans' pixel
          // operations, display transforms and automatic display ranges.
          {"imaging", &imaging_install_services},
          // Spot detection above the image processing: the gel spots that
          // the workset's Gaussian images and the command checks read.
          {"detection", &detection_install_services},
          // The gel matching above the detection: match lists, matchers and
          // the point-pattern engine.
          {"matching", &matching_install_services},
          // Reports, printing and export: report windows on tables and
          // texts, the printers and "Page Setup...", the event log.
          {"reports", &reports_install_services},
          // Security and the audit trail: the file items' audit trails, the
          // user's account and rights, logon and signatures.
          {"security", &security_install_services},
          // The viewing tools: the view commands of the image windows (zoom,
          // pan, sections, undo, the whole image, the window groups).
          {"viewing", &viewing_install_services},
          // The overlays: the document windows' tool strip and the window
          // tools it switches, kept across a rebuilt sub-window layout.
          {"overlays", &overlays_install_services},
          // The panels' multi-line text editors become rich-edit controls of
          // the rich-text library.
          {"text editors", &text_editing_install_services},
          // A text overlay's properties open "Text Overlay Properties".
          {"text properties", &text_edit_panel_install_services},
          // The experiment above them all: the matchers ask it for its gels
          // and match lists.
          {"experiment", &experiment_install_services},
          // The calibration strips of the experiment's gels: their commands,
          // the gel record editor and the curve of the calibrated gel image.
          {"calibration strips", &calstrip_install_services},
          // The matching tools above the experiment: its point-pattern
          // driver and the shared matching settings.
          {"matching tools", &matching_tools_install_services},
          // The experiment's sample database and its analysis sets (each
          // passes on the companions it does not keep).
          {"quantities", &quantities_install_services},
          // File > Import: samples and attributes from a text file or from
          // another experiment.
          {"sample import", &sample_import_install},
          {"analysis", &analysis_install_services},
          // The spot annotations of every experiment, saved with its
          // companion files, and the identification service's client behind
          // the preferences' server test.
          {"annotations", &annotations_install_services},
          // The excision planner: the experiment's excised spots and the
          // spot-cut tables of its analysis sets.
          {"excision", &excision_install_services},
          // The spot cutters' settings behind the preferences' Spot Cutter
          // tab, and the cutter answers of the window layer.
          {"cutters", &cutters_install_services},
          // Excise > "Manual Excision Tool...": the panel and its mouse
          // tools on the cutter image; "Analysis Set Excision...": the
          // wizard or the classic tool, and the classic tool's cut box.
          {"excision tools", &excision_tools_install_commands},
          // The viewing tools above the experiment's quantities and sets:
          // the scatter plot of two gels.
          {"viewing tools", &viewing_tools_install_services},
          // Experiment creation: template files, the new-experiment wizard
          // and the processing pipeline it runs.
          {"experiment creation", &experiment_creation_install_services},
          // The pixel-based normalisation of multichannel gels above them:
          // Analyze > "Pixel Based Normalization...".
          {"pixel normalization", &quantities_tools_install_services},
          // The experiment exports: its spot data as delimited text and as
          // XML.
          {"experiment export", &experiment_export_install_services},
          // The experiment's Report menu: the reports over its gels and its
          // spot quantities.
          {"experiment reports", &experiment_reports_install_services},
          // The analysis set dialog and its editors: the spot picks of the
          // "Add Spot To Set" and "Remove Spot From Set" mouse commands.
          {"analysis set editors", &analysis_editors_install_services},
          // The laboratory database client: File > Open Experiment from
          // Server..., its server the preferences db_server_host and
          // db_server_port.
          {"database", &database_install_services},
      } {}

ProgramServices& ProgramServices::mReplace(const std::string& name, skel_service_installer install) {
  for (ProgramService& entry : entries_)
    if (entry.name == name) {
      entry.install = install;
      return *this;
    }
  throw std::invalid_argument("the program's start-up list has no entry \"" + name + "\"");
}

void ProgramServices::mInstall() const {
  skel_clear_service_installers();
  for (const ProgramService& entry : entries_) skel_add_service_installer(entry.install);
}

ProgramArguments program_parse_arguments(int argc, const char* const* argv) {
  ProgramArguments out;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options && std::strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    if (options && std::strcmp(a, "--developer") == 0) {
      out.developer = true;
      continue;
    }
    if (options && std::strcmp(a, kFieldServicePasswordOption) == 0) {
      out.set_field_service_password = true;
      continue;
    }
    out.files.emplace_back(a);
  }
  return out;
}
