// The user's road into matching: matching one member against the master
// (4510-4515), matching all members (4520-4524), the landmark and
// manual-match click tool (4540-4542) and "Show Match" (4543), which marks
// a master spot and its partners in every gel window of the experiment.
//
// A landmarking cycle starts with a click in the master window: every gel
// window of the experiment gets a MatchMarker and a pre-command hook is
// installed. Each click in a member window stores one pair and moves the
// cursor on; the cycle ends when the cursor comes back to the master
// window, when the marked master spot is clicked again, or when any other
// command runs (commands of table flags 0x1 or 0x2 excepted).
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;
class MatchSet;
struct CommandContext;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

// Command codes.
enum : int32_t {
  MCMD_AUTO_MATCH_GEL = 4510,      // "Auto Match Gel"
  MCMD_CLASSIC_MATCH_GEL = 4511,   // "Classic Match Gel"
  MCMD_EXTEND_MATCH_GEL = 4512,    // "Extend Match Gel"
  MCMD_NEIGHBOR_MATCH_GEL = 4513,  // "Neighbor Match Gel"
  MCMD_PROPAGATE_MATCH_GEL = 4514, // "Propagate Match Gel"
  MCMD_COLONY_MATCH = 4515,        // "Colony (two-point) Match"
  MCMD_MATCH_ALL_QUIET = 4520,     // no menu line
  MCMD_CLASSIC_MATCH_ALL = 4521,   // "Classic Match All Gels"
  MCMD_EXTEND_MATCH_ALL = 4522,    // "Extend Match All"
  MCMD_CROSSMATCH_ALL = 4523,      // "Crossmatch All"
  MCMD_FULL_MATCH_ALL = 4524,      // "Full Match All"
  MCMD_MANUAL_MATCH = 4540,        // "Manual Match"
  MCMD_LANDMARK = 4541,            // "Landmark"
  MCMD_LANDMARK_PROPAGATE = 4542,  // landmark with neighbour propagation
  MCMD_SHOW_MATCH = 4543,          // "Show Match"
  MCMD_SHOW_SYMBOLS = 4662,        // "Show Symbols" of the match display tools
  MCMD_MARK_LANDMARKS = 4680,      // "Mark Landmarks" of the landmark overlay
};

// Table flags of the click tools: run on being assigned to a mouse button
// and on being released from it; and the flags of commands that leave a
// pending landmarking cycle alone.
constexpr uint32_t kMcmdClickToolFlags = 0x100000;
constexpr uint32_t kMcmdShowMatchFlags = 0x11;
constexpr uint32_t kMcmdKeepsMarksFlags = 0x1 | 0x2;
// Guide text indices of the click tools and of "Show Match".
constexpr int32_t kMcmdClickToolGuide = 12;
constexpr int32_t kMcmdShowMatchGuide = 17;
// The argument of the quiet form.
constexpr int32_t kMcmdQuiet = 1;
// The score of a neighbour pass run by a command, and its include mask.
constexpr int kMcmdNeighbourMask = 1024;

// One window's mark of a master spot: where its partner is (or where it
// should be) in the window's gel.
struct MatchMarker {
  MatchSet* experiment = nullptr;
  int16_t member = 0;
  Gvrwin* master_window = nullptr;
  int master_spot = -1;
  GelSpots* master_spots = nullptr;
  int32_t command = 0;
  float master_x = 0, master_y = 0;
  float dx = 0, dy = 0;  // to the predicted position in this window's gel
  char symbol = '+';     // '*' for "Manual Match"
  int partner = -1;
  float x = 0, y = 0;    // where the mark is drawn
  float radius = 0;      // world units
  char ssp[17] = {};

  void mDraw(Gvrwin* window, vgc* g);
};

int cmd_match(CommandRecord* command);
int cmd_match_all(CommandRecord* command);
// The worker of 4524; the number of members matched.
int full_match_all(CommandRecord* command, CommandContext* context);
int cmd_show_match(CommandRecord* command);
int cmd_manual_match(CommandRecord* command);

// Finds or makes the window's marker and fills it for master spot s; null
// without a window, a context or an item in the window's slot.
MatchMarker* match_marker_place(Gvrwin* window, CommandContext* context, int master_spot, int32_t code);
// The window's marker, or null.
MatchMarker* match_marker_of(Gvrwin* window);
int match_marker_callback(PanelEvent* event, HandlerEntry* entry);
// Moves the cursor into the next gel window of the group and activates it.
Gvrwin* match_marker_goto_next(Gvrwin* window, bool same_level);
// The pre-command hook of a pending cycle; never refuses.
int match_marker_hook(CommandRecord* command, void* user);
// Whether a landmarking cycle is pending (its hook installed).
bool match_marker_cycle_pending();

// Enters the commands in the command table; run by the matching's start-up.
void match_install_commands();
// Back to no pending cycle (tests).
void match_commands_reset();
