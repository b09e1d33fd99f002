// The gel matching's part in the program's start-up: the services that the
// match lists, the matchers and the point-pattern engine give the layers
// below them.
#pragma once

// Registers them; run by the window layer's start-up as a service installer
// (skel_add_service_installer), after the detection's.
void matching_install_services();
