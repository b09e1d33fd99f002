// What the experiment report tests share: an experiment of gels with its
// file item in front (the command context answers with it), the report
// services on a headless screen with only the "PDF file" printer, alerts
// recorded, the user's preference files in a folder of the test, and the
// steps that answer a report's options panel while it runs.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "foundation/small_memory.h"
#include "panels/text_fields.h"
#include "platform/dialogs.h"
#include "platform/printing.h"
#include "quantities/tests/quantity_experiment.h"
#include "reports/printers.h"
#include "reports/report.h"
#include "reports/report_cells.h"
#include "reports/reports_install.h"
#include "reports/experiment_reports/experiment_report.h"
#include "reports/tests/report_fixture.h"
#include "shell/config_files.h"
#include "shell/context_check.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "shell/text_inputs.h"
#include "testing/alert_steps.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace exptest {

struct Context : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
  bool mHasMaster(MatchSet* m) override { return m && m->m_master; }
  int mTreeLevel(MatchSet* m) override { return m ? m->m_treelevel : 0; }
};

// A report whose options panel the test can reach while it runs.
template <class Report>
class Spied : public Report {
 public:
  using Report::Report;
  ExperimentReportPanel* panel = nullptr;
  int dialogs = 0;
  int result = 1;  // of the last options dialog

  int mRunOptionsDialog() override { return result = Report::mRunOptionsDialog(); }

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override {
    std::unique_ptr<ExperimentReportPanel> p = Report::mMakeOptionsPanel();
    panel = p.get();
    ++dialogs;
    return p;
  }
};

inline bool have_poppler() {
  return std::system("command -v pdfinfo >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") == 0;
}

inline int pdf_pages(const std::string& pdf) {
  const std::string info = command_output("pdfinfo '" + pdf + "'");
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

inline std::string pdf_text(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  return command_output("pdftotext -layout -f " + p + " -l " + p + " '" + pdf + "' -");
}

// The texts of the text cells of the report's current page shown in its
// current mode, in the order they were added.
inline std::vector<std::string> shown_texts(CReport* r) {
  std::vector<std::string> out;
  CReportPage* page = r->mCurrentPage();
  if (!page) return out;
  for (const auto& cell : page->m_cells)
    if (auto* text = dynamic_cast<CReportTextCell*>(cell.get()); text && text->mIsShown()) out.push_back(text->m_text);
  return out;
}

class ExperimentReportTest : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    QuantityExperimentTest::SetUp();
    textfield_install_hooks();
    reports_install_services();
    app_set_commands(&commands);
    app_set_shell(&shell);
    printer_set_dialogs(&dialogs);
    plat::clearDialogScript();
    plat::overridePrinters({});
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
    printer_selection().settings.resolution = kTestResolution;
    ctx_set_workset_services(&context);
    ctx_set_experiment_services(&context);
    // The preference files go to the test's folder; the texts come back.
    saved_paths_ = install_paths();
    install_paths().user_folder = dir.mkdir("user");
    install_paths().shared_folder.clear();
    ApplicationPrefs& app = user_preferences().app;
    saved_researcher_ = app.researcher_name ? app.researcher_name : "";
    saved_institution_ = app.inst_name ? app.inst_name : "";
    set_preferences("", "");
  }
  void TearDown() override {
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    reports_reset();
    if (set_) set_->m_item = nullptr;
    ctx_reset();
    set_preferences(saved_researcher_, saved_institution_);
    install_paths() = saved_paths_;
    app_flags_clear(APP_CFR_MODE | APP_DEVELOPER);
    app_set_commands(nullptr);
    app_set_shell(nullptr);
    plat::clearPrinterOverride();
    plat::clearDialogScript();
    QuantityExperimentTest::TearDown();
  }
  static constexpr int kTestResolution = 150;

  static void set_preferences(const std::string& researcher, const std::string& institution) {
    ApplicationPrefs& app = user_preferences().app;
    str_dup_replace(&app.researcher_name, researcher, "test");
    str_dup_replace(&app.inst_name, institution, "test");
  }
  static std::string researcher_preference() {
    const char* t = user_preferences().app.researcher_name;
    return t ? t : "";
  }
  std::string user_preference_file() const { return install_paths().user_folder + "/" + prefs_user_file_name(); }

  // An experiment of gels in front, its file item named "liver".
  MatchSet& experiment(int members, int spots) {
    MatchSet& set = make(members, spots);
    set.m_item = &item;
    context.set = &set;
    return set;
  }
  static bool changed(const MatchSet& set) { return (set.m_flags & MSET_CHANGED) != 0; }

  // ---- the options panel while it runs ----
  // Runs the step once the panel's modal run takes events.
  static void when_running(std::function<void()> step) { atest::once_running(std::move(step)); }
  // Runs the step once the report's next options panel runs and takes
  // events (its opening steps are over: what the step puts into its
  // fields is not shown over again).
  template <class Report>
  static void when_panel_runs(Report* report, std::function<void()> step) {
    const int next = report->dialogs + 1;
    atest::when(
        [report, next] {
          return report->dialogs == next && report->panel->mRunningModally() && gfx_cursor_depth() > 0 &&
                 atest::top_panel() == report->panel->mGetRecord();
        },
        std::move(step));
  }
  // Clicks a control of the panel in front, as the user does: where the
  // control is once the inputs before were handled.
  static void click(int32_t ident) {
    plat::headless::call([ident] {
      const plat::Point at = atest::middle_of(ident);
      plat::headless::move(at);
      plat::headless::click(at);
    });
  }
  // What these queue the run handles in order once the step is over; it
  // updates the controls between two events, so a check box set here
  // counts only as the step's last one.
  // The text put into an input and entered (Return or leaving the field).
  static void type(CPanel* panel, int32_t ident, const std::string& text) {
    shell_input_show(panel, ident, text.c_str());
    push(panel, CE_TEXT_COMMIT, ident);
  }
  // The text put into an input and left there, not entered.
  static void type_only(CPanel* panel, int32_t ident, const std::string& text) {
    shell_input_show(panel, ident, text.c_str());
  }
  // A check box or radio set as a click sets it, and its event.
  static void toggle(CPanel* panel, int32_t ident) {
    panel->mSetChecked(ident, !panel->mIsChecked(ident));
    push(panel, CE_ACTION, ident);
  }
  // A control's event (a button pressed).
  static void queue(CPanel* panel, int32_t ident) { push(panel, CE_ACTION, ident); }
  // The event queued for the run, which takes it at its next input: the
  // pointer moves onto the control.
  static void push(CPanel* panel, int32_t kind, int32_t ident) {
    panel_push_event(panel->mGetRecord(), kind, nullptr, 0, ident, 0);
    wake(ident);
  }
  // The pointer moved onto the control, so the run takes what was queued.
  static void wake(int32_t ident) { plat::headless::move(atest::middle_of(ident)); }

  // Exports the report with commas; the rows as Python's csv reads them
  // (none, the reason in why, without Python).
  static std::vector<std::vector<std::string>> exported_rows(CReport* r, const std::string& path, std::string* why) {
    EXPECT_TRUE(rtest::export_to(r, path, kExportComma)) << path;
    return rtest::python_rows("comma", read_file_text(path), why);
  }

  Context context;
  wtest::FakeCommands commands;
  wtest::FakeShell shell;
  rtest::ScriptedPrinterDialogs dialogs;
  TempDir dir{"experiment-reports"};
  qtest::ExperimentFileItem item{dir.root()};

 private:
  InstallPaths saved_paths_;
  std::string saved_researcher_, saved_institution_;
};

}  // namespace exptest
