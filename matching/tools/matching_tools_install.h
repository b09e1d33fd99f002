#pragma once

// Registers what the matching tools give the experiment and the matchers
// below them (the point-pattern driver, the shared settings files).
void matching_tools_install_services();
