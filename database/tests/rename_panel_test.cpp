// The panel of Save As to the laboratory server on the headless screen
// against testing/lab_server.py: the place chosen last time with its pairs
// listed at once, the question before an image is replaced, Cancel that
// still remembers the place, a file's name that cannot be edited and a name
// the workset refuses.
#include "database/rename_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/adapter_options.h"
#include "database/database_install.h"
#include "database/server_selection.h"
#include "database/tests/lab_client_fixture.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "shell/install_paths.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/popup_scroll_list.h"
#include "panels/scroll_bars.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/lab_server.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/graphics/cursors.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/workset_state.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

using Panel = DBAdapterRenamePanel;

struct ServerShell : wtest::FakeShell {
  std::string dir;
  std::string mUserParameterDir() override { return dir; }
};

const DBNamePk kProject{"Proteomics", "1"};
const DBNamePk kExperiment{"Liver", "17"};
// The pairs of the experiment: the first has a scan image (document D1).
constexpr int kPairWithImage = 0;
constexpr int kPairWithout = 1;

class RenamePanel : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  ServerShell shell;
  TempDir dir{"renamepanel"};
  LoginServices login;

  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    shell.dir = dir.path("params");
    dir_create_path(shell.dir.c_str(), false);
    app_set_shell(&shell);
    ws_set_database_services(&login);
    db_client_state().mReset();
    db_options_reset();
    DatabaseAdapter::sSetLogin(kUser, kPassword, kDatabase, kStation);
    write_file_text(dir.path("seed.json"), kSeed);
    alert_answers::shown().clear();
  }
  void TearDown() override {
    db_options_reset();
    panel_base_reset();
    multi_select_list_reset();
    WindowTest::TearDown();
    ws_set_database_services(nullptr);
    db_client_state().mReset();
    app_set_shell(nullptr);
  }
  void use(const LabServerProcess& lab) {
    shell.prefs["db_server_host"] = "127.0.0.1";
    shell.prefs["db_server_port"] = std::to_string(lab.framedPort());
    shell.prefs["db_server_use_HTTP"] = "0";
    shell.prefs["tmp path"] = dir.path("tmp");
    dir_create_path(dir.path("tmp").c_str(), false);
  }
  static void remember(const DBNamePk& project, const DBNamePk& experiment) {
    DBAdapterOptions options;
    options.mSetSelectedProject(project);
    options.mSetSelectedExperiment(experiment);
    options.mWrite();
  }
  // The place remembered as the next panel reads it from the file.
  static std::pair<DBNamePk, DBNamePk> remembered() {
    db_options_reset();
    return {DBAdapterOptions::sGetSelectedProject(), DBAdapterOptions::sGetSelectedExperiment()};
  }
  static std::vector<std::string> rows(const Panel& panel) {
    std::vector<std::string> out;
    const CMultiSelectList* list = panel.mPairChooser()->mGetList();
    for (int i = 0; list && i < list->mRowCount(); ++i) out.push_back(list->mGetRowText(i));
    return out;
  }
  // Clicks the control of the panel on top, as the pointer would.
  static void click(int32_t ident) { plat::headless::click(atest::middle_of(ident)); }
  static void click_row(const Panel& panel, int row) {
    click(panel.mPairChooser()->mGetList()->mRow(row)->ident);
  }
  static bool save_enabled(const Panel& panel) { return panel.mIsEnabled(Panel::kSave); }
  static std::string field_text(int32_t ident) {
    // A field over the panel's buffer shows what the buffer holds.
    const pel* e = pnl_find(atest::top_panel(), ident);
    if (!e) return "";
    return e->text_address ? e->text_address : e->text ? e->text : "";
  }
};

}  // namespace

// The place chosen last time is shown and its pairs are listed without a
// click; Save waits for a pair; after Cancel the place chosen in the panel
// is remembered for the next one.
TEST_F(RenamePanel, TheRememberedPlaceListsItsPairsWithoutAClick) {
  START_LAB(lab, "--seed", dir.path("seed.json"));
  use(lab);
  remember(kProject, kExperiment);
  db_options_reset();
  std::vector<std::string> shown;
  std::string project, experiment;
  bool saveAtFirst = true;
  int result = 0;
  {
    Panel panel;
    panel.mSetImageName("gel A", false);
    atest::once_running([&] {
      shown = rows(panel);
      project = panel.mProjectChooser()->mDisplayText();
      experiment = panel.mExperimentChooser()->mDisplayText();
      saveAtFirst = save_enabled(panel);
      // Another experiment picked, then Cancel: it is still remembered.
      panel.mExperimentChooser()->mSetSelection(DBNamePk{"Muscle", "18"});
      click(Panel::kCancel);
    });
    result = panel.mRunModal(0);
  }
  EXPECT_EQ(result, PANEL_RESULT_CLOSED);
  EXPECT_EQ(shown, (std::vector<std::string>{"Liver A\tgel 1\tscan 1", "Liver B\tgel 2\t"}));
  EXPECT_NE(project.find("Proteomics"), std::string::npos) << project;
  EXPECT_NE(experiment.find("Liver"), std::string::npos) << experiment;
  EXPECT_FALSE(saveAtFirst) << "no pair chosen yet";
  const auto [p, e] = remembered();
  EXPECT_EQ(p.pk, "1");
  EXPECT_EQ(e.pk, "18");
  for (const wtest::Alert& a : fx.commands.alerts) ADD_FAILURE() << a.message << "\n" << a.detail;
}

// With only a project remembered, the experiment field shows its first
// experiment and no pairs are read; picking the project from the server's
// chooser sets its first experiment and lists that experiment's pairs.
TEST_F(RenamePanel, APickedProjectGivesItsFirstExperimentAndItsPairs) {
  START_LAB(lab, "--seed", dir.path("seed.json"));
  use(lab);
  remember(kProject, DBNamePk{});
  db_options_reset();
  std::string experimentAtFirst;
  std::vector<std::string> rowsAtFirst, rowsAfterPick;
  {
    Panel panel;
    panel.mSetImageName("gel A", false);
    atest::once_running([&] {
      experimentAtFirst = panel.mExperimentChooser()->mGetSelection().pk;
      rowsAtFirst = rows(panel);
      // The chooser's first row, once the chooser is up over the panel.
      auto chooser = [&]() -> pnl* {
        for (pnl* p : panel_live_panels())
          if (p != panel.mGetRecord() && p->window && pnl_find(p, POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW)) return p;
        return nullptr;
      };
      // Its run takes events once it has pushed its cursor.
      const int depth = gfx_cursor_depth();
      atest::when([chooser, depth] { return chooser() != nullptr && gfx_cursor_depth() > depth; }, [chooser] {
        plat::headless::click(atest::middle_in(chooser(), POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW));
      });
      click(panel.mProjectChooser()->mFirstIdent() + SERVER_CHOICE_PICK);
      atest::when([&] { return !rows(panel).empty(); }, [&] {
        rowsAfterPick = rows(panel);
        click(Panel::kCancel);
      });
    });
    EXPECT_EQ(panel.mRunModal(0), PANEL_RESULT_CLOSED);
  }
  EXPECT_EQ(experimentAtFirst, "17");
  EXPECT_TRUE(rowsAtFirst.empty());
  EXPECT_EQ(rowsAfterPick, (std::vector<std::string>{"Liver A\tgel 1\tscan 1", "Liver B\tgel 2\t"}));
  EXPECT_EQ(remembered().second.pk, "17");
  for (const wtest::Alert& a : fx.commands.alerts) ADD_FAILURE() << a.message << "\n" << a.detail;
}

// A pair that has an image asks before Save: No keeps the panel with every
// choice, Yes ends it with the pair's keys and its image's document; a pair
// without an image asks nothing.
TEST_F(RenamePanel, ReplacingAnImageIsAskedAndNoKeepsTheChoices) {
  START_LAB(lab, "--seed", dir.path("seed.json"));
  use(lab);
  remember(kProject, kExperiment);
  db_options_reset();
  struct Case {
    int row;
    std::vector<int> answers;  // No, then Yes to "Replace existing image?"
    const char* sample;
    const char* gel;
    const char* document;
  };
  const Case cases[] = {
      {kPairWithImage, {alert_answers::NO, alert_answers::YES}, "S1", "G1", "D1"},
      {kPairWithout, {}, "S2", "G2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    alert_answers::shown().clear();
    int result = -1;
    std::vector<std::string> keptAfterNo;
    std::string sample, gel, document, experimentKey;
    {
      Panel panel;
      panel.mSetImageName("gel A", false);
      const bool asks = !c.answers.empty();
      atest::once_running([&] {
        click_row(panel, c.row);
        atest::when([&] { return save_enabled(panel); }, [&] {
          if (asks) {
            alert_answers::answer_next(c.answers[0], "Replace existing image?");
            click(Panel::kSave);
            // Back on the panel after No: the choices are as they were.
            atest::when([&] { return alert_answers::shown().size() == 1 && !atest::alert_on_top(); }, [&] {
              keptAfterNo = {panel.mGetExperimentKey(), panel.mGetSampleKey(), panel.mGetGelKey(),
                             std::to_string(panel.mPairChooser()->mGetList()->mFirstSelected())};
              alert_answers::answer_next(c.answers[1], "Replace existing image?");
              click(Panel::kSave);
            });
          } else {
            click(Panel::kSave);
          }
        });
      });
      result = panel.mRunModal(0);
      experimentKey = panel.mGetExperimentKey();
      sample = panel.mGetSampleKey();
      gel = panel.mGetGelKey();
      document = panel.mGetImageDocumentKey();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(experimentKey, "17");
    EXPECT_EQ(sample, c.sample);
    EXPECT_EQ(gel, c.gel);
    EXPECT_EQ(document, c.document);
    if (c.answers.empty()) {
      EXPECT_TRUE(alert_answers::shown().empty());
      continue;
    }
    ASSERT_EQ(alert_answers::shown().size(), 2u);
    EXPECT_EQ(alert_answers::shown()[0],
              "Replace existing image?\nThe sample and gel you have selected are already associated with an "
              "image\nwhich will be deleted if you proceed.\nAre you sure you want to replace this image?");
    EXPECT_EQ(keptAfterNo, (std::vector<std::string>{"17", c.sample, c.gel, std::to_string(c.row)}));
  }
}

// A file's name is shown and cannot be edited; a typed name the workset
// refuses is named in its alert and Save stays refused until it is
// corrected; the edited name and the description as typed are handed back.
TEST_F(RenamePanel, AFileNameIsFixedAndARefusedNameKeepsSaveOff) {
  START_LAB(lab, "--seed", dir.path("seed.json"));
  use(lab);
  remember(kProject, kExperiment);
  db_options_reset();
  {
    Panel panel;
    panel.mSetImageName("scan 4", true);
    std::string shownName, afterTyping;
    atest::once_running([&] {
      click(Panel::kNameInput);
      plat::headless::text("X");
      // Served after the keys.
      plat::headless::call([&] {
        shownName = field_text(Panel::kNameInput);
        afterTyping = panel.mGetImageName();
        click(Panel::kCancel);
      });
    });
    EXPECT_EQ(panel.mRunModal(0), PANEL_RESULT_CLOSED);
    EXPECT_EQ(afterTyping, "scan 4");
    EXPECT_EQ(shownName, "scan 4");
  }

  Panel panel;
  panel.mSetImageName("gel A", false);
  panel.mSetDescription("before");
  struct Typed {
    const char* name;
    bool save;
  };
  const Typed typed[] = {{"gel/A", false}, {"gel A2", true}};
  std::vector<bool> saveAfter;
  auto type_name = [&](const char* name) {
    pnl* p = atest::top_panel();
    pnl_find(p, Panel::kNameInput)->mSetText(name);
    panel_push_event(p, CE_CHARACTER, nullptr, 0, Panel::kNameInput, 0);
    plat::headless::move(atest::middle_of(Panel::kNameInput));
  };
  atest::once_running([&] {
    click_row(panel, kPairWithout);
    atest::when([&] { return save_enabled(panel); }, [&] {
      type_name(typed[0].name);
      atest::when([&] { return !fx.commands.alerts.empty(); }, [&] {
        saveAfter.push_back(save_enabled(panel));
        type_name(typed[1].name);
        atest::when([&] { return panel.mGetImageName() == typed[1].name; }, [&] {
          saveAfter.push_back(save_enabled(panel));
          // The description typed at the end of its text.
          click(Panel::kDescriptionEditor);
          plat::headless::key(plat::vk::End);
          plat::headless::text(" and after");
          plat::headless::call([] { click(Panel::kSave); });
        });
      });
    });
  });
  EXPECT_EQ(panel.mRunModal(0), 0);
  ASSERT_EQ(saveAfter.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(saveAfter[i], typed[i].save) << typed[i].name;
  ASSERT_EQ(fx.commands.alerts.size(), 1u);
  EXPECT_EQ(fx.commands.alerts[0].message, "Sorry, the name 'gel/A' may not be used.");
  EXPECT_EQ(fx.commands.alerts[0].detail, "Remove the following characters: /");
  EXPECT_EQ(panel.mGetImageName(), "gel A2");
  EXPECT_EQ(panel.mGetDescription(), "before and after");
}

namespace {

// The first element of the panel whose text begins with the text (a list
// row shows its columns one after the other); -1 when none does.
int32_t ident_beginning(pnl* p, const std::string& text) {
  for (pel* e : p ? p->mAllPels() : std::vector<pel*>{})
    if (e->text && std::string(e->text).rfind(text, 0) == 0) return e->ident;
  return -1;
}

// A scan of 150 dots per inch whose pixels rise from corner to corner; its
// TIFF picture is asked at 300.
constexpr int kScanWidth = 64, kScanHeight = 48;
constexpr float kMmPerInch = 25.4f;
constexpr float kScanDpi = 150.0f;
constexpr int kOptionsDpi = 300;
constexpr std::size_t kScanPool = 104857600;

// The quantization table a quality of 50 gives: the standard JPEG luminance
// table itself (libjpeg's base table), in zigzag order as the file holds
// it. The script prints "quality50" when the file's first table
// is that one, else the table it found.
constexpr const char* kJpegQualityScript = R"(
import sys
data = open(sys.argv[1], "rb").read()
K = [16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49, 35, 37, 29, 40,
     58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87, 95, 98, 103, 104,
     103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99]
at = data.index(b"\xff\xdb")
table = list(data[at + 5:at + 5 + 64])
print("quality50" if table == K else table)
)";

}  // namespace

// Save As to the server of a scan, through the installed client and its
// panel: the scan becomes a document of the chosen experiment and the image
// of the chosen pair (Add Gel Image with its gel and sample), and its picture
// a document of its own whose key is the scan's source key, read back by
// djpeg (quality 50) and tiffinfo (8 bits, at the options' 300 dpi from a
// 150-dpi scan).
TEST_F(RenamePanel, SavingAScanStoresItsDocumentGelImageAndPicture) {
  if (qvm_is_setup()) qvm_shutdown();
  const char* why = qvm_setup(kScanPool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(why, nullptr) << why;
  struct Restore {
    std::string folder = install_paths().user_folder;
    ~Restore() {
      install_paths().user_folder = folder;
      ws_reset_state();
      qvm_shutdown();
    }
  } restore;
  install_paths().user_folder = dir.path("user");
  START_LAB(lab, "--seed", dir.path("seed.json"));
  use(lab);
  database_install_services();
  remember(kProject, kExperiment);
  struct Case {
    int image_type;
    const char* name;
    const char* extension;
    int dpi;            // the options' TIFF resolution
    const char* check;  // a line the outside tool prints for the picture
    bool replaces;      // the pair has the image of the case before
  };
  // The TIFF picture takes the options' resolution, not the scan's.
  const Case cases[] = {
      {DB_RENDER_JPEG, "gel J", ".jpg", kOptionsDpi, "quality50", false},
      {DB_RENDER_TIFF, "gel T", ".tif", kOptionsDpi, "Resolution: 300, 300 pixels/inch", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      DBAdapterOptions options;
      options.mValues().image.image_type = c.image_type;
      options.mValues().image.tiff_dpi = c.dpi;
      options.mWrite();
    }
    std::unique_ptr<ScanImage> scan(scn_new(kScanWidth, kScanHeight, 1, kScanWidth * kMmPerInch / kScanDpi,
                                            kScanHeight * kMmPerInch / kScanDpi));
    ASSERT_EQ(scan->mAllocPixels(), 0);
    for (int i = 0; i < kScanWidth * kScanHeight; ++i) scan->pix8[i] = uint8_t(i * 255 / (kScanWidth * kScanHeight));
    scan->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(scan.release(), SCN_SUB_SCAN, c.name, 1, 1, 1);
    item->mAttachToRoot(false);
    item->mSetDirectory(dir.path(""));
    item->mBuildFileName(false);
    const std::size_t before = lab.logLines().size();
    alert_answers::shown().clear();
    atest::once_running([&] {
      pnl* p = atest::top_panel();
      click(ident_beginning(p, "Liver B"));
      atest::when([p] { return pnl_find(p, Panel::kSave) && !(pnl_find(p, Panel::kSave)->state & PEL_DISABLED); },
                  [&] {
                    if (c.replaces) alert_answers::answer_next(alert_answers::YES, "Replace existing image?");
                    click(Panel::kSave);
                  });
    });
    EXPECT_EQ(thrown_text([&] { item->mSaveAsDatabase(nullptr); }), "(nothing thrown)");
    for (const wtest::Alert& a : fx.commands.alerts) ADD_FAILURE() << a.message << "\n" << a.detail;
    fx.commands.alerts.clear();
    EXPECT_EQ(alert_answers::shown().size(), c.replaces ? 1u : 0u);

    // The replaced image goes first; the picture is looked for by name,
    // then added.
    std::vector<std::string> log = lab.logLines();
    log.erase(log.begin(), log.begin() + long(before));
    std::vector<std::string> want = {"List Experiments 1", "Get Experiment Info 17"};
    if (c.replaces) want.push_back("Remove Gel Image G2");
    else want.push_back("Get Document Info " + item->mGetFileName());
    const std::string picked = std::string(c.name) + c.extension;
    for (const std::string& line : {"Get Document Info " + item->mGetFileName(), std::string("Add Document 17"),
                                    "Add Gel Image " + item->mDisplayName(), "Get Document Info " + picked,
                                    std::string("Add Document 17")})
      want.push_back(line);
    EXPECT_EQ(log, want);
    const std::string document = item->mGetServerDocumentKey(), picture = item->mGetServerSourceKey();
    EXPECT_FALSE(document.empty());
    ASSERT_FALSE(picture.empty());
    EXPECT_NE(picture, document);
    EXPECT_EQ(item->mGetServerExperimentKey(), "17");
    EXPECT_EQ(item->mGetServerGelKey(), "G2");
    EXPECT_EQ(item->mGetServerSampleKey(), "S2");
    bool gelImage = false;
    for (const std::string& r : LabServerProcess::lines(lab.recorded("requests.log")))
      gelImage |= r.find("Add Gel Image") != std::string::npos &&
                  r.find("image(gel_pk=\"G2\" document_pk=\"" + document + "\" sample_pk=\"S2\"") != std::string::npos;
    EXPECT_TRUE(gelImage) << "no Add Gel Image of the scan's document";

    // The server's documents: the scan's and the picture's, fetched back.
    std::unique_ptr<DatabaseAdapter> a = DatabaseAdapter::sCreate(true);
    std::vector<DBDocument> documents;
    a->mListDocuments(&documents, "17");
    const DBDocument* pictureDoc = nullptr;
    bool scanStored = false;
    for (const DBDocument& d : documents) {
      if (d.pk == picture) pictureDoc = &d;
      scanStored |= d.pk == document && d.name == item->mGetFileName();
    }
    EXPECT_TRUE(scanStored);
    ASSERT_NE(pictureDoc, nullptr);
    EXPECT_NE(pictureDoc->name.find(c.extension), std::string::npos) << pictureDoc->name;
    const std::string fetched = dir.path(std::string("fetched") + c.extension);
    dir_create_path(fetched.c_str(), false);
    a->mGetDocument(fetched, *pictureDoc, false);
    const std::string path = fetched + "/" + pictureDoc->name;
    if (c.image_type == DB_RENDER_JPEG) {
      EXPECT_EQ(command_output("djpeg -pnm '" + path + "' | head -c 2"), "P5") << "djpeg reads a grey picture";
      EXPECT_EQ(command_output("djpeg -pnm '" + path + "' | head -2 | tail -1"),
                std::to_string(kScanWidth) + " " + std::to_string(kScanHeight) + "\n");
      write_file_text(dir.path("quality.py"), kJpegQualityScript);
      EXPECT_EQ(command_output("/usr/bin/python3 '" + dir.path("quality.py") + "' '" + path + "'"), "quality50\n");
    } else {
      const std::string info = command_output("tiffinfo '" + path + "' 2>&1");
      EXPECT_NE(info.find(c.check), std::string::npos) << info;
      EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
      // Resampled from the scan's resolution to the options'.
      const int width = int(float(kScanWidth) * float(c.dpi) / kScanDpi);
      const int height = int(float(kScanHeight) * float(c.dpi) / kScanDpi);
      EXPECT_NE(info.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(height)),
                std::string::npos)
          << info;
    }
    ws_delete_item(item);
  }
}
