// What the pixel-based normalisation panel gives the program at start-up:
// command 6047 ("Pixel Based Normalization...", Analyze menu).
#pragma once

void quantities_tools_install_services();
