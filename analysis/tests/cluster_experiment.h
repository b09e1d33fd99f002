// The experiment the clustering by response is tried on: members of 30
// spots where spot i follows a rising or a falling response over the
// members, by its parity, around a size of its own; each member has a gel
// spots item named "gel m" and a background of 3 m, and the experiment an
// item "liver.ms" in the scratch folder.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "quantities/tests/quantity_experiment.h"

namespace cbrtest {

constexpr int kMembers = 4;
constexpr int kSpots = 30;

// The items the experiment refers to; they outlive it.
struct ClusterItems {
  std::unique_ptr<qtest::ExperimentFileItem> experiment;
  std::vector<std::unique_ptr<WsGspFileItem>> gels;
  WsGspFileItem* gel(const std::string& name) {
    gels.push_back(std::make_unique<WsGspFileItem>(nullptr, int16_t(1), name, 1, 1, 1));
    return gels.back().get();
  }
};

inline MatchSet& cluster_experiment(qtest::QuantityExperiment& q, ClusterItems& items) {
  MatchSet& set = q.make(kMembers, kSpots);
  for (int m = 1; m <= kMembers; ++m)
    for (int i = 0; i < kSpots; ++i) {
      const double trend = i % 2 == 0 ? m : kMembers + 1 - m;
      q.spots(m)->bstdpm[q.spot_of(m, i)] = float((50.0 + 7.0 * i) * (1.0 + 0.25 * trend) + 0.3 * ((i * m) % 5));
      q.spots(m)->gel->min_detect_spot = float(3 * m);
    }
  items.experiment = std::make_unique<qtest::ExperimentFileItem>(q.scratch_.root());
  set.m_item = items.experiment.get();
  set.m_master->m_gspItem = items.gel("master");
  for (int m = 1; m <= kMembers; ++m) set.mFindMember(m)->m_gspItem = items.gel("gel " + std::to_string(m));
  return set;
}

}  // namespace cbrtest
