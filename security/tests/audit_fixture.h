// What the audit trail tests share: the real audit services installed with
// a known user and menu, alerts noted, a scratch folder, stable files made
// by hand, and a small image document kind whose saves and opens run the
// workset's own read and write paths.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "security/audit_details.h"
#include "security/audit_install.h"
#include "security/audit_io.h"
#include "security/audit_seal.h"
#include "security/audit_trail.h"
#include "security/current_user.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "workset/items/image_file_item.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"
#include "workset/services/audit_services.h"

namespace audittest {

// The document's own blocks in the files made here.
constexpr int kHeaderBlock = 140;
constexpr int kPixelBlock = 141;

inline void put_block(SFB_Handle* h, int kind, const std::string& bytes) {
  h->mWriteRawBlock(kind, 0, bytes.data(), uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
}

// An image kind with a header and a pixel block and nothing else.
class DocImage : public WsImageFileItem {
 public:
  using WsImageFileItem::WsImageFileItem;
  std::string pixels = std::string(3000, 'p');

  void mClaimPixels(int) override {}
  void mReleasePixels(int) override {}
  bool mPixelsPresent() override { return true; }
  void mLockQuantities() override {}
  void mUnlockQuantities() override {}
  void mFreeImageData() override {}
  bool mDataFormatChanged() override { return false; }
  void* mImageData() override { return this; }
  bool mCarriesPixels() override { return true; }
  WsRecordHookList mSubDocumentTable() override { return {nullptr, 0}; }
  void mImportForeign(int) override {}
  void mAfterReadHeader() override {}
  void mDropPixels() override {}
  void mReadHeader() override {}
  void mWriteHeader() override { put_block(mFileHandle(), kHeaderBlock, "header of " + mName()); }
  void mWritePixels() override { put_block(mFileHandle(), kPixelBlock, pixels); }
  const char* mFileHeaderText() const override { return "Audit Test Image - ID"; }
  void mCheckFolderPermissions(bool) override {}
  void mBackupOriginal() override {}
  void mWriteBackup() override {}
  void mRetireOriginal() override {}
  void mRedraw() override {}
};

class AuditTest : public ::testing::Test {
 protected:
  // The smallest pool the large memory manager accepts; the trails' heaps
  // live in it.
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    commands.menu[kAuditSignFunction] = MenuItemInfo{"Sign File", 1, 1};
    app_set_shell(&shell);
    app_set_commands(&commands);
    security_set_current_user({"jdoe", "Jane Doe"});
    audit_install_services();
  }
  void TearDown() override {
    ws_set_audit_services(nullptr);
    security_current_user_reset();
    app_set_commands(nullptr);
    app_set_shell(nullptr);
    app_flags_clear(0xffffffffu);
    ws_type_reset();
    ws_reset_state();
    qvm_shutdown();
  }

  std::unique_ptr<DocImage> new_image(const std::string& name = "gel") {
    auto item = std::make_unique<DocImage>(WS_KIND_FILTERED, 0, name, 1, 1, 1, WS_CREATE_NEW);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    item->mSetFlags(WS_NO_COLL_CHK);
    return item;
  }
  std::unique_ptr<DocImage> open_image(const std::string& file) {
    auto item = std::make_unique<DocImage>(WS_KIND_FILTERED, 0, dir.root(), file, 0);
    item->mSetStorageKind(WS_STORE_FILE);
    item->mOpenFile(0);
    return item;
  }

  // A stable file with one document block and the trail with its seal.
  std::string write_file(const std::string& name, AuditTrail* trail, bool regulated = false,
                         const std::string& data = "document data") {
    std::string path = dir.path(name);
    SFB_HandlePtr h = sfb_create(path.c_str(), 20, "Audit Test File", regulated, false);
    put_block(h.get(), kHeaderBlock, data);
    if (trail) {
      ws_audit_services().mWrite(trail, h.get());
      ws_audit_services().mSeal(trail, h.get());
    }
    if (trail && regulated && trail->mLatestVersionSigned()) h->mSetStatus(SFB_STATUS_SIGNED);
    h->mClose();
    return path;
  }
  // The trail of a file as the services read it.
  std::unique_ptr<AuditTrail> read_trail(const std::string& path) {
    auto trail = std::make_unique<AuditTrail>(nullptr);
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    ws_audit_services().mRead(trail.get(), h.get());
    return trail;
  }

  wtest::FakeShell shell;
  wtest::FakeCommands commands;
  TempDir scratch{"audit_memory"};
  TempDir dir{"audit"};
};

}  // namespace audittest
