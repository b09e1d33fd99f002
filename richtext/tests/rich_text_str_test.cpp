// Rich-text strings through the library's exported interface: how appends
// merge runs at their seam, the text of each run, copies into callers'
// buffers, angles, the 16-bit limit of run starts, and comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"

namespace {

// The colour defaults to 0 here, while the class starts with 255, so format("Arial") is not equal
// to a default-constructed format.
CRichTextCharFormat format(const char* face, bool bold = false, uint32_t color = 0) {
  CRichTextCharFormat f;
  f.SetFontFaceName(face);
  f.SetFontBold(bold);
  f.SetFontColor(color);
  return f;
}

struct RunText {
  int start;
  std::string text;
};

// Reads the runs through the public calls and checks on the way that the copied length agrees with
// the reported one. The buffer has one place more than the text, since a copy keeps its last place
// for the terminator, and it is filled with 'x' so that characters left unwritten show up in the
// result.
std::vector<RunText> runsOf(const CRichTextStr& s) {
  std::vector<RunText> runs;
  for (int i = 0; i < s.GetNumStyleRuns(); ++i) {
    CRichTextStrRun run;
    EXPECT_TRUE(s.GetStyleRun(run, i));
    std::vector<char> buffer(static_cast<std::size_t>(s.GetStyleRunTextLength(i)) + 1, 'x');
    int n = s.GetStyleRunText(i, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(n, s.GetStyleRunTextLength(i));
    runs.push_back({run.GetStartIndex(), std::string(buffer.data(), static_cast<std::size_t>(n))});
  }
  return runs;
}

std::string textOf(const CRichTextStr& s) {
  std::vector<char> buffer(static_cast<std::size_t>(s.GetTextStringLength()) + 1);
  return std::string(buffer.data(), static_cast<std::size_t>(s.GetTextString(buffer.data(), int(buffer.size()))));
}

void expectRuns(const CRichTextStr& s, const std::vector<RunText>& want, const std::string& what) {
  std::vector<RunText> got = runsOf(s);
  // A different number of runs ends this helper before got[i] could be read past its end. ASSERT
  // returns from the helper only, so the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].start, want[i].start) << what << ", run " << i;
    EXPECT_EQ(got[i].text, want[i].text) << what << ", run " << i;
  }
}

// An append joins the last run when the formats are equal and otherwise starts a new run at the
// old text length. Runs further apart are never joined: F, G, F stays three runs.
TEST(RichTextStrAppend, RunsMergeOnlyAtTheSeamOfEqualFormats) {
  const CRichTextCharFormat f = format("Arial"), g = format("Arial", true);
  // An empty text follows the same rule. With format G after "abc" it leaves an empty run at 3,
  // and with the format already in use it adds none.
  struct Case {
    const char* what;
    CRichTextStr str;
    std::string text;
    std::vector<RunText> runs;
  } cases[] = {
      {"abc F + def F", CRichTextStr().Append("abc", f).Append("def", f), "abcdef", {{0, "abcdef"}}},
      {"abc F + de G", CRichTextStr().Append("abc", f).Append("de", g), "abcde", {{0, "abc"}, {3, "de"}}},
      {"abc F + empty G", CRichTextStr().Append("abc", f).Append("", g), "abc", {{0, "abc"}, {3, ""}}},
      {"abc F + empty F", CRichTextStr().Append("abc", f).Append("", f), "abc", {{0, "abc"}}},
      {"a F + b G + c F", CRichTextStr().Append('a', f).Append('b', g).Append('c', f), "abc",
       {{0, "a"}, {1, "b"}, {2, "c"}}},
      {"plain text, then a plain character", CRichTextStr().Append("xy").Append('z'), "xyz", {{0, "xyz"}}},
      {"plain text after a format takes it", CRichTextStr().Append("ab", g).Append("cd"), "abcd",
       {{0, "abcd"}}},
      {"text ends at its first NUL", CRichTextStr().Append(std::string("ab\0cd", 5), f), "ab", {{0, "ab"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(c.str), c.text) << c.what;
    expectRuns(c.str, c.runs, c.what);
  }

  // A plain append to an empty string gets the default format.
  CRichTextStr plain;
  // There is no run before this text to take a format from, unlike the "cd" appended after "ab"
  // above.
  plain.Append("text");
  CRichTextStrRun run;
  ASSERT_TRUE(plain.GetStyleRun(run, 0));
  EXPECT_EQ(run.GetCharFormat(), CRichTextCharFormat());
  EXPECT_STREQ(run.GetCharFormat().GetFontFaceName(), "Arial");
  EXPECT_EQ(run.GetCharFormat().GetFontSize(), 12);
  EXPECT_EQ(run.GetCharFormat().GetFontColor(), 255u);
}

TEST(RichTextStrAppend, AStringOfThreeRunsMergesItsFirstAndShiftsTheRest) {
  const CRichTextCharFormat f = format("Arial"), g = format("Times New Roman"), h = format("Courier New");
  CRichTextStr other;
  // Its runs start at 0, 2 and 5; the expected starts below are these moved by the four characters
  // of "abcd".
  other.Append("12", f).Append("345", g).Append("6", h);
  // The other string's angle and alignment play no part.
  other.SetAngle(900);
  other.SetTextAlignment(CRichTextStr::EAlignment::Right);
  CRichTextStr s("abcd", f);
  // The formats at the seam are equal, so "12" goes into the first run and only two runs are
  // added, at 2 + 4 = 6 and 5 + 4 = 9.
  s.Append(other);
  EXPECT_EQ(textOf(s), "abcd123456");
  expectRuns(s, {{0, "abcd12"}, {6, "345"}, {9, "6"}}, "merged");
  EXPECT_EQ(s.GetAngle(), 0);
  EXPECT_EQ(s.GetTextAlignment(), CRichTextStr::EAlignment::Left);

  // Now the seam has Courier New against Arial, so nothing merges. The other string's last run has
  // the format of "abcd", but it does not touch it and stays separate.
  CRichTextStr t("abcd", h);
  t.Append(other);
  expectRuns(t, {{0, "abcd"}, {4, "12"}, {6, "345"}, {9, "6"}}, "not merged");
}

TEST(RichTextStrAppend, TextsStopAtRunStartsSixteenBitsWide) {
  const CRichTextCharFormat f = format("Arial"), g = format("Arial", true);
  const std::size_t limit = CRichTextStr::kMaxTextLength;
  ASSERT_EQ(limit, 65535u);
  // Leaves room for exactly two characters: 65533 are used, so "xyz" would reach 65536.
  CRichTextStr s(std::string(limit - 2, 'a'), f);
  const CRichTextStr before = s;
  // Refused whole, in every form: the string stays as it was.
  s.Append("xyz", g);
  s.Append("xyz");
  s.Append(CRichTextStr("xyz", g));
  EXPECT_EQ(s, before);
  // Up to the limit itself is fine, and the last start is still right.
  s.Append("xy", g);
  EXPECT_EQ(static_cast<std::size_t>(s.GetTextStringLength()), limit);
  expectRuns(s, {{0, std::string(limit - 2, 'a')}, {int(limit - 2), "xy"}}, "at the limit");
  // The string is full, so even one character is refused. The second call has a format unlike the
  // last run's, and the count of two shows that a refused text leaves no empty run behind.
  s.Append('z');
  s.Append('z', f);
  EXPECT_EQ(static_cast<std::size_t>(s.GetTextStringLength()), limit);
  EXPECT_EQ(s.GetNumStyleRuns(), 2);
  // An empty append with a new format still adds its (empty) run.
  s.Append("", f);
  EXPECT_EQ(s.GetNumStyleRuns(), 3);

  // A text too long for one string is cut to the limit by the constructor.
  CRichTextStr cut(std::string(limit + 10, 'b'), f);
  EXPECT_EQ(static_cast<std::size_t>(cut.GetTextStringLength()), limit);
}

TEST(RichTextStrText, CopiesIntoBuffersStopOneShortAndWriteNothingWithoutRoom) {
  const CRichTextCharFormat f = format("Arial");
  // The size counts the terminator, so 4 gives at most three characters. "abc" fits exactly,
  // "abcd" is the first to lose one, and size 1 has room for the terminator alone.
  struct Case {
    const char* text;
    int size;
    const char* got;
    int length;
  } cases[] = {
      {"abcdef", 4, "abc", 3}, {"ab", 4, "ab", 2}, {"abc", 4, "abc", 3},
      {"abcd", 4, "abc", 3},   {"abcdef", 1, "", 0},
  };
  for (const Case& c : cases) {
    CRichTextStr s(c.text, f);
    // Larger than the biggest size in the table, so buffer[c.size] is still inside the array and
    // can serve as the guard byte.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(s.GetTextString(buffer, c.size), c.length) << c.text << " into " << c.size;
    EXPECT_STREQ(buffer, c.got) << c.text << " into " << c.size;
    EXPECT_EQ(buffer[c.size], '#') << c.text << ": nothing written past the buffer";
    // Filled again, or a run copy that wrote nothing would pass on what the first copy left
    // behind. Run 0 covers the whole text, so the same results are expected.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(s.GetStyleRunText(0, buffer, c.size), c.length) << c.text << " run 0 into " << c.size;
    EXPECT_STREQ(buffer, c.got);
  }
  // Sizes below 1 and null buffers write nothing, not even before the buffer.
  CRichTextStr s("abcdef", f);
  // The pointer passed is two bytes into the array. A terminator written at size - 1 would land on
  // buffer[1] for size 0 and on buffer[0] for size -1, where the comparison sees it.
  for (int size : {0, -1}) {
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(s.GetTextString(buffer + 2, size), 0) << size;
    EXPECT_EQ(s.GetStyleRunText(0, buffer + 2, size), 0) << size;
    EXPECT_EQ(std::string(buffer, 4), "####") << size;
  }
  EXPECT_EQ(s.GetTextString(nullptr, 4), 0);
  EXPECT_EQ(s.GetStyleRunText(0, nullptr, 4), 0);
}

TEST(RichTextStrText, RunIndexesOutOfRangeGiveNothing) {
  CRichTextStr s;
  s.Append("abc", format("Arial")).Append("de", format("Symbol"));
  CRichTextStrRun run;
  // A start that no run in this string has, so any write to the caller's run would show.
  run.SetStartIndex(77);
  // One before the first run and one past the last, since the string has runs 0 and 1.
  for (int index : {-1, 2}) {
    EXPECT_FALSE(s.GetStyleRun(run, index)) << index;
    EXPECT_EQ(run.GetStartIndex(), 77) << index << ": the caller's run is left alone";
    EXPECT_EQ(s.GetStyleRunTextLength(index), 0) << index;
    char buffer[4] = "xy";
    // Unlike the copies without room, a bad index with a usable buffer does write: the result is
    // 0, but the old "xy" is replaced by an empty string.
    EXPECT_EQ(s.GetStyleRunText(index, buffer, 4), 0) << index;
    EXPECT_STREQ(buffer, "") << index;
  }
  expectRuns(s, {{0, "abc"}, {3, "de"}}, "in range");
}

TEST(RichTextStrState, AnglesAlignmentClearAndTheEmptyString) {
  const CRichTextCharFormat f = format("Arial");
  // SetAngle keeps the remainder after 3600, so 3600 becomes 0 and 4000 becomes 400. The largest
  // value, 65535, is 18 times 3600 plus 735 and is stored as 735.
  struct Case {
    uint16_t set, stored;
  } angles[] = {{0, 0}, {900, 900}, {3599, 3599}, {3600, 0}, {4000, 400}, {65535, 65535 % 3600}};
  for (const Case& c : angles) {
    CRichTextStr s;
    s.SetAngle(c.set);
    EXPECT_EQ(s.GetAngle(), c.stored) << c.set;
  }
  // The constructor keeps the angle as given.
  CRichTextStr s("", f, 4000, CRichTextStr::EAlignment::Centre);
  EXPECT_EQ(s.GetAngle(), 4000);
  // Empty looks at the text and not at the runs: this string is empty and still has the one run
  // that the constructor made for its format.
  EXPECT_TRUE(s.Empty());
  EXPECT_EQ(s.GetNumStyleRuns(), 1);

  CRichTextStr t("abc", f, 450, CRichTextStr::EAlignment::Right);
  // Clear removes the text and every run, so the format is gone too, but the angle and the
  // alignment belong to the string and stay.
  t.Clear();
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(t.GetNumStyleRuns(), 0);
  EXPECT_EQ(t.GetAngle(), 450);
  EXPECT_EQ(t.GetTextAlignment(), CRichTextStr::EAlignment::Right);
}

TEST(RichTextStrState, EqualityCoversTextRunsAngleAndAlignment) {
  const CRichTextCharFormat f = format("Arial"), g = format("Arial", false, 1);
  const CRichTextStr base("abc", f, 900, CRichTextStr::EAlignment::Centre);
  CRichTextStr copy(base);
  EXPECT_EQ(copy, base);
  CRichTextStr assigned;
  assigned = base;
  EXPECT_EQ(assigned, base);
  const CRichTextStr& itself = assigned;
  // An assignment of the string to itself, which must not clear the text and runs before copying
  // them.
  assigned = itself;
  EXPECT_EQ(assigned, base);

  // Each entry departs from base in one respect: alignment, angle, text, colour of the run, or
  // number of runs. The last has the same text as base, and only its empty run at 3 sets it apart.
  const CRichTextStr differing[] = {
      CRichTextStr("abc", f, 900, CRichTextStr::EAlignment::Left),
      CRichTextStr("abc", f, 0, CRichTextStr::EAlignment::Centre),
      CRichTextStr("abd", f, 900, CRichTextStr::EAlignment::Centre),
      CRichTextStr("abc", g, 900, CRichTextStr::EAlignment::Centre),
      CRichTextStr("abc", f, 900, CRichTextStr::EAlignment::Centre).Append("", g),
  };
  for (const CRichTextStr& d : differing) {
    // Both operators are called, so neither can be changed without the other being noticed.
    EXPECT_NE(d, base);
    EXPECT_FALSE(d == base);
  }

  CRichTextStrRun a, b;
  // Runs order by where they start: 0 comes before 3, and not the other way round.
  b.SetStartIndex(3);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  // With the starts equal again the runs compare equal, so the difference after the next change
  // can only come from the format.
  b.SetStartIndex(0);
  EXPECT_EQ(a, b);
  b.SetCharFormat(g);
  EXPECT_NE(a, b);
}

}  // namespace
