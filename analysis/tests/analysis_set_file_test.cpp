/*
 * Writes analysis sets to a stable file, reads them back and compares the two as lines of text, so
 * a difference shows the field it lies in. One helper fills a manager with sets, and the tests
 * save it to a path they share. They then read the file as it is, or first alter its stored
 * records through patch_graph to imitate older or damaged files. Two tests skip the reader's view
 * and check the dictionary and the raw bytes against fixed numbers. What a set holds in memory and
 * what its file gives back differ in the rank, so the expected text is built by separate helpers.
 */
#include "analysis/analysis_set_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "analysis/tests/analysis_fixture.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_records.h"
#include "testing/file_text.h"
#include "testing/stable_graph.h"
#include "testing/temp_dir.h"
#include "window/commands/app_flags.h"

namespace {

// Everything one set stores, as text, with the rank given.
std::string dumpSet(const AnalysisSet& s, int rank) {
  // The rank comes from the caller because a set in memory, a set read back and a set from a file
  // without ranks differ in it while all else must match.
  std::ostringstream o;
  o << "kind " << s.m_setType << " id " << s.m_setId << " operands " << s.m_oprndType << " [" << s.mGetName() << "] ["
    << s.mGetDescription() << "] date " << s.m_createDate << " flags " << int(s.m_normEnabled)
    << int(s.m_estimateMissing) << int(s.m_estimateSaturated) << int(s.m_filterEnabled) << int(s.m_inclQualit)
    << " factor " << s.m_qualitFactor << " units " << s.m_quanUnits << " " << s.m_normBasis << " " << s.m_normUnits
    << " display " << int(s.m_display) << " symbol " << s.m_symbolFormat.m_symbol << "/" << s.m_symbolFormat.m_style
    << "/" << s.m_symbolFormat.m_color << " rank " << rank << " server " << int(s.m_saveInDBServer) << " keys "
    << s.m_spotSetPK[0] << "," << s.m_spotSetPK[1] << "," << s.m_spotSetPK[2];
  // No list and an empty list give different text: spots() returns nothing for both, so
  // mHasSpotList has to be asked first.
  if (s.mHasSpotList()) {
    o << " spots";
    for (int32_t spot : spots(s)) o << " " << spot;
  } else {
    o << " no list";
  }
  // Writes kind, id, name and the four colour bytes, so two operands differing in one colour byte
  // compare as different.
  auto operand = [&](const char* label, const AnalysisSetOperand& a) {
    o << " " << label << " " << a.m_kind << ":" << a.m_id << ":[" << a.mGetName() << "]:" << int(a.m_color.bytes[0])
      << "." << int(a.m_color.bytes[1]) << "." << int(a.m_color.bytes[2]) << "." << int(a.m_color.bytes[3]);
  };
  // The casts pick the fields a kind has beyond the shared ones. Quantitative and statistical sets
  // are tested inside the comparison branch, so their two operands come first and their own
  // settings follow.
  if (auto* a = dynamic_cast<const ArbitraryAnalysisSet*>(&s)) {
    o << " method " << a->m_method;
    operand("operand", a->m_operand);
  } else if (auto* m = dynamic_cast<const MatchingAnalysisSet*>(&s)) {
    o << " method " << m->m_method << " unmatched " << m->m_unMatchCount;
    operand("operand", m->m_operand);
  } else if (auto* c = dynamic_cast<const ComparisonAnalysisSet*>(&s)) {
    o << " method " << c->m_method;
    operand("A", c->m_operandA);
    operand("B", c->m_operandB);
    if (auto* q = dynamic_cast<const QuantitativeAnalysisSet*>(&s)) o << " limits " << q->m_upperFactor << " " << q->m_lowerFactor;
    if (auto* t = dynamic_cast<const StatisticalAnalysisSet*>(&s))
      o << " test " << t->m_significance << " " << t->m_transform << " " << int(t->m_estimateSpots)
        << int(t->m_preFilter) << int(t->m_useConvergence) << int(t->m_useJackknife) << int(t->m_scaleSpots) << " "
        << t->m_signifCutoffFrac;
  } else if (auto* b = dynamic_cast<const BooleanAnalysisSet*>(&s)) {
    // A missing id list is written as "no ids", which keeps it apart from an empty one. The ids
    // are asked for in both cases, so mGetOperandIds has to cope with a null list.
    o << " method " << b->m_method << (b->m_operandIdList ? " ids" : " no ids");
    for (int64_t id : b->mGetOperandIds()) o << " " << id;
  } else if (auto* t = dynamic_cast<const TransferredAnalysisSet*>(&s)) {
    o << " from " << t->m_operandId;
  }
  return o.str();
}

// Uses the rank the set holds itself. That suits sets that came from a file, whose rank is already
// their place in the list.
std::string dumpSet(const AnalysisSet& s) { return dumpSet(s, s.m_sortRank); }

// Keeps the list order, so comparing two of these results checks the order of the sets as well as
// their contents.
std::vector<std::string> dumpSets(const AnalysisSetManager& m) {
  std::vector<std::string> out;
  for (int i = 0; i < m.mGetSetCount(); ++i) out.push_back(dumpSet(*m.mGetSet(i)));
  return out;
}

// The sets as their file gives them back: in list order, each ranked by
// its place in the list.
std::vector<std::string> asSaved(const AnalysisSetManager& m) {
  // The rank is replaced by i + 1 because saving writes the place, not m_sortRank. fill gives one
  // set the rank -7, which dumpSets would show and the file would not.
  std::vector<std::string> out;
  for (int i = 0; i < m.mGetSetCount(); ++i) out.push_back(dumpSet(*m.mGetSet(i), i + 1));
  return out;
}

// A set's place in the list, from 1.
int place(const AnalysisSetManager& m, const AnalysisSet* set) {
  // Compares addresses, not ids, as ids may be repeated. Returns 0, which is no valid place, when
  // the set is not in the list.
  for (int i = 0; i < m.mGetSetCount(); ++i)
    if (m.mGetSet(i) == set) return i + 1;
  return 0;
}

// Where a set record holds its rank.
constexpr int kRankAt = 108;

// The digits of a group stand together without separators. With fill's values the result is "1
// 013224221 11 1": evaluate 1; background 0, outline 1, font size 3, colours 224 and 221; both
// show flags 1; mark mode 1.
std::string dumpOptions(const AnalysisSetManager& m) {
  std::ostringstream o;
  const CGspTextFormat& t = m.m_textFormat;
  o << int(m.m_evaluateAfterEdit) << " " << t.m_bkgd << t.m_outline << t.m_fontSize << t.m_bkgdColor << t.m_textColor
    << " " << int(m.m_showSSPs) << int(m.m_showLabels) << " " << m.m_markMode;
  return o.str();
}

// Reads the lowest byte first, whatever the machine's own order. The top byte is widened to
// unsigned before the shift, since a value of 0x80 or more would otherwise reach the sign bit of
// an int.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
// The low word comes first. The high word is widened to 64 bits before it is shifted by 32, as a
// 32-bit value can't be shifted that far.
uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }
// Copies the bits instead of casting the pointer, because a record's bytes need not be aligned for
// a float and may not be read through a float pointer.
float getFloat(const uint8_t* p) {
  uint32_t w = get32(p);
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// Adds a directory for the files and the helpers that fill a manager and predict what its file
// gives back. The experiments, gels and memory manager come from the base fixture.
class AnalysisSetFileTest : public AnalysisSetTest {
 protected:
  // The injected failures and the regulated flag live outside the test object. A fatal check that
  // leaves a test in the middle of a regulated case would otherwise hand the flag on to the next
  // test.
  void TearDown() override {
    file_inject_replace_failures(0);
    app_flags_clear(APP_CFR_MODE);
    AnalysisSetTest::TearDown();
  }

  // The same path for each call within a test, so a later write takes the place of the earlier
  // file and anything still needed from that one must be read before.
  std::string path() const { return files_.root() + "/experiment.gasd"; }

  // Sets all four parts of an operand that dumpSet prints. The colour is given as a tag and turned
  // into its bytes here.
  void operand(AnalysisSetOperand& o, int32_t kind, int64_t id, const std::string& name, int colourTag) {
    o.m_kind = kind;
    o.m_id = id;
    o.mSetName(name);
    o.m_color = ColorSpec::mFromTag(colourTag);
  }

  // Sets of every kind the file holds, each with values off its defaults,
  // made in another order than the kinds'.
  void fill(AnalysisSetManager& sets, int spotCount) {
    // The operand id needs more than 32 bits, so a reader or writer that cut it to a 4-byte field
    // would change the dump.
    TransferredAnalysisSet* moved = sets.mCreateTransferredSet();
    moved->mSetName("(lower) up in liver");
    moved->m_operandId = 0x1234567890LL;
    StatisticalAnalysisSet* stat = sets.mCreateStatisticalSet();
    stat->mSetName("t-test 95");
    stat->mSetDescription("treated against control");
    operand(stat->m_operandA, SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(1), "control", 221);
    operand(stat->m_operandB, SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(2), "treated", 224);
    stat->m_method = StatisticalAnalysisSet::STAT_PLS;
    stat->m_significance = 3;
    stat->m_transform = 1;
    stat->m_estimateSpots = 1;
    stat->m_preFilter = 0;
    stat->m_useConvergence = 1;
    stat->m_useJackknife = 1;
    stat->m_scaleSpots = 0;
    stat->m_signifCutoffFrac = 0.25f;
    stat->m_estimateMissing = 1;
    stat->m_filterEnabled = 1;
    QuantitativeAnalysisSet* quant = sets.mCreateQuantitativeSet();
    quant->mSetName("Up twofold");
    operand(quant->m_operandA, SpotQuanTypes::SQ_OPERAND_GELS, 7001, "gel 1", 220);
    operand(quant->m_operandB, SpotQuanTypes::SQ_OPERAND_GELS, 7002, "gel 2", 223);
    quant->m_method = QuantitativeAnalysisSet::QUANT_OUTSIDE;
    quant->m_upperFactor = 2.5f;
    quant->m_lowerFactor = 0.4f;
    quant->m_inclQualit = 1;
    quant->m_qualitFactor = 8.0f;
    quant->m_normEnabled = 1;
    quant->m_quanUnits = 3;
    quant->m_normBasis = 2;
    // A negative value, which has to survive a signed 16-bit field in the file.
    quant->m_normUnits = -4;
    QualitativeAnalysisSet* qual = sets.mCreateQualitativeSet();
    qual->mSetName("On in treated");
    operand(qual->m_operandA, SpotQuanTypes::SQ_OPERAND_CLASSES, 0x1000000000000005LL, "healthy", 201);
    operand(qual->m_operandB, SpotQuanTypes::SQ_OPERAND_CLASSES, 0x1000000000000006LL, "ill", 202);
    qual->m_method = QualitativeAnalysisSet::QUALIT_ON_IN_A;
    qual->m_estimateSaturated = 1;
    MatchingAnalysisSet* match = sets.mCreateMatchingSet();
    match->mSetName("Nearly everywhere");
    match->m_method = MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST;
    match->m_unMatchCount = 2;
    ArbitraryAnalysisSet* picks = sets.mCreateArbitrarySet();
    picks->mSetName("Picked by hand");
    picks->mSetDescription(std::string(300, 'd'));
    picks->m_display = 0;
    picks->mSetSymbolFormat(3);
    // This rank is not what the file will hold, so a comparison with the saved sets goes through
    // asSaved.
    picks->m_sortRank = -7;
    picks->m_saveInDBServer = 1;
    picks->m_spotSetPK[0] = 11;
    picks->m_spotSetPK[1] = -22;
    picks->m_spotSetPK[2] = 0x7fffffffffffLL;
    // Takes each third spot from the top down: 12 spots give 11, 8, 5 and 2. The descending order
    // would show if saving or reading sorted the list.
    for (int i = spotCount - 1; i >= 0; i -= 3) picks->mAddSpot(i);
    ArbitraryAnalysisSet* member = sets.mCreateArbitrarySet();
    member->mSetName("All in gel 3");
    member->m_method = ArbitraryAnalysisSet::ARBIT_ALL_IN_MEMBER;
    operand(member->m_operand, SpotQuanTypes::SQ_OPERAND_GELS, 7003, "gel 3", 222);
    BooleanAnalysisSet* both = sets.mCreateBooleanSet();
    both->mSetName("Up and picked");
    both->m_method = BooleanAnalysisSet::BOOL_UNION;
    // Boolean sets name their operands by set id, so the three sets have to exist, with their ids
    // given, before this one can refer to them.
    both->m_operandIdList->mAppend(quant->m_setId);
    both->m_operandIdList->mAppend(picks->m_setId);
    both->m_operandIdList->mAppend(stat->m_setId);
    // Gives each other set one spot, its own index. Eight sets exist here, so the indices run to 7
    // and spotCount must be at least 8: the reader drops spots the master does not have, and the
    // dumps would then differ.
    for (int i = 0; i < sets.mGetSetCount(); ++i) {
      AnalysisSet* s = sets.mGetSet(i);
      if (s != picks) s->mAddSpot(i);
    }
    // One set has no list at all, as a set read without one.
    BooleanAnalysisSet* bare = sets.mCreateBooleanSet();
    // Made after the loop above, so it gets no spot there. With its id list reset too, both
    // pointers are null in its record.
    bare->mSetName("Without lists");
    freeSpotList(*bare);
    bare->m_operandIdList.reset();
    sets.m_evaluateAfterEdit = 1;
    sets.m_showSSPs = 1;
    sets.m_showLabels = 1;
    sets.m_markMode = ASET_MARK_OPERAND_GELS;
    sets.m_textFormat = CGspTextFormat(0, 1, 3, 224, 221);
  }

  // A set's list, given back to the heap.
  static void freeSpotList(AnalysisSet& set) {
    // Handing over an empty pointer leaves the set with no list, which is a different state from a
    // list with no spots in it.
    auto fresh = std::unique_ptr<SpotNumberMvec>();
    set.mAdoptSpotList(std::move(fresh));
  }

  // The sets as a file that ranks none gives them back: in kind order.
  static std::vector<std::string> inKindOrder(const AnalysisSetManager& m) {
    // The rank is put at 0 to match records whose rank bytes were cleared. The stable sort keeps
    // sets of one kind in their list order, as fill makes two arbitrary and two Boolean ones.
    std::vector<std::pair<int32_t, std::string>> sets;
    for (int i = 0; i < m.mGetSetCount(); ++i) sets.emplace_back(m.mGetSet(i)->m_setType, dumpSet(*m.mGetSet(i), 0));
    std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& s : sets) out.push_back(s.second);
    return out;
  }

  // Kept apart from the base fixture's scratch_, whose directory is handed to the memory manager.
  TempDir files_{"asets-files"};
};

// Saves and reads each case three times: from the filled manager, from the manager just read, and
// from a file whose ranks were cleared. A value that only survives the first trip is caught by the
// second.
TEST_F(AnalysisSetFileTest, RoundTripsOfEveryKind) {
  struct Case {
    const char* what;
    int spots;
    bool regulated;
    bool growHeaps;
  } cases[] = {
      {"a few spots", 12, false, false},
      {"3000 spots, regulated format", 3000, true, false},
      {"heaps that move while they fill", 30000, false, true},
  };
  // Each pass makes its own experiment, so sets of an earlier case can't be counted in a later
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag is cleared as well as set, since the cases run in one process and the regulated one
    // is followed by another that is not.
    if (c.regulated) app_flags_set(APP_CFR_MODE);
    else app_flags_clear(APP_CFR_MODE);
    MatchSet& mset = mExperiment(c.spots);
    if (c.growHeaps) mExperiment(10);  // a heap right behind, so growing moves
    AnalysisSetManager& sets = manager(mset);
    // Kept so the case can show that the heap really moved while it was filled. Lists reached
    // through an address from before the move would point to the old place.
    char* base = sets.mGetHeap()->base;
    fill(sets, c.spots);
    // Checked for this case alone; whether the heaps of the others move makes no difference to
    // them.
    if (c.growHeaps) {
      EXPECT_NE(sets.mGetHeap()->base, base);
    }
    aset_write_file(sets, path(), false);
    std::unique_ptr<AnalysisSetManager> read = aset_read_file(path(), &mset);
    ASSERT_NE(read, nullptr);
    // The expected side is asSaved, not dumpSets, because the filled sets don't yet hold their
    // places as ranks.
    EXPECT_EQ(dumpSets(*read), asSaved(sets));
    EXPECT_EQ(dumpOptions(*read), dumpOptions(sets));
    EXPECT_EQ(dumpOptions(*read), "1 013224221 11 1");
    // Nothing had to be corrected while reading. When ids must be replaced the manager comes back
    // modified, which a later test checks.
    EXPECT_FALSE(read->mIsModified());
    for (int i = 0; i < read->mGetSetCount(); ++i) EXPECT_TRUE(read->mGetSet(i)->m_loading) << i;
    EXPECT_EQ(read->mGetKindSets(ASET_ARBITRARY).size(), 2u);
    EXPECT_EQ(read->mGetKindSets(ASET_BOOLEAN).size(), 2u);
    SFB_HandlePtr h = sfb_open(path().c_str(), false, false);
    EXPECT_EQ(h->mIsCFR(), c.regulated);
    EXPECT_EQ(std::string(h->mMessage()), "GELVARA Analysis Set Data");
    // And once more from what was read.
    aset_write_file(*read, path(), false);
    // Here dumpSets serves for both sides: the sets in read already carry their places as ranks,
    // so a second trip must change nothing.
    EXPECT_EQ(dumpSets(*aset_read_file(path(), &mset)), dumpSets(*read));
    // A file that ranks no set gives them back by kind.
    aset_write_file(sets, path(), false);
    // Clears both bytes of the 16-bit rank in set records alone. Other record types yield kind 0
    // and are passed over, which matters because some are shorter than 108 bytes, such as the
    // 16-byte spot list header.
    patch_graph(path(), kStableDataBlock, [](uint16_t type, uint8_t* r, uint32_t) {
      if (aset_kind_of_record_type(type) != 0) r[kRankAt] = r[kRankAt + 1] = 0;
    });
    EXPECT_EQ(dumpSets(*aset_read_file(path(), &mset)), inKindOrder(sets));
  }

  // A file without sets still keeps the options.
  MatchSet& empty = mExperiment(5);
  manager(empty).m_showLabels = 1;
  manager(empty).m_markMode = ASET_MARK_MASTER_ONLY;
  aset_write_file(manager(empty), path(), false);
  std::unique_ptr<AnalysisSetManager> read = aset_read_file(path(), &empty);
  EXPECT_EQ(read->mGetSetCount(), 0);
  // The text format was not touched, so its part shows what a new manager starts with: 1, 1, 0,
  // 202 and 201. The final 0 is the mark mode set above.
  EXPECT_EQ(dumpOptions(*read), "0 110202201 01 0");
}

// The dictionary lists the record types as the format has always had them:
// in this order, with these sizes, field places and names.
TEST_F(AnalysisSetFileTest, TheDictionaryAsTheFormatHasIt) {
  MatchSet& mset = mExperiment(10);
  fill(manager(mset), 10);
  aset_write_file(manager(mset), path(), false);

  // The dictionary as it lies in the file, not as a reader orders it.
  SFB_HandlePtr h = sfb_open(path().c_str(), false, false);
  // Collects each block the reader asks for. The dictionary points into its records, fields and
  // names, so the blocks must stay alive until the last check.
  std::vector<void*> blocks;
  sf_result result;
  h->mReadRecords(kStableDictionaryBlock, 0, nullptr, &result,
                  [](uint32_t bytes, int, sf_statistics*, void* user) -> void* {
                    // Asks for at least one byte, because calloc may return null for a size of 0
                    // and that would look like a failed allocation.
                    void* p = std::calloc(1, bytes ? bytes : 1);
                    static_cast<std::vector<void*>*>(user)->push_back(p);
                    return p;
                  },
                  &blocks, nullptr);
  // Frees the blocks when the scope ends, also when an ASSERT leaves the test early. It is
  // declared after blocks and so is destroyed before the vector it refers to.
  struct FreeAll {
    std::vector<void*>& blocks;
    ~FreeAll() {
      for (void* p : blocks) std::free(p);
    }
  } freeAll{blocks};
  auto* d = static_cast<Dictionary*>(result.address);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 1042);
  EXPECT_EQ(d->version, 1000);
  EXPECT_STREQ(d->name, "Analysis Sets");

  // Type 140 stands here twice, at index 0 and at index 28. The end of this test compares the two.
  const std::vector<uint16_t> order = {140,  131,  1010, 1011, 1020, 1021, 1000, 1060, 1061, 1062, 1070, 1071,
                                       1072, 1100, 1101, 1102, 1120, 1121, 1122, 1130, 1131, 1132, 1140, 1141,
                                       1142, 1150, 1151, 1152, 140,  141,  142,  143,  1030, 1031};
  // Fatal on purpose: the loop below indexes records up to order.size(), and front() and back()
  // further down need at least one record beyond it.
  ASSERT_GT(d->nrecs, order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(d->records[i].type, order[i]) << i;
  // The built-in types follow, from 100 to 131.
  std::vector<uint16_t> builtins;
  for (std::size_t i = order.size(); i < d->nrecs; ++i) builtins.push_back(d->records[i].type);
  EXPECT_EQ(builtins.front(), 100);
  EXPECT_EQ(builtins.back(), 131);

  // What one field of the dictionary must say. The kind is either a basic type or the number of a
  // record embedded in place, such as 131 for the names. A pointsTo of 0 means that no pointer
  // target is checked.
  struct FieldSpec {
    uint16_t id;
    const char* name;
    uint16_t kind;  // 6 for enums: this program writes them as 4-byte unsigned
    uint32_t count;
    int32_t offset;
    uint16_t pointsTo = 0;
  };
  // One record type with its stored size. The fields are compared by position, so their order in
  // the list is part of the check.
  struct TypeSpec {
    uint16_t type;
    const char* name;
    uint32_t size;
    std::vector<FieldSpec> fields;  // in file order
  };
  // The fields all set kinds share, in file order, which is not the order of the offsets: id 10
  // lies at 64, before id 7 at 65. Embedded records take their own size: the 12-byte symbol format
  // at 96 ends at 108, where the rank begins.
  const std::vector<FieldSpec> common = {
      {1, "m_setType", SF_ulong, 1, 20},         {2, "m_setId", SF_slong_8, 1, 24},
      {3, "m_oprndType", SF_ulong, 1, 32},       {4, "m_name", 131, 1, 36},
      {5, "m_description", 131, 1, 48},          {6, "m_createDate", SF_ulong, 1, 60},
      {7, "m_normEnabled", SF_ubyte, 1, 65},     {8, "m_estimateMissing", SF_ubyte, 1, 66},
      {9, "m_estimateSaturated", SF_ubyte, 1, 67}, {10, "m_filterEnabled", SF_ubyte, 1, 64},
      {11, "m_inclQualit", SF_ubyte, 1, 68},     {12, "m_qualitFactor", SF_float, 1, 72},
      {13, "m_quanUnits", SF_ulong, 1, 76},      {14, "m_normBasis", SF_ulong, 1, 80},
      {15, "m_normUnits", SF_sshort, 1, 84},     {16, "m_spotList", SF_pointer, 1, 88, 1010},
      {17, "m_display", SF_ubyte, 1, 92},        {18, "m_symbolFormat", 140, 1, 96},
      {19, "m_sortRank", SF_sshort, 1, 108},     {20, "m_saveInDBServer", SF_ubyte, 1, 110},
      {21, "m_spotSetPK", SF_slong_8, 3, 112}};
  // A kind's own fields follow the shared ones, as the comparison by position expects. The shared
  // list is copied, so one kind's fields don't reach the next.
  auto set = [&](std::vector<FieldSpec> own) {
    std::vector<FieldSpec> all = common;
    all.insert(all.end(), own.begin(), own.end());
    return all;
  };
  // The header is the same for each element type; only the pointer's target differs. A pointer
  // takes 4 bytes in the file, so the used count follows at 4.
  auto vector = [](uint16_t element) {
    return std::vector<FieldSpec>{{1, "m_mmvectorList", SF_pointer, 1, 0, element},
                                  {2, "m_mmvectorUsed", SF_slong, 1, 4},
                                  {3, "m_mmvectorAvail", SF_slong, 1, 8}};
  };
  // An operand takes 88 bytes, so the first at 160 ends where the second begins, at 248, and the
  // second ends at 336, where the quantitative and statistical kinds go on with their own fields.
  const FieldSpec opA{51, "m_operandA", 1030, 1, 160}, opB{52, "m_operandB", 1030, 1, 248};
  // The ids are fixed by the format and are neither dense nor ascending: the manager has no 2, 5,
  // 6, 8 or 13, and the statistical set lists 60 between 55 and 56. Renumbering or sorting them
  // would fail here.
  const TypeSpec specs[] = {
      {1010, "SpotNumberMvec", 16, vector(SF_slong)},
      {1011, "SpotNumberMvecPtr", 4, {{1, "ptr to mm_vector", SF_pointer, 1, 0, 1010}}},
      {1020, "AnalysisSetIdMvec", 16, vector(SF_slong_8)},
      {1021, "AnalysisSetIdMvecPtr", 4, {{1, "ptr to mm_vector", SF_pointer, 1, 0, 1020}}},
      {1000,
       "AnalysisSetManager",
       504,
       {{1, "m_evaluateAfterEdit", SF_ubyte, 1, 456},
        {3, "m_arbitrarySets", SF_pointer, 1, 396, 1062},
        {4, "m_booleanSets", SF_pointer, 1, 400, 1072},
        {7, "m_matchingSets", SF_pointer, 1, 412, 1102},
        {9, "m_qualitativeSets", SF_pointer, 1, 420, 1122},
        {10, "m_quantitativeSets", SF_pointer, 1, 424, 1132},
        {11, "m_statisticalSets", SF_pointer, 1, 428, 1142},
        {12, "m_transferredSets", SF_pointer, 1, 432, 1152},
        {14, "m_textFormat", 142, 1, 460},
        {15, "m_showSSPs", SF_ubyte, 1, 480},
        {16, "m_showLabels", SF_ubyte, 1, 481},
        {17, "m_markMode", SF_ulong, 1, 484}}},
      {1060, "ArbitraryAnalysisSet", 252, set({{50, "m_method", SF_ulong, 1, 152}, {51, "m_operand", 1030, 1, 160}})},
      {1061, "ArbitraryAnalysisSetPtr", 4, {{1, "ArbitraryAnalysisSetPtr", SF_pointer, 1, 0, 1060}}},
      {1062, "ArbitraryAnalysisSetPtrMvec", 16, vector(1061)},
      {1070,
       "BooleanAnalysisSet",
       188,
       set({{50, "m_method", SF_ulong, 1, 152}, {51, "m_operandIdList", SF_pointer, 1, 156, 1020}})},
      {1100,
       "MatchingAnalysisSet",
       260,
       set({{50, "m_method", SF_ulong, 1, 152},
            {51, "m_operand", 1030, 1, 160},
            {52, "m_unMatchCount", SF_slong, 1, 248}})},
      {1120, "QualitativeAnalysisSet", 340, set({{50, "m_method", SF_ulong, 1, 152}, opA, opB})},
      {1130,
       "QuantitativeAnalysisSet",
       348,
       set({{50, "m_method", SF_ulong, 1, 152},
            opA,
            opB,
            {53, "m_upperFactor", SF_float, 1, 336},
            {54, "m_lowerFactor", SF_float, 1, 340}})},
      {1140,
       "StatisticalAnalysisSet",
       388,
       set({{50, "m_method", SF_ulong, 1, 152},
            opA,
            opB,
            {53, "m_significance", SF_ulong, 1, 336},
            {54, "m_transform", SF_ulong, 1, 340},
            {55, "m_estimateSpots", SF_ubyte, 1, 344},
            {60, "m_preFilter", SF_ubyte, 1, 356},
            {56, "m_useConvergence", SF_ubyte, 1, 345},
            {57, "m_useJackknife", SF_ubyte, 1, 346},
            {58, "m_scaleSpots", SF_ubyte, 1, 347},
            {59, "m_signifCutoffFrac", SF_float, 1, 348}})},
      {1150, "TransferredAnalysisSet", 164, set({{50, "m_operandId", SF_slong_8, 1, 152}})},
      {1152, "TransferredAnalysisSetPtrMvec", 16, vector(1151)},
      {1030,
       "AnalysisSetOperand",
       88,
       {{10, "m_type", SF_ulong, 1, 16},
        {11, "m_opId", SF_slong_8, 1, 24},
        {12, "m_mmName", 131, 1, 72},
        {13, "m_rgbColor", SF_ulong, 1, 60}}},
      {1031, "AnalysisSetOperandPtr", 4, {{1, "AnalysisSetOperandPtr", SF_pointer, 1, 0, 1030}}},
  };
  // Gives the first record of the type, or null when there is none. A type listed twice needs its
  // index instead, as type 140 does below.
  auto find = [&](uint16_t type) -> const Record* {
    for (uint16_t i = 0; i < d->nrecs; ++i)
      if (d->records[i].type == type) return &d->records[i];
    return nullptr;
  };
  for (const TypeSpec& want : specs) {
    SCOPED_TRACE(want.name);
    const Record* r = find(want.type);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, want.name);
    EXPECT_EQ(r->size, want.size);
    EXPECT_EQ(r->version, 1000);
    EXPECT_EQ(r->flags, 0x10);
    // Fatal, because the loop below uses one index for both lists and would run past the end of
    // the shorter one.
    ASSERT_EQ(r->nfields, want.fields.size());
    for (uint16_t k = 0; k < r->nfields; ++k) {
      const Field& f = r->fields[k];
      const FieldSpec& e = want.fields[k];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(f.ID, e.id);
      EXPECT_STREQ(f.name, e.name);
      EXPECT_EQ(f.type, e.kind);
      EXPECT_EQ(f.count, e.count);
      EXPECT_EQ(f.offset, e.offset);
      if (f.type == SF_ulong) {
        EXPECT_EQ(f.size, 4u);
      }
      if (e.pointsTo) {
        EXPECT_EQ(f.pointer_type, e.pointsTo);
        // A list counts its elements by the used field; a pointer owns one.
        if (e.id == 1 && std::string(e.name) == "m_mmvectorList") {
          // 2 is the id of m_mmvectorUsed in the same record. The name is tested as well as the id
          // because the plain pointer records also use id 1.
          EXPECT_EQ(f.alloc_used_id, 2);
        } else {
          EXPECT_EQ(f.alloc_count, 1u);
        }
      }
    }
  }
  // The symbol format twice, alike.
  const Record* first = &d->records[0];
  // Index 28 is where the order above has type 140 for the second time. The type is checked before
  // the sizes, so a shifted dictionary fails with a clear message.
  const Record* second = &d->records[28];
  ASSERT_EQ(first->type, 140);
  ASSERT_EQ(second->type, 140);
  EXPECT_EQ(first->size, 12u);
  EXPECT_EQ(second->size, first->size);
  EXPECT_EQ(second->nfields, first->nfields);
}

// The stored bytes lie at the places the format gives them.
TEST_F(AnalysisSetFileTest, RecordsAtTheirPlaces) {
  MatchSet& mset = mExperiment(40);
  AnalysisSetManager& sets = manager(mset);
  fill(sets, 40);
  aset_write_file(sets, path(), false);
  // Taken from the manager in memory, so ids and dates given at run time can be compared with the
  // stored bytes. The two arbitrary sets are the hand-picked one and the one for a whole gel, in
  // the order fill made them.
  auto* stat = static_cast<StatisticalAnalysisSet*>(sets.mGetKindSets(ASET_STATISTICAL)[0]);
  auto* quant = static_cast<QuantitativeAnalysisSet*>(sets.mGetKindSets(ASET_QUANTITATIVE)[0]);
  auto* picks = static_cast<ArbitraryAnalysisSet*>(sets.mGetKindSets(ASET_ARBITRARY)[0]);
  auto* member = static_cast<ArbitraryAnalysisSet*>(sets.mGetKindSets(ASET_ARBITRARY)[1]);
  // Counts the records by type. It tells the first arbitrary set from the second, and at the end
  // it shows that the checks in the callback ran at all.
  std::map<uint16_t, int> seen;
  // Used here just to look at the records; the callback changes no byte. An ASSERT inside it
  // leaves the callback for that record, not the test, so the remaining records are still visited.
  patch_graph(path(), kStableDataBlock, [&](uint16_t type, uint8_t* r, uint32_t length) {
    ++seen[type];
    if (type == 1000) {
      ASSERT_EQ(length, 504u);
      EXPECT_EQ(r[456], 1);
      // Background, outline, font size, background and text colours.
      EXPECT_EQ(get32(r + 460), 0u);
      EXPECT_EQ(get32(r + 464), 1u);
      EXPECT_EQ(get32(r + 468), 3u);
      EXPECT_EQ(get32(r + 472), 224u);
      EXPECT_EQ(get32(r + 476), 221u);
      EXPECT_EQ(r[480], 1);
      EXPECT_EQ(r[481], 1);
      EXPECT_EQ(get32(r + 484), 1u);
      // The pointers to the lists of the seven kinds. None may be null, as fill makes at least one
      // set of each.
      for (int at : {396, 400, 412, 420, 424, 428, 432}) EXPECT_NE(get32(r + at), 0u) << at;
    }
    if (type == 1060 && seen[type] == 1) {
      ASSERT_EQ(length, 252u);
      EXPECT_EQ(get32(r + 20), 2u);
      EXPECT_EQ(int64_t(get64(r + 24)), picks->m_setId);
      EXPECT_EQ(get32(r + 32), 1u);
      EXPECT_NE(get32(r + 36 + 4), 0u);  // the name's text
      EXPECT_EQ(get32(r + 60), picks->m_createDate);
      EXPECT_EQ(r[92], 0);
      EXPECT_EQ(get32(r + 96), uint32_t(picks->m_symbolFormat.m_symbol));
      EXPECT_EQ(get32(r + 104), uint32_t(picks->m_symbolFormat.m_color));
      // The rank is the set's place in the list, whatever the set held.
      EXPECT_EQ(int16_t(r[kRankAt] | r[kRankAt + 1] << 8), place(sets, picks));
      EXPECT_EQ(r[110], 1);
      EXPECT_EQ(int64_t(get64(r + 112)), 11);
      EXPECT_EQ(int64_t(get64(r + 120)), -22);
      EXPECT_EQ(int64_t(get64(r + 128)), 0x7fffffffffffLL);
      EXPECT_EQ(get32(r + 152), 0u);
    }
    if (type == 1060 && seen[type] == 2) {
      EXPECT_EQ(get32(r + 152), 1u);
      // Offsets inside an operand are added to its start at 160: the kind lies at 176, the id at
      // 184, the colour at 220 and the name at 232.
      EXPECT_EQ(get32(r + 160 + 16), uint32_t(SpotQuanTypes::SQ_OPERAND_GELS));
      EXPECT_EQ(int64_t(get64(r + 160 + 24)), member->m_operand.m_id);
      // The colour is stored as one 4-byte number whose lowest byte is the first colour byte, so
      // the expected value is put together the same way.
      EXPECT_EQ(get32(r + 160 + 60), uint32_t(ColorSpec::mFromTag(222).bytes[0] |
                                              ColorSpec::mFromTag(222).bytes[1] << 8 |
                                              ColorSpec::mFromTag(222).bytes[2] << 16 |
                                              uint32_t(ColorSpec::mFromTag(222).bytes[3]) << 24));
      EXPECT_NE(get32(r + 160 + 72 + 4), 0u);
    }
    if (type == 1130) {
      ASSERT_EQ(length, 348u);
      EXPECT_EQ(get32(r + 152), 4u);
      EXPECT_EQ(r[65], 1);  // normalised
      EXPECT_EQ(r[68], 1);  // qualitative changes
      EXPECT_EQ(getFloat(r + 72), 8.0f);
      EXPECT_EQ(get32(r + 76), 3u);
      EXPECT_EQ(get32(r + 80), 2u);
      EXPECT_EQ(int16_t(r[84] | r[85] << 8), -4);
      // The second operand starts at 248 and its id lies 24 bytes further, at 272.
      EXPECT_EQ(int64_t(get64(r + 248 + 24)), quant->m_operandB.m_id);
      EXPECT_EQ(getFloat(r + 336), 2.5f);
      EXPECT_EQ(getFloat(r + 340), 0.4f);
    }
    if (type == 1140) {
      ASSERT_EQ(length, 388u);
      EXPECT_EQ(r[64], 1);  // the filter
      EXPECT_EQ(r[66], 1);  // missing spots estimated
      EXPECT_EQ(get32(r + 152), 4u);
      EXPECT_EQ(int64_t(get64(r + 160 + 24)), stat->m_operandA.m_id);
      EXPECT_EQ(get32(r + 336), 3u);
      EXPECT_EQ(get32(r + 340), 1u);
      EXPECT_EQ(r[344], 1);
      EXPECT_EQ(r[345], 1);
      EXPECT_EQ(r[346], 1);
      EXPECT_EQ(r[347], 0);
      EXPECT_EQ(getFloat(r + 348), 0.25f);
      // This flag lies apart from the four at 344 to 347, after the cutoff fraction, so it can't
      // be checked as one run with them.
      EXPECT_EQ(r[356], 0);
    }
    if (type == 1100) {
      ASSERT_EQ(length, 260u);
      EXPECT_EQ(get32(r + 152), 3u);
      EXPECT_EQ(get32(r + 248), 2u);
    }
    if (type == 1150) {
      ASSERT_EQ(length, 164u);
      EXPECT_EQ(get64(r + 152), 0x1234567890ULL);
    }
    if (type == 1010 && seen[type] == 1) {
      EXPECT_EQ(length, 16u);
    }
  });
  // Without these counts a file that lacked the records would pass, since the callback would check
  // nothing. Two arbitrary sets share one list header, hence 2 and 1.
  EXPECT_EQ(seen[1000], 1);
  EXPECT_EQ(seen[1060], 2);
  EXPECT_EQ(seen[1062], 1);
}

// The ending is compared with its case, must be last and needs something before it. The type
// numbers are checked too: 1141 is the pointer type of statistical sets, not a set record, and so
// has no kind.
TEST_F(AnalysisSetFileTest, FileNames) {
  struct Case {
    const char* name;
    bool is;
  } cases[] = {{"a.gasd", true}, {".gasd", false}, {"a.GASD", false}, {"a.gasd.bak", false}, {"gasd", false},
               {"run 3.gasd", true}};
  for (const Case& c : cases) EXPECT_EQ(isAnalysisSetFileName(c.name), c.is) << c.name;
  EXPECT_EQ(aset_kind_of_record_type(1140), ASET_STATISTICAL);
  EXPECT_EQ(aset_kind_of_record_type(1141), 0);
  EXPECT_EQ(aset_record_type_of_kind(ASET_TRANSFERRED), 1150);
}

// Damaged files are refused whole with the file code; what can be read
// soundly is read with the damage left out.
TEST_F(AnalysisSetFileTest, DamagedFiles) {
  // One kind of damage, applied to a record of the given type after a sound file was written. A
  // which of 0 hands over all records of the type, for damage that needs two of them.
  struct Case {
    const char* what;
    uint16_t type;
    int which;  // the first, second ... set of the type
    std::function<void(uint8_t* set, uint32_t length)> patch;
    bool refused;
  };
  // The id of the first Boolean set's id list, for the second to share.
  uint8_t firstIds[4] = {};
  // The patches write straight to stored offsets: the kind at 20, a list's used count and room at
  // 4 and 8, the id list pointer at 156 and the mark mode at 484. Type 1061 holds 4-byte pointers
  // in a row, so copying the first over the second lists one set twice.
  const Case cases[] = {
      {"an arbitrary set that says it is Boolean", 1060, 1, [](uint8_t* r, uint32_t) { r[20] = ASET_BOOLEAN; }, true},
      {"a transferred set of no kind", 1150, 1, [](uint8_t* r, uint32_t) { std::memset(r + 20, 0, 4); }, true},
      {"a statistical set of a read-only kind", 1140, 1, [](uint8_t* r, uint32_t) { r[20] = ASET_TREND; }, true},
      {"one set listed twice", 1061, 1, [](uint8_t* r, uint32_t) { std::memcpy(r + 4, r, 4); }, true},
      // The reader counts a list by the elements it holds, whatever its
      // counts say.
      {"a list that says it uses more than its room", 1062, 1,
       [](uint8_t* r, uint32_t) {
         r[4] = 9;
         r[8] = 1;
       },
       false},
      {"a spot list that says it is longer than it is", 1010, 1,
       [](uint8_t* r, uint32_t) {
         // Puts 0x7fff in the low half of both counts, which makes a short list claim 32767
         // elements. The reader must still give back the spots that are there.
         r[4] = r[8] = 0xff;
         r[5] = r[9] = 0x7f;
       },
       false},
      {"two Boolean sets that share one id list", 1070, 0,
       [&](uint8_t* r, uint32_t) {
         // The first record's pointer is kept and put into the next. Zero stands for "not yet
         // seen", so the set with a list has to come first; the second one from fill has none of
         // its own.
         if (get32(firstIds) == 0) std::memcpy(firstIds, r + 156, 4);
         else std::memcpy(r + 156, firstIds, 4);
       },
       true},
      {"a mark mode no one knows", 1000, 1, [](uint8_t* r, uint32_t) { r[484] = 9; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchSet& mset = mExperiment(20);
    fill(manager(mset), 20);
    aset_write_file(manager(mset), path(), false);
    int seen = 0;
    bool patched = false;
    // Each case writes a new file, so a pointer kept from an earlier one would mean nothing in it.
    std::memset(firstIds, 0, sizeof firstIds);
    patch_graph(path(), kStableDataBlock, [&](uint16_t type, uint8_t* set, uint32_t length) {
      // The count goes up just for records of the wanted type, and not at all when which is 0, so
      // that case passes each matching record on to the patch.
      if (type != c.type || (c.which && ++seen != c.which)) return;
      c.patch(set, length);
      patched = true;
    });
    // Guards the cases that should still read: if no record had matched, the file would be whole
    // and they would pass without testing anything.
    ASSERT_TRUE(patched);
    if (c.refused) {
      // Written out instead of EXPECT_THROW because the code in the exception matters too. An
      // exception of an unrelated type is not caught here and fails the test.
      try {
        aset_read_file(path(), &mset);
        ADD_FAILURE() << "read";
      } catch (const CTLSFileException& e) {
        EXPECT_EQ(e.code, SFB_ERR_BAD_FILE_FORMAT) << e.text();
      }
    } else {
      std::unique_ptr<AnalysisSetManager> read = aset_read_file(path(), &mset);
      // An unknown mark mode falls back to marking all gels. In the other readable cases the mode
      // is untouched and must still be the one fill chose.
      EXPECT_EQ(read->m_markMode, c.type == 1000 ? ASET_MARK_ALL_GELS : ASET_MARK_OPERAND_GELS);
      EXPECT_EQ(dumpSets(*read), asSaved(manager(mset)));
    }
  }

  // Not a stable file at all, and one cut short.
  for (const std::string& damaged : {std::string("GELVARA Analysis Set Data, but not a stable file\n"),
                                     read_file_text(path()).substr(0, 900)}) {
    // Both texts were built before the loop began, so the second is the start of the last case's
    // file and not of the text written in the first pass. That file could be read when whole, so
    // being cut is what makes it fail.
    write_file_text(path(), damaged);
    MatchSet& mset = mExperiment(20);
    EXPECT_THROW(aset_read_file(path(), &mset), CTLException);
  }
}

// Spots that are no master spots, and sets with another set's id or none,
// are read soundly.
TEST_F(AnalysisSetFileTest, WhatIsReadSoundly) {
  // Reads a file beside a smaller master than it was written for, with one index made negative and
  // with set ids that are repeated or 0.
  MatchSet& big = mExperiment(100);
  AnalysisSetManager& sets = manager(big);
  ArbitraryAnalysisSet* a = sets.mCreateArbitrarySet();
  // The order matters: spot 0 stands second, which is the element the patch below overwrites.
  for (int32_t spot : {5, 0, 99, 60, 7}) a->mAddSpot(spot);
  ArbitraryAnalysisSet* b = sets.mCreateArbitrarySet();
  ArbitraryAnalysisSet* c = sets.mCreateArbitrarySet();
  b->m_setId = a->m_setId;
  c->m_setId = 0;
  aset_write_file(sets, path(), false);
  // A negative index, as a damaged list holds one.
  patch_graph(path(), kStableDataBlock, [](uint16_t type, uint8_t* r, uint32_t length) {
    // Five spots of 4 bytes make 20, so the length picks out the first set's list, and the 4 bytes
    // at r + 4 are its second element. All bits set make it -1.
    if (type == SF_slong && length >= 20) std::memset(r + 4, 0xff, 4);
  });
  // The same file beside a master of 50 spots: 60 and 99 name none of them.
  MatchSet& small = mExperiment(50);
  std::unique_ptr<AnalysisSetManager> read = aset_read_file(path(), &small);
  ASSERT_EQ(read->mGetSetCount(), 3);
  // Of 5, -1, 99, 60 and 7, the second is negative and the next two are not below 50. The rest
  // keep their order.
  EXPECT_EQ(spots(*read->mGetSet(0)), (std::vector<int32_t>{5, 7}));
  // The first set with an id keeps it, so references to that id still find the same set. The later
  // holder and the set with id 0 get new ids, different from each other.
  EXPECT_EQ(read->mGetSet(0)->m_setId, a->m_setId);
  EXPECT_GT(read->mGetSet(1)->m_setId, 0);
  EXPECT_GT(read->mGetSet(2)->m_setId, 0);
  EXPECT_NE(read->mGetSet(1)->m_setId, a->m_setId);
  EXPECT_NE(read->mGetSet(2)->m_setId, read->mGetSet(1)->m_setId);
  // The new ids are kept at the next save.
  EXPECT_TRUE(read->mIsModified());
}

// A file of a program that also stores the read-only kinds names their
// types in its dictionary; their sets are not reached and the file reads.
TEST_F(AnalysisSetFileTest, TheReadOnlyKindsTypesReadWithoutError) {
  // Registers two more record types through the ordinary writer, so the dictionary names them
  // while no set of those kinds is stored.
  struct WithReadOnlyKinds : AnalysisSetIO {
    using AnalysisSetIO::AnalysisSetIO;
    // Both records below are built from this array, so it has to be declared before them: members
    // are initialised in the order of their declaration.
    Field fields[1] = {sf_field(1, SF_slong_8, 0, "m_setId")};
    Record trend = sf_record(ASIO_REC_TREND, "TrendAnalysisSet", 8, fields, 1, 1000, 0x10);
    Record cluster = sf_record(ASIO_REC_CLUSTER + ASIO_REC_LIST_OFFSET, "ClusterAnalysisSetPtrMvec", 8, fields, 1,
                               1000, 0x10);
  };
  MatchSet& mset = mExperiment(20);
  fill(manager(mset), 20);
  {
    // The inner scope destroys the writer and its handle before the file is read. The added
    // records are members of io, so they live as long as the writer that was given their
    // addresses.
    WithReadOnlyKinds io(path());
    // The types are added before the manager is written, so that they are known when the
    // dictionary goes into the file.
    io.mAddRecordType(&io.trend);
    io.mAddRecordType(&io.cluster);
    SFB_HandlePtr handle = sfb_create(path().c_str(), 101, kAsetFileDescription, false, false);
    io.mSetHandle(handle.get());
    io.mWriteManager(manager(mset));
    io.mClose();
    handle->mClose();
  }
  // The extra types must leave no trace: same sets, same order and same ranks as from a file
  // without them.
  std::unique_ptr<AnalysisSetManager> read = aset_read_file(path(), &mset);
  EXPECT_EQ(dumpSets(*read), asSaved(manager(mset)));
}

}  // namespace
