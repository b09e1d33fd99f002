/*
 * Checks the keyword-file reader and writer, in which a table ties keywords to typed variables.
 * prm_read finds the table entry for a line, converts the rest of the line into that entry's
 * variable and gathers complaints in the table's message buffer; prm_write puts the variables back
 * out as lines, closed by #End. The fixture owns both the variables and the table pointing at
 * them, and counts allocations so that a block left behind fails the test.
 */
#include "foundation/keyword_params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "testing/counting_alloc.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"

namespace {

struct Variables {
  int32_t version = -1;
  char format[16] = "unset";
  char* title = nullptr;
  double scale = -1;
  float ratio = -1;
  int16_t count = -1;
};

class KeywordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g_counting_alloc_live = 0;
    // The entries hold the addresses of v_'s members, so v_ and the entries must stay in place as
    // long as table_ is used.
    entries_[0] = {"Version", &v_.version, PRM_LONG, 0};
    entries_[1] = {"Format", v_.format, PRM_BUFFER, 0, sizeof v_.format};
    entries_[2] = {"Title", &v_.title, PRM_STRING, PRM_KEEP_RAW};
    entries_[3] = {"Scale", &v_.scale, PRM_DOUBLE, 0};
    entries_[4] = {"Ratio", &v_.ratio, PRM_FLOAT, 0};
    entries_[5] = {"Count", &v_.count, PRM_SHORT, 0};
    table_.entries = entries_;
    table_.count = 6;
    table_.alloc = counting_alloc;
    table_.free = counting_free;
  }
  void TearDown() override {
    // The table's own blocks go first, then the title, which prm_free_strings leaves to the
    // caller; after both, the count must be back at 0.
    prm_free_strings(&table_);
    counting_free(v_.title, "test");
    EXPECT_EQ(g_counting_alloc_live, 0) << "blocks not released";
  }
  int read(const std::string& text) {
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    // fmemopen may refuse a buffer of size 0, so empty text is read from /dev/null.
    if (text.empty()) file = std::fopen("/dev/null", "r");
    int result = prm_read(&table_, file);
    std::fclose(file);
    return result;
  }
  std::string write() {
    return text_written_by([&](FILE* file) { EXPECT_EQ(prm_write(file, &table_), 0); });
  }
  prm_keyword* entry(const char* keyword) {
    for (auto& e : entries_)
      if (!std::strcmp(e.keyword, keyword)) return &e;
    return nullptr;
  }
  Variables v_;
  prm_keyword entries_[6];
  prm_table table_;
};

}  // namespace

TEST_F(KeywordFile, EmptyOrEndedAtOnceChangesNothing) {
  // #End. stops the reader even behind blanks, so the Version line after it has no effect. A line
  // number of 0 marks a keyword that was not found.
  for (const char* text : {"", "#End.\nVersion\t5\n", "   #End.\nVersion\t5\n"}) {
    EXPECT_EQ(read(text), 0) << text;
    EXPECT_EQ(v_.version, -1) << text;
    EXPECT_STREQ(v_.format, "unset");
    for (const auto& e : entries_) EXPECT_EQ(e.line, 0) << e.keyword;
  }
}

TEST_F(KeywordFile, ValuesByType) {
  const std::string text =
      "# a comment line, skipped\n"
      "\n"
      "Version\t3 4 5\n"
      "  Title\t3 4 5\n"
      "Format\tabcdefghijklmnopqrstuvwxyz\n"
      "Scale 2.5e3\r\n"
      "Ratio\t0.25\n"
      "Count\t-12\n";
  EXPECT_EQ(read(text), 0);
  EXPECT_EQ(v_.version, 3);
  ASSERT_NE(v_.title, nullptr);
  EXPECT_STREQ(v_.title, "3 4 5");
  EXPECT_STREQ(v_.format, "abcdefghijklmno");  // 15 of a 16-byte buffer
  EXPECT_EQ(v_.scale, 2500.0);
  EXPECT_EQ(v_.ratio, 0.25f);
  EXPECT_EQ(v_.count, -12);
  EXPECT_EQ(entry("Version")->line, 3);
  EXPECT_EQ(entry("Title")->line, 4);
  EXPECT_STREQ(entry("Title")->raw, "Title\t3 4 5\n");
  EXPECT_EQ(entry("Count")->line, 8);
  EXPECT_STREQ(table_.messages, "");
}

TEST_F(KeywordFile, ValueEndsAtACarriageReturn) {
  read("");
  EXPECT_EQ(prm_scan(&table_, entry("Title"), "Title\tabc\rdef\n"), 0);
  EXPECT_STREQ(v_.title, "abc");
  EXPECT_STREQ(entry("Title")->raw, "Title\tabc");
  EXPECT_EQ(prm_scan(&table_, entry("Version"), "Version 12\r34\n"), 0);
  EXPECT_EQ(v_.version, 12);
}

TEST_F(KeywordFile, EmptyValueLeavesBufferEmpty) {
  EXPECT_EQ(read("Format\n"), 0);
  EXPECT_STREQ(v_.format, "");
  EXPECT_EQ(read("Format\t\t\n"), 0);
  EXPECT_STREQ(v_.format, "");
}

TEST_F(KeywordFile, UnknownKeywordIsReportedAndReadingGoesOn) {
  EXPECT_EQ(read("Version\t1\n# note\nBogus 1\nCount\t9\n"), 1);
  EXPECT_STREQ(table_.messages, "Unknown keyword on line 3.\nBogus 1\n\n");
  EXPECT_EQ(v_.count, 9);
  EXPECT_EQ(table_.flags & PRM_TABLE_OWNS_MESSAGES, PRM_TABLE_OWNS_MESSAGES);
  EXPECT_EQ(table_.buffer_size, 4096);
  // A second read starts the messages afresh.
  EXPECT_EQ(read("Version\t2\n"), 0);
  EXPECT_STREQ(table_.messages, "");
}

TEST_F(KeywordFile, MessagesStayInsideTheirBuffer) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Unknown" + std::string(200, 'x') + "\n";
  EXPECT_EQ(read(text), 1);
  // A hundred messages of over 200 bytes each would need more than 20,000; the 4096-byte buffer
  // keeps 4095 and the closing zero.
  EXPECT_EQ(std::strlen(table_.messages), 4095u);
}

TEST_F(KeywordFile, ReadingTwiceReleasesTheFirstCopies) {
  EXPECT_EQ(read("Title\tfirst\n"), 0);
  int after_first = g_counting_alloc_live;
  EXPECT_EQ(read("Title\tsecond\n"), 0);
  EXPECT_STREQ(v_.title, "second");
  EXPECT_STREQ(entry("Title")->raw, "Title\tsecond\n");
  EXPECT_EQ(g_counting_alloc_live, after_first);  // the old string and the old raw copy went back
}

TEST_F(KeywordFile, WritesInKeywordOrderAfterARead) {
  v_.title = nullptr;
  read("Version\t7\nFormat\tTIFF\nTitle\tGel 12\nScale\t3.14159265\nRatio\t0.5\nCount\t4\n");
  // Lines come out sorted by keyword, not in the order the fixture lists them. Ratio is padded to
  // eight characters, while Scale takes 17 significant digits so that the double survives the
  // round trip.
  EXPECT_EQ(write(),
            "Count\t4\n"
            "Format\tTIFF\n"
            "Ratio\t     0.5\n"
            "Scale\t3.1415926500000002\n"
            "Title\tGel 12\n"
            "Version\t7\n"
            "#End.\n");
  // The number comes back exactly.
  std::string written = write();
  v_.scale = 0;
  read(written);
  EXPECT_EQ(v_.scale, 3.14159265);
}

TEST_F(KeywordFile, NumbersComeBackExactlyAndShortOnesKeepTheirWidth) {
  read("");
  // 17 significant digits identify any double and 9 any float: 0.1 + 0.2 is written as
  // 0.30000000000000004, where fewer digits would read back as 0.3.
  const struct {
    double scale;
    float ratio;
    const char* scale_text;
    const char* ratio_text;
  } cases[] = {
      {0.1 + 0.2, 0.104274996f, "0.30000000000000004", "0.104274996"},
      {2.5, 0.5f, "             2.5", "     0.5"},
      {1e300, 3.4028235e38f, "1.0000000000000001e+300", "3.40282347e+38"},
      {-1.0 / 3.0, -1.0f / 3.0f, "-0.33333333333333331", "-0.333333343"},
  };
  for (const auto& c : cases) {
    v_.scale = c.scale;
    v_.ratio = c.ratio;
    std::string written = write();
    EXPECT_NE(written.find(std::string("Scale\t") + c.scale_text + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find(std::string("Ratio\t") + c.ratio_text + "\n"), std::string::npos) << written;
    v_.scale = 0;
    v_.ratio = 0;
    read(written);
    EXPECT_EQ(v_.scale, c.scale);
    EXPECT_EQ(v_.ratio, c.ratio);
  }
}

TEST_F(KeywordFile, BytesAboveAsciiAreKept) {
  // Where char is signed these bytes are negative, and 0xff turns into -1, the usual EOF; none of
  // them may pass for a blank or an end.
  EXPECT_EQ(read("Title\t/home/jos\xe9/gels \x80\xff\nFormat\tcaf\xe9\n"), 0);
  EXPECT_STREQ(v_.title, "/home/jos\xe9/gels \x80\xff");
  EXPECT_STREQ(v_.format, "caf\xe9");
  EXPECT_NE(write().find("Title\t/home/jos\xe9/gels \x80\xff\n"), std::string::npos);
}

// A line break would end the line and make the rest of the value a line of
// its own, here another keyword.
TEST_F(KeywordFile, ValuesWithLineBreaksAreRefused) {
  read("");
  v_.version = 3;
  v_.title = static_cast<char*>(counting_alloc(32, "test"));
  std::strcpy(v_.title, "Gel 1\nVersion\t99");
  std::strcpy(v_.format, "TIFF\rCount 7");
  // The -1 reports the refusal, yet the file is complete: a bad value is cut at its line break and
  // the other entries are still written.
  std::string written = text_written_by([&](FILE* file) { EXPECT_EQ(prm_write(file, &table_), -1); });
  EXPECT_NE(written.find("\nTitle\tGel 1\nVersion\t3\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nFormat\tTIFF\nRatio"), std::string::npos) << written;
  v_.count = 0;
  EXPECT_EQ(read(written), 0);
  EXPECT_EQ(v_.version, 3);
  // Count was -1 when written and comes back as -1, so the "Count 7" inside Format did not become
  // a line.
  EXPECT_EQ(v_.count, -1);
  EXPECT_STREQ(v_.title, "Gel 1");
}

TEST(KeywordFileKeywords, KeywordsTheReaderWouldSkipAreRefused) {
  for (const char* keyword : {"", "#hidden", " lead", "two\nlines"}) {
    int32_t value = 1;
    prm_keyword entry{keyword, &value, PRM_LONG, 0};
    prm_table table;
    table.entries = &entry;
    table.count = 1;
    std::string written = text_written_by([&](FILE* file) { EXPECT_EQ(prm_write(file, &table), -1) << keyword; });
    // The refused keyword's line is left out altogether, and the end mark is still written.
    EXPECT_EQ(written, "#End.\n") << keyword;
  }
}

TEST_F(KeywordFile, OverlongLinesAreCutWithoutHarm) {
  std::string text = "Title\t" + std::string(400, 'a') + "\nCount\t3\n";
  EXPECT_EQ(read(text), 0);
  ASSERT_NE(v_.title, nullptr);
  EXPECT_EQ(std::strlen(v_.title), 255u - 6u);
  EXPECT_EQ(v_.count, 3);
  EXPECT_EQ(entry("Count")->line, 2);
}

TEST_F(KeywordFile, DamagedBytesDoNotDerailTheReader) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; as a plain literal the middle part would end at its first
  // byte.
  std::string text = "Count\t5\n\xff\xfe\x01garbage\n"s + "\0\0Version\t8\n"s + "Format\tcut-off-without-line-end";
  EXPECT_EQ(read(text), 1);
  EXPECT_EQ(v_.count, 5);
  EXPECT_STREQ(v_.format, "cut-off-without");
}

TEST_F(KeywordFile, WriteFailureIsReported) {
  FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "/dev/full is not available";
  // So little text fits in the stream's buffer that the failure shows only at a flush, which must
  // happen before prm_write returns.
  EXPECT_EQ(prm_write(full, &table_), -1);
  std::fclose(full);
}

TEST_F(KeywordFile, FreeStringsClearsTheOwnedBuffer) {
  read("Title\tx\n");
  EXPECT_EQ(prm_free_strings(&table_), 0);
  EXPECT_EQ(table_.messages, nullptr);
  EXPECT_EQ(table_.write_position, nullptr);
  EXPECT_EQ(table_.room, 0);
  EXPECT_EQ(table_.buffer_size, 0);
  EXPECT_EQ(table_.flags & PRM_TABLE_OWNS_MESSAGES, 0);
  EXPECT_EQ(entry("Title")->raw, nullptr);
  EXPECT_STREQ(v_.title, "x");  // the caller's string stays
}

namespace {
int g_hook_calls = 0;
// Receives the whole line as content and the rest behind the keyword, separator and line end
// included, as value.
int hook(prm_table*, prm_keyword* entry, const char* content, const char* value) {
  ++g_hook_calls;
  EXPECT_STREQ(entry->keyword, "Count");
  EXPECT_STREQ(content, "Count 12\n");
  EXPECT_STREQ(value, " 12\n");
  return 4;
}
}  // namespace

TEST_F(KeywordFile, HookResultsJoinTheResult) {
  entry("Count")->flags = PRM_CALL_HOOK;
  table_.hook = hook;
  g_hook_calls = 0;
  // 4 from the hook and 1 for the unknown Nope give 5, so neither result hides the other.
  EXPECT_EQ(read("Count 12\nVersion 1\nNope\n"), 5);
  EXPECT_EQ(g_hook_calls, 1);
}

TEST(KeywordPrefixes, TheLongestKeywordThatBeginsTheLineWins) {
  int32_t values[11] = {};
  const char* names[] = {"image break 1", "image break 10", "image break 2", "image", "image breakdown"};
  prm_keyword entries[5];
  for (int i = 0; i < 5; ++i) entries[i] = {names[i], &values[i], PRM_LONG, 0};
  prm_table table;
  table.entries = entries;
  table.count = 5;
  // "image break 10" also begins with "image break 1" and "image". Taking a shorter keyword would
  // leave "0" or "break 10" at the front of the value and fill the wrong variable.
  std::string text = "image break 10\t100\nimage break 1\t11\nimage break 2 22\nimage 5\nimage breakdown 9\n";
  FILE* file = fmemopen(text.data(), text.size(), "r");
  EXPECT_EQ(prm_read(&table, file), 0);
  std::fclose(file);
  std::map<std::string, int> got;
  for (const auto& e : entries) got[e.keyword] = *static_cast<int32_t*>(e.variable);
  EXPECT_EQ(got["image break 10"], 100);
  EXPECT_EQ(got["image break 1"], 11);
  EXPECT_EQ(got["image break 2"], 22);
  EXPECT_EQ(got["image"], 5);
  EXPECT_EQ(got["image breakdown"], 9);
  prm_free_strings(&table);
}

TEST(KeywordScanners, ParseInt) {
  struct Case {
    const char* text;
    int value;
    // Offset of the first character not consumed: in "  -42x" two blanks, a sign and two digits
    // make 5. Too large a number is consumed whole and held at the int limit.
    int stop;
  } cases[] = {{"  -42x", -42, 5}, {"+7", 7, 2}, {"-", 0, 1}, {"abc", 0, 0}, {"\t 12 34", 12, 4},
               {"99999999999", 2147483647, 11}, {"-99999999999", -2147483647 - 1, 12}};
  for (const Case& c : cases) {
    int value = -1;
    const char* stop = parse_int(&value, c.text);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(stop - c.text, c.stop) << c.text;
  }
}

TEST(KeywordScanners, NextToken) {
  char token[8];
  const char* text = "  \"a b\" c";
  const char* at = slf_next_token(token, sizeof token, text);
  EXPECT_STREQ(token, "a b");
  EXPECT_STREQ(at, " c");
  at = slf_next_token(token, sizeof token, at);
  EXPECT_STREQ(token, "c");
  EXPECT_STREQ(at, "");
  // Size 3 leaves room for two characters and the closing zero; the returned position is right
  // behind them, so a further call would go on with the rest of the word.
  at = slf_next_token(token, 3, "abcdef next");
  EXPECT_STREQ(token, "ab");
  EXPECT_STREQ(at, "cdef next");
  at = slf_next_token(token, sizeof token, "\"unclosed");
  EXPECT_STREQ(token, "unclose");
  EXPECT_STREQ(at, "d");
  at = slf_next_token(token, sizeof token, "   ");
  EXPECT_STREQ(token, "");
  EXPECT_STREQ(at, "");
}

TEST(KeywordFileOnDisk, ReadChangeWriteBack) {
  TempDir dir;
  std::string path = dir.write("colours.clr", "# colours\r\nred\t255\r\ngreen\t128\r\n#End.\r\n");
  int32_t red = 0, green = 0;
  prm_keyword entries[] = {{"red", &red, PRM_LONG, 0}, {"green", &green, PRM_LONG, 0}};
  prm_table table;
  table.entries = entries;
  table.count = 2;
  FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(prm_read(&table, in), 0);
  std::fclose(in);
  EXPECT_EQ(red, 255);
  EXPECT_EQ(green, 128);
  green = 64;
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_EQ(prm_write(out, &table), 0);
  std::fclose(out);
  // The comment and the carriage returns are not kept, and the lines are sorted by keyword.
  EXPECT_EQ(read_file_text(path), "green\t64\nred\t255\n#End.\n");
  prm_free_strings(&table);
}
