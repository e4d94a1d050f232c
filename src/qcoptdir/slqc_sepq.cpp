/*
 * Sorts the quadratic terms of the objective and of each constraint into blocks, each holding
 * weighted squares plus at most one special term. The squares of block b lie in dsub and dval from
 * dstart[b] up to dstart[b + 1], the special term in pair and pval, and kind tells which sort it
 * is. The objective is taken first, and the counters b and nd run on from part to part. A part
 * that does not fit this shape is handed to slqc_qtollby if it is the single part; otherwise the
 * result is 18.
 */
#include "optimize/optdef.h"
#include "qcoptdir/qpqc.h"

namespace {

/* Triplet range [*beg, *end) of part k (-1 the objective). */
void partrange(const optprob *p, int k, int *beg, int *end) {
  if (k < 0) {
    *beg = p->qobeg;
    *end = p->qoend;
  } else if (p->qcbeg) {
    *beg = p->qcbeg[k];
    *end = p->qcend[k];
  } else {
    *beg = *end = 0;
  }
}

}  // namespace

int slqc_sepq(const optprob *p, qpqc *q) { return slqc_sepqby(p, q, slqc_ldlkkt); }

int slqc_sepqby(const optprob *p, qpqc *q, qcldlfunc ldl) {
  memman *mm = q->memman;
  const int n = p->numvar, m = p->numcon;
  q->lpart = -2;
  q->nepi = q->nnew = q->convex = 0;
  q->lrows = nullptr;

  int64_t nparts = 0, ntrip = 0;
  for (int k = -1; k < m; ++k) {
    int beg, end;
    partrange(p, k, &beg, &end);
    if (end > beg) {
      ++nparts;
      ntrip += end - beg;
    }
  }
  q->nblocks = (int32_t)nparts;
  if (nparts == 0) return 0;

  /* A factored part (only as the single part) adds at most one square per
   * variable to the squares of its separable variables. */
  const int64_t P = nparts, Z = ntrip + (P == 1 ? n : 0);
  // Both sums are formed in 64 bits and tested here, because the array sizes and offsets below are
  // kept as 32-bit integers.
  if (4 * P + 1 + Z > INT32_MAX || 2 * P + Z > INT32_MAX) return 1;
  q->kind = memman_callocn<int32_t>(mm, (size_t)P);
  q->dstart = memman_callocn<int32_t>(mm, (size_t)(4 * P + 1 + Z));
  q->dval = memman_callocn<double>(mm, (size_t)(2 * P + Z));
  int32_t *tag = memman_callocn<int32_t>(mm, (size_t)n + 1);
  // On this exit only tag is released; whatever else was obtained stays attached to q.
  if (!q->kind || !q->dstart || !q->dval || !tag) {
    memman_freep(mm, &tag);
    return 1;
  }
  q->dsub = q->dstart + P + 1;
  q->pair = q->dsub + Z;
  q->part = q->pair + 2 * P;
  q->pval = q->dval + Z;
  q->aux = q->pval + P;

  int rc = 0, b = 0, nd = 0;
  for (int k = -1; k < m && rc == 0; ++k) {
    int beg, end;
    partrange(p, k, &beg, &end);
    if (end <= beg) continue;
    const int bk = k < 0 ? OPT_BK_UP : p->bkc[k];
    // A free constraint gives no block but was counted in P, so one free and one bounded quadratic
    // part together already rule out the factorization below.
    if (bk == OPT_BK_FR) continue;
    // The stamp is at least 1 and differs for each part, so tags need no clearing in between; its
    // negative marks the two variables of the recorded pair.
    const int stamp = k + 2;
    int offcnt = 0, negcnt = 0;
    bool repeated = false;
    q->kind[b] = 0;
    q->part[b] = k;
    if (k < 0) {
      q->pair[2 * b] = n + q->nepi;
      q->pair[2 * b + 1] = -1;
      q->nepi += 1;
      q->pval[b] = 1.0;
      q->kind[b] = 1;
      offcnt = 1; /* the objective takes no special term of its own */
    }
    if (bk == OPT_BK_FX || bk == OPT_BK_BO) {
      rc = 18;
      break;
    }
    // A lower bound is turned into an upper one by negating every coefficient.
    const double s = bk == OPT_BK_LO ? -1.0 : 1.0;
    for (int t = beg; t < end; ++t) {
      const int i = p->qsubi[t], j = p->qsubj[t];
      const double v = p->qval[t];
      if (v == 0.0) continue; /* no term at all */
      if (i != j && tag[i] == -stamp && tag[j] == -stamp) {
        /* the recorded pair again, in either order: average */
        tag[i] = tag[j] = stamp;
        // Dividing by -s recovers the earlier coefficient. With s = 1, entries -2 and -4 give pval
        // 2, then ((-2 - 4) * -1) / 2 = 3. The tags become positive, so a third copy counts as
        // repeated.
        q->pval[b] = ((q->pval[b] / (-s) + v) * (-s)) / 2;
      } else if (tag[i] == stamp || tag[j] == stamp) {
        repeated = true;
        break;
      } else {
        tag[i] = tag[j] = stamp;
        if (i == j && s * v >= 0) {
          q->dsub[nd] = i;
          q->dval[nd] = 0.5 * s * v;
          ++nd;
        } else if (i == j) {
          q->pair[2 * b] = q->pair[2 * b + 1] = i;
          q->pval[b] = -0.5 * s * v;
          q->kind[b] = 2;
          ++negcnt;
        } else if (offcnt == 0) {
          tag[i] = tag[j] = -stamp;
          q->pair[2 * b] = j;
          q->pair[2 * b + 1] = i;
          q->pval[b] = -s * v;
          q->kind[b] = 3;
          ++offcnt;
        } else {
          ++offcnt;
        }
      }
    }
    /* a rotated pair whose product does not bound the squares from above
     * cannot make a cone */
    const bool offending = repeated || (negcnt + offcnt >= 2 && offcnt > 0) ||
                           (q->kind[b] == 3 && !(q->pval[b] > 0.0));
    if (!offending && negcnt + offcnt >= 2) {
      rc = 18;
    } else if (!offending) {
      q->dstart[b + 1] = nd;
      ++b;
    } else if (P == 1) {
      // Drops the squares noted so far, since slqc_qtollby reads the triplets again from the
      // start.
      nd = 0;
      rc = slqc_qtollby(p, k, q, &b, &nd, (int)s, ldl);
      if (rc == 0) q->nblocks = b;
      memman_freep(mm, &tag);
      return rc;
    } else {
      rc = 18;
    }
  }
  memman_freep(mm, &tag);
  if (rc == 0) q->nblocks = b;
  return rc;
}
