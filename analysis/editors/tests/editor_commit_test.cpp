// An editor's commit: the audit entry it leaves on the experiment item for a
// new and for an edited set, none without an item, and a set of another
// kind that an editor does not take to edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/editors/tests/set_editor_fixture.h"
#include "workset/items/file_item.h"

namespace {

// An item that keeps the audit entries it is given.
class AuditedItem : public WsFileItem {
 public:
  AuditedItem() : WsFileItem(WS_KIND_GAUSSIAN, 0, "audited", 1, 1, 1, 0) {}
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    std::string line = std::to_string(code) + "/" + std::to_string(category);
    for (const std::string& d : details) line += "|" + d;
    audits.push_back(line);
  }
  std::vector<std::string> audits;
};

// The dialog's part for an editor, on a panel that is never shown.
class Host : public CPanel, public AnalysisSetEditorHost {
 public:
  Host(MatchSet* set, Wsitem* item) : m_set(set), m_item(item) {}
  void mBuildControls() override {}
  MatchSet* mGetMatchSet() const override { return m_set; }
  Wsitem* mGetExperimentItem() const override { return m_item; }
  CPanel* mGetHostPanel() override { return this; }
  void mRefreshViews() override {}
  void mShowDescription(const std::string&) override {}
  void mUpdateHostControls() override {}

 private:
  MatchSet* m_set;
  Wsitem* m_item;
};

class EditorCommit : public SetEditorTest {
 protected:
  void SetUp() override {
    SetEditorTest::SetUp();
    experiment_ = open("commit", lognormal_gels(2, 30, 5));
    ASSERT_NE(experiment_, nullptr);
  }
  MatchSet* experiment_ = nullptr;
};

TEST_F(EditorCommit, LeavesTheAuditEntryOfANewAndOfAnEditedSet) {
  AuditedItem item;
  Host host(experiment_, &item);
  {
    AnalysisSetABQuantComponent editor(host, 2000);
    editor.mGetWorkingSet()->mSetName("New one");
    ASSERT_TRUE(editor.mCommit());
    EXPECT_EQ(editor.mCommitNote(), "");
  }
  ASSERT_EQ(item.audits.size(), 1u);
  EXPECT_EQ(item.audits[0].rfind("1581/403|Create new Analysis Set|Name: New one|Type: Quantitative Analysis Set", 0), 0u)
      << item.audits[0];
  AnalysisSet* made = manager(experiment_).mFindSetByName("New one", 0);
  ASSERT_NE(made, nullptr);
  {
    AnalysisSetABQuantComponent editor(host, 2000);
    editor.mBeginEdit(made);
    ASSERT_EQ(editor.mGetEditedSetId(), made->m_setId);
    ASSERT_TRUE(editor.mCommit());
  }
  ASSERT_EQ(item.audits.size(), 2u);
  EXPECT_EQ(item.audits[1].rfind("1581/403|Edit Analysis Set|Name: New one", 0), 0u) << item.audits[1];
  EXPECT_EQ(manager(experiment_).mGetSetCount(), 1);
}

TEST_F(EditorCommit, WithoutAnItemCommitsWithoutAnEntry) {
  Host host(experiment_, nullptr);
  AnalysisSetABQuantComponent editor(host, 2000);
  EXPECT_TRUE(editor.mCommit());
  EXPECT_EQ(manager(experiment_).mGetSetCount(), 1);
}

TEST_F(EditorCommit, ASetOfAnotherKindIsNotTakenToEdit) {
  Host host(experiment_, nullptr);
  ArbitraryAnalysisSet& other = *manager(experiment_).mCreateArbitrarySet();
  other.mSetName("Picked");
  AnalysisSetABQuantComponent editor(host, 2000);
  editor.mBeginEdit(&other);
  EXPECT_EQ(editor.mGetEditedSetId(), 0);
  EXPECT_EQ(editor.mGetWorkingSet()->mGetName(), "Quant");
  // The editor's destruction discards what it did not commit.
  EXPECT_EQ(manager(experiment_).mGetWorkingSets().size(), 1u);
}

TEST_F(EditorCommit, AnExperimentWithoutAManagerHasNoEditor) {
  experiment_->m_analysisSets.reset();
  Host host(experiment_, nullptr);
  EXPECT_THROW(AnalysisSetABQuantComponent(host, 2000), CTLException);
}

}  // namespace
