// Adaptive-precision orientation and in-circle tests after J. R. Shewchuk
// ("Adaptive Precision Floating-Point Arithmetic and Fast Robust Geometric
// Predicates", 1997): a fast floating-point evaluation with a certified error
// bound, followed by increasingly exact stages only when the bound does not
// settle the sign. The signs are exact. Only the two-dimensional tests are
// kept.
#pragma once
#include <cfloat>

// The stages rely on every operation rounding to double. x87 extended
// precision (which the published code turns off through the control word) is
// never used for double arithmetic on x86-64, so there is nothing to switch.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the robust predicates need plain double evaluation (FLT_EVAL_METHOD == 0)"
#endif

// The constants of the published initialisation, in its order.
struct PredicateConstants {
  double splitter = 0;  // 2^ceil(p/2) + 1, to split a double into two halves
  double epsilon = 0;   // 2^-p, the largest relative rounding error
  double resulterrbound = 0;
  double ccwerrboundA = 0;
  double ccwerrboundB = 0;
  double ccwerrboundC = 0;
  double iccerrboundA = 0;
  double iccerrboundB = 0;
  double iccerrboundC = 0;
};

// The published initialisation: epsilon halved and the splitter doubled on
// every second step until 1 + epsilon equals 1 or stops changing, then the
// error bounds of the two-dimensional tests from epsilon.
void initExactArithmetic(PredicateConstants& c);

// Positive when a, b, c turn counter-clockwise (c left of the directed line
// from a to b), negative when clockwise, zero when collinear.
double orient2D(const PredicateConstants& k, double ax, double ay, double bx, double by, double cx,
                double cy);

// Positive when d lies strictly inside the circle through a, b, c (given
// counter-clockwise), negative outside, zero on the circle.
double inCircle(const PredicateConstants& k, double ax, double ay, double bx, double by, double cx,
                double cy, double dx, double dy);

// The adaptive continuations, given the permanent (the sum of the absolute
// values of the determinant's terms).
double orient2DAdaptive(const PredicateConstants& k, double ax, double ay, double bx, double by,
                        double cx, double cy, double detsum);
double inCircleAdaptive(const PredicateConstants& k, double ax, double ay, double bx, double by,
                        double cx, double cy, double dx, double dy, double permanent);

// Expansions are arrays of doubles, nonoverlapping, of increasing magnitude.
// h = e + f with zero components dropped; h has room for elen + flen
// components; returns the length of h.
int expansionSumZeroElim(int elen, const double* e, int flen, const double* f, double* h);
// h = e * b with zero components dropped; h has room for 2 * elen components.
int scaleExpansionZeroElim(const PredicateConstants& k, int elen, const double* e, double b,
                           double* h);
// The plain sum of the components: an approximation of the expansion's value.
double estimateExpansion(int elen, const double* e);

// The tests on any of the engine's point records (anything with x and y).
template <class P>
double orient2D(const PredicateConstants& k, const P& a, const P& b, const P& c) {
  return orient2D(k, a.x, a.y, b.x, b.y, c.x, c.y);
}
template <class P>
double inCircle(const PredicateConstants& k, const P& a, const P& b, const P& c, const P& d) {
  return inCircle(k, a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
}
