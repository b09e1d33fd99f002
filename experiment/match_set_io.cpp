#include "experiment/match_set_io.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "foundation/stable_file.h"

std::string mset_header_text(int64_t id) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %" PRId64, kMsioHeaderPrefix, id);
  return text;
}

int64_t mset_read_file_id(const char* path) {
  if (!path || !*path) return 0;
  // The header description holds at most 80 characters.
  char message[81] = {};
  try {
    sfb_read_message(message, int(sizeof message), path);
  } catch (...) {
    return 0;
  }
  message[sizeof message - 1] = 0;
  const char* found = std::strstr(message, kMsioHeaderPrefix);
  if (!found) return 0;
  errno = 0;
  long long id = std::strtoll(found + std::strlen(kMsioHeaderPrefix), nullptr, 10);
  return errno ? 0 : int64_t(id);
}
