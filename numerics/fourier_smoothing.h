// Low-pass smoothing of one image row in the frequency domain. The twiddle
// table and the work buffer live in blocks of the large memory manager
// between calls (released, so they may be paged out), which lets
// consecutive rows of one length reuse them; fourier_release frees them at
// shutdown, before the large memory manager goes.
#pragma once
#include <cstdint>

// In-place complex transform of n (a power of two) points. Forward: kernel
// exp(-2 pi i jk / n), unscaled; inverse: scaled by 1/n first, kernel
// exp(+2 pi i jk / n). -1 (arrays untouched) when the twiddle table cannot
// be had or n is not a power of two.
int fft_f(float* real, float* imaginary, int n, int inverse);

// Pads the line to a power of two (continuing from the last sample back
// towards the first), attenuates frequency j by max(0, 1 - (x j / n)^2) and
// transforms back, rounding and clamping to the sample range. out may be
// in. Without work storage the line is copied unchanged.
void fourier_smooth_s(uint16_t* out, const uint16_t* in, int len, double x);
void fourier_smooth_b(uint8_t* out, const uint8_t* in, int len, double x);

// Frees the twiddle table and the work buffer and forgets them.
void fourier_release();
