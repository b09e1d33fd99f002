// A members list on a panel of its own, shown on the headless screen, over
// an experiment made by the test (with the workset and experiment services
// of the matching tests running): members by name, spot count and ids, the
// last ones skipped where a test asks.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_select_comp.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/panel_event.h"

namespace sctest {

constexpr int32_t kFirstIdent = 1000;

struct MemberSpec {
  std::string name;
  int32_t spots = kMemberUndetected;
};

class HostPanel : public CPanel {
 public:
  ExperimentSelectComp* list = nullptr;
  void mBuildControls() override {
    PanelBuilder root(this);
    if (list) list->mBuildControls(root, ROW_NEW);
  }
};

class SelectCompTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    scrollbar_install_hooks();
    alert_answers::shown().clear();
    panel_ = new HostPanel;
    set_ = std::make_unique<MatchSet>(true);
  }
  void TearDown() override {
    comp_.reset();
    delete panel_;
    panel_base_reset();
    multi_select_list_reset();
    MatchingExperimentTest::TearDown();
  }

  // Members 1..n; the last `skipped` of them count as skipped. Gel spots ids
  // are 100 + the number, scan ids 200 + the number.
  void members(const std::vector<MemberSpec>& specs, int skipped = 0) {
    for (const MemberSpec& s : specs) {
      MatchSetMember* m = set_->mAppendMember(std::make_unique<MatchSetMember>(set_.get()));
      m->m_name = s.name;
      m->m_spotCount = s.spots;
      m->m_replGroup = -1;
      m->m_gspId = uint64_t(100 + m->m_midx);
      m->m_scnId = uint64_t(200 + m->m_midx);
    }
    set_->m_skippedMembers = int16_t(skipped);
  }
  void named(const std::vector<std::string>& names, int skipped = 0) {
    std::vector<MemberSpec> specs;
    for (const std::string& n : names) specs.push_back({n});
    members(specs, skipped);
  }

  // The list made and shown with the columns given.
  ExperimentSelectComp& show(const MemberListColumns& columns = {}, int16_t master = kMemberNoMaster) {
    comp_ = std::make_unique<ExperimentSelectComp>(panel_, kFirstIdent, set_.get(), kMemberListDefaultRows,
                                                   kMemberListWantedAttribute);
    comp_->m_columns = columns;
    comp_->mSetMaster(master);
    panel_->list = comp_.get();
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
    return *comp_;
  }

  CMultiSelectList& list() const { return *comp_->mGetList(); }
  pnl* record() const { return panel_->mGetRecord(); }
  pel* element(int32_t ident) const { return pnl_find(record(), ident); }

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int i = 0; i < list().mRowCount(); ++i) out.push_back(list().mGetRowText(i));
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int m = 1; m <= set_->m_memberCount; ++m) out.push_back(set_->mGetMember(m)->m_name);
    return out;
  }
  void select(const std::vector<int>& rows) {
    list().mClearSelection();
    for (int r : rows) list().mSetSelected(r, true);
  }

  // A control event as the window layer queues it.
  int send(int32_t kind, int32_t ident, int32_t extra = 0, int x = 0, int y = 0) {
    PanelEvent e{};
    e.x = x;
    e.y = y;
    e.button = 1;
    panel_push_event(record(), kind, &e, PEL_LIST_ITEM, ident, extra);
    return panel_sync_dispatch(record());
  }
  // Drags a row up by `places` rows and lets it go.
  void drag_up(int row, int places) {
    const int32_t dragged = list().mRow(row)->ident;
    send(CE_DRAG, dragged, CE_DRAG_PRESS);
    for (int step = 0; step < places; ++step) {
      const pel* e = element(dragged);
      send(CE_DRAG, dragged, 0, e->rect.first.x + 2, e->rect.last.y + 2);
    }
    const pel* e = element(dragged);
    send(CE_DRAG, dragged, CE_DRAG_RELEASE, e->rect.first.x + 2, (e->rect.first.y + e->rect.last.y) / 2);
  }
  void drag_down(int row, int places) {
    const int32_t dragged = list().mRow(row)->ident;
    send(CE_DRAG, dragged, CE_DRAG_PRESS);
    for (int step = 0; step < places; ++step) {
      const pel* e = element(dragged);
      send(CE_DRAG, dragged, 0, e->rect.first.x + 2, e->rect.first.y - 2);
    }
    const pel* e = element(dragged);
    send(CE_DRAG, dragged, CE_DRAG_RELEASE, e->rect.first.x + 2, (e->rect.first.y + e->rect.last.y) / 2);
  }
  void click_title(int column) { send(CE_ACTION, list().mTitleIdent(column)); }

  MatchSetGroup* group(const char* name) {
    MatchSetGroup* g = set_->mAddGroup();
    std::strncpy(g->m_name, name, kMsetGroupNameChars);
    return g;
  }

  // Answers the next name dialog: notes its message and initial text, types
  // the name and presses Return (OK), or Escape when cancel is set.
  struct NameAnswer {
    std::string message, initial;
    std::vector<std::string> choices;
  };
  static void answer_name(const char* typed, NameAnswer* seen = nullptr, bool cancel = false) {
    std::string text = typed;
    atest::once_running([text, seen, cancel] {
      pnl* p = atest::top_panel();
      ASSERT_NE(p, nullptr);
      pel* input = pnl_find(p, ALERT_ID_FIRST_ENTRY + 1);
      ASSERT_NE(input, nullptr);
      if (seen) {
        if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) seen->message = m->text ? m->text : "";
        seen->initial = input->text_address;
      }
      std::strcpy(input->text_address, text.c_str());
      plat::headless::key(cancel ? plat::vk::Escape : plat::vk::Return);
    });
  }

  // Answers (OK) the alert with that message once it comes up after the
  // panels that come before it, and notes it.
  static void answer_alert_showing(const char* message) {
    std::string wanted = message;
    atest::when(
        [wanted] {
          pnl* p = atest::top_panel();
          pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
          return m && m->text && wanted == m->text;
        },
        [wanted] {
          alert_answers::shown().push_back(wanted);
          plat::headless::key(plat::vk::Return);
        });
  }

  static std::vector<std::string>& shown() { return alert_answers::shown(); }

  HostPanel* panel_ = nullptr;
  std::unique_ptr<ExperimentSelectComp> comp_;
};

}  // namespace sctest
