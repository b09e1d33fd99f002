// MD5 message digests (RFC 1321), used for the block digests of stable files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

class CMD5Checksum {
 public:
  CMD5Checksum();
  virtual ~CMD5Checksum() = default;

  void mUpdate(const unsigned char* bytes, std::size_t count);
  // Writes min(length, 16) digest bytes; the object is not reset afterwards.
  void mFinal(unsigned char* digest, std::size_t length);

 private:
  void transform(const unsigned char block[64]);

  unsigned char m_buffer[64];
  uint32_t m_bitsLow = 0;
  uint32_t m_bitsHigh = 0;
  uint32_t m_a, m_b, m_c, m_d;
};

// Digest of the next count bytes of an open file, read in pieces of 4096
// bytes. A piece that cannot be read completely (a count of 0 included)
// throws CTLException "Read file error" and leaves digest untouched.
void md5_file_range(unsigned char* digest, std::size_t length, FILE* file, std::size_t count);
