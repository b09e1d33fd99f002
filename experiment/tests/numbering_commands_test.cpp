// The spot-number and calibration commands in the two gel windows of an
// experiment (a master and one matched member): entering and removing Mr
// and pI standards with every refusal, the orientation question, the audit
// entries and messages, clicks in the member's window, the mouse-button
// notices, and the two grids over the master.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_item.h"
#include "detection/spot_attributes.h"
#include "detection/spot_formats.h"
#include "experiment/experiment_install.h"
#include "experiment/match_set.h"
#include "experiment/numbering/dsn_commands.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/numbering_commands.h"
#include "experiment/tests/numbering_fixture.h"
#include "foundation/large_memory.h"
#include "matching/matching_experiment.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "panels/alert_panel.h"
#include "platform/message.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/windows/event_routing.h"
#include "window/services/app_services.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"
#include "workset/items/file_item.h"
#include "workset/items/item_types.h"
#include "workset/items/spot_marks.h"
#include "workset/services/gel_spots_services.h"

namespace {

using numtest::Spot;

// Compared whole by the defaulted operator==, so a test can state the exact list of entries it
// expects and a wrong category or detail line fails along with a wrong code.
struct NctAudit {
  int32_t code;
  int category;
  WsAuditDetails details;
  bool operator==(const NctAudit&) const = default;
};

// A gel spots item of the experiment that records its audit entries.
class NctSpotsItem : public WsGspFileItem {
 public:
  NctSpotsItem(int16_t subtype, const char* name) : WsGspFileItem(subtype, "/nowhere", name) {}
  // Detaches the gel spots before the base class goes. They belong to the fixture's gels array,
  // which releases them itself after the items.
  ~NctSpotsItem() override { mSetGelSpots(nullptr); }
  // Keeps the entry in memory in place of writing a log, so the tests read the entries back in the
  // order the commands made them.
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    audits.push_back({code, category, details});
  }
  std::vector<NctAudit> audits;
};

// The answers of a user: Mr and pI texts for each entry alert (Cancel when
// none are left), Yes or No for each question.
struct NctDialogs : NumberingDialogs {
  std::deque<std::pair<std::string, std::string>> entries;
  std::deque<bool> answers;
  std::vector<std::string> prefilled, alerts, questions;
  // Message and detail are joined with a bar, and the bar is left out when there is no detail. An
  // expected text such as "Mr value already assigned.|No changes have been made." therefore checks
  // both parts at once.
  void mAlert(int, const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back(std::string(message) + (detail ? std::string("|") + detail : ""));
  }
  // The bar is written here even without a detail, unlike in mAlert, so an expected question
  // without one ends in "|". With no answer queued the reply is No.
  bool mAskYesNo(const char* message, const char* detail, const PlacementDesc*) override {
    questions.push_back(std::string(message) + "|" + (detail ? detail : ""));
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  bool mAskMrPi(const char* title, std::string* mr, std::string* pi, const PlacementDesc*) override {
    // Records what the entry fields held when the alert opened, before the answer overwrites them.
    // This is how a test sees whether a refused answer is offered again.
    prefilled.push_back(std::string(title) + ": " + *mr + " " + *pi);
    if (entries.empty()) return false;
    *mr = entries.front().first;
    *pi = entries.front().second;
    entries.pop_front();
    return true;
  }
};

// What the command check asks, answered from the test's experiment: gel 0
// the master, gel 1 the member, each in a window of one group.
class NctWorld : public ContextWorksetServices, public ExperimentContextServices, public SpotContextServices {
 public:
  MatchSet* set = nullptr;
  NctSpotsItem* items[2] = {nullptr, nullptr};
  WsFileItem experiment_item{WS_KIND_EXPERIMENT, 1, "experiment", 1, 1, 1, 0};

  // Gives the member number used throughout this class: 0 for the master, 1 for the member, -1 for
  // anything else. A null item gives -1 once SetUp has filled both entries of items.
  int of_item(const Wsitem* item) const { return item == items[0] ? 0 : item == items[1] ? 1 : -1; }
  // Answers 1 for the gel experiment and 0 for every other kind, the comparison itself being the
  // count.
  int mCountItems(int32_t type, int16_t subtype) override {
    return type == CTX_KIND_EXPERIMENT && subtype == CTX_SUB_GEL_EXPERIMENT;
  }
  Wsitem* mExperimentItemAbove(const Wsitem* item, bool) override {
    return of_item(item) >= 0 ? &experiment_item : nullptr;
  }
  int32_t mItemType(const Wsitem* item) override { return item ? item->mType() : 0; }
  int16_t mItemSubtype(const Wsitem* item) override { return item ? item->mSubtype() : 0; }
  Wsitem* mSlotItem(Gvrwin* w) override { return w ? w->slots[w->current_slot].item : nullptr; }
  // Fills in the gel spots of the item in the window's current slot and leaves the other fields at
  // their defaults. An empty slot gives an object with nothing set.
  SlotObjects mSlotObjects(Gvrwin* w) override {
    SlotObjects o;
    if (Wsitem* item = mSlotItem(w)) o.gel_spots = item->mGetGelSpots();
    return o;
  }
  // The same match set is given whatever window the request came from, so which gel was clicked
  // has to come from the slot's item through mFindMemberByItem.
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
  Wsitem* mMsetItem(MatchSet*) override { return &experiment_item; }
  bool mHasMaster(MatchSet* s) override { return s && s->m_master; }
  GelSpots* mMasterSpots(MatchSet* s) override { return s ? s->mGetGelSpots(0) : nullptr; }
  // The number doubles as the index into the match set, where mGetGelSpots(0) is the master, so
  // of_item has to keep the same order as SetUp's appending of the members.
  int mFindMemberByItem(MatchSet*, const Wsitem* item) override { return of_item(item); }
  SpotMatchList* mMasterMatchList(MatchSet* s, int member) override { return s->mGetMasterMatchList(member); }
  MatchSet* mItemMatchSet(const Wsitem* item) override { return of_item(item) >= 0 ? set : nullptr; }
  Wsitem* mSpotsItem(GelSpots* spots) override { return spots ? spots->item : nullptr; }
  GelSpots* mItemGelSpots(const Wsitem* item) override { return item ? item->mGetGelSpots() : nullptr; }
};

// Shared by all tests in the process because a plain function handler has no fixture to write to;
// SetUp sets it back to 0.
int g_nct_display_runs = 0;
// Takes the place of the command that switches the spot labels to Mr and pI. Counting its runs is
// enough to tell that a numbering command asked for the switch.
int nct_display_mrpi(CommandRecord*) {
  ++g_nct_display_runs;
  return 0;
}
// Paints nothing and returns HANDLER_GO_ON. SetUp places it in g_image_draw_handler before the
// windows take up the image draw handler, and TearDown puts the saved one back.
int nct_image(PanelEvent*, HandlerEntry*) { return HANDLER_GO_ON; }

// Commands whose message line is shown.
struct NctCommands : wtest::FakeCommands {
  bool mMessageLineWindow() override { return true; }
};

// The user pointer is the fixture's messages vector, as handed to skel_msg_set_callback. Null and
// empty texts are dropped, so last_message gives the last text with content even if the line was
// blanked after it.
void nct_message(void* user, const char* text, int) {
  if (text && *text) static_cast<std::vector<std::string>*>(user)->push_back(text);
}

class NumberingCommands : public PanelTest {
 protected:
  // Builds the whole scene from the bottom up: memory, services, hooks, command table, message
  // line, then windows, gels, items and match set. Later parts use earlier ones, for example the
  // SSP manager needs the numbering hooks, so the order matters.
  void SetUp() override {
    PanelTest::SetUp();
    // A set-up left over from earlier in the same process is closed first, since this test wants
    // its own one on its own scratch directory. The null result below means success; otherwise the
    // assertion shows what came back.
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(104857600, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    app_set_commands(&commands);
    // The marking layers know the gel spots through the workset's services.
    gsp_install_workset_services();
    ctx_set_workset_services(&world);
    ctx_set_experiment_services(&world);
    ctx_set_spot_services(&world);
    numbering_set_dialogs(&dialogs);
    // Gel spots reach the numbering code through these hooks. They have to be in place before
    // mCreateSspManager is called further down, which is asserted to return a manager.
    GspNumberingHooks hooks;
    hooks.make_ssp_manager = &ssp_make_manager;
    hooks.calculate_mr_pi = &mrpi_calculate;
    gsp_set_numbering_hooks(hooks);
    saved_image_handler = g_image_draw_handler;
    g_image_draw_handler = &nct_image;
    g_nct_display_runs = 0;
    // The table holds the commands under test and the counting display command, which the entry
    // and removal commands set going. The flag 0x100000 marks the two tools that work by clicking
    // on a spot; click copies it into the record.
    table = {
        {NUM_CMD_PLOT_SSP_GRID, &cmd_plot_ssp_grid, 0, 0, 0},
        {NUM_CMD_ENTER_MR_PI, &cmd_enter_mr_pi, 0, 0x100000, 0},
        {NUM_CMD_REMOVE_MR_PI, &cmd_remove_mr_pi, 0, 0x100000, 0},
        {NUM_CMD_PLOT_MR_PI_GRID, &cmd_plot_mr_pi_grid, 0, 0, 0},
        {GSP_CMD_DISPLAY_MRPI, &nct_display_mrpi, 0, 0, 0},
    };
    fun_table_register(table.data(), int(table.size()));
    skel_msg_set_available(true);
    skel_msg_set_callback(&nct_message, &messages, true);

    // One document window is tiled into two, and the group's members 0 and 1 become the master's
    // and the member's window.
    Gvrwin* owner = window(0, 0, 801, 401, 0x1, WT_DOCUMENT);
    WindowGroup* group = owner->mTileGroup({{0, 0}, {801, 401}}, 1, 2, false, 0, WT_TILE);
    ASSERT_NE(group, nullptr);
    settle();
    ASSERT_EQ(group->mCount(), 2);
    // Master spots on a rising diagonal of a 1000 x 600 frame; the
    // member's the same moved by (10, 5). Member spot 4 is unmatched.
    std::vector<Spot> m, s;
    for (int i = 0; i < 5; ++i) {
      m.push_back({100.0f + 200 * float(i), 100.0f + 100 * float(i)});
      s.push_back({110.0f + 200 * float(i), 105.0f + 100 * float(i)});
    }
    gels[0] = numtest::make_gel(m, 1000, 600);
    gels[1] = numtest::make_gel(s, 1000, 600);
    ASSERT_TRUE(gels[0] && gels[1]);
    // The two ids are the key under which the match list is fetched further down, so they must
    // differ and agree with the 101 and 202 given to mGetList.
    gels[0]->m_gspId = 101;
    gels[1]->m_gspId = 202;
    gels[1]->treelevel = 0;
    // Boundaries at 100, 200, 300 and so on put spot i in column 2i + 1 and row i + 1, a spot on a
    // boundary counting to the cell that starts there. Spot 1 at (300, 200) falls in cell 32 and,
    // being alone in it, reads 3201.
    for (int k = 0; k < kGspSspGridCount; ++k) gels[0]->ssp_xgrid[k] = gels[0]->ssp_ygrid[k] = 100.0f * float(k + 1);
    ASSERT_NE(gels[0]->mCreateSspManager(), nullptr);
    gels[0]->mInitSspManager();
    // The numbers are given after the boundaries are set and the manager is initialised, as both
    // decide the cell a spot falls in. The audit entries and messages checked by the tests contain
    // these numbers.
    for (int i = 0; i < 5; ++i) gels[0]->mAssignSsp(i);
    for (int n = 0; n < 2; ++n) {
      items[n] = std::make_unique<NctSpotsItem>(n == 0 ? CTX_SUB_MASTER_GAUSSIAN : CTX_SUB_MEMBER_GAUSSIAN,
                                                n == 0 ? "master" : "member");
      // The item gets a plain pointer; gels stays the owner. The same holds for the window slot
      // and for the match set below, which is why TearDown takes these apart in a fixed order.
      items[n]->mSetGelSpots(gels[n].get());
      world.items[n] = items[n].get();
      Gvrwin* w = group->mMember(n);
      w->slots[0].item = items[n].get();
      w->current_slot = 0;
      w->mUseImageDrawHandler();
      windows[n] = w;
    }
    // The match set is put together by hand: a master and one appended member, each pointing at
    // its gel spots and its item, and a match list from the master's id to the member's.
    set = std::make_unique<MatchSet>(false);
    set->m_master = std::make_unique<MatchSetMaster>(set.get());
    set->m_master->m_gsp = gels[0].get();
    set->m_master->m_gspItem = items[0].get();
    MatchSetMember* member = set->mAppendMember(std::make_unique<MatchSetMember>(set.get()));
    member->m_gsp = gels[1].get();
    member->m_gspItem = items[1].get();
    SpotMatchList* list = set->m_matchLists->mGetList(101, 202, SPOT_MATCH_LIST_CREATE);
    ASSERT_NE(list, nullptr);
    // Pairs equal indexes 0 to 3. Tests rely on this when a click at the member's (310, 205) is
    // expected to change master spot 1.
    for (int i = 0; i < 4; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
    world.set = set.get();
  }
  void TearDown() override {
    // The fixture owns the items, so the slots let go of them before the windows close. The null
    // check covers a SetUp that stopped at an assertion before the windows were filled in.
    for (Gvrwin* w : windows)
      if (w) w->slots[0].item = nullptr;
    gfx_close_all_windows();
    gfx_close_all_groups();
    // The experiment goes while the log services that made its log are in
    // place; then what the start-up list installed goes too.
    set.reset();
    matching_set_experiment_services(nullptr);
    experiment_set_log_services(nullptr);
    gsp_set_display_settings(nullptr);
    // The items go before the gels because each item's destructor detaches gel spots that must
    // still exist then. The match set, which points at both, has gone already.
    for (auto& item : items) item.reset();
    for (auto& g : gels) g.reset();
    g_image_draw_handler = saved_image_handler;
    gsp_set_numbering_hooks(GspNumberingHooks{});
    numbering_set_dialogs(nullptr);
    skel_msg_set_callback(nullptr, nullptr, true);
    skel_msg_set_available(false);
    fun_table_register(nullptr, 0);
    ctx_reset();
    ws_set_gel_spots_services(nullptr);
    app_set_commands(nullptr);
    qvm_shutdown();
    PanelTest::TearDown();
  }

  // A click of the code at a gel position of window n (0 the master), as
  // the mouse gives it; what it queued runs before the answer.
  int click(int32_t code, int n, float x, float y, int32_t origin = FUN_ORIGIN_MOUSE) {
    // The record is filled as the event code would fill it, with window, group, point and origin.
    // A code without a table row keeps flags 0 and a null handler from the empty initialisation.
    CommandRecord c{};
    c.code = code;
    c.window = windows[n];
    c.group = c.window->mGetGroup();
    c.real = {x, y};
    c.has_point = true;
    c.origin = origin;
    if (const FunctionTableEntry* row = fun_table_find(code)) {
      c.flags = row->flags;
      c.handler = row->handler;
    }
    // The result is the command's own. Commands may queue others, such as the label switch, so the
    // queue is run until empty before returning; a test that counts g_nct_display_runs would
    // otherwise look too early.
    const int result = fun_execute(&c);
    while (fun_queue_count() > 0) fun_run_queue();
    return result;
  }
  // Clicks master spot i with the Mr and pI texts typed.
  int enter(int spot, const char* mr, const char* pi) {
    // Adds a single answer and clicks exactly on the spot. If the command refuses before it asks,
    // the answer stays queued and would be taken by the next call, so tests that expect this clear
    // entries themselves.
    dialogs.entries.push_back({mr, pi});
    return click(NUM_CMD_ENTER_MR_PI, 0, master()->xcrd[spot], master()->ycrd[spot]);
  }
  GelSpots* master() const { return gels[0].get(); }
  std::vector<NctAudit>& audits() { return items[0]->audits; }
  std::string last_message() const { return messages.empty() ? "" : messages.back(); }
  // Keeps just the Mr and pI standard bits of the spot's flag word, so 0 means the spot is no
  // standard of either kind, even when it has calculated values.
  uint32_t marks(int spot) const { return master()->set[spot] & kMrpiStandards; }

  TempDir scratch{"numbering_commands"};
  NctCommands commands;
  NctWorld world;
  NctDialogs dialogs;
  std::vector<FunctionTableEntry> table;
  std::vector<std::string> messages;
  GelSpotsPtr gels[2];
  std::unique_ptr<NctSpotsItem> items[2];
  Gvrwin* windows[2] = {nullptr, nullptr};
  std::unique_ptr<MatchSet> set;
  handler_callback saved_image_handler = nullptr;
};

TEST_F(NumberingCommands, EnteringAStandardAsksUntilTheAnswersPassTheChecks) {
  // Master spot 2 lies at (500, 300): cell 53, number 53001.
  const std::pair<const char*, const char*> answers[] = {
      {"", "6"}, {"45.5", " "}, {"abc", "6"}, {"nan", "6"}, {"45.5", "inf"},
      {"1200", "6"}, {"-0.5", "6"}, {"45.5", "-1"}, {"45.5", "14.5"}, {"45.5", "6.2"},
  };
  // The rows follow the order of the checks: both texts present, both finite numbers, Mr in range,
  // pI in range. Nine are refused and the tenth, 45.5 and 6.2, is accepted, all within one click.
  for (const auto& a : answers) dialogs.entries.push_back(a);
  // The click is at (503, 298), a few units off spot 2, so it also shows that the nearest spot is
  // taken and an exact hit is not required.
  EXPECT_EQ(click(NUM_CMD_ENTER_MR_PI, 0, 503, 298), 0);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{
                                "2 input values are required.",
                                "2 input values are required.",
                                "Please enter numerical values.",
                                "Please enter numerical values.",
                                "Please enter numerical values.",
                                "Mr out of range (0.0 - 1000.0).",
                                "Mr out of range (0.0 - 1000.0).",
                                "pI out of range (0.0 - 14.0).",
                                "pI out of range (0.0 - 14.0).",
                            }));
  ASSERT_EQ(dialogs.prefilled.size(), 10u);
  // Mr 0 and pI -1 are the values of a spot that has none, and they are shown as such in the
  // fields.
  EXPECT_EQ(dialogs.prefilled[0], "Enter Mr and pI: 0.0 -1.0") << "the spot's present values";
  // Two spaces follow the colon: one from the recorder's separator and one between the blank Mr
  // text and the 6.
  EXPECT_EQ(dialogs.prefilled[1], "Enter Mr and pI:  6") << "a refused answer is asked again as typed";
  // Ten rounds of the entry alert still give one switch, as it belongs to the command and not to
  // each answer.
  EXPECT_EQ(g_nct_display_runs, 1) << "the labels switch to Mr and pI";
  EXPECT_FLOAT_EQ(master()->Mr[2], 45.5f);
  EXPECT_FLOAT_EQ(master()->pI[2], 6.2f);
  EXPECT_EQ(marks(2), kMrpiStandards);
  EXPECT_TRUE(master()->changed);
  // A single entry although nine answers were refused: what is logged is the accepted change, with
  // the spot number and both values as details.
  EXPECT_EQ(audits(), (std::vector<NctAudit>{{NUM_CMD_ENTER_MR_PI, 401, {"SSP 5301", "Mr: 45.5 pI: 6.2"}}}));
  EXPECT_EQ(last_message(), "Spot 5301  Mr = 45.5  pI = 6.20");
  // One standard of each: every other spot's values are unknown.
  EXPECT_EQ(master()->Mr[0], 0);
  EXPECT_EQ(master()->pI[4], -1);

  // Cancel changes nothing.
  messages.clear();
  // No answers are left in the queue, so the entry alert reports Cancel and the command ends with
  // -1.
  EXPECT_EQ(click(NUM_CMD_ENTER_MR_PI, 0, 100, 100), -1);
  EXPECT_EQ(marks(0), 0u);
  EXPECT_EQ(audits().size(), 1u);
  EXPECT_TRUE(messages.empty() || messages.back().find("Spot") == std::string::npos);
}

TEST_F(NumberingCommands, StandardsStayInSequenceAndASecondPiMayTurnTheGradient) {
  // The first standard, and the one the first steps are measured against: Mr 20 at y 200 and pI 5
  // at x 300. With no other standard there is nothing to be out of sequence with.
  ASSERT_EQ(enter(1, "20", "5"), 0);  // (300, 200)
  // Each step starts from the standards the earlier ones left, so the order of the rows is part of
  // the test. A negative stored_mr means the stored Mr is not compared.
  struct Step {
    const char* name;
    int spot;
    const char* mr;
    const char* pi;
    std::deque<bool> answers;
    int result;
    const char* alert;     // or null
    const char* question;  // or null
    float stored_mr, stored_pi;
    int8_t orientation;
  };
  const std::string acid_base =
      "The orientation of the pH Gradient in this image is acid-base.\n"
      "pI should be strictly increasing from left to right of gel.\n\n";
  const std::string base_acid =
      "The orientation of the pH Gradient in this image is base-acid.\n"
      "pI should be strictly decreasing from left to right of gel.\n\n";
  const std::string turn = "pI value out of sequence.|" + acid_base + "Do you want to continue and change the orientation?";
  const std::string two_others = "pI value out of sequence.|" + base_acid + "No changes have been made.";
  // Mr has to rise with y: spot 3 at y 400 is refused with 10, since spot 1 at y 200 has 20, and
  // passes with 60. For pI, 4 at x 700 against 5 at x 300 falls from left to right, which raises
  // the question. After Yes, 6 at x 900 is refused outright because two other pI standards now fix
  // the direction, while 3 fits.
  const Step steps[] = {
      {"the same Mr twice", 3, "20", "0", {}, -1, "Mr value already assigned.|No changes have been made.", nullptr,
       0, -1, 0},
      {"a smaller Mr lower down", 3, "10", "0", {}, -1,
       "Mr value out of sequence.|Mr should be strictly decreasing from top to bottom of gel.\n\nNo changes have "
       "been made.",
       nullptr, 0, -1, 0},
      {"the same pI twice", 3, "60", "5", {}, -1, "pI value already assigned.|No changes have been made.", nullptr, 0,
       -1, 0},
      {"a second pI against the gradient, No", 3, "60", "4", {false}, -1, nullptr, turn.c_str(), 0, -1, 0},
      {"a second pI against the gradient, Yes", 3, "60", "4", {true}, 0, nullptr, turn.c_str(), 60, 4, 1},
      {"a third pI against it cannot turn it", 4, "90", "6", {}, -1, two_others.c_str(), nullptr, 0, -1, 1},
      {"a third pI along the turned gradient", 4, "90", "3", {}, 0, nullptr, nullptr, 90, 3, 1},
      {"Mr 0 makes a pI standard only", 0, "0", "7", {}, 0, nullptr, nullptr, -2, 7, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    dialogs.alerts.clear();
    dialogs.questions.clear();
    dialogs.answers = s.answers;
    // The marks are read before the attempt because spots are used in several steps; a refusal
    // must leave exactly what was there, which need not be 0.
    const uint32_t before = marks(s.spot);
    EXPECT_EQ(enter(s.spot, s.mr, s.pi), s.result);
    EXPECT_EQ(dialogs.alerts, s.alert ? std::vector<std::string>{s.alert} : std::vector<std::string>{});
    EXPECT_EQ(dialogs.questions, s.question ? std::vector<std::string>{s.question} : std::vector<std::string>{});
    // Checked after refusals too: answering No must leave the orientation at 0, and the refused
    // third pI must leave it at 1.
    EXPECT_EQ(master()->pH_orient, s.orientation);
    if (s.result != 0) {
      EXPECT_EQ(marks(s.spot), before) << "a refusal changes nothing";
      continue;
    }
    if (s.stored_mr >= 0) {
      EXPECT_FLOAT_EQ(master()->Mr[s.spot], s.stored_mr);
    }
    EXPECT_FLOAT_EQ(master()->pI[s.spot], s.stored_pi);
    // The Mr mark is expected just when an Mr above 0 was stored. The last step enters Mr 0 and pI
    // 7, so spot 0 carries the pI mark alone and its Mr remains free for the calibration to fill.
    EXPECT_EQ(marks(s.spot), (s.stored_mr > 0 ? kMrpiMrStandard : 0u) | kMrpiPiStandard);
  }
  // The spots between the standards took their values: spot 2 at y 300
  // between Mr 20 (y 200) and 60 (y 400), at x 500 between pI 5 (x 300)
  // and 4 (x 700).
  EXPECT_NEAR(master()->Mr[2], std::sqrt(20.0 * 60.0), 1e-3);
  // Mr is interpolated on a logarithmic scale, hence the geometric mean of about 34.64 above,
  // while pI is linear: halfway between 5 and 4 is 4.5.
  EXPECT_NEAR(master()->pI[2], 4.5, 1e-5);
  // Spot 0 got Mr from the line through the two lowest standards.
  EXPECT_NEAR(master()->Mr[0], 20.0 / std::sqrt(3.0), 1e-3);
  // The first standard and the three steps that returned 0; the five refusals left no entry.
  ASSERT_EQ(audits().size(), 4u);
  EXPECT_EQ(audits()[3].details, (WsAuditDetails{"SSP 1101", "Mr: 0 pI: 7"}));
}

TEST_F(NumberingCommands, AClickInTheMembersWindowWorksOnItsMasterPartner) {
  // The answer is typed for a click in the member's window, but the values, the spot number in the
  // message and the audit entry are all those of the master's spot.
  dialogs.entries.push_back({"30", "6.5"});
  // Member spot 1 at (310, 205) is matched to master spot 1.
  EXPECT_EQ(click(NUM_CMD_ENTER_MR_PI, 1, 310, 205), 0);
  EXPECT_FLOAT_EQ(master()->Mr[1], 30);
  EXPECT_EQ(gels[1]->Mr[1], 0) << "the member's spots keep theirs";
  EXPECT_EQ(last_message(), "Spot 3201  Mr = 30.0  pI = 6.50");
  // Member spot 4 has no partner; far from every spot there is no spot.
  struct Refusal {
    int window;
    float x, y;
    const char* dialog_alert;
    const char* command_alert;
  };
  // The two kinds of refusal arrive by different ways. A missing partner is reported through the
  // numbering dialogs, whereas a click away from every spot is reported through the application's
  // command services, so each row names at most one of them.
  const Refusal refusals[] = {
      {1, 910, 505, "Spot is not matched to the master.", nullptr},
      {0, 200, 550, nullptr, "The cursor is too far from a spot."},
      {1, 200, 550, nullptr, "The cursor is too far from a spot."},
  };
  for (const Refusal& r : refusals) {
    dialogs.alerts.clear();
    commands.alerts.clear();
    // An answer is kept ready so that a command which wrongly went on would succeed and fail the
    // test. It is not used up by a refusal, hence the clear at the end of the loop.
    dialogs.entries.push_back({"40", "7"});
    EXPECT_EQ(click(NUM_CMD_ENTER_MR_PI, r.window, r.x, r.y), -1);
    EXPECT_EQ(dialogs.alerts, r.dialog_alert ? std::vector<std::string>{r.dialog_alert} : std::vector<std::string>{});
    ASSERT_EQ(commands.alerts.size(), r.command_alert ? 1u : 0u);
    if (r.command_alert) {
      EXPECT_EQ(commands.alerts[0].message, r.command_alert);
    }
    dialogs.entries.clear();
  }
  // The one entry is from the accepted click at the top; none of the refusals was logged.
  EXPECT_EQ(audits().size(), 1u);
}

TEST_F(NumberingCommands, RemovingAStandardClearsItAndSaysSo) {
  ASSERT_EQ(enter(1, "20", "5"), 0);
  ASSERT_EQ(enter(3, "60", "7"), 0);
  // Spot 2 lies between the two standards and has calculated values by now, but it carries no
  // standard mark. Removal goes by the mark, so it is refused with a message and without an audit
  // entry.
  EXPECT_EQ(click(NUM_CMD_REMOVE_MR_PI, 0, 500, 300), -1);
  EXPECT_EQ(last_message(), "This is not a Mr & pI spot");
  EXPECT_EQ(audits().size(), 2u);
  EXPECT_EQ(click(NUM_CMD_REMOVE_MR_PI, 0, 300, 200), 0);
  EXPECT_EQ(marks(1), 0u);
  EXPECT_EQ(last_message(), "Spot 3201 removed from Mr & pI set");
  // The details hold the spot number alone, without the values that were removed.
  EXPECT_EQ(audits().back(), (NctAudit{NUM_CMD_REMOVE_MR_PI, 401, {"SSP 3201"}}));
  // One standard of each is left: the others' values are unknown again.
  EXPECT_EQ(master()->Mr[1], 0);
  EXPECT_EQ(master()->pI[1], -1);
  EXPECT_EQ(master()->Mr[2], 0);
  EXPECT_FLOAT_EQ(master()->Mr[3], 60);
}

TEST_F(NumberingCommands, TheClickToolsOnlySwitchTheLabelsWhenPutOnAButton) {
  // The click point lies on spot 1, where an ordinary click would open the alert or try to remove
  // a standard. The origin has to be looked at before any of that.
  for (int32_t code : {NUM_CMD_ENTER_MR_PI, NUM_CMD_REMOVE_MR_PI}) {
    g_nct_display_runs = 0;
    EXPECT_EQ(click(code, 0, 300, 200, MOUSE_ORIGIN_ASSIGNED), 0);
    EXPECT_EQ(g_nct_display_runs, 1) << code;
    EXPECT_EQ(click(code, 0, 300, 200, MOUSE_ORIGIN_UNASSIGNED), 0);
    // The count is still 1 from the assignment before: taking the tool off a button returns 0 as
    // well but does not switch the labels.
    EXPECT_EQ(g_nct_display_runs, 1) << code;
  }
  EXPECT_TRUE(dialogs.prefilled.empty());
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_EQ(marks(1), 0u);
}

TEST_F(NumberingCommands, TheToolkitsEntryAlertShowsBothValuesAndHandsBackWhatWasTyped) {
  // The base class is used directly here, so the real alert panel opens in place of the recorded
  // answers.
  NumberingDialogs toolkit;
  struct Seen {
    std::string message, labels, texts;
  } seen;
  // Arranges what is to happen while the alert is open, and so has to be called before mAskMrPi,
  // which returns after the alert has closed. It notes what the panel shows, writes the texts into
  // the fields and then presses the key.
  auto answer = [&seen](const char* mr, const char* pi, int key) {
    atest::once_running([&seen, mr, pi, key] {
      pnl* p = atest::top_panel();
      ASSERT_NE(p, nullptr);
      if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) seen.message = m->text ? m->text : "";
      seen.labels.clear();
      seen.texts.clear();
      const char* typed[] = {mr, pi};
      for (int entry = 0; entry < 2; ++entry) {
        // Each entry takes ALERT_IDENTS_PER_ENTRY idents, the label first and the input field
        // right after it, so entry 1 starts one such step further on.
        pel* label = pnl_find(p, ALERT_ID_FIRST_ENTRY + ALERT_IDENTS_PER_ENTRY * entry);
        pel* input = pnl_find(p, ALERT_ID_FIRST_ENTRY + ALERT_IDENTS_PER_ENTRY * entry + 1);
        ASSERT_TRUE(label && input);
        seen.labels += std::string(label->text ? label->text : "") + ";";
        seen.texts += std::string(input->text_address) + ";";
        // Writes straight into the field's buffer in place of sending single keys. This happens
        // after the old text was noted, so seen.texts holds the prefilled values.
        std::strcpy(input->text_address, typed[entry]);
      }
      plat::headless::key(key);
    });
  };
  std::string mr = "12.0", pi = "-1.0";
  answer("45.5", "6.2", plat::vk::Return);
  EXPECT_TRUE(toolkit.mAskMrPi("Enter Mr and pI", &mr, &pi, nullptr));
  EXPECT_EQ(seen.message, "Enter Mr and pI");
  EXPECT_EQ(seen.labels, "Mr;pI;");
  EXPECT_EQ(seen.texts, "12.0;-1.0;") << "prefilled";
  EXPECT_EQ(mr, "45.5");
  EXPECT_EQ(pi, "6.2");
  // The fields do hold 99 and 9 when Escape closes the alert, so the unchanged 45.5 shows that the
  // texts are copied back on acceptance alone.
  answer("99", "9", plat::vk::Escape);
  EXPECT_FALSE(toolkit.mAskMrPi("Enter Mr and pI", &mr, &pi, nullptr));
  EXPECT_EQ(mr, "45.5") << "Cancel hands nothing back";
}

// The canvas's pixels are gel units; whether a row or column of it holds
// ink of the tag.
int ink_on_row(const wtest::Canvas& c, int tag, int y, int x0, int x1) {
  // Counts pixels of exactly the tag's colour from x0 up to but not including x1, so ink drawn
  // with another tag does not add to the result.
  int n = 0;
  for (int x = x0; x < x1; ++x) n += c.is(x, y, wtest::tagColor(tag));
  return n;
}
int ink_on_column(const wtest::Canvas& c, int tag, int x, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) n += c.is(x, y, wtest::tagColor(tag));
  return n;
}

TEST_F(NumberingCommands, TheGridsLieOverTheMaster) {
  // The Mr/pI grid needs standards first.
  EXPECT_EQ(click(NUM_CMD_PLOT_MR_PI_GRID, 0, 500, 300), -1);
  EXPECT_EQ(dialogs.alerts, (std::vector<std::string>{"Enter Mr, pI values first."}));
  ASSERT_EQ(enter(1, "20", "5"), 0);
  // Mr 80 at y 400 over Mr 20 at y 200 gives a factor of 4 in 200 units, and pI 5 to 7 over x 300
  // to 700 gives 200 units for each pI unit. The positions checked below follow from these two
  // scales.
  ASSERT_EQ(enter(3, "80", "7"), 0);
  EXPECT_EQ(click(NUM_CMD_PLOT_MR_PI_GRID, 0, 500, 300), 0);
  // The command does not draw by itself; it attaches a draw handler to the window, whose owner is
  // the record of what to show. The test reads that record and then calls the drawing function on
  // its own canvas.
  HandlerEntry* h = windows[0]->mFindDrawHandler(symflags_draw_handler, nullptr);
  ASSERT_NE(h, nullptr);
  auto* record = static_cast<SymbolFlags*>(h->owner);
  EXPECT_EQ(record->active, kNumMrPiGridLayer);
  EXPECT_EQ(record->spots[0], master());
  wtest::Canvas canvas(1000, 600);
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  mrpi_grid_draw(windows[0], canvas.g, record, canvas.g->drawable_box);
  // Mr 20, 30, 40, 50, 60, 70 and 80 lie between y 200 and 400 (log10 Mr
  // along y); pI 5.0 to 7.0 between x 300 and 700, every 0.2.
  for (float mr : {20.0f, 40.0f, 80.0f}) {
    // Works out the line's row from the logarithmic scale: Mr 40 is half of the way from 20 to 80,
    // so y = 200 + 200 * 0.5 = 300.
    const int y = int(std::lround(200 + 200 * std::log10(mr / 20) / std::log10(4.0)));
    // The rows y and y - 1 are added up because a one-pixel line may be rounded to either of them.
    // Of the 400 pixels from x 600 to 1000 more than 300 must be inked, which allows for gaps.
    EXPECT_GT(ink_on_row(canvas, kNumMrPiGridTag, y, 600, 1000) + ink_on_row(canvas, kNumMrPiGridTag, y - 1, 600, 1000),
              300)
        << "Mr " << mr << " at y " << y;
  }
  // Between the lines of Mr 10 (y 100) and 15 (y 158) only the pI lines
  // cross a row.
  EXPECT_LT(ink_on_row(canvas, kNumMrPiGridTag, 150, 600, 1000), 10);
  EXPECT_GT(ink_on_column(canvas, kNumMrPiGridTag, 500, 100, 500) + ink_on_column(canvas, kNumMrPiGridTag, 499, 100, 500),
            300)
      << "pI 6 at x 500";
  // By the same scale x 250 would be pI 4.75, below the lowest standard of 5. Whatever ink is
  // found there comes from the Mr lines that cross the column.
  EXPECT_LT(ink_on_column(canvas, kNumMrPiGridTag, 250, 100, 500), 30) << "no pI line before the first standard";

  // The SSP grid takes the same window's layer; its lines lie on the
  // master's boundaries.
  EXPECT_EQ(click(NUM_CMD_PLOT_SSP_GRID, 0, 500, 300), 0);
  // The handler is looked up again because the second command may have replaced the entry; the old
  // record pointer must not be relied on.
  h = windows[0]->mFindDrawHandler(symflags_draw_handler, nullptr);
  ASSERT_NE(h, nullptr);
  record = static_cast<SymbolFlags*>(h->owner);
  EXPECT_EQ(record->active, kNumSspGridLayer);
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  ssp_grid_draw(windows[0], canvas.g, record, canvas.g->drawable_box);
  // The column is 400 pixels high between y 100 and 500 and the row 850 wide between x 100 and
  // 950, so the limits of 350 and 750 ask for nearly unbroken lines.
  for (int x : {200, 500, 900}) EXPECT_GT(ink_on_column(canvas, kNumSspGridTag, x, 100, 500), 350) << "x " << x;
  for (int y : {100, 300, 500}) EXPECT_GT(ink_on_row(canvas, kNumSspGridTag, y, 100, 950), 750) << "y " << y;
  // Between the boundaries only the crossing lines.
  EXPECT_LT(ink_on_column(canvas, kNumSspGridTag, 250, 100, 500), 10);
  EXPECT_LT(ink_on_row(canvas, kNumSspGridTag, 350, 100, 950), 12);

  // Both grids belong to the master: a member's window is refused.
  commands.alerts.clear();
  EXPECT_EQ(click(NUM_CMD_PLOT_SSP_GRID, 1, 500, 300), -1);
  EXPECT_EQ(click(NUM_CMD_PLOT_MR_PI_GRID, 1, 500, 300), -1);
  // The two refusals come from the command check through the application's services, one for each
  // click.
  EXPECT_EQ(commands.alerts.size(), 2u);
}

TEST_F(NumberingCommands, TheProgramsStartUpListMakesTheCommandsReachable) {
  // Runs the real installation in place of the fixture's hand-made table, then searches the list
  // it registers by code, as the position in that list is of no interest.
  experiment_install_services();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  struct Row {
    int32_t code;
    int (*handler)(CommandRecord*);
    bool click_tool;
  };
  const Row wanted[] = {
      {NUM_CMD_PLOT_SSP_GRID, &cmd_plot_ssp_grid, false},
      {NUM_CMD_ENTER_MR_PI, &cmd_enter_mr_pi, true},
      {NUM_CMD_REMOVE_MR_PI, &cmd_remove_mr_pi, true},
      {NUM_CMD_PLOT_MR_PI_GRID, &cmd_plot_mr_pi_grid, false},
  };
  for (const Row& w : wanted) {
    const SkelCommandHandler* found = nullptr;
    for (int i = 0; i < count; ++i)
      if (rows[i].code == w.code) found = &rows[i];
    ASSERT_NE(found, nullptr) << w.code;
    EXPECT_EQ(found->handler, w.handler) << w.code;
    // The click flag is what tells a tool used on a spot from a plain menu command, so it is
    // checked both ways: set for entry and removal, clear for the two grids.
    EXPECT_EQ((found->flags & 0x100000) != 0, w.click_tool) << w.code;
  }
  // And the gel spots of a master now get their numbering from it.
  gsp_set_numbering_hooks(GspNumberingHooks{});
  experiment_install_services();
  GelSpots* gs = master();
  gs->ssp_manager.reset();
  EXPECT_NE(gs->mCreateSspManager(), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Database spot numbers in the same two windows

namespace {

// Answers the text prompt from a list (closed when none are left).
struct DsnDialogs : NctDialogs {
  std::deque<std::string> texts;
  std::vector<std::string> prompts;
  bool mAskText(const char* prompt, std::string* text, int length, const PlacementDesc*) override {
    // Noted before the answer is taken, with the text already in the field and the length limit,
    // giving for example "Enter DSN or SSP of desired spot: xyz (15)".
    prompts.push_back(std::string(prompt) + ": " + *text + " (" + std::to_string(length) + ")");
    if (texts.empty()) return false;
    *text = texts.front();
    texts.pop_front();
    return true;
  }
};

class DsnCommands : public NumberingCommands {
 protected:
  void SetUp() override {
    NumberingCommands::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would go on with a scene that is half built.
    if (HasFatalFailure()) return;
    // Replaces the base fixture's dialogs. From here on the numbering alerts are found in
    // dsn.alerts and no longer in dialogs.alerts.
    numbering_set_dialogs(&dsn);
    // The two plot codes share one handler and differ in the flags: kDsnPlotCounts tells it to add
    // the counts.
    for (FunctionTableEntry row : std::initializer_list<FunctionTableEntry>{
             {DSN_CMD_ASSIGN_GRID, &cmd_assign_dsn_grid, 0, 0, 0},
             {DSN_CMD_PLOT_GRID, &cmd_plot_dsn_grid, 0, 0, 0},
             {DSN_CMD_PLOT_GRID_COUNTS, &cmd_plot_dsn_grid, kDsnPlotCounts, 0, 0},
             {DSN_CMD_FIND_SPOT, &cmd_find_spot, 0, 0, 0},
         })
      table.push_back(row);
    // Registered again because the row count has grown and push_back may have moved the rows to a
    // new address.
    fun_table_register(table.data(), int(table.size()));
  }
  // Mr 10 at y 100 and 100 at y 500 (spots 0 and 4), pI 3 at x 100 and 9
  // at x 900; the spots between take theirs from the calibration. The
  // quantities rise with the spot's index.
  void standards() {
    // Sets the standards directly, without the entry command, so no audit entries or alerts arise.
    // The marks must be set before mrpi_calculate, which fills in the other spots: spot 1 gets Mr
    // 10^1.25, about 17.8, and pI 4.5, spot 2 gets 31.6 and 6.
    GelSpots* gs = master();
    gs->Mr[0] = 10, gs->Mr[4] = 100, gs->pI[0] = 3, gs->pI[4] = 9;
    gs->set[0] |= kMrpiStandards;
    gs->set[4] |= kMrpiStandards;
    for (int i = 0; i < gs->totspots; ++i) gs->bstdpm[i] = float(i + 1);
    mrpi_calculate(gs);
  }
  std::vector<std::string> dsn_texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < master()->totspots; ++i) out.push_back(master()->mGetDsnText(i));
    return out;
  }
  DsnDialogs dsn;
};

TEST_F(DsnCommands, AssigningTheGridRefusesWithoutTwoMrStandardsOrOnABaseAcidGel) {
  struct Refusal {
    const char* name;
    std::function<void(GelSpots*)> setup;
    const char* alert;
  };
  // The setups add to one another on the same master. The last row thus has two Mr standards and
  // gets past the count, leaving the orientation as the reason for the refusal.
  const Refusal refusals[] = {
      {"no standards", [](GelSpots*) {}, "Please enter Mr, pI values first."},
      {"one Mr standard",
       [](GelSpots* gs) {
         gs->Mr[0] = 10, gs->pI[4] = 9;
         gs->set[0] |= kMrpiMrStandard;
         gs->set[4] |= kMrpiPiStandard;
       },
       "At least two Mr values needs to be entered."},
      {"a base-acid gel",
       [](GelSpots* gs) {
         gs->Mr[0] = 10, gs->Mr[4] = 100;
         gs->set[0] |= kMrpiMrStandard;
         gs->set[4] |= kMrpiMrStandard;
         gs->pH_orient = 1;
       },
       "Cannot perform operation.|DSN not implemented yet for base-acid pH gradient gels."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    dsn.alerts.clear();
    r.setup(master());
    EXPECT_EQ(click(DSN_CMD_ASSIGN_GRID, 0, 500, 300), -1);
    EXPECT_EQ(dsn.alerts, std::vector<std::string>{r.alert});
    // A refusal must leave neither a grid nor numbers behind, which is checked after each row.
    EXPECT_FALSE(master()->mHasDsnGrid());
    EXPECT_EQ(master()->mCountDsnSpots(), 0);
  }
}

TEST_F(DsnCommands, AssigningTheGridNumbersTheMastersSpotsInItsCells) {
  standards();
  EXPECT_EQ(click(DSN_CMD_ASSIGN_GRID, 0, 500, 300), 0);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(dsn.alerts.empty()) << dsn.alerts.front();
  EXPECT_EQ(last_message(), "DSN grid set using Mr,pI values provided.");
  EXPECT_TRUE(master()->changed);
  // The reference of each step stays spot 0 (Mr 10 at y 100): Mr 19 lies
  // at 100 + 400 log10 1.9 between it and spot 2 (Mr 31.6 at y 300).
  const float* rows = master()->dsn_grid + kDsnRowHalf;
  EXPECT_NEAR(rows[2], 100 + 400 * std::log10(1.9), 0.05);
  EXPECT_EQ(rows[8], master()->lasy) << "the frame closes the band after the last spot";
  const float* columns = master()->dsn_grid + kDsnColumnHalf;
  EXPECT_NEAR(columns[3], 100 + 400 * 2.0 / 3, 0.01) << "pI 5 between pI 3 at x 100 and 6 at x 500";
  EXPECT_EQ(columns[11], master()->lasx);
  // Spots 0 and 1 share cell CD, spot 1 the stronger.
  EXPECT_EQ(dsn_texts(), (std::vector<std::string>{"CD02", "CD01", "EJ01", "GM01", "JM01"}));

  // A member's window numbers the master too, from its own standards: the
  // member has none.
  EXPECT_EQ(click(DSN_CMD_ASSIGN_GRID, 1, 500, 300), -1);
  EXPECT_EQ(dsn.alerts, std::vector<std::string>{"Please enter Mr, pI values first."});
}

TEST_F(DsnCommands, TheGridOverlayWithAndWithoutCounts) {
  // Without a grid there is nothing to plot, so the command refuses with an alert and the grid has
  // to be assigned first.
  EXPECT_EQ(click(DSN_CMD_PLOT_GRID, 0, 500, 300), -1);
  EXPECT_EQ(dsn.alerts, std::vector<std::string>{"The DSN grid has not been assigned yet."});
  standards();
  ASSERT_EQ(click(DSN_CMD_ASSIGN_GRID, 0, 500, 300), 0);
  wtest::Canvas canvas(1000, 600);
  for (int32_t code : {DSN_CMD_PLOT_GRID, DSN_CMD_PLOT_GRID_COUNTS}) {
    SCOPED_TRACE(code);
    // Drawing the same layer twice with different codes also shows that the second click renews
    // the record's counts word and does not keep the value of the first.
    EXPECT_EQ(click(code, 1, 500, 300), 0) << "a member's window shows the master's grid";
    HandlerEntry* h = windows[1]->mFindDrawHandler(symflags_draw_handler, nullptr);
    ASSERT_NE(h, nullptr);
    auto* record = static_cast<SymbolFlags*>(h->owner);
    EXPECT_EQ(record->active, kDsnGridLayer);
    EXPECT_EQ(record->spots[0], master());
    EXPECT_EQ(record->rest[kDsnGridCountsWord], code == DSN_CMD_PLOT_GRID_COUNTS ? kDsnPlotCounts : 0);
    vgi_clear(canvas.g, TAG_FIXED_BLACK);
    dsn_grid_draw(windows[1], canvas.g, record, canvas.g->drawable_box);
    // The row line of C (y 211.5) and the column line of D (x 366.7).
    EXPECT_GT(ink_on_row(canvas, kDsnGridTag, 211, 600, 1000) + ink_on_row(canvas, kDsnGridTag, 212, 600, 1000), 350);
    EXPECT_GT(ink_on_column(canvas, kDsnGridTag, 366, 100, 500) + ink_on_column(canvas, kDsnGridTag, 367, 100, 500),
              350);
    EXPECT_LT(ink_on_row(canvas, kDsnGridTag, 260, 600, 690), 5) << "between the lines";
  }
  int cells[kDsnBands][kDsnBands];
  dsn_count_cells(master(), cells);
  // Indexes are row then column, and the letters leave out I: C and D are 2 and 3, J is 8 and M is
  // 11. Cell CD holds spots 0 and 1, cell JM holds spot 4.
  EXPECT_EQ(cells[2][3], 2);
  EXPECT_EQ(cells[8][11], 1);
  // Overwrites the whole flag word, so the spot loses its valid state along with its standard
  // marks. The counts are taken from the flags at the time of the call and need no new grid.
  master()->set[4] = GSP_CANCELLED;
  dsn_count_cells(master(), cells);
  EXPECT_EQ(cells[8][11], 0) << "only valid spots count";
}

TEST_F(DsnCommands, FindSpotGoesToASpotByItsSspOrItsDsn) {
  standards();
  ASSERT_EQ(click(DSN_CMD_ASSIGN_GRID, 0, 500, 300), 0);
  // Read while all spots are still valid, since several cases below change the flags of these
  // spots and build their expected texts from the numbers.
  const std::string ssp1 = master()->mGetSspText(1), ssp2 = master()->mGetSspText(2);
  const std::string ssp3 = master()->mGetSspText(3), ssp4 = master()->mGetSspText(4);
  struct Case {
    const char* name;
    int window;
    std::vector<std::string> typed;
    std::deque<bool> answers;
    std::function<void(GelSpots*)> setup;
    int result;
    std::vector<std::string> alerts, questions;
    int marked;  // the spot marked in the window, -1 for none
  };
  const std::string unreadable =
      "Please enter either a valid DSN or SSP.\nFor SSP numbers also enter any leading zeros.";
  const auto none = [](GelSpots*) {};
  // The flags changed by a setup stay for the later rows, so the order matters: spot 4 is removed
  // in one row and made valid again in the last, where the missing match is to be the reason for
  // the refusal. A number that is well formed but found nowhere gives an alert with result 0,
  // whereas a cancelled, removed or invalid spot gives -1.
  const Case cases[] = {
      {"by SSP", 0, {ssp2}, {}, none, 0, {}, {}, 2},
      {"by DSN, either case", 0, {"gm01"}, {}, none, 0, {}, {}, 3},
      {"unreadable, then closed", 0, {"xyz", "IO5"}, {}, none, -1, {unreadable, unreadable}, {}, -1},
      {"blank", 0, {"  "}, {}, none, -1, {}, {}, -1},
      {"found nowhere", 0, {"9999"}, {}, none, 0, {"Spot 9999 not found"}, {}, -1},
      {"a DSN no spot holds", 0, {"CK07"}, {}, none, 0, {"Spot CK07 not found"}, {},
       -1},
      {"cancelled, not restored", 0, {ssp1}, {false}, [](GelSpots* gs) { gs->set[1] = GSP_CANCELLED; }, -1, {},
       {"Spot " + ssp1 + " has been cancelled.  Do you want to restore it?|"}, -1},
      {"cancelled, restored", 0, {ssp1}, {true}, [](GelSpots* gs) { gs->set[1] = GSP_CANCELLED; }, 0, {},
       {"Spot " + ssp1 + " has been cancelled.  Do you want to restore it?|"}, 1},
      {"removed", 0, {ssp4}, {}, [](GelSpots* gs) { gs->set[4] = GSP_NO_DATA; }, -1,
       {"Spot " + ssp4 + " has been removed."}, {}, -1},
      {"not valid", 0, {ssp3}, {}, [](GelSpots* gs) { gs->set[3] = GSP_LOW_QUALITY; }, -1,
       {"Spot " + ssp3 + " is not valid."}, {}, -1},
      {"in the member, through the match list", 1, {"EJ01"}, {}, none, 0, {}, {}, 2},
      {"in the member, unmatched", 1, {"JM01"}, {}, [](GelSpots* gs) { gs->set[4] = GSP_VALID; }, -1,
       {"Spot found in Master but not matched to current gel."}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark stays in a window after a search. Without removing it, a case that expects -1 would
    // still see the spot found by the case before.
    for (Gvrwin* w : windows) dsn_remove_found_mark(w);
    dsn.alerts.clear();
    dsn.questions.clear();
    dsn.prompts.clear();
    dsn.answers = c.answers;
    master()->changed = false;
    c.setup(master());
    // The texts answer the prompts one by one. Two unreadable texts give two alerts, and the third
    // prompt finds the list empty and counts as closed.
    for (const std::string& t : c.typed) dsn.texts.push_back(t);
    EXPECT_EQ(click(DSN_CMD_FIND_SPOT, c.window, 500, 300), c.result);
    dsn.texts.clear();
    EXPECT_EQ(dsn.alerts, c.alerts);
    EXPECT_EQ(dsn.questions, c.questions);
    ASSERT_FALSE(dsn.prompts.empty());
    // The first prompt offers 0001 in every case, since the texts found by earlier searches are
    // not carried over into it.
    EXPECT_EQ(dsn.prompts[0], "Enter DSN or SSP of desired spot: 0001 (15)");
    if (c.typed.size() > 1) {
      EXPECT_EQ(dsn.prompts[1], "Enter DSN or SSP of desired spot: xyz (15)") << "asked again as typed";
    }
    EXPECT_EQ(dsn_found_spot(windows[c.window]), c.marked);
    // With windows 0 and 1, 1 - c.window is the other one; a search marks the spot in the window
    // it was started from.
    EXPECT_EQ(dsn_found_spot(windows[1 - c.window]), -1);
  }
  // Restoring gives the spot back its valid state, as the row answered with Yes has set it to
  // cancelled just before the search.
  EXPECT_EQ(master()->set[1], GSP_VALID) << "restored";
}

TEST_F(DsnCommands, FindSpotBringsASpotOutOfViewIntoTheWindowAtTheSameScale) {
  standards();
  ASSERT_EQ(click(DSN_CMD_ASSIGN_GRID, 0, 500, 300), 0);
  // The window shows a 1000 x 600 image of one unit a pixel, closely at
  // spot 0's corner.
  crd_system image;
  image.size_x = image.size_y = 1;
  image.origin_x = image.origin_y = 0;
  image.width = 1000;
  image.height = 600;
  // The inverse is worked out from the sizes and origin set above, so this call comes after them
  // and before the system is handed to the window.
  crd_update_inverse(&image);
  vgc* g = windows[0]->gc;
  ASSERT_NE(g, nullptr);
  vgi_set_image_system(g, image);
  // At 0.25 gel units a pixel even the 801 pixels of the owner window would span about 200 units
  // around (100, 100), so spot 4 at (900, 500) is well outside. The assertion below makes sure of
  // it before the search.
  ASSERT_EQ(vgi_set_scale_center(g, {0.25f, 0.25f}, {100, 100}, 0), 0);
  ASSERT_FALSE(master()->mIsSpotInView(4, windows[0]));
  dsn.texts.push_back("JM01");
  EXPECT_EQ(click(DSN_CMD_FIND_SPOT, 0, 100, 100), 0);
  EXPECT_TRUE(master()->mIsSpotInView(4, windows[0]));
  // The view has to move without zooming out; showing the whole gel would also bring the spot into
  // view but would change this value.
  EXPECT_NEAR(view_pixel_size(g).x, 0.25, 1e-6) << "the scale stays";
  EXPECT_EQ(dsn_found_spot(windows[0]), 4);
}

TEST_F(DsnCommands, TheProgramsStartUpListMakesTheDsnCommandsReachable) {
  // Looks up each code in the list registered by the real installation, independent of the rows
  // the fixture added to its own table.
  experiment_install_services();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  const std::pair<int32_t, int (*)(CommandRecord*)> wanted[] = {
      {DSN_CMD_ASSIGN_GRID, &cmd_assign_dsn_grid},
      {DSN_CMD_PLOT_GRID, &cmd_plot_dsn_grid},
      {DSN_CMD_PLOT_GRID_COUNTS, &cmd_plot_dsn_grid},
      {DSN_CMD_FIND_SPOT, &cmd_find_spot},
  };
  for (const auto& [code, handler] : wanted) {
    const SkelCommandHandler* found = nullptr;
    for (int i = 0; i < count; ++i)
      if (rows[i].code == code) found = &rows[i];
    ASSERT_NE(found, nullptr) << code;
    EXPECT_EQ(found->handler, handler) << code;
  }
}

}  // namespace
