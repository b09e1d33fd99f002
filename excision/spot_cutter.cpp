#include "excision/spot_cutter.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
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

std::unique_ptr<CSpotCutter> create(int model, bool simulate_robot, bool simulate_camera, bool connect) {
  std::unique_ptr<CSpotCutter> cutter;
  if (g_spot_cutter.creator) cutter = g_spot_cutter.creator(model, simulate_robot, simulate_camera, connect);
  if (!cutter) throw CTLException(kCutterModelNotSetText);
  return cutter;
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
  return create(sGetPreferredModel(), simulate_robot, simulate_camera, true);
}

std::unique_ptr<CSpotCutter> CSpotCutter::sNewCutter(int model, bool simulate_robot, bool simulate_camera) {
  return create(model, simulate_robot, simulate_camera, false);
}

CRealRect CSpotCutter::sGetCuttingAreaOfModel() { return temporary_cutter()->mGetCuttingArea(); }

float CSpotCutter::sGetCutVolumeOfModel(int material, int tip, bool include_plug) {
  return temporary_cutter()->mGetCutVolume(material, tip, include_plug);
}

bool CSpotCutter::sIsWellA1PositionSetOfModel(int plate_type) {
  return temporary_cutter()->mIsWellA1PositionSet(plate_type);
}

std::string CSpotCutter::sGetRunDurationText(int cuts) {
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
  vgi_set_scale_center(graphics, Crdscale{kStageViewUnitsPerPixel, kStageViewUnitsPerPixel}, point, 0);
  skel_redraw_all(window);
}
