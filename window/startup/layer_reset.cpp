/*
 * Takes the window layer down in three stages: first the windows and what is shown in them, then
 * the records of commands, panels, menus and drawing, and last polling, the start-up record and
 * the services. Each module clears its own state through its own reset function, and this code
 * fixes only the order. A module that gains mutable state needs its reset called here, or that
 * state carries over into the next start.
 */
#include "window/startup/layer_reset.h"
#include "window/windows/gvrwin.h"

#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/command_trace.h"
#include "window/commands/function_tally.h"
#include "window/commands/key_table.h"
#include "window/commands/keysyms.h"
#include "window/commands/message_line.h"
#include "window/dialogs/about_box.h"
#include "window/dialogs/file_dialogs.h"
#include "window/dialogs/panel_file_dialogs.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/graphics_startup.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/images/image_panels.h"
#include "window/images/interactive_drawing.h"
#include "window/menus/context_menu.h"
#include "window/menus/guide_panels.h"
#include "window/menus/keyboard_layout_panel.h"
#include "window/menus/native_menu.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_windows.h"
#include "window/printing/printing.h"
#include "window/services/services_reset.h"
#include "window/skmenu/menu_panels.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_pump.h"
#include "window/windows/event_routing.h"
#include "window/windows/native_windows.h"
#include "window/windows/program_window.h"
#include "window/windows/window_events.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"

void skel_reset_window_layer() {
  // What the layer made and still shows, while the windows are there.
  skmenu_menu_panels_reset();
  skel_guides_reset();
  gfx_registry_reset();
  gvrwin_slots_reset();
  gfx_close_all_groups();
  panel_lifecycle_reset();
  skel_router_reset();
  gfx_window_events_reset();
  gfx_destroy_window(gfx_root_window());
  // An alert reads its owner's handle through this pointer whenever it is not null, so the pointer
  // must not outlive the window.
  gfx_set_main_window(nullptr);
  skel_program_window_reset();
  gfx_menus_reset();
  gfx_native_windows_reset();
  gfx_event_pump_reset();

  // The records that hold no windows.
  fun_commands_reset();
  fun_gate_reset();
  fun_trace_reset();
  fun_tally_reset();
  keysym_table_reset();
  keysym_set_translation(nullptr);
  skel_msg_reset();
  app_flags_reset();

  panel_drawing_reset();
  panel_input_reset();
  panel_windows_reset();
  icon_cache_reset();
  context_menu_reset();
  keyboard_layout_reset();
  skmenu_rules_reset();
  // Only the installed bar is forgotten; the next start gets the same static descriptions with
  // their references already resolved.
  skmenu_reset();
  fileset_reset();
  about_reset();
  panel_file_dialogs_reset();
  dsp_printing_reset();
  vgi_image_display_reset();
  vgi_free_band_buffers();
  panel_image_panels_reset();

  gfx_free_fonts();
  gfx_cursors_reset();
  dsp_reset();
  vgc_settings_reset();
  gfx_colors_reset();
  skel_graphics_reset();

  skel_poll_reset();
  // Rebuilds the start-up record, which drops the table rows, both file openers and the instance
  // directory; whoever set the openers or the directory has to set them again before the next
  // start.
  skel_startup_reset();
  // Comes last, so the resets above still run with the registered services in place.
  skel_reset_services();
}
