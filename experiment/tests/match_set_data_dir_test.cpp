#include "experiment/match_set_data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/temp_dir.h"

namespace {

TEST(DataDirectory, NameCutsOnlyTheLastExtension) {
  struct Case {
    const char* file;
    const char* dir;
  } cases[] = {
      {"liver.ms", "_liver Data"},
      {"a.b.ms", "_a.b Data"},
      {"plain", "_plain Data"},
      {"kidney.hms", "_kidney Data"},
  };
  for (const Case& c : cases) EXPECT_EQ(mset_data_dir_name(c.file), c.dir) << c.file;
}

// The longest base name gives a directory name of 255 bytes, which the file
// system takes; one byte more is refused before anything is made.
TEST(DataDirectory, A249ByteBaseIsMadeAnd250AreRefused) {
  TempDir tmp("mset_dir_names");
  std::string longest = mset_data_dir_name(std::string(249, 'g') + ".ms");
  EXPECT_EQ(longest.size(), 255u);
  EXPECT_EQ(::mkdir(tmp.path(longest).c_str(), 0777), 0);
  try {
    mset_data_dir_name(std::string(250, 'g') + ".ms");
    FAIL() << "a base name of 250 bytes was taken";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Data directory name too long.");
  }
}

TEST(DataDirectory, FilePathsTakeTheFileNameOnlyAndRespectTheBuffer) {
  EXPECT_EQ(mset_data_file_path("/x/_liver Data", "/elsewhere/replgrps"), "/x/_liver Data/replgrps");
  EXPECT_EQ(mset_data_file_path("/x/_liver Data/", "gel.gsp"), "/x/_liver Data/gel.gsp");
  EXPECT_EQ(mset_data_file_path("/x/_d", "C:\\old\\gel.gsp"), "/x/_d/gel.gsp");
  // Long paths are not cut at 260 characters.
  std::string deep = "/" + std::string(300, 'd');
  EXPECT_EQ(mset_data_file_path(deep, "f").size(), 303u);

  char buffer[16];
  EXPECT_STREQ(mset_data_file_path(buffer, sizeof buffer, "/x/_d", "gel.gsp"), "/x/_d/gel.gsp");
  EXPECT_THROW(mset_data_file_path(buffer, sizeof buffer, "/x/_d", "longer.gsp"), CTLException);
}

TEST(CompanionSteps, RunInOrderAndTheFirstFailureEndsTheSequenceWithItsMessage) {
  std::vector<std::string> seen;
  auto step = [&](bool run, const char* text, int result, const char* failure) {
    MsetCompanionStep s;
    s.run = run;
    s.progress = text;
    s.failure = failure;
    s.save = [&seen, text, result] {
      seen.push_back(std::string("save ") + text);
      return result;
    };
    return s;
  };
  std::vector<MsetCompanionStep> steps = {
      step(true, "one", 0, "first failed"),
      step(false, "skipped", 0, "never"),
      step(true, "two", 7, "Unable to save two."),
      step(true, "three", 0, "never"),
  };
  try {
    mset_run_companion_steps(steps, [&](const char* t) { seen.push_back(t); });
    FAIL();
  } catch (const CTLWorksetException& e) {
    EXPECT_STREQ(e.text(), "Unable to save two.");
    EXPECT_EQ(e.code, 7);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "save one", "two", "save two"}));
}

}  // namespace
