/*
 * Checks the string helpers against fixed expected values: error codes turned into exceptions,
 * base64 in both directions, hex text, quoting, field cutting, trimming and 16-bit comparison. The
 * base64 tests go through two local wrappers that turn the pointer-and-length interface into
 * vectors and strings, so whole results can be compared. The decoding wrapper also checks the
 * reported length on each call, which lets a test call it for that check alone.
 */
#include "foundation/string_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {

std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The odd starting length would break the bound below if the decoder left it unset. Four
// characters carry three bytes, so "QQ" may give at most 2 * 3 / 4 = 1. The buffer is freed only
// after the returned vector has copied it.
std::vector<unsigned char> decode(const std::string& text) {
  unsigned char* out = nullptr;
  std::size_t length = 12345;
  base64_decode(text, &out, &length);
  std::unique_ptr<unsigned char[]> owned(out);
  EXPECT_LE(length, text.size() * 3 / 4) << text;
  return {out, out + length};
}

// The old content must be replaced, not appended to, or "stale" would show up in the comparisons.
std::string encode(const std::vector<unsigned char>& bytes) {
  std::string text = "stale";
  base64_encode(&text, bytes.data(), bytes.size());
  return text;
}

}  // namespace

TEST(StringUtils, FileErrorTexts) {
  // Code 1 finds texts[0]; codes 4 and 8 share one text.
  const char* const texts[] = {
      "No such file or directory.", "I/O error.", "Insufficient memory.", "Permission denied.",
      "File exists.", "Invalid argument.", "Device full.", "Permission denied.",
      "No such device or address.", "No such device.", "Is a directory.", "Too many links.",
      "File table overflow.", "Too many open files.", "Too many levels of symbolic links.",
      "File name too long.", "Bad file number."};
  EXPECT_NO_THROW(errno_throw(0));
  for (int code = 1; code <= 17; ++code) {
    try {
      errno_throw(code);
      ADD_FAILURE() << "no exception for " << code;
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), texts[code - 1]) << code;
    }
  }
  // Just past the table, negative and far outside: all get the fallback text.
  for (int code : {18, -1, 1000}) {
    try {
      errno_throw(code);
      ADD_FAILURE() << "no exception for " << code;
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), "Unknown error.") << code;
    }
  }
}

TEST(StringUtils, Base64KnownVectors) {
  // The test vectors of RFC 4648.
  struct Case {
    const char* plain;
    const char* encoded;
  };
  const Case cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(encode(bytes_of(c.plain)), c.encoded);
    EXPECT_EQ(decode(c.encoded), bytes_of(c.plain)) << c.encoded;
  }
  // The bits regroup as 62, 63 and 60, which reach the two symbols "+" and "/".
  EXPECT_EQ(encode({0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(decode("+/8="), (std::vector<unsigned char>{0xFB, 0xFF}));
  // A null target must be tolerated; there is no result to compare.
  base64_encode(nullptr, reinterpret_cast<const unsigned char*>("x"), 1);
}

TEST(StringUtils, Base64RoundTripsEveryByte) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  for (std::size_t n : {1u, 2u, 3u, 100u, 256u}) {
    std::vector<unsigned char> part(all.begin(), all.begin() + n);
    const std::string text = encode(part);
    // Each started group of three bytes takes four characters: 100 bytes give 34 groups, 136
    // characters.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(decode(text), part) << n;
  }
}

TEST(StringUtils, Base64AgreesWithCoreutils) {
  if (command_output("base64 --version >/dev/null 2>&1 && echo ok").rfind("ok", 0) != 0)
    GTEST_SKIP() << "coreutils base64 is not installed";
  std::vector<unsigned char> data(1000);
  uint32_t x = 7;
  // The fixed seed repeats the same data on each run; the higher bits are taken because the low
  // ones of such a generator cycle quickly.
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 16);
  }
  TempDir dir("base64");
  const std::string path = dir.path("data.bin");
  ASSERT_TRUE(write_file_bytes(path, data));
  // -w0 turns off line wrapping, which would otherwise put newlines into the expected text.
  EXPECT_EQ(encode(data), command_output("base64 -w0 '" + path + "'"));
}

TEST(StringUtils, Base64DecodeOfMalformedText) {
  struct Case {
    const char* text;
    std::vector<unsigned char> bytes;
  };
  // A lone last character holds six bits, too few for a byte, so "QUJDQ" ends after three bytes.
  const Case cases[] = {
      {"Q", {}},                       // too short for a byte
      {"QQ", {0x41}},
      {"QUI", {0x41, 0x42}},
      {"QUJDQ", {0x41, 0x42, 0x43}},
      {"Q===", {0x40}},                // "=" at the second place keeps the partial byte
      {"====", {}},
      {"QQ=x", {0x41}},                // decoding stops at the first "="
      {"!!!!", {0, 0, 0}},             // characters outside the alphabet are 0
      {"QU\nJD", {0x41, 0x40, 0x09}},  // wrapped text is not accepted
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
  // Garbage of every length up to a few groups never writes past its buffer
  // (the sanitizer build checks the writes).
  std::string garbage;
  for (int length = 0; length < 40; ++length) {
    decode(garbage);
    garbage.push_back("=A!\xff/+z9="[length % 9]);
  }
}

TEST(StringUtils, HexAndSmallEdits) {
  const unsigned char bytes[] = {0x00, 0x0A, 0xAB, 0xFF, 0x10};
  EXPECT_EQ(hex_text(bytes, sizeof bytes), "000AABFF10");
  EXPECT_EQ(hex_text(bytes, 0), "");

  EXPECT_EQ(str_quoted(""), "\"\"");
  EXPECT_EQ(str_quoted("gel 1"), "\"gel 1\"");
  // A leading quote alone is enough to leave the text unchanged.
  EXPECT_EQ(str_quoted("\"already"), "\"already");

  struct Field {
    const char* text;
    const char* field;
  };
  // Leading tabs belong to the field; the cut comes at the first tab after other text.
  const Field fields[] = {{"name\tvalue\tmore", "name"}, {"\t\tname\tvalue", "\t\tname"},
                          {"plain", "plain"},           {"", ""},
                          {"\t\t", "\t\t"}};
  for (const Field& f : fields) EXPECT_EQ(str_first_field(f.text), f.field) << f.text;

  EXPECT_EQ(str_trim_std("  \t gel 1 \r\n"), "gel 1");
  EXPECT_EQ(str_trim_std(" \n "), "");
  EXPECT_EQ(str_trim_std("\xa0x\xa0"), "\xa0x\xa0");

  // 40000 would be negative as a signed 16-bit value and reverse the order.
  const uint16_t a = 3, b = 40000, c = 3;
  EXPECT_EQ(compare_u16(&a, &b), -1);
  EXPECT_EQ(compare_u16(&b, &a), 1);
  EXPECT_EQ(compare_u16(&a, &c), 0);
}
