/*
 * Supplies the default answers to the command layer's questions, taking them from the window
 * itself, from kept display states, from hooks filled in by higher layers, or from the window
 * layer's own functions. Callers go through app_commands(), so a registered subclass can replace
 * single answers while the rest still come from here. The registered services, the hooks and the
 * kept states share one state object and are reset together.
 */
#include "window/services/command_services.h"

#include <map>
#include <utility>

#include "foundation/image_state.h"
#include "platform/system.h"
#include "window/commands/command_table.h"
#include "window/commands/function_tally.h"
#include "window/commands/message_line.h"
#include "window/graphics/vgc.h"
#include "window/menus/guide_panels.h"
#include "window/services/service_slot.h"
#include "window/skmenu/menu_panels.h"
#include "window/startup/module_state.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"

namespace {
// The command services registered, and the states kept by the defaults
// with the native window record each was stored for (a later window at the
// same address does not inherit one).
struct CommandServicesState {
  ServiceSlot<CommandServices> commands;
  ToolkitDialogHooks dialogs;
  MessageBarHooks message_bar;
  std::map<const Gvrwin*, std::pair<const gfxwin*, ImgState>> kept_states;
};
CommandServicesState g_command_services;

std::map<const Gvrwin*, std::pair<const gfxwin*, ImgState>>& kept_states() {
  return g_command_services.kept_states;
}
}  // namespace

bool CommandServices::mSlotImgState(Gvrwin* w, ImgState* out) {
  auto it = kept_states().find(w);
  // The stored native window must still be the window's own. If a state was kept while win was A
  // and a new Gvrwin at that address has win B, the lookup fails and out stays untouched.
  if (!w || it == kept_states().end() || it->second.first != w->win) return false;
  *out = it->second.second;
  return true;
}

void CommandServices::mSetSlotImgState(Gvrwin* w, const ImgState& state) {
  if (w) kept_states()[w] = {w->win, state};
}

vgc* CommandServices::mWindowGc(Gvrwin* w) { return w ? w->gc : nullptr; }
WindowGroup* CommandServices::mWindowGroup(Gvrwin* w) { return w ? w->mGetGroup() : nullptr; }

bool CommandServices::mWindowCentre(Gvrwin* w, int* x, int* y) {
  // Going through the virtual mWindowGc lets a subclass that supplies another context get a
  // matching centre without overriding this method too.
  vgc* gc = mWindowGc(w);
  if (!gc) return false;
  *x = (gc->drawable_box.first.x + gc->drawable_box.last.x) / 2;
  *y = (gc->drawable_box.first.y + gc->drawable_box.last.y) / 2;
  // Integer division drops the half: a box from 0 to 639 gives 319. Without a context, x and y are
  // left unset.
  return true;
}

ToolkitDialogHooks& toolkit_dialog_hooks() { return g_command_services.dialogs; }

MessageBarHooks& message_bar_hooks() { return g_command_services.message_bar; }

// An empty hook counts as no message line, so the answer is false before a bar is installed.
bool CommandServices::mMessageLineWindow() { return message_bar_hooks().shown && message_bar_hooks().shown(); }

void CommandServices::mRedrawMessageLine() {
  if (message_bar_hooks().redraw_message) message_bar_hooks().redraw_message();
}

void CommandServices::mAlert(int kind, const char* message, const char* detail, Gvrwin* centre_on) {
  // The hook is looked up at each call, so a toolkit installed later takes effect at once; until
  // then the alert is dropped.
  if (toolkit_dialog_hooks().alert) toolkit_dialog_hooks().alert(kind, message, detail, centre_on);
}

void CommandServices::mProgressOpen(const char* title) {
  if (toolkit_dialog_hooks().progress_open) toolkit_dialog_hooks().progress_open(title);
}

bool CommandServices::mProgressCount(int done, int total) {
  // False means no button was pressed, so without a toolkit a long operation simply runs to its
  // end.
  return toolkit_dialog_hooks().progress_count && toolkit_dialog_hooks().progress_count(done, total);
}

void CommandServices::mProgressClose() {
  if (toolkit_dialog_hooks().progress_close) toolkit_dialog_hooks().progress_close();
}

void CommandServices::mMarkRunning(int32_t code, bool running) { skel_set_guide_button(code, running); }

void CommandServices::mEndModal() { skel_end_modal(nullptr); }

// The tally is kept by position in the function table, so the code is turned into its index first.
void CommandServices::mCountUse(int32_t code) { fun_tally_incr(fun_table_index(code)); }

void CommandServices::mShowMenusAsPanels() { sk_call_menuss(); }

bool CommandServices::mOpenGuide(int32_t code) {
  const GuideDesc* guide = guide_for_code(code);
  // The null test comes first, so a code without a guide never reaches skel_show_guide, whose 0 is
  // taken as success.
  return guide && skel_show_guide(guide, code, false) == 0;
}

void CommandServices::mWaitSeconds(int seconds) { skel_wait_seconds(seconds, false); }

void CommandServices::mPollEvents(int count) { skel_poll_events(count, 0); }

void CommandServices::mNoImageMessage() { skel_msg("There is no open image."); }

void CommandServices::mBeep() { plat::beep(); }

CommandServices& app_commands() { return g_command_services.commands.get(); }
void app_set_commands(CommandServices* services) { g_command_services.commands.set(services); }

const char* fun_menu_text(int32_t code) {
  // Zeroed first, so a service that reports an item but leaves the text unset yields null and not
  // a stray pointer.
  MenuItemInfo info{};
  if (!app_commands().mMenuItem(code, &info)) return nullptr;
  return info.text;
}

// This also empties both sets of hooks, so the toolkit and the shell must fill them in again
// afterwards.
void command_services_reset() { reset_module_state(g_command_services); }
