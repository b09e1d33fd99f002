// The program's start-up, run and shutdown on the headless screen: the main
// window with its menu bar, commands from the bar and from accelerators, the
// ordered shutdown, and a later start that hands its file over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/commands/function_tally.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "window/services/shell_services.h"
#include "window/services/startup_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/layer_reset.h"
#include "window/startup/startup.h"
#include "window/tests/program_test_util.h"
#include "window/windows/event_pump.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/program_window.h"
#include "window/windows/window_types.h"

namespace {

std::string temp_dir() {
  char pattern[] = "/tmp/gv_startup_XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

using wtest::click_now;
using wtest::main_native;

// The middle of the File title, wherever the main window lies.
plat::Point file_title_point() {
  plat::Rect r = plat::menuBarRect(main_native());
  return {r.left + 10, (r.top + r.bottom) / 2};
}

// A point on the last item of the open popup.
plat::Point last_popup_item_point() {
  std::vector<plat::Window*> open = plat::openMenuWindows();
  if (open.empty()) return {0, 0};
  plat::Rect r = plat::windowRect(open.back());
  return {r.left + 20, r.bottom - 8};
}

// The bar's texts without key texts, and the visible items of one popup.
std::vector<std::string> bar_titles(plat::Menu* bar) {
  std::vector<std::string> out;
  for (int i = 0; i < bar->count(); ++i) out.push_back(bar->item(i).text);
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install({1280, 1024});
    wtest::resetColors();
    wtest::ensureFonts();
    dir_ = temp_dir();
    skel_set_instance_directory(dir_);
    unsetenv("LRS_SCREEN_SIZE");
  }
  void TearDown() override {
    skel_reset_window_layer();
    unsetenv("LRS_SCREEN_SIZE");
    dir_delete_tree(dir_.c_str());
  }
  std::string dir_;
};

}  // namespace

TEST_F(StartupTest, MainWindowMenusAcceleratorAndExitThroughTheMenu) {
  using namespace plat::headless;
  std::vector<std::string> titles;
  std::vector<std::string> file_items;
  std::vector<bool> file_enabled;
  bool lock_held_while_running = false;
  std::string window_title;
  int popups_after_click = 0, popups_after_escape = -1;
  call([&] {
    plat::Window* w = main_native();
    ASSERT_NE(w, nullptr);
    window_title = plat::title(w);
    plat::Menu* bar = plat::windowMenu(w);
    ASSERT_NE(bar, nullptr);
    titles = bar_titles(bar);
    plat::Menu* file = bar->item(0).popup;
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < file->count(); ++i) {
      file_items.push_back(file->item(i).separator ? "|" : file->item(i).text);
      file_enabled.push_back(file->item(i).enabled);
    }
    plat::SingleInstance probe;
    lock_held_while_running =
        probe.acquire("Gelvara", dir_) == plat::SingleInstance::Role::Secondary;
  });
  // Open the File menu by a click on its title, then close it again.
  int item_at_click = -1;
  call([&] {
    item_at_click = plat::menuBarItemAt(main_native(), file_title_point());
    click_now(file_title_point());
  });
  call([&] { popups_after_click = static_cast<int>(plat::openMenuWindows().size()); });
  key(plat::vk::Escape);
  key(plat::vk::Escape);
  call([&] { popups_after_escape = static_cast<int>(plat::openMenuWindows().size()); });
  // Ctrl+Q, the accelerator of Exit, ends the run.
  key('Q', plat::mod::Control);

  EXPECT_EQ(skel_main({}), 0);

  EXPECT_EQ(window_title, "Gelvara - 0.1");
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Analyze", "&Report",
                                              "&Window", "&Help"}));
  ASSERT_EQ(file_items.size(), 18u);
  EXPECT_EQ(file_items[0], "New Experiment...");
  EXPECT_EQ(file_items[4], "&Open...\tCtrl+O");
  EXPECT_EQ(file_items[17], "E&xit\tCtrl+Q");
  // The window layer alone opens no files: its Open is greyed, its Exit not.
  EXPECT_FALSE(file_enabled[4]) << "Open is not built here";
  EXPECT_TRUE(file_enabled[17]);
  EXPECT_FALSE(file_enabled[5]) << "Save needs a document";
  EXPECT_TRUE(lock_held_while_running);
  EXPECT_EQ(item_at_click, 0);
  EXPECT_GE(popups_after_click, 1);
  EXPECT_EQ(popups_after_escape, 0);
  // Shut down: the lock is free again and the tables are gone.
  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", dir_), plat::SingleInstance::Role::Primary);
  after.release();
  EXPECT_EQ(fun_table_find(7561), nullptr);
  EXPECT_EQ(gfx_main_window(), nullptr);
}

namespace {
int run_added_command(CommandRecord*) { return 0; }
}  // namespace

// A later subsystem adds its commands from its installer at every start: a
// command added for one run is no part of the next unless it is added again.
TEST_F(StartupTest, AddedCommandsServeTheirStartAndGoWithTheReset) {
  constexpr int32_t kAdded = 98765;
  skel_add_command_handler({kAdded, &run_added_command, CFR_EVERYBODY});
  skel_register_function_table();
  const FunctionTableEntry* row = fun_table_find(kAdded);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->handler, &run_added_command);

  skel_reset_window_layer();
  int count = -1;
  skel_added_command_handlers(&count);
  EXPECT_EQ(count, 0);
  skel_register_function_table();
  EXPECT_EQ(fun_table_find(kAdded), nullptr);
}

TEST_F(StartupTest, MenuCommandsRefuseMissingPartsAndExitEndsTheRun) {
  using namespace plat::headless;
  constexpr int32_t kNewExperiment = 5000;
  const std::string first = dir_ + "/first.gel", handed = dir_ + "/gel one.gel";
  std::ofstream(first) << "gel";
  std::ofstream(handed) << "gel";
  int second_start = 0;
  size_t boxes_before_exit = 0;
  std::string refusal;
  bool offered = true;
  // New Experiment (the first item) has no experiment support to run yet:
  // its item is greyed, and run by code it says why it does not run.
  call([&] {
    plat::Menu* file = plat::windowMenu(main_native())->item(0).popup;
    offered = file && file->item(0).enabled;
    fun_exec_cmd(kNewExperiment, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  });
  call([&] {
    boxes_before_exit = messageBoxes().size();
    if (!messageBoxes().empty()) refusal = messageBoxes().back().text;
    // A later start with a file hands it over and ends.
    second_start = skel_main({handed});
  });
  pause(10);
  call([&] { click_now(file_title_point()); });
  call([&] { click_now(last_popup_item_point()); });  // Exit
  clearMessageBoxes();
  EXPECT_EQ(skel_main({first}), 0);
  EXPECT_EQ(second_start, -1);
  EXPECT_FALSE(offered) << "a command not built is greyed";
  EXPECT_EQ(boxes_before_exit, 1u);
  EXPECT_EQ(refusal, "'New Experiment...' is not available.\nIt is not part of this build of the program.");
  EXPECT_EQ(skel_files_asked(), (std::vector<std::string>{first, handed}));
}

TEST_F(StartupTest, ALaterStartHandsOverFullPathsOnly) {
  using namespace plat::headless;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  int second_start = 0;
  call([&] {
    second_start = skel_main({"gels/../gel one.gel", "./b.gel", "/data/c.gel", "say\"hi.gel"});
  });
  pause(10);
  call([&] { click_now(file_title_point()); });
  call([&] { click_now(last_popup_item_point()); });  // Exit
  EXPECT_EQ(skel_main({}), 0);
  EXPECT_EQ(second_start, -1);
  // The running instance opens them where the later start was, and never a
  // name cut short at a quote.
  EXPECT_EQ(skel_files_asked(), (std::vector<std::string>{here + "/gel one.gel", here + "/b.gel",
                                                          "/data/c.gel"}));
}

TEST_F(StartupTest, ScreenSizeFromTheEnvironment) {
  struct Case {
    const char* value;
    int width, height;
    bool enough;
  };
  const Case cases[] = {
      {"800x600", 800, 600, false},
      {"900x600", 900, 600, true},
      {"1280", 1280, 1024, true},  // no "x": the display's size
      {"1024x700px", 1024, 700, true},
      // Blanks around the numbers.
      {" 1600x1000", 1600, 1000, true},
      {"1600 x 1000", 1600, 1000, true},
      {"\t1600x\t1000 ", 1600, 1000, true},
      {"  800 x  600", 800, 600, false},
  };
  for (const Case& c : cases) {
    setenv("LRS_SCREEN_SIZE", c.value, 1);
    gfx_screen_size();
    EXPECT_EQ(gfx_screen_width(), c.width) << c.value;
    EXPECT_EQ(gfx_screen_height(), c.height) << c.value;
    EXPECT_EQ(skel_check_screen_size(), c.enough) << c.value;
  }
}

TEST_F(StartupTest, ARefusedStartEndsWithANonZeroStatus) {
  using namespace plat::headless;
  clearMessageBoxes();
  setenv("LRS_SCREEN_SIZE", "800x600", 1);
  skel_main({});
  EXPECT_EQ(skel_exit_status(), SKEL_EXIT_REFUSED);
  ASSERT_EQ(messageBoxes().size(), 1u);
  EXPECT_EQ(messageBoxes()[0].text,
            "Cannot run application.\nThe screen size is too small.\nMinimum required is 1024 x 768");
  // Outside the event loop nothing could answer the end of the session;
  // afterwards SIGTERM is a query again.
  EXPECT_TRUE(plat::sessionEndQueried());

  // A run, and a later start that only hands over, end with 0.
  unsetenv("LRS_SCREEN_SIZE");
  int second_status = -1;
  bool queried_in_the_loop = false;
  call([&] {
    queried_in_the_loop = plat::sessionEndQueried();
    skel_main({});
    second_status = skel_exit_status();
  });
  key('Q', plat::mod::Control);
  EXPECT_EQ(skel_main({}), 0);
  EXPECT_EQ(skel_exit_status(), 0);
  EXPECT_EQ(second_status, 0);
  EXPECT_TRUE(queried_in_the_loop);
}

namespace {
std::vector<std::string> g_opened;
void record_open(const char* path, bool) { g_opened.push_back(path); }
}  // namespace

// Files named on the command line or handed over by a later start that
// cannot be opened: one alert for each batch, naming every such file with
// the system's reason; the others reach the opener.
TEST_F(StartupTest, FilesThatCannotBeOpenedAreNamedInOneAlertABatch) {
  using namespace plat::headless;
  const std::string good = dir_ + "/good.gel", missing = dir_ + "/missing.gel",
                    folder = dir_ + "/folder", unreadable = dir_ + "/unreadable.gel",
                    handed = dir_ + "/handed.gel";
  std::ofstream(good) << "gel";
  std::ofstream(handed) << "gel";
  std::ofstream(unreadable) << "gel";
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Permissions do not stop the superuser.
  const bool root = geteuid() == 0;
  std::vector<std::string> command_line = {good, missing, folder, ""};
  std::string expected_startup = "\"" + missing + "\" could not be opened.\n\"" + folder +
                                 "\" could not be opened.\n\"\" could not be opened.\n";
  if (!root) {
    command_line.push_back(unreadable);
    expected_startup += "\"" + unreadable + "\" could not be opened.\n";
  }
  expected_startup += "\"" + missing + "\": No such file or directory\n\"" + folder +
                      "\": Is a directory\n\"\": No such file or directory";
  if (!root) expected_startup += "\n\"" + unreadable + "\": Permission denied";

  g_opened.clear();
  skel_set_file_opener(record_open);
  std::vector<std::string> boxes_at_start, boxes_after_handover, boxes_after_single;
  auto texts = [] {
    std::vector<std::string> out;
    for (const auto& b : messageBoxes()) out.push_back(b.text);
    return out;
  };
  call([&] {
    boxes_at_start = texts();
    clearMessageBoxes();
    skel_main({missing + "2", handed, folder});
  });
  pause(10);
  call([&] {
    boxes_after_handover = texts();
    clearMessageBoxes();
    skel_main({missing});
  });
  pause(10);
  call([&] { boxes_after_single = texts(); });
  key('Q', plat::mod::Control);
  clearMessageBoxes();
  EXPECT_EQ(skel_main(command_line), 0);
  skel_set_file_opener(nullptr);
  chmod(unreadable.c_str(), 0600);

  EXPECT_EQ(g_opened, (std::vector<std::string>{good, handed}));
  EXPECT_EQ(boxes_at_start, std::vector<std::string>{expected_startup});
  EXPECT_EQ(boxes_after_handover,
            std::vector<std::string>{"\"" + missing + "2\" could not be opened.\n\"" + folder +
                                     "\" could not be opened.\n\"" + missing +
                                     "2\": No such file or directory\n\"" + folder +
                                     "\": Is a directory"});
  // One file: the sentence, and the reason alone.
  EXPECT_EQ(boxes_after_single, std::vector<std::string>{"\"" + missing +
                                                         "\" could not be opened.\nNo such file or directory"});
}

TEST_F(StartupTest, EndOfSessionAndCloseRequestEndTheRun) {
  using namespace plat::headless;
  endSession();
  EXPECT_EQ(skel_main({}), 0);
  EXPECT_EQ(gfx_main_window(), nullptr);
  call([] { close(main_native()); });
  EXPECT_EQ(skel_main({}), 0);
  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", dir_), plat::SingleInstance::Role::Primary);
}

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The tally file with its dates (14 digits, checked) put as "DATE".
std::string tally_without_dates(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 63 && std::regex_match(line.substr(49, 14), std::regex("[0-9]{14}")))
      line.replace(49, 14, "DATE          ");
    out += line + "\n";
  }
  return out;
}

// Records the order of the shutdown steps that belong to other subsystems,
// and whether the tally was on disk when the guides closed.
int g_header_draws = 0;
int count_header_draw(PanelEvent*, HandlerEntry*) {
  ++g_header_draws;
  return HANDLER_GO_ON;
}

struct RecordingStartup : StartupServices {
  std::vector<std::string> steps;
  handler_callback mHeaderDrawHandler() override { return count_header_draw; }
  std::string tally_path;
  bool tally_written_before_guides = false;
  void mCloseGuides() override {
    steps.push_back("guides");
    tally_written_before_guides = !read_file(tally_path).empty();
  }
  void mCloseAllPanels() override { steps.push_back("panels"); }
  void mFreeStartupLists() override { steps.push_back("startup lists"); }
  void mFreeStrings() override { steps.push_back("strings"); }
  void mReleaseHelpEngine() override { steps.push_back("help"); }
  void mFreeWorksetImageCache() override { steps.push_back("image cache"); }
  bool groups_known = true;
  bool mGroupExists(int, bool) override { return groups_known; }
  std::map<std::string, std::string> set_preferences;
  int preference_writes = 0;
  void mSetPreference(const char* key, const std::string& value) override {
    set_preferences[key] = value;
  }
  void mWritePreferences() override { ++preference_writes; }
};

struct RecordingDatabase : DatabaseServices {
  std::vector<std::string>* steps = nullptr;
  bool in_use = false;
  bool mServerInUse() override { return in_use; }
  void mLeaveServerMode() override { steps->push_back("database"); }
};

struct RecordingReports : ReportServices {
  std::vector<std::string> entries;
  void mEventLogReport(const char* text) override { entries.push_back(text); }
};

// Preferences, and the services of the later subsystems, for one start.
class StartupWithPreferences : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    shell_.prefs["tmp path"] = dir_;
    shell_.prefs["home path"] = dir_;
    shell_.prefs["command audit"] = "on";
    fun_tally_request_counting(true);
    app_set_shell(&shell_);
    startup_.tally_path = dir_ + "/gelvara.tly";
    database_.steps = &startup_.steps;
    app_set_startup(&startup_);
    app_set_database(&database_);
    app_set_reports(&reports_);
    app_set_security(&security_);
  }
  // Quits through File > Exit once the program runs.
  void exit_through_the_file_menu() {
    using namespace plat::headless;
    call([&] { click_now(file_title_point()); });
    call([&] { click_now(last_popup_item_point()); });
  }
  wtest::FakeShell shell_;
  RecordingStartup startup_;
  RecordingDatabase database_;
  RecordingReports reports_;
  wtest::FakeSecurity security_;
};

}  // namespace

TEST_F(StartupWithPreferences, ExitThroughTheFileMenuWritesTheTallyAndTheTrace) {
  g_header_draws = 0;
  std::vector<handler_callback> draw_handlers;
  plat::headless::call([&] {
    for (HandlerEntry* e : skel_program_window()->mDrawHandlers()) draw_handlers.push_back(e->callback);
  });
  exit_through_the_file_menu();
  ASSERT_EQ(skel_main({}), 0);
  EXPECT_EQ(draw_handlers, std::vector<handler_callback>{count_header_draw})
      << "the header drawing is the main window's only draw handler";
  EXPECT_GT(g_header_draws, 0);

  // The trace: Exit, then the Close All of the shutdown, each with the small
  // memory area's totals before and after.
  std::string trace = read_file(dir_ + "/audit.lrs");
  const std::string totals = "  Total [0-9]+\\.[0-9] Kb,  Free [0-9]+\\.[0-9] Kb,  Allocated [0-9]+,  Blocks [0-9]+\n";
  std::regex expected("\n>>Command #1: Exit\n\nBefore Exit \\(7561\\)\n" + totals +
                      "\nAfter Exit \\(7561\\)\n" + totals +
                      "\n>>Command #2: Close All\n\nBefore Close All \\(7541\\)\n" + totals +
                      "\nAfter Close All \\(7541\\)\n" + totals);
  EXPECT_TRUE(std::regex_match(trace, expected)) << trace;

  // The tally: one line per code that ran, in code order.
  std::string tally = read_file(dir_ + "/gelvara.tly");
  EXPECT_EQ(tally_without_dates(tally),
            "7541     Close All                      0        DATE           1       \n"
            "7561     Exit                           0        DATE           1       \n");

  // The order of the shutdown, and the lock released.
  EXPECT_EQ(startup_.steps,
            (std::vector<std::string>{"startup lists", "guides", "panels", "database", "guides",
                                      "panels", "help", "image cache", "strings"}));
  EXPECT_TRUE(startup_.tally_written_before_guides);
  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", dir_), plat::SingleInstance::Role::Primary);
  after.release();

  // A second run adds the first run's counts to the totals and replaces the
  // trace.
  plat::headless::key('Q', plat::mod::Control);
  ASSERT_EQ(skel_main({}), 0);
  EXPECT_EQ(tally_without_dates(read_file(dir_ + "/gelvara.tly")),
            "7541     Close All                      1        DATE           1       \n"
            "7561     Exit                           1        DATE           1       \n");
  EXPECT_EQ(read_file(dir_ + "/audit.lrs").find("Command #3"), std::string::npos);
  EXPECT_NE(read_file(dir_ + "/audit.lrs").find(">>Command #1: Exit"), std::string::npos);
}

TEST_F(StartupWithPreferences, WithoutTallyOrAuditNothingIsWrittenAndOldFilesStay) {
  shell_.prefs["command audit"] = "off";
  fun_tally_request_counting(false);
  {
    std::ofstream(dir_ + "/audit.lrs") << "earlier trace\n";
  }
  exit_through_the_file_menu();
  ASSERT_EQ(skel_main({}), 0);
  EXPECT_EQ(read_file(dir_ + "/audit.lrs"), "earlier trace\n");
  EXPECT_EQ(read_file(dir_ + "/gelvara.tly"), "");
  EXPECT_FALSE(fun_tally_enabled());
}

TEST_F(StartupWithPreferences, AnUnwritableTallyKeepsTheEarlierCounts) {
  const std::string earlier =
      "7561     Exit                           4        20260101120000 2       \n";
  {
    std::ofstream(dir_ + "/gelvara.tly") << earlier;
  }
  shell_.prefs["command audit"] = "off";  // the trace would take the failure
  file_inject_replace_failures(1);
  plat::headless::key('Q', plat::mod::Control);
  ASSERT_EQ(skel_main({}), 0);
  file_inject_replace_failures(0);
  EXPECT_EQ(read_file(dir_ + "/gelvara.tly"), earlier);
}

TEST_F(StartupWithPreferences, RegulatedModeIsSettledBeforeTheMenus) {
  using namespace plat::headless;
  struct Case {
    const char* name;
    bool database;
    bool login_required, login_ok;
    int level;
    uint32_t flags_while_running;  // of the regulated and role bits
    const char* alert;             // the start of the alert shown, or ""
  };
  const Case cases[] = {
      {"database server conflict", true, false, true, LRS_ADMINISTRATOR, 0,
       "CFR forced off due to DatabaseServer conflict."},
      {"administrator", false, false, true, LRS_ADMINISTRATOR, APP_CFR_MODE, ""},
      {"technician", false, false, true, LRS_TECH, APP_CFR_MODE | APP_TECH_RESTRICTED, ""},
      {"guest", false, false, true, LRS_GUEST, APP_CFR_MODE | APP_GUEST_RESTRICTED, ""},
      {"no group", false, false, true, -1, 0, "The logged in user has no CFR access."},
      {"failed logon", false, true, false, LRS_ADMINISTRATOR, 0, ""},
  };
  struct Logon : wtest::FakeSecurity {
    bool ok = true;
    std::vector<int> modes;
    bool mSwitchUsers(void*, int mode) override {
      modes.push_back(mode);
      return ok;
    }
  } logon;
  app_set_security(&logon);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.prefs["CFR mode"] = "on";
    shell_.prefs["CFR login required"] = c.login_required ? "on" : "off";
    shell_.prefs["autostart wizard"] = "on";
    database_.in_use = c.database;
    logon.ok = c.login_ok;
    logon.level = c.level;
    logon.modes.clear();
    reports_.entries.clear();
    clearMessageBoxes();
    uint32_t flags = 0xffffffff;
    bool ran = false;
    if (c.login_ok) {
      call([&] {
        ran = true;
        flags = app_flags() & (APP_CFR_MODE | APP_TECH_RESTRICTED | APP_GUEST_RESTRICTED);
      });
      key('Q', plat::mod::Control);
    }
    ASSERT_EQ(skel_main({}), 0);
    EXPECT_EQ(ran, c.login_ok);
    if (c.login_ok) {
      EXPECT_EQ(flags, c.flags_while_running);
    }
    if (c.login_required) {
      EXPECT_EQ(logon.modes, std::vector<int>{3});
    }
    std::vector<std::string> texts;
    for (const auto& b : messageBoxes()) texts.push_back(b.text);
    bool restricted = c.flags_while_running & (APP_TECH_RESTRICTED | APP_GUEST_RESTRICTED);
    // The wizard (missing from this build) is refused with an alert unless
    // a role restriction keeps it from starting at all.
    bool wizard_alert = false;
    for (const std::string& t : texts)
      if (t.rfind("'New Experiment...' is not available.", 0) == 0) wizard_alert = true;
    EXPECT_EQ(wizard_alert, c.login_ok && !restricted);
    if (*c.alert) {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0].rfind(c.alert, 0), 0u) << texts[0];
    }
    EXPECT_EQ(reports_.entries.size(), c.database ? 1u : 0u);
  }
}

// Until the shell can look up the groups and security can log a user on,
// a start in the regulated mode must not run anybody with rights.
TEST_F(StartupWithPreferences, RegulatedModeStaysOffWithoutGroupsOrSecurity) {
  using namespace plat::headless;
  struct Case {
    const char* name;
    bool groups_known, security_registered, login_required;
    bool runs;
    const char* alert;  // the start of the first alert, or ""
  };
  const Case cases[] = {
      {"groups unknown", false, true, true, true, "The LRS groups are not installed properly."},
      {"no security, no logon asked", true, false, false, true,
       "The logged in user has no CFR access."},
      {"no security, logon asked", true, false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.prefs["CFR mode"] = "on";
    shell_.prefs["CFR login required"] = c.login_required ? "on" : "off";
    startup_.groups_known = c.groups_known;
    app_set_security(c.security_registered ? &security_ : nullptr);
    clearMessageBoxes();
    uint32_t flags = 0xffffffff;
    bool ran = false;
    if (c.runs) {
      call([&] {
        ran = true;
        flags = app_flags() & (APP_CFR_MODE | APP_TECH_RESTRICTED | APP_GUEST_RESTRICTED);
      });
      key('Q', plat::mod::Control);
    }
    ASSERT_EQ(skel_main({}), 0);
    EXPECT_EQ(ran, c.runs);
    if (c.runs) {
      EXPECT_EQ(flags, 0u);
    }
    std::vector<std::string> texts;
    for (const auto& b : messageBoxes()) texts.push_back(b.text);
    if (*c.alert) {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0].rfind(c.alert, 0), 0u) << texts[0];
    }
  }
}

TEST(StartupExit, EndsTheProcessAtOnceWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(skel_exit(3), ::testing::ExitedWithCode(3), "");
}

TEST_F(StartupTest, QuickGuideCommandOpensTheGuideAndShutdownClosesIt) {
  using namespace plat::headless;
  bool open_while_running = false;
  call([&] {
    fun_exec_cmd(7012, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    open_while_running = guide_panel(guide_quick_guide()) != nullptr;
  });
  key('Q', plat::mod::Control);
  ASSERT_EQ(skel_main({}), 0);
  EXPECT_TRUE(open_while_running);
  EXPECT_EQ(guide_panel(guide_quick_guide()), nullptr);
}

TEST_F(StartupWithPreferences, AFailedLargeMemorySetUpLeavesTheDefaultSizeForTheNextStart) {
  if (qvm_is_setup()) GTEST_SKIP() << "the large memory manager is up in this process already";
  shell_.prefs["qvm bytes"] = "1000";
  EXPECT_EQ(skel_main({}), -1);
  EXPECT_EQ(startup_.set_preferences,
            (std::map<std::string, std::string>{{"qvm bytes", "104857600"}}));
  EXPECT_EQ(startup_.preference_writes, 1);
  // Nothing was built, so nothing was taken down; the lock is free again.
  EXPECT_TRUE(startup_.steps.empty());
  EXPECT_EQ(gfx_main_window(), nullptr);
  EXPECT_FALSE(qvm_is_setup());
  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", dir_), plat::SingleInstance::Role::Primary);
}

namespace {

TEST(StartupServicesDefaults, HeaderDrawingClearsTheMainWindowToThePanelBackground) {
  wtest::Canvas c(40, 20);
  vgi_clear(c.g, TAG_FIXED_BLACK);
  StartupServices defaults;
  handler_callback header = defaults.mHeaderDrawHandler();
  ASSERT_NE(header, nullptr);
  PanelEvent e{};
  e.type = PE_EXPOSE;
  e.gc = c.g;
  header(&e, nullptr);
  ColorSpec background = ColorSpec::mFromTag(234);
  plat::Rgb want{background.mRed(), background.mGreen(), background.mBlue()};
  EXPECT_EQ(c.count(want), 40 * 20);
  // The header strip that covers the program window's client area is drawn
  // the same way until the shell sets it up.
  Gvrwin strip(nullptr, Imgbox{{0, 0}, {39, 19}}, 0x1, WT_CHILD);
  ShellServices shell;
  shell.mSetUpHeader(&strip);
  EXPECT_NE(strip.mFindDrawHandler(skel_draw_plain_background, nullptr), nullptr);
}

}  // namespace
