// The gel image of a scan read through the calibration curve of the
// calibration strip scanned beside it: every scan value goes to its density
// level, the level to the curve's quantity per mm², and the quantity, scaled
// so that the curve's flattest part keeps one step a value, becomes the
// pixel value. Declared in workset/gel_image_item.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "window/commands/message_line.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/data_item.h"
#include "workset/items/item_flags.h"
#include "workset/scans/scan_image.h"
#include "workset/services/calibration_services.h"
#include "workset/services/scan_services.h"

namespace {

// Makes a gel image item from a scan by sending each scan value through a calibration strip's
// curve. The curve is claimed first and held until the function returns; the scan's pixels and its
// quantity table are claimed for shorter stretches and given back on every path. The curve's scale
// and the quantity table yield one lookup table, which converts the pixels and also supplies the
// header's limits. Failures return null with a reason in the report, and once the item exists they
// delete it again.
constexpr std::size_t kGimcNameChars = sizeof(GimCalibInfo::calrec_name) - 1;

// The format must hold exactly one %s, for the item's name; the result is cut at 511 characters.
std::string gimc_text(const char* format, const Wsitem* item) {
  char text[512];
  std::snprintf(text, sizeof text, format, item ? item->mDisplayName().c_str() : "");
  return text;
}

// Holds one claim of a strip's curve for the length of a conversion.
class CurveClaim {
 public:
  CurveClaim(Wsitem* strip, CalstripData* data, std::string* reasons) : data_(data) {
    held_ = ws_calibration_services().mClaimCurve(strip, data, &curve_, reasons);
  }
  ~CurveClaim() {
    // Depends on the claim alone, not on held(): a curve that was claimed but turned out empty
    // still has to be released.
    if (held_) ws_calibration_services().mReleaseCurve(data_);
  }
  // A copy would release the same claim twice.
  CurveClaim(const CurveClaim&) = delete;
  CurveClaim& operator=(const CurveClaim&) = delete;
  bool held() const { return held_ && curve_.values && curve_.length > 0; }
  const CalibrationCurve& curve() const { return curve_; }

 private:
  CalstripData* data_;
  CalibrationCurve curve_;
  bool held_ = false;
};

}  // namespace

WsGimFileItem* gim_make_calibrated_item(Wsitem* scan_item, Wsitem* strip, std::string* report) {
  auto fail = [&](const std::string& text) -> WsGimFileItem* {
    if (report) *report = text;
    return nullptr;
  };
  ScanImage* scan = scan_item ? scan_item->mGetScanImage() : nullptr;
  if (!scan) return fail(gimc_text("Unable to claim image for '%s'", scan_item));
  if (scan->h.data_fmt != SCN_FMT_STANDARD) return fail("Cannot process format 0 data.");
  Wsitem* data = strip ? strip->mFindDescendant(WS_KIND_CALSTRIP_DATA, 0) : nullptr;
  CalstripData* cal = data ? data->mGetCalstripData() : nullptr;
  if (!cal) return fail(gimc_text("%s does not have calib. data", scan_item));
  std::string why;
  // Must stay in scope as long as curve is used, since curve refers into it.
  CurveClaim claim(strip, cal, &why);
  if (!claim.held()) return fail(why + scan_item->mDisplayName() + "\n");
  const CalibrationCurve& curve = claim.curve();

  // The former gel image is removed only once the curve is held, but before the new one is made; a
  // later failure leaves the scan with neither.
  if (Wsitem* old = scan_item->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0)) ws_delete_item(old);
  if (scan->mClaimPixels(false) != 0) return fail(gimc_text("Unable to claim image for '%s'", scan_item));
  skel_msg("..calculating image statistics");
  scn_compute_statistics(scan, true);
  WsGimFileItem* item = gim_create_from_scan(scan_item);
  GelImage* g = item ? item->mGetGelImage() : nullptr;
  // For failures after the scan's pixels are claimed: it also releases that claim, which plain
  // fail does not. The item may still be null here.
  auto undo = [&](const std::string& text) {
    if (item) ws_delete_item(item);
    scan->mReleasePixels(false, false);
    return fail(text);
  };
  if (!g || g->mAllocPixels() != 0) return undo(gimc_text("Out of memory on '%s'", scan_item));
  // Has to come before the name and units are set, because it empties the name and writes the
  // scan's own unit, which the curve's unit then replaces.
  gim_copy_scan_calibration(g, scan);
  GimCalibInfo& c = g->h.cal;
  std::memcpy(c.calrec_name, cal->calrec_name, strnlen(cal->calrec_name, kGimcNameChars));
  c.units = curve.units;
  std::memset(c.units_text, 0, sizeof c.units_text);
  std::memcpy(c.units_text, curve.units_text.c_str(), std::min(curve.units_text.size(), sizeof c.units_text - 1));

  // The ends are clamped because gim_curve_scale reads the curve at both without knowing its
  // length. A smallest slope of 0.25 gives a scale of 4; if the curve ends at 10000, that would
  // reach 40000, so the scale drops to 3.2767.
  const double scale = gim_curve_scale(curve.values, std::clamp(curve.first, 0, curve.length - 1),
                                       std::clamp(curve.last, 0, curve.length - 1));
  // One entry for every value the scan can hold.
  uint16_t* q = scn_claim_qty_table(scan);
  if (!q) return undo(gimc_text("Conversion failed '%s'", scan_item));
  // Keeps the highest scan value inside the quantity table, as the conversion reads every entry up
  // to and including top.
  const int top = std::clamp(scn_max_pixel_value(scan), 0, scan->qty_table_len - 1);
  std::vector<uint16_t> table(std::size_t(top) + 1, 0);
  const int converted = gim_calibrated_table(table.data(), top, q, curve.values, curve.length, scale);
  // Released before the result is tested, so success and failure both give the table back once.
  scn_release_qty_table(scan);
  if (converted != 0) return undo(gimc_text("Conversion failed '%s'", scan_item));
  skel_msg("..transferring image data");
  gim_transfer_scan_pixels(g, scan, table.data(), int(table.size()));
  GimHeader& h = g->h;
  // A background above top takes the last entry instead of reading past the table.
  const uint16_t background = table[std::min<std::size_t>(scan->h.bkgd_pix, table.size() - 1)];
  const uint16_t maximum = table[std::size_t(top)];
  h.mrgcnt = 1;
  h.hgt_to_den = float(scale);
  h.mrgxpos[0] = scan_item->mExposure();
  h.mrgminden[0] = background;
  h.mrgmaxden[0] = h.sat_den = h.pix_at_max_OD = maximum;
  h.mrgxpolen[0] = scan->h.cal.xpo_length;
  // Turns the highest pixel value back into the curve's unit: 1000 at a scale of 4 gives 250.
  h.max_OD = float(maximum / scale);
  h.bkg_den = 0;
  scan->mReleasePixels(false, false);
  // Unlike the scan, which was only read, the gel image is released as changed and with
  // notification.
  g->mReleasePixels(true, true);
  g->mMarkPixelsChanged();
  g->mMarkHeaderChanged();
  ws_imaging_services().mSetRange(&h.imgstate, h.mrgminden[0], h.mrgmaxden[0], h.pix_at_max_OD);
  skel_msg("Gel Image is ready");
  return item;
}
