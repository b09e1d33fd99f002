/*
 * Keeps one list of data kind rows per image family and passes the context menu creators and file
 * name options on to the item type table behind ItemKindServices. app_register_item_kinds drives
 * it: it fills the lists first, then makes its calls on the services the slot gives at that
 * moment, so the workset's services have to be set before it runs. The lists and the slot share
 * one state object, which item_kinds_reset resets as a whole.
 */
#include "shell/item_kinds.h"

#include "shell/context_menus.h"
#include "window/commands/app_flags.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"

namespace {

// The codes and flags of the data kinds' rows, as the image families read them.
constexpr int32_t kScanOverlayCodes[2] = {142, 143};
constexpr int32_t kScanCalibrationCodes[2] = {138, 139};
constexpr int32_t kGelImageOverlayCodes[2] = {131, 132};
constexpr int32_t kGaussianOverlayCodes[2] = {142, 143};
constexpr int32_t kOverlayFlag = 1;

struct ItemKindState {
  std::vector<DataKindRow> families[DATA_FAMILY_COUNT];
  ServiceSlot<ItemKindServices> services;
};
ItemKindState g_kinds;

}  // namespace

bool ws_register_data_kind(int family, const DataKindRow& row) {
  if (family < 0 || family >= DATA_FAMILY_COUNT) return false;
  std::vector<DataKindRow>& rows = g_kinds.families[family];
  // Only the type is compared, not the subtype, and only within this family: type 26 can stand in
  // all three lists, but a second row of type 26 in one list is refused and the first stays
  // unchanged.
  for (const DataKindRow& r : rows)
    if (r.type == row.type) return false;
  rows.push_back(row);
  return true;
}

bool ws_register_gsp_data_kind(int32_t type, int16_t subtype, int32_t code1, int32_t code2,
                               int32_t flag, ws_data_create_fn create,
                               ws_data_callback_fn callback) {
  return ws_register_data_kind(DATA_FAMILY_GAUSSIAN,
                               {type, subtype, code1, code2, flag, create, callback});
}

const std::vector<DataKindRow>& ws_data_kinds(int family) {
  // The result is a reference, so a family outside 0 to 2 needs an empty list that outlives the
  // call.
  static const std::vector<DataKindRow> none;
  if (family < 0 || family >= DATA_FAMILY_COUNT) return none;
  return g_kinds.families[family];
}

std::vector<ContextMenuRow> app_context_menu_rows() {
  // With no rows, the loop in app_register_item_kinds sets no menus, while the data kinds and
  // naming options are still handled.
  if (app_flags_test(APP_MOUSE_CONFIG)) return {};
  return {
      {6, 2, &ctxmenu_create_scn_gsc}, {7, 0, &ctxmenu_create_gim},
      {7, 1, &ctxmenu_create_gim},     {7, 2, &ctxmenu_create_gim},
      {8, 0, &ctxmenu_create_gsp},     {8, 1, &ctxmenu_create_gsp},
      {8, 2, &ctxmenu_create_gsp},     {8, 3, &ctxmenu_create_mgsp_std},
  };
}

ItemKindServices& item_kind_services() { return g_kinds.services.get(); }
void item_kind_set_services(ItemKindServices* services) { g_kinds.services.set(services); }

void app_register_item_kinds() {
  // The overlays' own create function and callback come with the overlays.
  ws_register_data_kind(DATA_FAMILY_SCAN, {DATA_KIND_OVERLAY, 0, kScanOverlayCodes[0],
                                           kScanOverlayCodes[1], kOverlayFlag, nullptr, nullptr});
  ws_register_data_kind(DATA_FAMILY_SCAN,
                        {DATA_KIND_CALIBRATION, 0, kScanCalibrationCodes[0],
                         kScanCalibrationCodes[1], 0, nullptr, nullptr});
  ws_register_data_kind(DATA_FAMILY_GEL_IMAGE,
                        {DATA_KIND_OVERLAY, 0, kGelImageOverlayCodes[0], kGelImageOverlayCodes[1],
                         kOverlayFlag, nullptr, nullptr});
  ws_register_gsp_data_kind(DATA_KIND_OVERLAY, 0, kGaussianOverlayCodes[0],
                            kGaussianOverlayCodes[1], kOverlayFlag, nullptr, nullptr);
  ItemKindServices& kinds = item_kind_services();
  for (const ContextMenuRow& row : app_context_menu_rows())
    kinds.mSetContextMenu(row.type, row.subtype, row.create);
  kinds.mAlwaysNumberFileNames();
  // The flag is read once here, so changing it later does not alter kinds already marked.
  if (app_flags_test(APP_CFR_MODE)) kinds.mMarkExperimentsVersioned();
}

void item_kinds_reset() { reset_module_state(g_kinds); }
