/*
 * Builds the text that describes one gel spot and shows it in a dialog placed at that spot. The
 * command handler finds the spot under the cursor, moves the pointer onto it, then picks the
 * single-gel text or, inside a match set, the experiment text that adds a line per member gel.
 * Both texts share one formatter for the measured values. The remaining functions read the same
 * per-spot set word to name its sets, count spots in a box, or tell the user which marks a spot
 * carries.
 */
#include "detection/spot_details.h"

#include <cstdarg>
#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/spot_dialogs.h"
#include "detection/spot_match_view.h"
#include "foundation/coordinate_systems.h"
#include "shell/context_check.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/interactive_drawing.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"

namespace {

constexpr int kDetSetCount = kGspSetCount;
constexpr int kDetBoxColour = 205;  // fixed_red
// Negative, so it fails det_spot_ok; a missing match and a bad index are then handled by the same
// test.
constexpr int kDetNoSpot = -1;
constexpr const char* kDetTitle = "Spot Details.";
constexpr const char* kDetMarked = "This spot is marked:";

void det_appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length the full text would need, not what it stored. A 600-character
// result therefore appends the 511 characters that fit, and an error or empty result appends
// nothing.
void det_appendf(std::string& text, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) text.append(line, std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1);
}

// Guards the per-spot arrays: valid indices run from 0 to totspots - 1, and a null gel has none.
bool det_spot_ok(const GelSpots* gs, int spot) { return gs && spot >= 0 && spot < gs->totspots; }

const char* det_units(const GelSpots* gs) { return gs && gs->gel ? gs->gel->quan_units_text : ""; }

// Falls back to centring on the window when the spot index is invalid, so callers can pass an
// unchecked spot.
PlacementDesc det_at_spot(Gvrwin* window, const GelSpots* gs, int spot) {
  PlacementDesc p{};
  p.mClear();
  if (window && det_spot_ok(gs, spot)) place_at_image_point(&p, window, gs->xcrd[spot], gs->ycrd[spot]);
  else place_centre_on(&p, window);
  return p;
}

}  // namespace

bool gsp_is_protected(uint32_t set_word) { return (set_word & (GSP_COMBINED | kGspProtectedMask)) != 0; }

// Returns the name of the lowest set bit only: a mask of 0x6 gives the name of bit 1 and ignores
// bit 2. A mask with no known bit gives an empty string.
std::string gsp_set_mask_name(uint32_t mask) {
  for (int k = 0; k < kDetSetCount; ++k)
    if (mask & (1u << k)) return gsp_set_bit_name(k);
  return "";
}

// Separators go only between the names added here, so the caller must supply any separator after
// text already in the string.
void gsp_append_set_names(std::string& text, const GelSpots* gs, int spot, uint32_t mask) {
  if (!det_spot_ok(gs, spot)) return;
  const uint32_t word = gs->set[spot] & mask;
  bool first = true;
  for (int k = 0; k < kDetSetCount; ++k) {
    if (!(word & (1u << k))) continue;
    if (!first) text += ", ";
    text += gs->mGetSetInfo(k, nullptr, nullptr);
    first = false;
  }
}

// Counts spots inside the box, edges included, that have at least one of the given bits; passing
// zero bits counts nothing.
int gsp_count_in_real_box(GelSpots* gs, const Crdbox& box, uint32_t bits) {
  if (!gs || gs->totspots <= 0 || !gs->xindex) return 0;
  int n = 0;
  // From the box's left edge in x order up to the first spot past its right
  // edge, so that spots sharing an x with the edge are all seen.
  for (int p = gsp_xindex_lookup(gs, box.first.x); p < gs->totspots; ++p) {
    const int j = gs->xindex[p];
    // Ending the scan here relies on xindex listing spots in ascending x. It must be rebuilt if
    // xcrd changes, or spots would be missed.
    if (gs->xcrd[j] > box.last.x) break;
    if (!(gs->set[j] & bits)) continue;
    if (gs->xcrd[j] >= box.first.x && gs->xcrd[j] <= box.last.x && gs->ycrd[j] >= box.first.y &&
        gs->ycrd[j] <= box.last.y)
      ++n;
  }
  return n;
}

void gsp_format_spot_details(std::string& t, const GelSpots* gs, int i, bool verbose) {
  if (!det_spot_ok(gs, i)) return;
  const char* units = det_units(gs);
  const uint32_t word = gs->set[i];
  det_appendf(t, "Mr   %8.2f    pI   %8.2f\n", double(gs->Mr[i]), double(gs->pI[i]));
  det_appendf(t, "xcrd %8.1f    ycrd %8.1f\n", double(gs->xcrd[i]), double(gs->ycrd[i]));
  det_appendf(t, "xsig %8.3f    ysig %8.3f\n", double(gs->xsig[i]), double(gs->ysig[i]));
  det_appendf(t, "peak  %8.3f %s/iu2   %s\n", double(gs->hgt[i]), units,
              (word & GSP_SATURATED) ? "(Saturated)" : "");
  det_appendf(t, "quan %8.1f %s   added dpm %8.1f\n\n", double(gs->bstdpm[i]), units, double(gs->added_dpm[i]));
  det_appendf(t, "comb_link %3d match_link %3d match_code %c\n", int(gs->comb_link[i]), int(gs->match_link[i]),
              char(gs->match_code[i]));
  det_appendf(t, "sets: (%x)\n", word);
  for (int k = 0; k < kDetSetCount; ++k) {
    uint32_t mask = 0;
    float constant = 0;
    const char* name = gs->mGetSetInfo(k, &mask, &constant);
    // A set may span several bits and is listed only when all of them are present: with mask 0x6,
    // a word of 0x2 is skipped. The zero test matters because an empty mask would otherwise match
    // every spot.
    if ((word & mask) != mask || !mask) continue;
    if (constant == 0) det_appendf(t, "    %s\n", name);
    else det_appendf(t, "    %s %.2f\n", name, double(constant));
  }
  if (verbose) {
    det_appendf(t, "lappct %3d    xlocval %3d    ylocval %3d\n", int(gs->lappct[i]), int(gs->xlocval[i]),
                int(gs->ylocval[i]));
    det_appendf(t, "fitval %3d    quality %3d\n", int(gs->fitval[i]), int(gs->qual[i]));
  } else {
    det_appendf(t, "quality %3d\n", int(gs->qual[i]));
  }
}

std::string gsp_spot_details_text(const GelSpots* gs, int spot, bool verbose) {
  std::string t;
  if (!det_spot_ok(gs, spot)) return t;
  det_appendf(t, "%s ssp %d index %d\n\n", kDetTitle, int(gs->sspnum[spot]), spot);
  gsp_format_spot_details(t, gs, spot, verbose);
  return t;
}

void gsp_show_spot_details(int spot, const GelSpots* gs, const std::string& text, Gvrwin* window) {
  PlacementDesc p = det_at_spot(window, gs, spot);
  gsp_dialogs().mAlert(ALERT_INFO, "Spot Details", text.c_str(), &p);
}

// Index i belongs to g, which may be the master or a member gel. For a member, the header borrows
// the ssp number of the matching master spot; only the master goes on to list matches across the
// members.
std::string gsp_experiment_spot_details_text(const CommandContext* c, const GelSpots* g, int i, bool verbose) {
  std::string t;
  if (!c || !det_spot_ok(g, i)) return t;
  GspMatchView& view = gsp_match_view();
  const GelSpots* m = c->master_spots;
  if (g == m) {
    det_appendf(t, "%s ssp %d%s index %d\n", kDetTitle, int(g->sspnum[i]),
                (g->set[i] & GSP_REFERENCE_SSP) ? "R" : "", i);
  } else {
    // The reverse lookup turns a member index into a master index. If there is no match, or the
    // master spot is not GSP_VALID, the header shows empty brackets instead of a number.
    const int j = (m && c->master_matches) ? view.mGetReverseMatch(c->master_matches, i) : kDetNoSpot;
    if (det_spot_ok(m, j) && (m->set[j] & GSP_VALID))
      det_appendf(t, "%s ssp %dR index %d\n", kDetTitle, int(m->sspnum[j]), i);
    else
      det_appendf(t, "%s ssp () index %d\n", kDetTitle, i);
  }
  gsp_format_spot_details(t, g, i, verbose);
  if (g != m) return t;
  const int members = view.mMemberCount(c->mset);
  const bool first_level = view.mTreeLevel(c->mset) <= 1;
  // Members are numbered from 1, not 0.
  for (int n = 1; n <= members; ++n) {
    const GelSpots* gn = view.mMemberSpots(c->mset, n);
    SpotMatchList* list = view.mMemberMatchList(c->mset, n);
    // A member whose gel spots are not loaded has no name to show.
    const char* name = gn ? gn->name : "";
    const int mt = list ? view.mGetMatch(list, i) : kDetNoSpot;
    if (!list || mt < 0) {
      det_appendf(t, "not matched to gel %s\n", name);
      continue;
    }
    // Looks the match up in the opposite direction, so a mutual match shows the master index i
    // again.
    const int rmt = view.mGetReverseMatch(list, mt);
    const char cod = view.mGetMatchSymbol(list, i);
    if (first_level) {
      // The match list can name a spot while the member's gel spots are absent, so the index is
      // checked before reading; otherwise the quantity prints as 0.0.
      const bool known = det_spot_ok(gn, mt);
      det_appendf(t, "match to gel %s - mt %d rmt %d cod %c %.1f %s %s\n", name, mt, rmt, cod,
                  known ? double(gn->bstdpm[mt]) : 0.0, det_units(gn),
                  known && (gn->set[mt] & GSP_SATURATED) ? "Saturated" : "");
    } else {
      det_appendf(t, "match to gel %s - mt %d rmt %d cod %c\n", name, mt, rmt, cod);
    }
  }
  return t;
}

void gsp_experiment_spot_details(CommandContext* c, int spot) {
  if (!c) return;
  const std::string text =
      gsp_experiment_spot_details_text(c, c->gel_spots, spot, app_flags_test(GSP_VERBOSE_FLAG));
  gsp_show_spot_details(spot, c->gel_spots, text, c->win);
}

// Returns -1 when there is no usable context or no spot at the cursor, and 0 once the details have
// been shown.
int cmd_spot_details(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  const int spot = gsp_spot_at_cursor(record, ~0u, true);
  if (spot < 0) return -1;
  GelSpots* gs = c->gel_spots;
  if (c->win && c->win->gc) vgi_warp_cursor(c->win->gc, gs->xcrd[spot], gs->ycrd[spot]);
  if (c->in_mset) {
    gsp_experiment_spot_details(c, spot);
    return 0;
  }
  gsp_show_spot_details(spot, gs, gsp_spot_details_text(gs, spot, app_flags_test(GSP_VERBOSE_FLAG)), c->win);
  return 0;
}

int gsp_notify_combined_mark(const GelSpots* gs, int spot) {
  if (!det_spot_ok(gs, spot) || !(gs->set[spot] & GSP_COMBINED)) return 0;
  gsp_dialogs().mAlert(ALERT_ALERT, "This spot is marked:\n  combined", nullptr, nullptr);
  return 1;
}

// GSP_ADDED only extends the message; a spot that is added but not flagged returns 0 without a
// dialog.
int gsp_notify_flag_mark(const GelSpots* gs, int spot) {
  if (!det_spot_ok(gs, spot) || !(gs->set[spot] & GSP_MANUALLY_FLAGGED)) return 0;
  std::string message = std::string(kDetMarked) + "\n  flag";
  if (gs->set[spot] & GSP_ADDED) message += "\n  added";
  gsp_dialogs().mAlert(ALERT_ALERT, message.c_str(), nullptr, nullptr);
  return 1;
}

// Lists the marks in table order, one per line, so Mr plus annotated gives the heading, then Mr,
// then annotated. A bit added to GSP_MASK_PROTECTED_MARKS needs a row here too, or the message
// will not name it.
std::string gsp_protected_mark_text(uint32_t word) {
  static constexpr struct {
    uint32_t mask;
    const char* text;
  } kMarks[] = {{GSP_MR_MARKER, "  Mr"},         {GSP_PI_MARKER, "  pI"},
                {GSP_ANNOTATED, "  annotated"},  {GSP_USER_SET, "  AnalySet"},
                {GSP_REFERENCE_SSP, "  ref SSP"}, {GSP_REFERENCE_DSN, "  ref DSN"}};
  std::string message = kDetMarked;
  for (const auto& m : kMarks)
    if (word & m.mask) message += std::string("\n") + m.text;
  return message;
}

int gsp_notify_protected_mark(const GelSpots* gs, int spot, Gvrwin* window) {
  if (!det_spot_ok(gs, spot)) return 0;
  const uint32_t word = gs->set[spot];
  if (!(word & GSP_MASK_PROTECTED_MARKS)) return 0;
  // With no window the function is a silent query: it still returns 1 for a protected spot but
  // shows no dialog.
  if (!window) return 1;
  PlacementDesc p = det_at_spot(window, gs, spot);
  gsp_dialogs().mAlert(ALERT_ALERT, gsp_protected_mark_text(word).c_str(), "It may not be changed.", &p);
  return 1;
}

// Draws the box before asking, so the user sees which area the question is about, and restores the
// drawing colour before the dialog opens.
bool gsp_confirm_in_box(Gvrwin* window, vgc* g, const Crdbox& box, const char* what,
                        const PlacementDesc* placement) {
  if (g) {
    const vgc_color before = vgi_set_color(g, kDetBoxColour);
    vgi_world_rect(g, box.first.x, box.first.y, box.last.x, box.last.y);
    vgi_restore_color(g, before);
  }
  char question[256];
  std::snprintf(question, sizeof question, "Confirm %s in box?", what ? what : "");
  const bool yes = gsp_dialogs().mAskYesNo(question, nullptr, placement);
  if (window && g) {
    Imgbox pixels;
    crd_real_to_box(box, &pixels, g->view.window);
    // Exposes the box area after the answer, whether yes or no, so that the temporary outline is
    // repainted away. The box is converted first because the expose takes pixel coordinates.
    skel_expose(window, g, &pixels);
  }
  return yes;
}

void gsp_install_spot_details() { skel_add_command_handler({GSP_CMD_SPOT_DETAILS, &cmd_spot_details, 0}); }
