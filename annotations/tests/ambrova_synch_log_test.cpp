// The synchronisation log: its bytes for a run that sends and receives, a
// failed send, a receive without curated hits; a second run appended; the
// attributes read back in another case; a damaged log kept aside and named;
// a log that cannot be written.
#include "annotations/ambrova_synch_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "annotations/ambrova_import.h"
#include "annotations/tests/annotation_fixture.h"
#include "foundation/date_time.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "testing/file_text.h"

namespace {

// Drives one CAmbrovaSynchLog after another over the same experiment item and checks what mSave
// leaves on disk, either byte for byte or by parsing the file again. The add and write calls build
// a record in memory, and mSave puts it in the file, so a test fills the log, saves, and then
// reads log_path(). The fixture's messages_.texts collects the alerts, which the tests compare
// with the path of the log and of the copy set aside. Record dates vary from run to run, so byte
// comparisons go through bytes_without_dates.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)";
// The element called other inside spot_sets is a decoy: the expected log counts one spot set, so
// the collector has to skip children of another name.
constexpr const char* kExportDocument =
    "<experiment><gels><gel><name>liver 1</name></gel><gel><name>liver 2</name></gel></gels>"
    "<plates><plate><name>P one</name></plate></plates>"
    "<spot_sets><spot_set><name>excised</name></spot_set><other><name>not a set</name></other></spot_sets>"
    "<gel_samples><gel_sample><name>liver 1_0101</name></gel_sample></gel_samples></experiment>";

class SynchLog : public AnnotationTest {
 protected:
  void SetUp() override {
    AnnotationTest::SetUp();
    // Set after the base set-up, so that item points at the experiment the fixture has ready. Each
    // log gets the address of item and reaches the data directory through it.
    item.experiment = experiment_;
  }
  std::string log_path() const { return dir_.path(kAmbrovaSynchLogFile); }
  // The file with the dates of its records as "DATE", after checking that
  // each lies between the times given.
  std::string bytes_without_dates(tm_time from, tm_time to) const {
    std::string text = read_file_text(log_path());
    const std::string attribute = "date=\"";
    // Each pass starts its search at the value just replaced, which no longer contains the
    // attribute text, so the loop moves on to the next record and ends when none is left.
    for (std::size_t at = text.find(attribute); at != std::string::npos; at = text.find(attribute, at)) {
      at += attribute.size();
      const std::size_t end = text.find('"', at);
      const std::string date = text.substr(at, end - at);
      bool inside = false;
      // The date is compared as text with the formatted form of each time from the first to the
      // last, both included. A range with from later than to offers no candidate and fails the
      // check.
      for (tm_time t = from; t <= to; ++t) inside = inside || date == tm_format(t, TM_DATE_ISO);
      EXPECT_TRUE(inside) << date << " is not a time of the run";
      // The replacement may be shorter than the date, but at still marks the start of the value,
      // so the next search begins in the right place.
      text.replace(at, end - at, "DATE");
    }
    return text;
  }
  AmbrovaExportSummary summary() const {
    XMLDocument document;
    EXPECT_TRUE(document.mParseText(kExportDocument));
    const XMLDocNode* experiment = document.mFindChild("experiment");
    AmbrovaExportSummary s;
    s.mCollectGelNames(*experiment->mFindChild("gels"));
    s.mCollectPlateNames(*experiment->mFindChild("plates"));
    s.mCollectSpotSetNames(*experiment->mFindChild("spot_sets"));
    s.mCollectSampleNames(*experiment->mFindChild("gel_samples"));
    // Set by hand, since the parsed document describes no wells. It comes out as the wells element
    // with count 3.
    s.wellCount = 3;
    return s;
  }
  static CAmbrovaImportEvent event(int spot, const char* hit, const char* sample, const char* status, int state) {
    CAmbrovaImportEvent e(1, spot);
    e.mSetHitId(hit);
    e.mSetSampleId(sample);
    e.mSetServiceStatus(status);
    // A state of zero leaves category 0 unset, so the event then carries no state at all.
    if (state) e.mSetState(0, state);
    return e;
  }

  ExperimentItem item;
};

TEST_F(SynchLog, SendAndReceiveMakeOneRecordWrittenAfterEachStep) {
  const tm_time from = tm_now();
  CAmbrovaSynchLog synch(&item);
  // The result is not checked here; what matters is that saving a log without a record creates no
  // file.
  synch.mSave();
  EXPECT_FALSE(path_exists(log_path())) << "nothing was written before the first step";
  synch.mBeginSynch();
  synch.mWriteExportSummary(summary());
  ASSERT_TRUE(synch.mSave());
  // The import element with its empty spots is already there after the send step, before anything
  // was received. The receive step later fills this same element.
  const std::string afterSend = std::string(kDeclaration) +
                                "\n<root>\n"
                                "<synch date=\"DATE\">\n"
                                "<export>\n"
                                "<gels count=\"2\">\n"
                                "<gel name=\"liver 1\"/>\n"
                                "<gel name=\"liver 2\"/>\n"
                                "</gels>\n"
                                "<plates count=\"1\">\n"
                                "<plate name=\"P one\"/>\n"
                                "</plates>\n"
                                "<spot_sets count=\"1\">\n"
                                "<spot_set name=\"excised\"/>\n"
                                "</spot_sets>\n"
                                "<samples count=\"1\">\n"
                                "<sample name=\"liver 1_0101\"/>\n"
                                "</samples>\n"
                                "<wells count=\"3\"/>\n"
                                "</export>\n"
                                "<import>\n"
                                "<spots/>\n"
                                "</import>\n"
                                "</synch>\n"
                                "</root>\n";
  EXPECT_EQ(bytes_without_dates(from, tm_now()), afterSend);

  synch.mBeginSynch();  // the receive step: the same record
  // Called before the events are added, yet the categories come after the spots in the file: their
  // place does not depend on the order of the calls.
  synch.mWriteCategories();
  // The spot number is written with five digits, so 101 becomes 00101, while 10203 in the next
  // event fills them already.
  synch.mAddImportEvent(event(101, "H-1", "GS-1", "Identified", AMBROVA_EVENT_NEW));
  // An empty hit id still gives an attribute, with an empty value, and the markup characters in
  // the status must come out escaped.
  synch.mAddImportEvent(event(10203, "", "GS-2", "Pending & <late>", AMBROVA_EVENT_NONE));
  ASSERT_TRUE(synch.mSave());
  std::string categories = "<categories>\n";
  // Coverage, peptide count, sequence and the ion values are not taken.
  const char* selected[] = {"yes", "yes", "no", "yes", "yes", "yes", "yes", "yes",
                            "no",  "yes", "yes", "no", "yes", "no",  "no"};
  // The table above is indexed by category number and needs an entry for each of the
  // kAmbrovaDownloadCategories. Its "no" entries stand at 2, 8, 11, 13 and 14.
  for (int i = 0; i < kAmbrovaDownloadCategories; ++i)
    categories += "<category num=\"" + std::to_string(i) + "\" name=\"" + annot_ambrova_category_name(i) +
                  "\" selected=\"" + selected[i] + "\"/>\n";
  categories += "</categories>\n";
  std::string afterReceive = afterSend;
  // Only the empty spots element is swapped for the filled one and the categories. The rest of the
  // send step's text must stay as it was, which shows that the second mBeginSynch opened no second
  // record.
  afterReceive.replace(afterReceive.find("<spots/>\n"), std::string("<spots/>\n").size(),
                       "<spots>\n"
                       "<spot ssp=\"00101\" hit_id=\"H-1\" sample_id=\"GS-1\" ambrova_status=\"Identified\""
                       " status=\"New\"/>\n"
                       "<spot ssp=\"10203\" hit_id=\"\" sample_id=\"GS-2\""
                       " ambrova_status=\"Pending &amp; &lt;late&gt;\" status=\"No change\"/>\n"
                       "</spots>\n" +
                           categories);
  EXPECT_EQ(bytes_without_dates(from, tm_now()), afterReceive);

  // The next run appends its own record to the file.
  CAmbrovaSynchLog next(&item);
  // No mBeginSynch comes first: adding an error opens the record by itself, and its export element
  // stays empty.
  next.mAddImportError("Unable to reach the service.");
  ASSERT_TRUE(next.mSave());
  const std::string both = bytes_without_dates(from, tm_now());
  // The closing root tag and its newline are left out of the comparison, because the new record
  // goes in just before them. Everything ahead of that point must be unchanged.
  EXPECT_EQ(both.substr(0, afterReceive.size() - std::string("</root>\n").size()),
            afterReceive.substr(0, afterReceive.size() - std::string("</root>\n").size()));
  EXPECT_EQ(both.substr(afterReceive.size() - std::string("</root>\n").size()),
            "<synch date=\"DATE\">\n"
            "<export/>\n"
            "<import>\n"
            "<spots/>\n"
            "<error>Unable to reach the service.</error>\n"
            "</import>\n"
            "</synch>\n"
            "</root>\n");
  EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(SynchLog, FailedSendAndReceiveWithoutHits) {
  const tm_time from = tm_now();
  CAmbrovaSynchLog synch(&item);
  synch.mWriteCategories();  // nothing before the record is begun
  // This opens the record. The earlier mWriteCategories call left no trace, so the expected text
  // has no categories element, and the export holds the error without any counts.
  synch.mAddExportError(kAmbrovaUnknownExportError);
  synch.mAddImportEvent(event(105, "", "GS-9", "Pending", AMBROVA_EVENT_NONE));
  ASSERT_TRUE(synch.mSave());
  EXPECT_EQ(bytes_without_dates(from, tm_now()), std::string(kDeclaration) +
                                                     "\n<root>\n"
                                                     "<synch date=\"DATE\">\n"
                                                     "<export>\n"
                                                     "<error>Unknown export error.</error>\n"
                                                     "</export>\n"
                                                     "<import>\n"
                                                     "<spots>\n"
                                                     "<spot ssp=\"00105\" hit_id=\"\" sample_id=\"GS-9\""
                                                     " ambrova_status=\"Pending\" status=\"No change\"/>\n"
                                                     "</spots>\n"
                                                     "</import>\n"
                                                     "</synch>\n"
                                                     "</root>\n");
}

// The overall kind is the first of New, Changed, Deleted, Sample collision
// that a state holds, whichever category holds it.
TEST_F(SynchLog, EventKindsAndAttributesReadBackInAnyCase) {
  struct Case {
    std::vector<std::pair<int, int>> states;  // (category, state)
    const char* kind;
  };
  // In the third case category 3 holds a collision and category 9 a deletion; the result is
  // Deleted, because the kind's rank decides and not the lower category number. The fifth gives
  // New from category 14 over Changed from category 0.
  const Case cases[] = {
      {{}, "No change"},
      {{{14, AMBROVA_EVENT_SAME}}, "No change"},
      {{{3, AMBROVA_EVENT_COLLISION}, {9, AMBROVA_EVENT_DELETED}}, "Deleted"},
      {{{0, AMBROVA_EVENT_DELETED}, {9, AMBROVA_EVENT_CHANGED}}, "Changed"},
      {{{0, AMBROVA_EVENT_CHANGED}, {14, AMBROVA_EVENT_NEW}}, "New"},
      {{{7, AMBROVA_EVENT_COLLISION}}, "Sample collision"},
  };
  CAmbrovaSynchLog synch(&item);
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    // The numbers run from 1100, so each has four digits and reads back with one leading zero,
    // such as 01102 for the third case.
    CAmbrovaImportEvent e(2, int(1100 + n));
    e.mSetSampleId("S" + std::to_string(n));
    for (auto [category, state] : cases[n].states) e.mSetState(category, state);
    synch.mAddImportEvent(e);
  }
  ASSERT_TRUE(synch.mSave());
  XMLDocument read;
  ASSERT_TRUE(read.mReadFile(log_path()));
  std::vector<XMLDocNode*> spots;
  // The file has these names in lower case; the mixed case here checks that paths, child names and
  // attribute names are matched without regard to case.
  ASSERT_NE(read.mFindPath("ROOT/Synch/IMPORT/spots"), nullptr);
  read.mFindPath("ROOT/Synch/IMPORT/spots")->mFindChildren("SPOT", &spots);
  ASSERT_EQ(spots.size(), std::size(cases));
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    EXPECT_EQ(spots[n]->mGetAttribute("STATUS"), cases[n].kind) << n;
    EXPECT_EQ(spots[n]->mGetAttribute("Ssp"), "0" + std::to_string(1100 + n));
    EXPECT_EQ(spots[n]->mGetAttribute("Sample_ID"), "S" + std::to_string(n));
  }
  EXPECT_TRUE(read.mFindPath("root/synch")->mHasChild("EXPORT"));
  EXPECT_FALSE(read.mFindPath("root/synch/import")->mHasChild("categories"));
  // This is the name of the single state. An event that holds no state is logged as "No change"
  // instead, and a number without a name gives null.
  EXPECT_EQ(ambrova_event_kind_name(AMBROVA_EVENT_NONE), std::string("n.a."));
  EXPECT_EQ(ambrova_event_kind_name(5), nullptr);
}

// A file cut short, and a well-formed document that holds no log.
TEST_F(SynchLog, ADamagedLogIsKeptAsideAndNamed) {
  for (const char* damaged :
       {"<?xml version=\"1.0\"?>\n<root><synch date=\"2026-01-02T03:04:05Z\"><export>", "<other><synch/></other>"}) {
    // Cleared in each round, so that the count of one below covers this round's alert alone.
    messages_.texts.clear();
    ASSERT_TRUE(write_file_text(log_path(), damaged));
    CAmbrovaSynchLog synch(&item);
    synch.mAddExportError("first");
    ASSERT_TRUE(synch.mSave());
    const std::string aside = synch.mKeptAside();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(read_file_text(aside), damaged) << "the old records are where the alert says";
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], std::string(kAmbrovaLogKeptAside) + "\n" + log_path() + "\n" + aside);
    XMLDocument read;
    ASSERT_TRUE(read.mReadFile(log_path()));
    // The new file has a single root with one synch record: nothing of the damaged text is carried
    // over, not even the record that was cut short.
    ASSERT_EQ(read.mChildCount(), 1u);
    std::vector<XMLDocNode*> synchs;
    read.mFindChild("root")->mFindChildren("synch", &synchs);
    EXPECT_EQ(synchs.size(), 1u);
    EXPECT_EQ(read.mFindPath("root/synch/export/error")->text, "first");
    // The second save of the run writes the same file and keeps nothing more.
    synch.mAddImportError("second");
    ASSERT_TRUE(synch.mSave());
    EXPECT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(read_file_text(aside), damaged);
    // Removes this round's copy, so the next round does not start with it in the directory.
    std::remove(aside.c_str());
  }
}

TEST_F(SynchLog, ALogThatCannotBeWrittenSaysSoAndStaysInMemory) {
  // The data directory is a file: nothing can be made in it.
  const std::string notADirectory = dir_.write("plain", "x");
  // The log path is formed from this directory, so the alert is expected to name a file below
  // something that is not a directory.
  experiment_->m_dataDirectory = notADirectory;
  CAmbrovaSynchLog synch(&item);
  synch.mAddExportError("lost");
  EXPECT_FALSE(synch.mSave());
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], std::string(kAmbrovaLogUnwritable) + "\n" + notADirectory + "/" + kAmbrovaSynchLogFile);
  ASSERT_NE(synch.mDocument(), nullptr);
  EXPECT_EQ(synch.mDocument()->mFindPath("root/synch/export/error")->text, "lost");

  // A disk that fills while the log is written keeps the previous file.
  experiment_->m_dataDirectory = dir_.root();
  CAmbrovaSynchLog first(&item);
  first.mAddExportError("kept");
  ASSERT_TRUE(first.mSave());
  const std::string previous = read_file_text(log_path());
  first.mAddImportError("not written");
  // Makes the next replacement of a file fail once. The count is set back to zero after the save,
  // so that the later save can succeed.
  file_inject_replace_failures(1);
  EXPECT_FALSE(first.mSave());
  file_inject_replace_failures(0);
  EXPECT_EQ(messages_.texts.back(), std::string(kAmbrovaLogUnwritable) + "\n" + log_path());
  EXPECT_EQ(read_file_text(log_path()), previous);
  ASSERT_TRUE(first.mSave()) << "the next save writes what stayed in memory";
  EXPECT_NE(read_file_text(log_path()).find("not written"), std::string::npos);

  // Without an experiment there is no file to write.
  ExperimentItem none;
  // The item has no experiment and so no data directory; the alert is the bare message, without a
  // line for the path.
  CAmbrovaSynchLog orphan(&none);
  orphan.mAddImportError("x");
  EXPECT_FALSE(orphan.mSave());
  EXPECT_EQ(messages_.texts.back(), kAmbrovaLogUnwritable);
}

}  // namespace
