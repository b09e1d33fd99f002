// Key symbols and virtual keys. The program's key tables name keys by their
// X11 key symbols while window messages carry virtual keys; one table maps
// both ways, so the X11 backend and the window layer agree on every key.
// Needs no display connection (only the symbol values).
#pragma once
#include <cstdint>

namespace plat {

// The virtual key of a key symbol, or 0 when no key of the table makes it.
// Letters map in either case; shifted punctuation (exclam, colon, ...) maps
// to the key that types it on the US layout.
int virtualKeyFromKeysym(uint32_t keysym);
// The key symbol a virtual key makes, unshifted (letters lower case), or 0.
uint32_t keysymFromVirtualKey(int vkey);

// Unicode of a key symbol that stands for a character (Latin-1 symbols, the
// Unicode range 0x1000000 and the few legacy symbols cp1252 has), or 0.
uint32_t keysymToUnicode(uint32_t keysym);

}  // namespace plat
