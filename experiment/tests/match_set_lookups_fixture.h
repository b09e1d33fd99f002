// An experiment of a master and members with small gel spots of their own,
// alerts recorded, and the real log installed.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/tests/match_set_log_fakes.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/gel_spots_samples.h"

class ExperimentTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    app_set_commands(&alerts_);
    match_set_log_install();
  }
  void TearDown() override {
    set_.reset();
    gels_.clear();
    experiment_set_log_services(nullptr);
    app_set_commands(nullptr);
    MatchMemoryTest::TearDown();
  }
  // An experiment with a master and n members; every gel has 4 valid spots
  // with a gel record.
  MatchSet& make(int members, bool master = true) {
    set_ = std::make_unique<MatchSet>(false);
    if (master) {
      set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
      set_->m_master->m_gsp = gel();
    }
    for (int i = 0; i < members; ++i) {
      MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
      m->m_gsp = gel();
      m->m_name = "member " + std::to_string(i + 1);
    }
    return *set_;
  }
  GelSpots* gel() {
    gels_.push_back(gsp_samples::make_gel(4, false, true, uint32_t(gels_.size() + 1)));
    GelSpots* gs = gels_.back().get();
    for (int i = 0; i < gs->totspots; ++i) gs->set[i] = GSP_VALID;
    gs->gel->norm_comp_factor = 1;
    return gs;
  }

  exptest::RecordedAlerts alerts_;
  std::vector<GelSpotsPtr> gels_;
  std::unique_ptr<MatchSet> set_;
};
