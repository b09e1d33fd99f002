// The density readouts of the image windows: the values at the pointer
// ("Density at Cursor"), the statistics of a dragged box ("Density in Box")
// and the distribution of the visible pixels ("Plot Density Distribution").
// The extended readout mode is the verbose mode (MenuServices::mVerboseMode):
// the raw rows of the box table and raw codes in the distribution's labels.
// Each readout lives in a draw handler of its window, so that it stays over
// the image through zooms and pans until another tool replaces it. The
// placement, the texts and the bars are computed by the functions below,
// which the commands draw from.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class Gvrwin;
class ImageHistogram;
class ScanImage;
class TextGrid;
struct BoxQuantity;
struct CommandRecord;

enum : int32_t {
  DENSITY_CMD_AT_CURSOR = 2133,     // "Density at Cursor"
  DENSITY_CMD_DISTRIBUTION = 2136,  // "Plot Density Distribution"
  DENSITY_CMD_IN_BOX = 2139,        // "Density in Box"
};

// Readout texts are cut to these lengths, whatever a file's quantity scale
// or unit text makes of them.
constexpr int kReadoutTextChars = 257;
constexpr int kReadoutUnitChars = 64;
// Bins of the density distribution.
constexpr int kDistributionBins = 256;

// ---- the pointer readout ----

// The text box and the end of its leader line beside window pixel pointer
// for a text block of width x height and margin m (twice the text
// element's content height): left of the pointer when it fits, else right.
struct ReadoutPlace {
  Imgbox box;
  Imgloc line_end;
};
ReadoutPlace density_readout_place(const Imgloc& pointer, int width, int height, int margin);
// "At pointer : %.2f %s\n3x3 average: %.2f %s", at most kReadoutTextChars
// characters, the unit at most kReadoutUnitChars.
std::string density_pointer_text(double value, double average, const std::string& unit);
// The quantity of a scan's pixel and the mean quantity of the 3 x 3 pixels
// around it that lie inside the scan.
void density_scan_reading(ScanImage* scan, const Imgloc& pixel, double* value, double* average);

// ---- the box table ----

// 4 rows, or 10 for a scan in the extended mode.
int density_box_rows(bool scan, bool extended);
// The "In Box" table of the statistics (scn_box_quantity, gim_box_quantity).
std::unique_ptr<TextGrid> density_box_table(const BoxQuantity& box, bool scan, bool extended);

// ---- the distribution ----

// The row of bin k on a plot of height pixels: round(k (height - 4) / (bins - 1)).
int density_bin_row(int bin, int height, int bins);
// One bar per pixel row from 2 to height - 2 whose bin has a count: the bin
// and the bar's length from the counts, the longest bar length pixels.
struct DistributionBar {
  int y;
  int bin;
  int length;
};
std::vector<DistributionBar> density_distribution_bars(const ImageHistogram& histogram, int height, int length);

// What a window's readouts show: the pointer readout's text (empty when
// it has none), its box table and its distribution (null when none).
std::string density_readout_text(Gvrwin* window);
const TextGrid* density_box_table_of(Gvrwin* window);
const ImageHistogram* density_distribution_of(Gvrwin* window);

int cmd_density_at_cursor(CommandRecord* record);
int cmd_density_in_box(CommandRecord* record);
int cmd_density_distribution(CommandRecord* record);

void density_readouts_install();
