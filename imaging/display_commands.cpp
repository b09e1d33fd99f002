/*
 * Runs the two image commands, one opening the transform panel on a window and the other turning a
 * scan's values over after a question. Each handler checks its context first and returns 0 when
 * done, or -1 when refused, declined or failed. The inversion itself changes the pixels, then
 * mirrors the display range kept in the scan's header and the one in each window slot showing the
 * item, and only then announces the change.
 */
#include "imaging/display_commands.h"

#include <string>

#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "imaging/display_range.h"
#include "imaging/transform_panel.h"
#include "panels/alert_panel.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"

namespace {

// Transform changes only how the image shows, which a guest may do; Invert
// Data changes the values, which any user but a guest may.
constexpr uint32_t kTransformFlags = CFR_EVERYBODY | CFR_GUEST_OK;
constexpr uint32_t kInvertDataFlags = CFR_EVERYBODY;

// A display range [low, high] of the values turned over is [1 - high,
// 1 - low] of the same range top.
void mirror_range(ImgState& state, uint32_t top) {
  // Without fractions there is no range to mirror. With low 0.2, high 0.7 and top 1000 the new
  // range is 300 to 800: the old high gives the new low, so the two stay in order.
  if (!(state.state & ImgState::FRACTIONS_SET) || top == 0) return;
  const double low = state.low_frac, high = state.high_frac;
  imgstate_set_range(&state, (1 - high) * top, (1 - low) * top, top);
}

}  // namespace

int image_invert_data(Wsitem* item) {
  if (!item || item->mType() != WS_KIND_SCAN || !item->mGetScanImage()) return -1;
  try {
    ImageAccess access(item);
    // The values are turned before any range is touched, so a refusal here leaves the header and
    // the windows in step with the pixels.
    if (access.mInvert() != 0) return -1;
    const uint32_t top = access.mPixelRangeTop();
    ScanImage* scan = item->mGetScanImage();
    mirror_range(scan->h.imgstate, top);
    scan->mMarkHeaderChanged();
    for (Gvrwin* w : gfx_window_list(false)) {
      if (!w) continue;
      // One item may sit in several slots, each with its own range, so each match is mirrored by
      // itself. Its rendering is dropped because it was made from the old values.
      for (int n = 0; n < GVR_SLOT_RECORDS; ++n) {
        SlotRecord& s = w->slots[n];
        if (s.item != item) continue;
        mirror_range(s.state, top);
        s.rendering.reset();
      }
    }
    item->mImageChanged();
    // The claims are told last: the windows redraw with the new ranges.
    item->mMarkChanged(true);
  } catch (const CTLException&) {
    return -1;
  }
  return 0;
}

int cmd_transform(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_WINDOW_IMAGE);
  if (!c || !c->win) return -1;
  try {
    // A CTLException from making or running the panel ends in the alert below instead of leaving
    // the handler.
    CTransformPanel panel(c->win);
    panel.mRun();
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, "Transform is not available for this window.", e.text(), c->win);
    return -1;
  }
  return 0;
}

int cmd_invert_data(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_IMAGE_LOADED | CTX_WINDOW_IMAGE);
  if (!c || !c->item) return -1;
  // image_invert_data refuses other kinds too, but with the same -1 as any failure, which would
  // bring up the message about memory. Testing here names the real reason, and does so before the
  // question is asked.
  if (c->item->mType() != WS_KIND_SCAN) {
    fun_refuse_kind("2-D Scans", record);
    return -1;
  }
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOn(c->win);
  const std::string question = "Invert the data of '" + c->item->mDisplayName() + "'?";
  // Zero is the answer that goes ahead; anything else leaves the scan untouched.
  if (alert_yes_no(question.c_str(),
                   "Every value becomes the highest value less itself: dark and light change places in "
                   "the image and in its quantities.",
                   0, &placement) != 0)
    return -1;
  // The inversion shows no message of its own, so the failure is reported here.
  if (image_invert_data(c->item) != 0) {
    app_commands().mAlert(ALERT_ERROR, ("Unable to invert '" + c->item->mDisplayName() + "'.").c_str(),
                          "There is not enough memory for its pixels.", c->win);
    return -1;
  }
  return 0;
}

void imaging_install_display_commands() {
  skel_add_command_handler({IMG_CMD_TRANSFORM, &cmd_transform, kTransformFlags});
  skel_add_command_handler({IMG_CMD_INVERT_DATA, &cmd_invert_data, kInvertDataFlags});
}
