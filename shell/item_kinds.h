// The item kinds the shell completes at start-up: the data kinds that image
// items can carry, the context menus of the image kinds and the options of
// the kinds' file names. The item type table belongs to the workset, which
// registers ItemKindServices so that the shell can fill it in.
#pragma once
#include <cstdint>
#include <vector>

class Gvrwin;
class Wsitem;

// The image families whose items carry data kinds.
enum : int { DATA_FAMILY_SCAN = 0, DATA_FAMILY_GEL_IMAGE = 1, DATA_FAMILY_GAUSSIAN = 2 };
constexpr int DATA_FAMILY_COUNT = 3;

// Data kinds registered here.
enum : int32_t { DATA_KIND_CALIBRATION = 10, DATA_KIND_OVERLAY = 26 };

using ws_data_create_fn = Wsitem* (*)(Wsitem* owner);
using ws_data_callback_fn = void (*)(int event, Wsitem* item, void* user);

struct DataKindRow {
  int32_t type;
  int16_t subtype;
  int32_t code1, code2;
  int32_t flag;
  ws_data_create_fn create;
  ws_data_callback_fn callback;
};

// Adds a row to a family unless a row of that type is there; false then.
bool ws_register_data_kind(int family, const DataKindRow& row);
bool ws_register_gsp_data_kind(int32_t type, int16_t subtype, int32_t code1, int32_t code2,
                               int32_t flag, ws_data_create_fn create,
                               ws_data_callback_fn callback);
const std::vector<DataKindRow>& ws_data_kinds(int family);

using ctx_menu_creator = bool (*)(Gvrwin* window);
struct ContextMenuRow {
  int32_t type;
  int16_t subtype;
  ctx_menu_creator create;
};
// The context-menu creators of the image kinds (none in the mouse
// configuration mode).
std::vector<ContextMenuRow> app_context_menu_rows();

// What the shell asks of the workset's item type table.
class ItemKindServices {
 public:
  virtual ~ItemKindServices() = default;
  virtual void mSetContextMenu(int32_t /*type*/, int16_t /*subtype*/, ctx_menu_creator /*c*/) {}
  // Version and exposure numbers in file names even when they are 1.
  virtual void mAlwaysNumberFileNames() {}
  // The experiment subtypes are versioned in the regulated mode.
  virtual void mMarkExperimentsVersioned() {}
};
ItemKindServices& item_kind_services();
void item_kind_set_services(ItemKindServices* services);

// Completes the item kinds (see the header comment).
void app_register_item_kinds();
// Back to empty registries and the default services.
void item_kinds_reset();
