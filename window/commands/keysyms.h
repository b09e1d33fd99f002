// Key symbols (X11 keysym values) from virtual keys and from characters.
#pragma once
#include <cstdint>

// -1 when the key has no symbol.
int32_t keysym_from_virtual_key(int vkey, uint32_t state);
int32_t keysym_from_char(uint8_t ch, uint32_t state);

// The shell's key-symbol tables take over the translation once registered;
// until then (and after a null) the layer's own smaller table answers.
struct KeysymTranslation {
  int32_t (*from_virtual_key)(int vkey, uint32_t state);
  int32_t (*from_char)(uint8_t ch, uint32_t state);
};
void keysym_set_translation(const KeysymTranslation* translation);

enum : int32_t {
  XK_BackSpace = 0xFF08, XK_Tab = 0xFF09, XK_Return = 0xFF0D, XK_Escape = 0xFF1B,
  XK_Home = 0xFF50, XK_Left = 0xFF51, XK_Up = 0xFF52, XK_Right = 0xFF53, XK_Down = 0xFF54,
  XK_Prior = 0xFF55, XK_Next = 0xFF56, XK_End = 0xFF57, XK_Insert = 0xFF63, XK_Help = 0xFF6A,
  XK_F1 = 0xFFBE, XK_Delete = 0xFFFF, XK_ISO_Left_Tab = 0xFE20, XK_KP_Enter = 0xFF8D,
  XK_KP_0 = 0xFFB0,
};
