// The handlers every image window showing overlays carries: the draw
// handler draws the window's tree over the image at every redraw and
// expose; the event handler, while an overlay tool holds the mouse button,
// follows the pointer over the overlays and deletes the selection from the
// keys; Ctrl+C and Ctrl+V copy and paste the selection.
#pragma once

class CRootOverlay;
class Gvrwin;
class ImageServices;
struct HandlerEntry;
struct PanelEvent;

int overlayDrawHandler(PanelEvent* event, HandlerEntry* entry);
int overlayEventHandler(PanelEvent* event, HandlerEntry* entry);

// Adds the draw handler when the window lacks it (then exposes the window,
// when asked) and pushes the event handler when it lacks it. True when
// anything was installed.
bool COverlayInstallHandlers(Gvrwin* window, bool redraw);
// The draw handler alone, without a redraw: overlays stay visible when no
// overlay tool is on.
bool COverlayInstallDrawHandler(Gvrwin* window);
// Every open window of a window group that shows a scan, filtered or
// Gaussian image gets both handlers. True when a window of `group` (any
// group, for null) was among them.
bool COverlayInstallOnImageWindows(bool redraw, const void* group = nullptr);
// A tile opened on an image: the draw handler, and the event handler as
// well while the other image windows carry theirs (an overlay tool holds the
// mouse button), without a redraw. False for a window that is no tile or
// already had them.
bool COverlayWindowOpened(Gvrwin* window);
// The event handlers come off every open window, whose cursors go back to
// the default; the draw handlers stay.
void COverlayRemoveEventHandlers();
// The tree of the window's current item when it has one; unlike
// overlay_window_root this makes none (drawing and menu states only look).
CRootOverlay* overlay_window_tree(const Gvrwin* window);
// Whether the window's current item is a scan, filtered or Gaussian image.
bool overlay_window_shows_image(const Gvrwin* window);

// Puts the image services that are registered now behind services of the
// overlays' own, which also give every window an image view is set up on
// the draw handler. Once per start; the reset of the image services ends it.
void overlays_install_image_hook();
