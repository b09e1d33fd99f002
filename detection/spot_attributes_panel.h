// The modal properties panel of the spot attributes: which attribute the
// experiment shows, each kind's label format, and the annotation category.
#pragma once
#include <cstdint>
#include <string>

#include "panels/panel_base.h"
#include "window/windows/placement.h"

class MatchSet;

// Control idents.
constexpr int32_t GSP_ATTR_PANEL_RADIO = 10;   // + kind
constexpr int32_t GSP_ATTR_PANEL_FORMAT = 20;  // + kind
constexpr int32_t GSP_ATTR_PANEL_CATEGORY = 30;
constexpr int32_t GSP_ATTR_PANEL_PICK = 31;
constexpr int32_t GSP_ATTR_PANEL_APPLY = 40;
constexpr int32_t GSP_ATTR_PANEL_CANCEL = 41;
// The category field holds this many characters.
constexpr int kGspAttrCategoryChars = 16;

class CSpotAttributesPropertiesPanel : public CPanel {
 public:
  CSpotAttributesPropertiesPanel(MatchSet* experiment, const PlacementDesc& placement);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Edits a kind's format and saves it under its entry when it changed.
  void mEditFormat(int kind);
  // The choice becomes the experiment's, and the display is installed again.
  void mApply();

  int mChosenKind() const { return m_kind; }
  const char* mCategoryText() const { return m_categoryText; }

 private:
  MatchSet* m_experiment;
  PlacementDesc m_placement;
  int m_kind;
  std::string m_category;
  char m_categoryText[kGspAttrCategoryChars + 1] = {};
};
