/* Factor and solve times and fill of the LU factorization on bases of
 * Netlib problems, side by side with SuiteSparse KLU on the same matrices.
 *   bench_lu_bench [reps] [problem ...]
 * A basis holds random structural columns of A (up to 3/4 of the rows),
 * completed by lu_extendbasis.  Times are the best of reps runs.  Our factor
 * time covers entering the matrix and the whole factorization (ordering
 * included), KLU's the analysis and the numeric factorization; "klu num"
 * is KLU's numeric factorization alone.  Fill counts the L multipliers and
 * the U entries with the diagonal (KLU: lnz + unz - n + nzoff). */
#include <klu.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/mps_columns.h"
#include "support/netlib_basis.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Elapsed milliseconds on the steady clock, which is not moved by changes of the system time.
double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

/* The basis matrix by columns (compressed, rows ascending per column). */
struct Csc {
  // Column j occupies positions ptr[j] to ptr[j + 1] - 1 of idx and val, so ptr has n + 1 entries
  // and the last one is the number of nonzeros.
  int n = 0;
  std::vector<int> ptr, idx;
  std::vector<double> val;
};

// Builds one column per basis position, so B is square of order A.m. Column k of B belongs to
// bas[k], and this numbering is the one both factorizations and the residual use.
Csc basis_csc(const mpstest::ColMat &A, const std::vector<basis> &bas) {
  Csc B;
  B.n = A.m;
  B.ptr.push_back(0);
  for (int k = 0; k < A.m; ++k) {
    std::vector<std::pair<int, double>> col;
    // A structural position copies its column of A. The others are unit columns: with bas[k].j = 3
    // a PIV_SLK position gives the single entry (3, -1.0), and the remaining kind gives (3, 1.0).
    if (bas[k].vt == PIV_STR)
      for (int q = A.ptr[bas[k].j]; q < A.ptr[bas[k].j + 1]; ++q) col.push_back({A.sub[q], A.val[q]});
    else
      col.push_back({bas[k].j, bas[k].vt == PIV_SLK ? -1.0 : 1.0});
    // Pairs compare by their first member, so this puts the rows in ascending order, as the struct
    // promises.
    std::sort(col.begin(), col.end());
    for (auto &e : col) {
      B.idx.push_back(e.first);
      B.val.push_back(e.second);
    }
    B.ptr.push_back((int)B.idx.size());
  }
  return B;
}

// The times start at 1e300 so that the first measured run always replaces them through std::min.
struct Row {
  std::string name;
  int m = 0, nnz = 0;
  double ours_fac = 1e300, klu_fac = 1e300, klu_num = 1e300;
  double ours_ftran = 1e300, klu_solve = 1e300, ours_btran = 1e300, klu_tsolve = 1e300;
  long ours_fill = 0, klu_fill = 0;
  double ours_res = 0, klu_res = 0;
};

// Largest entry of |b - Bx| divided by the largest |B| entry times the largest |x| entry, which
// makes the figure independent of the scale of the problem. The floor of 1e-300 avoids a division
// by zero when x is all zero.
double residual(const Csc &B, const std::vector<double> &x, const std::vector<double> &b) {
  std::vector<double> r(b);
  double bn = 0, xn = 0, an = 0;
  for (int j = 0; j < B.n; ++j)
    for (int q = B.ptr[j]; q < B.ptr[j + 1]; ++q) {
      r[B.idx[q]] -= B.val[q] * x[j];
      an = std::max(an, std::abs(B.val[q]));
    }
  double rn = 0;
  for (int i = 0; i < B.n; ++i) rn = std::max(rn, std::abs(r[i])), xn = std::max(xn, std::abs(x[i]));
  (void)bn;
  return rn / std::max(1e-300, an * xn);
}

// Measures one problem into *row. On false the row may be partly filled, and main prints the
// problem as skipped without adding it to the totals.
bool run(memman *mm, const std::string &name, int reps, Row *row) {
  mpstest::ColMat A;
  if (!mpstest::read_columns(std::string(KORVA_SHARED_DATA) + "/netlib/" + name + ".mps.gz", &A))
    return false;
  spmat *a = basistest::make_spmat(mm, A);
  basistest::BasisMaker bm(mm, A, a);
  if (!bm.make(11, 0.75)) {
    spmat_free(&a);
    return false;
  }
  const int m = A.m;
  Csc B = basis_csc(A, bm.bas);
  row->name = name;
  row->m = m;
  row->nnz = (int)B.idx.size();

  lufactor *lf = nullptr;
  lu_make(mm, nullptr, m, m, &lf);
  // Both factorization calls below get these same work arrays with their lengths; for m = 1000
  // they hold 11002 integers and 2000 doubles.
  std::vector<int> iw(11 * m + 2);
  std::vector<double> rw(2 * m);
  /* size the store once, as a caller refactoring similar bases would */
  pivlp_factor1(nullptr, m, m, nullptr, nullptr, a, 1, bm.bas.data(), lf, (int)iw.size(),
                iw.data(), (int)rw.size(), rw.data());
  for (int r = 0; r < reps; ++r) {
    auto t0 = clock_type::now();
    // The reset and the entry of every nonzero lie inside the timed part, since each repetition
    // has to load the matrix again before lu_factor.
    lu_reset(lf);
    for (int j = 0; j < m; ++j)
      for (int q = B.ptr[j]; q < B.ptr[j + 1]; ++q) lu_inaij(lf, B.val[q], B.idx[q], j);
    int code = lu_factor(lf, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
    row->ours_fac = std::min(row->ours_fac, ms_since(t0));
    if (code) {
      fprintf(stderr, "%s: lu_factor answered %d\n", name.c_str(), code);
      return false;
    }
  }
  // The factors of the last repetition stay in lf; they give the fill here and serve the solves
  // below.
  int lnz, unz;
  lu_getnnz(lf, &lnz, &unz);
  row->ours_fill = (long)lnz + unz;

  klu_common common;
  klu_defaults(&common);
  klu_symbolic *sym = nullptr;
  klu_numeric *num = nullptr;
  for (int r = 0; r < reps; ++r) {
    // The objects of the previous repetition are released before the clock starts, so freeing is
    // not charged to KLU. Those of the last repetition survive the loop for the solves.
    if (num) klu_free_numeric(&num, &common);
    if (sym) klu_free_symbolic(&sym, &common);
    auto t0 = clock_type::now();
    sym = klu_analyze(m, B.ptr.data(), B.idx.data(), &common);
    auto t1 = clock_type::now();
    // If the analysis fails, num stays null and the check after the loop reports the status.
    num = sym ? klu_factor(B.ptr.data(), B.idx.data(), B.val.data(), sym, &common) : nullptr;
    row->klu_fac = std::min(row->klu_fac, ms_since(t0));
    row->klu_num = std::min(row->klu_num, ms_since(t1));
  }
  if (!num) {
    fprintf(stderr, "%s: KLU failed (%d)\n", name.c_str(), common.status);
    return false;
  }
  // KLU counts the diagonal in both lnz and unz, so m is taken off once to match our count. The
  // entries in the off-diagonal blocks, nzoff, are stored outside L and U and are added.
  row->klu_fill = (long)num->lnz + num->unz - m + num->nzoff;

  std::vector<double> b(m), x(m), w(m);
  // A dense right-hand side that repeats every 17 rows: row 0 gets 1.0, row 16 gets 3.0 and row 17
  // gets 1.0 again.
  for (int i = 0; i < m; ++i) b[i] = 1.0 + (i % 17) * 0.125;
  // Single solves are short, so they are repeated more often: 5 reps give 50 solves, 1 rep gives
  // 10.
  const int sreps = std::max(10, reps * 10);
  for (int r = 0; r < sreps; ++r) {
    // Each solve starts from a fresh copy of b, made before the clock starts.
    w = b;
    auto t0 = clock_type::now();
    lu_ftran(lf, w.data(), x.data());
    row->ours_ftran = std::min(row->ours_ftran, ms_since(t0));
  }
  // This must come before the btran loop, which overwrites x with the solution of the transposed
  // system.
  row->ours_res = residual(B, x, b);
  for (int r = 0; r < sreps; ++r) {
    w = b;
    auto t0 = clock_type::now();
    lu_btran(lf, w.data(), x.data());
    row->ours_btran = std::min(row->ours_btran, ms_since(t0));
  }
  for (int r = 0; r < sreps; ++r) {
    w = b;
    auto t0 = clock_type::now();
    klu_solve(sym, num, m, 1, w.data(), &common);
    row->klu_solve = std::min(row->klu_solve, ms_since(t0));
  }
  // klu_solve leaves its solution in w, so the residual is taken before the next loop resets w.
  row->klu_res = residual(B, w, b);
  for (int r = 0; r < sreps; ++r) {
    w = b;
    auto t0 = clock_type::now();
    klu_tsolve(sym, num, m, 1, w.data(), &common);
    row->klu_tsolve = std::min(row->klu_tsolve, ms_since(t0));
  }
  klu_free_numeric(&num, &common);
  klu_free_symbolic(&sym, &common);
  lu_free(&lf);
  spmat_free(&a);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // An argument that atoi reads as 0 still gives one repetition, without which nothing would be
  // factored.
  int reps = argc > 1 ? atoi(argv[1]) : 5;
  if (reps < 1) reps = 1;
  std::vector<std::string> names;
  for (int k = 2; k < argc; ++k) names.push_back(argv[k]);
  if (names.empty())
    names = {"25fv47", "bnl2", "czprob", "d2q06c", "degen3", "dfl001", "fit2p", "greenbea",
             "maros-r7", "pilot87", "ship12l", "sctap3", "stocfor3", "80bau3b", "truss"};
  memman *mm = memman_make(malloc, free);
  printf("%-9s %6s %7s | %8s %8s %8s %6s | %8s %8s %6s | %8s %8s %8s %8s %6s | %8s %8s\n",
         "problem", "m", "nnz", "fac ms", "klu ms", "klu num", "ratio", "fill", "klu fill", "ratio",
         "ftran", "klu sol", "btran", "klu tsol", "ratio", "resid", "klu res");
  double sfac = 0, sklu = 0, sfill = 0, skfill = 0, ssol = 0, sksol = 0;
  int count = 0;
  for (auto &nm : names) {
    Row r;
    if (!run(mm, nm, reps, &r)) {
      printf("%-9s skipped\n", nm.c_str());
      continue;
    }
    // The solve ratio compares one solve with B plus one with its transpose on each side.
    double solv = r.ours_ftran + r.ours_btran, ksolv = r.klu_solve + r.klu_tsolve;
    printf("%-9s %6d %7d | %8.3f %8.3f %8.3f %6.2f | %8ld %8ld %6.2f | %8.4f %8.4f %8.4f %8.4f %6.2f | %8.1e %8.1e\n",
           r.name.c_str(), r.m, r.nnz, r.ours_fac, r.klu_fac, r.klu_num, r.ours_fac / r.klu_fac,
           r.ours_fill, r.klu_fill, (double)r.ours_fill / r.klu_fill, r.ours_ftran, r.klu_solve,
           r.ours_btran, r.klu_tsolve, solv / ksolv, r.ours_res, r.klu_res);
    // The last line shows ratios of these sums, not means of the ratios, so the slow problems
    // weigh most: 10 ms against 5 and 1 ms against 2 give 11 / 7 = 1.57.
    sfac += r.ours_fac;
    sklu += r.klu_fac;
    sfill += r.ours_fill;
    skfill += r.klu_fill;
    ssol += solv;
    sksol += ksolv;
    ++count;
  }
  // With every problem skipped the sums are zero and their ratios undefined, so no total is
  // printed.
  if (count)
    printf("%-9s %6s %7s | %8.3f %8.3f %8s %6.2f | %8.0f %8.0f %6.2f | %17s %17s %6.2f |\n", "total",
           "", "", sfac, sklu, "", sfac / sklu, sfill, skfill, sfill / skfill, "", "", ssol / sksol);
  memman_delete(&mm);
  return 0;
}
