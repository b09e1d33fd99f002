#include <gtest/gtest.h>

#include "analysis/analysis_set.h"
#include "analysis/editors/analysis_set_template_component.h"

namespace {

std::unique_ptr<AnalysisSetTemplateComponent> noEditor(AnalysisSetEditorHost&, int32_t) { return nullptr; }

}  // namespace

// A kind without a factory has no editor; a registration can be removed.
TEST(AnalysisSetEditorRegistry, KindsWithoutFactoryHaveNoEditor) {
  aset_reset_editor_registry();
  EXPECT_EQ(aset_editor_factory(ASET_TREND), nullptr);
  aset_register_editor(ASET_TREND, &noEditor);
  EXPECT_EQ(aset_editor_factory(ASET_TREND), &noEditor);
  aset_register_editor(ASET_TREND, nullptr);
  EXPECT_EQ(aset_editor_factory(ASET_TREND), nullptr);
}
