/*
 * Opens, finishes and discards the targets of exports and prints: a file, the clipboard or a print
 * job, each held in an OutputStream that the destination classes at the end write text into. A
 * file with a given path goes through the file_replace functions and is committed at the end,
 * while one without a path gets a new name and is deleted if writing fails. CFileDest records the
 * first write error in the stream, and stream_finish uses it to choose between keeping and
 * dropping the file. End a stream with either stream_free or stream_discard, not both, as each
 * deletes it.
 */
#include "reports/output_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "platform/printing.h"
#include "reports/printer_settings.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "workset/items/clipboard.h"

namespace {

// The allocation tag the destinations name when they cannot be made.
constexpr const char* kDestinationTag = "HA";
constexpr const char* kFreshPrefix = "rep";
// Fresh names go rep1, rep101, rep201, ...
constexpr int kFreshFirst = 1;
constexpr int kFreshStep = 100;

void alert_error(const std::string& message, const std::string& detail) {
  app_commands().mAlert(ALERT_ERROR, message.c_str(), detail.empty() ? nullptr : detail.c_str(), nullptr);
}

void alert_not_created(const std::string& path, int error) {
  alert_error("Failed to create temporary file.\n" + path + "\nExport canceled.", std::strerror(error));
}

void alert_not_written(const std::string& path, int error) {
  alert_error("Failed to write " + path + "\nExport canceled.", std::strerror(error));
}

std::string product_name() { return app_commands().mProductName(); }

// A name in the user's folder that nobody has: made here, exclusively, so
// that no other program's file of that name is ever written.
FILE* open_fresh(std::string* path) {
  // The division finds the current hundred and moves to the next: from 1 it gives (0 + 1) * 100 +
  // 1 = 101, then 201.
  for (long n = kFreshFirst; n <= INT_MAX; n = (n / kFreshStep + 1) * kFreshStep + 1) {
    std::string candidate = skel_config_path("home path", kFreshPrefix + std::to_string(n));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A taken name leads to the next candidate. Other errors, such as a folder without write
    // permission, would likely hit each name alike, so they end the search.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      alert_not_created(candidate, errno);
      return nullptr;
    }
    // On success the FILE owns the descriptor, and fclose closes both.
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      // Saved first, because close and unlink may change errno before the alert uses it.
      int saved = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      alert_not_created(candidate, saved);
      return nullptr;
    }
    *path = candidate;
    return f;
  }
  alert_error("Failed to find an unused filename. Export/print cancelled.", "");
  return nullptr;
}

}  // namespace

OutputStream::OutputStream() = default;
OutputStream::~OutputStream() = default;

// Printer requests get null and a debug line; they have to go to dst_open_win directly.
OutputStream* dst_open(int32_t kind, const char* path, const char* document_name, const char* device_name) {
  if (kind == STREAM_PRINTER) {
    dbg_printf("dst_open_win is required for printing in Windows.\n");
    return nullptr;
  }
  if (kind == STREAM_CLIPBOARD) return dst_open_clipboard(document_name, kind);
  return dst_open_win(kind, path, document_name, device_name, nullptr);
}

// The caller owns the result. There is no clipboard branch here: a kind other than the printer is
// opened as a file.
OutputStream* dst_open_win(int32_t kind, const char* path, const char* document_name, const char* device_name,
                           const void* mode_block) {
  auto s = std::make_unique<OutputStream>();
  s->document_name = document_name && *document_name ? document_name : product_name();
  s->kind = kind;
  if (kind == STREAM_PRINTER) {
    const PrinterSelection& selection = printer_selection();
    // The cast is unchecked, so mode_block must point to a PrinterSettings or be null. Null takes
    // the settings of the current selection, even if device_name names another printer.
    const auto* settings = static_cast<const PrinterSettings*>(mode_block);
    std::string name = device_name && *device_name ? device_name : selection.name;
    s->printer = std::make_unique<plat::PrintJob>(name, printer_caps(settings ? *settings : selection.settings));
    return s.release();
  }
  if (!path || !*path) {
    s->file = open_fresh(&s->path);
    if (!s->file) return nullptr;
    // Tells stream_finish and stream_discard to close and delete the file themselves instead of
    // calling the file_replace functions.
    s->fresh = true;
    return s.release();
  }
  s->path = path;
  s->file = file_replace_open(&s->replace, path);
  if (!s->file) {
    alert_not_created(s->path, errno);
    return nullptr;
  }
  return s.release();
}

OutputStream* dst_open_clipboard(const char* document_name, int32_t kind) {
  auto s = std::make_unique<OutputStream>();
  s->document_name = document_name && *document_name ? document_name : product_name();
  s->kind = kind;
  s->clipboard = std::make_unique<CClipboard>();
  return s.release();
}

// Works once per stream: a later call returns true even if the first one failed, so the first
// result is the one to check.
bool stream_finish(OutputStream* s, bool put) {
  if (!s || s->finished) return true;
  s->finished = true;
  bool ok = true;
  if (s->file && s->fresh) {
    bool failed = s->write_error != 0;
    int error = s->write_error;
    // Flushing pushes out buffered bytes, so a full disk may show up here for the first time.
    if (!failed && (std::fflush(s->file) != 0 || std::ferror(s->file))) failed = true, error = errno;
    // The file is closed even after a failure, and the earliest error is the one reported.
    if (std::fclose(s->file) != 0 && !failed) failed = true, error = errno;
    s->file = nullptr;
    if (failed) {
      ::unlink(s->path.c_str());
      alert_not_written(s->path, error);
      ok = false;
    }
  } else if (s->file) {
    // There is no fclose here, because the file came from file_replace_open and is left to the
    // abort or commit below.
    s->file = nullptr;
    if (s->write_error) {
      file_replace_abort(&s->replace);
      alert_not_written(s->path, s->write_error);
      ok = false;
    } else if (file_replace_commit(&s->replace) != 0) {
      alert_not_written(s->path, errno);
      ok = false;
    }
  }
  // With put false, or without any text, the clipboard is left as it was.
  if (s->clipboard && put && s->clipboard->mText() && !s->clipboard->mPut()) {
    alert_error("The text could not be put on the clipboard.", "");
    ok = false;
  }
  if (s->printer && s->printer->inDoc() && !s->printer->endDoc()) {
    alert_error("The document could not be printed on " + s->printer->printer() + ".", s->printer->error());
    ok = false;
  }
  return ok;
}

int stream_free(OutputStream* s, bool put) {
  if (!s) return 0;
  bool ok = stream_finish(s, put);
  delete s;
  return ok ? 0 : -1;
}

// Drops the output without any alert. After stream_finish the file pointer is already null, so a
// finished file is not touched.
void stream_discard(OutputStream* s) {
  if (!s) return;
  if (!s->finished && s->file) {
    if (s->fresh) {
      std::fclose(s->file);
      ::unlink(s->path.c_str());
    } else {
      file_replace_abort(&s->replace);
    }
    s->file = nullptr;
  }
  if (s->printer) s->printer->abortDoc();
  delete s;
}

// ---- destinations ----

bool CDestination::mWrite(const char* text) { return text && mWriteBytes(text, std::strlen(text)); }

bool CDestination::mVPrintf(const char* format, va_list arguments) {
  if (!format) return false;
  va_list again;
  // The first vsnprintf uses up the arguments, so a second pass needs its own copy.
  va_copy(again, arguments);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, arguments);
  if (n < 0) {
    va_end(again);
    return false;
  }
  // The count leaves out the terminator: 255 characters still fit the small buffer, 256 do not.
  if (size_t(n) < sizeof small) {
    m_line.assign(small, size_t(n));
  } else {
    // A line longer than any fixed buffer grows the buffer.
    m_line.resize(size_t(n));
    // The extra character is the terminator, which lands on the string's own closing null.
    std::vsnprintf(m_line.data(), size_t(n) + 1, format, again);
  }
  va_end(again);
  return true;
}

// Fills m_line without writing it; mWriteBuffer sends it on.
bool CDestination::mPrintf(const char* format, ...) {
  va_list a;
  va_start(a, format);
  bool ok = mVPrintf(format, a);
  va_end(a);
  return ok;
}

bool CDestination::mWriteBuffer() { return mWriteBytes(m_line.data(), m_line.size()); }

bool CDestination::mWritef(const char* format, ...) {
  va_list a;
  va_start(a, format);
  bool ok = mVPrintf(format, a);
  va_end(a);
  return ok && mWriteBuffer();
}

CFileDest::CFileDest(FILE* file) : m_file(file) {
  if (!file) throw CTLException(kDestinationTag);
}

// Copies the file pointer, so the destination must not be used once the stream is finished.
CFileDest::CFileDest(OutputStream* stream) : m_file(stream ? stream->file : nullptr), m_stream(stream) {
  if (!m_file) throw CTLException(kDestinationTag);
}

bool CFileDest::mWriteBytes(const char* text, size_t length) {
  if (!text) return false;
  // After one failure further text is refused, so no later piece can follow a gap.
  if (m_stream && m_stream->write_error) return false;
  if (length == 0) return true;
  if (std::fwrite(text, 1, length, m_file) == length) return true;
  // Falls back to EIO when errno is 0, since stream_finish takes a write_error of 0 for success.
  if (m_stream) m_stream->write_error = errno ? errno : EIO;
  return false;
}

CClipboardDest::CClipboardDest(OutputStream* stream) : m_clipboard(stream ? stream->clipboard.get() : nullptr) {
  if (!m_clipboard) throw CTLException(kDestinationTag);
  // Starts from empty, dropping text that an earlier destination appended on the same stream.
  m_clipboard->mClear();
}

bool CClipboardDest::mWriteBytes(const char* text, size_t length) {
  if (!text) return false;
  // Text is just collected here; it reaches the clipboard through mPut in stream_finish.
  m_clipboard->mAppend(text, length);
  return true;
}
