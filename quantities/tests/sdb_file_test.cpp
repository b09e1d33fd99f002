/*
 * Checks that a sample database comes back from its file as it was saved, and what a failed save
 * or an unreadable file leaves behind. The tests fill a database, save it, read it again and
 * compare the texts that dump makes of both. The fixture starts the memory manager before a test
 * makes its databases and stops it once they are gone; it also empties the list of alerts, from
 * which the failure tests read what the user was told. Damage is done by patching records of a
 * saved file or writing other text in its place. The stored layouts are held against a table
 * written by hand.
 */
#include "quantities/sdb_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_records.h"
#include "quantities/sample_database.h"
#include "quantities/tests/sample_test_memory.h"
#include "testing/alert_answers.h"
#include "testing/file_text.h"
#include "testing/stable_graph.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/commands/app_flags.h"

namespace {

// Everything a database stores, in list order, as text: two databases that
// give the same text hold the same samples, images, attributes, values,
// pairs, classes, identifiers and counters.
std::string dump(const SampleDatabase& db) {
  // The hex setting stays on for the whole text, so plain numbers come out in hex as well: an
  // m_acqDate of 1700000000 reads 6553f100.
  std::ostringstream o;
  o << std::hex << "db " << db.m_sampleDBID << " serials " << db.m_classIdSerial << " " << db.m_imageIdSerial << " "
    << db.m_sampleIdSerial << " " << db.m_attributeIdSerial << " " << db.m_valueIdSerial << "\n";
  // A missing list and an empty one both add nothing, so the comparison does not tell them apart.
  auto pairs = [&](const SdbListPtr<SampleAttrValuePair*>& l) {
    if (!l) return;
    for (auto* p : *l) o << "  pair " << p->m_ID << " " << p->m_attrId << " " << p->m_valueId << "\n";
  };
  // The cast to int matters: a uint8_t would be written as a character, not as a number.
  auto colour = [&](const ColorSpec& c) {
    for (uint8_t b : c.bytes) o << " " << int(b);
  };
  // The brackets around the texts make an empty text visible and keep neighbouring texts from
  // running together: "ab" with "" differs from "a" with "b".
  for (auto* a : *db.m_attribList) {
    o << "attribute " << a->m_ID << " [" << a->mGetName() << "] [" << a->mGetDescription() << "]\n";
    for (uint32_t i = 0; i < a->mValueCount(); ++i)
      o << "  value " << a->mValueAt(i)->m_ID << " [" << a->mValueAt(i)->mGetText() << "]\n";
  }
  for (auto* s : *db.m_sampleList) {
    o << "sample " << s->m_ID << " [" << s->mGetName() << "] [" << s->mGetDescription() << "] [" << s->mGetIndividual()
      << "] [" << s->mGetBarcode() << "] [" << s->mGetSymbolType() << "] [" << s->mGetLineStyle() << "] "
      << s->m_acqDate << " " << s->m_pairedSampleID;
    colour(s->m_rgbColor);
    o << "\n";
    std::vector<uint64_t> ids;
    s->mGetImageIds(ids);
    for (uint64_t id : ids) o << "  image " << id << "\n";
    // Emptied before its second use, so that no image identifier is listed again as an attribute.
    ids.clear();
    s->mGetAttributeIds(ids);
    for (uint64_t id : ids) o << "  attribute " << id << "\n";
    pairs(s->m_attrValPairList);
  }
  for (auto* i : *db.m_imageList)
    o << "image " << i->m_ID << " [" << i->mGetName() << "] [" << i->mGetDescription() << "] " << i->m_scnId64 << " "
      << i->m_gimId64 << " " << i->m_gspId64 << "\n";
  for (auto* c : *db.m_classList) {
    o << "class " << c->m_ID << " [" << c->mGetName() << "] [" << c->mGetDescription() << "] [" << c->mGetSymbolType()
      << "] [" << c->mGetLineStyle() << "]";
    colour(c->m_rgbColor);
    o << "\n";
    pairs(c->m_attrValPairList);
  }
  return o.str();
}

// Gives each test its own pool and an empty folder for its files. The databases are locals of the
// test bodies, so they are destroyed before TearDown stops the manager they live in.
class SampleFileTest : public WindowTest {
 protected:
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    WindowTest::SetUp();
    alert_install_hooks();
    // The alerts are kept outside the fixture, so those of an earlier test would otherwise be
    // counted in this one.
    alert_answers::shown().clear();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override {
    // Injected failures and the regulated mode outlast a test, so they are taken back here, where
    // even a test that an ASSERT ended early comes by. RoundTrips relies on it: its last case
    // leaves the mode set.
    file_inject_replace_failures(0);
    app_flags_clear(APP_CFR_MODE);
    qvm_shutdown();
    WindowTest::TearDown();
  }

  std::string dir() const { return files_.root(); }
  std::string path() const { return sdb_file_path(dir(), "experiment"); }

  // A database as a laboratory makes it: samples with attribute values,
  // images with workset identifiers, pairs and the automatic classes.
  static void fill(SampleDatabase& db, int samples, int attributes, int values_per_attribute) {
    // The attributes are kept in order so that the samples below can refer to them by index.
    std::vector<SampleAttribute*> attrs;
    for (int a = 0; a < attributes; ++a) {
      SampleAttribute* attr = db.mCreateAttribute("Attribute " + std::to_string(a));
      attr->mSetDescription("what attribute " + std::to_string(a) + " says");
      for (int v = 0; v < values_per_attribute; ++v) attr->mAddValue("value " + std::to_string(v));
      attrs.push_back(attr);
    }
    // The sample made in the pass before. Only odd samples pair up with it, which gives the pairs
    // 0 and 1, 2 and 3; the last of an odd number of samples stays alone.
    uint64_t previous = 0;
    for (int s = 0; s < samples; ++s) {
      AnalysisSample* sample = db.mCreateSample("Sample " + std::to_string(s));
      // Two samples in three get an empty description, so that empty texts go through the file as
      // well.
      sample->mSetDescription(s % 3 ? "" : "from the cold room");
      sample->mSetIndividual("patient " + std::to_string(s / 2));
      sample->mSetBarcode("BC" + std::to_string(100000 + s));
      sample->mSetSymbolType("circle");
      sample->mSetLineStyle(s % 2 ? "dashed" : "solid");
      sample->m_acqDate = 1700000000u + uint32_t(s) * 3600u;
      sample->m_rgbColor = ColorSpec::mFromTag(201 + s % 7);
      for (std::size_t a = 0; a < attrs.size(); ++a) {
        // Leaves gaps, so that samples differ in which attributes they have: with a single
        // attribute, samples 0 and 5 go without it.
        if ((s + int(a)) % 5 == 0) continue;
        sample->mAddAttributeId(attrs[a]->m_ID);
        // The values go round: with three values, sample 2 takes "value 0" for attribute 1, as (2
        // + 1) % 3 is 0. A count of zero values is allowed only without samples or without
        // attributes, since the remainder would divide by zero.
        sample->mSetValue(attrs[a]->m_ID, attrs[a]->mFindValueId("value " + std::to_string((s + int(a)) % values_per_attribute)));
      }
      for (int g = 0; g < 2; ++g) {
        AnalysisImage* image = db.mCreateImage("gel " + std::to_string(s) + "/" + std::to_string(g), true);
        // Each identifier needs more than 32 bits, so a loss of the high half would show in the
        // dump. The step of 4 leaves room for both images of a sample: sample 1 has 0x100000004
        // and 0x100000005.
        image->m_scnId64 = 0x100000000ull + uint64_t(s) * 4 + uint64_t(g);
        image->m_gimId64 = 0x200000000ull + uint64_t(s) * 4 + uint64_t(g);
        image->m_gspId64 = 0x300000000ull + uint64_t(s) * 4 + uint64_t(g);
        sample->mAddImageId(image->m_ID);
      }
      if (s % 2) db.mPairSamples(previous, sample->m_ID);
      previous = sample->m_ID;
    }
    // Comes after the attributes have their values. Without attributes there may be no class at
    // all, hence the check of the size before the first one is changed.
    db.mCreateAttributeClasses();
    if (db.m_classList->size()) {
      AnalysisClass* c = (*db.m_classList)[0];
      c->mSetSymbolType("square");
      c->mSetLineStyle("dotted");
      c->mSetDescription("made by hand");
    }
  }

  // Saves and opens again, and expects that the save clears the modified mark and that neither
  // step shows an alert. The result may be null, so callers check it before use. The text after
  // the alert check is evaluated only when the check fails, so front() is not called on an empty
  // list.
  std::unique_ptr<SampleDatabase> roundTrip(SampleDatabase& db) {
    EXPECT_EQ(db.mSave(dir(), "experiment"), 0);
    EXPECT_FALSE(db.mIsModified());
    std::unique_ptr<SampleDatabase> read = sdb_open(dir(), "experiment");
    EXPECT_TRUE(alert_answers::shown().empty()) << alert_answers::shown().front();
    return read;
  }

  // Two folders, so that files of the memory manager do not turn up when a test lists the folder
  // of the database.
  TempDir scratch_{"sdb-memory"};
  TempDir files_{"sdb-files"};
};

TEST_F(SampleFileTest, RoundTrips) {
  struct Case {
    const char* what;
    int samples, attributes, values;
    bool block_growth, regulated;
  };
  const Case cases[] = {
      {"one sample", 1, 0, 0, false, false},
      {"a few with classes", 6, 2, 3, false, false},
      {"500 samples, 20 attributes", 500, 20, 4, false, false},
      {"heap moved many times", 120, 6, 5, true, false},
      {"regulated format", 40, 3, 3, false, true},
  };
  // The cases share one path, so from the second on each save replaces the file of the case
  // before, also when the format changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.regulated) app_flags_set(APP_CFR_MODE);
    else app_flags_clear(APP_CFR_MODE);
    SampleDatabase db;
    fill(db, c.samples, c.attributes, c.values);
    if (c.block_growth) {
      // Long texts and blocks behind the heap: the heap moves while it is
      // filled, and so does the reader's.
      uint32_t size = 0;
      // Adds 200 samples with 1600 characters of text each, 320000 in all. Whenever the heap's
      // size has changed, a new block is put behind it, so that the next growth finds its way
      // barred again. The size starts at 0 so that the first pass sets a block too.
      for (int i = 0; i < 200; ++i) {
        if (db.mHeap()->size != size) {
          size = db.mHeap()->size;
          block_behind(db.mHeap());
        }
        db.mCreateSample(std::string(900, char('a' + i % 26)))->mSetDescription(std::string(700, 'd'));
      }
    }
    // Done after the filling and before the read, so that the gaps are there when the reader makes
    // its heap.
    if (c.block_growth) checkerboard(64, 4096);
    std::unique_ptr<SampleDatabase> read = roundTrip(db);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(dump(*read), dump(db));
    EXPECT_FALSE(read->mIsModified());
    if (c.block_growth) {
      // Shows that the case did its work: had the heaps grown in place, the equal dumps would say
      // nothing about moved memory.
      EXPECT_GE(db.mHeapMoves(), 10u);
      EXPECT_GE(read->mHeapMoves(), 1u);
    }
    SFB_HandlePtr h = sfb_open(path().c_str(), false, false);
    // The format is asked of the file itself, since the application's flag only says what was
    // wanted.
    EXPECT_EQ(h->mIsCFR(), c.regulated);
    // The next identifiers continue where the saved database stopped.
    EXPECT_EQ(read->mCreateSample("next")->m_ID, db.mCreateSample("next")->m_ID);
  }
}

TEST_F(SampleFileTest, EmptyDatabases) {
  SampleDatabase db;
  // Set by hand so that the check after the save shows a mark being cleared, not one that was
  // never there.
  db.mSetModified();
  // Nothing to keep and no file yet: no file is made.
  EXPECT_EQ(db.mSave(dir(), "experiment"), 0);
  EXPECT_FALSE(db.mIsModified());
  EXPECT_FALSE(file_exists(path().c_str()));
  // A file that does not exist opens as an empty database. Null is kept for a file that is there
  // but cannot be read.
  std::unique_ptr<SampleDatabase> fresh = sdb_open(dir(), "experiment");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->m_sampleList->size(), 0u);

  // An older file with samples is replaced by the empty database: the
  // samples detached since do not come back.
  SampleDatabase full;
  fill(full, 3, 1, 2);
  ASSERT_EQ(full.mSave(dir(), "experiment"), 0);
  // A copy, so that the images handed over do not depend on the database's own list while that
  // list changes.
  std::vector<AnalysisImage*> images(full.m_imageList->begin(), full.m_imageList->end());
  full.mDetachImages(images);
  // Samples 0 and 1 are a pair and remain without images; sample 2 has no partner and goes with
  // its images, although it has an attribute value.
  ASSERT_EQ(full.m_sampleList->size(), 2u);  // the pair stays
  // The pairing is undone on both sides first, so that neither sample names the other when it is
  // deleted. The deletions then run from the back: with the first one gone, index 1 would lie
  // outside the list.
  for (auto* s : *full.m_sampleList) s->m_pairedSampleID = 0;
  full.mDeleteSample((*full.m_sampleList)[1]->m_ID);
  full.mDeleteSample((*full.m_sampleList)[0]->m_ID);
  std::unique_ptr<SampleDatabase> read = roundTrip(full);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->m_sampleList->size(), 0u);
  EXPECT_EQ(dump(*read), dump(full));
}

// A database of attributes and classes that no sample uses yet is written
// like any other: it is there at the next open, not lost behind a save
// that reported success.
TEST_F(SampleFileTest, AttributesAndClassesWithoutSamplesAreSaved) {
  struct Case {
    const char* what;
    int attributes, values;
    bool classes;
  };
  const Case cases[] = {{"one attribute, no values", 1, 0, false},
                        {"attributes with values and their classes", 2, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second case would find the file of the first, and the check that a file
    // exists would prove nothing.
    std::remove(path().c_str());
    SampleDatabase db;
    // The classes are made from the attributes' values.
    fill(db, 0, c.attributes, c.values);
    ASSERT_EQ(db.m_sampleList->size(), 0u);
    db.mSetModified();
    std::unique_ptr<SampleDatabase> read = roundTrip(db);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(file_exists(path().c_str()));
    EXPECT_EQ(read->m_attribList->size(), std::size_t(c.attributes));
    EXPECT_EQ(read->m_classList->size(), db.m_classList->size());
    // Ties the table to what fill does: an attribute without values yields no class, two
    // attributes with three values each do.
    EXPECT_EQ(c.classes, db.m_classList->size() > 0);
    EXPECT_EQ(dump(*read), dump(db));
  }
}

TEST_F(SampleFileTest, ADictionaryOfTheStoredLayouts) {
  SampleDatabase db;
  fill(db, 2, 1, 2);
  ASSERT_EQ(db.mSave(dir(), "experiment"), 0);
  SFB_HandlePtr h = sfb_open(path().c_str(), false, false);
  EXPECT_EQ(std::string(h->mMessage()), "GELVARA Sample Database");
  h->mReadDictionary(kSdbDictionaryBlock, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 29540);
  EXPECT_EQ(d->version, 1000);
  EXPECT_STREQ(d->name, "GELVARA Sample Database");
  // The fields are looked up by their number, so their order within a record is not tested, only
  // their place and name.
  struct Expected {
    uint16_t type;
    const char* name;
    uint32_t size;
    std::map<uint16_t, std::pair<int32_t, std::string>> fields;  // id: offset, name
  };
  // The three fields that all list records share. They fill 12 bytes, while each list is stored
  // with a size of 16.
  const std::map<uint16_t, std::pair<int32_t, std::string>> list = {
      {1, {0, "m_mmvectorList"}}, {2, {4, "m_mmvectorUsed"}}, {3, {8, "m_mmvectorAvail"}}};
  // Written out by hand because a round trip cannot notice a changed layout: writer and reader
  // would change together. Pointers take 4 bytes and texts 12, so in AnalysisSample m_name at 24
  // is followed by m_description at 36 and m_indiv at 48. The numbers of the fields need not
  // follow their offsets: 21, m_barcode, lies at 60, ahead of 12, m_acqDate, at 72.
  const Expected expected[] = {
      {1000, "AttributeValue", 40, {{1, {16, "m_ID"}}, {10, {24, "m_value"}}}},
      {1001, "AttributeValuePtr", 4, {{1, {0, "AttributeValuePtr"}}}},
      {1002, "ValuePtr_mvec", 16, list},
      {1010, "SampleAttribute", 56, {{1, {16, "m_ID"}}, {2, {24, "m_name"}}, {3, {36, "m_description"}}, {10, {48, "m_valueList"}}}},
      {1011, "SampleAttributePtr", 4, {{1, {0, "SampleAttributePtr"}}}},
      {1012, "AttributePtr_mvec", 16, list},
      {1020, "SampleAttrValuePair", 40, {{1, {16, "m_ID"}}, {10, {24, "m_attrId"}}, {11, {32, "m_valueId"}}}},
      {1021, "SampleAttrValuePairPtr", 4, {{1, {0, "SampleAttrValuePairPtr"}}}},
      {1022, "AttrValPairPtr_mvec", 16, list},
      {1030,
       "AnalysisSample",
       128,
       {{1, {16, "m_ID"}},
        {2, {24, "m_name"}},
        {3, {36, "m_description"}},
        {10, {48, "m_indiv"}},
        {19, {80, "m_symbolType"}},
        {20, {92, "m_lineStyle"}},
        {12, {72, "m_acqDate"}},
        {13, {104, "m_pairedSampleID"}},
        {18, {76, "m_rgbColor"}},
        {14, {112, "m_attrIdList"}},
        {15, {116, "m_attrValPairList"}},
        {17, {120, "m_imageIdList"}},
        {21, {60, "m_barcode"}}}},
      {1031, "AnalysisSamplePtr", 4, {{1, {0, "AnalysisSamplePtr"}}}},
      {1032, "SamplePtr_mvec", 16, list},
      {1060,
       "AnalysisImage",
       88,
       {{1, {16, "m_ID"}},
        {2, {24, "m_name"}},
        {3, {36, "m_description"}},
        {10, {48, "m_scnId64"}},
        {11, {56, "m_gimId64"}},
        {12, {64, "m_gspId64"}}}},
      {1061, "AnalysisImagePtr", 4, {{1, {0, "AnalysisImagePtr"}}}},
      {1062, "ImagePtr_mvec", 16, list},
      {1070,
       "AnalysisClass",
       80,
       {{1, {16, "m_ID"}},
        {2, {24, "m_name"}},
        {3, {36, "m_description"}},
        {10, {48, "m_rgbColor"}},
        {11, {76, "m_attrValPairList"}},
        {12, {52, "m_symbolType"}},
        {13, {64, "m_lineStyle"}}}},
      {1071, "AnalysisClassPtr", 4, {{1, {0, "AnalysisClassPtr"}}}},
      {1072, "ClassPtr_mvec", 16, list},
      {1090,
       "SampleDatabase",
       112,
       {{1, {56, "m_attribList"}},
        {2, {60, "m_sampleList"}},
        {5, {64, "m_imageList"}},
        {6, {68, "m_classList"}},
        {10, {72, "m_classIdSerial"}},
        {12, {80, "m_imageIdSerial"}},
        {13, {88, "m_sampleIdSerial"}},
        {15, {96, "m_attributeIdSerial"}},
        {16, {104, "m_valueIdSerial"}},
        {20, {48, "m_sampleDBID"}}}},
      {1106, "AnalysisClassId_mvec", 16, list},
      {1105, "AnalysisImageId_mvec", 16, list},
      {1102, "AnalysisSampleId_mvec", 16, list},
      {1101, "SampleAttributeId_mvec", 16, list},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    Record* r = sf_find_record(d, e.type);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, e.name);
    EXPECT_EQ(r->size, e.size);
    EXPECT_EQ(r->version, 1000);
    EXPECT_EQ(r->flags & SF_REC_CONSTRUCTED, SF_REC_CONSTRUCTED);
    // The equal count works together with the lookup below: the lookup finds a field that is not
    // expected, the count one that is missing. It must be an ASSERT, as must the one on the
    // lookup, whose result is used right after it.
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
  // Pointer fields name the records they point to, lists their counts.
  Field* values = sf_find_field(sf_find_record(d, 1002), 1);
  // The entries of a value list are records of type 1001, and the numbers 2 and 3 are those of
  // m_mmvectorUsed and m_mmvectorAvail in the same record.
  EXPECT_EQ(values->pointer_type, 1001);
  EXPECT_EQ(values->alloc_used_id, 2);
  EXPECT_EQ(values->alloc_avail_id, 3);
  // Lists of identifiers hold plain 8-byte numbers, so they name a built-in type where the other
  // lists name a pointer record.
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1101), 1)->pointer_type, SF_ulong_8);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1030), 14)->pointer_type, 1101);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1030), 17)->pointer_type, 1105);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1090), 6)->alloc_count, 1u);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1030), 2)->type, 131);
  EXPECT_NE(sf_find_record(d, 131), nullptr);  // the built-in types follow
  // Left to the end because d and the records and fields found in it belong to this dictionary.
  h->mDropFileDictionary();
}

TEST_F(SampleFileTest, AFailedSaveLeavesTheOldFile) {
  SampleDatabase db;
  fill(db, 4, 2, 2);
  ASSERT_EQ(db.mSave(dir(), "experiment"), 0);
  // Taken after the good save and before the change, so it is the content that has to survive the
  // failure.
  const std::string before = read_file_text(path());
  db.mCreateSample("added");
  file_inject_replace_failures(1);
  // Queued before the save, because the alert comes up while mSave is still running.
  alert_answers::answer_next(0);
  EXPECT_EQ(db.mSave(dir(), "experiment"), -1);
  // The mark has to stay, or the added sample would count as saved although the file does not hold
  // it.
  EXPECT_TRUE(db.mIsModified());
  EXPECT_EQ(read_file_text(path()), before);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  // A search backwards from position 0 can match only at the start, so this asks whether the alert
  // begins with the text; what follows the path is left open.
  EXPECT_EQ(alert_answers::shown()[0].rfind("Unable to save sample database.\n" + path(), 0), 0u)
      << alert_answers::shown()[0];
  // No temporary is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) names.push_back(entry.path().filename());
  // Comparing the whole listing checks two things at once: the old file is still there, and
  // nothing else is.
  EXPECT_EQ(names, std::vector<std::string>{"experiment.gsdb"});
}

TEST_F(SampleFileTest, AnUnreadableFileIsNamedAndKept) {
  const std::string damaged = "GELVARA but not a stable file at all\n";
  write_file_text(path(), damaged);
  alert_answers::answer_next(0);
  EXPECT_EQ(sdb_open(dir(), "experiment"), nullptr);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  const std::string& text = alert_answers::shown()[0];
  EXPECT_EQ(text.rfind("'" + path() + "' is damaged: ", 0), 0u) << text;
  // The file went aside under a time-stamped name, which the alert gives.
  EXPECT_FALSE(file_exists(path().c_str()));
  // The folder held one file and the original name is gone, so the single entry left is the
  // renamed one.
  std::string aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) aside = entry.path().string();
  ASSERT_FALSE(aside.empty());
  EXPECT_NE(text.find(aside), std::string::npos) << text;
  EXPECT_EQ(read_file_text(aside), damaged);
  // The new name does not end like a database's, so it is not taken for one.
  EXPECT_FALSE(sdb_is_database_file(aside));
  // The save after it cannot touch the unreadable copy.
  SampleDatabase fresh;
  fill(fresh, 1, 0, 0);
  EXPECT_EQ(fresh.mSave(dir(), "experiment"), 0);
  EXPECT_EQ(read_file_text(aside), damaged);
}

TEST_F(SampleFileTest, DamagedGraphsFailWithTheFileCode) {
  struct Case {
    const char* what;
    uint16_t type;
    // Changes the first set of that type.
    void (*patch)(uint8_t* set, uint32_t length);
  };
  // m_ID starts at byte 16 and is stored with its lowest byte first, so byte 16 + 7 is its top
  // one. The two cases on lists copy the first 4-byte pointer over the second and so need two
  // entries: the database made below has three samples and two values.
  const Case cases[] = {
      // The kind bits of an identifier are the top byte of its high word.
      {"a sample with the kind of a class", SDB_REC_SAMPLE, [](uint8_t* r, uint32_t) { r[16 + 7] = 0x10; }},
      {"an image with no kind", SDB_REC_IMAGE, [](uint8_t* r, uint32_t) { r[16 + 7] = 0x00; }},
      {"a value with the kind of an attribute", SDB_REC_VALUE, [](uint8_t* r, uint32_t) { r[16 + 7] = 0x40; }},
      {"a class with the kind of a sample", SDB_REC_CLASS, [](uint8_t* r, uint32_t) { r[16 + 7] = 0x30; }},
      {"a pair with a kind", SDB_REC_PAIR, [](uint8_t* r, uint32_t) { r[16 + 7] = 0x20; }},
      {"one sample listed twice", SDB_REC_SAMPLE_PTR, [](uint8_t* r, uint32_t) { std::memcpy(r + 4, r, 4); }},
      {"one value listed twice", SDB_REC_VALUE_PTR, [](uint8_t* r, uint32_t) { std::memcpy(r + 4, r, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleDatabase db;
    fill(db, 3, 1, 2);
    ASSERT_EQ(db.mSave(dir(), "experiment"), 0);
    // Limits the damage to the first set of the type, and shows afterwards that there was one; a
    // type that never came up would leave the file intact and the case without meaning.
    bool patched = false;
    patch_graph(path(), kSdbDataBlock, [&](uint16_t type, uint8_t* set, uint32_t length) {
      if (type != c.type || patched) return;
      c.patch(set, length);
      patched = true;
    });
    ASSERT_TRUE(patched);
    // sdb_read_file is called directly because it lets the error out as an exception with its
    // code, where sdb_open shows an alert and returns null.
    try {
      sdb_read_file(path());
      ADD_FAILURE() << "read";
    } catch (const CTLSFileException& e) {
      EXPECT_EQ(e.code, SFB_ERR_BAD_FILE_FORMAT) << e.text();
    }
  }
}

TEST_F(SampleFileTest, AListThatNamesNothingReadsEmpty) {
  SampleDatabase db;
  fill(db, 1, 0, 0);
  ASSERT_EQ(db.mSave(dir(), "experiment"), 0);
  patch_graph(path(), kSdbDataBlock, [](uint16_t type, uint8_t* set, uint32_t) {
    // The root's sample list, named as nothing the file holds.
    if (type == SDB_REC_DATABASE) std::memset(set + 60, 0xEE, 4);
  });
  std::unique_ptr<SampleDatabase> read = sdb_read_file(path());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->m_sampleList->size(), 0u);
  // Only the one list is lost: the two images that fill made for the sample are still read.
  EXPECT_EQ(read->m_imageList->size(), db.m_imageList->size());
}

// Needs neither pool nor folder, so it runs without the fixture: the names are judged as text and
// no file is touched.
TEST(SampleFileNames, DatabaseFileNames) {
  struct Case {
    const char* name;
    bool is;
  };
  // A name needs something before the extension, the extension has to come last, and its case
  // counts.
  const Case cases[] = {{"a.gsdb", true}, {".gsdb", false}, {"a.GSDB", false}, {"a.gsdb.bak", false}, {"gsdb", false}};
  for (const Case& c : cases) EXPECT_EQ(sdb_is_database_file(c.name), c.is) << c.name;
  EXPECT_EQ(sdb_file_path("/data/exp", "Study 1"), "/data/exp/Study 1.gsdb");
}

}  // namespace
