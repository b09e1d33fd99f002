// The text of a panel's text input and the caller's buffer behind it. The
// window layer's plain input shows and edits a text of its own, the
// toolkit's text field a buffer; the shell's panels keep their values in
// buffers, so they put a buffer's text into the input whenever they change
// the buffer, and take the typed text into the buffer when the input is
// committed.
#pragma once
#include <cstdint>

class CPanel;

// Shows the buffer's text in the input (redrawn when the panel is drawn).
void shell_input_show(CPanel* panel, int32_t ident, const char* buffer);
// The input's text into the buffer (size with its terminator); false, the
// buffer left alone, when the panel has no such input or the input keeps no
// text of its own.
bool shell_input_take(CPanel* panel, int32_t ident, char* buffer, int size);
