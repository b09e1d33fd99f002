// The annotation import: lines split with their fields at their positions
// (comma and tab, header line on and off, empty fields, a 5,000-character
// line read whole), the SSP field in its four-digit form, questions before
// an entry is replaced and what they count, the refused lines of spots
// without a number, the audit entry, and the settings file's round trip.
#include "annotations/annotation_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "annotations/annotation_export.h"
#include "annotations/spot_annotations.h"
#include "annotations/tests/annotation_fixture.h"
#include "detection/gel_spots.h"
#include "panels/multi_select_list.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "window/panels/panel_desc.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"
#include "workset/items/file_item.h"

namespace {

TEST(AnnotationImportLines, FieldsKeepTheirPositions) {
  const struct Case {
    const char* line;
    char delimiter;
    std::vector<std::string> fields;
  } cases[] = {
      {"12,,abc", ',', {"12", "", "abc"}},
      {"12\t\tabc\r\n", '\t', {"12", "", "abc"}},
      // Leading spaces go, trailing ones stay.
      {"17,  text  ,x", ',', {"17", "text  ", "x"}},
      {"17,a,b\r\n", ',', {"17", "a", "b"}},
      {"17\ta,b", '\t', {"17", "a,b"}},
      {"17,", ',', {"17", ""}},
      {"", ',', {}},
      {" , ,\r\n", ',', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(annot_import_split(c.line, c.delimiter), c.fields) << c.line;
  // Only the first positions can carry entries.
  std::string wide = "1";
  for (int i = 0; i < kAimColumns + 10; ++i) wide += ",x";
  EXPECT_EQ(annot_import_split(wide, ',').size(), std::size_t(kAimColumns));
}

TEST(AnnotationImportLines, TheSspFieldIsTheFourDigitForm) {
  const struct Case {
    const char* field;
    int32_t number;
  } cases[] = {
      {"1234", 12034}, {"0017", 17},   {"17", 17},   {"9999", 99099}, {"2305R", 23005},
      {"abc", 0},      {"", 0},        {"0", 0},     {"10000", kAimNoSpot},
      {"99999999999999999999", kAimNoSpot},
  };
  for (const Case& c : cases) EXPECT_EQ(annot_import_spot_field(c.field), c.number) << c.field;
}

class AuditedItem : public WsFileItem {
 public:
  AuditedItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0) {}
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    std::string line = std::to_string(code) + "/" + std::to_string(category);
    for (const std::string& d : details) line += "|" + d;
    audits.push_back(line);
  }
  std::vector<std::string> audits;
};

class AnnotationImport : public AnnotationTest {
 protected:
  // Master spots 0 to 3 carry the numbers 12034, 17, 12 and none.
  void SetUp() override {
    AnnotationTest::SetUp();
    experiment_->m_item = &audited_;
    GelSpots* master = experiment_->mGetGelSpots(0);
    master->sspnum[0] = 12034;
    master->sspnum[1] = 17;
    master->sspnum[2] = 12;
    master->sspnum[3] = 0;
    names_ = store().mAddCategory("Names", "who", 0);
    notes_ = store().mAddCategory("Notes", 0);
  }
  std::unique_ptr<CImportAnnotations> panel(const std::string& text, char delimiter, bool header) {
    const std::string path = dir_.path("import.txt");
    EXPECT_TRUE(write_file_text(path, text));
    auto p = std::make_unique<CImportAnnotations>(experiment_);
    p->mSetDelimiter(delimiter);
    p->mSetFirstLineIsHeader(header);
    EXPECT_TRUE(p->mOpenPath(path, nullptr));
    return p;
  }
  static std::map<int, std::string> texts(const CSpotAnnotCategory& c) {
    std::map<int, std::string> out;
    for (int i = 0; i < c.mCount(); ++i) out[c.mEntryAt(i)->m_spotnum] = c.mEntryAt(i)->mGetText();
    return out;
  }

  AuditedItem audited_;
  CSpotAnnotCategory* names_ = nullptr;
  CSpotAnnotCategory* notes_ = nullptr;
};

TEST_F(AnnotationImport, EachLayoutFillsTheRelatedCategories) {
  const std::string kLong(5000, 'w');
  const struct Case {
    const char* what;
    std::string text;
    char delimiter;
    bool header;
    std::vector<std::string> columns;
    std::map<int, std::string> names, notes;
  } cases[] = {
      {"comma with header", "SSP,Name,Note\r\n1234,alpha,one\r\n0017,beta,two\r\n", ',', true,
       {"SSP", "Name", "Note"}, {{0, "alpha"}, {1, "beta"}}, {{0, "one"}, {1, "two"}}},
      {"tab without header", "1234\talpha\tone\n17\tbeta\ttwo\n", '\t', false,
       {"1234", "alpha", "one"}, {{0, "alpha"}, {1, "beta"}}, {{0, "one"}, {1, "two"}}},
      // The empty field is the second column: abc is the third.
      {"an empty field", "12,,abc\r\n", ',', false, {"12", "", "abc"}, {}, {{2, "abc"}}},
      // Read whole: the rest of the line is not a line of its own.
      {"a long line", "17," + kLong + ",0012\r\n12,short\r\n", ',', false, {"17", kLong, "0012"},
       {{1, kLong}, {2, "short"}}, {{1, "0012"}}},
      {"numbers of no spot", "5555,nobody\r\n10000,nobody\r\n", ',', false, {"5555", "nobody"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    names_->mDeleteAllAnnotations();
    notes_->mDeleteAllAnnotations();
    auto p = panel(c.text, c.delimiter, c.header);
    EXPECT_EQ(p->mColumnNames(), c.columns);
    p->mRelate(1, names_);
    p->mRelate(2, notes_);
    messages_.texts.clear();
    const int made = int(c.names.size() + c.notes.size());
    EXPECT_EQ(p->mImport(nullptr), made);
    EXPECT_EQ(texts(*names_), c.names);
    EXPECT_EQ(texts(*notes_), c.notes);
    EXPECT_EQ(messages_.texts, std::vector<std::string>{std::to_string(made) + " annotations were added or changed"});
    for (int i = 0; i < names_->mCount(); ++i)
      EXPECT_EQ(names_->mEntryAt(i)->m_key, experiment_->mGetGelSpots(0)->sspnum[names_->mEntryAt(i)->m_spotnum]);
  }
  EXPECT_EQ(audited_.audits.back(),
            "1579/403|File to import: " + dir_.path("import.txt") + "|Column 1: Names");
}

// An existing entry with another text asks once; No keeps it and does not
// count; the same text neither asks nor counts; without questions every
// differing text is replaced.
TEST_F(AnnotationImport, ReplacingAnEntryAsksAndCountsOnlyWhatChanged) {
  const struct Case {
    bool confirm;
    std::vector<int> answers;
    int count;
    std::map<int, std::string> after;
  } cases[] = {
      {true, {alert_answers::YES, alert_answers::NO}, 2, {{0, "new 0"}, {1, "old 1"}, {2, "same"}, {4, "made"}}},
      {true, {alert_answers::NO, alert_answers::NO}, 1, {{0, "old 0"}, {1, "old 1"}, {2, "same"}, {4, "made"}}},
      {false, {}, 3, {{0, "new 0"}, {1, "new 1"}, {2, "same"}, {4, "made"}}},
  };
  // "120" is 1020 in the four-digit form.
  experiment_->mGetGelSpots(0)->sspnum[4] = 1020;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    names_->mDeleteAllAnnotations();
    names_->mSetAnnotation(12034, 0, "old 0");
    names_->mSetAnnotation(17, 1, "old 1");
    names_->mSetAnnotation(12, 2, "same");
    auto p = panel("1234,new 0\r\n17,new 1\r\n12,same\r\n120,made\r\n", ',', false);
    p->mSetConfirmOverwrites(c.confirm);
    p->mRelate(1, names_);
    alert_answers::shown().clear();
    alert_answers::answer_in_turn(c.answers);
    EXPECT_EQ(p->mImport(nullptr), c.count);
    EXPECT_EQ(texts(*names_), c.after);
    if (c.confirm) {
      ASSERT_EQ(alert_answers::shown().size(), 2u);
      EXPECT_EQ(alert_answers::shown()[0],
                "Confirm Overwrite\nWould you like to overwrite the existing annotation?\n(Spot 1234, was old 0, now new 0)");
    } else {
      EXPECT_TRUE(alert_answers::shown().empty());
    }
    EXPECT_TRUE(names_->mHasFlags(ANNOT_CHANGED));
  }
}

// An entry filed under a number no master spot holds is still the entry of
// that number: its text is replaced, and no second entry is made.
TEST_F(AnnotationImport, AnEntryWithoutItsSpotIsStillFoundByItsNumber) {
  names_->mSetAnnotation(55055, -1, "old");
  auto p = panel("5555,new\r\n5555,new\r\n", ',', false);
  p->mSetConfirmOverwrites(false);
  p->mRelate(1, names_);
  EXPECT_EQ(p->mImport(nullptr), 1);
  ASSERT_EQ(names_->mCount(), 1);
  EXPECT_EQ(names_->mEntryAt(0)->mGetText(), "new");
}

// A line whose SSP field reads as 0 would file its entry under the key that
// stands for every spot without a number: it is refused and named.
TEST_F(AnnotationImport, LinesOfSpotsWithoutANumberAreRefused) {
  for (int i = 0; i < kSpots; ++i) experiment_->mGetGelSpots(0)->sspnum[i] = 0;
  auto p = panel("0000,zero\r\nabc,letters\r\n0,\r\n1234,numbered\r\n", ',', false);
  p->mRelate(1, names_);
  messages_.texts.clear();
  EXPECT_EQ(p->mImport(nullptr), 0);
  EXPECT_EQ(names_->mCount(), 0);
  EXPECT_EQ(messages_.texts, (std::vector<std::string>{std::string(kAimNoKey) + "\n0000\nabc",
                                                       "0 annotations were added or changed"}));
}

TEST_F(AnnotationImport, SettingsRoundTrip) {
  auto p = panel("SSP\tName\tNote\tMore\r\n1234\ta\tb\tc\r\n", '\t', true);
  p->mRelate(1, names_);
  p->mRelate(3, notes_);
  p->mSetConfirmOverwrites(false);
  const std::string path = dir_.path(kAimSettingsName);
  ASSERT_TRUE(p->mSaveSettingsTo(path, nullptr));
  const std::string bytes = read_file_text(path);
  std::string expected = "1.0\t10\r\n1,Names\r\n2,-\r\n3,Notes\r\n";
  for (int i = 4; i < kAimColumns; ++i) expected += std::to_string(i) + ",-\r\n";
  EXPECT_EQ(bytes, expected);

  // Another panel, comma and questions: the file brings the tab, the
  // options and the relations back.
  auto q = panel("SSP\tName\tNote\tMore\r\n1234\ta\tb\tc\r\n", ',', false);
  q->mRelate(2, names_);
  q->mLoadSettingsFrom(path);
  EXPECT_EQ(q->mDelimiter(), '\t');
  EXPECT_TRUE(q->mFirstLineIsHeader());
  EXPECT_FALSE(q->mConfirmOverwrites());
  EXPECT_EQ(q->mRelation(1), names_);
  EXPECT_EQ(q->mRelation(2), nullptr) << "\"-\" relates nothing";
  EXPECT_EQ(q->mRelation(3), notes_);
  EXPECT_EQ(q->mColumnNames().size(), 4u);
  EXPECT_EQ(q->mImport(nullptr), 2);

  // Unknown names, and a name with a blank inside, relate nothing; missing
  // lines keep what was related.
  q->mRelate(5, notes_);
  ASSERT_TRUE(write_file_text(path, "1.0,01\r\n1,Unknown\r\n2,Names extra\r\n3,No tes\r\n"));
  q->mLoadSettingsFrom(path);
  EXPECT_EQ(q->mDelimiter(), ',');
  EXPECT_FALSE(q->mFirstLineIsHeader());
  EXPECT_TRUE(q->mConfirmOverwrites());
  EXPECT_EQ(q->mRelation(1), nullptr);
  EXPECT_EQ(q->mRelation(2), names_) << "the name ends at the blank";
  EXPECT_EQ(q->mRelation(3), nullptr);
  EXPECT_EQ(q->mRelation(5), notes_);
}

TEST_F(AnnotationImport, SettingsThatCannotBeWrittenNameTheFile) {
  const std::string folder = dir_.path("full");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ScratchMount disk(folder, 16);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string path = folder + "/" + kAimSettingsName;
  ASSERT_TRUE(write_file_text(path, "kept"));
  ASSERT_TRUE(disk.makeReadOnly());
  auto p = panel("1234,a\r\n", ',', false);
  messages_.texts.clear();
  EXPECT_FALSE(p->mSaveSettingsTo(path, nullptr));
  EXPECT_EQ(messages_.texts, std::vector<std::string>{std::string(kAimCannotSave) + "\n" + path});
  EXPECT_EQ(read_file_text(path), "kept");
}

// The panel as a user works it: the columns listed from the header line,
// the SSP column that takes no category, a column related through the
// category chooser (with its description when asked, "<clear>" undoing
// it), and a new delimiter that forgets every relation.
TEST_F(AnnotationImport, ColumnsAreListedAndRelatedThroughTheChooser) {
  constexpr int32_t kChoiceRow = int32_t(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;
  const std::string path = dir_.path("columns.txt");
  ASSERT_TRUE(write_file_text(path, "SSP,Name,,Note\r\n1234,a,,b\r\n"));
  auto* p = new CImportAnnotations(experiment_);
  p->mShowDefault(false);
  settle();
  EXPECT_FALSE(p->mIsEnabled(AIM_IMPORT)) << "no file yet";
  ASSERT_TRUE(p->mOpenPath(path, nullptr));
  EXPECT_TRUE(p->mIsEnabled(AIM_IMPORT));
  EXPECT_STREQ(p->mHeaderLine(), "SSP,Name,,Note\r");
  EXPECT_STREQ(p->mFirstDataLine(), "1234,a,,b\r");
  ASSERT_NE(p->mColumnList(), nullptr);
  std::vector<std::string> rows;
  for (int i = 0; i < p->mColumnList()->mRowCount(); ++i) rows.push_back(p->mColumnList()->mGetRowText(i));
  EXPECT_EQ(rows, (std::vector<std::string>{"Column 1 (SSP)", "Column 2 (Name)", "Column 3 ()", "Column 4 (Note)"}));

  p->mSelectColumn(0);
  EXPECT_STREQ(p->mCategoryField(), "SSP#");
  EXPECT_FALSE(p->mIsEnabled(AIM_CATEGORY_PICK));
  p->mSelectColumn(3);
  EXPECT_TRUE(p->mIsEnabled(AIM_CATEGORY_PICK));
  EXPECT_STREQ(p->mCategoryField(), "");
  // The chooser lists the store's categories in its order, then "<clear>".
  atest::click_then(kChoiceRow + 0);
  p->mChooseColumnCategory(nullptr);
  EXPECT_EQ(p->mRelation(3), names_);
  EXPECT_STREQ(p->mCategoryField(), "Names");
  p->mSetChecked(AIM_SHOW_DESC, true);
  ptest::deliver(p->mGetRecord(), CE_ACTION, AIM_SHOW_DESC);
  EXPECT_STREQ(p->mCategoryField(), "Names/who");
  atest::click_then(kChoiceRow + 2);
  p->mChooseColumnCategory(nullptr);
  EXPECT_EQ(p->mRelation(3), nullptr);
  EXPECT_STREQ(p->mCategoryField(), "");

  p->mRelate(1, notes_);
  p->mSetDelimiter(kAimTab);
  EXPECT_EQ(p->mRelation(1), nullptr) << "a new delimiter forgets the relations";
  EXPECT_EQ(p->mColumnNames(), std::vector<std::string>{"SSP,Name,,Note"});
  ptest::deliver(p->mGetRecord(), CE_ACTION, AIM_CANCEL);
}

// What the export writes, the import reads back into another experiment's
// categories: the same texts at the same spots.
TEST_F(AnnotationImport, AnExportedFileImportsAsItWasWritten) {
  names_->mSetAnnotation(12034, 0, "quoted \"name\"");
  names_->mSetAnnotation(17, 1, "plain");
  CExportAnnotations exporter(experiment_);
  exporter.mList().mSetSelected(0, true);
  const std::string path = dir_.path("exported.txt");
  ASSERT_TRUE(exporter.mExportTo(path, nullptr));
  EXPECT_EQ(read_file_text(path), "Names\t1234\t\"quoted 'name'\"\r\nNames\t0017\t\"plain\"\r\n");
}

TEST(AnnotationImportLines, ExportedRowsAreToldFromTheImportsOwnLayout) {
  const struct Case {
    const char* text;
    AnnotRowRead read;
    AnnotExportedRow row;
  } cases[] = {
      {"Names\t1234\t\"a\"\r", AnnotRowRead::kRow, {"Names", "1234", "a"}},
      {"Names\t23105R\t\"\"", AnnotRowRead::kRow, {"Names", "23105R", ""}},
      // The text keeps its tabs; a line break inside leaves it open.
      {"N\t0017\t\"a\tb\"", AnnotRowRead::kRow, {"N", "0017", "a\tb"}},
      {"N\t0017\t\"first line", AnnotRowRead::kOpen, {}},
      {"N\t0017\t\"", AnnotRowRead::kOpen, {}},
      {"N\t0017\t\"first line\r\nsecond\"\r", AnnotRowRead::kRow, {"N", "0017", "first line\r\nsecond"}},
      // The import's own rows start with their number.
      {"1234\t0017\t\"a\"", AnnotRowRead::kNotARow, {}},
      {"1234\talpha\tone", AnnotRowRead::kNotARow, {}},
      {"Names\t12\t\"a\"", AnnotRowRead::kNotARow, {}},
      {"Names\t1234x\t\"a\"", AnnotRowRead::kNotARow, {}},
      // Five digits with a 0 third are written with four.
      {"Names\t12034\t\"a\"", AnnotRowRead::kNotARow, {}},
      {"Names\t1234\ta", AnnotRowRead::kNotARow, {}},
      {"\t1234\t\"a\"", AnnotRowRead::kNotARow, {}},
      {"SSP,Name,Note", AnnotRowRead::kNotARow, {}},
  };
  for (const Case& c : cases) {
    AnnotExportedRow row;
    EXPECT_EQ(annot_import_exported_row(c.text, &row), c.read) << c.text;
    if (c.read != AnnotRowRead::kRow) continue;
    EXPECT_EQ(row.category, c.row.category) << c.text;
    EXPECT_EQ(row.spot, c.row.spot) << c.text;
    EXPECT_EQ(row.text, c.row.text) << c.text;
  }
}

// A file exported from one experiment imports into a second whose master
// holds the same numbers: every entry at the same spot with the same text
// (its quotes made single, as the export writes them), the missing
// category made, whatever the panel's delimiter and header options say.
TEST_F(AnnotationImport, AnExportFromOneExperimentImportsIntoAnother) {
  GelSpots* from = experiment_->mGetGelSpots(0);
  from->sspnum[4] = 23105;
  from->sspnum[5] = 2305;
  from->mSetSpotFlags(5, GSP_REFERENCE_SSP);
  names_->mSetAnnotation(12034, 0, "quoted \"name\"");
  names_->mSetAnnotation(17, 1, "tab\tinside");
  names_->mSetAnnotation(23105, 4, "five digits");
  notes_->mSetAnnotation(2305, 5, "two\r\nlines\nand a third");
  notes_->mSetAnnotation(12, 2, "12,,abc");

  MatchSet& second = mExperiment(kSpots);
  GelSpots* to = second.mGetGelSpots(0);
  for (int i = 0; i < kSpots; ++i) to->sspnum[i] = from->sspnum[i];
  AuditedItem secondItem;
  TempDir secondDir{"annot2"};
  second.m_item = &secondItem;
  second.m_dataDirectory = secondDir.root();
  CSpotAnnotStore* into = annot_store_of(&second);
  ASSERT_NE(into, nullptr);
  // Names is there with an older text at one spot; Notes is not.
  CSpotAnnotCategory* secondNames = into->mAddCategory("Names", 0);
  secondNames->mSetAnnotation(17, 1, "older");

  CExportAnnotations exporter(experiment_);
  exporter.mList().mSetSelected(0, true);
  exporter.mList().mSetSelected(1, true);
  const std::string path = dir_.path("exported.txt");
  ASSERT_TRUE(exporter.mExportTo(path, nullptr));

  for (const char delimiter : {kAimComma, kAimTab}) {
    SCOPED_TRACE(delimiter);
    auto p = std::make_unique<CImportAnnotations>(&second);
    p->mSetDelimiter(delimiter);
    ASSERT_TRUE(p->mFirstLineIsHeader());
    ASSERT_TRUE(p->mOpenPath(path, nullptr));
    EXPECT_TRUE(p->mIsExportedFile());
    EXPECT_EQ(p->mColumnNames(), (std::vector<std::string>{"Category", "SSP", "Text"}));
    p->mSetConfirmOverwrites(false);
    messages_.texts.clear();
    // The first run makes four entries and replaces one; the second finds
    // them all in place.
    const int expected = delimiter == kAimComma ? 5 : 0;
    EXPECT_EQ(p->mImport(nullptr), expected);
    EXPECT_EQ(messages_.texts, std::vector<std::string>{std::to_string(expected) + " annotations were added or changed"});
    for (const CSpotAnnotCategory* c : {names_, notes_}) {
      SCOPED_TRACE(c->m_text.name);
      const CSpotAnnotCategory* imported = into->mFindCategory(c->m_text.name);
      ASSERT_NE(imported, nullptr);
      std::map<int, std::string> written;
      for (int i = 0; i < c->mCount(); ++i) written[c->mEntryAt(i)->m_spotnum] = c->mEntryAt(i)->mGetQuotedText();
      EXPECT_EQ(texts(*imported), written);
      for (int i = 0; i < imported->mCount(); ++i)
        EXPECT_EQ(imported->mEntryAt(i)->m_key, to->sspnum[imported->mEntryAt(i)->m_spotnum]);
    }
  }
  EXPECT_EQ(into->mCount(), 2);
  EXPECT_EQ(secondItem.audits.front(),
            "1579/403|File to import: " + path + "|Add new Category: Notes|Category: Names|Category: Notes");
}

}  // namespace
