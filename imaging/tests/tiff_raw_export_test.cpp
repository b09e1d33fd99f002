// The raw TIFF export of a scan made from a TIFF file, judged by tifffile:
// whichever way the conversion stores the values (it turns over a gel whose
// spots are dark), the export gives back the file's own values under the
// file's own photometric interpretation, for 8 and 16 bits, dark and light
// spots, min-is-black and min-is-white.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "imaging/tests/scan_window_fixture.h"
#include "testing/python_runner.h"
#include "workset/export/tiff_export.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

using TiffRawExport = imagingtest::ScanWindowTest;

// Each line of the script's output by the file name it starts with.
std::map<std::string, std::string> tre_lines_by_name(const std::string& output) {
  std::map<std::string, std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines[line.substr(0, line.find(' '))] = line;
  return lines;
}

// Before, a gel of dark spots on a min-is-black file came out as 65535 - v
// (255 - v) under min-is-white: right to look at, the wrong numbers.
TEST_F(TiffRawExport, GivesTheFilesOwnValuesAndPhotometricBack) {
  const std::string script = std::string(GV_SOURCE_DIR) + "/imaging/tests/tiff_polarity.py";
  std::string written, why;
  const pyrun::RunStatus status = pyrun::run(script, "write", dir_.root(), &written, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why << " (tifffile makes and reads the files)";
  ASSERT_EQ(status, pyrun::kOk) << why;
  const std::map<std::string, std::string> files = tre_lines_by_name(written);
  ASSERT_EQ(files.size(), 8u);
  const std::string exported = dir_.root() + "/exported";
  std::filesystem::create_directories(exported);
  std::string paths;
  int inverted = 0;
  for (const auto& [name, line] : files) {
    SCOPED_TRACE(name);
    std::unique_ptr<Wsitem> item(scn_open_tiff(0, dir_.root().c_str(), name.c_str()));
    ASSERT_NE(item, nullptr);
    if (item->mGetScanImage()->mParamMap().count(kScnParamInvertedFromTiff)) ++inverted;
    ImageAccess access(item.get());
    const std::string path = exported + "/" + name;
    tiff_save_image_as(&access, path.c_str());
    paths += path + "\n";
  }
  // Half the files are stored turned over, half as they are.
  EXPECT_EQ(inverted, 4);
  std::string read;
  ASSERT_EQ(pyrun::run(script, "read", paths, &read, &why), pyrun::kOk) << why;
  const std::map<std::string, std::string> back = tre_lines_by_name(read);
  ASSERT_EQ(back.size(), files.size());
  for (const auto& [name, line] : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(back.count(name));
    // Name, bits, photometric, size and every value.
    EXPECT_EQ(back.at(name).substr(0, 40), line.substr(0, 40));
    EXPECT_TRUE(back.at(name) == line) << "the values differ";
  }
}

}  // namespace
