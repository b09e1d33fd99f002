// The value elements of panels: the slider that sets a value from 0 to 1 in
// steps, the gauge that shows a fraction as a shaded bar with tick labels
// and a unit text, and the progress meter, a small panel without a CPanel
// that shows a message, a gauge and buttons such as Stop while long work
// polls it.
#pragma once
#include <cstdint>
#include <string>

#include "window/panels/panel_desc.h"

class PanelBuilder;
struct vgc;

// Slider parts' idents inside the slider.
enum : int32_t { SLIDER_PART_BELOW = 1, SLIDER_PART_KNOB = 2, SLIDER_PART_ABOVE = 3 };
constexpr int SLIDER_TRACK_LENGTH = 120;
constexpr int SLIDER_KNOB_WIDTH = 10, SLIDER_KNOB_HEIGHT = 17, SLIDER_TRACK_HEIGHT = 7;
// The steps a slider keeps to; others become the default step.
constexpr float SLIDER_MIN_STEP = 0.0001f, SLIDER_MAX_STEP = 0.5f, SLIDER_DEFAULT_STEP = 0.01f;
// Pointer actions of slider_track_pointer: a press on the knob, a click on
// a track; any other is a drag.
enum : int { SLIDER_PRESS_KNOB = 0, SLIDER_CLICK_TRACK = 2, SLIDER_DRAG = 3 };

struct SliderRecord : PelTypeData {
  pel below;  // "PSL", the track below the value
  pel knob;   // "PSK"
  pel above;  // "PSR", the track above the value
  float value;
  float step;
  int16_t press_knob_left, press_x;
  uint8_t past_end;  // the last drag went past an end
  int16_t track_length;
};

// The slider's record, null for any other element.
SliderRecord* slider_record(const pel* e);
// Makes the record and its three parts (track length 0: the default).
SliderRecord* slider_create(pel* e, int track_length, float value, bool flat);
void slider_natural_size(pel* e);
void slider_layout(pel* e);
void panel_set_slider_step(pnl* p, int32_t ident, float step);
float panel_get_slider_value(const pnl* p, int32_t ident);
void panel_set_slider_value(pnl* p, int32_t ident, float value);
// Answers whether the value changed; redraws the slider when it has a
// graphics context.
bool slider_track_pointer(pnl* p, vgc* g, pel* part, int x, int action);

// The gauge record, also used as a gauge's description.
struct GaugeRecord : PelTypeData {
  int16_t bar_width = 0, bar_height = 0;
  std::string unit, tick_format;  // empty: none
  float minimum = 0, maximum = 0;
  int16_t ticks = 0;
  float fraction = 0;
  // The progress meter's values: a duration for the poll counters, a
  // second value taken from the description, the show delay (ms).
  int32_t duration = 0, second = 0, show_delay = 0;
  int32_t poll_interval = 5;
  // Layout results, in the element's coordinates (y up).
  int tick_area_width = 0, tick_label_height = 0, unit_width = 0, unit_height = 0;
  int natural_width = 0, natural_height = 0, inset = 0;
  int shown_bar_width = 0;
  Imgbox bar{};
  int tick_label_y = 0, tick_mark_y = 0, unit_x = 0, unit_y = 0;
  int32_t pressed_button = -1;
  uint64_t start_ms = 0;
  int32_t poll_counters[2] = {0, 0};
  int last_bar_end = -1;  // the right end of the last drawn bar, -1 none
};
// The gauge's record, null for any other element.
GaugeRecord* gauge_record(const pel* e);
// Makes the element's record as a copy of the description.
GaugeRecord* gauge_create(pel* e, const GaugeRecord& description);
void gauge_desc_init_percent(GaugeRecord* d);
void gauge_desc_init_bytes(GaugeRecord* d, double bytes);
void gauge_natural_size(pel* e, int inset);
void gauge_layout(pel* e);
// The bar never shrinks by less than a tenth unless forced; 0.995 and more
// shows full. Needs the panel's graphics context.
void gauge_set_fraction(pnl* p, bool forced, pel* e, float fraction);
void panel_set_gauge(pnl* p, int32_t ident, float fraction);
// The same after letting up to 10 waiting events through (unless the gauge
// takes no input).
void panel_set_gauge_by_ident(pnl* p, int32_t ident, float fraction);
void gauge_draw(pnl* p, vgc* g, pel* e);
// The right end of the filled part.
int gauge_bar_end(const GaugeRecord& r);
// False when the bar was left as it was.
bool gauge_draw_bar(vgc* g, pel* e, bool forced);

// The progress meter.
constexpr int32_t PROGRESS_METER_MESSAGE = 1, PROGRESS_METER_GAUGE = 1000, PROGRESS_METER_FIRST_BUTTON = 100;
pnl* progress_meter_open(const char* message, const GaugeRecord& description, const char* const* labels, int count,
                         const PlacementDesc* placement);
int progress_meter_callback(pnl* p, void* gauge);
// -1, or the index of the pressed button (the close box answers 0).
int progress_meter_update(pnl* p, float fraction);
void progress_meter_close(pnl* p);

// A slider or a gauge of one of the builder's gauge kinds (GAUGE_PLAIN ...)
// under the builder's element, with its record.
pel* panel_add_slider(PanelBuilder& builder, int32_t ident, int row_mode, int track_length, float value, bool flat);
pel* panel_add_gauge(PanelBuilder& builder, int32_t ident, int row_mode, int kind);

// Lets the window layer lay out, draw and hit the toolkit's sliders and
// gauges; runs at start-up (and in tests that show them).
void slider_gauge_install_hooks();
