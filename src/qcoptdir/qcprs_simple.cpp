/*
 * Removes columns and rows whose outcome can be read off directly, and settles quadratic blocks
 * that their fixed members decide. A live count of -1 in colcnt or rowcnt marks something as
 * removed, and the three passes communicate through these counts, the roles in qcrole and the
 * bounds in prob. Every fixing pushes a postsolve record, moves the column into the right-hand
 * sides, adds its cost to cfix and leaves its value in bl and bu, where qcprs_qcblocks reads it.
 * The passes return 0 to go on, 1 when a record cannot be pushed, and 12 with task->status set
 * when the problem is decided.
 */
#include <algorithm>
#include <cmath>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace {

constexpr double TOLZ = 1.0e-10; /* costs and values counted as zero */
constexpr double TOLB = 1.0e-6;  /* bounds and right-hand sides */

/* Removes column j at v with a kind-2 record (kind 9 for a nonzero role);
 * n is its live count, p and q the rows the postsolve takes duals of. */
int removecol(qctask *task, qcprs_prob *prob, int j, double v, int n, int p, int q, int role,
              int32_t *colcnt, int32_t *rowcnt, int *changes) {
  // Callers take n before the call, since colcnt[j] is overwritten here, and lower nnzact
  // themselves.
  --prob->ncolact;
  colcnt[j] = -1;
  if (qcprs_pushcolremove(&task->prs, prob, j, v, rowcnt, n, p, q, role)) return 1;
  task->cfix += v * prob->c[j];
  qcprs_moverhs(prob, j, v, rowcnt);
  prob->bl[j] = prob->bu[j] = v;
  ++*changes;
  return 0;
}

/* The first live row of column j that holds nothing else, or -1. */
int singlerow(const qcprs_prob *prob, int j, const int32_t *rowcnt) {
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
    const int i = prob->asub[k];
    if (i >= 0 && rowcnt[i] == 1) return i;
  }
  return -1;
}

/* The row of column j's only stored entry, or -1. */
int onlyrow(const qcprs_prob *prob, int j) {
  // A stored entry may be dead, in which case its negative index is returned and reads as no row.
  return prob->aptr[j + 1] - prob->aptr[j] == 1 ? prob->asub[prob->aptr[j]] : -1;
}

// Maps a constraint row to a value below -1, so later passes skip the block: 0 becomes -2 and 3
// becomes -5.
inline int removed(int st) { return -std::abs(st + 2); }

}  // namespace

// Returns 0 and changes nothing when x breaks a tested bound by more than the tolerance. Only bl
// is written, so a caller that removes the column must also set bu.
int qcprs_setcolvalue(qcprs_prob *prob, int j, double x, int32_t *rowcnt, double tol, int apply) {
  const int bk = prob->bk[j];
  const double bl = prob->bl[j], bu = prob->bu[j];
  const bool uptest = bk == 1 || bk == 4, lotest = bk == 0 || bk == 4;
  if (uptest && x > bu + tol * (1.0 + std::fabs(bu))) return 0;
  // The lower side's scale is at least 1 + 5: with bl = 0 and tol = 1e-6, values down to -6e-6
  // pass, while bu = 0 admits only 1e-6.
  if (lotest && x < bl - tol * (1.0 + std::max(std::fabs(bl), 5.0))) return 0;
  if (apply) qcprs_moverhs(prob, j, x, rowcnt);
  prob->bl[j] = x;
  return 1;
}

int qcprs_setcolvaluestk(qcprs_prob *prob, int j, double x, int32_t *rowcnt, double tol,
                         int apply) {
  return qcprs_setcolvalue(prob, j, x, rowcnt, tol, apply);
}

// By their use here the bound keys are 0 lower, 1 upper, 2 fixed, 3 free and 4 two-sided. Return
// code 18 refuses a block column that still has bounds of its own.
int qcprs_simplecols(qctask *task, qcprs_prob *prob, int32_t *qcrole, int32_t *colcnt,
                     int32_t *rowcnt, int *changes, double tolfix) {
  for (int j = 0; j < prob->n; ++j) {
    if (colcnt[j] < 0) continue;
    const int k = prob->bk[j];
    const double c = prob->c[j], bl = prob->bl[j], bu = prob->bu[j];
    bool rem = false, nnz = false;
    double v = 0.0;
    // Without entries or a role only the cost matters. With c = -2 on [0, 5] the column goes to 5,
    // while a cost pulling towards a missing bound sets status 1.
    if (qcrole[j] == 0 && colcnt[j] == 0) {
      switch (k) {
        case 3:
          // The comma operator sets the status first and then returns 12.
          if (std::fabs(c) >= TOLZ) return task->status = 1, 12;
          rem = true;
          break;
        case 1:
          if (c >= TOLZ) return task->status = 1, 12;
          rem = true, v = bu;
          break;
        case 0:
          if (c <= -TOLZ) return task->status = 1, 12;
          rem = true, v = bl;
          break;
        case 4:
          rem = true, v = c >= 0.0 ? bl : bu;
          break;
        case 2:
          rem = true, v = bl;
          break;
        default:
          break;
      }
    } else if (qcrole[j] == 0) {
      if (k == 4) {
        const double d = bu - bl;
        if (d < -TOLB) return task->status = -1, 12;
        // A box narrower than tolfix collapses to its cheaper side; a slight crossing of the
        // bounds, up to TOLB, is tolerated.
        if (d < tolfix) rem = nnz = true, v = c >= 0.0 ? bl : bu;
      }
    } else {
      switch (k) {
        case 1:
          return 18;
        case 0:
          // Role 1 accepts no lower bound at all; other roles accept one that is zero within
          // tolfix.
          if (qcrole[j] == 1 || std::fabs(bl) > tolfix) return 18;
          break;
        case 4: {
          const double d = bu - bl;
          if (d < -TOLB) return task->status = -1, 12;
          if (std::fabs(d) >= tolfix) return 18;
          rem = nnz = true, v = c > 0.0 ? bl : bu;
          break;
        }
        case 2:
          rem = true, v = bl;
          break;
        default:
          break;
      }
    }
    if (!rem) continue;
    const int n = colcnt[j], p = singlerow(prob, j, rowcnt);
    if (nnz) prob->nnzact -= n;
    if (removecol(task, prob, j, v, n, p, p, qcrole[j], colcnt, rowcnt, changes)) return 1;
  }
  return 0;
}

int qcprs_simplerows(qctask *task, qcprs_prob *prob, int32_t *qcrole, int32_t *rowcnt,
                     int32_t *colcnt, int *changes) {
  const int m = prob->m, nqcrow = task->prs.nqcrow;
  // Removing a column can leave an earlier row with one entry or none, so the sweep repeats until
  // it fixes nothing.
  bool again = true;
  while (again) {
    again = false;
    for (int i = 0; i < m; ++i) {
      if (rowcnt[i] < 0 || rowcnt[i] >= 2) continue;
      if (rowcnt[i] == 0) {
        --prob->nrowact;
        rowcnt[i] = -1;
        // An emptied row reads 0 = b.
        if (std::fabs(prob->b[i]) > TOLB) return task->status = -1, 12;
        continue;
      }
      int j = -1;
      double a = 0.0;
      for (int k = prob->atptr[i]; k < prob->atptr[i + 1]; ++k) {
        if (colcnt[prob->atsub[k]] < 0) continue;
        j = prob->atsub[k];
        a = prob->atval[k];
        break;
      }
      if (j < 0) continue;
      const double v = prob->b[i] / a;
      // A column with a role is fixed here only at zero; for other values the row stays.
      if (qcrole[j] != 0 && std::fabs(v) >= TOLZ) continue;
      /* an earlier row that this column alone fixes at the same value takes
       * the dual */
      const bool qcrowi = i >= m - nqcrow;
      int p = i;
      for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
        const int r = prob->asub[k];
        if (r < 0) continue;
        // Stopping here relies on the column's entries being stored by ascending row.
        if (r >= i) break;
        const bool cnt = rowcnt[r] == 1 || (qcrowi && rowcnt[r] > 3);
        // Tests whether b/a of row r equals v: b = 6 and a = 3 give -2 + v, which vanishes for v =
        // 2.
        if (cnt && r < m - nqcrow && std::fabs(prob->b[r] / (-prob->aval[k]) + v) < TOLZ) {
          p = r;
          break;
        }
      }
      const int n = colcnt[j];
      // The record is pushed while b, the counts and the bounds are still those from before the
      // fixing.
      if (qcprs_pushcolremove(&task->prs, prob, j, v, rowcnt, n, p, p, qcrole[j])) return 1;
      if (!qcprs_setcolvalue(prob, j, v, rowcnt, TOLB, 1)) return task->status = -1, 12;
      --prob->nrowact;
      --prob->ncolact;
      prob->nnzact -= n; /* every entry of the column leaves with it */
      prob->bl[j] = prob->bu[j] = v;
      colcnt[j] = rowcnt[i] = -1;
      task->cfix += v * prob->c[j];
      ++*changes;
      again = true;
    }
  }
  return 0;
}

int qcprs_qcblocks(qpqc *q, qctask *task, qcprs_prob *prob, int32_t *qcrole, int32_t *rowcnt,
                   int32_t *colcnt, int *changes) {
  *changes = 0;
  for (int b = 0; b < q->nblocks; ++b) {
    // -1 marks the objective's block, which stays live; lower values are blocks already settled.
    if (q->part[b] < -1) continue;
    const int kind = q->kind[b];
    double s = 0.0;
    int act = 0;
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) {
      const int k = q->dsub[t];
      // A member that costs nothing and sits in no row can take zero, where its square is
      // smallest.
      if (colcnt[k] == 0 && std::fabs(prob->c[k]) < TOLZ &&
          removecol(task, prob, k, 0.0, 0, -1, -1, qcrole[k], colcnt, rowcnt, changes))
        return 1;
      if (colcnt[k] < 0) {
        s += q->dval[t] * prob->bl[k] * prob->bl[k];
      } else {
        if (kind == 0 || kind == 1) qcrole[k] = 6;
        ++act;
      }
    }
    if (kind == 0) {
      if (act == 0) {
        q->part[b] = removed(q->part[b]);
        --prob->nqcact;
        ++*changes;
      }
      // Room left for the live squares. With aux = 4 and a unit-weight member fixed at 2 it is
      // zero, so every live member is forced to zero below.
      const double r = q->aux[b] - s;
      if (r < -task->tolpfeas) return task->status = -1, 12;
      if (r < task->tolpfeas && act > 0) {
        for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) {
          const int k = q->dsub[t];
          if (colcnt[k] < 0) continue;
          int p = singlerow(prob, k, rowcnt);
          if (p < 0) p = onlyrow(prob, k);
          const int n = colcnt[k];
          prob->nnzact -= n;
          if (removecol(task, prob, k, 0.0, n, p, p, qcrole[k], colcnt, rowcnt, changes)) return 1;
        }
        q->part[b] = removed(q->part[b]);
        --prob->nqcact;
      }
    } else if (kind == 1) {
      const int e = q->pair[2 * b];
      /* an extra column already fixed leaves the block to the reduction,
       * which bounds the fixed squares by p·e */
      if (act == 0 && q->part[b] >= 0 && colcnt[e] >= 0) {
        if (qcprs_pushcolremove(&task->prs, prob, e, 0.0, rowcnt, colcnt[e], -3 - q->part[b], -1,
                                qcrole[e]))
          return 1;
        // The extra column stays live and only its bound is tightened, so the record pushed above
        // uses a row code of -3 or less instead of a row.
        q->part[b] = -2 - b;
        --prob->nqcact;
        qcrole[e] = 0;
        // A free key would hide the new lower bound. With s = 8 and a coefficient of 2 the bound
        // becomes 4.
        if (prob->bk[e] == 3) prob->bk[e] = 0;
        /* squares <= ce·t with every member fixed: t >= s/ce */
        prob->bl[e] = std::max(prob->bl[e], s / q->pval[b]);
        ++*changes;
      }
    } else if (kind == 2) {
      const int e = q->pair[2 * b];
      // A head in no row is held only by its cost. A negative cost lets it grow without limit, a
      // zero cost makes the cone vacuous, and a positive cost leaves the block alone.
      if (colcnt[e] == 0) {
        if (prob->c[e] < -task->tolpfeas) return task->status = 1, 12;
        if (prob->c[e] < TOLZ) {
          /* t >= ||w|| holds for some t whatever w is; the postsolve gives
           * the head that value */
          if (qcprs_pushconehead(&task->prs, prob, b, colcnt)) return 1;
          // Members lose their role, so the next qcprs_simplecols call can treat them as ordinary
          // columns.
          for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t)
            if (colcnt[q->dsub[t]] >= 0) qcrole[q->dsub[t]] = 0;
          qcrole[e] = 0;
          q->part[b] = removed(q->part[b]);
          --prob->nqcact;
          ++*changes;
        }
      }
    }
  }
  return 0;
}
