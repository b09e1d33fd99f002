// Database spot numbers (DSN): a spot named by its place in a fixed
// molecular weight by isoelectric point grid. A DSN is
// row x 2^24 + column x 2^16 + serial, row and column 0..15 (the Mr band
// along y and the pI band along x), serial 1..65535 within the cell; it is
// written with a row letter, a column letter and the serial ("CK07"), the
// 16 letters skipping I and O. 0 is no number.
//
// The grid is the gel spots' dsn_grid: values 0..15 the row boundaries in
// y, 16..31 the column boundaries in x, 0 for no boundary. A position lies
// in the row of the first row boundary strictly above its y, and in the
// column of the first column boundary strictly above its x.
#pragma once
#include <cstdint>

#include "detection/gel_spots.h"

constexpr int kDsnRowShift = 24;
constexpr int kDsnColumnShift = 16;
constexpr int32_t kDsnBandMask = 0xFF;
constexpr int32_t kDsnSerialMask = 0xFFFF;
constexpr int32_t kDsnMaxSerial = 65535;
constexpr int32_t kDsnNoNumber = 0;
// What a numbering answers when the spot got no number.
constexpr int32_t kDsnNotAssigned = -1;
// The bands of each half of the grid, and where each half starts.
constexpr int kDsnBands = kGspDsnCells;
constexpr int kDsnRowHalf = 0;
constexpr int kDsnColumnHalf = kDsnBands;
// The band letters, row and column alike.
constexpr char kDsnLetters[] = "ABCDEFGHJKLMNPQR";
// The limit the grid is set with: boundaries past the last one set take it,
// so the last band stays open.
constexpr float kDsnOpenLimit = 1e10f;
// A grid counts as entered from this many non-zero boundaries.
constexpr int kDsnMinGridValues = 3;

// The standard band edges: Mr in kilodaltons, pI in pH units.
constexpr float kDsnMrGrid[kDsnBands] = {10, 14, 19, 25, 34, 46, 63, 86, 117, 158, 215, 293, 398, 541, 736, 1000};
constexpr float kDsnPiGrid[kDsnBands] = {2.0f, 3.0f, 4.0f, 5.0f, 5.5f, 6.0f,  6.5f,  7.0f,
                                         7.5f, 8.0f, 8.5f, 9.0f, 10.f, 11.f, 12.0f, 14.0f};

inline int32_t dsn_make(int row, int column, int32_t serial) {
  return (int32_t(row) << kDsnRowShift) | (int32_t(column) << kDsnColumnShift) | (serial & kDsnSerialMask);
}
inline int dsn_row(int32_t dsn) { return int((dsn >> kDsnRowShift) & kDsnBandMask); }
inline int dsn_column(int32_t dsn) { return int((dsn >> kDsnColumnShift) & kDsnBandMask); }
inline int32_t dsn_serial(int32_t dsn) { return dsn & kDsnSerialMask; }
// Whether a stored value is a number: row and column inside the grid and a
// serial above 0.
bool dsn_is_number(int32_t dsn);

// "%c%c%02d": row letter, column letter, serial; "()" for 0 and for a value
// that is no number. The text lives in a buffer the next call overwrites.
const char* dsn_format(int32_t dsn);
// The DSN of a typed text, or 0: more than two characters, two letters of
// the set (either case) for row and column, then a decimal serial 1..65535.
int32_t dsn_parse(const char* text);

// The band of a value in one half of the grid (16 boundaries): the first
// boundary strictly greater than it; -1 when there is none.
int dsn_band_of(const float* half, float value);
// Stores one boundary k (0..15) of a half of the grid. A value of 0 or
// below clears it; otherwise the boundaries below k that are not smaller
// than the value are cleared, and those above k that are smaller than the
// value or beyond the limit take the limit.
void gsp_set_dsn_boundary(float value, float limit, int k, float* half);
