/*
 * Gives gel spots their grid numbers and turns such numbers into text and back. An assignment
 * finds the row from the spot's y and the column from its x in dsn_grid, raises that cell's
 * counter in dsn_cell_count and packs the three into one integer. The counters are derived from
 * the dsn column: when numbers or boundaries have been loaded or changed, they must be rebuilt
 * before the next assignment, or a serial already in use could be handed out again.
 */
#include "detection/gel_spots_dsn.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "detection/gel_spots_services.h"

namespace {

constexpr const char* kDsnNoneText = "()";
// Room for two letters, five digits and the terminator, with some spare.
constexpr std::size_t kDsnTextSize = 16;
// The serial of a typed number has at most this many digits.
constexpr int kDsnMaxDigits = 5;

int dsn_letter_index(char c) {
  const char upper = char(std::toupper(static_cast<unsigned char>(c)));
  // strchr also finds the terminator, so without the test on upper a null character would come
  // back as index 16, one past the last band.
  const char* at = upper ? std::strchr(kDsnLetters, upper) : nullptr;
  return at ? int(at - kDsnLetters) : -1;
}

bool dsn_has_columns(const GelSpots& gs) { return gs.dsn && gs.dsn_grid && gs.xcrd && gs.ycrd; }

}  // namespace

bool dsn_is_number(int32_t dsn) {
  return dsn > 0 && dsn_row(dsn) < kDsnBands && dsn_column(dsn) < kDsnBands && dsn_serial(dsn) > 0;
}

const char* dsn_format(int32_t dsn) {
  static char text[kDsnTextSize];
  if (!dsn_is_number(dsn)) return kDsnNoneText;
  // Two digits are a minimum width: row 2, column 9 and serial 7 give "CK07", while serial 12345
  // in the same cell gives "CK12345".
  std::snprintf(text, sizeof text, "%c%c%02d", kDsnLetters[dsn_row(dsn)], kDsnLetters[dsn_column(dsn)],
                int(dsn_serial(dsn)));
  return text;
}

int32_t dsn_parse(const char* text) {
  if (!text || std::strlen(text) <= 2) return kDsnNoNumber;
  const int row = dsn_letter_index(text[0]), column = dsn_letter_index(text[1]);
  if (row < 0 || column < 0) return kDsnNoNumber;
  const char* p = text + 2;
  while (*p == ' ' || *p == '\t') ++p;
  // The serial is counted before it is converted: a longer run of digits
  // would reach into the column's bits.
  int digits = 0;
  int32_t serial = 0;
  while (std::isdigit(static_cast<unsigned char>(p[digits]))) {
    if (++digits > kDsnMaxDigits) return kDsnNoNumber;
    serial = serial * 10 + (p[digits - 1] - '0');
  }
  if (serial < 1 || serial > kDsnMaxSerial) return kDsnNoNumber;
  return dsn_make(row, column, serial);
}

int dsn_band_of(const float* half, float value) {
  if (!half) return -1;
  // Cleared boundaries hold 0 and so are passed over for a positive value: with 10, 0, 25 a value
  // of 12 falls in band 2.
  for (int k = 0; k < kDsnBands; ++k)
    if (half[k] > value) return k;
  return -1;
}

void gsp_set_dsn_boundary(float value, float limit, int k, float* half) {
  if (!half || k < 0 || k >= kDsnBands) return;
  if (value <= 0) {
    half[k] = 0;
    return;
  }
  for (int j = 0; j < k; ++j)
    if (half[j] >= value) half[j] = 0;
  half[k] = value;
  // Cleared boundaries above k hold 0, which is below the value, so they become the limit as well.
  for (int j = k + 1; j < kDsnBands; ++j)
    if (half[j] < value || half[j] > limit) half[j] = limit;
}

// ---------------------------------------------------------------------------
// The gel spots' side

std::string GelSpots::mGetDsnText(int i) const {
  if (!dsn || i < 0 || i >= totspots) return "0";
  return std::string(dsn_format(dsn[i])) + (mTestSpotFlags(i, GSP_REFERENCE_DSN) ? "R" : "");
}

bool GelSpots::mHasDsn(int i) const { return dsn && i >= 0 && i < totspots && dsn[i] != kDsnNoNumber; }

int GelSpots::mCountDsnSpots() const {
  if (!dsn) return 0;
  return int(std::count_if(dsn, dsn + totspots, [](int32_t v) { return v > 0; }));
}

void GelSpots::mClearDsnGrid() {
  if (dsn_grid) std::fill(dsn_grid, dsn_grid + kGspDsnGridCount, 0.0f);
  std::memset(dsn_cell_count, 0, sizeof dsn_cell_count);
}

void GelSpots::mRebuildDsnCounters() {
  std::memset(dsn_cell_count, 0, sizeof dsn_cell_count);
  if (!dsn || !dsn_grid) return;
  const int set_values = int(std::count_if(dsn_grid, dsn_grid + kGspDsnGridCount, [](float v) { return v != 0; }));
  if (set_values < kDsnMinGridValues) return;
  for (int i = 0; i < totspots; ++i) {
    if (!dsn_is_number(dsn[i])) continue;
    uint16_t& count = dsn_cell_count[dsn_row(dsn[i])][dsn_column(dsn[i])];
    // The highest serial counts, not the number of spots: serials 3 and 7 leave the counter at 7
    // and the next spot gets 8, so gaps are not filled.
    count = std::max(count, uint16_t(dsn_serial(dsn[i])));
  }
}

int32_t GelSpots::mAssignDsn(int i) {
  if (i < 0 || i >= totspots || !dsn_has_columns(*this)) return kDsnNotAssigned;
  const int row = dsn_band_of(dsn_grid + kDsnRowHalf, ycrd[i]);
  const int column = dsn_band_of(dsn_grid + kDsnColumnHalf, xcrd[i]);
  if (row < 0 || column < 0) return kDsnNotAssigned;
  uint16_t& count = dsn_cell_count[row][column];
  // A full cell hands out nothing: its counter would wrap to serial 0 and
  // then repeat numbers already taken.
  if (count >= kDsnMaxSerial) return kDsnNotAssigned;
  ++count;
  dsn[i] = dsn_make(row, column, count);
  return dsn[i];
}

void GelSpots::mRestoreSpot(int i) {
  mSetSpotFlags(i, GSP_VALID);
  mClearSpotFlags(i, GSP_CANCELLED);
}

void GspExperimentServices::mRebuildDsnCellCounts(GelSpots* gs) {
  if (gs) gs->mRebuildDsnCounters();
}
