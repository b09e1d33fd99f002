// Two open gels as an experiment, for the tests of the match display
// tools, overlays and comparisons: gel 0 the master, gel 1 the member, and
// the lists of the pair in a manager of its own. The matching cannot link
// the experiment above it, so the tests make their experiment of this.
// Installed pairs are answered by one object in both service slots, each
// pair for its own token; the last pair to go gives the slots back to
// their defaults.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "matching/match_display_experiment.h"
#include "matching/matching_experiment.h"
#include "matching/spot_match_list.h"

class GelPairExperiment;

namespace gelpair {

// A list as small as the manager allows: the pair's lists grow with the gels.
constexpr uint32_t kPairReserve = 10;

// The one object in both slots while pairs are installed: each question
// goes to the pair whose token it names.
class Registry : public MatchingExperimentServices, public MatchDisplayServices {
 public:
  std::vector<GelPairExperiment*> pairs;
  GelPairExperiment* of(MatchSet* e);
  int mMemberCount(MatchSet* e) override;
  GelSpots* mGelSpots(MatchSet* e, int gel) override;
  SpotMatchList* mGetMatchList(MatchSet* e, GelSpots* a, GelSpots* b) override;
  Wsitem* mExperimentItem(MatchSet* e) override;
  std::string mExperimentName(MatchSet* e) override;
  Gvrwin* mGelWindow(MatchSet* e, int gel) override;
  std::string mGelName(MatchSet* e, int gel) override;
};

inline Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace gelpair

class GelPairExperiment : public MatchingExperimentServices, public MatchDisplayServices {
 public:
  GelPairExperiment(GelSpots* master, GelSpots* member, const char* name)
      : m_spots{master, member}, m_name(name ? name : "") {
    for (GelSpots* s : m_spots)
      if (s) s->mNewGspId(false, false);
  }
  ~GelPairExperiment() override {
    gelpair::Registry& r = gelpair::registry();
    std::erase(r.pairs, this);
    if (!r.pairs.empty()) return;
    if (&matching_experiment_services() == static_cast<MatchingExperimentServices*>(&r))
      matching_set_experiment_services(nullptr);
    if (&match_display_services() == static_cast<MatchDisplayServices*>(&r)) match_set_display_services(nullptr);
  }
  GelPairExperiment(const GelPairExperiment&) = delete;
  GelPairExperiment& operator=(const GelPairExperiment&) = delete;

  void mInstall() {
    gelpair::Registry& r = gelpair::registry();
    if (std::find(r.pairs.begin(), r.pairs.end(), this) == r.pairs.end()) r.pairs.push_back(this);
    matching_set_experiment_services(&r);
    match_set_display_services(&r);
  }
  MatchSet* mToken() { return reinterpret_cast<MatchSet*>(this); }
  void mSetWindow(int gel, Gvrwin* window) {
    if (gel == 0 || gel == 1) m_windows[gel] = window;
  }
  void mSetItem(Wsitem* item) { m_item = item; }
  // The master-to-member list, made on first use (until then the pair
  // answers that the gels were never matched).
  SpotMatchList* mMasterList() {
    if (!m_spots[0] || !m_spots[1]) return nullptr;
    if (!m_manager) {
      const int reserve = std::max<int>(m_spots[0]->totspots, m_spots[1]->totspots);
      m_manager = std::make_unique<SpotMatchListManager>(
          uint32_t(std::max<int>(reserve, int(gelpair::kPairReserve))));
    }
    return m_manager->mGetList(m_spots[0]->m_gspId, m_spots[1]->m_gspId, SPOT_MATCH_LIST_CREATE);
  }
  SpotMatchListManager* mManager() { return m_manager.get(); }

  int mMemberCount(MatchSet* e) override { return mIsMine(e) ? 1 : 0; }
  GelSpots* mGelSpots(MatchSet* e, int gel) override {
    return mIsMine(e) && (gel == 0 || gel == 1) ? m_spots[gel] : nullptr;
  }
  SpotMatchList* mGetMatchList(MatchSet* e, GelSpots* a, GelSpots* b) override {
    if (!mIsMine(e) || !a || !b || !m_manager) return nullptr;
    return m_manager->mGetList(a->m_gspId, b->m_gspId, SPOT_MATCH_LIST_LOOKUP);
  }
  Wsitem* mExperimentItem(MatchSet* e) override { return mIsMine(e) ? m_item : nullptr; }
  std::string mExperimentName(MatchSet* e) override { return mIsMine(e) ? m_name : std::string(); }
  Gvrwin* mGelWindow(MatchSet* e, int gel) override {
    return mIsMine(e) && (gel == 0 || gel == 1) ? m_windows[gel] : nullptr;
  }
  std::string mGelName(MatchSet* e, int gel) override {
    if (!mIsMine(e) || gel < 0 || gel > 1 || !m_spots[gel]) return {};
    return m_spots[gel]->name;
  }

 private:
  bool mIsMine(MatchSet* e) { return e == mToken(); }
  GelSpots* m_spots[2];
  Gvrwin* m_windows[2] = {nullptr, nullptr};
  Wsitem* m_item = nullptr;
  std::string m_name;
  std::unique_ptr<SpotMatchListManager> m_manager;
};

namespace gelpair {

inline GelPairExperiment* Registry::of(MatchSet* e) {
  for (GelPairExperiment* p : pairs)
    if (p->mToken() == e) return p;
  return nullptr;
}
inline int Registry::mMemberCount(MatchSet* e) { return of(e) ? of(e)->mMemberCount(e) : 0; }
inline GelSpots* Registry::mGelSpots(MatchSet* e, int gel) { return of(e) ? of(e)->mGelSpots(e, gel) : nullptr; }
inline SpotMatchList* Registry::mGetMatchList(MatchSet* e, GelSpots* a, GelSpots* b) {
  return of(e) ? of(e)->mGetMatchList(e, a, b) : nullptr;
}
inline Wsitem* Registry::mExperimentItem(MatchSet* e) { return of(e) ? of(e)->mExperimentItem(e) : nullptr; }
inline std::string Registry::mExperimentName(MatchSet* e) {
  return of(e) ? of(e)->mExperimentName(e) : std::string();
}
inline Gvrwin* Registry::mGelWindow(MatchSet* e, int gel) { return of(e) ? of(e)->mGelWindow(e, gel) : nullptr; }
inline std::string Registry::mGelName(MatchSet* e, int gel) {
  return of(e) ? of(e)->mGelName(e, gel) : std::string();
}

}  // namespace gelpair
