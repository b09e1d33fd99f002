#include "foundation/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace {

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

std::vector<unsigned char> pattern(std::size_t n) {
  std::vector<unsigned char> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245 + 12345;
    b = static_cast<unsigned char>(x >> 16);
  }
  return v;
}

FILE* tempWith(const std::vector<unsigned char>& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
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
  char path[] = "/tmp/gv_md5_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w+b");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  for (std::size_t count : {1u, 4095u, 4096u, 4097u, 10000u}) {
    std::rewind(f);
    unsigned char d[16];
    md5_file_range(d, 16, f, count);
    EXPECT_EQ(std::ftell(f), static_cast<long>(count));
    std::string cmd = "head -c " + std::to_string(count) + " " + path + " | md5sum";
    FILE* p = popen(cmd.c_str(), "r");
    char out[64] = {};
    ASSERT_TRUE(std::fgets(out, sizeof out, p));
    pclose(p);
    EXPECT_EQ(hex(d), std::string(out, 32)) << count;
  }
  std::fclose(f);
  std::remove(path);
}

TEST(Md5, FileRangeFailuresLeaveDigestAlone) {
  FILE* f = tempWith(pattern(100));
  unsigned char d[16] = {0xAA};
  for (std::size_t count : {0u, 101u}) {
    std::rewind(f);
    try {
      md5_file_range(d, 16, f, count);
      FAIL() << "no throw for " << count;
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.message, "Read file error");
    }
    EXPECT_EQ(d[0], 0xAA);
  }
  std::fclose(f);
}
