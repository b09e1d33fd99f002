// Where tests keep what they write for people to look at (screenshots,
// icon sheets): a folder of the build tree, made on first use.
#pragma once
#include <filesystem>
#include <string>

namespace gvtest {

inline std::string testOutputPath(const std::string& name) {
#ifdef GV_TEST_OUTPUT_DIR
  std::filesystem::path dir = GV_TEST_OUTPUT_DIR;
#else
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "gelvara-test-output";
#endif
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return (dir / name).string();
}

}  // namespace gvtest
