// Writing a user's image file (a TIFF or JPEG export, a rendering for the
// laboratory database): into a temporary beside the path, renamed over it
// only once every write, the flush and the close went well. A failure
// leaves whatever was at the path as it was and removes only the
// temporary. A path that names something other than a regular file (a
// device, a pipe, a folder) is refused before anything is made: the rename
// would put a file in its place.
#pragma once
#include <cstdio>
#include <functional>

// The writer fills the stream; a write it found failed is a CTLTIFFException
// "Write error" (with the system's error number) or a CTLSystemErrorException.
// Those, and a file that cannot be made or finished, throw CTLException
// "Unable to write <format> file: <path>\n" with the system's reason on the
// next line; the writer's other errors pass on as they are.
void export_write_file(const char* path, const char* format, const std::function<void(std::FILE*)>& write);
