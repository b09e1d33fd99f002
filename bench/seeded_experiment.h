// A seeded experiment for the analysis set benchmarks: a master and two
// replicate groups of member gels, every spot valid and matched spot for
// spot, the quantities log-normal around a level per spot with log-normal
// noise per gel; optionally a quarter of the spots (drawn with the levels)
// 1.5 times as high in the second group. The experiment has its set manager.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "bench/bench_gels.h"
#include "bench/bench_managers.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"

struct SeededExperimentShape {
  int gelsPerGroup = 10;
  int spots = 3000;
  uint32_t seed = 0;
  double noise = 0.0;           // the spread of the log of the noise
  bool shiftedSpots = false;    // a quarter of the spots higher in group B
  int groupA = 1, groupB = 2;   // the replicate group numbers
};

struct SeededExperiment {
  std::vector<GelSpotsPtr> gels;
  std::unique_ptr<MatchSet> set;
  std::vector<std::vector<float>> values;  // per member, spot by spot
};

inline GelSpots* seeded_gel(SeededExperiment& x, int spots, int64_t id) {
  return bench_add_gel(x.gels, spots, id, kGspOptionNoGelRecord);
}

inline void make_seeded_experiment(SeededExperiment& x, const SeededExperimentShape& shape) {
  constexpr int64_t kFirstGelId = 1000;
  constexpr double kLogLevel = 5.0, kLogLevelSpread = 1.0, kShift = 0.5;
  constexpr unsigned kShiftedOneIn = 4;
  bench_ensure_managers();
  x.set = std::make_unique<MatchSet>(false);
  MatchSet& set = *x.set;
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_master->m_gsp = seeded_gel(x, shape.spots, kFirstGelId);
  set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
  std::mt19937 rng(shape.seed);
  std::lognormal_distribution<double> level(kLogLevel, kLogLevelSpread);
  std::normal_distribution<double> noise(0.0, shape.noise);
  const std::size_t n = std::size_t(shape.spots);
  std::vector<double> base(n), shift(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    base[i] = level(rng);
    if (shape.shiftedSpots) shift[i] = rng() % kShiftedOneIn == 0 ? kShift : 0.0;
  }
  for (int m = 1; m <= 2 * shape.gelsPerGroup; ++m) {
    auto member = std::make_unique<MatchSetMember>(&set);
    GelSpots* gs = seeded_gel(x, shape.spots, kFirstGelId + m);
    member->m_gsp = gs;
    const bool second = m > shape.gelsPerGroup;
    member->m_replGroup = int16_t(second ? shape.groupB : shape.groupA);
    const int number = set.mAppendMember(std::move(member))->m_midx;
    SpotMatchList* list = set.mGetMatchList(0, number, true);
    list->mResize(shape.spots);
    std::vector<float> values;
    values.reserve(n);
    for (int i = 0; i < shape.spots; ++i) {
      const double f = second ? 1 + shift[std::size_t(i)] : 1.0;
      gs->bstdpm[i] = float(base[std::size_t(i)] * f * std::exp(noise(rng)));
      values.push_back(gs->bstdpm[i]);
      list->mSetMatchBySymbol(i, i, 'a');
    }
    x.values.push_back(std::move(values));
  }
}
