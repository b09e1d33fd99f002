// The overlay trees behind the window layer's and the gel spots' questions
// about overlays, registered by overlays_install_services.
#pragma once

class OverlayServices;

void overlays_install_tree_services();
// The implementation registered for the window layer.
OverlayServices& overlays_tree_services();
