// The measures of the pixel-based normalisation panel: the mean CV per dye
// and the vertical adjustment of the sample channels' spots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_crosshairs.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "numerics/profile.h"
#include "panels/alert_panel.h"
#include "quantities/multiplex_gel_tools.h"
#include "quantities/multiplex_gels.h"
#include "quantities/pixel_ratios.h"
#include "quantities/tools/pixel_normalization_panel.h"
#include "shell/preferences.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/image_access.h"

namespace {

// Parameters of the peak search, and the refinement's tolerance. Peaks of
// a tenth of the strongest one's score are fitted with it: in a crowded
// gel the strongest peak of a trace is often a neighbour's, and fitted
// alone it would be the only one to choose from.
constexpr double kPeakThresholdPercent = 10.0;
constexpr double kPeakMaxWidth = 100.0;
constexpr double kPeakTolerance = 0.001;

// Draws the spot's mark in the sub-window, in the colour of spots still to
// be fitted when highlighted; the spot's own marks are as they were after.
void draw_spot(GelSpots* gs, Gvrwin* window, int spot, bool highlighted) {
  if (!window || !window->gc) return;
  const uint32_t before = gs->set[spot];
  if (highlighted) gs->set[spot] |= kMpgRemovedMark;
  gsp_draw_spot_crosshair(gs, window->gc, spot);
  gs->set[spot] = before;
}

// The refined peak nearest the spot's row, as an offset from it: nothing
// without a peak of positive height closer than the limit. A numeric
// failure is thrown as CError.
bool nearest_peak(const CProfile& trace, int row, double limit, double* position) {
  CProfile *p = nullptr, *h = nullptr, *w = nullptr;
  unsigned char found = 0;
  trace.FindPeaks(&p, &h, &w, &found, kPeakThresholdPercent, kPeakMaxWidth);
  std::unique_ptr<CProfile> pos(p), hgt(h), wid(w);
  if (!found || !pos || !hgt || !wid) return false;
  CProfile *rp = nullptr, *rh = nullptr, *rw = nullptr;
  try {
    trace.FitGaussians(pos.get(), 1, hgt.get(), 1, wid.get(), 1, &rp, &rh, &rw, kPeakTolerance);
  } catch (const CError&) {
    delete rp;
    delete rh;
    delete rw;
    throw;
  }
  std::unique_ptr<CProfile> fp(rp), fh(rh), fw(rw);
  if (!fp || !fh) return false;
  bool chosen = false;
  double best = 0;
  for (int k = fh->mFirst(); k <= fh->mLast(); ++k) {
    const double offset = (*fp)[k] - row;
    if (!((*fh)[k] > 0) || !std::isfinite(offset) || !(std::fabs(offset) < limit)) continue;
    if (!chosen || std::fabs(offset) < std::fabs(best)) {
      best = offset;
      chosen = true;
    }
  }
  if (chosen) *position = row + best;
  return chosen;
}

}  // namespace

PbnMeanCv DIGETestPanel::mMeanCv(const std::vector<int>& members) const {
  PbnMeanCv out;
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  if (members.empty() || !master) return out;
  const bool unbiased = user_preferences().gel.use_unbiased_stddev;
  const double n = double(members.size());
  double total = 0;
  for (int i = 0; i < master->totspots; ++i) {
    double s = 0, q = 0;
    bool everywhere = true;
    for (int m : members) {
      const int k = m_experiment->mMemberSpotOfMasterSpot(m, i);
      // A spot without a quantity (a pixel ratio that cannot be worked
      // out) is as absent as an unmatched one.
      const double v = k >= 0 ? double(m_experiment->mGetSpotQuantity(m, k, false)) : -1.0;
      if (!(v >= 0) || !std::isfinite(v)) {
        everywhere = false;
        break;
      }
      s += v;
      q += v * v;
    }
    if (!everywhere) continue;
    double cv = 0;
    const double mean = s / n;
    if (members.size() >= 2 && mean > 0) {
      const double sd = std::sqrt(std::fabs(q - s * s / n) / (unbiased ? n - 1 : n));
      cv = 100.0 * sd / mean;
    }
    total += cv;
    ++out.spots;
  }
  if (out.spots > 0) out.cv = total / out.spots;
  return out;
}

void DIGETestPanel::mAdjustY(const PlacementDesc* placement) {
  CAlertPanel dialog(kMpgAreaTitle, ALERT_ICON_QUERY, placement);
  dialog.mSetDetail(kMpgAreaDetail);
  dialog.mAddEntry(kMpgAreaEntry, kMpgAreaLabel, kMpgAreaDefault, kMpgAreaEntryChars, 0);
  dialog.mAddEntry(kPbnOffsetEntry, kPbnOffsetLabel, kPbnOffsetDefault, kMpgAreaEntryChars, 0);
  dialog.mAddButton("OK", ALERT_ICON_DONE, 0, true);
  dialog.mShowCancel(true);
  if (dialog.mRun() != 0) return;
  PbnAdjustSettings settings;
  if (!multiplex_parse_int(dialog.mGetEntryText(kMpgAreaEntry), kMpgPercentMin, kMpgPercentMax, &settings.percent) ||
      !multiplex_parse_int(dialog.mGetEntryText(kPbnOffsetEntry), kMpgPercentMin, kMpgPercentMax,
                           &settings.maxOffset)) {
    alert_error(kMpgInvalidInput, kMpgBadPercent, placement);
    return;
  }
  PixelRatioImages images(m_experiment);
  mAdjustYOn(settings, images);
}

int DIGETestPanel::mAdjustYOn(const PbnAdjustSettings& settings, PixelRatioImages& images) {
  const int d = settings.maxOffset;
  std::vector<uint16_t> buffer(std::size_t(2 * d + 2));
  int measured = 0, failures = 0;
  std::string firstError;
  for (int m = 1; m <= m_experiment->m_memberCount; ++m) {
    GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
    if (!gs || !gs->set || !gs->orig_ycrd || m_manager->mIsInternalStandard(m_experiment->mGetMemberGspId(m)))
      continue;
    const Crdbox box = multiplex_lower_area(*gs, settings.percent);
    Gvrwin* window = m_experiment->mGetMemberSubwindow(m);
    multiplex_outline_area(window, box);
    // Every spot loses its last measure, also where no image can be read:
    // an old measure would be averaged as a new one.
    for (int j = 0; j < gs->totspots; ++j) gs->orig_ycrd[j] = 0;
    ImageAccess* image = images.mImage(m, PIXEL_SOURCE_FILTERED);
    if (!image) continue;
    ImageReadClaim claim(image);
    PixelChannel pixels;
    pixels.pixels = image->mPixels();
    if (!pixels.pixels) continue;
    pixels.sixteenBit = image->mIsSixteenBit();
    pixels.width = int(image->mPixelCounts().m_width);
    pixels.height = int(image->mPixelCounts().m_height);
    for (int j = 0; j < gs->totspots; ++j) {
      if (!gs->mIsValidSpot(j) || gs->xcrd[j] < box.first.x || gs->xcrd[j] > box.last.x ||
          gs->ycrd[j] < box.first.y || gs->ycrd[j] > box.last.y)
        continue;
      draw_spot(gs, window, j, true);
      CImagePoint at;
      try {
        at = image->mRealToPixelChecked(CRealPoint(gs->xcrd[j], gs->ycrd[j]));
      } catch (const CTLException&) {
        draw_spot(gs, window, j, false);
        continue;
      }
      const int lo = std::max(at.m_y - d, 0), hi = std::min(pixels.height - 1, at.m_y + d);
      for (int r = lo; r <= hi; ++r) buffer[std::size_t(r - lo)] = uint16_t(pixels.mPixel(at.m_x, r));
      // The Gaussians have no base line: the trace's lowest value is taken
      // off, else the background widens them and draws them to the middle.
      const uint16_t floor = *std::min_element(buffer.begin(), buffer.begin() + (hi - lo + 1));
      for (int r = lo; r <= hi; ++r) buffer[std::size_t(r - lo)] = uint16_t(buffer[std::size_t(r - lo)] - floor);
      double position = 0;
      try {
        const CProfile trace(lo, hi, buffer.data(), kPbnTraceName);
        if (nearest_peak(trace, at.m_y, 2.0 * d, &position) && position > lo && position < hi) {
          gs->orig_ycrd[j] = image->mPixelToRealF(CRealPoint(float(at.m_x), float(position))).m_y;
          ++measured;
        }
      } catch (const CError& e) {
        if (failures++ == 0) firstError = e.text;
      }
      draw_spot(gs, window, j, false);
    }
  }
  // One alert for the run: a fit that fails on one trace tends to fail on
  // many, and the spots it left keep their places.
  if (failures > 0) {
    char count[96];
    std::snprintf(count, sizeof count, "\n%d spot%s left unmeasured.", failures, failures == 1 ? " was" : "s were");
    app_commands().mAlert(ALERT_ALERT, kPbnFitFailed, (firstError + count).c_str(), nullptr);
  }
  mAverageYOffsets(m_cy3);
  mAverageYOffsets(m_cy5);
  m_experiment->mRedrawMemberSubwindows();
  return measured;
}

void DIGETestPanel::mAverageYOffsets(const std::vector<int>& members) {
  if (members.size() < 2) return;
  struct Gel {
    GelSpots* spots;
    SpotMatchList* list;
    bool changed;
  };
  std::vector<Gel> gels;
  for (int m : members) {
    GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
    SpotMatchList* list = m_experiment->mGetMasterMatchList(m);
    if (!gs || !gs->orig_ycrd || !gs->ycrd) return;
    gels.push_back({gs, list, false});
  }
  Gel& first = gels.front();
  if (!first.list) return;
  std::vector<int> partner(gels.size(), -1);
  for (int i = 0; i < first.spots->totspots; ++i) {
    const int c = first.list->mGetReverseMatch(i);
    if (c < 0) continue;
    double sum = 0;
    int count = 0;
    partner[0] = i;
    for (std::size_t g = 0; g < gels.size(); ++g) {
      if (g > 0) {
        const int k = gels[g].list ? gels[g].list->mGetMatch(c) : -1;
        partner[g] = k >= 0 && k < gels[g].spots->totspots ? k : -1;
      }
      const int k = partner[g];
      if (k < 0 || gels[g].spots->orig_ycrd[k] == 0) continue;
      sum += double(gels[g].spots->orig_ycrd[k]) - double(gels[g].spots->ycrd[k]);
      ++count;
    }
    if (count <= 1) continue;
    const float e = float(sum / count);
    for (std::size_t g = 0; g < gels.size(); ++g)
      if (partner[g] >= 0) {
        gels[g].spots->ycrd[partner[g]] += e;
        gels[g].changed = true;
      }
  }
  for (Gel& g : gels)
    if (g.changed) {
      gsp_build_yindex(g.spots);
      g.spots->mSetChanged(true, kGspRedraw);
    }
}
