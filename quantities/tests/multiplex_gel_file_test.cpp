// The multiplex gel file: what a save writes (its dictionary and layouts)
// reads back the same; damaged graphs are refused whole; a failed save keeps
// the old file; an unreadable file is kept aside before it would be
// overwritten; and the experiment loads and saves its setup with its other
// companions.
#include "quantities/multiplex_gel_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_records.h"
#include "quantities/multiplex_gels.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/file_text.h"
#include "window/commands/app_flags.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace {

using qtest::member_id;

// Rewrites record sets of the graph block in a file: the patch sees each
// set's type and its bytes (without the preamble) and may change them.
template <typename Patch>
void patch_graph(const std::string& path, Patch patch) {
  uint32_t offset = 0, length = 0;
  {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    int index = h->mFindBlock(kStableDataBlock, 0);
    ASSERT_GE(index, 0);
    offset = h->m_table[std::size_t(index)].offset;
    length = h->m_table[std::size_t(index)].length;
  }
  std::vector<uint8_t> bytes = read_file_bytes(path);
  ASSERT_LE(uint64_t(offset) + length, bytes.size());
  // After the block head, sets with short preambles: type, length with the
  // preamble, old address; type 0 ends them.
  for (uint32_t at = offset + 8; at + 8 <= offset + length;) {
    uint16_t type = uint16_t(bytes[at] | bytes[at + 1] << 8);
    uint16_t size = uint16_t(bytes[at + 2] | bytes[at + 3] << 8);
    if (type == 0) break;
    ASSERT_EQ(type & 0x8000, 0) << "a long preamble";
    ASSERT_GE(size, 8);
    patch(type, &bytes[at + 8], uint32_t(size - 8));
    at += size;
  }
  ASSERT_TRUE(write_file_bytes(path, bytes));
}

void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// Everything a setup stores, as text.
std::string dump(const MultiplexGelManager& g) {
  std::string out = std::string("spot ") + (g.m_enableNormalization ? "on" : "off") + " pixel " +
                    (g.m_enablePixelNormalization ? "on" : "off") + "\n";
  for (const MultiplexMemberInfo& e : g.mEntries())
    out += std::to_string(e.m_gspId) + " [" + e.m_gelName + "] " + (e.m_pooledGel ? "standard" : "") + "\n";
  for (float r : g.mGetAverageRatios()) out += std::to_string(r) + " ";
  return out;
}

// Four entries in two gels, both switches and a ratio a member.
MultiplexGelManager sample_setup() {
  MultiplexGelManager g;
  g.mAssignToGel({member_id(1), member_id(2)}, "Gel 1 (Cy3/Cy5)");
  g.mAssignToGel({-member_id(3), member_id(4)}, "gel 2");
  g.mAssignStandards({member_id(1), member_id(4)}, nullptr);
  g.mSetNormalizationEnabled(true);
  g.mSetPixelNormalizationEnabled(true);
  g.mResetAverageRatios(5, 1.0f);
  g.mSetAverageRatio(2, 0.8125f);
  g.mSetAverageRatio(3, 1.25f);
  return g;
}

// An experiment file item with nothing of its own to read or write.
class ExperimentFile : public WsFileItem {
 public:
  ExperimentFile(const std::string& dir) : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0) {
    mSetDirectory(dir);
    mSetFileName("liver.ms");
  }
};

class MultiplexFile : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    experiment_set_multichannel_services(&services_);
  }
  void TearDown() override {
    experiment_set_multichannel_services(nullptr);
    file_inject_replace_failures(0);
    app_flags_clear(APP_CFR_MODE);
    if (set_) set_->m_item = nullptr;
    qtest::QuantityExperimentTest::TearDown();
  }
  // An experiment of four members with its item and data directory.
  MatchSet& experiment() {
    MatchSet& set = make(4, 3);
    set.m_item = &item_;
    set.m_dataDirectory = files_.root();
    return set;
  }
  std::string path() const { return files_.path("liver.gmpg"); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(files_.root())) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  MultiplexGelServices services_;
  TempDir files_{"mpg-files"};
  ExperimentFile item_{files_.root()};
};

TEST_F(MultiplexFile, RoundTrips) {
  struct Case {
    const char* what;
    bool regulated;
    int extra;
  } cases[] = {{"two gels", false, 0}, {"regulated format", true, 0}, {"300 channels", false, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.regulated) app_flags_set(APP_CFR_MODE);
    else app_flags_clear(APP_CFR_MODE);
    MultiplexGelManager g = sample_setup();
    for (int i = 0; i < c.extra; ++i) g.mAssignToGel({1000 + i}, "gel " + std::to_string(i / 3) + std::string(i % 40, 'x'));
    multiplex_write_file(g, path(), c.regulated);
    std::unique_ptr<MultiplexGelManager> read = multiplex_read_file(path());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(dump(*read), dump(g));
    EXPECT_FALSE(read->mIsModified());
    SFB_HandlePtr h = sfb_open(path().c_str(), false, false);
    EXPECT_EQ(h->mIsCFR(), c.regulated);
  }
  // A setup without ratios reads without them.
  MultiplexGelManager plain;
  plain.mAssignToGel({5}, "");
  multiplex_write_file(plain, path(), false);
  EXPECT_EQ(dump(*multiplex_read_file(path())), dump(plain));
}

TEST_F(MultiplexFile, ADictionaryOfTheStoredLayouts) {
  multiplex_write_file(sample_setup(), path(), false);
  SFB_HandlePtr h = sfb_open(path().c_str(), false, false);
  EXPECT_EQ(std::string(h->mMessage()), "GELVARA Multiplex Gel Data");
  h->mReadDictionary(kStableDictionaryBlock, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 14625);
  EXPECT_EQ(d->version, 1000);
  EXPECT_STREQ(d->name, "Multiplex Gels");
  struct Expected {
    uint16_t type;
    const char* name;
    uint32_t size;
    std::map<uint16_t, std::pair<int32_t, std::string>> fields;  // id: offset, name
  };
  const Expected expected[] = {
      {1000,
       "MultiplexGelManager",
       300,
       {{1, {8, "m_multiplexMemberInfoList"}},
        {2, {4, "m_enableNormalization"}},
        {3, {5, "m_enablePixelNormalization"}},
        {4, {24, "m_averageRatios_alloc"}},
        {5, {28, "m_averageRatios"}}}},
      {1010, "MultiplexMemberInfo", 24, {{50, {0, "m_gspId"}}, {51, {8, "m_gelName"}}, {52, {16, "m_pooledGel"}}}},
      {1011, "MultiplexMemberInfoPtr", 4, {{1, {0, "MultiplexMemberInfoPtr"}}}},
      {1012, "QuanConfigPtrSvec", 12, {{1, {0, "m_list"}}, {2, {4, "m_used"}}, {3, {8, "m_avail"}}}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    Record* r = sf_find_record(d, e.type);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, e.name);
    EXPECT_EQ(r->size, e.size);
    EXPECT_EQ(r->version, 1000);
    ASSERT_EQ(r->nfields, e.fields.size());
    for (uint16_t k = 0; k < r->nfields; ++k) {
      const Field& f = r->fields[k];
      auto it = e.fields.find(f.ID);
      ASSERT_NE(it, e.fields.end()) << "field " << f.ID;
      EXPECT_EQ(f.offset, it->second.first) << it->second.second;
      EXPECT_STREQ(f.name, it->second.second.c_str());
      EXPECT_EQ(f.count, 1u);
    }
  }
  // The kinds: the embedded list, the types pointed to and the counts.
  Record* manager = sf_find_record(d, 1000);
  EXPECT_EQ(sf_find_field(manager, 1)->type, 1012);
  EXPECT_EQ(sf_find_field(manager, 2)->type, SF_ubyte);
  EXPECT_EQ(sf_find_field(manager, 4)->type, SF_ulong);
  EXPECT_EQ(sf_find_field(manager, 5)->pointer_type, SF_float);
  EXPECT_EQ(sf_find_field(manager, 5)->alloc_used_id, 4);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1010), 50)->type, SF_slong_8);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1010), 51)->type, 130);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1011), 1)->pointer_type, 1010);
  Field* list = sf_find_field(sf_find_record(d, 1012), 1);
  EXPECT_EQ(list->pointer_type, 1011);
  EXPECT_EQ(list->alloc_used_id, 2);
  EXPECT_EQ(list->alloc_avail_id, 3);
  EXPECT_NE(sf_find_record(d, 130), nullptr);  // the built-in types follow
  h->mDropFileDictionary();
}

TEST_F(MultiplexFile, DamagedGraphsAreRefusedOrReadAsTheyHoldTogether) {
  // What a read gives: counts follow the arrays the file holds, a pointer
  // to nothing or to a record of another kind reads as none, and what does
  // not hold together is refused whole.
  auto without_entries = [] {
    MultiplexGelManager g = sample_setup();
    g.mSetContents({}, g.mGetAverageRatios());
    return dump(g);
  };
  auto without_ratios = [] {
    MultiplexGelManager g = sample_setup();
    g.mSetContents(g.mEntries(), {});
    return dump(g);
  };
  const std::string whole = dump(sample_setup()), refused = "refused";
  struct Case {
    const char* what;
    uint16_t type;
    void (*patch)(uint8_t* set);
    std::string read;
  };
  const Case cases[] = {
      {"more ratios counted than the array holds", MPG_REC_MANAGER, [](uint8_t* r) { put32(r + 24, 9); }, whole},
      {"a ratio count beyond any member", MPG_REC_MANAGER, [](uint8_t* r) { put32(r + 24, 40000); }, whole},
      {"a negative entry count", MPG_REC_MANAGER, [](uint8_t* r) { put32(r + 12, uint32_t(-1)); }, whole},
      {"entries that name nothing", MPG_REC_MANAGER, [](uint8_t* r) { put32(r + 8, 0xEEEEEE); }, without_entries()},
      {"ratios that name nothing", MPG_REC_MANAGER, [](uint8_t* r) { put32(r + 28, 0xEEEEEE); }, without_ratios()},
      {"the ratios as the entry array", MPG_REC_MANAGER, [](uint8_t* r) { std::memcpy(r + 8, r + 28, 4); },
       without_entries()},
      {"fewer entries allocated than used", MPG_REC_MANAGER, [](uint8_t* r) { put32(r + 16, 2); }, whole},
      {"one entry listed twice", MPG_REC_MEMBER_PTR, [](uint8_t* r) { std::memcpy(r + 4, r, 4); }, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    multiplex_write_file(sample_setup(), path(), false);
    bool patched = false;
    patch_graph(path(), [&](uint16_t type, uint8_t* set, uint32_t) {
      if (type != c.type || patched) return;
      c.patch(set);
      patched = true;
    });
    ASSERT_TRUE(patched);
    std::string read;
    try {
      read = dump(*multiplex_read_file(path()));
    } catch (const CTLSFileException& e) {
      EXPECT_EQ(e.code, SFB_ERR_BAD_FILE_FORMAT) << e.text();
      read = refused;
    }
    EXPECT_EQ(read, c.read);
  }
}

TEST_F(MultiplexFile, SavesKeepDatedCopiesAndAFailedOneKeepsTheOldFile) {
  MatchSet& set = experiment();
  ASSERT_EQ(set.mLoadMultiplexGels(), 0);
  MultiplexGelManager* g = multiplex_manager_of(&set);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(set.mIsMultiplex());
  // Nothing to keep and no file: none is made.
  EXPECT_EQ(g->mSave(), 0);
  EXPECT_TRUE(names().empty());
  g->mAssignToGel({member_id(1), member_id(2)}, "A");
  EXPECT_EQ(set.mSaveMultiplexGels(), 0);
  EXPECT_FALSE(set.mMultiplexModified());
  const std::vector<uint8_t> before = read_file_bytes(path());
  // A save that cannot put the new file in place leaves the old one as it
  // was, with no copy or temporary beside it.
  g->mAssignToGel({member_id(3)}, "B");
  file_inject_replace_failures(1);
  alert_answers::answer_next(0);
  EXPECT_EQ(g->mSave(), 1);
  EXPECT_TRUE(g->mIsModified());
  EXPECT_EQ(read_file_bytes(path()), before);
  EXPECT_EQ(names(), std::vector<std::string>{"liver.gmpg"});
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0].rfind("Unable to save multiplex gel configuration.\n" + path(), 0), 0u)
      << alert_answers::shown()[0];
  // Saved again: the earlier file is the dated copy; no more than ten stay.
  for (int i = 0; i < 12; ++i) {
    g->mAssignToGel({member_id(4)}, "gel " + std::to_string(i));
    ASSERT_EQ(g->mSave(), 0);
  }
  std::vector<std::string> files = names();
  EXPECT_EQ(files.size(), 11u);
  EXPECT_EQ(files.front(), "liver.gmpg");
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_EQ(files[i].rfind("liver_", 0), 0u) << files[i];
    EXPECT_TRUE(multiplex_is_gel_file(files[i])) << files[i];
  }
  EXPECT_EQ(multiplex_read_file(path())->mGetGelName(member_id(4)), "gel 11");
}

TEST_F(MultiplexFile, AnUnreadableFileIsNamedInOneMessageAndSetAside) {
  const std::string damaged = "GELVARA but no stable file\n";
  ASSERT_TRUE(write_file_text(path(), damaged));
  MatchSet& set = experiment();
  alert_answers::answer_next(0);
  EXPECT_EQ(set.mLoadMultiplexGels(), 0);
  MultiplexGelManager* g = multiplex_manager_of(&set);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->mEntryCount(), 0);
  EXPECT_FALSE(g->mIsModified());
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  const std::string& text = alert_answers::shown()[0];
  EXPECT_EQ(text.rfind("'" + path() + "' is damaged: ", 0), 0u) << text;
  EXPECT_FALSE(file_exists(path().c_str()));
  // A load into a setup that holds entries leaves them.
  ASSERT_TRUE(write_file_text(path(), damaged));
  g->mAssignToGel({member_id(1)}, "kept");
  alert_answers::answer_next(0);
  EXPECT_EQ(g->mLoad(), 1);
  EXPECT_EQ(g->mGetGelName(member_id(1)), "kept");
  EXPECT_EQ(g->mSave(), 0);
  // Beside the new file: the unreadable ones under their own names.
  std::vector<std::string> files = names();
  ASSERT_EQ(files.size(), 3u) << files[0];
  EXPECT_EQ(files[0], "liver.gmpg");
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_NE(files[i].find(".unreadable"), std::string::npos) << files[i];
    EXPECT_EQ(read_file_text(files_.path(files[i])), damaged);
    EXPECT_FALSE(multiplex_is_gel_file(files[i]));
  }
  EXPECT_EQ(multiplex_read_file(path())->mGetGelName(member_id(1)), "kept");
}

TEST_F(MultiplexFile, TheExperimentLoadsAndSavesItsSetup) {
  MatchSet& set = experiment();
  multiplex_write_file(sample_setup(), path(), false);
  ASSERT_EQ(set.mLoadMultiplexGels(), 0);
  MultiplexGelManager* g = multiplex_manager_of(&set);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->mGetExperiment(), &set);
  EXPECT_EQ(dump(*g), dump(sample_setup()));
  EXPECT_TRUE(set.mIsMultiplex());
  EXPECT_FALSE(set.mMultiplexModified());
  EXPECT_FALSE(set.mHasUnsavedCompanions());

  // Every gel taken out is saved too, so that they do not come back.
  g->mRemoveMembers({member_id(1), member_id(2), -member_id(3), member_id(4)});
  EXPECT_TRUE(set.mHasUnsavedCompanions());
  set.mSaveSubDocuments(false);
  EXPECT_FALSE(set.mMultiplexModified());
  EXPECT_EQ(multiplex_read_file(path())->mEntryCount(), 0);
  ASSERT_EQ(set.mLoadMultiplexGels(), 0);
  EXPECT_FALSE(set.mIsMultiplex());

  // The wizard's setup replaces the experiment's.
  MultiplexGelManager wizard = sample_setup();
  set.mCopyMultiplexGels(wizard);
  EXPECT_EQ(multiplex_manager_of(&set)->mGetExperiment(), &set);
  EXPECT_TRUE(set.mMultiplexModified());
  set.mSaveSubDocuments(false);
  EXPECT_EQ(dump(*multiplex_read_file(path())), dump(wizard));

  // Without the setups installed the experiment keeps none.
  experiment_set_multichannel_services(nullptr);
  EXPECT_EQ(set.mLoadMultiplexGels(), 0);
  EXPECT_EQ(set.m_multichannel, nullptr);
  EXPECT_FALSE(set.mIsMultiplex());
}

// A setup of no gels whose normalisation was switched on keeps the
// switches: a save writes them, and they are on at the next load.
TEST_F(MultiplexFile, TheEnableFlagsOfASetupWithoutGelsAreSaved) {
  struct Case {
    const char* what;
    bool spots, pixels;
  };
  const Case cases[] = {{"spot normalisation", true, false}, {"pixel normalisation", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path());
    MatchSet& set = experiment();
    ASSERT_EQ(set.mLoadMultiplexGels(), 0);
    MultiplexGelManager* g = multiplex_manager_of(&set);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mEntryCount(), 0);
    g->mSetNormalizationEnabled(c.spots);
    g->mSetPixelNormalizationEnabled(c.pixels);
    ASSERT_EQ(g->mSave(), 0);
    ASSERT_TRUE(file_exists(path().c_str()));
    const std::unique_ptr<MultiplexGelManager> read = multiplex_read_file(path());
    EXPECT_EQ(read->mIsNormalizationEnabled(), c.spots);
    EXPECT_EQ(read->mIsPixelNormalizationEnabled(), c.pixels);
  }
}

TEST(MultiplexFileNames, GelFileNames) {
  struct Case {
    const char* name;
    bool gel;
  } cases[] = {{"liver.gmpg", true}, {".gmpg", false}, {"liver.GMPG", false}, {"liver.gmpg.bak", false},
               {"a.gmpg", true},     {"gmpg", false}};
  for (const Case& c : cases) EXPECT_EQ(multiplex_is_gel_file(c.name), c.gel) << c.name;
}

}  // namespace
