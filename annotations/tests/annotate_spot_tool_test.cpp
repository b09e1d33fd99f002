// The annotate-spot tool on the headless screen: the category it opens on,
// Apply's writes, deletions, refusals and audit entries, the question
// before another category is chosen, and the standard-set question.
#include "annotations/annotate_spot_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "annotations/spot_annotations.h"
#include "annotations/tests/annotation_fixture.h"
#include "annotations/tests/audited_experiment.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "shell/install_paths.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "window/panels/panel_desc.h"
#include "workset/items/file_item.h"

namespace {

// Row 0 of the chooser has this ident, and the rows below it follow by adding their zero-based
// index.
constexpr int32_t kCategoryRow = int32_t(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;
constexpr const char* kApplyQuestion = "Do you want to apply the changes to the current category?";

// Each test fills the store, opens one panel through open() and drives it by delivering actions to
// its record. The results are read from the store, the audit list and the collected messages. The
// helpers press() and stored() need an opened panel and an existing category respectively, as
// neither checks for null.
class AnnotateSpot : public AnnotationTest {
 protected:
  void SetUp() override {
    AnnotationTest::SetUp();
    // Set after the base SetUp, so that the tests can read in audited_ what Apply records.
    experiment_->m_item = &audited_;
  }
  void TearDown() override {
    // The panel was built on the experiment, so it goes before the base class tears down.
    panel_.reset();
    AnnotationTest::TearDown();
  }
  // Key 100 has an entry in Alpha and in Name(Ambrova) but none in Beta, which gives a case each
  // for changing, refusing and adding.
  void standard_categories() {
    store().mAddCategory("Alpha", 0)->mSetAnnotation(100, 0, "a0");
    store().mAddCategory("Beta", 0);
    store().mAddCategory("Name(Ambrova)", 0)->mSetAnnotation(100, 0, "downloaded");
  }
  // The tool on master spot 0 (key 100 unless told), shown.
  CAnnotateSpotPanel& open(int32_t key = 100) {
    // The new panel is constructed before the assignment destroys the previous one, so a reference
    // from an earlier open() is dead after this line.
    panel_ = std::make_unique<CAnnotateSpotPanel>(experiment_, 0, key);
    panel_->mShowDefault();
    settle();
    return *panel_;
  }
  // Clicks a row of the category chooser once it is up (after any
  // question before it).
  static void pick_row_when_listed(int row) {
    // The depth is taken before the press. The click then waits for a deeper level whose top panel
    // has the wanted row, so a question shown first, which lacks that row, does not receive it.
    const int depth = gfx_cursor_depth();
    atest::when(
        [row, depth] {
          return gfx_cursor_depth() > depth && atest::top_panel() && pnl_find(atest::top_panel(), kCategoryRow + row);
        },
                [row] { plat::headless::click(atest::middle_of(kCategoryRow + row)); });
  }
  // The panel object outlives its window, so a closed tool shows as a missing record or window.
  bool is_open() const { return panel_ && panel_->mGetRecord() && panel_->mGetRecord()->window; }
  void press(int32_t ident) { ptest::deliver(panel_->mGetRecord(), CE_ACTION, ident); }
  std::string stored(const char* category) {
    // The brackets keep an entry with empty text, "[]", apart from no entry, "none".
    const CSpotAnnotation* e = store().mFindCategory(category)->mFindAnnotation(100);
    return e ? "[" + e->mGetText() + "]" : "none";
  }

  AuditedExperiment audited_;
  std::unique_ptr<CAnnotateSpotPanel> panel_;
};

TEST_F(AnnotateSpot, OpensOnTheExperimentsCategoryElseOnTheFirstWhichBecomesTheExperiments) {
  standard_categories();
  // An empty or unknown selection falls back to Alpha and is overwritten with it. "beta" finds
  // Beta regardless of case and keeps its own spelling.
  struct Case {
    const char* selected;
    const char* current;
    const char* entry;
    const char* selectedAfter;
  } cases[] = {
      {"", "Alpha", "a0", "Alpha"},
      {"beta", "Beta", "", "beta"},
      {"Gone", "Alpha", "a0", "Alpha"},
  };
  for (const Case& k : cases) {
    experiment_->m_selectedCategory = k.selected;
    CAnnotateSpotPanel& p = open();
    ASSERT_NE(p.mCategory(), nullptr);
    EXPECT_STREQ(p.mCategory()->m_text.name, k.current) << k.selected;
    EXPECT_EQ(p.mEntryText(), k.entry);
    EXPECT_EQ(experiment_->m_selectedCategory, k.selectedAfter);
    EXPECT_STREQ(pnl_find(p.mGetRecord(), ASP_CATEGORY)->text, k.current);
  }
}

// Unchanged text, and empty text where no entry exists, close the tool without an audit. Empty
// text over an entry deletes it. A line break in the text appears as a bar in the audit, so "x\ny"
// is expected as "x|y".
TEST_F(AnnotateSpot, ApplyWritesChangesDeletesOrRefusesAndAuditsEachChange) {
  struct Case {
    const char* category;
    const char* typed;
    bool closes;
    const char* stored;
    const char* audit;  // empty: none
    const char* alert;  // empty: none
  } cases[] = {
      {"Alpha", "a0", true, "[a0]", "", ""},
      {"Alpha", "", true, "none", "1578/403|Delete Annotation|Category: Alpha|Text: |SSP 00100", ""},
      {"Alpha", "x\ny", true, "[x\ny]", "1578/403|Add/Edit Annotation|Category: Alpha|Text: x|y|SSP 00100", ""},
      {"Beta", "", true, "none", "", ""},
      {"Beta", "new", true, "[new]", "1578/403|Add/Edit Annotation|Category: Beta|Text: new|SSP 00100", ""},
      {"Name(Ambrova)", "changed", false, "[downloaded]", "",
       "You may not edit data from Ambrova\nIf you rename the category you will be able to edit the entries."},
  };
  for (const Case& k : cases) {
    // The cases edit and delete entries, so each starts from a rebuilt store and empty records.
    store().mFreeCategories();
    standard_categories();
    audited_.audits.clear();
    messages_.texts.clear();
    experiment_->m_selectedCategory = k.category;
    CAnnotateSpotPanel& p = open();
    p.mSetEntryText(k.typed);
    press(ASP_APPLY);
    EXPECT_EQ(is_open(), !k.closes) << k.category << " " << k.typed;
    EXPECT_EQ(stored(k.category), k.stored);
    // An empty expectation becomes an empty list, so a case demands either no record or exactly
    // the one given.
    EXPECT_EQ(audited_.audits, *k.audit ? std::vector<std::string>{k.audit} : std::vector<std::string>{});
    EXPECT_EQ(messages_.texts, *k.alert ? std::vector<std::string>{k.alert} : std::vector<std::string>{});
    if (!k.closes) {
      EXPECT_EQ(p.mEntryText(), "downloaded") << "the edit is dropped";
    }
  }
}

// A master without SSP numbers gives every spot the key 0: no entry may
// stand for all of them.
TEST_F(AnnotateSpot, ASpotWithoutAnSspNumberIsRefusedByName) {
  standard_categories();
  experiment_->m_selectedCategory = "Beta";
  // Key 0 goes with spot index 0, which the message counts from one as "Master spot 1".
  CAnnotateSpotPanel& p = open(0);
  p.mSetEntryText("text");
  press(ASP_APPLY);
  EXPECT_TRUE(is_open());
  EXPECT_EQ(store().mFindCategory("Beta")->mCount(), 0);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{"Master spot 1 has no SSP number: it cannot carry an annotation "
                                                      "entry.\nAnnotations are kept under the spots' SSP numbers."});
  EXPECT_TRUE(audited_.audits.empty());
}

// NO drops the edit and YES writes it to Alpha. Either way the tool moves to Beta and makes it the
// experiment's category.
TEST_F(AnnotateSpot, ChoosingAnotherCategoryAsksToApplyTheEdit) {
  struct Case {
    int answer;
    const char* alphaAfter;
  } cases[] = {{alert_answers::NO, "[a0]"}, {alert_answers::YES, "[edited]"}};
  for (const Case& k : cases) {
    store().mFreeCategories();
    standard_categories();
    experiment_->m_selectedCategory = "Alpha";
    CAnnotateSpotPanel& p = open();
    p.mSetEntryText("edited");
    alert_answers::shown().clear();
    // The answer and the row click are both set up before the press that brings up the question
    // and then the chooser.
    alert_answers::answer_next(k.answer, kApplyQuestion);
    // Row 1 is Beta, after Alpha at row 0.
    pick_row_when_listed(1);
    press(ASP_CATEGORY_PICK);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kApplyQuestion});
    EXPECT_STREQ(p.mCategory()->m_text.name, "Beta");
    EXPECT_EQ(p.mEntryText(), "") << "Beta's entry replaces the edit";
    EXPECT_EQ(stored("Alpha"), k.alphaAfter);
    EXPECT_EQ(experiment_->m_selectedCategory, "Beta");
  }
  // The same category again keeps the text, and an unchanged text asks
  // nothing.
  CAnnotateSpotPanel& p = open();
  // The loop left Beta selected, so the tool opens there and row 1 picks the category it already
  // shows.
  p.mSetEntryText("kept");
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO, kApplyQuestion);
  pick_row_when_listed(1);
  press(ASP_CATEGORY_PICK);
  EXPECT_EQ(p.mEntryText(), "kept");
}

TEST_F(AnnotateSpot, TheStandardSetQuestionDecidesWhetherTheToolOpens) {
  struct Case {
    int32_t button;
    bool opens;
  } cases[] = {{ALERT_ID_FIRST_BUTTON, true}, {ALERT_ID_FIRST_BUTTON + 1, false}, {ALERT_ID_CANCEL, false}};
  install_paths().fixed_prm_dir = dir_.mkdir("fixed.prm");
  // The standard set is read from this folder, so the test supplies its own two categories.
  write_file_text(install_paths().fixed_prm_dir + "/annotcat.txt", "protname/Protein name\nNotes/Free text\n");
  for (const Case& k : cases) {
    // The question comes up only for a store without categories, so the set accepted in the first
    // case must go.
    store().mFreeCategories();
    CAnnotateSpotPanel p(experiment_, 0, 100);
    // The click is queued first because the offer returns only once its question is answered.
    atest::click_then(k.button);
    EXPECT_EQ(p.mOfferStandardCategories(nullptr), k.opens) << k.button;
    EXPECT_EQ(store().mHasCategories(), k.opens);
  }
  // With categories nothing is asked.
  CAnnotateSpotPanel p(experiment_, 0, 100);
  EXPECT_TRUE(p.mOfferStandardCategories(nullptr));
  // A null experiment is refused in the constructor itself, before any panel exists.
  EXPECT_THROW(CAnnotateSpotPanel(nullptr, 0, 100), CTLException);
}

}  // namespace
