// File items: their file names (built and taken apart), paths, views, the
// open stable file, and the rules around saving.
#include <sys/stat.h>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "workset/tests/workset_fixture.h"

namespace {

using wstest::attached;
using wstest::document;
using wstest::read_file;
using wstest::Scratch;
using wstest::write_file;
using wstest::WorksetTest;

// Fixture for file items that need real files on disk. GoogleTest builds a new fixture object for
// each test, so each test starts with its own Scratch folder object and no test can rely on files
// another one wrote.
class FileItems : public WorksetTest {
 protected:
  // A stable file at a path, with one data block.
  static void make_stable_file(const std::string& path, int status = 0) {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 10, "Test File - ID", false, false));
    // The block has to be reserved before it can be locked, and the bytes go through the locked
    // block's own file. The lock is given back before the status is set and the handle closed.
    h->mReserveBlock(130, 0, 4, SFB_RESERVE_DISCARD);
    SFB_LockedBlock* b = h->mLockBlock(130, 0, true);
    sfb_fwrite("data", 4, b->file);
    h->mUnlockBlock(b, true);
    // A status of 0 leaves the file as sfb_create made it. Any other value has to be set while the
    // handle is still open.
    if (status) h->mSetStatus(status);
    h->mClose();
  }
  Scratch dir;
};

// Builds names from the parts. A version of 1 is left out unless the settings ask for it, so "gel"
// gives "gel.gim" or "gel v1.gim", while an exposure of 1 is left out in both cases. A generic
// file ignores its version altogether: version 4 of "notes" is still "notes.txt". A name of 1100
// characters is cut to 1023 before the version and extension are added, so these survive the cut.
TEST_F(FileItems, FileNamesAreBuiltFromNameAndNumbers) {
  struct Case {
    int32_t type;
    int16_t subtype;
    std::string name;
    int version, exposure;
    uint32_t flags;
    bool always;
    std::string file;
  } cases[] = {
      {WS_KIND_FILTERED, 0, "gel", 2, 1, 0, false, "gel v2.gim"},
      {WS_KIND_FILTERED, 0, "gel", 2, 1, WS_BACKUP, false, "Backup of gel v2.gim"},
      {WS_KIND_FILTERED, 0, "gel", 1, 1, 0, false, "gel.gim"},
      {WS_KIND_FILTERED, 0, "gel", 1, 1, 0, true, "gel v1.gim"},
      {WS_KIND_SCAN, 1, "lane", 3, 1, 0, false, "lane v3.1sc"},
      {WS_KIND_NONE, 0, "n", 1, 3, 0, false, "n x3"},
      {WS_KIND_NONE, 0, "n", 2, 3, 0, true, "n v2 x3"},
      {WS_KIND_GENERIC_FILE, 1, "notes", 4, 1, 0, true, "notes.txt"},
      {WS_KIND_DIRECTORY, 0, "folder", 1, 1, 0, false, "folder"},
      {WS_KIND_FILTERED, 0, std::string(1100, 'n'), 2, 1, 0, false, std::string(1023, 'n') + " v2.gim"},
  };
  for (const Case& c : cases) {
    // These settings are not held by the item, so they must be in place before mBuildFileName
    // runs. Each row sets both switches to the same value.
    ws_set_file_name_settings(c.always, c.always);
    WsFileItem item(c.type, c.subtype, c.name, 1, c.version, c.exposure, 0);
    item.mSetFlags(c.flags);
    item.mBuildFileName(false);
    EXPECT_EQ(item.mGetFileName(), c.file) << c.file;
  }
  // Switches both settings off again, so that the names below do not depend on which row came last
  // in the table.
  ws_set_file_name_settings(false, false);
  // An item that keeps its original kind names its file after it.
  WsFileItem converted(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  // The original kind is worked out from the extension alone: ".1sc" gives a scan of subtype 1,
  // although the item itself is a filtered one. Without WS_USE_ORIG the built name would end in
  // ".gim", as in the table above.
  converted.mSetOriginalFileName("gel.1sc");
  EXPECT_EQ(converted.mOriginalType(), WS_KIND_SCAN);
  EXPECT_EQ(converted.mOriginalSubtype(), 1);
  converted.mSetFlags(WS_USE_ORIG);
  converted.mBuildFileName(false);
  EXPECT_EQ(converted.mGetFileName(), "gel.1sc");
  WsFileItem numbered(WS_KIND_NONE, 0, "n", 1, 2, 3, 0);
  EXPECT_EQ(numbered.mGetNumbersText(), "v2 x3");
}

// The reverse direction: the constructor that takes a directory and a file name splits the name
// itself. Only the last version qualifier is taken, so "gel v2 v3.gim" is version 3 of "gel v2".
// An exposure is removed from the name, but a channel is read and also left in it: "gel c2 v3.gim"
// has channel 2 and the name "gel c2". Three digits are no version, and a qualifier with no name
// before it, as in "v2.gim", is the name.
TEST_F(FileItems, FileNamesAreTakenApart) {
  struct Case {
    int32_t type;
    std::string file;
    std::string name;
    int channel, version, exposure;
    bool version_mark;
  } cases[] = {
      {WS_KIND_FILTERED, "gel v12 x3.gim", "gel", 1, 12, 3, true},
      {WS_KIND_FILTERED, "gel v123.gim", "gel v123", 1, 1, 1, false},
      {WS_KIND_FILTERED, "gel V4.gim", "gel", 1, 4, 1, true},
      {WS_KIND_FILTERED, "gel\tv5.gim", "gel", 1, 5, 1, true},
      {WS_KIND_FILTERED, "gel c2 v3.gim", "gel c2", 2, 3, 1, true},
      {WS_KIND_FILTERED, "gel v2 v3.gim", "gel v2", 1, 3, 1, true},
      {WS_KIND_FILTERED, "gel x2 v3.gim", "gel", 1, 3, 2, true},
      {WS_KIND_FILTERED, "v2.gim", "v2", 1, 1, 1, false},
      {WS_KIND_FILTERED, "gel v2a.gim", "gel", 1, 2, 1, true},
      {WS_KIND_FILTERED, "gel v2", "gel", 1, 2, 1, true},
      {WS_KIND_FILTERED, "gel.v2", "gel", 1, 1, 1, false},  // ".v2" reads as an extension
      // The older names, read but never written.
      {WS_KIND_FILTERED, "gel_v2x1.gim", "gel", 1, 2, 1, false},
      {WS_KIND_FILTERED, "gel_v7.gim", "gel", 1, 7, 1, false},
      {WS_KIND_FILTERED, "old gel_s3.gim", "old gel", 1, 3, 1, false},
      {WS_KIND_FILTERED, "123s2x3.gim", "123", 1, 2, 3, false},
      {WS_KIND_FILTERED, "GEL001s2.gim", "GEL001s", 1, 2, 1, false},
      {WS_KIND_FILTERED, "exps2.gim", "exps2", 1, 1, 1, false},
      // Kinds that do not number by version keep such names whole.
      {WS_KIND_GENERIC_FILE, "notes_v2.txt", "notes_v2", 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    WsFileItem item(c.type, 0, "/data", c.file, 0);
    SCOPED_TRACE(c.file);
    EXPECT_EQ(item.mName(), c.name);
    EXPECT_EQ(item.mChannel(), c.channel);
    EXPECT_EQ(item.mVersion(), c.version);
    EXPECT_EQ(item.mExposure(), c.exposure);
    // The mark is set only for a version written as "v" after a space or a tab. The older forms
    // such as "gel_v7.gim" give a version number but leave the mark off.
    EXPECT_EQ(item.mVersionMark(), c.version_mark);
    // Splitting the name does not normalise it: both the original and the current file name stay
    // exactly as read until mBuildFileName is called.
    EXPECT_EQ(item.mGetOriginalFileName(), c.file);
    EXPECT_EQ(item.mGetFileName(), c.file);
  }
  // A name read with a version qualifier keeps it, also for version 1.
  WsFileItem marked(WS_KIND_FILTERED, 0, "/data", "gel v1.gim", 0);
  // Version 1 is normally hidden, so a plain rebuild would turn "gel v1.gim" into "gel.gim",
  // another file. The mark kept from reading prevents that, in the file name and in the displayed
  // name.
  EXPECT_TRUE(marked.mShowsVersion());
  EXPECT_TRUE(marked.mForceVersionCompare());
  marked.mBuildFileName(false);
  EXPECT_EQ(marked.mGetFileName(), "gel v1.gim");
  EXPECT_EQ(marked.mDisplayName(), "gel v1 (Filtered)");
}

// Two patterns count. One is "m" in either case followed by digits alone: the rows accept 6 and 8
// digits and refuse 5 and 10, and a dot among them spoils the match. The other is an ending of
// ".ms" or ".hms", also in either case, which needs at least one character before it.
TEST_F(FileItems, ExperimentFileNames) {
  struct Case {
    const char* name;
    bool experiment;
  } cases[] = {{"m123456", true},  {"M12345678", true}, {"m12345", false}, {"m1234567890", false},
               {"m12.456", false}, {"study.ms", true},  {"a.MS", true},    {".ms", false},
               {"x.hms", true},    {".hms", false},     {"gel.gim", false}};
  for (const Case& c : cases) EXPECT_EQ(ws_is_experiment_name(c.name), c.experiment) << c.name;
}

// An item has two paths: where it is now and where it was read from. Changing the directory or
// file name moves only the first.
TEST_F(FileItems, FullAndSourcePaths) {
  WsFileItem item(WS_KIND_FILTERED, 0, "/data/gels", "gel.gim", 0);
  EXPECT_EQ(item.mGetFullPath(), "/data/gels/gel.gim");
  EXPECT_EQ(item.mGetSourcePath(), "/data/gels/gel.gim");
  // The trailing slash is not doubled when the file name is joined on.
  item.mSetDirectory("/elsewhere/");
  item.mSetFileName("gel v2.gim");
  EXPECT_EQ(item.mGetFullPath(), "/elsewhere/gel v2.gim");
  EXPECT_EQ(item.mGetSourcePath(), "/data/gels/gel.gim");
  char small[8];
  // A short buffer gets a cut but terminated path: 8 bytes hold the 7 characters "/elsewh" and the
  // closing null.
  item.mCopyFullPath(small, sizeof small);
  EXPECT_STREQ(small, "/elsewh");
  // mCopySourcePath is given no size, so the buffer has to be a full PATH_BUFFER_SIZE.
  char source[PATH_BUFFER_SIZE];
  item.mCopySourcePath(source);
  EXPECT_STREQ(source, "/data/gels/gel.gim");
  // With no original directory the source path falls back to the current one, but it keeps the
  // original file name: "/elsewhere/gel.gim", not "gel v2.gim".
  item.mSetOriginalDirectory("");
  EXPECT_EQ(item.mGetSourcePath(), "/elsewhere/gel.gim");
  // An empty directory adds no leading slash, and an empty file name gives an empty path rather
  // than just the directory.
  WsFileItem bare(WS_KIND_FILTERED, 0, "", "gel.gim", 0);
  EXPECT_EQ(bare.mGetFullPath(), "gel.gim");
  WsFileItem none(WS_KIND_FILTERED, 0, "/data", "", 0);
  EXPECT_EQ(none.mGetFullPath(), "");
  EXPECT_EQ(none.mGetSourcePath(), "");
}

// A file belongs to an experiment in one of two ways. Its directory is called "_NAME Data" and the
// experiment NAME lies beside that directory, here as "Study.ms"; or its extension is an
// experiment's own for that kind, wherever it lies. The extension has to fit the kind: "a.MGM"
// counts for a filtered item and not for a scan.
TEST_F(FileItems, PartsOfAnExperimentsDataDirectory) {
  dir.mkdir("_Study Data");
  dir.mkdir("_study data");
  dir.mkdir("_Other Data");
  dir.mkdir("_ Data");
  write_file(dir.path("Study.ms"), "");
  struct Case {
    int32_t type;
    int16_t subtype;
    std::string directory, file;
    bool part;
  } cases[] = {
      {WS_KIND_SCAN, 0, dir.path("_Study Data"), "a.scn", true},
      {WS_KIND_SCAN, 0, dir.path("_Study Data") + "/", "a.scn", true},
      {WS_KIND_SCAN, 0, dir.path("_study data"), "a.scn", false},
      {WS_KIND_SCAN, 0, dir.path("_Other Data"), "a.scn", false},
      {WS_KIND_SCAN, 0, dir.path("_ Data"), "a.scn", false},
      {WS_KIND_SCAN, 0, dir.root(), "a.scn", false},
      {WS_KIND_GAUSSIAN, 2, dir.root(), "a.mgs", true},
      {WS_KIND_FILTERED, 0, dir.root(), "a.MGM", true},
      {WS_KIND_SCAN, 0, dir.root(), "a.MGM", false},
  };
  for (const Case& c : cases) {
    WsFileItem item(c.type, c.subtype, c.directory, c.file, 0);
    EXPECT_EQ(item.mIsExperimentPart(), c.part) << c.directory << " " << c.file;
  }
  // Must come after the loop, where "_Other Data" is expected to be refused because nothing called
  // "Other" lies beside it yet. The same directory is accepted once the folder exists.
  dir.mkdir("Other");  // an experiment folder
  WsFileItem beside(WS_KIND_SCAN, 0, dir.path("_Other Data"), "a.scn", 0);
  EXPECT_TRUE(beside.mIsExperimentPart());
}

// View numbers are handed out from 1, and a dropped number is the next one given.
// mSharedViewNumber gives the number only while several views exist; for a single view it gives 0,
// which is why view 2 has no number to show once view 1 is dropped.
TEST_F(FileItems, WindowsTakeTheLowestFreeViewNumber) {
  WsFileItem item(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  EXPECT_EQ(item.mAddView(), 1);
  EXPECT_EQ(item.mAddView(), 2);
  EXPECT_EQ(item.mSharedViewNumber(1), 1);
  EXPECT_EQ(item.mSharedViewNumber(2), 2);
  EXPECT_TRUE(item.mHasSeveralViews());
  item.mDropView(1);
  EXPECT_EQ(item.mSharedViewNumber(2), 0);
  EXPECT_EQ(item.mAddView(), 1);
  // Views 1 and 2 are taken at this point, so the next 38 calls must run from 3 to 40 without a
  // gap.
  for (int n = 3; n <= 40; ++n) EXPECT_EQ(item.mAddView(), n);
  EXPECT_EQ(item.mCountViews(), 40);
  // Dropping 0, a number never given out, or the same number twice changes nothing, so four calls
  // take the count only from 40 to 39. The gap at 17 is then filled before 41 is used.
  item.mDropView(0);
  item.mDropView(99);
  item.mDropView(17);
  item.mDropView(17);
  EXPECT_EQ(item.mCountViews(), 39);
  EXPECT_EQ(item.mAddView(), 17);
}

// The item opens its file for the first user and keeps the handle until the last one releases it.
// Asking for the handle while nobody uses the file throws instead of returning null.
TEST_F(FileItems, TheOpenFileIsCountedByItsUsers) {
  std::string path = dir.path("gel.gim");
  make_stable_file(path, SFB_STATUS_REVIEWED);
  WsFileItem item(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", WS_CREATE_TITLED);
  item.mSetStorageKind(WS_STORE_FILE);
  EXPECT_THROW(item.mFileHandle(), CTLException);
  item.mOpenForReading(0);
  item.mOpenForReading(0);
  EXPECT_EQ(item.mFileUses(), 2);
  EXPECT_TRUE(item.mGetFlagWord() & WS_USES_SFB);
  // The reviewed status given to the file when it was made is what the item reads as its backup
  // flag on opening.
  EXPECT_TRUE(item.mGetFlagWord() & WS_BACKUP);  // the file's backup mark
  item.mReleaseFileHandle();
  // One of two users is gone, so the handle must still be there; only the second release closes
  // it.
  EXPECT_NE(item.mFileHandle(), nullptr);
  item.mReleaseFileHandle();
  EXPECT_EQ(item.mFileUses(), 0);
  EXPECT_THROW(item.mFileHandle(), CTLException);
  EXPECT_TRUE(item.mGetFlagWord() & WS_USES_SFB);  // stays after the release
  item.mReleaseFileHandle();  // one release too many does nothing

  WsFileItem missing(WS_KIND_FILTERED, 0, dir.root(), "missing.gim", 0);
  try {
    missing.mOpenForReading(0);
    FAIL();
  } catch (const CTLSFileException& e) {
    // A failed open has to leave no trace: no use is counted and the flag for a stable file stays
    // off, so no release is owed.
    EXPECT_EQ(e.code, 13);
  }
  EXPECT_EQ(missing.mFileUses(), 0);
  EXPECT_FALSE(missing.mGetFlagWord() & WS_USES_SFB);
}

// A null header or a count of 0 is refused before a use is counted. The second open joins the
// first one's write, and the header can be read from disk after both users have released the file.
TEST_F(FileItems, WritingNeedsAHeaderAndACount) {
  WsFileItem item(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  EXPECT_THROW(item.mOpenForWriting(nullptr, 10, 0), CTLException);
  EXPECT_THROW(item.mOpenForWriting("Header", 0, 0), CTLException);
  EXPECT_EQ(item.mFileUses(), 0);
  item.mOpenForWriting("Header", 10, 0);
  item.mOpenForWriting("Header", 10, 0);
  EXPECT_EQ(item.mFileUses(), 2);
  item.mReleaseFileHandle();
  item.mReleaseFileHandle();
  char message[81];
  sfb_read_message(message, sizeof message, dir.path("gel.gim").c_str());
  EXPECT_STREQ(message, "Header");
}

// A file in the old text format is replaced only if the item is unsaved or one of its format flags
// is set. Changed data alone is not enough, since the item was then read from that very file.
TEST_F(FileItems, AnOldFormatFileIsRecreatedOnlyForUnsavedOrConvertedItems) {
  std::string path = dir.path("gel.gim");
  const std::string old = "#SF-old text header of a scan\n";
  struct Case {
    uint32_t flags;
    bool recreated;
  } cases[] = {{0, false}, {WS_UNSAVED, true}, {WS_DATA_FMT, true}, {WS_NAME_FMT, true},
               {WS_SUB_FMT, true}, {WS_MOD_DATA, false}};
  for (const Case& c : cases) {
    // Written anew for each row, because the rows that recreate the file leave a new one behind.
    write_file(path, old);
    WsFileItem item(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
    item.mSetFlagWord(c.flags);
    if (c.recreated) {
      item.mOpenForWriting("New Header", 10, 0);
      item.mReleaseFileHandle();
      char message[81];
      sfb_read_message(message, sizeof message, path.c_str());
      EXPECT_STREQ(message, "New Header") << std::hex << c.flags;
    } else {
      try {
        item.mOpenForWriting("New Header", 10, 0);
        ADD_FAILURE() << "an old file was replaced";
      } catch (const CTLSFileException& e) {
        // The refusal comes before anything is touched: the old file keeps its bytes and no use is
        // counted.
        EXPECT_EQ(e.code, 30);
      }
      EXPECT_EQ(item.mFileUses(), 0);
      EXPECT_EQ(read_file(path), old);
    }
  }
}

// Abandoning the write of an unsaved item drops only what was written: a
// file that was there before is kept byte for byte, a file the item made is
// removed.
TEST_F(FileItems, AnAbandonedWriteLeavesTheDiskAsItWas) {
  std::string path = dir.path("gel.gim");
  make_stable_file(path);
  const std::string before = read_file(path);
  WsFileItem over(WS_KIND_FILTERED, 0, dir.root(), "gel.gim", 0);
  over.mSetFlagWord(WS_UNSAVED);
  // The item is unsaved and a file of the same name exists, so this open is for a replacement.
  // Reserving a block gives the abandonment something to drop.
  over.mOpenForWriting("Replacement", 10, 0);
  SFB_Handle* h = over.mFileHandle();
  h->mReserveBlock(131, 0, 6, SFB_RESERVE_DISCARD);
  // mReleaseWriteHandle gives up the write, whereas mReleaseFileHandle ends a use normally and
  // completes the file with the last one.
  over.mReleaseWriteHandle();
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(over.mFileUses(), 0);

  WsFileItem fresh(WS_KIND_FILTERED, 0, dir.root(), "fresh.gim", 0);
  fresh.mSetFlagWord(WS_UNSAVED);
  fresh.mOpenForWriting("New", 10, 0);
  fresh.mReleaseWriteHandle();
  EXPECT_FALSE(std::filesystem::exists(dir.path("fresh.gim")));
  // A nested writer's abandonment ends the whole write.
  fresh.mOpenForWriting("New", 10, 0);
  fresh.mOpenForWriting("New", 10, 0);
  fresh.mReleaseWriteHandle();
  // Two opens were made and the inner one was abandoned. The outer user learns of it here, by an
  // exception, and must not take its data as saved. The count still goes to 0.
  EXPECT_THROW(fresh.mReleaseFileHandle(), CTLSFileException);
  EXPECT_FALSE(std::filesystem::exists(dir.path("fresh.gim")));
  EXPECT_EQ(fresh.mFileUses(), 0);
  // Nothing else may remain in the folder either, such as a half-written file under another name.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"gel.gim"}));
}

// Picks the folder and the storage of a new document. The last used folder is taken if it still
// exists, otherwise the current directory.
TEST_F(FileItems, NewDocumentsGoToTheLastFolderOnlyWhenItExists) {
  shell.prefs["last open path"] = dir.root();
  std::unique_ptr<WsFileItem> here(document(WS_KIND_FILTERED, "gel", 1, 0, WS_CREATE_NEW));
  EXPECT_EQ(here->mGetDirectory(), dir.root());
  EXPECT_EQ(here->mStorageKind(), WS_STORE_FILE);
  EXPECT_EQ(here->mGetFlagWord() & WS_UNSAVED_PAIR, WS_UNSAVED_PAIR);
  shell.prefs["last open path"] = dir.path("gone");
  std::unique_ptr<WsFileItem> there(document(WS_KIND_FILTERED, "gel", 1, 0, WS_CREATE_NEW));
  EXPECT_EQ(there->mGetDirectory(), std::filesystem::current_path().string());
  // With the database enabled and a user logged in, new documents are stored there instead of in a
  // file. WS_CREATE_TITLED leaves only WS_UNSAVED of the pair set; without it both bits are set,
  // as in the first two documents.
  database.enabled = database.logged_in = true;
  std::unique_ptr<WsFileItem> served(document(WS_KIND_FILTERED, "gel", 1, 0, WS_CREATE_NEW | WS_CREATE_TITLED));
  EXPECT_EQ(served->mStorageKind(), WS_STORE_DATABASE);
  EXPECT_EQ(served->mGetFlagWord() & WS_UNSAVED_PAIR, WS_UNSAVED);
}

// The clone of version 2 becomes version 3 and its file name is built to match, "gel v3.gim". The
// description and the first reference are copied. The second reference and the original file name
// stay empty, so the clone is not tied to the file of its original.
TEST_F(FileItems, ACloneIsANewUntitledDocumentInTheSameFolder) {
  WsFileItem* original = attached(WS_KIND_FILTERED, "gel", 2);
  original->mSetDirectory(dir.root());
  original->mSetDescription("lane 4");
  original->mSetDbRef1("ref1");
  original->mSetDbRef2("ref2");
  original->mSetOriginalFileName("gel v2.gim");
  std::unique_ptr<Wsitem> clone(original->mClone(0, 0));
  auto* copy = dynamic_cast<WsFileItem*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mGetFlagWord() & WS_UNSAVED_PAIR, WS_UNSAVED_PAIR);
  EXPECT_EQ(copy->mGetDirectory(), dir.root());
  EXPECT_EQ(copy->mVersion(), 3);
  EXPECT_EQ(copy->mGetFileName(), "gel v3.gim");
  EXPECT_EQ(copy->mGetDescription(), "lane 4");
  EXPECT_EQ(copy->mGetDbRef1(), "ref1");
  EXPECT_EQ(copy->mGetDbRef2(), "");
  EXPECT_EQ(copy->mGetOriginalFileName(), "");
}

TEST_F(FileItems, OverwritingAFileIsAskedFirst) {
  std::string path = dir.path("gel.gim");
  write_file(path, "old");
  WsFileItem item(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  item.mSetDirectory(dir.root());
  item.mSetFlagWord(WS_UNSAVED);
  item.mSetStorageKind(WS_STORE_FILE);
  // The question is answered with no until the answer is changed below, and a no reaches the
  // caller as a cancellation, not as an error.
  EXPECT_THROW(item.mCheckTarget(), CTLCanceledException);
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0], "Confirm overwrite?|'gel (Filtered)' exists already.\n(" + path +
                                    ")\nDo you want to replace it?");
  questions.answer = true;
  EXPECT_NO_THROW(item.mCheckTarget());
  // An item that is not unsaved is writing over its own file, so it is not asked about: the count
  // of questions stays at 2.
  item.mSetFlagWord(0);
  EXPECT_NO_THROW(item.mCheckTarget());
  EXPECT_EQ(questions.asked.size(), 2u);
  // Root may write to a file whatever its mode, so the read-only part would prove nothing there.
  if (geteuid() != 0) {
    chmod(path.c_str(), 0444);
    try {
      item.mCheckTarget();
      ADD_FAILURE();
    } catch (const CTLWorksetException& e) {
      EXPECT_EQ(e.code, WS_ERR_PERMISSION);
      EXPECT_EQ(std::string(e.text()), "Unable to save.\n" + path + " is read-only.\n");
    }
  }
}

// Identify hooks with fixed answers. All three name the same kind, so only the status mark can
// make the path check decide differently.
DetectResult identify_backup(const char*, const char*) {
  DetectResult r;
  r.type = WS_KIND_FILTERED;
  r.status[DETECT_BACKUP] = 1;
  return r;
}
DetectResult identify_regulated(const char*, const char*) {
  DetectResult r;
  r.type = WS_KIND_FILTERED;
  r.status[DETECT_REGULATED] = 1;
  return r;
}
DetectResult identify_plain(const char*, const char*) {
  DetectResult r;
  r.type = WS_KIND_FILTERED;
  return r;
}

// A path with no file is free to use. For an existing file the kind's identify hook decides, and
// the two refusals it can cause are told to the user with the bare file name as the detail.
TEST_F(FileItems, ThePathCheckRefusesBackupsAndRegulatedFiles) {
  std::string path = dir.path("gel.gim");
  write_file(path, "x");
  WsFileItem item(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  EXPECT_TRUE(item.mMayOverwrite(dir.path("new.gim").c_str()));
  EXPECT_FALSE(item.mMayOverwrite(path.c_str()));  // no identify hook: no, quietly
  EXPECT_TRUE(commands.alerts.empty());
  struct Case {
    ws_identify_hook hook;
    bool may;
    const char* alert;
  } cases[] = {{&identify_plain, true, nullptr},
               {&identify_backup, false, "This is a backup file.\nYou may not overwrite a backup file."},
               {&identify_regulated, false, "This is a CFR file.\nYou may not overwrite a CFR file."}};
  for (const Case& c : cases) {
    commands.alerts.clear();
    // The hook is registered for the kind, not for the item, so the check without a hook has to
    // come before this loop.
    ws_type_set_identify_hook(WS_KIND_FILTERED, c.hook);
    EXPECT_EQ(item.mMayOverwrite(path.c_str()), c.may);
    if (c.alert) {
      ASSERT_EQ(commands.alerts.size(), 1u);
      EXPECT_EQ(commands.alerts[0].message, c.alert);
      EXPECT_EQ(commands.alerts[0].detail, "gel.gim");
    } else {
      EXPECT_TRUE(commands.alerts.empty());
    }
  }
}

// Saving clears the unsaved, changed, format, read-only and backup flags in one go; only
// WS_TEMPORARY survives and WS_USES_SFB is added. The current name and directory become the
// original ones, so the source path now leads to the saved file.
TEST_F(FileItems, AfterASaveTheItemIsSavedUnderItsName) {
  WsFileItem item(WS_KIND_FILTERED, 0, "gel", 1, 2, 1, WS_CREATE_NEW);
  item.mSetDirectory(dir.root());
  item.mBuildFileName(false);
  item.mSetStorageKind(WS_STORE_FILE);
  item.mSetFlags(WS_MOD_DATA | WS_NAME_FMT | WS_READONLY | WS_BACKUP | WS_TEMPORARY);
  item.mAfterSave();
  EXPECT_EQ(item.mGetFlagWord(), WS_USES_SFB | WS_TEMPORARY);
  EXPECT_EQ(item.mGetOriginalFileName(), "gel v2.gim");
  EXPECT_EQ(item.mGetOriginalDirectory(), dir.root());
  EXPECT_EQ(item.mGetDbState(), WS_STORE_FILE);

  WsFileItem served(WS_KIND_FILTERED, 0, "served", 1, 1, 1, WS_CREATE_NEW);
  served.mSetStorageKind(WS_STORE_DATABASE);
  served.mAfterSave();
  // For an item kept in the database the save still leaves the upload to be done, and no original
  // file name is recorded.
  EXPECT_TRUE(served.mGetFlagWord() & WS_UPLOAD_NEEDED);
  EXPECT_EQ(served.mGetOriginalFileName(), "");
}

// The first entry brings its own text. The second looks its text up by the command's code and
// falls back to "Unknown command" when there is none.
TEST_F(FileItems, AuditEntriesJoinTheTrailOfTheFile) {
  WsFileItem item(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  item.mAuditTextDetails("Renamed", {"Old: a", "New: b"});
  // A code without a menu item (the tests have no menus).
  item.mAuditCommand(7520, WS_AUDIT_CATEGORY_B, {});
  ASSERT_NE(item.mGetAuditTrail(), nullptr);
  EXPECT_EQ(wstest::fake(item.mGetAuditTrail())->entries,
            (std::vector<std::string>{"Renamed [201] / Old: a / New: b", "Unknown command [201]"}));
  EXPECT_TRUE(item.mHasChanges(WS_MOD_HDR));  // unsaved entries must be saved
  // Waiting audit entries count as a header change only, so a caller asking about the data alone
  // gets no.
  EXPECT_FALSE(item.mHasChanges(WS_MOD_DATA));
}

// Both calls raise the same alert and differ only in the source of the reason: a code is turned
// into its text, an exception brings its own.
TEST_F(FileItems, FileErrorsNameTheFile) {
  WsFileItem item(WS_KIND_FILTERED, 0, "/data/gels", "gel.gim", 0);
  item.mReportFileErrorCode(4);
  item.mReportFileError(CTLException("Disk on fire"));
  ASSERT_EQ(commands.alerts.size(), 2u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to read/write file.");
  EXPECT_EQ(commands.alerts[0].detail,
            "Error: No space on device (disk full).\nPath: '/data/gels'.\nFile: 'gel.gim'.\n");
  EXPECT_EQ(commands.alerts[1].detail, "Error: Disk on fire\nPath: '/data/gels'.\nFile: 'gel.gim'.\n");
  commands.alerts.clear();
  WsFileItem again(WS_KIND_FILTERED, 0, "gel", 1, 3, 1, 0);
  EXPECT_TRUE(again.mReportVersionChange());
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message,
            "There is another image loaded with the same name.\nThe version of the new image has been set to 3.\n");
}

// Shared between the open hook and the reopening test: the last item the hook made, and a switch
// that makes it throw.
Wsitem* g_opened = nullptr;
bool g_open_fails = false;
Wsitem* open_filtered(int16_t subtype, const char* directory, const char* file) {
  if (g_open_fails) throw CTLWorksetException("The file is unreadable.", WS_ERR_UNREADABLE);
  g_opened = new WsFileItem(WS_KIND_FILTERED, subtype, directory, file, 0);
  return g_opened;
}

// Goes through the failures first, while the item is still in the tree: with no open hook, or with
// one that throws, the item must keep its parent. Only after a successful open does the new item
// take its place.
TEST_F(FileItems, ReopeningTheFileMakesAFreshItem) {
  WsFileItem* item = attached(WS_KIND_FILTERED, "gel");
  item->mSetDirectory(dir.root());
  EXPECT_THROW(item->mReopenFile(), CTLException);  // the kind cannot open files
  EXPECT_NE(item->mParentNode(), nullptr);
  ws_type_set_open_hook(WS_KIND_FILTERED, &open_filtered);
  Wsitem* parent = item->mParentNode();
  g_open_fails = true;
  EXPECT_THROW(item->mReopenFile(), CTLWorksetException);
  EXPECT_EQ(item->mParentNode(), parent);
  g_open_fails = false;
  // mReload takes the old item out of the tree without deleting it, so the test has to own it from
  // here on.
  std::unique_ptr<Wsitem> old(item);
  Wsitem* fresh = item->mReload();
  EXPECT_EQ(fresh, g_opened);
  EXPECT_EQ(item->mParentNode(), nullptr);
  EXPECT_EQ(fresh->mParentNode(), parent);
  // The hook is given the item's directory, and the new item carries it on.
  EXPECT_EQ(fresh->mGetDirectory(), dir.root());
}

}  // namespace

namespace {

class FileItemsMore : public FileItems {};

// An empty path is accepted without an exception. For a real file the mark is written into the
// file itself, so it is read back through a handle of its own; the item must not keep the file
// open. The mark is the one that mIsDeleted reports, separate from the reviewed one.
TEST_F(FileItemsMore, AttachingAFileMarksItStoredInTheDatabase) {
  std::string path = dir.path("stored.gim");
  make_stable_file(path);
  WsFileItem item(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  item.mAttachStableFile("");
  item.mAttachStableFile(path);
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  EXPECT_TRUE(h->mIsDeleted());
  EXPECT_FALSE(h->mIsReviewed());
  h->mClose();
  EXPECT_EQ(item.mFileUses(), 0);
}

// A null window is refused with an exception by each of these calls, so a caller has to make sure
// of its window first.
TEST_F(FileItemsMore, WindowOperationsNeedAWindow) {
  WsFileItem item(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  EXPECT_THROW(item.mAssignToWindow(nullptr, WS_CLAIM_WATCH), CTLException);
  EXPECT_THROW(item.mShowInWindow(nullptr, 0, WS_CLAIM_HOLD), CTLException);
  EXPECT_THROW(item.mInstallContextMenus(nullptr), CTLException);
  WsFileItem plain(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, 0);
  EXPECT_THROW(plain.mCloneChildrenOf(ws_root_item()), CTLException);  // not a file item
}

}  // namespace
