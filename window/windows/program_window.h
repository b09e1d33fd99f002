// The program window with its header strip, and the closing of every window
// at shutdown.
#pragma once
#include "foundation/coordinates.h"

class Gvrwin;

// The box of the program window on a screen of ws x hs: a strip 30 pixels
// high along the top.
Imgbox skel_main_window_box(int ws, int hs);
// Null size: the screen less a menu frame's insets; a width or height of 0
// keeps the default.
int skel_create_main_window(const Imgres* size);
Gvrwin* skel_program_window();
Gvrwin* skel_header_window();
// The client size later windows are given by default.
Imgres skel_default_client_size();
// Forgets the program and header windows and the client size (the windows
// must be gone).
void skel_program_window_reset();
void skel_close_windows();
