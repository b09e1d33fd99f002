// The gel spots of the benchmarks' experiments: a record of valid spots
// under its id, kept by the experiment's list of gels. The program ends when
// there is no memory for it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "detection/gel_spots.h"

inline GelSpots* bench_add_gel(std::vector<GelSpotsPtr>& gels, int spots, int64_t id, uint32_t options = 0) {
  GelSpotsPtr gs(gsp_create());
  if (!gs || gs->mAllocSpotArrays(spots, options) < 0) {
    std::fprintf(stderr, "no memory for the gel spots\n");
    std::exit(1);
  }
  gs->totspots = int16_t(spots);
  gs->m_gspId = id;
  for (int i = 0; i < spots; ++i) gs->set[i] = GSP_VALID;
  gels.push_back(std::move(gs));
  return gels.back().get();
}
