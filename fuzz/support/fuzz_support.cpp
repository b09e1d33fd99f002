/*
 * Holds the process-wide state of a fuzz target in one Folders object, which LLVMFuzzerInitialize
 * fills before the first input. The accessors, writeInput and setupLargeMemory all read its
 * scratch path, so they need that initialization to have run. Failures here end in abort.
 */
#include "fuzz/support/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "foundation/large_memory.h"

namespace fuzz {

namespace {

struct Folders {
  std::string scratch;
  std::string start;
  ~Folders() {
    std::error_code ignored;
    // Empty until mkdtemp has succeeded, so there is nothing to remove; the error_code overload
    // reports a failed removal without throwing from the destructor.
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

}  // namespace

const std::string& scratchDir() { return folders().scratch; }
const std::string& startFolder() { return folders().start; }

std::string writeInput(const std::string& name, const uint8_t* data, std::size_t size) {
  std::string path = scratchDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty input skips fwrite and leaves an empty file; fclose is checked because buffered bytes
  // may fail only when flushed.
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

void fail(const char* what) {
  std::fprintf(stderr, "gv-fuzz: %s\n", what);
  std::abort();
}

void* allocate(std::size_t size, const char*) { return std::malloc(size); }

void* release(void* block, const char*) {
  std::free(block);
  return nullptr;
}

void setupLargeMemory() {
  // The smallest pool the manager accepts.
  constexpr std::size_t kPool = 104857600;
  if (qvm_is_setup()) return;
  // A non-null result is the reason the setup failed.
  if (const char* why = qvm_setup(kPool, scratchDir().c_str(), nullptr, nullptr, nullptr, nullptr)) fail(why);
}

}  // namespace fuzz

// Headless, and exchange logs sent to a folder that cannot be made, so that a
// long run neither opens windows nor leaves a file per input behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("GELVARA_BACKEND", "headless", 1);
  ::setenv("GELVARA_LOG_DIR", "/dev/null/gelvara-fuzz", 1);
  ::unsetenv("GELVARA_DEBUG_LOG");
  fuzz::Folders& f = fuzz::folders();
  f.start = std::filesystem::current_path().string();
  std::string pattern = (std::filesystem::temp_directory_path() / "gv-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (!::mkdtemp(pattern.data())) {
    std::perror("gv-fuzz: scratch folder");
    std::abort();
  }
  f.scratch = pattern;
  return 0;
}
