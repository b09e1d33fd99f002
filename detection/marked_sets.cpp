/*
 * Marks the spots of one set, or the combined spots, on gel image windows and writes a line with
 * the set's counts. Showing a display fills the window's SymbolFlags record and asks for a redraw;
 * the draw functions registered with that record then do the painting from what it holds. The
 * record is thus the link between commands and drawing, and must be filled before the redraw. The
 * command handlers choose the set and work either on one window or on every window of a group.
 */
#include "detection/marked_sets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/spot_formats.h"
#include "detection/spot_details.h"
#include "detection/spot_dialogs.h"
#include "foundation/coordinate_systems.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/spot_marks.h"

namespace {

// World units added on both sides of the redrawn area in x, so that spots centred outside it but
// reaching in are still looked at.
constexpr float kMsetScanMargin = 200;
constexpr uint32_t kMsetArgumentSetMask = 0xff;
constexpr int kMsetLowQuanSet = 5, kMsetLowQualSet = 6;
constexpr int32_t kMsetDefineLowQuan = 3600, kMsetDefineLowQual = 3610;

// The set's data is laid over the record's rest bytes by a cast in mset_data, so a field added to
// GspMarkedSet must still fit there.
static_assert(sizeof(GspMarkedSet) <= sizeof(SymbolFlags::rest), "the marked set lives in the record");

GspMarkedSet* mset_data(SymbolFlags* record) { return reinterpret_cast<GspMarkedSet*>(record->rest); }

SymbolFlags* mset_record(Gvrwin* window) {
  if (!window) return nullptr;
  HandlerEntry* h = window->mFindDrawHandler(symflags_draw_handler, nullptr);
  return h ? static_cast<SymbolFlags*>(h->owner) : nullptr;
}

bool mset_window_shows_spots(Gvrwin* window) {
  return window && gvrwin_has_image_display(window) && gsp_of_window(window);
}

// The fixed symbol formats of the two displays.
CGspSymbolFormat mset_format(int32_t style, int32_t colour) {
  CGspSymbolFormat f;
  f.m_symbol = GSP_SYMBOL_ELLIPSE;
  f.m_style = style;
  f.m_color = colour;
  return f;
}

// The world box may run in either direction on each axis; mset_in needs first to be the smaller
// corner, or it would reject every point.
Crdbox mset_visible(vgc* g) {
  Crdbox r = g->world_box;
  if (r.first.x > r.last.x) std::swap(r.first.x, r.last.x);
  if (r.first.y > r.last.y) std::swap(r.first.y, r.last.y);
  return r;
}

bool mset_in(const Crdbox& r, float x, float y) {
  return x >= r.first.x && x <= r.last.x && y >= r.first.y && y <= r.last.y;
}

// The first text line along the window's top edge.
void mset_draw_top_line(vgc* g, const char* text) {
  const Imgbox& box = g->drawable_box;
  const int top = std::max(box.first.y, box.last.y);
  const int left = std::min(box.first.x, box.last.x);
  vgi_text(g, left + g->font.char_width / 2, top - g->font.ascent - 2, text);
}

// The function table gives every command the argument 0, so the menu
// commands take their set from their code; callers with a set of their own
// pass it in the argument's low byte.
int mset_set_index(const CommandRecord* record) {
  // A nonzero low byte wins over the code, so set 0 cannot be asked for this way: 0 means that the
  // code decides, and an unlisted code then gives 0.
  const int k = int(uint32_t(record->argument) & kMsetArgumentSetMask);
  if (k) return k;
  switch (record->code) {
    case GSP_CMD_CANCELLED_SPOTS: return 11;
    case GSP_CMD_FAINT_SPOTS: return 22;
    case GSP_CMD_MARK_LOW_QUAN: return kMsetLowQuanSet;
    case GSP_CMD_MARK_LOW_QUAL: return kMsetLowQualSet;
    case GSP_CMD_SATURATED_SPOTS: return 12;
    default: return k;
  }
}

bool mset_group_mode(const CommandRecord* record) {
  return record && (record->argument & CTX_ARG_ALL_WINDOWS) && record->group;
}

// Registers a display on every window of the command's group that shows
// gel spots; the alert when none took it.
template <class Register>
int mset_each_window(CommandRecord* record, const char* failure, Register show) {
  int done = 0;
  for (int n = 0; n < record->group->mCount(); ++n) {
    Gvrwin* w = record->group->mMember(n);
    if (w && gsp_of_window(w) && show(w) == 0) ++done;
  }
  if (done) return 0;
  gsp_dialogs().mAlert(ALERT_ERROR, failure, nullptr, nullptr);
  return -1;
}

}  // namespace

// The valid bits are required, the others are alternatives. A mask of GSP_VALID plus two set bits
// takes a valid spot that has either one; a mask of GSP_VALID alone has no other bit to match and
// takes none.
bool gsp_marked_set_member(uint32_t word, uint32_t mask) {
  const uint32_t v = mask & GSP_VALID, o = mask & ~GSP_VALID;
  return (word & v) == v && (word & o) != 0;
}

// A null gs gives two zeros, and either result pointer may be null.
void gsp_marked_set_counts(const GelSpots* gs, uint32_t mask, const Crdbox& visible, int* tot, int* win) {
  int t = 0, w = 0;
  for (int i = 0; gs && i < gs->totspots; ++i) {
    if (!gsp_marked_set_member(gs->set[i], mask)) continue;
    ++t;
    if (mset_in(visible, gs->xcrd[i], gs->ycrd[i])) ++w;
  }
  if (tot) *tot = t;
  if (win) *win = w;
}

// A given name is used whole and unchanged; only a label made from the mask gets its capital here
// and is cut to 32 characters.
std::string gsp_marked_set_label(const char* name, uint32_t mask) {
  if (name && *name) return name;
  std::string label = gsp_set_mask_name(mask);
  if (!label.empty()) label[0] = char(std::toupper(static_cast<unsigned char>(label[0])));
  if (label.size() > std::size_t(GSP_MARKED_LABEL_SIZE)) label.resize(GSP_MARKED_LABEL_SIZE);
  return label;
}

std::string gsp_marked_set_text(const std::string& label, float constant, int tot, int win) {
  char text[256];
  // The constant is shown only when positive, so a set without a cutoff reads "Faint, Tot=12,
  // Win=3" and one with 0.5 reads "Faint 0.50, Tot=12, Win=3".
  if (constant > 0)
    std::snprintf(text, sizeof text, "%s %.2f, Tot=%d, Win=%d", label.c_str(), double(constant), tot, win);
  else
    std::snprintf(text, sizeof text, "%s, Tot=%d, Win=%d", label.c_str(), tot, win);
  return text;
}

int gsp_show_set_marks(Gvrwin* window, int set_index, uint32_t mask, const char* name, float constant) {
  if (!mset_window_shows_spots(window)) return -1;
  SymbolFlags* record =
      image_set_symbol_flags(window, GSP_MARK_FLAG_SET, GSP_MARK_FLAG_BASIC, &gsp_marked_set_draw, 0);
  if (!record) return -1;
  GspMarkedSet* d = mset_data(record);
  // Clears what the bytes held before, so every field starts from zero. A name over 128 characters
  // is cut to fit, and a null one is stored empty, which makes the drawing take its label from the
  // mask.
  std::memset(d, 0, sizeof *d);
  record->spots[0] = gsp_of_window(window);
  std::snprintf(d->name, sizeof d->name, "%s", name ? name : "");
  d->name[0] = char(std::toupper(static_cast<unsigned char>(d->name[0])));
  d->constant = constant;
  d->set_index = set_index;
  d->mask = mask;
  // The redraw comes last because gsp_marked_set_draw reads the spots, mask and name from the
  // record.
  gvrwin_redraw_window(window, record->spots[0]);
  return 0;
}

int gsp_mark_set_in_window(Gvrwin* window, int set_index) {
  GelSpots* gs = gsp_of_window(window);
  if (!gs) return -1;
  // Mask and constant start at 0, so if the lookup leaves them alone, the display has no members
  // and shows no constant.
  uint32_t mask = 0;
  float constant = 0;
  const char* name = gs->mGetSetInfo(set_index, &mask, &constant);
  return gsp_show_set_marks(window, set_index, mask, name, constant);
}

// The result points into the window's own record, so it is a view and not a copy: a later
// gsp_show_set_marks call can rewrite it. The flag test keeps the rest bytes from being read as a
// marked set when that layer is not active.
const GspMarkedSet* gsp_marked_set_of(Gvrwin* window) {
  SymbolFlags* record = mset_record(window);
  if (!record || !(record->active & GSP_MARK_FLAG_SET)) return nullptr;
  return mset_data(record);
}

// Symbols are limited to the area being redrawn, but the counts use the whole visible world box,
// so a partial redraw writes the same numbers. Without an x index no symbols are drawn, yet the
// line still appears. The colour set at the start also serves the text and is put back at the end.
std::string gsp_draw_marked_set(GelSpots* gs, Gvrwin*, vgc* g, const Imgbox& area, uint32_t mask,
                                const char* name, float constant, const CGspSymbolFormat* given) {
  if (!gs || !g) return "";
  const CGspSymbolFormat format = given ? *given : mset_format(GSP_STYLE_OUTLINE, GSP_COLOUR_MARKED_SET);
  const vgc_color before = vgi_set_color(g, format.m_color);
  Crdbox r;
  crd_box_to_real(&r, area, g->view.window);
  if (r.first.x > r.last.x) std::swap(r.first.x, r.last.x);
  if (r.first.y > r.last.y) std::swap(r.first.y, r.last.y);
  if (gs->totspots > 0 && gs->xindex) {
    // Only the spots near the visible area are looked at; a symbol is drawn
    // when its ellipse reaches into it.
    const float right = r.last.x + kMsetScanMargin;
    // xindex lists the spots by rising x, which lets the scan start by lookup and stop at the
    // first centre beyond the right limit. For an area from 1000 to 1500 it covers centres from
    // 800 to 1700.
    for (int p = gsp_xindex_lookup(gs, r.first.x - kMsetScanMargin); p < gs->totspots; ++p) {
      const int j = gs->xindex[p];
      if (gs->xcrd[j] > right) break;
      if (!gsp_marked_set_member(gs->set[j], mask)) continue;
      const CRealRect b = gsp_symbol_bounds(gs, j, format);
      // The sides are put in order first, since the overlap test holds only with the smaller value
      // on the left and at the bottom.
      const float bl = std::min(b.m_left, b.m_right), br = std::max(b.m_left, b.m_right);
      const float bb = std::min(b.m_bottom, b.m_top), bt = std::max(b.m_bottom, b.m_top);
      if (bl <= r.last.x && br >= r.first.x && bb <= r.last.y && bt >= r.first.y)
        gsp_draw_spot_symbol(g, gs, j, format);
    }
  }
  int tot = 0, win = 0;
  gsp_marked_set_counts(gs, mask, mset_visible(g), &tot, &win);
  const std::string text = gsp_marked_set_text(gsp_marked_set_label(name, mask), constant, tot, win);
  mset_draw_top_line(g, text.c_str());
  vgi_restore_color(g, before);
  return text;
}

void gsp_marked_set_draw(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area) {
  if (!record || !record->spots[0]) return;
  const GspMarkedSet* d = mset_data(record);
  gsp_draw_marked_set(record->spots[0], window, g, area, d->mask, d->name, d->constant);
}

// Nothing is stored but the spots pointer; membership is read from the set words on each draw, so
// later changes show up at the next redraw.
int gsp_show_combined_spots(Gvrwin* window) {
  if (!mset_window_shows_spots(window)) return -1;
  SymbolFlags* record = image_set_symbol_flags(window, GSP_MARK_FLAG_COMBINED, 0, &gsp_combined_spots_draw, 0);
  if (!record) return -1;
  record->spots[0] = gsp_of_window(window);
  gvrwin_redraw_window(window, record->spots[0]);
  return 0;
}

// Works on the whole view and ignores the area it is given. All symbols are drawn before the
// lines, so the lines lie on top of the filled ellipses.
void gsp_combined_spots_draw(Gvrwin*, vgc* g, SymbolFlags* record, const Imgbox&) {
  GelSpots* gs = record ? record->spots[0] : nullptr;
  if (!gs || !g) return;
  const Crdbox view = mset_visible(g);
  auto shown = [&](int i) { return (gs->set[i] & GSP_COMBINED) && mset_in(view, gs->xcrd[i], gs->ycrd[i]); };
  const vgc_color before = vgi_set_color(g, GSP_COLOUR_COMBINED);
  const CGspSymbolFormat format = mset_format(GSP_STYLE_FILLED, GSP_COLOUR_COMBINED);
  for (int i = 0; i < gs->totspots; ++i)
    if (shown(i)) gsp_draw_spot_symbol(g, gs, i, format);
  vgi_set_color(g, GSP_COLOUR_COMBINE_LINE);
  for (int i = 0; i < gs->totspots; ++i) {
    const int t = gs->comb_link[i];
    // A link outside 0 to totspots - 1 has no target and gets no line. Only the linking spot must
    // be in view; its target may lie outside.
    if (shown(i) && t >= 0 && t < gs->totspots) vgi_world_line(g, gs->xcrd[i], gs->ycrd[i], gs->xcrd[t], gs->ycrd[t]);
  }
  vgi_set_color(g, GSP_COLOUR_COMBINED);
  mset_draw_top_line(g, "combined spots");
  // Only the colour returned by the first vgi_set_color call is the caller's, so that is the one
  // restored after the later changes.
  vgi_restore_color(g, before);
}

int cmd_mark_set(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c) return -1;
  const int k = mset_set_index(record);
  // Group mode returns here, so the hint about a missing cutoff below belongs to the single-window
  // case.
  if (mset_group_mode(record))
    return mset_each_window(record, "Unable to mark set.", [k](Gvrwin* w) { return gsp_mark_set_in_window(w, k); });
  Gvrwin* w = c->win;
  GelSpots* gs = gsp_of_window(w);
  const int r = gs ? gsp_mark_set_in_window(w, k) : -1;
  if (gs) {
    int32_t define = 0;
    // The hint depends on the command code and not on k, so a caller that passes set 5 in the
    // argument under another code gets none. It appears after the marking and does not alter the
    // return value.
    if (record->code == GSP_CMD_MARK_LOW_QUAN && gs->setcons[kMsetLowQuanSet] == 0) define = kMsetDefineLowQuan;
    if (record->code == GSP_CMD_MARK_LOW_QUAL && gs->setcons[kMsetLowQualSet] == 0) define = kMsetDefineLowQual;
    if (define) {
      const char* menu = fun_menu_text(define);
      char text[256];
      std::snprintf(text, sizeof text, "Use the '%s' command to set\nthe cutoff value.",
                    menu ? menu : "Unknown command");
      PlacementDesc p{};
      p.mClear();
      place_centre_on(&p, w);
      gsp_dialogs().mAlert(ALERT_MESSAGE, text, nullptr, &p);
    }
  }
  return r == 0 ? 0 : -1;
}

int cmd_show_combined_spots(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c) return -1;
  if (mset_group_mode(record))
    return mset_each_window(record, "Unable to display combined spots.",
                            [](Gvrwin* w) { return gsp_show_combined_spots(w); });
  Gvrwin* w = c->win;
  if (gsp_show_combined_spots(w) != 0) return -1;
  // No null test is needed: gsp_show_combined_spots has just succeeded, and it does so only when
  // the window has gel spots.
  GelSpots* gs = gsp_of_window(w);
  const Crdbox view = w->gc ? mset_visible(w->gc) : Crdbox{};
  int total = 0, inside = 0;
  for (int i = 0; i < gs->totspots; ++i) {
    if (!(gs->set[i] & GSP_COMBINED)) continue;
    ++total;
    // The same inclusive centre test as in gsp_combined_spots_draw, so the number reported matches
    // the symbols drawn for the same view.
    if (mset_in(view, gs->xcrd[i], gs->ycrd[i])) ++inside;
  }
  char text[128];
  std::snprintf(text, sizeof text, "Total combined spots = %d, in window = %d", total, inside);
  gsp_dialogs().mMessage(text);
  return 0;
}

// The five set commands share one handler and are told apart by their code in mset_set_index, so a
// further set command needs an entry there as well as here.
void gsp_install_marked_sets() {
  for (int32_t code : {GSP_CMD_CANCELLED_SPOTS, GSP_CMD_FAINT_SPOTS, GSP_CMD_MARK_LOW_QUAN, GSP_CMD_MARK_LOW_QUAL,
                       GSP_CMD_SATURATED_SPOTS})
    skel_add_command_handler({code, &cmd_mark_set, 0});
  skel_add_command_handler({GSP_CMD_COMBINED_SPOTS, &cmd_show_combined_spots, 0});
}
