// What the annotation fuzz targets share: an experiment of a master gel
// whose spots have SSP numbers, made once, and the store's content as text.
#pragma once
#include <memory>
#include <string>

#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "fuzz/support/fuzz_support.h"
#include "workset/items/file_item.h"

namespace fuzz {

constexpr int kAnnotMasterSpots = 300;
constexpr int kAnnotSspBase = 1000;

struct AnnotExperiment {
  // The experiment's lists live in the large memory manager.
  bool memory = (setupLargeMemory(), true);
  GelSpotsPtr master{gsp_create()};
  MatchSet set{false};
  WsFileItem item{WS_KIND_EXPERIMENT, 1, "input", 1, 1, 1, 0};

  AnnotExperiment() {
    if (master->mAllocSpotArrays(kAnnotMasterSpots, kGspOptionNoGelRecord) < 0) fail("no gel spots");
    master->totspots = int16_t(kAnnotMasterSpots);
    for (int i = 0; i < kAnnotMasterSpots; ++i) {
      master->set[i] = GSP_VALID;
      master->sspnum[i] = kAnnotSspBase + i;
    }
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->m_gsp = master.get();
    set.m_item = &item;
  }
};

inline AnnotExperiment& annotExperiment() {
  static AnnotExperiment e;
  return e;
}

// Everything of the categories that the file keeps, as text: the file keeps
// an entry's spot index, and its key comes from the master's spot.
inline std::string annotDump(const CSpotAnnotStore& store) {
  std::string out;
  for (int i = 0; i < store.mCount(); ++i) {
    const CSpotAnnotCategory& c = *store.mCategoryAt(i);
    out += std::string(c.m_text.name) + "|" + c.m_text.desc + "|" + std::to_string(c.m_type) + "|" +
           c.m_text.opfile_ext + "|" + c.m_text.opfile_path + "\n";
    for (int j = 0; j < c.mCount(); ++j) {
      const CSpotAnnotation* e = c.mEntryAt(j);
      const bool onMaster = e->m_spotnum >= 0 && e->m_spotnum < kAnnotMasterSpots;
      out += " " + (onMaster ? std::to_string(e->m_key) : std::string("-")) + " " + std::to_string(e->m_spotnum) + " " +
             (e->mText() ? "[" + std::string(e->mText()) + "]" : "-") + "\n";
    }
  }
  return out;
}

}  // namespace fuzz
