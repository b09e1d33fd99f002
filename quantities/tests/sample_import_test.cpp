// Samples imported from delimited text files: the cells against what
// Python's csv module reads from the same files (tab and comma, CR LF and
// CR line ends, blank lines, empty cells, long names), the refusals that
// leave the database as it was, the header's texts, gels that move to the
// sample of their line, and the closing message.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/text_encoding.h"
#include "quantities/sample_database.h"
#include "quantities/tests/sample_test_memory.h"
#include "testing/alert_answers.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "workset/items/file_item.h"
#include "workset/tests/workset_fixture.h"

namespace {

// A gel's scan with an identity of its own, as the experiment's members have.
class ImportScanItem : public WsFileItem {
 public:
  ImportScanItem(const std::string& name, int version, uint64_t id)
      : WsFileItem(WS_KIND_SCAN, 2, name, 1, version, 1, 0), m_id(id) {}
  ~ImportScanItem() override { mBeginDestruction(); }
  uint64_t mGetImageId() const override { return m_id; }

 private:
  uint64_t m_id;
};

// What a database holds, in the reference script's words.
std::vector<std::string> contents(const SampleDatabase& db) {
  std::vector<std::string> out;
  std::vector<std::string> names;
  for (const AnalysisSample* s : *db.m_sampleList) {
    names.push_back(s->mGetName());
    if (!s->m_attrValPairList) continue;
    for (const SampleAttrValuePair* p : *s->m_attrValPairList)
      out.push_back("value " + s->mGetName() + "\t" + db.mGetComponentName(p->m_attrId) + "\t" +
                    db.mGetValueText(p->m_attrId, p->m_valueId));
  }
  std::sort(out.begin(), out.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  out.push_back("samples " + std::to_string(names.size()));
  return out;
}

// Everything a database holds, for "nothing changed" checks.
std::string dump(const SampleDatabase& db) {
  std::ostringstream out;
  for (const AnalysisSample* s : *db.m_sampleList) {
    out << s->mGetName() << " " << s->m_acqDate << " images";
    std::vector<uint64_t> ids;
    s->mGetImageIds(ids);
    for (uint64_t id : ids) out << " " << id;
    out << "\n";
  }
  for (const std::string& line : contents(db)) out << line << "\n";
  for (const SampleAttribute* a : *db.m_attribList) out << "attribute " << a->mGetName() << " " << a->mValueCount() << "\n";
  out << "images " << db.m_imageList->size() << "\n";
  return out.str();
}

// The reference script's blocks, one per case.
std::vector<std::vector<std::string>> csv_reads(const std::vector<std::pair<std::string, std::string>>& cases,
                                                std::string* why) {
  std::string input;
  for (const auto& [delimiter, path] : cases) input += delimiter + "\t" + path + "\n";
  std::string output;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("quantities/tests/sample_import_reference.py"), "read", input, &output, why);
  std::vector<std::vector<std::string>> blocks;
  if (status != pyrun::kOk) return blocks;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("case ", 0) == 0) blocks.emplace_back();
    else if (!blocks.empty()) blocks.back().push_back(line);
  }
  return blocks;
}

// The lines of a block that start with the prefix, without it.
std::vector<std::string> with_prefix(const std::vector<std::string>& block, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : block)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

const std::string kName45 = "Liver biopsy of patient 0042, second visit AB";

class SampleImport : public WindowTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install();
    alert_install_hooks();
    alert_answers::shown().clear();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(104857600, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    db_ = std::make_unique<SampleDatabase>();
  }
  void TearDown() override {
    db_.reset();
    items_.clear();
    qvm_shutdown();
    uninstall();
    WindowTest::TearDown();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path(name);
    EXPECT_TRUE(write_file_text(path, bytes));
    return path;
  }
  Wsitem* scan(const std::string& name, int version, uint64_t id) {
    items_.push_back(std::make_unique<ImportScanItem>(name, version, id));
    return items_.back().get();
  }
  std::vector<Wsitem*> item_list() const {
    std::vector<Wsitem*> out;
    for (const auto& i : items_) out.push_back(i.get());
    return out;
  }
  // The import into a copy: with its closing message answered, the copy;
  // when it is to fail (thrown given), null and the thrown text.
  std::unique_ptr<SampleDatabase> import(const std::string& path, std::string* thrown = nullptr) {
    if (!thrown) alert_answers::answer_next(0);
    try {
      return sdb_import_file(*db_, path, item_list(), nullptr);
    } catch (const CTLException& e) {
      if (thrown) *thrown = e.text();
      else ADD_FAILURE() << "the import failed: " << e.text();
      return nullptr;
    }
  }

  TempDir scratch_{"sdb-import-vm"};
  TempDir dir_{"sdb-import"};
  std::unique_ptr<SampleDatabase> db_;
  std::vector<std::unique_ptr<ImportScanItem>> items_;
};

}  // namespace

TEST(SampleImportSplit, CellsKeepTheirColumnsAndLoseLeadingBlanks) {
  struct Case {
    std::string text;
    std::vector<std::string> cells;
    bool tabsOnly = false;
  };
  for (const Case& c : {
           Case{"s1\tA\t10", {"s1", "A", "10"}},
           Case{"s1\t2,5 mg\t10", {"s1", "2", "5 mg", "10"}},
           Case{"s1\t2,5 mg\t10", {"s1", "2,5 mg", "10"}, true},
           Case{"  s1,  A ,10", {"s1", "A ", "10"}},
           Case{"s1\t\t10", {"s1", "", "10"}},
           Case{"s1,A,", {"s1", "A", ""}},
           Case{"s1\tdose 5 mg\t", {"s1", "dose 5 mg", ""}},
           Case{"", {}},
           Case{"    ", {}},
           Case{"\t,\t", {}},
           Case{"a\rb\nc", {"a", "b", "c"}},
           // A cell ends at a NUL, as the database's texts do.
           Case{std::string("s1\0x\tA\0\0", 8), {"s1", "A"}},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SampleDatabase::mSplitLine(c.text, c.tabsOnly), c.cells);
  }
}

// Files as laboratories export them, read as Python's csv module reads
// them: the same samples with the same value for each attribute.
TEST_F(SampleImport, FilesImportAsPythonsCsvModuleReadsThem) {
  struct Case {
    const char* name;
    const char* delimiter;
    std::string bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      // Tab-separated, LF, a blank line, an empty cell between two values,
      // commas in a value and a name, a 45-character name twice, a line
      // with fewer values than columns.
      {"tabs.txt", "tab",
       "sample\tTreatment\tDose\tSex\n"
       "s1\tA\t10\tm\n"
       "\n"
       "s2\t\t2,5\tf\n" +
           kName45 + "\tB\t30\tf\n" + kName45 +
           "\t\t\tm\n"
           "s3\tC\n"
           "  s4\t  D\t40 mg \t\n",
       "5 Samples and 3 attributes were imported."},
      // Comma-separated, CR LF, blank lines, trailing separators, blanks
      // after the commas.
      {"commas.csv", "comma",
       "Sample,Age,Group,\r\n"
       "p1,34,control,\r\n"
       "\r\n"
       "p2, 51,treated\r\n"
       ",,,\r\n"
       "p1,35,,\r\n"
       "p3,,treated,\r\n",
       "3 Samples and 2 attributes were imported."},
      // Old line ends (CR alone) and a sample of one line.
      {"mac.txt", "tab", "sample\tDose\rq1\t5\rq2\t6\r", "2 Samples and 1 attribute were imported."},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const Case& c : cases) files.emplace_back(c.delimiter, file(c.name, c.bytes));
  std::string why;
  const auto reads = csv_reads(files, &why);
  if (reads.empty()) GTEST_SKIP() << "the csv reference did not run: " << why;
  ASSERT_EQ(reads.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    db_ = std::make_unique<SampleDatabase>();
    alert_answers::shown().clear();
    std::unique_ptr<SampleDatabase> imported = import(files[i].second);
    ASSERT_NE(imported, nullptr);
    std::vector<std::string> expected = with_prefix(reads[i], "value ");
    for (std::string& line : expected) line = "value " + line;
    expected.push_back("samples " + with_prefix(reads[i], "samples ").at(0));
    EXPECT_EQ(contents(*imported), expected);
    EXPECT_TRUE(with_prefix(reads[i], "refused ").empty());
    ASSERT_EQ(alert_answers::shown().size(), 1u);
    EXPECT_EQ(alert_answers::shown()[0], std::string(cases[i].message) + "\n" + kSdbImportCountDetail);
    EXPECT_TRUE(imported->mIsModified());
    EXPECT_EQ(db_->m_sampleList->size(), 0u) << "the database itself is left for the caller to replace";
  }
  // The long name is kept with its first 40 characters and found again.
  SampleDatabase tabs(*db_);
  alert_answers::answer_next(0);
  tabs.mImportFile(files[0].second, {}, nullptr);
  const AnalysisSample* cut = tabs.mFindSampleByName(kName45.substr(0, 40));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(tabs.mGetValueText(tabs.mFindAttributeByName("Sex")->m_ID, cut->mFindPair(tabs.mFindAttributeByName("Sex")->m_ID)->m_valueId), "m");
  // Imported again: no new sample, the attribute columns still counted.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  tabs.mImportFile(files[0].second, {}, nullptr);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string("0 Samples and 3 attributes were imported.\n") +
                                                             kSdbImportCountDetail});
}

// A line that cannot be imported names its line (the header is line 1) and
// the database stays as it was, however many lines came before it.
TEST_F(SampleImport, ARefusedLineLeavesTheDatabaseAsItWas) {
  AnalysisSample* kept = db_->mCreateSample("s1");
  kept->mSetAttributeValueText("Treatment", "old");
  db_->mAddSampleReference(db_->mFindAttributeByName("Treatment")->m_ID, kept->m_ID);
  db_->mClearModified();
  const std::string before = dump(*db_);
  struct Case {
    const char* name;
    const char* delimiter;
    std::string bytes;
    const char* thrown;
  };
  const std::vector<Case> cases = {
      {"extra.txt", "tab", "sample\tTreatment\ns1\tnew\ns2\tB\ns3\tC\textra\ns4\tD\n", "Can't import line 4"},
      {"long.txt", "tab", "sample\tTreatment\ns2\tB\n\ns3\t" + std::string(4100, 'x') + "\n",
       "Can't import line 4"},
      {"noname.csv", "comma", "sample,Treatment\r\ns2,B\r\n,C\r\n", "Can't import line 3"},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const Case& c : cases) files.emplace_back(c.delimiter, file(c.name, c.bytes));
  std::string why;
  const auto reads = csv_reads(files, &why);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string thrown;
    EXPECT_EQ(import(files[i].second, &thrown), nullptr);
    EXPECT_EQ(thrown, cases[i].thrown);
    if (!reads.empty()) {
      EXPECT_EQ(with_prefix(reads.at(i), "refused "),
                std::vector<std::string>{std::string(cases[i].thrown).substr(std::string(kSdbImportLineFailed).size())});
    }
    EXPECT_EQ(dump(*db_), before);
    EXPECT_FALSE(db_->mIsModified());
  }
  // An image line needs its sample.
  std::string thrown;
  EXPECT_EQ(import(file("image.txt", "image\tsample\tDose\ngel1 v1\ts1\t5\ngel2 v1\n"), &thrown), nullptr);
  EXPECT_EQ(thrown, "Can't import line 3");
  EXPECT_EQ(dump(*db_), before);
  // A name of NUL bytes is no name.
  EXPECT_EQ(import(file("nul.txt", std::string("sample\tDose\ns2\t5\n\0\0\0\t6\n", 23)), &thrown), nullptr);
  EXPECT_EQ(thrown, "Can't import line 3");
  EXPECT_EQ(dump(*db_), before);
  // A UTF-8 character the program's texts cannot hold.
  EXPECT_EQ(import(file("beta.txt", "sample\tMarker\ns2\tx\ns3\t\xCE\xB2-actin\n"), &thrown), nullptr);
  EXPECT_EQ(thrown, "Can't import line 3");
  EXPECT_EQ(dump(*db_), before);
  if (reads.empty()) GTEST_SKIP() << "checked without the csv reference: " << why;
}

// Names and values typed on any system read as the same program texts: a
// UTF-8 file (with or without a byte-order mark) and a Windows-1252 file of
// the same words give the same database, and what the program writes as
// UTF-8 again is the file's bytes.
TEST_F(SampleImport, UTF8AndWindows1252FilesGiveTheSameTexts) {
  const std::string utf8 = "sample\tDose\nM\xC3\xBCller-1\t5 \xC2\xB5g\n";
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, std::string("sample\tDose\nM\xFCller-1\t5 \xB5g\n")}) {
    SCOPED_TRACE(bytes);
    std::unique_ptr<SampleDatabase> imported = import(file("names.txt", bytes));
    ASSERT_NE(imported, nullptr);
    const AnalysisSample* s = imported->mFindSampleByName("M\xFCller-1");
    ASSERT_NE(s, nullptr);
    const uint64_t dose = imported->mFindAttributeByName("Dose")->m_ID;
    const std::string value = imported->mGetValueText(dose, s->mFindPair(dose)->m_valueId);
    EXPECT_EQ(value, "5 \xB5g");
    EXPECT_EQ(cp1252_to_utf8(s->mGetName()) + "\t" + cp1252_to_utf8(value), "M\xC3\xBCller-1\t5 \xC2\xB5g");
    alert_answers::shown().clear();
  }
}

TEST_F(SampleImport, TheHeaderNamesTheLayoutOrTheImportIsRefused) {
  struct Case {
    const char* bytes;
    const char* thrown;
    std::vector<std::string> cells;
  };
  for (const Case& c : {
           Case{"sample\tTreatment\tDose\n", "", {"sample", "Treatment", "Dose"}},
           Case{"Sample,Dose,\r\n", "", {"Sample", "Dose"}},
           Case{"image\tname\tDose\n", "", {"image", "name", "Dose"}},
           Case{"Image,Sample\n", "", {"Image", "Sample"}},
           Case{"Samples\tDose\n", "Wrong format.", {}},
           Case{"SAMPLE\tDose\n", "Wrong format.", {}},
           Case{"IMAGE\tsample\n", "Wrong format.", {}},
           Case{"", "Wrong format.", {}},
           Case{"\nsample\tDose\n", "Wrong format.", {}},
           Case{"image\n", "Can't find samples.", {}},
           Case{"image\t\n", "Can't find samples.", {}},
       }) {
    SCOPED_TRACE(c.bytes);
    const std::string path = file("header.txt", c.bytes);
    std::string thrown;
    std::vector<std::string> cells;
    try {
      cells = db_->mReadImportHeader(path);
    } catch (const CTLException& e) {
      thrown = e.text();
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(cells, c.cells);
    if (*c.thrown) {
      thrown.clear();
      EXPECT_EQ(import(path, &thrown), nullptr);
      EXPECT_EQ(thrown, c.thrown);
    }
  }
  std::string thrown;
  EXPECT_EQ(import(dir_.path("no such file.txt"), &thrown), nullptr);
  EXPECT_EQ(thrown, "Unable to open file.");
  EXPECT_EQ(db_->m_attribList->size(), 0u);
}

// A gel named on a line goes to that line's sample, from any sample that
// had it; a name that is no gel's still imports the sample; a new sample is
// dated now, to the minute.
TEST_F(SampleImport, GelsMoveToTheSampleOfTheirLine) {
  Wsitem* gel1 = scan("gel01", 1, 0x6001);
  Wsitem* gel2 = scan("gel02", 3, 0x6002);
  AnalysisImage* image1 = db_->mCreateImageForItem(gel1, false);
  AnalysisSample* s1 = db_->mCreateSample("s1");
  s1->mAddImageId(image1->m_ID);
  const std::string path = file("gels.txt",
                                "image\tsample\tDose\n"
                                "gel01 v1\ts2\t5\n"
                                "gel99 v1\ts3\t6\n"
                                "gel02 v3\ts2\n"
                                "gel02 v1\ts4\n"
                                "gel02 v3\ts5\n"
                                "gel02 v3\ts2\n");
  const tm_time start = tm_now();
  std::unique_ptr<SampleDatabase> imported = import(path);
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string("4 Samples and 1 attribute were imported.\n") +
                                                             kSdbImportCountDetail});
  // A gel named again moves again, also one this file gave its image.
  EXPECT_EQ(imported->mFindSampleByName("s5")->mGetImageCount(), 0);
  const AnalysisSample* gone = imported->mFindSampleByName("s1");
  const AnalysisSample* s2 = imported->mFindSampleByName("s2");
  const AnalysisSample* s3 = imported->mFindSampleByName("s3");
  const AnalysisSample* s4 = imported->mFindSampleByName("s4");
  ASSERT_TRUE(gone && s2 && s3 && s4);
  EXPECT_EQ(gone->mGetImageCount(), 0);
  EXPECT_TRUE(s2->mHasImageId(image1->m_ID));
  const AnalysisImage* image2 = imported->mGetImageOfItem(gel2);
  ASSERT_NE(image2, nullptr);
  EXPECT_EQ(image2->mGetName(), "gel02");
  EXPECT_EQ(image2->mScanItem(), gel2);
  EXPECT_TRUE(s2->mHasImageId(image2->m_ID));
  EXPECT_EQ(s2->mGetImageCount(), 2);
  EXPECT_EQ(s3->mGetImageCount(), 0) << "gel99 is no gel of the experiment";
  EXPECT_EQ(s4->mGetImageCount(), 0) << "gel02 is version 3";
  EXPECT_EQ(imported->m_imageList->size(), 2u);
  EXPECT_EQ(imported->mGetValueText(imported->mFindAttributeByName("Dose")->m_ID,
                                    s3->mFindPair(imported->mFindAttributeByName("Dose")->m_ID)->m_valueId),
            "6");
  for (const AnalysisSample* s : {s2, s3, s4}) {
    EXPECT_EQ(s->m_acqDate % 60, 0u);
    EXPECT_GE(s->m_acqDate + 60, start);
    EXPECT_LE(s->m_acqDate, tm_now());
  }
  EXPECT_EQ(imported->mFindSampleByName("s1")->m_acqDate, s1->m_acqDate) << "a sample found keeps its date";
  // The database imported from stays as it was.
  EXPECT_TRUE(s1->mHasImageId(image1->m_ID));
}
