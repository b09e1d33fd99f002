#include "matching/engine/robust_predicates.h"

void initExactArithmetic(PredicateConstants& c) { c = PredicateConstants(); }
double orient2D(const PredicateConstants&, double, double, double, double, double, double) { return 0; }
double inCircle(const PredicateConstants&, double, double, double, double, double, double, double,
                double) {
  return 0;
}
double orient2DAdaptive(const PredicateConstants&, double, double, double, double, double, double,
                        double) {
  return 0;
}
double inCircleAdaptive(const PredicateConstants&, double, double, double, double, double, double,
                        double, double, double) {
  return 0;
}
int expansionSumZeroElim(int, const double*, int, const double*, double*) { return 0; }
int scaleExpansionZeroElim(const PredicateConstants&, int, const double*, double, double*) { return 0; }
double estimateExpansion(int, const double*) { return 0; }
