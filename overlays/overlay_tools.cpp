#include "overlays/overlay_tools.h"

#include "overlays/line_overlay.h"
#include "overlays/shape_overlays.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

int overlay_tool_command(CommandRecord* record) {
  if (!record) return -1;
  // A press of the mouse button in a window draws; from a menu or the keys
  // (whose records carry the window's centre) the tool takes the button.
  if (record->origin != FUN_ORIGIN_MOUSE || !record->has_point || !record->window) {
    mouse_assign_command(kOverlayToolMouseRow, record->code);
    return 0;
  }
  Gvrwin* w = record->window;
  const int32_t x = record->x, y = record->y;
  COverlay* made = nullptr;
  switch (record->code) {
    case OVERLAY_CMD_LINE_TOOL: made = createLineOverlay(w, x, y); break;
    case OVERLAY_CMD_RECT_TOOL: made = createRectOverlay(w, x, y); break;
    case OVERLAY_CMD_FREE_HAND_TOOL: made = createFreeHandOverlay(w, x, y); break;
    case OVERLAY_CMD_CONTOUR_TOOL: made = createContourOverlay(w, x, y); break;
    case OVERLAY_CMD_CIRCLE_TOOL: made = createRoundOverlay(w, x, y); break;
    default: return -1;
  }
  return made ? 0 : -1;
}

void overlay_tools_install() {
  for (int32_t code : {OVERLAY_CMD_LINE_TOOL, OVERLAY_CMD_RECT_TOOL, OVERLAY_CMD_FREE_HAND_TOOL, OVERLAY_CMD_CONTOUR_TOOL,
                       OVERLAY_CMD_CIRCLE_TOOL})
    skel_add_command_handler({code, &overlay_tool_command, uint32_t{CFR_EVERYBODY} | FUN_MOUSE_IMAGE1});
}
