// Files whose names lie outside ASCII, opened and saved as a user does: the
// names read as the program's texts (what cp1252 lacks as its escape, never
// as the bytes of UTF-8 read one by one), the window manager gets the real
// name, and the file written keeps the name the file system had.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/text_encoding.h"
#include "imaging/tests/scan_window_fixture.h"
#include "platform/system.h"
#include "platform/window.h"
#include "shell/file_opening.h"
#include "testing/gel_tiff.h"
#include "window/windows/gfxwin.h"
#include "workset/items/wsitem.h"

namespace {

// "äöü – β" on disk, and as the program shows it.
constexpr const char* kNameOnDisk = "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x80\x93 \xCE\xB2";
constexpr const char* kNameShown = "\xE4\xF6\xFC \x96 [U+03B2]";

using FileNames = imagingtest::ScanWindowTest;

TEST_F(FileNames, ANameOutsideAsciiIsShownOpenedAndSavedUnharmed) {
  const std::string tif = std::string(kNameOnDisk) + ".tif";
  ASSERT_TRUE(gvtest::writeGelTiff(dir_.path(tif), 40, 30));
  open_file_paths({dir_.path(tif)}, nullptr);
  settle();
  ASSERT_TRUE(commands.alerts.empty()) << commands.alerts.front().message << commands.alerts.front().detail;
  Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_SCAN, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->mName(), kNameShown);
  EXPECT_EQ(item->mDisplayName(), std::string(kNameShown) + " (Raw 2-D Image)");
  Gvrwin* window = ws_item_window(item);
  ASSERT_NE(window, nullptr);
  Gvrwin* document = window->mGetDocumentWindow();
  ASSERT_NE(document, nullptr);
  const std::string title = plat::title(document->win->handle);
  EXPECT_EQ(title.rfind(kNameShown, 0), 0u) << title;
  // What the window manager is given: the real name.
  EXPECT_EQ(plat::cp1252ToUtf8(title).rfind(kNameOnDisk, 0), 0u);

  // Saved beside the TIFF under the same name, and read back under it.
  auto* file = dynamic_cast<WsFileItem*>(item);
  ASSERT_NE(file, nullptr);
  file->mSaveToFile();
  const std::string saved = std::string(kNameOnDisk) + ".gsc";
  EXPECT_TRUE(std::filesystem::exists(dir_.path(saved))) << "no " << saved;
  EXPECT_EQ(file->mGetFileName(), saved);
  // Its window closed, the item goes with its last hold.
  gfx_close_all_windows();
  settle();
  ASSERT_EQ(ws_root_item()->mFindDescendant(WS_KIND_SCAN, 0), nullptr);
  open_file_paths({dir_.path(saved)}, nullptr);
  settle();
  Wsitem* again = ws_root_item()->mFindDescendant(WS_KIND_SCAN, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->mName(), kNameShown);
  EXPECT_EQ(dynamic_cast<WsFileItem*>(again)->mGetFullPath(), dir_.path(saved));
}

TEST_F(FileNames, AFailureNamesTheFileAsText) {
  const std::string empty = std::string(kNameOnDisk) + ".tif";
  dir_.write(empty, "");
  open_file_paths({dir_.path(empty)}, nullptr);
  ASSERT_EQ(commands.alerts.size(), 1u);
  const std::string shown = std::string(kNameShown) + ".tif";
  EXPECT_EQ(commands.alerts[0].detail, "Unable to open " + shown + ".\n" + shown + " is empty.\n");
}

}  // namespace
