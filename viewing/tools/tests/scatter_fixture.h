// Experiments of the scatter plot tests, written as the program writes them
// and opened through their item as File > Open opens them (quietly), with
// the large memory manager, the colours and the fonts the plot draws with.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "shell/preferences.h"
#include "testing/quantity_experiments.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "viewing/tools/scatter_plot_model.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

class ScatterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    ws_reset_state();
    gsp_install_item_hooks();
    mset_install_item_hooks();
    wtest::resetColors();
    wtest::ensureFonts();
    savedPrefs_ = user_preferences().gel;
    setUp_ = true;
  }
  void TearDown() override {
    if (!setUp_) return;
    for (Wsitem* item : items_) ws_delete_item(item);
    items_.clear();
    user_preferences().gel = savedPrefs_;
    ws_reset_state();
    if (qvm_is_setup()) qvm_shutdown();
  }

  // The experiment of the members' quantities, open with its gels.
  MatchSet* open(const std::string& name, const std::vector<gvtest::MemberQuantities>& members) {
    const gvtest::QuantityExperiment e = gvtest::writeQuantityExperiment(dir_.path(name), name, members);
    std::string dir, file;
    path_split_std(e.path, dir, file);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, dir.c_str(), file.c_str(), MSET_OPEN_QUIET);
    item->mAttachToRoot(false);
    item->mLoadData();
    items_.push_back(item);
    return item->mGetMatchSet();
  }

  // Gel 2 against gel 1 with the scaling.
  static std::unique_ptr<ScatterPlotModel> plot(MatchSet* set, bool ratio, int scaling = SCATTER_SCALE_AUTO) {
    std::unique_ptr<ScatterPlotModel> m = ScatterPlotModel::mInit(set, ratio);
    m->m_scaling = scaling;
    m->mSetOperands(1, 2);
    return m;
  }

  static constexpr std::size_t kPool = 104857600;
  TempDir scratch_{"scatter_vm"};
  TempDir dir_{"scatter"};
  std::vector<Wsitem*> items_;
  GelDisplayPrefs savedPrefs_{};
  bool setUp_ = false;
};
