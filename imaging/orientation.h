// Turning and mirroring blocks of 8-bit or 16-bit pixels in place. A block
// holds `height` rows of `width` pixels, row 0 the bottom of the image, so
// "clockwise" and "top" are meant as the image is seen, y growing upwards.
// A quarter turn swaps width and height; the caller takes the new sizes.
// Each operation returns 0, or -1 for a negative size, a null block with
// pixels, or (quarter turns only) no memory for the scratch block; on -1 the
// block is unchanged.
#pragma once
#include <cstdint>

// A quarter turn counter-clockwise: the right column becomes the top row.
// Followed by flip_rows it transposes the block, which is how column-wise
// layouts are turned into rows.
int rotate_90(uint8_t* block, int width, int height);
int rotate_90_s(uint16_t* block, int width, int height);
// A quarter turn clockwise: the left column becomes the top row.
int rotate_270(uint8_t* block, int width, int height);
int rotate_270_s(uint16_t* block, int width, int height);
// A half turn; needs no scratch block.
int rotate_180(uint8_t* block, int width, int height);
int rotate_180_s(uint16_t* block, int width, int height);

// Reverses the order of the rows (a vertical flip).
int flip_vertical_b(uint8_t* block, int width, int rows);
int flip_vertical_s(uint16_t* block, int width, int rows);
// Mirrors every row left to right (a horizontal flip).
int flip_rows_b(uint8_t* block, int width, int rows);
int flip_rows_s(uint16_t* block, int width, int rows);
