// The image processing's part in the program's start-up: it gives the
// workset's scans their pixel operations, display transforms, automatic
// display ranges, filters and backgrounds, and adds the filter and
// background commands.
#pragma once

// Registers them; run by the window layer's start-up as a service installer
// (skel_add_service_installer).
void imaging_install_services();
