// The panel that long operations show their progress in: an icon and a
// message, an optional gauge, counter, busy animation, extra text lines and
// buttons (usually one to stop the work). It is driven from the working
// code on the one thread: each progress call also lets waiting window
// events run, so that a press on a button is noticed at the next call.
// Callers that learn of a press abandon the work, as a rule by throwing
// CTLCanceledException; the indicator itself never throws for a press.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_base.h"

// Control idents of a progress panel.
enum : int32_t {
  PROGRESS_ID_TOP = 101, PROGRESS_ID_ICON = 102, PROGRESS_ID_MESSAGE = 103, PROGRESS_ID_GAUGE = 104,
  PROGRESS_ID_COUNTER_LABEL = 105, PROGRESS_ID_COUNTER = 106, PROGRESS_ID_ANIMATION = 107,
  PROGRESS_ID_BUTTONS = 108,
  PROGRESS_ID_FIRST_BUTTON = 109,  // + the button's index
  PROGRESS_ID_FIRST_LINE = 209,    // + the line's index
};
// The open flags of the panel's window.
constexpr uint32_t PROGRESS_OPEN_FLAGS = 0x800020;
constexpr int PROGRESS_LINE_MAX = 128;
// The counter shows 8 characters; its text holds any count.
constexpr int PROGRESS_COUNTER_CHARS = 8;
constexpr size_t PROGRESS_COUNTER_SIZE = 12;

struct ProgressLine {
  char text[PROGRESS_LINE_MAX + 4];
  int max_length;
  int id;
};

class CProgressIndicator : public CPanel {
 public:
  explicit CProgressIndicator(bool with_gauge);
  ~CProgressIndicator() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  // Escape or the close box: a request to stop, as the first button (the
  // panel belongs to its owner, who deletes it).
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Set-up, before mOpen.
  void mSetText(const char* text);
  void mSetGaugeKind(int kind) { m_gaugeKind = kind; }
  void mAddButton(const char* name);
  void mAddLine(int max_length) { mAddLineWithId(0, max_length); }
  void mAddLineWithId(int id, int max_length);
  void mSetCounterLabel(const char* text);
  void mEnableAnimation() { m_animation = true; }
  void mSetPollStep(bool on, float step);
  void mSetShowDelay(int seconds) { m_showDelay = seconds; }
  void mOpen(const PlacementDesc* placement, bool grab_input);

  // While working: true once a button was pressed.
  bool mSetFraction(float fraction);
  bool mSetCount(int done, int total);
  bool mAnimate();
  void mIncrementCount();
  // Sets the count shown (an operation that resumes counts on from there).
  void mSetCounterValue(int count);
  void mSetMessage(const char* text) { mSetLineText(0, text); }
  void mPrintMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void mSetLineText(int id, const char* text);
  void mResetChoice() { m_chosen = -1; }
  void mClose();

  bool mShown() const { return m_shown; }
  const std::string& mText() const { return m_message; }
  int mChosen() const { return m_chosen; }
  int mCount() const { return m_count; }
  const char* mCounterText() const { return m_counterText; }
  const std::vector<ProgressLine>& mLines() const { return m_lines; }

 private:
  void mMaybeShow(float fraction);
  void mShowNow();
  void mPollIfButtons();
  void mReleaseGrab();
  double mSeconds() const;

  bool m_gauge;
  int m_gaugeKind = 0;
  bool m_pollStep = false;
  float m_step = 0, m_nextStep = 0;
  std::string m_message = "Progress";
  int m_icon;
  int m_chosen = -1;
  std::vector<std::string> m_buttons;
  std::vector<ProgressLine> m_lines;
  std::string m_counterLabel;
  char m_counterText[PROGRESS_COUNTER_SIZE] = "0";
  int m_count = 0;
  bool m_animation = false;
  uint64_t m_stopwatchMs = 0;
  int m_lastFrame = -1;
  int m_showDelay = 0;
  double m_startSeconds = 0;
  bool m_shown = false;
  bool m_grab = false;
  Gvrwin* m_grabbed = nullptr;
};

// Lets the window layer's progress stand-ins (CommandServices::mProgressOpen,
// mProgressCount and mProgressClose) open this panel, with a Stop button;
// runs at start-up.
void progress_install_hooks();
// Back to a fresh start: a progress panel the window layer opened is
// closed and deleted.
void progress_hooks_reset();
// Whether the window layer's progress stand-ins open this panel (callers
// with lines or a delay then make their own indicator).
bool progress_hooks_installed();
