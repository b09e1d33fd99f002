// Two parts of an excision tool's panel on the options they were made for:
// the cut options (multiple cuts and their maximum, the cutting tip and the
// gel material; 13 control idents from the first) and the plate type (the
// receiving plate with the volume of its wells, and the loading order; 20
// idents).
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

// Control offsets of the plate type part from the first ident.
enum : int32_t {
  PLATE_TYPE_FRAME = 1,
  PLATE_TYPE_384 = 3,
  PLATE_TYPE_384_VOLUME = 4,
  PLATE_TYPE_384_PICK = 5,
  PLATE_TYPE_384_UNIT = 6,
  PLATE_TYPE_96 = 8,
  PLATE_TYPE_96_VOLUME = 9,
  PLATE_TYPE_96_PICK = 10,
  PLATE_TYPE_96_UNIT = 11,
  PLATE_TYPE_TUBE_FRAME = 12,
  PLATE_TYPE_TUBE = 13,
  PLATE_TYPE_TUBE_VOLUME = 14,
  PLATE_TYPE_TUBE_PICK = 15,
  PLATE_TYPE_TUBE_UNIT = 16,
  PLATE_TYPE_ORDER_LABEL = 17,
  PLATE_TYPE_BY_ROWS = 18,
  PLATE_TYPE_BY_COLUMNS = 19,
  PLATE_TYPE_IDENTS = 20,
};

class CExcisionToolOptionsPlateTypePanelComponent : public CPanelComponent {
 public:
  // offer_tubes shows the tube rack; check_well_a1 refuses a plate type
  // whose well A1 the preferred cutter has not calibrated.
  CExcisionToolOptionsPlateTypePanelComponent(CPanel* panel, int32_t first_ident, CExcisionToolOptions* options,
                                              bool offer_tubes, bool check_well_a1);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

 private:
  static constexpr int kVolumeChars = 6;
  struct Row {
    int type;
    int32_t radio, volume, pick, unit;
    const char* label;
    const char* unit_text;
  };
  static const Row kRows[3];

  // Selects the type unless its well A1 is not calibrated.
  void mSelectType(int type);

  CExcisionToolOptions* m_options;  // not owned
  bool m_offerTubes;
  bool m_checkWellA1;
};
