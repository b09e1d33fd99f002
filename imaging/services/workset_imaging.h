// What image processing gives the workset (workset/services/scan_services.h):
// the layout conversions of scans and gel images, inversion and the
// inversion test, display tables and display ranges.
#pragma once

// Fills in the workset's imaging services; a service installer of the
// program's start-up (skel_add_service_installer).
void imaging_install_services();
