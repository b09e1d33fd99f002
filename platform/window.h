// Windows of the platform layer: a tree under the desktop, created hidden,
// with outer and client rectangles (y down), z-order, focus, activation,
// capture, scroll-bar state and one user-data pointer.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_context.h"
#include "platform/message.h"

namespace plat {

class Menu;

namespace style {
constexpr uint32_t Child = 0x0001;
constexpr uint32_t Popup = 0x0002;
constexpr uint32_t Caption = 0x0004;  // a title bar
constexpr uint32_t SysMenu = 0x0008;
constexpr uint32_t ThickFrame = 0x0010;  // resizable by the user
constexpr uint32_t Border = 0x0020;      // a thin border
constexpr uint32_t MinimizeBox = 0x0040;
constexpr uint32_t MaximizeBox = 0x0080;
constexpr uint32_t HScroll = 0x0100;
constexpr uint32_t VScroll = 0x0200;
constexpr uint32_t ClipChildren = 0x0400;
constexpr uint32_t Overlapped = Caption | SysMenu | ThickFrame | MinimizeBox | MaximizeBox;
}  // namespace style

namespace exstyle {
constexpr uint32_t ToolWindow = 0x01;  // a small caption
constexpr uint32_t Topmost = 0x02;
constexpr uint32_t AppWindow = 0x04;
}  // namespace exstyle

// Flags of setWindowPos.
namespace swp {
constexpr uint32_t NoSize = 0x01;
constexpr uint32_t NoMove = 0x02;
constexpr uint32_t NoZOrder = 0x04;
constexpr uint32_t NoActivate = 0x08;
constexpr uint32_t FrameChanged = 0x10;
constexpr uint32_t ShowWindow = 0x20;
constexpr uint32_t HideWindow = 0x40;
}  // namespace swp

// Where setWindowPos puts a window in the z-order.
enum class ZPlace { After, Top, Bottom, Topmost, NoTopmost };

enum class ShowCmd { Hide, Show, ShowNormal, ShowNoActivate, Minimize, Maximize, Restore };

enum class ScrollBar { Horizontal, Vertical };

struct ScrollInfo {
  int min = 0, max = 0, page = 0, pos = 0;
  friend bool operator==(const ScrollInfo&, const ScrollInfo&) = default;
};

struct WindowSpec {
  std::string className = "Normal";  // "Normal" or "Transient"
  std::string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  // The outer rectangle in the parent's client area (screen for top-level windows).
  Rect outer;
  Window* parent = nullptr;  // null: a top-level window
  Window* owner = nullptr;
  Menu* menu = nullptr;
  WindowProc proc = nullptr;
  void* userData = nullptr;
};

// Frame thickness on each side for a style (title bar, borders, menu bar,
// scroll bars included).
struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Insets frameInsets(uint32_t style, uint32_t exStyle, bool hasMenu);

// Frame metrics of the layer's own frames.
namespace metric {
constexpr int CaptionHeight = 22, SmallCaptionHeight = 17, FrameWidth = 4, BorderWidth = 1,
              MenuBarHeight = 20, ScrollBarSize = 17;
}

// Null when the class is unknown (only "Normal" and "Transient" exist) or the
// parent is not a window. Sends Create, then Size and Move; the window is hidden.
Window* createWindow(const WindowSpec& ws);
// Destroys the window's children first, then the window; each gets Destroy.
void destroyWindow(Window* w);
bool isWindow(const Window* w);
Window* desktopWindow();

const std::string& className(const Window* w);
uint32_t windowStyle(const Window* w);
uint32_t windowExStyle(const Window* w);
void setWindowStyle(Window* w, uint32_t style, uint32_t exStyle);
Window* parentWindow(const Window* w);
Window* ownerWindow(const Window* w);
// The ancestor just below the desktop (the window itself when top-level).
Window* topLevelWindow(Window* w);
// Children in z-order, the front-most first.
std::vector<Window*> childWindows(const Window* w);
std::vector<Window*> topLevelWindows();  // front-most first

void setWindowProc(Window* w, WindowProc proc);
void setUserData(Window* w, void* data);
void* userData(const Window* w);
void setTitle(Window* w, const std::string& title);
const std::string& title(const Window* w);

// Outer rectangle on the screen, and in the parent's client area.
Rect windowRect(const Window* w);
Rect windowRectInParent(const Window* w);
// Client rectangle on the screen, and {0, 0, width, height}.
Rect clientScreenRect(const Window* w);
Rect clientRect(const Window* w);
Point clientToScreen(const Window* w, Point p);
Point screenToClient(const Window* w, Point p);

// Geometry and z-order change: sends WindowPosChanging (which may alter
// the change), then Move and Size as they apply.
void setWindowPos(Window* w, ZPlace place, Window* insertAfter, int x, int y, int width,
                  int height, uint32_t flags);
void moveWindow(Window* w, const Rect& outerInParent);
void showWindow(Window* w, ShowCmd cmd);
bool isVisible(const Window* w);  // shown, and every ancestor shown
bool isMinimized(const Window* w);
bool isMaximized(const Window* w);
// Returns whether the window was enabled before.
bool enableWindow(Window* w, bool enable);
bool isEnabled(const Window* w);  // it and every ancestor enabled

// Focus and activation. setFocus activates the window's top-level window
// first; it returns the window that had the focus.
Window* setFocus(Window* w);
Window* focusWindow();
Window* activeWindow();
void activateWindow(Window* w);
// A modal window: an enabled top-level window with a caption whose owner
// is disabled while it runs.
bool isModal(const Window* w);
// The window a modal run holds the user in: the front-most shown modal
// window; null when none runs.
Window* modalWindow();
// A click on a window disabled for a modal run, or the focus a window
// manager gives it, goes to the modal window instead: it is activated and
// brought in front of every window. False when no modal window is shown.
bool bringModalToFront();

Window* setCapture(Window* w);
void releaseCapture();
Window* captureWindow();
// One MouseLeave when the pointer next leaves the window's client area.
void trackMouseLeave(Window* w);

void setScrollInfo(Window* w, ScrollBar bar, const ScrollInfo& info);
ScrollInfo scrollInfo(const Window* w, ScrollBar bar);
// Disabled bars are drawn grey and do not scroll.
bool scrollBarEnabled(const Window* w, ScrollBar bar);

// The menu bar lies in the frame, between the caption and the client area.
void setMenu(Window* w, Menu* menu);
// The menu bar on the screen (empty without a menu).
Rect menuBarRect(const Window* w);
Menu* windowMenu(const Window* w);

// Painting. Invalidation (null: the whole client area) produces one Paint
// with the bounding box of what was invalid. Nothing is erased.
void invalidate(Window* w, const Rect* r = nullptr);
void validate(Window* w);
Rect invalidBox(const Window* w);
// Sends Paint at once when the window has an invalid area.
void updateWindow(Window* w);
// The window's private context, over its retained client surface.
DeviceContext& windowDC(Window* w);
// Between beginPaint and endPaint the context is clipped to the paint box.
DeviceContext& beginPaint(Window* w, const Msg& paint);
void endPaint(Window* w);
// The client pixels as the window drew them.
const Surface& windowSurface(const Window* w);

// The deepest visible window at a screen point, and what part of it.
Window* windowFromPoint(Point screen, HitPart* part = nullptr);

Size screenSize();
Rect workArea();

}  // namespace plat
