/*
 * Keeps the state of value elements in records hung on their panel elements, and turns pointer
 * moves and fractions into positions on the screen. Sizes are measured first, then layout stores
 * rectangles in the record, and drawing and hit testing read only those stored rectangles, so a
 * changed value needs a new layout before it shows. The window layer reaches this code through the
 * hooks set at the end. A progress meter is a panel built around a gauge: its callback leaves a
 * pressed button in the gauge's record and a flag on the panel, and the next update call collects
 * both.
 */
#include "panels/sliders_gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/panel_builder.h"
#include "platform/message_queue.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/element_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_polling.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"

namespace {

// Slider looks: border styles, the tracks' frames that leave out the line
// towards the knob, the colour tags, and the flat tracks' style flag.
constexpr uint16_t kSliderTrackBorderStyle = 4, kSliderKnobBorderStyle = 2;
constexpr int16_t kSliderKnobBorder = 2;
constexpr int16_t kSliderBelowFrame = 2, kSliderAboveFrame = 1;
constexpr int kSliderTrackTag = 240, kSliderDisabledTag = 245;
constexpr uint32_t kSliderFlatStyle = 0x4000;
// One more than the knob's height of 17, the tallest part.
constexpr int kSliderNaturalHeight = 18;
// The knob's last position lies this far left of the upper track's right.
constexpr int kSliderKnobReach = SLIDER_KNOB_WIDTH - 1;

// Gauge layout: tick marks, the space below the bar, the bar's ends.
constexpr int kGaugeTickMarks = 5, kGaugeUnitGap = 2, kGaugeBarEnd = 4, kGaugeRedrawReach = 6;
// In order: the smallest move of the bar's end, in pixels, that is worth a redraw, the extra width
// that layout ignores, and the filled columns between two white ones.
constexpr int kGaugeMinMove = 2, kGaugeWiderSlack = 2, kGaugeSegment = 7;
constexpr float kGaugeShrinkFloor = 0.9f, kGaugeFull = 0.995f;
// The bar's rows from the bottom up; the automatic word for further rows.
constexpr uint32_t kGaugeRows[] = {0x8CC89800, 0x82BC8F00, 0x76AE8300, 0x6AA67600,
                                   0x98D4A400, 0x98D4A400, 0x8EB39500};
// gauge_colour takes this word as "use the colour passed along" and not as a colour of its own.
constexpr uint32_t kGaugeAutomatic = 0xFFFFFFFF;
constexpr uint32_t kGaugeWhite = 0xFFFFFF00, kGaugeBevelLight = 0xEFEFEF00, kGaugeBevelDark = 0xBEBEBE00;

// Progress meter looks.
constexpr int kMeterMessageFont = 25, kMeterTopMargin = 15, kMeterPollEvents = 10;
constexpr uint8_t kMeterMessageAlign = 17;
constexpr int kMeterPressedBackground = 205, kMeterPressedText = 202;
constexpr int kMeterNormalBackground = 239, kMeterNormalText = 201;
constexpr int32_t kMeterButtonEvent = 2, kMeterCloseEvent = 13;

// Null until the panel has a window. The gauge setters then do nothing, while a slider still
// changes its value and layout.
vgc* slider_gc(pnl* p) { return p && p->window ? p->window->gc : nullptr; }

// Goes to the nearest multiple of the step: 0.256 with step 0.01 gives floor(25.6 + 0.5) = 26
// steps, so 0.26.
float slider_round(float value, float step) { return std::floor(value / step + 0.5f) * step; }

// Steps of zero or less also become the default here, which keeps slider_round from dividing by
// zero.
float slider_fix_step(float step) {
  return step < SLIDER_MIN_STEP || step > SLIDER_MAX_STEP ? SLIDER_DEFAULT_STEP : step;
}

// The link back to the slider is what lets slider_track_pointer, which is handed only a part, find
// the record to change.
void slider_init_part(pel* part, pel* slider, int32_t kind, const char* tag, int32_t ident) {
  pel::mInit(part, kind, tag, ident);
  part->parent = slider;
  part->linked = slider;
  part->state = PEL_TAKES_INPUT;
  part->mSetDisabledColor(kSliderDisabledTag);
  for (uint8_t& m : part->margin) m = 0;
}

void slider_init_track(pel* track, pel* slider, int32_t kind, const char* tag, int32_t ident, int16_t frame,
                       int length, bool flat) {
  slider_init_part(track, slider, kind, tag, ident);
  track->border_style = kSliderTrackBorderStyle;
  track->border = 1;
  track->style = frame;
  if (flat) track->extra_flags |= kSliderFlatStyle;
  track->mSetBackgroundColor(kSliderTrackTag);
  track->width = length;
  track->height = SLIDER_TRACK_HEIGHT;
}

// Null for a missing ident and for an element of another kind, so callers may use slider_record on
// the result without checking it again.
pel* slider_find(const pnl* p, int32_t ident) {
  pel* e = p ? pnl_find(p, ident) : nullptr;
  return e && slider_record(e) ? e : nullptr;
}

// Paints the background over the whole element first, then the parts on top, each with its own
// border. The caller has already made sure that the element has a slider record.
void slider_draw(pnl* p, vgc* g, pel* e) {
  SliderRecord* r = slider_record(e);
  vgi_set_color_spec(g, e->color[PEL_COLOR_BACKGROUND]);
  vgi_fill_rect_r(g, e->rect);
  for (pel* part : {&r->below, &r->above, &r->knob}) {
    // A track with no length has its right edge one left of its left edge: the lower one at value
    // 0, the upper one at value 1.
    if (part->rect.last.x < part->rect.first.x) continue;
    // The disabled state is read from the slider itself, since the parts' own state is not kept in
    // step with it.
    bool disabled = (e->state & PEL_DISABLED) != 0;
    vgi_set_color_spec(g, part->color[disabled ? PEL_COLOR_DISABLED : PEL_COLOR_BACKGROUND]);
    vgi_fill_rect_r(g, part->rect);
    pel_draw_border(p, g, part, part->rect);
  }
}

// Only x decides, so a press above or below the thin track still counts as one on it. An element
// without a slider record answers itself.
pel* slider_hit(pnl*, pel* e, int x, int) {
  SliderRecord* r = slider_record(e);
  if (!r) return e;
  if (x >= r->knob.rect.first.x && x <= r->knob.rect.last.x) return &r->knob;
  return x < r->knob.rect.first.x ? &r->below : &r->above;
}

// The window layer's part phases: a press on the knob or a track, a drag,
// a release (which changes nothing more).
int slider_track_hook(pnl* p, pel* part, const PanelEvent* e, int phase) {
  constexpr int kPhasePress = 0, kPhaseDrag = 2;
  int action = SLIDER_DRAG;
  // A press on a track moves the value at once, and a drag that began there is ignored below; only
  // the knob follows the pointer.
  if (phase == kPhasePress) action = part->kind == PEL_SLIDER_KNOB ? SLIDER_PRESS_KNOB : SLIDER_CLICK_TRACK;
  else if (phase != kPhaseDrag || part->kind != PEL_SLIDER_KNOB) return 0;
  // A press on the knob answers 0 as well, because it only notes where the drag starts.
  return slider_track_pointer(p, slider_gc(p), part, e->x, action) ? 1 : 0;
}

// Adds up the natural size from the bar outwards. It reads shown_bar_width and inset, so both must
// be set before the call. With a bar 13 high and a font 12 high, labels add 12 + 5 and the unit 12
// + 2, giving 44 before the inset.
void gauge_measure(GaugeRecord* r, int font) {
  int w = r->shown_bar_width, h = r->bar_height;
  r->tick_label_height = r->tick_area_width = 0;
  if (!r->tick_format.empty() && r->ticks > 0) {
    r->tick_label_height = gfx_font_height(font);
    char low[64], high[64];
    std::snprintf(low, sizeof low, r->tick_format.c_str(), static_cast<double>(r->minimum));
    std::snprintf(high, sizeof high, r->tick_format.c_str(), static_cast<double>(r->maximum));
    // The wider of the two end labels counts, since either the minimum or the maximum may have the
    // longer text.
    int half = static_cast<int>(std::max(gfx_text_width(font, low), gfx_text_width(font, high)) / 2);
    w += half;
    r->tick_area_width = w;
    h += r->tick_label_height + kGaugeTickMarks;
  }
  r->unit_width = r->unit_height = 0;
  if (!r->unit.empty()) {
    r->unit_width = static_cast<int>(gfx_text_width(font, r->unit.c_str()));
    r->unit_height = gfx_font_height(font);
    h += r->unit_height + kGaugeUnitGap;
    w = std::max(w, r->unit_width);
  }
  r->natural_width = w + 2 * r->inset;
  r->natural_height = h + 2 * r->inset;
}

// The colour sits in the upper three bytes, so the shift drops the lowest: 0x8CC89800 is passed on
// as 0x8CC898.
void gauge_colour(vgc* g, uint32_t word, const ColorSpec& automatic) {
  if (word == kGaugeAutomatic) vgi_set_color_spec(g, automatic);
  else vgi_set_color_spec(g, ColorSpec::mFromRgb(word >> 8));
}

// One hook serves both kinds of element. The record lookups answer null for a foreign kind, so at
// most one branch runs and other elements are left alone.
void value_natural_size_hook(pnl*, pel* e) {
  if (slider_record(e)) slider_natural_size(e);
  else if (gauge_record(e)) gauge_natural_size(e, pel_inset(e));
}

void value_place_hook(pnl*, pel* e) {
  if (slider_record(e)) slider_layout(e);
  else if (gauge_record(e)) gauge_layout(e);
}

void value_draw_hook(pnl* p, vgc* g, pel* e, bool) {
  if (slider_record(e)) slider_draw(p, g, e);
  else if (gauge_record(e)) gauge_draw(p, g, e);
}

pel* meter_gauge(pnl* p) {
  pel* e = p ? pnl_find(p, PROGRESS_METER_GAUGE) : nullptr;
  return e && gauge_record(e) ? e : nullptr;
}

void meter_button_look(pnl* p, int32_t ident, int background, int text) {
  pel* b = pnl_find(p, ident);
  // The close box is reported as the first button, which a meter without buttons does not have.
  if (!b) return;
  b->mSetBackgroundColor(background);
  b->mSetTextColor(text);
  panel_redraw_pel(p, b);
}

}  // namespace

// Slider.

SliderRecord* slider_record(const pel* e) {
  // The kind and the record's real type must both fit. The cast also answers null when the element
  // has no type data.
  return e && e->kind == PEL_SLIDER ? dynamic_cast<SliderRecord*>(e->type_data) : nullptr;
}

SliderRecord* slider_create(pel* e, int track_length, float value, bool flat) {
  if (!e) return nullptr;
  // The empty parentheses matter: they zero the fields that have no initial value of their own,
  // such as past_end and press_x.
  auto* r = new SliderRecord();
  // The element owns its record, so the previous one goes here. Pointers to the old record or to
  // its parts are dead afterwards.
  delete e->type_data;
  e->type_data = r;
  r->track_length = static_cast<int16_t>(track_length > 0 ? track_length : SLIDER_TRACK_LENGTH);
  slider_init_track(&r->below, e, PEL_SLIDER_BELOW, "PSL", SLIDER_PART_BELOW, kSliderBelowFrame, r->track_length,
                    flat);
  slider_init_part(&r->knob, e, PEL_SLIDER_KNOB, "PSK", SLIDER_PART_KNOB);
  r->knob.border = kSliderKnobBorder;
  r->knob.border_style = kSliderKnobBorderStyle;
  r->knob.width = SLIDER_KNOB_WIDTH;
  r->knob.height = SLIDER_KNOB_HEIGHT;
  slider_init_track(&r->above, e, PEL_SLIDER_ABOVE, "PSR", SLIDER_PART_ABOVE, kSliderAboveFrame, r->track_length,
                    flat);
  // Anything outside 0 to 1 starts in the middle; NaN fails both comparisons and lands there too.
  r->value = value >= 0.0f && value <= 1.0f ? value : 0.5f;
  r->step = SLIDER_DEFAULT_STEP;
  r->value = slider_round(r->value, r->step);
  // The parts live inside the record, so these pointers hold only as long as the record does.
  e->parts[0] = &r->below;
  e->parts[1] = &r->knob;
  e->parts[2] = &r->above;
  return r;
}

void slider_natural_size(pel* e) {
  SliderRecord* r = slider_record(e);
  int i = pel_inset(e);
  e->width = 2 * i + (r ? r->track_length : SLIDER_TRACK_LENGTH);
  e->height = 2 * i + kSliderNaturalHeight;
}

// Splits the inner width into track, knob and track without gaps. For x from 0 to 119, no inset
// and value 0.5, the knob has 110 pixels of travel and starts at 55: the lower track takes 0 to
// 54, the knob 55 to 64, the upper track 65 to 119.
void slider_layout(pel* e) {
  SliderRecord* r = slider_record(e);
  if (!r) return;
  int i = pel_inset(e);
  int left = e->rect.first.x + i, right = e->rect.last.x - i;
  // An element narrower than the knob gives no travel instead of a negative one, so the knob stays
  // at the left.
  int inner = std::max(0, right - left + 1 - SLIDER_KNOB_WIDTH);
  int middle = (e->rect.first.y + e->rect.last.y) / 2;
  int knob_left = left + static_cast<int>(std::floor(r->value * static_cast<float>(inner)));
  int track_bottom = middle - SLIDER_TRACK_HEIGHT / 2, knob_bottom = middle - SLIDER_KNOB_HEIGHT / 2;
  r->below.rect = {{left, track_bottom}, {knob_left - 1, track_bottom + SLIDER_TRACK_HEIGHT - 1}};
  r->knob.rect = {{knob_left, knob_bottom}, {knob_left + SLIDER_KNOB_WIDTH - 1, knob_bottom + SLIDER_KNOB_HEIGHT - 1}};
  r->above.rect = {{knob_left + SLIDER_KNOB_WIDTH, track_bottom}, {right, track_bottom + SLIDER_TRACK_HEIGHT - 1}};
}

void panel_set_slider_step(pnl* p, int32_t ident, float step) {
  // Stored as given. An unusable step is replaced only when a value is set or the pointer moves
  // the slider.
  if (pel* e = slider_find(p, ident)) slider_record(e)->step = step;
}

// A missing slider answers 0 too, so the result alone does not tell it from a slider at its lower
// end.
float panel_get_slider_value(const pnl* p, int32_t ident) {
  pel* e = slider_find(p, ident);
  return e ? slider_record(e)->value : 0.0f;
}

void panel_set_slider_value(pnl* p, int32_t ident, float value) {
  pel* e = slider_find(p, ident);
  if (!e) return;
  SliderRecord* r = slider_record(e);
  // A value out of range, or NaN, leaves the old value in place, but the slider is still laid out
  // and redrawn.
  if (value >= 0.0f && value <= 1.0f) {
    r->step = slider_fix_step(r->step);
    r->value = slider_round(value, r->step);
  }
  slider_layout(e);
  panel_redraw_pel(p, e);
}

// Works on the rectangles of the last layout, changes the value, then lays the slider out again.
// Without a graphics context the value and the layout still change and only the drawing is left
// out.
bool slider_track_pointer(pnl* p, vgc* g, pel* part, int x, int action) {
  pel* e = part ? part->linked : nullptr;
  SliderRecord* r = slider_record(e);
  if (!r) return false;
  bool changed = false;
  if (action == SLIDER_PRESS_KNOB) {
    // Keeping both the knob's place and the pointer's lets the drag preserve the spot where the
    // knob was grabbed, so it does not jump under the pointer.
    r->press_knob_left = static_cast<int16_t>(r->knob.rect.first.x);
    r->press_x = static_cast<int16_t>(x);
    return false;
  }
  float step = slider_fix_step(r->step);
  if (action == SLIDER_CLICK_TRACK) {
    // At an end already reached nothing changes and nothing is reported. The last step is cut
    // short: 0.05 less a step of 0.1 gives 0.
    if (part->kind == PEL_SLIDER_BELOW && r->value > 0.0f) {
      r->value = std::max(0.0f, r->value - step);
      changed = true;
    } else if (part->kind == PEL_SLIDER_ABOVE && r->value < 1.0f) {
      r->value = std::min(1.0f, r->value + step);
      changed = true;
    }
    r->past_end = 0;
  } else {
    // The lower track's left and the upper track's right do not depend on the value, so they mark
    // the ends wherever the knob stands.
    int track_left = r->below.rect.first.x;
    int last = r->above.rect.last.x - kSliderKnobReach;
    // Pressed at 60 with the knob at 55, then dragged to 80, the knob is wanted at 75.
    int left = r->press_knob_left + (x - r->press_x);
    // A track too short for the knob to move has only its two ends.
    bool too_short = last <= track_left;
    if (too_short || left < track_left || left > last) {
      float end = (too_short ? left >= track_left : left > last) ? 1.0f : 0.0f;
      // Reported once per excursion past an end, and whenever the end reached changes.
      changed = !r->past_end || end != r->value;
      r->value = end;
      r->past_end = 1;
    } else {
      // The divisor is above zero here, because a track too short took the other branch. With the
      // track starting at 0 and the last position 110, a knob at 75 gives 0.68 after rounding to
      // hundredths.
      float v = static_cast<float>(left - track_left) / static_cast<float>(last - track_left);
      // The clamp is needed because rounding can pass 1 when the step does not divide it: 1.0 with
      // step 0.35 rounds to 1.05.
      r->value = std::clamp(slider_round(v, step), 0.0f, 1.0f);
      // Clearing the mark lets the next move past an end be reported again.
      r->past_end = 0;
      changed = true;
    }
  }
  if (g) {
    // Wipes the knob at its old place, so it has to come before slider_layout overwrites the
    // rectangle.
    vgi_set_color_spec(g, e->color[PEL_COLOR_BACKGROUND]);
    vgi_fill_rect_r(g, r->knob.rect);
  }
  slider_layout(e);
  if (g) panel_redraw_pel(p, e);
  return changed;
}

// Gauge.

GaugeRecord* gauge_record(const pel* e) {
  return e && e->kind == PEL_GAUGE ? dynamic_cast<GaugeRecord*>(e->type_data) : nullptr;
}

GaugeRecord* gauge_create(pel* e, const GaugeRecord& description) {
  if (!e) return nullptr;
  // Copied before the old record is deleted, so the description may even be the element's own
  // current record.
  auto* r = new GaugeRecord(description);
  delete e->type_data;
  e->type_data = r;
  r->fraction = std::clamp(r->fraction, 0.0f, 1.0f);
  r->shown_bar_width = r->bar_width;
  r->last_bar_end = -1;
  return r;
}

void gauge_desc_init_percent(GaugeRecord* d) {
  d->unit = "% completed";
  d->tick_format = "%.0f";
  d->minimum = 0;
  d->maximum = 100;
  // Four intervals, so five labels: 0, 25, 50, 75, and 100 for the maximum.
  d->ticks = 4;
  d->fraction = 0;
  d->bar_width = 150;
  d->bar_height = 13;
}

// Picks the unit by size and scales the maximum to it: 2,500,000 gives 2.5 with "Mb transferred".
// The limits themselves belong to the smaller unit, so exactly 1,000,000 shows as 1000 kb. The
// bar's size is not touched.
void gauge_desc_init_bytes(GaugeRecord* d, double bytes) {
  constexpr double kMega = 1000000, kKilo = 1000;
  if (bytes > kMega) {
    d->unit = "Mb transferred";
    d->maximum = static_cast<float>(bytes * 1e-6);
  } else if (bytes > kKilo) {
    d->unit = "kb transferred";
    d->maximum = static_cast<float>(bytes * 0.001);
  } else {
    d->unit = "bytes transferred";
    d->maximum = static_cast<float>(bytes);
  }
  d->tick_format = "%.2f";
  d->minimum = 0;
  d->ticks = 4;
  d->fraction = 0;
}

void gauge_natural_size(pel* e, int inset) {
  GaugeRecord* r = gauge_record(e);
  if (!r) return;
  r->inset = inset;
  // Drops any widening from an earlier layout, which would otherwise be counted into the natural
  // size.
  r->shown_bar_width = r->bar_width;
  gauge_measure(r, pel::mGetFont(e));
  e->width = r->natural_width;
  e->height = r->natural_height;
}

// Expects the natural width that gauge_natural_size measured with the plain bar, since widening is
// reckoned from it.
void gauge_layout(pel* e) {
  GaugeRecord* r = gauge_record(e);
  if (!r) return;
  int placed = e->rect.last.x - e->rect.first.x + 1;
  if (placed > r->natural_width + kGaugeWiderSlack) {
    // The bar takes all the extra width: a natural width of 180 placed in 220 turns a bar of 150
    // into 190. Measuring again makes the natural width 220, so a second layout in the same place
    // changes nothing.
    r->shown_bar_width = static_cast<int16_t>(r->bar_width + placed - r->natural_width);
    gauge_measure(r, pel::mGetFont(e));
  }
  int centre = (e->rect.first.x + e->rect.last.x + 1) / 2;
  int y = e->rect.last.y - r->inset;  // from the top down
  // With the top at 50, no inset, labels 12 high and a bar of 13, the labels start at 39, the
  // marks at 38, and the bar covers 21 to 33.
  if (r->tick_label_height > 0) {
    r->tick_label_y = y - r->tick_label_height + 1;
    y -= r->tick_label_height;
    r->tick_mark_y = y;
    y -= kGaugeTickMarks;
  }
  int bar_left = centre - r->shown_bar_width / 2;
  r->bar = {{bar_left, y - r->bar_height + 1}, {bar_left + r->shown_bar_width - 1, y}};
  y -= r->bar_height + kGaugeUnitGap;
  r->unit_x = centre - r->unit_width / 2;
  r->unit_y = y - r->unit_height + 1;
  // The bar may have moved, so the end noted for the old place must not hold back the next redraw.
  r->last_bar_end = -1;
}

// For a bar from 0 to 149 the span is 141, so half full ends at 4 + 71 = 75. Zero gives 4 and full
// gives 145, the two inner edges that gauge_draw fills between.
int gauge_bar_end(const GaugeRecord& r) {
  float f = std::clamp(r.fraction, 0.0f, 1.0f);
  int span = r.bar.last.x - r.bar.first.x - 2 * kGaugeBarEnd;
  return r.bar.first.x + kGaugeBarEnd + static_cast<int>(std::lround(f * static_cast<float>(std::max(0, span))));
}

void gauge_set_fraction(pnl* p, bool forced, pel* e, float fraction) {
  GaugeRecord* r = gauge_record(e);
  vgc* g = slider_gc(p);
  if (!r || !g) return;
  if (!(fraction >= 0.0f)) fraction = 0.0f;  // NaN too
  fraction = std::min(fraction, 1.0f);
  float old = r->fraction;
  // Hides small steps back: from 0.5, a new 0.46 is held at 0.5, while 0.44 is let through. A held
  // fraction equals the old one and returns two lines on.
  if (!forced && fraction > kGaugeShrinkFloor * old && fraction <= old) fraction = old;
  if (fraction > kGaugeFull) fraction = 1.0f;
  if (!forced && fraction == old) return;
  // Stored even while the gauge is hidden or disabled, so that a later full draw shows the current
  // value.
  r->fraction = fraction;
  if (pel_is_visible(e) && !(e->state & PEL_DISABLED) && gauge_draw_bar(g, e, forced)) panel_redraw_pel(p, e);
}

void panel_set_gauge(pnl* p, int32_t ident, float fraction) {
  pel* e = p ? pnl_find(p, ident) : nullptr;
  if (slider_gc(p) && gauge_record(e)) gauge_set_fraction(p, false, e, fraction);
}

// Looks the gauge up before and after polling, because event handlers may close the panel or
// replace the element in between.
void panel_set_gauge_by_ident(pnl* p, int32_t ident, float fraction) {
  pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!slider_gc(p) || !gauge_record(e)) return;
  if (!(e->state & PEL_NO_INPUT)) skel_poll_events(kMeterPollEvents, 0);
  // The polled events may have closed the panel.
  if (!panel_is_live(p) || pnl_find(p, ident) != e) return;
  gauge_set_fraction(p, false, e, fraction);
}

// Paints nothing itself: it decides whether a redraw is worth it and notes the new end. The
// painting is done by gauge_draw.
bool gauge_draw_bar(vgc* g, pel* e, bool forced) {
  GaugeRecord* r = gauge_record(e);
  if (!r || !g) return false;
  int end = gauge_bar_end(*r);
  // Moves under 2 pixels are skipped, except near the right end, where the finish has to show
  // exactly. A skipped move leaves the noted end alone, so small steps add up: from 75, 76 is
  // skipped and 77 is drawn.
  if (!forced && r->last_bar_end >= 0 && end < r->bar.last.x - kGaugeRedrawReach &&
      std::abs(end - r->last_bar_end) < kGaugeMinMove)
    return false;
  r->last_bar_end = end;
  return true;
}

void gauge_draw(pnl* /*p*/, vgc* g, pel* e) {
  GaugeRecord* r = gauge_record(e);
  if (!r || !g) return;
  vgi_set_color_spec(g, e->color[PEL_COLOR_BACKGROUND]);
  vgi_fill_rect_r(g, e->rect);
  int font = pel::mGetFont(e);
  vgi_set_font(g, font, 0, 0);
  vgi_set_color_spec(g, e->color[PEL_COLOR_TEXT]);
  const Imgbox& b = r->bar;
  if (!r->tick_format.empty() && r->ticks > 0) {
    float span = r->maximum - r->minimum;
    int width = b.last.x - b.first.x;
    char label[64];
    std::snprintf(label, sizeof label, r->tick_format.c_str(), static_cast<double>(r->maximum));
    int max_w = vgi_text_width(g, label);
    // The maximum's label is drawn first and its left edge kept, so the labels in the loop give
    // way to it.
    int max_left = b.last.x - max_w / 2;
    int baseline = r->tick_label_y + r->tick_label_height / 4;
    vgi_text(g, max_left, baseline, label);
    vgi_line(g, b.last.x, r->tick_mark_y, b.last.x, r->tick_mark_y - kGaugeTickMarks);
    // Far enough left that no earlier label holds back the first one.
    int previous_right = b.first.x - 1000;
    for (int t = 0; t < r->ticks; ++t) {
      float value = r->minimum + span * static_cast<float>(t) / static_cast<float>(r->ticks);
      // Multiplying before dividing keeps rounding errors from adding up: a width of 149 with 4
      // ticks puts marks at 0, 37, 74 and 111.
      int x = b.first.x + width * t / r->ticks;
      vgi_line(g, x, r->tick_mark_y, x, r->tick_mark_y - kGaugeTickMarks);
      std::snprintf(label, sizeof label, r->tick_format.c_str(), static_cast<double>(value));
      int w = vgi_text_width(g, label);
      int left = x - w / 2;
      // A label that would run into its neighbour or the maximum's is left out.
      if (left <= previous_right || left + w >= max_left) continue;
      vgi_text(g, left, baseline, label);
      previous_right = left + w;
    }
  }
  // The trough, with grey bevel lines.
  gauge_colour(g, kGaugeBevelDark, e->color[PEL_COLOR_FRAME]);
  // Since y runs upwards, last.y is the top edge: dark lines at the top and left, white ones at
  // the bottom and right.
  vgi_line(g, b.first.x, b.last.y, b.last.x + 1, b.last.y);
  vgi_line(g, b.first.x, b.first.y, b.first.x, b.last.y);
  gauge_colour(g, kGaugeBevelLight, e->color[PEL_COLOR_FRAME]);
  vgi_line(g, b.first.x + 1, b.last.y - 1, b.last.x, b.last.y - 1);
  gauge_colour(g, kGaugeWhite, e->color[PEL_COLOR_FRAME]);
  vgi_line(g, b.first.x, b.first.y, b.last.x + 1, b.first.y);
  vgi_line(g, b.last.x, b.first.y, b.last.x, b.last.y);
  if (pel_is_visible(e) && !(e->state & PEL_DISABLED)) {
    // Called only to note the end being drawn, so that later small moves are measured from it;
    // forced, it does not refuse.
    gauge_draw_bar(g, e, true);
    int end = gauge_bar_end(*r);
    int left = b.first.x + kGaugeBarEnd, right = b.last.x - kGaugeBarEnd;
    // A bar 13 high leaves rows 3 to 9 inside, exactly the seven colours of kGaugeRows. A taller
    // bar uses the automatic colour for the rest.
    int bottom = b.first.y + 3, top = b.last.y - 3;
    gauge_colour(g, kGaugeWhite, e->color[PEL_COLOR_BACKGROUND]);
    if (end < right) vgi_fill_rect(g, end, bottom, right, top);
    for (int y = bottom, row = 0; y <= top; ++y, ++row) {
      constexpr int kRows = static_cast<int>(sizeof kGaugeRows / sizeof kGaugeRows[0]);
      gauge_colour(g, row < kRows ? kGaugeRows[row] : kGaugeAutomatic, e->color[PEL_COLOR_FRAME]);
      if (end > left) vgi_line(g, left, y, end, y);
    }
    // A white column after every 7 filled ones shows the segments.
    gauge_colour(g, kGaugeWhite, e->color[PEL_COLOR_BACKGROUND]);
    // With the left edge at 4 the white columns fall at 11, 19 and 27, each after seven filled
    // ones.
    for (int x = left + kGaugeSegment; x < end; x += kGaugeSegment + 1) vgi_line(g, x, bottom, x, top + 1);
  }
  if (!r->unit.empty()) {
    vgi_set_color_spec(g, e->color[PEL_COLOR_TEXT]);
    vgi_text(g, r->unit_x, r->unit_y + r->unit_height / 4, r->unit.c_str());
  }
}

// Progress meter.

pnl* progress_meter_open(const char* message, const GaugeRecord& description, const char* const* labels, int count,
                         const PlacementDesc* placement) {
  // Builds the message, the gauge and the buttons in rows 0, 1 and 2. Null means that the panel
  // could not be made or opened.
  pnl* p = panel_create();
  if (!p) return nullptr;
  pel* text = p->mAddLabel(p->root, PROGRESS_METER_MESSAGE, message ? message : "");
  text->row = 0;
  text->align[0] = text->align[1] = kMeterMessageAlign;
  text->font = kMeterMessageFont;
  pel* gauge = p->mAddGauge(p->root, PROGRESS_METER_GAUGE, "", "", 0, 0, 0, 0.0f, 0, 0);
  gauge->row = 1;
  gauge->margin[2] = kMeterTopMargin;
  // The record belongs to the gauge element. The callback gets this same pointer, so the record
  // must not be replaced while the meter is in use.
  GaugeRecord* r = gauge_create(gauge, description);
  if (r->show_delay > 0) {
    r->start_ms = plat::tickCount();
    r->poll_counters[0] = r->poll_counters[1] = r->duration / 20 + 1;
    if (r->poll_interval <= 0) r->poll_interval = 5;
  }
  // Button idents count up from 100, which is how the update turns an ident back into an index.
  // The gauge has ident 1000, so 900 buttons are the most that fit below it.
  for (int i = 0; labels && i < count; ++i) {
    pel* b = p->mAddPushButton(p->root, PROGRESS_METER_FIRST_BUTTON + i, labels[i] ? labels[i] : "");
    b->row = 2;
    b->margin[2] = kMeterTopMargin;
  }
  // Without buttons there is no press to wait for, and this flag makes the update calls skip
  // polling.
  if (count <= 0) gauge->state |= PEL_NO_INPUT;
  p->mAdoptOrphans();
  panel_collect_commands(p);
  PlacementPanel set{};
  panel_set_placement(&set, placement);
  p->placement = set.placement;
  // A delayed meter is returned without a window; progress_meter_update opens it once the delay
  // has passed, so short work never shows it.
  if (r->show_delay > 0) return p;
  if (panel_open(p, progress_meter_callback, r, PNL_OPEN_PLAIN) != 0) {
    panel_close(p);
    return nullptr;
  }
  panel_settle(p);
  return p;
}

// Runs while events are handled and only notes the press. The result reaches the caller through
// the flag that progress_meter_update reads and clears.
int progress_meter_callback(pnl* p, void* gauge) {
  auto* r = static_cast<GaugeRecord*>(gauge);
  if (!p || !r) return 0;
  const ControlEvent& c = p->frames[0];
  if (c.kind == kMeterButtonEvent) {
    r->pressed_button = c.ident;
    p->state_a |= PNL_A_PROGRESS_INPUT;
    meter_button_look(p, c.ident, kMeterPressedBackground, kMeterPressedText);
  } else if (c.kind == kMeterCloseEvent) {
    r->pressed_button = PROGRESS_METER_FIRST_BUTTON;
    p->state_a |= PNL_A_PROGRESS_INPUT;
  }
  return 0;
}

int progress_meter_update(pnl* p, float fraction) {
  pel* e = meter_gauge(p);
  if (!e) return -1;
  GaugeRecord* r = gauge_record(e);
  if (!p->window) {
    // Until the delay is over the fraction is dropped, not stored; the first call after it opens
    // the panel with its own fraction.
    if (r->show_delay <= 0 || plat::tickCount() < r->start_ms + static_cast<uint64_t>(r->show_delay)) return -1;
    if (panel_open(p, progress_meter_callback, r, PNL_OPEN_PLAIN) != 0) return -1;
    gauge_set_fraction(p, true, e, fraction);
  }
  if (!(e->state & PEL_NO_INPUT)) skel_poll_events(kMeterPollEvents, 0);
  // Polling may have closed the panel, so it must be known to be live before anything in it is
  // touched.
  if (!panel_is_live(p) || meter_gauge(p) != e) return -1;
  gauge_set_fraction(p, false, e, fraction);
  if (!(p->state_a & PNL_A_PROGRESS_INPUT)) return -1;
  // Cleared before returning, so each press is answered once; then the button gets its normal look
  // back.
  p->state_a &= ~PNL_A_PROGRESS_INPUT;
  meter_button_look(p, r->pressed_button, kMeterNormalBackground, kMeterNormalText);
  return r->pressed_button - PROGRESS_METER_FIRST_BUTTON;
}

void progress_meter_close(pnl* p) {
  // The panel may already be gone through an event, and then there is nothing left to close.
  if (p && panel_is_live(p)) panel_close(p);
}

pel* panel_add_slider(PanelBuilder& builder, int32_t ident, int row_mode, int track_length, float value, bool flat) {
  pnl* p = builder.mRecord();
  pel* e = p ? p->mAddSlider(builder.mElement(), ident, track_length, 0, flat) : nullptr;
  if (!e) return nullptr;
  builder.mPlaceInRow(e, row_mode);
  slider_create(e, track_length, value, flat);
  return e;
}

pel* panel_add_gauge(PanelBuilder& builder, int32_t ident, int row_mode, int kind) {
  // These sizes serve only to select the unit: 2e6 gives megabytes and 2e3 kilobytes, both with a
  // maximum of 2, and 100 stays in bytes.
  constexpr double kMegabytes = 2e6, kKilobytes = 2e3, kBytes = 100;
  constexpr int16_t kPlainWidth = 150, kPlainHeight = 13;
  pnl* p = builder.mRecord();
  pel* e = p ? p->mAddGauge(builder.mElement(), ident, "", "", 0, 0, 0, 0.0f, 0, 0) : nullptr;
  if (!e) return nullptr;
  builder.mPlaceInRow(e, row_mode);
  GaugeRecord d;
  switch (kind) {
    case GAUGE_MEGABYTES: gauge_desc_init_bytes(&d, kMegabytes); break;
    case GAUGE_KILOBYTES: gauge_desc_init_bytes(&d, kKilobytes); break;
    case GAUGE_BYTES: gauge_desc_init_bytes(&d, kBytes); break;
    case GAUGE_PERCENT: gauge_desc_init_percent(&d); break;
    // Other kinds keep an empty description: a bar without ticks, labels or unit.
    default: break;
  }
  // The byte kinds leave the bar's size to the caller; a bar needs one.
  if (d.bar_width == 0) d.bar_width = kPlainWidth, d.bar_height = kPlainHeight;
  gauge_create(e, d);
  return e;
}

// Plain assignments, so running it again changes nothing, but they replace whatever these hooks
// held before.
void slider_gauge_install_hooks() {
  PanelPartHooks& hooks = panel_part_hooks();
  hooks.slider_track = slider_track_hook;
  hooks.value_natural_size = value_natural_size_hook;
  hooks.value_place = value_place_hook;
  hooks.value_draw = value_draw_hook;
  hooks.value_hit = slider_hit;
}
