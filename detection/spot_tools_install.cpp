/*
 * Installs five parts of the spot tools in a fixed order by calling each one's own install
 * function.
 */
#include "detection/spot_tools_install.h"

#include "detection/gsp_item.h"
#include "detection/marked_sets.h"
#include "detection/overlay_spots.h"
#include "detection/spot_details.h"
#include "detection/spot_thresholds.h"

void gsp_install_spot_tools() {
  gsp_install_item_hooks();
  gsp_install_overlay_spots();
  gsp_install_spot_details();
  gsp_install_marked_sets();
  gsp_install_thresholds();
}
