// Image file items: the read and write sequences in their order, with a
// kind of our own that logs every step, the workset codes of stable-file
// errors, and what a failed write leaves on disk.
#include <algorithm>

#include "foundation/stable_file.h"
#include "workset/items/image_file_item.h"
#include "workset/tests/workset_fixture.h"

namespace {

using wstest::read_file;
using wstest::Scratch;
using wstest::WorksetTest;
using Log = std::vector<std::string>;

// The tests drive the save and open paths of WsImageFileItem through FakeImage, whose overrides
// put each step's name in a log and then, where the real step matters, call the base class. That
// log is shared through g_log by the overlay helpers, the image and the audit trail fake, so one
// list shows how their calls interleave. A step can be told to throw by its name, which lets a
// test break a save or an open at a chosen point and look at the file, the flags and the open
// count afterwards. The files are real stable files in a scratch folder.
constexpr int kHeaderBlock = 140;
constexpr int kPixelBlock = 141;
constexpr int kOverlayA = 142, kOverlayB = 143;

// Points at the running test's log, from SetUp to TearDown. While it is null, notes are dropped,
// so a step that runs outside a test does no harm.
Log* g_log = nullptr;
void note(const std::string& s) {
  if (g_log) g_log->push_back(s);
}

// Stores the bytes as block 0 of the given kind, reserved at exactly their length. The block is
// unlocked before the error is thrown, so a failed write leaves no block locked. The flag passed
// to the unlock is true only when all the bytes went in; mReadHeader, which changes nothing,
// passes false.
void put_block(SFB_Handle* h, int kind, const std::string& bytes) {
  h->mReserveBlock(kind, 0, uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
  SFB_LockedBlock* b = h->mLockBlock(kind, 0, true);
  bool ok = sfb_fwrite(bytes.data(), bytes.size(), b->file) == bytes.size();
  h->mUnlockBlock(b, ok);
  if (!ok) h->mThrowErrno(17);
}

// A data item kept in its image's file.
class FakeOverlay : public Wsitem {
 public:
  // The constructor hangs the overlay on its owner, so callers write new FakeOverlay(item) and
  // keep no pointer.
  explicit FakeOverlay(Wsitem* owner) : Wsitem(WS_KIND_OVERLAY, 0, owner, WS_CREATE_SUBFILE) {
    mAppendTo(owner);
  }
  // The two numbers are the block kinds from kSubDocuments, hence "write overlay 142/143" in the
  // expected logs. Only the first becomes a block; the second is just logged.
  void mWriteData(SFB_Handle* file, int32_t a, int32_t b) override {
    note("write overlay " + std::to_string(a) + "/" + std::to_string(b));
    put_block(file, a, "overlay");
  }
};

// Runs when the file holds no overlay block: the item still gets its overlay child, but an empty
// one. load_overlay is the counterpart for a file that has the block.
void create_overlay(WsFileItem* item, int16_t) {
  note("create overlay");
  new FakeOverlay(item);
}
void load_overlay(WsFileItem* item, int16_t, SFB_Handle*, int32_t a, int32_t) {
  note("load overlay " + std::to_string(a));
  new FakeOverlay(item);
}
// Ties the overlay kind to its two block kinds and to the functions that make it on reading.
// mSubDocumentTable hands this out with a length of 1, which must grow with the table.
const WsRecordHook kSubDocuments[] = {
    {WS_KIND_OVERLAY, 0, true, kOverlayA, kOverlayB, &create_overlay, &load_overlay}};

// The kind: a header block and a pixel block, each step logged; a step can
// be made to fail.
class FakeImage : public WsImageFileItem {
 public:
  using WsImageFileItem::WsImageFileItem;
  // Compared with the whole text of a step, suffix included: a status step is matched by "set
  // status 2", not by "set status".
  std::string fail_at;
  int fail_code = -1;  // a stable-file code, or -1 for a plain exception
  bool pixels = true;
  bool carries = true;
  bool format_changed = false;

  // The name is logged before the failure is thrown, so a step that fails still counts as run.
  // With fail_code 9 the throw is CTLSFileException(9); with -1 it is a plain CTLException. Zero
  // is a real code here, which is why the test is >= 0.
  void step(const std::string& name) {
    note(name);
    if (name != fail_at) return;
    if (fail_code >= 0) throw CTLSFileException(fail_code);
    throw CTLException("step failed");
  }
  void mClaimPixels(int) override { step("claim pixels"); }
  void mReleasePixels(int) override { step("release pixels"); }
  bool mPixelsPresent() override { return pixels; }
  void mLockQuantities() override { step("lock quantities"); }
  void mUnlockQuantities() override { step("unlock quantities"); }
  void mFreeImageData() override { step("free image data"); }
  bool mDataFormatChanged() override { return format_changed; }
  // The fake holds no image data, so it gives its own address as a pointer that is not null.
  void* mImageData() override {
    step("image data");
    return this;
  }
  bool mCarriesPixels() override { return carries; }
  WsRecordHookList mSubDocumentTable() override { return {kSubDocuments, 1}; }
  void mImportForeign(int) override { step("import foreign"); }
  void mAfterReadHeader() override { step("after read header"); }
  void mDropPixels() override { step("drop pixels"); }
  // Locking the header block is the whole read; its bytes are not looked at. An injected failure
  // comes before the lock, so it leaves nothing locked.
  void mReadHeader() override {
    step("read header");
    SFB_LockedBlock* b = mFileHandle()->mLockBlock(kHeaderBlock, 0, false);
    mFileHandle()->mUnlockBlock(b, false);
  }
  void mWriteHeader() override {
    step("write header");
    // Every write differs from the one before.
    static int writes = 0;
    put_block(mFileHandle(), kHeaderBlock, "header of " + mName() + " #" + std::to_string(++writes));
  }
  // Unlike the header, the block is written before the step is logged. A failure at "write pixels"
  // thus strikes when the 5000 bytes have already gone into the new file, the harder case for
  // keeping the old one.
  void mWritePixels() override {
    put_block(mFileHandle(), kPixelBlock, std::string(5000, 'p'));
    step("write pixels");
  }
  const char* mFileHeaderText() const override { return "Fake Image File - ID"; }

  // The steps of the item layer, logged on their way.
  void mOpenForReading(int mode) override {
    step("open for reading");
    WsImageFileItem::mOpenForReading(mode);
  }
  void mOpenForWriting(const char* header, int count, int mode) override {
    step("open for writing");
    WsImageFileItem::mOpenForWriting(header, count, mode);
  }
  // Uses note, not step, as does mReleaseWriteHandle: the clean-up cannot be made to throw through
  // fail_at. The two log different names so that a test can tell a finished save from an abandoned
  // one.
  void mReleaseFileHandle() override {
    note("release file handle");
    WsImageFileItem::mReleaseFileHandle();
  }
  void mReleaseWriteHandle() override {
    note("abandon file handle");
    WsImageFileItem::mReleaseWriteHandle();
  }
  void mReadRegisteredRecords(const WsRecordHookList& list) override {
    step("read sub-documents");
    WsImageFileItem::mReadRegisteredRecords(list);
  }
  bool mVerifyChecksums() override {
    step("verify checksums");
    return WsImageFileItem::mVerifyChecksums();
  }
  void mSealFile() override {
    step("seal file");
    WsImageFileItem::mSealFile();
  }
  void mSetFileStatus(int bits) override {
    step("set status " + std::to_string(bits));
    WsImageFileItem::mSetFileStatus(bits);
  }
  // Only logs; the base class is not called. The same holds for the backup and retire steps below,
  // so the tests check when these are called, not what they do to files on disk.
  void mCheckFolderPermissions(bool changed) override {
    step(std::string("check permissions") + (changed ? " (renamed)" : ""));
  }
  void mCheckTarget() override {
    step("check target");
    WsImageFileItem::mCheckTarget();
  }
  void mBackupOriginal() override { step("back up original"); }
  void mWriteBackup() override { step("write backup"); }
  void mRetireOriginal() override { step("retire original"); }
  void mAfterSave() override {
    step("after save");
    WsImageFileItem::mAfterSave();
  }
  void mRedraw() override { step("redraw"); }
};

class ImageFileItems : public WorksetTest {
 protected:
  // The audit trail fake gets the same log, which is how "write audit trail" finds its place
  // between the item's own steps.
  void SetUp() override {
    WorksetTest::SetUp();
    g_log = &log;
    audit.log = &log;
  }
  void TearDown() override {
    // Write failures are set outside the fixture, so they are switched off here too, for a test
    // that ends before it does so itself.
    sfb_inject_write_failures(0, 0);
    g_log = nullptr;
    WorksetTest::TearDown();
  }
  // A new image of a kind, to be saved in the scratch folder.
  std::unique_ptr<FakeImage> image(int32_t type = WS_KIND_FILTERED, int16_t subtype = 0,
                                   const std::string& name = "gel") {
    auto item = std::make_unique<FakeImage>(type, subtype, name, 1, 1, 1, WS_CREATE_NEW);
    item->mSetDirectory(dir.root());
    // The file name comes from the item's name and kind: "gel" becomes gel.gim for a filtered
    // image and gel.tsc for a step tablet scan.
    item->mBuildFileName(false);
    return item;
  }
  // The image saved once, then read back into a fresh item.
  std::unique_ptr<FakeImage> saved(int32_t type = WS_KIND_FILTERED) {
    std::unique_ptr<FakeImage> first = image(type);
    first->mSetFlags(WS_NO_COLL_CHK);  // an earlier one may be there
    first->mSaveToFile();
    auto item = std::make_unique<FakeImage>(type, 0, dir.root(), first->mGetFileName(), 0);
    item->mSetStorageKind(WS_STORE_FILE);
    item->mOpenFile(0);
    // Drops the steps of the first save and of the open, so that a caller finds only what it does
    // itself.
    log.clear();
    return item;
  }
  std::vector<std::string> files() const { return dir.names(); }

  Log log;
  Scratch dir;
};

TEST_F(ImageFileItems, TheWriteRunsItsStepsInOrder) {
  std::unique_ptr<FakeImage> item = image();
  new FakeOverlay(item.get());
  item->mLoadAuditTrail();
  item->mSaveToFile();
  EXPECT_EQ(log, (Log{"check permissions", "check target", "open for writing", "write overlay 142/143",
                      "write audit trail", "lock quantities", "write header", "unlock quantities",
                      "claim pixels", "write pixels", "release pixels", "drop pixels",
                      "release file handle", "retire original", "after save", "redraw"}));
  // One comparison checks two things: the bits a save clears are all zero, and the stable-file bit
  // is set.
  EXPECT_EQ(item->mGetFlagWord() & (WS_SAVE_CLEARS | WS_USES_SFB), WS_USES_SFB);
  EXPECT_EQ(files(), (Log{"gel.gim"}));
  char message[81];
  sfb_read_message(message, sizeof message, dir.path("gel.gim").c_str());
  EXPECT_STREQ(message, "Fake Image File - ID");
}

TEST_F(ImageFileItems, TheReadRunsItsStepsInOrder) {
  std::unique_ptr<FakeImage> first = image();
  new FakeOverlay(first.get());
  first->mSaveToFile();
  log.clear();
  FakeImage item(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  item.mSetStorageKind(WS_STORE_FILE);
  item.mOpenFromStorage();
  EXPECT_EQ(log, (Log{"image data", "open for reading", "read header", "after read header",
                      "read sub-documents", "load overlay 142", "read audit trail",
                      "release file handle"}));
  EXPECT_NE(item.mGetAuditTrail(), nullptr);
  EXPECT_EQ(item.mCountByType(WS_KIND_OVERLAY, 0), 1);
  EXPECT_EQ(item.mFileUses(), 0);
  EXPECT_EQ(item.mGetOriginalFileName(), "gel.gim");
}

// The sub-document table still names the overlay, so reading a file without its block must call
// create_overlay once and leave one child.
TEST_F(ImageFileItems, AMissingSubDocumentIsMadeEmpty) {
  std::unique_ptr<FakeImage> first = image();
  first->mSaveToFile();  // without overlay children: no overlay block
  log.clear();
  FakeImage item(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  item.mOpenFile(0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "create overlay"), 1);
  EXPECT_EQ(item.mCountByType(WS_KIND_OVERLAY, 0), 1);
}

TEST_F(ImageFileItems, RegulatedFilesAreSealedAndVerified) {
  app_flags_set(APP_CFR_MODE);
  std::unique_ptr<FakeImage> item = image();
  item->mLoadAuditTrail();
  wstest::fake(item->mGetAuditTrail())->signed_latest = true;
  item->mSaveToFile();
  // Gives a step's place in the log, or the log's size when it is absent. A missing seal cannot
  // pass the adjacency check below, since size + 1 is no step's place.
  auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
  EXPECT_LT(at("drop pixels"), at("seal file"));
  EXPECT_EQ(at("seal file") + 1, at("set status 2"));
  EXPECT_LT(at("set status 2"), at("release file handle"));
  EXPECT_TRUE(item->mGetFlagWord() & WS_CFR_SIGNED);

  log.clear();
  // Tells the audit trail fake to report the file as signed; the flag check below expects the
  // reopened item to take that over.
  audit.file_signed = true;
  FakeImage back(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  back.mSetStorageKind(WS_STORE_FILE);
  back.mOpenFile(0);
  EXPECT_EQ(log.back(), "release file handle");
  EXPECT_EQ(log[log.size() - 2], "verify checksums");
  EXPECT_EQ(back.mGetFlagWord() & (WS_CFR | WS_CFR_SIGNED), WS_CFR | WS_CFR_SIGNED);

  // A changed byte in a data block: the file does not open.
  std::string bytes = read_file(dir.path("gel.gim"));
  // The run of p's can only be in the pixel block. Changing one byte keeps the file's length, so
  // the damage shows in the checksum and not in the structure.
  std::size_t at_pixels = bytes.find("ppppp");
  ASSERT_NE(at_pixels, std::string::npos);
  bytes[at_pixels] = 'q';
  // Adds the owner's write permission and leaves the other bits alone, so the rewrite works even
  // if the file was left read-only.
  std::filesystem::permissions(dir.path("gel.gim"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  wstest::write_file(dir.path("gel.gim"), bytes);
  FakeImage damaged(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  damaged.mSetStorageKind(WS_STORE_FILE);
  try {
    damaged.mReadFile(0);
    FAIL() << "a damaged regulated file was read";
  } catch (const CTLWorksetException& e) {
    EXPECT_EQ(std::string(e.text()), "Corrupted file: bad checksum\nFile: " + dir.path("gel.gim") + "\n");
    EXPECT_EQ(e.code, WS_ERR_GENERAL);
  }
  EXPECT_EQ(damaged.mFileUses(), 0);
}

// Each code is thrown from mReadHeader, when the file is already open. The item must turn it into
// a workset exception with the paired code, keep the stable-file text with the file's name, and
// still close the file. Several codes share a result: 6 and 30 both become WS_ERR_FORMAT.
TEST_F(ImageFileItems, StableFileCodesBecomeWorksetCodes) {
  std::unique_ptr<FakeImage> first = image();
  first->mSaveToFile();
  struct Case {
    int sf;
    int ws;
  } cases[] = {{0, WS_ERR_NO_RETRY},     {4, WS_ERR_DISK_FULL}, {5, WS_ERR_PERMISSION},
               {6, WS_ERR_FORMAT},       {30, WS_ERR_FORMAT},   {9, WS_ERR_MEMORY},
               {10, WS_ERR_MEMORY},      {29, WS_ERR_CANCELLED}, {13, WS_ERR_GENERAL},
               {31, WS_ERR_GENERAL},     {17, WS_ERR_GENERAL},  {1, WS_ERR_GENERAL}};
  for (const Case& c : cases) {
    FakeImage item(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
    item.fail_at = "read header";
    item.fail_code = c.sf;
    try {
      item.mReadFile(0);
      ADD_FAILURE() << c.sf;
    } catch (const CTLWorksetException& e) {
      EXPECT_EQ(e.code, c.ws) << c.sf;
      // The failure names the file it met.
      EXPECT_EQ(std::string(e.text()),
                std::string(CTLSFileException::mCodeText(c.sf)) + "\nFile: " + dir.path("gel.gim") + "\n");
    }
    EXPECT_EQ(item.mFileUses(), 0) << c.sf;
  }
  // A file that cannot be opened at all.
  FakeImage missing(WS_KIND_FILTERED, 0, dir.root(), "missing.gim", 0);
  try {
    missing.mReadFile(0);
    ADD_FAILURE();
  } catch (const CTLWorksetException& e) {
    EXPECT_EQ(e.code, WS_ERR_GENERAL);
    EXPECT_EQ(std::string(e.text()), "File not found.\nFile: " + dir.path("missing.gim") + "\n");
  }
  // Exceptions of other kinds pass unchanged.
  FakeImage other(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  // With fail_code left at -1 the step throws a plain CTLException. The workset handler stands
  // first so that a converted exception is reported there and not taken for the plain one.
  other.fail_at = "after read header";
  try {
    other.mReadFile(0);
    ADD_FAILURE();
  } catch (const CTLWorksetException&) {
    ADD_FAILURE() << "turned into a workset exception";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "step failed");
  }
  EXPECT_EQ(other.mFileUses(), 0);
}

// Junk in place of a header leads to an import without an exception. A memory error (code 9) on a
// file of the right kind is no reason to import: it is passed on, after the image data has been
// freed.
TEST_F(ImageFileItems, FilesNotOfTheKindAreImported) {
  wstest::write_file(dir.path("foreign.gim"), std::string(300, 'z'));  // a whole header of junk
  FakeImage item(WS_KIND_FILTERED, 0, dir.root(), "foreign.gim", 0);
  EXPECT_NO_THROW(item.mOpenFile(0));
  EXPECT_EQ(log.back(), "import foreign");
  EXPECT_EQ(std::count(log.begin(), log.end(), "free image data"), 0);

  log.clear();
  std::unique_ptr<FakeImage> first = image();
  first->mSaveToFile();
  log.clear();
  FakeImage failing(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  failing.fail_at = "read header";
  failing.fail_code = 9;
  EXPECT_THROW(failing.mOpenFile(0), CTLWorksetException);
  EXPECT_EQ(log.back(), "free image data");  // nothing half read is kept

  log.clear();
  FakeImage nameless(WS_KIND_FILTERED, 0, "", "gel.gim", 0);
  EXPECT_NO_THROW(nameless.mOpenFile(0));
  FakeImage nowhere(WS_KIND_FILTERED, 0, dir.root(), "", 0);
  EXPECT_NO_THROW(nowhere.mOpenFile(0));
  EXPECT_TRUE(log.empty());
}

// The audit trail is not needed to open an image: when reading it fails, the open succeeds and the
// item simply has no trail.
TEST_F(ImageFileItems, AnUnreadableAuditTrailIsDropped) {
  std::unique_ptr<FakeImage> first = image();
  first->mSaveToFile();
  audit.fail_read = true;
  FakeImage item(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  EXPECT_NO_THROW(item.mOpenFile(0));
  EXPECT_EQ(item.mGetAuditTrail(), nullptr);
}

TEST_F(ImageFileItems, WhatAWriteRewrites) {
  struct Case {
    const char* what;
    int32_t type;
    uint32_t flags;
    bool carries;
    bool header, pixels;
  } cases[] = {
      {"a light change", WS_KIND_FILTERED, WS_MOD_LIGHT, true, true, false},
      {"a header change", WS_KIND_FILTERED, WS_MOD_HDR, true, true, false},
      {"a data change", WS_KIND_FILTERED, WS_MOD_DATA, true, true, true},
      {"a new format", WS_KIND_FILTERED, WS_SUB_FMT, true, true, true},
      {"no change", WS_KIND_FILTERED, 0, true, false, false},
      {"spots without pixels", WS_KIND_GAUSSIAN, WS_MOD_DATA | WS_UNSAVED | WS_NO_COLL_CHK, false, true, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FakeImage> item = saved(c.type);
    item->carries = c.carries;
    // Replaces the whole flag word, so the outcome depends on the case's flags alone and not on
    // what the earlier open left set.
    item->mSetFlagWord(c.flags | WS_USES_SFB);
    item->mSaveToFile();
    bool header = std::count(log.begin(), log.end(), "write header") == 1;
    bool pixels = std::count(log.begin(), log.end(), "write pixels") == 1;
    EXPECT_EQ(header, c.header) << c.what;
    EXPECT_EQ(pixels, c.pixels) << c.what;
    EXPECT_EQ(item->mGetFlagWord() & WS_SAVE_CLEARS, 0u) << c.what;
  }
}

// Outside development mode, saving a step tablet scan is no error but does nothing: no step is
// logged and no file appears.
TEST_F(ImageFileItems, HiddenImagesAreNotSaved) {
  std::unique_ptr<FakeImage> tablet = image(WS_KIND_SCAN, WS_SCAN_STEP_TABLET);
  tablet->mSetStorageKind(WS_STORE_FILE);
  EXPECT_NO_THROW(tablet->mSave());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(files().empty());
  app_flags_set(WS_APP_DEVELOPMENT_MODE);
  tablet->mSave();
  EXPECT_EQ(files(), (Log{"gel.tsc"}));
}

// The original name is compared with case, so "Gel.gim" against gel.gim counts as renamed. A
// changed format counts too, even under the same name. The backup must come before the new file is
// opened, and the original may be retired only once the new file is closed.
TEST_F(ImageFileItems, ARenamedOrConvertedFileIsBackedUpFirst) {
  struct Case {
    const char* what;
    std::string original;
    bool format;
    bool renamed;
  } cases[] = {{"same name", "gel.gim", false, false},
               {"new case of the name", "Gel.gim", false, true},
               {"other name", "old.gim", false, true},
               {"new format", "gel.gim", true, true}};
  for (const Case& c : cases) {
    std::unique_ptr<FakeImage> item = saved();
    item->mSetOriginalFileName(c.original);
    item->format_changed = c.format;
    item->mSetFlags(WS_MOD_DATA);
    item->mSaveToFile();
    auto has = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
    EXPECT_EQ(has("back up original"), c.renamed) << c.what;
    EXPECT_EQ(has("check permissions (renamed)"), c.renamed) << c.what;
    if (c.renamed) {
      auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
      EXPECT_LT(at("back up original"), at("open for writing")) << c.what;
      EXPECT_GT(at("retire original"), at("release file handle")) << c.what;
    }
  }
  // The first save of a new image in the regulated mode's backup rule.
  log.clear();
  // Another name keeps this first save clear of the gel.gim left by the loop.
  std::unique_ptr<FakeImage> fresh = image(WS_KIND_FILTERED, 0, "fresh");
  fresh->mSetFlags(WS_AUTO_BACKUP);
  fresh->mSaveToFile();
  // Index 2 follows the permission and target checks, the place where "open for writing" stands in
  // a save without a backup.
  EXPECT_EQ(log[2], "write backup");
  EXPECT_FALSE(fresh->mGetFlagWord() & WS_AUTO_BACKUP);
}

// A write that fails leaves the file on disk as it was before the save,
// whether the item had been saved before (it used to be closed and put in
// place half written) or not.
TEST_F(ImageFileItems, AFailedWriteLeavesTheOldFileAsItWas) {
  struct Case {
    const char* what;
    bool unsaved;
    const char* fail_at;
    bool disk_full;
  } cases[] = {
      {"saved, pixels fail", false, "write pixels", false},
      {"saved, disk full", false, nullptr, true},
      {"saved, pixels released badly", false, "release pixels", false},
      {"unsaved, header fails", true, "write header", false},
      {"unsaved, disk full", true, nullptr, true},
      {"saved, dropping the pixels fails", false, "drop pixels", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FakeImage> item = saved();
    const std::string before = read_file(dir.path("gel.gim"));
    if (c.unsaved) {
      item->mSetFlags(WS_UNSAVED);
      questions.answer = true;  // "Replace"
    }
    item->mSetFlags(WS_MOD_DATA);
    // The disk-full cases have a null here, and a std::string must not be assigned from a null
    // pointer.
    if (c.fail_at) item->fail_at = c.fail_at;
    // The disk is full at the second write of the save.
    if (c.disk_full) sfb_inject_write_failures(1, 1);
    EXPECT_THROW(item->mSaveToFile(), CTLException);
    sfb_inject_write_failures(0, 0);
    EXPECT_TRUE(read_file(dir.path("gel.gim")) == before);
    // No second file may remain beside the old one, whatever the point of failure.
    EXPECT_EQ(files(), (Log{"gel.gim"}));
    EXPECT_EQ(item->mFileUses(), 0);
    EXPECT_TRUE(item->mGetFlagWord() & WS_MOD_DATA);  // still changed
    auto count = [&](const std::string& s) { return std::count(log.begin(), log.end(), s); };
    // The counts are compared with each other, not with 1, because a save may fail before the lock
    // is taken; 0 and 0 is then right. When "release pixels" itself fails it has been logged
    // already, so a second attempt to release would break the balance.
    EXPECT_EQ(count("lock quantities"), count("unlock quantities"));
    EXPECT_EQ(count("claim pixels"), count("release pixels"));
    EXPECT_EQ(count("abandon file handle"), 1);
    EXPECT_EQ(count("after save"), 0);
  }
  // The same file reads as it did.
  FakeImage back(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  EXPECT_NO_THROW(back.mOpenFile(0));
}

TEST_F(ImageFileItems, AFailedFirstWriteLeavesNoFile) {
  std::unique_ptr<FakeImage> item = image();
  item->fail_at = "write pixels";
  EXPECT_THROW(item->mSaveToFile(), CTLException);
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(item->mGetFlagWord() & WS_UNSAVED);
  // Nothing asked before the write: the busy cursor is given back too.
  item->fail_at = "back up original";
  // Replacing the flag word also removes WS_UNSAVED, and the different original name makes the
  // save ask for a backup, which is the step that fails.
  item->mSetFlagWord(WS_MOD_DATA);
  item->mSetOriginalFileName("other.gim");
  EXPECT_THROW(item->mSaveToFile(), CTLException);
  // The log has not been cleared, so the single entry is from the first save; the second stopped
  // before it opened a file.
  EXPECT_EQ(std::count(log.begin(), log.end(), "open for writing"), 1);
  EXPECT_TRUE(files().empty());
}

TEST_F(ImageFileItems, ChecksumTextsOfTheFile) {
  app_flags_set(APP_CFR_MODE);
  std::unique_ptr<FakeImage> item = image();
  item->mSaveToFile();
  std::string text = item->mGetChecksumText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '_'), 1);  // two data blocks
  // Two checksums of equal length and one separator: 32 + 1 + 32 = 65.
  EXPECT_EQ(text.size(), 65u);
  EXPECT_EQ(item->mFileUses(), 0);
}

// An image file item keeps the category it is given and passes it to a copy. A plain Wsitem
// ignores the setter and goes on answering 202.
TEST_F(ImageFileItems, CategoriesAreTheItemsOwn) {
  std::unique_ptr<FakeImage> item = image();
  EXPECT_EQ(item->mGetAuditCategoryA(), 202);
  EXPECT_EQ(item->mGetAuditCategoryB(), 201);
  item->mSetAuditCategoryA(17);
  FakeImage copy(item.get(), 0u);
  EXPECT_EQ(copy.mGetAuditCategoryA(), 17);
  Wsitem plain(WS_KIND_GEL, 0, "g", 1, 1, 1, 0);
  plain.mSetAuditCategoryA(17);
  EXPECT_EQ(plain.mGetAuditCategoryA(), 202);
}

}  // namespace
