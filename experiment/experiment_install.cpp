#include "experiment/experiment_install.h"

#include "experiment/display_settings.h"
#include "experiment/files/experiment_archive.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set_log.h"
#include "experiment/model/match_set_matching.h"
#include "experiment/numbering/numbering_commands.h"

void experiment_install_services() {
  // The matchers, the matching commands and tools, the spot tools and the
  // command context check find experiments and their gels and lists.
  mset_install_matching_services();
  // Experiments get real logs.
  match_set_log_install();
  // The spot formats read and keep the user's display settings file.
  display_settings_install();
  // Standard spot numbers and the Mr/pI calibration of the masters.
  numbering_install();
  // "Configure Sub-Windows" on an experiment's window opens its panel.
  match_set_window_install();
  // File > Open creates, opens and recognises experiment files.
  mset_install_item_hooks();
  // Detection parameter sets are kept in experiments' data directories.
  experiment_install_detection_services();
  // File > Archive: an experiment packed into a ZIP archive and restored.
  experiment_archive_install();
}
