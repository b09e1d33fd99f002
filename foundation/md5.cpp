/*
 * Computes MD5 digests of data that arrives in pieces. mUpdate collects bytes in a 64-byte buffer
 * and hands full blocks to transform, which mixes them into the four state words; mFinal pads the
 * message through mUpdate and writes the state out. The bit counter doubles as the fill level of
 * the buffer. Since mFinal changes the state, it ends the use of an object.
 */
#include "foundation/md5.h"

#include <cstring>

#include "foundation/exceptions.h"

namespace {

// c must lie in 1 to 31, as a shift by 32 is undefined; the table below stays within 4 to 23.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Puts the word together byte by byte, lowest first, so the result depends neither on the host's
// byte order nor on alignment.
inline uint32_t load32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Per-step shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

CMD5Checksum::CMD5Checksum()
    : m_a(0x67452301), m_b(0xefcdab89), m_c(0x98badcfe), m_d(0x10325476) {
  std::memset(m_buffer, 0, sizeof m_buffer);
}

void CMD5Checksum::transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load32(block + 4 * i);
  uint32_t a = m_a, b = m_b, c = m_c, d = m_d;
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The mask is a modulo 16 that picks the message word: step 17 takes (5 * 17 + 1) & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d is put aside because a is still needed in the sum below before it is replaced.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = t;
  }
  m_a += a;
  m_b += b;
  m_c += c;
  m_d += d;
}

void CMD5Checksum::mUpdate(const unsigned char* bytes, std::size_t count) {
  // Bytes waiting in the buffer, 0 to 63; the low counter word is enough for a remainder of 64.
  std::size_t used = (m_bitsLow >> 3) & 63;
  uint64_t bits = (uint64_t(m_bitsHigh) << 32 | m_bitsLow) + uint64_t(count) * 8;
  m_bitsLow = static_cast<uint32_t>(bits);
  m_bitsHigh = static_cast<uint32_t>(bits >> 32);
  std::size_t room = 64 - used;
  std::size_t i = 0;
  // With 60 bytes waiting and 70 new ones, 4 fill the buffer, 64 are transformed straight from the
  // input and 2 stay behind. A buffer that becomes full is used up at once.
  if (count >= room) {
    std::memcpy(m_buffer + used, bytes, room);
    transform(m_buffer);
    for (i = room; i + 63 < count; i += 64) transform(bytes + i);
    used = 0;
  }
  std::memcpy(m_buffer + used, bytes + i, count - i);
}

void CMD5Checksum::mFinal(unsigned char* digest, std::size_t length) {
  // The length is saved before the padding, because mUpdate counts the padding bytes too.
  unsigned char lengthBytes[8];
  store32(lengthBytes, m_bitsLow);
  store32(lengthBytes + 4, m_bitsHigh);
  std::size_t used = (m_bitsLow >> 3) & 63;
  // Pads to 56 bytes modulo 64, so that the 8 length bytes complete a block: 10 waiting bytes need
  // 46, 60 need 60. The result is 1 to 64, which kPadding can supply.
  std::size_t pad = used < 56 ? 56 - used : 120 - used;
  static const unsigned char kPadding[64] = {0x80};
  mUpdate(kPadding, pad);
  mUpdate(lengthBytes, 8);
  unsigned char out[16];
  store32(out, m_a);
  store32(out + 4, m_b);
  store32(out + 8, m_c);
  store32(out + 12, m_d);
  std::memcpy(digest, out, length < 16 ? length : 16);
}

void md5_file_range(unsigned char* digest, std::size_t length, FILE* file, std::size_t count) {
  CMD5Checksum sum;
  unsigned char piece[4096];
  // A zero count is a zero-byte read, which counts as a failed read.
  if (count == 0 || !file) throw CTLException("Read file error");
  // A count of 5000 is read as 4096 and 904 bytes. The file position moves on even when a later
  // piece fails.
  while (count > 0) {
    std::size_t n = count < sizeof piece ? count : sizeof piece;
    if (std::fread(piece, 1, n, file) != n) throw CTLException("Read file error");
    sum.mUpdate(piece, n);
    count -= n;
  }
  sum.mFinal(digest, length);
}
