#include "foundation/jpeg_file.h"

#include <csetjmp>
#include <new>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "platform/debug_output.h"

// libjpeg is C: an exception must not unwind through its frames. The error
// exit jumps back to the C++ frame that called the library, which then
// cleans up and throws.
struct JPEGLibrary::ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  JPEGLibrary* owner;
  bool prematureEnd;
};

namespace {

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
  // A file cut short has been reported already; the error that follows from
  // it would only be a second box about the same damage.
  if (!manager(info)->prematureEnd) info->err->output_message(info);
  std::longjmp(manager(info)->jump, 1);
}

void resetErrors(j_common_ptr info) {
  info->err->num_warnings = 0;
  info->err->msg_code = 0;
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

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

// Reads the header and starts decompression; 0 failed, 1 done.
bool startDecompress(jpeg_decompress_struct* d, JPEGLibrary::ErrorManager* em, std::FILE* file, bool grey,
                     double gamma) {
  if (setjmp(em->jump)) return false;
  jpeg_create_decompress(d);
  jpeg_stdio_src(d, file);
  jpeg_read_header(d, TRUE);
  d->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  d->scale_num = 1;
  d->scale_denom = 1;
  d->output_gamma = gamma;
  jpeg_start_decompress(d);
  return true;
}

bool readRows(jpeg_decompress_struct* d, JPEGLibrary::ErrorManager* em, unsigned char* pixels) {
  if (setjmp(em->jump)) return false;
  const std::size_t stride = static_cast<std::size_t>(d->output_width) * static_cast<std::size_t>(d->output_components);
  while (d->output_scanline < d->output_height) {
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
  FileCloser closer{file};
  if (!pixels) throw CTLException("JPEG Error: NULL pixel buffer.");
  auto* c = new jpeg_compress_struct();
  compressor = c;
  c->err = &errors->pub;
  bool ok = compressRows(c, errors.get(), pixels, width, height, grey ? 1 : 3, quality, file);
  jpeg_destroy_compress(c);
  delete c;
  compressor = nullptr;
  if (!ok) throw CTLException();
  closer.f = nullptr;
  if (std::fclose(file) != 0) throw CTLException("JPEG Error: Unable to write file.");
}

std::unique_ptr<JPEGImage> JPEGLibrary::mRead(const std::string& path, double outputGamma) {
  std::FILE* file = std::fopen(os_path(path.c_str()).c_str(), "rb");
  if (!file) throw CTLException("JPEG Error: Unable to open file: " + path);
  FileCloser closer{file};
  auto* d = new jpeg_decompress_struct();
  decompressor = d;
  d->err = &errors->pub;
  errors->prematureEnd = false;
  auto finish = [&] {
    jpeg_destroy_decompress(d);
    delete d;
    decompressor = nullptr;
  };
  if (!startDecompress(d, errors.get(), file, grey, outputGamma)) {
    finish();
    throw CTLException();
  }
  auto image = std::make_unique<JPEGImage>();
  image->width = static_cast<int>(d->output_width);
  image->height = static_cast<int>(d->output_height);
  image->components = d->output_components;
  // The size comes from the file; a damaged header must not end the program.
  std::size_t bytes = static_cast<std::size_t>(image->width) * image->height * image->components;
  image->pixels.reset(new (std::nothrow) unsigned char[bytes]);
  if (!image->pixels) {
    finish();
    throw CTLMemoryException();
  }
  bool ok = readRows(d, errors.get(), image->pixels.get());
  finish();
  if (!ok || errors->prematureEnd) throw CTLException();
  return image;
}

void JPEGLibrary::mReadSize(const char* path, int* width, int* height) {
  if (!path || !width || !height) return;
  std::FILE* file = std::fopen(os_path(path).c_str(), "rb");
  if (!file) throw CTLException(std::string("JPEG Error: Unable to open file: ") + path);
  FileCloser closer{file};
  auto* d = new jpeg_decompress_struct();
  decompressor = d;
  d->err = &errors->pub;
  bool ok = startDecompress(d, errors.get(), file, grey, 1.0);
  if (ok) {
    *width = static_cast<int>(d->output_width);
    *height = static_cast<int>(d->output_height);
  }
  jpeg_destroy_decompress(d);
  delete d;
  decompressor = nullptr;
  if (!ok) throw CTLException();
}
