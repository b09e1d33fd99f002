/*
 * Checks the MD5 digest against published values, against itself when the input arrives in pieces,
 * and against the system's md5sum for ranges of a file. The helpers turn a digest into lower-case
 * hex and make repeatable input bytes. The last test covers reads that cannot be satisfied, which
 * throw and leave the caller's digest untouched.
 */
#include "foundation/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {

// Expects 16 bytes and writes the high half of each first, so 0xd4 becomes "d4".
std::string hex(const unsigned char* d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

std::string digestOf(const std::string& bytes) {
  CMD5Checksum sum;
  sum.mUpdate(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char d[16];
  sum.mFinal(d, 16);
  return hex(d);
}

// A fixed seed makes the bytes the same on every run; the 32-bit product wraps by design, and bits
// 16 to 23 are taken.
std::vector<unsigned char> pattern(std::size_t n) {
  std::vector<unsigned char> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245 + 12345;
    b = static_cast<unsigned char>(x >> 16);
  }
  return v;
}

}  // namespace

TEST(Md5, Rfc1321TestSuite) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) EXPECT_EQ(digestOf(c.in), c.out) << '"' << c.in << '"';
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
  auto bytes = pattern(1000);
  std::string whole(bytes.begin(), bytes.end());
  // The steps straddle the 64-byte block and the 56-byte mark where the length no longer fits: 55
  // bytes plus one padding byte and eight length bytes fill a block exactly. With 333 the last
  // piece is a single byte.
  for (std::size_t step : {1u, 55u, 56u, 63u, 64u, 65u, 333u}) {
    CMD5Checksum sum;
    for (std::size_t i = 0; i < bytes.size(); i += step)
      sum.mUpdate(bytes.data() + i, std::min(step, bytes.size() - i));
    unsigned char d[16];
    sum.mFinal(d, 16);
    EXPECT_EQ(hex(d), digestOf(whole)) << step;
  }
}

TEST(Md5, FileRangeMatchesMd5sum) {
  if (std::system("command -v md5sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "md5sum is not installed";
  auto bytes = pattern(10000);
  TempDir dir("md5");
  const std::string path = dir.path("pattern.bin");
  ASSERT_TRUE(write_file_bytes(path, bytes));
  UniqueFile f(std::fopen(path.c_str(), "rb"));
  ASSERT_NE(f, nullptr);
  for (std::size_t count : {1u, 4095u, 4096u, 4097u, 10000u}) {
    // The range starts at the current file position, so each round has to go back to the start.
    std::rewind(f.get());
    unsigned char d[16];
    md5_file_range(d, 16, f.get(), count);
    // The file is left right behind the range, with nothing read ahead.
    EXPECT_EQ(std::ftell(f.get()), static_cast<long>(count));
    const std::string out = command_output("head -c " + std::to_string(count) + " '" + path + "' | md5sum");
    // Guards the cut below: the digest is the first 32 characters, followed by the file name
    // column.
    ASSERT_GE(out.size(), 32u);
    EXPECT_EQ(hex(d), out.substr(0, 32)) << count;
  }
}

TEST(Md5, FileRangeFailuresLeaveDigestAlone) {
  UniqueFile f = file_holding(pattern(100));
  ASSERT_NE(f, nullptr);
  unsigned char d[16] = {0xAA};
  // The file has 100 bytes, so 101 runs past its end; a count of zero is refused in the same way.
  for (std::size_t count : {0u, 101u}) {
    std::rewind(f.get());
    try {
      md5_file_range(d, 16, f.get(), count);
      FAIL() << "no throw for " << count;
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.message, "Read file error");
    }
    EXPECT_EQ(d[0], 0xAA);
  }
}
