// Sums of products of double arrays, the inner loops of the Gaussian fits:
// two lanes at once where the processor has them (SSE2), in partial sums
// that do not wait on each other.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// out = {sum f0 d, sum f1 d, sum f2 d} over [i0, i1].
inline void dot_project3(const double* f0, const double* f1, const double* f2, const double* d, int i0, int i1,
                         double out[3]) {
  int i = i0;
  double a = 0, b = 0, c = 0;
#if defined(__SSE2__)
  __m128d a0 = _mm_setzero_pd(), a1 = a0, b0 = a0, b1 = a0, c0 = a0, c1 = a0;
  for (; i + 3 <= i1; i += 4) {
    const __m128d d0 = _mm_loadu_pd(d + i), d1 = _mm_loadu_pd(d + i + 2);
    a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_loadu_pd(f0 + i), d0));
    a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_loadu_pd(f0 + i + 2), d1));
    b0 = _mm_add_pd(b0, _mm_mul_pd(_mm_loadu_pd(f1 + i), d0));
    b1 = _mm_add_pd(b1, _mm_mul_pd(_mm_loadu_pd(f1 + i + 2), d1));
    c0 = _mm_add_pd(c0, _mm_mul_pd(_mm_loadu_pd(f2 + i), d0));
    c1 = _mm_add_pd(c1, _mm_mul_pd(_mm_loadu_pd(f2 + i + 2), d1));
  }
  double lanes[2];
  _mm_storeu_pd(lanes, _mm_add_pd(a0, a1));
  a = lanes[0] + lanes[1];
  _mm_storeu_pd(lanes, _mm_add_pd(b0, b1));
  b = lanes[0] + lanes[1];
  _mm_storeu_pd(lanes, _mm_add_pd(c0, c1));
  c = lanes[0] + lanes[1];
#endif
  for (; i <= i1; ++i) {
    a += f0[i] * d[i];
    b += f1[i] * d[i];
    c += f2[i] * d[i];
  }
  out[0] = a;
  out[1] = b;
  out[2] = c;
}

// sum a b over [i0, i1].
inline double dot_product(const double* a, const double* b, int i0, int i1) {
  int i = i0;
  double s = 0;
#if defined(__SSE2__)
  __m128d s0 = _mm_setzero_pd(), s1 = s0;
  for (; i + 3 <= i1; i += 4) {
    s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
    s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(b + i + 2)));
  }
  double lanes[2];
  _mm_storeu_pd(lanes, _mm_add_pd(s0, s1));
  s = lanes[0] + lanes[1];
#endif
  for (; i <= i1; ++i) s += a[i] * b[i];
  return s;
}
