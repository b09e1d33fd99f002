/*
 * Wraps the dl* loader calls so that one object holds at most one library handle, hands out
 * addresses from it and keeps the text of the last failure.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace plat {

namespace {

std::string loader_error(const char* fallback) {
  const char* text = dlerror();
  return text ? std::string(text) : std::string(fallback);
}

}  // namespace

SharedLibrary::~SharedLibrary() { mClose(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : mError(std::move(other.mError)), handle(std::exchange(other.handle, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    mClose();
    handle = std::exchange(other.handle, nullptr);
    mError = std::move(other.mError);
  }
  return *this;
}

bool SharedLibrary::mOpen(const std::string& name) {
  mClose();
  // Drops any older loader error, so the text read after a failure belongs to this dlopen.
  dlerror();
  handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    mError = loader_error("the library could not be loaded");
    return false;
  }
  mError.clear();
  return true;
}

void SharedLibrary::mClose() {
  // The handle is nulled as it is passed on, so closing again, as the destructor does, has no
  // effect.
  if (handle) dlclose(std::exchange(handle, nullptr));
}

void* SharedLibrary::mSymbol(const char* symbol) {
  if (!handle) {
    mError = "no library is loaded";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle, symbol);
  if (!address) {
    mError = loader_error("the symbol is null");
    return nullptr;
  }
  mError.clear();
  return address;
}

}  // namespace plat
