/*
 * Puts workset items into document windows through command handlers that return 0 when done and -1
 * when refused. ws_install_item_commands ties the command codes to the handlers, which find their
 * item through the command's window and its current slot. Assign runs a modal dialog built from an
 * item's children; choosing a node opens the same dialog one level down, choosing a file shows it
 * in the target window. The interchange commands look up a related image of the gel and swap it
 * into the slot. The one piece of shared state is the sub-window configurator, asked before the
 * workset configures anything itself.
 */
#include "workset/items/item_commands.h"

#include <cstdio>

#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "window/commands/command_alerts.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/panels/panel_element_state.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/file_item.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kAssignVisibleRows = 15;
constexpr int kAssignWidthChars = 40;
constexpr std::size_t kAssignNameChars = 31;
constexpr std::size_t kAssignDescriptionChars = 40;
// The open flags of the modal dialog and its alignment to the command's window.
constexpr uint32_t kAssignOpenFlags = 8;
constexpr uint32_t kAssignAlignment = 0x4411;
constexpr int kClaimHold = SLOT_CLAIM_HOLD;

// The file documents without TEMPORARY in an item's subtree.
int cmd_count_images(Wsitem* top) {
  int n = 0;
  ws_walk(top, true, [&](Wsitem* i) {
    // Prune leaves out the whole subtree, so a file below a temporary item is not counted even
    // when it lacks the flag itself.
    if (i->mGetFlagWord() & WS_TEMPORARY) return WsWalk::Prune;
    if (i->mHasTypeFlag(TF_FILE)) ++n;
    return WsWalk::Continue;
  });
  return n;
}

// Runs of blanks made one.
std::string cmd_squeeze(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

// Gives null without a record, a window or a document window, and also when the current slot is
// empty, so each caller has to test the result.
Wsitem* cmd_document_item(const CommandRecord* r) {
  if (!r || !r->window) return nullptr;
  Gvrwin* doc = r->window->mGetDocumentWindow();
  return doc ? doc->mGetSlot(SLOT_CURRENT)->item : nullptr;
}

void cmd_alert(const char* message, const char* detail, Gvrwin* on) {
  app_commands().mAlert(ALERT_ALERT, message, detail, on);
}

// A Gaussian image counts only with spot data to show.
Wsitem* cmd_gaussian_with_spots(Wsitem* item, uint32_t skip) {
  Wsitem* g = item->mFindRelated(WS_KIND_GAUSSIAN, 0, skip);
  return g && g->mGetGelSpots() ? g : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The dialog

AssignDialog::AssignDialog(Wsitem* item, Gvrwin* target) : m_item(item), m_target(target) {}

// The list goes before the panel it registered with, then the rows.
AssignDialog::~AssignDialog() {
  m_list.reset();
  m_rows.clear();
}

// The tabs split the text into the three columns that mBuildControls adds, in the same order.
// Blanks are squeezed before the cut, so runs of them do not use up the 40 characters of the
// description.
std::string AssignDialog::sRowText(const Row& row) {
  return row.name.substr(0, kAssignNameChars) + "\t" + row.type + "\t" +
         cmd_squeeze(row.description).substr(0, kAssignDescriptionChars) + "\n";
}

void AssignDialog::mBuildControls() {
  m_rows.clear();
  if (m_item) {
    for (int i = 0; i < m_item->mChildCount(); ++i) {
      Wsitem* c = m_item->mChildAt(i);
      // A missing child counts as zero and is skipped like a child without images, so the rows
      // hold only non-null items.
      const int n = c ? cmd_count_images(c) : 0;
      if (n <= 0) continue;
      // The assigned mark is taken once, while the rows are built; mOnControlEvent later relies on
      // it and does not look for the window again.
      Row r{c, c->mName() + " " + c->mGetNumbersText(), c->mTypeName(), "", c->mGetItemKey(),
            c->mFindWindow(false) != nullptr};
      // With one image the child's own description is shown; with three the row reads " <3
      // images>".
      if (n == 1) {
        r.description = c->mGetDescription();
      } else {
        char text[32];
        std::snprintf(text, sizeof text, " <%d images>", n);
        r.description = text;
      }
      m_rows.push_back(std::move(r));
    }
  }
  PanelBuilder root(this);
  mSetTitle("Assign to Window");
  // Without rows the panel is a single button, and pressing it closes the dialog through
  // kNoImagesIdent.
  if (m_rows.empty()) {
    root.mAddButton(kNoImagesIdent, ROW_NEW, "No images loaded.", 0);
    return;
  }
  m_list = std::make_unique<CMultiSelectList>(this, kListIdent, kAssignVisibleRows, kAssignWidthChars,
                                              false, 0);
  m_list->mSetFixedHeader(true);
  m_list->mSetHeaderRow(true);
  m_list->mSetFont(0);
  m_list->mAddColumn(30, "Name");
  m_list->mAddColumn(16, "Type");
  m_list->mAddColumn(40, "Description");
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    const Row& r = m_rows[i];
    // The index into m_rows travels as the row's data, and mOnControlEvent uses it to get from the
    // chosen list row back to its Row.
    const int row = m_list->mAddRowWithData(sRowText(r).c_str(),
                                            ws_type_icon(r.item->mType(), r.item->mSubtype()),
                                            int64_t(i));
    m_list->mSetRowColour(row, r.assigned ? kAssignedColour : kFreeColour);
  }
  PanelBuilder frame = root.mAddFrame(kFrameIdent, ROW_NEW);
  m_list->mBuildControls(frame, ROW_NEW);
}

// A modal dialog belongs to the code that runs it, here a local variable, so it is only told to
// end. Otherwise the panel deletes itself, and a caller must return the result at once without
// touching a member.
int AssignDialog::mEndDialog() {
  if (pnl* p = mGetRecord()) p->state |= PNL_CLOSING;
  if (mRunningModally()) return PANEL_END_MODAL;
  delete this;
  return PANEL_STOP;
}

void AssignDialog::mRunNested(Wsitem* node) {
  AssignDialog nested(node, m_target);
  nested.mRunModal(kAssignOpenFlags);
}

// Handles the lone button first, since it has no list behind it. For a list event the row is
// turned into an index into m_rows, checked against its size; then a row already assigned is
// refused, a node opens a nested dialog, and a file is shown and ends this one.
int AssignDialog::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == kNoImagesIdent) return mEndDialog();
  if (!m_list || !m_list->mOwnsEvent(event)) return PANEL_GO_ON;
  // The current row wins over the selection; when both are negative nothing is chosen and the
  // dialog goes on.
  const int row = m_list->mCurrentRow() >= 0 ? m_list->mCurrentRow() : m_list->mFirstSelected();
  if (row < 0) return PANEL_GO_ON;
  const int64_t index = m_list->mGetRowData(row);
  if (index < 0 || std::size_t(index) >= m_rows.size()) return PANEL_GO_ON;
  const Row& r = m_rows[std::size_t(index)];
  if (r.assigned) {
    app_commands().mAlert(ALERT_ALERT, "This image is already assigned to a window.",
                          "Please select another image.", nullptr);
    return PANEL_GO_ON;
  }
  if (!r.item->mHasTypeFlag(TF_FILE)) {
    mRunNested(r.item);
    // The outer dialog stays open after the nested one ends, whatever was chosen there.
    return PANEL_GO_ON;
  }
  r.item->mShowInWindow(m_target, 1, kClaimHold);
  return mEndDialog();
}

// ---------------------------------------------------------------------------
// Alternate images

Wsitem* ws_find_alternate_image(Gvrwin* window, bool report, uint32_t skip) {
  Wsitem* item = window ? window->mGetSlot(SLOT_CURRENT)->item : nullptr;
  if (!item) return nullptr;
  Wsitem* found = nullptr;
  const char* label = "Alternate";
  // Each kind has a first choice and a fallback: a Gaussian image tries filtered, then scan; a
  // filtered image tries scan, then Gaussian; a scan tries Gaussian, then filtered. Other kinds
  // find nothing. The label names both choices for the alert, as in "There is no Filtered or Scan
  // image available."
  switch (item->mType()) {
    case WS_KIND_GAUSSIAN:
      label = "Filtered or Scan";
      found = item->mFindRelated(WS_KIND_FILTERED, 0, skip);
      if (!found) found = item->mFindRelated(WS_KIND_SCAN, 0, skip);
      break;
    case WS_KIND_FILTERED:
      label = "Scan or Gaussian";
      found = item->mFindRelated(WS_KIND_SCAN, 0, skip);
      if (!found) found = cmd_gaussian_with_spots(item, skip);
      break;
    case WS_KIND_SCAN:
      label = "Filtered or Gaussian";
      found = cmd_gaussian_with_spots(item, skip);
      if (!found) found = item->mFindRelated(WS_KIND_FILTERED, 0, skip);
      break;
    default: break;
  }
  if (!found && report) {
    char text[96];
    std::snprintf(text, sizeof text, "There is no %s image available.", label);
    cmd_alert(text, "", window);
  }
  return found;
}

void ws_show_alternate_image(Gvrwin* window, bool report, uint32_t skip) {
  if (!window || !window->mGetSlot(SLOT_CURRENT)->item) return;
  Wsitem* other = ws_find_alternate_image(window, report, skip);
  vgc* g = window->gc;
  if (!other || !g) return;
  // Set only after the last early return, so that it is matched by the pop at the end.
  vgi_busy_cursor();
  // A view without a width has no usable scale or centre yet, so the image is fitted before they
  // are read.
  if (g->view.window.width <= 0) vgi_fit_image(g, 1, 0);
  const crd_system& w = g->view.window;
  // Scale and centre are copied out because w refers into the view itself, which the swap and the
  // new set-up may change. The centre lies halfway between the first and last pixel: origin 10,
  // width 101 and pixel size 2 give 10 + 100 * 2 / 2 = 110.
  const Crdscale scale{w.size_x, w.size_y};
  const Crdloc centre{w.origin_x + float(w.width - 1) * w.size_x / 2,
                      w.origin_y + float(w.height - 1) * w.size_y / 2};
  window->mInterchangeItem(other, kClaimHold, SLOT_CURRENT);
  vgc* now = panel_setup_image_view(window);
  // Works on the context the set-up returned, not on the earlier g. When the old scale and centre
  // cannot be applied (a non-zero result), the new image is fitted instead.
  if (now && vgi_set_scale_center(now, scale, centre, 0) != 0) vgi_fit_image(now, 1, 0);
  panel_redisplay(window);
  vgi_pop_cursor();
}

// ---------------------------------------------------------------------------
// Commands

int ws_not_implemented_command(CommandRecord*) {
  app_commands().mAlert(ALERT_ALERT, "Sorry, not implemented.", "", nullptr);
  return 0;
}

int ws_assign_command(CommandRecord* r) {
  // With no image loaded there is nothing to assign, so Open is queued instead. This comes before
  // the check of the record, and therefore also works without one.
  if (cmd_count_images(ws_root_item()) == 0) {
    fun_queue_cmd(WS_CMD_OPEN, r ? r->window : nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    return 0;
  }
  if (!r || !r->window || !r->group) {
    cmd_alert(kCommandNeedsImage, "", nullptr);
    return -1;
  }
  Wsitem* item = cmd_document_item(r);
  // A window that shows no item gets the list from the root of the workset.
  if (!item) item = ws_root_item();
  AssignDialog dialog(item, r->window);
  PlacementDesc at{};
  at.mClear();
  place_align_to(&at, r->window, kAssignAlignment);
  dialog.mSetPlacement(&at);
  dialog.mRunModal(kAssignOpenFlags);
  if (item->mType() == WS_KIND_EXPERIMENT) item->mMarkLightChange();
  return 0;
}

int ws_auto_assign_command(CommandRecord* r) {
  WindowGroup* group = r ? r->group : nullptr;
  if (!group || group->mCount() <= 1) {
    fun_not_available(r, "Too few windows for %s", "");
    return -1;
  }
  Wsitem* item = cmd_document_item(r);
  // This test also covers a record without a window, for which cmd_document_item gives null, so
  // r->window can be used below.
  if (!item || item->mType() != WS_KIND_EXPERIMENT) {
    fun_not_available(r, "%s may only be used on Experiments.", "");
    return -1;
  }
  item->mExperimentViewHook(r->window->mGetDocumentWindow());
  return 0;
}

namespace {

struct ItemCommandsState {
  ws_subwindow_configurator configurator = nullptr;
};
ItemCommandsState g_item_commands;

}  // namespace

// A later call replaces the earlier configurator, and null removes it.
void ws_set_subwindow_configurator(ws_subwindow_configurator configurator) {
  g_item_commands.configurator = configurator;
}

int ws_configure_subwindows_command(CommandRecord* r) {
  // Without a record the current image group stands in, and the item then falls back to the root.
  WindowGroup* group = r ? r->group : gfx_current_image_group();
  if (!group) return -1;
  Wsitem* item = cmd_document_item(r);
  if (!item) item = ws_root_item();
  // The configurator is asked before the top-level and image checks, so it can take items that
  // those would refuse.
  if (g_item_commands.configurator && g_item_commands.configurator(item)) return 0;
  if (!item->mIsTopLevel()) {
    cmd_alert("Can't configure this document.", "", nullptr);
    return -1;
  }
  if (cmd_count_images(item) == 0) {
    cmd_alert("There are no images loaded.", "", nullptr);
    return -1;
  }
  try {
    item->mUpdateWindowTools();
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, "Unable to configure sub-windows.", "", nullptr);
    return -1;
  }
  return 0;
}

// Serves both interchange codes and tells them apart by the record's code. The single form changes
// only the command's own window and reports a missing alternate; the other goes through all
// members of the group and stays silent, so that one gel without an alternate does not raise an
// alert for each window.
int ws_interchange_command(CommandRecord* r) {
  WindowGroup* group = r ? r->group : nullptr;
  if (!group) return -1;
  const bool all = r->code == WS_CMD_INTERCHANGE_ALL;
  Wsitem* doc_item = cmd_document_item(r);
  if (all && doc_item && doc_item->mType() != WS_KIND_EXPERIMENT) {
    fun_not_available(r, "%s may only be used on matchsets.", "");
    return -1;
  }
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* member = group->mMember(i);
    // Members with an empty current slot are passed over, as there is no gel to find an alternate
    // for.
    if (!member || !member->mGetSlot(SLOT_CURRENT)->item) continue;
    if (!all && member != r->window) continue;
    ws_show_alternate_image(member, !all, WS_TEMPORARY);
  }
  return 0;
}

void ws_install_item_commands() {
  for (int32_t code : {WS_CMD_RENAME_MOVE, WS_CMD_CHANGE_VERSION, WS_CMD_NEW_WINDOW})
    skel_add_command_handler({code, &ws_not_implemented_command, CFR_EVERYBODY});
  skel_add_command_handler({WS_CMD_ASSIGN, &ws_assign_command, CFR_EVERYBODY});
  skel_add_command_handler({WS_CMD_AUTO_ASSIGN, &ws_auto_assign_command, CFR_EVERYBODY});
  skel_add_command_handler({WS_CMD_CONFIGURE_SUBWINDOWS, &ws_configure_subwindows_command, CFR_EVERYBODY});
  skel_add_command_handler({WS_CMD_INTERCHANGE, &ws_interchange_command, CFR_EVERYBODY});
  skel_add_command_handler({WS_CMD_INTERCHANGE_ALL, &ws_interchange_command, CFR_EVERYBODY});
}
