// The program's shared libraries: it names the rich-text and platform
// libraries it needs and finds them in lib/ beside its bin/ folder, in the
// build folder as in a copy of it; without the rich-text library it does not
// start, and the loader's message names the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/command_output.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramLibraries, NamesBothLibrariesAndFindsThemBesideItsFolder) {
  const std::string dynamic = command_output(std::string("readelf -d ") + GELVARA_PROGRAM);
  EXPECT_NE(dynamic.find("Shared library: [liblunevo.so]"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("Shared library: [libgv_platform.so]"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("Library runpath: [$ORIGIN/../lib]"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << dynamic;
  // The libraries lie where that path leads in the build folder.
  const fs::path lib = fs::path(GELVARA_PROGRAM).parent_path().parent_path() / "lib";
  EXPECT_TRUE(fs::equivalent(lib / "liblunevo.so", GELVARA_LUNEVO_LIBRARY));
  EXPECT_TRUE(fs::equivalent(lib / "libgv_platform.so", GELVARA_PLATFORM_LIBRARY));
}

// A copy of the installation with or without the rich-text library, run
// without a display (where a program that loads stops with its own message).
TEST(ProgramLibraries, DoesNotStartWithoutTheRichTextLibrary) {
  for (bool withLunevo : {true, false}) {
    TempDir tree("program_libraries");
    tree.mkdir("bin");
    tree.mkdir("lib");
    tree.mkdir("run");
    fs::copy_file(GELVARA_PROGRAM, tree.path("bin/gelvara"));
    fs::copy_file(GELVARA_PLATFORM_LIBRARY, tree.path("lib/libgv_platform.so"));
    if (withLunevo) fs::copy_file(GELVARA_LUNEVO_LIBRARY, tree.path("lib/liblunevo.so"));
    const std::string run = tree.path("run");
    const std::string output = command_output(
        "cd '" + run + "' && env -u LD_LIBRARY_PATH -u DISPLAY -u GELVARA_BACKEND HOME='" + run + "' TMPDIR='" +
        run + "' XDG_RUNTIME_DIR='" + run + "' '" + tree.path("bin/gelvara") + "' 2>&1; echo \"status $?\"");
    const std::string status = output.substr(output.rfind("status "));
    EXPECT_NE(status, "status 0\n") << output;
    if (withLunevo) {
      EXPECT_NE(output.find("Gelvara cannot start: "), std::string::npos) << output;
      EXPECT_EQ(output.find("cannot open shared object file"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find("liblunevo.so: cannot open shared object file"), std::string::npos) << output;
      EXPECT_EQ(output.find("Gelvara cannot start: "), std::string::npos) << output;
    }
  }
}

}  // namespace
