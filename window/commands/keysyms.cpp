#include "window/commands/keysyms.h"

#include <algorithm>
#include <iterator>

#include "platform/message.h"
#include "window/windows/window_events.h"

namespace {

struct Row {
  int vkey;
  int32_t keysym;
};

// Sorted by virtual key.
constexpr Row kKeys[] = {
    {plat::vk::Back, XK_BackSpace}, {plat::vk::Tab, XK_Tab},     {plat::vk::Return, XK_Return},
    {plat::vk::Pause, 0xFF13},      {plat::vk::Escape, XK_Escape}, {plat::vk::Space, 0x20},
    {plat::vk::Prior, XK_Prior},    {plat::vk::Next, XK_Next},   {plat::vk::End, XK_End},
    {plat::vk::Home, XK_Home},      {plat::vk::Left, XK_Left},   {plat::vk::Up, XK_Up},
    {plat::vk::Right, XK_Right},    {plat::vk::Down, XK_Down},   {plat::vk::Insert, XK_Insert},
    {plat::vk::Delete, XK_Delete},  {plat::vk::Help, XK_Help},   {plat::vk::Multiply, 0xFFAA},
    {plat::vk::Add, 0xFFAB},        {plat::vk::Separator, 0xFFAC}, {plat::vk::Subtract, 0xFFAD},
    {plat::vk::Decimal, 0xFFAE},    {plat::vk::Divide, 0xFFAF},  {plat::vk::OemSemicolon, ';'},
    {plat::vk::OemPlus, '='},       {plat::vk::OemComma, ','},   {plat::vk::OemMinus, '-'},
    {plat::vk::OemPeriod, '.'},     {plat::vk::OemSlash, '/'},   {plat::vk::OemBackquote, '`'},
    {plat::vk::OemOpenBracket, '['}, {plat::vk::OemBackslash, '\\'},
    {plat::vk::OemCloseBracket, ']'}, {plat::vk::OemQuote, '\''},
};

// The translation registered by the shell, or null.
struct KeysymState {
  const KeysymTranslation* translation = nullptr;
};
KeysymState g_keysym;

}  // namespace

void keysym_set_translation(const KeysymTranslation* translation) { g_keysym.translation = translation; }

int32_t keysym_from_virtual_key(int vkey, uint32_t state) {
  if (g_keysym.translation) return g_keysym.translation->from_virtual_key(vkey, state);
  // Letters are lower case whatever the modifiers: Control+C is "c" with
  // state 4, the same symbol a plain key would give.
  if (vkey >= 'A' && vkey <= 'Z') return (state & GFX_SHIFT) ? vkey : vkey + ('a' - 'A');
  if (vkey >= '0' && vkey <= '9') return vkey;
  if (vkey >= plat::vk::Numpad0 && vkey <= plat::vk::Numpad0 + 9)
    return XK_KP_0 + (vkey - plat::vk::Numpad0);
  if (vkey >= plat::vk::F1 && vkey < plat::vk::F1 + 24) return XK_F1 + (vkey - plat::vk::F1);
  auto it = std::lower_bound(std::begin(kKeys), std::end(kKeys), vkey,
                             [](const Row& r, int k) { return r.vkey < k; });
  if (it != std::end(kKeys) && it->vkey == vkey) return it->keysym;
  return -1;
}

int32_t keysym_from_char(uint8_t ch, uint32_t state) {
  if (g_keysym.translation) return g_keysym.translation->from_char(ch, state);
  // Printable Latin-1 characters are their own keysyms. Control characters
  // have none: Backspace, Tab, Return and Escape already came as keys.
  if (ch >= 0x20 && ch != 0x7F) return ch;
  return -1;
}
