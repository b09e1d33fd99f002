// Area-averaging resampling of image rows to a new length, and of whole
// images to a new number of rows, for 8-bit and unsigned 16-bit pixels.
#pragma once
#include <cstdint>
#include <functional>

// Resample one row of n pixels to m pixels. Returns 0.
int xlthorz(uint8_t* out, int m, const uint8_t* in, int n);
int xlthorz_s(uint16_t* out, int m, const uint16_t* in, int n);

// Combine n input rows of w pixels into m output rows. getRow fills a buffer
// of w pixels with the next input row (called exactly n times); putRow
// receives the next output row (called exactly m times). Returns -1 when w is
// not positive or the work rows cannot be allocated (nothing read or
// written then), else 0.
using xlt_row8_fn = std::function<void(uint8_t* row)>;
using xlt_row16_fn = std::function<void(uint16_t* row)>;
int xltvert(const xlt_row8_fn& putRow, int m, const xlt_row8_fn& getRow, int n, int w);
int xltvert_s(const xlt_row16_fn& putRow, int m, const xlt_row16_fn& getRow, int n, int w);
