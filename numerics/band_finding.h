// Bands (peaks) of one row or column of a 16-bit gel image, found by
// following the slope of the profile through a small state machine: a
// sustained rise, a top, a sustained fall, and valleys between neighbours.
#pragma once
#include <cstdint>

struct BandFindParams {
  float sensitivity = 3.0f;   // divides the slope threshold
  uint8_t window = 3;         // samples of the sliding slope window
  float min_height = 0.0f;    // data units, or per cent of the line's maximum (relative)
  float min_diameter = 1.0f;  // carried for the caller
  float smoothing = 0.0f;     // Fourier smoothing strength; 0 none
  float ratio_base = 1.0f;    // b of the ratio and drop-margin formulas
  uint8_t relative = 0;
  uint8_t keep_strongest = 0;
  uint8_t remove_shadows = 0;
  int keep_count = 0;
};

enum : uint8_t {
  BAND_SCALE_BY_RANGE = 1,  // slope threshold scaled by the data range
  BAND_SHAPES = 2,          // 2 or 4: band shapes
  BAND_GAUSSIANS = 4,       // Gaussian fits of the bands (with shapes)
  BAND_FLAT_FILTER = 8,     // keep only bands with clean steps on both sides
};

struct BandFindOptions {
  float scale = 1.0f;     // numerator of the slope threshold
  float unit = 1.0f;      // data units per count
  float range = 65535.0f; // maximum data value in units
  uint16_t saturation = 65535;
  uint8_t flags = 0;
};
// The image scale of a search: density, quantity per pixel value, maximum
// quantity, saturation and the flags above.
using BandFindScale = BandFindOptions;

struct BandThresholds {
  int window = 0;
  float slope = 0.0f;        // T
  float ratio = 0.0f;        // R
  int min_width = 4;
  int min_height = 0;        // counts
  float drop_margin = 0.0f;  // E (0: T is used)
};

struct FoundBand {
  uint16_t start;      // first sample
  uint16_t end;        // last sample (inclusive)
  uint16_t peak;       // largest raw sample (mean position of ties)
  uint16_t max_slope;  // first largest slope
  uint16_t min_slope;  // first smallest slope
};

struct BandShape {
  uint16_t centre;
  uint16_t left_half;    // centre - start
  uint16_t right_half;   // end - centre
  uint16_t left_extent;  // to the first sample below 0.6 of the height
  uint16_t right_extent;
  uint16_t height;       // working profile at the centre
};

// h exp(-((x - centre) / width)^2)
struct BandGaussian {
  float centre;
  float width;
  float height;
  float misfit;  // per cent
  float left_extent;
  float right_extent;
};

struct FoundBands {
  uint16_t count;
  uint16_t capacity;
  FoundBand* bands;         // always present
  BandShape* shapes;        // with BAND_SHAPES or BAND_GAUSSIANS
  BandGaussian* gaussians;  // with BAND_GAUSSIANS
};

BandThresholds band_thresholds(const BandFindParams& params, const BandFindOptions& options);

// A new result in the small memory area (count 0 for a line without bands;
// null for impossible arguments and when memory runs out). The filters (flat sides, shadows,
// strongest) reorder and drop bands; shape and Gaussian records follow
// their band.
FoundBands* find_bands_by_slope(const uint16_t* profile, int count, const BandFindParams& params,
                                const BandFindOptions& options);
FoundBands* free_found_bands(FoundBands* bands);

// The state machine over the slopes s of the working profile p; appends at
// most capacity (start, end) pairs and returns their number.
int band_scan(const float* s, const uint16_t* p, int count, const BandThresholds& t,
              uint16_t (*pairs)[2], int capacity);

// Offset from start of the band's centre over the raw samples.
int band_centre(const uint16_t* raw, int start, int end);
