// Sample gel spots for the tests and benchmarks of the gel spots file: a
// gel of n spots with every column filled from a seed, optionally with
// lassos and a gel record, and a field-by-field comparison of two gels.
// The large memory manager must be running (the gel's heap lives in it).
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "detection/gel_spots.h"
#include "detection/lasso.h"

namespace gsp_samples {

// Every how many spots one carries a lasso.
constexpr int kLassoEvery = 7;

// Null when the object or its columns cannot be made.
inline GelSpotsPtr make_gel(int n, bool lassos, bool gel_record, uint32_t seed = 1) {
  GelSpotsPtr gs(gsp_create());
  if (!gs) return nullptr;
  // A negative return is the only one treated as failure here. With the no-record option the gel
  // record is left out of the request, which is why the record is filled further down only if the
  // pointer is set.
  if (gs->mAllocSpotArrays(n, gel_record ? 0 : kGspOptionNoGelRecord) < 0) return nullptr;
  // One generator feeds all the random columns in turn, so adding, removing or reordering a draw
  // changes the values that follow it for the same seed. Lassos and the gel record draw nothing,
  // so switching them on or off leaves the columns as they were.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(1, 2000), sig(0.5f, 9), h(1, 30000), q(0, 1e6f);
  std::uniform_int_distribution<int> word(0, 0x7FFF);
  GelSpots& g = *gs;
  std::snprintf(g.name, sizeof g.name, "gel %d", n);
  g.description = "spots of a sample gel";
  g.ad_log_filename = "detect.log";
  g.treelevel = 0;
  g.img_size_x = 200;
  g.img_size_y = 250;
  g.gim_nxpix = 2000;
  g.gim_nypix = 2500;
  g.xinc = g.yinc = 1;
  g.fstx = g.fsty = 0.5f;
  g.lasx = 1999.5f;
  g.lasy = 2499.5f;
  g.max_OD = 2.5f;
  g.pix_at_max_OD = 40000;
  g.maxden = 50000;
  g.hgt_to_den = 1.5f;
  g.m_gspId = int64_t(0x123456789ABCll) + seed;
  // The same id again as two 32-bit halves, low half first: seed 1 gives 0x56789ABD and 0x1234.
  g.m_gelspots_id32[0] = uint32_t(uint64_t(g.m_gspId));
  g.m_gelspots_id32[1] = uint32_t(uint64_t(g.m_gspId) >> 32);
  g.from_gsp_id = -77;
  g.setcons[5] = 12.5f;
  g.ssp_xgrid[3] = 400;
  g.imgstate.mSetLowFrac(0.1);
  g.imgstate.mSetHighFrac(0.8);
  // The count is held in 16 bits, so n must not exceed 32767; the index columns below narrow in
  // the same way.
  g.totspots = int16_t(n);
  for (int i = 0; i < n; ++i) {
    g.xcrd[i] = pos(rng);
    g.ycrd[i] = pos(rng);
    // One unit away from the current position, in opposite directions for x and y, so a mix-up of
    // the original and current columns shows in a comparison.
    g.orig_xcrd[i] = g.xcrd[i] + 1;
    g.orig_ycrd[i] = g.ycrd[i] - 1;
    g.xsig[i] = sig(rng);
    g.ysig[i] = sig(rng);
    g.hgt[i] = h(rng);
    g.bstdpm[i] = q(rng);
    g.added_dpm[i] = q(rng) / 10;
    g.pixel_ratio[i] = 0.25f;
    // The random word lands in bits 16 to 30, above the low half, so the upper flag bits carry
    // data too.
    g.set[i] = GSP_VALID | uint32_t(word(rng)) << 16;
    // Ranges from -1 to 32766, so a negative link can occur.
    g.match_link[i] = int16_t(word(rng) - 1);
    g.match_code[i] = int8_t('A' + i % 26);
    g.comb_link[i] = int16_t(i % 3 ? 0 : -1);
    // Reaches 98301, more than 16 bits can hold, so a narrowing of this column would show.
    g.sspnum[i] = word(rng) * 3;
    g.dsn[i] = word(rng) << 8;
    g.lappct[i] = int16_t(word(rng) % 100);
    g.xlocval[i] = int16_t(word(rng));
    g.ylocval[i] = int16_t(word(rng));
    g.fitval[i] = int16_t(word(rng) % 101);
    g.qual[i] = int16_t(word(rng) % 101);
    g.synimhgt[i] = int16_t(word(rng));
    g.Mr[i] = q(rng);
    g.pI[i] = pos(rng) / 200;
    // The two indexes are permutations of 0 to n - 1, one reversed and one straight: 5 spots give
    // 4 3 2 1 0 and 0 1 2 3 4. They do not follow the random positions, so they are no use for
    // lookups by coordinate.
    g.xindex[i] = int16_t(n - 1 - i);
    g.yindex[i] = int16_t(i);
    // Spots 0, 7, 14 and so on; the second argument of the circle runs through 0, 3, 2, 1 along
    // them.
    if (lassos && i % kLassoEvery == 0) {
      CLasso lasso;
      lasso.mMakeCircle(CImagePoint(int(g.xcrd[i]), int(g.ycrd[i])), uint16_t(i % 4));
      g.mSetLasso(i, &lasso);
    }
  }
  for (int k = 0; k < kGspDsnGridCount && g.dsn_grid; ++k) g.dsn_grid[k] = float(k * 10);
  // The remainder by n + 1 keeps each entry within 0 to n and avoids a division by zero for an
  // empty gel.
  for (int k = 0; k < kGspAboveXCount && g.abovex; ++k) g.abovex[k] = int16_t(k % (n + 1));
  g.abovex_inc = 2.5f;
  if (g.gel) {
    g.gel->calfmt = 3;
    g.gel->quan_units = 9;
    std::strcpy(g.gel->quan_units_text, "ppm");
    std::strcpy(g.gel->calrec_name, "step tablet");
    g.gel->norm_scale = 1e6f;
    g.gel->xponums[8] = 4;
    g.gel->xpolen[2] = 30;
    g.gel->detect_status = 5;
  }
  return gs;
}

// An empty string when both gels hold the same header, gel record and
// spots; else what differs first.
inline std::string differences(const GelSpots& a, const GelSpots& b) {
  // Collects the names of differing fields, each followed by a space, so one call can report
  // several.
  std::ostringstream out;
#define GSP_SAMPLE_SAME(field) \
  if (!(a.field == b.field)) out << #field << " ";
// Compares raw bytes, for arrays and structures: whatever follows a terminator in a character
// array counts as well.
#define GSP_SAMPLE_SAME_BYTES(field) \
  if (std::memcmp(&a.field, &b.field, sizeof a.field) != 0) out << #field << " ";
  // The allocated capacity is among the fields, so equal spots in arrays of different capacity
  // still count as a difference.
  GSP_SAMPLE_SAME(filevers) GSP_SAMPLE_SAME_BYTES(name) GSP_SAMPLE_SAME(description)
  GSP_SAMPLE_SAME(matched) GSP_SAMPLE_SAME(referenced) GSP_SAMPLE_SAME(treelevel)
  GSP_SAMPLE_SAME(repl_group_num) GSP_SAMPLE_SAME(mset_seq_num) GSP_SAMPLE_SAME(gim_seq_num)
  GSP_SAMPLE_SAME(darkxpo) GSP_SAMPLE_SAME(pHlow) GSP_SAMPLE_SAME(pHhigh) GSP_SAMPLE_SAME(acrylconc)
  GSP_SAMPLE_SAME(pH_orient) GSP_SAMPLE_SAME(img_size_x) GSP_SAMPLE_SAME(img_size_y)
  GSP_SAMPLE_SAME(fstx) GSP_SAMPLE_SAME(lasx) GSP_SAMPLE_SAME(fsty) GSP_SAMPLE_SAME(lasy)
  GSP_SAMPLE_SAME(xinc) GSP_SAMPLE_SAME(yinc) GSP_SAMPLE_SAME(gim_nxpix) GSP_SAMPLE_SAME(gim_nypix)
  GSP_SAMPLE_SAME(max_OD) GSP_SAMPLE_SAME(pix_at_max_OD) GSP_SAMPLE_SAME(bkgd_den)
  GSP_SAMPLE_SAME(maxden) GSP_SAMPLE_SAME(hgt_to_den) GSP_SAMPLE_SAME_BYTES(ssp_xgrid)
  GSP_SAMPLE_SAME_BYTES(ssp_ygrid) GSP_SAMPLE_SAME_BYTES(setcons) GSP_SAMPLE_SAME(last_edit_clock)
  GSP_SAMPLE_SAME_BYTES(m_gelspots_id32) GSP_SAMPLE_SAME(m_gspId) GSP_SAMPLE_SAME(totspots)
  GSP_SAMPLE_SAME(allocspots) GSP_SAMPLE_SAME(resolved_spots) GSP_SAMPLE_SAME(synim_maxden)
  GSP_SAMPLE_SAME(pqw_minod) GSP_SAMPLE_SAME(pqw_maxod) GSP_SAMPLE_SAME_BYTES(imgstate)
  GSP_SAMPLE_SAME(ad_log_filename) GSP_SAMPLE_SAME(from_gsp_id) GSP_SAMPLE_SAME(std_offset_x)
  GSP_SAMPLE_SAME(std_offset_y) GSP_SAMPLE_SAME(abovex_inc)
#undef GSP_SAMPLE_SAME
#undef GSP_SAMPLE_SAME_BYTES
  if (bool(a.gel) != bool(b.gel)) out << "gel(presence) ";
  else if (a.gel && std::memcmp(a.gel, b.gel, sizeof *a.gel) != 0) out << "gel ";
  const int n = a.totspots;
  auto column = [&](const char* name, const void* x, const void* y, std::size_t element, int count) {
    // Two absent columns are equal. A column present on one side only is reported just when it
    // would have rows, so an empty gel matches with or without arrays.
    if (!x || !y) {
      if (bool(x) != bool(y) && count > 0) out << name << "(presence) ";
      return;
    }
    if (std::memcmp(x, y, element * std::size_t(count)) != 0) out << name << " ";
  };
#define GSP_SAMPLE_COLUMN(c) column(#c, a.c, b.c, sizeof *a.c, n);
  GSP_SAMPLE_COLUMN(orig_xcrd) GSP_SAMPLE_COLUMN(orig_ycrd) GSP_SAMPLE_COLUMN(xcrd) GSP_SAMPLE_COLUMN(ycrd)
  GSP_SAMPLE_COLUMN(xsig) GSP_SAMPLE_COLUMN(ysig) GSP_SAMPLE_COLUMN(hgt) GSP_SAMPLE_COLUMN(bstdpm)
  GSP_SAMPLE_COLUMN(added_dpm) GSP_SAMPLE_COLUMN(pixel_ratio) GSP_SAMPLE_COLUMN(set)
  GSP_SAMPLE_COLUMN(match_link) GSP_SAMPLE_COLUMN(match_code) GSP_SAMPLE_COLUMN(comb_link)
  GSP_SAMPLE_COLUMN(sspnum) GSP_SAMPLE_COLUMN(dsn) GSP_SAMPLE_COLUMN(lappct) GSP_SAMPLE_COLUMN(xlocval)
  GSP_SAMPLE_COLUMN(ylocval) GSP_SAMPLE_COLUMN(fitval) GSP_SAMPLE_COLUMN(qual) GSP_SAMPLE_COLUMN(synimhgt)
  GSP_SAMPLE_COLUMN(Mr) GSP_SAMPLE_COLUMN(pI) GSP_SAMPLE_COLUMN(xindex) GSP_SAMPLE_COLUMN(yindex)
#undef GSP_SAMPLE_COLUMN
  column("dsn_grid", a.dsn_grid, b.dsn_grid, sizeof(float), kGspDsnGridCount);
  column("abovex", a.abovex, b.abovex, sizeof(int16_t), kGspAboveXCount);
  for (int i = 0; i < n; ++i) {
    // A gel without a lasso table is treated as having no lasso on any spot, so it equals one
    // whose table holds only nulls.
    const CLasso* x = a.saveLasso ? a.saveLasso[i] : nullptr;
    const CLasso* y = b.saveLasso ? b.saveLasso[i] : nullptr;
    if (bool(x) != bool(y) || (x && !(*x == *y))) {
      out << "lasso " << i << " ";
      // Only the first differing lasso is named.
      break;
    }
  }
  return out.str();
}

}  // namespace gsp_samples
