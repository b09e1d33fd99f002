// The import panel of File > Import as a user drives it: the command that
// opens one panel on the experiment in front and refuses an experiment in
// use, the text file chosen in the open dialog and its header shown, Import
// replacing the database only after every line was read, and the import of
// another experiment's samples with its question and closing message.
#include "quantities/sample_import_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "panels/alert_panel.h"
#include "platform/dialogs.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/sdb_file.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/alert_answers.h"
#include "shell/context_check.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// Both service interfaces the command asks are answered from the one pointer. While set is null
// the count is 0 and no experiment is returned, so clearing context_.set is enough to stand for
// having no experiment in front.
struct ImportContext : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

// Keeps the topic codes asked for instead of showing help, so a test can compare them after a
// click.
struct ImportHelp : GuideServices {
  std::vector<int32_t> topics;
  void mShowHelpTopic(int32_t code) override { topics.push_back(code); }
};

// Does nothing when called. A claim is added and released by this function together with an
// owner's address, so the address alone tells several claims on one item apart.
void isa_claim(int, Wsitem*, void*) {}

// Each test drives the panel through the command, scripted dialogs and scripted alerts, then looks
// at the panel and at the experiment's database. Answers must be queued before the click or
// command that needs them, because the dialog or alert is answered inside that call.
class SampleImportPanel : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    // The open panel is found through a static function, so it belongs to no fixture. Resetting
    // here and in TearDown keeps one test's panel from being returned as already open in the next.
    sample_import_reset();
    ctx_set_workset_services(&context_);
    ctx_set_experiment_services(&context_);
    guide_set_services(&help_);
    dir_ = scratch_.root() + "/import";
    std::filesystem::create_directories(dir_);
    set_ = std::make_unique<MatchSet>(false);
    // The in-use check looks at this item's claims, which the first test adds and releases by
    // hand.
    set_->m_item = &item_;
    auto db = std::make_unique<SampleDatabase>();
    // The starting state the tests measure against: a merge turns liver into kidney, a refusal
    // leaves just "kept", and a replacement removes it.
    db->mCreateSample("kept")->mSetAttributeValueText("tissue", "liver");
    set_->mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::move(db)));
    context_.set = set_.get();
  }
  // The services registered in SetUp are members of this fixture, so they are unregistered here,
  // before the fixture is destroyed.
  void TearDown() override {
    sample_import_reset();
    plat::clearDialogScript();
    guide_set_services(nullptr);
    ctx_reset();
    qtest::QuantityExperimentTest::TearDown();
  }

  // Looked up through the experiment on each call, since a successful import puts another database
  // object in place and a pointer taken earlier no longer names the current one.
  SampleDatabase* db() const { return sample_database_of(set_->m_sampleDatabase.get()); }
  std::vector<std::string> samples() const {
    std::vector<std::string> out;
    for (const AnalysisSample* s : *db()->m_sampleList) out.push_back(s->mGetName());
    return out;
  }
  // "(none)" means the sample or the attribute does not exist, which keeps that case apart from an
  // empty value, returned as "".
  std::string value(const std::string& sample, const std::string& attribute) const {
    const AnalysisSample* s = db()->mFindSampleByName(sample);
    const SampleAttribute* a = db()->mFindAttributeByName(attribute);
    return s && a ? s->mGetValueText(a->m_ID) : "(none)";
  }
  // Returns the panel open afterwards, or null when the experiment was in use, a refusal that
  // still returns 0. With no experiment in front the result is -1, so that case calls the command
  // directly.
  ImportSampleAttributesPanel* command(int32_t code) {
    CommandRecord record{};
    record.code = code;
    EXPECT_EQ(import_sample_attributes_command(&record), 0);
    settle();
    return ImportSampleAttributesPanel::mOpenPanel();
  }
  // The open dialog answers with a file of the folder.
  void answer_dialog(const std::string& name) {
    plat::DialogAnswer a;
    a.ok = true;
    a.directory = dir_;
    a.names = {name};
    plat::scriptDialogAnswer(a);
  }
  // Import and Cancel can close the panel, so after such a click the tests ask mOpenPanel() again
  // rather than use p.
  void click(ImportSampleAttributesPanel* p, int32_t ident) { ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    write_file_text(path, text);
    return path;
  }

  ImportContext context_;
  ImportHelp help_;
  qtest::AuditedItem item_;
  std::string dir_;
};

TEST_F(SampleImportPanel, TheCommandOpensOnePanelAndRefusesAnExperimentInUse) {
  ImportSampleAttributesPanel* p = command(kIsaCmdFromFile);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mExperiment(), set_.get());
  EXPECT_STREQ(pnl_find(p->mGetRecord(), ISA_FRAME)->text, kIsaTitleFile);
  EXPECT_NE(pnl_find(p->mGetRecord(), ISA_EXAMPLE), nullptr);
  EXPECT_FALSE(p->mIsEnabled(ISA_IMPORT)) << "no file yet";
  EXPECT_EQ(command(kIsaCmdFromExperiment), p) << "raised, not made again";
  click(p, ISA_HELP);
  EXPECT_EQ(help_.topics, std::vector<int32_t>{kIsaHelpTopic});
  click(p, ISA_CANCEL);
  EXPECT_EQ(ImportSampleAttributesPanel::mOpenPanel(), nullptr);

  // Three claims on the experiment's item: in use elsewhere.
  int owners[3];
  // The owners' values are never read; their three addresses make three separate claims. Three are
  // refused, and releasing one leaves two, which is accepted.
  for (int& o : owners) item_.mAddClaim(&isa_claim, &o, 0, "test");
  alert_answers::answer_next(0);
  EXPECT_EQ(command(kIsaCmdFromFile), nullptr);
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{std::string(kIsaInUseText) + "\n" + kIsaInUseDetail});
  item_.mReleaseClaim(&isa_claim, &owners[2]);
  EXPECT_NE(command(kIsaCmdFromFile), nullptr) << "two claims leave it free";
  for (int& o : owners) item_.mReleaseClaim(&isa_claim, &o);

  context_.set = nullptr;
  // The in-use alert is still in the list, so it is cleared for the size of 1 to count the next
  // refusal alone.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  CommandRecord record{};
  record.code = kIsaCmdFromFile;
  EXPECT_EQ(import_sample_attributes_command(&record), -1) << "no experiment in front";
  EXPECT_EQ(alert_answers::shown().size(), 1u) << "the context's refusal";
}

// The chosen file's name and header are shown; Import merges its lines into
// the database, says what it imported and closes the panel.
TEST_F(SampleImportPanel, ImportMergesTheChosenFileAndSaysWhatItImported) {
  // The first line changes an existing sample and the second adds one, so the message counts 1
  // sample. It counts 2 attributes because both columns count, although tissue was already in the
  // database.
  write("samples.txt", "sample\ttissue\tweek\r\nkept\tkidney\t3\r\nnew one\t\t5\r\n");
  ImportSampleAttributesPanel* p = command(kIsaCmdFromFile);
  ASSERT_NE(p, nullptr);
  answer_dialog("samples.txt");
  click(p, ISA_CHOOSE);
  EXPECT_STREQ(p->mFileName(), "samples.txt");
  // Each header cell is followed by a blank, hence the one at the end.
  EXPECT_STREQ(p->mHeaderText(), "sample tissue week ");
  EXPECT_TRUE(p->mIsEnabled(ISA_IMPORT));
  ASSERT_FALSE(plat::dialogRecords().empty());
  EXPECT_EQ(plat::dialogRecords().back().open.title, kIsaChooseFileTitle);

  // Kept for its address only and not read after the import. A merge made in place would leave the
  // address the same.
  const SampleDatabase* before = db();
  alert_answers::answer_next(0);
  click(p, ISA_IMPORT);
  EXPECT_EQ(ImportSampleAttributesPanel::mOpenPanel(), nullptr) << "Import closes the panel";
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string("1 Sample and 2 attributes were imported.\n") +
                                                             kSdbImportCountDetail});
  ASSERT_FALSE(alert_answers::shown_icons().empty());
  EXPECT_EQ(alert_answers::shown_icons().back(), ALERT_ICON_INFO) << "a success is news, not a warning";
  EXPECT_NE(db(), before) << "the imported copy took the database's place";
  EXPECT_EQ(samples(), (std::vector<std::string>{"kept", "new one"}));
  EXPECT_EQ(value("kept", "tissue"), "kidney");
  EXPECT_EQ(value("new one", "tissue"), "") << "the empty cell";
  EXPECT_EQ(value("new one", "week"), "5");
  EXPECT_TRUE(set_->m_flags & MSET_CHANGED);
}

// A file refused at its header cannot be imported; one refused at a line
// leaves the database as it was and the panel open.
TEST_F(SampleImportPanel, ARefusedFileLeavesTheDatabaseAndThePanelAsTheyWere) {
  ImportSampleAttributesPanel* p = command(kIsaCmdFromFile);
  ASSERT_NE(p, nullptr);
  alert_answers::answer_next(0);
  // Handing the path over directly skips the dialog. The header is checked as the file is taken,
  // so the alert comes before any click on Import.
  p->mTakeFile(write("upper.txt", "SAMPLE\ttissue\nx\ty\n"), nullptr);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kIsaErrorText) + "\n" + kSdbImportWrongFormat});
  EXPECT_FALSE(p->mIsEnabled(ISA_IMPORT));
  EXPECT_STREQ(p->mHeaderText(), "");

  alert_answers::shown().clear();
  p->mTakeFile(write("third.txt", "sample\ttissue\na\tliver\nb\tlung\nc\tx\ty\n"), nullptr);
  // A good header is enough to enable Import; the bad line is found when Import reads the rest.
  ASSERT_TRUE(p->mIsEnabled(ISA_IMPORT));
  const SampleDatabase* before = db();
  alert_answers::answer_next(0);
  click(p, ISA_IMPORT);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kIsaErrorText) + "\nCan't import line 4"});
  EXPECT_EQ(ImportSampleAttributesPanel::mOpenPanel(), p);
  EXPECT_EQ(db(), before);
  EXPECT_EQ(samples(), std::vector<std::string>{"kept"});
  EXPECT_FALSE(set_->m_flags & MSET_CHANGED);
}

// Another experiment's samples replace this one's after the question; its
// gels are not this experiment's, so the images are forgotten.
TEST_F(SampleImportPanel, AnotherExperimentsSamplesReplaceTheseAfterTheQuestion) {
  SampleDatabase other;
  // One sample with a value, one without, and an image, so the test can tell samples and values
  // that come across from images that do not.
  other.mCreateSample("o1")->mSetAttributeValueText("dose", "2");
  other.mCreateSample("o2");
  other.mCreateImage("gel 7 v1", false);
  // The samples are read from the database file in the data folder named after the experiment, so
  // other.ms itself can be empty.
  const std::string data = dir_ + "/" + mset_data_dir_name("other.ms");
  std::filesystem::create_directories(data);
  sdb_write_file(other, sdb_file_path(data, "other"), false);
  write("other.ms", "");

  ImportSampleAttributesPanel* p = command(kIsaCmdFromExperiment);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(pnl_find(p->mGetRecord(), ISA_FRAME)->text, kIsaTitleExperiment);
  EXPECT_EQ(pnl_find(p->mGetRecord(), ISA_HEADER), nullptr);
  answer_dialog("other.ms");
  click(p, ISA_CHOOSE);
  EXPECT_STREQ(p->mFileName(), "other.ms");
  ASSERT_TRUE(p->mIsEnabled(ISA_IMPORT));

  // A single answer is queued because No ends the import at the question, with no closing message.
  qtest::answer_in_turn({alert_answers::NO});
  click(p, ISA_IMPORT);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kIsaConfirmText) + "\n" + kIsaConfirmDetail});
  EXPECT_EQ(samples(), std::vector<std::string>{"kept"}) << "No keeps the samples";
  EXPECT_EQ(ImportSampleAttributesPanel::mOpenPanel(), p);

  alert_answers::shown().clear();
  // The first answer is for the question, the second for the closing message that follows it.
  qtest::answer_in_turn({alert_answers::YES, 0});
  click(p, ISA_IMPORT);
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{std::string(kIsaConfirmText) + "\n" + kIsaConfirmDetail,
                                                              std::string("2 Samples imported.\n") + kIsaAssignDetail}));
  ASSERT_FALSE(alert_answers::shown_icons().empty());
  EXPECT_EQ(alert_answers::shown_icons().back(), ALERT_ICON_INFO) << "a success is news, not a warning";
  EXPECT_EQ(ImportSampleAttributesPanel::mOpenPanel(), nullptr);
  // "kept" is gone, so this import replaces the samples where a text file would merge into them.
  EXPECT_EQ(samples(), (std::vector<std::string>{"o1", "o2"}));
  EXPECT_EQ(value("o1", "dose"), "2");
  EXPECT_EQ(db()->m_imageList->size(), 0u);
  EXPECT_TRUE(db()->mIsModified());

  // An experiment without samples is refused.
  SampleDatabase empty;
  const std::string data2 = dir_ + "/" + mset_data_dir_name("empty.ms");
  std::filesystem::create_directories(data2);
  sdb_write_file(empty, sdb_file_path(data2, "empty"), false);
  // The import before closed its panel, so this opens a new one with no file chosen.
  p = command(kIsaCmdFromExperiment);
  ASSERT_NE(p, nullptr);
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  // Refused as soon as the experiment is taken, so the replace question is not reached and one
  // answer is enough.
  p->mTakeExperiment(dir_ + "/empty.ms", nullptr);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kIsaNoSamplesText});
  EXPECT_FALSE(p->mIsEnabled(ISA_IMPORT));
}

}  // namespace
