#include "foundation/zip_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace fs = std::filesystem;

namespace {

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ZipArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = fs::current_path();
    char tmpl[] = "/tmp/gv_zip_XXXXXX";
    dir = mkdtemp(tmpl);
    src = dir / "src";
    writeFile(src / "a.txt", "alpha\n");
    writeFile(src / "data" / "b.bin", std::string(100000, '\x07') + "tail");
    writeFile(src / "data" / "empty", "");
  }
  void TearDown() override {
    fs::current_path(saved);
    fs::remove_all(dir);
  }
  std::string thrownText(const std::function<void()>& f) {
    try {
      f();
    } catch (const CTLException& e) {
      return e.text();
    }
    return "<no exception>";
  }
  fs::path saved, dir, src;
  const std::vector<std::string> names{"a.txt", "data/b.bin", "data/empty"};
};

TEST_F(ZipArchive, CreatedArchivePassesUnzipAndRestoresEqual) {
  std::string zip = (dir / "x.zip").string();
  archive_create(zip, src.string(), names);
  if (have("unzip")) {
    EXPECT_EQ(std::system(("unzip -tq " + zip + " >/dev/null").c_str()), 0);
  }
  EXPECT_EQ(archive_list(zip), names);
  fs::path out = dir / "out";
  fs::create_directories(out);
  archive_extract(zip, out.string());
  for (const auto& n : names) EXPECT_EQ(readFile(out / n), readFile(src / n)) << n;
  EXPECT_EQ(fs::current_path(), fs::canonical(out));
  // Nothing of the staging area is left behind.
  int count = 0;
  for (auto& e : fs::directory_iterator(out)) count += e.path().filename().string()[0] == '.';
  EXPECT_EQ(count, 0);
}

TEST_F(ZipArchive, ReadsArchivesMadeByZip) {
  if (!have("zip")) GTEST_SKIP() << "zip is not installed";
  std::string zip = (dir / "z.zip").string();
  ASSERT_EQ(std::system(("cd " + src.string() + " && zip -qr " + zip + " a.txt data").c_str()), 0);
  auto listed = archive_list(zip);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "data/b.bin"), listed.end());
  fs::path out = dir / "out";
  fs::create_directories(out);
  archive_extract(zip, out.string());
  EXPECT_EQ(readFile(out / "data/b.bin"), readFile(src / "data/b.bin"));
}

TEST_F(ZipArchive, EmptyListGivesValidEmptyArchive) {
  std::string zip = (dir / "e.zip").string();
  archive_create(zip, src.string(), {});
  EXPECT_TRUE(archive_list(zip).empty());
  if (have("unzip")) {
    // unzip calls an empty archive a warning (exit 1), not an error.
    int rc = std::system(("unzip -tq " + zip + " >/dev/null 2>&1").c_str());
    EXPECT_LE(WEXITSTATUS(rc), 1);
  }
}

TEST_F(ZipArchive, Failures) {
  std::string zip = (dir / "x.zip").string();
  EXPECT_EQ(thrownText([&] { archive_create(zip, src.string(), {"a.txt", "missing"}); }),
            "Unable to add file: " + src.string() + "/missing");
  EXPECT_EQ(thrownText([&] { archive_create((dir / "no/such/x.zip").string(), src.string(), names); }),
            "Unable to create archive: " + (dir / "no/such/x.zip").string());
  EXPECT_EQ(thrownText([&] { archive_list((src / "a.txt").string()); }), "Unable to open archive.");
  EXPECT_EQ(thrownText([&] { archive_extract((src / "a.txt").string(), dir.string()); }),
            "Unable to open archive.");
}

TEST_F(ZipArchive, DamagedArchiveRestoresNothingOverExistingFiles) {
  std::string zip = (dir / "x.zip").string();
  archive_create(zip, src.string(), names);
  // Flip bytes inside the compressed data of the large entry.
  std::string bytes = readFile(zip);
  std::size_t at = bytes.find("data/b.bin") + 40;
  for (std::size_t i = at; i < at + 20; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  std::ofstream(zip, std::ios::binary) << bytes;

  fs::path out = dir / "out";
  writeFile(out / "a.txt", "keep me");
  writeFile(out / "data/b.bin", "keep me too");
  EXPECT_EQ(thrownText([&] { archive_extract(zip, out.string()); }), "Unable to restore data/b.bin");
  EXPECT_EQ(readFile(out / "a.txt"), "keep me");
  EXPECT_EQ(readFile(out / "data/b.bin"), "keep me too");
}

TEST_F(ZipArchive, EntriesLeadingOutsideTheDestinationAreRefused) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  for (std::string evil : {"../evil.txt", "/tmp/gv_evil_abs.txt", "sub/../../evil.txt"}) {
    std::string zip = (dir / "evil.zip").string();
    std::string cmd = "/usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('" + zip +
                      "','w'); z.writestr('ok.txt','x'); z.writestr(zipfile.ZipInfo('" + evil +
                      "'),'bad'); z.close()\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::path out = dir / "out";
    fs::create_directories(out);
    std::string text = thrownText([&] { archive_extract(zip, out.string()); });
    // zipfile drops a leading '/', so the absolute case may arrive relative and safe.
    if (evil[0] == '/') {
      EXPECT_FALSE(fs::exists("/tmp/gv_evil_abs.txt"));
      continue;
    }
    EXPECT_EQ(text, "Unable to restore " + evil);
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(out / "ok.txt"));  // nothing partial
    fs::current_path(saved);
  }
}

TEST_F(ZipArchive, CancelStopsWithClosedPartialArchive) {
  std::string zip = (dir / "x.zip").string();
  auto cancelAtSecond = [](int index, int, const char*, void*) { return index == 1; };
  EXPECT_THROW(archive_create(zip, src.string(), names, cancelAtSecond), CTLCanceledException);
  EXPECT_EQ(archive_list(zip), std::vector<std::string>{"a.txt"});
  fs::path out = dir / "out";
  fs::create_directories(out);
  int calls = 0;
  auto cancelFirst = [](int, int, const char*, void* user) { return ++*static_cast<int*>(user) == 1; };
  EXPECT_THROW(archive_extract(zip, out.string(), cancelFirst, &calls), CTLCanceledException);
  EXPECT_FALSE(fs::exists(out / "a.txt"));
}

}  // namespace
