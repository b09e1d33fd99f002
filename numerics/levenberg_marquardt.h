// Levenberg-Marquardt non-linear least squares, one iteration per call; the
// caller loops and decides when to stop. Call order for both variants: an
// initialising call, steps while the caller's convergence test fails, and a
// final call with lambda 0 that turns the curvature into the covariance.
//
// Double variant: arrays are 1-based (element 0 unused), a flag per
// parameter says whether it is fitted, the work storage lives in this module
// between the initialising and the final call (so one fit at a time in the
// whole process), and failures throw CError.
//
// Single-precision variant: 0-based arrays, the fitted parameters named by a
// permutation list, all state in one Marqvars record per fit, failures
// reported by return codes.
#pragma once
#include <vector>

#include "numerics/profile.h"

// ---------------------------------------------------------------- double

// Stores the model value at x and its derivative by each parameter.
using lm_model = void (*)(double x, const double a[], double* y, double dyda[], int ma);

// Sum of Gaussians h exp(-((x - p) / w)^2) over consecutive (h, p, w) triples.
void gauss_sum_model(double x, const double a[], double* y, double dyda[], int ma);

// Square matrix with 1-based row pointers, rows and columns 1..n.
class LmMatrix {
 public:
  explicit LmMatrix(int n);
  double** rows() { return m_rows.data(); }
  double* operator[](int i) { return m_rows[static_cast<std::size_t>(i)]; }

 private:
  std::vector<double> m_cells;
  std::vector<double*> m_rows;
};

// One iteration. *lambda < 0 initialises, *lambda == 0 finishes (covar then
// holds the covariance over all ma parameters; alpha stays in fitted order).
void lm_step(const double x[], const double y[], const double sig[], int ndata, double a[],
             const int fit[], int ma, double** covar, double** alpha, double* chisq,
             lm_model model, double* lambda);

// Frees the work storage of an unfinished fit (a caller that gives up).
void lm_abandon();

// The chi-square at the parameters the last step tried, whether it took
// them or not (a refused step resets *chisq to the accepted value).
double lm_trial_chisq();

// Curvature matrix alpha (fitted order), gradient beta and chi-square at a.
void lm_curvature(const double x[], const double y[], const double sig[], int ndata,
                  const double a[], const int fit[], int ma, double** alpha, double beta[],
                  double* chisq, lm_model model);

// Solves a x = b (n x n, m right-hand sides, 1-based) in place by full
// pivoting; a becomes its inverse. A singular matrix throws CError code 1.
void gauss_jordan(double** a, int n, double** b, int m);

// ---------------------------------------------------------------- single

using marq_model = void (*)(double x, float a[], float* y, float dyda[], int ma);
using marq_error_callback = void (*)(const char* message);

struct Marqvars {
  int ndata = 0;
  int ma = 0;
  int mfit = 0;
  float* x = nullptr;
  float* y = nullptr;
  float* sig = nullptr;
  float* a = nullptr;
  int* lista = nullptr;
  marq_model model = nullptr;
  float lambda = 0.0f;
  float** covar = nullptr;
  float** alpha = nullptr;
  float chisq = -1.0f;  // negative: the next step initialises
  float* da = nullptr;
  float* atry = nullptr;
  float** oneda = nullptr;
  float* beta = nullptr;
};

// A new record with zero-filled arrays and lista = 0, 1, ..., ma-1; null
// when the sizes are impossible. The callback receives the texts of later
// failures of marq_step (it is kept for the whole module; null: none).
Marqvars* alloc_marqvars(int ndata, int ma, int mfit, marq_error_callback error);
void free_marqvars(Marqvars* mv);
// 0 after an iteration (accepted or not) or the final call; -1 on error.
int marq_step(Marqvars* mv);

// Releases the derivative and pivot buffers the single variant keeps
// between calls (at shutdown).
void marq_release_work();

float* alloc_fvector(int length);
float** alloc_fmatrix(int rows, int columns);
void free_fmatrix(float** matrix, const char* name, int rows);

// The pieces of marq_step, for its tests.
int marq_curvature(Marqvars* mv, const float a[], float** alpha, float beta[], float* chisq);
int marq_gauss_jordan(float** a, int n, float** b, int m);
