// The chain heads of regulated saves read back from the system log: the
// notes as a syslog file and journalctl hold them, a forged trail resealed
// as anyone who knows the format can reseal it (its head never logged),
// with gv_audit_verify when the build has it, and journald itself under a
// private namespace where the machine allows one.
#include "security/audit_journal.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/text_encoding.h"
#include "security/tests/audit_fixture.h"
#include "testing/journald_namespace.h"
#include "testing/tool_run.h"
#include "window/services/app_services.h"

namespace {

using audittest::AuditTest;

struct EventLog : ReportServices {
  std::vector<std::string> lines;
  void mEventLogReport(const char* text) override { lines.push_back(text ? text : ""); }
};

class AuditJournal : public AuditTest {
 protected:
  void SetUp() override {
    AuditTest::SetUp();
    app_set_reports(&events);
    app_flags_set(APP_CFR_MODE);
  }
  void TearDown() override {
    app_set_reports(nullptr);
    AuditTest::TearDown();
  }

  // A regulated document of two entries saved through the workset; its
  // note is the last event.
  std::string saved_document(const std::string& name) {
    std::unique_ptr<audittest::DocImage> item = new_image(name);
    item->mAuditEntry("Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE, {"scanner A"});
    item->mAuditEntry("Crop the gel", AUDIT_FILTER_IMAGE_OPERATIONS, {"kept 10 x 10"});
    item->mSaveToFile();
    return item->mGetFullPath();
  }
  // The notes so far as lines of a syslog file (rsyslog writes the
  // message's leading line feed as "#012"), among other programs' lines.
  std::string syslog_text() const {
    std::string text = "Dec 18 07:21:59 lab-pc cron[880]: (root) CMD (run-parts /etc/cron.hourly)\n";
    for (const std::string& note : events.lines)
      text += "Dec 18 07:22:00 lab-pc Gelvara[4242]: #012" + cp1252_to_utf8(note) + "\n";
    return text + "Dec 18 07:22:01 lab-pc kernel: usb 1-1: new device\n";
  }
  // The trail edited and resealed outside the program: the chain is
  // SHA-256 without a key, so the program's own functions serve.
  void forge(const std::string& path, const std::string& from, const std::string& to) {
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    AuditTrail trail(nullptr);
    AuditTrailIO(h.get(), &trail).mRead();
    for (uint32_t i = 0; i < trail.mEntryCount(); ++i)
      if (trail.mEntry(i)->mGetDescription() == from) trail.mEntry(i)->mSetDescription(to.c_str());
    AuditTrailIO(h.get(), &trail).mWrite();
    const std::size_t notes = events.lines.size();
    audit_write_seal(&trail, h.get());
    events.lines.resize(notes);  // the forger's seal is logged nowhere
    h->mComputeChecksums();
    h->mClose();
  }
  std::vector<AuditLoggedHead> heads() const { return audit_heads_from_text(syslog_text()); }

  EventLog events;
};

}  // namespace

TEST_F(AuditJournal, NotesReadBackFromTheirLogLines) {
  AuditDigest head{};
  for (std::size_t i = 0; i < head.size(); ++i) head[i] = uint8_t(i * 7);
  const std::string hex = audit_hex(head);
  const std::string note = audit_seal_note("/lab/gels, 2024/run 1.ms", 12, head);
  EXPECT_EQ(note, "Audit trail sealed: file /lab/gels, 2024/run 1.ms, 12 entries, chain head " + hex);
  struct Case {
    std::string line;
    bool read;
    std::string document;
    uint32_t entries;
  };
  const std::vector<Case> cases = {
      {note, true, "/lab/gels, 2024/run 1.ms", 12},
      {"Dec 18 07:22:00 pc Gelvara[1]: #012" + note, true, "/lab/gels, 2024/run 1.ms", 12},
      {"\n" + note + "\n", true, "/lab/gels, 2024/run 1.ms", 12},
      {note.substr(0, note.size() - 1), false, "", 0},          // 63 digits
      {note + "0", false, "", 0},                                // 65
      {"Audit trail sealed: file /a.ms, 3 entriez, chain head " + hex, false, "", 0},
      {"Audit trail sealed: file , 3 entries, chain head " + hex, false, "", 0},
      {"Audit trail sealed: file /a.ms, 4294967296 entries, chain head " + hex, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AuditLoggedHead h;
    ASSERT_EQ(audit_parse_seal_note(c.line, &h), c.read);
    if (!c.read) continue;
    EXPECT_EQ(h.document, c.document);
    EXPECT_EQ(h.entries, c.entries);
    EXPECT_EQ(h.head, head);
  }
  // A path cannot end its note and forge another: its line feed is escaped.
  const std::string odd = audit_seal_note("/lab/a\nAudit trail sealed: file /b.ms, 1 entries, chain head " + hex, 2,
                                          head);
  EXPECT_EQ(audit_heads_from_text(odd).size(), 1u);
  EXPECT_EQ(odd.find('\n'), std::string::npos);
}

// The forged-trail reproducer: an entry edited and the seal recomputed as
// the format allows. The seal alone calls it sealed; the log, which holds
// the head the save wrote and not the forger's, calls it broken.
TEST_F(AuditJournal, AResealedForgeryIsFoundByTheHeadsTheSavesLogged) {
  const std::string path = saved_document("run1");
  ASSERT_EQ(events.lines.size(), 1u);
  std::string report;
  EXPECT_EQ(audit_verify_file(path, &report, nullptr), AUDIT_VERIFY_OK) << report;
  std::vector<AuditLoggedHead> logged = heads();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].document, audit_noted_document(path));
  EXPECT_EQ(audit_verify_file(path, &report, &logged), AUDIT_VERIFY_OK) << report;
  EXPECT_NE(report.find("2 entries, sealed, its chain head logged"), std::string::npos) << report;

  // The forgery, and a copy of it under another name that no save named.
  const std::string copy = dir.path("copy of run1.gim");
  forge(path, "Crop the gel", "Crop the gel (approved)");
  std::filesystem::copy_file(path, copy);
  EXPECT_EQ(audit_verify_file(path, &report, nullptr), AUDIT_VERIFY_OK) << "the seal alone is fooled: " << report;
  EXPECT_EQ(audit_verify_file(path, &report, &logged), AUDIT_VERIFY_BROKEN) << report;
  EXPECT_NE(report.find("first bad entry 1 (the chain head last logged for it (2 entries) is not in its chain"),
            std::string::npos)
      << report;
  EXPECT_EQ(audit_verify_file(copy, &report, &logged), AUDIT_VERIFY_BROKEN) << report;
  EXPECT_NE(report.find("first bad entry 1 (its chain head was never logged"), std::string::npos) << report;

  // A forger who also gives every entry an older program's version and
  // frees the seal: the seal's rule takes it for an older trail, the log
  // knows a save sealed it.
  const std::string unsealed = saved_document("run4");
  {
    SFB_HandlePtr h = sfb_open(unsealed.c_str(), true, false);
    AuditTrail trail(nullptr);
    AuditTrailIO(h.get(), &trail).mRead();
    for (uint32_t i = 0; i < trail.mEntryCount(); ++i) trail.mEntry(i)->mSetAppVersionText("Older Analyzer 6.0");
    AuditTrailIO(h.get(), &trail).mWrite();
    h->mDeleteBlock(kAuditDataBlock, kAuditSealId, true);
    h->mComputeChecksums();
    h->mClose();
  }
  const std::vector<AuditLoggedHead> now_logged = heads();
  std::string unsealed_report;
  EXPECT_EQ(audit_verify_file(unsealed, &unsealed_report, nullptr), AUDIT_VERIFY_OK) << unsealed_report;
  EXPECT_NE(unsealed_report.find("not sealed"), std::string::npos) << unsealed_report;
  EXPECT_EQ(audit_verify_file(unsealed, &unsealed_report, &now_logged), AUDIT_VERIFY_BROKEN) << unsealed_report;
  EXPECT_NE(unsealed_report.find("first bad entry 1 (a save logged its chain head (2 entries), yet the trail is not "
                                "sealed)"),
            std::string::npos)
      << unsealed_report;

  const std::string tool = gvtest::buildTool("gv_audit_verify");
  if (tool.empty()) GTEST_SKIP() << "gv_audit_verify is not built here (benchmarks off)";
  const std::string journal = dir.write("syslog", syslog_text());
  gvtest::ToolRun run = gvtest::runTool(tool, {"--journal=" + journal, copy});
  EXPECT_EQ(run.status, AUDIT_VERIFY_BROKEN) << run.out << run.err;
  EXPECT_EQ(run.out, report);
  run = gvtest::runTool(tool, {"--journal=" + journal, unsealed});
  EXPECT_EQ(run.status, AUDIT_VERIFY_BROKEN) << run.out << run.err;
  EXPECT_EQ(run.out, unsealed_report);
  run = gvtest::runTool(tool, {copy});
  EXPECT_EQ(run.status, AUDIT_VERIFY_OK) << run.out << run.err;
  run = gvtest::runTool(tool, {"--journal=" + dir.path("no such log"), copy});
  EXPECT_EQ(run.status, AUDIT_VERIFY_UNREADABLE);
  EXPECT_NE(run.err.find("no such log cannot be read"), std::string::npos) << run.err;
}

// Saves the program made go on verifying: a later save's head is logged,
// an earlier save's head vouches for the entries a later, unlogged seal
// kept, and an unregulated file is no business of the log's.
TEST_F(AuditJournal, LaterSavesAndUnregulatedFiles) {
  std::unique_ptr<audittest::DocImage> item = new_image("run2");
  item->mAuditEntry("Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE, {"scanner A"});
  item->mSaveToFile();
  item->mAuditEntry("Crop the gel", AUDIT_FILTER_IMAGE_OPERATIONS, {"kept 10 x 10"});
  item->mSaveToFile();
  const std::string path = item->mGetFullPath();
  ASSERT_EQ(events.lines.size(), 2u);
  std::vector<AuditLoggedHead> logged = heads();
  std::string report;
  EXPECT_EQ(audit_verify_file(path, &report, &logged), AUDIT_VERIFY_OK) << report;

  // The second save's note lost: the first vouches for the entries it had.
  logged.pop_back();
  const uint32_t vouched = logged.back().entries;
  EXPECT_EQ(audit_verify_file(path, &report, &logged), AUDIT_VERIFY_BROKEN) << report;
  EXPECT_NE(report.find("first bad entry " + std::to_string(vouched + 1) + " (its chain head was never logged: "
                        "the log vouches for its first " + std::to_string(vouched) + " entries only)"),
            std::string::npos)
      << report;

  app_flags_clear(APP_CFR_MODE);
  AuditTrail plain(nullptr);
  plain.mAddEntry("e", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  const std::string unregulated = write_file("plain.gim", &plain);
  EXPECT_EQ(audit_verify_file(unregulated, &report, &logged), AUDIT_VERIFY_OK) << report;
  EXPECT_EQ(report.find("logged"), std::string::npos) << report;
}

// journald itself: the notes sent to a namespace of its own, read back
// through sd_journal from its journal files.
TEST_F(AuditJournal, JournaldKeepsTheNotesOfAPrivateNamespace) {
  gvtest::JournaldNamespace journald;
  if (!journald.running()) GTEST_SKIP() << journald.why();
  const std::string path = saved_document("run3");
  for (const std::string& note : events.lines) ASSERT_TRUE(journald.send("\n" + cp1252_to_utf8(note), "Gelvara"));
  ASSERT_TRUE(journald.send("an unrelated message", "cron"));
  std::vector<AuditLoggedHead> logged;
  std::string why;
  ASSERT_TRUE(gvtest::JournaldNamespace::wait_until([&] {
    logged.clear();
    return audit_heads_from_source(journald.directory(), &logged, &why) && logged.size() == events.lines.size();
  })) << "journald did not keep the notes: " << why;
  std::string report;
  EXPECT_EQ(audit_verify_file(path, &report, &logged), AUDIT_VERIFY_OK) << report;
  forge(path, "Crop the gel", "Crop the gel (approved)");
  EXPECT_EQ(audit_verify_file(path, &report, &logged), AUDIT_VERIFY_BROKEN) << report;
  const std::string tool = gvtest::buildTool("gv_audit_verify");
  if (tool.empty()) return;
  gvtest::ToolRun run = gvtest::runTool(tool, {"--journal=" + journald.directory(), path});
  EXPECT_EQ(run.status, AUDIT_VERIFY_BROKEN) << run.out << run.err;
}
