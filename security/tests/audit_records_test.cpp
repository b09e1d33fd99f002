// The trail's records in the stable file: the dictionary the file carries,
// round trips of full, empty and odd trails, zeros where the records hold
// run-time members, a trail that cannot be read kept as it was stored, the
// bytes the writer has always made (with and without the table of the sets
// it met), and graphs that name an object twice.
#include <algorithm>
#include <cstring>
#include <functional>

#include "security/tests/audit_fixture.h"

namespace {

using audittest::AuditTest;

class AuditRecords : public AuditTest {
 protected:
  // Opens the file again and returns the raw bytes of one block. A block that is not there gives
  // an empty vector, so two missing blocks compare equal; tests that need the block to exist must
  // check for that or compare with known bytes.
  std::vector<uint8_t> block(const std::string& path, int kind, uint32_t id) {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    int at = h->mFindBlock(kind, id);
    if (at < 0) return {};
    // The buffer takes its size from the file's block table, so the whole block is read whatever
    // its kind.
    std::vector<uint8_t> bytes(h->m_table[std::size_t(at)].length);
    h->mReadRawBlock(kind, id, bytes.data(), bytes.size());
    return bytes;
  }
};

// The dictionary describes the records inside the file itself. Sizes, field counts and offsets are
// spelled out as numbers here, so that a change to a structure in memory cannot quietly change the
// stored layout.
TEST_F(AuditRecords, TheFileCarriesTheTrailsDictionary) {
  AuditTrail t(nullptr);
  t.mAddEntry("Save", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  std::string path = write_file("dict.gim", &t);
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  h->mReadDictionary(kAuditDictionaryBlock, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 0x6175);
  EXPECT_EQ(d->version, 1000);
  EXPECT_STREQ(d->name, "Audit Trail");
  struct Expected {
    uint16_t type;
    const char* name;
    uint32_t size;
    uint16_t fields;
  } expected[] = {{1000, "AuditTrail", 116, 4},           {1010, "AuditTrailEntry", 60, 12},
                  {1011, "AuditTrailEntryPtr", 4, 1},     {1020, "AuditTrailEntryPtrVector", 16, 3},
                  {1030, "AuditTrailStringPool", 8, 1},   {1040, "AuditTrailStringVector", 16, 3}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    Record* r = sf_find_record(d, e.type);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, e.name);
    EXPECT_EQ(r->size, e.size);
    EXPECT_EQ(r->nfields, e.fields);
    EXPECT_EQ(r->version, 1000);
    EXPECT_TRUE(r->flags & 0x10);
  }
  // The string vector's field points to records of type 131, so that type must be in the file's
  // dictionary although it is not one of the trail's own.
  ASSERT_NE(sf_find_record(d, 131), nullptr);
  // The entry's fields at their places.
  Record* entry = sf_find_record(d, 1010);
  // No field covers the first four bytes of the entry. The step from 40 to 52 leaves 12 bytes for
  // field 10, the comment, and the last field at 56 ends the record at its size of 60.
  const uint32_t offsets[] = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 52, 56};
  for (uint16_t id = 1; id <= 12; ++id) {
    Field* f = sf_find_field(entry, id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(uint32_t(f->offset), offsets[id - 1]) << f->name;
  }
  // From here the pointer types are followed: an entry's field 4 leads to a string vector (1040),
  // whose items are strings (131), and the entry vector (1020) leads to entry pointers (1011).
  EXPECT_EQ(sf_find_field(entry, 4)->pointer_type, 1040);
  Record* trail = sf_find_record(d, 1000);
  // Fields 1 to 4 lie at 96, 100, 104 and 108, right behind the 96 bytes of run-time members. They
  // end at 112, which leaves four bytes up to the record's size of 116.
  for (uint16_t id = 1; id <= 4; ++id) EXPECT_EQ(sf_find_field(trail, id)->offset, int32_t(92 + 4 * id));
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1020), 1)->pointer_type, 1011);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1040), 1)->pointer_type, 131);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1030), 1)->offset, 4);
}

TEST_F(AuditRecords, ATrailReadsBackAsItWasWritten) {
  AuditTrail t(nullptr);
  t.mAddEntry("Acquire", AUDIT_FILTER_ACQUIRE_IMAGE, AuditEntryDetails::mInit());
  // CRealRect takes top, left, right, bottom, so this area has its top at 50, which must come back
  // as m_detailY2 below.
  t.mAddEntry("Crop", AUDIT_FILTER_IMAGE_OPERATIONS, AuditEntryDetails(CRealRect(50.0f, 10.0f, 40.0f, 20.0f)));
  // A real coordinate of -1 has to survive, although -1 is also what golden_trail puts into
  // entries that have no area.
  AuditEntryDetails point(1.5f, -1.0f);
  point.mAddLine("second");
  t.mAddEntry("Spot", AUDIT_FILTER_SPOT, point);
  t.mEntry(2)->mSetComment("first\nsecond line");
  t.mAddSignature("approved", "Signer Name");
  // This time is larger than 2147483647, the highest signed 32-bit value, so it would come back
  // changed if it passed through a signed type with a range check or a wider signed one.
  t.mEntry(0)->m_time = 3000000000u;
  std::string path = write_file("trip.gim", &t);

  std::unique_ptr<AuditTrail> back = read_trail(path);
  // Three commands and the signature, which is an entry of its own.
  ASSERT_EQ(back->mEntryCount(), 4u);
  EXPECT_EQ(back->m_sealState, AuditSealState::Sealed);
  EXPECT_FALSE(back->unsaved);
  // The chain compares the trails as a whole; the loop after it compares field by field, so that a
  // failure names the entry and the member.
  EXPECT_EQ(audit_chain(*back), audit_chain(t));
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const AuditTrailEntry* a = t.mEntry(i);
    const AuditTrailEntry* b = back->mEntry(i);
    EXPECT_EQ(a->m_time, b->m_time);
    EXPECT_EQ(a->m_user, b->m_user);
    EXPECT_EQ(a->m_description, b->m_description);
    EXPECT_EQ(a->m_version, b->m_version);
    EXPECT_EQ(a->m_filter, b->m_filter);
    EXPECT_EQ(a->m_locked, b->m_locked);
    EXPECT_EQ(a->mGetComment(), b->mGetComment());
    // A vector that was read has no spare room, whatever capacity the written one had. The same
    // holds for the entries below, so the mAddEntry after them has to make the vector grow first.
    EXPECT_EQ(b->m_details->m_capacity, b->m_details->m_count);
    for (uint32_t k = 0; k < a->mDetailCount(); ++k) EXPECT_EQ(a->mGetDetailLine(k), b->mGetDetailLine(k));
  }
  EXPECT_EQ(back->mEntry(2)->m_detailY1, -1.0f);
  EXPECT_EQ(back->mEntry(1)->m_detailY2, 50.0f);
  EXPECT_EQ(back->m_entries->m_capacity, back->m_entries->m_count);
  EXPECT_TRUE(back->mLatestVersionSigned());
  // The read trail takes new entries like any other.
  back->mAddEntry("more", AUDIT_FILTER_SPOT, AuditEntryDetails("x"));
  EXPECT_EQ(back->mEntry(4)->mGetUser(), "Jane Doe (jdoe)");
  // The pool still holds only Jane Doe and the signer: the new entry uses the name that was read
  // instead of adding it a second time.
  EXPECT_EQ(back->m_userPool->mCount(), 2u);
}

// Reading 800 entries needs more memory than a new trail's heap starts with, so the heap grows
// while records are being placed in it. Each text is different, and the comments run from 0 to 29
// characters, so a pointer left at the old place would show as a wrong text.
TEST_F(AuditRecords, AReadThatMovesTheHeapKeepsEveryText) {
  AuditTrail t(nullptr);
  for (int i = 0; i < 800; ++i) {
    AuditEntryDetails d("detail " + std::to_string(i));
    t.mAddEntry(("entry " + std::to_string(i)).c_str(), AUDIT_FILTER_SPOT, d);
    t.mEntry(uint32_t(i))->mSetComment(std::string(std::size_t(i % 30), 'c').c_str());
  }
  std::string path = write_file("moving.gim", &t);
  AuditTrail back(nullptr);
  // This allocation sits behind the trail's heap, so the heap cannot grow where it is and has to
  // move.
  ASSERT_NE(qvm_alloc("test", "behind the heap", 4096), nullptr);
  const char* before = back.heap.base;
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  // Reads into a trail made beforehand instead of using read_trail, because the heap's address
  // must be known, and the way behind it blocked, before the read starts.
  ws_audit_services().mRead(&back, h.get());
  // Without a move the checks below would prove nothing about it.
  EXPECT_NE(back.heap.base, before);
  ASSERT_EQ(back.mEntryCount(), 800u);
  EXPECT_EQ(back.m_sealState, AuditSealState::Sealed);
  // A step of 13 shares no factor with 30, so the 62 entries looked at cover every comment length
  // from 0 to 29.
  for (uint32_t i = 0; i < 800; i += 13) {
    EXPECT_EQ(back.mEntry(i)->mGetDescription(), "entry " + std::to_string(i));
    EXPECT_EQ(back.mEntry(i)->mGetDetailLine(0), "detail " + std::to_string(i));
    EXPECT_EQ(back.mEntry(i)->mGetComment(), std::string(std::size_t(i % 30), 'c'));
  }
}

// Two cases that look alike in memory but not in the file: an empty trail is stored and sealed,
// while a null trail stores none. Reading the second is no failure, so it gives no alert and no
// read-only state, only a trail marked as not sealed.
TEST_F(AuditRecords, AnEmptyTrailAndAFileWithoutOneReadAsEmpty) {
  AuditTrail empty(nullptr);
  std::unique_ptr<AuditTrail> back = read_trail(write_file("empty.gim", &empty));
  EXPECT_EQ(back->mEntryCount(), 0u);
  EXPECT_EQ(back->m_userPool->mCount(), 0u);
  EXPECT_EQ(back->m_sealState, AuditSealState::Sealed);

  std::unique_ptr<AuditTrail> none = read_trail(write_file("none.gim", nullptr));
  EXPECT_EQ(none->mEntryCount(), 0u);
  EXPECT_EQ(none->m_sealState, AuditSealState::NotSealed);
  EXPECT_FALSE(none->m_openReadOnly);
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(AuditRecords, RunTimeMembersAreWrittenAsZeros) {
  AuditTrail t(nullptr);
  t.mAddEntry("e", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  std::vector<uint8_t> graph = block(write_file("zeros.gim", &t), kAuditDataBlock, kAuditGraphId);
  ASSERT_FALSE(graph.empty());
  // The heap record holds its names and addresses; none of them reaches the
  // file.
  std::string bytes(graph.begin(), graph.end());
  EXPECT_EQ(bytes.find("audit trail"), std::string::npos);
  EXPECT_EQ(bytes.find("AuditTrail"), std::string::npos);
  // The root record: 96 bytes of heap and owner, then four pointer ids, then
  // the unsaved flag and padding, all zero.
  std::size_t root = bytes.size();
  // The place is found by its pattern: 96 zero bytes with something other than zero in the 16 that
  // follow. The second condition passes over places where the zeros simply run on.
  for (std::size_t at = 0; at + 116 <= bytes.size(); ++at)
    if (std::all_of(graph.begin() + long(at), graph.begin() + long(at) + 96, [](uint8_t b) { return b == 0; }) &&
        std::any_of(graph.begin() + long(at) + 96, graph.begin() + long(at) + 112, [](uint8_t b) { return b; })) {
      root = at;
      break;
    }
  ASSERT_LT(root, bytes.size()) << "no root record with zeroed run-time bytes";
  for (std::size_t k = 112; k < 116; ++k) EXPECT_EQ(graph[root + k], 0) << k;
}

// A trail that cannot be parsed must not be replaced by an empty one on the next save. It is read
// as preserved: it shows no entries, takes none, and its blocks go into the saved file exactly as
// they were found.
TEST_F(AuditRecords, AnUnreadableTrailIsKeptAsStored) {
  AuditTrail t(nullptr);
  t.mAddEntry("history", AUDIT_FILTER_SAVE, AuditEntryDetails("must not be lost"));
  std::string path = write_file("bad.gim", &t);
  // Damage the graph block in place: its record preambles no longer parse.
  std::vector<uint8_t> graph = block(path, kAuditDataBlock, kAuditGraphId);
  {
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    // An older file: no seal to break, only the unreadable trail.
    h->mDeleteBlock(kAuditDataBlock, kAuditSealId, true);
    std::vector<uint8_t> damaged = graph;
    // Only the start of the block is overwritten and its length stays the same, so the block is
    // still found in the file's table and fails only when its records are parsed.
    for (std::size_t i = 0; i < damaged.size() && i < 24; ++i) damaged[i] = 0xff;
    h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, damaged.data(), uint32_t(damaged.size()), SFB_RESERVE_DISCARD);
    h->mClose();
  }
  // Read again from the file, so that the copy below is compared with the damaged bytes and not
  // with the good ones in graph.
  std::vector<uint8_t> stored = block(path, kAuditDataBlock, kAuditGraphId);
  std::unique_ptr<AuditTrail> back = read_trail(path);
  EXPECT_TRUE(back->m_preserved);
  EXPECT_EQ(back->mEntryCount(), 0u);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts[0].message, "The audit trail of this file cannot be read.");
  EXPECT_NE(commands.alerts[0].detail.find(path), std::string::npos) << commands.alerts[0].detail;
  EXPECT_FALSE(back->m_openReadOnly) << "read-only only in the regulated mode";
  // Entries are not taken, and a save writes the stored blocks back.
  ws_audit_services().mAddEntry(back.get(), "lost", AUDIT_FILTER_SAVE, {});
  // The refused entry must leave nothing to save either.
  EXPECT_FALSE(ws_audit_services().mHasUnsavedEntries(back.get()));
  std::string copy = write_file("copy.gim", back.get());
  EXPECT_EQ(block(copy, kAuditDataBlock, kAuditGraphId), stored);
  EXPECT_EQ(block(copy, kAuditDictionaryBlock, 0), block(path, kAuditDictionaryBlock, 0));
  // The seal was deleted above, so both sides are empty here: saving must not put a new seal on a
  // trail that could not be read.
  EXPECT_EQ(block(copy, kAuditDataBlock, kAuditSealId), block(path, kAuditDataBlock, kAuditSealId));

  // The same file is read again in the regulated mode, where the unreadable trail now also makes
  // it read-only.
  app_flags_set(APP_CFR_MODE);
  EXPECT_TRUE(read_trail(path)->m_openReadOnly);
}

// A trail made field by field, so that its bytes depend on nothing of the
// run: three locked entries, one with lines (one of them empty, one in
// cp1252), an area and a comment, and a signature.
void golden_trail(AuditTrail& t) {
  struct E {
    uint32_t time;
    const char* user;
    const char* desc;
    int32_t filter;
    std::vector<std::string> lines;
    float x1, y1, x2, y2;
    const char* comment;
  } es[] = {
      {1000000000u, "Jane Doe (jdoe)", "Acquire Image", AUDIT_FILTER_ACQUIRE_IMAGE, {}, -1, -1, -1, -1, nullptr},
      {3000000000u, "Jane Doe (jdoe)", "Crop", AUDIT_FILTER_IMAGE_OPERATIONS, {"x\xe9", ""}, 1.5f, 2.5f, 3.5f, 4.5f,
       "first\r\nsecond"},
      {3000000001u, "Max Signer (msigner)", "Sign File", AUDIT_FILTER_SIGNATURE, {}, -1, -1, -1, -1, "approved"},
  };
  for (const E& e : es) {
    // A blank entry is filled by hand because mAddEntry would bring in the run's own time and
    // user, and the bytes would differ from one run to the next.
    AuditTrailEntry* n = t.mAppendBlankEntry();
    n->m_time = e.time;
    n->mSetUser(e.user);
    n->mSetDescription(e.desc);
    for (const std::string& l : e.lines) n->m_details->mAppend(l.c_str());
    n->m_detailX1 = e.x1;
    n->m_detailY1 = e.y1;
    n->m_detailX2 = e.x2;
    n->m_detailY2 = e.y2;
    n->mSetAppVersionText("Gelvara 1.0 build 7");
    // A null comment leaves the entry without one, which is not the same case as setting an empty
    // text.
    if (e.comment) n->mSetComment(e.comment);
    n->m_filter = e.filter;
    n->m_locked = 1;
  }
}

// The graph block of the golden trail as the writer has always made it.
constexpr const char* kGoldenGraph =
    "6503000008000000e8037c00000001000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000010000100e0000100300101009001010000000000fc0318001000010020000100"
    "030000000a00000000000000f3031400200001003000010050000100b0000100f2034400300001000000000000ca9a3b"
    "010000000100000040000100000080bf000080bf000080bf000080bf01000000000000000000000000000000cb000000"
    "01000000100418004000010000000000000000000000000000000000f20344005000010000000000005ed0b201000000"
    "02000000600001000000c03f00002040000060400000904001000000a00001000d00000000000000cc00000001000000"
    "100418006000010070000100020000000a00000000000000830018007000010080000100020000009000010000000000"
    "10000b008000010078e90010000900900001000010001600a000010066697273740d0a7365636f6e6400f2034400b000"
    "010000000000015ed0b20200000003000000c0000100000080bf000080bf000080bf000080bf01000000d00001000800"
    "000000000000ca0000000100000010041800c00001000000000000000000000000000000000010001100d00001006170"
    "70726f7665640006041000e000010000000000f000010010041800f000010000010100020000000a0000000000000083"
    "00180000010100100101000f000000200101001400000010001800100101004a616e6520446f6520286a646f65290010"
    "001d00200101004d6178205369676e657220286d7369676e657229000604100030010100000000004001010010041800"
    "4001010050010100030000000a000000000000008300200050010100600101000d000000700101000400000080010100"
    "0900000010001600600101004163717569726520496d6167650010000d007001010043726f7000100012008001010053"
    "69676e2046696c6500060410009001010000000000a001010010041800a0010100b0010100010000000a000000000000"
    "0083001000b0010100c00101001300000010001c00c001010047656c7661726120312e30206275696c64203700000008"
    "00000000001000000000000a000000710000008300010000000300000008000000e803010000000000000001000000f2"
    "03030000000000000003000000f303000000000100000003000000fc0301000000000000000100000006040300000000"
    "000000030000001004060000000000000006000000";

// Takes two digits for each byte, so "78e9" gives 0x78 and 0xe9. A single digit left at the end is
// dropped without a word, which is one reason why the caller checks the size of the result.
std::vector<uint8_t> from_hex(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

// A digest keeps the expected value of a long block short in the source; it tells that a block
// changed, but not where.
std::string sha_hex(const std::vector<uint8_t>& bytes) { return audit_hex(audit_sha256(bytes.data(), bytes.size())); }

// Older files read, and files written now read in older builds: the blocks
// are what they have been, byte for byte.
TEST_F(AuditRecords, ATrailIsStoredAsItAlwaysWas) {
  AuditTrail t(nullptr);
  golden_trail(t);
  const std::string path = write_file("golden.gim", &t);
  const std::vector<uint8_t> golden = from_hex(kGoldenGraph);
  // Checks the literal above before anything is compared with it: 981 bytes are 1962 digits, so a
  // lost line or digit is reported here and not as a change in the writer.
  ASSERT_EQ(golden.size(), 981u);
  // Compared inside EXPECT_TRUE, so that a failure prints the message and not two long lists of
  // bytes.
  EXPECT_TRUE(block(path, kAuditDataBlock, kAuditGraphId) == golden) << "the graph block changed";
  const std::vector<uint8_t> dictionary = block(path, kAuditDictionaryBlock, 0);
  EXPECT_EQ(dictionary.size(), 5628u);
  EXPECT_EQ(sha_hex(dictionary), "750a380604ac34253a79d9f44a5af05fbe4fb6ee3fc867218381ddced2e57481");
  // A fixed digest can stand here only because the seal takes nothing from the run, such as the
  // clock or the directory the file is in.
  EXPECT_EQ(sha_hex(block(path, kAuditDataBlock, kAuditSealId)),
            "f0b738af12a3cb8b9a4293df7a609eff8a3c0a52153eee76f2b4822c4eb09851");

  // The stored bytes read back into the same trail.
  {
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    // The literal bytes replace the block just written, so the read below starts from the stored
    // form even if the writer's own output has changed. The seal still fits as long as the two are
    // equal.
    h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, golden.data(), uint32_t(golden.size()), SFB_RESERVE_DISCARD);
    h->mClose();
  }
  std::unique_ptr<AuditTrail> back = read_trail(path);
  ASSERT_EQ(back->mEntryCount(), 3u);
  EXPECT_EQ(back->m_sealState, AuditSealState::Sealed);
  EXPECT_EQ(audit_chain(*back), audit_chain(t));
  const AuditTrailEntry* crop = back->mEntry(1);
  EXPECT_EQ(crop->m_time, 3000000000u);
  EXPECT_EQ(crop->mGetDescription(), "Crop");
  ASSERT_EQ(crop->mDetailCount(), 2u);
  // mAt gives the raw text; wrapped in std::string it is compared by content and not by address,
  // and the byte 0xe9 must come back as it was.
  EXPECT_EQ(std::string(crop->m_details->mAt(0)), "x\xe9");
  EXPECT_EQ(std::string(crop->m_details->mAt(1)), "");
  EXPECT_EQ(crop->m_detailY2, 4.5f);
  EXPECT_EQ(crop->mGetComment(), "first\r\nsecond");
  EXPECT_EQ(back->mEntry(2)->mGetUser(), "Max Signer (msigner)");
  EXPECT_TRUE(back->mLatestVersionSigned());
}

// The writer takes a trail's graph for the tree it is (each object has one
// owner, which the reader checks) and keeps no table of the sets it met;
// the tables, which find shared sets in any graph, are the reference.
TEST_F(AuditRecords, WithoutTablesTheWriterMakesTheSameBlocks) {
  // Gives each entry a fixed time taken from the count after it was added, so the first entry has
  // 1001 and the second 1002, whatever the clock says.
  auto add = [](AuditTrail& t, const std::string& desc, AuditEntryDetails d) {
    t.mAddEntry(desc.c_str(), AUDIT_FILTER_SPOT, d);
    t.mEntry(t.mEntryCount() - 1)->m_time = 1000 + t.mEntryCount();
  };
  struct Shape {
    const char* name;
    std::function<void(AuditTrail&)> make;
  };
  const Shape shapes[] = {
      {"empty", [](AuditTrail&) {}},
      {"entries without details",
       [&](AuditTrail& t) {
         for (int i = 0; i < 5; ++i) add(t, "plain", AuditEntryDetails::mInit());
       }},
      {"long details",
       [&](AuditTrail& t) {
         AuditEntryDetails d(1.0f, 2.0f, 3.0f, 4.0f);
         for (int i = 0; i < 14; ++i) d.mAddLine("line " + std::to_string(i));
         // A text of 70000 bytes does not fit a 16-bit length, whose limit is 65535, so its record
         // set has to use the long header that stored_sets reads below.
         d.mAddLine(std::string(70000, 'L'));
         add(t, "long", d);
         add(t, "after", AuditEntryDetails("short"));
       }},
      {"locked entries with comments",
       [&](AuditTrail& t) {
         add(t, "first", AuditEntryDetails("a"));
         t.mEntry(0)->mSetComment("one\r\ntwo");
         t.mAddSignature("signed\nhere", "Signer (s)");
         add(t, "unlocked", AuditEntryDetails::mInit());
         // An empty comment set on purpose, next to entries whose comment was never set.
         t.mEntry(2)->mSetComment("");
       }},
      {"signatures",
       [&](AuditTrail& t) {
         add(t, "edit", AuditEntryDetails(5.0f, 6.0f));
         t.mAddSignature("first", "Signer (s)");
         add(t, "edit again", AuditEntryDetails::mInit());
         t.mAddSignature("second", "Other Signer (o)");
       }},
      {"pools",
       [&](AuditTrail& t) {
         // Sixty entries share 25 users and 45 commands, so users repeat from entry 25 on and
         // commands from entry 45 on, and the pools meet both new and known texts.
         for (int i = 0; i < 60; ++i) {
           security_set_current_user({"u" + std::to_string(i % 25), "User " + std::to_string(i % 25)});
           add(t, "command " + std::to_string(i % 45), AuditEntryDetails::mInit());
         }
       }},
      {"cp1252 texts",
       [&](AuditTrail& t) {
         security_set_current_user({"jose", "Jos\xe9 M\xfcller"});
         add(t, "R\xe9sum\xe9 \x80 \x99", AuditEntryDetails("na\xefve \xa9"));
         t.mEntry(0)->mSetComment("\xe0 bient\xf4t");
       }},
      {"read back",
       [&](AuditTrail& t) {
         // Both the source and the trail read from it end with this function, so t must hold its
         // own copies of the entries by the time it is written.
         AuditTrail source(nullptr);
         add(source, "stored", AuditEntryDetails("kept"));
         source.mAddSignature("ok", "Signer (s)");
         std::unique_ptr<AuditTrail> back = read_trail(write_file("source.gim", &source));
         t.mCopyEntries(back.get());
         add(t, "added after", AuditEntryDetails::mInit());
       }},
      // Larger than the writer's first pieces of memory.
      {"large",
       [&](AuditTrail& t) {
         // The entry texts repeat after 40, but each detail is different, so the graph grows with
         // every entry. The size check in the loop below makes sure that it really gets large
         // enough.
         for (int i = 0; i < 34000; ++i) add(t, "edit " + std::to_string(i % 40), AuditEntryDetails("spot " + std::to_string(i)));
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    AuditTrail t(nullptr);
    shape.make(t);
    // The first index is the pass, without tables (0) or with them (1); the second is the block,
    // the dictionary (0) or the graph (1).
    std::vector<uint8_t> blocks[2][2];
    for (int tables = 0; tables < 2; ++tables) {
      const std::string path = dir.path(std::string("shape") + std::to_string(tables) + ".gim");
      SFB_HandlePtr h = sfb_create(path.c_str(), 20, "Audit Test File", false, false);
      AuditTrailIO io(h.get(), &t);
      // Makes sure that writing without tables is the setting a trail normally gets; otherwise
      // both passes might test the same way of writing.
      ASSERT_TRUE(io.m_dictionary->tree);
      // Must be changed between making the AuditTrailIO and calling mWrite, which is why
      // write_file is not used here. Pass 0 keeps the tree setting, and pass 1 turns it off to get
      // the reference.
      io.m_dictionary->tree = uint8_t(tables == 0);
      io.mWrite();
      h->mClose();
      blocks[tables][0] = block(path, kAuditDictionaryBlock, 0);
      blocks[tables][1] = block(path, kAuditDataBlock, kAuditGraphId);
    }
    EXPECT_TRUE(blocks[0][0] == blocks[1][0]) << "the dictionaries differ";
    EXPECT_TRUE(blocks[0][1] == blocks[1][1]) << "the graph blocks differ";
    if (std::string(shape.name) == "large") {
      // The limit is 4 MiB and 64 KiB, that is 4259840 bytes, or about 125 for each of the 34000
      // entries. If the records ever got smaller, this would tell that the shape no longer tests
      // what it is there for.
      EXPECT_GT(blocks[0][1].size(), (std::size_t(4) << 20) + (std::size_t(64) << 10));
    }
    // A read of what was written is written again the same.
    std::unique_ptr<AuditTrail> back = read_trail(write_file("again.gim", &t));
    EXPECT_EQ(audit_chain(*back), audit_chain(t));
  }
}

// The record sets of a graph block, for damaging one field of one record.
struct StoredSet {
  uint16_t type;
  uint32_t id;
  std::size_t data;  // where its records start in the block
  uint32_t length;
};
// Walks the sets that follow the block's first 8 bytes until a type of 0 or the end. A set starts
// with its 16-bit type and its length, which counts the header: one root record of 116 bytes has
// length 124. With the top bit of the type set, the length takes 32 bits and the header 10 bytes
// instead of 8. Lengths are used as they stand, so this is only for a block as the writer made it.
std::vector<StoredSet> stored_sets(const std::vector<uint8_t>& b) {
  auto u16 = [&](std::size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<StoredSet> sets;
  for (std::size_t at = 8; at + 8 <= b.size();) {
    const uint32_t type = u16(at);
    if (type == 0) break;
    if (type & 0x8000) {
      sets.push_back({uint16_t(type & 0x7fff), u32(at + 6), at + 10, u32(at + 2) - 10});
    } else {
      sets.push_back({uint16_t(type), u32(at + 4), at + 8, u16(at + 2) - 8});
    }
    // The next header follows directly behind the records of this set, with no padding between
    // them.
    at = sets.back().data + sets.back().length;
  }
  return sets;
}

// Ids are stored with the low byte first: 0x00010002 is written as 02 00 01 00. get_id reads them
// the same way.
void put_id(std::vector<uint8_t>& b, std::size_t at, uint32_t id) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = uint8_t(id >> (8 * i));
}
uint32_t get_id(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Each object of a graph has one owner: a block that names an entry, a
// vector, a pool or a text twice is refused whole, and the trail takes
// nothing of it. (Two strings sharing one text would let a comment changed
// on one entry free the text of another.)
TEST_F(AuditRecords, AGraphThatNamesAnObjectTwiceIsRefused) {
  // Both entries have a detail line and a comment of their own, so there are two objects of each
  // sort, and one can be made to stand in the other's place. The good block stays in graph, and
  // each case damages a fresh copy of it.
  AuditTrail t(nullptr);
  AuditEntryDetails first("one");
  AuditEntryDetails second("two");
  t.mAddEntry("a", AUDIT_FILTER_SAVE, first);
  t.mAddEntry("b", AUDIT_FILTER_SAVE, second);
  t.mEntry(0)->mSetComment("comment one");
  t.mEntry(1)->mSetComment("comment two");
  const std::string path = write_file("twice.gim", &t);
  const std::vector<uint8_t> graph = block(path, kAuditDataBlock, kAuditGraphId);
  const std::vector<StoredSet> sets = stored_sets(graph);
  auto all_of_type = [&](uint16_t type) {
    std::vector<StoredSet> found;
    for (const StoredSet& s : sets)
      if (s.type == type) found.push_back(s);
    return found;
  };
  const std::vector<StoredSet> roots = all_of_type(AUDIT_REC_TRAIL);
  const std::vector<StoredSet> pointers = all_of_type(AUDIT_REC_ENTRY_PTR);
  const std::vector<StoredSet> entries = all_of_type(AUDIT_REC_ENTRY);
  // The damage below relies on this layout: one root, one set holding both entry pointers, and a
  // set of its own for each entry. If the writer grouped them otherwise, the offsets would hit
  // other fields.
  ASSERT_EQ(roots.size(), 1u);
  ASSERT_EQ(pointers.size(), 1u);
  ASSERT_EQ(entries.size(), 2u);
  // Field places in the stored records.
  constexpr std::size_t kDescPool = 104, kUserPool = 100, kDetails = 16, kComment = 40;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case copies one id over another of the same type. The block still parses and every id in
  // it exists, so only the check for a single owner can refuse it. In the first case the second
  // pointer, 4 bytes on, names entry "a" again, and nothing names "b" any more.
  const Case cases[] = {
      {"an entry named twice",
       [&](std::vector<uint8_t>& b) { put_id(b, pointers[0].data + 4, get_id(b, pointers[0].data)); }},
      {"a detail vector named twice",
       [&](std::vector<uint8_t>& b) {
         put_id(b, entries[1].data + kDetails, get_id(b, entries[0].data + kDetails));
       }},
      {"a pool named twice",
       [&](std::vector<uint8_t>& b) { put_id(b, roots[0].data + kDescPool, get_id(b, roots[0].data + kUserPool)); }},
      {"a text named twice",
       [&](std::vector<uint8_t>& b) {
         put_id(b, entries[1].data + kComment, get_id(b, entries[0].data + kComment));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = graph;
    c.damage(damaged);
    // If the two ids were equal from the start, the copy would change nothing and the case would
    // test a good block.
    ASSERT_NE(damaged, graph);
    {
      SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
      // An older file: no seal, so that only the records are judged.
      h->mDeleteBlock(kAuditDataBlock, kAuditSealId, false);
      h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, damaged.data(), uint32_t(damaged.size()),
                        SFB_RESERVE_DISCARD);
      h->mClose();
    }
    // Alerts add up over the cases, so one left from the case before would satisfy the check
    // below.
    commands.alerts.clear();
    std::unique_ptr<AuditTrail> back = read_trail(path);
    EXPECT_TRUE(back->m_preserved);
    EXPECT_EQ(back->mEntryCount(), 0u);
    // The users' pool is empty too: nothing that was read before the refusal stays in the trail.
    EXPECT_EQ(back->m_userPool->mCount(), 0u);
    ASSERT_FALSE(commands.alerts.empty());
    EXPECT_EQ(commands.alerts[0].message, "The audit trail of this file cannot be read.");
  }
  // Undamaged, the same block reads.
  {
    // The file still has no seal at this point, so reading it well shows that the refusals came
    // from the doubled ids and not from the missing seal.
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, graph.data(), uint32_t(graph.size()), SFB_RESERVE_DISCARD);
    h->mClose();
  }
  std::unique_ptr<AuditTrail> back = read_trail(path);
  EXPECT_FALSE(back->m_preserved);
  ASSERT_EQ(back->mEntryCount(), 2u);
  EXPECT_EQ(back->mEntry(1)->mGetComment(), "comment two");
}

}  // namespace
