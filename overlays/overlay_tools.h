// The overlay tools on the first mouse button: the line, rectangle, circle,
// free-hand and contour tools of the menus put their press handler on the button, and
// a press in an image window draws the shape there.
#pragma once
#include <cstdint>

struct CommandRecord;

enum : int32_t {
  OVERLAY_CMD_LINE_TOOL = 8007,      // "Line Tool"
  OVERLAY_CMD_RECT_TOOL = 8010,      // "Volume Rect Tool"
  OVERLAY_CMD_FREE_HAND_TOOL = 8011, // "Volume Free hand Tool"
  OVERLAY_CMD_CONTOUR_TOOL = 8012,   // "Volume Contour Tool"
  OVERLAY_CMD_CIRCLE_TOOL = 8013,    // "Volume Circle Tool"
};
// The mouse row the tools take.
constexpr int kOverlayToolMouseRow = 0;

// A press of a mouse button draws the tool's shape at its point; from
// anywhere else the tool goes on the first mouse button.
int overlay_tool_command(CommandRecord* record);
void overlay_tools_install();
