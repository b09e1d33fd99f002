// Taking matches away again and finding the spots that need the user's
// attention after matching: un-matching one spot ("Manual Unmatch",
// "Unlandmark") or a whole member ("Remove Auto Matches", "Remove All
// Matches"); the finders of unmatched, erratic and partially matched spots,
// whose result is set 21 of the gel's set word under the finder's name and
// is handed to the set commands (mark, graph, cancel, restore); and the jump
// from a spot to its partner in another gel window.
#pragma once
#include <cstdint>
#include <map>

#include "detection/gel_spots.h"

class Gvrwin;
class MatchSet;
struct CommandContext;
struct CommandRecord;

// Command codes.
enum : int32_t {
  UNM_CMD_CANCEL_UNMATCHED = 4550,     // "Cancel Unmatched Spots"
  UNM_CMD_GRAPH_ERRATIC = 4580,        // "Graph Erratic Responses"
  UNM_CMD_GRAPH_PARTIAL = 4581,        // "Graph Partial Matches"
  UNM_CMD_MARK_ERRATIC = 4590,         // "Mark Erratic Responses"
  UNM_CMD_MARK_PARTIAL = 4591,         // "Mark Partial Matches"
  UNM_CMD_GOTO_NEXT = 4600,            // cursor to the partner in the next gel window
  UNM_CMD_GOTO_PREVIOUS = 4601,        // ... in the previous gel window
  UNM_CMD_GOTO_MASTER = 4602,          // ... between a member window and the master's
  UNM_CMD_REMOVE_ALL_MATCHES = 4610,   // "Remove All Matches"
  UNM_CMD_RESTORE_UNMATCHED = 4611,    // "Restore Unmatched Spots"
  UNM_CMD_REMOVE_AUTO_MATCHES = 4620,  // "Remove Auto Matches"
  UNM_CMD_MANUAL_UNMATCH = 4630,       // "Manual Unmatch"
  UNM_CMD_UNLANDMARK = 4631,           // "Unlandmark"
  // Commands of other parts that un-matching runs.
  UNM_CMD_AUTO_MATCH_GEL = 4510,    // "Auto Match Gel", quiet
  UNM_CMD_EXTEND_MATCH_ALL = 4522,  // "Extend Match All", quiet
  UNM_CMD_SHOW_SYMBOLS = 4662,      // "Show Symbols"
};

// Table flags: the finders' rows (0x1 keeps a pending landmark cycle, 0x10
// marks the set display) and the click tools' (run on being assigned to a
// mouse button and on release).
constexpr uint32_t kUnmGraphFlags = 0x1;
constexpr uint32_t kUnmMarkFlags = 0x11;
constexpr uint32_t kUnmClickToolFlags = 0x100000;
// The argument of a quiet command run by another.
constexpr int32_t kUnmQuiet = 1;

// The finders' set: bit 21 ("edit set"), and the mark of a spot that
// "Cancel Unmatched Spots" cancelled (bit 16).
constexpr int kUnmFinderSet = 21;
constexpr uint32_t kUnmFinderBit = GSP_EDIT_SET;             // 0x200000
constexpr uint32_t kUnmCancelledUnmatched = GSP_MATCHED;     // 0x10000
// The finder's names of set 21.
constexpr const char* kUnmSetUnmatched = "Unmatched";
constexpr const char* kUnmSetErratic = "Erratic response";
constexpr const char* kUnmSetPartial = "Partially matched";

// The fold change factor when the experiment has none, and the width of
// its prompt.
constexpr float kUnmDefaultFoldChange = 3.0f;
constexpr int kUnmFoldPromptLength = 19;

// The experiment's fold change factor, which the experiment keeps (it
// lives above the matching). The default keeps it per experiment in the
// module's state record, for the run of the program.
class UnmatchExperimentServices {
 public:
  virtual ~UnmatchExperimentServices() = default;
  // 0 when none was confirmed yet.
  virtual float mFoldChangeFactor(MatchSet* experiment);
  virtual void mSetFoldChangeFactor(MatchSet* experiment, float factor);
  // Pops the image tools stacked over the standard image handler of the
  // command's window (the viewing tools do; the default has none).
  virtual void mPopWindowTools(CommandRecord* /*command*/) {}
};
UnmatchExperimentServices& unmatch_experiment_services();
void unmatch_set_experiment_services(UnmatchExperimentServices* services);

// ---- the experiment's matches (gel 0 the master, 1..n the members) ----
// Whether some member has a manual or landmark match of master spot i.
bool mset_has_fixed_match(MatchSet* experiment, int master_spot);
// Clears the master spot's match in every member's master list (redrawing
// each member's window); whether any list changed (the experiment is then
// marked changed).
bool mset_unmatch_master_spot(MatchSet* experiment, int master_spot, bool redraw);
// Clears member m's spot j in its master list.
bool mset_unmatch_member_spot(MatchSet* experiment, int member, int member_spot, bool redraw);
// Every match of member m that is neither manual nor landmark; the number
// cleared.
int mset_remove_auto_matches(MatchSet* experiment, int member);
// Every match of member m, and every "manually unmatched" mark of its
// spots; the number of matches cleared.
int mset_remove_all_matches(MatchSet* experiment, int member);

// ---- the finders: set 21 of the gel's spots, the number put in it ----
// Valid master spots without a valid partner in any member that has spots
// and a list (a member the master was derived from is left out).
int unm_mark_unmatched_master(MatchSet* experiment);
// Valid spots of member m without a valid master partner.
int unm_mark_unmatched_member(MatchSet* experiment, int member);
// Valid, unsaturated master spots matched in every listed member whose
// valid, unsaturated partners' quantities spread by more than the factor
// around their mean: mean / factor > minimum or mean x factor < maximum.
int unm_mark_erratic(MatchSet* experiment, float factor);
// Valid master spots with a valid partner in some members but not all.
int unm_mark_partial(MatchSet* experiment);
// Names set 21 of the gel spots.
void unm_name_finder_set(GelSpots* gs, const char* name);

// The finders with their prompts and messages; 0, or -1 when refused.
int find_erratic_responses(CommandContext* context);
int find_partial_matches(CommandContext* context);

// ---- command handlers: 0 when they ran, -1 when refused ----
int cmd_remove_auto_matches(CommandRecord* command);
int cmd_remove_all_matches(CommandRecord* command);
int cmd_manual_unmatch(CommandRecord* command);
int cmd_cancel_unmatched(CommandRecord* command);
int cmd_restore_unmatched(CommandRecord* command);
int cmd_mark_erratic(CommandRecord* command);
int cmd_graph_erratic(CommandRecord* command);
int cmd_mark_partial(CommandRecord* command);
int cmd_graph_partial(CommandRecord* command);
int cmd_goto_match(CommandRecord* command);

// What the commands keep between runs: the window the go-to-match command
// jumped to the master from, where it last put the cursor, and the default
// keeper's fold change factors.
struct UnmatchState {
  Gvrwin* remembered_window = nullptr;
  Gvrwin* last_target_window = nullptr;
  int last_target_spot = -1;
  std::map<const MatchSet*, float> fold_factors;
};
const UnmatchState& unm_state();
void unm_reset_state();

// Enters the commands in the command table.
void unm_install_commands();
