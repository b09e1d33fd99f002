// The cut options as a part of an excision tool's panel: multiple cuts and
// their maximum, the cutting tip and the gel material, on the options they
// were made for. The component owns 13 control idents from its first.
#pragma once
#include <array>
#include <cstdint>

#include "panels/panel_component.h"

class CExcisionToolOptions;

// Control offsets from the first ident.
enum : int32_t {
  CUT_OPTIONS_FRAME = 1,
  CUT_OPTIONS_MULTI_FRAME = 2,
  CUT_OPTIONS_MULTI = 3,
  CUT_OPTIONS_MAX_LABEL = 4,
  CUT_OPTIONS_MAX = 5,
  CUT_OPTIONS_TIP_LABEL = 7,
  CUT_OPTIONS_TIP_10 = 8,
  CUT_OPTIONS_TIP_15 = 9,
  CUT_OPTIONS_MATERIAL_LABEL = 10,
  CUT_OPTIONS_MATERIAL = 11,
  CUT_OPTIONS_MATERIAL_PICK = 12,
  CUT_OPTIONS_IDENTS = 13,
};

class CExcisionToolOptionsCutOptionsPanelComponent : public CPanelComponent {
 public:
  CExcisionToolOptionsCutOptionsPanelComponent(CPanel* panel, int32_t first_ident, CExcisionToolOptions* options);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
  // Whether multiple cuts are offered at all (initially they are).
  void mSetMultipleCutsOffered(bool offered);

 private:
  static constexpr int kMaxCutsChars = 4;
  static constexpr int kMaterialChars = 19;

  CExcisionToolOptions* m_options;  // not owned
  bool m_multipleOffered = true;
  std::array<char, kMaxCutsChars + 1> m_maxText{};
};
