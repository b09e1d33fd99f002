// Experiments for the tests of adding spots to the master and of the group
// consensus: the experiment fixture's real experiment (an experiment item,
// gel spots items under it, shown in the sub-windows of its document
// window), with the numbering and the matching tools installed as the
// program installs them, the spot tools' dialogs answered by the test, and
// the engine's tuning fresh. Gels come from the seeded generator with known
// truth.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/spot_dialogs.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/numbering_commands.h"
#include "experiment/numbering/ssp_manager.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "matching/engine/engine_tuning.h"
#include "matching/matching_tools_services.h"
#include "matching/tools/matching_tools_install.h"
#include "panels/progress_panel.h"
#include "shell/install_paths.h"
#include "testing/alert_steps.h"
#include "testing/planted_mismatches.h"
#include "testing/synthetic_gel_pair.h"

namespace addtest {

using gvmatch::SyntheticPair;
using gvmatch::TestSpot;

// The spot tools' alerts and questions, recorded as "message|detail"; the
// questions answered from a script (a missing answer is No).
struct Dialogs : GspDialogs {
  std::vector<std::string> alerts, questions;
  std::vector<bool> answers;
  void mAlert(int, const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
  }
  bool mAskYesNo(const char* message, const char* detail, const PlacementDesc*) override {
    questions.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  void mMessage(const char*) override {}
  // The spot tools' rubber band: a click where the command was given.
  GspRubberBand mRubberBand(Gvrwin*, const Crdloc&, Crdbox*) override { return GSP_BAND_CLICK; }
};

// How often the Mr and pI of a gel were worked out.
inline int& mr_pi_runs() {
  static int runs = 0;
  return runs;
}
inline int counting_mr_pi(GelSpots* gs) {
  ++mr_pi_runs();
  return mrpi_calculate(gs);
}

// A gel spots item that keeps the audit entries it is given.
class AuditedGspItem : public WsGspFileItem {
 public:
  using WsGspFileItem::WsGspFileItem;
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    std::string entry = std::to_string(code) + "/" + std::to_string(category);
    for (const std::string& d : details) entry += " | " + d;
    audits.push_back(entry);
  }
  std::vector<std::string> audits;
};

// Spots of the generator as the fixture's gels take them.
inline std::vector<TestSpot> with_quantities(std::vector<TestSpot> spots) {
  for (TestSpot& s : spots) s.quantity = float(3.14159265 * s.xsig * s.ysig * s.hgt);
  return spots;
}

class AdderTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    saved_paths_ = install_paths();
    install_paths().user_prm_dir = dir_.mkdir("user.prm");
    install_paths().install_prm_dir = dir_.mkdir("install.prm");
    numbering_install();
    GspNumberingHooks hooks = gsp_numbering_hooks();
    hooks.calculate_mr_pi = &counting_mr_pi;
    gsp_set_numbering_hooks(hooks);
    mr_pi_runs() = 0;
    matching_tools_install_services();
    // The command table takes the tools' commands as at start-up.
    skel_register_function_table();
    gsp_set_dialogs(&dialogs);
    vessa_reset_tuning();
  }
  void TearDown() override {
    gsp_set_dialogs(nullptr);
    experiment_set_matching_tools_services(nullptr);
    matching_set_tools_services(nullptr);
    gsp_set_numbering_hooks(GspNumberingHooks{});
    vessa_reset_tuning();
    install_paths() = saved_paths_;
    MatchingExperimentTest::TearDown();
  }

  // The gel's spots as a gel image gives them: a pixel step of one unit
  // and the densities the spot extents are worked out from.
  static GelSpots* imaged(GelSpots* gs) {
    gs->pix_at_max_OD = 255;
    gs->hgt_to_den = 1;
    return gs;
  }
  // The master, its spots numbered on a grid of their own.
  GelSpots* master(const std::vector<TestSpot>& spots, float size = 1000) {
    GelSpots* gs = imaged(msmtest::make_spots(spots, "master", size, size));
    gs->treelevel = int8_t(kMsetGelTreeLevel);
    master_item_ = new AuditedGspItem(gs, GSP_SUB_MASTER, gs->name, 1, 1, 1);
    master_item_->mAttachTo(item_, false);
    set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
    set_->m_master->mSetGspItem(master_item_);
    set_->mAssignSsps(gs, gs);
    gs->mRebuildIndexes(false);
    return gs;
  }
  GelSpots* member(const std::vector<TestSpot>& spots, float size = 1000) {
    GelSpots* gs = imaged(add_member(spots, size, size));
    gs->mRebuildIndexes(false);
    return gs;
  }
  // Member m's list against the master, made when missing.
  SpotMatchList* master_list(int m) {
    return set_->mGetOrCreateMasterMatchList(set_->mGetGelSpots(m), SPOT_MATCH_LIST_CREATE);
  }
  // Every member matched to the master by the point-pattern driver.
  void match_all() {
    set_->mSetDefaultMatchingMethod(MEMBER_MATCHED_POINT_PATTERN);
    set_->mMatchAllGels(false, MEMBER_MATCHED_POINT_PATTERN, true);
  }
  // A master of the seeded generator and members that are it under warps
  // of their own (a tenth of its spots dropped, a tenth added), all
  // matched; pairs_[v] holds member v + 1's truth.
  void warped(int members, int spots, uint32_t seed) {
    make_experiment();
    for (int v = 0; v < members; ++v) pairs_.emplace_back(spots, seed, 0.1, 0.1, 1000, 1000, 14, uint32_t(v));
    master(with_quantities(pairs_[0].a));
    for (int v = 0; v < members; ++v) member(with_quantities(pairs_[std::size_t(v)].b));
    match_all();
  }
  // The members in groups of consecutive members of those sizes, with two
  // right master matches swapped in the first gel of each group.
  std::vector<std::vector<int>> mismatched_groups(const std::vector<int>& sizes) {
    std::vector<std::vector<int>> groups;
    int next = 1;
    for (int size : sizes) {
      std::vector<int> group;
      for (int k = 0; k < size; ++k) group.push_back(next + k);
      const gvtest::PlantedMismatch planted = gvtest::plant_master_mismatch(*set_, next, pairs_[std::size_t(next - 1)].truth);
      EXPECT_GE(planted.second, 0) << "member " << next;
      groups.push_back(group);
      next += size;
    }
    return groups;
  }
  // Presses Cancel of the next progress panel with a Cancel button once it
  // shows, after checking its message; pressed says it was.
  static void cancel_progress(std::string message, bool* pressed) {
    atest::when(
        [] {
          pnl* p = atest::top_panel();
          return p && pnl_find(p, PROGRESS_ID_FIRST_BUTTON);
        },
        [message, pressed] {
          pnl* p = atest::top_panel();
          EXPECT_EQ(std::string(pnl_find(p, PROGRESS_ID_MESSAGE)->text), message);
          EXPECT_STREQ(pnl_find(p, PROGRESS_ID_FIRST_BUTTON)->text, "Cancel");
          plat::headless::click(atest::middle_of(PROGRESS_ID_FIRST_BUTTON));
          *pressed = true;
        });
  }
  // The master item's audit entries (the adds are audited there).
  const std::vector<std::string>& master_audits() const { return master_item_->audits; }

  Dialogs dialogs;
  AuditedGspItem* master_item_ = nullptr;
  std::vector<SyntheticPair> pairs_;

 private:
  InstallPaths saved_paths_;
};

}  // namespace addtest
