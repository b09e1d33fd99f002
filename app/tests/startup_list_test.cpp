// The program started in the test process from its own start-up list, on
// the headless screen: what a user finds in the menus with a gel open and
// without, and the commands of the menu bar and the keys reaching the image
// in front. A fake goes in place of one named entry of the list.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/experiment_sets.h"
#include "analysis/editors/analysis_mgr_panel.h"
#include "analysis/editors/analysis_set_marks.h"
#include "analysis/editors/analysis_template_panel.h"
#include "panels/panel_table.h"
#include "app/program_services.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "experiment/numbering/calstrip_commands.h"
#include "experiment/numbering/gel_record_editor.h"
#include "window/commands/command_table.h"
#include "foundation/large_memory.h"
#include "matching/spot_match_list.h"
#include "matching/tools/auto_add_panel.h"
#include "matching/tools/manual_add_spot.h"
#include "matching/tools/member_spot_adder.h"
#include "matching/tools/vessa_match_driver.h"
#include "matching/tools/vessa_match_panel.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/text_edit_panel.h"
#include "overlays/text_overlay.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/png_writer.h"
#include "platform/printing.h"
#include "platform/single_instance.h"
#include "analysis/cluster_by_response_panel.h"
#include "quantities/quan_config.h"
#include "quantities/quan_graph_config_panel.h"
#include "quantities/normalization_panel.h"
#include "quantities/sample_experiment.h"
#include "quantities/sample_import_panel.h"
#include "platform/window.h"
#include "reports/print_dialogs.h"
#include "panels/popup_scroll_list.h"
#include "panels/text_fields.h"
#include "window/panels/panel_element_state.h"
#include "reports/experiment_reports/member_report.h"
#include "reports/experiment_reports/quantity_graph_report.h"
#include "reports/report_panel.h"
#include "reports/printers.h"
#include "reports/report.h"
#include "reports/reports_install.h"
#include "reports/experiment_reports/analysis_set_report.h"
#include "reports/experiment_reports/quantity_table_report.h"
#include "security/audit_report.h"
#include "security/audit_trail.h"
#include "shell/main_header.h"
#include "testing/alert_steps.h"
#include "testing/child_process.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/gel_spots_files.h"
#include "testing/gel_tiff.h"
#include "testing/quantity_experiments.h"
#include "testing/overlay_shapes.h"
#include "testing/scoped_env.h"
#include "testing/spot_table.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/window_test_util.h"
#include "viewing/tools/distortion_mesh_display.h"
#include "viewing/tools/scatter_plot_model.h"
#include "viewing/tools/scatter_plot_panel.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_codes.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_desc.h"
#include "window/menus/keyboard_layout_panel.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/startup/layer_reset.h"
#include "window/startup/startup.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/services/app_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/window_registry.h"
#include "workset/items/wsitem.h"
#include "workset/saving/save_commands.h"
#include "workset/services/save_query_panel.h"

namespace {

// The large memory pool the files of a test are written with.
constexpr std::size_t kAppTestPool = 104857600;

plat::Window* main_native() {
  gfxwin* m = gfx_main_window();
  return m ? m->handle : nullptr;
}

// A menu label as a user reads it: no mnemonic mark, no key text.
std::string plain(const std::string& text) {
  std::string out;
  for (char c : plat::menuLabel(text))
    if (c != '&') out += c;
  return out;
}

// "File>Export>Export to TIFF Image..." -> enabled, for every command item
// of the bar.
void collect_states(const plat::Menu* menu, const std::string& path, std::map<std::string, bool>* out) {
  for (int i = 0; menu && i < menu->count(); ++i) {
    const plat::Menu::Item& it = menu->item(i);
    if (it.separator) continue;
    std::string name = path.empty() ? plain(it.text) : path + ">" + plain(it.text);
    if (it.popup) collect_states(it.popup, name, out);
    else (*out)[name] = it.enabled;
  }
}

// A click at once, from inside a scripted step.
void click_now(plat::Point p) {
  plat::input::pointerMove(p);
  plat::input::button(plat::input::Button::Left, true, p);
  plat::input::button(plat::input::Button::Left, false, p);
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = path.find('>'); at != std::string::npos; at = path.find('>', from)) {
    out.push_back(path.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(path.substr(from));
  return out;
}

// The position of a labelled item in a menu, -1 when it has none.
int item_index(const plat::Menu* menu, const std::string& label) {
  for (int i = 0; menu && i < menu->count(); ++i)
    if (!menu->item(i).separator && plain(menu->item(i).text) == label) return i;
  return -1;
}

// The test's steps, each run when the program is idle, one a turn: the
// program handles what a step did before the next one runs. A wait holds
// the steps after it until its condition holds (the start pumps events
// before it opens the files of the command line).
class Script {
 public:
  void then(std::function<void()> step) {
    steps_.push_back([step] {
      step();
      return true;
    });
  }
  void wait_for(std::function<bool()> condition) { steps_.push_back(std::move(condition)); }
  // Hands the first turn to the program's script.
  void start() {
    plat::headless::call([this] { drive(); });
  }

 private:
  void drive() {
    if (steps_.empty()) return;
    if (!steps_.front()()) {
      ASSERT_LT(++waits_, kMaxWaits) << "a wait of the script never ended\n" << plat::headless::windowTree();
      plat::headless::pause(10);
    } else {
      steps_.pop_front();
      waits_ = 0;
    }
    plat::headless::call([this] { drive(); });
  }
  static constexpr int kMaxWaits = 1000;
  std::deque<std::function<bool()>> steps_;
  int waits_ = 0;
};

// Chooses "File>Export>Export to TIFF Image..." as a user does: a click on
// the bar's title, then on each item in the popup it opens (items 20
// pixels high, separators 7). Each click is a step of its own, so that the
// program opens the next popup in between.
void choose(Script& script, const std::string& path) {
  std::vector<std::string> parts = split_path(path);
  auto menu = std::make_shared<const plat::Menu*>(nullptr);
  script.then([menu, title = parts[0]] {
    plat::Window* w = main_native();
    plat::Menu* bar = plat::windowMenu(w);
    int index = item_index(bar, title);
    ASSERT_GE(index, 0) << title;
    *menu = bar->item(index).popup;
    plat::Rect r = plat::menuBarRect(w);
    for (int x = r.left; x < r.right; ++x)
      if (plat::menuBarItemAt(w, {x, r.top + 5}) == index) {
        click_now({x + 5, (r.top + r.bottom) / 2});
        return;
      }
    FAIL() << "no title " << title << " on the bar";
  });
  for (size_t level = 1; level < parts.size(); ++level)
    script.then([menu, label = parts[level]] {
      const plat::Menu* m = *menu;
      int index = item_index(m, label);
      ASSERT_GE(index, 0) << label;
      std::vector<plat::Window*> open = plat::openMenuWindows();
      ASSERT_FALSE(open.empty()) << "no popup open for " << label;
      plat::Rect r = plat::windowRect(open.back());
      int y = 1;
      for (int k = 0; k < index; ++k) y += m->item(k).separator ? 7 : 20;
      *menu = m->item(index).popup;
      click_now({r.left + 30, r.top + y + 10});
    });
}

// Presses the element of the panel in front once it runs (a modal panel
// takes input only once its run has started, which pushes its cursor; a
// panel that runs its own loop, such as the keyboard layout, pushes none).
void press_in_panel(Script& script, int32_t ident, bool pushes_cursor = true) {
  script.wait_for([ident, pushes_cursor] {
    pnl* p = atest::top_panel();
    return p && pnl_find(p, ident) && (!pushes_cursor || gfx_cursor_depth() > 0);
  });
  script.then([ident] { click_now(atest::middle_of(ident)); });
}

std::map<std::string, bool> menu_states() {
  std::map<std::string, bool> out;
  collect_states(plat::windowMenu(main_native()), "", &out);
  return out;
}

// The commands a user needs with a gel in front.
const std::vector<std::string> kDocumentCommands = {
    "File>Save", "File>Save As...", "File>Save All", "File>Revert to Saved...", "File>Close",
    "File>Export>Export to TIFF Image...", "File>Export>Export to JPEG Image...",
    "File>Print>Print Image...", "Edit>Image>Image Info...", "Edit>Image>Transform...",
    "View>Image>View Entire Image",
    "View>Image>Zoom Box", "View>Image>Grab", "View>Image>Zoom In", "View>Image>Zoom Out",
    "View>Image>Undo Zoom/Move",
};

// The program's settings below one temporary folder: the shared settings,
// the user's, the home folder and the installation of the build.
class StartupList : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install({1280, 1024});
    wtest::resetColors();
    wtest::ensureFonts();
    root_.mkdir("share");
    root_.mkdir("home");
    root_.mkdir("run");
    // No quick guide at every start, the main window at its own size.
    const passwd* pw = getpwuid(geteuid());
    std::string account = pw && pw->pw_name && *pw->pw_name ? pw->pw_name : "user";
    root_.write("config/The Larimont Vizezi/" + account + "_gelvara.cfg", "auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\n#End.\n");
    skel_set_instance_directory(root_.path("run"));
    gel_ = root_.path("gel.tif");
    ASSERT_TRUE(gvtest::writeGelTiff(gel_, 300, 400));
  }
  void TearDown() override {
    skel_set_instance_directory("");
    skel_clear_service_installers();
  }
  // Runs the program's start with the list and the files; its status.
  int run(const ProgramServices& list, const std::vector<std::string>& files) {
    list.mInstall();
    int status = skel_main(files);
    ws_shutdown();
    return status;
  }
  // Ends the program.
  static void quit() { plat::input::closeRequest(main_native()); }
  // "serum.ms" in the folder, written as the program writes it (in a
  // process of its own, whose memory managers go with it): two members of
  // that many spots, quantities 1000 + 10 i and 2000 + 7 i, the spots of
  // the list left unmatched in the second member.
  void write_serum(const std::string& lab, int spots, std::vector<int> unmatched = {}) {
    ASSERT_EQ(exit_status_in_child([&] {
                if (qvm_setup(kAppTestPool, root_.path("run").c_str(), nullptr, nullptr, nullptr, nullptr)) return 2;
                gsp_install_item_hooks();
                gvtest::MemberQuantities a, b;
                for (int i = 0; i < spots; ++i) {
                  a.values.push_back(float(1000 + 10 * i));
                  b.values.push_back(float(2000 + 7 * i));
                }
                b.unmatched = unmatched;
                gvtest::writeQuantityExperiment(lab, "serum", {a, b});
                return 0;
              }),
              0);
  }
  // Ends the program without saving the changed experiment: "Don't Save
  // Any" where a question offers it, else "Don't Save".
  static void quit_without_saving(Script& script, int questions = 2) {
    script.then(quit);
    for (int question = 0; question < questions; ++question)
      script.wait_for([] {
        pnl* p = atest::top_panel();
        if (!p || gfx_cursor_depth() == 0) return false;
        for (int32_t button : {SAVE_QUERY_DONT_SAVE_ANY, SAVE_QUERY_DONT_SAVE})
          if (pnl_find(p, SAVE_QUERY_FIRST_BUTTON + button)) {
            click_now(atest::middle_of(SAVE_QUERY_FIRST_BUTTON + button));
            return true;
          }
        return false;
      });
  }
  // True once the start is over: the menu bar is up and the header's panel
  // has settled (its wait cursor is gone). A panel opened before then runs
  // inside that settling, and the clicks meant for it are polled away.
  static bool started() { return main_native() && plat::windowMenu(main_native()) && gfx_cursor_depth() == 0; }
  // True while a window shows the gel.
  static bool gel_shown() {
    for (Gvrwin* w : gfx_window_list(false))
      if (w && w->mTitle().rfind("gel ", 0) == 0) return true;
    return false;
  }
  // The user closes the gel's window from the menu and does not save it (a
  // gel read from a TIFF file is a new document).
  static void close_gel(Script& script) {
    choose(script, "File>Close");
    press_in_panel(script, SAVE_QUERY_FIRST_BUTTON + SAVE_QUERY_DONT_SAVE);
    script.wait_for([] { return !gel_shown(); });
  }

  // Once the start is over, File > Open... of the experiment the open-file
  // dialog is answered with, and the wait until its master's window shows.
  static void open_experiment(Script& script) {
    script.wait_for(started);
    choose(script, "File>Open...");
    script.wait_for([] {
      Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
      MatchSet* set = item ? item->mGetMatchSet() : nullptr;
      return set && set->m_master && set->m_master->m_gspItem && set->m_master->m_gspItem->mFindWindow(false);
    });
  }

  TempDir root_{"startup_list"};
  ScopedEnv data_{"XDG_DATA_DIRS", root_.path("share")};
  ScopedEnv config_{"XDG_CONFIG_HOME", root_.path("config")};
  ScopedEnv home_{"HOME", root_.path("home")};
  ScopedEnv install_{"LRS_INSTALL", GELVARA_INSTALL_DIR};
  ScopedEnv screen_{"LRS_SCREEN_SIZE", std::nullopt};
  std::string gel_;
};

// The next open-file dialog is answered with the file in the folder.
void answer_open_dialog(const std::string& folder, const std::string& name) {
  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = folder;
  answer.names = {name};
  plat::scriptDialogAnswer(answer);
}

}  // namespace

TEST_F(StartupList, ReplacingAnEntryIsByNameAndAnUnknownNameIsRefused) {
  ProgramServices list;
  ASSERT_FALSE(list.mEntries().empty());
  static int runs = 0;
  runs = 0;
  list.mReplace("matching", [] { ++runs; });
  bool found = false;
  for (const ProgramService& e : list.mEntries()) found = found || e.name == "matching";
  EXPECT_TRUE(found);
  EXPECT_THROW(list.mReplace("no such entry", [] {}), std::invalid_argument);
  list.mInstall();
  skel_register_services();
  EXPECT_EQ(runs, 1);
}

TEST_F(StartupList, ArgumentsGiveTheFilesAndTheDeveloperOption) {
  const char* argv[] = {"gelvara", "a.tif", "--developer", "--", "--developer", "b.gel"};
  ProgramArguments a = program_parse_arguments(6, argv);
  EXPECT_TRUE(a.developer);
  EXPECT_EQ(a.files, (std::vector<std::string>{"a.tif", "--developer", "b.gel"}));
  const char* plain_argv[] = {"gelvara", "c.tif"};
  a = program_parse_arguments(2, plain_argv);
  EXPECT_FALSE(a.developer);
  EXPECT_FALSE(a.set_field_service_password);
  EXPECT_EQ(a.files, std::vector<std::string>{"c.tif"});
  const char* service_argv[] = {"gelvara", "--set-field-service-password", "--", "--set-field-service-password"};
  a = program_parse_arguments(4, service_argv);
  EXPECT_TRUE(a.set_field_service_password);
  EXPECT_EQ(a.files, std::vector<std::string>{"--set-field-service-password"});
}

// With no image every document command is greyed; with a gel opened from
// the command line in front, all of them are enabled.
TEST_F(StartupList, DocumentCommandsAreEnabledWithAGelInFrontAndGreyedWithout) {
  std::map<std::string, bool> with_gel, without;
  Script script;
  script.wait_for(gel_shown);
  script.then([&] { with_gel = menu_states(); });
  close_gel(script);
  script.then([&] { without = menu_states(); });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {gel_}), 0) << plat::headless::windowTree();
  for (const std::string& name : kDocumentCommands) {
    ASSERT_TRUE(with_gel.count(name)) << name << " is not in the menus";
    EXPECT_TRUE(with_gel[name]) << name << " is greyed with a gel in front";
  }
  for (const std::string& name : kDocumentCommands) {
    if (name == "File>Save All") continue;
    EXPECT_FALSE(without[name]) << name << " is enabled with no image";
  }
}

namespace {

// The alerts of a run, in place of the toolkit's panels.
std::vector<std::string>& alerts_seen() {
  static std::vector<std::string> texts;
  return texts;
}

void record_alerts() {
  toolkit_dialog_hooks().alert = [](int, const char* message, const char* detail, Gvrwin*) {
    alerts_seen().push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
  };
}

// The middle of the gel's tile on the screen.
plat::Point gel_middle() {
  Gvrwin* tile = gfx_current_image_window();
  if (!tile || !tile->win) return {-1, -1};
  plat::Rect r = plat::windowRect(tile->win->handle);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

// Commands chosen from the menu bar, and keys typed in the image, reach the
// gel in front, whether or not the user clicked it first: none of them says
// that an image is needed. (The commands themselves may refuse for what
// this build lacks.)
TEST_F(StartupList, MenuBarCommandsAndKeysReachTheGelInFront) {
  // Alt+F6, Show Quantity.
  constexpr int kShowQuantityKey = plat::vk::F1 + 5;
  alerts_seen().clear();
  Script script;
  script.wait_for(gel_shown);
  script.wait_for(started);
  std::vector<std::pair<std::string, size_t>> asked;
  auto note = [&](const std::string& what) {
    script.then([&asked, what] { asked.emplace_back(what, alerts_seen().size()); });
  };
  for (bool clicked : {false, true}) {
    if (clicked) script.then([] { click_now(gel_middle()); });
    // A gel read from a TIFF file has no spots yet: the commands on its
    // spots say so.
    choose(script, "View>Analysis>Display MrpI Data");
    note("Display MrpI Data");
    choose(script, "View>Analysis>Plot MrpI Grid");
    note("Plot MrpI Grid");
    script.then([] {
      plat::input::pointerMove(gel_middle());
      plat::input::modifiers(plat::mod::Alt);
      plat::input::key(kShowQuantityKey, true);
      plat::input::key(kShowQuantityKey, false);
      plat::input::modifiers(0);
    });
    note("Alt+F6");
  }
  close_gel(script);
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices().mReplace("alerts", &record_alerts), {gel_}), 0)
      << plat::headless::windowTree();
  for (const std::string& a : alerts_seen())
    EXPECT_EQ(a.find("This command requires an image"), std::string::npos) << a;
  // Each command was answered (by its own refusal), none ignored.
  size_t before = 0;
  for (const auto& [what, after] : asked) {
    EXPECT_GT(after, before) << what << " showed nothing";
    before = after;
  }
}

// The Quick Guide that opens at a start with a file on the command line:
// its buttons are live (the commands the start ran while it opened do not
// leave them greyed), and its Open... asks for a file.
TEST_F(StartupList, QuickGuideOfAStartWithFilesIsLiveAndItsOpenAsksForAFile) {
  const passwd* pw = getpwuid(geteuid());
  root_.write(std::string("config/The Larimont Vizezi/") + (pw && pw->pw_name ? pw->pw_name : "user") +
                  "_gelvara.cfg",
              "auto_quick_guide = 1\nautostart wizard = 0\nmaximized = 0\n#End.\n");
  plat::clearDialogRecords();
  plat::scriptDialogCancel();
  const GuideDesc* q = guide_quick_guide();
  Script script;
  script.wait_for([q] { return gel_shown() && guide_panel(q); });
  std::vector<std::string> greyed;
  script.then([&] {
    for (int i = 0; i < 4; ++i) {
      pel* label = pnl_find(guide_panel(q), GUIDE_ID_LABEL + i);
      if (label && (label->state & PEL_DISABLED_BITS)) greyed.push_back(label->text ? label->text : "?");
    }
    pel* open = pnl_find(guide_panel(q), GUIDE_ID_LABEL + 0);
    ASSERT_NE(open, nullptr);
    plat::Point p = window_screen_point(guide_panel(q)->window, (open->rect.first.x + open->rect.last.x) / 2,
                                        (open->rect.first.y + open->rect.last.y) / 2);
    click_now(p);
  });
  script.wait_for([] { return !plat::dialogRecords().empty(); });
  close_gel(script);
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {gel_}), 0) << plat::headless::windowTree();
  EXPECT_EQ(greyed, std::vector<std::string>{}) << "greyed in the Quick Guide";
  ASSERT_EQ(plat::dialogRecords().size(), 1u) << "Open... of the Quick Guide asked for no file";
  EXPECT_EQ(plat::dialogRecords()[0].kind, plat::DialogKind::Open);
}

// On a screen too small the start says so before it makes its main window:
// the alert has the keys (Return answers it), no other start is held up by
// this one's instance lock meanwhile, and the refusal ends with status 1.
TEST_F(StartupList, ScreenTooSmallAlertHasTheKeysAndHoldsNoInstanceLock) {
  ScopedEnv small{"LRS_SCREEN_SIZE", "800x600"};
  Script script;
  plat::SingleInstance::Role other = plat::SingleInstance::Role::Failed;
  bool alert_active = false, main_made = true;
  script.wait_for([] { return atest::top_panel() && gfx_cursor_depth() > 0; });
  script.then([&] {
    pnl* alert = atest::top_panel();
    alert_active = alert && alert->window && alert->window->win &&
                   plat::activeWindow() == alert->window->win->handle;
    main_made = gfx_main_window() != nullptr;
    plat::SingleInstance later;
    other = later.acquire("Gelvara", root_.path("run"));
    later.release();
    plat::input::key(plat::vk::Return, true);
    plat::input::key(plat::vk::Return, false);
  });
  script.start();
  run(ProgramServices(), {gel_});
  EXPECT_EQ(skel_exit_status(), SKEL_EXIT_REFUSED);
  EXPECT_TRUE(alert_active) << "the alert does not have the keys";
  EXPECT_FALSE(main_made) << "a blank main window stands behind the alert";
  EXPECT_EQ(other, plat::SingleInstance::Role::Primary) << "the refused start holds the instance lock";
}

// The developer commands show in the menus of a start in the developer mode
// (the "--developer" option, or the preference "dvlp mode") and in no other.
TEST_F(StartupList, DeveloperCommandsShowOnlyInTheDeveloperMode) {
  struct Case {
    const char* what;
    bool option;
    const char* preference;  // the "dvlp mode" line, or null
    bool shown;
  };
  const Case cases[] = {
      {"a plain start", false, nullptr, false},
      {"--developer", true, nullptr, true},
      {"dvlp mode = on", false, "on", true},
      {"dvlp mode = off", false, "off", false},
  };
  const passwd* pw = getpwuid(geteuid());
  const std::string cfg = std::string("config/The Larimont Vizezi/") + (pw && pw->pw_name ? pw->pw_name : "user") +
                          "_gelvara.cfg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root_.write(cfg, std::string("auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\n") +
                         (c.preference ? std::string("dvlp mode = ") + c.preference + "\n" : "") + "#End.\n");
    app_request_developer_mode(c.option);
    bool shown = false;
    std::string title;
    Script script;
    // The start is over once the main window has its title.
    script.wait_for([] { return plat::title(main_native()).rfind("Gelvara - ", 0) == 0; });
    script.then([&] {
      for (const auto& [name, enabled] : menu_states())
        if (name.find("Synthetic Gel Generator...") != std::string::npos) shown = enabled;
      title = plat::title(main_native());
    });
    script.then(quit);
    script.start();
    ASSERT_EQ(run(ProgramServices(), {}), 0);
    app_request_developer_mode(false);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(title.find(" (DVLP)") != std::string::npos, c.shown) << title;
  }
}

// Edit > Match > Automated Matching... on an experiment opened from File >
// Open: "Match All" in the matching panel matches every member against the
// master with the point-pattern engine (the members are warped copies of a
// seeded master with a tenth of the spots dropped and a tenth added), and
// Done stores the settings' name in each member's list.
TEST_F(StartupList, TheMatchingPanelMatchesEveryMemberOfAnOpenedExperiment) {
  const std::string lab = root_.mkdir("lab");
  constexpr int kMembers = 2;
  const gvmatch::SyntheticPair pair(600, 21, 0.1, 0.1, 1000, 1000);
  ASSERT_EQ(exit_status_in_child([&] {
              if (qvm_setup(kAppTestPool, root_.path("run").c_str(), nullptr, nullptr, nullptr, nullptr)) return 2;
              gsp_install_item_hooks();
              const std::string data = lab + "/" + mset_data_dir_name("pairs.ms");
              std::filesystem::create_directories(data);
              std::filesystem::create_directories(lab + "/gels");
              auto place = [](const std::vector<gvmatch::TestSpot>& spots) {
                return [&spots](GelSpots& gs) {
                  for (std::size_t i = 0; i < spots.size(); ++i) {
                    gs.xcrd[i] = gs.orig_xcrd[i] = spots[i].x;
                    gs.ycrd[i] = gs.orig_ycrd[i] = spots[i].y;
                  }
                };
              };
              MatchSet set(false);
              set.m_msetId = 771000;
              set.m_matchLists->mResizeAll(uint32_t(pair.a.size()));
              auto master = write_gel_spots_file(data, "pairs", int(pair.a.size()), 7, GSP_SUB_MASTER, place(pair.a));
              set.m_master = std::make_unique<MatchSetMaster>(&set);
              set.m_master->mSetGspRef(master.first, uint64_t(master.second));
              set.m_master->m_name = "pairs v1";
              for (int k = 1; k <= kMembers; ++k) {
                const std::string gel = "gel" + std::to_string(k);
                auto made = write_gel_spots_file(lab + "/gels", gel, int(pair.b.size()), uint32_t(100 + k),
                                                 GSP_SUB_OF_GEL, place(pair.b));
                auto m = std::make_unique<MatchSetMember>(&set, k);
                m->mSetGspRef(made.first, uint64_t(made.second));
                m->m_name = gel + " v1";
                set.m_members.push_back(std::move(m));
                set.m_matchLists->mGetList(master.second, made.second, SPOT_MATCH_LIST_CREATE)->mResize(int(pair.a.size()));
              }
              set.m_memberCount = int16_t(kMembers);
              MatchSetIO io(&set);
              io.mWriteTo(lab + "/pairs.ms");
              return 0;
            }),
            0);
  answer_open_dialog(lab, "pairs.ms");
  std::vector<int> found(kMembers, -1), right(kMembers, -1);
  std::vector<std::string> names;
  Script script;
  open_experiment(script);
  choose(script, "Edit>Match>Automated Matching...");
  script.wait_for([] { return VessaMatchPanel::mOpenPanel() && gfx_cursor_depth() == 0; });
  script.then([] { click_now(atest::middle_of(VMP_MATCH_ALL)); });
  script.wait_for([] {
    VessaMatchPanel* p = VessaMatchPanel::mOpenPanel();
    // The last member records the engine's method once its run ended.
    return p && p->mAllMembers() && gfx_cursor_depth() == 0 && atest::top_panel() == p->mGetRecord() &&
           p->mExperiment()->mGetMember(kMembers)->m_matchingMethod == kVessaMatchingMethod;
  });
  script.then([&] {
    MatchSet* set = VessaMatchPanel::mOpenPanel()->mExperiment();
    for (int m = 1; m <= kMembers; ++m) {
      SpotMatchList* list = set->mGetMatchList(0, m, false);
      if (!list) continue;
      found[std::size_t(m - 1)] = right[std::size_t(m - 1)] = 0;
      for (int i = 0; i < int(pair.a.size()); ++i) {
        if (list->mGetMatch(i) < 0) continue;
        ++found[std::size_t(m - 1)];
        right[std::size_t(m - 1)] += list->mGetMatch(i) == pair.truth[std::size_t(i)];
      }
    }
    click_now(atest::middle_of(VMP_DONE));
  });
  script.wait_for([] { return VessaMatchPanel::mOpenPanel() == nullptr; });
  script.then([&] {
    MatchSet* set = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0)->mGetMatchSet();
    for (int m = 1; m <= kMembers; ++m)
      if (SpotMatchList* list = set->mGetMatchList(0, m, false)) names.push_back(list->mGetMatchSettingsName());
  });
  script.then(quit);
  press_in_panel(script, SAVE_QUERY_FIRST_BUTTON + SAVE_QUERY_DONT_SAVE);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  int partnered = 0;
  for (int t : pair.truth) partnered += t >= 0;
  for (int m = 0; m < kMembers; ++m) {
    SCOPED_TRACE(m + 1);
    EXPECT_GE(found[std::size_t(m)], partnered * 9 / 10);
    EXPECT_GE(right[std::size_t(m)], found[std::size_t(m)] * 98 / 100);
  }
  EXPECT_EQ(names, std::vector<std::string>(kMembers, "Default Match Settings"));
}

// The overlays of the gel in front, in the running program: the window
// layer reaches the tree of the item the tile shows (the tree the report
// cells draw over their images), and deleting the selected overlays leaves
// an entry in the gel's audit trail that describes the overlay.
TEST_F(StartupList, TheGelsOverlaysAreReachedAndTheirDeletionRecorded) {
  Script script;
  script.wait_for(gel_shown);
  bool reached = false;
  std::vector<std::string> entries;
  script.then([&] {
    Gvrwin* tile = gfx_current_image_window();
    ASSERT_NE(tile, nullptr);
    Wsitem* item = tile->mGetSlot(SLOT_CURRENT)->item;
    COverlay* root = COverlayFindWindowRoot(tile);
    reached = root && root == COverlayFindRoot(item);
    if (!reached) return;
    auto* shape = new ovtest::BoxShape(static_cast<CRootOverlay*>(root), CImageRect(40, 10, 60, 20));
    shape->mSelect(nullptr);
    COverlayDeleteSelected(root);
    const AuditTrail* trail = item->mGetAuditTrail();
    for (uint32_t i = 0; trail && i < trail->mEntryCount(); ++i)
      entries.push_back(trail->mEntry(i)->mGetDescription() + " / " + trail->mEntry(i)->mGetDetailLine(1));
  });
  close_gel(script);
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {gel_}), 0) << plat::headless::windowTree();
  EXPECT_TRUE(reached) << "the tile's tree is not the tree of the item it shows";
  ASSERT_FALSE(entries.empty()) << "the deletion left no entry";
  EXPECT_EQ(entries.back(), "Overlay Deleted / Type: Spot Contour Overlay");
}

// The overlay tools from the menus of the running program, as a user works
// with them: the line tool draws a line by a drag in the gel, every redraw
// of the gel draws it again, the select tool drags it along, and Delete
// takes it away, leaving the gel's pixels as they were before.
TEST_F(StartupList, OverlaysAreDrawnMovedAndDeletedWithTheMouseAndTheMenus) {
  Script script;
  script.wait_for(gel_shown);
  struct Seen {
    Gvrwin* tile = nullptr;
    CRootOverlay* root = nullptr;
    int cx = 0, cy = 0;
    std::vector<uint8_t> before, drawn, moved, after;
    CImageRect placed, dragged;
    bool select_without = true, select_with = false;
  };
  auto seen = std::make_shared<Seen>();
  // The tile's pixels after a full redraw.
  auto redrawn = [seen] {
    skel_redraw_all(seen->tile);
    plat::Surface s = plat::headless::windowPixels(seen->tile->win->handle);
    return std::vector<uint8_t>(s.bits(), s.bits() + s.byteSize());
  };
  // The screen point of a tile point (y up).
  auto screen = [seen](int x, int y) {
    const int hs = plat::screenSize().height;
    return plat::Point{seen->tile->win->screen_box.first.x + x, hs - (seen->tile->win->screen_box.first.y + y) - 1};
  };
  auto drag = [screen](int x0, int y0, int x1, int y1) {
    plat::headless::move(screen(x0, y0));
    plat::headless::press(screen(x0, y0));
    plat::headless::move(screen((x0 + x1) / 2, (y0 + y1) / 2));
    plat::headless::move(screen(x1, y1));
    plat::headless::release(screen(x1, y1));
  };
  script.then([seen, redrawn] {
    seen->tile = gfx_current_image_window();
    ASSERT_NE(seen->tile, nullptr);
    seen->root = overlay_window_root(seen->tile);
    ASSERT_NE(seen->root, nullptr);
    const Imgbox& area = seen->tile->gc->drawable_box;
    seen->cx = (area.first.x + area.last.x) / 2;
    seen->cy = (area.first.y + area.last.y) / 2;
    seen->before = redrawn();
    seen->select_without = menu_states()["Edit>Text Overlay>Select Tool"];
  });
  choose(script, "Edit>Text Overlay>Line Tool");
  script.then([seen, drag] { drag(seen->cx - 40, seen->cy, seen->cx + 40, seen->cy + 20); });
  script.wait_for([seen] { return seen->root->mDirectChildCount() == 1; });
  script.then([seen, redrawn] {
    seen->placed = seen->root->mChildAt(0)->mGetBounds();
    seen->drawn = redrawn();
    seen->select_with = menu_states()["Edit>Text Overlay>Select Tool"];
  });
  choose(script, "Edit>Text Overlay>Select Tool");
  // Pressed in its middle, away from the handles at its ends.
  script.then([seen, drag] { drag(seen->cx, seen->cy + 10, seen->cx, seen->cy - 50); });
  script.wait_for([seen] { return !(seen->root->mChildAt(0)->mGetBounds() == seen->placed); });
  script.then([seen, redrawn] {
    seen->dragged = seen->root->mChildAt(0)->mGetBounds();
    seen->moved = redrawn();
    plat::headless::key(plat::vk::Delete);
  });
  script.wait_for([seen] { return seen->root->mDirectChildCount() == 0; });
  script.then([seen, redrawn] { seen->after = redrawn(); });
  close_gel(script);
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {gel_}), 0) << plat::headless::windowTree();
  ASSERT_FALSE(seen->before.empty());
  EXPECT_FALSE(seen->select_without) << "the select tool is offered on a gel without overlays";
  EXPECT_TRUE(seen->select_with) << "the select tool is not offered once the gel has an overlay";
  EXPECT_NE(seen->drawn, seen->before) << "a redraw of the gel does not draw its line";
  EXPECT_NE(seen->moved, seen->drawn) << "the moved line is drawn where it was";
  EXPECT_EQ(seen->after, seen->before) << "the deleted line is still drawn";
  // The drag went 60 window pixels down: the line keeps its size.
  EXPECT_LT(seen->dragged.m_top, seen->placed.m_top);
  EXPECT_EQ(seen->dragged.m_top - seen->dragged.m_bottom, seen->placed.m_top - seen->placed.m_bottom);
  EXPECT_EQ(seen->dragged.m_right - seen->dragged.m_left, seen->placed.m_right - seen->placed.m_left);
}

// A double click with an overlay tool on a text overlay of the gel opens
// "Text Overlay Properties"; OK there ends it with the overlay changed by
// its properties.
TEST_F(StartupList, ADoubleClickOnATextOverlayOpensItsProperties) {
  Script script;
  script.wait_for(gel_shown);
  // A press on an overlay with a drawing tool is the select tool's.
  choose(script, "Edit>Text Overlay>Line Tool");
  struct Seen {
    CTextOverlayPC* text = nullptr;
    plat::Point at{};
    std::string title;
    bool changed = false;
  };
  auto seen = std::make_shared<Seen>();
  script.then([seen] {
    Gvrwin* tile = gfx_current_image_window();
    ASSERT_NE(tile, nullptr);
    CRootOverlay* root = overlay_window_root(tile);
    ASSERT_NE(root, nullptr);
    const Imgbox& area = tile->gc->drawable_box;
    const int cx = (area.first.x + area.last.x) / 2, cy = (area.first.y + area.last.y) / 2;
    seen->text = createTextOverlayAtWindowRect(root, CWindowRect(cy + 10, cx - 20, cx + 20, cy - 10), tile->gc,
                                               "Hello", 0);
    ASSERT_NE(seen->text, nullptr);
    const CWindowRect box = seen->text->mGetWindowRect(tile->gc);
    const int hs = plat::screenSize().height;
    const int x = (box.m_left + box.m_right) / 2, y = (box.m_top + box.m_bottom) / 2;
    seen->at = {tile->win->screen_box.first.x + x, hs - (tile->win->screen_box.first.y + y) - 1};
  });
  script.then([seen] { plat::headless::doubleClick(seen->at); });
  script.wait_for([seen] {
    pnl* p = atest::top_panel();
    if (!p || !pnl_find(p, CRichTextEditPanel::kTextArea)) return false;
    seen->title = p->title.value_or("");
    return true;
  });
  // A click while the panel's window settles is not heard: OK is clicked
  // until the panel has gone.
  script.wait_for([] {
    pnl* p = atest::top_panel();
    if (!p || !pnl_find(p, CRichTextEditPanel::kTextArea)) return true;
    click_now(atest::middle_of(CRichTextEditPanel::kOk));
    return false;
  });
  script.then([seen] { seen->changed = seen->text->mChangedByProperties(); });
  close_gel(script);
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {gel_}), 0) << plat::headless::windowTree();
  EXPECT_EQ(seen->title, "Text Overlay Properties");
  EXPECT_TRUE(seen->changed);
}

// The reports' commands from the menus of the running program: "Page
// Setup..." of the File menu's Print menu is the reports' own page setup,
// and the keyboard layout's Print opens its text as a report window.
TEST_F(StartupList, PageSetupAndTheKeyboardLayoutsPrintReachTheReports) {
  plat::overridePrinters({});
  Script script;
  script.wait_for(started);
  choose(script, "File>Print>Page Setup...");
  press_in_panel(script, PRINT_ID_LANDSCAPE);
  press_in_panel(script, PRINT_ID_OK);
  script.wait_for([] { return printer_selection().settings.landscape; });
  choose(script, "Help>Keyboard Layout");
  press_in_panel(script, KEYS_PRINT, false);
  // The report is listed as it opens; it is the user's once its window has
  // settled and the keyboard layout has gone (no cursor pushed any more).
  script.wait_for([] { return !CReport::mOpenReports().empty() && gfx_cursor_depth() == 0; });
  std::string title;
  script.then([&title] {
    title = CReport::mOpenReports().front()->mGetTitle();
    delete CReport::mOpenReports().front();
  });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(printer_selection().name, plat::kPdfPrinterName);
  EXPECT_TRUE(printer_selection().settings.landscape);
  EXPECT_EQ(title, "Keyboard Layout");
  reports_reset();
  plat::clearPrinterOverride();
}

// Report > Audit Report (Dvlp)... with a gel in front, in the developer
// mode: the command the security start-up entry registers opens the audit
// report of the gel's document.
TEST_F(StartupList, TheAuditReportOpensFromTheReportMenuInTheDeveloperMode) {
  const std::string item = "Report>Audit Report (Dvlp)...";
  app_request_developer_mode(true);
  std::map<std::string, bool> states;
  std::string title;
  bool audit = false, of_gel = false;
  Script script;
  script.wait_for(gel_shown);
  script.wait_for(started);
  script.then([&] { states = menu_states(); });
  choose(script, item);
  script.wait_for([] { return !CReport::mOpenReports().empty() && gfx_cursor_depth() == 0; });
  script.then([&] {
    CReport* r = CReport::mOpenReports().front();
    title = r->mGetTitle();
    auto* report = dynamic_cast<CAuditReport*>(r);
    audit = report != nullptr;
    Gvrwin* image = gfx_current_image_window();
    of_gel = report && image && report->mDocument() == audit_document_of(gvrwin_slot_item(image));
    delete r;
  });
  close_gel(script);
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {gel_}), 0) << plat::headless::windowTree();
  app_request_developer_mode(false);
  ASSERT_TRUE(states.count(item)) << item << " is not in the menus";
  EXPECT_TRUE(states[item]);
  EXPECT_EQ(title, "Audit Report");
  EXPECT_TRUE(audit);
  EXPECT_TRUE(of_gel);
  reports_reset();
}

// Report > Statistical Tables... asks for the test and the level and opens
// the table's report.
TEST_F(StartupList, TheStatisticalTablesOpenFromTheReportMenu) {
  const int32_t kFirstChoice = int32_t(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW;
  auto asking = [](const char* message) {
    return [message] {
      pnl* p = atest::top_panel();
      pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
      return gfx_cursor_depth() > 0 && m && m->text && std::string(m->text) == message;
    };
  };
  Script script;
  script.wait_for(started);
  choose(script, "Report>Statistical Tables...");
  script.wait_for(asking("Select a Statistical Table"));
  script.then([] { click_now(atest::middle_of(kFirstChoice + 1)); });
  script.wait_for(asking("Significance Level(%)"));
  script.then([] { click_now(atest::middle_of(kFirstChoice + 3)); });
  script.wait_for([] { return !CReport::mOpenReports().empty() && gfx_cursor_depth() == 0; });
  std::string title;
  script.then([&title] {
    title = CReport::mOpenReports().front()->mGetTitle();
    delete CReport::mOpenReports().front();
  });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(title, "Mann Whitney Table");
  reports_reset();
}

namespace {

MatchSet* serum_experiment() {
  Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
  return item ? item->mGetMatchSet() : nullptr;
}

// A control of the panel in front as a click leaves it (a check box or
// radio button set), its event queued for the panel's run. A click itself
// may come while the panel is still updating after the event before, and
// be polled away.
void queue_in_front(int32_t ident, bool set = false) {
  pnl* p = atest::top_panel();
  ASSERT_NE(p, nullptr);
  if (set) panel_set_element_on(p, ident, true, true, true);
  panel_push_event(p, CE_ACTION, nullptr, 0, ident, 0);
  plat::input::pointerMove(atest::middle_of(ident));
}

// The panel in front, kept as a PNG of the test output.
void keep_front_panel(const std::string& name) {
  pnl* p = atest::top_panel();
  ASSERT_NE(p, nullptr);
  plat::writePng(gvtest::testOutputPath(name), plat::headless::windowPixels(p->window->win->handle), *gfx_palette());
}

}  // namespace

// Report > Quantity Graph Report... on an experiment opened from File >
// Open: the options panel's Done opens the report window with a plot of
// every matched spot; a click on a plot selects it and centres the
// master's window on its spot. The panel and the window are kept as PNGs.
TEST_F(StartupList, TheQuantityGraphReportOpensFromTheReportMenuAndAClickCentresItsSpot) {
  const std::string lab = root_.mkdir("lab");
  constexpr int kSpots = 24;
  write_serum(lab, kSpots);
  answer_open_dialog(lab, "serum.ms");
  std::string title;
  int plots = -1, clicked = -1;
  bool selected = false, centred = false;
  Script script;
  open_experiment(script);
  choose(script, "Report>Quantity Graph Report...");
  script.wait_for([] {
    pnl* p = atest::top_panel();
    return p && pnl_find(p, QGR_ID_DONE) && gfx_cursor_depth() > 0;
  });
  script.then([] {
    keep_front_panel("quantity_graph_report_options.png");
    click_now(atest::middle_of(QGR_ID_DONE));
  });
  script.wait_for([] { return !CReport::mOpenReports().empty() && gfx_cursor_depth() == 0; });
  script.then([&] {
    auto* r = dynamic_cast<QuantityGraphReport*>(CReport::mOpenReports().front());
    ASSERT_NE(r, nullptr);
    title = r->mGetTitle();
    plots = r->mSpotCount();
    plat::writePng(gvtest::testOutputPath("quantity_graph_report_window.png"),
                   plat::headless::windowPixels(r->m_window->mGetRecord()->window->win->handle), *gfx_palette());
    // A click in the middle of the second plot of the first row.
    for (const auto& cell : r->mCurrentPage()->m_cells) {
      auto* plot = dynamic_cast<CReportGraphCell*>(cell.get());
      if (!plot || plot->m_plot != 1) continue;
      clicked = int(cell->m_index >> 16);
      const CWindowRect& at = cell->m_rect;
      click_now(window_screen_point(r->m_drawing_window, (at.m_left + at.m_right) / 2, (at.m_top + at.m_bottom) / 2));
    }
  });
  script.then([&] {
    auto* r = dynamic_cast<QuantityGraphReport*>(CReport::mOpenReports().front());
    for (const auto& cell : r->mCurrentPage()->m_cells)
      if (auto* plot = dynamic_cast<CReportGraphCell*>(cell.get()); plot && plot->m_plot == 1) selected = cell->m_selected;
    // The master's window is centred on the spot at the exact scale.
    MatchSet* set = serum_experiment();
    Gvrwin* master = set->m_master->m_gspItem->mFindWindow(false);
    const CRealPoint spot = set->mGetGelSpots(0)->mGetSpotPosition(clicked);
    const Crdbox& v = master->gc->world_box;
    const double unit = std::fabs(master->gc->view.window.size_x) + std::fabs(master->gc->view.window.size_y);
    centred = std::fabs((v.first.x + v.last.x) / 2 - spot.m_x) <= 2 * unit &&
              std::fabs((v.first.y + v.last.y) / 2 - spot.m_y) <= 2 * unit;
    delete r;
  });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  reports_reset();
  EXPECT_EQ(title, "Quantity Graph Report - serum");
  EXPECT_EQ(plots, kSpots);
  EXPECT_GE(clicked, 0);
  EXPECT_TRUE(selected);
  EXPECT_TRUE(centred);
}

// View > Analysis > Show Distortion Mesh on an experiment opened from File
// > Open: every gel window of the experiment gets its mesh display, the
// master's grid and the grids of its matched members, drawn in the mesh's
// colour (the serum gels pair spots of unrelated places, so the members'
// grids are tangled); choosing it again keeps the one display of each
// window or switches the tool off. The experiment window is kept as a PNG.
TEST_F(StartupList, ShowDistortionMeshFromTheViewMenuDrawsAMeshInEveryGelWindow) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 24);
  answer_open_dialog(lab, "serum.ms");
  // What each gel window's display was while the program ran.
  struct Display {
    const void* handler = nullptr;
    int member = -1;
    bool mesh = false;
  };
  std::vector<Display> first, again;
  std::vector<int> drawn;
  auto displays = [] {
    std::vector<Display> out;
    MatchSet* set = serum_experiment();
    for (int gel = 0; set && gel <= set->mUsedMemberCount(); ++gel) {
      Wsitem* item = set->mGetMemberGspItem(gel);
      Gvrwin* w = item ? item->mFindWindow(false) : nullptr;
      auto* h = w ? dynamic_cast<CDistortionMeshEventHandler*>(w->mFindEventHandlerObject(nullptr, 4740)) : nullptr;
      out.push_back(h ? Display{h, h->mMember(), h->mMesh() != nullptr} : Display{});
    }
    return out;
  };
  Script script;
  open_experiment(script);
  choose(script, "View>Analysis>Show Distortion Mesh");
  script.then([&] {
    first = displays();
    MatchSet* set = serum_experiment();
    const ColorTagRow* row = skel_current_colors()->mRow(kMeshColorTag);
    const plat::Rgb colour{row->red, row->green, row->blue};
    for (int gel = 0; set && gel <= set->mUsedMemberCount(); ++gel) {
      Gvrwin* w = set->mGetMemberGspItem(gel) ? set->mGetMemberGspItem(gel)->mFindWindow(false) : nullptr;
      if (!w) continue;
      const plat::Surface pixels = plat::headless::windowPixels(w->win->handle);
      int n = 0;
      for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) n += pixels.pixel(x, y, *gfx_palette()) == colour;
      drawn.push_back(n);
    }
    if (Gvrwin* doc = set ? set->mGetDisplayWindow(false) : nullptr)
      plat::writePng(gvtest::testOutputPath("distortion_mesh_window.png"), plat::headless::windowPixels(doc->win->handle),
                     *gfx_palette());
  });
  choose(script, "View>Analysis>Show Distortion Mesh");
  script.then([&] { again = displays(); });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  ASSERT_EQ(first.size(), 3u) << "the master and two members";
  for (std::size_t gel = 0; gel < first.size(); ++gel) {
    SCOPED_TRACE(gel);
    ASSERT_NE(first[gel].handler, nullptr) << "no mesh display on the gel's window";
    EXPECT_EQ(first[gel].member, int(gel));
    EXPECT_TRUE(first[gel].mesh);
  }
  ASSERT_EQ(drawn.size(), 3u);
  for (int n : drawn) EXPECT_GT(n, 100) << "the mesh's colour barely shows";
  // Chosen again from the menu the tool is switched off, or kept once.
  for (std::size_t gel = 0; gel < again.size(); ++gel)
    EXPECT_TRUE(again[gel].handler == nullptr || again[gel].handler == first[gel].handler) << gel;
}

// Report > Experiment Member Report... on an experiment opened from File >
// Open: the options panel offers the images the windows show; with the
// second member's picked and the spots marked, the report shows that gel
// with the spots matched in it. The panel and the window are kept as PNGs.
TEST_F(StartupList, TheMemberReportOpensFromTheReportMenuOnAMembersImage) {
  const std::string lab = root_.mkdir("lab");
  constexpr int kSpots = 24;
  write_serum(lab, kSpots, {3, 7});
  answer_open_dialog(lab, "serum.ms");
  std::string title;
  std::vector<int32_t> spots;
  int row = -1;
  bool member = false, marked = false;
  Script script;
  open_experiment(script);
  choose(script, "Report>Experiment Member Report...");
  script.wait_for([] {
    pnl* p = atest::top_panel();
    return p && pnl_find(p, MREP_ID_DONE) && gfx_cursor_depth() > 0;
  });
  script.then([] { queue_in_front(MREP_ID_MARK, true); });
  script.then([&row] {
    // The chooser lists the shown images in gel order.
    const std::vector<Wsitem*> shown = member_report_shown_images(*serum_experiment());
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown[i] == serum_experiment()->mGetMemberGspItem(2)) row = int(i);
    queue_in_front(MREP_ID_CHOOSE_IMAGE);
  });
  script.wait_for([&row] {
    pnl* p = atest::top_panel();
    // The chooser takes clicks once its own run has pushed its cursor.
    return row >= 0 && p && pnl_find(p, POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row) && gfx_cursor_depth() > 1;
  });
  script.then([&row] { click_now(atest::middle_of(POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW + row)); });
  // Back in the panel, which shows the picked image's name.
  script.wait_for([] {
    pnl* p = atest::top_panel();
    const TextEditState* name = p ? textfield_state(pnl_find(p, MREP_ID_IMAGE_NAME)) : nullptr;
    return name && std::string(name->buffer) == serum_experiment()->mGetMemberGspItem(2)->mDisplayName() &&
           gfx_cursor_depth() > 0;
  });
  script.then([] {
    keep_front_panel("member_report_options.png");
    queue_in_front(MREP_ID_DONE);
  });
  script.wait_for([] { return !CReport::mOpenReports().empty() && gfx_cursor_depth() == 0; });
  script.then([&] {
    auto* r = dynamic_cast<MemberReport*>(CReport::mOpenReports().front());
    ASSERT_NE(r, nullptr);
    title = r->mGetTitle();
    spots = r->mSpotList();
    member = r->mOptions().imageId == serum_experiment()->mGetMemberGspItem(2)->mGetImageId();
    marked = r->mOptions().mark;
    plat::writePng(gvtest::testOutputPath("member_report_window.png"),
                   plat::headless::windowPixels(r->m_window->mGetRecord()->window->win->handle), *gfx_palette());
    delete r;
  });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  reports_reset();
  EXPECT_EQ(title, "Experiment Member Report - serum");
  EXPECT_TRUE(member) << "the second member's image, picked";
  EXPECT_TRUE(marked);
  std::sort(spots.begin(), spots.end());
  std::vector<int32_t> matched;
  for (int i = 0; i < kSpots; ++i)
    if (i != 3 && i != 7) matched.push_back(i);
  EXPECT_EQ(spots, matched) << "the spots matched in the second member";
}

// Both reports from the Report menu refuse an experiment whose members
// are not all matched, and say why.
TEST_F(StartupList, TheSpotReportsRefuseAnExperimentWithUnmatchedMembers) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  answer_open_dialog(lab, "serum.ms");
  std::vector<std::string> said;
  Script script;
  open_experiment(script);
  for (const char* command : {"Report>Quantity Graph Report...", "Report>Experiment Member Report..."}) {
    choose(script, command);
    script.wait_for([] {
      pnl* p = atest::top_panel();
      return gfx_cursor_depth() > 0 && p && pnl_find(p, ALERT_ID_DETAIL);
    });
    script.then([&] {
      pnl* p = atest::top_panel();
      pel* m = pnl_find(p, ALERT_ID_MESSAGE);
      pel* d = pnl_find(p, ALERT_ID_DETAIL);
      said.push_back(std::string(m && m->text ? m->text : "") + "|" + (d && d->text ? d->text : ""));
      click_now(atest::middle_of(ALERT_ID_FIRST_BUTTON));
    });
    script.wait_for([] { return gfx_cursor_depth() == 0; });
  }
  script.then([] { plat::input::closeRequest(main_native()); });
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  reports_reset();
  EXPECT_EQ(said, (std::vector<std::string>(2, "Unable to print report|Not all members are matched.")));
}

// An experiment opened from File > Open as a user does: the start-up list
// gives the item type table the experiment's hooks, its members are found
// and read, and its window shows them.
TEST_F(StartupList, AnExperimentOpensFromTheFileMenuWithItsMembersAndIsNormalisedFromAnalyze) {
  const std::string lab = root_.mkdir("lab");
  // The files as the program writes them, made before it starts (in a
  // process of their own, whose memory managers go with it).
  ASSERT_EQ(exit_status_in_child([&] {
              if (qvm_setup(kAppTestPool, root_.path("run").c_str(), nullptr, nullptr, nullptr, nullptr)) return 2;
              gsp_install_item_hooks();
              const std::string data = lab + "/" + mset_data_dir_name("serum.ms");
              std::filesystem::create_directories(data);
              MatchSet set(false);
              set.m_msetId = 31;
              const auto master = write_gel_spots_file(data, "serum", 40, 1, GSP_SUB_MASTER);
              set.m_master = std::make_unique<MatchSetMaster>(&set);
              set.m_master->mSetGspRef(master.first, uint64_t(master.second));
              for (int i = 1; i <= 2; ++i) {
                const auto gel = write_gel_spots_file(lab, "gel" + std::to_string(i), 40, uint32_t(1 + i));
                auto m = std::make_unique<MatchSetMember>(&set, i);
                m->mSetGspRef(gel.first, uint64_t(gel.second));
                set.m_members.push_back(std::move(m));
              }
              set.m_memberCount = 2;
              MatchSetIO(&set).mWriteTo(lab + "/serum.ms");
              return 0;
            }),
            0);
  answer_open_dialog(lab, "serum.ms");
  int loaded = -1;
  bool shown = false;
  Script script;
  open_experiment(script);
  script.then([&] {
    MatchSet* set = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0)->mGetMatchSet();
    loaded = 0;
    for (int n = 0; set && n <= set->mUsedMemberCount(); ++n) loaded += set->mGetGelSpots(n) ? 1 : 0;
    // The members are tiled in the experiment's window.
    shown = set && set->m_master->m_gspItem->mFindWindow(false) && set->mGetMember(2)->m_gspItem->mFindWindow(false);
  });
  // The experiment is normalised from the Analyze menu.
  MatchSet* normalised = nullptr;
  choose(script, "Analyze>Normalize...");
  script.wait_for([] { return NormalizationPanel::mOpenPanel() != nullptr; });
  script.then([&] {
    normalised = NormalizationPanel::mOpenPanel()->mExperiment();
    delete NormalizationPanel::mOpenPanel();
  });
  // The clustering by response is there too; the members have no matches.
  choose(script, "Analyze>Cluster By Response...");
  script.wait_for([] {
    pnl* p = atest::top_panel();
    return (gfx_cursor_depth() > 0 && p && pnl_find(p, ALERT_ID_DETAIL)) || ClusterByResponsePanel::mOpenPanel();
  });
  std::string clustering;
  script.then([&] {
    pnl* p = atest::top_panel();
    pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
    pel* d = p ? pnl_find(p, ALERT_ID_DETAIL) : nullptr;
    clustering = std::string(m && m->text ? m->text : "") + "|" + (d && d->text ? d->text : "");
    click_now(atest::middle_of(ALERT_ID_FIRST_BUTTON));
  });
  script.wait_for([] { return gfx_cursor_depth() == 0; });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(loaded, 3);
  EXPECT_TRUE(shown);
  EXPECT_NE(normalised, nullptr);
  EXPECT_EQ(clustering, "Unable to launch cluster by response panel.|Not all members are matched.");
}

// An experiment of the first versions, a folder with a text descriptor,
// named on the command line: it opens as an experiment file does, with its
// members read and shown.
TEST_F(StartupList, AnOldExperimentFolderOpensFromTheCommandLine) {
  const std::string old = root_.mkdir("lab/liver");
  ASSERT_EQ(exit_status_in_child([&] {
              if (qvm_setup(kAppTestPool, root_.path("run").c_str(), nullptr, nullptr, nullptr, nullptr)) return 2;
              gsp_install_item_hooks();
              write_gel_spots_file(old, "master", 40, 1);
              for (int i = 1; i <= 2; ++i) write_gel_spots_file(old, "gel" + std::to_string(i), 40, uint32_t(1 + i));
              std::FILE* f = std::fopen((old + "/descript").c_str(), "w");
              if (!f) return 3;
              std::fputs("Ver = 3.0\nLvl = 1\nRef = master.gsp\nGel = gel1.gsp\nGel = gel2.gsp\n", f);
              return std::fclose(f) == 0 ? 0 : 4;
            }),
            0);
  int loaded = -1;
  record_alerts();
  alerts_seen().clear();
  Script script;
  script.wait_for(started);
  script.then([&] {
    Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
    MatchSet* set = item ? item->mGetMatchSet() : nullptr;
    if (!set || !set->m_master || !set->m_master->m_gspItem || !set->m_master->m_gspItem->mFindWindow(false)) return;
    loaded = 0;
    for (int n = 0; n <= set->mUsedMemberCount(); ++n) loaded += set->mGetGelSpots(n) ? 1 : 0;
  });
  // Opened, it is to be converted when saved: the user closes it unsaved.
  choose(script, "File>Close");
  press_in_panel(script, SAVE_QUERY_FIRST_BUTTON + SAVE_QUERY_DONT_SAVE);
  script.wait_for([] { return ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0) == nullptr; });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {old}), 0) << plat::headless::windowTree();
  toolkit_dialog_hooks().alert = nullptr;
  std::string said;
  for (const std::string& a : alerts_seen()) said += a + "\n";
  EXPECT_EQ(said, "");
  EXPECT_EQ(loaded, 3);
}

namespace {

// The print dialog taken as the user would fill it: the "PDF file"
// printer and a file of the test's.
struct PdfPrinterDialogs : PrinterDialogs {
  std::string pdf;
  int prints = 0;
  bool mPrintDialog(Gvrwin*, PrintDialogRequest* request) override {
    ++prints;
    request->printer = plat::kPdfPrinterName;
    return true;
  }
  std::string mPdfFileName(Gvrwin*, const std::string&) override { return pdf; }
};

// The plot a panel's drawing window shows, or null.
ScatterPlotModel* shown_plot(Gvrwin** window) {
  for (pnl* p : panel_live_panels()) {
    pel* e = pnl_find(p, SPP_DRAWING);
    if (!e || !e->embedded) continue;
    for (HandlerEntry* h : e->embedded->mDrawHandlers())
      if (h->callback == &scatter_draw_handler) {
        *window = e->embedded;
        return static_cast<ScatterPlotModel*>(h->owner);
      }
  }
  return nullptr;
}

}  // namespace

// View > Scatter Plot... on an experiment opened from File > Open: the
// panel draws gel 2 against gel 1, a click on a dot selects that spot and
// centres the master's window on it, and Print writes the plot with its
// report on a page. The panel is kept as scatter_plot_panel.png in the
// test output.
TEST_F(StartupList, TheScatterPlotOfAnOpenedExperimentIsDrawnClickedAndPrinted) {
  const std::string lab = root_.mkdir("lab");
  constexpr int kSpots = 80;
  ASSERT_EQ(exit_status_in_child([&] {
              if (qvm_setup(kAppTestPool, root_.path("run").c_str(), nullptr, nullptr, nullptr, nullptr)) return 2;
              gsp_install_item_hooks();
              gvtest::MemberQuantities a, b;
              std::mt19937 rng(11);
              std::normal_distribution<double> z(0, 1);
              for (int i = 0; i < kSpots; ++i) {
                const double q = 1e4 * std::exp(z(rng));
                a.values.push_back(float(q));
                b.values.push_back(float(2 * q * std::exp(0.2 * z(rng))));
              }
              gvtest::writeQuantityExperiment(lab, "serum", {a, b});
              return 0;
            }),
            0);
  answer_open_dialog(lab, "serum.ms");
  PdfPrinterDialogs printing;
  printing.pdf = gvtest::testOutputPath("scatter_plot_page.pdf");
  std::remove(printing.pdf.c_str());
  printer_set_dialogs(&printing);
  plat::overridePrinters({});
  int points = -1, selected = -2, clicked = -3;
  bool centred = false;
  Script script;
  open_experiment(script);
  choose(script, "View>Scatter Plot...");
  script.wait_for([] {
    Gvrwin* w = nullptr;
    return shown_plot(&w) != nullptr && gfx_cursor_depth() == 0;
  });
  script.then([&] {
    Gvrwin* w = nullptr;
    ScatterPlotModel* plot = shown_plot(&w);
    points = int(plot->m_points.size());
    pnl* panel = atest::top_panel();
    plat::writePng(gvtest::testOutputPath("scatter_plot_panel.png"), plat::headless::windowPixels(panel->window->win->handle),
                   *gfx_palette());
    // A click on the drawn dot of one spot, in the drawing window's pixels.
    const ScatterPoint& p = plot->m_points[std::size_t(points / 2)];
    clicked = p.m_spot;
    const Crdbox& r = w->gc->world_box;
    const double x0 = std::min(r.first.x, r.last.x), x1 = std::max(r.first.x, r.last.x);
    const double y0 = std::min(r.first.y, r.last.y), y1 = std::max(r.first.y, r.last.y);
    const double sx = x0 + plot->m_leftMargin +
                      (p.m_x - plot->m_xMin) / (plot->m_xMax - plot->m_xMin) * (x1 - x0 - plot->m_leftMargin - plot->m_rightMargin);
    const double sy = y0 + plot->m_bottomMargin +
                      (p.m_y - plot->m_yMin) / (plot->m_yMax - plot->m_yMin) * (y1 - y0 - plot->m_bottomMargin - plot->m_topMargin);
    const Imgloc at = vgi_world_to_pixel(w->gc, sx, sy);
    click_now(window_screen_point(w, at.x, at.y));
  });
  script.then([&] {
    Gvrwin* w = nullptr;
    ScatterPlotModel* plot = shown_plot(&w);
    selected = plot ? plot->m_selectedSpot : -2;
    // "At Cursor" centred the master's window on the spot.
    MatchSet* set = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0)->mGetMatchSet();
    Gvrwin* master = set->m_master->m_gspItem->mFindWindow(false);
    const CRealPoint spot = set->mGetGelSpots(0)->mGetSpotPosition(selected);
    const Crdbox& v = master->gc->world_box;
    const double unit = std::fabs(master->gc->view.window.size_x) + std::fabs(master->gc->view.window.size_y);
    centred = std::fabs((v.first.x + v.last.x) / 2 - spot.m_x) <= 2 * unit &&
              std::fabs((v.first.y + v.last.y) / 2 - spot.m_y) <= 2 * unit;
  });
  script.then([] { click_now(atest::middle_of(SPP_PRINT)); });
  script.wait_for([&printing] { return printing.prints > 0 && gfx_cursor_depth() == 0; });
  script.then([] { click_now(atest::middle_of(SPP_DONE)); });
  script.wait_for([] {
    Gvrwin* w = nullptr;
    return shown_plot(&w) == nullptr;
  });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  printer_set_dialogs(nullptr);
  plat::clearPrinterOverride();
  reports_reset();
  EXPECT_EQ(points, kSpots);
  EXPECT_EQ(selected, clicked);
  EXPECT_TRUE(centred);
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  // pdftotext gives the gap of two spaces after a label as one: runs of
  // blanks are compared as one space.
  std::string text;
  for (char c : command_output("pdftotext -layout '" + printing.pdf + "' -"))
    if (c != ' ' || text.empty() || text.back() != ' ') text += c;
  for (const std::string& line : {std::string("Scatterplot for: serum (Experiment)"), std::string("Report date: "),
                                  std::string("X-axis = gel1"), std::string("Y-axis = gel2"), std::string("Corr coeff = 0."),
                                  std::string("Spot count = ") + std::to_string(kSpots)})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

namespace {

// A click on a gel position in the window that shows the gel.
void click_gel(Gvrwin* w, float x, float y) {
  const Imgloc at = vgi_world_to_pixel(w->gc, x, y);
  click_now(window_screen_point(w, at.x, at.y));
}

MatchSet* opened_experiment() {
  Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
  return item ? item->mGetMatchSet() : nullptr;
}

}  // namespace

// Edit > Match > Add Spot to Master on an experiment opened from File >
// Open: a click on the member's unmatched spot leaves the add pending, a
// click on a free place in the master adds it there, matched to the
// member's spot; Edit > Match > Remove Added Spot and a click on it take it
// out again.
TEST_F(StartupList, AMembersSpotIsAddedToTheMasterByHandAndRemovedAgain) {
  const std::string lab = root_.mkdir("lab");
  constexpr int kSpots = 40;
  constexpr int kUnmatched = 17;
  ASSERT_EQ(exit_status_in_child([&] {
              if (qvm_setup(kAppTestPool, root_.path("run").c_str(), nullptr, nullptr, nullptr, nullptr)) return 2;
              gsp_install_item_hooks();
              gvtest::MemberQuantities a;
              for (int i = 0; i < kSpots; ++i) a.values.push_back(float(1000 + 10 * i));
              a.unmatched = {kUnmatched};
              gvtest::writeQuantityExperiment(lab, "serum", {a});
              return 0;
            }),
            0);
  answer_open_dialog(lab, "serum.ms");
  int added = -1, pendingSeen = 0, partner = -1;
  CRealPoint place, addedAt;
  bool removed = false;
  Script script;
  script.wait_for(started);
  choose(script, "File>Open...");
  script.wait_for([] {
    MatchSet* set = opened_experiment();
    return set && set->m_master && set->m_master->m_gspItem && set->m_master->m_gspItem->mFindWindow(false) &&
           set->mGetMember(1)->m_gspItem && set->mGetMember(1)->m_gspItem->mFindWindow(false);
  });
  choose(script, "Edit>Match>Add Spot to Master");
  script.then([] {
    MatchSet* set = opened_experiment();
    GelSpots* member = set->mGetGelSpots(1);
    click_gel(set->mGetMember(1)->m_gspItem->mFindWindow(false), member->xcrd[kUnmatched], member->ycrd[kUnmatched]);
  });
  script.wait_for([&] { return manual_add_pending() != nullptr && gfx_cursor_depth() == 0; });
  script.then([&] {
    ++pendingSeen;
    // The free place of the master farthest from its spots.
    MatchSet* set = opened_experiment();
    GelSpots* master = set->mGetGelSpots(0);
    double best = -1;
    for (float x = 300; x <= 1700; x += 100)
      for (float y = 300; y <= 2200; y += 100) {
        double nearest = 1e30;
        for (int i = 0; i < master->totspots; ++i)
          nearest = std::min(nearest, std::hypot(double(master->xcrd[i] - x), double(master->ycrd[i] - y)));
        if (nearest > best) {
          best = nearest;
          place = CRealPoint(x, y);
        }
      }
    click_gel(set->m_master->m_gspItem->mFindWindow(false), place.m_x, place.m_y);
  });
  script.wait_for([] {
    MatchSet* set = opened_experiment();
    GelSpots* master = set->mGetGelSpots(0);
    for (int i = 0; i < master->totspots; ++i)
      if (master->mIsValidSpot(i) && (master->set[i] & kAdderAddedBit)) return manual_add_pending() == nullptr && gfx_cursor_depth() == 0;
    return false;
  });
  script.then([&] {
    MatchSet* set = opened_experiment();
    GelSpots* master = set->mGetGelSpots(0);
    for (int i = 0; i < master->totspots; ++i)
      if (master->mIsValidSpot(i) && (master->set[i] & kAdderAddedBit)) added = i;
    addedAt = master->mGetSpotPosition(added);
    SpotMatchList* list = set->mGetMasterMatchListForSpots(set->mGetGelSpots(1));
    partner = list ? list->mGetMatch(added) : -2;
  });
  choose(script, "Edit>Match>Remove Added Spot");
  script.then([&] {
    MatchSet* set = opened_experiment();
    click_gel(set->m_master->m_gspItem->mFindWindow(false), addedAt.m_x, addedAt.m_y);
  });
  script.wait_for([&] {
    GelSpots* master = opened_experiment()->mGetGelSpots(0);
    return master->set[added] == GSP_NO_DATA && gfx_cursor_depth() == 0;
  });
  script.then([&] {
    GelSpots* member = opened_experiment()->mGetGelSpots(1);
    removed = !(member->set[kUnmatched] & kAdderAddedToBit);
  });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(pendingSeen, 1);
  ASSERT_GE(added, 0);
  // Where the user clicked, within the pixel the click fell in.
  EXPECT_NEAR(addedAt.m_x, place.m_x, 10);
  EXPECT_NEAR(addedAt.m_y, place.m_y, 10);
  EXPECT_EQ(partner, kUnmatched);
  EXPECT_TRUE(removed);
}

namespace {

// The element of the top panel whose text starts with the prefix; -1 when
// none does.
int32_t ident_starting(const std::string& prefix) {
  pnl* p = atest::top_panel();
  if (!p) return -1;
  for (pel* e : p->mAllPels())
    if (e->text && std::string(e->text).rfind(prefix, 0) == 0) return e->ident;
  return -1;
}

// Once a popup over the panel of the ident shows a row starting with the
// text, clicks on it until the row goes (the list swallows the click that
// its popup opened with).
void click_row(Script& script, int32_t panelIdent, const std::string& prefix) {
  auto clicked = std::make_shared<bool>(false);
  script.wait_for([panelIdent, prefix, clicked] {
    pnl* p = atest::top_panel();
    if (!p) return false;
    if (pnl_find(p, panelIdent) || ident_starting(prefix) < 0) return *clicked;
    click_now(atest::middle_of(ident_starting(prefix)));
    *clicked = true;
    return false;
  });
}

// The top panel is the add-to-master panel (other panels use its small
// idents too: the experiment window's tool bar has a 127), idle.
bool is_auto_add_panel(pnl* p) {
  return p && pnl_find(p, AAS_PROCEED) && pnl_find(p, AAS_CLOSE) && pnl_find(p, AAS_SOURCE_PICK);
}

bool auto_add_panel_idle() { return is_auto_add_panel(atest::top_panel()) && gfx_cursor_depth() == 0; }

int auto_add_count(int32_t ident) {
  pnl* p = atest::top_panel();
  pel* e = p ? pnl_find(p, ident) : nullptr;
  return e && e->text ? std::atoi(e->text) : -1;
}

// Waits for an alert that shows the text and presses its first button.
void answer_alert(Script& script, const std::string& text, std::string* seen = nullptr) {
  script.wait_for([text, seen] {
    pnl* p = atest::top_panel();
    if (!p || is_auto_add_panel(p) || ident_starting(text) < 0 || gfx_cursor_depth() == 0) return false;
    if (seen) {
      pel* d = pnl_find(p, ALERT_ID_DETAIL);
      *seen = d && d->text ? d->text : "";
    }
    click_now(atest::middle_of(ALERT_ID_FIRST_BUTTON));
    return true;
  });
}

}  // namespace

// Edit > Match > Auto-Add Spots to Master... on an experiment opened from
// File > Open, whose master lacks 50 of the generator's spots that its
// three members have: the spots added from a member's gel lie where the
// generator put them, "Undo add" gives back the master's spot table as it
// was; then, from the replicate group of the three with spots present in at
// least two gels, the added spots lie where the generator put them too, and
// the panel's Close button closes it.
TEST_F(StartupList, TheAddToMasterPanelAddsAMembersMissingSpotsAndUndoesTheAdd) {
  const std::string lab = root_.mkdir("lab");
  constexpr int kMembers = 3, kSpots = 500, kEvery = 10;
  static constexpr const char* kGroupName = "Replicates";
  std::vector<gvmatch::SyntheticPair> pairs;
  for (int v = 0; v < kMembers; ++v) pairs.emplace_back(kSpots, 41, 0.05, 0.05, 1000, 1000, 14, uint32_t(v));
  std::vector<int> missing, kept;
  for (int i = 0; i < kSpots; ++i) (i % kEvery == 3 ? missing : kept).push_back(i);
  ASSERT_EQ(exit_status_in_child([&] {
              if (qvm_setup(kAppTestPool, root_.path("run").c_str(), nullptr, nullptr, nullptr, nullptr)) return 2;
              gsp_install_item_hooks();
              const std::string data = lab + "/" + mset_data_dir_name("narrow.ms");
              std::filesystem::create_directories(data);
              std::filesystem::create_directories(lab + "/gels");
              auto place = [](const std::vector<gvmatch::TestSpot>& spots) {
                return [&spots](GelSpots& gs) {
                  for (std::size_t i = 0; i < spots.size(); ++i) {
                    gs.xcrd[i] = gs.orig_xcrd[i] = spots[i].x;
                    gs.ycrd[i] = gs.orig_ycrd[i] = spots[i].y;
                  }
                };
              };
              std::vector<gvmatch::TestSpot> masterSpots;
              for (int i : kept) masterSpots.push_back(pairs[0].a[std::size_t(i)]);
              MatchSet set(false);
              set.m_msetId = 772000;
              set.m_matchLists->mResizeAll(uint32_t(kSpots));
              auto master = write_gel_spots_file(data, "narrow", int(masterSpots.size()), 9, GSP_SUB_MASTER,
                                                 place(masterSpots));
              set.m_master = std::make_unique<MatchSetMaster>(&set);
              set.m_master->mSetGspRef(master.first, uint64_t(master.second));
              set.m_master->m_name = "narrow v1";
              for (int k = 1; k <= kMembers; ++k) {
                const gvmatch::SyntheticPair& pair = pairs[std::size_t(k - 1)];
                const std::string gel = "gel" + std::to_string(k);
                auto made = write_gel_spots_file(lab + "/gels", gel, int(pair.b.size()), uint32_t(200 + k),
                                                 GSP_SUB_OF_GEL, place(pair.b));
                auto m = std::make_unique<MatchSetMember>(&set, k);
                m->mSetGspRef(made.first, uint64_t(made.second));
                m->m_name = gel + " v1";
                m->m_matchingMethod = kVessaMatchingMethod;
                set.m_members.push_back(std::move(m));
                // Matched as the generator made them.
                SpotMatchList* list = set.m_matchLists->mGetList(master.second, made.second, SPOT_MATCH_LIST_CREATE);
                list->mResize(int(masterSpots.size()));
                for (std::size_t s = 0; s < kept.size(); ++s)
                  if (int t = pair.truth[std::size_t(kept[s])]; t >= 0)
                    list->mSetMatch(int(s), t, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
              }
              set.m_memberCount = int16_t(kMembers);
              // The three members are replicates of one group.
              set.m_dataDirectory = data;
              MatchSetGroup* group = set.mAddGroup();
              std::snprintf(group->m_name, sizeof group->m_name, "%s", kGroupName);
              group->m_changed = 1;
              for (int k = 1; k <= kMembers; ++k) set.mSetMemberReplGroup(k, group->m_id);
              if (set.mSaveGroups() != 0) return 3;
              MatchSetIO io(&set);
              io.mWriteTo(lab + "/narrow.ms");
              return 0;
            }),
            0);
  answer_open_dialog(lab, "narrow.ms");
  int count = -1, selected = -1, fromGel = 0, nearGel = 0, hasGel = 0;
  int fromGroup = 0, nearGroup = 0, hasGroup = 0, groupMinimum = -1, groupSelected = -1;
  bool closed = false;
  std::string before, afterUndo, gelSummary, groupSummary;
  Script script;
  open_experiment(script);
  choose(script, "Edit>Match>Auto-Add Spots to Master...");
  script.wait_for(auto_add_panel_idle);
  script.then([&] {
    GelSpots* master = opened_experiment()->mGetGelSpots(0);
    count = master->totspots;
    before = gvtest::spot_table_bytes(master);
    click_now(atest::middle_of(AAS_SOURCE_PICK));
  });
  // From the gel of member 1.
  click_row(script, AAS_PROCEED, "gel1");
  script.wait_for([&] { return auto_add_panel_idle() && auto_add_count(AAS_INSIDE_COUNT) > 0; });
  script.then([&] {
    selected = auto_add_count(AAS_INSIDE_COUNT) + auto_add_count(AAS_OUTSIDE_COUNT);
    click_now(atest::middle_of(AAS_PROCEED));
  });
  answer_alert(script, "Summary", &gelSummary);
  script.wait_for(auto_add_panel_idle);
  script.then([&] {
    MatchSet* set = opened_experiment();
    GelSpots* master = set->mGetGelSpots(0);
    SpotMatchList* list = set->mGetMasterMatchList(1);
    for (int d : missing) {
      const int t = pairs[0].truth[std::size_t(d)];
      if (t < 0) continue;
      ++hasGel;
      const int s = list ? list->mGetReverseMatch(t) : -1;
      if (s < count) continue;
      ++fromGel;
      nearGel += std::hypot(double(master->xcrd[s] - pairs[0].a[std::size_t(d)].x),
                            double(master->ycrd[s] - pairs[0].a[std::size_t(d)].y)) <= 1.0;
    }
    click_now(atest::middle_of(AAS_UNDO));
  });
  // "Undo add" of member 1's spots.
  click_row(script, AAS_PROCEED, "gel1");
  answer_alert(script, "This will remove");
  script.wait_for(auto_add_panel_idle);
  script.then([&] {
    afterUndo = gvtest::spot_table_bytes(opened_experiment()->mGetGelSpots(0));
    click_now(atest::middle_of(AAS_FROM_GROUP));
  });
  // From the replicate group: its criteria come in place of the gel's.
  script.wait_for([] { return auto_add_panel_idle() && pnl_find(atest::top_panel(), kAasGroupFirst + AAR_FRAME); });
  script.then([] { click_now(atest::middle_of(AAS_SOURCE_PICK)); });
  click_row(script, AAS_PROCEED, kGroupName);
  script.wait_for([] { return auto_add_panel_idle() && auto_add_count(kAasGroupFirst + AAR_MINIMUM) == kMembers; });
  // Present in at least two of the three gels.
  script.then([] { click_now(atest::middle_of(kAasGroupFirst + AAR_LOWER)); });
  script.wait_for([&] {
    if (!auto_add_panel_idle() || auto_add_count(kAasGroupFirst + AAR_MINIMUM) != 2) return false;
    groupMinimum = 2;
    groupSelected = auto_add_count(AAS_INSIDE_COUNT) + auto_add_count(AAS_OUTSIDE_COUNT);
    if (groupSelected <= 0) return false;
    click_now(atest::middle_of(AAS_PROCEED));
    return true;
  });
  answer_alert(script, "Summary", &groupSummary);
  script.wait_for(auto_add_panel_idle);
  script.then([&] {
    MatchSet* set = opened_experiment();
    GelSpots* master = set->mGetGelSpots(0);
    SpotMatchList* list = set->mGetMasterMatchList(1);
    for (int d : missing) {
      const int t = pairs[0].truth[std::size_t(d)];
      if (t < 0) continue;
      ++hasGroup;
      const int s = list ? list->mGetReverseMatch(t) : -1;
      if (s < count) continue;
      ++fromGroup;
      nearGroup += std::hypot(double(master->xcrd[s] - pairs[0].a[std::size_t(d)].x),
                              double(master->ycrd[s] - pairs[0].a[std::size_t(d)].y)) <= 1.0;
    }
    click_now(atest::middle_of(AAS_CLOSE));
  });
  script.wait_for([&] {
    pnl* p = atest::top_panel();
    if (gfx_cursor_depth() != 0 || is_auto_add_panel(p)) return false;
    closed = true;
    return true;
  });
  // The changed master is not saved.
  quit_without_saving(script, 1);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  std::ofstream(gvtest::testOutputPath("startup_auto_add.txt"))
      << "master lacking 50 of 500 spots (seed 41), three members, through the program's menus\n"
      << "from gel1: selected " << selected << ", " << gelSummary << "; missing spots gel1 has " << hasGel
      << ", added and matched " << fromGel << ", within 1 pixel " << nearGel << "\n"
      << "from the group (present in " << groupMinimum << "): selected " << groupSelected << ", " << groupSummary
      << "; missing spots gel1 has " << hasGroup << ", added and matched " << fromGroup << ", within 1 pixel "
      << nearGroup << "\n";
  ASSERT_GT(hasGel, 40);
  EXPECT_GE(fromGel * 100, hasGel * 95);
  EXPECT_GE(nearGel * 100, fromGel * 95);
  EXPECT_EQ(gelSummary.rfind("- ", 0), 0u) << gelSummary;
  EXPECT_TRUE(afterUndo == before) << "Undo add left the master's spot table changed";
  ASSERT_GT(hasGroup, 40);
  EXPECT_GE(fromGroup * 100, hasGroup * 95);
  EXPECT_GE(nearGroup * 100, fromGroup * 95);
  EXPECT_EQ(groupSummary.rfind("- ", 0), 0u) << groupSummary;
  EXPECT_TRUE(closed) << "the Close button left the panel open";
}

// Analyze > Analysis Set Manager... on an experiment opened from File >
// Open: the window opens with the experiment's (empty) set table, Create...
// runs the kind chooser and the set dialog, and the set saved there is
// listed in the window's table.
TEST_F(StartupList, TheAnalysisSetManagerOpensFromTheMenuAndListsTheSetItCreates) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 30);
  answer_open_dialog(lab, "serum.ms");
  int rowsBefore = -1, rowsAfter = -1;
  bool marked = false;
  std::string listed;
  Script script;
  open_experiment(script);
  choose(script, "Analyze>Analysis Set Manager...");
  script.wait_for([] { return AnalysisMgrPanel::mFindForExperiment(opened_experiment()) && gfx_cursor_depth() == 0; });
  script.then([&] {
    AnalysisMgrPanel* w = AnalysisMgrPanel::mFindForExperiment(opened_experiment());
    rowsBefore = w->mSetOfRow(0) ? 1 : 0;
    // The window put the marks tool on the master's window.
    Gvrwin* master = opened_experiment()->m_master->m_gspItem->mFindWindow(false);
    marked = master && master->mFindEventHandlerObject(nullptr, kAsetCmdDrawMarks) != nullptr;
    click_now(atest::middle_of(AMP_CREATE));
  });
  press_in_panel(script, ASTP_ARBITRARY);
  script.wait_for([] { return AnalysisTemplatePanel::mRunning() && gfx_cursor_depth() == 0; });
  script.then([] {
    AnalysisTemplatePanel* p = AnalysisTemplatePanel::mRunning();
    std::snprintf(p->m_nameText, sizeof p->m_nameText, "%s", "Picked by hand");
    p->mRefreshControl(ATP_NAME, false);
    click_now(atest::middle_of(ATP_SAVE));
  });
  script.wait_for([] { return !AnalysisTemplatePanel::mRunning(); });
  script.then([&] {
    AnalysisMgrPanel* w = AnalysisMgrPanel::mFindForExperiment(opened_experiment());
    ASSERT_NE(w, nullptr);
    rowsAfter = w->mGetTable()->mRowCount();
    listed = w->mGetTable()->mGetCellText(0, AMP_COL_NAME);
    click_now(atest::middle_of(AMP_DONE));
  });
  script.wait_for([] { return !AnalysisMgrPanel::mFindForExperiment(opened_experiment()); });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(rowsBefore, 0);
  EXPECT_TRUE(marked);
  EXPECT_EQ(rowsAfter, 1);
  EXPECT_EQ(listed, "Picked by hand");
}

// Edit > Configure Graphs... and Analyze > Annotation Tools > Create
// Annotation from Set on an experiment opened from File > Open: the graph
// configurations' panel lists the experiment's configurations and Apply
// closes it; the annotation tool says that the experiment has no sets.
TEST_F(StartupList, GraphConfigurationsAndAnnotationsFromASetAreReachedFromTheMenus) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 20);
  answer_open_dialog(lab, "serum.ms");
  int listed = -1;
  bool closed = false;
  bool noSets = false;
  Script script;
  open_experiment(script);
  choose(script, "Edit>Configure Graphs...");
  script.wait_for([] { return SpotQuanConfigManagerPanel::mOpenPanel(opened_experiment()) && gfx_cursor_depth() == 0; });
  script.then([&listed] {
    SpotQuanConfigManagerPanel* p = SpotQuanConfigManagerPanel::mOpenPanel(opened_experiment());
    listed = p->mManager() ? int(p->mManager()->mCount()) : -1;
    click_now(atest::middle_in(p->mGetRecord(), SQCM_APPLY));
  });
  script.wait_for([&closed] { return closed = !SpotQuanConfigManagerPanel::mOpenPanel(opened_experiment()); });
  choose(script, "Analyze>Annotation Tools>Create Annotation from Set");
  script.wait_for([&noSets] {
    pnl* p = atest::top_panel();
    if (!p || gfx_cursor_depth() == 0 || ident_starting(kAsetNoSetsText) < 0) return false;
    noSets = true;
    click_now(atest::middle_of(ALERT_ID_FIRST_BUTTON));
    return true;
  });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_GE(listed, 1);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(noSets) << "no alert \"" << kAsetNoSetsText << "\"";
}

// Report > Quantity Table Report... on an experiment opened from File >
// Open: the options panel's Done opens the report window, one row per
// matched master spot and one quantity column per member gel, named by its
// gel spots file.
TEST_F(StartupList, TheQuantityTableReportOpensFromTheReportMenu) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 30, {4});
  answer_open_dialog(lab, "serum.ms");
  std::string title, firstGel, secondGel, missing = "no row of spot 4";
  int rows = -1, columns = -1;
  Script script;
  open_experiment(script);
  choose(script, "Report>Quantity Table Report...");
  press_in_panel(script, QTR_ID_DONE);
  script.wait_for([] { return !CReport::mOpenReports().empty() && gfx_cursor_depth() == 0; });
  script.then([&] {
    auto* r = dynamic_cast<QuantityTableReport*>(CReport::mOpenReports().front());
    ASSERT_NE(r, nullptr);
    title = r->mGetTitle();
    rows = r->mRowCount();
    columns = r->mBodyColumnCount();
    firstGel = r->mGetColumnHeading(0);
    secondGel = r->mGetColumnHeading(1);
    for (int j = 0; j < r->mRowCount(); ++j)
      if (r->mRowSpot(j) == 4) missing = r->mCellText(j, 1, nullptr);
    delete r;
  });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(title, "Quantity Table Report - serum");
  EXPECT_EQ(rows, 30);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(firstGel.rfind("gel1", 0), 0u) << firstGel;
  EXPECT_EQ(secondGel.rfind("gel2", 0), 0u) << secondGel;
  EXPECT_EQ(missing, "") << "a spot the gel misses, excluded";
  reports_reset();
}

// The Analysis Set Manager's "Report" button runs Report > Analysis Set
// Report...: its options panel, then the report of the set just made.
TEST_F(StartupList, TheAnalysisSetManagersReportButtonOpensTheAnalysisSetReport) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 20);
  answer_open_dialog(lab, "serum.ms");
  std::string title, listed, kind;
  int rows = -1;
  Script script;
  open_experiment(script);
  choose(script, "Analyze>Analysis Set Manager...");
  script.wait_for([] { return AnalysisMgrPanel::mFindForExperiment(opened_experiment()) && gfx_cursor_depth() == 0; });
  script.then([] { click_now(atest::middle_of(AMP_CREATE)); });
  press_in_panel(script, ASTP_ARBITRARY);
  script.wait_for([] { return AnalysisTemplatePanel::mRunning() && gfx_cursor_depth() == 0; });
  script.then([] {
    AnalysisTemplatePanel* p = AnalysisTemplatePanel::mRunning();
    std::snprintf(p->m_nameText, sizeof p->m_nameText, "%s", "Picked by hand");
    p->mRefreshControl(ATP_NAME, false);
    click_now(atest::middle_of(ATP_SAVE));
  });
  script.wait_for([] { return !AnalysisTemplatePanel::mRunning() && gfx_cursor_depth() == 0; });
  script.then([] { click_now(atest::middle_of(AMP_REPORT)); });
  press_in_panel(script, ASREP_ID_DONE);
  script.wait_for([] { return !CReport::mOpenReports().empty() && gfx_cursor_depth() == 0; });
  script.then([&] {
    auto* r = dynamic_cast<AnalysisSetReport*>(CReport::mOpenReports().front());
    ASSERT_NE(r, nullptr);
    title = r->mGetTitle();
    rows = r->mRowCount();
    listed = r->mCellText(0, 0);
    kind = r->mCellText(0, 2);
    delete r;
    AnalysisMgrPanel* w = AnalysisMgrPanel::mFindForExperiment(opened_experiment());
    ASSERT_NE(w, nullptr);
    click_now(atest::middle_of(AMP_DONE));
  });
  script.wait_for([] { return !AnalysisMgrPanel::mFindForExperiment(opened_experiment()); });
  quit_without_saving(script);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(title, "Analysis Set Report - serum");
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(listed, "Picked by hand");
  EXPECT_EQ(kind, "Arbit");
  reports_reset();
}

// The calibration strips' commands from the menus with a gel in front: the
// gel record editor from Edit > Calibration and again from the Calibration
// Tools guide of View > Toolbar, the curve's plot refused on a gel that is
// no strip, and every command of the submenu enabled with the gel and
// greyed without it.
TEST_F(StartupList, TheCalibrationCommandsReachTheGelFromTheEditMenuAndTheirGuide) {
  constexpr int32_t kCalibrationToolsGuide = 7003;
  alerts_seen().clear();
  const std::vector<std::string> commands = {
      "Edit>Calibration>Edit Gel Record...",  "Edit>Calibration>Configure Calstrip Windows",
      "Edit>Calibration>Box Segment",         "Edit>Calibration>Remove Segment",
      "Edit>Calibration>De/Activate Segment", "Edit>Calibration>Display Segment Quan.",
      "Edit>Calibration>Plot Calib. Curve",   "Edit>Calibration>Print Calib. Curve"};
  std::map<std::string, bool> with, without;
  bool editor_from_menu = false, editor_from_guide = false, guide_open = false;
  std::string editor_scan;
  size_t alerts_before_plot = 0, alerts_after_plot = 0;
  Script script;
  script.wait_for(gel_shown);
  script.wait_for(started);
  script.then([&] { with = menu_states(); });
  choose(script, "Edit>Calibration>Edit Gel Record...");
  // From the menu it goes to the mouse; a click in the gel runs it there.
  script.then([] { click_now(gel_middle()); });
  script.wait_for([] { return GelRecordEditor::mOpenEditor() != nullptr; });
  script.then([&] {
    GelRecordEditor* e = GelRecordEditor::mOpenEditor();
    editor_from_menu = e != nullptr;
    if (const pel* name = e ? pnl_find(e->mGetRecord(), GRE_NAME) : nullptr) editor_scan = name->text ? name->text : "";
  });
  script.then([] { click_now(atest::middle_of(GRE_CLOSE)); });
  script.wait_for([] { return GelRecordEditor::mOpenEditor() == nullptr; });
  script.then([&] { alerts_before_plot = alerts_seen().size(); });
  choose(script, "Edit>Calibration>Plot Calib. Curve");
  script.then([] { click_now(gel_middle()); });
  script.then([&] { alerts_after_plot = alerts_seen().size(); });
  choose(script, "View>Toolbar>Calibration Tools");
  script.wait_for([] { return guide_panel(guide_for_code(kCalibrationToolsGuide)) != nullptr; });
  script.then([&] {
    const GuideDesc* guide = guide_for_code(kCalibrationToolsGuide);
    guide_open = true;
    guide_control_event(guide_state(guide), CE_ACTION, CAL_CMD_EDIT_GEL_RECORD, 1);
  });
  script.then([] { click_now(gel_middle()); });
  script.wait_for([] { return GelRecordEditor::mOpenEditor() != nullptr; });
  script.then([&] {
    editor_from_guide = true;
    click_now(atest::middle_of(GRE_CLOSE));
  });
  script.wait_for([] { return GelRecordEditor::mOpenEditor() == nullptr; });
  close_gel(script);
  script.then([&] { without = menu_states(); });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices().mReplace("alerts", &record_alerts), {gel_}), 0)
      << plat::headless::windowTree();
  EXPECT_TRUE(editor_from_menu);
  EXPECT_NE(editor_scan.find("gel"), std::string::npos) << editor_scan;
  EXPECT_TRUE(guide_open);
  EXPECT_TRUE(editor_from_guide);
  // The plot asks for a strip's window.
  ASSERT_EQ(alerts_after_plot, alerts_before_plot + 1);
  EXPECT_NE(alerts_seen()[alerts_before_plot].find("Calstrip"), std::string::npos) << alerts_seen()[alerts_before_plot];
  for (const std::string& name : commands) {
    ASSERT_TRUE(with.count(name)) << name << " is not in the menus";
    EXPECT_TRUE(with[name]) << name << " is greyed with a gel in front";
    EXPECT_FALSE(without[name]) << name << " is enabled with no image";
  }
}

namespace {

// The text of the alert in front, message and detail, once its run has
// started; "" while there is none.
std::string alert_in_front() {
  pnl* p = atest::top_panel();
  if (!p || gfx_cursor_depth() == 0 || !pnl_find(p, ALERT_ID_FIRST_BUTTON)) return "";
  pel* m = pnl_find(p, ALERT_ID_MESSAGE);
  pel* d = pnl_find(p, ALERT_ID_DETAIL);
  return std::string(m && m->text ? m->text : "") + "|" + (d && d->text ? d->text : "");
}

}  // namespace

// An experiment of the older program, whose analysis sets are ".ust" files
// in its data directory, opened from File > Open: the Analysis Set Manager
// of the Analyze menu lists the sets read, and the load named the file it
// could not read.
TEST_F(StartupList, AnOlderExperimentsSetFilesShowInTheAnalysisSetManager) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 30);
  const std::string data = lab + "/" + mset_data_dir_name("serum.ms");
  root_.write("lab/" + mset_data_dir_name("serum.ms") + "/Picked.ust",
              "* picked by hand\r\nset type = Arbitrary\r\noperator = no spots\r\n3;\r\n12;\r\n");
  root_.write("lab/" + mset_data_dir_name("serum.ms") + "/Either.ust",
              "set type = Boolean\r\noperator = OR\r\nleft operand = Picked\r\n"
              "right operand = Picked\r\n");
  ASSERT_EQ(::symlink((data + "/gone.ust").c_str(), (data + "/Archived.ust").c_str()), 0);
  answer_open_dialog(lab, "serum.ms");
  std::vector<std::string> listed;
  std::string loadMessage;
  Script script;
  // The sets are read as the experiment opens; the load's message comes up
  // before its windows show.
  script.wait_for(started);
  choose(script, "File>Open...");
  script.wait_for([&] {
    // An input served while the alert's window settles is polled away:
    // it is clicked until it goes.
    if (const std::string alert = alert_in_front(); !alert.empty()) {
      if (loadMessage.empty()) loadMessage = alert;
      click_now(atest::middle_of(ALERT_ID_FIRST_BUTTON));
      return false;
    }
    MatchSet* set = opened_experiment();
    return set && set->m_master && set->m_master->m_gspItem && set->m_master->m_gspItem->mFindWindow(false) &&
           gfx_cursor_depth() == 0;
  });
  choose(script, "Analyze>Analysis Set Manager...");
  script.wait_for([] { return AnalysisMgrPanel::mFindForExperiment(opened_experiment()) && gfx_cursor_depth() == 0; });
  script.then([&] {
    AnalysisMgrPanel* w = AnalysisMgrPanel::mFindForExperiment(opened_experiment());
    for (int r = 0; r < w->mGetTable()->mRowCount(); ++r) listed.push_back(w->mGetTable()->mGetCellText(r, AMP_COL_NAME));
    click_now(atest::middle_of(AMP_DONE));
  });
  script.wait_for([] { return !AnalysisMgrPanel::mFindForExperiment(opened_experiment()); });
  quit_without_saving(script, 1);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Either", "Picked"}));
  EXPECT_EQ(loadMessage, "Unable to load analysis sets.|Unable to open Analysis Set Archived\n"
                         "System error: No such file or directory\n");
}

// File > Import > Import Sample/Attributes (Text) on an experiment opened
// from File > Open: the file chosen in the panel's open dialog, its header
// shown, and Import assigns the experiment's gels to the samples of their
// lines and says what it imported.
TEST_F(StartupList, SamplesAndAttributesAreImportedFromATextFileOfTheFileMenu) {
  const std::string lab = root_.mkdir("lab");
  write_serum(lab, 10);
  answer_open_dialog(lab, "serum.ms");
  std::string header, message;
  std::vector<std::string> sampleOfGel;
  Script script;
  open_experiment(script);
  // The file names the gels as the experiment holds them.
  script.then([&] {
    std::string text = "image\tsample\ttissue\r\n";
    for (int m = 1; m <= 2; ++m) {
      Wsitem* item = opened_experiment()->mGetMemberPrimaryItem(m);
      ASSERT_NE(item, nullptr);
      text += item->mName() + " v" + std::to_string(item->mVersion()) + "\tpatient " + std::to_string(m) + "\t" +
              (m == 1 ? "liver" : "") + "\r\n";
    }
    root_.write("lab/samples.txt", text);
    answer_open_dialog(lab, "samples.txt");
  });
  choose(script, "File>Import>Import Sample/Attributes (Text)");
  script.wait_for([] { return ImportSampleAttributesPanel::mOpenPanel() && gfx_cursor_depth() == 0; });
  script.then([] { click_now(atest::middle_of(ISA_CHOOSE)); });
  script.wait_for([] { return ImportSampleAttributesPanel::mOpenPanel()->mReady(); });
  script.then([&] {
    header = ImportSampleAttributesPanel::mOpenPanel()->mHeaderText();
    click_now(atest::middle_of(ISA_IMPORT));
  });
  script.wait_for([&] {
    if (const std::string alert = alert_in_front(); !alert.empty()) {
      message = alert;
      click_now(atest::middle_of(ALERT_ID_FIRST_BUTTON));
      return false;
    }
    return !message.empty();
  });
  script.wait_for([] { return !ImportSampleAttributesPanel::mOpenPanel() && gfx_cursor_depth() == 0; });
  script.then([&] {
    SampleDatabase* db = sample_database_of(opened_experiment()->m_sampleDatabase.get());
    ASSERT_NE(db, nullptr);
    for (int m = 1; m <= 2; ++m) {
      const AnalysisSample* s = db->mGetSampleOfItem(opened_experiment()->mGetMemberPrimaryItem(m));
      sampleOfGel.push_back(s ? s->mGetName() : "(none)");
    }
  });
  quit_without_saving(script, 1);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(header, "image sample tissue ");
  EXPECT_EQ(message, "2 Samples and 1 attribute were imported.|"
                     "Count does not include samples or attributes that did not change.");
  EXPECT_EQ(sampleOfGel, (std::vector<std::string>{"patient 1", "patient 2"}));
}

namespace {

// A command item of the menu bar and the path a user reads it by
// ("Edit>Image>Vertical Flip").
struct BarCommand {
  std::string path;
  const MenuItemDesc* item;
};

// Every command item of the bar's menus, shown now or not; the hidden
// menus of definitions are no part of the bar.
void bar_commands(const MenuDesc* menu, const std::string& path, std::vector<BarCommand>* out) {
  for (int i = 0; menu && i < menu->item_count; ++i) {
    const MenuItemDesc& it = menu->items[i];
    if (it.kind & MENU_HIDDEN) continue;
    std::string name = (path.empty() ? "" : path + ">") + (it.label ? it.label : "");
    if (skmenu_kind(&it) == MENU_POP_MENU) bar_commands(it.submenu, name, out);
    else if (skmenu_is_command_kind(skmenu_kind(&it))) out->push_back({name, &it});
  }
}

// The commands the README names as greyed until they are built, in the
// menus' words: the indented items under its line that introduces them.
std::set<std::string> readme_not_built() {
  std::ifstream in(std::filesystem::path(GELVARA_DATA_DIR).parent_path() / "README.md");
  const std::string intro = "- The menus grey the commands that are not built yet:";
  const std::string item = "  - ";
  const std::string step = " > ";
  std::set<std::string> out;
  bool listing = false;
  for (std::string line; std::getline(in, line);) {
    if (line == intro) {
      listing = true;
    } else if (listing && line.rfind(item, 0) == 0) {
      std::string path = line.substr(item.size());
      for (size_t at = path.find(step); at != std::string::npos; at = path.find(step))
        path.replace(at, step.size(), ">");
      out.insert(path);
    } else {
      listing = false;
    }
  }
  return out;
}

}  // namespace

// Commands of an open experiment, from each menu that holds them.
const std::vector<std::string> kExperimentCommands = {
    "Analyze>Group Consensus...", "Analyze>Spot Review...", "Analyze>Normalize...",
    "Analyze>Analysis Set Manager...", "Analyze>Pair Samples...", "Analyze>Cluster By Response...",
    "Edit>Experiment Summary...", "Edit>Match>Automated Matching...", "Edit>Match>Classic Match All Gels",
    "File>Export>Export (Text) Experiment...", "Report>Pop-up Graph", "Report>Quantity Table Report...",
    "View>Analysis>Show Distortion Mesh",
};

// With a gel in front and no experiment open, every command of the bar
// either runs a command of this build or is greyed, the greyed ones are the
// README's list of what is not built, and the experiment commands wait for
// an experiment; once one is open, they are there, its review tools too.
TEST_F(StartupList, CommandsNotBuiltAreGreyedAndListedAndExperimentCommandsWaitForAnExperiment) {
  write_serum(root_.mkdir("lab"), 5);
  answer_open_dialog(root_.path("lab"), "serum.ms");
  std::vector<std::string> enabled_not_built;
  std::set<std::string> not_built;
  std::map<std::string, bool> without_experiment, with_experiment;
  Script script;
  script.wait_for(gel_shown);
  script.then([&] {
    without_experiment = menu_states();
    std::vector<BarCommand> commands;
    bar_commands(skmenu_main_menu(), "", &commands);
    ASSERT_FALSE(commands.empty());
    for (const BarCommand& c : commands) {
      if (!skel_command_not_built(fun_table_find(int32_t(c.item->funcode)))) continue;
      not_built.insert(c.path);
      if (skmenu_item_shown_state(c.item) == MENU_STATE_ENABLED) enabled_not_built.push_back(c.path);
    }
  });
  close_gel(script);
  open_experiment(script);
  script.then([&] { with_experiment = menu_states(); });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices(), {gel_}), 0) << plat::headless::windowTree();
  EXPECT_EQ(enabled_not_built, std::vector<std::string>{}) << "commands not built offered as if they ran";
  std::string as_readme;
  for (std::string path : not_built) {
    for (size_t at = path.find('>'); at != std::string::npos; at = path.find('>', at + 3)) path.replace(at, 1, " > ");
    as_readme += "  - " + path + "\n";
  }
  EXPECT_EQ(not_built, readme_not_built()) << "the README's list of commands not built, which reads:\n" << as_readme;
  for (const std::string& name : kExperimentCommands) {
    ASSERT_TRUE(with_experiment.count(name)) << name << " is not in the menus";
    EXPECT_FALSE(without_experiment[name]) << name << " is enabled with no experiment open";
    EXPECT_TRUE(with_experiment[name]) << name << " is greyed with an experiment open";
  }
}

// Every "?" of the Quick Guide opens its command's page, which the
// installation carries, in the viewer found on PATH (a stand-in for
// xdg-open that notes what it was given).
TEST_F(StartupList, EveryQuestionMarkOfTheQuickGuideOpensAPageOfTheInstallation) {
  const std::string bin = root_.mkdir("viewer");
  const std::string record = root_.path("opened.txt");
  const std::string viewer = root_.write("viewer/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  ScopedEnv path("PATH", bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
  ScopedEnv opener("GELVARA_OPENER", std::nullopt);
  const GuideDesc* q = guide_quick_guide();
  ASSERT_GT(q->entry_count, 0);
  alerts_seen().clear();
  std::string expected;
  for (int i = 0; i < q->entry_count; ++i)
    expected += std::string(GELVARA_INSTALL_DIR) + "/bin/help/" + std::to_string(q->entries[i].code) + ".html\n";
  Script script;
  script.wait_for(started);
  script.then([] { fun_exec_cmd(CMD_QUICK_GUIDE, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr); });
  script.wait_for([q] { return guide_panel(q) != nullptr; });
  for (int i = 0; i < q->entry_count; ++i)
    script.then([q, i] {
      pel* help = pnl_find(guide_panel(q), GUIDE_ID_HELP + i);
      ASSERT_NE(help, nullptr) << "no ? for step " << i + 1;
      click_now(window_screen_point(guide_panel(q)->window, (help->rect.first.x + help->rect.last.x) / 2,
                                    (help->rect.first.y + help->rect.last.y) / 2));
    });
  script.then(quit);
  script.start();
  ASSERT_EQ(run(ProgramServices().mReplace("alerts", &record_alerts), {}), 0) << plat::headless::windowTree();
  EXPECT_EQ(read_file_text(record), expected);
  EXPECT_EQ(alerts_seen(), std::vector<std::string>{});
  for (int i = 0; i < q->entry_count; ++i) {
    const std::string page = std::string(GELVARA_INSTALL_DIR) + "/bin/help/" + std::to_string(q->entries[i].code) + ".html";
    EXPECT_TRUE(std::filesystem::exists(page)) << page;
  }
}
