// Analysis set files (".gasd"): the dictionary, the object graph below the
// manager and the checks before the sets are built. Whatever reads must
// hold together: its sets evaluate in dependency order without end-less
// passes, and saved again they read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set_file.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"
#include "matching/spot_match_list.h"

namespace {

constexpr int kMasterSpots = 600;
constexpr int kMemberSpots = 500;

// An experiment of a master and one member gel matched to part of it, made
// once: the sets read are evaluated over it.
struct Experiment {
  GelSpotsPtr master{gsp_create()};
  GelSpotsPtr member{gsp_create()};
  MatchSet set{false};

  Experiment() {
    for (auto* gel : {master.get(), member.get()}) {
      const int n = gel == master.get() ? kMasterSpots : kMemberSpots;
      if (gel->mAllocSpotArrays(n, kGspOptionNoGelRecord) < 0) fuzz::fail("no gel spots");
      gel->totspots = int16_t(n);
      for (int i = 0; i < n; ++i) gel->set[i] = GSP_VALID | (i % 7 == 0 ? GSP_SATURATED : 0);
    }
    master->m_gspId = 7001;
    member->m_gspId = 7002;
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->m_gsp = master.get();
    auto m = std::make_unique<MatchSetMember>(&set);
    m->m_gsp = member.get();
    const int number = set.mAppendMember(std::move(m))->m_midx;
    SpotMatchList* list = set.mGetMatchList(0, number, true);
    list->mResize(kMasterSpots);
    for (int i = 0; i < kMemberSpots; i += 2) list->mSetMatchBySymbol(i, (i * 3) % kMemberSpots, 'a');
  }
};

Experiment& experiment() {
  static Experiment e;
  return e;
}

// Everything the sets hold, touched, as text.
std::string dump(const AnalysisSetManager& sets) {
  std::string out = std::to_string(sets.m_markMode) + " " + std::to_string(sets.m_showLabels) + "\n";
  for (int i = 0; i < sets.mGetSetCount(); ++i) {
    const AnalysisSet* s = sets.mGetSet(i);
    out += std::to_string(s->m_setType) + " " + std::to_string(s->m_setId) + " [" + s->mGetName() + "] [" +
           s->mGetDescription() + "] " + std::to_string(s->mGetOperandCount());
    for (int k = 0; k < s->mGetOperandCount(); ++k) out += " <" + s->mGetOperandText(k) + ">";
    std::vector<std::string> lines;
    s->mGetDescriptionText(lines);
    for (const std::string& line : lines) out += " {" + line + "}";
    if (s->mHasSpotList())
      for (const int32_t* p = s->mGetSpotListBegin(); p != s->mGetSpotListEnd(); ++p) {
        if (*p < 0 || *p >= kMasterSpots) fuzz::fail("a spot that is no master spot was read");
        out += " " + std::to_string(*p);
      }
    out += "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::setupLargeMemory();
  Experiment& e = experiment();
  const std::string path = fuzz::writeInput("input.gasd", data, size);
  std::unique_ptr<AnalysisSetManager> sets;
  try {
    sets = aset_read_file(path, &e.set);
  } catch (const CTLException&) {
    return 0;
  }
  if (!sets) fuzz::fail("a read without a manager");
  for (int i = 0; i < sets->mGetSetCount(); ++i) {
    const int32_t kind = sets->mGetSet(i)->m_setType;
    const auto& same = sets->mGetKindSets(kind);
    if (std::find(same.begin(), same.end(), sets->mGetSet(i)) == same.end()) fuzz::fail("a set not of its kind");
  }
  // Sets that use each other in any way end the evaluation.
  sets->mEvaluateAll();
  sets->mInvalidSetNames();
  const std::string seen = dump(*sets);
  const std::string again = fuzz::scratchDir() + "/again.gasd";
  try {
    aset_write_file(*sets, again, false);
    std::unique_ptr<AnalysisSetManager> back = aset_read_file(again, &e.set);
    if (dump(*back) != seen) fuzz::fail("sets read differ once saved again");
  } catch (const CTLMemoryException&) {
  }
  return 0;
}
