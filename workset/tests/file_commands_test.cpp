// The file commands over real scan items: Revert reads a changed scan (or
// every file of its version) again from its file, refuses new images and
// keeps the old item when the file cannot be read; the segment map lists a
// scan file's block table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/headless.h"
#include "testing/scoped_env.h"
#include "testing/window_test_util.h"
#include "shell/file_opening.h"
#include "shell/preferences.h"
#include "window/dialogs/file_dialogs.h"
#include "window/graphics/graphics_startup.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/startup/layer_reset.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/scan_fixture.h"
#include "workset/tests/tiff_bytes.h"
#include "workset/workset_install.h"

namespace {

// What a claimant of an item heard, by event.
struct Heard {
  std::vector<int> events;
  static void callback(int event, Wsitem*, void* owner) {
    static_cast<Heard*>(owner)->events.push_back(event);
  }
};

// The workset's services as a real start installs them, on a headless
// screen: files opened are shown in document windows, whose holds are what
// keeps the items of a batch alive once the opener's own hold is gone.
class FileCommands : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    plat::headless::install({1000, 800});
    wtest::ensureFonts();
    skel_init_graphics();
    ws_install_services();
  }
  void TearDown() override {
    plat::clearDialogScript();
    // The windows give their claims back before the items go.
    gfx_close_all_windows();
    gvrwin_run_queued_closes();
    revert_set_services(nullptr);
    file_opening_reset();
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    // The items' pixels live in the large memory manager, which goes first.
    ws_reset_state();
    skel_reset_window_layer();
    ScanTest::TearDown();
  }

  // A scan item saved as NAME.gsc, opened again from its file and loaded.
  WsScnFileItem* openedScan(const std::string& name, int value) {
    auto* item = new WsScnFileItem(makeScan(4, 3, 1, [value](int) { return value; }).release(),
                                   SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    item->mSaveToFile();
    const std::string file = item->mGetFileName();
    ws_delete_item(item);
    Wsitem* opened = scn_open_item(SCN_SUB_RAW_2D, dir.root().c_str(), file.c_str());
    opened->mAttachToRoot(false);
    opened->mLoadData();
    return static_cast<WsScnFileItem*>(opened);
  }
  static void change(WsScnFileItem* item, int value) {
    ScanImage* s = item->mGetScanImage();
    ASSERT_EQ(s->mClaimPixels(true), 0);
    s->pix8[0] = uint8_t(value);
    s->mReleasePixels(true, true);
    item->mMarkChanged(false);
  }
  static int firstPixel(Wsitem* item) {
    ScanImage* s = item->mGetScanImage();
    EXPECT_EQ(s->mClaimPixels(false), 0);
    int v = s->pix8[0];
    s->mReleasePixels(false, false);
    return v;
  }
};

TEST_F(FileCommands, RevertReadsAChangedScanAgainAndTellsItsUsers) {
  RevertServices& revert = revert_services();
  WsScnFileItem* item = openedScan("gel", 7);
  Wsitem* version = item->mParentNode();
  EXPECT_FALSE(revert.mIsNew(item));
  EXPECT_FALSE(revert.mHasChanges(item));
  change(item, 99);
  EXPECT_TRUE(revert.mHasChanges(item));
  Heard old_users;
  item->mAddClaim(&Heard::callback, &old_users, WS_CLAIM_WATCH, "test");

  Wsitem* fresh = revert.mRevert(item, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(old_users.events, std::vector<int>{WS_EVENT_DESTROYED}) << "the changed item is gone";
  EXPECT_EQ(firstPixel(fresh), 7);
  EXPECT_FALSE(revert.mHasChanges(fresh));
  EXPECT_EQ(fresh->mParentNode(), version) << "in the old one's place";
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), 1);
  Heard new_users;
  fresh->mAddClaim(&Heard::callback, &new_users, WS_CLAIM_WATCH, "test");
  revert.mAfterRevert(fresh);
  EXPECT_EQ(new_users.events, std::vector<int>{WS_EVENT_WRITTEN});
  fresh->mReleaseClaim(&Heard::callback, &new_users);
}

TEST_F(FileCommands, RevertOfAVersionReadsEachFileAndRefusesNewImages) {
  WsScnFileItem* item = openedScan("lane", 3);
  change(item, 50);
  Wsitem* version = item->mParentNode();
  // A scan made from a TIFF file has no scan file to go back to.
  auto* made = new WsScnFileItem(makeScan(2, 2, 1, [](int) { return 1; }).release(), SCN_SUB_SCAN,
                                 "lane", 1, 1, 1);
  made->mAttachToRoot(false);
  ASSERT_EQ(made->mParentNode(), version);
  ASSERT_TRUE(revert_services().mIsNew(made));

  EXPECT_EQ(revert_services().mRevert(version, nullptr), version);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to revert new image '" + made->mDisplayName() + "'");
  EXPECT_EQ(commands.alerts[0].detail,
            "if you imported that image from a TIFF file,\nyou can revert it by reloading it.");
  Wsitem* fresh = version->mFindDescendant(WS_KIND_SCAN, SCN_SUB_RAW_2D);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(firstPixel(fresh), 3);
  EXPECT_EQ(made->mParentNode(), version) << "the new image stays as it is";
}

TEST_F(FileCommands, AScanWhoseFileIsGoneStaysAsItWas) {
  WsScnFileItem* item = openedScan("lost", 5);
  change(item, 60);
  Wsitem* version = item->mParentNode();
  ASSERT_EQ(std::remove(item->mGetFullPath().c_str()), 0);
  EXPECT_EQ(revert_services().mRevert(item, nullptr), nullptr);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].kind, ALERT_ERROR);
  EXPECT_EQ(commands.alerts[0].message, "Failed to re-load image.");
  EXPECT_EQ(commands.alerts[0].detail.rfind(item->mDisplayName(), 0), 0u);
  EXPECT_EQ(item->mParentNode(), version);
  EXPECT_EQ(firstPixel(item), 60) << "the changes are kept";
}

TEST_F(FileCommands, SegmentMapListsTheBannerAndEveryUsedBlock) {
  WsScnFileItem* item = openedScan("map", 1);
  const std::string path = item->mGetFullPath();
  const std::string text = file_segment_map_text(path);
  EXPECT_EQ(text.rfind("Banner: \n", 0), 0u) << text;
  EXPECT_NE(text.find("  message Tovalin Scan File - ID"), std::string::npos) << text;
  std::size_t count_at = text.find("Blocks: count ");
  ASSERT_NE(count_at, std::string::npos);
  int lines = 0;
  for (std::size_t at = text.find("Block["); at != std::string::npos; at = text.find("Block[", at + 1))
    ++lines;
  EXPECT_GT(lines, 2) << "the index, the header and the pixels at least";
  EXPECT_LE(lines, std::stoi(text.substr(count_at + 14)));
  EXPECT_NE(text.find("Master"), std::string::npos);

  // The command: the chosen file's map in an information alert; a file
  // that is no stable file names the reason; nothing chosen is said so.
  const std::string before = std::filesystem::current_path().string();
  const std::string before_default = skel_default_directory();
  CommandRecord record{};
  struct Case {
    const char* file;  // null: the dialog is cancelled
    int result;
    int kind;
    const char* message;
  };
  wstest::write_file(dir.path("notes.txt"), "plain text");
  const Case cases[] = {
      {"map.gsc", 0, ALERT_INFO, "File Block Table"},
      {"notes.txt", -1, ALERT_ALERT, "Unable to open file."},
      {nullptr, -1, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "cancelled");
    commands.alerts.clear();
    plat::clearDialogRecords();
    if (c.file) plat::scriptDialogAnswer({true, dir.root(), {c.file}, 0});
    else plat::scriptDialogCancel();
    EXPECT_EQ(file_segment_map_command(&record), c.result);
    ASSERT_EQ(plat::dialogRecords().size(), 1u);
    EXPECT_EQ(plat::dialogRecords()[0].open.title, "Dump File Segment Map");
    if (!c.message) {
      EXPECT_TRUE(commands.alerts.empty());
      continue;
    }
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].kind, c.kind);
    EXPECT_EQ(commands.alerts[0].message, c.message);
    if (c.result == 0) EXPECT_EQ(commands.alerts[0].detail, text);
    else EXPECT_FALSE(commands.alerts[0].detail.empty());
  }
  EXPECT_EQ(file_segment_map_command(nullptr), -1);
  // The folder chosen is the one the next run's first dialog starts in.
  ASSERT_NE(user_preferences().paths.last_open_path, nullptr);
  EXPECT_EQ(std::string(user_preferences().paths.last_open_path), dir.root());
  prefs_set_string(&user_preferences().paths.last_open_path, nullptr);
  // The dialog made the chosen folder the current one, which goes with the
  // test's scratch folder.
  std::filesystem::current_path(before);
  skel_set_default_directory(before_default);
}

}  // namespace

namespace {

// One batch over the real kinds, as the command line hands it over: the
// failures of all its files come in one alert, in the order of the files.
TEST_F(FileCommands, ABatchOfRealFilesReportsEveryFailureInOneAlert) {
  ScopedEnv log("GELVARA_LOG_DIR", dir.path("logs"));
  WsScnFileItem* open_before = openedScan("before", 1);
  const std::string before_file = open_before->mGetFileName();
  openedScan("twin", 2);
  ASSERT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), 2);
  std::filesystem::create_directories(dir.path("other"));
  std::filesystem::copy_file(dir.path("twin.gsc"), dir.path("other/twin.gsc"));
  std::filesystem::copy_file(dir.path("twin.gsc"), dir.path("good.gsc"));
  // A TIFF file named as a scan file, a damaged TIFF file and a folder.
  wstest::write_file(dir.path("blot.gsc"), scantest::small_tiff().bytes());
  wstest::write_file(dir.path("short.tif"), "II*");
  std::filesystem::create_directories(dir.path("folder.gsc"));
  commands.alerts.clear();
  open_file_paths({dir.path("good.gsc"), dir.path("blot.gsc"), dir.path("other/twin.gsc"),
                   dir.path("short.tif"), dir.path("folder.gsc"), dir.path(before_file)},
                  nullptr);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].kind, ALERT_ALERT);
  EXPECT_EQ(commands.alerts[0].message, "Unable to open files.");
  EXPECT_EQ(commands.alerts[0].detail,
            "blot.gsc is not actually a \nRaw 2-D Image file but rather a Tiff Image file.\n"
            "It will be loaded as such.\n"
            "'twin (Raw 2-D Image)' was not loaded.  A file with the\nsame name is already "
            "loaded from another directory.\n\n"
            // The TIFF kind's identify hook answers "none" for a damaged file.
            "Unable to open short.tif.\nUnrecognized file.\n"
            "Unable to open folder.gsc.\nIs a directory\n");
  // The good file and the TIFF file joined the two open before; the open one
  // was not read twice.
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), 4);
  WsQuery q;
  q.type = WS_KIND_SCAN;
  q.name = "blot";
  Wsitem* blot = ws_root_item()->mFindByQuery(q);
  ASSERT_NE(blot, nullptr);
  // Each file of the batch is shown, the one open before too, and the
  // windows' holds keep them.
  EXPECT_NE(blot->mFindWindow(false), nullptr);
  EXPECT_NE(open_before->mFindWindow(false), nullptr);
  // A later selection of the same file names the item already open.
  OpenRequestList again;
  skel_fileset_add_path(&again, dir.root(), before_file);
  skel_fileset_add_path(&again, dir.root(), "new.gsc");
  ASSERT_EQ(again.count, 2);
  EXPECT_EQ(again.requests[0].open_item, open_before);
  EXPECT_EQ(again.requests[1].open_item, nullptr);
}

}  // namespace
