/*
 * Holds the process's one display backend and picks it on first use. backend() fills the empty
 * slot through choose(), which reads the environment; installBackend() can fill it beforehand, and
 * then the environment is not read.
 */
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

// What a user without a display can do. The headless backend is no way
// out: it runs only the tests, which script its input.
constexpr const char* kWithoutADisplay = "start Gelvara on a display, or under Xvfb (xvfb-run gelvara)";

std::unique_ptr<Backend> choose() {
  const char* which = std::getenv("GELVARA_BACKEND");
  std::string name = which ? which : "";
  // An empty setting counts as unset. Naming x11 outright skips the DISPLAY check, so a missing
  // display then shows up as X11Backend's own failure.
  if (name.empty()) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      throw std::runtime_error(std::string("no display: DISPLAY is not set; ") + kWithoutADisplay);
    name = "x11";
  }
  if (name == "headless") return std::make_unique<HeadlessBackend>(Size{1280, 1024});
  if (name == "x11") {
    try {
      return std::make_unique<X11Backend>();
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string(e.what()) + "; " + kWithoutADisplay);
    }
  }
  throw std::runtime_error("GELVARA_BACKEND is \"" + name + "\"; it must be headless or x11");
}
}  // namespace

Backend& backend() {
  // When choose() throws, the slot stays empty, so the next call reads the environment and tries
  // again.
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

// The backend held until now is destroyed here, which ends references taken from backend().
void installBackend(std::unique_ptr<Backend> b) { current() = std::move(b); }

}  // namespace plat
