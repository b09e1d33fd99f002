#include "overlays/overlay_tools.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "overlays/matrix_overlay.h"
#include "overlays/overlay.h"
#include "overlays/overlay_clipboard.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_tasks.h"
#include "overlays/overlay_visitors.h"
#include "overlays/overlay_window_handlers.h"
#include "overlays/volumes/regression_curve_dialog.h"
#include "overlays/volumes/volume_report_manager.h"
#include "shell/item_list.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_alerts.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/services/security_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/services/program_answers.h"

namespace {

// The switches of the context check and the rights, by command: technicians
// may use the select, line, rectangle and circle tools in the regulated
// mode, the outline tools need a user.
// The text tool is not put on the button from a context menu.
struct ToolRow {
  int32_t code;
  bool assign;
  bool lenient;
  uint32_t rights;
  uint32_t context = FUN_CONTEXT_ASSIGNABLE;
};
constexpr ToolRow kToolRows[] = {
    {OVERLAY_CMD_TEXT_TOOL, false, true, CFR_TECH_OK, 0},
    {OVERLAY_CMD_CALLOUT_TOOL, false, true, CFR_TECH_OK},
    {OVERLAY_CMD_SELECT_TOOL, false, true, CFR_TECH_OK},
    {OVERLAY_CMD_LINE_TOOL, false, true, CFR_TECH_OK},
    {OVERLAY_CMD_RECT_TOOL, false, true, CFR_TECH_OK},
    {OVERLAY_CMD_FREE_HAND_TOOL, false, false, 0},
    {OVERLAY_CMD_CONTOUR_TOOL, false, false, 0},
    {OVERLAY_CMD_CIRCLE_TOOL, false, false, CFR_TECH_OK},
    {OVERLAY_CMD_SPOT_FREE_HAND_TOOL, false, false, 0},
    {OVERLAY_CMD_SPOT_CONTOUR_TOOL, false, false, 0},
};
// The alignment kinds of the align commands.
struct AlignRow {
  int32_t code;
  int32_t kind;
};
constexpr AlignRow kAlignRows[] = {
    {OVERLAY_CMD_ALIGN_LEFT, OVERLAY_ALIGN_LEFT},
    {OVERLAY_CMD_ALIGN_HORIZONTAL, OVERLAY_ALIGN_HORIZONTAL_CENTER},
    {OVERLAY_CMD_ALIGN_RIGHT, OVERLAY_ALIGN_RIGHT},
    {OVERLAY_CMD_ALIGN_TOP, OVERLAY_ALIGN_TOP},
    {OVERLAY_CMD_ALIGN_VERTICAL, OVERLAY_ALIGN_VERTICAL_CENTER},
    {OVERLAY_CMD_ALIGN_BOTTOM, OVERLAY_ALIGN_BOTTOM},
};

// The buttons of the "Text Overlay Tools" guide (0: a separator).
constexpr GuideEntry kTextOverlayToolEntries[] = {
    {OVERLAY_CMD_SELECT_TOOL, 0, nullptr, nullptr, 0}, {OVERLAY_CMD_TEXT_TOOL, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_LINE_TOOL, 0, nullptr, nullptr, 0},   {0, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_COPY, 0, nullptr, nullptr, 0},        {OVERLAY_CMD_PASTE, 0, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},                       {OVERLAY_CMD_ALIGN_LEFT, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_ALIGN_HORIZONTAL, 0, nullptr, nullptr, 0}, {OVERLAY_CMD_ALIGN_RIGHT, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_ALIGN_TOP, 0, nullptr, nullptr, 0},   {OVERLAY_CMD_ALIGN_VERTICAL, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_ALIGN_BOTTOM, 0, nullptr, nullptr, 0},
};
constexpr GuideDesc kTextOverlayTools = {"Text Overlay Tools", kTextOverlayToolEntries,
                                         int16_t(std::size(kTextOverlayToolEntries)),
                                         GUIDE_THREE_MODES | GUIDE_TOOLS, 0, nullptr};

// The buttons of the "Volume Tools" guide.
constexpr GuideEntry kVolumeToolEntries[] = {
    {OVERLAY_CMD_SELECT_TOOL, 0, nullptr, nullptr, 0},     {0, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_CONTOUR_TOOL, 0, nullptr, nullptr, 0},    {OVERLAY_CMD_FREE_HAND_TOOL, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_RECT_TOOL, 0, nullptr, nullptr, 0},       {OVERLAY_CMD_CIRCLE_TOOL, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_ARRAY_TOOL, 0, nullptr, nullptr, 0},      {0, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_ARRAY_UNGROUP, 0, nullptr, nullptr, 0},   {OVERLAY_CMD_VOLUME_LABELS, 0, nullptr, nullptr, 0},
    {OVERLAY_CMD_COPY, 0, nullptr, nullptr, 0},            {OVERLAY_CMD_PASTE, 0, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},                           {OVERLAY_CMD_VOLUME_REPORT, 0, nullptr, nullptr, 0},
};
constexpr GuideDesc kVolumeTools = {"Volume Tools", kVolumeToolEntries, int16_t(std::size(kVolumeToolEntries)),
                                    GUIDE_THREE_MODES | GUIDE_TOOLS, 0, nullptr};

// Flags of the tool rows: told when the button takes or loses them and run
// on image windows' first button (most are also put on the button from a
// context menu).
constexpr uint32_t kToolFlags = MOUSE_CMD_NOTIFY | FUN_MOUSE_IMAGE1;
constexpr uint32_t kAlignFlags = MOUSE_CMD_NOTIFY;
// Copy, paste and the guide are open to technicians in the regulated mode
// (the guide's second row, for the menus that hide the first, is not).
constexpr uint32_t kTechnicianFlags = MOUSE_CMD_NOTIFY | CFR_TECH_OK;

const ToolRow* tool_row(int32_t code) {
  for (const ToolRow& r : kToolRows)
    if (r.code == code) return &r;
  return nullptr;
}

void refuse(const char* message, Gvrwin* window) { app_commands().mAlert(ALERT_ALERT, message, nullptr, window); }

// Yes for Yes; without the toolkit's question nothing is moved unasked.
bool ask_yes_no(const char* message, const char* detail, Gvrwin* window) {
  auto ask = toolkit_dialog_hooks().ask_yes_no;
  return ask && ask(message, detail, window) == 0;
}

int empty_command(CommandRecord*) { return 0; }

// The overlays' part of the menu states: the tree of the current window.
class OverlayMenuAnswers : public WsMenuAnswers {
 public:
  bool mOverlaysPresent() override {
    CRootOverlay* root = current_root();
    return root && root->mDirectChildCount() > 0;
  }
  bool mOverlaySelected() override {
    CRootOverlay* root = current_root();
    return root && COverlayFindSelected(root) != nullptr;
  }
  int mSelectedMatrices() override {
    CRootOverlay* root = current_root();
    return root ? COverlayCountSelectedMatrices(root) : 0;
  }
  bool mOverlayCanPaste() override { return current_root() && overlay_clipboard_count() > 0; }
  // The volumes of the current window's image.
  int mOverlayCount() override {
    CRootOverlay* root = current_root();
    OverlayContainer* container = root ? root->mGetContainer() : nullptr;
    const CVolumeReportManager* manager = container ? container->mFindManager() : nullptr;
    return manager ? int(manager->mAllVolumes().size()) : 0;
  }

 private:
  static CRootOverlay* current_root() { return overlay_window_tree(gfx_current_image_window()); }
};

struct OverlayToolsState {
  OverlayMenuAnswers menus;
  bool masks_shown = false;
};
OverlayToolsState g_overlay_tools;

}  // namespace

bool overlayToolAssignHook(CommandRecord* record) {
  if (!record) return false;
  if (record->origin == MOUSE_ORIGIN_ASSIGNED) {
    COverlayInstallOnImageWindows(true);
    return true;
  }
  if (record->origin == MOUSE_ORIGIN_UNASSIGNED) {
    COverlayRemoveEventHandlers();
    return true;
  }
  return false;
}

bool overlayCommandCheck(CommandRecord* record, bool assign, bool lenient) {
  Gvrwin* window = nullptr;
  WindowGroup* group = nullptr;
  if (record) {
    window = record->window;
    group = window ? window->mGetGroup() : nullptr;
    if (window && !group) {
      refuse("Overlays not supported on this image.", window);
      return false;
    }
  } else {
    group = gfx_current_image_group();
    window = group && group->mCount() > 0 ? group->mMember(0) : nullptr;
  }
  if (!window || !group) return false;
  if (!COverlayInstallOnImageWindows(true, group)) {
    refuse("Overlays not supported on this image.", window);
    return false;
  }
  if (assign) mouse_assign_command(kOverlayToolMouseRow, OVERLAY_CMD_SELECT_TOOL);
  if (!record || lenient) return true;
  const Wsitem* item = gvrwin_slot_item(window);
  if (!item) {
    refuse("There is no image assigned to this window.", window);
    return false;
  }
  if (item->mType() == WS_KIND_GAUSSIAN) {
    refuse("This command is not valid on this image.", window);
    return false;
  }
  return true;
}

int overlay_tool_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  const ToolRow* row = tool_row(record->code);
  if (!row) return -1;
  // A press of the mouse button in a window draws; from a menu or the keys
  // (whose records carry the window's centre) the tool takes the button.
  if (record->origin != FUN_ORIGIN_MOUSE || !record->has_point || !record->window) {
    mouse_assign_command(kOverlayToolMouseRow, record->code);
    return 0;
  }
  if (!overlayCommandCheck(record, row->assign, row->lenient)) return -1;
  Gvrwin* w = record->window;
  const uint32_t state = uint32_t(record->extra);
  const CWindowPoint at(record->x, record->y);
  switch (record->code) {
    case OVERLAY_CMD_TEXT_TOOL:
    case OVERLAY_CMD_CALLOUT_TOOL: Auto_EditTask(w, state, at); break;
    case OVERLAY_CMD_SELECT_TOOL: Auto_SelectTask(w, state, at); break;
    case OVERLAY_CMD_LINE_TOOL: Auto_LineTask(w, state, at); break;
    case OVERLAY_CMD_RECT_TOOL: Auto_VolumeRectTask(w, state, at); break;
    case OVERLAY_CMD_CIRCLE_TOOL: Auto_RoundTask(w, state, at); break;
    case OVERLAY_CMD_FREE_HAND_TOOL:
    case OVERLAY_CMD_SPOT_FREE_HAND_TOOL: Auto_FreeHandTask(w, state, at, record->code); break;
    default: Auto_ContourTask(w, state, at, record->code); break;
  }
  return 0;
}

int overlay_align_command_handler(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  int32_t kind = -1;
  for (const AlignRow& r : kAlignRows)
    if (r.code == record->code) kind = r.kind;
  if (kind < 0) return -1;
  Gvrwin* window = record->window;
  if (!overlayCommandCheck(record, true, true)) return 0;
  if (!gvrwin_slot_item(window)) {
    refuse(kCommandNeedsImage, window);
    return -1;
  }
  CRootOverlay* root = overlay_window_root(window);
  if (!root) return -1;
  if (COverlayCountSelectedVolumes(root) > 0 &&
      !ask_yes_no("Align Overlays", "This may move volume objects and therefore modify volume data\nContinue?", window))
    return 0;
  Auto_AlignTask(window, kind);
  return 0;
}

int overlay_clipboard_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  if (record->code != OVERLAY_CMD_COPY && record->code != OVERLAY_CMD_PASTE) return -1;
  if (!overlayCommandCheck(record, false, true)) return 0;
  Gvrwin* window = record->window;
  const Wsitem* item = gvrwin_slot_item(window);
  const bool paste = record->code == OVERLAY_CMD_PASTE;
  if (paste && item && item->mType() == WS_KIND_GAUSSIAN) {
    refuse("This command is not allowed for Gaussian Images.", window);
    return -1;
  }
  CRootOverlay* root = overlay_window_root(window);
  if (!root || !window->gc) return -1;
  if (!paste) {
    copySelectedOverlays(root, window->gc);
    return 0;
  }
  if (pasteOverlays(root, window->gc) == 0) return 0;
  if (OverlayContainer* c = root->mGetContainer()) c->mNotifyChanged();
  skel_expose_all(window);
  return 0;
}

int overlay_text_guide_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  return app_overlays().mShowOverlayToolGuide(&kTextOverlayTools, record->code) ? 0 : -1;
}

const GuideDesc* overlay_text_guide() { return &kTextOverlayTools; }

int overlay_volume_guide_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  return app_overlays().mShowOverlayToolGuide(&kVolumeTools, record->code) ? 0 : -1;
}

const GuideDesc* overlay_volume_guide() { return &kVolumeTools; }

int overlay_volume_labels_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  Gvrwin* window = record->window ? record->window : gfx_current_image_window();
  CRootOverlay* root = overlay_window_tree(window);
  OverlayContainer* container = root ? root->mGetContainer() : nullptr;
  CVolumeReportManager* manager = container ? container->mGetManager() : nullptr;
  if (!manager) return 0;
  manager->mSetShowLabels(!manager->mShowLabels());
  if (manager->mShowLabels()) COverlayShowVolumeLabels(root, window->gc);
  skel_expose_all(window);
  return 0;
}

int overlay_array_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  if (record->code == OVERLAY_CMD_ARRAY_TOOL) {
    if (!overlayCommandCheck(record, true, false)) return 0;
    return showMatrixBuilder(record);
  }
  if (record->code != OVERLAY_CMD_ARRAY_UNGROUP) return -1;
  if (!overlayCommandCheck(record, false, true)) return 0;
  return ungroupSelectedMatrices(record);
}

int overlay_volume_masks_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  if (!overlayCommandCheck(record, false, true)) return 0;
  Gvrwin* window = record->window;
  g_overlay_tools.masks_shown = !g_overlay_tools.masks_shown;
  if (CRootOverlay* root = overlay_window_root(window)) {
    if (g_overlay_tools.masks_shown) COverlayShowVolumeMasks(root, window->gc);
    else COverlayHideVolumeMasks(root, window->gc);
  }
  skel_expose_all(window);
  return 0;
}

namespace {

constexpr const char* kNoVolumeOverlays = "There are no volume overlays on this image.";
constexpr const char* kReportRefused = "Unable to print report.";
constexpr const char* kCurveRefused = "Unable to display report.";
constexpr const char* kTooFewStandards =
    "There must be at least 2 standards among the volume objects\nin order to display the regression curve";
// The standards a regression curve needs.
constexpr size_t kCurveStandards = 2;

// The volume report manager of the first overlay data item below the
// window's item; null, with the alert, when none lies there.
CVolumeReportManager* report_manager_of(Wsitem* item, const char* refused, Gvrwin* window) {
  WsItemList overlays;
  item->mCollectByType(overlays, WS_KIND_OVERLAY, 0);
  auto* data = overlays.mCountItems() > 0 ? dynamic_cast<WsOverlayDataItem*>(overlays.mAt(0)) : nullptr;
  OverlayContainer* container = data ? data->mGetContainer() : nullptr;
  CVolumeReportManager* manager = container ? container->mGetManager() : nullptr;
  if (!manager) app_commands().mAlert(ALERT_ALERT, refused, kNoVolumeOverlays, window);
  return manager;
}

}  // namespace

int overlay_volume_report_command(CommandRecord* record) {
  if (!record) return -1;
  if (overlayToolAssignHook(record)) return 0;
  if (!overlayCommandCheck(record, true, true)) return 0;
  Gvrwin* window = record->window;
  Wsitem* item = gvrwin_slot_item(window);
  if (!item) return -1;
  const bool curve = record->code == OVERLAY_CMD_REGRESSION_CURVE;
  CVolumeReportManager* manager = report_manager_of(item, curve ? kCurveRefused : kReportRefused, window);
  if (!manager) return -1;
  if (!curve) {
    manager->mShowReport();
    return 0;
  }
  if (manager->mStandards().size() < kCurveStandards) {
    app_commands().mAlert(ALERT_ALERT, kCurveRefused, kTooFewStandards, window);
    return -1;
  }
  manager->mRecompute();
  CRegressionCurveDialog dialog(manager);
  dialog.mRun();
  return 0;
}

bool overlay_volume_masks_shown() { return g_overlay_tools.masks_shown; }

void overlay_tools_reset_state() { g_overlay_tools.masks_shown = false; }

void overlay_tools_install() {
  for (const ToolRow& r : kToolRows)
    skel_add_command_handler({r.code, &overlay_tool_command, kToolFlags | r.context | r.rights});
  for (int32_t code : {OVERLAY_CMD_COPY, OVERLAY_CMD_PASTE})
    skel_add_command_handler({code, &overlay_clipboard_command, kTechnicianFlags});
  skel_add_command_handler({OVERLAY_CMD_TEXT_GUIDE, &overlay_text_guide_command, kTechnicianFlags});
  skel_add_command_handler({OVERLAY_CMD_TEXT_GUIDE_HIDDEN, &overlay_text_guide_command, MOUSE_CMD_NOTIFY});
  skel_add_command_handler({OVERLAY_CMD_VOLUME_GUIDE, &overlay_volume_guide_command, kTechnicianFlags});
  skel_add_command_handler({OVERLAY_CMD_VOLUME_GUIDE_HIDDEN, &overlay_volume_guide_command, MOUSE_CMD_NOTIFY});
  skel_add_command_handler({OVERLAY_CMD_VOLUME_LABELS, &overlay_volume_labels_command, kTechnicianFlags});
  for (int32_t code : {OVERLAY_CMD_ARRAY_TOOL, OVERLAY_CMD_ARRAY_UNGROUP})
    skel_add_command_handler({code, &overlay_array_command, kToolFlags | FUN_CONTEXT_ASSIGNABLE});
  skel_add_command_handler({OVERLAY_CMD_VOLUME_MASKS, &overlay_volume_masks_command, MOUSE_CMD_NOTIFY});
  for (int32_t code : {OVERLAY_CMD_VOLUME_REPORT, OVERLAY_CMD_REGRESSION_CURVE})
    skel_add_command_handler({code, &overlay_volume_report_command, kTechnicianFlags});
  for (const AlignRow& r : kAlignRows) skel_add_command_handler({r.code, &overlay_align_command_handler, kAlignFlags});
  for (int32_t code : {OVERLAY_CMD_SET_DATA_AREA, OVERLAY_CMD_DATA_AREA_2, OVERLAY_CMD_DATA_AREA_3})
    skel_add_command_handler({code, &empty_command, 0});
  menu_set_services(&g_overlay_tools.menus);
  overlays_install_image_hook();
}
