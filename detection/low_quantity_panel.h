// The result of defining the low-quantity set: the cutoff, and the spots
// and quantities of the set against all valid spots, with their shares.
#pragma once
#include "detection/spot_dialogs.h"
#include "panels/panel_base.h"
#include "window/windows/placement.h"

enum : int32_t { LOW_QUANTITY_DONE = 1 };

class LowQuantityPanel : public CPanel {
 public:
  LowQuantityPanel(const LowQuantityTexts& texts, const PlacementDesc* placement);

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  const LowQuantityTexts& mTexts() const { return m_texts; }

 private:
  LowQuantityTexts m_texts;
  PlacementDesc m_placement{};
};
