// Annotations written from an analysis set into the experiment's annotation
// store, as a user drives the tool on the
// headless screen: the set and the category picked in their choosers, the
// counts and the buttons they enable, Add, Update and Replace with the
// message and the audit entry each leaves, the question before Replace
// empties a category that holds entries of spots outside the set, and the
// command's refusals.
#include "analysis/set_annotations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/annotation_store.h"
#include "annotations/annotations_install.h"
#include "annotations/category_panel.h"
#include "annotations/spot_annotations.h"
#include "analysis/experiment_sets.h"
#include "analysis/tests/analysis_fixture.h"
#include "annotations/tests/annotation_fixture.h"
#include "annotations/tests/audited_experiment.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "panels/text_editors.h"
#include "shell/context_check.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/file_item.h"

namespace {

constexpr int kSpots = 20;
// Master spot i files its annotations under the key 100 + i.
constexpr int kKeyBase = 100;
constexpr int32_t kSetRow = POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW;
constexpr int32_t kCategoryRow = int32_t(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;

struct OneExperiment : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

struct Help : GuideServices {
  std::vector<int32_t> topics;
  void mShowHelpTopic(int32_t code) override { topics.push_back(code); }
};

class SetAnnotations : public AnalysisSetTest {
 protected:
  void SetUp() override {
    AnalysisSetTest::SetUp();
    set_annotations_reset();
    annotations_install_services();
    guide_set_services(&help_);
    experiment_ = &mExperiment(kSpots);
    GelSpots* master = experiment_->mGetGelSpots(0);
    for (int i = 0; i < kSpots; ++i) master->sspnum[i] = kKeyBase + i;
    experiment_->m_item = &item_;
  }
  void TearDown() override {
    if (CAnnotFromUset* open = CAnnotFromUset::mOpenTool()) delete open;
    guide_set_services(nullptr);
    ctx_reset();
    annotations_uninstall_services();
    set_annotations_uninstall();
    AnalysisSetTest::TearDown();
  }

  CSpotAnnotStore& store() {
    auto* s = dynamic_cast<CSpotAnnotStore*>(annotation_store_services().mStoreOf(experiment_));
    EXPECT_NE(s, nullptr) << "every experiment has an annotation store";
    return *s;
  }
  // A category with the entries (spot, text).
  CSpotAnnotCategory& category(const std::string& name, const std::map<int, std::string>& entries) {
    CSpotAnnotCategory* c = store().mAddCategory(name.c_str(), 0);
    EXPECT_NE(c, nullptr);
    for (const auto& [spot, text] : entries) c->mSetAnnotation(int32_t(kKeyBase + spot), spot, text.c_str());
    return *c;
  }
  // The category's texts by master spot.
  static std::map<int, std::string> texts(const CSpotAnnotCategory& c) {
    std::map<int, std::string> out;
    for (int i = 0; i < c.mCount(); ++i) out[c.mEntryAt(i)->m_spotnum] = c.mEntryAt(i)->mGetText();
    return out;
  }
  AnalysisSet& set(const std::string& name, const std::string& description, const std::vector<int32_t>& spots) {
    AnalysisSet* made = manager(*experiment_).mStoreSpotsAsSet(name, description, spots);
    EXPECT_NE(made, nullptr);
    return *made;
  }

  CAnnotFromUset* open() {
    auto* tool = new CAnnotFromUset(experiment_);
    tool->mShowDefault();
    settle();
    return tool;
  }
  static bool click(CAnnotFromUset* t, int32_t ident) {
    ptest::deliver(t->mGetRecord(), CE_ACTION, ident);
    return CAnnotFromUset::mOpenTool() == t;
  }
  // Picks the set of that row of the set chooser.
  static void pick_set(CAnnotFromUset* t, int row) {
    atest::click_then(kSetRow + row);
    click(t, AFU_SET_PICK);
  }
  // Picks the category of that name: in the chooser when there are
  // several (listed in the store's order), at once when it is the only one.
  void pick_category(CAnnotFromUset* t, const char* name) {
    CSpotAnnotStore& s = store();
    int row = 0;
    while (row < s.mCount() && s.mCategoryAt(row) != s.mFindCategory(name)) ++row;
    if (s.mCount() > 1) atest::click_then(kCategoryRow + row);
    click(t, AFU_CATEGORY_PICK);
  }
  static bool enabled(CAnnotFromUset* t, int32_t ident) { return t->mIsEnabled(ident); }

  MatchSet* experiment_ = nullptr;
  ScopedLinkFolder links_;
  AuditedExperiment item_;
  Help help_;
  OneExperiment context_;
};

TEST_F(SetAnnotations, PickingTheSetProposesItsNameAndDescriptionAndCountsNothingYet) {
  set("Up in B", "twofold or more", {2, 3, 4, 5});
  set("Plain", "", {7});
  category("Identified", {{3, "old"}});
  CAnnotFromUset* t = open();
  EXPECT_EQ(std::string(t->mGetRecord()->title.value_or("")), "Create Annotation from Analysis Set: liver");
  EXPECT_FALSE(enabled(t, AFU_CATEGORY_FRAME)) << "no set yet";
  EXPECT_FALSE(enabled(t, AFU_ADD));

  pick_set(t, 0);
  EXPECT_STREQ(t->mSetNameText(), "Up in B");
  EXPECT_STREQ(t->mSetCountText(), "4");
  EXPECT_EQ(t->mGetText(), "Up in B\ntwofold or more");
  EXPECT_TRUE(enabled(t, AFU_CATEGORY_FRAME));
  EXPECT_FALSE(enabled(t, AFU_TEXT_FRAME)) << "no category yet";

  pick_category(t, "Identified");
  EXPECT_STREQ(t->mCategoryNameText(), "Identified");
  EXPECT_STREQ(t->mCategoryCountText(), "1");
  EXPECT_EQ(t->mNewCount(), 3);
  EXPECT_EQ(t->mExistingCount(), 1);
  for (int32_t ident : {AFU_TEXT_FRAME, AFU_ADD, AFU_REPLACE, AFU_UPDATE}) EXPECT_TRUE(enabled(t, ident)) << ident;

  // Another set keeps the counts until the category is chosen again; an
  // empty description leaves the name alone as the text.
  pick_set(t, 1);
  EXPECT_STREQ(t->mSetNameText(), "Plain");
  EXPECT_EQ(t->mGetText(), "Plain");
  EXPECT_EQ(t->mNewCount(), 3);
  EXPECT_EQ(t->mExistingCount(), 1);
  pick_category(t, "Identified");
  EXPECT_EQ(t->mNewCount(), 1);
  EXPECT_EQ(t->mExistingCount(), 0);
  EXPECT_TRUE(enabled(t, AFU_ADD));
  EXPECT_FALSE(enabled(t, AFU_REPLACE));
  EXPECT_FALSE(enabled(t, AFU_UPDATE));

  EXPECT_TRUE(click(t, AFU_HELP));
  EXPECT_EQ(help_.topics, std::vector<int32_t>{kAnnotFromSetHelpTopic});
  EXPECT_FALSE(click(t, AFU_CANCEL));
  EXPECT_TRUE(item_.audits.empty()) << "Cancel writes nothing";
  EXPECT_EQ(texts(*store().mFindCategory("Identified")), (std::map<int, std::string>{{3, "old"}}));
}

TEST_F(SetAnnotations, ANewCategoryEnablesAddOnly) {
  set("Up in B", "", {2, 3, 4});
  CAnnotFromUset* t = open();
  pick_set(t, 0);
  atest::once_running([] {
    pnl* p = atest::top_panel();
    // The category editor: a name, and Done.
    if (pel* name = pnl_find(p, ACP_NAME)) name->mSetText("Spot names");
    plat::headless::click(atest::middle_of(ACP_DONE));
  });
  click(t, AFU_CREATE_CATEGORY);
  ASSERT_NE(t->mGetCategory(), nullptr);
  EXPECT_STREQ(t->mCategoryNameText(), "Spot names");
  EXPECT_STREQ(t->mCategoryCountText(), "0");
  EXPECT_EQ(t->mNewCount(), 3);
  EXPECT_EQ(t->mExistingCount(), 0);
  EXPECT_TRUE(enabled(t, AFU_ADD));
  EXPECT_FALSE(enabled(t, AFU_REPLACE));
  EXPECT_FALSE(enabled(t, AFU_UPDATE));
  ASSERT_FALSE(click(t, AFU_ADD)) << "a successful Add closes the tool";
  EXPECT_EQ(texts(*store().mFindCategory("spot NAMES")),
            (std::map<int, std::string>{{2, "Up in B"}, {3, "Up in B"}, {4, "Up in B"}}));
  EXPECT_EQ(messages_.texts.back(),
            "Updated category 'Spot names'\nCreated entries for 3 spots.\nUpdated entries for 0 spots.\n\n"
            "Total entry count is now 3");
  EXPECT_TRUE(experiment_->mHasAnnotationFor(kKeyBase + 3)) << "the experiment sees the entries";
}

// The set holds spots 2-5; the category holds spots 3 and 4 of the set and
// 10 and 11 outside it. Replace removes the entries of 10 and 11 as well,
// and says so before.
TEST_F(SetAnnotations, AddUpdateAndReplace) {
  const std::map<int, std::string> before = {{3, "old 3"}, {4, "old 4"}, {10, "other"}, {11, "other"}};
  const std::string kQuestion =
      "Confirm replace existing entries?\nIdentified\n\nAll 4 entries of the category will be removed, 2 of them for "
      "spots outside the analysis set.";
  const struct Case {
    int32_t button;
    int answer;  // to the question; -1 when none is asked
    bool applied;
    std::string alert, audit;
    std::map<int, std::string> after;
  } cases[] = {
      {AFU_ADD, -1, true,
       "Created entries for 2 spots.\nUpdated entries for 0 spots.\n\nTotal entry count is now 6",
       "1580/403|Analysis Set: Up in B|Category: Identified|Text: new",
       {{2, "new"}, {3, "old 3"}, {4, "old 4"}, {5, "new"}, {10, "other"}, {11, "other"}}},
      {AFU_UPDATE, -1, true,
       "Created entries for 2 spots.\nUpdated entries for 2 spots.\n\nTotal entry count is now 6",
       "1580/403|Analysis Set: Up in B|Method: Update|Category: Identified|Text: new",
       {{2, "new"}, {3, "new"}, {4, "new"}, {5, "new"}, {10, "other"}, {11, "other"}}},
      {AFU_REPLACE, alert_answers::YES, true,
       "Created entries for 4 spots.\nUpdated entries for 0 spots.\n\nTotal entry count is now 4",
       "1580/403|Analysis Set: Up in B|Method: Replace|Category: Identified|Text: new",
       {{2, "new"}, {3, "new"}, {4, "new"}, {5, "new"}}},
      {AFU_REPLACE, alert_answers::NO, false, "", "", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button * 10 + c.answer);
    manager(*experiment_).mStoreSpotsAsSet("Up in B", "twofold", {2, 3, 4, 5});
    category("Identified", before);
    item_.audits.clear();
    messages_.texts.clear();
    alert_answers::shown().clear();

    CAnnotFromUset* t = open();
    pick_set(t, 0);
    pick_category(t, "Identified");
    ASSERT_EQ(t->mExistingCount(), 2);
    // The text as edited: the editor's text is what is written.
    if (pel* editor = pnl_find(t->mGetRecord(), AFU_TEXT)) {
      t->mSetText("new");
      texteditor_set_text(editor);
    }
    if (c.answer >= 0) alert_answers::answer_next(c.answer);
    EXPECT_EQ(click(t, c.button), !c.applied) << "the tool closes after a successful apply";
    if (c.answer >= 0) {
      EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kQuestion});
    } else {
      EXPECT_TRUE(alert_answers::shown().empty()) << "no question";
    }
    if (c.applied) {
      ASSERT_EQ(messages_.texts.size(), 1u);
      EXPECT_EQ(messages_.texts[0], "Updated category 'Identified'\n" + c.alert);
      ASSERT_EQ(item_.audits.size(), 1u);
      EXPECT_EQ(item_.audits[0], c.audit);
    } else {
      EXPECT_TRUE(messages_.texts.empty());
      EXPECT_TRUE(item_.audits.empty());
      EXPECT_TRUE(enabled(t, AFU_REPLACE)) << "the tool stays open as it was";
      delete t;
    }
    EXPECT_EQ(texts(*store().mFindCategory("Identified")), c.after);
    // The next case starts on a fresh experiment.
    experiments_.clear();
    experiment_ = &mExperiment(kSpots);
    for (int i = 0; i < kSpots; ++i) experiment_->mGetGelSpots(0)->sspnum[i] = kKeyBase + i;
    experiment_->m_item = &item_;
  }
}

// Counts of one are written without the plural; Replace on an empty
// category asks nothing; a spot index beyond the master's spots has no key
// and gets no entry.
TEST_F(SetAnnotations, SingularCountsEmptyReplaceAndSpotsBeyondTheMaster) {
  set("Pair", "", {3, 6});
  CSpotAnnotCategory& c = category("Identified", {{3, "old"}});
  CAnnotFromUset* t = open();
  pick_set(t, 0);
  pick_category(t, "Identified");
  ASSERT_TRUE(t->mApply(AFU_UPDATE));
  EXPECT_EQ(messages_.texts.back(),
            "Updated category 'Identified'\nCreated entries for 1 spot.\nUpdated entries for 1 spot.\n\n"
            "Total entry count is now 2");

  CSpotAnnotCategory& empty = category("Empty", {});
  pick_category(t, "Empty");
  ASSERT_EQ(t->mGetCategory(), &empty);
  alert_answers::shown().clear();
  ASSERT_TRUE(t->mApply(AFU_REPLACE));
  EXPECT_TRUE(alert_answers::shown().empty()) << "nothing to replace, nothing asked";
  EXPECT_EQ(texts(empty), (std::map<int, std::string>{{3, "Pair"}, {6, "Pair"}}));
  EXPECT_EQ(texts(c), (std::map<int, std::string>{{3, "Pair"}, {6, "Pair"}}));

  // The master lost spots after the set was made.
  experiment_->mGetGelSpots(0)->totspots = 5;
  CSpotAnnotCategory& third = category("Third", {});
  pick_category(t, "Third");
  EXPECT_EQ(t->mNewCount(), 1) << "spot 6 is no longer a master spot";
  ASSERT_TRUE(t->mApply(AFU_ADD));
  EXPECT_EQ(texts(third), (std::map<int, std::string>{{3, "Pair"}}));
  experiment_->mGetGelSpots(0)->totspots = kSpots;
}

// A second line of the text reaches the audit entry as the "..." of its
// first; without a set or a category nothing is written.
TEST_F(SetAnnotations, TheAuditKeepsTheFirstLineOfTheText) {
  set("Up", "", {1});
  category("Notes", {});
  CAnnotFromUset* t = open();
  EXPECT_FALSE(t->mApply(AFU_ADD)) << "no set";
  pick_set(t, 0);
  EXPECT_FALSE(t->mApply(AFU_ADD)) << "no category";
  pick_category(t, "Notes");
  const struct {
    std::string text, line;
  } cases[] = {{"one line", "Text: one line"},
               {"first\nsecond", "Text: first..."},
               {"first\r\nsecond", "Text: first..."},
               {std::string(50, 'x'), "Text: " + std::string(34, 'x') + "..."}};
  for (const auto& c : cases) {
    item_.audits.clear();
    t->mSetText(c.text);
    ASSERT_TRUE(t->mApply(AFU_UPDATE));
    ASSERT_EQ(item_.audits.size(), 1u);
    const std::string& audit = item_.audits[0];
    EXPECT_EQ(audit.substr(audit.rfind('|') + 1), c.line) << c.text;
  }
}

TEST_F(SetAnnotations, TheCommandNeedsAnExperimentWithSetsAndAnItem) {
  EXPECT_EQ(cmd_annotations_from_set(nullptr), -1);
  CommandRecord record{};
  record.code = kAnnotFromSetCommand;
  EXPECT_EQ(cmd_annotations_from_set(&record), -1) << "no experiment";
  messages_.texts.clear();

  ctx_set_workset_services(&context_);
  ctx_set_experiment_services(&context_);
  context_.set = experiment_;
  EXPECT_EQ(cmd_annotations_from_set(&record), -1);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{kAsetNoSetsText});
  EXPECT_EQ(CAnnotFromUset::mOpenTool(), nullptr);

  set("Up", "", {1});
  experiment_->m_item = nullptr;
  messages_.texts.clear();
  EXPECT_EQ(cmd_annotations_from_set(&record), -1);
  EXPECT_EQ(messages_.texts, std::vector<std::string>{std::string(kAfuStartFailed) + "\nHA"});
  EXPECT_EQ(CAnnotFromUset::mOpenTool(), nullptr);

  experiment_->m_item = &item_;
  EXPECT_EQ(cmd_annotations_from_set(&record), 0);
  CAnnotFromUset* t = CAnnotFromUset::mOpenTool();
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->mGetRecord(), nullptr);
  EXPECT_TRUE(t->mGetText().empty());
  EXPECT_EQ(t->mNewCount() + t->mExistingCount() + t->mSetSpotCount(), 0);
}

// An experiment whose store cannot be written gives the tool nothing to
// write into.
TEST_F(SetAnnotations, WithoutAWritableStoreTheToolDoesNotStart) {
  struct Nothing : AnnotationStoreServices {
    EditableAnnotationStore* mStoreOf(MatchSet*) override { return nullptr; }
  } nothing;
  annotation_set_store_services(&nothing);
  EXPECT_THROW(CAnnotFromUset tool(experiment_), CTLException);
  annotation_set_store_services(nullptr);
  EXPECT_THROW(CAnnotFromUset tool(nullptr), CTLException);
}

}  // namespace
