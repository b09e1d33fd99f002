#include "platform/backend.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/headless_backend.h"
#include "platform/x11_backend.h"

namespace plat {

namespace {
std::unique_ptr<Backend>& current() {
  static std::unique_ptr<Backend> b;
  return b;
}

std::unique_ptr<Backend> choose() {
  const char* which = std::getenv("GELVARA_BACKEND");
  std::string name = which ? which : "";
  if (name.empty()) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      throw std::runtime_error(
          "no display: DISPLAY is not set (set GELVARA_BACKEND=headless to run without one)");
    name = "x11";
  }
  if (name == "headless") return std::make_unique<HeadlessBackend>(Size{1280, 1024});
  if (name == "x11") return std::make_unique<X11Backend>();
  throw std::runtime_error("GELVARA_BACKEND is \"" + name + "\"; it must be headless or x11");
}
}  // namespace

Backend& backend() {
  if (!current()) current() = choose();
  return *current();
}

Backend* backendIfAvailable() {
  if (current()) return current().get();
  try {
    return &backend();
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

void installBackend(std::unique_ptr<Backend> b) { current() = std::move(b); }

}  // namespace plat
