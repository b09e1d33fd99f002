// The adapter between saving and closing and what talks to the user. The
// progress calls and alerts go to the window layer's command services (the
// toolkit's progress and alert panels once installed); the questions are
// query alerts with buttons named for what they do once the toolkit's
// alerts are installed, and the window layer's message boxes before (whose
// buttons are Yes, No and Cancel, so the question's text names what each
// does); the save query runs as a modal panel.
#include "workset/services/save_prompts.h"

#include <cmath>
#include <memory>

#include "panels/alert_panel.h"
#include "panels/progress_panel.h"
#include "platform/system.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"
#include "workset/items/item_progress.h"
#include "workset/services/question_services.h"
#include "workset/services/save_query_panel.h"

namespace {

// Open flags of the save query's modal run.
constexpr uint32_t kSaveQueryOpenFlags = 8;

plat::Window* prompt_owner() { return gfx_main_window() ? gfx_main_window()->handle : nullptr; }

class PromptQuestions : public WsQuestionServices {
 public:
  bool mAskReplace(const char* title, const char* text) override {
    if (toolkit_dialog_hooks().alert) {
      const char* const names[] = {"Replace", "Cancel"};
      return alert_query(text, nullptr, names, 2, 0, nullptr) == 0;
    }
    std::string shown = std::string(text) + "\n\nOK: Replace    Cancel: Cancel";
    return plat::messageBox(prompt_owner(), shown, title,
                            plat::mb::OkCancel | plat::mb::IconQuestion) == plat::answer::Ok;
  }
  int mAskThreeWay(const char* title, const char* text, const char* first,
                   const char* second) override {
    if (toolkit_dialog_hooks().alert) {
      const char* const names[] = {first, second, "Cancel"};
      int a = alert_query(text, nullptr, names, 3, 0, nullptr);
      if (a == 0) return WS_ANSWER_FIRST;
      if (a == 1) return WS_ANSWER_SECOND;
      return WS_ANSWER_CANCEL;
    }
    std::string shown = std::string(text) + "\n\nYes: " + first + "    No: " + second +
                        "    Cancel: Cancel";
    int a = plat::messageBox(prompt_owner(), shown, title,
                             plat::mb::YesNoCancel | plat::mb::IconQuestion);
    if (a == plat::answer::Yes) return WS_ANSWER_FIRST;
    if (a == plat::answer::No) return WS_ANSWER_SECOND;
    return WS_ANSWER_CANCEL;
  }
  int mAskSaveQuery(SaveQueryPanel& panel) override { return panel.mRunModal(kSaveQueryOpenFlags); }
};

// The indicator the item operations opened through the toolkit's panel.
struct SavePromptProgress {
  std::unique_ptr<CProgressIndicator> panel;
};
SavePromptProgress& save_prompt_progress() {
  static SavePromptProgress s;
  return s;
}
// The longest text of a progress line.
constexpr int kSavePromptLineChars = 40;

PromptQuestions& prompt_questions() {
  static PromptQuestions q;
  return q;
}

}  // namespace

// With the toolkit's progress panel installed the item operations get one
// of their own, with the two lines and the show delay they ask for; without
// it (the lower layers' tests) the window layer's stand-in shows the gauge.
void ws_ui_progress_open(const std::string& title, double delay) {
  SavePromptProgress& s = save_prompt_progress();
  s.panel.reset();
  if (!progress_hooks_installed()) {
    app_commands().mProgressOpen(title.c_str());
    return;
  }
  s.panel = std::make_unique<CProgressIndicator>(true);
  s.panel->mSetText(title.c_str());
  s.panel->mAddButton("Stop");
  for (int id : {PROGRESS_LINE_TEXT, PROGRESS_LINE_SUBTEXT}) s.panel->mAddLineWithId(id, kSavePromptLineChars);
  // Whole seconds: a part of one still waits rather than showing at once.
  if (delay > 0) s.panel->mSetShowDelay(static_cast<int>(std::ceil(delay)));
  s.panel->mSetPollStep(true, 0.f);
  s.panel->mOpen(nullptr, false);
}

bool ws_ui_progress_gauge(int done, int total) {
  SavePromptProgress& s = save_prompt_progress();
  if (s.panel) return s.panel->mSetCount(done, total);
  return app_commands().mProgressCount(done, total);
}

void ws_ui_progress_line(int line, const std::string& text) {
  SavePromptProgress& s = save_prompt_progress();
  if (s.panel) s.panel->mSetLineText(line, text.c_str());
}

void ws_ui_progress_close() {
  SavePromptProgress& s = save_prompt_progress();
  if (!s.panel) {
    app_commands().mProgressClose();
    return;
  }
  s.panel->mClose();
  s.panel.reset();
}

const CProgressIndicator* ws_ui_progress_panel() { return save_prompt_progress().panel.get(); }

void ws_ui_alert(int kind, const char* message, const char* detail, Gvrwin* centre_on) {
  app_commands().mAlert(kind, message, detail, centre_on);
}

void ws_register_save_prompts() { ws_set_question_services(&prompt_questions()); }
