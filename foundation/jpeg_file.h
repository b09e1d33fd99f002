// JPEG files over libjpeg (the 6b interface) for 8-bit grey and 24-bit RGB
// pixel buffers. The library's own error handling, which ends the process,
// is replaced: its messages go to an error box titled "JPEG Library Error"
// and a fatal error becomes a CTLException.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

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
  std::unique_ptr<JPEGImage> mRead(const std::string& path, double outputGamma);
  // Nothing happens when an argument is null.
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
