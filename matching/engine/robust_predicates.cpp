// The stages follow the published algorithm step for step; only the names and
// the C++ form are our own. Every sum and product must round to double on its
// own: fused multiply-adds would lose the rounding errors the expansions
// capture, so contraction is turned off for this file.
#include "matching/engine/robust_predicates.h"

#include <cmath>

#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// x + y == a + b exactly, |a| >= |b|.
inline void pred_fast_two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  const double bvirt = x - a;
  // Because a dominates, bvirt is the part of b that reached x, and y is the part that was lost.
  // With a = 1 and b = 2^-60, x is 1, bvirt is 0 and y is 2^-60.
  y = b - bvirt;
}

// Gives the same exact pair without requiring |a| >= |b|, by recovering the rounded share of both
// operands; it costs six operations instead of three.
inline void pred_two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  const double bvirt = x - a;
  const double avirt = x - bvirt;
  const double bround = b - bvirt;
  const double around = a - avirt;
  y = around + bround;
}

// The rounding error y of x = a - b.
inline void pred_two_diff_tail(double a, double b, double x, double& y) {
  // x must be the already rounded a - b. The adaptive stages keep their differences and call this
  // only when the cheaper tests have failed.
  const double bvirt = a - x;
  const double avirt = x + bvirt;
  const double bround = bvirt - b;
  const double around = a - avirt;
  y = around + bround;
}

inline void pred_two_diff(double a, double b, double& x, double& y) {
  x = a - b;
  pred_two_diff_tail(a, b, x, y);
}

// Cuts a into two halves short enough that products of halves are exact in a double. With the
// splitter 2^27 + 1, a = 1 + 2^-40 gives hi = 1 and lo = 2^-40. Values near the top of the double
// range would overflow in splitter * a.
inline void pred_split(double splitter, double a, double& hi, double& lo) {
  const double c = splitter * a;
  const double abig = c - a;
  hi = c - abig;
  lo = a - hi;
}

// Takes b already split, so a caller with many factors a splits b once. The four partial products
// are taken off x from the largest to the smallest, which leaves y = a * b - x. For a = b = 1 +
// 2^-30, x is 1 + 2^-29 and y is 2^-60.
inline void pred_two_product_presplit(double splitter, double a, double b, double bhi, double blo,
                                      double& x, double& y) {
  x = a * b;
  double ahi, alo;
  pred_split(splitter, a, ahi, alo);
  const double err1 = x - (ahi * bhi);
  const double err2 = err1 - (alo * bhi);
  const double err3 = err2 - (ahi * blo);
  y = (alo * blo) - err3;
}

inline void pred_two_product(double splitter, double a, double b, double& x, double& y) {
  double bhi, blo;
  pred_split(splitter, b, bhi, blo);
  pred_two_product_presplit(splitter, a, b, bhi, blo, x, y);
}

inline void pred_square(double splitter, double a, double& x, double& y) {
  x = a * a;
  double ahi, alo;
  pred_split(splitter, a, ahi, alo);
  const double err1 = x - (ahi * ahi);
  // The two equal mixed products are taken off together, which saves a multiplication over the
  // general product.
  const double err3 = err1 - ((ahi + ahi) * alo);
  y = (alo * alo) - err3;
}

// (x2, x1, x0) = (a1, a0) - b and its two-by-two forms.
inline void pred_two_one_diff(double a1, double a0, double b, double& x2, double& x1, double& x0) {
  // The rounding error of the low part is final as x0; the rounded value i is carried into the
  // high part.
  double i;
  pred_two_diff(a0, b, i, x0);
  pred_two_sum(a1, i, x2, x1);
}

inline void pred_two_one_sum(double a1, double a0, double b, double& x2, double& x1, double& x0) {
  double i;
  pred_two_sum(a0, b, i, x0);
  pred_two_sum(a1, i, x2, x1);
}

// x[0..3] = (a1, a0) - (b1, b0), least significant first.
inline void pred_two_two_diff(double a1, double a0, double b1, double b0, double* x) {
  double j, z;
  // Removes b0 first and then b1, so x[0] is settled before the larger parts. Readers of x depend
  // on this order from least to most significant.
  pred_two_one_diff(a1, a0, b0, j, z, x[0]);
  pred_two_one_diff(j, z, b1, x[3], x[2], x[1]);
}

inline void pred_two_two_sum(double a1, double a0, double b1, double b0, double* x) {
  double j, z;
  pred_two_one_sum(a1, a0, b0, j, z, x[0]);
  pred_two_one_sum(j, z, b1, x[3], x[2], x[1]);
}

// The exact 2 x 2 determinant a * b - c * d as four components.
inline void pred_cross(double splitter, double a, double b, double c, double d, double* x) {
  // All four components are written, zeros included, which is why callers pass a fixed length of
  // 4.
  double s1, s0, t1, t0;
  pred_two_product(splitter, a, b, s1, s0);
  pred_two_product(splitter, c, d, t1, t0);
  pred_two_two_diff(s1, s0, t1, t0, x);
}

// The exact a * b + c * d as four components.
inline void pred_cross_sum(double splitter, double a, double b, double c, double d, double* x) {
  double s1, s0, t1, t0;
  pred_two_product(splitter, a, b, s1, s0);
  pred_two_product(splitter, c, d, t1, t0);
  pred_two_two_sum(s1, s0, t1, t0, x);
}

// a^2 + b^2 as four components.
inline void pred_square_sum(double splitter, double a, double b, double* x) {
  double a1, a0, b1, b0;
  pred_square(splitter, a, a1, a0);
  pred_square(splitter, b, b1, b0);
  pred_two_two_sum(a1, a0, b1, b0, x);
}

// The running sum of the in-circle stages: adds an expansion and swaps the
// two buffers.
struct PredFinal {
  double* now;
  double* other;
  int length;
  void add(int len, const double* e) {
    // The sum is written while both inputs are still being read, so the target must be a separate
    // buffer; swapping the pointers makes the new sum current without copying.
    length = expansionSumZeroElim(length, now, len, e, other);
    double* t = now;
    now = other;
    other = t;
  }
};

}  // namespace

// Measures the rounding of double at run time and derives the error limits from it. The constants
// must be filled in before any predicate uses them.
void initExactArithmetic(PredicateConstants& c) {
  bool every_other = true;
  double half = 0.5;
  double check = 1.0, lastcheck;
  c.epsilon = 1.0;
  c.splitter = 1.0;
  // Halve epsilon until it is too small to change 1 + epsilon; the splitter
  // doubles on every second step, so it ends at 2^ceil(p / 2).
  do {
    lastcheck = check;
    c.epsilon *= half;
    if (every_other) c.splitter *= 2.0;
    every_other = !every_other;
    check = 1.0 + c.epsilon;
  } while ((check != 1.0) && (check != lastcheck));
  // For 53-bit doubles the loop ends with epsilon 2^-53 after 27 doublings of the splitter, so
  // this gives 2^27 + 1 = 134217729.
  c.splitter += 1.0;
  // The small second term in each factor covers the rounding made in evaluating the limit itself.
  // The A and B limits shrink with epsilon, the C limits with its square, so later stages can
  // accept much smaller determinants. For example, ccwerrboundA is about 3.3e-16.
  const double e = c.epsilon;
  c.resulterrbound = (3.0 + 8.0 * e) * e;
  c.ccwerrboundA = (3.0 + 16.0 * e) * e;
  c.ccwerrboundB = (2.0 + 12.0 * e) * e;
  c.ccwerrboundC = (9.0 + 64.0 * e) * e * e;
  c.iccerrboundA = (10.0 + 96.0 * e) * e;
  c.iccerrboundB = (4.0 + 48.0 * e) * e;
  c.iccerrboundC = (44.0 + 576.0 * e) * e * e;
}

// Adds two expansions exactly. Each input needs at least one component, ordered from least to most
// significant, and h needs room for elen + flen values and must not overlap an input. The result
// has at least one component, a single 0.0 when the sum is zero.
int expansionSumZeroElim(int elen, const double* e, int flen, const double* f, double* h) {
  // The components merge by magnitude; reads never run past either input.
  int ei = 0, fi = 0, hi = 0;
  double enow = e[0], fnow = f[0];
  double q, qnew, hh;
  // The 0.0 past the end is only a filler; the loops test the indices before they use a component.
  const auto next_e = [&]() { enow = (++ei < elen) ? e[ei] : 0.0; };
  const auto next_f = [&]() { fnow = (++fi < flen) ? f[fi] : 0.0; };
  // True when f is larger in magnitude than e, found without taking absolute values. For e = -3
  // and f = 1 the two comparisons differ, so f, the smaller, goes first.
  if ((fnow > enow) == (fnow > -enow)) {
    q = enow;
    next_e();
  } else {
    q = fnow;
    next_f();
  }
  if (ei < elen && fi < flen) {
    if ((fnow > enow) == (fnow > -enow)) {
      // The short sum is enough here because q is still a single smallest component. Later q holds
      // an accumulated sum, so the loop uses the full form.
      pred_fast_two_sum(enow, q, qnew, hh);
      next_e();
    } else {
      pred_fast_two_sum(fnow, q, qnew, hh);
      next_f();
    }
    q = qnew;
    // Dropping zero errors keeps expansions short, which saves work in every later operation on
    // them.
    if (hh != 0.0) h[hi++] = hh;
    while (ei < elen && fi < flen) {
      if ((fnow > enow) == (fnow > -enow)) {
        pred_two_sum(q, enow, qnew, hh);
        next_e();
      } else {
        pred_two_sum(q, fnow, qnew, hh);
        next_f();
      }
      q = qnew;
      if (hh != 0.0) h[hi++] = hh;
    }
  }
  // At most one of the two remaining loops runs, since the merge ends when one input is used up.
  while (ei < elen) {
    pred_two_sum(q, enow, qnew, hh);
    next_e();
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  while (fi < flen) {
    pred_two_sum(q, fnow, qnew, hh);
    next_f();
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  // A zero total is still stored when nothing else was, so callers can read h[0] and the last
  // component without a length test.
  if ((q != 0.0) || (hi == 0)) h[hi++] = q;
  return hi;
}

// Multiplies an expansion by one double exactly. Every component yields up to two, so h needs 2 *
// elen places and must not overlap e.
int scaleExpansionZeroElim(const PredicateConstants& k, int elen, const double* e, double b,
                           double* h) {
  double bhi, blo, q, hh, product1, product0, sum;
  pred_split(k.splitter, b, bhi, blo);
  pred_two_product_presplit(k.splitter, e[0], b, bhi, blo, q, hh);
  int hi = 0;
  if (hh != 0.0) h[hi++] = hh;
  for (int i = 1; i < elen; ++i) {
    pred_two_product_presplit(k.splitter, e[i], b, bhi, blo, product1, product0);
    pred_two_sum(q, product0, sum, hh);
    if (hh != 0.0) h[hi++] = hh;
    // The high product outweighs the carried sum, so the short form suffices for this second
    // addition.
    pred_fast_two_sum(product1, sum, q, hh);
    if (hh != 0.0) h[hi++] = hh;
  }
  if ((q != 0.0) || (hi == 0)) h[hi++] = q;
  return hi;
}

// Adds from the smallest component up and rounds to one double. This is an approximation for the
// error tests, not the exact value.
double estimateExpansion(int elen, const double* e) {
  double q = e[0];
  for (int i = 1; i < elen; ++i) q += e[i];
  return q;
}

// Refines the determinant in steps and returns as soon as the estimate exceeds its error limit.
// detsum is the sum of the magnitudes of the two products from orient2D and scales those limits.
double orient2DAdaptive(const PredicateConstants& k, double ax, double ay, double bx, double by,
                        double cx, double cy, double detsum) {
  const double acx = ax - cx, bcx = bx - cx, acy = ay - cy, bcy = by - cy;
  double B[4];
  // B is the exact determinant of the rounded differences, so the only error left besides the
  // estimate is the rounding of the differences themselves.
  pred_cross(k.splitter, acx, bcy, acy, bcx, B);
  double det = estimateExpansion(4, B);
  double errbound = k.ccwerrboundB * detsum;
  if ((det >= errbound) || (-det >= errbound)) return det;

  double acxtail, acytail, bcxtail, bcytail;
  pred_two_diff_tail(ax, cx, acx, acxtail);
  pred_two_diff_tail(bx, cx, bcx, bcxtail);
  pred_two_diff_tail(ay, cy, acy, acytail);
  pred_two_diff_tail(by, cy, bcy, bcytail);
  // Without tails the differences were exact, so B already describes the true determinant and no
  // later stage could change it.
  if ((acxtail == 0.0) && (acytail == 0.0) && (bcxtail == 0.0) && (bcytail == 0.0)) return det;

  errbound = k.ccwerrboundC * detsum + k.resulterrbound * std::fabs(det);
  // Adds the products of one tail with one difference in plain arithmetic; products of two tails
  // are left to the limit above.
  det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
  if ((det >= errbound) || (-det >= errbound)) return det;

  // The sizes follow the additions below: 4 + 4 = 8, 8 + 4 = 12 and 12 + 4 = 16 components.
  double u[4], C1[8], C2[12], D[16];
  pred_cross(k.splitter, acxtail, bcy, acytail, bcx, u);
  const int c1len = expansionSumZeroElim(4, B, 4, u, C1);
  pred_cross(k.splitter, acx, bcytail, acy, bcxtail, u);
  const int c2len = expansionSumZeroElim(c1len, C1, 4, u, C2);
  pred_cross(k.splitter, acxtail, bcytail, acytail, bcxtail, u);
  const int dlen = expansionSumZeroElim(c2len, C2, 4, u, D);
  // The last component is the most significant and carries the sign of the exact sum; the value
  // itself is only approximate.
  return D[dlen - 1];
}

// Positive when a, b, c turn counterclockwise, negative when clockwise and zero when collinear.
// For (0,0), (1,0), (0,1) the left product is zero and the right one is -1, so the result is 1.
double orient2D(const PredicateConstants& k, double ax, double ay, double bx, double by, double cx,
                double cy) {
  const double detleft = (ax - cx) * (by - cy);
  const double detright = (ay - cy) * (bx - cx);
  const double det = detleft - detright;
  double detsum;
  if (detleft > 0.0) {
    // Products of opposite sign cannot cancel, so the rounded difference already has the right
    // sign.
    if (detright <= 0.0) return det;
    detsum = detleft + detright;
  } else if (detleft < 0.0) {
    if (detright >= 0.0) return det;
    detsum = -detleft - detright;
  } else {
    return det;
  }
  // For a = (1,1), b = (2,2), c = (0,0) both products are 2, so det is 0 and detsum 4. The limit
  // is about 1.3e-15, the test fails, and the adaptive form confirms 0 because no difference has a
  // tail.
  const double errbound = k.ccwerrboundA * detsum;
  if ((det >= errbound) || (-det >= errbound)) return det;
  return orient2DAdaptive(k, ax, ay, bx, by, cx, cy, detsum);
}

// Follows the same pattern as orient2DAdaptive: exact on rounded differences, then a first-order
// correction, then every remaining tail term. permanent is the magnitude sum from inCircle that
// scales the limits.
double inCircleAdaptive(const PredicateConstants& k, double ax, double ay, double bx, double by,
                        double cx, double cy, double dx, double dy, double permanent) {
  const double s = k.splitter;
  const double adx = ax - dx, bdx = bx - dx, cdx = cx - dx;
  const double ady = ay - dy, bdy = by - dy, cdy = cy - dy;

  double bc[4], ca[4], ab[4];
  double t8a[8], t8b[8], t16a[16], t16b[16], t16c[16];
  double adet[32], bdet[32], cdet[32], abdet[64];
  // The size covers the longest possible sum: 3 * 32 = 96 components at first, 6 * 48 = 288 from
  // the first-order terms and 3 * (144 + 112) = 768 from the point terms, 1152 together.
  double fin1[1152], fin2[1152];

  // One lifted term: (x^2 + y^2) * cross, exactly.
  const auto lifted = [&](const double* cross, double x, double y, double* out) {
    // Scaling twice by the same coordinate multiplies by its square: 4 components become 8, then
    // 16, and the x and y parts together fill up to 32.
    const int xl = scaleExpansionZeroElim(k, 4, cross, x, t8a);
    const int xxl = scaleExpansionZeroElim(k, xl, t8a, x, t16a);
    const int yl = scaleExpansionZeroElim(k, 4, cross, y, t8b);
    const int yyl = scaleExpansionZeroElim(k, yl, t8b, y, t16b);
    return expansionSumZeroElim(xxl, t16a, yyl, t16b, out);
  };
  // The points go round in the order a, b, c, so each minor is paired with the point it leaves
  // out. Swapping the factors of a minor would flip the sign of its term.
  pred_cross(s, bdx, cdy, cdx, bdy, bc);
  const int alen = lifted(bc, adx, ady, adet);
  pred_cross(s, cdx, ady, adx, cdy, ca);
  const int blen = lifted(ca, bdx, bdy, bdet);
  pred_cross(s, adx, bdy, bdx, ady, ab);
  const int clen = lifted(ab, cdx, cdy, cdet);
  const int ablen = expansionSumZeroElim(alen, adet, blen, bdet, abdet);
  // The first sum is written to fin1, which is also the current buffer; fin2 is free for the next
  // addition.
  PredFinal fin{fin1, fin2, expansionSumZeroElim(ablen, abdet, clen, cdet, fin1)};

  double det = estimateExpansion(fin.length, fin.now);
  double errbound = k.iccerrboundB * permanent;
  if ((det >= errbound) || (-det >= errbound)) return det;

  double adxtail, adytail, bdxtail, bdytail, cdxtail, cdytail;
  pred_two_diff_tail(ax, dx, adx, adxtail);
  pred_two_diff_tail(ay, dy, ady, adytail);
  pred_two_diff_tail(bx, dx, bdx, bdxtail);
  pred_two_diff_tail(by, dy, bdy, bdytail);
  pred_two_diff_tail(cx, dx, cdx, cdxtail);
  pred_two_diff_tail(cy, dy, cdy, cdytail);
  if ((adxtail == 0.0) && (bdxtail == 0.0) && (cdxtail == 0.0) && (adytail == 0.0) &&
      (bdytail == 0.0) && (cdytail == 0.0))
    return det;

  errbound = k.iccerrboundC * permanent + k.resulterrbound * std::fabs(det);
  // Each line pair is the change of one lifted term to first order: the tails of the minor times
  // the squared length, then the tails of the squared length times the minor.
  det += ((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
          2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) +
         ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
          2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) +
         ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
          2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx));
  if ((det >= errbound) || (-det >= errbound)) return det;

  // A square is needed only in terms that carry a tail of one of the other two points, so it stays
  // zero when they have none.
  double aa[4] = {0, 0, 0, 0}, bb[4] = {0, 0, 0, 0}, cc[4] = {0, 0, 0, 0};
  if ((bdxtail != 0.0) || (bdytail != 0.0) || (cdxtail != 0.0) || (cdytail != 0.0))
    pred_square_sum(s, adx, ady, aa);
  if ((cdxtail != 0.0) || (cdytail != 0.0) || (adxtail != 0.0) || (adytail != 0.0))
    pred_square_sum(s, bdx, bdy, bb);
  if ((adxtail != 0.0) || (adytail != 0.0) || (bdxtail != 0.0) || (bdytail != 0.0))
    pred_square_sum(s, cdx, cdy, cc);

  double t32a[32], t32b[32], t48[48], t64[64];
  // tail * cross * (2 * base) + tail * sq1 * f1 + tail * sq2 * f2; keeps
  // tail * cross in keep (8 components) for the second-order stage.
  const auto first_order = [&](double tail, const double* cross, double base, const double* sq1,
                               double f1, const double* sq2, double f2, double* keep) {
    const int keepLen = scaleExpansionZeroElim(k, 4, cross, tail, keep);
    const int l16a = scaleExpansionZeroElim(k, keepLen, keep, 2.0 * base, t16a);
    const int l8 = scaleExpansionZeroElim(k, 4, sq1, tail, t8a);
    const int l16b = scaleExpansionZeroElim(k, l8, t8a, f1, t16b);
    const int l8b = scaleExpansionZeroElim(k, 4, sq2, tail, t8b);
    const int l16c = scaleExpansionZeroElim(k, l8b, t8b, f2, t16c);
    const int l32 = expansionSumZeroElim(l16a, t16a, l16b, t16b, t32a);
    const int l48 = expansionSumZeroElim(l16c, t16c, l32, t32a, t48);
    fin.add(l48, t48);
    return keepLen;
  };
  double axtbc[8], aytbc[8], bxtca[8], bytca[8], cxtab[8], cytab[8];
  int axtbclen = 0, aytbclen = 0, bxtcalen = 0, bytcalen = 0, cxtablen = 0, cytablen = 0;
  // A length stays 0 when its tail is zero and its buffer is then left unset; point_terms tests
  // the same tail before it reads the buffer.
  if (adxtail != 0.0) axtbclen = first_order(adxtail, bc, adx, cc, bdy, bb, -cdy, axtbc);
  if (adytail != 0.0) aytbclen = first_order(adytail, bc, ady, bb, cdx, cc, -bdx, aytbc);
  if (bdxtail != 0.0) bxtcalen = first_order(bdxtail, ca, bdx, aa, cdy, cc, -ady, bxtca);
  if (bdytail != 0.0) bytcalen = first_order(bdytail, ca, bdy, cc, adx, aa, -cdx, bytca);
  if (cdxtail != 0.0) cxtablen = first_order(cdxtail, ab, cdx, bb, ady, aa, -bdy, cxtab);
  if (cdytail != 0.0) cytablen = first_order(cdytail, ab, cdy, aa, bdx, bb, -adx, cytab);

  // The cross terms of the tails of two points with the third.
  double u[4], v[4], xt[8], xtt[4], xtt2[8], xtt3[16];
  const auto tail_cross = [&](double p1tail, double p1, double p2tail, double p2, double q1tail,
                              double q1, double q2tail, double q2, bool any, int& xtlen,
                              int& xttlen) {
    if (any) {
      // (p1tail * q2 + p1 * q2tail) - (q1tail * p2 + q1 * p2tail)
      pred_cross_sum(s, p1tail, q2, p1, q2tail, u);
      pred_cross_sum(s, q1tail, -p2, q1, -p2tail, v);
      xtlen = expansionSumZeroElim(4, u, 4, v, xt);
      pred_cross(s, p1tail, q2tail, q1tail, p2tail, xtt);
      xttlen = 4;
    } else {
      // A zero is stored as one component, because the scaling routine reads the first component
      // without checking the length.
      xt[0] = 0.0;
      xtlen = 1;
      xtt[0] = 0.0;
      xttlen = 1;
    }
  };
  // The second-order terms of one coordinate tail of a point.
  const auto second_order = [&](double tail, double base, const double* keep, int keepLen,
                                int xtlen) {
    const int l16a = scaleExpansionZeroElim(k, keepLen, keep, tail, t16a);
    // Leaves xt * tail in xtt3 for third_order, which must therefore run before the next call of
    // second_order overwrites it.
    const int ltt = scaleExpansionZeroElim(k, xtlen, xt, tail, xtt3);
    const int l32a = scaleExpansionZeroElim(k, ltt, xtt3, 2.0 * base, t32a);
    const int l48 = expansionSumZeroElim(l16a, t16a, l32a, t32a, t48);
    fin.add(l48, t48);
    return ltt;
  };
  const auto third_order = [&](double tail, double base, int ltt, int xttlen) {
    const int l32a = scaleExpansionZeroElim(k, ltt, xtt3, tail, t32a);
    // Uses the product of two tails from the other points, giving the terms with two and three
    // tails of the minor and this point that second_order left out.
    const int ltt2 = scaleExpansionZeroElim(k, xttlen, xtt, tail, xtt2);
    const int l16a = scaleExpansionZeroElim(k, ltt2, xtt2, 2.0 * base, t16a);
    const int l16b = scaleExpansionZeroElim(k, ltt2, xtt2, tail, t16b);
    const int l32b = expansionSumZeroElim(l16a, t16a, l16b, t16b, t32b);
    const int l64 = expansionSumZeroElim(l32a, t32a, l32b, t32b, t64);
    fin.add(l64, t64);
  };
  const auto extra = [&](const double* sq, double tail, double other_tail) {
    const int l8 = scaleExpansionZeroElim(k, 4, sq, tail, t8a);
    const int l16 = scaleExpansionZeroElim(k, l8, t8a, other_tail, t16a);
    fin.add(l16, t16a);
  };

  // The second- and third-order terms of one point's tails (p), with the
  // other two points in cyclic order (o1, o2).
  struct PredTails {
    double xt, x, yt, y;
  };
  const auto point_terms = [&](const PredTails& p, const double* keepX, int keepXLen, const double* keepY,
                               int keepYLen, const PredTails& o1, const PredTails& o2, const double* sq1,
                               const double* sq2) {
    // Every term added below contains a tail of this point, so a point with exact differences
    // contributes nothing.
    if ((p.xt == 0.0) && (p.yt == 0.0)) return;
    int xtlen = 0, xttlen = 0;
    tail_cross(o1.xt, o1.x, o1.yt, o1.y, o2.xt, o2.x, o2.yt, o2.y,
               (o1.xt != 0.0) || (o1.yt != 0.0) || (o2.xt != 0.0) || (o2.yt != 0.0), xtlen, xttlen);
    if (p.xt != 0.0) {
      const int ltt = second_order(p.xt, p.x, keepX, keepXLen, xtlen);
      // Products of an x tail with another point's y tail are added only in the x branch;
      // repeating them under the y tail would count them twice.
      if (o1.yt != 0.0) extra(sq2, p.xt, o1.yt);
      if (o2.yt != 0.0) extra(sq1, -p.xt, o2.yt);
      third_order(p.xt, p.x, ltt, xttlen);
    }
    if (p.yt != 0.0) {
      const int ltt = second_order(p.yt, p.y, keepY, keepYLen, xtlen);
      third_order(p.yt, p.y, ltt, xttlen);
    }
  };
  const PredTails ta{adxtail, adx, adytail, ady}, tb{bdxtail, bdx, bdytail, bdy}, tc{cdxtail, cdx, cdytail, cdy};
  // The arguments rotate together: the two other points in cyclic order, then their squares in
  // that same order. A mismatch would attach a tail product to the wrong squared length.
  point_terms(ta, axtbc, axtbclen, aytbc, aytbclen, tb, tc, bb, cc);
  point_terms(tb, bxtca, bxtcalen, bytca, bytcalen, tc, ta, cc, aa);
  point_terms(tc, cxtab, cxtablen, cytab, cytablen, ta, tb, aa, bb);
  // As in orient2DAdaptive, the most significant component gives the sign of the exact sum.
  return fin.now[fin.length - 1];
}

// Positive when d lies inside the circle through a, b, c taken counterclockwise, zero on the
// circle; clockwise order flips the sign. For (1,0), (0,1), (-1,0) and d = (0,0) the lifted terms
// are 1, 0 and 1, so det is 2.
double inCircle(const PredicateConstants& k, double ax, double ay, double bx, double by, double cx,
                double cy, double dx, double dy) {
  const double adx = ax - dx, bdx = bx - dx, cdx = cx - dx;
  const double ady = ay - dy, bdy = by - dy, cdy = cy - dy;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double alift = adx * adx + ady * ady;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double blift = bdx * bdx + bdy * bdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  // The same sum as det with every product made positive, so it measures the size of the terms
  // that may have cancelled.
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  const double errbound = k.iccerrboundA * permanent;
  // The strict test sends the case where det and permanent are both zero to the adaptive form,
  // whose first test accepts the zero.
  if ((det > errbound) || (-det > errbound)) return det;
  return inCircleAdaptive(k, ax, ay, bx, by, cx, cy, dx, dy, permanent);
}

#if !defined(__clang__)
#pragma GCC pop_options
#endif
