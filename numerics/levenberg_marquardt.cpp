/*
 * Fits a model to weighted data by damped least squares, in a double variant with 1-based arrays
 * and a single-precision one with 0-based arrays. An iteration of either builds the curvature
 * matrix and gradient, scales the diagonal by 1 + lambda, solves by Gauss-Jordan elimination and
 * tries the step: a lower chi-square is accepted and lambda drops tenfold, otherwise lambda rises
 * tenfold. The double variant keeps its state between calls in g_lm, the single one in the
 * caller's Marqvars, with scratch buffers and the error callback held here. Lambda 0 turns the
 * last accepted curvature into the covariance.
 */
#include "numerics/levenberg_marquardt.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "foundation/small_memory.h"

namespace {

const char kFitText[] = "FitGaussians() in CProfile";
const char kIntVectorText[] = "FitGaussians or FItLogistc() in CProfile";

// Gauss-Jordan elimination with full pivoting over rows and columns
// base..base+n-1 (the double variant counts from 1, the single one from 0).
// The pivot vectors hold base+n entries. False for a singular matrix.
template <typename T>
bool gauss_jordan_core(T** a, int n, T** b, int m, int base, int* indxc, int* indxr, int* ipiv) {
  const int end = base + n;
  // ipiv[k] becomes 1 once column k has supplied a pivot; the search then skips that row and
  // column.
  for (int j = base; j < end; ++j) ipiv[j] = 0;
  for (int i = base; i < end; ++i) {
    T big = 0;
    int irow = -1, icol = -1;
    for (int j = base; j < end; ++j) {
      if (ipiv[j] == 1) continue;
      for (int k = base; k < end; ++k) {
        if (ipiv[k] == 0) {
          // A later element of equal size wins, as in the classic routine.
          if (std::fabs(a[j][k]) >= big) {
            big = std::fabs(a[j][k]);
            irow = j;
            icol = k;
          }
        } else if (ipiv[k] > 1) {
          return false;
        }
      }
    }
    // No pivot at all means every candidate was NaN.
    if (icol < 0) return false;
    ++ipiv[icol];
    // The row swap puts the pivot on the diagonal. Columns are not moved, only recorded in indxr
    // and indxc, so the solution in b comes out in the right order while the inverse in a still
    // has to be unscrambled at the end.
    if (irow != icol) {
      for (int l = base; l < end; ++l) std::swap(a[irow][l], a[icol][l]);
      for (int l = base; l < base + m; ++l) std::swap(b[irow][l], b[icol][l]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    // When the remaining elements are all zero the search still returns a position, and the zero
    // pivot is caught here before the division.
    if (a[icol][icol] == T(0) || !std::isfinite(a[icol][icol])) return false;
    const T pivinv = T(1) / a[icol][icol];
    // Writing 1 in the pivot's place before scaling lets the inverse grow in the same storage. For
    // a 1 x 1 system with a = 4 and b = 8, a becomes 0.25 and b becomes 2.
    a[icol][icol] = T(1);
    for (int l = base; l < end; ++l) a[icol][l] *= pivinv;
    for (int l = base; l < base + m; ++l) b[icol][l] *= pivinv;
    for (int ll = base; ll < end; ++ll) {
      if (ll == icol) continue;
      const T dum = a[ll][icol];
      a[ll][icol] = T(0);
      for (int l = base; l < end; ++l) a[ll][l] -= a[icol][l] * dum;
      for (int l = base; l < base + m; ++l) b[ll][l] -= b[icol][l] * dum;
    }
  }
  // The recorded swaps are undone on the columns in reverse order, since later swaps were made on
  // top of earlier ones.
  for (int l = end - 1; l >= base; --l) {
    if (indxr[l] == indxc[l]) continue;
    for (int k = base; k < end; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
  }
  return true;
}

}  // namespace

// ====================================================================== double

void gauss_sum_model(double x, const double a[], double* y, double dyda[], int ma) {
  *y = 0.0;
  // Only complete triples: a trailing partial triple would read past a[ma].
  const int triples = ma > 0 ? ma / 3 : 0;
  for (int k = 0; k < triples; ++k) {
    const int i = 3 * k + 1;
    const double h = a[i], p = a[i + 1], w = a[i + 2];
    const double t = (x - p) / w;
    const double e = std::exp(-t * t);
    *y += h * e;
    // With t = (x - p) / w and e = exp(-t * t), dt/dp is -1 / w and dt/dw is -t / w, which gives
    // the two factors below. At x = p + w, t is 1 and both derivatives equal 2 h e / w. Entries of
    // dyda past the last full triple are left as they were.
    dyda[i] = e;
    dyda[i + 1] = 2.0 * h * e * t / w;
    dyda[i + 2] = 2.0 * h * e * t * t / w;
  }
}

LmMatrix::LmMatrix(int n)
    : m_cells(static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1), 0.0),
      m_rows(static_cast<std::size_t>(n + 1)) {
  // The row pointers lead into m_cells, so that vector must keep its size and place for as long as
  // the rows are in use.
  for (int i = 0; i <= n; ++i)
    m_rows[static_cast<std::size_t>(i)] = m_cells.data() + static_cast<std::size_t>(i) * (n + 1);
}

namespace {

// The work storage of the fit in progress.
struct LmWork {
  // True between a successful initialising call and the final call, lm_abandon or a failure;
  // lm_step refuses to continue without it.
  bool active = false;
  int mfit = 0;
  // The chi-square at the accepted parameters, which a trial has to beat.
  double ochisq = 0.0;
  double trialChisq = 0.0;
  // atry and dyda are indexed by parameter position, beta and da by fitted order 1..mfit.
  std::vector<double> atry, beta, da, dyda;
  std::vector<double> onedaCells;
  std::vector<double*> oneda;

  // Swapping with an empty vector gives the memory back, which clear() need not do. The trial
  // chi-square is zeroed too, so lm_trial_chisq has to be read before the final call.
  void release() {
    active = false;
    mfit = 0;
    ochisq = trialChisq = 0.0;
    std::vector<double>().swap(atry);
    std::vector<double>().swap(beta);
    std::vector<double>().swap(da);
    std::vector<double>().swap(dyda);
    std::vector<double>().swap(onedaCells);
    std::vector<double*>().swap(oneda);
  }
};

LmWork g_lm;

void lm_allocate(int ma, const int fit[]) {
  // Starting a fit discards the state of one still in progress.
  g_lm.release();
  try {
    g_lm.atry.assign(static_cast<std::size_t>(ma + 1), 0.0);
    g_lm.beta.assign(static_cast<std::size_t>(ma + 1), 0.0);
    g_lm.da.assign(static_cast<std::size_t>(ma + 1), 0.0);
    g_lm.dyda.assign(static_cast<std::size_t>(ma + 1), 0.0);
    int mfit = 0;
    for (int j = 1; j <= ma; ++j)
      if (fit[j]) ++mfit;
    g_lm.mfit = mfit;
    // Two cells per row, because gauss_jordan addresses its single right-hand side as column 1.
    g_lm.onedaCells.assign(static_cast<std::size_t>(mfit + 1) * 2, 0.0);
    g_lm.oneda.assign(static_cast<std::size_t>(mfit + 1), nullptr);
    for (int j = 0; j <= mfit; ++j) g_lm.oneda[static_cast<std::size_t>(j)] = &g_lm.onedaCells[static_cast<std::size_t>(j) * 2];
  } catch (const std::bad_alloc&) {
    g_lm.release();
    throw CError(CError::kMemory, kFitText);
  }
  g_lm.active = true;
}

// Sums over the data, in fitted order, alpha = products of derivatives and beta = residual times
// derivative, both weighted by 1 / sig^2, so sig must not be zero. Only first derivatives enter
// alpha. Solving alpha * da = beta then gives the step towards the minimum of the linearised
// model.
void curvature(const double x[], const double y[], const double sig[], int ndata, const double a[],
               const int fit[], int ma, double** alpha, double beta[], double* chisq,
               lm_model model, double dyda[]) {
  int mfit = 0;
  for (int j = 1; j <= ma; ++j)
    if (fit[j]) ++mfit;
  for (int j = 1; j <= mfit; ++j) {
    for (int k = 1; k <= j; ++k) alpha[j][k] = 0.0;
    beta[j] = 0.0;
  }
  *chisq = 0.0;
  for (int i = 1; i <= ndata; ++i) {
    double ymod = 0.0;
    model(x[i], a, &ymod, dyda, ma);
    const double sig2i = 1.0 / (sig[i] * sig[i]);
    const double dy = y[i] - ymod;
    // j counts the fitted parameters up to l, and k those up to m. With fit = 1, 0, 1 for three
    // parameters, l = 3 is row j = 2 and takes its columns from parameters 1 and 3. As m stops at
    // l, only the lower triangle is summed, and it is mirrored after the loop.
    for (int l = 1, j = 0; l <= ma; ++l) {
      if (!fit[l]) continue;
      const double wt = dyda[l] * sig2i;
      ++j;
      for (int m = 1, k = 0; m <= l; ++m)
        if (fit[m]) alpha[j][++k] += wt * dyda[m];
      beta[j] += dy * wt;
    }
    *chisq += dy * dy * sig2i;
  }
  for (int j = 2; j <= mfit; ++j)
    for (int k = 1; k < j; ++k) alpha[k][j] = alpha[j][k];
}

// Moves the fitted-order covariance back to the parameter positions.
void expand_covariance(double** covar, int ma, const int fit[], int mfit) {
  for (int i = mfit + 1; i <= ma; ++i)
    for (int j = 1; j <= i; ++j) covar[i][j] = covar[j][i] = 0.0;
  // Working down from the last parameter keeps k <= j, so a row and column move outwards before
  // their target is needed by another. With fit = 1, 0, 1, fitted entry 2 trades places with
  // parameter 3, whose zeros land on the unfitted parameter 2.
  int k = mfit;
  for (int j = ma; j >= 1; --j) {
    if (!fit[j]) continue;
    for (int i = 1; i <= ma; ++i) std::swap(covar[i][k], covar[i][j]);
    for (int i = 1; i <= ma; ++i) std::swap(covar[k][i], covar[j][i]);
    --k;
  }
}

}  // namespace

void lm_curvature(const double x[], const double y[], const double sig[], int ndata,
                  const double a[], const int fit[], int ma, double** alpha, double beta[],
                  double* chisq, lm_model model) {
  std::vector<double> dyda;
  try {
    dyda.assign(static_cast<std::size_t>(ma + 1), 0.0);
  } catch (const std::bad_alloc&) {
    throw CError(CError::kMemory, kFitText);
  }
  curvature(x, y, sig, ndata, a, fit, ma, alpha, beta, chisq, model, dyda.data());
}

void gauss_jordan(double** a, int n, double** b, int m) {
  std::vector<int> indxc, indxr, ipiv;
  try {
    indxc.assign(static_cast<std::size_t>(n + 1), 0);
    indxr.assign(static_cast<std::size_t>(n + 1), 0);
    ipiv.assign(static_cast<std::size_t>(n + 1), 0);
  } catch (const std::bad_alloc&) {
    throw CError(CError::kMemory, kIntVectorText);
  }
  if (!gauss_jordan_core(a, n, b, m, 1, indxc.data(), indxr.data(), ipiv.data()))
    throw CError(CError::kNumerical, kFitText);
}

void lm_abandon() { g_lm.release(); }

double lm_trial_chisq() { return g_lm.trialChisq; }

void lm_step(const double x[], const double y[], const double sig[], int ndata, double a[],
             const int fit[], int ma, double** covar, double** alpha, double* chisq,
             lm_model model, double* lambda) {
  try {
    // The initialising call does not stop after setting up: it goes on to try a first step with
    // lambda 0.001.
    if (*lambda < 0.0) {
      lm_allocate(ma, fit);
      *lambda = 0.001;
      curvature(x, y, sig, ndata, a, fit, ma, alpha, g_lm.beta.data(), chisq, model,
                g_lm.dyda.data());
      g_lm.ochisq = g_lm.trialChisq = *chisq;
      // Parameters that are not fitted keep these values in atry for the whole fit, as the steps
      // write only the fitted ones.
      for (int j = 1; j <= ma; ++j) g_lm.atry[j] = a[j];
    } else if (!g_lm.active) {
      // A step without its initialising call (or after a failure).
      throw CError(CError::kNumerical, kFitText);
    }
    // The count comes from the initialising call, so fit must stay the same until the final call.
    const int mfit = g_lm.mfit;
    double** oneda = g_lm.oneda.data();
    // The system is built in covar and oneda because the solver destroys its input; alpha and beta
    // must survive for another try with a larger lambda after a refused step.
    for (int j = 1; j <= mfit; ++j) {
      for (int k = 1; k <= mfit; ++k) covar[j][k] = alpha[j][k];
      covar[j][j] = alpha[j][j] * (1.0 + *lambda);
      oneda[j][1] = g_lm.beta[j];
    }
    gauss_jordan(covar, mfit, oneda, 1);
    for (int j = 1; j <= mfit; ++j) g_lm.da[j] = oneda[j][1];
    // With no damping, covar now holds the plain inverse of alpha, which is the covariance. The
    // parameters in a are not moved, and the storage goes, so a later call has to initialise
    // again.
    if (*lambda == 0.0) {
      expand_covariance(covar, ma, fit, mfit);
      g_lm.release();
      return;
    }
    for (int l = 1, j = 0; l <= ma; ++l)
      if (fit[l]) g_lm.atry[l] = a[l] + g_lm.da[++j];
    // covar and da serve as scratch for the trial's curvature and gradient; the step held in da
    // has already been added into atry.
    curvature(x, y, sig, ndata, g_lm.atry.data(), fit, ma, covar, g_lm.da.data(), chisq, model,
              g_lm.dyda.data());
    g_lm.trialChisq = *chisq;
    // An equal chi-square is refused, and so is NaN, which compares false. From lambda 0.001 an
    // accepted step leads to 0.0001 and a refused one to 0.01.
    if (*chisq < g_lm.ochisq) {
      *lambda *= 0.1;
      g_lm.ochisq = *chisq;
      // The trial's curvature and gradient become the current ones, so the next call solves at
      // once without evaluating the model at a again.
      for (int j = 1; j <= mfit; ++j) {
        for (int k = 1; k <= mfit; ++k) alpha[j][k] = covar[j][k];
        g_lm.beta[j] = g_lm.da[j];
      }
      for (int l = 1; l <= ma; ++l) a[l] = g_lm.atry[l];
    } else {
      *lambda *= 10.0;
      *chisq = g_lm.ochisq;
    }
  } catch (...) {
    // After a failure the fit cannot be resumed; the next call must pass a negative lambda.
    g_lm.release();
    throw CError(CError::kNumerical, kFitText);
  }
}

// ====================================================================== single

namespace {

// One callback for the module: each alloc_marqvars call replaces it, for records made earlier as
// well.
marq_error_callback g_marq_error = nullptr;

// Buffers kept between calls and grown as fits get larger.
float* g_dyda = nullptr;
int g_dyda_size = 0;
int* g_pivots = nullptr;  // indxc, indxr and ipiv, each g_pivot_size long
int g_pivot_size = 0;

int marq_fail(const char* message) {
  if (g_marq_error) g_marq_error(message);
  return -1;
}

}  // namespace

float* alloc_fvector(int length) {
  return static_cast<float*>(sm_calloc(static_cast<std::size_t>(length > 0 ? length : 1),
                                       sizeof(float), "alloc_fvector"));
}

float** alloc_fmatrix(int rows, int columns) {
  float** m = static_cast<float**>(
      sm_calloc(static_cast<std::size_t>(rows > 0 ? rows : 1), sizeof(float*), "alloc_fmatrix"));
  // The rows not yet allocated are null, which free_fmatrix skips.
  try {
    for (int i = 0; i < rows; ++i) m[i] = alloc_fvector(columns);
  } catch (...) {
    free_fmatrix(m, "alloc_fmatrix", rows);
    throw;
  }
  return m;
}

void free_fmatrix(float** matrix, const char* name, int rows) {
  if (!matrix) return;
  char tag[96];
  for (int i = 0; i < rows; ++i) {
    if (!matrix[i]) continue;
    std::snprintf(tag, sizeof tag, "row %d of fmatrix %s", i, name ? name : "");
    sm_free(matrix[i], tag);
  }
  std::snprintf(tag, sizeof tag, "fmatrix %s", name ? name : "");
  sm_free(matrix, tag);
}

Marqvars* alloc_marqvars(int ndata, int ma, int mfit, marq_error_callback error) {
  // Set before the sizes are checked, so that a refusal already reaches the new callback.
  g_marq_error = error;
  if (ndata < 1 || ma < 1 || mfit < 0 || mfit > ma) {
    marq_fail("alloc_marqvars(): impossible sizes");
    return nullptr;
  }
  auto* mv = static_cast<Marqvars*>(sm_calloc(1, sizeof(Marqvars), "alloc_marqvars"));
  // The constructor's defaults matter: null pointers let free_marqvars handle a half-built record,
  // and chisq -1 makes the first marq_step initialise. The caller still has to set model and a
  // lambda above 0, since 0 asks for the covariance.
  new (mv) Marqvars();
  mv->ndata = ndata;
  mv->ma = ma;
  mv->mfit = mfit;
  try {
    mv->x = alloc_fvector(ndata);
    mv->y = alloc_fvector(ndata);
    mv->sig = alloc_fvector(ndata);
    mv->a = alloc_fvector(ma);
    mv->lista = static_cast<int*>(sm_calloc(static_cast<std::size_t>(ma), sizeof(int), "alloc_ivector"));
    // As it stands this fits the first mfit parameters; a caller that wants others rewrites the
    // first mfit entries.
    for (int i = 0; i < ma; ++i) mv->lista[i] = i;
    mv->covar = alloc_fmatrix(ma, ma);
    mv->alpha = alloc_fmatrix(ma, ma);
    mv->da = alloc_fvector(ma);
    mv->atry = alloc_fvector(ma);
    mv->oneda = alloc_fmatrix(mfit, 1);
    mv->beta = alloc_fvector(ma);
  } catch (...) {
    free_marqvars(mv);
    throw;
  }
  return mv;
}

// The row counts are read from the record, so ma and mfit must still be those it was allocated
// with.
void free_marqvars(Marqvars* mv) {
  if (!mv) return;
  float* vectors[] = {mv->x, mv->y, mv->sig, mv->a, mv->da, mv->atry, mv->beta};
  for (float* v : vectors)
    if (v) sm_free(v, "alloc_fvector");
  if (mv->lista) sm_free(mv->lista, "alloc_ivector");
  free_fmatrix(mv->covar, "covar", mv->ma);
  free_fmatrix(mv->alpha, "alpha", mv->ma);
  free_fmatrix(mv->oneda, "oneda", mv->mfit);
  sm_free(mv, "alloc_marqvars");
}

void marq_release_work() {
  if (g_dyda) sm_free(g_dyda, "HA");
  if (g_pivots) sm_free(g_pivots, "HA");
  g_dyda = nullptr;
  g_pivots = nullptr;
  // Zero sizes make the next fit allocate the buffers afresh.
  g_dyda_size = g_pivot_size = 0;
}

int marq_curvature(Marqvars* mv, const float a[], float** alpha, float beta[], float* chisq) {
  const int ma = mv->ma, mfit = mv->mfit;
  if (g_dyda_size < ma) {
    g_dyda = static_cast<float*>(sm_realloc(g_dyda, sizeof(float) * static_cast<std::size_t>(ma), "HA"));
    g_dyda_size = ma;
  }
  float* dyda = g_dyda;
  const int* lista = mv->lista;
  for (int j = 0; j < mfit; ++j) {
    for (int k = 0; k <= j; ++k) alpha[j][k] = 0.0f;
    beta[j] = 0.0f;
  }
  float sum = 0.0f;
  for (int i = 0; i < mv->ndata; ++i) {
    float ymod = 0.0f;
    // Cleared for each point, so a derivative the model does not set counts as zero rather than
    // keeping the previous point's value.
    for (int j = 0; j < ma; ++j) dyda[j] = 0.0f;
    mv->model(mv->x[i], const_cast<float*>(a), &ymod, dyda, ma);
    const float sig2i = 1.0f / (mv->sig[i] * mv->sig[i]);
    const float dy = mv->y[i] - ymod;
    for (int j = 0; j < mfit; ++j) {
      const float wt = dyda[lista[j]] * sig2i;
      for (int k = 0; k <= j; ++k) alpha[j][k] += wt * dyda[lista[k]];
      beta[j] += dy * wt;
    }
    sum += dy * dy * sig2i;
  }
  for (int j = 1; j < mfit; ++j)
    for (int k = 0; k < j; ++k) alpha[k][j] = alpha[j][k];
  *chisq = sum;
  return 0;
}

int marq_gauss_jordan(float** a, int n, float** b, int m) {
  if (g_pivot_size < n) {
    g_pivots = static_cast<int*>(sm_realloc(g_pivots, sizeof(int) * 3 * static_cast<std::size_t>(n), "HA"));
    g_pivot_size = n;
  }
  // The three pivot vectors are laid out n apart, for this call's n, which fits because the buffer
  // holds at least 3 n entries.
  if (!gauss_jordan_core(a, n, b, m, 0, g_pivots, g_pivots + n, g_pivots + 2 * n))
    return marq_fail("marq_gauss_jordan(): singular matrix");
  return 0;
}

namespace {

// Completes lista to a permutation of 0..ma-1; false when it cannot be one.
bool complete_lista(Marqvars* mv) {
  const int ma = mv->ma, mfit = mv->mfit;
  for (int k = 0; k < mfit; ++k)
    if (mv->lista[k] < 0 || mv->lista[k] >= ma) return false;
  // Entries from mfit on are overwritten with the parameters not listed. With ma = 4, mfit = 2 and
  // a list starting 2, 0, the result is 2, 0, 1, 3.
  int kk = mfit;
  for (int j = 0; j < ma; ++j) {
    int hits = 0;
    for (int k = 0; k < mfit; ++k)
      if (mv->lista[k] == j) ++hits;
    if (hits > 1) return false;
    if (hits == 0) {
      // Reached with duplicates: for ma = 2 and a list 1, 1, parameter 0 is absent but no place is
      // left, and this stops a write past the end.
      if (kk >= ma) return false;
      mv->lista[kk++] = j;
    }
  }
  return kk == ma;
}

void marq_expand_covariance(Marqvars* mv) {
  float** covar = mv->covar;
  const int ma = mv->ma, mfit = mv->mfit;
  const int* lista = mv->lista;
  // The code below takes lista[0] for a fitted parameter, which it is not when none is fitted.
  if (mfit == 0) {
    for (int i = 0; i < ma; ++i)
      for (int j = 0; j < ma; ++j) covar[i][j] = 0.0f;
    return;
  }
  for (int j = 0; j < ma - 1; ++j)
    for (int i = j + 1; i < ma; ++i) covar[i][j] = 0.0f;
  // The fitted-order values are read from the upper triangle and written below the diagonal, so no
  // source is overwritten before it is read. With lista = 2, 0, 1, covar[0][1] goes to
  // covar[2][0].
  for (int i = 0; i < mfit - 1; ++i)
    for (int j = i + 1; j < mfit; ++j) {
      if (lista[j] > lista[i])
        covar[lista[j]][lista[i]] = covar[i][j];
      else
        covar[lista[i]][lista[j]] = covar[i][j];
    }
  // Row 0 now holds the diagonal while it is rearranged. Its own first element is saved because
  // the loop clears it; the final mirroring overwrites the scratch row.
  const float swap = covar[0][0];
  for (int j = 0; j < ma; ++j) {
    covar[0][j] = covar[j][j];
    covar[j][j] = 0.0f;
  }
  covar[lista[0]][lista[0]] = swap;
  for (int j = 1; j < mfit; ++j) covar[lista[j]][lista[j]] = covar[0][j];
  for (int j = 1; j < ma; ++j)
    for (int i = 0; i < j; ++i) covar[i][j] = covar[j][i];
}

}  // namespace

int marq_step(Marqvars* mv) {
  if (!mv) return marq_fail("marq_step(): no record");
  if (!mv->model) return marq_fail("marq_step(): no model");
  const int ma = mv->ma, mfit = mv->mfit;
  // alpha, beta and chisq are carried from call to call, so a caller that changes the data or a
  // must set chisq negative again. Lambda is not reset here.
  if (mv->chisq < 0.0f) {
    if (!complete_lista(mv)) return marq_fail("marq_step(): bad lista permutation");
    float chisq = 0.0f;
    marq_curvature(mv, mv->a, mv->alpha, mv->beta, &chisq);
    mv->chisq = chisq;
  }
  for (int j = 0; j < mfit; ++j) {
    for (int k = 0; k < mfit; ++k) mv->covar[j][k] = mv->alpha[j][k];
    mv->covar[j][j] = mv->alpha[j][j] * (1.0f + mv->lambda);
    mv->oneda[j][0] = mv->beta[j];
  }
  // On a singular matrix a, alpha, beta and lambda are unchanged, and the callback has already
  // been told.
  if (marq_gauss_jordan(mv->covar, mfit, mv->oneda, 1) != 0) return -1;
  for (int j = 0; j < mfit; ++j) mv->da[j] = mv->oneda[j][0];
  if (mv->lambda == 0.0f) {
    marq_expand_covariance(mv);
    return 0;
  }
  for (int j = 0; j < ma; ++j) mv->atry[j] = mv->a[j];
  for (int j = 0; j < mfit; ++j) mv->atry[mv->lista[j]] = mv->a[mv->lista[j]] + mv->da[j];
  float chisq = 0.0f;
  marq_curvature(mv, mv->atry, mv->covar, mv->da, &chisq);
  // After a refused step covar holds the trial's curvature, which does no harm because the next
  // call refills it from alpha.
  if (chisq < mv->chisq) {
    mv->lambda *= 0.1f;
    mv->chisq = chisq;
    for (int j = 0; j < mfit; ++j) {
      for (int k = 0; k < mfit; ++k) mv->alpha[j][k] = mv->covar[j][k];
      mv->beta[j] = mv->da[j];
    }
    for (int j = 0; j < ma; ++j) mv->a[j] = mv->atry[j];
  } else {
    mv->lambda *= 10.0f;
  }
  return 0;
}
