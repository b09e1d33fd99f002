// The editor of qualitative analysis sets: what to compare (gels,
// replicate groups or classes), operands A and B, the method ("On in A",
// "On in B") and the least fold over the background. Every change
// evaluates the working set at once.
#pragma once
#include <cstdint>
#include <memory>

#include "analysis/editors/analysis_set_template_component.h"

class QualitativeAnalysisSet;

class AnalysisSetABQualitComponent : public AnalysisSetABComponent {
 public:
  static constexpr int32_t kHelpTopic = 64039;
  static constexpr int32_t kIdentCount = 26;
  // Offsets of the controls from the first ident.
  enum : int32_t {
    QUALIT_SEPARATOR = 1,
    QUALIT_COMPARE = 2,
    QUALIT_COMPARE_KINDS = 4,
    QUALIT_GELS = 5,
    QUALIT_GROUPS = 6,
    QUALIT_CLASSES = 7,
    QUALIT_OPERANDS = 8,
    QUALIT_A_LABEL = 9,
    QUALIT_A_FIELD = 10,
    QUALIT_A_PICK = 11,
    QUALIT_B_LABEL = 12,
    QUALIT_B_FIELD = 13,
    QUALIT_B_PICK = 14,
    QUALIT_METHOD = 15,
    QUALIT_METHODS = 16,
    QUALIT_ON_IN_A = 17,
    QUALIT_ON_IN_A_ICON = 18,
    QUALIT_ON_IN_B = 19,
    QUALIT_ON_IN_B_ICON = 20,
    QUALIT_FOLD_FRAME = 21,
    QUALIT_FOLD_LABEL = 22,
    QUALIT_FOLD = 23,
  };
  static_assert(QUALIT_SEPARATOR == QUALIT_COMPARE + AB_SEPARATOR && QUALIT_GELS == QUALIT_COMPARE + AB_GELS &&
                    QUALIT_B_PICK == QUALIT_COMPARE + AB_B_PICK,
                "the Compare frame's parts lie where the frame builder puts them");
  static constexpr int kIconOnInA = 433;
  static constexpr int kIconOnInB = 434;
  static constexpr int kFoldChars = 6;
  // What the editor gives a new set.
  static constexpr float kNewSetFactor = 10.0f;

  AnalysisSetABQualitComponent(AnalysisSetEditorHost& host, int32_t firstIdent);

  void mRecompute(bool refresh) override;
  int32_t mGetHelpTopic() const override { return kHelpTopic; }

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  QualitativeAnalysisSet* mGetQualitSet() const;

  char m_foldText[kFoldChars + 1] = {};

 protected:
  void mAssignKindData(AnalysisSet& target, const AnalysisSet& source) override;

 private:
  int32_t mIdent(int32_t offset) const { return m_firstIdent + offset; }

  bool m_typingFold = false;
};

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_qualit_editor(AnalysisSetEditorHost& host,
                                                                      int32_t firstIdent);
