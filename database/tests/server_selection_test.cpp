// The choosers of a place on the laboratory server, on a panel of their own
// on the headless screen against testing/lab_server.py: the experiment list
// and its cap, sorting it by a column, the field mode's first experiment,
// the sample/gel pairs with their images and their cap, and the documents
// popup's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/display_documents_panel.h"
#include "database/images_panel.h"
#include "database/open_experiment.h"
#include "database/server_selection.h"
#include "database/tests/lab_client_fixture.h"
#include "experiment/creation/tests/saved_experiment_fixture.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/popup_scroll_list.h"
#include "panels/scroll_bars.h"
#include "testing/alert_keeper.h"
#include "testing/alert_steps.h"
#include "testing/window_fixture.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cursors.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/panel_event.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace {

constexpr int32_t kFirstIdent = 100;
constexpr int kPairRows = 8;
constexpr int kListCap = kServerListRowIdents;

// The components a test makes, built in turn on the panel.
class HostPanel : public CPanel {
 public:
  std::vector<CPanelComponent*> parts;
  void mBuildControls() override {
    PanelBuilder root(this);
    for (CPanelComponent* c : parts) c->mBuildControls(root, ROW_NEW);
  }
};

// A seed of one user and the projects given as JSON.
std::string seed_of(const std::string& projects) {
  return R"({"users": [{"name": "ann", "password": "pw-Kx93!", "databases": ["LabDB"]}], "projects": [)" + projects +
         "]}";
}
// A project of n experiments whose keys count down from 5000, so that the
// reply's order is no order of the keys.
std::string project_of_experiments(int n) {
  std::string list;
  for (int i = 0; i < n; ++i)
    list += std::string(i ? "," : "") + R"({"pk": ")" + std::to_string(5000 - i) + R"(", "name": "run )" +
            std::to_string(i) + R"(", "status": "open"})";
  return R"({"pk": "1", "name": "Big", "experiments": [)" + list + "]}";
}
// An experiment of n sample/gel pairs, the odd gels with a scan image.
std::string project_of_pairs(int n) {
  std::string samples, gels, pairs, documents;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i), c = i ? "," : "";
    samples += c + R"({"pk": "S)" + k + R"(", "name": "sample )" + k + R"("})";
    gels += c + R"({"pk": "G)" + k + R"(", "name": "gel )" + k + R"(", "type": "2D", "images": [)" +
            (i % 2 ? R"({"pk": "I)" + k + R"(", "name": "scan )" + k + R"(", "document_pk": "D)" + k +
                         R"(", "sample_pk": "S)" + k + R"("})"
                   : std::string()) +
            "]}";
    pairs += c + R"([")" + "S" + k + R"(", "G)" + k + R"("])";
  }
  for (int i = 1; i < n; i += 2) {
    const std::string k = std::to_string(i);
    documents += std::string(i > 1 ? "," : "") + R"({"pk": "D)" + k + R"(", "name": "g)" + k +
                 R"(.scn", "text": "scan", "gel_pk": "G)" + k + R"(", "image_pk": "I)" + k + R"(", "sample_pk": "S)" +
                 k + R"("})";
  }
  return R"({"pk": "1", "name": "Gels", "experiments": [{"pk": "70", "name": "Pairs", "samples": [)" + samples +
         R"(], "gels": [)" + gels + R"(], "gel_samples": [)" + pairs + R"(], "documents": [)" + documents + "]}]}";
}

class ServerSelection : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    app_set_shell(&shell_);
    ws_set_database_services(&login_);
    db_client_state().mReset();
    DatabaseAdapter::sSetLogin(kUser, kPassword, kDatabase, kStation);
    panel_ = std::make_unique<HostPanel>();
  }
  void TearDown() override {
    parts_.clear();
    panel_.reset();
    panel_base_reset();
    multi_select_list_reset();
    app_set_shell(nullptr);
    ws_set_database_services(nullptr);
    db_client_state().mReset();
    WindowTest::TearDown();
  }
  std::string seed(const std::string& projects) {
    write_file_text(seed_, seed_of(projects));
    return seed_;
  }
  void use(const LabServerProcess& lab) {
    shell_.values["db_server_host"] = "127.0.0.1";
    shell_.values["db_server_port"] = std::to_string(lab.framedPort());
    shell_.values["db_server_use_HTTP"] = "0";
    shell_.values["tmp path"] = dir_.path("tmp");
  }
  template <class C, class... Args>
  C* add(Args... args) {
    auto c = std::make_unique<C>(panel_.get(), args...);
    C* raw = c.get();
    parts_.push_back(std::move(c));
    panel_->parts.push_back(raw);
    return raw;
  }
  void show() {
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
  }
  int send(int32_t ident) {
    PanelEvent e{};
    e.button = 1;
    panel_push_event(panel_->mGetRecord(), CE_ACTION, &e, PEL_LIST_ITEM, ident, 0);
    return panel_sync_dispatch(panel_->mGetRecord());
  }
  static std::vector<std::string> keys(const CMultiSelectList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.mRowCount(); ++i) out.push_back(list.mGetRowText2(i));
    return out;
  }
  // Runs the step with every alert answered by its first button and noted.
  template <class Step>
  void answering(Step&& step) {
    auto keeper = std::make_shared<akeep::AlertKeeper>();
    akeep::keep_answering(keeper);
    step();
    keeper->stopped = true;
    shown_.insert(shown_.end(), keeper->shown.begin(), keeper->shown.end());
    settle();
  }
  const std::vector<std::string>& alerts() const { return shown_; }

  TempDir dir_{"serversel"};
  ScopedEnv log_{"GELVARA_LOG_DIR", dir_.path("logs")};
  std::string seed_ = dir_.path("seed.json");
  MapShell shell_;
  LoginServices login_;
  std::unique_ptr<HostPanel> panel_;
  std::vector<std::unique_ptr<CPanelComponent>> parts_;
  std::vector<std::string> shown_;
};

TEST_F(ServerSelection, TheExperimentListShowsAtMostTwoThousandInReplyOrderAndSaysSo) {
  const std::string kTooMany = "Too many experiments to display.\nDisplaying the first 2000 experiments.";
  struct Case {
    int experiments;
    bool alert;
  };
  for (const Case& c : std::vector<Case>{{kListCap - 1, false}, {kListCap, true}, {kListCap + 500, true}}) {
    SCOPED_TRACE(c.experiments);
    shown_.clear();
    START_LAB(lab, "--seed", seed(project_of_experiments(c.experiments)));
    use(lab);
    parts_.clear();
    panel_ = std::make_unique<HostPanel>();
    auto* chooser = add<CSelectExperimentComponent>(kFirstIdent, 0, true);
    show();
    answering([&] { chooser->mSetProject("1"); });
    const CMultiSelectList& list = *chooser->mGetList();
    const int shown = std::min(c.experiments, kListCap);
    ASSERT_EQ(list.mRowCount(), shown);
    EXPECT_EQ(list.mGetRowText(0), "run 0\topen\t5000");
    EXPECT_EQ(list.mGetRowText2(shown - 1), std::to_string(5000 - (shown - 1)));
    EXPECT_EQ(alerts(), c.alert ? std::vector<std::string>{kTooMany} : std::vector<std::string>{});
    // The rows keep to the chooser's range: the next component's idents stay free.
    for (int i = 0; i < list.mRowCount(); ++i) {
      const int32_t ident = list.mRow(i)->ident;
      ASSERT_TRUE(ident < chooser->mNextIdent() || ident >= kPanelFirstSpareIdent) << i;
    }
  }
}

TEST_F(ServerSelection, TitlesSortKeysAsNumbersAndNamesWithoutCase) {
  START_LAB(lab, "--seed", seed(R"({"pk": "1", "name": "P", "experiments": [
      {"pk": "10", "name": "beta", "status": "open"}, {"pk": "9", "name": "Alpha", "status": "closed"},
      {"pk": "100", "name": "gamma", "status": "open"}, {"pk": "2", "name": "Delta", "status": "open"}]})"));
  use(lab);
  auto* chooser = add<CSelectExperimentComponent>(kFirstIdent, 0, true);
  show();
  answering([&] { chooser->mSetProject("1"); });
  CMultiSelectList& list = *chooser->mGetList();
  ASSERT_EQ(keys(list), (std::vector<std::string>{"10", "9", "100", "2"}));
  struct Click {
    int column;
    std::vector<std::string> keys;
  };
  const std::vector<Click> clicks = {
      {2, {"2", "9", "10", "100"}},
      {2, {"100", "10", "9", "2"}},
      {0, {"9", "10", "2", "100"}},
      // the status sort keeps the name order among equal statuses
      {1, {"9", "10", "2", "100"}},
  };
  for (const Click& c : clicks) {
    send(list.mTitleIdent(c.column));
    EXPECT_EQ(keys(list), c.keys) << "column " << c.column;
  }
  // Choosing a row chooses its experiment by name and key.
  const int row = list.mFindRowByKey("100");
  send(list.mRow(row)->ident);
  EXPECT_EQ(chooser->mGetSelection().name, "gamma");
  EXPECT_EQ(chooser->mGetSelection().pk, "100");
  EXPECT_TRUE(alerts().empty());
}

TEST_F(ServerSelection, FieldModeTakesTheFirstExperimentAndKeepsItsChoiceForAnEmptyProject) {
  START_LAB(lab, "--seed", seed(R"({"pk": "1", "name": "P", "experiments": [
      {"pk": "17", "name": "Liver"}, {"pk": "18", "name": "Muscle"}]}, {"pk": "2", "name": "Empty"})"));
  use(lab);
  auto* field = add<CSelectExperimentComponent>(kFirstIdent, 1, false);
  auto* list = add<CSelectExperimentComponent>(field->mNextIdent(), 0, true);
  EXPECT_EQ(field->mNextIdent(), kFirstIdent + 2005);
  show();
  field->mSetSelection(DBNamePk("Old", "99"));
  answering([&] { field->mSetProject("2"); });
  EXPECT_EQ(field->mGetSelection().pk, "99");
  answering([&] { field->mSetProject("1"); });
  field->mUpdate();
  EXPECT_EQ(field->mGetSelection().pk, "17");
  EXPECT_STREQ(field->mDisplayText(), "Liver");
  EXPECT_TRUE(alerts().empty());

  // Clearing forgets project and choice; the list empties without asking.
  answering([&] {
    list->mSetProject("1");
    list->mSetSelection(DBNamePk("Muscle", "18"));
  });
  EXPECT_EQ(list->mGetList()->mCountSelected(), 1);
  const std::size_t asked = lab.logLines().size();
  answering([&] {
    list->mClear();
    field->mClear();
  });
  EXPECT_EQ(lab.logLines().size(), asked);
  EXPECT_EQ(list->mGetList()->mRowCount(), 0);
  EXPECT_TRUE(list->mProjectKey().empty());
  EXPECT_TRUE(field->mGetSelection().pk.empty());
  EXPECT_STREQ(field->mDisplayText(), "");
}

// Picking needs the server: without one in the preferences every pick and
// the first experiment keep the choice held, and say nothing.
TEST_F(ServerSelection, PicksWithoutAServerKeepTheirChoiceQuietly) {
  auto* project = add<CSelectProjectComponent>(kFirstIdent, 1);
  auto* experiment = add<CSelectExperimentComponent>(project->mNextIdent(), 1, false);
  EXPECT_EQ(project->mNextIdent(), kFirstIdent + 4);
  show();
  project->mSetSelection(DBNamePk("Proteomics", "1"));
  experiment->mSetSelection(DBNamePk("Liver", "17"));
  answering([&] {
    send(kFirstIdent + SERVER_CHOICE_PICK);
    send(project->mNextIdent() + SERVER_CHOICE_PICK);
    experiment->mSetProject("1");
  });
  EXPECT_EQ(project->mGetSelection().pk, "1");
  EXPECT_EQ(experiment->mGetSelection().pk, "17");
  EXPECT_TRUE(alerts().empty());
  project->mUpdate();
  experiment->mUpdate();
  EXPECT_STREQ(project->mDisplayText(), "Proteomics");
  EXPECT_STREQ(experiment->mDisplayText(), "Liver");
  // A choice without a key is none: the field keeps what it showed.
  project->mSetSelection(DBNamePk("Other", ""));
  project->mUpdate();
  EXPECT_STREQ(project->mDisplayText(), "Proteomics");
}

// The pick buttons show the server's choosers (sorted by name) beside the
// field; the row clicked becomes the choice and the field shows it.
TEST_F(ServerSelection, PickButtonsChooseFromTheServersLists) {
  START_LAB(lab, "--seed", seed(R"({"pk": "1", "name": "Zoology", "experiments": [{"pk": "5", "name": "Fish"}]},
      {"pk": "2", "name": "Anatomy", "experiments": [{"pk": "8", "name": "Liver"}, {"pk": "7", "name": "Heart"}]})"));
  use(lab);
  auto* project = add<CSelectProjectComponent>(kFirstIdent, 1);
  auto* experiment = add<CSelectExperimentComponent>(project->mNextIdent(), 1, false);
  show();
  // Clicks the first row of the chooser once it is up.
  auto pick_first = [] {
    atest::when(
        [] {
          pnl* p = atest::top_panel();
          return p && pnl_find(p, POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW) && gfx_cursor_depth() > 0;
        },
        [] { plat::headless::click(atest::middle_of(POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW)); });
  };
  answering([&] {
    pick_first();
    send(kFirstIdent + SERVER_CHOICE_PICK);
  });
  EXPECT_EQ(project->mGetSelection().pk, "2");
  project->mUpdate();
  EXPECT_STREQ(project->mDisplayText(), "Anatomy");
  answering([&] {
    experiment->mSetProject(project->mGetSelection().pk);
    pick_first();
    send(project->mNextIdent() + SERVER_CHOICE_PICK);
  });
  EXPECT_EQ(experiment->mGetSelection().pk, "7");
  experiment->mUpdate();
  EXPECT_STREQ(experiment->mDisplayText(), "Heart");
  EXPECT_TRUE(alerts().empty());
}

TEST_F(ServerSelection, PairListsShowAtMostTwoThousandAndSayWhenThereAreMore) {
  const std::string kTooMany = "Too many sample/gel pairs to display.\nDisplaying the first 2000 pairs.";
  for (int pairs : {kListCap, kListCap + 500}) {
    SCOPED_TRACE(pairs);
    shown_.clear();
    START_LAB(lab, "--seed", seed(project_of_pairs(pairs)));
    use(lab);
    parts_.clear();
    panel_ = std::make_unique<HostPanel>();
    auto* chooser = add<CSelectSampleGelPairComponent>(kFirstIdent, 1, kPairRows);
    EXPECT_EQ(chooser->mNextIdent(), kFirstIdent + 2003);
    show();
    answering([&] { chooser->mLoadExperiment("70"); });
    ASSERT_EQ(int(chooser->mEntries().size()), pairs);
    const CMultiSelectList& list = *chooser->mGetList();
    ASSERT_EQ(list.mRowCount(), kListCap);
    EXPECT_EQ(list.mGetRowText(0), "sample 0\tgel 0\t");
    EXPECT_EQ(list.mGetRowText(1), "sample 1\tgel 1\tscan 1");
    EXPECT_EQ(chooser->mEntries().back().row, pairs > kListCap ? -1 : kListCap - 1);
    EXPECT_EQ(alerts(), pairs > kListCap ? std::vector<std::string>{kTooMany} : std::vector<std::string>{});
    EXPECT_FALSE(chooser->mAllHaveImages());
    // An experiment the server does not have keeps the pairs shown.
    answering([&] { chooser->mLoadExperiment("404"); });
    EXPECT_EQ(int(chooser->mEntries().size()), pairs);
    EXPECT_EQ(alerts().back(), "Unable to get experiment info.");
  }
}

TEST_F(ServerSelection, PairsShowTheKeysOfWhatTheRecordLacksAndColourTheRowsWithImages) {
  DBExperiment e;
  e.samples.push_back({});
  e.samples.back().pk = "S1";
  e.samples.back().name = "Liver A";
  DBGel scanned;
  scanned.pk = "G1";
  scanned.name = "gel 1";
  DBImage scan;
  scan.pk = "I1";
  scan.name = "scan 1";
  scan.document_pk = "D1";
  scanned.images.push_back(scan);
  DBGel other;
  other.pk = "G2";
  other.name = "gel 2";
  DBImage picture = scan;
  picture.pk = "I2";
  picture.document_pk = "D2";
  other.images.push_back(picture);
  e.gels = {scanned, other};
  DBDocument scanDoc;
  scanDoc.pk = "D1";
  scanDoc.name = "a.scn";
  scanDoc.type = "gelvara/scn";
  DBDocument pictureDoc;
  pictureDoc.pk = "D2";
  pictureDoc.name = "a.tif";
  pictureDoc.type = "image/tif";
  e.documents = {scanDoc, pictureDoc};
  e.gel_samples = {{"S1", "G1"}, {"S1", "G2"}, {"S9", "G1"}, {"S1", "G9"}, {"S8", "G8"}};
  struct Row {
    std::string text;
    bool coloured;
  };
  const std::vector<Row> want = {
      {"Liver A\tgel 1\tscan 1", true}, {"Liver A\tgel 2\t", false}, {"S9\tgel 1\tscan 1", true},
      {"Liver A\tG9\t", false},         {"S8\tG8\t", false},
  };
  auto* chooser = add<CSelectSampleGelPairComponent>(kFirstIdent, 0, kPairRows);
  show();
  answering([&] { chooser->mSetExperiment(e); });
  CMultiSelectList& list = *chooser->mGetList();
  ASSERT_EQ(list.mRowCount(), int(want.size()));
  const int colour = ColorSpec::mFromTag(245).mTagIndex();
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.mGetRowText(int(i)), want[i].text);
    EXPECT_EQ(list.mRow(int(i))->colour.mTagIndex() == colour, want[i].coloured);
  }
  EXPECT_EQ(chooser->mGetSelectedSampleKey(), "");
  EXPECT_EQ(chooser->mGetSelectedGelKey(), "");
  EXPECT_EQ(chooser->mGetSelectedImageDocumentKey(), "");
  list.mSetSelected(2, true);
  EXPECT_EQ(chooser->mGetSelectedSampleKey(), "S9");
  EXPECT_EQ(chooser->mGetSelectedGelKey(), "G1");
  EXPECT_EQ(chooser->mGetSelectedImageDocumentKey(), "D1");
  EXPECT_TRUE(alerts().empty());

  // An open scan of the same sample and gel stands for a missing image; one
  // of another gel does not.
  auto* open_scan = new WsFileItem(WS_KIND_SCAN, 0, dir_.path(""), "open gel 2.scn", 0);
  ItemPtr open(open_scan);
  open_scan->mSetServerSampleKey("S1");
  open_scan->mSetServerGelKey("G2");
  open_scan->mSetServerImageKey("I7");
  open_scan->mAttachToRoot(false);
  auto* other_scan = new WsFileItem(WS_KIND_SCAN, 0, dir_.path(""), "other.scn", 0);
  ItemPtr stranger(other_scan);
  other_scan->mSetServerSampleKey("S1");
  other_scan->mSetServerGelKey("G8");
  other_scan->mAttachToRoot(false);
  chooser->mMatchOpenImages();
  EXPECT_EQ(chooser->mEntries()[1].image.pk, "I7");
  EXPECT_EQ(chooser->mEntries()[1].image.name, open_scan->mDisplayName());
  EXPECT_EQ(chooser->mGetList()->mGetRowText(1), "Liver A\tgel 2\t" + open_scan->mDisplayName());
  EXPECT_TRUE(chooser->mEntries()[4].image.name.empty());
}

TEST_F(ServerSelection, DocumentRowsShowKeysAsTheyAreAndSizesOfSixtyFourBits) {
  struct Case {
    std::string pk;
    int64_t size;
    std::string by, on, row;
  };
  const std::vector<Case> cases = {
      {"D1", 1600, "", "", "a\t2\tscn\t--\t[D1]"},
      {"42", 0, "mira", "lab2", "a\t0\tscn\tmira on lab2\t[42]"},
      {"0x1F", 3221225472, "", "", "a\t3145728\tscn\t--\t[0x1F]"},
      {"9007199254740993", int64_t(5) << 40, "", "", "a\t5368709120\tscn\t--\t[9007199254740993]"},
  };
  std::vector<DBDocument> documents;
  for (const Case& c : cases) {
    DBDocument d;
    d.pk = c.pk;
    d.name = "a";
    d.size = c.size;
    d.type = "scn";
    d.checked_out_by = c.by;
    d.checked_out_on = c.on;
    EXPECT_EQ(DisplayDocumentsPanel::sRowText(d), c.row);
    documents.push_back(d);
  }
  DisplayDocumentsPanel popup(DBNamePk("Liver", "17"), documents);
  EXPECT_EQ(popup.mTitle(), "Documents in Liver");
  ASSERT_EQ(popup.mGetList()->mRowCount(), int(cases.size()));
  EXPECT_EQ(popup.mGetList()->mGetRowText(3), cases[3].row);
  EXPECT_EQ(popup.mGetList()->mColumnCount(), 5);
}

}  // namespace

// The claims check of an opening, on the seed's experiment 17 (b.gsp held
// by mira on lab2, mine.gsp and held.txt by ann on ws1): whether the
// claims panel comes up, what it says, and whether the files are checked
// out after its button; a claim of the same user on another workstation is
// someone else's.
TEST_F(ServerSelection, TheClaimsCheckAsksOnlyWhenClaimsStandInTheWay) {
  write_file_text(seed_, kSeed);
  START_LAB(lab, "--seed", seed_);
  use(lab);
  DBExperiment record;
  DatabaseAdapter::sCreate(true)->mGetExperimentInfo(&record, "17", true);
  auto only = [&](std::vector<std::string> names) {
    std::vector<DBDocument> out;
    for (const DBDocument& d : record.documents)
      if (std::find(names.begin(), names.end(), d.name) != names.end()) out.push_back(d);
    return out;
  };
  struct Case {
    const char* name;
    const char* station;
    std::vector<DBDocument> documents;
    bool changes;
    std::vector<std::string> shown;
    bool checkOut;
  };
  const std::vector<Case> cases = {
      {"changes, another's claim", kStation, record.documents, true, {"This file is claimed by someone else."}, false},
      {"changes, nobody's claims", kStation, only({"a.scn", "liver.ms"}), true, {}, true},
      {"no changes, mine and another's", kStation, record.documents, false, {}, false},
      {"no changes, only mine", kStation, only({"a.scn", "mine.gsp", "held.txt"}), false,
       {"These files are already claimed by you."}, true},
      {"no changes, one of mine", kStation, only({"mine.gsp"}), false, {"This file is already claimed by you."}, true},
      {"no changes, nobody's claims", kStation, only({"a.scn"}), false, {}, false},
      {"changes, mine on another workstation", "ws2", only({"mine.gsp", "held.txt"}), true,
       {"These files are claimed by someone else."}, false},
      {"no changes, mine on another workstation", "ws2", only({"mine.gsp"}), false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseAdapter::sSetLogin(kUser, kPassword, kDatabase, c.station);
    shown_.clear();
    bool checkOut = !c.checkOut;
    answering([&] { checkOut = db_check_claims(c.documents, c.changes, nullptr); });
    EXPECT_EQ(alerts(), c.shown);
    EXPECT_EQ(checkOut, c.checkOut);
  }
}

namespace {

pnl* images_panel() {
  for (pnl* p : panel_live_panels())
    if (pnl_find(p, DBAdapterImagesPanel::kOpenFromDisk) && pnl_find(p, DBAdapterImagesPanel::kOpenExisting))
      return p;
  return nullptr;
}

bool images_panel_open() { return images_panel() != nullptr; }

// Taller than any screen the program runs on: a panel that grows past it
// with the resizes its own drawing causes never comes to rest.
constexpr int kTallerThanAScreen = 2000;

}  // namespace

// The missing images panel of the seed's experiment 17 as read while gel 2
// had no scan, checked again as after a command with that scan open and on
// the server: the panel goes and
// the opening goes on (the experiment is locked for its download); when
// every pair has an open image but the server lost a scan meanwhile it
// stays and says so.
TEST_F(ServerSelection, TheMissingImagesPanelGoesOnceTheServerHasEveryScan) {
  struct Case {
    const char* name;
    bool serverLosesScan;
    bool open;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"the last scan saved", false, false, {}},
      {"the server lost one", true, true,
       {"Unable to proceed.\nThe experiment has changed since it was last opened.\nClose this dialog and re-open the "
        "experiment."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server has the scan of gel 2 already; the panel starts from the
    // record read before it was saved.
    std::string seeded = kSeed;
    const std::string gel2 = R"({"pk": "G2", "name": "gel 2", "type": "1D"})";
    seeded.replace(seeded.find(gel2), gel2.size(),
                   R"({"pk": "G2", "name": "gel 2", "type": "2D", "images": [{"pk": "I2", "name": "scan 2", )"
                   R"("document_pk": "D6", "sample_pk": "S2"}]})");
    const std::string lastDocument = R"("checked_out_on": "ws1"}],)";
    seeded.replace(seeded.rfind(lastDocument), lastDocument.size(),
                   R"("checked_out_on": "ws1"}, {"pk": "D6", "name": "b2.scn", "text": "scan 2", "gel_pk": "G2"}],)");
    write_file_text(seed_, seeded);
    START_LAB(lab, "--seed", seed_);
    use(lab);
    std::unique_ptr<DatabaseAdapter> adapter = DatabaseAdapter::sCreate(true);
    DBExperiment record;
    adapter->mGetExperimentInfo(&record, "17", true);
    ASSERT_TRUE(record.mAllPairsHaveScan());
    for (DBGel& g : record.gels)
      if (g.pk == "G2") g.images.clear();
    ASSERT_EQ(thrown_text([&] { (new DBAdapterImagesPanel(record, false))->mShow(PNL_OPEN_MODELESS); }),
              "(nothing thrown)");
    settle();
    ASSERT_TRUE(images_panel_open());
    EXPECT_LT(images_panel()->panel_height, kTallerThanAScreen);
    // The scan of gel 2 open with its keys, as saved to the server.
    auto* scan = new WsFileItem(WS_KIND_SCAN, 1, dir_.root(), "b2.scn", 0);
    ItemPtr owned(scan);
    scan->mSetServerExperimentKey("17");
    scan->mSetServerDocumentKey("D6");
    scan->mSetServerGelKey("G2");
    scan->mSetServerSampleKey("S2");
    scan->mAttachToRoot(false);
    if (c.serverLosesScan) {
      ASSERT_EQ(thrown_text([&] { adapter->mRemoveGelImage("G1", "D1"); }), "(nothing thrown)");
    }
    shown_.clear();
    // As the command gate does after a command.
    answering([] { EXPECT_EQ(thrown_text([] { fun_run_hooks(nullptr, FUN_HOOK_AFTER); }), "(nothing thrown)"); });
    EXPECT_EQ(images_panel_open(), c.open);
    if (!c.open) {
      const std::vector<std::string> lines = lab.logLines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Lock Experiment 17"), lines.end()) << gvtest::joined(lines);
    } else {
      EXPECT_EQ(alerts(), c.shown);
    }
    // A panel left open goes with Done.
    for (pnl* p : panel_live_panels())
      if (pnl_find(p, DBAdapterImagesPanel::kOpenFromDisk)) {
        PanelEvent e{};
        e.button = 1;
        panel_push_event(p, CE_ACTION, &e, PEL_BUTTON, DBAdapterImagesPanel::kDone, 0);
        panel_sync_dispatch(p);
        break;
      }
    EXPECT_FALSE(images_panel_open());
  }
}
