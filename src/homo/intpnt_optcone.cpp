/* Entry of the conic interior point: cone classes, low-rank cone data of
 * the normal equations, the solver, scaling, the main loop and the way
 * back to a solution of the unscaled problem. */
#include <cstdio>

#include "math/symles.h"
#include "optimize/optconic.h"

namespace {

constexpr const char *kProc = "intpnt_optcone";

/* Classes, in position order. */
enum { Q0, Q1, Q2, Q3, R0, R1, R2, R3, R4, R5, NCLASS };

/* What the entry owns for one run. */
struct optconework {
  int32_t *conebeg = nullptr, *coneend = nullptr, *conepos = nullptr;
  int32_t *varkind = nullptr;
  double *htcoef = nullptr, *ht2coef = nullptr, *xu = nullptr, *rowfac = nullptr;
  spmat *ht = nullptr, *htt = nullptr, *hthead = nullptr, *ht2 = nullptr;
  symles *sl = nullptr;
};

// Frees only what the entry made for itself; the problem's own arrays are not in this record. The
// members start out null, so it also serves a run that stopped halfway through its allocations.
void optcone_freework(memman *mm, optconework *w) {
  memman_freep(mm, &w->rowfac);
  memman_freep(mm, &w->conepos);
  memman_freep(mm, &w->xu);
  memman_freep(mm, &w->conebeg);
  memman_freep(mm, &w->coneend);
  memman_freep(mm, &w->varkind);
  memman_freep(mm, &w->htcoef);
  spmat_free(&w->ht);
  spmat_free(&w->htt);
  memman_freep(mm, &w->ht2coef);
  spmat_free(&w->hthead);
  spmat_free(&w->ht2);
  symles_free(&w->sl);
}

/* Fixed members among conesub[b, e). */
int optcone_nfixed(const int32_t *conesub, int b, int e, int fch) {
  // A column is fixed exactly when its number is at least fch, which the entry checks against bset
  // before it relies on this test.
  int nf = 0;
  for (int k = b; k < e; ++k) nf += conesub[k] >= fch;
  return nf;
}

int optcone_colempty(const spmat *a, int j) { return spmat_getveclen(a, j, nullptr) == 0; }

/* The class of cone k (members conesub[b, e)). */
int optcone_class(errhdl *eh, const spmat *a, int type, const int32_t *conesub, int b, int e,
                  int fch) {
  // Q0 has no fixed member, Q1 a fixed head, Q2 a fixed head and one fixed tail member, Q3 a fixed
  // tail member only. In this order the cones with a fixed head are contiguous, and so are those
  // with a fixed tail member.
  if (type == 1) {
    const int head = conesub[b] >= fch, tail = optcone_nfixed(conesub, b + 1, e, fch);
    if (tail > 1) sys_fatal(eh, __FILE__, kProc, __LINE__, "%s", "");
    return head ? (tail ? Q2 : Q1) : (tail ? Q3 : Q0);
  }
  // R0 and R3 have two free heads, R1 and R2 one fixed head and a free head with entries in A, R4
  // and R5 a free head with an empty column. R2, R3 and R5 also have a fixed tail member. The
  // counting pass of the entry rejects two fixed heads.
  const int h1 = conesub[b] >= fch, h2 = conesub[b + 1] >= fch;
  const int tail = optcone_nfixed(conesub, b + 2, e, fch);
  if (h1 + h2 == 0) {
    if (tail > 1) sys_fatal(eh, __FILE__, kProc, __LINE__, "%s", "");
    return tail ? R3 : R0;
  }
  const int other = h1 ? conesub[b + 1] : conesub[b];
  if (!optcone_colempty(a, other)) {
    if (tail > 1) sys_fatal(eh, __FILE__, kProc, __LINE__, "%s", "");
    return tail ? R2 : R1;
  }
  syserr_assert(eh, __FILE__, kProc, __LINE__, tail <= 1);
  return tail ? R5 : R4;
}

void optcone_swap(int32_t *v, int i, int j) {
  const int32_t t = v[i];
  v[i] = v[j];
  v[j] = t;
}

/* Applies skn[k] = skn[pos[k]] in place, following the cycles of pos and
 * marking visited entries by their sign (restored afterwards). */
void optcone_unpermute(int numcone, int32_t *pos, int32_t *skn) {
  // With pos = {2, 0, 1}, skn = {a, b, c} becomes {c, a, b}: entry 0 takes c, entry 2 takes b, and
  // entry 1 closes the cycle with the saved a.
  for (int k = 0; k < numcone; ++k) {
    if (pos[k] < 0) continue;
    const int32_t first = skn[k];
    int i = k;
    while (true) {
      const int p = pos[i];
      // The extra -1 makes the mark negative for p = 0 too.
      pos[i] = -p - 1;
      if (p == k) {
        skn[i] = first;
        break;
      }
      skn[i] = skn[p];
      i = p;
    }
  }
  // Every entry was visited once, and applying the same formula again gives p back: 2 became -3,
  // and 3 - 1 = 2.
  for (int k = 0; k < numcone; ++k) pos[k] = -pos[k] - 1;
}

}  // namespace

// From the first allocations on, a failure sets code, later steps are skipped, and control still
// reaches the common cleanup. The moves made in conesub remain after the return.
void intpnt_optconeloop(intpnt_coneoptfunc loop, int usekkt, memman *mm, errhdl *eh,
                        conicprob *prob, int numcon, int numvar, int numblo, int numbup, int numbfr,
                        int numconevar, int numbfx, int32_t *bset, int numcone, int32_t *coneb,
                        int32_t *conetype, int32_t *conesub, double *c, double cfix, spmat *a,
                        spmat *at, double *b, double *bnd, int32_t *skx, int32_t *skup,
                        int32_t *skn, double *x, double *y, double *yu, double *s, double *su,
                        intpntinf *inf, void *handle, intpnt_progfunc func) {
  const int fch = numvar - numbfx;
  // All later tests for a fixed column compare its number with fch, so the last numbfx entries of
  // bset must hold just those numbers.
  for (int i = fch; i < numvar; ++i)
    if (bset[i] < fch)
      sys_fatal(eh, __FILE__, kProc, __LINE__,
                "Fixed variables should be last i.e. >= numvar-numbfx=%d bset[%d]=%d", fch, i,
                bset[i]);

  inf->numcon = numcon;
  inf->numvar = numvar;
  inf->numblo = numblo;
  inf->numbup = numbup;
  inf->numbfr = numbfr;
  inf->numbfx = numbfx;
  inf->numcone = numcone;
  inf->numconevar = numcone > 0 ? coneb[numcone] - coneb[0] : 0;

  optconework w;
  if (!memman_alloc0(mm, &w.conebeg, numcone) || !memman_alloc0(mm, &w.coneend, numcone) ||
      !memman_alloc0(mm, &w.conepos, numcone)) {
    optcone_freework(mm, &w);
    inf->code = 1;
    return;
  }

  /* Count the low-rank data. */
  int64_t nht = 0, nhtent = 0, nhh = 0, nh2ent = 0;
  // These counts size the matrices filled further down, so both passes must select the same cones
  // and members. The sums are 64-bit to let the range check below work before they are narrowed to
  // int.
  for (int k = 0; k < numcone; ++k) {
    const int bk = coneb[k], ek = coneb[k + 1];
    const int nf = (ek - bk) - optcone_nfixed(conesub, bk, ek, fch);
    if (conetype[k] == 1) {
      ++nht;
      nhtent += nf;
    } else if (conetype[k] == 2) {
      const int h1 = conesub[bk] >= fch, h2 = conesub[bk + 1] >= fch;
      // Two free heads give one vector of ht over all free members, and one head with a single
      // partner, the other head.
      if (h1 + h2 == 0) {
        ++nht;
        nhtent += nf;
        ++nhh;
        ++nh2ent;
      } else if (h1 + h2 == 2) {
        sys_fatal(eh, __FILE__, kProc, __LINE__, "Not implemented");
      } else {
        const int other = h1 ? conesub[bk + 1] : conesub[bk];
        const int fixed = h1 ? conesub[bk] : conesub[bk + 1];
        if (!optcone_colempty(a, other)) {
          // The free members less the free head leave the free tail. A cone of five with only one
          // head fixed has nf = 4 and adds 3 entries.
          ++nhh;
          nh2ent += nf - 1;
        } else {
          // A cone whose free head has an empty column adds no low-rank data, and its fixed head
          // must have an empty column as well.
          syserr_assert(eh, __FILE__, kProc, __LINE__, optcone_colempty(a, fixed));
        }
      }
    } else {
      sys_fatal(eh, __FILE__, kProc, __LINE__, "%s", "");
    }
  }

  int code = 0;
  if (nhtent > INT32_MAX || nh2ent > INT32_MAX) code = 1;
  // Without such cones ht stays null, and the filling and the transpose below test for that.
  if (code == 0 && nht > 0) {
    w.ht = spmat_make(mm, eh, (int)nht, numvar);
    if (!memman_alloc0(mm, &w.htcoef, nht) || !w.ht || !spmat_alloc(w.ht, (int)nhtent)) code = 1;
  }
  if (code == 0 && nhh > 0) {
    w.hthead = spmat_make(mm, eh, (int)nhh, numvar);
    w.ht2 = spmat_make(mm, eh, (int)nhh, numvar);
    if (!memman_alloc0(mm, &w.ht2coef, nhh) || !w.hthead || !w.ht2 ||
        !spmat_alloc(w.hthead, (int)nhh) || !spmat_alloc(w.ht2, (int)nh2ent))
      code = 1;
  }
  if (code == 0 && (nht > 0 || nhh > 0) && !memman_alloc0(mm, &w.varkind, numvar)) code = 1;
  if (code == 0) {
    w.sl = symles_make(mm, eh, usekkt, numcon, numvar, (int)nht, (int)nhh);
    if (!w.sl || !memman_alloc0(mm, &w.xu, numbup)) code = 1;
  }

  // Classes are counted before any member moves. That is sound because a class depends on how many
  // heads and tail members are fixed, not on their places within those groups.
  int cnt[NCLASS] = {0};
  if (code == 0) {
    symles_putorder(w.sl, prob->intpntpar.ordermethod);
    for (int k = 0; k < numcone; ++k)
      ++cnt[optcone_class(eh, a, conetype[k], conesub, coneb[k], coneb[k + 1], fch)];
  }
  intpntdat d{};
  d.numqcone = cnt[Q0] + cnt[Q1] + cnt[Q2] + cnt[Q3];
  d.numqplain = cnt[Q0];
  // The groups overlap on purpose: a Q2 cone counts under both fixed heads and fixed tails, and an
  // R2 cone likewise.
  d.numqfxhead = cnt[Q1] + cnt[Q2];
  d.numqfxtail = cnt[Q2] + cnt[Q3];
  d.numrcone = cnt[R0] + cnt[R1] + cnt[R2] + cnt[R3] + cnt[R4] + cnt[R5];
  d.numrplain = cnt[R0];
  d.numrfxhead = cnt[R1] + cnt[R2];
  d.numrfxtail = cnt[R2] + cnt[R3];
  d.numsepcone = cnt[R4] + cnt[R5];
  d.numsepfxtail = cnt[R5];

  if (code == 0) {
    /* Positions: the classes in order, each cone after the earlier cones of
     * its class. */
    const int nq = d.numqcone, nr = d.numrcone;
    // First position of each class, derived from the overlapping counts. With 2, 1, 1 and 1 cones
    // in Q0 to Q3, nq is 5 and numqfxtail is 2, so the classes start at 0, 2, 5 - 2 = 3 and 2 + 2
    // = 4.
    int next[NCLASS] = {0,
                        d.numqplain,
                        nq - d.numqfxtail,
                        d.numqplain + d.numqfxhead,
                        nq,
                        nq + d.numrplain,
                        nq + nr - d.numsepcone - d.numrfxtail,
                        nq + d.numrplain + d.numrfxhead,
                        nq + nr - d.numsepcone,
                        nq + nr - d.numsepfxtail};
    for (int k = 0; k < numcone; ++k) {
      const int bk = coneb[k], ek = coneb[k + 1];
      const int cls = optcone_class(eh, a, conetype[k], conesub, bk, ek, fch);
      if (conetype[k] == 1) {
        // Brings the fixed tail member, of which there is at most one, to the last place. The head
        // is left out of the search because its place has a meaning.
        for (int q = bk + 1; q < ek - 1; ++q)
          if (conesub[q] >= fch) optcone_swap(conesub, q, ek - 1);
      } else {
        // After this a single fixed head comes first, which the filling of hthead relies on.
        if (conesub[bk + 1] >= fch) optcone_swap(conesub, bk, bk + 1);
        for (int q = bk + 2; q < ek - 1; ++q)
          if (conesub[q] >= fch) optcone_swap(conesub, q, ek - 1);
      }
      // conepos leads from a cone of the problem to its position, while conebeg and coneend are
      // indexed by position. The way back for skn needs conepos.
      const int p = next[cls]++;
      w.conepos[k] = p;
      w.conebeg[p] = bk;
      w.coneend[p] = ek;
    }

    if (w.varkind) {
      // Heads are marked only after the moves, though the set of head columns is the same either
      // way. Rotated heads get 0 even in cones that have no low-rank data.
      for (int j = 0; j < numvar; ++j) w.varkind[j] = 2;
      for (int k = 0; k < numcone; ++k) {
        const int bk = coneb[k];
        if (conetype[k] == 1) {
          w.varkind[conesub[bk]] = 3;
        } else {
          w.varkind[conesub[bk]] = 0;
          w.varkind[conesub[bk + 1]] = 0;
        }
      }
    }

    /* ht: the free members of every quadratic cone and of every rotated
     * cone with both heads free. */
    const int nlow = nq + nr - d.numsepcone;
    int hcur = 0;
    for (int p = 0; p < nlow && w.ht; ++p) {
      const int bp = w.conebeg[p], ep = w.coneend[p];
      // A quadratic cone keeps its vector even with a fixed head; a rotated cone gets one only
      // when both heads are free, matching the count above.
      if (p >= nq && (conesub[bp] >= fch || conesub[bp + 1] >= fch)) continue;
      const int itemp = (ep - bp) - optcone_nfixed(conesub, bp, ep, fch);
      if (!spmat_vresize(w.ht, hcur, itemp)) {
        printf("cnemem");
        for (int q = bp; q < ep; ++q) printf(" %d", conesub[q]);
        printf("\n");
        sys_fatal(eh, __FILE__, kProc, __LINE__, "k=%d hcur=%d itemp: %d", p, hcur, itemp);
      }
      int q = w.ht->ptrb[hcur];
      for (int r = bp; r < ep; ++r)
        if (conesub[r] < fch) {
          // Only the pattern is set here, with zeros as values; the symbolic setup below needs no
          // more than the positions.
          w.ht->sub[q] = conesub[r];
          w.ht->val[q++] = 0.0;
        }
      ++hcur;
    }

    /* hthead and ht2 of the rotated cones that keep a free head with a
     * non-empty column. */
    int v = 0;
    // Positions nq to nlow - 1 hold R0 to R3, which are exactly the cones counted in nhh, so v
    // ends at that count.
    for (int p = nq; p < nlow; ++p) {
      const int bp = w.conebeg[p], ep = w.coneend[p];
      const int free1 = conesub[bp] < fch, free2 = conesub[bp + 1] < fch;
      // Must agree with the entries counted for ht2: one partner for two free heads, otherwise the
      // free tail members.
      const int len2 =
          (free1 && free2) ? 1 : (ep - bp - 2) - optcone_nfixed(conesub, bp + 2, ep, fch);
      if (!spmat_vresize(w.hthead, v, 1) || !spmat_vresize(w.ht2, v, len2))
        sys_fatal(eh, __FILE__, kProc, __LINE__, "%s", "");
      const int qh = w.hthead->ptrb[v];
      int q = w.ht2->ptrb[v];
      if (free1 && free2) {
        // Here the entries are constants, 1 for the first head and -1 for the second, unlike the
        // zero placeholders of the other case.
        w.hthead->sub[qh] = conesub[bp];
        w.hthead->val[qh] = 1.0;
        w.ht2->sub[q] = conesub[bp + 1];
        w.ht2->val[q++] = -1.0;
      } else {
        /* the fixed head was moved first */
        w.hthead->sub[qh] = conesub[bp + 1];
        w.hthead->val[qh] = 1.0;
        for (int r = bp + 2; r < ep; ++r)
          if (conesub[r] < fch) {
            w.ht2->sub[q] = conesub[r];
            w.ht2->val[q++] = 0.0;
          }
      }
      syserr_assert(eh, __FILE__, kProc, __LINE__, q - w.ht2->ptrb[v] == len2);
      ++v;
    }

    // The transpose can be made only now that every vector of ht has its members.
    if (w.ht && !spmat_transpose(w.ht, nullptr, 0, 0, &w.htt)) code = 1;
    if (code == 0) {
      // The dense threshold goes in before the symbolic setup, as the ordering did. A nonzero code
      // from the setup keeps the loop from running.
      symles_putdense(w.sl, prob->intpntpar.offcoltrh);
      code = symles_symbolicsetup(w.sl, w.varkind, nullptr, w.ht, w.htt, w.hthead, w.ht2, a, at);
    }
  }

  d.numcon = numcon;
  d.numvar = numvar;
  d.numblo = numblo;
  d.numbup = numbup;
  d.numbfr = numbfr;
  d.numbfx = numbfx;
  d.numconevar = numconevar;
  // The record borrows its arrays: those of the problem outlive it, those from w are freed at the
  // end of this function.
  d.bset = bset;
  d.numcone = numcone;
  d.coneb = coneb;
  d.conetype = conetype;
  d.conepos = w.conepos;
  d.conebeg = w.conebeg;
  d.coneend = w.coneend;
  d.conesub = conesub;
  d.c = c;
  d.cfix = cfix;
  d.a = a;
  d.at = at;
  d.b = b;
  d.bnd = bnd;
  d.skx = skx;
  d.skup = skup;
  d.skn = skn;
  d.x = x;
  d.xu = w.xu;
  d.y = y;
  d.yu = yu;
  d.s = s;
  d.su = su;
  d.varkind = w.varkind;
  d.htcoef = w.htcoef;
  d.ht = w.ht;
  d.htt = w.htt;
  d.ht2coef = w.ht2coef;
  d.hthead = w.hthead;
  d.ht2 = w.ht2;
  d.symles = w.sl;
  d.memman = mm;
  d.errhdl = eh;

  if (code == 0) {
    double sc = 1.0;
    // Scaling changes values but no positions, so the symbolic setup made from a and at still
    // holds.
    intpnt_scaleprob(prob, &d, &w.rowfac, &sc);
    loop(&prob->intpntpar, &d, inf, handle, func, 0, nullptr, 0, nullptr);
    // Kept aside because the last statement writes code to inf->code on this path and on the
    // failed ones alike.
    code = inf->code;
    // The loop leaves the cone keys in position order; this returns them to the problem's order
    // while conepos still exists.
    if (numcone > 0) optcone_unpermute(numcone, w.conepos, skn);
    const int ps = inf->prosta;
    // An ordinary result has its dual vectors divided by tau, so tau = 0.5 doubles them. For the
    // statuses 4, 5 and 6 they keep the size the loop gave them.
    const double f = (ps == 4 || ps == 5 || ps == 6) ? 1.0 : 1.0 / d.tau;
    for (int j = 0; j < numvar; ++j) x[j] /= d.tau;
    for (int i = 0; i < numcon; ++i) y[i] *= f;
    for (int i = 0; i < numbup + numbfx; ++i) yu[i] *= f;
    for (int j = 0; j < numvar; ++j) s[j] *= f;
    for (int i = 0; i < numbup; ++i) su[i] *= f;
    // Needs the row factors, so it must precede the cleanup that frees them. It restores the
    // problem data as well as scaling the solution.
    intpnt_scale(prob, &d, w.rowfac, sc, x, y, yu, s, su);
  }
  optcone_freework(mm, &w);
  inf->code = code;
}
