// The second model's tip height panel: the user picks a material and a tip,
// then a height, and the head goes to the centre of the cutting area and
// down to that height, which the panel shows; Done, or closing the panel,
// sends the head home.
#pragma once
#include <array>
#include <cstdint>

#include "panels/panel_base.h"

class CVeyraSpotCutter;

enum : int32_t {
  TIP_HEIGHT_FRAME = 101,
  TIP_HEIGHT_CHOICE_FRAME = 102,
  TIP_HEIGHT_MATERIAL_GROUP = 103,
  TIP_HEIGHT_TIP_GROUP = 104,
  TIP_HEIGHT_HEIGHT_GROUP = 105,
  TIP_HEIGHT_FREE_GEL = 106,
  TIP_HEIGHT_BACKED_GEL = 107,
  TIP_HEIGHT_GLASS_GEL = 108,
  TIP_HEIGHT_PVDF = 109,
  TIP_HEIGHT_GEL_10 = 110,
  TIP_HEIGHT_GEL_15 = 111,
  TIP_HEIGHT_MEMBRANE = 112,
  TIP_HEIGHT_TRANSIT = 113,
  TIP_HEIGHT_PRELOAD = 114,
  TIP_HEIGHT_LOAD = 115,
  TIP_HEIGHT_MID_LOAD = 116,
  TIP_HEIGHT_EJECT = 117,
  TIP_HEIGHT_WASH = 118,
  TIP_HEIGHT_PUCK_DRAG = 119,
  TIP_HEIGHT_PUCK_PLACEMENT = 120,
  TIP_HEIGHT_LABEL = 121,
  TIP_HEIGHT_TEXT = 122,
  TIP_HEIGHT_DONE = 123,
};

constexpr const char* kTipHeightTitle = "Set Tip Height";
constexpr const char* kTipHeightFailedText = "Unable to set tip height.";

class CTipHeightPanel : public CPanel {
 public:
  explicit CTipHeightPanel(CVeyraSpotCutter* cutter);
  ~CTipHeightPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The choice: material 1 to 4, tip size 1 or 2; the height shown.
  int mMaterial() const { return m_material; }
  int mTipSize() const { return m_tip; }
  const char* mHeightText() const { return m_heightText.data(); }

 private:
  static constexpr int kHeightChars = 6;
  // The height (mm, counting down) a height button stands for.
  float mHeightOf(int32_t ident) const;
  void mGoToHeight(float height);
  void mGoHome(PlacementDesc& placement);
  // Checks the radio buttons of the choice.
  void mShowChoice(int32_t tip_ident);

  CVeyraSpotCutter* m_cutter;  // not owned
  int m_material;
  int m_tip;
  int32_t m_tipIdent = TIP_HEIGHT_GEL_10;
  std::array<char, kHeightChars + 1> m_heightText{};
};
