// What an experiment made by the pipeline answers is what it answers once
// saved and opened again: a master and two replicate groups of seeded gels
// with spots missing from some members, the automatic analysis sets (the
// quantitative and t-test sets, their union and intersection) evaluated and
// the experiment exported as text, then saved, closed, opened and the same
// asked again. Unmatched spots take part through their gels' smallest
// detectable quantity, so the sets and the export agree only when that
// quantity is the one the gel's spots give wherever the gel came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "reports/experiment/experiment_text_export.h"
#include "testing/experiment_gels.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"
#include "testing/text_destination.h"
#include "window/commands/command_codes.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kName = "Serum";
// Three control gels (the master's among them) and three treated ones.
constexpr int kMembersPerGroup = 3;

// What the user reads of an experiment: each set's name, kind and spots in
// list order, each gel's detectable quantities, and the text export by gel
// with estimated quantities; and how many spots the sets hold and how many
// master spots the members lack.
struct Results {
  std::vector<std::string> sets;
  std::vector<std::string> limits;
  std::string text;
  int setSpots = 0, unmatched = 0;
};

Results results_of(MatchSet& experiment) {
  Results r;
  AnalysisSetManager* sets = aset_manager_of(&experiment);
  if (sets) {
    sets->mEvaluateAll();
    for (int i = 0; i < sets->mGetSetCount(); ++i) {
      const AnalysisSet* s = sets->mGetSet(i);
      std::string line =
          s->mGetName() + " [" + std::to_string(s->m_setType) + "] " + std::to_string(s->mGetSpotCount()) + ":";
      if (s->mHasSpotList())
        for (const int32_t* p = s->mGetSpotListBegin(); p != s->mGetSpotListEnd(); ++p)
          line += " " + std::to_string(*p);
      r.sets.push_back(line);
      r.setSpots += int(s->mGetSpotCount());
    }
  }
  const GelSpots* master = experiment.mGetGelSpots(0);
  for (int m = 1; master && m <= experiment.m_memberCount; ++m)
    for (int s = 0; s < master->totspots; ++s)
      if (master->mIsValidSpot(s) && experiment.mMemberSpotOfMasterSpot(m, s) < 0) ++r.unmatched;
  for (int m = 0; m <= experiment.m_memberCount; ++m) {
    const GelSpots* gs = experiment.mGetGelSpots(m);
    r.limits.push_back(gs && gs->gel
                           ? std::to_string(gs->gel->min_detect_spot) + " - " + std::to_string(gs->gel->max_detect_spot)
                           : std::string("none"));
  }
  ExportMsetChoices choices;
  export_fit_choices(experiment, choices);
  std::unique_ptr<MatchSetSpotList> list = export_list_spots(experiment, EXPORT_SPOTS_ALL);
  gvtest::TextDestination out;
  if (list && export_mset_write(experiment, choices, *list, out, "\t", "\r\n")) r.text = out.text;
  return r;
}

// The lines of two texts that differ, as "line n: a | b", at most a few.
std::string first_differences(const std::string& a, const std::string& b) {
  constexpr int kShown = 5;
  std::string out;
  std::size_t pa = 0, pb = 0;
  int line = 1, shown = 0;
  while ((pa < a.size() || pb < b.size()) && shown < kShown) {
    const std::size_t ea = std::min(a.find('\n', pa), a.size()), eb = std::min(b.find('\n', pb), b.size());
    const std::string la = a.substr(pa, ea - pa), lb = b.substr(pb, eb - pb);
    if (la != lb) {
      out += "line " + std::to_string(line) + ": " + la + " | " + lb + "\n";
      ++shown;
    }
    pa = ea + 1, pb = eb + 1, ++line;
  }
  return out;
}

class ReopenedResults : public ::testing::Test {
 protected:
  void SetUp() override {
    gvtest::ExperimentGelsOptions options;
    options.width = 400, options.height = 450;
    options.spots_per_gel = 3000;
    options.members = 2 * kMembersPerGroup - 1;
    options.seed = 31;
    // More spots gone from the members than usual: every gel has
    // unmatched spots for the estimate to fill.
    options.dropped = 0.1;
    images_ = gvtest::writeExperimentGelTiffs(gvtest::makeExperimentGels(options), dir_.root());
    ASSERT_FALSE(images_.empty());
  }

  // The configuration of the images in two groups, with the automatic
  // analysis sets; with `wizard` also the wizard's own completion (spots
  // added to the master by group consensus, normalised by local
  // regression).
  std::unique_ptr<ExperimentConfiguration> configuration(const std::string& lab, bool wizard) const {
    ExperimentRunRequest request;
    request.images = images_;
    request.directory = lab;
    request.name = kName;
    std::unique_ptr<ExperimentConfiguration> c = experiment_run_configuration(request);
    MatchSet* experiment = c->mGetExperiment();
    int next = 1;
    for (const char* name : {"Control", "Treated"}) {
      MatchSetGroup* group = experiment->mAddGroup();
      std::snprintf(group->m_name, sizeof group->m_name, "%s", name);
      for (int k = 0; k < kMembersPerGroup; ++k) experiment->mSetMemberReplGroup(next++, group->m_id);
    }
    if (wizard) {
      const ExperimentTemplate defaults;
      c->auto_add_spots = defaults.auto_add_spots;
      c->enable_normalization = defaults.enable_normalization;
      c->normalization_method = defaults.normalization_method;
    }
    c->control_group = 0;
    c->quantitative = c->students_test = c->union_analysis = c->intersect_analysis = true;
    c->significance = EXP_SIGNIFICANCE_95;
    return c;
  }

  TempDir dir_{"reopened_results"};
  std::vector<std::string> images_;
};

struct ReopenCase {
  const char* what;
  const char* lab;
  bool wizard;
};

TEST_F(ReopenedResults, SetsQuantitiesAndTheTextExportAreTheSameAfterASaveAndAReopening) {
  const ReopenCase cases[] = {{"as detected", "plain", false}, {"as the wizard completes it", "wizard", true}};
  for (const ReopenCase& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string lab = dir_.mkdir(k.lab);
    Results made, reopened;
    int processed = -1;
    std::string saveError;
    const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path(std::string("program_") + k.lab), [&] {
      std::unique_ptr<ExperimentConfiguration> c = configuration(lab, k.wizard);
      WsMsetFileItem* item = nullptr;
      {
        ExperimentProcessor processor(EXP_DESTINATION_DISK);
        processed = processor.processNewExperiment(*c, CMD_NEW_EXPERIMENT, nullptr, true);
        item = processor.mItem();
      }
      if (!item || !item->mGetMatchSet()) return 1;
      made = results_of(*item->mGetMatchSet());
      try {
        item->mSave();
      } catch (const CTLException& e) {
        saveError = e.text();
      }
      ws_close_item(item, false);
      WsMsetFileItem* again =
          mset_open_item(MSET_SUB_GELS, lab.c_str(), (std::string(kName) + ".ms").c_str(), MSET_OPEN_QUIET);
      if (!again || !again->mGetMatchSet()) return 2;
      again->mAttachToRoot(false);
      again->mLoadData();
      reopened = results_of(*again->mGetMatchSet());
      ws_close_item(again, false);
      return 0;
    });
    ASSERT_TRUE(run.ran) << run.error;
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(processed, EXP_PROCESS_DONE);
    EXPECT_EQ(saveError, "");

    // The four automatic sets (the t-test of the gels as detected finds
    // spots), and master spots the members lack, whose quantities the
    // export estimates.
    ASSERT_EQ(made.sets.size(), 4u);
    if (!k.wizard) {
      EXPECT_GT(made.setSpots, 0);
    }
    EXPECT_GT(made.unmatched, 0);
    ASSERT_EQ(made.limits.size(), std::size_t(2 * kMembersPerGroup + 1));
    EXPECT_NE(made.text.find('\n'), std::string::npos);
    EXPECT_EQ(reopened.limits, made.limits);
    EXPECT_EQ(reopened.sets, made.sets);
    EXPECT_TRUE(reopened.text == made.text) << first_differences(made.text, reopened.text);
  }
}

}  // namespace
