/*
 * Writes the reductions of presolve as records on two stacks, one of ints and one of doubles, in a
 * form that can be read back from the top. A record has its entries or pairs at the bottom and a
 * header above them, with the record kind as the last int; where the length varies, a count stands
 * just below the kind. Row and column numbers are translated from the presolve problem through
 * roworig and colorig. Space is reserved before anything is written, and a push returns 1 when
 * there is none. qcprs_moverhs takes a removed column's value out of b.
 */
#include <cassert>

#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qctask.h"
#include "qcoptdir/qpqc.h"

namespace {

/* An entry of a record: a live row, a real coefficient. */
inline bool active(const qcprs_prob *prob, const int32_t *rowcnt, int k) {
  // Only a negative rowcnt means gone: a row counted down to 0 but not yet marked still gets an
  // entry.
  const int i = prob->asub[k];
  return i >= 0 && rowcnt[i] >= 0 && prob->aval[k] != 0.0;
}

int countactive(const qcprs_prob *prob, int j, const int32_t *rowcnt) {
  int n = 0;
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) n += active(prob, rowcnt, k);
  return n;
}

/* Reserves the record's slots: its entries plus nint ints and nreal
 * doubles; both or neither. */
bool reserve(qcstk *s, int nint, int nreal, int32_t **ip, double **rp) {
  const int itop = s->itop;
  *ip = qcstk_pushint(s, nint);
  if (!*ip) return false;
  *rp = qcstk_pushreal(s, nreal);
  if (!*rp) {
    // Takes back the int half, so a failed push leaves no partial record.
    s->itop = itop;
    return false;
  }
  return true;
}

/* Opens a record with column j's entries: reserves them and the nint
 * header ints and nreal header doubles, writes the entries and leaves ip,
 * rp at the header.  The count of entries, or -1 when the stack cannot
 * grow.  n is the caller's count. */
int openrecord(qcstk *stk, const qcprs_prob *prob, int j, const int32_t *rowcnt, int n, int nint,
               int nreal, int32_t **ip, double **rp) {
  const int na = countactive(prob, j, rowcnt);
  // The recount sizes the record, and the assertion catches a caller's count that has drifted from
  // the matrix. With NDEBUG the assertion vanishes, hence the cast that keeps n used.
  assert(na == n);
  (void)n;
  if (!reserve(stk, na + nint, na + nreal, ip, rp)) return -1;
  int t = 0;
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
    if (!active(prob, rowcnt, k)) continue;
    (*ip)[t] = prob->roworig[prob->asub[k]];
    (*rp)[t++] = prob->aval[k];
  }
  *ip += na;
  *rp += na;
  return na;
}

/* A row of prob in the expanded numbering, a negative code as it is. */
inline int origrow(const qcprs_prob *prob, int r) { return r >= 0 ? prob->roworig[r] : r; }

/* The fields of a kind-2 record after its na entries. */
void colremovehead(int32_t *ip, double *rp, const qcprs_prob *prob, int j, double v, int p, int q,
                   int na) {
  ip[0] = prob->colorig[j];
  ip[1] = origrow(prob, p);
  ip[2] = origrow(prob, q);
  ip[3] = na;
  ip[4] = qcrec_colremove;
  rp[0] = v;
  rp[1] = prob->c[j];
}

}  // namespace

// Two pairs take six ints: the four numbers, the count 2 and the kind. No doubles are pushed.
int qcprs_pushstart(qcprs_state *st, int m, const int32_t *pairs) {
  int32_t *ip = qcstk_pushint(&st->stk, 2 * m + 2);
  if (!ip) return 1;
  for (int k = 0; k < 2 * m; ++k) ip[k] = pairs[k];
  ip[2 * m] = m;
  ip[2 * m + 1] = qcrec_start;
  return 0;
}

int qcprs_pushcolremove(qcprs_state *st, const qcprs_prob *prob, int j, double v,
                        const int32_t *rowcnt, int n, int p, int q, int role) {
  // A column with a block role gets the longer record, which adds the data of its block.
  if (role != 0) return qcprs_pushqccolremove(st, prob, j, v, rowcnt, n, p, q, role);
  int32_t *ip;
  double *rp;
  const int na = openrecord(&st->stk, prob, j, rowcnt, n, QCREC_COLREMOVE_NINT,
                            QCREC_COLREMOVE_NREAL, &ip, &rp);
  if (na < 0) return 1;
  colremovehead(ip, rp, prob, j, v, p, q, na);
  return 0;
}

// Takes the entries from the caller's lists and not from the matrix, so no liveness test is made;
// the rows are in prob's numbering and get translated. Layout and kind are those
// qcprs_pushcolremove writes for role 0.
int qcprs_pushcolremovelist(qcprs_state *st, const qcprs_prob *prob, int j, double v,
                            const int32_t *rows, const double *vals, int na, int p, int q) {
  int32_t *ip;
  double *rp;
  if (!reserve(&st->stk, na + QCREC_COLREMOVE_NINT, na + QCREC_COLREMOVE_NREAL, &ip, &rp)) return 1;
  for (int t = 0; t < na; ++t) {
    ip[t] = prob->roworig[rows[t]];
    rp[t] = vals[t];
  }
  colremovehead(ip + na, rp + na, prob, j, v, p, q, na);
  return 0;
}

int qcprs_pushqccolremove(qcprs_state *st, const qcprs_prob *prob, int j, double v,
                          const int32_t *rowcnt, int n, int p, int q, int role) {
  const qctask *task = prob->task;
  const qpqc *qp = task->qpqc;
  // qcblkfirst must still be the column to block map of qcprs_checksep; qcprs_setqclists later
  // replaces it by group starts.
  const int blk = task->qcblkfirst[j];
  int e = -1;
  double d = qp->aux[blk], w = 0.0;
  // Kind 1 records its extra column and the factor pval; the other kinds leave e at -1 and record
  // aux.
  if (qp->kind[blk] == 1) {
    e = prob->colorig[qp->pair[2 * blk]];
    d = qp->pval[blk];
  }
  // w stays 0 when j is an extra column, because it then has no square in the block.
  for (int t = qp->dstart[blk]; t < qp->dstart[blk + 1]; ++t) {
    if (qp->dsub[t] == j) {
      w = qp->dval[t];
      break;
    }
  }
  int32_t *ip;
  double *rp;
  const int na = openrecord(&st->stk, prob, j, rowcnt, n, QCREC_QCCOLREMOVE_NINT,
                            QCREC_QCCOLREMOVE_NREAL, &ip, &rp);
  if (na < 0) return 1;
  ip[0] = qp->part[blk];
  ip[1] = e;
  ip[2] = role;
  ip[3] = prob->colorig[j];
  ip[4] = origrow(prob, p);
  ip[5] = origrow(prob, q);
  ip[6] = na;
  ip[7] = qcrec_qccolremove;
  rp[0] = d;
  rp[1] = w;
  rp[2] = v;
  rp[3] = prob->c[j];
  return 0;
}

int qcprs_pushcolshift(qcprs_state *st, const qcprs_prob *prob, int j, int neg, double s) {
  int32_t *ip;
  double *rp;
  if (!reserve(&st->stk, QCREC_COLSHIFT_NINT, QCREC_COLSHIFT_NREAL, &ip, &rp)) return 1;
  // A negated column c is stored as -1 - c, so that column 0 gives -1 and stays distinct; 4 gives
  // -5, and the same formula turns it back into 4.
  ip[0] = neg ? -1 - prob->colorig[j] : prob->colorig[j];
  ip[1] = qcrec_colshift;
  rp[0] = s;
  return 0;
}

int qcprs_pushdupcol(qcprs_state *st, const qcprs_prob *prob, int k, double r, int j, int l,
                     const int32_t *rowcnt, int n) {
  int32_t *ip;
  double *rp;
  const int na =
      openrecord(&st->stk, prob, j, rowcnt, n, QCREC_DUPCOL_NINT, QCREC_DUPCOL_NREAL, &ip, &rp);
  if (na < 0) return 1;
  // Kinds, bounds and cost are stored as prob has them at the call, so to keep the old values the
  // push must come before a step rewrites them.
  ip[0] = prob->bk[j];
  ip[1] = prob->bk[k];
  ip[2] = prob->colorig[j];
  ip[3] = prob->colorig[k];
  ip[4] = prob->colorig[l];
  ip[5] = na;
  ip[6] = qcrec_dupcol;
  rp[0] = prob->bl[j];
  rp[1] = prob->bu[j];
  rp[2] = prob->bl[k];
  rp[3] = prob->bu[k];
  rp[4] = r;
  rp[5] = prob->c[j];
  return 0;
}

int qcprs_pushrowdual(qcprs_state *st, const qcprs_prob *prob, int j, int r, const int32_t *rowcnt,
                      int n) {
  int32_t *ip;
  double *rp;
  const int na =
      openrecord(&st->stk, prob, j, rowcnt, n, QCREC_ROWDUAL_NINT, QCREC_ROWDUAL_NREAL, &ip, &rp);
  if (na < 0) return 1;
  ip[0] = prob->colorig[j];
  ip[1] = origrow(prob, r);
  ip[2] = 3;
  ip[3] = na;
  ip[4] = qcrec_rowdual;
  rp[0] = prob->c[j];
  return 0;
}

int qcprs_pushduprow(qcprs_state *st, const qcprs_prob *prob, int p, int q, double r) {
  int32_t *ip;
  double *rp;
  if (!reserve(&st->stk, QCREC_DUPROW_NINT, QCREC_DUPROW_NREAL, &ip, &rp)) return 1;
  // Both rows must be real ones: unlike origrow, this indexes roworig directly, so a negative code
  // is not allowed.
  ip[0] = prob->roworig[p];
  ip[1] = prob->roworig[q];
  ip[2] = qcrec_duprow;
  rp[0] = r;
  return 0;
}

// The kind and bounds of sp arrive as arguments, so prob may already hold new ones for it; those
// of sq are read from prob as they stand.
int qcprs_pushdupsubst(qcprs_state *st, const qcprs_prob *prob, int P, int Q, int sp, int sq,
                       int bksp, double blsp, double busp, double ap, double apP, double aq) {
  int32_t *ip;
  double *rp;
  if (!reserve(&st->stk, QCREC_DUPSUBST_NINT, QCREC_DUPSUBST_NREAL, &ip, &rp)) return 1;
  const int rq = prob->roworig[Q], rP = prob->roworig[P];
  /* from the bottom: the nc = 2 pairs, nc, the nb pair, the transfer's
   * key, g, then the header r, j, e, nb, na and the kind */
  const int32_t ints[QCREC_DUPSUBST_NINT] = {
      rq, rP, 2, prob->colorig[sp], bksp, prob->bk[sq], rq, prob->colorig[sq],
      1,  1,  0, qcrec_subst};
  // A list longer than its constant fails to compile, but a shorter one is filled up with zeros,
  // so list and constant have to change together.
  const double reals[QCREC_DUPSUBST_NREAL] = {
      ap,           apP,          prob->c[sp], ap,          blsp, busp,
      prob->bl[sq], prob->bu[sq], prob->b[Q],  prob->c[sq], aq};
  for (int k = 0; k < QCREC_DUPSUBST_NINT; ++k) ip[k] = ints[k];
  for (int k = 0; k < QCREC_DUPSUBST_NREAL; ++k) rp[k] = reals[k];
  return 0;
}

// Squares of live columns become the entries, while those of removed columns are summed into s:
// weight 2 at value 3 adds 18. dsub is used directly as an index, so this must run before
// qcprs_setqclists puts negative marks into it.
int qcprs_pushconehead(qcprs_state *st, const qcprs_prob *prob, int b, const int32_t *colcnt) {
  const qpqc *qp = prob->task->qpqc;
  int na = 0;
  double s = 0.0;
  for (int t = qp->dstart[b]; t < qp->dstart[b + 1]; ++t) {
    const int k = qp->dsub[t];
    if (colcnt[k] >= 0)
      ++na;
    else
      s += qp->dval[t] * prob->bl[k] * prob->bl[k];
  }
  int32_t *ip;
  double *rp;
  if (!reserve(&st->stk, na + QCREC_CONEHEAD_NINT, na + QCREC_CONEHEAD_NREAL, &ip, &rp)) return 1;
  int n = 0;
  // Must skip the same columns as the counting loop, as the space reserved fits exactly na
  // entries.
  for (int t = qp->dstart[b]; t < qp->dstart[b + 1]; ++t) {
    const int k = qp->dsub[t];
    if (colcnt[k] < 0) continue;
    ip[n] = prob->colorig[k];
    rp[n++] = qp->dval[t];
  }
  ip[na] = prob->colorig[qp->pair[2 * b]];
  ip[na + 1] = na;
  ip[na + 2] = qcrec_conehead;
  rp[na] = s;
  rp[na + 1] = qp->pval[b];
  return 0;
}

// Leaves cfix and the row activities to the caller, unlike qcprs_fixcolact, and does not lower
// rowcnt for a zero coefficient.
void qcprs_moverhs(qcprs_prob *prob, int j, double x, int32_t *rowcnt) {
  for (int k = prob->aptr[j]; k < prob->aptr[j + 1]; ++k) {
    if (!active(prob, rowcnt, k)) continue;
    const int i = prob->asub[k];
    prob->b[i] -= x * prob->aval[k];
    --rowcnt[i];
  }
}
