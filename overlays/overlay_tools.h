// The overlay commands: the tools that take the first mouse button (select,
// text, callout, line, rectangle, circle, free-hand and contour), whose
// presses in an image window run the overlay tasks, the alignments of the
// selection, copy and paste, the "Text Overlay Tools" guide, and the check
// they share. Assigning a tool to the button installs the overlay
// handlers on every image window; replacing it takes the event handlers off
// again (the overlays stay drawn).
#pragma once
#include <cstdint>

struct CommandRecord;
struct GuideDesc;

enum : int32_t {
  OVERLAY_CMD_TEXT_GUIDE = 8000,           // "Text Overlay Tools"
  OVERLAY_CMD_TEXT_GUIDE_HIDDEN = 8001,    // the same, for technicians' menus
  OVERLAY_CMD_VOLUME_GUIDE = 8002,         // "Volume Tools"
  OVERLAY_CMD_VOLUME_GUIDE_HIDDEN = 8003,  // the same, for the menus that hide the first
  OVERLAY_CMD_TEXT_TOOL = 8004,            // "Text Tool"
  OVERLAY_CMD_CALLOUT_TOOL = 8005,         // "Callout Tool"
  OVERLAY_CMD_SELECT_TOOL = 8006,          // "Select Tool"
  OVERLAY_CMD_LINE_TOOL = 8007,            // "Line Tool"
  OVERLAY_CMD_VOLUME_REPORT = 8008,        // "Volume Analysis Report..."
  OVERLAY_CMD_REGRESSION_CURVE = 8009,     // "Volume Regression Curve..."
  OVERLAY_CMD_RECT_TOOL = 8010,            // "Volume Rect Tool"
  OVERLAY_CMD_FREE_HAND_TOOL = 8011,       // "Volume Free hand Tool"
  OVERLAY_CMD_CONTOUR_TOOL = 8012,         // "Volume Contour Tool"
  OVERLAY_CMD_CIRCLE_TOOL = 8013,          // "Volume Circle Tool"
  OVERLAY_CMD_ARRAY_TOOL = 8014,           // "Volume Array Tool"
  OVERLAY_CMD_ARRAY_UNGROUP = 8015,        // "Array Ungroup Tool"
  OVERLAY_CMD_VOLUME_LABELS = 8016,        // "Show/Hide Volume Labels"
  OVERLAY_CMD_COPY = 8017,                 // "Copy To Clipboard"
  OVERLAY_CMD_PASTE = 8018,                // "Paste From Clipboard"
  OVERLAY_CMD_ALIGN_LEFT = 8019,           // "Align Left"
  OVERLAY_CMD_ALIGN_HORIZONTAL = 8020,     // "Align Horizontal Center"
  OVERLAY_CMD_ALIGN_RIGHT = 8021,          // "Align Right"
  OVERLAY_CMD_ALIGN_TOP = 8022,            // "Align Top"
  OVERLAY_CMD_ALIGN_VERTICAL = 8023,       // "Align Vertical Center"
  OVERLAY_CMD_ALIGN_BOTTOM = 8024,         // "Align Bottom"
  OVERLAY_CMD_VOLUME_MASKS = 8025,         // "View Volumes Mask" (no menu row)
  OVERLAY_CMD_SPOT_FREE_HAND_TOOL = 8026,  // "Spot Free hand Tool"
  OVERLAY_CMD_SPOT_CONTOUR_TOOL = 8027,    // "Spot Contour Tool"
  // "Set data area..." and its two companions, which do nothing.
  OVERLAY_CMD_SET_DATA_AREA = 4170,
  OVERLAY_CMD_DATA_AREA_2 = 4171,
  OVERLAY_CMD_DATA_AREA_3 = 4172,
};
// The mouse row the tools take.
constexpr int kOverlayToolMouseRow = 0;

// Origin 8 (the command was put on a mouse button) installs the overlay
// handlers on every image window, origin 9 (it was replaced there) takes
// their event handlers off; both end the command (true).
bool overlayToolAssignHook(CommandRecord* record);
// Whether an overlay command may run: the command's window (without a
// record, the current image group's first window) must belong to a window
// group whose windows show a scan, filtered or Gaussian image; the handlers
// go on every such window, and with `assign` the select tool takes the
// first button. Unless lenient, the window must show an item, and no
// Gaussian image. A refusal says why at the window's centre.
bool overlayCommandCheck(CommandRecord* record, bool assign, bool lenient);

// A press of the mouse button runs the tool's task at its point; from a
// menu or the keys the tool takes the first mouse button.
int overlay_tool_command(CommandRecord* record);
int overlay_align_command_handler(CommandRecord* record);
// "Copy To Clipboard" copies the selection of the command's window; "Paste
// From Clipboard" pastes into it (refused on a Gaussian image).
int overlay_clipboard_command(CommandRecord* record);
// Opens the "Text Overlay Tools" guide; the select tool takes the first
// button when the current image group shows an image that takes overlays.
int overlay_text_guide_command(CommandRecord* record);
const GuideDesc* overlay_text_guide();
// The same for the "Volume Tools" guide.
int overlay_volume_guide_command(CommandRecord* record);
const GuideDesc* overlay_volume_guide();
// "Show/Hide Volume Labels": the labels of the window's image are switched
// on or off; switched on, every volume gets its label, and the window is
// exposed. Nothing for an image without volumes.
int overlay_volume_labels_command(CommandRecord* record);
// "Volume Array Tool" opens the matrix builder on the command's window;
// "Array Ungroup Tool" ungroups its selected matrices after asking.
int overlay_array_command(CommandRecord* record);
// "View Volumes Mask": the volume masks shown the first time, hidden the
// next (one switch for the program), and the window exposed.
int overlay_volume_masks_command(CommandRecord* record);
// "Volume Analysis Report..." (8008) shows the report of the window's image
// through its options; "Volume Regression Curve..." (8009) recomputes and
// plots the standard curve, which needs 2 standards. Either refuses an
// image without volume overlays.
int overlay_volume_report_command(CommandRecord* record);
bool overlay_volume_masks_shown();
void overlay_tools_install();
// Back to a program whose volume masks are hidden.
void overlay_tools_reset_state();
