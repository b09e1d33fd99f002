#include "window/commands/function_tally.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/text_utils.h"
#include "platform/stdio_file.h"
#include "window/commands/command_table.h"
#include "window/commands/replaced_file.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/startup/module_state.h"

namespace {

// The tally of this run: whether it is kept, the count of each table row and
// whether menus show the counts.
struct TallyState {
  std::vector<int32_t> counts;
  bool enabled = false;
  bool menu_totals = false;
  bool counting_requested = false;
};
TallyState g_tally;

constexpr size_t kNameSize = 30;
constexpr size_t kLineSize = 80;

// The text of a column, without its trailing blanks and control characters.
std::string column(const std::string& line, size_t first, size_t width) {
  if (line.size() <= first) return {};
  std::string s = line.substr(first, width);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// A whole number of a column; false when the column holds none.
bool parse_column_int(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

std::string short_name() {
  return str_lower(app_commands().mProductName());
}

}  // namespace

int fun_tally_init() {
  g_tally.counts.clear();
  // The program's start-up makes no counter buffer: the tally counts only
  // when a developer asked for it.
  g_tally.enabled = g_tally.counting_requested;
  if (g_tally.enabled) g_tally.counts.assign(static_cast<size_t>(std::max(fun_table_count(), 0)), 0);
  return 0;
}

void fun_tally_free() {
  bool requested = g_tally.counting_requested;
  reset_module_state(g_tally);
  g_tally.counting_requested = requested;
}

void fun_tally_reset() { reset_module_state(g_tally); }

void fun_tally_request_counting(bool on) { g_tally.counting_requested = on; }

bool fun_tally_enabled() { return g_tally.enabled; }

void fun_tally_incr(int index) {
  if (!g_tally.enabled) return;
  if (index < 0 || index >= static_cast<int>(g_tally.counts.size())) {
    dbg_printf("fun_tally_incr(): idx out of range %d %d\n", index,
               static_cast<int>(g_tally.counts.size()));
    return;
  }
  ++g_tally.counts[static_cast<size_t>(index)];
}

int tally_count_for_code(int32_t code) {
  if (!g_tally.enabled || !g_tally.menu_totals) return -1;
  int index = fun_table_index(code);
  if (index < 0 || index >= static_cast<int>(g_tally.counts.size())) return -1;
  return g_tally.counts[static_cast<size_t>(index)];
}

void tally_set_menu_totals(bool on) { g_tally.menu_totals = on; }

std::string tally_file_path() {
  return skel_config_path("home path", short_name() + ".tly");
}

std::vector<TallyRecord> tally_read_file(const char* path) {
  std::vector<TallyRecord> out;
  plat::StdioFile file = path ? plat::openStdio(path, "r") : nullptr;
  if (!file) return out;
  std::FILE* f = file.get();
  char buffer[kLineSize + 2];
  while (std::fgets(buffer, sizeof buffer, f)) {
    std::string line = buffer;
    // A longer line is read on in pieces; only its first piece counts.
    if (!line.empty() && line.back() != '\n') {
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    // The columns are read as wide as they are written, so that a name of
    // 30 characters and the 14-character date survive a rewrite whole.
    TallyRecord r;
    if (!parse_column_int(column(line, 0, 8), &r.code)) continue;
    r.name = column(line, 9, kNameSize);
    parse_column_int(column(line, 40, 8), &r.total);
    r.date = column(line, 49, 14);
    parse_column_int(column(line, 64, 8), &r.last_count);
    out.push_back(r);
  }
  return out;
}

std::string tally_format_line(const TallyRecord& r) {
  char line[160];
  std::snprintf(line, sizeof line, "%-8d %-30s %-8d %-14s %-8d\n", r.code,
                r.name.substr(0, kNameSize).c_str(), r.total, r.date.substr(0, 14).c_str(),
                r.last_count);
  return line;
}

std::vector<TallyRecord> tally_merged_records(bool for_display) {
  std::string now = tm_format_now(TM_DATE_COMPACT);
  std::vector<TallyRecord> records = tally_read_file(tally_file_path().c_str());
  for (size_t i = 0; i < g_tally.counts.size(); ++i) {
    int32_t count = g_tally.counts[i];
    if (count == 0) continue;
    const FunctionTableEntry* row = fun_table_row(static_cast<int>(i));
    if (!row) continue;
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const TallyRecord& r) { return r.code == row->code; });
    if (found != records.end()) {
      // What is shown keeps the date of a code the earlier run did not use.
      if (!for_display || found->last_count != 0) found->date = now;
      found->total += found->last_count;
      found->last_count = count;
      continue;
    }
    TallyRecord r;
    r.code = row->code;
    const char* label = fun_menu_text(row->code);
    r.name = std::string(label ? label : "unknown").substr(0, kNameSize);
    r.date = now;
    r.last_count = count;
    records.push_back(r);
  }
  return records;
}

int update_function_tally_file() {
  if (!g_tally.enabled) return 0;
  std::string path = tally_file_path();
  std::vector<TallyRecord> records = tally_merged_records(false);
  std::stable_sort(records.begin(), records.end(),
                   [](const TallyRecord& a, const TallyRecord& b) { return a.code < b.code; });

  // The new file replaces the old one only when all of it is written, so a
  // full disk keeps the counts of the earlier runs.
  ReplacedFile f(path);
  if (!f) {
    dbg_printf("Unable to create tally file <%s>\n", path.c_str());
    return -1;
  }
  bool ok = true;
  for (const TallyRecord& r : records) {
    std::string line = tally_format_line(r);
    if (std::fputs(line.c_str(), f.get()) == EOF) ok = false;
  }
  if (!ok) {
    f.abort();
    dbg_printf("Unable to create tally file <%s>\n", path.c_str());
    return -1;
  }
  if (f.commit() != 0) {
    dbg_printf("Unable to create tally file <%s>\n", path.c_str());
    return -1;
  }
  return 0;
}
