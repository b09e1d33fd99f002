// The experiment file: what is written reads back the same, the header and
// block order are the format's, damaged files fail with their code and
// leave nothing half-read, and a save that fails keeps the previous file.
#include "experiment/match_set_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/tests/experiment_samples.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "matching/spot_match_io.h"
#include "matching/tests/match_memory_fixture.h"
#include "foundation/text_encoding.h"
#include "security/audit_install.h"
#include "security/audit_io.h"
#include "security/audit_journal.h"
#include "security/audit_seal.h"
#include "security/audit_trail.h"
#include "window/commands/app_flags.h"
#include "window/services/app_services.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/services/audit_services.h"

namespace {

// istreambuf_iterator copies raw bytes, whitespace included. A file that can't be opened gives an
// empty vector.
std::vector<char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The old content is cut off first, so a shorter text written to the same path, as the damage
// tests do, leaves no tail of the longer one.
void write_bytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

class ExperimentFileTest : public MatchMemoryTest {
 protected:
  void save(MatchSet& set, const std::string& path) {
    MatchSetIO io(&set);
    io.mWriteTo(path);
  }
  // Reads into a new set. If mRead throws, the exception passes to the caller and the set is
  // destroyed with its pointer, so tests that inspect the target after a failure call mRead on a
  // set of their own.
  std::unique_ptr<MatchSet> load(const std::string& path) {
    auto set = std::make_unique<MatchSet>(false);
    MatchSetIO io(set.get());
    io.mRead(path);
    return set;
  }
  TempDir dir_{"msio"};
};

// The name is both the trace text and the base of the file name, so it must be valid in a path.
struct RoundTripCase {
  const char* name;
  ExperimentShape shape;
};

TEST_F(ExperimentFileTest, RoundTripsReadBackTheSame) {
  // Starts from the default shape, so a case states just what differs from it.
  auto shape = [](auto edit) {
    ExperimentShape s;
    edit(s);
    return s;
  };
  const RoundTripCase cases[] = {
      {"no members", shape([](ExperimentShape& s) { s.members = 0; })},
      {"no members, no master", shape([](ExperimentShape& s) { s.members = 0, s.master = false; })},
      {"one member", shape([](ExperimentShape& s) { s.members = 1; })},
      {"thirty members", shape([](ExperimentShape& s) { s.members = 30; })},
      {"two skipped members", shape([](ExperimentShape& s) { s.members = 6, s.skipped = 2; })},
      {"no layout, no tools, no curves",
       shape([](ExperimentShape& s) { s.layout = false, s.tools = 0, s.curves = false; })},
      {"many tool codes", shape([](ExperimentShape& s) { s.tools = 25; })},
      {"id 0", shape([](ExperimentShape& s) { s.id = 0; })},
      {"negative id", shape([](ExperimentShape& s) { s.id = -1234567890123; })},
      {"largest id", shape([](ExperimentShape& s) { s.id = INT64_MAX; })},
      {"smallest id", shape([](ExperimentShape& s) { s.id = INT64_MIN; })},
      {"no match lists", shape([](ExperimentShape& s) { s.spots = 0; })},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = sample_experiment(c.shape);
    // Any value but 4.0 would do: the check after the save then shows that writing updates the set
    // in memory too. The comparison with the set read back relies on this.
    set->m_desc_ver = 3.0f;
    const std::string path = dir_.path(std::string(c.name) + ".ms");
    save(*set, path);
    // Writing stores the format version of this system.
    EXPECT_FLOAT_EQ(set->m_desc_ver, 4.0f);
    auto back = load(path);
    expect_same_experiment(*set, *back);
    // The id is read from the file without loading the experiment.
    EXPECT_EQ(mset_read_file_id(path.c_str()), c.shape.id);
    // Skipped members are written back unchanged, at the end of the list.
    EXPECT_EQ(back->m_memberCount, c.shape.members);
  }
}

TEST_F(ExperimentFileTest, EmptyTextsAndAnEmptyLayoutStayEmpty) {
  MatchSet set(false);
  set.m_subwinSave = std::make_unique<std::vector<SubwinConfig>>();
  const std::string path = dir_.path("empty.ms");
  save(set, path);
  auto back = load(path);
  expect_same_experiment(set, *back);
  // An empty layout must come back as an empty vector, not as a null pointer.
  ASSERT_NE(back->m_subwinSave, nullptr);
  EXPECT_TRUE(back->m_subwinSave->empty());
  EXPECT_EQ(back->m_master, nullptr);
}

TEST_F(ExperimentFileTest, HeaderTextCarriesTheIdAsASignedNumber) {
  const struct {
    int64_t id;
    const char* text;
  } cases[] = {
      {0, "Tovalin MatchSet File - ID 0"},
      {-42, "Tovalin MatchSet File - ID -42"},
      {INT64_MIN, "Tovalin MatchSet File - ID -9223372036854775808"},
      {INT64_MAX, "Tovalin MatchSet File - ID 9223372036854775807"},
  };
  for (const auto& c : cases) {
    MatchSet set(false);
    set.m_msetId = c.id;
    const std::string path = dir_.path("header.ms");
    save(set, path);
    char message[81] = {};
    sfb_read_message(message, sizeof message, path.c_str());
    EXPECT_STREQ(message, c.text);
    // The fixed part takes 27 characters and INT64_MIN, with its sign, 20 more, so 47 is the
    // longest text possible.
    EXPECT_LE(std::strlen(message), 47u);
    EXPECT_EQ(mset_read_file_id(path.c_str()), c.id);
  }
  // Files without the text, or no file at all, have no id.
  write_bytes(dir_.path("text.ms"), {'h', 'e', 'l', 'l', 'o'});
  // 0 stands for a file without an id, but it is also a valid id, as the first case above shows;
  // the result alone can't tell the two apart.
  EXPECT_EQ(mset_read_file_id(dir_.path("text.ms").c_str()), 0);
  EXPECT_EQ(mset_read_file_id(dir_.path("missing.ms").c_str()), 0);
}

// The schema as stored: the record sizes and field places of the format.
TEST_F(ExperimentFileTest, StoredDictionaryHasTheFormatsLayouts) {
  auto set = sample_experiment(ExperimentShape{});
  const std::string path = dir_.path("layout.ms");
  save(*set, path);
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  h->mReadDictionary(kMsioDictionaryBlock, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 1297);
  EXPECT_EQ(d->version, 1000);
  EXPECT_STREQ(d->name, "MatchSet");
  // Type, size in bytes and number of fields for each record. These are sizes in the file, so a
  // change here means that files already written no longer match.
  const struct {
    int type;
    uint32_t size;
    int fields;
  } records[] = {{1000, 728, 30}, {1020, 352, 17}, {1010, 352, 11}, {1021, 4, 1}, {1011, 4, 1}, {1022, 12, 3},
                 {1030, 96, 5},   {1031, 4, 1},    {1032, 12, 3},   {1033, 16, 4}, {1034, 4, 1}};
  for (const auto& r : records) {
    SCOPED_TRACE(r.type);
    Record* rec = sf_find_record(d, r.type);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->size, r.size);
    EXPECT_EQ(rec->nfields, r.fields);
    EXPECT_EQ(rec->version, 1000);
    EXPECT_EQ(rec->flags & 0x10, 0x10);
  }
  // Record type, field id and byte offset: {1000, 25, 688} puts field 25 at byte 688 of the 728 in
  // record 1000.
  const struct {
    int type, id, offset;
  } places[] = {{1000, 1, 168}, {1000, 7, 204},  {1000, 21, 331}, {1000, 25, 688}, {1000, 28, 248},
                {1000, 31, 264}, {1020, 1, 132}, {1020, 9, 216},  {1020, 19, 160}, {1020, 21, 236},
                {1010, 15, 144}, {1030, 5, 32},  {1033, 4, 12}};
  for (const auto& p : places) {
    // The record found is passed on unchecked, which holds because the loop above has asserted
    // that each type named in places exists.
    Field* f = sf_find_field(sf_find_record(d, p.type), p.id);
    ASSERT_NE(f, nullptr) << p.type << "/" << p.id;
    EXPECT_EQ(f->offset, p.offset) << p.type << "/" << p.id;
  }
  EXPECT_NE(sf_find_record(d, 140), nullptr);
  EXPECT_NE(sf_find_record(d, 141), nullptr);
}

// A file item that keeps an audit trail, as the experiment item does.
class TrailItem : public WsFileItem {
 public:
  // Installs the audit services, so an item must exist before a test asks ws_audit_services() for
  // a trail.
  TrailItem() { audit_install_services(); }
  ~TrailItem() override {
    // The trail is taken off before the services it came from are withdrawn. Withdrawing them
    // keeps the installation from reaching the next test.
    mSetAuditTrail(nullptr);
    ws_set_audit_services(nullptr);
  }
};

TEST_F(ExperimentFileTest, BlocksAreWrittenInTheFormatsOrderWithTheTrail) {
  auto set = sample_experiment(ExperimentShape{});
  TrailItem item;
  AuditTrail* trail = ws_audit_services().mNewTrail(&item);
  ASSERT_NE(trail, nullptr);
  item.mSetAuditTrail(trail);
  ws_audit_services().mAddEntry(trail, "Experiment created", 402, {"3 members"});
  set->m_item = &item;
  const std::string path = dir_.path("order.ms");
  {
    MatchSetIO io(set.get());
    io.mWriteTo(path);
  }
  // A finished save also marks the trail's entries as saved.
  EXPECT_FALSE(ws_audit_services().mHasUnsavedEntries(trail));
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  std::vector<std::pair<uint32_t, int>> blocks;
  for (int kind : {126, 127, 128, 129, 130, 131}) {
    int index = h->mFindBlock(kind, 0);
    ASSERT_GE(index, 0) << kind;
    blocks.emplace_back(h->m_table[index].offset, kind);
  }
  // Pairs sort by their first part, the file offset, so the kinds come out as they lie in the file
  // whatever their place in the block table. 126 and 127 lie last although their numbers are the
  // lowest.
  std::sort(blocks.begin(), blocks.end());
  std::vector<int> order;
  for (auto& b : blocks) order.push_back(b.second);
  EXPECT_EQ(order, (std::vector<int>{128, 129, 130, 131, 126, 127}));
  h.reset();

  // Reading gives the item its trail back.
  item.mSetAuditTrail(nullptr);
  auto back = std::make_unique<MatchSet>(false);
  // The item must be attached before mRead, which hands the trail to it.
  back->m_item = &item;
  MatchSetIO io(back.get());
  io.mRead(path);
  ASSERT_NE(item.mGetAuditTrail(), nullptr);
  EXPECT_TRUE(ws_audit_services().mHasEntries(item.mGetAuditTrail()));
  // The trail's seal holds over the experiment's blocks.
  EXPECT_EQ(item.mGetFlagWord() & WS_READONLY, 0u);
  // set was made before item and is destroyed after it, so the pointer is cleared while item still
  // exists.
  set->m_item = nullptr;
  back->m_item = nullptr;
}

namespace {
// Collects the event log reports in memory. A null text is stored as an empty line, since a
// std::string can't be built from a null pointer.
struct NoteLog : ReportServices {
  std::vector<std::string> lines;
  void mEventLogReport(const char* text) override { lines.push_back(text ? text : ""); }
};
}  // namespace

// A regulated save notes the experiment's own path in the system log, not
// the temporary it is written as; and a forger who edits an entry and frees
// the seal block makes the experiment open read-only, not a trail that
// passes as an older one's.
TEST_F(ExperimentFileTest, ARegulatedSaveNotesItsPathAndAFreedSealOpensReadOnly) {
  NoteLog notes;
  // The report target and the mode flag below are global, and notes lives on the stack, so both
  // are reset at the end of the test.
  app_set_reports(&notes);
  app_flags_set(APP_CFR_MODE);
  auto set = sample_experiment(ExperimentShape{});
  TrailItem item;
  AuditTrail* trail = ws_audit_services().mNewTrail(&item);
  item.mSetAuditTrail(trail);
  ws_audit_services().mAddEntry(trail, "Experiment created", 402, {"3 members"});
  set->m_item = &item;
  const std::string path = dir_.path("regulated.ms");
  MatchSetIO(set.get()).mWriteTo(path);
  ASSERT_EQ(notes.lines.size(), 1u);
  AuditLoggedHead noted;
  // The note is logged in code page 1252 and has to be converted to UTF-8 before it can be parsed.
  ASSERT_TRUE(audit_parse_seal_note(cp1252_to_utf8(notes.lines[0]), &noted)) << notes.lines[0];
  EXPECT_EQ(noted.document, audit_noted_document(path));
  EXPECT_EQ(noted.document.find(".saving-"), std::string::npos);

  {
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    const int at = h->mFindBlock(kAuditDataBlock, kAuditGraphId);
    ASSERT_GE(at, 0);
    std::vector<uint8_t> graph(h->m_table[std::size_t(at)].length);
    h->mReadRawBlock(kAuditDataBlock, kAuditGraphId, graph.data(), graph.size());
    const std::string text(graph.begin(), graph.end());
    const std::size_t members = text.find("3 members");
    ASSERT_NE(members, std::string::npos);
    // Turns "3 members" into "4 members". The length stays the same, so the block keeps its size
    // and nothing after the text moves.
    graph[members] = '4';
    h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, graph.data(), uint32_t(graph.size()), SFB_RESERVE_DISCARD);
    h->mDeleteBlock(kAuditDataBlock, kAuditSealId, true);
    // Recomputed so that the file's own checksums agree with the edit, which leaves the audit
    // check as the one that must object.
    h->mComputeChecksums();
    h->mClose();
  }
  std::string report;
  // The missing seal has to count as broken, not as a trail that had none.
  EXPECT_EQ(audit_verify_file(path, &report), AUDIT_VERIFY_BROKEN) << report;
  item.mSetAuditTrail(nullptr);
  auto back = std::make_unique<MatchSet>(false);
  back->m_item = &item;
  MatchSetIO(back.get()).mRead(path);
  // The read itself succeeds; the broken trail shows in the item's flag, which stays clear for the
  // intact file in the test before.
  EXPECT_NE(item.mGetFlagWord() & WS_READONLY, 0u);
  set->m_item = nullptr;
  back->m_item = nullptr;
  app_flags_clear(APP_CFR_MODE);
  app_set_reports(nullptr);
}

TEST_F(ExperimentFileTest, WithoutItemOrListsTheirBlocksAreAbsent) {
  ExperimentShape s;
  s.spots = 0;
  auto set = sample_experiment(s);
  // Having no spots is not enough here: the list object itself must be gone for its blocks to be
  // left out.
  set->m_matchLists.reset();
  const std::string path = dir_.path("bare.ms");
  save(*set, path);
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  EXPECT_GE(h->mFindBlock(128, 0), 0);
  EXPECT_GE(h->mFindBlock(129, 0), 0);
  for (int kind : {126, 127, 130, 131}) EXPECT_LT(h->mFindBlock(kind, 0), 0) << kind;
  h.reset();
  auto back = load(path);
  // The set read back still has a list object, with no lists in it, so callers need no null check
  // after loading such a file.
  EXPECT_EQ(back->m_matchLists->mGetListCount(), 0);
  EXPECT_EQ(back->m_memberCount, 3);
}

TEST_F(ExperimentFileTest, MissingFileAndForeignFilesFailWithTheirCodes) {
  // Gives the code of the failure, or 0 when the file loads. An exception of another type passes
  // through and fails the test.
  auto code_of = [&](const std::string& path) {
    try {
      load(path);
    } catch (const CTLSFileException& e) {
      return int(e.code);
    }
    return 0;
  };
  EXPECT_EQ(code_of(dir_.path("none.ms")), SFB_ERR_FILE_NOT_FOUND);
  write_bytes(dir_.path("text.ms"), std::vector<char>(300, 'x'));
  EXPECT_NE(code_of(dir_.path("text.ms")), 0);
}

// Files cut short at many places and bytes changed across the records: a
// failure has its code, nothing crashes, and a file read in spite of a
// change is still a whole experiment. (The fuzz target goes further.)
TEST_F(ExperimentFileTest, DamagedFilesFailWithTheirCodeNeverCrash) {
  ExperimentShape s;
  s.members = 2;
  s.spots = 5;
  auto set = sample_experiment(s);
  const std::string good = dir_.path("good.ms");
  save(*set, good);
  const std::vector<char> bytes = read_bytes(good);
  const std::string bad = dir_.path("bad.ms");
  int failures = 0;
  // Two outcomes are accepted: a CTLSFileException with a nonzero code, or an experiment whose
  // count matches its entries, none of them null. Other exceptions escape and fail the test.
  auto attempt = [&](const std::vector<char>& damaged) {
    write_bytes(bad, damaged);
    try {
      auto back = load(bad);
      EXPECT_EQ(back->m_memberCount, int(back->m_members.size()));
      for (auto& m : back->m_members) EXPECT_NE(m, nullptr);
    } catch (const CTLSFileException& e) {
      EXPECT_NE(e.code, 0);
      ++failures;
    }
  };
  constexpr std::size_t kPlaces = 60;
  // For a file of 12000 bytes the step is 200, which gives cuts at 0, 200, 400 and so on and,
  // below, a changed byte every 101. The minimum of 1 keeps the first loop moving when a file is
  // shorter than 60 bytes.
  const std::size_t step = std::max<std::size_t>(1, bytes.size() / kPlaces);
  for (std::size_t cut = 0; cut < bytes.size(); cut += step)
    attempt(std::vector<char>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
  // Starts behind the file header, so the changes fall on the blocks and their table.
  for (std::size_t at = kSfbHeaderSize; at < bytes.size(); at += step / 2 + 1) {
    std::vector<char> damaged = bytes;
    // XOR with a nonzero value is sure to change the byte, whatever it was.
    damaged[at] = char(damaged[at] ^ 0x5a);
    attempt(damaged);
  }
  // Keeps the test from passing when the reader accepts every damaged file without complaint.
  EXPECT_GT(failures, 0);
}

// The record sets of block 129 as stored: where each set's data starts.
struct StoredSet {
  int type;
  // An offset from the start of the file, not of the block, so a test can use it directly as an
  // index into the file's bytes.
  std::size_t data;
  std::size_t length;
};
// Walks the sets from 8 bytes into the block until a type of 0. The stored length includes the
// head, so a length of 736 with a head of 8 means 728 bytes of data. The high bit of the type
// marks a 32-bit length and a head of 10 bytes: 0x83E8 is type 1000 in that form. bytes must be an
// intact copy of the file at path, because the walk goes by the stored lengths alone.
std::vector<StoredSet> stored_sets(const std::string& path, const std::vector<char>& bytes) {
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  const std::size_t block = h->m_table[std::size_t(h->mFindBlock(kMsioDataBlock, 0))].offset;
  // Low byte first: E8 03 gives 1000. The cast to uint8_t matters where char is signed, since a
  // byte such as 0xC8 would otherwise widen to a negative number and spoil the upper bits.
  auto u16 = [&](std::size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<StoredSet> sets;
  std::size_t at = block + 8;
  for (;;) {
    unsigned type = u16(at);
    if (type == 0) break;
    std::size_t head = 8, length;
    if (type & 0x8000) {
      type &= 0x7fff;
      head = 10;
      length = u32(at + 2);
    } else {
      length = u16(at + 2);
    }
    sets.push_back({int(type), at + head, length - head});
    at += length;
  }
  return sets;
}

// Counts and texts the file states but its arrays do not bear out: the read
// fails with code 11 and the experiment keeps nothing of the file. The
// counts that stand beside their arrays are taken from the arrays.
TEST_F(ExperimentFileTest, CountsThatDisagreeWithTheirArraysFailWithCode11) {
  ExperimentShape s;
  s.members = 3;
  s.tools = 2;
  auto set = sample_experiment(s);
  const std::string good = dir_.path("counts.ms");
  save(*set, good);
  const std::vector<char> bytes = read_bytes(good);
  const std::vector<StoredSet> sets = stored_sets(good, bytes);
  ASSERT_FALSE(sets.empty());
  ASSERT_EQ(sets[0].type, 1000);
  // Offset of the data in the first set of a type. If there is none, the test is marked as failed
  // and 0 is returned, so that the caller can go on.
  auto first = [&](int type) {
    for (const StoredSet& set : sets)
      if (set.type == type) return set.data;
    ADD_FAILURE() << "no set of type " << type;
    return std::size_t(0);
  };
  const std::size_t root = sets[0].data;
  // Writes the low 16 bits, low byte first, so -1 is stored as FF FF.
  auto put16 = [](std::vector<char>& b, std::size_t at, int v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
  };
  auto put32 = [&](std::vector<char>& b, std::size_t at, int v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, (v >> 16) & 0xffff);
  };
  // With kFails the read must throw and leave the target empty. With kArrayCounts it must succeed
  // and equal the original, because the wrong count is ignored in favour of the array's length.
  constexpr bool kFails = true, kArrayCounts = false;
  // The sample has 3 members, so counts of 4 and 2 both disagree with it. In the case with 9 both
  // stored counts agree with each other and only the array gives them away. The text cases fill a
  // field to its last byte so that no terminator is left: 17 bytes from 314 end just where the
  // next text starts, at 331.
  const struct {
    const char* name;
    bool fails;
    std::function<void(std::vector<char>&)> damage;
  } cases[] = {
      {"member count above the entries", kFails, [&](auto& b) { put16(b, root + 196, 4); }},
      {"member count below the entries", kFails, [&](auto& b) { put16(b, root + 196, 2); }},
      {"negative member count", kFails, [&](auto& b) { put16(b, root + 196, -1); }},
      {"used count beyond the member array", kFails, [&](auto& b) { put16(b, root + 196, 9), put32(b, root + 208, 9); }},
      {"a member entry that is null", kFails, [&](auto& b) { put32(b, first(1021), 0); }},
      {"tool count beyond its array", kArrayCounts, [&](auto& b) { put32(b, root + 260, 40); }},
      {"negative tool count", kArrayCounts, [&](auto& b) { put32(b, root + 260, -3); }},
      {"layout count beyond its array", kArrayCounts, [&](auto& b) { put32(b, first(1032) + 4, 100); }},
      {"curve count beyond its points", kArrayCounts, [&](auto& b) { put32(b, first(1033) + 4, 1000); }},
      {"unit text without terminator", kFails, [&](auto& b) { std::fill_n(b.begin() + std::ptrdiff_t(root + 314), 17, 'u'); }},
      {"analysis set name without terminator", kFails,
       [&](auto& b) { std::fill_n(b.begin() + std::ptrdiff_t(root + 331), 261, 'a'); }},
      {"quantity unit text without terminator", kFails,
       [&](auto& b) { std::fill_n(b.begin() + std::ptrdiff_t(root + 596), 17, 'q'); }},
      {"matched-to name without terminator", kFails,
       [&](auto& b) { std::fill_n(b.begin() + std::ptrdiff_t(root + 620), 67, 'm'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so the changes don't add up.
    std::vector<char> damaged = bytes;
    c.damage(damaged);
    const std::string bad = dir_.path("damaged.ms");
    write_bytes(bad, damaged);
    // Declared outside the try block so that its state can be checked after the read has thrown.
    MatchSet target(false);
    int code = 0;
    try {
      MatchSetIO io(&target);
      io.mRead(bad);
    } catch (const CTLSFileException& e) {
      code = e.code;
    }
    if (!c.fails) {
      EXPECT_EQ(code, 0);
      expect_same_experiment(*set, target);
      continue;
    }
    EXPECT_EQ(code, kMsioDamagedCode);
    EXPECT_EQ(target.m_master, nullptr);
    EXPECT_TRUE(target.m_members.empty());
    EXPECT_EQ(target.m_memberCount, 0);
  }
  // The same file undamaged reads.
  auto back = load(good);
  expect_same_experiment(*set, *back);
}

// A file whose experiment records are whole but whose match lists are not:
// the read fails and keeps none of the members it had taken.
TEST_F(ExperimentFileTest, DamagedListsLeaveNoHalfReadExperiment) {
  auto set = sample_experiment(ExperimentShape{});
  const std::string path = dir_.path("lists.ms");
  save(*set, path);
  {
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    const std::vector<uint8_t> garbage(64, 0x11);
    // Only the match list data is replaced; the experiment's own records stay readable, so the
    // failure comes after members have been taken in.
    h->mWriteRawBlock(kSpotMatchDataRecord, 0, garbage.data(), uint32_t(garbage.size()), SFB_RESERVE_DISCARD);
    h->mClose();
  }
  MatchSet target(false);
  MatchSetIO io(&target);
  EXPECT_THROW(io.mRead(path), CTLSFileException);
  EXPECT_EQ(target.m_master, nullptr);
  EXPECT_TRUE(target.m_members.empty());
  EXPECT_EQ(target.m_memberCount, 0);
  // The list object must still exist after the failed read, just without lists.
  EXPECT_EQ(target.m_matchLists->mGetListCount(), 0);
}

// A save that stops part-way, after any block or at any write the disk
// refuses, leaves the previous file as it was; a finished save replaces it.
TEST_F(ExperimentFileTest, FailedSaveLeavesThePreviousFileReadableAndEqual) {
  ExperimentShape before;
  before.members = 4;
  auto previous = sample_experiment(before);
  const std::string path = dir_.path("kept.ms");
  save(*previous, path);
  const std::vector<char> previousBytes = read_bytes(path);

  // Differs from the previous experiment in member count and id, so that a mix of the two files
  // could not pass for either.
  ExperimentShape after;
  after.members = 7;
  after.id = 99;
  auto next = sample_experiment(after);

  for (int block : {kMsioDataBlock, kSpotMatchDataRecord}) {
    SCOPED_TRACE(block);
    static int stopAt;
    // Assigned on its own because the initialiser of a static runs just once; the second pass
    // would otherwise still stop at the first block. Being static, it can be used in the lambda
    // without a capture.
    stopAt = block;
    msio_set_block_hook([](int b) {
      if (b == stopAt) throw CTLSFileException(SFB_ERR_DISK_FULL);
    });
    EXPECT_THROW(save(*next, path), CTLSFileException);
    // The hook is global and would also stop the saves further down, so it is removed before
    // anything else is done.
    msio_set_block_hook(nullptr);
    EXPECT_EQ(read_bytes(path), previousBytes);
    expect_same_experiment(*previous, *load(path));
  }

  // Every write of the save in turn refuses.
  sfb_inject_crash(-1);
  save(*next, dir_.path("count.ms"));
  // The number of fault points met by one complete save of next, made to a file of its own so that
  // kept.ms stays as it is.
  const int points = sfb_fault_points();
  ASSERT_GT(points, 3);
  // Up to 79 points are all tried. From 80 on the step grows: 200 points give a step of 5 and 40
  // attempts.
  const int step = std::max(1, points / 40);
  for (int skip = 0; skip < points; skip += step) {
    SCOPED_TRACE(skip);
    // Lets the first skip writes through and refuses the one after them.
    sfb_inject_write_failures(skip, 1);
    bool saved = true;
    try {
      save(*next, path);
    } catch (const CTLSFileException&) {
      saved = false;
    }
    // Switched off before the checks, since the branch below saves again and must not meet a
    // refusal.
    sfb_inject_write_failures(0, 0);
    if (saved) {
      // A refused write that the save could do without: the new file is whole.
      expect_same_experiment(*next, *load(path));
      // Puts the previous experiment back for the next round. The byte comparison there relies on
      // the same experiment being written as the same bytes each time.
      save(*previous, path);
      continue;
    }
    ASSERT_EQ(read_bytes(path).size(), previousBytes.size()) << "saved " << saved;
    // Compared as a bool so that a mismatch doesn't print both files byte by byte; the size check
    // before it already reports a difference in length.
    EXPECT_TRUE(read_bytes(path) == previousBytes);
  }
  // Nothing of the failed saves is left beside the file.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_.root())) left.push_back(e.path().filename());
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"count.ms", "kept.ms"}));
}

}  // namespace
