#include "matching/tools/matching_tools_install.h"

void matching_tools_install_services() {}
