// "Find Spot": goes to a spot of the experiment by its DSN or its SSP, in
// the master's window or through the match list in a member's, and marks
// it there.
#include <cstdio>
#include <memory>
#include <string>

#include "detection/gel_spots.h"
#include "detection/gel_spots_dsn.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_numbers.h"
#include "detection/spot_formats.h"
#include "experiment/numbering/dsn_commands.h"
#include "experiment/numbering/numbering_commands.h"
#include "foundation/text_utils.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/spot_marks.h"
#include "workset/items/wsitem.h"
#include "window/services/command_services.h"
#include "window/windows/window_registry.h"

namespace {

// Asks for a spot number, finds the spot in the master, carries it over the match list when the
// window shows another gel, and then moves view, pointer and mark to it. cmd_find_spot runs these
// steps in order and ends at the first that fails; a cancelled spot is restored only once the user
// agrees. The mark is a heap record held by the window's draw handler, so later questions about
// it, and its removal, go through that handler.
constexpr const char* kDfsPrompt = "Enter DSN or SSP of desired spot";
constexpr const char* kDfsUnreadable =
    "Please enter either a valid DSN or SSP.\nFor SSP numbers also enter any leading zeros.";
constexpr std::size_t kDfsMessageSize = 160;

// The mark of the found spot in one window, owned by its draw handler.
struct DfsMark {
  GelSpots* spots = nullptr;
  int spot = -1;
  std::string text;
};

// Draws the mark on redraw and expose events and frees it on the removal notice. The owner is
// cleared after the delete, so an event that still reaches this entry ends at the null test on
// top.
int dfs_mark_handler(PanelEvent* event, HandlerEntry* entry) {
  auto* mark = static_cast<DfsMark*>(entry->owner);
  if (!event || !mark) return HANDLER_GO_ON;
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE: {
      vgc* g = event->gc;
      // Only while the window still shows the gel spots the mark was made
      // on: once they are gone the pointer is compared, never followed.
      if (!g || !mark->spots || gvrwin_gaussian_data(event->window) != mark->spots ||
          mark->spot >= mark->spots->totspots)
        break;
      CGspSymbolFormat format;
      format.m_symbol = kDsnFoundSymbol;
      format.m_style = kDsnFoundStyle;
      format.m_color = kDsnFoundColour;
      gsp_draw_spot_symbol(g, mark->spots, mark->spot, format);
      const CRealPoint at = mark->spots->mGetSpotPosition(mark->spot);
      const vgc_color saved = vgi_set_color(g, kDsnFoundColour);
      // Half the text's width is taken off x to centre the number on the spot: a text 4 units wide
      // at x 10 starts at 8.
      vgi_world_text(g, at.m_x - vgi_world_text_width(g, mark->text.c_str()) / 2, at.m_y, mark->text.c_str());
      vgi_restore_color(g, saved);
      break;
    }
    case PE_REMOVED:
      delete mark;
      entry->owner = nullptr;
      break;
    default:
      break;
  }
  return HANDLER_GO_ON;
}

// The number typed: a DSN, else an SSP; false for a blank answer or a
// closed prompt.
bool dfs_ask(const PlacementDesc* placement, std::string* typed, int32_t* dsn, int32_t* ssp) {
  std::string text = kDsnFindInitial;
  for (;;) {
    if (!numbering_dialogs().mAskText(kDfsPrompt, &text, kDsnFindLength, placement) || str_blank(text.c_str()))
      return false;
    *dsn = dsn_parse(text.c_str());
    *ssp = *dsn > 0 ? 0 : ssp_parse(text.c_str());
    // The SSP is parsed only when the DSN parse gave nothing, so at most one of the two is
    // positive here, and dfs_find_master_spot looks for that one alone.
    if (*dsn > 0 || *ssp > 0) {
      *typed = text;
      return true;
    }
    numbering_dialogs().mAlert(ALERT_ALERT, kDfsUnreadable, nullptr, placement);
  }
}

// Walks the spots in index order and answers the first with the number, or -1. A number of 0 is
// not looked for, so a 0 stored in either array never matches; an array the gel lacks is passed
// over.
int dfs_find_master_spot(const GelSpots* master, int32_t dsn, int32_t ssp) {
  for (int i = 0; i < master->totspots; ++i) {
    if (ssp > 0 && master->sspnum && master->sspnum[i] == ssp) return i;
    if (dsn > 0 && master->dsn && master->dsn[i] == dsn) return i;
  }
  return -1;
}

std::string dfs_text(const char* format, const std::string& typed) {
  char text[kDfsMessageSize];
  std::snprintf(text, sizeof text, format, typed.c_str());
  return text;
}

// Restores a cancelled spot once the user agrees; false on No.
bool dfs_restore(GelSpots* gs, int spot, const std::string& typed, const PlacementDesc* placement) {
  const std::string question = dfs_text("Spot %s has been cancelled.  Do you want to restore it?", typed);
  if (!numbering_dialogs().mAskYesNo(question.c_str(), nullptr, placement)) return false;
  // The spot is restored before the redraw so that each window showing these gel spots draws its
  // new state.
  gs->mRestoreSpot(spot);
  for (Gvrwin* w : gfx_window_list(false))
    if (gvrwin_gaussian_data(w) == gs) gvrwin_redraw_spot_area(w, gs, spot);
  gs->mSetChanged(true, kGspRedraw);
  if (gs->item) gs->item->mMarkChanged(true);
  return true;
}

// Brings the spot into view, puts the pointer on it and marks it.
void dfs_show(Gvrwin* window, GelSpots* gs, int spot, const std::string& typed) {
  const CRealPoint at = gs->mGetSpotPosition(spot);
  vgc* g = window->gc;
  // A spot already in view leaves the view alone. The pointer moves after any shift, so that it
  // lands on the spot's final place.
  if (g && !gs->mIsSpotInView(spot, window)) {
    panel_set_view_or_fit(g, view_pixel_size(g), Crdloc{float(at.m_x), float(at.m_y)}, panel_slot_aspect(window),
                          1);
    skel_redraw_all(window);
  }
  if (g) vgi_warp_cursor(g, at.m_x, at.m_y);
  dsn_remove_found_mark(window);
  auto mark = std::make_unique<DfsMark>();
  mark->spots = gs;
  mark->spot = spot;
  mark->text = typed;
  // The handler entry takes over the mark only when the window accepts it; otherwise the
  // unique_ptr still owns the record and frees it on return.
  if (window->mAddDrawHandler(&dfs_mark_handler, mark.get(), 0)) mark.release();
  skel_expose_all(window);
  panel_sync_group_view(window, 0, 0, 0);
}

}  // namespace

int dsn_found_spot(Gvrwin* window) {
  HandlerEntry* h = window ? window->mFindDrawHandler(&dfs_mark_handler, nullptr) : nullptr;
  const auto* mark = h ? static_cast<const DfsMark*>(h->owner) : nullptr;
  return mark ? mark->spot : -1;
}

void dsn_remove_found_mark(Gvrwin* window) {
  HandlerEntry* h = window ? window->mFindDrawHandler(&dfs_mark_handler, nullptr) : nullptr;
  if (!h) return;
  // Taking a handler out by its callback sends no removal notice: the mark
  // goes here. Cleared windows send the notice, and the handler frees it.
  std::unique_ptr<DfsMark> mark(static_cast<DfsMark*>(h->owner));
  h->owner = nullptr;
  window->mRemoveDrawHandler(&dfs_mark_handler, nullptr);
}

bool NumberingDialogs::mAskText(const char* prompt, std::string* text, int length, const PlacementDesc* placement) {
  // One byte more than the length leaves room for the closing zero: 15 characters need 16.
  std::string buffer(std::size_t(length) + 1, '\0');
  if (alert_prompt_text(prompt, text->c_str(), buffer.data(), length, placement) != 0) return false;
  *text = buffer.c_str();
  return true;
}

int cmd_find_spot(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MSET_IMAGE);
  if (!c) return -1;
  GelSpots* master = c->master_spots;
  GelSpots* shown = c->gel_spots;
  if (!master || !shown || !c->win) return -1;
  std::string typed;
  int32_t dsn = 0, ssp = 0;
  if (!dfs_ask(c->placement, &typed, &dsn, &ssp)) return -1;
  const int master_spot = dfs_find_master_spot(master, dsn, ssp);
  int spot = master_spot;
  if (shown != master) {
    const SpotMatchList* list = c->master_matches;
    if (!list) {
      numbering_dialogs().mAlert(ALERT_ALERT, "This gel is not matched to the Master.", nullptr, c->placement);
      return -1;
    }
    // A number missing from the master keeps spot at -1 and falls through to the not-found
    // message; only a found spot is looked up in the match list.
    if (master_spot >= 0) {
      spot = list->mGetMatch(master_spot);
      if (spot < 0 || spot >= shown->totspots) {
        numbering_dialogs().mAlert(ALERT_ALERT, "Spot found in Master but not matched to current gel.", nullptr,
                                   c->placement);
        return -1;
      }
    }
  }
  if (spot < 0) {
    numbering_dialogs().mAlert(ALERT_ALERT, dfs_text("Spot %s not found", typed).c_str(), nullptr, c->placement);
    return 0;
  }
  // A copy, so that the dialogs about this spot open beside it while the context's placement stays
  // as it was.
  PlacementDesc at = *c->placement;
  const CRealPoint where = shown->mGetSpotPosition(spot);
  at.mAtImagePoint(c->win, {float(where.m_x), float(where.m_y)});
  // Without a flag array the word is 0, which ends at the "is not valid" message. A word with
  // GSP_NO_DATA alone gives "has been removed". Of the spots without GSP_VALID, only a cancelled
  // one can go on, by being restored.
  const uint32_t word = shown->set ? shown->set[spot] : 0;
  if ((word & GSP_CANCELLED) && !(word & GSP_VALID)) {
    if (!dfs_restore(shown, spot, typed, &at)) return -1;
  } else if (!(word & GSP_VALID)) {
    const bool removed = (word & GSP_NO_DATA) && !(word & (GSP_VALID | GSP_CANCELLED));
    numbering_dialogs().mAlert(ALERT_ALERT,
                               dfs_text(removed ? "Spot %s has been removed." : "Spot %s is not valid.", typed).c_str(),
                               nullptr, &at);
    return -1;
  }
  dfs_show(c->win, shown, spot, typed);
  return 0;
}
