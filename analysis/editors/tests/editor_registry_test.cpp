#include <gtest/gtest.h>

#include "analysis/analysis_set.h"
#include "analysis/editors/analysis_editors_install.h"
#include "analysis/editors/analysis_set_quant_component.h"
#include "analysis/editors/analysis_set_template_component.h"
#include "analysis/editors/analysis_template_panel.h"
#include "window/services/app_services.h"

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

// The start-up entry registers the quantitative editor and gives both spot
// commands of the mouse buttons to the running dialog.
TEST(AnalysisSetEditorRegistry, TheStartUpEntryRegistersTheEditorAndTheSpotCommands) {
  aset_reset_editor_registry();
  analysis_editors_install_services();
  EXPECT_EQ(aset_editor_factory(ASET_QUANTITATIVE), &aset_make_quant_editor);
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  int found = 0;
  for (int i = 0; i < count; ++i)
    if ((rows[i].code == kAtpCmdAddSpot || rows[i].code == kAtpCmdRemoveSpot) && rows[i].handler == &atp_spot_command)
      ++found;
  EXPECT_EQ(found, 2);
  aset_reset_editor_registry();
}
