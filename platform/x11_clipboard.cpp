// The clipboard on the X display: CLIPBOARD owned by an unmapped window of
// ours while the program's text is on it, answered as UTF8_STRING or
// Latin-1 STRING, and read from other owners.
// Members of X11Backend::Impl, declared in platform/x11_display.h.
#include <poll.h>

#include <optional>
#include <string>

#include "platform/font.h"
#include "platform/system.h"
#include "platform/x11_display.h"

#include <X11/Xatom.h>

namespace plat {

void X11Backend::Impl::answerSelection(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = dpy;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  // Clients of the old conventions name no property: the target stands for it.
  Atom property = r.property ? r.property : r.target;
  reply.property = 0;
  if (r.selection == clipboardAtom && r.owner == clipWindow) {
    if (r.target == targetsAtom) {
      Atom targets[] = {targetsAtom, utf8String, XA_STRING};
      XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), 3);
      reply.property = property;
    } else if (r.target == utf8String || r.target == XA_STRING) {
      std::string data = clipText;
      if (r.target == XA_STRING) {
        // Latin-1: what cp1252 adds beyond it has no byte there.
        data.clear();
        for (char c : utf8ToCp1252(clipText)) {
          uint32_t u = cp1252ToUnicode(uint8_t(c));
          data += u < 0x100 ? char(u) : '?';
        }
      }
      XChangeProperty(dpy, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      reply.property = property;
    }
  }
  XSendEvent(dpy, r.requestor, 0, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy);
}

std::optional<std::string> X11Backend::Impl::requestClipboard(Atom target) {
  XDeleteProperty(dpy, clipWindow, clipProperty);
  XConvertSelection(dpy, clipboardAtom, target, clipProperty, clipWindow, CurrentTime);
  XFlush(dpy);
  auto end = now() + 1000;
  XEvent e;
  for (;;) {
    if (XCheckTypedWindowEvent(dpy, clipWindow, SelectionNotify, &e)) break;
    // The owner may be a window of ours.
    if (XCheckTypedWindowEvent(dpy, clipWindow, SelectionRequest, &e)) {
      answerSelection(e.xselectionrequest);
      continue;
    }
    uint64_t t = now();
    if (t >= end) return std::nullopt;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&p, 1, int(end - t));
  }
  if (e.xselection.property == 0) return std::nullopt;
  std::string out;
  long offset = 0;
  for (;;) {
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, clipWindow, clipProperty, offset, 65536, 0, AnyPropertyType,
                           &type, &format, &items, &after, &data) != Success)
      break;
    if (data && format == 8) out.append(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    // Owners that send large texts in pieces (INCR) are not followed.
    if (format != 8 || after == 0) break;
    offset += long(items / 4);
  }
  XDeleteProperty(dpy, clipWindow, clipProperty);
  if (target == XA_STRING) {
    std::string utf8;
    for (char c : out) {
      auto u = uint8_t(c);
      if (u < 0x80) {
        utf8 += c;
      } else {
        utf8 += char(0xC0 | (u >> 6));
        utf8 += char(0x80 | (u & 0x3F));
      }
    }
    return utf8;
  }
  return out;
}

}  // namespace plat
