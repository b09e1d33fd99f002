/*
 * Reads and writes "key = value" texts through a table of rows that ties keys to fields of a
 * record, and checks both directions against exact strings. Most cases go through one fixture: its
 * read() feeds a string to the reader, its write() returns what the writer produced, and both work
 * on the same record, table and details list. State therefore carries over from one read() to the
 * next within a test. The remaining cases call the line reader directly or build a small table of
 * their own. Allocations are counted, so a leaked string fails the test that leaked it.
 */
#include "foundation/config_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "testing/counting_alloc.h"
#include "testing/kv_preferences.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"

namespace {

using kvtest::kRows;
using kvtest::Preferences;

class KeyValueFile : public ::testing::Test {
 protected:
  // The live count is a global shared by the tests, so it has to start from zero here. Zeroing the
  // record makes its string pointers null, which the first read and TearDown rely on.
  void SetUp() override {
    g_counting_alloc_live = 0;
    std::memset(&p_, 0, sizeof p_);
    table_.rows = kRows;
    table_.count = sizeof kRows / sizeof kRows[0];
    table_.alloc = counting_alloc;
    table_.free = counting_free;
  }
  // The two strings have different owners: path comes from the table's allocator and goes back
  // through counting_free, label comes from new[] and needs delete[]. Everything is released
  // before the count is compared, or strings still held by the record would look like leaks.
  void TearDown() override {
    counting_free(p_.path, "test");
    delete[] p_.label;
    prm_detail_list_free(&details_);
    sm_strbuf_free(&sink_, "test");
    EXPECT_EQ(g_counting_alloc_live, 0);
  }
  // Returns the reader's result. Keys missing from the text leave their fields as an earlier read
  // or the test set them.
  int read(const std::string& text, int report = PRM_REPORT_SILENT, bool with_details = false) {
    // fmemopen may refuse a size of zero, so an empty text is read from /dev/null, which is at its
    // end at once.
    FILE* file = text.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    int result = prm_read_keyvalue(&p_, with_details ? &details_ : nullptr, &table_, file, report);
    std::fclose(file);
    return result;
  }
  // Expects the writer to succeed; tests of a failing write call prm_write_keyvalue themselves.
  std::string write(bool with_details = false) {
    return text_written_by([&](FILE* file) {
      EXPECT_EQ(prm_write_keyvalue(file, &table_, &p_, with_details ? &details_ : nullptr), 0);
    });
  }
  Preferences p_;
  prm_kvtable table_;
  prm_detail_list details_;
  sm_strbuf sink_;
};

// Splits a text with prm_read_line until it returns 0. The size is that of the buffer, terminating
// zero included, so a line piece holds at most size - 1 characters.
std::vector<std::string> lines_of(const std::string& text, int size = PRM_KV_LINE_MAX + 1) {
  FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<std::string> lines;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  while (prm_read_line(buffer.data(), size, file)) lines.push_back(buffer.data());
  std::fclose(file);
  return lines;
}

}  // namespace

// ---------------------------------------------------------------- lines

TEST(KeyValueLines, EveryLineEndConvention) {
  // CR LF and LF CR each count as one line end, as do a lone CR and a lone LF. The last line is
  // returned although nothing ends it.
  EXPECT_EQ(lines_of("a\r\nb\n\rc\rd\ne"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Two equal characters are two line ends with an empty line between them, while the final LF
  // adds no empty line after z.
  EXPECT_EQ(lines_of("x\r\ry\n\nz\n"), (std::vector<std::string>{"x", "", "y", "", "z"}));
  using namespace std::string_literals;
  // Bytes above 127 are text; a NUL byte is the only one dropped.
  EXPECT_EQ(lines_of("caf\xe9\x80\xff!\n"s + "a\0b\n"s), (std::vector<std::string>{"caf\xe9\x80\xff!", "ab"}));
}

// The 300 characters arrive as two lines: the first 255 (0 to 254), then 256 to 299, which makes
// 44. The character at index 255 is the one lost.
TEST(KeyValueLines, AnOverlongLineLosesOneCharacterAtTheBound) {
  std::string line300;
  for (int i = 0; i < 300; ++i) line300 += static_cast<char>('a' + i % 26);
  std::vector<std::string> lines = lines_of(line300 + "\nnext\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], line300.substr(0, 255));
  EXPECT_EQ(lines[1], line300.substr(256));
  EXPECT_EQ(lines[1].size(), 44u);
  EXPECT_EQ(lines[2], "next");
}

// After a lone CR the reader must look at the next character to see whether an LF belongs to it.
// Here that is the b of the first stream; reading the second stream in between must neither return
// it there nor lose it.
TEST(KeyValueLines, AKeptBackCharacterStaysWithItsFile) {
  std::string a = "a\rb\n";
  std::string b = "c\n";
  FILE* fa = fmemopen(a.data(), a.size(), "r");
  FILE* fb = fmemopen(b.data(), b.size(), "r");
  char buffer[16];
  ASSERT_EQ(prm_read_line(buffer, sizeof buffer, fa), 1);
  EXPECT_STREQ(buffer, "a");
  ASSERT_EQ(prm_read_line(buffer, sizeof buffer, fb), 1);
  EXPECT_STREQ(buffer, "c");
  ASSERT_EQ(prm_read_line(buffer, sizeof buffer, fa), 1);
  EXPECT_STREQ(buffer, "b");
  // At the end of the stream the buffer is emptied too, so a caller does not see the previous line
  // again.
  EXPECT_EQ(prm_read_line(buffer, sizeof buffer, fa), 0);
  EXPECT_STREQ(buffer, "");
  std::fclose(fa);
  std::fclose(fb);
}

// ---------------------------------------------------------------- reading

TEST_F(KeyValueFile, OnlyEndLeavesTheRecordAlone) {
  p_.number = 77;
  // Reading stops at the #End. line, so the assignment after it is not stored and the 77 stays.
  EXPECT_EQ(read("#End.\nnumber = 5\n"), 0);
  EXPECT_EQ(p_.number, 77);
  EXPECT_EQ(read(""), 0);
  EXPECT_EQ(p_.number, 77);
  // A missing table or a missing stream is an error of its own, -1, distinct from the 1 that
  // unknown keys can give.
  EXPECT_EQ(prm_read_keyvalue(&p_, nullptr, nullptr, stdin, 0), -1);
  EXPECT_EQ(prm_read_keyvalue(&p_, nullptr, &table_, nullptr, 0), -1);
}

TEST_F(KeyValueFile, KeysAndValuesAreCutAtTheFirstEquals) {
  // Blanks around the key and after the value are dropped, and later = or # characters belong to
  // the value. A # after leading blanks still makes a comment. The last number does not fit in 32
  // bits, so it shows that the field is read at its full width.
  EXPECT_EQ(read("name    =   a=b#c   \n"
                 "  #number = 9\n"
                 "number 5\n"
                 "small = 1\n"
                 "small = 2\n"
                 "\t big=-9000000000\n"),
            0);
  EXPECT_STREQ(p_.name, "a=b#c");
  EXPECT_EQ(p_.number, 0);  // both lines were comments
  EXPECT_EQ(p_.small, 2);   // the later line wins
  EXPECT_EQ(p_.big, -9000000000LL);
}

TEST_F(KeyValueFile, ValuesByType) {
  EXPECT_EQ(read("tiny = -5\nratio = 0.125\nprecise = 2.718281828459045\nname = abcdefghijklmnop\n"
                 "local path = /data/gels\nlabel = first gel\nflag = 3\n"),
            0);
  EXPECT_EQ(p_.tiny, -5);
  EXPECT_EQ(p_.ratio, 0.125f);
  EXPECT_EQ(p_.precise, 2.718281828459045);
  EXPECT_STREQ(p_.name, "abcdefghijk");  // 11 of a 12-byte field
  EXPECT_STREQ(p_.path, "/data/gels");
  EXPECT_STREQ(p_.label, "first gel");
  EXPECT_TRUE(p_.flag);
  // Text that is not a number does not make the read fail. The flag goes from true back to false,
  // so its zero is really stored.
  EXPECT_EQ(read("flag = 0\nnumber = twelve\n"), 0);
  EXPECT_FALSE(p_.flag);
  EXPECT_EQ(p_.number, 0);
}

TEST_F(KeyValueFile, StringsReadTwiceReleaseTheirFirstCopy) {
  read("local path = one\nlabel = one\n");
  // Taken after the first read, so an old string that the second read failed to release would
  // raise the count above it.
  int live = g_counting_alloc_live;
  read("local path = two\nlabel = two\n");
  EXPECT_EQ(g_counting_alloc_live, live);
  EXPECT_STREQ(p_.path, "two");
  EXPECT_STREQ(p_.label, "two");
}

TEST_F(KeyValueFile, UnknownKeysByReportMode) {
  const std::string text = "Number = 4\nsmall = 3\nthis key is far too long" + std::string(120, 'k') + " = 1\n";
  EXPECT_EQ(read(text, PRM_REPORT_SILENT), 0);
  table_.messages = &sink_;
  // In silent mode nothing is written even with a sink attached, so its buffer stays unallocated.
  EXPECT_EQ(read(text, PRM_REPORT_SILENT), 0);
  EXPECT_EQ(sink_.start, nullptr);
  EXPECT_EQ(read(text, PRM_REPORT_UNKNOWN), 0);
  ASSERT_NE(sink_.start, nullptr);
  // The first message takes 41 characters. The three after it, "Unk", prove that a second message
  // follows without fixing how the long key is shown.
  EXPECT_EQ(std::string(sink_.start).substr(0, 44), "Unknown keyword on line 1.\n   Number = 4\nUnk");
  sm_strbuf_free(&sink_, "test");
  // Cleared so that the 3 expected below must come from the read that reports failure.
  p_.small = 0;
  EXPECT_EQ(read(text, PRM_REPORT_AND_FAIL), 1);
  EXPECT_EQ(p_.small, 3);  // the known keys are still stored
  EXPECT_EQ(p_.number, 0);
}

// ---------------------------------------------------------------- writing

TEST_F(KeyValueFile, WritesEveryRowInTableOrder) {
  p_.tiny = -1;
  p_.small = 300;
  p_.number = 123456;
  // This is 2 to the power 53 plus 1, which a double cannot hold, so a detour through floating
  // point would change the digits.
  p_.big = 9007199254740993LL;
  p_.ratio = 0.1f;
  p_.precise = 0.1 + 0.2;
  // The twelve characters fill the whole field, so the writer has to stop at the field's size
  // instead of looking for a zero.
  std::memcpy(p_.name, "full-field!!", 12);  // no terminator in the field
  p_.flag = true;
  EXPECT_EQ(write(),
            "tiny = -1\n"
            "small = 300\n"
            "number = 123456\n"
            "big = 9007199254740993\n"
            "ratio = 0.100000001\n"
            "precise = 0.30000000000000004\n"
            "name = full-field!!\n"
            "local path = \n"
            "label = \n"
            "flag = 1\n"
            "#End.\n");
  // Null strings come back as empty ones.
  std::string written = write();
  read(written);
  ASSERT_NE(p_.path, nullptr);
  EXPECT_STREQ(p_.path, "");
  ASSERT_NE(p_.label, nullptr);
  EXPECT_STREQ(p_.label, "");
  EXPECT_EQ(p_.big, 9007199254740993LL);
  EXPECT_EQ(p_.precise, 0.1 + 0.2);
  EXPECT_EQ(p_.ratio, 0.1f);
}

TEST_F(KeyValueFile, RewriteKeepsCommentsIndentationAndUnknownKeys) {
  const std::string text =
      "# Installation settings\n"
      "\n"
      "   number = 5\n"
      "; no equals sign here\n"
      "future key = kept as it was\n"
      "\tflag = 0\n"
      "# trailing comment\n"
      "#End.\n"
      "after the end = ignored\n";
  EXPECT_EQ(read(text, PRM_REPORT_SILENT, true), 0);
  // Two known keys and the trailing comment make three entries. The comment line and the unknown
  // key between them have no entry of their own; they are kept as text with the entry that
  // follows. The blank line is dropped.
  ASSERT_EQ(details_.count, 3);
  EXPECT_EQ(details_.entries[0].row, &kRows[2]);
  EXPECT_STREQ(details_.entries[0].comment, "# Installation settings\n");
  EXPECT_STREQ(details_.entries[0].leading, "   ");
  EXPECT_STREQ(details_.entries[0].value, "5");
  // An entry without a row carries the text that stands after the last known key.
  EXPECT_EQ(details_.entries[2].row, nullptr);
  p_.number = 6;
  p_.flag = true;
  p_.small = 99;  // not in the file, so not written
  // With details the entries decide what is written and in which order, not the table. Values come
  // from the record, and the text after #End. is gone.
  EXPECT_EQ(write(true),
            "# Installation settings\n"
            "   number = 6\n"
            "; no equals sign here\n"
            "future key = kept as it was\n"
            "\tflag = 1\n"
            "# trailing comment\n"
            "#End.\n");
}

TEST_F(KeyValueFile, DetailsListGrowsPastItsFirstCapacity) {
  std::string text;
  // Each repeat of the same key gets an entry of its own, so 60 pairs give 60 entries. Checking
  // the last comment shows that entries stay matched to their text as the list grows.
  for (int i = 0; i < 60; ++i) text += "# comment " + std::to_string(i) + "\nnumber = " + std::to_string(i) + "\n";
  EXPECT_EQ(read(text, PRM_REPORT_SILENT, true), 0);
  EXPECT_EQ(details_.count, 60);
  EXPECT_GE(details_.capacity, 60);
  EXPECT_STREQ(details_.entries[59].comment, "# comment 59\n");
  EXPECT_EQ(p_.number, 59);
}

TEST_F(KeyValueFile, WriteFailureIsReported) {
  FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "/dev/full is not available";
  // Writes to /dev/full fail for lack of space, but a text this short first stays in the stream's
  // buffer. The writer can report -1 only if it flushes before it returns.
  EXPECT_EQ(prm_write_keyvalue(full, &table_, &p_, nullptr), -1);
  std::fclose(full);
  EXPECT_EQ(prm_write_keyvalue(nullptr, &table_, &p_, nullptr), -1);
}

TEST_F(KeyValueFile, SavingThroughAReplacementNeverLosesTheOldFile) {
  TempDir dir;
  std::string path = dir.write("install.cfg", "# site\nnumber = 5\n#End.\n");
  FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_EQ(prm_read_keyvalue(&p_, &details_, &table_, in, 0), 0);
  std::fclose(in);
  p_.number = 8;

  file_replace_state state;
  FILE* out = file_replace_open(&state, path.c_str());
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(prm_write_keyvalue(out, &table_, &p_, &details_), 0);
  // Makes the next commit fail. The old text must then still be in place, and the single name in
  // the directory shows that no temporary file is left behind.
  file_inject_replace_failures(1);
  EXPECT_EQ(file_replace_commit(&state), -1);
  EXPECT_EQ(read_file_text(path), "# site\nnumber = 5\n#End.\n");
  EXPECT_EQ(dir.names().size(), 1u);

  // The same state and details serve for a second attempt, so neither the failed commit nor the
  // earlier write has used them up.
  out = file_replace_open(&state, path.c_str());
  ASSERT_EQ(prm_write_keyvalue(out, &table_, &p_, &details_), 0);
  ASSERT_EQ(file_replace_commit(&state), 0);
  EXPECT_EQ(read_file_text(path), "# site\nnumber = 8\n#End.\n");
}

TEST_F(KeyValueFile, DamagedFileReadsWhatItCanAndLeavesTheFileAlone) {
  TempDir dir;
  // The 1000 equals signs exceed the line bound and arrive in pieces of 255, 255, 255 and 232,
  // with one character lost after each full piece. The key after them must still be recognised.
  std::string damaged = std::string("number = 4\n\x01\x02\xff\xfe=\n") + std::string(1000, '=') + "\nsmall = 7";
  std::string path = dir.write("user.cfg", damaged);
  FILE* in = std::fopen(path.c_str(), "r");
  EXPECT_EQ(prm_read_keyvalue(&p_, &details_, &table_, in, PRM_REPORT_AND_FAIL), 1);
  std::fclose(in);
  EXPECT_EQ(p_.number, 4);
  EXPECT_EQ(p_.small, 7);  // a last line cut off before its line end still counts
  EXPECT_EQ(read_file_text(path), damaged);
}

TEST_F(KeyValueFile, NumbersComeBackExactly) {
  // The values include a subnormal number, the largest double and the limits of the normal float
  // range, where too few digits would show first.
  const double doubles[] = {0.1 + 0.2, 1.0 / 3.0, 2.718281828459045, 1e-310, 1.7976931348623157e308, -0.0};
  const float floats[] = {0.1f, 1.0f / 3.0f, 16777215.0f, 3.4028235e38f, 1.17549435e-38f, 8.5e-5f, 0.104274996f};  // the last needs nine digits
  for (double d : doubles) {
    for (float f : floats) {
      p_.precise = d;
      p_.ratio = f;
      std::string written = write();
      // Overwritten with a value not in the lists, so a field that the read leaves alone cannot
      // pass.
      p_.precise = 7;
      p_.ratio = 7;
      read(written);
      EXPECT_EQ(p_.precise, d) << written;
      EXPECT_EQ(p_.ratio, f) << written;
    }
  }
}

TEST_F(KeyValueFile, BytesAboveAsciiAreKept) {
  // The final byte 0xff equals EOF when held in a signed char, and the bytes above 127 become
  // negative, so this catches both confusions.
  const std::string path = "/home/jos\xe9/gels \x80\xff";
  EXPECT_EQ(read("local path = " + path + "\nname = caf\xe9\n"), 0);
  EXPECT_EQ(std::string(p_.path), path);
  EXPECT_STREQ(p_.name, "caf\xe9");
  // Five characters and the terminating zero, from new[] because TearDown releases label with
  // delete[].
  p_.label = new char[6];
  std::memcpy(p_.label, "\xc4rger", 6);
  std::string written = write();
  EXPECT_NE(written.find("local path = " + path + "\n"), std::string::npos) << written;
  EXPECT_NE(written.find("label = \xc4rger\n"), std::string::npos) << written;
}

// A line break would end the line and make the rest of the value a line of
// its own, here another key.
TEST_F(KeyValueFile, ValuesWithLineBreaksAreRefused) {
  table_.messages = &sink_;
  p_.number = 5;
  char text[] = "/data\nnumber = 99\rflag = 1";
  counting_free(p_.path, "test");
  // Allocated as the table would do it, since TearDown returns path through counting_free.
  p_.path = static_cast<char*>(counting_alloc(sizeof text, "test"));
  std::memcpy(p_.path, text, sizeof text);
  std::memcpy(p_.name, "a\rnumber=7", 11);
  std::string written =
      text_written_by([&](FILE* file) { EXPECT_EQ(prm_write_keyvalue(file, &table_, &p_, nullptr), -1); });
  // A refused value is cut at its first line break. The rows after it and the #End. line are still
  // written, so the result is a complete text even though the call returns -1.
  EXPECT_NE(written.find("\nlocal path = /data\nlabel = \n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nname = a\nlocal path"), std::string::npos) << written;
  EXPECT_EQ(written.substr(written.size() - 6), "#End.\n");
  ASSERT_NE(sink_.start, nullptr);
  EXPECT_STREQ(sink_.start,
               "The value of name holds a line break and cannot be written.\n"
               "The value of local path holds a line break and cannot be written.\n");
  // The number stays 5, not the 99 or 7 hidden in the values, and the flag is not set.
  read(written);
  EXPECT_EQ(p_.number, 5);
  EXPECT_FALSE(p_.flag);
}

TEST(KeyValueKeys, KeysTheReaderCouldNotFindAreRefused) {
  struct Record {
    int32_t value;
  } record{3};
  // The reader would cut the second key at its equals sign, take the third for a comment, strip
  // the outer blanks of the next two and split the one with the line break.
  const char* const bad[] = {"", "a=b", "#hidden", " lead", "trail ", "line\nbreak", nullptr};
  for (const char* key : bad) {
    prm_kventry row{key, 0, PRM_KV_INT32, 0};
    prm_kvtable table;
    table.rows = &row;
    table.count = 1;
    sm_strbuf sink;
    table.messages = &sink;
    std::string written = text_written_by([&](FILE* file) {
      EXPECT_EQ(prm_write_keyvalue(file, &table, &record, nullptr), -1) << (key ? key : "(null)");
    });
    // The refused row is left out altogether, value included.
    EXPECT_EQ(written, "#End.\n");
    ASSERT_NE(sink.start, nullptr);
    EXPECT_NE(std::strstr(sink.start, "cannot be read back"), nullptr);
    sm_strbuf_free(&sink, "test");
  }
  prm_kventry good{"a key with blanks", 0, PRM_KV_INT32, 0};
  prm_kvtable table;
  table.rows = &good;
  table.count = 1;
  std::string written =
      text_written_by([&](FILE* file) { EXPECT_EQ(prm_write_keyvalue(file, &table, &record, nullptr), 0); });
  EXPECT_EQ(written, "a key with blanks = 3\n#End.\n");
  // Cleared so that the 3 must come back from the text. Reading in the failing mode also proves
  // that a key with inner blanks is recognised.
  record.value = 0;
  FILE* file = fmemopen(written.data(), written.size(), "r");
  EXPECT_EQ(prm_read_keyvalue(&record, nullptr, &table, file, PRM_REPORT_AND_FAIL), 0);
  std::fclose(file);
  EXPECT_EQ(record.value, 3);
}
