/*
 * Runs the service tool that exercises a spot cutter: a panel of test choices and manual moves,
 * with the cutter's status shown live. Opening the tool queues a second command, whose loop calls
 * mRunCycle again and again and polls events in between. The event handlers change the options
 * held by m_cycle or act on the cutter directly, and mUpdateControls then writes the resulting
 * state back to the controls. Quitting sets a flag that the next mRunCycle acts on, so the head is
 * parked and the panel closed from the loop and not from inside a handler. One static pointer
 * records the open tool and is how the commands find it.
 */
#include "cutters/veyra_tester_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/veyra_commands.h"
#include "cutters/veyra_service_panels.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_status_page.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kTitledFrameKind = 0;
constexpr int kNoSizeGroup = 0, kNoMargin = 0;
// Shared by the three movement radio buttons, which stand for the single value o.mode.
constexpr int kModeGroup = 1;
constexpr int kValueGroup = 1;
constexpr int kInputChars = 8, kFieldChars = 32, kShortChars = 6;
constexpr float kMsPerSecond = 1000.0f;
// Range of the Z sent by "Move to X,Y,Z": a typed 55 goes out as 40 and a typed -2 as 0.
constexpr float kZLow = 0, kZHigh = 40;
constexpr int kRawLight = 1;
constexpr int kPollEvents = 10;

// Does not own the tool; the constructor sets the pointer and the destructor clears it.
struct Open {
  CVeyraTester* tool = nullptr;
};
// A static inside the function is built at first use, so it does not depend on the order in which
// other statics are initialised.
Open& open_tool() {
  static Open open;
  return open;
}

struct Check {
  int32_t ident;
  const char* label;
};

}  // namespace

// m_cycle is built from *m_cutter and m_draws, so both must be declared before it in the class:
// members are initialised in the order of declaration, not in the order of this list. The
// parameter is empty after the move, which is why the body uses m_cutter.
CVeyraTester::CVeyraTester(std::unique_ptr<CVeyraSpotCutter> cutter)
    : m_cutter(std::move(cutter)), m_draws(CServiceDraws::sTimeSeed()), m_cycle(*m_cutter, m_draws) {
  mSetTitle(kVeyraToolTitle);
  m_cutter->mLink().mSetTrace(true);
  std::snprintf(m_exposure.data(), m_exposure.size(), "1.0");
  // The cycle reports text by frame number, and this maps each number to the text field of that
  // frame; other numbers are dropped. The callback holds this, so it must not be called once the
  // tool is gone.
  m_cycle.show = [this](int frame, const std::string& text) {
    switch (frame) {
      case kVeyraFrameXyz: mShowText(VTOOL_XYZ_TEXT, text); break;
      case kVeyraFrameLight: mShowText(VTOOL_LIGHT_TEXT, text); break;
      case kVeyraFramePump: mShowText(VTOOL_PUMP_TEXT, text); break;
      case kVeyraFrameDoor: mShowText(VTOOL_DOOR_TEXT, text); break;
      case kVeyraFrameHead: mShowText(VTOOL_HEAD_TEXT, text); break;
      default: break;
    }
  };
  // Registered last, so that an exception earlier in the constructor leaves no pointer to a
  // half-built tool.
  open_tool().tool = this;
}

CVeyraTester::~CVeyraTester() {
  // Clears the entry just when it names this tool, so that destroying one tool cannot unregister
  // another.
  if (open_tool().tool == this) open_tool().tool = nullptr;
}

CVeyraTester* CVeyraTester::sOpen() { return open_tool().tool; }

// Lays out the panel from nested frames, where ROW_NEW starts a row and ROW_SAME continues one.
// The identifiers given here are those the event handlers switch on and mUpdateControls writes to,
// so a control needs the same one in all three places.
void CVeyraTester::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder tests = root.mAddTitledFrame(VTOOL_TESTS, ROW_NEW, "Tests", kTitledFrameKind);
  PanelBuilder left = tests.mAddFrame(102, ROW_NEW);
  PanelBuilder xyz = left.mAddTitledFrame(VTOOL_XYZ_FRAME, ROW_NEW, "X-Y-Z test", kTitledFrameKind);
  xyz.mAddCheckBox(VTOOL_XYZ, ROW_NEW, "Enable X-Y-Z test", kNoSizeGroup);
  xyz.mAddRadioButton(VTOOL_RANDOM, ROW_NEW, "Random movements", kModeGroup, kNoSizeGroup);
  xyz.mAddRadioButton(VTOOL_LIMITS, ROW_NEW, "Movement to limits", kModeGroup, kNoSizeGroup);
  xyz.mAddRadioButton(VTOOL_FIXED, ROW_NEW, "Fixed set of points", kModeGroup, kNoSizeGroup);
  // These four options have a frame of their own so that mUpdateControls can enable or disable
  // them together; they are enabled in the fixed points mode.
  PanelBuilder fixed = xyz.mAddFrame(VTOOL_FIXED_FRAME, ROW_NEW);
  for (const Check& c : {Check{VTOOL_DROP, "Drop head at points"}, Check{VTOOL_HOME_BETWEEN, "Home head between points"},
                         Check{VTOOL_PREPARE, "Prepare run between points"},
                         Check{VTOOL_HYDRATE, "Hydrate between points"}})
    fixed.mAddCheckBox(c.ident, ROW_NEW, c.label, kNoSizeGroup);
  xyz.mAddTextField(VTOOL_XYZ_TEXT, ROW_NEW, m_xyzText.data(), int(m_xyzText.size()), kFieldChars, true, false,
                    false);
  xyz.mAddLabel(116, ROW_NEW, "Pos(mm): X");
  xyz.mAddTextInput(VTOOL_X, ROW_SAME, m_xText.data(), int(m_xText.size()), kInputChars);
  xyz.mAddLabel(118, ROW_SAME, "Y");
  xyz.mAddTextInput(VTOOL_Y, ROW_SAME, m_yText.data(), int(m_yText.size()), kInputChars);
  xyz.mAddLabel(120, ROW_SAME, "Z");
  xyz.mAddTextInput(VTOOL_Z, ROW_SAME, m_zText.data(), int(m_zText.size()), kInputChars);
  xyz.mAddButton(VTOOL_HOME, ROW_NEW, "Move to home", kNoSizeGroup);
  xyz.mAddButton(VTOOL_MOVE, ROW_SAME, "Move to X,Y,Z", kNoSizeGroup);
  PanelBuilder pump = left.mAddTitledFrame(VTOOL_PUMP_FRAME, ROW_NEW, "Pump test", kTitledFrameKind);
  pump.mAddCheckBox(VTOOL_PUMP, ROW_NEW, "Enable pump test", kNoSizeGroup);
  pump.mAddTextField(VTOOL_PUMP_TEXT, ROW_NEW, m_pumpText.data(), int(m_pumpText.size()), kFieldChars, true, false,
                     false);
  pump.mAddButton(VTOOL_FLUSH, ROW_NEW, "Pump source->waste", kNoSizeGroup);
  PanelBuilder door = left.mAddTitledFrame(VTOOL_DOOR_FRAME, ROW_NEW, "Door test", kTitledFrameKind);
  door.mAddCheckBox(VTOOL_DOOR, ROW_NEW, "Enable door test", kNoSizeGroup);
  door.mAddTextField(VTOOL_DOOR_TEXT, ROW_NEW, m_doorText.data(), int(m_doorText.size()), kFieldChars, true, false,
                     false);
  PanelBuilder right = tests.mAddFrame(103, ROW_SAME);
  PanelBuilder camera = right.mAddTitledFrame(VTOOL_CAMERA_FRAME, ROW_NEW, "Camera test", kTitledFrameKind);
  camera.mAddCheckBox(VTOOL_CAMERA, ROW_NEW, "Enable camera test", kNoSizeGroup);
  camera.mAddButton(VTOOL_ACQUIRE, ROW_NEW, "Acquire raw image", kNoSizeGroup);
  camera.mAddLabel(128, ROW_NEW, "Exposure time (secs)");
  // The exposure has no case in mOnTextEvent; mAcquireRaw reads the typed text when an image is
  // taken.
  camera.mAddTextInput(VTOOL_EXPOSURE, ROW_SAME, m_exposure.data(), int(m_exposure.size()), int(m_exposure.size()));
  PanelBuilder light = right.mAddTitledFrame(VTOOL_LIGHT_FRAME, ROW_NEW, "Light test", kTitledFrameKind);
  light.mAddCheckBox(VTOOL_LIGHT, ROW_NEW, "Enable light test", kNoSizeGroup);
  light.mAddLabel(133, ROW_NEW, "Intensity");
  light.mAddTextInput(VTOOL_INTENSITY, ROW_SAME, m_intensity.data(), int(m_intensity.size()), kShortChars);
  light.mAddTextField(VTOOL_LIGHT_TEXT, ROW_NEW, m_lightText.data(), int(m_lightText.size()), kFieldChars, true,
                      false, false);
  light.mAddToggleButton(VTOOL_LIGHT_ON, ROW_NEW, "Light on", kNoSizeGroup);
  PanelBuilder head = right.mAddTitledFrame(VTOOL_HEAD_FRAME, ROW_NEW, "Head test", kTitledFrameKind);
  head.mAddCheckBox(VTOOL_HEAD, ROW_NEW, "Enable head test", kNoSizeGroup);
  head.mAddTextField(VTOOL_HEAD_TEXT, ROW_NEW, m_headText.data(), int(m_headText.size()), kFieldChars, true, false,
                     false);
  PanelBuilder puck = right.mAddTitledFrame(VTOOL_PUCK_FRAME, ROW_NEW, "Puck Damage Test", kTitledFrameKind);
  puck.mAddCheckBox(VTOOL_PUCK, ROW_NEW, "Enable puck damage test", kNoSizeGroup);
  puck.mAddButton(VTOOL_PUCK_SETUP, ROW_NEW, "Setup for test", kNoSizeGroup);
  root.mAddLabel(150, ROW_NEW, "Iterations");
  root.mAddTextInput(VTOOL_ITERATIONS, ROW_SAME, m_iterations.data(), int(m_iterations.size()), kShortChars);
  root.mAddLabel(152, ROW_SAME, "Number");
  root.mAddTextField(VTOOL_COUNTER, ROW_SAME, m_counter.data(), int(m_counter.size()), kShortChars, true, false,
                     false);
  root.mAddButton(VTOOL_START, ROW_NEW, "Start", kNoSizeGroup);
  root.mAddButton(VTOOL_STOP, ROW_SAME, "Stop", kNoSizeGroup);
  root.mAddCancelButton(VTOOL_QUIT, ROW_SAME, kNoSizeGroup, kNoMargin);
  PanelBuilder sensors = root.mAddTitledFrame(VTOOL_SENSORS, ROW_SAME, "Sensors", kTitledFrameKind);
  // A default page serves just to obtain the identifiers and labels; mShowStatus later fills in
  // values through the same identifiers.
  const std::vector<VeyraShownField> fields = veyra_status_fields(VeyraStatusPage{});
  // Stops at the shorter of the two lists, since each value label needs a text buffer of its own.
  // Fields beyond the buffers get no control.
  for (size_t i = 0; i < fields.size() && i < m_sensorTexts.size(); ++i) {
    // The caption takes the identifier just below that of its value, so the number before each
    // field's identifier has to stay free.
    sensors.mAddLabel(fields[i].ident - 1, ROW_NEW, fields[i].label);
    sensors.mAddValueLabel(fields[i].ident, ROW_SAME, m_sensorTexts[i].data(), kValueGroup);
  }
  PanelBuilder status = root.mAddTitledFrame(VTOOL_STATUS, ROW_SAME, "Status", kTitledFrameKind);
  // These labels keep their text; a set or clear bit is shown by mShowStatus through the
  // highlight.
  for (const VeyraShownBit& b : veyra_status_bits(VeyraStatusPage{})) status.mAddLabel(b.ident, ROW_NEW, b.label);
  PanelBuilder switches = root.mAddTitledFrame(VTOOL_SWITCHES, ROW_SAME, "Switches", kTitledFrameKind);
  for (const VeyraShownBit& b : veyra_switch_bits(VeyraStatusPage{})) switches.mAddLabel(b.ident, ROW_NEW, b.label);
}

void CVeyraTester::mShowText(int32_t ident, const std::string& text) { service_show_text(this, ident, text.c_str()); }

// Gives the text at text_address when the element has one, otherwise its own text. A panel without
// a record, an unknown identifier and an element without text all give an empty string.
std::string CVeyraTester::mShown(int32_t ident) const {
  const pel* e = mGetRecord() ? panel_find_pel(mGetRecord(), ident) : nullptr;
  if (!e) return "";
  if (e->text_address) return e->text_address;
  return e->text ? e->text : "";
}

// Reads the page before touching any control, so when the read throws, the previous values and
// highlights stay as they were. The exception goes on to the caller.
void CVeyraTester::mShowStatus() {
  uint8_t bytes[kVeyraStatusPageBytes] = {};
  m_cutter->mLink().mReadStatusPage(bytes);
  const VeyraStatusPage page = veyra_decode_status_page(bytes);
  for (const VeyraShownField& f : veyra_status_fields(page)) mShowText(f.ident, f.text);
  for (const VeyraShownBit& b : veyra_status_bits(page)) mSetHighlight(b.ident, b.on);
  for (const VeyraShownBit& b : veyra_switch_bits(page)) mSetHighlight(b.ident, b.on);
}

// Copies the state of the cutter, the cycle and the target position into the controls. A failed
// status read is passed over, so the rest is still refreshed while the cutter does not answer.
void CVeyraTester::mUpdateControls() {
  try {
    mShowStatus();
  } catch (const CTLException&) {
    // The page is read again at the next update.
  }
  const CVeyraToolCycle::Options& o = m_cycle.mOptions();
  // The check marks are derived from the options and not from the clicks, so after a failed action
  // the controls again show what the cycle really holds.
  const struct {
    int32_t ident;
    bool on;
  } checks[] = {{VTOOL_XYZ, o.xyz},         {VTOOL_LIGHT, o.light},     {VTOOL_PUMP, o.pump},
                {VTOOL_DOOR, o.door},       {VTOOL_HEAD, o.head},       {VTOOL_PUCK, o.puck},
                {VTOOL_DROP, o.drop},       {VTOOL_HOME_BETWEEN, o.home}, {VTOOL_PREPARE, o.prepare},
                {VTOOL_HYDRATE, o.hydrate}, {VTOOL_RANDOM, o.mode == VeyraXyzMode::random},
                {VTOOL_LIMITS, o.mode == VeyraXyzMode::limits}, {VTOOL_FIXED, o.mode == VeyraXyzMode::fixed},
                {VTOOL_LIGHT_ON, m_cycle.mLightIsOn()}};
  for (const auto& c : checks) mSetChecked(c.ident, c.on);
  char text[32];
  std::snprintf(text, sizeof text, "%d", m_cycle.mIntensity());
  mShowText(VTOOL_INTENSITY, text);
  std::snprintf(text, sizeof text, "%d", m_cycle.mCounter());
  mShowText(VTOOL_COUNTER, text);
  // Six decimals are written, so a typed 12.5 comes back as 12.500000.
  for (const auto& [ident, value] : {std::pair{VTOOL_X, m_x}, std::pair{VTOOL_Y, m_y}, std::pair{VTOOL_Z, m_z}}) {
    std::snprintf(text, sizeof text, "%f", double(value));
    mShowText(ident, text);
  }
  const bool running = m_cycle.mIsRunning();
  mEnableControl(VTOOL_FIXED_FRAME, o.mode == VeyraXyzMode::fixed);
  // The manual moves drive the same cutter as the cycle, so they are disabled while it runs.
  mEnableControl(VTOOL_HOME, !running);
  mEnableControl(VTOOL_MOVE, !running);
}

int CVeyraTester::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  const char* text = service_committed_text(this, event);
  if (!text) return PANEL_GO_ON;
  // Text that is not a number counts as 0, so "abc" typed for X sets the X target to 0.
  const float value = float(std::atof(text));
  try {
    switch (event.ident) {
      case VTOOL_X: m_x = value; break;
      case VTOOL_Y: m_y = value; break;
      case VTOOL_Z: m_z = value; break;
      case VTOOL_ITERATIONS: m_cycle.mSetIterations(std::atoi(text)); break;
      case VTOOL_INTENSITY: m_cycle.mSetIntensity(std::atoi(text)); break;
      default: return PANEL_GO_ON;
    }
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kVeyraCutterErrorText, e.text(), nullptr);
  }
  // Also reached after an error, so that the intensity field returns to the value the cycle holds
  // instead of the rejected text.
  mUpdateControls();
  return PANEL_GO_ON;
}

void CVeyraTester::mAcquireRaw() {
  // Declared outside the try block so that the item can be deleted below after a save, a cancel or
  // an error alike; it stays null when the acquisition itself throws.
  Wsitem* item = nullptr;
  // The exposure as typed.
  const pel* typed = mGetRecord() ? mGetRecord()->mFindPel(VTOOL_EXPOSURE) : nullptr;
  // Copies the text into the fixed buffer, cut to its size; without typed text the buffer keeps
  // its earlier value, at first "1.0".
  if (typed && typed->text) std::snprintf(m_exposure.data(), m_exposure.size(), "%s", typed->text);
  try {
    // Seconds become whole milliseconds with the fraction dropped: "0.25" gives 250.
    m_cutter->mSetExposureTime(unsigned(float(std::atof(m_exposure.data())) * kMsPerSecond));
    item = m_cutter->mAcquireRawImage(kRawLight);
    // Offered to be kept, then let go.
    if (item) item->mSaveAs(kVeyraSaveRawTitle);
  } catch (const CTLCanceledException&) {
    // The user kept no copy.
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, kVeyraImageErrorText, nullptr, nullptr);
  }
  if (item) ws_delete_item(item);
}

void CVeyraTester::mFlushTest() {
  try {
    uint8_t bytes[kVeyraStatusPageBytes] = {};
    m_cutter->mLink().mReadStatusPage(bytes);
    // Checked before the first stroke, so that a flush does not start on an empty bottle; the
    // progress display has not been made yet at this return.
    if (veyra_decode_status_page(bytes).switches & kVeyraSwitchBottleEmpty) {
      app_commands().mAlert(ALERT_ALERT, kVeyraBottleEmptyText, kVeyraBottleEmptyDetail, nullptr);
      return;
    }
    ServiceProgress progress(kVeyraFlushTitle);
    // Has no upper limit: it ends when mCount returns true or when a cutter call throws.
    for (int count = 1;; ++count) {
      m_cutter->mPrimePump();
      m_cutter->mPollBottles();
      if (progress.mCount(count, 0)) break;
      // Lets waiting events be handled between strokes, since the loop otherwise keeps control
      // until it ends.
      skel_poll_events(kPollEvents, 0);
    }
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kVeyraTestFailedText, e.text(), nullptr);
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, kVeyraTestFailedText, "Unknown error", nullptr);
  }
}

// Check boxes flip their option, radio buttons set the mode and buttons act at once. A cutter
// error is shown as an alert, and the refresh after it brings the controls back in line with the
// actual state.
int CVeyraTester::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // A reference to the cycle's own options, so a change made during a run reaches the cycle
  // without a restart.
  CVeyraToolCycle::Options& o = m_cycle.mOptions();
  try {
    switch (event.ident) {
      case VTOOL_XYZ: o.xyz = !o.xyz; break;
      case VTOOL_LIGHT: o.light = !o.light; break;
      case VTOOL_PUMP: o.pump = !o.pump; break;
      case VTOOL_DOOR: o.door = !o.door; break;
      case VTOOL_HEAD: o.head = !o.head; break;
      case VTOOL_PUCK: o.puck = !o.puck; break;
      case VTOOL_DROP: o.drop = !o.drop; break;
      case VTOOL_HOME_BETWEEN: o.home = !o.home; break;
      case VTOOL_PREPARE: o.prepare = !o.prepare; break;
      case VTOOL_HYDRATE: o.hydrate = !o.hydrate; break;
      case VTOOL_RANDOM: o.mode = VeyraXyzMode::random; break;
      case VTOOL_LIMITS: o.mode = VeyraXyzMode::limits; break;
      case VTOOL_FIXED: o.mode = VeyraXyzMode::fixed; break;
      case VTOOL_HOME:
        m_cutter->mMoveToHome(true);
        m_cutter->mLink().mSendImmediate(kVeyraImmediateHome);
        break;
      case VTOOL_MOVE:
        // X and Y go first; if that move throws, no Z is sent.
        m_cutter->mMoveTo(CRealPoint(m_x, m_y), true, true);
        m_cutter->mLink().mSetZ(std::clamp(m_z, kZLow, kZHigh));
        break;
      case VTOOL_ACQUIRE: mAcquireRaw(); break;
      case VTOOL_LIGHT_ON: m_cycle.mSetLight(!m_cycle.mLightIsOn()); break;
      case VTOOL_FLUSH: mFlushTest(); break;
      case VTOOL_PUCK_SETUP: m_cycle.mPuckSetup(); break;
      case VTOOL_START: m_cycle.mStart(); break;
      case VTOOL_STOP: m_cycle.mStop(); break;
      // Just sets the flag, because this handler may be running inside the event polling of the
      // command loop, which still uses the tool afterwards.
      case VTOOL_QUIT: m_quit = true; break;
      default: return PANEL_GO_ON;
    }
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kVeyraCutterErrorText, e.text(), nullptr);
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CVeyraTester::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  // The cycle parks the head and closes the tool.
  m_quit = true;
  return PANEL_GO_ON;
}

// Reports a failure and lets no exception out, so that mRunCycle goes on to close the panel even
// when the head cannot be parked.
void CVeyraTester::mPark() {
  try {
    m_cutter->mMoveToHome(true);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kVeyraUnableToParkText, e.text(), nullptr);
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, kVeyraUnableToParkText, "Unknown error", nullptr);
  }
}

// One step of the command loop; false tells the loop to end without using the tool again. The quit
// flag is tested first, so a quit takes effect before another cycle step, even during a run.
bool CVeyraTester::mRunCycle() {
  if (m_quit) {
    mPark();
    ControlEvent event{};
    PlacementDesc placement{};
    // Calls the base class by name, because the override in this class would merely set the flag
    // again and the panel would stay open.
    CPanel::mOnCloseRequest(event, placement);
    return false;
  }
  if (m_cycle.mIsRunning()) {
    // Refreshed before the step and again after it, so the panel shows the state the step starts
    // from as well as its result.
    mUpdateControls();
    m_cycle.mCycle();
    mUpdateControls();
  }
  return true;
}

// ---- commands ----

int veyra_tool_command(CommandRecord* record) {
  // At most one tool is opened through this command: a second call raises the existing window and
  // queues no second loop.
  if (CVeyraTester* open = CVeyraTester::sOpen()) {
    open->mRaiseWindow();
    return 0;
  }
  try {
    auto tool = std::make_unique<CVeyraTester>(veyra_make_service_cutter());
    tool->mShowDefault();
    // Given up after mShowDefault has succeeded. If that call throws, the unique_ptr still
    // destroys the tool, and the destructor clears the open pointer, so a later attempt starts
    // afresh.
    tool.release();
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, kVeyraUnableToOpenText, e.text(), nullptr);
    return -1;
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, kVeyraUnableToOpenText, nullptr, nullptr);
    return -1;
  }
  // Queued instead of called, so that this command returns before the loop, which lasts as long as
  // the tool, takes over.
  fun_queue_cmd(CUTTER_CMD_VEYRA_TOOL_CYCLE, record ? record->window : nullptr, nullptr, 0, nullptr, nullptr);
  return 0;
}

int veyra_tool_cycle_command(CommandRecord*) {
  // The open tool is looked up anew in each round and in the waiting loop, because handling events
  // may have closed it.
  while (CVeyraTester* tool = CVeyraTester::sOpen()) {
    if (!tool->mRunCycle()) break;
    long seconds = 0, milliseconds = 0;
    tm_stopwatch_start(&seconds, &milliseconds);
    // The wait is timed from the end of the step, so kVeyraToolCycleMs is the pause between steps,
    // not their period. Events are handled meanwhile, and a result of -2 from the polling ends the
    // command at once.
    while (CVeyraTester::sOpen() && tm_stopwatch_ms(&seconds, &milliseconds) < kVeyraToolCycleMs)
      if (skel_poll_events(kPollEvents, 0) == -2) return 0;
  }
  return 0;
}

// Both handlers are needed: the first opens the tool and queues the second, without which neither
// the tests nor a quit would be carried out.
void veyra_tool_install_commands() {
  skel_add_command_handler({CUTTER_CMD_VEYRA_TOOL, &veyra_tool_command, 0});
  skel_add_command_handler({CUTTER_CMD_VEYRA_TOOL_CYCLE, &veyra_tool_cycle_command, 0});
}
