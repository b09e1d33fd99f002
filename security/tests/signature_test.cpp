// Electronic signatures: the comment check before the logon, the signature
// entry by the account that logged on, its locks, the saved file that reads
// back signed, a second signature through the signed save, and a failed
// save that takes the signature back.
#include "security/signature_panel.h"

#include <sys/stat.h>

#include <string>

#include "foundation/exceptions.h"
#include "security/logon.h"
#include "security/tests/audit_fixture.h"

namespace {

using audittest::AuditTest;
using audittest::DocImage;

// The signature logon's stand-in: who logs on, or nobody.
struct LogonScript {
  // When false, scripted_logon returns before it fills the record, as for a user who cancels.
  bool passes = true;
  std::string account = "asmith", full_name = "Ann Smith";
  // mode starts at -1, so a logon that was not asked for cannot be mistaken for one that was given
  // a mode.
  int asked = 0, mode = -1;
};
// scripted_logon is a free function and keeps its script here; SetUp replaces it with a fresh one,
// so counts and names do not leak between tests.
LogonScript g_logon;

// Counts the call and notes the mode before deciding, so refused logons are counted too. The
// record is filled only on success.
bool scripted_logon(LoginRecord* record, int mode) {
  ++g_logon.asked;
  g_logon.mode = mode;
  if (!g_logon.passes) return false;
  record->verified = true;
  record->user_name = g_logon.account;
  record->full_name = g_logon.full_name;
  return true;
}

// An image whose next save fails while the flag is up.
class FailingDoc : public DocImage {
 public:
  using DocImage::DocImage;
  bool fail = false;
  // Saving passes through this check, so throwing here fails the save on demand, and the
  // exception's text can be looked for in the alert. With the flag down the override does nothing,
  // and the base class's check is not run.
  void mCheckFolderPermissions(bool) override {
    if (fail) throw CTLException("The disk is full.");
  }
};

class Signature : public AuditTest {
 protected:
  void SetUp() override {
    AuditTest::SetUp();
    g_logon = LogonScript{};
    signature_set_logon(&scripted_logon);
  }
  void TearDown() override {
    signature_reset();
    AuditTest::TearDown();
  }
  // The caller owns the document, while the panel gets a bare pointer to it, so the document must
  // outlive the panels opened on it.
  std::unique_ptr<FailingDoc> new_doc(const std::string& name) {
    auto item = std::make_unique<FailingDoc>(WS_KIND_FILTERED, 0, name, 1, 1, 1, WS_CREATE_NEW);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    item->mSetFlags(WS_NO_COLL_CHK);
    // Named already, so that its save needs no file dialog.
    item->mClearFlags(WS_UNTITLED, false);
    return item;
  }
  // Signs through the panel as the Sign button does; the panel is left to
  // the caller.
  bool sign(CFRSignFilePanel& panel, const std::string& comment) {
    panel.mComment() = comment;
    // True means signed and saved; a refused comment, a cancelled logon and a failed save all give
    // false.
    return panel.mSign();
  }
};

TEST_F(Signature, ADocumentWithoutATrailGetsOneHoldingTheLockedSignatureAndReadsBackSigned) {
  std::unique_ptr<FailingDoc> item = new_doc("unsigned");
  ASSERT_EQ(item->mGetAuditTrail(), nullptr);
  {
    // The inner block ends the panel's life, so that mOpenPanel can be seen going from this panel
    // to null.
    CFRSignFilePanel panel(item.get());
    EXPECT_EQ(CFRSignFilePanel::mOpenPanel(), &panel);
    EXPECT_TRUE(sign(panel, "Reviewed\nand released"));
  }
  EXPECT_EQ(CFRSignFilePanel::mOpenPanel(), nullptr);
  EXPECT_EQ(g_logon.mode, 2);
  AuditTrail* trail = item->mGetAuditTrail();
  ASSERT_NE(trail, nullptr);
  ASSERT_EQ(trail->mEntryCount(), 1u);
  const AuditTrailEntry* s = trail->mEntry(0);
  EXPECT_EQ(s->m_filter, AUDIT_FILTER_SIGNATURE);
  EXPECT_EQ(s->mGetDescription(), "Sign File");
  EXPECT_EQ(s->mGetUser(), "Ann Smith (asmith)") << "the signer, not the current user";
  EXPECT_EQ(s->mGetComment(), "Reviewed\nand released");
  EXPECT_EQ(s->m_locked, 1);

  // Reading the trail from the saved file shows that the signature was added before the file was
  // written, not just to the document in memory.
  std::unique_ptr<AuditTrail> stored = read_trail(item->mGetFullPath());
  ASSERT_GE(stored->mEntryCount(), 1u);
  EXPECT_EQ(stored->mEntry(0)->m_filter, AUDIT_FILTER_SIGNATURE);
  EXPECT_EQ(stored->mEntry(0)->mGetUser(), "Ann Smith (asmith)");
}

TEST_F(Signature, ALongCommentLineIsRefusedBeforeTheLogonAndACancelledLogonSignsNothing) {
  std::unique_ptr<FailingDoc> item = new_doc("refused");
  item->mAuditEntry("Crop the gel", AUDIT_FILTER_IMAGE_OPERATIONS, {});
  CFRSignFilePanel panel(item.get());
  // One character over the limit for a line; the 40 characters used below pass the check and reach
  // the logon.
  EXPECT_FALSE(sign(panel, std::string(41, 'x')));
  EXPECT_EQ(g_logon.asked, 0);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "Comment to long");

  g_logon.passes = false;
  EXPECT_FALSE(sign(panel, std::string(40, 'x')));
  EXPECT_EQ(g_logon.asked, 1);
  AuditTrail* trail = item->mGetAuditTrail();
  ASSERT_EQ(trail->mEntryCount(), 1u);
  // The earlier entry is still unlocked: locking must wait until the logon has passed.
  EXPECT_EQ(trail->mEntry(0)->m_locked, 0);
  EXPECT_EQ(CFRSignFilePanel::mOpenPanel(), &panel) << "the panel stays open";

  g_logon.passes = true;
  EXPECT_TRUE(sign(panel, "")) << "an empty comment is accepted";
  EXPECT_TRUE(trail->mEntry(1)->m_filter == AUDIT_FILTER_SIGNATURE);
}

TEST_F(Signature, AFailedSaveTakesTheSignatureBackAndSaysWhy) {
  std::unique_ptr<FailingDoc> item = new_doc("full disk");
  item->mAuditEntry("Crop the gel", AUDIT_FILTER_IMAGE_OPERATIONS, {});
  // Comment and logon both pass here, so the signature is already under way when the save throws.
  item->fail = true;
  CFRSignFilePanel panel(item.get());
  EXPECT_FALSE(sign(panel, "released"));
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "Unable to save signed file.");
  EXPECT_EQ(commands.alerts.back().detail, "The disk is full.");
  AuditTrail* trail = item->mGetAuditTrail();
  ASSERT_GE(trail->mEntryCount(), 1u);
  EXPECT_FALSE(trail->mLatestVersionSigned()) << "a document not saved is not signed";
  // The rollback covers the locks as well: the crop entry, locked for the signing, must be open
  // again.
  for (uint32_t i = 0; i < trail->mEntryCount(); ++i) EXPECT_EQ(trail->mEntry(i)->m_locked, 0) << i;
  EXPECT_FALSE(item->mIsSigned(true));
}

TEST_F(Signature, ASecondSignatureFollowsTheFirstThroughTheSignedSave) {
  std::unique_ptr<FailingDoc> item = new_doc("twice");
  item->mAuditEntry("Crop the gel", AUDIT_FILTER_IMAGE_OPERATIONS, {});
  {
    CFRSignFilePanel panel(item.get());
    ASSERT_TRUE(sign(panel, "first"));
  }
  const std::string path = item->mGetFullPath();
  // A signed file may be kept read-only; the signed save opens it and a
  // failure closes it again.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_TRUE(item->mIsSigned(false));
  {
    g_logon.account = "bjones";
    g_logon.full_name = "Bob Jones";
    CFRSignFilePanel panel(item.get());
    // The same panel is used for the failing and the succeeding attempt, so a failure must leave
    // it fit for another try.
    item->fail = true;
    EXPECT_FALSE(sign(panel, "second"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 0222 masks the write bits of owner, group and others; none may remain set once the signed
    // save has given up.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only again after the failure";
    item->fail = false;
    EXPECT_TRUE(sign(panel, "second"));
  }
  AuditTrail* trail = item->mGetAuditTrail();
  std::vector<std::string> signers;
  for (uint32_t i = 0; i < trail->mEntryCount(); ++i) {
    const AuditTrailEntry* e = trail->mEntry(i);
    if (e->m_filter == AUDIT_FILTER_SIGNATURE) signers.push_back(e->mGetUser());
    // Signatures must be locked, and so must whatever precedes the last entry. A last entry that
    // is no signature is left unchecked, since it may have come after the signing.
    if (e->m_filter == AUDIT_FILTER_SIGNATURE || i + 1 < trail->mEntryCount()) {
      EXPECT_EQ(e->m_locked, 1) << i;
    }
  }
  // Exactly two names, although three attempts were made: the failed one left no signature behind.
  EXPECT_EQ(signers, (std::vector<std::string>{"Ann Smith (asmith)", "Bob Jones (bjones)"}));
  std::unique_ptr<AuditTrail> stored = read_trail(path);
  // Equal counts show that the file was written with the complete trail, including whatever the
  // saves added themselves.
  EXPECT_EQ(stored->mEntryCount(), trail->mEntryCount());
}

TEST_F(Signature, TheCommandNeedsAWindowWithADocument) {
  // Null stands for no window at all; the command has to answer -1 before it looks for a document.
  EXPECT_EQ(cfr_sign_file_command(nullptr), -1);
}

}  // namespace
