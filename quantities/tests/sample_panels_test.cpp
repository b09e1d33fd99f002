// The sample and attribute panels on the headless screen: the controls
// they build, the name check of Done, the chooser, the fields shown and
// what create and update write into the database, and a modal run driven
// by typed keys and clicks.
#include "quantities/sample_panels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "panels/text_fields.h"
#include "quantities/sample_database.h"
#include "quantities/tests/sample_test_memory.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "testing/window_fixture.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// The help topics asked for.
struct RecordedHelp : GuideServices {
  std::vector<int32_t> topics;
  // Only notes the code, so a test can press Help and compare the topic without a guide panel
  // opening.
  void mShowHelpTopic(int32_t code) override { topics.push_back(code); }
};

// Ident of the popup list's first row; row n is found at this ident plus n.
constexpr int32_t kChooserRow = POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW;

// Fixture with an empty database and one panel at a time. Tests open a panel with show(), fill its
// buffers directly, and send it button presses with press() or done(); the last test runs its own
// panel modally instead.
class SamplePanels : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    alert_install_hooks();
    textfield_install_hooks();
    alert_answers::shown().clear();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(104857600, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    // The services are set as a pointer to a member of this fixture, so TearDown must set them
    // back to null before the fixture is destroyed.
    guide_set_services(&help_);
    db_ = std::make_unique<SampleDatabase>();
  }
  void TearDown() override {
    // The panel was given a raw pointer to the database, so it has to go before the database does.
    panel_.reset();
    db_.reset();
    guide_set_services(nullptr);
    qvm_shutdown();
    WindowTest::TearDown();
  }
  // Takes over the panel and hands back its concrete type, which panel_ no longer knows. The
  // reference is good until panel_ is reset or another panel is shown. Opening modeless lets the
  // test go on while the panel is up.
  template <class Panel>
  Panel& show(std::unique_ptr<Panel> made) {
    Panel& p = *made;
    panel_ = std::move(made);
    p.mShow(PNL_OPEN_MODELESS);
    settle();
    return p;
  }
  // Delivers the action straight to the panel's record, without a mouse click, and returns the
  // panel's answer. It needs a panel opened by show().
  int press(int32_t ident) { return ptest::deliver(panel_->mGetRecord(), CE_ACTION, ident); }
  // Done, with the refusal it is to show answered: the modal result it
  // left (kNoResult while the panel stays open) and the alerts shown.
  static constexpr int kNoResult = 99;
  std::pair<int, std::vector<std::string>> done(int32_t ident, bool refused) {
    alert_answers::shown().clear();
    if (refused) alert_answers::answer_next(0);
    // Set beforehand so that a panel which stays open can be told from one that ends with 0: a
    // refused Done leaves 99 untouched.
    panel_->mSetModalResult(kNoResult);
    press(ident);
    return {panel_->mModalResult(), alert_answers::shown()};
  }
  // Fills the text fields with known values, with the barcode derived from the name: sample "s3"
  // has barcode "BC-s3". Tests compare the panel's buffers with these.
  AnalysisSample* sample(const std::string& name) {
    AnalysisSample* s = db_->mCreateSample(name);
    s->mSetDescription("desc of " + name);
    s->mSetIndividual("mouse 7");
    s->mSetBarcode("BC-" + name);
    s->mSetDate("03-Mar-2021 09:15");
    return s;
  }

  TempDir scratch_{"sample-panels"};
  RecordedHelp help_;
  std::unique_ptr<SampleDatabase> db_;
  std::unique_ptr<CPanel> panel_;
};

}  // namespace

TEST_F(SamplePanels, TitlesHelpTopicsAndTheChooserButton) {
  struct Case {
    bool sample, isNew;
    // Three states matter: nullopt builds no chooser button, an empty list builds a disabled one,
    // and a list with ids builds an enabled one.
    std::optional<std::vector<uint64_t>> choices;
    const char* title;
    int help;
    bool chooser, chooserEnabled;
  };
  AnalysisSample* s = sample("s1");
  SampleAttribute* a = db_->mCreateAttribute("Dose");
  for (const Case& c : {
           Case{true, true, std::nullopt, "Enter Sample", 64409, false, false},
           Case{true, false, std::vector<uint64_t>{}, "Edit Selected Sample", 64405, true, false},
           Case{true, true, std::vector<uint64_t>{s->m_ID}, "Enter Sample", 64409, true, true},
           Case{false, true, std::nullopt, "Enter Attribute", 64410, false, false},
           Case{false, false, std::vector<uint64_t>{}, "Edit Selected Attribute", 64403, true, false},
           Case{false, false, std::vector<uint64_t>{a->m_ID}, "Edit Selected Attribute", 64403, true, true},
       }) {
    SCOPED_TRACE(c.title);
    // The base type lets one set of checks serve both panels; the idents differ, so each check
    // picks the SMPL or the AEP one by c.sample.
    SampleEntryPanel* p = nullptr;
    if (c.sample) p = &show(std::make_unique<SampleDetailPanel>(db_.get(), c.isNew, true, c.choices));
    else p = &show(std::make_unique<AttributeEntryPanel>(db_.get(), c.isNew, true, c.choices));
    EXPECT_EQ(p->mGetRecord()->title.value_or(""), c.title);
    const int32_t chooser = c.sample ? int32_t(SMPL_CHOOSE) : int32_t(AEP_CHOOSE);
    EXPECT_EQ(pnl_find(p->mGetRecord(), chooser) != nullptr, c.chooser);
    if (c.chooser) {
      EXPECT_EQ(p->mIsEnabled(chooser), c.chooserEnabled);
    }
    for (int32_t ident : c.sample ? std::vector<int32_t>{SMPL_NAME, SMPL_DESCRIPTION, SMPL_INDIVIDUAL, SMPL_BARCODE,
                                                         SMPL_DATE, SMPL_DONE, SMPL_CANCEL, SMPL_HELP}
                                  : std::vector<int32_t>{AEP_NAME, AEP_DESCRIPTION, AEP_DONE, AEP_CANCEL, AEP_HELP})
      EXPECT_NE(pnl_find(p->mGetRecord(), ident), nullptr) << ident;
    help_.topics.clear();
    EXPECT_EQ(press(c.sample ? int32_t(SMPL_HELP) : int32_t(AEP_HELP)), PANEL_GO_ON);
    EXPECT_EQ(help_.topics, std::vector<int32_t>{c.help});
    // Cancel is checked last because it ends the panel; the reset below then makes room for the
    // next case.
    press(c.sample ? int32_t(SMPL_CANCEL) : int32_t(AEP_CANCEL));
    EXPECT_EQ(p->mModalResult(), PANEL_RESULT_CLOSED);
    panel_.reset();
  }
}

// Done checks the name: none is refused; with unique names a name another
// sample or attribute holds is refused, the shown one's own is not.
TEST_F(SamplePanels, DoneRefusesAMissingOrTakenName) {
  AnalysisSample* s1 = sample("s1");
  sample("s2");
  db_->mCreateAttribute("Dose");
  const char* kSample = "Samples must have a name, and the name must be unique";
  const char* kAttribute = "Attributes must have a name, and the name must be unique";
  struct Case {
    // showOwn loads s1 into the panel before the name is written, so the name "s1" counts as the
    // shown sample's own and passes, while "s2" is still taken. Without unique, just the empty
    // name is refused. "dose" passes beside "Dose", as names are compared with case.
    bool sample, unique, showOwn;
    const char* name;
    bool valid;
  };
  for (const Case& c : {
           Case{true, true, false, "", false},
           Case{true, true, false, "s3", true},
           Case{true, true, false, "s2", false},
           Case{true, true, true, "s1", true},
           Case{true, true, true, "s2", false},
           Case{true, false, false, "s2", true},
           Case{true, false, false, "", false},
           Case{false, true, false, "", false},
           Case{false, true, false, "Dose", false},
           Case{false, true, false, "dose", true},
           Case{false, false, false, "Dose", true},
       }) {
    SCOPED_TRACE(std::string(c.sample ? "sample " : "attribute ") + c.name + (c.unique ? " unique" : ""));
    if (c.sample) {
      SampleDetailPanel& p = show(std::make_unique<SampleDetailPanel>(db_.get(), !c.showOwn, c.unique));
      if (c.showOwn) p.mShowSample(*s1);
      // Written after mShowSample, which fills the same buffer and would overwrite the case's
      // name.
      std::snprintf(p.mNameBuffer(), kSmplNameBytes, "%s", c.name);
    } else {
      AttributeEntryPanel& p = show(std::make_unique<AttributeEntryPanel>(db_.get(), true, c.unique));
      std::snprintf(p.mNameBuffer(), kAepNameBytes, "%s", c.name);
    }
    const auto [answer, alerts] = done(c.sample ? int32_t(SMPL_DONE) : int32_t(AEP_DONE), !c.valid);
    // An accepted Done leaves 0, a refused one leaves the 99 that done() put there, together with
    // exactly one alert.
    EXPECT_EQ(answer, c.valid ? 0 : kNoResult);
    EXPECT_EQ(alerts, c.valid ? std::vector<std::string>{} : std::vector<std::string>{c.sample ? kSample : kAttribute});
    panel_.reset();
  }
}

// What is shown fits the buffers; create and update write the buffers into
// the database, the date read back from its text.
TEST_F(SamplePanels, ShownFieldsCreateAndUpdate) {
  // Forty characters is the length to fit: the name must come back whole, while the description of
  // 80 characters set below is cut to the 59 its buffer holds.
  const std::string name40(40, 'n');
  AnalysisSample* s = sample(name40);
  s->mSetDescription(std::string(80, 'd'));
  SampleDetailPanel& p = show(std::make_unique<SampleDetailPanel>(db_.get(), false, true));
  p.mShowSample(*s);
  EXPECT_EQ(p.mShownId(), s->m_ID);
  EXPECT_EQ(std::string(p.mNameBuffer()), name40) << "forty characters fit the sample's name";
  EXPECT_EQ(std::string(p.mDescriptionBuffer()), std::string(59, 'd'));
  EXPECT_STREQ(p.mIndividualBuffer(), "mouse 7");
  EXPECT_STREQ(p.mDateBuffer(), tm_format(s->m_acqDate, kSmplShownDateFlags));
  EXPECT_EQ(p.mFindSample(), s);
  // Filling the sample changed the database, so the mark is cleared to show that mUpdateSample
  // sets it.
  db_->mClearModified();
  std::snprintf(p.mNameBuffer(), kSmplNameBytes, "%s", "renamed");
  std::snprintf(p.mBarcodeBuffer(), kSmplBarcodeBytes, "%s", "BC-9");
  std::snprintf(p.mDateBuffer(), kSmplDateBytes, "%s", "24-Dec-2020 18:30");
  p.mUpdateSample(s->m_ID);
  EXPECT_EQ(s->mGetName(), "renamed");
  EXPECT_EQ(s->mGetBarcode(), "BC-9");
  // The first 17 characters are the date with hours and minutes, as in "24-Dec-2020 18:30"; what
  // the format may add after them is not compared.
  EXPECT_EQ(std::string(tm_format(s->m_acqDate, kSmplShownDateFlags)).substr(0, 17), "24-Dec-2020 18:30");
  EXPECT_TRUE(db_->mIsModified());
  // Just the name is changed. The barcode and date buffers still hold the values of the update
  // above, and the new sample is expected to take them over.
  std::snprintf(p.mNameBuffer(), kSmplNameBytes, "%s", "fresh");
  const uint64_t id = p.mCreateSample();
  AnalysisSample* fresh = db_->mFindSample(id);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->mGetName(), "fresh");
  EXPECT_EQ(fresh->mGetBarcode(), "BC-9");
  EXPECT_EQ(fresh->m_acqDate, s->m_acqDate);
  panel_.reset();

  // The 45 characters are longer than the attribute panel's name buffer, which keeps 39. The
  // lookup goes by the buffer's text, so the cut name finds nothing.
  SampleAttribute* dose = db_->mCreateAttribute(std::string(45, 'a'));
  dose->mSetDescription("mg per kg");
  AttributeEntryPanel& a = show(std::make_unique<AttributeEntryPanel>(db_.get(), false, true));
  a.mShowAttribute(*dose);
  EXPECT_EQ(std::string(a.mNameBuffer()), std::string(39, 'a')) << "the attribute's name holds 39 characters";
  EXPECT_STREQ(a.mDescriptionBuffer(), "mg per kg");
  EXPECT_EQ(a.mFindAttribute(), nullptr) << "the cut name is no attribute's";
  std::snprintf(a.mNameBuffer(), kAepNameBytes, "%s", "Dose");
  db_->mClearModified();
  // The id is passed in, so the update reaches the attribute even though the cut name could not
  // find it. Once the name is "Dose" in both buffer and database, the lookup succeeds.
  a.mUpdateAttribute(dose->m_ID);
  EXPECT_EQ(dose->mGetName(), "Dose");
  EXPECT_TRUE(db_->mIsModified());
  EXPECT_EQ(a.mFindAttribute(), dose);
  std::snprintf(a.mNameBuffer(), kAepNameBytes, "%s", "Sex");
  // The description buffer was not touched since the first attribute was shown, so the new
  // attribute gets "mg per kg" too.
  SampleAttribute* sex = a.mCreateAttribute();
  EXPECT_EQ(sex->mGetName(), "Sex");
  EXPECT_EQ(sex->mGetDescription(), "mg per kg");
  EXPECT_EQ(db_->mFindAttributeByName("Sex"), sex);
}

TEST_F(SamplePanels, ANewSampleIsDatedNow) {
  const tm_time before = tm_now();
  SampleDetailPanel& p = show(std::make_unique<SampleDetailPanel>(db_.get(), true, true));
  const tm_time shown = tm_parse(p.mDateBuffer(), kSmplShownDateFlags);
  // The shown text has no seconds, so the time read back may lie up to 59 seconds before the
  // start: a panel opened at 09:15:40 shows 09:15. Adding 60 covers that loss.
  EXPECT_GE(shown + 60, before) << p.mDateBuffer();
  EXPECT_LE(shown, tm_now());
  EXPECT_EQ(std::strlen(p.mDateBuffer()), std::strlen("03-Mar-2021 09:15")) << p.mDateBuffer();
}

// The chooser lists the names of the choices that still exist, and the one
// picked is shown; an empty list has nothing to choose.
TEST_F(SamplePanels, TheChooserShowsThePickedComponent) {
  AnalysisSample* s1 = sample("s1");
  AnalysisSample* gone = sample("gone");
  AnalysisSample* s3 = sample("s3");
  // The ids are collected before the deletion below, so the list handed to the panel holds one
  // that no longer names a sample.
  const std::vector<uint64_t> ids = {s1->m_ID, gone->m_ID, s3->m_ID};
  db_->mDeleteSample(gone->m_ID);
  SampleDetailPanel& p = show(std::make_unique<SampleDetailPanel>(db_.get(), true, true, ids));
  std::vector<std::string> offered;
  // Set up before the press, because the chooser runs its popup inside that call and returns only
  // after a row is picked.
  atest::once_running([&offered] {
    pnl* popup = atest::top_panel();
    // Rows are read until the first ident that does not exist; a row without text is left out of
    // the list.
    for (int row = 0; popup && pnl_find(popup, kChooserRow + row); ++row)
      if (pel* e = pnl_find(popup, kChooserRow + row); e->text) offered.push_back(e->text);
    // The second row is s3, since the deleted sample has no row. In the ids given to the panel,
    // index 1 is the deleted one, so the pick must be mapped through the rows offered and not
    // through that list.
    plat::headless::click(atest::middle_of(kChooserRow + 1));
  });
  EXPECT_EQ(press(SMPL_CHOOSE), PANEL_GO_ON);
  EXPECT_EQ(offered, (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(p.mShownId(), s3->m_ID);
  EXPECT_STREQ(p.mNameBuffer(), "s3");
  EXPECT_STREQ(p.mBarcodeBuffer(), "BC-s3");
  // The shown sample keeps its own name under unique names.
  EXPECT_TRUE(p.mIsValid());
  panel_.reset();

  AttributeEntryPanel& a = show(std::make_unique<AttributeEntryPanel>(db_.get(), true, true, std::vector<uint64_t>{}));
  alert_answers::answer_next(0);
  // Called directly instead of through the button, which is disabled for an empty list.
  a.mChoose();
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"No selection available."});
}

// A modal run as a user makes it: the name typed into its input, Return
// for Done.
TEST_F(SamplePanels, AModalRunTakesTheTypedNameAndEndsWithDone) {
  sample("s1");
  // Not opened with show(), because mRunModal opens the panel itself and holds the test until it
  // ends. The steps that drive it are therefore all set up before that call.
  SampleDetailPanel p(db_.get(), true, true);
  // Stays 0 until the first step runs inside the panel, and alert_up asks for more than 0, so the
  // alert step cannot fire before the panel's own cursor depth is known.
  int depth = 0;  // the cursors pushed while the panel runs
  atest::once_running([&depth] {
    depth = gfx_cursor_depth();
    plat::headless::click(atest::middle_of(SMPL_NAME));
    plat::headless::text("s1");
    plat::headless::key(plat::vk::Return);
  });
  // "s1" is taken: the refusal, then a second name. The alert is known as
  // the top panel that is not this one, since the panel's idents overlap
  // the alert's; it takes clicks once its run has pushed a cursor.
  auto alert_up = [&p, &depth] {
    pnl* top = atest::top_panel();
    return depth > 0 && gfx_cursor_depth() > depth && top && top != p.mGetRecord() &&
           pnl_find(top, ALERT_ID_FIRST_BUTTON);
  };
  atest::when(alert_up, [] {
    pel* m = pnl_find(atest::top_panel(), ALERT_ID_MESSAGE);
    // The alert is answered here by a real click, so its text is noted by hand. The next step also
    // waits for this entry before it types again.
    alert_answers::shown().push_back(m && m->text ? m->text : "");
    plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON));
  });
  // Waits for two things: the alert has been noted, and the panel is on top again. With the first
  // missing, this step could type before the first name was refused.
  atest::when([&p] { return !alert_answers::shown().empty() && atest::top_panel() == p.mGetRecord(); },
              [] {
                plat::headless::click(atest::middle_of(SMPL_NAME));
                // The refused "s1" is still in the input, so typing a single "0" makes it "s10", a
                // name no sample holds.
                plat::headless::text("0");
                plat::headless::key(plat::vk::Return);
              });
  EXPECT_EQ(p.mRunModal(0), 0);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Samples must have a name, and the name must be unique"});
  EXPECT_STREQ(p.mNameBuffer(), "s10");
  // The run has just checked the name; the sample is made by this separate call, from the buffers
  // that outlive the run.
  EXPECT_EQ(db_->mFindSample(p.mCreateSample())->mGetName(), "s10");
}
