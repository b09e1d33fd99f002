// What the window layer asks of spot detection: the cursor table of the
// program's tools. Spot detection may register its own builder at start-up;
// the default builds the standard table of the window layer.
#pragma once

// The owner object kept with a window's menu-state function; the window layer
// only stores and returns the pointer.
class CDetectWizard;

using gfx_cursor_table_hook = void (*)();

// Builds the cursor descriptions and calls gfx_init_cursors.
void gfx_cursor_table_init();
// Registers another builder; null returns to the standard one.
void gfx_set_cursor_table_hook(gfx_cursor_table_hook hook);
