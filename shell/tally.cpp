#include "shell/tally.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "shell/questions.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"

namespace {

constexpr int32_t kCmdDisplayTally = 107;
constexpr int32_t kCmdMenuTotals = 122;

}  // namespace

std::vector<std::string> tally_display_lines() {
  std::vector<TallyRecord> records = tally_merged_records(true);
  std::stable_sort(records.begin(), records.end(), [](const TallyRecord& a, const TallyRecord& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.code < b.code;
  });
  std::vector<std::string> lines;
  char line[160];
  for (const TallyRecord& r : records) {
    std::snprintf(line, sizeof line, "%-30s (%5d)  %5d  %14s  %5d\n", r.name.c_str(), r.code, r.total,
                  r.date.c_str(), r.last_count);
    lines.push_back(line);
  }
  return lines;
}

int dump_function_tally_file(CommandRecord*) {
  if (!fun_tally_enabled()) {
    app_commands().mAlert(ALERT_ALERT, TALLY_DISABLED_TEXT, nullptr, nullptr);
    return 0;
  }
  // Until the panel toolkit gives the report its own panel, the lines are
  // shown in an information alert.
  std::string text;
  for (const std::string& line : tally_display_lines()) text += line;
  app_commands().mAlert(ALERT_INFO, "Function Tally", text.c_str(), nullptr);
  return 0;
}

int tally_toggle_menu_totals(CommandRecord*) {
  tally_set_menu_totals(shell_ask_yes_no("Show tally totals on menu?", nullptr));
  app_commands().mRefreshMenuStates();
  return 0;
}

void tally_register_commands() {
  skel_add_command_handler({kCmdDisplayTally, &dump_function_tally_file, CFR_EVERYBODY});
  skel_add_command_handler({kCmdMenuTotals, &tally_toggle_menu_totals, CFR_EVERYBODY});
}
