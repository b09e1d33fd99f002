// Experiments for the tests of the matching tools: a master and members with
// gel spots made from synthetic spot lists, on a headless screen (for the
// progress panels), with the large memory manager running (for the match
// lists), alerts recorded, the engine's tuning fresh, and parameter folders
// of the test's own for the settings files.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/tests/match_set_log_fakes.h"
#include "foundation/large_memory.h"
#include "matching/engine/engine_tuning.h"
#include "matching/spot_match_list.h"
#include "shell/install_paths.h"
#include "testing/panel_fixture.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/synthetic_spot_pairs.h"
#include "testing/temp_dir.h"
#include "window/services/command_services.h"

namespace drvtest {

// One spot of a test gel.
struct Spot {
  float x, y, hgt = 100;
  uint32_t set = GSP_VALID;
};

inline std::vector<Spot> spots_of(const std::vector<gvmatch::TestSpot>& in) {
  std::vector<Spot> out;
  for (const gvmatch::TestSpot& s : in) out.push_back({s.x, s.y, s.hgt, s.set});
  return out;
}

inline std::vector<Spot> spots_of(const std::vector<synth::Spot>& in) {
  std::vector<Spot> out;
  for (const synth::Spot& s : in) out.push_back({float(s.x), float(s.y), float(s.height)});
  return out;
}

}  // namespace drvtest

class DriverTest : public PanelTest {
 protected:
  // The smallest pool the large memory manager accepts.
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    PanelTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    app_set_commands(&alerts_);
    vessa_reset_tuning();
    saved_paths_ = install_paths();
    install_paths().user_prm_dir = scratch_.mkdir("user.prm");
    install_paths().install_prm_dir = scratch_.mkdir("install.prm");
  }
  void TearDown() override {
    set_.reset();
    gels_.clear();
    install_paths() = saved_paths_;
    app_set_commands(nullptr);
    vessa_reset_tuning();
    qvm_shutdown();
    PanelTest::TearDown();
  }

  // Gel spots of the given spots (valid unless said otherwise), with an id
  // of their own.
  GelSpots* gel(const std::vector<drvtest::Spot>& spots) {
    GelSpotsPtr gs(gsp_create());
    EXPECT_TRUE(gs);
    const int n = int(spots.size());
    EXPECT_GE(gs->mAllocSpotArrays(std::max(n, 1), kGspOptionNoGelRecord), 0);
    for (int i = 0; i < n; ++i) {
      gs->xcrd[i] = spots[std::size_t(i)].x;
      gs->ycrd[i] = spots[std::size_t(i)].y;
      gs->orig_xcrd[i] = gs->xcrd[i];
      gs->orig_ycrd[i] = gs->ycrd[i];
      gs->hgt[i] = spots[std::size_t(i)].hgt;
      gs->xsig[i] = gs->ysig[i] = 2;
      gs->bstdpm[i] = float(3.14159265 * 4 * gs->hgt[i]);
      gs->set[i] = spots[std::size_t(i)].set;
      gs->qual[i] = 50;
    }
    gs->totspots = int16_t(n);
    gs->fstx = gs->fsty = 0;
    gs->lasx = gs->lasy = 2000;
    gs->m_gspId = int64_t(0x51000) + int64_t(gels_.size());
    gels_.push_back(std::move(gs));
    return gels_.back().get();
  }

  // An experiment of the master and the members (none of them skipped).
  MatchSet& experiment(const std::vector<drvtest::Spot>& master,
                       const std::vector<std::vector<drvtest::Spot>>& members) {
    set_ = std::make_unique<MatchSet>(false);
    set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
    set_->m_master->m_gsp = gel(master);
    for (std::size_t k = 0; k < members.size(); ++k) {
      MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
      m->m_gsp = gel(members[k]);
      m->m_name = "member " + std::to_string(k + 1);
    }
    return *set_;
  }

  SpotMatchList* list(int member, bool create = false) { return set_->mGetMatchList(0, member, create); }

  // The user's settings file of that name with the given lines.
  void settingsFile(const std::string& name, const std::string& text) {
    ASSERT_TRUE(write_file_text(install_paths().user_prm_dir + "/" + name + ".cmp", text));
  }

  TempDir scratch_{"drv"};
  exptest::RecordedAlerts alerts_;
  std::vector<GelSpotsPtr> gels_;
  std::unique_ptr<MatchSet> set_;

 private:
  InstallPaths saved_paths_;
};
