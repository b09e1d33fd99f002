// The import of curated hits from testing/ident_service.py, a real service
// on the loopback address: the first run's entries and their texts ("{/}"
// joins, numbers as the service's hits give them), a second run compared
// with what the experiment holds (New, Changed, Deleted, No change), sample
// collisions and repeated sample ids, the dated copies once a run, the
// spots the service no longer returns cleared with one "Deleted" line each,
// and a failing receive (the service's error, or a fault on the wire)
// that keeps what was held. The log is read back by
// Python's xml.etree.
#include "annotations/ambrova_import.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/annotate_spot_tool.h"
#include "annotations/tests/annotation_fixture.h"
#include "detection/gel_spots_numbers.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/ident_service.h"
#include "testing/peer_server.h"
#include "testing/python_runner.h"

namespace {

// Spots in each of the two member gels that SetUp adds. The tests never look at these spots:
// results are checked by SSP number against the store, and the gels matter for the ids under which
// samples are listed.
constexpr int kMemberSpots = 5;
// Pause between two looks at the clock, 1 ms. It is short against the one second the history test
// has for both of its runs, so little of that second is lost in waiting for it to begin.
constexpr useconds_t kClockPollUs = 1000;

// What the progress panel would show.
struct Counts : AmbrovaImportProgress {
  // Appends each call instead of keeping the last one, so a test sees how often and in what order
  // progress was told: two member gels give "0/2 1/2 ".
  void mSetReceiveProgress(int index, int count) override {
    meter += std::to_string(index) + "/" + std::to_string(count) + " ";
  }
  void mAddReceived() override { ++received; }
  void mAddNew() override { ++added; }
  void mAddChanged() override { ++changed; }
  void mUpdateControls() override { ++refreshed; }
  std::string meter;
  int received = 0, added = 0, changed = 0, refreshed = 0;
};

// A test puts in what the experiment already holds with hold(), starts and enters the service with
// connect(), calls run(), and then compares the log rows with held() and the counts. The client
// stays logged in between runs. The counts and the thrown text are not reset by run(), so a test
// with several runs must clear what it wants to compare afresh.
class AmbrovaImport : public AnnotationTest {
 protected:
  // The base class goes first because the experiment it makes is used here. The two gels become
  // members 1 and 2, which is what "G1" and "G2" rely on. The history preference and the timeout
  // outlive a test, so the preference is remembered before it is switched off; a test that wants
  // the dated copies turns it on itself.
  void SetUp() override {
    AnnotationTest::SetUp();
    mAddMember(*experiment_, mGel(kMemberSpots), {});
    mAddMember(*experiment_, mGel(kMemberSpots), {});
    item.experiment = experiment_;
    keepHistory_ = user_preferences().server.ambrv_keep_history;
    user_preferences().server.ambrv_keep_history = false;
    ambrova_forget_credentials();
    ambrova_set_timeout_ms(identsvc::kTimeoutMs);
  }
  // Puts back the settings shared by the whole process, also after a test that switched the
  // history on, so that the next test does not inherit them.
  void TearDown() override {
    user_preferences().server.ambrv_keep_history = keepHistory_;
    ambrova_set_timeout_ms(0);
    AnnotationTest::TearDown();
  }

  // The service holding the samples given (JSON; "G1" and "G2" stand for
  // the ids of the member gels), logged in; args go to the service.
  bool connect(const std::string& gelSamples, const std::string& more = "",
               const std::vector<std::string>& args = {}) {
    // The extra text is placed between the sample array and the closing brace, so it must bring
    // its own leading comma, as in the call with "failing_gels". It is joined before the ids are
    // filled in, and may therefore name "G1" and "G2" too.
    std::string text = R"({"server": {"type": "Tovalin Ambrova"}, "gel_samples": )" + gelSamples + more + "}";
    for (const char* g : {"G1", "G2"}) {
      // The digit of the placeholder is the member index: 'G1' gives '1' - '0' = 1, the first gel
      // added in SetUp.
      const std::string id = std::to_string(experiment_->mGetMemberGspId(g[1] - '0'));
      const std::string quoted = std::string("\"") + g + "\"";
      // Only the two characters between the quotes are replaced, so the id remains a JSON string.
      // The search includes the quotes to leave longer texts alone, and it can start over from the
      // beginning each time because a decimal id never matches the placeholder again.
      for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted))
        text.replace(at + 1, 2, id);
    }
    const std::string seed = dir_.write("seed.json", text);
    // On a second call the new service is started before the assignment destroys the previous one.
    server_ = identsvc::start(seed, args);
    return identsvc::login(client_, *server_);
  }
  // One receive step as the progress panel runs it; the log's rows of the
  // run as Python reads them.
  std::vector<std::string> run() {
    // The synch is begun before the import writes into it and saved after the catch, so a failed
    // run also leaves a log on disk for log_rows() to read. Only a CTLException is kept as an
    // expected failure; any other exception ends the test.
    CAmbrovaSynchLog synch(&item);
    synch.mBeginSynch();
    CAmbrovaInterfaceImport import(&item);
    try {
      import.ambrova_import_results({&client_, &synch, &counts});
    } catch (const CTLException& failure) {
      // Set only on failure. A text left by an earlier run stays until the test clears it.
      thrown = failure.text();
    }
    EXPECT_TRUE(synch.mSave());
    return log_rows();
  }
  // Has a Python script print the saved log as one line per row. Of the category rows only number
  // 0 is kept, so a run that logs many categories adds a single line, kLogged, to the expected
  // lists.
  std::vector<std::string> log_rows() const {
    std::string out, why;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("annotations/tests/synch_log_rows.py"), "rows",
                   read_file_text(dir_.path(kAmbrovaSynchLogFile)), &out, &why);
    EXPECT_EQ(status, pyrun::kOk) << why;
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("category ", 0) != 0 || line.rfind("category 0|", 0) == 0) rows.push_back(line);
    return rows;
  }
  // Puts in an entry as if an earlier run had downloaded it, creating the category on first use.
  // The index is the download category's number, the same one held() prints.
  void hold(int index, int key, const char* text) {
    const char* name = annot_ambrova_category_name(index);
    CSpotAnnotCategory* c = store().mFindCategory(name);
    if (!c) c = store().mAddCategory(name, 0);
    c->mAddAnnotationForSpot(key, text);
  }
  // The downloaded entries of a spot, "index=text" in category order.
  std::string held(int key) {
    std::string out;
    for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
      const CSpotAnnotCategory* c = store().mGetAmbrovaCategory(i);
      const CSpotAnnotation* e = c ? c->mFindAnnotation(key) : nullptr;
      if (e) out += (out.empty() ? "" : " ") + std::to_string(i) + "=" + e->mGetText();
    }
    return out;
  }
  // Finds the dated copies by a prefix ending in " (". The space matters: a downloaded category is
  // named like "Accession(Ambrova)", without one, and is not matched. Names come in the store's
  // order.
  std::vector<std::string> categories_named(const std::string& prefix) {
    std::vector<std::string> names;
    for (int i = 0; i < store().mCount(); ++i) {
      const std::string name = store().mCategoryAt(i)->m_text.name;
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  ExperimentItem item;
  CAmbrovaInterface client_;
  std::unique_ptr<PeerServer> server_;
  Counts counts;
  std::string thrown;
  bool keepHistory_ = false;
};

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in; inside a
// helper they would leave only the helper and the test would go on. The check for Python precedes
// the start of the service, which needs it. It expands to two statements, so it cannot be the
// unbraced body of an if.
#define CONNECT(...)                                                                  \
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed"; \
  ASSERT_TRUE(connect(__VA_ARGS__))

// The one category row that log_rows() lets through. It is expected from runs that apply hits, and
// is absent from the run that only deletes.
constexpr const char* kLogged = "category 0|Accession(Ambrova)|yes";

// The first sample mixes a full hit, one with an empty accession and one with an unreadable
// weight, to show how the entries of several hits are joined.
TEST_F(AmbrovaImport, AFirstRunFillsTheImportedCategories) {
  CONNECT(R"json([
    {"gel": "G1", "id": "GS-1", "name": "00101 (liver 2)", "status": "Identified",
     "hits": [{"hit_id": "H-11", "accession": "P1", "description": "Serum albumin", "mw": "69.34", "pi": "5.1",
               "score": "88.5", "coverage": "33", "comment": "first", "entry": "ALBU_HUMAN",
               "taxonomy": "Homo sapiens", "norm_score": "0.9", "sequence": "MKW", "peptide_count": "7",
               "total_ion_intensity": "5", "total_ion_score": "6"},
              {"hit_id": "H-12", "hit_id_as": "element", "accession": "", "pi": "6"},
              {"hit_id": "H-13", "accession": "P3", "mw": "not a number"}]},
    {"gel": "G1", "id": "GS-2", "name": "00102(liver 2)", "status": "Pending"},
    {"gel": "G2", "id": "GS-3", "name": "00103", "status": "Identified",
     "hits": [{"hit_id": "H-31", "score": "1e400", "pi": "1e20"}]}
  ])json");
  // The text in parentheses is no part of the spot number, with or without a space before it. The
  // sample without hits still gets a row, but with an empty hit id and "No change".
  EXPECT_EQ(run(), (std::vector<std::string>{"synchs 1", "spot 00101|H-11{/}H-12{/}H-13|GS-1|Identified|New",
                                             "spot 00102||GS-2|Pending|No change",
                                             "spot 00103|H-31|GS-3|Identified|New", kLogged}));
  // Text categories leave out hits that have no value, so three hits give "P1{/}P3" with no gap
  // for H-12. Number categories keep a place for each hit: 69.34 prints as 69.3, and the missing
  // and the unreadable weight as 0.0 each. Coverage, sequence, peptide count, normalised score and
  // ion values of the hit appear in no entry.
  EXPECT_EQ(held(101),
            "0=P1{/}P3 1=first 3=Serum albumin 4=ALBU_HUMAN 5=H-11{/}H-12{/}H-13 6=69.3{/}0.0{/}0.0 "
            "9=5.10{/}6.00{/}0.00 10=88.50{/}0.00{/}0.00 12=Homo sapiens");
  EXPECT_EQ(held(102), "") << "a sample without curated hits changes nothing";
  // A number beyond the doubles reads as 0; a large one is printed whole.
  EXPECT_EQ(held(103), "5=H-31 6=0.0 9=100000000000000000000.00 10=0.00");
  // Only the imported categories are made; the links are openURL.
  std::vector<std::string> made;
  for (int i = 0; i < kAmbrovaDownloadCategories; ++i)
    if (const CSpotAnnotCategory* c = store().mGetAmbrovaCategory(i))
      made.push_back(std::to_string(i) + ":" + annot_kind_name(c->m_type));
  EXPECT_EQ(made, (std::vector<std::string>{"0:openURL", "1:text", "3:text", "4:text", "5:openURL", "6:text", "9:text",
                                            "10:text", "12:text"}));
  EXPECT_EQ(store().mGetAmbrovaCategory(5)->mFindAnnotation(101)->m_spotnum, 1) << "the master spot of SSP 101";
  // One listing a member gel, by the id of its gel spots, asked for whole.
  for (int member : {1, 2}) {
    // Member 1's listing is request 2 and member 2's is request 3; the numbers before them are
    // used up by the time the import starts.
    const std::string raw = server_->request(member + 1);
    const std::size_t from = raw.find("<command"), to = raw.find("</command>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << raw;
    EXPECT_EQ(raw.substr(from, to - from),
              R"(<command name="LIST_SAMPLES" xmlns=""><gel_user_defined_id>)" +
                  std::to_string(experiment_->mGetMemberGspId(member)) +
                  "</gel_user_defined_id><truncate_at_row>-1</truncate_at_row>");
  }
  EXPECT_EQ(counts.meter, "0/2 1/2 ");
  // The sample without hits counts as received but not as new, hence 3 against 2.
  EXPECT_EQ(counts.received, 3);
  EXPECT_EQ(counts.added, 2);
  EXPECT_EQ(counts.changed, 0);
  EXPECT_TRUE(thrown.empty()) << thrown;

  // The editor keeps its hands off what was downloaded.
  experiment_->m_item = &item;
  // Tries two link categories and a number category. The message list is emptied each round, so
  // exactly one refusal per attempt is checked, and the category is selected before the panel is
  // built.
  for (int i : {0, 5, 9}) {
    messages_.texts.clear();
    experiment_->m_selectedCategory = annot_ambrova_category_name(i);
    const std::string before = store().mGetAmbrovaCategory(i)->mFindAnnotation(101)->mGetText();
    CAnnotateSpotPanel editor(experiment_, 1, 101);
    editor.mShowDefault();
    settle();
    editor.mSetEntryText("edited");
    EXPECT_FALSE(editor.mApply(nullptr)) << i;
    EXPECT_EQ(store().mGetAmbrovaCategory(i)->mFindAnnotation(101)->mGetText(), before);
    EXPECT_EQ(messages_.texts, std::vector<std::string>{"You may not edit data from Ambrova\nIf you rename the "
                                                        "category you will be able to edit the entries."});
  }
}

// Each table line is one outcome. Spot 106 holds an accession but no hit id and is still "New".
// Spot 104 is "Deleted" because it holds a coverage, which the import does not bring, even though
// the service returns the same 40. Spot 107 is returned without hits, so it gets a "No change" row
// first and loses its entries at the end.
TEST_F(AmbrovaImport, ASecondRunComparesWithWhatIsHeld) {
  struct Spot {
    // The SSP number, which is the key of the entries.
    int key;
    std::vector<std::pair<int, const char*>> before;
    const char* row;  // the log's line; null for none
    const char* after;
    const char* rewritten;  // the entries the run wrote
  };
  // The hits' numbers print as 0.0, 0.00 and 0.00 when a hit has none.
  const Spot spots[] = {
      {101, {{0, "P1"}, {5, "H-1"}, {6, "0.0"}, {9, "0.00"}, {10, "0.00"}},
       "spot 00101|H-1|GS-1|Identified|No change", "0=P1 5=H-1 6=0.0 9=0.00 10=0.00", ""},
      {102, {{0, "P2"}, {5, "H-2"}, {6, "0.0"}, {9, "0.00"}, {10, "0.00"}},
       "spot 00102|H-2b|GS-2|Identified|Changed", "0=P2 5=H-2b 6=0.0 9=0.00 10=0.00", "0 5 6 9 10"},
      {103, {{3, "old"}, {5, "H-3"}, {6, "0.0"}, {9, "0.00"}, {10, "0.00"}},
       "spot 00103|H-3|GS-3|Identified|Changed", "3=new 5=H-3 6=0.0 9=0.00 10=0.00", "3"},
      {104, {{2, "40"}, {5, "H-4"}, {6, "0.0"}, {9, "0.00"}, {10, "0.00"}},
       "spot 00104|H-4|GS-4|Identified|Deleted", "5=H-4 6=0.0 9=0.00 10=0.00", ""},
      {106, {{0, "old"}}, "spot 00106|H-6|GS-6|Identified|New", "0=P6 5=H-6 6=0.0 9=0.00 10=0.00", "0 5 6 9 10"},
      {107, {{5, "H-7"}, {12, "Mus musculus"}}, "spot 00107||GS-7|Pending|No change", "", ""},
      {105, {{0, "P5"}, {5, "H-5"}}, nullptr, "", ""},
  };
  for (const Spot& s : spots)
    for (auto [index, text] : s.before) hold(index, s.key, text);
  // As saved: only what the run writes is marked.
  for (int i = 0; i < store().mCount(); ++i) store().mCategoryAt(i)->mClearFlags(kAnnotUnsavedBits);
  CONNECT(R"json([
    {"gel": "G1", "id": "GS-1", "name": "00101", "status": "Identified", "hits": [{"hit_id": "H-1", "accession": "P1"}]},
    {"gel": "G1", "id": "GS-2", "name": "00102", "status": "Identified", "hits": [{"hit_id": "H-2b", "accession": "P2"}]},
    {"gel": "G1", "id": "GS-3", "name": "00103", "status": "Identified", "hits": [{"hit_id": "H-3", "description": "new"}]},
    {"gel": "G1", "id": "GS-4", "name": "00104", "status": "Identified", "hits": [{"hit_id": "H-4", "coverage": "40"}]},
    {"gel": "G2", "id": "GS-6", "name": "00106", "status": "Identified", "hits": [{"hit_id": "H-6", "accession": "P6"}]},
    {"gel": "G2", "id": "GS-7", "name": "00107", "status": "Pending", "hits": []}
  ])json");
  // Rows come in the order in which the service lists the samples, which the table follows; the
  // rows for cleared spots come after all of them, by ascending key.
  std::vector<std::string> want = {"synchs 1"};
  for (const Spot& s : spots)
    if (s.row) want.push_back(s.row);
  want.push_back("spot 00105|H-5|||Deleted");  // not returned
  want.push_back("spot 00107|H-7|||Deleted");  // returned without hits
  want.push_back(kLogged);
  EXPECT_EQ(run(), want);
  for (const Spot& s : spots) {
    EXPECT_EQ(held(s.key), s.after) << s.key;
    // Collects the categories whose entry carries an unsaved mark. As the marks were cleared
    // before the run, those found now come from the run: spot 103 has only its description
    // rewritten, and spot 104, which merely lost an entry, has none.
    std::string written;
    for (int i = 0; i < kAmbrovaDownloadCategories; ++i) {
      const CSpotAnnotCategory* c = store().mGetAmbrovaCategory(i);
      const CSpotAnnotation* e = c ? c->mFindAnnotation(s.key) : nullptr;
      if (e && (e->m_flags & kAnnotUnsavedBits)) written += (written.empty() ? "" : " ") + std::to_string(i);
    }
    EXPECT_EQ(written, s.rewritten) << s.key << ": a new hit id rewrites every entry";
  }
  // Six samples came back. Spot 106 is the new one, 102 and 103 are the changed ones; the
  // "Deleted" row of spot 104 goes into neither count.
  EXPECT_EQ(counts.received, 6);
  EXPECT_EQ(counts.added, 1);
  EXPECT_EQ(counts.changed, 2);
  EXPECT_TRUE(categories_named("HitId (").empty()) << "no copies without the preference";
}

// "00101x" reads as 101 just like "00101 (a)", so the second sample collides with the first. A
// name without a number goes under kSspUnreadable. GS-1 comes again from the other gel, which
// shows that sample ids are compared across gels.
TEST_F(AmbrovaImport, CollisionsRepeatedSamplesAndNamesWithoutANumber) {
  CONNECT(R"json([
    {"gel": "G1", "id": "GS-1", "name": "00101 (a)", "status": "Identified", "hits": [{"hit_id": "H-1"}]},
    {"gel": "G1", "id": "GS-2", "name": "00101x", "status": "Identified", "hits": [{"hit_id": "H-X"}]},
    {"gel": "G1", "id": "GS-4", "name": "spot", "status": "Identified", "hits": [{"hit_id": "H-9"}]},
    {"gel": "G2", "id": "GS-1", "name": "00102", "status": "Identified", "hits": [{"hit_id": "H-2"}]}
  ])json");
  const std::string unnumbered = ssp_format(kSspUnreadable);
  EXPECT_EQ(run(), (std::vector<std::string>{"synchs 1", "spot 00101|H-1|GS-1|Identified|New",
                                             "spot 00101||GS-2|Identified|Sample collision",
                                             "spot " + unnumbered + "|H-9|GS-4|Identified|New", kLogged}));
  EXPECT_EQ(held(101), "5=H-1 6=0.0 9=0.00 10=0.00") << "the collision changes nothing";
  EXPECT_EQ(held(102), "") << "the repeated sample id is skipped";
  const CSpotAnnotation* stray = store().mGetAmbrovaCategory(5)->mFindAnnotation(kSspUnreadable);
  ASSERT_NE(stray, nullptr);
  EXPECT_EQ(stray->m_spotnum, -1) << "no master spot carries the key";
  // Three of the four samples: the collision is received but not new, while the repeated id is
  // neither counted nor logged.
  EXPECT_EQ(counts.received, 3);
  EXPECT_EQ(counts.added, 2);
}

TEST_F(AmbrovaImport, HistoryIsCopiedOnceARunBeforeAnyChange) {
  user_preferences().server.ambrv_keep_history = true;
  hold(5, 101, "H-1");
  hold(3, 101, "old one");
  hold(5, 102, "H-2");
  hold(3, 102, "old two");
  hold(5, 103, "H-3");  // not returned: deleted after the copies
  CONNECT(R"json([
    {"gel": "G1", "id": "GS-1", "name": "00101", "status": "Identified", "hits": [{"hit_id": "H-1", "description": "one"}]},
    {"gel": "G1", "id": "GS-2", "name": "00102", "status": "Identified", "hits": [{"hit_id": "H-2", "description": "two"}]}
  ])json");
  // Both runs within one second: the second finds its copies made.
  for (const tm_time start = tm_now(); tm_now() == start;) usleep(kClockPollUs);
  // Taken right after the clock has moved on, so the first run has nearly the whole second to give
  // its copies this name.
  const std::string second = tm_format_now(TM_DATE_COMPACT);
  run();
  // Held only between the runs. The later check that the copy lacks spot 104 shows that the second
  // run did not fill the existing copy again.
  hold(5, 104, "H-4");
  run();
  // If the clock moved on during the runs, a second set of copies is legitimate, and the checks
  // for a single copy are waived.
  const bool sameSecond = second == tm_format_now(TM_DATE_COMPACT);

  const std::vector<std::string> hitIds = categories_named("HitId (");
  ASSERT_FALSE(hitIds.empty());
  EXPECT_EQ(hitIds[0], "HitId (" + second + ")");
  EXPECT_TRUE(!sameSecond || hitIds.size() == 1u) << hitIds.size() << " copies in one second";
  const std::vector<std::string> descriptions = categories_named("Description (");
  ASSERT_FALSE(descriptions.empty());
  EXPECT_TRUE(!sameSecond || descriptions.size() == 1u) << descriptions.size();
  // The copies hold what was there before the first run changed anything.
  const CSpotAnnotCategory* copy = store().mFindCategory(hitIds[0].c_str());
  const CSpotAnnotCategory* text = store().mFindCategory(descriptions[0].c_str());
  ASSERT_TRUE(copy && text);
  // Spots 101, 102 and 103. The last was deleted by the same run, so finding it here proves that
  // the copy was made before the deletions.
  EXPECT_EQ(copy->mCount(), 3);
  EXPECT_NE(copy->mFindAnnotation(103), nullptr);
  EXPECT_EQ(copy->mFindAnnotation(104), nullptr);
  EXPECT_EQ(text->mFindAnnotation(101)->mGetText(), "old one");
  EXPECT_EQ(text->mFindAnnotation(102)->mGetText(), "old two");
  EXPECT_FALSE(annot_is_from_ambrova(copy->m_text.name)) << "the copies are ordinary, editable categories";
  // The downloaded hit ids are of kind openURL; their copy is plain text.
  EXPECT_EQ(copy->m_type, ANNOT_KIND_TEXT);
  experiment_->m_item = &item;
  experiment_->m_selectedCategory = copy->m_text.name;
  CAnnotateSpotPanel editor(experiment_, 1, 101);
  editor.mShowDefault();
  settle();
  editor.mSetEntryText("edited");
  EXPECT_TRUE(editor.mApply(nullptr));
  EXPECT_EQ(copy->mFindAnnotation(101)->mGetText(), "edited");
  // Editing the copy has not touched the downloaded entry, which shows what the service last
  // returned.
  EXPECT_EQ(held(101), "3=one 5=H-1 6=0.0 9=0.00 10=0.00");
  EXPECT_EQ(held(103), "");
}

// The only sample belongs to a gel id that is no member's, so both listings come back empty
// without an error. That counts as a complete answer, and everything held is cleared.
TEST_F(AmbrovaImport, GelsTheServiceDoesNotKnowClearEveryDownloadedEntry) {
  user_preferences().server.ambrv_keep_history = true;
  // The keys are held out of order on purpose, as the expected rows are sorted.
  for (int key : {117, 104, 110}) {
    hold(5, key, ("H-" + std::to_string(key)).c_str());
    hold(0, key, "P");
    hold(2, key, "12");
  }
  // A spot can be cleared without ever having had a hit id; its row then has an empty one.
  hold(1, 111, "a comment without hit id");
  CONNECT(R"json([{"gel": "9999", "id": "GS-1", "name": "00101", "status": "Identified", "hits": [{"hit_id": "H"}]}])json");
  EXPECT_EQ(run(), (std::vector<std::string>{"synchs 1", "spot 00104|H-104|||Deleted", "spot 00110|H-110|||Deleted",
                                             "spot 00111||||Deleted", "spot 00117|H-117|||Deleted"}));
  for (int key : {104, 110, 111, 117}) EXPECT_EQ(held(key), "") << key;
  EXPECT_EQ(counts.received, 0);
  const std::vector<std::string> copies = categories_named("Accession (");
  ASSERT_EQ(copies.size(), 1u) << "the copies keep what the deletions take";
  EXPECT_EQ(store().mFindCategory(copies[0].c_str())->mCount(), 3);
}

// Gel G1 answers and is applied before G2 fails. Spot 110 is in neither answer and would be
// deleted by a complete run; it must survive, because an incomplete answer cannot tell which spots
// are gone.
TEST_F(AmbrovaImport, AFailingReceiveKeepsWhatWasHeldAndLogsTheError) {
  hold(5, 110, "H-10");
  CONNECT(R"json([{"gel": "G1", "id": "GS-1", "name": "00101", "status": "Identified", "hits": [{"hit_id": "H-1"}]}])json",
          R"(, "failing_gels": ["G2"])");
  const std::vector<std::string> rows = run();
  ASSERT_FALSE(thrown.empty());
  EXPECT_EQ(rows, (std::vector<std::string>{"synchs 1", "spot 00101|H-1|GS-1|Identified|New", kLogged,
                                            "import-error " + thrown}));
  EXPECT_EQ(held(101), "5=H-1 6=0.0 9=0.00 10=0.00") << "what was applied stays";
  EXPECT_EQ(held(110), "5=H-10") << "no deletion after a failure";

  // An item without an experiment is refused by the constructor, before anything is received.
  ExperimentItem none;
  EXPECT_THROW(CAmbrovaInterfaceImport{&none}, CTLException);
}

// Faults on the wire while the second gel's samples are listed (the first
// gel's answered and applied): what was applied stays, nothing is deleted,
// and the log has the client's error. A service gone after the login
// refuses the first listing already.
TEST_F(AmbrovaImport, AWireFaultWhileReceivingKeepsWhatWasApplied) {
  // Checked once here, as the loop calls connect() directly with different arguments for each
  // case.
  if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Case {
    const char* fault;
    const char* applied;  // spot 101's entries after the run
  };
  hold(5, 110, "H-10");
  // "refused" is not a fault the service is asked for: the test stops the service instead, so not
  // even the first gel is applied. The other three skip one listing and strike the second.
  const Case cases[] = {{"refused", ""},
                        {"silence", "5=H-1 6=0.0 9=0.00 10=0.00"},
                        {"shortbody", "5=H-1 6=0.0 9=0.00 10=0.00"},
                        {"malformed", "5=H-1 6=0.0 9=0.00 10=0.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const bool refused = std::string(c.fault) == "refused";
    // Removes the previous case's log, so that the last row read can only come from this run.
    std::remove(dir_.path(kAmbrovaSynchLogFile).c_str());
    // Each case starts from the held entry alone.
    for (int i = 0; i < kAmbrovaDownloadCategories; ++i)
      if (CSpotAnnotCategory* category = store().mGetAmbrovaCategory(i)) category->mDeleteAnnotation(101);
    // Without this, a case that failed to throw would pass on the text of the one before.
    thrown.clear();
    ASSERT_TRUE(connect(R"json([
      {"gel": "G1", "id": "GS-1", "name": "00101", "status": "Identified", "hits": [{"hit_id": "H-1"}]},
      {"gel": "G2", "id": "GS-2", "name": "00102", "status": "Identified", "hits": [{"hit_id": "H-2"}]}
    ])json",
                        "",
                        refused ? std::vector<std::string>{}
                                : std::vector<std::string>{"--fault", c.fault, "--fault-on", "LIST_SAMPLES",
                                                           "--fault-skip", "1"}));
    // Must come after connect(), as the login itself needs a running service.
    if (refused) server_.reset();
    const std::vector<std::string> rows = run();
    ASSERT_FALSE(thrown.empty());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "import-error " + thrown);
    EXPECT_EQ(held(101), c.applied) << "what was applied stays";
    EXPECT_EQ(held(102), "");
    EXPECT_EQ(held(110), "5=H-10") << "no deletion after a failure";
    // The next case logs in to another service and must not start with what was remembered for
    // this one.
    ambrova_forget_credentials();
  }
}

}  // namespace
