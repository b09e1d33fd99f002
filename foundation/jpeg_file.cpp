#include "foundation/jpeg_file.h"

#include <cassert>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "foundation/exceptions.h"
#include "foundation/file_handles.h"
#include "foundation/large_memory.h"
#include "platform/debug_output.h"

// libjpeg is C: an exception must not unwind through its frames. The error
// exit jumps back to the C++ frame that called the library, which then
// cleans up and throws.
struct JPEGLibrary::ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  JPEGLibrary* owner;
  bool prematureEnd;
  // The system's error number of a write the library found failed (0
  // otherwise), taken before the message box can change it.
  int systemError;
};

namespace {

struct JpegState {
  jpeg_read_limits limits{JPEG_MAX_PIXELS_DEFAULT, JPEG_MAX_BYTES_DEFAULT};
  void reset() { *this = JpegState{}; }
};
JpegState g_state;

JPEGLibrary::ErrorManager* manager(j_common_ptr info) {
  return reinterpret_cast<JPEGLibrary::ErrorManager*>(info->err);
}

void formatMessage(j_common_ptr info, char* buffer) {
  jpeg_error_mgr* err = info->err;
  int code = err->msg_code;
  const char* text = nullptr;
  if (code > 0 && code <= err->last_jpeg_message) text = err->jpeg_message_table[code];
  else if (err->addon_message_table && code >= err->first_addon_message && code <= err->last_addon_message)
    text = err->addon_message_table[code - err->first_addon_message];
  if (!text) {
    err->msg_parm.i[0] = code;
    text = err->jpeg_message_table[0];
  }
  if (std::strstr(text, "%s")) {
    std::snprintf(buffer, JMSG_LENGTH_MAX, text, err->msg_parm.s);
  } else {
    const int* p = err->msg_parm.i;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    std::snprintf(buffer, JMSG_LENGTH_MAX, text, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
#pragma GCC diagnostic pop
  }
}

void outputMessage(j_common_ptr info) {
  char buffer[JMSG_LENGTH_MAX];
  info->err->format_message(info, buffer);
  JPEGLibrary* owner = manager(info)->owner;
  owner->mShowError(buffer);
}

void emitMessage(j_common_ptr info, int level) {
  jpeg_error_mgr* err = info->err;
  if (level < 0) {
    // A file that ends early is read on as grey; that is damage, not a picture.
    if (err->msg_code == JWRN_JPEG_EOF) manager(info)->prematureEnd = true;
    if (err->num_warnings == 0 || err->trace_level >= 3) err->output_message(info);
    err->num_warnings++;
  } else if (err->trace_level >= level) {
    err->output_message(info);
  }
}

[[noreturn]] void errorExit(j_common_ptr info) {
  manager(info)->systemError = info->err->msg_code == JERR_FILE_WRITE ? (errno ? errno : EIO) : 0;
  // A file cut short has been reported already; the error that follows from
  // it would only be a second box about the same damage.
  if (!manager(info)->prematureEnd) info->err->output_message(info);
  std::longjmp(manager(info)->jump, 1);
}

void resetErrors(j_common_ptr info) {
  info->err->num_warnings = 0;
  info->err->msg_code = 0;
}

// The library's record for one read or write: present in the object's slot
// while it runs (the destructor finds it there) and destroyed when it ends,
// however it ends.
template <class Record, void (*Destroy)(Record*)>
class LibraryRecord {
 public:
  LibraryRecord(void** slot, jpeg_error_mgr* errors) : slot_(slot), record_(std::make_unique<Record>()) {
    record_->err = errors;
    *slot_ = record_.get();
  }
  ~LibraryRecord() {
    assert(*slot_ == record_.get());
    Destroy(record_.get());
    *slot_ = nullptr;
  }
  LibraryRecord(const LibraryRecord&) = delete;
  LibraryRecord& operator=(const LibraryRecord&) = delete;
  Record* get() const { return record_.get(); }

 private:
  void** slot_;
  std::unique_ptr<Record> record_;
};
using Compressor = LibraryRecord<jpeg_compress_struct, jpeg_destroy_compress>;
using Decompressor = LibraryRecord<jpeg_decompress_struct, jpeg_destroy_decompress>;

// The library calls between setjmp and a longjmp hold no C++ objects: the
// helpers below keep those frames plain.
bool compressRows(jpeg_compress_struct* c, JPEGLibrary::ErrorManager* em, const unsigned char* pixels, int width,
                  int height, int components, int quality, std::FILE* file) {
  if (setjmp(em->jump)) return false;
  jpeg_create_compress(c);
  jpeg_stdio_dest(c, file);
  c->image_width = static_cast<JDIMENSION>(width);
  c->image_height = static_cast<JDIMENSION>(height);
  c->input_components = components;
  c->in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  jpeg_start_compress(c, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * c->next_scanline);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

// Reads the header and settles the output: colour space, scale and the
// output size, which nothing has been allocated for yet.
bool readHeader(jpeg_decompress_struct* d, JPEGLibrary::ErrorManager* em, std::FILE* file, bool grey, double gamma,
                uint64_t memoryLimit) {
  if (setjmp(em->jump)) return false;
  jpeg_create_decompress(d);
  // The library's own arrays (a progressive picture keeps all of it) stay
  // within the limit too.
  d->mem->max_memory_to_use = static_cast<long>(memoryLimit);
  jpeg_stdio_src(d, file);
  jpeg_read_header(d, TRUE);
  d->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  d->scale_num = 1;
  d->scale_denom = 1;
  d->output_gamma = gamma;
  jpeg_calc_output_dimensions(d);
  return true;
}

bool startDecompress(jpeg_decompress_struct* d, JPEGLibrary::ErrorManager* em) {
  if (setjmp(em->jump)) return false;
  jpeg_start_decompress(d);
  return true;
}

// The bytes of the result, or 0 when the picture is beyond the limits or
// beyond what the large memory manager could hold.
uint64_t acceptedBytes(const jpeg_decompress_struct* d) {
  const jpeg_read_limits& limits = g_state.limits;
  const uint64_t pixels = static_cast<uint64_t>(d->output_width) * d->output_height;
  const uint64_t bytes = pixels * static_cast<uint64_t>(d->output_components);
  if (pixels == 0 || pixels > limits.max_pixels || bytes > limits.max_bytes) return 0;
  if (qvm_is_setup()) {
    const long room = qvm_pool_size() - qvm_get_totals().locked;
    if (room <= 0 || bytes > static_cast<uint64_t>(room)) return 0;
  }
  return bytes;
}

[[noreturn]] void refuseSize(const jpeg_decompress_struct* d, const std::string& path) {
  throw CTLException("JPEG Error: Image too large (" + std::to_string(d->output_width) + " x " +
                     std::to_string(d->output_height) + " pixels): " + path);
}

bool readRows(jpeg_decompress_struct* d, JPEGLibrary::ErrorManager* em, unsigned char* pixels) {
  if (setjmp(em->jump)) return false;
  const std::size_t stride = static_cast<std::size_t>(d->output_width) * static_cast<std::size_t>(d->output_components);
  while (d->output_scanline < d->output_height) {
    // Once the data has run out every further row would be made up: the
    // picture is lost, and reading on would only take time.
    if (em->prematureEnd) return false;
    JSAMPROW row = pixels + stride * d->output_scanline;
    jpeg_read_scanlines(d, &row, 1);
  }
  jpeg_finish_decompress(d);
  return true;
}

}  // namespace

JPEGLibrary::JPEGLibrary(bool g) : grey(g), errors(std::make_unique<ErrorManager>()) {
  std::memset(&errors->pub, 0, sizeof errors->pub);
  jpeg_std_error(&errors->pub);
  errors->pub.error_exit = errorExit;
  errors->pub.emit_message = emitMessage;
  errors->pub.output_message = outputMessage;
  errors->pub.format_message = formatMessage;
  errors->pub.reset_error_mgr = resetErrors;
  errors->pub.addon_message_table = nullptr;
  errors->pub.first_addon_message = 0;
  errors->pub.last_addon_message = 0;
  errors->pub.trace_level = 0;
  errors->owner = this;
  errors->prematureEnd = false;
  errors->systemError = 0;
}

JPEGLibrary::~JPEGLibrary() {
  if (compressor) {
    jpeg_destroy_compress(static_cast<jpeg_compress_struct*>(compressor));
    delete static_cast<jpeg_compress_struct*>(compressor);
  }
  if (decompressor) {
    jpeg_destroy_decompress(static_cast<jpeg_decompress_struct*>(decompressor));
    delete static_cast<jpeg_decompress_struct*>(decompressor);
  }
}

void JPEGLibrary::mShowError(const char* text) {
  lastMessage = text ? text : "";
  plat::errorBox("JPEG Library Error", lastMessage.c_str());
}

void JPEGLibrary::mWrite(std::FILE* file, const unsigned char* pixels, int width, int height, int quality) {
  if (!file) throw CTLException("JPEG Error: NULL file pointer arg.");
  unique_file owned(file);
  mWriteStream(file, pixels, width, height, quality);
  if (std::fclose(owned.release()) != 0) throw CTLSystemErrorException(errno ? errno : EIO);
}

void JPEGLibrary::mWriteStream(std::FILE* file, const unsigned char* pixels, int width, int height,
                               int quality) {
  if (!file) throw CTLException("JPEG Error: NULL file pointer arg.");
  if (!pixels) throw CTLException("JPEG Error: NULL pixel buffer.");
  errors->systemError = 0;
  lastMessage.clear();
  bool ok;
  {
    Compressor c(&compressor, &errors->pub);
    ok = compressRows(c.get(), errors.get(), pixels, width, height, grey ? 1 : 3, quality, file);
  }
  if (ok) return;
  if (errors->systemError) throw CTLSystemErrorException(errors->systemError);
  throw CTLException(lastMessage.empty() ? "JPEG Error: Unable to write file." : lastMessage);
}

std::unique_ptr<JPEGImage> JPEGLibrary::mRead(const std::string& path, double outputGamma) {
  unique_file file = file_open_stream(path.c_str(), "rb");
  if (!file) throw CTLException("JPEG Error: Unable to open file: " + path);
  Decompressor d(&decompressor, &errors->pub);
  errors->prematureEnd = false;
  const jpeg_read_limits& limits = g_state.limits;
  if (!readHeader(d.get(), errors.get(), file.get(), grey, outputGamma, limits.max_bytes)) throw CTLException();
  const uint64_t bytes = acceptedBytes(d.get());
  if (bytes == 0) refuseSize(d.get(), path);
  if (!startDecompress(d.get(), errors.get())) throw CTLException();
  auto image = std::make_unique<JPEGImage>();
  image->width = static_cast<int>(d.get()->output_width);
  image->height = static_cast<int>(d.get()->output_height);
  image->components = d.get()->output_components;
  // The size the buffer is made for is the one that was checked.
  assert(static_cast<uint64_t>(image->width) * image->height * image->components == bytes);
  image->pixels.reset(new (std::nothrow) unsigned char[bytes]);
  if (!image->pixels) throw CTLMemoryException();
  if (!readRows(d.get(), errors.get(), image->pixels.get()) || errors->prematureEnd) throw CTLException();
  return image;
}

void JPEGLibrary::mReadSize(const char* path, int* width, int* height) {
  if (!path || !width || !height) return;
  unique_file file = file_open_stream(path, "rb");
  if (!file) throw CTLException(std::string("JPEG Error: Unable to open file: ") + path);
  Decompressor d(&decompressor, &errors->pub);
  errors->prematureEnd = false;
  if (!readHeader(d.get(), errors.get(), file.get(), grey, 1.0, g_state.limits.max_bytes)) throw CTLException();
  if (acceptedBytes(d.get()) == 0) refuseSize(d.get(), path);
  if (!startDecompress(d.get(), errors.get())) throw CTLException();
  *width = static_cast<int>(d.get()->output_width);
  *height = static_cast<int>(d.get()->output_height);
}

jpeg_read_limits jpeg_get_read_limits() { return g_state.limits; }

void jpeg_set_read_limits(const jpeg_read_limits& limits) { g_state.limits = limits; }

void jpeg_reset_read_limits() { g_state.reset(); }
