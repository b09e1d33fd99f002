// The modifiers an X key event says are held, as the layer names them. The
// release of a key held while the focus moved to another program goes to
// that program: the state each key event carries is the display's word on
// what is held now.
#pragma once

struct _XDisplay;

namespace plat {

// The modifier bits (of an event's state) of the keys the layer takes for
// Alt, from the server's modifier mapping.
unsigned x11AltMask(_XDisplay* display);
// The mod:: bits of the modifiers an event's state holds.
unsigned x11HeldModifiers(unsigned state, unsigned altMask);

}  // namespace plat
