// The normalisation tool as a user opens it: command 6001 on an experiment
// of (by default) three members of 40 spots, member m holding m times the reference's
// quantities, attached to an experiment item that keeps its audit entries;
// the tool's alerts are recorded.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "panels/panel_table.h"
#include "panels/scroll_bars.h"
#include "panels/text_fields.h"
#include "quantities/normalization_panel.h"
#include "quantities/tests/quantity_experiment.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "testing/panel_run.h"
#include "testing/window_service_fakes.h"
#include "window/services/command_services.h"

namespace qtest {

struct NormalizationContext : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

class NormalizationToolTest : public QuantityExperimentTest {
 protected:
  void SetUp() override {
    QuantityExperimentTest::SetUp();
    // The tool's inputs and the table's cells edit their buffers, and the
    // table scrolls, as in the program.
    textfield_install_hooks();
    scrollbar_install_hooks();
    normalization_panel_reset();
    ctx_set_workset_services(&context_);
    ctx_set_experiment_services(&context_);
    app_set_commands(&commands_);
  }
  void TearDown() override {
    if (NormalizationPanel* p = NormalizationPanel::mOpenPanel()) delete p;
    normalization_panel_reset();
    app_set_commands(nullptr);
    ctx_reset();
    if (set_) set_->m_item = nullptr;
    // The members refer to their items; the experiment goes first.
    set_.reset();
    items_.clear();
    QuantityExperimentTest::TearDown();
  }

  MatchSet& experiment(int members = 3) {
    MatchSet& set = make(members, 40);
    for (int m = 1; m <= members; ++m)
      for (int i = 0; i < 40; ++i) spots(m)->bstdpm[spot_of(m, i)] = float(m * (10 + i));
    for (int m = 1; m <= members; ++m) {
      items_.push_back(std::make_unique<WsGspFileItem>(nullptr, int16_t(1), "gel " + std::to_string(m), 1, 1, 1));
      set.mFindMember(m)->m_gspItem = items_.back().get();
    }
    set.m_item = &item_;
    context_.set = &set;
    return set;
  }
  NormalizationPanel* open() {
    CommandRecord record{};
    record.code = kNormCommand;
    EXPECT_EQ(cmd_normalize(&record), 0);
    return NormalizationPanel::mOpenPanel();
  }
  // A click on a control; whether the tool is still open afterwards.
  static bool click(CPanel* p, int32_t ident) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, ident);
    return NormalizationPanel::mOpenPanel() == p;
  }
  static void type(CPanel* p, int32_t ident, const char* text) {
    shell_input_show(p, ident, text);
    ptest::deliver(p->mGetRecord(), CE_TEXT_COMMIT, ident);
  }
  // A specified value typed into member m's cell of the table.
  static void type_value(NormalizationPanel* p, int member, const char* text) {
    CPanelTable* t = p->mTable();
    ASSERT_TRUE(t && t->mIsBuilt());
    pel* cell = t->mCellElement(member - 1, kNormFirstValueColumn);
    ASSERT_NE(cell, nullptr);
    t->mSetCellText(member - 1, kNormFirstValueColumn, text);
    ptest::deliver(p->mGetRecord(), CE_TEXT_COMMIT, cell->ident);
  }
  static int32_t value_ident(NormalizationPanel* p, int member) {
    pel* cell = p->mTable() ? p->mTable()->mCellElement(member - 1, kNormFirstValueColumn) : nullptr;
    return cell ? cell->ident : -1;
  }
  static const char* value_text(NormalizationPanel* p, int member) {
    const char* text = p->mTable() ? p->mTable()->mGetCellText(member - 1, kNormFirstValueColumn) : nullptr;
    return text ? text : "";
  }

  AuditedItem item_;
  std::vector<std::unique_ptr<WsGspFileItem>> items_;
  NormalizationContext context_;
  wtest::FakeCommands commands_;
};

}  // namespace qtest
