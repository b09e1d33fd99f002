// Quality checks of an acquired image, mostly of scanner output, drawn over
// the image window by draw handlers so that they stay with the image until
// another tool replaces them: the saturated regions (2135), the even/odd
// line check in a box (2152) and the line-shift error in a box (2153).
// They have no menu lines: they run by their codes.
//
// The arithmetic is here apart from the drawing, over a plain pixel block,
// so that it can be checked on its own.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/coordinates.h"

struct CommandRecord;
struct vgc;

enum : int32_t {
  SDG_CMD_SATURATED_REGIONS = 2135,
  SDG_CMD_EVEN_ODD_LINES = 2152,
  SDG_CMD_LINE_SHIFT = 2153,
};

// Colour tags of the checks.
enum : int {
  SDG_TAG_SATURATED = 220,
  SDG_TAG_LINE = 223,
  SDG_TAG_LINE_AVERAGE = 202,
  SDG_TAG_SUMMARY_FILL = 219,
  SDG_TAG_SUMMARY_TEXT = 201,
  SDG_TAG_SHIFT_BOX = 221,
};

// The shifts of the line-shift check, -5 to +5 pixels.
constexpr int kSdgMaxShift = 5;
constexpr int kSdgShiftCount = 2 * kSdgMaxShift + 1;
// The line-shift box stays this far inside the image's borders (the first
// column and line allowed), and must be wider and higher than the minimum.
constexpr int kSdgShiftBorder = 11;
constexpr int kSdgShiftMinSide = 10;

// A block of 8- or 16-bit pixels, row by row (row r at r * width).
struct SdgPixels {
  const void* pixels = nullptr;
  bool sixteen_bit = false;
  int width = 0, height = 0;
  uint32_t at(int x, int y) const {
    const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
    return sixteen_bit ? static_cast<const uint16_t*>(pixels)[i] : static_cast<const uint8_t*>(pixels)[i];
  }
};

// Values above the threshold of a value range's top are saturated: the
// smaller of top - 1 and round(0.99 x top) (252 for 255).
int sdg_saturation_threshold(int top);

// A run of saturated pixels of one row, first to last column inclusive.
struct SdgRun {
  int row, first, last;
};
// The runs of a box (inclusive, inside the block), row by row; a run that
// reaches the box's right edge ends there.
std::vector<SdgRun> sdg_saturated_runs(const SdgPixels& pixels, const Imgbox& box, int threshold);

// Paints the saturated runs of an image box (inside the block) over the
// image in the context's view, in colour SDG_TAG_SATURATED, each run as one
// fill of its pixels' edges; the number of runs.
int sdg_paint_saturated(vgc* g, const SdgPixels& pixels, const Imgbox& box, int threshold);

// The even/odd line check of a box (inclusive, inside the block): every
// line's average, the averages of the even- and odd-numbered lines (from 0
// at the box's first line) and the differences of the line pairs in
// percent of the even average. With an even average of 0 there are no
// percentages (has_percentages false).
struct SdgEvenOdd {
  std::vector<int32_t> line_averages;
  int32_t even_average = 0, odd_average = 0;
  float max_difference = 0, average_difference = 0;
  bool has_percentages = false;
};
// False for a box of fewer than two lines (no pair to compare).
bool sdg_even_odd(const SdgPixels& pixels, const Imgbox& box, SdgEvenOdd* out);

// The line-shift check of a box (inclusive; the columns shifted by up to
// kSdgMaxShift must lie in the block): for each shift s the normalised
// squared difference of each line pair (y, y + 1) against line y + 1
// shifted by s, B / (width x A) with A the pair's first line's sum of
// squares, averaged over the pairs in percent. A pair whose first line is
// black (A = 0) tells nothing and is left out; false when none is left.
using SdgShiftErrors = std::array<double, kSdgShiftCount>;
bool sdg_line_shift(const SdgPixels& pixels, const Imgbox& box, SdgShiftErrors* errors);
// The line-shift box kept inside the image's border; false when it is then
// too small.
bool sdg_line_shift_box(Imgbox* box, int width, int height);

int cmd_saturated_regions(CommandRecord* record);
int cmd_even_odd_lines(CommandRecord* record);
int cmd_line_shift(CommandRecord* record);

void scan_diagnostics_install();
