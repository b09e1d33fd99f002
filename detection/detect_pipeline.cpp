#include "detection/detect_pipeline.h"

#include <cstdio>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_detection.h"
#include "imaging/filter_commands.h"
#include "window/commands/command_table.h"
#include "window/services/image_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

// The speckle command takes this over the set's sensitivity.
constexpr double kDppSpeckleScale = 50.0;

std::string dpp_radius(int radius) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d)", radius);
  return text;
}

// Shows the item in the window's current slot unless it is there already.
void dpp_show(Wsitem* item, Gvrwin* window) {
  if (item && gvrwin_slot_item(window) != item) item->mShowInWindow(window, 0, WS_CLAIM_WATCH);
}

DetPipelineResult dpp_fail(int status, const std::string& message) {
  DetPipelineResult r;
  r.status = status;
  r.message = message;
  return r;
}

}  // namespace

std::vector<DetPipelineStep> det_processing_steps(const DetectionParameters& p) {
  std::vector<DetPipelineStep> steps;
  if (p.enable_speckle_filter && p.speckle_sensitivity > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.6f)", kDppSpeckleScale / double(p.speckle_sensitivity));
    steps.push_back({CMD_RUBY_SPECKLES, text, "Ruby Speckles"});
  }
  if (p.enable_image_smoothing && p.mSmoothCommand() != 0)
    steps.push_back({p.mSmoothCommand(), "", p.mSmoothFilterName() + " " + p.mKernelSizeName()});
  if (p.enable_background_subtraction && p.mBackgroundCommand() != 0)
    steps.push_back({p.mBackgroundCommand(), dpp_radius(p.background_radius), p.mBackgroundMethodName()});
  if (p.enable_vertial_streak_removal)
    steps.push_back({CMD_REMOVE_VERT_STREAKS, dpp_radius(p.vertical_streak_radius), "Remove Vert. Streaks"});
  if (p.enable_horizontal_streak_removal)
    steps.push_back({CMD_REMOVE_HORIZ_STREAKS, dpp_radius(p.horizontal_streak_radius), "Remove Horiz. Streaks"});
  return steps;
}

DetImageProcessing det_processing_of(const DetectionParameters& p) {
  DetImageProcessing processing;
  processing.ranked = p.enable_image_smoothing && p.mSmoothCommand() != 0 && p.smooth_filter == IMAGE_FILTER_MEDIAN;
  return processing;
}

Wsitem* det_scan_item_of(Wsitem* item) {
  if (!item) return nullptr;
  if (item->mType() == WS_KIND_SCAN) return item;
  return item->mFindRelated(WS_KIND_SCAN, 0, 0);
}

DetPipelineResult det_run_pipeline(Gvrwin* window, const DetectionParameters& p) {
  if (std::string why = p.mCheck(); !why.empty()) return dpp_fail(DET_PIPELINE_REFUSED, why);
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  if (!item) return dpp_fail(DET_PIPELINE_NO_GEL, "The window shows no gel.");
  DetPipelineResult r;
  Wsitem* gel_image = nullptr;
  if (Wsitem* scan = det_scan_item_of(item)) {
    // Made afresh from the scan, so that the processing never runs twice.
    dpp_show(scan, window);
    if (fun_exec_cmd(CMD_MAKE_GEL_IMAGE_BATCH, window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr) < 0 ||
        !(gel_image = scan->mFindRelated(WS_KIND_FILTERED, 0, 0)))
      return dpp_fail(DET_PIPELINE_STEP_FAILED, "Unable to create Gel Image.");
    dpp_show(gel_image, window);
    for (const DetPipelineStep& step : det_processing_steps(p)) {
      const char* argument = step.argument.empty() ? nullptr : step.argument.c_str();
      if (fun_exec_cmd(step.code, window, nullptr, FUN_ORIGIN_PROGRAM, argument, nullptr) < 0)
        return dpp_fail(DET_PIPELINE_STEP_FAILED,
                        "Unable to proceed: \"" + step.title + "\" did not run on the gel image.");
      // A step may show its result elsewhere; the next one works on the gel.
      dpp_show(gel_image, window);
    }
    r.processed = true;
  } else {
    gel_image = item->mType() == WS_KIND_FILTERED ? item : item->mFindRelated(WS_KIND_FILTERED, 0, 0);
    if (!gel_image || !gel_image->mGetGelImage())
      return dpp_fail(DET_PIPELINE_NO_GEL, "The window shows no scan or gel image to detect spots on.");
  }
  // A gel image detected as it is has had no steps of the set run on it.
  WsGspFileItem* spots = det_detect_spots(gel_image, window, DET_MODE_WHOLE_IMAGE, p, nullptr,
                                          r.processed ? det_processing_of(p) : DetImageProcessing());
  if (!spots) return dpp_fail(DET_PIPELINE_NOT_DETECTED, "The spot detection failed.");
  r.valid_spots = spots->mGetGelSpots() ? spots->mGetGelSpots()->mCountValidSpots() : 0;
  if (r.valid_spots == 0) {
    dpp_show(gel_image, window);
    ws_delete_item(spots);
    // Showing the gel image again does not draw the window, which would
    // keep the picture and the title of the gel spots just deleted.
    skel_redraw_all(window);
    return dpp_fail(DET_PIPELINE_NO_SPOTS, "No spots found.");
  }
  r.spots = spots;
  fun_exec_at_centre(GSP_CMD_SHOW_CROSSHAIRS, -1, window);
  return r;
}
