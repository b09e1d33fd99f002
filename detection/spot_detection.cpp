#include "detection/spot_detection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gsp_item.h"
#include "foundation/large_page_buffer.h"
#include "detection/overlay_spots.h"
#include "detection/peak_analysis.h"
#include "detection/pixel_spot_detection.h"
#include "foundation/unit_kinds.h"
#include "workset/gel_images/gel_image.h"
#include "workset/scans/image_access.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr double kSdPi = 3.14159265358979323846;
// Set words of the spots the conversion makes.
constexpr uint32_t kSdUnfitSpot = GSP_NORMAL | GSP_VALID | GSP_NO_DATA | GSP_UNFIT;           // 0x2002401
constexpr uint32_t kSdUnfitSaturated = GSP_VALID | GSP_SATURATED | GSP_NO_DATA | GSP_UNFIT;  // 0x2003400
// A fit clears these.
constexpr uint32_t kSdUnfitBits = GSP_NO_DATA | GSP_UNFIT;
// The scale of the per-spot fit values stored as 16-bit integers.
constexpr double kSdShiftScale = 100;  // xlocval, ylocval: hundredths of a pixel
constexpr int16_t kSdFullScore = 100;
// Columns made for a gel whose candidates are few or none.
constexpr int kSdLeastAlloc = 100;

// The fits of one image between gsp_alloc_fit_buffers and
// gsp_free_fit_buffers: the detector that holds the prepared image and the
// model of the fitted spots.
struct SdFitState {
  std::unique_ptr<PixelSpotDetector> detector;
  const ImageAccess* image = nullptr;
  int width = 0, height = 0;
  LargePageBuffer<uint16_t> pixels;
  // Spots of the model, by spot number (h 0: not in it).
  std::vector<GaussianSpot> inModel;
  void reset() { *this = SdFitState(); }
};

// The last image prepared: its pixels, the polarity asked for and what the
// preparation made of them. The fits that follow a detection of the same
// image, and the detections of a spot-count search, start from it rather
// than measuring the same pixels again; any other pixels are measured anew.
struct SdLastPrepared {
  bool held = false;
  SpotPolarity polarity = SpotPolarity::automatic;
  bool ranked = false;
  int width = 0, height = 0;
  KeptValues<uint16_t> pixels;
  PixelPreparedImage prepared;

  // Whether a detector of that polarity for these pixels, read as the
  // processing says (without word of it: as they were read here), may be
  // prepared from this.
  bool mServes(SpotPolarity wanted, const DetImageProcessing* processing, const uint16_t* values, int w,
               int h) const {
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    return held && polarity == wanted && (!processing || ranked == processing->ranked) && width == w &&
           height == h && std::equal(values, values + n, pixels.data());
  }
};

struct SdState {
  SdFitState fit;
  SdLastPrepared last;
  // While fit runs are open (GspFitRun), the plainly read preparations the
  // fits let go of, one per image: a run's next fit on the same image
  // starts from them, as a fit after freed buffers would measure the same
  // pixels again to the same values.
  int openRuns = 0;
  std::vector<SdLastPrepared> kept;
  // Images measured afresh since start-up: a running count that no release
  // of the buffers resets.
  int64_t measured = 0;
  // Lets go of the fit buffers and the last image prepared; the images a
  // fit run keeps stay until the run ends.
  void mReleaseImages() {
    fit.reset();
    last = SdLastPrepared();
    if (openRuns == 0) kept.clear();
  }
};
SdState g_sd;

// A detector of the default settings with the polarity asked for, prepared
// for the pixels. Without word of the processing (the spot tools' fits, the
// fits of given candidates) the pixels are taken as the last detection of
// the same pixels took them, else plainly.
std::unique_ptr<PixelSpotDetector> sd_prepared_detector(SpotPolarity polarity, const uint16_t* pixels, int width,
                                                        int height, const DetImageProcessing* processing = nullptr) {
  PixelDetectionSettings settings;
  settings.polarity = polarity;
  settings.ranked_values = processing && processing->ranked;
  auto detector = std::make_unique<PixelSpotDetector>(settings);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  SdLastPrepared& last = g_sd.last;
  if (last.mServes(polarity, processing, pixels, width, height)) {
    detector->mPrepareFrom(last.prepared, pixels);
    return detector;
  }
  for (const SdLastPrepared& kept : g_sd.kept)
    if (kept.mServes(polarity, processing, pixels, width, height)) {
      detector->mPrepareFrom(kept.prepared, pixels);
      return detector;
    }
  last.held = false;
  detector->mPrepare(pixels, width, height);
  ++g_sd.measured;
  last.pixels.assign(pixels, n);
  last.polarity = polarity;
  last.ranked = settings.ranked_values;
  last.width = width;
  last.height = height;
  detector->mSavePrepared(last.prepared);
  last.held = true;
  return detector;
}

// Pixel positions of the fits (centre of pixel i at i + 0.5) against the
// image's real coordinates (pixel i's centre at origin + i step).
struct SdGeometry {
  CRealPoint origin, step;
  explicit SdGeometry(const ImageAccess& image) {
    origin = image.mPixelToRealF(CRealPoint(0, 0));
    const CRealPoint one = image.mPixelToRealF(CRealPoint(1, 1));
    step = CRealPoint(one.m_x - origin.m_x, one.m_y - origin.m_y);
  }
  double toPixelX(double x) const { return step.m_x ? (x - origin.m_x) / step.m_x + 0.5 : 0; }
  double toPixelY(double y) const { return step.m_y ? (y - origin.m_y) / step.m_y + 0.5 : 0; }
  double toRealX(double px) const { return origin.m_x + (px - 0.5) * step.m_x; }
  double toRealY(double py) const { return origin.m_y + (py - 0.5) * step.m_y; }
  double sx() const { return std::fabs(step.m_x); }
  double sy() const { return std::fabs(step.m_y); }
};

// The spot's Gaussian in pixels, from its columns.
GaussianSpot sd_spot_in_pixels(const GelSpots* gs, int i, const SdGeometry& g) {
  GaussianSpot s;
  s.x = g.toPixelX(gs->xcrd[i]);
  s.y = g.toPixelY(gs->ycrd[i]);
  s.sx = g.sx() > 0 ? gs->xsig[i] / g.sx() : 0;
  s.sy = g.sy() > 0 ? gs->ysig[i] / g.sy() : 0;
  s.h = gs->hgt[i];
  return s;
}

int16_t sd_int16(double v) {
  return static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
}

// Writes a fit into spot i's columns: position, widths, height, quantity,
// and the fit's own measures.
void sd_store_fit(GelSpots* gs, int i, const PixelSpotResult& r, const SdGeometry& g) {
  gs->xcrd[i] = static_cast<float>(g.toRealX(r.spot.x));
  gs->ycrd[i] = static_cast<float>(g.toRealY(r.spot.y));
  gs->xsig[i] = static_cast<float>(r.spot.sx * g.sx());
  gs->ysig[i] = static_cast<float>(r.spot.sy * g.sy());
  gs->hgt[i] = static_cast<float>(r.spot.h);
  gs->bstdpm[i] = static_cast<float>(kSdPi * double(gs->xsig[i]) * double(gs->ysig[i]) * double(gs->hgt[i]));
  if (gs->synimhgt) gs->synimhgt[i] = sd_int16(std::floor(r.spot.h * gs->hgt_to_den));
  if (gs->lappct) gs->lappct[i] = sd_int16(100 * r.overlap);
  if (gs->xlocval) gs->xlocval[i] = sd_int16(kSdShiftScale * r.shift_x);
  if (gs->ylocval) gs->ylocval[i] = sd_int16(kSdShiftScale * r.shift_y);
  // Fit value: 100 less the residual as a percentage of the height.
  if (gs->fitval) gs->fitval[i] = sd_int16(std::clamp(100.0 * (1.0 - r.fit_rms / std::max(1e-9, r.spot.h)), 0.0, 100.0));
  // Quality: the signal to noise, at most 100.
  if (gs->qual) gs->qual[i] = sd_int16(std::min<double>(kSdFullScore, r.snr));
  gs->set[i] &= ~kSdUnfitBits;
}

// The image's pixels as 16-bit values, row 0 first, while claimed.
bool sd_read_pixels(ImageAccess& image, LargePageBuffer<uint16_t>& out, int* width, int* height) {
  const int w = static_cast<int>(image.mPixelCounts().m_width);
  const int h = static_cast<int>(image.mPixelCounts().m_height);
  if (w <= 0 || h <= 0) return false;
  image.mClaimBuffer(ACCESS_READ);
  const bool sixteen = image.mIsSixteenBit();
  out.resize_for_writing(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const void* row = image.mRow(y);
    uint16_t* dst = &out[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
    if (!row) {
      std::fill(dst, dst + w, uint16_t(0));
      continue;
    }
    if (sixteen) std::copy_n(static_cast<const uint16_t*>(row), w, dst);
    else std::copy_n(static_cast<const uint8_t*>(row), w, dst);
  }
  image.mReleaseBuffer(false);
  *width = w;
  *height = h;
  return true;
}

// Detection reads a gel image through the workset's access to its pixels,
// in the gel image's frame; a gel image whose pixels cannot be had gives
// none, so that detection fails rather than throws.
std::unique_ptr<ImageAccess> sd_access_of_gel_image(GelImage& g) {
  if (g.h.nxpix <= 0 || g.h.nypix <= 0) return nullptr;
  if (g.mClaimPixels(false) != 0) return nullptr;
  const bool present = g.pixels != nullptr;
  g.mReleasePixels(false, false);
  if (!present) return nullptr;
  return std::make_unique<ImageAccess>(&g);
}

}  // namespace

int gsp_alloc_fit_buffers(GelSpots* gs, ImageAccess& image) {
  g_sd.fit.reset();
  if (!sd_read_pixels(image, g_sd.fit.pixels, &g_sd.fit.width, &g_sd.fit.height)) return -1;
  g_sd.fit.image = &image;
  g_sd.fit.detector =
      sd_prepared_detector(SpotPolarity::automatic, g_sd.fit.pixels.data(), g_sd.fit.width, g_sd.fit.height);
  if (gs && gs->totspots > 0 && gs->xcrd) {
    const SdGeometry g(image);
    g_sd.fit.inModel.assign(static_cast<std::size_t>(gs->totspots), GaussianSpot());
    for (int i = 0; i < gs->totspots; ++i) {
      if (!gs->mIsValidSpot(i) || gs->mTestSpotFlags(i, kSdUnfitBits)) continue;
      const GaussianSpot s = sd_spot_in_pixels(gs, i, g);
      if (!(s.h > 0) || !(s.sx > 0) || !(s.sy > 0)) continue;
      g_sd.fit.detector->mAddToModel(s, 1.0);
      g_sd.fit.inModel[static_cast<std::size_t>(i)] = s;
    }
  }
  return 0;
}

void gsp_free_fit_buffers() {
  // A run keeps what its fits measured of an image read plainly; a median's
  // image read as ranked is measured again, as the fits read it after
  // freed buffers.
  if (g_sd.openRuns > 0 && g_sd.last.held && !g_sd.last.ranked) g_sd.kept.push_back(std::move(g_sd.last));
  g_sd.mReleaseImages();
}

GspFitRun::GspFitRun() { ++g_sd.openRuns; }

GspFitRun::~GspFitRun() {
  if (--g_sd.openRuns == 0) g_sd.kept.clear();
}

int64_t det_images_measured() { return g_sd.measured; }

bool gsp_fit_single_spot(GelSpots* gs, ImageAccess& image, int i) {
  if (!gs || i < 0 || i >= gs->totspots || !gs->xcrd) return false;
  if (!g_sd.fit.detector || g_sd.fit.image != &image) return false;
  const SdGeometry g(image);
  const bool inModel = static_cast<std::size_t>(i) < g_sd.fit.inModel.size() &&
                       g_sd.fit.inModel[static_cast<std::size_t>(i)].h > 0;
  // The fit starts from the columns (the spot may have been moved since
  // the buffers were made); the model loses the spot's old Gaussian.
  const GaussianSpot old = inModel ? g_sd.fit.inModel[static_cast<std::size_t>(i)] : GaussianSpot();
  GaussianSpot s = sd_spot_in_pixels(gs, i, g);
  if (!(s.sx > 0) || !(s.sy > 0)) {
    // A spot placed without widths starts as a small round one.
    s.sx = s.sy = 2.0;
  }
  if (!(s.h > 0)) s.h = 1.0;
  const GaussianSpot start = s;
  if (inModel) g_sd.fit.detector->mAddToModel(old, -1.0);
  if (!g_sd.fit.detector->mRefitSpot(s, false)) {
    if (inModel) g_sd.fit.detector->mAddToModel(old, 1.0);
    return false;
  }
  if (g_sd.fit.inModel.size() < static_cast<std::size_t>(gs->totspots))
    g_sd.fit.inModel.resize(static_cast<std::size_t>(gs->totspots));
  g_sd.fit.inModel[static_cast<std::size_t>(i)] = s;
  PixelSpotResult r;
  r.spot = s;
  r.shift_x = s.x - start.x;
  r.shift_y = s.y - start.y;
  const double n = std::max(0.5, g_sd.fit.detector->mStats().noise);
  r.snr = s.h * std::sqrt(kSdPi * s.sx * s.sy / 2) / n;
  sd_store_fit(gs, i, r, g);
  return true;
}

void det_init_frame_from_image(GelSpots* gs, const ImageAccess& image) {
  const SdGeometry g(image);
  const CImageSize n = image.mPixelCounts();
  gs->gim_nxpix = n.m_width;
  gs->gim_nypix = n.m_height;
  gs->xinc = static_cast<float>(g.step.m_x);
  gs->yinc = static_cast<float>(g.step.m_y);
  gs->fstx = static_cast<float>(g.origin.m_x);
  gs->fsty = static_cast<float>(g.origin.m_y);
  gs->lasx = static_cast<float>(g.origin.m_x + (double(n.m_width) - 1) * g.step.m_x);
  gs->lasy = static_cast<float>(g.origin.m_y + (double(n.m_height) - 1) * g.step.m_y);
  if (gs->hgt_to_den == 0) gs->hgt_to_den = 1;
}

int det_fill_from_peak_analysis(GelSpots* gs, PeakAnalysis& engine) {
  const unsigned n = engine.mSpotCount();
  // The engine's spots only start the fits, which find their own as well:
  // more than gel spots hold (an image of rounding contours or of noise) are
  // left to them rather than refused.
  if (n == 0 || n > unsigned(kGspMaxSpots)) {
    if (gs->mAllocSpotArrays(kSdLeastAlloc, 0) < 0) return -1;
    gs->totspots = 0;
    return 0;
  }
  engine.mSortByX();
  if (gs->mAllocSpotArrays(static_cast<int>(n), 0) < 0) return -1;
  int k = 0;
  for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it) {
    const PeakAnalysisSpot& s = **it;
    const CRealPoint centre(s.mCentreX(), s.mCentreY());
    if (!gsp_point_inside_frame(gs, centre)) continue;
    const CRealPoint sigma = s.mSigma();
    gs->xcrd[k] = gs->orig_xcrd[k] = centre.m_x;
    gs->ycrd[k] = gs->orig_ycrd[k] = centre.m_y;
    gs->xsig[k] = sigma.m_x;
    gs->ysig[k] = sigma.m_y;
    gs->hgt[k] = s.mValue();
    gs->synimhgt[k] = sd_int16(std::floor(double(s.mValue()) * gs->hgt_to_den));
    gs->set[k] = s.mSaturated() ? kSdUnfitSaturated : kSdUnfitSpot;
    ++k;
  }
  gs->totspots = static_cast<int16_t>(k);
  return k;
}

namespace {

SpotPolarity sd_polarity(int polarity) {
  return polarity == DET_POLARITY_DARK ? SpotPolarity::dark
                                       : (polarity == DET_POLARITY_LIGHT ? SpotPolarity::light : SpotPolarity::automatic);
}

// The image prepared for the fits: its pixels read, its noise measured and
// its polarity decided (or taken as given).
struct SdPrepared {
  LargePageBuffer<uint16_t> pixels;
  int width = 0, height = 0;
  std::unique_ptr<PixelSpotDetector> detector;
};

bool sd_prepare(ImageAccess& image, int polarity, const DetImageProcessing* processing, SdPrepared* out,
                DetectionOutcome* outcome) {
  if (!sd_read_pixels(image, out->pixels, &out->width, &out->height)) return false;
  out->detector = sd_prepared_detector(sd_polarity(polarity), out->pixels.data(), out->width, out->height, processing);
  const PixelDetectionStats& st = out->detector->mStats();
  outcome->polarity = st.dark_spots ? DET_POLARITY_DARK : DET_POLARITY_LIGHT;
  outcome->polarity_source = st.polarity_from_image ? DET_POLARITY_FROM_IMAGE : DET_POLARITY_GIVEN;
  outcome->noise = st.noise;
  return true;
}

// The fits on a prepared image: the spots of gs are the candidates. The
// number of valid spots, or -1 with outcome->status DET_STATUS_TOO_MANY when
// the fits found more than gel spots hold (gs then keeps its candidates,
// unfitted: nothing of the fits is kept).
int sd_fit_spots(GelSpots* gs, ImageAccess& image, SdPrepared& prepared, DetectionOutcome* outcome) {
  if (!gs->xcrd) {
    if (gs->mAllocSpotArrays(kSdLeastAlloc, 0) < 0) return -1;
    gs->totspots = 0;
  }
  const SdGeometry g(image);
  PixelSpotDetector& detector = *prepared.detector;
  detector.mFindCandidates();
  // The spots of gs are the candidates; their widths are the first guesses
  // unless they are too narrow to start a fit from.
  std::vector<SpotCandidate> candidates;
  std::vector<int> slot;
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    const GaussianSpot s = sd_spot_in_pixels(gs, i, g);
    SpotCandidate c;
    c.x = s.x;
    c.y = s.y;
    c.sx = s.sx >= 1 ? s.sx : 0;
    c.sy = s.sy >= 1 ? s.sy : 0;
    candidates.push_back(c);
    slot.push_back(i);
  }
  detector.mFitCandidates(candidates);
  const std::vector<PixelSpotResult> results = detector.mResults();
  std::vector<char> kept(slot.size(), 0);
  std::vector<const PixelSpotResult*> found;
  for (const PixelSpotResult& r : results) {
    if (r.source >= 0 && static_cast<std::size_t>(r.source) < slot.size()) kept[static_cast<std::size_t>(r.source)] = 1;
    else found.push_back(&r);
  }
  // Every spot counts, whether it will fit in gel spots or not: a gel of
  // more than they hold is refused whole, never cut short.
  int protectedCancelled = 0;
  for (std::size_t c = 0; c < slot.size(); ++c)
    if (!kept[c] && gs->mTestSpotFlags(slot[c], kGspProtectedMask | GSP_COMBINED)) ++protectedCancelled;
  outcome->found = int(results.size()) + protectedCancelled;
  if (outcome->found > kGspMaxSpots) {
    outcome->status = DET_STATUS_TOO_MANY;
    return -1;
  }
  for (const PixelSpotResult& r : results)
    if (r.source >= 0 && static_cast<std::size_t>(r.source) < slot.size())
      sd_store_fit(gs, slot[static_cast<std::size_t>(r.source)], r, g);
  // A candidate the fits did not keep holds no spot.
  for (std::size_t c = 0; c < slot.size(); ++c)
    if (!kept[c] && !gs->mTestSpotFlags(slot[c], kGspProtectedMask | GSP_COMBINED))
      gs->set[slot[c]] = (gs->set[slot[c]] & ~GSP_VALID) | GSP_CANCELLED;
  // Spots the image showed beside the candidates join at the end; the
  // cancelled candidates make room when the columns would not hold them.
  if (!found.empty()) {
    if (gs->totspots + int(found.size()) > kGspMaxSpots) gs->mCompactSpots(GSP_CANCELLED);
    const int first = gs->totspots;
    const int want = first + static_cast<int>(found.size());
    if (want > gs->allocspots && gs->mResizeSpotArrays(want) < 0) {
      outcome->status = DET_STATUS_FAILED;
      return -1;
    }
    int k = first;
    for (const PixelSpotResult* r : found) {
      const float x = static_cast<float>(g.toRealX(r->spot.x)), y = static_cast<float>(g.toRealY(r->spot.y));
      if (!gsp_point_inside_frame(gs, CRealPoint(x, y))) continue;
      gs->totspots = static_cast<int16_t>(k + 1);
      gs->mClearSpot(k);
      gs->orig_xcrd[k] = x;
      gs->orig_ycrd[k] = y;
      gs->set[k] = kSdUnfitSpot | GSP_AUTO_ADDED;
      sd_store_fit(gs, k, *r, g);
      ++k;
    }
    gs->totspots = static_cast<int16_t>(k);
  }
  // Quantities of combined spots are the sums of their members'.
  pmat_update_comb_set(gs);
  outcome->status = DET_STATUS_OK;
  outcome->spots = gs->mCountValidSpots();
  return outcome->spots;
}

}  // namespace

int det_fit_spots(GelSpots* gs, ImageAccess& image, int polarity, DetectionOutcome* outcome) {
  DetectionOutcome unused;
  DetectionOutcome& out = outcome ? *outcome : unused;
  out = DetectionOutcome();
  out.status = DET_STATUS_FAILED;
  if (!gs) return -1;
  SdPrepared prepared;
  if (!sd_prepare(image, polarity, nullptr, &prepared, &out)) return -1;
  return sd_fit_spots(gs, image, prepared, &out);
}

int det_run_peak_analysis(PeakAnalysis& engine, ImageAccess& image, Gvrwin* window, int mode,
                          const DetectionParameters& p) {
  PeakAnalysisParams settings;
  settings.sensitivity = p.sensitivity;
  settings.size_scale = static_cast<uint8_t>(std::clamp(p.size_scale, 0, 255));
  settings.min_peak = static_cast<float>(p.min_peak * image.mPixelScale());
  settings.min_chain_factor = p.min_spot_diam_mm;
  const int lineKind = p.size_scale < kDetLargeSizeScale ? kDetSmallLineKind : kDetLargeLineKind;
  const bool invert = p.polarity == DET_POLARITY_DARK;
  return engine.mRun(image, mode == DET_MODE_WHOLE_IMAGE ? nullptr : window, settings, lineKind, invert, true) < 0
             ? -1
             : 0;
}

namespace {

// The whole detection into gs (its header set): the image prepared and its
// polarity decided, the peak analysis on the spots as that polarity shows
// them, its spots fitted with those the image shows beside them.
int sd_detect_into(GelSpots* gs, ImageAccess& image, Gvrwin* window, int mode, const DetectionParameters& p,
                   const DetImageProcessing* processing, DetectionOutcome* out) {
  *out = DetectionOutcome();
  out->status = DET_STATUS_FAILED;
  SdPrepared prepared;
  if (!sd_prepare(image, p.polarity, processing, &prepared, out)) return -1;
  // From here the polarity is the one taken.
  DetectionParameters taken = p;
  taken.polarity = out->polarity;
  if (taken.xy_method) {
    PeakAnalysis engine(PEAK_COORDS_IMAGE);
    if (det_run_peak_analysis(engine, image, window, mode, taken) < 0) return -1;
    if (det_fill_from_peak_analysis(gs, engine) < 0) return -1;
    engine.mReset();
  } else if (gs->mAllocSpotArrays(kSdLeastAlloc, 0) >= 0) {
    gs->totspots = 0;
  } else {
    return -1;
  }
  return sd_fit_spots(gs, image, prepared, out);
}

}  // namespace

int det_detect_spots_in_image(ImageAccess& image, Gvrwin* window, int mode, const DetectionParameters& p,
                              GelSpots* gs, DetectionOutcome* outcome) {
  DetectionOutcome unused;
  DetectionOutcome& out = outcome ? *outcome : unused;
  out = DetectionOutcome();
  out.status = DET_STATUS_FAILED;
  if (!gs) return -1;
  det_init_frame_from_image(gs, image);
  const DetImageProcessing plain;
  if (sd_detect_into(gs, image, window, mode, p, &plain, &out) < 0) return -1;
  det_cancel_duplicates(gs);
  out.spots = gs->mCountValidSpots();
  return out.spots;
}

WsGspFileItem* det_detect_spots(Wsitem* g, Gvrwin* window, int mode, const DetectionParameters& p,
                                DetectionOutcome* outcome, const DetImageProcessing& processing) {
  DetectionOutcome unused;
  DetectionOutcome& out = outcome ? *outcome : unused;
  out = DetectionOutcome();
  out.status = DET_STATUS_FAILED;
  GelImage* gelImage = g ? g->mGetGelImage() : nullptr;
  if (!gelImage) return nullptr;
  std::unique_ptr<ImageAccess> access = sd_access_of_gel_image(*gelImage);
  if (!access) return nullptr;
  // The spots are found into gel spots of their own first: a detection that
  // fails, or finds more spots than gel spots hold, leaves the gel's older
  // gel spots as they were.
  GelSpotsPtr found(gsp_create());
  if (!found) return nullptr;
  gsp_init_header_from_image(found.get(), *gelImage);
  gsp_init_gel_record_from_image(found.get(), *gelImage);
  if (sd_detect_into(found.get(), *access, window, mode, p, &processing, &out) < 0) {
    if (out.status == DET_STATUS_TOO_MANY) gsp_alert_too_many_spots();
    return nullptr;
  }
  // The gel's older gel spots go before the new ones are placed.
  for (Wsitem* old = g->mFindRelated(WS_KIND_GAUSSIAN, 0, 0); old;) {
    ws_delete_item(old);
    Wsitem* next = g->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
    if (next == old) break;
    old = next;
  }
  WsGspFileItem* item = gsp_item_from_detection(g);
  if (!item) {
    out.status = DET_STATUS_FAILED;
    return nullptr;
  }
  GelSpots* gs = item->mGetGelSpots();
  if (gs->allocspots > 0) gs->mReleaseColumns();
  if (gs->mAllocSpotArrays(std::max<int>(found->totspots, kSdLeastAlloc), 0) < 0) {
    out.status = DET_STATUS_FAILED;
    return nullptr;
  }
  gs->totspots = found->totspots;
  gs->mCopyColumns(*found);
  for (int i = 0; i < gs->totspots; ++i) gs->synimhgt[i] = found->synimhgt[i];
  found.reset();
  item->mFinishDetection(g, nullptr);
  if (mode == DET_MODE_WHOLE_IMAGE && window) item->mShowInWindow(window, 0, WS_CLAIM_WATCH);
  return item;
}

bool det_fit_spot_on_gel_image(GelSpots* gs, GelImage* image, int i) {
  if (!gs || !image || i < 0 || i >= gs->totspots) return false;
  std::unique_ptr<ImageAccess> access = sd_access_of_gel_image(*image);
  if (!access) return false;
  bool fitted = false;
  if (gsp_alloc_fit_buffers(gs, *access) == 0) fitted = gsp_fit_single_spot(gs, *access, i);
  gsp_free_fit_buffers();
  return fitted;
}

std::unique_ptr<ImageAccess> det_access_of_gel_image(GelImage& image) { return sd_access_of_gel_image(image); }

void det_install_detection_services() { gsp_set_single_fit(&det_fit_spot_on_gel_image); }
