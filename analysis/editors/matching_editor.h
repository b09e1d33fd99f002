// The editor of matching analysis sets: spots matched in every member,
// unmatched in no more than N members, or unique to one member gel.
#pragma once
#include <cstdint>
#include <memory>

#include "analysis/editors/analysis_set_template_component.h"

class MatchingAnalysisSet;

class AnalysisSetMatchComponent : public AnalysisSetTemplateComponent {
 public:
  static constexpr int32_t kHelpTopic = 64037;
  static constexpr int32_t kIdentCount = 14;
  // Offsets of the controls from the first ident.
  enum : int32_t {
    MATCH_METHOD = 2,
    MATCH_EVERY = 3,
    MATCH_UNIQUE = 4,
    MATCH_AT_MOST = 5,
    MATCH_COUNT = 6,
    MATCH_COUNT_LABEL = 7,
    MATCH_OPERAND = 8,
    MATCH_MEMBER_LABEL = 9,
    MATCH_MEMBER_FIELD = 10,
    MATCH_MEMBER_PICK = 11,
    MATCH_HELP = 12,
  };
  static constexpr int kCountChars = 3;

  AnalysisSetMatchComponent(AnalysisSetEditorHost& host, int32_t firstIdent);

  bool mComparesGels() const override { return true; }
  int32_t mGetHelpTopic() const override { return kHelpTopic; }

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnOpened() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  MatchingAnalysisSet* mGetMatchingSet() const;
  // A typed N: from 0 to M - 1 it becomes N with method 3 (true); anything
  // else shows "Invalid input" and changes nothing.
  bool mTakeCount(const char* text, const PlacementDesc* placement);

  char m_memberName[kAsetOperandFieldChars + 1] = {};
  char m_countText[kCountChars + 2] = {};

 protected:
  void mAssignKindData(AnalysisSet& target, const AnalysisSet& source) override;

 private:
  int32_t mIdent(int32_t offset) const { return m_firstIdent + offset; }
  void mSetMethod(int32_t method);
};

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_matching_editor(AnalysisSetEditorHost& host,
                                                                        int32_t firstIdent);
