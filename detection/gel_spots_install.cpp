#include "detection/gel_spots_install.h"

void gsp_install_workset_services() {}
