// Start-up of the gel spots item and the spot tools: the hooks of item kind
// 8, the commands of spot details, marked sets and cutoffs, and the lasso
// overlay deletion of the gel spots.
#pragma once

void gsp_install_spot_tools();
