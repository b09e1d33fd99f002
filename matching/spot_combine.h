// The spot editing tools of a gel image window that matching depends on:
// "Combine" merges the spots inside a rubber-band box into one target spot
// whose quantity is the sum of theirs, "Uncombine" dissolves combinations,
// "Cancel" takes spots out of use and "Restore" brings cancelled spots back.
// In an experiment a spot that leaves use loses its matches.
//
// Database spots (Mr or pI markers, annotated, user set, reference SSP or
// DSN, excised) are never cancelled or absorbed; "keep" and combined spots
// only after the user agreed.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class GelSpots;
class Gvrwin;
class MatchSet;
struct CommandRecord;

// Command codes.
enum : int32_t {
  CMB_CMD_CANCEL_SPOTS = 4640,       // "Cancel"
  CMB_CMD_RESTORE_SPOTS = 4641,      // "Restore"
  CMB_CMD_COMBINE = 4650,            // "Combine"
  CMB_CMD_COMBINE_QUIET = 4651,      // combine without questions, into the largest spot
  CMB_CMD_UNCOMBINE = 4652,          // "Uncombine"
};

// Database spots, and what combining never absorbs (database or cancelled).
constexpr uint32_t kCmbDatabaseMask = 0x4C1E0000;
constexpr uint32_t kCmbNeverAbsorbed = 0x4C1E0800;
// What a spot leaving use or joining a combination loses: the low
// quantity, low quality and automatic bits.
constexpr uint32_t kCmbLowAndAutoBits = 0x3E0;
// The "keep" bit (manually flagged), as the messages call it.
constexpr uint32_t kCmbKeep = 0x4000;
// How far around a box or spot the redraws reach, in gel units.
constexpr float kCmbRedrawMargin = 50;
// The audit category of spot edits.
constexpr int kCmbAuditSpots = 401;
// Colour tags: the pending combine box, the cancel box.
constexpr int kCmbPendingBoxColour = 220;  // yellow_ovly
constexpr int kCmbCancelBoxColour = 205;   // fixed_red

// Dissolves the combination spot i belongs to: every spot of it gets its
// Gaussian quantity back and becomes valid, or cancelled with cancel set.
// box (when given) is widened by their centres. The number of spots.
int gsp_dissolve_combination(GelSpots* gs, int i, Crdbox* box, bool cancel);
// Whether spot i is combined and its target lies strictly inside the box.
bool gsp_combine_target_in_box(int i, const GelSpots* gs, const Crdbox& box);
// Redraws the box widened by the margin in every window that shows the
// window's gel spots.
void gsp_redraw_box_area(Gvrwin* window, const Crdbox& box);
// Combines the spots in the box into target t (see the file comment).
void combine_spots_in_box(MatchSet* experiment, Gvrwin* window, const Crdbox& box, bool include_combined,
                          bool unkeep, int target, GelSpots* gs);

// The pre-command hook of a combine waiting for its target click: marks
// the next run of "Combine" as that click. Never refuses.
int combine_target_hook(CommandRecord* command, void* user);

// Command handlers: 0 when they ran, -1 when refused.
int cmd_cancel_spots(CommandRecord* command);
int cmd_restore_spots(CommandRecord* command);
int cmd_combine(CommandRecord* command);
int cmd_uncombine(CommandRecord* command);

// What "Combine" keeps between its two steps.
struct PendingCombine {
  Crdbox box{};
  GelSpots* spots = nullptr;  // the gel the box was drawn on (compared, never read)
  int valid_count = 0;
  int target_count = 0;
  int outside_count = 0;  // combined spots whose target lies outside the box
  int keep_count = 0;
  int database_count = 0;
  int keep_spot = -1;
  int n = 0;
  int include = -1;  // -1 undecided, 0 leave, 1 include
  int unkeep = -1;   // -1 undecided, 0 no, 1 yes
  bool hook_installed = false;
  bool waiting_for_target = false;
};
const PendingCombine& cmb_pending();
// Back to nothing pending (the hook removed).
void cmb_reset();

void cmb_install_commands();
