// The experiment window's tool strip: its buttons, built anew each time the
// window is set up, and the toggles the user left on, kept with the
// experiment so that they are on again when it is opened next.
#include <algorithm>

#include "detection/spot_attributes.h"
#include "detection/spot_crosshairs.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "matching/match_display_tools.h"
#include "viewing/view_commands.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_commands.h"

CDocumentWindowToolVec mset_window_tools() {
  CDocumentWindowToolVec v;
  v.tools = {
      {DOC_TOOL_COMMAND, WS_CMD_CONFIGURE_SUBWINDOWS, 0},
      {DOC_TOOL_COMMAND, VCMD_ALL_ENTIRE_IMAGES, 0},
      {DOC_TOOL_MOUSE, VCMD_ZOOM_BOX, 0},
      {DOC_TOOL_MOUSE, VCMD_GRAB, 0},
      {DOC_TOOL_COMMAND, VCMD_ALL_ZOOM_IN, 0},
      {DOC_TOOL_COMMAND, VCMD_ALL_ZOOM_OUT, 0},
      {DOC_TOOL_SEPARATOR, 0, 0},
      {DOC_TOOL_WINDOW, GSP_CMD_SHOW_CROSSHAIRS, GSP_CMD_CROSSHAIRS_PROPERTIES},
      {DOC_TOOL_WINDOW, GSP_CMD_SHOW_ELLIPSES, GSP_CMD_ELLIPSES_PROPERTIES},
      {DOC_TOOL_WINDOW, CMD_SHOW_SYMBOLS, CMD_MATCH_SYMBOLS_PROPERTIES},
      {DOC_TOOL_WINDOW, CMD_SHOW_OFFSETS, 0},
      {DOC_TOOL_WINDOW, MSWIN_CMD_SHOW_MESH, MSWIN_CMD_MESH_PROPERTIES},
      {DOC_TOOL_WINDOW, MSWIN_CMD_DRAW_ANALYSIS_SETS, MSWIN_CMD_ANALYSIS_SETS_PROPERTIES},
      {DOC_TOOL_WINDOW, GSP_CMD_SHOW_SPOT_ATTRIBUTES, GSP_CMD_SPOT_ATTRIBUTES_PROPERTIES},
      {DOC_TOOL_SEPARATOR, 0, 0},
      {DOC_TOOL_COMMAND, MSWIN_CMD_IMAGE_COLORS, 0},
      {DOC_TOOL_SEPARATOR, 0, 0},
      {DOC_TOOL_RESTORE, 0, 0},
      {DOC_TOOL_CLEAR, 0, 0},
  };
  return v;
}

void MatchSet::mInstallWindowTools(Gvrwin* window, bool activate) {
  if (!window) return;
  CDocumentWindowToolVec tools = mset_window_tools();
  // Only toggles are ever recorded as on.
  for (CDocumentWindowTool& t : tools.tools)
    t.active = t.kind == DOC_TOOL_WINDOW &&
               std::find(m_selectedDocTools.begin(), m_selectedDocTools.end(), uint32_t(t.function_code)) !=
                   m_selectedDocTools.end();
  window->mSetDocumentTools(tools, activate);
}

void MatchSet::mRecordWindowTools() {
  m_selectedDocTools.clear();
  Gvrwin* window = mGetDisplayWindow(false);
  if (!window || !window->mHasDocumentTools()) return;
  CDocumentWindowToolVec tools;
  window->mGetDocumentTools(&tools);
  for (const CDocumentWindowTool& t : tools.tools)
    if (t.kind == DOC_TOOL_WINDOW && t.active) m_selectedDocTools.push_back(uint32_t(t.function_code));
}
