#include "matching/matching_install.h"

#include "matching/spot_combine.h"
#include "matching/unmatch_commands.h"

// Each part of the matching adds one call below, to an install function in
// a file of its own.
void matching_install_services() {
  unm_install_commands();
  cmb_install_commands();
}
