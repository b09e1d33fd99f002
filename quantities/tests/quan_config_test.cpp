// Graph configurations: the defaults an experiment gets, member colours and
// validity; the ".gsqc" file (its dictionary, round trips, damaged graphs
// refused whole, dated copies, a failed save keeping the old file, an
// unreadable file kept aside); the experiment loading and saving it with
// its companions; and the quantity source taking its operands from the
// active configuration.
#include "quantities/quan_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_records.h"
#include "quantities/quan_config_file.h"
#include "quantities/quantities_install.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_source.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/file_text.h"
#include "testing/stable_graph.h"
#include "testing/stored_dictionary.h"

namespace {

using qtest::member_id;

// Drives graph configurations from defaults to stored files and back, mostly through a four-member
// experiment built on a temporary directory. fill_sample gives a known pair of configurations, and
// quan_config_dump turns a manager into text, so reads, reloads and held state are compared as
// strings. Damage is made by writing a good file and overwriting bytes of its stored records at
// fixed offsets, which is the work of put32. Alerts are answered from a queue: the tests queue an
// answer before the call that raises one, then compare the text shown.
void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// Two configurations, the second with operands, every field off its
// default.
void fill_sample(SpotQuanConfigManager& m) {
  SpotQuanConfig gels(0);
  gels.m_name = "Liver gels";
  gels.m_desc = "every gel\nby attribute";
  gels.m_colorBase = SQC_COLOR_BY_ATTRIBUTE;
  gels.m_colorize = 1;
  // The value needs more than 32 bits, so storing or copying it through a 4-byte field would
  // change it and fail the comparisons.
  gels.m_colorAttributeId = 0x123456789abcull;
  gels.m_saturMethod = 2;
  gels.m_unmatMethod = 0;
  gels.m_normalize = 1;
  m.mAddCopy(gels);
  SpotQuanConfig groups(1);
  groups.m_name = "Treated groups";
  groups.m_displayMode = SQC_DISPLAY_SELECTED;
  groups.m_avgBase = SQC_AVG_BASE_GROUPS;
  QuanConfigOperand a(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(2));
  a.mSetName("treated");
  a.m_color = ColorSpec{{7, 0x10, 0x20, 0x30}};
  groups.mAddOperand(a);
  // A negative id with no name or colour set: it checks that the 8-byte id keeps its sign and that
  // an operand left at its defaults survives storage.
  QuanConfigOperand b(SpotQuanTypes::SQ_OPERAND_CLASSES, -5);
  groups.mAddOperand(b);
  m.mAddCopy(groups);
  // mAddCopy appends, so index 1 is "Treated groups" only when the manager started empty. On a
  // manager that already holds the default "All Gels", the sample lands at 1 and 2 and the active
  // index names "Liver gels". Callers that need just the pair must clear the list first.
  m.m_activeCfgNum = 1;
}

class QuanConfigs : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    // The service keeps a pointer to a member of this fixture, so TearDown has to take it out
    // again before the fixture is destroyed.
    experiment_set_companion_storage(&storage_);
  }
  void TearDown() override {
    experiment_set_companion_storage(nullptr);
    // The injected failure count outlives a test; resetting it stops an unused failure from
    // breaking a save in a later one.
    file_inject_replace_failures(0);
    // item_ is destroyed with this class, before the base class that holds set_, so the experiment
    // must let go of it first. Tests that build no experiment have no set_ to detach.
    if (set_) set_->m_item = nullptr;
    qtest::QuantityExperimentTest::TearDown();
  }
  // An experiment of four members with its item and data directory;
  // members 1 and 2 in group 1, member 3 in group 2 when grouped.
  MatchSet& experiment(bool grouped) {
    MatchSet& set = make(4, 3);
    set.m_item = &item_;
    // Using the temporary directory here makes the file written by mSave the same one that path()
    // names.
    set.m_dataDirectory = files_.root();
    if (grouped) {
      std::strcpy(set.mAddGroup()->m_name, "control");
      std::strcpy(set.mAddGroup()->m_name, "treated");
      // Group numbers count from 1 in the order the groups were added, so 1 is "control" and 2 is
      // "treated". Member 4 is left in no group, which the expectations of a default colour depend
      // on.
      set.mSetMemberReplGroup(1, 1);
      set.mSetMemberReplGroup(2, 1);
      set.mSetMemberReplGroup(3, 2);
    }
    return set;
  }
  std::string path() const { return files_.path("liver.gsqc"); }
  std::vector<std::string> names() const { return qtest::entry_names(files_.root()); }
  // Builds its own manager without an experiment, so the reference text cannot be affected by what
  // a test did to the manager under test.
  std::string sample_dump() {
    SpotQuanConfigManager m(nullptr);
    fill_sample(m);
    return quan_config_dump(m);
  }

  // Must stay declared before item_, whose initializer calls files_.root(); members are
  // initialized in the order of declaration.
  TempDir files_{"gsqc-files"};
  qtest::ExperimentFileItem item_{files_.root()};
  // The companion files as the program saves and opens them.
  SampleCompanionStorage storage_{&experiment_companion_storage()};
};

// Folds the colouring switch into the name, so one comparison covers order, names and m_colorize:
// a coloured "All Gels" gives "All Gels coloured".
std::vector<std::string> config_names(const SpotQuanConfigManager& m) {
  std::vector<std::string> out;
  for (const auto& c : m.m_configList) out.push_back(c->m_name + (c->m_colorize ? " coloured" : ""));
  return out;
}

TEST_F(QuanConfigs, DefaultsFollowTheExperiment) {
  MatchSet& plain = experiment(false);
  // Has to be asked before quan_config_manager, because that call makes the defaults and the same
  // question is answered with yes afterwards. A null placement gets the answer without an alert.
  EXPECT_FALSE(quan_has_configs(plain, nullptr));
  SpotQuanConfigManager* m = quan_config_manager(plain);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(config_names(*m), std::vector<std::string>{"All Gels"});
  EXPECT_TRUE(quan_has_configs(plain, nullptr));
  // Defaults do not count as a change, so merely looking at the configurations of an experiment
  // leaves nothing to save.
  EXPECT_FALSE(quan_configs_changed(plain));
  EXPECT_EQ(quan_active_config(plain), m->mGetAt(0));
  EXPECT_EQ(quan_config_manager(plain), m);  // made once

  MatchSet& grouped = experiment(true);
  m = quan_config_manager(grouped);
  ASSERT_NE(m, nullptr);
  // Replicate groups do two things to the defaults: they turn colouring on and add a configuration
  // averaged over the groups.
  EXPECT_EQ(config_names(*m), (std::vector<std::string>{"All Gels coloured", "All Replicate Groups coloured"}));
  EXPECT_EQ(m->mGetAt(1)->m_avgMode, SQ_AVERAGE_OPERANDS);
  EXPECT_EQ(m->mGetAt(1)->m_avgBase, SQC_AVG_BASE_GROUPS);

  // An experiment of experiments gets only "All Gels".
  MatchSet& higher = experiment(true);
  // Set before the first quan_config_manager call, since the defaults are made once, at that call,
  // from the state the experiment has then.
  higher.m_treelevel = 2;
  m = quan_config_manager(higher);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(config_names(*m), std::vector<std::string>{"All Gels coloured"});

  // An active index beyond the list gives no configuration; an experiment
  // without configurations says so when asked with a placement.
  m->m_activeCfgNum = 1;
  // The list holds one entry, so index 1 is the first one past its end. The answer is null, not a
  // fallback to entry 0.
  EXPECT_EQ(quan_active_config(higher), nullptr);
  m->m_configList.clear();
  alert_answers::answer_next(0);
  PlacementDesc placement;
  placement.mClear();
  EXPECT_FALSE(quan_has_configs(higher, &placement));
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"This Experiment has no Graph Configurations."});
}

TEST_F(QuanConfigs, SampleClassesGiveAClassConfigurationAndOperands) {
  MatchSet& set = experiment(false);
  auto companion = std::make_unique<ExperimentSamples>();
  SampleDatabase& db = companion->mDatabase();
  SampleAttribute* tissue = db.mCreateAttribute("Tissue");
  for (const char* name : {"S1", "S2"}) {
    AnalysisSample* s = db.mCreateSample(name);
    // The digit in the name picks the value, "S1" liver and "S2" kidney, so the two samples differ
    // in the attribute.
    s->mSetAttributeValueText("Tissue", name[1] == '1' ? "liver" : "kidney");
    s->mAddAttributeId(tissue->m_ID);
  }
  // db refers into the object behind companion. Moving the unique_ptr changes the owner and not
  // the object, so db can still be used below. The database must be in place before the defaults
  // are made, or there would be no "All Classes".
  set.mSetSampleDatabase(std::move(companion));
  SpotQuanConfigManager* m = quan_config_manager(set);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(config_names(*m), (std::vector<std::string>{"All Gels", "All Classes"}));
  EXPECT_EQ(m->mGetAt(1)->m_avgBase, SQC_AVG_BASE_CLASSES);

  // One operand a class with samples, in database order, coloured by its
  // place when colouring is on.
  SpotQuanSource source(&set);
  // A copy, so that switching colouring on does not alter the manager's own configuration.
  SpotQuanConfig classes = *m->mGetAt(1);
  classes.m_colorize = 1;
  source.mApplyConfig(classes);
  ASSERT_EQ(source.mGetOperands().size(), db.m_classList->size());
  // Equal sizes would also hold for an empty class list, and the loop below would then check
  // nothing.
  ASSERT_GE(source.mGetOperands().size(), 1u);
  for (std::size_t i = 0; i < source.mGetOperands().size(); ++i) {
    const SpotQuanOperand& o = source.mGetOperands()[i];
    EXPECT_EQ(o.m_kind, SpotQuanTypes::SQ_OPERAND_CLASSES);
    EXPECT_EQ(uint64_t(o.m_id), (*db.m_classList)[uint32_t(i)]->m_ID);
    // Classes are coloured by their position counted from 0, unlike replicate groups, where group
    // 1 takes series colour 1.
    EXPECT_EQ(o.m_color, ColorSpec::mFromTag(spot_quan_series_color(int(i))));
  }
}

TEST_F(QuanConfigs, CopiesAreDeepAndRemovalDestroys) {
  SpotQuanConfigManager m(nullptr);
  fill_sample(m);
  SpotQuanConfig copy = *m.mGetAt(1);
  ASSERT_EQ(copy.mGetOperandCount(), 2u);
  // Distinct addresses show that the copy owns its operands, so changing or destroying one
  // configuration cannot reach into the other.
  EXPECT_NE(copy.mGetOperand(0), m.mGetAt(1)->mGetOperand(0));
  EXPECT_EQ(copy.mGetOperand(0)->mGetName(), "treated");
  EXPECT_EQ(copy.mGetOperand(2), nullptr);
  EXPECT_TRUE(copy.mHasOperandId(-5));
  EXPECT_FALSE(copy.mHasOperandId(5));
  // Assignment replaces the operand list instead of adding to it: the copy held two operands and
  // takes over a configuration with none.
  copy = *m.mGetAt(0);
  EXPECT_EQ(copy.mGetOperandCount(), 0u);
  EXPECT_EQ(copy.m_colorAttributeId, 0x123456789abcull);
  // The result is the index of the new entry: the manager held entries 0 and 1, so the copy
  // becomes 2.
  EXPECT_EQ(m.mAddCopy(copy), 2u);
  m.mRemove(m.mGetAt(0));
  // copy has the same content as the entry added from it, so the unchanged count shows that
  // removal goes by address and not by equal values.
  m.mRemove(&copy);  // not in the list: nothing happens
  EXPECT_EQ(m.mCount(), 2u);
  EXPECT_EQ(m.mGetAt(0)->m_name, "Treated groups");
}

TEST_F(QuanConfigs, MemberColoursAndValidity) {
  MatchSet& set = experiment(true);
  struct Case {
    const char* what;
    int32_t avgMode, avgBase, display, colorBase;
    uint8_t colorize;
    bool withGroupTwo;  // the operand list holds group 2
    std::vector<int> colours;  // members 1..4
  };
  const int c1 = spot_quan_series_color(1), c2 = spot_quan_series_color(2), none = kSqDefaultColorTag;
  // The rows give averaging mode, averaging base, display mode, colour base and the colouring
  // switch. Per gel or averaged, a member takes its group's colour, and member 4 has no group.
  // With display mode 2 only groups in the operand list give a colour: holding group 2, members 1
  // and 2 lose c1 while member 3 keeps c2. Classes and attribute values give none here, as the
  // experiment has no sample database.
  const Case cases[] = {
      {"colouring off", 0, 1, 0, 0, 0, false, {none, none, none, none}},
      {"per gel by group", 0, 1, 0, 0, 1, false, {c1, c1, c2, none}},
      {"averaged groups", 1, 1, 0, 0, 1, false, {c1, c1, c2, none}},
      {"averaged groups, group 2 chosen", 1, 1, 2, 0, 1, true, {none, none, c2, none}},
      {"averaged classes", 1, 2, 0, 0, 1, false, {none, none, none, none}},
      {"by attribute without a database value", 0, 1, 0, 1, 1, false, {none, none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpotQuanConfig config(c.avgMode);
    config.m_avgBase = c.avgBase;
    config.m_displayMode = c.display;
    config.m_colorBase = c.colorBase;
    config.m_colorize = c.colorize;
    config.m_colorAttributeId = 77;
    if (c.withGroupTwo) config.mAddOperand(QuanConfigOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES,
                                                             spot_quan_replicate_group_id(2)));
    std::vector<int> got;
    // Members are numbered from 1, so got[0] belongs to member 1.
    for (int m = 1; m <= 4; ++m) got.push_back(config.mGetMemberColor(set, m));
    EXPECT_EQ(got, c.colours);
  }

  // The experiment's gels take the active configuration's colours.
  SpotQuanConfigManager* m = quan_config_manager(set);
  ASSERT_NE(m, nullptr);
  // The active configuration is still the default "All Gels", coloured by group, so member 3 in
  // group 2 gets c2 and ungrouped member 4 gets the default background.
  set.mApplyMemberColours();
  EXPECT_EQ(set.mGetMember(3)->m_backgroundTag, c2);
  EXPECT_EQ(set.mGetMember(4)->m_backgroundTag, kMsetDefaultBackgroundTag);

  struct Validity {
    const char* what;
    int32_t display;
    bool operand;
    uint8_t colorize;
    int32_t colorBase;
    uint64_t attribute;
    const char* alert;  // null: valid
  };
  // The selection is judged before the colours, so a configuration failing both gives one alert
  // with the first reason. A missing attribute matters only while colouring is on, which is why
  // the uncoloured row is valid.
  const Validity validity[] = {
      {"all shown", 0, false, 1, 1, 9, nullptr},
      {"chosen items, none chosen", 2, false, 0, 0, 0, "Invalid graph configuration\nAt least one item needs to be selected"},
      {"none chosen and no attribute: the first reason", 2, false, 1, 1, 0,
       "Invalid graph configuration\nAt least one item needs to be selected"},
      {"attribute colours without an attribute", 0, false, 1, 1, 0, "Invalid graph configuration\nInvalid color configuration"},
      {"no attribute, but uncoloured", 0, false, 0, 1, 0, nullptr},
      {"one chosen", 2, true, 0, 0, 0, nullptr},
  };
  for (const Validity& v : validity) {
    SCOPED_TRACE(v.what);
    SpotQuanConfig config(1);
    config.m_displayMode = v.display;
    if (v.operand) config.mAddOperand(QuanConfigOperand(3, 1));
    config.m_colorize = v.colorize;
    config.m_colorBase = v.colorBase;
    config.m_colorAttributeId = v.attribute;
    // The verdict must be the same with either flag. The shown alerts are cleared between the two
    // calls, so the comparison at the end covers just the call that may raise one.
    EXPECT_EQ(config.mIsValid(nullptr, true), v.alert == nullptr);
    alert_answers::shown().clear();
    if (v.alert) alert_answers::answer_next(0);
    EXPECT_EQ(config.mIsValid(nullptr, false), v.alert == nullptr);
    EXPECT_EQ(alert_answers::shown(), v.alert ? std::vector<std::string>{v.alert} : std::vector<std::string>{});
  }
}

TEST(QuanConfigFileNames, ConfigFileNames) {
  EXPECT_TRUE(spot_quan_is_config_file("liver.gsqc"));
  EXPECT_TRUE(spot_quan_is_config_file("a.gsqc"));
  // The suffix needs at least one character in front of it: the five characters of ".gsqc" alone
  // are refused, while "a.gsqc" passes.
  EXPECT_FALSE(spot_quan_is_config_file(".gsqc"));
  EXPECT_FALSE(spot_quan_is_config_file("liver.GSQC"));
  EXPECT_FALSE(spot_quan_is_config_file("liver.gsqc.bak"));
  EXPECT_FALSE(spot_quan_is_config_file("liver.gsdb"));
}

TEST_F(QuanConfigs, ADictionaryOfTheStoredLayouts) {
  SpotQuanConfigManager m(nullptr);
  fill_sample(m);
  quan_config_write_file(m, path(), false);
  SFB_HandlePtr h = sfb_open(path().c_str(), false, false);
  EXPECT_EQ(std::string(h->mMessage()), "GELVARA Quan Config Data");
  h->mReadDictionary(kStableDictionaryBlock, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 1793);
  EXPECT_EQ(d->version, 1000);
  EXPECT_STREQ(d->name, "Spot Quan Configs");
  // The dictionary names a 4-byte enumeration by its stored kind.
  constexpr uint16_t kEnum = SF_ulong;
  // Each row gives record id, name, stored size, then field ids with offset and type. A list takes
  // 12 bytes: a 4-byte pointer and two 4-byte counts. The configuration list at 308 therefore has
  // its counts at 312 and 316 and ends at 320, where the active index starts. The damage patches
  // of the round-trip test write to these same offsets, so a layout change must be carried over
  // there.
  expect_stored_records(d, {
      {1000, "SpotQuanConfigManager", 324, {{1, {308, 1012}}, {2, {320, SF_ulong}}}},
      {1010,
       "SpotQuanConfig",
       80,
       {{50, {8, 130}},
        {51, {16, 130}},
        {52, {24, kEnum}},
        {53, {32, kEnum}},
        {54, {40, SF_ubyte}},
        {55, {41, SF_ubyte}},
        {56, {56, kEnum}},
        {57, {60, kEnum}},
        {58, {64, 1022}},
        {59, {28, kEnum}},
        {60, {36, kEnum}},
        {61, {48, SF_ulong_8}}}},
      {1011, "QuanConfigPtr", 4, {{1, {0, SF_pointer}}}},
      {1012, "QuanConfigPtrSvec", 12, {{1, {0, SF_pointer}}, {2, {4, SF_slong}}, {3, {8, SF_slong}}}},
      {1020, "QuanConfigOperand", 80, {{10, {16, kEnum}}, {11, {24, SF_slong_8}}, {12, {72, 130}}, {13, {60, SF_ulong}}}},
      {1021, "QuanConfigOperandPtr", 4, {{1, {0, SF_pointer}}}},
      {1022, "QuanConfigOperandPtrSvec", 12, {{1, {0, SF_pointer}}, {2, {4, SF_slong}}, {3, {8, SF_slong}}}},
  }, 1000);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1011), 1)->pointer_type, 1010);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1021), 1)->pointer_type, 1020);
  // The ids are laid out so that a list record points to the pointer record one below it, 1012 to
  // 1011 and 1022 to 1021. Field 2 is named as the one holding the number of entries in use.
  for (uint16_t list : {1012, 1022}) {
    Field* f = sf_find_field(sf_find_record(d, list), 1);
    EXPECT_EQ(f->pointer_type, list - 1);
    EXPECT_EQ(f->alloc_used_id, 2);
    EXPECT_STREQ(f->name, "m_list");
  }
  EXPECT_NE(sf_find_record(d, 130), nullptr);  // the built-in types follow
  // Comes last because d points to the dictionary held by the handle.
  h->mDropFileDictionary();
}

TEST_F(QuanConfigs, RoundTripsAndDamagedGraphsAreRefusedWhole) {
  SpotQuanConfigManager sample(nullptr);
  fill_sample(sample);
  quan_config_write_file(sample, path(), false);
  EXPECT_EQ(quan_config_dump(*quan_config_read_file(path(), nullptr)), sample_dump());
  SpotQuanConfigManager empty(nullptr);
  quan_config_write_file(empty, path(), false);
  EXPECT_EQ(quan_config_dump(*quan_config_read_file(path(), nullptr)), "active 0\n");

  // What a read gives: counts follow the arrays the file holds, a pointer
  // to nothing or to a record of another kind reads as none, and what does
  // not hold together is refused whole.
  const std::string whole = sample_dump(), refused = "refused";
  std::string beyond = whole;
  // The index is read back as stored, without clamping, so the expected text differs from the
  // whole one just in its leading "active 9".
  beyond.replace(0, std::strlen("active 1"), "active 9");
  // The expected result when both configuration names are lost: the names are empty and everything
  // else, the operand names included, is kept.
  SpotQuanConfigManager unnamed(nullptr);
  fill_sample(unnamed);
  for (auto& c : unnamed.m_configList) c->m_name.clear();
  struct Case {
    const char* what;
    uint16_t type;
    void (*patch)(uint8_t* set);
    std::string read;
  };
  // In the manager record 308 is the list pointer, 312 the used count, 316 the allocated count and
  // 320 the active index. Wrong counts are harmless because the array's real length is used, but a
  // pointer to no record empties the list and leaves the index at 1. Copying the first list entry
  // over the second would give one configuration two places, so that file is refused. In the
  // configuration record, the name at 8 is made to point where the operand list at 64 points,
  // which is not text.
  const Case cases[] = {
      {"an active index beyond the list", SQC_REC_MANAGER, [](uint8_t* r) { put32(r + 320, 9); }, beyond},
      {"a negative configuration count", SQC_REC_MANAGER, [](uint8_t* r) { put32(r + 312, uint32_t(-1)); }, whole},
      {"more configurations used than allocated", SQC_REC_MANAGER, [](uint8_t* r) { put32(r + 312, 3); }, whole},
      {"more configurations than the array holds", SQC_REC_MANAGER,
       [](uint8_t* r) {
         put32(r + 312, 3);
         put32(r + 316, 3);
       },
       whole},
      {"configurations that name nothing", SQC_REC_MANAGER, [](uint8_t* r) { put32(r + 308, 0xEEEEEE); }, "active 1\n"},
      {"one configuration listed twice", SQC_REC_CONFIG_PTR, [](uint8_t* r) { std::memcpy(r + 4, r, 4); }, refused},
      {"an operand list of a huge count", SQC_REC_CONFIG,
       [](uint8_t* r) {
         if (r[32] == 1) {
           put32(r + 68, 0x7fffffff);
           put32(r + 72, 0x7fffffff);
         }
       },
       whole},
      {"names that are no text", SQC_REC_CONFIG, [](uint8_t* r) { std::memcpy(r + 8, r + 64, 4); },
       quan_config_dump(unnamed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written afresh for each case so that damage does not add up from one row to the next.
    quan_config_write_file(sample, path(), false);
    bool patched = false;
    patch_graph(path(), kStableDataBlock, [&](uint16_t type, uint8_t* set, uint32_t) {
      // Normally just the first match is patched; for the pointer array a further run at its
      // second entry would write past the end. Configuration records are all offered to the patch,
      // because the name case must hit both and the operand case picks its record by the byte at
      // 32.
      if (type != c.type || (patched && type != SQC_REC_CONFIG)) return;
      c.patch(set);
      patched = true;
    });
    // Several rows expect the undamaged text, so a patch that matched no record would otherwise
    // pass unnoticed.
    ASSERT_TRUE(patched);
    std::string read;
    try {
      read = quan_config_dump(*quan_config_read_file(path(), nullptr));
    } catch (const CTLSFileException& e) {
      // A refusal must be this exception with the bad format code; an exception of another type is
      // not caught here and fails the test.
      EXPECT_EQ(e.code, SFB_ERR_BAD_FILE_FORMAT) << e.text();
      read = refused;
    }
    EXPECT_EQ(read, c.read);
  }
  // Files that are no configuration file at all.
  const std::vector<uint8_t> bytes = read_file_bytes(path());
  // The file left by the last case can still be read, so the failures below come from the
  // truncation alone: nothing at all, 40 bytes, half, and a single byte short.
  for (std::size_t keep : {std::size_t(0), std::size_t(40), bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(keep);
    ASSERT_TRUE(write_file_bytes(path(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(keep))));
    EXPECT_THROW(quan_config_read_file(path(), nullptr), CTLException);
  }
}

TEST_F(QuanConfigs, SavesKeepDatedCopiesAndAFailedOneKeepsTheOldFile) {
  MatchSet& set = experiment(false);
  SpotQuanConfigManager* m = quan_config_manager(set);
  ASSERT_NE(m, nullptr);
  // The sample is appended behind the default "All Gels", so entry 0, renamed further down, is
  // that default.
  fill_sample(*m);
  m->mSetChanged();
  EXPECT_TRUE(set.mHasUnsavedCompanions());
  ASSERT_EQ(m->mSave(), 0);
  EXPECT_FALSE(quan_configs_changed(set));
  const std::vector<uint8_t> before = read_file_bytes(path());
  // A save that cannot put the new file in place leaves the old one, and
  // the change to be saved again.
  m->mGetAt(0)->m_name = "renamed";
  // m_name is a plain field, so assigning to it cannot tell the manager; the change has to be
  // marked by hand.
  m->mSetChanged();
  file_inject_replace_failures(1);
  alert_answers::answer_next(0);
  EXPECT_EQ(m->mSave(), 1);
  EXPECT_TRUE(quan_configs_changed(set));
  EXPECT_EQ(read_file_bytes(path()), before);
  // The failed save leaves neither a temporary file nor a dated copy behind.
  EXPECT_EQ(names(), std::vector<std::string>{"liver.gsqc"});
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  // rfind from position 0 compares the beginning only, so the reason that follows the path may
  // vary.
  EXPECT_EQ(alert_answers::shown()[0].rfind("Unable to save graph configurations.\n" + path(), 0), 0u)
      << alert_answers::shown()[0];
  // Saved again and again: the earlier files are dated copies, ten at most.
  for (int i = 0; i < 12; ++i) {
    m->mGetAt(0)->m_name = "gels " + std::to_string(i);
    // Saved without mSetChanged: mSave writes whether or not a change is marked, as the "gels 11"
    // read back at the end shows.
    ASSERT_EQ(m->mSave(), 0);
  }
  std::vector<std::string> files = names();
  // Twelve saves each set the previous file aside. Keeping ten of those copies plus the current
  // file gives 11.
  EXPECT_EQ(files.size(), 11u);
  // Relies on names in sorted order, where '.' comes before '_', so the current file precedes its
  // dated copies.
  EXPECT_EQ(files.front(), "liver.gsqc");
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_EQ(files[i].rfind("liver_", 0), 0u) << files[i];
    EXPECT_TRUE(spot_quan_is_config_file(files[i])) << files[i];
  }
  EXPECT_EQ(quan_config_read_file(path(), nullptr)->mGetAt(0)->m_name, "gels 11");
}

TEST_F(QuanConfigs, TheExperimentLoadsAndSavesItsConfigurations) {
  // The program's companion services, as start-up installs them.
  experiment_set_companion_storage(nullptr);
  quantities_install_services();
  // Uninstalls from a destructor because a failing ASSERT returns from the test early and would
  // skip a plain call at the end.
  struct Uninstall {
    ~Uninstall() { quantities_uninstall_services(); }
  } uninstall;
  MatchSet& set = experiment(true);
  // Without a file: the defaults, and nothing to save.
  EXPECT_EQ(experiment_companion_storage().mLoadQuanConfigs(set), 0);
  ASSERT_NE(quan_config_manager_of(set), nullptr);
  EXPECT_EQ(config_names(*quan_config_manager_of(set)),
            (std::vector<std::string>{"All Gels coloured", "All Replicate Groups coloured"}));
  EXPECT_FALSE(set.mHasUnsavedCompanions());
  set.mSaveSubDocuments(false);
  // An unforced save writes nothing while no companion is changed, so opening and closing an
  // experiment creates no files.
  EXPECT_TRUE(names().empty());
  // A forced save writes them; a changed manager is saved with the rest.
  set.mSaveSubDocuments(true);
  const std::vector<std::string> saved = names();
  // Looks for the one name instead of comparing the whole list, since a forced save may write
  // other companions too.
  EXPECT_NE(std::find(saved.begin(), saved.end(), "liver.gsqc"), saved.end());
  SpotQuanConfigManager* m = quan_config_manager_of(set);
  // fill_sample appends, so the defaults must go first or the file could not match sample_dump.
  m->m_configList.clear();
  fill_sample(*m);
  m->mSetChanged();
  set.mSaveSubDocuments(false);
  EXPECT_FALSE(quan_configs_changed(set));
  EXPECT_EQ(quan_config_dump(*quan_config_read_file(path(), nullptr)), sample_dump());

  // Opened again: the file's configurations.
  m->m_configList.clear();
  // The list in memory was just emptied, so what is found afterwards must have come from the file.
  // The manager is asked for again instead of using m, which does not rely on the load keeping the
  // same object.
  EXPECT_EQ(experiment_companion_storage().mLoadQuanConfigs(set), 0);
  EXPECT_EQ(quan_config_dump(*quan_config_manager_of(set)), sample_dump());
  EXPECT_EQ(quan_active_config(set)->m_name, "Treated groups");
}

TEST_F(QuanConfigs, AnUnreadableFileIsNamedInOneMessageAndSetAside) {
  const std::string damaged = "GELVARA but no stable file\n";
  ASSERT_TRUE(write_file_text(path(), damaged));
  MatchSet& set = experiment(false);
  alert_answers::answer_next(0);
  EXPECT_EQ(quan_load_configs(set), 1);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0].rfind("'" + path() + "' is damaged: ", 0), 0u) << alert_answers::shown()[0];
  EXPECT_NE(alert_answers::shown()[0].find(kSqcDamagedWithout), std::string::npos);
  // Out of the next save's way at once.
  EXPECT_FALSE(file_exists(path().c_str()));
  // The defaults stand in for what could not be read.
  ASSERT_NE(quan_config_manager_of(set), nullptr);
  EXPECT_EQ(config_names(*quan_config_manager_of(set)), std::vector<std::string>{"All Gels"});
  // A manager that holds configurations keeps them when a read fails; a
  // second damaged file of the same second is kept beside the first.
  ASSERT_TRUE(write_file_text(path(), damaged + "again"));
  SpotQuanConfigManager* m = quan_config_manager_of(set);
  // The manager now holds "All Gels" and the two sample entries, a state that neither the defaults
  // nor the damaged file could produce.
  fill_sample(*m);
  const std::string held = quan_config_dump(*m);
  alert_answers::answer_next(0);
  EXPECT_EQ(m->mLoad(), 1);
  EXPECT_EQ(quan_config_dump(*m), held);
  m->m_configList.resize(1);
  // One entry is left, "All Gels", so the active index 1 from fill_sample would point past the
  // list.
  m->m_activeCfgNum = 0;
  set.mSaveSubDocuments(true);
  // Beside the new file: the two unreadable ones under their own names.
  std::vector<std::string> files = names();
  ASSERT_EQ(files.size(), 3u) << files[0];
  EXPECT_EQ(files[0], "liver.gsqc");
  std::vector<std::string> kept;
  for (const std::string& f : files)
    if (f.find(".unreadable") != std::string::npos) kept.push_back(read_file_text(files_.path(f)));
  // The order of the kept files' names is not what is tested. Sorted by content, the shorter text
  // comes first because it is a prefix of the other.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{damaged, damaged + "again"}));
  EXPECT_EQ(quan_config_read_file(path(), nullptr)->mGetAt(0)->m_name, "All Gels");
}

// The ids of a source's operands.
std::vector<int64_t> operand_ids(const SpotQuanSource& source) {
  std::vector<int64_t> out;
  for (const SpotQuanOperand& o : source.mGetOperands()) out.push_back(o.m_id);
  return out;
}

TEST_F(QuanConfigs, TheSourceTakesItsOperandsFromTheActiveConfiguration) {
  MatchSet& set = experiment(true);
  SpotQuanSource source(&set);
  const int64_t g1 = spot_quan_replicate_group_id(1), g2 = spot_quan_replicate_group_id(2);
  const std::vector<int64_t> gels = {member_id(1), member_id(2), member_id(3), member_id(4)};

  SpotQuanConfig perGel(0);
  perGel.m_colorize = 1;
  perGel.m_saturMethod = SQ_METHOD_FLAG_CODE;
  perGel.m_unmatMethod = SQ_METHOD_ESTIMATE;
  source.mApplyConfig(perGel);
  EXPECT_EQ(operand_ids(source), gels);
  EXPECT_EQ(source.m_saturMethod, SQ_METHOD_FLAG_CODE);
  EXPECT_EQ(source.m_unmatMethod, SQ_METHOD_ESTIMATE);
  EXPECT_FALSE(source.m_normalize);
  ASSERT_EQ(source.mGetOperandMemberCount(0), 1);
  // Operand 2 is member 3, in group 2, and operand 3 is the ungrouped member 4; operands count
  // from 0 and members from 1.
  EXPECT_EQ(source.mGetOperands()[2].m_color, ColorSpec::mFromTag(spot_quan_series_color(2)));
  EXPECT_EQ(source.mGetOperands()[3].m_color, ColorSpec::mFromTag(kSqDefaultColorTag));

  SpotQuanConfig groups(1);
  groups.m_colorize = 1;
  source.mApplyConfig(groups);
  EXPECT_EQ(operand_ids(source), (std::vector<int64_t>{g1, g2}));
  EXPECT_EQ(source.mGetOperandName(1), "treated");
  EXPECT_EQ(source.mGetOperandMemberCount(0), 2);
  EXPECT_EQ(source.m_avgMode, SQ_AVERAGE_OPERANDS);
  groups.m_displayMode = SQC_DISPLAY_SELECTED;
  // This operand stays in groups for the rest of the test, so applying groups later gives the list
  // {g2} again.
  groups.mAddOperand(QuanConfigOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, g2));
  source.mApplyConfig(groups);
  EXPECT_EQ(operand_ids(source), std::vector<int64_t>{g2});
  // Per gel, the gels shown: without a window the operands stay.
  perGel.m_displayMode = SQC_DISPLAY_SHOWN;
  source.mApplyConfig(perGel);
  // The g2 left from the previous configuration is the evidence: rebuilt operands would have been
  // the four gels.
  EXPECT_EQ(operand_ids(source), std::vector<int64_t>{g2});

  // The active configuration, when valid and giving operands.
  SpotQuanConfigManager* m = quan_config_manager(set);
  ASSERT_NE(m, nullptr);
  m->m_activeCfgNum = 1;
  source.mLoadActiveConfig();
  EXPECT_EQ(operand_ids(source), (std::vector<int64_t>{g1, g2}));
  EXPECT_TRUE(alert_answers::shown().empty());
  // An invalid one: an alert, then every gel.
  m->mGetAt(1)->m_displayMode = SQC_DISPLAY_SELECTED;
  // "Selected" with an empty operand list makes the configuration invalid, so the source falls
  // back to one operand per gel.
  alert_answers::answer_next(0);
  source.mLoadActiveConfig();
  EXPECT_EQ(operand_ids(source), gels);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Invalid graph configuration\nUse default configuration"});
  // A valid one without operands: the same.
  m->mGetAt(1)->mAddOperand(QuanConfigOperand(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(9)));
  // Group 9 does not exist, so the active configuration is valid yet yields no operand. Applying
  // groups first leaves {g2} in the source, so the gels found below must come from the fallback
  // and not from the step before.
  source.mApplyConfig(groups);
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  source.mLoadActiveConfig();
  EXPECT_EQ(operand_ids(source), gels);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Invalid graph configuration\nUse default configuration"});
  // No active configuration: every gel, quietly.
  m->m_activeCfgNum = 5;
  alert_answers::shown().clear();
  // Again replaces the gels with {g2}, so that the fallback has something to change.
  source.mApplyConfig(groups);
  source.mLoadActiveConfig();
  EXPECT_EQ(operand_ids(source), gels);
  EXPECT_TRUE(alert_answers::shown().empty());
}

}  // namespace
