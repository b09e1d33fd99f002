// The master of a new experiment and the matching of its members, on an
// experiment item in the workset whose members are synthetic gels moved
// from the master by a known smooth warp: the chosen master, the audit
// entries, the log as written, the lines of the status panel, warping
// without a first match, and a cancel after a member.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/member_gel.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/vessa_match_settings.h"
#include "testing/alert_answers.h"
#include "testing/synthetic_gel_pair.h"

namespace {

using gvmatch::SyntheticPair;
using gvmatch::TestSpot;

constexpr int32_t kFunctionCode = 5100;
constexpr const char* kSettingsName = "Automatch Settings";
// The gels: 600 spots on 1000 x 1000, a tenth dropped and a tenth added.
constexpr int kSpots = 600;
constexpr float kGelSide = 1000;
constexpr uint32_t kSeed = 7;

std::string warning(const std::string& text) {
  return "\n" + std::string(GLOG_WARNING_OPEN) + text + "\n" + GLOG_WARNING_CLOSE;
}

// Answers the alert that asks the question, once it is up; the driver's
// progress panel comes and goes meanwhile and is left alone. As with any
// alert, the click waits for the alert's modal run.
void answer_question(const std::string& question, int button) {
  const int depth = gfx_cursor_depth();
  auto asking = [question, button, depth] {
    if (gfx_cursor_depth() <= depth) return false;
    pnl* p = atest::top_panel();
    pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
    return m && m->text && question == m->text && pnl_find(p, ALERT_ID_FIRST_BUTTON + button);
  };
  atest::when(asking, [question, button] {
    alert_answers::shown().push_back(question);
    plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
  });
}

// The experiment item, keeping the audit entries it is given.
class AuditedExperiment : public WsMsetFileItem {
 public:
  using WsMsetFileItem::WsMsetFileItem;
  struct Entry {
    int32_t code;
    int category;
    WsAuditDetails details;
  };
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    entries.push_back({code, category, details});
  }
  std::vector<Entry> entries;
};

class MasterMatchingTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    alert_answers::shown().clear();
    settings_.m_name = kSettingsName;
  }
  void TearDown() override {
    // The experiments' logs go through the log services, which the base
    // class takes out before it empties the workset.
    for (AuditedExperiment* item : made_) {
      item->mDetach();
      delete item;
    }
    made_.clear();
    MatchingExperimentTest::TearDown();
  }

  // A new experiment item in the workset, without members.
  MatchSet& experiment() {
    auto made = std::make_unique<MatchSet>(true);
    made->m_dataDirectory = dir_.root();
    experiment_ = new AuditedExperiment(std::move(made), nullptr, "Serum run", dir_.root());
    experiment_->mAttachToRoot(false);
    made_.push_back(experiment_);
    return *experiment_->mGetMatchSet();
  }
  // A member of the spots, its gel spots item under the experiment.
  GelSpots* member(const std::vector<TestSpot>& spots) {
    MatchSet& set = *experiment_->mGetMatchSet();
    const std::string name = "member " + std::to_string(set.mUsedMemberCount() + 1);
    GelSpots* gs = msmtest::make_spots(spots, name.c_str(), kGelSide, kGelSide);
    auto* item = new WsGspFileItem(gs, GSP_SUB_IN_EXPERIMENT, gs->name, 1, 1, 1);
    item->mAttachTo(experiment_, false);
    MatchSetMember* m = set.mAppendMember(std::make_unique<MatchSetMember>(&set));
    m->m_name = name;
    m->mSetGspItem(item);
    return gs;
  }
  // The master of separate spots (not made from a member).
  void separate_master(const std::vector<TestSpot>& spots) {
    MatchSet& set = *experiment_->mGetMatchSet();
    GelSpots* gs = msmtest::make_spots(spots, "master", kGelSide, kGelSide);
    gs->treelevel = int8_t(kMsetGelTreeLevel);
    auto* item = new WsGspFileItem(gs, GSP_SUB_MASTER, gs->name, 1, 1, 1);
    item->mAttachTo(experiment_, false);
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->mSetGspItem(item);
  }
  // The members of one master, each the master moved by a warp of its own.
  std::vector<SyntheticPair> warped_members(int count) {
    std::vector<SyntheticPair> pairs;
    for (int k = 0; k < count; ++k) pairs.emplace_back(kSpots, kSeed, 0.1, 0.1, kGelSide, kGelSide, 14, uint32_t(k));
    separate_master(pairs[0].a);
    for (const SyntheticPair& p : pairs) member(p.b);
    return pairs;
  }
  std::string log() const {
    const MatchSet* set = experiment_->mGetMatchSet();
    return set->m_log && set->m_log->mText() ? set->m_log->mText() : "";
  }
  double recall(int m, const SyntheticPair& pair) const {
    const SpotMatchList* list = experiment_->mGetMatchSet()->mGetMasterMatchList(m);
    return list ? gvmatch::score_pairs(*list, pair.truth).recall() : 0;
  }
  std::string settings_name_of(int m) const {
    const SpotMatchList* list = experiment_->mGetMatchSet()->mGetMasterMatchList(m);
    return list ? list->mGetMatchSettingsName() : "(no list)";
  }
  bool match(ExperimentProcessor& processor, const std::vector<int16_t>& members, bool warp) {
    return processor.matchExperiment(experiment_, members, settings_, kFunctionCode, warp);
  }
  // The matches the log reports for the member heading it.
  int reported_matches(const std::string& text, const std::string& heading) const {
    const size_t at = text.find("  " + heading + "\n");
    if (at == std::string::npos) return -1;
    const size_t found = text.find(" matches found\n", at);
    if (found == std::string::npos) return -1;
    const size_t start = text.rfind("   ", found);
    return std::stoi(text.substr(start + 3, found - start - 3));
  }

  AuditedExperiment* experiment_ = nullptr;
  std::vector<AuditedExperiment*> made_;
  VessaMatchSettings settings_;
};

// ---- the master ----

TEST_F(MasterMatchingTest, TheNamedMemberBecomesTheMasterWithOneAuditEntry) {
  MatchSet& set = experiment();
  for (int k = 0; k < 3; ++k) member(msmtest::grid_spots(30, float(k), 0));
  ExperimentConfiguration configuration(false);
  configuration.auto_select_master = false;
  configuration.master_index = 2;
  const std::string before = log();
  ExperimentProcessor processor;
  processor.createMaster(experiment_, configuration, kFunctionCode);
  ASSERT_TRUE(set.m_master);
  EXPECT_EQ(set.mFindMasterSourceMember(), 2);
  ASSERT_EQ(experiment_->entries.size(), 1u);
  EXPECT_EQ(experiment_->entries[0].code, kFunctionCode);
  EXPECT_EQ(experiment_->entries[0].category, kExpAuditExperiment);
  EXPECT_EQ(experiment_->entries[0].details, WsAuditDetails{"Master created from 'member 2'"});
  EXPECT_EQ(log().find("Master created"), std::string::npos);
}

TEST_F(MasterMatchingTest, TheAutomaticChoiceTakesTheCandidateOfBestQuality) {
  MatchSet& set = experiment();
  for (int k = 0; k < 3; ++k) member(msmtest::grid_spots(30, float(k), 0));
  GelSpots* best = set.mGetGelSpots(3);
  for (int i = 0; i < best->totspots; ++i) best->qual[i] = 80;
  ExperimentConfiguration configuration(false);
  for (int k = 0; k < 3; ++k)
    configuration.experiment->mAppendMember(std::make_unique<MatchSetMember>(configuration.experiment.get()));
  configuration.auto_select_master = true;
  configuration.master_index = 1;  // not used by the automatic choice
  ExperimentProcessor processor;
  processor.createMaster(experiment_, configuration, kFunctionCode);
  EXPECT_EQ(set.mFindMasterSourceMember(), 3);
  ASSERT_EQ(experiment_->entries.size(), 1u);
  EXPECT_EQ(experiment_->entries[0].details, WsAuditDetails{"Master created from 'member 3'"});
  // The experiment's choice logs itself.
  EXPECT_NE(log().find("Choosing Member 3 (member 3) as master."), std::string::npos) << log();
}

TEST_F(MasterMatchingTest, NoExperimentNoCandidateAndNoMemberFailWithoutAnEntry) {
  ExperimentProcessor processor;
  ExperimentConfiguration configuration(false);
  configuration.auto_select_master = false;
  configuration.master_index = 1;
  EXPECT_THROW(processor.createMaster(nullptr, configuration, kFunctionCode), CTLException);
  // An item whose experiment is gone.
  AuditedExperiment empty(nullptr, nullptr, "Empty", dir_.root());
  EXPECT_THROW(processor.createMaster(&empty, configuration, kFunctionCode), CTLException);

  MatchSet& set = experiment();
  member(msmtest::grid_spots(30));
  // Automatic, with no candidate (the configuration lists no members).
  configuration.auto_select_master = true;
  EXPECT_THROW(processor.createMaster(experiment_, configuration, kFunctionCode), CTLException);
  // A named member that does not exist makes no master.
  configuration.auto_select_master = false;
  configuration.master_index = 5;
  EXPECT_THROW(processor.createMaster(experiment_, configuration, kFunctionCode), CTLException);
  EXPECT_FALSE(set.m_master);
  EXPECT_TRUE(experiment_->entries.empty());
  EXPECT_TRUE(empty.entries.empty());
}

// ---- matching ----

TEST_F(MasterMatchingTest, EachMemberIsMatchedLoggedAuditedAndDone) {
  MatchSet& set = experiment();
  const std::vector<SyntheticPair> pairs = warped_members(2);
  ExperimentProcessor processor;
  processor.openStatusPanel(&set, {1, 2}, "Processing");
  messages.clear();
  const std::string before = log();
  ASSERT_TRUE(match(processor, {1, 2}, false));

  const std::string text = log().substr(before.size());
  for (int m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    EXPECT_GE(recall(m, pairs[size_t(m - 1)]), 0.95);
    EXPECT_EQ(settings_name_of(m), kSettingsName);
    const int found = reported_matches(text, "Matching member " + std::to_string(m));
    EXPECT_GT(found, kSpots / 2);
    const ExperimentStatusLine* line = processor.mStatusPanel()->mLine(m - 1);
    EXPECT_EQ(line->mStateText(), "Done");
    EXPECT_EQ(line->mCommandText(), std::to_string(found) + " matches found");
  }
  const std::string want = " Matching:\n"
                           "  Matching member 1\n"
                           "   Using param file 'Automatch Settings'\n"
                           "   " + std::to_string(reported_matches(text, "Matching member 1")) + " matches found\n"
                           "\n"
                           "  Matching member 2\n"
                           "   Using param file 'Automatch Settings'\n"
                           "   " + std::to_string(reported_matches(text, "Matching member 2")) + " matches found\n";
  EXPECT_EQ(text, want);
  // One entry per matched member, with the settings' summary of it.
  ASSERT_EQ(experiment_->entries.size(), 2u);
  for (int m = 1; m <= 2; ++m) {
    const AuditedExperiment::Entry& e = experiment_->entries[size_t(m - 1)];
    EXPECT_EQ(e.code, kFunctionCode);
    EXPECT_EQ(e.category, kExpAuditExperiment);
    EXPECT_EQ(e.details, vessa_settings_summary(settings_, &set, m));
  }
  // The message lines are left empty.
  EXPECT_EQ(processor.mStatusPanel()->mMessage(), "");
  EXPECT_EQ(std::string(skel_msg_text() ? skel_msg_text() : ""), "");
}

TEST_F(MasterMatchingTest, TheMastersOwnGelIsMarkedMasterAndGetsTheSettingsName) {
  MatchSet& set = experiment();
  const SyntheticPair pair(kSpots, kSeed, 0.1, 0.1, kGelSide, kGelSide);
  member(pair.a);
  member(pair.b);
  set.mMakeMasterFromMember(1);
  ASSERT_TRUE(set.mIsCopiedMember(1));
  ExperimentProcessor processor;
  processor.openStatusPanel(&set, {1, 2}, "Processing");

  // Only the master's own gel: nothing but the title in the log.
  std::string before = log();
  EXPECT_TRUE(match(processor, {1}, true));
  EXPECT_EQ(log().substr(before.size()), " Matching:\n");
  const ExperimentStatusLine* own = processor.mStatusPanel()->mLine(0);
  EXPECT_EQ(own->mStateText(), "Done");
  EXPECT_EQ(own->mCommandText(), "Master");
  EXPECT_EQ(settings_name_of(1), kSettingsName);
  EXPECT_TRUE(experiment_->entries.empty());

  // With the other member: that one is matched against the copy.
  before = log();
  EXPECT_TRUE(match(processor, {1, 2}, false));
  EXPECT_GE(recall(2, pair), 0.95);
  EXPECT_EQ(settings_name_of(2), kSettingsName);
  EXPECT_EQ(experiment_->entries.size(), 1u);
  EXPECT_EQ(log().substr(before.size()).find("Matching member 1"), std::string::npos);
}

TEST_F(MasterMatchingTest, WarpingIsAskedOnlyAfterAFirstMatch) {
  MatchSet& set = experiment();
  const std::vector<SyntheticPair> pairs = warped_members(1);
  // Member 2 shares nothing with the master: a handful of spots in a corner.
  member({{900, 900}});
  ExperimentProcessor processor;
  processor.openStatusPanel(&set, {1, 2}, "Processing");
  const std::string before = log();
  EXPECT_FALSE(match(processor, {1, 2}, true));
  const std::string text = log().substr(before.size());

  // Member 1: warped, then matched again.
  const int found = reported_matches(text, "Matching member 1");
  EXPECT_GT(found, kSpots / 2) << text;
  EXPECT_GE(recall(1, pairs[0]), 0.95);
  const std::string first = "  Matching member 1\n"
                            "   Using param file 'Automatch Settings'\n"
                            "   Warping images before matching.\n"
                            "   " + std::to_string(found) + " matches found\n";
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_EQ(processor.mStatusPanel()->mLine(0)->mCommandText(), std::to_string(found) + " matches found");

  // Member 2: no warped pass, two warnings, Done, and its command stays.
  const std::string second = "  Matching member 2\n"
                             "   Using param file 'Automatch Settings'\n" +
                             warning("Unable to warp images.") + warning("No matches found.");
  EXPECT_NE(text.find(second), std::string::npos) << text;
  EXPECT_EQ(text.find("Warping images", text.find("Matching member 2")), std::string::npos);
  const ExperimentStatusLine* line = processor.mStatusPanel()->mLine(1);
  EXPECT_EQ(line->mStateText(), "Done");
  EXPECT_EQ(line->mCommandText(), "Matching");
  // Both were audited, the unmatched one too.
  EXPECT_EQ(experiment_->entries.size(), 2u);
}

TEST_F(MasterMatchingTest, WithoutAMasterNothingIsMatched) {
  MatchSet& set = experiment();
  member(msmtest::grid_spots(30));
  ExperimentProcessor processor;
  processor.openStatusPanel(&set, {1}, "Processing");
  const std::string before = log();
  EXPECT_FALSE(match(processor, {1}, false));
  EXPECT_EQ(log().substr(before.size()), warning("No master image found. Unable to match"));
  EXPECT_EQ(processor.mStatusPanel()->mLine(0)->mState(), EXP_LINE_NONE);
  EXPECT_EQ(processor.mStatusPanel()->mLine(0)->mCommandText(), "");
  EXPECT_TRUE(experiment_->entries.empty());
  // No item, no experiment: false as well.
  EXPECT_FALSE(processor.matchExperiment(nullptr, {1}, settings_, kFunctionCode, false));
}

TEST_F(MasterMatchingTest, ACancelStopsAfterTheCurrentMemberWhenConfirmed) {
  struct Case {
    int answer;
    bool canceled;
  };
  for (Case c : {Case{alert_answers::NO, false}, Case{alert_answers::YES, true}}) {
    SCOPED_TRACE(c.canceled ? "confirmed" : "not confirmed");
    MatchSet& set = experiment();
    const std::vector<SyntheticPair> pairs = warped_members(3);
    alert_answers::shown().clear();
    ExperimentProcessor processor;
    processor.openStatusPanel(&set, {1, 2, 3}, "Processing");
    // The user pressed Cancel while the step was busy.
    plat::headless::click(atest::middle_of(ESP_CANCEL));
    settle();
    ASSERT_TRUE(processor.mStatusPanel()->mCancelPending());
    answer_question("Confirm cancel", c.answer);
    bool canceled = false;
    try {
      EXPECT_TRUE(match(processor, {1, 2, 3}, false));
    } catch (const CTLCanceledException&) {
      canceled = true;
    }
    EXPECT_EQ(canceled, c.canceled);
    // Asked once, after the first member; a No is not asked again.
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Confirm cancel"});
    const ExperimentStatusPanel& panel = *processor.mStatusPanel();
    // The first member was matched either way.
    EXPECT_GE(recall(1, pairs[0]), 0.95);
    EXPECT_EQ(panel.mLine(0)->mStateText(), c.canceled ? "Failed" : "Done");
    for (int m = 2; m <= 3; ++m) {
      SCOPED_TRACE(m);
      if (c.canceled) {
        EXPECT_EQ(panel.mLine(m - 1)->mState(), EXP_LINE_NONE);
        EXPECT_EQ(panel.mLine(m - 1)->mCommandText(), "");
        EXPECT_EQ(recall(m, pairs[size_t(m - 1)]), 0);
      } else {
        EXPECT_EQ(panel.mLine(m - 1)->mStateText(), "Done");
        EXPECT_GE(recall(m, pairs[size_t(m - 1)]), 0.95);
      }
    }
    EXPECT_EQ(experiment_->entries.size(), c.canceled ? 1u : 3u);
    EXPECT_EQ(log().find("Matching member 2") == std::string::npos, c.canceled);
  }
}

// Before, a member scanned upside down got about 200 pairs, none correct,
// and the step went on as if it had matched.
TEST_F(MasterMatchingTest, AMemberTurnedAgainstTheMasterIsLeftUnmatchedAndTheLogSaysHowItLies) {
  MatchSet& set = experiment();
  const SyntheticPair pair(kSpots, kSeed, 0.1, 0.1, kGelSide, kGelSide);
  std::vector<TestSpot> turned = pair.b;
  for (TestSpot& s : turned) s.x = kGelSide - s.x, s.y = kGelSide - s.y;
  separate_master(pair.a);
  member(turned);
  member(pair.b);
  ExperimentProcessor processor;
  processor.openStatusPanel(&set, {1, 2}, "Processing");
  const std::string before = log();
  EXPECT_FALSE(match(processor, {1, 2}, false));
  const std::string text = log().substr(before.size());
  EXPECT_NE(text.find(warning("No matches found.") + "\n" + GLOG_WARNING_OPEN + "no consistent warp: the spots of member 1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("match those of the master only as if the gel were turned 180 degrees"), std::string::npos) << text;
  EXPECT_EQ(recall(1, pair), 0);
  EXPECT_GE(recall(2, pair), 0.95);
  EXPECT_EQ(text.find("no consistent warp", text.find("Matching member 2")), std::string::npos) << text;
}

}  // namespace
