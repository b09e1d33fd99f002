/*
 * Builds element trees in memory, writes them as text, reads text back and compares the results,
 * often byte for byte. A tree goes out through mWrite or mWriteText and comes back through
 * mParseText or mReadFile into another XMLDocument. Texts in the tree are Windows-1252 while
 * written files are UTF-8, so a literal with high bytes depends on which side it stands for. Some
 * written files also go to xmllint as an independent judge, and that verdict comes last in a test
 * because a missing tool ends the test as skipped.
 */
#include "foundation/xml_document.h"
#include "foundation/xml_reader.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/exchange_log.h"
#include "foundation/text_encoding.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {

// Writes one element with its subtree. There is no XML declaration in the result, which keeps the
// expected strings short.
std::string written(const XMLDocNode& e, int lineEnd = XML_EOL_LF, bool escape = true) {
  std::ostringstream out;
  e.mWrite(out, lineEnd, escape);
  return out.str();
}

// Runs xmllint --noout on a file; -1 when the tool is missing.
int xmllint(const std::string& path) {
  if (access("/usr/bin/xmllint", X_OK) != 0) return -1;
  std::string cmd = "/usr/bin/xmllint --noout '" + path + "' 2>/dev/null";
  int rc = std::system(cmd.c_str());
  // system() returns a wait status, not the exit code, so it must be unpacked. An abnormal end
  // gives 255, which counts as a failed check and stays distinct from -1 for a missing tool.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 255;
}

}  // namespace

TEST(XmlTree, QueriesIgnoreCaseAndPreferDirectChildren) {
  XMLDocNode root("Root");
  XMLDocNode* a = root.mAddElement("Alpha");
  XMLDocNode* deep = a->mAddElement("Beta");
  deep->mSetText("deep");
  XMLDocNode* b = root.mAddElement("beta");
  b->mSetText("direct");
  a->mAddElement("Gamma")->mSetText("g");

  EXPECT_EQ(root.mFindChild("ALPHA"), a);
  EXPECT_EQ(root.mFindPath("alpha/GAMMA")->text, "g");
  // An empty step in a path matches nothing, so a trailing or doubled slash gives null and is not
  // skipped over.
  EXPECT_EQ(root.mFindPath("alpha/"), nullptr);
  EXPECT_EQ(root.mFindPath("alpha//gamma"), nullptr);
  EXPECT_EQ(root.mFindPath("alpha/delta"), nullptr);
  // The grandchild comes first in document order, yet the child wins.
  EXPECT_EQ(root.mFindDescendant("BETA", false), b);
  // The second argument decides whether the element the search starts from may itself be the
  // match.
  EXPECT_EQ(a->mFindDescendant("alpha", true), a);
  EXPECT_EQ(a->mFindDescendant("alpha", false), nullptr);
  // "gamma" is a grandchild of root, so the text lookup also goes below the direct children. A
  // missing name gives an empty text or 0, which looks the same as an element that holds just
  // that.
  EXPECT_EQ(root.mGetChildText("gamma"), "g");
  EXPECT_EQ(root.mGetChildText("missing"), "");
  EXPECT_EQ(root.mGetChildTextInt("missing"), 0);

  std::vector<XMLDocNode*> found;
  a->mAddElement("BETA");
  // Collects direct children only: "Beta" and "BETA" under a count, the "beta" under root does
  // not.
  a->mFindChildren("beta", &found);
  EXPECT_EQ(found.size(), 2u);
}

TEST(XmlTree, AttributesAppendAndConvert) {
  XMLDocNode e("e");
  // Setting an attribute appends and does not replace. "n" and "N" both stay in the list and both
  // are written, while a lookup ignores case and stops at the first.
  e.mSetAttribute("n", 42);
  e.mSetAttribute("N", 7);
  e.mSetAttribute("x", 2.5);
  e.mSetAttribute("hex", 255, "%04X");
  e.mSetAttribute("flag", true);
  e.mSetAttribute("off", false);
  EXPECT_EQ(e.mGetAttributeInt("n"), 42);  // the first of two stays visible
  EXPECT_EQ(e.mGetAttribute("x"), "2.500000");
  EXPECT_DOUBLE_EQ(e.mGetAttributeDouble("X"), 2.5);
  EXPECT_EQ(e.mGetAttribute("hex"), "00FF");
  EXPECT_TRUE(e.mGetAttributeBool("flag"));
  EXPECT_FALSE(e.mGetAttributeBool("off"));
  EXPECT_FALSE(e.mHasAttribute("none"));
  EXPECT_EQ(e.mGetAttribute("none"), "");
  EXPECT_EQ(written(e), "<e n=\"42\" N=\"7\" x=\"2.500000\" hex=\"00FF\" flag=\"yes\" off=\"no\"/>\n");

  // Numbers are not judged by being nonzero: "1" is true but "2" is false, as is an empty text.
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"yes", true}, {"True", true}, {"t", true}, {"Y", true}, {"1", true},  {"no", false},
               {"false", false}, {"0", false}, {"", false}, {"2", false}, {"\xD9", true}};
  for (const Case& c : cases) EXPECT_EQ(xml_bool(c.text), c.value) << c.text;
}

TEST(XmlTree, DatesAndNumbers) {
  XMLDocNode e("e");
  e.mSetTextNumber(1.0 / 3.0);
  EXPECT_EQ(e.text, "0.333333");
  // One day plus 3661 seconds, which is 1 hour, 1 minute and 1 second, so the text is the second
  // of January at 01:01:01.
  e.mSetTextDate(86400 + 3661);
  EXPECT_EQ(e.text, "1970-01-02 T01:01:01Z");
  e.mSetAttributeDate("when", 1000000000u);
  EXPECT_EQ(e.mGetAttribute("when"), "2001-09-09 T01:46:40Z");
  // The second argument selects what is returned: 0x04 gives the whole stored text here, 0x40 the
  // date alone. A missing attribute gives "unknown" and not an empty text.
  EXPECT_EQ(e.mGetAttributeDate("when", 0x04), "2001-09-09 T01:46:40Z");
  EXPECT_EQ(e.mGetAttributeDate("when", 0x40), "2001-09-09");
  EXPECT_EQ(e.mGetAttributeDate("missing", 0x40), "unknown");
  // The interchange form has no space before the "T".
  struct Case {
    uint32_t seconds;
    const char* text;
  };
  // Zero seconds stands for no date and gives "unknown", so the first second of 1970 cannot be
  // written in this form.
  for (const Case& c : {Case{86400 + 3661, "1970-01-02T01:01:01Z"}, Case{1700000100u, "2023-11-14T22:15:00Z"},
                        Case{2145916799u, "2037-12-31T23:59:59Z"}, Case{0, "unknown"}}) {
    e.mSetTextIsoDate(c.seconds);
    EXPECT_EQ(e.text, c.text) << c.seconds;
  }
}

TEST(XmlTree, EditsReuseAndRemove) {
  XMLDocNode root("r");
  XMLDocNode* first = root.mAddElement("a");
  // With true, a child of that name is reused whatever its case; with false, another one is added
  // even though the name exists.
  EXPECT_EQ(root.mAddElement("A", true), first);
  EXPECT_NE(root.mAddElement("a", false), first);
  // Reusing a text element needs an equal text as well. The name may differ in case but the text
  // may not, so "One" makes a new element beside "one".
  XMLDocNode* t = root.mAddTextElement("t", "one", true);
  EXPECT_EQ(root.mAddTextElement("T", "one", true), t);
  EXPECT_NE(root.mAddTextElement("t", "One", true), t);
  EXPECT_EQ(root.mChildCount(), 4u);
  XMLDocNode stranger("s");
  // Removal goes by the node itself, not by its name. The stranger lives on the stack and is no
  // child of root, so the call must leave both alone.
  root.mRemoveChild(&stranger);
  EXPECT_EQ(root.mChildCount(), 4u);
  // The pointer first must not be used after this. The remaining children keep their parent link,
  // which the check on t confirms.
  root.mRemoveChild(first);
  EXPECT_EQ(root.mChildCount(), 3u);
  EXPECT_EQ(t->parent, &root);
  // Enough children to make the child list grow repeatedly: 3 are left from above, and 25 more
  // make 28.
  for (int i = 0; i < 25; ++i) root.mAddElement("many");
  EXPECT_EQ(root.mChildCount(), 28u);
}

TEST(XmlTree, CopiesAreDeepAndDropTheComment) {
  XMLDocNode root("r");
  root.comment = "only here";
  root.mSetAttribute("k", "v");
  // Raw text is written without escaping. The copy has to carry that flag along, or its markup
  // would come out as &lt;b&gt;.
  root.mAddElement("c")->mSetTextRaw("<b>bold</b>");
  XMLDocNode copy(root);
  EXPECT_TRUE(copy.comment.empty());
  ASSERT_EQ(copy.mChildCount(), 1u);
  EXPECT_NE(copy.mChild(0), root.mChild(0));
  EXPECT_EQ(copy.mChild(0)->parent, &copy);
  EXPECT_FALSE(copy.mChild(0)->escapeText);
  EXPECT_EQ(written(copy), "<r k=\"v\">\n<c><b>bold</b></c>\n</r>\n");

  // Comments added to a document are kept apart from the comment field of an element, so copying a
  // document keeps them together with its doctype.
  XMLDocument doc;
  doc.mAddComment("made by a test");
  doc.mSetDoctype("project.dtd");
  doc.mAddCopy(root);
  XMLDocument again(doc);
  EXPECT_EQ(again.tag, "document_root");
  EXPECT_EQ(again.mGetComment(0), "made by a test");
  EXPECT_EQ(again.mGetDoctype(), "project.dtd");
  EXPECT_EQ(again.mWriteText(3, 1, true), doc.mWriteText(3, 1, true));
}

TEST(XmlWrite, LayoutOfElementsByteForByte) {
  XMLDocNode root("list");
  root.mAddElement("empty");
  root.mAddElement("item")->mSetText("text");
  // An element's comment is written after the element, on its own line.
  root.mChild(1)->comment = "note";
  EXPECT_EQ(written(root), "<list>\n<empty/>\n<item>text</item>\n<!-- note -->\n</list>\n");
  EXPECT_EQ(written(root, XML_EOL_CRLF), "<list>\r\n<empty/>\r\n<item>text</item>\r\n<!-- note -->\r\n</list>\r\n");
  EXPECT_EQ(written(root, 0), "<list><empty/><item>text</item><!-- note --></list>");

  XMLDocument doc;
  // mAddCopy copies the element without its comment, which is why "note" is absent from the
  // document texts below. The document's own comment comes before the root even though it was
  // added later.
  doc.mAddCopy(root);
  doc.mAddComment("c1");
  EXPECT_EQ(doc.mWriteText(3, 1, true),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<!-- c1 -->\n"
            "<list>\n<empty/>\n<item>text</item>\n</list>\n");
  EXPECT_EQ(doc.mWriteText(1, 0, true),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c1 --><list><empty/><item>text</item></list>");
  EXPECT_EQ(doc.mWriteText(0, 0, true).substr(0, 4), "<!--");
  // With a doctype the declaration loses standalone="yes" although the same form 3 is asked for.
  // The doctype names a DTD outside the file, and the order is then declaration, comments,
  // doctype, root.
  doc.mSetDoctype("x.dtd");
  EXPECT_EQ(doc.mWriteText(3, 1, true),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c1 -->\n<!DOCTYPE PROJECT SYSTEM \"x.dtd\">\n"
            "<list>\n<empty/>\n<item>text</item>\n</list>\n");
}

TEST(XmlWrite, Escaping) {
  // A ">" in a text without "<" stays as it is, since XML allows it there; next to a "<" both are
  // escaped.
  EXPECT_EQ(xml_escape("a > b"), "a > b");
  EXPECT_EQ(xml_escape("a<b>c"), "a&lt;b&gt;c");
  EXPECT_EQ(xml_escape("R&D"), "R&amp;D");
  // Unescaping is a single pass: "&amp;lt;" becomes "&lt;" and is not turned into "<" afterwards.
  // Here &quot; is left alone, and a bare "&" passes through.
  EXPECT_EQ(xml_unescape("&amp;lt; &quot; &"), "&lt; &quot; &");
  EXPECT_EQ(xml_unescape("&lt;&gt;&amp;"), "<>&");

  XMLDocNode e("e");
  e.mSetAttribute("q", "say \"hi\" & <go>");
  // XML forbids "]]>" in character data, so this ">" has to be escaped even though the text has no
  // "<".
  e.mSetText("x]]>y");
  EXPECT_EQ(written(e), "<e q=\"say &quot;hi&quot; &amp; &lt;go&gt;\">x]]&gt;y</e>\n");
  // Without escaping the values go out as they are, and the result is no longer well-formed XML.
  EXPECT_EQ(written(e, 1, false), "<e q=\"say \"hi\" & <go>\">x]]>y</e>\n");
}

// Every special character a text or attribute may hold survives a write and a
// read, and the file is well-formed for an independent parser.
TEST(XmlWrite, RoundTripOfSpecialCharactersAndXmllint) {
  // Tabs and line breaks are the hard cases. An XML parser turns them into spaces in an attribute
  // and turns "\r\n" into "\n" in a text, unless they are written as character references.
  const std::string nasty[] = {"&lt;", "a&b", "<tag>", "\"quoted\" 'single'", ">", "]]>",
                               "tab\there", "line\nfeed", "cr\r\nlf", "  padded  ", "caf\xC3\xA9",
                               "&amp;amp;", "&#65;"};
  XMLDocument doc;
  XMLDocNode* root = doc.mAddElement("Cases");
  for (const std::string& s : nasty) {
    XMLDocNode* c = root->mAddElement("case");
    c->mSetAttribute("v", s);
    // A text of white space alone is read back as empty, so such an entry would be tried as an
    // attribute only.
    if (s.find_first_not_of(" \t\r\n") != std::string::npos) c->mSetText(s);
  }
  TempDir dir("xml");
  std::string path = dir.path("round.xml");
  {
    // The inner block closes the stream, so the file is complete on disk before it is read.
    std::ofstream f(path, std::ios::binary);
    doc.mWrite(f, 3, 1, true);
  }
  XMLDocument back;
  std::string error;
  EXPECT_TRUE(back.mReadFile(path, &error)) << error;
  ASSERT_NE(back.mFindChild("cases"), nullptr);
  XMLDocNode* r = back.mFindChild("cases");
  ASSERT_EQ(r->mChildCount(), std::size(nasty));
  for (std::size_t i = 0; i < std::size(nasty); ++i) {
    EXPECT_EQ(r->mChild(i)->mGetAttribute("v"), nasty[i]) << i;
    if (!root->mChild(i)->text.empty()) {
      EXPECT_EQ(r->mChild(i)->text, nasty[i]) << i;
    }
  }
  EXPECT_EQ(back.mWriteText(3, 1, true), doc.mWriteText(3, 1, true));
  int lint = xmllint(path);
  // GTEST_SKIP leaves the test at once, so the round trip above is checked even where the tool is
  // missing.
  if (lint < 0) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  EXPECT_EQ(lint, 0);
}

TEST(XmlRead, TextsWhiteSpaceAndOrder) {
  XMLDocument doc;
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!-- dropped -->\n<root b=\"2\" a=\"1\">\n  <blank>  \n </blank>\n"
      "  <mixed> before <child/> after </mixed>\n  <amp>a &amp; b &lt;c&gt;</amp>\n</root>\n";
  EXPECT_TRUE(doc.mParseText(xml));
  XMLDocNode* root = doc.mFindChild("root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->parent, &doc);
  EXPECT_EQ(root->mAttribute(0).name, "b");
  EXPECT_EQ(root->mAttribute(1).name, "a");
  // The line breaks and indentation between child elements do not become text of the parent.
  EXPECT_EQ(root->text, "");
  EXPECT_EQ(root->mFindChild("blank")->text, "");
  // The pieces on both sides of the child are joined into one text: " before " and " after " give
  // two spaces in the middle. The child's place within the text is not kept.
  EXPECT_EQ(root->mFindChild("mixed")->text, " before  after ");
  EXPECT_EQ(root->mFindChild("amp")->text, "a & b <c>");
  EXPECT_EQ(doc.mCommentCount(), 0u);

  // Fed in small pieces the tree is the same.
  XMLDocument pieces;
  TempDir dir("xml");
  std::string path = dir.path("pieces.xml");
  { std::ofstream(path, std::ios::binary) << xml; }
  EXPECT_TRUE(pieces.mReadFile(path));
  EXPECT_EQ(pieces.mWriteText(3, 1, true), doc.mWriteText(3, 1, true));
}

TEST(XmlRead, DamagedTextKeepsWhatWasReadAndSaysWhere) {
  struct Case {
    const char* xml;
    long line, column;
    int elements;  // top-level children of the element kept
  } cases[] = {
      {"<a>\n<b x=\"1\">t</b>\n<c>\n</a>", 4, 3, 2},
      {"<a x=\"1\" x=\"2\"><b/></a>", 1, 10, 0},
      {"<a>\n  <b>&bogus;</b></a>", 2, 6, 1},
      {"<a><b>", 1, 7, 1},
  };
  for (const Case& c : cases) {
    XMLDocument doc;
    std::string error;
    EXPECT_FALSE(doc.mParseText(c.xml, &error)) << c.xml;
    char where[64];
    std::snprintf(where, sizeof where, "at line %ld, column %ld", c.line, c.column);
    EXPECT_NE(error.find(where), std::string::npos) << c.xml << " -> " << error;
    XMLDocNode* a = doc.mFindChild("a");
    if (c.elements == 0) {
      // When the start tag itself is damaged, either no element or an empty one is accepted.
      EXPECT_TRUE(a == nullptr || a->mChildCount() == 0) << c.xml;
    } else {
      ASSERT_NE(a, nullptr) << c.xml;
      EXPECT_EQ(static_cast<int>(a->mChildCount()), c.elements) << c.xml;
    }
  }
  XMLDocument doc;
  // The error text is optional. What came before the damage keeps its attributes and texts.
  doc.mParseText(std::string("<a>\n<b x=\"1\">t</b>\n<c>\n</a>"));
  EXPECT_EQ(doc.mFindPath("a/b")->text, "t");
  EXPECT_EQ(doc.mFindPath("a/b")->mGetAttribute("x"), "1");
}

TEST(XmlRead, MissingFileIsNamed) {
  XMLDocument doc;
  // A file that cannot be opened throws, unlike a malformed one, for which mReadFile returns false
  // and fills the error text.
  try {
    doc.mReadFile("/nonexistent/dir/options.xml");
    FAIL() << "no exception";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unable open file '/nonexistent/dir/options.xml'\n");
  }
}

TEST(XmlEncoding, ProgramTextsTravelAsUtf8) {
  // Windows-1252 leaves the bytes 81, 8D, 8F, 90 and 9D without a character. They travel as the
  // code points of the same number, so that no byte is lost on the way there and back.
  struct Case {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"plain", "plain"},
      {"M\xFC" "ller", "M\xC3\xBC" "ller"},
      {"\x80 \x9F \x85", "\xE2\x82\xAC \xC5\xB8 \xE2\x80\xA6"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\xFF\xA0", "\xC3\xBF\xC2\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp1252_to_utf8(c.cp1252), c.utf8) << c.cp1252;
    EXPECT_EQ(utf8_to_cp1252(c.utf8), c.cp1252) << c.utf8;
  }
  // One "?" stands for a whole character, not for each of its bytes: three bytes here give a
  // single "?". In malformed input each stray byte gives its own, and the "x" after it is kept.
  EXPECT_EQ(utf8_to_cp1252("\xE4\xB8\xAD!"), "?!");        // no byte for it
  EXPECT_EQ(utf8_to_cp1252("a\xC3"), "a?");                // cut short
  EXPECT_EQ(utf8_to_cp1252("\xFF\xC3x"), "??x");           // no UTF-8
  EXPECT_EQ(utf8_to_cp1252("\xF0\x9F\x98\x80"), "?");      // outside the plane
  // All byte values except zero, in one text, must come back unchanged.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(all)), all);
}

TEST(XmlEncoding, FilesAreUtf8AndReadBackAsProgramTexts) {
  XMLDocument doc;
  XMLDocNode* e = doc.mAddElement("Probe");
  // The literal is split because "e" is a hex digit and would otherwise be taken into the escape
  // before it.
  e->mSetAttribute("Name", "Gr\xFC\xDF" "e \x80");
  // XML 1.0 cannot hold the character 0x01, so it is written as "?" and comes back as "?", the one
  // thing that differs after reading.
  e->mSetText("M\xFC" "ller\x01");
  TempDir dir("xml");
  std::string path = dir.path("latin.xml");
  {
    std::ofstream f(path, std::ios::binary);
    doc.mWrite(f, 3, 1, true);
  }
  std::string bytes = read_file_text(path);
  EXPECT_NE(bytes.find("Name=\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(">M\xC3\xBCller?</Probe>"), std::string::npos) << bytes;
  XMLDocument back;
  std::string error;
  EXPECT_TRUE(back.mReadFile(path, &error)) << error;
  EXPECT_EQ(back.mFindChild("probe")->mGetAttribute("name"), "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(back.mFindChild("probe")->text, "M\xFC" "ller?");
  // The verdict is taken here but judged at the end, so that a missing tool does not cut off the
  // next check.
  int lint = xmllint(path);

  // A document in another declared encoding arrives as the same texts.
  XMLDocument other;
  EXPECT_TRUE(other.mParseText(std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">\xFC</a>")));
  EXPECT_EQ(other.mFindChild("a")->mGetAttribute("b"), "\xE9");
  EXPECT_EQ(other.mFindChild("a")->text, "\xFC");
  if (lint < 0) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  EXPECT_EQ(lint, 0);
}

namespace {

// Elements named name nested levels deep, as text.
std::string nestedText(const std::string& name, std::size_t levels) {
  std::string open = "<" + name + ">", close = "</" + name + ">";
  std::string text;
  text.reserve(levels * (open.size() + close.size()));
  for (std::size_t i = 0; i < levels; ++i) text += open;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// Follows first children only, which is enough for a chain with one child per level. The starting
// node is not counted, so from a document the result is the number of element levels.
std::size_t depthBelow(const XMLDocNode* e) {
  std::size_t depth = 0;
  while ((e = e->mFirstChild()) != nullptr) ++depth;
  return depth;
}

}  // namespace

// A hostile or broken file may nest elements far deeper than any the program
// writes; it is refused like a malformed one, keeping what was read.
TEST(XmlRead, NestingDeeperThanTheLimitIsRefused) {
  const std::size_t limit = XMLParser::kMaxDepth;
  // The limit itself is still accepted and one more level is refused. A refused document keeps
  // exactly as many levels as the limit allows.
  struct Case {
    std::size_t levels;
    bool ok;
  } cases[] = {{limit, true}, {limit + 1, false}, {50000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    std::string text = nestedText("a", c.levels);
    XMLDocument doc;
    std::string error;
    EXPECT_EQ(doc.mParseText(text, &error), c.ok) << error;
    EXPECT_EQ(depthBelow(&doc), c.ok ? c.levels : limit);
    // Each "<a>" takes 3 characters, so the limit's worth of tags fills 3 * limit columns and the
    // next tag starts one further.
    if (!c.ok) {
      // The start tag that goes one level too deep is the place named.
      std::string where = "elements nested deeper than " + std::to_string(limit) +
                          " levels at line 1, column " + std::to_string(3 * limit + 1);
      EXPECT_NE(error.find(where), std::string::npos) << error;
    }
  }
  // A file of 350 KB, read in small pieces.
  TempDir dir("xml");
  std::string path = dir.path("deep.xml");
  { std::ofstream(path, std::ios::binary) << nestedText("e", 50000); }
  XMLDocument doc;
  std::string error;
  EXPECT_FALSE(doc.mReadFile(path, &error));
  // mReadFile puts the path in front of the message.
  EXPECT_NE(error.find(path + ": elements nested deeper than"), std::string::npos) << error;
  EXPECT_EQ(depthBelow(&doc), limit);
}

// Trees the program builds itself have no depth limit: copying, searching,
// writing, masking and freeing them must not use the call stack per level.
TEST(XmlTree, DeepTreesNeedNoCallStackPerLevel) {
  const std::size_t levels = 100000;
  XMLDocument doc;
  XMLDocNode* e = &doc;
  for (std::size_t i = 0; i < levels; ++i) e = e->mAddElement("n");
  e->mAddElement("Leaf")->mSetAttribute("password", "s3cret");

  XMLDocument copy(doc);
  XMLDocNode* leaf = copy.mFindDescendant("leaf", false);
  ASSERT_NE(leaf, nullptr);
  EXPECT_NE(leaf, doc.mFindDescendant("leaf", false));
  EXPECT_EQ(depthBelow(&copy), levels + 1);
  // Climbing from the leaf shows that parent links were rebuilt in the copy and not only the links
  // downward.
  EXPECT_EQ(leaf->parent->parent->tag, "n");

  std::string expected;
  for (std::size_t i = 0; i < levels; ++i) expected += "<n>\n";
  expected += "<Leaf password=\"s3cret\"/>\n";
  for (std::size_t i = 0; i < levels; ++i) expected += "</n>\n";
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, and each
  // is about 900 KB: 9 bytes per level times 100000.
  EXPECT_TRUE(copy.mWriteText(XML_DECL_NONE, XML_EOL_LF, true) == expected);

  // Masking changes the tree it is given. The original still has its value afterwards, so the copy
  // shares no attributes with it.
  mask_password_attributes(&copy);
  EXPECT_EQ(leaf->mGetAttribute("password"), kMaskedSecret);
  EXPECT_EQ(doc.mFindDescendant("leaf", true)->mGetAttribute("password"), "s3cret");
  // This removes the whole chain below the document, so leaf must not be used from here on.
  copy.mRemoveChild(copy.mFirstChild());
  EXPECT_EQ(copy.mChildCount(), 0u);
}

// The search looks at an element's direct children before it goes into the
// first child's subtree, and finishes that subtree before the next child's.
TEST(XmlTree, DescendantSearchOrder) {
  XMLDocNode root("r");
  XMLDocNode* a = root.mAddElement("a");
  // This x is three levels below root and the one under b only two. A search level by level would
  // find the other one first, so the pair tells the two orders apart.
  XMLDocNode* deepX = a->mAddElement("y")->mAddElement("x");
  XMLDocNode* b = root.mAddElement("b");
  XMLDocNode* shallowX = b->mAddElement("x");
  EXPECT_EQ(root.mFindDescendant("X", false), deepX);
  EXPECT_EQ(b->mFindDescendant("x", false), shallowX);
  EXPECT_EQ(root.mFindDescendant("r", true), &root);
  EXPECT_EQ(root.mFindDescendant("r", false), nullptr);
  EXPECT_EQ(root.mFindDescendant("b", false), b);
  EXPECT_EQ(root.mFindDescendant("zzz", true), nullptr);
}

// Names from a read document or from the program that XML cannot carry are
// made into names it can, and every file written is well-formed.
TEST(XmlWrite, NamesCommentsAndDoctypeAlwaysGiveWellFormedXml) {
  // An element name outside Windows-1252: the tree cannot hold its character.
  XMLDocument read;
  // The two bytes are one character that Windows-1252 lacks. It ends up as a single "_" in the
  // name, and the original character cannot be recovered.
  EXPECT_TRUE(read.mParseText(std::string("<\xC6\x9E a\xC6\x9E=\"1\"/>")));
  ASSERT_NE(read.mFirstChild(), nullptr);
  EXPECT_EQ(read.mFirstChild()->tag, "_");
  EXPECT_EQ(read.mWriteText(XML_DECL_NONE, XML_EOL_NONE, true), "<_ a_=\"1\"/>");

  // Two repairs apply. A character that no name may hold is replaced, so "two words" becomes
  // "two_words"; one that is allowed but not in first place gets a "_" before it, so "1st" becomes
  // "_1st". An empty name becomes "_".
  struct Case {
    std::string name;     // Windows-1252, as the program holds it
    const char* written;  // UTF-8
  } cases[] = {
      {"Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e"},  // kept as existing files have them
      {"\x8C" "uvre\x9F", "\xC5\x92" "uvre\xC5\xB8"},
      {"x\xB7y", "x\xC2\xB7y"},
      {"soap:Body", "soap:Body"},
      {"two words", "two_words"},
      {"a<b>", "a_b_"},
      {"1st", "_1st"},
      {"-x", "_-x"},
      {"\xB7x", "_\xC2\xB7x"},
      {"", "_"},
      {"\x80uro", "_uro"},  // letters for one parser, not for another
      {"\xB5m", "_m"},
      {"\x88" "a\x98", "_a_"},
      {std::string("a\0b", 3), "a_b"},
      {"?", "_"},
  };
  XMLDocument doc;
  // XML forbids "--" inside a comment, a "-" at its end and control characters. Reading drops
  // comments, so it is xmllint that shows whether these were written properly.
  doc.mAddComment("made -- by \x01 a test-");
  doc.mSetDoctype("say \"x\".dtd");
  XMLDocNode* root = doc.mAddElement("Names");
  root->comment = "bad\x02 comment";
  for (const Case& c : cases) {
    XMLDocNode* e = root->mAddElement(c.name);
    e->mSetAttribute(c.name, "v");
    EXPECT_EQ(written(*e, XML_EOL_NONE), "<" + std::string(c.written) + " " + c.written + "=\"v\"/>")
        << c.written;
  }
  // Attributes that end up with one name are written once, with the value
  // that lookups see.
  XMLDocNode* dup = root->mAddElement("dup");
  dup->mSetAttribute("k", "first");
  dup->mSetAttribute("k", "second");
  dup->mSetAttribute("a b", "1");
  // "a b" and "a<b" differ in the tree but both turn into "a_b", and XML forbids a repeated name
  // in one tag, so only the first is written.
  dup->mSetAttribute("a<b", "2");
  // XML names are case-sensitive, so "K" is written beside "k" although a lookup in the tree would
  // not tell them apart.
  dup->mSetAttribute("K", "other");
  EXPECT_EQ(written(*dup, XML_EOL_NONE), "<dup k=\"first\" a_b=\"1\" K=\"other\"/>");

  TempDir dir("xml");
  std::string path = dir.path("names.xml");
  {
    std::ofstream f(path, std::ios::binary);
    doc.mWrite(f, XML_DECL_STANDALONE, XML_EOL_LF, true);
  }
  XMLDocument back;
  std::string error;
  EXPECT_TRUE(back.mReadFile(path, &error)) << error;
  XMLDocNode* names = back.mFindChild("Names");
  ASSERT_NE(names, nullptr);
  // One child for each case and one for dup, in the order they were added, so the index finds the
  // matching case.
  ASSERT_EQ(names->mChildCount(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cp1252_to_utf8(names->mChild(i)->tag), cases[i].written) << i;
  EXPECT_EQ(names->mFindChild("dup")->mGetAttribute("k"), "first");
  int lint = xmllint(path);
  if (lint < 0) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  EXPECT_EQ(lint, 0);
}
