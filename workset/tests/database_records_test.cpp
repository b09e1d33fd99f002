// The laboratory server's records read from reply elements: nesting, lists
// that are missing or read twice, numbers beyond their range, gel types,
// claim and lock texts, document kinds from their types, plates of a list
// reply each with its own wells, and the queries of an experiment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "workset/items/item_flags.h"
#include "workset/services/database_records.h"

namespace {

XMLDocument parsed(const std::string& text) {
  XMLDocument d;
  EXPECT_TRUE(d.mParseText(text)) << text;
  return d;
}

const XMLDocNode& first(const XMLDocument& d, const char* tag) {
  const XMLDocNode* e = d.mFindDescendant(tag, true);
  EXPECT_NE(e, nullptr) << tag;
  return e ? *e : d;
}

constexpr const char* kExperiment = R"(<r><experiment pk="17" name="Liver" status="open" locked_by="ann">
  <samples><sample pk="S1" name="A"><attributes><attribute name="tissue" value="liver"/></attributes></sample>
           <sample pk="S2" name="B"/><other pk="X"/></samples>
  <documents>
    <document pk="D1" name="a.scn" size="3221225472" type="gelvara/scn" checked_out_by="ann" checked_out_on="ws1">
      <checksum>abc</checksum></document>
    <document pk="D2" name="a.gim" size="12kB" type="gelvara/gim"/>
    <document pk="D3" name="b.scn" type="GELVARA/SCN"/>
    <document pk="D4" name="p.tif" type="image/tif"/>
    <document pk="D5" name="liver.ms" type="gelvara/ms"/>
    <document pk="" name="c.gsp" type="gelvara/gsp"/>
  </documents>
  <gels>
    <gel pk="G1" name="one" type="2D"><images><image pk="I1" document_pk="D1" sample_pk="S1"/>
                                      <image pk="I2" document_pk="D2" sample_pk="S1"/></images></gel>
    <gel pk="G2" name="two" type="2d"><images><image pk="I3" document_pk="D4" sample_pk="S2"/></images></gel>
    <gel pk="G3" name="three" type="1D"/>
  </gels>
  <gel_samples><gel_sample sample_pk="S1" gel_pk="G1"/><gel_sample sample_pk="S2" gel_pk="G2"/></gel_samples>
</experiment></r>)";

}  // namespace

TEST(DatabaseRecords, AnExperimentReplyFillsEveryListAndReadingTwiceAppends) {
  const XMLDocument d = parsed(kExperiment);
  DBExperiment e;
  e.mRead(first(d, "experiment"));
  EXPECT_EQ(e.pk, "17");
  EXPECT_EQ(e.mGetLockedByText(), "ann");
  EXPECT_TRUE(e.mIsLockedBy("ann"));
  ASSERT_EQ(e.samples.size(), 2u);
  ASSERT_EQ(e.samples[0].attributes.size(), 1u);
  EXPECT_EQ(e.samples[0].attributes[0].name, "tissue");
  ASSERT_EQ(e.documents.size(), 6u);
  // 64 bits: a document above 2 GiB keeps its size; a number ends at the
  // first other character.
  EXPECT_EQ(e.documents[0].size, int64_t(3221225472));
  EXPECT_EQ(e.documents[1].size, 12);
  EXPECT_EQ(e.documents[2].size, 0);
  EXPECT_EQ(e.documents[0].checksum, "abc");
  EXPECT_EQ(e.documents[0].mGetClaimText(), "ann on ws1");
  EXPECT_EQ(e.documents[1].mGetClaimText(), "--");
  ASSERT_EQ(e.gels.size(), 3u);
  EXPECT_EQ(e.gels[0].type, DB_GEL_2D);
  EXPECT_EQ(e.gels[1].type, DB_GEL_UNKNOWN);
  EXPECT_STREQ(e.gels[1].mGetTypeText(), "unknown");
  EXPECT_STREQ(e.gels[2].mGetTypeText(), "1D");
  EXPECT_EQ(e.gels[0].images.size(), 2u);
  EXPECT_TRUE(e.gels[2].images.empty());
  // The queries of the opening.
  EXPECT_EQ(e.mFindGelOfDocument("D2"), "G1");
  EXPECT_EQ(e.mFindSampleOfDocument("D4"), "S2");
  EXPECT_EQ(e.mFindSampleOfDocument("D9"), "");
  ASSERT_NE(e.mFindScanImageOfGel("G1"), nullptr);
  EXPECT_EQ(e.mFindScanImageOfGel("G1")->pk, "I1");
  EXPECT_EQ(e.mFindScanImageOfGel("G2"), nullptr);
  EXPECT_EQ(e.mCountPairsWithScan(), std::make_pair(2, 1));
  EXPECT_FALSE(e.mAllPairsHaveScan());
  EXPECT_TRUE(e.mAnyPairHasScan());
  EXPECT_EQ(DBExperiment::sFindExperimentDocument(e.documents), 4);
  EXPECT_EQ(DBDocument::sCountOwnFormat(e.documents), 5);
  EXPECT_EQ(DBDocument::sCountScans(e.documents), 2);
  std::vector<std::string> images;
  e.mListGelImageDocuments(&images);
  EXPECT_EQ(images, (std::vector<std::string>{"D1", "D2", "D3"}));
  images.clear();
  e.mListGelImageDocumentsOfSample(&images, "S1");
  EXPECT_EQ(images, (std::vector<std::string>{"D1", "D2"}));

  // A reader never clears: the same element twice doubles the lists.
  e.mRead(first(d, "experiment"));
  EXPECT_EQ(e.samples.size(), 4u);
  EXPECT_EQ(e.documents.size(), 12u);
  EXPECT_EQ(e.gel_samples.size(), 4u);
}

TEST(DatabaseRecords, MissingListsAndAttributesReadAsEmptyAndKeepWhatWasThere) {
  const XMLDocument d = parsed(R"(<experiment pk="9"><document pk="D" name="x"/></experiment>)");
  DBExperiment e;
  e.locked_by = "kept";
  e.mRead(*d.mFirstChild());
  EXPECT_TRUE(e.samples.empty());
  EXPECT_TRUE(e.gels.empty());
  EXPECT_EQ(e.locked_by, "kept");
  EXPECT_FALSE(e.mAllPairsHaveScan());
  EXPECT_FALSE(e.mAllScansInWorkset());

  DBDocument doc;
  doc.checked_out_by = "before";
  doc.mRead(*d.mFindDescendant("document", true));
  EXPECT_EQ(doc.checked_out_by, "before");
  const XMLDocument free = parsed(R"(<document checked_out_by=""/>)");
  doc.mRead(*free.mFirstChild());
  EXPECT_FALSE(doc.mIsCheckedOut());
}

// Numbers read as the server's texts give them: a sign and blanks first,
// up to the first other character, beyond the range their nearest end.
TEST(DatabaseRecords, NumbersReadFromTheirLeadingDigitsAndStopAtTheirRange) {
  struct Case {
    const char* text;
    int64_t wide;
    int32_t narrow;
  };
  const Case cases[] = {
      {"12abc", 12, 12},
      {"  -7", -7, -7},
      {"+3", 3, 3},
      {"abc", 0, 0},
      {"", 0, 0},
      {"3221225472", 3221225472, 2147483647},
      {"-3221225472", -3221225472, -2147483647 - 1},
      {"99999999999999999999999", 9223372036854775807, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db_decimal(c.text), c.wide) << c.text;
    EXPECT_EQ(db_decimal32(c.text), c.narrow) << c.text;
  }
  const XMLDocument d = parsed(R"(<ident raw_score="abc" mw="1e60" num_peptides="99999999999" pi="6.5">
      <sequence>MKV</sequence><report root="r" url="u"/></ident>)");
  DBIdentHit hit;
  hit.mRead(*d.mFirstChild());
  EXPECT_EQ(hit.raw_score, 0.0f);
  EXPECT_GT(hit.mw, 1e38f);
  EXPECT_EQ(hit.num_peptides, 2147483647);
  EXPECT_FLOAT_EQ(hit.pi, 6.5f);
  EXPECT_EQ(hit.sequence, "MKV");
  EXPECT_EQ(hit.report_url, "u");
}

// The kind of a document from the text after the type's first "/", looked
// at over its first 63 characters only.
TEST(DatabaseRecords, DocumentKindsComeFromTheTypesExtension) {
  struct Case {
    std::string type;
    int32_t kind;
    bool own;
  };
  const Case cases[] = {
      {"gelvara/gsp", WS_KIND_GAUSSIAN, true},
      {"GELVARA/GSP", WS_KIND_GAUSSIAN, true},
      {"gelvara/.scn", WS_KIND_SCAN, true},
      {"image/tif", WS_KIND_TIFF_IMAGE, false},
      {"image/jpg", WS_KIND_JPEG_IMAGE, false},
      {"gelvara", 0, true},
      {"gelvara/", 0, true},
      {"gelvara/nothing", 0, true},
      {"x/" + std::string(58, 'a') + "/scn", 0, false},
      {std::string(59, 'a') + "/scn", WS_KIND_SCAN, false},
      {std::string(62, 'a') + "/scn", 0, false},
  };
  for (const Case& c : cases) {
    DBDocument d;
    d.type = c.type;
    EXPECT_EQ(d.mGetKind().type, c.kind) << c.type;
    EXPECT_EQ(d.mIsOwnFormat(), c.own) << c.type;
  }
}

// In a list reply the plates sit side by side, each with its wells: a
// plate takes only its own, and a well only the hits of its "idents".
TEST(DatabaseRecords, PlatesOfAListReplyKeepTheirOwnWells) {
  const XMLDocument d = parsed(R"(<root>
    <plate pk="P1" name="one" rows="8" columns="12"><wells>
      <well row="1" column="2" sample_pk="S1"><idents><ident accession="A1"/><ident accession="A2"/></idents></well>
    </wells></plate>
    <plate pk="P2" name="two"><wells><well row="3" column="4"><ident accession="lost"/></well></wells></plate>
    <plate pk="P3" name="none"/>
    <wells><well row="9" column="9"/></wells>
  </root>)");
  std::vector<XMLDocNode*> plates;
  d.mFirstChild()->mFindChildren("plate", &plates);
  ASSERT_EQ(plates.size(), 3u);
  std::vector<DBPlate> read(3);
  for (std::size_t i = 0; i < 3; ++i) read[i].mRead(*plates[i]);
  ASSERT_EQ(read[0].wells.size(), 1u);
  EXPECT_EQ(read[0].rows, 8);
  EXPECT_EQ(read[0].wells[0].column, 2);
  ASSERT_EQ(read[0].wells[0].idents.size(), 2u);
  EXPECT_EQ(read[0].wells[0].idents[1].accession, "A2");
  ASSERT_EQ(read[1].wells.size(), 1u);
  EXPECT_EQ(read[1].wells[0].row, 3);
  EXPECT_TRUE(read[1].wells[0].idents.empty());
  EXPECT_TRUE(read[2].wells.empty());
}

TEST(DatabaseRecords, NamesSortByNameIgnoringCaseThenByKey) {
  std::vector<DBNamePk> names = {{"beta", "1"}, {"Alpha", "9"}, {"alpha", "B"}, {"ALPHA", "a"}};
  std::stable_sort(names.begin(), names.end(), &DBNamePk::mLessByName);
  std::vector<std::string> keys;
  for (const DBNamePk& n : names) keys.push_back(n.pk);
  EXPECT_EQ(keys, (std::vector<std::string>{"9", "a", "B", "1"}));
}
