// The annotation export as a user drives it: the rows' bytes (the spot's
// written number with "R" for a reference number, an entry whose index
// names no master spot under its own key, quotes made single, CR LF),
// read back by Python's csv module as the store holds them; the panel's
// refusals and the file dialog; a full disk keeping the previous file; the
// event-log record in the verbose mode.
#include "annotations/annotation_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "annotations/spot_annotations.h"
#include "annotations/tests/annotation_fixture.h"
#include "detection/gel_spots.h"
#include "panels/multi_select_list.h"
#include "platform/dialogs.h"
#include "reports/event_log.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/scratch_mount.h"
#include "window/commands/app_flags.h"

namespace {

struct RecordedLog : EventLogSink {
  std::vector<std::string> entries;
  void mWrite(const std::string&, int, const std::string& message) override { entries.push_back(message); }
};

class AnnotationExport : public AnnotationTest {
 protected:
  void SetUp() override {
    AnnotationTest::SetUp();
    plat::clearDialogScript();
    eventlog_set_sink(&log_);
    GelSpots* master = experiment_->mGetGelSpots(0);
    master->sspnum[5] = 23005;
    master->mSetSpotFlags(5, GSP_REFERENCE_SSP);
    CSpotAnnotCategory* names = store().mAddCategory("Names", 0);
    names->mSetAnnotation(kSspBase + 0, 0, "say \"hi\"");
    names->mSetAnnotation(kSspBase + 3, 3, "  ");
    names->mSetAnnotation(23005, 5, "ref\tspot");
    // Stored under its key with no master spot behind its index.
    names->mSetAnnotation(12034, -1, "lost index");
    names->mSetAnnotation(12035, kSpots + 4, "beyond");
    store().mAddCategory("Skipped", 0)->mSetAnnotation(kSspBase + 1, 1, "not selected");
    store().mAddCategory("Empty", 0);
  }
  void TearDown() override {
    eventlog_set_sink(nullptr);
    app_flags_clear(APP_DEVELOPER);
    plat::clearDialogScript();
    AnnotationTest::TearDown();
  }
  // A panel with the named categories selected.
  std::unique_ptr<CExportAnnotations> panel(const std::vector<std::string>& selected) {
    auto p = std::make_unique<CExportAnnotations>(experiment_);
    for (int i = 0; i < store().mCount(); ++i)
      for (const std::string& name : selected)
        if (name == store().mCategoryAt(i)->m_text.name) p->mList().mSetSelected(i, true);
    return p;
  }
  static constexpr const char* kRows =
      "Names\t00100\t\"say 'hi'\"\r\n"
      "Names\t2305R\t\"ref\tspot\"\r\n"
      "Names\t1234\t\"lost index\"\r\n"
      "Names\t1235\t\"beyond\"\r\n";
  RecordedLog log_;
};

TEST_F(AnnotationExport, RowsReadBackByPythonsCsvAsTheStoreHoldsThem) {
  const std::string path = dir_.path("out.txt");
  auto p = panel({"Names", "Empty"});
  ASSERT_TRUE(p->mExportTo(path, nullptr));
  const std::string bytes = read_file_text(path);
  EXPECT_EQ(bytes, kRows);
  // The store's order of categories: "Empty" adds no rows.
  std::string parsed, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("annotations/tests/csv_rows.py"), "tab", bytes, &parsed, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::string expected;
  const CSpotAnnotCategory& names = *store().mFindCategory("Names");
  const GelSpots& master = *experiment_->mGetGelSpots(0);
  for (int i = 0; i < names.mCount(); ++i) {
    const CSpotAnnotation& e = *names.mEntryAt(i);
    if (e.mGetText().find_first_not_of(' ') == std::string::npos) continue;
    expected += std::string("Names\x1f") + annot_export_spot_text(e.m_key, e.m_spotnum, master) + "\x1f" +
                e.mGetQuotedText() + "\n";
  }
  EXPECT_EQ(parsed, expected);
  EXPECT_TRUE(log_.entries.empty()) << "no record outside the regulated and verbose modes";

  // A second export of the same selection gives the same bytes, and the
  // verbose mode records it.
  app_flags_set(APP_DEVELOPER);
  ASSERT_TRUE(p->mExportTo(path, nullptr));
  EXPECT_EQ(read_file_text(path), bytes);
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_NE(log_.entries[0].find("Export Annotations\nPath To Export File: " + path +
                                 "\nAssociated Experiment: liver (Experiment)\nCategory: Empty\nCategory: Names"),
            std::string::npos)
      << log_.entries[0];
}

TEST_F(AnnotationExport, ThePanelAsksForCategoriesAndAFile) {
  auto* p = new CExportAnnotations(experiment_);
  p->mShowDefault(false);
  settle();
  pnl* record = p->mGetRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(record->title.value_or("")), "Export Annotations - liver");
  EXPECT_EQ(p->mList().mRowCount(), 3);
  // The store keeps its categories sorted by name.
  EXPECT_EQ(p->mList().mGetRowText(0), "Empty/");
  EXPECT_EQ(p->mList().mGetRowText(1), "Names/");

  ptest::deliver(record, CE_ACTION, AEX_EXPORT);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{kAexNothingSelected});
  p->mList().mSetSelected(1, true);
  // A cancelled dialog writes nothing and leaves the panel open.
  plat::scriptDialogCancel();
  ptest::deliver(record, CE_ACTION, AEX_EXPORT);
  EXPECT_EQ(messages_.texts.size(), 1u);
  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = dir_.root();
  answer.names = {"chosen.txt"};
  plat::scriptDialogAnswer(answer);
  ptest::deliver(record, CE_ACTION, AEX_EXPORT);
  ASSERT_FALSE(plat::dialogRecords().empty());
  EXPECT_EQ(plat::dialogRecords().back().save.fileName, "liver annotations");
  EXPECT_EQ(messages_.texts.back(), kAexCompleted);
  EXPECT_EQ(read_file_text(dir_.path("chosen.txt")), kRows);
}

TEST_F(AnnotationExport, AFullDiskKeepsThePreviousFile) {
  const std::string folder = dir_.path("full");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ScratchMount disk(folder, 16);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string path = folder + "/annotations.txt";
  const std::string old_text = "Names\t00100\t\"yesterday\"\r\n";
  ASSERT_TRUE(write_file_text(path, old_text));
  ASSERT_TRUE(disk.fill());
  // Rows enough that they cannot hide in a buffer the close would drop.
  CSpotAnnotCategory* names = store().mFindCategory("Names");
  for (int i = 6; i < kSpots; ++i) names->mSetAnnotation(kSspBase + i, i, std::string(200, 'a' + i % 26).c_str());
  app_flags_set(APP_DEVELOPER);
  auto p = panel({"Names"});
  EXPECT_FALSE(p->mExportTo(path, nullptr));
  EXPECT_EQ(read_file_text(path), old_text);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{std::string(kAexCannotWrite) + "\n" + path});
  EXPECT_TRUE(log_.entries.empty()) << "nothing exported, nothing recorded";
}

}  // namespace
