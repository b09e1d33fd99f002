// The one table of key symbols and virtual keys, checked against the
// layer's own US layout.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/x11_keys.h"

using namespace plat;

namespace {

TEST(X11Keys, SymbolsAndVirtualKeysMapBothWays) {
  struct Case {
    uint32_t keysym;
    int vkey;
  };
  const Case cases[] = {
      {XK_a, 'A'},           {XK_A, 'A'},           {XK_z, 'Z'},
      {XK_0, '0'},           {XK_exclam, '1'},      {XK_parenright, '0'},
      {XK_KP_5, vk::Numpad0 + 5}, {XK_KP_Enter, vk::Return}, {XK_ISO_Left_Tab, vk::Tab},
      {XK_Shift_R, vk::Shift}, {XK_Control_R, vk::Control}, {XK_Alt_L, vk::Menu},
      {XK_F1, vk::F1},       {XK_F24, vk::F1 + 23}, {XK_KP_Home, vk::Home},
      {XK_Prior, vk::Prior}, {XK_apostrophe, vk::OemQuote}, {XK_quotedbl, vk::OemQuote},
      {XK_braceleft, vk::OemOpenBracket}, {XK_Escape, vk::Escape}, {XK_adiaeresis, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(virtualKeyFromKeysym(c.keysym), c.vkey) << std::hex << c.keysym;
  // Every virtual key with a symbol comes back from it.
  int mapped = 0;
  for (int v = 1; v < 256; ++v) {
    uint32_t ks = keysymFromVirtualKey(v);
    if (!ks) continue;
    ++mapped;
    EXPECT_EQ(virtualKeyFromKeysym(ks), v) << "vk " << v;
  }
  EXPECT_GT(mapped, 100);
  EXPECT_EQ(keysymFromVirtualKey('Q'), uint32_t(XK_q));
  EXPECT_EQ(keysymFromVirtualKey(vk::Return), uint32_t(XK_Return));
  EXPECT_EQ(keysymFromVirtualKey(vk::Numpad0 + 9), uint32_t(XK_KP_9));
}

TEST(X11Keys, EveryPrintableCharacterComesFromTheKeyTheLayerTypesItWith) {
  // Latin-1 key symbols are their characters, so the symbol of a typed
  // character must lead to the key whose translation makes it.
  for (int c = 0x20; c < 0x7F; ++c) {
    KeyStroke k = keyForCharacter(uint8_t(c));
    ASSERT_NE(k.vkey, 0) << char(c);
    EXPECT_EQ(virtualKeyFromKeysym(uint32_t(c)), k.vkey) << "'" << char(c) << "'";
    EXPECT_EQ(keyCharacter(k.vkey, k.shift, false), c);
  }
}

TEST(X11Keys, CharacterSymbolsGiveTheirUnicode) {
  EXPECT_EQ(keysymToUnicode(XK_eacute), 0xE9u);
  EXPECT_EQ(keysymToUnicode(XK_EuroSign), 0x20ACu);
  EXPECT_EQ(keysymToUnicode(0x1000113), 0x113u);  // a symbol of the Unicode range
  EXPECT_EQ(keysymToUnicode(XK_Return), 0u);
  EXPECT_EQ(keysymToUnicode(XK_F5), 0u);
}

}  // namespace
