// The trail in memory: entries, pools, signatures and locks, copies into
// checkpoints and new documents, the merge of a document's trails, the text
// rules of comments and a heap that moves while entries exist.
#include <cstring>

#include "security/tests/audit_fixture.h"

namespace {

using audittest::AuditTest;

// These tests build AuditTrail objects directly, fill them through mAddEntry and mAddSignature and
// read the entries, string pools and lock flags back. Copying, signing and merging go mostly
// through ws_audit_services(), with several trails side by side. AuditEntryList, the string pool
// and AuditObjectStore also get tests of their own, without the services between. The tests rely
// on the current user being Jane Doe (jdoe) at the start, and on the fixture's alert list for
// refused comments.
class AuditTrailModel : public AuditTest {};

TEST_F(AuditTrailModel, EntriesShareTheTextsOfTheirPools) {
  AuditTrail t(nullptr);
  t.mAddEntry("Spot Edit", AUDIT_FILTER_SPOT, AuditEntryDetails("first"));
  t.mAddEntry("Spot Edit", AUDIT_FILTER_SPOT, AuditEntryDetails::mInit());
  ASSERT_EQ(t.mEntryCount(), 2u);
  const AuditTrailEntry* a = t.mEntry(0);
  const AuditTrailEntry* b = t.mEntry(1);
  // Two entries were added, yet each pool holds one text: the second add must find the equal text
  // instead of appending it. The two entries then carry equal pool indexes, which the comparisons
  // below check.
  EXPECT_EQ(t.m_userPool->mCount(), 1u);
  EXPECT_EQ(t.m_descPool->mCount(), 1u);
  EXPECT_EQ(t.m_appPool->mCount(), 1u);
  EXPECT_EQ(a->m_user, b->m_user);
  EXPECT_EQ(a->m_description, b->m_description);
  EXPECT_EQ(a->m_version, b->m_version);
  EXPECT_EQ(a->mGetUser(), "Jane Doe (jdoe)");
  EXPECT_EQ(a->mGetDescription(), "Spot Edit");
  EXPECT_EQ(a->mGetDetailLine(0), "first");
  // mInit gives details without lines, so the second entry counts none although the first one has
  // a line.
  EXPECT_EQ(b->mDetailCount(), 0u);
  EXPECT_TRUE(t.unsaved);
  // Indexes outside the pool read as empty texts.
  EXPECT_EQ(t.m_userPool->mGet(0), "");
  // Texts are numbered from 1, so with one user stored index 2 is the first one past the end, as 0
  // is the one before the start.
  EXPECT_EQ(t.m_userPool->mGet(2), "");
  // Null is looked up as an empty text. None is stored here, so the answer is 0, the index that
  // stands for no text.
  EXPECT_EQ(t.m_userPool->mFind(nullptr), 0u);
}

TEST_F(AuditTrailModel, ASignatureLocksEveryEntryAndNamesTheSigner) {
  AuditTrail t(nullptr);
  t.mAddEntry("Save", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  EXPECT_FALSE(t.mLatestVersionSigned());
  // Signing appends an entry of its own, so the count goes from 1 to 2, and it locks that entry
  // together with the one before it.
  t.mAddSignature("approved", "Max Signer (msigner)");
  ASSERT_EQ(t.mEntryCount(), 2u);
  const AuditTrailEntry* s = t.mEntry(1);
  EXPECT_EQ(s->mGetDescription(), "Sign File");
  EXPECT_EQ(s->m_filter, AUDIT_FILTER_SIGNATURE);
  // The signer's name goes into the entry in place of the current user's, since another person may
  // sign than the one logged on.
  EXPECT_EQ(s->mGetUser(), "Max Signer (msigner)");
  EXPECT_EQ(s->mGetComment(), "approved");
  EXPECT_EQ(s->mDetailCount(), 0u);
  EXPECT_EQ(t.mEntry(0)->m_locked, 1);
  EXPECT_EQ(s->m_locked, 1);
  EXPECT_TRUE(t.mLatestVersionSigned());
  // A signature covers only what came before it: the next entry starts unlocked, and the latest
  // version counts as unsigned again.
  t.mAddEntry("Spot Edit", AUDIT_FILTER_SPOT, AuditEntryDetails::mInit());
  EXPECT_FALSE(t.mLatestVersionSigned());
  EXPECT_EQ(t.mEntry(2)->m_locked, 0);
}

TEST_F(AuditTrailModel, ACheckpointCopiesExactlyAndANewDocumentSaysWhereItCameFrom) {
  AuditTrail source(nullptr);
  source.mAddEntry("Filter", AUDIT_FILTER_IMAGE_OPERATIONS, AuditEntryDetails(10.0f, 20.0f));
  source.mEntry(0)->mSetComment("a comment");
  source.mAddSignature("ok", "Signer");

  AuditTrail checkpoint(nullptr);
  // A checkpoint stands for the same document, so the copy adds no entry: two entries stay two,
  // still signed and with an equal chain.
  ws_audit_services().mCopyForCheckpoint(&checkpoint, &source);
  ASSERT_EQ(checkpoint.mEntryCount(), 2u);
  EXPECT_TRUE(checkpoint.mLatestVersionSigned());
  EXPECT_EQ(audit_chain(checkpoint), audit_chain(source));

  AuditTrail made(nullptr);
  // For a new document the service copies both entries and then appends a third that tells the
  // origin. That last entry is no signature, so the new document is unsigned, although the copied
  // entries keep their locks, comments and times.
  ws_audit_services().mCopyEntries(&made, &source);
  ASSERT_EQ(made.mEntryCount(), 3u);
  EXPECT_FALSE(made.mLatestVersionSigned());
  // The source trail was made without a file item, so nothing follows the prefix and its trailing
  // blank stays. ANewDocumentNamesItsSourceFile covers the case with a name.
  EXPECT_EQ(made.mEntry(2)->mGetDescription(), "Made from ");
  EXPECT_EQ(made.mEntry(2)->m_filter, AUDIT_FILTER_SAVE);
  EXPECT_EQ(made.mEntry(0)->mGetComment(), "a comment");
  EXPECT_EQ(made.mEntry(0)->m_time, source.mEntry(0)->m_time);
  EXPECT_EQ(made.mEntry(0)->m_locked, 1);

  // Nothing to copy: nothing added, the unsaved flag as it was.
  AuditTrail empty(nullptr), target(nullptr);
  // The trail's own mCopyEntries must take an empty source and null alike. The service is asked
  // too, because it must also leave out its "Made from" entry when there is nothing to copy.
  target.mCopyEntries(&empty);
  target.mCopyEntries(nullptr);
  ws_audit_services().mCopyEntries(&target, &empty);
  EXPECT_EQ(target.mEntryCount(), 0u);
  EXPECT_FALSE(target.unsaved);
}

TEST_F(AuditTrailModel, ANewDocumentNamesItsSourceFile) {
  std::unique_ptr<audittest::DocImage> item = new_image("source");
  item->mAuditEntry("Acquire", AUDIT_FILTER_ACQUIRE_IMAGE, {});
  ws_audit_services().mSign(item->mGetAuditTrail(), "", "signed");
  AuditTrail made(nullptr);
  ws_audit_services().mCopyEntries(&made, item->mGetAuditTrail());
  // The acquire entry, the signature and the "Made from" entry make three.
  ASSERT_EQ(made.mEntryCount(), 3u);
  EXPECT_EQ(made.mEntry(2)->mGetDescription(), "Made from " + item->mGetFileName());
  EXPECT_FALSE(made.mLatestVersionSigned());
}

// One row of the merge table. Every entry gets the same description, so the expected order names
// entries by trail and position, not by text.
struct MergeCase {
  const char* name;
  std::vector<std::vector<std::pair<uint32_t, int32_t>>> trails;  // (time, category) per entry
  std::vector<int32_t> filters;
  std::vector<std::pair<int, int>> expected;  // (trail, entry) in merged order
};

TEST_F(AuditTrailModel, MergingOrdersByTimeAndKeepsTrailOrderOnTies) {
  // The value lies above 2147483647, the largest signed 32-bit number. Read as signed it would be
  // -1294967296 and sort before 100, so the "after 2038" row would come out reversed.
  const uint32_t late = 3000000000u;  // after 2038: compared unsigned
  // The merge compares only the next entry of each trail and never sorts within one. In "stored
  // order within a trail" the heads are 50 and 20, so 20 goes first; then 50 and 10 follow as
  // stored, although 10 is the earliest of all.
  const MergeCase cases[] = {
      {"by time", {{{10, 201}, {30, 201}}, {{20, 201}, {40, 201}}}, {201}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"equal times: earlier trail first", {{{5, 201}}, {{5, 201}}}, {201}, {{0, 0}, {1, 0}}},
      {"empty filter list", {{{1, 201}}, {{2, 201}}}, {}, {}},
      {"filtered", {{{1, 201}, {2, 401}, {3, 202}}, {{4, 401}}}, {401, 202}, {{0, 1}, {0, 2}, {1, 0}}},
      {"after 2038", {{{late, 201}}, {{100, 201}}}, {201}, {{1, 0}, {0, 0}}},
      {"stored order within a trail", {{{50, 201}, {10, 201}}, {{20, 201}}}, {201}, {{1, 0}, {0, 0}, {0, 1}}},
      {"a trail without entries", {{}, {{7, 201}}}, {201}, {{1, 0}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The trails are held by pointer so that the addresses in list stay good while this vector
    // grows.
    std::vector<std::unique_ptr<AuditTrail>> trails;
    std::vector<const AuditTrail*> list;
    for (const auto& entries : c.trails) {
      trails.push_back(std::make_unique<AuditTrail>(nullptr));
      for (const auto& [time, category] : entries) {
        trails.back()->mAddEntry("e", category, AuditEntryDetails::mInit());
        // mAddEntry takes no time, so the row's time is written over that of the entry just added.
        trails.back()->mEntry(trails.back()->mEntryCount() - 1)->m_time = time;
      }
      list.push_back(trails.back().get());
    }
    std::vector<CAuditFilter> filters;
    for (int32_t f : c.filters) filters.push_back({f, ""});
    AuditEntryList merged(list);
    merged.mMerge(filters);
    std::vector<std::pair<int, int>> got;
    // The merged list points at the trails' own entries instead of copies, so comparing addresses
    // tells which trail and position each one came from.
    for (const AuditTrailEntry* e : merged.mEntries())
      for (std::size_t t = 0; t < trails.size(); ++t)
        for (uint32_t i = 0; i < trails[t]->mEntryCount(); ++i)
          if (trails[t]->mEntry(i) == e) got.emplace_back(int(t), int(i));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(AuditTrailModel, TheServicesMergeACategoryOrAll) {
  AuditTrail a(nullptr), b(nullptr), out(nullptr), all(nullptr);
  a.mAddEntry("save", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  b.mAddEntry("spot", AUDIT_FILTER_SPOT, AuditEntryDetails("line"));
  // The trail passed second gets the earlier time, so "spot" can come first in the full merge only
  // by its time, not by the order of the trails.
  a.mEntry(0)->m_time = 2;
  b.mEntry(0)->m_time = 1;
  ws_audit_services().mMerge({&a, &b}, &out, AUDIT_FILTER_SPOT);
  ASSERT_EQ(out.mEntryCount(), 1u);
  EXPECT_EQ(out.mEntry(0)->mGetDetailLine(0), "line");
  // Category 0 stands for all categories, so both entries arrive.
  ws_audit_services().mMerge({&a, &b}, &all, 0);
  ASSERT_EQ(all.mEntryCount(), 2u);
  EXPECT_EQ(all.mEntry(0)->mGetDescription(), "spot");
}

TEST_F(AuditTrailModel, CommentLinesEndAtEitherLineBreak) {
  struct Case {
    const char* text;
    uint32_t lines;
    const char* second;
  } cases[] = {
      {"", 1, ""},
      {"one", 1, ""},
      {"one\r\ntwo", 2, "two"},
      {"one\rtwo", 2, "two"},
      {"one\ntwo", 2, "two"},
      {"one\n\ntwo", 3, ""},
      {"a\r\n", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AuditTrail::mCountLines(c.text), c.lines);
    EXPECT_EQ(AuditTrail::mGetLine(c.text, 1), c.second);
  }
  EXPECT_EQ(AuditTrail::mGetLine("one\ntwo", 0), "one");
  // A line number past the end reads as empty instead of failing.
  EXPECT_EQ(AuditTrail::mGetLine("one", 5), "");
}

TEST_F(AuditTrailModel, ACommentLineOfMoreThanFortyCharactersIsRefused) {
  EXPECT_TRUE(AuditTrail::mCheckComment(""));
  // Forty characters are the longest line still accepted. The alert list is checked right after,
  // before the refused comment adds to it.
  EXPECT_TRUE(AuditTrail::mCheckComment(std::string(40, 'x').c_str()));
  EXPECT_TRUE(commands.alerts.empty());
  // The limit holds for each line, not for the whole comment, and lines after the first are
  // checked too: "short" passes and the 41 characters behind it are refused.
  EXPECT_FALSE(AuditTrail::mCheckComment(("short\n" + std::string(41, 'x')).c_str()));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Comment to long");
  EXPECT_EQ(commands.alerts[0].detail, "One line of the comment is longer than 40 characters.");
}

TEST_F(AuditTrailModel, TextsStayReadableWhileTheHeapGrowsAndMoves) {
  AuditTrail t(nullptr);
  // A block right behind the heap: growing, it must move.
  ASSERT_NE(qvm_alloc("test", "behind the heap", 4096), nullptr);
  // The base is remembered before any entry is added, so any later difference shows that the heap
  // has moved.
  char* first_base = t.heap.base;
  bool moved = false;
  const int kEntries = 3000;
  for (int i = 0; i < kEntries; ++i) {
    AuditEntryDetails d("line " + std::to_string(i));
    // The second line has 0 to 49 characters, so the blocks differ in size and every fiftieth
    // entry stores an empty line.
    d.mAddLine(std::string(std::size_t(i % 50), 'd'));
    t.mAddEntry(("desc " + std::to_string(i % 97)).c_str(), AUDIT_FILTER_SPOT, d);
    // The entry is fetched by its index after the add, because the add may have moved the heap.
    if (i % 10 == 0) t.mEntry(uint32_t(i))->mSetComment(("comment " + std::to_string(i)).c_str());
    moved = moved || t.heap.base != first_base;
  }
  EXPECT_TRUE(moved) << "the heap never moved: the test shows nothing";
  EXPECT_GT(t.heap.size, kAuditHeapInitialBytes);
  // Steps of 7 meet entries with and without a comment: entry 70 has "comment 70", entry 7 has
  // none. The reading starts after all growth is over, so early entries have been through the
  // moves.
  for (int i = 0; i < kEntries; i += 7) {
    const AuditTrailEntry* e = t.mEntry(uint32_t(i));
    ASSERT_EQ(e->mGetDescription(), "desc " + std::to_string(i % 97));
    ASSERT_EQ(e->mGetDetailLine(0), "line " + std::to_string(i));
    ASSERT_EQ(e->mGetDetailLine(1), std::string(std::size_t(i % 50), 'd'));
    ASSERT_EQ(e->mGetComment(), i % 10 == 0 ? "comment " + std::to_string(i) : "");
  }
  // The descriptions repeat with i % 97, so 3000 entries share 97 texts even though the heap moved
  // between the lookups.
  EXPECT_EQ(t.m_descPool->mCount(), 97u);
}

// The user an entry names follows the current user as he changes, however
// many entries came before; the version is the product's.
TEST_F(AuditTrailModel, EachEntryTakesTheUserOfItsTime) {
  AuditTrail t(nullptr);
  t.mAddEntry("first", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  security_set_current_user({"mkoch", "Max Koch"});
  t.mAddEntry("second", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  // Without a full name the entry shows the bare account, which makes a different text from "Max
  // Koch (mkoch)".
  security_set_current_user({"mkoch", ""});
  t.mAddEntry("third", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  security_set_current_user({"jdoe", "Jane Doe"});
  t.mAddEntry("fourth", AUDIT_FILTER_SAVE, AuditEntryDetails::mInit());
  EXPECT_EQ(t.mEntry(0)->mGetUser(), "Jane Doe (jdoe)");
  EXPECT_EQ(t.mEntry(1)->mGetUser(), "Max Koch (mkoch)");
  EXPECT_EQ(t.mEntry(2)->mGetUser(), "mkoch");
  // The first user is back, and his text is found again at its old index. Four entries therefore
  // need only three user texts.
  EXPECT_EQ(t.mEntry(3)->m_user, t.mEntry(0)->m_user);
  EXPECT_EQ(t.m_userPool->mCount(), 3u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.mEntry(i)->mGetAppVersion(), audit_app_version_text());
}

// A pool read from a damaged file may hold a text twice: the first one is
// found, as by comparing with each text in order; texts added after a
// lookup are found too.
TEST_F(AuditTrailModel, APoolFindsTheFirstOfEqualTexts) {
  AuditTrail t(nullptr);
  AuditTrailStringPool* pool = t.m_descPool;
  EXPECT_EQ(pool->mAdd("a"), 1u);
  // Appending to m_pool directly goes around the search in mAdd; that is how "b" gets in twice, at
  // 2 and 3.
  pool->m_pool->mAppend("b");
  pool->m_pool->mAppend("b");
  EXPECT_EQ(pool->mFind("b"), 2u);
  EXPECT_EQ(pool->mFind(""), 0u);
  // Once an empty text is stored, at 4, null finds it; before, the lookup of "" gave 0.
  pool->m_pool->mAppend("");
  EXPECT_EQ(pool->mFind(nullptr), 4u);
  // The texts appended directly count too, so the next index is 5, not 2.
  EXPECT_EQ(pool->mAdd("c"), 5u);
  EXPECT_EQ(pool->mFind("c"), 5u);
  EXPECT_EQ(pool->mFind("a"), 1u);
}

// The stores that hold a trail's objects outside its heap: objects keep
// their places, a pointer names an object only at its start, the object
// made last can be taken back, and a reservation gives one block.
TEST_F(AuditTrailModel, AStoreKnowsItsObjects) {
  // The store is used by itself here; the trail only lends the heap that the string vectors are
  // made on.
  AuditObjectStore<AuditStringVector> store;
  AuditTrail t(nullptr);
  std::vector<AuditStringVector*> made;
  for (int i = 0; i < 5000; ++i) made.push_back(store.make(t.mHeap()));
  EXPECT_EQ(store.size(), 5000u);
  for (int i = 0; i < 5000; i += 499) EXPECT_EQ(store.index_of(made[std::size_t(i)]), i);
  EXPECT_EQ(store.index_of(nullptr), -1);
  EXPECT_EQ(store.index_of(t.m_userPool->m_pool), -1) << "another store's object";
  EXPECT_EQ(store.index_of(reinterpret_cast<const char*>(made[3]) + 8), -1) << "inside an object";
  // Only the object made last may go. Taking one from the middle would shift the positions that
  // index_of reports for those after it.
  store.discard_last(made[10]);  // not the last: kept
  EXPECT_EQ(store.size(), 5000u);
  store.discard_last(made.back());
  EXPECT_EQ(store.size(), 4999u);
  // The discarded object is named by its address alone and must no longer be found.
  EXPECT_EQ(store.index_of(made.back()), -1);
  AuditObjectStore<AuditStringVector> reserved;
  // The reservation comes before the first object. With all 100000 in one block, the last must lie
  // exactly 99999 places after the first.
  reserved.reserve(100000);
  AuditStringVector* first = reserved.make(t.mHeap());
  AuditStringVector* last = nullptr;
  for (int i = 1; i < 100000; ++i) last = reserved.make(t.mHeap());
  EXPECT_EQ(last, first + 99999) << "one block";
  EXPECT_EQ(reserved.index_of(last), 99999);
  store.clear();
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.index_of(made[0]), -1);
}

TEST_F(AuditTrailModel, CategoriesAndFieldsFollowTheApplication) {
  auto codes = [](int32_t identity) {
    std::vector<int32_t> v;
    for (const CAuditFilter& f : audit_category_filters(identity)) v.push_back(f.code);
    return v;
  };
  // Codes 201 to 205 come with each identity asked here. Identities 256 and 512 add 401 to 404,
  // identity 1 adds 301 to 304, and identity 2 adds nothing.
  EXPECT_EQ(codes(256), (std::vector<int32_t>{201, 202, 203, 204, 205, 401, 402, 403, 404}));
  EXPECT_EQ(codes(512), codes(256));
  EXPECT_EQ(codes(1), (std::vector<int32_t>{201, 202, 203, 204, 205, 301, 302, 303, 304}));
  EXPECT_EQ(codes(2), (std::vector<int32_t>{201, 202, 203, 204, 205}));
  EXPECT_EQ(audit_category_filters(256)[2].name, "Acquire Image");
  std::vector<std::string> names;
  // Code and name are joined into one text, so a single comparison checks the pairing and the
  // order of the fields.
  for (const AuditEntryField& f : audit_entry_fields()) names.push_back(std::to_string(f.code) + " " + f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"101 Time", "102 User", "103 Description", "104 Detail",
                                             "105 Comment", "106 File", "107 Application Version"}));
}

TEST_F(AuditTrailModel, TheFileItemsAuditThroughTheServices) {
  std::unique_ptr<audittest::DocImage> item = new_image();
  EXPECT_EQ(ws_audit_services().mChangeRightsLevel(), LRS_TECH);
  item->mAuditEntry("Crop", AUDIT_FILTER_IMAGE_OPERATIONS, {"kept 10 x 10"});
  ASSERT_NE(item->mGetAuditTrail(), nullptr);
  // An audit entry alone must mark the item's header as changed, or the item would not show that
  // there is something to save.
  EXPECT_TRUE(item->mHasChanges(WS_MOD_HDR));
  const AuditTrailEntry* e = item->mGetAuditTrail()->mEntry(0);
  EXPECT_EQ(e->mGetFileName(), item->mGetFileName());
  EXPECT_EQ(e->mFieldText(AUDIT_FIELD_DETAIL, 0), "kept 10 x 10");
  EXPECT_EQ(e->mFieldText(AUDIT_FIELD_USER, 0), "Jane Doe (jdoe)");
  std::string time = e->mFieldText(AUDIT_FIELD_TIME, 0);
  // The time is that of the run, so only its form is checked: 2024-01-31/08:15:00 has 19
  // characters, with the slash at 10 and the first colon at 13.
  ASSERT_EQ(time.size(), 19u) << time;
  EXPECT_EQ(time[10], '/');
  EXPECT_EQ(time[4], '-');
  EXPECT_EQ(time[13], ':');
}

}  // namespace
