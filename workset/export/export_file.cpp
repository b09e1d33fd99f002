/*
 * Checks the path, opens the replacement, runs the caller's callback on its stream and commits; a
 * failed step ends in the same form of message. An exception from the callback aborts the
 * replacement before it travels on, rewrapped or as it came.
 */
#include "workset/export/export_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "platform/system_error.h"
#include "workset/tiff/tiff_writer.h"

namespace {

[[noreturn]] void ef_fail(const char* format, const char* path, const std::string& reason) {
  std::string text = std::string("Unable to write ") + format + " file: " + path + "\n";
  if (!reason.empty()) text += reason + "\n";
  throw CTLException(text);
}

std::string ef_reason(int error_number) {
  // A number of 0 carries no cause and is read as EIO, so the message still gets a reason line.
  const int e = error_number ? error_number : EIO;
  const std::string text = plat::errorText(e);
  return text.empty() ? "System error " + std::to_string(e) : text;
}

}  // namespace

void export_write_file(const char* path, const char* format, const std::function<void(std::FILE*)>& write) {
  if (!path || !*path) ef_fail(format, "", "No file name was given.");
  struct stat st;
  if (::stat(os_path(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    ef_fail(format, path, S_ISDIR(st.st_mode) ? ef_reason(EISDIR) : "It is not a regular file.");
  file_replace_state file;
  if (!file_replace_open(&file, path)) ef_fail(format, path, ef_reason(errno));
  try {
    write(file.file);
  } catch (const CTLTIFFException& e) {
    file_replace_abort(&file);
    // Only for the write error is extra read as a system error number; other TIFF errors keep
    // their type.
    if (e.code == TIFF_ERR_WRITE) ef_fail(format, path, ef_reason(e.extra));
    throw;
  } catch (const CTLSystemErrorException& e) {
    file_replace_abort(&file);
    ef_fail(format, path, e.text());
  } catch (...) {
    file_replace_abort(&file);
    throw;
  }
  if (file_replace_commit(&file) != 0) ef_fail(format, path, ef_reason(errno));
}
