#include "workset/services/program_answers.h"

#include "shell/mouse_buttons.h"
#include "shell/preferences.h"
#include "shell/product_identity.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"

namespace {

// The item a window's current slot shows, or null.
Wsitem* shown_item(Gvrwin* w) {
  SlotRecord* slot = w ? w->mGetSlot(SLOT_CURRENT) : nullptr;
  return slot ? slot->item : nullptr;
}

// The window the document commands act on: the current member of the
// group in front (the document the user looks at), or null.
Gvrwin* current_window() { return gfx_current_image_window(); }

// True when a window of the current window's group (or the window itself,
// outside a group) shows an item.
bool group_shows_item(Gvrwin* w) {
  if (!w) return false;
  if (w->mHasItem()) return true;
  WindowGroup* g = w->mGetGroup();
  if (!g) return false;
  for (Gvrwin* m : g->members)
    if (m && m->mHasItem()) return true;
  return false;
}

// The item of the kind the current window shows: a window of a group asks
// its group (the selected member or every member, as the focus preference
// says), a panel's image window its own item.
bool current_shows(int type, int subtype) {
  Gvrwin* w = current_window();
  if (!w) return false;
  auto is_kind = [&](const Wsitem* item) {
    return item && item->mType() == type && (subtype == 0 || item->mSubtype() == subtype);
  };
  if (w->mType() == WT_PANEL_IMAGE) return is_kind(shown_item(w));
  if (w->mGetGroup()) return w->mFindGroupMemberShowing(type, int16_t(subtype)) != nullptr;
  Gvrwin* doc = w->mGetDocumentWindow();
  return is_kind(shown_item(doc ? doc : w));
}

// Flags of the command gate from the item's own.
struct FlagPair {
  uint32_t item;
  uint32_t gate;
};
constexpr FlagPair kGateFlags[] = {
    {WS_UNSAVED, ITEM_UNSAVED},
    {WS_TEMPORARY, ITEM_TEMPORARY},
    {WS_BACKUP, ITEM_BACKUP},
};

struct ProgramAnswers {
  WsProgramCommands commands;
  WsMenuAnswers menus;
};

ProgramAnswers& answers() {
  static ProgramAnswers a;
  return a;
}

}  // namespace

// ---- commands ----

void* WsProgramCommands::mCurrentItem(Gvrwin* w) { return shown_item(w); }

uint32_t WsProgramCommands::mItemFlags(void* item) {
  const Wsitem* i = static_cast<const Wsitem*>(item);
  uint32_t out = 0;
  if (!i) return out;
  for (const FlagPair& f : kGateFlags)
    if (i->mHasFlags(f.item, false)) out |= f.gate;
  return out;
}

bool WsProgramCommands::mItemIsExperiment(void* item) {
  const Wsitem* i = static_cast<const Wsitem*>(item);
  return i && i->mType() == WS_KIND_EXPERIMENT;
}

bool WsProgramCommands::mHasOpenImage() {
  bool found = false;
  ws_walk(ws_root_item(), false, [&](Wsitem* i) {
    // A scratch item is nothing the user opened.
    if (i->mGetFlagWord() & WS_TEMPORARY) return WsWalk::Prune;
    if (!i->mHasTypeFlag(TF_FILE)) return WsWalk::Continue;
    found = true;
    return WsWalk::Stop;
  });
  return found;
}

bool WsProgramCommands::mMouseButton(int button, MouseButtonRow* out) {
  // One row serves every button, except in the multiple assignment mode.
  int row = app_flags_test(APP_MOUSE_CONFIG) ? mouse_row_of_button(button) : 0;
  const MouseRow& r = mouse_row(row);
  if (r.code == 0) return false;
  out->code = r.code;
  out->data = reinterpret_cast<void*>(static_cast<intptr_t>(r.value));
  out->bytes = r.data.empty() ? nullptr : r.data.data();
  out->byte_count = static_cast<int32_t>(r.data.size());
  return true;
}

// A menu press is a press of the first button.
void WsProgramCommands::mAssignMouseCommand(int32_t code) { mouse_assign_command(0, code); }

void WsProgramCommands::mAssignMouseRow(int row, int32_t code) {
  if (row >= 0 && row < MOUSE_ROWS) mouse_assign_command(row, code);
}

void WsProgramCommands::mActivateTile(Gvrwin* w) {
  WindowGroup* g = w ? w->mGetGroup() : nullptr;
  if (!g) return;
  for (size_t i = 0; i < g->members.size(); ++i)
    if (g->members[i] == w) g->owner->mSelectGroupMember(static_cast<int>(i), true);
}

const char* WsProgramCommands::mFileExtension(int32_t type, int32_t subtype) {
  const char* ext = ws_type_extension(type, subtype);
  return ext ? ext : "";
}

// ---- menus ----

int WsMenuAnswers::mApplicationIdentity() { return app_identity().application; }

bool WsMenuAnswers::mDatabaseServerEnabled() { return user_preferences().mIsDbServerEnabled(); }

bool WsMenuAnswers::mCurrentShowsDocument() { return group_shows_item(current_window()); }

// The document window of a shown image holds the image's top item (its gel)
// only to keep it while the image is shown: that is no document of its own.
bool WsMenuAnswers::mCurrentOwnSlotEmpty() {
  Gvrwin* w = current_window();
  Gvrwin* doc = w ? w->mGetDocumentWindow() : nullptr;
  Wsitem* own = doc && doc != w ? shown_item(doc) : nullptr;
  Wsitem* shown = shown_item(w);
  return !own || (shown && (own == shown || own == shown->mGetTopItem()));
}

uint32_t WsMenuAnswers::mCurrentWindowState(uint32_t funcode) {
  Gvrwin* w = current_window();
  for (Gvrwin* c : {w, w ? w->mGetDocumentWindow() : nullptr})
    if (c && c->mHasMenuStateHook()) return static_cast<uint32_t>(c->mMenuStateFromHook(int(funcode)));
  return 0;
}

// The window's own item first, then its document window's: the sub-windows
// of an experiment window show its gels, the window itself the experiment.
int WsMenuAnswers::mCurrentExperimentSubtype() {
  Gvrwin* w = current_window();
  for (Gvrwin* c : {w, w ? w->mGetDocumentWindow() : nullptr}) {
    const Wsitem* item = shown_item(c);
    if (item && item->mType() == WS_KIND_EXPERIMENT) return item->mSubtype();
  }
  return MENU_NO_EXPERIMENT;
}

bool WsMenuAnswers::mCurrentShowsScan() { return current_shows(WS_KIND_SCAN, 0); }

bool WsMenuAnswers::mCurrentShowsFiltered(int subtype) { return current_shows(WS_KIND_FILTERED, subtype); }

bool WsMenuAnswers::mWorksetHasItemOfTypeFlag(uint32_t flag) {
  bool found = false;
  ws_walk(ws_root_item(), false, [&](Wsitem* i) {
    if (!i->mHasTypeFlag(static_cast<uint16_t>(flag))) return WsWalk::Continue;
    found = true;
    return WsWalk::Stop;
  });
  return found;
}

void ws_install_program_answers() {
  app_set_commands(&answers().commands);
  menu_set_services(&answers().menus);
}
