// The link templates: the file's bytes (header, the "new" marker, older
// lines read into the new form, a last token without an end), "{0}" URLs,
// an entry's text encoded into the URL, the anchor as Python's html.parser
// reads it, and a folder the user may not write.
#include "annotations/link_templates.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "annotations/tests/annotation_fixture.h"
#include "foundation/file_utils.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"

namespace {

class LinkTemplates : public AnnotationTest {
 protected:
  std::string file() const { return links_.path(kLinkFileName); }
  AnnotLinkTemplateStore& templates() {
    AnnotLinkTemplateStore* s = annot_link_templates();
    EXPECT_NE(s, nullptr);
    return *s;
  }
  static constexpr const char* kHeader =
      "# GELVARA Link Template File\n"
      "# \"catname\"\t\"linkname\"\t\"linkurl\"\t\"arg_prefix\"\t\"arg_postfix\"\t\"hidearg\"\n";
};

TEST_F(LinkTemplates, TheFirstUseWritesTheHeaderAndAStoredTemplateIsOneLine) {
  templates();
  EXPECT_EQ(read_file_text(file()), kHeader);
  AnnotLinkTemplate t("Protein");
  std::strcpy(t.linkname, "Protein DB");
  t.mSetUrl("http://db.example/find?key={0}");
  ASSERT_TRUE(t.mStore());
  EXPECT_EQ(read_file_text(file()), std::string(kHeader) +
                                        "\"Protein\"\t\"Protein DB\"\t\"http://db.example/find?key=%s\"\t\"\"\t\"\"\t"
                                        "\"hide\"\t\"new\"\n");
  // Read back by a new store, the template is the same.
  annot_link_templates_reset();
  const AnnotLinkTemplate* back = templates().mFind("Protein");
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->linkurl, "http://db.example/find?key=%s");
  EXPECT_EQ(templates().mFind("protein"), nullptr) << "names are matched byte for byte";
}

TEST_F(LinkTemplates, OlderLinesAreReadIntoTheNewForm) {
  write_file_text(file(), std::string(kHeader) +
                              "# a comment\n"
                              "ab\n"
                              "\"Old\"\t\"Old DB\"\t\"http://old.example/q\"\t\"?id=P:\"\t\"&x=1\"\t\"\"\n"
                              "'Quoted name'  Short  http://s.example/%s  ''  ''  hide  new\n"
                              "\"Cut\"\t\"name\"\t\"http://cut.example/%s\"\t\"\"\t\"\"\t\"hide\"\tnew");
  AnnotLinkTemplateStore& s = templates();
  // Comments and lines under 3 characters are skipped; "ab" and its line
  // feed are 3 and give an empty template.
  ASSERT_EQ(s.m_templates.size(), 4u);
  EXPECT_STREQ(s.m_templates[0].catname, "");
  const AnnotLinkTemplate* old = s.mFind("Old");
  ASSERT_NE(old, nullptr);
  EXPECT_STREQ(old->linkurl, "http://old.example/q?id=P:%s&x=1");
  EXPECT_STREQ(old->arg_prefix, "");
  EXPECT_STREQ(old->arg_postfix, "");
  ASSERT_NE(s.mFind("Quoted name"), nullptr);
  EXPECT_STREQ(s.mFind("Quoted name")->linkurl, "http://s.example/%s");
  // The last line's last token has nothing after it and is not taken: no
  // "new" marker, so it is an older line.
  const AnnotLinkTemplate* cut = s.mFind("Cut");
  ASSERT_NE(cut, nullptr);
  EXPECT_STREQ(cut->linkurl, "http://cut.example/%s%s");
  // Written again, the older line is in the new form.
  s.mSetTemplate(*s.mFind("Quoted name"));
  ASSERT_TRUE(s.mWriteFile(file()));
  EXPECT_NE(read_file_text(file()).find(
                "\"Old\"\t\"Old DB\"\t\"http://old.example/q?id=P:%s&x=1\"\t\"\"\t\"\"\t\"hide\"\t\"new\"\n"),
            std::string::npos);
}

TEST_F(LinkTemplates, TheEntryIsEncodedAndTheAnchorIsOneAttribute) {
  AnnotLinkTemplate t;
  std::strcpy(t.linkname, "DB <\"main\">");
  t.mSetUrl("http://db.example/find?key=%s&lang=en");
  // The bracketed remark of a downloaded entry is not part of the key.
  const char* entry = "a&b\"<x> y [from the service]";
  EXPECT_EQ(t.mBuildUrl(entry), "http://db.example/find?key=a%26b%22%3Cx%3E%20y&lang=en");
  const std::string anchor = t.mBuildAnchor(entry);
  std::string parsed, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("annotations/tests/anchor_parse.py"), "anchor", anchor, &parsed, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  EXPECT_EQ(parsed, "tag a\nattr href=http://db.example/find?key=a%26b%22%3Cx%3E%20y&lang=en\ntext DB <\"main\">\n")
      << anchor;
  // A URL without "%s" opens as it stands.
  t.mSetUrl("http://db.example/");
  EXPECT_EQ(t.mBuildUrl(entry), "http://db.example/");
}

TEST_F(LinkTemplates, AFolderThatCannotBeWrittenIsLeftAloneUntilAStore) {
  // A folder below a plain file can be made by no one.
  const std::string blocker = dir_.path("not a folder");
  write_file_text(blocker, "x");
  install_paths().install_prm_dir = blocker + "/install.prm";
  messages_.texts.clear();
  templates();
  EXPECT_TRUE(messages_.texts.empty()) << "the first use says nothing";
  AnnotLinkTemplate t("Protein");
  t.mSetUrl("http://db.example/%s");
  EXPECT_FALSE(t.mStore());
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], std::string(kLinkSaveFailed) + "\n" + blocker + "/install.prm/" + kLinkFileName);
  EXPECT_EQ(read_file_text(blocker), "x");
}

TEST_F(LinkTemplates, AFailedWriteKeepsThePreviousFile) {
  AnnotLinkTemplate t("Protein");
  t.mSetUrl("http://db.example/%s");
  ASSERT_TRUE(t.mStore());
  const std::string before = read_file_text(file());
  file_inject_replace_failures(1);
  t.mSetUrl("http://other.example/%s");
  EXPECT_FALSE(t.mStore());
  file_inject_replace_failures(0);
  EXPECT_EQ(read_file_text(file()), before);
}

}  // namespace
