// The program's Windows-1252 texts and the UTF-8 of file names, titles and
// the clipboard: what cp1252 holds is its byte, what it lacks an escape
// that shows what it stands for, and every byte string comes back as it
// went, whatever it holds.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(TextEncoding, FileNamesBecomeTextsAndComeBack) {
  const struct {
    const char* utf8;
    const char* text;
  } cases[] = {
      {"plain gel 1.tif", "plain gel 1.tif"},
      // "äöü – β": cp1252 holds the umlauts and the dash, not beta.
      {"\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x80\x93 \xCE\xB2", "\xE4\xF6\xFC \x96 [U+03B2]"},
      {"\xE2\x82\xAC \xC5\x93", "\x80 \x9C"},                    // euro, oe
      {"\xF0\x9F\x94\xAC.tif", "[U+01F52C].tif"},                // a microscope, beyond 16 bits
      {"Latin-1 \xE4.tif", "Latin-1 [0xE4].tif"},                // an old name, not UTF-8
      {"\xC0\xAF", "[0xC0][0xAF]"},                              // an overlong slash
      {"\xED\xA0\x80", "[0xED][0xA0][0x80]"},                    // a surrogate
      {"\xC2\x81", "\x81"},                                      // a C1 control cp1252 leaves undefined
      {"\xC2\x80", "[U+0080]"},                                  // one it gives another meaning
      {"[U+0041] and [0xE4]", "[U+005B]U+0041] and [U+005B]0xE4]"},  // texts that read as escapes
      {"[U+] [0x41] [U+12] [x]", "[U+] [0x41] [U+12] [x]"},           // texts that do not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(utf8_to_text(c.utf8), c.text);
    EXPECT_EQ(text_to_utf8(c.text), c.utf8);
  }
  // What a user types: every cp1252 character, and an escape typed by hand.
  EXPECT_EQ(text_to_utf8("\xE9t\xE9 [U+03b2]"), "\xC3\xA9t\xC3\xA9 \xCE\xB2");
}

TEST(TextEncoding, EveryByteStringComesBackAsItWent) {
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 24), pick(0, 5);
  const char* pieces[] = {"[U+", "[0x", "]", "[", "0041", "E4"};
  for (int n = 0; n < 20000; ++n) {
    std::string s;
    for (int k = length(random); k > 0; --k) {
      if (pick(random) == 0) s += pieces[pick(random)];
      else s += char(byte(random));
    }
    const std::string text = utf8_to_text(s);
    ASSERT_EQ(text_to_utf8(text), s) << "case " << n;
    // The text is a program text: it holds no byte the escapes stand for
    // twice, so showing it again gives the same.
    ASSERT_EQ(utf8_to_text(text_to_utf8(text)), text) << "case " << n;
  }
}

TEST(TextEncoding, TextsThatCp1252HoldsConvertPlainly) {
  EXPECT_EQ(cp1252_to_utf8("Spot \x80 \xE9"), "Spot \xE2\x82\xAC \xC3\xA9");
  EXPECT_EQ(utf8_to_cp1252(std::string("\xE2\x88\x9E \xC3\xBC \xFF")), "? \xFC ?");
  EXPECT_EQ(utf8_to_cp1252(std::string("\xE2\x88\x9E"), '#'), "#");
  EXPECT_EQ(cp1252_code_point(0x80), 0x20ACu);
  EXPECT_EQ(cp1252_code_point(0x41), 0x41u);
}

}  // namespace
