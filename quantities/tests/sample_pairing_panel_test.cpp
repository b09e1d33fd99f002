// The sample pairing panel: the lists of class A and their partners, Pair
// and Unpair as a user clicks them, what Done writes into the audit trail,
// and the pairs table of the whole database.
#include "quantities/sample_pairing_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "panels/multi_select_list.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "quantities/sample_database.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "testing/test_output.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/report_table.h"
#include "workset/items/file_item.h"

namespace {

using qtest::AuditedItem;

constexpr int32_t kRowA = int32_t(SPAIR_LIST_A_FIRST) + int32_t(MSL_FIRST_ROW);
constexpr int32_t kChoiceRow = int32_t(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;

class SamplePairingPanelTest : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    db_ = std::make_unique<SampleDatabase>();
  }
  void TearDown() override {
    panel_.reset();
    db_.reset();
    qtest::QuantityExperimentTest::TearDown();
  }
  // A sample of the class "group=<group>".
  uint64_t sample(const std::string& name, const std::string& group) {
    AnalysisSample* s = db_->mCreateSample(name);
    s->mSetAttributeValueText("group", group);
    // The text sets the value; the sample lists the attribute only when the
    // attribute was made for it, so the others are given it here.
    db_->mAddSampleReference(db_->mFindAttributeByName("group")->m_ID, s->m_ID);
    return s->m_ID;
  }
  uint64_t class_id(const std::string& group) {
    if (!db_->mFindClassByName("group=" + group)) db_->mCreateAttributeClasses();
    AnalysisClass* c = db_->mFindClassByName("group=" + group);
    return c ? c->m_ID : 0;
  }
  SamplePairingPanel& open(const std::string& a = "A", const std::string& b = "B") {
    panel_ = std::make_unique<SamplePairingPanel>(db_.get(), &item_, class_id(a), class_id(b));
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    return *panel_;
  }
  std::vector<std::string> rows(const CMultiSelectList* list) const {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->mRowCount(); ++i) out.push_back(list->mGetRowText(i));
    return out;
  }
  void click_row(int row) { ptest::deliver(panel_->mGetRecord(), CE_ACTION, kRowA + row); }
  // Pair with the candidate of the given row of the choice list.
  void pair_with(int choice) {
    atest::click_then(kChoiceRow + choice);
    ptest::deliver(panel_->mGetRecord(), CE_ACTION, SPAIR_PAIR);
  }
  std::unique_ptr<SampleDatabase> db_;
  std::unique_ptr<SamplePairingPanel> panel_;
  AuditedItem item_;
};

// The lists show the samples and 10 rows more, at most 25.
TEST_F(SamplePairingPanelTest, TheListsShowTheSamplesOfClassAAndTenSpareRowsAtMost25) {
  struct Case {
    int samples, visible;
  };
  for (const Case c : {Case{20, 25}, Case{3, 13}, Case{15, 25}, Case{14, 24}}) {
    SCOPED_TRACE(c.samples);
    db_ = std::make_unique<SampleDatabase>();
    for (int i = 0; i < c.samples; ++i) sample("a" + std::to_string(i + 1), "A");
    sample("b1", "B");
    SamplePairingPanel& p = open();
    EXPECT_EQ(p.mVisibleRows(), c.visible);
    EXPECT_EQ(p.mListA()->mRowCount(), c.samples);
    EXPECT_EQ(p.mListB()->mRowCount(), c.samples);
    EXPECT_STREQ(p.mClassNameA(), "group=A");
    EXPECT_STREQ(p.mClassNameB(), "group=B");
    EXPECT_FALSE(p.mIsEnabled(SPAIR_PAIR)) << "nothing selected";
    panel_.reset();
  }
  // A class id that names no class: an empty list, nothing to pair.
  panel_ = std::make_unique<SamplePairingPanel>(db_.get(), &item_, sdb_make_id(SDB_KIND_CLASS, 99), class_id("B"));
  panel_->mShow(PNL_OPEN_MODELESS);
  settle();
  EXPECT_EQ(panel_->mListA()->mRowCount(), 0);
  EXPECT_FALSE(panel_->mIsEnabled(SPAIR_PAIR));
  EXPECT_FALSE(panel_->mIsEnabled(SPAIR_UNPAIR));
}

// Pair moves on to the next row, so that samples are paired one after
// another; pairing a paired sample again releases its old partner, which is
// offered again; Unpair empties the row.
TEST_F(SamplePairingPanelTest, PairingMovesDownReleasesTheOldPartnerAndUnpairEmptiesTheRow) {
  const uint64_t a1 = sample("a1", "A"), a2 = sample("a2", "A");
  sample("a3", "A");
  const uint64_t b1 = sample("b1", "B"), b2 = sample("b2", "B"), b3 = sample("b3", "B");
  SamplePairingPanel& p = open();
  click_row(0);
  EXPECT_EQ(p.mCurrentRow(), 0);
  EXPECT_EQ(p.mListB()->mFirstSelected(), 0) << "the same row in both lists";
  EXPECT_TRUE(p.mIsEnabled(SPAIR_PAIR));
  pair_with(0);
  EXPECT_TRUE(db_->mArePaired(a1, b1));
  EXPECT_EQ(p.mCurrentRow(), 1);
  EXPECT_EQ(p.mListA()->mFirstSelected(), 1);
  pair_with(0);  // b1 is taken: b2 leads the candidates
  EXPECT_TRUE(db_->mArePaired(a2, b2));
  EXPECT_EQ(rows(p.mListB()), (std::vector<std::string>{"b1", "b2", ""}));
  // a1 again, with b3: b1 is free once more.
  click_row(0);
  alert_answers::shown().clear();
  pair_with(0);
  EXPECT_TRUE(db_->mArePaired(a1, b3));
  EXPECT_EQ(db_->mFindSample(b1)->m_pairedSampleID, 0u);
  click_row(2);
  pair_with(0);
  EXPECT_TRUE(db_->mArePaired(db_->mFindSampleByName("a3")->m_ID, b1)) << "the released partner is a candidate";
  EXPECT_EQ(p.mCurrentRow(), 2) << "the last row stays current";
  EXPECT_EQ(rows(p.mListB()), (std::vector<std::string>{"b3", "b2", "b1"}));
  // Every B sample has its partner now.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_PAIR);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"All samples paired"});
  click_row(1);
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_UNPAIR);
  EXPECT_FALSE(db_->mArePaired(a2, b2));
  EXPECT_EQ(rows(p.mListB()), (std::vector<std::string>{"b3", "", "b1"}));
  EXPECT_TRUE(p.mChanged());
}

// What the panel's window shows in a list row: the pixels of the row that
// differ from its ground (its first pixel); 0 for a row not on screen.
int row_ink(SamplePairingPanel& p, int32_t first_ident, int row) {
  pel* e = pnl_find(p.mGetRecord(), first_ident + int32_t(MSL_FIRST_ROW) + row);
  if (!e || !p.mGetRecord()->window) return 0;
  const plat::Surface shot = plat::headless::windowPixels(p.mGetRecord()->window->win->handle);
  // The panel counts its rows from the bottom, the screen from the top.
  const Imgbox& r = e->rect;
  const int top = shot.height() - 1 - r.last.y, bottom = shot.height() - 1 - r.first.y;
  if (r.last.x <= r.first.x || bottom <= top) return 0;
  const uint32_t ground = shot.rawPixel(r.first.x + 1, top + 1);
  int ink = 0;
  for (int y = std::max(0, top); y <= std::min(shot.height() - 1, bottom); ++y)
    for (int x = std::max(0, r.first.x); x <= std::min(shot.width() - 1, r.last.x); ++x)
      ink += shot.rawPixel(x, y) != ground;
  return ink;
}

// List B lines up with list A on the screen, row by row, blank rows too,
// so that a partner shows beside its sample: before anything is paired,
// and with the partners paired before the panel opened and in it.
TEST_F(SamplePairingPanelTest, ListBLinesUpWithListAOnTheScreen) {
  const uint64_t a1 = sample("a1", "A");
  sample("a2", "A");
  sample("a3", "A");
  const uint64_t b1 = sample("b1", "B");
  sample("b2", "B");
  auto lined_up = [&](SamplePairingPanel& p) {
    for (int row = 0; row < p.mListA()->mRowCount(); ++row) {
      SCOPED_TRACE(row);
      const pel* a = pnl_find(p.mGetRecord(), SPAIR_LIST_A_FIRST + int32_t(MSL_FIRST_ROW) + row);
      const pel* b = pnl_find(p.mGetRecord(), SPAIR_LIST_B_FIRST + int32_t(MSL_FIRST_ROW) + row);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_GT(a->rect.last.y - a->rect.first.y, 1);
      EXPECT_EQ(b->rect.first.y, a->rect.first.y);
      EXPECT_EQ(b->rect.last.y, a->rect.last.y);
    }
  };
  {
    SCOPED_TRACE("nothing paired");
    SamplePairingPanel& p = open();
    lined_up(p);
    EXPECT_GT(row_ink(p, SPAIR_LIST_A_FIRST, 2), 0) << "a3 on the screen";
    EXPECT_EQ(row_ink(p, SPAIR_LIST_B_FIRST, 0), 0) << "no partner yet";
    panel_.reset();
  }
  db_->mPairSamples(a1, b1);
  SamplePairingPanel& p = open();
  lined_up(p);
  EXPECT_GT(row_ink(p, SPAIR_LIST_B_FIRST, 0), 0) << "b1 beside a1";
  EXPECT_EQ(row_ink(p, SPAIR_LIST_B_FIRST, 1), 0) << "a2 has no partner";
  click_row(1);
  pair_with(0);
  settle();
  ASSERT_EQ(rows(p.mListB()), (std::vector<std::string>{"b1", "b2", ""}));
  lined_up(p);
  EXPECT_GT(row_ink(p, SPAIR_LIST_B_FIRST, 1), 0) << "b2 beside a2 once paired";
  plat::writePng(gvtest::testOutputPath("sample_pairing_panel.png"),
                 plat::headless::windowPixels(p.mGetRecord()->window->win->handle), *gfx_palette());
}

// Without a selected row Pair and Unpair do nothing; closing the list of
// candidates pairs nothing.
TEST_F(SamplePairingPanelTest, NoRowOrAClosedChoiceChangesNothing) {
  sample("a1", "A");
  sample("b1", "B");
  SamplePairingPanel& p = open();
  db_->mClearModified();
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_PAIR);
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_UNPAIR);
  click_row(0);
  atest::key_once_running(plat::vk::Escape);
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_PAIR);
  EXPECT_EQ(db_->mFindSampleByName("a1")->m_pairedSampleID, 0u);
  EXPECT_FALSE(p.mChanged());
  EXPECT_FALSE(db_->mIsModified());
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_DONE);
  EXPECT_TRUE(item_.entries.empty());
}

// The chosen candidate is paired, not the first sample of its name: a
// sample of class A (first in the database) and two of class B share names.
TEST_F(SamplePairingPanelTest, TheChosenCandidateIsPairedWhateverOtherSamplesShareItsName) {
  const uint64_t twinA = sample("twin", "A");
  const uint64_t a1 = sample("a1", "A");
  const uint64_t dup1 = sample("dup", "B");
  const uint64_t dup2 = sample("dup", "B");
  const uint64_t twinB = sample("twin", "B");
  SamplePairingPanel& p = open();
  click_row(1);  // a1
  pair_with(2);  // the B "twin"
  EXPECT_TRUE(db_->mArePaired(a1, twinB));
  EXPECT_EQ(db_->mFindSample(twinA)->m_pairedSampleID, 0u) << "the A sample of that name is not touched";
  click_row(0);  // the A "twin"
  pair_with(1);  // the second "dup"
  EXPECT_TRUE(db_->mArePaired(twinA, dup2));
  EXPECT_EQ(db_->mFindSample(dup1)->m_pairedSampleID, 0u);
  EXPECT_EQ(rows(p.mListB()), (std::vector<std::string>{"dup", "twin"}));
  EXPECT_EQ(p.mListB()->mGetRowData(0), int64_t(dup2));
}

// Done writes the pairs into the audit trail only after a change; after
// the last pair is undone it says there are none.
TEST_F(SamplePairingPanelTest, DoneAuditsThePairsOnlyAfterAChange) {
  const uint64_t a1 = sample("a1", "A"), a2 = sample("a2", "A");
  const uint64_t b1 = sample("b1", "B"), b2 = sample("b2", "B");
  db_->mPairSamples(a1, b1);
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> audit;  // empty: no entry
  };
  const Case cases[] = {
      {"no change", [] {}, {}},
      {"a second pair",
       [&] {
         click_row(1);
         pair_with(0);
       },
       {"'a1' <-> 'b1'", "'a2' <-> 'b2'"}},
      {"both undone",
       [&] {
         click_row(0);
         ptest::deliver(panel_->mGetRecord(), CE_ACTION, SPAIR_UNPAIR);
         click_row(1);
         ptest::deliver(panel_->mGetRecord(), CE_ACTION, SPAIR_UNPAIR);
       },
       {"No sample pairs defined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    item_.entries.clear();
    open();
    c.act();
    ptest::deliver(panel_->mGetRecord(), CE_ACTION, SPAIR_DONE);
    if (c.audit.empty()) {
      EXPECT_TRUE(item_.entries.empty());
      continue;
    }
    ASSERT_EQ(item_.entries.size(), 1u);
    EXPECT_EQ(item_.entries[0].description, "Pair Samples");
    EXPECT_EQ(item_.entries[0].filter, 403);
    EXPECT_EQ(item_.entries[0].details, c.audit);
  }
  (void)a2;
  (void)b2;
}

// The pairs table counts the rows it lists: a sample whose partner points
// elsewhere makes a row of its own instead of overrunning a table sized by
// half the samples that have a partner.
TEST_F(SamplePairingPanelTest, ThePairsTableCountsTheRowsItLists) {
  const uint64_t s1 = sample("s1", "A"), s2 = sample("s2", "B"), s3 = sample("s3", "A"), s4 = sample("s4", "B");
  db_->mPairSamples(s3, s4);
  db_->mFindSample(s1)->m_pairedSampleID = s2;  // one-sided, as a damaged file may hold it
  ReportTable table = sample_pairs_table(*db_, "liver");
  EXPECT_EQ(table.m_title, "Sample Pairs Report - liver");
  EXPECT_EQ(table.mGetColumnHeader(0), "Left Sample");
  EXPECT_EQ(table.mGetColumnHeader(1), "Right Sample");
  ASSERT_EQ(table.mRows(), 2);
  EXPECT_EQ(table.mCell(0, 0), "s1");
  EXPECT_EQ(table.mCell(0, 1), "s2");
  EXPECT_EQ(table.mCell(1, 0), "s3");
  EXPECT_EQ(table.mCell(1, 1), "s4");
  EXPECT_EQ(sample_pairs_audit_lines(*db_), (std::vector<std::string>{"'s1' <-> 's2'", "'s3' <-> 's4'"}));
  // The pair is listed once, led by the partner first in the database.
  db_->mFindSample(s1)->m_pairedSampleID = 0;
  db_->mPairSamples(s4, s1);
  EXPECT_EQ(sample_pairs_audit_lines(*db_), (std::vector<std::string>{"'s1' <-> 's4'"}));
  db_->mUnpairSamples(s1, s4);
  EXPECT_EQ(sample_pairs_audit_lines(*db_), std::vector<std::string>{"No sample pairs defined"});
  EXPECT_EQ(sample_pairs_table(*db_, "liver").mRows(), 0);
}

// "Pairs Report" shows the pairs table; without pairs it says so.
TEST_F(SamplePairingPanelTest, ThePairsReportShowsTheTableOrSaysThereAreNoPairs) {
  struct Reports : ReportServices {
    std::vector<std::string> titles;
    int rows = -1;
    bool mShowTableReport(const char* title, const ReportTable& table) override {
      titles.push_back(title ? title : "");
      rows = table.mRows();
      return true;
    }
  } reports;
  app_set_reports(&reports);
  const uint64_t a1 = sample("a1", "A"), b1 = sample("b1", "B");
  SamplePairingPanel& p = open();
  alert_answers::answer_next(0);
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_REPORT);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"No pairs defined"});
  EXPECT_TRUE(reports.titles.empty());
  db_->mPairSamples(a1, b1);
  ptest::deliver(p.mGetRecord(), CE_ACTION, SPAIR_REPORT);
  EXPECT_EQ(reports.titles, std::vector<std::string>{"Sample Pairs Report - liver"});
  EXPECT_EQ(reports.rows, 1);
  app_set_reports(nullptr);
}

// The panel run as the program runs it: modally, titled "Pair Samples",
// left with Done.
TEST_F(SamplePairingPanelTest, ARunEndsWithDoneAndItsAuditEntry) {
  const uint64_t a1 = sample("a1", "A");
  const uint64_t b1 = sample("b1", "B");
  SamplePairingPanel p(db_.get(), &item_, class_id("A"), class_id("B"));
  std::string title;
  atest::once_running([&] {
    title = atest::top_panel()->title.value_or("");
    plat::headless::click(atest::middle_of(kRowA));
    atest::when([] { return gfx_cursor_depth() > 0; }, [] {
      atest::click_then(kChoiceRow, [] {
        atest::when([] { return gfx_cursor_depth() == 1 && atest::top_panel() && pnl_find(atest::top_panel(), SPAIR_DONE); },
                    [] { plat::headless::click(atest::middle_of(SPAIR_DONE)); });
      });
      plat::headless::click(atest::middle_of(SPAIR_PAIR));
    });
  });
  p.mRunModal(kSpairOpenFlags);
  EXPECT_EQ(title, "Pair Samples");
  EXPECT_TRUE(db_->mArePaired(a1, b1));
  ASSERT_EQ(item_.entries.size(), 1u);
  EXPECT_EQ(item_.entries[0].details, std::vector<std::string>{"'a1' <-> 'b1'"});
}

}  // namespace
