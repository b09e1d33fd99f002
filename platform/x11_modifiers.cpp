/*
 * Finds which state bits the server assigns to the Alt keys, and turns an event's state, together
 * with that mask, into the layer's mod:: bits.
 */
#include "platform/x11_modifiers.h"

#include "platform/message.h"
#include "platform/x11_keys.h"

// After the layer's headers: Xlib's macros (None, Bool ...) would clash.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace plat {

unsigned x11AltMask(_XDisplay* display) {
  if (!display) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned mask = 0;
  for (int bit = 0; bit < 8; ++bit)
    for (int i = 0; i < map->max_keypermod; ++i) {
      // The map holds eight rows of max_keypermod keycodes, 0 marking an unused slot; a match in
      // row 3 sets 0x08.
      KeyCode code = map->modifiermap[bit * map->max_keypermod + i];
      if (code && virtualKeyFromKeysym(uint32_t(XkbKeycodeToKeysym(display, code, 0, 0))) == vk::Menu)
        mask |= 1u << bit;
    }
  XFreeModifiermap(map);
  return mask;
}

unsigned x11HeldModifiers(unsigned state, unsigned altMask) {
  return ((state & ShiftMask) ? mod::Shift : 0) | ((state & ControlMask) ? mod::Control : 0) |
         ((state & altMask) ? mod::Alt : 0);
}

}  // namespace plat
