// The annotation file: what is saved reads back the same, whatever the
// count of categories, the size of the texts or the keys and indexes of the
// entries; the previous file goes into "backup" only after the category set
// changed; a failed write leaves the previous file as it was; a damaged
// file is refused by name and kept aside at the next save; and the old
// ".ant" files of experiments without one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "annotations/tests/annotation_fixture.h"
#include "foundation/drives_backups.h"
#include "foundation/file_transaction.h"
#include "foundation/file_utils.h"
#include "quantities/quan_config.h"
#include "quantities/quan_config_file.h"

namespace {

using AnnotationFile = AnnotationTest;

struct RoundTrip {
  const char* what;
  int categories;
  int entries;
  std::size_t textBytes;
  bool everyOtherWithoutText = false;
};

TEST_F(AnnotationFile, WhatIsSavedReadsBackTheSame) {
  const RoundTrip cases[] = {
      {"no category", 0, 0, 0}, {"one category", 1, 3, 10}, {"thirty categories", 30, 4, 20},
      {"empty texts", 2, 5, 0}, {"a text of 100 kB", 1, 2, 100 * 1024},
      {"entries without texts among the others", 3, 7, 12, true},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.what);
    experiment_->mLoadAnnotations();  // a fresh store
    CSpotAnnotStore& s = store();
    for (int i = 0; i < c.categories; ++i) {
      CSpotAnnotCategory* cat = s.mAddCategory(("cat " + std::to_string(i)).c_str(), "described", 0);
      cat->m_type = i % 5;
      std::snprintf(cat->m_text.opfile_ext, sizeof cat->m_text.opfile_ext, "tif");
      std::snprintf(cat->m_text.opfile_path, sizeof cat->m_text.opfile_path, "/data/gels %d", i);
      for (int j = 0; j < c.entries; ++j) {
        const int spot = (i + j) % kSpots;
        const std::string text(c.textBytes, char('a' + j % 26));
        cat->mSetAnnotation(kSspBase + spot, spot, c.everyOtherWithoutText && j % 2 ? nullptr : text.c_str());
      }
    }
    const std::string before = dump(s);
    ASSERT_EQ(s.mSave(), 0) << (messages_.texts.empty() ? "" : messages_.texts.back());
    EXPECT_FALSE(s.mIsChanged());
    EXPECT_TRUE(file_exists(file().c_str()));
    EXPECT_EQ(dump(*reload()), before);
  }
}

TEST_F(AnnotationFile, StoresThatOutgrowTheirHeapStayWhole) {
  // Thousands of entries move the store's heap many times, while entries
  // and categories are added and while the file is read.
  for (int c = 0; c < 6; ++c) {
    CSpotAnnotCategory* category = store().mAddCategory(("Many " + std::to_string(c)).c_str(), 0);
    for (int i = 0; i < 2500; ++i)
      category->mSetAnnotation(kSspBase + i % kSpots, i % kSpots, ("entry " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(store().mCategoryAt(5)->mEntryAt(2499)->mGetText(), "entry 2499");
  const std::string before = dump(store());
  ASSERT_EQ(store().mSave(), 0);
  EXPECT_EQ(dump(*reload()), before);
}

TEST_F(AnnotationFile, KeysAndIndexesOutsideTheMasterSurviveAndMapToNoSpot) {
  GelSpots* master = experiment_->mGetGelSpots(0);
  master->sspnum[3] = 150000;  // an SSP number no lookup takes
  CSpotAnnotCategory* c = store().mAddCategory("Odd", 0);
  c->mSetAnnotation(150000, 3, "big key");
  c->mSetAnnotation(7, -1, "unknown index");
  c->mSetAnnotation(8, 500, "index beyond the master");
  ASSERT_EQ(store().mSave(), 0);
  auto back = reload();
  CSpotAnnotCategory* read = back->mFindCategory("odd");
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->mCount(), 3);
  EXPECT_NE(read->mFindAnnotation(150000), nullptr) << "the key comes back from the index";
  EXPECT_EQ(back->mGetSpotIndex(150000), -1);
  // Indexes outside the master keep the key the entry was read with.
  EXPECT_EQ(read->mEntryAt(1)->m_spotnum, -1);
  EXPECT_EQ(read->mEntryAt(2)->m_spotnum, 500);
  EXPECT_EQ(read->mEntryAt(2)->m_key, 0);
}

TEST_F(AnnotationFile, ThePreviousFileIsKeptOnlyAfterTheCategorySetChanged) {
  CSpotAnnotCategory* c = store().mAddCategory("First", 0);
  c->mSetAnnotation(kSspBase, 0, "one");
  ASSERT_EQ(store().mSave(), 0);
  const std::string first = read_file_text(file());
  const std::string backup = dir_.path("backup/liver.san");

  c->mSetAnnotation(kSspBase + 1, 1, "two");
  ASSERT_EQ(store().mSave(), 0);
  EXPECT_FALSE(file_exists(backup.c_str())) << "only entries changed";
  const std::string second = read_file_text(file());

  store().mAddCategory("Second", 0);
  ASSERT_EQ(store().mSave(), 0);
  EXPECT_EQ(read_file_text(backup), second);
  EXPECT_NE(read_file_text(file()), second);
  EXPECT_NE(first, second);
}

TEST_F(AnnotationFile, AFailedWriteLeavesThePreviousFileAsItWas) {
  store().mAddCategory("Kept", 0)->mSetAnnotation(kSspBase, 0, "kept");
  ASSERT_EQ(store().mSave(), 0);
  const std::string saved = read_file_text(file());
  const std::string savedDump = dump(*reload());
  // Once with only entries changed, once after a category was added (the
  // old file went into "backup" before the write failed).
  for (bool addCategory : {false, true}) {
    SCOPED_TRACE(addCategory ? "category added" : "entries changed");
    store().mFindCategory("Kept")->mSetAnnotation(kSspBase + 1, 1, "lost");
    if (addCategory) store().mAddCategory("New", 0);
    messages_.texts.clear();
    file_inject_replace_failures(1);
    EXPECT_EQ(store().mSave(), -1);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0].substr(0, messages_.texts[0].find('\n')), "Unable to save annotations.");
    EXPECT_EQ(read_file_text(file()), saved);
    EXPECT_EQ(dump(*reload()), savedDump);
    EXPECT_TRUE(store().mIsChanged()) << "a later save tries again";
  }
  ASSERT_EQ(store().mSave(), 0);
  EXPECT_EQ(reload()->mCount(), 2);
}

// Saved within an experiment's save, the annotation file is one of its set:
// the new file (and the previous one's copy in "backup") takes its place at
// the commit, and a save that ends without one leaves the previous file.
TEST_F(AnnotationFile, WithinAFileTransactionTheNewFileTakesItsPlaceOnlyAtTheCommit) {
  store().mAddCategory("Kept", 0)->mSetAnnotation(kSspBase, 0, "kept");
  ASSERT_EQ(store().mSave(), 0);
  const std::string saved = read_file_text(file());
  const std::string record = FileTransaction::recordFor(dir_.path("liver.exp"));
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    store().mAddCategory(commit ? "Committed" : "Rolled back", 0);
    {
      std::unique_ptr<FileTransaction> tx = FileTransaction::begin(record);
      ASSERT_TRUE(tx);
      ASSERT_EQ(store().mSave(), 0);
      EXPECT_TRUE(read_file_text(file()) == saved) << "the file changed before the commit";
      if (commit) {
        EXPECT_TRUE(tx->commit());
      }
    }
    if (!commit) {
      EXPECT_TRUE(read_file_text(file()) == saved) << "the rollback left the new file";
      EXPECT_FALSE(file_exists(dir_.path("backup/liver.san").c_str())) << "the rolled back copy stayed";
      store().mRemoveCategory(store().mFindCategory("Rolled back"));
    }
  }
  EXPECT_TRUE(read_file_text(dir_.path("backup/liver.san")) == saved) << "no copy of the previous file";
  auto back = reload();
  EXPECT_TRUE(back->mFindCategory("Committed"));
  EXPECT_FALSE(back->mFindCategory("Rolled back"));
}

TEST_F(AnnotationFile, ADamagedFileIsRefusedByNameAndKeptAsideAtTheNextSave) {
  store().mAddCategory("Some", 0)->mSetAnnotation(kSspBase, 0, "text");
  ASSERT_EQ(store().mSave(), 0);
  const std::string good = read_file_text(file());
  // A stable file of another document, whose root is no category list.
  const std::string other = dir_.path("other.sqc");
  SpotQuanConfigManager configs(experiment_);
  quan_config_write_file(configs, other, false);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string(300, 'x')},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"another document", read_file_text(other)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_text(file(), c.bytes);
    messages_.texts.clear();
    auto back = reload(-1);
    EXPECT_FALSE(back->mHasCategories());
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0].rfind("Unable to load annotations.\n", 0), 0u) << messages_.texts[0];
    EXPECT_NE(messages_.texts[0].find(file()), std::string::npos) << "the file is named";
  }
  // The user goes on: the next save keeps the unreadable file aside.
  auto back = reload(-1);
  back->mAddCategory("After", 0);
  ASSERT_EQ(back->mSave(), 0);
  int count = 0;
  char** names = dir_list_ext(dir_.path("backup").c_str(), "unreadable", &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(read_file_text(dir_.path("backup/") + names[0]), cases[2].bytes);
  str_array_free(names, nullptr, count);
  EXPECT_EQ(reload()->mCount(), 1);
}

TEST_F(AnnotationFile, NamesOfFilesAndCategoriesNameNoOtherFile) {
  EXPECT_TRUE(annot_is_annotation_file("a.san"));
  EXPECT_FALSE(annot_is_annotation_file("a.SAN"));
  EXPECT_FALSE(annot_is_annotation_file(".san"));
  // A category named like a path is kept in the file, and deleting it
  // touches no file outside the data directory.
  write_file_text(dir_.path("x.ant"), "12:1;outside|");
  const std::string inside = dir_.path("sub");
  dir_make(inside.c_str());
  experiment_->m_dataDirectory = inside;
  CSpotAnnotCategory* c = store().mAddCategory("../x", 0);
  c->mSetAnnotation(kSspBase, 0, "a");
  ASSERT_EQ(store().mSave(), 0);
  auto back = std::make_unique<CSpotAnnotStore>(experiment_);
  ASSERT_EQ(back->mLoad(inside), 0);
  ASSERT_NE(back->mFindCategory("../x"), nullptr);
  back->mDeleteCategoryAndFile(back->mFindCategory("../x"));
  EXPECT_TRUE(file_exists(dir_.path("x.ant").c_str()));
}

// ---- old-format files ----

struct OldRecord {
  const char* content;
  std::string entries;  // key index [text] per entry
  const char* description;
};

TEST_F(AnnotationFile, OldRecordsGiveEntriesByTheirSeparators) {
  const OldRecord cases[] = {
      {"12:3;Big spot|", "12 3 [Big spot]\n", ""},
      {"12;Big spot|", "", ""},
      {"12:Big spot|", "12 -1 [Big spot]\n", ""},
      {"Nam = ignored|Des = A description|\r\n  5:1;five||7:2;seven|", "5 1 [five]\n7 2 [seven]\n", "A description"},
      {"9999999999:1;too big|4:2;kept|", "4 2 [kept]\n", ""},
      // Separators count only within the first 11 characters.
      {"3:123456789;late|", "3 -1 [123456789;late]\n", ""},
      {"0:1;no key|-3:1;negative|", "", ""},
  };
  for (const OldRecord& c : cases) {
    SCOPED_TRACE(c.content);
    CSpotAnnotCategory category(&store(), "old", 0);
    annot_parse_old_content(&category, c.content);
    std::string got;
    for (int i = 0; i < category.mCount(); ++i) {
      const CSpotAnnotation* e = category.mEntryAt(i);
      got += std::to_string(e->m_key) + " " + std::to_string(e->m_spotnum) + " [" + e->mGetText() + "]\n";
    }
    EXPECT_EQ(got, c.entries);
    EXPECT_STREQ(category.m_text.desc, c.description);
  }
}

TEST_F(AnnotationFile, WithoutAnAnnotationFileTheOldFilesAreRead) {
  write_file_text(dir_.path("b.ant"), "Des = second|3:2;b entry|");
  write_file_text(dir_.path("a.ant"), "1:0;a entry|");
  write_file_text(dir_.path("pI 4.5.ant"), "2:1;acidic|");
  write_file_text(dir_.path("x.ant"), "no separator at all");
  messages_.texts.clear();
  ASSERT_EQ(experiment_->mLoadAnnotations(), 0);
  CSpotAnnotStore& s = store();
  EXPECT_EQ(s.mCategoryNames(), (std::vector<std::string>{"a", "b", "pI 4.5", "x"}));
  EXPECT_STREQ(s.mFindCategory("b")->m_text.desc, "second");
  EXPECT_EQ(s.mFindCategory("pI 4.5")->mCount(), 1);
  EXPECT_EQ(s.mFindCategory("x")->mCount(), 0);
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], "Unable to read annotation file.\nIncorrect format '" + dir_.path("x.ant") + "'");
  EXPECT_FALSE(s.mIsChanged()) << "old files are written only at a change or a forced save";
  // The entries follow their spots: keys come from the indexes.
  EXPECT_NE(s.mFindCategory("a")->mFindAnnotation(kSspBase + 0), nullptr);

  ASSERT_EQ(s.mSave(), 0);
  EXPECT_TRUE(file_exists(file().c_str()));
  EXPECT_TRUE(file_exists(dir_.path("a.ant").c_str()));
  EXPECT_EQ(reload()->mCount(), 4);
  EXPECT_EQ(s.mLoadOldCategory(dir_.root(), "A"), 0);
  EXPECT_EQ(messages_.texts.back(), "Category A already loaded");
  EXPECT_EQ(s.mCount(), 4);
}

TEST_F(AnnotationFile, TheExperimentSavesItsAnnotationsWithItsCompanions) {
  store().mAddCategory("protname", 0)->mSetAnnotation(kSspBase + 2, 2, "actin");
  experiment_->mSaveSubDocuments(false);
  ASSERT_TRUE(file_exists(file().c_str()));
  ASSERT_EQ(experiment_->mLoadAnnotations(), 0);
  EXPECT_EQ(store().mGetProteinNameText(kSspBase + 2), "actin");
  EXPECT_EQ(store().mGetProteinNameText(kSspBase + 3), "unknown");
  EXPECT_TRUE(experiment_->mHasAnnotationFor(kSspBase + 2));
}

}  // namespace
