// A detection as a parameter set asks for it, run on a window that shows a
// gel: the gel image made afresh from the gel's scan, the set's image
// processing (speckles, smoothing, background, streaks) run on it as the
// image commands they are, the spots detected on it (mode 2), and the new
// gel spots shown in the window with their crosshairs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "detection/detection_parameters.h"
#include "detection/spot_detection.h"

class Gvrwin;
class Wsitem;
class WsGspFileItem;

// The steps the image commands run, with the argument texts they take.
struct DetPipelineStep {
  int32_t code;
  std::string argument;  // "" for none
  std::string title;     // what the step is called in messages
};

// The image processing of a set, in the order it runs: speckles
// ("(%.6f)" of 50 / sensitivity), smoothing, background ("(%d)" radius),
// vertical and horizontal streaks ("(%d)" radius); the steps switched off
// are left out.
std::vector<DetPipelineStep> det_processing_steps(const DetectionParameters& p);
// What those steps do to the image's values for the detection after them:
// the median smoothing ranks them.
DetImageProcessing det_processing_of(const DetectionParameters& p);

enum DetPipelineStatus : int {
  DET_PIPELINE_DONE = 0,
  DET_PIPELINE_NO_GEL = 1,        // the window shows no scan, gel image or gel spots
  DET_PIPELINE_REFUSED = 2,       // the set holds a value out of range: nothing ran
  DET_PIPELINE_STEP_FAILED = 3,   // an image command failed: detection did not run
  DET_PIPELINE_NOT_DETECTED = 4,  // the detection failed
  DET_PIPELINE_NO_SPOTS = 5,      // the detection found no spot (its gel spots are gone)
};

struct DetPipelineResult {
  int status = DET_PIPELINE_DONE;
  WsGspFileItem* spots = nullptr;  // the new gel spots, shown in the window
  int valid_spots = 0;
  bool processed = false;          // the gel image was made from the scan and processed
  std::string message;             // what went wrong, naming the step or field
};

// The scan item of the gel the window's item belongs to (the item itself
// when it is one), or null.
Wsitem* det_scan_item_of(Wsitem* item);

// Runs the whole detection on the window. Without an open scan of the gel
// the gel image is detected as it is, with no image processing (a second
// run would otherwise process the processed image again).
DetPipelineResult det_run_pipeline(Gvrwin* window, const DetectionParameters& p);
