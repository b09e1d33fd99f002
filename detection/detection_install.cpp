/*
 * Runs the installers of the detection's services, spot tools, displays, commands and panels one
 * after another in a fixed sequence; it keeps no state and looks at no result, so a step that
 * relies on an earlier one depends on this order.
 */
#include "detection/detection_install.h"

#include "detection/detect_test_panel.h"
#include "detection/detect_wizard.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_display.h"
#include "detection/spot_display_install.h"
#include "detection/spot_tools_install.h"
#include "detection/spot_detection.h"
#include "detection/synthetic_gel_panel.h"
#include "detection/spot_center_panel.h"
#include "detection/spot_edit_commands.h"

void detection_install_services() {
  gsp_install_workset_services();
  gsp_install_spot_tools();
  det_install_detection_services();
  synth_gel_install();
  gsp_install_spot_displays();
  // In front of the workset's image renderer, which installs first.
  gsp_install_display();
  spot_center_install();
  gsp_install_edit_commands();
  det_install_wizard();
  det_install_test_panel();
}
