// The end of what a command-line tool writes to standard output.
#pragma once
#include <cstdio>

// Whether everything written to standard output got there. A write that
// failed on the way (a full disk, a closed pipe) leaves only the stream's
// error mark: the last flush may have nothing left to write, and succeed.
inline bool tool_stdout_written() {
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && !std::ferror(stdout);
}
