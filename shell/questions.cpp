#include "shell/questions.h"

#include <cstdio>
#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"

#include "window/services/command_services.h"

namespace {
// The buttons of a question: Yes first, the default.
constexpr int kQuestionYes = 0;
}  // namespace

bool shell_ask_yes_no(const char* message, const char* detail) {
  return alert_query_yes_no(message, detail, kQuestionYes, nullptr) == kQuestionYes;
}

namespace {

enum : int32_t { kQueryPrompt = 1, kQueryInput = 2, kQueryOk = 3, kQueryCancel = 4 };
constexpr int kQueryResultOk = 1;
constexpr int kQueryVisibleChars = 32;

class QuestionsTextQuery : public CPanel {
 public:
  QuestionsTextQuery(const char* prompt, int size) : prompt_(prompt ? prompt : ""), text_(static_cast<size_t>(size)) {}
  std::vector<char>& text() { return text_; }
  void mBuildControls() override {
    PanelBuilder root(this);
    root.mAddLabel(kQueryPrompt, ROW_NEW, prompt_.c_str());
    root.mAddTextInput(kQueryInput, ROW_NEW, text_.data(), static_cast<int>(text_.size()), kQueryVisibleChars);
    shell_input_show(this, kQueryInput, text_.data());
    root.mAddButton(kQueryOk, ROW_NEW, "OK", kQueryOk);
    root.mAddCancelButton(kQueryCancel, ROW_SAME, kQueryOk, 0);
    mSetDefaultControl(kQueryOk);
    mSetCancelControl(kQueryCancel);
    // Keys typed while the window comes up belong to the input already.
    panel_set_focus(mGetRecord(), panel_find_pel(mGetRecord(), kQueryInput));
  }
  int mOnControlEvent(ControlEvent& event, PlacementDesc&) override {
    if (event.ident == kQueryOk) {
      shell_input_take(this, kQueryInput, text_.data(), static_cast<int>(text_.size()));
      mSetModalResult(kQueryResultOk);
      return PANEL_END_MODAL;
    }
    if (event.ident == kQueryCancel) {
      mSetModalResult(PANEL_RESULT_CLOSED);
      return PANEL_END_MODAL;
    }
    return PANEL_GO_ON;
  }

 private:
  std::string prompt_;
  std::vector<char> text_;
};

}  // namespace

bool shell_ask_text(const char* prompt, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  QuestionsTextQuery query(prompt, size);
  std::snprintf(query.text().data(), query.text().size(), "%s", buffer);
  query.mSetTitle(app_commands().mProductName());
  if (query.mRunModal(0) != kQueryResultOk) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", query.text().data());
  return true;
}
