/*
 * Runs the strip of tool buttons at the top of a document window and keeps the buttons in step
 * with what the windows show. A manager, owned by its window, holds the tool records and lays out
 * the strip, whose palette turns button presses into commands. Commands given elsewhere reach the
 * manager through hooks before and after they run, and a marker handler on the windows of the
 * group reports when it is taken off. While the manager changes tools itself, m_busy makes those
 * reports and the after hook do nothing, so that its own work is not mistaken for a loss.
 */
#include "overlays/document_window_tools.h"

#include <algorithm>
#include <utility>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_layout.h"
#include "window/services/command_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// The marker handler's identifier under its manager.
constexpr int kDocToolMarkerIdent = 0;
// The first mouse-button row, which mouse tools take.
constexpr int kDocToolMouseRow = 0;
constexpr const char* kDocToolNoProperties = "No properties available.";
constexpr const char* kDocToolRestoreHelp = "Restore selected overlays";
constexpr const char* kDocToolClearHelp = "Clear all overlays";
constexpr const char* kDocToolPropertiesHelp = "Properties";
constexpr int32_t kDocToolSizeGroup = 0;

// The managers alive: the command gate runs a copy of its hook list, so a
// hook may be called for a manager that the command itself deleted (its
// document closed).
struct DocToolsState {
  std::vector<CDocumentWindowToolManager*> live;
};
DocToolsState g_doc_tools;

// Compares the address without following it, so the argument may point to a manager already
// deleted; an address not in the list gives null.
CDocumentWindowToolManager* live_manager(void* user) {
  auto* m = static_cast<CDocumentWindowToolManager*>(user);
  return std::find(g_doc_tools.live.begin(), g_doc_tools.live.end(), m) != g_doc_tools.live.end() ? m : nullptr;
}

int doc_tool_command_hook(CommandRecord* record, void* manager) {
  CDocumentWindowToolManager* m = live_manager(manager);
  if (!record || !m) return 0;
  return m->mOnCommand(*record);
}

int doc_tool_after_hook(CommandRecord* record, void* manager) {
  CDocumentWindowToolManager* m = live_manager(manager);
  if (record && m) m->mAfterCommand(*record);
  return 0;
}

int menu_icon(const MenuItemDesc* item) { return item && item->icon > 0 ? item->icon : 0; }
const char* menu_help(const MenuItemDesc* item) {
  if (!item) return "";
  if (item->guide_text && *item->guide_text) return item->guide_text;
  return item->label ? item->label : "";
}

// The window tool's handler object on a window.
bool window_has_tool(Gvrwin* w, int32_t code) {
  return w && w->mFindEventHandlerObject(kDocToolHandlerOwner, code) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The marker

CDocumentWindowToolManagerEventHandler::CDocumentWindowToolManagerEventHandler(CDocumentWindowToolManager* m)
    : CSkelEventHandler(m, kDocToolMarkerIdent) {}

// Dropping a window's handlers takes the marker along, and this is how the manager learns that its
// tools may be gone.
void CDocumentWindowToolManagerEventHandler::detach(int) {
  if (owner) owner->mRefreshState();
}

// ---------------------------------------------------------------------------
// The manager

CDocumentWindowToolManager::CDocumentWindowToolManager(Gvrwin* window) : m_window(window) {
  g_doc_tools.live.push_back(this);
  fun_add_hook(&doc_tool_command_hook, this, FUN_HOOK_BEFORE, "document window tools");
  fun_add_hook(&doc_tool_after_hook, this, FUN_HOOK_AFTER, "document window tools after");
}

CDocumentWindowToolManager::~CDocumentWindowToolManager() {
  // Set first: taking the markers off below can lead back into mRefreshState, which must find the
  // manager closing and return.
  m_closing = true;
  m_busy = true;
  std::erase(g_doc_tools.live, this);
  fun_remove_hook(&doc_tool_command_hook, this);
  fun_remove_hook(&doc_tool_after_hook, this);
  // The markers must not reach a manager that is gone.
  if (!mGroupGoing())
    for (Gvrwin* w : mGroupWindows()) w->mRemoveHandlerObject(this, kDocToolMarkerIdent);
  m_palette.reset();
  m_strip.reset();
}

// Gives a copy of the list: the members of the group, the window alone when it has no group, or
// nothing without a window.
std::vector<Gvrwin*> CDocumentWindowToolManager::mGroupWindows() const {
  std::vector<Gvrwin*> out;
  WindowGroup* g = m_window ? m_window->mGetGroup() : nullptr;
  if (!g) {
    if (m_window) out.push_back(m_window);
    return out;
  }
  for (int i = 0; i < g->mCount(); ++i)
    if (Gvrwin* w = g->mMember(i)) out.push_back(w);
  return out;
}

// A group that deletes its windows is not to be walked.
bool CDocumentWindowToolManager::mGroupGoing() const {
  WindowGroup* g = m_window ? m_window->mGetGroup() : nullptr;
  return g && g->destroyed;
}

void CDocumentWindowToolManager::mAddRecord(CDocumentWindowTool record) {
  // An item supplied by the caller is kept. A record with code 0, such as a separator, gets none.
  if (record.function_code > 0 && !record.menu_item)
    record.menu_item = skmenu_find_item(skmenu_main_menu(), uint32_t(record.function_code));
  m_records.push_back(record);
}

// The strip window stays; the next mLayoutStrip builds a palette for the new records in it.
void CDocumentWindowToolManager::mReplaceRecords(const std::vector<CDocumentWindowTool>& records) {
  m_records.clear();
  for (const CDocumentWindowTool& r : records) mAddRecord(r);
  // The buttons are the records': a palette of the old ones goes.
  m_palette.reset();
}

const CDocumentWindowTool& CDocumentWindowToolManager::mRecord(int index) const {
  if (index < 0 || index >= mCount()) throw CTLException("HA");
  return m_records[size_t(index)];
}

void CDocumentWindowToolManager::mSetActive(int index, bool on) {
  if (index < 0 || index >= mCount()) throw CTLException("HA");
  m_records[size_t(index)].active = on;
}

void CDocumentWindowToolManager::mUpdatePalette() {
  if (m_palette && m_palette->mBuilt()) m_palette->mUpdateControls();
}

// Puts the marker on the group's windows, then runs the command of every active window tool, those
// already shown included, and leaves active the ones that really appeared.
void CDocumentWindowToolManager::mActivate() {
  if (m_closing) return;
  m_busy = true;
  for (Gvrwin* w : mGroupWindows()) {
    // A window that has the marker keeps its image view, so switching on a second tool does not
    // drop the first.
    if (w->mFindEventHandlerObject(this, kDocToolMarkerIdent)) continue;
    if (w->mDrawHandlers().size() > 1) w->mDropImageView(true);
    w->mInstallEventHandler(new CDocumentWindowToolManagerEventHandler(this), false, nullptr, nullptr);
  }
  m_restore_possible = false;
  m_clear_possible = false;
  // Copies: a tool's command runs through the hook, which may touch the
  // records.
  std::vector<int32_t> codes;
  for (const CDocumentWindowTool& r : m_records)
    if (r.kind == DOC_TOOL_WINDOW && r.active) codes.push_back(r.function_code);
  for (int32_t code : codes) {
    // This passes through mOnCommand, which finds the record already active and must not treat the
    // command as a toggle.
    fun_exec_at_centre(code, -1, m_window);
    if (mToolShown(code)) {
      m_clear_possible = true;
    } else {
      // A tool that could not go on (a window without what it shows)
      // does not show as on.
      for (CDocumentWindowTool& r : m_records)
        if (r.kind == DOC_TOOL_WINDOW && r.function_code == code) r.active = false;
    }
  }
  m_busy = false;
  mUpdatePalette();
}

// Leaves the record's active flag alone; callers change it themselves.
void CDocumentWindowToolManager::mRemoveTool(int32_t code) {
  for (Gvrwin* w : mGroupWindows()) {
    w->mRemoveHandlerObject(kDocToolHandlerOwner, code);
    skel_expose_all(w);
  }
}

void CDocumentWindowToolManager::mDeactivateAll() {
  // Dropping the views can call back through the marker; m_busy keeps mRefreshState from judging
  // the records halfway.
  m_busy = true;
  for (Gvrwin* w : mGroupWindows()) w->mDropImageView(true);
  // A window whose tools sit below its image view keeps them through the
  // drop: they are taken off by their codes as well.
  for (CDocumentWindowTool& r : m_records)
    if (r.kind == DOC_TOOL_WINDOW) {
      mRemoveTool(r.function_code);
      r.active = false;
    }
  // Clearing is deliberate, so tools lost earlier are forgotten too and Restore has nothing to
  // bring back.
  m_lost.clear();
  m_busy = false;
  m_restore_possible = false;
  m_clear_possible = false;
  mUpdatePalette();
}

// Marks the lost tools active and lets mActivate run them along with those still active. A tool
// that fails to appear again ends up inactive and is no longer in m_lost, so it is not offered a
// second time.
void CDocumentWindowToolManager::mRestore() {
  for (CDocumentWindowTool& r : m_records)
    if (r.kind == DOC_TOOL_WINDOW && std::find(m_lost.begin(), m_lost.end(), r.function_code) != m_lost.end())
      r.active = true;
  m_lost.clear();
  mActivate();
}

// Reads the state back from the windows: a tool that is found becomes active, one that was active
// and is not found becomes lost. When two active tools both disappear, m_lost gets both codes,
// Restore is enabled and, with no other tool shown, Clear is disabled.
void CDocumentWindowToolManager::mRefreshState() {
  if (m_busy || m_closing) return;
  if (mGroupGoing()) {
    // Every window of the group goes, and every tool with them.
    for (CDocumentWindowTool& r : m_records)
      if (r.kind == DOC_TOOL_WINDOW && r.active) {
        r.active = false;
        m_lost.push_back(r.function_code);
        m_restore_possible = true;
      }
    m_clear_possible = false;
    mUpdatePalette();
    return;
  }
  m_restore_possible = false;
  m_clear_possible = false;
  const std::vector<Gvrwin*> windows = mGroupWindows();
  for (CDocumentWindowTool& r : m_records) {
    if (r.kind != DOC_TOOL_WINDOW) continue;
    bool found = false;
    // The handler does not suffice: the window's current slot must hold an item too, or the tool
    // counts as gone. mToolShown asks for the handler alone.
    for (Gvrwin* w : windows)
      if (w->mGetSlot(SLOT_CURRENT)->item && window_has_tool(w, r.function_code)) found = true;
    if (found) {
      m_clear_possible = true;
      r.active = true;
      std::erase(m_lost, r.function_code);
    } else if (r.active) {
      // Only the step from active to gone adds the code, so repeated refreshes do not queue it
      // again.
      r.active = false;
      m_lost.push_back(r.function_code);
    }
  }
  m_restore_possible = !m_lost.empty();
  mUpdatePalette();
}

// Runs before the command does. Switching on merely sets the flag and leaves the showing to the
// command; switching off does the whole work here, and mOnCommand then holds the command back.
bool CDocumentWindowToolManager::mToggleByCommand(int32_t code, bool switching_off_allowed) {
  bool switched_off = false;
  for (CDocumentWindowTool& r : m_records) {
    if (r.kind != DOC_TOOL_WINDOW || r.function_code != code) continue;
    if (r.active && switching_off_allowed) {
      r.active = false;
      mRemoveTool(code);
      switched_off = true;
    } else {
      r.active = true;
      m_clear_possible = true;
      std::erase(m_lost, code);
    }
  }
  return switched_off;
}

// Returns -1 for a command dealt with here, which is then not to run, and 0 to let it go on.
int CDocumentWindowToolManager::mOnCommand(const CommandRecord& record) {
  if (m_closing || !record.window) return 0;
  Gvrwin* doc = record.window == m_window ? m_window : record.window->mGetDocumentWindow();
  if (doc != m_window) return 0;
  if (record.code == DOC_TOOL_CMD_HIDE_OVERLAYS || record.code == DOC_TOOL_CMD_HIDE_ALL_OVERLAYS) {
    // With document tools these commands only switch the tools off.
    mDeactivateAll();
    return -1;
  }
  const bool matches = std::any_of(m_records.begin(), m_records.end(), [&](const CDocumentWindowTool& r) {
    return r.kind == DOC_TOOL_WINDOW && r.function_code == record.code;
  });
  if (!matches) return 0;
  // Only a menu command may switch an active tool off; any other origin leaves it on.
  const bool off = mToggleByCommand(record.code, record.origin == FUN_ORIGIN_MENU);
  mUpdatePalette();
  return off ? -1 : 0;
}

void CDocumentWindowToolManager::mDropStrip() {
  m_palette.reset();
  m_strip.reset();
}

bool CDocumentWindowToolManager::mToolShown(int32_t code) const {
  if (mGroupGoing()) return false;
  for (Gvrwin* w : mGroupWindows())
    if (window_has_tool(w, code)) return true;
  return false;
}

// Takes back the flag that mOnCommand set in advance when the command did not put the tool on. The
// code does not go into m_lost, so Restore does not offer it. During mActivate this is skipped, as
// that method makes the same check itself.
void CDocumentWindowToolManager::mAfterCommand(const CommandRecord& record) {
  if (m_busy || m_closing || !record.window) return;
  Gvrwin* doc = record.window == m_window ? m_window : record.window->mGetDocumentWindow();
  if (doc != m_window) return;
  bool changed = false;
  for (CDocumentWindowTool& r : m_records)
    if (r.kind == DOC_TOOL_WINDOW && r.function_code == record.code && r.active && !mToolShown(r.function_code)) {
      r.active = false;
      changed = true;
    }
  if (changed) mUpdatePalette();
}

CDocumentWindowToolPalette* CDocumentWindowToolManager::mPalette() {
  if (!m_palette) m_palette = std::make_unique<CDocumentWindowToolPalette>(this);
  return m_palette.get();
}

int doc_tool_strip_draw_handler(PanelEvent* e, HandlerEntry*) {
  if (!e || !e->gc) return 0;
  switch (e->type) {
    case PE_REDRAW:
    case PE_EXPOSE: vgi_clear(e->gc, DOC_TOOL_STRIP_COLOR); break;
    case PE_RESIZE: vgi_set_pixel_size(e->gc, e->width, e->height); break;
    default: break;
  }
  return 0;
}

namespace {

// A panel shown in a window of its own comes where a dialog would, centred
// on the screen: inside the strip that is far outside it, and nothing of it
// would show. Its buttons start at the strip's top left corner, in a window
// of the size their rows take now.
void place_palette_in_strip(pnl* record, Gvrwin* strip) {
  Gvrwin* shown = record ? record->window : nullptr;
  if (!shown || !shown->win || !strip || !strip->win) return;
  const Imgbox& s = strip->win->screen_box;
  const Imgbox& p = shown->win->screen_box;
  const int width = record->panel_width > 0 ? record->panel_width : p.last.x - p.first.x + 1;
  const int height = record->panel_height > 0 ? record->panel_height : p.last.y - p.first.y + 1;
  // Both corners are inclusive and y grows upwards: in a strip from (100, 500) to (499, 539) a
  // palette of 200 x 30 goes to (100, 510) - (299, 539).
  const Imgbox at{{s.first.x, s.last.y - height + 1}, {s.first.x + width - 1, s.last.y}};
  if (at.first.x == p.first.x && at.first.y == p.first.y && at.last.x == p.last.x && at.last.y == p.last.y) {
    skel_expose_all(shown);
    return;
  }
  // The palette sizes its window itself: this is no size a user chose.
  record->sizing_window = true;
  gfx_set_window_rect(shown->win, at);
  record->sizing_window = false;
  skel_expose_all(shown);
}

// A palette's properties button, which goes with the toggle before it.
bool is_properties_button(const pel* e) {
  // Idents run in pairs from kFirstIdent, the record's own button at an even offset and its
  // properties button at the odd one after it.
  return e && e->ident >= CDocumentWindowToolPalette::kFirstIdent &&
         (e->ident - CDocumentWindowToolPalette::kFirstIdent) % 2 == 1;
}

int outer_width(const pel* e) { return e->width + e->margin[0] + e->margin[1]; }

}  // namespace

// Called on every layout, so the draw handler and the palette window are added only if absent,
// while the placing is repeated because the strip may have moved or changed size.
void CDocumentWindowToolManager::mShowPalette(Gvrwin* strip) {
  if (!strip) return;
  if (!strip->mFindDrawHandler(doc_tool_strip_draw_handler, this))
    strip->mAddDrawHandler(doc_tool_strip_draw_handler, this, 0);
  CDocumentWindowToolPalette* palette = mPalette();
  pnl* record = palette->mGetRecord();
  if (!record || !record->window) palette->mShowInWindow(strip, DOC_TOOL_PALETTE_OPEN_FLAGS);
  place_palette_in_strip(palette->mGetRecord(), strip);
}

// Cuts the strip off the top of area and returns what is left for the content. With an area from
// (0, 0) to (799, 599) and a height of 40, the strip is (0, 560) - (799, 599) and the rest (0, 0)
// - (799, 559).
Imgbox CDocumentWindowToolManager::mLayoutStrip(const Imgbox& area) {
  if (!m_window || !m_window->win) return area;
  int width = 0, height = 0;
  // As many rows as the document's width needs: no button lies past its
  // right edge.
  mPalette()->mWrapTo(area.last.x - area.first.x + 1, &width, &height);
  // Never more than the area: a window too small keeps at least a row.
  height = std::clamp(height, 0, std::max(0, area.last.y - area.first.y));
  const Imgbox strip{{area.first.x, area.last.y - height + 1}, area.last};
  if (!m_strip) {
    m_strip = std::make_unique<Gvrwin>(m_window, strip, DOC_TOOL_STRIP_FLAGS, WT_DOC_TOOL_BASE);
    if (m_strip->gc) vgi_clear(m_strip->gc, DOC_TOOL_STRIP_COLOR);
  } else {
    // The strip was created in the window's coordinates, but moving it takes screen coordinates,
    // hence the window's own origin is added.
    const Imgloc& at = m_window->win->screen_box.first;
    m_strip->mSetScreenRect({{strip.first.x + at.x, strip.first.y + at.y}, {strip.last.x + at.x, strip.last.y + at.y}});
  }
  mShowPalette(m_strip.get());
  return {area.first, {area.last.x, area.last.y - height}};
}

// ---------------------------------------------------------------------------
// The palette

CDocumentWindowToolPalette::CDocumentWindowToolPalette(CDocumentWindowToolManager* manager) : m_manager(manager) {}

// Runs once per palette, and the order of the records is the order of the buttons. Everything goes
// into one row at first; mWrapTo spreads it over several once the width is known.
void CDocumentWindowToolPalette::mBuildControls() {
  if (m_built || !m_manager) return;
  m_built = true;
  PanelBuilder b(this);
  for (int i = 0; i < m_manager->mCount(); ++i) {
    const CDocumentWindowTool& r = m_manager->mRecord(i);
    const int32_t ident = mButtonIdent(i);
    const int row = i == 0 ? ROW_NEW : ROW_SAME;
    pel* e = nullptr;
    switch (r.kind) {
      case DOC_TOOL_COMMAND:
        e = b.mAddIconButton(ident, row, "", menu_icon(r.menu_item), kDocToolSizeGroup);
        break;
      case DOC_TOOL_WINDOW:
      case DOC_TOOL_MOUSE:
        e = b.mAddToggleButton(ident, row, "", kDocToolSizeGroup, menu_icon(r.menu_item), true);
        break;
      case DOC_TOOL_RESTORE:
        e = b.mAddIconButton(ident, row, "", kRestoreIcon, kDocToolSizeGroup);
        e->mSetMessage(kDocToolRestoreHelp);
        break;
      case DOC_TOOL_CLEAR:
        e = b.mAddIconButton(ident, row, "", kClearIcon, kDocToolSizeGroup);
        e->mSetMessage(kDocToolClearHelp);
        break;
      // A separator takes an ident as well, so that mOnControlEvent can compute a record's index
      // from the ident alone.
      default: b.mAddVerticalSeparator(ident, row, 0); break;
    }
    // Relies on the order of the kind values: those above DOC_TOOL_MOUSE take no text or code from
    // the record here.
    if (e && r.kind <= DOC_TOOL_MOUSE) {
      e->mSetMessage(menu_help(r.menu_item));
      e->code[0] = e->code[1] = r.function_code;
      // A button without an icon names its command.
      if (menu_icon(r.menu_item) == 0 && r.menu_item && r.menu_item->label) e->mSetText(r.menu_item->label);
    }
    if (r.kind == DOC_TOOL_WINDOW && r.properties_code > 0) {
      pel* p = b.mAddIconButton(mPropertiesIdent(i), ROW_SAME, "", kPropertiesIcon, kDocToolSizeGroup);
      p->mSetMessage(kDocToolPropertiesHelp);
    }
  }
  // Rows that wrap start at the left, as the first does.
  if (pel* root = mGetRecord() ? mGetRecord()->root : nullptr)
    for (int k = 0; k < root->child_count; ++k)
      root->children[k]->align[0] = uint8_t((root->children[k]->align[0] & ~PEL_ALIGN_SIDES) | PEL_ALIGN_LEFT);
}

// Gives the buttons row numbers from 1, filling a row before starting the next, then lays the
// panel out again and reports its size. Rows are assigned afresh, so it can be called for every
// new width.
void CDocumentWindowToolPalette::mWrapTo(int width, int* palette_width, int* palette_height) {
  // Measured in one row first: a button's width does not depend on its row.
  mGetMinimumSize(palette_width, palette_height);
  pnl* record = mGetRecord();
  pel* root = record ? record->root : nullptr;
  if (!root) return;
  const int room = width - 2 * pel_inset(root);
  int row = 1, used = 0;
  for (int k = 0; k < root->child_count; ++k) {
    pel* e = root->children[k];
    pel* beside = k + 1 < root->child_count && is_properties_button(root->children[k + 1]) ? root->children[k + 1]
                                                                                            : nullptr;
    const int unit = outer_width(e) + (beside ? outer_width(beside) : 0);
    // With room for 100, units of 40, 40 and 40 reach 80 after two, and the third would make 120,
    // so it opens row 2. The used > 0 test keeps a unit wider than the room from leaving an empty
    // row before it.
    if (used > 0 && used + unit > room) ++row, used = 0;
    used += unit;
    e->row = row;
    if (beside) beside->row = row, ++k;
  }
  root->next_row = int16_t(row);
  // The strip's palette is never sized by hand: its size is its rows'.
  record->user_width = record->user_height = 0;
  record->mResetLayout();
  panel_layout(record);
  *palette_width = record->panel_width;
  *palette_height = record->panel_height;
}

void CDocumentWindowToolPalette::mUpdateControls() {
  if (!m_built || !m_manager) return;
  for (int i = 0; i < m_manager->mCount(); ++i) {
    const CDocumentWindowTool& r = m_manager->mRecord(i);
    const int32_t ident = mButtonIdent(i);
    switch (r.kind) {
      case DOC_TOOL_WINDOW: mSetChecked(ident, r.active); break;
      // A mouse tool's state is the mouse-button assignment, not the record's active flag, so an
      // assignment made elsewhere shows at the next update.
      case DOC_TOOL_MOUSE: mSetChecked(ident, mouse_find_command_row(r.function_code) >= 0); break;
      case DOC_TOOL_RESTORE: mEnableControl(ident, m_manager->mRestorePossible()); break;
      case DOC_TOOL_CLEAR: mEnableControl(ident, m_manager->mClearPossible()); break;
      default: break;
    }
  }
}

int CDocumentWindowToolPalette::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (!m_manager || event.ident < kFirstIdent) return 0;
  // Offset 5 from kFirstIdent gives index 2 and an odd remainder, the properties button of the
  // third record.
  const int index = (event.ident - kFirstIdent) / 2;
  if (index >= m_manager->mCount()) return 0;
  const bool properties = (event.ident - kFirstIdent) % 2 == 1;
  // A copy, because the actions below can change the record list while they run.
  const CDocumentWindowTool r = m_manager->mRecord(index);
  Gvrwin* doc = m_manager->mWindow();
  switch (r.kind) {
    case DOC_TOOL_COMMAND:
      fun_exec_cmd(r.function_code, doc, nullptr, DOC_TOOL_ORIGIN_PALETTE, nullptr, nullptr);
      break;
    case DOC_TOOL_WINDOW:
      if (properties) {
        if (r.properties_code > 0) {
          const Imgloc at{event.x, event.y};
          fun_exec_cmd(r.properties_code, doc, &at, DOC_TOOL_ORIGIN_PALETTE, nullptr, nullptr);
        } else {
          app_commands().mAlert(ALERT_INFO, kDocToolNoProperties, nullptr, doc);
        }
        break;
      }
      {
        const bool on = mIsChecked(event.ident);
        // The flag is cleared before mRefreshState runs: a tool still flagged active and no longer
        // found would be put on the lost list, as if it had not been switched off on purpose.
        m_manager->mSetActive(index, on);
        if (on) {
          m_manager->mActivate();
        } else {
          m_manager->mRemoveTool(r.function_code);
          m_manager->mRefreshState();
        }
      }
      break;
    case DOC_TOOL_MOUSE:
      mouse_assign_command(kDocToolMouseRow, mIsChecked(event.ident) ? r.function_code : 0);
      break;
    case DOC_TOOL_RESTORE: m_manager->mRestore(); break;
    case DOC_TOOL_CLEAR: m_manager->mDeactivateAll(); break;
    default: break;
  }
  return 0;
}

int CDocumentWindowToolPalette::mOnCloseRequest(ControlEvent&, PlacementDesc&) { return PANEL_GO_ON; }

// ---------------------------------------------------------------------------
// The window operations

CDocumentWindowToolManager* doc_tool_manager(const Gvrwin* window) {
  // Null for a missing window, a window without tools, and one whose tools are of another type.
  return window ? dynamic_cast<CDocumentWindowToolManager*>(window->document_tools.get()) : nullptr;
}

CDocumentWindowToolManager* doc_tool_make_manager(Gvrwin* window) {
  if (!window) return nullptr;
  if (CDocumentWindowToolManager* m = doc_tool_manager(window)) return m;
  auto made = std::make_unique<CDocumentWindowToolManager>(window);
  CDocumentWindowToolManager* m = made.get();
  // The window owns the manager from here on; callers get a borrowed pointer that lasts as long as
  // the window keeps it.
  window->document_tools = std::move(made);
  return m;
}
