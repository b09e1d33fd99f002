// Desktop services of the layer: the beep, message boxes and the clipboard.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

class Window;

void beep();

// Buttons, icon and default button of a message box.
namespace mb {
constexpr uint32_t Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4,
                   RetryCancel = 5;
constexpr uint32_t IconError = 0x10, IconQuestion = 0x20, IconWarning = 0x30, IconInfo = 0x40;
constexpr uint32_t DefaultButton2 = 0x100, DefaultButton3 = 0x200;
constexpr uint32_t SystemModal = 0x1000;
// The parts of the flags that choose the buttons and the icon.
constexpr uint32_t ButtonsMask = 0xF, IconMask = 0xF0;
}  // namespace mb

// The answers.
namespace answer {
constexpr int Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
}

// Shows a message box drawn by the layer and runs its loop until a button
// is chosen (click, Return for the default button, Escape for Cancel, or a
// button's first letter); the owner is disabled meanwhile. Returns the answer.
int messageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags);

// Plain text in cp1252; characters the clipboard holds that cp1252 lacks
// read as their escapes (platform/text_encoding.h).
void setClipboardText(const std::string& cp1252);
std::string clipboardText();

// UTF-8 of cp1252 text and back, escapes kept (platform/text_encoding.h).
std::string cp1252ToUtf8(const std::string& s);
std::string utf8ToCp1252(const std::string& s);

}  // namespace plat
