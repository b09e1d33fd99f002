/*
 * Keeps one program-wide slot for the prompts object; mset_prompts() looks into it on each call,
 * so a replacement counts from the next question on.
 */
#include "experiment/files/mset_prompts.h"

#include "panels/alert_panel.h"
#include "window/services/service_slot.h"

namespace {

// The buttons of alert_yes_no.
constexpr int kPromptYes = 0;

struct PromptState {
  ServiceSlot<MsetPrompts> prompts;
};
PromptState g_prompts;

}  // namespace

bool MsetPrompts::mAskYesNo(const char* message, const char* detail, const PlacementDesc* placement) {
  return alert_yes_no(message, detail, kPromptYes, placement) == kPromptYes;
}

MsetPrompts& mset_prompts() { return g_prompts.prompts.get(); }
void mset_set_prompts(MsetPrompts* prompts) { g_prompts.prompts.set(prompts); }
