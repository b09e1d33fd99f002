/*
 * Works out the state of a menu item at the moment it is asked. The tables hold pointers to these
 * rules; a rule reads the global mode flags and the answers of menu_services(), which come from a
 * registered object or from the defaults, and returns one MENU_STATE value, often through shown().
 * Rules about the current document test the panel mode first and then skip the services, except
 * rule_save_disk, which asks about the server before that. The services and two cached settings
 * live in g_rules, and the cached values stay until a reset.
 */
#include "window/skmenu/menu_rules.h"

#include <cstdlib>
#include <cstring>

#include "window/commands/app_flags.h"
#include "window/services/app_services.h"
#include "window/services/service_slot.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/module_state.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"

namespace {

// The rules' state: the services registered and two settings read once a
// run (the cutter settings file and the environment do not change under a
// running program as far as the menus are concerned).
struct MenuRulesState {
  ServiceSlot<MenuServices> services;
  // -1 means not read yet; skmenu_validation_enabled() then stores 0 or 1.
  int validation = -1;
  // -1 means not asked yet; 0, no cutter, is a real answer and is kept.
  int cutter_model = -1;
};
MenuRulesState g_rules;

bool menu_panel_mode() { return app_flags_test(APP_MOUSE_CONFIG); }
bool regulated_mode() { return app_flags_test(APP_CFR_MODE); }

// The caller picks the off state: MENU_STATE_HIDDEN takes the item away, MENU_STATE_DISABLED
// leaves it in the menu.
uint32_t shown(bool on, uint32_t off_state) { return on ? MENU_STATE_ENABLED : off_state; }

}  // namespace

bool MenuServices::mShowTableReport(const char* title, const ReportTable& table) {
  return app_reports().mShowTableReport(title, table);
}

bool MenuServices::mVerboseMode() { return app_flags_test(APP_DEVELOPER); }

int MenuServices::mCutterModel() { return app_cutter().mCutterModel(); }

bool MenuServices::mHasCurrentWindow() { return gfx_current_image_window() != nullptr; }

int MenuServices::mCurrentWindowType() {
  Gvrwin* w = gfx_current_image_window();
  // 0 stands for no window, and image_window_type() answers false for it.
  return w ? w->mType() : 0;
}

MenuServices& menu_services() { return g_rules.services.get(); }
void menu_set_services(MenuServices* services) { g_rules.services.set(services); }
void skmenu_rules_reset() { reset_module_state(g_rules); }

bool skmenu_validation_enabled() {
  if (g_rules.validation < 0) {
    const char* v = std::getenv("STRENIX_VALIDATION");
    // The match is exact and case matters: "enable" gives 1, while "Enable", "1" or an unset
    // variable gives 0.
    g_rules.validation = (v && std::strcmp(v, "enable") == 0) ? 1 : 0;
  }
  return g_rules.validation == 1;
}

// Leaves the registered services in place, unlike skmenu_rules_reset().
void skmenu_reset_cached_rules() {
  g_rules.validation = -1;
  g_rules.cutter_model = -1;
}

uint32_t rule_menu_panel(uint32_t) {
  return menu_panel_mode() ? MENU_STATE_MARKED : MENU_STATE_HIDDEN;
}

uint32_t rule_verbose(uint32_t) {
  return menu_services().mVerboseMode() ? MENU_STATE_MARKED : MENU_STATE_HIDDEN;
}

uint32_t rule_regulated_show(uint32_t) { return shown(regulated_mode(), MENU_STATE_HIDDEN); }

uint32_t rule_regulated_enable(uint32_t) { return shown(regulated_mode(), MENU_STATE_DISABLED); }

// Outside the regulated mode the item is disabled even in the panel mode; inside it,
// rule_document() decides.
uint32_t rule_regulated_doc(uint32_t funcode) {
  return regulated_mode() ? rule_document(funcode) : MENU_STATE_DISABLED;
}

uint32_t rule_validation(uint32_t) {
  return skmenu_validation_enabled() ? MENU_STATE_MARKED : MENU_STATE_HIDDEN;
}

uint32_t rule_cutter(uint32_t) {
  // A result of 0 or more ends the asking, so a later change of the cutter settings has no effect
  // until a reset.
  if (g_rules.cutter_model < 0) g_rules.cutter_model = menu_services().mCutterModel();
  // Models 1 to 5 show the menu; 0 or 6 hides it.
  return shown(g_rules.cutter_model >= 1 && g_rules.cutter_model <= 5, MENU_STATE_HIDDEN);
}

uint32_t rule_crop_definitions(uint32_t) {
  return shown(app_flags_test(APP_CROP_DEFINITIONS), MENU_STATE_HIDDEN);
}

uint32_t rule_identity_512(uint32_t) {
  return menu_services().mApplicationIdentity() == 512 ? MENU_STATE_MARKED : MENU_STATE_HIDDEN;
}

// The rules below depend on the current document; while the menus are shown
// as panels they are offered without it, since a panel press picks its
// window afterwards.
uint32_t rule_any_window(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mHasCurrentWindow(), MENU_STATE_DISABLED);
}

uint32_t rule_workset_items(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mWorksetHasItemOfTypeFlag(4), MENU_STATE_DISABLED);
}

namespace {
bool image_window_type(int type) { return type == 7 || type == 10; }
}  // namespace

uint32_t rule_crop_marker(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  MenuServices& s = menu_services();
  // The && stops at the first failure, so without a window the type and the crop handler are not
  // asked about.
  return shown(s.mHasCurrentWindow() && image_window_type(s.mCurrentWindowType()) &&
                   s.mCropHandlerInstalled(),
               MENU_STATE_DISABLED);
}

uint32_t rule_scan_image(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  MenuServices& s = menu_services();
  return shown(s.mHasCurrentWindow() && s.mCurrentShowsScan(), MENU_STATE_DISABLED);
}

uint32_t rule_filter_image(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  MenuServices& s = menu_services();
  // Subtype 1 narrows the filtered images accepted; rule_boundary_image() passes 0 and takes any
  // subtype.
  return shown(s.mHasCurrentWindow() && (s.mCurrentShowsScan() || s.mCurrentShowsFiltered(1)),
               MENU_STATE_DISABLED);
}

uint32_t rule_boundary_image(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  MenuServices& s = menu_services();
  return shown(s.mHasCurrentWindow() && (s.mCurrentShowsScan() || s.mCurrentShowsFiltered(0)),
               MENU_STATE_DISABLED);
}

namespace {
uint32_t document_state(uint32_t funcode) {
  MenuServices& s = menu_services();
  if (!s.mHasCurrentWindow()) return MENU_STATE_DISABLED;
  // A non-zero answer from the window's own hook wins, whether it enables or disables; 0 leaves
  // the decision to the document test.
  if (uint32_t own = s.mCurrentWindowState(funcode)) return own;
  return shown(s.mCurrentShowsDocument(), MENU_STATE_DISABLED);
}
}  // namespace

uint32_t rule_document(uint32_t funcode) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return document_state(funcode);
}

uint32_t rule_export(uint32_t funcode) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  MenuServices& s = menu_services();
  if (!s.mHasCurrentWindow()) return MENU_STATE_DISABLED;
  // The hook comes before the slot test, so a window may enable export even while its own slot is
  // filled.
  if (uint32_t own = s.mCurrentWindowState(funcode)) return own;
  return shown(s.mCurrentOwnSlotEmpty() && s.mCurrentShowsDocument(), MENU_STATE_DISABLED);
}

uint32_t rule_database_server(uint32_t) {
  return shown(menu_services().mDatabaseServerEnabled(), MENU_STATE_HIDDEN);
}

uint32_t rule_save_disk(uint32_t funcode) {
  MenuServices& s = menu_services();
  // Tested before the panel mode, so even there the item is hidden without a server and disabled
  // when saving is refused.
  if (!s.mDatabaseServerEnabled()) return MENU_STATE_HIDDEN;
  if (s.mDatabaseSaveRefused()) return MENU_STATE_DISABLED;
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return document_state(funcode);
}

uint32_t rule_overlays_present(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mOverlaysPresent(), MENU_STATE_DISABLED);
}

uint32_t rule_overlay_count(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mOverlayCount() > 0, MENU_STATE_DISABLED);
}

uint32_t rule_overlay_paste(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mOverlayCanPaste(), MENU_STATE_DISABLED);
}

uint32_t rule_overlay_selected(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mOverlaySelected(), MENU_STATE_DISABLED);
}

uint32_t rule_matrices_selected(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mSelectedMatrices() > 0, MENU_STATE_DISABLED);
}

uint32_t skmenu_experiment_state(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  return shown(menu_services().mCurrentExperimentSubtype() != MENU_NO_EXPERIMENT, MENU_STATE_DISABLED);
}

uint32_t skmenu_level_one_state(uint32_t) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  // Subtype 1 passes here and in skmenu_experiment_state(); subtype 2 passes there but not here.
  return shown(menu_services().mCurrentExperimentSubtype() == MENU_GEL_EXPERIMENT, MENU_STATE_DISABLED);
}

uint32_t rule_close_panel(uint32_t funcode) {
  if (menu_panel_mode()) return MENU_STATE_ENABLED;
  // Needs exactly MENU_STATE_ENABLED; any other document state falls through to the test for a
  // panel under the pointer.
  if (document_state(funcode) == MENU_STATE_ENABLED) return MENU_STATE_ENABLED;
  return shown(menu_services().mPointerOverPanel(), MENU_STATE_DISABLED);
}
