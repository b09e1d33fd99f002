// Spot detection's part in the program's start-up: it gives the workset
// its gel spots (the Gaussian image of a gel's spots, their positions for
// the spot marks) and registers the detection's own services.
#pragma once

// Run by the window layer's start-up as a service installer
// (skel_add_service_installer).
void detection_install_services();
