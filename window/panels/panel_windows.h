// The windows of a panel: the window it is shown in (made on its first
// display), and the embedded windows of its graphics frames and button
// windows, which show a window group, a JPEG picture, or hand their drawing
// and input to the element's callbacks.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/panels/panel_desc.h"
#include "window/windows/gfxwin.h"

// The creation flags of a panel's own window: a dialog drawing in direct RGB.
constexpr uint32_t PANEL_WINDOW_FLAGS = GFX_OPEN_DIALOG1 | GFX_OPEN_RGB_CONTEXT;  // 0x4000001

// Makes the panel's window and its embedded windows. box: where the panel
// goes (y up): on the screen for a window of its own, in the parent window
// for a panel drawn there (open flag 0x10 with parent_window set) or in the
// main window (open flag 0x8000000); null centres it on the screen. type:
// the type of a window of its own, 0 for the one of its run mode (12 for
// the modal modes 0xe8, else 11). The panel's root frame must be laid out.
// Throws CTLException when the window cannot be made.
Gvrwin* panel_create_window(pnl* p, const Imgbox* box, int type = 0);
// Forgets the picture files and folder (a new run).
void panel_windows_reset();

// Makes the missing embedded windows of the panel's graphics frames and
// button windows; returns how many there are.
int panel_create_embedded_windows(pnl* p);
// Moves and shows or hides the embedded windows after their elements.
void panel_place_embedded_windows(pnl* p);

// A picture element: flag 0x20 and the JPEG file it shows. Null or an
// empty path makes it a plain drawing area again.
void pel_set_picture(pel* e, const char* path);
// The size of a JPEG picture; false (and a line in the debug output) when
// the file cannot be read as one.
bool panel_picture_size(const char* path, int* width, int* height);
// The path of a picture element's file, or null.
const char* pel_picture_path(const pel* e);

// The draw and event callbacks of an embedded window (a null callback
// removes one). The callback sees an entry whose owner and user are the
// ones given here; the event callback answers 2 to pass an event on.
void pel_set_window_draw_callback(pel* e, pel_window_callback cb, void* owner, int32_t user);
void pel_set_window_event_callback(pel* e, pel_window_callback cb, void* owner, int32_t user);

// The installation's picture directory (pictures of the about box and the
// wizards); GELVARA_PICTURE_DIR, else "pictures" beside the program.
const char* skel_picture_directory();
void skel_set_picture_directory(const char* directory);
