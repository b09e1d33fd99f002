// Standard spot numbers (SSP) as users read and type them, the map from a
// number to its spot, and the pH orientation of a gel.
//
// An SSP is grid cell x 1000 + serial: the cell (0..99) is 10 x the x cell
// plus the y cell of a 10 by 10 grid over the gel, the serial 1..999 counts
// within the cell. So the two leading decimal digits of the five-digit
// number name the cell. Serials below 100 are written with four digits
// (23005 is "2305"), larger ones with five ("23105"); 0 is no number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class GelSpots;

constexpr int32_t kSspCellFactor = 1000;
constexpr int kSspCellCount = 100;
constexpr int kSspGridCells = 10;  // per axis
constexpr int32_t kSspMaxSerial = 999;
constexpr int32_t kSspMaxNumber = 99999;
constexpr int32_t kSspNoNumber = 0;
// The written forms' lengths, and the mark after a reference number.
constexpr int kSspShortDigits = 4;
constexpr int kSspLongDigits = 5;
constexpr char kSspReferenceMark = 'R';
// What ssp_parse answers for a text it cannot read.
constexpr int32_t kSspUnreadable = -1;
// What a numbering answers when no free serial was found.
constexpr int32_t kSspNotAssigned = -2;

// Whether a stored value is a number (1..99999).
inline bool ssp_is_number(int32_t n) { return n >= 1 && n <= kSspMaxNumber; }

// A four-digit number of older files as the five-digit value: 2305 is 23005.
int32_t ssp_expand(int32_t four_digit);
// The written form: "%05d" with its third character dropped when that is a
// '0' (23005 "2305", 5 "0005", 0 "0000", 23105 "23105").
std::string ssp_format(int32_t number);
// A number typed by a user: the first run of digits, skipping anything
// before it. Four digits are the four-digit form; five are taken as they
// stand unless their third digit is '0' (such numbers are typed with four).
// Anything else is kSspUnreadable.
int32_t ssp_parse(const char* text);

// The spots of the gel's present numbers (a later spot with the same number
// takes the place of the earlier).
class SspIndex {
 public:
  explicit SspIndex(const GelSpots& gs);
  // The spot of the number, -1 when none holds it.
  int mFind(int32_t number) const;
  std::size_t mSize() const { return m_spots.size(); }

 private:
  std::unordered_map<int32_t, int> m_spots;
};

// Whether pI rises with x on the gel; without gel spots the user's "pH
// gradient" preference decides (an empty one counts as acid-base).
bool gsp_is_acid_base(const GelSpots* gs);
