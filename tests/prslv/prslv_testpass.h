/* Stand-in reduction passes for whole-problem runs: a row check that finds
 * empty, singleton, forcing and activity-infeasible rows, and a duplicate
 * row check, both by brute force over the row copy, each handing what it
 * finds to the reduction it calls.  They fill the row and duplicate entries
 * of a pass table (the others stay the default), so that presolve reduces
 * real problems through these reductions. */
#ifndef KORVA_TESTS_PRSLV_TESTPASS_H
#define KORVA_TESTS_PRSLV_TESTPASS_H

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "optimize/optdat.h"
#include "prslv/prslv.h"

namespace testpass {

/* A work object over the problem record p, as the interior-point pipeline
 * makes it: p's arrays, with the private copy a of its matrix; NULL when
 * memory ran out. */
inline prsdat *makeOver(const optprob &p, spmat *a) {
  const int m = p.numcon, n = p.numvar;
  prsdat *pd = prslv_make(p.memman, p.errhdl, m, n, 5);
  if (!pd) return nullptr;
  pd->numcon = m;
  pd->numvar = n;
  pd->nlhandle = p.nlhandle;
  pd->nlstructfunc = p.nlstruct;
  pd->nlvaluefunc = p.nlvalue;
  pd->qoptrb = p.qobeg;
  pd->qoptre = p.qoend;
  pd->qcptrb = p.qcbeg;
  pd->qcptre = p.qcend;
  pd->qsubi = p.qsubi;
  pd->qsubj = p.qsubj;
  pd->qval = p.qval;
  pd->cc = p.cc;
  pd->cx = p.c;
  pd->cfix = p.cfix;
  pd->a = a;
  pd->bkc = p.bkc;
  pd->blc = p.blc;
  pd->buc = p.buc;
  pd->bkx = p.bkx;
  pd->blx = p.blx;
  pd->bux = p.bux;
  return pd;
}

/* The presolve options of the optimizer's parameters. */
inline prslvpar parOf(const optpar &par) {
  prslvpar pp{};
  pp.usesimple = par.presolveuse;
  pp.uselindep = par.presolvelindep;
  pp.useelim = par.presolveelim;
  pp.tolx = par.presolvetolx;
  pp.tols = par.presolvetols;
  pp.tolaij = par.tolaij;
  pp.tollindep = par.presolvetollindep;
  pp.toldeppiv = 1e-8;
  pp.tolelimpiv = 0.1;
  return pp;
}

/* The active entries (column, value) of row i. */
inline std::vector<std::pair<int, double>> activeRow(const prsdat *pd, const spmat *at,
                                                     const int32_t *varnz, int i) {
  std::vector<std::pair<int, double>> e;
  for (int k = at->ptrb[i]; k < at->ptre[i]; ++k)
    if (!prslv_isfixed(pd, varnz, at->sub[k])) e.push_back({at->sub[k], at->val[k]});
  return e;
}

inline bool intcol(const prsdat *pd, const std::vector<std::pair<int, double>> &row) {
  for (auto &e : row)
    if (prslv_intkey(pd->bkx[e.first])) return true;
  return false;
}

/* Rounds over the rows until one changes nothing: empty rows through
 * prslv_conempty, singletons through prslv_consin, rows whose activity
 * bounds miss a side through prslv_coninfeasax, and forcing rows through
 * prslv_conforce. */
inline int checkcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                    int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                    int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int,
                    int *nfixvar, int *nconchg, int *impfree, int *nsingle, int, int32_t *, int,
                    double *) {
  *nfixvar = *nconchg = *nsingle = 0;
  *impfree = -1;
  const spmat *a = pd->a;
  for (int round = 0; round < 50; ++round) {
    int changes = 0;
    for (int i = 0; i < pd->numcon && st->prosta == 0; ++i) {
      if (pd->bkc[i] == KRV_BK_FR || !conlin[i]) continue;
      const auto row = activeRow(pd, at, varnz, i);
      if (intcol(pd, row)) continue;
      int res = 0;
      if (connz[i] == 0) {
        res = prslv_conempty(par, pd, sol, st, conlin, varlin, connz, varnz, i);
        changes += res == 0;
        *nconchg += res == 0;
        if (res) return res;
        continue;
      }
      if (connz[i] == 1 && row.size() == 1) {
        const int j = row[0].first;
        const int b = a->ptrb[j], len = a->ptre[j] - b;
        int nfix = 0, newsing = 0;
        res = prslv_consin(par, pd, sol, st, conlin, varlin, connz, varnz, i, j, len,
                           a->sub + b, a->val + b, ncilax, nciuax, lax, uax, &nfix, &newsing,
                           nullptr, nullptr, nullptr);
        if (res) return res;
        changes += 1;
        *nconchg += 1;
        *nfixvar += nfix;
        *nsingle += newsing;
        continue;
      }
      int lower = 0;
      if (!prslv_chkconact(par, pd, ncilax, nciuax, lax, uax, i, &lower)) {
        std::vector<int32_t> cols;
        std::vector<double> vals;
        for (auto &e : row) cols.push_back(e.first), vals.push_back(e.second);
        return prslv_coninfeasax(par, pd, sol, st, varlin, lower, (int)cols.size(), cols.data(),
                                 vals.data(), i);
      }
      const int bk = pd->bkc[i];
      const double t = par->tolx;
      int side = -1;
      if (prslv_haslo(bk) && nciuax[i] == 0 && std::fabs(uax[i] - pd->blc[i]) <= t) side = 1;
      else if (prslv_hasup(bk) && ncilax[i] == 0 && std::fabs(lax[i] - pd->buc[i]) <= t) side = 0;
      if (side < 0) continue;
      int nact = 0;
      res = prslv_conforce(par, pd, at, conlin, connz, varnz, ncilax, nciuax, lax, uax, i, side,
                           &nact, nullptr, nullptr, nullptr);
      if (res) return res;
      changes += 1;
      *nconchg += 1;
      *nfixvar += nact;
    }
    if (changes == 0 || st->prosta != 0) break;
  }
  return 0;
}

/* Pairs of rows with one pattern of active columns and proportional values
 * (to 1e-12 relative): the bounds row i2 implies on row i1's activity go to
 * prslv_dupcon, or, when they miss row i1's bounds by more than tolx, to
 * prslv_primalinfeasdupcon. */
inline int checkdupcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                       int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                       int32_t *, int32_t *, double *, double *, int *nsingle, int *nremoved,
                       int, int32_t *, int, double *) {
  *nsingle = *nremoved = 0;
  const double t = par->tolx;
  std::map<std::vector<int>, std::vector<int>> bypattern;
  std::vector<std::vector<std::pair<int, double>>> rows(pd->numcon);
  for (int i = 0; i < pd->numcon; ++i) {
    if (pd->bkc[i] == KRV_BK_FR || !conlin[i] || connz[i] < 2) continue;
    rows[i] = activeRow(pd, at, varnz, i);
    std::sort(rows[i].begin(), rows[i].end());
    if (intcol(pd, rows[i]) || (int)rows[i].size() != connz[i]) continue;
    std::vector<int> pat;
    for (auto &e : rows[i]) pat.push_back(e.first);
    bypattern[pat].push_back(i);
  }
  for (auto &g : bypattern) {
    std::vector<int> &list = g.second;
    for (size_t p = 0; p < list.size() && st->prosta == 0; ++p) {
      const int i1 = list[p];
      if (pd->bkc[i1] == KRV_BK_FR) continue;
      for (size_t q = p + 1; q < list.size() && st->prosta == 0; ++q) {
        const int i2 = list[q];
        if (pd->bkc[i2] == KRV_BK_FR || pd->bkc[i1] == KRV_BK_FR) continue;
        const auto &r1 = rows[i1], &r2 = rows[i2];
        const double r = r2[0].second / r1[0].second;
        bool par_ = r != 0.0 && std::isfinite(r);
        for (size_t k = 0; k < r1.size() && par_; ++k)
          par_ = std::fabs(r2[k].second - r * r1[k].second) <= 1e-12 * std::fabs(r2[k].second);
        if (!par_) continue;
        /* row i2's sides as bounds of row i1's activity */
        const int k2 = pd->bkc[i2];
        bool hl = false, hu = false;
        double L = -PRSLV_INF, U = PRSLV_INF;
        if (prslv_haslo(k2)) (r > 0 ? (hl = true, L = pd->blc[i2] / r) : (hu = true, U = pd->blc[i2] / r));
        if (prslv_hasup(k2)) (r > 0 ? (hu = true, U = pd->buc[i2] / r) : (hl = true, L = pd->buc[i2] / r));
        const int K = hl && hu ? (std::fabs(U - L) <= t ? KRV_BK_FX : KRV_BK_RA)
                      : hl    ? KRV_BK_LO
                      : hu    ? KRV_BK_UP
                              : KRV_BK_FR;
        const int k1 = pd->bkc[i1];
        std::vector<int32_t> cols;
        std::vector<double> vals;
        for (auto &e : r1) cols.push_back(e.first), vals.push_back(e.second);
        int res = 0;
        if (hu && prslv_haslo(k1) && U < pd->blc[i1] - t)
          res = prslv_primalinfeasdupcon(par, pd, sol, st, varlin, i1, i2, (int)cols.size(),
                                         cols.data(), vals.data(), r, 1.0);
        else if (hl && prslv_hasup(k1) && L > pd->buc[i1] + t)
          res = prslv_primalinfeasdupcon(par, pd, sol, st, varlin, i1, i2, (int)cols.size(),
                                         cols.data(), vals.data(), r, -1.0);
        else {
          int ns = 0;
          res = prslv_dupcon(par, pd, st, at, conlin, connz, varnz, i1, i2, r, K, L, U, &ns);
          *nsingle += ns;
          *nremoved += res == 0;
        }
        if (res) return res;
      }
    }
  }
  return 0;
}

/* The default table with these two passes. */
inline prslv_passtab table() {
  prslv_passtab tab = prslv_defpasses;
  tab.checkcon = checkcon;
  tab.checkdupcon = checkdupcon;
  return tab;
}

}  // namespace testpass

#endif
