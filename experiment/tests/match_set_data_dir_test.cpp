/*
 * Checks how an experiment's data directory is named, how paths inside it are built, and how the
 * documents kept beside the experiment are saved and loaded. The first tests call the naming
 * functions and the step runner directly. The later ones drive a MatchSet whose companion objects
 * and storage are fakes that append a word to one shared call list, so the order of saves can be
 * compared as a list of strings. The fixture must install that list and the storage before an
 * experiment saves, and withdraw both afterwards because they are reached through globals.
 */
#include "experiment/match_set_data_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "experiment/tests/match_set_lookups_fixture.h"
#include "foundation/exceptions.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace {

// The base name is wrapped in "_" and " Data" after the text from the last dot is dropped:
// "a.b.ms" keeps "a.b", and a name without a dot is kept whole.
TEST(DataDirectory, NameCutsOnlyTheLastExtension) {
  struct Case {
    const char* file;
    const char* dir;
  } cases[] = {
      {"liver.ms", "_liver Data"},
      {"a.b.ms", "_a.b Data"},
      {"plain", "_plain Data"},
      {"kidney.hms", "_kidney Data"},
  };
  for (const Case& c : cases) EXPECT_EQ(mset_data_dir_name(c.file), c.dir) << c.file;
}

// The longest base name gives a directory name of 255 bytes, which the file
// system takes; one byte more is refused before anything is made.
TEST(DataDirectory, A249ByteBaseIsMadeAnd250AreRefused) {
  // The wrapping adds six bytes, one for "_" and five for " Data", so 249 + 6 = 255 while 250
  // would need 256. The mkdir proves that the limit is one the file system accepts.
  TempDir tmp("mset_dir_names");
  std::string longest = mset_data_dir_name(std::string(249, 'g') + ".ms");
  EXPECT_EQ(longest.size(), 255u);
  EXPECT_EQ(::mkdir(tmp.path(longest).c_str(), 0777), 0);
  try {
    mset_data_dir_name(std::string(250, 'g') + ".ms");
    FAIL() << "a base name of 250 bytes was taken";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Data directory name too long.");
  }
}

// Both slash and backslash end the directory part that is dropped from the file argument, and a
// separator is added only when the directory lacks one.
TEST(DataDirectory, FilePathsTakeTheFileNameOnlyAndRespectTheBuffer) {
  EXPECT_EQ(mset_data_file_path("/x/_liver Data", "/elsewhere/replgrps"), "/x/_liver Data/replgrps");
  EXPECT_EQ(mset_data_file_path("/x/_liver Data/", "gel.gsp"), "/x/_liver Data/gel.gsp");
  EXPECT_EQ(mset_data_file_path("/x/_d", "C:\\old\\gel.gsp"), "/x/_d/gel.gsp");
  // Long paths are not cut at 260 characters.
  std::string deep = "/" + std::string(300, 'd');
  // One slash and 300 letters, then a separator and "f": 301 + 1 + 1 = 303.
  EXPECT_EQ(mset_data_file_path(deep, "f").size(), 303u);

  char buffer[16];
  // The first path has 13 characters and fits with its terminator. The second has exactly 16, so
  // it needs 17 bytes and must throw rather than be cut or left unterminated.
  EXPECT_STREQ(mset_data_file_path(buffer, sizeof buffer, "/x/_d", "gel.gsp"), "/x/_d/gel.gsp");
  EXPECT_THROW(mset_data_file_path(buffer, sizeof buffer, "/x/_d", "longer.gsp"), CTLException);
}

TEST(CompanionSteps, RunInOrderAndTheFirstFailureEndsTheSequenceWithItsMessage) {
  std::vector<std::string> seen;
  // The save closure runs after this lambda has returned, so it copies text and result; only the
  // list is held by reference, and it outlives the steps.
  auto step = [&](bool run, const char* text, int result, const char* failure) {
    MsetCompanionStep s;
    s.run = run;
    s.progress = text;
    s.failure = failure;
    s.save = [&seen, text, result] {
      seen.push_back(std::string("save ") + text);
      return result;
    };
    return s;
  };
  // The skipped step leaves neither progress text nor save in the list. Step two returns 7, which
  // becomes the exception's code, and step three is never announced.
  std::vector<MsetCompanionStep> steps = {
      step(true, "one", 0, "first failed"),
      step(false, "skipped", 0, "never"),
      step(true, "two", 7, "Unable to save two."),
      step(true, "three", 0, "never"),
  };
  try {
    mset_run_companion_steps(steps, [&](const char* t) { seen.push_back(t); });
    FAIL();
  } catch (const CTLWorksetException& e) {
    EXPECT_STREQ(e.text(), "Unable to save two.");
    EXPECT_EQ(e.code, 7);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "save one", "two", "save two"}));
}

}  // namespace

// ---- the companion documents of an experiment ----

namespace {

// Null outside a Companions test, which turns note() into a no-op; the fakes have no other way to
// reach the fixture's list.
std::vector<std::string>* g_calls = nullptr;
void note(const std::string& what) {
  if (g_calls) g_calls->push_back(what);
}

struct FakeAnnotations : ExperimentAnnotationStore {
  bool mChanged() const override { return true; }
};
// Modified yet empty by default, the combination in which the saved file is also deleted; tests
// raise the count through the fixture's sets_.
struct FakeSets : ExperimentAnalysisSets {
  int count = 0;
  int mCount() const override { return count; }
  bool mModified() const override { return true; }
};
struct FakeConfigs : ExperimentQuantityConfigs {
  bool mChanged() const override { return true; }
};
// What the multiplex save returns; nonzero makes it fail. It outlives a test, so TearDown sets it
// back to 0.
int g_multichannelResult = 0;
struct FakeMultichannel : ExperimentMultichannel {
  bool mChanged() const override { return true; }
  int mEntryCount() const override { return 1; }
  int mSave() override;
};
struct FakeSamples : ExperimentSampleDatabase {
  bool mChanged() const override { return true; }
};

// The comma operator records the call first and then yields the result, since note() returns
// nothing.
int FakeMultichannel::mSave() { return note("multiplex"), g_multichannelResult; }

struct FakeStorage : ExperimentCompanionStorage {
  // Cleared by a test to act as an experiment whose analysis set file could not be loaded.
  bool sets_loaded = true;
  int mSaveAnnotations(MatchSet&) override { return note("annotations"), 0; }
  int mSaveAnalysisSets(MatchSet&) override { return note("analysis sets"), 0; }
  bool mAnalysisSetsLoaded(const MatchSet&) override { return sets_loaded; }
  void mDeleteAnalysisSetFile(MatchSet&) override { note("delete analysis set file"); }
  bool mHasQuanConfigs(const MatchSet&) override { return true; }
  int mSaveQuanConfigs(MatchSet&) override { return note("quantity configurations"), 0; }
  int mWriteSampleDatabase(const ExperimentSampleDatabase&, const std::string&, const std::string&) override {
    return note("sample database"), 0;
  }
};

// An experiment file item with nothing of its own to read or write.
class ExperimentFile : public WsFileItem {
 public:
  ExperimentFile(MatchSet* set, const std::string& dir, const std::string& file)
      : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0), set_(set) {
    mSetDirectory(dir);
    mSetFileName(file);
  }
  MatchSet* mGetMatchSet() const override { return set_; }

 private:
  // Not owned; the experiment must outlive the item.
  MatchSet* set_;
};

class Companions : public ExperimentTest {
 protected:
  void SetUp() override {
    ExperimentTest::SetUp();
    g_calls = &calls_;
    experiment_set_companion_storage(&storage_);
    // Detection logs are looked up in this temporary directory.
    prefs_set_string(&user_preferences().paths.log_path, logs_.root().c_str());
  }
  void TearDown() override {
    // storage_ is a member of the fixture, so the global pointer to it has to go before the
    // fixture is destroyed.
    experiment_set_companion_storage(nullptr);
    g_calls = nullptr;
    g_multichannelResult = 0;
    user_preferences().mSetDefaults();
    ExperimentTest::TearDown();
  }
  // An experiment with one member in which each companion reports a change and the log has an
  // unsaved entry, so a full save has work at each step.
  MatchSet& full() {
    MatchSet& set = make(1);
    set.m_dataDirectory = data_.root();
    set.m_annotStore = std::make_unique<FakeAnnotations>();
    auto sets = std::make_unique<FakeSets>();
    // Ownership moves to the experiment on the next line; the plain pointer stays usable only
    // while the experiment keeps these sets.
    sets_ = sets.get();
    set.m_analysisSets = std::move(sets);
    set.m_quanConfigs = std::make_unique<FakeConfigs>();
    set.m_multichannel = std::make_unique<FakeMultichannel>();
    set.m_sampleDatabase = std::make_unique<FakeSamples>();
    MatchSetGroup* g = set.mAddGroup();
    std::snprintf(g->m_name, sizeof g->m_name, "Control");
    set.mSetMemberReplGroup(1, 1);
    set.mLogAppend("Experiment saved", 0);
    return set;
  }
  std::vector<std::string> calls_;
  FakeStorage storage_;
  FakeSets* sets_ = nullptr;
  TempDir data_{"mset_companions"};
  TempDir logs_{"mset_companion_logs"};
};

TEST_F(Companions, SavedInTheirFixedOrderWithTheLogLast) {
  MatchSet& set = full();
  ExperimentFile item(&set, data_.root(), "liver.ms");
  set.m_item = &item;
  set.mSaveSubDocuments(true);
  // The item is local to the test, so the experiment must not keep pointing at it.
  set.m_item = nullptr;
  EXPECT_TRUE(path_exists(data_.path("liver.ms.glog")));
  // The replicate groups and the log are missing from this list because they bypass the fake
  // storage; their files are checked instead.
  EXPECT_EQ(calls_, (std::vector<std::string>{"annotations", "analysis sets", "delete analysis set file",
                                              "quantity configurations", "sample database", "multiplex"}));
  EXPECT_EQ(read_file_text(data_.path("replgrps")), "1     Control\r\n");
  EXPECT_FALSE(set.mLogChanged());
}

TEST_F(Companions, AFailingSaveEndsTheSequenceWithItsMessageAndCode) {
  MatchSet& set = full();
  g_multichannelResult = 5;
  try {
    set.mSaveSubDocuments(false);
    FAIL();
  } catch (const CTLWorksetException& e) {
    EXPECT_STREQ(e.text(), "Unable to save multiplex gels.");
    EXPECT_EQ(e.code, 5);
  }
  EXPECT_EQ(calls_.back(), "multiplex");
  EXPECT_TRUE(set.mLogChanged());  // the log after it was not saved
}

// An empty set list may only mean that loading failed, and deleting then would lose the user's
// file. The second half covers the other guard: loaded, but with two sets still present.
TEST_F(Companions, AnAnalysisSetFileThatFailedToLoadIsNotDeleted) {
  MatchSet& set = full();
  storage_.sets_loaded = false;
  set.mSaveSubDocuments(true);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "delete analysis set file"), 0);
  sets_->count = 2;
  storage_.sets_loaded = true;
  calls_.clear();
  set.mSaveSubDocuments(true);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "delete analysis set file"), 0);
}

TEST_F(Companions, TheLogGoesIntoTheDataDirectoryUnderTheItemsName) {
  MatchSet& set = full();
  ASSERT_EQ(set.mSaveLog(), 0);  // no item: the name is only the extension
  MatchSetLogPlace place = set.mLogPlace();
  EXPECT_EQ(place.data_directory, data_.root());
  ASSERT_EQ(place.detection_logs.size(), 1u);
  EXPECT_EQ(place.detection_logs[0], "detect.log");

  // Members without detection logs: an empty log.
  MatchSet& other = make(2);
  // A directory that does not exist, so no saved log can be found there and only detection logs
  // could supply text.
  other.m_dataDirectory = data_.path("none");
  for (int n = 1; n <= 2; ++n) other.mGetMemberGelSpots(n)->ad_log_filename.clear();
  EXPECT_EQ(other.mLoadLog(), 0);
  EXPECT_FALSE(other.mHasLogText());
  // A detection log of the first member that has one starts it.
  other.mGetMemberGelSpots(2)->ad_log_filename = "gel2";
  // The member stores the bare name "gel2"; the log is read from the preferred log directory with
  // ".adl" added.
  ASSERT_TRUE(write_file_text(logs_.path("gel2.adl"), "detected 812 spots"));
  EXPECT_EQ(other.mLoadLog(), 0);
  EXPECT_TRUE(other.mHasLogText());
}

TEST_F(Companions, TheSampleDatabaseReadFailureIsShownAndLeavesNone) {
  struct Failing : FakeStorage {
    std::unique_ptr<ExperimentSampleDatabase> mReadSampleDatabase(const std::string&, const std::string&) override {
      throw CTLException("bad samples file");
    }
  } failing;
  experiment_set_companion_storage(&failing);
  MatchSet& set = make(1);
  EXPECT_EQ(set.mLoadSampleDatabase(), -1);
  EXPECT_FALSE(set.mHasSampleDatabase());
  EXPECT_EQ(alerts_.texts, std::vector<std::string>{"Error reading sample database|bad samples file"});
  // With no database left after the failed read, saving reports -1 too.
  EXPECT_EQ(set.mSaveSampleDatabase(), -1);
  experiment_set_companion_storage(&storage_);
  EXPECT_EQ(set.mLoadSampleDatabase(), 0);
}

}  // namespace


namespace {

TEST_F(Companions, TheDataDirectoryAndTheLogFollowTheExperimentsFile) {
  MatchSet& set = full();
  ExperimentFile item(&set, data_.root(), "liver.v2.ms");
  set.m_item = &item;
  set.mSetDataDirFromItem();
  EXPECT_EQ(set.m_dataDirectory, data_.path("_liver.v2 Data"));
  EXPECT_EQ(set.mGetDataFilePath(), data_.path("_liver.v2 Data/replgrps"));
  // Setting the directory from the item only fixes the path; mkdir returning 0 shows that it did
  // not exist yet. The log keeps the item's full file name, ".ms" included, while the directory
  // name drops it.
  ASSERT_EQ(::mkdir(set.m_dataDirectory.c_str(), 0777), 0);
  ASSERT_EQ(set.mSaveLog(), 0);
  EXPECT_TRUE(path_exists(data_.path("_liver.v2 Data/liver.v2.ms.glog")));
  set.m_item = nullptr;
}

}  // namespace
