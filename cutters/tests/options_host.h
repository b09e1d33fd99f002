// A panel holding one option component, and the user's part on it: a press
// of a button or box, a typed and committed field, the text a field shows.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/panel_component.h"
#include "testing/panel_run.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"

namespace cutter_test {

class OptionsHost : public CPanel {
 public:
  std::unique_ptr<CPanelComponent> part;
  void mBuildControls() override {
    PanelBuilder root(this);
    part->mBuildControls(root, ROW_NEW);
  }

  void press(int32_t ident, bool checked = true) {
    mSetChecked(ident, checked);
    ptest::deliver(mGetRecord(), CE_ACTION, ident);
  }
  void type(int32_t ident, const char* text) {
    pel* input = panel_find_pel(mGetRecord(), ident);
    ASSERT_NE(input, nullptr) << ident;
    input->mSetText(text);
    ptest::deliver(mGetRecord(), CE_TEXT_RETURN, ident);
  }
  std::string text(int32_t ident) const {
    const pel* e = panel_find_pel(mGetRecord(), ident);
    return e && e->text ? e->text : "";
  }
};

}  // namespace cutter_test
