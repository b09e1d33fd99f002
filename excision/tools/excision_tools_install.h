// The excision tools in the program's start-up: Excise > "Manual Excision
// Tool..." with its mouse tools on the cutter image (6750 to 6757),
// "Analysis Set Excision..." (1594), the cut box of its classic tool (1595)
// and the cut list tool (1590 to 1593).
#pragma once

void excision_tools_install_commands();
