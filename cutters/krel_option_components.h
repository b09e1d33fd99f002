// The first cutter model's parts of the excision tools' option panels: the
// cutting and ejecting options with the tip motion range of a backed-gel
// cut (13 control idents from the first), the wash stations (7), and the
// light options, whose UV choice needs the filter installed. They edit the
// cutter's settings directly; the tools save them through the cutter.
#pragma once
#include <array>
#include <cstdint>

#include "cutters/spot_cutter_option_components.h"
#include "excision/spot_cutter.h"
#include "panels/panel_component.h"

class CKrelSpotCutter;
class CKrelSpotCutterSettings;

// Control offsets from the first ident.
enum : int32_t {
  KREL_OPERATION_FRAME = 1,
  KREL_OPERATION_SPIN_CUTTING = 2,
  KREL_OPERATION_CUT_LONGER = 3,
  KREL_OPERATION_SPIN_EJECTING = 4,
  KREL_OPERATION_DOUBLE_EJECT = 5,
  KREL_OPERATION_NO_SPIN_LIFTING = 6,
  KREL_OPERATION_BACKED_GEL = 7,
  KREL_OPERATION_RANGE_LABEL = 8,
  KREL_OPERATION_RANGE = 9,
  KREL_OPERATION_GEL_DEFAULTS = 10,
  KREL_OPERATION_PVDF_DEFAULTS = 11,
  KREL_OPERATION_LAST = 12,
  KREL_WASH_FRAME = 1,
  KREL_WASH_STATION_1 = 2,  // stations 2 to 4 follow
  KREL_WASH_LAST = 6,
};

constexpr const char* kTipRangeRefusedDetail = "Values range from 0.0 to 5.0";

// The parts the cutter models place in their option panels.
class CSpotCutterPanelComponent : public CPanelComponent, public virtual CSpotCutterTypes {
 public:
  using CPanelComponent::CPanelComponent;
};

// A part that edits a first-model cutter; any other cutter is refused with
// a CTLException.
class CKrelSpotCutterPanelComponent : public CSpotCutterPanelComponent {
 public:
  CKrelSpotCutterPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutter* cutter, int32_t last_offset);

 protected:
  CKrelSpotCutterSettings& mSettings() const;
  bool mOnPanel() const;
  void mShowChecked(int32_t offset, bool on);

  CKrelSpotCutter* m_cutter;  // not owned
};

class CKrelSpotCutterOperationOptionsPanelComponent : public CKrelSpotCutterPanelComponent {
 public:
  CKrelSpotCutterOperationOptionsPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutter* cutter);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

 private:
  static constexpr int kRangeChars = 6;
  std::array<char, kRangeChars + 1> m_rangeText{};
};

class CKrelSpotCutterWashOptionsPanelComponent : public CKrelSpotCutterPanelComponent {
 public:
  CKrelSpotCutterWashOptionsPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutter* cutter);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
};

// The Karvosta light choice over a first-model cutter: without the UV
// filter the UV choice and its time are disabled, and a UV option left from
// before shows as light on.
class CKrelSpotCutterLightOptionsPanelComponent : public CKarvostaLightOptionsPanelComponent {
 public:
  CKrelSpotCutterLightOptionsPanelComponent(CPanel* panel, int32_t first_ident, CSpotCutter* cutter);
  int mUpdate() override;

 private:
  CKrelSpotCutter* m_krel;  // not owned
};
