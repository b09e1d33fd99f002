#pragma once

// Registers what the matching tools give the experiment and the matchers
// below them (the point-pattern driver, the shared settings files, the
// group consensus, removing an added master spot) and their command.
void matching_tools_install_services();
