// What every experiment report shares, on a small report of its own made
// the way the reports are: the header texts taken from the experiment or
// the preferences and shown in the options panel, what Done stores and
// what Cancel keeps, the preference file written once when the panel
// closes, the header and footer rows on paper and in the export but not on
// the screen, and "Reformat Report".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "reports/experiment_reports/tests/experiment_report_fixture.h"
#include "testing/file_text.h"
#include "workset/items/item_flags.h"

namespace {

// The ids link the controls made in mBuildControls to the switch bound in the constructor and to
// the clicks and events the tests send.
enum : int32_t { NOTES_ID_SWITCH = 109, NOTES_ID_DONE = 110, NOTES_ID_CANCEL = 111, NOTES_ID_HELP = 112 };
constexpr int32_t kNotesHelpTopic = 64000;

// The header texts are the base part, so they can be filled or handed on alone, as the report's
// constructor and mApplyTexts do, without touching the switch or the style.
struct NotesOptions : ExperimentReportTexts {
  bool notes = true;
  ExperimentReportStyle style;
};

class NotesPanel : public ExperimentReportPanel {
 public:
  // The panel works on its own copy of the options, and the check box is bound to the switch in
  // that copy. What the user changes therefore reaches the report only through mApplyOptions. The
  // bound address lies within this object, so the panel has to stay where it was made.
  NotesPanel(MatchSet* experiment, const NotesOptions& options)
      : ExperimentReportPanel(experiment, kNotesHelpTopic), m_options(options) {
    mAddSwitch(NOTES_ID_SWITCH, &m_options.notes);
  }
  ExperimentReportTexts& mTexts() override { return m_options; }
  void mBuildControls() override {
    PanelBuilder root(this);
    mBuildHeaderControls(root);
    root.mAddCheckBox(NOTES_ID_SWITCH, ROW_NEW, "Notes", 0);
    mBuildButtons(root, NOTES_ID_DONE, NOTES_ID_CANCEL, NOTES_ID_HELP);
  }
  NotesOptions m_options;
};

// One body cell that says whether the switch is on.
class NotesReport : public ExperimentReport {
 public:
  explicit NotesReport(MatchSet* experiment)
      : ExperimentReport(experiment, kCmdMemberReport, "Notes - ", REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION) {
    // Assigning through the base reference replaces only the header texts. The switch stays on and
    // the style keeps its defaults.
    static_cast<ExperimentReportTexts&>(m_options) = experiment_report_initial_texts(*experiment);
  }
  // Lays out the rows from top to bottom, title rows, one body row, footer row, and a single body
  // column. mBuildCells then places its text by body row 0 and body column 0, so the two have to
  // agree.
  void mLayout(vgc* g) override {
    const int32_t height = mHeaderRowHeight(g);
    mAddTitleRows(height);
    mAddBodyRows(height, 1, REPORT_SHOWN_EVERYWHERE);
    mAddBodyColumns(200, 1, REPORT_SHOWN_EVERYWHERE);
    mAddFooterRow(height);
  }
  // The order of adding matters to the tests, since shown_texts returns the cells in that order:
  // title and researcher, heading, body text, then the footer.
  void mBuildCells(vgc* g) override {
    mBeginCells(g);
    mAddTitleCells(g, REPORT_AUTO_INDEX);
    mAddHeadingCell(g, "Notes", REPORT_CELL_CENTRED, REPORT_AUTO_INDEX);
    // The switch is read when the cells are built, so the text follows the options as last
    // applied: "noted" when on, "plain" when off.
    mAddTextCell(g,
                 report_cell_desc(mCellRect(REPORT_BODY_ROWS, 0, REPORT_BODY_COLUMNS, 0), m_options.notes ? "noted" : "plain",
                           mStyle().bodyFont, mStyle().bodyTextColour, mStyle().bodyFill,
                           REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER),
                 REPORT_AUTO_INDEX);
    mAddFooterCells(g);
  }
  NotesOptions m_options;
  // When set, the next mApplyOptions throws with this text, which lets a test make the report fail
  // after Done.
  const char* failure = nullptr;

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override {
    return std::make_unique<NotesPanel>(mExperiment(), m_options);
  }
  void mApplyOptions(ExperimentReportPanel& panel) override {
    // Thrown before the options are copied, so a failure leaves the report with its former texts
    // and switch.
    if (failure) throw CTLException(failure);
    // The cast relies on mMakeOptionsPanel making a NotesPanel. Spied only records the pointer and
    // passes the same panel on.
    m_options = static_cast<NotesPanel&>(panel).m_options;
    mApplyTexts(m_options, m_options.style);
  }
};

using Notes = exptest::Spied<NotesReport>;

class ExperimentReportPattern : public exptest::ExperimentReportTest {
 protected:
  // The report opened, its panel answered by the step.
  Notes* open_notes(MatchSet& set, std::function<void(Notes*)> answer) {
    // The answer is registered first because mOpen runs the panel and returns only when it is
    // closed. For the same reason the answers may capture the caller's local variables by
    // reference.
    auto* report = new Notes(&set);
    when_panel_runs(report, [report, answer] { answer(report); });
    CReport* opened = CReport::mOpen(report);
    settle();
    return static_cast<Notes*>(opened);
  }
  // The panel answered with Done as it stands.
  Notes* open_done(MatchSet& set) {
    return open_notes(set, [](Notes*) { click(NOTES_ID_DONE); });
  }
  // Reads the texts the panel holds, so it is only of use while the panel exists, within a step.
  // An id other than the three named gives the institution.
  static std::string field(const Notes* r, int32_t ident) {
    const ExperimentReportPanel* p = r->panel;
    switch (ident) {
      case EXPREP_ID_EXPERIMENT: return p->m_nameText;
      case EXPREP_ID_TITLE: return p->m_titleText;
      case EXPREP_ID_RESEARCHER: return p->m_researcherText;
      default: return p->m_institutionText;
    }
  }
};

// ---- the header texts ----

TEST_F(ExperimentReportPattern, TheHeaderTextsComeFromTheExperimentOrThePreferences) {
  const struct {
    const char* name;
    const char* researcher;
    const char* institution;
    const char* preferredResearcher;
    const char* preferredInstitution;
    // The two parts are joined by "; " only when both are there. One alone stands without a
    // separator, and none gives an empty line.
    const char* line;  // the researcher line
  } cases[] = {
      {"nothing anywhere", "", "", "", "", ""},
      {"the preference in place of an empty researcher", "", "", "Ana Ruiz", "", "Ana Ruiz"},
      {"the institution alone", "", "Tovalin Laboratories", "", "", "Tovalin Laboratories"},
      {"both", "Ana Ruiz", "", "", "Tovalin Laboratories", "Ana Ruiz; Tovalin Laboratories"},
      {"the experiment's before the preferences", "Ana Ruiz", "Serum Lab", "Ben Ode", "Tovalin Laboratories",
       "Ana Ruiz; Serum Lab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSet& set = experiment(2, 5);
    set.m_researcher = c.researcher;
    set.m_institution = c.institution;
    // Both the experiment's texts and the preferences have to be in place before open_notes, since
    // the report's constructor takes its initial texts from them.
    set_preferences(c.preferredResearcher, c.preferredInstitution);
    std::string shownResearcher, shownInstitution, shownName;
    Notes* r = open_notes(set, [&](Notes* report) {
      shownName = field(report, EXPREP_ID_EXPERIMENT);
      shownResearcher = field(report, EXPREP_ID_RESEARCHER);
      shownInstitution = field(report, EXPREP_ID_INSTITUTION);
      click(NOTES_ID_DONE);
    });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(shownName, "liver");
    // Each text falls back on its own. In the case "both" the researcher comes from the experiment
    // and the institution from the preferences, which gives "Ana Ruiz; Tovalin Laboratories".
    const std::string researcher = *c.researcher ? c.researcher : c.preferredResearcher;
    const std::string institution = *c.institution ? c.institution : c.preferredInstitution;
    EXPECT_EQ(shownResearcher, researcher);
    EXPECT_EQ(shownInstitution, institution);
    EXPECT_EQ(r->mResearcherLine(), c.line);
    // Done wrote what the fields showed into the experiment.
    EXPECT_EQ(set.m_researcher, researcher);
    EXPECT_EQ(set.m_institution, institution);
    EXPECT_EQ(r->mGetTitle(), "Notes - liver");
    EXPECT_EQ(r->mFooterName(), "liver");
    delete r;
  }
}

TEST_F(ExperimentReportPattern, WithoutTitleAndResearcherTheHeadingIsTheFirstRowOnPaper) {
  MatchSet& set = experiment(2, 5);
  Notes* r = open_done(set);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mTitleLine(), "");
  EXPECT_EQ(r->mResearcherLine(), "");
  std::string why;
  const auto rows = exported_rows(r, dir.path("plain.csv"), &why);
  if (rows.empty()) GTEST_SKIP() << why;
  ASSERT_GE(rows.size(), 3u);
  // The title and researcher rows leave no empty lines in the export: with neither text the
  // heading comes first, then "noted", then the footer.
  EXPECT_EQ(rows[0], std::vector<std::string>{"Notes"});
  EXPECT_EQ(rows.back().at(1), "liver");
}

TEST_F(ExperimentReportPattern, TitleResearcherHeadingAndFooterAreOnPaperAndInTheExportNotOnTheScreen) {
  MatchSet& set = experiment(2, 5);
  set.m_report_title = "Serum proteins, week 3";
  set.m_researcher = "Ana Ruiz";
  set.m_institution = "Tovalin Laboratories";
  Notes* r = open_done(set);
  ASSERT_NE(r, nullptr);
  // On the screen only the body cell shows, although title, researcher and institution are all
  // set.
  EXPECT_EQ(exptest::shown_texts(r), std::vector<std::string>{"noted"});
  {
    ReportModeScope preview(r, REPORT_MODE_PREVIEW);
    ASSERT_EQ(r->mFormat(), 0);
    r->mGoToPage(1);
    const std::vector<std::string> paper = exptest::shown_texts(r);
    // Seven texts: title, researcher line, heading and body, then the footer's three cells at 4 to
    // 6. The footer's first cell is not compared, here or in the export.
    ASSERT_EQ(paper.size(), 7u) << testing::PrintToString(paper);
    EXPECT_EQ(std::vector<std::string>(paper.begin(), paper.begin() + 4),
              (std::vector<std::string>{"Serum proteins, week 3", "Ana Ruiz; Tovalin Laboratories", "Notes", "noted"}));
    EXPECT_EQ(paper[5], "liver");
    EXPECT_EQ(paper[6], "page 1 of 1");
  }
  std::string why;
  const auto rows = exported_rows(r, dir.path("titled.csv"), &why);
  if (rows.empty()) GTEST_SKIP() << why;
  // The empty row under the heading holds no cell: no line.
  ASSERT_EQ(rows.size(), 5u) << testing::PrintToString(rows);
  EXPECT_EQ(rows[0], std::vector<std::string>{"Serum proteins, week 3"});
  EXPECT_EQ(rows[1], std::vector<std::string>{"Ana Ruiz; Tovalin Laboratories"});
  EXPECT_EQ(rows[2], std::vector<std::string>{"Notes"});
  EXPECT_EQ(rows[3], std::vector<std::string>{"noted"});
  ASSERT_EQ(rows[4].size(), 3u);
  EXPECT_EQ(rows[4][1], "liver");
  EXPECT_EQ(rows[4][2], "page 1 of 1");
}

// ---- Done, Cancel and the preferences ----

TEST_F(ExperimentReportPattern, DoneMarksTheExperimentChangedOnlyWhenATextChanged) {
  MatchSet& set = experiment(2, 5);
  set.m_report_title = "Week 3";
  set.m_researcher = "Ana Ruiz";
  set.m_institution = "Serum Lab";
  // The flag has to start clear, or the check after the first Done would say nothing about what
  // Done did.
  ASSERT_FALSE(changed(set));
  delete open_done(set);
  EXPECT_FALSE(changed(set));
  EXPECT_FALSE(std::filesystem::exists(user_preference_file())) << "nothing typed, nothing written";

  // Type queues its commit before the Done event, and the panel takes them in that order, so the
  // title is entered by the time the panel closes.
  Notes* r = open_notes(set, [](Notes* report) {
    type(report->panel, EXPREP_ID_TITLE, "Week 4");
    queue(report->panel, NOTES_ID_DONE);
  });
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(changed(set));
  EXPECT_EQ(set.m_report_title, "Week 4");
  EXPECT_EQ(r->mTitleLine(), "Week 4");
}

TEST_F(ExperimentReportPattern, ASignedOrReadOnlyExperimentKeepsItsTextsAndTheReportShowsTheTyped) {
  const struct {
    const char* name;
    uint32_t flags;
  } cases[] = {{"signed", WS_CFR_SIGNED}, {"read-only", WS_READONLY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MatchSet& set = experiment(2, 5);
    set.m_researcher = "Ana Ruiz";
    // The flags are set on the file item, which the fixture shares between the cases. They are
    // cleared at the end of each so that the next starts with its own flag only.
    item.mSetFlagWord(c.flags);
    Notes* r = open_notes(set, [](Notes* report) {
      type(report->panel, EXPREP_ID_RESEARCHER, "Ben Ode");
      type(report->panel, EXPREP_ID_TITLE, "Signed copy");
      queue(report->panel, NOTES_ID_DONE);
    });
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(changed(set));
    EXPECT_EQ(set.m_researcher, "Ana Ruiz");
    EXPECT_EQ(set.m_report_title, "");
    // The report takes its texts from the panel's options, not from the experiment, so it shows
    // what was typed even though the experiment refused it.
    EXPECT_EQ(r->mTitleLine(), "Signed copy");
    EXPECT_EQ(r->mResearcherLine(), "Ben Ode");
    // The preference is the user's, not the experiment's: it follows.
    EXPECT_EQ(researcher_preference(), "Ben Ode");
    delete r;
    item.mSetFlagWord(0);
  }
}

TEST_F(ExperimentReportPattern, CancelKeepsTheTypedPreferenceWrittenOnceButNotTheExperimentsText) {
  MatchSet& set = experiment(2, 5);
  set.m_researcher = "Ana Ruiz";
  CPanel* panel = nullptr;
  // Starts as true so that the test fails if the inner step never runs, instead of passing on a
  // value nobody set.
  bool writtenWhileOpen = true;
  auto* report = new Notes(&set);
  when_panel_runs(report, [&] {
    panel = report->panel;
    type(panel, EXPREP_ID_RESEARCHER, "Ben Ode");
    type(panel, EXPREP_ID_INSTITUTION, "Serum Lab");
    // The preference changes only when the run handles the commit, so a second step waits for it.
    // Only then does a look at the file show that the preference has changed while the file is not
    // yet written.
    atest::when([] { return researcher_preference() == "Ben Ode"; },
                [&] {
                  writtenWhileOpen = std::filesystem::exists(user_preference_file());
                  queue(panel, NOTES_ID_CANCEL);
                });
  });
  // Cancel on the first panel means the report is not opened: the result is null and the list of
  // open reports stays empty.
  EXPECT_EQ(CReport::mOpen(report), nullptr);
  EXPECT_FALSE(writtenWhileOpen) << "the file waits until the panel closes";
  EXPECT_EQ(set.m_researcher, "Ana Ruiz");
  EXPECT_FALSE(changed(set));
  EXPECT_EQ(researcher_preference(), "Ben Ode");
  const std::string file = read_file_text(user_preference_file());
  EXPECT_NE(file.find("researcher name = Ben Ode"), std::string::npos) << file;
  EXPECT_NE(file.find("inst name = Serum Lab"), std::string::npos) << file;
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

TEST_F(ExperimentReportPattern, ALongTitleIsCutTo59AndTextTypedButNotEnteredIsKept) {
  MatchSet& set = experiment(2, 5);
  set.m_report_title = std::string(80, 'T');
  std::string shown;
  Notes* r = open_notes(set, [&](Notes* report) {
    // Read before anything is typed, so it holds the experiment's title as the panel first showed
    // it: 59 of the 80 letters.
    shown = field(report, EXPREP_ID_TITLE);
    // Typed, then a click on the check box before Return.
    type_only(report->panel, EXPREP_ID_TITLE, "Typed, not entered");
    toggle(report->panel, NOTES_ID_SWITCH);
    queue(report->panel, NOTES_ID_DONE);
  });
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(shown, std::string(59, 'T'));
  // No commit event was sent for the title, yet Done takes the text standing in the field, for the
  // report and for the experiment alike.
  EXPECT_EQ(r->mTitleLine(), "Typed, not entered");
  EXPECT_EQ(set.m_report_title, "Typed, not entered");
  EXPECT_FALSE(r->m_options.notes);
}

// ---- Reformat Report ----

TEST_F(ExperimentReportPattern, ReformatAppliesOnDoneAndCancelOrAFailureLeavesTheReport) {
  MatchSet& set = experiment(2, 5);
  Notes* r = open_done(set);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->m_options.notes);

  // Waits for the report's second dialog, the first having been answered on opening. The step has
  // to be in place before mReformat, which runs the panel before it returns.
  when_panel_runs(r, [r] {
    toggle(r->panel, NOTES_ID_SWITCH);
    queue(r->panel, NOTES_ID_CANCEL);
  });
  r->mReformat();
  EXPECT_EQ(r->result, EXPREP_RESULT_CANCEL);
  // The check box changed only the panel's copy, which Cancel drops, so the report's switch is
  // still on.
  EXPECT_TRUE(r->m_options.notes);

  when_panel_runs(r, [r] {
    type(r->panel, EXPREP_ID_TITLE, "Second look");
    queue(r->panel, NOTES_ID_DONE);
  });
  r->mReformat();
  EXPECT_EQ(r->result, EXPREP_RESULT_DONE);
  EXPECT_EQ(r->mTitleLine(), "Second look");

  r->failure = "The notes are gone.";
  // Alerts from earlier steps are dropped, so the single one counted below belongs to this
  // failure.
  commands.alerts.clear();
  when_panel_runs(r, [r] {
    type(r->panel, EXPREP_ID_TITLE, "Third look");
    queue(r->panel, NOTES_ID_DONE);
  });
  r->mReformat();
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, kUnableToPrintReport);
  EXPECT_EQ(commands.alerts[0].detail, "The notes are gone.");
  // The exception came before the options were copied, so "Third look" never reached the report.
  // It stays open with the texts of the last reformat that worked.
  EXPECT_EQ(r->mTitleLine(), "Second look");
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  // One dialog on opening and one for each of the three reformats, so the failure did not bring
  // the panel up again.
  EXPECT_EQ(r->dialogs, 4);
}

}  // namespace
