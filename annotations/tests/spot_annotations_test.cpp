// The annotation store: names and descriptions cut to their fields, names
// found without regard to case, and the standard categories added once
// however long their lines' names are.
#include "annotations/spot_annotations.h"

#include <gtest/gtest.h>

#include <string>

#include "annotations/tests/annotation_fixture.h"
#include "testing/file_text.h"

namespace {

class SpotAnnotations : public AnnotationTest {};

TEST_F(SpotAnnotations, NamesAreCutToTheirFieldsAndFoundWithoutRegardToCase) {
  const std::string longName(40, 'n'), longDescription(120, 'd');
  CSpotAnnotCategory* c = store().mAddCategory(longName.c_str(), longDescription.c_str(), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c->m_text.name), longName.substr(0, 24));
  EXPECT_EQ(std::string(c->m_text.desc), longDescription.substr(0, 80));
  store().mAddCategory("Protein", 0);
  EXPECT_EQ(store().mFindCategory("PROTEIN"), store().mFindCategory("protein"));
  EXPECT_NE(store().mFindCategory("Protein"), nullptr);
  EXPECT_EQ(store().mFindCategory("Prot"), nullptr);
}

TEST_F(SpotAnnotations, StandardCategoriesAreAddedOnceEvenWithLongNames) {
  const std::string fixed = dir_.mkdir("fixed.prm");
  const InstallPaths saved = install_paths();
  install_paths().fixed_prm_dir = fixed;
  // A name of 30 characters: the category keeps 24 of them.
  write_file_text(fixed + "/annotcat.txt",
                  "Protein name/The protein's name\n"
                  "A category of thirty chars/Long\n"
                  "x\n");
  store().mAddStandardCategories(nullptr);
  const int once = store().mCount();
  EXPECT_EQ(once, 2);
  EXPECT_TRUE(store().mHasStandardCategories());
  store().mAddStandardCategories(nullptr);
  EXPECT_EQ(store().mCount(), once) << "a second run adds nothing";
  ASSERT_NE(store().mFindCategory("A category of thirty cha"), nullptr);
  EXPECT_STREQ(store().mFindCategory("Protein name")->m_text.desc, "The protein's name");
  install_paths() = saved;
}

}  // namespace
