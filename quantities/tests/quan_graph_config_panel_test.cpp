// The graph configuration panels driven headless: "Configure Graphs..."
// lists the experiment's configurations; Add and Edit run the editor
// modally (Done keeps, Cancel drops what it changed), Delete asks first and
// keeps the active configuration where it was, dragged rows reorder the
// list, Apply makes the chosen one active unless it no longer fits the
// experiment; the editor's modes, tables, name check and validity; and the
// edited configurations saved with the experiment and read back.
#include "quantities/quan_graph_config_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "panels/multi_select_list.h"
#include "panels/panel_table.h"
#include "panels/scroll_bars.h"
#include "panels/text_fields.h"
#include "quantities/quan_config.h"
#include "quantities/quan_config_file.h"
#include "quantities/quan_graph_config_editor.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/tests/quantity_experiment.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

struct ConfigContext : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

// Configurations named a, b, c, ... with the given one active.
void fill(SpotQuanConfigManager& m, uint32_t count, uint32_t active) {
  m.m_configList.clear();
  for (uint32_t i = 0; i < count; ++i) {
    SpotQuanConfig c(SQ_AVERAGE_NONE);
    c.m_name = std::string(1, char('a' + i));
    m.mAddCopy(c);
  }
  m.m_activeCfgNum = active;
  m.m_changed = false;
}

std::string names_of(const SpotQuanConfigManager& m) {
  std::string out;
  for (const auto& c : m.m_configList) out += c->m_name;
  return out;
}

std::string active_name(const SpotQuanConfigManager& m) {
  const SpotQuanConfig* c = m.mGetActive();
  return c ? c->m_name : "-";
}

class GraphConfigPanels : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    textfield_install_hooks();
    scrollbar_install_hooks();
    quan_graph_config_reset();
    ctx_set_workset_services(&context_);
    ctx_set_experiment_services(&context_);
    app_set_commands(&commands_);
    experiment_set_companion_storage(&storage_);
  }
  void TearDown() override {
    if (set_)
      if (SpotQuanConfigManagerPanel* p = SpotQuanConfigManagerPanel::mOpenPanel(set_.get())) delete p;
    quan_graph_config_reset();
    experiment_set_companion_storage(nullptr);
    app_set_commands(nullptr);
    ctx_reset();
    if (set_) set_->m_item = nullptr;
    set_.reset();
    items_.clear();
    qtest::QuantityExperimentTest::TearDown();
  }

  // Four gels; members 1 and 2 in group "control", member 3 in "treated"
  // when grouped.
  MatchSet& experiment(bool grouped) {
    MatchSet& set = make(4, 3);
    for (int m = 1; m <= 4; ++m) {
      items_.push_back(std::make_unique<WsGspFileItem>(nullptr, int16_t(1), "gel " + std::to_string(m), 1, 1, 1));
      set.mFindMember(m)->m_gspItem = items_.back().get();
    }
    set.m_item = &item_;
    set.m_dataDirectory = files_.root();
    if (grouped) {
      std::strcpy(set.mAddGroup()->m_name, "control");
      std::strcpy(set.mAddGroup()->m_name, "treated");
      set.mSetMemberReplGroup(1, 1);
      set.mSetMemberReplGroup(2, 1);
      set.mSetMemberReplGroup(3, 2);
    }
    context_.set = &set;
    return set;
  }

  SpotQuanConfigManagerPanel* open() {
    CommandRecord record{};
    record.code = kConfigureGraphsCommand;
    EXPECT_EQ(cmd_configure_graphs(&record), 0);
    return SpotQuanConfigManagerPanel::mOpenPanel(set_.get());
  }
  // A click on a control of a modeless panel.
  static void click(CPanel* p, int32_t ident) { ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }
  // A click on a list row (the row's element), as the list hears it.
  static void click_row(SpotQuanConfigManagerPanel* p, int row) {
    const MultiSelectRow* r = p->mList()->mRow(row);
    ASSERT_NE(r, nullptr);
    ptest::deliver(p->mGetRecord(), CE_ACTION, r->ident);
  }
  // A drag event on a list row at a panel point, as the list hears it.
  static void drag(SpotQuanConfigManagerPanel* p, int32_t ident, int32_t extra, int x = 0, int y = 0) {
    PanelEvent e{};
    e.x = x;
    e.y = y;
    e.button = 1;
    panel_push_event(p->mGetRecord(), CE_DRAG, &e, PEL_LIST_ITEM, ident, extra);
    panel_sync_dispatch(p->mGetRecord());
  }
  static std::vector<std::string> rows(const SpotQuanConfigManagerPanel* p) {
    std::vector<std::string> out;
    for (int r = 0; r < p->mList()->mRowCount(); ++r) out.push_back(p->mList()->mGetRowText(r));
    return out;
  }
  static void type(CPanel* p, int32_t ident, const char* text) {
    shell_input_show(p, ident, text);
    ControlEvent event{};
    event.kind = CE_TEXT_COMMIT;
    event.ident = ident;
    PlacementDesc placement;
    placement.mClear();
    p->mOnTextEvent(event, placement);
  }

  // Once the manager's editor runs: the step, then a click on its Done or
  // Cancel (what the step's answer names; 0 clicks nothing).
  static void when_editing(SpotQuanConfigManagerPanel* p, std::function<int32_t(SpotQuanConfigPanel&)> step) {
    // The run has begun once it pushes its cursor.
    const int depth = gfx_cursor_depth();
    atest::when([p, depth] { return p->mRunningEditor() && gfx_cursor_depth() > depth; },
                [p, step] {
                  SpotQuanConfigPanel* editor = p->mRunningEditor();
                  const int32_t button = step(*editor);
                  if (button) plat::headless::click(atest::middle_in(editor->mGetRecord(), button));
                });
  }

  // A pointer click on a control of a panel that runs modally.
  static void press(CPanel& p, int32_t ident) { plat::headless::click(atest::middle_in(p.mGetRecord(), ident)); }

  TempDir files_{"gsqc-panels"};
  qtest::ExperimentFileItem item_{files_.root()};
  std::vector<std::unique_ptr<WsGspFileItem>> items_;
  ConfigContext context_;
  wtest::FakeCommands commands_;
  ptest::ClaimsScope claims_;
  SampleCompanionStorage storage_{&experiment_companion_storage()};
};

// The active index keeps naming its configuration whichever one goes.
TEST_F(GraphConfigPanels, DeletingKeepsTheActiveConfiguration) {
  struct Case {
    uint32_t count, active, deleted;
    const char* left;
    const char* active_after;
    uint32_t index_after;
    bool changed;
  };
  const Case cases[] = {
      {3, 2, 0, "bc", "c", 1, true},   // an earlier one goes: one lower
      {3, 2, 1, "ac", "c", 1, true},
      {3, 0, 2, "ab", "a", 0, true},   // a later one goes: unchanged
      {3, 1, 2, "ab", "b", 1, true},
      {3, 1, 1, "ac", "a", 0, true},   // the active one goes: the first
      {3, 2, 2, "ab", "a", 0, true},
      {1, 0, 0, "", "-", 0, true},     // the last one goes
      {3, 1, 3, "abc", "b", 1, false}, // outside the list: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " active " + std::to_string(c.active) + " deleted " +
                 std::to_string(c.deleted));
    SpotQuanConfigManager m(nullptr);
    fill(m, c.count, c.active);
    quan_config_delete_at(m, c.deleted);
    EXPECT_EQ(names_of(m), c.left);
    EXPECT_EQ(m.m_activeCfgNum, c.index_after);
    EXPECT_EQ(active_name(m), c.active_after);
    EXPECT_EQ(m.mChanged(), c.changed);
  }
}

TEST_F(GraphConfigPanels, MovingCarriesTheActiveConfiguration) {
  struct Case {
    uint32_t from, to, active;
    const char* order;
    uint32_t index_after;
  };
  const Case cases[] = {
      {0, 3, 0, "bcda", 3},  // the active one moves
      {3, 0, 3, "dabc", 0},
      {0, 2, 1, "bcad", 0},  // one moves past it
      {3, 1, 2, "adbc", 3},  // one moves in front of it
      {1, 2, 3, "acbd", 3},  // neither side: unchanged
      {1, 1, 1, "abcd", 1},  // no move
      {1, 4, 1, "abcd", 1},  // outside the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    SpotQuanConfigManager m(nullptr);
    fill(m, 4, c.active);
    const std::string active = active_name(m);
    quan_config_move(m, c.from, c.to);
    EXPECT_EQ(names_of(m), c.order);
    EXPECT_EQ(m.m_activeCfgNum, c.index_after);
    EXPECT_EQ(active_name(m), active);
  }
}

TEST_F(GraphConfigPanels, TheCommandListsTheConfigurationsOnce) {
  CommandRecord record{};
  record.code = kConfigureGraphsCommand;
  EXPECT_EQ(cmd_configure_graphs(&record), -1);  // no experiment

  MatchSet& set = experiment(true);
  SpotQuanConfigManagerPanel* p = open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(rows(p), (std::vector<std::string>{"All Gels", "All Replicate Groups"}));
  EXPECT_EQ(p->mSelected(), 0);
  EXPECT_TRUE(p->mList()->mIsSelected(0));
  EXPECT_TRUE(p->mIsEnabled(SQCM_EDIT));
  EXPECT_EQ(open(), p);  // raised, not made again
  EXPECT_EQ(p->mAttachedItem(), set.m_item);

  // Without a selected row there is nothing to edit, delete or apply.
  p->mList()->mClearSelection();
  p->mUpdateControls();
  for (int32_t ident : {SQCM_EDIT, SQCM_DELETE, SQCM_APPLY}) EXPECT_FALSE(p->mIsEnabled(ident)) << ident;
  click_row(p, 1);
  EXPECT_EQ(p->mSelected(), 1);
  for (int32_t ident : {SQCM_EDIT, SQCM_DELETE, SQCM_APPLY}) EXPECT_TRUE(p->mIsEnabled(ident)) << ident;
}

TEST_F(GraphConfigPanels, DoneKeepsAndCancelDropsWhatTheEditorChanged) {
  MatchSet& set = experiment(true);
  SpotQuanConfigManagerPanel* p = open();
  ASSERT_NE(p, nullptr);
  SpotQuanConfigManager* m = p->mManager();
  const std::string before = quan_config_dump(*m);

  // Add, then Cancel: nothing is added.
  when_editing(p, [](SpotQuanConfigPanel& e) {
    type(&e, SQCP_NAME, "Dropped");
    return int32_t(SQCP_CANCEL);
  });
  click(p, SQCM_ADD);
  EXPECT_EQ(quan_config_dump(*m), before);
  EXPECT_FALSE(m->mChanged());

  // Add, then Done: a new per-gel configuration coloured by groups (the
  // experiment has groups), selected.
  when_editing(p, [](SpotQuanConfigPanel& e) {
    EXPECT_EQ(e.mWorkingConfig().m_name, kSqcpNewName);
    EXPECT_EQ(e.mWorkingConfig().m_colorize, 1);
    type(&e, SQCP_NAME, "Control gels");
    type(&e, SQCP_DESC, "the controls");
    return int32_t(SQCP_DONE);
  });
  click(p, SQCM_ADD);
  ASSERT_EQ(m->mCount(), 3u);
  EXPECT_EQ(m->mGetAt(2)->m_name, "Control gels");
  EXPECT_EQ(m->mGetAt(2)->m_desc, "the controls");
  EXPECT_EQ(m->mGetAt(2)->m_avgMode, SQ_AVERAGE_NONE);
  EXPECT_EQ(p->mSelected(), 2);
  EXPECT_EQ(rows(p).back(), "Control gels");
  EXPECT_TRUE(m->mChanged());
  EXPECT_EQ(m->m_activeCfgNum, 0u);  // adding makes nothing active

  // Edit, then Cancel: the configuration is as it was.
  m->m_changed = false;
  const std::string added = quan_config_dump(*m);
  when_editing(p, [](SpotQuanConfigPanel& e) {
    EXPECT_EQ(e.mWorkingConfig().m_name, "Control gels");
    type(&e, SQCP_NAME, "Renamed");
    press(e, SQCP_AVERAGE);
    return int32_t(SQCP_CANCEL);
  });
  click(p, SQCM_EDIT);
  EXPECT_EQ(quan_config_dump(*m), added);
  EXPECT_FALSE(m->mChanged());

  // Edit, then Done: averaged over the groups, only "treated" shown.
  when_editing(p, [](SpotQuanConfigPanel& e) {
    type(&e, SQCP_NAME, "Treated");
    press(e, SQCP_AVERAGE);
    SpotQuanConfigPanel* editor = &e;
    atest::when([editor] { return editor->mWorkingConfig().m_avgMode == SQ_AVERAGE_OPERANDS; },
                [editor] {
                  CPanelTable* t = editor->mTable();
                  ASSERT_NE(t, nullptr);
                  EXPECT_EQ(t->mRowCount(), 2);
                  EXPECT_STREQ(t->mGetCellText(TABLE_HEADER_ROW, SQCP_COL_NAME), "Replicate group name");
                  EXPECT_STREQ(t->mGetCellText(0, SQCP_COL_NAME), "control");
                  EXPECT_TRUE(t->mIsCellChecked(0, SQCP_COL_SHOW));
                  // The "control" row's Show box is cleared by a click.
                  press(*editor, t->mCellElement(0, SQCP_COL_SHOW)->ident);
                  atest::when([editor] { return editor->mWorkingConfig().m_displayMode == SQC_DISPLAY_SELECTED; },
                              [editor] { press(*editor, SQCP_DONE); });
                });
    return int32_t(0);
  });
  click(p, SQCM_EDIT);
  const SpotQuanConfig* edited = m->mGetAt(2);
  EXPECT_EQ(edited->m_name, "Treated");
  EXPECT_EQ(edited->m_avgMode, SQ_AVERAGE_OPERANDS);
  EXPECT_EQ(edited->m_displayMode, SQC_DISPLAY_SELECTED);
  ASSERT_EQ(edited->mGetOperandCount(), 1u);
  EXPECT_EQ(edited->mGetOperand(0)->m_kind, SpotQuanTypes::SQ_OPERAND_REPLICATES);
  EXPECT_EQ(edited->mGetOperand(0)->m_id, spot_quan_replicate_group_id(2));
  EXPECT_EQ(edited->mGetOperand(0)->mGetName(), "treated");
  EXPECT_TRUE(m->mChanged());
  EXPECT_EQ(rows(p).back(), "Treated");
  (void)set;
}

TEST_F(GraphConfigPanels, DeleteAsksAndReorderKeepsTheActiveOne) {
  experiment(true);
  SpotQuanConfigManagerPanel* p = open();
  ASSERT_NE(p, nullptr);
  SpotQuanConfigManager* m = p->mManager();
  SpotQuanConfig extra(SQ_AVERAGE_NONE);
  extra.m_name = "Third";
  m->mAddCopy(extra);
  m->m_activeCfgNum = 2;
  m->m_changed = false;
  p->mSetSelected(0);
  click_row(p, 0);

  // No: nothing goes.
  alert_answers::answer_next(alert_answers::NO);
  click(p, SQCM_DELETE);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Confirm delete configuration?\nAll Gels"});
  EXPECT_EQ(m->mCount(), 3u);
  EXPECT_FALSE(m->mChanged());

  // Yes: the first goes, the selection is the first row again and the
  // active one is still "Third".
  alert_answers::answer_next(alert_answers::YES);
  click(p, SQCM_DELETE);
  EXPECT_EQ(rows(p), (std::vector<std::string>{"All Replicate Groups", "Third"}));
  EXPECT_EQ(p->mSelected(), 0);
  EXPECT_EQ(active_name(*m), "Third");
  EXPECT_TRUE(m->mChanged());

  // The first row dragged below the second: the list's order becomes the
  // manager's.
  const int32_t dragged = p->mList()->mRow(0)->ident;
  pel* below = pnl_find(p->mGetRecord(), p->mList()->mRow(1)->ident);
  ASSERT_NE(below, nullptr);
  drag(p, dragged, CE_DRAG_PRESS);
  drag(p, dragged, CE_DRAG_MOVE, below->rect.first.x + 2, below->rect.first.y - 2);
  drag(p, dragged, CE_DRAG_RELEASE, below->rect.first.x + 2, below->rect.first.y - 2);
  EXPECT_EQ(names_of(*m), "ThirdAll Replicate Groups");
  EXPECT_EQ(rows(p), (std::vector<std::string>{"Third", "All Replicate Groups"}));
  EXPECT_EQ(active_name(*m), "Third");
  EXPECT_EQ(m->m_activeCfgNum, 0u);
  EXPECT_EQ(p->mSelected(), 1);  // the dragged row stays selected

  // A double click on a row edits it.
  when_editing(p, [](SpotQuanConfigPanel& e) {
    EXPECT_EQ(e.mWorkingConfig().m_name, "Third");
    return int32_t(SQCP_CANCEL);
  });
  ptest::deliver(p->mGetRecord(), CE_DOUBLE_CLICK, p->mList()->mRow(0)->ident);
  EXPECT_EQ(p->mSelected(), 0);
}

TEST_F(GraphConfigPanels, ApplyActivatesOnlyWhatStillFits) {
  MatchSet& set = experiment(false);
  auto companion = std::make_unique<ExperimentSamples>();
  SampleDatabase& db = companion->mDatabase();
  SampleAttribute* tissue = db.mCreateAttribute("Tissue");
  AnalysisSample* s = db.mCreateSample("S1");
  s->mSetAttributeValueText("Tissue", "liver");
  s->mAddAttributeId(tissue->m_ID);
  set.mSetSampleDatabase(std::move(companion));
  SpotQuanConfigManagerPanel* p = open();
  ASSERT_NE(p, nullptr);
  SpotQuanConfigManager* m = p->mManager();
  ASSERT_EQ(rows(p), (std::vector<std::string>{"All Gels", "All Classes"}));
  SpotQuanConfig groups(SQ_AVERAGE_OPERANDS);
  groups.m_name = "Groups";
  groups.m_avgBase = SQC_AVG_BASE_GROUPS;
  m->mAddCopy(groups);
  SpotQuanConfig nothing(SQ_AVERAGE_OPERANDS);
  nothing.m_name = "No base";
  nothing.m_avgBase = 0;
  m->mAddCopy(nothing);

  PlacementDesc placement;
  placement.mClear();
  // Averaged over groups the experiment does not have, or over nothing:
  // refused, the panel stays.
  for (int index : {2, 3}) {
    p->mSetSelected(index);
    alert_answers::answer_next(0);
    EXPECT_FALSE(p->mApply(&placement)) << index;
  }
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>(2, kSqcmInvalidSelection));
  EXPECT_EQ(m->m_activeCfgNum, 0u);
  // An index past the list does nothing.
  p->mSetSelected(9);
  EXPECT_FALSE(p->mApply(&placement));

  // The classes are there: "All Classes" becomes active and the panel goes.
  m->m_changed = false;
  click_row(p, 1);
  click(p, SQCM_APPLY);
  EXPECT_EQ(m->m_activeCfgNum, 1u);
  EXPECT_TRUE(m->mChanged());
  EXPECT_EQ(SpotQuanConfigManagerPanel::mOpenPanel(&set), nullptr);

  // The database lost its last class: refused.
  set.mSetSampleDatabase(std::make_unique<ExperimentSamples>());
  p = open();
  ASSERT_NE(p, nullptr);
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  click_row(p, 1);
  click(p, SQCM_APPLY);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kSqcmInvalidSelection});
  EXPECT_EQ(SpotQuanConfigManagerPanel::mOpenPanel(&set), p);
}

// The editor on its own, opened modelessly so that events reach it one by
// one.
class GraphConfigEditor : public GraphConfigPanels {
 protected:
  void TearDown() override {
    editor_.reset();
    GraphConfigPanels::TearDown();
  }
  SpotQuanConfigPanel& editor(bool editing, const SpotQuanConfig* loaded = nullptr) {
    editor_ = std::make_unique<SpotQuanConfigPanel>(set_.get(), quan_config_manager(*set_), editing);
    PlacementDesc placement;
    placement.mClear();
    if (loaded) editor_->mLoadConfig(*loaded, &placement);
    editor_->mShow(PNL_OPEN_MODELESS);
    return *editor_;
  }
  std::unique_ptr<SpotQuanConfigPanel> editor_;
};

TEST_F(GraphConfigEditor, AnExperimentWithoutGroupsOrClassesOffersOnlyGels) {
  experiment(false);
  SpotQuanConfigPanel& e = editor(false);
  EXPECT_FALSE(e.mIsEnabled(SQCP_AVERAGE));
  EXPECT_FALSE(e.mIsEnabled(SQCP_BASE));
  EXPECT_FALSE(e.mIsEnabled(SQCP_BASE_PICK));
  EXPECT_STREQ(e.mBaseText(), kSqcpNoBase);
  EXPECT_TRUE(e.mIsChecked(SQCP_INDIVIDUAL));
  EXPECT_EQ(e.mWorkingConfig().m_colorize, 0);
  EXPECT_FALSE(e.mIsEnabled(SQCP_GEL_FIRST + SQCC_ENABLE));
  // The table lists every gel by its gel spots item, without colours.
  ASSERT_NE(e.mTable(), nullptr);
  EXPECT_EQ(e.mTable()->mRowCount(), 4);
  EXPECT_EQ(e.mTable()->mColumnCount(), 2);
  EXPECT_STREQ(e.mTable()->mGetCellText(3, SQCP_COL_GEL), "gel 4");
  EXPECT_STREQ(e.mTable()->mGetCellText(TABLE_HEADER_ROW, SQCP_COL_GEL), "Gel name");
}

TEST_F(GraphConfigEditor, GelColoursFollowTheGroups) {
  experiment(true);
  SpotQuanConfigPanel& e = editor(false);
  EXPECT_TRUE(e.mIsEnabled(SQCP_AVERAGE));
  EXPECT_STREQ(e.mBaseText(), kSqcpGroups);
  EXPECT_FALSE(e.mIsEnabled(SQCP_BASE_PICK));  // groups but no classes
  CPanelTable* t = e.mTable();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->mColumnCount(), 3);
  EXPECT_STREQ(t->mGetCellText(TABLE_HEADER_ROW, SQCP_COL_GROUP), "Replicate group");
  // Gels 1 and 2 in "control", 3 in "treated", 4 uncoloured and unnamed.
  const char* groups[] = {"control", "control", "treated", ""};
  for (int r = 0; r < 4; ++r) {
    EXPECT_STREQ(t->mGetCellText(r, SQCP_COL_GROUP), groups[r]) << r;
    EXPECT_EQ(int(t->mGetCellData(r, SQCP_COL_COLOR)),
              r < 3 ? spot_quan_series_color(r < 2 ? 1 : 2) : kSqDefaultColorTag)
        << r;
  }
  // Colouring off: two columns.
  e.mSetChecked(SQCP_GEL_FIRST + SQCC_ENABLE, false);
  click(&e, SQCP_GEL_FIRST + SQCC_ENABLE);
  EXPECT_EQ(e.mWorkingConfig().m_colorize, 0);
  ASSERT_NE(e.mTable(), nullptr);
  EXPECT_EQ(e.mTable()->mColumnCount(), 2);
  // By attribute without an attribute chosen counts as uncoloured.
  e.mSetChecked(SQCP_GEL_FIRST + SQCC_ENABLE, true);
  click(&e, SQCP_GEL_FIRST + SQCC_ENABLE);
  click(&e, SQCP_GEL_FIRST + SQCC_BY_ATTRIBUTE);
  EXPECT_EQ(e.mWorkingConfig().m_colorBase, SQC_COLOR_BY_ATTRIBUTE);
  EXPECT_EQ(e.mTable()->mColumnCount(), 2);
  // No sample attributes to choose from.
  alert_answers::answer_next(0);
  click(&e, SQCP_GEL_FIRST + SQCC_ATTRIBUTE_PICK);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kSqcpNoAttributes});
  EXPECT_EQ(e.mWorkingConfig().m_colorAttributeId, 0u);
}

TEST_F(GraphConfigEditor, NamesMustBeUniqueAndSomethingShown) {
  experiment(true);
  SpotQuanConfigManager* m = quan_config_manager(*set_);
  PlacementDesc placement;
  placement.mClear();
  {
    // A new configuration with the name of an existing one (exactly).
    SpotQuanConfigPanel& e = editor(false);
    type(&e, SQCP_NAME, "All Gels");
    alert_answers::answer_next(0);
    EXPECT_FALSE(e.mAccept(&placement));
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Name Problem\nThe name must be unique"});
    type(&e, SQCP_NAME, "all gels");
    EXPECT_TRUE(e.mAccept(&placement));
  }
  {
    // An edited one keeps its own name; it may not take another's.
    alert_answers::shown().clear();
    SpotQuanConfigPanel& e = editor(true, m->mGetAt(1));
    EXPECT_TRUE(e.mAccept(&placement));
    type(&e, SQCP_NAME, "All Gels");
    alert_answers::answer_next(0);
    EXPECT_FALSE(e.mAccept(&placement));
    EXPECT_EQ(alert_answers::shown().size(), 1u);
  }
  {
    // Averaged, "Specified" and nothing checked: refused.
    alert_answers::shown().clear();
    SpotQuanConfigPanel& e = editor(false);
    type(&e, SQCP_NAME, "Some groups");
    click(&e, SQCP_AVERAGE);
    click(&e, SQCP_GROUP_FIRST + SQCC_SPECIFIED);
    EXPECT_FALSE(e.mAllRowsShown());
    EXPECT_EQ(e.mWorkingConfig().m_displayMode, SQC_DISPLAY_SELECTED);
    alert_answers::answer_next(0);
    EXPECT_FALSE(e.mAccept(&placement));
    EXPECT_EQ(alert_answers::shown(),
              std::vector<std::string>{std::string(kSqcInvalidConfig) + "\n" + kSqcNothingSelected});
    // "All" checks every row again.
    click(&e, SQCP_GROUP_FIRST + SQCC_ALL);
    EXPECT_TRUE(e.mAllRowsShown());
    EXPECT_EQ(e.mWorkingConfig().m_displayMode, SQC_DISPLAY_ALL);
    EXPECT_TRUE(e.mAccept(&placement));
    EXPECT_EQ(e.mWorkingConfig().mGetOperandCount(), 2u);
  }
}

TEST_F(GraphConfigEditor, AConfigurationThatNoLongerFitsIsReset) {
  experiment(false);
  SpotQuanConfig groups(SQ_AVERAGE_OPERANDS);
  groups.m_name = "Groups";
  groups.m_avgBase = SQC_AVG_BASE_GROUPS;
  groups.m_colorize = 1;
  alert_answers::answer_next(0);
  SpotQuanConfigPanel& e = editor(true, &groups);
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{std::string(kSqcInvalidConfig) + "\n" + kSqcpResetDefaults});
  EXPECT_EQ(e.mWorkingConfig().m_avgMode, SQ_AVERAGE_NONE);
  EXPECT_EQ(e.mWorkingConfig().m_colorize, 0);
  EXPECT_TRUE(e.mIsChecked(SQCP_INDIVIDUAL));
}

TEST_F(GraphConfigEditor, ChosenGroupsAreCheckedWhenEditingBegins) {
  experiment(true);
  SpotQuanConfig treated(SQ_AVERAGE_OPERANDS);
  treated.m_name = "Treated";
  treated.m_displayMode = SQC_DISPLAY_SELECTED;
  QuanConfigOperand o(SpotQuanTypes::SQ_OPERAND_REPLICATES, spot_quan_replicate_group_id(2));
  o.mSetName("treated");
  treated.mAddOperand(o);
  SpotQuanConfigPanel& e = editor(true, &treated);
  ASSERT_NE(e.mTable(), nullptr);
  EXPECT_FALSE(e.mTable()->mIsCellChecked(0, SQCP_COL_SHOW));
  EXPECT_TRUE(e.mTable()->mIsCellChecked(1, SQCP_COL_SHOW));
  EXPECT_TRUE(e.mIsChecked(SQCP_GROUP_FIRST + SQCC_SPECIFIED));
  // Checking the other row as well means all of them.
  e.mTable()->mSetCellChecked(0, SQCP_COL_SHOW, true);
  ptest::deliver(e.mGetRecord(), CE_ACTION, e.mTable()->mCellElement(0, SQCP_COL_SHOW)->ident);
  EXPECT_EQ(e.mWorkingConfig().m_displayMode, SQC_DISPLAY_ALL);
  EXPECT_TRUE(e.mIsChecked(SQCP_GROUP_FIRST + SQCC_ALL));
}

// What the panels changed goes out with the experiment and comes back.
TEST_F(GraphConfigPanels, EditedConfigurationsAreSavedWithTheExperiment) {
  MatchSet& set = experiment(true);
  SpotQuanConfigManagerPanel* p = open();
  ASSERT_NE(p, nullptr);
  when_editing(p, [](SpotQuanConfigPanel& e) {
    type(&e, SQCP_NAME, "Both groups");
    press(e, SQCP_AVERAGE);
    return int32_t(SQCP_DONE);
  });
  click(p, SQCM_ADD);
  alert_answers::answer_next(alert_answers::YES);
  click_row(p, 0);
  click(p, SQCM_DELETE);
  click_row(p, 1);
  click(p, SQCM_APPLY);
  SpotQuanConfigManager* m = quan_config_manager_of(set);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(names_of(*m), "All Replicate GroupsBoth groups");
  EXPECT_EQ(m->mGetAt(1)->m_avgMode, SQ_AVERAGE_OPERANDS);
  EXPECT_EQ(m->mGetAt(1)->mGetOperandCount(), 2u);
  EXPECT_EQ(m->m_activeCfgNum, 1u);
  const std::string edited = quan_config_dump(*m);

  set.mSaveSubDocuments(false);
  EXPECT_FALSE(quan_configs_changed(set));
  EXPECT_EQ(experiment_companion_storage().mLoadQuanConfigs(set), 0);
  ASSERT_NE(quan_config_manager_of(set), nullptr);
  EXPECT_EQ(quan_config_dump(*quan_config_manager_of(set)), edited);
  EXPECT_EQ(quan_active_config(set)->m_name, "Both groups");
}

}  // namespace
