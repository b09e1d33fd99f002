// The trail's records in the stable file: the dictionary the file carries,
// round trips of full, empty and odd trails, zeros where the records hold
// run-time members, and a trail that cannot be read kept as it was stored.
#include <algorithm>
#include <cstring>

#include "security/tests/audit_fixture.h"

namespace {

using audittest::AuditTest;

class AuditRecords : public AuditTest {
 protected:
  std::vector<uint8_t> block(const std::string& path, int kind, uint32_t id) {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    int at = h->mFindBlock(kind, id);
    if (at < 0) return {};
    std::vector<uint8_t> bytes(h->m_table[std::size_t(at)].length);
    h->mReadRawBlock(kind, id, bytes.data(), bytes.size());
    return bytes;
  }
};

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
  ASSERT_NE(sf_find_record(d, 131), nullptr);
  // The entry's fields at their places.
  Record* entry = sf_find_record(d, 1010);
  const uint32_t offsets[] = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 52, 56};
  for (uint16_t id = 1; id <= 12; ++id) {
    Field* f = sf_find_field(entry, id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(uint32_t(f->offset), offsets[id - 1]) << f->name;
  }
  EXPECT_EQ(sf_find_field(entry, 4)->pointer_type, 1040);
  Record* trail = sf_find_record(d, 1000);
  for (uint16_t id = 1; id <= 4; ++id) EXPECT_EQ(sf_find_field(trail, id)->offset, int32_t(92 + 4 * id));
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1020), 1)->pointer_type, 1011);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1040), 1)->pointer_type, 131);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1030), 1)->offset, 4);
}

TEST_F(AuditRecords, ATrailReadsBackAsItWasWritten) {
  AuditTrail t(nullptr);
  t.mAddEntry("Acquire", AUDIT_FILTER_ACQUIRE_IMAGE, AuditEntryDetails::mInit());
  t.mAddEntry("Crop", AUDIT_FILTER_IMAGE_OPERATIONS, AuditEntryDetails(CRealRect(50.0f, 10.0f, 40.0f, 20.0f)));
  AuditEntryDetails point(1.5f, -1.0f);
  point.mAddLine("second");
  t.mAddEntry("Spot", AUDIT_FILTER_SPOT, point);
  t.mEntry(2)->mSetComment("first\nsecond line");
  t.mAddSignature("approved", "Signer Name");
  t.mEntry(0)->m_time = 3000000000u;
  std::string path = write_file("trip.gim", &t);

  std::unique_ptr<AuditTrail> back = read_trail(path);
  ASSERT_EQ(back->mEntryCount(), 4u);
  EXPECT_EQ(back->m_sealState, AuditSealState::Sealed);
  EXPECT_FALSE(back->unsaved);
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
  EXPECT_EQ(back->m_userPool->mCount(), 2u);
}

TEST_F(AuditRecords, AReadThatMovesTheHeapKeepsEveryText) {
  AuditTrail t(nullptr);
  for (int i = 0; i < 800; ++i) {
    AuditEntryDetails d("detail " + std::to_string(i));
    t.mAddEntry(("entry " + std::to_string(i)).c_str(), AUDIT_FILTER_SPOT, d);
    t.mEntry(uint32_t(i))->mSetComment(std::string(std::size_t(i % 30), 'c').c_str());
  }
  std::string path = write_file("moving.gim", &t);
  AuditTrail back(nullptr);
  ASSERT_NE(qvm_alloc("test", "behind the heap", 4096), nullptr);
  const char* before = back.heap.base;
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  ws_audit_services().mRead(&back, h.get());
  EXPECT_NE(back.heap.base, before);
  ASSERT_EQ(back.mEntryCount(), 800u);
  EXPECT_EQ(back.m_sealState, AuditSealState::Sealed);
  for (uint32_t i = 0; i < 800; i += 13) {
    EXPECT_EQ(back.mEntry(i)->mGetDescription(), "entry " + std::to_string(i));
    EXPECT_EQ(back.mEntry(i)->mGetDetailLine(0), "detail " + std::to_string(i));
    EXPECT_EQ(back.mEntry(i)->mGetComment(), std::string(std::size_t(i % 30), 'c'));
  }
}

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
  for (std::size_t at = 0; at + 116 <= bytes.size(); ++at)
    if (std::all_of(graph.begin() + long(at), graph.begin() + long(at) + 96, [](uint8_t b) { return b == 0; }) &&
        std::any_of(graph.begin() + long(at) + 96, graph.begin() + long(at) + 112, [](uint8_t b) { return b; })) {
      root = at;
      break;
    }
  ASSERT_LT(root, bytes.size()) << "no root record with zeroed run-time bytes";
  for (std::size_t k = 112; k < 116; ++k) EXPECT_EQ(graph[root + k], 0) << k;
}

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
    for (std::size_t i = 0; i < damaged.size() && i < 24; ++i) damaged[i] = 0xff;
    h->mWriteRawBlock(kAuditDataBlock, kAuditGraphId, damaged.data(), uint32_t(damaged.size()), SFB_RESERVE_DISCARD);
    h->mClose();
  }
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
  EXPECT_FALSE(ws_audit_services().mHasUnsavedEntries(back.get()));
  std::string copy = write_file("copy.gim", back.get());
  EXPECT_EQ(block(copy, kAuditDataBlock, kAuditGraphId), stored);
  EXPECT_EQ(block(copy, kAuditDictionaryBlock, 0), block(path, kAuditDictionaryBlock, 0));
  EXPECT_EQ(block(copy, kAuditDataBlock, kAuditSealId), block(path, kAuditDataBlock, kAuditSealId));

  app_flags_set(APP_CFR_MODE);
  EXPECT_TRUE(read_trail(path)->m_openReadOnly);
}

}  // namespace
