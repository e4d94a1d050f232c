/*
 * Turns a linear problem with quadratic blocks into the equality-form problem that the presolve
 * works on. qcprs_countcopies first decides which block columns need a private copy, because the
 * array sizes depend on it. qcprs_setup then moves fixed variables into the right-hand sides,
 * gives inequalities a slack, rewrites the blocks in place onto the new columns, and fills costs,
 * bounds and maps before qcprs_assemble is called. The two functions share the counts array and
 * the tests fixedvar and pinsmembers, so a change to the copy rules has to be made in both passes.
 */
#include <cmath>

#include "optimize/optdef.h"
#include "qcoptdir/qcprs.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace {

/* Bounds of columns without any. */
constexpr double BIG = 1.7976931348623157e308;
/* Entries of A at or below this magnitude count as zero. */
constexpr double TOLA = 1.0e-10;

/* The value of expanded column j when it is a fixed variable: key FX, or
 * two sides less than 1e-10 apart. */
bool fixedvar(const optprob *p, int j, double *v) {
  // Columns from numvar on are the new ones without bounds in p, so they never count as fixed.
  if (j < 0 || j >= p->numvar) return false;
  const int bk = p->bkx[j];
  const bool twosided = bk == OPT_BK_BO || bk == OPT_BK_UI || bk == OPT_BK_BV;
  if (bk != OPT_BK_FX && !(twosided && std::fabs(p->bux[j] - p->blx[j]) < 1.0e-10)) return false;
  *v = p->blx[j];
  return true;
}

/* Whether block b stays a cone after its fixed extra columns are taken
 * out (kind 2 or 3 left as it is, or kind 3 turned into kind 1): its fixed
 * members have no constant term to go to, so they stay as copies pinned
 * at their values. */
bool pinsmembers(const qpqc *q, int b, const optprob *p) {
  // A fixed kind-2 head, two fixed kind-3 extras, or one fixed at about zero leave a block with a
  // constant right-hand side. Such a block can absorb its fixed members there and needs no pinned
  // copies.
  const int kind = q->kind[b];
  if (kind != 2 && kind != 3) return false;
  double va = 0.0, vb = 0.0;
  const bool fa = fixedvar(p, q->pair[2 * b], &va);
  if (kind == 2) return !fa;
  const bool fb = fixedvar(p, q->pair[2 * b + 1], &vb);
  if (fa && fb) return false;
  if (fa) return std::fabs(va) > 1.0e-10;
  if (fb) return std::fabs(vb) > 1.0e-10;
  return true;
}

int iabs(int a) { return a < 0 ? -a : a; }

}  // namespace

// On return counts[j] is 0 for a column in no block, 1 for one that is used directly or is fixed,
// and -1 for one whose every appearance gets a new copy. Both outputs receive the same total,
// which sizes the row and column maps in qcprs_setup.
void qcprs_countcopies(const qpqc *q, const qctask *task, const optprob *p, int n, int32_t *counts,
                       int32_t *ncopies, int32_t *ncopies2) {
  for (int j = 0; j < n; ++j) counts[j] = 0;
  for (int b = 0; b < q->nblocks; ++b) {
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t)
      if (q->dsub[t] < n) ++counts[q->dsub[t]];
    if (q->kind[b] == 2) ++counts[q->pair[2 * b]];
    if (q->kind[b] == 3) {
      ++counts[q->pair[2 * b]];
      ++counts[q->pair[2 * b + 1]];
    }
  }
  /* extra columns of cones are marked negative */
  for (int b = 0; b < q->nblocks; ++b) {
    const int ne = q->kind[b] == 2 ? 1 : q->kind[b] == 3 ? 2 : 0;
    for (int e = 0; e < ne; ++e) {
      const int c = q->pair[2 * b + e];
      // Taking the magnitude first keeps the mark negative when a column is an extra of several
      // blocks.
      counts[c] = -iabs(counts[c]);
    }
  }
  int nc = 0;
  for (int j = 0; j < n; ++j) {
    if (counts[j] == 0) continue;
    double v;
    if (fixedvar(p, j, &v)) { /* leaves its blocks, or a pinned copy below */
      counts[j] = 1;
      continue;
    }
    const int a = iabs(counts[j]);
    // A column in three blocks gives three copies; the sharing then lives in the link rows and the
    // blocks stay disjoint.
    if (a > 1) { /* every appearance gets its own copy */
      nc += a;
      counts[j] = -1;
      continue;
    }
    bool need = false;
    if (j < p->numvar) {
      // A positive count means the column appears only as a squared member. With a one-sided bound
      // it then needs a copy, while a cone's extra column may keep a bound that is zero within
      // tolpfeas.
      const bool member = counts[j] > 0;
      switch (p->bkx[j]) {
        case OPT_BK_LO:
        case OPT_BK_LI:
          need = std::fabs(p->blx[j]) > task->tolpfeas || member;
          break;
        case OPT_BK_UP:
          need = std::fabs(p->bux[j]) > task->tolpfeas || member;
          break;
        case OPT_BK_FR:
          need = false;
          break;
        default:
          // Two-sided bounds stay on the original column, and the block gets a free copy.
          need = true;
          break;
      }
    }
    counts[j] = need ? -1 : 1;
    nc += need ? 1 : 0;
  }
  // Pinned copies are counted per appearance, and members fixed at exactly zero are dropped; the
  // block loop in qcprs_setup applies the same two tests.
  for (int b = 0; b < q->nblocks; ++b) {
    if (!pinsmembers(q, b, p)) continue;
    for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) {
      double v;
      if (fixedvar(p, q->dsub[t], &v) && v != 0.0) ++nc;
    }
  }
  *ncopies = *ncopies2 = nc;
}

// Returns 0 on success, 1 when memory or the int range runs out, 12 with status -1 when the
// problem is infeasible, and 18 for a cone row that is not empty with a zero right-hand side. The
// block arrays of q are overwritten, so q no longer describes the input afterwards. pairs needs
// room for two entries per block.
int qcprs_setup(qctask *task, const optprob *p, qpqc *q, qcprs_prob *prob, int32_t *pairs,
                int32_t *npairs) {
  memman *mm = task->memman;
  qcprs_state *st = &task->prs;
  const int nvar = p->numvar, ncon = p->numcon, nblk = q->nblocks;
  const spmat *lr = q->lrows;
  const int nqvar = q->nnew, nqlin = lr ? q->nlrows : 0, nexp = nvar + nqvar;
  const spmat *A = p->a;
  *npairs = 0;
  *prob = qcprs_prob{};
  prob->memman = mm;
  prob->errhdl = task->errhdl;
  prob->task = task;
  task->qpqc = q;
  task->cfix = p->cfix;
  st->nvar = nvar;
  st->ncon = ncon;
  st->nqvar = nqvar;
  st->nqlin = nqlin;
  st->nqcrow = st->nqccol = 0;

  // Everything used across the jumps to done is declared here, because C++ forbids a goto past an
  // initialised declaration in the same scope; later locals sit in their own braces for that
  // reason.
  int rc = 0;
  int32_t ncopy = 0, ncopy2 = 0;
  int32_t *counts = memman_callocn<int32_t>(mm, (size_t)nexp + 1);
  int32_t *rowcnt = nullptr, *link = nullptr, *lcnt = nullptr;
  double *bw = nullptr;
  int64_t ncolx = 0, nrowx = 0;
  int ncol = 0, nrow = 0, ncp = 0, objcol = -1, nslack = 0;
  int32_t *colmap = nullptr, *rowmap = nullptr;
  if (!counts) return 1;
  qcprs_countcopies(q, task, p, nexp, counts, &ncopy, &ncopy2);
  // Columns are indexed as variables, new variables, one possible slack per constraint, then
  // copies; rows as constraints, linear rows of the blocks, then link rows.
  ncolx = (int64_t)nexp + ncon + ncopy;
  nrowx = (int64_t)ncon + nqlin + ncopy;
  // The sum is checked in 64 bits before it becomes an array size or an int offset.
  if (ncolx + nrowx > INT32_MAX) {
    rc = 1;
    goto done;
  }
  memman_freep(mm, &st->colmap);
  st->colmap = memman_callocn<int32_t>(mm, (size_t)(ncolx + nrowx) + 1);
  rowcnt = memman_callocn<int32_t>(mm, (size_t)nrowx + 1);
  bw = memman_callocn<double>(mm, (size_t)nrowx + 1);
  link = memman_callocn<int32_t>(mm, (size_t)ncopy + 1);
  if (!st->colmap || !rowcnt || !bw || !link) {
    rc = 1;
    goto done;
  }
  colmap = st->colmap;
  // rowmap is the tail of the colmap allocation and must not be freed on its own.
  rowmap = st->rowmap = colmap + ncolx;

  /* variables: fixed ones go into b and cfix */
  for (int j = 0; j < nvar; ++j) {
    double v;
    if (fixedvar(p, j, &v)) {
      task->cfix += v * p->c[j];
      colmap[j] = -1;
      // bw collects minus the fixed activity. Tiny entries are included here, although the live
      // counts below leave them out.
      for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) bw[A->sub[k]] -= v * A->val[k];
      if (lr && j < lr->nvec)
        for (int k = lr->ptrb[j]; k < lr->ptre[j]; ++k) bw[ncon + lr->sub[k]] -= v * lr->val[k];
      continue;
    }
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k)
      if (std::fabs(A->val[k]) > TOLA) ++rowcnt[A->sub[k]];
    if (lr && j < lr->nvec)
      for (int k = lr->ptrb[j]; k < lr->ptre[j]; ++k)
        if (std::fabs(lr->val[k]) > TOLA) ++rowcnt[ncon + lr->sub[k]];
    colmap[j] = ncol++;
  }
  for (int j = nvar; j < nexp; ++j) {
    if (lr && j < lr->nvec)
      for (int k = lr->ptrb[j]; k < lr->ptre[j]; ++k)
        if (std::fabs(lr->val[k]) > TOLA) ++rowcnt[ncon + lr->sub[k]];
    colmap[j] = ncol++;
  }
  // This column stands for the objective's quadratic part; it later gets cost 1 and lower bound 0.
  if (q->nepi > 0) objcol = ncol++;

  /* a block whose constraint row lost every entry takes the row over */
  for (int b = 0; b < nblk; ++b)
    if (q->part[b] >= 0 && rowcnt[q->part[b]] == 0) rowmap[q->part[b]] = -2;

  /* constraints: equalities with a slack, or removed */
  for (int i = 0; i < ncon && rc == 0; ++i) {
    const int bk = p->bkc[i];
    const double bl = p->blc[i], bu = p->buc[i];
    const double cc = p->cc ? p->cc[i] : 0.0;
    const bool empty = rowcnt[i] == 0, taken = rowmap[i] == -2;
    bool slack = false, removed = false, infeasible = false;
    // A two-sided row whose sides nearly meet is treated as an equality at bl and gets no slack.
    const bool fixed = bk == OPT_BK_FX || (bk == OPT_BK_BO && std::fabs(bu - bl) < 1.0e-10);
    if (fixed) {
      bw[i] += bl;
      if (empty && !taken) {
        if (std::fabs(bw[i]) > 1.0e-6)
          infeasible = true;
        else
          removed = true;
      }
      // The activity of an equality is the constant bl, so its cost is a constant too.
      task->cfix += bl * cc;
    } else if (bk == OPT_BK_FR) {
      removed = true;
    } else if (bk == OPT_BK_BO) {
      if (empty && !taken) {
        // Here the activity is -bw, so this tests bl <= activity <= bu with a margin. With sides 1
        // and 3 and a fixed activity of 2, bw is -2 and lies in [-3, -1].
        if (-bu - 1.0e-6 <= bw[i] && bw[i] <= 1.0e-6 - bl)
          removed = true;
        else
          infeasible = true;
      } else {
        slack = !empty;
      }
    } else if (bk == OPT_BK_LO) {
      if (empty && !taken) {
        if (bw[i] <= 1.0e-6 - bl)
          removed = true;
        else
          infeasible = true;
      } else {
        // The sign is turned so that bw is the room left above the lower side, as bu less the
        // activity is for an upper side. For x + y >= 4 with y fixed at 1, bw goes from -1 to -3,
        // and the final row reads x - slack = 3.
        bw[i] = -(bw[i] + bl);
        slack = !empty;
      }
    } else if (bk == OPT_BK_UP) {
      if (empty && !taken) {
        if (bw[i] >= -bu - 1.0e-6)
          removed = true;
        else
          infeasible = true;
      } else {
        bw[i] += bu;
        slack = !empty;
      }
    }
    if (infeasible) {
      task->status = -1;
      rc = 12;
      break;
    }
    /* a removed row's activity keeps its cost: the fixed part here, the
     * free variables' part in their costs below */
    if (removed && !fixed) task->cfix -= cc * bw[i];
    // Presolve row numbers are handed out in order, so the constraints come first, then the linear
    // rows of the blocks, and the link rows created below come last. qcprs_simplerows relies on
    // that tail.
    if (!taken) rowmap[i] = removed || empty ? -1 : nrow++;
    colmap[nexp + i] = -1;
    if (slack) {
      colmap[nexp + i] = ncol++;
      ++nslack;
    }
  }
  if (rc) goto done;
  for (int r = 0; r < nqlin; ++r) rowmap[ncon + r] = rowcnt[ncon + r] > 0 ? nrow++ : -1;

  /* blocks onto the presolve columns */
  {
    /* a new copy column with its link row; orig is the presolve column it
     * stands for, -1 for a copy pinned at v */
    auto newcopy = [&](int orig, double v) {
      const int k = ncp++;
      const int col = ncol++;
      colmap[nexp + ncon + k] = col;
      rowmap[ncon + nqlin + k] = nrow++;
      link[k] = orig;
      bw[ncon + nqlin + k] = orig < 0 ? v : 0.0;
      return col;
    };
    // Each call may create a copy, so it must run exactly once per appearance of a column.
    auto mapcol = [&](int c) { return counts[c] == -1 ? newcopy(colmap[c], 0.0) : colmap[c]; };
    /* a block's constant part must not exceed its right-hand side */
    auto kindzero = [&](int b, double h) {
      q->kind[b] = 0;
      q->pair[2 * b] = q->pair[2 * b + 1] = -1;
      q->aux[b] = h;
      // A sum of squares cannot be below zero, so a negative right-hand side is infeasible.
      if (h < -1.0e-10) {
        task->status = -1;
        rc = 12;
      }
    };
    int out = 0, beg = nblk > 0 ? q->dstart[0] : 0;
    if (nblk > 0) q->dstart[0] = 0;
    for (int b = 0; b < nblk && rc == 0; ++b) {
      const int s = q->part[b];
      /* before the set-up only the objective's block has no constraint */
      SYS_ASSERT(task->errhdl, (s < 0) == (q->kind[b] == 1));
      const bool pin = pinsmembers(q, b, p);
      /* the list moves down in place: dstart[b] already holds its new
       * start, the old one was kept in beg */
      const int end = q->dstart[b + 1];
      // Collects the part of the squares that is constant. Writing in place is possible because
      // every entry read writes at most one, so out never passes t.
      double fixsum = 0.0;
      for (int t = beg; t < end; ++t) {
        const int c = q->dsub[t];
        const double w = q->dval[t];
        double v;
        if (fixedvar(p, c, &v)) {
          if (pin && v != 0.0) {
            q->dsub[out] = newcopy(-1, v);
            q->dval[out++] = w;
          } else {
            fixsum += w * v * v;
          }
        } else {
          q->dsub[out] = mapcol(c);
          q->dval[out++] = w;
        }
      }
      q->dstart[b + 1] = out;
      beg = end;
      switch (q->kind[b]) {
        case 0:
          // With no linear part left the row is a plain ball, and its slack would be a constant.
          if (rowcnt[s] == 0) {
            rowmap[s] = -2;
            kindzero(b, bw[s] - fixsum);
          } else {
            /* the slack bounds the squares: squares <= slack, the slack
             * less the fixed members' part, whose cost is a constant */
            bw[s] -= fixsum;
            // The slack shrinks by fixsum, so its cost, cc for a lower side and -cc for an upper
            // one, loses that share. With bu = 10 and fixsum = 2, the row's right-hand side
            // becomes 8.
            if (p->cc) task->cfix += (p->bkc[s] == OPT_BK_LO ? 1.0 : -1.0) * p->cc[s] * fixsum;
            q->kind[b] = 1;
            q->pair[2 * b] = colmap[nexp + s];
            q->pair[2 * b + 1] = -1;
            q->pval[b] = 1.0;
            q->aux[b] = 0.0;
          }
          break;
        case 1:
          // In the objective's block the fixed squares are simply a constant cost.
          task->cfix += fixsum;
          q->pair[2 * b] = objcol;
          q->pair[2 * b + 1] = -1;
          break;
        default: {
          // A cone has no place for a linear part or a constant, so anything left in its row is
          // refused.
          if (rowcnt[s] != 0 || !(std::fabs(bw[s]) < task->tolpfeas)) {
            rc = 18;
            break;
          }
          rowmap[s] = -2;
          const double ce = q->pval[b];
          const int ea = q->pair[2 * b], eb = q->pair[2 * b + 1];
          double va = 0.0, vb = 0.0;
          const bool fa = fixedvar(p, ea, &va);
          if (q->kind[b] == 2) {
            if (fa) {
              // With ce = 1, the head fixed at 3 and one unit-weight member fixed at 2, the rest
              // must satisfy squares <= 9 - 4 = 5.
              kindzero(b, va * va * ce - fixsum);
            } else {
              const int col = mapcol(ea);
              q->pair[2 * b] = q->pair[2 * b + 1] = col;
            }
            break;
          }
          const bool fb = fixedvar(p, eb, &vb);
          if (fa && fb) {
            kindzero(b, va * vb * ce - fixsum);
          } else if (fa || fb) {
            const double v = fa ? va : vb;
            const int other = fa ? eb : ea, fixed = fa ? ea : eb;
            // A factor of zero makes the product vanish whatever the other extra is, so the
            // squares are bounded by a constant.
            if (std::fabs(v) <= 1.0e-10) {
              kindzero(b, -fixsum);
            } else {
              q->kind[b] = 1;
              q->pair[2 * b] = mapcol(other);
              q->pair[2 * b + 1] = -1;
              // The fixed factor joins the coefficient: ce = 2 and a value of 3 give squares <= 6
              // times the other extra. The fixed column and the row are reported to the caller
              // through pairs.
              q->pval[b] = ce * v;
              q->aux[b] = 0.0;
              pairs[2 * *npairs] = fixed;
              pairs[2 * *npairs + 1] = s;
              ++*npairs;
            }
          } else {
            const int ca = mapcol(ea);
            q->pair[2 * b] = ca;
            q->pair[2 * b + 1] = mapcol(eb);
          }
          break;
        }
      }
    }
  }
  if (rc) goto done;
  // The maps were sized by ncopy, so a mismatch means that the counting pass and this one
  // disagree.
  SYS_ASSERT(task->errhdl, ncp == ncopy);
  st->nqcrow = st->nqccol = ncp;

  {
    const int n = ncol, m = nrow;
    // With no column left the function succeeds and prob keeps no arrays.
    if (n == 0) goto done;
    // Counts one entry per slack plus the live entries of kept rows. Each copy reserves two more
    // for its link row.
    int64_t E = nslack;
    for (int r = 0; r < ncon + nqlin; ++r)
      if (rowmap[r] >= 0) E += rowcnt[r];
    const int64_t links = 2 * (int64_t)ncp;
    // Spare room is the larger of 2(n + m) and half the entries. For n = 10, m = 4, E = 20 and two
    // copies it is 28, so nzmax is 52.
    int64_t nzfree = 2 * ((int64_t)n + m);
    if ((E + links) / 2 > nzfree) nzfree = (E + links) / 2;
    const int64_t nzmax = E + links + nzfree;
    if (nzmax > INT32_MAX || 3 * (int64_t)n + 2 * (int64_t)m + 2 > INT32_MAX) {
      rc = 1;
      goto done;
    }
    prob->n = n;
    prob->m = m;
    prob->nzmax = (int32_t)nzmax;
    prob->nzfree = (int32_t)nzfree;
    // Two allocations are carved up below: b, c, bl and bu share this one, while the index arrays
    // and the bound keys share colorig. Their lengths must follow the offsets, and only the first
    // pointer of each owns memory.
    prob->b = memman_callocn<double>(mm, (size_t)m + 3 * (size_t)n);
    prob->colorig = memman_callocn<int32_t>(mm, 3 * (size_t)n + 2 * (size_t)m + 2);
    prob->asub = memman_callocn<int32_t>(mm, (size_t)nzmax);
    prob->aval = memman_callocn<double>(mm, (size_t)nzmax);
    prob->atsub = memman_callocn<int32_t>(mm, (size_t)nzmax);
    prob->atval = memman_callocn<double>(mm, (size_t)nzmax);
    lcnt = memman_callocn<int32_t>(mm, (size_t)n);
    if (!prob->b || !prob->colorig || !prob->asub || !prob->aval || !prob->atsub || !prob->atval ||
        !lcnt) {
      qcprs_freeprob(prob);
      rc = 1;
      goto done;
    }
    prob->c = prob->b + m;
    prob->bl = prob->c + n;
    prob->bu = prob->bl + n;
    prob->roworig = prob->colorig + n;
    prob->aptr = prob->roworig + m;
    prob->atptr = prob->aptr + n + 1;
    prob->bk = prob->atptr + m + 1;

    for (int j = 0; j < nexp; ++j) {
      const int pc = colmap[j];
      if (pc < 0) continue;
      prob->colorig[pc] = j;
      if (j < nvar) {
        prob->c[pc] = p->c[j];
        prob->bk[pc] = p->bkx[j];
        prob->bl[pc] = p->blx[j];
        prob->bu[pc] = p->bux[j];
      } else {
        prob->bk[pc] = OPT_BK_FR;
        prob->bl[pc] = -BIG;
        prob->bu[pc] = BIG;
      }
    }
    // A free row is dropped, so its cost moves onto the variables in it; the fixed variables'
    // share is already in cfix.
    for (int j = 0; j < nvar && p->cc; ++j) {
      if (colmap[j] < 0) continue;
      for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
        const int i = A->sub[k];
        if (p->bkc[i] == OPT_BK_FR && std::fabs(A->val[k]) > TOLA)
          prob->c[colmap[j]] += p->cc[i] * A->val[k];
      }
    }
    if (objcol >= 0) {
      prob->colorig[objcol] = -1;
      prob->c[objcol] = 1.0;
      prob->bk[objcol] = OPT_BK_LO;
      prob->bl[objcol] = 0.0;
      prob->bu[objcol] = BIG;
    }
    for (int i = 0; i < ncon; ++i) {
      const int pc = colmap[nexp + i];
      if (pc < 0) continue;
      const double cc = p->cc ? p->cc[i] : 0.0;
      prob->colorig[pc] = nexp + i;
      prob->bu[pc] = BIG;
      // The slack cost plus a constant reproduces cc times the activity. For an upper side of 10,
      // cc = 2 and activity 7, the slack is 3 and the cost is -6 + 20 = 14. One-sided slacks keep
      // the zero lower bound from the allocation.
      switch (p->bkc[i]) {
        case OPT_BK_LO:
          prob->c[pc] = cc;
          prob->bk[pc] = OPT_BK_LO;
          task->cfix += p->blc[i] * cc;
          break;
        case OPT_BK_UP:
          prob->c[pc] = -cc;
          prob->bk[pc] = OPT_BK_LO;
          task->cfix += p->buc[i] * cc;
          break;
        default:
          prob->c[pc] = -cc;
          prob->bk[pc] = OPT_BK_BO;
          // For a two-sided row the slack is minus the activity, hence the swapped and negated
          // sides and no constant.
          prob->bl[pc] = -p->buc[i];
          prob->bu[pc] = -p->blc[i];
          break;
      }
    }
    for (int k = 0; k < ncp; ++k) {
      const int pc = colmap[nexp + ncon + k];
      prob->colorig[pc] = nexp + ncon + k;
      // A copy carries neither cost nor bounds; its row alone ties it to the original column or to
      // the pinned value.
      prob->bk[pc] = OPT_BK_FR;
      prob->bl[pc] = -BIG;
      prob->bu[pc] = BIG;
      if (link[k] >= 0) ++lcnt[link[k]];
    }
    int nlink = 0;
    for (int k = 0; k < ncp; ++k) nlink += link[k] >= 0;
    for (int r = 0; r < nrowx; ++r) {
      const int pr = rowmap[r];
      if (pr < 0) continue;
      prob->roworig[pr] = r;
      /* a LO row reads a'x - slack = -b */
      const bool neg = r < ncon && p->bkc[r] == OPT_BK_LO;
      prob->b[pr] = neg ? -bw[r] : bw[r];
    }
    qcprs_assemble(prob, p, task, objcol, ncp, nlink, lcnt, link);
    prob->ncolact = n;
    prob->nrowact = m;
    prob->nqcact = nblk;
  }

done:
  // The colmap allocation is not released here, on success or failure: it stays in the task's
  // presolve state.
  memman_freep(mm, &lcnt);
  memman_freep(mm, &link);
  memman_freep(mm, &bw);
  memman_freep(mm, &rowcnt);
  memman_freep(mm, &counts);
  return rc;
}
