/*
 * Encodes a surface as a truecolour PNG in memory and writes it to disk. encodePng builds the raw
 * rows, deflates them in one go and wraps the result in chunks. writePng encodes before it opens
 * the file, so a failed encoding leaves the path untouched.
 */
#include "platform/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/stdio_file.h"

namespace plat {

namespace {

// Most significant byte first, as PNG requires: 800 (0x320) becomes 0, 0, 3, 32.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// The length counts the data alone, while the CRC covers type and data, hence start is taken after
// the length. Empty data still gives 12 bytes, as for IEND.
void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, uInt(out.size() - start));
  put32(out, uint32_t(crc));
}

// The files are looked at, not kept: the quickest deflate, since screens
// of flat colours pack well at any level.
constexpr int kDeflateLevel = Z_BEST_SPEED;

}  // namespace

std::vector<uint8_t> encodePng(const Surface& s, const Palette& palette) {
  const int w = s.width(), h = s.height();
  // Each row starts with filter type 0 (none).
  const size_t rowBytes = size_t(w) * 3 + 1;
  // Rows follow one another without padding: 10 by 2 pixels take 2 * 31 = 62 bytes.
  std::vector<uint8_t> raw(size_t(h) * rowBytes);
  for (int y = 0; y < h; ++y) {
    uint8_t* out = raw.data() + size_t(y) * rowBytes;
    *out++ = 0;
    if (s.format() == PixelFormat::Rgb32) {
      const uint32_t* in = reinterpret_cast<const uint32_t*>(s.row(y));
      for (int x = 0; x < w; ++x, out += 3) {
        // Red is in bits 16 to 23; the top byte is dropped.
        out[0] = uint8_t(in[x] >> 16);
        out[1] = uint8_t(in[x] >> 8);
        out[2] = uint8_t(in[x]);
      }
    } else {
      for (int x = 0; x < w; ++x, out += 3) {
        Rgb c = s.pixel(x, y, palette);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
      }
    }
  }
  // The worst-case size goes in and compress2 replaces it with the real one, to which the buffer
  // is then cut.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), kDeflateLevel) != Z_OK)
    throw std::runtime_error("PNG image data could not be compressed");
  packed.resize(packedSize);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, uint32_t(w));
  put32(ihdr, uint32_t(h));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, deflate, adaptive, no interlace
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

void writePng(const std::string& path, const Surface& s, const Palette& palette) {
  std::vector<uint8_t> bytes = encodePng(s, palette);
  StdioFile f = openStdio(path, "wb");
  if (!f) throw std::runtime_error("cannot create PNG file " + path + ": " + std::strerror(errno));
  size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  bool ok = n == bytes.size();
  // Buffered data may fail to reach the disk as late as the close, so its result counts too.
  if (!closeStdio(f)) ok = false;
  if (!ok) {
    // Leaves no truncated image behind.
    std::remove(path.c_str());
    throw std::runtime_error("cannot write PNG file " + path);
  }
}

}  // namespace plat
