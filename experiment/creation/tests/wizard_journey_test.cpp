// The new-experiment wizard as a new user goes through it, inside the
// program started with its own start-up list on the headless screen: File >
// "New Experiment...", a name, five gel images (one picked twice), two
// replicate groups, a template loaded from a file, the detection wizard
// started from the detection page and accepted, the automatic master
// without spots added, and Finish. The pipeline's log is read and closed,
// and so is the experiment's summary that follows it;
// the experiment must be saved beside its data folder, and File > Open
// must give it back with the same members, groups and matches. Each page
// is kept as test-output/wizard_<page>.png for people to look at.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "detection/detect_pipeline.h"
#include "detection/detect_wizard.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/creation/experiment_template_file.h"
#include "experiment/creation/experiment_wizard.h"
#include "experiment/creation/wizard_gel_pages.h"
#include "experiment/creation/wizard_processing_pages.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_log.h"
#include "experiment/creation/experiment_select_comp.h"
#include "experiment/creation/experiment_summary.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/multi_select_list.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/png_writer.h"
#include "platform/window.h"
#include "testing/alert_steps.h"
#include "testing/experiment_gels.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "window/graphics/cursors.h"
#include "window/commands/command_table.h"
#include "window/graphics/color_table.h"
#include "window/services/app_services.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/windows/event_pump.h"
#include "detection/gsp_item.h"
#include "workset/items/wsitem.h"

namespace {

// Who claims the experiment's item, each claim by its callback's object and
// offset, so that a claim left behind is named.
std::vector<std::string> claims_of(const MatchSet& set) {
  std::vector<std::string> out;
  if (!set.m_item) return out;
  for (int i = 0;; ++i) {
    const WsClaim* c = set.m_item->mClaimAt(i);
    if (!c) break;
    if (!c->callback) continue;
    Dl_info info{};
    void* address = reinterpret_cast<void*>(c->callback);
    char text[128];
    if (dladdr(address, &info) && info.dli_fbase)
      std::snprintf(text, sizeof text, "kind %d at +%#zx", c->kind,
                    std::size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
    else
      std::snprintf(text, sizeof text, "kind %d", c->kind);
    std::string claim = text;
    if (c->callback == &panel_item_notify && c->owner) claim += std::string(" ") + typeid(*static_cast<CPanel*>(c->owner)).name();
    out.push_back(claim);
  }
  return out;
}

// The wizard's pages in the order it shows them, every page installed.
enum : int {
  PAGE_NAME = 0,
  PAGE_MEMBER = 1,
  PAGE_GROUP = 2,
  PAGE_LOAD = 4,
  PAGE_PARAMETER = 5,
  PAGE_MASTER = 6,
  PAGE_NORM = 7,
  PAGE_ANALYSIS = 8,
  PAGE_SUMMARY = 9,
};

constexpr const char* kExperimentName = "Auto";
constexpr const char* kParameterSetName = "Journey";
constexpr const char* kDuplicateText = "This file has already been selected.";
constexpr const char* kCompletedText = "Creation of Experiment completed.";
// Small gels keep the sanitized build's run short.
constexpr int kGelWidth = 500, kGelHeight = 600;
// Turns of the event loop a window takes to draw what changed.
constexpr int kDrawTurns = 5;
// Turns of the event loop the whole journey may take.
constexpr int kMostTurns = 200000;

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

int item_index(const plat::Menu* menu, const std::string& label) {
  for (int i = 0; menu && i < menu->count(); ++i)
    if (!menu->item(i).separator && plain(menu->item(i).text) == label) return i;
  return -1;
}

// A click at once, from inside a step.
void click_now(plat::Point p) {
  plat::input::pointerMove(p);
  plat::input::button(plat::input::Button::Left, true, p);
  plat::input::button(plat::input::Button::Left, false, p);
}

// The journey's steps, each run when the program is idle, one a turn, in
// whatever loop is running (a modal panel's own included). A wait holds the
// steps after it until its condition holds.
class Script {
 public:
  void then(std::function<void()> step) {
    steps_.push_back([step] {
      step();
      return true;
    });
  }
  void wait_for(std::string what, std::function<bool()> condition) {
    steps_.push_back([what, condition, this] {
      if (condition()) return true;
      if (++waits_ > kMaxWaits) {
        ADD_FAILURE() << "the wait for " << what << " never ended\n" << plat::headless::windowTree();
        failed_ = true;
        steps_.clear();
        return false;
      }
      plat::headless::pause(kWaitMs);
      return false;
    });
  }
  void start() {
    plat::headless::call([this] { drive(); });
  }
  bool done() const { return steps_.empty(); }
  bool failed() const { return failed_; }

 private:
  void drive() {
    if (steps_.empty()) return;
    if (steps_.front()()) {
      if (!steps_.empty()) steps_.pop_front();
      waits_ = 0;
    }
    if (!steps_.empty()) plat::headless::call([this] { drive(); });
  }
  static constexpr int kMaxWaits = 3000;
  static constexpr int kWaitMs = 10;
  std::deque<std::function<bool()>> steps_;
  int waits_ = 0;
  bool failed_ = false;
};

// Chooses "File>New Experiment..." as a user does: the bar's title, then
// the item in the popup it opened, each click a step of its own.
void choose(Script& script, const std::string& title, const std::string& label) {
  auto menu = std::make_shared<const plat::Menu*>(nullptr);
  script.then([menu, title] {
    plat::Window* w = main_native();
    plat::Menu* bar = plat::windowMenu(w);
    const int index = item_index(bar, title);
    ASSERT_GE(index, 0) << title;
    *menu = bar->item(index).popup;
    const plat::Rect r = plat::menuBarRect(w);
    for (int x = r.left; x < r.right; ++x)
      if (plat::menuBarItemAt(w, {x, r.top + 5}) == index) {
        click_now({x + 5, (r.top + r.bottom) / 2});
        return;
      }
    FAIL() << "no title " << title << " on the bar";
  });
  script.then([menu, label] {
    const plat::Menu* m = *menu;
    const int index = item_index(m, label);
    ASSERT_GE(index, 0) << label;
    std::vector<plat::Window*> open = plat::openMenuWindows();
    ASSERT_FALSE(open.empty()) << "no popup open for " << label;
    const plat::Rect r = plat::windowRect(open.back());
    // Items are 20 pixels high, separators 7.
    int y = 1;
    for (int k = 0; k < index; ++k) y += m->item(k).separator ? 7 : 20;
    click_now({r.left + 30, r.top + y + 10});
  });
}

ExperimentWizardPanel* wizard() { return ExperimentWizardPanel::mOpenWizard(); }
pnl* wizard_record() { return wizard() ? wizard()->mGetRecord() : nullptr; }
int wizard_page() { return wizard() ? wizard()->mCurrentPage() : -1; }

// The screen point of the middle of an element of a panel.
plat::Point middle_of(pnl* p, int32_t ident) {
  pel* e = p ? pnl_find(p, ident) : nullptr;
  if (!e) return {-1, -1};
  return window_screen_point(p->window, (e->rect.first.x + e->rect.last.x) / 2,
                             (e->rect.first.y + e->rect.last.y) / 2);
}

void click_in_wizard(int32_t ident) {
  const plat::Point at = middle_of(wizard_record(), ident);
  ASSERT_GE(at.x, 0) << "the wizard shows no element " << ident;
  click_now(at);
}
void press_next() { click_in_wizard(kExpWizardFirstIdent + WIZ_NEXT); }

// The members list of a page.
CMultiSelectList* page_list(int32_t page_first) {
  for (CPanelComponent* c : wizard()->mComponents())
    if (auto* list = dynamic_cast<ExperimentSelectComp*>(c); list && list->mFirstIdent() == page_first + EXP_PAGE_LIST)
      return list->mGetList();
  return nullptr;
}
// The element of a row of a page's members list.
int32_t list_row(int32_t page_first, int row) {
  const CMultiSelectList* list = page_list(page_first);
  const MultiSelectRow* r = list ? list->mRow(row) : nullptr;
  return r ? r->ident : -1;
}
// Selects the rows from `first` to `last` as a user does: a click on the
// first and a shift-click on the last.
void select_rows(Script& script, int32_t page_first, int first, int last) {
  script.then([=] { click_in_wizard(list_row(page_first, first)); });
  script.then([] { plat::input::key(plat::vk::Shift, true); });
  script.then([=] { click_in_wizard(list_row(page_first, last)); });
  script.then([] { plat::input::key(plat::vk::Shift, false); });
}

// The text the user types into a field of the wizard: the field's buffer
// holds what the control shows.
void type_into(int32_t ident, const std::string& text) {
  pel* e = pnl_find(wizard_record(), ident);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->text_address, nullptr);
  std::strcpy(e->text_address, text.c_str());
}

void shoot(pnl* p, const std::string& name) {
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->window && p->window->win);
  plat::writePng(gvtest::testOutputPath("wizard_" + name + ".png"), plat::headless::windowPixels(p->window->win->handle),
                 *gfx_palette());
}

// The wizard once it has drawn what the last step changed (a page that
// resizes the window repaints on the turns after).
void shoot_wizard(Script& script, const std::string& name) {
  auto turns = std::make_shared<int>(0);
  script.wait_for("the wizard to draw", [turns] { return ++*turns > kDrawTurns; });
  script.then([name] { shoot(wizard_record(), name); });
}

void answer_file_dialog(const std::string& folder, const std::vector<std::string>& names) {
  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = folder;
  answer.names = names;
  plat::scriptDialogAnswer(answer);
}

// Everything a panel shows, one element a line.
std::string panel_text(pnl* p) {
  std::string out;
  for (pel* e : p->mAllPels()) {
    if (e->text_address && *e->text_address) out += std::string(e->text_address) + "\n";
    else if (e->text && *e->text) out += std::string(e->text) + "\n";
  }
  return out;
}

// The panel that runs modally above the wizard, once its run has started.
pnl* running_panel_with(int32_t ident) {
  pnl* p = atest::top_panel();
  return p && p != wizard_record() && pnl_find(p, ident) && gfx_cursor_depth() > 0 ? p : nullptr;
}

// The experiment summary in front, modeless: found by its title.
pnl* summary_record() {
  pnl* p = atest::top_panel();
  if (!p || !pnl_find(p, SUMMARY_CLOSE) || !p->window || !p->window->win) return nullptr;
  return plat::title(p->window->win->handle).rfind("Experiment Summary for '", 0) == 0 ? p : nullptr;
}

// An alert that runs above the rest.
pnl* running_alert() {
  // Other panels use the same small idents; an alert has buttons from its
  // first one on, and a window of its own with the program's name as its
  // title.
  pnl* p = running_panel_with(ALERT_ID_FIRST_BUTTON);
  if (!p || !pnl_find(p, ALERT_ID_MESSAGE) || !p->window || !p->window->win) return nullptr;
  const plat::Window* w = p->window->win->handle;
  return !plat::parentWindow(w) && plat::title(w) == app_commands().mProductName() ? p : nullptr;
}

// The experiment's log, shown modally at the end of Finish (its OK shares
// its ident with an alert's icon).
pnl* log_panel() {
  pnl* p = running_panel_with(LOGPNL_OK);
  const auto shows = [p](int32_t ident, const char* text) {
    const pel* e = pnl_find(p, ident);
    return e && e->text && std::strcmp(e->text, text) == 0;
  };
  return p && shows(LOGPNL_OK, "OK") && shows(LOGPNL_PRINT, "Print") ? p : nullptr;
}

// What the journey compares between the experiment the pipeline left and
// the one opened again.
struct ExperimentShape {
  std::vector<std::string> members;  // name and scan path
  std::vector<std::string> groups;   // group name of each member, "" none
  std::string rows;                  // every gel's spots with their master matches
};

ExperimentShape shape_of(MatchSet& set) {
  ExperimentShape s;
  std::vector<std::string> files{"master"};
  for (int m = 1; m <= set.m_memberCount; ++m) {
    MatchSetMember* member = set.mGetMember(m);
    s.members.push_back(member->m_name + " | " + member->mGetScanPath());
    files.push_back(member->m_name);
    std::string group;
    for (const MatchSetGroup& g : set.m_replicateGroups)
      if (g.m_id == member->m_replGroup) group = std::string(g.m_name, strnlen(g.m_name, sizeof g.m_name));
    s.groups.push_back(group);
  }
  s.rows = experiment_spot_rows_csv(experiment_spot_rows(set, files));
  return s;
}

MatchSet* open_experiment() {
  Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0);
  return item ? item->mGetMatchSet() : nullptr;
}

class WizardJourney : public ::testing::Test {
 protected:
  // The five gels: a master image and four members moved by small warps.
  std::vector<std::string> write_gels() {
    gvtest::ExperimentGelsOptions options;
    options.width = kGelWidth;
    options.height = kGelHeight;
    options.members = 4;
    options.seed = 23;
    const gvtest::ExperimentGels gels = gvtest::makeExperimentGels(options);
    std::vector<std::string> names{"gel1.tif"};
    EXPECT_TRUE(gvtest::writeSyntheticGelTiff(gels.master, gel_dir_ + "/" + names[0]));
    for (std::size_t k = 0; k < gels.members.size(); ++k) {
      names.push_back("gel" + std::to_string(k + 2) + ".tif");
      EXPECT_TRUE(gvtest::writeSyntheticGelTiff(gels.members[k].gel, gel_dir_ + "/" + names.back()));
    }
    return names;
  }

  TempDir dir_{"wizard_journey"};
  std::string lab_ = dir_.mkdir("lab");
  std::string gel_dir_ = dir_.mkdir("gels");
  std::string template_dir_ = dir_.mkdir("templates");
};

TEST_F(WizardJourney, ANewUserMakesAnExperimentThatOpensAgainTheSame) {
  const std::vector<std::string> gels = write_gels();
  ASSERT_EQ(gels.size(), 5u);
  const std::string template_file = "Journey.xtm";

  Script script;
  std::string log_text, refusal, summary_title;
  std::vector<std::string> processing_alerts;
  std::string detection_name_after_load;
  bool detect_wizard_opened = false;
  ExperimentShape made, reopened;
  std::vector<std::string> made_claims, reopened_claims;
  bool saved = false, data_dir = false;
  const std::string ms_path = lab_ + "/" + kExperimentName + ".ms";
  const std::string data_path = lab_ + "/" + mset_data_dir_name(std::string(kExperimentName) + ".ms");

  // File > New Experiment...
  choose(script, "File", "New Experiment...");
  script.wait_for("the wizard", [] { return wizard_record() && wizard_record()->window && gfx_cursor_depth() == 0; });
  script.then([] { ASSERT_EQ(wizard()->mGetSummaryPage(), PAGE_SUMMARY) << "a page of the wizard is missing"; });

  // The name and the folder it is saved in.
  script.then([&] {
    type_into(EXP_PAGE_NAME + EXP_NAME_NAME, kExperimentName);
    type_into(EXP_PAGE_NAME + EXP_NAME_LOCATION, lab_);
    wizard()->mUpdateControls();
  });
  shoot_wizard(script, "name");
  script.then(press_next);
  script.wait_for("the gel page", [] { return wizard_page() == PAGE_MEMBER; });

  // Three gels, then three more of which one is already there.
  script.then([&] {
    answer_file_dialog(gel_dir_, {gels[0], gels[1], gels[2]});
    click_in_wizard(EXP_PAGE_MEMBER + EXP_MEMBER_ADD);
  });
  script.wait_for("three members", [] { return wizard()->mGetConfiguration()->mGetExperiment()->m_memberCount == 3; });
  script.then([&] {
    answer_file_dialog(gel_dir_, {gels[2], gels[3], gels[4]});
    click_in_wizard(EXP_PAGE_MEMBER + EXP_MEMBER_ADD);
  });
  // The add stops at the refusal of the gel picked twice; OK goes on.
  script.wait_for("the refusal", [] { return running_alert() != nullptr; });
  script.then([&] {
    pnl* p = running_alert();
    refusal = panel_text(p);
    shoot(p, "duplicate");
    click_now(middle_of(p, ALERT_ID_FIRST_BUTTON));
  });
  script.wait_for("five members", [] {
    const CMultiSelectList* list = page_list(EXP_PAGE_MEMBER);
    return wizard()->mGetConfiguration()->mGetExperiment()->m_memberCount == 5 && list && list->mRowCount() == 5;
  });
  shoot_wizard(script, "members");
  script.then(press_next);
  script.wait_for("the group page", [] { return wizard_page() == PAGE_GROUP; });

  // Gels 1 and 2 are one group, 3 to 5 the other; each group is named in
  // the question the Group button asks.
  const auto group = [&](int first, int last, const std::string& name) {
    select_rows(script, EXP_PAGE_GROUP, first, last);
    script.then([first, last] {
      const CMultiSelectList* list = page_list(EXP_PAGE_GROUP);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->mCountSelected(), last - first + 1);
      EXPECT_TRUE(wizard()->mIsEnabled(EXP_PAGE_GROUP + EXP_GROUP_GROUP));
      click_in_wizard(EXP_PAGE_GROUP + EXP_GROUP_GROUP);
    });
    script.wait_for("the group name question", [] { return running_panel_with(ALERT_ID_FIRST_ENTRY + 1) != nullptr; });
    script.then([name] {
      pnl* p = running_panel_with(ALERT_ID_FIRST_ENTRY + 1);
      std::strcpy(pnl_find(p, ALERT_ID_FIRST_ENTRY + 1)->text_address, name.c_str());
      plat::input::key(plat::vk::Return, true);
      plat::input::key(plat::vk::Return, false);
    });
    script.wait_for("the question to close", [] { return gfx_cursor_depth() == 0; });
  };
  group(0, 1, "Control");
  group(2, 4, "Treated");
  shoot_wizard(script, "groups");
  script.then(press_next);
  script.wait_for("the template page", [] { return wizard_page() == PAGE_LOAD; });

  // The template written earlier, loaded from its file.
  script.then([&] {
    ExperimentTemplate t;
    t.mSetDetectionParameters(DetectionParameters(), kParameterSetName);
    t.warp_members = true;
    t.enable_normalization = false;
    t.quantitative = t.students_test = t.intersect_analysis = t.union_analysis = false;
    t.start_spot_review_tool = false;
    ASSERT_TRUE(saveTemplate(t, template_dir_ + "/" + template_file));
    answer_file_dialog(template_dir_, {template_file});
    click_in_wizard(int32_t(EXP_PAGE_LOAD) + XLOAD_LOAD);
  });
  script.then([&] { detection_name_after_load = wizard()->mGetConfiguration()->detection_parameter_name; });
  shoot_wizard(script, "template");
  script.then(press_next);
  script.wait_for("the detection page", [] { return wizard_page() == PAGE_PARAMETER; });

  // The detection wizard, started from the page on the members, accepted
  // with the set it was given.
  script.then([] { click_in_wizard(int32_t(EXP_PAGE_PARAMETER) + XPARAM_WIZARD); });
  shoot_wizard(script, "detection");
  script.then(press_next);
  script.wait_for("the detection wizard", [] {
    CDetectWizard* w = CDetectWizard::mOpenWizard();
    return w && w->mGetRecord() && w->mGetRecord()->window && gfx_cursor_depth() == 0;
  });
  script.then([&] {
    detect_wizard_opened = true;
    pnl* p = CDetectWizard::mOpenWizard()->mGetRecord();
    shoot(p, "detect_wizard");
    click_now(middle_of(p, DWZ_OK));
  });
  script.wait_for("the master page", [] { return wizard_page() == PAGE_MASTER; });

  // The automatic master, no spots added to it.
  script.then([] { click_in_wizard(int32_t(EXP_PAGE_MASTER) + XMASTER_AUTOMATIC); });
  script.then([] { click_in_wizard(int32_t(EXP_PAGE_MASTER) + XMASTER_ADD_NONE); });
  shoot_wizard(script, "master");
  script.then(press_next);
  script.wait_for("the normalization page", [] { return wizard_page() == PAGE_NORM; });
  shoot_wizard(script, "normalization");
  script.then(press_next);
  script.wait_for("the analysis page", [] { return wizard_page() == PAGE_ANALYSIS; });
  shoot_wizard(script, "analysis");
  script.then(press_next);
  script.wait_for("the summary", [] { return wizard_page() == PAGE_SUMMARY; });
  shoot_wizard(script, "summary");

  // Finish: the pipeline runs, then its log shows modally.
  script.then([] { click_in_wizard(kExpWizardFirstIdent + WIZ_FINISH); });
  // Alerts on the way are noted and answered with their first button.
  script.wait_for("the log", [&] {
    if (pnl* alert = running_alert()) {
      if (!(alert->state & PNL_CLOSING)) {
        processing_alerts.push_back(panel_text(alert));
        click_now(middle_of(alert, ALERT_ID_FIRST_BUTTON));
      }
      return false;
    }
    return log_panel() != nullptr;
  });
  script.then([&] {
    pnl* p = log_panel();
    // The log is a text list over the panel's text.
    const pel* text = pnl_find(p, LOGPNL_TEXT);
    ASSERT_TRUE(text && text->user2);
    log_text = *static_cast<const std::string*>(text->user2);
    shoot(p, "log");
    click_now(middle_of(p, LOGPNL_OK));
  });
  script.wait_for("the log to close", [] { return gfx_cursor_depth() == 0 && !wizard() && open_experiment(); });
  script.then([&] {
    made = shape_of(*open_experiment());
    saved = std::filesystem::is_regular_file(ms_path);
    data_dir = std::filesystem::is_directory(data_path);
  });
  // The experiment's summary opens after the log: the user reads it, closes
  // it and closes the experiment.
  script.wait_for("the experiment summary", [] { return summary_record() != nullptr && gfx_cursor_depth() == 0; });
  script.then([&] {
    pnl* p = summary_record();
    summary_title = plat::title(p->window->win->handle);
    shoot(p, "experiment_summary");
    click_now(middle_of(p, SUMMARY_CLOSE));
  });
  script.wait_for("the experiment summary to close", [] { return summary_record() == nullptr; });
  script.then([&] { made_claims = claims_of(*open_experiment()); });
  // File > Close with the experiment in front.
  choose(script, "File", "Close");
  script.wait_for("the experiment to close", [] { return open_experiment() == nullptr && gfx_cursor_depth() == 0; });

  // File > Open... of the saved experiment.
  script.then([&] { answer_file_dialog(lab_, {std::string(kExperimentName) + ".ms"}); });
  choose(script, "File", "Open...");
  script.wait_for("the experiment's windows", [] {
    MatchSet* set = open_experiment();
    return set && set->m_master && set->m_master->m_gspItem && set->m_master->m_gspItem->mFindWindow(false) &&
           gfx_cursor_depth() == 0;
  });
  script.then([&] {
    reopened = shape_of(*open_experiment());
    reopened_claims = claims_of(*open_experiment());
  });

  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    script.start();
    WinEvent e{};
    for (int turn = 0; !script.done() && turn < kMostTurns; ++turn) gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
    return script.done() && !script.failed() ? 0 : 1;
  });
  ASSERT_TRUE(run.ran) << "the program did not start: " << run.program_status << " " << run.error;
  EXPECT_EQ(run.result, 0) << "the journey stopped short";

  // The gel picked twice was refused, naming the file; nothing else was
  // alerted.
  EXPECT_NE(refusal.find(kDuplicateText), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(gel_dir_ + "/" + gels[2]), std::string::npos) << refusal;
  // Nothing else was alerted on the way.
  EXPECT_EQ(run.alerts, std::vector<std::string>{});

  EXPECT_EQ(processing_alerts, std::vector<std::string>{});
  EXPECT_EQ(detection_name_after_load, kParameterSetName);
  EXPECT_TRUE(detect_wizard_opened);
  EXPECT_NE(log_text.find(kCompletedText), std::string::npos) << log_text;
  EXPECT_EQ(summary_title, std::string("Experiment Summary for '") + kExperimentName + "' :");
  EXPECT_TRUE(saved) << ms_path;
  EXPECT_TRUE(data_dir) << data_path;

  ASSERT_EQ(made.members.size(), 5u);
  EXPECT_EQ(made.groups, (std::vector<std::string>{"Control", "Control", "Treated", "Treated", "Treated"}));
  EXPECT_NE(made.rows.find('\n'), made.rows.rfind('\n')) << "the experiment has no spots";
  EXPECT_EQ(reopened.members, made.members);
  EXPECT_EQ(reopened.groups, made.groups);
  EXPECT_EQ(reopened.rows, made.rows);
  // The session that made the experiment holds no claim on it beyond those of
  // a session that opened it: the commands that refuse an experiment in use
  // count them.
  EXPECT_LE(made_claims.size(), reopened_claims.size()) << ::testing::PrintToString(made_claims) << " against "
                                                         << ::testing::PrintToString(reopened_claims);
}

// A detection that fails inside the program: the run ends as failed, the
// experiment whose members all went undetected is gone from the workset, and
// nothing of it is touched after the status panel let go of its last gel.
int refuse_command(CommandRecord* record, void* code) {
  return record && record->code == *static_cast<int32_t*>(code) ? -1 : 0;
}

TEST_F(WizardJourney, AFailedDetectionEndsTheRunWithoutTheExperiment) {
  const std::vector<std::string> gels = write_gels();
  ExperimentRunRequest request;
  for (const std::string& g : {gels[0], gels[1]}) request.images.push_back(gel_dir_ + "/" + g);
  request.directory = lab_;
  request.name = "Refused";
  // The set's smoothing is the step refused.
  request.parameters.enable_image_smoothing = true;
  int32_t refused = det_processing_steps(request.parameters).front().code;
  int result = -1;
  bool item_left = true, experiment_left = true;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    std::unique_ptr<ExperimentConfiguration> configuration = experiment_run_configuration(request);
    fun_add_hook(&refuse_command, &refused, FUN_HOOK_BEFORE, "refused filter");
    ExperimentProcessor processor;
    result = processor.processNewExperiment(*configuration, kCmdNewExperiment, nullptr, true);
    fun_remove_hook(&refuse_command, &refused);
    item_left = processor.mItem() != nullptr;
    experiment_left = open_experiment() != nullptr;
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  EXPECT_EQ(result, EXP_PROCESS_FAILED);
  EXPECT_FALSE(item_left);
  EXPECT_FALSE(experiment_left);
}

}  // namespace
