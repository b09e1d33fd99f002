// JPEG files over libjpeg (the 6b interface) for 8-bit grey and 24-bit RGB
// pixel buffers. The library's own error handling, which ends the process,
// is replaced: its messages go to an error box titled "JPEG Library Error"
// and a fatal error becomes a CTLException.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The largest pictures read. A header is only a claim: a file of a few hundred
// bytes may announce 65500 x 65500 pixels, and reading it would take memory
// and time without end. A picture beyond these limits, or beyond what the
// large memory manager could hold when it is set up, is refused with
// "JPEG Error: Image too large (W x H pixels): " and the path, before any
// decoding. The defaults leave room for the largest gel scans.
struct jpeg_read_limits {
  uint64_t max_pixels;  // width x height
  uint64_t max_bytes;   // width x height x components of the result
};
constexpr uint64_t JPEG_MAX_PIXELS_DEFAULT = 150000000;  // e.g. 12 000 x 12 500
constexpr uint64_t JPEG_MAX_BYTES_DEFAULT = 3 * JPEG_MAX_PIXELS_DEFAULT;  // that many in colour
jpeg_read_limits jpeg_get_read_limits();
void jpeg_set_read_limits(const jpeg_read_limits& limits);
// Back to the defaults.
void jpeg_reset_read_limits();

struct JPEGImage {
  // width * height * components bytes, rows from the top.
  std::unique_ptr<unsigned char[]> pixels;
  int width = 0;
  int height = 0;
  int components = 0;
};

class JPEGLibrary {
 public:
  // grey: buffers of 1 byte per pixel; otherwise 3 (red, green, blue).
  explicit JPEGLibrary(bool grey);
  virtual ~JPEGLibrary();
  JPEGLibrary(const JPEGLibrary&) = delete;
  JPEGLibrary& operator=(const JPEGLibrary&) = delete;

  virtual void mShowError(const char* text);

  // Compresses pixels into the open file and closes it (also on failure).
  void mWrite(std::FILE* file, const unsigned char* pixels, int width, int height, int quality);
  // The same into a stream that stays open. A failed write throws
  // CTLSystemErrorException with the system's error number, any other
  // failure CTLException with the library's message.
  void mWriteStream(std::FILE* file, const unsigned char* pixels, int width, int height, int quality);
  std::unique_ptr<JPEGImage> mRead(const std::string& path, double outputGamma);
  // Nothing happens when an argument is null. A picture too large to be read
  // is refused here as well, so that nobody lays out what cannot be shown.
  void mReadSize(const char* path, int* width, int* height);

  // The text of the library's last message (for the caller and for tests).
  const std::string& mLastMessage() const { return lastMessage; }

  struct ErrorManager;

 private:
  friend struct ErrorManager;
  bool grey;
  void* compressor = nullptr;    // jpeg_compress_struct while a write runs
  void* decompressor = nullptr;  // jpeg_decompress_struct while a read runs
  std::unique_ptr<ErrorManager> errors;
  std::string lastMessage;
};
