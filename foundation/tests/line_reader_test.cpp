/*
 * Pins down how lines are read from files with mixed line ends, and how the small string helpers
 * match, cut, trim and search text. Reading cases go through a file that holds an exact byte
 * string, so carriage returns and high bytes reach the reader unchanged. Many tests walk a table
 * whose rows name their input in the failure message. Outputs are often preset to a wrong value,
 * so that a result the helper forgets to write fails too.
 */
#include "foundation/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/file_text.h"

namespace {

// Collects lines until the reader returns null, then asks once more: a reader that came back to
// life after the end would add a marker line and fail the comparison. A file that cannot be made
// gives an empty list.
std::vector<std::string> read_all(const std::string& bytes, int size) {
  std::vector<std::string> lines;
  UniqueFile f = file_holding(bytes);
  if (!f) return lines;
  // The buffer has exactly the size passed to the reader, the terminating zero included, so size 4
  // leaves room for three characters.
  std::vector<char> buffer(static_cast<std::size_t>(size));
  while (text_read_line(buffer.data(), size, f.get())) lines.emplace_back(buffer.data());
  // The end stays the end.
  if (text_read_line(buffer.data(), size, f.get())) lines.emplace_back("<read past end>");
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(LineReader, EveryLineEndConvention) {
  struct Case {
    std::string bytes;
    int size;
    Lines lines;
  };
  // A pair of CR and LF in either order is one line end, while two equal characters are two:
  // "x\r\ry" gives an empty line in the middle. What does not fit is dropped up to the line end,
  // so size 4 turns "0123456789" into "012" and the next call starts at "next". Size 1 has room
  // for the zero alone, yet still consumes a line per call. The byte 0xff must not be mistaken for
  // the end of the file.
  const Case cases[] = {
      {"a\r\nb\n\nc", 64, {"a\n", "b\n", "\n", "c"}},
      {"x\r\ry", 64, {"x\n", "\n", "y"}},
      {"p\n\rq\r\n\r\nr\r", 64, {"p\n", "q\n", "\n", "r\n"}},
      {"0123456789\nnext\n", 4, {"012", "nex"}},
      {"abc\ndef", 4, {"abc", "def"}},  // no room for the line feed
      {"ab\ncd", 1, {"", ""}},
      {std::string("\xff\xff\n\xff", 4), 64, {"\xff\xff\n", "\xff"}},
      {"", 64, {}},
      {"\n", 64, {"\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.bytes, c.size), c.lines) << c.bytes << " size " << c.size;
  }
}

// A text followed by binary data: the first line teaches the line end, and
// no later line takes a byte past its own line end, however it looks.
TEST(LineReader, LinesBeforeBinaryDataEndWithTheFirstLinesLineEnd) {
  struct Case {
    std::string bytes;
    Lines lines;
    int first, second;
    std::string rest;  // what stays after the last line
  };
  // In the first row the line end learned is a single LF, so the CR after "k\n" stays in the file
  // although LF CR would elsewhere count as a pair. A second value of 0 means a line end of one
  // character.
  const Case cases[] = {
      {"h\nk\n\r\x01", {"h\n", "k\n"}, '\n', 0, "\r\x01"},
      {"h\rk\r\n\x01", {"h\n", "k\n"}, '\r', 0, "\n\x01"},
      {"h\r\nk\r\n\n\x01", {"h\n", "k\n"}, '\r', '\n', "\n\x01"},
      {"h\n\rk\n\r\r", {"h\n", "k\n"}, '\n', '\r', "\r"},
      {"h\r\nk\r\x01", {"h\n", "k\n"}, '\r', '\n', "\x01"},  // a lone CR ends a line too
  };
  for (const Case& c : cases) {
    UniqueFile file = file_holding(std::string(c.bytes));
    FILE* f = file.get();
    ASSERT_NE(f, nullptr);
    // Declared outside the loop because it carries what the first call learned to the later ones.
    text_line_end end;
    char buffer[16];
    Lines lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      ASSERT_NE(text_read_line_as(buffer, sizeof buffer, f, &end), nullptr);
      lines.emplace_back(buffer);
    }
    // Reading on with getc shows exactly where the last call left the file, including a byte it
    // looked at and put back.
    std::string rest;
    for (int ch; (ch = std::getc(f)) != EOF;) rest += char(ch);
    EXPECT_EQ(lines, c.lines) << c.bytes;
    EXPECT_EQ(end.first, c.first) << c.bytes;
    EXPECT_EQ(end.second, c.second) << c.bytes;
    EXPECT_EQ(rest, c.rest) << c.bytes;
  }
  // Without a line end to keep it reads as text_read_line.
  UniqueFile file = file_holding(std::string("a\r\nb"));
  FILE* f = file.get();
  char buffer[8];
  EXPECT_STREQ(text_read_line_as(buffer, sizeof buffer, f, nullptr), "a\n");
  EXPECT_STREQ(text_read_line_as(buffer, sizeof buffer, f, nullptr), "b");
  EXPECT_EQ(text_read_line_as(buffer, sizeof buffer, f, nullptr), nullptr);
}

TEST(LineReader, RefusesMissingArguments) {
  char buffer[8];
  UniqueFile file = file_holding(std::string("abc\n"));
  FILE* f = file.get();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(text_read_line(nullptr, 8, f), nullptr);
  EXPECT_EQ(text_read_line(buffer, 0, f), nullptr);
  EXPECT_EQ(text_read_line(buffer, 8, nullptr), nullptr);
  // The refused calls must not have consumed anything: the whole line is still there.
  EXPECT_STREQ(text_read_line(buffer, 8, f), "abc\n");
}

TEST(LineReader, MatchPrefixList) {
  const char* const prefixes[] = {"Name", "Name=", "Size ", "X"};
  struct Case {
    const char* line;
    int hint;
    int index;
    const char* rest;
  };
  // The hint is the index tried first; 4 is out of range because the list has four entries. The
  // rest is cut at the first line feed.
  const Case cases[] = {
      {"Size 12\n", 0, 2, "12"},
      {"Name=gel\n", 0, 0, "=gel"},  // the first prefix that fits wins
      {"Name=gel\n", 1, 1, "gel"},   // unless the hint fits
      {"Name=gel", 3, 0, "=gel"},    // a hint that does not fit is ignored
      {"Name=gel", 4, 0, "=gel"},    // and so is one out of range
      {"Other\n", 0, -1, ""},
      {"X\nY", 0, 3, ""},            // the line ends at its first line feed
  };
  for (const Case& c : cases) {
    char line[32];
    std::strcpy(line, c.line);
    // The preset text shows that the rest is emptied when no prefix fits, as for "Other".
    char rest[32] = "stale";
    EXPECT_EQ(str_match_prefix_list(line, prefixes, 4, c.hint, rest), c.index) << c.line;
    EXPECT_STREQ(rest, c.rest) << c.line;
  }
}

// An empty search text is found at 0. Text after a missing separator is an empty string, not null,
// so callers can use the result directly.
TEST(LineReader, FindAndAfter) {
  EXPECT_EQ(str_find("spot volume", "vol"), 5);
  EXPECT_EQ(str_find("spot", "x"), -1);
  EXPECT_EQ(str_find("spot", ""), 0);
  EXPECT_EQ(str_find(nullptr, "x"), -1);
  EXPECT_STREQ(str_after("key=value=2", "="), "value=2");
  EXPECT_STREQ(str_after("key", "="), "");
  EXPECT_STREQ(str_after(nullptr, "="), "");
}

// The position variable carries the scan from call to call; passing null as the text continues
// from it. Empty fields are skipped, so "a,,b" has two tokens, and asking again after the last one
// keeps giving null.
TEST(LineReader, Tokenize) {
  char text[] = "a,,b";
  char* position = nullptr;
  EXPECT_STREQ(str_tokenize(text, ",", &position), "a");
  EXPECT_STREQ(str_tokenize(nullptr, ",", &position), "b");
  EXPECT_EQ(str_tokenize(nullptr, ",", &position), nullptr);
  EXPECT_EQ(str_tokenize(nullptr, ",", &position), nullptr);
  // The whole run of delimiters after a token is cleared.
  EXPECT_EQ(std::memcmp(text, "a\0\0b", 5), 0);

  // Delimiters before the first token are skipped as well, and a text made of nothing else has no
  // token.
  char more[] = " \tx y\t";
  EXPECT_STREQ(str_tokenize(more, " \t", &position), "x");
  EXPECT_STREQ(str_tokenize(nullptr, " \t", &position), "y");
  EXPECT_EQ(str_tokenize(nullptr, " \t", &position), nullptr);
  EXPECT_EQ(str_tokenize(more, nullptr, &position), nullptr);
  char empty[] = ",,,";
  EXPECT_EQ(str_tokenize(empty, ",", &position), nullptr);
}

TEST(LineReader, AfterPrefix) {
  char rest[32] = "";
  EXPECT_TRUE(str_after_prefix("Width: \t 42", "Width:", rest));
  EXPECT_STREQ(rest, "42");
  EXPECT_TRUE(str_after_prefix("Width:", "Width:", rest));
  EXPECT_STREQ(rest, "");
  // Unlike the prefix list, a prefix that does not match leaves the output as it was.
  std::strcpy(rest, "kept");
  EXPECT_FALSE(str_after_prefix("Height: 3", "Width:", rest));
  EXPECT_STREQ(rest, "kept");
  // A byte from 0x80 up is text, not a blank to skip.
  EXPECT_TRUE(str_after_prefix("k \xe9t\xe9", "k", rest));
  EXPECT_STREQ(rest, "\xe9t\xe9");
}

TEST(LineReader, TrimControls) {
  struct Case {
    const char* text;
    int limit;
    const char* expected;
  };
  // The limit bounds where trimming starts, not the length of the result. With "ab  cd" and 4, the
  // blanks at the end of "ab  " are cut and "cd" goes with them; with "abcdef" and 3, "abc" ends
  // in a letter, so nothing is cut at all.
  const Case cases[] = {
      {"value \t\r\n", 64, "value"},
      {"a\x01\x7f", 64, "a"},
      {"\xe9\xa0", 64, "\xe9\xa0"},  // high bytes stay
      {" \r\n", 64, ""},
      {"ab  cd", 4, "ab"},  // only the first limit characters are looked at
      {"abcdef", 3, "abcdef"},
  };
  for (const Case& c : cases) {
    char text[32];
    std::strcpy(text, c.text);
    EXPECT_STREQ(str_trim_controls(text, c.limit), c.expected) << c.text;
  }
  // Too small for either text with its zero, so the copy is shortened as well as trimmed.
  char buffer[6];
  EXPECT_STREQ(str_trim_controls_copy(buffer, "abc \r\n", sizeof buffer), "abc");
  EXPECT_STREQ(str_trim_controls_copy(buffer, "abcd  efg", sizeof buffer), "abcd");
  EXPECT_STREQ(str_trim_controls_copy(buffer, nullptr, sizeof buffer), "");
}

TEST(LineReader, SqueezeBlanks) {
  struct Case {
    const char* source;
    std::size_t size;
    const char* expected;
  };
  // The size counts the terminating zero: "ab cd" needs 6, so 5 gives "ab c", and 4 gives "ab"
  // without its blank.
  const Case cases[] = {
      {"\ta  b\n", 32, "a b"},
      {"  one \t\r two  three ", 32, "one two three"},
      {"ab cd", 3, "ab"},   // no trailing blank where the next word does not fit
      {"ab cd", 4, "ab"},
      {"ab cd", 5, "ab c"},
      {" \t\n", 32, ""},
      {"", 32, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    EXPECT_STREQ(str_squeeze_blanks(buffer, c.source, c.size), c.expected) << c.source << " " << c.size;
  }
}

TEST(LineReader, IntPairAndInt64Text) {
  int a = 0, b = 0;
  EXPECT_TRUE(parse_int_pair("12,-3", &a, &b));
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -3);
  EXPECT_TRUE(parse_int_pair(" 7 , 8", &a, &b));
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  // A failed parse must leave the caller's value alone.
  a = b = 99;
  EXPECT_FALSE(parse_int_pair("12", &a, &b));
  EXPECT_EQ(a, 99);
  EXPECT_EQ(str_from_int64(0), "0");
  // The smallest value is written as a subtraction because its positive counterpart does not fit a
  // signed 64-bit literal.
  EXPECT_EQ(str_from_int64(-9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(str_from_int64(1234567890123LL), "1234567890123");
}

// The index is the match or, without one, the place where the key would be inserted: 3 gives 1,
// and 17 gives 5, one past the end. Of the two equal 4s the first is expected.
TEST(LineReader, BinarySearchIndex) {
  const int values[] = {2, 4, 4, 8, 16};
  auto compare = [](const void* k, const void* e) {
    const int x = *static_cast<const int*>(k), y = *static_cast<const int*>(e);
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  struct Case {
    int key;
    int index;
    bool found;
  };
  const Case cases[] = {{1, 0, false}, {2, 0, true}, {3, 1, false}, {4, 1, true},
                        {8, 3, true},  {9, 4, false}, {16, 4, true}, {17, 5, false}};
  for (const Case& c : cases) {
    // Preset to the opposite of the expected answer, so the search has to write it.
    bool found = !c.found;
    EXPECT_EQ(bsearch_index(&c.key, values, 5, sizeof(int), &found, compare), c.index) << c.key;
    EXPECT_EQ(found, c.found) << c.key;
  }
  bool found = true;
  const int key = 3;
  EXPECT_EQ(bsearch_index(&key, values, 0, sizeof(int), &found, compare), 0);
  EXPECT_FALSE(found);
}
