// A real experiment for the tests of its matching: a MatchSet held by an
// experiment item of the workset, a master and members as gel spots items
// under it, each shown in a sub-window of the experiment's document window
// on the headless screen, with the program's command table, the matching
// commands and the experiment's services installed as at start-up.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/model/match_set_matching.h"
#include "matching/matching_commands.h"
#include "matching/matching_install.h"
#include "matching/spot_match_list.h"
#include "matching/unmatch_commands.h"
#include "testing/synthetic_gel_pair.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"
#include "window/windows/window_types.h"
#include "foundation/large_memory.h"
#include "matching/matching_command_services.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/shell_services.h"
#include "window/services/workset_services.h"
#include "window/commands/app_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/workset_state.h"
#include "workset/workset_install.h"

namespace msmtest {

using gvmatch::TestSpot;

// The experiment's workset item; it keeps the audit entries it is given.
class ExperimentItem : public WsFileItem {
 public:
  explicit ExperimentItem(const std::string& name) : WsFileItem(WS_KIND_EXPERIMENT, 1, name, 1, 1, 1, 0) {}
  MatchSet* mGetMatchSet() const override { return set; }
  void mSetMatchSet(MatchSet* s) override { set = s; }
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    std::string entry = std::to_string(code) + "/" + std::to_string(category);
    for (const std::string& d : details) entry += " | " + d;
    audits.push_back(entry);
  }
  MatchSet* set = nullptr;
  std::vector<std::string> audits;
};

// A gel of the spots in a width x height frame, its first positions the
// same as its positions.
inline GelSpots* make_spots(const std::vector<TestSpot>& spots, const char* name, float width = 2000,
                            float height = 2000) {
  GelSpotsPtr gs(gsp_create());
  if (!gs || gs->mAllocSpotArrays(std::max<int>(int(spots.size()), 1), 0) < 0) return nullptr;
  gs->totspots = int16_t(spots.size());
  gs->fstx = gs->fsty = 0;
  gs->lasx = width;
  gs->lasy = height;
  gs->xinc = gs->yinc = 1;
  gs->gim_nxpix = uint32_t(width);
  gs->gim_nypix = uint32_t(height);
  std::snprintf(gs->name, sizeof gs->name, "%s", name);
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const TestSpot& s = spots[i];
    gs->xcrd[i] = gs->orig_xcrd[i] = s.x;
    gs->ycrd[i] = gs->orig_ycrd[i] = s.y;
    gs->xsig[i] = s.xsig;
    gs->ysig[i] = s.ysig;
    gs->hgt[i] = s.hgt;
    gs->bstdpm[i] = s.quantity > 0 ? s.quantity : gsp_gaussian_quantity(gs.get(), int(i));
    gs->set[i] = s.set;
    gs->qual[i] = 50;
  }
  gs->mNewGspId(true, false);
  gsp_build_xindex(gs.get());
  return gs.release();
}

// Spots on a grid: n spots 40 units apart, from (100, 100).
inline std::vector<TestSpot> grid_spots(int n, float dx = 0, float dy = 0) {
  std::vector<TestSpot> spots;
  for (int i = 0; i < n; ++i)
    spots.push_back({100 + 40.0f * float(i % 10) + dx, 100 + 40.0f * float(i / 10) + dy});
  return spots;
}

class MatchingExperimentTest : public WindowTest {
 protected:
  // The smallest pool the memory manager accepts.
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    WindowTest::SetUp();
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    app_set_shell(&shell);
    app_set_commands(&commands);
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kPool, dir_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    ws_install_services();
    gsp_install_workset_services();
    matching_install_services();
    mset_install_matching_services();
    match_set_log_install();
    // The program's menus name the commands in the refusals.
    if (skmenu_main_menu() != skmenu_main_bar()) skmenu_init(skmenu_main_bar());
    skel_register_function_table();
    skel_msg_set_available(true);
    skel_msg_set_callback(&MatchingExperimentTest::message, &messages, true);
  }
  void TearDown() override {
    match_commands_reset();
    unm_reset_state();
    fun_commands_reset();
    skel_msg_set_callback(nullptr, nullptr, true);
    skel_msg_set_available(false);
    gfx_close_all_windows();
    for (Gvrwin* w : owned_) delete w;
    owned_.clear();
    gvrwin_run_queued_closes();
    mset_uninstall_matching_services();
    // The log goes through the log services: before they are taken out.
    set_.reset();
    experiment_set_log_services(nullptr);
    ws_reset_state();
    ws_type_reset();
    app_flags_clear(0xffffffffu);
    app_set_shell(nullptr);
    app_set_commands(nullptr);
    qvm_shutdown();
    image_render_set_services(nullptr);
    image_set_services(nullptr);
    workset_set_services(nullptr);
    WindowTest::TearDown();
  }

  static void message(void* user, const char* text, int) {
    if (text && *text) static_cast<std::vector<std::string>*>(user)->push_back(text);
  }

  // An experiment item in the workset holding a new experiment.
  MatchSet& make_experiment(const char* name = "Serum run") {
    set_ = std::make_unique<MatchSet>(true);
    item_ = new ExperimentItem(name);
    item_->mAttachToRoot(false);
    item_->set = set_.get();
    set_->m_item = item_;
    set_->m_dataDirectory = dir_.root();
    return *set_;
  }
  // A gel spots item under the experiment around the spots.
  WsGspFileItem* gel_item(GelSpots* gs, int16_t subtype) {
    auto* item = new WsGspFileItem(gs, subtype, gs->name, 1, 1, 1);
    item->mAttachTo(item_, false);
    return item;
  }
  // The master of separate spots (not made from a member).
  GelSpots* add_master(const std::vector<TestSpot>& spots, float width = 2000, float height = 2000) {
    GelSpots* gs = make_spots(spots, "master", width, height);
    gs->treelevel = int8_t(kMsetGelTreeLevel);
    set_->m_master = std::make_unique<MatchSetMaster>(set_.get());
    set_->m_master->mSetGspItem(gel_item(gs, GSP_SUB_MASTER));
    return gs;
  }
  GelSpots* add_member(const std::vector<TestSpot>& spots, float width = 2000, float height = 2000) {
    const int n = set_->mUsedMemberCount() + 1;
    const std::string name = "member " + std::to_string(n);
    GelSpots* gs = make_spots(spots, name.c_str(), width, height);
    MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
    m->m_name = name;
    m->mSetGspItem(gel_item(gs, GSP_SUB_IN_EXPERIMENT));
    return gs;
  }
  // A member that is not loaded: in the member list, without gel spots.
  void add_unloaded_member() {
    MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
    m->m_name = "unloaded";
    m->m_gspId = 0x5151;
  }

  // The experiment's document window with one sub-window per gel (the
  // master first), each showing its gel.
  void show(int columns = 3) {
    const int gels = set_->mUsedMemberCount() + 1;
    const int rows = (gels + columns - 1) / columns;
    document_ = window(0, 0, 999, 699, 0x1, WT_DOCUMENT);
    group_ = document_->mTileGroup({{0, 0}, {999, 699}}, rows, columns, false, 0, WT_TILE);
    ASSERT_NE(group_, nullptr);
    settle();
    ASSERT_GE(group_->mCount(), gels) << rows << " x " << columns;
    // The window holds the experiment, and with it its gels.
    document_->mAssignItem(item_, SLOT_CLAIM_HOLD, SLOT_GREY);
    tiles_.clear();
    for (int g = 0; g < gels; ++g) {
      Gvrwin* tile = group_->mMember(g);
      ASSERT_NE(tile, nullptr);
      if (Wsitem* item = set_->mGetMemberGspItem(g)) tile->mAssignItem(item, SLOT_CLAIM_WATCH, SLOT_GREY);
      tiles_.push_back(tile);
    }
    set_->m_displayWindow = document_;
    settle();
  }

  // A command as the menus or a click give it, at a gel position of the
  // sub-window of gel n; what it queued runs before the answer.
  int run(int32_t code, int gel, float x = 0, float y = 0, int32_t argument = 0) {
    CommandRecord c{};
    c.code = code;
    c.window = tiles_.at(std::size_t(gel));
    c.gc = c.window->gc;
    c.group = c.window->mGetGroup();
    c.real = {x, y};
    c.has_point = true;
    c.argument = argument;
    c.origin = FUN_ORIGIN_MOUSE;
    if (const FunctionTableEntry* row = fun_table_find(code)) {
      c.flags = row->flags;
      c.handler = row->handler;
    }
    const int result = fun_execute(&c);
    while (fun_queue_count() > 0) fun_run_queue();
    return result;
  }

  std::vector<std::string> alert_texts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message + (a.detail.empty() ? "" : " / " + a.detail));
    return out;
  }
  bool alerted(const std::string& text) const {
    for (const auto& a : commands.alerts)
      if (a.message == text) return true;
    return false;
  }

  TempDir dir_{"match_set_matching"};
  wtest::FakeShell shell;
  // Commands whose message line is shown and whose names are the menus'.
  struct Commands : wtest::FakeCommands {
    bool mMessageLineWindow() override { return true; }
    bool mMenuItem(int32_t code, MenuItemInfo* out) override { return skmenu_menu_item_info(code, out); }
  } commands;
  std::unique_ptr<MatchSet> set_;
  ExperimentItem* item_ = nullptr;
  Gvrwin* document_ = nullptr;
  WindowGroup* group_ = nullptr;
  std::vector<Gvrwin*> tiles_;
  std::vector<std::string> messages;
};

}  // namespace msmtest
