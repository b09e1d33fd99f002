// "Match Symbols Properties": the two preferences of the match symbols (the
// highlight that follows the pointer, and the symbols of landmarks and
// manual matches), stored and applied to the open symbols at once.
#pragma once
#include <cstdint>

#include "panels/panel_base.h"
#include "window/windows/placement.h"

class MatchSet;
struct CommandRecord;

class CMatchSymbolsPropertiesPanel : public CPanel {
 public:
  enum : int32_t { kHighlight = 101, kSymbols = 102, kApply = 103, kCancel = 104 };
  CMatchSymbolsPropertiesPanel(MatchSet* experiment, const PlacementDesc& placement);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  bool m_highlight;
  bool m_symbols;

 private:
  MatchSet* m_experiment;
  PlacementDesc m_placement;
};

int cmd_match_symbols_properties(CommandRecord* request);
