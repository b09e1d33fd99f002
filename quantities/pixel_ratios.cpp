/*
 * Sums image pixels above a background level, through an optional quantity table, and turns the
 * sums into spot volumes and channel averages. The dialog method checks the typed settings and
 * hands them to the measuring loop, which goes gel by gel: it opens each channel's image and
 * table, sets a background level per channel, then measures spots that are linked across channels
 * through the master gel. A spot is tried by its lassos first and by a rectangle second. Pixel
 * pointers are read only while a read claim on their image is held, and the member index has to be
 * rebuilt before the loop reads it.
 */
#include "quantities/pixel_ratios.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_mask.h"
#include "panels/alert_panel.h"
#include "panels/progress_panel.h"
#include "quantities/multiplex_gels.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"

// ---------------------------------------------------------------------------
// Sums

double PixelChannel::mQuantity(int value) const {
  // The clamp keeps odd values inside the table: with 256 entries, 300 reads entry 255 and -1
  // reads entry 0.
  if (!table || tableLength <= 0) return value;
  return table[std::clamp(value, 0, tableLength - 1)];
}

// The product is formed in double and narrowed once, so the float result carries a single
// rounding. Without a table, value 10 at scale 0.5 gives 5.
float pixel_to_quantity(int value, const uint16_t* table, int tableLength, float scale) {
  if (!table || tableLength <= 0) return float(double(scale) * value);
  return float(double(scale) * table[std::clamp(value, 0, tableLength - 1)]);
}

// Checks the whole box once, so the loops can index pixels without further tests. The volume is
// zeroed first, which means a caller that ignores the result still reads 0, not an old value.
bool pixel_box_volume(const PixelChannel& c, int x, int y, int halfWidth, int halfHeight, double* volume) {
  *volume = 0;
  // Half sizes of 0 are allowed and measure the centre pixel alone. The far edge is exclusive: in
  // an image 100 wide, x = 98 with half width 2 reaches column 100 and is refused.
  if (!c.pixels || halfWidth < 0 || halfHeight < 0 || x - halfWidth < 0 || y - halfHeight < 0 ||
      x + halfWidth >= c.width || y + halfHeight >= c.height)
    return false;
  // Without a table the above-level part is a plain difference; with one a
  // lookup per distinct value of a row is what it costs.
  const double base = c.mQuantity(c.level);
  // Collected without the scale, which is applied once after the last row.
  double sum = 0;
  for (int row = y - halfHeight; row <= y + halfHeight; ++row) {
    const std::size_t start = std::size_t(row) * std::size_t(c.width);
    if (c.sixteenBit) {
      const uint16_t* p = static_cast<const uint16_t*>(c.pixels) + start;
      if (!c.table || c.tableLength <= 0) {
        // Whole numbers keep the row exact, and 64 bits are needed because about 32800 pixels of
        // full 16-bit value would overflow a 32-bit sum. With level 100, pixels 90, 100 and 130
        // add 0, 0 and 30.
        int64_t s = 0;
        for (int col = x - halfWidth; col <= x + halfWidth; ++col) s += p[col] > c.level ? p[col] - c.level : 0;
        sum += double(s);
      } else {
        // The test against the level is on raw pixel values; only the difference is in table
        // units. The level's own quantity was looked up once above, not for each pixel.
        for (int col = x - halfWidth; col <= x + halfWidth; ++col)
          if (p[col] > c.level) sum += c.mQuantity(p[col]) - base;
      }
    } else {
      const uint8_t* p = static_cast<const uint8_t*>(c.pixels) + start;
      // Follows the same rule as the two 16-bit branches, with mAboveLevel choosing between table
      // and plain value.
      for (int col = x - halfWidth; col <= x + halfWidth; ++col) sum += c.mAboveLevel(p[col]);
    }
  }
  *volume = sum * c.scale;
  return true;
}

// Finds the level by walking a histogram of the whole image upwards. The result is a raw pixel
// value, before table and scale, as PixelChannel::level expects.
int pixel_background_level(const PixelChannel& c, float percent) {
  if (!c.pixels || c.width <= 0 || c.height <= 0) return 0;
  // One bin per possible pixel value, so a bin's index is the pixel value itself.
  ImageHistogram histogram(c.sixteenBit ? 65536 : 256);
  for (int row = 0; row < c.height; ++row) {
    const std::size_t start = std::size_t(row) * std::size_t(c.width);
    if (c.sixteenBit) histogram.mAddPixels16(static_cast<const uint16_t*>(c.pixels) + start, c.width);
    else histogram.mAddPixels8(static_cast<const uint8_t*>(c.pixels) + start, c.width);
  }
  // With 1000 pixels and 5 per cent the limit is 50. If the cumulative counts are 30 at value 0,
  // 50 at value 1 and 80 at value 2, value 2 is the first to exceed it and the level is 1.
  const double limit = std::round(double(percent) * 0.01 * double(histogram.mTotal()));
  uint64_t cumulative = 0;
  for (int v = 0; v < histogram.mBins(); ++v) {
    cumulative += histogram.mCount(v);
    if (double(cumulative) > limit) return v > 0 ? v - 1 : 0;
  }
  // Reached at 100 per cent, where the cumulative count can equal the total but not exceed it. The
  // level is then the highest pixel value, and no pixel lies above it.
  return histogram.mBins() - 1;
}

// Walks the mask's bounding rectangle and adds the pixels the mask contains. The result -1 cannot
// be confused with an empty mask, which gives 0.
float overlay_pixel_volume(COverlay* overlay, Wsitem* item, ImageAccess& access, int background,
                           const uint16_t* table, int tableLength) {
  if (!overlay || !item) return -1;
  CMask* mask = overlay->mGetMask();
  if (!mask) return -1;
  const int w = int(access.mPixelCounts().m_width), h = int(access.mPixelCounts().m_height);
  const CImageRect b = mask->mGetBounds();
  // Sorting the edges makes the loops independent of which way round the rectangle stores them;
  // from here on top is the larger row number.
  const int top = std::max(b.m_top, b.m_bottom), bottom = std::min(b.m_top, b.m_bottom);
  const int left = std::min(b.m_left, b.m_right), right = std::max(b.m_left, b.m_right);
  // A mask that sticks out is refused, not cropped, because mPixel does no bounds check of its
  // own.
  if (left < 0 || bottom < 0 || right > w - 1 || top > h - 1) return -1;
  // Taken before the pixel pointer is fetched and held until return, so it covers the whole sum.
  ImageReadClaim claim(&access);
  PixelChannel c;
  c.pixels = access.mPixels();
  if (!c.pixels) return -1;
  c.sixteenBit = access.mIsSixteenBit();
  c.width = w;
  c.height = h;
  c.table = table;
  c.tableLength = tableLength;
  c.level = background;
  double sum = 0;
  for (int y = bottom; y <= top; ++y)
    for (int x = left; x <= right; ++x)
      if (mask->mInside(CImagePoint(x, y))) sum += c.mAboveLevel(c.mPixel(x, y));
  // The channel's own scale was left at 1 and mAboveLevel does not use it, so this is the only
  // place the scale enters.
  return float(sum * access.mPixelScale());
}

// Values are indexed by member number, so slot 0, the master's, is not printed. A member beyond
// the end of the vector shows 0.0.
std::string pixel_background_text(const MatchSet& experiment, const std::vector<float>& values) {
  std::string text;
  char line[64];
  for (int m = 1; m <= experiment.m_memberCount; ++m) {
    const double v = std::size_t(m) < values.size() ? double(values[std::size_t(m)]) : 0.0;
    // Even the largest float needs only about 45 characters in this format, so the buffer holds
    // any finite value.
    std::snprintf(line, sizeof line, "%7.1f  ", v);
    text += line + experiment.mGetMemberImageName(m) + "\n";
  }
  return text;
}

// ---------------------------------------------------------------------------
// The images of a run

PixelRatioImages::~PixelRatioImages() = default;

// Each call opens a new access object and keeps it in m_owned, so the returned pointer stays good
// until this object is destroyed, also when the vector grows. A missing item and an image that
// fails to open both come back as null, and the caller then skips that channel.
ImageAccess* PixelRatioImages::mImage(int member, int source) {
  Wsitem* item = source == PIXEL_SOURCE_RAW ? m_experiment->mGetMemberScanItem(member)
                                            : m_experiment->mGetMemberGimItem(member);
  if (!item) return nullptr;
  try {
    m_owned.push_back(std::make_unique<ImageAccess>(item));
  } catch (const CTLException&) {
    return nullptr;
  }
  return m_owned.back().get();
}

// The length is set only along with a table, so a null result always goes with length 0 and the
// sums fall back to plain pixel values.
const uint16_t* PixelRatioImages::mClaimTable(ImageAccess& image, int* length) {
  *length = 0;
  try {
    const uint16_t* table = image.mClaimQtyTable();
    if (table) *length = image.mQtyTableLength();
    return table;
  } catch (const CTLException&) {
    return nullptr;
  }
}

// Counterpart of a mClaimTable call that returned a table; ChannelClaim makes the call in that
// case alone.
void PixelRatioImages::mReleaseTable(ImageAccess& image) { image.mReleaseQtyTable(); }

// A member without gel spots gives -1, the same answer as a lasso without an overlay, so the
// caller has one test for both.
float PixelRatioImages::mLassoVolume(int member, int spot, ImageAccess& image, int background, const uint16_t* table,
                                     int tableLength) {
  GelSpots* gs = m_experiment->mGetMemberGelSpots(member);
  return gs ? MultiplexGelManager::mLassoVolume(*gs, spot, image.mItem(), image, background, table, tableLength) : -1;
}

// ---------------------------------------------------------------------------
// The manager's calculation

int MultiplexGelManager::mBackgroundLevel(ImageAccess& image, float percent) {
  // The table and scale stay unset because the level is found by counting raw pixel values.
  // Without pixels the level is 0.
  ImageReadClaim claim(&image);
  PixelChannel c;
  c.pixels = image.mPixels();
  c.sixteenBit = image.mIsSixteenBit();
  c.width = int(image.mPixelCounts().m_width);
  c.height = int(image.mPixelCounts().m_height);
  return pixel_background_level(c, percent);
}

// Shrinks the half sizes until the box round p fits, on both sides at once so that p stays the
// centre. In an image 100 wide, x = 97 with half width 5 becomes 100 - 97 - 1 = 2. A point outside
// the image ends with a negative half size, which pixel_box_volume refuses.
void MultiplexGelManager::mClampHalfSize(const CImagePoint& p, ImageAccess& image, int& halfWidth, int& halfHeight) {
  const int w = int(image.mPixelCounts().m_width), h = int(image.mPixelCounts().m_height);
  if (p.m_x - halfWidth < 0) halfWidth = p.m_x;
  if (p.m_x + halfWidth >= w) halfWidth = w - p.m_x - 1;
  if (p.m_y - halfHeight < 0) halfHeight = p.m_y;
  if (p.m_y + halfHeight >= h) halfHeight = h - p.m_y - 1;
}

// The larger y is passed first. Centre (10, 20) with half sizes 3 and 2 gives 22, 7, 13, 18.
CImageRect MultiplexGelManager::mRectAround(const CImagePoint& c, int halfWidth, int halfHeight) {
  return CImageRect(c.m_y + halfHeight, c.m_x - halfWidth, c.m_x + halfWidth, c.m_y - halfHeight);
}

// A spot holds no link to its overlay, so the item's direct child overlays are searched for one
// whose outline has the same content as the spot's lasso. The first match is measured, and -1
// means there was none.
float MultiplexGelManager::mLassoVolume(GelSpots& spots, int spot, Wsitem* item, ImageAccess& image, int background,
                                        const uint16_t* table, int tableLength) {
  const CLasso* lasso = spots.mGetLasso(spot);
  CRootOverlay* root = lasso && item ? COverlayFindRoot(item) : nullptr;
  if (!root) return -1;
  for (int i = 0, n = root->mDirectChildCount(); i < n; ++i) {
    COverlay* o = root->mChildAt(i);
    const CLasso* outline = o ? o->mGetOutline() : nullptr;
    if (outline && *outline == *lasso) return overlay_pixel_volume(o, item, image, background, table, tableLength);
  }
  return -1;
}

// Replaces each valid master spot's sigmas by the mean over its matching spots in the internal
// standards. The values are written into the master gel itself, so they outlast the run.
void MultiplexGelManager::mCalculateMasterSigmas() {
  GelSpots* master = m_experiment ? m_experiment->mGetMemberGelSpots(0) : nullptr;
  if (!master || !master->xsig || !master->ysig) return;
  CProgressIndicator progress(true);
  progress.mSetText(kPixelRatioSigmaProgress);
  progress.mOpen(nullptr, false);
  std::vector<int> standards;
  // Gathered once, so the id lookup is not repeated for every master spot.
  for (int m = 1; m <= m_experiment->m_memberCount; ++m)
    if (mIsInternalStandard(m_experiment->mGetMemberGspId(m))) standards.push_back(m);
  for (int i = 0; i < master->totspots; ++i) {
    if (!master->mIsValidSpot(i)) continue;
    double sx = 0, sy = 0;
    int count = 0;
    for (int m : standards) {
      GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
      const int t = m_experiment->mMemberSpotOfMasterSpot(m, i);
      // A standard without a valid match for this spot is left out of the count too, so it does
      // not pull the mean down.
      if (!gs || !gs->mIsValidSpot(t) || !gs->xsig || !gs->ysig) continue;
      sx += gs->xsig[t];
      sy += gs->ysig[t];
      ++count;
    }
    // Sigmas of 0.2 and 0.4 give 0.3. A spot matched in no standard keeps the sigmas it had, and
    // the test also prevents a division by zero.
    if (count > 0) {
      master->xsig[i] = float(sx / count);
      master->ysig[i] = float(sy / count);
    }
    if (i % kSigmaProgressStep == 0) progress.mSetCount(i, master->totspots);
  }
  progress.mClose();
  master->mSetChanged(true, kGspRedraw);
}

namespace {

// A member's image for one gel: its pixels claimed and its table, released
// when the gel is done.
struct ChannelClaim {
  PixelRatioImages* images = nullptr;
  ImageAccess* access = nullptr;
  // Optional because the claim can be made only once mOpen knows the image.
  std::optional<ImageReadClaim> claim;
  PixelChannel channel;
  bool tableClaimed = false;

  // Takes the claim before the pixels and the table last, so a failed open has no table to give
  // back. Whatever was claimed by then is released by the destructor.
  bool mOpen(PixelRatioImages& from, int member, int source) {
    images = &from;
    access = from.mImage(member, source);
    if (!access) return false;
    claim.emplace(access);
    channel.pixels = access->mPixels();
    if (!channel.pixels) return false;
    channel.sixteenBit = access->mIsSixteenBit();
    channel.width = int(access->mPixelCounts().m_width);
    channel.height = int(access->mPixelCounts().m_height);
    channel.table = from.mClaimTable(*access, &channel.tableLength);
    tableClaimed = channel.table != nullptr;
    channel.scale = access->mPixelScale();
    return true;
  }
  // The body runs before the members are destroyed, so the table goes back while the read claim is
  // still held. The PixelRatioImages object must outlive this one.
  ~ChannelClaim() {
    if (tableClaimed) images->mReleaseTable(*access);
  }
};

// Starts at 1 because member 0 is the master; -1 means that no member has the id.
int member_of_id(const MatchSet& set, int64_t id) {
  for (int m = 1; m <= set.m_memberCount; ++m)
    if (set.mGetMemberGspId(m) == id) return m;
  return -1;
}

// Halves go away from zero, so 2.5 becomes 3. The caller limits the size first, which keeps the
// cast to int in range.
int rounded(double v) { return int(std::lround(v)); }

}  // namespace

// Returns false when there is nothing to work on or the user cancels. A gel that cannot be
// measured is skipped without making the run fail, and volumes stored before a cancel stay in
// place.
bool MultiplexGelManager::mMeasurePixelRatios(const PixelRatioSettings& settings, PixelRatioImages& images,
                                              std::vector<float>* backgrounds) {
  if (!m_experiment) return false;
  mBuildMemberIndex(true);
  if (m_memberIndex.empty()) return false;
  const int n = m_experiment->m_memberCount;
  // Slots are indexed by member number, hence n + 1. Every member starts at the neutral ratio 1,
  // which remains for gels that are skipped below.
  mResetAverageRatios(uint32_t(n + 1), 1.0f);
  m_modified = true;
  // Has to come before the spot loop, which reads the sigmas this writes to the master.
  if (settings.masterSigmas) mCalculateMasterSigmas();
  std::vector<float> values(std::size_t(n + 1), 0.0f);
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  if (!master) return false;
  bool stopped = false;
  for (const std::string& name : mGetGelNames()) {
    if (stopped) break;
    const std::vector<int64_t> ids = mGetGelMembers(name);
    // A single member leaves no sample channel to compare with the standard.
    if (ids.size() < 2) continue;
    const int first = member_of_id(*m_experiment, ids[0]);
    if (first < 1 || std::size_t(first) >= m_memberIndex.size()) continue;
    // The index leads from any member of the gel to its internal standard, so looking up the first
    // one is enough.
    const int s = m_memberIndex[std::size_t(first)];
    if (s < 1) continue;
    // Takes the first two members other than the standard, in list order; further ones are
    // ignored. Members 4, 5 and 6 with standard 5 give a = 4 and b = 6.
    int a = -1, b = -1;
    for (int64_t id : ids) {
      const int m = member_of_id(*m_experiment, id);
      if (m < 1 || m == s) continue;
      if (a < 0) a = m;
      else if (b < 0) b = m;
    }
    if (a < 0) continue;
    GelSpots* gsS = m_experiment->mGetMemberGelSpots(s);
    GelSpots* gsA = m_experiment->mGetMemberGelSpots(a);
    GelSpots* gsB = b > 0 ? m_experiment->mGetMemberGelSpots(b) : nullptr;
    // The standard and the first sample are required. The second is optional, and the next test
    // drops it without losing the gel.
    if (!gsS || !gsA || !gsS->pixel_ratio || !gsA->pixel_ratio || !m_experiment->mGetMasterMatchList(s) ||
        !m_experiment->mGetMasterMatchList(a))
      continue;
    if (gsB && (!gsB->pixel_ratio || !m_experiment->mGetMasterMatchList(b))) gsB = nullptr;

    CProgressIndicator progress(true);
    progress.mSetText(kPixelRatioProgress);
    progress.mAddLine(kPixelSourceChars);
    progress.mSetMessage(name.c_str());
    progress.mAddButton("Cancel");
    progress.mOpen(nullptr, false);

    ChannelClaim cs, ca, cb;
    if (!cs.mOpen(images, s, settings.source) || !ca.mOpen(images, a, settings.source)) {
      progress.mClose();
      continue;
    }
    const bool withB = gsB && cb.mOpen(images, b, settings.source);
    if (settings.backgroundPercent > 0) {
      // The level stays a raw pixel value for the sums; what goes into values is the same level
      // through table and scale, for the report.
      cs.channel.level = pixel_background_level(cs.channel, settings.backgroundPercent);
      ca.channel.level = pixel_background_level(ca.channel, settings.backgroundPercent);
      if (withB) cb.channel.level = pixel_background_level(cb.channel, settings.backgroundPercent);
      values[std::size_t(s)] = pixel_to_quantity(cs.channel.level, cs.channel.table, cs.channel.tableLength,
                                                 float(cs.channel.scale));
      values[std::size_t(a)] = pixel_to_quantity(ca.channel.level, ca.channel.table, ca.channel.tableLength,
                                                 float(ca.channel.scale));
      if (withB)
        values[std::size_t(b)] = pixel_to_quantity(cb.channel.level, cb.channel.table, cb.channel.tableLength,
                                                   float(cb.channel.scale));
    }
    // The standard's pixel size sets the box for all channels, since they share one box measured
    // in pixels.
    const float pixelWidth = cs.access->mPixelWidth(), pixelHeight = cs.access->mPixelHeight();
    double sumA = 0, sumB = 0;
    int countA = 0, countB = 0;
    for (int i = 0; i < gsS->totspots; ++i) {
      // Spots are linked through the master: standard spot to master spot to sample spot. A
      // missing match in the first sample drops the spot, one in the second drops only that
      // channel.
      const int mm = m_experiment->mMasterSpotOfMemberSpot(s, i);
      if (mm < 0 || mm >= master->totspots || !master->mIsValidSpot(mm)) continue;
      const int sa = m_experiment->mMemberSpotOfMasterSpot(a, mm);
      if (!gsA->mIsValidSpot(sa)) continue;
      int sb = withB ? m_experiment->mMemberSpotOfMasterSpot(b, mm) : -1;
      if (sb >= 0 && !gsB->mIsValidSpot(sb)) sb = -1;
      const bool hasB = sb >= 0;

      // Spots traced by lassos are measured inside them, when each of their
      // overlays is found; they take no part in the averages.
      if (gsS->mGetLasso(i) && gsA->mGetLasso(sa) && (!hasB || gsB->mGetLasso(sb))) {
        const float vs = images.mLassoVolume(s, i, *cs.access, cs.channel.level, cs.channel.table,
                                             cs.channel.tableLength);
        const float va = images.mLassoVolume(a, sa, *ca.access, ca.channel.level, ca.channel.table,
                                             ca.channel.tableLength);
        const float vb = hasB ? images.mLassoVolume(b, sb, *cb.access, cb.channel.level, cb.channel.table,
                                                    cb.channel.tableLength)
                              : 0.0f;
        // All or nothing: if one overlay is missing, every channel falls through to the rectangle,
        // so volumes of different shapes are never paired. Without a second channel vb is 0 and
        // passes.
        if (vs >= 0 && va >= 0 && vb >= 0) {
          gsS->pixel_ratio[i] = vs;
          gsA->pixel_ratio[sa] = va;
          if (hasB) gsB->pixel_ratio[sb] = vb;
          continue;
        }
      }

      const bool fromMaster = settings.masterSigmas && master->xsig && master->ysig;
      // The gel and the spot index must be switched together: mm counts master spots, i the
      // standard's. The standard's own sigmas also serve when the master has no sigma columns.
      const GelSpots* sigmas = fromMaster ? master : gsS;
      const int si = fromMaster ? mm : i;
      bool measured = false;
      double vs = 0, va = 0, vb = 0;
      // Failed coordinate conversions and the throws below end in the same handler, so one bad
      // spot is stored as 0 and the run goes on.
      try {
        // Written as a negated comparison so that a NaN pixel size is refused as well.
        if (!sigmas->xsig || !sigmas->ysig || !(pixelWidth > 0) || !(pixelHeight > 0))
          throw CTLException("no pixel size");
        const CImagePoint ps = cs.access->mRealToPixelChecked(CRealPoint(gsS->xcrd[i], gsS->ycrd[i]));
        const CImagePoint pa = ca.access->mRealToPixelChecked(CRealPoint(gsA->xcrd[sa], gsA->ycrd[sa]));
        const CImagePoint pb =
            hasB ? cb.access->mRealToPixelChecked(CRealPoint(gsB->xcrd[sb], gsB->ycrd[sb])) : CImagePoint(0, 0);
        // Factor 0.5, sigma 0.8 and pixel width 0.1 give a half width of 4, a box 9 pixels wide.
        const double hx = double(settings.sigmaFactor) * sigmas->xsig[si] / pixelWidth;
        const double hy = double(settings.sigmaFactor) * sigmas->ysig[si] / pixelHeight;
        // Tested before rounding, since a huge or non-finite value has no defined conversion to
        // int.
        if (!std::isfinite(hx) || !std::isfinite(hy) || std::fabs(hx) > 1e6 || std::fabs(hy) > 1e6)
          throw CTLException("bad half size");
        int hw = rounded(hx), hh = rounded(hy);
        // The same two variables pass through each image in turn, so they end at the largest size
        // that fits all of them. If 6 is cut to 4 in the first sample, the second starts from 4.
        // Every channel thus sums the same number of pixels.
        mClampHalfSize(ps, *cs.access, hw, hh);
        mClampHalfSize(pa, *ca.access, hw, hh);
        if (hasB) mClampHalfSize(pb, *cb.access, hw, hh);
        measured = pixel_box_volume(cs.channel, ps.m_x, ps.m_y, hw, hh, &vs) &&
                   pixel_box_volume(ca.channel, pa.m_x, pa.m_y, hw, hh, &va) &&
                   (!hasB || pixel_box_volume(cb.channel, pb.m_x, pb.m_y, hw, hh, &vb));
      } catch (const CTLException&) {
        measured = false;
      }
      if (!measured) vs = va = vb = 0;
      gsS->pixel_ratio[i] = float(vs);
      gsA->pixel_ratio[sa] = float(va);
      if (hasB) gsB->pixel_ratio[sb] = float(vb);
      // Ratios are formed from the values narrowed to float, so they agree with the stored column.
      // A standard volume of 0 would divide by zero and is left out. The average is a mean of
      // ratios, not a ratio of sums: 1 and 3 give 2.
      if (measured && float(vs) > 0) {
        sumA += double(float(va)) / double(float(vs));
        ++countA;
        if (hasB) {
          sumB += double(float(vb)) / double(float(vs));
          ++countB;
        }
      }
      if (i % kPixelProgressStep == 0) {
        progress.mSetCount(i, gsS->totspots);
        if (progress.mChosen() >= 0) {
          stopped = true;
          break;
        }
      }
    }
    // Leaves before the averages are set, so the channels of a cancelled gel keep the 1 from the
    // reset.
    if (stopped) break;
    // A channel without a contributing spot keeps the neutral ratio 1.
    mSetAverageRatio(int16_t(a), countA > 0 ? float(sumA / countA) : 1.0f);
    if (withB) mSetAverageRatio(int16_t(b), countB > 0 ? float(sumB / countB) : 1.0f);
    gsA->mSetChanged(true, kGspRedraw);
    if (gsB) gsB->mSetChanged(true, kGspRedraw);
    progress.mClose();
  }
  m_modified = true;
  if (backgrounds) *backgrounds = values;
  return !stopped;
}

namespace {

// A number typed into an entry: the whole text, blanks around it allowed,
// and finite.
bool parse_float(const char* text, float* out) {
  // Accepts " 0.5 " and refuses "0.5x", an empty text, "nan" and "inf". The output is untouched on
  // failure, and range checks are left to the caller.
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  while (*end == ' ') ++end;
  if (*end || !std::isfinite(v)) return false;
  *out = float(v);
  return true;
}

}  // namespace

// Asks for the settings, checks them and runs the measurement. The first invalid entry ends the
// call with an alert before any volume is written.
void MultiplexGelManager::mCalculatePixelRatios(const PlacementDesc* parent) {
  if (!m_experiment) return;
  mBuildMemberIndex(true);
  m_modified = true;
  if (m_memberIndex.empty()) return;
  CAlertPanel dialog(kPixelRatioTitle, ALERT_ICON_QUERY, parent);
  dialog.mSetDetail(kPixelRatioDetail);
  dialog.mAddEntry(PIXEL_ENTRY_SIGMA, "Sigma:", "0.5", kPixelSigmaChars, 0);
  dialog.mAddEntry(PIXEL_ENTRY_MASTER, "Use sigmas from master:", "Yes", kPixelMasterChars, 0, {"Yes", "No"});
  dialog.mAddEntry(PIXEL_ENTRY_SOURCE, "Source:", kPixelSourceNames[0], kPixelSourceChars, 0,
                   {kPixelSourceNames[0], kPixelSourceNames[1]});
  dialog.mAddEntry(PIXEL_ENTRY_BACKGROUND, "Background in % (0=disabled):", "0", kPixelBackgroundChars, 0);
  dialog.mAddButton("OK", ALERT_ICON_DONE, 0, true);
  dialog.mShowCancel(true);
  if (dialog.mRun() != 0) return;
  PixelRatioSettings settings;
  if (!parse_float(dialog.mGetEntryText(PIXEL_ENTRY_SIGMA), &settings.sigmaFactor) ||
      !(settings.sigmaFactor >= kPixelSigmaMin && settings.sigmaFactor <= kPixelSigmaMax)) {
    alert_error(kPixelRatioInvalid, kPixelRatioBadSigma, parent);
    return;
  }
  const char* master = dialog.mGetEntryText(PIXEL_ENTRY_MASTER);
  // Any text other than an exact "Yes" counts as no.
  settings.masterSigmas = master && std::strcmp(master, "Yes") == 0;
  const char* source = dialog.mGetEntryText(PIXEL_ENTRY_SOURCE);
  // Stays -1 when no name matches. The position in kPixelSourceNames is the source value itself,
  // so that array must keep the order of the PIXEL_SOURCE_ constants.
  settings.source = -1;
  for (int k = 0; k < 2; ++k)
    if (source && std::strcmp(source, kPixelSourceNames[k]) == 0) settings.source = k;
  if (settings.source < 0) {
    alert_error(kPixelRatioInvalid, kPixelRatioBadSource, parent);
    return;
  }
  if (!parse_float(dialog.mGetEntryText(PIXEL_ENTRY_BACKGROUND), &settings.backgroundPercent) ||
      !(settings.backgroundPercent >= 0 && settings.backgroundPercent <= kPixelBackgroundMax)) {
    alert_error(kPixelRatioInvalid, kPixelRatioBadBackground, parent);
    return;
  }
  // Owns the access objects the run opens, so it has to live until the measurement has returned.
  PixelRatioImages images(m_experiment);
  std::vector<float> backgrounds;
  mMeasurePixelRatios(settings, images, &backgrounds);
  // Shown after a cancelled run too; members not reached then read 0.0.
  if (settings.backgroundPercent > 0)
    alert_info(kPixelRatioBackgroundTitle, pixel_background_text(*m_experiment, backgrounds).c_str(), parent);
}
