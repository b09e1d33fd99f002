// Output streams and destinations: the opened target of one text output (a
// file, a printer or a text that ends on the clipboard) and the line writer
// on top of it, through which every text export writes without knowing
// where the text goes.
//
// A file is never written in place: the text goes into a temporary beside
// it, which replaces the file only when every write, the flush and the
// close succeeded. Until then, and after any failure, the old file stays.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/file_utils.h"

class CClipboard;
namespace plat {
class PrintJob;
}

// Stream kinds (the destination codes of print requests).
enum : int32_t { STREAM_PRINTER = 1, STREAM_FILE = 2, STREAM_CLIPBOARD = 8 };

struct OutputStream {
  FILE* file = nullptr;
  int32_t kind = 0;
  std::string document_name;
  std::string path;
  std::unique_ptr<plat::PrintJob> printer;
  std::unique_ptr<CClipboard> clipboard;

  // How the file is being written: through a temporary that replaces it, or
  // into a file of a fresh name made for this stream alone.
  file_replace_state replace;
  bool fresh = false;
  // The first failed write's errno; the stream then fails as a whole.
  int write_error = 0;
  bool finished = false;

  OutputStream();
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
};

// Kind 1: null (printing takes dst_open_win); kind 8: dst_open_clipboard;
// any other kind: a file stream.
OutputStream* dst_open(int32_t kind, const char* path, const char* document_name, const char* device_name);
// A printer stream (kind 1) on the named printer, or a file stream. Without
// a path the file gets a fresh name in the user's folder. Null after an
// alert naming the file and the system's reason.
OutputStream* dst_open_win(int32_t kind, const char* path, const char* document_name, const char* device_name,
                           const void* mode_block);
OutputStream* dst_open_clipboard(const char* document_name, int32_t kind);

// Ends the output: the file replaces the old one when all of it was
// written, and the clipboard text goes to the clipboard when put is set.
// False (after an alert with the path and the reason) when the file could
// not be written; the old file stays. The stream stays until freed.
bool stream_finish(OutputStream* stream, bool put);
// stream_finish, then frees the stream: 0, or -1 when it failed (also for a
// null stream: 0).
int stream_free(OutputStream* stream, bool put);
// Frees the stream without finishing it: the temporary goes, nothing reaches
// the file or the clipboard.
void stream_discard(OutputStream* stream);

struct StreamDiscard {
  void operator()(OutputStream* s) const { stream_discard(s); }
};
using OutputStreamHandle = std::unique_ptr<OutputStream, StreamDiscard>;

// The line writer. The caller ends its lines itself.
class CDestination {
 public:
  CDestination() = default;
  virtual ~CDestination() = default;
  CDestination(const CDestination&) = delete;
  CDestination& operator=(const CDestination&) = delete;

  // False for a null text or when it could not be written.
  virtual bool mWrite(const char* text);
  virtual bool mWriteBytes(const char* text, size_t length) = 0;

  // Formats into the line buffer, which grows to hold the line; false only
  // for a bad format.
  bool mPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool mVPrintf(const char* format, va_list arguments);
  bool mWriteBuffer();
  bool mWritef(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& mBuffer() const { return m_line; }

 protected:
  std::string m_line;
};

class CFileDest : public CDestination {
 public:
  // Throw CTLException without a file.
  explicit CFileDest(FILE* file);
  explicit CFileDest(OutputStream* stream);
  bool mWriteBytes(const char* text, size_t length) override;

 private:
  FILE* m_file;
  OutputStream* m_stream = nullptr;
};

class CClipboardDest : public CDestination {
 public:
  // Clears the stream's clipboard text; throws CTLException without one.
  explicit CClipboardDest(OutputStream* stream);
  bool mWriteBytes(const char* text, size_t length) override;

 private:
  CClipboard* m_clipboard;
};
