/*
 * Translates X key symbols to virtual keys, virtual keys back to key symbols, and key symbols to
 * Unicode, by range arithmetic first and a scan of constant tables after. It keeps no state, so
 * calls may come in any order. For a key event, the backend first asks for the virtual key; on 0,
 * a key press is looked up again as a character through keysymToUnicode. 0 means "no match" in all
 * three directions, so no table row may map to 0.
 */
#include "platform/x11_keys.h"

// The publishing and technical symbols hold the characters cp1252 adds to Latin-1.
#define XK_PUBLISHING
#define XK_TECHNICAL
#include <X11/keysym.h>

#include <iterator>

#include "platform/message.h"

namespace plat {

namespace {

// Serves two tables: in kKeys a row pairs a virtual key with a symbol, while in kLegacy the vkey
// field holds a Unicode value instead.
struct KeyRow {
  int vkey;
  uint32_t keysym;
};

// The first row of a virtual key gives its own symbol; later rows are the
// other symbols the same key makes (right-hand modifiers, the keypad's
// Enter, shifted punctuation of the US layout).
constexpr KeyRow kKeys[] = {
    {vk::Back, XK_BackSpace},
    {vk::Tab, XK_Tab},
    {vk::Tab, XK_ISO_Left_Tab},
    {0x0C, XK_Clear},
    {0x0C, XK_KP_Begin},
    {vk::Return, XK_Return},
    {vk::Return, XK_KP_Enter},
    {vk::Shift, XK_Shift_L},
    {vk::Shift, XK_Shift_R},
    {vk::Control, XK_Control_L},
    {vk::Control, XK_Control_R},
    {vk::Menu, XK_Alt_L},
    {vk::Menu, XK_Alt_R},
    {vk::Menu, XK_Meta_L},
    {vk::Menu, XK_Meta_R},
    {vk::Menu, XK_ISO_Level3_Shift},
    {vk::Pause, XK_Pause},
    {vk::Capital, XK_Caps_Lock},
    {vk::Escape, XK_Escape},
    {vk::Space, XK_space},
    {vk::Space, XK_KP_Space},
    {vk::Prior, XK_Prior},
    {vk::Prior, XK_KP_Prior},
    {vk::Next, XK_Next},
    {vk::Next, XK_KP_Next},
    {vk::End, XK_End},
    {vk::End, XK_KP_End},
    {vk::Home, XK_Home},
    {vk::Home, XK_KP_Home},
    {vk::Left, XK_Left},
    {vk::Left, XK_KP_Left},
    {vk::Up, XK_Up},
    {vk::Up, XK_KP_Up},
    {vk::Right, XK_Right},
    {vk::Right, XK_KP_Right},
    {vk::Down, XK_Down},
    {vk::Down, XK_KP_Down},
    {0x2A, XK_Print},
    {0x2B, XK_Execute},
    {0x2C, XK_Sys_Req},
    {vk::Insert, XK_Insert},
    {vk::Insert, XK_KP_Insert},
    {vk::Delete, XK_Delete},
    {vk::Delete, XK_KP_Delete},
    {vk::Help, XK_Help},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {vk::Multiply, XK_KP_Multiply},
    {vk::Add, XK_KP_Add},
    {vk::Separator, XK_KP_Separator},
    {vk::Subtract, XK_KP_Subtract},
    {vk::Decimal, XK_KP_Decimal},
    {vk::Divide, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {vk::OemSemicolon, XK_semicolon},
    {vk::OemSemicolon, XK_colon},
    {vk::OemPlus, XK_equal},
    {vk::OemPlus, XK_plus},
    {vk::OemComma, XK_comma},
    {vk::OemComma, XK_less},
    {vk::OemMinus, XK_minus},
    {vk::OemMinus, XK_underscore},
    {vk::OemPeriod, XK_period},
    {vk::OemPeriod, XK_greater},
    {vk::OemSlash, XK_slash},
    {vk::OemSlash, XK_question},
    {vk::OemBackquote, XK_grave},
    {vk::OemBackquote, XK_asciitilde},
    {vk::OemOpenBracket, XK_bracketleft},
    {vk::OemOpenBracket, XK_braceleft},
    {vk::OemBackslash, XK_backslash},
    {vk::OemBackslash, XK_bar},
    {vk::OemCloseBracket, XK_bracketright},
    {vk::OemCloseBracket, XK_braceright},
    {vk::OemQuote, XK_apostrophe},
    {vk::OemQuote, XK_quotedbl},
    // The digit row's shifted symbols.
    {'1', XK_exclam},
    {'2', XK_at},
    {'3', XK_numbersign},
    {'4', XK_dollar},
    {'5', XK_percent},
    {'6', XK_asciicircum},
    {'7', XK_ampersand},
    {'8', XK_asterisk},
    {'9', XK_parenleft},
    {'0', XK_parenright},
};

}  // namespace

// Letters in either case give the capital's code: XK_q (0x71) is 0x10 past XK_a, so it becomes 'A'
// + 0x10 = 0x51, 'Q'. An accented letter such as 0xE9 matches nothing and gives 0, which sends
// key() on to the character path.
int virtualKeyFromKeysym(uint32_t ks) {
  if (ks >= XK_a && ks <= XK_z) return int('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return int(ks);
  if (ks >= XK_0 && ks <= XK_9) return int(ks);
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return vk::Numpad0 + int(ks - XK_KP_0);
  if (ks >= XK_F1 && ks <= XK_F24) return vk::F1 + int(ks - XK_F1);
  // A symbol stands in one row at most, so row order has no effect in this direction.
  for (const KeyRow& r : kKeys)
    if (r.keysym == ks) return r.vkey;
  return 0;
}

// Not a full inverse: several symbols share a virtual key and the first row wins. XK_colon gives
// vk::OemSemicolon, which comes back as XK_semicolon, and the right Shift comes back as
// XK_Shift_L.
uint32_t keysymFromVirtualKey(int v) {
  if (v >= 'A' && v <= 'Z') return XK_a + uint32_t(v - 'A');
  // Must come before the table scan, where the only row for '1' is XK_exclam, the shifted symbol.
  if (v >= '0' && v <= '9') return uint32_t(v);
  if (v >= vk::Numpad0 && v <= vk::Numpad0 + 9) return XK_KP_0 + uint32_t(v - vk::Numpad0);
  if (v >= vk::F1 && v <= vk::F1 + 23) return XK_F1 + uint32_t(v - vk::F1);
  for (const KeyRow& r : kKeys)
    if (r.vkey == v) return r.keysym;
  return 0;
}

uint32_t keysymToUnicode(uint32_t ks) {
  // Latin-1 symbols have the value of their character. The control codes 0x7F to 0x9F between the
  // two ranges are left out.
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return ks;
  // These symbols are the code point plus 0x1000000, so 0x10020AC gives 0x20AC, the euro sign, the
  // same result as XK_EuroSign through the table below.
  if (ks >= 0x1000100 && ks <= 0x110FFFF) return ks - 0x1000000;
  // The legacy symbols of the characters cp1252 adds to Latin-1.
  static constexpr KeyRow kLegacy[] = {
      {0x20AC, XK_EuroSign},  {0x0160, XK_Scaron},         {0x0161, XK_scaron},
      {0x017D, XK_Zcaron},    {0x017E, XK_zcaron},         {0x0152, XK_OE},
      {0x0153, XK_oe},        {0x0178, XK_Ydiaeresis},     {0x2018, XK_leftsinglequotemark},
      {0x2019, XK_rightsinglequotemark}, {0x201C, XK_leftdoublequotemark},
      {0x201D, XK_rightdoublequotemark}, {0x201E, XK_doublelowquotemark},
      {0x201A, XK_singlelowquotemark},   {0x2013, XK_endash}, {0x2014, XK_emdash},
      {0x2026, XK_ellipsis},  {0x2020, XK_dagger},         {0x2021, XK_doubledagger},
      {0x2030, XK_permille},  {0x2122, XK_trademark},      {0x2022, XK_enfilledcircbullet},
      {0x0192, XK_function},
  };
  for (const KeyRow& r : kLegacy)
    if (r.keysym == ks) return uint32_t(r.vkey);
  return 0;
}

}  // namespace plat
