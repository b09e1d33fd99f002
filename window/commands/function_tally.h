// The function-use tally: how often each command of the command table runs,
// kept across runs in "<short name>.tly" in the preference "home path".
//
// The tally runs only when the preference "function tally" is on; otherwise
// no counter buffer exists, nothing is counted and nothing is written.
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

// Makes the counter buffer (one counter per command-table row) when the
// tally is switched on; without it the tally stays disabled. Returns 0.
int fun_tally_init();
// Drops the counter buffer (after the tally file was written).
void fun_tally_free();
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
// Merges this run's counts into the tally file. 0, or -1 when it could not
// be written (the old file is left as it was).
int update_function_tally_file();

// The records of a tally file (missing file: none); lines that are not
// tally lines are skipped.
std::vector<TallyRecord> tally_read_file(const char* path);
// One line of the file, "%-8d %-30s %-8d %-14s %-8d\n".
std::string tally_format_line(const TallyRecord& record);
