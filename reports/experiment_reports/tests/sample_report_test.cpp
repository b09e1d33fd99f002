// The sample report over a real sample database: a row per listed member
// in member order with its sample's texts and attribute values (a member
// without a sample, an attribute only some samples carry, an attribute no
// member's sample carries), read back from the export by Python's csv and
// from the printed PDF by pdftotext; the date column against Python's
// local time; the refusals; the class report command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "reports/experiment_reports/experiment_reports_install.h"
#include "reports/experiment_reports/sample_report.h"
#include "reports/experiment_reports/tests/experiment_report_fixture.h"
#include "reports/table_reports.h"
#include "testing/test_output.h"

namespace {

using SmpReport = exptest::Spied<SampleReport>;
using Row = std::vector<std::string>;

constexpr uint32_t kAcquired = 1700000000;  // 2023-11-14, 22:13:20 UTC

class SampleReportTest : public exptest::ExperimentReportTest {
 protected:
  // The set and its members hold plain pointers to the items, so these are cleared before the
  // items are destroyed. The base class's part comes last because the loop still needs the set.
  void TearDown() override {
    if (set_) {
      set_->mSetSampleDatabase(nullptr);
      // Members are numbered from 1, so the loop includes the count itself.
      for (int m = 1; m <= set_->m_memberCount; ++m)
        if (MatchSetMember* member = set_->mGetMember(m)) member->m_gspItem = nullptr;
    }
    // The gels belong to the experiment's members, not to the items.
    for (auto& i : items_) i->mSetGelSpots(nullptr);
    items_.clear();
    ExperimentReportTest::TearDown();
  }

  // Five members, each with its gel spots item and image; the fifth newly
  // added. Gel 1: sample "S-A" with every text, a date, Dose 10 and Tissue
  // liver; gel 2: "S-B", Dose 20 only, no date; gel 3: no sample; gel 4:
  // "S-C", Tissue kidney only; gel 5 (awaiting detection): "S-D". The
  // attribute "Unused" is carried only by a sample of no member.
  MatchSet& experiment_with_samples() {
    MatchSet& set = experiment(5, 4);
    auto samples = std::make_unique<ExperimentSamples>();
    // The pointer is taken while the samples are still held here. Moving the unique_ptr into the
    // set later hands over ownership without moving the object, so the pointer stays usable as
    // long as the set keeps that database.
    db_ = &samples->mDatabase();
    std::vector<AnalysisImage*> images;
    for (int m = 1; m <= 5; ++m) {
      // A test may call this more than once. Items of earlier calls stay in the list until
      // TearDown, which is why the new one is reached by back() and not by member number.
      items_.push_back(std::make_unique<WsGspFileItem>(spots(m), int16_t(1), "gel " + std::to_string(m), 1, 1, 1));
      set.mGetMember(m)->m_gspItem = items_.back().get();
      images.push_back(db_->mCreateImage("image " + std::to_string(m), false));
      images.back()->mBindGelSpots(items_.back().get());
    }
    // The creation order Dose, Unused, Tissue puts the attribute that must not show between two
    // that must, so the expected headings Dose, Tissue also prove that dropping a column does not
    // disturb the ones after it.
    SampleAttribute* dose = db_->mCreateAttribute("Dose");
    SampleAttribute* unused = db_->mCreateAttribute("Unused");
    SampleAttribute* tissue = db_->mCreateAttribute("Tissue");
    // The sample gets the attribute's ID before a value is set under it, and what it is given as
    // value is the result of mAddValue, not the text.
    auto value = [](AnalysisSample* s, SampleAttribute* a, const std::string& text) {
      s->mAddAttributeId(a->m_ID);
      s->mSetValue(a->m_ID, a->mAddValue(text));
    };
    AnalysisSample* a = db_->mCreateSample("S-A");
    a->mSetDescription("serum, day 2");
    a->mSetIndividual("rat 7");
    a->mSetBarcode("BC-0042");
    // No other sample is given a date, so S-B and S-C show the empty pattern in the date column.
    a->m_acqDate = kAcquired;
    a->mAddImageId(images[0]->m_ID);
    value(a, dose, "10");
    value(a, tissue, "liver");
    AnalysisSample* b = db_->mCreateSample("S-B");
    b->mAddImageId(images[1]->m_ID);
    value(b, dose, "20");
    AnalysisSample* c = db_->mCreateSample("S-C");
    // The images are indexed from 0, so images[3] belongs to gel 4. images[2] goes to no sample,
    // which makes gel 3 the member with an empty row.
    c->mAddImageId(images[3]->m_ID);
    value(c, tissue, "kidney");
    AnalysisSample* d = db_->mCreateSample("S-D");
    d->mAddImageId(images[4]->m_ID);
    value(d, unused, "x");
    // S-E has no image and so belongs to no member. Together with S-D on the skipped gel 5 it
    // gives the attribute values that no listed row can show.
    value(db_->mCreateSample("S-E"), unused, "y");
    set.mSetSampleDatabase(std::move(samples));
    // With one of the five members skipped, the report is expected to list 5 - 1 = 4 rows.
    set.m_skippedMembers = 1;
    return set;
  }

  // The options are applied before the report opens, and Done is queued from inside the running
  // panel, so the panel closes by itself. A null result of mOpen passes through the cast as null,
  // which the caller has to check.
  SmpReport* open_with(MatchSet& set, const SampleReportOptions& options) {
    auto* report = new SmpReport(&set, kCmdSampleReport);
    report->mApplyOptions(options);
    when_panel_runs(report, [report] { queue(report->panel, SMPREP_ID_DONE); });
    CReport* opened = CReport::mOpen(report);
    settle();
    return static_cast<SmpReport*>(opened);
  }

  std::string print_pdf(CReport* r, const std::string& name) {
    dialogs.pdf = gvtest::testOutputPath(name);
    // A PDF left by an earlier run is removed, so that it cannot pass for the output of this one
    // when printing fails.
    std::remove(dialogs.pdf.c_str());
    EXPECT_TRUE(r->mPrintAllPages()) << r->m_printer.mError();
    return dialogs.pdf;
  }

  // The local time as Python writes it with the C locale's month names.
  static std::string python_local_time(uint32_t t) {
    // An empty result stands for a missing Python, and the callers skip on it.
    if (!pyrun::python_available()) return {};
    // Python converts in the time zone of the machine, as the report should, so the expected text
    // is not tied to one zone.
    std::string text = command_output(std::string(pyrun::kPython) +
                                      " -c \"import time; print(time.strftime('%d-%b-%Y %H:%M', time.localtime(" +
                                      std::to_string(t) + ")))\"");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // Not owned here: the set owns the database once experiment_with_samples has returned.
  SampleDatabase* db_ = nullptr;
  // Owned here, while the members point at them, which is why TearDown clears those pointers
  // first.
  std::vector<std::unique_ptr<WsGspFileItem>> items_;
};

TEST_F(SampleReportTest, EachListedMemberShowsItsSampleAndAttributesAndTheOthersEmptyCells) {
  // The date is worked out before the table of cases because the row of gel 1 contains it.
  const std::string acquired = python_local_time(kAcquired);
  if (acquired.empty()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  SampleReportOptions all;
  all.description = all.individual = all.barcode = all.date = true;
  // The two kinds of missing date differ: gel 2 has a sample without a date and shows the pattern,
  // while gel 3 has no sample and its cell stays empty.
  const struct {
    const char* name;
    SampleReportOptions options;
    Row headings;
    std::vector<Row> rows;
  } cases[] = {
      {"the initial switches",
       SampleReportOptions{},
       {"Member", "Sample", "Dose", "Tissue"},
       {{"gel 1", "S-A", "10", "liver"}, {"gel 2", "S-B", "20", ""}, {"gel 3", "", "", ""}, {"gel 4", "S-C", "", "kidney"}}},
      {"every switch",
       all,
       {"Member", "Sample", "Description", "Individual", "Barcode", "Date", "Dose", "Tissue"},
       {{"gel 1", "S-A", "serum, day 2", "rat 7", "BC-0042", acquired, "10", "liver"},
        {"gel 2", "S-B", "", "", "", "dd-mmm-yyyy hh:mm", "20", ""},
        {"gel 3", "", "", "", "", "", "", ""},
        {"gel 4", "S-C", "", "", "", "dd-mmm-yyyy hh:mm", "", "kidney"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own experiment, so nothing set by the first report reaches the second.
    MatchSet& set = experiment_with_samples();
    SmpReport* r = open_with(set, c.options);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mGetTitle(), "Sample Report - liver");
    EXPECT_EQ(r->mRowCount(), 4) << "the member awaiting detection is not listed";
    EXPECT_EQ(r->mColumnCount(), int32_t(c.headings.size()));
    // Columns count from 0, so the column count itself is the first index out of range, and it
    // must give a placeholder heading.
    EXPECT_EQ(r->mGetColumnHeading(r->mColumnCount()), "<unknown>");
    std::string why;
    const auto rows = exported_rows(r, dir.path("samples.csv"), &why);
    // No rows means that the export could not be read back, with the reason in why. That is a skip
    // and not a failure.
    if (rows.empty()) GTEST_SKIP() << why;
    // The heading, the column headings, a row a member, the footer.
    ASSERT_EQ(rows.size(), 7u) << testing::PrintToString(rows);
    EXPECT_EQ(rows[0], Row{"Sample Report"});
    EXPECT_EQ(rows[1], c.headings);
    // Two heading rows come first, so gel 1 is in rows[2] and gel 4 in rows[5], which leaves
    // rows[6] for the footer.
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rows[2 + i], c.rows[i]) << "member " << i + 1;
    EXPECT_EQ(rows[6].at(1), "liver");

    // The names differ by case, so the second PDF does not replace the first.
    const std::string pdf = print_pdf(r, std::string("sample_report_") + (c.options.date ? "all" : "initial") + ".pdf");
    if (!exptest::have_poppler()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
    ASSERT_EQ(exptest::pdf_pages(pdf), 1);
    const std::string text = exptest::pdf_text(pdf, 1);
    EXPECT_NE(text.find("Sample Report"), std::string::npos) << text;
    for (const std::string& heading : c.headings) EXPECT_NE(text.find(heading), std::string::npos) << heading;
    // Each member's line holds its texts in the columns' order; gel 3's its
    // name alone.
    for (const Row& row : c.rows) {
      // The leading line break makes the name match only at the start of a line, and the step by
      // one below then moves past that break.
      std::size_t at = text.find("\n" + row[0]);
      ASSERT_NE(at, std::string::npos) << row[0] << "\n" << text;
      ++at;
      // If the text ends without a line break, find gives npos and the length becomes huge. substr
      // cuts it to what is left, so the last line works as well.
      const std::string line = text.substr(at, text.find('\n', at) - at);
      std::size_t from = 0;
      for (const std::string& cell : row) {
        if (cell.empty()) continue;
        // Each search starts where the previous cell ended. For gel 1, "S-A" must follow the name,
        // "10" must follow "S-A" and "liver" must follow "10", so cells in the wrong order fail.
        const std::size_t found = line.find(cell, from);
        EXPECT_NE(found, std::string::npos) << cell << " in " << line;
        if (found != std::string::npos) from = found + cell.size();
      }
      if (row[0] == "gel 3") {
        // Only blanks may follow the name up to the end of the line, which proves that the empty
        // cells print nothing.
        EXPECT_EQ(line.find_first_not_of(' ', row[0].size()), std::string::npos) << line;
      }
    }
    EXPECT_EQ(text.find("S-D"), std::string::npos) << "gel 5 awaits detection";
    EXPECT_EQ(text.find("Unused"), std::string::npos);
    delete r;
  }
}

TEST_F(SampleReportTest, TheDateIsTheLocalDayMonthYearAndTimeOrThePattern) {
  // Zero stands for no date. This check comes first because it needs no Python.
  EXPECT_EQ(sample_report_date_text(0), "dd-mmm-yyyy hh:mm");
  const std::string expected = python_local_time(kAcquired);
  if (expected.empty()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  EXPECT_EQ(sample_report_date_text(kAcquired), expected);
}

TEST_F(SampleReportTest, TheCommandsSayWhyThereIsNoReport) {
  CommandRecord record{};
  record.code = kCmdSampleReport;
  MatchSet& set = experiment(2, 3);
  struct Case {
    const char* name;
    std::function<void()> make;
    // Only the sample report's detail changes between the cases. The class report gives the same
    // message in both and is checked against a constant.
    const char* sampleDetail;
  };
  const Case cases[] = {
      {"no sample database", [&set] { set.mSetSampleDatabase(nullptr); }, ""},
      {"no member in a sample",
       [&set] {
         auto samples = std::make_unique<ExperimentSamples>();
         // A sample without an image is linked to no member, so the database exists but has
         // nothing to report.
         samples->mDatabase().mCreateSample("alone");
         set.mSetSampleDatabase(std::move(samples));
       },
       kNoSamplesDefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    commands.alerts.clear();
    record.code = kCmdSampleReport;
    // Both commands return 0 when there is an experiment but nothing to show. The -1 at the end of
    // the test is for no experiment at all.
    EXPECT_EQ(cmd_sample_report(&record), 0);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, "Unable to print report");
    EXPECT_EQ(commands.alerts[0].detail, c.sampleDetail);
    record.code = kCmdClassReport;
    commands.alerts.clear();
    EXPECT_EQ(cmd_class_report(&record), 0);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, kNoClassesDefined);
    EXPECT_TRUE(CReport::mOpenReports().empty());
  }
  set.mSetSampleDatabase(nullptr);
  // The record still carries the class report's code from the last pass of the loop.
  context.set = nullptr;
  EXPECT_EQ(cmd_class_report(&record), -1) << "no experiment";
}

// Classes as the experiment's database gives them for its item.
class ClassedSamples : public ExperimentSampleDatabase {
 public:
  // The item is ignored, so the classes do not depend on the experiment's gels. The two lists
  // differ in length, 3 samples against 1, so the table also has to cope with a short row.
  std::vector<ExperimentSampleClass> mGetClassesOfItem(const Wsitem*) const override {
    return {{"Dose=10", {"S-A", "S-B", "S-C"}}, {"Tissue=liver", {"S-A"}}};
  }
};

TEST_F(SampleReportTest, TheClassReportIsATableOfTheClassesWithTheirSamples) {
  MatchSet& set = experiment(2, 3);
  set.mSetSampleDatabase(std::make_unique<ClassedSamples>());
  CommandRecord record{};
  record.code = kCmdClassReport;
  EXPECT_EQ(cmd_class_report(&record), 0);
  settle();
  EXPECT_TRUE(commands.alerts.empty());
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  // A report of another type would give null here, and the next line then stops the test before it
  // is used.
  auto* r = dynamic_cast<CTableReport*>(CReport::mOpenReports().back());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mGetTitle(), "Class Report - liver");
  // One row is expected for each of the two classes.
  EXPECT_EQ(r->mTable().mRows(), 2);
  EXPECT_EQ(r->mTable().mColumns(), 3);
  std::string why;
  const auto rows = exported_rows(r, dir.path("classes.csv"), &why);
  if (rows.empty()) GTEST_SKIP() << why;
  const std::string all = testing::PrintToString(rows);
  for (const char* text : {"Dose=10", "Tissue=liver", "S-A", "S-B", "S-C"})
    EXPECT_NE(all.find(text), std::string::npos) << text << " in " << all;
  set.mSetSampleDatabase(nullptr);
}

}  // namespace
