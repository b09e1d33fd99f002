/*
 * Checks C-string helpers, mostly by running tables of inputs and expected results through them.
 * The cases centre on the edges: null and empty texts, buffers too small for the result, bytes
 * from 0x80 up, and mixed line ends. Functions that write into a caller's buffer are held to its
 * size, in two tests with guard bytes behind it. The tests are independent of each other, but the
 * line iterator keeps its position between calls, so the calls in its test depend on their order.
 */
#include "foundation/text_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reduces a comparison result to -1, 0 or 1, for functions of which only the sign is checked.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A buffer with guard bytes after the given size, to catch writes past it.
struct Guarded {
  // Here size means the parameter, so filling bytes does not depend on the order of the members.
  explicit Guarded(std::size_t size) : size(size), bytes(size + 8, '#') {}
  char* data() { return bytes.data(); }
  // Sees overruns within the 8 bytes after the size. A stray '#' would go unnoticed, so test texts
  // should not contain that character.
  bool guard_intact() const {
    for (std::size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
  std::size_t size;
  std::vector<char> bytes;
};

}  // namespace

TEST(TextUtils, BoundedCopy) {
  struct Case {
    const char* source;
    std::size_t size;
    bool ellipsis;
    const char* expected;
  };
  // The size includes the terminator. With size 10 and dots, 6 characters and 3 dots remain, and
  // blanks just before the dots are dropped: "abcde " becomes "abcde...". A text of exactly 10
  // characters is already one too long.
  const Case cases[] = {
      {"abcdefghijkl", 10, false, "abcdefghi"},
      {"abcdefghijkl", 10, true, "abcdef..."},
      {"abcdefghijkl", 5, true, "abcd"},  // no dots below 6 bytes
      {"abcdefghijkl", 6, true, "ab..."},
      {"abcde  fghij", 10, true, "abcde..."},
      {"a      fghij", 10, true, "a..."},  // the cut never moves below 5
      {"abcdefghi", 10, true, "abcdefghi"},  // fits: no dots
      {"abcdefghij", 10, true, "abcdef..."},
      {"", 4, true, ""},
      {"abc", 1, true, ""},
      {nullptr, 4, false, ""},
  };
  for (const Case& c : cases) {
    // The buffer has exactly the size passed on, so the first byte written past it hits a guard.
    Guarded g(c.size);
    EXPECT_EQ(str_ncopy(g.data(), c.source, c.size, c.ellipsis), g.data());
    EXPECT_STREQ(g.data(), c.expected) << (c.source ? c.source : "null") << " " << c.size;
    EXPECT_TRUE(g.guard_intact()) << (c.source ? c.source : "null") << " " << c.size;
  }
  // Size 0 leaves no room even for a terminator, so the buffer must stay as it was.
  char untouched[4] = "xyz";
  str_ncopy(untouched, "abc", 0, true);
  EXPECT_STREQ(untouched, "xyz");
  EXPECT_EQ(str_ncopy(nullptr, "abc", 4, false), nullptr);
}

TEST(TextUtils, AppendBoundedKeepsTheBufferTerminated) {
  char buffer[8];
  std::size_t room = sizeof buffer;
  // The room left includes the terminator's byte: 8 less 3 characters is 5. The returned pointer
  // stands on the terminator, ready for the next append.
  char* end = str_append_bounded(buffer, &room, "abc");
  EXPECT_EQ(end, buffer + 3);
  EXPECT_EQ(room, 5u);
  // Five bytes of room take four of the seven characters, and the last byte stays reserved for the
  // terminator.
  end = str_append_bounded(end, &room, "defghij");
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(end, buffer + 7);
  EXPECT_EQ(room, 1u);
  // Appending to a full buffer changes nothing, so calls can be chained without checking the room
  // in between.
  end = str_append_bounded(end, &room, "xyz");
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(room, 1u);
  // With no room at all nothing is written, not even a terminator.
  char one = 'q';
  std::size_t none = 0;
  EXPECT_EQ(str_append_bounded(&one, &none, "abc"), &one);
  EXPECT_EQ(one, 'q');
}

TEST(TextUtils, LowerCopyAndParenContent) {
  char buffer[6];
  str_lower_copy(buffer, sizeof buffer, "HeLLo World");
  EXPECT_STREQ(buffer, "hello");
  str_lower_copy(buffer, sizeof buffer, nullptr);
  EXPECT_STREQ(buffer, "");

  struct Case {
    const char* source;
    std::size_t size;
    const char* expected;
  };
  // The first pair of brackets counts. A bracket that is never closed gives an empty text, whereas
  // a text with no bracket is copied whole, cut to the size.
  const Case cases[] = {
      {"Spot (area) value", 16, "area"},
      {"a(b)c(d)", 16, "b"},
      {"open (no close", 16, ""},
      {"no brackets", 16, "no brackets"},
      {"no brackets", 5, "no b"},
      {"x(abcdefgh)", 4, "abc"},
      {"()", 4, ""},
  };
  for (const Case& c : cases) {
    // Must hold the largest size in the table, which is 16.
    char out[16];
    str_paren_content(out, c.source, c.size);
    EXPECT_STREQ(out, c.expected) << c.source;
  }
}

TEST(TextUtils, ComparisonsWithNullStrings) {
  struct Case {
    const char* a;
    const char* b;
    // Expected results for three functions: the first 3 bytes with case, the whole text without
    // case, and the whole text with case but with null, empty and blank texts all equal.
    int ncmp3, icmp, compare;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0, 0, 0},
      {nullptr, "", -1, -1, 0},  // a null string counts as blank
      {"", nullptr, 1, 1, 0},
      {"a", nullptr, 1, 1, 1},
      {nullptr, "a", -1, -1, -1},
      {"  ", nullptr, 1, 1, 0},
      {" \t", "", 1, 1, 0},
      {"abc", "ABC", 1, 0, 1},
      {"abcd", "abcx", 0, -1, -1},
      {"Apple", "banana", -1, -1, -1},
      {"\xe9", "a", 1, 1, 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null"));
    EXPECT_EQ(sign(str_ncmp_null(c.a, c.b, 3)), c.ncmp3);
    EXPECT_EQ(sign(str_icmp(c.a, c.b)), c.icmp);
    // Compared without sign(), because this function returns exactly -1, 0 or 1.
    EXPECT_EQ(str_compare(c.a, c.b), c.compare);
    // The table sets no expectation for this variant with a null text, so it is called only with
    // two real ones.
    if (c.a && c.b) {
      EXPECT_EQ(sign(str_icmp_crt(c.a, c.b)), c.icmp);
    }
  }
  // The result is the difference of the lower-case letters, here -2, and not merely a sign.
  EXPECT_EQ(str_icmp("abc", "abE"), 'c' - 'e');
  // The texts differ first at the fourth character, so the limits 3 and 4 fall on either side of
  // it.
  EXPECT_EQ(str_nicmp("abcX", "ABCy", 3), 0);
  EXPECT_NE(str_nicmp("abcX", "ABCy", 4), 0);
  EXPECT_EQ(str_nicmp_crt("abcX", "ABCy", 3), 0);
  EXPECT_EQ(str_common_prefix_length("gel-01.tif", "gel-02.tif"), 5u);
  EXPECT_EQ(str_common_prefix_length("", "abc"), 0u);
  EXPECT_EQ(str_common_prefix_length("abc", "abc"), 3u);
}

TEST(TextUtils, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // The pattern must cover the whole text, without regard to case. For "a*c" on "abcabc" the star
  // has to reach past the first c, as text would be left over there. A question mark is an
  // ordinary character.
  const Case cases[] = {
      {"*.GEL", "a.gel", true},   {"a*c", "abcd", false},   {"a*", "a", true},
      {"a*c", "abcabc", true},    {"*", "", true},          {"", "", true},
      {"", "a", false},           {"abc", "ab", false},     {"ab", "abc", false},
      {"a**b", "axxb", true},     {"*b*d", "abcd", true},   {"*b*d", "abce", false},
      {"a*b", "a", false},        {"a*b*c", "ab", false},   {"?", "a", false},
      {"*.tif", "gel.tiff", false}, {"g*l*.tif", "GEL1.TIF", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(TextUtils, Classifying) {
  struct Case {
    const char* s;
    bool alpha, digits, number, blank;
  };
  // Null and empty texts pass every test, so a caller that needs content must check for it
  // separately. A number is digits with at most one point, and a sign is not accepted.
  const Case cases[] = {
      {nullptr, true, true, true, true},
      {"", true, true, true, true},
      {"abcXYZ", true, false, false, false},
      {"ab1", false, false, false, false},
      {"0123", false, true, true, false},
      {"12.5", false, false, true, false},
      {"1.2.3", false, false, false, false},
      {"-1", false, false, false, false},
      {" \t\r\n", false, false, false, true},
      {" \xa0 ", false, false, false, false},  // bytes from 0x80 are not white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s ? c.s : "null");
    EXPECT_EQ(str_is_alpha(c.s), c.alpha);
    EXPECT_EQ(str_is_digits(c.s), c.digits);
    EXPECT_EQ(str_is_number(c.s), c.number);
    EXPECT_EQ(str_blank(c.s), c.blank);
  }
}

TEST(TextUtils, Trimming) {
  struct Case {
    const char* in;
    const char* right;
    const char* left;
    const char* both;
  };
  const Case cases[] = {
      {"  ab c \t\n", "  ab c", "ab c \t\n", "ab c"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
  };
  for (const Case& c : cases) {
    // The functions trim in place, so each gets its own copy of the input.
    char a[32], b[32], d[32];
    std::strcpy(a, c.in);
    std::strcpy(b, c.in);
    std::strcpy(d, c.in);
    EXPECT_EQ(str_trim_right(a), a);
    EXPECT_STREQ(a, c.right);
    // The text moves to the front of the buffer instead of the pointer moving forward, so the
    // caller's pointer stays valid as the start.
    EXPECT_EQ(str_trim_left(b), b);
    EXPECT_STREQ(b, c.left);
    EXPECT_EQ(str_trim(d), d);
    EXPECT_STREQ(d, c.both);
  }
  EXPECT_EQ(str_trim(nullptr), nullptr);
}

TEST(TextUtils, NextWord) {
  char word[5];
  int length = -1;
  // Returns the characters consumed, two blanks and two letters; the blank after the word is left
  // for the next call.
  EXPECT_EQ(str_next_word("  ab cd", word, sizeof word, &length), 4);
  EXPECT_STREQ(word, "ab");
  EXPECT_EQ(length, 2);
  // An over-long word is cut in the buffer but consumed and counted whole.
  EXPECT_EQ(str_next_word(" abcdefg h", word, sizeof word, &length), 8);
  EXPECT_STREQ(word, "abcd");
  EXPECT_EQ(length, 7);
  // Trailing blanks are still consumed, so the end of the words shows in a length of 0 and not in
  // the returned count.
  EXPECT_EQ(str_next_word(" \t ", word, sizeof word, &length), 3);
  EXPECT_STREQ(word, "");
  EXPECT_EQ(length, 0);
}

TEST(TextUtils, LineEnds) {
  const char* text = "ab\r\ncd";
  // The result points at the first character of the line end, here the carriage return.
  EXPECT_EQ(str_find_eol(text), text + 2);
  EXPECT_EQ(str_find_eol("abc"), nullptr);
  struct Case {
    const char* p;
    int step;
  };
  // A carriage return and a line feed in either order make one line end, while the same character
  // twice makes two, of which one is skipped.
  const Case cases[] = {{"\nx", 1}, {"\rx", 1}, {"\r\nx", 2}, {"\n\rx", 2},
                        {"\n\nx", 1}, {"\r\rx", 1}, {"x", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(str_skip_eol(c.p), c.p + c.step) << c.step;
  EXPECT_EQ(str_skip_eol(nullptr), nullptr);
}

TEST(TextUtils, NextLineIteration) {
  char text[] = "a\nb";
  // The text is given once and null asks for its next line. Since the position is kept inside the
  // function, two texts cannot be read in turns.
  EXPECT_STREQ(str_next_line(text), "a");
  EXPECT_STREQ(str_next_line(nullptr), "b");
  EXPECT_EQ(str_next_line(nullptr), nullptr);
  // Asking again after the end keeps giving null.
  EXPECT_EQ(str_next_line(nullptr), nullptr);
  // A new text restarts the iteration; a final line feed leaves one empty line.
  char other[] = "x\n\ny\n";
  EXPECT_STREQ(str_next_line(other), "x");
  EXPECT_STREQ(str_next_line(nullptr), "");
  EXPECT_STREQ(str_next_line(nullptr), "y");
  EXPECT_STREQ(str_next_line(nullptr), "");
  EXPECT_EQ(str_next_line(nullptr), nullptr);
}

TEST(TextUtils, TabExpansion) {
  struct Case {
    const char* text;
    const char* expanded;
  };
  // Tab stops lie 8 columns apart: after "a" a tab gives 7 blanks, at column 8 it gives 8, and a
  // line end restarts the count. Each kind of line end becomes one line feed, and other control
  // characters become blanks. The split literal keeps the b out of the hex escape.
  const Case cases[] = {
      {"a\tb", "a       b"},
      {"\t", "        "},
      {"abcdefgh\tx", "abcdefgh        x"},
      {"ab\r\n\tc", "ab\n        c"},
      {"a\n\rb\r\rc", "a\nb\n\nc"},
      {"a\x01" "b\x7f", "a b "},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::size_t need = text_expanded_length(c.text);
    // The needed length includes the terminator, which is why a null text needs 1.
    EXPECT_EQ(need, std::strlen(c.expanded) + 1) << c.text;
    Guarded g(need);
    text_expand_tabs(g.data(), need, c.text);
    EXPECT_STREQ(g.data(), c.expanded);
    EXPECT_TRUE(g.guard_intact());
  }
  // A tab may be cut in the middle: "a" and three of its seven blanks fill the 4 characters
  // available.
  Guarded small(5);
  text_expand_tabs(small.data(), 5, "a\tb");
  EXPECT_STREQ(small.data(), "a   ");
  EXPECT_TRUE(small.guard_intact());
  EXPECT_EQ(text_expanded_length(nullptr), 1u);
}

TEST(TextUtils, SizeLines) {
  struct Case {
    const char* text;
    int lines, longest;
  };
  // A line end at the very end opens no further line, and a text of nothing but white space has no
  // lines. Empty lines before or between others do count, so "\n\nxyz\r" has 3.
  const Case cases[] = {
      {"ab\r\ncde\n", 2, 3}, {nullptr, 0, 0},  {" \n ", 0, 0},     {"x", 1, 1},
      {"a\n\nbb", 3, 2},     {"a\n\r\rbb", 3, 2}, {"\n\nxyz\r", 3, 3},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that both results are written even when they are 0.
    int lines = -1, longest = -1;
    text_size_lines(c.text, &lines, &longest);
    EXPECT_EQ(lines, c.lines) << (c.text ? c.text : "null");
    EXPECT_EQ(longest, c.longest) << (c.text ? c.text : "null");
  }
}

TEST(TextUtils, WordWrapWithLineFeeds) {
  char out[256];
  // With no array of starts the lines are joined by line feeds. A line must stay shorter than the
  // width: "three " and "four" would make exactly 10, so "four" wraps.
  EXPECT_EQ(text_word_wrap(out, nullptr, 0, "one two three four", 10, 0), 3);
  EXPECT_STREQ(out, "one two \nthree \nfour ");
  // A full stop is followed by two blanks.
  EXPECT_EQ(text_word_wrap(out, nullptr, 0, "Done. Next", 40, 0), 1);
  EXPECT_STREQ(out, "Done.  Next ");
  // Once a line reaches width - margin the next word opens a new line, and
  // no blank follows a word that reaches it.
  EXPECT_EQ(text_word_wrap(out, nullptr, 0, "abcd ef gh", 10, 5), 2);
  EXPECT_STREQ(out, "abcd \nef gh");
  // A word as long as the width opens a line of its own, even as the first word.
  EXPECT_EQ(text_word_wrap(out, nullptr, 0, "abcdefghij xy", 10, 0), 3);
  // The empty line before the long word is counted too, which makes 3.
  EXPECT_STREQ(out, "\nabcdefghij\nxy ");
  EXPECT_EQ(text_word_wrap(out, nullptr, 0, "   ", 10, 0), 0);
  EXPECT_STREQ(out, "");
}

TEST(TextUtils, WordWrapWithLineStarts) {
  char out[256];
  // One slot more than the lines needed: the last keeps its -1, so unused slots are not written.
  int starts[4] = {-1, -1, -1, -1};
  EXPECT_EQ(text_word_wrap(out, starts, 4, "one two three four", 10, 0), 3);
  EXPECT_EQ(starts[0], 0);
  // With starts given, each line is terminated on its own and found by its offset in the output.
  EXPECT_STREQ(out + starts[0], "one two ");
  EXPECT_STREQ(out + starts[1], "three ");
  EXPECT_STREQ(out + starts[2], "four ");
  EXPECT_EQ(starts[3], -1);
  // Three lines do not fit two slots, which is reported as -1 instead of a line count.
  EXPECT_EQ(text_word_wrap(out, starts, 2, "one two three four", 10, 0), -1);
}

TEST(TextUtils, SignificantDigits) {
  struct Case {
    double x;
    int n;
    const char* expected;
  };
  // Digits before the point that are not significant become zeros, and large values are written
  // out without an exponent. Rounding may add a digit: 9.996 to 3 digits is 10.0, with one decimal
  // fewer. A count of 0 works as 1, and 40 is cut to 30.
  const Case cases[] = {
      {1234.5, 3, "1230"},   {0.00123, 2, "0.0012"}, {0.5, 1, "0.5"},
      {12.345, 4, "12.35"},  {-12.345, 4, "-12.35"}, {99.96, 3, "100"},
      {9.996, 3, "10.0"},    {1234.5, 0, "1000"},    {0.000456, 1, "0.0005"},
      {1e20, 2, "100000000000000000000"},            {0.0, 3, "0.00"},
      {1.0 / 3.0, 40, "0.333333333333333314829616256247"},
  };
  for (const Case& c : cases) {
    // The function is given no buffer size, so the caller must allow for the longest result; the
    // largest double has 309 digits before its point.
    char out[400];
    EXPECT_EQ(fmt_digits(out, c.x, c.n), 0);
    EXPECT_STREQ(out, c.expected) << c.x << " " << c.n;
  }
}

TEST(TextUtils, ByteSizes) {
  struct Format {
    uint32_t n;
    const char* text;
  };
  // A unit is left only above 1024 of it, so 1048576 is still shown in Kb and one byte more in Mb.
  const Format formats[] = {{0, "0 bytes"},         {1, "1 byte"},     {2, "2 bytes"},
                            {1024, "1024 bytes"},   {1025, "1.00 Kb"}, {1536, "1.50 Kb"},
                            {1048576, "1024.00 Kb"}, {1048577, "1.00 Mb"},
                            {4294967295u, "4096.00 Mb"}};
  for (const Format& f : formats) EXPECT_STREQ(fmt_byte_size(f.n), f.text) << f.n;

  struct Parse {
    const char* text;
    char suffix;
    uint32_t value;
  };
  // The suffix applies only when the text names no unit: "2k" stays 2048 despite 'M'. Fractions
  // are multiplied out and rounded, so 1.5 K is 1536 and 0.6 is 1. 5000M exceeds 32 bits and gives
  // the largest value, while text without a number gives 0.
  const Parse parses[] = {
      {"2k", 'M', 2048},         {"2 KB", 0, 2048},          {"3000M", 0, 3145728000u},
      {"5000M", 0, 0xFFFFFFFFu}, {"1.5", 'K', 1536},         {"1.5", 'M', 1572864},
      {"100", 'B', 100},         {"0.6", 0, 1},              {"-3", 0, 0xFFFFFFFFu},
      {"junk", 0, 0},
  };
  for (const Parse& p : parses) EXPECT_EQ(parse_byte_size(p.text, p.suffix), p.value) << p.text;
}

TEST(TextUtils, DefaultUserName) {
  EXPECT_STREQ(default_user_name(), "pcuser");
  // With a buffer the name is returned and also stored there; without one it is only returned.
  char buffer[16] = "";
  EXPECT_STREQ(default_user_name(buffer), "pcuser");
  EXPECT_STREQ(buffer, "pcuser");
}
