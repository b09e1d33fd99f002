// A gel's spot table as bytes: the spot count and every column that says
// where a spot is, what it is and how it is numbered and ordered, over the
// count. Two tables of equal bytes hold the same spots in the same slots.
#pragma once
#include <cstddef>
#include <string>

#include "detection/gel_spots.h"

namespace gvtest {

inline std::string spot_table_bytes(const GelSpots* gs) {
  std::string bytes(reinterpret_cast<const char*>(&gs->totspots), sizeof gs->totspots);
  auto add = [&](const void* column, std::size_t size) {
    if (column) bytes.append(static_cast<const char*>(column), size * std::size_t(gs->totspots));
  };
  add(gs->xcrd, sizeof *gs->xcrd);
  add(gs->ycrd, sizeof *gs->ycrd);
  add(gs->orig_xcrd, sizeof *gs->orig_xcrd);
  add(gs->orig_ycrd, sizeof *gs->orig_ycrd);
  add(gs->xsig, sizeof *gs->xsig);
  add(gs->ysig, sizeof *gs->ysig);
  add(gs->hgt, sizeof *gs->hgt);
  add(gs->set, sizeof *gs->set);
  add(gs->sspnum, sizeof *gs->sspnum);
  add(gs->qual, sizeof *gs->qual);
  add(gs->xindex, sizeof *gs->xindex);
  add(gs->yindex, sizeof *gs->yindex);
  return bytes;
}

}  // namespace gvtest
