// Adding single spots to the master by hand. "Add Spot to Master" (4502 and
// 4503) takes the member spot at the cursor, proposes where it falls in the
// master ("Click here" in the master window, the mouse pointer moved there)
// and leaves the add pending until the user clicks the place in the master
// window with the same command; any other command (but the crosshairs, the
// spot ellipses and the spot details) cancels it. "Mark Added Spots" (4505)
// marks the spots added to the master (in the master) or added from the
// member (in a member). "Remove Added Spot" (4504) is in
// added_spot_commands.h.
//
// One add is pending at a time: its MemberSpotAdder belongs to the command
// hook until the add completes or is cancelled.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/windows/panel_event.h"

class Gvrwin;
class MemberSpotAdder;
struct CommandRecord;
struct SymbolFlags;
struct vgc;

constexpr int32_t kCmdAddSpotToMaster = 4502;
constexpr int32_t kCmdAddSpotToMasterClick = 4503;
constexpr int32_t kCmdMarkAddedSpots = 4505;

// The set-word bit the marking of added spots uses ("edit set").
constexpr uint32_t kManualAddEditSet = 0x200000;

// Handlers of 4502/4503 and 4505: 0 done (an add pending), -1 refused (the
// refusal shown).
int cmd_add_spot_to_master(CommandRecord* command);
int cmd_mark_added_spots(CommandRecord* command);

// The pre-command hook of a pending add (user value: the adder): -1
// consumes the command, 0 lets it run.
int pending_add_hook(CommandRecord* command, void* adder);
// The master window's drawing of the proposal (owner: the adder).
int pending_add_draw(PanelEvent* event, HandlerEntry* entry);
// The marking of the added spots in a window; the rectangle (pixels) may be
// null for the window's whole view. 0 drawn, -1 without what it needs.
int mark_added_spots_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox* rectangle);

// The pending add, or null.
MemberSpotAdder* manual_add_pending();
// Cancels the pending add, if any (its hook and drawing go with it).
void manual_add_reset();
// Enters 4502, 4503 and 4505 in the program's command table.
void manual_add_install_commands();
