// What the detection wizard's picks read from an example on the gel: the
// sensitivity at which the peak analysis just finds a faint spot, and the
// widths of a spot's Gaussian. Each works on a small square of the image
// around the example, so that a pick answers at once on any gel.
#pragma once
#include <memory>

#include "detection/detection_parameters.h"
#include "foundation/coordinates.h"

class Gvrwin;
class ImageAccess;

// Half the side of the square around an example, pixels.
constexpr int kDetExampleHalfSide = 40;
// How near the example's centre a found spot must lie, pixels.
constexpr double kDetExampleReach = 3.0;
// The sensitivities a faint-spot pick tries.
constexpr double kDetPickLowestSensitivity = 0.1;
constexpr double kDetPickSteps = 14;

// Whether the window still lives (a top-level window or a member of a
// window group): a panel that keeps a window's pointer only compares it
// until this holds.
bool det_window_alive(const Gvrwin* window);

// The pixels the window shows: its scan, or its gel image (the one beside
// its gel spots); null when it shows neither.
std::unique_ptr<ImageAccess> det_window_pixels(Gvrwin* window);

// The square of the image around the real point, copied into an access of
// its own whose real coordinates count its pixels (centre of pixel i at
// i + 0.5); *local is the point there. Null outside the image.
std::unique_ptr<ImageAccess> det_example_square(ImageAccess& image, const CRealPoint& at, CRealPoint* local);

// Whether the peak analysis with the set finds a spot within reach of the
// point of the square.
bool det_peak_analysis_finds(ImageAccess& square, const CRealPoint& local, const DetectionParameters& set);
// The lowest sensitivity (to a few per cent) at which the peak analysis
// finds the example; 0 when even the highest does not.
double det_faint_spot_sensitivity(ImageAccess& square, const CRealPoint& local, const DetectionParameters& set);
// The example's Gaussian widths in pixels, fitted on the square; false
// when no spot fits there.
bool det_example_widths(ImageAccess& square, const CRealPoint& local, CRealPoint* sigma_pixels);
