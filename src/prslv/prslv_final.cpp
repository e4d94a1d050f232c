/*
 * Closes presolve by squeezing dead entries out of the working matrix and counting the rows,
 * columns and nonzeros that remain. When the status is still unknown, there are no cones and every
 * column is fixed, it evaluates the problem at the fixed values and writes either an optimal
 * solution or an infeasibility certificate. The counting and the evaluation both work on the
 * squeezed matrix, so that step runs first. The basis list comes last, because it is read off the
 * status keys of a basic solution, including one just written here.
 */
#include <algorithm>

#include "optimize/optext.h"
#include "prslv/prslv.h"

namespace {

#define FINAL_FATAL(pd, ...) \
  sys_fatal((pd)->errhdl, "reduce", "prslv_final", __LINE__, __VA_ARGS__)

/* The working problem as a problem record, for the solution measures. */
optprob view(const prsdat *pd) {
  // Whatever is not assigned below stays zero or null. The arrays are pd's own, not copies, so the
  // record is good only while pd keeps them.
  optprob p{};
  p.memman = pd->memman;
  p.errhdl = pd->errhdl;
  p.numcon = p.maxnumcon = pd->numcon;
  p.numvar = p.maxnumvar = pd->numvar;
  p.nlhandle = pd->nlhandle;
  p.nlstruct = pd->nlstructfunc;
  p.nlvalue = pd->nlvaluefunc;
  p.cfix = pd->cfix;
  p.c = pd->cx;
  p.cc = pd->cc;
  p.qobeg = pd->qoptrb;
  p.qoend = pd->qoptre;
  p.qcbeg = pd->qcptrb;
  p.qcend = pd->qcptre;
  p.qsubi = pd->qsubi;
  p.qsubj = pd->qsubj;
  p.qval = pd->qval;
  p.a = pd->a;
  p.bkc = pd->bkc;
  p.blc = pd->blc;
  p.buc = pd->buc;
  p.bkx = pd->bkx;
  p.blx = pd->blx;
  p.bux = pd->bux;
  return p;
}

/* Every column fixed: the problem is solved at the fixed values, or the
 * first row that fails its bounds there proves it infeasible.  iwork[m],
 * dwork[3m + 3n]. */
void solvefixed(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                const int32_t *varlin, int32_t *iwork, double *dwork) {
  const int m = pd->numcon, n = pd->numvar;
  const optprob p = view(pd);
  double *x = dwork, *y = x + n, *act = y + m, *zero = act + m, *grad = zero + m, *s = grad + n;
  for (int j = 0; j < n; ++j) x[j] = pd->blx[j];
  // A fixed column accepts a bound dual of either sign, so y can be chosen outright as -cc and s
  // is left to balance each column.
  for (int i = 0; i < m; ++i) y[i] = -pd->cc[i], zero[i] = 0.0;
  double nu, q0, pobj;
  /* act = the activities at x, quadratic and nonlinear parts included */
  if (opt_solresid(&p, 1.0, 1.0, zero, x, y, iwork, act, grad, &nu, &q0, &pobj)) return;
  int viol = -1;
  double sign = 0.0;
  for (int i = 0; i < m && viol < 0; ++i) {
    const int bk = pd->bkc[i];
    if (bk == OPT_BK_FR) continue;
    if (prslv_haslo(bk) && act[i] < pd->blc[i] - par->tolx)
      viol = i, sign = 1.0;
    else if (prslv_hasup(bk) && act[i] > pd->buc[i] + par->tolx)
      viol = i, sign = -1.0;
  }

  if (viol >= 0) {
    prslv_conemptycert(pd, sol, st, varlin, viol, sign);
    /* the columns' bound duals balance A'y: s = -A'y with y = sign e_i */
    for (int i = 0; i < m; ++i) y[i] = 0.0;
    y[viol] = sign;
    for (int j = 0; j < n; ++j) {
      // With sign = 1 and a_ij = 3 in the violated row, sj = -3, so the lower dual is 0 and the
      // upper one 3.
      const double sj = -spmat_vecdot(pd->a, j, y);
      if (sol->hasitr) sol->itr.slx[j] = std::max(sj, 0.0), sol->itr.sux[j] = std::max(-sj, 0.0);
      if (sol->hasbas) sol->bas.slx[j] = std::max(sj, 0.0), sol->bas.sux[j] = std::max(-sj, 0.0);
    }
    return;
  }

  // A nonzero answer leaves the statuses as they were, since prosta and both solutions are written
  // only once s is known.
  if (opt_lcomps(&p, x, y, s, m, iwork)) return;
  st->prosta = OPT_PRO_PDFEAS;
  // A solution part that already carries a status is kept.
  if (sol->hasitr && sol->itr.prosta == OPT_PRO_UNK) {
    prsitrsol &r = sol->itr;
    r.prosta = OPT_PRO_PDFEAS;
    r.solsta = OPT_SOL_OPTIMAL;
    for (int i = 0; i < m; ++i) {
      r.skc[i] = OPT_SK_SUPBAS;
      r.xc[i] = act[i];
      r.y[i] = y[i];
      r.slc[i] = r.suc[i] = 0.0;
    }
    for (int j = 0; j < n; ++j) {
      r.xx[j] = x[j];
      r.skx[j] = OPT_SK_FIX;
      r.slx[j] = std::max(s[j], 0.0);
      r.sux[j] = std::max(-s[j], 0.0);
    }
  }
  if (sol->hasbas && st->probkind == OPT_PT_LP && sol->bas.prosta == OPT_PRO_UNK) {
    prsbassol &b = sol->bas;
    if (m > 0) {
      if (!b.xb) FINAL_FATAL(pd, "prssol->xb==NULL");
      if (!b.basis) FINAL_FATAL(pd, "prssol->basis==NULL");
      if (!b.by) FINAL_FATAL(pd, "prssol->by==NULL");
    }
    b.prosta = OPT_PRO_PDFEAS;
    b.solsta = OPT_SOL_OPTIMAL;
    for (int j = 0; j < n; ++j) {
      b.xx[j] = x[j];
      b.skx[j] = OPT_SK_FIX;
      b.slx[j] = std::max(s[j], 0.0);
      b.sux[j] = std::max(-s[j], 0.0);
    }
    // Every row becomes basic and every column has the fixed key, which gives exactly the m basic
    // items that listbasis demands.
    for (int i = 0; i < m; ++i) {
      b.xc[i] = b.xb[i] = act[i];
      b.by[i] = y[i];
      b.skc[i] = OPT_SK_BAS;
      b.slc[i] = b.suc[i] = 0.0;
    }
  }
}

/* The basis of a basic solution: the basic rows, then the basic columns;
 * exactly m of them. */
void listbasis(const prsdat *pd, prsbassol *b) {
  const int m = pd->numcon, n = pd->numvar;
  int t = 0;
  auto add = [&](int kind, int index, double v) {
    // Checked before the write, so xb and basis are not overrun when too many items are marked
    // basic; the test after both loops catches too few.
    if (t == m) FINAL_FATAL(pd, "Incorrect basis setup t=%d numcon=%d", t + 1, m);
    b->xb[t] = v;
    b->basis[t].kind = kind;
    b->basis[t].index = index;
    t += 1;
  };
  for (int i = 0; i < m; ++i)
    if (b->skc[i] == OPT_SK_BAS) add(OPT_BAS_CON, i, b->xc[i]);
  for (int j = 0; j < n; ++j)
    if (b->skx[j] == OPT_SK_BAS) add(OPT_BAS_VAR, j, b->xx[j]);
  if (t != m) FINAL_FATAL(pd, "Incorrect basis setup t=%d numcon=%d", t, m);
}

}  // namespace

// Empties each fixed column and drops the entries of rows that are free with a count of zero; a
// free row whose count is nonzero keeps its entries. The squeeze works in place because w never
// passes k: rows 1, 4, 6 with row 4 dropped become 1, 6 and the length 2.
void prslv_compact(prsdat *pd, const int32_t *connz, const int32_t *varnz) {
  spmat *a = pd->a;
  for (int j = 0; j < pd->numvar; ++j) {
    if (prslv_isfixed(pd, varnz, j)) {
      spmat_cutvec(a, j, 0);
      continue;
    }
    const int b = a->ptrb[j];
    int w = b;
    for (int k = b; k < a->ptre[j]; ++k)
      if (pd->bkc[a->sub[k]] != OPT_BK_FR || connz[a->sub[k]] != 0) {
        a->sub[w] = a->sub[k];
        a->val[w] = a->val[k];
        w += 1;
      }
    spmat_cutvec(a, j, w - b);
  }
}

void prslv_final(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                 const int32_t *conlin, const int32_t *varlin, const int32_t *connz,
                 const int32_t *varnz, int iwsize, int32_t *iwork, int dwsize, double *dwork) {
  (void)conlin;
  const int m = pd->numcon, n = pd->numvar;
  prslv_compact(pd, connz, varnz);
  prslv_countkeys(m, pd->bkc, &st->conafter);
  prslv_countkeys(n, pd->bkx, &st->varafter);
  st->nzafter = spmat_getnnz(pd->a);

  // A problem without columns also counts as all fixed.
  bool allfixed = st->prosta == OPT_PRO_UNK && pd->numcone == 0;
  for (int j = 0; j < n && allfixed; ++j) allfixed = pd->bkx[j] == OPT_BK_FX;
  if (allfixed) {
    const int64_t nd = 3 * ((int64_t)m + n);
    int32_t *iw = iwork, *ownint = nullptr;
    double *dw = dwork, *owndbl = nullptr;
    bool ok = true;
    // Caller workspace that is absent or too short is replaced by an own block. If that allocation
    // fails, the evaluation is skipped and the status stays unknown.
    if (!iwork || iwsize < m) ok = memman_alloc0(pd->memman, &ownint, m), iw = ownint;
    if (ok && (!dwork || dwsize < nd)) ok = memman_alloc0(pd->memman, &owndbl, nd), dw = owndbl;
    if (ok) solvefixed(par, pd, sol, st, varlin, iw, dw);
    memman_freep(pd->memman, &ownint);
    memman_freep(pd->memman, &owndbl);
  }

  if (sol->hasbas && sol->bas.solsta != OPT_SOL_UNK) listbasis(pd, &sol->bas);
}
