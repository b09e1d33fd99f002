// The panel base class: events routed to the operations by type, modeless
// and modal runs with their failures, deferred refreshes, the wait cursor,
// the attached item's notices and the commands a panel keeps from running.
#include "panels/panel_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/list_frames.h"
#include "panels/panel_component.h"
#include "panels/scroll_bars.h"
#include "platform/headless.h"
#include "platform/session_end.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_scrolling.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_types.h"
#include "platform/frame.h"
#include "testing/window_service_fakes.h"
#include "testing/window_fixture.h"

namespace {

constexpr const char* kInternalErrorText =
    "An internal software error has occurred!\nPlease report this to Tovalin Tech Support.\n\n"
    "The last command failed.\nYou should save and exit, then restart.";

enum : int32_t { ID_OK = 3, ID_APPLY = 4, ID_LABEL = 5 };

// A way for a handler to fail, whether it is shown, and the detail shown.
struct Failure {
  const char* name;
  std::function<void()> fail;
  bool alert;
  const char* detail;
};

// A panel that logs which of its operations ran; a test may take over any
// of them (nullopt: the operation's own behaviour).
class LogPanel : public CPanel {
 public:
  using Handler = std::function<std::optional<int>(const std::string& slot, ControlEvent& e)>;
  std::vector<std::string> log;
  std::vector<int32_t> extras;
  Handler on;
  std::function<void()> after_open;
  bool* deleted = nullptr;
  int updates = 0, opened = 0;
  std::vector<std::pair<int, const Wsitem*>> notices;
  std::vector<const Wsitem*> changed;

  ~LogPanel() override {
    if (deleted) *deleted = true;
  }
  void mBuildControls() override {
    pnl* p = mGetRecord();
    p->mAddPushButton(p->root, ID_OK, "OK");
    p->mAddPushButton(p->root, ID_APPLY, "Apply");
    p->mAddLabel(p->root, ID_LABEL, "A label of some length");
  }
  void mAfterOpen() override {
    ++opened;
    if (after_open) after_open();
  }
  void mUpdateControls() override { ++updates; }
  int slot(const char* name, ControlEvent& e, int fallback) {
    log.push_back(name);
    extras.push_back(e.extra);
    if (on)
      if (std::optional<int> r = on(name, e)) return *r;
    return fallback;
  }
  int mOnControlEvent(ControlEvent& e, PlacementDesc&) override { return slot("control", e, 0); }
  int mOnTextEvent(ControlEvent& e, PlacementDesc&) override { return slot("text", e, 0); }
  int mOnCloseRequest(ControlEvent& e, PlacementDesc& d) override {
    log.push_back("close");
    extras.push_back(e.extra);
    if (on)
      if (std::optional<int> r = on("close", e)) return *r;
    return CPanel::mOnCloseRequest(e, d);
  }
  int mOnEvent14(ControlEvent& e, PlacementDesc&) override { return slot("event14", e, 0); }
  int mOnSliderEvent(ControlEvent& e, PlacementDesc&) override { return slot("slider", e, 0); }
  int mOnScrollBarEvent(ControlEvent& e, PlacementDesc&) override { return slot("scroll", e, 0); }
  int mOnOtherEvent(ControlEvent& e, PlacementDesc&) override { return slot("other", e, 0); }
  int mOnEvent11(ControlEvent& e, PlacementDesc&) override { return slot("event11", e, 0); }
  int mOnEvent8(ControlEvent& e, PlacementDesc&) override { return slot("event8", e, 0); }
  int mOnDragEvent(ControlEvent& e, PlacementDesc&) override { return slot("drag", e, 0); }
  int mOnRightButton(ControlEvent& e, PlacementDesc&) override { return slot("right", e, 0); }
  void mOnItemNotify(int notice, Wsitem* item) override { notices.push_back({notice, item}); }
  void mOnItemChanged(Wsitem* item) override { changed.push_back(item); }
  void mOnTimer(uint32_t id) override { log.push_back("timer " + std::to_string(id)); }
};

// A component that logs its ticks into its panel's log.
class TickComponent : public CPanelComponent {
 public:
  std::string name;
  std::vector<std::string>* log;
  TickComponent(LogPanel* panel, const char* n) : CPanelComponent(panel, 900), name(n), log(&panel->log) {}
  void mBuildControls(PanelBuilder&, int) override {}
  void mOnTimer(uint32_t id) override { log->push_back(name + " " + std::to_string(id)); }
};

// A component that stops every event of its range, optionally deleting its
// panel first.
class StopComponent : public CPanelComponent {
 public:
  std::function<void()> before_stop;
  StopComponent(CPanel* panel, int32_t first, int32_t last) : CPanelComponent(panel, first) { m_lastIdent = last; }
  void mBuildControls(PanelBuilder&, int) override {}
  int mOnControlEvent(ControlEvent&, PlacementDesc&) override {
    if (before_stop) before_stop();
    return PANEL_STOP;
  }
};

class PanelBase : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  bool deleted = false;
  LogPanel* panel = nullptr;

  void SetUp() override {
    WindowTest::SetUp();
    panel = new LogPanel;
    panel->deleted = &deleted;
  }
  void TearDown() override {
    if (!deleted) delete panel;
    panel_base_reset();
    WindowTest::TearDown();
  }
  pnl* record() { return panel->mGetRecord(); }
  void show() {
    panel->mShow(PNL_OPEN_MODELESS);
    settle();
    ASSERT_NE(record()->window, nullptr);
    // What opening queued (the first size) is handled before the test's own.
    panel_sync_dispatch(record());
    panel->log.clear();
    panel->extras.clear();
  }
  // The answer of the panel's event callback to one event in frame 0.
  int answer(int32_t kind, int32_t ident) {
    ControlEvent e{};
    e.kind = kind;
    e.ident = ident;
    record()->frames[0] = e;
    return CPanel::mEventCallback(record(), panel);
  }
  int deliver(int32_t kind, int32_t ident = ID_OK) { return ptest::deliver(record(), kind, ident); }
  // Queues entries for a modal run, which takes them before it waits.
  void queue_for_modal(std::vector<std::pair<int32_t, int32_t>> entries) {
    panel->after_open = [this, entries] {
      for (auto [kind, ident] : entries) panel_push_event(record(), kind, nullptr, 0, ident, 0);
    };
  }
};

// Every control event type reaches one operation; a modeless panel updates
// its controls after the types that change them and not after the others.
TEST_F(PanelBase, EventTypesReachTheirOperationsAndUpdateAfterTheChangingOnes) {
  struct Case {
    int32_t kind;
    const char* slot;
    bool updates;
  };
  const Case cases[] = {
      {CE_ACTIVE, "other", false},       {CE_ACTION, "control", true},   {CE_RIGHT_PRESS, "right", false},
      {CE_INACTIVE, "other", false},     {CE_DOUBLE_CLICK, "control", true}, {CE_DRAG, "drag", true},
      {CE_WINDOW_37, "event8", true},    {CE_ENTER, "other", false},     {CE_LEAVE, "other", false},
      {11, "event11", false},            {CE_RESIZE, "event14", false},  {CE_SCROLL, "scroll", true},
      {CE_PART, "slider", true},         {CE_CHARACTER, "text", true},   {CE_TEXT_RETURN, "text", true},
      {CE_TEXT_ESCAPE, "text", true},    {CE_TEXT_COMMIT, "text", true}, {CE_WINDOW_35, "other", false},
  };
  show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    panel->log.clear();
    int before = panel->updates;
    EXPECT_EQ(deliver(c.kind), 0);
    ASSERT_EQ(panel->log, std::vector<std::string>{c.slot});
    EXPECT_EQ(panel->updates - before, c.updates ? 1 : 0);
  }
  // Types outside 1 to 21 reach no operation.
  panel->log.clear();
  deliver(22);
  EXPECT_TRUE(panel->log.empty());
}

// Escape, a failed radio switch and the close box ask to close; Escape is
// marked as such. The default close deletes a modeless panel.
TEST_F(PanelBase, CloseRequestsOfAModelessPanelDeleteIt) {
  for (int32_t kind : {CE_ESCAPE, CE_NO_MEMORY, CE_QUIT}) {
    SCOPED_TRACE(kind);
    show();
    std::vector<std::string>* log = &panel->log;
    std::vector<std::string> seen;
    std::vector<int32_t> extras;
    panel->on = [&](const std::string&, ControlEvent& e) -> std::optional<int> {
      seen = *log;
      extras.push_back(e.extra);
      return std::nullopt;
    };
    EXPECT_EQ(answer(kind, -1), PANEL_STOP);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(seen, std::vector<std::string>{"close"});
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ((extras[0] & CE_FLAG_FROM_ESCAPE) != 0, kind == CE_ESCAPE);
    deleted = false;
    panel = new LogPanel;
    panel->deleted = &deleted;
  }
}

// A handler that deletes its panel answers 1 and the dispatch returns at
// once (the sanitizers see any touch of the freed panel); entries still
// queued for the panel are never handed to it.
TEST_F(PanelBase, AHandlerThatDeletesItsPanelAnswersOneAndNothingTouchesItAfterwards) {
  enum Where { SLOT, COMPONENT, SLOT_THEN_THROW };
  for (Where where : {SLOT, COMPONENT, SLOT_THEN_THROW}) {
    SCOPED_TRACE(where);
    show();
    LogPanel* p = panel;
    StopComponent* component = nullptr;
    if (where == COMPONENT) {
      // The component outlives its panel here; it must not reach back.
      component = new StopComponent(p, ID_OK, ID_OK);
      component->before_stop = [p] { delete p; };
    } else {
      // The handler goes with its panel: it keeps what it needs on the stack.
      p->on = [p, where](const std::string& slot, ControlEvent&) -> std::optional<int> {
        if (slot != "control") return std::nullopt;
        const bool then_throw = where == SLOT_THEN_THROW;
        delete p;
        if (then_throw) throw CTLException("after the delete");
        return PANEL_STOP;
      };
    }
    EXPECT_EQ(answer(CE_ACTION, ID_OK), PANEL_STOP);
    EXPECT_TRUE(deleted);
    delete component;
    deleted = false;
    fx.commands.alerts.clear();
    panel = new LogPanel;
    panel->deleted = &deleted;
  }
  show();
  LogPanel* p = panel;
  int handled = 0;
  p->on = [p, &handled](const std::string& slot, ControlEvent&) -> std::optional<int> {
    if (slot != "control") return std::nullopt;
    ++handled;
    delete p;
    return PANEL_STOP;
  };
  panel_push_event(record(), CE_ACTION, nullptr, 0, ID_OK, 0);
  panel_push_event(record(), CE_ACTION, nullptr, 0, ID_APPLY, 0);
  panel_sync_dispatch(p->mGetRecord());
  EXPECT_TRUE(deleted);
  EXPECT_EQ(handled, 1);
}

// A component that stops an event of a panel that lives on: the event is
// over all the same, so the refresh it asked for runs after it and later
// refreshes run at once instead of queueing for an end that never comes.
TEST_F(PanelBase, AComponentThatStopsAnEventLeavesNoDispatchRaised) {
  show();
  StopComponent stopper(panel, 500, 520);
  stopper.before_stop = [&] {
    panel->mRefreshControl(ID_LABEL, false);
    EXPECT_EQ(panel->mDeferredCount(), 1u);
  };
  EXPECT_EQ(deliver(CE_ACTION, 510), PANEL_STOP);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(panel->mDispatchDepth(), 0);
  EXPECT_EQ(panel->mDeferredCount(), 0u);
  EXPECT_FALSE(record()->state & PNL_REFRESH_DEFERRED);
  panel->mRefreshControl(ID_LABEL, false);
  EXPECT_EQ(panel->mDeferredCount(), 0u);
  // The same for the panel's own slot answering 1 without deleting itself.
  panel->on = [](const std::string&, ControlEvent&) -> std::optional<int> { return PANEL_STOP; };
  EXPECT_EQ(deliver(CE_ACTION, ID_OK), PANEL_STOP);
  EXPECT_EQ(panel->mDispatchDepth(), 0);
}

// Refreshes asked for during a modeless event wait for its end; then they
// run, the controls are updated once and the whole panel is drawn again.
TEST_F(PanelBase, RefreshesDuringAModelessEventRunAfterItAndRedrawThePanelOnce) {
  show();
  pel* label = pnl_find(record(), ID_LABEL);
  auto label_pixel = [&] {
    plat::Surface s = plat::headless::windowPixels(record()->window->win->handle);
    return s.pixel(label->rect.first.x + 1, s.height() - 1 - (label->rect.first.y + 1), plat::defaultPalette());
  };
  plat::Rgb face = label_pixel();
  // Paint over the whole window; only a full redraw brings the label back.
  vgc* g = record()->window->gc;
  vgi_set_color_spec(g, ColorSpec::mFromRgb(0x13579b));
  vgi_fill_rect(g, g->drawable_box.first.x, g->drawable_box.first.y, g->drawable_box.last.x,
                g->drawable_box.last.y);
  vgi_invalidate(g, g->drawable_box);
  settle();
  ASSERT_NE(label_pixel(), face);

  size_t queued = 0;
  bool deferred_flag = false;
  panel->on = [&](const std::string& slot, ControlEvent&) -> std::optional<int> {
    if (slot != "control") return std::nullopt;
    panel->mRefreshControl(ID_OK, false);
    panel->mRefreshControl(ID_APPLY, false);
    queued = panel->mDeferredCount();
    deferred_flag = record()->state & PNL_REFRESH_DEFERRED;
    return 0;
  };
  int updates = panel->updates;
  EXPECT_EQ(deliver(CE_ACTION), 0);
  EXPECT_EQ(queued, 2u);
  EXPECT_TRUE(deferred_flag);
  EXPECT_EQ(panel->mDeferredCount(), 0u);
  EXPECT_FALSE(record()->state & PNL_REFRESH_DEFERRED);
  EXPECT_EQ(panel->updates - updates, 1);
  EXPECT_EQ(panel->opened, 1);  // plain refreshes, not full ones
  settle();
  EXPECT_EQ(label_pixel(), face);
}

// A failing handler of a modeless panel shows the internal-error alert
// (with the exception's text when it has one) and leaves the panel usable;
// a cancellation ends quietly.
TEST_F(PanelBase, AModelessHandlerThatThrowsShowsTheInternalErrorAndThePanelStaysUsable) {
  const Failure cases[] = {
      {"workset", [] { throw CTLWorksetException("The disk is full.", 2); }, true, "The disk is full."},
      {"no text", [] { throw CTLException(); }, true, ""},
      {"other", [] { throw std::runtime_error("not shown"); }, true, ""},
      {"cancelled", [] { throw CTLCanceledException("Stopped."); }, false, ""},
  };
  show();
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    fx.commands.alerts.clear();
    panel->on = [&](const std::string& slot, ControlEvent&) -> std::optional<int> {
      if (slot != "control") return std::nullopt;
      panel->mRefreshControl(ID_LABEL, false);
      c.fail();
      return 0;
    };
    EXPECT_EQ(deliver(CE_ACTION), 0);
    ASSERT_FALSE(deleted);
    ASSERT_EQ(fx.commands.alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(fx.commands.alerts[0].message, kInternalErrorText);
      EXPECT_EQ(fx.commands.alerts[0].detail, c.detail);
    }
    EXPECT_EQ(panel->mDispatchDepth(), 0);
    EXPECT_EQ(panel->mDeferredCount(), 0u);
    // The next event's refresh still runs after it.
    panel->on = [&](const std::string&, ControlEvent&) -> std::optional<int> {
      panel->mRefreshControl(ID_LABEL, false);
      return 0;
    };
    int updates = panel->updates;
    EXPECT_EQ(deliver(CE_ACTION), 0);
    EXPECT_EQ(panel->mDeferredCount(), 0u);
    EXPECT_EQ(panel->updates - updates, 1);
  }
}

// Escape in a modal run gives -2; the window closes, the record and its
// elements stay for the caller, and the panel runs again.
TEST_F(PanelBase, ModalEscapeGivesMinusTwoAndThePanelRunsAgain) {
  int cursors = gfx_cursor_depth();
  // The key comes once the window is up, as the user's would.
  std::vector<bool> shown;
  panel->after_open = [&] {
    shown.push_back(panel->mIsControlShown(ID_OK));
    plat::headless::key(plat::vk::Escape);
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(panel->mRunModal(0x20), PANEL_RESULT_CLOSED);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(panel->mRunningModally());
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->window, nullptr);
    EXPECT_NE(pnl_find(record(), ID_OK), nullptr);
    EXPECT_EQ(gfx_cursor_depth(), cursors);
    ASSERT_FALSE(panel->log.empty());
    EXPECT_EQ(panel->log.back(), "close");
    EXPECT_TRUE(panel->extras.back() & CE_FLAG_FROM_ESCAPE);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, true}));  // drawn again on the second run
}

// A failing handler ends a modal run with "Operation incomplete." and the
// exception's text; a cancellation only updates and the run goes on.
TEST_F(PanelBase, AModalHandlerThatThrowsEndsTheRunWithOperationIncomplete) {
  const Failure cases[] = {
      {"ctl", [] { throw CTLException("No such spot."); }, true, "No such spot."},
      {"other", [] { throw std::logic_error("not shown"); }, true, ""},
      {"cancelled", [] { throw CTLCanceledException(); }, false, ""},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    fx.commands.alerts.clear();
    panel->log.clear();
    queue_for_modal({{CE_ACTION, ID_OK}, {CE_ESCAPE, -1}});
    int updates = 0;
    panel->on = [&](const std::string& slot, ControlEvent&) -> std::optional<int> {
      if (slot != "control") return std::nullopt;
      panel->mSetModalResult(7);
      updates = panel->updates;
      c.fail();
      return 0;
    };
    int result = panel->mRunModal(0x20);
    ASSERT_EQ(fx.commands.alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(result, 7);
      EXPECT_EQ(fx.commands.alerts[0].message, "Operation incomplete.");
      EXPECT_EQ(fx.commands.alerts[0].detail, c.detail);
      EXPECT_EQ(panel->log, std::vector<std::string>{"control"});
    } else {
      EXPECT_EQ(result, PANEL_RESULT_CLOSED);
      EXPECT_EQ(panel->log, (std::vector<std::string>{"control", "close"}));
      EXPECT_GT(panel->updates, updates);
    }
    EXPECT_EQ(record()->window, nullptr);
  }
}

// What a process that nobody answers was asked, as message and detail.
std::vector<std::pair<std::string, std::string>>& pbt_unanswered() {
  static std::vector<std::pair<std::string, std::string>> asked;
  return asked;
}
void pbt_note_unanswered(const char* message, const char* detail) {
  pbt_unanswered().push_back({message ? message : "", detail ? detail : ""});
}

// Where nobody can answer, a modal run never opens its panel: it ends at
// once as closed, and the note says what the panel asked (its title, or an
// alert's message and detail).
TEST_F(PanelBase, WhereNobodyAnswersAModalRunEndsAtOnceAsClosedAndSaysWhatItAsked) {
  pbt_unanswered().clear();
  panel_set_unanswered_note(&pbt_note_unanswered);
  panel->mSetTitle("Pair Samples");
  EXPECT_EQ(panel->mRunModal(0x20), PANEL_RESULT_CLOSED);
  EXPECT_EQ(panel->opened, 0);
  EXPECT_TRUE(panel->log.empty());
  const char* buttons[] = {"Locate...", "Cancel"};
  EXPECT_EQ(alert_run(ALERT_KIND_ALERT, "Unable to find the file 'gel.gsp'.", "It was looked for in:\n/lab", buttons,
                      2, 0, nullptr),
            PANEL_RESULT_CLOSED);
  panel_set_unanswered_note(nullptr);
  EXPECT_EQ(pbt_unanswered(), (std::vector<std::pair<std::string, std::string>>{
                                  {"Pair Samples", ""},
                                  {"Unable to find the file 'gel.gsp'.", "It was looked for in:\n/lab"}}));
  // With the note gone, panels run again.
  queue_for_modal({{CE_ESCAPE, -1}});
  EXPECT_EQ(panel->mRunModal(0x20), PANEL_RESULT_CLOSED);
  EXPECT_EQ(panel->opened, 1);
  // The panels' one reset forgets the note as well.
  panel_set_unanswered_note(&pbt_note_unanswered);
  panel_base_reset();
  EXPECT_EQ(panel_unanswered_note(), nullptr);
}

// Before, SIGTERM under a modal panel became a question to the main window,
// which cannot answer under it: the program went on as if nothing came.
TEST_F(PanelBase, SigtermUnderAModalPanelEndsTheProgram) {
  ASSERT_GE(plat::installSessionEndSignals(), 0);
  plat::setSessionEndQueried(true);
  // The run leaves the end of the session asked again.
  queue_for_modal({{CE_ESCAPE, -1}});
  EXPECT_EQ(panel->mRunModal(0x20), PANEL_RESULT_CLOSED);
  EXPECT_TRUE(plat::sessionEndQueried());
  EXPECT_EXIT(
      {
        panel->after_open = [] { ::raise(SIGTERM); };
        panel->mRunModal(0x20);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  plat::setSessionEndQueried(false);
}

// A run that a failure ended leaves nothing queued for the next run.
TEST_F(PanelBase, EntriesLeftByARunThatFailedDoNotReachTheNextRun) {
  queue_for_modal({{CE_ACTION, ID_OK}, {CE_ACTION, ID_APPLY}});
  panel->on = [&](const std::string& slot, ControlEvent&) -> std::optional<int> {
    if (slot == "control") throw CTLException("No such spot.");
    return std::nullopt;
  };
  panel->mRunModal(0x20);
  ASSERT_EQ(fx.commands.alerts.size(), 1u);
  panel->log.clear();
  panel->on = nullptr;
  queue_for_modal({{CE_ESCAPE, -1}});
  EXPECT_EQ(panel->mRunModal(0x20), PANEL_RESULT_CLOSED);
  EXPECT_EQ(panel->log, std::vector<std::string>{"close"});
}

// A right-button event updates the controls in a modal run (and every later
// event of the run does too), never in a modeless panel.
TEST_F(PanelBase, ARightButtonUpdatesTheControlsInAModalRunOnly) {
  queue_for_modal({{CE_RIGHT_PRESS, ID_OK}, {CE_ENTER, ID_OK}, {CE_ESCAPE, -1}});
  int after_open = 0;
  panel->on = [&](const std::string& slot, ControlEvent&) -> std::optional<int> {
    if (slot == "right") after_open = panel->updates;
    return std::nullopt;
  };
  panel->mRunModal(0x20);
  EXPECT_EQ(panel->updates - after_open, 2);  // after the right press and after the entering

  panel->after_open = nullptr;
  panel->on = nullptr;
  show();
  int before = panel->updates;
  deliver(CE_RIGHT_PRESS);
  deliver(CE_ENTER);
  EXPECT_EQ(panel->updates, before);
}

// The wait cursor nests; an end without a begin leaves the cursors of
// others alone, and a panel deleted while waiting takes its cursor along.
TEST_F(PanelBase, TheWaitCursorNestsAndAnUnmatchedEndChangesNothing) {
  int base = gfx_cursor_depth();
  panel->mBeginWait();
  panel->mBeginWait();
  EXPECT_EQ(gfx_cursor_depth(), base + 1);
  panel->mEndWait();
  EXPECT_EQ(gfx_cursor_depth(), base + 1);
  panel->mEndWait();
  EXPECT_EQ(gfx_cursor_depth(), base);
  EXPECT_EQ(panel->mWaitCount(), 0);

  gfx_push_cursor(SK_CrossCursor);  // someone else's
  panel->mEndWait();
  EXPECT_EQ(gfx_cursor_depth(), base + 1);
  EXPECT_EQ(panel->mWaitCount(), 0);
  gfx_pop_cursor();

  panel->mBeginWait();
  delete panel;
  deleted = true;
  EXPECT_EQ(gfx_cursor_depth(), base);
}

// Notices of the attached item: the panel hears each first; destroyed and
// closed close a modeless panel once the walk over the claims is over, a
// modal one only marks itself; changed and redraw ask for a new look.
TEST_F(PanelBase, AnItemNoticeDeletesTheModelessPanelAfterTheClaimWalk) {
  for (int notice : {PANEL_ITEM_DESTROYED, PANEL_ITEM_CLOSED}) {
    SCOPED_TRACE(notice);
    ptest::ClaimsScope scope;
    Wsitem* item = ptest::fake_item(notice);
    show();
    panel->mAttachItem(item);
    ASSERT_TRUE(panel_is_watching_item(item, panel));
    std::vector<bool> alive_in_walk;
    scope.claims.after_each = [&](const ptest::NoticeWalkClaims::Claim&) { alive_in_walk.push_back(!deleted); };
    scope.claims.notify(item, notice);
    EXPECT_EQ(alive_in_walk, std::vector<bool>{true});
    EXPECT_TRUE(deleted);
    EXPECT_EQ(scope.claims.faults, 0);
    EXPECT_EQ(scope.claims.claimCount(item), 0);
    deleted = false;
    panel = new LogPanel;
    panel->deleted = &deleted;
  }
}

TEST_F(PanelBase, AnItemDestroyedDuringAModalRunOnlyMarksThePanel) {
  ptest::ClaimsScope scope;
  Wsitem* item = ptest::fake_item(1);
  panel->mAttachItem(item);
  queue_for_modal({{CE_ACTION, ID_OK}, {CE_ESCAPE, -1}});
  bool closed_in_run = false;
  panel->on = [&](const std::string& slot, ControlEvent&) -> std::optional<int> {
    if (slot == "control") {
      scope.claims.notify(item, PANEL_ITEM_DESTROYED);
      closed_in_run = panel->mItemClosed() && (record()->state & PNL_CLOSING);
    }
    return std::nullopt;
  };
  EXPECT_EQ(panel->mRunModal(0x20), PANEL_RESULT_CLOSED);
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(closed_in_run);
  EXPECT_EQ(panel->mAttachedItem(), nullptr);
  EXPECT_EQ(scope.claims.faults, 0);  // nothing released on the destroyed item
  ASSERT_EQ(panel->notices.size(), 1u);
  EXPECT_EQ(panel->notices[0], (std::pair<int, const Wsitem*>{PANEL_ITEM_DESTROYED, item}));
}

TEST_F(PanelBase, ItemChangesReachThePanelAndOtherNoticesOnlyItsNoticeOperation) {
  ptest::ClaimsScope scope;
  Wsitem* item = ptest::fake_item(2);
  panel->mAttachItem(item);
  for (int notice : {PANEL_ITEM_CHANGED, PANEL_ITEM_WRITTEN, PANEL_ITEM_REDRAW}) scope.claims.notify(item, notice);
  EXPECT_EQ(panel->notices.size(), 3u);
  EXPECT_EQ(panel->changed, (std::vector<const Wsitem*>{item, item}));
  EXPECT_FALSE(panel->mItemClosed());
  panel->mDetachItem();
  EXPECT_EQ(scope.claims.claimCount(item), 0);
  EXPECT_EQ(panel->mAttachedItem(), nullptr);
  PanelClaimRecord rec = panel_item_watch_record(panel);
  EXPECT_EQ(rec.callback, &panel_item_notify);
  EXPECT_EQ(rec.owner, panel);
}

// Without the workset no item takes a watch, and a panel keeps no item it
// would not hear about.
TEST_F(PanelBase, AnItemThatRefusesTheWatchIsNotKept) {
  panel->mAttachItem(ptest::fake_item(3));
  EXPECT_EQ(panel->mAttachedItem(), nullptr);
  EXPECT_FALSE(panel_is_watching_item(ptest::fake_item(3), panel));
}

TEST_F(PanelBase, TitlesComeFromTheMenuLabelAndTheAttachedItem) {
  fx.commands.menu[7100] = {"Spot Editor...", 1, MENU_IMMEDIATE};
  fx.commands.menu[7101] = {"Calibrate", 1, MENU_IMMEDIATE};
  EXPECT_EQ(panel->mMakeTitle(7100), "Spot Editor");
  EXPECT_EQ(panel->mMakeTitle(7101), "Calibrate");
  EXPECT_EQ(panel->mMakeTitle(7199), "Unknown dialog");
  ptest::ClaimsScope scope;
  Wsitem* item = ptest::fake_item(4);
  scope.claims.names[item] = "gel 12.gel";
  panel->mAttachItem(item);
  EXPECT_EQ(panel->mMakeTitle(7100), "Spot Editor - gel 12.gel");
  panel->mDetachItem();
}

// Commands refused while a restricting panel is open, and the ones that
// still run: ungated ones, those whose flags meet the mask, listed codes.
class Restriction : public PanelBase {
 protected:
  static int ran(CommandRecord*) { return 0; }
  std::vector<FunctionTableEntry> table = {
      {100, ran, 0, 0, 0},      {101, ran, 0, 0x1000, 0}, {102, ran, 0, 0, 0},
      {7511, ran, 0, 0, 0},     {7663, ran, 0, 0, 0},     {7000, ran, 0, 0, 0},
  };
  void SetUp() override {
    PanelBase::SetUp();
    fun_table_register(table.data(), static_cast<int>(table.size()));
    fx.commands.menu[100] = {"Measure", 1, MENU_IMMEDIATE};
  }
  static int run(int32_t code, int32_t origin = FUN_ORIGIN_MENU) {
    return fun_exec_cmd(code, nullptr, nullptr, origin, nullptr, nullptr);
  }
};

TEST_F(Restriction, ARestrictingPanelRefusesAllButTheAllowedCommands) {
  const int32_t allowed[] = {102};
  panel->mRestrictCommands(0x1000, allowed, 1, "Spot Editor");
  struct Case {
    int32_t code, origin;
    bool runs;
  };
  for (const Case& c : {Case{100, FUN_ORIGIN_MENU, false}, Case{100, FUN_ORIGIN_UNGATED, true},
                        Case{101, FUN_ORIGIN_MENU, true}, Case{102, FUN_ORIGIN_MOUSE, true},
                        Case{7000, FUN_ORIGIN_PROGRAM, false}}) {
    SCOPED_TRACE(c.code);
    fx.commands.alerts.clear();
    EXPECT_EQ(run(c.code, c.origin) == 0, c.runs);
    EXPECT_EQ(fx.commands.alerts.size(), c.runs ? 0u : 1u);
  }
  run(100);
  ASSERT_FALSE(fx.commands.alerts.empty());
  EXPECT_EQ(fx.commands.alerts.back().message, "'Measure' may not be used while the\nSpot Editor window is open.");
  run(7000);
  EXPECT_EQ(fx.commands.alerts.back().message, "This function may not be used while the\nSpot Editor window is open.");
  // Clearing (and deleting the panel) lets everything run again.
  panel->mClearCommandRestriction();
  EXPECT_EQ(run(100), 0);
  panel->mRestrictCommands(0, nullptr, 0, "Spot Editor");
  delete panel;
  deleted = true;
  EXPECT_EQ(run(100), 0);
}

// A window name is shown as it is: its '%' never becomes part of the format.
TEST_F(Restriction, AWindowNameWithPercentSignsIsShownLiterally) {
  panel->mRestrictCommands(0, nullptr, 0, "Scan 100%s %n%d");
  run(100);
  ASSERT_EQ(fx.commands.alerts.size(), 1u);
  EXPECT_EQ(fx.commands.alerts[0].message, "'Measure' may not be used while the\nScan 100%s %n%d window is open.");
}

TEST_F(Restriction, BlockedFileCommandsAreRefusedAndOthersRun) {
  panel->mBlockFileCommands();
  EXPECT_EQ(run(7511), -1);
  EXPECT_EQ(run(7663), -1);
  EXPECT_EQ(run(7511, FUN_ORIGIN_UNGATED), 0);
  EXPECT_EQ(run(7000), 0);
  ASSERT_EQ(fx.commands.alerts.size(), 2u);
  EXPECT_EQ(fx.commands.alerts[0].message, "");  // no restriction message was set
  panel->mRestrictCommands(0xffffffff, nullptr, 0, "Calibration");
  run(7511);
  EXPECT_EQ(fx.commands.alerts.back().message, "This function may not be used while the\nCalibration window is open.");
  panel->mClearCommandRestriction();
  panel->mUnblockFileCommands();
  EXPECT_EQ(run(7511), 0);
}

// A panel larger than the screen's room: its window keeps inside the room
// with scroll bars, shows the panel's top left corner first, and the wheel
// and the bars' arrows bring the far edge in, where a click reaches the
// button there.
TEST_F(PanelBase, APanelLargerThanTheScreenScrollsInsideItsWindow) {
  enum : int32_t { ID_SPACE = 40, ID_FAR = 41 };
  struct Case {
    const char* name;
    int space_width, space_height;  // in screens
    bool vertical;
  } cases[] = {{"taller", 1, 3, true}, {"wider", 3, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::Size screen = plat::screenSize();
    pnl* r = record();
    int w = 0, h = 0;
    panel->mGetMinimumSize(&w, &h);  // builds the controls
    pel* space = r->mAddSpacer(r->root, ID_SPACE, 0, 0);
    space->fixed_width = c.space_width * screen.width / 3;
    space->fixed_height = c.space_height * screen.height / 3;
    pel* far = r->mAddPushButton(r->root, ID_FAR, "Far");
    // Below the controls, or beside them.
    space->row = far->row = 0;
    if (c.vertical) space->row = 1, far->row = 2;
    show();
    gfxwin* win = record()->window->win;
    Imgbox area = gfx_allowed_area();
    const Imgbox& outer = win->outer_screen_box;
    EXPECT_TRUE(outer.first.x >= area.first.x && outer.last.x <= area.last.x && outer.first.y >= area.first.y &&
                outer.last.y <= area.last.y)
        << "the window leaves the screen's room";
    EXPECT_EQ(gfx_has_scrollbars(win), 0);
    auto inside = [&](const pel* e) {
      return e->rect.first.x >= 0 && e->rect.last.x < win->width && e->rect.first.y >= 0 &&
             e->rect.last.y < win->height;
    };
    EXPECT_TRUE(inside(r->mFindPel(ID_OK))) << "the panel's first control is not in view at first";
    EXPECT_FALSE(inside(far));
    plat::Surface before = plat::headless::windowPixels(win->handle);

    // The wheel scrolls the taller panel; the bar's arrow steps the wider one.
    plat::Point middle = window_screen_point(record()->window, win->width / 2, win->height / 2);
    plat::ScrollBar bar = c.vertical ? plat::ScrollBar::Vertical : plat::ScrollBar::Horizontal;
    for (int i = 0; i < 200 && !inside(far); ++i) {
      if (c.vertical) {
        plat::headless::wheel(middle, -120);
      } else {
        plat::Rect arrow = plat::scrollGeometry(win->handle, bar).lineDown;
        plat::headless::click({(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2});
      }
      settle();
      panel_sync_dispatch(record());
    }
    ASSERT_TRUE(inside(far)) << "the far button never came into view";
    EXPECT_EQ(plat::scrollInfo(win->handle, bar).pos, c.vertical ? record()->scroll_y : record()->scroll_x);
    plat::Surface after = plat::headless::windowPixels(win->handle);
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x)
        changed += !(after.pixel(x, y, plat::defaultPalette()) == before.pixel(x, y, plat::defaultPalette()));
    EXPECT_GT(changed, 0) << "the window was not drawn again";
    panel->log.clear();
    plat::headless::click(window_screen_point(record()->window, (far->rect.first.x + far->rect.last.x) / 2,
                                              (far->rect.first.y + far->rect.last.y) / 2));
    settle();
    panel_sync_dispatch(record());
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "control"), 1);
    // Back to the first control, the least scroll that shows it whole.
    panel_scroll_into_view(record(), record()->mFindPel(ID_OK));
    const pel* ok = record()->mFindPel(ID_OK);
    EXPECT_TRUE(inside(ok));
    // The least: the control touches the window's edge it came in by.
    EXPECT_TRUE(c.vertical ? ok->rect.last.y == win->height - 1 : ok->rect.first.x == 0);
    // A fresh panel for the next case.
    TearDown();
    deleted = false;
    SetUp();
  }
}

TEST_F(PanelBase, TheMinimumSizeBuildsTheControlsAndLaysThemOut) {
  int w = 0, h = 0;
  panel->mGetMinimumSize(&w, &h);
  EXPECT_NE(pnl_find(record(), ID_LABEL), nullptr);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_EQ(record()->window, nullptr);
}

}  // namespace

namespace {

int g_relayed = 0;
int count_event(PanelEvent*, HandlerEntry* entry) {
  g_relayed += entry->user;
  return HANDLER_STOP;
}

// The events of an embedded window reach the panel's callback only while
// the element takes input.
TEST_F(PanelBase, EmbeddedWindowEventsReachTheCallbackWhileTheElementTakesInput) {
  pnl* r = record();
  pel* frame = r->mAddGraphicsFrame(r->root, 40, 60, 30, 0);
  panel->mSetControlEventCallback(40, count_event, panel, 5);
  ASSERT_NE(frame->event_callback, nullptr);
  auto send = [&] {
    PanelEvent e{};
    e.type = PE_BUTTON_PRESS;
    HandlerEntry relay(frame->event_callback, frame->event_owner, frame->event_user);
    return relay.mCall(&e);
  };
  g_relayed = 0;
  EXPECT_EQ(send(), HANDLER_STOP);
  EXPECT_EQ(g_relayed, 5);
  frame->state |= PEL_DISABLED;
  EXPECT_EQ(send(), HANDLER_GO_ON);
  EXPECT_EQ(g_relayed, 5);
  panel->mSetControlEventCallback(40, nullptr, nullptr, 0);
  EXPECT_EQ(frame->event_callback, nullptr);
}

TEST_F(PanelBase, EmbeddedWindowSizesGrowToTakeInABox) {
  pnl* r = record();
  r->mAddGraphicsFrame(r->root, 40, 60, 30, 0);
  r->mAddPushButton(r->root, 41, "Not a window");
  struct Case {
    Imgloc origin, corner;
    int result, width, height;
  };
  const Case cases[] = {
      {{0, 0}, {50, 20}, 0, 60, 30},   // inside already
      {{10, 0}, {50, 20}, 3, 70, 30},  // the origin pushes the width
      {{0, 0}, {80, 45}, 3, 80, 45},   // the corner sets both
  };
  for (const Case& c : cases) {
    panel->mSetControlWindowWidth(40, 60);
    panel->mSetControlWindowHeight(40, 30);
    EXPECT_EQ(panel->mGrowControlWindow(40, c.origin, c.corner), c.result);
    int w = 0, h = 0;
    panel->mGetControlWindowSize(40, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  int w = 1, h = 1;
  panel->mGetControlWindowSize(41, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(panel->mGrowControlWindow(41, {0, 0}, {90, 90}), 0);
}

}  // namespace

namespace {

// A timer works only while the panel is shown; its ticks reach the
// components, last registered first, and then the panel.
TEST_F(PanelBase, TimerTicksReachTheComponentsLastFirstThenThePanel) {
  TickComponent a(panel, "a"), b(panel, "b");
  panel->mStartTimer(77, 50);  // not shown yet: nothing starts
  EXPECT_EQ(record()->timer_callback, nullptr);
  show();
  panel->mStartTimer(77, 50);
  plat::headless::advance(60);
  settle();
  ASSERT_GE(panel->log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(panel->log.begin(), panel->log.begin() + 3),
            (std::vector<std::string>{"b 77", "a 77", "timer 77"}));
  panel->mStopTimer(77);
  panel->log.clear();
  plat::headless::advance(200);
  settle();
  EXPECT_TRUE(panel->log.empty());
}

}  // namespace

namespace {

// A click on a radio button chooses it in its group before the owner hears
// of the click, and a second click leaves it chosen; a check box outside a
// group still toggles.
TEST_F(PanelBase, AClickedRadioButtonIsChosenInItsGroup) {
  pnl* r = record();
  int w = 0, h = 0;
  panel->mGetMinimumSize(&w, &h);  // builds the controls
  pel* a = r->mAddToggleButton(r->root, 30, "First choice");
  pel* b = r->mAddToggleButton(r->root, 31, "Second choice");
  a->radio_group = b->radio_group = 9;
  show();
  panel->mSetChecked(30, true);
  std::vector<bool> seen;
  panel->on = [&](const std::string& slot, ControlEvent& e) -> std::optional<int> {
    if (slot == "control" && e.ident == 31) seen.push_back(panel->mIsChecked(31));
    return std::nullopt;
  };
  auto click = [&](pel* e) {
    plat::headless::click(window_screen_point(r->window, (e->rect.first.x + e->rect.last.x) / 2,
                                              (e->rect.first.y + e->rect.last.y) / 2));
    settle();
    panel_sync_dispatch(r);
  };
  click(b);
  EXPECT_TRUE(panel->mIsChecked(31));
  EXPECT_FALSE(panel->mIsChecked(30));
  click(b);
  EXPECT_TRUE(panel->mIsChecked(31)) << "a second click turned the choice off";
  EXPECT_FALSE(panel->mIsChecked(30));
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
}

// The everyday control operations by ident; an ident without an element
// changes nothing and reads as off.
TEST_F(PanelBase, ControlOperationsByIdent) {
  pnl* r = record();
  int w = 0, h = 0;
  panel->mGetMinimumSize(&w, &h);  // builds the controls
  pel* a = r->mAddToggleButton(r->root, 20, "A");
  pel* b = r->mAddToggleButton(r->root, 21, "B");
  a->radio_group = b->radio_group = 7;
  pel* gauge = r->mAddGauge(r->root, 22, "", "%d", 0, 100, 5, 0.0f, 80, 10);
  show();

  panel->mSetChecked(20, true);
  panel->mSetChecked(21, true);
  EXPECT_FALSE(panel->mIsChecked(20));  // one member of a radio group is on
  EXPECT_TRUE(panel->mIsChecked(21));

  panel->mEnableControl(ID_APPLY, false);
  EXPECT_FALSE(panel->mIsEnabled(ID_APPLY));
  panel->mEnableControl(ID_APPLY, true);
  EXPECT_TRUE(panel->mIsEnabled(ID_APPLY));

  EXPECT_TRUE(panel->mIsControlShown(ID_LABEL));
  panel->mHideControl(ID_LABEL, true);
  EXPECT_FALSE(panel->mIsControlShown(ID_LABEL));
  panel->mHideControl(ID_LABEL, false);
  EXPECT_TRUE(panel->mIsControlShown(ID_LABEL));
  EXPECT_TRUE(panel->mIsControlShown(999));  // no element: nothing hides it

  struct Count {
    int done, total;
    float fraction;
  };
  for (const Count& c : {Count{3, 4, 0.75f}, Count{5, 0, 0.0f}, Count{1, -2, 0.0f}}) {
    panel->mSetProgressCount(22, c.done, c.total);
    EXPECT_FLOAT_EQ(gauge->fraction, c.fraction);
  }

  for (int32_t missing : {999, -5}) {
    panel->mEnableControl(missing, true);
    panel->mSetChecked(missing, true);
    panel->mHideControl(missing, true);
    EXPECT_FALSE(panel->mIsChecked(missing));
    EXPECT_FALSE(panel->mIsEnabled(missing));
    EXPECT_EQ(panel->mGetControlWindow(missing), nullptr);
  }
  EXPECT_EQ(panel->mGetFocusIdent(), -1);

  panel->mDisableInput();
  EXPECT_TRUE(r->state_a & PNL_A_IGNORES_POINTER);
  EXPECT_FALSE(panel->mIsEnabled(0));
  panel->mEnableInput();
  EXPECT_FALSE(r->state_a & PNL_A_IGNORES_POINTER);
  EXPECT_TRUE(panel->mIsEnabled(0));

  panel->mSetPlacement(nullptr);
  EXPECT_EQ(r->placement.kind, PLACE_CENTRE);
  EXPECT_EQ(r->placement.alignment, 0x44u);
}

// The stored position brings the window back where it was asked to be.
TEST_F(PanelBase, AStoredWindowPositionIsWhereThePanelOpensNext) {
  show();
  int x = 0, y = 0;
  panel->mGetWindowPosition(&x, &y);
  panel->mClose();
  panel->mSetWindowPosition(x - 30, y + 20);
  EXPECT_TRUE(record()->state_a & PNL_A_POSITION_STORED);
  show();
  int x2 = 0, y2 = 0;
  panel->mGetWindowPosition(&x2, &y2);
  EXPECT_EQ(x2, x - 30);
  EXPECT_EQ(y2, y + 20);
}

// The modal-command state is pushed once however often it is entered, and
// goes with the panel.
TEST_F(PanelBase, TheModalCommandStateIsPushedOnceAndGoesWithThePanel) {
  fun_modal_state(1, false);  // a level of someone else's, without the modal flag
  panel->mEnterModalState();
  panel->mEnterModalState();
  EXPECT_TRUE(app_flags_test(APP_MODAL_COMMAND));
  panel->mLeaveModalState();
  EXPECT_FALSE(app_flags_test(APP_MODAL_COMMAND));
  panel->mLeaveModalState();  // not pushed: the other level stays
  EXPECT_TRUE(fun_commands_locked());
  panel->mEnterModalState();
  delete panel;
  deleted = true;
  EXPECT_FALSE(app_flags_test(APP_MODAL_COMMAND));
  EXPECT_EQ(fun_modal_state(0, false), 0);
}

}  // namespace

namespace {

// The first shown row of a list whose rows scroll, set by row (at most the
// last) or by the element to show.
TEST_F(PanelBase, ListsScrollToARowOrToAnElement) {
  scrollbar_install_hooks();
  pnl* r = record();
  pel* list = r->mAddFrame(r->root, 10, 20);
  list->state |= PEL_SCROLLING_ROWS;
  for (int i = 0; i < 20; ++i) {
    pel* row = r->mAddLabel(list, 100 + i, "row");
    row->row = static_cast<int16_t>(i + 1);
    row->fixed_height = 30;
  }
  pnl_set_visible_rows(r, list, 5);
  panel_layout(r);
  EXPECT_EQ(panel->mGetListScrollRow(10), 0);
  struct Case {
    int asked, first;
  };
  for (const Case& c : {Case{7, 7}, Case{99, 19}, Case{-3, 0}, Case{19, 19}}) {
    SCOPED_TRACE(c.asked);
    panel->mScrollListTo(10, c.asked);
    EXPECT_EQ(panel->mGetListScrollRow(10), c.first);
  }
  panel->mScrollToControl(10, 112);
  EXPECT_LE(list->first_row, 12);
  EXPECT_GE(list->last_row, 12);
  EXPECT_EQ(panel->mGetListScrollRow(10), list->first_row);
  pnl_set_visible_rows(r, list, 0);  // every row shown: nothing scrolls
  EXPECT_EQ(panel->mGetListScrollRow(10), 0);
  EXPECT_EQ(panel->mGetListScrollRow(999), 0);
}

}  // namespace

namespace {

// Showing a panel that is open raises its window instead of making a
// second one for the same record; a modal run of it does not start.
TEST_F(PanelBase, ShowingAnOpenPanelAgainRaisesItsOneWindow) {
  show();
  Gvrwin* window = record()->window;
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  EXPECT_EQ(record()->window, window);
  EXPECT_EQ(panel->opened, 1);
  EXPECT_EQ(panel->mRunModal(0x20), PANEL_RESULT_CLOSED);
  EXPECT_EQ(record()->window, window);
  EXPECT_FALSE(panel->mRunningModally());
}

}  // namespace
