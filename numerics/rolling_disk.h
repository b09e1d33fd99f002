// Background of one line (an image row or column, or a density trace) by
// rolling a disk along the underside of the profile. In a background line
// the sample type's largest value (65535, 255) marks a gap: no value.
#pragma once
#include <cstdint>

enum : int {
  DISK_CONTACT_ONLY = 0x1,    // only the contact points, at the profile's value
  DISK_FILL_GAPS = 0x2,       // 0x2 or 0x4: fill the gaps (extended to the ends)
  DISK_FILL_GAPS_ALT = 0x4,
  DISK_DROP_STEEP = 0x10,     // drop contact points on steep steps
  DISK_CLIP = 0x20,           // with gap filling: clip to the profile
  DISK_ADD_CONTACTS = 0x40,   // with gap filling: add contacts until nowhere above the profile
  DISK_DROP_ISOLATED = 0x80,  // drop isolated contact points
  DISK_BLANK_ENDS = 0x100,    // blank radius/4 samples at both ends
};

// ceiling 0: none; otherwise only values below it are written.
void calc_disk_bkgd_s(uint16_t* background, const uint16_t* profile, int len, int ceiling,
                      int radius, int flags);
// Knows the flags 0x1, 0x2/0x4 and 0x10; gap filling always clips to the profile.
void calc_disk_bkgd_b(uint8_t* background, const uint8_t* profile, int len, int ceiling,
                      int radius, int flags);

// Linear interpolation across gaps; with extend, the ends take the nearest
// value (16-bit) or continue the line's trend (8-bit). -1 when the line has
// no value at all (it is then set to 0).
int fill_gaps_s(uint16_t* line, int len, int extend);
int fill_gaps_b(uint8_t* line, int len, int extend);

// (1, 2, 1) / 4 smoothing with halved end pairs; out may be in.
void smooth121_s(uint16_t* out, const uint16_t* in, int len);
void smooth121_b(uint8_t* out, const uint8_t* in, int len);
