// The user's road to the calibration strips: the commands of the calstrip
// windows (5506, 5509, 5510, 5511, 5513, 5517, 5518), the gel record
// editor's command (5516), the overlays they put on a calstrip's window
// (segments and curve; the printed page adds the report) and the start-up
// entry that registers them and answers the gel images' calibrated road.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinates.h"
#include "window/windows/panel_event.h"

class Gvrwin;
class Wsitem;
struct CalstripData;
struct CommandRecord;
struct vgc;

enum : int32_t {
  CAL_CMD_CONFIGURE_WINDOWS = 5506,  // "Configure Calstrip Windows"
  CAL_CMD_BOX_SEGMENT = 5509,        // "Box Segment"
  CAL_CMD_REMOVE_SEGMENT = 5510,     // "Remove Segment"
  CAL_CMD_PLOT_CURVE = 5511,         // "Plot Calib. Curve"
  CAL_CMD_DISPLAY_SEGMENTS = 5513,   // "Display Segment Quan."
  CAL_CMD_EDIT_GEL_RECORD = 5516,    // "Edit Gel Record..."
  CAL_CMD_PRINT_CURVE = 5517,        // "Print Calib. Curve"
  CAL_CMD_TOGGLE_SEGMENT = 5518,     // "De/Activate Segment"
};
// The command the strips' windows show their whole images with.
constexpr int32_t kCalCmdAllEntireImages = 2042;

// Colour tags: segments, excluded segments, the plot's paper and ink.
constexpr int kCalSegmentTag = 220;
constexpr int kCalExcludedTag = 221;
constexpr int kCalPaperTag = 216;
constexpr int kCalInkTag = 201;
// The print job's title.
constexpr const char* kCalPrintTitle = "Calibration Curve";

int cmd_configure_calstrip_windows(CommandRecord* record);
int cmd_box_segment(CommandRecord* record);
int cmd_remove_segment(CommandRecord* record);
int cmd_toggle_segment(CommandRecord* record);
int cmd_display_segment_quan(CommandRecord* record);
int cmd_plot_calib_curve(CommandRecord* record);
int cmd_print_calib_curve(CommandRecord* record);

// The overlays as draw handlers of a calstrip's window (they draw while
// the window shows the calstrip), and what they draw into any context.
int calstrip_segments_draw(PanelEvent* event, HandlerEntry* entry);
int calstrip_curve_draw(PanelEvent* event, HandlerEntry* entry);
// Segment boxes in the context's world (image) coordinates; on screen with
// their number, O.D. and counts around them.
void calstrip_draw_segments(vgc* g, const CalstripData* cal, bool print);
// The table of number, O.D. and counts of the printed page, in a pixel box.
void calstrip_draw_segment_table(vgc* g, const Imgbox& area, const CalstripData* cal);
// The framed plot of a claimed curve in a pixel box.
void calstrip_draw_curve(vgc* g, const Imgbox& area, const CalstripData* cal, const float* table,
                         const std::string& name);
// The report page's title and rows in a pixel box.
void calstrip_draw_report(vgc* g, const Imgbox& area, const Wsitem* strip, const CalstripData* cal);
// The rows of the report: label and value.
std::vector<std::pair<std::string, std::string>> calstrip_report_rows(const Wsitem* strip, const CalstripData* cal);
// The steps in levels between the O.D. axis's labels and between its
// ticks for a range of levels: 20 and 5, doubled until at most a dozen
// labels stand on the axis.
void calstrip_axis_steps(int levels, int* label_step, int* tick_step);

// The start-up entry: the command rows, the gel record editor's command
// and the curve the gel images' calibrated road claims.
void calstrip_install_services();
