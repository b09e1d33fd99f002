// Saving documents: progress of item operations, Save As with scripted
// dialog and message-box answers (every collision and refusal, and a cancel
// that puts the item back exactly), backups of renamed files with a full
// disk at every write of the save in turn, and the close of document
// windows with the save query.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_journal.h"
#include "panels/progress_panel.h"
#include "panels/sliders_gauges.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "testing/child_process.h"
#include "testing/scratch_mount.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/startup/startup.h"
#include "window/windows/window_registry.h"
#include "workset/workset_install.h"
#include "shell/file_select_panels.h"
#include "workset/saving/file_checkpoint.h"
#include "workset/items/image_file_item.h"
#include "workset/items/item_progress.h"
#include "workset/saving/save_commands.h"
#include "workset/services/save_prompts.h"
#include "workset/services/save_query_panel.h"
#include "workset/tests/workset_fixture.h"

namespace {

using wstest::read_file;
using wstest::Scratch;

constexpr int kSaveHeaderBlock = 150;
int g_header_writes = 0;

// A gel image kind that writes its name into one block.
class SavedImage : public WsImageFileItem {
 public:
  using WsImageFileItem::WsImageFileItem;
  uint64_t image_id = 1;
  int saves = 0;

  uint64_t mGetImageId() const override { return image_id; }
  void mSetImageId(uint64_t id) override { image_id = id; }
  uint64_t mGetUniqueId(bool, bool mark_changed) override {
    static uint64_t next = 100;
    image_id = ++next;
    if (mark_changed) mSetFlags(WS_MOD_HDR);
    return image_id;
  }
  void mClaimPixels(int) override {}
  void mReleasePixels(int) override {}
  bool mPixelsPresent() override { return false; }
  void mLockQuantities() override {}
  void mUnlockQuantities() override {}
  void mFreeImageData() override {}
  bool mDataFormatChanged() override { return false; }
  void* mImageData() override { return this; }
  bool mCarriesPixels() override { return false; }
  WsRecordHookList mSubDocumentTable() override { return {}; }
  void mAfterReadHeader() override {}
  void mDropPixels() override {}
  void mReadHeader() override {}
  void mWriteHeader() override {
    ++saves;
    ++g_header_writes;
    // Every write differs from the one before.
    std::string bytes = "image " + mName() + " #" + std::to_string(g_header_writes) + std::string(3000, '.');
    SFB_Handle* h = mFileHandle();
    h->mReserveBlock(kSaveHeaderBlock, 0, uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
    SFB_LockedBlock* b = h->mLockBlock(kSaveHeaderBlock, 0, true);
    bool ok = sfb_fwrite(bytes.data(), bytes.size(), b->file) == bytes.size();
    h->mUnlockBlock(b, ok);
    if (!ok) h->mThrowErrno(17);
  }
  void mWritePixels() override {}
  const char* mFileHeaderText() const override { return "Saved Image File - ID"; }
};

// What the identify hook says of files, by file name.
std::map<std::string, int>& g_marked() {
  static std::map<std::string, int> m;
  return m;
}
DetectResult saving_identify(const char*, const char* name) {
  DetectResult r;
  r.type = WS_KIND_FILTERED;
  auto it = g_marked().find(name);
  if (it != g_marked().end()) r.status[it->second] = 1;
  return r;
}

// Trails whose entries can be copied, as the roll-back copy needs.
struct CopyingAudit : wstest::Audit {
  void mCopyEntries(AuditTrail* target, const AuditTrail* source) override {
    wstest::fake(target)->entries = wstest::fake(source)->entries;
    wstest::fake(target)->unsaved = wstest::fake(source)->unsaved;
  }
};

// Commands that keep what the progress stand-in shows; its button can be
// pressed.
struct ProgressCommands : wstest::Commands {
  std::vector<std::string> shown;
  bool pressed = false;
  void mProgressOpen(const char* title) override { shown.push_back(std::string("open ") + title); }
  bool mProgressCount(int done, int total) override {
    shown.push_back(std::to_string(done) + "/" + std::to_string(total));
    return pressed;
  }
  void mProgressClose() override { shown.push_back("close"); }
};

class Saving : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    app_set_commands(&progress);
    ws_set_audit_services(&copying);
    ws_register_save_prompts();
    ws_set_file_name_settings(true, false);
    ws_type_set_identify_hook(WS_KIND_FILTERED, &saving_identify);
    g_marked().clear();
    plat::clearDialogScript();
    plat::headless::clearMessageBoxes();
    progress_reset();
  }
  void TearDown() override {
    sfb_inject_write_failures(0, 0);
    plat::clearDialogScript();
    progress_reset();
    ws_set_file_name_settings(false, false);
    ws_destroy_root();
    uninstall();
    EXPECT_EQ(copying.live, 0) << "audit trails left behind";
    WindowTest::TearDown();
  }

  // An image saved once under a name in the scratch folder.
  SavedImage* saved(const std::string& name, bool attach = true) {
    auto* item = new SavedImage(WS_KIND_FILTERED, 0, name, 1, 1, 1, WS_CREATE_NEW);
    item->mSetStorageKind(WS_STORE_FILE);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    if (attach) item->mAttachToRoot(false);
    item->mSetFlags(WS_NO_COLL_CHK);
    item->mSaveToFile();
    return item;
  }
  static void answer_dialog(const std::string& directory, const std::string& name) {
    plat::DialogAnswer a;
    a.ok = true;
    a.directory = directory;
    a.names = {name};
    plat::scriptDialogAnswer(a);
  }
  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (const auto& a : progress.alerts) out.push_back(a.message);
    return out;
  }

  ProgressCommands progress;
  CopyingAudit copying;
  Scratch dir;
};

// ---------------------------------------------------------------------------
// Progress

TEST_F(Saving, ItemProgressNestsAndFoldsIntoTheBatch) {
  SavedImage* item = saved("gel");
  progress.shown.clear();
  // On its own: two nested begins open one indicator, the second end closes it.
  item->mSetProgressTotal(4);
  EXPECT_EQ(item->mBeginProgress("Saving", 0), 1);
  EXPECT_EQ(item->mBeginProgress("Saving", 0), 2);
  item->mProgressStep(1);
  item->mEndProgress();
  EXPECT_EQ(progress.shown, (std::vector<std::string>{"open Saving gel v1 (Filtered)", "1/4"}));
  item->mEndProgress();
  EXPECT_EQ(progress.shown.back(), "close");

  // Inside a batch of 2 steps: the item's 4 steps fill one step of it.
  progress.shown.clear();
  progress_begin("Opening", 0);
  progress_set_total(2);
  progress_step();
  item->mBeginProgress("Saving", 0);
  item->mProgressStep(2);
  item->mEndProgress();  // borrowed: only let go
  progress_step();
  progress_end();
  EXPECT_EQ(progress.shown, (std::vector<std::string>{"open Opening", "1/2", "6/8", "2/2", "close"}));

  // A total of 0 shows an empty gauge; a pressed button ends the work.
  progress.shown.clear();
  progress_begin("Empty", 0);
  progress_step();
  EXPECT_EQ(progress.shown.back(), "0/0");
  progress.pressed = true;
  EXPECT_THROW(progress_step(), CTLCanceledException);
  progress_end();
  EXPECT_FALSE(progress_state().open);
}

// With the toolkit's progress panel installed an item's progress shows its
// two lines and waits its show delay; a press of Stop ends the work.
TEST_F(Saving, ItemProgressUsesTheToolkitPanelsLinesAndDelay) {
  const ToolkitDialogHooks saved_hooks = toolkit_dialog_hooks();
  CommandServices defaults;
  app_set_commands(&defaults);
  progress_install_hooks();
  SavedImage* item = saved("gel");
  const std::size_t before = panel_live_panels().size();

  // A delay: nothing shows yet, but the lines are kept (cut to 40).
  item->mSetProgressTotal(4);
  item->mBeginProgress("Saving", 30);
  const CProgressIndicator* panel = ws_ui_progress_panel();
  ASSERT_TRUE(panel);
  item->mProgressText("member %d of %d", 1, 4);
  item->mProgressSubtext("%s", std::string(60, 'x').c_str());
  item->mProgressStep(1);
  EXPECT_FALSE(panel->mShown());
  ASSERT_EQ(panel->mLines().size(), 2u);
  EXPECT_STREQ(panel->mLines()[0].text, "member 1 of 4");
  EXPECT_EQ(std::string(panel->mLines()[1].text), std::string(40, 'x'));
  item->mEndProgress();
  EXPECT_EQ(ws_ui_progress_panel(), nullptr);

  // No delay: shown at once with its lines and gauge; Stop cancels.
  item->mBeginProgress("Saving", 0);
  panel = ws_ui_progress_panel();
  ASSERT_TRUE(panel && panel->mShown());
  ASSERT_EQ(panel_live_panels().size(), before + 1);
  pnl* r = panel_live_panels().back();
  EXPECT_STREQ(pnl_find(r, PROGRESS_ID_MESSAGE)->text, "Saving gel v1 (Filtered)");
  item->mProgressText("writing");
  EXPECT_STREQ(panel->mLines()[0].text, "writing");
  ASSERT_TRUE(pnl_find(r, PROGRESS_ID_FIRST_LINE + 1));
  item->mProgressStep(2);
  EXPECT_FLOAT_EQ(gauge_record(pnl_find(r, PROGRESS_ID_GAUGE))->fraction, 0.5f);
  pel* stop = pnl_find(r, PROGRESS_ID_FIRST_BUTTON);
  ASSERT_TRUE(stop);
  plat::headless::click(screen_point(r->window, (stop->rect.first.x + stop->rect.last.x) / 2,
                                     (stop->rect.first.y + stop->rect.last.y) / 2));
  EXPECT_THROW(item->mProgressStep(3), CTLCanceledException);
  item->mEndProgress();
  EXPECT_EQ(ws_ui_progress_panel(), nullptr);
  EXPECT_EQ(panel_live_panels().size(), before);

  app_set_commands(&progress);
  toolkit_dialog_hooks() = saved_hooks;
}

// ---------------------------------------------------------------------------
// Save As

struct ItemState {
  std::string name, file, directory, display;
  int version;
  uint32_t flags, storage;
  uint64_t id;
  std::vector<std::string> trail;
  bool operator==(const ItemState&) const = default;
};
ItemState state_of(SavedImage* item) {
  return {item->mName(), item->mGetFileName(), item->mGetDirectory(), item->mDisplayName(),
          item->mVersion(), item->mGetFlagWord(), item->mStorageKind(), item->mGetImageId(),
          item->mGetAuditTrail() ? wstest::fake(item->mGetAuditTrail())->entries : std::vector<std::string>{}};
}

TEST_F(Saving, SaveAsSettlesEveryCollisionAndACancelPutsTheItemBack) {
  const int kYes = plat::answer::Yes, kNo = plat::answer::No, kCancel = plat::answer::Cancel;
  struct Case {
    const char* what;
    std::vector<std::string> typed;  // the dialog's answers in turn (empty: cancel)
    std::vector<int> boxes;          // the message boxes' answers in turn
    const char* written;             // null: cancelled
    std::vector<std::string> refused;
  } cases[] = {
      {"a free name", {"fresh v1.gim"}, {}, "fresh v1.gim", {}},
      {"replace", {"taken v1.gim"}, {kYes}, "taken v1.gim", {}},
      {"change name", {"taken v1.gim", "fresh v1.gim"}, {kNo}, "fresh v1.gim", {}},
      {"cancel the question", {"taken v1.gim"}, {kCancel}, nullptr, {}},
      {"cancel the dialog", {""}, {}, nullptr, {}},
      {"the qualified name exists", {"taken.gim"}, {kYes}, "taken v1.gim", {}},
      {"a regulated file", {"cfr v1.gim", ""}, {}, nullptr,
       {"This is a CFR file. You may not replace it."}},
      {"a backup file", {"bak v1.gim", "fresh v1.gim"}, {}, "fresh v1.gim",
       {"This is a read only file. You may not replace it."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"fresh v1.gim", "backup"}) std::filesystem::remove_all(dir.path(f));
    for (const char* f : {"taken", "cfr", "bak"}) delete saved(f, false);
    g_marked() = {{"cfr v1.gim", DETECT_REGULATED}, {"bak v1.gim", DETECT_BACKUP}};
    SavedImage* item = saved("gel");
    item->mAuditText("Edited");
    const std::string taken_before = read_file(dir.path("taken v1.gim"));
    const ItemState before = state_of(item);
    progress.alerts.clear();
    plat::headless::clearMessageBoxes();
    for (const std::string& t : c.typed) {
      if (t.empty()) plat::scriptDialogCancel();
      else answer_dialog(dir.root(), t);
    }
    for (int a : c.boxes) plat::headless::answerNextMessageBox(a);

    if (c.written) {
      EXPECT_NO_THROW(item->mSaveAs(""));
      EXPECT_EQ(item->mGetFileName(), c.written);
      EXPECT_TRUE(std::filesystem::exists(dir.path(c.written)));
      EXPECT_FALSE(item->mGetFlagWord() & (WS_UNSAVED | WS_NO_COLL_CHK));
      EXPECT_NE(item->mGetImageId(), before.id);  // a new document
      ASSERT_NE(item->mGetAuditTrail(), nullptr);
      EXPECT_EQ(wstest::fake(item->mGetAuditTrail())->entries.back(),
                "Unknown command [201] / Old file name: gel v1.gim / New file name: " +
                    std::string(c.written));
    } else {
      EXPECT_THROW(item->mSaveAs(""), CTLCanceledException);
      EXPECT_TRUE(state_of(item) == before);
      EXPECT_TRUE(read_file(dir.path("taken v1.gim")) == taken_before);
    }
    EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 0u);
    EXPECT_EQ(alerts(), c.refused);
    // The question names the file the save would write.
    const auto& boxes = plat::headless::messageBoxes();
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (const auto& b : boxes) {
      EXPECT_EQ(b.caption, "Collision with existing file.");
      EXPECT_NE(b.text.find("Do you want to replace this file?"), std::string::npos);
      if (std::string(c.what) == "the qualified name exists") {
        EXPECT_NE(b.text.find("Once qualifed it becomes: taken v1.gim\n"), std::string::npos);
      }
    }
    ws_delete_item(item);
  }
}

TEST_F(Saving, TheSaveDecision) {
  // A titled, changed document is saved in place.
  SavedImage* item = saved("gel");
  item->mSetFlags(WS_MOD_DATA);
  g_header_writes = 0;
  item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, true);
  EXPECT_EQ(g_header_writes, 1);
  EXPECT_EQ(item->mGetFileName(), "gel v1.gim");

  // A signed file is never overwritten: unchanged, nothing is written;
  // changed, the next free version is (3, as the file of 2 exists).
  const std::string signed_bytes = read_file(dir.path("gel v1.gim"));
  delete saved("gel v2", false);
  std::filesystem::rename(dir.path("gel v2 v1.gim"), dir.path("gel v2.gim"));
  item->mSetFlags(WS_CFR_SIGNED);
  g_header_writes = 0;
  item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, true);
  EXPECT_EQ(g_header_writes, 0);
  EXPECT_TRUE(progress.alerts.empty());
  item->mSetFlags(WS_MOD_DATA);
  item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, true);
  EXPECT_EQ(item->mVersion(), 3);
  EXPECT_TRUE(std::filesystem::exists(dir.path("gel v3.gim")));
  EXPECT_TRUE(read_file(dir.path("gel v1.gim")) == signed_bytes);
  EXPECT_EQ(wstest::fake(item->mGetAuditTrail())->entries.back(),
            "Save As New Version [201] / Old version: v1 / New version: v3");

  // An untitled document goes to Save As; given up, it keeps its storage.
  SavedImage* untitled = saved("scan");
  untitled->mSetFlags(WS_UNTITLED);
  plat::scriptDialogCancel();
  EXPECT_THROW(untitled->mSaveCommand(WS_SAVE_TARGET_FILE, true), CTLCanceledException);
  EXPECT_EQ(untitled->mStorageKind(), WS_STORE_FILE);
  EXPECT_EQ(plat::dialogRecords().back().save.title, "Save As");
}

// A Save As that fails is reported and asks again; given up, it leaves the
// item as it was and no file behind.
TEST_F(Saving, AFailedSaveAsIsReportedAndClaimsNothing) {
  SavedImage* item = saved("gel");
  item->mSetFlags(WS_MOD_DATA);
  const ItemState before = state_of(item);
  answer_dialog(dir.root(), "other v1.gim");
  plat::scriptDialogCancel();
  progress.alerts.clear();
  sfb_inject_write_failures(0, -1);
  EXPECT_THROW(item->mSaveAs(""), CTLCanceledException);
  sfb_inject_write_failures(0, 0);
  ASSERT_EQ(progress.alerts.size(), 1u);
  EXPECT_EQ(progress.alerts[0].message, "Unable to save.");
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 0u);
  EXPECT_TRUE(state_of(item) == before);
  EXPECT_FALSE(std::filesystem::exists(dir.path("other v1.gim")));
}

// ---------------------------------------------------------------------------
// Backups

TEST_F(Saving, ARenamedSaveBacksUpTheOldFileAndRetiresItOnlyAfterwards) {
  SavedImage* item = saved("old");
  const std::string old_bytes = read_file(dir.path("old v1.gim"));
  item->mSetName("new");
  item->mSaveToFile();
  EXPECT_TRUE(read_file(dir.path("backup/old v1.gim")) == old_bytes);
  EXPECT_FALSE(std::filesystem::exists(dir.path("old v1.gim")));
  EXPECT_TRUE(std::filesystem::exists(dir.path("new v1.gim")));
  EXPECT_EQ(item->mGetOriginalFileName(), "new v1.gim");

  // A second document of the old name renamed: the first backup stays, and
  // so does this file, whose backup it is not.
  SavedImage* again = saved("old");
  const std::string second_bytes = read_file(dir.path("old v1.gim"));
  ASSERT_TRUE(second_bytes != old_bytes);
  again->mSetName("other");
  progress.alerts.clear();
  again->mSaveToFile();
  ASSERT_EQ(progress.alerts.size(), 1u);
  EXPECT_EQ(progress.alerts[0].message, "Backup not overwritten.");
  EXPECT_EQ(progress.alerts[0].detail, dir.path("backup/old v1.gim"));
  EXPECT_TRUE(read_file(dir.path("backup/old v1.gim")) == old_bytes);
  EXPECT_TRUE(read_file(dir.path("old v1.gim")) == second_bytes);
  EXPECT_TRUE(std::filesystem::exists(dir.path("other v1.gim")));
}

namespace {

// A figure of /proc/self/status in kilobytes; -1 where it is not known.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Starts the peak of the resident memory again from what is resident now.
bool reset_peak_memory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

}  // namespace

// The old file is copied into the backup folder and compared with its copy
// a piece at a time: a file of many gigabytes is backed up in the memory a
// small one takes. 48 MB stand for them here.
TEST_F(Saving, ARenamedSaveBacksUpALargeFileInConstantMemory) {
  SavedImage* item = saved("large");
  const std::string old_path = dir.path("large v1.gim");
  {
    std::ofstream out(old_path, std::ios::binary | std::ios::app);
    std::string piece(1 << 20, '\0');
    for (int mb = 0; mb < 48; ++mb) {
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 31 + mb);
      out.write(piece.data(), std::streamsize(piece.size()));
    }
  }
  const auto old_size = std::filesystem::file_size(old_path);
  const long resident = status_kb("VmRSS:");
  if (resident < 0 || !reset_peak_memory()) GTEST_SKIP() << "the peak of the resident memory cannot be measured here";
  item->mSetName("renamed");
  item->mSaveToFile();
  const long peak = status_kb("VmHWM:");
  EXPECT_LT(peak - resident, 8 * 1024) << "kilobytes more at the peak";
  EXPECT_EQ(std::filesystem::file_size(dir.path("backup/large v1.gim")), old_size);
  // The copy was proved whole, so the old file went.
  EXPECT_FALSE(std::filesystem::exists(old_path));
  EXPECT_TRUE(std::filesystem::exists(dir.path("renamed v1.gim")));
  EXPECT_TRUE(progress.alerts.empty());
}

// ---------------------------------------------------------------------------
// Failures

namespace {

// What a save of a new image named so in the folder threw ("" when it
// worked).
std::string failed_save(const std::string& folder, const std::string& name) {
  auto item = std::make_unique<SavedImage>(WS_KIND_FILTERED, 0, name, 1, 1, 1, WS_CREATE_NEW);
  item->mSetStorageKind(WS_STORE_FILE);
  item->mSetDirectory(folder);
  item->mBuildFileName(false);
  try {
    item->mSaveToFile();
  } catch (const CTLException& e) {
    return e.text();
  }
  return "";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Every failed save names the file or folder and gives the system's own
// reason, also for errors the stable file's table has no code for.
TEST_F(Saving, FailedSavesNameTheFileAndTheSystemsReason) {
  // A file name longer than the file system takes.
  const std::string long_name(300, 'n');
  const std::string too_long = failed_save(dir.root(), long_name);
  EXPECT_TRUE(contains(too_long, std::strerror(ENAMETOOLONG))) << too_long;
  EXPECT_TRUE(contains(too_long, dir.path(long_name))) << too_long;

  // A folder without write permission, for a user other than the
  // administrator.
  const std::string locked = dir.mkdir("locked");
  ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  const auto refused = [&] {
    const std::string text = failed_save(locked, "gel");
    if (contains(text, "No write permission on " + locked)) return 0;
    std::fprintf(stderr, "the save said: %s\n", text.c_str());
    return text.empty() ? 2 : 3;
  };
  if (::geteuid() == 0) {
    constexpr uid_t kOther = 54321;
    EXPECT_EQ(exit_status_in_child([&] { return ::setgid(kOther) == 0 && ::setuid(kOther) == 0 ? refused() : 4; }), 0)
        << "2: saved, 3: the folder not named";
  } else {
    EXPECT_EQ(refused(), 0) << "2: saved, 3: the folder not named";
  }
}

// A file system mounted read-only refuses even the administrator: the
// refusal says so, for a new file and for one that is there already.
TEST_F(Saving, ASaveOnAReadOnlyFileSystemSaysSo) {
  const std::string folder = dir.mkdir("mounted");
  ScratchMount mount(folder, 256);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  SavedImage* there = saved("there");
  there->mSetDirectory(folder);
  there->mSetFlags(WS_NO_COLL_CHK);
  there->mSaveToFile();
  ASSERT_TRUE(mount.makeReadOnly());
  for (const std::string& text : {failed_save(folder, "new"), [&] {
         there->mSetFlags(WS_MOD_HDR);
         try {
           there->mSaveToFile();
         } catch (const CTLException& e) {
           return std::string(e.text());
         }
         return std::string();
       }()}) {
    EXPECT_TRUE(contains(text, std::strerror(EROFS))) << text;
    EXPECT_TRUE(contains(text, folder)) << text;
    EXPECT_FALSE(contains(text, "Unrecognized error")) << text;
  }
}

TEST_F(Saving, AnAutomaticBackupIsWrittenOnceReadOnlyBesideTheFile) {
  auto first_save = [&](uint32_t flags) {
    auto item = std::make_unique<SavedImage>(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, WS_CREATE_NEW);
    item->mSetStorageKind(WS_STORE_FILE);
    item->mSetDirectory(dir.root());
    item->mSetFlags(WS_AUTO_BACKUP | WS_NO_COLL_CHK | flags);
    item->mBuildFileName(false);
    item->mLoadAuditTrail();
    item->mSaveToFile();
    return item;
  };
  std::unique_ptr<SavedImage> item = first_save(0);
  const std::string backup = dir.path("Backup of gel v1.gim");
  ASSERT_TRUE(std::filesystem::exists(backup));
  EXPECT_FALSE(file_is_writable(backup.c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir.path("gel v1.gim")));
  EXPECT_EQ(item->mGetFileName(), "gel v1.gim");
  EXPECT_FALSE(item->mGetFlagWord() & (WS_BACKUP | WS_AUTO_BACKUP));
  EXPECT_EQ(wstest::fake(item->mGetAuditTrail())->entries.front(),
            "Unknown command [201] / Created backup file: Backup of gel v1.gim");
  // The copy says it is a backup when opened.
  SavedImage opened(WS_KIND_FILTERED, 0, dir.root(), "Backup of gel v1.gim", 0);
  opened.mSetStorageKind(WS_STORE_FILE);
  opened.mOpenFile(0);
  EXPECT_TRUE(opened.mGetFlagWord() & WS_BACKUP);

  // A second one is refused where the backup exists, unless collisions are
  // settled already; the refusal leaves no backup mark.
  const std::string kept = read_file(backup);
  auto refuse = std::make_unique<SavedImage>(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, WS_CREATE_NEW);
  refuse->mSetDirectory(dir.root());
  refuse->mSetFlags(WS_AUTO_BACKUP);
  refuse->mBuildFileName(false);
  try {
    refuse->mWriteBackup();
    ADD_FAILURE() << "no refusal";
  } catch (const CTLException& e) {
    EXPECT_EQ(std::string(e.text()), "Can't create backup file.\nFile '" + backup + "' already exists.");
  }
  EXPECT_FALSE(refuse->mGetFlagWord() & WS_BACKUP);
  EXPECT_EQ(refuse->mGetFileName(), "gel v1.gim");
  EXPECT_TRUE(read_file(backup) == kept);
  std::unique_ptr<SavedImage> replaced = first_save(0);
  EXPECT_TRUE(read_file(backup) != kept);
  EXPECT_FALSE(file_is_writable(backup.c_str()));
}

// A full disk at each write of a renamed save in turn: the save fails with
// code 2 and the old file, and its backup where one was made, stay whole.
TEST_F(Saving, AFullDiskAtAnyWriteOfARenamedSaveLosesNothing) {
  int failures = 0;
  for (int at = 0;; ++at) {
    SCOPED_TRACE("failing write " + std::to_string(at));
    std::filesystem::remove_all(dir.path("backup"));
    std::filesystem::remove_all(dir.path("new v1.gim"));
    SavedImage* item = saved("old");
    const std::string old_bytes = read_file(dir.path("old v1.gim"));
    item->mSetName("new");
    item->mSetFlags(WS_MOD_DATA);
    sfb_inject_write_failures(at, 1);
    bool failed = false;
    try {
      item->mSaveToFile();
    } catch (const CTLWorksetException& e) {
      failed = true;
      EXPECT_EQ(e.code, WS_ERR_DISK_FULL) << e.text();
    }
    sfb_inject_write_failures(0, 0);
    if (!failed) {
      EXPECT_FALSE(std::filesystem::exists(dir.path("old v1.gim")));
      EXPECT_TRUE(read_file(dir.path("backup/old v1.gim")) == old_bytes);
      ws_delete_item(item);
      break;
    }
    ++failures;
    EXPECT_TRUE(read_file(dir.path("old v1.gim")) == old_bytes);
    if (std::filesystem::exists(dir.path("backup/old v1.gim"))) {
      EXPECT_TRUE(read_file(dir.path("backup/old v1.gim")) == old_bytes);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("new v1.gim")));
    EXPECT_TRUE(item->mGetFlagWord() & WS_MOD_DATA);  // still unsaved
    SavedImage back(WS_KIND_FILTERED, 0, dir.root(), "old v1.gim", 0);
    EXPECT_NO_THROW(back.mOpenFile(0));
    ws_delete_item(item);
    std::filesystem::remove_all(dir.path("old v1.gim"));
    ASSERT_LT(at, 200);
  }
  EXPECT_GE(failures, 3);  // the backup's writes and the new file's
}

// ---------------------------------------------------------------------------
// Closing

class SaveQuerySaving : public Saving {
 protected:
  // A document window showing an item.
  Gvrwin* show(Wsitem* item) {
    Gvrwin* w = gvrwin_new_document(item->mName().c_str(), nullptr);
    w->slots[0].item = item;
    w->current_slot = 0;
    return w;
  }
};

// The answers of the save query, in turn, and what it showed.
struct ScriptedQueries : WsQuestionServices {
  std::vector<int> answers;
  std::vector<std::string> asked;
  int mAskSaveQuery(SaveQueryPanel& panel) override {
    std::string buttons;
    for (const auto& b : panel.mButtons()) buttons += "[" + b.text + "]";
    asked.push_back(panel.mMessage() + " " + buttons);
    if (answers.empty()) return PANEL_RESULT_CLOSED;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

TEST_F(SaveQuerySaving, CloseAllCarriesSaveAllAndCancelStopsIt) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    int asked, saved, left;
  } cases[] = {
      {"save all on the first", {SAVE_QUERY_SAVE_ALL}, 1, 3, 0},
      {"don't save any", {SAVE_QUERY_DONT_SAVE_ANY}, 1, 0, 0},
      {"save, then cancel", {SAVE_QUERY_SAVE, PANEL_RESULT_CLOSED}, 2, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedQueries queries;
    queries.answers = c.answers;
    ws_set_question_services(&queries);
    std::vector<SavedImage*> items;
    for (const char* n : {"a", "b", "c"}) {
      items.push_back(saved(n));
      items.back()->mSetFlags(WS_MOD_DATA);
      show(items.back());
    }
    g_header_writes = 0;
    EXPECT_EQ(ws_cmd_close_all(nullptr), 0);
    EXPECT_EQ(static_cast<int>(queries.asked.size()), c.asked);
    EXPECT_EQ(queries.asked[0], "Save 'a v1 (Filtered)' ?\nSave is needed. [Save][Save all][Don't save][Don't save any]");
    EXPECT_EQ(g_header_writes, c.saved);
    EXPECT_EQ(gfx_registered_count(), c.left);
    gfx_close_all_windows();
    ws_destroy_root();
    ws_set_question_services(nullptr);
  }
}

TEST_F(SaveQuerySaving, ExitAsksFirstWhenWorkIsUnsaved) {
  ScriptedQueries queries;
  ws_set_question_services(&queries);
  SavedImage* item = saved("gel");
  show(item);
  EXPECT_EQ(ws_cmd_exit(nullptr), 0);  // nothing unsaved: nothing asked
  EXPECT_TRUE(queries.asked.empty());
  EXPECT_EQ(progress.quits, 1);
  item->mSetFlags(WS_MOD_DATA);
  EXPECT_EQ(ws_cmd_exit(nullptr), -1);  // the question is cancelled
  EXPECT_EQ(queries.asked.size(), 1u);
  EXPECT_EQ(progress.quits, 1);
  EXPECT_EQ(gfx_registered_count(), 1);
  queries.answers = {SAVE_QUERY_DONT_SAVE};
  EXPECT_EQ(ws_cmd_exit(nullptr), 0);
  EXPECT_EQ(progress.quits, 2);
  EXPECT_EQ(gfx_registered_count(), 0);
  ws_set_question_services(nullptr);
}

TEST_F(SaveQuerySaving, TheQueryPanelAnswersItsButtons) {
  SavedImage* item = saved("gel");
  item->mSetFlags(WS_CHECKED_OUT);
  struct Scripted : SaveQueryPanel {
    using SaveQueryPanel::SaveQueryPanel;
    std::vector<int32_t> presses;
    void mAfterOpen() override {
      for (int32_t ident : presses) panel_push_event(mGetRecord(), CE_ACTION, nullptr, 0, ident, 0);
    }
  };
  {
    // Unchanged and checked out: Close, the check box for others ticked.
    Scripted panel(item, false);
    EXPECT_EQ(panel.mMessage(), "Close 'gel v1 (Filtered)' ?\n(Save is not needed)");
    EXPECT_EQ(panel.mDetail(),
              "You should allow others to change this file unless you intend to make\nfurther "
              "changes in the near future.\n");
    EXPECT_TRUE(panel.mAllowOthers());
    panel.presses = {SAVE_QUERY_FIRST_BUTTON + SAVE_QUERY_DONT_SAVE};
    EXPECT_EQ(panel.mRunModal(8), SAVE_QUERY_DONT_SAVE);
  }
  {
    item->mSetFlags(WS_MOD_DATA);
    Scripted panel(item, true);
    ASSERT_EQ(panel.mButtons().size(), 4u);
    panel.presses = {SAVE_QUERY_FIRST_BUTTON + SAVE_QUERY_SAVE_ALL};
    EXPECT_EQ(panel.mRunModal(8), SAVE_QUERY_SAVE_ALL);
  }
  {
    Scripted panel(item, true, /*may_save=*/false);
    EXPECT_EQ(panel.mButtons().size(), 2u);  // no Save, no Save all
    panel.presses = {SAVE_QUERY_CANCEL};
    EXPECT_EQ(panel.mRunModal(8), PANEL_RESULT_CLOSED);
  }
}

TEST_F(SaveQuerySaving, TheFileMenuRunsTheSaveAndCloseCommands) {
  ws_install_services();
  skel_register_function_table();
  struct Row {
    int32_t code;
    int (*handler)(CommandRecord*);
  } rows[] = {{WS_CMD_SAVE, &ws_cmd_save},         {WS_CMD_SAVE_AS, &ws_cmd_save_as},
              {WS_CMD_SAVE_ALL, &ws_cmd_save_all}, {WS_CMD_CLOSE, &ws_cmd_close},
              {WS_CMD_CLOSE_ALL, &ws_cmd_close_all}, {WS_CMD_EXIT, &ws_cmd_exit}};
  for (const Row& r : rows) {
    const FunctionTableEntry* row = fun_table_find(r.code);
    ASSERT_NE(row, nullptr) << r.code;
    EXPECT_EQ(row->handler, r.handler) << r.code;
  }
  auto run = [](int32_t code, Gvrwin* w) {
    CommandRecord record{};
    record.code = code;
    record.window = w;
    return fun_table_find(code)->handler(&record);
  };
  // Nothing to save in an empty document window.
  Gvrwin* empty = gvrwin_new_document("empty", nullptr);
  EXPECT_EQ(run(WS_CMD_SAVE, empty), -1);
  ASSERT_FALSE(progress.alerts.empty());
  EXPECT_EQ(progress.alerts.back().message, "There is nothing to save in this window.");
  EXPECT_EQ(run(WS_CMD_CLOSE, empty), 0);

  SavedImage* item = saved("gel");
  Gvrwin* w = show(item);
  item->mSetFlags(WS_MOD_DATA);
  g_header_writes = 0;
  EXPECT_EQ(run(WS_CMD_SAVE, w), 0);
  EXPECT_EQ(g_header_writes, 1);
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  answer_dialog(dir.root(), "renamed v1.gim");
  EXPECT_EQ(run(WS_CMD_SAVE_AS, w), 0);
  EXPECT_EQ(item->mGetFileName(), "renamed v1.gim");
  EXPECT_TRUE(std::filesystem::exists(dir.path("gel v1.gim")));  // Save As leaves the old file
  // A cancelled Save As keeps the storage and the name.
  plat::scriptDialogCancel();
  EXPECT_EQ(run(WS_CMD_SAVE_AS_ON_DISK, w), 0);
  EXPECT_EQ(item->mGetFileName(), "renamed v1.gim");
  item->mSetFlags(WS_MOD_DATA);
  progress.shown.clear();
  EXPECT_EQ(run(WS_CMD_SAVE_ALL, w), 0);
  EXPECT_EQ(g_header_writes, 3);
  EXPECT_EQ(progress.shown, (std::vector<std::string>{"open Save All", "1/1", "close"}));
  // Cancel on the indicator ends the run quietly.
  item->mSetFlags(WS_MOD_DATA);
  progress.pressed = true;
  progress.alerts.clear();
  EXPECT_EQ(run(WS_CMD_SAVE_ALL, w), -1);
  EXPECT_TRUE(progress.alerts.empty());
  EXPECT_FALSE(progress_state().open);
  progress.pressed = false;
  // Unchanged: closing asks nothing and the item goes with its window.
  EXPECT_EQ(run(WS_CMD_CLOSE, w), 0);
  EXPECT_EQ(gfx_registered_count(), 0);
  EXPECT_EQ(ws_root_item()->mChildCount(), 0);
}

// The shell's save-path chooser runs the workset's Save As dialog for the
// kind: its title and extension filter, the kind's extension on a name typed
// without one, and nothing on cancel.
TEST_F(Saving, TheShellsSavePathChooserRunsTheWorksetsSaveAsDialog) {
  ws_register_save_as_services();
  Scratch dir;
  plat::clearDialogRecords();
  plat::DialogAnswer a;
  a.ok = true;
  a.directory = dir.root();
  a.names = {"gel"};
  plat::scriptDialogAnswer(a);
  EXPECT_EQ(file_choose_save_path(WS_KIND_FILTERED, 0, "Save Filtered Image"), path_join(dir.root(), "gel.gim"));
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  const plat::SaveFileRequest& asked = plat::dialogRecords()[0].save;
  EXPECT_EQ(asked.title, "Save Filtered Image");
  ASSERT_FALSE(asked.filters.empty());
  EXPECT_EQ(asked.filters[0].patterns, "*.gim");

  a.names = {"kept.gim"};
  plat::scriptDialogAnswer(a);
  EXPECT_EQ(file_choose_save_path(WS_KIND_FILTERED, 0, nullptr), path_join(dir.root(), "kept.gim"));
  plat::scriptDialogCancel();
  EXPECT_EQ(file_choose_save_path(WS_KIND_FILTERED, 0, nullptr), "");
  save_as_set_services(nullptr);
}

}  // namespace
