#include "detection/detection_install.h"

#include "detection/gel_spots_install.h"
#include "detection/spot_tools_install.h"
#include "detection/spot_center_panel.h"

void detection_install_services() {
  gsp_install_workset_services();
  gsp_install_spot_tools();
  spot_center_install();
}
