#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

int lastError() { return errno; }

void setLastError(int code) { errno = code; }

std::string errorText(int code) {
  if (code <= 0) return {};
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  if (!text || !*text) return {};
  // glibc answers unknown numbers with "Unknown error N"; that is no text.
  if (std::strncmp(text, "Unknown error", 13) == 0) return {};
  return text;
}

}  // namespace plat
