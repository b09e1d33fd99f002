// Libraries bound at run time: a bare name is found on the library path, a
// path is taken as it is, and each failure keeps the loader's own reason.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace {

// zlib is linked into the layer, so its file is on every system that runs it.
constexpr const char* kPresentLibrary = "libz.so.1";
constexpr const char* kPresentSymbol = "zlibVersion";
using VersionCall = const char* (*)();

TEST(SharedLibrary, EachFailureKeepsTheLoadersReason) {
  struct Case {
    const char* name;
    const char* symbol;  // null: the load itself fails
    const char* reason;
  };
  TempDir folder("shared_library");
  const std::string text = folder.write("libnotes.so", std::string(512, 'x'));
  const std::vector<Case> cases = {
      {"/nonexistent/libcamera.so", nullptr, "No such file or directory"},
      {"libgelvara_absent_library.so", nullptr, "No such file or directory"},
      {text.c_str(), nullptr, "invalid ELF header"},
      {kPresentLibrary, "gelvara_absent_symbol", "undefined symbol: gelvara_absent_symbol"},
  };
  for (const Case& c : cases) {
    plat::SharedLibrary library;
    const bool opened = library.mOpen(c.name);
    if (!c.symbol) {
      EXPECT_FALSE(opened) << c.name;
      EXPECT_FALSE(library.mIsOpen()) << c.name;
    } else {
      ASSERT_TRUE(opened) << library.mError;
      EXPECT_EQ(library.mSymbol(c.symbol), nullptr);
    }
    EXPECT_NE(library.mError.find(c.reason), std::string::npos) << c.name << ": " << library.mError;
  }
}

TEST(SharedLibrary, ABareNameIsFoundOnTheLibraryPathAndItsSymbolsCalled) {
  plat::SharedLibrary library;
  ASSERT_TRUE(library.mOpen(kPresentLibrary)) << library.mError;
  const auto version = library.mFunction<VersionCall>(kPresentSymbol);
  ASSERT_NE(version, nullptr) << library.mError;
  EXPECT_EQ(library.mError, "");
  EXPECT_NE(std::string(version()), "");

  plat::SharedLibrary moved = std::move(library);
  EXPECT_FALSE(library.mIsOpen());
  EXPECT_TRUE(moved.mIsOpen());
  EXPECT_EQ(library.mSymbol(kPresentSymbol), nullptr) << "a library given away answers nothing";
  EXPECT_NE(moved.mSymbol(kPresentSymbol), nullptr);
}

}  // namespace
