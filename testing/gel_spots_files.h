// Gel spots files as the program writes them, through their item: n valid
// spots scattered over a gel of 2000 x 2500 units from a seed, for the
// tests and benchmarks that open experiments. The workset's root and the
// large memory manager must be there.
#pragma once
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"

// The file's path and the spots' id; edit runs on the spots before the save.
inline std::pair<std::string, int64_t> write_gel_spots_file(const std::string& dir, const std::string& name, int n,
                                                             uint32_t seed, int16_t subtype = GSP_SUB_OF_GEL,
                                                             const std::function<void(GelSpots&)>& edit = {}) {
  auto* item = static_cast<WsGspFileItem*>(gsp_item_new(subtype, name.c_str(), 1, 1, 1));
  GelSpots* gs = item->mGetGelSpots();
  if (!gs || gs->mAllocSpotArrays(n, 0) < n) std::abort();
  // A gel image of 2000 x 2500 pixels of 0.1 mm.
  gs->lasx = 2000;
  gs->lasy = 2500;
  gs->gim_nxpix = 2000;
  gs->gim_nypix = 2500;
  gs->img_size_x = 200;
  gs->img_size_y = 250;
  gs->xinc = gs->yinc = 1;
  // Heights are grey levels of the gel image, as the detection gives them.
  gs->hgt_to_den = 1;
  gs->totspots = int16_t(n);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(10, 1990), sig(1.5f, 6), h(5, 200);
  for (int i = 0; i < n; ++i) {
    gs->xcrd[i] = gs->orig_xcrd[i] = pos(rng);
    gs->ycrd[i] = gs->orig_ycrd[i] = pos(rng);
    gs->xsig[i] = gs->ysig[i] = sig(rng);
    gs->hgt[i] = h(rng);
    gs->bstdpm[i] = gs->hgt[i] * gs->xsig[i] * gs->ysig[i] * 6.28f;
    gs->set[i] = GSP_NORMAL | GSP_VALID;
    gs->match_link[i] = -1;
    gs->match_code[i] = ' ';
  }
  gs->mNewGspId(true, false);
  if (edit) edit(*gs);
  // As the detection leaves them: indexed, with the display maximum of
  // their synthetic image, which the file keeps.
  gs->mRebuildIndexes(false);
  item->mAttachToRoot(false);
  item->mSetDirectory(dir);
  item->mBuildFileName(false);
  item->mSaveToFile();
  std::pair<std::string, int64_t> made{item->mGetFullPath(), gs->m_gspId};
  ws_delete_item(item);
  return made;
}
