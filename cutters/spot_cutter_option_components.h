// Two parts of the cutter models' option panels: the light option with the
// UV exposure time (10 control idents from the first), and one stored head
// position (the wash station, or well A1 of a plate type) with the nudges
// that move the head a tenth of a millimetre, a test and parking (17
// idents). Both talk to the cutter through its operations only.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>

#include "foundation/coordinates.h"
#include "panels/panel_component.h"

class CSpotCutterBase;

// Control offsets of the light options from the first ident.
enum : int32_t {
  LIGHT_OPTIONS_FRAME = 1,
  LIGHT_OPTIONS_WHITE = 2,
  LIGHT_OPTIONS_OFF = 3,
  LIGHT_OPTIONS_UV = 4,
  LIGHT_OPTIONS_TIME_FRAME = 5,
  LIGHT_OPTIONS_TIME_LABEL = 6,
  LIGHT_OPTIONS_TIME = 7,
  LIGHT_OPTIONS_SECONDS = 8,
  LIGHT_OPTIONS_IDENTS = 10,
};

// The light options the cutters know.
enum : int { LIGHT_OPTION_WHITE = 1, LIGHT_OPTION_OFF = 2, LIGHT_OPTION_UV = 3 };

class CSpotCutterLightOptionsPanelComponent : public CPanelComponent {
 public:
  CSpotCutterLightOptionsPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutterBase* cutter);

  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  // The exposure as the field shows it: seconds with three decimals below
  // a second, one from ten seconds on, two between.
  static void sFormatSeconds(unsigned milliseconds, char* text, int size);

 protected:
  static constexpr int kTimeChars = 6;
  struct LightRadio {
    int32_t offset;
    const char* label;
  };
  // The frame of the model's radio buttons with the time row under them.
  void mBuildChoice(PanelBuilder& builder, int row_mode, std::initializer_list<LightRadio> radios);

  CSpotCutterBase* m_cutter;  // not owned
  std::array<char, kTimeChars + 2> m_timeText{};
};

// The first models' choice: light on for gels, off for membranes, UV for
// fluorescent stains.
class CKarvostaLightOptionsPanelComponent : public CSpotCutterLightOptionsPanelComponent {
 public:
  using CSpotCutterLightOptionsPanelComponent::CSpotCutterLightOptionsPanelComponent;
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
};

// The later models' choice: white transillumination or UV epi-illumination.
class CStrenixLightOptionsPanelComponent : public CSpotCutterLightOptionsPanelComponent {
 public:
  using CSpotCutterLightOptionsPanelComponent::CSpotCutterLightOptionsPanelComponent;
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
};

// Control offsets of the position part from the first ident.
enum : int32_t {
  POSITION_FRAME = 1,
  POSITION_MOVE_FRAME = 3,
  POSITION_ACTION_FRAME = 4,
  POSITION_X_LABEL = 5,
  POSITION_X = 6,
  POSITION_Y_LABEL = 7,
  POSITION_Y = 8,
  POSITION_NUDGE_FRAME = 9,
  POSITION_NUDGE_UP = 10,    // +Y
  POSITION_NUDGE_DOWN = 11,  // -Y
  POSITION_NUDGE_LEFT = 12,  // -X
  POSITION_NUDGE_RIGHT = 13, // +X
  POSITION_TEST = 14,
  POSITION_PARK = 15,
  POSITION_IDENTS = 17,
};

class CSpotCutterPositionPanelComponent : public CPanelComponent {
 public:
  enum Mode : int { kWashPosition = 0, kWellA1Position = 1 };

  CSpotCutterPositionPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutterBase* cutter, int mode);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  // The plate type whose well A1 mode 1 edits (0 when made).
  void mSetPlateType(int plate_type) { m_plateType = plate_type; }

 private:
  static constexpr int kCoordinateChars = 6;

  CRealPoint mCurrentPosition() const;
  // Stores the position and moves the head there, when it is on the stage.
  void mStoreAndMove(const CRealPoint& position);
  void mTest();

  CSpotCutterBase* m_cutter;  // not owned
  int m_mode;
  int m_plateType = 0;
  std::array<char, kCoordinateChars + 1> m_xText{}, m_yText{};
};
