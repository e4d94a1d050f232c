/* Postsolve of the QC optimizer: the reduced solution mapped to the
 * expanded numbering, the blocks unscaled, the reduction log replayed
 * backwards, then activities, reduced costs, bound duals, status keys and
 * the solution status of the problem's interior solution. */
#include <algorithm>
#include <cmath>

#include "kfac/symface.h"
#include "optimize/optdef.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qpqc.h"

namespace {

// Read cursor over the log's two arrays. itop and rtop count the entries still unread, so a pop
// steps down first and then reads; the caller must know the record's layout, as nothing is checked
// here.
struct stack {
  const int32_t *iv;
  const double *rv;
  int itop, rtop;
  int pint() { return iv[--itop]; }
  double preal() { return rv[--rtop]; }
};

inline bool haslo(int k) { return k == 0 || k == 2 || k == 4 || k == 5 || k == 6 || k == 7; }
inline bool hasup(int k) { return k == 1 || k == 2 || k == 4 || k == 6 || k == 7; }

/* kinds 2 and 9 share the dual cases */
void colremove(stack &s, double *xf, double *sf, double *yf, bool qc) {
  // Pops run left to right and mirror the push order backwards, so these declarations cannot be
  // reordered.
  const int n = s.pint(), q = s.pint(), p = s.pint(), j = s.pint();
  int role = 0, st = -1;
  if (qc) {
    role = s.pint();
    s.pint(); /* e */
    st = s.pint();
  }
  const int32_t *r = s.iv + s.itop - n;
  s.itop -= n;
  const double cj = s.preal(), v = s.preal();
  double w = 0.0, pv = 1.0;
  if (qc) {
    w = s.preal();
    pv = s.preal(); /* d: p of a kind-1 block */
  }
  const double *a = s.rv + s.rtop - n;
  s.rtop -= n;
  const double tol = 1.0e-10;
  // With p at -2 or below, v is read to keep the cursor right but xf[j] keeps the value it has.
  if (p >= -1) xf[j] = v;
  double h = 0.0;
  // Gradient of the column's square: w = 3 and x = 2 give 12. In a block with a state word it is
  // scaled by the negated multiplier, so yf[st] = -0.5 makes it 6; that multiplier must already
  // have been replayed.
  if (qc && role == 6) {
    h = 2.0 * w * xf[j];
    if (st >= 0) h *= -yf[st];
  }
  // No row dual is to be recomputed here, so what the known duals leave of the gradient becomes
  // the reduced cost or, for a block code, the block's multiplier.
  if (p < 0 && q < 0) {
    double d = cj + h;
    for (int i = 0; i < n; ++i) d -= a[i] * yf[r[i]];
    /* a block's extra column that is its row's own slack: the row stays
     * linear through that entry and already holds its multiplier */
    bool inrow = false;
    for (int i = 0; i < n && p <= -3; ++i) inrow = inrow || r[i] == -p - 3;
    if (p == -1 || p == -2 || inrow) {
      sf[j] = d;
    } else {
      /* squares <= p·e: e's dual condition reads d = p·l for the block's
       * multiplier l >= 0, and the row's multiplier is -l; the members'
       * records, replayed after this one, take their gradient terms from
       * it (the row itself may have gone earlier, through a substitution) */
      yf[-p - 3] = pv > 0.0 ? -std::max(d, 0.0) / pv : 0.0;
    }
    return;
  }
  // d gathers the gradient less the rows other than p and q, whose duals are still open.
  double d = cj + h, ap = 0.0, aq = 0.0;
  for (int i = 0; i < n; ++i) {
    if (r[i] == p) ap = a[i];
    if (r[i] == q) aq = a[i];
    if (r[i] != p && r[i] != q) d -= a[i] * yf[r[i]];
  }
  if (p == q) {
    yf[p] = d / aq;
    // The row dual balances the whole gradient cj + h, so the linear part alone, cj less the row
    // terms, is left at -h.
    sf[j] = qc ? -h : 0.0;
  } else if (p == -1) {
    // Row q alone can absorb a negative reduced cost. With aq = 2 and yf[q] = 4, d = -3 moves the
    // dual to -1.5 and leaves 0; d = 3 would leave -5, so for a plain column the dual drops to 0
    // and the column keeps 3.
    double yq = yf[q];
    if (d < 0.0) {
      const double t = d / aq;
      if ((aq <= 0.0 && t > yq) || (aq > 0.0 && t < yq)) yq = t;
      yf[q] = yq;
    }
    double rr = d - yq * aq;
    if (rr < 0.0) {
      if (d <= 0.0 || (qc && role != 0)) {
        yf[q] = d / aq;
        rr = d - (d / aq) * aq;
      } else {
        yf[q] = 0.0;
        rr = d;
      }
    }
    sf[j] = rr;
  } else if (q == -1) {
    // The mirror case: row p absorbs a nonnegative remainder and a negative one stays on the
    // column. With d = 6 and ap = 2, yf[p] = 1 leaves 4, so the dual becomes 3.
    const double rr = d - ap * yf[p];
    if (rr >= 0.0 || (qc && role != 0)) {
      yf[p] = d / ap;
      sf[j] = qc ? -h : 0.0;
    } else {
      sf[j] = rr;
    }
  } else {
    // The sign of the remainder u picks the row that absorbs it. With d = 10, ap = aq = 1 and
    // duals 2 and 3, u = 5 and yf[p] becomes 7; with yf[p] = 9, u = -2 and yf[q] becomes 1. A
    // remainder within the relative tolerance stays on the column.
    const double t1 = d - aq * yf[q], u = t1 - ap * yf[p];
    if (std::fabs(u) >= tol * (std::fabs(d) + 1.0)) {
      if (u >= 0.0)
        yf[p] = t1 / ap;
      else
        yf[q] = (d - ap * yf[p]) / aq;
      sf[j] = 0.0;
    } else {
      sf[j] = u;
    }
  }
}

void subst(stack &s, double *xf, double *sf, double *yf) {
  const int na = s.pint(), nb = s.pint(), e = s.pint(), j = s.pint(), r = s.pint();
  const double h1 = s.preal(), h2 = s.preal(), h3 = s.preal();
  const int g = s.pint();
  const double h4 = s.preal(), h5 = s.preal();
  int g2 = OPT_BK_FR;
  double u2 = 0.0, l2 = 0.0;
  if (e) {
    g2 = s.pint();
    u2 = s.preal();
    l2 = s.preal();
  }
  // t is the dual of row r at which column j has no reduced cost, given the duals of j's other
  // rows.
  double t = h2;
  for (int i = 0; i < na; ++i) {
    const int row = s.pint();
    t -= s.preal() * yf[row];
  }
  t /= h1;
  int k = -1;
  double ak = 0.0, xj = h3;
  for (int i = 0; i < nb; ++i) {
    const int col = s.pint();
    const double cf = s.preal();
    if (e) {
      k = col, ak = cf;
      // The partner column is put inside its bounds before xj is solved from the row, so that xj
      // matches the value that is kept.
      if (hasup(g2)) xf[k] = std::min(xf[k], u2);
      if (haslo(g2)) xf[k] = std::max(xf[k], l2);
    }
    xj -= cf * xf[col];
  }
  xj /= h1;
  // h4 and h5 are the upper and lower bound of j. For example, h3 = 10, one pair 2 with x = 3 and
  // h1 = 4 give xj = 1 before this clamp.
  if (hasup(g)) xj = std::min(xj, h4);
  if (haslo(g)) xj = std::max(xj, h5);
  xf[j] = xj;
  if (!e) {
    sf[j] = 0.0;
    yf[r] = t;
    return;
  }
  const double ck = s.preal();
  const int nc = s.pint();
  // tk is the competing dual of row r, the one that leaves column k without reduced cost.
  double tk = ck;
  for (int i = 0; i < nc; ++i) {
    const int row = s.pint();
    tk -= s.preal() * yf[row];
  }
  tk /= ak;
  auto atb = [](int key, double x, double lo, double up) {
    return key != OPT_BK_FR && ((haslo(key) && x < lo + 1.0e-6 * std::max(1.0, std::fabs(lo))) ||
                                (hasup(key) && x > up - 1.0e-6 * std::max(1.0, std::fabs(up))));
  };
  const bool kb = atb(g2, xf[k], l2, u2), jb = atb(g, xj, h5, h4);
  const bool afirst = g2 == OPT_BK_FR || (jb && !kb);
  const bool bfirst = g == OPT_BK_FR || (kb && !jb);
  // The row has one dual but two columns want to set it. This choice satisfies k and hands the
  // difference to j; choiceB does the reverse.
  auto choiceA = [&](bool first) {
    yf[r] = tk;
    sf[k] = 0.0;
    sf[j] = first ? h1 * t - ak * tk : h1 * (t - tk);
  };
  auto choiceB = [&](bool first) {
    yf[r] = t;
    sf[j] = 0.0;
    sf[k] = first ? ak * tk - h1 * t : ak * (tk - t);
  };
  // A column off its bounds cannot carry a reduced cost, so it sets the dual when the other one
  // sits at a bound. A free column likewise sets it.
  if (g2 == OPT_BK_FR || (g != OPT_BK_FR && jb && !kb)) {
    choiceA(true);
  } else if ((kb && !jb) || g == OPT_BK_FR) {
    choiceB(true);
  } else {
    (void)afirst, (void)bfirst;
    const double sA = h1 * (t - tk), sB = ak * (tk - t);
    // Gives a choice's dual objective and, in inf, how far the reduced cost has the wrong sign for
    // a one-sided key: -2 on a column with just a lower bound counts as 2.
    auto objinf = [](double base, double sv, int key, double up, double lo, double *inf) {
      double o = base;
      if (sv <= 0.0 && hasup(key)) o += up * sv;
      if (sv > 0.0 && haslo(key)) o += lo * sv;
      *inf = sv <= 0.0 && (key == 0 || key == 5) ? -sv : sv > 0.0 && key == 1 ? sv : 0.0;
      return o;
    };
    double infA, infB;
    const double objA = objinf(h3 * tk, sA, g, h4, h5, &infA);
    const double objB = objinf(h3 * t, sB, g2, u2, l2, &infB);
    // With both choices feasible the larger dual objective wins; if one is infeasible the other is
    // taken, and if both are, the smaller infeasibility.
    if ((objB <= objA || infB >= 1.0e-10 || infA >= 1.0e-10) && (infA <= infB || infA <= 1.0e-10))
      choiceA(false);
    else
      choiceB(false);
  }
}

void dupcol(stack &s, double *xf) {
  const int n = s.pint(), l = s.pint(), k = s.pint(), j = s.pint(), bkk = s.pint(), bkj = s.pint();
  // The entries are not needed here but must be skipped, or the next record would be read from the
  // wrong place.
  s.itop -= n;
  s.preal(); /* c_j */
  const double v = s.preal(), buk = s.preal(), blk = s.preal(), buj = s.preal(), blj = s.preal();
  s.rtop -= n;
  const double z = xf[l];
  bool hu = false, hl = false;
  double ul = 0.0, ll = 0.0;
  // The merged value is z = x_j + v·x_k, so j's bounds turn into limits on x_k, swapping sides
  // when v is negative. A zero v gives no limit and would divide by zero.
  if (v != 0.0) {
    if (v >= 0.0) {
      if (haslo(bkj)) hu = true, ul = (z - blj) / v;
      if (hasup(bkj)) hl = true, ll = (z - buj) / v;
    } else {
      if (haslo(bkj)) hl = true, ll = (z - blj) / v;
      if (hasup(bkj)) hu = true, ul = (z - buj) / v;
    }
  }
  double xk;
  // x_k goes to its upper end if it has one, else to its lower end, else to 0, and j takes the
  // rest. With z = 10, v = 2, bl_j = 4 and bu_k = 5, the limits are 3 and 5, so x_k = 3 and x_j =
  // 4.
  if (hasup(bkk) || hu) {
    xk = hasup(bkk) ? buk : ul;
    if (hasup(bkk) && hu) xk = std::min(buk, ul);
  } else if (haslo(bkk) || hl) {
    xk = haslo(bkk) ? blk : ll;
    if (haslo(bkk) && hl) xk = std::max(blk, ll);
  } else {
    xk = 0.0;
  }
  xf[k] = xk;
  xf[j] = z - v * xk;
}

void rowdual(stack &s, double *sf, double *yf) {
  const int n = s.pint(), sel = s.pint(), r = s.pint(), j = s.pint();
  const int32_t *rw = s.iv + s.itop - n;
  s.itop -= n;
  const double cj = s.preal();
  const double *a = s.rv + s.rtop - n;
  s.rtop -= n;
  double d = cj, ar = 0.0;
  for (int i = 0; i < n; ++i) {
    if (rw[i] == r)
      ar = a[i];
    else
      d -= a[i] * yf[rw[i]];
  }
  const double rest = d - ar * yf[r];
  // sel 3 applies the new dual whatever the sign; 0 and 1 apply it just when the remainder is
  // negative or positive. With d = 6 and ar = 2 the dual becomes 3 and the column's reduced cost
  // 0.
  if (sel == 3 || (sel == 0 && rest < 0.0) || (sel == 1 && rest > 0.0)) {
    yf[r] = d / ar;
    sf[j] = 0.0;
  }
}

/* Status key of a value with bound key bk. */
int statkey(int bk, double x, double bl, double bu) {
  // This absolute tolerance is far tighter than the one in clip, which has already moved near
  // misses exactly onto their bounds where it applies.
  const double tol = 1.0e-10;
  switch (bk) {
    case OPT_BK_FX:
      return OPT_SK_FIX;
    case OPT_BK_FR:
      return std::fabs(x) <= tol ? OPT_SK_FREEZERO : OPT_SK_SUPBAS;
    case OPT_BK_LO:
    case OPT_BK_LI:
      return x >= bl + tol ? OPT_SK_SUPBAS : OPT_SK_LOW;
    case OPT_BK_UP:
      return x > bu - tol ? OPT_SK_UPR : OPT_SK_SUPBAS;
    default: {
      const bool lo = x < bl + tol, up = x > bu - tol;
      return lo && up ? OPT_SK_FIX : lo ? OPT_SK_LOW : up ? OPT_SK_UPR : OPT_SK_SUPBAS;
    }
  }
}

/* Moves v onto a bound it passes by at most 1e-6(1 + |bound|); returns
 * the violation that stays. */
double clip(double &v, double lo, double up, bool haslower, bool hasupper) {
  if (haslower && v < lo) {
    // The allowance grows with the bound: at lo = 100 a miss of up to 1.01e-4 is absorbed and
    // counts as no violation.
    if (lo - v <= 1.0e-6 * (1.0 + std::fabs(lo))) {
      v = lo;
      return 0.0;
    }
    return lo - v;
  }
  if (hasupper && v > up) {
    if (v - up <= 1.0e-6 * (1.0 + std::fabs(up))) {
      v = up;
      return 0.0;
    }
    return v - up;
  }
  return 0.0;
}

}  // namespace

// Fills sol from the task's interior solution, or with zero values when zero is set. Returns 1 if
// the work array cannot be allocated, else 0. The log must be replayed before activities and
// reduced costs are formed, and these before the bound duals and keys.
int qcprs_postsolve(qctask *t, const optprob *p, optitrsol *sol, int zero) {
  memman *mm = t->memman;
  qctask_putinfo(t, 0);
  if (t->symf) symface_freenum(t->symf);
  const int st = t->status;
  // Status 2 starts with both codes at 0 and may still be raised to 1 at the end, once the
  // violation of the mapped solution is known.
  sol->prosta = st == -1 ? 4 : st == 1 ? 5 : st == 2 || st == 3 ? 0 : 1;
  sol->solsta = st == -1 || st == 1 || st == 2 || st == 3 ? 0 : 1;
  sol->numcon = p->numcon;
  sol->numvar = p->numvar;
  const qcprs_state &ps = t->prs;
  const int64_t V = (int64_t)ps.nvar + ps.nqvar, C = (int64_t)ps.ncon + ps.nqlin, Q = ps.nqccol,
                R = ps.nqcrow;
  const int64_t lx = V + C + Q + R, ls = V + C + Q, ly = C + 2 * R;
  // One allocation holds xf, sf and yf one behind the other in the expanded numbering, so freeing
  // xf releases all three.
  double *xf = memman_callocn<double>(mm, (size_t)(lx + ls + ly) + 1);
  if (!xf) return 1;
  double *sf = xf + lx, *yf = sf + ls;
  const int m = p->numcon, n = p->numvar;
  const bool vals = !zero && t->ncol > 0 && t->x;
  if (vals) {
    // These calls come before t->x, t->y and t->z are copied, so the copies take the values they
    // leave.
    qcprs_blockduals(t, yf);
    qcprs_unscaleqc(t, yf);
  }
  const int nrexp = ps.ncon + ps.nqlin + ps.nqcrow;
  if (vals) {
    for (int i = 0; i < nrexp; ++i)
      if (ps.rowmap && ps.rowmap[i] >= 0) yf[i] = t->y[ps.rowmap[i]];
    const int64_t ncexp = V + ps.ncon + Q;
    for (int64_t i = 0; i < ncexp; ++i) {
      // A column with no reduced counterpart starts at 0 and gets its value from its record.
      const int c = ps.colmap ? ps.colmap[i] : -1;
      xf[i] = c >= 0 ? t->x[c] : 0.0;
      sf[i] = c >= 0 ? t->z[c] : 0.0;
    }
  }
  stack s{qcstk_intbase(&ps.stk), qcstk_realbase(&ps.stk), qcstk_intfill(&ps.stk),
          qcstk_realfill(&ps.stk)};
  bool start = false;
  while (!zero && s.itop > 0) {
    const int k = s.iv[s.itop - 1];
    // The start record is left unpopped: the dual repair further down finds its pairs relative to
    // s.itop.
    if (k == qcrec_start) {
      start = true;
      break;
    }
    --s.itop;
    switch (k) {
      case qcrec_colshift: {
        const int tt = s.pint();
        const double sh = s.preal();
        // A negative t marks a column that was also negated: t = -3 is column 2, and x' = 1 with s
        // = 4 gives -5.
        if (tt >= 0)
          xf[tt] += sh;
        else
          xf[-tt - 1] = -(xf[-tt - 1] + sh);
        break;
      }
      case qcrec_colremove:
        colremove(s, xf, sf, yf, false);
        break;
      case qcrec_qccolremove:
        colremove(s, xf, sf, yf, true);
        break;
      case qcrec_subst:
        subst(s, xf, sf, yf);
        break;
      case qcrec_dupcol:
        dupcol(s, xf);
        break;
      case qcrec_rowdual:
        rowdual(s, sf, yf);
        break;
      case qcrec_conehead: {
        const int nm = s.pint(), e = s.pint();
        s.itop -= nm;
        const int32_t *mem = s.iv + s.itop;
        const double pv = s.preal(), sq = s.preal();
        s.rtop -= nm;
        const double *w = s.rv + s.rtop;
        // Members removed after this record was pushed have been restored by now, and those fixed
        // before it are in sq, so the sum is complete. The head gets the smallest value that
        // satisfies the block.
        double sum = sq;
        for (int i = 0; i < nm; ++i) sum += w[i] * xf[mem[i]] * xf[mem[i]];
        xf[e] = std::sqrt(std::max(sum, 0.0) / pv);
        break;
      }
      case qcrec_duprow: {
        const int r2 = s.pint(), r1 = s.pint();
        // yf[r2] is saved first because both updates use its old value: duals 1 and 3 with ratio 2
        // become 4 and -6.
        const double ratio = s.preal(), tv = yf[r2];
        yf[r1] += tv;
        yf[r2] = -ratio * tv;
        break;
      }
      default:
        break;
    }
  }
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    // Fixed and practically fixed columns are set exactly to their lower bound before any activity
    // is formed.
    if (bk == OPT_BK_FX || ((bk == 4 || bk == 6 || bk == 7) && p->bux[j] - p->blx[j] < 1.0e-10))
      xf[j] = p->blx[j];
  }
  // r shares storage with slx, which serves as the reduced-cost array until the split into bound
  // duals overwrites it.
  double *x = sol->xx, *r = sol->slx;
  for (int j = 0; j < n; ++j) x[j] = zero ? 0.0 : xf[j];
  const spmat *A = p->a;
  for (int i = 0; i < m; ++i) sol->xc[i] = 0.0;
  for (int i = 0; i < m; ++i) sol->y[i] = yf[i];
  for (int j = 0; j < n; ++j) {
    // Reduced costs are built again from the problem's own costs and rows; the sf values served
    // the replay and are not copied out.
    double s2 = p->c[j];
    for (int e = A->ptrb[j]; e < A->ptre[j]; ++e) {
      sol->xc[A->sub[e]] += A->val[e] * x[j];
      s2 -= A->val[e] * yf[A->sub[e]];
    }
    r[j] = s2;
  }
  /* quadratic terms: the gradient into r, the activities; flags in suc's
   * slot of the variables (sux) used as work */
  double *flag = sol->sux;
  for (int j = 0; j < n; ++j) flag[j] = 0.0;
  // An off-diagonal entry stands for both symmetric positions, hence the factor 2 before halving.
  // Entries q_11 = 2 and q_12 = 1 at x = (3, 1) give S = 18 + 6 and an activity of 12.
  auto quad = [&](int b, int e, double f, double *act) {
    double S = 0.0;
    for (int k = b; k < e; ++k) {
      const int i = p->qsubi[k], j = p->qsubj[k];
      const double q = p->qval[k];
      if (i == j) {
        r[i] += f * q * x[i];
        S += q * x[i] * x[i];
      } else {
        r[j] += f * q * x[i];
        r[i] += f * q * x[j];
        S += 2.0 * q * x[i] * x[j];
      }
      flag[i] = flag[j] = 1.0;
    }
    if (act) *act += S / 2.0;
  };
  if (p->qsubi) {
    quad(p->qobeg, p->qoend, 1.0, nullptr);
    if (p->qcbeg)
      for (int k = 0; k < m; ++k)
        quad(p->qcbeg[k], p->qcend[k], p->bkc[k] == OPT_BK_FR ? 0.0 : -yf[k], &sol->xc[k]);
  }
  double viol = 0.0;
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    // Columns with quadratic terms are not moved, since r already holds gradients taken at their
    // present values.
    if ((bk != OPT_BK_BO && bk != OPT_BK_LO && bk != OPT_BK_UP) || flag[j] != 0.0) continue;
    viol = std::max(viol, clip(x[j], p->blx[j], p->bux[j], bk != OPT_BK_UP, bk != OPT_BK_LO));
  }
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    if (bk == OPT_BK_FR) continue;
    const bool lo = bk == OPT_BK_FX || bk == OPT_BK_BO || bk == OPT_BK_LO;
    const bool up = bk == OPT_BK_FX || bk == OPT_BK_BO || bk == OPT_BK_UP;
    viol = std::max(viol, clip(sol->xc[i], p->blc[i], p->buc[i], lo, up));
  }
  if (start && !zero) {
    // Below the kind lies the pair count, and below that the pairs: with 2 pairs and itop = 6, the
    // count is at index 4 and the pairs start at 0.
    const int cnt = s.iv[s.itop - 2];
    const int32_t *pr = s.iv + s.itop - 2 - 2 * cnt;
    for (int k = cnt - 1; k >= 0; --k) {
      const int col = pr[2 * k], con = pr[2 * k + 1];
      if (col < 0 || col >= n || con < 0 || con >= m || !p->qcbeg) continue;
      // A nonzero column beside a zero constraint dual means the dual may have been lost; it is
      // recovered from a partner column at zero.
      if (!(std::fabs(x[col]) > 1.0e-10 && std::fabs(yf[con]) < 1.0e-10)) continue;
      for (int e = p->qcbeg[con]; e < p->qcend[con]; ++e) {
        const int i = p->qsubi[e], j = p->qsubj[e];
        if (i != col && j != col) continue;
        const int o = i == col ? j : i;
        if (std::fabs(x[o]) >= 1.0e-10) continue;
        const double q = p->qval[e];
        // The dual is chosen to cancel the partner's reduced cost, but not below 0. With r[o] = 6,
        // x[col] = 2 and q = 1 it is 3, and the updates below bring r[o] to 0.
        yf[con] = std::max(r[o] / (x[col] * q), 0.0);
        r[j] -= yf[con] * q * x[i];
        r[i] -= yf[con] * q * x[j];
      }
    }
  }
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    double lo = 0.0, up = 0.0;
    // rj is read before slx[j] is written, as the two are the same slot. The flags in sux are no
    // longer needed and may be overwritten too.
    const double rj = zero ? 0.0 : r[j];
    // With two bounds the sign tells which one carries the dual. In all cases slx - sux equals rj.
    if (bk == OPT_BK_FX || bk == 4 || bk == 6 || bk == 7) {
      if (rj >= 0.0)
        lo = rj;
      else
        up = -rj;
    } else if (bk == OPT_BK_UP) {
      up = -rj;
    } else {
      lo = rj;
    }
    sol->slx[j] = lo;
    sol->sux[j] = up;
  }
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    // The row's cc term, when present, is added to its dual. A free row falls through all the
    // cases below and ends with y = 0.
    const double w = zero ? 0.0 : yf[i] + (p->cc ? p->cc[i] : 0.0);
    double lo = 0.0, up = 0.0;
    if (bk == OPT_BK_FX || bk == OPT_BK_BO) {
      if (w <= 0.0)
        up = -w;
      else
        lo = w;
    } else if (bk == OPT_BK_LO) {
      lo = w;
    } else if (bk == OPT_BK_UP) {
      up = -w;
    }
    sol->slc[i] = lo;
    sol->suc[i] = up;
    sol->y[i] = lo - up;
  }
  memman_free(mm, xf);
  // Keys are taken from the values after clipping, so a point moved onto its bound is reported
  // there.
  for (int j = 0; j < n; ++j) sol->skx[j] = statkey(p->bkx[j], x[j], p->blx[j], p->bux[j]);
  for (int i = 0; i < m; ++i) sol->skc[i] = statkey(p->bkc[i], sol->xc[i], p->blc[i], p->buc[i]);
  // A status 2 result is accepted as solved when the mapped point is nearly feasible, the dual
  // tolerance is met and the gap is within ten times its tolerance.
  if (viol <= 1.0e-6 && t->dfeas <= t->toldfeas && t->relgap <= 10.0 * t->tolrgap && t->status == 2) {
    t->status = 0;
    sol->prosta = sol->solsta = 1;
  }
  if (t->inf) t->inf->itrwritten = 1;
  return 0;
}
