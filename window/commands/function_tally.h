// The function-use tally: how often each command of the command table runs,
// kept across runs in "<short name>.tly" in the preference "home path".
//
// The start-up makes no counter buffer, so the tally stays disabled: nothing
// is counted and nothing is written, unless counting was asked for before
// the start (fun_tally_request_counting).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One line of the tally file.
struct TallyRecord {
  int32_t code = 0;
  std::string name;  // at most 30 characters
  int32_t total = 0;
  std::string date;  // yyyymmddhhmmss
  int32_t last_count = 0;
};

// Makes the counter buffer (one counter per command-table row) when counting
// was asked for; without it the tally stays disabled. Returns 0.
int fun_tally_init();
// Asks the next fun_tally_init for the counter buffer (developers, tests);
// kept until asked otherwise.
void fun_tally_request_counting(bool on);
// Drops the counter buffer (after the tally file was written).
void fun_tally_free();
// Back to a fresh process: no buffer, no counting asked for.
void fun_tally_reset();
bool fun_tally_enabled();
// Counts one use of a command-table row.
void fun_tally_incr(int index);
// The run count of a code while the tally runs and the menu totals are on;
// -1 otherwise or for a code without a row.
int tally_count_for_code(int32_t code);
void tally_set_menu_totals(bool on);

// "%s.tly" in the preference "home path" (the current directory when it is
// not set).
std::string tally_file_path();
// The records of the tally file merged with this run's counts (for display:
// a code not run in the earlier run keeps its date), in file order.
std::vector<TallyRecord> tally_merged_records(bool for_display);
// Merges this run's counts into the tally file. 0, or -1 when it could not
// be written (the old file is left as it was).
int update_function_tally_file();

// The records of a tally file (missing file: none); lines that are not
// tally lines are skipped.
std::vector<TallyRecord> tally_read_file(const char* path);
// One line of the file, "%-8d %-30s %-8d %-14s %-8d\n".
std::string tally_format_line(const TallyRecord& record);
