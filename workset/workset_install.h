// The workset's part in the program's start-up: the services it gives the
// window layer and the shell's item lists, and its commands.
#pragma once

// Registers them; run by the window layer's start-up as a service installer
// (skel_add_service_installer).
void ws_install_services();
// The answers to the shell's questions about kinds, files and items (part
// of ws_install_services).
void ws_register_shell_adapters();
// The panel toolkit's watches on items (part of ws_install_services).
void ws_register_panel_claims();
// The window layer's images drawn from the items' pixels: the renderer of
// scans in window slots, their headers, display states and automatic
// contrast (part of ws_install_services).
void ws_register_window_images();
// The item Save As dialog behind the shell's save-path chooser (part of
// ws_install_services).
void ws_register_save_as_services();
// What the sub-window grid dialog asks of the workset (part of
// ws_install_services).
void ws_register_subwin_grid();
// The revert command's services (part of ws_register_shell_adapters).
void ws_register_revert_services();
// Reads every file of a version node again from its storage, each shown
// where the old one was; true when at least one was reverted.
class Wsitem;
bool ws_revert_version(Wsitem* version);

// The title of an item in window titles: its name and shown numbers, its
// kind and status, and its laboratory-database reference.
#include <string>
class Wsitem;
std::string ws_item_title(const Wsitem* item);
