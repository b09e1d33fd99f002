// The adapter options: the defaults of a first run, the file as Python's
// XML parser reads it, a damaged file kept aside, the database chooser and
// its list editor driven as a user would.
#include "database/adapter_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/popup_scroll_list.h"
#include "panels/scroll_bars.h"
#include "platform/headless.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace {

struct ParameterShell : wtest::FakeShell {
  std::string dir;
  std::string mUserParameterDir() override { return dir; }
};

int32_t row_ident(int row) { return POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row; }

// The texts of the rows of the popup on top.
std::vector<std::string> popup_rows() {
  std::vector<std::string> rows;
  pnl* p = atest::top_panel();
  for (int r = 0; p; ++r) {
    const pel* e = pnl_find(p, row_ident(r));
    if (!e || !e->text) break;
    rows.emplace_back(e->text);
  }
  return rows;
}

// Queues the event on the popup on top, and moves the pointer over the popup
// so that its waiting loop wakes to serve it.
void push_to_popup(int32_t kind, int32_t ident) {
  panel_push_event(atest::top_panel(), kind, nullptr, 0, ident, 0);
  plat::headless::move(atest::middle_of(POPUP_LIST_FRAME_IDENT));
}

// The ident of the editor's list row that shows the name; -1 when none does.
int32_t row_showing(const std::string& name) {
  pnl* p = atest::top_panel();
  if (!p) return -1;
  for (pel* e : p->mAllPels())
    if (e->ident > EditDBListPanel::kList && e->text && e->text == name) return e->ident;
  return -1;
}

bool editor_on_top() {
  pnl* p = atest::top_panel();
  return p && pnl_find(p, EditDBListPanel::kDone) && pnl_find(p, EditDBListPanel::kListFrame);
}

class AdapterOptions : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  ParameterShell shell;
  TempDir dir{"dboptions"};
  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    shell.dir = dir.root();
    app_set_shell(&shell);
    db_options_reset();
    alert_answers::shown().clear();
  }
  void TearDown() override {
    db_options_reset();
    panel_base_reset();
    WindowTest::TearDown();
    app_set_shell(nullptr);
  }
  static PlacementDesc centre() {
    PlacementDesc at{};
    at.mCentreOnScreen();
    return at;
  }
  // Picks the row of the chooser once it is up, after noting its rows.
  static void pick_row(int row, std::vector<std::string>* shown) {
    atest::once_running([row, shown] {
      *shown = popup_rows();
      push_to_popup(CE_ACTION, row_ident(row));
    });
  }
  // In the list editor: enters and adds each name (the next once the last
  // shows in the list), selects the row of the name (none when empty), then
  // ends with the button.
  static void edit_list(std::vector<std::string> names, std::string selected, int32_t button) {
    atest::when(editor_on_top, [=] { editor_steps(names, 0, selected, button); });
  }
  static void editor_steps(std::vector<std::string> names, std::size_t next, std::string selected, int32_t button) {
    pnl* p = atest::top_panel();
    if (next < names.size()) {
      pnl_find(p, EditDBListPanel::kNameInput)->mSetText(names[next].c_str());
      panel_push_event(p, CE_CHARACTER, nullptr, 0, EditDBListPanel::kNameInput, 0);
      panel_push_event(p, CE_ACTION, nullptr, 0, EditDBListPanel::kAdd, 0);
      plat::headless::move(atest::middle_of(EditDBListPanel::kListFrame));
      const std::string name = names[next];
      atest::when([name] { return row_showing(name) >= 0; },
                  [=] { editor_steps(names, next + 1, selected, button); });
      return;
    }
    if (!selected.empty()) panel_push_event(p, CE_ACTION, nullptr, 0, row_showing(selected), 0);
    panel_push_event(p, CE_ACTION, nullptr, 0, button, 0);
    plat::headless::move(atest::middle_of(EditDBListPanel::kListFrame));
  }
};

TEST_F(AdapterOptions, AFirstRunHasTheDefaultsAndAChooserOfTheEditEntryOnly) {
  {
    DBAdapterOptions options;
    const DBImageOptions& image = options.mValues().image;
    EXPECT_EQ(image.image_type, DB_RENDER_JPEG);
    EXPECT_EQ(image.jpeg_quality, 50);
    EXPECT_EQ(image.tiff_bit_depth, 8);
    EXPECT_EQ(image.tiff_dpi, 100);
    EXPECT_FALSE(options.mValues().read) << "no file: the next handle looks again";
  }
  EXPECT_FALSE(path_exists(DBAdapterOptions::sOptionsPath())) << "nothing changed, nothing written";
  std::vector<std::string> shown;
  atest::once_running([&] {
    shown = popup_rows();
    push_to_popup(CE_ESCAPE, -1);
  });
  EXPECT_THROW(DBAdapterOptions::sChooseDatabase(centre()), CTLCanceledException);
  EXPECT_EQ(shown, std::vector<std::string>{kDbEditListEntry});
  EXPECT_TRUE(fx.commands.alerts.empty());
}

TEST_F(AdapterOptions, TheChooserIsThreeToTenRowsHigh) {
  const std::pair<int, int> cases[] = {{1, 3}, {3, 3}, {4, 4}, {10, 10}, {16, 10}};
  for (auto [entries, rows] : cases) EXPECT_EQ(db_chooser_rows(entries), rows) << entries;
}

TEST_F(AdapterOptions, TheEditEntryEditsTheListAndDonePicksTheSelectedName) {
  std::vector<std::string> shown;
  pick_row(0, &shown);
  edit_list({"labdb", "archive", "gels"}, "archive", EditDBListPanel::kDone);
  EXPECT_EQ(DBAdapterOptions::sChooseDatabase(centre()), "archive");
  EXPECT_EQ(db_options_record().databases, (std::vector<std::string>{"labdb", "archive", "gels"}));

  // Done without a selection, or Cancel, keep the list and cancel the pick.
  for (int32_t button : {EditDBListPanel::kDone, EditDBListPanel::kCancel}) {
    SCOPED_TRACE(button);
    pick_row(3, &shown);
    edit_list({"extra"}, "", button);
    EXPECT_THROW(DBAdapterOptions::sChooseDatabase(centre()), CTLCanceledException);
    EXPECT_EQ(shown, (std::vector<std::string>{"labdb", "archive", "gels", kDbEditListEntry}));
    EXPECT_EQ(db_options_record().databases.size(), 3u);
  }
}

TEST_F(AdapterOptions, FifteenNamesShowInTenScrollingRowsWithTheEditEntryLast) {
  std::vector<std::string> names;
  for (int i = 0; i < 15; ++i) names.push_back("db" + std::to_string(i));
  db_options_record().databases = names;
  db_options_record().read = true;
  std::vector<std::string> shown;
  pick_row(12, &shown);
  EXPECT_EQ(DBAdapterOptions::sChooseDatabase(centre()), "db12");
  names.emplace_back(kDbEditListEntry);
  EXPECT_EQ(shown, names);
}

// Written, the file is what Python's own parser reads back; read again at
// the next start, it gives the same values.
TEST_F(AdapterOptions, TheFileReadsBackInPythonAndAtTheNextStart) {
  {
    DBAdapterOptions options;
    options.mSetUserName("ann & <co>");
    options.mSetDatabase("LabDB");
    options.mValues().databases = {"LabDB", "archive"};
    options.mSetSelectedProject({"Proteomics", "1"});
    options.mSetSelectedExperiment({"no pk", ""});  // not written
    options.mValues().image = {DB_RENDER_TIFF, 50, 8, 300};
    EXPECT_TRUE(options.mChanged());
  }
  const std::string path = DBAdapterOptions::sOptionsPath();
  ASSERT_TRUE(path_exists(path));
  EXPECT_FALSE(path_exists(path + ".tmp"));
  std::string out, why;
  const pyrun::RunStatus st =
      pyrun::run(pyrun::source_file("database/tests/options_file_reader.py"), "read", read_file_text(path), &out, &why);
  if (st == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(st, pyrun::kOk) << why;
  EXPECT_EQ(out,
            "declaration <?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
            "top options\n"
            "login ann & <co>|LabDB\n"
            "database LabDB\n"
            "database archive\n"
            "selected project Proteomics|1\n"
            "image TIFF 50 8 300\n");

  db_options_reset();
  DBAdapterOptions again;
  EXPECT_EQ(again.mValues().user_name, "ann & <co>");
  EXPECT_EQ(again.mValues().databases, (std::vector<std::string>{"LabDB", "archive"}));
  EXPECT_EQ(DBAdapterOptions::sGetSelectedProject().pk, "1");
  EXPECT_EQ(DBAdapterOptions::sGetSelectedExperiment().name, "");
  EXPECT_EQ(again.mValues().image.image_type, DB_RENDER_TIFF);
  EXPECT_EQ(again.mValues().image.tiff_dpi, 300);
  EXPECT_FALSE(again.mChanged());
}

// A file that cannot be parsed is named once and kept aside; the defaults
// serve and the next write makes a good file.
TEST_F(AdapterOptions, ADamagedFileIsKeptAsideAndTheDefaultsServe) {
  const std::string path = DBAdapterOptions::sOptionsPath();
  ASSERT_TRUE(write_file_text(path, "<options><login username=\"ann\"></opt"));
  alert_answers::answer_next(0);
  {
    DBAdapterOptions options;
    EXPECT_EQ(options.mValues().user_name, "");
    EXPECT_EQ(options.mValues().image.jpeg_quality, 50);
    options.mSetUserName("ann");
  }
  DBAdapterOptions second;
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_NE(alert_answers::shown()[0].find(path), std::string::npos) << alert_answers::shown()[0];
  EXPECT_TRUE(fx.commands.alerts.empty());
  std::vector<std::string> aside;
  for (const std::string& name : dir.names())
    if (name != "DatabaseAdapterOptions.xml") aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file_text(dir.path(aside[0])), "<options><login username=\"ann\"></opt");
  EXPECT_NE(read_file_text(path).find("username=\"ann\""), std::string::npos);
}

// An image element without a quality reads 0, which a rendering replaces
// by the default.
TEST_F(AdapterOptions, AMissingQualityReadsZero) {
  ASSERT_TRUE(write_file_text(DBAdapterOptions::sOptionsPath(),
                              "<?xml version=\"1.0\"?><options><image type=\"JPEG\" tiff_dpi=\"x\"/></options>"));
  DBAdapterOptions options;
  EXPECT_EQ(options.mValues().image.jpeg_quality, 0);
  EXPECT_EQ(options.mValues().image.tiff_dpi, 0);
  EXPECT_EQ(options.mValues().image.mInRange().jpeg_quality, 50);
  EXPECT_EQ(options.mValues().image.mInRange().tiff_dpi, 100);
}

// A save panel of its own around the picture options: Save applies them.
class ImageOptionsHost : public CPanel {
 public:
  static constexpr int32_t kFirst = 200;
  static constexpr int32_t kSave = 300;
  DBAdapterImageOptionsPanelComponent options{this, kFirst, 0};
  std::string quality_shown, dpi_shown;
  bool jpeg_shown = false;
  void mBuildControls() override {
    PanelBuilder b(this);
    options.mBuildControls(b, ROW_NEW);
    b.mAddButton(kSave, ROW_NEW, "Save", 0);
  }
  void mAfterOpen() override {
    options.mUpdate();
    pnl* p = mGetRecord();
    quality_shown = pnl_find(p, kFirst + options.kQualityInput)->text;
    dpi_shown = pnl_find(p, kFirst + options.kDpiInput)->text;
    jpeg_shown = mIsChecked(kFirst + options.kJpeg);
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident != kSave) return PANEL_GO_ON;
    options.mApply();
    mSetModalResult(0);
    return PANEL_END_MODAL;
  }
};

// The first run shows JPEG at quality 50 and 100 dpi; TIFF at 300 dpi
// saved reaches the file with a bit depth of 8.
TEST_F(AdapterOptions, TiffAt300DpiChosenInThePictureOptionsIsWritten) {
  {
    ImageOptionsHost host;
    // As the user: the resolution typed over, TIFF chosen, Save.
    atest::once_running([] {
      const auto at = [](int32_t offset) { return atest::middle_of(ImageOptionsHost::kFirst + offset); };
      plat::headless::click(at(DBAdapterImageOptionsPanelComponent::kTiff));
      plat::headless::click(at(DBAdapterImageOptionsPanelComponent::kDpiInput));
      for (int i = 0; i < DBAdapterImageOptionsPanelComponent::kInputChars; ++i) plat::headless::key(plat::vk::Back);
      plat::headless::text("300");
      plat::headless::click(atest::middle_of(ImageOptionsHost::kSave));
    });
    EXPECT_EQ(host.mRunModal(0), 0);
    EXPECT_TRUE(host.jpeg_shown);
    EXPECT_EQ(host.quality_shown, "50");
    EXPECT_EQ(host.dpi_shown, "100");
    host.mClose();
  }
  const std::string text = read_file_text(DBAdapterOptions::sOptionsPath());
  EXPECT_NE(text.find("<image type=\"TIFF\" jpeg_quality=\"50\" tiff_bit_depth=\"8\" tiff_dpi=\"300\""),
            std::string::npos)
      << text;
  EXPECT_EQ(db_options_record().image.tiff_dpi, 300);
}

}  // namespace
