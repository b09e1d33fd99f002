/*
 * Keeps marks on image windows across redraws and works out where spot labels, tag boxes and
 * redraw areas fall. The layers of a window live in one SymbolFlags record held by its
 * symflags_draw_handler entry: image_set_symbol_flags makes or alters the record, redraw and
 * expose events run the routines of its active layers, and the removal event frees it. The label,
 * tag and box functions look the spot up first and do nothing when it is missing. Area redraws
 * turn real coordinates into pixels of one window, then expose that box in the open windows
 * showing the same spots.
 */
#include "workset/items/spot_marks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/services/gel_spots_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kSymflagsTag = "SymbolFlags";
constexpr float kSpotLabelDx = 0.45f, kSpotLabelDy1 = 0.22f, kSpotLabelDy2 = 0.15f;
constexpr float kSpotSigmas = 4.0f;
constexpr double kSpotTagLineGap = 0.2;

// The experiment check the experiment subsystem gives; none until then.
struct SpotMarksState {
  symflags_experiment_gone experiment_gone = nullptr;
};
SpotMarksState g_spot_marks;

// Null does not count as stale: an empty slot needs no clearing, only a pointer for which the
// spots service has no item any more.
bool marks_spots_stale(GelSpots* s) { return s && !ws_gel_spots_services().mItem(s); }

// Every open program window: the registered ones and their groups' members.
std::vector<Gvrwin*> marks_all_windows() {
  std::vector<Gvrwin*> out;
  for (Gvrwin* w : gfx_window_list(false)) {
    if (!w) continue;
    out.push_back(w);
    if (WindowGroup* g = w->mGetGroup())
      for (int i = 0; i < g->mCount(); ++i)
        if (Gvrwin* m = g->mMember(i)) out.push_back(m);
  }
  // A window may be both registered and a member of a group. Sorting brings equal pointers
  // together for unique, so that no window is exposed twice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The spot's place, when the spots hold that spot.
bool marks_spot_place(const GelSpots* s, int index, WsSpotPlace* place) {
  return s && index >= 0 && ws_gel_spots_services().mSpotAt(s, index, place);
}

}  // namespace

void symflags_set_experiment_check(symflags_experiment_gone check) { g_spot_marks.experiment_gone = check; }

bool gvrwin_has_image_display(Gvrwin* window) {
  return window && g_image_draw_handler && window->mFindDrawHandler(g_image_draw_handler, nullptr);
}

SymbolFlags* image_set_symbol_flags(Gvrwin* window, uint32_t bit, uint32_t companions, symflags_routine routine,
                                    int toggle) {
  if (!window) return nullptr;
  if (!gvrwin_has_image_display(window)) {
    app_commands().mAlert(ALERT_ERROR, "An image must be displayed.", nullptr, window);
    return nullptr;
  }
  int layer = -1;
  // The lowest bit wins: 0x0c stops at layer 2. A value with bits only from SYMFLAGS_LAYERS upward
  // leaves layer at -1 and is refused below.
  for (int i = 0; i < SYMFLAGS_LAYERS && layer < 0; ++i)
    if (bit & (1u << i)) layer = i;
  if (layer < 0) {
    dbg_printf("%s(): bad symflags\n", "image_set_symbol_flags");
    return nullptr;
  }
  SymbolFlags* record = nullptr;
  if (HandlerEntry* h = window->mFindDrawHandler(symflags_draw_handler, nullptr)) {
    record = static_cast<SymbolFlags*>(h->owner);
    // Toggling off leaves the record and its handler in place, even with no layer active, so that
    // a later call can use them again.
    if ((toggle & 1) && record && (record->active & bit)) {
      record->active &= ~bit;
      record->routines[layer] = nullptr;
      return record;
    }
    // The record is kept only if the layer was accepted before and the active layers are the layer
    // itself or its companions. With accepted 0x3 and active 0x1, asking for 0x2 with companions
    // 0x1 keeps it; with companions 0 it is replaced.
    if (!record || (bit & ~record->accepted) || (record->active & ~(bit | companions))) {
      // The handler's removal frees the old record.
      window->mRemoveDrawHandlersFrom(symflags_draw_handler, true);
      record = nullptr;
    }
  }
  bool fresh = !record;
  if (fresh) {
    // The memory must be zeroed: active and accepted are read by the |= steps below before
    // anything has set them.
    record = static_cast<SymbolFlags*>(sm_calloc(1, sizeof(SymbolFlags), kSymflagsTag));
    if (!record) return nullptr;
  }
  record->active |= bit;
  record->routines[layer] = routine;
  record->accepted |= bit | companions;
  // A kept record still has its handler; adding another would draw the layers twice and free the
  // record twice.
  if (fresh) window->mAddDrawHandler(symflags_draw_handler, record, 0);
  return record;
}

int symflags_draw_handler(PanelEvent* event, HandlerEntry* handler) {
  auto* record = handler ? static_cast<SymbolFlags*>(handler->owner) : nullptr;
  if (!event || !record) return 0;
  // Handled before the window and vgc are tested, so that the record is freed even when the
  // removal event carries neither.
  if (event->type == PE_REMOVED) {
    sm_free(record, kSymflagsTag);
    handler->owner = nullptr;
    return 0;
  }
  if (!event->window || !event->gc) return 0;
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return 0;
  // A stale reference is dropped and this draw skipped; the next one draws.
  for (int k : {0, 2, 1})
    if (marks_spots_stale(record->spots[k])) {
      record->spots[k] = nullptr;
      // One reference is dropped for each draw, so two stale ones cost two skipped draws.
      return 0;
    }
  if (record->experiment && g_spot_marks.experiment_gone && g_spot_marks.experiment_gone(record->experiment)) {
    record->experiment = nullptr;
    return 0;
  }
  Imgbox area = event->gc->drawable_box;
  // Layers are drawn from bit 0 up, so higher ones lie over lower ones. The record is read again
  // after each routine, so a routine must not cause its removal.
  for (int i = 0; i < SYMFLAGS_LAYERS; ++i)
    if ((record->active & (1u << i)) && record->routines[i])
      record->routines[i](event->window, event->gc, record, area);
  return 0;
}

void gvrwin_refresh_display(Gvrwin* window) {
  if (window && window->gc) skel_expose(window, window->gc, nullptr);
}

void gvrwin_redraw_window(Gvrwin* window, GelSpots* spots) {
  if (window && spots && window->gc) skel_redraw(window, window->gc, nullptr);
}

// The offsets follow the font now set in the vgc, so the font must be chosen before this call. A
// world_width of 2 gives dx 0.9.
void spot_label_offsets(SpotLabelOffsets* offsets, vgc* g) {
  if (!offsets || !g) return;
  offsets->dx = kSpotLabelDx * g->font.world_width;
  offsets->dy1 = kSpotLabelDy1 * g->font.world_height;
  offsets->dy2 = kSpotLabelDy2 * g->font.world_height;
  offsets->character = 0;
}

void spot_label_draw(vgc* g, SpotLabelOffsets* offsets, double x, double y, int character) {
  if (!g || !offsets) return;
  // Seven bits are kept, so the value cannot be negative where char is signed: 0x141 becomes 0x41,
  // the letter A.
  offsets->character = char(character & 0x7f);
  char text[2] = {offsets->character, 0};
  vgi_world_text(g, x - offsets->dx, y - (offsets->dy2 + offsets->dy1), text);
}

void gvrwin_draw_spot_label(Gvrwin* window, GelSpots* spots, int index, int character) {
  WsSpotPlace place;
  if (!window || !window->gc || !marks_spot_place(spots, index, &place)) return;
  vgc* g = window->gc;
  vgi_set_color(g, SPOT_LABEL_COLOUR);
  vgi_set_font_by_size(g, 0, SPOT_LABEL_FONT_SIZE);
  SpotLabelOffsets offsets{};
  spot_label_offsets(&offsets, g);
  spot_label_draw(g, &offsets, place.x, place.y, character);
}

bool spot_in_real_box(const GelSpots* spots, int index, double x0, double y0, double x1, double y1) {
  // The corners may come in any order: (5, 2) and (1, 8) give the box from (1, 2) to (5, 8).
  Crdbox box{{float(std::min(x0, x1)), float(std::min(y0, y1))}, {float(std::max(x0, x1)), float(std::max(y0, y1))}};
  return spot_in_box(spots, index, box);
}

bool spot_in_box(const GelSpots* spots, int index, const Crdbox& box) {
  WsSpotPlace place;
  if (!marks_spot_place(spots, index, &place)) return false;
  return crdbox_contains_point(box, {place.x, place.y});
}

bool gvrwin_spot_visible(Gvrwin* window, const GelSpots* spots, int index) {
  if (!window || !window->gc) return false;
  return spot_in_box(spots, index, window->gc->world_box);
}

void gvrwin_draw_spot_tag(Gvrwin* window, vgc* g, const GelSpots* spots, int index, int fill_colour,
                          int text_colour, bool fill, bool frame, const char* text) {
  WsSpotPlace place;
  if (!window || !g || !text || !marks_spot_place(spots, index, &place)) return;
  // Text in the colour of its box could not be read: when both are SPOT_TAG_TEXT_ON_OTHER the text
  // takes the other constant, else it takes SPOT_TAG_TEXT_ON_OTHER.
  if (fill_colour == text_colour)
    text_colour = fill_colour == SPOT_TAG_TEXT_ON_OTHER ? SPOT_TAG_TEXT_ON_BLACK : SPOT_TAG_TEXT_ON_OTHER;
  Imgloc p = crd_real_to_pixel({place.x, place.y}, g->view.window);
  int block_height = 0, widest = 0, lines = 0, longest = 0;
  vgi_text_block_size(g, 1.0, text, &block_height, &widest, &lines, &longest);
  int left = p.x + SPOT_TAG_OFFSET, bottom = p.y + SPOT_TAG_OFFSET;
  // Half a character is added to the width because the text starts a quarter of one inside the
  // left edge, which leaves about as much on the right.
  int right = left + g->font.char_width / 2 + widest;
  int top = bottom + block_height + 1;
  if (fill) {
    vgi_set_color(g, fill_colour);
    vgi_fill_rect(g, left, bottom, right, top);
  }
  vgi_set_color(g, text_colour);
  if (frame) {
    vgi_line(g, p.x, p.y, left, (bottom + top) / 2);
    vgi_rect(g, left, bottom, right, top);
  }
  int line_height = g->font.height;
  // Without a line spacing of its own, a font 12 pixels high gets a step of 12 + lround(2.4) = 14.
  int step = g->font.line_spacing > 0 ? g->font.line_spacing
                                      : line_height + int(std::lround(kSpotTagLineGap * line_height));
  // Lines are cut to longest, and to SPOT_TAG_LINE_LIMIT at most. A negative longest counts as
  // zero, and then no text is drawn.
  int limit = std::min(SPOT_TAG_LINE_LIMIT, std::max(longest, 0));
  int x = left + g->font.char_width / 4;
  // Pixel y grows upward here: the first baseline lies one ascent below the top, and each further
  // line subtracts step.
  int y = top - g->font.ascent;
  for (const char* s = text; *s;) {
    const char* end = s;
    while (*end && *end != '\r' && *end != '\n') ++end;
    std::string line(s, std::size_t(std::min<long>(end - s, limit)));
    if (!line.empty()) vgi_text(g, x, y, line.c_str());
    y -= step;
    if (*end == '\r' || *end == '\n') {
      // Two different break characters in a row count as one line break, two equal ones as two. An
      // empty line draws nothing but still moves y down.
      char first = *end++;
      if ((*end == '\r' || *end == '\n') && *end != first) ++end;
    }
    s = end;
  }
}

bool gsp_spot_sigma_box(const GelSpots* spots, int index, Crdbox* out) {
  WsSpotPlace place;
  if (!out || !marks_spot_place(spots, index, &place)) return false;
  float x = place.x, y = place.y;
  // The absolute value keeps a negative sigma from turning the box inside out. A centre of 100
  // with sigma 2.5 gives 90 to 110.
  float sx = kSpotSigmas * std::fabs(place.sigma_x);
  float sy = kSpotSigmas * std::fabs(place.sigma_y);
  Crdbox box{{x - sx, y - sy}, {x + sx, y + sy}};
  Crdbox frame{};
  // A frame without width or height is ignored and the box stays unclipped. When the intersection
  // fails, out is left as it was.
  if (ws_gel_spots_services().mFrame(spots, &frame) && frame.first.x < frame.last.x &&
      frame.first.y < frame.last.y) {
    Crdbox clipped;
    if (!crdbox_intersect(box, frame, &clipped)) return false;
    box = clipped;
  }
  *out = box;
  return true;
}

GelSpots* gvrwin_gaussian_data(const Gvrwin* window) {
  Wsitem* item = gvrwin_slot_item(window);
  return item ? item->mGetGelSpots() : nullptr;
}

void gvrwin_expose_spots_box(GelSpots* spots, const Imgbox& pixels) {
  for (Gvrwin* w : marks_all_windows())
    if (w->gc && gvrwin_gaussian_data(w) == spots) skel_expose(w, w->gc, &pixels);
}

void gvrwin_redraw_spot_area(Gvrwin* window, GelSpots* spots, int index) {
  if (!window || !window->gc) return;
  Crdbox box;
  if (!gsp_spot_sigma_box(spots, index, &box)) return;
  Imgbox pixels;
  crd_real_to_box(box, &pixels, window->gc->view.window);
  gvrwin_expose_spots_box(gvrwin_gaussian_data(window), pixels);
}

void gvrwin_redraw_real_box(Gvrwin* window, double x0, double y0, double x1, double y1) {
  if (!window || !window->gc) return;
  Crdbox box{{float(std::min(x0, x1)), float(std::min(y0, y1))}, {float(std::max(x0, x1)), float(std::max(y0, y1))}};
  Imgbox pixels;
  crd_real_to_box(box, &pixels, window->gc->view.window);
  gvrwin_expose_spots_box(gvrwin_gaussian_data(window), pixels);
}
