// The function-use tally as the shell offers it. The counting itself is the
// window layer's (window/commands/function_tally.h): it makes no counter
// buffer at start-up, so the tally stays disabled unless counting was asked
// for before the start (fun_tally_request_counting).
#pragma once
#include <string>
#include <vector>

#include "window/commands/function_tally.h"

struct CommandRecord;

constexpr const char* TALLY_DISABLED_TEXT = "Tally facility disabled.";

// "Display Tally": the tally file merged with this run's counts, sorted by
// name, one line each, in the modal panel "Function Tally" with Print and
// Done; with no counter buffer the alert that the tally is disabled.
int dump_function_tally_file(CommandRecord* record);
// Print: the report's lines written to the file the user names (offered as
// "tally.rep"), through a temporary that replaces it once complete. 0, 1
// when cancelled, -1 after the alert that it could not be written.
constexpr const char* TALLY_REPORT_FILE = "tally.rep";
int tally_print_report();
// The lines "Display Tally" shows ("%-30s (%5d)  %5d  %14s  %5d\n").
std::vector<std::string> tally_display_lines();
// Command 122: asks whether the menus show the run counts, and shows them
// for Yes.
int tally_toggle_menu_totals(CommandRecord* record);
// Registers "Display Tally" and the menu totals with the window layer.
void tally_register_commands();
