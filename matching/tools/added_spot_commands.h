// The command of the matching tools on added master spots: "Remove Added
// Spot" (4504), in the master window at the cursor. The un-match and
// cancel commands of the spot tools run it on their own record when the
// master spot they would change is an added one and the user agrees.
#pragma once
#include <cstdint>

struct CommandRecord;

constexpr int32_t kCmdRemoveAddedSpot = 4504;

// 0 when the added spot nearest the cursor was removed; -1 when refused
// (the refusal shown).
int tools_remove_added_spot(CommandRecord* command);
// Enters the command, and those of adding a spot by hand
// (manual_add_spot.h), in the program's command table.
void added_spot_install_commands();
