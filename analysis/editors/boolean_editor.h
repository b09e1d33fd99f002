// The editor of Boolean analysis sets: the operand sets in a list (A, B,
// C ...), "Add set" and "Remove set", and the method. With more than two
// operands only intersection and union apply.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/editors/analysis_set_template_component.h"

class BooleanAnalysisSet;
class CMultiSelectList;

class AnalysisSetBooleanComponent : public AnalysisSetTemplateComponent {
 public:
  static constexpr int32_t kHelpTopic = 64034;
  static constexpr int32_t kIdentCount = 28;
  // Offsets of the controls from the first ident. The operand list is a
  // component of its own, whose idents follow the editor's.
  enum : int32_t {
    BOOL_COMPARE = 1,
    BOOL_LIST_FRAME = 7,
    BOOL_BUTTONS = 8,
    BOOL_ADD = 9,
    BOOL_REMOVE = 10,
    BOOL_METHOD = 12,
    BOOL_FIRST_COLUMN = 13,
    BOOL_SECOND_COLUMN = 14,
    BOOL_INTERSECTION_ICON = 15,
    BOOL_INTERSECTION = 16,
    BOOL_NOT_A_BUT_B_ICON = 17,
    BOOL_NOT_A_BUT_B = 18,
    BOOL_A_BUT_NOT_B_ICON = 19,
    BOOL_A_BUT_NOT_B = 20,
    BOOL_UNION_ICON = 21,
    BOOL_UNION = 22,
    BOOL_ONLY_A_OR_B_ICON = 23,
    BOOL_ONLY_A_OR_B = 24,
    BOOL_HELP = 25,
    BOOL_LIST = kIdentCount,
  };
  static constexpr int kListRows = 4;
  static constexpr int kListChars = 45;
  static constexpr int kIconIntersection = 355;
  static constexpr int kIconAButNotB = 356;
  static constexpr int kIconNotAButB = 357;
  static constexpr int kIconUnion = 358;
  static constexpr int kIconOnlyAOrB = 359;

  AnalysisSetBooleanComponent(AnalysisSetEditorHost& host, int32_t firstIdent);
  ~AnalysisSetBooleanComponent() override;

  void mBeginEdit(AnalysisSet* set) override;
  bool mComparesGels() const override { return true; }
  int32_t mGetHelpTopic() const override { return kHelpTopic; }

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  BooleanAnalysisSet* mGetBooleanSet() const;
  CMultiSelectList& mList() const { return *m_list; }
  // Adds the set as the next operand (the checks of the set itself with
  // their alerts); with more than two operands a method other than
  // intersection or union becomes intersection.
  bool mAddOperand(int64_t setId, const PlacementDesc* placement);
  // Removes the operands of the selected rows after the question; the
  // number removed.
  int mRemoveSelected(const PlacementDesc* placement);
  // The row text of an operand set: "A  Quant   (12 spots)".
  static std::string mRowText(int index, const AnalysisSet& set);

 protected:
  void mAssignKindData(AnalysisSet& target, const AnalysisSet& source) override;

 private:
  int32_t mIdent(int32_t offset) const { return m_firstIdent + offset; }
  void mFillList();

  std::unique_ptr<CMultiSelectList> m_list;
};

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_boolean_editor(AnalysisSetEditorHost& host,
                                                                       int32_t firstIdent);
