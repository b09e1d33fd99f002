// The editor of arbitrary analysis sets: spots picked on the images (the
// "Add spots to set" and "Remove spots from set" mouse-button commands),
// all spots matched in one member, the saturated spots, or a list of SSP
// numbers imported from a text file.
#pragma once
#include <cstdint>
#include <memory>

#include "analysis/editors/analysis_set_template_component.h"

class ArbitraryAnalysisSet;

class AnalysisSetArbitComponent : public AnalysisSetTemplateComponent {
 public:
  static constexpr int32_t kHelpTopic = 64033;
  static constexpr int32_t kIdentCount = 15;
  // Offsets of the controls from the first ident.
  enum : int32_t {
    ARBIT_METHOD = 2,
    ARBIT_NO_SPOTS = 3,
    ARBIT_ADD_SPOTS = 4,
    ARBIT_REMOVE_SPOTS = 5,
    ARBIT_ALL_IN_MEMBER = 6,
    ARBIT_IMPORT = 7,
    ARBIT_SATURATED = 8,
    ARBIT_OPERAND = 9,
    ARBIT_MEMBER_LABEL = 10,
    ARBIT_MEMBER_FIELD = 11,
    ARBIT_MEMBER_PICK = 12,
    ARBIT_HELP = 13,
  };
  // What a click on a spot does.
  enum PickMode : int { PICK_NONE = 0, PICK_ADD = 1, PICK_REMOVE = 2 };
  static constexpr int kIconAddSpots = 349;
  static constexpr int kIconRemoveSpots = 438;
  // The mouse-button row the pick commands take.
  static constexpr int kMouseRow = 0;

  AnalysisSetArbitComponent(AnalysisSetEditorHost& host, int32_t firstIdent);
  ~AnalysisSetArbitComponent() override;

  int mOnMasterSpotPicked(const CommandRecord* command) override;
  bool mComparesGels() const override { return true; }
  int32_t mGetHelpTopic() const override { return kHelpTopic; }

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  ArbitraryAnalysisSet* mGetArbitSet() const;
  int mGetPickMode() const { return m_pickMode; }
  // The master spot picked (found through the match list when the click
  // was on a member) goes into or out of the working set by the pick mode;
  // 0 when it did, -1 with the reason shown when not.
  int mPickMasterSpot(int masterSpot, const PlacementDesc* placement);

  char m_memberName[kAsetOperandFieldChars + 1] = {};

 protected:
  void mAssignKindData(AnalysisSet& target, const AnalysisSet& source) override;

 private:
  int32_t mIdent(int32_t offset) const { return m_firstIdent + offset; }
  void mSetMethod(int32_t method, bool clearMouse);

  int m_pickMode = PICK_NONE;
};

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_arbitrary_editor(AnalysisSetEditorHost& host,
                                                                         int32_t firstIdent);
