// The commands that make a gel image from the scan of the current window:
// through the scan's quantity table, or through the calibration of the
// calibration strip scanned beside it. Declared in workset/gel_image_item.h.
#include <string>

#include "foundation/debug_log.h"
#include "shell/context_check.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/question_services.h"
#include "workset/items/wsitem.h"

namespace {

// Command codes.
constexpr int32_t kGimCmdCalibrated = 5500;
constexpr int32_t kGimCmdCalibratedBatch = 5501;
constexpr int32_t kGimCmdFromScan = 5502;
constexpr int32_t kGimCmdFromScanBatch = 5503;
// The command flag the four carry.
constexpr uint32_t kGimCommandFlag = 0x4000;
enum GimCommandMode : int { kGimInteractive = 1, kGimBatch = 2 };

// In batch mode there is nobody to ask: the report goes to the log.
void gim_report(int mode, const std::string& text) {
  if (mode == kGimBatch) dbg_printf("%s\n", text.c_str());
  else app_commands().mAlert(ALERT_ERROR, "Unable to make Gel Image.", text.c_str(), nullptr);
}

int gim_make_from_scan(CommandRecord* record, int mode) {
  CommandContext* context = fun_check_context(record, CTX_GEL_SCAN);
  if (!context || !context->item || !context->gel_scan) return -1;
  Wsitem* scan_item = context->item;
  if (context->gel_scan->h.data_fmt != SCN_FMT_STANDARD) {
    gim_report(mode, "Cannot process format 0 data.");
    return -1;
  }
  if (mode == kGimInteractive && scan_item->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0) &&
      !ws_question_services().mAskReplace("Replace the existing Gel Image?", ""))
    return -1;
  std::string report;
  WsGimFileItem* item = gim_make_item_from_scan(scan_item, &report);
  if (!item) {
    gim_report(mode, report);
    return -1;
  }
  if (context->win) item->mShowInWindow(context->win, 0, WS_CLAIM_WATCH);
  return 0;
}

// Through the curve of the calibration strip scanned beside the scan; a
// scan without one takes the quantity table.
int gim_make_calibrated_from_scan(CommandRecord* record, int mode) {
  CommandContext* context = fun_check_context(record, CTX_GEL_SCAN);
  if (!context || !context->item || !context->gel_scan) return -1;
  Wsitem* scan_item = context->item;
  if (context->gel_scan->h.data_fmt != SCN_FMT_STANDARD) {
    gim_report(mode, "Cannot process format 0 data.");
    return -1;
  }
  Wsitem* strip = scan_item->mFindRelated(WS_KIND_SCAN, SCN_SUB_CALSTRIP, 0);
  Wsitem* data = strip ? strip->mFindDescendant(WS_KIND_CALSTRIP_DATA, 0) : nullptr;
  if (!strip || !data) return gim_make_from_scan(record, mode);
  if (mode == kGimInteractive && scan_item->mFindRelated(WS_KIND_FILTERED, GIM_SUB_OF_SCAN, 0) &&
      !ws_question_services().mAskReplace("Replace the existing Gel Image?", ""))
    return -1;
  std::string report;
  WsGimFileItem* item = gim_make_calibrated_item(scan_item, strip, &report);
  if (!item) {
    gim_report(mode, report);
    return -1;
  }
  if (context->win) item->mShowInWindow(context->win, 0, WS_CLAIM_WATCH);
  return 0;
}

int gim_cmd_calibrated(CommandRecord* r) { return gim_make_calibrated_from_scan(r, kGimInteractive); }
int gim_cmd_calibrated_batch(CommandRecord* r) { return gim_make_calibrated_from_scan(r, kGimBatch); }
int gim_cmd_from_scan(CommandRecord* r) { return gim_make_from_scan(r, kGimInteractive); }
int gim_cmd_from_scan_batch(CommandRecord* r) { return gim_make_from_scan(r, kGimBatch); }

}  // namespace

void gim_install_commands() {
  const uint32_t flags = kGimCommandFlag | CFR_EVERYBODY;
  skel_add_command_handler({kGimCmdCalibrated, &gim_cmd_calibrated, flags});
  skel_add_command_handler({kGimCmdCalibratedBatch, &gim_cmd_calibrated_batch, flags});
  skel_add_command_handler({kGimCmdFromScan, &gim_cmd_from_scan, flags});
  skel_add_command_handler({kGimCmdFromScanBatch, &gim_cmd_from_scan_batch, flags});
}
