#include "viewing/tools/quantity_graph_commands.h"

#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "quantities/quan_graph_commands.h"
#include "quantities/quan_graph_page.h"
#include "quantities/spot_quantity_source.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// Context requirements: every member matched and a master image (column and
// margin graphs), a master image (paging), every member matched, the
// window's member matched and an image view (pop-up).
constexpr uint32_t kQgcPickMask = CTX_ALL_MATCHED | CTX_MASTER_IMAGE;  // 0x8000400
constexpr uint32_t kQgcPagingMask = CTX_MASTER_IMAGE;                  // 1024
constexpr uint32_t kQgcPopupMask = CTX_ALL_MATCHED | CTX_MEMBER_MATCHED | CTX_IMAGE_VIEW;  // 0x9000008
static_assert(kQgcPickMask == 0x8000400 && kQgcPopupMask == 0x9000008);
constexpr const char* kNotMatched = "This spot is not matched.";
constexpr const char* kColumnHookName = "HA";

// The spot under the cursor and its master spot.
struct Picked {
  CommandContext* context = nullptr;
  int spot = -1;
  int master = -1;
  CRealPoint position{0, 0};
};

bool shows_master(const CommandContext* c) { return c->gel_spots && c->gel_spots == c->master_spots; }

int master_of(const CommandContext* c, int spot) {
  if (spot < 0) return -1;
  return shows_master(c) ? spot : c->mset->mMasterSpotOfMemberSpot(c->member, spot);
}

// -1: refused or no spot near the cursor; 0: the user was told the spot has
// no master partner; 1: picked.
int pick_spot(CommandRecord* record, uint32_t mask, Picked* out) {
  CommandContext* c = fun_check_context(record, mask);
  if (!c || !c->mset || !c->win) return -1;
  // A window that shows a gel's scan graphs the gel spots beside it, as it
  // finds the spot under the cursor among them.
  if (!c->gel_spots) {
    const Wsitem* beside = c->win->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT);
    c->gel_spots = beside ? beside->mGetGelSpots() : nullptr;
  }
  if (!c->gel_spots) return -1;
  out->context = c;
  out->spot = gsp_spot_at_cursor(record, GSP_VALID, true);
  if (out->spot < 0) return -1;
  out->position = c->gel_spots->mGetSpotPosition(out->spot);
  if (c->win->gc) vgi_warp_cursor(c->win->gc, out->position.m_x, out->position.m_y);
  out->master = master_of(c, out->spot);
  if (out->master < 0) {
    PlacementDesc at{};
    at.mAtImagePoint(c->win, Crdloc{out->position.m_x, out->position.m_y});
    alert_message(kNotMatched, nullptr, &at);
    return 0;
  }
  return 1;
}

// A new page on the window, or null when the quantities cannot be read.
std::unique_ptr<QuanGraphPage> new_page(MatchSet* experiment, Gvrwin* window, int mode) {
  std::unique_ptr<SpotQuanSource> source = quan_graph_active_source(experiment);
  if (!source) return nullptr;
  try {
    return std::make_unique<QuanGraphPage>(*source, window, mode);
  } catch (const CTLException&) {
    return nullptr;
  }
}

// The page belongs to the window once its handlers are there.
void hand_to_window(std::unique_ptr<QuanGraphPage> page) {
  page->mRegister();
  page.release();
}

}  // namespace

int cmd_popup_graph(CommandRecord* record) {
  Picked p;
  const int picked = pick_spot(record, kQgcPopupMask, &p);
  if (picked <= 0) return picked;
  auto page = new_page(p.context->mset, p.context->win, QGP_MODE_BESIDE);
  if (!page) return -1;
  page->mSetSpot(p.master, Crdloc{p.position.m_x, p.position.m_y});
  page->mOnResize(p.context->win->gc, true);
  hand_to_window(std::move(page));
  return 0;
}

int cmd_margin_graph(CommandRecord* record) {
  Picked p;
  const int picked = pick_spot(record, kQgcPickMask, &p);
  if (picked <= 0) return picked;
  Gvrwin* window = p.context->win;
  QuanGraphPage* existing = QuanGraphPage::mFindInWindow(window);
  if (existing && existing->m_mode == QGP_MODE_COLUMNS) {
    existing->mAddSpot(p.master, false, p.context->placement);
    existing->mShowPageOfSpot(p.master);
    return 0;
  }
  auto page = new_page(p.context->mset, window, QGP_MODE_COLUMNS);
  if (!page) return -1;
  page->mSetSpot(p.master, Crdloc{0, 0});
  page->mOnResize(window->gc, true);
  hand_to_window(std::move(page));
  return 0;
}

int cmd_column_graph(CommandRecord* record) {
  fun_add_hook(&column_graph_hook, nullptr, FUN_HOOK_BEFORE, kColumnHookName);
  Picked p;
  const int picked = pick_spot(record, kQgcPickMask, &p);
  if (picked <= 0) return picked;
  CommandContext* c = p.context;
  GelSpots* gs = c->gel_spots;
  // Every valid spot visible in the window, in x order; a member spot
  // without master partner is listed as -1 (the page leaves it out).
  std::vector<int> spots;
  for (int k = 0; gs->xindex && k < gs->xindex_count && k < gs->totspots; ++k) {
    const int j = gs->xindex[k];
    if (!gs->mIsValidSpot(j) || !gsp_is_spot_in_view(gs, j, c->win)) continue;
    spots.push_back(master_of(c, j));
  }
  auto page = new_page(c->mset, c->win, QGP_MODE_COLUMNS);
  if (!page) return -1;
  delete QuanGraphPage::mFindInWindow(c->win);
  page->mSetSpotList(spots);
  page->mCalculatePlotsPerPage(c->win->gc);
  page->mShowPageOfSpot(p.master);
  hand_to_window(std::move(page));
  return 0;
}

int column_graph_hook(CommandRecord* record, void* /*user*/) {
  if (record && record->code == QGC_CMD_MARGIN_GRAPH) {
    delete QuanGraphPage::mFindInWindow(record->window);
    fun_remove_hook(&column_graph_hook, nullptr);
  }
  return 0;
}

int cmd_graph_advance(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kQgcPagingMask);
  if (!c) return -1;
  if (QuanGraphPage* page = QuanGraphPage::mFindInWindow(c->win)) page->mNextPage();
  return 0;
}

int cmd_graph_retreat(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kQgcPagingMask);
  if (!c) return -1;
  if (QuanGraphPage* page = QuanGraphPage::mFindInWindow(c->win)) page->mPreviousPage();
  return 0;
}

void quantity_graph_commands_install() {
  skel_add_command_handler({QGC_CMD_COLUMN_GRAPH, &cmd_column_graph, 0});
  skel_add_command_handler({QGC_CMD_MARGIN_GRAPH, &cmd_margin_graph, 0});
  skel_add_command_handler({QGC_CMD_GRAPH_RETREAT, &cmd_graph_retreat, 0});
  skel_add_command_handler({QGC_CMD_GRAPH_ADVANCE, &cmd_graph_advance, 0});
  skel_add_command_handler({QGC_CMD_POPUP_GRAPH, &cmd_popup_graph, 0});
}
