/*
 * Turns the recorded function counts into a text report and offers it on screen, as a saved file,
 * and as totals in the menus. The panel and the print-out each call tally_display_lines, which
 * fetches, sorts and formats the records again, so printing does not reuse the text on screen. The
 * two command handlers take no data from their record, and tally_register_commands ties them to
 * their command codes.
 */
#include "shell/tally.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "foundation/file_utils.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "window/commands/replaced_file.h"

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
  // Records with the same name are ordered by code; a stable sort keeps those equal in both in the
  // order they came.
  std::stable_sort(records.begin(), records.end(), [](const TallyRecord& a, const TallyRecord& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.code < b.code;
  });
  std::vector<std::string> lines;
  // While each value fits its field width a line is 68 characters long, which fits the panel's 72
  // columns.
  char line[160];
  for (const TallyRecord& r : records) {
    std::snprintf(line, sizeof line, "%-30s (%5d)  %5d  %14s  %5d\n", r.name.c_str(), r.code, r.total,
                  r.date.c_str(), r.last_count);
    lines.push_back(line);
  }
  return lines;
}

namespace {

enum : int32_t { kTallyLines = 101, kTallyPrint = 102, kTallyDone = 103 };
constexpr int kTallyRows = 20, kTallyColumns = 72;

// The report's lines in a modal panel with Print and Done.
class TallyReportPanel : public CPanel {
 public:
  explicit TallyReportPanel(std::string text) : text_(std::move(text)) {}
  void mBuildControls() override {
    PanelBuilder root(this);
    root.mAddTextList(kTallyLines, ROW_NEW, &text_, kTallyRows, kTallyColumns);
    root.mAddButton(kTallyPrint, ROW_NEW, "Print", kTallyPrint);
    root.mAddDoneButton(kTallyDone, ROW_SAME, kTallyPrint, 0);
    mSetCancelControl(kTallyDone);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    // Print ends the modal run whatever tally_print_report returns, so cancelling its save dialog
    // closes the panel too.
    if (event.ident == kTallyPrint) {
      tally_print_report();
      return PANEL_END_MODAL;
    }
    return event.ident == kTallyDone ? PANEL_END_MODAL : PANEL_GO_ON;
  }

 private:
  std::string text_;
};

}  // namespace

int tally_print_report() {
  plat::SaveFileRequest request;
  request.title = "Tally Report";
  request.filters = {{"Reports", "*.rep"}};
  request.fileName = TALLY_REPORT_FILE;
  plat::DialogAnswer a = plat::dialogs().saveFile(request);
  // Cancelling, or an answer without a name, returns before any file is opened and without an
  // alert.
  if (!a.ok || a.names.empty()) return 1;
  std::string path = path_join(a.directory, a.names.front());
  ReplacedFile f(path);
  bool ok = static_cast<bool>(f);
  for (const std::string& line : tally_display_lines())
    if (ok) ok = std::fputs(line.c_str(), f.get()) >= 0;
  // After a failed open or write the && skips commit; these failures and a failed commit share the
  // alert below.
  if (ok && f.commit() == 0) {
    app_commands().mAlert(ALERT_INFO, "Tally report written to", path.c_str(), nullptr);
    return 0;
  }
  app_commands().mAlert(ALERT_ALERT, "Unable to write file", path.c_str(), nullptr);
  return -1;
}

int dump_function_tally_file(CommandRecord*) {
  if (!fun_tally_enabled()) {
    app_commands().mAlert(ALERT_ALERT, TALLY_DISABLED_TEXT, nullptr, nullptr);
    return 0;
  }
  std::string text;
  for (const std::string& line : tally_display_lines()) text += line;
  TallyReportPanel panel(text);
  panel.mSetTitle("Function Tally");
  panel.mRunModal(0);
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
