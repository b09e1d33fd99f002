// Window messages: the typed record the window procedures receive, and the
// virtual-key numbers of the keyboard.
#pragma once
#include <cstdint>
#include <string>

#include "platform/geometry.h"

namespace plat {

class Window;

enum class MsgId {
  None,
  Create,
  Destroy,
  KeyDown,
  KeyUp,
  SysKeyDown,
  SysKeyUp,
  Char,
  // The character of a key pressed with Alt: a menu bar's mnemonic.
  SysChar,
  MouseMove,
  LButtonDown,
  LButtonUp,
  LButtonDblClk,
  MButtonDown,
  MButtonUp,
  MButtonDblClk,
  RButtonDown,
  RButtonUp,
  RButtonDblClk,
  MouseWheel,
  MouseLeave,
  SetCursor,
  Paint,
  Size,
  Move,
  Close,
  Command,
  Timer,
  HScroll,
  VScroll,
  SetFocus,
  KillFocus,
  Activate,
  ActivateApp,
  NcActivate,
  SysCommand,
  GetMinMaxInfo,
  WindowPosChanging,
  QueryEndSession,
  EndSession,
  OpenRequest,
  Quit,
  App,
};

const char* msgName(MsgId id);

// Key flags of pointer messages: the buttons and modifiers held.
namespace keyflag {
constexpr uint32_t LButton = 0x01;
constexpr uint32_t RButton = 0x02;
constexpr uint32_t Shift = 0x04;
constexpr uint32_t Control = 0x08;
constexpr uint32_t MButton = 0x10;
}  // namespace keyflag

// Modifier sets for injected keys and key states.
namespace mod {
constexpr unsigned Shift = 1;
constexpr unsigned Control = 2;
constexpr unsigned Alt = 4;
}  // namespace mod

// Virtual keys: letters are their upper-case codes, digits their codes.
namespace vk {
constexpr int LButton = 0x01, RButton = 0x02, MButton = 0x04;
constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D;
constexpr int Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14;
constexpr int Escape = 0x1B, Space = 0x20;
constexpr int Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
constexpr int Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
constexpr int Insert = 0x2D, Delete = 0x2E, Help = 0x2F;
constexpr int Numpad0 = 0x60;  // ... Numpad9 = 0x69
constexpr int Multiply = 0x6A, Add = 0x6B, Separator = 0x6C, Subtract = 0x6D, Decimal = 0x6E,
              Divide = 0x6F;
constexpr int F1 = 0x70;  // ... F24 = 0x87
constexpr int OemSemicolon = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD,
              OemPeriod = 0xBE, OemSlash = 0xBF, OemBackquote = 0xC0, OemOpenBracket = 0xDB,
              OemBackslash = 0xDC, OemCloseBracket = 0xDD, OemQuote = 0xDE;
}  // namespace vk

// Where a point lies in a window.
enum class HitPart { Nowhere, Client, Caption, MenuBar, HScroll, VScroll, Border };

// Scroll codes of HScroll and VScroll.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom,
                        EndScroll };

// Size kinds of the Size message.
enum class SizeKind { Restored, Minimized, Maximized };

// SysCommand values of our own frames.
namespace syscmd {
// KeyMenu opens the menu bar from the keyboard (param: the mnemonic
// character, 0 for the first item); MouseMenu from a press on the bar
// (screenPt: where).
constexpr int Close = 0xF060, Minimize = 0xF020, Maximize = 0xF030, Restore = 0xF120,
              KeyMenu = 0xF100, MouseMenu = 0xF090;
}

struct MinMaxInfo {
  Size maxSize;
  Point maxPosition;
  Size minTrackSize;
  Size maxTrackSize;
};

// WindowPosChanging carries the change about to be made; the window
// procedure may alter it (setting NoZOrder keeps the order, for instance).
struct WindowPos {
  Window* insertAfter = nullptr;
  int zPlace = 0;  // a ZPlace value
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t flags = 0;  // swp flags
};

struct Msg {
  MsgId id = MsgId::None;
  Window* window = nullptr;
  uint64_t time = 0;
  // Pointer messages: the point in the window's client area (y down); the
  // wheel message carries screen coordinates here as well as in screenPt.
  Point pt;
  Point screenPt;
  uint32_t keyFlags = 0;
  int vkey = 0;
  uint8_t ch = 0;  // Char: the cp1252 character
  bool altDown = false;
  uint32_t timerId = 0;
  int commandId = 0;
  int notifyCode = 0;
  Window* control = nullptr;
  ScrollCode scrollCode = ScrollCode::EndScroll;
  int scrollPos = 0;
  int wheelDelta = 0;
  Rect paintBox;
  std::string text;
  HitPart hit = HitPart::Nowhere;  // SetCursor
  MsgId mouseMsg = MsgId::None;    // SetCursor: the pointer message that follows
  bool active = false;  // Activate, ActivateApp, NcActivate, EndSession
  SizeKind sizeKind = SizeKind::Restored;
  Size size;            // Size: the new client size
  int sysCommand = 0;
  MinMaxInfo* minMax = nullptr;
  WindowPos* pos = nullptr;
  long param = 0;  // App messages and other payloads; the SysKeyUp of Alt: 1 when
                   // no other key or button went down while it was held
};

using WindowProc = long (*)(Window* window, Msg& msg);

}  // namespace plat
