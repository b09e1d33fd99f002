// The second cutter model's parts of the excision tool's option panels: the
// light choice (white transillumination or UV epi-illumination with the UV
// exposure), the hydration schedule with "Hydrate now", and the wash volume
// of the material and tip the excision options chose. The cutter's
// settings must be the second model's (CVeyraSpotCutterSettings).
#pragma once
#include <array>
#include <cstdint>

#include "cutters/spot_cutter_option_components.h"
#include "panels/panel_component.h"

class CExcisionToolOptions;
class CSpotCutterBase;
class CVeyraSpotCutterSettings;

// What the components ask of the second model beyond the cutters' operation
// table; the model derives from it.
class CVeyraOptionsCutter {
 public:
  virtual ~CVeyraOptionsCutter() = default;
  // Hydrates the stored hydration area; CTLCanceledException when the user
  // cancels, CTLIOException when the cutter cannot be reached.
  virtual void mHydrateStoredArea() = 0;
};

// The light choice is the later models' (offsets LIGHT_OPTIONS_*).
using CVeyraSpotCutterLightOptionsPanelComponent = CStrenixLightOptionsPanelComponent;

// The common base: the cutter, which must be a second model (else
// CTLException "HA"), and its settings.
class CVeyraSpotCutterPanelComponent : public CPanelComponent {
 protected:
  CVeyraSpotCutterPanelComponent(CPanel* panel, int32_t first_ident, int32_t idents, CSpotCutterBase* cutter);

  CSpotCutterBase* m_cutter;            // not owned
  CVeyraOptionsCutter* m_veyra;         // the same cutter
  CVeyraSpotCutterSettings* m_settings;  // the cutter's
};

// Control offsets of the hydration part from the first ident.
enum : int32_t {
  VEYRA_HYDRATION_FRAME = 1,
  VEYRA_HYDRATION_ON = 2,
  VEYRA_HYDRATION_INTERVAL_FRAME = 3,
  VEYRA_HYDRATION_EVERY = 4,
  VEYRA_HYDRATION_INTERVAL = 5,
  VEYRA_HYDRATION_MINUTES = 6,
  VEYRA_HYDRATION_NOW = 7,
  VEYRA_HYDRATION_IDENTS = 8,
};

class CVeyraSpotCutterOperationOptionsPanelComponent : public CVeyraSpotCutterPanelComponent {
 public:
  // Intervals below the first are refused; below the second they are taken
  // only when the user confirms.
  static constexpr double kLeastIntervalMinutes = 2;
  static constexpr double kAdvisedIntervalMinutes = 20;

  CVeyraSpotCutterOperationOptionsPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutterBase* cutter);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

 private:
  static constexpr int kIntervalChars = 6;

  // The panel takes no input meanwhile; the head goes home afterwards
  // unless the cutter failed.
  void mHydrateNow();

  std::array<char, kIntervalChars + 2> m_intervalText{};
};

// Control offsets of the wash volume part from the first ident.
enum : int32_t {
  VEYRA_WASH_FRAME = 1,
  VEYRA_WASH_LABEL = 2,
  VEYRA_WASH_VOLUME = 3,
  VEYRA_WASH_UNIT = 4,
  VEYRA_WASH_IDENTS = 5,
};

class CVeyraSpotCutterWashOptionsPanelComponent : public CVeyraSpotCutterPanelComponent {
 public:
  // The wash volumes a user may set, µl (the settings keep ml).
  static constexpr double kLeastWashUl = 50;
  static constexpr double kMostWashUl = 500;

  CVeyraSpotCutterWashOptionsPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutterBase* cutter,
                                            CExcisionToolOptions* options);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

 private:
  static constexpr int kVolumeChars = 8;

  CExcisionToolOptions* m_options;  // not owned
  std::array<char, kVolumeChars + 2> m_volumeText{};
};
