// What a writer puts into a stream: the writer is called with a stream in
// memory, and the text it wrote comes back.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

template <typename Writer>
std::string text_written_by(Writer write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  if (!file) return "(no memory stream)";
  write(file);
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}
