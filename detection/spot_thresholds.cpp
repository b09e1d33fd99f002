/*
 * Sorts out a gel's weak spots by a quantity or quality cutoff, and cancels or restores them. A
 * define command asks for the cutoff, stores it in setcons, flags the spots below it in their set
 * words and queues the command that marks them. Cancel and restore then work on the flagged spots,
 * in a rubber-band box or on the entire gel. The find commands leave the spots as they are and
 * report which cutoff would keep a wanted number. The handlers do the prompts, audit lines and
 * messages around the gsp_ functions, which do the work on GelSpots.
 */
#include "detection/spot_thresholds.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/marked_sets.h"
#include "detection/spot_details.h"
#include "detection/spot_match_view.h"
#include "foundation/text_utils.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kThrPromptLength = 4;
constexpr int kThrQuantityEntryLength = 12;
constexpr int kThrQualityEntryLength = 10;
constexpr const char* kThrTooMany = "Number specified exceeds the number in the GEL";
constexpr const char* kThrNoGelUnits = "NoGel";

// Null without gel spots or without a gel, which leaves the choice of a substitute text to the
// caller.
const char* thr_units(const GelSpots* gs) { return gs && gs->gel ? gs->gel->quan_units_text : nullptr; }

// A null box stands for the entire gel. Edges count as inside, and the corners must be in
// ascending order: a box with first beyond last contains no spot.
bool thr_in_box(const GelSpots* gs, int i, const Crdbox* box) {
  if (!box) return true;
  return gs->xcrd[i] >= box->first.x && gs->xcrd[i] <= box->last.x && gs->ycrd[i] >= box->first.y &&
         gs->ycrd[i] <= box->last.y;
}

// Puts the corners in ascending order, as thr_in_box needs them; a box from (5, 2) to (1, 8)
// becomes (1, 2) to (5, 8).
Crdbox thr_normalised(Crdbox b) {
  if (b.first.x > b.last.x) std::swap(b.first.x, b.last.x);
  if (b.first.y > b.last.y) std::swap(b.first.y, b.last.y);
  return b;
}

// The visible real area of the window (empty without one).
Crdbox thr_visible(Gvrwin* w) {
  // First lies beyond last here on purpose: no x is both at least 1 and at most 0, so thr_in_box
  // refuses every spot.
  if (!w || !w->gc) return Crdbox{{1, 1}, {0, 0}};
  return thr_normalised(w->gc->world_box);
}

// Parses a whole integer (blanks around it allowed).
bool thr_parse_int(const std::string& text, long* out) {
  const char* s = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  // When no digits were read, end stays at the start; this catches empty and blank text.
  if (end == s || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything but blanks after the number refuses the entry: "12 " passes, "12a" does not.
  if (*end) return false;
  *out = v;
  return true;
}

// Works as thr_parse_int does, for a decimal number. strtod also reads "inf" and "nan", so the
// finite test is needed to keep them out of the cutoffs, where comparisons with them would flag
// every spot or none.
bool thr_parse_number(const std::string& text, double* out) {
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  if (end == s || errno == ERANGE || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

// The attribute has the compiler check the arguments against the format. Text beyond 511
// characters is cut off, as the buffer is fixed.
std::string thr_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string thr_format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The entry of the define commands: true with the number, false after a
// closed alert or a refused entry (shown).
bool thr_ask_cutoff(const char* title, const char* label, int length, float current, const PlacementDesc* p,
                    double* value, bool* refused) {
  *refused = false;
  std::string answer;
  if (!gsp_dialogs().mEntryAlert(title, label, thr_format("%.1f", double(current)).c_str(), length, p, &answer))
    return false;
  // A blank entry gets its own alert and leaves refused false; text that is no number sets it.
  if (str_blank(answer.c_str())) {
    gsp_dialogs().mAlert(ALERT_ERROR, "Invalid input", nullptr, p);
    return false;
  }
  if (!thr_parse_number(answer, value)) {
    gsp_dialogs().mAlert(ALERT_ERROR, "Invalid input", "You must enter a number.", p);
    *refused = true;
    return false;
  }
  return true;
}

// Does nothing for gel spots without a workset item, so the commands need not test for one.
void thr_audit(GelSpots* gs, const std::string& text) {
  if (gs && gs->item) gs->item->mAuditText(text.c_str());
}

// Zero takes the plural too: "0 spots".
const char* thr_plural(int n) { return n == 1 ? "" : "s"; }

// The set a cancel or restore command works on. The function table gives
// every command the argument 0, so the menu commands take their set from
// their code; callers that run them with a set of their own (the unmatched
// finders, set 21) pass it in the argument.
int thr_set_index(const CommandRecord* record) {
  // The set number is the low byte of the argument; the higher bits are ignored. A nonzero byte
  // takes precedence over the command code.
  const int k = int(uint32_t(record->argument) & 0xff);
  if (k) return k;
  switch (record->code) {
    case GSP_CMD_CANCEL_LOW_QUAN:
    case GSP_CMD_RESTORE_LOW_QUAN: return GSP_SET_LOW_QUANTITY;
    case GSP_CMD_CANCEL_LOW_QUAL:
    case GSP_CMD_RESTORE_LOW_QUAL: return GSP_SET_LOW_QUALITY;
    default: return k;
  }
}

}  // namespace

// Saturated spots are left out of the quantity sums and of both low sets, even when they are
// valid.
bool gsp_is_counted(uint32_t word) { return (word & GSP_VALID) && !(word & GSP_SATURATED); }

// Finds the quantity of the last spot needed to reach the wanted number, taking the largest first.
// With counted quantities 50, 30 and 20 and 2 wanted, it stops at 30 and reports a threshold of
// 30.0, 2 spots and 80 % of the total. That spot itself is kept, because the define step flags
// quantities strictly below the cutoff.
std::string gsp_quantity_threshold_text(const GelSpots* gs, int wanted) {
  if (!gs || gs->totspots <= 0) return "";
  std::vector<int16_t> list(std::size_t(gs->totspots));
  const int n = gsp_list_by_quantity(list.data(), gs, ~0u);
  double total = 0, sum = 0;
  for (int i = 0; i < gs->totspots; ++i)
    if (gsp_is_counted(gs->set[i])) total += gs->bstdpm[i];
  float t = 0;
  int c = 0;
  // Walking backwards gives the largest quantities first, which relies on the list being in
  // ascending order.
  for (int p = n - 1; p >= 0; --p) {
    const int j = list[std::size_t(p)];
    if (!gsp_is_counted(gs->set[j])) continue;
    sum += gs->bstdpm[j];
    t = gs->bstdpm[j];
    // If the counted spots run out before this, the text gives the number really found and the
    // smallest counted quantity.
    if (++c >= wanted) break;
  }
  // Without counted spots there is no total to take a share of.
  const int percent = total > 0 ? int(sum * 100 / total) : 0;
  return thr_format("Quantity threshold = %.1f to retain %d spots or %d %% of total.", double(t), c, percent);
}

// Reports how many spots the cutoffs around the wanted number would keep. Protected spots are
// included at every cutoff, because gsp_cancel_set_spots passes them over. Unlike the quantity
// search, it takes valid spots that are saturated as well.
std::string gsp_quality_threshold_text(const GelSpots* gs, int wanted) {
  if (!gs || gs->totspots <= 0) return "";
  std::vector<int16_t> list(std::size_t(gs->totspots));
  const int n = gsp_list_by_quality(list.data(), gs, ~0u);
  auto valid = [&](int j) { return (gs->set[j] & GSP_VALID) != 0; };
  auto guarded = [&](int j) { return gsp_is_protected(gs->set[j]); };
  // Counted in a pass of its own beforehand, since the search below needs the full number from its
  // first step.
  int protected_count = 0;
  for (int p = 0; p < n; ++p)
    if (valid(list[std::size_t(p)]) && guarded(list[std::size_t(p)])) ++protected_count;
  int q = 0, v = 0, pv = 0;
  // Goes from the best quality down until enough spots would be kept. If the list ends first, q
  // stays 0.
  for (int p = n - 1; p >= 0; --p) {
    const int j = list[std::size_t(p)];
    if (valid(j)) {
      ++v;
      if (guarded(j)) ++pv;
    }
    // v - pv is the number of unprotected spots seen so far, and protected_count adds the
    // protected ones wherever they stand in the list. With 3 protected spots and 5 wanted, the
    // search ends at the second unprotected spot.
    if (v + (protected_count - pv) >= wanted) {
      q = gs->qual[j];
      break;
    }
  }
  // Unprotected spots at or above q + 1, q and q - 1. Many spots can share one quality, so the
  // neighbouring cutoffs show how far the number jumps. For unprotected qualities 90, 80, 80 and
  // 70 with 2 wanted, q is 80 and the counts are 1, 3 and 3.
  int a = 0, b = 0, d = 0;
  for (int p = n - 1; p >= 0; --p) {
    const int j = list[std::size_t(p)];
    if (!valid(j) || guarded(j)) continue;
    const int quality = gs->qual[j];
    // The list descends from here on, so no later spot can reach q - 1.
    if (quality < q - 1) break;
    if (quality >= q + 1) ++a;
    if (quality >= q) ++b;
    ++d;
  }
  const int pc = protected_count;
  // At q = 0 a third cutoff would be -1, so just 1 and 0 are shown.
  if (q != 0)
    return thr_format("Qual: %d -> %d Spots; Qual: %d -> %d Spots; Qual: %d -> %d Spots", q + 1, pc + a, q, pc + b,
                      q - 1, pc + d);
  return thr_format("Qual: %d -> %d Spots; Qual: %d -> %d Spots", 1, pc + a, 0, pc + b);
}

// Rebuilds the low quantity set from scratch for a new cutoff and sums up what is in it. The
// visible box affects the restored count alone; the flags and the other totals cover the entire
// gel.
GspLowSetResult gsp_define_low_quantity(GelSpots* gs, float cutoff, const Crdbox& visible) {
  GspLowSetResult r;
  if (!gs) return r;
  // Kept for the next prompt, which offers it as the current value, and for cmd_cancel_set, which
  // takes 0 as "not defined".
  gs->setcons[GSP_SET_LOW_QUANTITY] = cutoff;
  for (int i = 0; i < gs->totspots; ++i) {
    uint32_t& w = gs->set[i];
    // Spots cancelled while in the old set become valid again before the new cutoff is applied,
    // otherwise the counted test below would skip them. When the cutoff drops from 10 to 5, a
    // cancelled spot of quantity 7 comes back and stays out of the new set.
    if ((w & GSP_CANCELLED) && (w & GSP_LOW_QUANTITY)) {
      w = (w & ~GSP_CANCELLED) | GSP_VALID;
      // Spots outside the window are restored too, but they are not part of the number reported.
      if (thr_in_box(gs, i, &visible)) ++r.restored;
    }
    // Cleared ahead of the counted test, so that invalid and saturated spots do not keep a flag
    // from an earlier cutoff.
    w &= ~GSP_LOW_QUANTITY;
    if (!gsp_is_counted(w)) continue;
    ++r.valid_count;
    r.valid_sum += gs->bstdpm[i];
    // Strictly below: a spot exactly at the cutoff stays out of the set.
    if (gs->bstdpm[i] < cutoff) {
      ++r.low_count;
      r.low_sum += gs->bstdpm[i];
      w |= GSP_LOW_QUANTITY;
    }
  }
  return r;
}

// Takes the same steps as gsp_define_low_quantity with the quality as the measure. The sums are
// still quantities, and restored counts the spots of the entire gel, as there is no visible box
// here.
GspLowSetResult gsp_define_low_quality(GelSpots* gs, int cutoff) {
  GspLowSetResult r;
  if (!gs) return r;
  gs->setcons[GSP_SET_LOW_QUALITY] = float(cutoff);
  for (int i = 0; i < gs->totspots; ++i) {
    uint32_t& w = gs->set[i];
    // This has to come before the flag is cleared, since the old flag is what tells which
    // cancelled spots belonged to the set.
    if ((w & GSP_CANCELLED) && (w & GSP_LOW_QUALITY)) {
      w = (w & ~GSP_CANCELLED) | GSP_VALID;
      ++r.restored;
    }
    w &= ~GSP_LOW_QUALITY;
    if (!gsp_is_counted(w)) continue;
    ++r.valid_count;
    r.valid_sum += gs->bstdpm[i];
    if (gs->qual[i] < cutoff) {
      ++r.low_count;
      r.low_sum += gs->bstdpm[i];
      w |= GSP_LOW_QUALITY;
    }
  }
  return r;
}

// Formats the result for the low quantity display. Both percentages are cut to whole numbers, not
// rounded: a quantity of 5 out of 40 gives 12 %.
LowQuantityTexts gsp_low_quantity_texts(const GspLowSetResult& r, float cutoff, const char* units) {
  const char* u = units ? units : kThrNoGelUnits;
  LowQuantityTexts t;
  t.threshold = thr_format("%.1f %s", double(cutoff), u);
  t.count_in_set = thr_format("%d spots", r.low_count);
  t.count_valid = thr_format("%d spots", r.valid_count);
  // Without valid spots both shares are 0.
  t.count_percent = thr_format("%d %%", r.valid_count > 0 ? r.low_count * 100 / r.valid_count : 0);
  t.quantity_in_set = thr_format("%.1f %s", r.low_sum, u);
  t.quantity_valid = thr_format("%.1f %s", r.valid_sum, u);
  t.quantity_percent = thr_format("%d %%", r.valid_sum > 0 ? int(r.low_sum / r.valid_sum * 100) : 0);
  return t;
}

// Null units leave an empty text before "/PDU", where the quantity texts put a substitute word.
std::string gsp_low_quality_text(const GspLowSetResult& r, int cutoff, const char* units) {
  const char* u = units ? units : "";
  return thr_format("Below %d: %d, %.1f %s/PDU; valid: %d, %.1f %s/PDU", cutoff, r.low_count, r.low_sum, u,
                    r.valid_count, r.valid_sum, u);
}

// Returns the number of spots cancelled, 0 for null gel spots. Protected spots and spots that are
// not valid are passed over. The caller must report the change to the gel spots, as this function
// just edits the set words.
int gsp_cancel_set_spots(GelSpots* gs, uint32_t mask, const Crdbox* box) {
  int n = 0;
  for (int i = 0; gs && i < gs->totspots; ++i) {
    uint32_t& w = gs->set[i];
    if (!(w & mask) || !(w & GSP_VALID) || gsp_is_protected(w) || !thr_in_box(gs, i, box)) continue;
    // Valid is exchanged for cancelled while the set flag stays, because gsp_restore_set_spots
    // finds its spots by that flag.
    w = (w & ~GSP_VALID) | GSP_CANCELLED;
    ++n;
  }
  return n;
}

// The reverse of gsp_cancel_set_spots. The set word does not record which set a spot was cancelled
// through, so a cancelled spot that is in two sets comes back through either of them.
int gsp_restore_set_spots(GelSpots* gs, uint32_t mask, const Crdbox* box) {
  int n = 0;
  for (int i = 0; gs && i < gs->totspots; ++i) {
    uint32_t& w = gs->set[i];
    if (!(w & mask) || !(w & GSP_CANCELLED) || !thr_in_box(gs, i, box)) continue;
    w = (w & ~GSP_CANCELLED) | GSP_VALID;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Commands

namespace {

// The number the find commands ask for; false when the prompt was closed
// or refused (shown).
bool thr_ask_wanted(const CommandContext* c, const char* label, bool quality, int* wanted) {
  // Needs c->gel_spots to be set, which thr_find checks before it calls.
  std::string answer;
  if (!gsp_dialogs().mPromptText(label, "", kThrPromptLength, c->placement, &answer)) return false;
  long n = 0;
  if (!thr_parse_int(answer, &n)) {
    if (quality) gsp_dialogs().mAlert(ALERT_ERROR, "Please enter a number.", nullptr, c->placement);
    else gsp_dialogs().mMessage("You must enter a number.");
    return false;
  }
  // The limit is the number of all spots, including cancelled and saturated ones, so an accepted
  // number can still exceed what the search finds. It is tested while n is still a long, before
  // the conversion to int.
  if (n > c->gel_spots->totspots) {
    gsp_dialogs().mAlert(ALERT_ERROR, kThrTooMany, nullptr, c->placement);
    return false;
  }
  *wanted = int(n);
  return true;
}

// True as soon as one spot has a nonzero set word; with none, the searches would have no valid
// spot to walk through.
bool thr_has_list(const GelSpots* gs) {
  for (int i = 0; i < gs->totspots; ++i)
    if (gs->set[i]) return true;
  return false;
}

}  // namespace

namespace {

// The two find commands: the wanted number, the sorted list's check, the
// answer on the message line.
int thr_find(CommandRecord* record, uint32_t context_mask, const char* label, bool quality, const char* no_index,
             std::string (*answer)(const GelSpots*, int)) {
  // The context mask is the caller's, as the two searches need different things loaded. Each
  // failure from here on returns -1 and leaves the gel unchanged.
  CommandContext* c = fun_check_context(record, context_mask);
  if (!c || !c->gel_spots) return -1;
  int wanted = 0;
  if (!thr_ask_wanted(c, label, quality, &wanted)) return -1;
  if (!thr_has_list(c->gel_spots)) {
    gsp_dialogs().mAlert(ALERT_ERROR, no_index, nullptr, c->placement);
    return -1;
  }
  gsp_dialogs().mMessage(answer(c->gel_spots, wanted).c_str());
  return 0;
}

}  // namespace

int cmd_find_quantity_threshold(CommandRecord* record) {
  return thr_find(record, CTX_GAUSSIAN_LOADED,
                  "FIND QUAN. THRESHOLD\n\nThis function will determine the quantity threshold\nrequired to "
                  "retain a specified number of spots\n\nEnter the number of spots desired:",
                  false, "Unable to make quantity index.", &gsp_quantity_threshold_text);
}

int cmd_find_quality_threshold(CommandRecord* record) {
  return thr_find(record, CTX_FILTERED_AND_GAUSSIAN,
                  "Find Quality Threshold\n\nThis function will determine the QUALITY threshold\nrequired to "
                  "retain a specified number of spots\n\nEnter the number of spots desired:",
                  true, "Unable to make quality index.", &gsp_quality_threshold_text);
}

// Asks for the cutoff, rebuilds the set and reports it. A closed prompt or a bad entry ends the
// command before anything is changed.
int cmd_define_low_quantity(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  double value = 0;
  bool refused = false;
  if (!thr_ask_cutoff("Define Low Quantity", "Enter quantity threshold desired:", kThrQuantityEntryLength,
                      gs->setcons[GSP_SET_LOW_QUANTITY], c->placement, &value, &refused))
    return -1;
  const float cutoff = float(value);
  // The set is rebuilt before the messages and the audit line, which take their numbers from the
  // result.
  const GspLowSetResult r = gsp_define_low_quantity(gs, cutoff, thr_visible(c->win));
  if (r.restored)
    gsp_dialogs().mMessage(
        thr_format("%d lo-quantity spot%s were restored.", r.restored, thr_plural(r.restored)).c_str());
  gs->mSetChanged(true, kGspRedraw);
  thr_audit(gs, thr_format("Quantity threshold: %g", double(cutoff)));
  gsp_dialogs().mShowLowQuantity(gsp_low_quantity_texts(r, cutoff, thr_units(gs)), c->placement);
  // Marking runs as a separate queued command, after the new flags are in place.
  fun_queue_cmd(GSP_CMD_MARK_LOW_QUAN, c->win, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  return 0;
}

int cmd_define_low_quality(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  double value = 0;
  bool refused = false;
  if (!thr_ask_cutoff("Define Low Quality", "Enter quality threshold desired:", kThrQualityEntryLength,
                      gs->setcons[GSP_SET_LOW_QUALITY], c->placement, &value, &refused))
    return -1;
  // The fraction is dropped, so 4.7 becomes 4. An entry between 0 and 1 becomes 0, which
  // cmd_cancel_set treats as a set not yet defined.
  const int cutoff = int(value);
  const GspLowSetResult r = gsp_define_low_quality(gs, cutoff);
  if (r.restored)
    gsp_dialogs().mAlert(ALERT_MESSAGE,
                         thr_format("%d lo-qual spot%s were restored.", r.restored, thr_plural(r.restored)).c_str(),
                         nullptr, c->placement);
  gs->mSetChanged(true, kGspRedraw);
  thr_audit(gs, thr_format("Quality threshold: %d", cutoff));
  const char* units = thr_units(gs);
  // Without a gel the units come from the experiment, through the registered match view.
  if (!units) units = gsp_match_view().mQuantityUnits(c->mset);
  gsp_dialogs().mMessage(gsp_low_quality_text(r, cutoff, units).c_str());
  fun_queue_cmd(GSP_CMD_MARK_LOW_QUAL, c->win, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  return 0;
}

// Cancels the spots of one set after a confirmation, either in a box or on the entire gel. Both
// menu commands and callers with a set of their own come through here; thr_set_index tells which
// set is meant.
int cmd_cancel_set(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  const int k = thr_set_index(record);
  uint32_t mask = 0;
  const std::string name = gs->mGetSetInfo(k, &mask, nullptr);
  // A stored constant of 0 means that no cutoff has been given, so there is no set to cancel. Just
  // the two low sets have this condition; other sets go straight on.
  if (k == GSP_SET_LOW_QUANTITY && gs->setcons[GSP_SET_LOW_QUANTITY] == 0) {
    gsp_dialogs().mAlert(ALERT_ERROR, "Define the low quantity set first.", nullptr, c->placement);
    return -1;
  }
  if (k == GSP_SET_LOW_QUALITY && gs->setcons[GSP_SET_LOW_QUALITY] == 0) {
    gsp_dialogs().mAlert(ALERT_ERROR, "Define the low quality set first.", nullptr, c->placement);
    return -1;
  }
  // Declared at this level because within points to it until the spots have been cancelled.
  Crdbox box{};
  const GspRubberBand band = gsp_dialogs().mRubberBand(c->win, record->real, &box);
  const Crdbox* within = nullptr;
  // A click without a box means the entire gel: within stays null, which thr_in_box accepts for
  // every spot.
  if (band == GSP_BAND_CLICK) {
    if (!gsp_dialogs().mAskYesNo("Confirm cancel on entire gel?", nullptr, c->placement)) return -1;
  } else if (band == GSP_BAND_BOX) {
    // The corners are put in order first, as thr_in_box would find nothing in a box dragged the
    // other way.
    box = thr_normalised(box);
    const std::string what = thr_format("cancel %s spots\n", name.c_str());
    if (!gsp_confirm_in_box(c->win, c->win ? c->win->gc : nullptr, box, what.c_str(), c->placement)) return -1;
    within = &box;
  } else {
    // Any other outcome of the rubber band ends the command with the spots untouched.
    return -1;
  }
  const int n = gsp_cancel_set_spots(gs, mask, within);
  gs->mSetChanged(true, kGspRedraw);
  thr_audit(gs, thr_format("Cancelled %d spot%s", n, thr_plural(n)));
  gsp_dialogs().mMessage(thr_format("Number of %s cancelled = %d", name.c_str(), n).c_str());
  return 0;
}

// Follows the same path as cmd_cancel_set, but asks for no confirmation and does not require a
// cutoff: it just brings back cancelled spots that carry the set's flag.
int cmd_restore_set(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  uint32_t mask = 0;
  const std::string name = gs->mGetSetInfo(thr_set_index(record), &mask, nullptr);
  gsp_dialogs().mMessage(thr_format("Restore %s set: inside rubber-band box or entire GEL", name.c_str()).c_str());
  Crdbox box{};
  const GspRubberBand band = gsp_dialogs().mRubberBand(c->win, record->real, &box);
  const Crdbox* within = nullptr;
  if (band == GSP_BAND_CLICK) {
    gsp_dialogs().mMessage("Restoring on entire GEL...please wait");
  } else if (band == GSP_BAND_BOX) {
    gsp_dialogs().mMessage("Restoring inside box...please wait");
    box = thr_normalised(box);
    within = &box;
  } else {
    gsp_dialogs().mErrorMessage("No spots restored.");
    return -1;
  }
  const int n = gsp_restore_set_spots(gs, mask, within);
  gs->mSetChanged(true, kGspRedraw);
  thr_audit(gs, thr_format("Restored %d spot%s", n, thr_plural(n)));
  gsp_dialogs().mMessage(thr_format("Number of %s restored = %d", name.c_str(), n).c_str());
  return 0;
}

// Graphs the spots of a set that lie in the window. It reports two numbers: Tot for the set on the
// entire gel and Win for the part in view.
int cmd_graph_set(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_IMAGE | CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  GspMatchView& view = gsp_match_view();
  SpotMatchList* list = nullptr;
  // The graph is made from master spot numbers, so a member needs its match list to translate
  // them. With member 0 or less there is no list and the gel's own numbers are used.
  if (c->member > 0) {
    list = view.mMemberMatchList(c->mset, c->member);
    if (!list) {
      gsp_dialogs().mAlert(ALERT_ERROR, "This Member is not matched to the Master.", nullptr, c->placement);
      return -1;
    }
  }
  uint32_t mask = 0;
  float constant = 0;
  const std::string name = gs->mGetSetInfo(thr_set_index(record), &mask, &constant);
  int tot = 0;
  std::vector<int> master_spots;
  // Spots are taken in the order of xindex, which is therefore their order in the graph. Without
  // that index the loop does not run, and the alert about nothing to graph follows.
  for (int p = 0; gs->xindex && p < gs->totspots; ++p) {
    const int j = gs->xindex[p];
    if (!(gs->set[j] & mask)) continue;
    // Counted before the window test, so that Tot includes spots out of view.
    ++tot;
    if (!gsp_is_spot_in_view(gs, j, c->win)) continue;
    master_spots.push_back(list ? view.mGetReverseMatch(list, j) : j);
  }
  const int win = int(master_spots.size());
  if (win > 0) {
    view.mGraphMasterSpots(c->mset, c->win, master_spots);
  } else {
    gsp_dialogs().mAlert(ALERT_MESSAGE, "No spots from that set are in the window.", "Nothing to graph.",
                         c->placement);
  }
  // The constant is shown for sets that have a positive one, such as a low set with its cutoff.
  if (constant > 0)
    gsp_dialogs().mMessage(thr_format("Set graphed: %s, constant: %.2f, Tot=%d, Win=%d", name.c_str(),
                                      double(constant), tot, win)
                               .c_str());
  else
    gsp_dialogs().mMessage(thr_format("Set graphed: %s, Tot=%d, Win=%d", name.c_str(), tot, win).c_str());
  return 0;
}

// Ties the command codes to their handlers. The quantity and quality versions of cancel share one
// handler, as do those of restore; thr_set_index tells them apart by the code in the record.
void gsp_install_thresholds() {
  skel_add_command_handler({GSP_CMD_DEFINE_LOW_QUAN, &cmd_define_low_quantity, 0});
  skel_add_command_handler({GSP_CMD_DEFINE_LOW_QUAL, &cmd_define_low_quality, 0});
  skel_add_command_handler({GSP_CMD_FIND_QUAN_THRESHOLD, &cmd_find_quantity_threshold, 0});
  skel_add_command_handler({GSP_CMD_FIND_QUAL_THRESHOLD, &cmd_find_quality_threshold, 0});
  for (int32_t code : {GSP_CMD_CANCEL_LOW_QUAN, GSP_CMD_CANCEL_LOW_QUAL})
    skel_add_command_handler({code, &cmd_cancel_set, 0});
  for (int32_t code : {GSP_CMD_RESTORE_LOW_QUAN, GSP_CMD_RESTORE_LOW_QUAL})
    skel_add_command_handler({code, &cmd_restore_set, 0});
}
