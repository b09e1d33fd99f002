// The gel spots as the workset sees them: installs the workset's gel spots
// services.
#pragma once

void gsp_install_workset_services();
