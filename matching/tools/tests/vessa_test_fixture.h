// The experiment the matching test tool is tried on: a master whose spots
// the program's synthetic gel generator painted, a member made of it under
// SciPy's thin-plate spline of moved control points (a tenth dropped, a
// tenth added), and a second member, each gel shown in a sub-window of the
// experiment's document window, as the user has it before the tool opens.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/files/match_set_window.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "matching/engine/engine_tuning.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/tools/matching_tools_install.h"
#include "matching/tools/vessa_match_panel.h"
#include "matching/tools/vessa_test_tool.h"
#include "panels/scroll_bars.h"
#include "panels/sliders_gauges.h"
#include "panels/text_fields.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "testing/scipy_tps.h"
#include "testing/synthetic_gel_masters.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"

namespace vttest {

// The member chooser and the settings chooser of the tool, answered.
struct ToolDialogs : VessaMatchPanelDialogs {
  int mChooseMember(MatchSet*, CPanel*, int32_t) override { return member; }
  int mChooseSettings(std::string* name, CPanel*, int32_t) override {
    if (settings.empty()) return VESSA_CHOOSE_CLOSED;
    *name = settings;
    return VESSA_CHOSEN;
  }
  int member = -1;
  std::string settings;
};

inline pnl* tool_panel() {
  for (pnl* p : panel_live_panels())
    if (p->title && *p->title == "Vessa Test Tool") return p;
  return nullptr;
}

class VessaTestTool : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    textfield_install_hooks();
    scrollbar_install_hooks();
    slider_gauge_install_hooks();
    alert_answers::shown().clear();
    vessa_reset_tuning();
    vessa_match_panel_set_dialogs(&dialogs_);
    // The engine's trace goes below the test's folder.
    shell.prefs["tmp path"] = dir_.root();
  }
  void TearDown() override {
    vessa_match_panel_set_dialogs(nullptr);
    MatchingExperimentTest::TearDown();
    vessa_reset_tuning();
  }

  // The pair: false with the reason when SciPy is missing.
  bool make_pair(std::string* why) {
    std::vector<synth::Spot> painted;
    if (!synth::gel_master_spots(synth::gel_master_settings(700), 41, painted)) {
      *why = "the synthetic gel generator painted fewer spots than asked";
      return false;
    }
    synth::WarpSettings s;
    s.scaleX = 1.02, s.scaleY = 0.98, s.rotationDegrees = 0.8, s.shiftX = 22, s.shiftY = -15;
    s.controlsPerSide = 3;
    s.bend = 0.006 * synth::kFrameWidth;
    s.dropShare = 0.1, s.addShare = 0.1;
    return synth::make_pair(painted, s, 42, synth::scipy_tps_warp(synth::warp_controls(s, 43), why), pair_);
  }

  static std::vector<gvmatch::TestSpot> test_spots(const std::vector<synth::Spot>& spots) {
    std::vector<gvmatch::TestSpot> out;
    for (const synth::Spot& s : spots) out.push_back({float(s.x), float(s.y), float(s.height), 2.5f, 2.5f});
    return out;
  }

  // The experiment shown in its window: the master, the warped member, and
  // the master's own spots again as member 2.
  void make_shown_experiment() {
    make_experiment("Vessa pair");
    const float w = float(synth::kFrameWidth), h = float(synth::kFrameHeight);
    master_ = add_master(test_spots(pair_.master), w, h);
    member_ = add_member(test_spots(pair_.member), w, h);
    second_ = add_member(test_spots(pair_.master), w, h);
    show(2);
    // Laid out as the experiment opens: every gel in its sub-window, its
    // view prepared.
    set_->mShowWindow(document_, kMswinClaimKind);
    settle();
    tiles_.clear();
    WindowGroup* group = document_->mGetGroup();
    for (int i = 0; group && i < group->mCount(); ++i) tiles_.push_back(group->mMember(i));
  }

  // What the sub-windows show: the member number of each, -1 for none.
  std::vector<int> layout() const {
    std::vector<int> out;
    WindowGroup* group = document_->mGetGroup();
    for (int i = 0; group && i < group->mCount(); ++i) {
      Gvrwin* sub = group->mMember(i);
      SlotRecord* slot = sub ? sub->mGetSlot(SLOT_CURRENT) : nullptr;
      out.push_back(slot && slot->item ? set_->mFindMemberByItem(slot->item) : -1);
    }
    return out;
  }

  // Opens the tool as the command does.
  VessaTestPanel* open_tool(int member) {
    auto* tool = new VessaTestPanel(set_.get(), member);
    tool->mShowDefault();
    settle();
    return tool;
  }

  // How many of the engine's pairs are the generator's true pairs.
  int true_pairs(const VessaMatcher& engine, int from, int to) const {
    int right = 0;
    for (int i = from; i < to; ++i) {
      const int a = engine.mGetMatchMasterId(i), b = engine.mGetMatchMemberId(i);
      right += a >= 0 && std::size_t(a) < pair_.partner.size() && pair_.partner[std::size_t(a)] == b;
    }
    return right;
  }

  // Redraws every sub-window, so that the tool's drawing runs.
  void redraw() {
    set_->mRedrawMemberSubwindows();
    settle();
  }

  ToolDialogs dialogs_;
  synth::Pair pair_;
  GelSpots* master_ = nullptr;
  GelSpots* member_ = nullptr;
  GelSpots* second_ = nullptr;
};

}  // namespace vttest
