/*
 * Plots the density along one image column in a box beside it and, for the background command, a
 * rolling-disk background whose radius the user sets in a panel. cmd_density_trace puts a
 * TraceState into a draw handler of the window; the drag and the handler's redraws both go through
 * density_trace_draw, which reads the column, computes the curves and paints them one by one with
 * trace_draw_profile. The state holds what these steps share: cursor, boxes, scale and label
 * count. The panel changes the state's radius and exposes the window, so that the handler draws
 * the trace anew.
 */
#include "viewing/density_traces.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "numerics/rolling_disk.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "viewing/image_tool_source.h"
#include "window/commands/command_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_panels.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kCursorOutsideImage = "The cursor must be inside the image.";

// Colour tags: the plot box, the cursor line, the box outline, the text
// backgrounds of window and other contexts, and the curves by kind.
constexpr int kPlotFillTag = 217;
constexpr int kCursorLineTag = 220;
constexpr int kOutlineTag = 202;
constexpr int kWindowBackgroundTag = 201;
constexpr int kOtherBackgroundTag = 219;
constexpr int kKindTags[] = {201, 207, 205, 206, 222};
// A value that marks a gap in a background line.
constexpr uint16_t kTraceGap = 65535;
// The plot: 0.3 of the window's width, 40 pixels from the column.
constexpr double kPlotWidthShare = 0.3;
constexpr int kPlotGap = 40;
constexpr int kTraceFont = 2;
constexpr double kLabelSpacing = 1.5;
constexpr int kContactTick = 8, kSteepContactTick = 4;
constexpr std::size_t kLabelMax = 1023;
// Radius steps of the panel's buttons.
constexpr double kRadiusGrow = 1.2, kRadiusShrink = 0.8;
// The radius panel's button icons and the width of its field.
constexpr int kRadiusUpIcon = 192, kRadiusDownIcon = 189;
constexpr int kRadiusChars = 6;
// The drag's cursor number.
constexpr int kTraceDragCursor = 17;

// Declared here because its address identifies the window's trace in density_trace_state and
// density_trace_remove, which come before the definition.
int trace_draw_handler(PanelEvent* event, HandlerEntry* entry);

}  // namespace

// ---- the radius panel ----

TraceRadiusPanel::TraceRadiusPanel(TraceState& state) : state_(state) { mShowRadius(); }

void TraceRadiusPanel::mBuildControls() {
  PanelBuilder b(this);
  b.mAddLabel(TRP_TEXT, ROW_NEW,
              "The background trace should touch the density trace only at\npositions which correspond to "
              "background density.\n\nIf the background touches a spot peak, increase the radius.\n\nIf the "
              "background does not follow the trace, decrease the radius.");
  b.mAddLabel(TRP_RADIUS_LABEL, ROW_NEW, "Radius");
  b.mAddTextField(TRP_RADIUS, ROW_SAME, text_, int(sizeof text_), kRadiusChars, false, false, false);
  b.mAddIconButton(TRP_UP, ROW_SAME, "", kRadiusUpIcon, 0);
  b.mAddIconButton(TRP_DOWN, ROW_SAME, "", kRadiusDownIcon, 0);
  b.mAddDoneButton(TRP_DONE, ROW_NEW, 0, 0);
  mSetDefaultControl(TRP_DONE);
  mSetTitle("Plot Background Trace: Set Radius");
}

int TraceRadiusPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case TRP_UP: mTakeRadius(trace_radius_up(state_.radius)); break;
    case TRP_DOWN: mTakeRadius(trace_radius_down(state_.radius)); break;
    case TRP_DONE: {
      // The trace goes with the panel (this panel with it).
      Gvrwin* window = state_.window;
      // Deletes the state, so state_ is dead from here on. The window was copied first because the
      // expose still needs it.
      density_trace_remove(window);
      skel_expose_all(window);
      return PANEL_STOP;
    }
    default: break;
  }
  return PANEL_GO_ON;
}

int TraceRadiusPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != TRP_RADIUS || (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT))
    return PANEL_GO_ON;
  pnl* record = mGetRecord();
  pel* input = record ? record->mFindPel(event.ident) : nullptr;
  int32_t radius = state_.radius;
  // Reads the field's own text when there is one, else the panel's buffer. A refused entry has
  // already shown its alert; the field then goes back to the radius in force.
  if (trace_radius_from_text(input && input->text ? input->text : text_, &radius) == 0) mTakeRadius(radius);
  else mShowRadius();
  return PANEL_GO_ON;
}

// Giving up the pointer keeps the state from deleting a panel that is already closing, and the
// null left behind lets the next background trace command open a new panel.
int TraceRadiusPanel::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  // Closed by its window, the panel goes and the trace stays.
  (void)state_.panel.release();
  return CPanel::mOnCloseRequest(event, placement);
}

void TraceRadiusPanel::mTakeRadius(int32_t radius) {
  state_.radius = radius;
  mShowRadius();
  // The window's redraw draws the trace anew.
  if (state_.window) skel_expose_all(state_.window);
}

void TraceRadiusPanel::mShowRadius() {
  std::snprintf(text_, sizeof text_, "%d", state_.radius);
  pnl* record = mGetRecord();
  pel* input = record ? record->mFindPel(TRP_RADIUS) : nullptr;
  // While the field does not exist yet, setting text_ is enough, because mBuildControls hands that
  // buffer to the field.
  if (!input) return;
  // The field may use text_ itself as its text. Printing a buffer onto itself is undefined, so the
  // copy is made just for a separate one.
  if (input->text && input->text != text_) std::snprintf(input->text, sizeof text_, "%s", text_);
  mRefreshControl(TRP_RADIUS, false);
}

TraceState::TraceState() = default;
TraceState::~TraceState() = default;

// The added 1 gets small radii moving: 2 x 1.2 = 2.4 would be cut back to 2, while 3.4 gives 3.
// From 10 the step goes to 13.
int32_t trace_radius_up(int32_t radius) {
  return std::min(int32_t(radius * kRadiusGrow + 1), kTraceRadiusMax);
}
// The cast cuts the fraction: 13 x 0.8 = 10.4 gives 10, so a step down undoes the step from 10 to
// 13.
int32_t trace_radius_down(int32_t radius) {
  return std::max(int32_t(radius * kRadiusShrink), kTraceRadiusMin);
}

// Accepts a whole decimal number with spaces around it, so " 25 " is 25. An empty field and "25.5"
// are refused, as no digit was read or text is left over. A refusal shows an alert, returns -1 and
// leaves *radius as it was.
int trace_radius_from_text(const char* text, int32_t* radius) {
  const char* s = text ? text : "";
  while (*s == ' ') ++s;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(s, &end, 10);
  while (end && *end == ' ') ++end;
  if (end == s || !end || *end != '\0' || errno == ERANGE) {
    app_commands().mAlert(ALERT_ALERT, "Only integer numbers are allowed.", nullptr, nullptr);
    return -1;
  }
  // Compared as a long, before the cast, so that a large number cannot wrap into the permitted
  // range.
  if (value < kTraceRadiusMin || value > kTraceRadiusMax) {
    app_commands().mAlert(ALERT_ALERT, "Illegal radius.", "Values range from 2 - 1000.", nullptr);
    return -1;
  }
  *radius = int32_t(value);
  return 0;
}

// ---- drawing ----

void trace_set_colors(vgc* g, int tag) {
  if (!g) return;
  vgi_set_color(g, tag);
  vgi_set_background(g, g->kind == 0 || g->kind == 1 ? kWindowBackgroundTag : kOtherBackgroundTag);
}

// Repaints the image where the old box shows past the new one, which the caller is about to fill;
// without a new box the whole old one is repainted. Old 100 to 199 and new 120 to 219 repaint 100
// to 119, while a new box of 80 to 179 repaints 180 to 199. With equal left edges nothing is
// repainted: the new box is then taken to cover the old one.
void trace_erase_box(const Imgbox& old_box, const Imgbox* new_box, Gvrwin* window, vgc* g) {
  Imgbox r = old_box;
  if (new_box) {
    if (new_box->first.x == old_box.first.x) return;
    if (new_box->first.x < old_box.first.x) r.first.x = std::max(old_box.first.x, new_box->last.x + 1);
    else r.last.x = std::min(old_box.last.x, new_box->first.x - 1);
    if (r.first.x > r.last.x) return;
  }
  panel_image_display_error(window, g, &r);
}

void trace_draw_label(vgc* g, int x, int right, int y, const char* text) {
  if (!g || !text) return;
  char shown[kLabelMax + 1];
  std::snprintf(shown, sizeof shown, "%s", text);
  int fit = 0;
  vgi_text_fit(g, std::max(0, right - x), shown, &fit);
  shown[std::clamp(fit, 0, int(kLabelMax))] = '\0';
  if (shown[0]) vgi_text(g, x, y, shown);
}

// Draws one curve, or separate ticks when tick is above 0, and returns the number of points drawn,
// or -1 for missing input or a box without width. scale_to_max sets state->scale, which later
// calls reuse, so the curve that sets it has to come first.
int trace_draw_profile(bool scale_to_max, int n, TraceState* state, vgc* g, int kind, bool frame,
                       bool cursor_line, const uint16_t* values, const char* label, int tick) {
  if (!state || !g || !values || n <= 0) return -1;
  const Imgbox& plot = state->plot;
  const int width = plot.last.x - plot.first.x;
  if (scale_to_max) {
    const uint16_t top = *std::max_element(values, values + n);
    if (top > 0 && width <= 0) return -1;
    // A width of 256 and a largest value of 1024 give a scale of 0.25, which puts a value of 400
    // at 100 pixels from the left edge. A column of zeros gives scale 0: frame and label appear,
    // but no curve.
    state->scale = top > 0 ? float(width) / float(top) : 0.f;
  } else if (width <= 0) {
    return -1;
  }
  if (frame) {
    trace_set_colors(g, kPlotFillTag);
    vgi_fill_rect_r(g, plot);
    state->plot_drawn = true;
    state->labels = 0;
  }
  if (cursor_line) {
    trace_set_colors(g, kCursorLineTag);
    vgi_line(g, state->cursor_line.first.x, state->cursor_line.first.y, state->cursor_line.last.x,
             state->cursor_line.last.y);
    state->cursor_line_drawn = true;
    trace_set_colors(g, kOutlineTag);
    vgi_rect_r(g, plot);
  }
  vgi_select_font(g, kTraceFont, 0);
  trace_set_colors(g, kKindTags[std::clamp(kind, 0, int(std::size(kKindTags)) - 1)]);

  const crd_view& view = g->view;
  const auto image_row = [&](int y) { return crd_pixel_convert_y(view.image, y, view.window); };
  const auto window_row = [&](int r) { return crd_pixel_convert_y(view.window, r, view.image); };
  const auto x_of = [&](uint16_t v) { return int(state->scale * float(v) + float(plot.first.x)); };
  // Image rows may run against window rows, so the two ends are sorted and then clipped to the n
  // values at hand.
  const int r0 = std::max(0, std::min(image_row(plot.first.y), image_row(plot.last.y)));
  const int r1 = std::min(n - 1, std::max(image_row(plot.first.y), image_row(plot.last.y)));
  int drawn = 0;
  if (state->scale > 0) {
    if (tick > 0) {
      for (int r = r0; r <= r1; ++r) {
        if (values[r] == kTraceGap) continue;
        const int x = x_of(values[r]), y = window_row(r);
        vgi_line(g, x, y, x + tick > plot.last.x ? x - tick : x + tick, y);
        ++drawn;
      }
    } else {
      std::vector<Imgloc> points;
      if (std::fabs(view.window.size_y) > std::fabs(view.image.size_y)) {
        // More image rows than window rows: one point per window row.
        for (int y = plot.first.y; y <= plot.last.y; ++y)
          if (const int r = image_row(y); r >= 0 && r < n) points.push_back({x_of(values[r]), y});
      } else {
        for (int r = r0; r <= r1; ++r) points.push_back({x_of(values[r]), window_row(r)});
      }
      if (!points.empty()) vgi_polyline(g, int(points.size()), points.data());
      drawn = int(points.size());
    }
  }
  if (label) {
    // Counted before placing: with characters 12 pixels high the first label lies 18 pixels below
    // the top and the second 36. Curves without a label leave no blank line.
    ++state->labels;
    const int text_width = vgi_text_width(g, label);
    const int x = plot.last.x - text_width >= plot.first.x ? plot.last.x - text_width : plot.first.x;
    int char_height = 0, char_width = 0;
    vgi_char_size(g, &char_height, &char_width);
    const int y = int(std::rint(plot.last.y - state->labels * char_height * kLabelSpacing));
    trace_draw_label(g, x, plot.last.x, y, label);
  }
  return drawn;
}

// ---- the trace ----

std::vector<uint16_t> trace_column_values(ImageAccess& image, int column) {
  const CImageSize counts = image.mPixelCounts();
  // The sign is tested before the cast, since a negative column would turn into a large unsigned
  // number. The empty result makes density_trace_draw stop before any curve.
  if (column < 0 || uint32_t(column) >= counts.m_width) return {};
  std::vector<uint16_t> out(counts.m_height);
  image.mClaimBuffer(ACCESS_READ);
  // Scans are read through their quantity table. Without a table, and for codes past its end, the
  // stored code is used as it is. Table and buffer are both released below, the table first.
  const uint16_t* table = image.mScan() ? image.mClaimQtyTable() : nullptr;
  const int length = table ? image.mQtyTableLength() : 0;
  for (uint32_t r = 0; r < counts.m_height; ++r) {
    const uint16_t raw = image.mPixelAtPoint(CImagePoint(column, int32_t(r)));
    out[r] = table && raw < length ? table[raw] : raw;
  }
  if (table) image.mReleaseQtyTable();
  image.mReleaseBuffer(false);
  return out;
}

TraceBackground trace_background(const std::vector<uint16_t>& trace, int32_t radius) {
  TraceBackground b;
  const int n = int(trace.size());
  b.smoothed.resize(trace.size());
  b.contacts.resize(trace.size());
  b.steep_contacts.resize(trace.size());
  b.background.resize(trace.size());
  if (n == 0) return b;
  // The three disk passes read the smoothed trace, not the raw one, so smoothing has to come
  // first. They differ in their mode and write to separate arrays sized to the trace above.
  smooth121_s(b.smoothed.data(), trace.data(), n);
  calc_disk_bkgd_s(b.contacts.data(), b.smoothed.data(), n, 0, radius, kTraceContactMode);
  calc_disk_bkgd_s(b.steep_contacts.data(), b.smoothed.data(), n, 0, radius, kTraceSteepContactMode);
  calc_disk_bkgd_s(b.background.data(), b.smoothed.data(), n, 0, radius, kTraceBackgroundMode);
  return b;
}

void density_trace_draw(TraceState* s, vgc* g, int mode) {
  if (!s || !g) return;
  if (mode == 0) {
    if (s->cursor_line_drawn) trace_erase_box(s->cursor_line, nullptr, s->window, g);
    if (s->plot_drawn) trace_erase_box(s->plot, nullptr, s->window, g);
    s->cursor_line_drawn = s->plot_drawn = false;
    return;
  }
  const crd_view& view = g->view;
  float x = s->cursor.x;
  const float left = std::min(g->world_box.first.x, g->world_box.last.x);
  const float right = std::max(g->world_box.first.x, g->world_box.last.x);
  // A cursor outside the view is replaced by the middle for this drawing. s->cursor keeps its
  // value, so the trace goes back to its column when the view does.
  if (x < left || x > right) x = (left + right) / 2;
  const int column = crd_real_to_pixel_x(x, view.image);
  const int f = crd_real_to_pixel_x(x, view.window);
  const Imgbox& range = view.visible_window;
  if (f < range.first.x || f > range.last.x) return;
  const int w = int(g->pixel_width * kPlotWidthShare);
  // The box lies right of the column if it fits there. A window 1000 pixels wide gives it 300: a
  // column at 600 puts it at 640 to 940, while for a column at 700 the start of 740 is past 1000 -
  // 300, and it goes left, to 360 to 660.
  const int plot_left = g->pixel_width - w < f + kPlotGap ? f - w - kPlotGap : f + kPlotGap;
  const Imgbox plot{{plot_left, range.first.y}, {plot_left + w, range.last.y}};
  // The old boxes have to be repainted before the assignments below overwrite them.
  if (s->cursor_line_drawn) trace_erase_box(s->cursor_line, &plot, s->window, g);
  if (s->plot_drawn) trace_erase_box(s->plot, &plot, s->window, g);
  s->plot = plot;
  s->cursor_line = {{f, range.first.y}, {f, range.last.y}};
  s->column = column;
  s->curves_drawn = 0;

  ImageAccess* access = s->window ? s->window->mGetSlot(SLOT_CURRENT)->access : nullptr;
  if (!access) return;
  const std::vector<uint16_t> trace = trace_column_values(*access, column);
  const int n = int(trace.size());
  if (n == 0) return;
  const auto count = [&](int drawn) { s->curves_drawn += drawn > 0; };
  // Comes first because it sets the scale for the other curves and paints the frame, whose fill
  // would cover them.
  count(trace_draw_profile(true, n, s, g, TRACE_KIND_DENSITY, true, true, trace.data(), "Density trace", 0));
  if (s->command != DT_CMD_BKGD_TRACE) return;
  const TraceBackground b = trace_background(trace, s->radius);
  if (menu_services().mVerboseMode()) {
    count(trace_draw_profile(false, n, s, g, TRACE_KIND_SMOOTHED, false, false, b.smoothed.data(), "Smoothed trace", 0));
    count(trace_draw_profile(false, n, s, g, TRACE_KIND_CONTACTS, false, false, b.contacts.data(), nullptr, kContactTick));
    count(trace_draw_profile(false, n, s, g, TRACE_KIND_STEEP_CONTACTS, false, false, b.steep_contacts.data(), nullptr,
                             kSteepContactTick));
  }
  char label[64];
  std::snprintf(label, sizeof label, "Bkgd (radius = %d)", s->radius);
  count(trace_draw_profile(false, n, s, g, TRACE_KIND_BACKGROUND, false, false, b.background.data(), label, 0));
}

TraceState* density_trace_state(Gvrwin* window) {
  HandlerEntry* e = window ? window->mFindDrawHandler(&trace_draw_handler, nullptr) : nullptr;
  return e ? static_cast<TraceState*>(e->owner) : nullptr;
}

void density_trace_remove(Gvrwin* window) {
  TraceState* s = density_trace_state(window);
  if (!s) return;
  window->mRemoveDrawHandler(&trace_draw_handler, s);
  delete s;
}

namespace {

int trace_draw_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* s = entry ? static_cast<TraceState*>(entry->owner) : nullptr;
  if (!event || !s) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      // The trace is drawn while the current slot holds the item type it was made for; with
      // another type it is kept but not shown.
      if (s->window && s->window->mSlotItemType(SLOT_CURRENT) == s->item_type) {
        // The image under the boxes was just painted.
        s->plot_drawn = s->cursor_line_drawn = false;
        density_trace_draw(s, event->gc ? event->gc : s->window->gc, 1);
      }
      break;
    case PE_REMOVED: delete s; break;
    default: break;
  }
  return HANDLER_GO_ON;
}

int trace_drag(int phase, Gvrwin*, vgc* g, void* record, Crdloc* point) {
  auto* s = static_cast<TraceState*>(record);
  if (phase == 1 && point) {
    s->cursor = *point;
    density_trace_draw(s, g, 1);
  }
  return 0;
}

}  // namespace

int cmd_density_trace(CommandRecord* record) {
  std::unique_ptr<ImageToolSource> source = image_tool_source(record, true, false);
  if (!source) return -1;
  Gvrwin* window = record->window;
  vgc* g = window->gc;
  const Imgbox& range = g->view.visible_window;
  if (record->x < range.first.x || record->x > range.last.x) {
    fun_refuse(record, kCursorOutsideImage, nullptr);
    return -1;
  }
  TraceState* s = density_trace_state(window);
  // The state is reused, with its radius, while image and command stay the same. Otherwise the old
  // trace is taken away and a new one starts at kTraceRadiusStart.
  if (!s || s->scan != source->scan || s->gel_image != source->gel_image || s->command != record->code) {
    density_trace_remove(window);
    skel_expose_all(window);
    auto fresh = std::make_unique<TraceState>();
    fresh->scan = source->scan;
    fresh->gel_image = source->gel_image;
    fresh->command = record->code;
    fresh->window = window;
    fresh->item_type = window->mSlotItemType(SLOT_CURRENT);
    s = fresh.get();
    window->mAddDrawHandler(&trace_draw_handler, fresh.release(), 0);
    s->radius = kTraceRadiusStart;
  }
  Crdloc at = crd_pixel_to_real(Imgloc{record->x, record->y}, g->view.window);
  s->cursor = at;
  vgi_drag_world(window, g, &at, &trace_drag, s, 0, kTraceDragCursor);
  // The drag may have taken the window's trace away.
  if (density_trace_state(window) != s) return 0;
  s->cursor = at;
  density_trace_draw(s, g, 1);
  // A new background trace opens its radius panel once the drag is over:
  // opened during the drag, the panel would take the pointer's window away.
  if (s->command == DT_CMD_BKGD_TRACE && !s->panel) {
    // The panel keeps a reference to the state and the state owns the panel, so the panel ends
    // with the trace unless mOnCloseRequest lets it go first.
    s->panel = std::make_unique<TraceRadiusPanel>(*s);
    PlacementDesc place{};
    place_align_to(&place, window, ALIGN_LEFT | ALIGN_TOP);
    s->panel->mSetPlacement(&place);
    s->panel->mShow(PNL_OPEN_MODELESS);
  }
  return 0;
}

void density_traces_install() {
  // One function serves both commands; density_trace_draw tells them apart by the code stored in
  // the state.
  skel_add_command_handler({DT_CMD_VERTICAL_TRACE, &cmd_density_trace, 0});
  skel_add_command_handler({DT_CMD_BKGD_TRACE, &cmd_density_trace, 0});
}
