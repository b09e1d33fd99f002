// Experiments for the tests of the analysis set dialog and its editors:
// written as the program writes them and opened through their item (so the
// experiment has its item, its master spots item and ready members), each
// with its analysis set manager, on the headless screen with the toolkit's
// alerts, the large memory manager and the quantitative editor registered.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/editors/analysis_set_quant_component.h"
#include "analysis/editors/analysis_template_panel.h"
#include "analysis/operand_sets.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "panels/alert_panel.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "quantities/spot_quantity_operand.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "testing/quantity_experiments.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "panels/panel_item_claims.h"
#include "workset/items/workset_state.h"
#include "workset/workset_install.h"
#include "workset/items/wsitem.h"

class SetEditorTest : public WindowTest {
 protected:
  static constexpr std::size_t kPool = 268435456;

  void SetUp() override {
    WindowTest::SetUp();
    alert_install_hooks();
    slider_gauge_install_hooks();
    textfield_install_hooks();
    alert_answers::shown().clear();
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    ws_reset_state();
    gsp_install_item_hooks();
    mset_install_item_hooks();
    // Panels that watch an item hear of its closing as in the program.
    ws_register_panel_claims();
    aset_reset_editor_registry();
    aset_register_editor(ASET_QUANTITATIVE, &aset_make_quant_editor);
    setUp_ = true;
  }

  void TearDown() override {
    if (setUp_) {
      delete AnalysisTemplatePanel::mRunning();
      for (Wsitem* item : items_) ws_delete_item(item);
      items_.clear();
      ws_reset_state();
      aset_reset_editor_registry();
      panel_set_item_claims(nullptr);
      if (qvm_is_setup()) qvm_shutdown();
    }
    WindowTest::TearDown();
  }

  // The experiment of the members' quantities, open with its gels and its
  // set manager.
  MatchSet* open(const std::string& name, const std::vector<gvtest::MemberQuantities>& members) {
    written_ = gvtest::writeQuantityExperiment(dir_.path(name), name, members);
    std::string dir, file;
    path_split_std(written_.path, dir, file);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, dir.c_str(), file.c_str(), MSET_OPEN_QUIET);
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    item->mAttachToRoot(false);
    item->mLoadData();
    items_.push_back(item);
    MatchSet* set = item->mGetMatchSet();
    set->m_analysisSets = std::make_unique<AnalysisSetManager>(set);
    return set;
  }

  // Log-normal quantities of n spots in each of the gels.
  static std::vector<gvtest::MemberQuantities> lognormal_gels(int gels, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> z(0, 1);
    std::vector<gvtest::MemberQuantities> out(static_cast<std::size_t>(gels));
    for (int i = 0; i < n; ++i) {
      const double q = 1e5 * std::exp(z(rng));
      for (auto& gel : out) gel.values.push_back(float(q * std::exp(0.6 * z(rng))));
    }
    return out;
  }

  static AnalysisSetManager& manager(MatchSet* set) { return *aset_manager_of(set); }

  // Member gel `member` (1..n) as a gel operand in the manager's heap.
  static void set_gel_operand(MatchSet* set, AnalysisSetOperand& operand, int member) {
    GelSpots* gs = set->mGetMemberGelSpots(member);
    Wsitem* item = set->mGetMemberGspItem(member);
    ASSERT_NE(gs, nullptr);
    AnalysisSetOperand made(manager(set).mGetHeap(), SpotQuanTypes::SQ_OPERAND_GELS, gs->m_gspId);
    made.mSetName(item ? item->mName() : std::string("gel"));
    operand = made;
  }

  // Replicate group `group` as an operand of that name in the manager's heap.
  static void set_group_operand(MatchSet* set, AnalysisSetOperand& operand, int group, const std::string& name) {
    AnalysisSetOperand made(manager(set).mGetHeap(), SpotQuanTypes::SQ_OPERAND_REPLICATES,
                            spot_quan_replicate_group_id(group));
    made.mSetName(name);
    operand = made;
  }

  // A stored quantitative set over members a and b.
  static QuantitativeAnalysisSet& add_quant_set(MatchSet* set, const std::string& name, int a, int b) {
    QuantitativeAnalysisSet& q = *manager(set).mCreateQuantitativeSet();
    q.mSetName(name);
    set_gel_operand(set, q.m_operandA, a);
    set_gel_operand(set, q.m_operandB, b);
    q.m_method = QuantitativeAnalysisSet::QUANT_ABOVE;
    q.m_upperFactor = 2.0f;
    q.m_loading = false;
    q.mEvaluate();
    return q;
  }

  // The set dialog shown for a new set of the kind, or for editing a set.
  static AnalysisTemplatePanel* show_new_set(MatchSet* experiment, int32_t kind) {
    return shown(new AnalysisTemplatePanel(nullptr, experiment, kind));
  }
  static AnalysisTemplatePanel* show_edited_set(AnalysisSet* set) {
    return shown(new AnalysisTemplatePanel(nullptr, set));
  }
  static AnalysisTemplatePanel* shown(AnalysisTemplatePanel* p) {
    p->mShow(PNL_OPEN_MODELESS);
    settle();
    return p;
  }

  static int deliver(AnalysisTemplatePanel* p, int32_t kind, int32_t ident) {
    return ptest::deliver(p->mGetRecord(), kind, ident);
  }

  TempDir scratch_{"aseteditor_vm"};
  TempDir dir_{"aseteditor"};
  gvtest::QuantityExperiment written_;
  std::vector<Wsitem*> items_;
  bool setUp_ = false;
};
