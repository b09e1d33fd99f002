#include "matching/matching_install.h"

#include "matching/match_display_install.h"

// Each part of the matching adds one call below, to an install function in
// a file of its own.
void matching_install_services() {
  match_display_install_commands();
}
