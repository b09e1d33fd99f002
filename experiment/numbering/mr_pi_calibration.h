// Molecular weight (Mr, kilodaltons) and isoelectric point (pI) of every
// spot of a master gel from the standards the user marked: Mr by linear
// interpolation of log10 Mr along y (Mr rises with y on these gels), pI by
// linear interpolation along x. Beyond the outermost Mr standards the line
// through the two end standards goes on; beyond the outermost pI standards
// the pI stays unknown (-1).
#pragma once
#include <cstdint>

#include "detection/gel_spots.h"

constexpr uint32_t kMrpiMrStandard = GSP_MR_MARKER;  // 0x20000
constexpr uint32_t kMrpiPiStandard = GSP_PI_MARKER;  // 0x40000
constexpr uint32_t kMrpiStandards = kMrpiMrStandard | kMrpiPiStandard;
// The values of spots the calculation does not reach.
constexpr float kMrpiUnknownMr = 0;
constexpr float kMrpiUnknownPi = -1;
// What gsp_y_of_mr and gsp_x_of_pi answer below the first spot's value.
constexpr float kMrpiBelowFirst = -1;

// A standard: its mark and a usable value (Mr above 0, pI 0 or above).
bool mrpi_is_mr_standard(const GelSpots& gs, int spot);
bool mrpi_is_pi_standard(const GelSpots& gs, int spot);

// Computes Mr and pI of every spot that is not a standard; 0.
int mrpi_calculate(GelSpots* gs);

// The y at which the line through (log10 mr1, y1) and (log10 mr2, y2)
// reaches log10 mr. Equal Mr of the two points make no line: the answer is
// y1, noted in the debug log (this runs from draw handlers, which must not
// open alerts).
float mrpi_log_interp(float mr1, float y1, float mr2, float y2, float mr);
// The position at which the line through (x1, v1) and (x2, v2) reaches the
// value v; x1 when v1 equals v2, noted in the debug log.
float mrpi_linear_interp(float x1, float v1, float x2, float v2, float v);

// Where an Mr lies along y on the gel: -1 below the first valid spot's Mr
// (or without one), lasy beyond the last.
float gsp_y_of_mr(GelSpots* gs, float mr);
// Where a pI lies along x, in the gel's pH orientation: -1 before the first
// valid spot's pI (or without one), lasx beyond the last.
float gsp_x_of_pi(GelSpots* gs, float pi);
