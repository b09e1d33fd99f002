/*
 * Exercises the sample database directly: its ids, lookups, modified flag, heap and copies, and
 * the rules for classes, values, image references and pairing. Components are made through the
 * database and handed out as raw pointers, while the links between them are ids that are looked up
 * when needed. Many tests clear the modified flag just before a step, so that the check after it
 * speaks for that step alone. The aliases below give one fixture several suite names, which groups
 * the results by subject.
 */
#include "quantities/sample_database.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "quantities/tests/sample_test_memory.h"

namespace {

using SampleClasses = SampleMemoryTest;
using SampleDatabaseCopy = SampleMemoryTest;
using SampleDatabaseHeap = SampleMemoryTest;
using SampleDatabaseIds = SampleMemoryTest;
using SampleDatabaseLookups = SampleMemoryTest;
using SampleDatabaseModified = SampleMemoryTest;
using SampleDatabasePrint = SampleMemoryTest;
using SampleImages = SampleMemoryTest;
using SamplePairing = SampleMemoryTest;
using SampleReferences = SampleMemoryTest;
using SampleValues = SampleMemoryTest;

// A database with one attribute Treatment (values A and B) and samples
// that carry them in the ways the class tests need.
struct TreatmentDb {
  SampleDatabase db;
  SampleAttribute* treatment;
  // Ids of the values A and B, not their texts; both belong to the treatment attribute.
  uint64_t a, b;
  TreatmentDb() {
    treatment = db.mCreateAttribute("Treatment");
    a = treatment->mAddValue("A");
    b = treatment->mAddValue("B");
  }
  // A value of 0 means that none is set. Having a value and listing the attribute are separate
  // facts about a sample, and class membership depends on both, so the tests choose them
  // independently.
  AnalysisSample* sample(const char* name, uint64_t value, bool lists_attribute) {
    AnalysisSample* s = db.mCreateSample(name);
    if (value) s->mSetValue(treatment->m_ID, value);
    if (lists_attribute) s->mAddAttributeId(treatment->m_ID);
    return s;
  }
};

// An id carries its kind in the top bits and a number below, so the first sample is
// 0x3000000000000002. Each kind counts for itself, which is why all four cases get number 2
// although they are made one after the other.
TEST_F(SampleDatabaseIds, FirstOfEachKindIsNumberTwoUnderItsKind) {
  SampleDatabase db;
  struct Case {
    const char* what;
    uint64_t id;
    uint32_t high;
  };
  const Case cases[] = {
      {"sample", db.mCreateSample("s")->m_ID, 0x30000000u},
      {"class", db.mCreateClass("c")->m_ID, 0x10000000u},
      {"image", db.mCreateImage("i", false)->m_ID, 0x20000000u},
      {"attribute", db.mCreateAttribute("a")->m_ID, 0x40000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(uint32_t(c.id >> 32), c.high);
    EXPECT_EQ(uint32_t(c.id), 2u);
  }
  EXPECT_EQ(db.mKindOfId(cases[0].id), SDB_KIND_SAMPLE);
  // Numbers are never given out twice, also after a deletion.
  db.mDeleteSample(cases[0].id);
  // Sample 2 is gone, yet the next one is 3: an id still held elsewhere can then not come to mean
  // another sample.
  EXPECT_EQ(db.mCreateSample("t")->m_ID, sdb_make_id(SDB_KIND_SAMPLE, 3));
}

// Only the number of the given id is taken: 0x1000000000000007 has the kind of a class and becomes
// sample 0x3000000000000007. A pair's kind adds no bits, so its id is the bare number 9.
TEST_F(SampleDatabaseIds, SettingAnIdKeepsTheNumberAndReplacesTheKind) {
  SampleDatabase db;
  AnalysisSample s(&db, true);
  s.mSetId(0x1000000000000007ull);
  EXPECT_EQ(s.m_ID, 0x3000000000000007ull);
  SampleAttrValuePair p(&db);
  p.mSetId(0x5000000000000009ull);
  EXPECT_EQ(p.m_ID, 9u);
}

TEST_F(SampleDatabaseLookups, ByIdNameAndKind) {
  SampleDatabase db;
  EXPECT_TRUE(db.mGetList(SDB_KIND_SAMPLE).empty());
  EXPECT_EQ(db.mFindComponent(0), nullptr);
  AnalysisSample* first = db.mCreateSample("Liver");
  AnalysisSample* second = db.mCreateSample("Liver");
  SampleAttribute* a = db.mCreateAttribute("Dose");
  uint64_t value = a->mAddValue("high");
  AnalysisClass* c = db.mCreateClass("Group");

  // Names need not be unique; the sample made first wins. The match is on the whole name and minds
  // case.
  EXPECT_EQ(db.mFindSampleByName("Liver"), first);
  EXPECT_EQ(db.mFindSampleByName("liver"), nullptr);
  EXPECT_EQ(db.mFindSampleByName("Live"), nullptr);
  EXPECT_EQ(db.mFindComponent(second->m_ID), second);
  // A value's id is real, but values belong to their attribute and are reached through it with
  // mGetValueText, not through the database's component lookup.
  EXPECT_EQ(db.mFindComponent(value), nullptr);                // kind 0x5
  EXPECT_EQ(db.mFindComponent(sdb_make_id(SDB_KIND_PAIR, 2)), nullptr);
  EXPECT_EQ(db.mGetList(SDB_KIND_SAMPLE).size(), 2u);
  EXPECT_TRUE(db.mGetList(SDB_KIND_VALUE).empty());
  // An id of the wrong kind gives the undefined text of the kind asked for, while the general
  // lookup below answers NOT FOUND for a number that does not exist.
  EXPECT_EQ(db.mGetSampleName(c->m_ID), "SAMPLE UNDEFINED");
  EXPECT_EQ(db.mGetClassName(first->m_ID), "CLASS UNDEFINED");
  EXPECT_EQ(db.mGetClassName(c->m_ID), "Group");
  EXPECT_EQ(db.mGetComponentName(sdb_make_id(SDB_KIND_SAMPLE, 99)), "NOT FOUND");
  EXPECT_EQ(db.mGetValueText(a->m_ID, value), "high");
  EXPECT_EQ(db.mGetValueText(a->m_ID, value + 1), "NOT FOUND");
  EXPECT_EQ(db.mGetValueText(c->m_ID, value), "NOT FOUND");
}

// The flag follows real changes only. Adding a text the attribute already has returns the old id
// and changes nothing, and neither does deleting a sample that is not there.
TEST_F(SampleDatabaseModified, CreationsMarkItExceptAQuietImage) {
  SampleDatabase db;
  EXPECT_FALSE(db.mIsModified());
  db.mCreateImage("gel", false);
  EXPECT_FALSE(db.mIsModified());
  db.mCreateImage("gel", true);
  EXPECT_TRUE(db.mIsModified());
  db.mClearModified();
  SampleAttribute* a = db.mCreateAttribute("Dose");
  db.mClearModified();
  uint64_t v = a->mAddValue("x");
  EXPECT_TRUE(db.mIsModified());
  EXPECT_EQ(v, sdb_make_id(SDB_KIND_VALUE, 2));
  db.mClearModified();
  EXPECT_EQ(a->mAddValue("x"), v);
  EXPECT_FALSE(db.mIsModified());
  EXPECT_EQ(a->mAddValue("y"), v + 1);
  db.mClearModified();
  db.mDeleteSample(sdb_make_id(SDB_KIND_SAMPLE, 5));
  EXPECT_FALSE(db.mIsModified());
}

TEST_F(SampleDatabaseHeap, NamesAndListsSurviveManyMoves) {
  SampleDatabase db;
  std::vector<uint64_t> ids;
  uint32_t size = 0;
  for (int i = 0; i < 400; ++i) {
    // A block is laid behind the heap whenever its size has changed, so that the next growth finds
    // no room in place and has to move the heap. Moves are what can leave stale pointers in names
    // and lists.
    if (db.mHeap()->size != size) {
      size = db.mHeap()->size;
      block_behind(db.mHeap());
    }
    // Names of over 200 characters make the heap grow often, about 84000 bytes of them in all, and
    // the number and changing letter show when one sample's text has ended up in another.
    AnalysisSample* s = db.mCreateSample("sample " + std::to_string(i) + std::string(200, char('a' + i % 26)));
    s->mSetIndividual("individual " + std::to_string(i));
    s->mAddImageId(sdb_make_id(SDB_KIND_IMAGE, uint64_t(i) + 2));
    s->mSetValue(sdb_make_id(SDB_KIND_ATTRIBUTE, 2), sdb_make_id(SDB_KIND_VALUE, uint64_t(i)));
    ids.push_back(s->m_ID);
  }
  // Guards the test itself: without enough moves the checks below would prove little.
  EXPECT_GE(db.mHeapMoves(), 10u);
  for (int i = 0; i < 400; ++i) {
    // Found again by id, so the database's own list is tested after the moves as well as the
    // samples' texts.
    AnalysisSample* s = db.mFindSample(ids[std::size_t(i)]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mGetName(), "sample " + std::to_string(i) + std::string(200, char('a' + i % 26)));
    EXPECT_EQ(s->mGetIndividual(), "individual " + std::to_string(i));
    EXPECT_EQ(s->mGetImageId(0), sdb_make_id(SDB_KIND_IMAGE, uint64_t(i) + 2));
    EXPECT_NE(s->mFindPair(sdb_make_id(SDB_KIND_ATTRIBUTE, 2)), nullptr);
  }
}

// The size is counted in whole heap blocks: the name with its terminator, 7 bytes, then each list
// by its capacity, not its length. The pair list holds pointers and the image list 8-byte ids.
// Attributes 2 to 29 make 28 pairs, as a value of 0 still makes a pair.
TEST_F(SampleDatabaseHeap, HeapSizesCountPointerSizedEntries) {
  SampleDatabase db;
  AnalysisSample* s = db.mCreateSample("sample");
  for (uint64_t a = 2; a < 30; ++a) s->mSetValue(sdb_make_id(SDB_KIND_ATTRIBUTE, a), 0);
  s->mAddImageId(sdb_make_id(SDB_KIND_IMAGE, 2));
  const uint64_t texts = mm_heap::sbm_block_size(uint32_t(std::string("sample").size() + 1));
  const uint64_t pairs = mm_heap::sbm_block_size(uint32_t(s->m_attrValPairList->capacity() * sizeof(void*)));
  const uint64_t images = mm_heap::sbm_block_size(uint32_t(s->m_imageIdList->capacity() * 8));
  EXPECT_EQ(s->mHeapSize(), texts + pairs + images);
  EXPECT_GE(s->m_attrValPairList->capacity(), 28u);
}

TEST_F(SampleDatabaseCopy, DeepCopyInItsOwnHeap) {
  SampleDatabase db;
  SampleAttribute* a = db.mCreateAttribute("Tissue");
  uint64_t v = a->mAddValue("liver");
  AnalysisSample* s = db.mCreateSample("S1");
  s->mSetValue(a->m_ID, v);
  s->mAddAttributeId(a->m_ID);
  s->mSetBarcode("BC-17");
  db.mCreateImage("gel 1", true);
  db.mCreateAttributeClasses();
  db.mClearModified();

  SampleDatabase copy(db);
  EXPECT_EQ(copy.m_sampleDBID, db.m_sampleDBID);
  EXPECT_FALSE(copy.mIsModified());
  EXPECT_NE(copy.mHeap()->base, db.mHeap()->base);
  AnalysisSample* cs = copy.mFindSample(s->m_ID);
  ASSERT_NE(cs, nullptr);
  EXPECT_NE(cs, s);
  EXPECT_EQ(cs->mGetBarcode(), "BC-17");
  EXPECT_EQ(cs->mGetValueText(a->m_ID), "liver");
  ASSERT_EQ(copy.m_classList->size(), 1u);
  EXPECT_EQ((*copy.m_classList)[0]->mGetName(), "Tissue=liver");
  // The copy goes on counting where the source stood, so both give their next sample the number 3.
  EXPECT_EQ(copy.mCreateSample("next")->m_ID, db.mCreateSample("next")->m_ID);
  // Texts of the copy lie in the copy's heap.
  const char* name = cs->m_name.m_buffer;
  // A copied pointer would still lead to the source's text and read correctly, so only the address
  // can tell a deep copy from a shallow one.
  EXPECT_TRUE(name >= copy.mHeap()->base && name < copy.mHeap()->base + copy.mHeap()->size);
}

// Calling it again makes classes only for values that have none yet, so it can be run after each
// change: the third call adds Treatment=C and leaves the first two in place.
TEST_F(SampleClasses, AutomaticClassesOncePerValue) {
  TreatmentDb t;
  t.db.mCreateAttributeClasses();
  ASSERT_EQ(t.db.m_classList->size(), 2u);
  EXPECT_EQ((*t.db.m_classList)[0]->mGetName(), "Treatment=A");
  EXPECT_EQ((*t.db.m_classList)[1]->mGetName(), "Treatment=B");
  t.db.mCreateAttributeClasses();
  EXPECT_EQ(t.db.m_classList->size(), 2u);
  t.treatment->mAddValue("C");
  t.db.mCreateAttributeClasses();
  ASSERT_EQ(t.db.m_classList->size(), 3u);
  EXPECT_EQ((*t.db.m_classList)[2]->mGetName(), "Treatment=C");
}

// A sample belongs to a class when, for the class's pair, it lists the attribute and has the
// value. A pair with value 0 accepts any value but still demands one. A class without pairs sets
// no condition and takes every sample given here.
TEST_F(SampleClasses, MembershipEdgeCases) {
  TreatmentDb t;
  AnalysisSample* listed_a = t.sample("listed A", t.a, true);
  AnalysisSample* unlisted_a = t.sample("unlisted A", t.a, false);
  AnalysisSample* listed_b = t.sample("listed B", t.b, true);
  AnalysisSample* listed_none = t.sample("listed, no value", 0, true);
  AnalysisSample* bare = t.sample("bare", 0, false);

  auto class_of = [&](uint64_t value) {
    AnalysisClass* c = t.db.mCreateClass("c");
    // The class takes ownership of the pair.
    c->mAddPair(std::make_unique<SampleAttrValuePair>(&t.db, t.treatment->m_ID, value));
    return c;
  };
  AnalysisClass* class_a = class_of(t.a);
  AnalysisClass* any_value = class_of(0);
  AnalysisClass* empty = t.db.mCreateClass("empty");
  // Made without a pair list at all, unlike the class above, whose list exists but is empty; both
  // must behave alike.
  AnalysisClass listless(&t.db, false);

  struct Case {
    const char* what;
    const AnalysisClass* c;
    const AnalysisSample* s;
    bool in;
  };
  const Case cases[] = {
      {"value and attribute listed", class_a, listed_a, true},
      {"value without the attribute listed", class_a, unlisted_a, false},
      {"other value", class_a, listed_b, false},
      {"attribute listed without a value", class_a, listed_none, false},
      {"any value: A", any_value, listed_a, true},
      {"any value: B", any_value, listed_b, true},
      {"any value, none given", any_value, listed_none, false},
      {"any value, attribute not listed", any_value, unlisted_a, false},
      {"empty pair list", empty, bare, true},
      {"no pair list", &listless, bare, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.c->mContainsSample(*c.s), c.in);
  }
  // The 42 must be gone afterwards: collecting replaces what the vector held.
  std::vector<uint64_t> ids{42};
  class_a->mCollectSampleIds(ids);
  EXPECT_EQ(ids, std::vector<uint64_t>{listed_a->m_ID});
  std::vector<AnalysisSample*> samples;
  t.db.mGetSamplesOfClass(samples, any_value->m_ID);
  EXPECT_EQ(samples.size(), 2u);
  // A sample's id names no class, and the vector keeps its two entries from the call before.
  t.db.mGetSamplesOfClass(samples, listed_a->m_ID);
  EXPECT_EQ(samples.size(), 2u);
}

// A class answers for a pair only when that pair is its whole definition. The value 0 is not taken
// as a wildcard in this search, and a second pair on the class ends the match.
TEST_F(SampleClasses, DefinedByExactlyOnePair) {
  TreatmentDb t;
  t.db.mCreateAttributeClasses();
  SampleAttrValuePair pa(&t.db, t.treatment->m_ID, t.a);
  SampleAttrValuePair pz(&t.db, t.treatment->m_ID, 0);
  EXPECT_EQ(t.db.mFindClassOfPair(pa), (*t.db.m_classList)[0]);
  EXPECT_EQ(t.db.mFindClassOfPair(pz), nullptr);
  (*t.db.m_classList)[0]->mAddPair(std::make_unique<SampleAttrValuePair>(&t.db, 7, 8));
  EXPECT_EQ(t.db.mFindClassOfPair(pa), nullptr);
}

// mSetValue returns true when the attribute had no value on the sample and false when it replaced
// one, so false is not a failure. There is one pair per attribute, and setting B drops A.
TEST_F(SampleValues, SetReplaceAndRemove) {
  TreatmentDb t;
  AnalysisSample* s = t.sample("s", 0, false);
  EXPECT_TRUE(s->mSetValue(t.treatment->m_ID, t.a));
  EXPECT_FALSE(s->mSetValue(t.treatment->m_ID, t.b));
  EXPECT_EQ(s->m_attrValPairList->size(), 1u);
  EXPECT_EQ(s->mGetValueText(t.treatment->m_ID), "B");
  EXPECT_TRUE(s->mHasAttributeValueText("Treatment", "B"));
  EXPECT_FALSE(s->mHasAttributeValueText("Treatment", "A"));
  EXPECT_TRUE(s->mRemoveValue(t.treatment->m_ID));
  EXPECT_FALSE(s->mRemoveValue(t.treatment->m_ID));
  EXPECT_EQ(s->mGetValueText(t.treatment->m_ID), "");

  // Works from texts alone: the attribute Time does not exist yet, so the call creates it, adds
  // the value and also lists the attribute on the sample.
  s->mSetAttributeValueText("Time", "2h");
  SampleAttribute* time = t.db.mFindAttributeByName("Time");
  ASSERT_NE(time, nullptr);
  EXPECT_TRUE(s->mHasAttributeId(time->m_ID));
  EXPECT_EQ(s->mGetValueText(time->m_ID), "2h");
  std::vector<std::pair<std::string, std::string>> pairs;
  t.db.mGetSampleAttributes(pairs, "s");
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], std::make_pair(std::string("Time"), std::string("2h")));
}

TEST_F(SampleReferences, ImageAndAttributeIdsWithoutRepeats) {
  SampleDatabase db;
  AnalysisSample* s = db.mCreateSample("s");
  uint64_t image = sdb_make_id(SDB_KIND_IMAGE, 5);
  uint64_t attribute = sdb_make_id(SDB_KIND_ATTRIBUTE, 6);
  db.mClearModified();
  // The kind of the id decides where the reference goes, images to the image list and attributes
  // to the attribute list. Repeats are not stored twice, and a class id is not taken for an image.
  db.mAddSampleReference(image, s->m_ID);
  db.mAddSampleReference(image, s->m_ID);
  db.mAddSampleReference(attribute, s->m_ID);
  db.mAddSampleReference(sdb_make_id(SDB_KIND_CLASS, 7), s->m_ID);
  EXPECT_TRUE(db.mIsModified());
  EXPECT_EQ(s->mGetImageCount(), 1);
  EXPECT_EQ(s->mGetImageId(0), image);
  // An index outside the list, also a negative one, gives 0, which is no valid image id.
  EXPECT_EQ(s->mGetImageId(1), 0u);
  EXPECT_EQ(s->mGetImageId(-1), 0u);
  EXPECT_TRUE(s->mHasAttributeId(attribute));
  EXPECT_TRUE(db.mRemoveSampleReference(attribute, s->m_ID));
  EXPECT_FALSE(s->mHasAttributeId(attribute));
  EXPECT_FALSE(db.mRemoveSampleReference(attribute, sdb_make_id(SDB_KIND_SAMPLE, 99)));
}

// Pairing is mutual and each sample has one partner. Pairing a with b therefore frees c, whose own
// partner id must go back to 0 or it would still point at a.
TEST_F(SamplePairing, PairsMoveAndUnpair) {
  SampleDatabase db;
  uint64_t a = db.mCreateSample("a")->m_ID;
  uint64_t b = db.mCreateSample("b")->m_ID;
  uint64_t c = db.mCreateSample("c")->m_ID;
  db.mPairSamples(a, c);
  EXPECT_TRUE(db.mArePaired(a, c));
  db.mPairSamples(a, b);
  EXPECT_TRUE(db.mArePaired(a, b));
  EXPECT_FALSE(db.mArePaired(a, c));
  EXPECT_EQ(db.mFindSample(c)->m_pairedSampleID, 0u);
  db.mClearModified();
  // A sample cannot be its own partner; the call is ignored and does not mark the database.
  db.mPairSamples(a, a);
  EXPECT_FALSE(db.mIsModified());
  EXPECT_FALSE(db.mArePaired(a, a));
  // These two are no longer partners, so nothing happens and the pair a and b survives. The order
  // of the arguments does not matter, as the next call shows.
  db.mUnpairSamples(a, c);
  EXPECT_FALSE(db.mIsModified());
  db.mUnpairSamples(b, a);
  EXPECT_TRUE(db.mIsModified());
  EXPECT_FALSE(db.mArePaired(a, b));
}

// Lone loses its only image and goes. Paired is also left without images but stays, because its
// partner refers to it, and two stays because it still has another image.
TEST_F(SampleImages, DetachDeletesOnlyUnpairedSamplesLeftWithoutImages) {
  SampleDatabase db;
  AnalysisImage* i1 = db.mCreateImage("g1", false);
  AnalysisImage* i2 = db.mCreateImage("g2", false);
  AnalysisImage* i3 = db.mCreateImage("g3", false);
  AnalysisSample* lone = db.mCreateSample("lone");
  AnalysisSample* paired = db.mCreateSample("paired");
  AnalysisSample* partner = db.mCreateSample("partner");
  AnalysisSample* two = db.mCreateSample("two");
  lone->mAddImageId(i1->m_ID);
  paired->mAddImageId(i2->m_ID);
  two->mAddImageId(i3->m_ID);
  // A reference is only an id, so it may name an image that this database does not hold.
  two->mAddImageId(sdb_make_id(SDB_KIND_IMAGE, 77));
  db.mPairSamples(paired->m_ID, partner->m_ID);
  // Taken beforehand, because detaching destroys lone and its pointer must not be read after that.
  uint64_t lone_id = lone->m_ID, paired_id = paired->m_ID, two_id = two->m_ID;
  db.mDetachImages({i1, i2, i3});
  EXPECT_EQ(db.mFindSample(lone_id), nullptr);
  ASSERT_NE(db.mFindSample(paired_id), nullptr);
  EXPECT_EQ(db.mFindSample(paired_id)->mGetImageCount(), 0);
  ASSERT_NE(db.mFindSample(two_id), nullptr);
  EXPECT_EQ(db.mFindSample(two_id)->mGetImageCount(), 1);
  // Detaching removes the samples' references, not the images; mForgetImages empties the list and
  // drops the references that are left, number 77 included.
  EXPECT_EQ(db.m_imageList->size(), 3u);
  db.mForgetImages();
  EXPECT_EQ(db.m_imageList->size(), 0u);
  EXPECT_EQ(db.mFindSample(two_id)->mGetImageCount(), 0);
}

// Looks only for the name and the quoted value, so the rest of the printed layout may change
// freely.
TEST_F(SampleDatabasePrint, DescribesComponents) {
  TreatmentDb t;
  AnalysisSample* s = t.sample("S1", t.a, true);
  std::ostringstream out;
  s->mPrint(out);
  t.treatment->mPrint(out);
  EXPECT_NE(out.str().find("S1"), std::string::npos);
  EXPECT_NE(out.str().find("\"A\""), std::string::npos);
}

}  // namespace
