// The calibration data of a calstrip: its type check, the record it takes
// its counts from, the segments (order, count order, adding, density
// levels) and the set-up from the strip's gel record with the decay factor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "experiment/numbering/calstrip.h"
#include "foundation/name_tables.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "shell/file_select_panels.h"
#include "window/commands/message_line.h"
#include "window/images/interactive_drawing.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/box_quantity.h"
#include "workset/scans/scan_image.h"

namespace {

// Turns the boxes marked on a scanned calibration strip into numbered segments with a measured
// level and a known count, and works out the factor that carries those counts over to the sample
// gel. calstrip_measure runs the main path: it claims the pixels, reads the levels, then hands
// over to calstrip_setup, which takes the settings of the scan's gel record, loads the strip's
// record and computes the decay factor. The steps share one CalstripData, and those that can fail
// return -1. Messages go through a dialogs object that can be replaced.
constexpr const char* kCalUnableToProceed = "Unable to proceed.";
constexpr const char* kCalGelRecordHint = "Use the 'Gel Record' command to make changes.";
constexpr double kCalSecondsPerDay = 86400;
// The triplet strip numbers its segments from 24 down, leaving out every
// fourth number.
constexpr int32_t kCalTripletNumbers[] = {23, 22, 21, 19, 18, 17, 15, 14, 13, 11, 10, 9, 7, 6, 5, 3, 2, 1};
// Rows and width of the choice list of a copy.
constexpr int kCalChoiceRows = 6;
constexpr int kCalChoiceWidth = 40;
// The cursor shown while a box is dragged.
constexpr int kCalDragCursor = 1;

struct CalstripDialogsSlot {
  CalstripDialogs fallback;
  // Borrowed, not owned: nothing here deletes it, so whoever installs an object must keep it alive
  // until another one or null takes its place.
  CalstripDialogs* installed = nullptr;
};

CalstripDialogsSlot& cal_dialogs_slot() {
  static CalstripDialogsSlot slot;
  return slot;
}

void cal_alert(const char* message, const char* detail, const PlacementDesc* placement) {
  calstrip_dialogs().mAlert(ALERT_ALERT, message, detail, placement);
}

bool cal_is_decay_corrected(int16_t detection) {
  return detection == CAL_DETECT_FLUOR || detection == CAL_DETECT_AUTORAD;
}

// ln 2 / half-life of an isotope code, or 0 for a code the table does not
// know or an isotope without a half-life.
double cal_decay_constant(int16_t code) {
  const float* half_life = isotope_half_life(code);
  if (!half_life || !(*half_life > 0)) return 0;
  return std::log(2.0) / double(*half_life);
}

// The activity a strip or a sample gives during an exposure of t days that
// starts `elapsed` days after its reference date.
double cal_exposed_activity(double lambda, double t, double elapsed) {
  // This is the integral of exp(-lambda * u) from elapsed to elapsed + t. With lambda 0.1, t 10
  // and elapsed 5 it gives 6.321 * 0.607, about 3.83. Lambda must not be 0, which
  // calstrip_decay_factor checks before it calls.
  return (1 - std::exp(-lambda * t)) / lambda * std::exp(-lambda * elapsed);
}

// The pixel box of a box in image coordinates, its corners in order.
Imgbox cal_pixel_box(const ScanImage* strip, const Crdbox& box) {
  Crdbox b{{std::min(box.first.x, box.last.x), std::min(box.first.y, box.last.y)},
           {std::max(box.first.x, box.last.x), std::max(box.first.y, box.last.y)}};
  Imgbox out{};
  // Corners outside the image are held at its edges.
  scn_real_box_to_pixel_box(strip, b, &out);
  return out;
}

// Scales linearly so that the strip's highest quantity falls on its highest pixel value. With a
// top of 255 and a highest quantity of 3.0, a density of 1.5 gives 127.5, which rounds to level
// 128. calstrip_measure stores the inverse scale in den_to_quan.
int cal_level_of_density(ScanImage* strip, double density) {
  const int top = scn_max_pixel_value(strip);
  const double max_od = scn_max_qty(strip);
  if (top <= 0 || !(max_od > 0)) return 0;
  const double level = std::round(density * top / max_od);
  return int(std::clamp(level, 0.0, double(top)));
}

// Only the segment's edges are put in order here, so b must arrive with its smaller corner first.
// The comparisons are strict: boxes that merely share an edge do not meet.
bool cal_boxes_meet(const CdaSegment& s, const Crdbox& b) {
  const float x0 = std::min(s.xl, s.xr), x1 = std::max(s.xl, s.xr);
  const float y0 = std::min(s.yb, s.yt), y1 = std::max(s.yb, s.yt);
  return b.first.x < x1 && x0 < b.last.x && b.first.y < y1 && y0 < b.last.y;
}

}  // namespace

// ---------------------------------------------------------------------------
// The dialogs.

void CalstripDialogs::mAlert(int kind, const char* message, const char* detail, const PlacementDesc* placement) {
  alert_kind(kind, message, detail, placement);
}

bool CalstripDialogs::mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_yes_no(message, detail, 0, placement) == 0;
}

int CalstripDialogs::mChoose(const char* title, const std::vector<std::string>& names,
                             const PlacementDesc* placement) {
  CAlertPanel alert(title, ALERT_ICON_QUERY, placement);
  alert.mSetChoiceList(names, kCalChoiceRows, kCalChoiceWidth);
  const int chosen = alert.mRun();
  return chosen >= 0 && chosen < int(names.size()) ? chosen : -1;
}

std::string CalstripDialogs::mChooseFile(const char* title, const std::string& folder, const char* extension,
                                         const PlacementDesc* placement) {
  return file_select_from_directories({folder}, extension, title, {}, placement);
}

bool CalstripDialogs::mDragBox(Gvrwin* window, const Crdloc& start, Crdbox* box) {
  if (!window || !window->gc) return false;
  // The drag fills a local box, so the caller's box keeps its old content when the drag ends with
  // a nonzero result.
  Crdbox drawn{};
  if (vgi_rubber_band_world(window, window->gc, &drawn, start, kCalDragCursor) != 0) return false;
  if (box) *box = drawn;
  return true;
}

CalstripDialogs& calstrip_dialogs() {
  CalstripDialogsSlot& s = cal_dialogs_slot();
  return s.installed ? *s.installed : s.fallback;
}

void calstrip_set_dialogs(CalstripDialogs* dialogs) { cal_dialogs_slot().installed = dialogs; }

void calstrip_alert_code(int code, const PlacementDesc* placement) {
  const MessageCode* row = lookup_msg(code);
  char text[512];
  // The table's text is printed as an argument and not used as the format, so a percent sign in it
  // is shown as it stands. An unknown code gives an empty text.
  std::snprintf(text, sizeof text, "%s", row && row->format ? row->format : "");
  calstrip_dialogs().mAlert(row ? msg_alert_kind(row->kind) : ALERT_ALERT, text, nullptr, placement);
}

// ---------------------------------------------------------------------------
// The type and the record.

int calstrip_check_type(CalstripData* cal, const PlacementDesc* placement) {
  if (!cal) return -1;
  switch (cal->calfmt) {
    case CAL_TYPE_NONE: cal_alert("No calibration is specified.", kCalGelRecordHint, placement); return -1;
    case CAL_TYPE_TRIPLET:
      cal->units = kCalUnitsDpm;
      str_ncopy(cal->units_text, "DPM", sizeof cal->units_text);
      return 0;
    case CAL_TYPE_USER:
      if (str_blank(cal->calrec_name)) {
        cal_alert("Please specify a Calstrip Record first.", kCalGelRecordHint, placement);
        return -1;
      }
      // A record that cannot be read has been reported; counts of an
      // older reading would give a curve the record does not back.
      if (calstrip_load_record(cal, placement) != 0) return -1;
      // Loading has just rewritten the known counts, so the count order in index must be rebuilt
      // from them.
      calstrip_sort_by_counts(cal);
      return 0;
    default: return 0;
  }
}

int calstrip_load_record(CalstripData* cal, const PlacementDesc* placement) {
  if (!cal) return -1;
  char name[kCdaTextChars];
  str_ncopy(name, cal->calrec_name, sizeof name);
  if (str_blank(name)) return -1;
  std::string path;
  CalstripRecord record;
  // Both steps fill locals, so a record that cannot be found or read leaves cal as it was.
  if (!calstrip_record_path(name, &path) || calstrip_read_record_file(path.c_str(), &record) != 0) {
    char detail[600];
    std::snprintf(detail, sizeof detail, "Error reading calrec file: %s", path.empty() ? name : path.c_str());
    cal_alert(kCalUnableToProceed, detail, placement);
    return -1;
  }
  cal->isotop = record.isotope;
  cal->count_date = record.count_date;
  cal->dettyp = record.detection;
  cal->units = record.units;
  str_ncopy(cal->units_text, record.units_text, sizeof cal->units_text);
  // A defined segment takes its count by its number, which starts at 1: segment number 3 reads
  // values[2]. One without a matching entry keeps its old count but is marked excluded, and an
  // exclusion already present is kept.
  for (int i = 0; i < kCdaSegments; ++i) {
    CdaSegment& s = cal->cda_seg[i];
    if (!(s.flag & CAL_SEG_DEFINED)) continue;
    if (i < record.segment_count && s.seg_num >= 1 && s.seg_num <= kCdaSegments)
      s.known_qty = record.values[s.seg_num - 1];
    else
      s.flag |= CAL_SEG_EXCLUDED;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Segments.

void calstrip_order_segments(CalstripData* cal) {
  if (!cal) return;
  // The segments are gathered in a separate list because the second loop overwrites the array they
  // come from.
  std::vector<CdaSegment> taken;
  for (const CdaSegment& s : cal->cda_seg) {
    if (!(s.flag & CAL_SEG_DEFINED) || !(s.xl > 0)) continue;
    auto at = std::lower_bound(taken.begin(), taken.end(), s.xl,
                               [](const CdaSegment& a, float x) { return a.xl < x; });
    // Of two at the same place the first stays.
    if (at != taken.end() && at->xl == s.xl) continue;
    taken.insert(at, s);
  }
  const int n = int(taken.size());
  for (int i = 0; i < kCdaSegments; ++i) {
    CdaSegment& s = cal->cda_seg[i];
    // Slots past the last kept segment are freed by clearing the flag alone; their other fields
    // keep old values, so readers must test the flag first.
    if (i >= n) {
      s.flag = 0;
      continue;
    }
    s = taken[std::size_t(i)];
    if (cal->calfmt == CAL_TYPE_TRIPLET)
      s.seg_num = i < int(std::size(kCalTripletNumbers)) ? kCalTripletNumbers[i] : 0;
    else
      s.seg_num = i + 1;
  }
  cal->num_segs = int16_t(n);
}

// Fills index with slot numbers so that known_qty rises along it, while the segments themselves
// stay in place. Counts of 50, 20 and 50 give index 1, 0, 2: slot 1 moves ahead of slot 0, and
// slot 2 stops behind its equal.
void calstrip_sort_by_counts(CalstripData* cal) {
  if (!cal) return;
  const int n = std::clamp(int(cal->num_segs), 0, kCdaSegments);
  for (int i = 0; i < n; ++i) {
    // Insertion: equal counts keep their order along the strip.
    int j = i;
    while (j > 0 && cal->cda_seg[cal->index[j - 1]].known_qty > cal->cda_seg[i].known_qty) {
      cal->index[j] = cal->index[j - 1];
      --j;
    }
    cal->index[j] = int16_t(i);
  }
  for (int i = n; i < kCdaSegments; ++i) cal->index[i] = 0;
}

int calstrip_add_segment(CalstripData* cal, ScanImage* strip, const Crdbox& box) {
  if (!cal) return -1;
  const Crdbox b{{std::min(box.first.x, box.last.x), std::min(box.first.y, box.last.y)},
                 {std::max(box.first.x, box.last.x), std::max(box.first.y, box.last.y)}};
  // The new box replaces the segments it overlaps. Clearing them first also frees their slots, so
  // the search below comes up empty only when the box met no segment and the array is full.
  for (CdaSegment& s : cal->cda_seg)
    if ((s.flag & CAL_SEG_DEFINED) && cal_boxes_meet(s, b)) s.flag = 0;
  for (int i = 0; i < kCdaSegments; ++i) {
    CdaSegment& s = cal->cda_seg[i];
    if (s.flag != 0) continue;
    // Number and counts are not assigned here: calstrip_order_segments gives the number and
    // calstrip_load_record the counts.
    s = CdaSegment{};
    s.flag = CAL_SEG_DEFINED;
    s.xl = b.first.x;
    s.yb = b.first.y;
    s.xr = b.last.x;
    s.yt = b.last.y;
    s.avg_den = strip ? calstrip_segment_level(strip, b) : 0;
    cal->modified = 1;
    return i;
  }
  return -1;
}

int calstrip_segment_level(ScanImage* strip, const Crdbox& box) {
  if (!strip) return 0;
  return cal_level_of_density(strip, scn_mean_qty_in_box(strip, cal_pixel_box(strip, box)));
}

int calstrip_pixel_level(ScanImage* strip, int pixel_value) {
  if (!strip) return 0;
  uint16_t* table = scn_claim_qty_table(strip);
  if (!table) return 0;
  const int v = std::clamp(pixel_value, 0, std::max(strip->qty_table_len - 1, 0));
  const double density = double(table[v]) * strip->qty_factor;
  scn_release_qty_table(strip);
  return cal_level_of_density(strip, density);
}

void calstrip_measure_segments(CalstripData* cal, ScanImage* strip) {
  if (!cal || !strip) return;
  for (CdaSegment& s : cal->cda_seg)
    if (s.flag & CAL_SEG_DEFINED) s.avg_den = calstrip_segment_level(strip, Crdbox{{s.xl, s.yb}, {s.xr, s.yt}});
}

int calstrip_measure(CalstripData* cal, ScanImage* strip, const PlacementDesc* placement) {
  if (!cal || !strip) return -1;
  // The pixels are claimed once for all the readings that follow and released before the set-up,
  // which works from the header and the record. An early return added in between would have to
  // release them as well.
  if (strip->mClaimPixels(false) != 0) {
    cal_alert(kCalUnableToProceed, "Unable to claim the calstrip image.", placement);
    return -1;
  }
  if (strip->h.bkgd_pix == 0) scn_compute_statistics(strip, true);
  cal->bkg_den = calstrip_pixel_level(strip, strip->h.bkgd_pix);
  calstrip_measure_segments(cal, strip);
  cal->scanner_maxpix = scn_max_pixel_value(strip);
  cal->den_to_quan = cal->scanner_maxpix > 0 ? float(scn_max_qty(strip) / cal->scanner_maxpix) : 0.0f;
  strip->mReleasePixels(false, false);
  // A failed set-up does not stop the work: the segments are still ordered and the data marked as
  // modified, and the failure is passed on as the result.
  const int result = calstrip_setup(cal, strip, placement);
  calstrip_order_segments(cal);
  cal->modified = 1;
  return result;
}

// ---------------------------------------------------------------------------
// The set-up.

int calstrip_setup(CalstripData* cal, ScanImage* strip, const PlacementDesc* placement) {
  if (!cal || !strip) return -1;
  cal->avg_slope = 0;
  const ScnCalibInfo& gel = strip->h.cal;
  const bool decay = cal_is_decay_corrected(gel.dettyp);
  if (decay) {
    if (gel.gel_run_date == 0) {
      calstrip_alert_code(CAL_MSG_NO_GEL_DATE, placement);
      return -1;
    }
    if (gel.xpo_start_date == 0) {
      calstrip_alert_code(CAL_MSG_NO_EXPOSURE_DATE, placement);
      return -1;
    }
    // An exposure of no length gave the strip and the gel no activity to
    // compare: it counts as missing.
    if (!(gel.xpo_length != 0)) {
      calstrip_alert_code(CAL_MSG_NO_EXPOSURE_LENGTH, placement);
      return -1;
    }
    cal->xpo_len = gel.xpo_length;
  } else {
    cal->xpo_len = 0;
  }
  cal->calfmt = gel.calfmt;
  // These two types end with -1 and no message here, but calfmt has been copied by then, so
  // calstrip_check_type can tell them apart.
  if (cal->calfmt == CAL_TYPE_NONE || cal->calfmt == CAL_TYPE_TRIPLET) return -1;
  if (cal->calfmt == CAL_TYPE_USER && calstrip_load_record(cal, placement) != 0) return -1;
  calstrip_sort_by_counts(cal);
  if (!decay) {
    cal->decay_fact = kCalNoDecayFactor;
    return 0;
  }
  // This has to follow the loading of the record, which supplies the strip's isotope and count
  // date for the factor.
  return calstrip_decay_factor(cal, gel, placement) == 0 ? 0 : -1;
}

int calstrip_decay_factor(CalstripData* cal, const ScnCalibInfo& gel, const PlacementDesc* placement,
                          double* factor) {
  if (!cal) return -1;
  const double lc = cal_decay_constant(cal->isotop);
  if (!(lc > 0)) {
    calstrip_alert_code(CAL_MSG_BAD_STRIP_ISOTOPE, placement);
    return -1;
  }
  const double lg = cal_decay_constant(gel.isotop);
  if (!(lg > 0)) {
    calstrip_alert_code(CAL_MSG_BAD_SAMPLE_ISOTOPE, placement);
    return -1;
  }
  // The exposure length is in days, so the dates are divided down from seconds to match it. The
  // cast reads count_date as unsigned; a value with its top bit set is a late date and not a
  // negative one.
  const double r = double(uint32_t(cal->count_date)) / kCalSecondsPerDay;
  const double g = double(gel.gel_run_date) / kCalSecondsPerDay;
  const double s = double(gel.xpo_start_date) / kCalSecondsPerDay;
  const double t = gel.xpo_length;
  if (r > s) {
    cal_alert(kCalUnableToProceed, "Calstrip date after Gel run date.", placement);
    return -1;
  }
  if (s < g) {
    cal_alert(kCalUnableToProceed, "Gel run date after exposure start date.", placement);
    return -1;
  }
  if (t < 0) {
    cal_alert(kCalUnableToProceed, "Exposure start date after exposure end date.", placement);
    return -1;
  }
  // Both activities are 0 over an exposure of no length.
  if (!(t > 0)) {
    calstrip_alert_code(CAL_MSG_NO_EXPOSURE_LENGTH, placement);
    return -1;
  }
  // Compares the activity the strip gave during the exposure with that of the gel. With the same
  // isotope on both sides the exposure length cancels out and exp(-lambda * (g - r)) is left: at
  // lambda 0.05 and a strip dated 10 days before the gel run, that is 0.607 times
  // kCalCountsToQuantity.
  const double f = cal_exposed_activity(lc, t, s - r) * kCalCountsToQuantity / cal_exposed_activity(lg, t, s - g);
  cal->decay_fact = float(f);
  if (factor) *factor = f;
  return 0;
}

std::string calstrip_units_text(const CalstripData* cal) {
  if (!cal) return {};
  if (cal->units == kCalUnitsText) {
    char text[kCdaTextChars];
    str_ncopy(text, cal->units_text, sizeof text);
    return text;
  }
  return unit_area_name(cal->units);
}
