// Text files as program texts, against Python's utf-8-sig and cp1252
// codecs on the same bytes: UTF-8 converted byte for byte and back, older
// Windows-1252 files kept, a character cp1252 lacks refused at its line, and
// the size a read stops at.
#include "foundation/text_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"

namespace {

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What the read makes of a file, in the reference script's words.
std::string outcome(const TextFileRead& read) {
  if (read.status == TextFileRead::kRead) return "text " + hex(read.text);
  if (read.status != TextFileRead::kUnmappable) return "failed";
  char text[64];
  std::snprintf(text, sizeof text, "refused %d U+%04X", read.line, unsigned(read.character));
  return text;
}

// Files as laboratories write them: names and units in UTF-8 and in
// Windows-1252, with either line end, some with a byte-order mark, a few
// with a character cp1252 has not.
std::vector<std::string> random_files() {
  const std::vector<std::string> pieces = {
      "Sample\tDose\tOperator", "\n", "\r\n", "\r", "\t", "M\xC3\xBCller-1", "M\xFCller-1", "5 \xC2\xB5g", "5 \xB5g",
      "\xE2\x82\xAC", "\x80", "\xE2\x80\x93", "\x96", "\xC5\x93", "gel 12", "37 \xC2\xB0" "C", "37 \xB0" "C",
      "\xCE\xB2-actin", "\xE2\x88\x9E", "\xF0\x9F\x94\xAC", "\xEF\xBB\xBF", "\xC2\x81", "\xC3"};
  std::mt19937 random(79);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  std::vector<std::string> files;
  for (int n = 0; n < 300; ++n) {
    std::string file = n % 7 == 0 ? "\xEF\xBB\xBF" : "";
    for (int k = length(random); k > 0; --k) file += pieces[pick(random)];
    files.push_back(file);
  }
  return files;
}

TEST(TextFiles, ReadAsPythonsCodecsReadThem) {
  TempDir dir("textfiles");
  std::vector<std::string> files = {
      "",
      "M\xC3\xBCller-1\n5 \xC2\xB5g\n",                // UTF-8
      "M\xFCller-1\r\n5 \xB5g\r\n",                    // the same in Windows-1252
      "\xEF\xBB\xBFM\xC3\xBCller-1",                   // a byte-order mark
      "\xEF\xBB\xBF",                                  // nothing but the mark
      "one\r\ntwo\rthree\n\xCE\xB2-actin\n",           // beta on line 4
      "\xCE\xB2 first, then a stray byte \xFC",        // no UTF-8 after all: bytes kept
      "\xE2\x82\xAC 12, \xC5\x93, \xE2\x80\x9Cquoted\xE2\x80\x9D",
  };
  const std::vector<std::string> more = random_files();
  files.insert(files.end(), more.begin(), more.end());
  std::string input;
  for (const std::string& f : files) input += hex(f) + "\n";
  std::string output, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("foundation/tests/text_files_reference.py"), "read", input, &output, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream expected(output);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i) + ": " + hex(files[i]));
    const TextFileRead read = text_file_read(dir.write("f" + std::to_string(i) + ".txt", files[i]));
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(outcome(read), line);
    // A UTF-8 file comes back byte for byte (the mark aside) when the text
    // is written as UTF-8 again.
    std::string converted;
    const bool marked = files[i].rfind("\xEF\xBB\xBF", 0) == 0;
    const std::string body = marked ? files[i].substr(3) : files[i];
    if (read.status == TextFileRead::kRead && utf8_to_cp1252_exact(body, &converted) == Utf8Conversion::kConverted) {
      EXPECT_EQ(cp1252_to_utf8(read.text), body);
    }
  }
}

TEST(TextFiles, SizeAndSystemFailures) {
  TempDir dir("textfiles");
  const std::string path = dir.write("ten.txt", "0123456789");
  EXPECT_EQ(text_file_read(path, 10).status, TextFileRead::kRead);
  const TextFileRead big = text_file_read(path, 9);
  EXPECT_EQ(big.status, TextFileRead::kTooLarge);
  EXPECT_TRUE(big.text.empty());
  EXPECT_EQ(text_file_problem(big, 9), "The file is larger than 9 bytes.");
  EXPECT_EQ(text_file_problem(big), "The file is larger than 64 MB.");

  const TextFileRead missing = text_file_read(dir.path("missing.txt"));
  EXPECT_EQ(missing.status, TextFileRead::kUnreadable);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(text_file_read(dir.root()).status, TextFileRead::kUnreadable) << "a folder is no text file";

  const TextFileRead beta = text_file_read(dir.write("beta.txt", "a\r\nb\n\xCE\xB2"));
  EXPECT_EQ(text_file_problem(beta), "Line 3 holds the character U+03B2, which the program cannot keep.");
}

}  // namespace
