// The synchronisation panels on a real X server against
// testing/ident_service.py: the set-up panel's texts and its plates (two cut
// runs that filled a plate of the same name listed once, edits written to
// both tables, an unchanged edit writing nothing, a failed write stopping
// Start, Save taking what the editor's fields show), a run from Start
// through the progress panel that sends the renamed plate and brings the
// service's hits back, the log panel listing the run with its plates and
// spots (each details page showing its own list), the service down giving
// its alert and the set-up panel again, as does a service failing in either
// step (timed out, half or malformed replies), Cancel before the steps sending
// nothing, the plates list taller from five plates on, and "Open Ambrova"
// handing the service's pages to the opener.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ambrova_export.h"
#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_log_panel.h"
#include "annotations/ambrova_plates_component.h"
#include "annotations/ambrova_synch_log.h"
#include "annotations/ambrova_synch_panels.h"
#include "annotations/tests/excised_experiment.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file_journal.h"
#include "panels/multi_select_list.h"
#include "reports/external_viewer.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/ident_service.h"
#include "testing/panel_run.h"
#include "testing/peer_server.h"
#include "testing/queued_commands.h"
#include "testing/scoped_env.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "testing/x11_desktop_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

using namespace excised_experiment;

// A port nothing listens on: the loopback refuses it at once.
constexpr const char* kClosedPort = "1";
constexpr uint32_t kCommandFlags = 0;
// Polls of the opener's record, 10 ms apart, before giving up.
constexpr int kOpenerPolls = 500;
constexpr useconds_t kOpenerPollUs = 10000;

class X11AmbrovaSynch : public X11DesktopTest<ExcisedExperiment> {
 protected:
  void SetUp() override {
    X11DesktopTest<ExcisedExperiment>::SetUp();
    if (skipped()) return;
    if (!PeerServer::available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    experiment_->m_item = &item;
    // Run B's first plate takes the name of run A's: one row of two plates.
    // The cut wells are marked used on their plates, as a cut run leaves them.
    for (const char* name : {"Cut A", "Cut B"}) {
      std::unique_ptr<CSpotCutTable> t = CSpotCutTableIO(&item, name).mReadTable(false);
      for (uint32_t r = 0; r < t->mRowCount(); ++r)
        for (uint32_t c = 0; c < t->mColumnCount(); ++c) {
          const CSpotCutCell& cell = t->mCell(r, c);
          if (cell.m_status & kSctPerformedMask) t->mFindPlate(cell.m_mtp_number)->mSetWellUsed(cell.m_well_number);
        }
      if (std::string(name) == "Cut B") t->mFindPlate(1)->mSetName("PA-96");
      CSpotCutTableIO(&item, name).mWriteTable(*t);
    }
    saved_ = user_preferences().server;
    gvtest::take_queued_commands();
    // In code order, as the table is searched. The panel commands the
    // steps queue are recorded instead of opening panels for a window the
    // test's experiment does not have.
    table_ = {gvtest::recorded_command_row(kAmbrovaSynchSetupCommand, kCommandFlags),
              gvtest::recorded_command_row(kAmbrovaSynchLogCommand, kCommandFlags),
              {kAmbrovaSynchContinueCommand, &ambrova_continue_synch, 0, kCommandFlags, 0}};
    fun_table_register(table_.data(), int(table_.size()));
    gvtest::recorded_commands().clear();
  }
  void TearDown() override {
    if (!skipped()) {
      delete CAmbrovaInterfaceLogPanel::sOpenPanel();
      delete CAmbrovaSynchProgressPanel::sOpenPanel();
      delete CAmbrovaSynchSetupPanel::sOpenPanel();
      sfb_inject_write_failures(0, 0);
      user_preferences().server = saved_;
      gvtest::take_queued_commands();
      fun_commands_reset();
    }
    X11DesktopTest<ExcisedExperiment>::TearDown();
  }

  // The service, its member gels' samples given, as the preferences name it.
  void startService(const std::string& gelSamples = "[]", const std::vector<std::string>& more = {}) {
    std::string seed = R"({"server": {"type": "Tovalin Ambrova"}, "gel_samples": )" + gelSamples + "}";
    for (const auto& [mark, gel] : {std::pair<const char*, int64_t>{"GA", kGelA}, {"GB", kGelB}})
      for (std::size_t at = seed.find(mark); at != std::string::npos; at = seed.find(mark))
        seed.replace(at, 2, std::to_string(gel));
    server_ = identsvc::start(dir_.write("seed.json", seed), more);
    ASSERT_TRUE(server_->ok()) << "the identification service did not start";
    port_ = std::to_string(server_->port);
    usePort(port_);
  }
  void usePort(const std::string& port) {
    port_ = port;
    ServerPrefs& prefs = user_preferences().server;
    prefs.ambrv_server_host = host_.data();
    prefs.ambrv_server_port = port_.data();
    prefs.ambrv_http_request_uri = path_.data();
    prefs.ambrv_soap_namespace = namespace_.data();
    prefs.ambrv_soap_service_name = service_.data();
    prefs.ambrv_soap_argument_name = argument_.data();
  }

  CAmbrovaSynchSetupPanel* openSetup() {
    auto panel = std::make_unique<CAmbrovaSynchSetupPanel>(&item);
    panel->mShowDefault(false);
    serve(200);
    return panel.release();
  }
  static std::string text(const pnl* p, int32_t ident) {
    const pel* e = p ? pnl_find(const_cast<pnl*>(p), ident) : nullptr;
    return e && e->text ? e->text : "";
  }
  static std::vector<std::string> rows(const CMultiSelectList* list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->mRowCount(); ++i)
      out.push_back(std::to_string(list->mRow(i)->icon) + "|" + list->mGetRowText(i));
    return out;
  }
  // Presses Start and runs the command queue as the program's loop does
  // after an event: the panel commands the steps queued (-1 when no
  // progress panel came).
  std::vector<int32_t> start(CAmbrovaSynchSetupPanel* setup) {
    gvtest::recorded_commands().clear();
    ptest::deliver(setup->mGetRecord(), CE_ACTION, ASS_START);
    serve(100);
    // What the program's loop does after an event.
    fun_run_queue();
    if (gvtest::recorded_commands().empty() && CAmbrovaSynchSetupPanel::sOpenPanel() == setup) return {-1};
    return gvtest::recorded_commands();
  }
  std::string plateNames(const char* set) {
    std::string out;
    const std::unique_ptr<CSpotCutTable> table = CSpotCutTableIO(&item, set).mReadTable(false);
    for (const CMicroTiterPlate& p : table->mPlates())
      out += std::string(out.empty() ? "" : ",") + p.mGetName() + (p.m_sendToAmbrova ? "+" : "-");
    return out;
  }
  std::vector<std::string> alerts() {
    std::vector<std::string> out = messages_.texts;
    messages_.texts.clear();
    return out;
  }

  std::vector<FunctionTableEntry> table_;
  ServerPrefs saved_{};
  std::string host_ = "127.0.0.1", port_, path_ = identsvc::kPath, namespace_ = identsvc::kNamespace,
              service_ = identsvc::kService, argument_ = "request";
};

TEST_F(X11AmbrovaSynch, TheSetUpPanelListsThePlatesByNameAndKind) {
  GV_SKIP_WITHOUT_X11();
  startService();
  CAmbrovaSynchSetupPanel* setup = openSetup();
  pnl* p = setup->mGetRecord();
  ASSERT_NE(p, nullptr);
  screenshot("ambrova_synch_setup");
  EXPECT_EQ(text(p, ASS_CONNECTION), "Connected to ");
  EXPECT_EQ(text(p, ASS_CONNECTION + 1), "Tovalin ambrova @ 127.0.0.1");
  EXPECT_EQ(text(p, ASS_SEND), kAmbrovaSendBox);
  EXPECT_EQ(text(p, ASS_RECEIVE), kAmbrovaReceiveBox);
  EXPECT_EQ(text(p, ASS_HISTORY), kAmbrovaHistoryBox);
  EXPECT_EQ(text(p, int32_t(ASS_PLATES_FIRST) + APC_HINT), kAmbrovaPlatesHint);
  EXPECT_EQ(text(p, int32_t(ASS_PLATES_FIRST) + APC_EDIT), kAmbrovaEditPlate);
  EXPECT_TRUE(setup->mIsChecked(ASS_SEND));
  EXPECT_TRUE(setup->mIsChecked(ASS_RECEIVE));

  // Four plates hold cut wells, in three groups of name and kind: the row
  // of "PA-96" describes run A's plate, which has more used wells.
  CAmbrovaPlatesPanelComponent* plates = setup->mPlates();
  EXPECT_EQ(plates->mPlateCount(), 4);
  CMultiSelectList* list = plates->mList();
  EXPECT_EQ(list->mVisibleRows(), 5) << "fewer than five plates";
  EXPECT_EQ(rows(list), (std::vector<std::string>{"311|\tPA-384\tBC-PA-384\t384 well MTP\t1\tunknown",
                                                  "311|\tPA-96\tBC-PA-96\t96 well MTP\t2\tunknown",
                                                  "303|\tPB-kept\tBC-PB-kept\t96 well MTP\t1\tunknown"}));
  // Nothing selected: nothing to edit.
  setup->mUpdateControls();
  EXPECT_FALSE(setup->mIsEnabled(int32_t(ASS_PLATES_FIRST) + APC_EDIT));
  list->mSelectOnly(1);
  setup->mUpdateControls();
  EXPECT_TRUE(setup->mIsEnabled(int32_t(ASS_PLATES_FIRST) + APC_EDIT));
  ASSERT_EQ(plates->mSelectedGroup().size(), 2u);
  // The diagram labels the group's cut wells, the first label of a well kept.
  const CAmbrovaPlate diagram = plates->mDiagramPlate();
  EXPECT_EQ(diagram.m_inUse, 1);
  std::vector<std::string> labels;
  for (const auto& [well, label] : diagram.mWellLabels()) labels.push_back(std::to_string(well) + " " + label);
  EXPECT_EQ(labels, (std::vector<std::string>{"0 SSP 00107  Run 1  Cut date 15-Nov-2023",
                                               "1 SSP 00103  Run 1  Cut date 14-Nov-2023",
                                               "8 SSP 00107  Run 1  Cut date 14-Nov-2023"}));

  // Both boxes off: Start is disabled.
  for (int32_t box : {ASS_SEND, ASS_RECEIVE}) setup->mSetChecked(box, false);
  setup->mUpdateControls();
  EXPECT_FALSE(setup->mIsEnabled(ASS_START));
  EXPECT_FALSE(setup->mIsEnabled(ASS_PLATES_FRAME));
  ptest::deliver(p, CE_ACTION, ASS_CANCEL);
  EXPECT_EQ(CAmbrovaSynchSetupPanel::sOpenPanel(), nullptr);
  EXPECT_EQ(alerts(), std::vector<std::string>{});
}

TEST_F(X11AmbrovaSynch, AnEditRenamesTheGroupInBothTablesAndAFailedWriteStopsStart) {
  GV_SKIP_WITHOUT_X11();
  startService();
  CAmbrovaSynchSetupPanel* setup = openSetup();
  CAmbrovaPlatesPanelComponent* plates = setup->mPlates();
  plates->mList()->mSelectOnly(1);
  const std::string before = read_file_text(dir_.path("Cut A.cut")) + read_file_text(dir_.path("Cut B.cut"));

  // The editor as the user fills it: Save hands back the edited copy.
  CAmbrovaInterfaceEditPlatePanel editor(*plates->mSelectedGroup().front());
  editor.mShowDefault(false);
  serve(100);
  pnl* e = editor.mGetRecord();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(text(e, APE_NAME), "PA-96");
  EXPECT_EQ(text(e, APE_SEND), kAmbrovaSendPlate);
  EXPECT_TRUE(editor.mIsChecked(APE_SEND));
  // Unchanged: nothing is written.
  plates->mApplyEdit(editor.mGetPlate());
  EXPECT_FALSE(plates->mChanged());
  EXPECT_EQ(read_file_text(dir_.path("Cut A.cut")) + read_file_text(dir_.path("Cut B.cut")), before);
  pnl_find(e, APE_NAME)->mSetText("Renamed-96");
  ptest::deliver(e, CE_TEXT_COMMIT, APE_NAME);
  pnl_find(e, APE_BARCODE)->mSetText("BC-NEW");
  ptest::deliver(e, CE_TEXT_COMMIT, APE_BARCODE);
  const CMicroTiterPlate edited = editor.mGetPlate();
  EXPECT_STREQ(edited.mGetName(), "Renamed-96");
  EXPECT_STREQ(edited.mGetBarcode(), "BC-NEW");

  // A write that fails: the alert, the change kept, Start refused.
  sfb_inject_write_failures(0, 1000);
  plates->mApplyEdit(edited);
  EXPECT_TRUE(plates->mChanged());
  std::vector<std::string> shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind(std::string(kAmbrovaPlatesUnsaved) + "\n", 0), 0u) << shown[0];
  EXPECT_EQ(start(setup), std::vector<int32_t>{-1});
  EXPECT_EQ(CAmbrovaSynchSetupPanel::sOpenPanel(), setup) << "the set-up panel stays open";
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(server_->recorded("upload-1.xml"), "") << "nothing was sent";

  // Written once the disk takes it: both runs' plates renamed and
  // re-barcoded, the row too.
  sfb_inject_write_failures(0, 0);
  EXPECT_TRUE(plates->mSaveChanges());
  EXPECT_FALSE(plates->mChanged());
  EXPECT_EQ(plateNames("Cut A"), "Renamed-96+,PA-384+");
  EXPECT_EQ(plateNames("Cut B"), "Renamed-96+,PB-kept-");
  EXPECT_EQ(CSpotCutTableIO(&item, "Cut B").mReadTable(false)->mFindPlate(1)->mGetBarcode(), std::string("BC-NEW"));
  EXPECT_EQ(rows(plates->mList())[1], "311|\tRenamed-96\tBC-NEW\t96 well MTP\t2\tunknown");
}

// Save clicked while the fields still hold what was typed (a click commits
// no field): the copy handed back holds the typed texts; Cancel keeps none.
TEST_F(X11AmbrovaSynch, SaveTakesWhatTheFieldsShowWithoutACommit) {
  GV_SKIP_WITHOUT_X11();
  // The editor goes with the button; what it hands back is kept as it goes.
  struct Watched : CAmbrovaInterfaceEditPlatePanel {
    Watched(const CMicroTiterPlate& plate, CMicroTiterPlate* out) : CAmbrovaInterfaceEditPlatePanel(plate), out(out) {}
    ~Watched() override { *out = mGetPlate(); }
    CMicroTiterPlate* out;
  };
  const CMicroTiterPlate original = plate(1, "PA-96", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 9001, true);
  const struct {
    int32_t button;
    const char* name;
    const char* barcode;
  } cases[] = {{APE_SAVE, "Typed-96", "BC-TYPED"}, {APE_CANCEL, "PA-96", "BC-PA-96"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    CMicroTiterPlate handed;
    auto* editor = new Watched(original, &handed);
    editor->mShowDefault(false);
    serve(100);
    pnl* e = editor->mGetRecord();
    ASSERT_NE(e, nullptr);
    pnl_find(e, APE_NAME)->mSetText("Typed-96");
    pnl_find(e, APE_BARCODE)->mSetText("BC-TYPED");
    ptest::deliver(e, CE_ACTION, c.button);
    EXPECT_STREQ(handed.mGetName(), c.name);
    EXPECT_STREQ(handed.mGetBarcode(), c.barcode);
  }
}

TEST_F(X11AmbrovaSynch, StartSendsAndReceivesAndTheLogPanelListsTheRun) {
  GV_SKIP_WITHOUT_X11();
  startService(R"json([
    {"gel": "GA", "id": "GS-7", "name": "00107 (gelA)", "status": "Identified",
     "hits": [{"hit_id": "H-7", "accession": "P7", "mw": "42.1", "pi": "5.1"}]},
    {"gel": "GB", "id": "GS-3", "name": "00103 (gelB)", "status": "Pending"}
  ])json");
  CAmbrovaSynchSetupPanel* setup = openSetup();
  setup->mPlates()->mList()->mSelectOnly(1);
  CMicroTiterPlate renamed = *setup->mPlates()->mSelectedGroup().front();
  renamed.mSetName("Renamed-96");
  setup->mPlates()->mApplyEdit(renamed);
  EXPECT_EQ(start(setup), std::vector<int32_t>{kAmbrovaSynchLogCommand});
  EXPECT_EQ(alerts(), std::vector<std::string>{});
  EXPECT_EQ(CAmbrovaSynchSetupPanel::sOpenPanel(), nullptr);

  // The service holds the plates sent under their new name.
  const std::string document = server_->recorded("upload-1.xml");
  EXPECT_NE(document.find("<name>Renamed-96</name>"), std::string::npos);
  EXPECT_NE(document.find("<name>PA-384</name>"), std::string::npos);
  EXPECT_EQ(document.find("PB-kept"), std::string::npos) << "a plate not marked is not sent";
  // The hits came back into the downloaded categories.
  const CSpotAnnotCategory* accession = store().mGetAmbrovaCategory(0);
  ASSERT_NE(accession, nullptr);
  ASSERT_NE(accession->mFindAnnotation(107), nullptr) << dump(store());
  EXPECT_EQ(accession->mFindAnnotation(107)->mGetText(), "P7");

  // The log panel opens on the run: its wells, spots, plates.
  auto log = std::make_unique<CAmbrovaInterfaceLogPanel>(&item);
  log->mShowDefault(false);
  serve(200);
  CAmbrovaInterfaceLogPanel* panel = log.release();
  screenshot("ambrova_synch_log");
  ASSERT_EQ(panel->mSynchList()->mRowCount(), 1);
  const std::string row = panel->mSynchList()->mGetRowText(0);
  // The log counts the excised cells sent: B1 of run A's plate holds two.
  EXPECT_NE(row.find("\t5\t2\tOK"), std::string::npos) << row;
  EXPECT_EQ(panel->mSynchList()->mFirstSelected(), 0);
  EXPECT_EQ(rows(panel->mPlatesList()), (std::vector<std::string>{"0|Renamed-96", "0|PA-384"}));
  EXPECT_EQ(rows(panel->mSpotsList()),
            (std::vector<std::string>{"0|00107\tIdentified\tNew", "0|00103\tPending\tNo change"}));
  // Without "Show all entries" a spot that changed nothing is left out.
  panel->mSetChecked(ALP_SHOW_ALL, false);
  ptest::deliver(panel->mGetRecord(), CE_ACTION, ALP_SHOW_ALL);
  EXPECT_EQ(rows(panel->mSpotsList()), (std::vector<std::string>{"0|00107\tIdentified\tNew"}));
  // A second opening raises the open panel.
  EXPECT_EQ(ambrova_open_synch_log(nullptr), 0);
  EXPECT_EQ(CAmbrovaInterfaceLogPanel::sOpenPanel(), panel);
}

TEST_F(X11AmbrovaSynch, TheServiceDownGivesItsAlertAndTheSetUpPanelAgain) {
  GV_SKIP_WITHOUT_X11();
  usePort(kClosedPort);
  const std::string before = read_file_text(dir_.path("Cut A.cut")) + read_file_text(dir_.path("Cut B.cut"));
  CAmbrovaSynchSetupPanel* setup = openSetup();
  EXPECT_EQ(start(setup), std::vector<int32_t>{kAmbrovaSynchSetupCommand});
  const std::vector<std::string> shown = alerts();
  // The client's own alert of the failed login, then the step's.
  ASSERT_EQ(shown.size(), 2u) << testing::PrintToString(shown);
  EXPECT_EQ(shown[0].rfind("Unable to login\n", 0), 0u) << shown[0];
  EXPECT_EQ(shown[1], std::string(kAmbrovaExportUnsent) + "\n" + kAmbrovaLoginFailed);
  EXPECT_EQ(read_file_text(dir_.path("Cut A.cut")) + read_file_text(dir_.path("Cut B.cut")), before);

  // The log holds the run with its error; the log panel opens on "Errors".
  CAmbrovaInterfaceLogPanel* panel = new CAmbrovaInterfaceLogPanel(&item);
  panel->mShowDefault(false);
  serve(200);
  ASSERT_EQ(panel->mSynchList()->mRowCount(), 1);
  EXPECT_NE(panel->mSynchList()->mGetRowText(0).find("\t0\t0\tError"), std::string::npos);
  EXPECT_EQ(panel->mPage(), ALP_ERRORS_TOGGLE);
  EXPECT_FALSE(panel->mErrorText().empty());
  for (std::size_t at = 0, next; at < panel->mErrorText().size(); at = next + 1) {
    next = panel->mErrorText().find('\n', at);
    if (next == std::string::npos) next = panel->mErrorText().size();
    EXPECT_LE(next - at, std::size_t(kAmbrovaLogWrapColumns) + 2) << panel->mErrorText();
  }
}

// The service failing under a run from Start, in either step: the step's
// alert, the set-up panel again. A failed send leaves the cut tables as
// they were and asks for nothing more; a failed receive came after the send.
TEST_F(X11AmbrovaSynch, AWireFaultInEitherStepGivesItsAlertAndTheSetUpPanelAgain) {
  GV_SKIP_WITHOUT_X11();
  struct Case {
    const char* fault;
    const char* request;
    const char* alert;
  };
  const Case cases[] = {{"silence", "IMPORT_2DGEL_SAMPLES", kAmbrovaExportUnsent},
                        {"shortbody", "IMPORT_2DGEL_SAMPLES", kAmbrovaExportUnsent},
                        {"malformed", "IMPORT_2DGEL_SAMPLES", kAmbrovaExportUnsent},
                        {"silence", "LIST_SAMPLES", kAmbrovaReceiveFailed},
                        {"shortbody", "LIST_SAMPLES", kAmbrovaReceiveFailed},
                        {"malformed", "LIST_SAMPLES", kAmbrovaReceiveFailed}};
  ambrova_set_timeout_ms(identsvc::kTimeoutMs);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.request);
    const bool sendFails = std::string(c.request) == "IMPORT_2DGEL_SAMPLES";
    startService("[]", {"--fault", c.fault, "--fault-on", c.request});
    const std::string before = read_file_text(dir_.path("Cut A.cut")) + read_file_text(dir_.path("Cut B.cut"));
    EXPECT_EQ(start(openSetup()), std::vector<int32_t>{kAmbrovaSynchSetupCommand});
    const std::vector<std::string> shown = alerts();
    EXPECT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    if (shown.empty()) continue;
    EXPECT_EQ(shown[0].rfind(std::string(c.alert) + "\n", 0), 0u) << shown[0];
    EXPECT_GT(shown[0].size(), std::string(c.alert).size() + 1) << "the alert names no cause";
    // The requests as they reached the service.
    std::string requests;
    for (int n = 1; n <= server_->requestCount(); ++n) requests += server_->request(n);
    EXPECT_NE(requests.find("IMPORT_2DGEL_SAMPLES"), std::string::npos) << "nothing was sent";
    EXPECT_EQ(requests.find("LIST_SAMPLES") != std::string::npos, !sendFails) << "a receive step after a failed send";
    if (sendFails) {
      EXPECT_EQ(read_file_text(dir_.path("Cut A.cut")) + read_file_text(dir_.path("Cut B.cut")), before);
    }
    ambrova_forget_credentials();
  }
  ambrova_set_timeout_ms(0);
}

TEST_F(X11AmbrovaSynch, CancelBeforeTheStepsSendsNothingAndOpensNoPanel) {
  GV_SKIP_WITHOUT_X11();
  startService();
  // The progress panel as 1612 opens it; Cancel is pressed while its steps
  // wait in the command queue.
  auto made = std::make_unique<CAmbrovaSynchProgressPanel>(&item, kAmbrovaSendFlag, kAmbrovaReceiveFlag);
  made->mShowDefault(false);
  CAmbrovaSynchProgressPanel* progress = made.release();
  pnl* p = progress->mGetRecord();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(text(p, APR_CONNECTION + 1), "Tovalin ambrova @ 127.0.0.1");
  EXPECT_EQ(text(p, APR_WELLS_LABEL), "Wells sent");
  EXPECT_EQ(text(p, APR_RECEIVED_LABEL), "Records received");
  EXPECT_TRUE(progress->mIsEnabled(APR_CANCEL));
  ptest::deliver(p, CE_ACTION, APR_CANCEL);
  fun_run_queue();
  EXPECT_EQ(CAmbrovaSynchProgressPanel::sOpenPanel(), nullptr);
  EXPECT_EQ(gvtest::recorded_commands(), std::vector<int32_t>{}) << "no other panel opens";
  EXPECT_EQ(server_->recorded("upload-1.xml"), "");
  EXPECT_EQ(alerts(), std::vector<std::string>{});
  EXPECT_FALSE(file_exists(dir_.path(kAmbrovaSynchLogFile).c_str())) << "no run was logged";
}

TEST_F(X11AmbrovaSynch, ADamagedLogIsNamedRatherThanShownEmpty) {
  GV_SKIP_WITHOUT_X11();
  const std::string log = dir_.write(kAmbrovaSynchLogFile, "<root><synch date=");
  CAmbrovaInterfaceLogPanel* panel = new CAmbrovaInterfaceLogPanel(&item);
  panel->mShowDefault(false);
  serve(200);
  EXPECT_EQ(panel->mSynchCount(), 0);
  EXPECT_EQ(panel->mPage(), ALP_ERRORS_TOGGLE);
  EXPECT_NE(panel->mErrorText().find(kAmbrovaSynchLogFile), std::string::npos) << panel->mErrorText();
  ptest::deliver(panel->mGetRecord(), CE_ACTION, ALP_DONE);
  EXPECT_EQ(CAmbrovaInterfaceLogPanel::sOpenPanel(), nullptr);
}

TEST_F(X11AmbrovaSynch, WithoutExcisedPlatesStartOnlyReceives) {
  GV_SKIP_WITHOUT_X11();
  startService();
  for (const char* name : {"Cut A.cut", "Cut B.cut"}) std::remove(dir_.path(name).c_str());
  CAmbrovaSynchSetupPanel* setup = openSetup();
  EXPECT_EQ(setup->mPlates()->mPlateCount(), 0);
  EXPECT_EQ(setup->mPlates()->mList()->mRowCount(), 0);
  EXPECT_FALSE(setup->mIsChecked(ASS_SEND));
  EXPECT_FALSE(setup->mIsEnabled(ASS_SEND));
  setup->mUpdateControls();
  EXPECT_TRUE(setup->mIsEnabled(ASS_START));
  EXPECT_EQ(start(setup), std::vector<int32_t>{kAmbrovaSynchLogCommand});
  EXPECT_EQ(alerts(), std::vector<std::string>{});
  EXPECT_EQ(server_->recorded("upload-1.xml"), "") << "nothing was sent";
  const std::string logged = read_file_text(dir_.path(kAmbrovaSynchLogFile));
  // The run's record: an empty "export", the receive step's spots.
  EXPECT_NE(logged.find("<export/>\n<import>\n<spots/>"), std::string::npos) << logged;
}

TEST_F(X11AmbrovaSynch, OpenAmbrovaHandsTheChosenSamplePageToTheOpener) {
  GV_SKIP_WITHOUT_X11();
  startService(R"json([
    {"gel": "GA", "id": "GS-7", "name": "00107 (gelA)", "status": "Identified",
     "hits": [{"hit_id": "H-7", "accession": "P7"}]}
  ])json");
  CAmbrovaSynchSetupPanel* setup = openSetup();
  EXPECT_EQ(start(setup), std::vector<int32_t>{kAmbrovaSynchLogCommand});
  ASSERT_EQ(alerts(), std::vector<std::string>{});
  const std::string recorded = dir_.path("opened");
  const std::string opener = dir_.write("open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + recorded + "'\n");
  ::chmod(opener.c_str(), 0755);
  ScopedEnv env("GELVARA_OPENER", opener);

  auto made = std::make_unique<CAmbrovaInterfaceLogPanel>(&item);
  made->mShowDefault(false);
  serve(200);
  CAmbrovaInterfaceLogPanel* panel = made.release();
  pnl* p = panel->mGetRecord();
  ASSERT_EQ(panel->mSpotsList()->mRowCount(), 1);
  // Nothing chosen on the spots page: nothing to open.
  ptest::deliver(p, CE_ACTION, ALP_SPOTS_TOGGLE);
  panel->mSpotsList()->mClearSelection();
  panel->mUpdateControls();
  EXPECT_FALSE(panel->mIsEnabled(ALP_OPEN_AMBROVA));
  panel->mSpotsList()->mSelectOnly(0);
  panel->mUpdateControls();
  EXPECT_TRUE(panel->mIsEnabled(ALP_OPEN_AMBROVA));
  ptest::deliver(p, CE_ACTION, ALP_OPEN_AMBROVA);
  viewer_wait_children();
  std::string lines;
  for (int i = 0; i < kOpenerPolls && lines.find('\n') == std::string::npos; ++i) {
    lines = file_exists(recorded.c_str()) ? read_file_text(recorded) : "";
    if (lines.find('\n') == std::string::npos) ::usleep(kOpenerPollUs);
  }
  EXPECT_EQ(lines, std::string(user_preferences().server.ambrv_site_url) + "/viewsample.aspx?sample=GS-7\n");
  EXPECT_EQ(alerts(), std::vector<std::string>{});
}

TEST_F(X11AmbrovaSynch, FivePlatesMakeTheListTaller) {
  GV_SKIP_WITHOUT_X11();
  startService();
  // Run A's planned cell cut into a third plate: five plates hold cut wells.
  std::unique_ptr<CSpotCutTable> a = CSpotCutTableIO(&item, "Cut A").mReadTable(false);
  const CMicroTiterPlate extra = plate(3, "PA-extra", MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 9005, true);
  a->mAddPlate(&extra);
  CSpotCutCell& cut = a->mCell(2, 0);
  cut.m_status = SCT_ACTIVE | SCT_COMPLETED;
  cut.mSetPlateNumber(3);
  cut.mSetWellNumber(0);
  a->mFindPlate(3)->mSetWellUsed(0);
  CSpotCutTableIO(&item, "Cut A").mWriteTable(*a);
  CAmbrovaSynchSetupPanel* setup = openSetup();
  EXPECT_EQ(setup->mPlates()->mPlateCount(), 5);
  EXPECT_EQ(setup->mPlates()->mList()->mRowCount(), 4);
  EXPECT_EQ(setup->mPlates()->mList()->mVisibleRows(), 10);
  screenshot("ambrova_synch_setup_tall");
  ptest::deliver(setup->mGetRecord(), CE_ACTION, ASS_CANCEL);
  EXPECT_EQ(alerts(), std::vector<std::string>{});
}

// The details of a run that sent plates and received spots: each page
// toggle shows its own page and list only, the others folded away (the
// pages share one place, and the lists are built into them after the
// panel is up).
TEST_F(X11AmbrovaSynch, EachDetailsPageShowsItsOwnListOnly) {
  GV_SKIP_WITHOUT_X11();
  startService(R"json([{"gel": "GA", "id": "GS-7", "name": "00107 (gelA)", "status": "Identified",
                        "hits": [{"hit_id": "H-7", "accession": "P7"}]}])json");
  CAmbrovaSynchSetupPanel* setup = openSetup();
  ASSERT_EQ(start(setup), std::vector<int32_t>{kAmbrovaSynchLogCommand});
  auto made = std::make_unique<CAmbrovaInterfaceLogPanel>(&item);
  made->mShowDefault(false);
  serve(200);
  CAmbrovaInterfaceLogPanel* panel = made.release();
  pnl* p = panel->mGetRecord();
  ASSERT_NE(p, nullptr);
  // Which of the pages and their contents are shown, as "page list" flags.
  auto shown = [&] {
    std::string out;
    for (int32_t ident : {ALP_PLATES_PAGE, ALP_PLATES_LIST, ALP_SPOTS_PAGE, ALP_SPOTS_LIST, ALP_ERRORS_PAGE, ALP_ERROR_TEXT}) {
      const pel* e = pnl_find(p, ident);
      out += e && !(e->state & PEL_COLLAPSED) ? "1" : "0";
    }
    return out;
  };
  EXPECT_EQ(panel->mPage(), ALP_PLATES_TOGGLE);
  EXPECT_EQ(shown(), "110000") << "the panel opens on the plates sent";
  const struct {
    int32_t toggle;
    const char* shown;
  } pages[] = {{ALP_SPOTS_TOGGLE, "001100"}, {ALP_ERRORS_TOGGLE, "000011"}, {ALP_PLATES_TOGGLE, "110000"}};
  for (const auto& page : pages) {
    ptest::deliver(p, CE_ACTION, page.toggle);
    serve(100);
    EXPECT_EQ(panel->mPage(), page.toggle);
    EXPECT_EQ(shown(), page.shown) << page.toggle;
    const pel* toggle = pnl_find(p, page.toggle);
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->state & PEL_ON) << page.toggle;
  }
  screenshot("ambrova_synch_log_plates");
}

}  // namespace
