// Libraries bound at run time: dlopen with every symbol resolved at once
// (RTLD_NOW) and kept out of the process's global symbols (RTLD_LOCAL), looked
// up by name, unloaded when the object goes.
#pragma once
#include <string>

namespace plat {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library: a path (a name with a slash) or a bare file name
  // searched on the library path. Any library held before is unloaded first.
  // False with the loader's text in mError.
  bool mOpen(const std::string& name);
  // Unloads the library; the addresses it gave no longer hold.
  void mClose();
  bool mIsOpen() const { return handle != nullptr; }

  // The address of an exported symbol, or null with the loader's text in
  // mError.
  void* mSymbol(const char* symbol);
  // The same as a function pointer of the caller's type.
  template <typename Function>
  Function mFunction(const char* symbol) {
    return reinterpret_cast<Function>(mSymbol(symbol));
  }

  // The loader's text of the last failed open or look-up ("" after a success).
  std::string mError;

 private:
  void* handle = nullptr;
};

}  // namespace plat
