// The density trace tools of image windows: "Plot Vertical Trace" plots the
// density of the image column under the pointer beside the column while
// the mouse moves, "Plot Bkgd Trace" adds the rolling-disk background of the
// smoothed trace, with a small panel to tune the disk's radius. The checks of
// the window and image, the erasing of plot boxes and the labelled curves
// are shared with the cross-section plot (cross_section_plot.h).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "window/windows/placement.h"

class GelImage;
class Gvrwin;
class ImageAccess;
class ScanImage;
struct CommandRecord;
struct vgc;

enum : int32_t {
  DT_CMD_VERTICAL_TRACE = 2137,  // "Plot Vertical Trace"
  DT_CMD_BKGD_TRACE = 2138,      // "Plot Bkgd Trace"
};

// The radius of the background disk: its start and range, and the steps of
// the panel's buttons.
constexpr int32_t kTraceRadiusStart = 40;
constexpr int32_t kTraceRadiusMin = 2;
constexpr int32_t kTraceRadiusMax = 1000;
int32_t trace_radius_up(int32_t radius);    // min(trunc(r x 1.2 + 1), 1000)
int32_t trace_radius_down(int32_t radius);  // max(trunc(r x 0.8), 2)

// Curve kinds (their colours: 201, 207, 205, 206, 222).
enum : int {
  TRACE_KIND_DENSITY = 0,
  TRACE_KIND_SMOOTHED = 1,
  TRACE_KIND_CONTACTS = 2,
  TRACE_KIND_STEEP_CONTACTS = 3,
  TRACE_KIND_BACKGROUND = 4,
};

struct TraceState;

// The radius panel of the background trace ("Plot Background Trace: Set
// Radius"), owned by the trace it tunes.
enum : int32_t {
  TRP_RADIUS_LABEL = 1010,
  TRP_RADIUS = 1020,
  TRP_UP = 1030,
  TRP_DOWN = 1040,
  TRP_TEXT = 1060,
  TRP_DONE = 1070,
};
class TraceRadiusPanel : public CPanel {
 public:
  explicit TraceRadiusPanel(TraceState& state);
  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  // The radius as the buttons or the text give it; the window is redrawn.
  void mTakeRadius(int32_t radius);
  const char* mRadiusText() const { return text_; }

 private:
  void mShowRadius();
  TraceState& state_;
  char text_[16]{};
};

// One window's trace: where the cursor is, the boxes drawn (window pixels,
// y up) and what is read.
struct TraceState {
  TraceState();
  ~TraceState();
  TraceState(const TraceState&) = delete;
  TraceState& operator=(const TraceState&) = delete;

  Crdloc cursor{0, 0};
  Imgbox cursor_line{}, plot{};
  bool cursor_line_drawn = false, plot_drawn = false;
  int labels = 0;
  ScanImage* scan = nullptr;
  GelImage* gel_image = nullptr;
  int32_t command = DT_CMD_VERTICAL_TRACE;
  Gvrwin* window = nullptr;
  int item_type = 0;
  int32_t radius = kTraceRadiusStart;
  std::unique_ptr<TraceRadiusPanel> panel;  // command 2138 only
  float scale = 0;                          // plot pixels per density unit
  // The image column of the last placement, and the curves drawn there.
  int column = -1;
  int curves_drawn = 0;
};

void trace_set_colors(vgc* g, int tag);
// Repaints the image under the part of the old box that the new box does
// not cover in x; without a new box the whole old box.
void trace_erase_box(const Imgbox& old_box, const Imgbox* new_box, Gvrwin* window, vgc* g);
// As much of the text (at most 1023 characters) as fits between x and right.
void trace_draw_label(vgc* g, int x, int right, int y, const char* text);
// A labelled curve (tick > 0: ticks of that length) of n values, one per
// image row, in the state's plot box. -1 when nothing is drawn (a plot box
// of width 0), else the number of curve points or ticks drawn (0 for a
// largest value of 0: frame, cursor line and label only).
int trace_draw_profile(bool scale_to_max, int n, TraceState* state, vgc* g, int kind, bool frame,
                       bool cursor_line, const uint16_t* values, const char* label, int tick);

// The column of the image, one value per image row: a scan's pixels through
// its quantity table (or as they are without one), a gel image's 16-bit
// values. Empty outside the image.
std::vector<uint16_t> trace_column_values(ImageAccess& image, int column);

// The background of a trace: the trace smoothed 1-2-1, the disk's contact
// points (65535 where none), the contacts on steep steps dropped, and the
// gap-filled background of the smoothed trace.
struct TraceBackground {
  std::vector<uint16_t> smoothed, contacts, steep_contacts, background;
};
TraceBackground trace_background(const std::vector<uint16_t>& trace, int32_t radius);
// The disk modes of the three background curves.
constexpr int kTraceContactMode = 1;
constexpr int kTraceSteepContactMode = 17;
constexpr int kTraceBackgroundMode = 71;

// Places and draws the trace (mode 1) or erases it (mode 0).
void density_trace_draw(TraceState* state, vgc* g, int mode);
// The window's trace state, or null.
TraceState* density_trace_state(Gvrwin* window);
// Removes the window's trace (its radius panel with it).
void density_trace_remove(Gvrwin* window);
// Text typed into the radius panel: 0 and the radius, or -1 after the alert.
int trace_radius_from_text(const char* text, int32_t* radius);

int cmd_density_trace(CommandRecord* record);
void density_traces_install();
