// What the calstrip's overlays draw: the segment boxes with their figures,
// the framed plot of the calibration curve and the report page of the
// printed curve.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "experiment/numbering/calstrip.h"
#include "experiment/numbering/calstrip_commands.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/name_tables.h"
#include "foundation/text_utils.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// Draws what a calibration strip shows on screen and on paper: outlined segments with their
// figures, a framed plot of quantity against density level, and tables of text. The two handlers
// look up the strip in the window's current slot and pass its CalstripData to the drawing
// routines, which can also be called directly with a graphics context. Those routines only read
// the data. Each saves the colour on entry and puts it back on its way out, but leaves the font
// changed.
constexpr int kDrawFont = TINY_SANS_FONT;
constexpr float kDrawTextPoints = 8;
constexpr int kDrawTitleFont = MEDIUM_SANS_BOLD_FONT;
constexpr float kDrawTitlePoints = 12;
constexpr float kDrawReportPoints = 10;
// Dates of the report: "dd-mmm-yyyy hh:mm".
constexpr unsigned kDrawDateFlags = TM_DATE_DMY_NAME | TM_TIME_HM;
// The O.D. axis: labels every 20 levels, ticks every 5, at most a dozen
// labels (a 16-bit strip has 65,536 levels).
constexpr int kDrawLabelLevels = 20;
constexpr int kDrawTickLevels = 5;
constexpr int kDrawMostLabels = 12;
constexpr int kDrawTickPixels = 4;
constexpr int kDrawPointHalfSide = 3;
// Quantities are shown per hundred, as the decay factor is.
constexpr double kDrawQuantityScale = 100;
constexpr const char* kDrawCalibrationTypes[] = {"Un-calibrated", "ZEL triplet calstrip", "User calstrip"};

// Maps levels and quantities linearly to pixels, with quantity 0 on the lower edge y0. With x0
// 100, x1 300, l0 20 and l1 220, level 70 lands at 100 + 50 / 200 * 200 = 150. Neither l1 - l0 nor
// q1 may be 0; calstrip_draw_curve makes sure of both.
struct PlotMap {
  int x0, y0, x1, y1;
  double l0, l1, q1;
  int px(double level) const { return x0 + int(std::lround((level - l0) / (l1 - l0) * (x1 - x0))); }
  int py(double q) const { return y0 + int(std::lround(q / q1 * (y1 - y0))); }
};

std::string fmt(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string fmt_int(int v) { return std::to_string(v); }

std::string date_text(uint32_t t) { return tm_format(t, kDrawDateFlags); }

std::string fixed_text(const char* field, std::size_t size) {
  // strnlen stops at the field's size, so a name that fills the field without a closing zero is
  // still read within its bounds.
  std::string s(field, strnlen(field, size));
  return s;
}

// The calstrip the window shows, with its data; null when it shows none.
Wsitem* shown_strip(Gvrwin* window) {
  SlotRecord* slot = window ? window->mGetSlot(SLOT_CURRENT) : nullptr;
  Wsitem* item = slot ? slot->item : nullptr;
  // The calibration data is tested here as well, so a caller that gets an item can use
  // mGetCalstripData without a check of its own.
  if (!item || !item->mIsKind(WS_KIND_SCAN, SCN_SUB_CALSTRIP) || !item->mGetCalstripData()) return nullptr;
  return item;
}

bool included(const CdaSegment& s) { return (s.flag & CAL_SEG_DEFINED) && !(s.flag & CAL_SEG_EXCLUDED); }

}  // namespace

void calstrip_axis_steps(int levels, int* label_step, int* tick_step) {
  int label = kDrawLabelLevels, tick = kDrawTickLevels;
  // Doubling both steps together keeps the label step at four ticks. For 1000 levels the label
  // step goes 20, 40, 80 and stops, as 1000 / 80 is 12, and the tick step ends at 20.
  while (levels / label > kDrawMostLabels) {
    label *= 2;
    tick *= 2;
  }
  if (label_step) *label_step = label;
  if (tick_step) *tick_step = tick;
}

// ---------------------------------------------------------------------------
// Segments.

void calstrip_draw_segments(vgc* g, const CalstripData* cal, bool print) {
  if (!g || !cal) return;
  const vgc_color saved = vgi_set_color(g, kCalSegmentTag);
  vgi_set_font(g, kDrawFont, 0, kDrawTextPoints);
  // The offsets of the figures are multiples of this height in world units, so the font has to be
  // set before it is read.
  const double ch = g->font.world_height;
  for (const CdaSegment& s : cal->cda_seg) {
    if (!(s.flag & CAL_SEG_DEFINED)) continue;
    const bool excluded = (s.flag & CAL_SEG_EXCLUDED) != 0;
    vgi_set_color(g, excluded ? kCalExcludedTag : kCalSegmentTag);
    const double x0 = std::min(s.xl, s.xr), x1 = std::max(s.xl, s.xr);
    const double y0 = std::min(s.yb, s.yt), y1 = std::max(s.yb, s.yt);
    vgi_world_rect(g, x0, y0, x1, y1);
    if (excluded) vgi_world_line(g, x0, y0, x1, y1);
    // On paper only the outlines are drawn; calstrip_draw_segment_table sets out the same figures
    // as a table.
    if (print) continue;
    const std::string number = fmt_int(s.seg_num);
    const std::string od = fmt("%.3f", s.avg_den * double(cal->den_to_quan));
    const std::string counts = fmt("%.1f", s.known_qty);
    const double cx = (x0 + x1) / 2;
    vgi_world_text(g, cx - vgi_world_text_width(g, number.c_str()) / 2, y1 + ch * 0.3, number.c_str());
    vgi_world_text(g, cx - vgi_world_text_width(g, od.c_str()) / 2, y0 - ch * 1.1, od.c_str());
    vgi_world_text(g, cx - vgi_world_text_width(g, counts.c_str()) / 2, y0 - ch * 2.2, counts.c_str());
  }
  vgi_restore_color(g, saved);
}

void calstrip_draw_segment_table(vgc* g, const Imgbox& area, const CalstripData* cal) {
  if (!g || !cal) return;
  // In ink: the segments' yellow does not read on white paper.
  const vgc_color saved = vgi_set_color(g, kCalInkTag);
  vgi_set_font(g, kDrawFont, 0, kDrawReportPoints);
  const int line = g->font.line_spacing;
  const int column = g->font.char_width * 10;
  int y = area.last.y - line;
  const int x = area.first.x;
  vgi_text(g, x, y, "Segment");
  vgi_text(g, x + column, y, "O.D.");
  vgi_text(g, x + 2 * column, y, "Counts");
  for (const CdaSegment& s : cal->cda_seg) {
    if (!(s.flag & CAL_SEG_DEFINED)) continue;
    y -= line;
    // Rows that would fall below the area are dropped, so a low area shows only the first segments
    // in slot order.
    if (y < area.first.y) break;
    vgi_text(g, x, y, (fmt_int(s.seg_num) + ((s.flag & CAL_SEG_EXCLUDED) ? " (off)" : "")).c_str());
    vgi_text(g, x + column, y, fmt("%.3f", s.avg_den * double(cal->den_to_quan)).c_str());
    vgi_text(g, x + 2 * column, y, fmt("%.1f", s.known_qty).c_str());
  }
  vgi_restore_color(g, saved);
}

// ---------------------------------------------------------------------------
// The curve.

void calstrip_draw_curve(vgc* g, const Imgbox& area, const CalstripData* cal, const float* table,
                         const std::string& name) {
  if (!g || !cal || !table) return;
  const vgc_color saved = vgi_set_color(g, kCalPaperTag);
  vgi_fill_rect_r(g, area);
  vgi_set_color(g, kCalInkTag);
  vgi_rect_r(g, area);
  vgi_set_font(g, kDrawFont, 0, kDrawTextPoints);
  const int cw = std::max(g->font.char_width, 1), line = std::max(g->font.line_spacing, 1);

  // The texts along the top.
  const double od = cal->den_to_quan;
  char batch[kCdaTextChars];
  str_ncopy(batch, cal->calrec_name, sizeof batch);
  const std::string texts[] = {
      name,
      std::string("User Batch: ") + batch,
      fmt("Bkgd: %.2f", cal->bkg_den * od) + fmt("  Slope: %.4f", cal->avg_slope * kDrawQuantityScale),
      "Units: O.D. vs. " + calstrip_units_text(cal) + "/mm^2",
  };
  int ty = area.last.y - line;
  for (const std::string& t : texts) {
    vgi_text(g, area.first.x + cw, ty, t.c_str());
    ty -= line;
  }

  // The background level is a subscript into table, so a negative one is raised to 0; table must
  // hold an entry for each level from there up to saturation. Saturation is kept at least one
  // level higher, so the span that PlotMap divides by is never 0.
  const int background = std::max(cal->bkg_den, 0);
  const int saturation = std::max(int(cal->sat_den), background + 1);
  const double top_quantity = cal->sat_quan > 0 ? cal->sat_quan : 1;
  // The plot takes what the lines of text leave: ty is already below the last of them, and the
  // left and lower margins hold the axis labels.
  PlotMap m{area.first.x + 9 * cw, area.first.y + 3 * line, area.last.x - 2 * cw, ty - line / 2,
            double(background), double(saturation), top_quantity};
  // An area too small for the plot keeps its frame and texts; the colour has to be restored on
  // this exit too.
  if (m.x1 <= m.x0 || m.y1 <= m.y0) {
    vgi_restore_color(g, saved);
    return;
  }
  vgi_line(g, m.x0, m.y0, m.x1, m.y0);
  vgi_line(g, m.x0, m.y0, m.x0, m.y1);

  // The O.D. axis.
  int label_step = 0, tick_step = 0;
  calstrip_axis_steps(saturation - background, &label_step, &tick_step);
  // Starts at the first multiple of the tick step not below the background: background 23 with
  // step 5 gives 27 / 5 * 5 = 25. Multiples of the label step are then hit exactly, as it is four
  // times the tick step.
  for (int l = (background + tick_step - 1) / tick_step * tick_step; l <= saturation; l += tick_step) {
    const int x = m.px(l);
    const bool labelled = l % label_step == 0;
    vgi_line(g, x, m.y0, x, m.y0 - (labelled ? 2 : 1) * kDrawTickPixels / 2 - 1);
    if (!labelled) continue;
    const std::string t = fmt("%.2f", l * od);
    vgi_text_centered(g, x, m.y0 - kDrawTickPixels - line + g->font.descent, t.c_str());
  }
  vgi_text_centered(g, (m.x0 + m.x1) / 2, m.y0 - kDrawTickPixels - 2 * line + g->font.descent, "O.D.");

  // The quantity axis: the saturation at its end, then the segments'
  // quantities; a label that would cover one already written is left out.
  std::vector<int> labelled;
  // The tick is drawn before the labels are compared, so a crowded quantity still gets its mark
  // and loses only its text. The negated test also turns away NaN.
  auto quantity_tick = [&](double q) {
    if (!(q >= 0) || q > top_quantity) return;
    const int y = m.py(q);
    vgi_line(g, m.x0 - kDrawTickPixels, y, m.x0, y);
    for (int other : labelled)
      if (std::abs(other - y) < g->font.ascent) return;
    labelled.push_back(y);
    const std::string t = fmt("%.2f", q * kDrawQuantityScale);
    vgi_text(g, m.x0 - kDrawTickPixels - cw / 2 - vgi_text_width(g, t.c_str()), y - g->font.ascent / 2, t.c_str());
  };
  // The top goes first because a label already written wins over later ones.
  quantity_tick(top_quantity);
  // num_segs bounds the loop, so the segments must have been packed to the front by
  // calstrip_order_segments.
  for (int k = 0; k < cal->num_segs && k < kCdaSegments; ++k) {
    const CdaSegment& s = cal->cda_seg[k];
    if (included(s) && s.avg_den <= saturation) quantity_tick(cal->decay_fact * double(s.known_qty));
  }

  // The curve, at most two points a pixel, and the segments' points.
  const int step = std::max(1, (saturation - background) / std::max(1, 2 * (m.x1 - m.x0)));
  Imgloc previous{m.px(background), m.py(table[background])};
  // The point at the background is already held in previous, so the loop begins one step later.
  // With 4000 levels over 400 pixels the step is 4000 / 800 = 5; a short span is drawn level by
  // level, since the step never falls below 1.
  for (int l = background + step; l <= saturation; l += step) {
    // Values above the top quantity are held at it, so this part of the curve cannot leave the
    // plot at the top.
    const Imgloc p{m.px(l), m.py(std::min(double(table[l]), top_quantity))};
    vgi_line(g, previous.x, previous.y, p.x, p.y);
    previous = p;
  }
  vgi_set_color(g, kCalSegmentTag);
  for (int k = 0; k < cal->num_segs && k < kCdaSegments; ++k) {
    const CdaSegment& s = cal->cda_seg[k];
    if (!included(s) || s.avg_den < background || s.avg_den > saturation) continue;
    const double q = cal->decay_fact * double(s.known_qty);
    if (q > top_quantity) continue;
    const int x = m.px(s.avg_den), y = m.py(q), half = std::max(kDrawPointHalfSide, cw / 2);
    vgi_rect(g, x - half, y - half, x + half + 1, y + half + 1);
  }
  vgi_restore_color(g, saved);
}

// ---------------------------------------------------------------------------
// The report.

std::vector<std::pair<std::string, std::string>> calstrip_report_rows(const Wsitem* strip, const CalstripData* cal) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!strip || !cal) return rows;
  const ScanImage* scan = strip->mGetScanImage();
  // A strip without a scan still gives the full set of rows, with the gel's entries taken from an
  // empty record.
  const ScnCalibInfo gel = scan ? scan->h.cal : ScnCalibInfo{};
  const int type = gel.calfmt;
  const std::string type_name = type >= 0 && type < int(std::size(kDrawCalibrationTypes))
                                    ? kDrawCalibrationTypes[type]
                                    : "Unknown";
  const double od = cal->den_to_quan;
  // The decay factor is shown times kDrawQuantityScale, as on the plot's quantity axis: a stored
  // factor of 0.0123 prints as 1.230000.
  rows = {
      {"Filename", strip->mGetFileName()},
      {"Path", strip->mGetDirectory()},
      {"Gel name", strip->mName()},
      {"Version", fmt_int(strip->mVersion())},
      {"Exposure", fmt_int(strip->mExposure())},
      {"Detection", stain_name(gel.dettyp)},
      {"Calibration type", type_name},
      {"Gel run date", date_text(gel.gel_run_date)},
      {"Isotope", isotope_name(gel.isotop)},
      {"Counts loaded on gel", fmt_int(gel.cnts_loaded)},
      {"Exposure start date", date_text(gel.xpo_start_date)},
      {"Exposure length (days)", fmt("%.2f", gel.xpo_length)},
      {"Calstrip batch number", fixed_text(cal->calrec_name, sizeof cal->calrec_name)},
      {"Calibration units", calstrip_units_text(cal) + "/mm^2"},
      {"Calstrip reference date", date_text(uint32_t(cal->count_date))},
      {"Decay factor", fmt("%f", cal->decay_fact * kDrawQuantityScale)},
      {"Background density", fmt_int(cal->bkg_den)},
      {"          quantity", fmt("%.3f", cal->bkg_den * od)},
      {"Saturation density", fmt_int(cal->sat_den)},
      {"          quantity", fmt("%.3f", cal->sat_quan)},
  };
  return rows;
}

void calstrip_draw_report(vgc* g, const Imgbox& area, const Wsitem* strip, const CalstripData* cal) {
  if (!g || !strip || !cal) return;
  const vgc_color saved = vgi_set_color(g, kCalInkTag);
  vgi_set_font(g, kDrawTitleFont, 0, kDrawTitlePoints);
  int y = area.last.y - g->font.line_spacing;
  const int x = area.first.x;
  vgi_text(g, x, y, "Calibration Strip Report");
  // Measured while the title font is still set; after the change of font the width would come out
  // wrong and the date could run into the title.
  const int title_width = vgi_text_width(g, "Calibration Strip Report");
  vgi_set_font(g, kDrawFont, 0, kDrawReportPoints);
  vgi_text(g, x + title_width + 4 * g->font.char_width, y, tm_format_now(kDrawDateFlags));
  y -= g->font.line_spacing;
  // The longest label, "Calstrip reference date", has 23 characters, so 26 leave a gap before the
  // values.
  const int value_x = x + 26 * g->font.char_width;
  for (const auto& [label, value] : calstrip_report_rows(strip, cal)) {
    y -= g->font.line_spacing;
    if (y < area.first.y) break;
    vgi_text(g, x, y, label.c_str());
    vgi_text(g, value_x, y, value.c_str());
  }
  vgi_restore_color(g, saved);
}

// ---------------------------------------------------------------------------
// The draw handlers.

int calstrip_segments_draw(PanelEvent* event, HandlerEntry*) {
  if (!event || (event->type != PE_REDRAW && event->type != PE_EXPOSE) || !event->gc) return HANDLER_GO_ON;
  if (Wsitem* strip = shown_strip(event->window)) calstrip_draw_segments(event->gc, strip->mGetCalstripData(), false);
  return HANDLER_GO_ON;
}

namespace {

// The smallest plot worth drawing beside the segments, in pixels.
constexpr int kDrawPlotMinWidth = 300;
constexpr int kDrawPlotMinHeight = 200;

// The part of a window the curve's plot takes: the side of the segments
// with the more room when it holds a plot, else the right three fifths;
// clear of the edges.
Imgbox calstrip_screen_plot_area(const vgc* g, const CalstripData* cal) {
  const Imgbox& d = g->drawable_box;
  const int w = d.last.x - d.first.x, h = d.last.y - d.first.y;
  const int margin_x = w / 40, margin_y = h / 20;
  // The two start crossed over, so without a defined segment left stays greater than right and the
  // fallback area is used.
  int left = d.last.x, right = d.first.x;
  for (const CdaSegment& s : cal->cda_seg) {
    if (!(s.flag & CAL_SEG_DEFINED)) continue;
    for (float x : {s.xl, s.xr}) {
      const int px = vgi_world_to_pixel(g, x, s.yb).x;
      left = std::min(left, px);
      right = std::max(right, px);
    }
  }
  if (left <= right && h - 2 * margin_y >= kDrawPlotMinHeight) {
    // The segments' figures are centred on their boxes and a little wider.
    const int figures = 3 * margin_x;
    // In a 1200 by 800 window with segments from pixel 100 to 300, the margins are 30 and 40 and
    // figures is 90. The right side has 1200 - 30 - 390 = 780 pixels and the left -20, so the plot
    // spans 390 to 1170.
    const int room_right = d.last.x - margin_x - (right + figures);
    const int room_left = (left - figures) - (d.first.x + margin_x);
    if (std::max(room_left, room_right) >= kDrawPlotMinWidth) {
      if (room_right >= room_left)
        return {{right + figures, d.first.y + margin_y}, {d.last.x - margin_x, d.last.y - margin_y}};
      return {{d.first.x + margin_x, d.first.y + margin_y}, {left - figures, d.last.y - margin_y}};
    }
  }
  return {{d.first.x + w * 2 / 5, d.first.y + margin_y}, {d.last.x - margin_x, d.last.y - margin_y}};
}

}  // namespace

int calstrip_curve_draw(PanelEvent* event, HandlerEntry*) {
  if (!event || (event->type != PE_REDRAW && event->type != PE_EXPOSE) || !event->gc) return HANDLER_GO_ON;
  Wsitem* strip = shown_strip(event->window);
  if (!strip) return HANDLER_GO_ON;
  CalstripData* cal = strip->mGetCalstripData();
  std::string why;
  float* table = calstrip_claim_curve(cal, &why, strip->mGetScanImage());
  // A failed claim leaves its reason in why and nothing to release. It goes to the debug log and
  // not to an alert, which would otherwise come up again with each redraw.
  if (!table) {
    dbg_printf("%s(): %s\n", "calstrip_curve_draw", why.c_str());
    return HANDLER_GO_ON;
  }
  calstrip_draw_curve(event->gc, calstrip_screen_plot_area(event->gc, cal), cal, table, strip->mDisplayName());
  // A successful claim needs this release, and the table must not be used after it.
  calstrip_release_curve(cal);
  return HANDLER_GO_ON;
}
