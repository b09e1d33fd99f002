// Mapping a named file into memory.
#pragma once
#include <cstddef>

namespace plat {

// Maps the first size bytes of the file at path. A read-only mapping may not
// reach past the end of the file (the pages there could not be backed); a
// writable one extends the file to size first. Other processes may keep
// reading the file. Returns the view, or nullptr with errno set.
void* mapFile(const char* path, std::size_t size, bool writable);

// Releases a view returned by mapFile; false (errno set) for an address that
// is not one.
bool unmapFile(void* view);

}  // namespace plat
