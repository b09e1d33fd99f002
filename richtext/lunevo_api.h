// What the rich-text library shares with the program: the mark of an
// exported class, and the records of points, sizes and rectangles its
// operations take and give.
//
// The library is built with every name hidden; a class marked LUNEVO_API is
// exported whole (its members, virtual table and type information). Both
// sides use the same headers, compiler and standard library, so the classes'
// layouts agree.
#pragma once
#include <cstdint>

#define LUNEVO_API __attribute__((visibility("default")))

// Logical units of a device context, y downwards.
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};

// Right and bottom edges excluded; empty when either extent is not positive.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const RECT&, const RECT&) = default;
};
