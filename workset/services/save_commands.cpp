// The Save, Save As, Save All, Close, Close All and Exit commands of the
// File menu, and the close of document windows that asks about unsaved
// work and carries an answer for all documents from window to window.
#include "workset/saving/save_commands.h"

#include <algorithm>
#include <exception>
#include <set>

#include "foundation/exceptions.h"
#include "shell/item_list.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"
#include "workset/items/item_progress.h"
#include "workset/services/audit_services.h"
#include "workset/services/question_services.h"
#include "workset/services/save_prompts.h"
#include "workset/services/save_query_panel.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kUnableToSaveText = "Unable to save.";
constexpr const char* kUnableToClose = "Unable to close window.";
constexpr const char* kUnableToCloseAll = "Unable to close windows.";
constexpr const char* kUnknownError = "Unknown error.";
constexpr const char* kInternalTag = "HA";
// The document kinds Save All saves.
constexpr uint16_t kSaveAllKinds = TF_DOCUMENT | TF_OPENABLE | TF_FILE | TF_TEMPLATE;
// The rights level that changing documents asks for in the regulated mode.
constexpr int kSaveRightsLevel = LRS_TECH;
constexpr int kSlotCount = 4;

// Null for a null window or a current_slot outside 0..3, so callers can treat "no valid slot" and
// "empty slot" alike.
Wsitem* cmd_slot_item(const Gvrwin* w) {
  if (!w || w->current_slot < 0 || w->current_slot >= kSlotCount) return nullptr;
  return w->slots[w->current_slot].item;
}

// Outside APP_CFR_MODE the answer is true without a look at the user's rights.
bool cmd_may_save() {
  return !app_flags_test(APP_CFR_MODE) ||
         cfr_user_has_level(kSaveRightsLevel, ws_audit_services().mUseLocalGroups());
}

int cmd_target_of(int32_t code) {
  switch (code) {
    case WS_CMD_SAVE_ON_DISK:
    case WS_CMD_SAVE_AS_ON_DISK:
    case WS_CMD_SAVE_ALL_ON_DISK: return WS_SAVE_TARGET_FILE;
    case WS_CMD_SAVE_IN_DATABASE:
    case WS_CMD_SAVE_AS_IN_DATABASE:
    case WS_CMD_SAVE_ALL_IN_DATABASE: return WS_SAVE_TARGET_DATABASE;
    // The plain and the in-place commands land here too.
    default: return WS_SAVE_TARGET_DEFAULT;
  }
}

// Runs a step and reports its failure the way every command does: a cancel
// is silent, a failure is alerted with its text. -1 on either.
template <typename Step>
int cmd_run_reported(Step step, const char* failure, const char* unknown, Gvrwin* centre_on) {
  try {
    step();
    return 0;
  } catch (const CTLCanceledException&) {
    // Nothing is shown, yet the result is -1 as after a failure; close_reported answers 0 to a
    // cancel instead.
    return -1;
  } catch (const CTLException& e) {
    ws_ui_alert(ALERT_ERROR, failure, e.text(), centre_on);
  } catch (const std::exception&) {
    ws_ui_alert(ALERT_ERROR, failure, unknown, centre_on);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Closing one document window

// The document windows (not their tools) that show an item in a slot.
int close_document_windows_of(const Wsitem* item) {
  int n = 0;
  for (Gvrwin* w : gfx_window_list(false)) {
    if (w->mType() != WT_DOCUMENT) continue;
    for (const SlotRecord& s : w->slots)
      if (s.item == item) {
        // A window counts once even when several of its slots show the item. Counted per slot, a
        // sole window could look like two, and close_document would skip the question about
        // unsaved work.
        ++n;
        break;
      }
  }
  return n;
}

// The document window is left out of the loop and added at the end, so it appears exactly once,
// after its group members, and also when it has no group.
std::vector<Gvrwin*> close_members(Gvrwin* doc) {
  std::vector<Gvrwin*> members;
  for (int i = 0; i < doc->mGroupCount(); ++i)
    if (Gvrwin* m = doc->mGroupMember(i); m && m != doc) members.push_back(m);
  members.push_back(doc);
  return members;
}

// Looks at the whole group, since one member may be empty while another still shows an item that
// closing the group's document window would take from view.
bool close_group_holds_items(Gvrwin* doc) {
  for (Gvrwin* w : close_members(doc))
    if (w->mHasItem()) return true;
  return false;
}

// The window lets go of the items of its slots.
void close_drop_slots(Gvrwin* w) {
  for (int record = 0; record < GVR_SLOT_RECORDS; ++record) w->mDropSlot(record);
}

// The decision of a close mode: whether to save and whether to give
// checked-out documents back; and the mode for the windows after.
struct CloseDecision {
  bool save;
  bool give_back;
  int next_mode;
};

// Turns a mode into a decision for one item. Only WS_CLOSE_ASK shows the panel, and an answer for
// all documents becomes the mode of the next windows. Example: "save all" on a checked-out item
// with mAllowOthers() true gives {true, true, WS_CLOSE_SAVE_GIVE_BACK}; the next document is then
// saved unasked, and given back only if it is itself checked out.
CloseDecision close_decide(int mode, Wsitem* item, bool many, bool may_save, bool checked_out) {
  if (mode == WS_CLOSE_ASK) {
    SaveQueryPanel panel(item, many, may_save);
    int answer = ws_question_services().mAskSaveQuery(panel);
    const bool give_back = checked_out && panel.mAllowOthers();
    switch (answer) {
      case SAVE_QUERY_SAVE: return {true, give_back, mode};
      case SAVE_QUERY_DONT_SAVE: return {false, give_back, mode};
      case SAVE_QUERY_SAVE_ALL:
        return {true, give_back,
                checked_out ? (give_back ? WS_CLOSE_SAVE_GIVE_BACK : WS_CLOSE_SAVE_KEEP) : WS_CLOSE_SAVE_ALL};
      case SAVE_QUERY_DONT_SAVE_ANY:
        return {false, give_back,
                checked_out ? (give_back ? WS_CLOSE_NONE_GIVE_BACK : WS_CLOSE_NONE_KEEP) : WS_CLOSE_SAVE_NONE};
      // Cancel and unlisted answers leave by exception, so this document's windows stay as they
      // are and gvrwin_close_all stops with the rest still open.
      default: throw CTLCanceledException();
    }
  }
  const bool save = mode == WS_CLOSE_SAVE_ALL || mode == WS_CLOSE_SAVE_GIVE_BACK || mode == WS_CLOSE_SAVE_KEEP;
  const bool give_back = checked_out && (mode == WS_CLOSE_SAVE_GIVE_BACK || mode == WS_CLOSE_NONE_GIVE_BACK);
  return {save, give_back, mode};
}

// Returns the mode for the next window, which differs from the one passed in only after an answer
// for all documents. Throws on cancel or a failed save, before a slot is dropped or a window
// closed.
int close_document(Gvrwin* doc, int mode, bool many) {
  if (gfx_main_window() && doc->win == gfx_main_window()) return mode;
  if (mode == WS_CLOSE_IF_EMPTY && close_group_holds_items(doc)) return WS_CLOSE_IF_EMPTY;
  Wsitem* item = cmd_slot_item(doc);
  if (!item) {
    // Only the current slot is empty here; the window stays when another slot or a group member
    // still holds an item.
    if (!close_group_holds_items(doc)) gfx_close_window(doc, false);
    return mode;
  }
  // While another document window shows the item, nothing is asked, saved or deleted: this window
  // just lets go of it.
  const bool last = close_document_windows_of(item) <= 1;
  if (last) {
    // The item is marked against deletion while the panel and the save run. The earlier state is
    // remembered so that the error paths clear the flag only if it was set here.
    const uint32_t had_no_delete = item->mGetFlagWord() & WS_NO_DELETE;
    item->mSetFlags(WS_NO_DELETE);
    try {
      const bool may_save = cmd_may_save();
      const bool changed = item->mHasChanges(WS_NEEDS_SAVING);
      const bool checked_out = item->mIsCheckedOut();
      if ((changed || checked_out) && mode != WS_CLOSE_IF_EMPTY) {
        CloseDecision d = close_decide(mode, item, many, may_save, checked_out);
        mode = d.next_mode;
        // The request is set before the save so that mSaveCommand runs with it in place. When
        // nothing gets saved, because the user declined, lacks the right or changed nothing,
        // mCheckInAll is called instead.
        if (d.give_back) item->mSetFlagsInTree(WS_CHK_IN_REQ, TF_DOCUMENT);
        if (d.save && may_save && changed) item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, true);
        else if (d.give_back) item->mCheckInAll();
      }
    } catch (const CTLCanceledException&) {
      if (!had_no_delete) item->mClearFlags(WS_NO_DELETE, false);
      throw;
    } catch (const CTLException& e) {
      if (!had_no_delete) item->mClearFlags(WS_NO_DELETE, false);
      throw CTLException((std::string("Save failed: ") + e.text()).c_str());
    } catch (const std::exception&) {
      if (!had_no_delete) item->mClearFlags(WS_NO_DELETE, false);
      throw CTLException("Save failed.");
    }
  }
  // Slots are emptied before the item is deleted: an item's destruction can close a window that
  // still shows it, and doc is needed below.
  for (Gvrwin* w : close_members(doc)) {
    w->mClearAllHandlers(false);
    close_drop_slots(w);
  }
  if (last) {
    ws_delete_item(item);
    gfx_close_window(doc, false);
    ws_remove_empty_groups(nullptr);
  } else if (!close_group_holds_items(doc)) {
    gfx_close_window(doc, false);
  }
  return mode;
}

}  // namespace

// A window without a document window is closed at once, with no question, and the mode passes
// through unchanged.
int gvrwin_close_document(Gvrwin* window, int mode, bool many) {
  if (!window) throw CTLException(kInternalTag);
  Gvrwin* doc = window->mGetDocumentWindow();
  if (!doc) {
    gfx_close_window(window, false);
    return mode;
  }
  return close_document(doc, mode, many);
}

// Closes one window per pass and lists the windows afresh each time, because closing a document
// can take others with it and leave stale pointers in an older list. The mode returned by one
// close feeds the next. Example: with 3 windows left, a pass that still finds 3 ends the loop.
void gvrwin_close_all(int mode) {
  std::size_t before = SIZE_MAX;
  for (;;) {
    std::vector<Gvrwin*> windows = gfx_window_list(false);
    // The program's main window stays.
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [](Gvrwin* w) { return gfx_main_window() && w->win == gfx_main_window(); }),
                  windows.end());
    // A window that would not close must not keep the loop going.
    if (windows.empty() || windows.size() >= before) return;
    before = windows.size();
    std::set<Wsitem*> tops;
    // Items are counted by their top item, so two changed gels below one top item make one entry
    // and many stays false.
    for (Gvrwin* w : windows)
      if (Wsitem* item = cmd_slot_item(w); item && (item->mHasChanges(WS_NEEDS_SAVING) || item->mIsCheckedOut()))
        tops.insert(item->mGetTopItem() ? item->mGetTopItem() : item);
    const bool many = tops.size() > 1;
    Gvrwin* first = windows.front();
    if (Gvrwin* doc = first->mGetDocumentWindow()) mode = close_document(doc, mode, many);
    else gfx_close_window(first, false);
  }
}

// ---------------------------------------------------------------------------
// The commands

int ws_cmd_save(CommandRecord* record) {
  Gvrwin* w = record ? record->window : nullptr;
  if (!w) return -1;
  Gvrwin* doc = w->mGetDocumentWindow();
  Wsitem* item = doc ? cmd_slot_item(doc) : nullptr;
  // The document window's item is preferred; the window's own slot is the fallback, for instance
  // when a tool window has no document.
  if (!item) item = cmd_slot_item(w);
  if (!item) {
    ws_ui_alert(ALERT_ERROR, "There is nothing to save in this window.", nullptr, w);
    return -1;
  }
  const int target = cmd_target_of(record->code);
  return cmd_run_reported([&] { item->mSaveCommand(target, true); }, kUnableToSaveText, nullptr, w);
}

int ws_cmd_save_as(CommandRecord* record) {
  Gvrwin* w = record ? record->window : nullptr;
  if (!w) return -1;
  Wsitem* item = cmd_slot_item(w);
  if (!item) return 0;
  // The storage kind is switched before mSaveAs runs and put back on cancel or failure, so that an
  // abandoned Save As does not change where the item is stored. A cancel still returns 0.
  const uint32_t kept = item->mStorageKind();
  const int target = cmd_target_of(record->code);
  item->mSetStorageKind(target == WS_SAVE_TARGET_DEFAULT ? ws_default_storage_kind()
                                                         : static_cast<uint32_t>(target));
  try {
    item->mSaveAs("");
    item->mRedraw();
    return 0;
  } catch (const CTLCanceledException&) {
    item->mSetStorageKind(kept);
    return 0;
  } catch (const CTLException& e) {
    ws_ui_alert(ALERT_ERROR, kUnableToSaveText, e.text(), w);
  } catch (const std::exception&) {
    ws_ui_alert(ALERT_ERROR, kUnableToSaveText, nullptr, w);
  }
  item->mSetStorageKind(kept);
  return -1;
}

int ws_cmd_save_all(CommandRecord* record) {
  const int target = cmd_target_of(record ? record->code : WS_CMD_SAVE_ALL);
  WsItemList list;
  ws_root_item()->mCollectWithAttr(list, kSaveAllKinds, WS_BACKUP | WS_TEMPORARY);
  Gvrwin* w = record ? record->window : nullptr;
  // One indicator for the run, which a document's own progress joins.
  progress_begin("Save All", 0);
  progress_set_total(list.mSize());
  int result = cmd_run_reported(
      [&] {
        // The list lets go of items that go away while the others save.
        for (int i = 0; i < list.mSize(); ++i) {
          // Items are saved in list order, and the first exception leaves the loop: later items
          // stay unsaved, earlier ones stay saved. An entry that has become null still counts as a
          // step, which keeps the progress in line with the total.
          if (Wsitem* item = list.mAt(i)) item->mSaveCommand(target, true);
          progress_step();
        }
      },
      kUnableToSaveText, nullptr, w);
  // Also reached after a cancel or a reported failure, since cmd_run_reported catches those; the
  // indicator would otherwise stay open.
  progress_end();
  return result;
}

namespace {
// The step is a plain function pointer, so the lambdas passed in cannot capture and get their
// window as the argument, which may be null.
int close_reported(void (*step)(Gvrwin*), Gvrwin* w, const char* failure) {
  try {
    step(w);
    return 0;
  } catch (const CTLCanceledException&) {
    return 0;
  } catch (const CTLException& e) {
    ws_ui_alert(ALERT_ERROR, failure, e.text(), w);
  } catch (const std::exception&) {
    ws_ui_alert(ALERT_ERROR, failure, kUnknownError, w);
  }
  return -1;
}
}  // namespace

int ws_cmd_close(CommandRecord* record) {
  Gvrwin* w = record ? record->window : nullptr;
  if (!w) return -1;
  return close_reported([](Gvrwin* win) { gvrwin_close_document(win, WS_CLOSE_ASK, false); }, w,
                        kUnableToClose);
}

int ws_cmd_close_all(CommandRecord*) {
  return close_reported([](Gvrwin*) { gvrwin_close_all(WS_CLOSE_ASK); }, nullptr, kUnableToClose);
}

int ws_cmd_exit(CommandRecord*) {
  // Both states are read before any window closes, because closing deletes items.
  const bool unsaved = ws_root_has_changes();
  const bool checked = ws_any_checked_out();
  try {
    if (unsaved && !cmd_may_save()) {
      std::string text = std::string("Exit ") + app_commands().mProductName() + "?\nSave is disabled.";
      // Anything but the first button keeps the program running, including the default services'
      // answer.
      if (ws_question_services().mAskThreeWay("", text.c_str(), "Exit", "Cancel") != WS_ANSWER_FIRST)
        return -1;
      gvrwin_close_all(WS_CLOSE_SAVE_NONE);
    } else if (unsaved || checked) {
      // Checked-out documents bring up the question even when nothing is unsaved, so that they can
      // be given back.
      gvrwin_close_all(WS_CLOSE_ASK);
    }
  } catch (const CTLCanceledException&) {
    return -1;
  } catch (const CTLException& e) {
    ws_ui_alert(ALERT_ERROR, kUnableToCloseAll, e.text(), nullptr);
    return -1;
  } catch (const std::exception&) {
    ws_ui_alert(ALERT_ERROR, kUnableToCloseAll, kUnknownError, nullptr);
    return -1;
  }
  // Reached only when the closing step threw nothing or there was nothing to ask about; every
  // earlier return leaves the program running.
  app_commands().mQuit();
  return 0;
}

// Several codes share one handler, which tells them apart through cmd_target_of. Closing and
// exiting also carry CFR_GUEST_OK, the save commands do not.
void ws_register_save_commands() {
  for (int32_t code : {WS_CMD_SAVE, WS_CMD_SAVE_ON_DISK, WS_CMD_SAVE_IN_PLACE, WS_CMD_SAVE_IN_DATABASE})
    skel_add_command_handler({code, &ws_cmd_save, CFR_EVERYBODY});
  for (int32_t code : std::initializer_list<int32_t>{WS_CMD_SAVE_AS, WS_CMD_SAVE_AS_ON_DISK, WS_CMD_SAVE_AS_IN_DATABASE})
    skel_add_command_handler({code, &ws_cmd_save_as, CFR_EVERYBODY});
  for (int32_t code : {WS_CMD_SAVE_ALL, WS_CMD_SAVE_ALL_ON_DISK, WS_CMD_SAVE_ALL_IN_PLACE,
                       WS_CMD_SAVE_ALL_IN_DATABASE})
    skel_add_command_handler({code, &ws_cmd_save_all, CFR_EVERYBODY});
  skel_add_command_handler({WS_CMD_CLOSE, &ws_cmd_close, CFR_EVERYBODY | CFR_GUEST_OK});
  skel_add_command_handler({WS_CMD_CLOSE_ALL, &ws_cmd_close_all, CFR_EVERYBODY | CFR_GUEST_OK});
  skel_add_command_handler({WS_CMD_EXIT_QUIET, &ws_cmd_exit, CFR_EVERYBODY | CFR_GUEST_OK});
  skel_add_command_handler({WS_CMD_EXIT, &ws_cmd_exit, CFR_EVERYBODY | CFR_GUEST_OK});
}

void ws_shutdown() { ws_destroy_root(); }
