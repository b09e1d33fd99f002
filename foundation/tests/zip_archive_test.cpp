#include "foundation/zip_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"

namespace fs = std::filesystem;

namespace {

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes a file and the folders on its way.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  write_file_text(p, text);
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

// An archive of one stored entry that claims `claimed` unpacked bytes for its
// few real ones, in both of its headers (beyond 32 bits through the ZIP64
// extra field), so that it is consistent in everything but the data.
std::string archiveClaiming(const std::string& name, const std::string& data, uint64_t claimed) {
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  const bool wide = claimed >= 0xFFFFFFFF;
  std::string localExtra;
  if (wide) {
    put16(localExtra, 0x0001);
    put16(localExtra, 16);
    put64(localExtra, claimed);
    put64(localExtra, data.size());
  }
  std::string zip;
  put32(zip, 0x04034b50);
  put16(zip, wide ? 45 : 20);
  put16(zip, 0);
  put16(zip, 0);  // stored
  put32(zip, 0);  // time and date
  put32(zip, crc);
  put32(zip, wide ? 0xFFFFFFFF : static_cast<uint32_t>(data.size()));  // compressed
  put32(zip, wide ? 0xFFFFFFFF : static_cast<uint32_t>(claimed));      // unpacked
  put16(zip, static_cast<unsigned>(name.size()));
  put16(zip, static_cast<unsigned>(localExtra.size()));
  zip += name + localExtra + data;
  const uint32_t central = static_cast<uint32_t>(zip.size());
  std::string extra;
  if (wide) {
    put16(extra, 0x0001);
    put16(extra, 8);
    put64(extra, claimed);
  }
  put32(zip, 0x02014b50);
  put16(zip, 45);
  put16(zip, 45);
  put16(zip, 0);
  put16(zip, 0);
  put32(zip, 0);
  put32(zip, crc);
  put32(zip, static_cast<uint32_t>(data.size()));
  put32(zip, wide ? 0xFFFFFFFF : static_cast<uint32_t>(claimed));
  put16(zip, static_cast<unsigned>(name.size()));
  put16(zip, static_cast<unsigned>(extra.size()));
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0);
  put32(zip, 0);
  put32(zip, 0);  // local header offset
  zip += name + extra;
  const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - central;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 1);
  put16(zip, 1);
  put32(zip, centralSize);
  put32(zip, central);
  put16(zip, 0);
  return zip;
}

class ZipArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = fs::current_path();
    src = dir / "src";
    writeFile(src / "a.txt", "alpha\n");
    writeFile(src / "data" / "b.bin", std::string(100000, '\x07') + "tail");
    writeFile(src / "data" / "empty", "");
  }
  void TearDown() override {
    archive_reset_settings();
    file_inject_replace_failures(0);
    fs::current_path(saved);
  }
  TempDir scratch{"zip"};
  fs::path saved, dir = scratch.root(), src;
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
  for (const auto& n : names) EXPECT_EQ(read_file_text(out / n), read_file_text(src / n)) << n;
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
  EXPECT_EQ(read_file_text(out / "data/b.bin"), read_file_text(src / "data/b.bin"));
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
  EXPECT_EQ(thrown_text([&] { archive_create(zip, src.string(), {"a.txt", "missing"}); }),
            "Unable to add file: " + src.string() + "/missing");
  EXPECT_EQ(thrown_text([&] { archive_create((dir / "no/such/x.zip").string(), src.string(), names); }),
            "Unable to create archive: " + (dir / "no/such/x.zip").string());
  EXPECT_EQ(thrown_text([&] { archive_list((src / "a.txt").string()); }), "Unable to open archive.");
  EXPECT_EQ(thrown_text([&] { archive_extract((src / "a.txt").string(), dir.string()); }),
            "Unable to open archive.");
}

TEST_F(ZipArchive, DamagedArchiveRestoresNothingOverExistingFiles) {
  std::string zip = (dir / "x.zip").string();
  archive_create(zip, src.string(), names);
  // Flip bytes inside the compressed data of the large entry.
  std::string bytes = read_file_text(zip);
  std::size_t at = bytes.find("data/b.bin") + 40;
  for (std::size_t i = at; i < at + 20; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  std::ofstream(zip, std::ios::binary) << bytes;

  fs::path out = dir / "out";
  writeFile(out / "a.txt", "keep me");
  writeFile(out / "data/b.bin", "keep me too");
  EXPECT_EQ(thrown_text([&] { archive_extract(zip, out.string()); }), "Unable to restore data/b.bin");
  EXPECT_EQ(read_file_text(out / "a.txt"), "keep me");
  EXPECT_EQ(read_file_text(out / "data/b.bin"), "keep me too");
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
    std::string text = thrown_text([&] { archive_extract(zip, out.string()); });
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

// A folder of the destination that is a symbolic link to another folder:
// a rename into place would write through it, so the whole restore is
// refused and neither folder changes; a link to a file is replaced, as any
// file is.
TEST_F(ZipArchive, RestoreNeverWritesThroughALinkToAFolder) {
  std::string zip = (dir / "x.zip").string();
  archive_create(zip, src.string(), names);
  const fs::path elsewhere = dir / "elsewhere";
  writeFile(elsewhere / "b.bin", "theirs");
  struct Case {
    const char* what;
    const char* link;  // below the destination
    fs::path to;
  } cases[] = {
      {"the entries' folder", "data", elsewhere},
      {"a link to the destination's parent", "data", dir},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir / ("out" + std::to_string(n++));
    fs::create_directories(out);
    fs::create_directory_symlink(c.to, out / c.link);
    EXPECT_EQ(thrown_text([&] { archive_extract(zip, out.string()); }), "Unable to restore data/b.bin");
    fs::current_path(saved);
    EXPECT_FALSE(fs::exists(out / "a.txt")) << "nothing restored";
    EXPECT_EQ(read_file_text(elsewhere / "b.bin"), "theirs");
    EXPECT_FALSE(fs::exists(dir / "b.bin"));
    EXPECT_TRUE(fs::is_symlink(out / c.link));
  }

  // A link in place of a file is itself replaced by the entry.
  const fs::path out = dir / "files";
  fs::create_directories(out);
  fs::create_symlink(elsewhere / "b.bin", out / "a.txt");
  archive_extract(zip, out.string());
  fs::current_path(saved);
  EXPECT_FALSE(fs::is_symlink(out / "a.txt"));
  EXPECT_EQ(read_file_text(out / "a.txt"), "alpha\n");
  EXPECT_EQ(read_file_text(elsewhere / "b.bin"), "theirs");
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
  // Nothing else was left beside the archive.
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"out", "src", "x.zip"}));
}

// minizip fills a name buffer without terminating it when the name is as long
// as the buffer; names take their full length from the archive.
TEST_F(ZipArchive, LongEntryNameIsListedWholeAndRefusedOnRestore) {
  const std::string zip = std::string(GV_TEST_DATA_DIR) + "/zip-longname-min.zip";
  const std::string name(4096, 'a');
  EXPECT_EQ(archive_list(zip), std::vector<std::string>{name});
  fs::path out = dir / "out";
  fs::create_directories(out);
  // No file system takes a name of 4096 bytes.
  EXPECT_EQ(thrown_text([&] { archive_extract(zip, out.string()); }), "Unable to restore " + name);
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ZipArchive, RestoreRefusesWhatTheDiskCannotHold) {
  fs::path out = dir / "out";
  fs::create_directories(out);
  const fs::path zip = dir / "claims.zip";
  writeFile(zip, archiveClaiming("huge.bin", "x", uint64_t{1} << 60));
  EXPECT_EQ(archive_list(zip.string()), std::vector<std::string>{"huge.bin"});
  EXPECT_EQ(thrown_text([&] { archive_extract(zip.string(), out.string()); }), "Unable to restore huge.bin");
  // Not the limit but the free space refuses it.
  archive_set_restore_limit(UINT64_MAX);
  EXPECT_EQ(thrown_text([&] { archive_extract(zip.string(), out.string()); }), "Unable to restore huge.bin");
  EXPECT_TRUE(fs::is_empty(out));
  // An entry that claims fewer bytes than it holds gives no more than it claims.
  writeFile(zip, archiveClaiming("short.bin", "abcdef", 3));
  EXPECT_EQ(thrown_text([&] { archive_extract(zip.string(), out.string()); }), "Unable to restore short.bin");
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ZipArchive, RestoreStopsAtItsLimit) {
  writeFile(src / "zeros.bin", std::string(3 << 20, '\0'));
  const std::string zip = (dir / "bomb.zip").string();
  archive_create(zip, src.string(), {"a.txt", "zeros.bin"});
  ASSERT_LT(fs::file_size(zip), 64u << 10);  // a small archive, a large content
  fs::path out = dir / "out";
  fs::create_directories(out);
  EXPECT_EQ(archive_restore_limit(), ZIP_RESTORE_LIMIT_DEFAULT);
  archive_set_restore_limit(1 << 20);
  EXPECT_EQ(thrown_text([&] { archive_extract(zip, out.string()); }), "Unable to restore zeros.bin");
  EXPECT_TRUE(fs::is_empty(out));
  // The limit counts the whole restore, not each entry alone.
  archive_set_restore_limit((3 << 20) + 2);
  EXPECT_EQ(thrown_text([&] { archive_extract(zip, out.string()); }), "Unable to restore zeros.bin");
  archive_set_restore_limit((3 << 20) + 6);
  archive_extract(zip, out.string());
  EXPECT_EQ(fs::file_size(out / "zeros.bin"), 3u << 20);
}

TEST_F(ZipArchive, RelativeArchivePathIsTakenFromTheCallersDirectory) {
  archive_create((dir / "x.zip").string(), src.string(), names);
  fs::create_directories(dir / "out");
  fs::current_path(dir);
  archive_extract("x.zip", "out");
  EXPECT_EQ(fs::current_path(), fs::canonical(dir / "out"));
  for (const auto& n : names) EXPECT_EQ(read_file_text(dir / "out" / n), read_file_text(src / n)) << n;
}

TEST_F(ZipArchive, NonAsciiNamesAreMarkedUtf8AndBackslashesSeparate) {
  const std::string accented = "r\xC3\xA9sultat \xE2\x82\xAC.txt";  // "résultat €.txt"
  const std::string latin1 = "caf\xE9.txt";                           // no UTF-8: kept as bytes
  writeFile(src / accented, "accents");
  writeFile(src / latin1, "latin-1");
  const std::string zip = (dir / "names.zip").string();
  archive_create(zip, src.string(), {accented, latin1, "data\\b.bin"});
  EXPECT_EQ(archive_list(zip), (std::vector<std::string>{accented, latin1, "data/b.bin"}));

  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  // zipfile decodes marked names as UTF-8 and others as code page 437.
  std::string listing = command_output("/usr/bin/python3 -c \"import sys, zipfile\n"
                            "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                            "  print(i.flag_bits & 0x800, i.filename.encode('utf-8').hex(), i.file_size)\" " +
                            zip);
  auto hex = [](const std::string& text) {
    std::string out;
    char two[3];
    for (unsigned char c : text) {
      std::snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
    return out;
  };
  EXPECT_EQ(listing, "2048 " + hex(accented) + " 7\n0 " + hex("caf\xCE\x98.txt") + " 7\n0 " +
                         hex("data/b.bin") + " 100004\n");
  if (!have("unzip")) GTEST_SKIP() << "unzip is not installed";
  EXPECT_EQ(std::system(("unzip -tq " + zip + " >/dev/null").c_str()), 0);
  std::string names = command_output("LC_ALL=C.UTF-8 unzip -Z1 " + zip);
  EXPECT_NE(names.find(accented + "\n"), std::string::npos) << names;
  EXPECT_NE(names.find("data/b.bin\n"), std::string::npos) << names;
  std::string table = command_output("LC_ALL=C.UTF-8 unzip -l " + zip);
  EXPECT_NE(table.find(accented), std::string::npos) << table;
  // unzip restores the files readable, with the names they had.
  fs::path out = dir / "unzipped";
  ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 unzip -q " + zip + " -d " + out.string()).c_str()), 0);
  EXPECT_EQ(read_file_text(out / accented), "accents");
  EXPECT_EQ(read_file_text(out / "data/b.bin"), read_file_text(src / "data/b.bin"));
}

// The archive is written aside and put in place complete; a creation that
// fails leaves nothing broken behind, and an older file of that name stays.
TEST_F(ZipArchive, FailedCreationLeavesNoBrokenArchive) {
  std::string noise(300000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  writeFile(src / "noise.bin", noise);
  const std::string zip = (dir / "x.zip").string();
  writeFile(zip, "older file");

  // A disk that fills up: writes beyond 64 KB fail as they would on a full disk.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 << 10, 64 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    int status = 3;
    try {
      archive_create(zip, src.string(), {"a.txt", "noise.bin"});
      status = 1;
    } catch (const CTLException& e) {
      const std::string text = e.text();
      status = text == "Unable to add file: " + (src / "noise.bin").string() ||
                       text == "Unable to create archive: " + zip
                   ? 0
                   : 2;
    }
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: another text";
  EXPECT_EQ(read_file_text(zip), "older file");
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"src", "x.zip"}));

  // The last step, putting the archive in place, fails as well.
  file_inject_replace_failures(1);
  EXPECT_EQ(thrown_text([&] { archive_create(zip, src.string(), names); }), "Unable to create archive: " + zip);
  EXPECT_EQ(read_file_text(zip), "older file");
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"src", "x.zip"}));
  fs::remove(zip);
  EXPECT_THROW(archive_create(zip, src.string(), {"a.txt", "missing"}), CTLException);
  EXPECT_EQ(scratch.names(), std::vector<std::string>{"src"});
}

}  // namespace
