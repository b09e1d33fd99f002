// The state rules of the menu items (the state callbacks of the tables).
#pragma once
#include <cstdint>

uint32_t rule_menu_panel(uint32_t funcode);
uint32_t rule_verbose(uint32_t funcode);
uint32_t rule_regulated_show(uint32_t funcode);
uint32_t rule_regulated_enable(uint32_t funcode);
uint32_t rule_regulated_doc(uint32_t funcode);
uint32_t rule_validation(uint32_t funcode);
uint32_t rule_cutter(uint32_t funcode);
uint32_t rule_crop_definitions(uint32_t funcode);
uint32_t rule_identity_512(uint32_t funcode);
uint32_t rule_any_window(uint32_t funcode);
uint32_t rule_workset_items(uint32_t funcode);
uint32_t rule_crop_marker(uint32_t funcode);
uint32_t rule_scan_image(uint32_t funcode);
uint32_t rule_filter_image(uint32_t funcode);
uint32_t rule_boundary_image(uint32_t funcode);
uint32_t rule_document(uint32_t funcode);
uint32_t rule_export(uint32_t funcode);
uint32_t rule_save_disk(uint32_t funcode);
// Shown only while the laboratory database server is enabled.
uint32_t rule_database_server(uint32_t funcode);
uint32_t rule_overlays_present(uint32_t funcode);
uint32_t rule_overlay_count(uint32_t funcode);
uint32_t rule_overlay_paste(uint32_t funcode);
uint32_t rule_overlay_selected(uint32_t funcode);
uint32_t rule_matrices_selected(uint32_t funcode);
uint32_t rule_close_panel(uint32_t funcode);
// The experiment commands: enabled while the window in front shows an
// experiment (of gels, for the second), or in the menu-configuration mode.
uint32_t skmenu_experiment_state(uint32_t funcode);
uint32_t skmenu_level_one_state(uint32_t funcode);

// Bits of the global mode word that the rules read.
enum : uint32_t { APP_CROP_DEFINITIONS = 0x200000 };
