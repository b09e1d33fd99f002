/*
 * Decides whether the experiment and Gaussian commands can act on what is on screen now. Each test
 * reads the window state afresh and keeps nothing between calls. For the commands that work on
 * spots, the click_to_focus preference chooses where to look: in the selected sub-window when it
 * is on, in the current image group's document item when it is off.
 */
#include "shell/menu_states.h"

#include "shell/context_check.h"
#include "window/commands/app_flags.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"

namespace {

uint32_t state_of(bool enabled) { return enabled ? MENU_STATE_ENABLED : MENU_STATE_DISABLED; }

bool mouse_configuration() { return app_flags_test(APP_MOUSE_CONFIG); }
bool click_to_focus() { return gvr_config_flag("click_to_focus"); }

// The item the current image group's document window shows.
Wsitem* document_item() {
  WindowGroup* group = gfx_current_image_group();
  Gvrwin* document = group ? group->owner : nullptr;
  return document ? ctx_workset_services().mSlotItem(document) : nullptr;
}

// The selected sub-window of the active document window's group.
Gvrwin* selected_subwindow() {
  Gvrwin* active = gfx_active_document_window();
  WindowGroup* group = active ? active->mGetGroup() : nullptr;
  return group ? group->mSelectedMember(false) : nullptr;
}

bool selected_has_gaussian() {
  Gvrwin* w = selected_subwindow();
  return w && ctx_workset_services().mSlotObjects(w).gel_spots != nullptr;
}

// Subtype 0 accepts an experiment of whatever subtype; another value must match exactly. Without a
// document item the result is false and the item's type is not asked for.
bool document_shows(int16_t subtype) {
  Wsitem* item = document_item();
  ContextWorksetServices& ws = ctx_workset_services();
  return item && ws.mItemType(item) == CTX_KIND_EXPERIMENT &&
         (subtype == 0 || ws.mItemSubtype(item) == subtype);
}

}  // namespace

uint32_t cmd_state_has_gaussian(uint32_t) {
  if (mouse_configuration()) return MENU_STATE_ENABLED;
  if (click_to_focus()) return state_of(selected_has_gaussian());
  Wsitem* item = document_item();
  return state_of(item && ctx_workset_services().mHasDescendant(item, CTX_KIND_GAUSSIAN));
}

uint32_t cmd_state_has_mset(uint32_t) {
  if (mouse_configuration()) return MENU_STATE_ENABLED;
  return state_of(document_shows(0));
}

uint32_t cmd_state_has_gel_mset(uint32_t) {
  if (mouse_configuration()) return MENU_STATE_ENABLED;
  return state_of(document_shows(CTX_SUB_GEL_EXPERIMENT));
}

uint32_t cmd_state_has_hl_mset(uint32_t) {
  if (mouse_configuration()) return MENU_STATE_ENABLED;
  return state_of(document_shows(CTX_SUB_HL_EXPERIMENT));
}

uint32_t cmd_state_ambrv_mset(uint32_t funcode) {
  if (!gvr_config_flag("enableAmbrova")) return MENU_STATE_DISABLED;
  return cmd_state_has_gel_mset(funcode);
}

// With click_to_focus, spots alone do not enable the command: the sub-window's item must also have
// an experiment above it. Without click_to_focus the spots do not count, and a document that shows
// an experiment is enough.
uint32_t cmd_state_mset_gaussian(uint32_t funcode) {
  if (mouse_configuration()) return MENU_STATE_ENABLED;
  if (!click_to_focus()) return cmd_state_has_mset(funcode);
  Gvrwin* w = selected_subwindow();
  if (!w || !ctx_workset_services().mSlotObjects(w).gel_spots) return MENU_STATE_DISABLED;
  Wsitem* item = ctx_workset_services().mSlotItem(w);
  return state_of(item && ctx_workset_services().mExperimentItemAbove(item, false) != nullptr);
}
