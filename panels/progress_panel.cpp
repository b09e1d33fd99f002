/*
 * Shows the progress of long work that runs in the caller's own loop. The caller sets texts,
 * buttons and lines first, since the build reads them, then calls mOpen and reports through
 * mSetFraction, mSetCount, mAnimate or the counter and line setters. Some of these calls also poll
 * window events, which is how a button press reaches m_chosen and comes back as a true result.
 * With a show delay, mOpen only notes the time and later updates decide through mMaybeShow when
 * the panel appears. The hooks at the end drive one shared panel for the window layer.
 */
#include "panels/progress_panel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "platform/message_queue.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"

namespace {

constexpr int kProgressInfoIcon = 188, kProgressBlankIcon = 303, kProgressFirstSpinner = 333;
constexpr int kProgressFrames = 8, kProgressFrameMs = 120;
constexpr int kProgressMinWidth = 250, kProgressMinHeight = 80;
constexpr int kProgressMessageFont = 25, kProgressLineFont = 1;
constexpr int kProgressPollCount = 10;
constexpr int kProgressGaugeText = 223;
constexpr int32_t kProgressButtonGroup = 11;
constexpr int kProgressButtonMargin = 15, kProgressButtonTop = 5, kProgressFirstLineTop = 10;
constexpr int kProgressAnimationMargin = 10;
// Alignment bytes: left at the top, centred in the middle, centred, right
// in the middle, right at the bottom.
constexpr uint8_t kProgressAlignTop = 34, kProgressAlignAnimation = 17, kProgressAlignGauge = 1,
                  kProgressAlignBesideCounter = 20, kProgressAlignButtons = 68;
// A fraction is known when it is not negative; the opening rule waits at
// least this long before it judges the work long.
constexpr double kProgressJudgeAfterSeconds = 1.0;
constexpr size_t kProgressPrintSize = 2048;

// The panel the window layer's progress stand-ins opened.
struct ProgressHookState {
  std::unique_ptr<CProgressIndicator> panel;
};
ProgressHookState g_progress;

// Replaces any panel still held. Text and button are set before mOpen, which may build the panel
// at once. The button also makes each later count on the shown panel poll for events.
void progress_hook_open(const char* title) {
  g_progress.panel = std::make_unique<CProgressIndicator>(true);
  g_progress.panel->mSetText(title);
  g_progress.panel->mAddButton("Stop");
  g_progress.panel->mOpen(nullptr, false);
}

bool progress_hook_count(int done, int total) {
  return g_progress.panel && g_progress.panel->mSetCount(done, total);
}

void progress_hook_close() {
  if (!g_progress.panel) return;
  g_progress.panel->mClose();
  g_progress.panel.reset();
}

}  // namespace

CProgressIndicator::CProgressIndicator(bool with_gauge)
    : m_gauge(with_gauge), m_icon(kProgressInfoIcon), m_stopwatchMs(plat::tickCount()) {}

CProgressIndicator::~CProgressIndicator() { mReleaseGrab(); }

double CProgressIndicator::mSeconds() const { return static_cast<double>(plat::tickCount()) / 1000.0; }

void CProgressIndicator::mSetText(const char* text) { m_message = text ? text : ""; }

void CProgressIndicator::mAddButton(const char* name) { m_buttons.emplace_back(name ? name : ""); }

// The length is clamped to 0..PROGRESS_LINE_MAX, so the text and its terminator fit the line's
// buffer. Add lines before the build: the fields are given the buffers inside m_lines, and growing
// the vector can move them.
void CProgressIndicator::mAddLineWithId(int id, int max_length) {
  ProgressLine line{};
  line.max_length = std::clamp(max_length, 0, PROGRESS_LINE_MAX);
  line.id = id;
  m_lines.push_back(line);
}

void CProgressIndicator::mSetCounterLabel(const char* text) {
  m_counterLabel = text ? text : "";
  m_count = 0;
  std::snprintf(m_counterText, sizeof m_counterText, "%d", 0);
}

// The first poll comes once the fraction passes one full step; setting the step again starts that
// count anew.
void CProgressIndicator::mSetPollStep(bool on, float step) {
  m_pollStep = on;
  m_step = step;
  m_nextStep = step;
}

void CProgressIndicator::mBuildControls() {
  PanelBuilder root(this);
  root.mElement()->min_width = kProgressMinWidth;
  root.mElement()->min_height = kProgressMinHeight;
  PanelBuilder top = root.mAddFrame(PROGRESS_ID_TOP, ROW_NEW);
  top.mElement()->align[0] = kProgressAlignTop;
  if (!m_message.empty()) {
    root.mAddLabel(PROGRESS_ID_ICON, ROW_NEW, "", m_icon);
    root.mAddLabel(PROGRESS_ID_MESSAGE, ROW_SAME, m_message.c_str(), 0, kProgressMessageFont);
  }
  // The animation gets its own row only without a counter; otherwise it is added beside the
  // counter below. Either way it has the same ident, by which mAnimate finds it.
  if (m_animation && m_counterLabel.empty()) {
    pel* a = root.mAddLabel(PROGRESS_ID_ANIMATION, ROW_NEW, "", kProgressBlankIcon);
    a->align[0] = kProgressAlignAnimation;
    for (uint8_t& m : a->margin) m = kProgressAnimationMargin;
  }
  if (m_gauge) {
    pel* g = panel_add_gauge(root, PROGRESS_ID_GAUGE, ROW_NEW, m_gaugeKind);
    g->align[0] = kProgressAlignGauge;
    g->mSetTextColor(kProgressGaugeText);
  }
  if (!m_counterLabel.empty()) {
    root.mAddValueLabel(PROGRESS_ID_COUNTER_LABEL, ROW_NEW, m_counterLabel.c_str(), 0);
    pel* c = root.mAddTextField(PROGRESS_ID_COUNTER, ROW_SAME, m_counterText, sizeof m_counterText,
                                PROGRESS_COUNTER_CHARS, false, false, false);
    c->border = 0;
    if (m_animation) {
      pel* a = root.mAddLabel(PROGRESS_ID_ANIMATION, ROW_SAME, "", kProgressBlankIcon);
      a->align[0] = kProgressAlignBesideCounter;
    }
  }
  if (!m_buttons.empty()) {
    PanelBuilder frame = root.mAddFrame(PROGRESS_ID_BUTTONS, ROW_NEW);
    frame.mElement()->align[0] = kProgressAlignButtons;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
      pel* b = frame.mAddButton(PROGRESS_ID_FIRST_BUTTON + static_cast<int32_t>(i), ROW_NEW, m_buttons[i].c_str(),
                                kProgressButtonGroup, kProgressButtonTop);
      b->margin[0] = b->margin[1] = kProgressButtonMargin;
    }
  }
  for (size_t i = 0; i < m_lines.size(); ++i) {
    ProgressLine& line = m_lines[i];
    // A line of length 0 still gets a field one character wide, with room for just the terminator.
    int chars = std::max(1, line.max_length);
    pel* t = root.mAddTextField(PROGRESS_ID_FIRST_LINE + static_cast<int32_t>(i), ROW_NEW, line.text,
                                line.max_length + 1, chars, true, false, false);
    t->font = kProgressLineFont;
    if (i == 0) t->margin[2] = kProgressFirstLineTop;
  }
  mEnterModalState();
}

void CProgressIndicator::mUpdateControls() {
  if (!m_shown) return;
  for (size_t i = 0; i < m_lines.size(); ++i) mRefreshControl(PROGRESS_ID_FIRST_LINE + static_cast<int32_t>(i), false);
}

// Only records the choice and lets the panel go on; the caller learns of it from the next update's
// result and closes the panel itself. A later press replaces an earlier one.
int CProgressIndicator::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  int index = event.ident - PROGRESS_ID_FIRST_BUTTON;
  if (index >= 0 && index < static_cast<int>(m_buttons.size())) m_chosen = index;
  return PANEL_GO_ON;
}

// Closing the window counts as pressing the first button; without buttons the request changes
// nothing.
int CProgressIndicator::mOnCloseRequest(ControlEvent& /*event*/, PlacementDesc& /*placement*/) {
  if (!m_buttons.empty()) m_chosen = 0;
  return PANEL_GO_ON;
}

// The grab wish is kept in a member because a delayed panel takes the input only when mShowNow
// runs.
void CProgressIndicator::mOpen(const PlacementDesc* placement, bool grab_input) {
  mSetPlacement(placement);
  m_grab = grab_input;
  if (m_showDelay > 0) {
    m_startSeconds = mSeconds();
    return;
  }
  mShowNow();
}

void CProgressIndicator::mShowNow() {
  mShow(PROGRESS_OPEN_FLAGS);
  pnl* r = mGetRecord();
  if (!r || !r->window) return;
  if (m_grab) {
    // Onto the window layer's modal list, whose top window alone gets
    // input: a progress panel over a modal dialog hears its own buttons.
    if (skel_modal_window(r->window, true, true) == 0) m_grabbed = r->window;
  }
  // Set only once a window exists, since the updates and mClose rely on it.
  m_shown = true;
}

// Shows a delayed panel after the full delay, or after one second when the work looks long. With a
// delay of 5, a fraction of 0.05 gives 2 * 5 * 0.05 = 0.5, below 1, so it shows early; 0.2 gives 2
// and waits on. A negative fraction means unknown and leaves only the full delay.
void CProgressIndicator::mMaybeShow(float fraction) {
  if (m_showDelay > 0) {
    double waited = mSeconds() - m_startSeconds;
    bool long_work = fraction >= 0 && waited >= kProgressJudgeAfterSeconds &&
                     2.0 * m_showDelay * static_cast<double>(fraction) < 1.0;
    if (waited >= m_showDelay || long_work) mShowNow();
  } else if (m_pollStep) {
    skel_poll_events(kProgressPollCount, 0);
  }
}

void CProgressIndicator::mPollIfButtons() {
  if (!m_buttons.empty()) skel_poll_events(kProgressPollCount, 0);
}

// Answers true once a button was chosen, but false while the panel is hidden, even on the call
// that shows it.
bool CProgressIndicator::mSetFraction(float fraction) {
  if (!m_gauge) return false;
  if (!m_shown) {
    mMaybeShow(fraction);
    return false;
  }
  panel_set_gauge_by_ident(mGetRecord(), PROGRESS_ID_GAUGE, fraction);
  if (!m_pollStep) {
    mPollIfButtons();
  } else if (fraction > m_nextStep) {
    skel_poll_events(kProgressPollCount, 0);
    m_nextStep += m_step;
  }
  return m_chosen >= 0;
}

bool CProgressIndicator::mSetCount(int done, int total) {
  // Both counts become floats before dividing, so 3 of 4 gives 0.75 and not 0; a total of 0 counts
  // as no progress.
  return mSetFraction(total != 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f);
}

bool CProgressIndicator::mAnimate() {
  if (!m_shown) {
    mMaybeShow(-1);
    return false;
  }
  // The frame follows the time since construction, not the number of calls: after 500 ms it is 500
  // / 120 = 4, and after 960 ms it starts again at 0. Calls within one frame redraw nothing.
  int frame = static_cast<int>(((plat::tickCount() - m_stopwatchMs) / kProgressFrameMs) % kProgressFrames);
  if (frame != m_lastFrame) {
    m_lastFrame = frame;
    if (pel* a = mGetRecord() ? mGetRecord()->mFindPel(PROGRESS_ID_ANIMATION) : nullptr) {
      a->image[0] = kProgressFirstSpinner + frame;
      panel_redraw_pel(mGetRecord(), a);
    }
  }
  mPollIfButtons();
  return m_chosen >= 0;
}

void CProgressIndicator::mIncrementCount() { mSetCounterValue(m_count + 1); }

void CProgressIndicator::mSetCounterValue(int count) {
  m_count = count;
  // The text has room for every count (an 8-byte text ran over at
  // 10,000,000); the field shows its first 8 characters.
  std::snprintf(m_counterText, sizeof m_counterText, "%d", m_count);
  if (m_shown) mRefreshControl(PROGRESS_ID_COUNTER, false);
  else mMaybeShow(-1);
}

void CProgressIndicator::mPrintMessage(const char* format, ...) {
  if (!format) return;
  char text[kProgressPrintSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Formatting errors, empty results and texts that do not fit are dropped whole, not cut: 2047
  // characters still pass, 2048 do not.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return;
  mSetMessage(text);
}

// Changes the first line with this id; an unknown id does nothing, and a null text empties the
// line.
void CProgressIndicator::mSetLineText(int id, const char* text) {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    ProgressLine& line = m_lines[i];
    if (line.id != id) continue;
    // Cut to what the line's field holds.
    str_ncopy(line.text, text ? text : "", static_cast<size_t>(line.max_length) + 1);
    if (m_shown) mRefreshControl(PROGRESS_ID_FIRST_LINE + static_cast<int32_t>(i), false);
    else mMaybeShow(-1);
    return;
  }
}

// Clearing m_grabbed makes a second call harmless, as both mClose and the destructor come here.
void CProgressIndicator::mReleaseGrab() {
  if (!m_grabbed) return;
  // Leaving the list ends the window's modal state.
  skel_modal_window(m_grabbed, false, false);
  m_grabbed = nullptr;
}

void CProgressIndicator::mClose() {
  if (!m_shown) return;
  // The grab is released while the window still exists, before the base class closes it.
  mReleaseGrab();
  CPanel::mClose();
  m_shown = false;
}

void progress_install_hooks() {
  ToolkitDialogHooks& hooks = toolkit_dialog_hooks();
  hooks.progress_open = progress_hook_open;
  hooks.progress_count = progress_hook_count;
  hooks.progress_close = progress_hook_close;
}

void progress_hooks_reset() { g_progress.panel.reset(); }

// Judged by the open hook alone; the other two are set together with it.
bool progress_hooks_installed() { return toolkit_dialog_hooks().progress_open == &progress_hook_open; }
