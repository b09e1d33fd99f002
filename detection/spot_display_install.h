#pragma once

// The spot display tools' commands: crosshairs, ellipses and spot
// attributes.
void gsp_install_spot_displays();
