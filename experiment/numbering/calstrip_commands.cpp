// The commands of the calstrip windows: one window per strip of the gel,
// boxing, removing and switching segments at the cursor, the figures of
// the segments, and the curve plotted and printed; and the start-up entry.
#include "experiment/numbering/calstrip_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "experiment/numbering/calstrip.h"
#include "experiment/numbering/gel_record_editor.h"
#include "foundation/debug_log.h"
#include "reports/printers.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/images/image_view.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/calibration_services.h"

namespace {

// The windows of the strips prepare their views when they show them.
constexpr int kCalShowPrepareView = 1;
constexpr int kCalClaimHold = 2;
// The figures and the curve only show; the segment tools click in image
// windows.
constexpr uint32_t kCalShowFlags = CFR_EVERYBODY | CFR_GUEST_OK;
constexpr uint32_t kCalEditFlags = CFR_EVERYBODY;
constexpr uint32_t kCalMouseFlags = uint32_t{CFR_EVERYBODY} | uint32_t{FUN_MOUSE_IMAGE1};
constexpr const char* kCalNoData = "The calstrip has no calibration data.";

// What a strip command works on.
struct CalTarget {
  // All four are borrowed pointers, to be used only after cal_target returned true; on false some
  // may already be set.
  CommandContext* c = nullptr;
  Wsitem* strip = nullptr;
  ScanImage* scan = nullptr;
  CalstripData* cal = nullptr;
};

// Resolves context, strip, scan and calibration data in that order. A failed context check returns
// false with no alert from here, while a strip without scan or data gets one. The window is not
// checked, so t->c->win may need its own test.
bool cal_target(CommandRecord* record, uint32_t extra, CalTarget* t) {
  t->c = fun_check_context(record, CTX_CALSTRIP | extra);
  if (!t->c || !t->c->item || !t->c->is_calstrip) return false;
  t->strip = t->c->item;
  t->scan = t->strip->mGetScanImage();
  t->cal = t->strip->mGetCalstripData();
  if (!t->scan || !t->cal) {
    calstrip_dialogs().mAlert(ALERT_ALERT, kCalNoData, t->strip->mDisplayName().c_str(), t->c->placement);
    return false;
  }
  return true;
}

void cal_mark_changed(const CalTarget& t) {
  t.cal->modified = 1;
  if (Wsitem* data = t.strip->mFindDescendant(WS_KIND_CALSTRIP_DATA, 0)) data->mMarkChanged(true);
}

bool cal_add_overlay(Gvrwin* w, handler_callback draw) {
  // False also when the handler is already there, so that true means this call added it; printing
  // relies on that to take away only its own overlays.
  if (!w || w->mFindDrawHandler(draw, nullptr)) return false;
  w->mAddDrawHandler(draw, nullptr, 0);
  return true;
}

void cal_show_segments(Gvrwin* w) {
  cal_add_overlay(w, &calstrip_segments_draw);
  skel_expose_all(w);
}

// After the segments moved: their order, numbers and (for a user record)
// the counts that go with their new places.
void cal_reorder(const CalTarget& t) {
  // The steps depend on each other: ordering moves segments between slots, a user record's counts
  // then follow the new places, and the count sort comes last because the curve reads the slots
  // through that order.
  calstrip_order_segments(t.cal);
  if (t.cal->calfmt == CAL_TYPE_USER) calstrip_load_record(t.cal, t.c->placement);
  calstrip_sort_by_counts(t.cal);
  cal_mark_changed(t);
}

// The first defined segment whose box holds the point; -1 when none.
int cal_segment_at(const CalstripData* cal, const Crdloc& p) {
  for (int i = 0; i < kCdaSegments; ++i) {
    const CdaSegment& s = cal->cda_seg[i];
    if (!(s.flag & CAL_SEG_DEFINED)) continue;
    // Corners go through min and max so that swapped edges still work: xl 80 and xr 20 hold x 50.
    // Edges count as inside, and where boxes overlap the lowest slot wins.
    if (p.x >= std::min(s.xl, s.xr) && p.x <= std::max(s.xl, s.xr) && p.y >= std::min(s.yb, s.yt) &&
        p.y <= std::max(s.yb, s.yt))
      return i;
  }
  return -1;
}

int cal_change_segment_at(CommandRecord* record, bool remove) {
  CalTarget t;
  if (!cal_target(record, 0, &t) || calstrip_check_type(t.cal, t.c->placement) != 0) return -1;
  const int i = record->has_point ? cal_segment_at(t.cal, record->real) : -1;
  if (i < 0) {
    calstrip_dialogs().mAlert(ALERT_ALERT, "The cursor is not in an active segment.", nullptr, t.c->placement);
    return -1;
  }
  CdaSegment& s = t.cal->cda_seg[i];
  // Removing clears every flag, so the slot no longer counts as defined. Toggling flips one bit, 4
  // to 5 and back to 4: the segment stays defined, but the curve skips it while excluded.
  if (remove) s.flag = 0;
  else s.flag ^= CAL_SEG_EXCLUDED;
  // May move segments between slots, so s can stand for another segment from here on.
  cal_reorder(t);
  cal_show_segments(t.c->win);
  return 0;
}

// The calstrip scans of the gel a strip or gel scan belongs to, in the
// order of the workset.
std::vector<Wsitem*> cal_strips_of_gel(const Wsitem* item) {
  std::vector<Wsitem*> out;
  const Wsitem* parent = item ? item->mGetParent() : nullptr;
  if (!parent) return out;
  for (int i = 0; i < parent->mChildCount(); ++i) {
    Wsitem* c = parent->mChildAt(i);
    // Name, channel and version together tie a strip to its gel; other scans under the same parent
    // are passed over. The item itself is included when it is a strip.
    if (c && c->mIsKind(WS_KIND_SCAN, SCN_SUB_CALSTRIP) && c->mName() == item->mName() &&
        c->mChannel() == item->mChannel() && c->mVersion() == item->mVersion())
      out.push_back(c);
  }
  return out;
}

// The printed page: the report above, the curve in the middle, the strip
// with its segments and their table along the bottom.
bool cal_print_page(Gvrwin* window, Wsitem* strip, CalstripData* cal, const float* table, std::string* error) {
  CPrinter printer;
  vgc* page = printer.mBeginJob({window, kCalPrintTitle, 1, -1, -1});
  if (!page) {
    *error = printer.mError();
    return false;
  }
  // y grows upwards here. On a page from 0 to 1000 both ways the margin is 50, the report takes y
  // 560 to 950, the plot 230 to 540 and the bottom band 50 to 210, with the strip at x 50 to 450
  // and its table at 500 to 950.
  const Imgbox d = page->drawable_box;
  const int w = d.last.x - d.first.x, h = d.last.y - d.first.y, margin = w / 20;
  const Imgbox report{{d.first.x + margin, d.first.y + h * 56 / 100}, {d.last.x - margin, d.last.y - margin}};
  const Imgbox plot{{d.first.x + margin, d.first.y + h * 23 / 100}, {d.last.x - margin, d.first.y + h * 54 / 100}};
  const Imgbox image{{d.first.x + margin, d.first.y + margin}, {d.first.x + w / 2 - margin, d.first.y + h * 21 / 100}};
  const Imgbox figures{{d.first.x + w / 2, d.first.y + margin}, {d.last.x - margin, d.first.y + h * 21 / 100}};
  calstrip_draw_report(page, report, strip, cal);
  calstrip_draw_curve(page, plot, cal, table, strip->mDisplayName());
  // The segments are drawn in image coordinates, which hold on the page only once the mapping
  // succeeded. When it fails, image and segments are left out but the table is still drawn.
  if (window->gc &&
      vgi_map_image_to_rect(window->gc, page, image.last.y, image.first.x, image.last.x, image.first.y) == 0) {
    vgi_display_image(window, page, &image, false, true);
    calstrip_draw_segments(page, cal, true);
  }
  calstrip_draw_segment_table(page, figures, cal);
  if (!printer.mEndJob()) {
    *error = printer.mError();
    return false;
  }
  return true;
}

// The calibrated road of the gel images: the curve of a strip's data.
class CalstripCurveServices : public WsCalibrationServices {
 public:
  bool mClaimCurve(Wsitem* strip, CalstripData* data, CalibrationCurve* curve, std::string* reasons) override {
    // Each successful claim needs one mReleaseCurve, and the values stay owned by the claimed
    // table. A table already claimed is shared as it stands, without measuring the strip again.
    float* table = calstrip_claim_curve(data, reasons, strip ? strip->mGetScanImage() : nullptr);
    if (!table) return false;
    curve->values = table;
    curve->length = std::max(data->scanner_maxpix, 0) + 1;
    // Clamped in this order so that first and last stay inside the table and last is not below
    // first. With scanner_maxpix 255 the length is 256; a bkg_den of 300 gives first 255, and last
    // is then 255 too.
    curve->first = std::clamp(data->bkg_den, 0, curve->length - 1);
    curve->last = std::clamp(int(data->sat_den), curve->first, curve->length - 1);
    curve->units = data->units;
    curve->units_text = calstrip_units_text(data);
    return true;
  }
  void mReleaseCurve(CalstripData* data) override { calstrip_release_curve(data); }
};

}  // namespace

int cmd_configure_calstrip_windows(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_CALSTRIP);
  if (!c || !c->item) return -1;
  const std::vector<Wsitem*> strips = cal_strips_of_gel(c->item);
  if (strips.empty()) {
    calstrip_dialogs().mAlert(ALERT_ALERT, "This gel does not have calstrips.", nullptr, c->placement);
    return -1;
  }
  WindowGroup* group = c->win ? c->win->mGetGroup() : nullptr;
  // Without a group there is one window to fill, so only the first strip is shown.
  if (!group) {
    strips.front()->mShowInWindow(c->win, kCalShowPrepareView, kCalClaimHold);
    fun_exec_at_centre(kCalCmdAllEntireImages, 0, c->win);
    return 0;
  }
  // The command's window is one of those the new grid replaces.
  int rows = 1, columns = 1;
  gfx_grid_shape(int(strips.size()), &rows, &columns);
  group->mRetile(rows, columns);
  for (int i = 0; i < group->mCount(); ++i) {
    Gvrwin* member = group->mMember(i);
    if (!member) continue;
    // Windows beyond the last strip are emptied: three strips in a grid of four leave the fourth
    // without its old image.
    if (std::size_t(i) < strips.size()) strips[std::size_t(i)]->mShowInWindow(member, kCalShowPrepareView, kCalClaimHold);
    else member->mClearSlot(true, SLOT_CURRENT);
  }
  // The whole strips in view; the windows stand as they are either way.
  if (Gvrwin* first = group->mMember(0)) fun_exec_at_centre(kCalCmdAllEntireImages, 0, first);
  return 0;
}

int cmd_box_segment(CommandRecord* record) {
  CalTarget t;
  if (!cal_target(record, 0, &t) || calstrip_check_type(t.cal, t.c->placement) != 0) return -1;
  if (!record->has_point) return -1;
  Crdbox box{};
  // The box starts at the point that came with the command; a cancelled or merely clicked drag
  // adds no segment.
  if (!calstrip_dialogs().mDragBox(t.c->win, record->real, &box)) return -1;
  if (calstrip_add_segment(t.cal, t.scan, box) < 0) return 0;
  cal_reorder(t);
  cal_show_segments(t.c->win);
  return 0;
}

int cmd_remove_segment(CommandRecord* record) { return cal_change_segment_at(record, true); }

int cmd_toggle_segment(CommandRecord* record) { return cal_change_segment_at(record, false); }

int cmd_display_segment_quan(CommandRecord* record) {
  CalTarget t;
  if (!cal_target(record, 0, &t) || calstrip_check_type(t.cal, t.c->placement) != 0) return -1;
  // The levels are not kept with the data: a strip read from its file
  // shows them once they are measured again.
  calstrip_measure_segments(t.cal, t.scan);
  cal_show_segments(t.c->win);
  return 0;
}

int cmd_plot_calib_curve(CommandRecord* record) {
  CalTarget t;
  if (!cal_target(record, 0, &t)) return -1;
  std::string why;
  // Claimed only to learn whether the curve can be built and, if not, why. The claim is given back
  // at once, and the draw handler is added without the table.
  if (!calstrip_claim_curve(t.cal, &why, t.scan)) {
    calstrip_dialogs().mAlert(ALERT_ALERT, "Unable to plot calibration curve",
                              ("\n" + t.strip->mDisplayName() + why).c_str(), t.c->placement);
    return -1;
  }
  calstrip_release_curve(t.cal);
  cal_add_overlay(t.c->win, &calstrip_curve_draw);
  skel_expose_all(t.c->win);
  return 0;
}

int cmd_print_calib_curve(CommandRecord* record) {
  CalTarget t;
  if (!cal_target(record, CTX_SINGLE_WINDOW, &t)) return -1;
  Gvrwin* w = t.c->win;
  // Shows the reason under the strip's name and yields -1, so that the early exits can return it
  // directly.
  auto refuse = [&](const std::string& why) {
    calstrip_dialogs().mAlert(ALERT_ALERT, "Unable to print calibration curve",
                              ("\n" + t.strip->mDisplayName() + why).c_str(), t.c->placement);
    return -1;
  };
  std::string why;
  float* table = calstrip_claim_curve(t.cal, &why, t.scan);
  if (!table) return refuse(why);
  vgc* g = w ? w->gc : nullptr;
  // Size and centre are taken before the fit changes the view, for the restore at the end.
  const Crdscale size = g ? view_pixel_size(g) : Crdscale{};
  const Crdloc centre = g ? view_centre(g) : Crdloc{};
  // The claim is already held here, so leaving early has to release it first.
  if (!g || vgi_fit_image(g, 0, panel_slot_aspect(w)) != 0) {
    calstrip_release_curve(t.cal);
    return refuse("Error mapping image.\n");
  }
  const bool added_segments = cal_add_overlay(w, &calstrip_segments_draw);
  const bool added_curve = cal_add_overlay(w, &calstrip_curve_draw);
  skel_redraw_all(w);
  std::string error;
  const bool printed = cal_print_page(w, t.strip, t.cal, table, &error);
  calstrip_release_curve(t.cal);
  // Called only for its alert here: the restore question still follows, and the result comes from
  // printed.
  if (!printed && !error.empty()) refuse(error + "\n");
  // On anything but Yes the fitted view and the overlays stay. On Yes only overlays added above
  // are removed, so ones that were already showing remain.
  if (calstrip_dialogs().mAskYesNo("Restore display ?", nullptr, t.c->placement)) {
    if (added_segments) w->mRemoveDrawHandler(&calstrip_segments_draw, nullptr);
    if (added_curve) w->mRemoveDrawHandler(&calstrip_curve_draw, nullptr);
    vgi_set_scale_center(g, size, centre, 0);
    skel_redraw_all(w);
  }
  return printed ? 0 : -1;
}

void calstrip_install_services() {
  const SkelCommandHandler rows[] = {
      {CAL_CMD_CONFIGURE_WINDOWS, &cmd_configure_calstrip_windows, kCalShowFlags},
      {CAL_CMD_BOX_SEGMENT, &cmd_box_segment, kCalMouseFlags},
      {CAL_CMD_REMOVE_SEGMENT, &cmd_remove_segment, kCalMouseFlags},
      {CAL_CMD_TOGGLE_SEGMENT, &cmd_toggle_segment, kCalMouseFlags},
      {CAL_CMD_DISPLAY_SEGMENTS, &cmd_display_segment_quan, kCalShowFlags},
      {CAL_CMD_PLOT_CURVE, &cmd_plot_calib_curve, kCalShowFlags},
      {CAL_CMD_PRINT_CURVE, &cmd_print_calib_curve, kCalShowFlags},
      {CAL_CMD_EDIT_GEL_RECORD, &cmd_edit_gel_record, kCalEditFlags},
  };
  for (const SkelCommandHandler& row : rows) skel_add_command_handler(row);
  // Static because the pointer handed over must stay valid after this function returns; gel images
  // claim their curves through it later.
  static CalstripCurveServices curves;
  ws_set_calibration_services(&curves);
}
