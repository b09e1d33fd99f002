/*
 * Makes spot cutters through a creator registered at run time and answers questions about the
 * preferred model. Creation runs from the preferences through a model check to a loop that repeats
 * single attempts until one succeeds, the user cancels, or a fully simulated attempt fails. The
 * static queries build a fully simulated cutter, ask it one thing and drop it, so they throw when
 * no cutter can be made. The creator is shared state and must be set before anything here makes a
 * cutter.
 */
#include "excision/spot_cutter.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "excision/connect_retry_panel.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "panels/progress_panel.h"
#include "shell/preferences.h"
#include "window/windows/event_routing.h"
#include "window/images/image_view.h"

namespace {

// The creator the cutters registered.
struct SpotCutterState {
  SpotCutterCreator creator;
};
SpotCutterState g_spot_cutter;

constexpr double kMillisecondsToSeconds = 0.001;
constexpr std::size_t kDurationTextBytes = 64;
constexpr std::size_t kAreaMessageBytes = 512;
// The stage view's scale: 15/28 world units (mm) a pixel.
constexpr float kStageViewUnitsPerPixel = 15.0f / 28.0f;

// A temporary cutter of the preferences' model with robot and camera
// simulated.
std::unique_ptr<CSpotCutter> temporary_cutter() { return CSpotCutter::sCreateFromPreferences(true, true); }

constexpr const char* kUnknownFailureText = "Unknown error.";

// Relies on the model numbers being consecutive: 1 to 5 pass, while 0 (no model) and anything
// above 5 fail.
bool known_model(int model) {
  return model >= CSpotCutterTypes::kModelKarvosta25 && model <= CSpotCutterTypes::kModelStrenixMembraneHead;
}

const char* connection_name(int model) {
  switch (model) {
    case CSpotCutterTypes::kModelKarvosta25: return "Karvosta Spot Cutter";
    case CSpotCutterTypes::kModelKarvostaPlus30: return "Karvosta Plus Spot Cutter";
    default: return "Strenix Spot Cutter";
  }
}

// The model an attempt makes: the Strenix family is settled by the head the
// cutter carries (the creator detects it for the generic model), and a
// simulated robot carries the gel head.
int attempt_model(int model, bool simulate_robot) {
  // Models 1 and 2 pass through unchanged. Any Strenix number becomes 4 with a simulated robot,
  // which has no head to detect, and 3 otherwise.
  if (model < CSpotCutterTypes::kModelStrenixGeneric) return model;
  return simulate_robot ? CSpotCutterTypes::kModelStrenixGelHead : CSpotCutterTypes::kModelStrenixGeneric;
}

// One attempt: a new cutter with its port and camera opened unless simulated.
std::unique_ptr<CSpotCutter> attempt(int model, bool simulate_robot, bool simulate_camera) {
  // Calling an empty std::function would throw std::bad_function_call, which failure_text could
  // only report as unknown.
  if (!g_spot_cutter.creator) throw CTLException(kCutterModelNotSetText);
  std::unique_ptr<CSpotCutter> cutter = g_spot_cutter.creator(model, simulate_robot, simulate_camera);
  if (!cutter) throw CTLException(kUnknownCutterModelText);
  return cutter;
}

// What a failed attempt tells the user.
std::string failure_text(const std::exception_ptr& failure) {
  // Rethrowing is the way to get back the type of a stored exception, and with it the text of a
  // CTLException.
  try {
    std::rethrow_exception(failure);
  } catch (const CTLException& e) {
    return e.text();
  } catch (...) {
    return kUnknownFailureText;
  }
}

}  // namespace

void spot_cutter_set_creator(SpotCutterCreator creator) { g_spot_cutter.creator = std::move(creator); }

int spot_cutter_preferred_model() {
  ShellCutterSettings& settings = prefs_cutter_settings();
  settings.mLoad();
  return settings.mModel;
}

bool spot_cutter_classic_ui() {
  ShellCutterSettings& settings = prefs_cutter_settings();
  settings.mLoad();
  return settings.mAdvancedUserMode;
}

const char* CSpotCutter::sGetModelName(int model) {
  switch (model) {
    case kModelKarvosta25: return "Karvosta (25 cm)";
    case kModelKarvostaPlus30: return "Karvosta Plus (30 cm)";
    case kModelStrenixGeneric: return "Strenix generic";
    case kModelStrenixGelHead: return "Strenix with Gel Head";
    case kModelStrenixMembraneHead: return "Strenix with Membrane Head";
    default: return "Unknown cutter model";
  }
}

int CSpotCutter::sGetPreferredModel() { return spot_cutter_preferred_model(); }

std::unique_ptr<CSpotCutter> CSpotCutter::sCreateFromPreferences(bool simulate_robot, bool simulate_camera) {
  int model = sGetPreferredModel();
  if (!known_model(model)) throw CTLException(kCutterModelNotSetText);
  // Preferences 4 and 5 are folded into 3, so the stored head is not relied on. A preference of 5
  // with a simulated robot thus goes 5, 3, then 4 in attempt_model.
  if (model != kModelKarvosta25 && model != kModelKarvostaPlus30) model = kModelStrenixGeneric;
  return sNewCutter(model, simulate_robot, simulate_camera);
}

std::unique_ptr<CSpotCutter> CSpotCutter::sNewCutter(int model, bool simulate_robot, bool simulate_camera) {
  // Checked before the loop, so a bad number throws at once. A missing creator is found only
  // inside an attempt and, unless both parts are simulated, leads to the retry panel.
  if (!known_model(model)) throw CTLException(kUnknownCutterModelText);
  // The progress panel serves the first attempt only: a retry is the
  // user's own doing.
  std::unique_ptr<CProgressIndicator> progress;
  if (!simulate_robot || !simulate_camera) {
    progress = std::make_unique<CProgressIndicator>(false);
    progress->mSetText((std::string("Connecting to ") + connection_name(model)).c_str());
    progress->mOpen(nullptr, false);
  }
  for (;;) {
    // Holds the exception beyond its handler, so that the panels below run after the catch block
    // has ended.
    std::exception_ptr failure;
    try {
      std::unique_ptr<CSpotCutter> cutter =
          attempt(attempt_model(model, simulate_robot), simulate_robot, simulate_camera);
      if (progress) progress->mClose();
      return cutter;
    } catch (...) {
      failure = std::current_exception();
    }
    // Closed before the retry panel opens; the reset leaves later attempts without a progress
    // panel.
    if (progress) {
      progress->mClose();
      progress.reset();
    }
    // Without this exit a fully simulated failure would ask the user about a connection that was
    // never tried. The original exception type is kept.
    if (simulate_robot && simulate_camera) std::rethrow_exception(failure);
    CConnectRetryPanel panel(simulate_robot, simulate_camera, false, true, failure_text(failure));
    if (panel.mRun() != 0) throw CTLCanceledException();
    // The user's choices replace the flags for the next pass, so attempt_model may then pick
    // another model number.
    simulate_robot = panel.mSimulateRobot();
    simulate_camera = panel.mSimulateCamera();
  }
}

// The temporary cutter lives until the end of the full expression, so the answer has to be
// returned by value.
CRealRect CSpotCutter::sGetCuttingAreaOfModel() { return temporary_cutter()->mGetCuttingArea(); }

float CSpotCutter::sGetCutVolumeOfModel(int material, int tip, bool include_plug) {
  return temporary_cutter()->mGetCutVolume(material, tip, include_plug);
}

bool CSpotCutter::sIsWellA1PositionSetOfModel(int plate_type) {
  return temporary_cutter()->mIsWellA1PositionSet(plate_type);
}

std::string CSpotCutter::sGetRunDurationText(int cuts) {
  // Computed in double, so the product cannot wrap as unsigned: 96 cuts at 25000 ms give 2400
  // seconds.
  const double seconds = cuts * double(temporary_cutter()->mGetMillisecondsPerCut()) * kMillisecondsToSeconds;
  char text[kDurationTextBytes];
  fmt_duration(text, sizeof text, std::lround(seconds));
  return text;
}

bool CSpotCutter::sExceedsCuttingArea(const CRealSize& physical_size, const std::string& image_name,
                                      std::string* message) {
  const CRealRect area = sGetCuttingAreaOfModel();
  const float width = area.m_right - area.m_left;
  const float height = area.m_top - area.m_bottom;
  // Both sides must be strictly smaller: an image 250 mm wide does not fit an area 250 mm wide.
  // When the image fits, message is left untouched.
  if (width > physical_size.m_width && height > physical_size.m_height) return false;
  if (message) {
    char text[kAreaMessageBytes];
    std::snprintf(text, sizeof text,
                  "The physical dimensions (%.1fmm x %.1fmm) of (%s)\nare too large for the spot cutter.\n\n"
                  "The spot cutter cutting area is: (%.1fmm x %.1fmm)\n",
                  double(physical_size.m_width), double(physical_size.m_height), image_name.c_str(),
                  double(width), double(height));
    *message = text;
  }
  return true;
}

void CSpotCutter::sCenterView(Gvrwin* window, vgc* graphics, const Crdloc& point) {
  if (!window || !graphics) return;
  // At 15/28 mm a pixel, 560 pixels span 300 mm.
  vgi_set_scale_center(graphics, Crdscale{kStageViewUnitsPerPixel, kStageViewUnitsPerPixel}, point, 0);
  skel_redraw_all(window);
}
