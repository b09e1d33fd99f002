// Adding members from files as the gel-selection page does: TIFF gels of
// 8, 12 and 16 bits chosen in the file dialog, each checked for its kind,
// for duplicates and for a plausible physical size before it becomes a
// member; an unreadable file reported by name while the others of the
// add go in; the size question's answers for one file and for all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "detection/tests/gel_window_fixture.h"
#include "experiment/creation/experiment_select_comp.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/gel_spots_files.h"
#include "testing/gel_tiff.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "panels/multi_select_list.h"
#include "panels/text_fields.h"
#include "experiment/creation/gel_size_alert_panel.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_element_state.h"

namespace {

// The buttons of the add's questions.
constexpr int kYes = 0, kYesToAll = 1, kNo = 2, kNoToAll = 3, kCancel = 4;
// The first button again, the same position as kYes; button numbers are added to
// ALERT_ID_FIRST_BUTTON to find the element to click.
constexpr int kOk = 0;

// The page that holds the members list.
class Page : public CPanel {
 public:
  void mBuildControls() override {
    PanelBuilder root(this);
    // The pointer is null until SetUp hands the list over, and again for a moment when a test
    // swaps one list for another.
    if (list) list->mBuildControls(root, ROW_NEW);
  }
  ExperimentSelectComp* list = nullptr;
};

// A gel written as a TIFF with its physical size.
struct GelFile {
  std::string name;
  int width, height;
  double width_mm, height_mm;
  // Cases that leave the form out are written with 16 bits; the large gels of the size test ask
  // for 8.
  gvtest::GelForm form = gvtest::GelForm::Bits16;
};

// Each test gets its own experiment, page and members list, and a temporary directory for the gel
// files. Tests write files with write or write_plain, script the alert answers, call add and
// compare the members and the recorded alerts.
class AddMembers : public gwtest::GelWindowTest {
 protected:
  void SetUp() override {
    GelWindowTest::SetUp();
    mset_install_item_hooks();
    std::filesystem::create_directories(gels.root());
    // The experiment comes first because the list is built on it, and the list is given to the
    // page before mShow opens it, so the page's mBuildControls finds it.
    experiment = std::make_unique<MatchSet>(true);
    experiment->m_msetId = 0x5e11;
    page = std::make_unique<Page>();
    list = std::make_unique<ExperimentSelectComp>(page.get(), kFirstIdent, experiment.get(), 12, 1);
    page->list = list.get();
    page->mShow(PNL_OPEN_MODELESS);
    settle();
    // The recorded alerts are shared through a static function, so they are emptied here to keep
    // earlier ones out of this test's expectations.
    alert_answers::shown().clear();
  }
  void TearDown() override {
    // The list goes first because it was built with pointers to the page and the experiment; both
    // must outlive it. The base fixture is taken down last.
    list.reset();
    page.reset();
    experiment.reset();
    GelWindowTest::TearDown();
  }

  std::string write(const GelFile& g) {
    const gvtest::SyntheticGel& gel = pixels(g.width, g.height, g.form);
    // The lambda reads the pixels row by row, at y * width + x. The millimetres go into the file
    // separately, so the same pixels can be given a plausible or a doubtful size.
    const std::string bytes = gvtest::greyTiffBytesSized(
        gel.width, gel.height, gel.bits, gvtest::kTiffBlackIsZero, g.width_mm, g.height_mm,
        [&](int x, int y) { return gel.pixels[size_t(y) * size_t(gel.width) + size_t(x)]; });
    const std::string path = gels.path(g.name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before a test adds or shortens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  // The pixels of a gel of that size and form, made once: files of the same
  // pixels differ only in the size they give in millimetres.
  const gvtest::SyntheticGel& pixels(int width, int height, gvtest::GelForm form) {
    // try_emplace inserts an empty gel when the key is new and reports it in `made`; only then are
    // the pixels computed. References into a std::map stay valid when more gels are added.
    auto [at, made] = made_.try_emplace({width, height, form});
    if (made) {
      gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(7);
      o.width = width;
      o.height = height;
      o.spot_count = 30;
      at->second = gvtest::convertSyntheticGel(gvtest::makeSyntheticGel(o), form);
    }
    return at->second;
  }
  std::map<std::tuple<int, int, gvtest::GelForm>, gvtest::SyntheticGel> made_;

  // A gel of a usual size: 100 x 120 mm.
  std::string write_plain(const std::string& name, gvtest::GelForm form = gvtest::GelForm::Bits16) {
    // 200 pixels over 100 mm and 240 over 120 mm both give 2 pixels a millimetre, a size the tests
    // expect to pass without a question.
    return write({name, 200, 240, 100, 120, form});
  }

  // The user picks the files in the dialog of the Add button.
  void add(const std::vector<std::string>& names) {
    // The answer is scripted before mAddFiles runs, since that call asks the dialog. Names are
    // relative to the temporary directory, which is passed as the dialog's directory.
    plat::DialogAnswer answer;
    answer.ok = true;
    answer.directory = gels.root();
    answer.names = names;
    plat::scriptDialogAnswer(answer);
    list->mAddFiles(nullptr);
  }

  std::vector<std::string> member_names() const {
    std::vector<std::string> names;
    // Members are numbered from 1, so the result's index 0 is member 1. The pointer is not tested:
    // the tests expect no gaps in the numbering.
    for (int m = 1; m <= experiment->m_memberCount; ++m) names.push_back(experiment->mGetMember(m)->m_name);
    return names;
  }
  static std::vector<std::string>& shown() { return alert_answers::shown(); }

  // The first element id handed to the list; the list made anew in the reuse test gets the same
  // one.
  static constexpr int32_t kFirstIdent = 2000;
  TempDir gels{"add_members_gels"};
  std::unique_ptr<MatchSet> experiment;
  std::unique_ptr<Page> page;
  std::unique_ptr<ExperimentSelectComp> list;
};

// Answers the next alerts in turn, each once the one before has closed:
// an alert that is closing still shows until its run ends.
void answer_rest(std::shared_ptr<std::vector<int>> rest, int depth) {
  // The vector is shared between the steps, and each step takes its button off the front, so the
  // chain ends when it is empty.
  if (rest->empty()) return;
  atest::when(
      [depth] {
        pnl* p = atest::top_panel();
        // The cursor depth must be above the one at the start, which shows that a further dialog
        // is running, and the top panel must hold a message. A panel marked as closing is refused,
        // or the next answer would be spent on the alert just clicked.
        return gfx_cursor_depth() > depth && p && pnl_find(p, ALERT_ID_MESSAGE) && !(p->state & PNL_CLOSING);
      },
      [rest, depth] {
        // The button is removed before the click, so the step armed below sees the answers that
        // remain: {Yes, Yes, Cancel} becomes {Yes, Cancel}.
        const int button = rest->front();
        rest->erase(rest->begin());
        pnl* p = atest::top_panel();
        std::string text;
        if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) text = m->text ? m->text : "";
        if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
        // The text is recorded before the click, while the panel still exists: the message, then
        // the detail on a new line if there is one.
        alert_answers::shown().push_back(text);
        // A missing button ends this lambda, so nothing is clicked and no further step is armed.
        ASSERT_NE(pnl_find(p, ALERT_ID_FIRST_BUTTON + button), nullptr) << text;
        plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
        answer_rest(rest, depth);
      });
}
void answer_in_turn(const std::vector<int>& buttons) {
  // The depth is taken here, before the add starts, and serves as the base against which all the
  // later alerts are compared.
  answer_rest(std::make_shared<std::vector<int>>(buttons), gfx_cursor_depth());
}

// The full text is spelled out, so a test that compares with it checks the wording as well as the
// two sizes.
std::string size_question(const std::string& width, const std::string& height) {
  return "Please check physical size (mm) of gel image.\nThe current size is (width: " + width + "mm x height: " +
         height +
         "mm).\n\nThe size MUST be correct if you want to excise spots from\nthis gel, otherwise you may leave it as "
         "is.\n\nDo you want to proceed?";
}

}  // namespace

TEST_F(AddMembers, GelsOf8_12And16BitsBecomeUndetectedMembersInNameOrder) {
  write_plain("c 16 bit.tif", gvtest::GelForm::Bits16);
  write_plain("a 8 bit.tif", gvtest::GelForm::Bits8);
  write_plain("b 12 bit.tif", gvtest::GelForm::Bits12In16);
  // The files are given as c, a, b and expected as a, b, c: the order follows the names and not
  // the order in the dialog.
  add({"c 16 bit.tif", "a 8 bit.tif", "b 12 bit.tif"});
  EXPECT_TRUE(shown().empty()) << shown().front();
  ASSERT_EQ(member_names(), (std::vector<std::string>{"a 8 bit v1", "b 12 bit v1", "c 16 bit v1"}));
  for (int m = 1; m <= 3; ++m) {
    MatchSetMember* member = experiment->mGetMember(m);
    SCOPED_TRACE(member->m_name);
    // -1 is the count expected of a member whose spots have not been detected.
    EXPECT_EQ(member->m_spotCount, -1);
    // Taking the last three characters, " v1", off the member name gives the file name without its
    // ending: "a 8 bit v1" becomes "a 8 bit" and then "a 8 bit.tif".
    EXPECT_EQ(member->mGetScanPath(), gels.path(member->m_name.substr(0, member->m_name.size() - 3) + ".tif"));
    EXPECT_NE(member->m_scnId, 0u);
    // All three files have the same size in millimetres, so their size texts must agree whatever
    // the bit depth.
    EXPECT_EQ(member->m_gelSizeText, experiment->mGetMember(1)->m_gelSizeText);
    EXPECT_FALSE(member->m_scanSourceText.empty());
  }
  // The items opened for the checks are gone again.
  EXPECT_EQ(ws_root_item()->mChildCount(), 0);
}

TEST_F(AddMembers, ADoubtfulGelSizeIsQuestionedAndNoRefusesTheGel) {
  const struct {
    GelFile gel;
    bool asked;
    std::string width, height;
  } cases[] = {
      // Ten pixels a millimetre: a size that was never set.
      {{"unset.tif", 2000, 2500, 200, 250, gvtest::GelForm::Bits8}, true, "200", "250"},
      // The same pixels at 250 dots an inch.
      {{"inches.tif", 2000, 2500, 203.2, 254, gvtest::GelForm::Bits8}, false, "", ""},
      {{"narrow.tif", 300, 400, 30, 120}, true, "30", "120"},
      {{"long.tif", 300, 400, 120, 450}, true, "120", "450"},
      {{"edge.tif", 300, 400, 40, 400}, false, "", ""},
  };
  // The second case holds 2000 pixels over 203.2 mm, which is 8 inches and so 250 dots an inch, or
  // about 9.84 a millimetre: close to the first case, yet not questioned. The last three fix the
  // limits: 30 and 450 mm are questioned, while 40 and 400 mm pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gel.name);
    write(c.gel);
    // Accepted gels stay in the experiment from one case to the next, so each case compares with
    // the count before it.
    const int before = experiment->m_memberCount;
    shown().clear();
    // An answer is prepared for the cases that ask and for no others, so none is left waiting for
    // a later alert.
    if (c.asked) alert_answers::answer_next(kNo);
    add({c.gel.name});
    if (c.asked) {
      EXPECT_EQ(shown(), std::vector<std::string>{size_question(c.width, c.height)});
      EXPECT_EQ(experiment->m_memberCount, before);
    } else {
      EXPECT_TRUE(shown().empty());
      EXPECT_EQ(experiment->m_memberCount, before + 1);
    }
  }
  // Yes takes the gel as it is.
  write({"taken.tif", 300, 400, 30, 120});
  alert_answers::answer_next(kYes);
  add({"taken.tif"});
  EXPECT_EQ(member_names().back(), "taken v1");
}

TEST_F(AddMembers, NoToAllRefusesTheLaterDoubtfulGelsOfTheSameAddWithoutAsking) {
  for (const char* name : {"a narrow.tif", "b narrow.tif", "d narrow.tif"}) write({name, 300, 400, 30, 120});
  write_plain("c plain.tif");
  alert_answers::answer_next(kNoToAll);
  // The plain gel lies between the doubtful ones in name order, after the question has been
  // answered. It must still go in, because the answer covers gels of doubtful size and not the
  // rest of the add.
  add({"d narrow.tif", "c plain.tif", "b narrow.tif", "a narrow.tif"});
  EXPECT_EQ(shown(), std::vector<std::string>{size_question("30", "120")});
  EXPECT_EQ(member_names(), std::vector<std::string>{"c plain v1"});
  // The answer holds for one add only: the next one asks again.
  shown().clear();
  alert_answers::answer_next(kYesToAll);
  add({"a narrow.tif", "b narrow.tif"});
  EXPECT_EQ(shown().size(), 1u);
  // The new members follow the one already there: sorting applies to the files of one add and does
  // not reorder the whole list.
  EXPECT_EQ(member_names(), (std::vector<std::string>{"c plain v1", "a narrow v1", "b narrow v1"}));
}

TEST_F(AddMembers, CancelAtTheThirdOfFiveGelsKeepsTheFirstTwoAndAddsNoMore) {
  std::vector<std::string> names;
  for (int i = 1; i <= 5; ++i) {
    names.push_back("gel " + std::to_string(i) + ".tif");
    // All five gels are 30 mm wide, so each would raise its own question if the add reached it.
    write({names.back(), 300, 400, 30, 120});
  }
  answer_in_turn({kYes, kYes, kCancel});
  add(names);
  // Three alerts and not five: after the cancel, gels 4 and 5 are not even asked about. The next
  // line shows that the two already accepted are kept.
  EXPECT_EQ(shown().size(), 3u);
  EXPECT_EQ(member_names(), (std::vector<std::string>{"gel 1 v1", "gel 2 v1"}));
  EXPECT_EQ(ws_root_item()->mChildCount(), 0);
}

TEST_F(AddMembers, AnUnreadableTiffIsNamedWithTheReadersTextAndTheOthersAreAdded) {
  write_plain("a good.tif");
  write_plain("c good.tif");
  // A TIFF cut short inside its pixels.
  const std::string broken = write_plain("b cut.tif");
  // The pixels alone need 200 x 240 x 2 = 96000 bytes, so a file cut to 400 has the start of a
  // TIFF but nearly none of its image.
  std::filesystem::resize_file(broken, 400);
  alert_answers::answer_next(kOk);
  add({"a good.tif", "b cut.tif", "c good.tif"});
  ASSERT_EQ(shown().size(), 1u);
  const std::string failed = "Add file '" + broken + "' failed\n";
  // rfind with position 0 can match at the start alone, so this tests that the alert begins with
  // the expected text. The reader's own words after it are not fixed; the next check asks just
  // that there are some.
  EXPECT_EQ(shown()[0].rfind(failed, 0), 0u) << shown()[0];
  EXPECT_GT(shown()[0].size(), failed.size()) << "the reader's text is the detail";
  EXPECT_NE(shown()[0].find("b cut.tif"), std::string::npos);
  EXPECT_EQ(member_names(), (std::vector<std::string>{"a good v1", "c good v1"}));
}

TEST_F(AddMembers, TheSameFileAddedTwiceIsRefusedNamingBothPaths) {
  const std::string path = write_plain("gel.tif");
  add({"gel.tif"});
  // The first add has to succeed, or the second would have nothing to be a duplicate of.
  ASSERT_EQ(experiment->m_memberCount, 1);
  alert_answers::answer_next(kOk);
  add({"gel.tif"});
  ASSERT_EQ(shown().size(), 1u);
  // The same file is chosen twice, so both paths in the message are equal; the text still has to
  // name each.
  EXPECT_EQ(shown()[0], "Add file '" + path + "' failed\nThis file has already been selected.\n'" + path +
                            "'\nis a duplicate of\n'" + path + "'");
  EXPECT_EQ(experiment->m_memberCount, 1);
}

TEST_F(AddMembers, FilesOfTheWrongKindAreRefusedWithThePathAsDetail) {
  // The name ends in .tif but the content is plain text, so the refusal must come from what the
  // file holds.
  const std::string text = gels.path("notes.tif");
  std::ofstream(text) << "not an image";
  alert_answers::answer_next(kOk);
  add({"notes.tif"});
  EXPECT_EQ(shown(), std::vector<std::string>{"Could not determine file format.\nFile not added.\n" + text});

  // A gel offered to an experiment of experiments.
  const std::string gel = write_plain("gel.tif");
  // The level is changed on the experiment already in use. The gel itself is a valid file, so it
  // is the level that makes it the wrong kind here.
  experiment->m_treelevel = 2;
  shown().clear();
  alert_answers::answer_next(kOk);
  add({"gel.tif"});
  EXPECT_EQ(shown(), std::vector<std::string>{"Wrong file format.\nPlease select an Experiment.\n" + gel});
  EXPECT_EQ(experiment->m_memberCount, 0);
}

namespace {

// A camera gel saved as a raw scan of 160 x 200 pixels; its file name.
std::string saved_camera_scan(const std::string& directory, const std::string& name, float width_mm,
                              float height_mm) {
  std::unique_ptr<ScanImage> s(scn_new(160, 200, 2, width_mm, height_mm));
  // A camera's size is relative: it can be adjusted.
  s->h.size_mode = SCN_SIZE_RELATIVE;
  // Pixel memory must exist before the loop writes to it; afterwards mReleasePixels ends the
  // access, before the scan is handed to an item.
  EXPECT_EQ(s->mAllocPixels(), 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 160; ++x) s->pix16[size_t(y) * 160 + size_t(x)] = gvtest::gelValue(x, y, 160, 200);
  s->mReleasePixels(true, true);
  // release() passes the scan from the unique_ptr to the item, so it must not be deleted here a
  // second time.
  auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
  item->mAttachToRoot(false);
  item->mSetDirectory(directory);
  // The directory and then the file name are set before saving, which writes to that place.
  item->mBuildFileName(false);
  item->mSaveToFile();
  // The name is copied before the item is deleted. Deleting it and its empty groups leaves the
  // workset without open items, so the add has to read the scan from disk and a later child count
  // of 0 is meaningful.
  const std::string file = item->mGetFileName();
  ws_delete_item(item);
  ws_remove_empty_groups(nullptr);
  return file;
}

}  // namespace

TEST_F(AddMembers, TheSizeEditGivesTheSelectedCameraGelsTheEnteredWidth) {
  const std::string first = saved_camera_scan(gels.root(), "camera one", 80, 100);
  const std::string second = saved_camera_scan(gels.root(), "camera two", 80, 100);
  add({first, second});
  // If the add was refused, the first recorded alert is printed to show why.
  ASSERT_EQ(experiment->m_memberCount, 2) << (shown().empty() ? "" : shown().front());
  EXPECT_EQ(experiment->mGetMember(1)->m_gelSizeText, "80.0 x 100.0");
  // List rows count from 0 and members from 1, so rows 0 and 1 select members 1 and 2.
  list->mGetList()->mSetSelected(0, true);
  list->mGetList()->mSetSelected(1, true);
  std::string count_line;
  // The step is set up before mEditSizeOfSelected, because that call runs the panel until it
  // closes; the lambda acts while it is open.
  atest::once_running([&] {
    pnl* p = atest::top_panel();
    if (pel* e = pnl_find(p, GSA_ID_MEMBER_COUNT); e && e->text) count_line = e->text;
    pel* entry = pnl_find(p, GSA_ID_WIDTH);
    pel* m = pnl_find(p, ALERT_ID_MESSAGE);
    pel* d = pnl_find(p, ALERT_ID_DETAIL);
    // If an alert came up in place of the size panel, there is no width entry, and the alert's
    // text is printed with the failure.
    ASSERT_NE(entry, nullptr) << (m && m->text ? m->text : "") << (d && d->text ? d->text : "");
    // Writing the buffer changes the text without any event, so the commit event is pushed by hand
    // to make the panel take the value. The click on the first button then confirms it.
    std::snprintf(textfield_state(entry)->buffer, 8, "%s", "120");
    panel_push_event(p, CE_TEXT_COMMIT, nullptr, entry->kind, GSA_ID_WIDTH, 0);
    plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON));
  });
  list->mEditSizeOfSelected(nullptr);
  EXPECT_EQ(count_line, "Size will be applied to 2 selected members.");
  for (int m = 1; m <= 2; ++m) {
    SCOPED_TRACE(m);
    EXPECT_FLOAT_EQ(experiment->mGetMember(m)->m_gelWidth, 120);
    // The height follows the pixels' aspect.
    EXPECT_EQ(experiment->mGetMember(m)->m_gelSizeText, "120.0 x 150.0");
  }
  // The scans opened for the edit are closed again.
  EXPECT_EQ(ws_root_item()->mChildCount(), 0);
}

TEST_F(AddMembers, OnlyUndetectedGelsOfAdjustableSizeMayHaveTheirSizeEdited) {
  add({saved_camera_scan(gels.root(), "camera", 80, 100)});
  ASSERT_EQ(experiment->m_memberCount, 1);
  // The gel comes from a camera and not from a TIFF, so the spot count is the one condition of the
  // three that it fails.
  experiment->mGetMember(1)->m_spotCount = 120;
  list->mGetList()->mSetSelected(0, true);
  alert_answers::answer_next(kOk);
  list->mEditSizeOfSelected(nullptr);
  EXPECT_EQ(shown(), std::vector<std::string>{"Unable to edit Member size\nEligible members:\n- Were acquired with a "
                                              "camera\n- Have not already been spot detected\n- Are not from a TIFF "
                                              "file"});
  // The add leaves the entered width at 0, and the refused edit must not change that; after a
  // successful edit the test above finds 120 here.
  EXPECT_EQ(experiment->mGetMember(1)->m_gelWidth, 0);
}

TEST_F(AddMembers, OpenScansThatAreUnsavedAreListedAndNotAdded) {
  for (const char* name : {"fresh one", "fresh two"}) {
    std::unique_ptr<ScanImage> s(scn_new(160, 200, 2, 80, 100));
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    // The flag marks the item as not yet saved. The scans are attached to the root and no file is
    // written, so they are open but exist in memory alone.
    item->mSetFlags(WS_UNSAVED);
    item->mAttachToRoot(false);
  }
  alert_answers::answer_next(kOk);
  // False tells the caller that nothing was added. Both names are looked for separately, so the
  // order in which they are listed is left open.
  EXPECT_FALSE(list->mAddOpenScans(nullptr));
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].rfind("Modified items found\nThe following items must be saved before they can be used:\n", 0),
            0u)
      << shown()[0];
  EXPECT_NE(shown()[0].find("- fresh one"), std::string::npos);
  EXPECT_NE(shown()[0].find("- fresh two"), std::string::npos);
  EXPECT_EQ(experiment->m_memberCount, 0);
}

TEST_F(AddMembers, AnExperimentIsRefusedAsAMemberOfItselfOrWithoutAMaster) {
  // An experiment of gels on disk, as the pipeline makes one.
  MatchSet configured(true);
  ExperimentProcessor processor;
  WsMsetFileItem* made = processor.createExperimentOnDisk("Serum", gels.root(), configured, kExpTreeLevelGels, 5000);
  ASSERT_NE(made, nullptr);
  // The experiment has to be on disk, since the add takes it by file name through the same dialog
  // as a gel.
  made->mSave();
  const std::string path = made->mGetFullPath();
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  experiment->m_treelevel = kExpTreeLevelExperiments;
  // Giving the list's experiment the id of the saved one makes the file count as the experiment
  // itself. The level is raised first, so that the file is of the right kind and the check on the
  // id is reached.
  experiment->m_msetId = made->mGetMatchSet()->m_msetId;
  alert_answers::answer_next(kOk);
  add({std::filesystem::path(path).filename().string()});
  EXPECT_EQ(shown(), std::vector<std::string>{"Add file '" + path + "' failed\nAn Experiment cannot be a member of itself."});
  EXPECT_EQ(experiment->m_memberCount, 0);
  // Another experiment may take it once it has a master.
  experiment->m_msetId = 0x77;
  shown().clear();
  alert_answers::answer_next(kOk);
  add({std::filesystem::path(path).filename().string()});
  EXPECT_EQ(shown(), std::vector<std::string>{"Add file '" + path +
                                              "' failed\nThis Experiment has no Master image.\nIt may not be added to "
                                              "a higher-level Experiment."});
  EXPECT_EQ(experiment->m_memberCount, 0);
}

TEST_F(AddMembers, SpotsDetectedBeforeAreReusedWhenTheUserSaysSo) {
  const std::string scan = saved_camera_scan(gels.root(), "blot", 100, 120);
  // What an earlier detection of the scan left beside it: its gel image
  // and the spots found in it.
  const auto spots = write_gel_spots_file(gels.root(), "blot", 25, 3, GSP_SUB_GAUSSIAN);
  {
    // The image is given the size in pixels and millimetres of the scan saved above and the same
    // name, "blot", which the question is expected to quote.
    auto* image = new GelImage(160, 200, 100, 120);
    ASSERT_EQ(image->mAllocPixels(), 0);
    image->mClaimPixels(false);
    // The values run from 300 to 396 and repeat; the test does not look at them again.
    for (int i = 0; i < 160 * 200; ++i) image->pixels[i] = uint16_t(300 + i % 97);
    image->mReleasePixels(true, false);
    auto* gim = new WsGimFileItem(image, GIM_SUB_OF_SCAN, "blot", 1, 1, 1, WS_CREATE_NEW);
    gim->mAttachToRoot(false);
    gim->mSetDirectory(gels.root());
    gim->mBuildFileName(false);
    gim->mSaveToFile();
    // The gel image is closed once it has been saved, so the add has to find it on disk.
    ws_delete_item(gim);
    ws_remove_empty_groups(nullptr);
  }
  const struct {
    int answer;
    int32_t spot_count;
    // Tells whether the member should refer to the spots file: with Yes it carries the file's path
    // and id and its 25 spots, with No an empty path, id 0 and the undetected count.
    bool gel_spots_ref;
  } cases[] = {{kYes, 25, true}, {kNo, kMemberUndetected, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new list on a new experiment, as a new wizard makes them.
    page->list = nullptr;
    // The old list is destroyed before the experiment it works on is replaced, and the page's
    // pointer was cleared before that, so neither is left pointing to a deleted object.
    list.reset();
    experiment = std::make_unique<MatchSet>(true);
    list = std::make_unique<ExperimentSelectComp>(page.get(), kFirstIdent, experiment.get(), 12, 1);
    page->list = list.get();
    shown().clear();
    // The answer is set before the add, which does not return until the question has been
    // answered.
    alert_answers::answer_next(c.answer);
    add({scan});
    ASSERT_EQ(shown(), std::vector<std::string>{
                           "The gel image 'blot' has been detected before.\nDo you want to use the existing detected "
                           "spots?"});
    ASSERT_EQ(experiment->m_memberCount, 1);
    MatchSetMember* m = experiment->mGetMember(1);
    EXPECT_EQ(m->m_spotCount, c.spot_count);
    EXPECT_EQ(m->mGetGspPath(), c.gel_spots_ref ? spots.first : std::string());
    EXPECT_EQ(m->m_gspId, c.gel_spots_ref ? uint64_t(spots.second) : 0u);
    // Whichever way the question is answered, the items opened to look at the scan, its image and
    // its spots must be closed again.
    EXPECT_EQ(ws_root_item()->mChildCount(), 0);
  }
}
