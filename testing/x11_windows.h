// Looking at a real X server's windows from a test's own connection: their
// stacking, the window manager's frames, the active window it announces.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace gvtest {

// The parent of an X window is the root until a manager frames it.
inline bool parentIsRoot(Display* d, ::Window xid) {
  ::Window root, parent, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(d, xid, &root, &parent, &kids, &n);
  if (kids) XFree(kids);
  return parent == root;
}

// The top-level window that holds a window: its manager's frame when it
// has one, else itself.
inline ::Window topLevelOf(Display* d, ::Window xid) {
  for (;;) {
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, xid, &root, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    if (parent == root) return xid;
    xid = parent;
  }
}

// Position of a top-level window among the root's children, bottom first;
// -1 when it is not one.
inline int stackingIndex(Display* d, ::Window top) {
  ::Window root, parent, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n);
  int at = -1;
  for (unsigned i = 0; i < n; ++i)
    if (kids[i] == top) at = int(i);
  if (kids) XFree(kids);
  return at;
}

// The window the manager says is active (_NET_ACTIVE_WINDOW), or 0.
inline ::Window netActiveWindow(Display* d) {
  Atom type;
  int format;
  unsigned long items = 0, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", 0), 0, 1, 0,
                     XA_WINDOW, &type, &format, &items, &after, &data);
  ::Window w = data && items == 1 ? *reinterpret_cast<::Window*>(data) : 0;
  if (data) XFree(data);
  return w;
}

}  // namespace gvtest
