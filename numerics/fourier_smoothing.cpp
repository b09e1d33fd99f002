/*
 * Smooths one row of samples by padding it to a power of two, transforming it, damping the higher
 * frequencies and transforming back. The public entry points share one template, which locks the
 * work block and calls fft_f twice; fft_f locks the twiddle table and releases it itself. Both
 * blocks are file-wide state reused from row to row, so calls must not overlap. When either block
 * cannot be had, the row comes out as it went in.
 */
#include "numerics/fourier_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/large_memory.h"

namespace {

// A block of the large memory manager kept between calls: locked (address)
// while in use, released (handle) in between.
struct KeptBlock {
  const char* name;
  const char* auxname;
  // A non-null address means locked. After a relock the handle stays set beside it, so free()
  // tests address first and release() overwrites the handle.
  void* address = nullptr;
  qvb* handle = nullptr;
  std::size_t size = 0;

  // The block locked, or null when it is gone (then forgotten).
  void* lock() {
    if (!qvm_is_setup()) forget();
    if (!address && handle) {
      address = qvb_reclaim_or_report(handle);
      if (!address) {
        qvb_free(handle);
        forget();
      }
    }
    return address;
  }
  void* allocate(std::size_t bytes) {
    // The old block goes first and its contents are not carried over; if the allocation fails,
    // size stays 0.
    free();
    // Without the manager (before start-up or after shutdown) there is no
    // block, and no failure to report.
    if (!qvm_is_setup()) return nullptr;
    address = qvm_alloc_or_report(name, auxname, bytes);
    if (address) size = bytes;
    return address;
  }
  void release(int dirty) {
    if (!address) return;
    handle = qvm_release(address, dirty);
    address = nullptr;
    if (!handle) forget();
  }
  void free() {
    if (qvm_is_setup()) {
      if (address)
        qvm_free(address);
      else if (handle)
        qvb_free(handle);
    }
    forget();
  }
  void forget() {
    address = nullptr;
    handle = nullptr;
    size = 0;
  }
};

KeptBlock g_twiddle{"fft", "buffer"};
int g_twiddle_n = 0;
KeptBlock g_work{"Fourier", "stbuf"};

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The table for n, locked: -sin, sin and cos of 2 pi k / n, each n + 20 long.
float* twiddle_table(int n) {
  const std::size_t stride = static_cast<std::size_t>(n) + 20;
  if (g_twiddle_n == n) {
    if (void* p = g_twiddle.lock()) return static_cast<float*>(p);
  }
  // Cleared before the attempt, so a failed allocation leaves no length that claims a table.
  g_twiddle_n = 0;
  auto* table = static_cast<float*>(g_twiddle.allocate(3 * stride * sizeof(float)));
  if (!table) return nullptr;
  for (int k = 0; k < n; ++k) {
    const double angle = 2.0 * M_PI * k / n;
    table[k] = static_cast<float>(-std::sin(angle));
    table[stride + k] = static_cast<float>(std::sin(angle));
    table[2 * stride + k] = static_cast<float>(std::cos(angle));
  }
  g_twiddle_n = n;
  return table;
}

template <typename T>
void smooth(T* out, const T* in, int len, double x, int maximum) {
  if (!out || !in || len <= 0) return;
  int n = 1;
  while (n < len) n <<= 1;
  const std::size_t stride = static_cast<std::size_t>(n) + 20;
  // Two float arrays of n + 20 each: for n = 1024 that is 8272 bytes, with im starting at element
  // 1044.
  const std::size_t bytes = 8 * static_cast<std::size_t>(n) + 80;
  float* re = static_cast<float*>(g_work.size == bytes ? g_work.lock() : nullptr);
  if (!re) re = static_cast<float*>(g_work.allocate(bytes));
  if (!re) {
    if (out != in) std::memmove(out, in, sizeof(T) * static_cast<std::size_t>(len));
    return;
  }
  float* im = re + stride;
  for (int k = 0; k < len; ++k) {
    re[k] = in[k];
    im[k] = 0.0f;
  }
  // The padding runs from the last sample back towards the first, so the
  // periodic line has no jump.
  const int step = (static_cast<int>(in[0]) - static_cast<int>(in[len - 1])) / (n - len + 1);
  // With len 5, n 8, first sample 10 and last 50, step is -40 / 4 = -10 and the padding reads 40,
  // 30, 20, leading back to 10. The divisor is at least 1, since n >= len.
  for (int k = len; k < n; ++k) {
    re[k] = static_cast<float>(static_cast<int>(in[len - 1]) + (k - len + 1) * step);
    im[k] = 0.0f;
  }
  if (fft_f(re, im, n, 0) == 0) {
    const double d = (x / n) * (x / n);
    // Starting at 1 keeps the mean. Bins j and n - j get the same factor, so the result stays
    // real: with x = 256 and n = 1024, bins 2 and 1022 are both scaled by 0.75, and bins 4 to 1020
    // drop to 0.
    for (int j = 1; j < n; ++j) {
      const double f = j < n / 2 ? static_cast<double>(j) : static_cast<double>(n - j);
      const float factor = static_cast<float>(std::max(0.0, 1.0 - d * f * f));
      re[j] *= factor;
      im[j] *= factor;
    }
    if (fft_f(re, im, n, 1) == 0) {
      for (int k = 0; k < len; ++k) {
        const long v = std::lround(re[k]);
        out[k] = static_cast<T>(v < 0 ? 0 : v > maximum ? maximum : v);
      }
      g_work.release(0);
      return;
    }
  }
  // No twiddle table: the line goes through unchanged.
  if (out != in) std::memmove(out, in, sizeof(T) * static_cast<std::size_t>(len));
  g_work.release(0);
}

}  // namespace

int fft_f(float* real, float* imaginary, int n, int inverse) {
  if (!real || !imaginary || !power_of_two(n)) return -1;
  float* table = twiddle_table(n);
  if (!table) return -1;
  const std::size_t stride = static_cast<std::size_t>(n) + 20;
  const float* sine = inverse ? table + stride : table;  // +sin inverse, -sin forward
  const float* cosine = table + 2 * stride;
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int k = 0; k < n; ++k) {
      real[k] *= scale;
      imaginary[k] *= scale;
    }
  }
  // Bit-reversal reordering: j counts upwards with its bits mirrored, so for n = 8 index 1 pairs
  // with 4 and 3 with 6. The i < j test swaps each pair once.
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) {
      std::swap(real[i], real[j]);
      std::swap(imaginary[i], imaginary[j]);
    }
  }
  for (int h = 2; h <= n; h <<= 1) {
    const int half = h / 2;
    // The first butterfly of each group has a twiddle factor of 1, so it needs no table and no
    // multiplication.
    for (int s = 0; s < n; s += h) {
      const int a0 = s, b0 = s + half;
      const float tr = real[b0], ti = imaginary[b0];
      real[b0] = real[a0] - tr;
      imaginary[b0] = imaginary[a0] - ti;
      real[a0] += tr;
      imaginary[a0] += ti;
    }
    for (int l = 1; l < half; ++l) {
      // Scales the index to the full table: for n = 8, h = 4, l = 1 it gives 2, a quarter turn.
      const int t = l * (n / h);
      const float wr = cosine[t], wi = sine[t];
      for (int s = 0; s < n; s += h) {
        const int a = s + l, b = a + half;
        const float tr = wr * real[b] - wi * imaginary[b];
        const float ti = wr * imaginary[b] + wi * real[b];
        real[b] = real[a] - tr;
        imaginary[b] = imaginary[a] - ti;
        real[a] += tr;
        imaginary[a] += ti;
      }
    }
  }
  g_twiddle.release(0);
  return 0;
}

void fourier_smooth_s(uint16_t* out, const uint16_t* in, int len, double x) {
  smooth(out, in, len, x, 65535);
}

void fourier_smooth_b(uint8_t* out, const uint8_t* in, int len, double x) {
  smooth(out, in, len, x, 255);
}

void fourier_release() {
  g_work.free();
  g_twiddle.free();
  g_twiddle_n = 0;
}
