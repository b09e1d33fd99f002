// Experiment files with quantities a test chooses, as the program writes
// them: a master of n spots in the data directory, one gel spots file per
// member in "gels" beside the experiment, member spot i matched to master
// spot i unless the test leaves it unmatched, and the experiment file
// written by its I/O class. A spot's quantity is its Gaussian's volume,
// which a gel works out again when it is read: each spot gets the height
// that gives the chosen quantity, and the file the quantity that height
// gives (within a float's rounding of the one chosen). The workset's root and the large memory
// manager must be there (and the gel spots items' hooks installed).
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "matching/spot_match_list.h"
#include "testing/gel_spots_files.h"

namespace gvtest {

struct MemberQuantities {
  std::vector<float> values;   // the quantity of each spot (any float, 0, NaN and infinities too)
  std::vector<int> unmatched;  // spots left without a master partner
};

// The spots of a member as a test lays them out after their quantities
// (places, widths, heights, the gel's size); their quantities are then
// taken again from the Gaussians.
using MemberSpotsShape = std::function<void(GelSpots&)>;

struct QuantityExperiment {
  std::string path;  // the experiment file
  std::vector<int64_t> gelIds;  // 0 the master
  std::vector<std::vector<float>> quantities;  // of each member, as its gel holds them
};

inline QuantityExperiment writeQuantityExperiment(const std::string& dir, const std::string& name,
                                                  const std::vector<MemberQuantities>& members,
                                                  const std::vector<MemberSpotsShape>& shapes = {}) {
  QuantityExperiment out;
  const std::string data = dir + "/" + mset_data_dir_name(name + ".ms");
  const std::string gels = dir + "/gels";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(gels);
  int spots = 0;
  for (const MemberQuantities& m : members) spots = std::max(spots, int(m.values.size()));
  MatchSet set(false);
  set.m_msetId = 770000 + int64_t(members.size());
  set.m_matchLists->mResizeAll(uint32_t(spots));
  auto master = write_gel_spots_file(data, name, spots, 7, GSP_SUB_MASTER, [](GelSpots& gs) {
    gs.gim_nxpix = 200;
    gs.gim_nypix = 250;
  });
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_master->mSetGspRef(master.first, uint64_t(master.second));
  set.m_master->m_name = name + " v1";
  out.gelIds.push_back(master.second);
  for (std::size_t k = 0; k < members.size(); ++k) {
    const MemberQuantities& q = members[k];
    const std::string gel = "gel" + std::to_string(k + 1);
    std::vector<float> held;
    const MemberSpotsShape shape = k < shapes.size() ? shapes[k] : MemberSpotsShape();
    auto made = write_gel_spots_file(gels, gel, int(q.values.size()), uint32_t(100 + k), GSP_SUB_OF_GEL,
                                     [&q, &held, &shape](GelSpots& gs) {
                                       gs.gim_nxpix = 200;
                                       gs.gim_nypix = 250;
                                       for (int i = 0; i < int(q.values.size()); ++i) {
                                         gs.xsig[i] = gs.ysig[i] = 1;
                                         gs.hgt[i] = float(double(q.values[std::size_t(i)]) / std::numbers::pi);
                                         gs.bstdpm[i] = gsp_gaussian_quantity(&gs, i);
                                         held.push_back(gs.bstdpm[i]);
                                       }
                                       if (!shape) return;
                                       shape(gs);
                                       held.clear();
                                       for (int i = 0; i < int(q.values.size()); ++i) {
                                         gs.bstdpm[i] = gsp_gaussian_quantity(&gs, i);
                                         held.push_back(gs.bstdpm[i]);
                                       }
                                     });
    out.quantities.push_back(held);
    auto m = std::make_unique<MatchSetMember>(&set, int(k + 1));
    m->mSetGspRef(made.first, uint64_t(made.second));
    m->m_name = gel + " v1";
    set.m_members.push_back(std::move(m));
    out.gelIds.push_back(made.second);
    SpotMatchList* list = set.m_matchLists->mGetList(master.second, made.second, SPOT_MATCH_LIST_CREATE);
    list->mResize(spots);
    for (int s = 0; s < int(q.values.size()); ++s)
      if (std::find(q.unmatched.begin(), q.unmatched.end(), s) == q.unmatched.end())
        list->mSetMatch(s, s, SPOT_MATCH_AUTOMATIC, 50);
  }
  set.m_memberCount = int16_t(members.size());
  out.path = dir + "/" + name + ".ms";
  MatchSetIO io(&set);
  io.mWriteTo(out.path);
  return out;
}

}  // namespace gvtest
