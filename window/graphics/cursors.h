// The 28 numbered cursors of the window layer: the table built at start-up,
// the cursor of each window and the stack of pushed (busy) cursors.
#pragma once
#include <cstdint>

struct gfxwin;

enum : int {
  SK_NormCursor = 0, SK_CrossCursor, SK_IbeamCursor, SK_WaitCursor, SK_AssignedCursor,
  SK_SizeNESWCursor, SK_SizeNSCursor, SK_SizeNWSECursor, SK_SizeWECursor, SK_AdjustCursor,
  SK_CancelCursor, SK_ClearCursor, SK_CreateCursor, SK_CropImgCursor, SK_DefCropCursor,
  SK_DeleteCursor, SK_DrawCursor, SK_GetInfoCursor, SK_MoveCursor, SK_SelectCursor,
  SK_ZoomInCursor, SK_ZoomOutCursor, SK_RotateCursor, SK_AnnotationCursor,
  SK_LaneBckgdCursor, SK_GrabCursor, SK_ClosedGrabCursor, SK_PointCursor,
  GFX_CURSOR_COUNT,
};

enum : int { GFX_CURSOR_SYSTEM = 1, GFX_CURSOR_ICON = 2, GFX_CURSOR_RESOURCE = 4 };

struct gfx_cursor_desc {
  int number;
  int source;      // 1 system cursor, 4 cursor resource, 2 icon resource, 0 bit planes
  int identifier;  // system cursor or resource number
  const char* name;
  int width, height;
  int hot_x, hot_y;
  const uint8_t* mask;   // width x height bits, rows of 16-bit words
  const uint8_t* image;
};

void gfx_init_cursors(const gfx_cursor_desc* descriptions, int count);
// The cursor shown for a number (the arrow outside the table); as a name
// ("arrow", "wait", ... or the program cursor's name) for checks.
const char* gfx_cursor_name(int number);
void gfx_set_window_cursor(gfxwin* window, int number);
void gfx_push_cursor(int number);
void vgi_push_cursor(int number);
void vgi_busy_cursor();
bool gfx_pop_cursor();
bool vgi_pop_cursor();
int gfx_restore_cursor();
void gfx_free_cursors();
// Back to the state before start-up: no table, no pushed cursors, the arrow,
// the standard table builder.
void gfx_cursors_reset();
// The name of the cursor shown now.
const char* gfx_current_cursor_name();
int gfx_cursor_depth();
// Builds the standard table of 28 cursors.
void gfx_standard_cursor_table();
