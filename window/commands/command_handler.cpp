/*
 * Turns a window's events into commands and gets them run. Events enter through
 * gvrwin_default_event_handler, which deals with closes itself and passes the rest on, or directly
 * through skel_window_command_handler, which hands button, key and menu events to the matching
 * command function. Those functions refuse while the modal stack is not empty, make their own
 * checks on the command and its window, and then queue a record with fun_cmd_fill or
 * fun_queue_cmd. The event handler calls fun_run_queue only after that, so queueing has to come
 * first. skel_toggle_zoom stands apart and moves a window between two remembered rectangles.
 */
#include "window/commands/command_handler.h"

#include <algorithm>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/image_state.h"
#include "platform/window.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_alerts.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/commands/key_table.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/services/shell_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"

namespace {

constexpr const char* kSecureModeDetail =
    "%s is in Secure Mode.\n\nCommands which modify image data\nare disabled in this mode.\n";
constexpr const char* kCfrModeDetail =
    "%s is in CFR Mode.\n\nYou do not have enough access privileges\nto run this command.\n";

// The message must hold one %s, which the debug tag fills. The -1 lets a caller log, beep and fail
// in a single return statement.
int refuse(const char* why) {
  dbg_printf(why, dbg_default_tag);
  app_commands().mBeep();
  return -1;
}

bool click_to_focus() { return gvr_config_flag("click_to_focus"); }

bool is_tile(Gvrwin* w) { return w && w->mType() == WT_TILE; }

// The test of w->win comes first so that a window without a native window does not match when
// there is no main window either.
bool is_main_window(Gvrwin* w) { return w && w->win && w->win == gfx_main_window(); }

// A command given to the mouse from a menu does nothing until the user
// clicks: the message line says so.
void assign_from_menu(int32_t code, const MenuItemInfo& item) {
  app_commands().mAssignMouseCommand(code);
  const bool named = item.text && *item.text;
  skel_msgf("Click in an image to use \"%s\".", named ? item.text : "the command");
}

}  // namespace

bool gvrwin_has_item(Gvrwin* w) { return w && w->mHasItem(); }

// One member with an item is enough, even if w itself is empty. A window outside any group answers
// for itself, and null members are skipped.
bool gvrwin_group_has_item(Gvrwin* w) {
  if (!w) return false;
  WindowGroup* g = w->mGetGroup();
  if (!g) return w->mHasItem();
  for (Gvrwin* m : g->members)
    if (m && m->mHasItem()) return true;
  return false;
}

// Returns 0 when a command was queued or there was nothing to do, and -1 when the command was
// refused or could not be queued.
int skel_mouse_command(PanelEvent* e, bool focus_click) {
  CommandServices& services = app_commands();
  CommandServices::MouseButtonRow row{};
  if (!services.mMouseButton(e->button, &row) || row.code == 0) {
    if (app_flags_test(APP_MOUSE_CONFIG)) services.mShowMenusAsPanels();
    return 0;
  }
  // A click that only moved the focus stops here, before the lock is tested, so it neither beeps
  // nor runs anything.
  if (focus_click) return 0;
  uint32_t type_flags = e->window ? e->window->mTypeFlags() : 0;
  // A document window that is not itself an image takes only commands whose row has one of the two
  // mouse-image flags. Others, and codes not in the table, fail without a beep.
  if ((type_flags & WTF_IMAGE_DOC) && !(type_flags & WTF_IMAGE)) {
    const FunctionTableEntry* t = fun_table_find(row.code);
    if (!t || !(t->flags & (FUN_MOUSE_IMAGE1 | FUN_MOUSE_IMAGE2))) return -1;
  }
  if (fun_commands_locked()) return refuse("%s(): command locked\n");
  Imgloc point{e->x, e->y};
  // fun_cmd_fill copies these bytes into the record, while row.data is passed on as a bare
  // pointer.
  FunByteBlock bytes{row.bytes, row.byte_count};
  return fun_cmd_fill(row.code, e->window, &point, FUN_ORIGIN_MOUSE, nullptr, row.data, &bytes,
                      static_cast<int32_t>(e->state)) == 0
             ? 0
             : -1;
}

int skel_key_command(PanelEvent* e) {
  if (fun_commands_locked()) return refuse("%s(): command locked\n");
  // Only Shift, Control and Alt take part in the lookup, so other bits set in the state cannot
  // hide a binding. The command itself still receives the full state as its extra value.
  const KeyBinding* b = keysym_lookup(static_cast<int32_t>(e->keysym), static_cast<int32_t>(e->state & (KEY_SHIFT | KEY_CONTROL | KEY_ALT)));
  if (!b) return refuse("%s(): key not in table\n");
  if (b->code == 0) return refuse("%s(): no funcode entered for key\n");
  MenuItemInfo item{};
  // A code without a menu item skips this test; one with an item must be in state 1 or 8, the same
  // states skel_command_not_active accepts.
  if (app_commands().mMenuItem(b->code, &item) && item.state != 1 && item.state != 8)
    return refuse("%s(): command not active\n");
  const FunctionTableEntry* row = fun_table_find(b->code);
  if (!row) return refuse("%s(): unknown funcode\n");
  // Without a window the flags are 0, so only commands marked FUN_ANY_WINDOW_KEY get through.
  uint32_t type_flags = e->window ? e->window->mTypeFlags() : 0;
  if (!(type_flags & (WTF_IMAGE | WTF_IMAGE_DOC)) && !(row->flags & FUN_ANY_WINDOW_KEY))
    return refuse("%s(): commands not accepted in this window\n");
  Imgloc point{e->x, e->y};
  fun_cmd_fill(b->code, e->window, &point, FUN_ORIGIN_MENU, nullptr, nullptr, nullptr,
               static_cast<int32_t>(e->state));
  return 0;
}

// Tells whether the current restrictions let this command run, and shows the reason if not. The
// first restriction that applies picks the text. A code that is not in the table is turned down
// silently.
bool skel_command_mode_ok(int32_t code) {
  const FunctionTableEntry* row = fun_table_find(code);
  if (!row) return false;
  const char* detail = nullptr;
  bool guest_ok = (row->flags & CFR_GUEST_OK) != 0;
  // The guest restriction asks for CFR_GUEST_OK, the technician one accepts either flag. A row
  // with only CFR_TECH_OK therefore passes the second test but fails the first.
  if ((app_flags_test(APP_GUEST_RESTRICTED) && !guest_ok) ||
      (app_flags_test(APP_TECH_RESTRICTED) && !(row->flags & (CFR_GUEST_OK | CFR_TECH_OK))))
    detail = kCfrModeDetail;
  else if ((row->flags & NO_GLPGMP) && app_flags_test(APP_SECURE_MODE))
    detail = kSecureModeDetail;
  else if (app_flags_test(APP_CFR_MODE) &&
           !cfr_command_allowed(row->flags, gvr_config_flag("CFR use local groups")))
    detail = kCfrModeDetail;
  if (!detail) return true;
  // This record is never queued; it only carries the code to fun_not_available, with all other
  // fields zero.
  CommandRecord probe{};
  probe.code = code;
  char text[512];
  std::snprintf(text, sizeof text, detail, app_commands().mProductName());
  fun_not_available(&probe, "%s is not available.", text);
  return false;
}

// Returns true when the item can be used, that is in state 1 or 8. For any other state, or no
// item, it shows the alert and returns false.
bool skel_command_not_active(const MenuItemInfo* item) {
  if (item && (item->state == 1 || item->state == 8)) return true;
  app_commands().mAlert(ALERT_ALERT, "This command is not active.", nullptr, nullptr);
  return false;
}

namespace {
// A palette item is handled once its guide was asked for, whether or not a
// guide could be shown: it never falls through to the needs-an-image alert.
void open_guide(int32_t code, bool* guide) {
  app_commands().mOpenGuide(code);
  *guide = true;
}
}  // namespace

// At most one of the three flags comes back true. When none is set, skel_menu_command shows the
// needs-an-image alert, whichever window was returned.
Gvrwin* skel_command_needs_image(Gvrwin* w, int32_t code, const MenuItemInfo* item, bool key,
                                 bool* assign, bool* run, bool* guide) {
  *assign = *run = *guide = false;
  CommandServices& services = app_commands();
  int kind = item ? item->kind : 0;
  // While the mouse is being configured no image is required: each assignable kind becomes an
  // assignment, even those that could otherwise run at once.
  if (app_flags_test(APP_MOUSE_CONFIG)) {
    if (kind == MENU_IMMEDIATE) *run = true;
    else if (kind == MENU_ASSIGNABLE || kind == MENU_IMM1W_ASGN || kind == MENU_IMMED_DOC) *assign = true;
    else if (kind == MENU_POP_PALETTE) open_guide(code, guide);
    return w;
  }
  if ((kind == MENU_ASSIGNABLE || kind == MENU_IMM1W_ASGN || kind == MENU_IMMED_DOC) &&
      !services.mHasOpenImage()) {
    services.mNoImageMessage();
    return nullptr;
  }
  switch (kind) {
    case MENU_IMMEDIATE:
      *run = true;
      return w;
    case MENU_IMM1W_ASGN:
      // With click-to-focus or a key press the target window is already known, so the command can
      // run at once if that window has an item. Otherwise it falls through and is assigned to the
      // mouse, and the next click picks the image.
      if (click_to_focus() || key) {
        if (gvrwin_has_item(w)) {
          *run = true;
          return w;
        }
        WindowGroup* g = w ? w->mGetGroup() : nullptr;
        // A group of one leaves no doubt about the target either, so its single member is used
        // even when w itself holds no item.
        if (g && g->members.size() == 1 && gvrwin_has_item(g->members[0])) {
          *run = true;
          return g->members[0];
        }
      }
      [[fallthrough]];
    case MENU_ASSIGNABLE:
      if (!gvrwin_group_has_item(w)) return nullptr;
      *assign = true;
      return w;
    // Runs in the document window if that has an item of its own, and otherwise in w, provided
    // some window of the group has one.
    case MENU_IMMED_DOC: {
      if (!gvrwin_group_has_item(w)) return nullptr;
      Gvrwin* doc = w ? w->mGetDocumentWindow() : nullptr;
      *run = true;
      return doc && doc->mHasItem() ? doc : w;
    }
    case MENU_POP_PALETTE:
      open_guide(code, guide);
      return w;
    default:
      return w;
  }
}

// Codes with a menu item go through the mode, state and image checks. A code found only in the
// function table is queued directly as a program command, and an unknown one gives -1.
int skel_menu_command(PanelEvent* e) {
  if (fun_commands_locked()) return refuse("%s(): command locked\n");
  int32_t code = static_cast<int32_t>(e->function_code);
  CommandServices& services = app_commands();
  MenuItemInfo item{};
  if (services.mMenuItem(code, &item)) {
    if (!skel_command_mode_ok(code) || !skel_command_not_active(&item)) return -1;
    bool assign, run, guide;
    Gvrwin* target = skel_command_needs_image(e->window, code, &item, e->mIsKey(), &assign, &run, &guide);
    if (assign) {
      assign_from_menu(code, item);
      return 0;
    }
    if (run) {
      Imgloc point{e->x, e->y};
      // The event's coordinates belong to e->window. If another window was chosen, a null point
      // makes fun_cmd_fill use the centre of that window's drawing context instead.
      fun_cmd_fill(code, target, target == e->window ? &point : nullptr, FUN_ORIGIN_MENU, nullptr,
                   nullptr, nullptr, static_cast<int32_t>(e->state));
      return 0;
    }
    if (guide) return 0;
    services.mAlert(ALERT_ALERT, kCommandNeedsImage, nullptr, e->window);
    return -1;
  }
  if (fun_table_find(code)) {
    fun_queue_cmd(code, e->window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    return 0;
  }
  return -1;
}

int skel_window_command_handler(PanelEvent* e, HandlerEntry* entry) {
  if (!e || !entry) return -1;
  CommandServices& services = app_commands();
  // While an outer loop's window is up, closes are swallowed, and other events pass only if the
  // services allow commands during polling.
  if (skel_outer_loop_window()) {
    if (e->type == PE_CLOSE || !services.mPollAllowsCommands()) return 0;
  }
  Gvrwin* w = e->window;
  switch (e->type) {
    case PE_MOTION:
    case PE_ENTER:
      // Without click-to-focus, the active tile follows the pointer. Comparing with the active
      // window first avoids activating the same tile again on every motion event.
      if (!click_to_focus() && is_tile(w) && skel_active_window() != w) {
        services.mActivateTile(w);
        skel_set_active_window(w, false);
      }
      break;
    case PE_BUTTON_PRESS: {
      uint32_t type_flags = w ? w->mTypeFlags() : 0;
      if (!(type_flags & (WTF_IMAGE | WTF_IMAGE_DOC))) break;
      bool focus_click = false;
      if (click_to_focus() && is_tile(w)) {
        WindowGroup* g = w->mGetGroup();
        // The group decides whether this press counts only as a focus click; a tile without a
        // group never has its click withheld.
        focus_click = g ? g->mNoteClick(w->group_id) : false;
        services.mActivateTile(w);
      }
      skel_mouse_command(e, focus_click);
      fun_run_queue();
      break;
    }
    case PE_KEY_PRESS:
      skel_key_command(e);
      fun_run_queue();
      break;
    case PE_CLOSE:
      // Closing the main window ends the program, closing another closes just that window. The
      // event's state travels as an integer inside the data pointer, so a handler must not
      // dereference it.
      fun_queue_cmd(is_main_window(w) ? CMD_EXIT : CMD_CLOSE, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr,
                    reinterpret_cast<void*>(static_cast<uintptr_t>(e->state)));
      fun_run_queue();
      break;
    case PE_MENU_COMMAND:
      if (skel_menu_command(e) == 0) fun_run_queue();
      break;
    case PE_FRAME_BUTTON:
      skel_toggle_zoom(w);
      break;
    case PE_FOCUS_OUT:
    case PE_FOCUS_IN:
      if (is_tile(w)) {
        WindowGroup* g = w->mGetGroup();
        if (g && g->owner) {
          // The owner selects by index, so the window's position in the group is looked up first;
          // focus-in selects it and focus-out deselects it.
          for (int i = 0; i < g->mCount(); ++i)
            if (g->mMember(i) == w) g->owner->mSelectGroupMember(i, e->type == PE_FOCUS_IN);
        }
      }
      break;
    case PE_OPEN_FILE:
      services.mOpenFiles(e->file_name);
      fun_run_queue();
      break;
    case PE_RESERVED38:
      fun_run_queue();
      break;
    default:
      break;
  }
  return 0;
}

// A close ends here and runs at once through fun_exec_cmd, or only beeps during a modal command.
// Highlight and activation events update the window's flags, redraw it and still go on to the
// command handler. Missing arguments return 2.
int gvrwin_default_event_handler(PanelEvent* e, HandlerEntry* entry) {
  if (!e || !entry) return 2;
  Gvrwin* w = e->window;
  switch (e->type) {
    case PE_CLOSE:
      if (app_flags_test(APP_MODAL_COMMAND))
        app_commands().mBeep();
      else
        fun_exec_cmd(CMD_CLOSE, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
      return 0;
    case PE_HIGHLIGHT_ON:
    case PE_HIGHLIGHT_OFF:
    case PE_ACTIVATE:
    case PE_DEACTIVATE:
      if (w) {
        if (e->type == PE_HIGHLIGHT_ON) w->flags |= GVR_HIGHLIGHTED;
        if (e->type == PE_HIGHLIGHT_OFF) w->flags &= ~GVR_HIGHLIGHTED;
        if (e->type == PE_ACTIVATE) w->flags &= ~GVR_INACTIVE;
        if (e->type == PE_DEACTIVATE) w->flags |= GVR_INACTIVE;
        skel_expose_all(w);
      }
      break;
    default:
      break;
  }
  return skel_window_command_handler(e, entry);
}

namespace {

// Shrinks a box to the aspect of another, keeping its top-left corner.
void shrink_to_aspect(Imgbox* box, const Imgbox& like) {
  // Corners are inclusive, hence the + 1. Using doubles here also keeps the cross products below
  // out of integer range trouble.
  double aw = like.last.x - like.first.x + 1, ah = like.last.y - like.first.y + 1;
  int bw = box->last.x - box->first.x + 1, bh = box->last.y - box->first.y + 1;
  if (aw <= 0 || ah <= 0 || bw <= 0 || bh <= 0) return;
  // Comparing cross products shows which side is too long. For a 1000 by 1000 box and a 200 by 100
  // model, 100000 is not above 200000, so the height becomes 500 and first.y moves to last.y -
  // 499.
  if (bw * ah > bh * aw) {
    int w = std::max(1, static_cast<int>(bh * aw / ah));
    box->last.x = box->first.x + w - 1;
  } else {
    int h = std::max(1, static_cast<int>(bw * ah / aw));
    box->first.y = box->last.y - h + 1;
  }
}

}  // namespace

void skel_toggle_zoom(Gvrwin* w) {
  if (!w || !w->win) return;
  CommandServices& services = app_commands();
  ImgState state;
  services.mSlotImgState(w, &state);
  Imgbox target;
  if (state.state & IMG_STATE_ZOOMED) {
    // Each direction saves the rectangle being left before the window moves: out holds the normal
    // one and in the zoomed one.
    state.in = w->win->screen_box;
    state.state &= ~IMG_STATE_ZOOMED;
    target = state.out;
  } else {
    state.out = w->win->screen_box;
    state.state |= IMG_STATE_ZOOMED;
    Imgbox insets{};
    gfx_frame_insets(&insets, w->win->open_flags);
    plat::Size screen = plat::screenSize();
    // With insets of 4 on all sides and a 1920 by 1080 screen, the box runs from (4, 4) to (1915,
    // 1047), both corners included.
    target = {{insets.first.x, insets.first.y},
              {screen.width - insets.last.x - 1, screen.height - insets.last.y - 29}};
    if (state.state & ImgState::IN_SET) shrink_to_aspect(&target, state.in);
  }
  services.mSetSlotImgState(w, state);
  w->mSetScreenRect(target);
}
