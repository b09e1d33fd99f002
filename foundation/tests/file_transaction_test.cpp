// Saves of several files as one: a document saved in place through its
// stable file, one written anew beside the old, a dated copy and a removal,
// killed at every write, every sync and every removal of the save: whatever
// the moment, what the next open finds is the whole old set or the whole new
// one, and nothing of the save is left behind.
#include "foundation/file_transaction.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_journal.h"
#include "testing/child_process.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kDataBlock = 140;

// A stable file of one block of text.
void write_stable(const std::string& path, const std::string& text) {
  SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
  h->mReserveBlock(kDataBlock, 0, uint32_t(text.size()), SFB_RESERVE_DISCARD);
  SFB_LockedBlock* b = h->mLockBlock(kDataBlock, 0, true);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), b->file), text.size());
  h->mUnlockBlock(b, true);
  h->mClose();
}

void create_stable(const std::string& path, const std::string& text) {
  SFB_HandlePtr h = sfb_create(path.c_str(), 0, "tx test", false, false);
  h->mReserveBlock(kDataBlock, 0, uint32_t(text.size()), SFB_RESERVE_DISCARD);
  SFB_LockedBlock* b = h->mLockBlock(kDataBlock, 0, true);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), b->file), text.size());
  h->mUnlockBlock(b, true);
  h->mClose();
}

// The text of the stable file as a reader finds it ("" when it cannot be
// read or is not there).
std::string read_stable(const std::string& path) {
  try {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    SFB_LockedBlock* b = h->mLockBlock(kDataBlock, 0, false);
    std::string s(b->length, '\0');
    if (std::fread(s.data(), 1, s.size(), b->file) != s.size()) s.clear();
    h->mUnlockBlock(b, false);
    return s;
  } catch (const CTLException&) {
    return {};
  }
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(e.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A document of a main file saved through a transaction, a member file in
// a folder below it saved in place, a companion written anew with a dated
// copy of the old one, and a file that goes.
struct Document {
  std::string root, main, member, companion, copy, gone;
  explicit Document(const std::string& r)
      : root(r),
        main(r + "/doc.main"),
        member(r + "/data/member.sf"),
        companion(r + "/data/notes.txt"),
        copy(r + "/data/notes_old.txt"),
        gone(r + "/data/gone.txt") {}

  void write_old() const {
    std::filesystem::create_directories(root + "/data");
    write_file_text(main, "main 1");
    std::remove(member.c_str());
    create_stable(member, std::string(3000, '1'));
    write_file_text(companion, "notes 1");
    std::remove(copy.c_str());
    write_file_text(gone, "to go");
  }
  // The save: the member twice (a second save within the transaction goes
  // on with its journal), the companion with its copy, the main file last.
  void save(bool commit = true) const {
    auto tx = FileTransaction::begin(FileTransaction::recordFor(main));
    ASSERT_TRUE(tx) << std::strerror(errno);
    write_stable(member, std::string(5000, '2'));
    write_stable(member, std::string(200, '3'));
    DocumentCopies copies;
    copies.name = [this] { return copy; };
    document_save_bytes(companion, "notes 2", copies);
    ASSERT_EQ(document_remove(gone), 0);
    document_save_bytes(main, "main 2");
    if (commit) {
      ASSERT_TRUE(tx->commit());
    }
  }
  // What an opener finds after recovering the record.
  std::string state() const {
    EXPECT_EQ(file_transaction_recover(FileTransaction::recordFor(main)), 0);
    const std::string m = read_stable(member);
    const std::string text = read_file_text(main) + "|" + read_file_text(companion) + "|" +
                             (m.empty() ? "?" : m.substr(0, 1) + std::to_string(m.size())) + "|" +
                             (file_exists(gone.c_str()) ? "gone there" : "gone gone") + "|" +
                             (file_exists(copy.c_str()) ? read_file_text(copy) : "no copy");
    return text;
  }
};

const char* const kOldState = "main 1|notes 1|13000|gone there|no copy";
const char* const kNewState = "main 2|notes 2|3200|gone gone|notes 1";

TEST(FileTransaction, ASaveKilledAtAnyPointLeavesTheOldSetOrTheNewOne) {
  TempDir dir("tx");
  Document doc(dir.root());
  doc.write_old();
  int olds = 0, news = 0;
  for (int point = 0;; ++point) {
    ASSERT_LT(point, 2000) << "the save never completed";
    doc.write_old();
    const int status = exit_status_in_child([&] {
      sfb_inject_crash(point);
      doc.save();
      return 0;
    });
    SCOPED_TRACE(testing::Message() << "killed at point " << point);
    ASSERT_TRUE(status == kSfbCrashStatus || status == 0) << status;
    const std::string now = doc.state();
    ASSERT_TRUE(now == kOldState || now == kNewState) << now;
    (now == kOldState ? olds : news) += 1;
    // Nothing of the save stays: no record, journal or temporary.
    std::vector<std::string> expected = {"data/gone.txt", "data/member.sf", "data/notes.txt", "doc.main"};
    if (now == kNewState) expected = {"data/member.sf", "data/notes.txt", "data/notes_old.txt", "doc.main"};
    EXPECT_EQ(names_in(dir.root()), expected);
    if (status == 0) {
      EXPECT_EQ(now, kNewState);
      break;
    }
  }
  EXPECT_GT(olds, 10);
  EXPECT_GE(news, 1);
}

TEST(FileTransaction, AFailedOrAbandonedSaveIsRolledBackInTheProcess) {
  TempDir dir("tx");
  Document doc(dir.root());
  doc.write_old();
  doc.save(false);  // the transaction goes without its commit
  EXPECT_EQ(doc.state(), kOldState);
  EXPECT_FALSE(file_transaction_active());

  // The member's journal is held while the save goes on; a reader of this
  // process sees the new bytes without disturbing it.
  doc.write_old();
  {
    auto tx = FileTransaction::begin(FileTransaction::recordFor(doc.main));
    ASSERT_TRUE(tx);
    write_stable(doc.member, "new member");
    EXPECT_TRUE(SFB_Journal::exists(doc.member));
    EXPECT_EQ(read_stable(doc.member), "new member");
    EXPECT_EQ(file_transaction_state(tx->record(), tx->generation()), FileTxState::Active);
    // A second begin is refused, and so is a recovery of the live record.
    EXPECT_EQ(file_transaction_recover(tx->record()), EBUSY);
    EXPECT_FALSE(FileTransaction::begin(doc.root + "/other-transaction"));
    EXPECT_EQ(errno, EBUSY);
    tx->rollback();
  }
  EXPECT_FALSE(SFB_Journal::exists(doc.member));
  EXPECT_EQ(read_stable(doc.member), std::string(3000, '1'));
}

// A save of another process that is still going on is left alone: its
// record is busy and the files read as they are.
TEST(FileTransaction, AnotherProcesssLiveSaveIsLeftAlone) {
  TempDir dir("tx");
  Document doc(dir.root());
  doc.write_old();
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto tx = FileTransaction::begin(FileTransaction::recordFor(doc.main));
    write_stable(doc.member, "new member");
    const uint64_t generation = tx ? tx->generation() : 0;
    if (::write(ready[1], &generation, sizeof generation) != sizeof generation) ::_exit(1);
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(1);
    tx->commit();
    ::_exit(0);
  }
  uint64_t generation = 0;
  ASSERT_EQ(::read(ready[0], &generation, sizeof generation), ssize_t(sizeof generation));
  const std::string record = FileTransaction::recordFor(doc.main);
  EXPECT_EQ(file_transaction_state(record, generation), FileTxState::InProgress);
  EXPECT_EQ(file_transaction_recover(record), EBUSY);
  EXPECT_EQ(read_stable(doc.member), "new member");
  EXPECT_TRUE(SFB_Journal::exists(doc.member));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_FALSE(SFB_Journal::exists(doc.member));
  EXPECT_FALSE(file_exists(record.c_str()));
  EXPECT_EQ(read_stable(doc.member), "new member");
}

// A save that died after its commit leaves the member with a held journal;
// whoever opens the member first, the experiment or the member alone, finds
// the new file, and before the commit the old one.
TEST(FileTransaction, AHeldJournalFollowsItsRecordWhoeverOpensTheFileFirst) {
  for (bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "committed" : "not committed");
    TempDir dir("tx");
    Document doc(dir.root());
    doc.write_old();
    // The child dies right after the commit line (or just before it), as
    // if killed there.
    const int status = exit_status_in_child([&] {
      auto tx = FileTransaction::begin(FileTransaction::recordFor(doc.main));
      write_stable(doc.member, "new member");
      if (committed) {
        sfb_inject_crash(1);  // the commit line is written, its sync kills
        tx->commit();
      }
      ::_exit(kSfbCrashStatus);
      return 0;
    });
    ASSERT_EQ(status, kSfbCrashStatus);
    ASSERT_TRUE(SFB_Journal::exists(doc.member));
    std::string record;
    uint64_t generation = 0;
    ASSERT_TRUE(SFB_Journal::heldBy(doc.member, &record, &generation));
    EXPECT_EQ(record, FileTransaction::recordFor(doc.main));
    EXPECT_EQ(file_transaction_state(record, generation),
              committed ? FileTxState::Committed : FileTxState::Abandoned);
    EXPECT_EQ(read_stable(doc.member), committed ? "new member" : std::string(3000, '1'));
    EXPECT_FALSE(SFB_Journal::exists(doc.member));
    // The record's own recovery has nothing left to do for the member.
    EXPECT_EQ(file_transaction_recover(record), 0);
    EXPECT_FALSE(file_exists(record.c_str()));
  }
}

// A copy of the folder taken in the middle of a save recovers its own
// files: the record names them relative to itself.
TEST(FileTransaction, ACopiedFolderRecoversItsOwnFiles) {
  TempDir dir("tx");
  Document doc(dir.root() + "/original");
  doc.write_old();
  ASSERT_EQ(exit_status_in_child([&] {
              auto tx = FileTransaction::begin(FileTransaction::recordFor(doc.main));
              write_stable(doc.member, "new member");
              document_save_bytes(doc.companion, "notes 2");
              ::_exit(kSfbCrashStatus);
              return 0;
            }),
            kSfbCrashStatus);
  std::filesystem::copy(doc.root, dir.root() + "/copy", std::filesystem::copy_options::recursive);
  Document copy(dir.root() + "/copy");
  const std::vector<std::string> originalNames = names_in(doc.root);
  const std::string originalMember = read_file_text(doc.member);
  EXPECT_EQ(copy.state(), kOldState);
  EXPECT_EQ(names_in(doc.root), originalNames);
  EXPECT_EQ(read_file_text(doc.member), originalMember);
  EXPECT_EQ(doc.state(), kOldState);
}

TEST(FileTransaction, ARecordThatIsNotOneIsIgnoredAndBrokenLinesEndIt) {
  TempDir dir("tx");
  const std::string record = dir.path("x-transaction");
  write_file_text(record, "nonsense\n");
  EXPECT_EQ(file_transaction_state(record, 1), FileTxState::Missing);
  EXPECT_EQ(file_transaction_recover(record), 0);
  EXPECT_FALSE(file_exists(record.c_str()));

  // A commit line that fails its check is no commit: the staged file is
  // not put in place.
  write_file_text(dir.path("doc"), "old");
  write_file_text(dir.path(".doc.new"), "new");
  ASSERT_EQ(exit_status_in_child([&] {
              auto tx = FileTransaction::begin(record);
              if (!tx || !tx->stage(dir.path("doc"), dir.path(".doc.new"))) return 1;
              ::_exit(kSfbCrashStatus);
              return 0;
            }),
            kSfbCrashStatus);
  {
    FILE* f = std::fopen(record.c_str(), "ab");
    ASSERT_TRUE(f);
    std::fputs("00000000 C\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(file_transaction_files(record), (std::vector<std::string>{dir.path("doc"), dir.path(".doc.new")}));
  EXPECT_EQ(file_transaction_recover(record), 0);
  EXPECT_EQ(read_file_text(dir.path("doc")), "old");
  EXPECT_EQ(names_in(dir.root()), std::vector<std::string>{"doc"});
}

// Without a transaction the helper replaces at once; a write that fails
// anywhere leaves the old file and no temporary.
TEST(DocumentSave, AFailingWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir("docsave");
  const std::string path = dir.path("set.gasd");
  auto save = [&] {
    stable_document_save(path, 5, "Test", false, [](SFB_Handle* h, const std::string&) {
      const std::string text(9000, 'n');
      h->mReserveBlock(kDataBlock, 0, uint32_t(text.size()), SFB_RESERVE_DISCARD);
      SFB_LockedBlock* b = h->mLockBlock(kDataBlock, 0, true);
      if (sfb_fwrite(text.data(), text.size(), b->file) != text.size()) throw CTLSFileException(4, "write");
      h->mUnlockBlock(b, true);
    }, document_dated_copies(path, 2));
  };
  create_stable(path, "old");
  sfb_inject_crash(-1);
  save();
  const int points = sfb_fault_points();
  ASSERT_GT(points, 5);
  for (int point = 0; point < points; ++point) {
    SCOPED_TRACE(testing::Message() << "failing from point " << point);
    std::filesystem::remove_all(dir.root());
    std::filesystem::create_directories(dir.root());
    create_stable(path, "old");
    sfb_inject_write_failures(point, -1);
    bool thrown = false;
    try {
      save();
    } catch (const CTLException&) {
      thrown = true;
    }
    sfb_inject_write_failures(0, 0);
    const std::vector<std::string> names = names_in(dir.root());
    if (thrown) {
      EXPECT_EQ(read_stable(path), "old");
      EXPECT_EQ(names, std::vector<std::string>{"set.gasd"});
    } else {
      EXPECT_EQ(read_stable(path), std::string(9000, 'n'));
      EXPECT_EQ(names.size(), 2u);  // the file and its dated copy
    }
  }
}

TEST(DocumentSave, DatedCopiesAreSecondNamesOfTheOldFileAndOnlyTheNewestStay) {
  TempDir dir("docsave");
  const std::string path = dir.path("cfg.gsqc");
  for (int n = 1; n <= 4; ++n) document_save_bytes(path, "v" + std::to_string(n), document_dated_copies(path, 2));
  std::vector<std::string> copies;
  for (const std::string& name : names_in(dir.root()))
    if (name != "cfg.gsqc") copies.push_back(read_file_text(dir.path(name)));
  EXPECT_EQ(read_file_text(path), "v4");
  EXPECT_EQ(copies, (std::vector<std::string>{"v2", "v3"}));
  // A removal outside a transaction is at once; within one, at its commit.
  auto tx = FileTransaction::begin(dir.path("cfg-transaction"));
  ASSERT_EQ(document_remove(path), 0);
  EXPECT_TRUE(file_exists(path.c_str()));
  tx->rollback();
  EXPECT_TRUE(file_exists(path.c_str()));
  EXPECT_EQ(document_remove(path), 0);
  EXPECT_FALSE(file_exists(path.c_str()));
}

}  // namespace
