/*
 * Draws three diagnostic overlays on an image window: pixels near the top of the value range,
 * brightness differences between alternate lines, and sideways shifts between paired lines. Each
 * command obtains an image source and hands a heap object to a window draw handler, which deletes
 * it on PE_REMOVED. The two box commands compute their figures once, while the pixel buffer is
 * claimed, and redraw from the stored result; the saturation overlay claims and scans the image
 * again at each redraw. The arithmetic works on plain pixels and image boxes, apart from the
 * window and its coordinates.
 */
#include "viewing/scan_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "shell/context_check.h"
#include "viewing/image_tool_source.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"

namespace {

constexpr const char* kSdgOnlyScans = "Only works on scans.";
constexpr const char* kSdgTooSmall = "Box is too small.";
constexpr const char* kSdgSaturatedCaption = "Saturated regions";

// round(0.99 x top) is the threshold unless that leaves no value above it.
constexpr double kSdgSaturationFraction = 0.99;
// The summaries: their width beyond the widest text, their height in text
// lines, and the line-shift texts' font.
constexpr int kSdgSummaryMargin = 10;
// One line more than the four texts, which leaves a blank strip at the bottom.
constexpr int kSdgEvenOddSummaryLines = 5;
constexpr int kSdgShiftSummaryLines = 12;
constexpr int kSdgShiftFont = 1;
constexpr float kSdgShiftFontSize = 10;
// The part of a window pixel by which painted edges are drawn in.
constexpr float kSdgEdgeInset = 0.01f;
// Pixels between the box and the line averages written right of it.
constexpr int kSdgAverageGap = 2;

// The pixels of an access object while it is claimed.
SdgPixels pixels_of(const ImageAccess& access) {
  const CImageSize n = access.mPixelCounts();
  return {access.mPixels(), access.mIsSixteenBit(), int(n.m_width), int(n.m_height)};
}

Imgbox ordered(Imgbox b) {
  box_normalize(&b);
  return b;
}

// The image's own pixels.
Imgbox pixel_box(const SdgPixels& pixels) { return {{0, 0}, {pixels.width - 1, pixels.height - 1}}; }

// A window box as the image pixels it covers.
Imgbox image_box_of(vgc* g, const Imgbox& window_box) {
  // Boxes are put in order before and after the conversion, since an axis that runs the other way
  // in the image swaps the corners.
  Imgbox out{};
  crd_box_convert(&out, g->view.image, ordered(window_box), g->view.window);
  return ordered(out);
}

// An image pixel box as the window box of its pixels' edges.
Imgbox window_box_of(vgc* g, const Imgbox& image_box) {
  // Converting the pixels' outer edges rather than their centres makes the window box enclose
  // whole image pixels when the view is magnified.
  Crdbox real{};
  crd_box_to_real_edges(&real, image_box, g->view.image);
  const Imgloc a = crd_real_to_pixel(real.first, g->view.window);
  const Imgloc b = crd_real_to_pixel(real.last, g->view.window);
  return ordered({a, b});
}

// The rubber-band box of a command in image pixels clipped to the image;
// false when it was cancelled.
bool band_box(CommandRecord* record, Imgbox* out) {
  // The result is only converted, not cut to the image here, so each caller limits it before
  // reading pixels: one through box_intersect, the other through sdg_line_shift_box.
  Gvrwin* w = record->window;
  Imgbox band{};
  if (vgi_rubber_band_box(w, w->gc, &band, {record->x, record->y}, 0) != 0) return false;
  *out = image_box_of(w->gc, band);
  return true;
}

// A summary of text lines beside the box, outside its first line: filled,
// at least as wide as the widest text, the texts one per line from the top.
void draw_summary(vgc* g, const Imgbox& image_box, const std::vector<std::string>& texts, int lines) {
  int widest = 0;
  for (const std::string& t : texts) widest = std::max(widest, vgi_text_width(g, t.c_str()));
  const int spacing = std::max(1, g->font.line_spacing);
  const Imgbox box = window_box_of(g, image_box);
  const Imgbox first_line = window_box_of(g, {image_box.first, {image_box.last.x, image_box.first.y}});
  // The first line lies at the box's bottom or top in the window.
  const bool below = first_line.first.y <= box.first.y;
  // Window y grows upward here, and top is the summary's upper edge. For a box from y 100 to 200,
  // 5 lines and a spacing of 12, a first line at the bottom gives a summary from 39 to 99, and one
  // at the top gives 201 to 261, so neither touches the box.
  const int top = below ? box.first.y - 1 : box.last.y + lines * spacing + 1;
  const Imgbox summary{{box.first.x, top - lines * spacing}, {box.first.x + widest + kSdgSummaryMargin, top}};
  const vgc_color saved = vgi_set_color(g, SDG_TAG_SUMMARY_FILL);
  vgi_fill_rect_r(g, summary);
  vgi_set_color(g, SDG_TAG_SUMMARY_TEXT);
  for (std::size_t k = 0; k < texts.size(); ++k)
    vgi_text(g, summary.first.x + kSdgSummaryMargin / 2, top - int(k + 1) * spacing + g->font.descent,
             texts[k].c_str());
  vgi_restore_color(g, saved);
}

// The world box of an image pixel box widened by half a pixel on every
// side, drawn back in by a hundredth of a window pixel so that a fill
// covers the window pixels whose centres it holds, no more.
Crdbox covering(const Imgbox& image_box, vgc* g) {
  Crdbox real{};
  crd_box_to_real_edges(&real, image_box, g->view.image);
  // A pixel size can be negative when an axis is reversed; without the absolute value the inset
  // would then widen the box instead of shrinking it.
  const float ex = kSdgEdgeInset * std::fabs(g->view.window.size_x);
  const float ey = kSdgEdgeInset * std::fabs(g->view.window.size_y);
  return {{std::min(real.first.x, real.last.x) + ex, std::min(real.first.y, real.last.y) + ey},
          {std::max(real.first.x, real.last.x) - ex, std::max(real.first.y, real.last.y) - ey}};
}

template <class... Args>
std::string formatted(const char* format, Args... args) {
  // Longer results are cut to 127 characters by snprintf, which always ends the text with a null.
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// ---- saturated regions ----

void draw_saturated(Gvrwin* w, vgc* g, const ImageToolSource& s, const Imgbox& region) {
  if (!s.mStillShown()) return;
  Imgbox clip = ordered(region);
  // An ordered box is never empty: a single pixel is the whole window.
  if (clip.first.x == clip.last.x && clip.first.y == clip.last.y) clip = g->drawable_box;
  Imgbox box{};
  // Only pixels both inside the redrawn region and in the visible part are scanned. Returning here
  // is possible without cleanup because the clip and the cursor have not been changed yet.
  if (!box_intersect(image_box_of(g, clip), ordered(g->view.visible_image), &box)) return;
  vgi_set_clip(g, &clip);
  vgi_busy_cursor();
  {
    ImageAccess access(s.item);
    if (access.mClaimBuffer(ACCESS_READ) == 0) {
      const SdgPixels pixels = pixels_of(access);
      Imgbox inside{};
      // The box is cut to the claimed image first because the scan reads every position in it
      // without a check of its own.
      if (box_intersect(box, pixel_box(pixels), &inside) && pixels.pixels)
        sdg_paint_saturated(g, pixels, inside, sdg_saturation_threshold(int(access.mPixelRangeTop())));
      access.mReleaseBuffer(false);
    }
  }
  // The clip goes before the caption is drawn, so the caption is not confined to the redrawn
  // region.
  vgi_set_clip(g, nullptr);
  vgi_pop_cursor();
  w->mDrawFirstTextLine(g, SDG_TAG_SATURATED, kSdgSaturatedCaption);
}

int saturated_handler(PanelEvent* e, HandlerEntry* entry) {
  auto* s = entry ? static_cast<ImageToolSource*>(entry->owner) : nullptr;
  if (!e || !s) return HANDLER_GO_ON;
  // This event ends the window's hold on the source. The owner is cleared before the delete, so a
  // later event with the same entry finds null and does nothing.
  if (e->type == PE_REMOVED) {
    entry->owner = nullptr;
    delete s;
    return HANDLER_GO_ON;
  }
  if ((e->type == PE_REDRAW || e->type == PE_EXPOSE) && e->gc && e->window)
    draw_saturated(e->window, e->gc, *s, e->region);
  return HANDLER_GO_ON;
}

// ---- even/odd lines ----

struct EvenOddState {
  std::unique_ptr<ImageToolSource> source;
  Imgbox box{};
  SdgEvenOdd result;
};

// Works from the stored averages alone and does not read the image again. Entry k of the averages
// belongs to image row box.first.y + k, so the box and the result must come from the same
// computation.
void draw_even_odd(vgc* g, const EvenOddState& s) {
  const vgc_color saved = vgi_set_color(g, SDG_TAG_LINE);
  const Imgbox outline = window_box_of(g, s.box);
  for (int k = 0; k < int(s.result.line_averages.size()); ++k) {
    const int row = s.box.first.y + k;
    Crdbox real{};
    crd_box_to_real_edges(&real, {{s.box.first.x, row}, {s.box.last.x, row}}, g->view.image);
    vgi_set_color(g, SDG_TAG_LINE);
    vgi_world_rect_r(g, real);
    const Imgbox line = window_box_of(g, {{s.box.first.x, row}, {s.box.last.x, row}});
    // The baseline is placed so that the text's middle falls on the line's centre: with centre 50,
    // ascent 10 and descent 2 it lies at 46, and the text reaches from 44 to 56.
    const int centre = (line.first.y + line.last.y) / 2;
    vgi_set_color(g, SDG_TAG_LINE_AVERAGE);
    vgi_text(g, outline.last.x + kSdgAverageGap, centre - (g->font.ascent - g->font.descent) / 2,
             formatted("%d", s.result.line_averages[std::size_t(k)]).c_str());
  }
  vgi_restore_color(g, saved);
  std::vector<std::string> texts = {formatted("Even Avg %d", s.result.even_average),
                                    formatted("Odd Avg  %d", s.result.odd_average)};
  if (s.result.has_percentages) {
    texts.push_back(formatted("Max Diff %.1f%%", double(s.result.max_difference)));
    texts.push_back(formatted("Avg Diff %.1f%%", double(s.result.average_difference)));
  } else {
    texts.emplace_back("Max Diff n.a.");
    texts.emplace_back("Avg Diff n.a.");
  }
  draw_summary(g, s.box, texts, kSdgEvenOddSummaryLines);
}

// ---- line shifts ----

struct LineShiftState {
  std::unique_ptr<ImageToolSource> source;
  Imgbox box{};
  SdgShiftErrors errors{};
};

void draw_line_shift(vgc* g, const LineShiftState& s) {
  const vgc_color saved = vgi_set_color(g, SDG_TAG_SHIFT_BOX);
  Crdbox real{};
  crd_box_to_real_edges(&real, s.box, g->view.image);
  vgi_world_rect_r(g, real);
  vgi_restore_color(g, saved);
  vgi_set_font(g, kSdgShiftFont, 0, kSdgShiftFontSize);
  std::vector<std::string> texts;
  // Index 0 stands for a shift of -kSdgMaxShift, the same numbering sdg_line_shift uses to fill
  // the errors.
  for (int i = 0; i < kSdgShiftCount; ++i)
    texts.push_back(formatted("Shift %-2d : Stderr = %.3g", i - kSdgMaxShift, s.errors[std::size_t(i)]));
  draw_summary(g, s.box, texts, kSdgShiftSummaryLines);
}

// The draw handler of a state that it owns.
template <class State, void (*Draw)(vgc*, const State&)>
int state_handler(PanelEvent* e, HandlerEntry* entry) {
  // Each pairing of state type and draw function becomes a separate plain function, so the cast is
  // right only for an entry whose owner was given by hand_to_window with the same pairing.
  auto* s = entry ? static_cast<State*>(entry->owner) : nullptr;
  if (!e || !s) return HANDLER_GO_ON;
  if (e->type == PE_REMOVED) {
    entry->owner = nullptr;
    delete s;
    return HANDLER_GO_ON;
  }
  if ((e->type == PE_REDRAW || e->type == PE_EXPOSE) && e->gc) Draw(e->gc, *s);
  return HANDLER_GO_ON;
}

// The state belongs to the window once its handler is there.
template <class State, void (*Draw)(vgc*, const State&)>
void hand_to_window(Gvrwin* w, std::unique_ptr<State> state) {
  // After the release the handler's PE_REMOVED branch is what frees the state. The command draws
  // nothing itself; the expose lets the new handler do it.
  w->mAddDrawHandler(&state_handler<State, Draw>, state.release(), 0);
  skel_expose(w, w->gc, nullptr);
}

}  // namespace

// A top of 255 gives round(252.45) = 252, so 253 to 255 count as saturated. A top of 40 rounds to
// 40, which no pixel could exceed, so top - 1 = 39 is taken.
int sdg_saturation_threshold(int top) {
  return std::min(top - 1, int(std::lround(kSdgSaturationFraction * top)));
}

// Collects stretches of neighbouring saturated pixels, row by row; a run does not continue into
// the next row. With threshold 252 the values 250, 253, 254, 251 at x 0 to 3 give one run from 1
// to 2. The box must lie inside the image.
std::vector<SdgRun> sdg_saturated_runs(const SdgPixels& pixels, const Imgbox& box, int threshold) {
  std::vector<SdgRun> runs;
  // The comparison is unsigned, so a negative threshold is not converted but handled by its own
  // test, which counts every pixel as saturated.
  const auto limit = uint32_t(std::max(threshold, 0));
  for (int y = box.first.y; y <= box.last.y; ++y) {
    int start = -1;
    for (int x = box.first.x; x <= box.last.x; ++x) {
      const bool saturated = threshold < 0 || pixels.at(x, y) > limit;
      if (saturated && start < 0) start = x;
      if (!saturated && start >= 0) {
        runs.push_back({y, start, x - 1});
        start = -1;
      }
    }
    // A run still open at the right edge has met no darker pixel to close it, so it is closed at
    // the box's last column.
    if (start >= 0) runs.push_back({y, start, box.last.x});
  }
  return runs;
}

// Each run is filled as one rectangle, which spares a fill per pixel. The result is the number of
// runs, not of pixels.
int sdg_paint_saturated(vgc* g, const SdgPixels& pixels, const Imgbox& box, int threshold) {
  if (!g) return 0;
  const std::vector<SdgRun> runs = sdg_saturated_runs(pixels, box, threshold);
  const vgc_color saved = vgi_set_color(g, SDG_TAG_SATURATED);
  for (const SdgRun& run : runs) vgi_world_fill_rect_r(g, covering({{run.first, run.row}, {run.last, run.row}}, g));
  vgi_restore_color(g, saved);
  return int(runs.size());
}

// Even and odd count from the box's first line, not from the image's row 0: in a box that starts
// at row 7, row 7 is even. Line averages of 100, 110, 100 and 104 give an even average of 100 and
// an odd one of 107; the pairs differ by 10 and 4, so the maximum is 10% and the mean 7%.
bool sdg_even_odd(const SdgPixels& pixels, const Imgbox& box, SdgEvenOdd* out) {
  const int width = box.last.x - box.first.x + 1;
  const int lines = box.last.y - box.first.y + 1;
  // At least two lines are required so that both counts below are above zero when they divide. On
  // failure the output is left untouched.
  if (width <= 0 || lines < 2) return false;
  *out = {};
  int64_t sums[2] = {0, 0};
  int counts[2] = {0, 0};
  for (int k = 0; k < lines; ++k) {
    int64_t sum = 0;
    for (int x = box.first.x; x <= box.last.x; ++x) sum += pixels.at(x, box.first.y + k);
    // The rounded line average, not the exact one, feeds the sums and differences below, so the
    // percentages match the numbers written beside the lines.
    const auto average = int32_t(std::lround(double(sum) / width));
    out->line_averages.push_back(average);
    sums[k % 2] += average;
    ++counts[k % 2];
  }
  out->even_average = int32_t(std::lround(double(sums[0]) / counts[0]));
  out->odd_average = int32_t(std::lround(double(sums[1]) / counts[1]));
  // With an odd number of lines the last one has no partner: it counts in the even average but in
  // no difference.
  const int pairs = lines / 2;
  int64_t largest = 0, total = 0;
  for (int p = 0; p < pairs; ++p) {
    const int64_t d = std::abs(int64_t(out->line_averages[std::size_t(2 * p)]) -
                               out->line_averages[std::size_t(2 * p + 1)]);
    largest = std::max(largest, d);
    total += d;
  }
  // Both percentages are relative to the even average, so an average of 0 leaves them undefined
  // and the summary shows n.a.
  out->has_percentages = out->even_average != 0;
  if (out->has_percentages) {
    out->max_difference = float(double(largest) * 100 / out->even_average);
    out->average_difference = float(double(total) * 100 / (double(pairs) * out->even_average));
  }
  return true;
}

// Compares the first line of each pair with the second moved sideways by each shift. The smallest
// error marks the best fit: a detail at x 10 in the upper line and x 12 in the lower one matches
// at shift 2. The box must leave kSdgMaxShift columns free on both sides, as the second line is
// read at x + s.
bool sdg_line_shift(const SdgPixels& pixels, const Imgbox& box, SdgShiftErrors* errors) {
  const int width = box.last.x - box.first.x + 1;
  errors->fill(0);
  if (width <= 0) return false;
  int used = 0;
  // Stopping before the last row keeps y + 1 inside the box; an unpaired last line is left out.
  for (int y = box.first.y; y < box.last.y; y += 2) {
    double a = 0;
    for (int x = box.first.x; x <= box.last.x; ++x) a += double(pixels.at(x, y)) * pixels.at(x, y);
    // A line of zeros would make the division below one by zero, so its pair is skipped and not
    // counted in the final mean.
    if (a == 0) continue;
    ++used;
    for (int i = 0; i < kSdgShiftCount; ++i) {
      const int s = i - kSdgMaxShift;
      double b = 0;
      for (int x = box.first.x; x <= box.last.x; ++x) {
        // For a width of 2, a first line of 3, 4 and a shifted second line of 5, 4, a is 25 and b
        // is 4, which adds 4 / (2 x 25) = 0.08, or 8 once scaled by 100 for a single pair.
        const double d = double(pixels.at(x, y)) - double(pixels.at(x + s, y + 1));
        b += d * d;
      }
      (*errors)[std::size_t(i)] += b / (double(width) * a);
    }
  }
  if (used == 0) return false;
  for (double& e : *errors) e = e * 100 / used;
  return true;
}

bool sdg_line_shift_box(Imgbox* box, int width, int height) {
  *box = ordered(*box);
  // The side borders give the shifted reads in sdg_line_shift their room, so kSdgShiftBorder must
  // not drop below kSdgMaxShift.
  box->first.x = std::max(box->first.x, kSdgShiftBorder);
  box->last.x = std::min(box->last.x, width - 1 - kSdgShiftBorder);
  box->first.y = std::max(box->first.y, kSdgShiftBorder);
  box->last.y = std::min(box->last.y, height - 1 - kSdgShiftBorder);
  // If the image is smaller than its borders the last edge falls before the first and the size
  // turns zero or negative, which this test refuses as well. The box stays changed even then.
  return box->last.x - box->first.x + 1 > kSdgShiftMinSide && box->last.y - box->first.y + 1 > kSdgShiftMinSide;
}

int cmd_saturated_regions(CommandRecord* record) {
  std::unique_ptr<ImageToolSource> source = image_tool_source(record, false, false);
  if (!source) return -1;
  Gvrwin* w = source->window;
  // The overlay replaces whatever was drawn above the image; a kept layer
  // above it leaves no place for it.
  ImageToolSource* s = source.release();
  w->mSetDrawHandler(&saturated_handler, s, 0, 1, true);
  // If the window did not take the handler, no PE_REMOVED will come for this source, so it is
  // deleted here.
  if (!w->mFindDrawHandler(&saturated_handler, s)) delete s;
  skel_expose(w, w->gc, nullptr);
  return 0;
}

// Answers 0 when the overlay is placed or the box was cancelled, and -1 when there is no source,
// the image is no scan, the buffer cannot be claimed or the box is too small.
int cmd_even_odd_lines(CommandRecord* record) {
  std::unique_ptr<ImageToolSource> source = image_tool_source(record, true, false);
  if (!source) return -1;
  Imgbox box{};
  if (!band_box(record, &box)) return 0;
  if (!source->scan) {
    fun_refuse(record, kSdgOnlyScans, nullptr);
    return -1;
  }
  auto state = std::make_unique<EvenOddState>();
  {
    ImageAccess access(source->item);
    if (access.mClaimBuffer(ACCESS_READ) != 0) return -1;
    const SdgPixels pixels = pixels_of(access);
    const bool done = box_intersect(box, pixel_box(pixels), &state->box) &&
                      sdg_even_odd(pixels, state->box, &state->result);
    // The buffer is released before the outcome is examined, so the refusal below does not keep it
    // claimed.
    access.mReleaseBuffer(false);
    if (!done) {
      fun_refuse(record, kSdgTooSmall, nullptr);
      return -1;
    }
  }
  state->source = std::move(source);
  // Since source has been moved from, the window is read through the state, and before the state
  // itself is moved away in the next call.
  Gvrwin* w = state->source->window;
  hand_to_window<EvenOddState, &draw_even_odd>(w, std::move(state));
  return 0;
}

int cmd_line_shift(CommandRecord* record) {
  std::unique_ptr<ImageToolSource> source = image_tool_source(record, true, false);
  if (!source) return -1;
  Imgbox box{};
  if (!band_box(record, &box)) return 0;
  if (!source->scan) {
    fun_refuse(record, kSdgOnlyScans, nullptr);
    return -1;
  }
  auto state = std::make_unique<LineShiftState>();
  {
    ImageAccess access(source->item);
    if (access.mClaimBuffer(ACCESS_READ) != 0) return -1;
    const SdgPixels pixels = pixels_of(access);
    // The whole band box is kept and then narrowed in place, so the box drawn later is the area
    // that was really measured.
    state->box = box;
    const bool done = sdg_line_shift_box(&state->box, pixels.width, pixels.height) &&
                      sdg_line_shift(pixels, state->box, &state->errors);
    access.mReleaseBuffer(false);
    if (!done) {
      fun_refuse(record, kSdgTooSmall, nullptr);
      return -1;
    }
  }
  state->source = std::move(source);
  Gvrwin* w = state->source->window;
  hand_to_window<LineShiftState, &draw_line_shift>(w, std::move(state));
  return 0;
}

// The three commands can be reached through the command table only after this has run.
void scan_diagnostics_install() {
  skel_add_command_handler({SDG_CMD_SATURATED_REGIONS, &cmd_saturated_regions, 0});
  skel_add_command_handler({SDG_CMD_EVEN_ODD_LINES, &cmd_even_odd_lines, 0});
  skel_add_command_handler({SDG_CMD_LINE_SHIFT, &cmd_line_shift, 0});
}
