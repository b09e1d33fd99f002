// The seal of a trail: its chain checked against python3's hashlib, what a
// regulated save notes in the system log, and the tampering it names (with
// gv_audit_verify when the build has it), each document then opening
// read-only.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "foundation/file_utils.h"
#include "security/tests/audit_fixture.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/test_output.h"
#include "testing/tool_run.h"
#include "window/services/app_services.h"

namespace {

using audittest::AuditTest;
using audittest::kPixelBlock;

// Stands in for the system log. Each call adds one string to lines, in call order, so a test can
// check both how many reports were made and what they say. A null text is kept as an empty string,
// because building a std::string from a null pointer is undefined.
struct EventLog : ReportServices {
  std::vector<std::string> lines;
  void mEventLogReport(const char* text) override { lines.push_back(text ? text : ""); }
};

// The python side of the chain: each input line is the hex of one entry's
// canonical bytes; each output line the hex of its link.
constexpr const char* kChainScript = R"(import hashlib, sys
h = bytes(32)
out = []
for line in open(sys.argv[2]).read().split():
    h = hashlib.sha256(h + bytes.fromhex(line)).digest()
    out.append(h.hex())
open(sys.argv[3], 'w').write('\n'.join(out))
)";

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// Puts events in place as the receiver of reports for the length of one test and gives the tests
// their raw material: signed_document makes a sealed file, tamper changes one behind the program's
// back, and block and edit_entry_text reach into its stored bytes.
class AuditSeal : public AuditTest {
 protected:
  void SetUp() override {
    AuditTest::SetUp();
    app_set_reports(&events);
  }
  void TearDown() override {
    // The application holds a bare pointer to a member of this fixture, so it is taken back before
    // the fixture is destroyed.
    app_set_reports(nullptr);
    AuditTest::TearDown();
  }

  // A signed regulated document with a few entries, saved through the
  // workset's own write.
  std::string signed_document(const std::string& name) {
    // The flag stays set when this returns, so a test that goes on to an unregulated save must
    // clear it first.
    app_flags_set(APP_CFR_MODE);
    std::unique_ptr<audittest::DocImage> item = new_image(name);
    item->mAuditEntry("Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE, {"scanner A"});
    item->mAuditEntry("Crop the gel", AUDIT_FILTER_IMAGE_OPERATIONS, {"kept 10 x 10"});
    // The signature is an entry too, so the document holds three: 1 the acquisition, 2 the crop, 3
    // the signature. The entry numbers expected by the tests below count on this order.
    ws_audit_services().mSign(item->mGetAuditTrail(), "", "released");
    item->mSaveToFile();
    EXPECT_TRUE(item->mGetFlagWord() & WS_CFR_SIGNED);
    std::string path = item->mGetFullPath();
    // The tests reopen this path for writing to alter it, so it must be writable whatever mode the
    // save left it in.
    file_set_writable(path.c_str());
    return path;
  }

  // Changes a file as someone outside the program would, the block digests
  // made to match again.
  void tamper(const std::string& path, const std::function<void(SFB_Handle*)>& change) {
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    change(h.get());
    // Must follow the change and come before the close. With the block digests right again, only
    // the audit checks are left to notice the change.
    h->mComputeChecksums();
    h->mClose();
  }
  // One character of an entry's stored text changed: the first one of the
  // text found, offset further on.
  void edit_entry_text(SFB_Handle* h, const std::string& text, std::size_t offset, char to) {
    // Works on the raw bytes of the stored trail and keeps their length, so nothing but the one
    // character differs. Looking for "kept 10 x 10" with offset 5 and '9' gives "kept 90 x 10".
    std::vector<uint8_t> g = block(h, kAuditDataBlock, kAuditGraphId);
    const std::size_t at = std::string(g.begin(), g.end()).find(text);
    // A failed assertion leaves only this helper, before anything is written; the calling test
    // runs on with the failure recorded.
    ASSERT_NE(at, std::string::npos) << text;
    g[at + offset] = uint8_t(to);
    h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, g.data(), uint32_t(g.size()), SFB_RESERVE_DISCARD);
  }
  // A block that is not in the table comes back as an empty vector, so a search in it finds
  // nothing and edit_entry_text fails there.
  std::vector<uint8_t> block(SFB_Handle* h, int kind, uint32_t id) {
    int at = h->mFindBlock(kind, id);
    std::vector<uint8_t> bytes(at < 0 ? 0 : h->m_table[std::size_t(at)].length);
    if (!bytes.empty()) h->mReadRawBlock(kind, id, bytes.data(), bytes.size());
    return bytes;
  }

  EventLog events;
};

TEST_F(AuditSeal, TheChainIsSha256AsPythonComputesIt) {
  if (!pyrun::python_available()) GTEST_SKIP() << "Debian's /usr/bin/python3 is not installed";
  AuditTrail t(nullptr);
  t.mAddEntry("one", AUDIT_FILTER_SAVE, AuditEntryDetails(1.0f, 2.0f));
  t.mAddEntry("two", AUDIT_FILTER_SPOT, AuditEntryDetails("line"));
  // Set while the entry is still unlocked. The signature added next brings it under the digest, so
  // the bytes given to python include a comment.
  t.mEntry(1)->mSetComment("not covered until locked");
  t.mAddSignature("covered", "Signer");
  std::string input;
  // One line per entry, in trail order, since each link hashes the link before it followed by the
  // entry's bytes. The script starts from 32 zero bytes, so the order and the start value are
  // checked as well as the hash.
  for (uint32_t i = 0; i < t.mEntryCount(); ++i) input += hex(audit_entry_canonical_bytes(*t.mEntry(i))) + "\n";
  TempDir scripts("audit_py");
  std::string script = scripts.write("chain.py", kChainScript);
  std::string output, why;
  ASSERT_EQ(pyrun::run(script, "chain", input, &output, &why), pyrun::kOk) << why;
  std::string ours;
  // The newline goes between links and not after the last, as the script's join does, so the two
  // texts can be compared whole.
  for (const AuditDigest& h : audit_chain(t)) ours += (ours.empty() ? "" : "\n") + audit_hex(h);
  EXPECT_EQ(ours, output);
  // The widely published SHA-256 digest of "abc" checks the plain hash apart from the chaining.
  EXPECT_EQ(audit_hex(audit_sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(AuditSeal, TheCommentOfAnUnlockedEntryMayChangeAndALockedOneMayNot) {
  AuditTrail t(nullptr);
  t.mAddEntry("one", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  std::vector<AuditDigest> before = audit_chain(t);
  t.mEntry(0)->mSetComment("changed later in the report");
  EXPECT_EQ(audit_chain(t), before);
  t.mAddSignature("", "Signer");
  // Taken afresh, because the signature adds an entry and locks the first one. Comparing link 0
  // alone then ties the difference to the changed comment.
  before = audit_chain(t);
  t.mEntry(0)->mSetComment("changed after the signature");
  EXPECT_NE(audit_chain(t)[0], before[0]);
}

TEST_F(AuditSeal, ARegulatedSaveIsNotedInTheSystemLog) {
  std::string path = signed_document("logged");
  // Adding two entries, signing and saving give one report between them.
  ASSERT_EQ(events.lines.size(), 1u);
  std::unique_ptr<AuditTrail> back = read_trail(path);
  const std::string& line = events.lines[0];
  EXPECT_NE(line.find(path), std::string::npos) << line;
  EXPECT_NE(line.find(" 3 entries"), std::string::npos) << line;
  // The last link depends on every entry before it, so this one digest in the log stands for the
  // whole trail. It is computed here from the trail read back from the file.
  EXPECT_NE(line.find(audit_hex(audit_chain(*back).back())), std::string::npos) << line;
  // An unregulated save is not.
  app_flags_clear(APP_CFR_MODE);
  AuditTrail plain(nullptr);
  plain.mAddEntry("e", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  // The count below stays at 1, the line left by the signed document's save.
  write_file("plain.gim", &plain);
  EXPECT_EQ(events.lines.size(), 1u);
}

TEST_F(AuditSeal, ASignedDocumentVerifiesAndIsLeftAsASample) {
  std::string path = signed_document("sample");
  std::string report;
  EXPECT_EQ(audit_verify_file(path, &report), AUDIT_VERIFY_OK) << report;
  EXPECT_NE(report.find("3 entries, sealed"), std::string::npos) << report;
  std::unique_ptr<audittest::DocImage> item = open_image(std::filesystem::path(path).filename());
  EXPECT_TRUE(item->mGetFlagWord() & WS_CFR_SIGNED);
  EXPECT_FALSE(item->mGetFlagWord() & WS_READONLY);
  EXPECT_TRUE(commands.alerts.empty());
  std::error_code ignored;
  std::string sample = gvtest::testOutputPath("audit_signed_sample.gim");
  // copy_file without options fails when its target exists, so a sample left by an earlier run
  // goes first. The copy then sets the error code anew, and the check below judges the copy alone.
  std::filesystem::remove(sample, ignored);
  std::filesystem::copy_file(path, sample, ignored);
  EXPECT_FALSE(ignored) << ignored.message();
}

TEST_F(AuditSeal, AnOlderFileWithoutASealReadsNotSealed) {
  AuditTrail t(nullptr);
  t.mAddEntry("old", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  std::string path = dir.path("old.gim");
  {
    SFB_HandlePtr h = sfb_create(path.c_str(), 20, "Audit Test File", false, false);
    audittest::put_block(h.get(), audittest::kHeaderBlock, "data");
    // Writes the trail by itself, with no seal block to go with it. The file is not marked
    // regulated either, so the missing seal counts as age and not as damage.
    ws_audit_services().mWrite(&t, h.get());
    h->mClose();
  }
  std::string report;
  EXPECT_EQ(audit_verify_file(path, &report), AUDIT_VERIFY_OK);
  EXPECT_NE(report.find("not sealed"), std::string::npos) << report;
  std::unique_ptr<AuditTrail> back = read_trail(path);
  EXPECT_EQ(back->m_sealState, AuditSealState::NotSealed);
  EXPECT_FALSE(back->m_openReadOnly);
  EXPECT_EQ(back->mEntryCount(), 1u);
}

// Without a seal: a regulated file this program wrote is broken at its
// first entry of this program, in the regulated mode any file is; a trail
// older programs wrote alone, or an unregulated file outside the regulated
// mode, is not sealed and opens as it is.
TEST_F(AuditSeal, AMissingSealIsBrokenWhereEverySaveSeals) {
  auto write_unsealed = [this](const std::string& name, AuditTrail& t, bool regulated) {
    const std::string path = dir.path(name);
    SFB_HandlePtr h = sfb_create(path.c_str(), 20, "Audit Test File", regulated, false);
    audittest::put_block(h.get(), audittest::kHeaderBlock, "data");
    ws_audit_services().mWrite(&t, h.get());
    h->mClose();
    return path;
  };
  // first_bad counts entries from 1, and 0 means that none is bad.
  struct Case {
    const char* name;
    bool regulated_file, regulated_mode, older_program_first;
    int status;
    uint32_t first_bad;
  };
  for (const Case& c : {Case{"regulated file", true, false, false, AUDIT_VERIFY_BROKEN, 1},
                        Case{"regulated mode", false, true, false, AUDIT_VERIFY_BROKEN, 1},
                        Case{"an older program's entry first", true, false, true, AUDIT_VERIFY_BROKEN, 2},
                        Case{"plain", false, false, false, AUDIT_VERIFY_OK, 0}}) {
    SCOPED_TRACE(c.name);
    AuditTrail t(nullptr);
    t.mAddEntry("first", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
    // Makes entry 1 look like another program's work. Entry 2 is then the first that should have
    // been sealed, which is why this case expects 2 and not 1.
    if (c.older_program_first) t.mEntry(0)->mSetAppVersionText("Older Gel Program 6.2 build 40");
    t.mAddEntry("second", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
    const std::string path = write_unsealed(std::string(c.name) + ".gim", t, c.regulated_file);
    // Set only after the file is written: the mode in force when the trail is read decides, not
    // the one at the save.
    if (c.regulated_mode) app_flags_set(APP_CFR_MODE);
    std::string report;
    EXPECT_EQ(audit_verify_file(path, &report), c.status) << report;
    std::unique_ptr<AuditTrail> back = read_trail(path);
    EXPECT_EQ(back->m_openReadOnly, c.status == AUDIT_VERIFY_BROKEN);
    EXPECT_EQ(back->m_firstBadEntry, c.first_bad);
    // Cleared on each pass, so that the next case starts outside the regulated mode.
    app_flags_clear(APP_CFR_MODE);
  }
  // Older programs' entries alone: nothing says a seal is missing.
  AuditTrail old(nullptr);
  old.mAddEntry("older", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  old.mEntry(0)->mSetAppVersionText("Older Gel Program 6.2 build 40");
  // Marked regulated and still expected to verify, since no entry in it comes from this program.
  const std::string path = write_unsealed("older.gim", old, true);
  std::string report;
  EXPECT_EQ(audit_verify_file(path, &report), AUDIT_VERIFY_OK) << report;
  EXPECT_NE(report.find("not sealed"), std::string::npos) << report;
}

// One way to damage a signed document, with the 1-based entry the report must name and a piece of
// the reason it must give.
struct TamperCase {
  const char* name;
  std::function<void(SFB_Handle*, std::vector<uint8_t> other_pixels)> change;
  uint32_t first_bad;
  const char* reason;
};

TEST_F(AuditSeal, TamperingIsNamedAndTheDocumentOpensReadOnly) {
  std::string other = signed_document("other");
  // Only the last case uses these bytes; the other changes ignore the argument.
  std::vector<uint8_t> other_pixels;
  {
    // Another document's image, the same size.
    std::string swapped = std::string(3000, 'q');
    other_pixels.assign(swapped.begin(), swapped.end());
  }
  const TamperCase cases[] = {
      {"a description byte flipped",
       [this](SFB_Handle* h, std::vector<uint8_t>) { edit_entry_text(h, "Crop the gel", 0, 'c'); },
       2, "differs"},
      {"the last entry cut",
       [](SFB_Handle* h, std::vector<uint8_t>) {
         AuditTrail read(nullptr), cut(nullptr);
         AuditTrailIO(h, &read).mRead();
         // Copies entries 1 and 2 of the three. Writing the test as i + 1 < count keeps an empty
         // trail from wrapping round, as count - 1 would on an unsigned zero.
         for (uint32_t i = 0; i + 1 < read.mEntryCount(); ++i) cut.mCopyEntry(*read.mEntry(i), cut.mAppendBlankEntry());
         // The seal block is left as it was, still made for three entries, so entry 3 is the first
         // one missing.
         AuditTrailIO(h, &cut).mWrite();
       },
       3, "shorter than its seal"},
      {"the trail blocks removed from a signed file",
       [](SFB_Handle* h, std::vector<uint8_t>) {
         // With the trail and its seal both gone, the file's signed state is what still shows that
         // a trail belongs here.
         h->mDeleteBlock(kAuditDictionaryBlock, 0, true);
         h->mDeleteBlock(kAuditDataBlock, kAuditGraphId, true);
         h->mDeleteBlock(kAuditDataBlock, kAuditSealId, true);
       },
       1, "signed but holds no readable audit trail"},
      {"the trail removed, its seal left",
       [](SFB_Handle* h, std::vector<uint8_t>) {
         h->mDeleteBlock(kAuditDictionaryBlock, 0, true);
         h->mDeleteBlock(kAuditDataBlock, kAuditGraphId, true);
       },
       1, "missing"},
      // A forger who knows the format: an entry edited and the seal block
      // freed, so that the trail would read as an older one's.
      {"an entry edited and its seal freed",
       [this](SFB_Handle* h, std::vector<uint8_t>) {
         // The edit is in entry 2, yet entry 1 is named: without the seal there are no links to
         // compare, so the first entry written by this program is taken as bad.
         edit_entry_text(h, "kept 10 x 10", 5, '9');
         h->mDeleteBlock(kAuditDataBlock, kAuditSealId, true);
       },
       1, "not sealed, though a version that seals wrote it"},
      {"an image block swapped in",
       [](SFB_Handle* h, std::vector<uint8_t> pixels) {
         // Every entry still matches the seal here. What no longer holds is the signature over the
         // image, so its entry, number 3, is named.
         h->mWriteRawBlock(kPixelBlock, 0, pixels.data(), uint32_t(pixels.size()), SFB_RESERVE_DISCARD);
       },
       3, "signed data changed"},
  };
  // An empty path means that the tool was not built; its checks are then left out and a note is
  // printed at the end.
  const std::string tool = gvtest::buildTool("gv_audit_verify");
  int n = 0;
  for (const TamperCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils its file, so each gets a new one, case1 to case6.
    std::string path = signed_document("case" + std::to_string(++n));
    tamper(path, [&](SFB_Handle* h) { c.change(h, other_pixels); });
    std::string report;
    EXPECT_EQ(audit_verify_file(path, &report), AUDIT_VERIFY_BROKEN) << report;
    EXPECT_NE(report.find("first bad entry " + std::to_string(c.first_bad)), std::string::npos) << report;
    EXPECT_NE(report.find(c.reason), std::string::npos) << report;
    if (!tool.empty()) {
      gvtest::ToolRun run = gvtest::runTool(tool, {path});
      EXPECT_EQ(run.status, AUDIT_VERIFY_BROKEN) << run.out << run.err;
      // The tool must print the very text the library call returns, not just agree on the status.
      EXPECT_EQ(run.out, report);
    }
    // Drops what earlier cases left, so that the alert checked below comes from this opening.
    commands.alerts.clear();
    std::unique_ptr<audittest::DocImage> item = open_image(std::filesystem::path(path).filename());
    EXPECT_TRUE(item->mGetFlagWord() & WS_READONLY);
    // Stops the test here if there is no alert, since back() on an empty list is undefined.
    ASSERT_FALSE(commands.alerts.empty());
    const wtest::Alert& alert = commands.alerts.back();
    EXPECT_EQ(alert.message, "The audit trail of this file has been tampered with.");
    EXPECT_NE(alert.detail.find(path), std::string::npos) << alert.detail;
    EXPECT_NE(alert.detail.find("first bad entry " + std::to_string(c.first_bad)), std::string::npos)
        << alert.detail;
  }
  if (tool.empty()) std::cout << "[ NOTE ] gv_audit_verify is not built here (benchmarks off)\n";
}

// A byte of an entry changed in the file itself, as an editor of bytes
// changes it: the block digests no longer match either. The alert says the
// file opens read-only, and it does.
TEST_F(AuditSeal, AFileChangedInPlaceOpensReadOnlyAsTheAlertSays) {
  const std::string path = signed_document("edited");
  std::string bytes = read_file_text(path);
  const std::size_t at = bytes.find("Crop the gel");
  ASSERT_NE(at, std::string::npos);
  // One byte is replaced by one byte, so the file keeps its length and everything else in it stays
  // where it was.
  bytes[at] = 'c';
  {
    // Binary mode keeps newline bytes as they are, and the inner scope closes the stream so that
    // the whole file is on disk before it is opened again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  commands.alerts.clear();
  std::unique_ptr<audittest::DocImage> item;
  // Block digests that no longer match must not end the opening with an exception: the user still
  // gets the document, read-only. The item is declared outside the macro so that it lives on for
  // the checks below.
  ASSERT_NO_THROW(item = open_image(std::filesystem::path(path).filename()));
  EXPECT_TRUE(item->mGetFlagWord() & WS_READONLY);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "The audit trail of this file has been tampered with.");
  EXPECT_NE(commands.alerts.back().detail.find("The file opens read-only."), std::string::npos)
      << commands.alerts.back().detail;
}

TEST_F(AuditSeal, AnUnsignedSealedFileNamesAChangedEntryToo) {
  AuditTrail t(nullptr);
  t.mAddEntry("first entry", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  t.mAddEntry("second entry", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  std::string path = write_file("unsigned.gim", &t);
  std::string report;
  EXPECT_EQ(audit_verify_file(path, &report), AUDIT_VERIFY_OK) << report;
  // The change to entry 1 alters link 1 and, through the chaining, link 2 as well. The report
  // names the earliest, so 1 is expected.
  tamper(path, [&](SFB_Handle* h) { edit_entry_text(h, "first entry", 0, 'F'); });
  EXPECT_EQ(audit_verify_file(path, &report), AUDIT_VERIFY_BROKEN) << report;
  EXPECT_NE(report.find("first bad entry 1"), std::string::npos) << report;
  std::unique_ptr<AuditTrail> back = read_trail(path);
  // Reading the trail must reach the same verdict as the verifier, with no signature in the file
  // to help.
  EXPECT_EQ(back->m_sealState, AuditSealState::Broken);
  EXPECT_TRUE(back->m_openReadOnly);
}

}  // namespace
