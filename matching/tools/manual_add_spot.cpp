#include "matching/tools/manual_add_spot.h"

#include <memory>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/marked_sets.h"
#include "detection/spot_dialogs.h"
#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "matching/matching_command_services.h"
#include "matching/spot_edit_dialogs.h"
#include "matching/spot_match_list.h"
#include "matching/tools/member_spot_adder.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/spot_marks.h"
#include "workset/items/wsitem.h"

namespace {

// An experiment with a master, a window showing an experiment's gel spots,
// that gel being the master or a member matched to it.
constexpr uint32_t kMadAddContext = CTX_MEMBER_MATCHED | CTX_MSET_IMAGE | CTX_MASTER_IMAGE;  // 0x1200400
// A window showing an experiment's gel spots in its image view.
constexpr uint32_t kMadClickContext = CTX_MSET_IMAGE | CTX_IMAGE_VIEW;  // 0x200008

// The commands that leave a pending add alone: the crosshairs, the spot
// ellipses, the spot details and the spot information.
constexpr int32_t kMadShowCrosshairs = 3502;
constexpr int32_t kMadShowSpotEllipses = 3512;
constexpr int32_t kMadSpotDetails = 3560;
constexpr int32_t kMadSpotInformation = 3561;
// Run on the master window once an add is done: the update of the matching
// of every gel, so that the other members find the new spot.
constexpr int32_t kMadUpdateMatchAll = 4522;

// The room made and the lists reserved for a pending add.
constexpr int kMadRoomSpots = 10;
constexpr int kMadAuditCategory = 401;
// The master spots offered by the marking: added automatically or by hand.
constexpr uint32_t kMadAddedMarks = kAdderAutoAddedBit | kAdderAddedBit;  // 0x8200

// The proposal: a cross of four arms from 2 to 7 pixels off the centre, in
// colour 221 and font 2, with "Click here" a text line past its lower arm.
constexpr int kMadProposalColour = 221;
constexpr int kMadProposalFont = 2;
constexpr double kMadArmInner = 2, kMadArmOuter = 7;
constexpr const char* kMadClickHere = "Click here";

// The marking: filled ellipses in colour 224, labelled "Added".
constexpr int32_t kMadMarkColour = 224;
constexpr const char* kMadMarkLabel = "Added";
// The marking record's toggle and clear flags: a second "Mark Added Spots"
// takes the marks away.
constexpr int kMadMarkToggle = 3;

constexpr const char* kMadUnable = "Unable to add spot.";
constexpr const char* kMadNonMaster = "Add spots from non-Master Member.";
constexpr const char* kMadNotEnoughMatches = "Not enough matches to place the spot.";

// The one pending add; the adder is the command hook's (its teardown takes
// the hook and the drawing away).
struct ManualAddState {
  MemberSpotAdder* pending = nullptr;
};
ManualAddState g_mad;

// Ends the pending add: the adder goes, with its hook and drawing.
void mad_end_pending() {
  std::unique_ptr<MemberSpotAdder> gone(g_mad.pending);
  g_mad = ManualAddState{};
}

PlacementDesc mad_at(Gvrwin* window, float x, float y) {
  PlacementDesc p{};
  p.mClear();
  if (window) place_at_image_point(&p, window, x, y);
  return p;
}

PlacementDesc mad_centred(Gvrwin* window) {
  PlacementDesc p{};
  p.mClear();
  if (window) place_centre_on(&p, window);
  return p;
}

int mad_refuse(const char* detail, const PlacementDesc* placement) {
  gsp_dialogs().mAlert(ALERT_ALERT, kMadUnable, detail, placement);
  return -1;
}

// Whether the item is the gel spots of an experiment's master.
bool mad_is_experiment_master_spots(const Wsitem* item) {
  return item && item->mIsKind(WS_KIND_GAUSSIAN, GSP_SUB_MASTER) && item->mGetExperimentItem(false);
}

bool mad_in_spots(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

// Offers to restore the cancelled master spot m the member spot is matched
// to; 0 restored, -1 left.
int mad_offer_restore(CommandRecord* command, GelSpots* master, int m, const PlacementDesc& at) {
  const char* const buttons[] = {"Restore", "Do Not\nRestore"};
  const int answer = spot_edit_dialogs().mQuery(
      "This spot is matched to a cancelled spot in the Master.\nDo you want to restore the Master spot ?", nullptr,
      buttons, 2, &at);
  if (answer != 0) return -1;
  master->set[m] = (master->set[m] & ~GSP_CANCELLED) | GSP_VALID;
  // The restored spot is the master's own again: saved with it and drawn.
  master->mSetChanged(true, kGspRedraw);
  if (master->item) {
    WsAuditDetails details{"Restored cancelled spot"};
    match_command_services().mAddSspLine(details, master, m);
    master->item->mAuditCommand(command->code, kMadAuditCategory, details);
  }
  return 0;
}

void mad_mark_layer(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area) {
  mark_added_spots_draw(window, g, record, &area);
}

}  // namespace

// ---------------------------------------------------------------------------
// "Add Spot to Master"

int cmd_add_spot_to_master(CommandRecord* command) {
  if (!command) return -1;
  // One add at a time: a new one replaces the one pending, whose hook and
  // drawing go first.
  if (g_mad.pending) mad_end_pending();
  CommandContext* c = fun_check_context(command, kMadAddContext);
  if (!c) return -1;
  GelSpots* member = c->gel_spots;
  Wsitem* item = member ? member->item : nullptr;
  MatchSet* experiment = item ? item->mGetExperimentMatchSet(false) : nullptr;
  if (!experiment) return -1;
  const PlacementDesc* placement = c->placement;
  // A master's spots are a member of the experiment above it, if any.
  if (mad_is_experiment_master_spots(item)) {
    MatchSet* above = experiment->m_item ? experiment->m_item->mGetExperimentMatchSet(false) : nullptr;
    if (!above || above == experiment) return mad_refuse(kMadNonMaster, placement);
    experiment = above;
  }
  GelSpots* master = experiment->mGetGelSpots(0);
  if (!master) return mad_refuse("The current Experiment has no Master image.", placement);
  // The master's sub-window of the experiment window shows the master's gel
  // spots, or its gel image or scan with the gel spots beside them; else a
  // window of the master's gel spots of its own.
  Gvrwin* masterWindow = experiment->mGetMemberSubwindow(0);
  if (!masterWindow && master->item) masterWindow = master->item->mFindWindow(false);
  if (!masterWindow) return mad_refuse("The Master must be displayed.", placement);
  if (masterWindow == command->window) return mad_refuse(kMadNonMaster, placement);
  const int s = gsp_spot_at_cursor(command, GSP_VALID, true);
  if (!mad_in_spots(member, s)) return -1;
  SpotMatchList* list = experiment->mGetMasterMatchListForSpots(member);
  if (!list) return mad_refuse("The specified member is not matched.", placement);
  const PlacementDesc atSpot = mad_at(command->window, member->xcrd[s], member->ycrd[s]);
  const int m = list->mGetReverseMatch(s);
  if (mad_in_spots(master, m)) {
    if (master->mIsValidSpot(m)) return mad_refuse("This spot is already included in the Master.", &atSpot);
    // A removed slot holds no spot to bring back.
    if (master->set[m] & GSP_CANCELLED) return mad_offer_restore(command, master, m, atSpot);
  }
  const PlacementDesc inMaster = mad_centred(masterWindow);
  try {
    auto adder = std::make_unique<MemberSpotAdder>(experiment, member, masterWindow, command->code);
    // Without enough matches no place in the master is known: refused
    // rather than proposed at the origin.
    if (!adder->mCanMap()) return mad_refuse(kMadNotEnoughMatches, &inMaster);
    if (!adder->mPrepare(s, &inMaster)) return -1;
    if (!adder->mEnsureRoom(kMadRoomSpots, &inMaster, false) || !adder->mReserveMatchLists(kMadRoomSpots)) return -1;
    adder->mSelectSpot(s);
    if (!adder->mIsMapped()) return mad_refuse(kMadNotEnoughMatches, &inMaster);
    adder->mStartPendingAdd(masterWindow, command->window);
    if (!adder->mIsHookSet()) return -1;
    g_mad.pending = adder.release();
  } catch (const CTLCanceledException&) {
    return -1;
  } catch (const CTLException& e) {
    return mad_refuse(e.text(), &inMaster);
  }
  return 0;
}

void MemberSpotAdder::mStartPendingAdd(Gvrwin* masterWindow, Gvrwin* memberWindow) {
  if (!masterWindow || !memberWindow) return;
  // A drawing of this adder left on the window goes before the new one.
  gvrwin_remove_draw_handler(masterWindow, &pending_add_draw, this);
  m_masterWindow = masterWindow;
  m_memberWindow = memberWindow;
  gvrwin_add_draw_handler(masterWindow, &pending_add_draw, this, 0);
  m_windowMarks = true;
  skel_expose_all(masterWindow);
  mShowProposal();
  fun_add_hook(&pending_add_hook, this, FUN_HOOK_BEFORE, "pending_add_hook");
  m_hookSet = true;
  skel_msg("Add pending: Mouse desired location in Master.");
}

void MemberSpotAdder::mEndPendingAdd() {
  if (m_hookSet) fun_remove_hook(&pending_add_hook, this);
  m_hookSet = false;
  if (m_windowMarks && m_masterWindow) {
    Gvrwin* window = m_masterWindow;
    gvrwin_remove_draw_handler(window, &pending_add_draw, this);
    skel_expose_all(window);
  }
  m_windowMarks = false;
}

void MemberSpotAdder::mForgetMasterWindow() {
  m_masterWindow = nullptr;
  m_windowMarks = false;
}

void MemberSpotAdder::mSetMasterPosition(const CRealPoint& at) {
  m_masterX = at.m_x;
  m_masterY = at.m_y;
  m_mapped = true;
}

void MemberSpotAdder::mCompletePendingAdd(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kMadClickContext);
  if (!c) return;
  if (!m_masterWindow || command->window != m_masterWindow || c->gel_spots != m_masterSpots) {
    gsp_dialogs().mAlert(ALERT_ALERT, "Add Spot Cancelled.",
                         "The cursor is not in the Master.\nAdd spot operation cancelled.", c->placement);
    return;
  }
  // The place the user clicked, in the master's coordinates.
  mSetMasterPosition(CRealPoint(command->real.x, command->real.y));
  const PlacementDesc atPlace = mad_at(m_masterWindow, m_masterX, m_masterY);
  const bool tooClose = mIsTooClose();
  const bool inside = mIsInsideMaster();
  if (mAddSpot(kAdderAddedBit, &atPlace)) {
    if (m_masterSpots->item) {
      WsAuditDetails details;
      match_command_services().mAddSspLine(details, m_masterSpots, m_newMasterSpot);
      match_command_services().mAddMemberLine(details, m_experiment, m_memberSpots);
      m_masterSpots->item->mAuditCommand(command->code, kMadAuditCategory, details);
    }
  } else if (tooClose) {
    gsp_dialogs().mAlert(ALERT_ALERT, "This location is too close to an existing spot.", "Spot not added.", &atPlace);
  } else if (!inside) {
    gsp_dialogs().mAlert(ALERT_ALERT, kMadUnable, "This location is outside the Master image.", &atPlace);
  }
  // Whether added or not, the add ends here and the matching is brought up
  // to date.
  skel_redraw_all(m_masterWindow);
  // The member's window may have gone meanwhile: the one showing it now.
  Gvrwin* memberWindow = m_memberSpots && m_memberSpots->item ? m_memberSpots->item->mFindWindow(true) : nullptr;
  if (memberWindow) {
    skel_expose_all(memberWindow);
    if (memberWindow->gc) vgi_warp_cursor(memberWindow->gc, m_memberX, m_memberY);
  }
  fun_queue_cmd(kMadUpdateMatchAll, m_masterWindow, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

int pending_add_hook(CommandRecord* command, void* user) {
  auto* adder = static_cast<MemberSpotAdder*>(user);
  if (!command || !adder || adder != g_mad.pending) return 0;
  switch (command->code) {
    case kCmdAddSpotToMasterClick:
      adder->mCompletePendingAdd(command);
      mad_end_pending();
      return -1;
    case kMadShowCrosshairs:
    case kMadShowSpotEllipses:
    case kMadSpotDetails:
    case kMadSpotInformation:
      return 0;
    default:
      mad_end_pending();
      skel_msg("Pending Add Spot cancelled.");
      return 0;
  }
}

int pending_add_draw(PanelEvent* event, HandlerEntry* entry) {
  auto* adder = entry ? static_cast<MemberSpotAdder*>(entry->owner) : nullptr;
  if (!event || !adder) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    // The window drops its handlers (it closes or shows something else).
    adder->mForgetMasterWindow();
    entry->owner = nullptr;
    return HANDLER_GO_ON;
  }
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return HANDLER_GO_ON;
  vgc* g = event->gc;
  if (!g) return HANDLER_GO_ON;
  const CRealPoint at = adder->mMasterPosition();
  const double x = at.m_x, y = at.m_y;
  const vgc_color before = vgi_set_color(g, kMadProposalColour);
  vgi_select_font(g, kMadProposalFont, 0);
  const double u = view_pixel_size(g).x;
  vgi_world_line(g, x - kMadArmOuter * u, y, x - kMadArmInner * u, y);
  vgi_world_line(g, x + kMadArmInner * u, y, x + kMadArmOuter * u, y);
  vgi_world_line(g, x, y - kMadArmOuter * u, x, y - kMadArmInner * u);
  vgi_world_line(g, x, y + kMadArmInner * u, x, y + kMadArmOuter * u);
  const Imgloc text = vgi_world_to_pixel(g, x, y - (kMadArmOuter * u + g->font.line_spacing * u));
  vgi_text_centered(g, text.x, text.y, kMadClickHere);
  vgi_restore_color(g, before);
  return HANDLER_GO_ON;
}

MemberSpotAdder* manual_add_pending() { return g_mad.pending; }

void manual_add_reset() { mad_end_pending(); }

// ---------------------------------------------------------------------------
// "Mark Added Spots"

int cmd_mark_added_spots(CommandRecord* command) {
  CommandContext* c = fun_check_context(command, kMadClickContext);
  if (!c || !c->mset) return -1;
  GelSpots* spots = c->gel_spots;
  GelSpots* master = c->master_spots;
  const bool onMaster = spots && spots == master;
  if (!spots || (!onMaster && !c->mset->mGetMasterMatchListForSpots(spots))) {
    gsp_dialogs().mAlert(ALERT_ALERT, "Unable to mark added spots.", "This gel is not matched.", c->placement);
    return -1;
  }
  SymbolFlags* record = image_set_symbol_flags(c->win, kManualAddEditSet, 0, &mad_mark_layer, kMadMarkToggle);
  if (!record) return -1;
  record->experiment = c->mset;
  record->spots[0] = spots;
  record->spots[1] = master;
  gvrwin_refresh_display(c->win);
  return 0;
}

int mark_added_spots_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox* rectangle) {
  GelSpots* spots = record ? record->spots[0] : nullptr;
  GelSpots* master = record ? record->spots[1] : nullptr;
  if (!spots || !master || !g) return -1;
  // The member's list is looked up at each drawing: the experiment makes
  // its lists again when members are matched anew.
  SpotMatchList* list = spots == master || !record->experiment
                            ? nullptr
                            : record->experiment->mGetMasterMatchListForSpots(spots);
  if (spots != master && !list) return -1;
  auto addedMaster = [master](int m) { return master->mIsValidSpot(m) && (master->set[m] & kMadAddedMarks); };
  for (int j = 0; j < spots->totspots; ++j) {
    spots->set[j] &= ~kManualAddEditSet;
    if (!spots->mIsValidSpot(j)) continue;
    // A member spot keeps its "added to" after its master spot lost its
    // mark.
    const bool added = spots == master ? addedMaster(j)
                                       : (spots->set[j] & kAdderAddedToBit) || addedMaster(list->mGetReverseMatch(j));
    if (added) spots->set[j] |= kManualAddEditSet;
  }
  CGspSymbolFormat format;
  format.m_symbol = GSP_SYMBOL_ELLIPSE;
  format.m_style = GSP_STYLE_FILLED;
  format.m_color = kMadMarkColour;
  const Imgbox area = rectangle ? *rectangle : g->drawable_box;
  gsp_draw_marked_set(spots, window, g, area, kManualAddEditSet, kMadMarkLabel, 0, &format);
  return 0;
}

void manual_add_install_commands() {
  skel_add_command_handler({kCmdAddSpotToMaster, &cmd_add_spot_to_master, 0});
  skel_add_command_handler({kCmdAddSpotToMasterClick, &cmd_add_spot_to_master, 0});
  skel_add_command_handler({kCmdMarkAddedSpots, &cmd_mark_added_spots, 0});
}
