/*
 * Sets up the crosshairs tools and spot attributes in one call.
 */
#include "detection/spot_display_install.h"

#include "detection/spot_attributes.h"
#include "detection/spot_crosshairs.h"

void gsp_install_spot_displays() {
  gsp_install_crosshairs_tools();
  gsp_install_spot_attributes();
}
