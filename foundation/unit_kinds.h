// Quantity unit kinds: the unit in which an image's pixel values are
// quantified, kept with every image as a kind number 0..11, with its long
// and short texts, its default full-scale value and its number in the two
// code sets of the image files: code A (0..8, the scan files' unit codes)
// and code B (0..11, the quantity unit code of gel images, gel spots and
// experiments, whose names are unit_name of name_tables.h).
#pragma once

enum : int {
  UNIT_NONE = 0,
  UNIT_OD = 1,
  UNIT_PSL = 2,
  UNIT_CPM = 3,
  UNIT_HLU = 4,
  UNIT_RD = 5,
  UNIT_INTENSITY = 6,
  UNIT_OD_UNCALIBRATED = 7,
  UNIT_RD_UNCALIBRATED = 8,
  UNIT_COUNTS = 9,
  UNIT_DPM = 10,
  UNIT_USER = 11,
};

// The form argument of the texts: 1 long, anything else short.
constexpr int UNIT_TEXT_LONG = 1;

// The kind's text; "Illegal unit" for a kind outside 0..11.
const char* unit_kind_name(int kind, int form);
// Copies unit_kind_name into target, at most size - 1 characters and the
// terminating zero (nothing for size <= 0); returns target.
char* unit_kind_text(char* target, int size, int kind, int form);

// 3.0 for the densities, 100.0 for PSL, CPM, HLU, DPM and user units, 255.0
// for intensity and counts, 1.0 otherwise.
double unit_full_scale(int kind);

// Code A of a kind (several kinds share one code) and the kind of a code A
// (c + 1 for 0..8, else OD).
int unit_to_code9(int kind);
int unit_from_code9(int code);
// Code B of a kind and the kind of a code B; every kind 0..11 survives the
// round trip, other kinds write 0 and other codes read as counts.
int unit_to_code12(int kind);
int unit_from_code12(int code);

// Pixel depth codes.
enum : int { PIXEL_DEPTH_8 = 0, PIXEL_DEPTH_16 = 1 };
// Bytes per pixel of a pixel depth code: 1 for 8-bit, 2 for 16-bit, else 0.
int pixel_depth_bytes(int code);
