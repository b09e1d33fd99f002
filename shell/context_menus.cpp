/*
 * Builds the right-click menus of the image windows. Building a menu first probes the click
 * position and the window's slot through the context services, leaving two flags in the menu: on a
 * spot, and inside an experiment. The window-specific entry lists then append their fixed
 * commands, and the shared spot entries choose theirs from those flags. The create functions at
 * the end allocate a menu and hand it to its window.
 */
#include "shell/context_menus.h"

#include <cmath>

#include "shell/context_check.h"
#include "window/services/command_services.h"
#include "window/windows/window_group.h"

// Tests a box, not a circle: each axis is compared separately and the edge counts as inside. With
// b at (100, 50) and tolerance (4, 2), a at (104, 52) passes and (105, 50) fails.
bool ctx_point_within(const Crdloc& a, const Crdloc& b, const Crdloc& tolerance) {
  return std::fabs(a.x - b.x) <= tolerance.x && std::fabs(a.y - b.y) <= tolerance.y;
}

void CImageContextMenu::mProbe() {
  // Cleared first, so a missing window or a failed coordinate conversion reads as off any spot.
  m_on_spot = false;
  m_in_experiment = false;
  if (!m_window) return;
  ContextWorksetServices& ws = ctx_workset_services();
  SpotContextServices& spots = ctx_spot_services();
  if (GelSpots* data = ws.mSlotObjects(m_window).gel_spots) {
    Crdloc click{};
    if (app_commands().mWindowReal(m_window, m_x, m_y, &click)) {
      const Crdloc search{CTX_SPOT_SEARCH_DISTANCE, CTX_SPOT_SEARCH_DISTANCE};
      // The search distance only nominates a candidate; the click must also fall within that
      // spot's own extent to count as on it.
      int spot = spots.mFindNearestSpot(data, click, search, CTX_SPOT_SET_BIT);
      if (spot >= 0)
        m_on_spot = ctx_point_within(click, spots.mSpotPosition(data, spot),
                                     spots.mSpotExtent(data, spot));
    }
  }
  Wsitem* item = ws.mSlotItem(m_window);
  m_in_experiment = item && ws.mExperimentItemAbove(item, false) != nullptr;
}

bool CImageContextMenu::mBuildEntries() {
  m_entries.clear();
  // Must precede the entries, since mAddSpotEntries reads the flags set here.
  mProbe();
  mAddImageEntries();
  return !m_entries.empty();
}

void CImageContextMenu::mAddEntry(int32_t code, const char* text) {
  m_entries.push_back({text, CONTEXT_MENU_NO_ICON, code, 1, 0});
}

void CImageContextMenu::mAddSpotEntries() {
  if (!m_in_experiment) return;
  if (!m_on_spot) {
    mAddEntry(CMD_CTX_ADD_SPOT, "Add spot");
    mAddEntry(CMD_CTX_FIND_SPOT, "Find Spot");
    return;
  }
  mAddEntry(CMD_CTX_REMOVE_SPOT, "Remove spot");
  mAddEntry(CMD_CTX_ENTER_MRPI, "Enter MrpI Data");
  mAddEntry(CMD_CTX_SPOT_PARAMETERS, "Spot Parameters");
  mAddEntry(CMD_CTX_POPUP_GRAPH, "Pop-up Graph");
  mAddEntry(CMD_CTX_ANNOTATE_SPOT, "Annotate Spot...");
  mAddEntry(CMD_CTX_BROWSE_ANNOTATIONS, "Browse annotations...");
  if (gvr_config_flag("enableAmbrova")) mAddEntry(CMD_CTX_OPEN_AMBROVA, "Open Ambrova...");
}

void CScnGscContextMenu::mAddImageEntries() {
  mAddEntry(CMD_CTX_VIEW_ENTIRE, "View Entire Image");
  mAddEntry(CMD_CTX_HIDE_OVERLAYS, "Hide Overlays");
  mAddEntry(CMD_CTX_TRANSFORM, "Transform...");
  mAddSeparator();
  mAddEntry(CMD_CTX_DENSITY, "Density at Cursor");
  mAddEntry(CMD_CTX_IMAGE_REPORT, "Image Report...");
  mAddSeparator();
  mAddSpotEntries();
}

void CGimGenericContextMenu::mAddImageEntries() {
  mAddEntry(CMD_CTX_VIEW_ENTIRE, "View Entire Image");
  mAddEntry(CMD_CTX_HIDE_OVERLAYS, "Hide Overlays");
  mAddEntry(CMD_CTX_TRANSFORM, "Transform...");
  mAddSeparator();
  mAddEntry(CMD_CTX_IMAGE_REPORT, "Image Report...");
  mAddSeparator();
  mAddSpotEntries();
}

void CMgspStdContextMenu::mAddImageEntries() {
  // The qualified call runs the base list without dispatching back to this override.
  CGimGenericContextMenu::mAddImageEntries();
  mAddSeparator();
  mAddEntry(CMD_CTX_ANALYSIS_SETS, "Analysis Set Manager...");
  mAddEntry(CMD_CTX_SPOT_REVIEW, "Spot Review...");
  mAddEntry(CMD_CTX_ANNOTATION_MANAGER, "Annotation Manager...");
}

namespace {

// The window owns the menu once attached: its handler's removal deletes it.
template <class Menu>
bool create_and_attach(Gvrwin* window) {
  auto* menu = new Menu;
  // A menu that did not end up attached has no owning window, so it is freed here; the result is
  // true either way.
  if (menu->mAttach(window) != 1 || !window || !menu->m_window) delete menu;
  return true;
}

}  // namespace

bool ctxmenu_create_scn_gsc(Gvrwin* window) { return create_and_attach<CScnGscContextMenu>(window); }
bool ctxmenu_create_gim(Gvrwin* window) { return create_and_attach<CGimGenericContextMenu>(window); }
bool ctxmenu_create_gsp(Gvrwin* window) { return create_and_attach<CGspGenericContextMenu>(window); }
bool ctxmenu_create_mgsp_std(Gvrwin* window) {
  return create_and_attach<CMgspStdContextMenu>(window);
}
