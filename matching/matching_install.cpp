#include "matching/matching_install.h"

#include "matching/cross_match_panel.h"
#include "matching/matching_commands.h"
#include "matching/spot_combine.h"
#include "matching/unmatch_commands.h"
#include "matching/match_display_install.h"

// Each part of the matching adds one call below, to an install function in
// a file of its own.
void matching_install_services() {
  cross_match_install();
  match_install_commands();
  unm_install_commands();
  cmb_install_commands();
  match_display_install_commands();
}
