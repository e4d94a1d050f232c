/* Options, work sizes, the factorization of the basis matrix and the basic
 * values of the second primal simplex. */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pivot/simplex.h"
#include "pivot/simplex_int.h"

// Fills in default options, sizes the work arrays and keeps the factorization and values of the
// basis matrix B. An index below m names a slack and m + j names structural j, the numbering
// basidx uses throughout. simplex_factor loads and factors B, and if B is rank deficient it swaps
// slacks in and factors again. simplex_formxb solves with that factorization, so it has to run
// after it. Lack of memory or store comes back as trmcode 1, while broken assumptions go to
// SIMPLEX_FATAL.
void simplex_setdefaults(simplexpar *par) {
  par->optimizer = 0;
  for (int k = 0; k < 3; ++k) {
    par->maxiter[k] = 10000000;
    par->select_method[k] = 0;
    par->hotstart[k] = 0;
    par->tolx[k] = 1.0e-6;
    par->tols[k] = 1.0e-6;
    par->tolpiv[k] = 1.0e-6;
  }
  par->deblev = 0;
  par->factorlevel = 0;
}

// The max term covers the 11m + 2 integers that load_and_factor demands, whatever n is. For m = 10
// and n = 5, wisze is 30 + 15 + max(112, 90) = 157.
void simplex_wsze(const simplexpar *, int m, int n, int *wisze, int *wzisze, int *wrsze,
                  int *wzrsze) {
  *wisze = 3 * m + 3 * n + std::max(11 * m + 2, 7 * m + 4 * n);
  *wzisze = 2 * m + 3 * n;
  *wrsze = 3 * m + 4 * n;
  *wzrsze = 5 * m;
}

// Writes the basic entries only; nonbasic values in xc and xx stay, and simplex_formxb relies on
// them.
void simplex_putxb(errhdl *, int m, const int *basidx, double *xc, double *xx,
                   const double *xB) {
  for (int k = 0; k < m; ++k) {
    if (basidx[k] < m)
      xc[basidx[k]] = xB[k];
    else
      xx[basidx[k] - m] = xB[k];
  }
}

namespace {

// Sizes are summed in 64 bits and saturate here, so a huge request cannot wrap to a negative int.
int clampsz(int64_t v) { return (int)std::min<int64_t>(v, INT32_MAX); }

/* Enters B column by column: -e_i for a basic slack i, a_j for a basic j. */
int load_basis(int m, const spmat *A, const int *basidx, lufactor *lu) {
  for (int k = 0; k < m; ++k) {
    int v = basidx[k], code;
    if (v < m) {
      code = lu_inaij(lu, -1.0, v, k);
    } else {
      int b = A->ptrb[v - m];
      code = lu_inaj(lu, k, A->ptre[v - m] - b, A->val + b, A->sub + b, nullptr);
    }
    // Stopping here leaves B partly loaded, which is why each attempt in load_and_factor begins
    // with lu_reset.
    if (code) return code;
  }
  return 0;
}

/* Loads and factors B, growing the element store; the answer of the last
 * factorization (0 or 13), 9 out of memory, 12 store still full. */
int load_and_factor(errhdl *eh, int m, const spmat *A, const int *basidx, lufactor *lu,
                    int iwsze, int *iw, int rwsze, double *rw) {
  int code = lu_putnrow(lu, m);
  if (!code) code = lu_putncol(lu, m);
  if (code) return code;
  if (iwsze < 11 * (int64_t)m + 2)
    syserr_workspace(eh, SIMPLEX_FILE, __func__, 1, 0, 11 * (int64_t)m + 2, iwsze);
  if (rwsze < 2 * (int64_t)m) syserr_workspace(eh, SIMPLEX_FILE, __func__, 0, 1, 2 * (int64_t)m, rwsze);

  int64_t wsze = lu_getwsze(lu);
  // With m = 100 and wsze = 1000 this branch asks for 1000 + max(500, 200) = 1500, the milder one
  // below for 1000 + max(200, 100) = 1200.
  if (lu_getoutspc(lu)) {
    if (lu_putwsze(lu, clampsz(wsze + std::max<int64_t>(5 * (int64_t)m, wsze / 5)))) return 9;
  } else if (lu_getstat(lu)->ncomp > 2) {
    if (lu_putwsze(lu, clampsz(wsze + std::max<int64_t>(2 * (int64_t)m, wsze / 10)))) return 9;
  }
  code = 12;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if ((code = lu_reset(lu))) return code;
    code = load_basis(m, A, basidx, lu);
    if (code == 16) SIMPLEX_FATAL(eh, "An index error occured");
    if (code == 12) {
      /* A full store grows on every attempt: a later attempt without growth
       * would only fill it again. */
      int64_t nnzb = 0;
      for (int k = 0; k < m; ++k)
        nnzb += basidx[k] < m ? 1 : A->ptre[basidx[k] - m] - A->ptrb[basidx[k] - m];
      wsze = lu_getwsze(lu);
      // For m = 100, nnzb = 400 and wsze = 1800 this is max(300, 2000, 2400) = 2400.
      int64_t want = std::max({3 * (int64_t)m, 5 * nnzb, wsze + wsze / 3});
      if (lu_putwsze(lu, clampsz(want))) return 9;
      continue;
    }
    if (code) return code;
    code = lu_factor(lu, iwsze, iw, rwsze, rw);
    if (code == 0 || code == 13) return code;
    if (code == 9) return 9;
    if (code == 12) {
      if (lu_putwsze(lu, clampsz(5 * (int64_t)m + 2 * (int64_t)lu_getwsze(lu)))) return 9;
      continue;
    }
    SIMPLEX_FATAL(eh, "Unknown return code");
  }
  // Reached with code 12 after five full stores; simplex_factor treats it like running out of
  // memory.
  return code;
}

}  // namespace

void simplex_factor(errhdl *eh, const simplexpar *par, simplexres *res, int m, int,
                    const spmat *A, int *skc, int *skx, double *xc, double *xx, int *basidx,
                    double *xB, lufactor *lu, int *nart, int iwsze, int *iw, int rwsze,
                    double *rw) {
  *nart = 0;
  int code = load_and_factor(eh, m, A, basidx, lu, iwsze, iw, rwsze, rw);
  if (code == 9 || code == 12) {
    res->trmcode = 1;
    return;
  }
  if (code == 13) SIMPLEX_FATAL(eh, "Unstable LU");
  if (code) SIMPLEX_FATAL(eh, "%s", "");
  int rank = m;
  lu_getrank(lu, &rank);
  if (rank >= m) return;
  if (iwsze < 2 * (int64_t)m) SIMPLEX_FATAL(eh, "Work space(integer)");
  // The first m integers receive the row per position and the rest is work for lu_insart, hence
  // the 2m check.
  int *artrow = iw;
  code = lu_insart(lu, artrow, iwsze - m, iw + m);
  if (code == 12 || code == 9) {
    res->trmcode = 1;
    return;
  }
  if (code) SIMPLEX_FATAL(eh, "%s", "");
  int cnt = 0;
  for (int k = 0; k < m; ++k) {
    int r = artrow[k];
    // The value m marks a position that keeps its column.
    if (r == m) continue;
    ++cnt;
    int v = basidx[k];
    if (v < m) {
      // The removed variable becomes nonbasic at its current value, which need not be a bound, so
      // key 2 rather than 3 or 4.
      skc[v] = 2;
      xc[v] = xB[k];
      if (par->factorlevel) printf("Removing xc[%d] from the basis\n", v);
    } else {
      skx[v - m] = 2;
      xx[v - m] = xB[k];
      if (par->factorlevel) printf("Removing xx[%d] from the basis\n", v - m);
    }
    if (skc[r] == 1) SIMPLEX_FATAL(eh, "assertion: slack %d basic", r);
    // From here position k belongs to slack r, so basidx, skc and xB must change together.
    basidx[k] = r;
    skc[r] = 1;
    xB[k] = xc[r];
  }
  *nart = cnt;
  if (cnt && par->factorlevel) printf("Inserted %d artificials into the basis.\n", cnt);
  /* The inserted unit columns are +e_r, a basic slack is -e_r: factor the
   * repaired basis itself so that every solve sees B. */
  code = load_and_factor(eh, m, A, basidx, lu, iwsze, iw, rwsze, rw);
  if (code == 9 || code == 12) {
    res->trmcode = 1;
    return;
  }
  if (code) SIMPLEX_FATAL(eh, "%s", "");
}

void simplex_formxb(errhdl *eh, const simplexpar *, simplexres *, int m, int n, const spmat *A,
                    double *xc, double *xx, const int *basidx, double *xB, lufactor *lu,
                    int rwsze, double *rw) {
  if (rwsze < 2 * (int64_t)m) syserr_workspace(eh, SIMPLEX_FILE, __func__, 0, 1, 2 * (int64_t)m, rwsze);
  if (m == 0) return;
  if (!xc) SIMPLEX_FATAL(eh, "assertion: xc");
  // The residual below needs the current basic values in xc and xx too.
  simplex_putxb(eh, m, basidx, xc, xx, xB);
  double *r = rw, *z = rw + m;
  // r becomes xc - A xx, and solving B z = r gives the correction to xB. With one row, a = 2, a
  // nonbasic slack at 6 and x basic at 2.5, r = 1, z = 0.5 and xB becomes 3.
  for (int i = 0; i < m; ++i) r[i] = xc[i];
  for (int j = 0; j < n; ++j) {
    double v = xx[j];
    if (v == 0.0) continue;
    for (int p = A->ptrb[j]; p < A->ptre[j]; ++p) r[A->sub[p]] -= A->val[p] * v;
  }
  std::fill(z, z + m, 0.0);
  if (lu_ftran(lu, r, z)) SIMPLEX_FATAL(eh, "%s", "");
  // Only xB is corrected; xc and xx keep the earlier basic values until simplex_putxb runs again.
  for (int k = 0; k < m; ++k) xB[k] += z[k];
  std::fill(r, r + 2 * m, 0.0);
}
